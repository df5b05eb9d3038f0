// The "Guild War" window on the headless desktop with the guild manager writing into a capture connection and the
// wall clock and time zone pinned: the terms editor's defaults, conversions and read-only states; the challenges
// page's filters, composing, withdrawing, declining, countering and accepting; the war listing page's results and
// cells; the war status page's score panel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/frame_timer.h"
#include "core/log.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/calendar.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/tests/windows_fixture.h"
#include "gui/windows/tooltips.h"
#include "net/messages/tests/recording_buffer.h"
#include "render/v3d_font.h"
#include "tools/test_rows.h"
#include "tools/test_server.h"
#include "ui/items/money_display.h"
#include "ui/social/guild_commands.h"
#include "ui/social/guild_war_wnd.h"
#include "ui/social/tests/guild_access.h"

namespace {

using zxtest::MessageBuilder;
using A = GuildMgrTestAccess;
using Sent = std::vector<std::pair<int, std::vector<uint8_t>>>;

using guildtest::kSelf;
// The shifts bind tighter than the |, so this is a word with both permission bits set.
constexpr uint32_t kManager = 1u << kPermManageWargroup | 1u << kPermJoinWargroup;

using guildtest::g_out;
// At file scope because the clock installed in SetUp is a lambda without captures. A test moves
// time by assigning here.
time_t g_now = 0;

// The confirmation a page asked for, answered by the test.
struct Asked {
    // The fake confirm stores its arguments here and opens no window. A test plays the user by
    // calling answer with the stored object and value and a code: 4 for yes, 8 for no.
    void (*answer)(void*, Glyph*, uint32_t, intptr_t) = nullptr;
    void* object = nullptr;
    intptr_t value = 0;
    std::string title;
} g_asked;

// Seconds of a UTC calendar time (the zone is pinned to UTC).
time_t At(int year, int month, int day, int hour, int minute, int second) {
    // tm counts years from 1900 and months from 0, so March 2026 is 126 and 2. timegm reads the
    // fields as UTC, whatever TZ says.
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

// Fixture that puts the guild manager between fakes: out_ is the connection it writes to, and also
// the buffer through which server messages are handed back to it. The usual round is to act on a
// control, Take() what was sent, then Reply(). The clock, the zone, the services and the manager
// are process-wide, so TearDown has to undo each of them.
class GuildWarTest : public gwtest::WindowTest {
public:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        level_ = LogGetLevel();
        LogSetLevel(0);
        const char* tz = std::getenv("TZ");
        savedTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        // The odd 30 seconds are deliberate input: a new editor's start time keeps them, as the
        // expected 15:00:30 shows.
        g_now = At(2026, 3, 10, 14, 25, 30);
        SetWarTermsClock([] { return g_now; });
        out_ = std::make_unique<msgtest::RecordingBuffer>(1 << 16);
        g_out = out_.get();
        GuildMgrServices s;
        // The services are lambdas without captures, so the connection reaches the fixture's
        // buffer through the global g_out.
        s.connection = []() -> PacketBuffer* { return g_out; };
        s.serverDataVersion = [] { return 30; };
        s.memberDataVersion = [] { return 3; };
        s.gameTime = [] { return 1000.0; };
        SetGuildMgrServices(s);
        g_asked = Asked{};
        GuildCommandServices c;
        c.addLine = [](const char*, int32_t, int32_t) {};
        c.confirm = [](const char* title, const char*, const char*, void (*answer)(void*, Glyph*, uint32_t, intptr_t),
                       void* object, intptr_t value) -> Glyph* {
            g_asked = Asked{answer, object, value, title};
            return nullptr;
        };
        SetGuildCommandServices(c);
        mgr = GuildMgr::Instance();
        A::Enable(*mgr);
        // Drops whatever reached the capture during the set-up, so that a test's first Take()
        // holds only its own messages.
        out_->Reset();
    }
    void TearDown() override {
        // The windows go first, while the manager they work with still exists, and the services
        // only after the manager is gone.
        GameWindow::DestroyAllWindows();
        FreeAllTooltips();
        // The manager is a singleton, so deleting it keeps one test's guilds and wars out of the
        // next; SetUp fetches it again through Instance().
        delete GuildMgr::Instance();
        FrameTimer::UpdateAll(0.0f);
        SetGuildMgrServices(GuildMgrServices{});
        SetGuildCommandServices(GuildCommandServices{});
        SetWarTermsClock(nullptr);
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        // Cleared after the services that return it. The buffer itself lives until the fixture is
        // destroyed.
        g_out = nullptr;
        LogSetLevel(level_);
        gwtest::WindowTest::TearDown();
    }

    Glyph* Desktop() const { return desktop_; }
    // The player holds rank 0 of guild 9 ("Sunward") with the permission word.
    void InGuild(uint32_t permissions = kManager) {
        // The four calls belong together: membership, the guild's name, the permission words of
        // the five ranks, and a roster in which the player has rank 0. Only rank 0 gets the
        // permissions, so the player's place in the roster decides what the pages allow.
        A::Join(*mgr, 9, kSelf);
        A::PutName(*mgr, 9, "Sunward");
        A::PutInfo(*mgr, 9, {permissions, 0, 0, 0, 0});
        A::PutRoster(*mgr, 9, {A::Member(kSelf.low, "Me", 0)});
    }
    // Builds a war that starts two hours after g_now, 16:25:30 on the pinned day, and lasts 8
    // hours. The state decides whether it counts as received, sent or a listing. The name is
    // copied without a length check, so it must fit the record.
    static GuildWar War(int32_t id, const char* opponent, bool outgoing, int32_t state, bool ranked = true) {
        GuildWar w;
        w.warId = id;
        std::strcpy(w.opponent.name, opponent);
        w.outgoing = outgoing;
        w.state = state;
        w.terms.ranked = ranked;
        w.terms.startTime = g_now + 7200;
        w.terms.duration = 8;
        return w;
    }
    GuildWarWnd* Open() {
        auto* w = new GuildWarWnd;
        EXPECT_TRUE(w->Build(desktop_, nullptr));
        w->Show(true, false);
        // Showing the window makes the manager send. Taking that message out here lets tests
        // expect exactly one message after each action. The window is not deleted by the tests;
        // TearDown destroys it with the others.
        Take();  // the challenges request
        A::Enable(*mgr);
        return w;
    }
    // Returns the captured messages and empties the capture, so each message is seen by one call
    // only.
    Sent Take() {
        auto m = out_->Messages();
        out_->Reset();
        return m;
    }
    // The server's reply to the request just sent.
    void Reply(int id, const std::vector<uint8_t>& payload) {
        // Expects the manager to be waiting for this reply id, which may differ from the id of the
        // request. A failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_TRUE(A::Await(*mgr, id));
        // Load puts the reply into the same buffer that captures sent messages, so call Take()
        // before Reply() if the request is to be checked.
        ASSERT_TRUE(out_->Load(id, payload));
        A::Deliver(*mgr, id, *out_);
        out_->Reset();
        // The cooldown after a reply has passed.
        mgr->Throttle().Cancel();
        mgr->Throttle().StartCooldown();
        FrameTimer::UpdateAll(0.01f);
    }
    // A message the server sends on its own.
    void Push(int id, const std::vector<uint8_t>& payload) {
        ASSERT_TRUE(out_->Load(id, payload));
        A::Deliver(*mgr, id, *out_);
        out_->Reset();
    }
    static void Send(Glyph* g, int code, intptr_t a0, intptr_t a1 = 0) {
        // Hands the message directly to the control's handler. Neither this nor Click() checks
        // whether the control is visible or enabled, so tests assert that separately.
        GlyphMessage m = MakeMessage(code, 0, a0, a1);
        Glyph::SendMessage(g, &m);
    }
    static void Click(Glyph* control) { Send(control, GM_CLICKED, GlyphArg(control)); }
    // The window's bottom button as a press of it reaches the window.
    static void Press(GuildWarWnd* w, int index) { Click(w->Button(index)); }
    // A pick in a combobox as its list reports it.
    static void Pick(Glyph* combo, int32_t index) {
        Glyph* list = Combobox::GetListBox(combo);
        // The row is set first and the change is then reported by hand, once. Handlers that read
        // the selection from the list find the new row already there.
        ListBox::ClearSelection(list);
        ListBox::SetRowSelectedQuiet(list, index, 1);
        Send(combo, GM_SELECTION_CHANGED, GlyphArg(combo), index);
    }
    static void SelectRow(Glyph* list, int32_t row) {
        ListBox::ClearSelection(list);
        ListBox::SetRowSelectedQuiet(list, row, 1);
        // Unlike Pick(), the report goes to the list itself, with the row as its second argument.
        Send(list, GM_LIST_SELECTION, GlyphArg(list), row);
    }
    static std::vector<std::string> Names(Glyph* list) {
        // Reads column 0, which must hold a text in each row, since a std::string cannot be built
        // from null. Cell() is the one to use where a cell may have none.
        std::vector<std::string> names;
        for (int32_t i = 0; i < ListBox::GetRowCount(list); ++i)
            names.push_back(String::GetText(ListBox::GetCell(list, 0, i)));
        return names;
    }
    static std::string Cell(Glyph* list, int32_t column, int32_t row) {
        const char* text = String::GetText(ListBox::GetCell(list, column, row));
        return text ? text : "";
    }
    static std::string Shown(Glyph* control) {
        char text[128];
        return WarTermsEditor::ShownText(control, text, sizeof text);
    }
    static std::string Caption(Glyph* button) {
        // Starts empty, so the result is an empty string if GetText writes nothing.
        char text[64] = "";
        Edit::GetText(Button::GetLabel(button), text, sizeof text);
        return text;
    }
    // A null control counts as not visible, and in Enabled() as not enabled.
    static bool Visible(Glyph* g) { return g && Glyph::IsVisible(g); }
    static bool Enabled(Glyph* g) { return g && Glyph::IsEffectivelyEnabled(g); }

    std::unique_ptr<msgtest::RecordingBuffer> out_;
    GuildMgr* mgr = nullptr;
    int level_ = 0;
    std::string savedTz_;
    bool hadTz_ = false;
};

// ---- Terms editor ---------------------------------------------------------------------------------------------------

// Each row on a fresh desktop (the rows run outside a fixture of their own).
TEST(GuildWarEditorTest, ANewEditorStartsAtTheNextWholeHourForFourHours) {
    struct Row {
        const char* name;
        time_t now;
        const char* date;
        const char* time;
        time_t start;
    };
    // The start is the next whole hour with the seconds kept: 14:25:30 gives 15:00:30. After 23:00
    // the hour becomes 24 and has to carry into the next day, so 23:10:05 on the 10th gives
    // 00:00:05 on the 11th.
    const Row rows[] = {
        {"afternoon", At(2026, 3, 10, 14, 25, 30), "Mar 10 2026", "15:00", At(2026, 3, 10, 15, 0, 30)},
        {"after 23:00", At(2026, 3, 10, 23, 10, 5), "Mar 11 2026", "00:00", At(2026, 3, 11, 0, 0, 5)},
    };
    for (const Row& r : rows)
        testrows::RunFresh<GuildWarTest>([&](GuildWarTest&) {},
                                         [&](GuildWarTest& t) {
                                             SCOPED_TRACE(r.name);
                                             g_now = r.now;
                                             // Created only after g_now is set, because the
                                             // default start is taken from the clock when the
                                             // editor is created.
                                             WarTermsEditor e;
                                             ASSERT_TRUE(WarTermsEditor::Create(&e, t.Desktop(), 0));
                                             EXPECT_EQ(e.Terms()->startTime, r.start);
                                             EXPECT_EQ(GuildWarTest::Shown(e.Control(WarTermsEditor::kDate)), r.date);
                                             EXPECT_EQ(GuildWarTest::Shown(e.Control(WarTermsEditor::kTime)), r.time);
                                             EXPECT_EQ(GuildWarTest::Shown(e.Control(WarTermsEditor::kDuration)),
                                                       "4 hours");
                                             EXPECT_EQ(e.Terms()->duration, 4);
                                         });
}

TEST_F(GuildWarTest, TheEditorShowsAndStoresTheTermsAsItsControlsDo) {
    WarTermsEditor e;
    ASSERT_TRUE(WarTermsEditor::Create(&e, desktop_, 0));
    WarTerms terms;
    terms.startTime = At(2026, 3, 12, 9, 30, 0);
    terms.duration = 2;  // not offered: shown and stored as 4 hours
    terms.scoreLimit = 0;
    terms.handicap = 100;
    // The editor works on the caller's record and not on a copy. That is why terms.duration itself
    // changes from 2 to 4 here, and why the edits further down are checked in terms.
    e.SetTerms(&terms);
    EXPECT_EQ(Shown(e.Control(WarTermsEditor::kDuration)), "4 hours");
    EXPECT_EQ(terms.duration, 4);
    EXPECT_EQ(Shown(e.Control(WarTermsEditor::kScoreLimit)), "No Limit");
    EXPECT_EQ(Shown(e.Control(WarTermsEditor::kHandicap)), "+0%");
    // The handicap stops at minus 90 percent; the record takes value + 100.
    Glyph* handicap = e.Control(WarTermsEditor::kHandicap);
    // -150 is beyond the limit. The clamp comes with the change message, which also stores the
    // result: -90 + 100 = 10.
    Spinner::SetValue(handicap, -150);
    Send(handicap, GM_VALUE_CHANGED, GlyphArg(handicap));
    EXPECT_EQ(Spinner::GetValue(handicap), -90.0f);
    EXPECT_EQ(terms.handicap, 10);
    // A duration pick stores its hours; the side pick the handicap's side.
    Pick(e.Control(WarTermsEditor::kDuration), 5);
    // Row 5 stands for 168 hours, which is seven days.
    EXPECT_EQ(terms.duration, 168);
    Pick(e.Control(WarTermsEditor::kSide), 1);
    EXPECT_FALSE(terms.handicapOwn);

    // A time typed keeps the date; a calendar pick keeps the time of day.
    Glyph* time = e.Control(WarTermsEditor::kTime);
    // The spinner holds the time as hours * 100 + minutes, so 1815 is 18:15. Only the time of day
    // changes; the 12th stays.
    Spinner::SetValue(time, 1815);
    Send(time, GM_VALUE_CHANGED, GlyphArg(time));
    EXPECT_EQ(terms.startTime, At(2026, 3, 12, 18, 15, 0));
    Glyph* date = e.Control(WarTermsEditor::kDate);
    Send(date, GM_BUTTON_DOWN, 0, 0);
    ASSERT_NE(CalendarPopup(), nullptr);
    EXPECT_TRUE(Visible(CalendarPopup()));
    // The calendar's own 07:00 must be ignored: only its date, the 20th, is taken, and the 18:15
    // typed before stays.
    Calendar::Data(CalendarPopup())->time = At(2026, 3, 20, 7, 0, 0);
    Send(date, GM_DATE_CHOSEN, 1);
    EXPECT_EQ(terms.startTime, At(2026, 3, 20, 18, 15, 0));
    EXPECT_EQ(Shown(date), "Mar 20 2026");
    // terms is declared after the editor and so is destroyed before it. Detaching it here keeps
    // the editor from holding a pointer to a dead record.
    e.SetTerms(nullptr);
    // The popup is shared through CalendarPopup() and is not part of the editor, so it is released
    // separately.
    ReleaseCalendarPopup();
}

TEST_F(GuildWarTest, AReadOnlyEditorOfRankedTermsDisablesEveryControlAndAnUnrankedOneTheRankedOnes) {
    WarTermsEditor e;
    ASSERT_TRUE(WarTermsEditor::Create(&e, desktop_, 0));
    // The wager is missing from this list because it consists of several digit groups, which are
    // checked through Wager().
    const int32_t all[] = {WarTermsEditor::kDate,       WarTermsEditor::kTime,     WarTermsEditor::kDuration,
                           WarTermsEditor::kScoreLimit, WarTermsEditor::kHandicap, WarTermsEditor::kSide,
                           WarTermsEditor::kCallouts};
    // Read-only wins over ranked: with both set, even the controls that ranked terms would open
    // stay closed.
    e.SetReadOnly(true);
    e.SetRanked(true);
    for (int32_t id : all)
        EXPECT_FALSE(Enabled(e.Control(id))) << id;
    for (int g = 0; g < MoneyDisplay::kGroups; ++g)
        EXPECT_FALSE(Enabled(e.Wager()->Digits(g))) << g;
    // Editable but unranked: the start and duration stay open, the ranked terms and the wager close.
    e.SetReadOnly(false);
    e.SetRanked(false);
    EXPECT_FALSE(e.Terms()->ranked);
    for (int32_t id : all) {
        // Everything but the date, the time and the duration counts as ranked-only, which leaves
        // the score limit, the handicap, the side and the callouts.
        const bool rankedOnly =
            id != WarTermsEditor::kDate && id != WarTermsEditor::kTime && id != WarTermsEditor::kDuration;
        EXPECT_EQ(Enabled(e.Control(id)), !rankedOnly) << id;
    }
    EXPECT_FALSE(Enabled(e.Wager()->Digits(0)));
}

// ---- Challenges -----------------------------------------------------------------------------------------------------

TEST_F(GuildWarTest, TheChallengesListFollowsDirectionAndTypeAndNeverListsAListing) {
    InGuild();
    A::PutWar(*mgr, War(1, "Alpha", false, kWarReceived));
    A::PutWar(*mgr, War(2, "Beta", false, kWarReceived, false));
    A::PutWar(*mgr, War(3, "Gamma", true, kWarSent));
    // Delta is incoming and ranked just like Alpha, so only its listing state can keep it out of
    // the first result.
    A::PutWar(*mgr, War(4, "Delta", false, kWarListing));
    GuildWarWnd* w = Open();
    w->SelectTab(GuildWarWnd::kChallengesTab);
    GuildChallengesPage* p = w->ChallengesPage();
    p->RefreshList();
    EXPECT_EQ(Names(p->List()), (std::vector<std::string>{"Alpha"}));
    // Nothing selected: no buttons, no status.
    EXPECT_FALSE(Visible(w->Button(0)));
    EXPECT_FALSE(Visible(w->Button(1)));
    // Row 0 of the type box is ranked and row 1 unranked; row 0 of the show box is received and
    // row 1 issued. The picks add up: received unranked gives Beta, issued unranked gives nothing,
    // issued ranked gives Gamma.
    Pick(p->Control(GuildChallengesPage::kType), 1);
    EXPECT_EQ(Names(p->List()), (std::vector<std::string>{"Beta"}));
    Pick(p->Control(GuildChallengesPage::kShow), 1);
    EXPECT_TRUE(Names(p->List()).empty());
    Pick(p->Control(GuildChallengesPage::kType), 0);
    EXPECT_EQ(Names(p->List()), (std::vector<std::string>{"Gamma"}));
    // A sent challenge: "Sent" disabled and "Withdraw".
    SelectRow(p->List(), 0);
    EXPECT_STREQ(w->StatusText(), "This challenge was issued successfully");
    // For a sent challenge the first button only reports the state, so it is visible but disabled,
    // while the second one works.
    EXPECT_TRUE(Visible(w->Button(0)));
    EXPECT_FALSE(Enabled(w->Button(0)));
    EXPECT_TRUE(Enabled(w->Button(1)));
    EXPECT_FALSE(Visible(p->Control(GuildChallengesPage::kCounter)));
    EXPECT_STREQ(String::GetText(p->Control(GuildChallengesPage::kCaption)), "This is a ranked war.");
}

TEST_F(GuildWarTest, ChallengingNeedsANameOtherThanTheOwnAndListsTheNewChallengeLastWhateverTheType) {
    InGuild();
    A::PutWar(*mgr, War(3, "Gamma", true, kWarSent));
    GuildWarWnd* w = Open();
    w->SelectTab(GuildWarWnd::kChallengesTab);
    GuildChallengesPage* p = w->ChallengesPage();
    Glyph* name = p->Control(GuildChallengesPage::kName);
    // The player's own guild in another letter case: the comparison ignores case, and the own name
    // is turned down with the same text as a missing one.
    MLEdit::SetText(name, "sUNWARD");
    Click(p->Control(GuildChallengesPage::kChallenge));
    EXPECT_STREQ(w->StatusText(), "No guild specified");
    // In the edit copy, warId 0 means that nothing is being composed, -1 a new challenge, and a
    // positive id a counter to an existing war or listing.
    EXPECT_EQ(p->EditCopy().warId, 0);
    MLEdit::SetText(name, "Rivals");
    Pick(p->Control(GuildChallengesPage::kType), 1);  // an unranked challenge
    Click(p->Control(GuildChallengesPage::kChallenge));
    EXPECT_EQ(p->EditCopy().warId, -1);
    EXPECT_FALSE(p->EditCopy().terms.ranked);
    EXPECT_EQ(p->EditCopy().terms.startTime, At(2026, 3, 10, 15, 0, 30));
    // Composing switches the page to the issued challenges by itself. Gamma is missing from the
    // list below because the type is still unranked.
    EXPECT_TRUE(p->OutgoingShown());
    EXPECT_EQ(Names(p->List()), (std::vector<std::string>{"Rivals"}));
    // Under "Ranked" the unsent challenge stays listed, last; the editor is open and the buttons read Send/Remove.
    Pick(p->Control(GuildChallengesPage::kType), 0);
    EXPECT_EQ(Names(p->List()), (std::vector<std::string>{"Gamma", "Rivals"}));
    // A comparison of addresses: the selected row is the edit copy itself, so what is changed in
    // the editor is what Send takes.
    EXPECT_EQ(p->GetSelectedChallenge(), &p->EditCopy());
    EXPECT_FALSE(p->Editor().ReadOnly());
    EXPECT_STREQ(w->StatusText(), "This challenge has not been sent");
    EXPECT_EQ(Caption(w->Button(0)), "Send");
    EXPECT_EQ(Caption(w->Button(1)), "Remove");
    EXPECT_STREQ(String::GetText(p->Control(GuildChallengesPage::kCaption)), "Edit rules below before sending:");
    // Composing, changing the filter and selecting are local; nothing may go out before Send is
    // pressed.
    EXPECT_TRUE(Take().empty());
    // Send: the terms with the name (3060); the result selects the delivered challenge.
    Press(w, 0);
    Sent sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, kMsgGuildWarTerms);
    EXPECT_TRUE(p->ChallengePending());
    MessageBuilder reply;
    // The leading 0 is success. The opponent's record comes with the reply, because a challenge is
    // sent by name only.
    reply.U8(0).I32(11).I32(40).Str("Rivals").U16(3).U16(20).U8(0).U16(1400).U16(1).U16(2);
    Reply(kMsgGuildWarTermsReply, reply.Data());
    EXPECT_FALSE(p->ChallengePending());
    // A delivered challenge empties the edit copy, so the unsent entry does not stay beside the
    // delivered one.
    EXPECT_EQ(p->EditCopy().warId, 0);
    EXPECT_STREQ(w->StatusText(), "Challenge delivered successfully");
}

TEST_F(GuildWarTest, WithdrawingAndDecliningSendTheSameRefusalAndSayWhichItWas) {
    InGuild();
    A::PutWar(*mgr, War(1, "Alpha", false, kWarReceived));
    A::PutWar(*mgr, War(3, "Gamma", true, kWarSent));
    GuildWarWnd* w = Open();
    w->SelectTab(GuildWarWnd::kChallengesTab);
    GuildChallengesPage* p = w->ChallengesPage();
    struct Row {
        bool outgoing;
        int32_t warId;
        const char* said;
    };
    // The withdrawal comes first, then the refusal of a received challenge. Both take row 0, since
    // each direction holds a single war.
    for (const Row& r : {Row{true, 3, "You withdrew this challenge"}, Row{false, 1, "You declined this challenge"}}) {
        SCOPED_TRACE(r.said);
        Pick(p->Control(GuildChallengesPage::kShow), r.outgoing ? 1 : 0);
        SelectRow(p->List(), 0);
        Press(w, 1);
        Sent sent = Take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, kMsgGuildChallengeAnswer);
        // The payload is the war's id and a byte, 1 to refuse; accepting sends 0 in its place.
        // Direction is not sent, so the different wording comes from the client alone.
        EXPECT_EQ(sent[0].second, MessageBuilder().I32(r.warId).U8(1).Data());
        // The reply is a lone result code without a war id, so the client has to remember which
        // war it answered in order to remove the right one.
        Reply(kMsgGuildChallengeAnswerReply, {0});
        EXPECT_STREQ(String::GetText(p->Details()), r.said);
        EXPECT_EQ(mgr->FindWar(r.warId), nullptr);
    }
}

TEST_F(GuildWarTest, ACounterOfferRefusedForItsDateMaySendAgain) {
    InGuild();
    A::PutWar(*mgr, War(1, "Alpha", false, kWarReceived));
    GuildWarWnd* w = Open();
    w->SelectTab(GuildWarWnd::kChallengesTab);
    GuildChallengesPage* p = w->ChallengesPage();
    SelectRow(p->List(), 0);
    EXPECT_TRUE(Visible(p->Control(GuildChallengesPage::kCounter)));
    Click(p->Control(GuildChallengesPage::kCounter));
    // A counter keeps the id of the challenge it answers, here 1, while its state becomes unsent.
    // The selection then gives the edit copy in place of the received war.
    EXPECT_EQ(p->EditCopy().warId, 1);
    EXPECT_EQ(p->EditCopy().state, kWarUnsent);
    EXPECT_EQ(p->GetSelectedChallenge(), &p->EditCopy());
    // Two rounds, because the point is the second: after a refusal the pending mark must be gone
    // and the copy kept, or the second press would send nothing.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Press(w, 0);
        Sent sent = Take();
        ASSERT_EQ(sent.size(), 1u);
        // A counter goes out under a message id of its own, not the kMsgGuildWarTerms used for a
        // new challenge, and its reply has yet another id.
        EXPECT_EQ(sent[0].first, kMsgGuildChallenge);
        EXPECT_TRUE(p->CounterPending());
        EXPECT_STREQ(w->StatusText(), "Challenge sent");
        Reply(kMsgGuildCounterReply, {15});  // the server's bad date
        EXPECT_STREQ(w->StatusText(), "The specified start date is invalid");
        EXPECT_FALSE(p->CounterPending());
        EXPECT_EQ(p->EditCopy().warId, 1);  // kept for another try
    }
}

TEST_F(GuildWarTest, AcceptingAfterYesSendsTheAnswerHidesTheChallengesAndShowsTheWarComing) {
    InGuild();
    A::PutWar(*mgr, War(1, "Alpha", false, kWarReceived));
    GuildWarWnd* w = Open();
    w->SelectTab(GuildWarWnd::kChallengesTab);
    GuildChallengesPage* p = w->ChallengesPage();
    SelectRow(p->List(), 0);
    EXPECT_STREQ(w->StatusText(), "Your guild has been challenged to war");
    Press(w, 0);
    // Pressing the button only asks. Nothing is sent until the stored answer is called with yes.
    EXPECT_EQ(g_asked.title, "Accept War");
    ASSERT_NE(g_asked.answer, nullptr);
    g_asked.answer(g_asked.object, nullptr, 8, g_asked.value);  // No: nothing
    EXPECT_TRUE(Take().empty());
    g_asked.answer(g_asked.object, nullptr, 4, g_asked.value);
    Sent sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].second, MessageBuilder().I32(1).U8(0).Data());
    // Success moves the war from the challenges into CurrentWar(). That hides the challenges tab,
    // and the window changes to the status tab.
    Reply(kMsgGuildChallengeAnswerReply, {0});
    EXPECT_FALSE(w->ChallengesTabShown());
    EXPECT_EQ(w->CurrentTab(), GuildWarWnd::kStatusTab);
    EXPECT_EQ(mgr->CurrentWar().warId, 1);
    // "Preparing" and not "at war", because the accepted war is not running yet: its start lies
    // two hours ahead.
    EXPECT_STREQ(w->StatusText(), "Your guild is preparing for war");
    // Shown again during the war, the challenges stay hidden.
    w->Show(false, false);
    // Hiding and showing rebuilds the choice of tabs, so the war in progress must be taken into
    // account there as well.
    w->Show(true, false);
    EXPECT_FALSE(w->ChallengesTabShown());
}

// ---- War listing and status -----------------------------------------------------------------------------------------

TEST_F(GuildWarTest, ListingResultsCountTheirRowsAndAnEmptyResultKeepsTheOldOnes) {
    InGuild();
    GuildWarWnd* w = Open();
    w->SelectTab(GuildWarWnd::kListingTab);
    WarListingPage* p = w->ListingPage();
    Click(p->Control(WarListingPage::kSearch));
    EXPECT_STREQ(w->StatusText(), "Requesting listings...");
    Sent sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, kMsgGuildWarListings);
    MessageBuilder one;
    one.I32(70);
    // The terms that follow the listing's id 70, in the order Write puts them out. The start has
    // to be in the server's base; with the zone pinned to UTC, both bases give the same number.
    one.U8(1).I32(WarTerms::ToServerTime(g_now + 3600)).U16(4).I32(0).U16(100).U8(1).U8(0).I32(0).U16(0);
    // The listing guild's record. Its zero for the war size and its zero wins and losses are shown
    // as "--", not as numbers.
    one.I32(44).Str("Moss Legion").U16(0).U16(22).U8(0).U16(1480).U16(0).U16(0);
    Reply(kMsgGuildWarListings, one.Data());
    ASSERT_EQ(Names(p->List()), (std::vector<std::string>{"Moss Legion"}));
    EXPECT_STREQ(w->StatusText(), "Received 1 war listing");
    EXPECT_EQ(Cell(p->List(), 1, 0), "--");  // war size 0
    EXPECT_EQ(Cell(p->List(), 2, 0), "22");
    EXPECT_EQ(Cell(p->List(), 4, 0), "--");  // no wins, no losses
    // Selecting it shows its terms read-only and "Challenge".
    SelectRow(p->List(), 0);
    EXPECT_TRUE(p->Editor().IsShown());
    EXPECT_TRUE(p->Editor().ReadOnly());
    EXPECT_FALSE(Visible(w->Button(0)));
    EXPECT_EQ(Caption(w->Button(1)), "Challenge");
    EXPECT_TRUE(Visible(w->Button(1)));
    // The second search's request is taken out unchecked; only the handling of its empty reply
    // matters here.
    Click(p->Control(WarListingPage::kSearch));
    Take();
    Reply(kMsgGuildWarListings, {});
    // An empty payload counts as a result of 0 listings: the status line says so, but the row from
    // the first search stays and can still be selected.
    EXPECT_EQ(ListBox::GetRowCount(p->List()), 1);
    EXPECT_STREQ(w->StatusText(), "Received 0 war listings");
    // "Challenge" takes the listed guild to the challenges page as a counter of its terms.
    SelectRow(p->List(), 0);
    Press(w, 1);
    EXPECT_EQ(w->CurrentTab(), GuildWarWnd::kChallengesTab);
    // The edit copy carries the listing's id 70, not the -1 of a challenge composed by name, so
    // the server can tell which listing is being answered.
    EXPECT_EQ(w->ChallengesPage()->EditCopy().warId, 70);
    EXPECT_STREQ(w->ChallengesPage()->EditCopy().opponent.name, "Moss Legion");
}

TEST_F(GuildWarTest, TheScorePanelCountsDownShowsTheResultAndEachSidesTerms) {
    InGuild();
    // A reference into the manager. Later changes through war take effect there at once, but the
    // panel shows them only after an event or a direct update call.
    GuildWar& war = A::Current(*mgr);
    war = War(5, "Foes", false, kWarReceived);
    // 3661 seconds are 1 hour, 1 minute and 1 second. After the tick of 2 seconds 3659 remain,
    // shown as 01:00:59.
    war.warClock = 3661;
    war.terms.handicap = 130;
    war.terms.handicapOwn = false;
    war.terms.callouts = 2;
    war.terms.scoreLimit = 0;
    GuildCallout c;
    // Guild 9 is the player's own, set by InGuild(), so this callout counts as own. The two under
    // guild 40 count as the enemy's.
    c.guildId = 9;
    std::strcpy(c.playerName, "Me");
    war.callouts.push_back(c);
    c.guildId = 40;
    for (const char* n : {"Foe A", "Foe B"}) {
        std::strcpy(c.playerName, n);
        // push_back stores a copy, so the same c can be refilled for the next name.
        war.callouts.push_back(c);
    }
    GuildWarWnd* w = Open();
    EXPECT_FALSE(w->ChallengesTabShown());
    WarScorePanel& s = w->StatusPage()->Score();
    EXPECT_TRUE(Visible(s.Panel()));
    EXPECT_STREQ(s.Text(WarScorePanel::kCaption), "War Starts In");
    EXPECT_STREQ(s.Text(WarScorePanel::kClock), "01:01:01");
    mgr->Tick(2.0f);  // the war clock's step posts the change
    EXPECT_STREQ(s.Text(WarScorePanel::kClock), "01:00:59");
    EXPECT_STREQ(s.Text(WarScorePanel::kLimit), "None");
    // The enemy's handicap of 130: "+30%" in the right column.
    Glyph* value = s.Control(WarScorePanel::kHandicap);
    EXPECT_STREQ(s.Text(WarScorePanel::kHandicap), "+30%");
    int32_t x = -1, y = -1;
    Glyph::GetPosition(value, &x, &y);
    // handicapOwn is false, so the value belongs to the enemy and moves to the right column. The
    // text is the stored value less 100: 130 gives "+30%".
    EXPECT_EQ(x, WarScorePanel::kRightX);
    // Each side may make 2 callouts. The own side made one, so 2 - 1 = 1 remains; the enemy made
    // two and has none left.
    EXPECT_EQ(war.RemainingOwnCallouts(), 1);
    EXPECT_EQ(war.RemainingEnemyCallouts(), 0);
    EXPECT_STREQ(s.Text(WarScorePanel::kOwnTotal), "Total: 1,  Remaining: 1");
    EXPECT_STREQ(s.Text(WarScorePanel::kEnemyTotal), "Total: 2,  Remaining: 0");
    EXPECT_EQ(ListBox::GetRowCount(s.Control(WarScorePanel::kOwnCallouts)), 1);
    EXPECT_EQ(ListBox::GetRowCount(s.Control(WarScorePanel::kEnemyCallouts)), 2);
    // Ended tied at 3 all.
    war.ownScore = war.opponentScore = 3;
    mgr->Post(kGuildEventWarEnded, 5, 0, 0, 2);
    EXPECT_STREQ(s.Text(WarScorePanel::kCaption), "War Result");
    EXPECT_STREQ(s.Text(WarScorePanel::kClock), "Tied");
    EXPECT_STREQ(w->StatusText(), "War has just ended!");
    // An unranked war hides the ranked rows.
    war.terms.ranked = false;
    // Changing the field posts no event, so the rows are updated by a direct call.
    s.UpdateRankedRows();
    for (int32_t id : {WarScorePanel::kLimitLabel, WarScorePanel::kLimit, WarScorePanel::kHandicap,
                       WarScorePanel::kOwnCallouts, WarScorePanel::kEnemyTotal})
        EXPECT_FALSE(Visible(s.Control(id))) << id;
}

TEST_F(GuildWarTest, TheForfeitWaitEndsWithItsAnswerAndAListingResultOnAnotherTabShowsNothing) {
    InGuild();
    A::Current(*mgr) = War(5, "Foes", false, kWarReceived);
    A::Current(*mgr).running = true;
    GuildWarWnd* w = Open();
    WarStatusPage* p = w->StatusPage();
    EXPECT_STREQ(w->StatusText(), "Your guild is at war");
    Click(p->Control(WarStatusPage::kForfeit));
    EXPECT_TRUE(p->ForfeitPending());
    // at(0) throws if nothing was sent, where [0] on an empty vector would be undefined.
    EXPECT_EQ(Take().at(0).first, kMsgGuildForfeit);
    Reply(kMsgGuildForfeit, {0});
    EXPECT_STREQ(w->StatusText(), "Guild war succesfully forfeited");
    EXPECT_FALSE(p->ForfeitPending());
    // A later answer (a challenge's) is not the forfeit's: code 8 would read "Forfeiting war...".
    w->ShowText(nullptr);
    // Runs after the forfeit's reply has cleared the pending mark. Without that mark the page must
    // leave the code alone, and the line cleared above stays empty.
    mgr->Post(kGuildEventAnswerResult, 8);
    EXPECT_STREQ(w->StatusText(), "");
    w->SelectTab(GuildWarWnd::kListingTab);
    w->ShowText(nullptr);
    // The listing tab is open now, so a result meant for the status page must not write into the
    // line both tabs share.
    mgr->Post(kGuildEventWarTermsResult, 0, 0);
    EXPECT_STREQ(w->StatusText(), "");
}

}  // namespace

namespace {

TEST_F(GuildWarTest, AnotherGuildTermReadsInTheTitleAndTheStatusLinesInTheSameCase) {
    // Set before the window is opened, so the texts it builds while opening already use the new
    // term.
    mgr->SetGuildTerm("Clan");
    InGuild();
    GuildWarWnd* w = Open();
    char title[64] = "";
    w->GetTitle(title, sizeof title);
    EXPECT_STREQ(title, "Clan War");
    // The term follows the case of the word it replaces: "Clan" at the start of a text, "clan"
    // inside a sentence. StatusText() returns the line after the replacement.
    EXPECT_STREQ(w->StatusText(), "Your clan is not at war");
    w->ShowText("Guild war succesfully forfeited");
    EXPECT_STREQ(w->StatusText(), "Clan war succesfully forfeited");
}

// The status page's separator draws in its grey; long guild names are cut to their 217-pixel column with an
// ellipsis and keep their statistics tooltips; only the listing texts take another guild term, not "Type:"'s tooltip.
TEST_F(GuildWarTest, TheStatusPageSeparatorNamesAndTypeTooltipAsDrawn) {
    mgr->SetGuildTerm("Clan");
    InGuild();
    // Replaces the short name that InGuild() stored with one too long for its column.
    A::PutName(*mgr, 9, "The Sunward Company of the Long Road");
    A::Current(*mgr) = War(5, "Brotherhood of the Everlasting Thunderstorm", false, kWarReceived);
    A::Current(*mgr).running = true;
    GuildWarWnd* w = Open();
    WarStatusPage* p = w->StatusPage();
    int32_t r = 0, g = 0, b = 0, a = 0;
    Picture::GetColor(p->Control(WarStatusPage::kSeparator), &r, &g, &b, &a);
    EXPECT_EQ((std::vector<int32_t>{r, g, b, a}), (std::vector<int32_t>{64, 64, 64, 255}));

    WarScorePanel& s = p->Score();
    for (const auto& [id, full] :
         {std::pair{WarScorePanel::kOwnName, "The Sunward Company of the Long Road"},
          std::pair{WarScorePanel::kEnemyName, "Brotherhood of the Everlasting Thunderstorm"}}) {
        SCOPED_TRACE(full);
        Glyph* name = s.Control(id);
        const std::string shown = s.Text(id);
        // Needed before the substr calls below: on a shorter text, size() - 2 could wrap round to
        // a huge position.
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(shown.substr(shown.size() - 2), "..");
        // rfind with position 0 is a test for a prefix: without its two dots, the shown text must
        // be the beginning of the full name.
        EXPECT_EQ(std::string(full).rfind(shown.substr(0, shown.size() - 2), 0), 0u);
        // Measured in the font the control itself draws with; another font would give another
        // width.
        EXPECT_LE(V3D_GetStringWidth(shown.c_str(), Font::GetFace(String::GetCharFont(name, 0), 0)), 217);
        Glyph* tip = Glyph::GetTooltip(name);  // the statistics window, not a text tooltip
        ASSERT_NE(tip, nullptr);
        // A plain text tooltip has a String as the first child of its client area, so another
        // class there tells the two kinds apart.
        EXPECT_FALSE(Glyph::IsOfClass(StringClassId, Glyph::GetChild(Window::GetClient(tip), 0)));
    }

    Glyph* tip = Glyph::GetTooltip(p->Control(WarStatusPage::kTypeLabel));
    ASSERT_NE(tip, nullptr);
    char text[256] = "";
    Edit::GetText(Glyph::GetChild(Window::GetClient(tip), 0), text, sizeof text);
    // The text keeps "guild's" although the term is "Clan", while the listing button's tooltip
    // below takes the new word.
    EXPECT_STREQ(text, "War Type\nUnranked wars will not affect your guild's rating.");
    Glyph* listingTip = Glyph::GetTooltip(p->Control(WarStatusPage::kListing));
    ASSERT_NE(listingTip, nullptr);
    Edit::GetText(Glyph::GetChild(Window::GetClient(listingTip), 0), text, sizeof text);
    EXPECT_NE(std::string(text).find("find other clans to war against"), std::string::npos) << text;
}

TEST_F(GuildWarTest, TheListingTabsSecondButtonNeedsASelectionAndAtWarNoChallengeIsOffered) {
    InGuild();
    GuildWar listed = War(70, "Moss Legion", false, kWarListing);
    A::PutWar(*mgr, listed);
    GuildWarWnd* w = Open();
    w->SelectTab(GuildWarWnd::kListingTab);
    WarListingPage* p = w->ListingPage();
    // Called directly, as if a result had arrived, so the list is filled from the war put into the
    // manager and no request or reply is needed.
    p->OnListingsReceived(1);
    ASSERT_EQ(ListBox::GetRowCount(p->List()), 1);
    // Pressed with no row selected, the handler must not start a challenge: the tab stays and the
    // edit copy keeps id 0.
    Press(w, 1);  // nothing selected: nothing happens
    EXPECT_EQ(w->CurrentTab(), GuildWarWnd::kListingTab);
    EXPECT_EQ(w->ChallengesPage()->EditCopy().warId, 0);
    // At war a listing's terms show, the challenge is not offered.
    A::Current(*mgr) = War(5, "Foes", false, kWarReceived);
    // Hidden on purpose first, so the last check proves that selecting a listing during a war does
    // not bring the button back.
    w->SetButton(1, false);
    SelectRow(p->List(), 0);
    EXPECT_TRUE(p->Editor().IsShown());
    EXPECT_FALSE(Visible(w->Button(1)));
}

}  // namespace

namespace {

TEST_F(GuildWarTest, AnOfficerListsTheGuildForWarFromTheStatusTab) {
    InGuild();
    GuildWarWnd* w = Open();
    WarStatusPage* p = w->StatusPage();
    EXPECT_STREQ(w->StatusText(), "Your guild is not at war");
    EXPECT_TRUE(Visible(p->Control(WarStatusPage::kNoListing)));
    EXPECT_FALSE(p->Editor().IsShown());
    EXPECT_EQ(Caption(p->Control(WarStatusPage::kListing)), "Create Listing");
    EXPECT_FALSE(Visible(w->Button(0)));
    // Creating a listing uses the status page's own editor and borrows the window's two bottom
    // buttons, which is why the first one was hidden before.
    Click(p->Control(WarStatusPage::kListing));
    EXPECT_TRUE(p->Editing());
    EXPECT_STREQ(w->StatusText(), "Creating a war listing");
    EXPECT_TRUE(p->Editor().IsShown());
    EXPECT_FALSE(p->Editor().ReadOnly());
    EXPECT_EQ(Caption(w->Button(0)), "List War");
    EXPECT_EQ(Caption(w->Button(1)), "Cancel");
    // "List War": the terms without a guild name.
    Press(w, 0);
    Sent sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, kMsgGuildWarTerms);
    // A listing goes out under the same message id as a new challenge. The length alone shows the
    // difference: the terms and nothing after them.
    EXPECT_EQ(sent[0].second.size(), size_t(kWarTermsBytes));
    EXPECT_STREQ(w->StatusText(), "Creating war listing...");
    // This reply ends after the success code and the listing's id 12. No opponent's record
    // follows, unlike the reply to a challenge by name.
    Reply(kMsgGuildWarTermsReply, MessageBuilder().U8(0).I32(12).Data());
    EXPECT_STREQ(w->StatusText(), "Your guild is now listed for war");
    EXPECT_EQ(mgr->OwnListingId(), 12);
    // Cancel ends the editing: the listing is there to edit again.
    Press(w, 1);
    // Editing does not end with the successful reply but only with this press. The listing is
    // kept, so the button now offers to edit it and the editor shows its terms read-only.
    EXPECT_FALSE(p->Editing());
    EXPECT_FALSE(Visible(w->Button(0)));
    EXPECT_EQ(Caption(p->Control(WarStatusPage::kListing)), "Edit Listing");
    EXPECT_FALSE(Visible(p->Control(WarStatusPage::kNoListing)));
    EXPECT_TRUE(p->Editor().ReadOnly());
}

}  // namespace
