// The one table through which the game windows reach the shell, the UI manager and the game world above them.
// The shell fills it at start-up; every entry may be null, and the comment of each says what the windows do then.
// Main thread only.
#pragma once

#include <cstdint>

struct Glyph;
struct V3DLIST;
struct V3DPALETTE;
class IniFile;
class GameWindow;
class StartMenu;
class TreeList;
struct TreeListSection;

struct WindowServices {
    // ---- Shell ---------------------------------------------------------------------------------------------
    // The UI resources' "default" palette; null: every colour is opaque white.
    V3DPALETTE* (*defaultPalette)() = nullptr;
    // The shell's default GUI font id; null: the toolkit's default font.
    int32_t (*defaultFont)() = nullptr;
    // The integer-keyed list of every tooltip window the helpers made (key 1); null: tooltips are not recorded.
    V3DLIST** (*tooltipList)() = nullptr;
    // The "MINIMIZEPOS" option (separate remembered positions for minimised windows); null: off.
    bool (*minimizePos)() = nullptr;
    // The GUI clock in milliseconds; null: 0 (hover frames and tab drags then never time out).
    float (*guiClock)() = nullptr;
    // The pointer position in the main window's client area; null: (0, 0).
    void (*pointerPosition)(int32_t* x, int32_t* y) = nullptr;
    // Resets the tint of a skinned control's client and viewport pictures; null: nothing.
    void (*resetControlTint)(Glyph* control) = nullptr;

    // ---- Entities ------------------------------------------------------------------------------------------
    // Plays a 2D interface sound by name; null: silence.
    void (*playUISound)(const char* name, int32_t flags) = nullptr;
    // The in-game interface root glyph (null while there is no game world); null: none.
    Glyph* (*interfaceRoot)() = nullptr;

    // ---- Player --------------------------------------------------------------------------------------------
    // The local player's name; null or a null answer: "".
    const char* (*playerName)() = nullptr;

    // ---- UI manager ----------------------------------------------------------------------------------------
    // The UI manager exists; null: it does not.
    bool (*uiMgrExists)() = nullptr;
    // The keyboard focus is in a text entry control; null: it is not.
    bool (*isTextInputFocused)() = nullptr;
    // The skin layout table ("wnd.ini"); null or a null answer: every layout key reads -1.
    IniFile* (*skinLayout)() = nullptr;
    // Opens the window-settings popup for a window at the pointer; null: nothing (the frame does not take the
    // click).
    void (*openSettingsPopup)(GameWindow* window, int32_t x, int32_t y) = nullptr;
    // The start menu's event slot; null: the base window's.
    int32_t (*startMenuOnEvent)(StartMenu* menu, Glyph* glyph, int32_t message, intptr_t* args) = nullptr;

    // ---- Category tree lists (their owning game window, kept by the UI manager) -----------------------------
    // The tag of the current tab of the window that owns a tree list; null: sections are not filtered by tab.
    int32_t (*treeListCurrentTabTag)(TreeList* list) = nullptr;
    // The tag of a section's inner list (the tab it belongs to); null: every section matches.
    int32_t (*treeListSectionTag)(TreeList* list, Glyph* innerList) = nullptr;
    // Asks the owning window to fill a section's items; null: the window is only marked for a refresh.
    void (*treeListFillSection)(TreeList* list, TreeListSection* section) = nullptr;
    // Marks the owning window as needing a refresh; null: nothing.
    void (*treeListMarkRefresh)(TreeList* list) = nullptr;
    // The global switch that lets expansion fill sections at once; null: off.
    bool (*treeListContentSwitch)() = nullptr;
    // The world is entered (game state 11); null: it is not.
    bool (*inWorld)() = nullptr;
};

// The table (never null). Tests and the shell write its entries directly.
WindowServices& Services();

// The small calls the windows make through the table, each with the null answer described above.
namespace WindowService {
// Colour of a "default" palette entry as 0-255 parts (opaque white without palette).
void PaletteColor(int32_t index, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
int32_t DefaultFont();
float Now();
void PointerPosition(int32_t* x, int32_t* y);
void PlaySound(const char* name);
bool MinimizePos();
bool TextInputFocused();
bool UIMgrExists();
// A key of section "Wnd" of the skin layout table cut to 16 bits (signed); a missing or empty key reads 0, every
// key -1 while the table is absent or not loaded.
int32_t LayoutKey(const char* key);
// Colours a String or an Edit (or a Label) with a palette entry.
void ApplyTextColor(Glyph* text, int32_t entry);
// The screen's width and height (0 while there is no device).
void ScreenSize(int32_t* width, int32_t* height);
}  // namespace WindowService
// The "Table.entry" names of the GUI's service entries still null (the game windows' services, the desktop's class
// hooks, the stream view's video operations), at most capacity of them; the count of all.
int GuiServicesMissing(const char** names, int capacity);
