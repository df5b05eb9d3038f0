// The guild window and the guild vault page on the headless desktop with the guild manager writing into a capture
// connection: what each rank may change, the editors' Save/Cancel, the permission word (promote with demote, the
// wargroup bits only with guild wars), the description's cut, the one retry of a busy change; the vault page's maxima
// by the rank's rights, a busy deposit kept for the next idle event, and the result boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/frame_timer.h"
#include "core/log.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/tests/message_boxes.h"
#include "gui/windows/tests/windows_fixture.h"
#include "gui/windows/tooltips.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/test_rows.h"
#include "tools/test_server.h"
#include "ui/economy/economy_links.h"
#include "ui/economy/vault_wnd.h"
#include "ui/items/money_display.h"
#include "ui/social/guild_commands.h"
#include "ui/social/guild_vault_page.h"
#include "ui/social/guild_wnd.h"
#include "ui/social/tests/guild_access.h"

namespace {

using zxtest::MessageBuilder;
using A = GuildMgrTestAccess;
using Sent = std::vector<std::pair<int, std::vector<uint8_t>>>;

using guildtest::kSelf;
// Bits 0 to 11 plus the two wargroup bits 0x2000 and 0x4000. Bit 12 (0x1000) is left out, so the
// value is 0x6FFF and not 0x7FFF.
constexpr uint32_t kAll = 0x6FFF;  // every named bit
// Handed out by the playerChips service, so it is also the deposit maximum a rank with the add
// right must see.
constexpr uint32_t kChips = 5000;

using guildtest::g_out;
// The guildWars service reads this at each call. A test has to set it before OpenWindow, because
// the number of permission boxes is checked right after opening.
bool g_guildWars = false;

// Each test gets a new manager, a command object and a capture connection. Tests normally put the
// player in a guild with InGuild, open one window, drive it with widget messages and then compare
// the bytes captured in out_.
class GuildRanksVaultTest : public gwtest::WindowTest {
public:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        level_ = LogGetLevel();
        LogSetLevel(0);
        out_ = std::make_unique<msgtest::RecordingBuffer>(1 << 16);
        // The service lambdas capture nothing, so they reach the buffer through this global. out_
        // keeps the ownership and TearDown clears the pointer again.
        g_out = out_.get();
        g_guildWars = false;
        GuildMgrServices s;
        s.connection = []() -> PacketBuffer* { return g_out; };
        s.serverDataVersion = [] { return 30; };
        s.memberDataVersion = [] { return 3; };
        s.playerChips = [] { return kChips; };
        s.gameTime = [] { return 1000.0; };
        SetGuildMgrServices(s);
        GuildCommandServices c;
        c.addLine = [](const char*, int32_t, int32_t) {};
        c.guildWars = [] { return g_guildWars; };
        SetGuildCommandServices(c);
        // The services are installed before the manager is first asked for, so it never runs here
        // without a connection, data versions or a clock.
        mgr = GuildMgr::Instance();
        A::Enable(*mgr);
        commands = std::make_unique<GuildCommands>(nullptr);
        // Drops whatever the setup itself wrote, so a test starts with an empty capture.
        out_->Reset();
    }
    void TearDown() override {
        // The fixture owns the vault window and deletes it before the remaining windows are
        // destroyed. In tests that never opened the vault the pointer is null and the delete does
        // nothing.
        delete vault;
        vault = nullptr;
        GameWindow::DestroyAllWindows();
        FreeAllTooltips();  // the pictures' tooltips (the UI manager frees them in the program)
        commands.reset();
        // Ends the manager so that guild data, throttle state and posted events do not carry over
        // into the next test, whose SetUp calls Instance again.
        delete GuildMgr::Instance();
        FrameTimer::UpdateAll(0.0f);
        ResetEconomyLinks();
        SetGuildMgrServices(GuildMgrServices{});
        SetGuildCommandServices(GuildCommandServices{});
        g_out = nullptr;
        LogSetLevel(level_);
        gwtest::WindowTest::TearDown();
    }

    // The player holds rank `own` of guild 9 ("Sunward") whose ranks have the words; Bo holds rank 3.
    void InGuild(int32_t own, std::initializer_list<uint32_t> words) {
        A::Join(*mgr, 9, kSelf);
        A::PutName(*mgr, 9, "Sunward");
        // The words are listed by rank index, with 0 for the leader, so {kAll, 0x1, ...} gives
        // everything to the leader and only bit 0 to the next rank.
        GuildInfo& info = A::PutInfo(*mgr, 9, words);
        std::strcpy(info.description, "Wanderers.");
        std::strcpy(info.motd, "Hello");
        info.vaultBalance = 2500;
        A::PutRoster(*mgr, 9, {A::Member(kSelf.low, "Me", own), A::Member(20, "Bo", 3)});
    }
    GuildWnd* OpenWindow() {
        auto* w = new GuildWnd;
        EXPECT_TRUE(GuildWnd::Create(w, desktop_, nullptr));
        w->Show(true, false);
        return w;
    }
    // The links must be set before Create, since the vault window gets its guild page from
    // makeGuildVaultPage. That is also why the cast at the end holds: this factory makes nothing
    // but GuildVaultPage.
    GuildVaultPage* OpenVault() {
        EconomyLinks().makeGuildVaultPage = [](VaultWnd* v) -> VaultItemList* { return new GuildVaultPage(v); };
        EconomyLinks().inGuild = [] { return GuildMgr::Instance()->OwnGuildId() != 0; };
        vault = new VaultWnd;
        EXPECT_TRUE(vault->Create(desktop_, nullptr));
        vault->Show(true, false);
        return static_cast<GuildVaultPage*>(vault->guildPage);
    }
    // The grid's selection as a click on a row makes it.
    static void SelectRank(GuildWnd* w, int32_t rank) {
        ListBox::SetRowSelected(w->grid, rank, 1);
        // Marking the row is followed by the notification sent by hand, with the row number as its
        // last argument. Rows and rank indexes are the same numbers here.
        GlyphMessage m = MakeMessage(GM_LIST_SELECTION, 0, GlyphArg(w->grid), rank);
        Glyph::SendMessage(w->grid, &m);
    }
    // Goes straight to the control and does not look at whether it is visible or enabled, so tests
    // assert that separately where it matters.
    static void Click(Glyph* control) {
        GlyphMessage m = MakeMessage(GM_CLICKED, 0, GlyphArg(control));
        Glyph::SendMessage(control, &m);
    }
    // A press on a check box: it toggles and tells its window.
    static void Toggle(Glyph* box) {
        GlyphMessage m = MakeMessage(GM_BUTTON_DOWN, 0, 0);
        Glyph::SendMessage(box, &m);
    }
    // Gives null when the window made no box for the bit, for example a wargroup bit while guild
    // wars are off.
    static Glyph* Box(GuildWnd* w, int bit) {
        for (int32_t i = 0; i < w->boxCount; ++i)
            if (w->boxes[i].bit == bit)
                return w->boxes[i].box;
        return nullptr;
    }
    // The user typed into a field.
    static void Edited(GuildWnd* w, Glyph* field, const char* text) {
        MLEdit::SetText(field, text);
        Glyph* inner = MLEdit::GetEdit(field);
        // The notification comes from the inner edit, not from the field around it. It is sent
        // even when the edit is read-only, which lets a test show that the window itself ignores
        // such a change.
        GlyphMessage m = MakeMessage(GM_EDITED, 0, GlyphArg(inner));
        Glyph::SendMessage(inner, &m);
        (void)w;
    }
    Sent Take() {
        // The messages are copied out before the reset, so each call returns only what was sent
        // since the previous one.
        auto m = out_->Messages();
        out_->Reset();
        return m;
    }
    // The edits (3048) sent, as bytes.
    Sent Edits() {
        // Built on Take, so messages of other kinds are dropped from the capture as well and a
        // later Take will not find them.
        Sent edits;
        for (auto& m : Take())
            if (m.first == kMsgGuildEdit)
                edits.push_back(m);
        return edits;
    }
    // Occupies the throttle with a made-up request that has empty callbacks and a 60 second limit,
    // far longer than the 0.01 second steps used here. A change made now has to wait.
    void Busy() { mgr->Throttle().Schedule(3089, 60.0f, Delegate{}, Delegate{}); }
    // Frees the throttle, starts its cooldown and advances the timers a little. Changes kept by
    // the window or the vault page go out during this step.
    void Idle() {
        mgr->Throttle().Cancel();
        mgr->Throttle().StartCooldown();
        FrameTimer::UpdateAll(0.01f);
    }
    static bool Shown(Glyph* g) { return g && Glyph::IsVisible(g); }

    std::unique_ptr<msgtest::RecordingBuffer> out_;
    GuildMgr* mgr = nullptr;
    std::unique_ptr<GuildCommands> commands;
    VaultWnd* vault = nullptr;
    int level_ = 0;
};

// Expected body of a rank edit: kind 8, the rank counted from 1, the name and the whole permission
// word. Rank index 3 is therefore written as 4. Name and word travel together, so a rename repeats
// the current word and a permission click repeats the current name.
std::vector<uint8_t> RankEdit(int32_t rank, const char* name, uint32_t word) {
    return MessageBuilder().U8(8).U8(uint8_t(rank + 1)).Str(name).U32(word).Data();
}

// ---- Guild window -----------------------------------------------------------------------------------------------

TEST_F(GuildRanksVaultTest, OutsideAGuildTheWindowSaysSoAndOffersNothing) {
    // InGuild was not called, so the manager has no own guild when the window fills itself.
    GuildWnd* w = OpenWindow();
    EXPECT_STREQ(String::GetText(w->nameText), "You are not in a guild");
    EXPECT_EQ(ListBox::GetRowCount(w->grid), 0);
    EXPECT_FALSE(w->RankNameEditorShown());
    EXPECT_FALSE(w->PermissionPanelShown());
    EXPECT_TRUE(Edit::IsReadOnly(MLEdit::GetEdit(w->editors[GuildWnd::kDescription].field)));
}

TEST_F(GuildRanksVaultTest, TheLeaderRenamesEveryRankAndSetsPermissionsBelowItself) {
    InGuild(0, {kAll, 0x67F7, 0x2201, 0x2200, 0x0200});
    GuildWnd* w = OpenWindow();
    EXPECT_STREQ(String::GetText(w->nameText), "Sunward");
    ASSERT_EQ(ListBox::GetRowCount(w->grid), 5);
    // GetCell takes the column first and then the row: column 0 of row 2 is the name of the third
    // rank, and column 1 of row 3 is the member count of Bo's rank.
    EXPECT_STREQ(String::GetText(ListBox::GetCell(w->grid, 0, 2)), "R3");
    EXPECT_STREQ(String::GetText(ListBox::GetCell(w->grid, 1, 3)), "1");  // Bo
    for (int32_t rank = 0; rank < kGuildRankCount; ++rank) {
        SCOPED_TRACE(rank);
        SelectRank(w, rank);
        EXPECT_EQ(w->selectedRank, rank);
        EXPECT_TRUE(w->RankNameEditorShown());
        // The leader may rename its own rank, but the permission panel stays closed for rank 0.
        EXPECT_EQ(w->PermissionPanelShown(), rank > 0);
        EXPECT_EQ(GuildWnd::FieldText(w->editors[GuildWnd::kRankName].field), "R" + std::to_string(rank + 1));
    }
    // Without guild wars: 15 grid columns and the 11 named boxes, six to a row.
    EXPECT_EQ(ListBox::Data(w->grid)->columnCount, 15);
    EXPECT_EQ(w->boxCount, 11);
    // Eleven boxes at six to a row need two rows, the second holding five, while the panel keeps
    // the full width of six.
    EXPECT_EQ(Glyph::GetWidth(w->permissionPanel), 6 * GuildWnd::kBoxWidth);
    EXPECT_EQ(Glyph::GetHeight(w->permissionPanel), 2 * GuildWnd::kBoxHeight);
}

TEST_F(GuildRanksVaultTest, AnOfficerWithoutTheDescriptionRightNeverGetsSaveForIt) {
    // Rank 1 may rename and set permissions but not edit the description (bit 4).
    InGuild(1, {kAll, kAll & ~(1u << kPermDescription), 0x1, 0x1, 0x1});
    GuildWnd* w = OpenWindow();
    GuildWnd::Editor& d = w->editors[GuildWnd::kDescription];
    EXPECT_TRUE(Edit::IsReadOnly(MLEdit::GetEdit(d.field)));
    // The edit notification arrives although the field is read-only. The window must not enter
    // editing because of it, or Save would appear for a text this rank may not change.
    Edited(w, d.field, "Changed");
    EXPECT_FALSE(d.editing);
    EXPECT_FALSE(Shown(d.save));
    EXPECT_FALSE(Shown(d.cancel));
    // The message of the day is editable: typing shows Save and Cancel, Cancel restores the text.
    GuildWnd::Editor& motd = w->editors[GuildWnd::kMotd];
    EXPECT_FALSE(Edit::IsReadOnly(MLEdit::GetEdit(motd.field)));
    Edited(w, motd.field, "New day");
    EXPECT_TRUE(motd.editing);
    EXPECT_TRUE(Shown(motd.save));
    Click(motd.cancel);
    EXPECT_FALSE(motd.editing);
    EXPECT_FALSE(Shown(motd.save));
    EXPECT_EQ(GuildWnd::FieldText(motd.field), "Hello");
    // Ranks above the player's are closed to it; its own is open to renaming only.
    SelectRank(w, 0);
    EXPECT_FALSE(w->RankNameEditorShown());
    EXPECT_FALSE(w->PermissionPanelShown());
    SelectRank(w, 1);
    EXPECT_TRUE(w->RankNameEditorShown());
    EXPECT_FALSE(w->PermissionPanelShown());
}

// A plain TEST, because every row runs on a fresh fixture of its own and nothing from one row's
// window or manager reaches the next.
TEST(GuildRanksVaultRows, ThePermissionWordFollowsTheBoxes) {
    struct Row {
        const char* name;
        bool guildWars;
        uint32_t before;
        int toggle;
        uint32_t sent;
    };
    // In "demote alone" the word is 0x9. The promote box reflects 0x4 only and is unchecked, so
    // 0x8 is lost when the word is built from the boxes; 0x1 stays and kick adds 0x2, giving 0x3.
    // In "no wars" 0x6001 loses 0x6000 the same way and also ends as 0x3.
    const Row rows[] = {
        // Checking invite on an empty rank sends 0x1.
        {"invite", false, 0x0, kPermInvite, 0x1},
        // Unchecking promote clears promote and demote together.
        {"promote off", false, 0x0C | 0x1, kPermPromote, 0x1},
        // A rank with only demote shows promote unchecked and loses demote with any click.
        {"demote alone", false, 0x08 | 0x1, kPermKick, 0x3},
        // Without guild wars the wargroup bits go.
        {"no wars", false, 0x6001, kPermKick, 0x3},
        // With guild wars they are boxes of their own and stay.
        {"wars", true, 0x6001, kPermKick, 0x6003},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testrows::RunFresh<GuildRanksVaultTest>(
            [](GuildRanksVaultTest&) {},
            [&](GuildRanksVaultTest& t) {
                // Set inside the body because SetUp clears the flag, and before OpenWindow because
                // the window builds its boxes from it.
                g_guildWars = row.guildWars;
                t.InGuild(0, {kAll, 0x1, 0x1, row.before, 0x1});
                GuildWnd* w = t.OpenWindow();
                EXPECT_EQ(w->boxCount, row.guildWars ? 13 : 11);
                GuildRanksVaultTest::SelectRank(w, 3);
                ASSERT_TRUE(w->PermissionPanelShown());
                EXPECT_EQ(CheckBox::IsChecked(GuildRanksVaultTest::Box(w, kPermPromote)) != 0, (row.before & 0x4) != 0);
                // Throws away anything sent while opening and selecting, so the single edit
                // counted below belongs to the toggle.
                t.Take();
                GuildRanksVaultTest::Toggle(GuildRanksVaultTest::Box(w, row.toggle));
                const Sent edits = t.Edits();
                // A permission click is sent at once, without Save.
                ASSERT_EQ(edits.size(), 1u);
                EXPECT_EQ(edits[0].second, RankEdit(3, "R4", row.sent));
            });
    }
}

TEST_F(GuildRanksVaultTest, TheDescriptionIsSavedCutTo2042Characters) {
    InGuild(0, {kAll, 0x1, 0x1, 0x1, 0x1});
    GuildWnd* w = OpenWindow();
    GuildWnd::Editor& d = w->editors[GuildWnd::kDescription];
    Take();
    // 2100 characters go in and the last 58 must be missing from the message. The description edit
    // is kind 1 followed by the text alone.
    Edited(w, d.field, std::string(2100, 'a').c_str());
    ASSERT_TRUE(Shown(d.save));
    Click(d.save);
    EXPECT_FALSE(d.editing);
    EXPECT_FALSE(Shown(d.save));
    const Sent edits = Edits();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].second, MessageBuilder().U8(1).Str(std::string(2042, 'a')).Data());
}

TEST_F(GuildRanksVaultTest, ABusyRenameIsRetriedOnceOnTheNextIdleEvent) {
    InGuild(0, {kAll, 0x1, 0x1, 0x1, 0x1});
    GuildWnd* w = OpenWindow();
    SelectRank(w, 2);
    GuildWnd::Editor& e = w->editors[GuildWnd::kRankName];
    Edited(w, e.field, "Veteran");
    ASSERT_TRUE(Shown(e.save));
    // The throttle is taken only after the typing, so it is the click on Save that meets the busy
    // manager.
    Busy();
    Take();
    Click(e.save);
    EXPECT_TRUE(w->renamePending);
    // With the grid disabled, the selection cannot be moved by a click while the rename of rank 2
    // is still waiting.
    EXPECT_FALSE(Glyph::IsEffectivelyEnabled(w->grid));
    EXPECT_TRUE(Edits().empty());
    // Idle again: the rename goes out once, the grid comes back and the editing ends.
    Idle();
    EXPECT_FALSE(w->renamePending);
    EXPECT_TRUE(Glyph::IsEffectivelyEnabled(w->grid));
    EXPECT_FALSE(e.editing);
    const Sent edits = Edits();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].second, RankEdit(2, "Veteran", 0x1));
    // A second idle step proves that the pending rename was used up and is not sent again.
    Idle();
    EXPECT_TRUE(Edits().empty());
}

TEST_F(GuildRanksVaultTest, LeavingTheGuildResetsTheWindow) {
    InGuild(0, {kAll, 0x1, 0x1, 0x1, 0x1});
    GuildWnd* w = OpenWindow();
    SelectRank(w, 2);
    ASSERT_TRUE(w->PermissionPanelShown());
    // Guild 0 means no guild. It is set before the event is posted, so the window finds the player
    // already outside when it reacts.
    A::Join(*mgr, 0, kSelf);
    mgr->Post(kGuildEventDisbanded);
    FrameTimer::UpdateAll(0.01f);
    EXPECT_STREQ(String::GetText(w->nameText), "You are not in a guild");
    EXPECT_EQ(w->selectedRank, -1);
    EXPECT_EQ(ListBox::GetRowCount(w->grid), 0);
    EXPECT_FALSE(w->PermissionPanelShown());
}

// ---- Guild vault page -------------------------------------------------------------------------------------------

TEST_F(GuildRanksVaultTest, TheGuildTabShowsOnlyInAGuild) {
    GuildVaultPage* page = OpenVault();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(Shown(page->tabButton));
    InGuild(0, {kAll, 0x1, 0x1, 0x1, 0x1});
    // The tab does not follow by itself here: the guild was joined after the vault opened, so the
    // test asks for the update.
    vault->UpdateGuildTab();
    EXPECT_TRUE(Shown(page->tabButton));
    EXPECT_EQ(vault->PageOf(true), page);
    // 2070 mode 2 sizes and fills this page.
    vault->SetGuildCapacity(10);
    EXPECT_STREQ(page->CountText(), "0 / 10");
}

TEST(GuildRanksVaultRows, TheEntriesFollowTheRanksVaultRights) {
    struct Row {
        const char* name;
        uint32_t own;
        uint32_t depositMax, withdrawMax;
    };
    // The add right allows up to the player's chips (5000) and the take right up to the guild's
    // balance (2500). A missing right gives a maximum of 0, which also disables the button.
    const Row rows[] = {
        {"add and take", (1u << kPermVaultAdd) | (1u << kPermVaultTake), kChips, 2500},
        {"take only", 1u << kPermVaultTake, 0, 2500},
        {"add only", 1u << kPermVaultAdd, kChips, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testrows::RunFresh<GuildRanksVaultTest>(
            [](GuildRanksVaultTest&) {},
            [&](GuildRanksVaultTest& t) {
                t.InGuild(1, {kAll, row.own, 0x1, 0x1, 0x1});
                GuildVaultPage* page = t.OpenVault();
                ASSERT_NE(page, nullptr);
                page->Refresh();
                EXPECT_EQ(page->depositEntry->GetMaximum(), row.depositMax);
                EXPECT_EQ(page->withdrawEntry->GetMaximum(), row.withdrawMax);
                EXPECT_EQ(Glyph::IsEffectivelyEnabled(page->depositButton) != 0, row.depositMax > 0);
                EXPECT_EQ(Glyph::IsEffectivelyEnabled(page->withdrawButton) != 0, row.withdrawMax > 0);
                EXPECT_EQ(page->balance->GetAmount(), 2500u);
                // An amount above the maximum is lowered to it before anything goes out.
                page->withdrawEntry->SetAmount(9000);
                page->Refresh();
                EXPECT_EQ(page->withdrawEntry->GetAmount(), row.withdrawMax);
            });
    }
}

TEST_F(GuildRanksVaultTest, ABusyDepositIsKeptAndSentOnTheNextIdleEvent) {
    InGuild(1, {kAll, 1u << kPermVaultAdd, 0x1, 0x1, 0x1});
    GuildVaultPage* page = OpenVault();
    ASSERT_NE(page, nullptr);
    page->Refresh();
    page->depositEntry->SetAmount(100);
    Busy();
    Take();
    Click(page->depositButton);
    EXPECT_TRUE(page->depositPending);
    // The amount stays in the entry while the deposit waits and is cleared only once it has been
    // sent.
    EXPECT_EQ(page->depositEntry->GetAmount(), 100u);
    EXPECT_TRUE(Take().empty());
    Idle();
    EXPECT_FALSE(page->depositPending);
    EXPECT_EQ(page->depositEntry->GetAmount(), 0u);
    const Sent sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, kMsgGuildVaultDeposit);
    EXPECT_EQ(sent[0].second, MessageBuilder().U32(100).Data());
    EXPECT_TRUE(gwtest::MessageBoxesOn(desktop_).empty());
}

TEST_F(GuildRanksVaultTest, ARefusedTransferShowsItsBox) {
    // The rank lost its right after the page was filled: the manager refuses with code 3.
    InGuild(1, {kAll, 1u << kPermVaultTake, 0x1, 0x1, 0x1});
    GuildVaultPage* page = OpenVault();
    ASSERT_NE(page, nullptr);
    page->Refresh();
    page->withdrawEntry->SetAmount(300);
    // Only the rights change. The balance is set to 2500 again, so the refusal of 300 comes from
    // the missing right and not from too little in the vault.
    A::PutInfo(*mgr, 9, {kAll, 0x1, 0x1, 0x1, 0x1}).vaultBalance = 2500;
    Take();
    Click(page->withdrawButton);
    EXPECT_TRUE(Take().empty());
    // Unlike a busy transfer, a refused one is not kept: nothing is sent and the entry goes back
    // to 0.
    EXPECT_EQ(page->withdrawEntry->GetAmount(), 0u);
    const std::vector<Glyph*> boxes = gwtest::MessageBoxesOn(desktop_);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(gwtest::MessageBoxText(boxes[0]), "You do not have permission");
}

TEST(GuildVaultResults, EachCodeHasItsText) {
    struct Row {
        int code;
        const char* deposit;
        const char* withdraw;
    };
    // Codes 1, 2 and 8 have no text. Only code 5 differs by direction, since the shortage is the
    // player's on a deposit and the vault's on a withdrawal.
    const Row rows[] = {
        {1, "", ""},
        {2, "", ""},
        {3, "You do not have permission", "You do not have permission"},
        {4, "You are not in a clan", "You are not in a clan"},
        {5, "You do not have that much", "There isn't that much in the vault"},
        {6, "You are too far away", "You are too far away"},
        {7, "There was an error with your request", "There was an error with your request"},
        {8, "", ""},
    };
    // The text for code 4 is built with the guild term, in lower case: "Clan" becomes "You are not
    // in a clan".
    GuildMgr::Instance()->SetGuildTerm("Clan");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(GuildVaultPage::ResultText(row.code, false), row.deposit);
        EXPECT_EQ(GuildVaultPage::ResultText(row.code, true), row.withdraw);
    }
    // No fixture cleans up here, so the test removes the manager itself and the changed term goes
    // with it.
    delete GuildMgr::Instance();
}

}  // namespace
