// The shell's hooks into the GUI desktop.
#include "app/gui_shell.h"

#include "app/app_services.h"
#include "app/settings.h"
#include "gui/desktop.h"
#include "platform/window/main_window.h"

void InstallGuiShellHooks() {
    Input().desktopQueue = [] { return Desktop::GetQueue(); };
    SettingsServices().setTooltipDelay = [](float seconds) { Desktop::SetTooltipDelay(seconds); };
    Cursors().desktopCursorId = [](int id) { Desktop::SetCursorId(id); };
    // The window's pointer-visible value is the desktop's tooltip switch: no tooltips while the pointer is hidden.
    wnd::MainWindow().desktop.setPointerVisible = [](bool visible) { Desktop::SetTooltipsEnabled(visible ? 1 : 0); };
}
