// Fixtures of the request tests: the network manager's real game connection (cipher on) connected to a scripted
// loopback game server with a UI manager, alone or beside the game-window fixture (skin, desktop, recorded sounds).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "gui/windows/tests/windows_fixture.h"
#include "net/connection.h"
#include "net/net_manager.h"
#include "net/tests/net_test_support.h"
#include "tools/scripted_server.h"
#include "ui/chat_link.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace reqtest {

using zxtest::MessageBuilder;

inline MessageBuilder& Uid(MessageBuilder& m, uint32_t low, uint32_t high) {
    return m.U32(low).U32(high);
}

// The chat manager of the tests: it keeps the lines (sender, text) and makes no windows.
class RecordingChat final : public IChatManager {
public:
    void AddMessage(const char* sender, const char* text, int32_t kind, int32_t colourId) override {
        (void)kind;
        (void)colourId;
        Lines().push_back(std::string(sender) + "|" + text);
    }
    void JoinSavedChannels(const WindowLayout&) override {}
    void ApplySavedColours(const WindowLayout&) override {}
    int32_t DefaultChannel() override { return 0; }
    GameWindow* CreateChatWindow(const ChatWindowSettings&) override { return nullptr; }
    void EnsureSystemCategoriesShown() override {}
    void ShowAllChatWindows(bool) override {}
    int32_t ChatWindowCount() override { return 0; }
    GameWindow* ChatWindowAt(int32_t) override { return nullptr; }
    void GetChatWindowSettings(GameWindow*, ChatWindowSettings*) override {}
    void WriteChannelAndColourLines(std::string*) override {}
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
};

// The local player of the tests (the player link's instance).
inline Actor*& Player() {
    static Actor* player = nullptr;
    return player;
}

// The game connection and its scripted server, the UI manager with its lists and a recording chat, and a local
// player.
class GameRig {
public:
    void Start() {
        previousLevel_ = LogGetLevel();
        ASSERT_TRUE(pnet::Startup());
        wnd::WindowDesc desc;
        desc.proc = nettest::SocketWindowProc;
        app_.window = wnd::CreateWindow(desc);
        SetNetApplication(&app_);
        manager_ = std::make_unique<NetManager>(true);
        ASSERT_TRUE(manager_->Init());
        game = manager_->PrepareGameConnection();
        ASSERT_NE(game, nullptr);
        SetNetManager(manager_.get());
        manager_->SetServerDataVersion(22);
        ASSERT_TRUE(server.Listen());
        server.SetCipher(true);
        server.Accept();
        ASSERT_TRUE(game->Connect("127.0.0.1", server.Port()));
        ASSERT_TRUE(RunScript());
        ASSERT_TRUE(game->IsCipherOn());
        RecordingChat::Lines().clear();
        SetChatManagerFactory([](UIMgr&, WindowLayout&) -> IChatManager* { return new RecordingChat; });
        ui = std::make_unique<UIMgr>();
        SetTheUIMgr(ui.get());
        ASSERT_TRUE(ui->BuildUI());
        player = std::make_unique<Actor>(UID{7, 1}, 1);
        player->localPlayer = true;
        Player() = player.get();
        PlayerLink().instance = [] { return Player(); };
        PlayerLink().name = [] { return "Abe"; };
    }
    void Stop() {
        SetTheUIMgr(nullptr);
        ui.reset();
        SetChatManagerFactory(nullptr);
        Player() = nullptr;
        player.reset();
        SetNetManager(nullptr);
        if (manager_)
            manager_->DeleteConnections();
        manager_.reset();
        SetNetApplication(nullptr);
        wnd::DestroyWindow(app_.window);
        wnd::PumpMessages(10000);
        pnet::Cleanup();
        ResetUiRequestLinks();
        ResetEntityLinks();
        UiShell() = UiShellLinks{};
        LogSetLevel(previousLevel_);
    }
    // Steps the server until its script is done (or failed).
    bool RunScript() {
        return nettest::PumpUntil([&] { return !server.Poll() || server.Done(); }, 5000) && server.Done();
    }
    void SetVersion(int version) { manager_->SetServerDataVersion(version); }

    zxtest::ScriptedServer server{"game"};
    Connection* game = nullptr;
    std::unique_ptr<UIMgr> ui;
    std::unique_ptr<Actor> player;

private:
    nettest::TestApp app_;
    std::unique_ptr<NetManager> manager_;
    int previousLevel_ = 0;
};

class RequestRoadTest : public ::testing::Test, public GameRig {
protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }
};

// With the game windows' skin and desktop.
class RequestWindowTest : public gwtest::WindowTest, public GameRig {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        Start();
    }
    void TearDown() override {
        Stop();
        gwtest::WindowTest::TearDown();
    }
};

}  // namespace reqtest
