// The login service's answers: login results, version, going online, the system list and entry,
// and the game login, against the recording shell and screens.
#include <gtest/gtest.h>

#include <cstring>

#include "net/messages/lobby_shell.h"
#include "net/messages/tests/lobby_test_support.h"
#include "tools/test_rows.h"

namespace lobbytest {
namespace {

using zxtest::MessageBuilder;

struct LoginRefusalCase {
    const char* name;
    int32_t result;
    const char* reason;  // text carried by the message, or null
    Calls_ expected;
};

Calls_ Status(const char* text) {
    return {std::string("login.SetStatus(") + text + ")"};
}
Calls_ StatusAnd(const char* text, const std::string& more) {
    return {std::string("login.SetStatus(") + text + ")", more};
}

const LoginRefusalCase kLoginRefusalTestCases[] = {
    LoginRefusalCase{"InvalidAccount", -1, nullptr, Status("Invalid Account")},
    LoginRefusalCase{"InvalidPassword", -2, nullptr, Status("Invalid Password")},
    LoginRefusalCase{"Locked", -3, nullptr, Status("Account is Locked")},
    LoginRefusalCase{"Closed", -4, nullptr, Status("Account is Closed")},
    LoginRefusalCase{"BusyDefault", -5, nullptr,
                     StatusAnd("System is Busy", "ShowLobbyMessage(The Login system is currently busy!)")},
    LoginRefusalCase{"BusyWithText", -5, "Back at noon", StatusAnd("System is Busy", "ShowLobbyMessage(Back at noon)")},
    LoginRefusalCase{"AccountOrPassword", -6, nullptr, Status("Invalid Account or Password")},
    LoginRefusalCase{"AlreadyLoggedIn", -7, nullptr, StatusAnd("Already Logged In", "login.SetConnectedState(1)")},
    LoginRefusalCase{"InvalidAnswer", -8, nullptr, Status("Invalid answer")},
    LoginRefusalCase{"MustChangePassword", -9, nullptr, Status("Must change password")},
    LoginRefusalCase{"IncompatibleVersion", -10, nullptr, Status("Incompatible version")},
    LoginRefusalCase{"LoginLockedDefault", -11, nullptr,
                     StatusAnd("Login system is locked", "ShowLobbyMessage(The Login system is currently locked!)")},
    LoginRefusalCase{"LoginLockedWithText", -11, "Patch day",
                     StatusAnd("Login system is locked", "ShowLobbyMessage(Patch day)")},
    LoginRefusalCase{"Twelve", -12, nullptr, Status("Login Failed- Unknown subtype")},
    LoginRefusalCase{"AttentionDefault", -13, nullptr,
                     StatusAnd("Account needs attention", "ShowLobbyMessage(Account needs attention!)")},
    LoginRefusalCase{"ErrorWithoutText", -14, nullptr, Status("Login Error")},
    LoginRefusalCase{"ErrorWithText", -14, "Call support", StatusAnd("Login Error", "ShowLobbyMessage(Call support)")},
    LoginRefusalCase{"SteamNotLinked15", -15, nullptr, StatusAnd("Steam not linked", "ClearSteamLogin()")},
    LoginRefusalCase{"SteamNotLinked16", -16, nullptr, StatusAnd("Steam not linked", "ClearSteamLogin()")},
    LoginRefusalCase{"Zero", 0, nullptr, Status("Login Failed- Unknown subtype")},
    LoginRefusalCase{"BelowTable", -17, nullptr, Status("Login Failed- Unknown subtype")}};

class LoginRefusalTestRow : public LobbyHandlerTest {
public:
    void ShowsTheStatusAndDialogOfTheResult(const LoginRefusalCase& param) {
        ShowScreen(LobbyScreenKind::kLogin);
        session.connecting = true;
        MessageBuilder m;
        m.I32(param.result);
        if (param.reason)
            m.Str(param.reason);
        Receive(32, m);
        EXPECT_EQ(TakeCalls(), param.expected);
        EXPECT_FALSE(session.connecting);
        EXPECT_EQ(log->Count("Login Failed: " + std::to_string(param.result)), 1);
    }
};

TEST(LoginRefusalTest, ShowsTheStatusAndDialogOfTheResult) {
    for (const LoginRefusalCase& param : kLoginRefusalTestCases) {
        SCOPED_TRACE(param.name);
        testrows::OnFreshFixture<LoginRefusalTestRow>(
            [&](LoginRefusalTestRow& row) { row.ShowsTheStatusAndDialogOfTheResult(param); });
    }
}

TEST_F(LobbyHandlerTest, RefusalWithoutLoginScreenRetriesFromCharacterSelectionOrOpensTheLoginScreen) {
    ShowScreen(LobbyScreenKind::kCharSelect);
    Receive(32, MessageBuilder().I32(-7));
    EXPECT_EQ(TakeCalls(), (Calls_{"ScheduleLoginRetry(500)"}));
    EXPECT_EQ(LobbyScreens().Login(), nullptr);

    // Any other refusal (or -7 without the character selection) goes back to the login screen.
    Receive(32, MessageBuilder().I32(-2));
    EXPECT_EQ(TakeCalls(), (Calls_{"ShowLoginScreen()", "login.SetStatus(Invalid Password)"}));
}

TEST_F(LobbyHandlerTest, AcceptedLoginStoresTheAccountAndLogsTheLastLogin) {
    ShowScreen(LobbyScreenKind::kLogin);
    session.connecting = true;
    Receive(32, MessageBuilder().I32(4711).I32(99).I32(1700000000).Str("10.1.2.3").I32(3).U8(0x2A));
    EXPECT_EQ(session.accountId, 4711);
    EXPECT_EQ(session.accountValue2, 99);
    EXPECT_FALSE(session.connecting);
    EXPECT_EQ(TakeCalls(), (Calls_{"login.SetStatus(Logged in)", "SaveLoginSettings()"}));
    EXPECT_EQ(log->Count("--4711 last logged in on "), 1);
    EXPECT_EQ(log->Count(" from IP 10.1.2.3"), 1);
    EXPECT_EQ(log->Count("** NOTE: There have been 3 failed logins to 4711 since the last time you have logged in! **"),
              1);
    EXPECT_EQ(log->Count("ProfileFlags=0x2A"), 1);

    // The short form: no time, address or flags.
    Receive(32, MessageBuilder().I32(5).I32(6));
    EXPECT_EQ(session.accountId, 5);
    EXPECT_EQ(log->Count("last logged in"), 1);
}

TEST_F(LobbyHandlerTest, SecurityWordLoginAnswers) {
    ShowScreen(LobbyScreenKind::kLogin);
    Receive(100, MessageBuilder().I32(-3));
    EXPECT_EQ(session.accountId, -3);
    EXPECT_EQ(TakeCalls(), Status("Account is Locked"));
    Receive(100, MessageBuilder().I32(-9));
    EXPECT_EQ(TakeCalls(), Calls_{});
    EXPECT_EQ(log->Count("SLogin Failed: -9"), 1);
    Receive(100, MessageBuilder().I32(12));
    EXPECT_EQ(session.accountId, 12);
    EXPECT_EQ(TakeCalls(), Status("Disconnecting..."));
    Receive(105, MessageBuilder());
    EXPECT_EQ(TakeCalls(), StatusAnd("Disconnected", "login.SetConnectedState(0)"));
}

TEST_F(LobbyHandlerTest, VersionAnswers) {
    Receive(40, MessageBuilder().I32(-1));
    EXPECT_EQ(TakeCalls(), (Calls_{"ShowLoginScreen()", "login.SetStatus(Version is Expired)"}));
    Receive(40, MessageBuilder().I32(2));
    Receive(40, MessageBuilder().I32(7));
    EXPECT_EQ(TakeCalls(), Calls_{});
    EXPECT_EQ(log->Count("Version is not Latest but good"), 1);
    EXPECT_EQ(log->Count("Version - Unknown subtype"), 1);
}

TEST_F(LobbyHandlerTest, OnlineOnTheLoginAndTheGameConnection) {
    ASSERT_TRUE(manager.Init());
    Connection* login = manager.GetLoginConnection();
    session.connecting = true;
    Receive(50, MessageBuilder().U8(1), login);
    EXPECT_TRUE(session.online);
    EXPECT_FALSE(session.connecting);
    EXPECT_EQ(TakeCalls(), (Calls_{"SetLobbyStatusText(Online)", "RequestServerList()"}));
    ShowScreen(LobbyScreenKind::kLogin);
    Receive(50, MessageBuilder().U8(1), login);
    EXPECT_EQ(TakeCalls(), (Calls_{"SetLobbyStatusText(Online)", "ShowServerScreen(1)"}));

    session.requestPending = true;
    Receive(50, MessageBuilder().U8(1));
    EXPECT_FALSE(session.requestPending);
    EXPECT_EQ(TakeCalls(), (Calls_{"SaveLoginSettings()", "OnGameOnline()"}));
    Receive(50, MessageBuilder().U8(0));
    EXPECT_EQ(TakeCalls(), (Calls_{"ResetServerName()"}));
    manager.DeleteConnections();
}

TEST_F(LobbyHandlerTest, GameServerOfflineAndBackOnline) {
    shell.gameWorld = true;
    shell.uiManager = true;
    Receive(54, MessageBuilder());  // not game-online yet: only the log line
    EXPECT_EQ(TakeCalls(), Calls_{});
    Receive(55, MessageBuilder());
    EXPECT_TRUE(session.gameOnline);
    EXPECT_EQ(TakeCalls(), (Calls_{"ChatSystemMessage(<GAME>,Game is back Online)", "SetGameState(0)"}));
    Receive(54, MessageBuilder());
    EXPECT_FALSE(session.gameOnline);
    EXPECT_EQ(TakeCalls(),
              (Calls_{"ChatSystemMessage(<GAME>,Game is Offline)", "SetGameState(5)", "ResetServerName()"}));
}

struct GameLoginCase {
    const char* name;
    MessageBuilder message;
    const char* text;
};

const GameLoginCase kGameLoginRefusalTestCases[] = {
    GameLoginCase{"Invalid", MessageBuilder().I32(-1), "Game Login - Invalid"},
    GameLoginCase{"Foreign", MessageBuilder().I32(-2), "Game Login - Foreigh"},
    GameLoginCase{"Expired", MessageBuilder().I32(-3), "Game Login - Expired"},
    GameLoginCase{"Text", MessageBuilder().I32(-4).Str("Try later"), "Try later"},
    GameLoginCase{"Other", MessageBuilder().I32(-9), "Game Login - Unknown subtype: -9"}};

class GameLoginRefusalTestRow : public LobbyHandlerTest {
public:
    void ReopensTheSystemListWithTheReason(const GameLoginCase& param) {
        session.requestPending = true;
        Receive(35, param.message);
        EXPECT_FALSE(session.requestPending);
        EXPECT_EQ(TakeCalls(), (Calls_{"ShowServerScreen(1)", std::string("ShowLobbyMessage(") + param.text + ")"}));
        // With the list open, its enter button comes back instead.
        Receive(35, param.message);
        EXPECT_EQ(TakeCalls(),
                  (Calls_{"list.EnableEnterButton(1)", std::string("ShowLobbyMessage(") + param.text + ")"}));
    }
};

TEST(GameLoginRefusalTest, ReopensTheSystemListWithTheReason) {
    for (const GameLoginCase& param : kGameLoginRefusalTestCases) {
        SCOPED_TRACE(param.name);
        testrows::OnFreshFixture<GameLoginRefusalTestRow>(
            [&](GameLoginRefusalTestRow& row) { row.ReopensTheSystemListWithTheReason(param); });
    }
}

TEST_F(LobbyHandlerTest, AcceptedGameLoginTakesTheServerVersion) {
    Receive(35, MessageBuilder().I32(0).I32(0).I32(5));
    EXPECT_EQ(manager.GetLoginServerVersion(), 5);
    EXPECT_EQ(TakeCalls(), (Calls_{"DestroyLobbyMessage()"}));
    Receive(35, MessageBuilder().I32(0).I32(0));  // no version: kept
    EXPECT_EQ(manager.GetLoginServerVersion(), 5);
}

TEST_F(LobbyHandlerTest, DescribedSystemListWithOneSystemEntersItAtOnce) {
    session.requestPending = true;
    Receive(75, MessageBuilder().I32(1).I32(11).I32(40).I32(0).Str("Alpha").Str("The first"));
    EXPECT_EQ(session.systemCount, 1);
    EXPECT_FALSE(session.requestPending);
    EXPECT_EQ(TakeCalls(), (Calls_{"SetServerName(Alpha)", "SubmitSystemEntry(11,0)"}));
}

TEST_F(LobbyHandlerTest, DescribedSystemListWithSeveralSystemsOpensTheListAndSelectsTheRemembered) {
    session.selectedSystem = 12;
    MessageBuilder m;
    m.I32(3);
    m.I32(11).I32(40).I32(0).Str("Alpha").Str("a");
    m.I32(12).I32(7).I32(0x200).Str("Beta").Str("b");
    m.I32(13).I32(0).I32(0).Str("Gamma").Str("c");
    Receive(75, m);
    EXPECT_EQ(session.systemCount, 3);
    EXPECT_EQ(TakeCalls(), (Calls_{"ShowServerScreen(0)", "list.AddServer(Alpha,11,40,0,0,a)",
                                   "list.AddServer(Beta,12,7,512,1,b)", "list.AddServer(Gamma,13,0,0,-1,c)"}));
}

TEST_F(LobbyHandlerTest, SystemListRowsCountsAndFlagsNeedTheList) {
    MessageBuilder list;
    list.I32(2).I32(11).I32(1).I32(0).Str("Alpha").I32(12).I32(2).I32(0).Str("Beta");
    Receive(72, list);
    Receive(71, MessageBuilder().I32(1).I32(11).I32(9));
    Receive(74, MessageBuilder().I32(11).I32(0x1000));
    EXPECT_EQ(TakeCalls(), Calls_{});

    ShowScreen(LobbyScreenKind::kSystemList);
    session.selectedSystem = 12;
    Receive(72, list);
    Receive(71, MessageBuilder().I32(1).I32(11).I32(9));
    Receive(74, MessageBuilder().I32(11).I32(0x1000));
    EXPECT_EQ(TakeCalls(), (Calls_{"list.AddServer(Alpha,11,1,0,-1,null)", "list.AddServer(Beta,12,2,0,1,null)",
                                   "list.SetUserCount(11,9)", "list.SetServerFlags(11,4096)"}));
    EXPECT_EQ(log->Count("Server ID=11, flags=1000"), 1);

    // No remembered system: rows are added selecting the first.
    session.selectedSystem = -1;
    Receive(72, list);
    EXPECT_EQ(TakeCalls(), (Calls_{"list.AddServer(Alpha,11,1,0,0,null)", "list.AddServer(Beta,12,2,0,0,null)"}));
}

TEST_F(LobbyHandlerTest, SystemEntryWithAddressConnectsANewGameConnectionThenReusesIt) {
    ASSERT_TRUE(manager.Init());
    zxtest::TestServer game;
    ASSERT_TRUE(game.Listen());
    Connection* login = manager.GetLoginConnection();
    MessageBuilder answer;
    answer.I32(0).Str("127.0.0.1").I32(game.Port()).Str("TICKET-0123456789");

    Receive(73, answer, login);
    Connection* first = manager.GetGameConnection();
    ASSERT_NE(first, login);
    EXPECT_TRUE(first->IsOpen());
    EXPECT_STREQ(session.gameTicket, "TICKET-0123456789");
    EXPECT_EQ(TakeCalls(), (Calls_{"DestroyLobbyMessage()"}));

    Receive(73, answer, login);
    EXPECT_EQ(manager.GetGameConnection(), first);
    EXPECT_TRUE(first->IsOpen());
    EXPECT_EQ(log->Count("Ticket='[redacted]'"), 2);
    EXPECT_EQ(log->Count("TICKET-0123456789"), 0);
    EXPECT_EQ(log->Count("Connecting to Distribution Server..."), 2);
    manager.DeleteConnections();
}

TEST_F(LobbyHandlerTest, SystemEntryRefusals) {
    session.requestPending = true;
    ShowScreen(LobbyScreenKind::kSystemList);
    Receive(73, MessageBuilder().I32(-8).I32(4).I32(30).I32(120));
    EXPECT_FALSE(session.requestPending);
    auto* list = LobbyScreens().SystemList();
    EXPECT_EQ(list->queuePosition, 4);
    EXPECT_EQ(list->queueLength, 30);
    EXPECT_FLOAT_EQ(list->retryCountdown, 120.0f);
    EXPECT_EQ(list->retryExtra, 4);  // the retry asks again with the queue's first number
    EXPECT_EQ(TakeCalls(), (Calls_{"list.EnableEnterButton(1)", "list.RefreshSelectedRow()",
                                   "ShowLobbyMessage(System is queued.)"}));

    Receive(73, MessageBuilder().I32(-5).Str("Closed for repairs"));
    EXPECT_EQ(list->queuePosition, 0);
    EXPECT_EQ(list->retryExtra, 0);
    EXPECT_EQ(TakeCalls(), (Calls_{"list.EnableEnterButton(1)", "ShowLobbyMessage(Closed for repairs)"}));
    Receive(73, MessageBuilder().I32(-6));
    Receive(73, MessageBuilder().I32(-42));
    EXPECT_EQ(TakeCalls(), (Calls_{"list.EnableEnterButton(1)", "ShowLobbyMessage(System is locked.)",
                                   "list.EnableEnterButton(1)", "ShowLobbyMessage(Failed to enter system.)"}));

    Receive(73, MessageBuilder().I32(1));
    EXPECT_EQ(TakeCalls(), (Calls_{"DestroyLobbyMessage()", "LoadCharacterView()"}));
}

}  // namespace
}  // namespace lobbytest
