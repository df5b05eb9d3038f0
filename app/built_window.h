// The UI manager's factory of a game window that builds itself on the desktop at its saved place.
#pragma once

#include "gui/windows/game_window.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

// A Window (with Build(parent, placement)) built on the desktop; null when its frame cannot be made.
template <class Window>
GameWindow* MakeBuilt(const UiWindowRequest& request) {
    auto* w = new Window;
    if (!w->Build(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}
