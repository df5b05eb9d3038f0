// The texture manager: name cache, extension dispatch to the image readers, loader hooks, staged loads, statistics.
#include "render/texture_manager.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/search_paths.h"
#include "platform/gfx/gfx.h"
#include "render/image_readers.h"
#include "render/render_local.h"

int32_t V3D_TextureSizeLimit = 2048;

namespace {

// Process-wide state of the manager. The render thread owns it, but for the name cache, which the loader thread
// looks up and extends under the texture lock (V3D_TextureLock). V3D_TexLoad_SafeLoad reads none of it.
struct TexMgrState {
    V3DLIST* cache = nullptr;
    V3DLIST* registry = nullptr;
    V3DPOOL* texelReaders = nullptr;
    V3DTexLoaderFn hook = nullptr;
    int allowNonPow2 = 1;
};
TexMgrState g_mgr;

// The cube face setting belongs to the load in progress on its thread: a material library the loader thread reads
// sets it for its cube maps while the render thread loads flat textures.
thread_local int t_loadFaces = 0;
thread_local int t_loadFace = 0;

// ---- Textures made on other threads
// A thread other than the render thread (the background loader) makes texture records of its own: their texels
// are decoded into memory textures, and they are kept on the thread's own list (with the name-cache key of a loaded
// file) until the thread hands them over. Handed-over textures join the name cache and wait, in order, for the
// render thread, which enters each into the context's list and makes its device texture from the memory texture.
// Releases of render-thread textures on another thread wait in the same queue.
struct Unpublished {
    V3DTEXTURE* texture;
    std::string key;  // the name-cache key; empty for a texture made without a file name
};
thread_local std::vector<Unpublished> t_unpublished;

struct HandedOver {
    V3DTEXTURE* texture;
    uint64_t serial;
    bool release;  // a render-thread texture whose last reference went on another thread
};
// Under the texture lock.
std::deque<HandedOver> g_handedOver;
uint64_t g_publishedSerial = 0;
std::atomic<uint64_t> g_adoptedSerial{0};

constexpr size_t kNameBuffer = 264;  // lookup buffer: 263 characters and the terminator
constexpr size_t kExtension = 16;    // extensions keep at most 15 characters

// Extension table of V3D_TexLoad_File: the alternatives tried, in order, for the upper-cased extension.
struct Alternatives {
    const char* extension;
    const char* tries[3];
};
constexpr Alternatives kAlternatives[] = {
    {"TGA", {"DDS", "TGA", "MIP"}},     {"MIP", {"MIP", "DDS", nullptr}},   {"JPG", {"DDS", "JPG", nullptr}},
    {"DDS", {"DDS", nullptr, nullptr}}, {"CMP", {"CMP", nullptr, nullptr}},
};

void LowerAscii(char* s) {
    for (; *s; ++s)
        if (*s >= 'A' && *s <= 'Z')
            *s = char(*s - 'A' + 'a');
}

void UpperAscii(char* s) {
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z')
            *s = char(*s - 'a' + 'A');
}

bool EndsWith(const char* s, const char* suffix) {
    size_t n = strlen(s), m = strlen(suffix);
    return n >= m && memcmp(s + n - m, suffix, m) == 0;
}

// The upper-cased text after the last '.', at most 15 characters; false when the name has no '.'.
bool ExtensionOf(const char* name, char (&extension)[kExtension]) {
    const char* dot = strrchr(name, '.');
    if (!dot)
        return false;
    snprintf(extension, sizeof extension, "%s", dot + 1);
    UpperAscii(extension);
    return true;
}

// The cached texture of a key with one more reference. Another thread looks at its own unpublished textures first.
// Called with the texture lock held.
V3DTEXTURE* CacheHit(const char* key) {
    if (!V3D_OnRenderThread())
        for (const Unpublished& u : t_unpublished)
            if (!u.key.empty() && u.key == key) {
                ++u.texture->refCount;
                return u.texture;
            }
    void* data = nullptr;
    if (!g_mgr.cache || !V3D_ListFind(key, g_mgr.cache, nullptr, &data) || !data)
        return nullptr;
    auto* t = static_cast<V3DTEXTURE*>(data);
    ++t->refCount;
    return t;
}

// Steps 1 and 2 of the lookup: the key itself, then the alternatives of ".tga" and ".mip" names.
V3DTEXTURE* LookUpLocked(char* buffer) {
    V3D_NormalizePath(buffer);
    LowerAscii(buffer);
    if (V3DTEXTURE* t = CacheHit(buffer))
        return t;
    size_t n = strlen(buffer);
    const char* tries[2] = {nullptr, nullptr};
    if (EndsWith(buffer, ".tga")) {
        tries[0] = ".mip";
        tries[1] = ".dds";
    } else if (EndsWith(buffer, ".mip")) {
        tries[0] = ".dds";
    }
    for (const char* suffix : tries) {
        if (!suffix)
            break;
        memcpy(buffer + n - 4, suffix, 4);
        if (V3DTEXTURE* t = CacheHit(buffer))
            return t;
    }
    return nullptr;
}

V3DTEXTURE* LookUp(char* buffer) {
    V3DTEXTURE* t = nullptr;
    {
        std::lock_guard<std::mutex> lock(V3D_TextureLock());
        t = LookUpLocked(buffer);
    }
    // A texture the loader thread handed over is adopted before the render thread uses it.
    V3D_EnsureAdopted(t);
    return t;
}

// Every serial before the first one still waiting has been taken. Called with the texture lock held.
uint64_t AdoptedThroughLocked() {
    return g_handedOver.empty() ? g_publishedSerial : g_handedOver.front().serial - 1;
}

// The render thread's step for one handed-over texture: entered into the context's list with its device texture,
// or freed when its last reference went meanwhile. Called without the texture lock.
void Adopt(const HandedOver& h) {
    V3DTEXTURE* t = h.texture;
    bool gone = h.release;
    if (!h.release) {
        std::lock_guard<std::mutex> lock(V3D_TextureLock());
        gone = t->refCount <= 0;
        t->flags &= ~V3D_TEX_STAGED;
    }
    if (gone) {
        V3D_FinishTextureRelease(t);
        return;
    }
    t->lastUsedFrame = V3D_GetFrameNumber() - 2;
    if (!V3D_ListAddTail(g_v3d.textures, nullptr, 0, t))
        V3D_ZeroTextureShape(t);  // drawn without data; its owner still releases it
    V3D_RealizeStagedTexture(t);
}

V3DTexLoaderFn RegisteredLoader(const char* extension) {
    void* data = nullptr;
    if (!g_mgr.registry || !V3D_ListFind(extension, g_mgr.registry, nullptr, &data))
        return nullptr;
    return reinterpret_cast<V3DTexLoaderFn>(data);
}

// Runs the reader chosen by the extension over the open file; -1 when the extension has no reader, else the
// reader's result (non-zero for success).
int Dispatch(const char* extension, VFFILE* file, V3DTEXTURE* t, int keyed, int red, int green, int blue) {
    if (strcmp(extension, "TGA") == 0)
        return V3D_TGA_Load(file, t, keyed, red, green, blue);
    if (strcmp(extension, "MIP") == 0)
        return V3D_MIP_Load(file, t, keyed, red, green, blue);
    if (strcmp(extension, "DDS") == 0)
        return V3D_DDS_Load(file, t);
    if (strcmp(extension, "CMP") == 0)
        return V3D_CMP_Load(file, t, keyed, red, green, blue);
    // The PCX reader takes the key's red value as a palette index.
    if (strcmp(extension, "PCX") == 0)
        return V3D_PCX_Load(file, t, keyed, red);
    if (strcmp(extension, "PPM") == 0)
        return V3D_PPM_Load(file, t, keyed, red, green, blue);
    if (strcmp(extension, "PVR") == 0)
        return V3D_PVR_Load(file, t);
    if (strcmp(extension, "JPG") == 0 || strncmp(extension, "JPEG", 4) == 0)
        return V3D_JPEG_Load(t, file, keyed, red, green, blue);
    return -1;
}

// Copies the name and replaces its last three characters with the lower-cased alternative.
bool WithAlternative(const char* name, const char* alternative, char (&path)[kNameBuffer]) {
    size_t n = strlen(name);
    if (n < 3 || n >= sizeof path)
        return false;
    memcpy(path, name, n + 1);
    for (int i = 0; i < 3; ++i) {
        char c = alternative[i];
        path[n - 3 + size_t(i)] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return true;
}

int Finish(VFFILE* file, const char* extension, V3DTEXTURE* t, int keyed, int red, int green, int blue) {
    int result = Dispatch(extension, file, t, keyed, red, green, blue);
    VF_Close(file);
    if (result < 0)
        return V3D_TEXLOAD_NOREADER;
    return result ? V3D_TEXLOAD_OK : V3D_TEXLOAD_FAILED;
}

// The levels (or cube faces) a staged load locks, or 0 when the record asks for more than it has slots for.
int StagedLocks(const V3DTEXLOAD* load) {
    int n = load->faces > 1 ? 6 : load->levels;
    return n >= 1 && n <= V3D_TEXLOAD_MAX_LEVELS ? n : 0;
}

void UnlockStaged(V3DTEXTURE* target, const V3DTEXLOAD* load, int count) {
    bool cube = load->faces > 1;
    for (int i = 0; i < count; ++i)
        V3D_UnlockTexture(target, cube ? 0 : i, cube ? i : 0);
}

// ---- Staged readers

// Each adapter probes, refuses a file that differs from the prepared record (its body would write past the locked
// levels) and reads the body into the locked memory.

// The MIP and DDS probes take the record's width as their limit and skip wider file levels.
int StagedMip(VFFILE* file, V3DTEXLOAD* load) {
    int width = 0, height = 0, levels = 0, version = 0, alpha = 0, bytes = 0, code = 0;
    if (!V3D_MIP_ReadHeader(file, load->format, load->width, &width, &height, &levels, &version, &alpha, &bytes, &code))
        return 0;
    if (width != load->width || height != load->height || levels < 1 || levels > load->levels || load->faces > 1)
        return 0;
    return V3D_MIP_ReadBody(file, load->format, load->levelBits, load->levelPitches, width, height, levels, version,
                            alpha, load->keyFlag, load->keyRed, load->keyGreen, load->keyBlue);
}

int StagedDds(VFFILE* file, V3DTEXLOAD* load) {
    int width = 0, height = 0, levels = 0, alpha = 0, bytes = 0, code = 0, blockSize = 0;
    if (!V3D_DDS_ReadMagic(file) ||
        !V3D_DDS_ReadHeader(file, load->width, &width, &height, &levels, &alpha, &bytes, &code, &blockSize))
        return 0;
    if (width != load->width || height != load->height || levels < 1 || levels > load->levels || load->faces > 1)
        return 0;
    return V3D_DDS_ReadBody(file, load->levelBits, load->levelPitches, width, height, levels, blockSize);
}

int StagedPvr(VFFILE* file, V3DTEXLOAD* load) {
    int width = 0, height = 0, levels = 0, alpha = 0, bytes = 0, code = 0;
    if (!V3D_PVR_ReadHeader(file, &width, &height, &levels, &alpha, &bytes, &code))
        return 0;
    if (width != load->width || height != load->height || levels < 1 || levels > load->levels || load->faces > 1)
        return 0;
    return V3D_PVR_ReadBody(file, load->levelBits, load->levelPitches, levels);
}

int StagedTga(VFFILE* file, V3DTEXLOAD* load) {
    int width = 0, height = 0, levels = 0, depth = 0, alpha = 0, bytes = 0, code = 0, imageWidth = 0, imageHeight = 0,
        type = 0;
    if (!V3D_TGA_ReadHeader(file, load->format, &width, &height, &levels, &depth, &alpha, &bytes, &code, &imageWidth,
                            &imageHeight, &type))
        return 0;
    if (width != load->width || height != load->height || load->faces > 1)
        return 0;
    return V3D_TGA_ReadBody(file, load->format, load->levelBits[0], load->levelPitches[0], width, height, imageWidth,
                            imageHeight, type, depth, load->keyFlag, load->keyRed, load->keyGreen, load->keyBlue);
}

// A CMP file fills level 0 of the six faces of a prepared cube.
int StagedCmp(VFFILE* file, V3DTEXLOAD* load) {
    int width = 0, height = 0, levels = 0, depth = 0, alpha = 0, bytes = 0, code = 0, imageWidth = 0, imageHeight = 0,
        type = 0;
    if (!V3D_CMP_ReadHeader(file, load->format, &width, &height, &levels, &depth, &alpha, &bytes, &code, &imageWidth,
                            &imageHeight, &type))
        return 0;
    if (width != load->width || height != load->height || load->faces != 6)
        return 0;
    return V3D_CMP_ReadBody(file, load->format, load->levelBits, load->levelPitches, imageWidth, imageHeight, type,
                            depth, load->keyFlag, load->keyRed, load->keyGreen, load->keyBlue);
}

int StagedPcx(VFFILE* file, V3DTEXLOAD* load) {
    int width = 0, height = 0, levels = 0, depth = 0, alpha = 0, bytes = 0, code = 0;
    if (!V3D_PCX_ReadHeader(file, load->format, &width, &height, &levels, &depth, &alpha, &bytes, &code))
        return 0;
    if (width != load->width || height != load->height || load->faces > 1)
        return 0;
    return V3D_PCX_ReadBody(file, load->format, load->levelBits[0], load->levelPitches[0], width, height, depth >> 8,
                            load->keyFlag, load->keyRed);
}

int StagedPpm(VFFILE* file, V3DTEXLOAD* load) {
    int width = 0, height = 0, levels = 0, alpha = 0, bytes = 0, code = 0;
    if (!V3D_PPM_ReadHeader(file, load->format, &width, &height, &levels, &alpha, &bytes, &code))
        return 0;
    if (width != load->width || height != load->height || load->faces > 1)
        return 0;
    return V3D_PPM_ReadBody(file, load->format, load->levelBits[0], load->levelPitches[0], width, height, load->keyFlag,
                            load->keyRed, load->keyGreen, load->keyBlue);
}

int StagedJpeg(VFFILE* file, V3DTEXLOAD* load) {
    int width = 0, height = 0, levels = 0, depth = 0, alpha = 0, bytes = 0, code = 0;
    if (!V3D_JPEG_ReadHeader(file, load->format, &width, &height, &levels, &depth, &alpha, &bytes, &code))
        return 0;
    if (width != load->width || height != load->height || load->faces > 1) {
        V3D_JPEG_Abort();  // the probe started a decode on this thread; end it unread
        return 0;
    }
    return V3D_JPEG_ReadBody(load->keyFlag, load->format, load->levelBits[0], load->levelPitches[0], width, height,
                             load->keyRed, load->keyGreen, load->keyBlue);
}

struct StagedFormat {
    const char* suffix;  // compared exactly, lower case
    int (*read)(VFFILE*, V3DTEXLOAD*);
};
constexpr StagedFormat kStagedFormats[] = {
    {"ppm", StagedPpm}, {"tga", StagedTga}, {"cmp", StagedCmp},  {"pcx", StagedPcx},   {"dds", StagedDds},
    {"pvr", StagedPvr}, {"mip", StagedMip}, {"jpg", StagedJpeg}, {"jpeg", StagedJpeg},
};

}  // namespace

// ---- Lifetime
// -------------------------------------------------------------------------------------------------------------

void V3D_TexMgr_Init() {
    V3D_TexMgr_Shutdown();
    g_mgr.texelReaders = V3D_PoolCreate(nullptr, 8, int(sizeof(V3DTEXELREADER)));
    std::lock_guard<std::mutex> lock(V3D_TextureLock());
    g_mgr.cache = V3D_ListCreate();
    g_mgr.registry = V3D_ListCreate();
    g_mgr.hook = nullptr;
    t_loadFaces = 0;
    t_loadFace = 0;
}

void V3D_TexMgr_Shutdown() {
    V3D_ListDestroy(g_mgr.registry);
    if (g_mgr.texelReaders)
        V3D_PoolDestroy(g_mgr.texelReaders);
    std::lock_guard<std::mutex> lock(V3D_TextureLock());
    V3D_ListDestroy(g_mgr.cache);
    g_mgr.registry = nullptr;
    g_mgr.texelReaders = nullptr;
    g_mgr.cache = nullptr;
}

void V3D_TexMgr_ForgetTexture(V3DTEXTURE* texture) {
    if (texture && g_mgr.cache)
        V3D_ListRemoveData(g_mgr.cache, texture);
}

void V3D_AddTextureRef(V3DTEXTURE* texture) {
    if (!texture)
        return;
    std::lock_guard<std::mutex> lock(V3D_TextureLock());
    ++texture->refCount;
}

void V3D_TexMgr_NoteStaged(V3DTEXTURE* t) {
    t_unpublished.push_back(Unpublished{t, std::string()});
}

bool V3D_TexMgr_DropUnpublished(V3DTEXTURE* t) {
    for (auto it = t_unpublished.begin(); it != t_unpublished.end(); ++it)
        if (it->texture == t) {
            t_unpublished.erase(it);
            return true;
        }
    return false;
}

void V3D_TexMgr_QueueRelease(V3DTEXTURE* t) {
    g_handedOver.push_back(HandedOver{t, ++g_publishedSerial, true});
}

uint64_t V3D_TexMgr_PublishStaged() {
    std::lock_guard<std::mutex> lock(V3D_TextureLock());
    for (const Unpublished& u : t_unpublished) {
        if (!u.key.empty() && g_mgr.cache)
            V3D_ListAddTail(g_mgr.cache, u.key.c_str(), 0, u.texture);
        g_handedOver.push_back(HandedOver{u.texture, ++g_publishedSerial, false});
    }
    t_unpublished.clear();
    return g_publishedSerial;
}

int V3D_TexMgr_AdoptStaged(int64_t budgetMicros) {
    if (!V3D_OnRenderThread())
        return 0;
    // A bound on the frame's time, never a wait: the clock only ends the loop early.
    const auto start = std::chrono::steady_clock::now();
    int handled = 0;
    for (;;) {
        HandedOver h{};
        uint64_t through = 0;
        {
            std::lock_guard<std::mutex> lock(V3D_TextureLock());
            if (g_handedOver.empty()) {
                g_adoptedSerial.store(g_publishedSerial);
                break;
            }
            h = g_handedOver.front();
            g_handedOver.pop_front();
            through = AdoptedThroughLocked();
        }
        Adopt(h);
        g_adoptedSerial.store(through);
        ++handled;
        if (budgetMicros >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::microseconds(budgetMicros))
            break;
    }
    return handled;
}

uint64_t V3D_TexMgr_AdoptedSerial() {
    return g_adoptedSerial.load();
}

int V3D_TexMgr_StagedCount() {
    std::lock_guard<std::mutex> lock(V3D_TextureLock());
    return int(g_handedOver.size());
}

void V3D_AdoptStagedTextureNow(V3DTEXTURE* t) {
    HandedOver found{};
    uint64_t through = 0;
    {
        std::lock_guard<std::mutex> lock(V3D_TextureLock());
        for (auto it = g_handedOver.begin(); it != g_handedOver.end(); ++it)
            if (it->texture == t && !it->release) {
                found = *it;
                g_handedOver.erase(it);
                break;
            }
        through = AdoptedThroughLocked();
    }
    if (!found.texture)
        return;
    Adopt(found);
    g_adoptedSerial.store(through);
}

V3DLIST* V3D_TexMgr_GetNameCache() {
    return g_mgr.cache;
}

V3DPOOL* V3D_TexMgr_GetTexelReaderPool() {
    return g_mgr.texelReaders;
}

// ---- Reader state
// ---------------------------------------------------------------------------------------------------------

void V3D_SetLoadFaces(int faces) {
    t_loadFaces = faces;
    if (faces < 6)
        t_loadFace = 0;
}

int V3D_GetLoadFaces() {
    return t_loadFaces;
}

void V3D_SetLoadFace(int face) {
    // Faces outside 0-5 would lock a face the cube does not have.
    t_loadFace = t_loadFaces >= 6 && face >= 0 && face < 6 ? face : 0;
}

int V3D_GetLoadFace() {
    return t_loadFace;
}

void V3D_AllowNonPow2Images(int allow) {
    g_mgr.allowNonPow2 = allow ? 1 : 0;
}

int V3D_GetAllowNonPow2Images() {
    return g_mgr.allowNonPow2;
}

int V3D_GetMaxTextureSize() {
    return V3D_TextureSizeLimit;
}

// ---- Paths
// ---------------------------------------------------------------------------------------------------------------

void V3D_NormalizePath(char* path) {
    if (!path)
        return;
    for (char* c = path; *c; ++c)
        if (*c == '/')
            *c = '\\';
    // Each pass removes "\.." (and the component before it), so the text shrinks and the loop ends.
    while (char* p = strstr(path, "\\..")) {
        char* stop = p;
        while (stop > path && stop[-1] != '\\')
            --stop;
        if (stop > path)
            --stop;  // onto the separator before the removed component
        memmove(stop, p + 3, strlen(p + 3) + 1);
    }
}

// ---- Loading
// -------------------------------------------------------------------------------------------------------------

V3DTEXTURE* V3D_LoadTexture(const V3DFORMAT* format, VFDIR* dir, const char* name, void* user) {
    if (!name || strlen(name) >= kNameBuffer)
        return nullptr;
    char buffer[kNameBuffer];
    memcpy(buffer, name, strlen(name) + 1);
    if (V3DTEXTURE* t = LookUp(buffer))
        return t;
    for (const auto& [prefix, dir] : VF_CopySearchPaths()) {
        // A prefix and name that do not fit the buffer name no file the layer could open.
        if (snprintf(buffer, sizeof buffer, "%s%s", prefix.c_str(), name) >= int(sizeof buffer))
            continue;
        if (V3DTEXTURE* t = LookUp(buffer))
            return t;
    }
    V3DTEXTURE* t = V3D_NewTexture(format);
    if (!t)
        return nullptr;
    // A hook or registered loader may read without the file layer; the last-opened name then stays as it was,
    // and such a load is keyed by the requested name instead of a stale path.
    char before[kNameBuffer];
    snprintf(before, sizeof before, "%s", VF_GetLastOpenedName() ? VF_GetLastOpenedName() : "");
    int result = g_mgr.hook ? g_mgr.hook(t, dir, name, user, 0, 0, 0, 0) : V3D_TexLoad_File(t, dir, name, user);
    if (result != V3D_TEXLOAD_OK) {
        V3D_ReleaseTexture(t);
        return nullptr;
    }
    const char* opened = VF_GetLastOpenedName();
    const char* keySource = opened && *opened && strcmp(opened, before) != 0 ? opened : name;
    snprintf(buffer, sizeof buffer, "%s", keySource);
    V3D_NormalizePath(buffer);
    LowerAscii(buffer);
    if (t->flags & V3D_TEX_STAGED) {
        // Another thread's: cached when the thread hands it over, and meanwhile found by that thread alone.
        for (Unpublished& u : t_unpublished)
            if (u.texture == t)
                u.key = buffer;
        return t;
    }
    std::lock_guard<std::mutex> lock(V3D_TextureLock());
    V3D_ListAddTail(g_mgr.cache, buffer, 0, t);
    return t;
}

int V3D_TexLoad_File(V3DTEXTURE* t, VFDIR* dir, const char* name, void* user) {
    if (!t)
        return V3D_TEXLOAD_NOTEXTURE;
    char extension[kExtension];
    if (!name || !ExtensionOf(name, extension))
        return V3D_TEXLOAD_NOFILE;
    V3D_UnbindTexture(t);
    if (g_mgr.hook)
        return g_mgr.hook(t, dir, name, user, 0, 0, 0, 0);
    if (V3DTexLoaderFn loader = RegisteredLoader(extension))
        return loader(t, dir, name, user, 0, 0, 0, 0) ? V3D_TEXLOAD_OK : V3D_TEXLOAD_FAILED;
    const Alternatives* row = nullptr;
    for (const Alternatives& a : kAlternatives)
        if (strcmp(a.extension, extension) == 0)
            row = &a;
    VFFILE* file = nullptr;
    if (!row) {
        file = VF_Open(dir, name, "rb");
    } else {
        for (const char* alternative : row->tries) {
            char path[kNameBuffer];
            if (!alternative || !WithAlternative(name, alternative, path))
                break;
            if ((file = VF_Open(dir, path, "rb")) != nullptr) {
                snprintf(extension, sizeof extension, "%s", alternative);
                break;
            }
        }
    }
    if (!file)
        return V3D_TEXLOAD_NOFILE;
    return Finish(file, extension, t, 0, 0, 0, 0);
}

int V3D_TexLoad_FileKeyed(V3DTEXTURE* t, VFDIR* dir, const char* name, void* user, int red, int green, int blue) {
    if (!t)
        return V3D_TEXLOAD_NOTEXTURE;
    char extension[kExtension];
    if (!name || !ExtensionOf(name, extension))
        return V3D_TEXLOAD_NOFILE;
    V3D_UnbindTexture(t);
    if (g_mgr.hook)
        return g_mgr.hook(t, dir, name, user, 1, red, green, blue);
    if (V3DTexLoaderFn loader = RegisteredLoader(extension))
        return loader(t, dir, name, user, 1, red, green, blue) ? V3D_TEXLOAD_OK : V3D_TEXLOAD_FAILED;
    VFFILE* file = VF_Open(dir, name, "rb");
    if (!file && strcmp(extension, "TGA") == 0) {
        for (const char* alternative : {"MIP", "DDS"}) {
            char path[kNameBuffer];
            if (WithAlternative(name, alternative, path) && (file = VF_Open(dir, path, "rb")) != nullptr) {
                snprintf(extension, sizeof extension, "%s", alternative);
                break;
            }
        }
    }
    if (!file)
        return V3D_TEXLOAD_NOFILE;
    return Finish(file, extension, t, 1, red, green, blue);
}

void V3D_TexLoad_SetHook(V3DTexLoaderFn hook) {
    g_mgr.hook = hook;
}

void V3D_TexLoad_RegisterLoader(const char* extension, V3DTexLoaderFn loader) {
    if (!extension || !*extension || !loader || !g_mgr.registry)
        return;
    char key[kExtension];
    snprintf(key, sizeof key, "%s", extension);
    UpperAscii(key);
    V3D_ListAddTail(g_mgr.registry, key, 0, reinterpret_cast<void*>(loader));
}

void V3D_TexLoad_UnregisterLoader(const char* extension) {
    if (!extension || !g_mgr.registry)
        return;
    char key[kExtension];
    snprintf(key, sizeof key, "%s", extension);
    UpperAscii(key);
    V3D_ListRemoveName(g_mgr.registry, key);
}

// ---- Staged loads
// ---------------------------------------------------------------------------------------------------------

int V3D_TexLoad_Prepare(V3DTEXLOAD* load) {
    if (!load || !load->texture)
        return 0;
    V3DTEXTURE* t = load->texture;
    t->flags &= ~V3D_TEX_STREAMPENDING;
    load->state &= ~V3D_TEXLOAD_READ;
    if (load->levels > 1)
        while (load->width > V3D_TextureSizeLimit && load->levels > 1) {
            load->width >>= 1;
            load->height >>= 1;
            --load->levels;
        }
    if (t->width == load->width) {
        load->temporary = nullptr;
        t->flags &= ~V3D_TEX_LOADING;
        return 0;
    }
    V3DTEXTURE* target = t;
    if (load->temporary) {
        load->temporary = V3D_NewTexture(t->format);
        target = load->temporary;
    }
    int locks = StagedLocks(load);
    bool ok = target && locks && load->width > 0 && load->height > 0 &&
              V3D_CreateTextureData(target, load->width, load->height, load->faces, load->levels);
    if (ok) {
        bool cube = load->faces > 1;
        for (int i = 0; i < locks; ++i) {
            void* bits = nullptr;
            int pitch = 0;
            if (!V3D_LockTexture(target, cube ? 0 : i, cube ? i : 0, &bits, &pitch, nullptr)) {
                UnlockStaged(target, load, i);
                ok = false;
                break;
            }
            load->levelBits[i] = bits;
            load->levelPitches[i] = pitch;
        }
    }
    if (!ok) {
        if (load->temporary)
            V3D_ReleaseTexture(load->temporary);
        load->temporary = nullptr;
        t->flags &= ~V3D_TEX_LOADING;
        return 0;
    }
    load->state |= V3D_TEXLOAD_PREPARED;
    return 1;
}

int V3D_TexLoad_SafeLoad(VFDIR* dir, V3DTEXLOAD* load) {
    if (!load || !load->texture || !load->name)
        return 0;
    // Only a prepared record has locked levels to write into.
    if (!(load->state & V3D_TEXLOAD_PREPARED))
        return 0;
    VFFILE* file = VF_Open(dir, load->name, "rb");
    if (!file)
        return 0;
    int result = 0;
    for (const StagedFormat& f : kStagedFormats)
        if (EndsWith(load->name, f.suffix)) {
            result = f.read(file, load);
            break;
        }
    VF_Close(file);
    load->state |= V3D_TEXLOAD_READ;
    return result ? 1 : 0;
}

V3DTEXTURE* V3D_TexLoad_Finish(V3DTEXLOAD* load) {
    if (!load)
        return nullptr;
    V3DTEXTURE* target = load->temporary ? load->temporary : load->texture;
    if (!target)
        return nullptr;
    if (load->state & V3D_TEXLOAD_PREPARED)
        UnlockStaged(target, load, StagedLocks(load));
    if (load->temporary) {
        if (load->texture)
            V3D_MoveTextureData(load->temporary, load->texture);
        V3D_ReleaseTexture(load->temporary);
        load->temporary = nullptr;
    }
    load->state &= ~V3D_TEXLOAD_PREPARED;
    if (load->texture) {
        load->texture->flags &= ~V3D_TEX_LOADING;
        // An unload or the last release asked for during the load happens now.
        load->texture = V3D_TextureLoadEnded(load->texture);
    }
    return load->texture;
}

int V3D_TexLoad_IsLoaded(const V3DTEXLOAD* load) {
    return load && (load->state & V3D_TEXLOAD_READ) ? 1 : 0;
}

int V3D_TexLoad_IsPrepared(const V3DTEXLOAD* load) {
    return load && (load->state & V3D_TEXLOAD_PREPARED) ? 1 : 0;
}

int V3D_TexLoad_IsRequeued(const V3DTEXLOAD* load) {
    return load && (load->state & V3D_TEXLOAD_REQUEUED) ? 1 : 0;
}

void V3D_TexLoad_ClearRequeued(V3DTEXLOAD* load) {
    if (load)
        load->state &= ~V3D_TEXLOAD_REQUEUED;
}

// ---- Statistics and duplicates
// -------------------------------------------------------------------------------------------

void V3D_TexCacheStats(FILE* file, int* count, int* refs, int* bytes, int* sharedBytes, int* usedCount,
                       int* usedBytes) {
    int64_t c = 0, r = 0, b = 0, total = 0, uc = 0, ub = 0;
    int frame = V3D_GetFrameNumber();
    std::lock_guard<std::mutex> lock(V3D_TextureLock());
    for (V3DLISTNODE* n = g_mgr.cache ? g_mgr.cache->head : nullptr; n; n = n->next) {
        auto* t = static_cast<V3DTEXTURE*>(n->data);
        if (!t)
            continue;
        bool used = t->lastUsedFrame == frame;
        ++c;
        r += t->refCount;
        b += t->byteSize;
        total += int64_t(t->byteSize) * t->refCount;
        if (used) {
            ++uc;
            ub += t->byteSize;
        }
        if (file)
            fprintf(file, "%3d (%6d K) %c%s\n", t->refCount, int((int64_t(t->byteSize) + 1023) / 1024),
                    used ? '*' : ' ', n->name ? n->name : V3D_LIST_UNNAMED);
    }
    auto store = [](int* out, int64_t v) {
        if (out)
            *out = v > INT32_MAX ? INT32_MAX : int(v);
    };
    store(count, c);
    store(refs, r);
    store(bytes, b);
    store(sharedBytes, total - b);
    store(usedCount, uc);
    store(usedBytes, ub);
}

V3DTEXTURE* V3D_DuplicateTexture(V3DTEXTURE* source) {
    if (!source || !source->format || !source->deviceTexture || source->format->kind == V3D_FMTKIND_COMPRESSED)
        return nullptr;
    V3DTEXTURE* copy = V3D_NewTexture(source->format);
    if (!copy)
        return nullptr;
    if (!V3D_CreateTextureData(copy, source->width, source->height, source->faces, source->levels)) {
        V3D_ReleaseTexture(copy);
        return nullptr;
    }
    // A level count of 0 asked the device for a full chain: copy what both textures actually hold.
    uint32_t sourceLevels = source->deviceTexture->GetLevelCount();
    uint32_t copyLevels = copy->deviceTexture->GetLevelCount();
    int levels = int(sourceLevels < copyLevels ? sourceLevels : copyLevels);
    int faces = source->faces == 6 ? 6 : 1;
    size_t bpp = size_t(source->format->bytesPerPixel);
    for (int face = 0; face < faces; ++face) {
        int width = source->width, height = source->height;
        for (int level = 0; level < levels; ++level) {
            void *from = nullptr, *to = nullptr;
            int fromPitch = 0, toPitch = 0;
            if (V3D_LockTextureRead(source, level, face, &from, &fromPitch)) {
                if (V3D_LockTexture(copy, level, face, &to, &toPitch, nullptr)) {
                    for (int y = 0; y < height; ++y)
                        memcpy(static_cast<uint8_t*>(to) + ptrdiff_t(y) * toPitch,
                               static_cast<const uint8_t*>(from) + ptrdiff_t(y) * fromPitch, bpp * size_t(width));
                    V3D_UnlockTexture(copy, level, face);
                }
                V3D_UnlockTexture(source, level, face);
            }
            width = width > 1 ? width >> 1 : 1;
            height = height > 1 ? height >> 1 : 1;
        }
    }
    return copy;
}
