// Combobox: the drop-down selector. A read-only field ("Combobox SLedit") showing the chosen entry, an arrow Button at
// its right end and a drop-down ListBox ("Combobox Listbox") that opens below or above the field while it holds the
// keyboard focus. A pick copies the row's text into the field and tells the owner with message 53. Every operation
// takes the Combobox first and does nothing (0, -1 or null) for a null or foreign glyph. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

enum : uint32_t {
    COMBO_LIST_WIDTH_FOLLOWS = 0x1,  // the list is as wide as the Combobox
    COMBO_TEXT_COLUMN = 0x2,         // a pick takes its text from textColumn instead of the first cell
};

struct ComboboxData {
    Glyph* editField;    // the "Combobox SLedit"; its inner Edit is disabled so the text cannot be typed over
    Glyph* arrowButton;  // 16 x 16 at the right end of the field
    Glyph* dropList;     // the "Combobox Listbox", a child of the Combobox itself, unclipped, hidden until opened
    int32_t textColumn;
    uint32_t comboOptions;
};

// The field's own part: the Combobox it belongs to.
struct ComboboxSLeditData {
    Glyph* owner;
};

struct Combobox {
    // ---- Classes ("Combobox", "Combobox Listbox", "Combobox SLedit") --------------------------------------------
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t EditOwnDataSize();
    // 1, or 0 when a part cannot be created.
    static int32_t Init(Glyph* combobox, Glyph* source);
    static int32_t HandleMessage(Glyph* combobox, GlyphMessage* message);
    // Places the list below (or above, or right-aligned) on focus gained, hides it on focus lost.
    static int32_t ListHandleMessage(Glyph* list, GlyphMessage* message);
    // Presses and releases on the field also go to the arrow button, so a click anywhere opens or closes the list.
    static int32_t EditHandleMessage(Glyph* field, GlyphMessage* message);
    static ComboboxData* Data(const Glyph* combobox);  // null for a glyph that is not a Combobox

    // ---- Operations ---------------------------------------------------------------------------------------------
    // Replaces the field's text; nothing for a null text.
    static void SetText(Glyph* combobox, const char* text);
    static Glyph* GetEditField(const Glyph* combobox);
    static Glyph* GetButton(const Glyph* combobox);
    // The owner fills the list with the ListBox operations and learns of a pick from message 53.
    static Glyph* GetListBox(const Glyph* combobox);
    // Only a column of 0 or more is taken; a column other than 0 makes picks read that column's cell.
    static void SetTextColumn(Glyph* combobox, int32_t column);
    static int32_t GetTextColumn(const Glyph* combobox);  // -1 for a glyph that is not a Combobox
    static void SetListWidthFollows(Glyph* combobox, int32_t on);
    static int32_t IsListWidthFollows(const Glyph* combobox);
};
