// The crosshair and an edge flash drawn on OpenGL (offscreen Mesa) and read back: the bars sit the gap away from the
// centre with their inner colour next to it, the gap widens after a shot, and a hit flash lights its screen edge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/fonts/fonts.h"
#include "platform/gfx/driver_leaks.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/tests/gl_error_watch.h"
#include "platform/os/debug_output.h"
#include "render/image_readers.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "render/v3d_texture.h"
#include "ui/hud_overlays.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

ZX_DRIVER_LEAK_SUPPRESSIONS()
ZX_PIN_DRIVER_MODULES()

namespace {

constexpr int kW = 800, kH = 600;
constexpr int kCx = 400, kCy = 300;

uint32_t Red(uint32_t p) {
    return (p >> 16) & 0xFF;
}
uint32_t Green(uint32_t p) {
    return (p >> 8) & 0xFF;
}
uint32_t Blue(uint32_t p) {
    return p & 0xFF;
}
bool Dark(uint32_t p) {
    return Red(p) < 16 && Green(p) < 16 && Blue(p) < 16;
}
// Mostly the inner (green) or the outer (red) colour.
bool Inner(uint32_t p) {
    return Green(p) > 128 && Red(p) < Green(p);
}
bool Outer(uint32_t p) {
    return Red(p) > 128 && Green(p) < Red(p);
}

HudCrosshairInputs& Held() {
    static HudCrosshairInputs in;
    return in;
}

class HudOnOpenGL : public ::testing::Test {
protected:
    void SetUp() override {
        os::SetDebugSink([](const char*, void*) {}, nullptr);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        gltest::WatchGLErrors();
        previous_ = gfx::SelectedBackend();
        ASSERT_TRUE(gfx::SelectBackend("gl"));
        ASSERT_EQ(V3D_Init(), V3D_OK) << "no OpenGL 3.3 core context offscreen";
        ASSERT_EQ(V3D_CreateContext(0, 0, kW, kH, gfx::FMT_X8R8G8B8, 0, gfx::FMT_D24S8, 60, 0), V3D_OK);
        // The skin palette: the outer edge red, the inner edge green.
        static V3DPALETTE palette{};
        palette.colors[212][0] = palette.colors[212][3] = 1.0f;
        palette.colors[213][1] = palette.colors[213][3] = 1.0f;
        UiShell().palette = [](int which) -> V3DPALETTE* { return which == 0 ? &palette : nullptr; };
        Held() = HudCrosshairInputs{};
        Held().show = true;
        Held().handHoldsWeapon = true;
        HudLink().crosshair = [](HudCrosshairInputs* in) {
            *in = Held();
            return true;
        };
        ui_ = std::make_unique<UIMgr>();
    }
    void TearDown() override {
        ui_.reset();
        HudLink() = HudLinks{};
        UiShell() = UiShellLinks{};
        if (flashTexture_)
            V3D_ReleaseTexture(flashTexture_);
        V3D_Shutdown();
        gfx::SelectBackend(previous_.c_str());
    }

    std::vector<uint32_t> CrosshairFrame() {
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 0);
        ui_->DrawCrosshair(kCx, kCy);
        V3D_EndFrame(0);
        return glscene::ReadBackBuffer(kW, kH);
    }
    static uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y * kW + x)]; }

    // The right bar spans x + gap .. x + gap + 7 on rows y - 1 and y; the bar above y - gap - 8 .. y - gap - 1.
    void ExpectBarsAtGap(const std::vector<uint32_t>& px, int gap) {
        EXPECT_TRUE(Dark(At(px, kCx, kCy)));
        EXPECT_TRUE(Dark(At(px, kCx + gap - 1, kCy))) << "inside the gap";
        EXPECT_TRUE(Inner(At(px, kCx + gap, kCy))) << std::hex << At(px, kCx + gap, kCy);
        EXPECT_TRUE(Outer(At(px, kCx + gap + 7, kCy - 1))) << std::hex << At(px, kCx + gap + 7, kCy - 1);
        EXPECT_TRUE(Dark(At(px, kCx + gap + 8, kCy)));
        EXPECT_TRUE(Inner(At(px, kCx - gap - 1, kCy)));
        EXPECT_TRUE(Outer(At(px, kCx - gap - 8, kCy)));
        EXPECT_TRUE(Inner(At(px, kCx, kCy - gap - 1)));
        EXPECT_TRUE(Outer(At(px, kCx - 1, kCy - gap - 8)));
        EXPECT_TRUE(Inner(At(px, kCx, kCy + gap)));
        EXPECT_TRUE(Dark(At(px, kCx, kCy + gap - 1)));
    }

    std::unique_ptr<UIMgr> ui_;
    V3DTEXTURE* flashTexture_ = nullptr;
    std::string previous_;
};

TEST_F(HudOnOpenGL, CrosshairBarsSitTheGapAwayAndWidenAfterAShot) {
    // At rest: spread 100, so 0.03 x 600 = 18 pixels.
    ui_->hud.currentSpread = 100.0f;
    std::vector<uint32_t> px = CrosshairFrame();
    EXPECT_EQ(ui_->hud.crosshairGap, 18);
    ExpectBarsAtGap(px, 18);

    // Shots drive the spread to 25: (1 + 0.75) x 18 = 31 pixels.
    Held().sinceLastShot = 0.1;
    for (int i = 0; i < 20; ++i) {
        const float target = CrosshairTargetSpread(ui_->hud, Held());
        ui_->hud.currentSpread = FollowCrosshairSpread(ui_->hud.currentSpread, target, 1.0f, 0.05f);
    }
    px = CrosshairFrame();
    EXPECT_EQ(ui_->hud.crosshairGap, 31);
    ExpectBarsAtGap(px, 31);
    EXPECT_TRUE(Dark(At(px, kCx + 18, kCy))) << "the old gap is empty now";

    // HUD bit 15 hides it, the gap is still worked out.
    UiShell().hudOptionBits = [] { return uint32_t{0x8000}; };
    px = CrosshairFrame();
    EXPECT_EQ(ui_->hud.crosshairGap, 31);
    EXPECT_TRUE(Dark(At(px, kCx + 31, kCy)));
}

TEST_F(HudOnOpenGL, EdgeFlashLightsItsEdge) {
    // A 64 x 4 white texture: the left edge's strip is 64 pixels wide at full width.
    flashTexture_ = glscene::MakeTexture(64, 4, std::vector<uint32_t>(64 * 4, 0xFFFFFFFFu));
    ASSERT_NE(flashTexture_, nullptr);
    static V3DTEXTURE* texture = nullptr;
    texture = flashTexture_;
    HudLink().worldTexture = [](const char* name) -> V3DTEXTURE* {
        return std::string(name) == "screenfx_01" ? texture : nullptr;
    };
    ui_->StartEdgeFlash(0, 80);  // intensity 1
    V3D_SetClearColor(0, 0, 0, 1);
    V3D_BeginFrame(1, 1, 0);
    EXPECT_TRUE(ui_->DrawEdgeFlashes(0.2f));  // risen to full and falling
    V3D_EndFrame(0);
    const std::vector<uint32_t> px = glscene::ReadBackBuffer(kW, kH);
    EXPECT_EQ(ui_->hud.edges[0].state, 2);
    EXPECT_GT(Red(At(px, 10, kCy)), 200u);
    EXPECT_GT(Green(At(px, 60, 100)), 200u);
    EXPECT_TRUE(Dark(At(px, 70, kCy)));
    EXPECT_TRUE(Dark(At(px, kW - 10, kCy))) << "the right edge was not hit";
}

TEST_F(HudOnOpenGL, CompassStripIsClippedAroundTheCentreWithItsTickAndMarker) {
    ASSERT_TRUE(fonts::SelectBackend("freetype"));
    static V3DFONT* font = nullptr;
    font = V3D_OpenFont("Arial", 12, 1);
    ASSERT_NE(font, nullptr) << "the compass font needs FreeType and DejaVu";
    HudLink().appFont = [] { return font; };
    HudLink().playerPlace = [](double position[3], float* heading) {
        position[0] = position[1] = position[2] = 0.0;
        *heading = 900.0f;
        return true;
    };
    // The compass colours of the skin palette: text, shadow, marker, tick and distance, opaque.
    V3DPALETTE* palette = UiShell().palette(0);
    for (int entry = 220; entry <= 224; ++entry)
        for (int c = 0; c < 4; ++c)
            palette->colors[entry][c] = entry == 221 && c < 3 ? 0.0f : 1.0f;
    // A target straight along +x from the player.
    ui_->hud.compassTarget[0] = 1000.0;
    ui_->hud.compassTarget[1] = 1.0;
    const int p = V3D_GetStringWidth("N.....NE.....", font);
    const int line = V3D_GetFontHeight(font);
    ASSERT_GT(p, 20);
    auto frame = [&] {
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 0);
        ui_->DrawCompass();
        V3D_EndFrame(0);
        return glscene::ReadBackBuffer(kW, kH);
    };
    std::vector<uint32_t> px = frame();
    for (int y = 0; y < 4 + line; ++y)
        ASSERT_TRUE(Dark(At(px, kW / 2 + 3, y))) << "hidden until the compass key: " << y;
    ui_->hud.compassShown = 1;
    px = frame();
    // The centre tick: 2 x 10 from half the line height, inside the strip's clip.
    EXPECT_FALSE(Dark(At(px, kW / 2 + 3, line / 2 + 1)));
    // Text lights pixels inside the clip only.
    int inside = 0, outside = 0;
    for (int y = 0; y < 4 + line + 8; ++y) {
        for (int x = kW / 2 - p; x < kW / 2 + p; ++x)
            inside += !Dark(At(px, x, y));
        for (int x = 0; x < kW / 2 - p - 1; ++x)
            outside += !Dark(At(px, x, y));
    }
    EXPECT_GT(inside, 30);
    // The target due east of a player heading east: its marker under the strip's middle, gone with the target.
    ui_->hud.compassTarget[0] = ui_->hud.compassTarget[1] = 0.0;
    const std::vector<uint32_t> without = frame();
    int marker = 0;
    for (int y = line; y < line + 4; ++y)
        for (int x = kW / 2 - 6; x < kW / 2 + 3; ++x)
            marker += At(px, x, y) != At(without, x, y);
    EXPECT_GE(marker, 4);
    EXPECT_EQ(outside, 0);
    V3D_ReleaseFont(font);
}

}  // namespace
