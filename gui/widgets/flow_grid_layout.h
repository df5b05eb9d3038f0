// Two small layouts that place a window's child controls so window code need not compute positions: FlowLayout
// puts controls one after another in rows (or columns), wrapping at the available extent; GridLayout puts them
// into the cells of a grid whose tracks are sized to fit their controls. Neither owns the controls or draws; a
// window arranges again whenever its size or content changes.
#pragma once

#include <cstdint>
#include <vector>

struct Glyph;

struct FlowLayout {
    // In placement order; an empty slot (null) counts as 0 x 0, still takes its spacing and is not moved.
    std::vector<Glyph*> controls;
    // 0: left to right in rows; otherwise top to bottom in columns.
    int32_t vertical = 0;
    // Across the run: 0 top (left in column mode), 1 centred, 2 bottom (right); any other value only measures.
    int32_t alignment = 1;
    // Start a new row (column) when the next control would pass the available extent.
    uint8_t wrap = 1;
    uint32_t horizontalSpacing = 0;
    uint32_t verticalSpacing = 0;

    void Init(int32_t isVertical);
    // index -1 (or past the end) appends.
    void Insert(int32_t index, Glyph* control);
    void RemoveLast();
    // Ignored when either index is out of range.
    void Swap(int32_t a, int32_t b);
    // width and height: in the available extent, out the extent used. Nothing is shrunk; the available extent only
    // decides wrapping.
    void Arrange(int32_t startX, int32_t startY, int32_t* width, int32_t* height) const;
    void Release();
};

// Alignments of a grid cell.
enum GridAlign : int32_t {
    kGridAlignStart = 0,
    kGridAlignCentre = 1,
    kGridAlignEnd = 2,
    kGridAlignStretch = 3,
    kGridAlignDefault = 4,
};

struct GridCell {
    Glyph* control = nullptr;
    int32_t horizontal = kGridAlignDefault;
    int32_t vertical = kGridAlignDefault;
    // The extra tracks covered beyond the cell's own: a column span of 1 covers two columns.
    int32_t rowSpan = 0;
    int32_t columnSpan = 0;
};

struct GridLayout {
    std::vector<std::vector<GridCell>> rows;
    uint8_t uniformRows = 0;
    uint8_t uniformColumns = 0;
    // Cells reserved in each row the grid adds (0 for none).
    uint32_t rowReserve = 0;
    // The highest column reached by any cell including its span, plus one.
    uint32_t columnCount = 0;
    uint32_t columnSpacing = 0;
    uint32_t rowSpacing = 0;
    int32_t defaultHorizontal = kGridAlignStart;
    int32_t defaultVertical = kGridAlignStart;

    // Grows the grid to hold the cell; a row span is set directly on the returned cell.
    GridCell& SetCell(uint32_t row, uint32_t column, Glyph* control, int32_t horizontal, int32_t vertical,
                      int32_t columnSpan);
    // SetCell with both alignments from one combined code (AlignHorizontal / AlignVertical).
    GridCell& SetCellAligned(uint32_t row, uint32_t column, Glyph* control, int32_t code, int32_t columnSpan);
    // width and height: in the available extent, out the extent used (the available extent when the tracks were
    // stretched to fill it).
    void Arrange(int32_t startX, int32_t startY, int32_t* width, int32_t* height) const;
    // Empties every row, then the rows; the column count and the settings stay.
    void Clear();
};

// A combined alignment code carries both alignments in 0-15: horizontal + 4 x vertical; 16 means "defaults".
int32_t AlignHorizontal(int32_t code);
int32_t AlignVertical(int32_t code);
int32_t AlignCombine(int32_t horizontal, int32_t vertical, const GridLayout& layout);
