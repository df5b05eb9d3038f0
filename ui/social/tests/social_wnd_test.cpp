// The Social window on the headless desktop against a loopback game server: the player context menu's entries, the
// friend, ignore and GM rows with their records and colours, the county lookups, and the Who page's query rules and
// notices, with the requests read back as the server received them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/frame_timer.h"
#include "core/list.h"
#include "game/entities/entity_links.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/wnd.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/window_services.h"
#include "tools/test_rows.h"
#include "ui/social/social_wnd.h"
#include "ui/tests/request_fixture.h"

namespace {

using zxtest::MessageBuilder;
using zxtest::ReceivedMessage;

// Exercises the Social window from both ends: user actions such as clicks, menu commands, tab
// changes and timer ticks go in, and the requests they cause are read from the test server. Server
// answers are not sent over the connection but fed in by calling the window's handlers, such as
// OnFriendAdded and OnOnlineQueryRecord. Sent() empties the server's queue on each call, so a test
// calls it once to drop what its preparation caused and again to read what the step under test
// sent. The group state is a global because the hook that reports it captures nothing.
int32_t g_groupState = 0;

class SocialWndTest : public reqtest::RequestWindowTest {
protected:
    // The window is registered with SetTheSocialWnd only after Build has succeeded. The queue is
    // drained last, so every test starts with no messages waiting.
    void SetUp() override {
        reqtest::RequestWindowTest::SetUp();
        g_groupState = 0;
        PlayerLink().groupState = [] { return int(g_groupState); };
        window = new SocialWnd(true, true);
        ASSERT_TRUE(window->Build(desktop_, nullptr));
        SetTheSocialWnd(window);
        Sent();  // what the rig's own start sent
    }
    // The current popup is dropped before the window that may have opened it is deleted. The frame
    // timers, which tests advance by hand, are released afterwards so that none carries over into
    // the next test.
    void TearDown() override {
        PopupMenu::SetCurrent(nullptr);
        delete window;
        FrameTimer::ReleaseAll();
        PlayerLink().groupState = nullptr;
        reqtest::RequestWindowTest::TearDown();
    }
    // Every message the server has received since the last call.
    std::vector<ReceivedMessage> Sent() {
        std::vector<ReceivedMessage> out;
        ReceivedMessage m;
        while (server.Server().Poll(&m))
            out.push_back(m);
        return out;
    }
    // Builds the payload of 32-bit numbers that requests are compared with. In an online query the
    // first is the minimum level, the second the maximum level, the fourth the county and the
    // fifth the flags wanted, so {10, 0, 0, 3, 0} asks for level 10 and up in county 3. A zero
    // means no restriction.
    static std::vector<uint8_t> Ints(std::initializer_list<int32_t> values) {
        MessageBuilder m;
        for (int32_t v : values)
            m.I32(v);
        return m.Data();
    }
    // Chooses a row of the Who page's County box as a click would ("Current" 0, "Any" 1).
    void ChooseCounty(int32_t row) {
        Glyph* rows = Combobox::GetListBox(window->Who()->CountyCombo());
        // The selection itself makes the page follow and, in a shown window, query again, so tests
        // read Sent() right after it without calling Requery.
        ListBox::SetRowSelected(rows, row, 1);
    }
    // A missing cell and an empty text both read as "". A cell that is present but blank is told
    // apart by its single space, as with the level of an offline friend.
    static std::string Cell(Glyph* list, int32_t column, int32_t row) {
        Glyph* cell = ListBox::GetCell(list, column, row);
        const char* text = cell ? String::GetText(cell) : nullptr;
        return text ? text : "";
    }

    SocialWnd* window = nullptr;
};

// ---- Frame --------------------------------------------------------------------------------------------------------

// The frame resizes (its width fixed, its height within 250-750) and the tab group follows; the content holds its
// update lock from the build on.
TEST_F(SocialWndTest, TheFrameResizesInHeightAndTheTabGroupFollows) {
    EXPECT_TRUE(Wnd::IsResizable(window->glyph));
    EXPECT_TRUE(View::IsUpdateLocked(window->client));
    int32_t width = 0, height = 0;
    GameWindow::GetClientSize(window, &width, &height);
    EXPECT_EQ(width, 420);  // "GuildWars" off
    Frame::SetClientSize(window->glyph, width, 600);
    // The tab bar stays 4 smaller than the client area in both directions: a height of 600 gives
    // 596 and a width of 420 gives 416.
    EXPECT_EQ(window->Tabs()->bar->height, 600 - 4);
    EXPECT_EQ(window->Tabs()->bar->width, width - 4);
}

// ---- Context menu -------------------------------------------------------------------------------------------------

TEST_F(SocialWndTest, MenuEntriesFollowTheTargetAndTheGroupState) {
    // Flag 2 marks a disabled entry and 0 an enabled one, and the empty text stands between the
    // commands and the name. The name at the end is disabled in every row, even when the commands
    // above it are enabled.
    struct Row {
        const char* name;
        const char* target;
        int32_t groupState;
        bool knownFriend;
        std::vector<std::pair<std::string, uint32_t>> expected;
    };
    const Row rows[] = {
        {"own name: all disabled but the name last",
         "Abe",
         0,
         false,
         {{" Add to Ignore List ", 2},
          {" Add to Friends ", 2},
          {" Send private message ", 2},
          {" Invite to Team ", 2},
          {"", 0},
          {"Abe", 2}}},
        {"someone else in a team of four offers the raid",
         "Warden",
         4,
         true,
         {{" Add to Ignore List ", 0},
          {" Delete from Friends ", 0},
          {" Send private message ", 0},
          {" Invite to Raid ", 0},
          {"", 0},
          {"Warden", 2}}},
        {"team state 3 without a raid still invites to the team",
         "Warden",
         3,
         false,
         {{" Add to Ignore List ", 0},
          {" Add to Friends ", 0},
          {" Send private message ", 0},
          {" Invite to Team ", 0},
          {"", 0},
          {"Warden", 2}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_groupState = row.groupState;
        std::vector<std::pair<std::string, uint32_t>> got;
        // The id is the same empty one for every row, so the own character has to be recognised by
        // name. The known-friend argument swaps the Add entry for Delete, and group state 4 turns
        // the team invitation into a raid one while 3 does not.
        for (const PlayerMenuEntry& e : PlayerMenuEntries(UID{}, row.target, row.knownFriend, false))
            got.push_back({e.text, e.flags});
        EXPECT_EQ(got, row.expected);
    }
    EXPECT_TRUE(PlayerMenuEntries(UID{}, "", false, false).empty());
}

TEST_F(SocialWndTest, TheMenuKeepsItsTargetAndItsCommandsSendTheRequests) {
    ShowPlayerContextMenu(window, UID{5, 6}, "Warden", 100, 100, false, false);
    EXPECT_STREQ(window->MenuTargetName(), "Warden");
    EXPECT_EQ(window->MenuTarget(), (UID{5, 6}));
    EXPECT_EQ(PopupMenu::CurrentKind(), SocialWnd::kMenuKind);
    Sent();
    // Command 1046 sends message 306 with just the name, and 1044 sends 301 with the name and an
    // empty second string. The messages must arrive in the order of the commands.
    window->OnContextCommand(0, 1046);
    window->OnContextCommand(0, 1044);
    window->OnContextCommand(0, 9999);  // another command does nothing
    const std::vector<ReceivedMessage> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, 306);
    EXPECT_EQ(sent[0].payload, MessageBuilder().Str("Warden").Data());
    EXPECT_EQ(sent[1].id, 301);
    EXPECT_EQ(sent[1].payload, MessageBuilder().Str("Warden").Str("").Data());
    // The own name is never sent.
    window->SetMenuTarget(UID{}, "Abe");
    window->OnContextCommand(0, 1046);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(SocialWndTest, ARightClickOnAWhoRowOpensTheMenuOnTheSelectedRecord) {
    WhoPage* who = window->Who();
    window->Show(true, false);
    who->AddResult(UID{703, 9}, "Rowan", 9, 0);
    who->AddResult(UID{700, 9}, "Warden", 12, 0);
    ListBox::Resort(who->List());
    // The row number is looked up again after the sort, because sorting can move rows and an
    // earlier index could then select the wrong person.
    ListBox::SetRowSelected(who->List(), who->FindRow("Warden"), 1);
    Glyph* row = ListBox::GetRow(who->List(), who->FindRow("Warden"));
    ASSERT_NE(row, nullptr);
    // The point is taken from the row's laid-out position, 4 units in and halfway down, so it
    // falls inside the list wherever the page stands on the desktop.
    const int32_t x = row->absX + 4, y = row->absY + row->height / 2;
    // The left button opens nothing; the right one opens the menu, from whichever glyph the release reached.
    GlyphMessage left = MakeMessage(GM_BUTTON_UP, 0, x, y, 0, 0, 0, 1);
    EXPECT_EQ(who->OnPageMessage(row, &left), 0);
    GlyphMessage right = MakeMessage(GM_BUTTON_UP, 0, x, y, 0, 0, 0, 0);
    EXPECT_EQ(who->OnPageMessage(row, &right), 1);
    EXPECT_EQ(PopupMenu::CurrentKind(), SocialWnd::kMenuKind);
    EXPECT_STREQ(window->MenuTargetName(), "Warden");
    EXPECT_EQ(window->MenuTarget(), (UID{700, 9}));
    // Outside the list (below it, on the page) nothing opens.
    GlyphMessage outside = MakeMessage(GM_BUTTON_UP, 0, -50, -50, 0, 0, 0, 0);
    EXPECT_EQ(who->OnPageMessage(row, &outside), 0);
}

// ---- Lists --------------------------------------------------------------------------------------------------------

TEST_F(SocialWndTest, FriendRowsAreListedOnceWithTheirStatusColour) {
    FriendsPage* page = window->Friends();
    ASSERT_NE(page, nullptr);
    Glyph* list = page->List();
    EXPECT_TRUE(window->OnFriendAdded("Bram", 1, 12, 0));
    // An update for a listed name overwrites its record and row, so the count stays at one while
    // the level changes from 12 to 14.
    EXPECT_TRUE(window->OnFriendUpdated("Bram", 2, 14, 0));
    ASSERT_EQ(ListBox::GetRowCount(list), 1);
    EXPECT_EQ(Cell(list, 1, 0), "14");
    EXPECT_EQ(page->Records()[0].status, 2);
    // Without the optional tail: level 0, so offline.
    EXPECT_TRUE(window->OnFriendAdded("Tamsin", 1, 0, -4));
    // The row is looked up by name because the position in the list need not match the index in
    // Records(). The negative county passed in is stored as 0.
    const int32_t row = page->FindRow("Tamsin");
    ASSERT_GE(row, 0);
    EXPECT_EQ(Cell(list, 2, row), "Offline");
    EXPECT_EQ(Cell(list, 1, row), " ");
    EXPECT_EQ(page->Records()[1].county, 0);
    EXPECT_EQ(FriendsPage::StatusColour(page->Records()[1].status), 151);
    struct Colour {
        int32_t status, entry;
    };
    // Status 0x11 has the same lowest bit as 1 but takes the offline colour 151 rather than 152,
    // so testing that bit alone would colour it wrongly.
    for (const Colour& c : {Colour{0x11, 151}, Colour{5, 153}, Colour{3, 154}, Colour{1, 152}, Colour{0, 151}})
        EXPECT_EQ(FriendsPage::StatusColour(c.status), c.entry) << c.status;
    // An updated name that has no record is not added.
    EXPECT_FALSE(window->OnFriendUpdated("Nobody", 1, 3, 0));
}

TEST_F(SocialWndTest, RemovedRecordsAreReusedAndARecordWithoutRowStillRemoves) {
    FriendsPage* page = window->Friends();
    Glyph* list = page->List();
    window->OnFriendAdded("Cy", 1, 3, 0);
    window->OnFriendAdded("Ann", 1, 3, 0);
    EXPECT_TRUE(window->RemoveFriendRow("Cy"));
    EXPECT_FALSE(window->RemoveFriendRow("Cy"));
    // Removing Cy left record 0 free while Ann kept record 1. Bo takes the free one, so there are
    // still two records and an index into them does not move when another friend is removed.
    window->OnFriendAdded("Bo", 1, 3, 0);
    EXPECT_EQ(page->Records().size(), 2u);
    EXPECT_STREQ(page->Records()[0].name, "Bo");
    ListBox::Resort(list);
    EXPECT_EQ(Cell(list, 0, 0), "Ann");  // sorted by name, not by record
    // Only the rows are deleted here and the records stay. RemoveRow must therefore succeed on the
    // record alone and cope with finding no row.
    ListBox::DeleteAllRows(list);
    EXPECT_TRUE(page->RemoveRow("Ann"));

    EXPECT_TRUE(window->AddIgnoreRow("Grumble"));
    EXPECT_FALSE(window->AddIgnoreRow(""));
    EXPECT_TRUE(window->RemoveIgnoreRow("Grumble"));
    EXPECT_EQ(ListBox::GetRowCount(window->Ignores()->List()), 0);
}

TEST_F(SocialWndTest, GmResultsNeedTheGmFlagAndAreListedOnce) {
    GmsPage* page = window->Gms();
    // The last argument is a set of flags in which 4 marks a game master: 5 (4 + 1) and 4 pass,
    // while 1 is refused. Ives's second result is refused for being listed already, even though
    // its level differs.
    EXPECT_TRUE(page->AddResult(UID{1, 2}, "Ives", 50, 5));
    EXPECT_FALSE(page->AddResult(UID{3, 4}, "Rowan", 9, 1));
    EXPECT_FALSE(page->AddResult(UID{1, 2}, "Ives", 51, 4));
    EXPECT_EQ(ListBox::GetRowCount(page->List()), 1);
    // A cleared list keeps the selected person selected.
    ListBox::SetRowSelected(page->List(), 0, 1);
    page->Clear();
    EXPECT_TRUE(page->Records().empty());
    EXPECT_TRUE(page->AddResult(UID{1, 2}, "Ives", 50, 4));
    EXPECT_EQ(ListBox::GetSelectedIndex(page->List()), 0);
}

TEST_F(SocialWndTest, CountyLookupsSkipKnownIdsAndSendOnlyPositiveOnes) {
    V3D_ListAddTail(ui->counties, "Fen", 7, nullptr);
    // Id 7 is left out because the county list has it already, and the second 5 because it is
    // already waiting. 0 and -1 do enter the queue and are dropped only when the request is built.
    for (int32_t id : {0, -1, 5, 5, 7})
        window->QueueCountyLookup(id);
    EXPECT_EQ(window->PendingCounties(), (std::vector<int32_t>{0, -1, 5}));
    Sent();
    window->RequestCountyNames();
    const std::vector<ReceivedMessage> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 96);
    EXPECT_EQ(sent[0].payload, Ints({5}));
    // Sending empties the whole queue, including the ids that were not sent.
    EXPECT_TRUE(window->PendingCounties().empty());
}

// ---- Who ----------------------------------------------------------------------------------------------------------

TEST_F(SocialWndTest, WhoQueriesNeedAFilterAndMinLevelAloneIsSent) {
    WhoPage* who = window->Who();
    ASSERT_NE(who, nullptr);
    // The box shows "Current" from the start, and the page follows what it shows.
    EXPECT_FALSE(who->anyCounty);
    window->Show(true, false);
    EXPECT_TRUE(window->CountyTimerRunning());
    // "Current" with the county not known yet asks for any county.
    std::vector<ReceivedMessage> first = Sent();
    ASSERT_EQ(first.size(), 1u) << first[0].id << " " << first.back().id;
    // This query goes out with no restriction at all, although the same five zeros are held back
    // once "Any" is chosen. The filter rule applies to the explicit choice, not to "Current" with
    // an unknown county.
    EXPECT_EQ(first[0].payload, Ints({0, 0, 0, 0, 0}));
    ChooseCounty(1);
    EXPECT_TRUE(who->anyCounty);
    EXPECT_TRUE(Glyph::IsVisible(who->FilterNotice()));
    EXPECT_TRUE(Sent().empty());
    // The timer's tick asks again: still nothing.
    FrameTimer::UpdateAll(WhoPage::kRefreshSeconds + 1);
    EXPECT_TRUE(Sent().empty());
    MLEdit::SetText(who->MinField(), "10");
    who->Requery();
    const std::vector<ReceivedMessage> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 310);
    EXPECT_EQ(sent[0].payload, Ints({10, 0, 0, 0, 0}));
    EXPECT_FALSE(Glyph::IsVisible(who->FilterNotice()));
    // "Current" county: the player's county goes with the query.
    window->SetCurrentCounty(3);
    ChooseCounty(0);
    const std::vector<ReceivedMessage> current = Sent();
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].payload, Ints({10, 0, 0, 3, 0}));
    window->Show(false, false);
    EXPECT_FALSE(window->CountyTimerRunning());
}

TEST_F(SocialWndTest, TheFiftiethResultShowsTheLimitNoticeAndAQueryHidesIt) {
    WhoPage* who = window->Who();
    window->Show(true, false);
    MLEdit::SetText(who->MinField(), "1");
    window->OnOnlineQueryStart();
    for (int i = 0; i < 51; ++i) {
        const std::string name = "P" + std::to_string(i);
        window->OnOnlineQueryRecord(UID{uint32_t(i + 1), 0}, name.c_str(), 5, 0, 0);
        // Counting from 0, i = 49 is the fiftieth result, so the notice is hidden for 0 to 48 and
        // shown from there on. It is only a notice: the fifty-first result is still listed.
        EXPECT_EQ(Glyph::IsVisible(who->LimitNotice()) != 0, i >= 49) << i;
    }
    window->OnOnlineQueryDone();
    EXPECT_EQ(ListBox::GetRowCount(who->List()), 51);
    EXPECT_FALSE(who->AddResult(UID{99, 0}, "P3", 40, 0));  // a listed name is dropped whatever its level
    // A new query hides the notice and empties the records at once, before any answer has come in.
    who->Requery();
    EXPECT_FALSE(Glyph::IsVisible(who->LimitNotice()));
    EXPECT_TRUE(who->Records().empty());
}

TEST_F(SocialWndTest, ReturnInALevelFieldRequeriesAndRestartsTheCountdown) {
    WhoPage* who = window->Who();
    ChooseCounty(1);
    window->Show(true, false);
    MLEdit::SetText(who->MaxField(), "20");
    ASSERT_TRUE(who->TimerRunning());
    // Moves the countdown off its starting value, so the full interval read after the submit shows
    // that it was restarted. The messages so far are then dropped to leave just the submit's own
    // query.
    FrameTimer::UpdateAll(12.0f);
    Sent();
    GlyphMessage submit = MakeMessage(GM_SUBMIT);
    who->OnPageMessage(who->container, &submit);
    const std::vector<ReceivedMessage> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, Ints({0, 20, 0, 0, 0}));
    EXPECT_FLOAT_EQ(who->Timer()->GetRemaining(), WhoPage::kRefreshSeconds);
    // Replaces both fields. Level 3 gives an upper bound of 8, five above it; five below would be
    // -2, and the field shows 0 instead.
    who->SetLevelRange(3);
    char text[16];
    MLEdit::GetText(who->MinField(), text, sizeof text);
    EXPECT_STREQ(text, "0");
    MLEdit::GetText(who->MaxField(), text, sizeof text);
    EXPECT_STREQ(text, "8");
}

TEST_F(SocialWndTest, TheGmsTabAsksForGameMastersAndKeepsItsTabWhenShownAgain) {
    const int32_t gmsTab = window->TabOf(window->Gms());
    ASSERT_GE(gmsTab, 0);
    window->Show(true, false);
    Sent();
    TabGroup::Select(window->Tabs(), gmsTab);
    std::vector<ReceivedMessage> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The fifth number asks for flag 4, the one GmsPage::AddResult requires of a result. No level
    // or county goes with it.
    EXPECT_EQ(sent[0].payload, Ints({0, 0, 0, 0, 4}));
    // Results carry no mark of the page that asked, so the window passes them on by the current
    // tab. Here they reach the GM list, which drops Rowan for lacking flag 4, and the Who page
    // stays empty.
    window->OnOnlineQueryStart();
    window->OnOnlineQueryRecord(UID{1, 1}, "Ives", 50, 4, 3);
    window->OnOnlineQueryRecord(UID{2, 1}, "Rowan", 9, 1, 3);
    EXPECT_EQ(ListBox::GetRowCount(window->Gms()->List()), 1);
    EXPECT_TRUE(window->Who()->Records().empty());
    window->Show(false, false);
    EXPECT_EQ(window->SavedTab(), gmsTab);
    FrameTimer::UpdateAll(GmsPage::kRefreshSeconds + 1);  // the hidden list's timer ends
    EXPECT_FALSE(window->Gms()->TimerRunning());
    window->Show(true, false);
    EXPECT_EQ(window->GetCurrentTab(), gmsTab);
    sent = Sent();
    // The queue was last read before the window was hidden, so this single message covers hiding,
    // the timer's tick and showing again. A query sent by the hidden page would make it two.
    ASSERT_EQ(sent.size(), 1u);  // the page refreshes on showing
    EXPECT_EQ(sent[0].id, 310);
}

}  // namespace
