// GridView and Cell: new cells, layout with line width and padding, growing that keeps contents, removing rows and
// the current and hover cells that must never name a freed cell.
#include "gui/widgets/grid_view.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tests/skin_fixture.h"

namespace {

class GridViewTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        MakeDesktop();
        grid_ = New(GridViewClassId, desktop_, 10, 10, 300, 200);
    }
    Glyph* grid_ = nullptr;
};

TEST_F(GridViewTest, NewCellsAreHoverTrackedAndEmpty) {
    GridView::SetSize(grid_, 3, 1);
    ASSERT_EQ(GridView::GetColumnCount(grid_), 3);
    ASSERT_EQ(GridView::GetRowCount(grid_), 1);
    for (int32_t c = 0; c < 3; ++c) {
        Glyph* cell = GridView::GetCell(grid_, c, 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(Cell::Data(cell)->cellFlags, uint32_t(CELL_CURRENTABLE | CELL_HOVERABLE));
        EXPECT_TRUE(Glyph::TestFlag(cell, GF_HOVER_TRACKED));
        EXPECT_EQ(cell->width, 0);
        EXPECT_EQ(cell->x, 0);
    }
    EXPECT_EQ(GridView::GetCell(grid_, 3, 0), nullptr);
    EXPECT_EQ(GridView::GetRowCount(desktop_), -1);
}

TEST_F(GridViewTest, LineWidthAndPaddingPlaceTheCells) {
    GridView::SetSize(grid_, 2, 1);
    GridView::SetLineWidth(grid_, 1);
    GridView::SetCellPadding(grid_, 2);
    GridView::SetColumnWidth(grid_, 0, 14);  // a cell of 10 plus twice the padding
    GridView::SetColumnWidth(grid_, 1, 14);
    EXPECT_EQ(GridView::GetCell(grid_, 0, 0)->width, 10);
    // line 1 + padding 2 = 3; then 3 + 10 + 4 + 1 = 18.
    EXPECT_EQ(GridView::GetCell(grid_, 0, 0)->x, 3);
    EXPECT_EQ(GridView::GetCell(grid_, 1, 0)->x, 18);
    EXPECT_EQ(GridView::GetColumnWidth(grid_, 1), 14);
    // Negative widths and paddings are refused.
    GridView::SetLineWidth(grid_, -1);
    GridView::SetCellPadding(grid_, -4);
    EXPECT_EQ(GridView::GetLineWidth(grid_), 1);
    EXPECT_EQ(GridView::GetCellPadding(grid_), 2);
}

TEST_F(GridViewTest, GrowingKeepsContentsAndSizes) {
    GridView::SetSize(grid_, 2, 2);
    Glyph* s[2][2];
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 2; ++c) {
            s[c][r] = String::CreateWithNumber(c + 10 * r);
            GridView::AddToCell(grid_, c, r, s[c][r]);
        }
    GridView::SetColumnWidth(grid_, 1, 30);
    GridView::SetRowHeight(grid_, 0, 12);
    GridView::SetSize(grid_, 3, 3);
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 2; ++c)
            EXPECT_EQ(Glyph::GetParent(s[c][r]), GridView::GetCell(grid_, c, r));
    // A new cell takes its old column's width and its old row's height where they existed.
    EXPECT_EQ(GridView::GetCell(grid_, 1, 2)->width, 30);
    EXPECT_EQ(GridView::GetCell(grid_, 2, 0)->height, 12);
    EXPECT_EQ(GridView::GetCell(grid_, 2, 2)->width, 0);
    int32_t c = -1, r = -1;
    EXPECT_EQ(GridView::FindCell(grid_, Glyph::GetParent(s[1][1]), &c, &r), 1);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(r, 1);
}

TEST_F(GridViewTest, FreedCellsLeaveNoCurrentOrHoverCell) {
    GridView::SetSize(grid_, 2, 2);
    Glyph* current = GridView::SetCurrentCell(grid_, 1, 0);
    ASSERT_NE(current, nullptr);
    GlyphMessage enter = MakeMessage(GM_POINTER_ENTERED);
    Glyph::SendMessage(GridView::GetCell(grid_, 1, 1), &enter);
    ASSERT_EQ(GridView::Data(grid_)->hoverCell, GridView::GetCell(grid_, 1, 1));
    GridView::RemoveRow(grid_, 1);
    EXPECT_EQ(GridView::GetCurrentCell(grid_), nullptr);
    EXPECT_EQ(GridView::Data(grid_)->hoverCell, nullptr);
    EXPECT_EQ(GridView::GetRowCount(grid_), 1);
    EXPECT_NE(GridView::GetCell(grid_, 1, 0), nullptr);
    // A press makes a cell current only when it may be.
    GridView::SetCellCurrentable(grid_, 0, 0, 0);
    GlyphMessage press = MakeMessage(GM_BUTTON_DOWN);
    Glyph::SendMessage(GridView::GetCell(grid_, 0, 0), &press);
    EXPECT_EQ(GridView::GetCurrentCell(grid_), nullptr);
    Glyph::SendMessage(GridView::GetCell(grid_, 1, 0), &press);
    EXPECT_EQ(GridView::GetCurrentCell(grid_), GridView::GetCell(grid_, 1, 0));
    Desktop::Draw();
}

}  // namespace
