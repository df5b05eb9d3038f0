// Flow and grid layouts on real glyphs: wrapping, alignment, measuring only, track stretching and spans.
#include "gui/widgets/flow_grid_layout.h"

#include <gtest/gtest.h>

#include "gui/glyph.h"
#include "gui/tests/gui_fixture.h"
#include "tools/test_rows.h"

namespace {

class FlowGridTest : public guitest::GuiTest {
protected:
    Glyph* Box(int w, int h) { return Make(nullptr, -1000, -1000, w, h); }
    static int X(const Glyph* g) { return g->x; }
    static int Y(const Glyph* g) { return g->y; }
};

TEST_F(FlowGridTest, FlowRowsWrapStrictlyAndAlign) {
    FlowLayout flow;
    flow.Init(0);
    int w = 100, h = 100;
    flow.Arrange(10, 10, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    // Three 20-wide controls with spacing 5 end exactly at 70: one row (the test is strictly greater).
    Glyph* a = Box(20, 10);
    Glyph* b = Box(20, 30);
    Glyph* c = Box(20, 20);
    for (Glyph* g : {a, b, c})
        flow.Insert(-1, g);
    flow.horizontalSpacing = 5;
    flow.verticalSpacing = 3;
    w = 70, h = 0;
    flow.Arrange(10, 100, &w, &h);
    EXPECT_EQ(w, 70);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(X(c), 10 + 50);
    EXPECT_EQ(Y(a), 100 + 10);  // centred: (30 - 10) / 2
    EXPECT_EQ(Y(c), 100 + 5);

    // One pixel less: c starts the second row below the first row's height and the spacing.
    w = 69;
    flow.alignment = 2;
    flow.Arrange(0, 0, &w, &h);
    EXPECT_EQ(w, 45);
    EXPECT_EQ(h, 30 + 3 + 20);
    EXPECT_EQ(Y(a), 20);  // bottom of the 30-high row
    EXPECT_EQ(X(c), 0);
    EXPECT_EQ(Y(c), 33);

    // Alignment 5 measures only: nothing moves.
    flow.alignment = 5;
    Glyph::Move(a, 500, 500);
    w = 69;
    flow.Arrange(0, 0, &w, &h);
    EXPECT_EQ(X(a), 500);
    EXPECT_EQ(w, 45);

    // Wrapping off keeps one row however narrow the space.
    flow.alignment = 0;
    flow.wrap = 0;
    w = 1;
    flow.Arrange(0, 0, &w, &h);
    EXPECT_EQ(w, 70);
    EXPECT_EQ(Y(c), 0);
}

TEST_F(FlowGridTest, FlowWideControlAndEmptySlotAndColumns) {
    FlowLayout flow;
    flow.Init(0);
    flow.alignment = 0;
    flow.horizontalSpacing = 4;
    Glyph* wide = Box(120, 10);
    Glyph* small = Box(10, 10);
    flow.Insert(-1, small);
    flow.Insert(-1, nullptr);  // 0 x 0, keeps its spacing
    flow.Insert(-1, wide);
    int w = 50, h = 0;
    flow.Arrange(0, 0, &w, &h);
    // small + spacing + empty slot fit; the wide control gets a row of its own and sets the used width.
    EXPECT_EQ(w, 120);
    EXPECT_EQ(X(wide), 0);
    EXPECT_EQ(Y(wide), 10);

    flow.Swap(0, 2);
    flow.Swap(0, 9);  // ignored
    EXPECT_EQ(flow.controls[0], wide);
    flow.RemoveLast();
    EXPECT_EQ(flow.controls.size(), 2u);

    // Column mode: down from the start y, wrapping against the height; alignment places across the column.
    FlowLayout column;
    column.Init(1);
    column.verticalSpacing = 2;
    column.horizontalSpacing = 6;
    Glyph* p = Box(30, 20);
    Glyph* q = Box(10, 20);
    Glyph* r = Box(8, 20);
    for (Glyph* g : {p, q, r})
        column.Insert(-1, g);
    w = 0, h = 42;
    column.Arrange(5, 7, &w, &h);
    EXPECT_EQ(Y(q), 7 + 22);
    EXPECT_EQ(X(q), 5 + 10);  // centred in the 30-wide column
    EXPECT_EQ(X(r), 5 + 30 + 6);
    EXPECT_EQ(Y(r), 7);
    EXPECT_EQ(w, 30 + 6 + 8);
    EXPECT_EQ(h, 42);
    column.Release();
    EXPECT_TRUE(column.controls.empty());
}

struct GridRow {
    const char* name;
    int align;  // horizontal alignment of the single cell
    int expectX, expectW;
};

class SingleCellGrid : public FlowGridTest {
public:
    void SetRow(const GridRow& r) { row = r; }
    void Run() {
        GridLayout grid;
        Glyph* g = Box(50, 10);
        grid.SetCell(0, 0, g, row.align, kGridAlignStart, 0);
        int w = 80, h = 10;
        grid.Arrange(100, 0, &w, &h);
        EXPECT_EQ(w, 80);  // the surplus 30 all goes to the only column
        EXPECT_EQ(X(g), row.expectX);
        EXPECT_EQ(g->width, row.expectW);
    }
    GridRow row{};
};

TEST(GridLayoutRows, SingleFiftyInEighty) {
    const GridRow rows[] = {
        {"start", 0, 100, 50},
        {"centre", 1, 115, 50},
        {"end", 2, 130, 50},
        {"stretch", 3, 100, 80},
        {"default (start)", 4, 100, 50},
    };
    testrows::ForEachRow<SingleCellGrid>(rows, testrows::kRowName);
}

TEST_F(FlowGridTest, GridSurplusSpansAndEmptyRows) {
    GridLayout grid;
    grid.columnSpacing = 5;
    Glyph* c0 = Box(10, 10);
    Glyph* c1 = Box(10, 10);
    Glyph* c2 = Box(10, 10);
    grid.SetCell(0, 0, c0, 0, 0, 0);
    grid.SetCell(0, 1, c1, 0, 0, 0);
    grid.SetCell(0, 2, c2, 0, 0, 0);
    int w = 62, h = 0;
    grid.Arrange(0, 0, &w, &h);
    // Total 40, surplus 22: columns 17, 17 and 18.
    EXPECT_EQ(w, 62);
    EXPECT_EQ(X(c1), 17 + 5);
    EXPECT_EQ(X(c2), 17 + 5 + 17 + 5);
    EXPECT_EQ(h, 10);

    // A spanning control wider than its two columns plus one spacing widens the second column by the difference.
    GridLayout span;
    span.columnSpacing = 5;
    span.rowSpacing = 2;
    Glyph* top = Box(60, 8);
    Glyph* left = Box(20, 10);
    Glyph* right = Box(20, 10);
    span.SetCell(0, 0, top, kGridAlignStretch, 0, 1);
    span.SetCell(1, 0, left, 0, 0, 0);
    span.SetCell(1, 1, right, 0, 0, 0);
    EXPECT_EQ(span.columnCount, 2u);
    w = 0, h = 0;
    span.Arrange(0, 0, &w, &h);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(X(right), 25);
    EXPECT_EQ(Y(right), 10);
    EXPECT_EQ(top->width, 60);  // stretched over both columns
    EXPECT_EQ(h, 8 + 2 + 10);

    // Row 3 of an empty grid: rows 0-3, the first three empty and placing nothing.
    GridLayout sparse;
    Glyph* only = Box(12, 12);
    sparse.SetCellAligned(3, 1, only, 14, 0);
    ASSERT_EQ(sparse.rows.size(), 4u);
    EXPECT_TRUE(sparse.rows[0].empty());
    EXPECT_EQ(sparse.rows[3][1].horizontal, 2);
    EXPECT_EQ(sparse.rows[3][1].vertical, 3);
    EXPECT_EQ(sparse.rows[3][0].control, nullptr);
    w = 0, h = 0;
    sparse.Arrange(0, 0, &w, &h);
    EXPECT_EQ(Y(only), 0);
    sparse.Clear();
    EXPECT_TRUE(sparse.rows.empty());
    EXPECT_EQ(sparse.columnCount, 2u);
}

TEST(GridAlignCodes, DecodeAndCombine) {
    EXPECT_EQ(AlignHorizontal(14), 2);
    EXPECT_EQ(AlignVertical(14), 3);
    EXPECT_EQ(AlignHorizontal(16), 4);
    EXPECT_EQ(AlignVertical(16), 4);
    EXPECT_EQ(AlignHorizontal(-1), 4);
    GridLayout grid;
    grid.defaultHorizontal = 1;
    grid.defaultVertical = 4;
    EXPECT_EQ(AlignCombine(4, 2, grid), 1 + 8);
    EXPECT_EQ(AlignCombine(0, 4, grid), 16);
}

}  // namespace
