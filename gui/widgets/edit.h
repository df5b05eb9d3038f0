// Edit: the toolkit's multi-line text widget (a View whose children are its lines, one String each). Holds the
// text model (line-break tokens, input filters, rejected inputs, links, size limits), the layout of the visible
// lines, the caret, keyboard and pointer input, the selection and cut, copy and paste of styled text. Every
// operation takes the Edit glyph first and answers 0, -1 or null for a glyph that is not an Edit. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"
#include "gui/widgets/string.h"

struct V3DLIST;
struct V3DFONT;

// Option bits of EditData::options.
enum : uint32_t {
    EO_WORD_WRAP = 0x1,
    EO_CTRL = 0x4,
    EO_SHIFT = 0x8,
    EO_OVERFLOW_TARGET = 0x10,
    EO_READ_ONLY = 0x20,
    EO_UPPER = 0x40,
    EO_LOWER = 0x80,
    EO_LETTERS = 0x100,
    EO_DIGITS = 0x200,
    EO_PASSWORD = 0x400,
    EO_LINK_UNDERLINE = 0x800,
    EO_UNIFORM = 0x1000,
};
inline constexpr uint32_t kEditFilterOptions = EO_UPPER | EO_LOWER | EO_LETTERS | EO_DIGITS;

// Reasons of message 47.
enum : int32_t {
    ER_RESIZED = 0,
    ER_KEY = 1,
    ER_TEXT = 2,
    ER_SELECTION = 4,
};

// Selection states.
enum : int32_t {
    ES_NONE = 0,
    ES_DRAGGING = 1,
    ES_BLOCK_DRAGGING = 2,
    ES_SHIFT_DRAGGING = 3,
    ES_SELECTED = 4,
    ES_BLOCK = 5,
    ES_SHIFT_SELECTED = 6,
};

// What the last walk over every line left behind, so that text arriving at the end (a chat line) is placed and
// shown without another walk over all the lines. Valid only while no line but the last one changed since: every
// change to a line reaches the Edit as a child message, and the Edit counts those about any other line in
// EditData::lineChanges.
struct EditLineWalk {
    int32_t valid;
    uint32_t changes;              // lineChanges when the walk ended
    V3DLISTNODE* lastNode;         // the last line's node
    V3DLISTNODE* firstVisibleNode; // the node of firstVisibleLine
    int32_t scrollX, scrollY;      // the View's scroll offsets the walk placed the lines under
    int32_t width, height;         // the Edit's size
    int32_t alignment;
    uint32_t options;              // word wrap and password bits
    int32_t lineCount;
    int32_t firstVisibleLine;
};

// The Edit class's own data part. The three lists keep their strings as entry names.
struct EditData {
    int32_t font;
    int32_t style;
    int32_t lineHeight;
    uint32_t color, backColor, selectionColor, selectionBackColor, caretColor;
    int32_t caretLine, caretColumn;
    int32_t caretX, caretY;
    int32_t caretVisible;
    int32_t notifyReason;
    int32_t alignment;  // 1 left, 2 right, 3 centre
    int32_t layoutWidth;
    int32_t anchorLine, anchorColumn;
    int32_t selectionLineSpan;
    int32_t selectedCount;
    int32_t blockX, blockY, blockWidth, blockHeight;
    int32_t firstVisibleLine, endVisibleLine;
    // Where the first line is placed: the lines that stay keep their place when the oldest go (the origin moves
    // down by what went), so dropping a line moves none of the others; 0 again once the lines are gone.
    int32_t lineTop;
    // The word wrap or password option changed: the next reflow checks every line's setting, not only those in view.
    int32_t recheckLines;
    int32_t maxLines;
    int32_t maxLineLength;
    Glyph* overflowEdit;    // cleared when that Edit is freed
    Glyph* completionList;  // a drop-down ListBox (userB: this Edit); the link is cut when either is freed
    char completionPrefix[32];
    int64_t blinkTime;
    V3DLIST* submitKeys;
    V3DLIST* lineBreakTokens;
    V3DLIST* rejectedInputs;
    uint32_t options;
    int32_t selectionState;
    int32_t selectionLocked;
    uint32_t lineChanges;  // child messages about a line other than the last: added, removed, moved, resized...
    EditLineWalk walk;
};

// One run of selected characters (Edit::CollectSelection's list entries carry these as data).
struct EditSelectionRun {
    int32_t line, start, count;
};

struct Edit {
    // ---- Class and life cycle ---------------------------------------------------------------------------------
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* edit, Glyph* source);
    static void Destroy(Glyph* edit);
    static int32_t HandleMessage(Glyph* edit, GlyphMessage* message);
    static EditData* Data(const Glyph* edit);  // null for a glyph that is not an Edit

    // ---- Settings ---------------------------------------------------------------------------------------------
    static void SetFont(Glyph* edit, int32_t font);
    static void SetFontNoReflow(Glyph* edit, int32_t font);
    static int32_t GetFont(const Glyph* edit);
    static V3DFONT* GetFontFace(const Glyph* edit);
    static void SetStyle(Glyph* edit, int32_t style);
    static int32_t GetStyle(const Glyph* edit);
    static void SetColor(Glyph* edit, int32_t r, int32_t g, int32_t b, int32_t a);
    static void SetBackColor(Glyph* edit, int32_t r, int32_t g, int32_t b, int32_t a);
    static void SetSelectionColor(Glyph* edit, int32_t r, int32_t g, int32_t b, int32_t a);
    static void SetSelectionBackColor(Glyph* edit, int32_t r, int32_t g, int32_t b, int32_t a);
    static void SetCaretColor(Glyph* edit, int32_t r, int32_t g, int32_t b, int32_t a);
    static void GetColor(const Glyph* edit, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void GetBackColor(const Glyph* edit, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void GetSelectionColor(const Glyph* edit, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void GetSelectionBackColor(const Glyph* edit, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void SetWordWrap(Glyph* edit, int32_t on);
    static int32_t GetWordWrap(const Glyph* edit);
    static void SetAlignment(Glyph* edit, int32_t code);
    static int32_t GetAlignment(const Glyph* edit);
    // Below the current limit frees the lines from index n on. A limit below 1 is ignored (it would free every
    // line, while an Edit that held text keeps one).
    static void SetMaxLines(Glyph* edit, int32_t n);
    static int32_t GetMaxLines(const Glyph* edit);
    static void SetMaxLineLength(Glyph* edit, int32_t n);
    static int32_t GetMaxLineLength(const Glyph* edit);
    // The target receives every line the limit drops from the top; returns the previous target.
    static Glyph* SetOverflowEdit(Glyph* edit, Glyph* other);
    static Glyph* GetOverflowEdit(const Glyph* edit);
    static void SetOverflowTarget(Glyph* edit, int32_t on);
    static int32_t IsOverflowTarget(const Glyph* edit);
    static void SetReadOnly(Glyph* edit, int32_t on);
    static int32_t IsReadOnly(const Glyph* edit);
    static void SetUpperCase(Glyph* edit);
    static void SetLowerCase(Glyph* edit);
    static void SetLettersOnly(Glyph* edit, int32_t on);
    static void SetDigitsOnly(Glyph* edit, int32_t on);
    static void ClearInputFilters(Glyph* edit);
    static void SetPassword(Glyph* edit);  // there is no way back
    static int32_t IsPassword(const Glyph* edit);
    static void SetLinkUnderline(Glyph* edit, int32_t on);
    static int32_t GetLinkUnderline(const Glyph* edit);
    static void SetUniformText(Glyph* edit, int32_t on);
    static int32_t HasUniformText(const Glyph* edit);
    static void UnlockSelection(Glyph* edit);
    static int32_t GetNotifyReason(const Glyph* edit);
    static void AddLineBreakToken(Glyph* edit, const char* token);
    static void ClearLineBreakTokens(Glyph* edit);
    static void AddRejectedInput(Glyph* edit, const char* text);
    static void ClearRejectedInputs(Glyph* edit);
    static void AddReturnSubmitKey(Glyph* edit);
    static void ClearSubmitKeys(Glyph* edit);

    // ---- Text -------------------------------------------------------------------------------------------------
    static void SetText(Glyph* edit, const char* text);
    static void SetLinkText(Glyph* edit, const char* text, StringLinkFn callback, intptr_t userData);
    static void SetTextFromString(Glyph* edit, Glyph* string);
    static int32_t InsertText(Glyph* edit, const char* text);
    // Inserts at the caret, breaking lines at the line-break tokens; the characters inserted into lines.
    static int32_t InsertTextEx(Glyph* edit, const char* text, int32_t font, int32_t style);
    static int32_t InsertLinkText(Glyph* edit, const char* text, StringLinkFn callback, intptr_t userData);
    static int32_t InsertLinkTextEx(Glyph* edit, const char* text, int32_t font, int32_t style, StringLinkFn callback,
                                    intptr_t userData);
    // As InsertText, with the text's bytes [linkStart, linkStart + linkLength) a link as InsertLinkText makes one:
    // the same lines, characters and link as inserting the part before the link, the link and the rest in turn, but
    // a link before the first line break goes into the caret line together with its surroundings, as one change
    // (one layout and one notice instead of three).
    static int32_t InsertTextWithLink(Glyph* edit, const char* text, int32_t linkStart, int32_t linkLength,
                                      StringLinkFn callback, intptr_t userData);
    static void InsertLines(Glyph* edit, const char* text, int32_t index);
    static void InsertLinesEx(Glyph* edit, const char* text, int32_t index, int32_t font, int32_t style);
    static void AppendLines(Glyph* edit, const char* text);
    static void AppendLinesEx(Glyph* edit, const char* text, int32_t font, int32_t style);
    static void InsertLinkLines(Glyph* edit, const char* text, int32_t index, StringLinkFn callback, intptr_t userData);
    static void InsertLinkLinesEx(Glyph* edit, const char* text, int32_t index, int32_t font, int32_t style,
                                  StringLinkFn callback, intptr_t userData);
    static void AppendLinkLines(Glyph* edit, const char* text, StringLinkFn callback, intptr_t userData);
    static void AppendLinkLinesEx(Glyph* edit, const char* text, int32_t font, int32_t style, StringLinkFn callback,
                                  intptr_t userData);
    // The String becomes a line (the Edit owns it afterwards); the string, or null when it is not a String.
    static Glyph* InsertLineString(Glyph* edit, Glyph* string, int32_t index);
    static Glyph* AppendLineString(Glyph* edit, Glyph* string);
    // The String's text and attributes go into the caret line at the caret and the String is freed; the line.
    static Glyph* InsertStringAtCaret(Glyph* edit, Glyph* string);
    static void DeleteLines(Glyph* edit, int32_t first, int32_t last);
    static void RemoveLines(Glyph* edit, int32_t last, int32_t first);
    static void DeleteChars(Glyph* edit, int32_t line, int32_t start, int32_t count);
    static int32_t GetLineCount(const Glyph* edit);
    static Glyph* GetLine(const Glyph* edit, int32_t index);
    // The line's text; null when the line is missing or empty.
    static const char* GetLineText(int32_t index, const Glyph* edit);
    static int32_t GetText(Glyph* edit, char* buffer, int32_t size);
    // Lines 0..lastLine joined by the separator into at most size - 1 characters and a terminator.
    static int32_t CopyTextLines(Glyph* edit, char* buffer, int32_t size, int32_t lastLine);
    static const char* GetLineSeparator(const Glyph* edit);
    static int32_t GetTextLength(const Glyph* edit);
    static int32_t GetTextLengthOfLines(const Glyph* edit, int32_t lastLine);
    static int32_t GetCharCount(const Glyph* edit);
    static int32_t GetCharCountOfLines(const Glyph* edit, int32_t lastLine);
    static int32_t GetTextSize(const Glyph* edit, int32_t* bytes, int32_t* chars);
    static int32_t GetTextSizeOfLines(const Glyph* edit, int32_t lastLine, int32_t* bytes, int32_t* chars);

    // ---- Caret, geometry, notifications -----------------------------------------------------------------------
    static int32_t SetCaret(Glyph* edit, int32_t line, int32_t column);
    static void GetCaret(const Glyph* edit, int32_t* line, int32_t* column);
    static int32_t GetCaretLine(const Glyph* edit);
    static int32_t GetCaretColumn(const Glyph* edit);
    static void CaretToLineEnd(Glyph* edit);
    static void CaretToTextEnd(Glyph* edit);
    // Maps a screen point to a line and a column (-1 past the end of the text); 1 on a line, else 0.
    static int32_t HitTestPoint(Glyph* edit, int32_t x, int32_t y, int32_t* line, int32_t* column);
    static void UpdateCaretPosition(Glyph* edit);
    static void GetCaretScreenRect(Glyph* edit, int32_t* x, int32_t* y, int32_t* w, int32_t* h);
    static void GetCaretRect(Glyph* edit, int32_t* x, int32_t* y, int32_t* w, int32_t* h);
    static void ShowCaret(Glyph* edit);
    static void HideCaret(Glyph* edit);
    static int32_t NotifyChanged(Glyph* edit, int32_t reason);
    static int32_t NotifyEdited(Glyph* edit);
    // Places every line, lays out only the visible ones and the one after, applies the line limit.
    static void Reflow(Glyph* edit, int32_t force);
    // Inserts count characters through the input filter into the caret line; the characters inserted.
    static int32_t InsertIntoCaretLine(Glyph* edit, const char* text, int32_t count, int32_t font, int32_t style,
                                       StringLinkFn callback, intptr_t userData);
    static int32_t CreateLine(Glyph* edit, const char* text, int32_t index, int32_t count, int32_t font, int32_t style,
                              StringLinkFn callback, intptr_t userData);

    // ---- Input, selection, clipboard (edit_input.cpp) ---------------------------------------------------------
    static void CaretUp(Glyph* edit);
    static void CaretDown(Glyph* edit);
    static void ClearSelection(Glyph* edit);
    static void SelectFirstLine(Glyph* edit);
    static void SelectTo(Glyph* edit, int32_t line, int32_t column, int32_t flag);
    static int32_t SelectRange(Glyph* edit, int32_t fromLine, int32_t toLine, int32_t fromColumn, int32_t toColumn);
    static void Cut(Glyph* edit);
    static void Copy(Glyph* edit);
    static void DeleteSelection(Glyph* edit);
    // A new list of EditSelectionRun entries (the caller frees the data and the list); null without a selection.
    static V3DLIST* CollectSelection(Glyph* edit);
    // kind 0 cut, 1 copy, 2 delete, 3 collect into list.
    static void ProcessSelection(Glyph* edit, int32_t kind, V3DLIST* list);
    static void Paste(Glyph* edit);
    static int32_t Submit(Glyph* edit, const char* key);
    static Glyph* GetCompletionList(const Glyph* edit);
    static const char* GetCompletionPrefix(const Glyph* edit);

    // ---- Completion list (edit_completion.cpp) ----------------------------------------------------------------
    // Creates the drop-down ListBox once, as the last child of the first View at or above the great-grandparent
    // (the edit control's container), hidden.
    static void EnableCompletion(Glyph* edit);
    // The new entry's String (null without a list).
    static Glyph* AddCompletion(Glyph* edit, const char* text);
    // Takes the first row whose first cell is a String of exactly that text out of the list (not freed).
    static Glyph* RemoveCompletion(Glyph* edit, const char* text);
    static void ClearCompletions(Glyph* edit);
    // Refilters by the typed prefix (the text before the first selected character), sorts, sizes and places the
    // list under the edit control, and shows it when rows are left.
    static void RefreshCompletion(Glyph* edit);
    // The list's row filter (data: the Edit): nonzero hides the row.
    static int32_t CompletionFilter(Glyph* list, Glyph* row, void* data, int32_t value);
    static int32_t CompletionCompare(Glyph* list, Glyph* a, Glyph* b, void* data, int32_t value);
    // The list's handler override: a chosen row fills the Edit in, the part after the typed text selected.
    static int32_t CompletionListHandler(Glyph* list, GlyphMessage* message);
};
