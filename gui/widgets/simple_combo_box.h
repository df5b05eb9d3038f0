// Simple Combobox: a drop-down selector showing the chosen entry as a plain String in a grey outline, with a small
// arrow and a "Simple Combobox Listbox" that opens under the text on a press or when the control takes the keyboard
// focus. While open, typed characters select the first row whose first cell starts with them: by default by cycling
// through the rows that start with the typed letter, or (prefix search) by a growing prefix; a press on a row picks it
// and closes the list. A list opened before its size was set takes the control's width and its first rows' height.
// Every operation takes the control first and does nothing (0 or null) for a null or foreign glyph. Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "gui/glyph.h"

enum : uint32_t {
    SCF_OPEN = 0x1,
    SCF_CTRL = 0x2,  // the Ctrl key is held
    SCF_PREFIX_SEARCH = 0x10,
};

inline constexpr int32_t kSimpleComboSearchSize = 256;  // 255 characters and the terminator

struct SimpleComboboxData {
    Glyph* textGlyph;  // a String in the client View; two spaces at creation
    Glyph* dropList;   // a child of the control itself, unclipped, hidden until opened
    uint32_t comboFlags;
    int32_t rowHeight;  // line height of the text's font, set by the resize request; 0 before the first
    char searchText[kSimpleComboSearchSize];
    int32_t searchLength;
    int32_t lastMatch;  // the last row chosen by search or pick
    Glyph* arrowButton;
};

struct SimpleCombobox {
    // ---- Classes ("Simple Combobox", "Simple Combobox Listbox") ------------------------------------------------
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    // 1, or 0 when a part cannot be created.
    static int32_t Init(Glyph* combo, Glyph* source);
    static int32_t HandleMessage(Glyph* combo, GlyphMessage* message);
    // Keeps the list opaque, closes the control when the list loses the focus and routes typing to the search.
    static int32_t ListHandleMessage(Glyph* list, GlyphMessage* message);
    static SimpleComboboxData* Data(const Glyph* combo);  // null for a glyph that is not a Simple Combobox

    // ---- Operations ---------------------------------------------------------------------------------------------
    static Glyph* GetTextGlyph(const Glyph* combo);
    static Glyph* GetListBox(const Glyph* combo);
    // Moves the list under the text and sizes it, the height rounded down to whole rows once the row height is
    // known (before the first resize request it is taken as given).
    static void SetListSize(Glyph* combo, int32_t width, int32_t height);
    // Pass-throughs to the list.
    static Glyph* AddRow(Glyph* combo, std::initializer_list<Glyph*> cells);
    static Glyph* AddTextRow(Glyph* combo, const char* text);
    static void SetRowSelected(Glyph* combo, int32_t index, int32_t select);
    static int32_t IsRowSelected(Glyph* combo, int32_t index);
    static void ScrollToSelection(Glyph* combo);
    static void SetPrefixSearch(Glyph* combo, int32_t on);
    // Clears the open flag (the list calls it when it closes).
    static void CloseFlag(Glyph* combo);

    // ---- Type-ahead ---------------------------------------------------------------------------------------------
    // Selects the row the search text names (row 0 for an empty text); a search that finds nothing changes nothing.
    static void Search(Glyph* combo);
    // Each answers 1 when it consumed the key or character, 0 to let the list have it. Backspace and Escape act as
    // characters; their key presses and releases are only consumed, so one press acts once.
    static int32_t KeyDown(Glyph* combo, int32_t key);
    static int32_t KeyUp(Glyph* combo, int32_t key);
    static int32_t TypeChar(Glyph* combo, int32_t character);
};
