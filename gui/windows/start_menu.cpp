// StartMenu: the entry table, its lookup, construction and destruction.
#include "gui/windows/start_menu.h"

#include <initializer_list>

#include "gui/glyph.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/window_services.h"

// Holds the start menu's fixed entry rows and the life of its window. A row's position is also its
// bit in the entry mask, so moving a row changes what a mask means. FindEntry maps a command
// number back to its row, and events go to the registered handler or else to the base window.
const StartMenuEntry StartMenuEntries[kStartMenuEntryCount] = {
    {"Exit Game", 66, 99, 12},  {"Help Tips", 0, 100, 14},    {"Options", 34, 2, 13},       {"Support", 0, 91, 20},
    {"Marketplace", 0, 90, 21}, {"separator", 0, 0, 0},       {"Achievements", 50, 45, 19}, {"Actions", 38, 6, 3},
    {"Attributes", 37, 5, 2},   {"Blood Sports", 48, 49, 18}, {"Chat", 40, 8, 5},           {"Factions", 46, 39, 16},
    {"Gear", 36, 4, 1},         {"Hotkey Bar", 39, 7, 4},     {"Knowledges", 57, 15, 15},   {"Map", 52, 14, 10},
    {"Missions", 41, 9, 6},     {"Mounts", 54, 30, 11},       {"Pack", 35, 3, 0},           {"Recipes", 42, 10, 7},
    {"Social", 51, 13, 9},      {"Team", 43, 11, 8},          {"Waypoints", 47, 40, 17},    {"", 0, 0, 0},
};

StartMenu::StartMenu() = default;

StartMenu::~StartMenu() {
    // A popup that is current is freed too (it would otherwise leak, and the service would keep a freed pointer).
    for (Glyph** popup : {&filterPopup, &mainMenu, &actionsPopup}) {
        // Forget compares pointers, so it has to run before the popup is freed.
        if (*popup) {
            PopupMenu::Forget(*popup);
            Glyph::Free(*popup);
            *popup = nullptr;
        }
    }
}

int32_t StartMenu::OnEvent(Glyph* glyph, int32_t message, intptr_t* args) {
    if (Services().startMenuOnEvent)
        return Services().startMenuOnEvent(this, glyph, message, args);
    return GameWindow::OnEvent(glyph, message, args);
}

int32_t StartMenu::FindEntry(int32_t command) {
    // The bound leaves out the end row. Command 4 gives row 12, while 0 matches the separator and
    // gives row 5, not -1.
    for (int32_t row = 0; row < kStartMenuEntryCount - 1; ++row)
        if (StartMenuEntries[row].commandId == command)
            return row;
    return -1;
}
