// Fixture of the request tests: the network manager's real game connection (cipher on) connected to a scripted
// loopback game server, a UI manager, and helpers that run the script until it is done.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/log.h"
#include "game/entities/entity_links.h"
#include "net/connection.h"
#include "net/net_manager.h"
#include "net/tests/net_test_support.h"
#include "tools/scripted_server.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"

namespace reqtest {

using zxtest::MessageBuilder;

inline MessageBuilder& Uid(MessageBuilder& m, uint32_t low, uint32_t high) { return m.U32(low).U32(high); }

class RequestRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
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
        ASSERT_TRUE(Run());
        ui = std::make_unique<UIMgr>();
        SetTheUIMgr(ui.get());
    }
    void TearDown() override {
        SetTheUIMgr(nullptr);
        ui.reset();
        SetNetManager(nullptr);
        manager_->DeleteConnections();
        manager_.reset();
        SetNetApplication(nullptr);
        wnd::DestroyWindow(app_.window);
        wnd::PumpMessages(10000);
        pnet::Cleanup();
        ResetUiRequestLinks();
        ResetEntityLinks();
        LogSetLevel(previousLevel_);
    }

    // Steps the server until its script is done (or failed).
    bool Run() {
        return nettest::PumpUntil([&] { return !server.Poll() || server.Done(); }, 5000) && server.Done();
    }
    void SetVersion(int version) { manager_->SetServerDataVersion(version); }

    zxtest::ScriptedServer server{"game"};
    Connection* game = nullptr;
    std::unique_ptr<UIMgr> ui;

private:
    nettest::TestApp app_;
    std::unique_ptr<NetManager> manager_;
    int previousLevel_ = 0;
};

}  // namespace reqtest
