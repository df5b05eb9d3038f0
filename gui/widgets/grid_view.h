// GridView: a View that arranges Cell glyphs (small Views) in rows and columns with grid lines, padding, selected
// and hovered cells and an outlined current cell. Every operation takes the grid first and does nothing (0, -1 or
// null) for a null or foreign glyph or a row or column out of range. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

enum : uint32_t {
    GVO_GRID_LINES = 0x1,
    GVO_PAINT_OVER_CELLS = 0x2,
};

enum : uint32_t {
    CELL_SELECTED = 0x1,
    CELL_CURRENTABLE = 0x2,
    CELL_HOVERABLE = 0x4,
};

struct GridViewData {
    int32_t rowCount;
    int32_t columnCount;
    int32_t lineWidth;
    int32_t cellPadding;
    uint32_t gridOptions;
    uint8_t lineColour[4];  // blue, green, red, alpha
    uint8_t cellSelectionColour[4];
    uint8_t cellHoverColour[4];
    uint8_t outlineColour[4];
    Glyph* currentCell;  // cleared whenever that cell is freed
    Glyph* hoverCell;    // cleared whenever that cell is freed
    Glyph* cellContainer;
    Glyph** cellCache;  // rowCount x columnCount, row-major; rebuilt by the layout when the size changed
    int32_t cacheRows, cacheColumns;
};

struct CellData {
    uint32_t cellFlags;
};

struct GridView {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* grid, Glyph* source);
    static void Destroy(Glyph* grid);
    static int32_t HandleMessage(Glyph* grid, GlyphMessage* message);
    static GridViewData* Data(const Glyph* grid);

    static void SetSize(Glyph* grid, int32_t columns, int32_t rows);
    static int32_t GetRowCount(Glyph* grid);
    static int32_t GetColumnCount(Glyph* grid);
    static void RemoveRow(Glyph* grid, int32_t row);
    static void RemoveColumn(Glyph* grid, int32_t column);
    static Glyph* GetCell(Glyph* grid, int32_t column, int32_t row);
    static int32_t FindCell(Glyph* grid, Glyph* cell, int32_t* column, int32_t* row);
    static Glyph* CellAtPoint(Glyph* grid, int32_t x, int32_t y, int32_t* column, int32_t* row);
    static void AddToCell(Glyph* grid, int32_t column, int32_t row, Glyph* glyph);
    static void SetColumnWidth(Glyph* grid, int32_t column, int32_t width);
    static int32_t GetColumnWidth(Glyph* grid, int32_t column);
    static void SetRowHeight(Glyph* grid, int32_t row, int32_t height);
    static int32_t GetRowHeight(Glyph* grid, int32_t row);
    static void SetLineWidth(Glyph* grid, int32_t width);
    static int32_t GetLineWidth(Glyph* grid);
    static void SetCellPadding(Glyph* grid, int32_t padding);
    static int32_t GetCellPadding(Glyph* grid);
    static void SetCellSelected(Glyph* grid, int32_t row, int32_t column, int32_t on);
    static int32_t IsCellSelected(Glyph* grid, int32_t row, int32_t column);
    static void SelectRow(Glyph* grid, int32_t row, int32_t on);
    static void SelectColumn(Glyph* grid, int32_t column, int32_t on);
    static void SetCellCurrentable(Glyph* grid, int32_t row, int32_t column, int32_t on);
    static void SetCellHoverable(Glyph* grid, int32_t row, int32_t column, int32_t on);
    static Glyph* SetCurrentCell(Glyph* grid, int32_t row, int32_t column);
    static Glyph* GetCurrentCell(Glyph* grid);
    static void SetGridLines(Glyph* grid, int32_t on);
    static void SetPaintOverCells(Glyph* grid, int32_t on);
    static void SetSelectionColour(Glyph* grid, int32_t r, int32_t g, int32_t b, int32_t a);
    static void SetHoverColour(Glyph* grid, int32_t r, int32_t g, int32_t b);
    static void GetHoverColour(Glyph* grid, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void ResetLineColour(Glyph* grid);
    static void ResetOutlineColour(Glyph* grid);
    static void Layout(Glyph* grid);
};

struct Cell {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* cell, Glyph* source);
    static int32_t HandleMessage(Glyph* cell, GlyphMessage* message);
    static CellData* Data(const Glyph* cell);
};
