// The item slot list: a grid flows its slots' controls in rows and makes room for the scroll bar when they overflow,
// shares slots with other lists without freeing them, grows and shrinks from the end; a list turns its slots into
// list box rows (the cost column hidden for pack and corpse slots) and taking an item empties its row.
#include <gtest/gtest.h>

#include <vector>

#include "gui/glyph.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/widget_classes.h"
#include "ui/items/item_slot.h"
#include "ui/items/item_slot_list.h"
#include "ui/items/tests/items_fixture.h"

namespace {

int g_made = 0;

InventorySlot* MakeSlot(void*, int32_t kind, int32_t index, Glyph* parent) {
    ++g_made;
    return new InventorySlot(kind, index, parent, 0, 0, 1, -1);
}

class ItemSlotListTest : public itest::ItemsTest {
protected:
    void SetUp() override {
        ItemsTest::SetUp();
        desktop_ = MakeDesktop();
        g_made = 0;
    }
    Glyph* desktop_ = nullptr;
};

TEST_F(ItemSlotListTest, AGridFlowsItsSlotsAndLeavesRoomForTheScrollBar) {
    ItemSlotList list(0, true);
    ASSERT_TRUE(list.CreateGrid(desktop_, 1, 1, 200, 200));
    list.SetSlotMaker(MakeSlot, nullptr);
    list.Fill(6);
    EXPECT_EQ(g_made, 6);
    // 48-pixel controls, one pixel apart: four fit in 198.
    list.Layout(200, 200);
    EXPECT_EQ(list.At(3)->frame->x, 3 * 49);
    EXPECT_EQ(list.At(4)->frame->x, 0);
    EXPECT_EQ(list.At(4)->frame->y, 49);
    EXPECT_EQ(list.view->height, 97);
    // Twenty overflow 200 pixels: narrower rows beside the bar.
    list.Resize(20);
    list.Layout(200, 200);
    EXPECT_EQ(list.At(3)->frame->x, 0) << "three a row once the bar takes its room";
    EXPECT_GT(list.view->height, 198);
    list.Resize(2);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.At(1)->slot.index, 1);
}

TEST_F(ItemSlotListTest, ASharedListMovesControlsAndFreesNothing) {
    ItemSlotList owner(0, true);
    owner.SetSlotMaker(MakeSlot, nullptr);
    owner.Fill(3);
    {
        ItemSlotList grid(0, false);
        ASSERT_TRUE(grid.CreateGrid(desktop_, 0, 0, 100, 100));
        grid.Append(owner.At(2));
        grid.Insert(0, owner.At(0));
        EXPECT_EQ(grid.IndexOf(owner.At(2)), 1);
        EXPECT_EQ(Glyph::GetParent(owner.At(0)->frame), grid.view);
        EXPECT_EQ(grid.RemoveAt(0, true), owner.At(0));
        EXPECT_EQ(Glyph::GetParent(owner.At(0)->frame), nullptr);
    }
    // The grid is gone with its view; the slots are still the owner's, their controls out of it.
    EXPECT_EQ(owner.Count(), 3);
    EXPECT_EQ(Glyph::GetParent(owner.At(2)->frame), nullptr);
}

TEST_F(ItemSlotListTest, AListMakesRowsAndTakingAnItemEmptiesItsRow) {
    for (int32_t kind : {7, 6}) {
        ItemSlotList list(kind, true);
        ASSERT_TRUE(list.CreateList(desktop_, 0, 0, 247, 222, 1, 193));
        list.SetSlotMaker(MakeSlot, nullptr);
        list.Fill(64);
        ASSERT_NE(list.scroller, nullptr);
        EXPECT_EQ(Glyph::GetControlId(list.scroller), ItemSlotList::kListBoxId);
        EXPECT_EQ(ListBox::GetColumnCount(list.scroller), 3);
        EXPECT_EQ(ListBox::IsColumnHidden(list.scroller, 2), kind == 7 ? 1 : 0);
        EXPECT_EQ(ListBox::GetRowCount(list.scroller), 0);
        ItemRecord item(5, 22);
        item.count = 2;
        list.At(9)->SetItem(item);
        EXPECT_EQ(ListBox::GetRowCount(list.scroller), 1);
        EXPECT_TRUE(list.TakeItem(9));
        EXPECT_FALSE(list.TakeItem(9));
        EXPECT_FALSE(list.TakeItem(64));
        EXPECT_EQ(ListBox::GetRowCount(list.scroller), 0);
        list.SetAlpha(10);  // nothing in list mode
    }
}

}  // namespace
