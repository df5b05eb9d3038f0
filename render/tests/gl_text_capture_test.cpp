// Text, sprites, a gradient and a flare drawn on the OpenGL backend (headless), presented, and saved as TGA and JPEG
// screenshots that ImageMagick reads back: the TGA holds exactly the presented pixels, the JPEG nearly.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/fonts/fonts.h"
#include "platform/gfx/tests/gl_error_watch.h"
#include "platform/os/temp_dir.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_capture.h"
#include "render/v3d_flare.h"
#include "render/v3d_font.h"
#include "tools/image_builders.h"

using namespace gfx;

namespace {

constexpr int kWidth = 128, kHeight = 64;

std::vector<uint8_t> ReadRgb(const std::string& image, const std::string& raw) {
    // ImageMagick records a bottom-up TGA's orientation instead of turning its rows; -auto-orient turns them.
    if (!tools::RunConvert(image + " -auto-orient -depth 8 rgb:" + raw))
        return {};
    std::ifstream in(raw, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class GLTextCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        gltest::WatchGLErrors();
        previous_ = SelectedBackend();
        ASSERT_TRUE(SelectBackend("gl"));
        ASSERT_EQ(V3D_Init(), V3D_OK) << "no OpenGL 3.3 core context offscreen";
        // As the program's window code does: the client area's place on the desktop, here of the device's own
        // window, where the windowed front buffer holds the picture.
        V3D_SetClientRectProvider([](intptr_t, int* x, int* y, int*, int*) {
            SDL_Window* window = SDL_GL_GetCurrentWindow();
            if (!window)
                return false;
            SDL_GetWindowPosition(window, x, y);
            return true;
        });
        ASSERT_EQ(V3D_CreateContext(0, 0, kWidth, kHeight, FMT_X8R8G8B8, 0, FMT_D24S8, 60, 0), V3D_OK);
        ASSERT_TRUE(fonts::SelectBackend("freetype"));
    }
    void TearDown() override {
        V3D_CloseAllFonts();
        for (V3DTEXTURE* t : textures_)
            V3D_ReleaseTexture(t);
        V3D_Shutdown();
        V3D_SetClientRectProvider(nullptr);
        SelectBackend(previous_.c_str());
    }
    std::string previous_;
    std::vector<V3DTEXTURE*> textures_;
};

TEST_F(GLTextCaptureTest, DrawnFramePresentedAndSavedAsScreenshots) {
    if (!tools::HaveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    V3DFONT* font = V3D_OpenFont("Arial", 20, 1);
    ASSERT_NE(font, nullptr);
    EXPECT_GT(font->lineHeight, 20);
    V3DTEXTURE* checker = glscene::MakeTexture(2, 2, glscene::kCheckerTexels);
    textures_.push_back(checker);
    V3DTEXTURE* glow = glscene::MakeTexture(32, 32, std::vector<uint32_t>(32 * 32, 0));
    textures_.push_back(glow);
    V3D_MakeFlareTexture(V3D_FLARE_GLOW, glow);

    V3D_SetCullMode(CULL_NONE);
    V3D_DisableFog();
    V3D_SetClearColor(0, 0, 0, 1);
    V3D_BeginFrame(1, 1, 0);
    V3D_SetZFunc(8);  // always
    V3D_TexBlend_Modulate();
    V3D_SetTextureFilter(0, 0);
    V3D_SetBlendFunc(5, 6);
    V3D_FillRectGradient(0, 0, kWidth, 8, 0, 0, 0, 255, 255, 0, 0, 255);
    V3D_DrawSprite(checker, 0, 0, 2, 2, 104, 12, 16, 16, 255);
    V3D_SetTextColor(0xFFFFFFFFu);
    V3D_DrawString(font, 2, 12, 0.0f, "Hi");
    V3DCAMERA camera{};
    for (int i = 0; i < 4; ++i)
        camera.viewProj.m[5 * i] = 1.0f;
    camera.vpCentreX = 96, camera.vpHalfWidth = 32, camera.vpCentreY = 48, camera.vpHalfHeight = 16;
    V3DFLARE* flare = V3D_FlareCreate();
    V3D_FlareAddElement(flare, glow, 8, 1.0f, 255, 255, 255, 255);
    const float light[3] = {0, 0, 0.5f};
    V3D_FlareDraw(&camera, light, flare, 0);
    V3D_FlareFree(flare);
    V3D_EndFrame(0);

    // The frame as drawn, then presented: the screenshot is the presented picture.
    std::vector<uint32_t> drawn(size_t(kWidth) * kHeight, 0);
    {
        Surface* copy = nullptr;
        ASSERT_EQ(V3D_GetDevice()->CreateOffscreenPlainSurface(kWidth, kHeight, FMT_A8R8G8B8, POOL_SYSTEMMEM, &copy),
                  kOk);
        LockedRect r{};
        ASSERT_EQ(V3D_GetDevice()->GetRenderTargetData(V3D_GetBackBufferSurface(), copy), kOk);
        ASSERT_EQ(copy->LockRect(&r, nullptr, LOCK_READONLY), kOk);
        for (int y = 0; y < kHeight; ++y)
            memcpy(&drawn[size_t(y) * kWidth], static_cast<uint8_t*>(r.bits) + y * r.pitch, kWidth * 4);
        copy->UnlockRect();
        copy->Release();
    }
    V3D_Present();
    auto at = [&](int x, int y) { return drawn[size_t(y) * kWidth + size_t(x)]; };
    // Gradient: the left half of the red ramp at its middle; the checker's quadrants; the flare's bright centre and
    // dark corner; the text's glyphs.
    EXPECT_TRUE(glscene::Near(at(63, 4), 0xFF800000u, 3));
    EXPECT_TRUE(glscene::Near(at(104, 12), 0xFFFF0000u, 0));
    EXPECT_TRUE(glscene::Near(at(119, 27), 0xFFFFFFFFu, 0));
    EXPECT_TRUE(glscene::Near(at(96, 48), 0xFFE0E0E0u, 0x20));  // (1 - f)^2 near the centre
    EXPECT_TRUE(glscene::Near(at(88, 40), 0xFF000000u, 0));
    int lit = 0;
    for (int y = 12; y < 12 + font->lineHeight && y < kHeight; ++y)
        for (int x = 2; x < 2 + V3D_GetStringWidth("Hi", font); ++x)
            lit += (at(x, y) & 0xFF) > 200;
    EXPECT_GT(lit, 20);
    EXPECT_TRUE(glscene::Near(at(40, 40), 0xFF000000u, 0));  // nothing drawn there

    os::TempDir tmp;

    ASSERT_EQ(V3D_SaveScreenTGA((tmp / "shot.tga").c_str(), 0.0f), 0);
    ASSERT_EQ(V3D_SaveScreenJPEGFull((tmp / "shot.jpg").c_str(), 0.0f, 95), 0);
    const std::vector<uint8_t> tga = ReadRgb(tmp / "shot.tga", tmp / "tga.rgb");
    const std::vector<uint8_t> jpg = ReadRgb(tmp / "shot.jpg", tmp / "jpg.rgb");
    ASSERT_EQ(tga.size(), size_t(kWidth) * kHeight * 3);
    ASSERT_EQ(jpg.size(), size_t(kWidth) * kHeight * 3);
    int tgaMismatches = 0;

    double jpgError = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                const int expected = int((at(x, y) >> (16 - 8 * c)) & 0xFF);
                const size_t i = (size_t(y) * kWidth + size_t(x)) * 3 + size_t(c);
                tgaMismatches += tga[i] != expected;
                jpgError += std::abs(int(jpg[i]) - expected);
            }
    EXPECT_EQ(tgaMismatches, 0);
    EXPECT_LT(jpgError / (kWidth * kHeight * 3), 4.0);
}

}  // namespace
