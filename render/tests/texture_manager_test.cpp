// Texture manager: name cache and alternatives, extension dispatch and result codes, hooks and loaders, load faces,
// path normalisation, statistics, duplicates and staged loads (also from a second thread).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "core/file_layer.h"
#include "core/list.h"
#include "platform/os/temp_dir.h"
#include "render/tests/render_test_support.h"
#include "render/texture_manager.h"

using namespace rtest;

namespace {

void Le32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(char(v >> (8 * i)));
}

// A version 2 MIP file (blue, green, red, alpha texels); texel(level, x, y) gives the four bytes in that order.
template <typename Fn>
std::string MipFile(int width, int height, int levels, Fn texel) {
    std::string s = "3fJQ";
    Le32(s, 2);
    Le32(s, 1);
    Le32(s, uint32_t(width));
    Le32(s, uint32_t(height));
    Le32(s, uint32_t(levels));
    for (int l = 0; l < levels; ++l)
        for (int y = 0; y < (height >> l); ++y)
            for (int x = 0; x < (width >> l); ++x) {
                uint32_t bgra = texel(l, x, y);
                Le32(s, bgra);
            }
    return s;
}

std::string SolidMip(int width, int height, int levels, uint32_t bgra) {
    return MipFile(width, height, levels, [=](int, int, int) { return bgra; });
}

// A one-level DXT1 DDS file of width x height (all blocks zero).
std::string DdsFile(int width, int height) {
    std::string s = "DDS ";
    std::string header(124, '\0');
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + size_t(i)] = char(v >> (8 * i));
    };
    put(0, 124);
    put(8, uint32_t(height));        // file offset 12
    put(12, uint32_t(width));        // file offset 16
    put(24, 1);                      // mip-map count, file offset 28
    memcpy(&header[80], "DXT1", 4);  // FourCC, file offset 84
    s += header;
    s += std::string(size_t(((width + 3) / 4) * ((height + 3) / 4) * 8), '\0');
    return s;
}

// An uncompressed 24-bit TGA (type 2) of one colour, bottom row first.
std::string TgaFile(int width, int height) {
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = char(width), s[13] = char(width >> 8), s[14] = char(height), s[15] = char(height >> 8);
    s[16] = 24;
    s += std::string(size_t(width * height * 3), '\x40');
    return s;
}

// An 8 x 8 grey JPEG, written by libjpeg.
std::string GreyJpeg() {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 8;
    c.image_height = 8;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    unsigned char row[8];
    memset(row, 0x80, sizeof row);
    while (c.next_scanline < c.image_height) {
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    std::string bytes(reinterpret_cast<char*>(out), size);
    jpeg_destroy_compress(&c);
    free(out);
    return bytes;
}

class TextureManagerTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        VF_Init();
        Open();
        argb_ = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        ASSERT_NE(argb_, nullptr);
        prefix_ = tmp_.path() + "/";
        VF_PushPath(prefix_.c_str(), nullptr);
    }
    void TearDown() override {
        VF_ClearPaths();
        V3D_TextureSizeLimit = 2048;
        DeviceTest::TearDown();
    }
    void Put(const std::string& name, const std::string& bytes) { tmp_.Write(name, bytes); }

    os::TempDir tmp_{"zx_texmgr"};
    std::string prefix_;
    const V3DFORMAT* argb_ = nullptr;
};

TEST_F(TextureManagerTest, SameFileUnderAnyCaseAndSeparatorIsShared) {
    Put("maps/rock.mip", SolidMip(4, 4, 1, 0xFF102030));
    V3DTEXTURE* a = V3D_LoadTexture(argb_, nullptr, "Maps/Rock.MIP", nullptr);
    ASSERT_NE(a, nullptr);
    V3DTEXTURE* b = V3D_LoadTexture(argb_, nullptr, "maps\\rock.mip", nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(V3D_TexMgr_GetNameCache()->count, 1);
    // The last owner takes the entry out of the cache; the next request reads the file again.
    V3D_ReleaseTexture(a);
    V3D_ReleaseTexture(a);
    EXPECT_EQ(V3D_TexMgr_GetNameCache()->count, 0);
    V3DTEXTURE* c = V3D_LoadTexture(argb_, nullptr, "maps/rock.mip", nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->refCount, 1);
}

TEST_F(TextureManagerTest, DdsIsPreferredAndCachedUnderTheFileRead) {
    Put("rock.dds", DdsFile(8, 8));
    Put("rock.tga", TgaFile(4, 4));
    V3DTEXTURE* t = V3D_LoadTexture(argb_, nullptr, "rock.tga", nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format->code, V3D_FMT_DXT1);
    EXPECT_EQ(t->width, 8);
    // The cache holds the path of the DDS; the ".tga" and ".jpg" requests find it through the alternatives.
    void* data = nullptr;
    ASSERT_TRUE(V3D_ListGetAt(V3D_TexMgr_GetNameCache(), 0, nullptr, &data) != nullptr);
    std::string key = V3D_TexMgr_GetNameCache()->head->name;
    EXPECT_EQ(key.substr(key.size() - 9), "\\rock.dds");
    EXPECT_EQ(V3D_LoadTexture(argb_, nullptr, "ROCK.TGA", nullptr), t);
    EXPECT_EQ(t->refCount, 2);
    V3DTEXTURE* jpg = V3D_NewTexture(argb_);
    EXPECT_EQ(V3D_TexLoad_File(jpg, nullptr, "rock.jpg", nullptr), V3D_TEXLOAD_OK);
    EXPECT_EQ(jpg->format->code, V3D_FMT_DXT1);
}

TEST_F(TextureManagerTest, TgaLoadsWhenNoDdsExists) {
    Put("grass.tga", TgaFile(4, 2));
    V3DTEXTURE* t = V3D_LoadTexture(argb_, nullptr, "grass.tga", nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format->code, V3D_FMT_A8R8G8B8);
    EXPECT_EQ(t->width, 4);
    EXPECT_EQ(t->height, 2);
}

TEST_F(TextureManagerTest, JpegExtensionsOpenTheNameUnchanged) {
    Put("photo.jpeg", GreyJpeg());
    Put("snap.jpg", GreyJpeg());
    V3DTEXTURE* t = V3D_NewTexture(argb_);
    EXPECT_EQ(V3D_TexLoad_File(t, nullptr, "photo.jpeg", nullptr), V3D_TEXLOAD_OK);
    EXPECT_EQ(t->width, 8);
    V3D_UnloadTexture(t);
    EXPECT_EQ(V3D_TexLoad_File(t, nullptr, "snap.jpg", nullptr), V3D_TEXLOAD_OK);
    EXPECT_EQ(t->height, 8);
}

TEST_F(TextureManagerTest, CubeFacesFillOneTextureFaceByFace) {
    const uint32_t colours[6] = {0xFF0000F0, 0xFF00F000, 0xFFF00000, 0xFF0F0F0F, 0xFF00000F, 0xFF000F00};
    V3DTEXTURE* cube = V3D_NewTexture(argb_);
    V3D_SetLoadFaces(6);
    for (int face = 0; face < 6; ++face) {
        std::string name = "face" + std::to_string(face) + ".mip";
        Put(name, SolidMip(4, 4, 1, colours[face]));
        V3D_SetLoadFace(face);
        ASSERT_EQ(V3D_TexLoad_File(cube, nullptr, name.c_str(), nullptr), V3D_TEXLOAD_OK) << face;
    }
    V3D_SetLoadFaces(0);
    EXPECT_EQ(Count("CreateCubeTexture"), 1);
    EXPECT_EQ(cube->faces, 6);
    for (int face = 0; face < 6; ++face) {
        void* bits = nullptr;
        int pitch = 0;
        ASSERT_EQ(V3D_LockTextureRead(cube, 0, face, &bits, &pitch), 1);
        uint32_t v = 0;
        memcpy(&v, static_cast<uint8_t*>(bits) + 3 * pitch + 12, 4);
        EXPECT_EQ(v, colours[face]) << face;
        V3D_UnlockTexture(cube, 0, face);
    }
}

TEST_F(TextureManagerTest, LoadResultCodes) {
    Put("x.bmp", "BM");
    Put("bad.tga", "not a targa file at all");
    V3DTEXTURE* t = V3D_NewTexture(argb_);
    struct Case {
        const char* name;
        int expected;
    };
    const Case cases[] = {
        {"x.bmp", V3D_TEXLOAD_NOREADER},  // opens, but no reader for the extension
        {"x.tga", V3D_TEXLOAD_NOFILE},    // none of x.dds, x.tga, x.mip
        {"noextension", V3D_TEXLOAD_NOFILE},
        {"bad.tga", V3D_TEXLOAD_FAILED},  // the reader refuses it
    };
    for (const Case& c : cases)
        EXPECT_EQ(V3D_TexLoad_File(t, nullptr, c.name, nullptr), c.expected) << c.name;
    EXPECT_EQ(V3D_TexLoad_File(t, nullptr, nullptr, nullptr), V3D_TEXLOAD_NOFILE);
    EXPECT_EQ(V3D_TexLoad_File(nullptr, nullptr, "x.bmp", nullptr), V3D_TEXLOAD_NOTEXTURE);
    EXPECT_EQ(V3D_TexLoad_FileKeyed(nullptr, nullptr, "x.bmp", nullptr, 1, 2, 3), V3D_TEXLOAD_NOTEXTURE);
    EXPECT_EQ(V3D_TexLoad_FileKeyed(t, nullptr, "x.bmp", nullptr, 1, 2, 3), V3D_TEXLOAD_NOREADER);
    EXPECT_EQ(V3D_LoadTexture(argb_, nullptr, "x.tga", nullptr), nullptr);
    EXPECT_EQ(V3D_TexMgr_GetNameCache()->count, 0);
}

TEST_F(TextureManagerTest, KeyedLoadsOpenTheNameAndFallBackFromTgaToMip) {
    // Version 2 texels with alpha carry their own alpha; only the name rules are under test here.
    Put("key.mip", SolidMip(2, 2, 1, 0xFF0000FF));
    V3DTEXTURE* t = V3D_NewTexture(argb_);
    EXPECT_EQ(V3D_TexLoad_FileKeyed(t, nullptr, "key.tga", nullptr, 255, 0, 0), V3D_TEXLOAD_OK);
    EXPECT_EQ(t->width, 2);
    // A ".jpg" name is not redirected to ".dds" in a keyed load.
    Put("pic.dds", DdsFile(4, 4));
    EXPECT_EQ(V3D_TexLoad_FileKeyed(t, nullptr, "pic.jpg", nullptr, 0, 0, 0), V3D_TEXLOAD_NOFILE);
}

struct HookCall {
    std::string name;
    int keyed, red, green, blue;
};
std::vector<HookCall> g_calls;
int g_hookResult = 0;

int RecordingLoader(V3DTEXTURE* t, VFDIR*, const char* name, void*, int keyed, int red, int green, int blue) {
    g_calls.push_back({name, keyed, red, green, blue});
    // 32 x 32 ARGB: 4096 bytes.
    if (g_hookResult == 0 || g_hookResult == 1)
        V3D_CreateTextureData(t, 32, 32, 1, 1);
    return g_hookResult;
}

TEST_F(TextureManagerTest, HookAndRegisteredLoaders) {
    g_calls.clear();
    V3DTEXTURE* t = V3D_NewTexture(argb_);
    V3D_TexLoad_RegisterLoader("custom_extension_long", RecordingLoader);  // kept to 15 characters
    g_hookResult = 1;
    EXPECT_EQ(V3D_TexLoad_File(t, nullptr, "a.Custom_Extension", nullptr), V3D_TEXLOAD_OK);
    g_hookResult = 0;
    EXPECT_EQ(V3D_TexLoad_FileKeyed(t, nullptr, "b.CUSTOM_EXTENSION", nullptr, 1, 2, 3), V3D_TEXLOAD_FAILED);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].keyed, 1);
    EXPECT_EQ(g_calls[1].blue, 3);
    V3D_TexLoad_UnregisterLoader("custom_EXTENSION_long");
    EXPECT_EQ(V3D_TexLoad_File(t, nullptr, "a.custom_extension", nullptr), V3D_TEXLOAD_NOFILE);
    // The hook replaces everything and its code passes unchanged.
    g_hookResult = 42;
    V3D_TexLoad_SetHook(RecordingLoader);
    EXPECT_EQ(V3D_TexLoad_File(t, nullptr, "c.tga", nullptr), 42);
    EXPECT_EQ(V3D_TexLoad_FileKeyed(t, nullptr, "c.tga", nullptr, 7, 8, 9), 42);
    EXPECT_EQ(V3D_LoadTexture(argb_, nullptr, "c.tga", nullptr), nullptr);
    ASSERT_EQ(g_calls.size(), 5u);
    EXPECT_EQ(g_calls[3].red, 7);
    EXPECT_EQ(g_calls[4].keyed, 0);
    V3D_TexLoad_SetHook(nullptr);
}

TEST_F(TextureManagerTest, CacheStatisticsCountSharing) {
    g_hookResult = 1;
    V3D_TexLoad_RegisterLoader("tst", RecordingLoader);
    const char* names[3] = {"one.tst", "two.tst", "three.tst"};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k <= i; ++k)
            ASSERT_NE(V3D_LoadTexture(argb_, nullptr, names[i], nullptr), nullptr);
    int count = 0, refs = 0, bytes = 0, shared = 0, used = 0, usedBytes = 0;
    char text[512] = {};
    FILE* file = fmemopen(text, sizeof text - 1, "w");
    V3D_TexCacheStats(file, &count, &refs, &bytes, &shared, &used, &usedBytes);
    fclose(file);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(refs, 6);
    EXPECT_EQ(bytes, 12288);
    EXPECT_EQ(shared, 12288);
    EXPECT_EQ(used, 0);  // created at frame - 2, never bound
    EXPECT_STREQ(text, "  1 (     4 K)  one.tst\n  2 (     4 K)  two.tst\n  3 (     4 K)  three.tst\n");
    V3D_TexCacheStats(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(TextureManagerTest, LoadFaceIsKeptOnlyForCubes) {
    struct Case {
        int faces, face, expectFace;
    };
    const Case cases[] = {{0, 3, 0}, {1, 5, 0}, {6, 3, 3}, {6, 5, 5}, {6, 6, 0}, {6, -1, 0}};
    for (const Case& c : cases) {
        V3D_SetLoadFaces(c.faces);
        V3D_SetLoadFace(c.face);
        EXPECT_EQ(V3D_GetLoadFace(), c.expectFace) << c.faces << " " << c.face;
    }
    V3D_SetLoadFaces(6);
    V3D_SetLoadFace(4);
    V3D_SetLoadFaces(0);  // below 6 resets the face
    EXPECT_EQ(V3D_GetLoadFace(), 0);
    V3D_AllowNonPow2Images(5);
    EXPECT_EQ(V3D_GetAllowNonPow2Images(), 1);
    V3D_AllowNonPow2Images(0);
    EXPECT_EQ(V3D_GetAllowNonPow2Images(), 0);
    V3D_AllowNonPow2Images(1);
}

TEST(NormalizePath, RemovesParentStepsAndTurnsSlashes) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a\\b\\..\\c", "a\\c"},    {"textures/sub/../x.tga", "textures\\x.tga"},
        {"b\\..\\c", "\\c"},        {"a/b/c/../../d", "a\\d"},
        {"plain.tga", "plain.tga"}, {"\\..\\x", "\\x"},  // nothing to remove: the step is dropped
        {"a\\..\\..\\b", "\\b"},                         // becomes "\..\b" on the way, and still ends
    };
    for (const Case& c : cases) {
        char buffer[64];
        snprintf(buffer, sizeof buffer, "%s", c.in);
        V3D_NormalizePath(buffer);
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
}

TEST_F(TextureManagerTest, DuplicateCopiesEveryLevel) {
    Put("pair.mip",
        MipFile(4, 4, 2, [](int l, int x, int y) { return uint32_t(0xFF000000u | (l << 16) | (y << 8) | x); }));
    V3DTEXTURE* t = V3D_LoadTexture(argb_, nullptr, "pair.mip", nullptr);
    ASSERT_NE(t, nullptr);
    V3DTEXTURE* copy = V3D_DuplicateTexture(t);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->deviceTexture, t->deviceTexture);
    EXPECT_EQ(copy->levels, 2);
    for (int level = 0; level < 2; ++level) {
        void *a = nullptr, *b = nullptr;
        int pa = 0, pb = 0;
        ASSERT_EQ(V3D_LockTextureRead(t, level, 0, &a, &pa), 1);
        ASSERT_EQ(V3D_LockTextureRead(copy, level, 0, &b, &pb), 1);
        int side = 4 >> level;
        for (int y = 0; y < side; ++y)
            EXPECT_EQ(memcmp(static_cast<uint8_t*>(a) + y * pa, static_cast<uint8_t*>(b) + y * pb, size_t(side) * 4),
                      0);
        V3D_UnlockTexture(t, level, 0);
        V3D_UnlockTexture(copy, level, 0);
    }
    V3DTEXTURE* dxt = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_DXT1));
    ASSERT_EQ(V3D_CreateTextureData(dxt, 4, 4, 1, 1), 1);
    EXPECT_EQ(V3D_DuplicateTexture(dxt), nullptr);
}

class StagedLoadTest : public TextureManagerTest {
protected:
    V3DTEXLOAD Record(V3DTEXTURE* t, const char* name, int width, int height, int levels) {
        V3DTEXLOAD load{};
        load.name = name;
        load.texture = t;
        load.format = t->format;
        load.width = width;
        load.height = height;
        load.faces = 1;
        load.levels = levels;
        return load;
    }
    static uint32_t TexelAt(V3DTEXTURE* t, int level, int x, int y) {
        void* bits = nullptr;
        int pitch = 0;
        EXPECT_EQ(V3D_LockTextureRead(t, level, 0, &bits, &pitch), 1);
        uint32_t v = 0;
        memcpy(&v, static_cast<uint8_t*>(bits) + y * pitch + x * 4, 4);
        V3D_UnlockTexture(t, level, 0);
        return v;
    }
};

TEST_F(StagedLoadTest, PrepareOnMainSafeLoadOnAnotherThreadFinishOnMain) {
    // 16 x 16 with 3 levels under a limit of 8: the record drops to 8 x 8 with 2 levels, read from file level 1.
    Put("staged.mip",
        MipFile(16, 16, 3, [](int l, int x, int y) { return uint32_t(0xFF000000u | (l << 16) | (y << 8) | x); }));
    V3D_TextureSizeLimit = 8;
    V3DTEXTURE* t = V3D_NewTexture(argb_);
    t->flags |= V3D_TEX_LOADING;
    V3DTEXLOAD load = Record(t, "staged.mip", 16, 16, 3);
    ASSERT_EQ(V3D_TexLoad_Prepare(&load), 1);
    EXPECT_EQ(load.width, 8);
    EXPECT_EQ(load.levels, 2);
    EXPECT_EQ(V3D_TexLoad_IsPrepared(&load), 1);
    EXPECT_EQ(t->lockCount, 2);
    int result = -1;
    std::thread loader([&] { result = V3D_TexLoad_SafeLoad(nullptr, &load); });
    loader.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(V3D_TexLoad_IsLoaded(&load), 1);
    EXPECT_EQ(V3D_TexLoad_Finish(&load), t);
    EXPECT_EQ(t->lockCount, 0);
    EXPECT_EQ(V3D_TexLoad_IsPrepared(&load), 0);
    EXPECT_FALSE(t->flags & V3D_TEX_LOADING);
    EXPECT_EQ(TexelAt(t, 0, 5, 6), 0xFF010605u);  // file level 1
    EXPECT_EQ(TexelAt(t, 1, 3, 2), 0xFF020203u);  // file level 2
    // Already loaded at that width: nothing to prepare, and no lock is left behind.
    V3DTEXLOAD again = Record(t, "staged.mip", 8, 8, 2);
    t->flags |= V3D_TEX_LOADING;
    EXPECT_EQ(V3D_TexLoad_Prepare(&again), 0);
    EXPECT_EQ(t->lockCount, 0);
    EXPECT_FALSE(t->flags & V3D_TEX_LOADING);
}

TEST_F(StagedLoadTest, UnloadOrReleaseDuringALoadWaitsForItsFinish) {
    Put("staged.mip", SolidMip(8, 8, 1, 0xFF445566));
    enum Request { kUnload, kReleaseObjects, kLastReference };
    for (Request request : {kUnload, kReleaseObjects, kLastReference}) {
        SCOPED_TRACE(request);
        V3DTEXTURE* t = V3D_NewTexture(argb_);
        t->flags |= V3D_TEX_LOADING;
        V3DTEXLOAD load = Record(t, "staged.mip", 8, 8, 1);
        ASSERT_EQ(V3D_TexLoad_Prepare(&load), 1);
        ASSERT_EQ(t->lockCount, 1);
        gfx::Texture* device = t->deviceTexture;
        // The main thread lets go of the texture while the loader writes into its locked level.
        if (request == kUnload)
            V3D_UnloadTexture(t);
        else if (request == kReleaseObjects)
            V3D_ReleaseTextureObjects(t);
        else
            EXPECT_EQ(V3D_ReleaseTexture(t), nullptr);
        EXPECT_EQ(t->deviceTexture, device);
        EXPECT_EQ(t->lockCount, 1);
        int result = -1;
        std::thread loader([&] { result = V3D_TexLoad_SafeLoad(nullptr, &load); });
        loader.join();
        EXPECT_EQ(result, 1);
        V3DTEXTURE* finished = V3D_TexLoad_Finish(&load);
        if (request == kLastReference) {
            EXPECT_EQ(finished, nullptr);
            continue;
        }
        ASSERT_EQ(finished, t);
        EXPECT_EQ(t->deviceTexture, nullptr);
        EXPECT_EQ(t->lockCount, 0);
        EXPECT_FALSE(t->flags & (V3D_TEX_LOADING | V3D_TEX_RELEASEPENDING));
        V3D_ReleaseTexture(t);
    }
}

TEST_F(StagedLoadTest, TemporaryTextureKeepsTheOldDataDrawableUntilFinish) {
    Put("new.mip", SolidMip(4, 4, 1, 0xFF112233));
    V3DTEXTURE* t = V3D_NewTexture(argb_);
    ASSERT_EQ(V3D_CreateTextureData(t, 2, 2, 1, 1), 1);
    gfx::Texture* old = t->deviceTexture;
    V3DTEXLOAD load = Record(t, "new.mip", 4, 4, 1);
    load.temporary = t;  // any non-null value asks for one
    ASSERT_EQ(V3D_TexLoad_Prepare(&load), 1);
    ASSERT_NE(load.temporary, nullptr);
    EXPECT_NE(load.temporary, t);
    EXPECT_EQ(t->deviceTexture, old);
    EXPECT_EQ(V3D_TexLoad_SafeLoad(nullptr, &load), 1);
    EXPECT_EQ(V3D_TexLoad_Finish(&load), t);
    EXPECT_EQ(load.temporary, nullptr);
    EXPECT_EQ(t->width, 4);
    EXPECT_EQ(TexelAt(t, 0, 3, 3), 0xFF112233u);
}

TEST_F(StagedLoadTest, EveryStagedFormatReadsIntoThePreparedLevels) {
    Put("s.mip", SolidMip(8, 8, 1, 0xFF404040));
    Put("s.dds", DdsFile(8, 8));
    Put("s.tga", TgaFile(8, 8));
    Put("s.jpg", GreyJpeg());
    Put("s.jpeg", GreyJpeg());
    Put("s.ppm", "P6\n8 8\n255\n" + std::string(8 * 8 * 3, '\x40'));
    struct Case {
        const char* name;
        int32_t format;
        int width;  // the record's; 4 refuses an 8 x 8 file
        int expected;
    };
    const Case cases[] = {
        {"s.mip", V3D_FMT_A8R8G8B8, 8, 1}, {"s.dds", V3D_FMT_DXT1, 8, 1},      {"s.tga", V3D_FMT_A8R8G8B8, 8, 1},
        {"s.jpg", V3D_FMT_A8R8G8B8, 8, 1}, {"s.jpeg", V3D_FMT_A8R8G8B8, 8, 1}, {"s.ppm", V3D_FMT_A8R8G8B8, 8, 1},
        {"s.mip", V3D_FMT_A8R8G8B8, 4, 0}, {"s.dds", V3D_FMT_DXT1, 4, 0},      {"s.tga", V3D_FMT_A8R8G8B8, 4, 0},
        {"s.jpg", V3D_FMT_A8R8G8B8, 4, 0}, {"s.ppm", V3D_FMT_A8R8G8B8, 4, 0},
    };
    for (const Case& c : cases) {
        V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(c.format));
        V3DTEXLOAD load = Record(t, c.name, c.width, c.width, 1);
        ASSERT_EQ(V3D_TexLoad_Prepare(&load), 1) << c.name;
        EXPECT_EQ(V3D_TexLoad_SafeLoad(nullptr, &load), c.expected) << c.name << " " << c.width;
        EXPECT_EQ(V3D_TexLoad_IsLoaded(&load), 1) << c.name;
        EXPECT_EQ(V3D_TexLoad_Finish(&load), t);
        // The MIP, TGA and PPM files hold blue 0x40 everywhere (grey JPEGs load as alpha over white).
        bool blue40 = c.expected && c.format == V3D_FMT_A8R8G8B8 && strstr(c.name, ".jp") == nullptr;
        if (blue40) {
            EXPECT_EQ(TexelAt(t, 0, 7, 7) & 0xFF, 0x40u) << c.name;
        }
        V3D_ReleaseTexture(t);
    }
}

TEST_F(StagedLoadTest, FilesThatDoNotMatchTheRecordAreRefusedButMarkedRead) {
    Put("wide.mip", SolidMip(8, 4, 1, 0xFF000000));
    Put("picture.bmp", "BM");
    V3DTEXTURE* t = V3D_NewTexture(argb_);
    struct Case {
        const char* name;
        uint32_t state;  // after SafeLoad
    };
    // A wider single-level file is not skipped, so its rows would not fit the 4 x 4 levels.
    const Case cases[] = {{"wide.mip", V3D_TEXLOAD_READ | V3D_TEXLOAD_PREPARED},
                          {"picture.bmp", V3D_TEXLOAD_READ | V3D_TEXLOAD_PREPARED},
                          {"missing.mip", V3D_TEXLOAD_PREPARED}};
    for (const Case& c : cases) {
        V3DTEXLOAD load = Record(t, c.name, 4, 4, 1);
        t->width = 0;  // force a fresh prepare for each case
        ASSERT_EQ(V3D_TexLoad_Prepare(&load), 1) << c.name;
        EXPECT_EQ(V3D_TexLoad_SafeLoad(nullptr, &load), 0) << c.name;
        EXPECT_EQ(load.state, c.state) << c.name;
        V3D_TexLoad_Finish(&load);
    }
    EXPECT_EQ(V3D_TexLoad_Prepare(nullptr), 0);
    EXPECT_EQ(V3D_TexLoad_SafeLoad(nullptr, nullptr), 0);
    EXPECT_EQ(V3D_TexLoad_Finish(nullptr), nullptr);
    V3DTEXLOAD flags{};
    flags.state = V3D_TEXLOAD_REQUEUED;
    EXPECT_EQ(V3D_TexLoad_IsRequeued(&flags), 1);
    V3D_TexLoad_ClearRequeued(&flags);
    EXPECT_EQ(V3D_TexLoad_IsRequeued(&flags), 0);
}

// Textures the background loader reads: decoded on its thread into memory, made into device textures only on the
// render thread (the one that made the context), which owns the device, the texture list and the reuse pool.
class TextureHandOverTest : public TextureManagerTest {
protected:
    // Every level of every face as the device holds it, pitch by pitch (rows of blocks for compressed formats).
    static std::vector<std::string> Texels(V3DTEXTURE* t) {
        std::vector<std::string> levels;
        if (!t || !t->deviceTexture)
            return levels;
        const bool blocks = t->format->kind == V3D_FMTKIND_COMPRESSED;
        const int count = int(t->deviceTexture->GetLevelCount());
        for (int face = 0; face < (t->faces == 6 ? 6 : 1); ++face)
            for (int level = 0; level < count; ++level) {
                void* bits = nullptr;
                int pitch = 0;
                EXPECT_EQ(V3D_LockTextureRead(t, level, face, &bits, &pitch), 1);
                int rows = std::max(1, t->height >> level);
                if (blocks)
                    rows = (rows + 3) / 4;
                levels.emplace_back(static_cast<const char*>(bits), size_t(pitch) * size_t(rows));
                V3D_UnlockTexture(t, level, face);
            }
        return levels;
    }
    // Runs fn on a thread of its own and waits for it.
    template <typename Fn>
    static void OnLoaderThread(Fn fn) {
        std::thread loader(fn);
        loader.join();
    }
    static int Created() { return Count("CreateTexture") + Count("CreateCubeTexture") + Count("CreateVolumeTexture"); }
};

TEST_F(TextureHandOverTest, FilesDecodedOnTheLoaderThreadReachTheDeviceOnlyWhenTheRenderThreadTakesThem) {
    struct Case {
        const char* file;
        std::string bytes;
    };
    const Case cases[] = {
        {"rock.mip",
         MipFile(8, 8, 3, [](int l, int x, int y) { return uint32_t(0xFF000000u | (l << 16) | (y << 8) | x); })},
        {"crate.dds", DdsFile(8, 4)},
        {"grass.tga", TgaFile(4, 2)},
        {"photo.jpg", GreyJpeg()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Put(c.file, c.bytes);
        gfx::record::ClearLog();
        const int before = V3D_GetTextureCount();
        V3DTEXTURE* t = nullptr;
        uint64_t serial = 0;
        OnLoaderThread([&] {
            t = V3D_LoadTexture(argb_, nullptr, c.file, nullptr);
            // Found again by its own thread before it is handed over.
            EXPECT_EQ(V3D_LoadTexture(argb_, nullptr, c.file, nullptr), t);
            serial = V3D_TexMgr_PublishStaged();
        });
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->refCount, 2);
        // Read and decoded, but nothing of it reached the device or the render thread's list.
        EXPECT_EQ(Created(), 0);
        EXPECT_EQ(V3D_GetTextureCount(), before);
        EXPECT_EQ(V3D_TexMgr_StagedCount(), 1);
        EXPECT_LT(V3D_TexMgr_AdoptedSerial(), serial);
        // The same file loaded on the render thread is what the handed-over texture must hold.
        V3DTEXTURE* expected = V3D_NewTexture(argb_);
        ASSERT_EQ(V3D_TexLoad_File(expected, nullptr, c.file, nullptr), V3D_TEXLOAD_OK);
        const int createdForExpected = Created();

        EXPECT_EQ(V3D_TexMgr_AdoptStaged(-1), 1);
        EXPECT_GE(V3D_TexMgr_AdoptedSerial(), serial);
        EXPECT_EQ(V3D_TexMgr_StagedCount(), 0);
        EXPECT_EQ(Created(), createdForExpected + 1);
        EXPECT_EQ(V3D_GetTextureCount(), before + 2);
        EXPECT_EQ(t->format, expected->format);
        EXPECT_EQ(t->width, expected->width);
        EXPECT_EQ(t->height, expected->height);
        EXPECT_EQ(t->levels, expected->levels);
        EXPECT_EQ(Texels(t), Texels(expected));
        // Cached under the file it was read from, like a load of the render thread's.
        EXPECT_EQ(V3D_LoadTexture(argb_, nullptr, c.file, nullptr), t);
        EXPECT_EQ(t->refCount, 3);
        for (int i = 0; i < 3; ++i)
            V3D_ReleaseTexture(t);
        V3D_ReleaseTexture(expected);
        EXPECT_EQ(V3D_GetTextureCount(), before);
    }
}

TEST_F(TextureHandOverTest, ACubeMapReadFaceByFaceOnTheLoaderThreadKeepsItsFaceSettingThere) {
    const uint32_t colours[6] = {0xFF0000F0, 0xFF00F000, 0xFFF00000, 0xFF0F0F0F, 0xFF00000F, 0xFF000F00};
    for (int face = 0; face < 6; ++face)
        Put("face" + std::to_string(face) + ".mip", SolidMip(4, 4, 1, colours[face]));
    V3D_SetLoadFaces(0);
    V3DTEXTURE* cube = nullptr;
    OnLoaderThread([&] {
        cube = V3D_NewTexture(argb_);
        V3D_SetLoadFaces(6);
        for (int face = 0; face < 6; ++face) {
            V3D_SetLoadFace(face);
            const std::string name = "face" + std::to_string(face) + ".mip";
            EXPECT_EQ(V3D_TexLoad_File(cube, nullptr, name.c_str(), nullptr), V3D_TEXLOAD_OK) << face;
        }
        V3D_TexMgr_PublishStaged();
    });
    // The render thread's loads meanwhile make flat textures: the setting belongs to the thread that made it.
    EXPECT_EQ(V3D_GetLoadFaces(), 0);
    EXPECT_EQ(V3D_GetLoadFace(), 0);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(Created(), 0);
    EXPECT_EQ(V3D_TexMgr_AdoptStaged(-1), 1);
    EXPECT_EQ(Count("CreateCubeTexture"), 1);
    ASSERT_EQ(cube->faces, 6);
    const std::vector<std::string> faces = Texels(cube);
    ASSERT_EQ(faces.size(), 6u);
    for (int face = 0; face < 6; ++face) {
        uint32_t v = 0;
        memcpy(&v, faces[size_t(face)].data(), 4);
        EXPECT_EQ(v, colours[face]) << face;
    }
    V3D_ReleaseTexture(cube);
}

TEST_F(TextureHandOverTest, TheRenderThreadsOwnUseOfAHandedOverTextureTakesItAtOnce) {
    Put("sign.mip", SolidMip(4, 4, 1, 0xFF336699));
    V3DTEXTURE* t = nullptr;
    OnLoaderThread([&] {
        t = V3D_LoadTexture(argb_, nullptr, "sign.mip", nullptr);
        V3D_TexMgr_PublishStaged();
    });
    ASSERT_NE(t, nullptr);
    // Drawn before its turn: bound as a texture without data, never handed to the device.
    V3D_SetTexture(t, 0);
    EXPECT_EQ(Count("SetTexture 0 "), 0);
    // A load of the render thread's own finds it and makes its device texture now.
    EXPECT_EQ(V3D_LoadTexture(argb_, nullptr, "SIGN.mip", nullptr), t);
    EXPECT_EQ(Created(), 1);
    EXPECT_EQ(V3D_TexMgr_StagedCount(), 0);
    const std::vector<std::string> texels = Texels(t);
    ASSERT_EQ(texels.size(), 1u);
    uint32_t v = 0;
    memcpy(&v, texels[0].data(), 4);
    EXPECT_EQ(v, 0xFF336699u);
    EXPECT_EQ(V3D_TexMgr_AdoptStaged(-1), 0);
    V3D_ReleaseTexture(t);
    V3D_ReleaseTexture(t);
}

TEST_F(TextureHandOverTest, LastReferencesGoneOnTheLoaderThreadAreFreedByTheRenderThread) {
    Put("own.mip", SolidMip(4, 4, 1, 0xFF010203));
    Put("shared.mip", SolidMip(4, 4, 1, 0xFF040506));
    const int before = V3D_GetTextureCount();
    // Its own texture, let go before it was handed over: nothing reaches the render thread.
    OnLoaderThread([&] {
        V3DTEXTURE* t = V3D_LoadTexture(argb_, nullptr, "own.mip", nullptr);
        EXPECT_NE(t, nullptr);
        EXPECT_EQ(V3D_ReleaseTexture(t), nullptr);
        V3D_TexMgr_PublishStaged();
    });
    EXPECT_EQ(V3D_TexMgr_StagedCount(), 0);
    // Its own texture, let go after it was handed over: freed at its turn without a device texture.
    OnLoaderThread([&] {
        V3DTEXTURE* t = V3D_LoadTexture(argb_, nullptr, "own.mip", nullptr);
        V3D_TexMgr_PublishStaged();
        EXPECT_EQ(V3D_ReleaseTexture(t), nullptr);
    });
    EXPECT_EQ(V3D_TexMgr_StagedCount(), 1);
    EXPECT_EQ(V3D_TexMgr_AdoptStaged(-1), 1);
    EXPECT_EQ(Created(), 0);
    EXPECT_EQ(V3D_GetTextureCount(), before);
    // A render-thread texture whose last reference goes on the loader thread: released on the render thread's
    // next step, not under it.
    V3DTEXTURE* shared = V3D_LoadTexture(argb_, nullptr, "shared.mip", nullptr);
    ASSERT_NE(shared, nullptr);
    const int live = gfx::record::LiveObjects();
    OnLoaderThread([&] { EXPECT_EQ(V3D_LoadTexture(argb_, nullptr, "shared.mip", nullptr), shared); });
    EXPECT_EQ(shared->refCount, 2);
    V3D_ReleaseTexture(shared);
    OnLoaderThread([&] {
        EXPECT_EQ(V3D_ReleaseTexture(shared), nullptr);
        V3D_TexMgr_PublishStaged();
    });
    EXPECT_EQ(V3D_GetTextureCount(), before + 1);
    EXPECT_EQ(gfx::record::LiveObjects(), live);
    EXPECT_EQ(V3D_TexMgr_AdoptStaged(-1), 1);
    EXPECT_EQ(V3D_GetTextureCount(), before);
    EXPECT_EQ(gfx::record::LiveObjects(), live - 1);
    // Gone from the name cache with its last reference: the next request reads the file again.
    V3DTEXTURE* again = V3D_LoadTexture(argb_, nullptr, "shared.mip", nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->refCount, 1);
    V3D_ReleaseTexture(again);
}

}  // namespace
