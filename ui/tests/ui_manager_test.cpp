// Tests of the UI manager: the build with empty and recording factories, the builder's placements and edits, the
// action bars and chat windows, the destructor's order, system strings, the leave cancel, the trade window, the short
// item definitions, the demo settings and the layout save.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/alloc.h"
#include "core/list.h"
#include "environment/v3d_clouds.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/windows/game_window.h"
#include "ui/known_actions.h"
#include "ui/prompts.h"
#include "ui/tests/ui_fixture.h"
#include "ui/text_tokens.h"

namespace {

using uitest::Chat;
using uitest::Events;
using uitest::MadeLog;
using uitest::Shell;
using W = UiWin;

// Gives the order in which the factories were called. The target window never appears, because the
// manager builds it without a factory.
std::vector<UiWin> MadeOrder() {
    std::vector<UiWin> order;
    for (const uitest::Made& made : MadeLog())
        order.push_back(made.which);
    return order;
}

// The index matters for action bars, which share one slot. The pointer leads into the log, so it
// must not be kept while further windows are made.
const uitest::Made* FindMade(UiWin which, int index = 0) {
    for (const uitest::Made& made : MadeLog()) {
        if (made.which == which && made.index == index)
            return &made;
    }
    return nullptr;
}

class UiManagerTest : public uitest::UiTest {};

TEST_F(UiManagerTest, WithoutFactoriesOnlyTheTargetWindowIsBuilt) {
    auto* ui = new UIMgr;
    ASSERT_TRUE(ui->BuildUI());
    for (int i = 0; i < kUiWinCount; ++i) {
        const UiWin which = static_cast<UiWin>(i);
        // The target window is the exception because it needs no factory.
        if (which != W::kTarget) {
            EXPECT_EQ(ui->Window(which), nullptr) << i;
        }
    }
    EXPECT_EQ(ui->ChatManager(), nullptr);
    // Every use of a missing window does nothing.
    ui->ShowMessage(0, 0, "x", 3);
    ui->ClearMessages();
    ui->RefreshActionBarItems(nullptr);
    ui->PostSystemString(3, nullptr, -1);
    // The toggle has no factory to call, so the slot stays null.
    ui->ToggleScoreWnd();
    EXPECT_EQ(ui->Window(W::kScore), nullptr);
    delete ui;
}

TEST_F(UiManagerTest, NoFileBuildsEveryRowInOrderWithOneBuiltInBarAndTheDefaultChat) {
    uitest::RegisterRecordingFactories();
    SetChatManagerFactory(uitest::MakeRecordingChat);
    // This option adds the "Combat" chat window; with it off only "All" and the unnamed tab are
    // built.
    Shell().options[static_cast<int>(UiOption::kSeparateCombatChat)] = true;
    // Only two titles are given, so Pack and Raid come from this table and the others checked
    // below show the built-in texts.
    Shell().strings = {{3, "Pack"}, {1015, "Raid"}};
    auto* ui = new UIMgr;
    ASSERT_TRUE(ui->BuildUI());
    // The comparison is exact, so a window added to the build or moved in it must be added or
    // moved here too. Windows made on demand, such as score and trade, do not belong in the list.
    const std::vector<UiWin> expected = {
        W::kGrapher,     W::kInstanceManager, W::kMessageWindow, W::kVitals,        W::kActions,
        W::kActionBar1,  W::kPack,            W::kGear,          W::kVault,         W::kAttributes,
        W::kAugmentation, W::kMissions,       W::kKnowledges,    W::kRecipes,       W::kRecipeQueue,
        W::kRadar,       W::kStrategicMap,    W::kMerchant,      W::kCorpse,        W::kConversation,
        W::kEffects,     W::kWeaponHud,       W::kActivation,    W::kTeam,          W::kRaid,
        W::kFactions,    W::kWaypoints,       W::kSocial,        W::kGuild,         W::kStartMenu,
        W::kMountVitals, W::kMount,           W::kMonitor,
    };
    EXPECT_EQ(MadeOrder(), expected);
    const uitest::Made* bar = FindMade(W::kActionBar1);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->rows, 2);
    EXPECT_EQ(bar->columns, 12);
    EXPECT_EQ(bar->barCount, 1);
    EXPECT_EQ(bar->placement.alphas, 0x8080);
    EXPECT_EQ(bar->placement.visible, 1);
    // Without saved action bars there is one built-in bar, so the second slot stays empty.
    EXPECT_EQ(ui->Window(W::kActionBar2), nullptr);
    // Titles from the string table, else the built-in ones.
    EXPECT_EQ(FindMade(W::kPack)->title, "Pack");
    EXPECT_EQ(FindMade(W::kGear)->title, "Gear");
    EXPECT_EQ(FindMade(W::kRaid)->title, "Raid");
    EXPECT_EQ(FindMade(W::kMountVitals)->title, "Mount Vitals");
    EXPECT_EQ(FindMade(W::kMessageWindow)->title, "Message Window");
    // Read defaults reach the factories; windows the builder hides are hidden, the start menu shown.
    EXPECT_EQ(FindMade(W::kMonitor)->placement.x, 800);
    EXPECT_EQ(FindMade(W::kTeam)->placement.alphas, 0x8080);
    EXPECT_FALSE(GameWindow::IsVisible(ui->Window(W::kGrapher)));
    EXPECT_FALSE(GameWindow::IsVisible(ui->Window(W::kTeam)));
    EXPECT_FALSE(GameWindow::IsVisible(ui->Window(W::kMissions)));  // missions option off
    EXPECT_TRUE(GameWindow::IsVisible(ui->Window(W::kRadar)));      // HUD bit 5
    EXPECT_TRUE(GameWindow::IsVisible(ui->Window(W::kStartMenu)));
    // The chat windows: "All" on the default channel and "Combat" as its tab, then the unnamed extra tab.
    uitest::RecordingChat* chat = Chat();
    ASSERT_NE(chat, nullptr);
    // A fatal check, since the recording chat does not test the indexes used below.
    ASSERT_EQ(chat->ChatWindowCount(), 3);
    EXPECT_STREQ(chat->SettingsAt(0).name, "All");
    EXPECT_EQ(chat->SettingsAt(0).filterFlags, 0x7FBBFFu);
    EXPECT_EQ(chat->SettingsAt(0).channel, 4);
    EXPECT_EQ(chat->SettingsAt(0).placement.alphas, 0x8080);
    EXPECT_STREQ(chat->SettingsAt(1).name, "Combat");
    // Every bit is set except bits 4 and 27.
    EXPECT_EQ(chat->SettingsAt(1).channelFlags, 0xF7FFFFEFu);
    EXPECT_EQ(chat->SettingsAt(2).name[0], '\0');
    EXPECT_EQ(chat->SettingsAt(2).filterFlags, 0u);
    GameWindow* all = chat->ChatWindowAt(0);
    // "Combat" is a tab of "All", which leads the group. Tab positions count from 1, so the
    // unnamed window is third.
    EXPECT_EQ(chat->ChatWindowAt(1)->leader, all);
    EXPECT_EQ(GameWindow::GetTabPosition(chat->ChatWindowAt(2)), 3);
    EXPECT_TRUE(chat->categoriesShown);
    EXPECT_EQ(chat->shownAll, -1);  // the defaults were built: nothing hidden
    // The target window: its five controls, hidden.
    GameWindow* target = ui->Window(W::kTarget);
    ASSERT_NE(target, nullptr);
    // The controls are children of the client glyph, so the lookups below need it.
    ASSERT_NE(target->client, nullptr);
    // The ids are not consecutive: 4 is left out.
    for (int32_t id : {1, 2, 3, 5, 6})
        EXPECT_NE(Glyph::FindChildById(target->client, id), nullptr) << id;
    EXPECT_FALSE(GameWindow::IsVisible(target));
    EXPECT_EQ(String::GetWordWrap(Glyph::FindChildById(target->client, 1)), 0);  // the name on one line
    int32_t w = 0, h = 0;
    // This measures the area inside the frame, not the whole window.
    GameWindow::GetClientSize(target, &w, &h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 50);
    delete ui;
}

TEST_F(UiManagerTest, LayoutFilePlacesWindowsAndTheBuilderEditsThem) {
    uitest::RegisterRecordingFactories();
    // Each line sets up one check below: a scaled position, a saved scale, a hidden weapon window,
    // and three action bars of different widths.
    WriteLayout(
        "VAULT=,mx2000,my1000,wd300,ht200\r\nACTIONS=,ws2\r\nVITALS=,ws3\r\nWEAPONWND=,sh0\r\n"
        "ACTIONBAR=,ar1,ac6\r\nACTIONBAR=,ar2,ac8\r\nACTIONBAR=,ar3,ac9\r\n");
    Shell().options[static_cast<int>(UiOption::kWeaponHud)] = true;
    Shell().hudBits = 0;  // bars and radar hidden
    Shell().config = {{"Disable Faction", "TRUE"}};
    auto* ui = new UIMgr;
    ASSERT_TRUE(ui->BuildUI());
    // Saved positions are in 4000ths of the screen: 2000 x 800 / 4000 = 400 across and 1000 x 600
    // / 4000 = 150 down.
    EXPECT_EQ(FindMade(W::kVault)->placement.minimisedX, 400);
    EXPECT_EQ(FindMade(W::kVault)->placement.minimisedY, 150);
    // The file says ws3 for this window, yet its factory is given scale 0.
    EXPECT_EQ(FindMade(W::kVitals)->placement.scale, 0);
    // The weapon HUD option is on and wins over the saved sh0.
    EXPECT_EQ(FindMade(W::kWeaponHud)->placement.visible, 1);
    // The "Disable Faction" setting stops the window from being built at all; it is not merely
    // hidden.
    EXPECT_EQ(FindMade(W::kFactions), nullptr);
    // Three records, two bars, each told the count of three lines.
    ASSERT_NE(FindMade(W::kActionBar1, 1), nullptr);
    EXPECT_EQ(FindMade(W::kActionBar1, 0)->columns, 6);
    EXPECT_EQ(FindMade(W::kActionBar1, 1)->columns, 8);
    // The count covers all three lines of the file, although only two bars are built.
    EXPECT_EQ(FindMade(W::kActionBar1, 1)->barCount, 3);
    const std::vector<UiWin> order = MadeOrder();
    // Both bars are made by the first bar's factory and told apart by index 0 and 1. The manager
    // still keeps the second one in the kActionBar2 slot, as the next check shows.
    EXPECT_EQ(std::count(order.begin(), order.end(), W::kActionBar1), 2);
    EXPECT_FALSE(GameWindow::IsVisible(ui->Window(W::kActionBar2)));
    EXPECT_FALSE(GameWindow::IsVisible(ui->Window(W::kRadar)));
    delete ui;
}

TEST_F(UiManagerTest, InvalidChatLayoutGivesTheDefaultsAndSavedChatsFollowTheFile) {
    uitest::RegisterRecordingFactories();
    SetChatManagerFactory(uitest::MakeRecordingChat);
    // This layout is rejected as a whole: even the line named Trade is not used, and the default
    // windows are built instead.
    WriteLayout("CHAT=,fl5,ch5 \r\nCHAT=,fl5,ch1 Trade\r\nCHATCHANNEL=,id3,jn1 Trade\r\n");
    auto* ui = new UIMgr;
    ASSERT_TRUE(ui->BuildUI());
    ASSERT_NE(Chat(), nullptr);
    EXPECT_EQ(ui->chatLayoutInvalid, 1);
    EXPECT_STREQ(Chat()->SettingsAt(0).name, "All");
    EXPECT_EQ(Chat()->ChatWindowCount(), 2);  // "All" and the unnamed tab
    // The one saved channel is still passed on, although the saved chat windows were rejected.
    EXPECT_EQ(Chat()->joined, 1);
    delete ui;

    // The fixture clears the log only between tests, so the second build in this test needs it
    // emptied by hand.
    MadeLog().clear();
    WriteLayout("CHAT=,fl5,ch1,sh0 Trade\r\nCHAT=,fl6,ch2,sh0 Guild\r\n");
    Shell().config = {{"BackendChatJoin", "yes"}};
    ui = new UIMgr;
    ASSERT_TRUE(ui->BuildUI());
    EXPECT_STREQ(Chat()->SettingsAt(0).name, "Trade");
    EXPECT_STREQ(Chat()->SettingsAt(1).name, "Guild");
    // With BackendChatJoin set to "yes" the manager never asks the chat to join the saved
    // channels. The colours are still passed on, and there are none.
    EXPECT_EQ(Chat()->joined, -1);
    EXPECT_EQ(Chat()->colours, 0);
    EXPECT_EQ(Chat()->shownAll, 0);  // no saved chat window was shown: all hidden
    delete ui;
}

TEST_F(UiManagerTest, DestructorDeletesTheMembersInItsOrder) {
    uitest::RegisterRecordingFactories();
    SetChatManagerFactory(uitest::MakeRecordingChat);
    WriteLayout("ACTIONBAR=,ar1,ac6\r\nACTIONBAR=,ar2,ac8\r\n");
    auto* ui = new UIMgr;
    ASSERT_TRUE(ui->BuildUI());
    // BuildUI does not make these two windows, so they are created here to have them take part in
    // the deletion order.
    ui->CreateOnDemand(W::kScore);
    ui->CreateOnDemand(W::kTrade);
    // Drops everything logged before the deletion, so the list holds the destructor's work alone.
    Events().clear();
    delete ui;
    std::vector<std::string> members;
    for (const std::string& e : Events()) {
        // The first test is a prefix match. The second must be exact, since each chat window logs
        // "delete chat" followed by its name, and those events are not part of this order.
        if (e.rfind("delete win", 0) == 0 || e == "delete chat")
            members.push_back(e);
    }
    auto name = [](UiWin w) { return "delete " + uitest::WinName(w); };
    // The order differs from the build order: the chat manager goes between the weapon HUD and the
    // team window, and the action bars come last, first bar first. The target window is missing
    // because it is not a recorded window and logs nothing.
    const std::vector<std::string> expected = {
        name(W::kVitals),        name(W::kStartMenu),   name(W::kActions),         name(W::kEffects),
        name(W::kPack),          name(W::kGear),        name(W::kAttributes),      name(W::kAugmentation),
        name(W::kMissions),      name(W::kKnowledges),  name(W::kRecipes),         name(W::kRecipeQueue),
        name(W::kSocial),        name(W::kMerchant),    name(W::kCorpse),          name(W::kConversation),
        name(W::kVault),         name(W::kTrade),       name(W::kWeaponHud),       "delete chat",
        name(W::kTeam),          name(W::kRaid),        name(W::kStrategicMap),    name(W::kRadar),
        name(W::kActivation),    name(W::kMountVitals), name(W::kMount),           name(W::kGuild),
        name(W::kMessageWindow), name(W::kGrapher),     name(W::kInstanceManager), name(W::kFactions),
        name(W::kWaypoints),     name(W::kMonitor),     name(W::kScore),           name(W::kActionBar1) + ".0",
        name(W::kActionBar1) + ".1",
    };
    EXPECT_EQ(members, expected);
    // The list may be gone or merely empty; either means that no game window is left.
    EXPECT_EQ(GameWindow::WindowList() ? GameWindow::WindowList()->count : 0, 0);
}

TEST_F(UiManagerTest, SystemStringsGoToTheChatManager) {
    // Only the chat manager is set up, because the strings are checked through the lines it
    // records.
    SetChatManagerFactory(uitest::MakeRecordingChat);
    // This text checks three things at once: the first placeholder takes the parameter, the second
    // stays as written, and the doubled percent sign becomes one.
    Shell().strings = {{500, "Count %d of %s, 100%%"}};
    auto* ui = new UIMgr;
    ASSERT_TRUE(ui->BuildUI());
    uitest::RecordingChat* chat = Chat();
    ASSERT_NE(chat, nullptr);
    ui->PostSystemString(3, nullptr, -1);
    ui->PostSystemString(4, "jump", -1);
    ui->PostSystemString(7, "Cooking", 7);
    ui->PostSystemString(8, "5", -1);
    // Without a parameter the placeholder remains in the text, so "%d" appears in the expected
    // line.
    ui->PostSystemString(9, nullptr, -1);
    // With id -1 the parameter itself is the message, and its "%s" is not treated as a
    // placeholder.
    ui->PostSystemString(-1, "plain %s", -1);
    ui->PostSystemString(500, "7", -1);
    // Neither the test's table nor the built-in texts know id 99. The answer shows the id as eight
    // hexadecimal digits, and 99 is 63 in hexadecimal.
    ui->PostSystemString(99, nullptr, 12);
    // The last argument, 7 and 12 in two of the calls, changes nothing here: every line has kind 0
    // and colour 49.
    const std::vector<std::string> expected = {
        "|Your pack is full.|0|49",
        "|Ability acquired!\nYou have learned how to \"jump\"|0|49",
        "|Skill acquired!\nYou have learned \"Cooking\"|0|49",
        "|Level achieved!\nYou are now Power Level 5|0|49",
        "|You have earned %d APs|0|49",
        "|plain %s|0|49",
        "|Count 7 of %s, 100%|0|49",
        "|Unknown String: 00000063|0|49",
    };
    EXPECT_EQ(chat->lines, expected);
    // Only two of the eight calls play a sound.
    EXPECT_EQ(Shell().sounds, (std::vector<std::string>{"event_07", "event_12"}));
    delete ui;
}

TEST_F(UiManagerTest, LeaveCancelTradeItemDefinitionsAndDemoSettings) {
    // The manager is a local object, so its destructor runs before TearDown clears the tables it
    // may still use.
    UIMgr ui;
    ui.leavePending = 3;
    // Without a connection the pending value is reset but the shell's leave flags are not cleared.
    ui.CancelLeave();  // no game connection: only the value
    EXPECT_EQ(ui.leavePending, 0);
    EXPECT_EQ(Shell().leaveFlagsCleared, 0);

    uitest::RegisterRecordingFactories();
    // A default UID names no partner: the window is not made and its factory is not even called.
    ui.OpenTradeWnd(UID{});
    EXPECT_EQ(ui.Window(W::kTrade), nullptr);
    EXPECT_TRUE(MadeLog().empty());
    // The file is written after the manager was constructed and still takes effect, so it is read
    // later than that.
    WriteLayout("SCOREWND=,mx4000,wd10\r\n");
    // The window is made by its first toggle, without any call of BuildUI.
    ui.ToggleBloodSportsWnd();
    ASSERT_NE(ui.Window(W::kBloodSports), nullptr);
    EXPECT_TRUE(GameWindow::IsVisible(ui.Window(W::kBloodSports)));
    ui.CreateScoreWnd();
    // The saved 4000 stands for the full screen width, 4000 x 800 / 4000 = 800.
    EXPECT_EQ(FindMade(W::kScore)->placement.minimisedX, 800);
    ui.OpenTradeWnd(UID{5, 0xA0000001});
    ASSERT_NE(ui.Window(W::kTrade), nullptr);
    EXPECT_TRUE(GameWindow::IsVisible(ui.Window(W::kTrade)));
    EXPECT_EQ(ui.tradePartner, (UID{5, 0xA0000001}));

    EXPECT_FALSE(ui.AddItemDefinition(1, 2, "x"));  // no list before the build
    ASSERT_TRUE(ui.BuildUI());
    EXPECT_TRUE(ui.AddItemDefinition(1234, 77, "Iron Sword"));
    // An id can be added once. The second attempt is refused and leaves the first model and name
    // in place, as the lookup below confirms.
    EXPECT_FALSE(ui.AddItemDefinition(1234, 78, "Other"));
    const ItemDefinitionShort* def = ui.FindItemDefinition(1234);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->model, 77);
    EXPECT_STREQ(def->name, "Iron Sword");
    EXPECT_EQ(ui.FindItemDefinition(1), nullptr);

    // Static, because the hook's function captures nothing and can reach only variables that live
    // outside the stack. Statics keep their contents if the test is repeated in one run, hence the
    // clear.
    static std::vector<std::string> icons;
    icons.clear();
    UiWindowCalls().setDemoIcon = [](GameWindow*, int32_t row, const char* icon) {
        icons.push_back(std::to_string(row) + ":" + icon);
    };
    // Four steps end at preset 0; the first shows icon23 and the fourth icon22 in row 0.
    for (int i = 0; i < 4; ++i)
        ui.CycleDemoSetting(1);
    EXPECT_EQ(ui.demoTimePreset, 0);
    ui.CycleDemoSetting(4);
    for (int i = 0; i < 9; ++i)
        ui.CycleDemoSetting(4);
    EXPECT_EQ(ui.demoSpeech, 1);
    // The cloud step sets the cover of the application's cloud layer in tenths and wraps after 10.
    static V3DCLOUDS* clouds = nullptr;
    clouds = V3D_CreateClouds();
    ASSERT_NE(clouds, nullptr);
    UiShell().cloudLayer = []() -> V3DCLOUDS* { return clouds; };
    // The first step lands on 5, which is a cover of 0.5. Six more go through 6, 7, 8, 9 and 10
    // and wrap to 0, and the step after that gives 0.1.
    ui.CycleDemoSetting(3);
    EXPECT_EQ(ui.demoCloudStep, 5);
    EXPECT_FLOAT_EQ(V3D_GetCloudCover(clouds), 0.5f);
    for (int i = 0; i < 6; ++i)
        ui.CycleDemoSetting(3);
    EXPECT_EQ(ui.demoCloudStep, 0);
    EXPECT_FLOAT_EQ(V3D_GetCloudCover(clouds), 0.0f);
    ui.CycleDemoSetting(3);
    EXPECT_FLOAT_EQ(V3D_GetCloudCover(clouds), 0.1f);
    // The link is removed before the layer is freed, so the manager cannot reach it in the last
    // step or in its destructor.
    UiShell().cloudLayer = nullptr;
    V3D_FreeClouds(clouds);
    clouds = nullptr;
    // A number outside the settings used above changes nothing that the icon list shows.
    ui.CycleDemoSetting(9);
    EXPECT_EQ(icons[0], "0:icon23");
    EXPECT_EQ(icons[3], "0:icon22");
    EXPECT_EQ(icons[4], "3:icon34");
    // The last icon is still the one from setting 4, as the cloud steps and setting 9 add none.
    EXPECT_EQ(icons.back(), "3:icon33");
}

TEST_F(UiManagerTest, SavingKeepsMissingWindowsAndOtherWritersLines) {
    uitest::RegisterRecordingFactories();
    WriteLayout("VAULT=,mx2000,my1000,wd100\r\nWAYPOINT_1=Home,1,2,3\r\nTOOLBARACTION_4=9\r\n");
    static int extrasCalls = 0;
    // A static keeps its value when the test is repeated in one run, so it is set back here.
    extrasCalls = 0;
    UiWindowCalls().saveExtras = [](UiWin which, GameWindow*, WindowLayout* layout) {
        ++extrasCalls;
        // Only the gear window writes this value, so ",gv3" in the file proves that the hook's
        // changes are saved.
        if (which == UiWin::kGear)
            layout->gv = 3;
    };
    Shell().online = true;
    {
        UIMgr ui;
        // Not online when built: the file is untouched by a save that the gate refuses.
        UiWindowCalls().actionBarReady = [](GameWindow*) { return false; };
        ASSERT_TRUE(ui.BuildUI());
        ui.SaveWindowLayout("Hero");
        EXPECT_EQ(ReadLayout(), "VAULT=,mx2000,my1000,wd100\r\nWAYPOINT_1=Home,1,2,3\r\nTOOLBARACTION_4=9\r\n");
        // With the hook gone the save is no longer refused. The manager's destructor, at the end
        // of this block, then writes the file that is read below.
        UiWindowCalls().actionBarReady = nullptr;
        delete ui.Window(W::kVault);
        // The slot must be cleared after the window is deleted by hand, otherwise the manager
        // would save and delete it a second time.
        ui.SetWindow(W::kVault, nullptr);
        GameWindow::ClampToScreen(ui.Window(W::kGear), 200, 120, true);
    }
    const std::string saved = ReadLayout();
    EXPECT_GT(extrasCalls, 0);
    // The vault window no longer exists, so its values come from the old file. The two positions
    // the file did not contain are written as -1.
    EXPECT_NE(saved.find("VAULT=,mx2000,my1000,fx-1,fy-1,wd100,"), std::string::npos) << saved;
    EXPECT_NE(saved.find(",gv3\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nWAYPOINT_1=Home,1,2,3\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nTOOLBARACTION_4=9\r\n"), std::string::npos);
    // The old file had no action bar line; this one comes from the built-in bar.
    EXPECT_NE(saved.find("\r\nACTIONBAR=,"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(UiManagerTest, SavedChatGroupsWriteTheirFirstTabThenTheOthersFromTheLast) {
    uitest::RegisterRecordingFactories();
    SetChatManagerFactory(uitest::MakeRecordingChat);
    // Only the first window is marked as shown. The file also holds a channel line, which must not
    // survive the save.
    WriteLayout("CHAT=,fl1,ch1,sh1 Alpha\r\nCHAT=,fl2,ch2 Beta\r\nCHAT=,fl3,ch3 Gamma\r\nCHAT=,fl4,ch4 Solo\r\n"
                "CHATCHANNEL=,id9,jn0 Old\r\n");
    Shell().online = true;
    {
        UIMgr ui;
        ASSERT_TRUE(ui.BuildUI());
        uitest::RecordingChat* chat = Chat();
        ASSERT_EQ(chat->ChatWindowCount(), 5);  // four saved and the unnamed tab of the first
        GameWindow* alpha = chat->ChatWindowAt(0);
        // Joining with -1 does not put the window at the very end: the unnamed tab was in the
        // group before, and yet it stays behind Beta and Gamma.
        GameWindow::JoinTabGroup(chat->ChatWindowAt(1), alpha, -1);
        GameWindow::JoinTabGroup(chat->ChatWindowAt(2), alpha, -1);
        // Tabs: Alpha, Beta, Gamma and the unnamed one.
        ASSERT_EQ(GameWindow::GetTabPosition(chat->ChatWindowAt(1)), 2);
        ASSERT_EQ(GameWindow::GetTabPosition(chat->ChatWindowAt(2)), 3);
        ASSERT_EQ(GameWindow::GetTabPosition(chat->ChatWindowAt(4)), 4);
    }
    std::vector<std::string> names;
    const std::string saved = ReadLayout();
    // Each search starts one character further on, so the loop moves past the line it has just
    // read, and it looks for the preceding line break to match only whole keys.
    for (size_t at = saved.find("CHAT="); at != std::string::npos; at = saved.find("\r\nCHAT=", at + 1)) {
        const size_t tn = saved.find(",tn ", at);
        // The name starts four characters after the comma of ",tn " and runs to the line end. For
        // ",tn Alpha" that leaves the five letters of the name.
        names.push_back(saved.substr(tn + 4, saved.find("\r\n", tn) - tn - 4));
    }
    // Alpha is the first tab of its group; the others follow from the back, Gamma before Beta. The
    // unnamed tab is not saved, and Solo forms a group of its own.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Gamma", "Beta", "Solo"}));
    EXPECT_NE(saved.find("\r\nCHATCHANNEL=,id3,jn1 Trade\r\n"), std::string::npos);  // the chat manager's lines
    // The chat manager writes all channel lines anew, so the old one from the file is dropped
    // rather than kept like other writers' lines.
    EXPECT_EQ(saved.find("Old"), std::string::npos);
}

TEST_F(UiManagerTest, TeardownFreesThePopupsAndTheNextManagerOpensThemAfresh) {
    // Its address stands for the stack being split. It is the same in both rounds, so the second
    // would notice a value remembered from the first.
    int item = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto* ui = new UIMgr;
        ASSERT_TRUE(ui->BuildUI());
        gwtest::TestWindow* gone = Build(0, 50, 50, 100, 100, "Gone");
        ShowWindowOptionsPopup(ui, gone, 10, 10);
        ShowSplitStackDialog(ui, &item, 20, 10, 10);
        GameWindow* options = WindowOptionsPopup();
        GameWindow* split = SplitStackPopup();
        ASSERT_NE(options, nullptr);
        ASSERT_NE(split, nullptr);
        EXPECT_TRUE(GameWindow::IsVisible(options));
        EXPECT_TRUE(GameWindow::IsVisible(split));
        // A new popup starts at 1, even for the item the last manager's popup was splitting at 7.
        Glyph* spinner = Glyph::FindChildById(split->client, 1);
        EXPECT_EQ(Spinner::GetValue(spinner), 1.0f);
        // Leaves a value other than 1 behind for the next round to check against.
        Spinner::SetValue(spinner, 7);
        ASSERT_NE(BuildRecipeRequirementText("Sword", 7), nullptr);

        // The window the options popup was opened for goes: the popup's slider then changes nothing.
        delete gone;
        // The new window may even get the address of the deleted one, so a pointer the popup had
        // kept would show up as a changed alpha here.
        gwtest::TestWindow* other = Build(0, 60, 60, 100, 100, "Other");
        Glyph* slider = Glyph::FindChildById(options->client, 2);
        ScrollBar::SetValue(slider, 40);
        // The message is sent by hand to tell the popup's client that the slider's value has
        // changed.
        GlyphMessage moved = MakeMessage(GM_SCROLL_VALUE, 0, GlyphArg(slider));
        Glyph::SendMessage(options->client, &moved);
        // 255 is the untouched value; a change from the slider would have replaced it.
        EXPECT_EQ(other->contentAlpha, 255);

        // Both popups and the requirement text go with the manager (the leak check sees the text).
        delete ui;
        EXPECT_EQ(WindowOptionsPopup(), nullptr);
        EXPECT_EQ(SplitStackPopup(), nullptr);
        // The test never deletes the second window itself, yet no window list is left once the
        // manager is gone.
        EXPECT_EQ(GameWindow::WindowList(), nullptr);
    }
}

TEST_F(UiManagerTest, NameListsFilledByIdAnswerTheLookups) {
    UIMgr ui;
    ASSERT_TRUE(ui.BuildUI());
    struct Entry {
        V3DLIST* list;
        const char* name;
        int32_t id;
    };
    // The ids overlap in no list: 3 is only an area, 12 and 40 are places, 4 and 9 are counties.
    // Asking for an id in the wrong list must therefore fail, which shows that each lookup
    // searches its own.
    const Entry entries[] = {
        {ui.areaList, "Harbour", 3},
        {ui.places, "Old Mill", 12},
        {ui.places, "Market Square by the Eastern Gate", 40},
        {ui.counties, "Greenvale", 4},
        {ui.counties, "Trainer Fields of the Northern Marches", 9},
    };
    for (const Entry& e : entries) {
        // Each entry carries data of its own, and the long names a block of their own: the lists free both with
        // the manager (the leak check sees them).
        void* data = V3D_MallocHook(8);
        ASSERT_NE(V3D_ListAddTail(e.list, e.name, e.id, data), nullptr);
    }
    using Lookup = bool (*)(UIMgr*, int32_t, char*, size_t);
    // The three lookups share one signature, so a function pointer lets a single loop run them
    // all.
    struct Case {
        Lookup lookup;
        int32_t id;
        const char* name;  // null: not found
    };
    const Case cases[] = {
        {GetAreaName, 3, "Harbour"},     {GetAreaName, 12, nullptr},
        {GetPlaceName, 12, "Old Mill"},  {GetPlaceName, 40, "Market Square by the Eastern Gate"},
        {GetPlaceName, 4, nullptr},      {GetCountyName, 9, "Trainer Fields of the Northern Marches"},
        {GetCountyName, 4, "Greenvale"}, {GetCountyName, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Filled again for each case, so a failed lookup is seen to leave the caller's text alone.
        char name[64] = "unchanged";
        EXPECT_EQ(c.lookup(&ui, c.id, name, sizeof name), c.name != nullptr);
        EXPECT_STREQ(name, c.name ? c.name : "unchanged");
    }
    EXPECT_TRUE(IsTrainerCounty(&ui, 9));
    EXPECT_FALSE(IsTrainerCounty(&ui, 4));
    EXPECT_FALSE(IsTrainerCounty(&ui, 12));  // a place id is no county
}

}  // namespace
