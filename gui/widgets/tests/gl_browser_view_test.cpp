// A BrowserView drawn by Desktop::Draw on the OpenGL backend (headless): the recording browser component's page
// pixels reach the screen at the view's place through the page texture, opaque and at half alpha.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/browser_view.h"
#include "gui/widgets/tests/gl_readback.h"
#include "gui/widgets/widget_classes.h"
#include "platform/browser/browser.h"
#include "platform/browser/browser_record.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/tests/gl_error_watch.h"
#include "platform/os/debug_output.h"
#include "render/browser_textures.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"

// The driver leak suppressions and pinned modules of this binary are declared once, in gl_widgets_test.cpp.

namespace {

constexpr int kW = 128, kH = 96;
constexpr int kPageX = 10, kPageY = 20, kPageW = 60, kPageH = 40;

class GLBrowserViewTest : public ::testing::Test {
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
        browser::ResetRecordBrowser();
        ASSERT_TRUE(V3D_BrowserSelectComponent("record"));
        V3D_BrowserInit(nullptr);
        ASSERT_EQ(V3D_BrowserIsReady(), 1);
    }
    void TearDown() override {
        if (desktop_)
            Glyph::Free(desktop_);
        V3D_BrowserShutdown();
        V3D_BrowserSelectComponent(browser::DefaultBrowserBackend());
        GlyphClass::UnregisterAll();
        V3D_CloseAllFonts();
        V3D_Shutdown();
        gfx::SelectBackend(previous_.c_str());
        os::SetDebugSink(nullptr, nullptr);
    }
    std::vector<uint32_t> Frame() {
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 0);
        Desktop::Draw();
        V3D_EndFrame(0);
        return wtest::ReadBackBuffer(kW, kH);
    }
    std::string previous_;
    Glyph* desktop_ = nullptr;
};

TEST_F(GLBrowserViewTest, PagePixelsReachTheScreenAtTheViewsPlace) {
    // The page: left half red, right half blue (bytes blue, green, red, alpha), its alpha 0 on the bottom row to
    // show that an opaque view does not cut texels out by their alpha.
    browser::BrowserScript& s = browser::RecordedBrowserScript();
    s.format = browser::kFormatBGRA;
    s.pitch = kPageW * 4;
    s.pixels.resize(size_t(kPageW) * kPageH * 4);
    for (int y = 0; y < kPageH; ++y)
        for (int x = 0; x < kPageW; ++x) {
            uint8_t* p = &s.pixels[size_t(y * s.pitch + x * 4)];
            const bool red = x < kPageW / 2;
            p[0] = red ? 0 : 255;
            p[1] = 0;
            p[2] = red ? 255 : 0;
            p[3] = y == kPageH - 1 ? 0 : 255;
        }
    desktop_ = Glyph::Create(DesktopClassId, nullptr);
    Desktop::SetCurrent(desktop_);
    Glyph::Resize(desktop_, kW, kH);
    Glyph* view = Glyph::Create(BrowserViewClassId, nullptr);
    Glyph::AppendChild(view, desktop_);
    Glyph::Move(view, kPageX, kPageY);
    Glyph::Resize(view, kPageW, kPageH);
    ASSERT_NE(BrowserView::GetBrowser(view), nullptr);
    V3D_BrowserSetInterval(BrowserView::GetBrowser(view), 0);

    const std::vector<uint32_t> opaque = Frame();
    auto at = [&](const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y * kW + x)]; };
    EXPECT_TRUE(wtest::NearRgbChannels(at(opaque, kPageX + 2, kPageY + 2), 0xFF0000u, 3))
        << std::hex << at(opaque, kPageX + 2, kPageY + 2);
    EXPECT_TRUE(wtest::NearRgbChannels(at(opaque, kPageX + kPageW - 3, kPageY + 5), 0x0000FFu, 3));
    EXPECT_TRUE(wtest::NearRgbChannels(at(opaque, kPageX + 2, kPageY + kPageH - 1), 0xFF0000u, 3));
    // Outside the view the screen stays black.
    EXPECT_TRUE(wtest::NearRgbChannels(at(opaque, kPageX - 2, kPageY + 2), 0, 3));
    EXPECT_TRUE(wtest::NearRgbChannels(at(opaque, kPageX + 2, kPageY + kPageH + 1), 0, 3));
    EXPECT_TRUE(wtest::NearRgbChannels(at(opaque, kPageX + kPageW + 1, kPageY + 2), 0, 3));

    // At alpha 128 over black: half the colour.
    BrowserView::SetAlpha(view, 128);
    const std::vector<uint32_t> half = Frame();
    EXPECT_TRUE(wtest::NearRgbChannels(at(half, kPageX + 2, kPageY + 2), 0x800000u, 4))
        << std::hex << at(half, kPageX + 2, kPageY + 2);
    BrowserView::SetAlpha(view, 0);
    EXPECT_TRUE(wtest::NearRgbChannels(at(Frame(), kPageX + 2, kPageY + 2), 0, 3));
}

}  // namespace
