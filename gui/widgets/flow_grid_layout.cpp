// Flow and grid layouts: measure the controls, size the rows and columns, then move (and for the grid resize) them.
#include "gui/widgets/flow_grid_layout.h"

#include <algorithm>
#include <utility>

#include "gui/glyph.h"

namespace {

// A null control measures 0, so a list slot or grid cell may be empty without a separate test in
// the measuring code.
int32_t WidthOf(const Glyph* g) { return g ? Glyph::GetWidth(g) : 0; }
int32_t HeightOf(const Glyph* g) { return g ? Glyph::GetHeight(g) : 0; }

// Offset of a control of size `size` inside a run or cell of `extent` for alignment 0, 1 or 2 (3 stretches: 0).
int64_t AlignOffset(int32_t alignment, int64_t extent, int64_t size) {
    // The halved gap is truncated to a whole pixel: size 15 in an extent of 20 sits at offset 2,
    // leaving 3 after it.
    switch (alignment) {
    case 1:
        return (extent - size) / 2;
    case 2:
        return extent - size;
    default:
        return 0;
    }
}

}  // namespace

void FlowLayout::Init(int32_t isVertical) {
    controls.clear();
    vertical = isVertical;
    alignment = 1;
    wrap = 1;
    horizontalSpacing = verticalSpacing = 0;
}

void FlowLayout::Insert(int32_t index, Glyph* control) {
    // Any index outside the current list, negative or at least its size, appends, so -1 serves as
    // "at the end".
    if (index < 0 || size_t(index) >= controls.size())
        controls.push_back(control);
    else
        controls.insert(controls.begin() + index, control);
}

void FlowLayout::RemoveLast() {
    if (!controls.empty())
        controls.pop_back();
}

void FlowLayout::Swap(int32_t a, int32_t b) {
    // Both indices are checked before anything moves, so a bad one leaves the order as it was.
    if (a < 0 || b < 0 || size_t(a) >= controls.size() || size_t(b) >= controls.size())
        return;
    std::swap(controls[size_t(a)], controls[size_t(b)]);
}

// Swapping with a temporary gives the list's storage back, which clear() alone would not do. The
// list holds plain pointers, so the controls themselves are not destroyed.
void FlowLayout::Release() { std::vector<Glyph*>().swap(controls); }

void FlowLayout::Arrange(int32_t startX, int32_t startY, int32_t* width, int32_t* height) const {
    // width and height are read as the available size here and overwritten with the used size at
    // the end. A null pointer counts as 0 available, which with wrapping on puts each control of
    // nonzero run size on a line of its own.
    const int32_t availableW = width ? *width : 0, availableH = height ? *height : 0;
    if (controls.empty()) {
        if (width)
            *width = 0;
        if (height)
            *height = 0;
        return;
    }
    // The run axis is x in row mode, y in column mode; "across" is the other axis.
    const bool columns = vertical != 0;
    const int64_t available = columns ? availableH : availableW;
    const int64_t runSpacing = columns ? verticalSpacing : horizontalSpacing;
    const int64_t lineSpacing = columns ? horizontalSpacing : verticalSpacing;
    const int64_t runStart = columns ? startY : startX;
    auto runSize = [columns](const Glyph* g) { return int64_t(columns ? HeightOf(g) : WidthOf(g)); };
    auto acrossSize = [columns](const Glyph* g) { return int64_t(columns ? WidthOf(g) : HeightOf(g)); };

    int64_t lineTop = columns ? startX : startY;
    int64_t lineLength = 0, lineThickness = 0, longest = 0;
    size_t lineFirst = 0;
    // Controls are placed only when their line is complete, because their alignment depends on the
    // thickest control in it. The lambda moves the controls from lineFirst up to, but not
    // including, end, and reads the line state by reference, so it must run before that state is
    // reset for the next line.
    auto closeLine = [&](size_t end) {
        int64_t at = runStart;
        for (size_t i = lineFirst; i < end; ++i) {
            Glyph* g = controls[i];
            // An alignment outside 0 to 2 leaves the controls where they are, while the line is
            // still measured and counts towards the returned size.
            if (g && alignment >= 0 && alignment <= 2) {
                const int64_t across = lineTop + AlignOffset(alignment, lineThickness, acrossSize(g));
                if (columns)
                    Glyph::Move(g, int32_t(across), int32_t(at));
                else
                    Glyph::Move(g, int32_t(at), int32_t(across));
            }
            at += runSize(g) + runSpacing;
        }
        longest = std::max(longest, lineLength);
    };
    for (size_t i = 0; i < controls.size(); ++i) {
        const int64_t run = runSize(controls[i]), across = acrossSize(controls[i]);
        // With 100 available and spacing 5, runs of 40 and 50 share a line (95), and a following
        // 30 would need 130, so it starts a new one. The lineLength > 0 test keeps a control
        // larger than the available size from leaving an empty line before it.
        if (wrap && lineLength > 0 && lineLength + runSpacing + run > available) {
            closeLine(i);
            lineTop += lineThickness + lineSpacing;
            lineFirst = i;
            lineLength = run;
            lineThickness = across;
            continue;
        }
        lineThickness = std::max(lineThickness, across);
        if (lineLength > 0)
            lineLength += runSpacing;
        lineLength += run;
    }
    // The loop closes a line only when a later control wraps, so the last line is still open here.
    closeLine(controls.size());
    // lineTop is the start of the last line, so adding its thickness gives the extent without
    // trailing line spacing.
    const int64_t usedAcross = lineTop + lineThickness - (columns ? startX : startY);
    if (width)
        *width = int32_t(columns ? usedAcross : longest);
    if (height)
        *height = int32_t(columns ? longest : usedAcross);
}

GridCell& GridLayout::SetCell(uint32_t row, uint32_t column, Glyph* control, int32_t horizontal, int32_t vertical,
                              int32_t columnSpan) {
    // Rows and cells are created on demand, and the gaps hold default cells. The returned
    // reference can dangle once a later call adds cells to the same row.
    while (rows.size() <= row) {
        rows.emplace_back();
        if (rowReserve > 0)
            rows.back().reserve(rowReserve);
    }
    std::vector<GridCell>& cells = rows[row];
    while (cells.size() <= column)
        cells.emplace_back();
    // columnSpan counts the extra columns beyond the first: column 1 with span 2 covers columns 1
    // to 3 and needs a count of 4. A negative span counts as 0.
    const int64_t reach = int64_t(column) + std::max(columnSpan, 0) + 1;
    columnCount = uint32_t(std::max<int64_t>(columnCount, reach));
    GridCell& cell = cells[column];
    cell.control = control;
    cell.horizontal = horizontal;
    cell.vertical = vertical;
    // Each call resets the row span, so a caller that wants one sets it on the returned cell
    // afterwards.
    cell.rowSpan = 0;
    cell.columnSpan = columnSpan;
    return cell;
}

GridCell& GridLayout::SetCellAligned(uint32_t row, uint32_t column, Glyph* control, int32_t code,
                                     int32_t columnSpan) {
    return SetCell(row, column, control, AlignHorizontal(code), AlignVertical(code), columnSpan);
}

void GridLayout::Clear() {
    for (std::vector<GridCell>& cells : rows)
        cells.clear();
    rows.clear();
}

namespace {

// Widens the last covered track (uniform: the common size) so a spanning control fits its tracks.
void FitSpan(std::vector<int64_t>& tracks, int64_t& largest, bool uniform, int64_t spacing, size_t first,
             int64_t span, int64_t need) {
    // span is the number of extra tracks, so a span of 0 needs no fitting: the first pass in
    // Arrange has already measured that control.
    if (span <= 0 || tracks.empty() || first >= tracks.size())
        return;
    const size_t last = std::min(tracks.size() - 1, first + size_t(span));
    int64_t covered = span * spacing;
    if (uniform) {
        // Uniform tracks still hold their individual sizes at this point, since FitTracks
        // equalises them later, so the common size is used instead of their sum.
        covered += (span + 1) * largest;
    } else {
        for (size_t k = first; k <= last; ++k)
            covered += tracks[k];
    }
    if (covered >= need)
        return;
    // Uniform example: span 1, spacing 4 and a common size of 20 cover 44. A need of 60 raises the
    // common size by 16 / 2 to 28, and 28 + 4 + 28 is 60.
    if (uniform)
        largest += (need - covered) / (span + 1);
    else
        tracks[last] += need - covered;
}

// Sizes one axis: uniform tracks take the largest size; a total below the available size is stretched to fill it
// (each track but the last grows by surplus / count, the last takes the rest). Returns the size used.
int64_t FitTracks(std::vector<int64_t>& tracks, bool uniform, int64_t largest, int64_t spacing, int64_t available) {
    // Needs at least one track, which Arrange ensures by returning early for an empty grid.
    const int64_t count = int64_t(tracks.size());
    int64_t total = 0;
    for (int64_t& t : tracks) {
        if (uniform)
            t = largest;
        total += t;
    }
    total += spacing * (count - 1);
    // Tracks are never shrunk, so the result may exceed the available size. With 0 available they
    // keep their measured size.
    if (total >= available)
        return total;
    // A surplus of 10 over three tracks gives a share of 3: the first two grow by 3 and the last
    // by 4, so no pixel is lost to rounding.
    const int64_t surplus = available - total, share = surplus / count;
    for (int64_t k = 0; k + 1 < count; ++k)
        tracks[size_t(k)] += share;
    tracks.back() += surplus - share * (count - 1);
    return available;
}

int32_t ResolveAlign(int32_t alignment, int32_t fallback) { return alignment == kGridAlignDefault ? fallback : alignment; }

}  // namespace

void GridLayout::Arrange(int32_t startX, int32_t startY, int32_t* width, int32_t* height) const {
    // An empty grid leaves width and height untouched, unlike FlowLayout::Arrange, which sets them
    // to 0.
    if (rows.empty() || columnCount == 0)
        return;
    std::vector<int64_t> rowHeights(rows.size(), 0), columnWidths(columnCount, 0);
    int64_t tallest = 0, widest = 0;
    bool spans = false;
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size() && c < columnWidths.size(); ++c) {
            const GridCell& cell = rows[r][c];
            if (!cell.control)
                continue;
            if (cell.rowSpan > 0 || cell.columnSpan > 0)
                spans = true;
            // A control that spans rows is left out of the row heights here, as its height is
            // shared by several rows. The same holds for columns below, and each axis is judged
            // separately.
            if (cell.rowSpan <= 0) {
                rowHeights[r] = std::max<int64_t>(rowHeights[r], HeightOf(cell.control));
                tallest = std::max(tallest, rowHeights[r]);
            }
            if (cell.columnSpan <= 0) {
                columnWidths[c] = std::max<int64_t>(columnWidths[c], WidthOf(cell.control));
                widest = std::max(widest, columnWidths[c]);
            }
        }
    }
    // Spans are fitted in a second pass because they need the finished sizes of the single tracks.
    // Each fit sees the widening done by those before it.
    if (spans) {
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < rows[r].size() && c < columnWidths.size(); ++c) {
                const GridCell& cell = rows[r][c];
                if (!cell.control)
                    continue;
                FitSpan(columnWidths, widest, uniformColumns != 0, columnSpacing, c, cell.columnSpan,
                        WidthOf(cell.control));
                FitSpan(rowHeights, tallest, uniformRows != 0, rowSpacing, r, cell.rowSpan, HeightOf(cell.control));
            }
        }
    }
    const int64_t usedW = FitTracks(columnWidths, uniformColumns != 0, widest, columnSpacing, width ? *width : 0);
    const int64_t usedH = FitTracks(rowHeights, uniformRows != 0, tallest, rowSpacing, height ? *height : 0);

    int64_t y = startY;
    for (size_t r = 0; r < rows.size(); ++r) {
        int64_t x = startX;
        for (size_t c = 0; c < rows[r].size() && c < columnWidths.size(); ++c) {
            const GridCell& cell = rows[r][c];
            if (cell.control) {
                int64_t cellW = columnWidths[c], cellH = rowHeights[r];
                // A spanning cell also takes in the spacing between its tracks: columns of 30 and
                // 40 with spacing 5 make a cell 75 wide. The bound stops a span at the edge of the
                // grid.
                for (int64_t k = 1; k <= cell.columnSpan && c + size_t(k) < columnWidths.size(); ++k)
                    cellW += int64_t(columnSpacing) + columnWidths[c + size_t(k)];
                for (int64_t k = 1; k <= cell.rowSpan && r + size_t(k) < rowHeights.size(); ++k)
                    cellH += int64_t(rowSpacing) + rowHeights[r + size_t(k)];
                const int32_t h = ResolveAlign(cell.horizontal, defaultHorizontal);
                const int32_t v = ResolveAlign(cell.vertical, defaultVertical);
                // The control's own size is read before the resize and passed back on an axis that
                // does not stretch, so that axis keeps its size.
                const int64_t w0 = WidthOf(cell.control), h0 = HeightOf(cell.control);
                Glyph::Move(cell.control, int32_t(x + AlignOffset(h, cellW, w0)),
                            int32_t(y + AlignOffset(v, cellH, h0)));
                Glyph::Resize(cell.control, int32_t(h == kGridAlignStretch ? cellW : w0),
                              int32_t(v == kGridAlignStretch ? cellH : h0));
            }
            // Advances for an empty cell too, which keeps later cells in line with their columns.
            x += columnWidths[c] + int64_t(columnSpacing);
        }
        y += rowHeights[r] + int64_t(rowSpacing);
    }
    if (width)
        *width = int32_t(usedW);
    if (height)
        *height = int32_t(usedH);
}

// A code packs both alignments as horizontal + 4 * vertical: 6 is horizontal 2 and vertical 1.
// Anything outside 0 to 15 selects the layout's default on both axes.
int32_t AlignHorizontal(int32_t code) { return code >= 0 && code <= 15 ? code % 4 : kGridAlignDefault; }

int32_t AlignVertical(int32_t code) { return code >= 0 && code <= 15 ? code / 4 : kGridAlignDefault; }

int32_t AlignCombine(int32_t horizontal, int32_t vertical, const GridLayout& layout) {
    if (horizontal == kGridAlignDefault)
        horizontal = layout.defaultHorizontal;
    if (vertical == kGridAlignDefault)
        vertical = layout.defaultVertical;
    // 16 lies just past the valid codes, so AlignHorizontal and AlignVertical read it back as the
    // default.
    if (horizontal < 0 || vertical < 0 || horizontal > 3 || vertical > 3)
        return 16;
    return horizontal + 4 * vertical;
}
