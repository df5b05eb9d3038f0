// The start-menu bar, the Navigator and the waypoints wired into the shell: factories, popup owners, layout-line
// writers, the bar's commands (each runs the handler its key binding runs) and the two action handlers.
#include "app/start_menu_wiring.h"

#include <cstdio>
#include <string>

#include "app/desktop_local.h"
#include "app/input_actions.h"
#include "app/keymap.h"
#include "app/login_flow.h"
#include "app/owner_hooks.h"
#include "app/sign_on_links.h"
#include "core/log.h"
#include "game/entities/entity_links.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/windows/start_menu.h"
#include "gui/windows/window_services.h"
#include "ui/layout_writers.h"
#include "ui/navigator_wnd.h"
#include "ui/start_menu_bar.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/waypoints_wnd.h"
#include "ui/window_layout.h"

namespace {

// The bar's commands whose handler is a start command of the movies' table rather than a key action.
struct CommandText {
    int32_t command;
    const char* startCommand;
};
// Searched first by RunBarCommand, so a row here takes precedence over the same command in the
// other tables.
const CommandText kCommandTexts[] = {{kPhotoCommand, "start.camera"}};

// Returns a pointer into the table itself, or null for an unknown id; with duplicate ids the first
// row wins.
const InputActionRow* FindActionRow(int32_t id) {
    for (const InputActionRow& row : InputActionTable)
        if (row.id == id)
            return &row;
    return nullptr;
}

}  // namespace

// Tries three sources in turn: the start commands, the bar's own table, then the key action of the
// matching start-menu entry. The last step makes a menu click run the same handler as the key. The
// first match decides, so a start command that returns false is not tried elsewhere.
bool RunBarCommand(int32_t command) {
    for (const CommandText& row : kCommandTexts)
        if (row.command == command)
            return RunStartCommand(row.startCommand);
    for (const BarCommand& row : BarCommandTable)
        if (row.command == command) {
            row.handler();
            return true;
        }
    const int32_t entry = StartMenu::FindEntry(command);
    // Action 0 stands for no key action. An unknown command gives a negative entry, hence action
    // 0, a null row and the log line below.
    const int32_t action = entry >= 0 ? StartMenuEntries[entry].keyAction : 0;
    const InputActionRow* row = action ? FindActionRow(action) : nullptr;
    if (!row || !row->handler) {
        LogPrintf(8, "Start menu: command %d has no handler\n", command);
        return false;
    }
    row->handler();
    return true;
}

namespace {

// False without a key map or a usable buffer; in those cases out is not written, so the caller
// must check the result before reading it.
bool KeyText(int32_t action, char* out, int32_t size) {
    KeyMap* keys = ExistingKeyMap();
    return keys && out && size > 0 && keys->GetKeyText(action, out, size);
}

GameWindow* MakeStartMenu(const UiWindowRequest& request) {
    // SM_NOT_SAVED marks a window opened without a layout, so the bar can tell that from a stored
    // entry mask.
    const int32_t stored = request.layout ? request.layout->df : int32_t(SM_NOT_SAVED);
    return CreateStartMenuBar(UiShellCall::Desktop(), request.placement, stored);
}

GameWindow* MakeWaypoints(const UiWindowRequest& request) {
    const uint8_t option = request.layout ? request.layout->asw : 0;
    const uint8_t selected = request.layout ? request.layout->csw : WaypointsWnd::kNoSelection;
    return MakeWaypointsWindow(request.placement, option, selected);
}

// The static_cast is unchecked: it holds because this writer is registered for kStartMenu alone.
// The mask comes back through df in MakeStartMenu.
void SaveStartMenuExtras(GameWindow* window, WindowLayout* layout) {
    layout->df = int32_t(static_cast<StartMenu*>(window)->entryMask);
}

// Saves the two bytes that MakeWaypoints reads back, asw for the option and csw for the selection.
// The cast depends on the registration under kWaypoints.
void SaveWaypointExtras(GameWindow* window, WindowLayout* layout) {
    auto* waypoints = static_cast<WaypointsWnd*>(window);
    layout->asw = waypoints->option;
    layout->csw = WaypointsWnd::GetSelected(waypoints);
}

void WriteWaypointLines(GameWindow* window, std::string* out) {
    WaypointsWnd::Save(static_cast<WaypointsWnd*>(window), out);
}

// A GUI message to a control of the bar (the photo flow's release of the photo command).
void StartMenuCommand(int message, int control) {
    StartMenu* menu = TheStartMenu();
    if (!menu || message != GM_CLICKED)
        return;
    // The control's glyph is looked up under the client area; without a client the command still
    // runs, with a null glyph.
    RunStartMenuCommand(menu, control, menu->client ? Glyph::FindChildById(menu->client, control) : nullptr);
}

}  // namespace

// Fills the slots through which other code reaches these windows. Each window kind needs its
// factory and layout writer under the same UiWin id, because the writers cast the window without a
// check.
void RegisterStartMenuWiring() {
    UiWindows().SetFactory(UiWin::kStartMenu, MakeStartMenu);
    UiWindows().SetFactory(UiWin::kWaypoints, MakeWaypoints);
    UiWindows().SetFactory(UiWin::kNavigatorBrowser, MakeNavigatorWindow);
    // These two general entries are what bring the writers registered below into use when a layout
    // is saved.
    UiWindowCalls().saveExtras = SaveRegisteredExtras;
    UiWindowCalls().writeLines = WriteRegisteredLines;
    RegisterLayoutWriter(UiWin::kStartMenu, SaveStartMenuExtras, nullptr);
    RegisterLayoutWriter(UiWin::kWaypoints, SaveWaypointExtras, WriteWaypointLines);

    Services().startMenuOnEvent = StartMenuOnEvent;
    UiManager().startMenuCommand = StartMenuCommand;
    DesktopWorld().openStartMenu = OpenStartMenu;
    // Choice and close handlers are set in pairs under one popup kind, so a menu opened with that
    // kind reaches both of its own functions.
    DesktopWorld().popupChoice[kStartPopupKind] = StartPopupChoice;
    DesktopWorld().popupClosed[kStartPopupKind] = StartPopupClosed;
    DesktopWorld().popupChoice[kPlacesPopupKind] = PlacesPopupChoice;
    DesktopWorld().popupClosed[kPlacesPopupKind] = PlacesPopupClosed;

    StartMenuShellTable& shell = StartMenuShell();
    shell.runCommand = RunBarCommand;
    shell.keyText = KeyText;
    shell.commandChecked = [](int32_t command) {
        // Of the bar's commands, the photo command alone can show as checked. The photoMode slot
        // is tested before the call, so an unfilled slot reads as unchecked.
        return command == kPhotoCommand && UiManager().photoMode && UiManager().photoMode();
    };

    // Reads the session at each call, so an account id that is set after registration is still
    // picked up.
    NavigatorShell().userId = [] { return LoginFlow().session.accountId; };
    WorldUiLink().showLocationPage = [](const char* name) { return ShowLocationPage(name, false); };
}

// Fills the key-action side. OpenMarketplace goes through the sign-on request, so with SSOURL
// configured the page opens when the server answers, not at the key press.
void AddStartMenuActionHandlers(ActionHandlers& handlers) {
    handlers.ActionToggleWaypointsWnd = ToggleWaypointsWnd;
    handlers.ShowPlacesMenu = ShowPlacesMenu;
    handlers.OpenMarketplacePage = OpenMarketplace;
    handlers.OpenSupportPage = OpenSupportPage;
}
