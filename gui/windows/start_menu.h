// StartMenu: the bar of shortcut buttons with the start button, and StartMenuEntries, the constant table of its
// entries (text, key-binding action, command number, icon). The bar, the popups and the command handling belong
// to the UI manager; this holds the table, its lookup, the fields and the window's life.
#pragma once

#include <cstdint>

#include "gui/windows/game_window.h"

struct StartMenuEntry {
    char label[32];      // "separator" marks a separator row, "" the end row
    int32_t keyAction;   // key-binding action whose keys the main menu shows; 0 none
    int32_t commandId;   // bar button control id, main-menu command value, RunCommand number; 0 none
    int32_t iconNumber;  // N of the skin picture "menu%d"
};

inline constexpr int32_t kStartMenuEntryCount = 24;
// Row n is bit n of StartMenu::entryMask; the last row is the end row.
extern const StartMenuEntry StartMenuEntries[kStartMenuEntryCount];

// entryMask bits beyond the rows.
enum : uint32_t {
    SM_COLLAPSED = 0x2000000,
    SM_NOT_SAVED = 0x80000000,
};

class StartMenu : public GameWindow {
public:
    // The frame is not built here; nothing is allocated.
    StartMenu();
    // Frees the three popups it keeps (clearing the popup service's current popup or owner first when it is one
    // of them), then the window.
    ~StartMenu() override;

    // Slot 4: the UI manager's start-menu handling when registered, else the base window's.
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    // The first row 0..22 whose command is the number; -1 when none.
    static int32_t FindEntry(int32_t command);

    uint32_t entryMask = 0;
    Glyph* mainMenu = nullptr;
    Glyph* actionsPopup = nullptr;
    bool expanded = true;
    Glyph* filterPopup = nullptr;
};
