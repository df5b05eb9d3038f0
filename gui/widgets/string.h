// String: the toolkit's text widget. One 8-bit text with per-character (or uniform) colours, back colours, styles
// and font ids, link ranges over the text, and its layout into lines and runs. Every operation takes the String
// glyph first and answers 0, -1 or null for a glyph that is not a String. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct V3DLIST;
struct V3DLISTNODE;

// Style bits.
enum : uint8_t {
    STR_ITALIC = 0x01,
    STR_BOLD = 0x02,
    STR_UNDERLINE = 0x04,
    STR_SELECTED = 0x08,
    STR_LINK = 0x20,
};

// Flag bits of StringData::flags.
enum : uint32_t {
    SF_WORD_WRAP = 0x1,
    SF_RIGHT = 0x2,
    SF_CENTER = 0x4,
    SF_VCENTER = 0x10,
    SF_BOTTOM = 0x20,
    SF_FILL_BACKGROUND = 0x40,
    SF_LAYOUT_SUSPENDED = 0x80,
    SF_PASSWORD = 0x100,
    SF_LINK_UNDERLINE = 0x200,
    SF_UNIFORM = 0x400,
    SF_IN_RELAYOUT = 0x800,
    SF_LINK_PASSES_TEXT = 0x2000,
};

// Called with the String's parent glyph and the link's user data, or (flag 0x2000, or user data 0) a pointer to
// the link's text, at most 31 characters, as an intptr_t.
using StringLinkFn = void (*)(Glyph* parent, intptr_t arg);

struct StringLink {
    int32_t start, end;  // end inclusive
    intptr_t userData;
    StringLinkFn callback;
    int32_t flags;
};

// One run of characters with equal attributes on one line. Runs keep positions, never pointers into the text or
// the attribute arrays (which may move while layout is suspended).
struct StringRun {
    int32_t start, end;  // end inclusive; start 0, end 0 and empty set for the run of an empty text
    int32_t line;        // from 1
    int32_t lineWidth, lineHeight, lineAscent;
    int32_t width, height, ascent;
    int32_t firstNonSpace, lastNonSpace, spaceCount;
    float spread, spreadBefore;
    int32_t x, y;
    int32_t empty;
};

// The String's own data part.
struct StringData {
    int32_t length;
    int32_t textWidth, textHeight, lineCount;
    uint8_t* attributes;
    int32_t attributesCapacity;
    uint8_t* styles;
    uint8_t* fonts;
    uint32_t* colors;
    uint32_t* backColors;
    uint32_t selectionColor, selectionBackColor;
    char* text;
    uint32_t flags;
    int32_t requestedWidth, requestedHeight;
    int32_t maxLength;
    V3DLIST* links;   // data: StringLink*
    StringRun* runs;  // the current layout's runs, in text order
    int32_t runCount, runCapacity;
    uint32_t backColor, color;
    uint8_t style, font;
    int32_t passwordPitch;
    int32_t indent;
    int32_t orientation;
    int32_t textCapacity;
    // The width the runs were last built at by Relayout; -1 since any change could have made them stale (every
    // access through Data of a mutable glyph counts as one).
    int32_t laidOutWidth;
};

struct String {
    // ---- Class -------------------------------------------------------------------------------------------------
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* glyph, Glyph* source);
    static void Destroy(Glyph* glyph);
    static int32_t HandleMessage(Glyph* glyph, GlyphMessage* message);
    // Null for a glyph that is not a String. Through a mutable glyph the caller may change the data, so the record
    // of a current layout (laidOutWidth) is dropped; reading through a const glyph keeps it.
    static StringData* Data(const Glyph* glyph);
    static StringData* Data(Glyph* glyph);

    // ---- Creation ----------------------------------------------------------------------------------------------
    static Glyph* CreateWithText(const char* text);
    static Glyph* CreateWithNumber(int32_t n);
    static Glyph* CreateFormatted(const char* format, float value);  // null for a null format
    static Glyph* CreateLink(const char* text, StringLinkFn callback, intptr_t userData);
    static Glyph* CreateLinkWithNumber(int32_t n, StringLinkFn callback, intptr_t userData);
    static Glyph* CreateLinkFormatted(const char* format, float value, StringLinkFn callback, intptr_t userData);
    static Glyph* CreateUniform(const char* text);
    static Glyph* CreateUniformWithNumber(int32_t n);
    static Glyph* CreateUniformFormatted(const char* format, float value);
    static Glyph* CloneHead(Glyph* source, int32_t count);

    // ---- Text --------------------------------------------------------------------------------------------------
    static int32_t SetTextEx(Glyph* s, const char* text, int32_t count, int32_t font, int32_t style);
    static int32_t SetText(Glyph* s, const char* text);
    static int32_t SetTextWithFont(Glyph* s, const char* text, int32_t font);
    static int32_t SetTextN(Glyph* s, const char* text, int32_t count);
    static int32_t SetTextNWithFont(Glyph* s, const char* text, int32_t count, int32_t font);
    static int32_t SetLinkTextEx(Glyph* s, const char* text, int32_t count, int32_t font, StringLinkFn callback,
                                 intptr_t userData);
    static int32_t SetLinkText(Glyph* s, const char* text, StringLinkFn callback, intptr_t userData);
    static int32_t SetLinkTextWithFont(Glyph* s, const char* text, int32_t font, StringLinkFn callback,
                                       intptr_t userData);
    static int32_t SetLinkTextN(Glyph* s, const char* text, int32_t count, StringLinkFn callback, intptr_t userData);
    static int32_t GetLength(const Glyph* s);
    static int32_t GetTextLength(const Glyph* s);
    static const char* GetText(const Glyph* s);  // the text, or "" before the first text; null for a non-String
    static int32_t GetChar(const Glyph* s, int32_t pos);
    static const char* GetCharPtr(const Glyph* s, int32_t pos);
    static int32_t CountChars(const Glyph* s, int32_t pos, int32_t max);
    static int32_t InsertTextEx(Glyph* s, int32_t pos, const char* text, int32_t count, int32_t font, int32_t style);
    static int32_t InsertText(Glyph* s, int32_t pos, const char* text);
    static int32_t InsertTextWithFont(Glyph* s, int32_t pos, const char* text, int32_t font);
    static int32_t InsertTextN(Glyph* s, int32_t pos, const char* text, int32_t count);
    static int32_t InsertTextStyled(Glyph* s, int32_t pos, const char* text, int32_t count, int32_t font,
                                    int32_t style);
    static int32_t DeleteRange(Glyph* s, int32_t start, int32_t count);
    static Glyph* SplitAt(Glyph* s, int32_t pos);
    static int32_t InsertString(Glyph* s, int32_t pos, Glyph* other);
    static int32_t SplitByDelimiter(Glyph* s, const char* delimiter, V3DLIST* list);

    // ---- Attributes --------------------------------------------------------------------------------------------
    static void SetUniformAttributes(Glyph* s, int32_t on);
    static int32_t HasUniformAttributes(const Glyph* s);
    static void SetColor(Glyph* s, int32_t r, int32_t g, int32_t b, int32_t a);
    static void SetBackColor(Glyph* s, int32_t r, int32_t g, int32_t b, int32_t a);
    static void SetRangeColor(Glyph* s, int32_t start, int32_t count, int32_t r, int32_t g, int32_t b, int32_t a);
    static void SetRangeBackColor(Glyph* s, int32_t start, int32_t count, int32_t r, int32_t g, int32_t b, int32_t a);
    static void GetCharColor(const Glyph* s, int32_t pos, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void GetCharBackColor(const Glyph* s, int32_t pos, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void GetColors(const Glyph* s, uint32_t* dest, int32_t start, int32_t count);
    static void GetBackColors(const Glyph* s, uint32_t* dest, int32_t start, int32_t count);
    static void SetColors(Glyph* s, const uint32_t* source, int32_t start, int32_t count);
    static void SetBackColors(Glyph* s, const uint32_t* source, int32_t start, int32_t count);
    static void SetFont(Glyph* s, int32_t font);
    static void SetRangeFont(Glyph* s, int32_t start, int32_t count, int32_t font);
    static int32_t GetCharFont(const Glyph* s, int32_t pos);
    static void GetFonts(const Glyph* s, uint8_t* dest, int32_t start, int32_t count);
    static void SetFonts(Glyph* s, const uint8_t* source, int32_t start, int32_t count);
    static void SetStyle(Glyph* s, int32_t style);
    static void SetStyleNoLink(Glyph* s, int32_t style);
    static void SetRangeStyle(Glyph* s, int32_t start, int32_t count, int32_t style);
    static void SetRangeStyleNoLink(Glyph* s, int32_t start, int32_t count, int32_t style);
    static int32_t GetCharStyle(const Glyph* s, int32_t pos);
    static int32_t GetStyles(const Glyph* s, uint8_t* dest, int32_t start, int32_t count);
    static int32_t SetStyles(Glyph* s, const uint8_t* source, int32_t start, int32_t count);
    static void AddStyle(Glyph* s, int32_t style);
    static void SelectRange(Glyph* s, int32_t start, int32_t count);
    static void ClearSelection(Glyph* s);
    static void DeselectChar(Glyph* s, int32_t pos);
    static void SetSelectionColor(Glyph* s, int32_t r, int32_t g, int32_t b, int32_t a);
    static void SetSelectionBackColor(Glyph* s, int32_t r, int32_t g, int32_t b, int32_t a);
    static void GetSelectionColor(const Glyph* s, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void GetSelectionBackColor(const Glyph* s, int32_t* r, int32_t* g, int32_t* b, int32_t* a);

    // ---- Flags and settings ------------------------------------------------------------------------------------
    static void SetWordWrap(Glyph* s, int32_t on);
    static int32_t GetWordWrap(const Glyph* s);
    static void SetAlignment(Glyph* s, int32_t code);
    static void SetVerticalAlignment(Glyph* s, int32_t code);
    static int32_t GetAlignment(const Glyph* s);
    static void SetFillBackground(Glyph* s);
    static int32_t GetFillBackground(const Glyph* s);
    static void SetPassword(Glyph* s, int32_t on);
    static int32_t IsPassword(const Glyph* s);
    static void SetLinkUnderline(Glyph* s, int32_t on);
    static int32_t GetLinkUnderline(const Glyph* s);
    static void SetLinkPassesText(Glyph* s, int32_t on);
    static void SetMaxLength(Glyph* s, int32_t n);
    static int32_t GetMaxLength(const Glyph* s);
    static void SetIndent(Glyph* s, int32_t pixels);
    static int32_t GetIndent(const Glyph* s);
    static void SetOrientation(Glyph* s, int32_t k);
    static int32_t GetOrientation(const Glyph* s);
    static void SetLayoutSuspended(Glyph* s, int32_t on);
    static int32_t IsLayoutSuspended(const Glyph* s);
    static int32_t GetTextWidth(const Glyph* s);
    static int32_t GetTextHeight(const Glyph* s);
    static int32_t GetLineCount(const Glyph* s);

    // ---- Layout, drawing, hit testing (string_layout.cpp) ------------------------------------------------------
    static void Relayout(Glyph* s);
    // True when nothing changed since Relayout built the runs at width, with the height fitted to the text (as a
    // Glyph::Resize to (width, 0) leaves it) and the given word wrap and alignment code: laying it out again at that
    // width would change nothing.
    static bool IsLaidOutAt(const Glyph* s, int32_t width, int32_t wrap, int32_t alignment);
    // build 0 only measures; build 1 also rebuilds and places the runs. Returns the text height.
    static int32_t Layout(Glyph* s, int32_t maxWidth, int32_t build);
    static void Draw(Glyph* s);
    // 1 and *pos when a character is hit; 0 otherwise (*pos as last set, -1 when none).
    static int32_t HitTest(Glyph* s, int32_t screenX, int32_t screenY, int32_t* pos);
    static void GetCaretPosition(Glyph* s, int32_t pos, int32_t* x, int32_t* y, int32_t* height);
    static int32_t MeasureRange(Glyph* s, int32_t start, int32_t count, int32_t* width, int32_t* height);
    static int32_t GetPositionInfo(Glyph* s, int32_t pos, int32_t* width, int32_t* height);
    static const StringRun* GetRuns(const Glyph* s, int32_t* count);
    static const char* FindSpace(const char* text, int32_t n);

    // ---- Links -------------------------------------------------------------------------------------------------
    static void SetLink(Glyph* s, StringLinkFn callback, intptr_t userData);
    static V3DLISTNODE* AddLinkRange(Glyph* s, int32_t start, int32_t count, StringLinkFn callback, intptr_t userData);
    static int32_t InsertLinkEx(Glyph* s, int32_t pos, const char* text, int32_t count, int32_t font,
                                StringLinkFn callback, intptr_t userData);
    static int32_t InsertLink(Glyph* s, int32_t pos, const char* text, StringLinkFn callback, intptr_t userData);
    static int32_t InsertLinkWithFont(Glyph* s, int32_t pos, const char* text, int32_t font, StringLinkFn callback,
                                      intptr_t userData);
    static StringLink* FindLinkAt(Glyph* s, int32_t pos);
    static void ActivateLink(Glyph* s, StringLink* link);
    static void PruneLinks(Glyph* s);
    static int32_t GetLinkStart(Glyph* s, StringLink* link);
    static int32_t GetLinkEnd(Glyph* s, StringLink* link);
    static int32_t GetLinkLength(Glyph* s, StringLink* link);
    static int32_t SetLinkFlags(Glyph* s, StringLink* link, int32_t value);
    static int32_t GetLinkCount(const Glyph* s);
    static StringLink* GetLinkAt(const Glyph* s, int32_t index);  // in list order (newest first)
};
