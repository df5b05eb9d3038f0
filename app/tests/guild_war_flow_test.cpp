// A guild war agreed against the demo service in-process: the real guild manager on a ciphered loopback connection
// to the demo's game port, the "Guild War" window on the headless desktop made through the UI manager's slot. The
// demo's war trigger sends a ranked challenge; the War Listing tab finds the demo's listed guild; the window lists the
// challenge, Accept and Yes send the acceptance, and the War Status tab then shows the war coming.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "app/guild_ranks_wiring.h"
#include "core/frame_timer.h"
#include "core/log.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/windows/tests/windows_fixture.h"
#include "gui/windows/tooltips.h"
#include "net/connection.h"
#include "net/net_constants.h"
#include "net/packet_dispatch.h"
#include "net/socket_event.h"
#include "net/tests/net_test_support.h"
#include "tools/scripted_server/demo_server.h"
#include "ui/economy/economy_links.h"
#include "ui/prompts.h"
#include "ui/social/guild_commands.h"
#include "ui/social/guild_war_wnd.h"
#include "ui/social/tests/guild_access.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

using A = GuildMgrTestAccess;

Glyph* g_desktop = nullptr;
Connection* g_game = nullptr;

struct Asked {
    void (*answer)(void*, Glyph*, uint32_t, intptr_t) = nullptr;
    void* object = nullptr;
    intptr_t value = 0;
} g_asked;

// The guild range as the program's dispatch hands it on: the awaited reply to the manager's tracker, any other
// message to the manager.
void GuildRange(int number, NetManager*, Connection* c) {
    IRequestTracker* tracker = GuildMgr::Instance()->Tracker();
    if (number == tracker->AwaitedReply())
        tracker->OnReply(c);
    else
        tracker->OnMessage(number, c);
}

class GuildWarFlowTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        // A manager made earlier in the process (the world's guild wiring makes one) asked for its configuration on
        // a connection long gone and is never enabled: this case starts from a manager of its own.
        if (GuildMgr::Exists())
            delete GuildMgr::Instance();
        level_ = LogGetLevel();
        LogSetLevel(0);
        ASSERT_TRUE(pnet::Startup());
        wnd::WindowDesc desc;
        desc.proc = nettest::SocketWindowProc;
        window_ = wnd::CreateWindow(desc);
        app_.window = window_;
        SetNetApplication(&app_);
        ClearPacketHandlers();
        SetPacketHandler(kRangeGuild, GuildRange);
        ASSERT_TRUE(demo_.Listen());
        game_ = std::make_unique<Connection>(kGameBufferSize, window_, kNetKeepAliveId);
        game_->SetCipherOn(true);
        game_->SetEventCallback(SocketEventCallback);
        g_game = game_.get();
        g_desktop = desktop_;
        UiShell().desktop = [] { return g_desktop; };
        UiShell().screenSize = [](int32_t* w, int32_t* h) {
            *w = 800;
            *h = 600;
        };
        ui_ = std::make_unique<UIMgr>();
        SetTheUIMgr(ui_.get());
        RegisterGuildRanksWiring();
        GuildMgrServices s;
        s.connection = []() -> PacketBuffer* { return g_game; };
        s.serverDataVersion = [] { return zxtest::DemoServer::kServerVersion; };
        s.memberDataVersion = [] { return zxtest::DemoServer::kMemberVersion; };
        s.gameTime = [] { return 1000.0; };
        SetGuildMgrServices(s);
        GuildCommandServices c;
        c.addLine = [](const char*, int32_t, int32_t) {};
        c.confirm = [](const char*, const char*, const char*, void (*answer)(void*, Glyph*, uint32_t, intptr_t),
                       void* object, intptr_t value) -> Glyph* {
            g_asked = Asked{answer, object, value};
            return nullptr;
        };
        SetGuildCommandServices(c);
        g_asked = Asked{};
    }
    void TearDown() override {
        // The UI manager deletes the windows it made.
        SetTheUIMgr(nullptr);
        ui_.reset();
        GameWindow::DestroyAllWindows();
        FreeAllTooltips();
        if (GuildMgr::Exists())
            delete GuildMgr::Instance();
        FrameTimer::UpdateAll(0.0f);
        UiWindows().SetFactory(UiWin::kGuildWar, nullptr);
        UiWindows().SetFactory(UiWin::kGuildRanks, nullptr);
        ResetEconomyLinks();
        UiShell().desktop = nullptr;
        UiShell().screenSize = nullptr;
        SetGuildMgrServices(GuildMgrServices{});
        SetGuildCommandServices(GuildCommandServices{});
        g_game = nullptr;
        game_.reset();
        ClearPacketHandlers();
        SetNetApplication(nullptr);
        wnd::DestroyWindow(window_);
        wnd::PumpMessages(10000);
        pnet::Cleanup();
        LogSetLevel(level_);
        gwtest::WindowTest::TearDown();
    }

    // The loop until done: the demo serves, the socket notices are handled, the frame's timers step.
    bool Run(const std::function<bool()>& done) {
        return nettest::PumpUntil(
            [&] {
                demo_.Poll(now_);
                now_ += 0.05;
                FrameTimer::UpdateAll(0.05f);
                return done();
            },
            10000);
    }
    bool Saw(const std::string& event) const {
        return std::find(demo_.Events().begin(), demo_.Events().end(), event) != demo_.Events().end();
    }

    nettest::TestApp app_;
    wnd::WindowHandle window_ = nullptr;
    zxtest::DemoServer demo_{zxtest::DemoOptions{}};
    std::unique_ptr<Connection> game_;
    std::unique_ptr<UIMgr> ui_;
    double now_ = 100.0;
    int level_ = 0;
};

TEST_F(GuildWarFlowTest, TheDemosChallengeIsListedAcceptedAndTheWarIsComing) {
    ASSERT_TRUE(game_->Connect("127.0.0.1", demo_.GamePort()));
    ASSERT_TRUE(Run([&] { return app_.logins.size() == 1; }));
    // Into the demo's world as Ada: chosen, hailed and answered.
    ASSERT_TRUE(game_->SendString(91, "Ada"));
    ASSERT_TRUE(Run([&] { return Saw("play Ada"); }));
    ASSERT_TRUE(game_->SendEmpty(2000));  // the world follows; the demo reads the player's lines in order

    // The player leads guild 9 with the right to manage the wargroup.
    GuildMgr* mgr = GuildMgr::Instance();
    ASSERT_TRUE(Run([&] { return mgr->IsEnabled() && mgr->CanSendNow(); }));
    A::Join(*mgr, 9, UID{1001, 7});
    A::PutName(*mgr, 9, "Sunward");
    A::PutInfo(*mgr, 9, {1u << kPermManageWargroup | 1u << kPermJoinWargroup, 0, 0, 0, 0});
    A::PutRoster(*mgr, 9, {A::Member(1001, "Ada", 0)});

    // The war trigger: guild 77's ranked challenge reaches the manager.
    ASSERT_TRUE(game_->SendString(2030, "/demo war"));
    ASSERT_TRUE(Run([&] { return mgr->FindWar(zxtest::kDemoWarId) != nullptr; }));
    EXPECT_EQ(mgr->FindWar(zxtest::kDemoWarId)->state, kWarReceived);

    ShowGuildWarWnd(ui_.get(), true);
    auto* w = dynamic_cast<GuildWarWnd*>(ui_->Window(UiWin::kGuildWar));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(GameWindow::IsVisible(w));
    char title[64] = "";
    w->GetTitle(title, sizeof title);
    EXPECT_STREQ(title, "Guild War");
    ASSERT_TRUE(Run([&] { return Saw("guild 3075") && mgr->CanSendNow(); }));

    // The War Listing tab's search: the demo lists one guild.
    w->SelectTab(GuildWarWnd::kListingTab);
    Glyph* search = w->ListingPage()->Control(WarListingPage::kSearch);
    GlyphMessage click = MakeMessage(GM_CLICKED, 0, GlyphArg(search));
    Glyph::SendMessage(search, &click);
    ASSERT_TRUE(Run([&] { return ListBox::GetRowCount(w->ListingPage()->List()) == 1 && mgr->CanSendNow(); }));
    EXPECT_TRUE(Saw("guild 3076 1"));
    EXPECT_STREQ(String::GetText(ListBox::GetCell(w->ListingPage()->List(), 0, 0)), "Moss Legion");
    EXPECT_STREQ(w->StatusText(), "Received 1 war listing");

    w->SelectTab(GuildWarWnd::kChallengesTab);
    GuildChallengesPage* p = w->ChallengesPage();
    Glyph* list = p->List();
    ASSERT_EQ(ListBox::GetRowCount(list), 1);
    EXPECT_STREQ(String::GetText(ListBox::GetCell(list, 0, 0)), "Ashen Wardens");
    ListBox::SetRowSelectedQuiet(list, 0, 1);
    GlyphMessage selected = MakeMessage(GM_LIST_SELECTION, 0, GlyphArg(list), 0);
    Glyph::SendMessage(list, &selected);
    EXPECT_STREQ(w->StatusText(), "Your guild has been challenged to war");

    // Accept, then Yes: the acceptance goes out and the demo agrees.
    GlyphMessage accept = MakeMessage(GM_CLICKED, 0, GlyphArg(w->Button(0)));
    Glyph::SendMessage(w->Button(0), &accept);
    ASSERT_NE(g_asked.answer, nullptr);
    g_asked.answer(g_asked.object, nullptr, 4, g_asked.value);
    ASSERT_TRUE(Run([&] { return Saw("guild 3064 " + std::to_string(zxtest::kDemoWarId) + " 0"); }));
    ASSERT_TRUE(Run([&] { return mgr->CurrentWar().warId == zxtest::kDemoWarId; }));
    EXPECT_EQ(w->CurrentTab(), GuildWarWnd::kStatusTab);
    EXPECT_FALSE(w->ChallengesTabShown());
    EXPECT_STREQ(w->StatusText(), "Your guild is preparing for war");
    EXPECT_TRUE(Glyph::IsVisible(w->StatusPage()->Score().Panel()));
    EXPECT_STREQ(w->StatusPage()->Score().Text(WarScorePanel::kCaption), "War Starts In");
}

}  // namespace
