// The actions window over the UI manager's known actions: the built-in stances and a defined action on their tabs
// and categories, an icon dragged onto an action bar, cooldowns of a group, exclusive toggles; and the activation
// window's rows, size and hiding on a stepped game clock.
#include "ui/character/actions_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/game_clock.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/tests/windows_fixture.h"
#include "platform/os/time_source.h"
#include "ui/character/action_bar_window.h"
#include "ui/character/activation_window.h"
#include "ui/known_actions.h"
#include "ui/ui_manager.h"

namespace {

class ActionsWindowTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        ResetActionBarTimes();
        ui_ = std::make_unique<UIMgr>();
        SetTheUIMgr(ui_.get());
        ASSERT_TRUE(ui_->BuildUI());
        actions_ = new ActionsWnd;
        WindowPlacement p;
        p.x = 20;
        p.y = 20;
        p.visible = 1;
        ASSERT_TRUE(actions_->Create(desktop_, &p, false, true));
    }
    void TearDown() override {
        delete actions_;
        SetTheUIMgr(nullptr);
        ui_.reset();
        ResetActionBarTimes();
        Desktop::ProcessEvents();  // the glyphs left to be freed later
        gwtest::WindowTest::TearDown();
    }
    KnownAction* Define(uint32_t id, const char* name, char type, uint32_t flags, int32_t group = 0) {
        KnownAction* a = AddKnownAction(ui_.get(), id, nullptr, name, "A Combat ability.");
        if (!a)
            return nullptr;
        a->typeLetter = type;
        a->flags = flags;
        a->extra = group;
        a->icon = 2;
        actions_->AddAction(*a);
        return a;
    }

    std::unique_ptr<UIMgr> ui_;
    ActionsWnd* actions_ = nullptr;
};

TEST_F(ActionsWindowTest, StancesAndDefinedActionsGetRowsOnTheirTabs) {
    ASSERT_NE(Define(801, "Heal 2", 'A', 0), nullptr);
    ASSERT_NE(Define(802, "Claws", 'M', 0), nullptr);
    // Hidden from the list by flags 0x10 or 0x800.
    KnownAction* hidden = AddKnownAction(ui_.get(), 803, nullptr, "Mount", "");
    hidden->flags = 0x800;
    EXPECT_FALSE(actions_->AddAction(*hidden));
    actions_->Refresh();

    // The seven stances are known actions of type 'L' with the combat or resting text.
    const KnownAction* prone = FindKnownAction(ui_.get(), 13);
    ASSERT_NE(prone, nullptr);
    EXPECT_EQ(prone->typeLetter, 'L');
    EXPECT_STREQ(prone->name, "Prone");
    EXPECT_NE(actions_->IconOf(13), nullptr);
    EXPECT_NE(actions_->IconOf(801), nullptr);
    EXPECT_EQ(actions_->IconOf(802), nullptr);  // on the Mutations tab
    EXPECT_EQ(actions_->IconOf(803), nullptr);
    actions_->SelectTab(1);
    EXPECT_NE(actions_->IconOf(802), nullptr);
    EXPECT_EQ(actions_->List().Entries().size(), 9u);
}

// Rows laid out in two columns run on below the client once a tab holds more of them than fit: the page stays inside
// the client and scrolls, its content as high as its rows (the last row reachable by the scroll bar); with a few
// rows it needs no bar.
TEST_F(ActionsWindowTest, APageStaysInsideTheClientAndScrollsToItsLastRow) {
    struct Case {
        const char* name;
        int abilities;
        bool scrolls;
    };
    const Case cases[] = {{"the stances and two abilities", 2, false}, {"the stances and thirty abilities", 30, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.abilities; ++i)
            ASSERT_NE(Define(uint32_t(900 + i), ("Drill " + std::to_string(i)).c_str(), 'A', 0), nullptr);
        actions_->Refresh();
        Glyph* client = actions_->client;
        Glyph* page = Glyph::FindChildById(client, 1000);
        ASSERT_NE(page, nullptr);
        EXPECT_GE(page->absY, client->absY);
        EXPECT_LE(page->absY + page->height, client->absY + client->height) << "the page ends with the client";
        Glyph* content = ViewCtrl::GetView(page);
        ASSERT_NE(content, nullptr);
        int32_t lastRowBottom = 0;
        for (int32_t i = 0, n = Glyph::GetChildCount(content); i < n; ++i) {
            const Glyph* row = Glyph::GetChild(content, i);
            lastRowBottom = std::max(lastRowBottom, row->y + row->height);
        }
        int32_t extentX = 0, extentY = 0, extentW = 0, extentH = 0;
        View::GetContentExtent(content, &extentX, &extentY, &extentW, &extentH);
        EXPECT_GE(extentY + extentH, lastRowBottom);
        EXPECT_EQ(lastRowBottom > page->height, c.scrolls);
        Glyph* bar = ViewCtrl::GetVScrollBar(page);
        EXPECT_EQ(bar && Glyph::IsOfClass(ScrollBarClassId, bar) && !(bar->flags & GF_HIDDEN), c.scrolls);
        for (int i = 0; i < c.abilities; ++i)
            actions_->RemoveAction(uint32_t(900 + i));
    }
}

TEST_F(ActionsWindowTest, AnIconDraggedOntoABarPlacesItsActionThere) {
    ASSERT_NE(Define(801, "Heal 2", 'A', 0), nullptr);
    actions_->Refresh();
    Glyph* icon = actions_->IconOf(801);
    ASSERT_NE(icon, nullptr);
    uint32_t id = 0;
    EXPECT_TRUE(ActionsWnd::IconAction(icon, &id));
    EXPECT_EQ(id, 801u);

    GlyphMessage begin = MakeMessage(GM_DRAG_MAY_BEGIN, GlyphArg(desktop_), GlyphArg(icon), GlyphArg(actions_->client));
    EXPECT_EQ(Glyph::SendMessage(actions_->client, &begin), 1);
    EXPECT_TRUE(icon->flags & GF_DISABLED);

    auto* bar = new ActionBar(0, 2, 12, 1, false);
    WindowPlacement p;
    p.x = 10;
    p.y = 400;
    p.visible = 1;
    ASSERT_TRUE(bar->Create(desktop_, &p));
    const int32_t x = bar->client->absX + 3 * 35 + 10, y = bar->client->absY + 35 + 10;  // row 1, column 3
    GlyphMessage drop = MakeMessage(GM_MAY_DROP, GlyphArg(desktop_), GlyphArg(icon), GlyphArg(actions_->client),
                                    GlyphArg(bar->client), x, y);
    EXPECT_EQ(Glyph::SendMessage(bar->client, &drop), 1);
    EXPECT_EQ(bar->slots.GetSlotActionId(15), 801u);
    EXPECT_NE(bar->SlotButton(15), nullptr);

    GlyphMessage dropped = MakeMessage(GM_DROPPED, GlyphArg(desktop_), GlyphArg(icon), GlyphArg(actions_->client));
    Glyph::SendMessage(actions_->client, &dropped);
    EXPECT_FALSE(icon->flags & GF_DISABLED);
    delete bar;
}

TEST_F(ActionsWindowTest, ACooldownReachesItsGroupAndToggleGroupsAreExclusive) {
    KnownAction* a = Define(811, "Strike", 'A', 0x1, 7);
    KnownAction* b = Define(812, "Lunge", 'A', 0x1, 7);
    KnownAction* c = Define(813, "Parry", 'A', 0x2, 7);  // same group, no shared flag bit
    ASSERT_TRUE(a && b && c);
    actions_->Refresh();
    const double now = ActionClockNow();
    actions_->StartCooldown(now + 5, 811);
    EXPECT_TRUE(FindActionTimes(811) && FindActionTimes(811)->coolingDown);
    EXPECT_TRUE(FindActionTimes(812) && FindActionTimes(812)->coolingDown);
    EXPECT_FALSE(FindActionTimes(813) && FindActionTimes(813)->coolingDown);
    actions_->EndCooldown(811);
    EXPECT_FALSE(FindActionTimes(812)->coolingDown);

    KnownAction* red = Define(821, "Rage", 'A', 0x20000);
    KnownAction* red2 = Define(822, "Fury", 'A', 0x20000);
    ASSERT_TRUE(red && red2);
    actions_->SetActionToggled(821, 1);
    EXPECT_TRUE(FindActionTimes(821)->toggledOn);
    EXPECT_FALSE(FindActionTimes(821)->pending);  // an exclusive group's toggle is not left waiting
    actions_->SetActionToggled(822, 1);
    EXPECT_TRUE(FindActionTimes(822)->toggledOn);
    EXPECT_FALSE(FindActionTimes(821)->toggledOn);
    actions_->SetActionToggled(822, 2);
    EXPECT_FALSE(FindActionTimes(822)->toggledOn);
}

TEST_F(ActionsWindowTest, TheActivationWindowGrowsByARowAndHidesWhenNoneRuns) {
    os::ManualTimeSource time;
    os::ScopedTimeSource scope(time);
    delete GameClock::Instance();
    GameClock& clock = *GameClock::Instance();
    auto* activation = new ActivationWnd;
    ASSERT_TRUE(activation->Create(desktop_, nullptr));
    EXPECT_FALSE(GameWindow::IsVisible(activation));
    const double now = ActionClockNow();
    activation->Start(1, "Sprint", 0x1, now + 1.0);
    activation->Start(2, "Guard", 0x4, now + 0.5);
    activation->Start(3, "Dash", 0x1, now + 3.0);  // shares a bit with a running one: refused
    activation->Start(4, "Late", 0x2, now - 1.0);  // ended already
    EXPECT_TRUE(GameWindow::IsVisible(activation));
    EXPECT_EQ(activation->List().Activations().size(), 2u);
    EXPECT_EQ(activation->client->height, 80);

    time.AdvanceMilliseconds(600);
    clock.Update();
    activation->Update();
    ASSERT_EQ(activation->List().Activations().size(), 1u);
    EXPECT_EQ(activation->List().Activations()[0].actionId, 1);
    EXPECT_EQ(activation->List().Activations()[0].step, 36);  // 6 of 10 tenths of 61 steps

    time.AdvanceMilliseconds(600);
    clock.Update();
    activation->Update();
    EXPECT_TRUE(activation->List().Empty());
    EXPECT_FALSE(GameWindow::IsVisible(activation));
    delete activation;
}

}  // namespace
