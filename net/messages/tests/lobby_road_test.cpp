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

    // What the application does on the events and shell calls the road produces.
    void ActAsApplication() {
        for (; connected_ < app.logins.size(); ++connected_) {
            Connection* c = app.logins[connected_];
            SendGameUserGreeting(c);
            if (c == net.GetLoginConnection())
                SendAccountLogin(CredentialChannelFor(c, false), "pilot", "s3cret", "");
            else
                SendGameLogin(CredentialChannelFor(c, false), session.accountId, session.gameTicket, false);
        }
        for (; handled_ < Calls().size(); ++handled_) {
            const std::string& call = Calls()[handled_];
            if (call == "RequestServerList()")
                SendSystemListRequest(net.GetLoginConnection());
            else if (call == "SubmitSystemEntry(11,0)")
                SendSystemEntry(net.GetLoginConnection(), 11, 0);
        }
    }
    bool Step() {
        ActAsApplication();
        return !login.Poll() || !game.Poll() || (login.Done() && game.Done());
    }

    NetManager net{true};
    ScriptedServer login{"login"};
    ScriptedServer game{"game"};
    size_t connected_ = 0;
    size_t handled_ = 0;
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
