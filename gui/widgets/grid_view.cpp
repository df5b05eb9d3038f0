// GridView and Cell: the cell table, its size changes, layout with lines and padding, selection and hover state,
// and the painted decorations (grid lines, selected and hovered fills, the current cell's outline).
#include "gui/widgets/grid_view.h"

#include <algorithm>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "gui/glyph_message.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_constants.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"

namespace {

// Alpha of each hover colour set through SetHoverColour, whose callers give only red, green and
// blue.
constexpr int32_t kHoverAlpha = 96;

// Colours are stored in the order blue, green, red, alpha, so readers take red from [2] and blue
// from [0]. Each component keeps only its low 8 bits.
void SetColour(uint8_t out[4], int32_t r, int32_t g, int32_t b, int32_t a) {
    out[0] = uint8_t(b);
    out[1] = uint8_t(g);
    out[2] = uint8_t(r);
    out[3] = uint8_t(a);
}

// Opaque colours are drawn with blending off, all others with the usual source-alpha mix.
void Blend(int32_t alpha) {
    if (alpha >= 255)
        V3D_DisableBlend();
    else
        V3D_SetBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
}

// Copies the container's child list in order, row by row. Because it is a copy, a caller may free
// the cells while walking it.
std::vector<Glyph*> Cells(const GridViewData* d) {
    std::vector<Glyph*> out;
    if (d && d->cellContainer && d->cellContainer->children)
        for (const V3DLISTNODE* n = d->cellContainer->children->head; n; n = n->next)
            out.push_back(static_cast<Glyph*>(n->data));
    return out;
}

// Frees only the pointer array; the cells belong to the container. GetCell then looks cells up
// among the container's children until Layout builds a new array.
void DropCache(GridViewData* d) {
    V3D_Free(d->cellCache);
    d->cellCache = nullptr;
    d->cacheRows = d->cacheColumns = 0;
}

// The grid a cell belongs to (nearest enclosing GridView).
Glyph* GridOf(Glyph* cell) {
    for (Glyph* g = Glyph::GetParent(cell); g; g = g->parent)
        if (Glyph::IsOfClass(GridViewClassId, g))
            return g;
    return nullptr;
}

void Paint(Glyph* grid, GridViewData* d) {
    V3D_SetRenderState(kRsAlphaTest, 0);
    const int32_t lw = d->lineWidth, p = d->cellPadding;
    if (d->lineColour[3] > 0 && (d->gridOptions & GVO_GRID_LINES)) {
        Blend(d->lineColour[3]);
        int32_t ex = 0, ey = 0, ew = 0, eh = 0;
        View::GetContentExtent(grid, &ex, &ey, &ew, &eh);
        // The grid's position is relative to its parent, so the sum is converted to screen
        // coordinates before drawing.
        int32_t gx = grid->x + grid->offsetX + ex, gy = grid->y + grid->offsetY + ey;
        Glyph::ParentToScreen(grid, &gx, &gy);
        // The lines span the content extent plus padding and a line on both sides: an extent of
        // 100 with padding 2 and line width 1 gives 106.
        const int32_t W = ew + 2 * (p + lw), H = eh + 2 * (p + lw);
        int32_t x = gx;
        // There is one line more than there are columns, the last closing the right side. The step
        // matches Layout: a cell 20 wide with padding 2 and line width 1 advances x by 24 + 1 =
        // 25.
        for (int32_t i = 0; i <= d->columnCount; ++i) {
            V3D_FillRect(x, gy, lw, H, d->lineColour[2], d->lineColour[1], d->lineColour[0], d->lineColour[3]);
            x += (i < d->columnCount ? GridView::GetColumnWidth(grid, i) : 0) + lw;
        }
        int32_t y = gy;
        for (int32_t i = 0; i <= d->rowCount; ++i) {
            V3D_FillRect(gx, y, W, lw, d->lineColour[2], d->lineColour[1], d->lineColour[0], d->lineColour[3]);
            y += (i < d->rowCount ? GridView::GetRowHeight(grid, i) : 0) + lw;
        }
    }
    // A selection alpha of 0 ends painting here, so the hover fill and the current cell's outline
    // are left out as well.
    if (d->cellSelectionColour[3] == 0)
        return;
    Blend(d->cellSelectionColour[3]);
    for (Glyph* c : Cells(d)) {
        const int32_t cx = c->absX + c->scrollX, cy = c->absY + c->scrollY;
        const CellData* cd = Cell::Data(c);
        const uint8_t* fill = nullptr;
        // Selection wins over hover: a selected cell under the pointer keeps the selection colour.
        if (cd && (cd->cellFlags & CELL_SELECTED))
            fill = d->cellSelectionColour;
        else if (c == d->hoverCell)
            fill = d->cellHoverColour;
        if (fill)
            V3D_FillRect(cx - p, cy - p, c->width + p, c->height + p, fill[2], fill[1], fill[0], fill[3]);
        // Drawn after the fill so that it stays visible on top, whether or not the cell is
        // selected or hovered.
        if (c == d->currentCell)
            V3D_DrawRect(cx - p, cy - p, c->width + p, c->height + p, d->outlineColour[2], d->outlineColour[1],
                         d->outlineColour[0], d->outlineColour[3]);
    }
}

}  // namespace

int32_t GridView::GetClassId() {
    return GridViewClassId;
}
int32_t GridView::OwnDataSize() {
    return int32_t(sizeof(GridViewData));
}
GridViewData* GridView::Data(const Glyph* grid) {
    return static_cast<GridViewData*>(Glyph::GetClassData(grid, GridViewClassId));
}

// With a source, the settings are copied and the container is looked up in the new tree; without
// one, an empty container and default colours are made. Returns 0 on failure.
int32_t GridView::Init(Glyph* grid, Glyph* source) {
    GridViewData* d = Data(grid);
    if (!d)
        return 0;
    if (const GridViewData* s = Data(source)) {
        d->rowCount = s->rowCount;
        d->columnCount = s->columnCount;
        d->lineWidth = s->lineWidth;
        d->cellPadding = s->cellPadding;
        d->gridOptions = s->gridOptions;
        std::copy(s->lineColour, s->lineColour + 4, d->lineColour);
        std::copy(s->cellSelectionColour, s->cellSelectionColour + 4, d->cellSelectionColour);
        // The source's pointer would name the source's own container, so the child at the same
        // index in the copy is taken instead. This relies on the copy keeping the child order.
        d->cellContainer = Glyph::GetChild(grid, Glyph::IndexOfChild(source, s->cellContainer));
        return 1;
    }
    // The container holds nothing but cells, which is what lets a child index stand for a row and
    // column.
    d->cellContainer = Glyph::Create(GlyphClassId, nullptr);
    if (!d->cellContainer)
        return 0;
    View::AppendChild(d->cellContainer, grid);
    Glyph::Move(d->cellContainer, 0, 0);
    SetColour(d->lineColour, 0, 0, 0, 255);
    SetColour(d->cellSelectionColour, 0, 0, 0, 64);
    return 1;
}

// Releases the cache array and forgets the two cell pointers; the cells themselves are not freed
// here.
void GridView::Destroy(Glyph* grid) {
    if (GridViewData* d = Data(grid)) {
        DropCache(d);
        d->currentCell = d->hoverCell = nullptr;
    }
}

int32_t GridView::HandleMessage(Glyph* grid, GlyphMessage* message) {
    GridViewData* d = Data(grid);
    if (d && (message->code == GM_PAINT || message->code == GM_PAINT_AFTER)) {
        const bool after = (d->gridOptions & GVO_PAINT_OVER_CELLS) != 0;
        // Both paint messages arrive, but the decorations are drawn for just one: after the
        // children with GVO_PAINT_OVER_CELLS, before them without it. Neither message goes on to
        // View.
        if ((message->code == GM_PAINT_AFTER) == after)
            Paint(grid, d);
        return 1;
    }
    return View::HandleMessage(grid, message);
}

// Builds a complete new set of cells, moves the contents of the old ones across, then swaps the
// sets. Negative sizes and the present size are ignored. The old counts stay in force until the
// end because GetCell and the size getters below depend on them.
void GridView::SetSize(Glyph* grid, int32_t columns, int32_t rows) {
    GridViewData* d = Data(grid);
    if (!d || columns < 0 || rows < 0 || (d->rowCount == rows && d->columnCount == columns))
        return;
    std::vector<Glyph*> made;
    made.reserve(size_t(rows) * size_t(columns));
    const int32_t p2 = 2 * d->cellPadding;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            Glyph* cell = Glyph::Create(CellClassId, nullptr);
            if (!cell) {
                for (Glyph* g : made)
                    Glyph::Free(g);
                return;
            }
            // Found only where the old and new grids overlap. The new cell takes over the old
            // one's children, size and user values.
            if (Glyph* old = GetCell(grid, c, r)) {
                // Taking child 0 until none is left keeps the children in order while the list
                // shrinks.
                while (Glyph* child = Glyph::GetChild(old, 0)) {
                    // The position is read before the move and set again afterwards, so the child
                    // keeps its place inside the cell.
                    const int32_t x = child->x, y = child->y;
                    Glyph::RemoveChild(old, child);
                    Glyph::AppendChild(child, cell);
                    Glyph::Move(child, x, y);
                }
                Glyph::Resize(cell, old->width, old->height);
                Glyph::SetUserA(cell, Glyph::GetUserA(old));
                Glyph::SetUserB(cell, Glyph::GetUserB(old));
            } else {
                // A new row under an existing column takes that column's width, and a new column
                // beside an existing row takes its height. Where no old size exists, p2 minus p2
                // leaves 0, so a wholly new row or column has no content size.
                const int32_t w = c < d->columnCount ? GetColumnWidth(grid, c) : p2;
                const int32_t h = r < d->rowCount ? GetRowHeight(grid, r) : p2;
                Glyph::Resize(cell, w - p2, h - p2);
            }
            Glyph::SetHoverTracked(cell, 1);
            made.push_back(cell);
        }
    // Each freed cell sends GM_DESTROYING, on which Cell::HandleMessage clears currentCell or
    // hoverCell if it names that cell.
    for (Glyph* old : Cells(d))
        Glyph::Free(old);
    DropCache(d);
    // The cells were made row by row and go into the emptied container in that order, giving each
    // the index column + row * columns.
    for (Glyph* cell : made)
        Glyph::AppendChild(cell, d->cellContainer);
    d->rowCount = rows;
    d->columnCount = columns;
    Layout(grid);
}

int32_t GridView::GetRowCount(Glyph* grid) {
    GridViewData* d = Data(grid);
    return d ? d->rowCount : -1;
}
int32_t GridView::GetColumnCount(Glyph* grid) {
    GridViewData* d = Data(grid);
    return d ? d->columnCount : -1;
}

// Frees the row's cells and closes the gap; rows below move up by one index. An out-of-range row
// is ignored.
void GridView::RemoveRow(Glyph* grid, int32_t row) {
    GridViewData* d = Data(grid);
    if (!d || row < 0 || row >= d->rowCount)
        return;
    // All cells are collected first because each free shifts the later child indices. With 3
    // columns, row 1 is children 3 to 5; once 3 is gone, the next cell sits at index 3 and a
    // lookup of 4 would miss it.
    std::vector<Glyph*> doomed;
    for (int32_t c = 0; c < d->columnCount; ++c)
        doomed.push_back(GetCell(grid, c, row));
    for (Glyph* g : doomed)
        Glyph::Free(g);
    DropCache(d);
    --d->rowCount;
    Layout(grid);
}

void GridView::RemoveColumn(Glyph* grid, int32_t column) {
    GridViewData* d = Data(grid);
    if (!d || column < 0 || column >= d->columnCount)
        return;
    // Collected before freeing, as in RemoveRow. In a grid of 3 columns and 2 rows, column 1 is
    // children 1 and 4; the remaining four then read correctly as 2 columns by 2 rows.
    std::vector<Glyph*> doomed;
    for (int32_t r = 0; r < d->rowCount; ++r)
        doomed.push_back(GetCell(grid, column, r));
    for (Glyph* g : doomed)
        Glyph::Free(g);
    DropCache(d);
    --d->columnCount;
    Layout(grid);
}

// Returns null outside the grid. The index runs row by row: column 2, row 1 of a grid with 4
// columns is child 6.
Glyph* GridView::GetCell(Glyph* grid, int32_t column, int32_t row) {
    GridViewData* d = Data(grid);
    if (!d || column < 0 || row < 0 || column >= d->columnCount || row >= d->rowCount)
        return nullptr;
    const int32_t index = column + row * d->columnCount;
    // The cache is used only while its size matches the current counts; otherwise the container's
    // child list decides.
    if (d->cellCache && d->cacheRows == d->rowCount && d->cacheColumns == d->columnCount)
        return d->cellCache[index];
    return Glyph::GetChild(d->cellContainer, index);
}

// The reverse of GetCell: child 6 with 4 columns gives column 2, row 1. Either output may be null,
// and both stay untouched when 0 is returned. The test of columnCount prevents a division by zero.
int32_t GridView::FindCell(Glyph* grid, Glyph* cell, int32_t* column, int32_t* row) {
    GridViewData* d = Data(grid);
    const int32_t index = d && cell && d->columnCount > 0 ? Glyph::IndexOfChild(d->cellContainer, cell) : -1;
    if (index < 0)
        return 0;
    if (column)
        *column = index % d->columnCount;
    if (row)
        *row = index / d->columnCount;
    return 1;
}

// Returns the first cell in child order that is hit. Column and row are written only when both
// pointers are given, and not at all on a miss.
Glyph* GridView::CellAtPoint(Glyph* grid, int32_t x, int32_t y, int32_t* column, int32_t* row) {
    GridViewData* d = Data(grid);
    if (!d)
        return nullptr;
    int32_t i = 0;
    for (Glyph* c : Cells(d)) {
        if (Glyph::HitTest(c, x, y)) {
            if (column && row && d->columnCount > 0) {
                *column = i % d->columnCount;
                *row = i / d->columnCount;
            }
            return c;
        }
        ++i;
    }
    return nullptr;
}

// When the cell does not exist the glyph is not attached and stays with the caller.
void GridView::AddToCell(Glyph* grid, int32_t column, int32_t row, Glyph* glyph) {
    Glyph* cell = GetCell(grid, column, row);
    if (!cell || !glyph)
        return;
    Glyph::AppendChild(glyph, cell);
    Layout(grid);
}

// The width includes the padding on both sides but not the grid line: 50 with padding 2 makes the
// cells 46 wide. Every cell of the column is resized because Layout advances by each cell's own
// width.
void GridView::SetColumnWidth(Glyph* grid, int32_t column, int32_t width) {
    GridViewData* d = Data(grid);
    if (!d || column < 0 || column >= d->columnCount)
        return;
    for (int32_t r = 0; r < d->rowCount; ++r)
        if (Glyph* c = GetCell(grid, column, r))
            Glyph::Resize(c, width - 2 * d->cellPadding, c->height);
    Layout(grid);
}
// Measured on the cell in row 0, which stands for the whole column. Padding is added back, so it
// returns what SetColumnWidth was given.
int32_t GridView::GetColumnWidth(Glyph* grid, int32_t column) {
    GridViewData* d = Data(grid);
    if (!d || column < 0 || column >= d->columnCount)
        return -1;
    return Glyph::GetWidth(GetCell(grid, column, 0)) + 2 * d->cellPadding;
}
void GridView::SetRowHeight(Glyph* grid, int32_t row, int32_t height) {
    GridViewData* d = Data(grid);
    if (!d || row < 0 || row >= d->rowCount)
        return;
    for (int32_t c = 0; c < d->columnCount; ++c)
        if (Glyph* cell = GetCell(grid, c, row))
            Glyph::Resize(cell, cell->width, height - 2 * d->cellPadding);
    Layout(grid);
}
// Measured on the cell in column 0 alone, with the padding included.
int32_t GridView::GetRowHeight(Glyph* grid, int32_t row) {
    GridViewData* d = Data(grid);
    if (!d || row < 0 || row >= d->rowCount)
        return -1;
    return Glyph::GetHeight(GetCell(grid, 0, row)) + 2 * d->cellPadding;
}
void GridView::SetLineWidth(Glyph* grid, int32_t width) {
    GridViewData* d = Data(grid);
    if (d && width >= 0) {
        d->lineWidth = width;
        Layout(grid);
    }
}
int32_t GridView::GetLineWidth(Glyph* grid) {
    GridViewData* d = Data(grid);
    return d ? d->lineWidth : -1;
}
// The cells keep their own sizes, so the reported widths and heights change: a cell 46 wide
// reports 50 with padding 2 and 56 with padding 5.
void GridView::SetCellPadding(Glyph* grid, int32_t padding) {
    GridViewData* d = Data(grid);
    if (d && padding >= 0) {
        d->cellPadding = padding;
        Layout(grid);
    }
}
int32_t GridView::GetCellPadding(Glyph* grid) {
    GridViewData* d = Data(grid);
    return d ? d->cellPadding : -1;
}

namespace {
void SetCellFlag(Glyph* cell, uint32_t bit, int32_t on) {
    if (CellData* c = Cell::Data(cell))
        c->cellFlags = on ? c->cellFlags | bit : c->cellFlags & ~bit;
}
}  // namespace

// Takes row before column, as do the other per-cell state calls here, while GetCell takes column
// before row; the swap in the call is deliberate.
void GridView::SetCellSelected(Glyph* grid, int32_t row, int32_t column, int32_t on) {
    SetCellFlag(GetCell(grid, column, row), CELL_SELECTED, on);
}
int32_t GridView::IsCellSelected(Glyph* grid, int32_t row, int32_t column) {
    const CellData* c = Cell::Data(GetCell(grid, column, row));
    return c && (c->cellFlags & CELL_SELECTED) ? 1 : 0;
}
void GridView::SelectRow(Glyph* grid, int32_t row, int32_t on) {
    // For a glyph that is not a grid the count is -1, so the loop does not run.
    for (int32_t c = 0; c < GetColumnCount(grid); ++c)
        SetCellSelected(grid, row, c, on);
}
void GridView::SelectColumn(Glyph* grid, int32_t column, int32_t on) {
    for (int32_t r = 0; r < GetRowCount(grid); ++r)
        SetCellSelected(grid, r, column, on);
}
// Clearing the flag on the current cell also leaves the grid without a current cell, so its
// outline goes away.
void GridView::SetCellCurrentable(Glyph* grid, int32_t row, int32_t column, int32_t on) {
    GridViewData* d = Data(grid);
    Glyph* cell = GetCell(grid, column, row);
    SetCellFlag(cell, CELL_CURRENTABLE, on);
    if (d && cell && !on && d->currentCell == cell)
        d->currentCell = nullptr;
}
// Clearing the flag on the hovered cell ends its hover at once instead of waiting for the pointer
// to leave.
void GridView::SetCellHoverable(Glyph* grid, int32_t row, int32_t column, int32_t on) {
    GridViewData* d = Data(grid);
    Glyph* cell = GetCell(grid, column, row);
    SetCellFlag(cell, CELL_HOVERABLE, on);
    if (d && cell && !on && d->hoverCell == cell)
        d->hoverCell = nullptr;
}
// Sets the cell even when it lacks CELL_CURRENTABLE, which only limits clicks. Outside the grid it
// returns null and the current cell stays as it was.
Glyph* GridView::SetCurrentCell(Glyph* grid, int32_t row, int32_t column) {
    GridViewData* d = Data(grid);
    Glyph* cell = GetCell(grid, column, row);
    if (d && cell)
        d->currentCell = cell;
    return cell;
}
Glyph* GridView::GetCurrentCell(Glyph* grid) {
    GridViewData* d = Data(grid);
    return d ? d->currentCell : nullptr;
}
// Changes only whether lines are painted. Layout reserves the line width either way, so no new
// layout is needed.
void GridView::SetGridLines(Glyph* grid, int32_t on) {
    if (GridViewData* d = Data(grid))
        d->gridOptions = on ? d->gridOptions | GVO_GRID_LINES : d->gridOptions & ~uint32_t(GVO_GRID_LINES);
}
void GridView::SetPaintOverCells(Glyph* grid, int32_t on) {
    if (GridViewData* d = Data(grid))
        d->gridOptions = on ? d->gridOptions | GVO_PAINT_OVER_CELLS : d->gridOptions & ~uint32_t(GVO_PAINT_OVER_CELLS);
}
void GridView::SetSelectionColour(Glyph* grid, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (GridViewData* d = Data(grid))
        SetColour(d->cellSelectionColour, r, g, b, a);
}
void GridView::SetHoverColour(Glyph* grid, int32_t r, int32_t g, int32_t b) {
    if (GridViewData* d = Data(grid))
        SetColour(d->cellHoverColour, r, g, b, kHoverAlpha);
}
// Writes nothing unless all four outputs are given.
void GridView::GetHoverColour(Glyph* grid, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    GridViewData* d = Data(grid);
    if (!d || !r || !g || !b || !a)
        return;
    *r = d->cellHoverColour[2];
    *g = d->cellHoverColour[1];
    *b = d->cellHoverColour[0];
    *a = d->cellHoverColour[3];
}
void GridView::ResetLineColour(Glyph* grid) {
    if (GridViewData* d = Data(grid))
        SetColour(d->lineColour, 0, 0, 0, 255);
}
void GridView::ResetOutlineColour(Glyph* grid) {
    if (GridViewData* d = Data(grid))
        SetColour(d->outlineColour, 255, 255, 225, 255);
}

// Rebuilds the cell cache if needed, places the cells and sizes the container and the grid around
// them. Methods that change counts, sizes, padding or line width must end with it.
void GridView::Layout(Glyph* grid) {
    GridViewData* d = Data(grid);
    if (!d)
        return;
    if (d->cellCache && (d->cacheRows != d->rowCount || d->cacheColumns != d->columnCount))
        DropCache(d);
    const std::vector<Glyph*> cells = Cells(d);
    const size_t n = size_t(d->rowCount) * size_t(d->columnCount);
    // The cache is built only when the container holds exactly rows * columns cells; otherwise an
    // index could run past the copied pointers. If the allocation fails, GetCell still works
    // through the child list.
    if (!d->cellCache && n > 0 && cells.size() == n) {
        d->cellCache = static_cast<Glyph**>(V3D_Malloc(sizeof(Glyph*) * n));
        if (d->cellCache) {
            std::copy(cells.begin(), cells.end(), d->cellCache);
            d->cacheRows = d->rowCount;
            d->cacheColumns = d->columnCount;
        }
    }
    const int32_t lw = d->lineWidth, p = d->cellPadding;
    // Both start after the outer line. With line width 1, padding 2 and two cells 20 wide, the
    // cells land at x = 3 and 28 and x ends at 51, which includes the closing line.
    int32_t y = lw, x = lw;
    for (int32_t r = 0; r < d->rowCount; ++r) {
        x = lw;
        int32_t tallest = 0;
        for (int32_t c = 0; c < d->columnCount; ++c) {
            Glyph* cell = GetCell(grid, c, r);
            if (!cell)
                continue;
            Glyph::Move(cell, x + p, y + p);
            x += cell->width + 2 * p + lw;
            tallest = std::max(tallest, cell->height);
        }
        // The tallest cell sets the row's height, so lower cells leave space beneath them.
        y += lw + 2 * p + tallest;
    }
    // The container is resized first because the grid is then fitted to its content.
    Glyph::Resize(d->cellContainer, x, y);
    View::FitToContent(grid);
}

// ---- Cell --------------------------------------------------------------------------------------------------------

int32_t Cell::GetClassId() {
    return CellClassId;
}
int32_t Cell::OwnDataSize() {
    return int32_t(sizeof(CellData));
}
CellData* Cell::Data(const Glyph* cell) {
    return static_cast<CellData*>(Glyph::GetClassData(cell, CellClassId));
}
// A copy keeps the source's flags, selection included; a new cell can be made current and hovered.
int32_t Cell::Init(Glyph* cell, Glyph* source) {
    CellData* c = Data(cell);
    if (!c)
        return 0;
    const CellData* s = Data(source);
    c->cellFlags = s ? s->cellFlags : (CELL_CURRENTABLE | CELL_HOVERABLE);
    Glyph::SetHoverTracked(cell, 1);
    return 1;
}
// Pointer events update state kept in the enclosing grid rather than in the cell. Every message is
// still passed on to View afterwards.
int32_t Cell::HandleMessage(Glyph* cell, GlyphMessage* message) {
    Glyph* grid = GridOf(cell);
    GridViewData* d = GridView::Data(grid);
    if (!d)
        return View::HandleMessage(cell, message);  // not in a grid yet: a plain View
    const CellData* c = Data(cell);
    switch (message->code) {
        case GM_POINTER_ENTERED:
            if (c && (c->cellFlags & CELL_HOVERABLE))
                d->hoverCell = cell;
            break;
        case GM_POINTER_LEFT:
            d->hoverCell = nullptr;
            break;
        // A click on a cell without the flag leaves the previous current cell in place.
        case GM_BUTTON_DOWN:
            if (c && (c->cellFlags & CELL_CURRENTABLE))
                d->currentCell = cell;
            break;
        case GM_DESTROYING:
            // Sent while the cell is still in the grid: the grid forgets it, so currentCell and hoverCell never
            // name a freed cell.
            if (d->currentCell == cell)
                d->currentCell = nullptr;
            if (d->hoverCell == cell)
                d->hoverCell = nullptr;
            // The array still holds the dying cell's pointer; lookups use the child list until the
            // next Layout.
            DropCache(d);
            break;
        default:
            break;
    }
    return View::HandleMessage(cell, message);
}
