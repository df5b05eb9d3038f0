// The action bars' slots: cells and drop cells, placement and swaps, busy look by channel, cooldowns, removal of
// a deleted action and the saved TOOLBAR* form.
#include "ui/character/action_bars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "ui/items/item_record.h"
#include "ui/character/tests/known_actions_table.h"
#include "ui/known_actions.h"
#include "ui/window_layout.h"

namespace {

using chartest::Actions;
using chartest::Lookup;

// Exercises the slots of the action bars as plain objects, with no window or desktop behind them.
// Define puts zeroed actions into a shared table, which the bars reach through the lookup the
// fixture installs, so a test defines its actions first and then places them. Bars split one range
// of absolute slot indices between them. A drop takes two steps: Hover records the point, then the
// drop call uses the cell under it. Cooldown times and the item source are shared by all bars too,
// which is why the fixture resets them around the tests.
KnownAction& Define(uint32_t id, int32_t channel = 0, uint32_t flags = 0, int32_t useTime = 1, double reuse = 5) {
    KnownAction& a = Actions()[id];
    // Zeroing first means a second Define of the same id leaves nothing of the earlier action, and
    // a test need only set the fields it cares about.
    std::memset(&a, 0, sizeof a);
    a.actionId = id;
    a.channel = channel;
    a.flags = flags;
    a.useTime = useTime;
    a.reuseTime = reuse;
    return a;
}

// The lookup, action table, cooldown times and item source outlive a single test. SetUp therefore
// starts from empty ones, and TearDown takes back the lookup and the item source.
class ActionBarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Actions().clear();
        ResetActionBarTimes();
        SetBarActionLookup(Lookup);
        ActionBarItemSource() = {};
    }
    void TearDown() override {
        SetBarActionLookup(nullptr);
        ActionBarItemSource() = {};
    }
};

TEST_F(ActionBarsTest, TwoBarsSplitTheIdsAndNumberTheirCells) {
    // Zero rows and columns select the default grid of 2 x 12. The fourth argument is the number
    // of bars sharing the 96 slots: one bar takes them all, two take 48 each.
    ActionBarSlots one(0, 0, 0, 1, false);
    EXPECT_EQ(one.Rows(), 2);
    EXPECT_EQ(one.Columns(), 12);
    // FirstSlot and LastSlot count from 1, while Slot, CellOf and the Place calls take indices
    // from 0, so slot 49 is index 48.
    EXPECT_EQ(one.FirstSlot(), 1);
    EXPECT_EQ(one.LastSlot(), 96);
    // A cell takes 35 pixels and the client has one more: 12 * 35 + 1 = 421 wide, 2 * 35 + 1 = 71
    // high.
    EXPECT_EQ(one.ClientWidth(), 421);
    EXPECT_EQ(one.ClientHeight(), 71);

    ActionBarSlots main(0, 2, 12, 2, false), second(1, 12, 2, 2, true);
    EXPECT_EQ(main.LastSlot(), 48);
    EXPECT_EQ(second.FirstSlot(), 49);
    EXPECT_EQ(second.LastSlot(), 96);

    struct Row {
        const ActionBarSlots* bar;
        int32_t index, x, y;
    } rows[] = {
        {&main, 0, 1, 1},    {&main, 11, 386, 1},   {&main, 12, 1, 36},
        {&second, 48, 1, 1}, {&second, 59, 1, 386}, {&second, 60, 36, 1},  // column by column
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        // CellOf takes the absolute index. On the vertical second bar, index 59 is the twelfth
        // cell down, at y = 1 + 11 * 35 = 386, and index 60 starts the next column.
        const BarCell cell = r.bar->CellOf(r.index);
        EXPECT_EQ(cell.x, r.x);
        EXPECT_EQ(cell.y, r.y);
    }
}

// Hover cells are 35 pixel steps from 0: on the main bar, (419, 69) is column 11, row 1, so index
// 1 * 12 + 11 = 23. The same grid turned vertical gives 48 + 1 * 12 + 11 = 71 for (69, 419).
TEST_F(ActionBarsTest, DropIndexFollowsTheHoverCellAndNotTheLastPixel) {
    ActionBarSlots main(0, 2, 12, 2, false), second(1, 12, 2, 2, true);
    struct Row {
        ActionBarSlots* bar;
        int32_t x, y, index;
    } rows[] = {
        {&main, 0, 0, 0},     {&main, 34, 34, 0},    {&main, 35, 0, 1},    {&main, 419, 69, 23},
        {&main, 420, 0, -1},  {&main, 0, 70, -1},    {&main, -1, 5, -1},  // the client's last pixel: no cell
        {&second, 0, 0, 48},  {&second, 0, 35, 49},  {&second, 35, 0, 60}, {&second, 69, 419, 71},
        {&second, 70, 0, -1}, {&second, 0, 420, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y));
        r.bar->Hover(r.x, r.y);
        EXPECT_EQ(r.bar->GetDropIndex(), r.index);
    }
}

TEST_F(ActionBarsTest, AutomaticPlacementFillsOnlyTheFirstTwelveOnce) {
    // Index -1 asks for automatic placement, which returns the index used, or -1 when nothing was
    // placed.
    ActionBarSlots bar(0, 2, 12, 1, false);
    Define(1), Define(2), Define(3);
    EXPECT_EQ(bar.PlaceAction(-1, 1), 0);
    EXPECT_EQ(bar.PlaceAction(-1, 1), -1);  // already there
    EXPECT_EQ(bar.PlaceAction(-1, 2), 1);
    // Explicit indices fill the rest of the first twelve. Slots 12 to 95 stay free, so the refusal
    // below comes from the limit on automatic placement and not from a full bar.
    for (int i = 2; i < 12; ++i)
        bar.PlaceAction(i, 100 + i);
    EXPECT_EQ(bar.PlaceAction(-1, 3), -1);  // the first free slot is index 12
    EXPECT_EQ(bar.GetSlotActionId(12), 0u);
}

TEST_F(ActionBarsTest, DropsMoveAndSwapWithinAndAcrossBars) {
    Define(1), Define(2), Define(3);
    ActionBarSlots main(0, 2, 12, 2, false), second(1, 12, 2, 2, true);
    main.PlaceAction(0, 1);
    main.PlaceAction(5, 2);
    second.PlaceAction(48, 3);

    // Within the bar onto an occupied cell: a swap.
    main.BeginDrag(0);
    EXPECT_FALSE(main.Slot(0)->visible);
    // x = 5 * 35 + 3 = 178 falls in column 5 of row 0, hence index 5.
    main.Hover(5 * 35 + 3, 3);
    ASSERT_TRUE(main.DropSlot(main, 0));
    EXPECT_EQ(main.GetSlotActionId(5), 1u);
    EXPECT_EQ(main.GetSlotActionId(0), 2u);
    EXPECT_TRUE(main.Slot(0)->visible);

    // Within the bar onto an empty cell: a move.
    main.BeginDrag(5);
    // The point (37, 37) is column 1, row 1, so index 12 + 1 = 13.
    main.Hover(35 + 2, 35 + 2);
    ASSERT_TRUE(main.DropSlot(main, 5));
    EXPECT_EQ(main.GetSlotActionId(13), 1u);
    EXPECT_EQ(main.Slot(5)->tag, kBarSlotEmpty);

    // Across bars: placed on the other bar (what the cell held goes to the first free slot); the source stays
    // hidden and disabled on its own bar.
    second.BeginDrag(48);
    main.Hover(3, 3);
    // The target bar does the drop and is given the source bar with its absolute index. Action 2,
    // displaced from cell 0, goes to index 1 and not back to the source bar.
    ASSERT_TRUE(main.DropSlot(second, 48));
    EXPECT_EQ(main.GetSlotActionId(0), 3u);
    EXPECT_EQ(main.GetSlotActionId(1), 2u);
    EXPECT_EQ(second.GetSlotActionId(48), 3u);
    EXPECT_FALSE(second.Slot(48)->visible);
    EXPECT_FALSE(second.Slot(48)->enabled);

    // A cancelled drag puts the slot back.
    main.BeginDrag(13);
    main.CancelDrag();
    EXPECT_TRUE(main.Slot(13)->visible && main.Slot(13)->enabled);
    EXPECT_EQ(main.DragSource(), -1);
}

TEST_F(ActionBarsTest, ItemDropOutsideTheCellsIsCancelled) {
    ActionBarSlots bar(0, 2, 12, 1, false);
    // Both coordinates lie just past the 12 x 2 cells of 35 pixels, so the drop has no cell to go
    // to.
    bar.Hover(420, 70);
    EXPECT_FALSE(bar.DropInventoryItem(0, 7, 500, kItemHasAction, 3, "Medkit", nullptr));
    for (int i = 0; i < kBarSlotIds; ++i)
        EXPECT_EQ(bar.Slot(i)->tag, kBarSlotEmpty);
    // An item without an action is refused; one with it is placed and counted.
    ActionBarItemSource().packCount = [](int32_t base) { return base == 500 ? 4 : 0; };
    bar.Hover(3, 3);
    EXPECT_FALSE(bar.DropInventoryItem(0, 7, 500, 0, 3, "Medkit", nullptr));
    // No new Hover is needed here: the refused drop before it leaves the hovered cell in place.
    // The count of 4 comes from packCount for base id 500.
    ASSERT_TRUE(bar.DropInventoryItem(0, 7, 500, kItemHasAction, 3, "Medkit", nullptr));
    EXPECT_EQ(bar.Slot(0)->item.count, 4);
    EXPECT_EQ(bar.Slot(0)->item.resolved, 1);
}

TEST_F(ActionBarsTest, BusyLookFollowsTheChannel) {
    // This reference is used after further Define calls, so the table must not move its entries
    // when it grows.
    const KnownAction& fire = Define(1, 0x1);
    Define(2, 0x1);  // shares the channel
    Define(3, 0x2);  // another channel
    // It has the same channel as the first action, so flag 0x4 alone accounts for the different
    // result at the end.
    const KnownAction& toggle = Define(4, 0x1, 0x4);
    ActionBarSlots bar(0, 2, 12, 1, false);
    bar.PlaceAction(0, 1);
    bar.PlaceAction(1, 2);
    bar.PlaceAction(2, 3);
    ItemAction itemAction;
    itemAction.actionId = 9;
    itemAction.channel = 0x1;
    ActionBarItem item;
    item.baseId = 50;
    item.itemAction = &itemAction;
    bar.PlaceItem(3, item);

    // The flag says whether the action is available, so false gives the busy look and true takes
    // it away. The item slot follows by its item action's channel, although its action id 9 is not
    // the one passed, and is disabled as well.
    bar.SetActionBusy(fire, false);
    EXPECT_EQ(bar.Slot(0)->state, 1);
    EXPECT_EQ(bar.Slot(1)->state, 1);
    EXPECT_EQ(bar.Slot(2)->state, 0);
    EXPECT_EQ(bar.Slot(3)->state, 1);
    EXPECT_EQ(bar.Slot(3)->enabled, 0);
    bar.SetActionBusy(fire, true);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bar.Slot(i)->state, 0) << i;
    EXPECT_EQ(bar.Slot(3)->enabled, 1);

    // A toggleable action gives action slots no busy look.
    bar.SetActionBusy(toggle, false);
    EXPECT_EQ(bar.Slot(0)->state, 0);
}

TEST_F(ActionBarsTest, CooldownSweepsTheActionAndItsItemSlots) {
    KnownAction& heal = Define(1, 0x4);
    ActionBarSlots bar(0, 2, 12, 1, false);
    bar.PlaceAction(0, 1);
    ItemAction itemAction;
    itemAction.actionId = 1;
    ActionBarItem item;
    item.baseId = 50;
    // The slot keeps the pointer and the bar writes coolingDown through it, so the item action
    // must live as long as the bar uses the slot.
    item.itemAction = &itemAction;
    bar.PlaceItem(1, item);
    ActionBarTimes& times = ActionTimes(1);
    times.cooldownStart = 100;
    times.cooldownEnd = 110;
    times.coolingDown = 1;
    bar.StartCooldown(heal, 100, 110);
    EXPECT_EQ(bar.Slot(0)->sweepEnd, 110);
    EXPECT_EQ(bar.Slot(1)->sweepStart, 100);
    EXPECT_EQ(itemAction.coolingDown, 1);
    EXPECT_EQ(bar.Slot(1)->enabled, 0);
    // A slot placed while the cooldown runs starts with the sweep.
    bar.PlaceAction(2, 1);
    EXPECT_EQ(bar.Slot(2)->sweepStart, 100);
    // Ending by id clears the sweep and also re-enables the item slot whose item action carries
    // that id.
    bar.EndCooldown(1);
    EXPECT_EQ(bar.Slot(0)->sweepEnd, 0);
    EXPECT_EQ(itemAction.coolingDown, 0);
    EXPECT_EQ(bar.Slot(1)->enabled, 1);
}

TEST_F(ActionBarsTest, RemovedActionLeavesEverySlotOfBothBars) {
    Define(7);
    ActionBarSlots main(0, 2, 12, 2, false), second(1, 12, 2, 2, true);
    main.PlaceAction(0, 7);
    // A 2 x 12 grid shows indices 0 to 23, but the bar owns 48 slots and removal has to cover the
    // ones not shown.
    main.PlaceAction(40, 7);  // beyond the visible 2 x 12 grid
    second.PlaceAction(60, 7);
    ItemAction itemAction;
    itemAction.actionId = 7;
    ActionBarItem item;
    item.baseId = 50;
    item.itemAction = &itemAction;
    second.PlaceItem(50, item);
    main.RemoveAction(7);
    second.RemoveAction(7);
    EXPECT_EQ(main.Slot(0)->tag, kBarSlotEmpty);
    EXPECT_EQ(main.Slot(40)->tag, kBarSlotEmpty);
    EXPECT_EQ(second.Slot(60)->tag, kBarSlotEmpty);
    // An item slot outlives the action: the item stays and only its pointer to the item action is
    // cleared.
    EXPECT_EQ(second.Slot(50)->tag, kBarSlotItem);
    EXPECT_EQ(second.Slot(50)->item.itemAction, nullptr);
}

TEST_F(ActionBarsTest, ResizeNeverExceedsTheSlotsOr24Cells) {
    ActionBarSlots bar(0, 2, 12, 2, false);  // 48 slots
    int32_t maxW = 0, maxH = 0;
    struct Row {
        int32_t w, h, rows, columns;
    } rows[] = {{421, 106, 3, 12}, {841, 106, 3, 16}, {841, 841, 2, 24}, {36, 36, 1, 1}, {10, 10, 1, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        bar.Resize(r.w, r.h, &maxW, &maxH);
        EXPECT_EQ(bar.Rows(), r.rows);
        EXPECT_EQ(bar.Columns(), r.columns);
        EXPECT_LE(bar.Rows() * bar.Columns(), bar.SlotCount());
        EXPECT_LE(maxW, 841);
        EXPECT_LE(maxH, 841);
    }
}

TEST_F(ActionBarsTest, SavedSlotsRoundTripWithAbsoluteIndices) {
    Define(11), Define(12);
    ActionBarSlots main(0, 2, 12, 2, false), second(1, 12, 2, 2, true);
    main.PlaceAction(3, 11);
    second.PlaceAction(70, 12);
    // The last argument picks the saved form: 0 writes TOOLBARITEM, 1 writes TOOLBARGEAR.
    main.PlaceSavedItem("Medkit", 5, 500, 42, 0);
    second.PlaceSavedItem("Battery Pack", 49, 600, 43, 1);
    std::string text;
    // WriteSlots appends, so both bars can share one string. Each writes in index order, not
    // placement order: 49 comes before 70 although 70 was placed first.
    main.WriteSlots(&text);
    second.WriteSlots(&text);
    EXPECT_EQ(text,
              "TOOLBARACTION_3=11\r\nTOOLBARITEM_5=500,42 Medkit\r\nTOOLBARGEAR_49=600,43 Battery Pack\r\n"
              "TOOLBARACTION_70=12\r\n");

    // Read back through the layout reader's table: one bar of all 96 now, the same absolute indices.
    ToolbarSlotTable table;
    table.slots[3] = {kToolbarAction, 0, 11, nullptr};
    table.slots[70] = {kToolbarAction, 0, 12, nullptr};
    table.slots[80] = {kToolbarAction, 0, 99, nullptr};  // no longer known: skipped
    // The entry holds 42 before the base id 500, the reverse of their order in the saved line.
    table.slots[5] = {kToolbarItem, 42, 500, strdup("Medkit")};
    ActionBarSlots one(0, 2, 12, 1, false);
    one.ApplySavedSlots(table);
    EXPECT_TRUE(one.SlotsApplied());
    EXPECT_EQ(one.GetSlotActionId(3), 11u);
    EXPECT_EQ(one.GetSlotActionId(70), 12u);
    EXPECT_EQ(one.Slot(80)->tag, kBarSlotEmpty);
    EXPECT_STREQ(one.Slot(5)->item.name, "Medkit");
    // The fixture leaves the item source empty, so nothing live matches the saved item. It keeps
    // its slot and name with a count of 0.
    EXPECT_EQ(one.Slot(5)->item.count, 0);  // not in the pack
    EXPECT_EQ(one.Slot(5)->item.resolved, 0);
}

}  // namespace
