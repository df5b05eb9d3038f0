// Fixture of the widget tests: the toolkit fixture with the fake glyph rasteriser (fixed metrics), so the default
// GUI font and every registered font open without FreeType; helpers for the vertices the 2D batch drew.
#pragma once

#include <cstring>
#include <vector>

#include "gui/tests/gui_fixture.h"
#include "gui/widgets/gui_font.h"
#include "platform/fonts/fonts.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_font.h"

namespace wtest {

// The cursors the application was asked for (message 10 reaching the desktop); like the application's desktop
// handler, the desktop then takes the cursor. Install AppDesktopHandler as the desktop's handler override.
inline std::vector<int32_t>& AskedCursors() {
    static std::vector<int32_t> asked;
    return asked;
}
inline int32_t AppDesktopHandler(Glyph* desktop, GlyphMessage* m) {
    if (m->code == GM_SET_CURSOR) {
        AskedCursors().push_back(int32_t(m->args[0]));
        Desktop::SetCursorId(int32_t(m->args[0]));
    }
    return Desktop::HandleMessage(desktop, m);
}

// Makes the headless backend current and opens the main window (its state reset first), with the main window's
// procedure, so that input posted to it takes the program's own road. Null when the backend cannot be chosen.
inline wnd::WindowHandle OpenHeadlessMainWindow(int width, int height) {
    wnd::ResetMainWindowState();
    if (!wnd::SelectWindowBackend("headless"))
        return nullptr;
    wnd::WindowDesc desc;
    desc.width = width;
    desc.height = height;
    desc.proc = wnd::MainWindowProc;
    wnd::WindowHandle window = wnd::CreateWindow(desc);
    wnd::MainWindow().window = window;
    wnd::MainWindow().active = true;
    return window;
}

// Destroys a window opened above and empties the process-wide message queue: its destruction posts the quit message,
// which would otherwise end the next message loop of the process (a later test's program run) before its first frame.
inline void CloseHeadlessMainWindow(wnd::WindowHandle window) {
    wnd::DestroyWindow(window);
    wnd::Message m;
    while (wnd::PeekMessage(&m, nullptr, 0, 0, wnd::PM_REMOVE)) {
    }
}

class WidgetTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(fonts::SelectBackend("fake"));
        guitest::GuiTest::SetUp();
        V3D_ClearClipRect();
        V3D_SetColor(0xFFFFFFFFu);
    }
    void TearDown() override {
        guitest::GuiTest::TearDown();
        V3D_CloseAllFonts();
        fonts::SelectBackend("freetype");
    }
    static V3DFONT* DefaultFace() { return Font::GetFace(GlyphClass::GetDefaultFont(), 0); }
    // Every vertex drawn since the log was last cleared (fans resolved into triangles); clears the log.
    static std::vector<V3DTLVERTEX> Drawn() {
        V3D_FlushBatch();
        std::vector<V3DTLVERTEX> all;
        for (const auto& call : gfx::record::GetLog())
            if (call.text.rfind("DrawIndexedPrimitive", 0) == 0 || call.text.rfind("DrawPrimitive", 0) == 0)
                for (size_t i = 0; i + 32 <= call.data.size(); i += 32) {
                    V3DTLVERTEX v;
                    memcpy(&v, call.data.data() + i, 32);
                    all.push_back(v);
                }
        gfx::record::ClearLog();
        return all;
    }
};

}  // namespace wtest
