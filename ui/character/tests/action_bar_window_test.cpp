// The action bar windows over their slots: a slot dropped through the window onto a cell of the other bar (the
// drop point picks the cell; the slot moves rather than staying behind hidden), a drop beside the cells, the
// buttons following the slots, and the saved TOOLBAR* lines read back by the layout reader into fresh bars.
#include "ui/character/action_bar_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/windows/tests/windows_fixture.h"
#include "gui/windows/tooltips.h"
#include "ui/character/action_bars.h"
#include "ui/character/effects_mgr.h"
#include "ui/character/tests/known_actions_table.h"
#include "ui/known_actions.h"
#include "ui/window_layout.h"

namespace {

using chartest::Actions;
using chartest::Lookup;

void DefineWithIcon(uint32_t id) {
    KnownAction& a = Actions()[id];
    std::memset(&a, 0, sizeof a);
    a.actionId = id;
    a.icon = 1;
}

// The text of a slot icon's tooltip (empty without one).
std::string TooltipOf(Glyph* owner) {
    Glyph* window = owner ? Glyph::GetTooltip(owner) : nullptr;
    Glyph* client = window ? Window::GetClient(window) : nullptr;
    Glyph* text = client ? Glyph::GetChild(client, 0) : nullptr;
    char out[512] = "";
    if (text)
        Edit::GetText(text, out, sizeof out);
    return out;
}

class ActionBarWindowTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        Actions().clear();
        ResetActionBarTimes();
        SetBarActionLookup(Lookup);
        for (uint32_t id : {501u, 502u, 503u})
            DefineWithIcon(id);
    }
    void TearDown() override {
        delete second_;
        delete main_;
        SetBarActionLookup(nullptr);
        Desktop::ProcessEvents();  // the glyphs left to be freed later
        FreeAllTooltips();         // the slots' tooltips (the UI manager frees them in the program)
        gwtest::WindowTest::TearDown();
    }
    // Two bars: the main one 2 x 12 at (10, 300), the second 12 x 2 vertical at (560, 10).
    void MakeBars() {
        WindowPlacement p;
        p.x = 10;
        p.y = 300;
        p.visible = 1;
        main_ = new ActionBar(0, 2, 12, 2, false);
        ASSERT_TRUE(main_->Create(desktop_, &p));
        p.x = 560;
        p.y = 10;
        second_ = new ActionBar(1, 12, 2, 2, true);
        ASSERT_TRUE(second_->Create(desktop_, &p));
    }
    // The drop message the toolkit sends the bar's client for a dragged control at a cell's middle (or anywhere).
    int32_t DropOn(ActionBar* bar, Glyph* dragged, Glyph* container, int32_t x, int32_t y) {
        GlyphMessage m = MakeMessage(GM_MAY_DROP, GlyphArg(desktop_), GlyphArg(dragged), GlyphArg(container),
                                     GlyphArg(bar->client), x, y);
        return Glyph::SendMessage(bar->client, &m);
    }
    int32_t CellX(ActionBar* bar, int32_t index) { return bar->client->absX + bar->slots.CellOf(index).x + 17; }
    int32_t CellY(ActionBar* bar, int32_t index) { return bar->client->absY + bar->slots.CellOf(index).y + 17; }

    // The tooltip of the action placed afresh in the main bar's first slot (empty without one).
    std::string TooltipOfPlaced(uint32_t id) {
        main_->slots.RemoveAction(id);
        main_->Sync();
        if (main_->slots.PlaceAction(-1, id) != 0)
            return "not placed";
        main_->Sync();
        return TooltipOf(main_->SlotIcon(0));
    }

    ActionBar* main_ = nullptr;
    ActionBar* second_ = nullptr;
};

TEST_F(ActionBarWindowTest, ASlotDroppedOnTheOtherBarMovesToTheCellUnderThePoint) {
    MakeBars();
    ASSERT_EQ(main_->slots.PlaceAction(-1, 501), 0);
    ASSERT_EQ(main_->slots.PlaceAction(-1, 502), 1);
    main_->Sync();
    Glyph* button = main_->SlotButton(1);
    ASSERT_NE(button, nullptr);
    int32_t index = -1;
    EXPECT_EQ(ActionBar::FromSlotGlyph(button, &index), main_);
    EXPECT_EQ(index, 1);

    // The drag begins on the main bar: the slot hides.
    GlyphMessage begin = MakeMessage(GM_DRAG_MAY_BEGIN, GlyphArg(desktop_), GlyphArg(button), GlyphArg(main_->client));
    EXPECT_EQ(Glyph::SendMessage(main_->client, &begin), 1);
    EXPECT_FALSE(main_->slots.Slot(1)->visible);

    // Dropped on the second bar's third cell (index 50, column by column): it is there and no longer on the main bar.
    EXPECT_EQ(DropOn(second_, button, main_->client, CellX(second_, 50), CellY(second_, 50)), 1);
    EXPECT_EQ(second_->slots.GetSlotActionId(50), 502u);
    EXPECT_NE(second_->SlotButton(50), nullptr);
    EXPECT_EQ(main_->slots.Slot(1)->tag, kBarSlotEmpty);
    EXPECT_EQ(main_->SlotButton(1), nullptr);
    EXPECT_EQ(main_->slots.GetSlotActionId(0), 501u);

    // Within a bar the drop swaps: the main bar's first slot onto its fifth cell and back.
    Glyph* first = main_->SlotButton(0);
    EXPECT_EQ(DropOn(main_, first, main_->client, CellX(main_, 4), CellY(main_, 4)), 1);
    EXPECT_EQ(main_->slots.GetSlotActionId(4), 501u);
    EXPECT_EQ(main_->slots.GetSlotActionId(0), 0u);
    ASSERT_NE(main_->SlotButton(4), nullptr);
    EXPECT_EQ(main_->SlotButton(4)->x, main_->slots.CellOf(4).x);
}

TEST_F(ActionBarWindowTest, ADropBesideTheCellsMovesNothingAndAForeignControlIsRefused) {
    MakeBars();
    ASSERT_EQ(main_->slots.PlaceAction(-1, 501), 0);
    main_->Sync();
    Glyph* button = main_->SlotButton(0);
    // The client's last pixel column lies beyond the last cell's 35 pixels: no cell, the slot stays.
    const int32_t lastX = second_->client->absX + second_->client->width - 1;
    EXPECT_EQ(DropOn(second_, button, main_->client, lastX, CellY(second_, 48)), 1);
    EXPECT_EQ(main_->slots.GetSlotActionId(0), 501u);
    for (int32_t i = second_->slots.FirstSlot() - 1; i < second_->slots.LastSlot(); ++i)
        EXPECT_EQ(second_->slots.Slot(i)->tag, kBarSlotEmpty) << i;

    // A glyph that is no slot, no pack slot and no actions-window icon is not taken.
    Glyph* other = New(ButtonClassId, nullptr, 0, 0, 10, 10);
    EXPECT_EQ(DropOn(second_, other, desktop_, CellX(second_, 48), CellY(second_, 48)), 0);
}

TEST_F(ActionBarWindowTest, TurningABarOverSwapsItsGridAndMovesItsButtons) {
    MakeBars();
    ASSERT_EQ(main_->slots.PlaceAction(-1, 501), 0);
    ASSERT_EQ(main_->slots.PlaceAction(-1, 502), 1);
    main_->Sync();
    EXPECT_FALSE(main_->SetVertical(false));
    ASSERT_TRUE(main_->SetVertical(true));
    EXPECT_EQ(main_->slots.Rows(), 12);
    EXPECT_EQ(main_->slots.Columns(), 2);
    int32_t width = 0, height = 0;
    GameWindow::GetClientSize(main_, &width, &height);
    EXPECT_EQ(width, 2 * 35 + 1);
    EXPECT_EQ(height, 12 * 35 + 1);
    // Column by column now: the second slot sits below the first.
    ASSERT_NE(main_->SlotButton(1), nullptr);
    EXPECT_EQ(main_->SlotButton(1)->x, 1);
    EXPECT_EQ(main_->SlotButton(1)->y, 36);
    ASSERT_TRUE(main_->SetVertical(false));
    EXPECT_EQ(main_->slots.Rows(), 2);
    EXPECT_EQ(main_->SlotButton(1)->x, 36);
}

TEST_F(ActionBarWindowTest, TheMainBarTakesHalfOrAllSlotsFromTheSavedEntries) {
    MakeBars();
    ToolbarSlotTable saved;
    saved.slots[3] = {kToolbarAction, 0, 501, nullptr};
    saved.slots[60] = {kToolbarAction, 0, 502, nullptr};
    main_->ShowSlotCount(96, saved);
    EXPECT_EQ(main_->slots.LastSlot(), 96);
    EXPECT_EQ(main_->slots.GetSlotActionId(3), 501u);
    EXPECT_EQ(main_->slots.GetSlotActionId(60), 502u);
    EXPECT_NE(main_->SlotButton(60), nullptr);
    main_->ShowSlotCount(48, saved);
    EXPECT_EQ(main_->slots.LastSlot(), 48);
    EXPECT_EQ(main_->slots.GetSlotActionId(3), 501u);
    EXPECT_FALSE(main_->slots.Holds(60));
    EXPECT_EQ(main_->SlotButton(60), nullptr);
}

TEST_F(ActionBarWindowTest, TheSavedLinesComeBackOnFreshBars) {
    MakeBars();
    ASSERT_EQ(main_->slots.PlaceAction(3, 501), 3);
    ASSERT_EQ(second_->slots.PlaceAction(60, 503), 60);
    ASSERT_TRUE(second_->slots.PlaceSavedItem("Medkit", 70, 4242, 12, 0));
    std::string lines;
    main_->slots.WriteSlots(&lines);
    second_->slots.WriteSlots(&lines);
    EXPECT_EQ(lines, "TOOLBARACTION_3=501\r\nTOOLBARACTION_60=503\r\nTOOLBARITEM_70=4242,12 Medkit\r\n");

    WindowLayout layout;
    ToolbarSlotTable table;
    LayoutReadTargets targets;
    targets.slots = &table;
    ParseWindowLayout(lines, &layout, targets);
    delete second_;
    delete main_;
    second_ = main_ = nullptr;
    MakeBars();
    main_->slots.ApplySavedSlots(table);
    second_->slots.ApplySavedSlots(table);
    main_->Sync();
    second_->Sync();
    EXPECT_EQ(main_->slots.GetSlotActionId(3), 501u);
    EXPECT_EQ(second_->slots.GetSlotActionId(60), 503u);
    ASSERT_EQ(second_->slots.Slot(70)->tag, kBarSlotItem);
    EXPECT_EQ(second_->slots.Slot(70)->item.baseId, 4242);
    EXPECT_STREQ(second_->slots.Slot(70)->item.name, "Medkit");
    EXPECT_NE(main_->SlotButton(3), nullptr);
    EXPECT_NE(second_->SlotButton(60), nullptr);
    // The saved item without a live one: count 0, so a use says it is not equipped.
    EXPECT_EQ(second_->UseSlot(70), BarUse::kNotEquipped);
}

TEST_F(ActionBarWindowTest, AnAbilityOrMutationTooltipNamesItsEffectAStanceDoesNot) {
    EffectsMgr& effects = *EffectsMgr::Instance();
    char slots[] = "[Slots]\n8=Stimulant\n";
    effects.ReadSlotNames(slots);
    effects.DefineEffect(77, 1, 0, "Rush", "", 3, 0x100, 0);  // level 3 in the named slot 8
    struct Row {
        const char* name;
        char type;
        int32_t effect;
        const char* tooltip;
    } const rows[] = {
        {"ability", 'A', 77, "Dash\nRun\nEffect Level: 3\nEffect Slot: Stimulant"},
        {"mutation", 'M', 77, "Dash\nRun\nEffect Level: 3\nEffect Slot: Stimulant"},
        {"built-in stance (type bit 0 clear)", 'L', 77, "Dash\nRun"},
        {"ability of an unknown effect", 'A', 78, "Dash\nRun"},
    };
    MakeBars();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        KnownAction& a = Actions()[501];
        std::strcpy(a.name, "Dash");
        std::strcpy(a.description, "Run");
        a.typeLetter = r.type;
        a.effect = r.effect;
        EXPECT_EQ(TooltipOfPlaced(501), r.tooltip);
    }
    effects.Clear();
}

// A cooling action's tooltip gives the time left, "1:05" from a minute on; the end comes from the server, so one no
// integer holds shows as the longest time (2^31 - 1 seconds) and one that is no number gives no time at all.
TEST_F(ActionBarWindowTest, ACoolingActionsTooltipGivesTheTimeLeftWhateverEndTheServerSent) {
    const double now = ActionClockNow();
    struct Row {
        const char* name;
        double end;
        const char* tooltip;
    } const rows[] = {
        {"65 s left", now + 65.0, "Dash\nRun\nTime Remaining: 1:05"},
        {"4.2 s left, whole seconds up", now + 4.2, "Dash\nRun\nTime Remaining: 5s"},
        {"end 1e300", 1e300, "Dash\nRun\nTime Remaining: 35791394:07"},
        {"end infinite", HUGE_VAL, "Dash\nRun\nTime Remaining: 35791394:07"},
        {"end not a number", std::nan(""), "Dash\nRun"},
    };
    MakeBars();
    KnownAction& a = Actions()[501];
    std::strcpy(a.name, "Dash");
    std::strcpy(a.description, "Run");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ActionBarTimes& times = ActionTimes(501);
        times.coolingDown = 1;
        times.cooldownStart = now;
        times.cooldownEnd = r.end;
        EXPECT_EQ(TooltipOfPlaced(501), r.tooltip);
    }
}

}  // namespace
