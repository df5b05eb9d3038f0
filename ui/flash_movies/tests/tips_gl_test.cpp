// The help tips drawn on OpenGL offscreen (Mesa's software rasteriser) through the Flash layer's frame: the tip's
// panel covers what is behind it, its text is drawn in the GUI font, and nothing outside the panel changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/glyph_class.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/driver_leaks.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/tests/gl_error_watch.h"
#include "platform/movie/movie.h"
#include "platform/os/debug_output.h"
#include "render/flash/v3d_flash.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "ui/flash_movies/panel_movie.h"

ZX_DRIVER_LEAK_SUPPRESSIONS()
ZX_PIN_DRIVER_MODULES()

namespace {

constexpr int kW = 640, kH = 480;
constexpr uint32_t kWorld = 0xFF208040u;  // the green "world" behind the panels

class TipsGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::SetDebugSink([](const char*, void*) {}, nullptr);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        gltest::WatchGLErrors();
        previous_ = gfx::SelectedBackend();
        ASSERT_TRUE(gfx::SelectBackend("gl"));
        ASSERT_EQ(V3D_Init(), V3D_OK) << "no OpenGL 3.3 core context offscreen";
        ASSERT_EQ(V3D_CreateContext(0, 0, kW, kH, gfx::FMT_X8R8G8B8, 0, gfx::FMT_D24S8, 60, 0), V3D_OK);
        ASSERT_TRUE(fonts::SelectBackend("freetype"));
        ASSERT_EQ(GlyphClass::RegisterAll(), 1);
        ASSERT_NE(GlyphClass::GetDefaultFontFace(), nullptr) << "the GUI font needs FreeType and DejaVu";
        flash_movies::RegisterInterfaceMovies();
        V3D_FlashInit(nullptr);
        V3D_FlashRegisterNativeMovie("tips");
    }
    void TearDown() override {
        V3D_FlashShutdown();
        movie::ClearNativeMovies();
        GlyphClass::UnregisterAll();
        V3D_CloseAllFonts();
        V3D_Shutdown();
        gfx::SelectBackend(previous_.c_str());
        os::SetDebugSink(nullptr, nullptr);
    }
    // One frame as the main loop draws it: the world, then the UI movies when they advanced.
    std::vector<uint32_t> Frame() {
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 0);
        V3D_FillRect(0, 0, kW, kH, 0x20, 0x80, 0x40, 255);
        if (V3D_FlashAdvanceUIMovies(0.016f)) {
            V3D_FlashBeginRender();
            V3D_FlashDisplayUIMovies();
            V3D_FlashEndRender();
        }
        V3D_FlushBatch();
        V3D_EndFrame(0);
        return glscene::ReadBackBuffer(kW, kH);
    }
    std::string previous_;
};

TEST_F(TipsGLTest, TheTipsPanelIsDrawnOverTheWorldWithItsText) {
    const std::vector<uint32_t> before = Frame();
    ASSERT_EQ(before[size_t(kH / 2 * kW + kW / 2)] & 0xFFFFFF, kWorld & 0xFFFFFF);

    FlashMovie* tips = V3D_FlashCreateMovie(V3D_FlashLoadMovieDef("flash\\tips.swf"), kW, kH, 0.0f, 0);
    ASSERT_NE(tips, nullptr);
    V3D_FlashSetUIMovie(tips);
    V3D_FlashAddUIMovie(tips, "tips");
    Frame();  // its first frame: the viewport is known from here on
    V3D_FlashInvoke(tips, "_root.ShowTip", "%s", "Press M to open the map of the world.");
    const std::vector<uint32_t> after = Frame();

    auto* panel = dynamic_cast<flash_movies::PanelMovie*>(movie::GetNativeMovie(V3D_FlashNativeMovie(tips)));
    ASSERT_NE(panel, nullptr);
    int px, py, pw, ph;
    panel->PanelRect(&px, &py, &pw, &ph);
    ASSERT_GT(pw, 100);
    ASSERT_GT(ph, 30);
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool differs = (after[size_t(y * kW + x)] & 0xFFFFFF) != (before[size_t(y * kW + x)] & 0xFFFFFF);
            const bool inside = x >= px && x < px + pw && y >= py && y < py + ph;
            (inside ? changedInside : changedOutside) += differs;
        }
    EXPECT_EQ(changedOutside, 0);
    EXPECT_EQ(changedInside, pw * ph);  // the panel is opaque enough to change every pixel it covers

    // The tip's first row holds light text pixels over the dark panel.
    int rx, ry, rw, rh;
    ASSERT_TRUE(panel->RowRect(0, &rx, &ry, &rw, &rh));
    int light = 0;
    for (int y = ry; y < ry + rh; ++y)
        for (int x = rx; x < rx + rw; ++x) {
            const uint32_t p = after[size_t(y * kW + x)];
            light += ((p >> 16) & 0xFF) > 160 && ((p >> 8) & 0xFF) > 160 && (p & 0xFF) > 160;
        }
    EXPECT_GT(light, 30);
}

}  // namespace
