// The login road over real loopback connections with the cipher on: the client's requests checked
// byte for byte by scripted login and game servers, their answers read by the handlers. The test
// plays the application's part (what it sends when the shell is called).
#include <gtest/gtest.h>

#include "net/messages/lobby_requests.h"
#include "net/messages/tests/lobby_test_support.h"
#include "tools/scripted_server.h"

namespace lobbytest {
namespace {

using zxtest::MessageBuilder;
using zxtest::ScriptedServer;

class LobbyRoadTest : public LobbyHandlerTest {
protected:
    void SetUp() override {
        LobbyHandlerTest::SetUp();
        ASSERT_TRUE(net.Init());
        SetNetManager(&net);
        ASSERT_TRUE(login.Listen());
        ASSERT_TRUE(game.Listen());
        login.SetCipher(true);
        game.SetCipher(true);
    }
    void TearDown() override {
        net.DeleteConnections();
        SetNetManager(nullptr);
        LobbyHandlerTest::TearDown();
    }

    bool Step() {
        application.Act(net, app, session);
        return !login.Poll() || !game.Poll() || (login.Done() && game.Done());
    }

    NetManager net{true};
    ScriptedServer login{"login"};
    ScriptedServer game{"game"};
    ApplicationOnTheRoad application;
};

TEST_F(LobbyRoadTest, LoginSystemEntryGameLoginAndCharacterList) {
    login.Accept()
        .Expect(0, zxtest::ClientGreeting())
        .Expect(32, zxtest::ClientLogin("pilot", "s3cret"))
        .Send(32, zxtest::LoginAnswer(4711, 9))
        .Send(50, zxtest::OnlineAnswer())
        .Expect(75, MessageBuilder().I32(1))
        .Send(75, zxtest::SystemListAnswer({{11, 5, 0, "Alpha", "The first"}}))
        .Expect(73, zxtest::ClientSystemEntry(11))
        .Send(73, zxtest::SystemAddressAnswer("127.0.0.1", game.Port(), "T1CKET-42"));
    game.Accept()
        .Expect(0, zxtest::ClientGreeting())
        .Expect(35, zxtest::ClientGameLogin(4711, "T1CKET-42"))
        .Send(35, zxtest::GameLoginAnswer(5))
        .Send(50, zxtest::OnlineAnswer())
        .Send(90, zxtest::CharacterListAnswer(5, 2, {{1, "Vex"}}));

    // The application shows the character selection within OnGameOnline, before the list that follows
    // in the same read is handled; the fake shell only records, so the screen is up from the start.
    ShowScreen(LobbyScreenKind::kCharSelect);
    ASSERT_TRUE(net.GetLoginConnection()->Connect("127.0.0.1", login.Port()));
    EXPECT_TRUE(nettest::PumpUntil([&] { return Step(); }, 5000));
    EXPECT_EQ(login.Failure(), "");
    EXPECT_EQ(game.Failure(), "");
    ASSERT_TRUE(nettest::PumpUntil([&] { return session.characters[0].characterId == 1; }));

    EXPECT_TRUE(login.Server().CipherInActive());
    EXPECT_TRUE(game.Server().CipherInActive());
    EXPECT_EQ(session.accountId, 4711);
    EXPECT_TRUE(session.online);
    EXPECT_STREQ(session.gameTicket, "T1CKET-42");
    EXPECT_EQ(net.GetLoginServerVersion(), 5);
    EXPECT_STREQ(session.characters[0].name, "Vex");
    EXPECT_EQ(session.characterSlotCount, 2);

    // Leaving: a goodbye on each connection, then both are closed.
    login.Expect(3, zxtest::ClientGoodbye()).ExpectClosed();
    game.Expect(3, zxtest::ClientGoodbye()).ExpectClosed();
    net.DeleteConnections();
    EXPECT_TRUE(nettest::PumpUntil([&] { return Step(); }));
    EXPECT_TRUE(login.Done()) << login.Failure();
    EXPECT_TRUE(game.Done()) << game.Failure();
}

TEST_F(LobbyRoadTest, ScriptedServerReportsTheFirstMismatch) {
    login.Accept().Expect(0, zxtest::ClientGreeting()).Expect(32, zxtest::ClientLogin("pilot", "other"));
    ASSERT_TRUE(net.GetLoginConnection()->Connect("127.0.0.1", login.Port()));
    EXPECT_TRUE(nettest::PumpUntil([&] { return Step(); }));
    EXPECT_TRUE(login.Failed());
    EXPECT_EQ(login.StepsRun(), 2u);
    EXPECT_NE(login.Failure().find("login server, step 2: expect 32"), std::string::npos) << login.Failure();
    EXPECT_NE(login.Failure().find("got 32 [70 69 6c 6f 74 00 73 33"), std::string::npos) << login.Failure();
}

}  // namespace
}  // namespace lobbytest
