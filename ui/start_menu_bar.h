// The start-menu bar at the bottom-left of the game screen: the Start button and its popup of every command (icon,
// text, key), the row of shortcut buttons chosen in the Filter check-list, Expand/Collapse, the places popup of the
// known place actions, and the commands, which run the application's handlers. The bar is the StartMenu window
// (gui/windows/start_menu.h) with its entry table; its shortcut set is kept in the layout file. Main thread only.
#pragma once

#include <cstdint>

class StartMenu;
struct Glyph;
struct WindowPlacement;

// What the bar asks of the application: running a command of the table (the same handler its key binding runs;
// false when the command has none), the key text of a key-binding action. Null entries: nothing runs, no key text.
struct StartMenuShellTable {
    bool (*runCommand)(int32_t command) = nullptr;
    bool (*keyText)(int32_t action, char* out, int32_t size) = nullptr;
    // The state of the option a check item toggles (the photo mode of command 96); null: unchecked.
    bool (*commandChecked)(int32_t command) = nullptr;
};
StartMenuShellTable& StartMenuShell();
int StartMenuLinksMissing(const char** names, int capacity);

// Popup kinds of the bar's popups (the Filter check-list shares the Start popup's kind).
inline constexpr int32_t kStartPopupKind = 0;
inline constexpr int32_t kPlacesPopupKind = 22;
// Commands of the bar that are not rows of the table.
enum : int32_t {
    kStartButton = 1,
    kNavigatorCommand = 93,
    kPhotoCommand = 96,
    kExpandButton = 101,
    kCollapseButton = 102,
    kFilterButton = 103,
    kPlacesCommand = 10000,
    kOpenWindowCommand = 11000,
};
// Flag of a known action listed in the places popup.
inline constexpr uint32_t kPlaceActionFlag = 0x1000;

// The shortcut-set bit of a table row: rows 0-2 are bits 0-2, the later rows bits 4 on (bit 3 is never used).
uint32_t StartMenuRowBit(int32_t row);
// The commands shown on the bar when no set is stored yet.
extern const int32_t kDefaultShortcutCommands[9];

// The bar from its layout placement and stored set ("df"): 100 x 28 at the bottom-left when the placement has none;
// a set with the top bit (none stored) gets the default commands. Null when the frame cannot be built.
StartMenu* CreateStartMenuBar(Glyph* parent, const WindowPlacement* placement, int32_t storedSet);

// Rebuilds the shortcut row from the set (last row first), then the Filter and Collapse buttons and the width.
void BuildStartMenuBar(StartMenu* menu);
void BuildStartPopup(StartMenu* menu);
void BuildActionsPopup(StartMenu* menu);
// kPlacesCommand: the places popup (built on first use); anything else the Start popup. Just above the bar, below
// it when there is no room above.
void OpenStartMenuPopup(StartMenu* menu, int32_t kind);
void SetStartPressed(StartMenu* menu, bool pressed);
void SetStartMenuExpanded(StartMenu* menu, bool expanded);
// Opens the Filter check-list at (x, y) (built on first use); closes it when it is open.
void OpenStartMenuFilter(StartMenu* menu, int32_t x, int32_t y);
// Flips a table row's shortcut bit and its check mark, then rebuilds the bar.
void ToggleStartMenuShortcut(StartMenu* menu, int32_t row);

// One command of the bar or its popups: the popups, Expand, Collapse, Filter, the Navigator, the place actions
// (above 10000) and the table's commands. clicked: the control clicked (null from a popup).
void RunStartMenuCommand(StartMenu* menu, int32_t command, Glyph* clicked);
// The window's event slot (Services().startMenuOnEvent).
int32_t StartMenuOnEvent(StartMenu* menu, Glyph* glyph, int32_t message, intptr_t* args);
// The popup owner's steps of the kinds 0 and 22: a choice runs its command; closing the Start popup releases the
// Start button; closing the places popup clears the popup's target value.
bool StartPopupChoice(intptr_t target, int32_t choice);
void StartPopupClosed(intptr_t target);
bool PlacesPopupChoice(intptr_t target, int32_t choice);
void PlacesPopupClosed(intptr_t target);

// The UI manager's bar (null when it does not exist); opening its Start popup (Esc in the world); the places popup.
StartMenu* TheStartMenu();
void OpenStartMenu();
void ShowPlacesMenu();
