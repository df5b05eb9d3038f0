// The group model, the team and raid windows and the team, raid and trade messages on the headless desktop with a
// recording connection, a stepped clock and characters in a small registry: bars, status and chat lines, leader
// order, pending members, requests with their options, the controls, invites and menus, raid drops, swaps and moves,
// and the wire form of every request.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/tests/windows_fixture.h"
#include "gui/windows/tooltips.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/scripted_server.h"
#include "tools/test_rows.h"
#include "ui/social/team_local.h"
#include "ui/social/team_messages.h"
#include "ui/social/team_standing.h"
#include "ui/social/team_wnd.h"
#include "ui/item_windows.h"
#include "ui/ui_manager.h"

namespace {

using zxtest::MessageBuilder;
using Sent = std::vector<std::pair<int, std::vector<uint8_t>>>;

// Each pair is the low word and then the high word, the order in which Member writes them. SetUp
// gives only the first two a character; Rowan and Ash have none until a test makes one, so a
// member naming them starts out unbound.
constexpr UID kTeamSelf{1001, 7}, kTeamWarden{700, 7}, kRowan{790, 7}, kAsh{791, 7};

// Everything the link lambdas in SetUp need. None of them captures anything, so they reach the
// running test's data through S(), and a test changes a link's answer by setting a field here, for
// example reject or autoJoin. The pointers are borrowed: the fixture or the test body owns the
// objects.
struct State {
    msgtest::RecordingBuffer* out = nullptr;
    std::map<UID, Actor*> world;
    Actor* player = nullptr;
    std::vector<std::string> lines;
    bool reject = false, autoJoin = false;
    double now = 100.0;
    int standingCalls = 0;
};
// One instance lives for the whole process, so SetUp and TearDown both assign a fresh State{};
// without that, chat lines and pointers of one test would show up in the next.
State& S() {
    static State s;
    return s;
}

// Each row on a fresh fixture of its own, traced by its name.
template <class Fixture, class Rows, class Body>
void EachRow(const Rows& rows, Body body) {
    // The table tests use plain TEST rather than TEST_F because the fixture is made here, once per
    // row. The body gets it as a parameter and must reach windows and helpers through it.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testrows::OnFreshFixture<Fixture>([&](Fixture& f) { body(f, row); });
    }
}

// Appends one member record in wire order and returns the same builder. It writes no team number:
// a raid message carries one before each record, so its callers add that byte first.
MessageBuilder& Member(MessageBuilder& m, uint8_t slot, const UID& uid, int32_t flags, const char* name) {
    return m.U8(slot).U32(uid.low).U32(uid.high).I32(flags).Str(name);
}

// Runs both windows against fake links. Feed plays the server by handing a payload to
// HandleTeamMessage, whatever the code sends in answer lands in out_, and Take reads it from
// there; chat lines, the world and the player's options pass through S(). The links, limits,
// pending map and standing listener are process-wide, so SetUp puts them in a known state and
// TearDown undoes it.
class TeamTest : public gwtest::WindowTest {
public:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        // The level is global to the process; it is kept here so TearDown can put it back for
        // tests of other suites.
        level_ = LogGetLevel();
        LogSetLevel(0);
        out_ = std::make_unique<msgtest::RecordingBuffer>(1 << 16);
        S() = State{};
        S().out = out_.get();
        player_ = std::make_unique<Actor>(kTeamSelf, 1);
        player_->localPlayer = true;
        player_->name = strdup("Abe");
        S().player = player_.get();
        warden_ = std::make_unique<Actor>(kTeamWarden, 1);
        warden_->name = strdup("Warden");
        // Attribute 16 feeds the health bar and 21 the stamina bar, in thousandths: 500 gives half
        // a bar, 31 pixels, and 1000 the full 62.
        warden_->attributes[16] = 500;
        warden_->attributes[21] = 1000;
        // Only the Warden is registered as present in the world. A lookup of Rowan's UID yields
        // null, which is what puts that member in the pending map.
        S().world[kTeamWarden] = warden_.get();
        TeamLinks& l = TheTeamLinks();
        // Starting from a default TeamLinks means a link not set below has its default value and
        // not one left by an earlier test.
        l = TeamLinks{};
        l.connection = []() -> PacketBuffer* { return S().out; };
        // A line is stored as kind/colour and then the text, as in "2/42 Warden is now the team
        // leader.", so a single string comparison also checks the channel and the colour.
        l.chatLine = [](const char* text, int32_t kind, int32_t colour) {
            S().lines.push_back(std::to_string(kind) + "/" + std::to_string(colour) + " " + text);
        };
        l.findCharacter = [](const UID& uid) -> Actor* {
            const auto it = S().world.find(uid);
            return it == S().world.end() ? nullptr : it->second;
        };
        l.localPlayer = [] { return S().player; };
        l.rejectInvites = [] { return S().reject; };
        l.autoJoin = [] { return S().autoJoin; };
        // Time moves only when a test changes S().now. It starts at 100.0, so an effect ending at
        // 225.0 has exactly 125 seconds left.
        l.now = [] { return S().now; };
        // Only effect 3 has a name. Other ids give null, and the tests expect their text to begin
        // with " - " and no name.
        l.effectName = [](int32_t id) -> const char* { return id == 3 ? "Haste" : nullptr; };
        SetGroupStandingListener([] { ++S().standingCalls; });
        // Limits are reset before the windows are built, because a test may lower teamsPerRaid and
        // the number of teams in a raid window follows from it.
        TheGroupLimits() = GroupLimits{};
        PendingMemberMap::Instance().Clear();
        // The windows come last, when links, limits and the empty pending map are in place. The
        // fixture's pointers are not used to delete them; TearDown destroys the windows through
        // GameWindow and then only nulls the pointers.
        team = new TeamWnd;
        ASSERT_TRUE(team->Build(desktop_, nullptr));
        raid = new RaidWnd;
        ASSERT_TRUE(raid->Build(desktop_, nullptr));
    }
    void TearDown() override {
        // Windows go first, while the links, S() and the characters still exist, since members may
        // hold pointers to those characters. The fixture's own Actors live on until the fixture
        // itself is destroyed.
        GameWindow::DestroyAllWindows();
        FreeAllTooltips();
        team = nullptr;
        raid = nullptr;
        PendingMemberMap::Instance().Clear();
        SetGroupStandingListener(nullptr);
        // The flag is global as well; left set by a raid test, it would carry over into the next
        // team test.
        SetRaidHoldsGroup(false);
        TheTeamLinks() = TeamLinks{};
        S() = State{};
        gwtest::WindowTest::TearDown();
        LogSetLevel(level_);
    }

    // Plays one server message through the real dispatcher. The incoming buffer is separate from
    // out_, so replies never mix with the payload. The default version 30 lies above the 26 and
    // below the 31 at which the trade item gains fields. A failed ASSERT in here ends only Feed,
    // not the test that called it.
    void Feed(int id, const std::vector<uint8_t>& payload, int version = 30) {
        msgtest::RecordingBuffer in(1 << 16);
        ASSERT_TRUE(in.Load(id, payload));
        ASSERT_TRUE(HandleTeamMessage(id, &in, version));
    }
    // Returns what was sent since the last call and empties the recorder, so each comparison sees
    // only the requests of the steps just before it. A helper that causes traffic of its own calls
    // it at the end for the same reason.
    Sent Take() {
        Sent sent = out_->Messages();
        out_->Reset();
        return sent;
    }
    // The demo's team: the player leading, the standing character and one away.
    void MakeTeam(int32_t flags = 0) {
        // The group id is 5, which later messages must repeat. Members are sent with the leader
        // last and in falling slot order, so a list that begins with Abe proves that the leader
        // was moved to the front. Flag 0x004 marks the leader.
        MessageBuilder m;
        m.I32(5).I32(flags).U8(0);
        Member(m, 2, kRowan, 0, "Rowan");
        Member(m, 1, kTeamWarden, 0, "Warden");
        Member(m, 0, kTeamSelf, 0x004, "Abe");
        Feed(2148, m.Data());
        Take();  // the player's own voice flags
    }
    // Keeps the order of the member list, so comparing the result checks the order as well as who
    // is there.
    std::vector<std::string> Names(const Team* t) const {
        std::vector<std::string> names;
        for (const TeamMember* m : t->Members())
            names.push_back(m->GetName());
        return names;
    }

    TeamWnd* team = nullptr;
    RaidWnd* raid = nullptr;
    // Public because the row bodies, which are lambdas and not members of the fixture, change the
    // characters directly. S() holds raw pointers to both.
    std::unique_ptr<Actor> player_, warden_;

private:
    std::unique_ptr<msgtest::RecordingBuffer> out_;
    int level_ = 0;
};

TEST_F(TeamTest, BarsAreSixtyTwoPixelsPerThousandClampedAtBothEnds) {
    struct Row {
        int32_t value, width;
    };
    // The width is value * 62 / 1000 with the fraction dropped: 15 gives 0.93 and so 0 pixels, 17
    // gives 1.05 and so 1. Rounding would turn the 15 into 1. Below zero the bar is empty, and
    // 5000 stays at 62 instead of reaching 310.
    for (const Row& r : {Row{1000, 62}, Row{500, 31}, Row{-5, 0}, Row{5000, 62}, Row{15, 0}, Row{17, 1}})
        EXPECT_EQ(TeamMember::BarWidth(r.value), r.width) << r.value;
}

TEST_F(TeamTest, CreatedTeamListsTheLeaderFirstBindsTheWorldAndWaitsForTheAbsent) {
    MakeTeam();
    Team* t = team->FindTeam(0);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(team->Active());
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Abe", "Rowan", "Warden"}));
    // The own member is found by the player's UID and stands first here only because the player
    // leads.
    EXPECT_EQ(team->OwnMember(), t->Members()[0]);
    EXPECT_EQ(player_->groupRelation, kRelationTeamLeader);
    EXPECT_GT(S().standingCalls, 0);
    // The standing character is in the world: bars from its attributes; the one away shows out of range.
    TeamMember* warden = t->FindMemberByUID(kTeamWarden);
    TeamMember* rowan = t->FindMemberByUID(kRowan);
    EXPECT_EQ(warden->HealthBarWidth(), 31);
    EXPECT_EQ(warden->StaminaBarWidth(), 62);
    EXPECT_EQ(warden_->groupRelation, kRelationMember);
    EXPECT_FALSE(rowan->BarsShown());
    EXPECT_EQ(rowan->NameColour(), 40);
    EXPECT_EQ(PendingMemberMap::Instance().Find(kRowan), rowan);
    // Rowan comes into the world: bound at once; goes again: pending again, the member kept.
    Actor rowanActor(kRowan, 1);
    rowanActor.attributes[16] = 1000;
    BindPendingMember(&rowanActor, true);
    EXPECT_EQ(rowan->GetActor(), &rowanActor);
    EXPECT_EQ(rowan->HealthBarWidth(), 62);
    EXPECT_EQ(PendingMemberMap::Instance().Find(kRowan), nullptr);
    // Unbinding drops the character but not the member: it returns to the pending map, ready to be
    // bound again, and the count stays at 3.
    rowan->UnbindActor();
    EXPECT_EQ(PendingMemberMap::Instance().Find(kRowan), rowan);
    EXPECT_EQ(t->CountMembers(), 3);
    // The standing relation answers the instance window: team leader of a team.
    EXPECT_EQ(LocalGroupStanding().relation, kRelationTeamLeader);
    EXPECT_FALSE(LocalGroupStanding().raidActive);
}

TEST_F(TeamTest, FlagChangesPrintEachLineOnceAndOnlyWhenTheirBitsArrive) {
    MakeTeam();
    Team* t = team->FindTeam(0);
    S().lines.clear();
    struct Row {
        const char* name;
        int32_t flags;
        std::vector<std::string> lines;
    };
    // The rows are steps of one sequence, not separate cases: each starts from the flags the row
    // before left, and the Warden begins at 0. Reordering them changes which bits arrive. The bits
    // are 0x001 looter, 0x002 absent, 0x004 team leader, 0x020 the mark and 0x100 raid leader.
    const Row rows[] = {
        {"absent only: no line", 0x002, {}},
        {"back, with the leader bit: only the absent bit counts", 0x004, {}},
        {"leader while leader: none", 0x004, {}},
        {"not leader", 0x000, {}},
        {"leader", 0x004, {"2/42 Warden is now the team leader."}},
        {"leader again: none", 0x004, {}},
        {"looter without the mark", 0x005, {}},
        {"mark and looter newly", 0x025, {}},
        {"looter newly with the mark", 0x024, {}},
        {"raid leader", 0x124, {"5/42 Warden is now the raid leader."}},
    };
    // What counts is the difference to the previous flags. From 0x005 to 0x025 only the mark
    // arrives, and from 0x025 to 0x024 the looter bit goes away, so neither prints; from 0x000 to
    // 0x004 the leader bit arrives and prints once.
    for (const Row& r : rows) {
        S().lines.clear();
        team->SetMemberFlags(0, 1, r.flags);
        EXPECT_EQ(S().lines, r.lines) << r.name;
    }
    // The looter line needs the mark and the looter bit arriving.
    team->SetMemberFlags(0, 1, 0x020);
    // The step to 0x020 takes the leader bits away and leaves the mark alone. Its output is thrown
    // away so that the next change, 0x020 to 0x021, has just the looter bit arriving and is
    // checked by itself.
    S().lines.clear();
    team->SetMemberFlags(0, 1, 0x021);
    EXPECT_EQ(S().lines, (std::vector<std::string>{"2/42 Warden is now the master looter."}));
    // A raid member never announces a team leader.
    TeamMember* rowan = t->FindMemberByUID(kRowan);
    // Set on the member directly, so a team window's member behaves as one of a raid without a
    // raid being created. Its flags go from 0 to 0x004, the very change that printed a line for
    // the Warden above.
    rowan->SetRaidMember(true);
    S().lines.clear();
    rowan->SetFlags(0x004);
    EXPECT_TRUE(S().lines.empty());
    // Only the absent bit: a bound character's relation 1, its bars hidden.
    team->SetMemberFlags(0, 1, 0x002);
    EXPECT_EQ(warden_->groupRelation, kRelationAbsent);
    EXPECT_FALSE(t->FindMemberByUID(kTeamWarden)->BarsShown());
}

TEST(TeamRows, RequestsAreAnsweredByTheButtonsOrByThePlayersOptions) {
    struct Row {
        const char* name;
        bool reject, autoJoin, clickAccept;
        Sent sent;
        size_t rows;
        std::vector<std::string> lines;
    };
    // Message 2156 brings the group id and the inviter's name; 2155 answers with the same id and 1
    // for yes or 0 for no. After a yes the request row stays, hence the count of 1, while an
    // automatic refusal never makes a row and leaves a chat line instead.
    const Row rows[] = {
        {"accept", false, false, true, {{2155, MessageBuilder().I32(5).U8(1).Data()}}, 1, {}},
        {"auto join", false, true, false, {{2155, MessageBuilder().I32(5).U8(1).Data()}}, 1, {}},
        {"rejected unseen",
         true,
         false,
         false,
         {{2155, MessageBuilder().I32(5).U8(0).Data()}},
         0,
         {"2/42 Warden sent you a team invite, but it was auto-declined."}},
    };
    EachRow<TeamTest>(rows, [](TeamTest& f, const Row& r) {
        S().reject = r.reject;
        S().autoJoin = r.autoJoin;
        f.Feed(2156, MessageBuilder().I32(5).Str("Warden").Data());
        // A second invitation of the same team keeps one row.
        if (!r.reject && !r.autoJoin)
            f.Feed(2156, MessageBuilder().I32(5).Str("Warden").Data());
        // An invitation opens the window by itself, except when the option refuses it: then the
        // player sees nothing but the chat line.
        EXPECT_EQ(GameWindow::IsVisible(f.team), !r.reject);
        if (r.clickAccept) {
            // The three bits must be on together before the answer is given, so this also proves
            // that an open request offers both buttons.
            EXPECT_EQ(f.team->ControlState() & (kCtlAccept | kCtlDecline | kCtlRequests),
                      kCtlAccept | kCtlDecline | kCtlRequests);
            f.team->AnswerInvitation(true);
        }
        // Exactly one answer is expected, so the repeated invitation must not have caused any
        // traffic.
        EXPECT_EQ(f.Take(), r.sent);
        EXPECT_EQ(f.team->RequestRows().size(), r.rows);
        EXPECT_EQ(S().lines, r.lines);
    });
}

TEST_F(TeamTest, InvitingMembersFillTheRequestWhileThePlayerConsidersIt) {
    Feed(2156, MessageBuilder().I32(5).Str("Warden").Data());
    MessageBuilder add;
    // After the group id and the UID comes the result, here 1 for success, followed by slot, flags
    // and name. With a negative result the message ends there. The player is not in group 5 yet,
    // so the member is filed under the open request and not in a team.
    add.I32(5).U32(kTeamWarden.low).U32(kTeamWarden.high).I32(1).U8(1).I32(0x004).Str("Warden");
    Feed(2149, add.Data());
    const auto rows = team->RequestRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].count, "1");
    EXPECT_EQ(rows[0].tooltip, "Members \nWarden\n");
    // Declining deletes the row; the error of a refused request is posted, not applied.
    team->AnswerInvitation(false);
    EXPECT_EQ(Take(), (Sent{{2155, MessageBuilder().I32(5).U8(0).Data()}}));
    EXPECT_TRUE(team->RequestRows().empty());
}

TEST(TeamRows, ControlsFollowTheRelationTheMembersAndTheLock) {
    struct Row {
        const char* name;
        int setup;  // 0 no group, 1 no group with a request, 2 leader 1 joined + 1 absent, 3 leader 2 joined,
                    // 4 raid leader, 5 locked leader
        int32_t set, clear;
    };
    // Conversion needs a second member who is present. With the Warden absent (0x002) the leader
    // has kCtlLeader100 but not kCtlConvert, and once the Warden is present both convert bits come
    // on. With an open request the invite controls give way to the request controls.
    const Row rows[] = {
        {"alone", 0, kCtlInvite | kCtlName, kCtlRequests | kCtlConvert},
        {"alone with a request", 1, kCtlRequests, kCtlInvite | kCtlName},
        {"leader, one joined one absent", 2, kCtlInvite | kCtlName | kCtlLeader100, kCtlConvert},
        {"leader, two joined", 3, kCtlInvite | kCtlName | kCtlLeader100 | kCtlConvert | kCtlConvert10, 0},
        {"raid leader", 4, kCtlInvite | kCtlName, kCtlConvert},
        {"locked", 5, 0, kCtlInvite | kCtlName | kCtlConvert | kCtlLeader100},
    };
    EachRow<TeamTest>(rows, [](TeamTest& f, const Row& r) {
        MessageBuilder m;
        switch (r.setup) {
            case 1:
                f.Feed(2156, MessageBuilder().I32(5).Str("Warden").Data());
                break;
            case 2:
            case 3:
            case 5:
                // Bit 0x400 in the group's flags is the lock. It takes the controls from the
                // leader although the two joined members would otherwise allow all of them.
                m.I32(5).I32(r.setup == 5 ? 0x400 : 0).U8(0);
                Member(m, 0, kTeamSelf, 0x004, "Abe");
                Member(m, 1, kTeamWarden, r.setup == 2 ? 0x002 : 0, "Warden");
                f.Feed(2148, m.Data());
                break;
            case 4:
                // No raid exists in this row. Setting the relation is enough, which shows that
                // UpdateControls reads the player's relation.
                f.player_->groupRelation = kRelationRaidLeader;
                break;
            default:
                break;
        }
        f.team->UpdateControls();
        EXPECT_EQ(f.team->ControlState() & r.set, r.set);
        EXPECT_EQ(f.team->ControlState() & r.clear, 0);
    });
}

TEST_F(TeamTest, MenusOfferWhatTheLeaderMayDo) {
    MakeTeam();
    Team* t = team->FindTeam(0);
    // Turns the last opened menu into strings: "-" is appended to a disabled entry and "*" to a
    // ticked one, and an entry without text stays an empty string. Order, state and grouping are
    // thus compared in one go.
    auto Items = [] {
        std::vector<std::string> out;
        for (const auto& i : team_local::LastMenu().items)
            out.push_back(i.text + (i.disabled ? "-" : "") + (i.ticked ? "*" : ""));
        return out;
    };
    ASSERT_TRUE(team->OpenContextMenu(t, t->FindMemberByUID(kTeamWarden), 10, 10));
    EXPECT_EQ(team_local::LastMenu().kind, kTeamMenu);
    EXPECT_EQ(Items(), (std::vector<std::string>{" Master Loot ", " Rotating Loot ", " Free Loot ", "", " Leave Team ",
                                                 "", " Make Looter -", " Make Leader ", " Remove from Team ", "",
                                                 " Convert to Raid "}));
    // The own row offers no leadership or removal; Master Loot enables the looter.
    team->SetTeamFlags(5, 0x20);
    ASSERT_TRUE(team->OpenContextMenu(t, t->Members()[0], 10, 10));
    EXPECT_EQ(Items(), (std::vector<std::string>{" Master Loot *", " Rotating Loot ", " Free Loot ", "", " Leave Team ",
                                                 "", " Make Looter ", "", " Convert to Raid "}));
    // The commands' requests.
    team->OnMenuCommand(t->FindMemberByUID(kTeamWarden), kCmdMakeLeader);
    team->OnMenuCommand(nullptr, kCmdConvert);
    team->OnMenuCommand(nullptr, kCmdFree);
    team->OnMenuCommand(nullptr, kCmdLeave);
    EXPECT_EQ(Take(), (Sent{{2153, MessageBuilder().U8(1).I32(0x004).Data()},
                            {2311, {}},
                            {2151, MessageBuilder().I32(0x08).Data()},
                            {2150, MessageBuilder().U32(kTeamSelf.low).U32(kTeamSelf.high).Data()}}));
    // No group: no menu.
    player_->groupRelation = 0;
    EXPECT_FALSE(team->OpenContextMenu(t, nullptr, 0, 0));
}

TEST_F(TeamTest, InvitesGoByNameOrByUidAndNeedThreeCharacters) {
    // The first byte tells how the invitee is named: 1 is followed by the name, 0 by the UID.
    // "Ash" has exactly three characters and is sent.
    team->SendInvite(UID{}, "Ash");
    team->SendInvite(kAsh, nullptr);
    team->SendInvite(UID{}, nullptr);  // the empty field: nothing
    team->SelectMember(kAsh, "Ash");    // a targeted player: the invite goes to the UID
    EXPECT_EQ(team->InviteTarget(), kAsh);
    team->SendInvite(UID{}, nullptr);
    EXPECT_EQ(Take(), (Sent{{2149, MessageBuilder().U8(1).Str("Ash").Data()},
                            {2149, MessageBuilder().U8(0).U32(kAsh.low).U32(kAsh.high).Data()},
                            {2149, MessageBuilder().U8(0).U32(kAsh.low).U32(kAsh.high).Data()}}));
    // The target is used up by the invite it served. Otherwise a later invite from the empty field
    // would go to the same player again.
    EXPECT_TRUE(team->InviteTarget().IsNull());
}

TEST_F(TeamTest, ErrorResultsPostTheirTextAndChangeNothing) {
    MakeTeam();
    // The result after the UID decides: a negative one ends the message and changes no member, so
    // the count stays at 3. The success below uses the same message id with the result 1.
    Feed(2149, MessageBuilder().I32(5).U32(kAsh.low).U32(kAsh.high).I32(-2).Data());
    Feed(2150, MessageBuilder().I32(5).U32(kTeamWarden.low).U32(kTeamWarden.high).I32(-1).Data());
    EXPECT_EQ(team->FindTeam(0)->CountMembers(), 3);
    // A removal that succeeds deletes the member and its relation.
    Feed(2150, MessageBuilder().I32(5).U32(kTeamWarden.low).U32(kTeamWarden.high).I32(1).Data());
    EXPECT_EQ(team->FindTeam(0)->CountMembers(), 2);
    EXPECT_EQ(warden_->groupRelation, 0);
    // Disbanding clears the window and hides it.
    Feed(2151, MessageBuilder().I32(5).I32(0x040).I32(0).I32(0).I32(0).Data());
    // It was bit 0x040 in the flags of message 2151 that disbanded the group. The team is gone as
    // well as hidden, so a pointer from FindTeam must not be kept across such a message.
    EXPECT_FALSE(GameWindow::IsVisible(team));
    EXPECT_EQ(team->FindTeam(0), nullptr);
}

TEST_F(TeamTest, MemberEffectsAreBoundedByTheBytesAndShowTheirTimeLeft) {
    MakeTeam();
    // Three effects announced, two present: both shown, nothing read past the payload.
    Feed(2153, MessageBuilder().U8(1).I32(0).U8(3).I32(3).F64(100.0 + 125).I32(4).F64(50.0).Data());
    TeamMember* warden = team->FindTeam(0)->FindMemberByUID(kTeamWarden);
    // The clock stands at 100.0. Effect 3 ends at 225.0, leaving 125 seconds or 2m 5s; effect 4
    // ended at 50.0 and has no name. The count byte said three, but reading stopped with the
    // payload after two.
    EXPECT_EQ(warden->EffectTooltips(), (std::vector<std::string>{"Haste - 2m 5s", " - Expired"}));
    // The same 125 seconds are written out in longer words by the refresh; the clock has not moved
    // in between.
    team->RefreshEffectTooltips();
    EXPECT_EQ(warden->EffectTooltips()[0], "Haste - 2 mins 5 secs");
    // A slot beyond the limits is refused before any lookup.
    Feed(2153, MessageBuilder().U8(200).I32(0x004).U8(0).Data());
}

// Effect times from a broken server: NaN reads as expired, a huge one is held to what the text can show.
TEST_F(TeamTest, MemberEffectTimesThatAreNotFiniteOrHugeStillMakeTheirText) {
    MakeTeam();
    Feed(2153, MessageBuilder()
                   .U8(1).I32(0).U8(3)
                   .I32(3).F64(std::nan(""))
                   .I32(4).F64(1e300)
                   .I32(5).F64(-1e300)
                   .Data());
    TeamMember* warden = team->FindTeam(0)->FindMemberByUID(kTeamWarden);
    // The time left is held to 2147483647 seconds, the largest 32-bit signed value. That is 24855
    // days plus 11647 seconds, or 3 hours, 14 minutes and 7 seconds, and the seconds are not shown
    // once there are days. A time far below zero is simply past.
    EXPECT_EQ(warden->EffectTooltips(),
              (std::vector<std::string>{"Haste - Expired", " - 24855d 3h 14m", " - Expired"}));
    team->RefreshEffectTooltips();
    EXPECT_EQ(warden->EffectTooltips()[1], " - 24855 days 3 hours 14 mins");
}

// A character leaving the world is let go by every member bound to it, whatever its UID, and also when another
// entry of the same player was deleted first (which cleared the character's relation).
TEST(TeamRows, ACharacterLeavingTheWorldIsLetGoByEveryMemberBoundToIt) {
    struct LeaveRow {
        const char* name;
        UID uid;
        bool twoSlotsOneDeleted;
    };
    const LeaveRow rows[] = {
        {"a member naming a character that is no player", UID{900, 0xA0000009u}, false},
        {"one player at two slots, one of them deleted", kAsh, true},
    };
    EachRow<TeamTest>(rows, [](TeamTest& t, const LeaveRow& r) {
        auto leaving = std::make_unique<Actor>(r.uid, 1);
        leaving->attributes[16] = 500;
        // Registered before the group message arrives, so the members bind to the character as
        // they are created and never enter the pending map.
        S().world[r.uid] = leaving.get();
        MessageBuilder m;
        m.I32(5).I32(0).U8(0);
        Member(m, 0, kTeamSelf, 0x004, "Abe");
        Member(m, 1, r.uid, 0, "Ash");
        if (r.twoSlotsOneDeleted)
            Member(m, 2, r.uid, 0, "Ash");
        t.Feed(2148, m.Data());
        Team* team0 = t.team->FindTeam(0);
        ASSERT_NE(team0, nullptr);
        if (r.twoSlotsOneDeleted) {
            // The removal names a UID that two slots share. One entry goes and the character's
            // relation is cleared with it, yet the other entry is still bound, so the relation
            // cannot tell whether a member still holds the character.
            t.Feed(2150, MessageBuilder().I32(5).U32(r.uid.low).U32(r.uid.high).I32(1).Data());
            EXPECT_EQ(leaving->groupRelation, 0);
        }
        TeamMember* member = team0->FindMemberByUID(r.uid);
        ASSERT_NE(member, nullptr);
        ASSERT_EQ(member->GetActor(), leaving.get());
        // Both windows are told, as either could hold a member bound to this character. This has
        // to happen before the Actor is destroyed, because members keep a plain pointer to it.
        t.team->ReleaseCharacter(leaving.get());
        t.raid->ReleaseCharacter(leaving.get());
        EXPECT_EQ(member->GetActor(), nullptr);
        // Taken out of the registry before it is freed, so that a lookup during the updates below
        // cannot return the dead pointer.
        S().world.erase(r.uid);
        leaving.reset();
        // The member's next update and its removal touch nothing of the character.
        for (uint8_t slot : {1, 2})
            t.Feed(2153, MessageBuilder().U8(slot).I32(0x001).U8(0).Data());
        t.team->Clear();
    });
}

// ---- Raid ---------------------------------------------------------------------------------------------------------

class RaidTest : public TeamTest {
public:
    // Builds raid 5 with a team number before each member record. Abe (0x104, raid and team
    // leader) and the Warden take slots 0 and 1 of team 0; fillTeam1 members with UIDs from 800 up
    // fill team 1, and 8 makes that team full. Teams 2 and 3 stay empty.
    void MakeRaid(uint8_t fillTeam1 = 1) {
        MessageBuilder m;
        m.I32(5).I32(0);
        m.U8(0);
        Member(m, 0, kTeamSelf, 0x104, "Abe");
        m.U8(0);
        Member(m, 1, kTeamWarden, 0, "Warden");
        for (uint8_t i = 0; i < fillTeam1; ++i) {
            m.U8(1);
            Member(m, i, UID{uint32_t(800 + i), 7}, 0, "Member");
        }
        Feed(2300, m.Data());
        Take();
    }
};

TEST_F(RaidTest, CreationShowsFourTitledTeamsAndHandsTheGroupToTheRaid) {
    MakeTeam();
    MakeRaid();
    EXPECT_TRUE(raid->Active());
    EXPECT_FALSE(team->Active());
    EXPECT_TRUE(GameWindow::IsVisible(raid));
    ASSERT_EQ(raid->Teams().size(), 4u);
    // Team numbers count from 0 in the messages and in FindTeam, but titles count from 1. Teams
    // with members are open, empty ones collapsed.
    EXPECT_STREQ(raid->FindTeam(0)->Title(), "Team 1");
    EXPECT_STREQ(raid->FindTeam(1)->Title(), "Team 2");
    EXPECT_FALSE(raid->FindTeam(0)->Collapsed());
    EXPECT_TRUE(raid->FindTeam(2)->Collapsed());
    EXPECT_EQ(player_->groupRelation, kRelationRaidLeader);
    EXPECT_TRUE(LocalGroupStanding().raidActive);
    EXPECT_EQ(ActiveGroupWnd(), raid);
    // The raid asked for its members' positions (318, the group id).
    EXPECT_EQ(raid->GroupId(), 5);
}

TEST_F(RaidTest, TwoTeamsPerRaidIgnoreRecordsOfTeamsTwoAndThree) {
    // The limit has to be lowered before the window is made, since SetUp's raid window was built
    // for four teams. The fixture's pointer moves to the new window; the first one stays until
    // TearDown destroys all windows.
    TheGroupLimits().teamsPerRaid = 2;
    raid = new RaidWnd;
    ASSERT_TRUE(raid->Build(desktop_, nullptr));
    MessageBuilder m;
    // Only team numbers 0 and 1 exist under this limit. The records for 2 and 3 must still be read
    // in full, so that the ones after them are found at the right place, but they make no member.
    m.I32(5).I32(0).U8(0);
    Member(m, 0, kTeamSelf, 0x104, "Abe");
    m.U8(2);
    Member(m, 0, kTeamWarden, 0, "Warden");
    m.U8(3);
    Member(m, 0, kRowan, 0, "Rowan");
    Feed(2300, m.Data());
    EXPECT_EQ(raid->Teams().size(), 2u);
    EXPECT_EQ(raid->FindMemberByUID(kTeamWarden), nullptr);
    EXPECT_EQ(raid->FindMemberByUID(kRowan), nullptr);
}

TEST(RaidRows, DropsSwapOntoMembersMoveIntoOtherTeamsAndNeverIntoAFullOne) {
    struct Row {
        const char* name;
        uint8_t fill;      // members in team 1
        int target;        // 0 a member of team 1, 1 team 1's empty part, 2 own team's empty part, 3 team 2 (collapsed)
        Sent sent;
    };
    // A swap (2308) names both ends by team and slot: from 0,1 to 1,0. A move (2309) names the
    // member's place and only the team to go to, leaving the slot to the server. No request goes
    // out for the member's own team or for one that already has eight members.
    const Row rows[] = {
        {"onto a member", 1, 0, {{2308, MessageBuilder().U8(0).U8(1).U8(1).U8(0).Data()}}},
        {"onto another team", 1, 1, {{2309, MessageBuilder().U8(0).U8(1).U8(1).Data()}}},
        {"onto its own team", 1, 2, {}},
        {"onto an empty team", 1, 3, {{2309, MessageBuilder().U8(0).U8(1).U8(2).Data()}}},
        {"into eight members", 8, 1, {}},
    };
    EachRow<RaidTest>(rows, [](RaidTest& f, const Row& r) {
        f.MakeRaid(r.fill);
        TeamMember* warden = f.raid->FindMemberByUID(kTeamWarden);
        Team* own = f.raid->FindTeam(0);
        Team* other = f.raid->FindTeam(1);
        ASSERT_NE(warden, nullptr);
        switch (r.target) {
            case 0: {
                const Glyph* p = other->Members()[0]->Panel();
                // The drop is aimed by screen position: a point just inside the other member's
                // panel makes it a swap.
                f.raid->DropMember(warden, p->absX + 5, p->absY + 5);
                break;
            }
            case 1:
                f.raid->SendMoveMember(warden, other);
                break;
            case 2:
                f.raid->SendMoveMember(warden, own);
                break;
            default: {
                const Glyph* p = f.raid->FindTeam(2)->Panel();
                // The point lies on the third team's panel with no member under it, so the drop
                // becomes a move, although that team is collapsed.
                f.raid->DropMember(warden, p->absX + 2, p->absY + 30);
                break;
            }
        }
        EXPECT_EQ(f.Take(), r.sent);
    });
}

TEST_F(RaidTest, SwapAndMoveRepliesRearrangeTheTeamsAndFollowThePlayer) {
    MakeRaid(2);
    // The player swaps with team 2's second member: each takes the other's slot and place.
    Feed(2308, MessageBuilder().I32(1).U8(0).U8(0).U8(1).U8(1).Data());
    // The reply names team 0 slot 0, the player, and team 1 slot 1, member 801. OwnTeam has to
    // follow, or later requests would carry the player's old team.
    EXPECT_EQ(raid->FindTeam(1)->FindMemberBySlot(1), raid->OwnMember());
    EXPECT_EQ(raid->OwnTeam(), raid->FindTeam(1));
    EXPECT_EQ(raid->FindTeam(0)->FindMemberBySlot(0)->GetUID(), (UID{801, 7}));
    EXPECT_EQ(raid->FindTeam(1)->IndexOfMember(raid->OwnMember()), 1);
    // A move empties team 1 of the standing character... and team 3 opens with its first member.
    Feed(2309, MessageBuilder().I32(1).U8(0).U8(1).U8(2).U8(0).Data());
    EXPECT_EQ(raid->FindTeam(2)->FindMemberBySlot(0)->GetUID(), kTeamWarden);
    EXPECT_FALSE(raid->FindTeam(2)->Collapsed());
    // Replies naming nothing do nothing; refusals post their text.
    Feed(2309, MessageBuilder().I32(1).U8(3).U8(7).U8(2).U8(1).Data());
    Feed(2308, MessageBuilder().I32(-13).Data());
    // Team 3 still holds just the Warden: the move from team 3, slot 7 found no member, and the
    // refusal -13 carries nothing but its result.
    EXPECT_EQ(raid->FindTeam(2)->CountMembers(), 1);
}

TEST_F(RaidTest, InvitationsAskWithoutWaitingOrAreDeclinedSilently) {
    S().reject = true;
    Feed(2306, MessageBuilder().I32(9).Str("Warden").U8(2).Data());
    // The answer repeats the id and the last byte of the invitation and then adds 0 for no. Unlike
    // a declined team invite, it leaves no chat line.
    EXPECT_EQ(Take(), (Sent{{2305, MessageBuilder().I32(9).U8(2).U8(0).Data()}}));
    EXPECT_EQ(raid->PendingQuestion(), nullptr);
    EXPECT_TRUE(S().lines.empty());
    S().reject = false;
    Feed(2306, MessageBuilder().I32(10).Str("Warden").U8(1).Data());
    EXPECT_NE(raid->PendingQuestion(), nullptr);
    EXPECT_TRUE(Take().empty());
    // Called directly without a box. The answer code is just stored for QuestionAnswer to return.
    RaidWnd::OnQuestionAnswered(nullptr, nullptr, 8, 0);
    EXPECT_EQ(RaidWnd::QuestionAnswer(), 8);
    Glyph::Free(raid->PendingQuestion());
}

// Each question box answers for its own question, clicked through the desktop, whatever was asked after it; past
// the newest sixteen, an old box's answer is dropped.
TEST_F(RaidTest, EachQuestionBoxAnswersForItsOwnQuestion) {
    MakeRaid(1);
    // Finds the button by its id within the given box and clicks it on the desktop, so the click
    // reaches that box only if no other one covers the button.
    const auto click = [&](Glyph* box, uint32_t button) { Click(Glyph::FindChildById(box, int32_t(button))); };
    // Two offers to invite a whole team while teams are free, then two invitations (each clears the raid). The
    // newer box is set aside, off the older one, and the older answered first.
    std::vector<Glyph*> boxes;
    // Asks two questions of one kind and leaves both open. For 2306 the last byte is id - 9, so
    // ids 10 and 11 carry 1 and 2 and a mixed-up answer shows in both fields. PendingQuestion
    // returns the newest box, which is why it is read after each message.
    const auto askTwice = [&](int32_t number, std::initializer_list<int32_t> ids) {
        boxes.clear();
        for (int32_t id : ids) {
            if (number == 2307)
                Feed(2307, MessageBuilder().I32(-3).I32(id).U32(kRowan.low).U32(kRowan.high).Str("Rowan").Data());
            else
                Feed(2306, MessageBuilder().I32(id).Str("Warden").U8(uint8_t(id - 9)).Data());
            boxes.push_back(raid->PendingQuestion());
        }
        ASSERT_TRUE(boxes[0] && boxes[1] && boxes[0] != boxes[1]);
        Glyph::Move(boxes[1], 0, 0);
        EXPECT_EQ(raid->OpenQuestions(), 2u);
        EXPECT_TRUE(Take().empty());
    };
    askTwice(2307, {9, 12});
    click(boxes[0], MB_YES);
    // The 2 is the team offered: teams 0 and 1 have members, so 2 is the first free one. The id 9
    // belongs to the older box, although 12 was asked last.
    EXPECT_EQ(Take(), (Sent{{2310, MessageBuilder().I32(9).U8(2).Data()}}));
    // Answering the older question leaves the newer one pending; only when that is answered too
    // does the pointer become null.
    EXPECT_EQ(raid->PendingQuestion(), boxes[1]);
    click(boxes[1], MB_YES);
    EXPECT_EQ(Take(), (Sent{{2310, MessageBuilder().I32(12).U8(2).Data()}}));
    EXPECT_EQ(raid->PendingQuestion(), nullptr);
    askTwice(2306, {10, 11});
    click(boxes[0], MB_NO);
    EXPECT_EQ(Take(), (Sent{{2305, MessageBuilder().I32(10).U8(1).U8(0).Data()}}));
    click(boxes[1], MB_YES);
    EXPECT_EQ(Take(), (Sent{{2305, MessageBuilder().I32(11).U8(2).U8(1).Data()}}));
    EXPECT_EQ(raid->OpenQuestions(), 0u);

    // Seventeen invitations: the oldest one's box answers nothing, the rest their own.
    boxes.clear();
    for (int32_t id = 0; id < 17; ++id) {
        Feed(2306, MessageBuilder().I32(100 + id).Str("Warden").U8(uint8_t(id)).Data());
        boxes.push_back(raid->PendingQuestion());
    }
    EXPECT_EQ(raid->OpenQuestions(), RaidWnd::kMaxQuestions);
    // Answered from the newest back to the oldest, because the boxes were not moved apart and a
    // newer one may cover those before it.
    for (int32_t id = 16; id >= 0; --id) {
        click(boxes[size_t(id)], MB_NO);
        // With seventeen asked and sixteen kept, the question of id 0 has been dropped. Its box
        // can still be clicked but sends nothing; every other box answers with its own id and
        // byte.
        const Sent expected = id == 0 ? Sent{} : Sent{{2305, MessageBuilder().I32(100 + id).U8(uint8_t(id)).U8(0).Data()}};
        EXPECT_EQ(Take(), expected) << id;
    }
}

TEST_F(RaidTest, AWholeTeamIsOfferedOnlyWhileATeamIsFree) {
    MakeRaid(1);
    // Teams 3 and 4 are free: the question is asked.
    Feed(2307, MessageBuilder().I32(-3).I32(9).U32(kRowan.low).U32(kRowan.high).Str("Rowan").Data());
    EXPECT_NE(raid->PendingQuestion(), nullptr);
    // The question waits for the player: nothing may go to the server before a button is pressed.
    EXPECT_TRUE(Take().empty());
    Glyph::Free(raid->PendingQuestion());
}

TEST_F(RaidTest, RequestsOfTheRaidMenusAndInvites) {
    MakeRaid(1);
    TeamMember* warden = raid->FindMemberByUID(kTeamWarden);
    // The invite that follows is meant for the selected team and not for the player's own, which
    // is team 0.
    raid->SelectTeam(raid->FindTeam(1));
    raid->SendInvite(UID{}, "Ash");
    raid->OnMenuCommand(warden, kCmdRaidLeader);
    raid->OnMenuCommand(warden, kCmdRemove);
    raid->OnMenuCommand(nullptr, kCmdRotating);
    raid->QueryMemberPositions();
    // The leadership request finds the Warden by team 0 and slot 1 and passes the raid leader bit
    // 0x100, while the removal goes by UID. Message 318 asks for the positions by group id.
    EXPECT_EQ(Take(), (Sent{{2307, MessageBuilder().U8(1).U8(1).Str("Ash").Data()},
                            {2304, MessageBuilder().U8(0).U8(1).I32(0x100).Data()},
                            {2302, MessageBuilder().U32(kTeamWarden.low).U32(kTeamWarden.high).Data()},
                            {2303, MessageBuilder().I32(0x04).Data()},
                            {318, MessageBuilder().I32(5).Data()}}));
    // The own panel offers no leadership or removal.
    ASSERT_TRUE(raid->OpenContextMenu(raid->FindTeam(0), raid->OwnMember(), 0, 0));
    EXPECT_EQ(team_local::LastMenu().kind, kRaidMenuMember);
    for (const auto& item : team_local::LastMenu().items)
        EXPECT_TRUE(item.command != kCmdRaidLeader && item.command != kCmdRemove) << item.text;
}

TEST(TeamMessagesTrade, TheTradeItemReadsItsFieldsByTheDataVersion) {
    struct Row {
        const char* name;
        int version;
        uint16_t count, fatigue;
        UID maker;
        uint32_t dye;
    };
    // The layout grows with the version: the count is one byte up to 21 and two from 22, the
    // fatigue word comes with 26, maker and dye with 31. A count of 300 does not fit in one byte,
    // so a reader using the wrong width cannot pass. Fields a version lacks must come out as zero.
    const Row rows[] = {
        {"one-byte count", 21, 3, 0, UID{}, 0},
        {"two-byte count", 22, 300, 0, UID{}, 0},
        {"fatigue word", 26, 300, 77, UID{}, 0},
        {"maker and dye", 31, 300, 77, UID{5, 6}, 0xAB},
    };
    // Static because the link lambdas below capture nothing. makeRecord copies the values it was
    // given into seen and counts its calls in made.
    static ItemEntryValues seen;
    static int made = 0;
    UIMgr ui;
    SetTheUIMgr(&ui);
    // Copies of the global link tables, taken before any link is replaced, so that the end of the
    // test can put them back.
    const ItemWindowLinks saved = ItemWindows();
    const ItemRecordOpsLinks savedOps = ItemRecordOps();
    ItemRecordOps().free = [](ItemRecord*) {};
    // Returning null keeps real item records out of the test: what matters is the set of values
    // the reader passed in.
    ItemWindows().makeRecord = [](const ItemEntryValues& v) -> ItemRecord* {
        seen = v;
        ++made;
        return nullptr;
    };
    ItemWindows().tradeSetItem = [](int32_t, const ItemRecord&) {};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MessageBuilder m;
        m.U8(1).U8(2).I32(1201).I32(9001).Str("Field Coat").I32(40).I32(0).U8(90).U8(10);
        // On the wire the fatigue word stands before the count, so the order of these two
        // conditions is part of the format.
        if (r.version >= 26)
            m.U16(r.fatigue);
        if (r.version >= 22)
            m.U16(r.count);
        else
            m.U8(uint8_t(r.count));
        m.I32(0);
        if (r.version >= 31)
            m.U32(r.maker.low).U32(r.maker.high).U32(r.dye);
        msgtest::RecordingBuffer in(1 << 12);
        ASSERT_TRUE(in.Load(2141, m.Data()));
        made = 0;
        ASSERT_TRUE(HandleTeamMessage(2141, &in, r.version));
        // No byte may be left over. A field skipped for this version would leave some, even if the
        // values checked below happened to be right.
        EXPECT_EQ(in.BytesLeft(), 0);
        ASSERT_EQ(made, 1);
        EXPECT_EQ(seen.owner, 1201);
        EXPECT_EQ(seen.itemId, 9001);
        EXPECT_EQ(seen.count, r.count);
        EXPECT_EQ(seen.condition, 90);
        EXPECT_EQ(seen.minCondition, 10);
        EXPECT_EQ(seen.fatigue, r.fatigue);
        EXPECT_EQ(seen.crafter, r.maker);
        EXPECT_EQ(seen.dye, r.dye);
    }
    ItemWindows() = saved;
    ItemRecordOps() = savedOps;
    SetTheUIMgr(nullptr);
}

}  // namespace
