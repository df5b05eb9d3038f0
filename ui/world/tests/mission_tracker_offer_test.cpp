// The mission tracker (five slots, the sixth refused, moving up on removal, the height bound, the "Complete..."
// button) and the offer and turn-in window (answers, a newer offer rejecting the shown one, walking away and the
// timeout, the reward choice and its highlight, the refusal without a choice).
#include <gtest/gtest.h>

#include <algorithm>

#include "core/event_listener.h"
#include "gui/widgets/check_box.h"
#include "render/v3d_font.h"
#include "ui/world/tests/mission_fixture.h"

namespace missiontest {
namespace {

AddSpec Numbered(int32_t id) {
    AddSpec a;
    a.id = id;
    a.name = "Mission " + std::to_string(id);
    return a;
}

TEST_F(MissionTest, TheTrackerHoldsFiveAndRefusesTheSixthAloudOnlyWhenAsked) {
    Build();
    for (int32_t id = 1; id <= 6; ++id) {
        AddSpec a = Numbered(id);
        a.expiry = 6000;  // timed: tracked automatically while a slot is free
        Add(a);
    }
    MissionTrackerWnd* t = w->Tracker();
    EXPECT_TRUE(t->IsFull());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t->SlotAt(i).record->id, i + 1);
    EXPECT_FALSE(t->IsTracked(6));
    // Automatic tracking fails silently; the explicit toggle says why.
    EXPECT_EQ(std::count(gwtest::Sounds().begin(), gwtest::Sounds().end(), std::string("confirm")), 0);
    w->ToggleTrack(w->Find(6));
    EXPECT_EQ(std::count(gwtest::Sounds().begin(), gwtest::Sounds().end(), std::string("confirm")), 1);
    EXPECT_FALSE(t->IsTracked(6));
    EXPECT_FALSE(w->Find(6)->tracked);
}

TEST_F(MissionTest, UntrackingMovesTheLaterSlotsUp) {
    Build();
    for (int32_t id = 1; id <= 5; ++id) {
        AddSpec a = Numbered(id);
        a.expiry = 6000;
        Add(a);
    }
    MissionTrackerWnd* t = w->Tracker();
    Glyph* fifthPanel = t->SlotAt(4).panel;
    t->SetExpanded(3, true);
    w->ToggleTrack(w->Find(2));
    EXPECT_FALSE(w->Find(2)->tracked);
    EXPECT_STREQ(RowOf(2)->iconName, "mission_untracked");
    const int32_t expected[5] = {1, 3, 4, 5, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t->SlotAt(i).record ? t->SlotAt(i).record->id : 0, expected[i]) << i;
    // The expanded flag moved with its mission; the freed panel is hidden at the end.
    EXPECT_TRUE(t->SlotAt(2).expanded);
    EXPECT_EQ(t->SlotAt(3).panel, fifthPanel);
    EXPECT_FALSE(Shown(t->SlotAt(4).panel));
    // Re-tracking keeps the others' places and takes the free slot.
    w->ToggleTrack(w->Find(2));
    EXPECT_EQ(t->SlotOf(2), 4);
    EXPECT_EQ(t->SlotOf(3), 1);
}

TEST_F(MissionTest, TheTrackerGrowsWithItsPanelsButNeverPastSixHundredTwenty) {
    Build();
    for (int32_t id = 1; id <= 5; ++id) {
        AddSpec a = Numbered(id);
        a.expiry = 6000;
        a.goals = {{1, "One"}, {1, "Two"}, {1, "Three"}, {1, "Four"}, {1, "Five"}, {1, "Six"}};
        a.description = "Line\\nLine\\nLine\\nLine\\nLine\\nLine";
        Add(a);
    }
    MissionTrackerWnd* t = w->Tracker();
    int32_t width = 0, collapsed = 0;
    GameWindow::GetClientSize(t, &width, &collapsed);
    const int32_t slotHeight = t->SlotAt(0).height;
    for (int i = 0; i < 5; ++i)
        t->SetExpanded(i, true);
    EXPECT_GT(t->SlotAt(0).height, slotHeight);  // the description shows
    EXPECT_GT(t->TotalHeight(), 600);
    int32_t height = 0;
    GameWindow::GetClientSize(t, &width, &height);
    EXPECT_LE(height, MissionTrackerWnd::kMaxHeight);
    EXPECT_GE(height, collapsed);
    // An update collapses the mission's panel again.
    Feed(2037, MessageBuilder().I32(1).U32(0x1).U32(0).Data());
    EXPECT_FALSE(t->SlotAt(0).expanded);
}

TEST_F(MissionTest, TheTrackersCompleteButtonOpensThatMissionsTurnIn) {
    Build();
    for (int32_t id = 1; id <= 2; ++id) {
        AddSpec a = Numbered(id);
        a.flags = kMissionTurnIn | kMissionNoRewardMessage;  // no automatic turn-in window
        a.expiry = 6000;
        Add(a);
    }
    MissionTrackerWnd* t = w->Tracker();
    Glyph* second = Glyph::FindChildById(t->SlotAt(1).panel, MissionTrackerWnd::kCompleteId);
    ASSERT_TRUE(Shown(second));
    t->OnEvent(second, GM_CLICKED, Click(second));
    ASSERT_NE(w->Offer(), nullptr);
    EXPECT_EQ(w->Offer()->MissionId(), 2);
    EXPECT_TRUE(w->Offer()->TurnIn());
    // A mission without expiry shows an empty time label; a timed one its time left.
    EXPECT_EQ(Text(Glyph::FindChildById(t->SlotAt(0).panel, MissionTrackerWnd::kTimeId)), "16m 40s");
}

TEST_F(MissionTest, OffersAreAnsweredAndANewerOfferRejectsTheShownOne) {
    Build();
    AddSpec a = Numbered(40);
    Feed(2035, OfferMessage(a));
    MissionOfferWnd* o = w->Offer();
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(GameWindow::IsVisible(o));
    EXPECT_EQ(Text(o->ControlById(MissionOfferWnd::kTitleId)), "Mission 40");
    // The title is centred by its width in its font.
    Glyph* title = o->ControlById(MissionOfferWnd::kTitleId);
    const V3DFONT* font = Edit::GetFontFace(title);
    ASSERT_NE(font, nullptr);
    int32_t clientWidth = 0;
    GameWindow::GetClientSize(o, &clientWidth, nullptr);
    EXPECT_EQ(title->x, clientWidth / 2 - V3D_GetStringWidth("Mission 40", font) / 2);
    EXPECT_TRUE(Shown(o->ControlById(MissionOfferWnd::kAcceptId)));
    EXPECT_FALSE(Shown(o->ControlById(MissionOfferWnd::kCompleteId)));
    Feed(2035, OfferMessage(Numbered(41)));
    EXPECT_EQ(Take(), (Sent{{2035, MessageBuilder().I32(40).I32(0).Data()}}));
    EXPECT_EQ(o->MissionId(), 41);
    Glyph* accept = o->ControlById(MissionOfferWnd::kAcceptId);
    o->OnEvent(accept, GM_CLICKED, Click(accept));
    EXPECT_EQ(Take(), (Sent{{2035, MessageBuilder().I32(41).I32(1).Data()}}));
    EXPECT_FALSE(GameWindow::IsVisible(o));
    // Nothing is sent for a window without a mission.
    o->Respond(true);
    EXPECT_TRUE(Take().empty());
}

// A description wider than its 250-pixel label wraps into rows: the label is as tall as all of them (the first row
// alone was shown), and the rewards stand below it, as they do below a description of two lines.
TEST_F(MissionTest, TheOffersDescriptionShowsEveryWrappedRowAboveTheRewards) {
    Build();
    struct Case {
        const char* name;
        const char* description;
        const char* firstLine;  // wider than the label, so it takes two rows at least
        int minRows;
    };
    const char* const kLong =
        "Carry the wardens' supplies to the watchtower and choose your pay, then go back down the hill.";
    const Case cases[] = {
        {"one long line", kLong, kLong, 2},
        {"two lines, the first long",
         "Carry the wardens' supplies to the watchtower and choose your pay, then go back down the hill.\\nFind it.",
         kLong, 3},
    };
    int32_t id = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddSpec a = Numbered(id++);
        a.description = c.description;
        a.ap = 10;
        Feed(2035, OfferMessage(a));
        MissionOfferWnd* o = w->Offer();
        ASSERT_NE(o, nullptr);
        Glyph* d = o->ControlById(MissionWnd::kDescriptionId);
        ASSERT_NE(d, nullptr);
        ASSERT_GT(V3D_GetStringWidth(c.firstLine, Edit::GetFontFace(d)), 250);
        int rows = 0, bottom = 0;
        for (int32_t i = 0; i < Edit::GetLineCount(d); ++i) {
            Glyph* line = Edit::GetLine(d, i);
            int32_t count = 0;
            const StringRun* runs = String::GetRuns(line, &count);
            for (int32_t r = 0; runs && r < count; ++r) {
                ++rows;
                bottom = std::max(bottom, line->y + runs[r].y + runs[r].lineHeight);
            }
        }
        EXPECT_GE(rows, c.minRows);
        EXPECT_LE(bottom, d->height) << "a row runs below the description";
        Glyph* heading = o->ControlById(MissionWnd::kRewardsHeadingId);
        ASSERT_NE(heading, nullptr);
        EXPECT_GE(heading->y, d->y + d->height) << "the rewards heading overlaps the description";
    }
}

TEST_F(MissionTest, AnOpenOfferIsRejectedAfterThreeMinutesOrFiveHundredUnits) {
    struct Row {
        const char* name;
        uint32_t waitMs;
        double walk;
        bool rejected;
    };
    const Row rows[] = {
        {"180 s", 180000, 0, false},
        {"181 s", 181000, 0, true},
        {"500 units", 0, 500, false},
        {"501 units", 0, 501, true},
    };
    int32_t id = 50;
    Build();
    for (const Row& row : rows) {
        Feed(2035, OfferMessage(Numbered(++id)));
        Take();
        S().ms += row.waitMs;
        S().position[0] += row.walk;
        w->Offer()->CheckTimeout();
        ListenerEvent moved;
        ListenerEvent* event = &moved;
        w->Offer()->OnEvent(event);
        const Sent expected = row.rejected ? Sent{{2035, MessageBuilder().I32(id).I32(0).Data()}} : Sent{};
        EXPECT_EQ(Take(), expected) << row.name;
        w->Offer()->Close();
        S().position[0] = 20000;
    }
}

TEST_F(MissionTest, TurnInChoicesHighlightTheirPlaceAndSendTheirBit) {
    Build();
    AddSpec a = Numbered(60);
    a.choiceMask = 6;  // the second and third items are to choose
    a.items[0] = {501, "Rope", 3, 1, 1};
    a.items[1] = {502, "Lamp", 4, 1, 1};
    a.items[2] = {503, "Map", 5, 1, 1};
    a.flags = kMissionTurnIn;
    Add(a);
    // The turn-in window opens by itself for a mission ready to turn in (it was added with the flag: the update
    // brings it).
    Feed(2037, MessageBuilder().I32(60).U32(0x1).U32(kMissionTurnIn).Data());
    MissionOfferWnd* o = w->Offer();
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(o->TurnIn());
    EXPECT_TRUE(Shown(o->ControlById(MissionOfferWnd::kCompleteId)));
    // The first choice item stands first in the choice row.
    Glyph* lamp = o->ControlById(MissionOfferWnd::kItemSlotFirst + 1);
    Glyph* rope = o->ControlById(MissionOfferWnd::kItemSlotFirst);
    ASSERT_TRUE(lamp && rope);
    EXPECT_EQ(lamp->x, 5);
    EXPECT_EQ(rope->x, 5);
    EXPECT_GT(rope->y, lamp->y);
    // Complete without a choice: refused, the window stays.
    Glyph* complete = o->ControlById(MissionOfferWnd::kCompleteId);
    o->OnEvent(complete, GM_CLICKED, Click(complete));
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(TakeLines().back(), "3/244 No reward item selected.");
    EXPECT_TRUE(GameWindow::IsVisible(o));
    // A fixed item does nothing; the lamp is chosen at the first place. The presses come as the desktop delivers
    // them, to the item's icon inside the scrolled view.
    ClickThroughDesktop(rope, 1);
    EXPECT_EQ(o->Chosen(), MissionOfferWnd::kNoChoice);
    ClickThroughDesktop(lamp, 1);
    EXPECT_EQ(o->Chosen(), 1);
    EXPECT_EQ(o->ChosenHighlightX(), 5);
    o->ChooseReward(2);
    EXPECT_EQ(o->ChosenHighlightX(), 53);
    o->ChooseReward(1);
    o->OnEvent(complete, GM_CLICKED, Click(complete));
    EXPECT_EQ(Take(), (Sent{{2038, MessageBuilder().I32(60).U8(2).Data()}}));
    EXPECT_FALSE(GameWindow::IsVisible(o));
}

TEST_F(MissionTest, TurnInsWithoutChoicesSendNoBitAndNoRewardMessageFlagSendsNothing) {
    Build();
    AddSpec a = Numbered(70);
    a.items[0] = {501, "Rope", 3, 1, 1};
    Add(a);
    w->ShowOffer(*w->Find(70), true);
    w->Offer()->Respond(true);
    EXPECT_EQ(Take(), (Sent{{2038, MessageBuilder().I32(70).U8(0).Data()}}));
    w->Find(70)->flags = kMissionNoRewardMessage;
    w->ShowOffer(*w->Find(70), true);
    w->Offer()->Respond(true);
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(GameWindow::IsVisible(w->Offer()));
}

TEST_F(MissionTest, OfferGroupBitFollowsTheExtraWordFromVersionTwentyOne) {
    Build();
    AddSpec a = Numbered(80);
    a.flags = kMissionGroup;
    Feed(2035, OfferMessage(a, 21, 0), 21);
    EXPECT_FALSE(w->Offer()->Record().HasFlag(kMissionGroup));
    EXPECT_FALSE(Shown(w->Offer()->ControlById(MissionOfferWnd::kGroupIconId)));
    a.id = 81;
    a.flags = 0;
    Feed(2035, OfferMessage(a, 21, 0x80), 21);
    EXPECT_TRUE(w->Offer()->Record().HasFlag(kMissionGroup));
    EXPECT_TRUE(Shown(w->Offer()->ControlById(MissionOfferWnd::kGroupIconId)));
    a.id = 82;
    a.flags = kMissionGroup;
    Feed(2035, OfferMessage(a, 20), 20);
    EXPECT_TRUE(w->Offer()->Record().HasFlag(kMissionGroup));
}

TEST_F(MissionTest, TrackThisMissionFollowsTheTrackerRoom) {
    Build();
    Feed(2035, OfferMessage(Numbered(90)));
    MissionOfferWnd* o = w->Offer();
    Glyph* track = o->ControlById(MissionOfferWnd::kTrackId);
    ASSERT_TRUE(track);
    EXPECT_FALSE(CheckBox::IsChecked(track));
    CheckBox::SetChecked(track, 1);
    o->OnEvent(track, GM_CLICKED, Click(track));
    EXPECT_TRUE(w->autoTrack);
    CheckBox::SetChecked(track, 0);
    o->OnEvent(track, GM_CLICKED, Click(track));
    EXPECT_FALSE(w->autoTrack);
    // With five tracked the box is refused.
    for (int32_t id = 1; id <= 5; ++id) {
        AddSpec a = Numbered(id);
        a.expiry = 6000;
        Add(a);
    }
    CheckBox::SetChecked(track, 1);
    o->OnEvent(track, GM_CLICKED, Click(track));
    EXPECT_FALSE(CheckBox::IsChecked(track));
    EXPECT_FALSE(w->autoTrack);
}

}  // namespace
}  // namespace missiontest
