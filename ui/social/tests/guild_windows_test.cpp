// The guild creation and invitation windows and the roster page on the headless desktop against the guild manager
// with a recording connection: the creation's checks, results and flags, the invitation's refusal unseen, its kept
// answer and its grid, and the roster's header texts, rows, order, buttons and refresh timer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/frame_timer.h"
#include "core/log.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tests/windows_fixture.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/test_rows.h"
#include "tools/test_server.h"
#include "ui/items/money_display.h"
#include "ui/social/guild_roster_page.h"
#include "ui/social/guild_windows.h"
#include "ui/social/tests/guild_access.h"
#include "ui/ui_shell.h"

namespace {

using zxtest::MessageBuilder;
using A = GuildMgrTestAccess;
using Sent = std::vector<std::pair<int, std::vector<uint8_t>>>;

using guildtest::g_out;
// The service callbacks installed in SetUp capture nothing, so what they return lives at namespace
// scope. SetUp resets these values before each test, so a test that turns on refusals or guild
// wars does not affect the next one.
Glyph* g_desktop = nullptr;
bool g_reject = false;
int g_guildWindowOpened = 0;
bool g_guildWars = false;
using guildtest::kSelf;
constexpr UID kWarden{777, 7};

// The body of an answer to an invitation: the inviter's low half, then the high half, then one
// byte, 1 to join and 0 to refuse. Tests compare it byte for byte with what the window sent.
std::vector<uint8_t> Answer(const UID& inviter, uint8_t accept) {
    return MessageBuilder().U32(inviter.low).U32(inviter.high).U8(accept).Data();
}

class GuildWindowsTest : public gwtest::WindowTest {
public:
    // The order matters. The base fixture supplies desktop_, and both service sets are in place
    // before GuildMgr::Instance() creates the manager, because the manager sends its first request
    // straight away through the connection service, which needs g_out.
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        level_ = LogGetLevel();
        LogSetLevel(0);
        g_desktop = desktop_;
        g_reject = false;
        g_guildWindowOpened = 0;
        g_guildWars = false;
        UiShell().desktop = [] { return g_desktop; };
        out_ = std::make_unique<msgtest::RecordingBuffer>(1 << 16);
        g_out = out_.get();
        GuildMgrServices s;
        s.connection = []() -> PacketBuffer* { return g_out; };
        s.serverDataVersion = [] { return 30; };
        s.memberDataVersion = [] { return 3; };
        s.playerChips = [] { return 5000u; };
        s.gameTime = [] { return 1000.0; };
        SetGuildMgrServices(s);
        GuildWindowServices w;
        w.rejectInvitations = [] { return g_reject; };
        w.openGuildWindow = [] { ++g_guildWindowOpened; };
        w.guildWars = [] { return g_guildWars; };
        SetGuildWindowServices(w);
        mgr = GuildMgr::Instance();
        ASSERT_NE(mgr, nullptr);
        Take();  // the configuration request
        A::Enable(*mgr);
        // Guild 0 means the player is in no guild. Creation and invitation tests run in this
        // state; roster tests move the player to guild 9 through InGuild.
        A::Join(*mgr, 0, kSelf);
    }
    // Windows go first, while the manager and the services still exist. Deleting the instance
    // makes the next SetUp start with a new manager, and g_out is cleared because the buffer it
    // points to dies with this fixture.
    void TearDown() override {
        GameWindow::DestroyAllWindows();
        delete GuildMgr::Instance();
        FrameTimer::ReleaseAll();
        SetGuildMgrServices(GuildMgrServices{});
        SetGuildWindowServices(GuildWindowServices{});
        UiShell() = UiShellLinks{};
        g_out = nullptr;
        LogSetLevel(level_);
        gwtest::WindowTest::TearDown();
    }
    // Returns the messages recorded since the last call and empties the buffer, so each check sees
    // new traffic alone. Tests also call it just to discard messages they are not interested in.
    Sent Take() {
        auto m = out_->Messages();
        out_->Reset();
        return m;
    }
    // Plays the server: the body goes into a buffer of its own, so incoming data never mixes with
    // the recorded outgoing messages. A failed load ends this helper but not the calling test,
    // since ASSERT returns from the function it stands in.
    void Feed(int id, const MessageBuilder& m) {
        msgtest::RecordingBuffer in(1 << 16);
        ASSERT_TRUE(in.Load(id, m.Data()));
        A::Deliver(*mgr, id, in);
    }
    // Occupies the manager's throttle for 60 seconds with two empty delegates, so nothing happens
    // on its account. While it lasts, the windows must hold back their requests.
    void Busy() { mgr->Throttle().Schedule(3089, 60.0f, Delegate{}, Delegate{}); }
    // The throttle is freed before the event is posted: windows answer the idle event by sending
    // what they kept, and would still find the manager busy the other way round.
    void Idle() {
        mgr->Throttle().Cancel();
        mgr->Post(kGuildEventIdle);
    }
    // Hands the click straight to the window's handler, with the button's pointer as the first
    // argument, so no mouse position or layout is involved. The handler receives the address of
    // the message's source field rather than of the message itself.
    static void Click(GameWindow* w, Glyph* button) {
        ASSERT_NE(button, nullptr);
        GlyphMessage m{};
        m.code = GM_CLICKED;
        m.args[0] = reinterpret_cast<intptr_t>(button);
        w->OnEvent(w->client, GM_CLICKED, &m.source);  // as the client hands a click on
    }
    static std::string Title(GameWindow* w) {
        char title[64] = "";
        w->GetTitle(title, sizeof title);
        return title;
    }

    // Tests keep the raw pointer and never delete it; TearDown ends the windows through
    // DestroyAllWindows.
    GuildCreateWnd* OpenCreate() {
        auto* w = new GuildCreateWnd;
        EXPECT_TRUE(w->Build(desktop_, nullptr));
        w->Show(true, false);
        return w;
    }
    // Unlike OpenCreate, this does not show the window. It has to appear by itself once an
    // invitation can be presented, and several tests check that it stays hidden until then.
    GuildInviteWnd* MakeInvite() {
        auto* w = new GuildInviteWnd;
        EXPECT_TRUE(w->Build(desktop_, nullptr));
        return w;
    }
    // The server's invitation from the warden to guild 77 with a description.
    void Invite(const std::string& description = "Keepers of the old roads.") {
        // The message carries the guild's id, 77, but not its name. A test therefore either stores
        // the name first with PutName or answers the names request that the window causes. The
        // last two numbers, 12 and 24, come back as the texts of Value(3) and Value(4).
        Feed(kMsgGuildInvitation, MessageBuilder()
                                      .U32(kWarden.low)
                                      .U32(kWarden.high)
                                      .Str("Warden")
                                      .I32(77)
                                      .Str(description)
                                      .U8(0)
                                      .U8(0)
                                      .U16(12)
                                      .U16(24));
    }

    std::unique_ptr<msgtest::RecordingBuffer> out_;
    GuildMgr* mgr = nullptr;
    int level_ = 0;
};

// ---- Creation ------------------------------------------------------------------------------------------------------

TEST(GuildCreateWnd, ChecksResultsAndFlags) {
    // One attempt at creating a guild: what is typed under which feature flags, and then the
    // status line, whether a request goes out, and whether the window is left waiting with its
    // controls disabled.
    struct Case {
        const char* name;
        int32_t features;  // the manager's feature flags
        const char* typed;
        const char* status;
        bool sent;
        bool waiting;
    };
    // The first name is empty once trimmed, so nothing is sent. The second loses two leading
    // blanks and one trailing blank and goes out as "Ashen Wardens". The third is a valid name,
    // but with no feature flags set the attempt fails locally and the window stays usable.
    const Case cases[] = {
        {"blanks only", 0x7, "  \t ", "Please enter a guild name", false, false},
        {"sent", 0x7, "  Ashen Wardens ", "Creating guild...", true, true},
        {"creation not available here", 0x0, "Ashen Wardens", "There was an error creating the guild", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a whole new fixture, so a request sent by one row cannot leave the
        // manager busy for the next. The test is a plain TEST for that reason. A failed ASSERT
        // leaves the lambda, and the loop goes on with the next row.
        testrows::OnFreshFixture<GuildWindowsTest>([&](GuildWindowsTest& t) {
            A::Enable(*t.mgr, c.features);
            GuildCreateWnd* w = t.OpenCreate();
            MLEdit::SetText(w->NameField(), c.typed);
            GuildWindowsTest::Click(w, w->CreateButton());
            EXPECT_STREQ(w->StatusText(), c.status);
            const Sent sent = t.Take();
            ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
            if (c.sent) {
                EXPECT_EQ(sent[0].first, kMsgGuildCreate);
                // The registrar (none), the trimmed name, no description, two zero bytes.
                EXPECT_EQ(sent[0].second,
                          MessageBuilder().U32(0).U32(0).Str("Ashen Wardens").Str("").U8(0).U8(0).Data());
            }
            EXPECT_EQ(w->Waiting(), c.waiting);
            // Waiting locks both the name and the button, so the name cannot change and no second
            // request can start before the answer; a local failure leaves both enabled for another
            // try.
            EXPECT_EQ(Glyph::IsEffectivelyEnabled(w->NameField()) != 0, !c.waiting);
            EXPECT_EQ(Glyph::IsEffectivelyEnabled(w->CreateButton()) != 0, !c.waiting);
        });
    }
}

TEST_F(GuildWindowsTest, CreationResultAfterCloseChangesNothingAndSuccessOpensTheGuildWindow) {
    GuildCreateWnd* w = OpenCreate();
    MLEdit::SetText(w->NameField(), "Ashen Wardens");
    Click(w, w->CreateButton());
    ASSERT_TRUE(w->InProgress());
    // Closing gives up the pending creation: both flags drop, and the success posted next neither
    // opens the guild window nor touches the status, which still reads "Creating guild...".
    w->Close();
    EXPECT_FALSE(w->InProgress());
    EXPECT_FALSE(w->Waiting());
    mgr->Post(kGuildEventCreated, 0, 501);
    EXPECT_EQ(g_guildWindowOpened, 0);
    EXPECT_STREQ(w->StatusText(), "Creating guild...");

    // Again, and the server's success this time: the window hides and the guild window opens.
    w->Show(true, false);
    mgr->Throttle().Cancel();  // the first request's reply is no longer awaited
    Take();
    // The name is not typed again: the text from the first attempt survives closing and showing
    // the window, otherwise this click would end at the prompt for a name.
    Click(w, w->CreateButton());
    ASSERT_TRUE(w->InProgress());
    mgr->Post(kGuildEventCreated, 0, 501);
    EXPECT_EQ(g_guildWindowOpened, 1);
    EXPECT_FALSE(GameWindow::IsVisible(w));

    // The server's refusal by code, and an unknown code.
    w->Show(true, false);
    // Code 7 has a text of its own, while 4 falls back to the general error. After a refusal the
    // button is enabled again so that the player can try another name.
    w->ShowResult(7);
    EXPECT_STREQ(w->StatusText(), "The guild name is already taken");
    w->ShowResult(4);
    EXPECT_STREQ(w->StatusText(), "There was an error creating the guild");
    EXPECT_TRUE(Glyph::IsEffectivelyEnabled(w->CreateButton()));
}

TEST_F(GuildWindowsTest, CreationBusyResendsOnIdleAndTermReplacesGuild) {
    // Set before the window is built, so that its texts pick the term up. The title keeps the
    // capital, "Create Clan", while running text uses lower case, as in "a clan name".
    mgr->SetGuildTerm("Clan");
    GuildCreateWnd* w = OpenCreate();
    EXPECT_EQ(Title(w), "Create Clan");
    EXPECT_STREQ(w->StatusText(), "Please enter a clan name");
    EXPECT_NE(std::strstr(String::GetText(w->Explanation()), "Your clan will be on provisional status"), nullptr);
    EXPECT_EQ(w->Cost()->GetAmount(), 1000u);
    Busy();
    MLEdit::SetText(w->NameField(), "Ashen Wardens");
    Click(w, w->CreateButton());
    // The two flags differ here. Waiting is set as soon as the click is accepted, even though the
    // busy manager cannot send yet; InProgress is set once the request has really gone out, which
    // happens on the idle event below.
    EXPECT_TRUE(w->Waiting());
    EXPECT_FALSE(w->InProgress());
    EXPECT_TRUE(Take().empty());
    Idle();
    const Sent sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, kMsgGuildCreate);
    EXPECT_TRUE(w->InProgress());
    mgr->Post(kGuildEventCreated, 3);
    EXPECT_STREQ(w->StatusText(), "You are already in a clan");
}

// ---- Invitation ----------------------------------------------------------------------------------------------------

TEST_F(GuildWindowsTest, InvitationRefusedUnseenOnlyWhileIdle) {
    GuildInviteWnd* w = MakeInvite();
    // With the name already known no names request is sent, so the one message found below must be
    // the refusal.
    A::PutName(*mgr, 77, "Ashen Wardens");
    g_reject = true;
    Invite();
    Sent sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, kMsgGuildInvitation);
    EXPECT_EQ(sent[0].second, Answer(kWarden, 0));
    EXPECT_FALSE(GameWindow::IsVisible(w));
    // A refusal starts no cooldown: the manager is idle for the next one, which is refused as well.
    Invite();
    EXPECT_EQ(Take().size(), 1u);
    // An invitation that arrives while the manager is busy is neither refused nor shown, and the
    // idle event does not bring it back. Compare the Join answer, which is kept until it can be
    // sent.
    Busy();
    Invite();
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(GameWindow::IsVisible(w));
    Idle();
    EXPECT_TRUE(Take().empty());  // the refusal is never kept for later
}

TEST_F(GuildWindowsTest, InvitationWaitsForTheNameThenShowsItsGrid) {
    GuildInviteWnd* w = MakeInvite();
    Invite();
    // The name is asked for first; the window waits for it.
    Sent sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, kMsgGuildNames);
    // Two things have to happen before the window appears: the reply must supply the name, and the
    // cooldown begun by the names request must run out. The test therefore feeds the reply and
    // then advances the timers.
    EXPECT_TRUE(w->WaitingForName());
    EXPECT_FALSE(GameWindow::IsVisible(w));
    Feed(kMsgGuildNamesReply, MessageBuilder().I32(77).I32(0x2).Str("Ashen Wardens"));
    FrameTimer::UpdateAll(0.01f);  // the cooldown ends: the idle event presents the invitation
    EXPECT_FALSE(w->WaitingForName());
    ASSERT_TRUE(GameWindow::IsVisible(w));
    EXPECT_STREQ(String::GetText(w->Heading()), "You have been invited to join a guild!");
    EXPECT_STREQ(String::GetText(w->Value(0)), "Ashen Wardens");
    EXPECT_STREQ(String::GetText(w->Value(1)), "Provisional");
    EXPECT_STREQ(String::GetText(w->Value(3)), "12");
    EXPECT_STREQ(String::GetText(w->Value(4)), "24");
    EXPECT_STREQ(String::GetText(w->Value(5)), "Warden");

    const GridLayout& grid = w->Grid();
    EXPECT_EQ(grid.columnSpacing, 5u);
    EXPECT_EQ(grid.rowSpacing, 5u);
    ASSERT_EQ(grid.rows.size(), 11u);
    EXPECT_EQ(grid.rows[0][0].control, w->Heading());
    // Label and value pairs start at row 2, so pair 0, the guild's name, is in row 2 and pair 5,
    // the inviter's name, in row 7. The size is asserted first because the second cell is indexed
    // right after.
    for (int i = 0; i < GuildInviteWnd::kPairCount; ++i) {
        ASSERT_GE(grid.rows[2 + i].size(), 2u);
        EXPECT_EQ(grid.rows[2 + i][0].control, w->Label(i));
        EXPECT_EQ(grid.rows[2 + i][1].control, w->Value(i));
    }
    EXPECT_EQ(grid.rows[9][0].control, w->Question());
    EXPECT_EQ(grid.rows[10][0].control, w->JoinButton());
    EXPECT_EQ(grid.rows[10][1].control, w->RejectButton());
    EXPECT_EQ(w->Heading()->x, 10);
    EXPECT_EQ(w->Heading()->y, 10);
    // A short description is as wide as its text.
    EXPECT_LE(w->Value(2)->width, 300);
}

TEST_F(GuildWindowsTest, InvitationWideDescriptionWrapsAt325) {
    GuildInviteWnd* w = MakeInvite();
    A::PutName(*mgr, 77, "Ashen Wardens");
    // Twelve repeats of a 51-character sentence give 612 characters, far too wide for one line.
    // The value is then fixed at 325 wide and grows downwards, up to a height of 294.
    std::string wide;
    for (int i = 0; i < 12; ++i)
        wide += "Keepers of the old roads and the lamps along them. ";
    Invite(wide);
    ASSERT_TRUE(GameWindow::IsVisible(w));
    EXPECT_EQ(w->Value(2)->width, 325);
    EXPECT_GT(String::GetLineCount(w->Value(2)), 1);
    EXPECT_LE(w->Value(2)->height, 294);
}

TEST_F(GuildWindowsTest, JoinWhileBusyIsKeptAndSentOnIdle) {
    GuildInviteWnd* w = MakeInvite();
    A::PutName(*mgr, 77, "Ashen Wardens");
    Invite();
    ASSERT_TRUE(GameWindow::IsVisible(w));
    Take();
    Busy();
    Click(w, w->JoinButton());
    EXPECT_TRUE(Take().empty());
    // The click cannot be sent yet, so the window remembers it and stays open; it hides when the
    // idle event has let the answer out. Hiding earlier would suggest that the server had been
    // told.
    EXPECT_TRUE(w->ResendPending());
    EXPECT_TRUE(GameWindow::IsVisible(w));
    Idle();
    const Sent sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, kMsgGuildInvitation);
    EXPECT_EQ(sent[0].second, Answer(kWarden, 1));
    EXPECT_FALSE(w->ResendPending());
    EXPECT_FALSE(GameWindow::IsVisible(w));
}

// ---- Roster --------------------------------------------------------------------------------------------------------

class RecordingHost final : public IGuildRosterHost {
public:
    // Records the request instead of looking anything up, so the county's name never arrives and
    // the area cell keeps its placeholder, "County(42)".
    void QueueCountyLookup(int32_t county) override { lookups.push_back(county); }
    void ShowPlayerMenu(const UID& uid, const char* name, int32_t, int32_t) override {
        menus.push_back(std::to_string(uid.low) + " " + name);
    }
    std::vector<int32_t> lookups;
    std::vector<std::string> menus;
};

class GuildRosterTest : public GuildWindowsTest {
public:
    void SetUp() override {
        GuildWindowsTest::SetUp();
        container_ = CreateChildGlyph(PictureClassId, desktop_, 420, 300, 0, 0, -1);
    }
    // The page reacts to the manager's events, so it is destroyed before the base TearDown deletes
    // the manager and the windows.
    void TearDown() override {
        page.reset();
        GuildWindowsTest::TearDown();
    }
    void Make(bool showLevel = false, IGuildRosterHost* host = nullptr) {
        page = std::make_unique<GuildRosterPage>(host, showLevel);
        page->container = container_;
        page->Build(container_, 420, 300);
    }
    // Guild 9 with the player (rank own) and the others.
    void InGuild(int32_t own, std::vector<GuildMember> others) {
        // The player is put in front of the others, so members[0] is the player and members[1] the
        // first of the others; later tests change the roster by these indexes. The average of 17
        // is set by hand and is not computed from the members.
        A::Join(*mgr, 9, kSelf);
        GuildInfo& info = A::PutInfo(*mgr, 9, {0x7FFF, 0x67F7, 0x2201, 0x2200, 0x0200});
        info.memberCount = int32_t(others.size()) + 1;
        info.averageLevel = 17;
        GuildMember me = A::Member(kSelf.low, "Me", own);
        me.uid = kSelf;
        others.insert(others.begin(), me);
        A::PutRoster(*mgr, 9, others);
    }
    // Level 0 is what marks a member as offline; the seconds then supply the "Last online" text.
    // Online members keep the level that Member gives them.
    static GuildMember Offline(uint32_t low, const char* name, int32_t seconds, int32_t rank = 3) {
        GuildMember m = A::Member(low, name, rank);
        m.level = 0;
        m.secondsOffline = seconds;
        return m;
    }
    static GuildMember Online(uint32_t low, const char* name, int32_t county, int32_t rank = 3) {
        GuildMember m = A::Member(low, name, rank);
        m.county = county;
        return m;
    }
    // Reads the cells in the list's current row order, so one comparison checks both the texts and
    // the sorting.
    std::vector<std::string> Column(int32_t kind) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < ListBox::GetRowCount(page->List()); ++i)
            out.push_back(page->CellText(i, kind));
        return out;
    }

    Glyph* container_ = nullptr;
    std::unique_ptr<GuildRosterPage> page;
};

TEST_F(GuildRosterTest, OutsideAGuildShowsNothingAndDisablesTheButtons) {
    Make();
    page->RefreshRoster();
    EXPECT_STREQ(page->HeaderText(GuildRosterPage::kMembers), "Members: 0");
    EXPECT_STREQ(page->HeaderText(GuildRosterPage::kAverage), "Average Level: 0");
    EXPECT_STREQ(page->HeaderText(GuildRosterPage::kStatus), "Status: None");
    EXPECT_EQ(ListBox::GetRowCount(page->List()), 0);
    EXPECT_FALSE(Glyph::IsEffectivelyEnabled(page->Button(GuildRosterPage::kLeave)));
    EXPECT_FALSE(Glyph::IsEffectivelyEnabled(page->Button(GuildRosterPage::kRanks)));
    EXPECT_EQ(page->Button(GuildRosterPage::kWar), nullptr);  // guild wars are off
    // ColumnOf turns a kind of column into its position, or -1 when the column is absent. Without
    // the War column the name is at 0; with guild wars on, War takes that place, so positions must
    // not be hard-coded.
    EXPECT_EQ(page->ColumnOf(GuildRosterPage::kWarColumn), -1);
    EXPECT_EQ(page->ColumnOf(GuildRosterPage::kNameColumn), 0);
}

TEST(GuildRosterTexts, LastOnline) {
    // The largest whole unit wins and the rest is dropped: 7199 seconds is one full hour, and
    // 200000 / 86400 gives 2 days. The singular is used for exactly 1, and a negative time counts
    // as 0 seconds.
    const struct {
        int32_t seconds;
        const char* text;
    } cases[] = {
        {59, "Last online 59 seconds ago"}, {60, "Last online 1 minute ago"},   {3600, "Last online 1 hour ago"},
        {7199, "Last online 1 hour ago"},   {90000, "Last online 1 day ago"},   {200000, "Last online 2 days ago"},
        {1, "Last online 1 second ago"},    {-40, "Last online 0 seconds ago"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GuildRosterPage::LastOnlineText(c.seconds), c.text) << c.seconds;
}

TEST_F(GuildRosterTest, RowsOrderAndOnlineOnly) {
    RecordingHost host;
    InGuild(0, {Offline(2, "bob", 90000), Online(3, "ada", 0), Offline(4, "Cy", 59), Online(5, "Dee", 42, 7)});
    Make(true, &host);
    page->RefreshRoster();
    EXPECT_STREQ(page->HeaderText(GuildRosterPage::kMembers), "Members: 5");
    EXPECT_STREQ(page->HeaderText(GuildRosterPage::kAverage), "Average Level: 17");
    EXPECT_STREQ(page->HeaderText(GuildRosterPage::kStatus), "Status: Active");
    // Sorted by name, ignoring case.
    EXPECT_EQ(Column(GuildRosterPage::kNameColumn), (std::vector<std::string>{"ada", "bob", "Cy", "Dee", "Me"}));
    // A rank outside 0-4 has an empty rank cell; offline members have a blank level.
    EXPECT_EQ(Column(GuildRosterPage::kRankColumn), (std::vector<std::string>{"R4", "R4", "R4", "", "R1"}));
    EXPECT_EQ(Column(GuildRosterPage::kLevelColumn), (std::vector<std::string>{"10", " ", " ", "10", "10"}));
    // The county the UI manager does not know is asked for (county 0 is never asked for).
    EXPECT_EQ(host.lookups, (std::vector<int32_t>{42}));

    // By area: online members first (by area text), then offline ones by seconds offline.
    ListBox::SetColumnSortById(page->List(), page->ColumnOf(GuildRosterPage::kAreaColumn), 1);
    ListBox::SortRows(page->List());
    EXPECT_EQ(Column(GuildRosterPage::kAreaColumn),
              (std::vector<std::string>{"County(42)", "Unknown", "Unknown", "Last online 59 seconds ago",
                                        "Last online 1 day ago"}));

    CheckBox::SetChecked(page->OnlineOnlyBox(), 1);
    page->RefreshRoster();
    EXPECT_EQ(ListBox::GetRowCount(page->List()), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NE(page->RowMember(i)->level, 0);
}

TEST_F(GuildRosterTest, LeaderButtonFollowsTheRank) {
    InGuild(0, {Online(3, "Ada", 0)});
    Make();
    page->RefreshRoster();
    EXPECT_EQ(page->OwnRank(), 0);
    EXPECT_STREQ(Edit::GetLineText(0, Button::GetLabel(page->Button(GuildRosterPage::kLeave))), "Disband");
    EXPECT_TRUE(Glyph::IsEffectivelyEnabled(page->Button(GuildRosterPage::kLeave)));
    // The player steps down: the roster changes and the page follows.
    GuildRoster roster = *mgr->GetRoster(9);
    // Index 0 is the player, as InGuild arranged it. The change is made on a copy and stored back;
    // the test does not refresh the page itself, so the posted event must make it follow.
    roster.members[0].rankIndex = 1;
    A::PutRoster(*mgr, 9, roster.members);
    mgr->Post(kGuildEventOwnRank, 2);
    EXPECT_EQ(page->OwnRank(), 1);
    EXPECT_STREQ(Edit::GetLineText(0, Button::GetLabel(page->Button(GuildRosterPage::kLeave))), "Leave");
}

TEST_F(GuildRosterTest, RefreshTimerAsksAgainAndStopsOnceTheListIsHidden) {
    InGuild(1, {});
    Make();
    Take();
    page->Activate(false);
    EXPECT_TRUE(page->TimerRunning());
    Sent sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, kMsgGuildRosterRequest);
    // The request just sent occupies the throttle. It is freed so that a busy manager cannot be
    // the reason why nothing is sent at 24 seconds, or why the repeat at 25 fails.
    mgr->Throttle().Cancel();
    FrameTimer::UpdateAll(24.0f);
    EXPECT_TRUE(Take().empty());
    FrameTimer::UpdateAll(1.5f);  // 25 s: asked again
    sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, kMsgGuildRosterRequest);
    mgr->Throttle().Cancel();
    // Hidden: the next expiry ends the timer without asking; events only mark a refresh.
    Glyph::Show(container_, 0);
    FrameTimer::UpdateAll(25.5f);
    EXPECT_FALSE(page->TimerRunning());
    EXPECT_TRUE(Take().empty());
    mgr->Post(kGuildEventRoster, 9);
    // A roster event for a hidden page leaves the rows alone and sets a mark; the next Activate
    // does the refresh and clears it. The single row is the player, who is alone in the guild.
    EXPECT_TRUE(page->RefreshPending());
    Glyph::Show(container_, 1);
    page->Activate(false);
    EXPECT_FALSE(page->RefreshPending());
    EXPECT_EQ(ListBox::GetRowCount(page->List()), 1);
}

TEST_F(GuildRosterTest, WargroupBoxesAndThePlayerMenu) {
    g_guildWars = true;
    RecordingHost host;
    InGuild(0, {Online(3, "Ada", 0), Online(4, "Bob", 0)});
    // Ada is in the wargroup, Bob is not.
    GuildRoster roster = *mgr->GetRoster(9);
    // Index 1 is Ada, because the player comes first. A flag value of 1 puts her in the wargroup.
    roster.members[1].flags = 1;
    A::PutRoster(*mgr, 9, roster.members);
    Make(false, &host);
    page->RefreshRoster();
    ASSERT_EQ(page->ColumnOf(GuildRosterPage::kWarColumn), 0);
    EXPECT_NE(page->Button(GuildRosterPage::kWar), nullptr);
    // Sorted on the first column, the War column: the wargroup first (Ada), then Me and Bob in roster order. The
    // leader may join and manage the wargroup: its own box and the box of a member in the wargroup are enabled, the
    // box of one outside it is not.
    EXPECT_EQ(Column(GuildRosterPage::kNameColumn), (std::vector<std::string>{"Ada", "Me", "Bob"}));
    // Both arrays follow the sorted rows Ada, Me, Bob, not the roster order.
    const bool checked[] = {true, false, false};
    const bool enabled[] = {true, true, false};
    for (int32_t i = 0; i < 3; ++i) {
        Glyph* box = ListBox::GetCell(page->List(), 0, i);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(CheckBox::IsChecked(box) != 0, checked[i]) << i;
        EXPECT_EQ(Glyph::IsEffectivelyEnabled(box) != 0, enabled[i]) << i;
    }
    // A right-button release on the selected row opens the player menu through the host.
    ListBox::SetRowSelected(page->List(), 2, 1);
    // The menu is for the selected row, here row 2, so the host gets Bob's low id and name, "4
    // Bob".
    GlyphMessage up = MakeMessage(GM_BUTTON_UP, 0, 40, 60, 0, 0, 0, 0);
    EXPECT_EQ(page->OnPageMessage(container_, &up), 1);
    EXPECT_EQ(host.menus, (std::vector<std::string>{"4 Bob"}));
    // Without a host nothing opens.
    page.reset();
    // The old page is released before this call: make_unique would otherwise build the new one
    // while the old still existed on the same container. The message still counts as handled
    // without a host, hence the same result of 1.
    Make(false, nullptr);
    page->RefreshRoster();
    ListBox::SetRowSelected(page->List(), 1, 1);
    EXPECT_EQ(page->OnPageMessage(container_, &up), 1);
}

}  // namespace
