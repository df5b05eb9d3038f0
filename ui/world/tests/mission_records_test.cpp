// The mission messages as records: 2033 at the data versions around the faction id and with or without the faction
// tail, reward counts, 2037's goal bits, 2038's results, the conversation messages and the map objectives with their
// description requests.
#include <gtest/gtest.h>

#include "ui/items/item_record.h"
#include "ui/world/tests/mission_fixture.h"

namespace missiontest {
namespace {

// Crosses the two versions on either side of the change with and without the tail. All rows share
// one window, so each takes its own id, 11 to 14.
TEST_F(MissionTest, AddMissionReadsTheFactionTailByDataVersion) {
    struct Row {
        const char* name;
        int version;
        bool tail;
        const char* factionName;
        int32_t factionId, amount, cap;
    };
    const Row rows[] = {
        {"version 19 with the tail reads the faction name", 19, true, "Ashen Wardens", 0, 40, 900},
        {"version 20 with the tail reads the faction id", 20, true, "", 7, 40, 900},
        {"version 19 without the tail reads none", 19, false, "", 0, 0, 0},
        {"version 20 without the tail reads none", 20, false, "", 0, 0, 0},
    };
    Build();
    int32_t id = 10;
    for (const Row& row : rows) {
        AddSpec a;
        a.id = ++id;
        a.tail = row.tail;
        // Both the name and the id are set for every row, but the builder writes only one of them.
        // The expected values thus show which was read: version 19 leaves the id at 0, version 20
        // leaves the name empty.
        a.factionName = "Ashen Wardens";
        a.factionId = 7;
        a.factionAmount = 40;
        a.factionCap = 900;
        Add(a, row.version);
        const MissionRecord* r = w->Find(a.id);
        ASSERT_NE(r, nullptr) << row.name;
        EXPECT_STREQ(r->factionName, row.factionName) << row.name;
        EXPECT_EQ(r->factionId, row.factionId) << row.name;
        EXPECT_EQ(r->factionAmount, row.amount) << row.name;
        EXPECT_EQ(r->factionCap, row.cap) << row.name;
        // This text is written between the goals and the rewards, so it comes out right only if
        // all six goals were read at their exact length.
        EXPECT_STREQ(r->completionText, "Well done.") << row.name;
    }
}

TEST_F(MissionTest, RewardCountsMultiplyAndSaturate) {
    Build();
    AddSpec a;
    a.items[0] = {501, "Rope", 3, 3, 0};
    // The values are key, name, template, count and multiplier: 3 times 4 gives the 12 expected
    // below.
    a.items[1] = {502, "Lamp", 4, 3, 4};
    a.items[2] = {503, "Coin", 5, 255, 1000};
    Add(a);
    const MissionRecord* r = w->Find(a.id);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->rewardItems[0] && r->rewardItems[1] && r->rewardItems[2]);
    EXPECT_EQ(r->rewardItems[0]->count, 3);  // a multiplier of 0 counts as 1
    EXPECT_EQ(r->rewardItems[1]->count, 12);
    EXPECT_EQ(r->rewardItems[2]->count, 0xFFFF);  // 255 000 does not wrap to a small count
    // The record keeps the message's key as the item's baseId; the template id is a separate
    // field.
    EXPECT_EQ(r->rewardItems[1]->baseId, 502);
    EXPECT_STREQ(r->rewardItems[1]->name, "Lamp");
}

TEST_F(MissionTest, UpdateBitsOfTheSixthGoalAloneChangeOnlyIt) {
    Build();
    AddSpec a;
    a.goals = {{1, "First"}, {1, "Second"}, {}, {}, {}, {1, "Sixth"}};
    Add(a);
    // The mask sets two bits, and two fields follow for them: the state byte, then the text.
    // Nothing is sent for a bit that is not set, so a wrong mask would shift the reading of the
    // rest.
    Feed(2037, MessageBuilder().I32(a.id).U32(0x6000).U8(4).Str("Sixth, done").Data());
    const MissionRecord* r = w->Find(a.id);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->goals[5].state, 4);
    EXPECT_STREQ(r->goals[5].text, "Sixth, done");
    EXPECT_EQ(r->goals[0].state, 1);
    EXPECT_STREQ(r->goals[1].text, "Second");
    // The mask lacks 0x1, the bit that announces new flags, so the flags stay as they were added.
    EXPECT_EQ(r->flags, 0u);
    // An update for an id no row has changes nothing.
    Feed(2037, MessageBuilder().I32(99).U32(0x1).U32(0x8).Data());
    EXPECT_EQ(w->RowCount(), 1);
}

TEST_F(MissionTest, RewardResultsShowTheirLines) {
    Build();
    struct Row {
        int8_t result;
        std::vector<std::string> lines;
    };
    // A result of 1 is silent, -1 and -2 report a full pack, and both 0 and another negative value
    // fall to the general refusal. No mission is added, so the lines do not depend on finding id
    // 4.
    const Row rows[] = {
        {1, {}},
        {-1, {"23/229 Your pack is full."}},
        {-2, {"23/229 Your pack is full."}},
        {0, {"0/230 Reward not ready."}},
        {-5, {"0/230 Reward not ready."}},
    };
    for (const Row& row : rows) {
        // The result travels as one byte, -1 as 0xFF, and must be read back as signed to reach its
        // line.
        Feed(2038, MessageBuilder().I32(4).U8(uint8_t(row.result)).Data());
        EXPECT_EQ(TakeLines(), row.lines) << int(row.result);
    }
}

TEST_F(MissionTest, NegativeFlagsGoToTheInstanceWindowNotTheList) {
    Build();
    AddSpec a;
    // The top bit makes the flags negative as a signed 32-bit number; the low bit is there to show
    // that other flags do not matter.
    a.flags = 0x80000001u;
    Add(a);
    EXPECT_EQ(w->RowCount(), 0);
}

TEST_F(MissionTest, ConversationMessagesReachTheirEntryBoundedToTwentyResponses) {
    static int opened = 0, closed = 0, responses = 0;
    // Statics, because the lambdas capture nothing. They keep their values if the test is repeated
    // in one run, hence the reset.
    opened = closed = responses = 0;
    static std::string lastText;
    TheMissionLinks().openConversation = [](const UID&, const char* text, const ConversationResponse* r, int count) {
        ++opened;
        responses = count;
        lastText = text;
        if (count > 0)
            lastText += std::string("|") + r[count - 1].text;
    };
    TheMissionLinks().closeConversation = [] { ++closed; };
    MessageBuilder m;
    // The message claims 25 responses and really carries them, each as two bytes and a text.
    // Twenty are passed on, so the last one seen is number 19, counted from 0.
    m.U32(700).U32(0xA0000001u).U8(25).Str("Hello there");
    for (int i = 0; i < 25; ++i)
        m.U8(uint8_t(i)).U8(1).Str("Answer " + std::to_string(i));
    Feed(2101, m.Data());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(responses, 20);
    EXPECT_EQ(lastText, "Hello there|Answer 19");
    // Under ten bytes: refused.
    Feed(2101, MessageBuilder().U32(1).U32(2).Data());
    // The message is 8 bytes long. Feed still demands that the handler return true, so a message
    // too short to use counts as handled.
    EXPECT_EQ(opened, 1);
    Feed(2102, MessageBuilder().I32(0).I32(0).Data());
    EXPECT_EQ(closed, 1);
    // Without the conversation window's entries both are read and dropped.
    TheMissionLinks().openConversation = nullptr;
    TheMissionLinks().closeConversation = nullptr;
    // Nothing is left to count here: the check is that Feed's own assertions hold with the entries
    // empty.
    Feed(2101, m.Data());
    Feed(2102, MessageBuilder().I32(0).I32(0).Data());
}

// ---- Objectives ------------------------------------------------------------------------------------------------

MessageBuilder& ObjectiveRecord(MessageBuilder& m, int32_t id, int32_t flags, int32_t icon, int32_t x, int32_t y,
                          const char* name) {
    // Appends one record and returns the builder. A 2210 message is such records back to back with
    // no count in front, so its end is the end of the payload.
    return m.I32(id).I32(flags).I32(icon).I32(x).I32(y).Str(name);
}

TEST_F(MissionTest, ObjectivesArriveInOrderAndDuplicatesAreDropped) {
    MessageBuilder m;
    ObjectiveRecord(m, 5, 0, 2, 20100, 19700, "Old Well");
    ObjectiveRecord(m, 6, 1, 3, 19800, 20300, "Watchtower");
    ObjectiveRecord(m, 7, 0, 4, 19000, 19000, "Camp");
    Feed(2210, m.Data());
    MessageBuilder again;
    // Every field differs from the first record with id 6, so the checks below would notice even a
    // partial overwrite.
    ObjectiveRecord(again, 6, 0, 9, 1, 1, "Renamed");
    Feed(2210, again.Data());
    ObjectivesMgr* mgr = ObjectivesMgr::Instance();
    ASSERT_EQ(mgr->GetCount(), 3);
    EXPECT_EQ(mgr->GetAt(0)->id, 5);
    EXPECT_EQ(mgr->GetAt(1)->id, 6);
    EXPECT_STREQ(mgr->GetAt(1)->name, "Watchtower");
    EXPECT_EQ(mgr->GetAt(1)->icon, 3);
    EXPECT_EQ(mgr->GetAt(2)->x, 19000);
    EXPECT_EQ(mgr->GetAt(3), nullptr);
    Feed(2211, MessageBuilder().I32(6).Data());
    // No objective has id 42, so the list keeps its two entries.
    Feed(2211, MessageBuilder().I32(42).Data());
    ASSERT_EQ(mgr->GetCount(), 2);
    // Removing id 6 closes the gap: id 7 moves from index 2 to index 1.
    EXPECT_EQ(mgr->GetAt(1)->id, 7);
}

TEST_F(MissionTest, ObjectiveUpdatesApplyTheirMask) {
    MessageBuilder m;
    ObjectiveRecord(m, 5, 0, 2, 100, 200, "Old Well");
    Feed(2210, m.Data());
    // The pointer is kept across the updates below, which change the objective in place.
    Objective* o = ObjectivesMgr::Instance()->Find(5);
    ASSERT_NE(o, nullptr);
    // 0x13: flags, icon, position; z stays 0.
    Feed(2212, MessageBuilder().I32(5).U8(0x13).I32(1).I32(8).I32(300).I32(-400).Data());
    EXPECT_EQ(o->flags, 1);
    EXPECT_EQ(o->icon, 8);
    EXPECT_EQ(o->x, 300);
    EXPECT_EQ(o->y, -400);
    EXPECT_EQ(o->z, 0);
    EXPECT_STREQ(o->name, "Old Well");
    // 0x8 without text: known, the text unchanged (none yet).
    S().ms = 250000;
    Feed(2212, MessageBuilder().I32(5).U8(0x8).Data());
    EXPECT_TRUE(o->detailsKnown);
    EXPECT_STREQ(o->Text(), "");
    // The arrival of the details stamps the time from the stepped clock, 250000 ms as 250 s,
    // although no request was sent.
    EXPECT_DOUBLE_EQ(o->requestTime, 250.0);
    // 0x4 and 0x8 with text.
    Feed(2212, MessageBuilder().I32(5).U8(0xC).Str("The Well").Str("Fresh water, guarded.").Data());
    EXPECT_STREQ(o->name, "The Well");
    EXPECT_STREQ(o->Text(), "Fresh water, guarded.");
    // An unknown id is ignored.
    Feed(2212, MessageBuilder().I32(77).U8(0x1).I32(3).Data());
    EXPECT_EQ(ObjectivesMgr::Instance()->GetCount(), 1);
}

// Flag 1 on objective 5 marks its description as one that goes stale; objective 6 lacks it. No
// answer is ever fed, so the asking itself is what holds back a repeat.
TEST_F(MissionTest, HoveringAsksForTheDescriptionOnceOrEverySixtySecondsWhenStale) {
    MessageBuilder m;
    ObjectiveRecord(m, 5, 1, 2, 100, 200, "Stale after a minute");
    ObjectiveRecord(m, 6, 0, 2, 100, 200, "Asked once");
    Feed(2210, m.Data());
    ObjectivesMgr* mgr = ObjectivesMgr::Instance();
    Objective* stale = mgr->Find(5);
    Objective* once = mgr->Find(6);
    const Sent request5 = {{2212, MessageBuilder().I32(5).U8(8).Data()}};
    const Sent request6 = {{2212, MessageBuilder().I32(6).U8(8).Data()}};
    struct Step {
        uint32_t ms;
        Objective* hovered;
        Sent sent;
    };
    // The steps build on each other and must stay in order. The first request goes out at 100000;
    // at 160000 exactly 60 s have passed, which is not yet enough, and one millisecond later the
    // request is repeated. The unflagged objective stays quiet even after four minutes.
    const Step steps[] = {
        {100000, stale, request5}, {130000, stale, {}},       {160000, stale, {}},
        {160001, stale, request5}, {160001, once, request6}, {400000, once, {}},
    };
    for (const Step& step : steps) {
        S().ms = step.ms;
        mgr->OnHover(step.hovered);
        EXPECT_EQ(Take(), step.sent) << step.ms;
    }
}

}  // namespace
}  // namespace missiontest
