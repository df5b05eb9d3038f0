// The shell's hooks reach the current GUI desktop: input events land in its queue, the tooltip delay, the cursor
// id and the pointer-visible value land in its data. One scene then runs from window messages to pixels: on the
// recording device its messages are checked, on offscreen OpenGL its read-back picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_services.h"
#include "app/gui_shell.h"
#include "app/input_callbacks.h"
#include "app/settings.h"
#include "app/tests/message_point.h"
#include "core/event_queue.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/tests/widgets_fixture.h"
#include "gui/widgets/widget_classes.h"
#include "platform/gfx/driver_leaks.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/tests/gl_error_watch.h"
#include "platform/os/debug_output.h"
#include "platform/os/time_source.h"
#include "platform/window/main_window.h"
#include "platform/window/window_messages.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"

ZX_DRIVER_LEAK_SUPPRESSIONS()
ZX_PIN_DRIVER_MODULES()

namespace {

class GuiShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::SetDebugSink([](const char*, void*) {}, nullptr);
        ResetAppServices();
        ResetInputCallbackState();
        wnd::ResetMainWindowState();
        ASSERT_EQ(GlyphClass::RegisterAll(), 1);
        InstallGuiShellHooks();
    }
    void TearDown() override {
        Glyph::Free(Desktop::GetCurrent());
        GlyphClass::UnregisterAll();
        ResetAppServices();
        SettingsServices().setTooltipDelay = nullptr;
        wnd::ResetMainWindowState();
        os::SetDebugSink(nullptr, nullptr);
    }
};

TEST_F(GuiShellTest, TheHooksReachTheCurrentDesktop) {
    // Without a desktop the input is dropped and the settings go nowhere.
    ASSERT_NE(Input().desktopQueue, nullptr);
    EXPECT_EQ(Input().desktopQueue(), nullptr);
    SettingsServices().setTooltipDelay(1.0f);
    OnButtonDown(0, 5, 6);

    Glyph* desktop = Glyph::Create(DesktopClassId, nullptr);
    Desktop::SetCurrent(desktop);
    DesktopData* d = Desktop::GetData(desktop);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Input().desktopQueue(), d->queue);

    OnButtonDown(0, 12, 34);  // the left button is the toolkit's button 1
    V3DEVENT event;
    ASSERT_EQ(V3D_EventQueuePop(&event, d->queue), 1);
    EXPECT_EQ(event.words[V3D_EVENT_KIND], GM_BUTTON_DOWN);
    EXPECT_EQ(event.words[V3D_EVENT_VALUE1], 12);
    EXPECT_EQ(event.words[V3D_EVENT_VALUE4], 1);
    EXPECT_EQ(V3D_EventQueuePop(&event, d->queue), 0);

    SettingsServices().setTooltipDelay(0.75f);
    EXPECT_FLOAT_EQ(Desktop::GetTooltipDelay(desktop), 0.75f);
    Cursors().desktopCursorId(32649);
    EXPECT_EQ(Desktop::GetCursorId(desktop), 32649);

    d->tooltipsEnabled = 1;
    wnd::ShowMouseCursor(false);
    EXPECT_EQ(d->tooltipsEnabled, 0);
    wnd::ShowMouseCursor(true);
    EXPECT_EQ(d->tooltipsEnabled, 1);
}

// ---- The scene ----------------------------------------------------------------------------------------------

constexpr int kScreen = 128;

// A test widget class: paints its screen rectangle in the colour of its user word A (0xRRGGBB) and logs what it
// receives; a glyph with user word B set refuses to be dragged along (answers 0 to message 54).
struct Logged {
    Glyph* glyph;
    int code;
};
std::vector<Logged> g_log;
int32_t g_paintClass = -1;

int32_t PaintHandler(Glyph* g, GlyphMessage* m) {
    g_log.push_back({g, int(m->code)});
    if (m->code == GM_PAINT) {
        const uint32_t c = uint32_t(g->userA);
        V3D_FillRect(g->absX + g->scrollX, g->absY + g->scrollY, g->width, g->height, int(c >> 16) & 255,
                     int(c >> 8) & 255, int(c) & 255, 255);
        return 1;
    }
    if (m->code == GM_DRAGGED && g->userB)
        return 0;
    return GlyphClass::CallHandler(GlyphClass::GetRootId(), g, m);
}

int Count(const Glyph* g, int code) {
    int n = 0;
    for (const Logged& l : g_log)
        n += l.glyph == g && l.code == code;
    return n;
}

using apptest::Point;

class GuiSceneTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        os::SetDebugSink([](const char*, void*) {}, nullptr);
        os::SetTimeSource(&clock_);
        clock_.SetCounter(5000000);
        ResetAppServices();
        ResetInputCallbackState();
        window_ = wtest::OpenHeadlessMainWindow(kScreen, kScreen);
        ASSERT_NE(window_, nullptr);
        InstallShellWindowCallbacks();
        InstallGuiShellHooks();

        gl_ = std::string(GetParam()) == "gl";
        if (gl_) {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            gltest::WatchGLErrors();
        }
        ASSERT_TRUE(gfx::SelectBackend(GetParam()));
        ASSERT_EQ(V3D_Init(), V3D_OK);
        // On OpenGL window word 0 lets the backend draw into its own hidden window.
        ASSERT_EQ(V3D_CreateContext(0, gl_ ? 0 : 77, kScreen, kScreen, gfx::FMT_X8R8G8B8, 0, gfx::FMT_D24S8, 60, 0),
                  V3D_OK);
        V3D_SetCullMode(gfx::CULL_NONE);
        V3D_DisableFog();
        V3D_DisableBlend();
        V3D_SetClearColor(0, 0, 0, 1);

        ASSERT_EQ(GlyphClass::RegisterAll(), 1);
        g_paintClass = GlyphClass::Register(nullptr, nullptr, -1, 0, PaintHandler);
        g_log.clear();
    }
    void TearDown() override {
        Glyph::Free(tip_);
        Glyph::Free(Desktop::GetCurrent());
        GlyphClass::UnregisterAll();
        V3D_Shutdown();
        gfx::SelectBackend("record");
        wtest::CloseHeadlessMainWindow(window_);
        ResetAppServices();
        SettingsServices().setTooltipDelay = nullptr;
        wnd::ResetMainWindowState();
        os::SetTimeSource(nullptr);
        os::SetDebugSink(nullptr, nullptr);
    }

    Glyph* Paint(Glyph* parent, int x, int y, int w, int h, uint32_t rgb) {
        Glyph* g = Glyph::Create(g_paintClass, nullptr);
        Glyph::SetUserA(g, intptr_t(rgb));
        Glyph::Move(g, x, y);
        Glyph::Resize(g, w, h);
        if (parent)
            Glyph::AppendChild(g, parent);
        return g;
    }

    // Builds the desktop the way the start-up does, with a window holding a button, a child that reaches past
    // the window's edge and an unclipped popup, and a tooltip for the button.
    void BuildScene() {
        desktop_ = Glyph::Create(DesktopClassId, nullptr);
        Desktop::SetCurrent(desktop_);
        Glyph::Resize(desktop_, kScreen, kScreen);
        Glyph::SetDragContainer(desktop_, 1);
        wnd::ShowMouseCursor(true);  // the pointer-visible value turns the tooltips on
        SettingsServices().setTooltipDelay(0.5f);
        window = Paint(desktop_, 10, 10, 60, 60, 0xFF0000);
        Glyph::SetSelfDraggable(window, 1);
        Glyph::SetDragThreshold(window);
        button = Paint(window, 5, 5, 20, 20, 0x00FF00);
        Glyph::SetSelfDraggable(button, 1);
        Glyph::SetUserB(button, 1);
        child = Paint(window, 40, 40, 40, 40, 0x0000FF);
        popup = Paint(window, 50, 0, 30, 30, 0xFFFF00);
        Glyph::SetUnclipped(popup);
        tip_ = Paint(nullptr, 0, 0, 30, 10, 0xFFFFFF);
        Glyph::SetTooltip(button, tip_);
    }

    void Send(uint32_t message, uintptr_t wParam, int x, int y) {
        wnd::PostMessage(window_, message, wParam, Point(x, y));
    }

    // One client frame: window messages to the callbacks, the desktop's drain, the draw; then the clock steps.
    void Frame(uint32_t stepMs = 20) {
        wnd::PumpMessages(100);
        Desktop::ProcessEvents();
        V3D_BeginFrame(1, 1, 0);
        Desktop::Draw();
        V3D_EndFrame(0);
        clock_.AdvanceMilliseconds(stepMs);
    }

    std::vector<uint32_t> ReadBack() { return glscene::ReadBackBuffer(kScreen, kScreen); }

    os::ManualTimeSource clock_;
    wnd::WindowHandle window_ = nullptr;
    bool gl_ = false;
    Glyph* desktop_ = nullptr;
    Glyph* tip_ = nullptr;
    Glyph* window = nullptr;
    Glyph* button = nullptr;
    Glyph* child = nullptr;
    Glyph* popup = nullptr;
};

TEST_P(GuiSceneTest, WindowMessagesDragClickAndShowATooltip) {
    BuildScene();
    Frame();
    // A press on the window's free area, 2 pixels (no drag yet), then past the threshold.
    Send(wnd::WM_MOUSEMOVE, 0, 50, 25);
    Send(wnd::WM_LBUTTONDOWN, wnd::MK_LBUTTON, 50, 25);
    Frame();
    Send(wnd::WM_MOUSEMOVE, wnd::MK_LBUTTON, 52, 25);
    Frame();
    EXPECT_EQ(Count(window, GM_DRAG_STARTED), 0);
    Send(wnd::WM_MOUSEMOVE, wnd::MK_LBUTTON, 53, 25);
    Frame();
    Send(wnd::WM_MOUSEMOVE, wnd::MK_LBUTTON, 70, 25);
    Frame();
    Send(wnd::WM_LBUTTONUP, 0, 70, 25);
    Frame();
    EXPECT_EQ(Count(window, GM_DRAG_STARTED), 1);
    EXPECT_EQ(Count(window, GM_DRAG_ENDED), 1);
    EXPECT_EQ(window->x, 30);
    EXPECT_EQ(window->y, 10);

    // A click on the button (now at 35..55): it is captured and gets press and release.
    Send(wnd::WM_LBUTTONDOWN, wnd::MK_LBUTTON, 45, 25);
    Frame();
    EXPECT_EQ(Desktop::GetCapture(desktop_), button);
    Send(wnd::WM_LBUTTONUP, 0, 45, 25);
    Frame();
    EXPECT_EQ(Count(button, GM_BUTTON_DOWN), 1);
    EXPECT_EQ(Count(button, GM_BUTTON_UP), 1);
    EXPECT_EQ(Desktop::GetCapture(desktop_), nullptr);

    // Resting on the button: the tooltip comes after the delay, above the pointer.
    Send(wnd::WM_MOUSEMOVE, 0, 46, 25);
    Frame();
    Send(wnd::WM_MOUSEMOVE, 0, 45, 25);
    Frame(300);
    Frame(300);
    EXPECT_EQ(Count(tip_, GM_PAINT), 0);
    Frame();
    Frame();
    EXPECT_EQ(Count(button, GM_TOOLTIP_SHOWN), 1);
    EXPECT_GE(Count(tip_, GM_PAINT), 1);
    EXPECT_EQ(tip_->x, 45);
    EXPECT_EQ(tip_->y, 15);

    // The picture of the last frame (drawn again with nothing else changing).
    Frame();
    EXPECT_EQ(Count(popup, GM_PAINT), Count(child, GM_PAINT));
    if (!gl_)
        return;
    const std::vector<uint32_t> pixels = ReadBack();
    auto at = [&](int x, int y) { return pixels[size_t(y * kScreen + x)] & 0xFFFFFFu; };
    struct Probe {
        int x, y;
        uint32_t rgb;
        const char* what;
    };
    const Probe probes[] = {
        {32, 65, 0xFF0000, "the moved window"},
        {15, 65, 0x000000, "where the window was"},
        {85, 60, 0x0000FF, "the child inside the window"},
        {95, 60, 0x000000, "the child clipped at the window's edge"},
        {85, 35, 0xFFFF00, "the popup over the window"},
        {100, 35, 0xFFFF00, "the popup beyond the window, unclipped"},
        {60, 20, 0xFFFFFF, "the tooltip"},
        {40, 30, 0x00FF00, "the button"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(at(p.x, p.y), p.rgb) << p.what;
}

INSTANTIATE_TEST_SUITE_P(Backends, GuiSceneTest, ::testing::Values("record", "gl"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
