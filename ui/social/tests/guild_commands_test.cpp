// The guild commands: registration under the guild term, commands typed in the chat, operations kept pending while
// the manager is busy and tried in their fixed order, confirmations, result texts in their line styles, event texts
// and the war announcements.
#include "ui/social/guild_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/frame_timer.h"
#include "core/log.h"
#include "net/messages/tests/recording_buffer.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat/chat_commands.h"
#include "ui/chat/tests/chat_fixture.h"
#include "ui/social/tests/guild_access.h"

namespace {

using A = GuildMgrTestAccess;
using zxtest::MessageBuilder;

using guildtest::kSelf;

// Collects everything the command services put out during one case. The service lambdas capture
// nothing, so they reach this state through S2() instead of through the fixture.
struct Shown {
    std::vector<std::string> lines;          // "kind/colour text"
    std::vector<std::string> announcements;  // "sound text"
    std::vector<int32_t> sounds;
    // One confirmation the commands asked for. The callback and its object are kept so that a case
    // can press a button later by calling answer(object, nullptr, 0x4, 0), which stands for yes.
    struct Box {
        std::string title, text, word;
        void (*answer)(void*, Glyph*, uint32_t, intptr_t);
        void* object;
    };
    std::vector<Box> boxes;
    // Makes the confirm service return null without recording a box, which is how a case plays a
    // confirmation that could not be opened.
    bool noBoxes = false;
    bool notify = true;
    // Not owned: it points at the fixture's out_. The connection service reads it on each call, so
    // it has to be set before the manager is created, because creation already sends a request.
    msgtest::RecordingBuffer* out = nullptr;
};
// The object lives for the whole test run, so values would leak from one case into the next if
// SetUp did not assign a fresh Shown.
Shown& S2() {
    static Shown s;
    return s;
}

class GuildCommandsTest : public chattest::ChatTest {
protected:
    // The order matters. The manager services go in before Instance(), because creating the
    // manager sends a message through the connection. The manager is enabled before a case builds
    // its commands, because they register at construction only with an enabled manager.
    void SetUp() override {
        chattest::ChatTest::SetUp();
        level_ = LogGetLevel();
        LogSetLevel(0);
        // This also clears the output pointer, so it has to come before the pointer is set to the
        // new buffer.
        S2() = Shown{};
        out_ = std::make_unique<msgtest::RecordingBuffer>(1 << 16);
        S2().out = out_.get();
        GuildMgrServices s;
        s.connection = []() -> PacketBuffer* { return S2().out; };
        s.serverDataVersion = [] { return 30; };
        s.memberDataVersion = [] { return 3; };
        s.playerChips = [] { return 5000u; };
        s.gameTime = [] { return 1000.0; };
        SetGuildMgrServices(s);
        GuildCommandServices c;
        c.addLine = [](const char* text, int32_t kind, int32_t colour) {
            S2().lines.push_back(std::to_string(kind) + "/" + std::to_string(colour) + " " + text);
        };
        c.announce = [](const char* text, int32_t sound) {
            S2().announcements.push_back(std::to_string(sound) + " " + text);
        };
        c.playSound = [](int32_t n) { S2().sounds.push_back(n); };
        c.confirm = [](const char* title, const char* text, const char* word,
                       void (*answer)(void*, Glyph*, uint32_t, intptr_t), void* object, intptr_t) -> Glyph* {
            if (S2().noBoxes)
                return nullptr;
            // The word may be null for a plain yes/no box. It is stored as an empty string then,
            // since building a std::string from a null pointer is undefined.
            S2().boxes.push_back({title, text, word ? word : "", answer, object});
            // The address of this variable is just a non-null handle that says a box is open. No
            // Glyph lies behind it, so it must not be read through.
            static int token;
            return reinterpret_cast<Glyph*>(&token);
        };
        c.closeConfirm = [](Glyph*) {};
        c.guildNotify = [] { return S2().notify; };
        SetGuildCommandServices(c);
        // Lets gcreate through by default. The case about its availability replaces this handler
        // before it builds the commands.
        ChatCommandHandlers().special2 = [] { return true; };
        mgr = GuildMgr::Instance();
        A::Enable(*mgr);
        out_->Reset();  // the configuration request of the creation
        MakeChat();
    }
    // The commands go before the manager, since they receive its events. The services are reset
    // only after the manager is gone, and out_ is still alive while the manager is deleted.
    void TearDown() override {
        commands.reset();
        delete GuildMgr::Instance();
        FrameTimer::UpdateAll(0.0f);
        SetGuildMgrServices(GuildMgrServices{});
        SetGuildCommandServices(GuildCommandServices{});
        ChatCommandHandlers().special2 = nullptr;
        LogSetLevel(level_);
        chattest::ChatTest::TearDown();
    }
    // Left to each case, because what is set before construction (the guild term, an enabled or
    // disabled manager, the special2 answer) decides which commands get registered and under what
    // names.
    void Make() { commands = std::make_unique<GuildCommands>(chat); }
    // Takes the messages and empties the buffer, so each call returns only what was sent since the
    // previous one. A forgotten call makes the next size check count old messages too.
    std::vector<std::pair<int, std::vector<uint8_t>>> Sent() {
        auto m = out_->Messages();
        out_->Reset();
        return m;
    }
    // Plays a server message: the bytes go into a separate incoming buffer and from there to the
    // manager. A failed ASSERT here leaves only this helper; the case itself runs on, marked as
    // failed.
    void Feed(int id, const MessageBuilder& m) {
        msgtest::RecordingBuffer in(1 << 16);
        ASSERT_TRUE(in.Load(id, m.Data()));
        A::Deliver(*mgr, id, in);
    }
    void Settle() { FrameTimer::UpdateAll(0.01f); }
    // The player leads guild 9 ("Sunward") with all permissions, Bo (rank index 2) beside.
    void Lead() {
        A::Join(*mgr, 9, kSelf);
        A::PutName(*mgr, 9, "Sunward");
        // One permission word per rank, by rank index. The player at index 0 has 0x7FFF, while Bo
        // at index 2 has only 0x1.
        GuildInfo& info = A::PutInfo(*mgr, 9, {0x7FFF, 0x7FFF, 0x1, 0x1, 0x1});
        std::strcpy(info.description, "Wanderers.");
        info.memberCount = 2;
        info.averageLevel = 17;
        // Rank index 0 makes the player the leader, so disbanding is allowed but leaving is
        // refused until another leader is chosen.
        A::PutRoster(*mgr, 9, {A::Member(kSelf.low, "Me", 0), A::Member(20, "Bo", 2)});
    }
    // Occupies the throttle with a request that no case answers. Its 60 seconds are far longer
    // than the 0.01 s step of Settle(), so the manager stays busy until Idle() cancels it.
    void Busy() { mgr->Throttle().Schedule(3089, 60.0f, Delegate{}, Delegate{}); }
    // Drops the pending request and lets the cooldown run out, after which the manager can send
    // again and posts its idle event. The commands try their kept operations on that event.
    void Idle() {
        mgr->Throttle().Cancel();
        mgr->Throttle().StartCooldown();
        Settle();
    }
    // Gives an empty string when nothing was shown, so a comparison fails with a readable message
    // instead of calling back() on an empty vector.
    std::string Last() const { return S2().lines.empty() ? "" : S2().lines.back(); }

    GuildMgr* mgr = nullptr;
    std::unique_ptr<GuildCommands> commands;
    std::unique_ptr<msgtest::RecordingBuffer> out_;
    int level_ = 0;
};

}  // namespace

TEST_F(GuildCommandsTest, RegistersUnderTheTermsInitial) {
    // Has to precede Make(): the term's first letter becomes the command prefix at registration,
    // so "Clan" turns gcreate into ccreate. The category and the help texts use the term in lower
    // case.
    mgr->SetGuildTerm("Clan");
    Make();
    EXPECT_TRUE(commands->CommandsRegistered());
    const SlashCommand* create = chat->Commands().Find("ccreate");
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->category, chat->GetCategoryId("clan"));
    EXPECT_EQ(create->shortHelp.value_or(""), "creates a clan");
    EXPECT_TRUE(create->needsArguments);
    const SlashCommand* demote = chat->Commands().Find("cdemote");
    ASSERT_NE(demote, nullptr);
    EXPECT_EQ(demote->longHelp.value_or(""),
              "demote a clan member one rank.  The selected player will be demoted if you do not specifiy a clan "
              "member's name");
    EXPECT_EQ(chat->Commands().Find("gcreate"), nullptr);
    for (const char* name : {"cinfo", "cquit", "crank", "ccallout", "cvault", "cwindow", "cmotd"})
        EXPECT_NE(chat->Commands().Find(name), nullptr) << name;
}

TEST_F(GuildCommandsTest, RegistrationWaitsForTheFirstIdleEvent) {
    // With the manager disabled at construction the commands register nothing, and the first idle
    // event after enabling has to make up for it.
    A::Disable(*mgr);
    Make();
    EXPECT_FALSE(commands->CommandsRegistered());
    A::Enable(*mgr, 0x0);  // no creation, vault or window feature
    Idle();
    EXPECT_TRUE(commands->CommandsRegistered());
    EXPECT_EQ(chat->Commands().Find("gcreate"), nullptr);
    EXPECT_EQ(chat->Commands().Find("gvault"), nullptr);
    EXPECT_NE(chat->Commands().Find("ginfo"), nullptr);
}

TEST_F(GuildCommandsTest, CreateTypedInTheChat) {
    Make();
    // Runs the whole path from the typed text through the registered command to the manager, which
    // sends 3041 while the progress line is shown.
    ASSERT_TRUE(chat->ExecuteSlashCommand("gcreate Sunward", nullptr));
    EXPECT_EQ(Last(), "3/43 Creating guild...");
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3041);
    // Result byte 0 means success and is followed by the new guild's id, which becomes the
    // player's own guild id.
    Feed(3041, MessageBuilder().U8(0).I32(501));
    EXPECT_EQ(Last(), "3/43 Guild created.");
    EXPECT_EQ(mgr->OwnGuildId(), 501);
    // The manager fetches the new guild's details at once and its roster after the cooldown.
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3054);
}

TEST_F(GuildCommandsTest, CreateUnavailableWithoutSpecial2OrGameMaster) {
    ChatCommandHandlers().special2 = [] { return false; };
    Make();
    chat->ExecuteSlashCommand("gcreate Sunward", nullptr);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(GuildCommandsTest, InfoDisplayWaitsForNameAndDetails) {
    Make();
    // Joins without putting a name or details in the cache, so ShowInfo() has to keep the display
    // pending and fetch both.
    A::Join(*mgr, 9, kSelf);
    commands->ShowInfo();
    EXPECT_EQ(Last(), "3/43 Retrieving guild information...");
    Feed(315, MessageBuilder().I32(9).I32(0).Str("Sunward"));
    // The name came; the details are asked after the cooldown, and their reply prints the block.
    Settle();
    MessageBuilder info;
    info.I32(9).U8(2).Str("Wanderers.").U8(0).U8(0).U16(3).U16(17).Str("Hi").I32(0).U8(0);
    // Each rank comes as its name and permission word. The display counts ranks from 1, so the
    // first of them, index 0, is printed as "Rank 1".
    for (const char* r : {"Guildmaster", "Officer", "Veteran", "Member", "Recruit"})
        info.Str(r).U32(0);
    info.Str("Sunward").U16(0).U16(0).U8(0).U16(0).U16(0).U16(0).I32(0);
    Feed(3054, info);
    const std::vector<std::string> expected = {
        "3/43 Guild Information",       "3/43 Name: Sunward",        "3/43 Status: Active",
        "3/43 Description: Wanderers.", "3/43 Number of Members: 3", "3/43 Average Level: 17",
        "3/43 Rank 1: Guildmaster",     "3/43 Rank 2: Officer",      "3/43 Rank 3: Veteran",
        "3/43 Rank 4: Member",          "3/43 Rank 5: Recruit"};
    // Must stop the case when lines are missing: the comparison steps back 11 lines from the end,
    // which would reach before the beginning of a shorter vector.
    ASSERT_GE(S2().lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(S2().lines.end() - long(expected.size()), S2().lines.end()), expected);
}

TEST_F(GuildCommandsTest, PendingOperationsGoInTheFixedOrderOnePerIdleEvent) {
    Make();
    Lead();
    Busy();
    // The empty UID leaves the name to identify the invited player. The invitation is asked for
    // first on purpose, so that the disbanding that overtakes it shows the fixed order and not the
    // order of arrival.
    commands->Invite(UID{}, "Zed");
    commands->Disband();
    EXPECT_TRUE(S2().lines.empty());  // busy: nothing shown, both kept
    EXPECT_TRUE(Sent().empty());
    Idle();
    // Disband goes first: unconfirmed, it opens its confirmation (and reports nothing sent).
    ASSERT_EQ(S2().boxes.size(), 1u);
    EXPECT_EQ(S2().boxes[0].word, "disband");
    EXPECT_NE(S2().boxes[0].text.find("You must type \"DISBAND\" below to accept!"), std::string::npos);
    // ...so the invitation went in the same idle moment.
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3042);
    EXPECT_EQ(Last(), "3/43 Guild invitation has been sent.");
    // Yes: disbanding goes out now.
    Feed(3042, MessageBuilder().U8(0));
    // The reply to the invitation starts a cooldown. Without letting it pass, the manager would
    // still be busy and the confirmed disbanding would be kept instead of sent.
    Settle();
    S2().boxes[0].answer(S2().boxes[0].object, nullptr, 0x4, 0);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3050);
    EXPECT_EQ(Last(), "3/43 Disbanding guild...");
}

TEST_F(GuildCommandsTest, EarlierPendingOperationEndsTheIdleDelivery) {
    Make();
    Lead();
    Busy();
    // The kick comes first here and is sent second. The invitation that goes out makes the manager
    // busy again, so the kick waits for the next idle event.
    commands->Kick(UID{}, "Bo");
    commands->Invite(UID{}, "Zed");
    Idle();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3042);  // invite comes before kick
    Feed(3042, MessageBuilder().U8(0));
    Settle();
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Kicks travel as 3055, the message that also carries rank changes.
    EXPECT_EQ(sent[0].first, 3055);
    EXPECT_EQ(Last(), "3/43 Kicking...");
}

TEST_F(GuildCommandsTest, ResultAndEventTexts) {
    Make();
    Lead();
    struct Row {
        const char* name;
        GuildEvent event;
        std::string line;
    };
    // The event carries only this object's address in its first word, so the object has to live
    // until the loop over the rows is done.
    GuildMember joined = A::Member(30, "Ann", 4);
    // The first word is a result code or a pointer cast to intptr_t, depending on the kind. For
    // example, invitation code 5 gives a system line in style 0/49, while code 8 gives an ordinary
    // guild line in style 3/43.
    const Row rows[] = {
        {"invitee offline is a system line", GuildEvent{kGuildEventInviteResult, {5}},
         "0/49 The person you invited is not online right now."},
        {"invitation error", GuildEvent{kGuildEventInviteResult, {8}}, "3/43 There was an error with your invitation."},
        {"leave as leader", GuildEvent{kGuildEventLeft, {4}}, "3/43 You must select a new guild leader."},
        {"kick refused", GuildEvent{kGuildEventKickResult, {3}}, "3/43 You do not have permission to kick members."},
        {"rank change done", GuildEvent{kGuildEventRankResult, {0}}, "3/43 Rank change complete."},
        {"wargroup of a member", GuildEvent{kGuildEventWargroup, {0, reinterpret_cast<intptr_t>("Bo")}, 1},
         "3/43 Bo has joined the wargroup."},
        {"wargroup without a member", GuildEvent{kGuildEventWargroup, {0}}, "3/43 Flag change complete."},
        {"member joined", GuildEvent{kGuildEventMemberAdded, {reinterpret_cast<intptr_t>(&joined)}},
         "3/43 Ann has joined your guild."},
        {"own rank with details", GuildEvent{kGuildEventOwnRank, {2}}, "3/43 Your guild rank is now R2."},
        {"war listing made", GuildEvent{kGuildEventWarTermsResult, {0}}, "3/43 War created successfully."},
        {"member online", GuildEvent{kGuildEventMemberOnline, {reinterpret_cast<intptr_t>("Bo")}, 1},
         "3/43 Bo has come online."},
        {"callout out of war", GuildEvent{kGuildEventCalloutResult, {10}},
         "3/43 Cannot offer a callout while not in an active war."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, a row that shows nothing would be compared with the line left by the row
        // before it.
        S2().lines.clear();
        // Calls the handler directly instead of posting through the manager, so the rows test the
        // texts alone.
        commands->OnGuildEvent(row.event);
        EXPECT_EQ(Last(), row.line);
    }
    // Nothing for: the own rank before the details, online notices switched off, a challenge not kept.
    S2().lines.clear();
    // Replaces the full details with a summary. The rank name is not taken from a summary, so the
    // own-rank event stays silent.
    A::PutInfo(*mgr, 9, {1}, kGuildSummary);
    commands->OnGuildEvent(GuildEvent{kGuildEventOwnRank, {2}});
    S2().notify = false;
    commands->OnGuildEvent(GuildEvent{kGuildEventMemberOnline, {reinterpret_cast<intptr_t>("Bo")}, 1});
    commands->OnGuildEvent(GuildEvent{kGuildEventChallenge, {77}});
    EXPECT_TRUE(S2().lines.empty());
}

TEST_F(GuildCommandsTest, TermReplacesGuildInTexts) {
    mgr->SetGuildTerm("Clan");
    Make();
    commands->OnGuildEvent(GuildEvent{kGuildEventLeft, {0}});
    EXPECT_EQ(Last(), "3/43 You have left your clan.");
    commands->OnGuildEvent(GuildEvent{kGuildEventCreated, {0}});  // not pending: nothing
    // Still the earlier line, which shows that the creation result added nothing: no creation had
    // been asked for through these commands.
    EXPECT_EQ(Last(), "3/43 You have left your clan.");
}

TEST_F(GuildCommandsTest, WarAnnouncementsWithSounds) {
    Make();
    Lead();
    struct Row {
        const char* name;
        GuildCallout callout;
        std::string announcement;
    };
    // The texts depend on three things: whether the guild is the player's own 9, whether time is
    // left, and the result flag once it is not. So guild 9 with 0 left, 5 points and result false
    // is our player killed, with the points going to the enemy.
    auto callout = [](int32_t guild, int32_t left, int32_t points, bool result) {
        GuildCallout c;
        std::strcpy(c.playerName, "Kai");
        c.guildId = guild;
        c.timeLeft = left;
        c.points = points;
        c.result = result;
        return c;
    };
    const Row rows[] = {
        {"our callout started", callout(9, 30, 5, false), "505 Kai has initiated a callout for our guild!"},
        {"enemy survived", callout(8, 0, 5, true),
         "506 Kai's callout was successful, earning 5 bonus points for the enemy guild."},
        {"ours survived", callout(9, 0, 5, true),
         "507 Kai's callout was successful, earning 5 bonus points for our guild."},
        {"ours killed", callout(9, 0, 5, false), "506 Kai was killed, netting 5 bonus points for the enemy guild."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        S2().announcements.clear();
        // The word is the callout's address. The row outlives the call, so the pointer stays valid
        // while the text is built.
        commands->OnGuildEvent(GuildEvent{kGuildEventCallout, {reinterpret_cast<intptr_t>(&row.callout)}});
        ASSERT_EQ(S2().announcements.size(), 1u);
        EXPECT_EQ(S2().announcements[0], row.announcement);
    }
    // Neither time nor points: no line, no sound.
    S2().announcements.clear();
    const GuildCallout quiet = callout(9, 0, 0, false);
    commands->OnGuildEvent(GuildEvent{kGuildEventCallout, {reinterpret_cast<intptr_t>(&quiet)}});
    EXPECT_TRUE(S2().announcements.empty());
    // The last value selects the outcome: 1 is a won war with sound 503, 2 a tied one with sound
    // 504.
    commands->OnGuildEvent(GuildEvent{kGuildEventWarEnded, {31}, 1});
    commands->OnGuildEvent(GuildEvent{kGuildEventWarEnded, {31}, 2});
    commands->OnGuildEvent(GuildEvent{kGuildEventChallengeAnswered, {31, 0}});
    EXPECT_EQ(S2().announcements, (std::vector<std::string>{"503 We have won the war!", "504 We have tied the war.",
                                                            "501 A war has been accepted!"}));
}

TEST(GuildCallout, SurvivalTimeIsATenthOfTheWar) {
    struct Row {
        int32_t hours;
        const char* text;
    };
    // A tenth of the war in minutes is hours times 6: 24 hours give 144 minutes, so 2 hours and 24
    // minutes. A part that is zero is left out, as with 10 hours (60 minutes, "1 hour") and 1 hour
    // (6 minutes, no hours).
    const Row rows[] = {{24, "2 hours and 24 minutes"},
                        {10, "1 hour"},
                        {1, "6 minutes"},
                        {720, "72 hours"},
                        {12, "1 hour and 12 minutes"}};
    for (const Row& row : rows) {
        char text[64];
        FormatCalloutSurvival(row.hours, text, sizeof text);
        EXPECT_STREQ(text, row.text) << row.hours;
    }
}

TEST_F(GuildCommandsTest, QuitAsLeaderAfterYes) {
    Make();
    Lead();
    // The command only opens the confirmation. The manager is asked to leave when the yes arrives,
    // and it refuses a leader without sending anything.
    ASSERT_TRUE(chat->ExecuteSlashCommand("gquit", nullptr));
    ASSERT_EQ(S2().boxes.size(), 1u);
    EXPECT_EQ(S2().boxes[0].text, "Are you sure you want leave your guild?");
    S2().boxes[0].answer(S2().boxes[0].object, nullptr, 0x4, 0);
    EXPECT_EQ(Last(), "3/43 You must select a new guild leader.");
    EXPECT_TRUE(Sent().empty());
    // Without a box the leave cannot be asked.
    S2().noBoxes = true;
    chat->ExecuteSlashCommand("gquit", nullptr);
    EXPECT_EQ(Last(), "3/43 There was an error leaving your guild.");
}

TEST_F(GuildCommandsTest, MotdAndRankCommands) {
    Make();
    Lead();
    ASSERT_TRUE(chat->ExecuteSlashCommand("gmotd Hello all", nullptr));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3048);
    // The first byte selects which text is edited, 2 being the message of the day. The argument
    // arrives whole, with its space.
    EXPECT_EQ(sent[0].second, MessageBuilder().U8(2).Str("Hello all").Data());
    EXPECT_EQ(Last(), "3/43 Changing the message of the day...");
    Feed(3048, MessageBuilder().U8(0));
    Settle();
    chat->ExecuteSlashCommand("grank", nullptr);
    EXPECT_EQ(Last(), "0/49 R1");
    // Without an argument the command prints the cached message. The successful edit did not write
    // "Hello all" into the cached details, so there is still none to show.
    chat->ExecuteSlashCommand("gmotd", nullptr);
    EXPECT_EQ(Last(), "3/43 There is no message of the day.");
    chat->ExecuteSlashCommand("gdescription", nullptr);
    EXPECT_EQ(Last(), "3/43 Wanderers.");
    // Kick without an argument and nobody targeted does nothing.
    S2().lines.clear();
    chat->ExecuteSlashCommand("gkick", nullptr);
    EXPECT_TRUE(S2().lines.empty());
    EXPECT_TRUE(Sent().empty());
}
