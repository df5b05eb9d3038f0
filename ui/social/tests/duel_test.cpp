// The duel manager and the Duel Status window on the headless desktop with a recording connection, recorded sounds
// and chat lines and a stepped game clock: challenges resolved by both forms of 3090, the silent refusals, stacked
// request dialogs, the result codes, the crossed challenge, the countdown, the victory emote's animations and the
// window's auto-hide.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <string>
#include <vector>

#include "core/frame_timer.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/tests/windows_fixture.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/test_rows.h"
#include "tools/test_server.h"
#include "ui/social/duel_mgr.h"
#include "ui/social/duel_status_wnd.h"

namespace {

using zxtest::MessageBuilder;
using Sent = std::vector<std::pair<int, std::vector<uint8_t>>>;

// The opponents share the high half and differ in the low one, which is also the number Dump
// prints: the Warden is listed as "Warden (700)".
constexpr UID kWarden{700, 0xA0000001u}, kHound{701, 0xA0000001u}, kPedlar{702, 0xA0000001u};
constexpr int16_t kWardenSlot = 40;

// State behind the duel services. The service lambdas capture nothing and reach it through g, so a
// test changes the clock, the player's state or the options by writing a field, and reads back
// what the manager did from the lists.
struct World {
    msgtest::RecordingBuffer* out = nullptr;
    Glyph* desktop = nullptr;
    DuelStatusWnd* status = nullptr;
    std::vector<Actor*> actors;
    std::vector<std::string> chat;
    std::vector<int32_t> emotes;
    double now = 1000;
    bool ui = true, dead = false, decline = false;
    std::string ignored;
    int32_t emote = 0;
};
// Valid from SetUp until the end of TearDown. The services dereference it without a check, so
// nothing may call them outside that span.
World* g = nullptr;

// Payload of the 3091 the client sends: low half, high half, then 1 to accept or 0 to decline,
// withdraw or forfeit. The server's own 3091 begins with the same nine bytes and adds the start
// and end times.
std::vector<uint8_t> Answer(const UID& uid, uint8_t accept) {
    return MessageBuilder().U32(uid.low).U32(uid.high).U8(accept).Data();
}

// The duel's own sounds (the window's opening sound left out).
std::vector<std::string> DuelSounds() {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    for (const std::string& s : gwtest::Sounds())
        if (s.rfind("event_", 0) == 0)
            out.push_back(s);
    return out;
}

// A null label reads as an empty string, the same as a blank one.
std::string Text(Glyph* label) {
    char text[256] = "";
    if (label)
        Edit::GetText(label, text, sizeof text);
    return text;
}

// Runs the real manager and status window against the World. Tests feed server messages in through
// Receive and read the replies with Take; the row tests build a fresh fixture for each row
// instead, so no record, timer or chat line carries over.
class DuelTest : public gwtest::WindowTest {
public:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        level_ = LogGetLevel();
        LogSetLevel(0);
        // The World has to exist before the actors, since AddActor stores them through g, and the
        // services have to be set before the manager is fetched and used.
        world_ = std::make_unique<World>();
        g = world_.get();
        out_ = std::make_unique<msgtest::RecordingBuffer>(1 << 16);
        g->out = out_.get();
        g->desktop = desktop_;
        AddActor(kWarden, "Warden", kWardenSlot, 24);
        AddActor(kHound, "Hound", 41, 12);
        AddActor(kPedlar, "Pedlar", 42, 7);
        DuelServices s;
        s.connection = []() -> PacketBuffer* { return g->out; };
        s.uiExists = [] { return g->ui; };
        s.now = [] { return g->now; };
        s.playerDead = [] { return g->dead; };
        s.declineRequests = [] { return g->decline; };
        s.victoryEmote = [] { return g->emote; };
        s.isIgnored = [](const char* name) { return g->ignored == name; };
        // Resolves the short form of 3090, which carries just a slot: 40 gives the Warden and 41
        // the Hound.
        s.findBySlot = [](int32_t slot) -> Actor* {
            for (Actor* a : g->actors)
                if (a->slot == slot)
                    return a;
            return nullptr;
        };
        // The comparison ignores case, so a challenge of "warden" finds the actor named "Warden".
        s.findByName = [](const char* name) -> Actor* {
            for (Actor* a : g->actors)
                if (strcasecmp(a->name, name) == 0)
                    return a;
            return nullptr;
        };
        s.chat = [](const char* text) { g->chat.push_back(text); };
        s.playSound = [](const char* name) { gwtest::Sounds().push_back(name); };
        // Creates the window on first use and shows the same one on later calls, which is how a
        // report brings it back after it has hidden itself. The findStatus service neither creates
        // nor shows it and gives null until this has run.
        s.openStatus = []() -> DuelStatusWnd* {
            if (!g->status) {
                g->status = new DuelStatusWnd;
                if (!g->status->Build(g->desktop, nullptr))
                    return nullptr;
            }
            g->status->Show(true, true);
            return g->status;
        };
        s.findStatus = [] { return g->status; };
        s.playVictoryEmote = [](int32_t number) { g->emotes.push_back(number); };
        SetDuelServices(s);
        mgr = DuelMgr::Instance();
        ASSERT_NE(mgr, nullptr);
    }
    // Teardown runs against the order of setup. The manager goes first, while the window, the
    // actors and the services still exist; the services are replaced before g becomes null,
    // because the lambdas read through it. Leftover frame timers are released so that none reaches
    // the next test.
    void TearDown() override {
        delete DuelMgr::Instance();
        for (Actor* a : g->actors)
            delete a;
        SetDuelServices(DuelServices{});
        gwtest::WindowTest::TearDown();
        FrameTimer::ReleaseAll();
        g = nullptr;
        LogSetLevel(level_);
    }

    // The World's list owns the actor until TearDown deletes it. The levels 24, 12 and 7 given in
    // SetUp are the ones the tests repeat in the long form of 3090.
    void AddActor(const UID& uid, const char* name, int16_t slot, int32_t level) {
        auto* a = new Actor(uid, 1);
        a->name = strdup(name);
        a->slot = slot;
        a->attributes[31] = level;
        g->actors.push_back(a);
    }
    // Handles the message before returning, so its effects can be checked at once. A failed load
    // leaves just this helper, with the failure recorded and the manager not called; the test
    // itself goes on.
    void Receive(int id, const std::vector<uint8_t>& payload) {
        msgtest::RecordingBuffer in(1 << 12);
        ASSERT_TRUE(in.Load(id, payload));
        mgr->HandleMessage(&in, id);
    }
    // Reading also empties the connection, so an expectation covers what was sent since the
    // previous Take or Clear.
    Sent Take() {
        Sent sent = g->out->Messages();
        g->out->Reset();
        return sent;
    }
    // Forgets messages, chat and sounds after a test's preparation. The recorded emotes and the
    // text in the status window stay.
    void Clear() {
        Take();
        g->chat.clear();
        gwtest::Sounds().clear();
    }
    // The player's challenge of the Warden resolved by the server's short form.
    void Challenged() {
        ASSERT_NE(mgr->ChallengeByName("warden"), nullptr);
        Receive(3090, MessageBuilder().U16(kWardenSlot).Data());
        ASSERT_EQ(mgr->PendingChallenge()->opponent, kWarden);
    }
    // A running duel with the Warden, starting at start and ending at end.
    void Dueling(double start = 1005, double end = 1065) {
        // With the clock at 1000 the default times give a duel that starts in 5 seconds and lasts
        // 60. The challenge must be resolved first, because the acceptance is matched by UID.
        Challenged();
        Receive(3091, MessageBuilder().U32(kWarden.low).U32(kWarden.high).U8(1).F64(start).F64(end).Data());
        ASSERT_NE(mgr->ActiveDuel(), nullptr);
    }
    // The long form of 3090. It adds a request, unless it names the target of the player's own
    // pending challenge: then it resolves that challenge and the request list stays empty.
    void Request(const UID& uid, const char* name, uint16_t level) {
        Receive(3090, MessageBuilder().U32(uid.low).U32(uid.high).Str(name).U16(level).Data());
    }

    DuelMgr* mgr = nullptr;

private:
    std::unique_ptr<World> world_;
    std::unique_ptr<msgtest::RecordingBuffer> out_;
    int level_ = 0;
};

TEST(DuelRows, AChallengeIsResolvedByEitherFormAndOnlyThenWithdrawn) {
    struct Case {
        const char* name;
        bool longForm;
    };
    for (const Case& c : {Case{"short", false}, Case{"long", true}}) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<DuelTest>([&](DuelTest& t) {
            ASSERT_NE(t.mgr->ChallengeByName("Warden"), nullptr);
            // The challenge goes out as the target's slot in two bytes, low byte first: 40 becomes
            // {40, 0}.
            EXPECT_EQ(t.Take(), (Sent{{3090, {40, 0}}}));
            EXPECT_EQ(g->chat, std::vector<std::string>{"You have challenged Warden to a duel!"});
            EXPECT_EQ(DuelSounds(), (std::vector<std::string>{"event_300"}));
            ASSERT_NE(g->status, nullptr);
            EXPECT_EQ(Text(g->status->StatusLine()), "You have challenged Warden to a duel!");
            EXPECT_TRUE(Glyph::IsVisible(g->status->ActionButton()));
            // Not resolved yet: Cancel does nothing and sends nothing.
            t.mgr->WithdrawChallenge();
            EXPECT_TRUE(t.Take().empty());
            ASSERT_NE(t.mgr->PendingChallenge(), nullptr);
            // A second challenge meanwhile is refused in the chat only.
            g->chat.clear();
            EXPECT_EQ(t.mgr->ChallengeByName("Hound"), nullptr);
            EXPECT_EQ(g->chat, std::vector<std::string>{"You may only issue a single challenge at a time."});
            // Both forms must fill in the opponent's UID. The long one spells the name in capitals
            // and still has to be taken as the answer to the challenge, not as a new request.
            if (c.longForm)
                t.Request(kWarden, "WARDEN", 24);
            else
                t.Receive(3090, MessageBuilder().U16(kWardenSlot).Data());
            EXPECT_EQ(t.mgr->PendingChallenge()->opponent, kWarden);
            EXPECT_TRUE(t.mgr->Requests().empty());
            t.Clear();
            t.mgr->WithdrawChallenge();
            // A withdrawal is an answer of 0 addressed by UID. That is why it could not be sent
            // before the server had resolved the challenge.
            EXPECT_EQ(t.Take(), (Sent{{3091, Answer(kWarden, 0)}}));
            EXPECT_EQ(g->chat, std::vector<std::string>{"You have withdrawn your challenge."});
            EXPECT_EQ(t.mgr->PendingChallenge(), nullptr);
            EXPECT_NE(g->status->AutoHideTimer(), nullptr);
        });
    }
}

TEST(DuelRows, RequestsRefusedUnseenForTheOptionDeathAndTheIgnoreList) {
    struct Case {
        const char* name;
        void (*set)();
    };
    const Case cases[] = {{"option", [] { g->decline = true; }},
                          {"dead", [] { g->dead = true; }},
                          {"ignored", [] { g->ignored = "Hound"; }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<DuelTest>([&](DuelTest& t) {
            // The setting is written through g, so it has to happen inside the fresh fixture;
            // between rows g is null.
            c.set();
            // With no challenge pending, the short form is a request from the actor in that slot,
            // here the Hound. The refusal is still sent to the server, but the player gets no
            // dialog, chat line or sound.
            t.Receive(3090, MessageBuilder().U16(41).Data());
            EXPECT_EQ(t.Take(), (Sent{{3091, Answer(kHound, 0)}}));
            EXPECT_TRUE(t.mgr->Requests().empty());
            EXPECT_TRUE(g->chat.empty());
            // Looks at the whole sound list, not just the duel's own, so the status window's
            // opening sound would fail here too.
            EXPECT_TRUE(gwtest::Sounds().empty());
        });
    }
}

TEST_F(DuelTest, ThreeRequestsStackAndAcceptingOneClosesTheOthersSilently) {
    Request(kWarden, "Warden", 24);
    Request(kHound, "Hound", 12);
    Request(kPedlar, "Pedlar", 7);
    ASSERT_EQ(mgr->Requests().size(), 3u);
    Glyph* boxes[3];
    for (int i = 0; i < 3; ++i) {
        boxes[i] = mgr->Requests()[size_t(i)]->dialog;
        ASSERT_NE(boxes[i], nullptr);
    }
    // A new dialog is set 20 pixels right of and below the one before, so the third lies 40 from
    // the first and none is fully covered.
    EXPECT_EQ(boxes[1]->x, boxes[0]->x + 20);
    EXPECT_EQ(boxes[1]->y, boxes[0]->y + 20);
    EXPECT_EQ(boxes[2]->x, boxes[0]->x + 40);
    EXPECT_EQ(boxes[2]->y, boxes[0]->y + 40);
    EXPECT_EQ(g->chat, std::vector<std::string>(3, "You have been challenged to a duel!"));
    // The watches turn false once their glyphs are destroyed. The raw pointers in boxes would
    // dangle by then and cannot be tested.
    GlyphWatch first(boxes[0]), last(boxes[2]);
    // Button 2 of the request dialog accepts and button 3 declines.
    GlyphMessage yes = MakeMessage(GM_CLICKED, 0, GlyphArg(MessageBox::Data(boxes[1])->buttons[2]));
    Glyph::SendMessage(boxes[1], &yes);
    Desktop::ProcessEvents();
    // One message in all: the two requests closed along with the accepted one send no decline.
    EXPECT_EQ(Take(), (Sent{{3091, Answer(kHound, 1)}}));
    // Accepting makes the duel active at once; its times arrive later with the server's 3091.
    ASSERT_NE(mgr->ActiveDuel(), nullptr);
    EXPECT_EQ(mgr->ActiveDuel()->opponent, kHound);
    EXPECT_TRUE(mgr->Requests().empty());
    EXPECT_FALSE(first);
    EXPECT_FALSE(last);
    // The server confirms with the times; a withdrawn request elsewhere changes nothing.
    Receive(3091, MessageBuilder().U32(kHound.low).U32(kHound.high).U8(1).F64(1005).F64(1065).Data());
    EXPECT_EQ(Text(g->status->StatusLine()), "Dueling Hound");
    EXPECT_DOUBLE_EQ(mgr->ActiveDuel()->endTime, 1065);
}

TEST_F(DuelTest, DeclinedRequestAndAnAcceptForSomeoneElse) {
    Request(kPedlar, "Pedlar", 7);
    Glyph* box = mgr->Requests().front()->dialog;
    GlyphMessage no = MakeMessage(GM_CLICKED, 0, GlyphArg(MessageBox::Data(box)->buttons[3]));
    Clear();
    Glyph::SendMessage(box, &no);
    Desktop::ProcessEvents();
    EXPECT_EQ(Take(), (Sent{{3091, Answer(kPedlar, 0)}}));
    EXPECT_EQ(g->chat, std::vector<std::string>{"You have declined Pedlar's challenge."});
    EXPECT_EQ(DuelSounds(), std::vector<std::string>{"event_304"});
    EXPECT_TRUE(mgr->Requests().empty());
    // The Hound has neither a challenge nor a duel pending with the player, so this acceptance
    // must not start one.
    Receive(3091, MessageBuilder().U32(kHound.low).U32(kHound.high).U8(1).F64(1).F64(2).Data());
    EXPECT_EQ(mgr->ActiveDuel(), nullptr);
}

TEST(DuelRows, ResultCodes) {
    // What has to exist before the result arrives: a running duel, or a challenge already resolved
    // to the Warden.
    enum Setup { kActive, kPending };
    struct Case {
        int code;
        Setup setup;
        const char* text;
        const char* sound;  // null: none
        bool activeGone, challengeGone, timer;
    };
    // Code 8 is left out because it is the crossed challenge, which has its own tests. 0 and 15
    // lie on either side of the known range and must read like code 11. Sounds go with the results
    // of a running duel: 303 for a win, 302 for a loss, 304 for the rest; a failed challenge is
    // silent.
    const Case cases[] = {
        {1, kActive, "You have won the duel.", "event_303", true, false, true},
        {2, kActive, "You have lost the duel.", "event_302", true, false, true},
        {3, kActive, "The duel is a draw.", "event_304", true, false, true},
        {4, kActive, "The duel has expired.", "event_304", true, false, true},
        {5, kActive, "Dueling is not allowed in this area.", "event_304", true, false, true},
        {6, kPending, "That player could not be found for a duel.", nullptr, false, true, true},
        {7, kPending, "That player is already dueling.", nullptr, false, true, true},
        {9, kPending, "Dueling is not allowed while flagged for PvP.", nullptr, false, true, true},
        {10, kPending, "You just completed a duel with that player.", nullptr, false, true, true},
        {11, kPending, "A pending duel is no longer valid.", nullptr, false, true, true},
        {12, kPending, "A pending duel has expired.", nullptr, false, true, true},
        {13, kActive, "You have won the duel because the other player entered a PvP area.", "event_303", true, false,
         true},
        {14, kActive, "You have lost the duel for entering a PvP area.", "event_302", true, false, true},
        {0, kPending, "A pending duel is no longer valid.", nullptr, false, true, true},
        {15, kPending, "A pending duel is no longer valid.", nullptr, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        testrows::OnFreshFixture<DuelTest>([&](DuelTest& t) {
            // An emote is chosen in every row, so the rows other than the two wins prove that it
            // is held back, not merely unset.
            g->emote = 12;
            if (c.setup == kActive)
                t.Dueling();
            else
                t.Challenged();
            t.Clear();
            MessageBuilder m;
            m.U8(uint8_t(c.code));
            // These codes are followed by the opponent's UID, and the payload must match: code 6
            // is a single byte, while code 15 is nine. Unknown codes take the long layout as well.
            const bool readsUid = c.code == 9 || c.code == 11 || c.code == 12 || c.code < 1 || c.code > 14;
            if (readsUid)
                m.U32(kWarden.low).U32(kWarden.high);
            t.Receive(3092, m.Data());
            EXPECT_EQ(g->chat, std::vector<std::string>{c.text});
            EXPECT_EQ(Text(g->status->StatusLine()), c.text);
            EXPECT_EQ(g->status->AutoHideTimer() != nullptr, c.timer);
            EXPECT_EQ(DuelSounds(), c.sound ? std::vector<std::string>{c.sound} : std::vector<std::string>{});
            // The record that a row's setup did not leave behind is null anyway, so the flags
            // matter just for the one it did.
            EXPECT_EQ(t.mgr->ActiveDuel() == nullptr, c.activeGone || c.setup == kPending);
            EXPECT_EQ(t.mgr->PendingChallenge() == nullptr, c.challengeGone || c.setup == kActive);
            EXPECT_FALSE(Glyph::IsVisible(g->status->ActionButton()));
            EXPECT_EQ(g->emotes, (c.code == 1 || c.code == 13) ? std::vector<int32_t>{12} : std::vector<int32_t>{});
            EXPECT_TRUE(t.Take().empty());
        });
    }
}

TEST_F(DuelTest, CrossedChallengeBecomesARequestUnlessDuelingOrAlreadyAsked) {
    // Not dueling: the own challenge turns into a request with its dialog.
    Challenged();
    Clear();
    // The message is the code alone. The opponent of the new request comes from the challenge that
    // it replaces.
    Receive(3092, {8});
    EXPECT_EQ(mgr->PendingChallenge(), nullptr);
    ASSERT_EQ(mgr->Requests().size(), 1u);
    EXPECT_EQ(mgr->Requests().front()->opponent, kWarden);
    EXPECT_NE(mgr->Requests().front()->dialog, nullptr);
    EXPECT_EQ(Text(g->status->StatusLine()), "");
    // The status line is cleared by a report with empty text, and that report reaches the chat
    // too, after the request's own line.
    EXPECT_EQ(g->chat, (std::vector<std::string>{"You have been challenged to a duel!", ""}));
    EXPECT_FALSE(Glyph::IsVisible(g->status->ActionButton()));
    mgr->ClearRequests();
}

// Here the player has accepted the Hound and has no challenge of their own to turn into a request,
// so the same code must leave the duel alone and write nothing.
TEST_F(DuelTest, CrossedChallengeWhileDuelingChangesNothingElse) {
    Request(kHound, "Hound", 12);
    GlyphMessage yes =
        MakeMessage(GM_CLICKED, 0, GlyphArg(MessageBox::Data(mgr->Requests().front()->dialog)->buttons[2]));
    Glyph::SendMessage(mgr->Requests().front()->dialog, &yes);
    Desktop::ProcessEvents();
    ASSERT_NE(mgr->ActiveDuel(), nullptr);
    Clear();
    Receive(3092, {8});
    EXPECT_TRUE(g->chat.empty());
    EXPECT_NE(mgr->ActiveDuel(), nullptr);
}

TEST_F(DuelTest, CountdownStartsAndEndsOnTheGameClock) {
    Dueling(1004.2, 1063.4);
    Clear();
    mgr->Tick();
    // 4.2 seconds remain and the display rounds up to 5, so it does not reach zero before the
    // start.
    EXPECT_EQ(Text(g->status->CountdownLine()), "Starts in 0:05");
    EXPECT_TRUE(DuelSounds().empty());
    // The first tick that reaches the start plays the sound; the next one, 0.3 seconds later, must
    // not repeat it.
    g->now = 1004.2;
    mgr->Tick();
    g->now = 1004.5;
    mgr->Tick();
    EXPECT_EQ(DuelSounds(), std::vector<std::string>{"event_301"});
    // Leaves 59.2 seconds, which round up to 60 and show as 1:00. This also sets the clock back to
    // about the start, and the start sound must still not play again.
    g->now = 1063.4 - 59.2;
    mgr->Tick();
    EXPECT_EQ(Text(g->status->CountdownLine()), "Time left 1:00");
    // After the end the line keeps its text until the server's result.
    g->now = 1070;
    mgr->Tick();
    EXPECT_EQ(Text(g->status->CountdownLine()), "Time left 1:00");
    EXPECT_EQ(DuelSounds(), std::vector<std::string>{"event_301"});
}

TEST_F(DuelTest, StatusWindowHidesThirtySecondsAfterAFinalResult) {
    Dueling();
    Receive(3092, {1});
    ASSERT_TRUE(GameWindow::IsVisible(g->status));
    ASSERT_NE(g->status->AutoHideTimer(), nullptr);
    // Frame time is fed in by hand, so the 30 seconds pass without waiting. 29.5 is just short of
    // the limit.
    FrameTimer::UpdateAll(29.5f);
    EXPECT_TRUE(GameWindow::IsVisible(g->status));
    // An arming report starts the 30 seconds again.
    mgr->Report("again", true, true, false);
    FrameTimer::UpdateAll(29.5f);
    EXPECT_TRUE(GameWindow::IsVisible(g->status));
    // 29.5 and 1.0 make 30.5 seconds since the second report, though 60 since the first.
    FrameTimer::UpdateAll(1.0f);
    EXPECT_FALSE(GameWindow::IsVisible(g->status));
    EXPECT_EQ(g->status->AutoHideTimer(), nullptr);
    // "Dueling %s" opens it again without a timer: it stays.
    mgr->Report("again", true, true, false);
    Challenged();
    Receive(3091, MessageBuilder().U32(kWarden.low).U32(kWarden.high).U8(1).F64(1005).F64(1065).Data());
    EXPECT_EQ(g->status->AutoHideTimer(), nullptr);
    // Longer than the timer armed by the report above would have run, so the window stays only if
    // that timer was dropped and not just left out of the new report.
    FrameTimer::UpdateAll(31.0f);
    EXPECT_TRUE(GameWindow::IsVisible(g->status));
    // Out of cancel mode a click on the button forfeits the duel instead of withdrawing a
    // challenge.
    EXPECT_FALSE(g->status->CancelMode());
}

TEST_F(DuelTest, ForfeitSendsOnlyWithADuelAndNoUiMeansNoReports) {
    ASSERT_NE(mgr->ChallengeByName("Warden"), nullptr);
    mgr->Report("x", false, true, false);
    // Puts the button in its forfeit mode while there is just a challenge, so the first click
    // finds no duel and must send nothing.
    g->status->SetButtonMode(false, true);
    mgr->ClearRequests();
    Take();
    GlyphMessage press{};
    press.code = GM_CLICKED;
    press.args[0] = reinterpret_cast<intptr_t>(g->status->ActionButton());
    g->status->OnEvent(g->status->client, GM_CLICKED, &press.source);  // as the client hands a click on
    EXPECT_TRUE(Take().empty());
    // The challenge made at the top is still pending. Resolving and then accepting it gives the
    // second click a duel to forfeit.
    Receive(3090, MessageBuilder().U16(kWardenSlot).Data());
    Receive(3091, MessageBuilder().U32(kWarden.low).U32(kWarden.high).U8(1).F64(1005).F64(1065).Data());
    Take();
    g->status->OnEvent(g->status->client, GM_CLICKED, &press.source);
    EXPECT_EQ(Take(), (Sent{{3091, Answer(kWarden, 0)}}));
    // Without the UI the model still changes, silently.
    g->ui = false;
    Clear();
    // With the UI present this code would write a line and play event_302, as the result table
    // shows.
    Receive(3092, {2});
    EXPECT_EQ(mgr->ActiveDuel(), nullptr);
    EXPECT_TRUE(g->chat.empty());
    EXPECT_TRUE(gwtest::Sounds().empty());
}

TEST_F(DuelTest, DumpListsEveryRecord) {
    mgr->Dump();
    EXPECT_EQ(g->chat, (std::vector<std::string>{"Duel Dump:", "None found!"}));
    Challenged();
    Request(kHound, "Hound", 12);
    // Drops the lines from the challenge and the request, so that just the dump is compared.
    g->chat.clear();
    mgr->Dump();
    EXPECT_EQ(g->chat, (std::vector<std::string>{"Duel Dump:", "Challenge - Warden (700)", "Request - Hound (701)"}));
    mgr->ClearRequests();
}

TEST(VictoryEmoteTest, AnimationsForTheStanceAndTheMount) {
    struct Case {
        const char* name;
        int32_t number;
        VictoryEmoteState state;
        bool play;
        const char* rider;
        const char* mount;
    };
    // A rider with a mount that is free to play. The busy variant is copied from it and differs in
    // one flag, so that flag alone must stop the emote.
    VictoryEmoteState riding;
    riding.stance = 4;
    riding.riding = true;
    riding.mountPrefix = "horse";
    VictoryEmoteState busyMount = riding;
    busyMount.mountBusy = true;
    VictoryEmoteState prone;
    prone.stance = 2;
    VictoryEmoteState special;
    special.stance = 130;
    VictoryEmoteState sitting;
    sitting.stance = 129;
    sitting.sitting = true;
    VictoryEmoteState busy;
    busy.secondaryRunning = true;
    // The last three digits of the number name the animation: 12 gives ue012. Riding with 10012,
    // the rider plays me012 with the mount's prefix added, me012_horse, and the mount plays ue012;
    // with plain 12 the rider plays ue012 and the mount nothing. An empty name means no animation
    // for that body.
    const Case cases[] = {
        {"upright", 12, {}, true, "ue012", ""},
        {"mounted", 10012, riding, true, "me012_horse", "ue012"},
        {"mounted small number", 12, riding, true, "ue012", ""},
        {"busy mount", 10012, busyMount, false, "", ""},
        {"prone", 12, prone, false, "", ""},
        {"special stance", 12, special, false, "", ""},
        {"sitting", 12, sitting, true, "ue012", ""},
        {"busy", 12, busy, false, "", ""},
        {"none", 0, {}, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The plan depends on the number and the state alone, so these rows need neither the
        // desktop nor the services.
        const VictoryEmotePlan plan = PlanVictoryEmote(c.number, c.state);
        EXPECT_EQ(plan.play, c.play);
        EXPECT_EQ(plan.rider, c.rider);
        EXPECT_EQ(plan.mount, c.mount);
    }
}

}  // namespace
