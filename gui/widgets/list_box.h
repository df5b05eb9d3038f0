// ListBox: the toolkit's list and table widget, a ViewCtrl whose content View holds one ListBoxRow per row (child 0
// the icon, child 1 + id the cell of column id) under a header of column buttons and sizers; selection, keyboard and
// pointer input, hover and stripes, row filter, row drag, update lock, scrolling to the selection, column sorting.
// Every operation takes the ListBox first and does nothing (0, -1 or null) for a null or foreign glyph. Main thread.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "gui/glyph.h"

enum : uint32_t {
    LBO_MULTI_SELECT = 0x1,
    LBO_TOGGLE_SELECT = 0x2,
    LBO_HOVER_SELECT = 0x4,
    LBO_HEADER_SORT = 0x8,
    LBO_DRAGGING = 0x10,
    LBO_DRAG_BELOW_END = 0x20,
    LBO_SCROLL_WHEN_HIDDEN = 0x40,
    LBO_ROW_WIDTH_DONE = 0x80,
    LBO_HOVER_ROWS = 0x100,
    LBO_TALL_ROWS = 0x200,
    LBO_STRIPED = 0x400,
    LBO_STRIPE_PHASE = 0x800,
    LBO_DROP_DOWN = 0x1000,
};

enum : uint32_t {
    LBR_DRAGGABLE = 0x2,
    LBR_DRAGGING = 0x4,
};

struct ListBoxColumn {
    int32_t alignment;  // 1 left, 2 right, 3 centre, 0 the cell's own
    int32_t width;
    int32_t sortState;  // 0 none, 1 ascending, 2 descending
    int32_t id;
    int32_t hasHeaderGlyph;
    int32_t hidden;
    int32_t indent;
};

using ListBoxFilterFn = int32_t (*)(Glyph* listbox, Glyph* row, void* data, int32_t value);
using ListBoxCompareFn = int32_t (*)(Glyph* listbox, Glyph* a, Glyph* b, void* data, int32_t value);

struct ListBoxData {
    uint32_t options;
    int32_t rowCount;
    int32_t columnCount;
    int32_t sizerWidth;
    int32_t minHeaderHeight;
    int32_t cellPadding;
    int32_t headerExtra;
    int32_t currentIndex;
    int32_t hotIndex;
    int32_t headerHeight;
    int32_t rowWidth;
    ListBoxColumn* columns;  // columnCount records in display order (owned)
    Glyph* rowView;
    Glyph* header;
    Glyph* sortArrow;
    uint8_t selectionColour[4];  // blue, green, red, alpha
    uint8_t stripeColour[4];
    uint8_t spareColour[4];
    uint8_t headerColour[4];
    int32_t iconWidth;
    int32_t firstVisibleRow;
    int32_t stripeCounter;
    Glyph* dragRow;  // cleared whenever that row leaves the list or is freed
    int32_t dragFrom;
    int32_t dragTo;
    int32_t dropMarkX, dropMarkY;
    int32_t needsResort;
    int32_t updateLock;
    ListBoxFilterFn filterFunc;
    ListBoxCompareFn compareFunc;
    void* filterData;
    int32_t filterValue;
    void* compareData;
    int32_t compareValue;
    int32_t scrollMode;
    Glyph* hoveredRow;  // cleared whenever that row leaves the list or is freed
    int32_t hoverAlpha;
    // iconWidth holds the widest icon of all rows and need not be gathered again; cleared by everything that can
    // change a row's icon (a row or icon added, removed or resized).
    int32_t iconWidthKnown;
};

struct ListBoxRowData {
    uint32_t rowFlags;
    int32_t selectable;
};

struct ListBox {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* glyph, Glyph* source);
    static void Destroy(Glyph* glyph);
    static int32_t HandleMessage(Glyph* glyph, GlyphMessage* message);
    static ListBoxData* Data(const Glyph* listbox);  // null for a glyph that is not a ListBox

    // ---- Rows ---------------------------------------------------------------------------------------------------
    // Builds a row from the cells (at most columnCount taken; extra cells are neither added nor freed) and appends
    // it; null when the first cell is null or the row cannot be created (then nothing is counted).
    static Glyph* AddRow(Glyph* listbox, std::initializer_list<Glyph*> cells);
    static Glyph* BuildRow(Glyph* listbox, const Glyph* const* cells, int32_t count);
    static Glyph* AddSingleCellRow(Glyph* listbox, Glyph* cell);
    static Glyph* AddTextRow(Glyph* listbox, const char* text);  // the new String
    static Glyph* AppendRow(Glyph* listbox, Glyph* row);
    static void DeleteRow(Glyph* listbox, int32_t index);
    static void DeleteRowGlyph(Glyph* listbox, Glyph* row);
    static void RemoveRowGlyph(Glyph* listbox, Glyph* row);
    static Glyph* DetachRow(Glyph* listbox, int32_t index);
    static void DeleteAllRows(Glyph* listbox);
    static void MoveRowToTop(Glyph* listbox, int32_t index);
    static Glyph* GetRow(Glyph* listbox, int32_t index);
    static int32_t IndexOfRow(Glyph* listbox, Glyph* row);
    static int32_t GetRowCount(Glyph* listbox);
    static Glyph* GetFirstCell(Glyph* listbox, int32_t index);
    static Glyph* GetCell(Glyph* listbox, int32_t columnId, int32_t index);
    static void SetRowIcon(Glyph* listbox, Glyph* row, Glyph* icon);
    static int32_t CountUnfilteredRows(Glyph* listbox);
    static int32_t CountShownRows(Glyph* listbox) { return CountUnfilteredRows(listbox); }
    static int32_t CountFilteredRows(Glyph* listbox);

    // ---- Selection ----------------------------------------------------------------------------------------------
    static void SetRowSelected(Glyph* listbox, int32_t index, int32_t select);
    static void SetRowSelectedQuiet(Glyph* listbox, int32_t index, int32_t select);
    static void SetRowGlyphSelected(Glyph* listbox, Glyph* row, int32_t select);
    static void ClearSelection(Glyph* listbox);
    static void NotifySelection(Glyph* listbox, int32_t index);  // message 51
    static int32_t GetSelectedIndex(Glyph* listbox);
    static int32_t IsRowSelected(Glyph* listbox, int32_t index);
    static Glyph* GetRowIfSelected(Glyph* listbox, int32_t index);
    static int32_t SelectRowByUserA(Glyph* listbox, intptr_t value);
    static int32_t SelectRowByUserB(Glyph* listbox, intptr_t value);
    static Glyph* RowAtPoint(Glyph* listbox, int32_t x, int32_t y);
    static void ScrollToSelection(Glyph* listbox);

    // ---- Filtering and bulk updates -----------------------------------------------------------------------------
    static void SetFilterFunc(Glyph* listbox, ListBoxFilterFn func, void* data, int32_t value);
    static int32_t Refilter(Glyph* listbox);
    static void ApplyFilter(Glyph* listbox, Glyph* row);
    static void BeginUpdate(Glyph* listbox);
    static void EndUpdate(Glyph* listbox);
    static void ForceEndUpdate(Glyph* listbox);
    static void Relayout(Glyph* listbox);
    // Positions every row, lays out the cells of the visible ones; the total height of the unfiltered rows.
    static int32_t LayoutRows(Glyph* listbox, int32_t notify);

    // ---- Options and appearance ---------------------------------------------------------------------------------
    static void SetOption(Glyph* listbox, uint32_t bit, int32_t on);
    static int32_t TestOption(Glyph* listbox, uint32_t bit);
    static void SetMultiSelect(Glyph* listbox, int32_t on) { SetOption(listbox, LBO_MULTI_SELECT, on); }
    static int32_t IsMultiSelect(Glyph* listbox) { return TestOption(listbox, LBO_MULTI_SELECT); }
    static void ClearToggleSelect(Glyph* listbox) { SetOption(listbox, LBO_TOGGLE_SELECT, 0); }
    static int32_t IsToggleSelect(Glyph* listbox) { return TestOption(listbox, LBO_TOGGLE_SELECT); }
    static void SetHoverSelect(Glyph* listbox, int32_t on) { SetOption(listbox, LBO_HOVER_SELECT, on); }
    static int32_t IsHoverSelect(Glyph* listbox) { return TestOption(listbox, LBO_HOVER_SELECT); }
    static void SetHeaderSorting(Glyph* listbox, int32_t on) { SetOption(listbox, LBO_HEADER_SORT, on); }
    static int32_t IsHeaderSorting(Glyph* listbox) { return TestOption(listbox, LBO_HEADER_SORT); }
    static void SetScrollOnlyWhenHidden(Glyph* listbox) { SetOption(listbox, LBO_SCROLL_WHEN_HIDDEN, 1); }
    static int32_t IsScrollOnlyWhenHidden(Glyph* listbox) { return TestOption(listbox, LBO_SCROLL_WHEN_HIDDEN); }
    static void SetHoverRows(Glyph* listbox, int32_t on) { SetOption(listbox, LBO_HOVER_ROWS, on); }
    static int32_t IsHoverRows(Glyph* listbox) { return TestOption(listbox, LBO_HOVER_ROWS); }
    static void ClearTallRows(Glyph* listbox) { SetOption(listbox, LBO_TALL_ROWS, 0); }
    static void SetStriped(Glyph* listbox, int32_t on) { SetOption(listbox, LBO_STRIPED, on); }
    static int32_t IsStriped(Glyph* listbox) { return TestOption(listbox, LBO_STRIPED); }
    static void SetStripePhase(Glyph* listbox) { SetOption(listbox, LBO_STRIPE_PHASE, 1); }
    static int32_t GetStripePhase(Glyph* listbox) { return TestOption(listbox, LBO_STRIPE_PHASE); }
    static void SetDropDownMode(Glyph* listbox) { SetOption(listbox, LBO_DROP_DOWN, 1); }
    static int32_t IsDropDownMode(Glyph* listbox) { return TestOption(listbox, LBO_DROP_DOWN); }
    // The colour getters write red, green, blue and alpha, and only when all four pointers are given.
    static void SetSelectionColour(Glyph* listbox, int32_t r, int32_t g, int32_t b, int32_t a);
    static void GetSelectionColour(Glyph* listbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void SetDefaultStripeColour(Glyph* listbox);
    static void GetStripeColour(Glyph* listbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void ResetSpareColour(Glyph* listbox);
    static void GetSpareColour(Glyph* listbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void SetHeaderColour(Glyph* listbox, int32_t r, int32_t g, int32_t b, int32_t a);
    static void GetHeaderColour(Glyph* listbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void SetHoverAlpha(Glyph* listbox, int32_t alpha);
    static int32_t GetHoverAlpha(Glyph* listbox);
    static void SetScrollMode(Glyph* listbox, int32_t mode);
    static int32_t GetScrollMode(Glyph* listbox);
    static void SetCellPadding(Glyph* listbox, int32_t value);
    static void SetStandardHeaderHeight(Glyph* listbox);
    static void SetWideSizers(Glyph* listbox);
    static int32_t GetSizerWidth(Glyph* listbox);
    static Glyph* GetHeader(Glyph* listbox);
    static int32_t GetHeaderHeight(Glyph* listbox);

    // ---- Columns, header and sorting ----------------------------------------------------------------------------
    static void SetColumnCount(Glyph* listbox, int32_t count);
    static int32_t GetColumnCount(Glyph* listbox);
    static int32_t ColumnSlotOf(Glyph* listbox, int32_t columnId);
    static Glyph* GetColumnButton(Glyph* listbox, int32_t columnId);
    static Glyph* GetHeaderFiller(Glyph* listbox);
    static Glyph* SetColumnTitle(Glyph* listbox, int32_t columnId, const char* text);
    static void SetColumnWidth(Glyph* listbox, int32_t columnId, int32_t width);
    static void SetColumnWidthAt(Glyph* listbox, int32_t width, int32_t slot);
    static int32_t GetColumnWidth(Glyph* listbox, int32_t columnId);
    // A caller's glyph in place of the column's title (in the button's client, grown by headerExtra); the glyph,
    // or null for an invalid column or a null glyph.
    static Glyph* SetColumnHeaderGlyph(Glyph* listbox, int32_t columnId, Glyph* glyph);
    static int32_t HasColumnHeaderGlyph(Glyph* listbox, int32_t columnId);  // -1 when invalid
    static void SetHeaderExtra(Glyph* listbox, int32_t value);
    // Every column button's label picture follows (or stops following) the button's state.
    static void SetHeaderSkinned(Glyph* listbox, int32_t on);
    static void SetColumnAlignment(Glyph* listbox, int32_t columnId, int32_t alignment);
    static void SetColumnAlignmentAt(Glyph* listbox, int32_t alignment, int32_t slot);
    static int32_t GetColumnAlignment(Glyph* listbox, int32_t columnId);
    static void IndentColumn(Glyph* listbox, int32_t columnId);
    static void IndentColumnAt(Glyph* listbox, int32_t slot);
    static int32_t GetColumnIndent(Glyph* listbox, int32_t columnId);
    static void HideColumn(Glyph* listbox, int32_t columnId);
    static int32_t IsColumnHidden(Glyph* listbox, int32_t columnId);
    static void MoveColumn(Glyph* listbox, int32_t fromSlot, int32_t toSlot);
    static void LockColumnWidth(Glyph* listbox, int32_t columnId);
    static int32_t IsColumnResizable(Glyph* listbox, int32_t columnId);
    static void SetColumnSort(Glyph* listbox, int32_t state, int32_t slot);
    static void SetColumnSortById(Glyph* listbox, int32_t columnId, int32_t state);
    static int32_t GetColumnSort(Glyph* listbox, int32_t columnId);
    static int32_t GetColumnSortAt(Glyph* listbox, int32_t slot);
    static void SetCompareFunc(Glyph* listbox, ListBoxCompareFn func, void* data);
    static void Resort(Glyph* listbox);
    static void SortRows(Glyph* listbox);
    // -1, 0 or 1. numeric/kind as the sort derives them from a's text (kind 2: floating point, 1: integer).
    static int32_t CompareCellText(const char* a, const char* b, int32_t numeric, int32_t kind);
    static void LayoutHeader(Glyph* listbox);
    static int32_t ComputeRowWidth(Glyph* listbox);
    static int32_t HeaderButtonHandler(Glyph* button, GlyphMessage* message);
    static int32_t SizerHandler(Glyph* sizer, GlyphMessage* message);
};

struct ListBoxRow {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* row, Glyph* source);
    static int32_t HandleMessage(Glyph* row, GlyphMessage* message);
    static ListBoxRowData* Data(const Glyph* row);

    static Glyph* GetCell(Glyph* row, Glyph* listbox, int32_t columnId);
    static void SetSelectable(Glyph* row, int32_t value);
    static int32_t IsSelectable(Glyph* row);
    static void SetDraggable(Glyph* row, int32_t on);
    static int32_t IsDraggable(Glyph* row);
    static void SetDragging(Glyph* row, int32_t on);
    static int32_t IsDragging(Glyph* row);
};
