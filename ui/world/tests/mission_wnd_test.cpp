// The missions window: which new missions are selected and tracked (loading, in the world, grouped removal and add
// timings), the statuses at add and at update with their announcements, goals, hidden rewards, faction lines, the
// timers' colours, county groups named by message 96, share and abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/windows/popup_menu.h"
#include "ui/text_tokens.h"
#include "tools/test_rows.h"
#include "ui/world/tests/mission_fixture.h"

namespace missiontest {
namespace {

// Being first is enough to be selected and tracked, with no flag, expiry or saved entry. The
// second mission gets neither.
TEST_F(MissionTest, TheFirstMissionIsSelectedAndTrackedEvenWhileLoading) {
    S().gameState = 9;
    Build();
    AddSpec a;
    a.id = 3;
    Add(a);
    a.id = 4;
    Add(a);
    // The latch takes the id of the first mission and keeps it when the second arrives.
    EXPECT_EQ(w->firstMissionLatch, 3);
    ASSERT_NE(w->Selected(), nullptr);
    EXPECT_EQ(w->Selected()->id, 3);
    EXPECT_TRUE(w->Tracker()->IsTracked(3));
    EXPECT_FALSE(w->Tracker()->IsTracked(4));
    EXPECT_STREQ(RowOf(3)->iconName, "mission_track");
    EXPECT_STREQ(RowOf(4)->iconName, "mission_untracked");
    // Nothing is announced while the world loads.
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(MissionTest, WhileLoadingTheSavedTrackTableRestoresTracking) {
    S().gameState = 9;
    // Each entry is a mission id and its expanded flag. The table must be filled before the
    // missions arrive, since it is consulted as each one is added.
    MissionTracks().entries[0] = {8, 1};
    MissionTracks().entries[1] = {9, 0};
    Build();
    AddSpec a;
    a.id = 7;
    Add(a);
    a.id = 8;
    Add(a);
    a.id = 9;
    a.flags = kMissionGroup;
    Add(a);
    // Mission 7 is not in the table; it is tracked for being the first. The saved missions take
    // the next slots as they arrive.
    EXPECT_EQ(w->Tracker()->SlotOf(7), 0);
    EXPECT_EQ(w->Tracker()->SlotOf(8), 1);
    EXPECT_TRUE(w->Tracker()->SlotAt(1).expanded);
    EXPECT_EQ(w->Tracker()->SlotOf(9), 2);
    // A group mission has its own pair of icons, so the tracked state shows under another name
    // than for a plain one.
    EXPECT_STREQ(RowOf(9)->iconName, "mission_group_track");
}

// Each row runs on a fixture of its own, because selection depends on what the window has seen
// before: an earlier row's mission would change the outcome of the next.
TEST(MissionRows, InTheWorldNewMissionsAreSelectedByTheirRules) {
    struct Row {
        const char* name;
        uint32_t flags;
        double expiry;
        bool autoTrack;
        bool selected;
    };
    const Row rows[] = {
        {"plain", 0, 0, false, false},
        {"timed", 0, 5100, false, true},
        {"flag 0x4", kMissionSelectOnAdd, 0, false, true},
        {"auto-track", 0, 0, true, true},
    };
    for (const Row& row : rows) {
        testrows::OnFreshFixture<MissionTest>([&](MissionTest& t) {
            t.Build();
            // This mission uses up the rule for the first one, so that the second is judged by its
            // flags, expiry and the auto-track setting alone.
            AddSpec first;
            first.id = 1;
            t.Add(first);
            t.w->autoTrack = row.autoTrack;
            AddSpec a;
            a.id = 2;
            a.flags = row.flags;
            a.expiry = row.expiry;
            t.Add(a);
            EXPECT_EQ(t.w->Selected() && t.w->Selected()->id == 2, row.selected) << row.name;
            // Selecting and tracking go together under these rules, so one expected value serves
            // both checks.
            EXPECT_EQ(t.w->Tracker()->IsTracked(2), row.selected) << row.name;
            EXPECT_EQ(t.TakeLines().front(), "8/66 New Mission:\nMission") << row.name;
        });
    }
}

// The clock steps are chosen around two limits: 15 s from a removal to a new mission, and 2 s from
// an add to the removal of the selection. Each step counts from the ones before it, so changing
// one moves all that follow.
TEST_F(MissionTest, GroupedRemovalAndAddTimingsSelectRows) {
    Build(true);
    AddSpec a;
    a.id = 1;
    a.county = 3;
    Add(a);  // the first: selected
    a.id = 2;
    Add(a);
    ASSERT_EQ(w->Selected()->id, 1);
    // The selected mission goes; a new one within 15 s is selected.
    S().ms += 5000;
    // This is 5 s after the last add, too late for the 2 s rule, so the selection is left empty
    // instead of passing to mission 2.
    Feed(2034, MessageBuilder().I32(1).Data());
    EXPECT_EQ(w->Selected(), nullptr);
    S().ms += 14999;
    a.id = 3;
    Add(a);
    ASSERT_NE(w->Selected(), nullptr);
    EXPECT_EQ(w->Selected()->id, 3);
    // A removal of the selection less than 2 s after an add selects the last row of the added one's county.
    a.id = 4;
    a.county = 5;
    S().ms += 100;
    // By now 14999 + 100 = 15099 ms have passed since the removal, so mission 4 is not selected on
    // arrival and mission 3 stays selected. That leaves the next removal to test the 2 s rule.
    Add(a);
    S().ms += 1999;
    Feed(2034, MessageBuilder().I32(3).Data());
    ASSERT_NE(w->Selected(), nullptr);
    EXPECT_EQ(w->Selected()->id, 4);
    // Later than 15 s after a removal: not selected.
    S().ms += 3000;
    // The last add was 1999 + 3000 = 4999 ms ago, so no other row takes over the selection.
    Feed(2034, MessageBuilder().I32(4).Data());
    S().ms += 15001;
    a.id = 6;
    Add(a);
    EXPECT_EQ(w->Selected(), nullptr);
}

// The two tables differ in precedence. At add, ready is looked at before completed; at update the
// order is completed, failed, expired, ready, deprecated, as far as the pairs below show it.
TEST_F(MissionTest, StatusAtAddPutsReadyFirstAndAtUpdateTheFirstMatchWins) {
    Build();
    struct Row {
        const char* name;
        uint32_t flags;
        double expiry;
        const char* status;
        int32_t colour;
    };
    // Only the two largest units are shown: 3661 s is 1 h 1 m 1 s and loses its second. For the
    // longest time, 2147483647 - 5000 = 2147478647 s is 24855 days and 6647 s, which gives 1 h 50
    // m with 47 s dropped.
    const Row atAdd[] = {
        {"ready over completed", kMissionReady | kMissionCompleted, 0, "Ready", 66},
        {"completed", kMissionCompleted, 0, "Success", 66},
        {"timed", 0, 5000 + 3661, "1h 1m", 67},
        {"past expiry", 0, 4000, "Expired", 65},
        {"nothing", 0, 0, "---", 67},
        // Broken server times: no conversion out of range; NaN and minus huge read as expired, a huge one as the
        // longest time shown (2^31 - 1 seconds from 0, less the 5000 of now).
        {"expiry not a number", 0, std::nan(""), "Expired", 65},
        {"expiry 1.04e180", 0, 1.04e180, "24855d 1h 50m", 67},
        {"expiry -1e300", 0, -1e300, "Expired", 65},
    };
    int32_t id = 0;
    // The ids run on from 1 across both tables. The checks at the end rely on this: id 4 is the
    // row past its expiry and id 5 the one with nothing set.
    for (const Row& row : atAdd) {
        AddSpec a;
        a.id = ++id;
        a.flags = row.flags;
        a.expiry = row.expiry;
        Add(a);
        EXPECT_EQ(Status(a.id), row.status) << row.name;
        EXPECT_EQ(StatusColour(a.id), row.colour) << row.name;
    }
    const Row atUpdate[] = {
        {"completed over failed", kMissionCompleted | kMissionFailed, 0, "Success", 66},
        {"failed over turn-in", kMissionFailed | kMissionTurnIn | kMissionNoRewardMessage, 0, "Failed", 65},
        {"expired over ready", kMissionExpired | kMissionReady, 0, "Expired", 65},
        {"ready over deprecated", kMissionReady | kMissionDeprecated, 0, "Ready", 66},
        {"deprecated", kMissionDeprecated, 0, "Deprecated", 65},
    };
    for (const Row& row : atUpdate) {
        AddSpec a;
        a.id = ++id;
        Add(a);
        // The mission is added plain and only then gets its flags, through mask bit 0x1, so the
        // status comes from the update's rules and not from those at add.
        Feed(2037, MessageBuilder().I32(a.id).U32(0x1).U32(row.flags).Data());
        EXPECT_EQ(Status(a.id), row.status) << row.name;
        EXPECT_EQ(StatusColour(a.id), row.colour) << row.name;
    }
    // A past expiry at update leaves the text as it was.
    Feed(2037, MessageBuilder().I32(4).U32(0x2).F64(100).Data());
    EXPECT_EQ(Status(4), "Expired");
    // Mask bit 0x2 brings a new expiry as a double. 100 lies far before the game time of 5000, yet
    // the row keeps "---" and does not turn to "Expired".
    Feed(2037, MessageBuilder().I32(5).U32(0x2).F64(100).Data());
    EXPECT_EQ(Status(5), "---");
}

TEST_F(MissionTest, CompletionIsAnnouncedOnceThenShowsCompleted) {
    Build();
    AddSpec a;
    a.id = 9;
    a.name = "Lost Lantern";
    Add(a);
    // Drops the line announcing the new mission, so that the next check sees only the completion.
    TakeLines();
    Feed(2037, MessageBuilder().I32(9).U32(0x1).U32(kMissionCompleted).Data());
    EXPECT_EQ(Status(9), "Success");
    EXPECT_EQ(TakeLines(), (std::vector<std::string>{"10/66 Mission Completed:\nLost Lantern"}));
    // The final flag replaces the first one and changes the status text, but adds no second
    // announcement.
    Feed(2037, MessageBuilder().I32(9).U32(0x1).U32(kMissionCompletedFinal).Data());
    EXPECT_EQ(Status(9), "Completed");
    EXPECT_TRUE(TakeLines().empty());
    // The Abort button turns into a disabled "Complete...".
    Glyph* abort = w->ControlById(MissionWnd::kAbortId);
    EXPECT_EQ(Text(Button::GetLabel(abort)), "Complete...");
    EXPECT_FALSE(Glyph::IsEffectivelyEnabled(abort));
}

TEST_F(MissionTest, GoalAnnouncementsRespectSilentGoalsAndEmptyGoalsStayHidden) {
    Build();
    AddSpec a;
    // The empty third goal sits between two real ones on purpose: labels go by goal index, so its
    // label is hidden and the fourth goal does not move up.
    a.goals = {{1, "Find the well"}, {1 | kGoalSilent, "Quietly"}, {}, {1, "Return"}};
    Add(a);
    TakeLines();
    EXPECT_TRUE(Shown(w->ControlById(MissionWnd::kGoalLabelFirst)));
    EXPECT_FALSE(Shown(w->ControlById(MissionWnd::kGoalLabelFirst + 2)));
    EXPECT_TRUE(Shown(w->ControlById(MissionWnd::kGoalLabelFirst + 3)));
    // Goal 0 done, goal 1 (silent) done, goal 3's text changes alone.
    const uint32_t mask = MissionUpdate::StateBit(0) | MissionUpdate::StateBit(1) | MissionUpdate::TextBit(3);
    // The fields follow the goals in order: the state of goal 0, the state of goal 1, the text of
    // goal 3. State 4 is done, and the silent bit has to be sent again because the byte replaces
    // the whole state.
    Feed(2037, MessageBuilder().I32(a.id).U32(mask).U8(4).U8(4 | kGoalSilent).Str("Return to the camp").Data());
    // The silent goal adds no line, and a changed text is announced under another kind and colour
    // than a completed goal.
    EXPECT_EQ(TakeLines(), (std::vector<std::string>{"7/66 Goal Completed:\nFind the well", "6/67 Return to the camp"}));
    EXPECT_EQ(Text(w->ControlById(MissionWnd::kGoalLabelFirst + 3)), "Return to the camp");
}

TEST_F(MissionTest, HiddenRewardsAreClearedFromTheRecordButItemsShowAtTurnIn) {
    Build();
    AddSpec a;
    a.flags = kMissionRewardsHidden;
    a.ap = 5;
    a.experience = 100;
    a.knowledge = "Tracking";
    a.items[0] = {501, "Rope", 3, 1, 1};
    Add(a);
    // The values are removed from the record itself, so a view built from it later, such as the
    // turn-in window below, cannot show them.
    const MissionRecord* r = w->Find(a.id);
    EXPECT_EQ(r->ap, 0);
    EXPECT_EQ(r->experience, 0);
    EXPECT_STREQ(r->knowledge, "");
    EXPECT_FALSE(Shown(w->ControlById(MissionWnd::kRewardsHeadingId)));
    EXPECT_FALSE(Shown(w->ControlById(MissionWnd::kItemSlotFirst)));
    // The second argument opens the window as a turn-in. The item was hidden in the list but kept
    // in the record, so its slot shows here while the rewards heading stays hidden.
    w->ShowOffer(*r, true);
    ASSERT_NE(w->Offer(), nullptr);
    EXPECT_TRUE(Shown(w->Offer()->ControlById(MissionOfferWnd::kItemSlotFirst)));
    EXPECT_FALSE(Shown(w->Offer()->ControlById(MissionWnd::kRewardsHeadingId)));
}

TEST(MissionRows, RewardLinesAndFactionAmounts) {
    struct Row {
        const char* name;
        int32_t amount, cap, listValue;
        bool listed;
        const char* line;  // "" hidden
    };
    // The amount shown is what the player would really gain. 500 on top of 999800 is cut to 200 by
    // the scale's top at 1000000; with a cap of 1000 and a value of 900 only 100 remain; at 1200
    // nothing does and the line is hidden. An unlisted faction has no value to compare, so the
    // full amount stands beside the record's own name.
    const Row rows[] = {
        {"near the top of the scale", 500, 0, 999800, true, "+200 Ashen Wardens Faction"},
        {"capped", 500, 1000, 900, true, "+100 Ashen Wardens Faction"},
        {"above the cap", 500, 1000, 1200, true, ""},
        {"unlisted keeps the amount", 50, 0, 0, false, "+50 Old Name "},
    };
    // The link's lambda captures nothing, so the row's values reach it through these two statics,
    // set anew for each row.
    static MissionFactionInfo info;
    static bool listed = false;
    for (const Row& row : rows) {
        testrows::OnFreshFixture<MissionTest>([&](MissionTest& t) {
            std::snprintf(info.name, sizeof info.name, "Ashen Wardens");
            info.value = row.listValue;
            info.isFaction = true;
            listed = row.listed;
            // Installed inside the callback because the fixture's SetUp resets all the mission
            // links.
            TheMissionLinks().factionInfo = [](int32_t id, MissionFactionInfo* out) {
                if (!listed || id != 7)
                    return false;
                *out = info;
                return true;
            };
            t.Build();
            AddSpec a;
            a.ap = 3;
            a.chips = 40;
            a.tail = true;
            a.factionId = 7;
            a.factionAmount = row.amount;
            a.factionCap = row.cap;
            t.Add(a, 30);
            // A version 30 message carries only the faction's id, so the record's name is written
            // by hand to give the unlisted row something to fall back on. Selecting the mission
            // again makes the window build its lines from the changed record.
            std::snprintf(t.w->Find(a.id)->factionName, 128, "Old Name");
            t.w->SelectMission(t.w->Find(a.id));
            Glyph* faction = t.w->ControlById(100042);
            EXPECT_EQ(MissionTest::Shown(faction), row.line[0] != 0) << row.name;
            if (row.line[0]) {
                EXPECT_EQ(t.Text(faction), row.line) << row.name;
            }
            EXPECT_EQ(t.Text(t.w->ControlById(100039)), "3 AP") << row.name;
            EXPECT_FALSE(MissionTest::Shown(t.w->ControlById(100040))) << row.name;
            EXPECT_EQ(t.Text(t.w->ControlById(100041)), "40 Chips") << row.name;
        });
    }
}

// The limit is checked on both sides: 59 s left takes the bad colour, 60 s does not.
TEST_F(MissionTest, TimersTurnBadUnderAMinute) {
    Build();
    AddSpec a;
    a.id = 1;
    a.expiry = 5000 + 59;
    Add(a);
    a.id = 2;
    a.expiry = 5000 + 60;
    Add(a);
    a.id = 3;
    a.expiry = 5000 + 30;
    a.flags = kMissionTurnIn | kMissionNoRewardMessage;
    Add(a);
    w->UpdateTimers();
    EXPECT_EQ(Status(1), "59s");
    EXPECT_EQ(StatusColour(1), 65);
    EXPECT_EQ(Status(2), "1m 0s");
    EXPECT_EQ(StatusColour(2), 67);
    EXPECT_EQ(Status(3), "Success");  // a final flag stops the timer
    // The game time becomes 5061, past the first mission's expiry of 5059. The status changes only
    // with the next UpdateTimers.
    S().game += 61;
    w->UpdateTimers();
    EXPECT_EQ(Status(1), "Expired");
    EXPECT_EQ(StatusColour(1), 65);
}

// The texts of the String glyphs under the glyph, in order.
void CollectStrings(Glyph* g, std::vector<std::string>* out) {
    if (!g)
        return;
    if (Glyph::IsOfClass(StringClassId, g))
        if (const char* text = String::GetText(g); text && text[0])
            out->push_back(text);
    // Depth first, a glyph before its children. The shown flag is not looked at, so the text of a
    // hidden glyph is collected too.
    for (int32_t i = 0, n = Glyph::GetChildCount(g); i < n; ++i)
        CollectStrings(Glyph::GetChild(g, i), out);
}
// The whole text must match; a label that merely contains the words does not count.
bool ShowsText(Glyph* g, const std::string& text) {
    std::vector<std::string> texts;
    CollectStrings(g, &texts);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(MissionTest, CountyGroupsAreNamedFromTheCountyListOrAskedFor) {
    // Named before any mission arrives, so county 4 has its title from the start and needs no
    // request.
    V3D_ListAddTail(ui_->counties, "Greywater", 4, nullptr);
    Build(true);
    AddSpec a;
    a.id = 1;
    a.county = 3;
    Add(a);
    a.id = 2;
    Add(a);
    a.id = 3;
    a.county = 4;
    Add(a);
    a.id = 4;
    a.county = 0;
    Add(a);
    // One request for county 3; none for a named county or county 0.
    EXPECT_EQ(Take(), (Sent{{96, MessageBuilder().I32(3).Data()}}));
    ASSERT_EQ(w->Counties().size(), 3u);
    // Groups stand in the order their first mission arrived: 3, 4, 0. Until a name is known the
    // title is made from the county's number.
    EXPECT_EQ(w->Counties()[0].title, "County(3)");
    EXPECT_EQ(w->Counties()[1].title, "Greywater");
    EXPECT_EQ(w->Counties()[2].title, "Unknown County");
    EXPECT_EQ(w->openCountyRequests, 1);
    EXPECT_TRUE(ShowsText(w->client, "County(3)"));
    // Puts the name into the list directly, in place of an answer to the request.
    // RefreshCountyNames then finds it, retitles the group and takes the request off the open
    // count.
    V3D_ListAddTail(ui_->counties, "Ashfall Reach", 3, nullptr);
    w->RefreshCountyNames();
    EXPECT_EQ(w->Counties()[0].title, "Ashfall Reach");
    EXPECT_EQ(w->openCountyRequests, 0);
    // The group's section shows the name too.
    EXPECT_TRUE(ShowsText(w->client, "Ashfall Reach"));
    EXPECT_FALSE(ShowsText(w->client, "County(3)"));
    // An emptied group leaves the tree.
    Feed(2034, MessageBuilder().I32(3).Data());
    EXPECT_EQ(w->Counties().size(), 2u);
}

TEST_F(MissionTest, ShareNeedsATeamAndAbortAsksFirst) {
    Build();
    AddSpec a;
    a.id = 12;
    a.flags = kMissionShareable | kMissionAbortable;
    Add(a);
    Glyph* share = w->ControlById(MissionWnd::kShareId);
    EXPECT_FALSE(Glyph::IsEffectivelyEnabled(share));
    // Called directly, past the disabled button: the method checks for a team itself and sends
    // nothing.
    w->ShareSelected();
    EXPECT_TRUE(Take().empty());
    S().inTeam = true;
    // Selecting the mission again brings the buttons up to date with the changed team state.
    w->SelectMission(w->Find(12));
    EXPECT_TRUE(Glyph::IsEffectivelyEnabled(share));
    w->OnEvent(share, GM_CLICKED, Click(share));
    EXPECT_EQ(Take(), (Sent{{2036, MessageBuilder().I32(12).Data()}}));
    Glyph* abort = w->ControlById(MissionWnd::kAbortId);
    EXPECT_TRUE(Glyph::IsEffectivelyEnabled(abort));
    // The click only asks; the confirmation sends.
    w->OnEvent(abort, GM_CLICKED, Click(abort));
    EXPECT_TRUE(Take().empty());
    // Stands for the player's confirmation: this call, not the click, sends the message.
    w->AbortSelected();
    EXPECT_EQ(Take(), (Sent{{2034, MessageBuilder().I32(12).Data()}}));
}

// Mission 21 takes slot 0 as the first one and mission 22 slot 1 because it is timed, so neither
// has to be tracked by hand.
TEST_F(MissionTest, TrackLinesListTheTrackedSlots) {
    Build();
    AddSpec a;
    a.id = 21;
    Add(a);
    a.id = 22;
    a.expiry = 9000;
    Add(a);
    w->Tracker()->SetExpanded(1, true);
    std::string lines;
    w->WriteTrackLines(&lines);
    // One line for each tracked slot, with its index, mission id and expanded flag, each ended by
    // a carriage return and a line feed. Empty slots write nothing.
    EXPECT_EQ(lines, "MISTRACK_0=,id21,exp0\r\nMISTRACK_1=,id22,exp1\r\n");
}

TEST_F(MissionTest, TheRightButtonOpensTheTrackMenuAndTheLeftOneOnTheIconToggles) {
    Build();
    AddSpec a;
    a.id = 21;
    Add(a);
    a.id = 22;
    Add(a);
    // The presses below go to whatever lies under a point of the desktop, so the window has to be
    // visible to receive them.
    w->Show(true, false);
    MissionWnd::Row* row = RowOf(22);
    ASSERT_TRUE(row && row->row && row->icon);
    // Mission 22 is neither the first nor timed, so it starts untracked and the click on its icon
    // has something to change.
    ASSERT_FALSE(row->record->tracked);
    constexpr intptr_t kLeft = 1, kRight = 0;
    // A left click on the row opens no menu; on the icon it tracks the mission.
    ClickThroughDesktop(row->row, kLeft);
    EXPECT_NE(PopupMenu::CurrentKind(), MissionWnd::kMenuKind);
    EXPECT_FALSE(w->Tracker()->IsTracked(22));
    ClickThroughDesktop(row->icon, kLeft);
    EXPECT_TRUE(w->Tracker()->IsTracked(22));
    EXPECT_NE(PopupMenu::CurrentKind(), MissionWnd::kMenuKind);
    // A right click opens the menu for the row, offering to untrack it.
    ClickThroughDesktop(row->row, kRight);
    ASSERT_EQ(PopupMenu::CurrentKind(), MissionWnd::kMenuKind);
    // The menu's target is the address of the row's record, so it is good only while that mission
    // stays in the list.
    EXPECT_EQ(PopupMenu::CurrentTarget(), reinterpret_cast<intptr_t>(row->record.get()));
    // The track command toggles: as the mission is tracked by now, it removes it from the tracker.
    EXPECT_TRUE(MissionWnd::MenuCommand(PopupMenu::CurrentTarget(), MissionWnd::kTrackCommand));
    EXPECT_FALSE(w->Tracker()->IsTracked(22));
    // The command was called directly and not picked from the menu, so the test closes the menu
    // itself.
    ClosePopupMenu(false);
}

}  // namespace
}  // namespace missiontest
