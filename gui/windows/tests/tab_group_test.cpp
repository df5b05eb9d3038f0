// Tab groups: joining by position, tab order and rows, handing a group on, deleting members and leaders, tab
// activation and tearing a tab off by dragging it.
#include <vector>

#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/windows/tests/windows_fixture.h"

namespace {

// Builds titled windows at chosen places, groups them, and checks who leads, who is visible and in
// which order the tabs stand. Groups form in several ways: by showing a window near another, by
// joining or adding it directly, or by putting saved members back together. The list of tabs hangs
// on the leader while each member points at that leader, so every change of leader has to move the
// list and update the pointers. The tests therefore look up tabs through whoever leads at that
// moment.
constexpr uint32_t kTitled = GWF_TITLED | GWF_CLOSE;

class TabGroupTest : public gwtest::WindowTest {
protected:
    // All windows made here share size and flags, so only place, title and kind can decide about
    // grouping. Windows to be joined later are usually built hidden, because showing one near
    // another is itself enough to join them.
    GameWindow* Joinable(int32_t x, int32_t y, const char* title, bool visible = true, int32_t kind = 0) {
        return Build(kTitled, x, y, 200, 100, title, true, visible, kind);
    }
    // Gives the windows in tab order, the leader included. The list is empty for a window that is
    // not leading, even if it belongs to a group.
    static std::vector<GameWindow*> Members(GameWindow* leader) {
        std::vector<GameWindow*> out;
        if (leader->tabs)
            for (V3DLISTNODE* n = leader->tabs->head; n; n = n->next)
                out.push_back(static_cast<TabEntry*>(n->data)->window);
        return out;
    }
    // Every member points at the leader and the leader alone is visible.
    static void ExpectGroup(GameWindow* leader, const std::vector<GameWindow*>& members) {
        EXPECT_EQ(Members(leader), members);
        for (GameWindow* m : members) {
            EXPECT_EQ(m->leader, leader);
            EXPECT_EQ(GameWindow::IsVisible(m), m == leader);
        }
    }
    // Both pointers have to be null: one is set in members, the other only in the leader.
    static void ExpectUngrouped(GameWindow* w) {
        EXPECT_EQ(w->leader, nullptr);
        EXPECT_EQ(w->tabs, nullptr);
    }
};

TEST_F(TabGroupTest, ShowingNearAnotherWindowJoinsItsGroup) {
    // The limits differ by axis: 20 across and 8 down still join, 21 or 9 do not.
    const struct {
        int32_t dx, dy;
        bool joins;
    } cases[] = {{15, 5, true}, {-20, -8, true}, {21, 0, false}, {0, 9, false}};
    for (const auto& c : cases) {
        GameWindow* a = Joinable(100, 100, "A");
        GameWindow* b = Joinable(100 + c.dx, 100 + c.dy, "B", false);
        // The window was built hidden, so this call is what triggers the search for a neighbour.
        b->Show(true, false);
        if (c.joins) {
            // The shown window becomes the leader, the other a hidden member; the tab order is kept.
            ExpectGroup(b, {a, b});
        } else {
            ExpectUngrouped(a);
            ExpectUngrouped(b);
        }
        // Clears the desktop, or the next row's windows could join the ones left at the same
        // place.
        GameWindow::DestroyAllWindows();
    }
}

TEST_F(TabGroupTest, OnlyJoinableWindowsOfOneKindGroup) {
    // All three stand on the same spot, so the distance can't be what keeps them apart: one
    // differs in kind and one is not joinable.
    GameWindow* a = Joinable(100, 100, "A", true, 1);
    GameWindow* other = Joinable(100, 100, "Other", false, 2);
    GameWindow* plain = Build(kTitled, 100, 100, 200, 100, "Plain", false, false);
    other->Show(true, false);
    plain->Show(true, false);
    ExpectUngrouped(a);
    ExpectUngrouped(other);
    ExpectUngrouped(plain);
}

TEST_F(TabGroupTest, LeaderTabIsBoldAndTheSkinsFollowTheGroup) {
    GameWindow* a = Joinable(100, 100, "Alpha");
    GameWindow* b = Joinable(100, 100, "Beta", false);
    // The first window joins the group of the second, which stays leader; -1 adds the tab at the
    // end.
    GameWindow::JoinTabGroup(b, a, -1);
    ExpectGroup(a, {a, b});
    EXPECT_STREQ(a->skinName, "window2");
    EXPECT_STREQ(b->skinName, "titlewin_");  // only the leader loses the title skin
    TabEntry* own = GameWindow::FindTabEntry(a, a);
    TabEntry* other = GameWindow::FindTabEntry(a, b);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Edit::GetStyle(Button::GetLabel(own->button)), 2);
    EXPECT_NE(Edit::GetStyle(Button::GetLabel(other->button)), 2);
    EXPECT_EQ(own->button->controlId, kTabButtonId);
    // Tabs sit on the leader's top edge, left to right.
    Glyph* top = ::Frame::GetPiece(a->glyph, FP_TOP);
    // The bottom of the tab touches the leader's top edge, so the tabs lie above the window and
    // not inside it.
    EXPECT_EQ(own->button->y + own->button->height, a->glyph->y + top->y);
    EXPECT_EQ(other->button->x, own->button->x + own->button->width);
    // Positions count from 1. The same number is saved as tabGroup, where 0 stands for no group.
    EXPECT_EQ(GameWindow::GetTabPosition(b), 2);
    WindowPlacement p;
    b->GetPlacement(&p);
    EXPECT_EQ(p.tabGroup, 2);
}

TEST_F(TabGroupTest, TabsWrapIntoRowsAboveAndTheNewTabGoesLast) {
    GameWindow* a = Joinable(100, 300, "Leader window");
    // Added first but without a title, so it has to stay behind every titled tab that comes later.
    GameWindow* empty = Joinable(100, 300, "", false);
    std::vector<GameWindow*> more;
    for (const char* t : {"Second window", "Third window", "Fourth window", "Fifth window"})
        more.push_back(Joinable(100, 300, t, false));
    GameWindow::AddToGroupAt(empty, a, true, -1);
    for (GameWindow* m : more)
        GameWindow::AddToGroupAt(m, a, true, -1);
    std::vector<GameWindow*> members = Members(a);
    ASSERT_EQ(members.size(), 6u);
    EXPECT_EQ(members.back(), empty);
    // Rows never pass the top edge's width, each holds at least one button, and later rows lie above.
    Glyph* top = ::Frame::GetPiece(a->glyph, FP_TOP);
    // The edge piece's x is relative to the window, so the window's own x is added before
    // comparing it with the buttons.
    const int32_t left = a->glyph->x + top->x, right = left + top->width;
    // Starts at the largest value so that the first row passes the check for lying above the one
    // before.
    int32_t rowY = INT32_MAX, rows = 0;
    for (GameWindow* m : members) {
        Glyph* b = GameWindow::FindTabEntry(a, m)->button;
        // A button at the left edge opens a new row. It is not checked against the right edge,
        // because a lone title may be wider than the whole row.
        if (b->x == left) {
            EXPECT_LT(b->y, rowY);
            rowY = b->y;
            ++rows;
        } else {
            EXPECT_LE(b->x + b->width, right);
        }
    }
    // Makes sure that the titles really were long enough to wrap; with one row the checks above
    // would prove little.
    EXPECT_GE(rows, 2);
}

TEST_F(TabGroupTest, HidingTheLeaderHandsTheGroupOn) {
    // To the member right after it when titled ...
    GameWindow* a = Joinable(100, 100, "A");
    GameWindow* b = Joinable(100, 100, "B", false);
    GameWindow* c = Joinable(100, 100, "C", false);
    GameWindow::AddToGroupAt(b, a, true, -1);
    GameWindow::AddToGroupAt(c, a, true, -1);
    // Hiding keeps the window in the group: b takes the lead and a remains as a hidden member with
    // its tab in place.
    a->Show(false, false);
    ExpectGroup(b, {a, b, c});
    GameWindow::DestroyAllWindows();

    // ... else to the last titled member before it.
    GameWindow* leader = Joinable(100, 100, "Leader");
    GameWindow* before = Joinable(100, 100, "Before", false);
    GameWindow* untitled = Joinable(100, 100, "", false);
    // Position 0 puts this tab in front of the leader, while -1 puts the untitled one at the end.
    GameWindow::AddToGroupAt(before, leader, true, 0);
    GameWindow::AddToGroupAt(untitled, leader, true, -1);
    ASSERT_EQ(Members(leader), (std::vector<GameWindow*>{before, leader, untitled}));
    // The next member has no title and can't lead, so the choice falls back to the one before.
    leader->Show(false, false);
    ExpectGroup(before, {before, leader, untitled});
}

TEST_F(TabGroupTest, ClosingAMemberOfTwoDissolvesTheGroup) {
    GameWindow* a = Joinable(100, 100, "A");
    GameWindow* b = Joinable(100, 100, "B", false);
    GameWindow::JoinTabGroup(b, a, -1);
    a->Show(true, false);
    // Makes b the leader, so that the Close below acts on a hidden member.
    GameWindow::ActivateTab(a, GameWindow::FindTabEntry(a, b)->button);
    ExpectGroup(b, {a, b});
    // Unlike hiding, closing takes the window out of the group. That leaves b alone, and a group
    // of one is dissolved, which also gives b its title skin back.
    a->Close();
    ExpectUngrouped(a);
    ExpectUngrouped(b);
    EXPECT_STREQ(b->skinName, "titlewin_");
    EXPECT_TRUE(GameWindow::IsVisible(b));
}

TEST_F(TabGroupTest, DeletingAMemberOrTheLeaderLeavesNoPointerToIt) {
    GameWindow* a = Joinable(100, 100, "A");
    GameWindow* b = Joinable(100, 100, "B", false);
    GameWindow* c = Joinable(100, 100, "C", false);
    GameWindow::AddToGroupAt(b, a, true, -1);
    GameWindow::AddToGroupAt(c, a, true, -1);
    // Deleting a plain member leaves the leader and the order of the others alone.
    delete c;
    ExpectGroup(a, {a, b});
    delete a;  // the group passes to b, which is left alone and shown
    ExpectUngrouped(b);
    EXPECT_TRUE(GameWindow::IsVisible(b));

    GameWindow* x = Joinable(300, 100, "X");
    GameWindow* y = Joinable(300, 100, "Y", false);
    GameWindow* z = Joinable(300, 100, "Z", false);
    GameWindow::AddToGroupAt(y, x, true, -1);
    GameWindow::AddToGroupAt(z, x, true, -1);
    // With two members left the group survives: y, the next after x, takes over the list without x
    // in it.
    delete x;
    ExpectGroup(y, {y, z});
}

TEST_F(TabGroupTest, ShowingAMemberMakesItTheLeader) {
    GameWindow* a = Joinable(100, 100, "A");
    GameWindow* b = Joinable(100, 100, "B", false);
    GameWindow* c = Joinable(100, 100, "C", false);
    GameWindow::AddToGroupAt(b, a, true, -1);
    GameWindow::AddToGroupAt(c, a, true, -1);
    c->Show(true, true);
    ExpectGroup(c, {a, b, c});
    // Only the opening sound is heard; hiding the former leader is part of the switch and stays
    // silent.
    EXPECT_EQ(gwtest::Sounds(), std::vector<std::string>{"window_open"});
}

TEST_F(TabGroupTest, ClickingATabMakesItsWindowTheLeader) {
    GameWindow* a = Joinable(100, 100, "A");
    GameWindow* b = Joinable(100, 100, "B", false);
    GameWindow::AddToGroupAt(b, a, true, -1);
    GlyphMessage click = MakeMessage(GM_CLICKED, 0, 0);
    Glyph::SendMessage(GameWindow::FindTabEntry(a, b)->button, &click);
    ExpectGroup(b, {a, b});
    // The list has moved to b with the first click, so the tab of a has to be looked up there.
    Glyph::SendMessage(GameWindow::FindTabEntry(b, a)->button, &click);
    ExpectGroup(a, {a, b});
}

TEST_F(TabGroupTest, TearingOffNeedsMoreThan100MillisecondsAndNeverAll) {
    GameWindow* a = Joinable(100, 100, "A");
    GameWindow* b = Joinable(100, 100, "B", false);
    GameWindow::AddToGroupAt(b, a, true, -1);
    Glyph* tab = GameWindow::FindTabEntry(a, b)->button;
    // Sends a drag message from the tab to itself with a distance of 5, 5. The time comes from the
    // clock set before each call.
    auto send = [](Glyph* g, int code) {
        GlyphMessage m = MakeMessage(code, 0, GlyphArg(g), 0, 0, 5, 5);
        return Glyph::SendMessage(g, &m);
    };
    gwtest::Clock() = 2000;
    send(tab, GM_DRAG_STARTED);
    gwtest::Clock() = 2050;
    // 50 milliseconds after the start is too early: the message is not handled and the group stays
    // whole.
    EXPECT_EQ(send(tab, GM_DRAGGED), 0);
    ExpectGroup(a, {a, b});
    gwtest::Clock() = 2150;
    // At 150 milliseconds the tab comes off. The group had two members, so both end up without
    // one.
    send(tab, GM_DRAGGED);
    ExpectUngrouped(a);
    ExpectUngrouped(b);
    // The drag goes on with the torn-off window itself, which is shown for it.
    EXPECT_TRUE(b->dragging);
    EXPECT_TRUE(GameWindow::IsVisible(b));
    EXPECT_STREQ(a->skinName, "titlewin_");

    GameWindow* all = Joinable(400, 100, "All");
    GameWindow* other = Joinable(400, 100, "Other", false);
    GameWindow::AddToGroupAt(other, all, true, -1);
    // The leader's own tab can't be dragged off, because its button lacks the flag that the other
    // tabs have.
    EXPECT_FALSE(GameWindow::FindTabEntry(all, all)->button->flags & GF_SELF_DRAG);
    EXPECT_TRUE(GameWindow::FindTabEntry(all, other)->button->flags & GF_SELF_DRAG);
}

TEST_F(TabGroupTest, RejoinTabGroupsPutsSavedMembersBackTogether) {
    GameWindow* a = Joinable(100, 100, "A");
    auto* b = new gwtest::TestWindow(true);
    WindowPlacement p;
    p.x = 100;
    p.y = 100;
    p.width = 200;
    p.height = 100;
    // Stands for a window saved as the second tab of a group at this position.
    p.tabGroup = 2;
    GameWindow::BuildFrame(b, desktop_, 1, kTitled, &p, "B");
    // The build alone does not connect the windows; this call does so once they all exist.
    GameWindow::RejoinTabGroups();
    EXPECT_EQ(b->leader, a);
    // Indexes count from 0 here, unlike tab positions, so 1 is the second tab. Leader and member
    // can both be asked, and an index past the end gives null.
    EXPECT_EQ(GameWindow::GetTabMemberAt(b, 1), b);
    EXPECT_EQ(GameWindow::GetTabMemberAt(a, 2), nullptr);
}

}  // namespace
