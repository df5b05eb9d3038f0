// The fixture of the handler tests: a registered session and recording shell, the fake screens, a
// network manager for the server version and a receiving connection without a socket.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "net/connection.h"
#include "net/messages/lobby_requests.h"
#include "net/messages/lobby_session.h"
#include "net/messages/tests/lobby_fakes.h"
#include "net/net_manager.h"
#include "net/packet_dispatch.h"
#include "net/tests/net_test_support.h"
#include "tools/test_server.h"

namespace lobbytest {

class LobbyHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousLevel_ = LogGetLevel();
        LogSetLevel(12);
        ASSERT_TRUE(pnet::Startup());
        wnd::WindowDesc desc;
        desc.proc = nettest::SocketWindowProc;
        app.window = wnd::CreateWindow(desc);
        SetNetApplication(&app);
        Calls().clear();
        ClearPacketHandlers();
        InstallFakeScreens();
        LobbyHandlerSetup setup;
        setup.session = &session;
        setup.shell = &shell;
        ASSERT_TRUE(RegisterLobbyPacketHandlers(setup));
        log = std::make_unique<nettest::DebugCapture>();
    }
    void TearDown() override {
        log.reset();
        UnregisterLobbyPacketHandlers();
        LobbyScreens().Reset();
        manager.DeleteConnections();
        SetNetApplication(nullptr);
        wnd::DestroyWindow(app.window);
        wnd::PumpMessages(10000);
        pnet::Cleanup();
        LogSetLevel(previousLevel_);
    }

    // The message arrives on the connection and is dispatched.
    void Receive(int id, const zxtest::MessageBuilder& payload, Connection* on = nullptr) {
        Connection* c = on ? on : &rx;
        const std::vector<uint8_t> bytes = framer.Frame(id, payload.Data());
        ASSERT_EQ(c->AppendReceived(bytes.data(), static_cast<int>(bytes.size()), false),
                  static_cast<int>(bytes.size()));
        ProcessIncomingPacket(c, &manager);
    }
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> out;
        out.swap(Calls());
        return out;
    }

    nettest::TestApp app;
    LobbySession session;
    FakeShell shell;
    NetManager manager{false};
    Connection rx{16384, nullptr, 4};
    zxtest::TestServer framer;  // only its framing is used
    std::unique_ptr<nettest::DebugCapture> log;
    int previousLevel_ = 0;
};

using Calls_ = std::vector<std::string>;

// The application's part on the login road over real connections: the greeting and the login on each connection
// that connected, and the requests the shell's calls ask for (the system list, the entry into one system).
struct ApplicationOnTheRoad {
    std::string account = "pilot";
    std::string password = "s3cret";
    int32_t system = 11;
    size_t connected = 0;
    size_t handled = 0;

    void Act(NetManager& net, const nettest::TestApp& app, const LobbySession& session) {
        for (; connected < app.logins.size(); ++connected) {
            Connection* c = app.logins[connected];
            SendGameUserGreeting(c);
            if (c == net.GetLoginConnection())
                SendAccountLogin(CredentialChannelFor(c, false), account.c_str(), password.c_str(), "");
            else
                SendGameLogin(CredentialChannelFor(c, false), session.accountId, session.gameTicket, false);
        }
        const std::string entry = "SubmitSystemEntry(" + std::to_string(system) + ",0)";
        for (; handled < Calls().size(); ++handled) {
            const std::string& call = Calls()[handled];
            if (call == "RequestServerList()")
                SendSystemListRequest(net.GetLoginConnection());
            else if (call == entry)
                SendSystemEntry(net.GetLoginConnection(), system, 0);
        }
    }
};

}  // namespace lobbytest
