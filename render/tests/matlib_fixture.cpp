// The material library tests' fixture and fake owners.
#include "render/tests/matlib_fixture.h"

#include <cstring>

#include "render/v3d_texture.h"

namespace mltest {

namespace {

// The state all the fakes share: live counts for the leak checks and the systems in order of
// creation. InstallFakeOwners resets it, so the counts start at zero in each test.
Fakes g_fakes;

void* SysCreate() {
    auto* s = new FakeSystem;
    g_fakes.systemsLive++;
    g_fakes.systems.push_back(s);
    return s;
}
// A system owns the emitters and attractors added to it, so they are deleted with it. Its entry in
// g_fakes.systems is set to null, not erased, which keeps the indexes of the other systems
// unchanged.
void SysFree(void* p) {
    auto* s = static_cast<FakeSystem*>(p);
    for (FakeEmitter* e : s->emitters)
        delete e;
    for (FakeAttractor* a : s->attractors)
        delete a;
    for (auto& held : g_fakes.systems)
        if (held == s)
            held = nullptr;
    delete s;
    g_fakes.systemsLive--;
}
// The definition is copied, so the record does not depend on the caller's one staying alive. Of
// the four curves just their presence is recorded; the tests read the numbers from the copied
// definition.
void* EmitterCreate(const V3DEMITTERDEF* def, const float* dampen, const float* size, const float* length,
                    const float* alpha) {
    auto* e = new FakeEmitter;
    e->def = *def;
    e->dampenCurve = dampen != nullptr;
    e->sizeCurve = size != nullptr;
    e->lengthCurve = length != nullptr;
    e->alphaCurve = alpha != nullptr;
    return e;
}
void EmitterImage(void* p, uint32_t flags, int32_t image, float, float, V3DTEXTURE* texture) {
    auto* e = static_cast<FakeEmitter*>(p);
    e->imageFlags = flags;
    e->image = image;
    e->texture = texture;
}
// Writes the same field as EmitterImage, so after both calls the texture of the later one remains.
void EmitterTrail(void* p, V3DTEXTURE* texture, float, float) {
    static_cast<FakeEmitter*>(p)->texture = texture;
}
void EmitterCollection(void* p, void* collection, int, int, int) {
    static_cast<FakeEmitter*>(p)->collection = collection;
}
// The emitter comes first and the system second, both as void pointers, so the compiler would not
// notice a swap. From here on SysFree deletes the emitter.
void AddEmitter(void* e, void* s) {
    static_cast<FakeSystem*>(s)->emitters.push_back(static_cast<FakeEmitter*>(e));
}
void* AttractorCreate(int enabled, int type, const float*, const float*, const float* direction, float strength,
                      float range) {
    return new FakeAttractor{enabled, type, {direction[0], direction[1], direction[2]}, strength, range};
}
void AddAttractor(void* a, void* s) {
    static_cast<FakeSystem*>(s)->attractors.push_back(static_cast<FakeAttractor*>(a));
}
void SysInfo(void* p, int enabled, const char* owner, const char* category) {
    auto* s = static_cast<FakeSystem*>(p);
    s->enabled = enabled;
    // A std::string must not be built from a null pointer, so a missing owner or category is
    // stored as empty text.
    s->owner = owner ? owner : "";
    s->category = category ? category : "";
}

// Collections, Flash definitions and instances, videos and browser pages are all made here and end
// in FreeObject, so one counter covers them.
FakeObject* NewObject(const char* name, int width, int height) {
    g_fakes.objectsLive++;
    auto* o = new FakeObject;
    o->name = name ? name : "";
    o->width = width;
    o->height = height;
    return o;
}
void FreeObject(void* p) {
    auto* o = static_cast<FakeObject*>(p);
    // FlashTexture is the one place that fills this field, so it is null for collections, videos
    // and pages.
    V3D_ReleaseTexture(o->texture);
    delete o;
    g_fakes.objectsLive--;
}

void* CollectionLoad(const char* file, V3DMATLIB*) {
    // Null is how a load failure is reported, and a test can force it through collectionsFail.
    return g_fakes.collectionsFail ? nullptr : NewObject(file, 0, 0);
}
void CollectionOwnerSet(void* p, const char* owner) {
    static_cast<FakeObject*>(p)->owner = owner;
}

void* FlashLoad(const char* name) {
    // A file name containing "missing" plays a movie that cannot be loaded.
    return std::strstr(name, "missing") ? nullptr : NewObject(name, 0, 0);
}
void* FlashInstance(void* def, int width, int height, int antialias) {
    // The instance is an object of its own with a copy of the name, so it outlives the definition.
    // While both exist they count as two in objectsLive.
    FakeObject* o = NewObject(static_cast<FakeObject*>(def)->name.c_str(), width, height);
    o->flags = antialias ? 2 : 0;
    return o;
}
void FlashPause(void* p) {
    // OR keeps the antialias bit: an antialiased movie goes from 2 to 3.
    static_cast<FakeObject*>(p)->flags |= 1;
}
V3DTEXTURE* FlashTexture(void* p, const V3DFORMAT* format) {
    auto* o = static_cast<FakeObject*>(p);
    // The object keeps the new texture and gives it up in FreeObject, so the caller only borrows
    // the returned pointer.
    o->texture = V3D_NewTexture(format);
    return o->texture;
}
V3DTEXTURE* ObjectTexture(void* p) {
    return static_cast<FakeObject*>(p)->texture;
}

void* VideoCreate(const char*, int width, int height, int loop, int cycle) {
    FakeObject* o = NewObject("video", width, height);
    o->flags = (loop ? 1 : 0) | (cycle ? 2 : 0);
    return o;
}
void VideoLoop(int on, void* p) {
    auto* o = static_cast<FakeObject*>(p);
    // Sets or clears bit 1 alone: with flags 3, turning the loop off leaves 2, the cycle bit.
    o->flags = on ? o->flags | 1 : o->flags & ~1;
}
void VideoCycle(int on, void* p) {
    auto* o = static_cast<FakeObject*>(p);
    o->flags = on ? o->flags | 2 : o->flags & ~2;
}
void VideoVolume(void* p, float volume) {
    static_cast<FakeObject*>(p)->volume = volume;
}

void* BrowserCreate(const char* page, int width, int height) {
    return NewObject(page, width, height);
}

}  // namespace

Fakes& GetFakes() {
    return g_fakes;
}

void InstallFakeOwners(bool on) {
    // The tables are static so that the pointers given to the setters stay valid after this
    // function returns. Entries are matched by position, so their order must follow the struct;
    // FreeObject fills two Flash slots because a definition and an instance are freed alike.
    static const V3DPARTICLEOWNER particles = {
        SysCreate,         SysFree,    EmitterCreate,   EmitterImage, EmitterTrail,
        EmitterCollection, AddEmitter, AttractorCreate, AddAttractor, SysInfo};
    static const V3DCOLLECTIONOWNER collections = {CollectionLoad, FreeObject, CollectionOwnerSet};
    static const V3DFLASHOWNER flash = {FlashLoad,    FreeObject,    FlashInstance, FlashPause,
                                        FlashTexture, ObjectTexture, FreeObject};
    static const V3DVIDEOOWNER video = {VideoCreate,   VideoLoop,  VideoCycle, VideoVolume,
                                        ObjectTexture, FreeObject, nullptr};
    static const V3DBROWSEROWNER browser = {BrowserCreate, ObjectTexture, FreeObject};
    V3D_SetParticleOwner(on ? &particles : nullptr);
    V3D_SetCollectionOwner(on ? &collections : nullptr);
    V3D_SetFlashOwner(on ? &flash : nullptr);
    V3D_SetVideoOwner(on ? &video : nullptr);
    V3D_SetBrowserOwner(on ? &browser : nullptr);
    // Clears the counts both on installing and on removing, so they must be checked before the
    // removal.
    g_fakes = Fakes{};
}

std::vector<uint8_t> SolidTga(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> texels;
    for (int i = 0; i < width * height; ++i)
        texels.insert(texels.end(), {b, g, r, a});
    return tools::MakeTga(2, 32, width, height, true, texels);
}

std::vector<uint8_t> SolidMip(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    return tools::MakeMip(1, false, width, height, 1, std::vector<tools::Rgba>(size_t(width * height), {r, g, b, 255}));
}

// The device and the file layer come up before anything that uses them, and the fakes are in place
// before any text is read. The path is pushed before a test parses, because Parse passes bare file
// names.
void MatLibTest::SetUp() {
    DeviceTest::SetUp();
    VF_Init();
    Open();
    V3D_LtfSystemInit();
    V3D_MatLib_GlobalsInit();
    V3D_MatLib_SetSkipUnknown(1);
    InstallFakeOwners(true);
    argb_ = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    prefix_ = tmp_.path() + "/";
    VF_PushPath(prefix_.c_str(), nullptr);
    PutBytes("red.tga", SolidTga(4, 4, 255, 0, 0));
    PutBytes("green.tga", SolidTga(4, 4, 0, 255, 0));
    PutBytes("blue.tga", SolidTga(4, 4, 0, 0, 255));
}

void MatLibTest::TearDown() {
    // The newest library goes first, because a child borrows from a parent that was parsed before
    // it.
    for (auto it = libs_.rbegin(); it != libs_.rend(); ++it)
        V3D_MatLib_Free(*it);
    libs_.clear();
    // Checked after the libraries are gone and before InstallFakeOwners(false) zeroes the counts.
    EXPECT_EQ(GetFakes().systemsLive, 0);
    EXPECT_EQ(GetFakes().objectsLive, 0);
    InstallFakeOwners(false);
    V3D_MatLib_SetKeepSource(0);
    V3D_MatLib_SetReferenceLibrary(nullptr);
    V3D_MatLib_GlobalsShutdown();
    V3D_LtfSystemShutdown();
    VF_ClearPaths();
    DeviceTest::TearDown();
}

void MatLibTest::Put(const std::string& name, const std::string& text) {
    tmp_.Write(name, text);
}

void MatLibTest::PutBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The string is built from the range, so zero bytes inside the data are kept.
    tmp_.Write(name, std::string(bytes.begin(), bytes.end()));
}

// The text goes to a file first and is then found by its bare name through the search path.
// Parsing again under the same name overwrites that file, so a test that needs two texts side by
// side passes another name.
V3DMATLIB* MatLibTest::Parse(const std::string& text, V3DMATLIB* parent, const char* name) {
    Put(name, text);
    char error[2048];
    V3DMATLIB* lib = V3D_MatLib_Parse(name, nullptr, nullptr, error, sizeof error, argb_, argb_, argb_, argb_, parent);
    error_ = error;
    if (lib)
        libs_.push_back(lib);
    return lib;
}

// The result is empty when there is no texture or the lock fails.
std::vector<int> MatLibTest::Texel(V3DTEXTURE* texture, int x, int y, int face) {
    void* bits = nullptr;
    int pitch = 0;
    if (!texture || !V3D_LockTextureRead(texture, 0, face, &bits, &pitch))
        return {};
    // The pitch is the distance between rows in bytes, and a texel takes four. With a pitch of 16,
    // texel (3, 3) starts at 48 + 12 = 60.
    const uint8_t* p = static_cast<const uint8_t*>(bits) + y * pitch + x * 4;
    std::vector<int> c = {p[0], p[1], p[2], p[3]};
    V3D_UnlockTexture(texture, 0, face);
    return c;
}

}  // namespace mltest
