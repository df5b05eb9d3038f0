// TextBox: a scrolling, read-only list of text lines. A ViewCtrl whose content View holds one TextBoxRow per line,
// each wrapping one String; lines with a tab are indented and, by default, striped in two alternating colour pairs.
// Rows can be selected by pointer and stepped through with the arrow and page keys; like the ListBox it lays out and
// shows only the rows in view. Every operation takes the TextBox first and does nothing (0, -1 or null) for a null or
// foreign glyph. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

enum : uint32_t {
    TBO_OPTION2 = 0x2,      // stored only
    TBO_SELECTABLE = 0x20,  // rows can be selected through SetRowSelected
    TBO_ALTERNATE = 0x40,   // alternate colours for indented lines
};

enum : uint32_t {
    TBR_DRAGGABLE = 0x1,
    TBR_DRAGGING = 0x2,
};

struct TextBoxRowIndex;  // the rows as the last layout found them (text_box.cpp)

// Colours are colour words (blue in the low byte, then green, red, alpha).
struct TextBoxData {
    uint32_t textOptions;
    int32_t rowCount;
    int32_t currentIndex;
    int32_t hotIndex;
    Glyph* rowView;
    uint32_t selectionColour;
    uint32_t altBackA, altTextA;
    uint32_t altBackB, altTextB;
    uint32_t backColour, textColour;
    // Row-drag state: kept for a drag that nothing offers yet (no row is ever made draggable).
    Glyph* dragRow;
    int32_t dragFrom, dragTo;
    int32_t dropMarkX, dropMarkY;
    int32_t wordWrap;
    int32_t firstVisibleRow, endRow;
    int32_t tabIndent;
    int32_t rowSpacing;
    int32_t updateLock;
    int32_t wrapWidth;
    TextBoxRowIndex* rowIndex;  // owned; lets a scroll step visit only the rows in view
};

struct TextBoxRowData {
    uint32_t rowFlags;
};

struct TextBox {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* textbox, Glyph* source);
    static void Destroy(Glyph* textbox);
    static int32_t HandleMessage(Glyph* textbox, GlyphMessage* message);
    static TextBoxData* Data(const Glyph* textbox);  // null for a glyph that is not a TextBox

    // Replaces every row by the lines of text (a copy is split; the caller's text is left as it was). Empty lines
    // are dropped; a line with a tab is indented by tabIndent and shows what follows its first tab. Lines wrap to
    // width when word wrap is on.
    static void SetText(Glyph* textbox, const char* text, int32_t width);
    static void Clear(Glyph* textbox);
    // Wraps a glyph (usually a String) in a new row and appends it; no layout. The row, or null.
    static Glyph* AddRow(Glyph* textbox, Glyph* glyph);
    static void BeginUpdate(Glyph* textbox);
    static void EndUpdate(Glyph* textbox);
    static void ForceEndUpdate(Glyph* textbox);
    static void LayoutRows(Glyph* textbox);
    // notify false: for a scroll step, which changes no row's size (the row View is not told again).
    static void LayoutRowsNotifying(Glyph* textbox, bool notify);
    static int32_t GetRowCount(Glyph* textbox);
    static Glyph* GetRow(Glyph* textbox, int32_t index);

    static void SetRowSelected(Glyph* textbox, int32_t index, int32_t select);
    static int32_t IsRowSelected(Glyph* textbox, int32_t index);
    static Glyph* GetRowIfSelected(Glyph* textbox, int32_t index);
    static void ClearSelection(Glyph* textbox);
    // The arrow-key moves: 1 when the view scrolled. Nothing (0) on an empty box.
    static int32_t MoveUp(Glyph* textbox);
    static int32_t MoveDown(Glyph* textbox);

    static void SetTabIndent(Glyph* textbox, int32_t indent);
    static void SetRowSpacing(Glyph* textbox, int32_t spacing);
    static void SetWordWrap(Glyph* textbox);
    static int32_t GetWordWrap(Glyph* textbox);
    static void SetSelectable(Glyph* textbox, int32_t on);
    static int32_t IsSelectable(Glyph* textbox);
    static void SetAlternateColours(Glyph* textbox, int32_t on);
    static int32_t IsAlternateColours(Glyph* textbox);
    static void SetOption2(Glyph* textbox, int32_t on);
    static int32_t GetOption2(Glyph* textbox);

    // Getters write all four parts, and only when all four pointers are given.
    static void ResetSelectionColour(Glyph* textbox);
    static void GetSelectionColour(Glyph* textbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void SetTextColour(Glyph* textbox, int32_t r, int32_t g, int32_t b, int32_t a);
    static void GetTextColour(Glyph* textbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void ClearBackColour(Glyph* textbox);
    static void GetBackColour(Glyph* textbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void SetAltTextColourA(Glyph* textbox, int32_t r, int32_t g, int32_t b, int32_t a);
    static void GetAltTextColourA(Glyph* textbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void ClearAltBackColourA(Glyph* textbox);
    static void GetAltBackColourA(Glyph* textbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void SetAltTextColourB(Glyph* textbox, int32_t r, int32_t g, int32_t b, int32_t a);
    static void GetAltTextColourB(Glyph* textbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void ClearAltBackColourB(Glyph* textbox);
    static void GetAltBackColourB(Glyph* textbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static uint32_t PackColour(int32_t r, int32_t g, int32_t b, int32_t a);
    static void UnpackColour(uint32_t colour, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
};

struct TextBoxRow {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* row, Glyph* source);
    static int32_t HandleMessage(Glyph* row, GlyphMessage* message);
    static TextBoxRowData* Data(const Glyph* row);
    static void SetDragging(Glyph* row, int32_t on);
    static int32_t IsDraggable(Glyph* row);
};
