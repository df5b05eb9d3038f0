// The shell's hooks into the GUI desktop.
#include "app/gui_shell.h"

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/settings.h"
#include "app/startup.h"
#include "gui/desktop.h"
#include "gui/widgets/dialog.h"
#include "gui/windows/window_services.h"
#include "platform/window/main_window.h"

void InstallGuiShellHooks() {
    Input().desktopQueue = [] { return Desktop::GetQueue(); };
    SettingsServices().setTooltipDelay = [](float seconds) { Desktop::SetTooltipDelay(seconds); };
    Cursors().desktopCursorId = [](int id) { Desktop::SetCursorId(id); };
    // The window's pointer-visible value is the desktop's tooltip switch: no tooltips while the pointer is hidden.
    wnd::MainWindow().desktop.setPointerVisible = [](bool visible) { Desktop::SetTooltipsEnabled(visible ? 1 : 0); };
    // A modal dialog keeps the game running through the frame tick.
    Dialog::SetFrameFunction(FrameTick);
    // The game windows record their tooltips in the application's list, which shutdown frees them from.
    Services().tooltipList = []() -> V3DLIST** {
        AppObject* app = GetAppObject();
        return app ? &app->tooltipGlyphs : nullptr;
    };
}
