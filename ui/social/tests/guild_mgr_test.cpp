// The guild manager: the bytes of its requests, the fetch queues and their drain order, the roster fetch, the checks
// of the member operations in their order, the configuration reply, challenges and the war clock, and the event
// delivery (registration order, removal during delivery, the pool's bound).
#include "ui/social/guild_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/frame_timer.h"
#include "core/log.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/test_rows.h"
#include "tools/test_server.h"
#include "ui/social/tests/guild_access.h"

namespace {

using zxtest::MessageBuilder;
using A = GuildMgrTestAccess;

using guildtest::g_out;
// A global because the version service is a lambda without captures. SetUp puts it back to 3 for
// each case.
int g_memberVersion = 3;
using guildtest::kSelf;

// Records each event it receives. Constructing a listener is enough to register it, and returning
// false lets the delivery go on to the listeners after it.
class EventLog final : public GuildListener {
public:
    bool OnGuildEvent(const GuildEvent& e) override {
        kinds.push_back(e.kind);
        words.push_back(e.words[0]);
        return false;
    }
    int Count(int kind) const { return int(std::count(kinds.begin(), kinds.end(), kind)); }
    std::vector<int> kinds;
    // Parallel to kinds and limited to the first word of each event, so a case that clears one of
    // the two has to clear the other.
    std::vector<intptr_t> words;
};

// The helpers are public because the table tests call them from lambdas on a fixture made for each
// row, and not only from inside a case.
class GuildMgrTest : public ::testing::Test {
public:
    void SetUp() override {
        level_ = LogGetLevel();
        LogSetLevel(0);
        g_memberVersion = 3;
        out_ = std::make_unique<msgtest::RecordingBuffer>(1 << 16);
        // Set before the manager is created, since its configuration request goes out through this
        // pointer at once.
        g_out = out_.get();
        GuildMgrServices s;
        s.connection = []() -> PacketBuffer* { return g_out; };
        s.serverDataVersion = [] { return 30; };
        s.memberDataVersion = [] { return g_memberVersion; };
        s.playerChips = [] { return 5000u; };
        s.gameTime = [] { return 1000.0; };
        SetGuildMgrServices(s);
        // A case that ran a guild command made the manager (Instance makes one) and asked for its configuration on
        // its own connection: this case starts from a manager of its own, whose request it sees.
        if (GuildMgr::Exists())
            delete GuildMgr::Instance();
        mgr = GuildMgr::Instance();
        ASSERT_NE(mgr, nullptr);
        const auto first = Sent();
        // Creation must send exactly one message. Taking it here also means that the size checks
        // in the cases count only their own traffic.
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].first, kMsgGuildConfig);
        // Puts the manager into its enabled state directly, so the cases need no configuration
        // reply first.
        A::Enable(*mgr);
        log = std::make_unique<EventLog>();
    }
    // The log goes first so that it unregisters from a living manager. The buffer pointer is
    // cleared after the manager is gone and before the fixture frees the buffer.
    void TearDown() override {
        log.reset();
        delete GuildMgr::Instance();
        FrameTimer::UpdateAll(0.0f);
        SetGuildMgrServices(GuildMgrServices{});
        g_out = nullptr;
        LogSetLevel(level_);
    }
    // Hands over the messages since the last call and clears the buffer, so successive calls do
    // not overlap.
    std::vector<std::pair<int, std::vector<uint8_t>>> Sent() {
        auto m = out_->Messages();
        out_->Reset();
        return m;
    }
    // Delivers the given bytes as one server message. The payload may be cut short on purpose;
    // several cases rely on that to test incomplete records.
    void Feed(int id, const MessageBuilder& m) {
        msgtest::RecordingBuffer in(1 << 16);
        ASSERT_TRUE(in.Load(id, m.Data()));
        A::Deliver(*mgr, id, in);
    }
    // The cooldown (0 s) runs out at the next timer update.
    void Settle() { FrameTimer::UpdateAll(0.01f); }
    // A member of the player's guild 9 with the roster of the player (rank `own`) and the others, and ranks with the
    // permission words.
    void InGuild(int32_t own, std::vector<GuildMember> others, std::initializer_list<uint32_t> perms) {
        A::Join(*mgr, 9, kSelf);
        // The words apply by rank index: the first belongs to the leader's rank 0. A case that
        // gives only one word leaves the other ranks without any set here.
        A::PutInfo(*mgr, 9, perms);
        // The player goes in at the front of a by-value copy, so the caller's list of other
        // members is untouched.
        others.insert(others.begin(), A::Member(kSelf.low, "Me", own));
        A::PutRoster(*mgr, 9, others);
    }
    // The pending request has empty delegates and 60 seconds to run, so operations see a busy
    // manager until the case cancels it.
    void Busy() { mgr->Throttle().Schedule(3089, 60.0f, Delegate{}, Delegate{}); }

    std::unique_ptr<msgtest::RecordingBuffer> out_;
    GuildMgr* mgr = nullptr;
    std::unique_ptr<EventLog> log;
    int level_ = 0;
};

std::vector<uint8_t> Bytes(const MessageBuilder& m) {
    return m.Data();
}

}  // namespace

// ---- Request bytes
// ---------------------------------------------------------------------------------------------------

TEST(GuildRequests, BytesOfEachRequest) {
    // One operation together with the single message it must produce. The action also checks the
    // return code, where 1 means that the request was sent.
    struct Row {
        const char* name;
        std::function<void(GuildMgrTest&)> act;
        int id;
        MessageBuilder payload;
    };
    // Bits 0 to 14 are all set, so no permission check stands in the way where only the bytes
    // matter.
    const uint32_t all = 0x7FFF;
    const Row rows[] = {
        {"3048 description",
         [all](GuildMgrTest& t) {
             t.InGuild(0, {}, {all});
             EXPECT_EQ(t.mgr->SetDescription("Hi"), 1);
         },
         3048, MessageBuilder().U8(1).Str("Hi")},
        {"3048 message of the day",
         [all](GuildMgrTest& t) {
             t.InGuild(0, {}, {all});
             EXPECT_EQ(t.mgr->SetMotd("Hello all"), 1);
         },
         3048, MessageBuilder().U8(2).Str("Hello all")},
        {"3048 rank name keeps the permission word",
         [all](GuildMgrTest& t) {
             t.InGuild(0, {}, {all, 0x10, 0x20});
             // Rank indexes are sent one higher, so index 2 goes out as 3. The message carries the
             // name and the permission word together, so the unchanged word 0x20 has to come from
             // the cached details.
             EXPECT_EQ(t.mgr->SetRankName(2, "Scout"), 1);
         },
         3048, MessageBuilder().U8(8).U8(3).Str("Scout").U32(0x20)},
        {"3048 rank permissions keep the name",
         [all](GuildMgrTest& t) {
             t.InGuild(0, {}, {all, 0x10});
             // The reverse case: the new word 0x3 goes out with the cached name "R2" of index 1,
             // sent as rank 2.
             EXPECT_EQ(t.mgr->SetRankPermissions(1, 0x3), 1);
         },
         3048, MessageBuilder().U8(8).U8(2).Str("R2").U32(0x3)},
        {"3042 by name",
         [all](GuildMgrTest& t) {
             t.InGuild(0, {}, {all});
             EXPECT_EQ(t.mgr->InviteByName("Zed"), 1);
         },
         3042, MessageBuilder().Str("Zed").U8(5)},
        {"3042 by UID",
         [all](GuildMgrTest& t) {
             t.InGuild(0, {}, {all});
             // Invitations by name and by UID share one message. With a UID the name is sent
             // empty, and without one the two UID words are left out altogether.
             EXPECT_EQ(t.mgr->InviteByUid(UID{55, 7}), 1);
         },
         3042, MessageBuilder().Str("").U32(55).U32(7).U8(5)},
        {"3055 kick",
         [all](GuildMgrTest& t) {
             t.InGuild(0, {A::Member(20, "Bo", 3)}, {all});
             // The lower-case "bo" has to find "Bo", so the lookup by name ignores case.
             EXPECT_EQ(t.mgr->KickByName("bo"), 1);
             // A kick is sent as 3055 but waits for 3046. The awaited id therefore differs from
             // the sent one, and the reply is handled as a kick result, not as a rank change.
             EXPECT_EQ(t.mgr->Throttle().GetPendingId(), 3046);
         },
         3055, MessageBuilder().U32(20).U32(7).U8(0xFF)},
        {"3055 promote",
         [all](GuildMgrTest& t) {
             t.InGuild(0, {A::Member(20, "Bo", 3)}, {all});
             // Bo goes from index 3 to index 2, which is sent as 3. The same byte is 0xFF for a
             // kick.
             EXPECT_EQ(t.mgr->ChangeRankByName("Bo", true), 1);
         },
         3055, MessageBuilder().U32(20).U32(7).U8(3)},
        {"3059 the player's own flag without a UID",
         [all](GuildMgrTest& t) {
             // Only the third word matters here, since the player has rank index 2. Bit 13 is
             // enough to change one's own flag.
             t.InGuild(2, {}, {all, all, 1u << 13});
             EXPECT_EQ(t.mgr->JoinWargroup(), 1);
         },
         3059, MessageBuilder().U16(1)},
        {"3059 another member's with its UID",
         [all](GuildMgrTest& t) {
             // The last argument gives Bo the wargroup flag, so there is something to remove. For
             // another member the UID precedes the new flag value 0.
             t.InGuild(0, {A::Member(20, "Bo", 3, 1)}, {all});
             EXPECT_EQ(t.mgr->RemoveFromWargroup(UID{20, 7}), 1);
         },
         3059, MessageBuilder().U32(20).U32(7).U16(0)},
        {"3041 create", [](GuildMgrTest& t) { EXPECT_EQ(t.mgr->CreateGuild("Sunward"), 1); }, 3041,
         MessageBuilder().U32(0).U32(0).Str("Sunward").Str("").U8(0).U8(0)},
        {"3076 listings", [](GuildMgrTest& t) { t.mgr->RequestWarListings(true); }, 3076,
         MessageBuilder().U32(1).U32(0)},
        {"3064 answer", [](GuildMgrTest& t) { EXPECT_EQ(t.mgr->SendChallengeResponse(33, 1), 1); }, 3064,
         MessageBuilder().U32(33).U8(1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A sent request leaves the manager waiting for its reply, so rows sharing one fixture
        // would block each other. Each gets a new manager.
        testrows::OnFreshFixture<GuildMgrTest>([&](GuildMgrTest& t) {
            row.act(t);
            const auto sent = t.Sent();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].first, row.id);
            EXPECT_EQ(sent[0].second, Bytes(row.payload));
        });
    }
}

TEST_F(GuildMgrTest, NamesGoInBatchesOfTheConfiguredSize) {
    // Keeps the manager from sending, so that the requests pile up in the queue and the batch size
    // becomes visible.
    Busy();
    for (int32_t id = 100; id < 115; ++id)
        EXPECT_EQ(mgr->RequestGuildName(id), 1);
    EXPECT_EQ(mgr->RequestGuildName(100), 1);  // queued once
    EXPECT_EQ(A::NameQueue(*mgr).size(), 15u);
    EXPECT_TRUE(Sent().empty());
    mgr->Throttle().Cancel();
    mgr->Throttle().StartCooldown();
    Settle();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 95);
    // 12 ids of 4 bytes each, 48 bytes in all. 12 is the batch size while the configuration names
    // no other, and 15 - 12 = 3 ids wait for the next turn.
    EXPECT_EQ(sent[0].second.size(), 12u * 4);
    EXPECT_EQ(A::NameQueue(*mgr).size(), 3u);
    // Record 102 ends before its name, so it is dropped, while the two complete ones before it are
    // kept.
    Feed(315, MessageBuilder().I32(100).I32(2).Str("Alpha").I32(101).I32(0).Str("").I32(102).I32(0));  // cut third
    EXPECT_EQ(log->Count(kGuildEventNames), 1);
    // 0 means that the name is already cached, where 1 meant that it was queued or asked for.
    EXPECT_EQ(mgr->RequestGuildName(100), 0);
    EXPECT_STREQ(mgr->GetGuildName(100)->name, "Alpha");
    EXPECT_EQ(mgr->GetGuildName(100)->statusFlags, 2);
    // An empty name in the reply is kept as an answer too: 2 says that the guild has no known
    // name. It counts as one of the two cached entries.
    EXPECT_EQ(mgr->RequestGuildName(101), 2);
    EXPECT_EQ(A::CachedNames(*mgr), 2u);
}

TEST_F(GuildMgrTest, StaleInfoAnswersAndFetchesAgain) {
    A::PutInfo(*mgr, 40, {1}, kGuildStale);
    // Stale details are still usable, so the answer is 0, yet a new request goes out at the same
    // time.
    EXPECT_EQ(mgr->RequestGuildInfo(40), 0);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3054);
    EXPECT_EQ(sent[0].second, Bytes(MessageBuilder().U32(40)));
    A::PutInfo(*mgr, 41, {1}, kGuildUnknown);
    // The server has already said that it does not know this guild, so the answer is 2.
    EXPECT_EQ(mgr->RequestGuildInfo(41), 2);
    Busy();
    EXPECT_EQ(mgr->RequestGuildInfo(42), 1);
    // Asking again for a guild already in the queue must not add a second entry.
    EXPECT_EQ(mgr->RequestGuildInfo(42), 1);
    EXPECT_EQ(A::InfoQueue(*mgr).size(), 1u);
}

TEST_F(GuildMgrTest, RosterArrivesInPartsWithOneEvent) {
    mgr->RequestRoster(9);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 313);
    EXPECT_EQ(sent[0].second, Bytes(MessageBuilder().U32(0).U32(0).U32(9).U32(0).U8(0)));
    // Announces 30 members. The manager counts the records that follow against this number to know
    // when the roster is complete.
    Feed(316, MessageBuilder().U16(30));
    // Builds n consecutive member records starting at the given number, which serves as the low
    // UID word and as part of the name.
    auto members = [](int from, int n) {
        MessageBuilder m;
        for (int i = from; i < from + n; ++i)
            m.U32(uint32_t(i)).U32(7).Str("M" + std::to_string(i)).I32(5).I32(1).U8(2).U16(0);
        return m;
    };
    Feed(317, members(0, 20));
    // 20 of 30 have come, so nothing is posted and the manager goes on waiting for another 317.
    // The remaining 10 complete the roster and post the one event.
    EXPECT_EQ(log->Count(kGuildEventRoster), 0);
    EXPECT_EQ(mgr->Throttle().GetPendingId(), 317);
    Feed(317, members(20, 10));
    EXPECT_EQ(log->Count(kGuildEventRoster), 1);
    EXPECT_EQ(mgr->GetRosterSize(9), 30u);
    EXPECT_TRUE(A::RosterQueue(*mgr).empty());
    EXPECT_EQ(mgr->RequestRoster(9), 0);
    // An empty UID makes the search go by name alone. M29 came in the second part, so finding it
    // shows that both parts were joined.
    EXPECT_EQ(mgr->FindGuildOfMember("M29", UID{}), 9);
}

TEST_F(GuildMgrTest, EmptyRosterAndTimeout) {
    mgr->RequestRoster(9);
    // A count of 0 completes the fetch at once, because no member records will follow.
    Feed(316, MessageBuilder().U16(0));
    EXPECT_EQ(log->Count(kGuildEventRoster), 0);
    EXPECT_EQ(mgr->GetRosterSize(9), 0u);
    // An empty roster is different from none: the fetched guild has one of size 0, while a guild
    // whose fetch timed out returns null.
    EXPECT_NE(mgr->GetRoster(9), nullptr);
    Settle();
    mgr->RequestRoster(10);
    EXPECT_EQ(A::RosterQueue(*mgr).size(), 1u);
    FrameTimer::UpdateAll(61.0f);  // the timeout: the head leaves the queue, no event 0 (it has its own handler)
    EXPECT_TRUE(A::RosterQueue(*mgr).empty());
    EXPECT_EQ(log->Count(kGuildEventTimeout), 0);
    EXPECT_EQ(mgr->GetRoster(10), nullptr);
}

TEST_F(GuildMgrTest, QueuesDrainInTheirOrderThenIdle) {
    // The requests are made in a different order from the one they are expected in, so sending
    // them as they arrived would fail the case.
    Busy();
    mgr->RequestWarListings(false);
    mgr->ForfeitWar();
    mgr->RequestChallenges();
    mgr->RequestRoster(7);
    mgr->RequestGuildInfo(6);
    mgr->RequestGuildName(5);
    mgr->Throttle().Cancel();
    std::vector<int> order;
    // Six requests need six turns. The seventh finds the queues empty and leads to the idle event.
    for (int i = 0; i < 7; ++i) {
        // Frees the throttle from a request still waiting for its reply, since most of them are
        // not answered here.
        mgr->Throttle().Cancel();
        mgr->Throttle().StartCooldown();
        Settle();
        for (const auto& m : Sent())
            order.push_back(m.first);
        // The info stays queued until its reply: answer it when asked.
        if (!order.empty() && order.back() == 3054)
            Feed(3054, MessageBuilder().I32(6).U8(0));
        // Like the details, a roster leaves its queue with its reply. An empty one is enough to
        // let the next queue have its turn.
        if (!order.empty() && order.back() == 313)
            Feed(316, MessageBuilder().U16(0));
    }
    EXPECT_EQ(order, (std::vector<int>{95, 3054, 313, 3075, 3076, 3077}));
    EXPECT_GE(log->Count(kGuildEventIdle), 1);
}

TEST_F(GuildMgrTest, ConfigurationReply) {
    struct Row {
        const char* name;
        MessageBuilder body;
        bool enabled;
        int32_t names;
    };
    // The rows run on the same manager, so the second one also shows that a reply can enable it
    // again after the first has disabled it.
    const Row rows[] = {
        {"single byte 0 disables", MessageBuilder().U8(0), false, 12},
        {"without the last three bytes",
         MessageBuilder().U8(1).U8(7).I32(1000).U8(0).U16(0).U8(0).U8(7).U8(5).U8(0).U16(0).U16(0).U16(0).U16(0), true,
         12},
        {"with the names count",
         MessageBuilder()
             .U8(1)
             .U8(3)
             .I32(1000)
             .U8(0)
             .U16(0)
             .U8(0)
             .U8(7)
             .U8(5)
             .U8(0)
             .U16(0)
             .U16(0)
             .U16(0)
             .U16(0)
             .U8(20)
             .U16(9),
         true, 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Puts the manager into the state of waiting for this reply, without sending a request.
        A::Await(*mgr, 3040);
        Feed(3040, row.body);
        EXPECT_EQ(mgr->IsEnabled(), row.enabled);
        // A disabling reply is a single byte and has no further values to compare.
        if (row.enabled) {
            // The batch size comes near the end of the message. A reply that stops before it
            // leaves the usual 12, and the longer one sets 20.
            EXPECT_EQ(mgr->NamesPerRequest(), row.names);
            EXPECT_EQ(mgr->CreationCost(), 1000);
            EXPECT_EQ(mgr->ProvisionalDays(), 7);
            EXPECT_EQ(mgr->MinimumMembers(), 5);
        }
        Settle();
    }
}

// ---- Checks in their order
// -------------------------------------------------------------------------------------------

TEST(GuildChecks, MemberOperationCodes) {
    // A player with the given rank and permissions, one operation, and the code it must return.
    struct Row {
        const char* name;
        // Index 0 is the leader and a larger index is a lower rank, so outranking somebody means
        // having the smaller number.
        int32_t own;
        uint32_t ownPerms;
        std::vector<GuildMember> others;
        std::function<int(GuildMgr&)> call;
        // The checks return 0 for allowed, 3 for not permitted, 5 for a member not found and 6 for
        // a rank out of range. Operations that send return 1, and some have further codes of their
        // own.
        int expected;
    };
    const uint32_t kick = 1u << 1, promote = 1u << 2, demote = 1u << 3, join = 1u << 13, manage = 1u << 14;
    const Row rows[] = {
        {"kick same rank passes",
         2,
         kick,
         {A::Member(20, "Bo", 2)},
         [](GuildMgr& m) {
             // Both have index 2. Only a target with a smaller index than the player's is refused.
             return m.CheckKick(UID{20, 7});
         },
         0},
        {"kick higher rank refused",
         2,
         kick,
         {A::Member(20, "Bo", 1)},
         [](GuildMgr& m) {
             return m.CheckKick(UID{20, 7});
         },
         3},
        {"kick without the bit",
         0,
         promote,
         {A::Member(20, "Bo", 3)},
         [](GuildMgr& m) {
             // The player is the leader and is refused all the same: rank 0 does not replace the
             // kick bit.
             return m.CheckKick(UID{20, 7});
         },
         3},
        {"kick stranger",
         0,
         kick,
         {},
         [](GuildMgr& m) {
             return m.CheckKick(UID{21, 7});
         },
         5},
        {"kick unknown name", 0, kick, {}, [](GuildMgr& m) { return m.KickByName("Nobody"); }, 5},
        {"promote index 0 is out of range",
         0,
         promote,
         {A::Member(20, "Bo", 0)},
         [](GuildMgr& m) {
             int32_t n;
             // Promoting index 0 would give -1. The code is 6 and not 3, so the range is reported
             // ahead of the comparison of ranks.
             return m.CheckRankChange(UID{20, 7}, true, false, &n);
         },
         6},
        {"demote index 4 is out of range",
         0,
         demote,
         {A::Member(20, "Bo", 4)},
         [](GuildMgr& m) {
             int32_t n;
             // The five ranks have indexes 0 to 4, so demoting index 4 would lead past the last
             // one.
             return m.CheckRankChange(UID{20, 7}, false, false, &n);
         },
         6},
        {"rank change of oneself",
         0,
         promote,
         {},
         [](GuildMgr& m) {
             int32_t n;
             return m.CheckRankChange(kSelf, true, false, &n);
         },
         3},
        {"leader change needs the leader",
         1,
         promote,
         {A::Member(20, "Bo", 2)},
         [](GuildMgr& m) {
             // The promote bit is there, but handing over the leadership asks for rank index 0,
             // and this player has 1.
             return m.MakeLeader(UID{20, 7});
         },
         3},
        {"promote past the own rank",
         2,
         promote,
         {A::Member(20, "Bo", 2)},
         [](GuildMgr& m) {
             int32_t n;
             // Bo would move from index 2 to 1 and so stand above the player, who has index 2.
             return m.CheckRankChange(UID{20, 7}, true, false, &n);
         },
         3},
        {"out-of-range rank from the server names no rank",
         0,
         kick,
         {A::Member(20, "Bo", 9)},
         [](GuildMgr& m) {
             // Index 9 lies outside the five ranks. The member is treated as if not found, which
             // gives 5 instead of comparing 9 with the player's rank.
             return m.CheckKick(UID{20, 7});
         },
         5},
        {"leave the wargroup without permission",
         3,
         0,
         {},
         [](GuildMgr& m) { return m.CheckWargroupChange(kSelf); },
         3},
        {"join needs bit 13", 3, join, {}, [](GuildMgr& m) { return m.CheckWargroupChange(kSelf); }, 0},
        {"or bit 14", 3, manage, {}, [](GuildMgr& m) { return m.CheckWargroupChange(kSelf); }, 0},
        {"others need bit 14",
         3,
         join,
         {A::Member(20, "Bo", 4)},
         [](GuildMgr& m) {
             // Bit 13 covers only the player's own flag, so changing Bo's with it is refused.
             return m.CheckWargroupChange(UID{20, 7});
         },
         3},
        {"leader cannot leave", 0, 0, {}, [](GuildMgr& m) { return m.LeaveGuild(); }, 4},
        {"member leaves", 3, 0, {}, [](GuildMgr& m) { return m.LeaveGuild(); }, 1},
        {"disband needs confirmation", 0, 0, {}, [](GuildMgr& m) { return m.Disband(false); }, 2},
        {"disband by a member", 1, 0, {}, [](GuildMgr& m) { return m.Disband(true); }, 4},
        {"create while in a guild", 1, 0, {}, [](GuildMgr& m) { return m.CreateGuild("X"); }, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testrows::OnFreshFixture<GuildMgrTest>([&](GuildMgrTest& t) {
            const uint32_t p = row.ownPerms;
            // All five ranks get the same word, so a row's permissions hold whatever rank index it
            // gives the player.
            t.InGuild(row.own, row.others, {p, p, p, p, p});
            EXPECT_EQ(row.call(*t.mgr), row.expected);
        });
    }
    // The player who leaves the wargroup with bit 0 set needs no permission.
    testrows::OnFreshFixture<GuildMgrTest>([](GuildMgrTest& t) {
        // Set up by hand because InGuild() has no way to give the player's own record the wargroup
        // flag.
        A::Join(*t.mgr, 9, kSelf);
        A::PutInfo(*t.mgr, 9, {0, 0, 0, 0, 0});
        A::PutRoster(*t.mgr, 9, {A::Member(kSelf.low, "Me", 3, 1)});
        EXPECT_EQ(t.mgr->LeaveWargroup(), 1);
    });
}

TEST_F(GuildMgrTest, CreateChecksInOrder) {
    // Both name checks come first and need no particular feature or amount of chips. 128
    // characters are too many and give 9, an empty name gives 8.
    EXPECT_EQ(mgr->CreateGuild(std::string(128, 'a').c_str()), 9);
    EXPECT_EQ(mgr->CreateGuild(""), 8);
    // 0x3 lacks the bit 0x4, which the later calls add with 0x7.
    A::Enable(*mgr, 0x3, 1000);  // no creation feature, no registrar
    EXPECT_EQ(mgr->CreateGuild("X"), 4);
    // The cost of 6000 is more than the 5000 chips the service reports. The next step lowers it to
    // 1000, so that only the busy manager is left as a reason to refuse.
    A::Enable(*mgr, 0x7, 6000);
    EXPECT_EQ(mgr->CreateGuild("X"), 6);
    A::Enable(*mgr, 0x7, 1000);
    Busy();
    EXPECT_EQ(mgr->CreateGuild("X"), 2);
}

// ---- Replies and their follow-ups
// --------------------------------------------------------------------------------------

TEST_F(GuildMgrTest, ReplyCodeMaps) {
    struct Row {
        int await;
        // Marks the awaited reply as the answer to a kick, which is set only for 3046.
        bool kick;
        MessageBuilder body;
        int kind;
        intptr_t code;
    };
    // The byte from the server is translated to a code of the event's own, so the two numbers
    // usually differ: creation byte 7 becomes 5. An empty body has its own code, 11 for a creation
    // and 8 for an invitation.
    const Row rows[] = {
        {3041, false, MessageBuilder(), kGuildEventCreated, 11},
        {3041, false, MessageBuilder().U8(7), kGuildEventCreated, 5},
        {3042, false, MessageBuilder(), kGuildEventInviteResult, 8},
        {3042, false, MessageBuilder().U8(16), kGuildEventInviteResult, 5},
        {3046, true, MessageBuilder().U8(9), kGuildEventKickResult, 3},
        {3048, false, MessageBuilder().U8(10), kGuildEventEditResult, 6},
        {3055, false, MessageBuilder().U8(13), kGuildEventRankResult, 5},
        {3061, false, MessageBuilder().U8(19), kGuildEventWarTermsResult, 8},
        {3063, false, MessageBuilder().U8(18), kGuildEventCounterResult, 7},
        {3065, false, MessageBuilder().U8(4), kGuildEventAnswerResult, 7},
        {3069, false, MessageBuilder().U8(15), kGuildEventCalloutResult, 10},
        {3077, false, MessageBuilder().U8(0), kGuildEventAnswerResult, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.await);
        log->kinds.clear();
        log->words.clear();
        ASSERT_TRUE(A::Await(*mgr, row.await, row.kick));
        Feed(row.await, row.body);
        // Stops the case before back() is called on an empty vector.
        ASSERT_FALSE(log->kinds.empty());
        EXPECT_EQ(log->kinds.back(), row.kind);
        EXPECT_EQ(log->words.back(), row.code);
        // The reply starts a cooldown, which has to run out before the next row can wait for
        // another message.
        Settle();
    }
    // Success of an invitation, removal or edit posts nothing.
    for (int id : {3042, 3046, 3048}) {
        SCOPED_TRACE(id);
        Settle();
        log->kinds.clear();
        ASSERT_TRUE(A::Await(*mgr, id, id == 3046));
        Feed(id, MessageBuilder().U8(0));
        EXPECT_TRUE(log->kinds.empty());
    }
}

TEST_F(GuildMgrTest, AcceptedChallengeBecomesTheCurrentWar) {
    // A fixed time makes the countdown predictable: the war starts at 1000600, so 600 seconds
    // remain.
    SetWarTermsClock([] { return time_t(1000000); });
    A::Join(*mgr, 9, kSelf);
    GuildWar a;
    a.warId = 31;
    a.terms.startTime = 1000000 + 600;
    A::PutWar(*mgr, a);
    GuildWar b;
    b.warId = 32;
    A::PutWar(*mgr, b);
    Feed(3064, MessageBuilder().I32(32).U8(7));  // other reasons leave it
    EXPECT_EQ(A::Wars(*mgr).size(), 2u);
    // Code 0 accepts war 31. It becomes the current war and the whole list is emptied, including
    // war 32, which had nothing to do with the answer.
    Feed(3064, MessageBuilder().I32(31).U8(0));
    EXPECT_TRUE(A::Wars(*mgr).empty());
    EXPECT_EQ(mgr->CurrentWar().warId, 31);
    EXPECT_EQ(mgr->CurrentWar().warClock, 600);
    // Both answers are announced, but only the accepted one changed the wars.
    EXPECT_EQ(log->Count(kGuildEventChallengeAnswered), 2);
    EXPECT_EQ(log->Count(kGuildEventWarsChanged), 1);
    // The clock steps whole seconds: 2.7 s counts 2 and the fraction is dropped.
    mgr->Tick(2.7f);
    EXPECT_EQ(mgr->CurrentWar().warClock, 598);
    mgr->Tick(0.5f);
    // Had the 0.7 s been kept, 1.2 s would have added up and the clock would show 597.
    EXPECT_EQ(mgr->CurrentWar().warClock, 598);
    // The clock is global and TearDown does not reset it, so it would stay fixed for the cases
    // that follow.
    SetWarTermsClock(nullptr);
}

TEST_F(GuildMgrTest, ChallengesAndListingsReadWholeRecords) {
    A::Await(*mgr, 3075);
    MessageBuilder m;
    // An id of 0 is a record without further fields, so the next record begins right after these
    // four bytes.
    m.I32(0);                                                                       // an empty record
    // The byte after the id is the state: 2 makes this the player's own listing, and 0 below a
    // received challenge.
    m.I32(40).U8(2).U8(1).I32(0).U16(4).I32(0).U16(100).U8(1).U8(0).I32(0).U16(0);  // own listing
    m.I32(41).U8(0).U8(1).I32(0).U16(4).I32(0).U16(100).U8(1).U8(0).I32(0).U16(0);  // received...
    // Only the received challenge is followed by a standing. Reading one after the own listing as
    // well would shift all later records.
    m.I32(77).Str("Foes").U16(3).U16(20).U8(0).U16(1400).U16(1).U16(2);             // ...with its standing
    m.I32(42).U8(1).U8(1).I32(0).U16(4);                                            // cut
    Feed(3075, m);
    const auto& wars = A::Wars(*mgr);
    // The cut record 42 is left out as a whole instead of being kept half filled.
    ASSERT_EQ(wars.size(), 2u);
    EXPECT_EQ(wars.at(40).state, kWarListing);
    EXPECT_EQ(mgr->OwnListingId(), 40);
    EXPECT_EQ(wars.at(41).state, kWarReceived);
    EXPECT_STREQ(wars.at(41).opponent.name, "Foes");
    EXPECT_EQ(wars.at(41).opponent.rating, 1400);
}

TEST_F(GuildMgrTest, UnsolicitedMessagesNeedTheirState) {
    // Members joining or leaving are ignored without a cached own roster.
    A::Join(*mgr, 9, kSelf);
    Feed(3045, MessageBuilder().U32(20).U32(7).Str("Bo").I32(5).I32(1).U8(2).U16(0));
    Feed(3047, MessageBuilder().U32(20).U32(7));
    EXPECT_TRUE(log->kinds.empty());
    A::PutRoster(*mgr, 9, {A::Member(kSelf.low, "Me", 0)});
    // The same bytes that were ignored before now add Bo, because there is a roster to put him in.
    Feed(3045, MessageBuilder().U32(20).U32(7).Str("Bo").I32(5).I32(1).U8(2).U16(0));
    EXPECT_EQ(log->kinds, (std::vector<int>{kGuildEventMemberAdded, kGuildEventRoster}));
    Feed(3047, MessageBuilder().U32(20).U32(7));
    EXPECT_EQ(mgr->GetRosterSize(9), 1u);
    // The leader's change, then a callout offer while not in the wargroup: declined at once.
    Feed(3057, MessageBuilder().U32(kSelf.low).U32(7));
    // Throws away anything sent so far, so that the check below sees only the answer to the
    // callout.
    Sent();
    Feed(3068, MessageBuilder().Str("Req").I32(5));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3069);
    EXPECT_EQ(sent[0].second, Bytes(MessageBuilder().U8(0)));
    // Out of a guild, messages that need one read nothing.
    A::Join(*mgr, 0, kSelf);
    // Guild id 0 means that the player is in no guild.
    log->kinds.clear();
    Feed(3066, MessageBuilder());
    Feed(3058, MessageBuilder().Str("Bo").U8(1));
    EXPECT_TRUE(log->kinds.empty());
}

TEST_F(GuildMgrTest, DeclinedInvitationWhileBusyGetsNoAnswer) {
    A::SetDecline(*mgr, true);
    Busy();
    // The automatic refusal needs a free manager. While another request is pending, the invitation
    // is passed over without a message or an event.
    Feed(3043, MessageBuilder().U32(5).U32(7));
    EXPECT_TRUE(Sent().empty());
    mgr->Throttle().Cancel();
    Feed(3043, MessageBuilder().U32(5).U32(7));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The refusal repeats the two UID words of the invitation and adds 0 for no.
    EXPECT_EQ(sent[0].second, Bytes(MessageBuilder().U32(5).U32(7).U8(0)));
    EXPECT_TRUE(log->kinds.empty());
}

// ---- Events ---------------------------------------------------------------------------------------------------------

namespace {
// Writes its letter into a shared string, so the string spells the order of the calls. It can also
// delete another listener during the delivery or end the delivery by returning true.
class Recorder final : public GuildListener {
public:
    Recorder(std::string* trace, char tag, bool stop = false) : trace_(trace), tag_(tag), stop_(stop) {}
    bool OnGuildEvent(const GuildEvent&) override {
        *trace_ += tag_;
        if (victim) {
            delete victim;
            // Keeps a second event from deleting the same listener again.
            victim = nullptr;
        }
        return stop_;
    }
    Recorder* victim = nullptr;

private:
    // Not owned. The string has to outlive the recorders that write to it.
    std::string* trace_;
    char tag_;
    bool stop_;
};

// Answers each event 50 by posting another from inside the delivery, so the deliveries nest and
// each holds on to its record.
class Flood final : public GuildListener {
public:
    bool OnGuildEvent(const GuildEvent& e) override {
        ++seen;
        // The limit of 200 lies above the expected 128, so the manager's bound is what stops the
        // chain. It still ends the recursion if that bound should fail.
        if (e.kind == 50 && depth < 200) {
            ++depth;
            GuildMgr::Instance()->Post(50);
        }
        return false;
    }
    int seen = 0;
    int depth = 0;
};
}  // namespace

TEST_F(GuildMgrTest, ListenersInRegistrationOrderAndSafeRemoval) {
    // Leaves only the recorders created here as listeners.
    log.reset();
    std::string trace;
    // Allocation order is not registration order here: the later one may sit at a lower address.
    auto* c = new Recorder(&trace, 'c');
    auto* a = new Recorder(&trace, 'a');
    auto* b = new Recorder(&trace, 'b');
    a->victim = b;  // a removes b during the delivery: b is skipped, not called
    mgr->Post(3, 1);
    EXPECT_EQ(trace, "ca");
    trace.clear();
    // Registered after c and a, it ends the delivery, so x is not reached and the string reads
    // "cas".
    auto* stop = new Recorder(&trace, 's', true);
    auto* after = new Recorder(&trace, 'x');
    mgr->Post(3, 1);
    EXPECT_EQ(trace, "cas");
    // b is missing from these deletions because a already deleted it. The others go while the
    // manager they are registered with still exists.
    delete c;
    delete a;
    delete stop;
    delete after;
}

TEST_F(GuildMgrTest, PoolBoundDropsEventsWithoutRecords) {
    // Without the log, the flood is the only listener and sees each delivered event once.
    log.reset();
    Flood flood;
    mgr->Post(50);
    EXPECT_EQ(flood.seen, 128);  // the 129th nested post finds no record and is dropped
}
