// Cursors from texture regions, back-buffer copies with their rectangles, read-back, the gamma table and the
// screenshot writers on the recording device with a scripted front buffer.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/alloc.h"
#include "platform/os/temp_dir.h"
#include "platform/window/headless/headless_window.h"
#include "render/tests/draw2d_support.h"
#include "render/v3d_capture.h"

using namespace gfx;
using namespace rtest;

namespace {

class CaptureTest : public Draw2DTest {
protected:
    // A 64 x 64 A8R8G8B8 texture whose texel (x, y) is 0xFF000000 | y << 8 | x.
    V3DTEXTURE* Numbered() {
        V3DTEXTURE* t = Texture(64, 64);
        void* bits = nullptr;
        int pitch = 0;
        EXPECT_EQ(V3D_LockTexture(t, 0, 0, &bits, &pitch, nullptr), 1);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint32_t v = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
                memcpy(static_cast<uint8_t*>(bits) + y * pitch + x * 4, &v, 4);
            }
        V3D_UnlockTexture(t, 0, 0);
        return t;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(CaptureTest, CursorRegionsAreClippedToTheTexture) {
    V3DTEXTURE* t = Numbered();
    record::ClearLog();
    V3D_SetCursorTexture(t, 3, 4, -8, 0);
    ASSERT_EQ(Count("CreateOffscreenPlainSurface 24 32 21 3"), 1);  // width 24 from x 0, scratch pool
    ASSERT_EQ(Count("SetCursorProperties 3 4"), 1);
    record::ClearLog();
    V3D_SetCursorTexture(t, 0, 0, 64, 0);  // starts at the right edge: nothing
    EXPECT_EQ(Count("CreateOffscreenPlainSurface"), 0);

    // A 64-wide request makes a 32-wide image; texture row 0 lands in the image's last row (byte 3968).
    wnd::headless::GetState().colorCursors.clear();
    const intptr_t cursor = V3D_CreateCursorFromTexture(t, 5, 6, 10, 20, 64, 2);
    ASSERT_NE(cursor, 0);
    const auto& made = wnd::headless::GetState().colorCursors;
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].hotX, 5);
    const uint8_t* image = made[0].image.data();
    auto pixel = [&](int offset) {
        uint32_t v;
        memcpy(&v, image + offset, 4);
        return v;
    };
    EXPECT_EQ(pixel(3968), 0xFF00140Au);           // texel (10, 20)
    EXPECT_EQ(pixel(3968 + 31 * 4), 0xFF001429u);  // texel (41, 20): 32 wide
    EXPECT_EQ(pixel(3968 - 128), 0xFF00150Au);     // texel (10, 21) one row lower in memory
    EXPECT_EQ(pixel(3968 - 256), 0u);              // outside the 2-row region: transparent
    EXPECT_EQ(V3D_CreateCursorFromTexture(t, 0, 0, 0, 64, 32, 32), 0);
}

TEST_F(CaptureTest, BackBufferCopiesUseThePartsRectangles) {
    V3DTEXTURE* full = V3D_CreateRenderTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8), 800, 600, 0);
    V3DTEXTURE* small = V3D_CreateRenderTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8), 256, 128, 0);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(small, nullptr);
    textures_.push_back(full);
    textures_.push_back(small);
    record::ClearLog();
    V3D_CopyBackBufferToTexture(full);
    V3D_CopyBackBufferToTexture(small);
    V3D_CopyBackBufferRect(small, 300, 100, -20, 550, -5, 10);
    V3D_CopyBackBufferRect(small, 10, 10, 900, 0, 0, 0);  // nothing left of the source: no call
    V3D_ScreenCopyTexture = full;
    V3D_StretchToScreenCopy(small, 1000, 64, 400, 1000);
    V3D_ScreenCopyTexture = nullptr;
    EXPECT_EQ(Log({"StretchRectRects"}), (std::vector<std::string>{
                                             "StretchRectRects null null",
                                             "StretchRectRects 0,0,256,128 0,0,256,128",
                                             // width 300 - 20 cut to the texture's 256; height cut to 600 - 550
                                             "StretchRectRects 0,550,256,600 0,10,256,60",
                                             "StretchRectRects 0,0,256,64 0,0,400,600",
                                         }));
    EXPECT_EQ(Count("StretchRect " + Name(small->surface) + " " + Name(full->surface) + " 2"), 1);  // linear
    // Read-back: a copy of the pixels; an empty rectangle allocates nothing and makes no call.
    record::ClearLog();
    EXPECT_EQ(V3D_ReadRenderTexture(small, 300, 0, 10, 10), nullptr);
    EXPECT_EQ(Count("GetRenderTargetData"), 0);
    void* pixels = V3D_ReadRenderTexture(small, -4, 0, 8, 2);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(Count("GetRenderTargetData"), 1);
    V3D_Free(pixels);
}

TEST(GammaTable, PowerCurveTruncatedAfterAddingAHalf) {
    uint8_t table[256];
    V3D_BuildGammaTable(2.0f, table);
    EXPECT_EQ(table[64], 128);  // truncate(pow(64/255, 0.5) x 255 + 0.5)
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 255);
    for (float gamma : {0.0f, -1.0f, 1.0f}) {
        V3D_BuildGammaTable(gamma, table);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(table[i], i) << gamma;
    }
}

TEST_F(CaptureTest, ScreenshotsWriteTheClientAreaOfTheFrontBuffer) {
    // The windowed front buffer is desktop-sized (1024 x 768); the client area sits at the origin here.
    std::vector<uint8_t>& front = record::GetMachine().frontBuffer;
    front.assign(size_t(1024) * 768 * 4, 0);
    auto put = [&](int x, int y, uint32_t bgra) { memcpy(&front[(size_t(y) * 1024 + size_t(x)) * 4], &bgra, 4); };
    put(0, 0, 0xFF102040u);  // top-left: blue 0x40, green 0x20, red 0x10
    put(799, 599, 0xFF0A0B0Cu);
    put(800, 0, 0xFFFFFFFFu);  // outside the client area
    os::TempDir tmp;
    ASSERT_EQ(V3D_SaveScreenTGA((tmp / "shot.tga").c_str(), 0.0f), 0);
    const std::string tga = ReadFile(tmp / "shot.tga");
    ASSERT_EQ(tga.size(), 18u + 800 * 600 * 3);
    EXPECT_EQ(tga.substr(0, 18),
              std::string("\x00\x00\x02\x00\x00\x00\x00\x18\x00\x00\x00\x00\x20\x03\x58\x02\x18\x00", 18));
    // Bottom row first: its last pixel is (799, 599); the file's last pixel is (799, 0).
    EXPECT_EQ(tga.substr(18 + 799 * 3, 3), std::string("\x0C\x0B\x0A"));
    EXPECT_EQ(tga.substr(18 + 599 * 800 * 3, 3), std::string("\x40\x20\x10"));
    // A gamma of 2 maps 64 to 128 in every channel.
    ASSERT_EQ(V3D_SaveScreenTGA((tmp / "gamma.tga").c_str(), 2.0f), 0);
    EXPECT_EQ(ReadFile(tmp / "gamma.tga").substr(18 + 599 * 800 * 3, 1), std::string("\x80"));
    // JPEG: a rectangle cut at the desktop's edge.
    ASSERT_EQ(V3D_SaveScreenJPEG((tmp / "shot.jpg").c_str(), 1.0f, 90, 1000, 0, 100, 10), 0);
    const std::string jpg = ReadFile(tmp / "shot.jpg");
    ASSERT_GT(jpg.size(), 4u);
    EXPECT_EQ(jpg.substr(0, 2), std::string("\xFF\xD8"));
    // Empty rectangle and unwritable path.
    EXPECT_EQ(V3D_SaveScreenJPEG((tmp / "none.jpg").c_str(), 1.0f, 90, 2000, 0, 10, 10), -1);
    EXPECT_EQ(V3D_SaveScreenTGA((tmp / "missing/x.tga").c_str(), 1.0f), -2);
    front.clear();
}

// An image is always a new file: a name that exists, or a link in its place, is refused and nothing it points
// at is created or truncated.
TEST_F(CaptureTest, WritersNeverReuseANameOrFollowALink) {
    os::TempDir tmp;
    ASSERT_EQ(symlink((tmp / "victim").c_str(), (tmp / "dangling.jpg").c_str()), 0);
    std::ofstream(tmp / "kept.txt") << "keep me";
    ASSERT_EQ(symlink((tmp / "kept.txt").c_str(), (tmp / "linked.tga").c_str()), 0);
    std::ofstream(tmp / "taken.tga") << "old";
    EXPECT_EQ(V3D_SaveScreenJPEGFull((tmp / "dangling.jpg").c_str(), 1.0f, 90), -2);
    EXPECT_EQ(V3D_SaveScreenTGA((tmp / "linked.tga").c_str(), 1.0f), -2);
    EXPECT_EQ(V3D_SaveScreenTGA((tmp / "taken.tga").c_str(), 1.0f), -2);
    EXPECT_FALSE(std::filesystem::exists(tmp / "victim"));
    EXPECT_EQ(ReadFile(tmp / "kept.txt"), "keep me");
    EXPECT_EQ(ReadFile(tmp / "taken.tga"), "old");
}

}  // namespace
