// NetManager: the shared login connection, the separate game connection, teardown with one goodbye
// each, the encoding flag and the update-rate meter.
#include "net/net_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/log.h"
#include "net/connection.h"
#include "net/net_constants.h"
#include "net/packet_dispatch.h"
#include "net/socket_event.h"
#include "net/tests/net_test_support.h"
#include "tools/test_server.h"

namespace {

using Bytes = std::vector<uint8_t>;
using nettest::PumpUntil;

// Lobby message texts in arrival order; the vector outlives each fixture object, so SetUp empties
// it for every test.
std::vector<std::string> g_lobbyTexts;

// Stands at the end of the receive path: a socket notification reaches the window procedure, which
// passes it to NotifyConnection, and the dispatched message ends up here. The string copy belongs
// to the handler, which frees it. A null copy is recorded as "" so that the count still grows by
// one.
void LobbyText(int, NetManager*, Connection* connection) {
    char* text = connection->ReadStringCopy();
    g_lobbyTexts.push_back(text ? text : "");
    std::free(text);
}

// Gives each test a headless window, a recording application, a lobby handler and a listening
// server. The application, handler table and log level are process-wide, so TearDown has to put
// them back or the next test inherits them.
class NetManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        wnd::WindowDesc desc;
        desc.proc = nettest::SocketWindowProc;
        // The window has to exist before the application is filled in, because the login
        // connection is expected to carry this very handle.
        window_ = wnd::CreateWindow(desc);
        app_.window = window_;
        // Any recognisable address will do; the login test checks that the manager hands the same
        // pointer back.
        app_.resourceContext = &app_;
        SetNetApplication(&app_);
        ClearPacketHandlers();
        SetPacketHandler(kRangeLobby, LobbyText);
        g_lobbyTexts.clear();
        ASSERT_TRUE(server_.Listen());
        previousLevel_ = LogGetLevel();
        LogSetLevel(12);
    }
    void TearDown() override {
        LogSetLevel(previousLevel_);
        ClearPacketHandlers();
        SetNetApplication(nullptr);
        // The window goes first and the loop runs afterwards, so that messages still queued are
        // not left for the next test's window.
        wnd::DestroyWindow(window_);
        wnd::PumpMessages(10000);
    }
    // Opens a connection and waits until the application has been asked to log in on it. Waiting
    // for the login, and not just for the accept, proves that the notification has travelled
    // through the window loop.
    void ConnectTo(Connection* c, zxtest::TestServer& server) {
        // The wait is relative to the count so far, so the helper also works for a second
        // connection or a reconnect: with two logins recorded, it waits for the third.
        const size_t logins = app_.logins.size();
        ASSERT_TRUE(c->Connect("127.0.0.1", server.Port()));
        ASSERT_TRUE(server.Accept());
        ASSERT_TRUE(PumpUntil([&] { return app_.logins.size() == logins + 1; }));
    }
    // The order matters: the goodbye has to be read before the closed state is checked, since it
    // is sent ahead of the close.
    static void ExpectOneGoodbye(zxtest::TestServer& server) {
        zxtest::ReceivedMessage m;
        ASSERT_TRUE(server.Expect(&m));
        EXPECT_EQ(m.id, kGoodbyeMessage);
        EXPECT_EQ(m.payload, Bytes{0});  // one empty string field
        EXPECT_TRUE(server.ExpectClosed());
    }

    nettest::TestApp app_;
    wnd::WindowHandle window_ = nullptr;
    zxtest::TestServer server_;
    int previousLevel_ = 0;
};

TEST_F(NetManagerTest, LoginConnectionExchangesThroughTheSocketRoadAndTearsDownWithOneGoodbye) {
    // The argument decides the cipher: true gives a login connection with it on, while the
    // managers made with false have it off.
    NetManager manager(true);
    ASSERT_TRUE(manager.Init());
    Connection* login = manager.GetLoginConnection();
    ASSERT_NE(login, nullptr);
    // Until PrepareGameConnection is called, one object plays both parts.
    EXPECT_EQ(manager.GetGameConnection(), login);
    EXPECT_TRUE(login->IsCipherOn());
    EXPECT_EQ(login->GetEventCallback(), &SocketEventCallback);
    EXPECT_EQ(login->GetKeepAliveId(), kNetKeepAliveId);
    EXPECT_EQ(login->ReceiveSide().capacity, kLoginBufferSize);
    EXPECT_EQ(login->GetWindow(), window_);
    EXPECT_EQ(manager.GetResourceContext(), &app_);

    ConnectTo(login, server_);
    EXPECT_TRUE(login->SendString(32, "someone"));
    zxtest::ReceivedMessage m;
    ASSERT_TRUE(server_.Expect(&m));
    EXPECT_TRUE(server_.CipherInActive());
    EXPECT_EQ(m.id, 32);
    // The server switches its own cipher on before answering, to match the connection, whose
    // cipher is already on.
    server_.SetCipher(true);
    ASSERT_TRUE(server_.SendMessage(33, zxtest::MessageBuilder().Str("welcome").Data()));
    // The text arrives only while the loop runs, and only because id 33 falls in the range the
    // lobby handler was set for.
    ASSERT_TRUE(PumpUntil([] { return g_lobbyTexts.size() == 1; }));
    EXPECT_EQ(g_lobbyTexts[0], "welcome");

    nettest::DebugCapture debug;
    manager.DeleteConnections();
    EXPECT_EQ(manager.GetLoginConnection(), nullptr);
    EXPECT_EQ(manager.GetGameConnection(), nullptr);
    ExpectOneGoodbye(server_);
    EXPECT_EQ(debug.Count("Deleting connection..."), 1);
    // The shared object is deleted once, under the general line. That line's text is not a
    // substring of the login line, so the two counts stay independent.
    EXPECT_EQ(debug.Count("Deleting Login connection..."), 0);
}

TEST_F(NetManagerTest, GameConnectionIsMadeOnceReusedAndDeletedBeforeTheLogin) {
    NetManager manager(false);
    ASSERT_TRUE(manager.Init());
    Connection* login = manager.GetLoginConnection();
    // The first call makes a second object with the larger role of game connection; the login
    // connection is left as it was.
    Connection* game = manager.PrepareGameConnection();
    ASSERT_NE(game, login);
    EXPECT_EQ(manager.GetGameConnection(), game);
    EXPECT_EQ(game->ReceiveSide().capacity, kGameBufferSize);
    EXPECT_EQ(game->GetEventCallback(), &SocketEventCallback);

    zxtest::TestServer gameServer;
    ASSERT_TRUE(gameServer.Listen());
    ConnectTo(game, gameServer);
    // A second server choice closes and reuses the same object.
    EXPECT_EQ(manager.PrepareGameConnection(), game);
    // The old link is closed inside PrepareGameConnection, so the returned object is ready for
    // another Connect.
    EXPECT_FALSE(game->IsOpen());
    EXPECT_TRUE(gameServer.ExpectClosed());
    ConnectTo(game, gameServer);
    ConnectTo(login, server_);

    nettest::DebugCapture debug;
    manager.DeleteConnections();
    ExpectOneGoodbye(gameServer);
    ExpectOneGoodbye(server_);
    const int gameLine = debug.Count("Deleting connection...");
    const int loginLine = debug.Count("Deleting Login connection...");
    EXPECT_EQ(gameLine, 1);
    EXPECT_EQ(loginLine, 1);
    // Both positions start at 0, which is also a valid index; the counts of 1 checked above
    // guarantee that each one is really found.
    size_t gameAt = 0, loginAt = 0;
    for (size_t i = 0; i < debug.Lines().size(); ++i) {
        if (debug.Lines()[i].find("Deleting connection...") != std::string::npos)
            gameAt = i;
        if (debug.Lines()[i].find("Deleting Login connection...") != std::string::npos)
            loginAt = i;
    }
    EXPECT_LT(gameAt, loginAt);
}

TEST_F(NetManagerTest, DeletingTheLoginConnectionLeavesNoPointerToIt) {
    // Shared: the login connection is still the game connection, so both pointers go.
    NetManager shared(false);
    ASSERT_TRUE(shared.Init());
    ASSERT_EQ(shared.GetGameConnection(), shared.GetLoginConnection());
    shared.DeleteLoginConnection();
    EXPECT_EQ(shared.GetLoginConnection(), nullptr);
    EXPECT_EQ(shared.GetGameConnection(), nullptr);
    shared.DeleteLoginConnection();  // nothing left: nothing happens

    // Separate: the game connection stays and is the only one the teardown says goodbye on.
    NetManager separate(false);
    ASSERT_TRUE(separate.Init());
    Connection* game = separate.PrepareGameConnection();
    // Deleted before the capture starts, so the counts below cover the final teardown alone.
    separate.DeleteLoginConnection();
    EXPECT_EQ(separate.GetLoginConnection(), nullptr);
    EXPECT_EQ(separate.GetGameConnection(), game);
    nettest::DebugCapture debug;
    separate.DeleteConnections();
    EXPECT_EQ(debug.Count("Deleting connection..."), 1);
    EXPECT_EQ(debug.Count("Deleting Login connection..."), 0);
}

TEST_F(NetManagerTest, DeletingTheGameConnectionHandsTheGameBackToTheLoginConnection) {
    NetManager manager(true);
    ASSERT_TRUE(manager.Init());
    Connection* login = manager.GetLoginConnection();
    manager.DeleteGameConnection();  // shared: the one connection stays
    EXPECT_EQ(manager.GetLoginConnection(), login);
    EXPECT_EQ(manager.GetGameConnection(), login);

    // Separate: only the game connection goes (closed, no goodbye of its own); the login one stays open.
    Connection* game = manager.PrepareGameConnection();
    zxtest::TestServer gameServer;
    ASSERT_TRUE(gameServer.Listen());
    ConnectTo(game, gameServer);
    ConnectTo(login, server_);
    manager.DeleteGameConnection();
    EXPECT_TRUE(gameServer.ExpectClosed());
    EXPECT_EQ(manager.GetGameConnection(), login);
    EXPECT_TRUE(login->IsOpen());

    // After the world took the login connection away: no connection is left, and a new login connection is made
    // on request as both, like the first one.
    ASSERT_NE(manager.PrepareGameConnection(), login);
    manager.DeleteLoginConnection();
    // With the login connection already gone there is nothing to fall back to, and both pointers
    // end up null.
    manager.DeleteGameConnection();
    EXPECT_EQ(manager.GetLoginConnection(), nullptr);
    EXPECT_EQ(manager.GetGameConnection(), nullptr);
    Connection* again = manager.EnsureLoginConnection();
    ASSERT_NE(again, nullptr);
    // A second request returns the existing object instead of making another.
    EXPECT_EQ(manager.EnsureLoginConnection(), again);
    EXPECT_EQ(manager.GetGameConnection(), again);
    EXPECT_EQ(again->ReceiveSide().capacity, kLoginBufferSize);
    EXPECT_TRUE(again->IsCipherOn());
    EXPECT_EQ(again->GetEventCallback(), &SocketEventCallback);
    EXPECT_EQ(again->GetWindow(), window_);
    nettest::DebugCapture debug;
    manager.DeleteConnections();
    EXPECT_EQ(debug.Count("Deleting connection..."), 1);
    EXPECT_EQ(debug.Count("Deleting Login connection..."), 0);
}

// Neither side was ever connected here, yet the deletion is still logged once.
TEST_F(NetManagerTest, ClosedConnectionsAreDeletedWithoutGoodbye) {
    NetManager manager(false);
    ASSERT_TRUE(manager.Init());
    EXPECT_FALSE(manager.GetLoginConnection()->IsCipherOn());
    nettest::DebugCapture debug;
    manager.DeleteConnections();
    EXPECT_EQ(debug.Count("Deleting connection..."), 1);
    manager.DeleteConnections();  // nothing left: nothing happens
    EXPECT_EQ(debug.Count("Deleting connection..."), 1);
}

TEST_F(NetManagerTest, DestroyInstanceClearsTheProcessWidePointer) {
    // Allocated with new because DestroyInstance frees the object; the local pointer must not be
    // used after that call.
    NetManager* manager = new NetManager(false);
    SetNetManager(manager);
    ASSERT_TRUE(manager->Init());
    EXPECT_EQ(GetNetManager(), manager);
    NetManager::DestroyInstance();
    EXPECT_EQ(GetNetManager(), nullptr);
    NetManager::DestroyInstance();  // a second call finds nothing to free
}

// One run of the meter: all counts come first, then the ticks in order, then the expected rate and
// what is left in the meter.
struct MeterCase {
    const char* name;
    std::vector<int> ticks;
    int counts;
    float rate;
    int elapsedAfter;
    int countAfter;
};

class RateMeterTest : public ::testing::TestWithParam<MeterCase> {};

TEST_P(RateMeterTest, ComputesOncePerWindow) {
    const MeterCase& c = GetParam();
    RateMeter meter;
    meter.Reset();
    for (int i = 0; i < c.counts; ++i)
        meter.Count();
    for (int t : c.ticks)
        meter.Tick(t);
    EXPECT_FLOAT_EQ(meter.GetRate(), c.rate);
    EXPECT_EQ(meter.elapsed, c.elapsedAfter);
    EXPECT_EQ(meter.count, c.countAfter);
}

// Elapsed time is in milliseconds and the rate is per second. In the first row 4000 is below the
// window of 5000, then 1200 makes 5200, so the rate is 26 / 5.2 = 5 and both fields return to 0.
// Exactly 5000 already closes the window: 10 / 5 = 2. At 4999 nothing is computed, so the rate
// stays 0 and the 7 counts are kept.
INSTANTIATE_TEST_SUITE_P(Windows, RateMeterTest,
                         ::testing::Values(MeterCase{"reaches_window_at_5200", {4000, 1200}, 26, 5.0f, 0, 0},
                                           MeterCase{"exactly_5000", {5000}, 10, 2.0f, 0, 0},
                                           MeterCase{"below_window", {1000, 3999}, 7, 0.0f, 4999, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
