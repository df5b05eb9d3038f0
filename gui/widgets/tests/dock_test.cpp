// Dock: the wrapping grid shape, where the items land, the height that follows the content, the items the grid
// leaves out (freed with the dock), item insertion and removal, skin changes, copies and the dock of a Wnd.
#include <string>
#include <vector>

#include "gui/widgets/dock.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/widgets/wnd.h"
#include "tools/test_rows.h"

namespace {

constexpr int32_t kItemHeight = 12;

class DockTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        GlyphClass::SetDefaultSkin(skin_);
        MakeDesktop();
    }
    void TearDown() override {
        GlyphClass::SetDefaultSkin(nullptr);
        wtest::SkinTest::TearDown();
    }
    // A dock of the given outer width holding one logging item per width, in order.
    Glyph* MakeDock(const std::vector<int32_t>& widths, int32_t width = 200) {
        Glyph* dock = New(DockClassId, desktop_, 20, 30, width, 0);
        for (int32_t w : widths) {
            Glyph* item = Make(nullptr, 0, 0, w, kItemHeight);
            Dock::InsertItem(dock, item, Dock::GetItemCount(dock));
        }
        return dock;
    }
    static Glyph* Grid(Glyph* dock) { return Dock::Data(dock)->grid; }
};

struct ShapeCase {
    const char* name;
    std::vector<int32_t> widths;
    int32_t inner;
    int32_t columns, rows;
};

// The grid takes as many columns as the first row holds (an item fits while its right edge stays strictly inside
// the width) and as many rows as the flow needs; item i sits in cell (i mod columns, i div columns) when that cell
// exists and in no tree otherwise.
const ShapeCase kDockShapeTestCases[] = {
    ShapeCase{"ThreeOf40In100", {40, 40, 40}, 100, 2, 2},
    ShapeCase{"ThreeOf40In120FillExactlyIsNoFit", {40, 40, 40}, 120, 2, 2},
    ShapeCase{"ThreeOf40In121", {40, 40, 40}, 121, 3, 1},
    ShapeCase{"OneWiderThanTheDock", {150}, 100, 1, 1},
    ShapeCase{"FirstRowOfOneLeavesTheRestOut", {60, 60, 10, 10, 10, 10}, 100, 1, 3},
    ShapeCase{"NoItems", {}, 100, 0, 0}};

class DockShapeTestRow : public DockTest {
public:
    void GridShapeAndCells(const ShapeCase& c) {
        Glyph* dock = MakeDock(c.widths);
        Dock::Layout(dock, c.inner);
        Glyph* grid = Grid(dock);
        EXPECT_EQ(GridView::GetColumnCount(grid), c.columns);
        EXPECT_EQ(GridView::GetRowCount(grid), c.rows);
        for (int32_t i = 0; i < int32_t(c.widths.size()); ++i) {
            Glyph* item = Dock::GetItem(dock, i);
            const bool placed = c.columns > 0 && i / c.columns < c.rows;
            Glyph* cell = placed ? GridView::GetCell(grid, i % c.columns, i / c.columns) : nullptr;
            EXPECT_EQ(Glyph::GetParent(item), cell) << "item " << i;
            EXPECT_EQ(item->x, 0);
            EXPECT_EQ(item->y, 0);
        }
    }
};

TEST(DockShapeTest, GridShapeAndCells) {
    for (const ShapeCase& c : kDockShapeTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<DockShapeTestRow>([&](DockShapeTestRow& row) { row.GridShapeAndCells(c); });
    }
}

TEST_F(DockTest, HeightFollowsTheContentInsideTheBorders) {
    AddFrame("dock", 5, 3);
    Glyph* dock = MakeDock({});
    const int32_t sides = Frame::GetLeftWidth(dock) + Frame::GetRightWidth(dock);
    const int32_t caps = Frame::GetTopHeight(dock) + Frame::GetBottomHeight(dock);
    ASSERT_EQ(sides, 6);
    ASSERT_EQ(caps, 6);
    Glyph::Resize(dock, 100 + sides, 50);
    EXPECT_EQ(dock->height, caps);  // no items: no content
    for (int i = 0; i < 3; ++i)
        Dock::InsertItem(dock, Make(nullptr, 0, 0, 40, kItemHeight), 0);
    // Two columns of 40 in an inner width of 100: two rows.
    EXPECT_EQ(dock->width, 100 + sides);
    EXPECT_EQ(dock->height, 2 * kItemHeight + caps);
    // The third item wraps to the second row, at the left under the first.
    Glyph* client = Window::GetClient(dock);
    Glyph* third = Dock::GetItem(dock, 2);
    EXPECT_EQ(third->absX - client->absX, 0);
    EXPECT_EQ(third->absY - client->absY, kItemHeight);
    EXPECT_EQ(Dock::GetItem(dock, 1)->absX - client->absX, 40);

    // One more pixel of inner width gives one row of three.
    Glyph::Resize(dock, 121 + sides, 0);
    EXPECT_EQ(dock->height, kItemHeight + caps);
    EXPECT_EQ(third->absX - client->absX, 80);
}

TEST_F(DockTest, ItemsTheGridLeavesOutAreFreedWithTheDock) {
    Glyph* dock = MakeDock({60, 60, 10, 10, 10, 10}, 100);
    std::vector<Glyph*> items;
    for (int32_t i = 0; i < Dock::GetItemCount(dock); ++i)
        items.push_back(Dock::GetItem(dock, i));
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(Glyph::GetParent(items[3]), nullptr);
    Glyph::Free(dock);
    for (Glyph* item : items)
        EXPECT_FALSE(Alive(item));
}

TEST_F(DockTest, InsertRemoveAndDetach) {
    Glyph* dock = MakeDock({30, 30, 30});
    Glyph* a = Dock::GetItem(dock, 0);
    Glyph* b = Dock::GetItem(dock, 1);
    Glyph* c = Dock::GetItem(dock, 2);

    // Out of range, null, a listed item and the dock's own ancestor are refused.
    Glyph* extra = Make(nullptr, 0, 0, 30, kItemHeight);
    Dock::InsertItem(dock, extra, 4);
    Dock::InsertItem(dock, extra, -1);
    Dock::InsertItem(dock, nullptr, 0);
    Dock::InsertItem(dock, b, 0);
    Dock::InsertItem(dock, desktop_, 0);
    EXPECT_EQ(Dock::GetItemCount(dock), 3);

    Dock::InsertItem(dock, extra, 1);  // after item 0
    EXPECT_EQ(Dock::GetItem(dock, 1), extra);
    EXPECT_EQ(Dock::GetItem(dock, 4), nullptr);
    EXPECT_EQ(Dock::GetItemCount(dock), 4);

    EXPECT_EQ(Dock::DetachItemAt(dock, 1), extra);
    EXPECT_EQ(Glyph::GetParent(extra), nullptr);
    EXPECT_TRUE(Alive(extra));
    EXPECT_EQ(Dock::DetachItemAt(dock, 7), nullptr);

    Dock::RemoveItemAt(dock, 1);
    EXPECT_FALSE(Alive(b));
    EXPECT_EQ(Dock::GetItemCount(dock), 2);
    EXPECT_EQ(Dock::GetItem(dock, 0), a);
    EXPECT_EQ(Dock::GetItem(dock, 1), c);
    // The two left share the first row again.
    EXPECT_EQ(GridView::GetColumnCount(Grid(dock)), 2);
    EXPECT_EQ(Glyph::GetParent(c), GridView::GetCell(Grid(dock), 1, 0));

    Glyph::Free(extra);
    EXPECT_EQ(Dock::GetItemCount(desktop_), -1);
    EXPECT_EQ(Dock::GetItem(desktop_, 0), nullptr);
}

TEST_F(DockTest, RepeatedSkinChangesKeepTheInnerWidth) {
    AddFrame("dock", 4, 4);
    Glyph* dock = New(DockClassId, desktop_, 0, 0, 0, 0);
    Glyph::Resize(dock, 108, 0);
    Glyph::SetSkin(dock, skin_);
    Glyph::SetSkin(dock, skin_);
    EXPECT_EQ(dock->width, 108);
    EXPECT_EQ(dock->height, 8);
}

TEST_F(DockTest, ACopyListsTheItemsOfItsCells) {
    Glyph* dock = MakeDock({40, 40, 40}, 100);
    Glyph* copy = Glyph::Create(-1, dock);
    ASSERT_NE(copy, nullptr);
    Glyph* grid = Grid(copy);
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(Glyph::IsDescendantOf(grid, copy));
    ASSERT_EQ(Dock::GetItemCount(copy), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Glyph::GetParent(Dock::GetItem(copy, i)), GridView::GetCell(grid, i % 2, i / 2));
    Glyph::Free(copy);
}

TEST_F(DockTest, AWndPutsItsClientUnderTheDock) {
    Glyph* wnd = New(WndClassId, desktop_, 50, 50, 300, 200);
    Glyph* dock = Wnd::GetDock(wnd);
    ASSERT_NE(Dock::Data(dock), nullptr);
    Glyph* client = Window::GetClient(wnd);
    const int32_t top = client->y;
    Dock::InsertItem(dock, Make(nullptr, 0, 0, 40, 16), 0);
    EXPECT_EQ(dock->height, 16);
    EXPECT_EQ(client->y, top + 16);
}

}  // namespace
