// The login flow, the lobby screens' logic and the world entry against recording screens and world hooks, with a
// loopback server standing in for the login service where bytes on the wire matter.
#include "app/login_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/lobby_scene.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/startup.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "net/connection.h"
#include "net/messages/lobby_shell.h"
#include "net/net_app.h"
#include "net/net_manager.h"
#include "net/packet_buffer.h"
#include "net/tests/net_test_support.h"
#include "platform/steam/steam.h"
#include "platform/window/main_window.h"
#include "tools/scripted_server.h"
#include "tools/test_server.h"
#include "ui/lobby/char_select_services.h"
#include "ui/lobby/lobby_actions.h"
#include "ui/lobby/lobby_character.h"
#include "ui/lobby/lobby_screens.h"

namespace {

using Bytes = std::vector<uint8_t>;
// One shared log for the whole test program. The recording screens and the hook lambdas append to
// it in call order, SetUp empties it before each test, and tests with tables clear it again
// between cases so that a count belongs to one case.
std::vector<std::string> g_events;

void Note(const std::string& what) {
    g_events.push_back(what);
}

// Counts entries equal to the whole text, not ones that merely contain it. "chars.key Y" therefore
// does not count "chars.key Y ctrl", and a status is counted only with its full "login.status "
// prefix.
int Count(const std::string& what) {
    int n = 0;
    for (const std::string& e : g_events)
        n += e == what ? 1 : 0;
    return n;
}

// ---- Recording screens, acting as the player ----------------------------------------------------------------------
class FakeLogin final : public LoginScreen {
public:
    Glyph* LoadResources(Glyph*, int) override { return nullptr; }
    void PrepareControls(const char* name, bool remember) override {
        Note(std::string("login.prepare ") + name + (remember ? " 1" : " 0"));
    }
    // Keeps the text twice: the event tells how often a status was shown, while the member holds
    // just the latest one. A test can wait for the first and then check that nothing replaced it.
    void SetStatus(const char* text) override {
        status = text;
        Note(std::string("login.status ") + text);
    }
    void SetConnectedState(int) override {}
    // The mode is stored in the base class's member, which tests also write directly to put the
    // window in security-word mode without a server asking for it.
    void SetSecurityWordMode(bool on) override {
        securityWordMode = on ? 1 : 0;
        Note(on ? "login.security 1" : "login.security 0");
    }
    // The player's log-in click with what they typed.
    void LogIn() override {
        // The click is recorded even when nothing was typed, which lets the button test press
        // log-in without starting a connection. Once a name is typed, the same click goes on into
        // StartLogin, as the road tests need.
        Note("login.login");
        if (!typedName.empty())
            StartLogin(false, typedName.c_str(), GetAppObject(), typedPassword.c_str(), true);
    }
    bool OnKey(int key) override { return key == 'K'; }
    std::string status;
    std::string typedName;
    std::string typedPassword;
};

// Keeps a single row as its selection in place of a real list. An id of -1 means nothing is
// selected, and tests set the selection members directly when they need a particular system.
class FakeSystemList final : public LobbyScreen {
public:
    Glyph* LoadResources(Glyph*, int) override { return nullptr; }
    void SetBackground() override {}
    // Records the call but leaves the selection as it is. Because AddServer ignores rows while
    // something is selected, a different system can be picked up only by a new screen object or
    // after a test resets selectedId.
    void ClearList() override { Note("list.clear"); }
    // The player picks the first system listed.
    void AddServer(const char* name, int32_t id, int32_t, uint32_t flags, int32_t, const char*) override {
        if (selectedId >= 0)
            return;
        selectedName = name;
        selectedId = id;
        selectedFlags = flags;
    }
    int32_t SetUserCount(int32_t, int32_t) override { return -1; }
    int32_t SetServerFlags(int32_t, uint32_t) override { return -1; }
    void RefreshSelectedRow() override {}
    // Without a selection the outputs stay untouched and the caller must go by the return value. A
    // selected row with an empty name is reported as a null name, so callers have to cope with
    // that too.
    bool GetSelectedSystem(const char** name, uint32_t* flags, int32_t* id) override {
        if (selectedId < 0)
            return false;
        *name = selectedName.empty() ? nullptr : selectedName.c_str();
        *flags = selectedFlags;
        *id = selectedId;
        return true;
    }
    void EnableEnterButton(bool enable) override { enterEnabled = enable; }
    bool IsEnterButtonEnabled() const override { return enterEnabled; }
    std::string selectedName;
    uint32_t selectedFlags = 0;
    int32_t selectedId = -1;
    bool enterEnabled = false;
};

// Models the room list as plain names, enough to tell whether opening the screen clears it before
// or after the set-up. The user and line calls have no effect.
class FakeChat final : public ChatLobbyScreen {
public:
    Glyph* LoadResources(Glyph*, int) override { return nullptr; }
    // The set-up shows a sample room, as the screen does offline.
    void InitLists() override { rooms = {"sample"}; }
    void ClearRooms() override { rooms.clear(); }
    // Appends without looking for an existing room of that id, so the vector shows each call made
    // since the last clear.
    void SetRoom(const char* name, int32_t, int32_t, int32_t) override { rooms.push_back(name); }
    int32_t RemoveRoom(int32_t) override { return -1; }
    int32_t SetRoomUsers(int32_t, int32_t) override { return -1; }
    int32_t SetRoomFlags(int32_t, int32_t) override { return -1; }
    void AddLine(int32_t, int32_t, const char*) override {}
    void UserEntered(const char*, int32_t, int32_t) override {}
    void UserLeft(int32_t, int32_t) override {}
    int32_t SelectedRoom() const override { return 5; }
    bool IsLineEdit(const Glyph*) const override { return true; }
    void SendTypedLine() override { Note("chat.send"); }
    void LeaveRooms() override { Note("chat.leave"); }
    std::vector<std::string> rooms;
};

// Records what the character selection is told to do. The events separate first entry, refreshes,
// timeouts and lost connections, which the flow delivers through different methods.
class FakeChars final : public CharSelectScreen {
public:
    // The screen has no glyph. That matters for the world entry, which takes a screen without one
    // as having no selection and stores slot 255 whatever selectedSlot says.
    Glyph* LoadResources(Glyph*, int) override { return nullptr; }
    // Setting ready is what lets LobbyUpdate go past the loading display. Showing the character
    // view alone does not set it, and the timeout test uses that gap to see both sides.
    void EnterSelection() override {
        ready = 1;
        Note("chars.enter");
    }
    void RefreshCharacterList() override { Note("chars.refresh"); }
    void OnConnectionLost() override { Note("chars.lost"); }
    void OnRequestTimeout() override { Note("chars.timeout"); }
    // Hands out the address of a plain int per slot; the screen itself never reads the record's
    // contents. The array has six elements, so valid slots are 0 to 5.
    const void* CharacterRecord(int slot) override { return &records[slot]; }
    void ReleaseScene(const void*) override { Note("chars.release"); }
    void AddCharacter(int index, const void*) override { Note("chars.add " + std::to_string(index)); }
    void SetSlotAppearance(int, uint16_t, uint16_t) override {}
    void EnableCreateButton() override { Note("chars.create"); }
    void SetMode(int) override {}
    void Command(int, int32_t) override {}
    void ShowCreateError(int32_t) override {}
    void ShowEnterError(int32_t) override {}
    void ChooseCharacter() override {}
    // The Ctrl state becomes part of the event text, so the same letter with and without Ctrl
    // gives two different events. Returning true reports each key as handled.
    bool OnKey(int key, bool ctrl) override {
        Note("chars.key " + std::string(1, static_cast<char>(key)) + (ctrl ? " ctrl" : ""));
        return true;
    }
    int records[6] = {};
};

// ---- The world as the entry sees it --------------------------------------------------------------------------------
bool g_world = false;
// Decides what createWorldAndUi leaves behind. When false, the call is still recorded but g_world
// stays false, which is how the entry finds out that making the world failed.
bool g_worldCanBeMade = true;

// Replaces the world, the loading text, the sounds and the message box by lambdas that record or
// answer from the two globals. A single g_world answers for the world and its UI manager alike, so
// the two cannot disagree in a test.
void InstallWorldFakes() {
    WorldEntryServices& w = WorldEntry();
    w.worldExists = [] { return g_world; };
    w.uiManagerExists = [] { return g_world; };
    // There is no result to return: success shows only through worldExists afterwards. With
    // g_worldCanBeMade false the flow sees no world and has to go back to the lobby.
    w.createWorldAndUi = [](AppObject*, Glyph*) {
        Note("world.create");
        g_world = g_worldCanBeMade;
    };
    w.firstEntryHud = [] { Note("world.firstEntry"); };
    w.copyBackBuffer = [] {
        Note("world.copy");
        return true;
    };
    w.storeAppearance = [](int slot) { Note("world.store " + std::to_string(slot)); };
    // Two characters are reported but only slot 0 has a model. Returning from the world should
    // therefore add slot 0 exactly once, which the leave tests check with "chars.add 0".
    w.characterCount = [] { return 2; };
    w.characterHasModel = [](int slot) { return slot == 0; };
    w.updateSceneOnce = [] { Note("world.sceneUpdate"); };
    World().exists = [] { return g_world; };
    World().destroy = [] { g_world = false; };
    LoginServices& h = LoginHooks();
    h.loadGameUI = [](AppObject*) { return true; };
    h.loadLobbyWorld = [](AppObject*) { Note("lobbyWorld.load"); };
    // A null text is a legal argument here and is recorded as "loading -", since building a
    // std::string from a null pointer would be undefined behaviour.
    h.loadingStatus = [](const char* text) { Note(std::string("loading ") + (text ? text : "-")); };
    h.playUISound = [](const char* name) { Note(std::string("sound ") + name); };
    h.messageBox = [](const char* text) { Note(std::string("box ") + text); };
    h.lobbyMovieExists = [] { return true; };
    h.setLobbyVariable = [](const char* name, const char* value) { Note(std::string(name) + "=" + value); };
}

// The transport's view of the application: the socket events reach the login flow.
class FlowNetApp final : public INetApplication {
public:
    uint8_t GetGameState() const override { return LoginFlow().gameState; }
    // The leading :: picks the free function of the login flow. Without it the name lookup would
    // stop at this class's own member, which takes a single argument, and the call would not
    // compile.
    void SendLogin(Connection* connection) override { ::SendLogin(connection, GetAppObject()); }
    // Here the :: matters even more: the member has the same name and the same parameter, so an
    // unqualified call would compile and recurse into itself without end.
    void OnConnectionLost(Connection* connection) override { ::OnConnectionLost(connection); }
    wnd::WindowHandle GetMainWindow() const override { return window; }
    void* GetResourceContext() const override { return nullptr; }
    wnd::WindowHandle window = nullptr;
};

// Gives each screen type a factory function of the same signature, as SetFactory takes. Each call
// creates a new object, so state kept in a fake starts afresh whenever the registry makes the
// screen again.
template <typename T>
AppScreen* Make() {
    return new T;
}

// Writable storage with static lifetime for LoadFromText, so the text neither sits in a string
// literal nor ends with the LoadConfig call.
char g_configText[128];

class LoginFlowTest : public ::testing::Test {
protected:
    // Starts from reset global state, because the services, hooks, settings and screens are all
    // process-wide. The order counts: resets come first, then the fake factories, then
    // InstallLoginFlow, and InstallWorldFakes after it so that its assignments are the ones left
    // in the tables.
    void SetUp() override {
        ResetAppServices();
        ResetOwnerHooks();
        ResetSettingsState();
        ResetShellResources();
        ResetLoginFlow();
        ResetLoginHooks();
        wnd::ResetMainWindowState();
        steam::ResetSteamState();
        LobbyScreenRegistry& screens = LobbyScreens();
        screens.Reset();
        screens.SetFactory(LobbyScreenKind::kLogin, Make<FakeLogin>);
        screens.SetFactory(LobbyScreenKind::kSystemList, Make<FakeSystemList>);
        screens.SetFactory(LobbyScreenKind::kChatRooms, Make<FakeChat>);
        screens.SetFactory(LobbyScreenKind::kCharSelect, Make<FakeChars>);
        g_events.clear();
        g_world = false;
        g_worldCanBeMade = true;
        InstallLoginFlow();
        InstallWorldFakes();
        SetAppObject(&app_);
    }
    // Takes down what Connect may have made; in tests without Connect the pointers are null and
    // those steps do nothing. The global manager pointer is cleared before the delete so that it
    // never refers to a destroyed object, and the window outlives the manager whose socket events
    // it receives.
    void TearDown() override {
        SetNetManager(nullptr);
        delete net_;
        net_ = nullptr;
        SetNetApplication(nullptr);
        if (window_)
            wnd::DestroyWindow(window_);
        // Runs messages still queued after the window is gone, so that they are not left for the
        // next test, which shares the same message queue.
        wnd::PumpMessages(10000);
        SetAppObject(nullptr);
        LobbyScreens().Reset();
        UnregisterLobbyPacketHandlers();
        ResetAppServices();
        ResetOwnerHooks();
        ResetLoginHooks();
        ResetLoginFlow();
        ResetSettingsState();
        ResetShellResources();
        wnd::ResetMainWindowState();
        // The Steam test registers a backend that is a local variable of its body and no longer
        // exists at this point. Dropping the pointer before the reset keeps the later calls from
        // reaching it.
        steam::SetSteamBackend(nullptr);
        steam::ResetSteamState();
    }

    // A network manager whose login connection is connected to the loopback server; encoding is its cipher flag.
    void Connect(bool encoding) {
        // The window has to exist first, because socket events arrive as messages to it and the
        // manager finds it through the application object. No socket is opened to the server yet:
        // tests do that through StartLogin or Connection::Connect and then call Accept.
        wnd::WindowDesc desc;
        desc.proc = nettest::SocketWindowProc;
        window_ = wnd::CreateWindow(desc);
        netApp_.window = window_;
        SetNetApplication(&netApp_);
        net_ = new NetManager(encoding);
        ASSERT_TRUE(net_->Init());
        SetNetManager(net_);
        // Listening comes before Port is read, since the settings take whatever port the listener
        // received. Nothing is hard-coded, so parallel test runs do not compete for one number.
        ASSERT_TRUE(server_.Listen());
        BoundedStrCopy(g_userSettings.serverHost, "127.0.0.1", sizeof g_userSettings.serverHost);
        g_userSettings.port = server_.Port();
    }
    // Connects through StartLogin; the socket callback sends the login.
    void LogInThroughSocket() {
        // Ends in one of two states: "Logging in..." when the login went out, or "Login Error"
        // when the flow refused to send it. Waiting for either lets the plain-connection test use
        // the same helper without running into the pump's limit.
        StartLogin(false, g_userSettings.accountName, &app_, g_userSettings.password, false);
        ASSERT_TRUE(server_.Accept());
        ASSERT_TRUE(nettest::PumpUntil(
            [] { return Count("login.status Logging in...") > 0 || Count("login.status Login Error") > 0; }));
    }
    void LoadConfig(const char* text) {
        BoundedStrCopy(g_configText, text, sizeof g_configText);
        ASSERT_TRUE(app_.configuration.LoadFromText(g_configText));
    }
    // The next message the server receives.
    zxtest::ReceivedMessage Next() {
        // Uses EXPECT because ASSERT cannot be used in a function that returns a value. When
        // nothing arrives, the failure is recorded and an unfilled message is returned, so the
        // caller's own checks usually fail as well.
        zxtest::ReceivedMessage m;
        EXPECT_TRUE(server_.Expect(&m));
        return m;
    }
    // A marker the flow never sends by itself: whatever arrives before it was sent by the flow.
    void SendMarker() { net_->GetLoginConnection()->SendInt32(999, 0); }

    AppObject app_;
    FlowNetApp netApp_;
    wnd::WindowHandle window_ = nullptr;
    NetManager* net_ = nullptr;
    zxtest::TestServer server_;
};

// ---- Login ----------------------------------------------------------------------------------------------------------
TEST_F(LoginFlowTest, StartLoginFallsBackToTheDefaultHostAndPort) {
    struct Case {
        const char* host;
        int port;
        const char* wantHost;
        int wantPort;
    };
    // An empty host gives the default host, and a port of 0 or below gives 3000. The last row
    // checks that usable values pass through unchanged: "login.example" and 4100 stay as they are.
    const Case cases[] = {
        {"", 0, kDefaultLoginHost, 3000},
        {"", -1, kDefaultLoginHost, 3000},
        {"login.example", 4100, "login.example", 4100},
    };
    for (const Case& c : cases) {
        // The reset is needed for each row, because StartLogin leaves connecting set and a start
        // during a running attempt is ignored. Without it the second row would test nothing.
        ResetLoginFlow();
        BoundedStrCopy(g_userSettings.serverHost, c.host, sizeof g_userSettings.serverHost);
        g_userSettings.port = c.port;
        // No network manager: the attempt stops before a socket is touched.
        StartLogin(false, "name", &app_, "secret", true);
        EXPECT_STREQ(g_userSettings.serverHost, c.wantHost);
        EXPECT_EQ(g_userSettings.port, c.wantPort);
        EXPECT_TRUE(LoginFlow().session.connecting);
        // The connection attempt gets 12 seconds. Sending the login later replaces this by 20, so
        // the two values tell the phases apart.
        EXPECT_EQ(LoginFlow().session.secondsLeft, 12.0f);
        EXPECT_EQ(g_userSettings.loginRequested, 1);
    }
    // A second start while connecting changes nothing.
    g_userSettings.port = 4200;
    StartLogin(false, "other", &app_, "pw", false);
    EXPECT_EQ(g_userSettings.port, 4200);
}

TEST_F(LoginFlowTest, StartLoginWithoutNameOrPasswordDoesNothing) {
    // Null and empty are treated differently: a null name or password is ignored without a trace,
    // while an empty one makes the login window show a message, as the next test checks.
    StartLogin(true, nullptr, &app_, "secret", true);
    StartLogin(true, "name", &app_, nullptr, true);
    EXPECT_FALSE(LoginFlow().session.connecting);
    EXPECT_EQ(LoginFlow().session.secondsLeft, 0.0f);
    EXPECT_EQ(g_userSettings.accountName[0], '\0');
    EXPECT_EQ(g_userSettings.rememberPassword, 0);
}

// A login that cannot go out or does not get through says why on the login window: an empty name or password is
// refused at once without a connection; a server that refuses the connection (a wrong port) was being connected to
// and could not be reached.
TEST_F(LoginFlowTest, ALoginThatCannotGoOutOrGetThroughSaysWhy) {
    struct Case {
        const char* name;
        const char* account;
        const char* password;
        bool closedPort;
        const char* status;
    };
    const Case cases[] = {
        {"EmptyPassword", "ann", "", false, "Please enter your account name and password."},
        {"EmptyName", "", "pw", false, "Please enter your account name and password."},
        {"WrongPort", "ann", "pw", true, "The login server could not be reached."},
    };
    Connect(true);
    // A port nobody listens on: a listener's, closed again.
    int closedPort = 0;
    {
        zxtest::TestServer closed;
        ASSERT_TRUE(closed.Listen());
        closedPort = closed.Port();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLoginFlow();
        // The empty-field rows get the working server's port on purpose. If the flow did try to
        // connect, "Connecting..." would appear, so its absence shows that the refusal came before
        // the network.
        g_userSettings.port = c.closedPort ? closedPort : server_.Port();
        ShowLoginScreen(&app_);
        StartLogin(false, c.account, &app_, c.password, true);
        const std::string want = std::string("login.status ") + c.status;
        if (c.closedPort) {
            EXPECT_EQ(Count("login.status Connecting..."), 1);
            // The refusal arrives as a socket event through the window's messages, so it has to be
            // pumped for. The rows with an empty field are decided inside StartLogin and need no
            // waiting.
            ASSERT_TRUE(nettest::PumpUntil([&] { return Count(want) > 0; }));
        } else {
            EXPECT_FALSE(LoginFlow().session.connecting);
            EXPECT_EQ(Count("login.status Connecting..."), 0);
        }
        EXPECT_EQ(Count(want), 1);
        EXPECT_EQ(static_cast<FakeLogin*>(LobbyScreens().Login())->status, c.status);
        EXPECT_FALSE(LoginFlow().session.connecting);
        // The two empty-field rows expect the same text, so events left over from the first would
        // make the second count 2.
        g_events.clear();
    }
}

TEST_F(LoginFlowTest, CipheredLoginSendsGreetingThenAccountLoginWithOrWithoutTag) {
    Connect(true);
    ShowLoginScreen(&app_);
    BoundedStrCopy(g_userSettings.accountName, "ann", sizeof g_userSettings.accountName);
    BoundedStrCopy(g_userSettings.password, "pw1", sizeof g_userSettings.password);
    BoundedStrCopy(g_userSettings.registryTag, "tag7", sizeof g_userSettings.registryTag);
    // Set before the login goes out, because the login copies it into the session. Later system
    // lists then select system 12 instead of starting without a choice.
    app_.selectedSystem = 12;  // as the settings remember it
    LogInThroughSocket();
    // The system lists answering the login select the remembered system.
    EXPECT_EQ(LoginFlow().session.selectedSystem, 12);
    // The greeting, message 0, goes ahead of each login. The account login follows as message 32
    // with name, password, a fixed string, a flags value and, when there is a registry tag, the
    // tag itself.
    zxtest::ReceivedMessage m = Next();
    EXPECT_EQ(m.id, 0);
    EXPECT_EQ(m.payload, zxtest::MessageBuilder().Str("-GAME_USER-").Data());
    m = Next();
    EXPECT_EQ(m.id, 32);
    // Flags and tag belong together: with "tag7" the flags are 4 and the tag follows; without one
    // they are 0 and the payload ends there. The exact byte comparison also catches an empty
    // string sent after the 0.
    EXPECT_EQ(m.payload, zxtest::MessageBuilder().Str("ann").Str("pw1").Str("AAA").I32(4).Str("tag7").Data());
    EXPECT_EQ(LoginFlow().session.secondsLeft, 20.0f);

    // Logged in again on the open connection: no tag, flags 0 and nothing after them.
    g_userSettings.registryTag[0] = '\0';
    // Stands for an answered attempt. With connecting still set, StartLogin would return at once;
    // with it cleared and the socket open, greeting and login go out directly without a new
    // connection.
    LoginFlow().session.connecting = false;
    StartLogin(false, "ann", &app_, "pw1", false);
    EXPECT_EQ(Next().id, 0);
    m = Next();
    EXPECT_EQ(m.payload, zxtest::MessageBuilder().Str("ann").Str("pw1").Str("AAA").I32(0).Data());
}

// With encoding off the password would travel readable, so the flow ends the attempt with "Login
// Error" and a cleared countdown instead of sending it. Even the greeting is held back, which is
// why the marker is the first message the server sees.
TEST_F(LoginFlowTest, PlainConnectionGetsNoCredentialsUnlessAllowed) {
    Connect(false);
    ShowLoginScreen(&app_);
    BoundedStrCopy(g_userSettings.accountName, "ann", sizeof g_userSettings.accountName);
    BoundedStrCopy(g_userSettings.password, "pw1", sizeof g_userSettings.password);
    LogInThroughSocket();
    EXPECT_EQ(LobbyScreens().Login()->securityWordMode, 0);
    EXPECT_EQ(static_cast<FakeLogin*>(LobbyScreens().Login())->status, "Login Error");
    EXPECT_FALSE(LoginFlow().session.connecting);
    EXPECT_EQ(LoginFlow().session.secondsLeft, 0.0f);
    // The security-word login is a second way to send account data and has to obey the same rule.
    // It is called directly here, since no server has asked for it.
    SendSecurityWordLogin("word");
    SendMarker();
    EXPECT_EQ(Next().id, 999);  // neither the greeting, the login nor the security-word login went out

    // The setting is read when the login is sent, so loading it now is enough to let the same open
    // connection through. Greeting and login then go out in the usual order.
    LoadConfig("AllowPlainLogin=1\n");
    SendLogin(net_->GetLoginConnection(), &app_);
    EXPECT_EQ(Next().id, 0);
    EXPECT_EQ(Next().id, 32);
}

TEST_F(LoginFlowTest, SteamLoginNeedsAValidIdentityElseFallsBack) {
    Connect(true);
    struct Case {
        uint64_t id;
        const char* name;
        int wantId;  // -1: only the greeting
        uint8_t steamAfter;
    };
    // In a Steam id the top byte is the universe and the low 32 bits are the account number.
    // 0x0110000100001234 has universe 1 and a nonzero account, so it is used; the other ids lack
    // one of the two and the flow turns to the account name, or stops after the greeting if that
    // is empty.
    const Case cases[] = {
        {0x0110000100001234ull, "", 36, 1},     // individual, public universe
        {0x0110000100000000ull, "ann", 32, 0},  // account number 0
        {0x0010000100001234ull, "ann", 32, 0},  // universe 0
        {0x0110000100000000ull, "", -1, 0},     // invalid, and no name to fall back on
    };
    steam::SteamBackend backend;
    backend.startSucceeds = true;
    steam::SetSteamBackend(&backend);
    // The backend has to be set, with startSucceeds true, before this call, since it is what
    // answers the start. A failed start would leave no identity to test.
    ASSERT_EQ(SteamAPI_Init(), 1);
    Connection* login = net_->GetLoginConnection();
    ASSERT_TRUE(login->Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.Accept());
    // All rows share one connection. Each ends with its own marker, so an extra or missing message
    // shows up in the row that caused it rather than shifting the following ones.
    for (const Case& c : cases) {
        backend.steamId = c.id;
        g_userSettings.steamLogin = 1;
        BoundedStrCopy(g_userSettings.accountName, c.name, sizeof g_userSettings.accountName);
        BoundedStrCopy(g_userSettings.password, "pw", sizeof g_userSettings.password);
        SendLogin(login, &app_);
        SendMarker();
        EXPECT_EQ(Next().id, 0);
        // After the greeting this is either the login or, for the row with wantId -1, already the
        // marker. The branches read one message more when a login was expected, so that m holds
        // the marker in each case below.
        zxtest::ReceivedMessage m = Next();
        if (c.wantId == 36) {
            EXPECT_EQ(m.id, 36);
            EXPECT_EQ(m.payload, zxtest::MessageBuilder().U64(c.id).Str("AAA").I32(0).Data());
            m = Next();
        } else if (c.wantId == 32) {
            EXPECT_EQ(m.id, 32);
            m = Next();
        }
        EXPECT_EQ(m.id, 999) << std::hex << c.id;
        // A fallback also clears the stored Steam choice, so the next attempt starts with the
        // account login. Only the valid id leaves it at 1.
        EXPECT_EQ(g_userSettings.steamLogin, c.steamAfter) << std::hex << c.id;
    }
    SteamAPI_Shutdown();
}

TEST_F(LoginFlowTest, LoginRetryWaitsOnFramesAndLeavingTheCharacterViewCancelsIt) {
    Connect(true);
    BoundedStrCopy(g_userSettings.accountName, "ann", sizeof g_userSettings.accountName);
    BoundedStrCopy(g_userSettings.password, "pw", sizeof g_userSettings.password);
    Connection* login = net_->GetLoginConnection();
    ASSERT_TRUE(login->Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.Accept());
    // Makes the character view current first, so that showing the system list further down really
    // is leaving it and the cancellation can be seen.
    ShowCharacterView(nullptr, false);
    ScheduleLoginRetry(login, 500);
    // The wait is given in milliseconds and counted down in seconds of frame time: 0.5 - 0.3
    // leaves 0.2, and the next frame of 0.25 passes zero and sends the login. The call returns
    // true only in the frame that sends.
    EXPECT_FALSE(RunLoginRetry(0.3f));
    EXPECT_TRUE(RunLoginRetry(0.25f));
    EXPECT_FALSE(RunLoginRetry(1.0f));  // once per answer
    EXPECT_EQ(Next().id, 0);
    EXPECT_EQ(Next().id, 32);

    ScheduleLoginRetry(login, 500);
    ShowSystemList(&app_, nullptr, false);
    // A whole second would be more than enough for the 500 ms wait, so the false result comes from
    // the cancellation. The marker then confirms that no login reached the server.
    EXPECT_FALSE(RunLoginRetry(1.0f));
    SendMarker();
    EXPECT_EQ(Next().id, 999);
}

// ---- Systems, lists, buttons ----------------------------------------------------------------------------------------
TEST_F(LoginFlowTest, EnterSelectedSystemByFlagsAndName) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool sent;
        bool sandbox;
        bool normal;
    };
    // Any of the flags 0x200, 0x1000, 0x2000 and 0x8000 stops the entry. "Sandbox" anywhere in the
    // name marks a sandbox system, which also stays normal even with 0x4000 set. Otherwise
    // "Design" in the name or the flag 0x4000 makes it not normal; the match is case-sensitive, so
    // "design" is still normal.
    const Case cases[] = {
        {"Alpha", 0x0, true, false, true},
        {"Alpha", 0x200, false, false, true},
        {"Alpha", 0x1000, false, false, true},
        {"Alpha", 0x2000, false, false, true},
        {"Alpha", 0x8000, false, false, true},
        {"My Sandbox", 0x0, true, true, true},
        {"Sandbox Design", 0x4000, true, true, true},
        {"Design 2", 0x0, true, false, false},
        {"design", 0x0, true, false, true},
        {"Beta", 0x4000, true, false, false},
    };
    // With 0 the entry would take the offline path straight to the character selection and no
    // request would become pending.
    g_userSettings.loginRequested = 1;
    ShowSystemList(&app_, nullptr, false);
    auto* list = static_cast<FakeSystemList*>(LobbyScreens().SystemList());
    for (const Case& c : cases) {
        LoginFlow().session.requestPending = false;
        // Both results start as the opposite of what the row expects, so a flag that
        // EnterSelectedSystem forgets to write fails the check instead of passing by luck.
        LoginFlow().sandboxSystem = !c.sandbox;
        LoginFlow().normalSystem = !c.normal;
        list->enterEnabled = true;
        list->selectedName = c.name;
        list->selectedFlags = c.flags;
        list->selectedId = 17;
        app_.selectedSystem = -1;
        EnterSelectedSystem();
        EXPECT_EQ(LoginFlow().session.requestPending, c.sent) << c.name << " " << c.flags;
        // A refused entry leaves the system results as they were, so the sandbox and normal
        // columns have no meaning for those rows.
        if (!c.sent)
            continue;
        EXPECT_EQ(LoginFlow().sandboxSystem, c.sandbox) << c.name;
        EXPECT_EQ(LoginFlow().normalSystem, c.normal) << c.name;
        EXPECT_EQ(app_.shard, c.name);
        EXPECT_EQ(app_.selectedSystem, 17);
        // The lists of the lobby session select it from now on.
        EXPECT_EQ(LoginFlow().session.selectedSystem, 17);
        // The button is switched off while the request runs, to keep a second click from sending
        // another. A timeout or a lost game connection has to bring it back.
        EXPECT_FALSE(list->enterEnabled);
    }
}

TEST_F(LoginFlowTest, SystemEntryOfflineGoesStraightToTheCharacterSelection) {
    g_userSettings.loginRequested = 0;
    app_.selectedSystem = 9;
    // With loginRequested at 0 there is no server to ask, so nothing becomes pending and the
    // character selection is built within this call. No network manager exists in this test.
    SendSystemEntry(0, &app_, 0);
    EXPECT_FALSE(LoginFlow().session.requestPending);
    ASSERT_NE(LobbyScreens().CharSelect(), nullptr);
    EXPECT_TRUE(LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect));
    EXPECT_EQ(Count("lobbyWorld.load"), 1);
    EXPECT_EQ(Count("chars.enter"), 1);
    EXPECT_EQ(Count("chars.refresh"), 1);
    // Shown again: the lobby world is not loaded a second time.
    ShowCharacterSelection(&app_);
    // The lobby world is loaded on the first showing only, while the list is refreshed on each
    // one: one load and two refreshes after two showings.
    EXPECT_EQ(Count("lobbyWorld.load"), 1);
    EXPECT_EQ(Count("chars.refresh"), 2);
}

// What the lobby screens call above them: every entry filled by the login flow, the RTF reader included; the
// session values come from the login answers.
TEST_F(LoginFlowTest, LobbyActionsAreFilled) {
    // The whole chain is one condition, so a failure tells that some entry is null but not which
    // one. The character tables in the next test are checked by name instead.
    const LobbyActions& a = LobbyActionTable();
    EXPECT_TRUE(a.startLogin && a.sendSecurityWordLogin && a.enterSelectedSystem && a.sendChatEntry && a.sendChatLine &&
                a.sendLeaveChat && a.online && a.chatName && a.accountPair && a.lastChosenSystem && a.paletteColour &&
                a.storedPassword && a.skinName && a.dataDir);
    ASSERT_NE(a.readRtf, nullptr);
    std::string notes;
    const char rtf[] = "{\\rtf1 Release 2\\par Fixes}";
    // The length leaves out the terminating zero, and the reader passes characters one at a time
    // to the callback with the given pointer. The \rtf1 control word and the space ending it
    // disappear, and \par becomes a newline, giving "Release 2", a line break and "Fixes".
    a.readRtf(rtf, sizeof rtf - 1, [](void* out, char c) { static_cast<std::string*>(out)->push_back(c); }, &notes);
    EXPECT_EQ(notes, "Release 2\nFixes");
    LobbySession& s = LoginFlow().session;
    s.accountId = 4711;
    s.accountValue2 = 9;
    s.online = true;
    BoundedStrCopy(s.chatName, "Pilot", sizeof s.chatName);
    app_.selectedSystem = 12;
    int32_t low = 0, high = 0;
    // The low half comes from accountId and the high half from accountValue2. The different values
    // 4711 and 9 would show the two being swapped.
    a.accountPair(&low, &high);
    EXPECT_EQ(low, 4711);
    EXPECT_EQ(high, 9);
    EXPECT_TRUE(a.online());
    EXPECT_STREQ(a.chatName(), "Pilot");
    EXPECT_EQ(a.lastChosenSystem(), 12);
    // No game connection: the chat requests go nowhere.
    a.sendChatLine("hi");
    a.sendLeaveChat();
    // The screens this flow does not make itself come from the lobby's own factories.
    LobbyScreens().Reset();
    // The reset has dropped the fakes, so a factory found after this call is one registered by the
    // lobby itself.
    RegisterLobbyScreenFactories();
    EXPECT_TRUE(LobbyScreens().HasFactory(LobbyScreenKind::kLogin));
    EXPECT_TRUE(LobbyScreens().HasFactory(LobbyScreenKind::kChatRooms));
}

// The character selection's tables after the start-up's wiring: every entry is filled (the characters by the
// resource manager's own characters).
TEST_F(LoginFlowTest, CharacterSelectionEntriesAreAllFilled) {
    const lobby::CharSelectActions& a = lobby::CharSelectActionTable();
    const lobby::CharSelectSceneServices& s = lobby::CharSelectSceneTable();
    const lobby::CharacterServices& c = lobby::CharacterServiceTable();
    const LobbySceneParts& parts = LobbyScenePartsTable();
    const struct {
        const char* name;
        bool filled;
    } entries[] = {
        {"readRecord", a.readRecord != nullptr},
        {"storeRecord", a.storeRecord != nullptr},
        {"slotCount", a.slotCount != nullptr},
        {"lastPlayedSlot", a.lastPlayedSlot != nullptr},
        {"requestPending", a.requestPending != nullptr},
        {"submitChoice", a.submitChoice != nullptr},
        {"playOffline", a.playOffline != nullptr},
        {"sendDelete", a.sendDelete != nullptr},
        {"sendCreate", a.sendCreate != nullptr},
        {"back", a.back != nullptr},
        {"quit", a.quit != nullptr},
        {"applicationMode", a.applicationMode != nullptr},
        {"loadingText", a.loadingText != nullptr},
        {"playSound", a.playSound != nullptr},
        {"stringResource", a.stringResource != nullptr},
        {"setting", a.setting != nullptr},
        {"startingEquipment", a.startingEquipment != nullptr},
        {"setCursor", a.setCursor != nullptr},
        {"showCursor", a.showCursor != nullptr},
        {"moveCursor", a.moveCursor != nullptr},
        {"openMovie", a.openMovie != nullptr},
        {"invokeMovie", a.invokeMovie != nullptr},
        {"closeMovie", a.closeMovie != nullptr},
        {"debugKey", a.debugKey != nullptr},
        {"createScene", s.createScene != nullptr},
        {"destroyScene", s.destroyScene != nullptr},
        {"setCamera", s.setCamera != nullptr},
        {"groundHeight", s.groundHeight != nullptr},
        {"placeSceneObject", s.placeSceneObject != nullptr},
        {"loadLobbyObjects", s.loadLobbyObjects != nullptr},
        {"pick", s.pick != nullptr},
        {"pickRay", s.pickRay != nullptr},
        {"project", s.project != nullptr},
        {"modelTop", s.modelTop != nullptr},
        {"setMarkers", s.setMarkers != nullptr},
        {"drawScene", s.drawScene != nullptr},
        {"drawText", s.drawText != nullptr},
        {"createCharacter", c.createCharacter != nullptr},
        {"addBolton", c.addBolton != nullptr},
        {"reset", c.reset != nullptr},
        {"addTerrain", parts.addTerrain != nullptr},
        {"terrainHeight", parts.terrainHeight != nullptr},
        {"attachSky", parts.attachSky != nullptr},
    };
    // Collects the names of all null entries before the single check, so one run reports each gap
    // in the tables instead of stopping at the first.
    std::string missing;
    for (const auto& e : entries)
        if (!e.filled)
            missing += std::string(e.name) + " ";
    EXPECT_EQ(missing, "");
}

TEST_F(LoginFlowTest, ListRequestsSystemListOnceChatRoomsEveryTime) {
    Connect(true);
    Connection* login = net_->GetLoginConnection();
    ASSERT_TRUE(login->Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.Accept());
    // The return value tells whether a request was made. The system list is asked for once and
    // then kept, so the second call returns false; the chat rooms are requested each time because
    // they change while the player is away.
    EXPECT_TRUE(ShowSystemList(&app_, nullptr, true));
    EXPECT_FALSE(ShowSystemList(&app_, nullptr, true));
    EXPECT_TRUE(ShowChatRooms(nullptr));
    EXPECT_TRUE(ShowChatRooms(nullptr));
    // Sent last, so the reads below cover everything the four calls produced: one 75, two 58 and
    // then the marker. A second system list request would appear before the first 58.
    SendMarker();
    zxtest::ReceivedMessage m = Next();
    EXPECT_EQ(m.id, 75);
    EXPECT_EQ(m.payload, zxtest::MessageBuilder().I32(1).Data());
    EXPECT_EQ(Next().id, 58);  // login and game are one connection here
    EXPECT_EQ(Next().id, 58);
    EXPECT_EQ(Next().id, 999);
    // Counted over all four showings, so the lobby movie is switched to this mode once and not
    // again when the chat rooms are opened a second time.
    EXPECT_EQ(Count("_global.Lobby_Mode=2"), 1);
    EXPECT_TRUE(LobbyScreens().IsCurrent(LobbyScreenKind::kChatRooms));
}

// Opening the chat rooms empties the room list of an earlier visit, but not what a new screen's set-up shows.
TEST_F(LoginFlowTest, ChatRoomsKeepTheirSetUpsRoomsAndLoseThoseOfAnEarlierVisit) {
    ASSERT_TRUE(ShowChatRooms(nullptr));
    auto* chat = static_cast<FakeChat*>(LobbyScreens().ChatRooms());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->rooms, std::vector<std::string>{"sample"});
    // Adds a room as a server message would. The second showing then has to remove both this one
    // and the sample, since the screen object is reused and its set-up does not run again.
    chat->SetRoom("Lobby", 3, 10, 0);
    ASSERT_TRUE(ShowChatRooms(nullptr));
    EXPECT_TRUE(chat->rooms.empty());
}

TEST_F(LoginFlowTest, LobbyButtons) {
    struct Case {
        int id;
        bool sound;
        const char* effect;  // the event the button causes, or null
    };
    // Button 7 logs in, 40 goes offline, 56 sends the chat line, 59 leaves the rooms and 60
    // refreshes the characters. Only 7, 39 and 40 play the button sound. 39 has no visible effect
    // because no system list with a selection exists, and unknown ids such as -1 still return 1.
    const Case cases[] = {
        {7, true, "login.login"},           {38, false, nullptr},     {39, true, nullptr},
        {40, true, "login.status Offline"}, {56, false, "chat.send"}, {59, false, "chat.leave"},
        {60, false, "chars.refresh"},       {-1, false, nullptr},     {41, false, nullptr},
    };
    // Showing both makes both screens exist. The chat screen is the current one afterwards, yet
    // button 7 still reaches the login screen, so the buttons address their own screen and not the
    // current one.
    ShowLoginScreen(&app_);
    ShowChatRooms(nullptr);
    for (const Case& c : cases) {
        g_events.clear();
        EXPECT_EQ(OnLobbyButton(c.id, nullptr), 1);
        EXPECT_EQ(Count("sound lobby_button"), c.sound ? 1 : 0) << c.id;
        if (c.effect) {
            EXPECT_EQ(Count(c.effect), 1) << c.id;
        }
    }
    EXPECT_FALSE(wnd::MainWindow().quit);

    // Cancel leaves the security-word mode first, and only then quits.
    ShowLoginScreen(&app_);
    // Written directly to avoid a server round trip. Button 8 then has to be pressed twice: the
    // first press only clears the mode, the second sets quit.
    LobbyScreens().Login()->securityWordMode = 1;
    OnLobbyButton(8, nullptr);
    EXPECT_EQ(LobbyScreens().Login()->securityWordMode, 0);
    EXPECT_FALSE(wnd::MainWindow().quit);
    OnLobbyButton(8, nullptr);
    EXPECT_TRUE(wnd::MainWindow().quit);
}

TEST_F(LoginFlowTest, DesktopClickWithoutGlyphDoesNothingAndLobbyKeysGoToTheScreens) {
    // The third argument carries the clicked glyph, null here. The handler has to test it before
    // reading a control id, and it still reports the message as handled.
    GlyphMessage click = MakeMessage(50, 0, 0);
    EXPECT_EQ(OnDesktopEvent(nullptr, &click), 1);
    EXPECT_TRUE(g_events.empty());

    ShowLoginScreen(&app_);
    GlyphMessage key = MakeMessage(34, 0, 'K');
    EXPECT_EQ(OnDesktopEvent(nullptr, &key), 1);
    g_userSettings.loginRequested = 1;
    ShowSystemList(&app_, nullptr, false);
    auto* list = static_cast<FakeSystemList*>(LobbyScreens().SystemList());
    list->selectedName = "Alpha";
    list->selectedId = 3;
    // 0x0D is the Enter key. On the system list it acts like the enter button for the selected
    // row, and with loginRequested set that shows as a pending request.
    GlyphMessage enter = MakeMessage(34, 0, 0x0D);
    EXPECT_EQ(OnDesktopEvent(nullptr, &enter), 1);
    EXPECT_TRUE(LoginFlow().session.requestPending);

    // The character selection gets its keys with the Ctrl key's state from the message's modifiers.
    ShowCharacterView(nullptr, false);
    // The two messages differ only in the last argument, where 2 means Ctrl is held. The handler
    // has to pass that on, because the screen gets the Ctrl state as a separate parameter.
    GlyphMessage y = MakeMessage(34, 0, 'Y', 0, 0);
    GlyphMessage ctrlY = MakeMessage(34, 0, 'Y', 0, 2);
    EXPECT_EQ(OnDesktopEvent(nullptr, &y), 1);
    EXPECT_EQ(OnDesktopEvent(nullptr, &ctrlY), 1);
    EXPECT_EQ(Count("chars.key Y"), 1);
    EXPECT_EQ(Count("chars.key Y ctrl"), 1);
}

TEST_F(LoginFlowTest, DesktopButtonsClickByControlIdAndSoundOnlyWhenEnabled) {
    Glyph button{};
    // Control id 8 is the cancel button, so the glyph click takes the same path as
    // OnLobbyButton(8) and outside security-word mode sets quit at once.
    button.controlId = 8;
    ShowLoginScreen(&app_);
    GlyphMessage click = MakeMessage(50, 0, GlyphArg(&button));
    EXPECT_EQ(OnDesktopEvent(nullptr, &click), 1);
    EXPECT_TRUE(wnd::MainWindow().quit);
    struct Case {
        uint32_t flags;
        int kind;
        const char* sound;  // null: none
    };
    // The kind in the last argument chooses the sound: 1 for pressed, 2 for hovered, none for 3. A
    // button without GF_ENABLED stays silent for both. Comparing the whole event list also rules
    // out a second sound or another effect.
    const Case cases[] = {
        {GF_ENABLED, 1, "sound btn_down"},
        {GF_ENABLED, 2, "sound btn_over"},
        {GF_ENABLED, 3, nullptr},
        {0, 1, nullptr},
        {0, 2, nullptr},
    };
    for (const Case& c : cases) {
        g_events.clear();
        button.flags = c.flags;
        GlyphMessage feedback = MakeMessage(49, 0, GlyphArg(&button), 0, c.kind);
        EXPECT_EQ(OnDesktopEvent(nullptr, &feedback), 1);
        EXPECT_EQ(g_events, c.sound ? std::vector<std::string>{c.sound} : std::vector<std::string>{})
            << c.flags << " " << c.kind;
    }
    // In the world the lobby buttons are not played.
    g_world = true;
    // Quit is still set from the first click and has to be cleared, or the final check could not
    // tell whether this click was ignored.
    wnd::MainWindow().quit = false;
    EXPECT_EQ(OnDesktopEvent(nullptr, &click), 1);
    EXPECT_FALSE(wnd::MainWindow().quit);
}

// ---- Status, lost connections, keep-alive, time-outs --------------------------------------------------------------
TEST_F(LoginFlowTest, OfflineInAnyCaseClearsTheOnlineFlags) {
    const char* texts[] = {"offline", "OFFLINE", "Offline"};
    for (const char* text : texts) {
        // All three flags are raised for each spelling, so a status that clears only some of them
        // fails. The comparison ignores case because the text may come in any of these forms.
        LoginFlow().session.online = LoginFlow().session.gameOnline = LoginFlow().session.chatOnline = true;
        SetLoginStatus(text);
        EXPECT_FALSE(LoginFlow().session.online || LoginFlow().session.gameOnline || LoginFlow().session.chatOnline);
    }
    LoginFlow().session.online = true;
    SetLoginStatus("Online");
    EXPECT_TRUE(LoginFlow().session.online);
}

TEST_F(LoginFlowTest, LostConnections) {
    Connect(true);
    Connection* login = net_->GetLoginConnection();
    // The login connection in the lobby: back on the login screen, offline.
    app_.shard = "Alpha";
    // With no attempt running, the loss is one of an established connection and ends in "Offline".
    // During an attempt the message would be that the server could not be reached.
    LoginFlow().session.connecting = false;
    ShowSystemList(&app_, nullptr, false);
    OnConnectionLost(login);
    EXPECT_EQ(app_.shard, "(unknown)");
    EXPECT_FALSE(LoginFlow().session.connecting);
    EXPECT_TRUE(LobbyScreens().IsCurrent(LobbyScreenKind::kLogin));
    EXPECT_EQ(static_cast<FakeLogin*>(LobbyScreens().Login())->status, "Offline");

    // A separate game connection in the lobby: the system list's enter button works again.
    Connection* game = net_->PrepareGameConnection();
    // The rest of the test depends on the game connection being a separate one. Where login and
    // game share a connection, its loss would take the path checked above.
    ASSERT_NE(game, login);
    auto* list = static_cast<FakeSystemList*>(LobbyScreens().SystemList());
    // Recreates the state after a system was entered: the button is off and a request is pending.
    // If the loss did not undo both, the player could not try another system.
    list->enterEnabled = false;
    LoginFlow().session.requestPending = true;
    OnConnectionLost(game);
    EXPECT_FALSE(LoginFlow().session.requestPending);
    EXPECT_TRUE(list->enterEnabled);
    // ... or the character selection takes the loss when it is current.
    ShowCharacterView(nullptr, false);
    OnConnectionLost(game);
    EXPECT_EQ(Count("chars.lost"), 1);

    // In the world: the player is told and leaves through the normal exit.
    g_world = true;
    LoginFlow().session.online = true;
    // With a world present the same event no longer leads back to the login screen. The online
    // flag is cleared first of all effects visible here, and the player sees the message box.
    OnConnectionLost(game);
    EXPECT_FALSE(LoginFlow().session.online);
    EXPECT_EQ(Count("box Your connection has been lost!\nAfter you exit you will go to desktop."), 1);
}

TEST_F(LoginFlowTest, KeepAliveAtMostOncePer900Seconds) {
    Connect(true);
    ASSERT_TRUE(net_->GetLoginConnection()->Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.Accept());
    // The first call at 0 sends at once. 1000 and 899999 are less than 900000 ms after it, 900000
    // sends again, 1799999 is one millisecond short of the next interval and 1800000 sends, which
    // makes three messages.
    const int64_t times[] = {0, 1000, 899999, 900000, 1799999, 1800000};
    for (int64_t t : times) {
        g_gameTimeMs = t;
        SendKeepAlive();
    }
    SendMarker();
    for (int i = 0; i < 3; ++i) {
        zxtest::ReceivedMessage m = Next();
        EXPECT_EQ(m.id, 1500);
        EXPECT_EQ(m.payload, Bytes{0});
    }
    EXPECT_EQ(Next().id, 999);
}

TEST_F(LoginFlowTest, LobbyTimeouts) {
    // A connection attempt that is never answered: the login screen says so.
    LoginFlow().session.connecting = true;
    // 12 - 11 leaves one second, so the attempt goes on. The next second brings the countdown to
    // exactly 0, which already counts as timed out. The login screen is created for the message,
    // as none was shown before.
    LoginFlow().session.secondsLeft = 12.0f;
    RunLobbyTimeouts(11.0f);
    EXPECT_TRUE(LoginFlow().session.connecting);
    RunLobbyTimeouts(1.0f);
    EXPECT_FALSE(LoginFlow().session.connecting);
    EXPECT_EQ(static_cast<FakeLogin*>(LobbyScreens().Login())->status, "Timed out");
    // A request: the system list is asked for again, under a new time-out.
    LoginFlow().session.requestPending = true;
    // Quarters and halves are exact in binary, so 0.5 - 0.25 - 0.25 is exactly 0 and the timeout
    // falls in the second call without rounding trouble.
    LoginFlow().session.secondsLeft = 0.5f;
    RunLobbyTimeouts(0.25f);
    EXPECT_EQ(Count("list.clear"), 0);
    RunLobbyTimeouts(0.25f);
    // Still pending, but for a new request: the timeout asks for the system list and starts a
    // fresh 20 seconds, so an unresponsive server is asked repeatedly instead of leaving the list
    // empty.
    EXPECT_TRUE(LoginFlow().session.requestPending);
    EXPECT_EQ(LoginFlow().session.secondsLeft, 20.0f);
    EXPECT_TRUE(LobbyScreens().IsCurrent(LobbyScreenKind::kSystemList));
    EXPECT_EQ(Count("list.clear"), 1);
    // The queue's retry countdown enters the system again.
    auto* list = static_cast<FakeSystemList*>(LobbyScreens().SystemList());
    g_userSettings.loginRequested = 1;
    LoginFlow().session.requestPending = false;
    // 1.0 - 0.6 leaves 0.4 and nothing happens; the next 0.6 passes zero and enters the system.
    // The fake has no selected row here, so the retry does not depend on the list's selection.
    list->retryCountdown = 1.0f;
    RunLobbyTimeouts(0.6f);
    EXPECT_FALSE(LoginFlow().session.requestPending);
    RunLobbyTimeouts(0.6f);
    EXPECT_TRUE(LoginFlow().session.requestPending);
}

// ---- The world ------------------------------------------------------------------------------------------------------
class WorldEntryTest : public LoginFlowTest {
protected:
    // Brings up the selection as the player would see it before pressing play. The chosen slot is
    // 1, which makes it clear that the 255 found after the entry comes from the missing glyph.
    void ToCharacterSelection() {
        ShowCharacterView(nullptr, true);
        LobbyScreens().CharSelect()->selectedSlot = 1;
    }
    // Runs the state update until the state stops changing by itself; the states seen, in order.
    std::vector<int> Run(int maxSteps = 8) {
        // The result begins with the starting state and gains one element for each change. The
        // loop ends when an update leaves the state alone, so the final state has been updated
        // once more than the list shows. The step limit stops it should the states run in a
        // circle.
        std::vector<int> seen{LoginFlow().gameState};
        for (int i = 0; i < maxSteps; ++i) {
            UpdateGameState(&app_);
            if (LoginFlow().gameState == seen.back())
                break;
            seen.push_back(LoginFlow().gameState);
        }
        return seen;
    }
};

TEST_F(WorldEntryTest, OnlineEntryHailsAndSceneDoneMakesTheFirstEntryOnce) {
    ToCharacterSelection();
    LoginFlow().session.online = true;
    // 4 is the chosen character and 6 the wait for the server after the hail. Online, the flow
    // cannot go further by itself, so the run ends there with a request pending.
    LoginFlow().gameState = kGameCharacterChosen;
    // The first entry stays at 6 after its hail: 8 is a renewed hail from the world or a scene change.
    EXPECT_EQ(Run(), (std::vector<int>{4, 6}));
    EXPECT_EQ(g_charSlot, 255);                       // a screen without its glyph has no selection
    EXPECT_EQ(LobbyScreens().CharSelect(), nullptr);  // released with the lobby
    EXPECT_TRUE(LoginFlow().session.requestPending);
    EXPECT_TRUE(LoginFlow().session.gameOnline);
    EXPECT_EQ(Count("loading Entering World..."), 1);
    // The game protocol's scene messages bring the world to state 10.
    LoginFlow().gameState = kGameEnteringOffline;
    EXPECT_EQ(Run(), (std::vector<int>{10, 11}));
    // The two flags are raised by hand in place of the game protocol. The next update consumes
    // them in state 11, ends the first entry and marks the screen copy as made.
    LoginFlow().sceneDoneStepPending = true;
    LoginFlow().sceneDoneMessagePending = true;
    UpdateGameState(&app_);
    EXPECT_FALSE(LoginFlow().firstEntry);
    EXPECT_TRUE(LoginFlow().screenCopyMade);
    // A scene change: 7 -> 8 -> (scene loaded) 10 -> 11, without the first entry again.
    LoginFlow().gameState = kGameSceneBegun;
    // State 7 moves to 8 by itself, which is the waiting state of a scene change. It then needs
    // the loaded scene, set by hand below, to reach 10 and 11.
    EXPECT_EQ(Run(), (std::vector<int>{7, 8}));
    LoginFlow().gameState = kGameEnteringOffline;
    EXPECT_EQ(Run(), (std::vector<int>{10, 11}));
    // Two scenes were entered, but the first-entry display and the single scene update ran only
    // for the first.
    EXPECT_EQ(Count("world.firstEntry"), 1);
    EXPECT_EQ(Count("world.sceneUpdate"), 1);
    // A renewed hail from the world (no character selection any more) is state 8.
    EnterWorld(&app_);
    EXPECT_EQ(LoginFlow().gameState, kGameHailSent);
}

TEST_F(WorldEntryTest, OfflineEntryGoesStraightToState10) {
    ToCharacterSelection();
    LoginFlow().gameState = kGameCharacterChosen;
    // Without a server there is nothing to wait for: 4 leads straight to 10 and then 11. The
    // waiting state 6, the pending request and the loading text are all left out.
    EXPECT_EQ(Run(), (std::vector<int>{4, 10, 11}));
    EXPECT_EQ(Count("world.firstEntry"), 1);
    EXPECT_FALSE(LoginFlow().session.requestPending);
    EXPECT_EQ(Count("loading Entering World..."), 0);
}

TEST_F(WorldEntryTest, ScreenCopyOncePerStayInStates8And9) {
    g_world = true;
    LoginFlow().gameState = kGameHailSent;
    // Two updates within one stay make one copy of the screen. Passing through state 11 ends the
    // stay, so the next visit to state 8 makes a second copy.
    UpdateGameState(&app_);
    UpdateGameState(&app_);
    EXPECT_EQ(Count("world.copy"), 1);
    LoginFlow().gameState = kGameInWorld;
    UpdateGameState(&app_);
    LoginFlow().gameState = kGameHailSent;
    UpdateGameState(&app_);
    EXPECT_EQ(Count("world.copy"), 2);
}

TEST_F(WorldEntryTest, FailedWorldSendsNoHailAndReturnsToTheCharacterSelection) {
    Connect(true);
    ASSERT_TRUE(net_->GetLoginConnection()->Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.Accept());
    // The world is created before the hail, so this failure is found while nothing has been
    // promised to the server. One update goes from the chosen character back to the lobby state.
    g_worldCanBeMade = false;
    ToCharacterSelection();
    LoginFlow().session.online = true;
    LoginFlow().gameState = kGameCharacterChosen;
    UpdateGameState(&app_);
    EXPECT_EQ(LoginFlow().gameState, kGameLobby);
    EXPECT_FALSE(LoginFlow().firstEntry);
    EXPECT_FALSE(LoginFlow().session.gameOnline);
    EXPECT_TRUE(LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect));
    // One shared connection here: the goodbye to the login service, then the connection is deleted with both
    // pointers, so nothing else (no hail, no leave message) follows.
    EXPECT_EQ(net_->GetLoginConnection(), nullptr);
    EXPECT_EQ(net_->GetGameConnection(), nullptr);
    // The goodbye must leave before the connection is deleted. ExpectClosed then checks that the
    // stream ends right after it, which rules out a hail or a leave message in between.
    EXPECT_EQ(Next().id, 3);
    EXPECT_TRUE(server_.ExpectClosed());
}

TEST_F(WorldEntryTest, Leaves) {
    struct Case {
        uint8_t state;
        bool toDesktop;
        bool gameConnected;
        bool wantText;
        bool wantStore;
        bool wantCharacters;
    };
    // A confirmed leave shows the text and stores the appearance of the played slot, a quiet one
    // does neither, and both return to the character selection. Exiting to the desktop has its own
    // text and builds no selection screen.
    const Case cases[] = {
        {kGameLeaveConfirmed, false, true, true, true, true},
        {kGameLeaveQuietly, false, true, false, false, true},
        {kGameLeaveConfirmed, false, false, true, true, true},
        {kGameInWorld, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        g_events.clear();
        // A character selection left by the previous row would make the check for its existence
        // pass or fail for the wrong reason.
        LobbyScreens().ReleaseAll();
        g_world = true;
        g_charSlot = 2;
        LoginFlow().session.gameOnline = true;
        LoginFlow().gameState = c.state;
        if (c.toDesktop)
            ExitGame(&app_, true, false);
        else
            UpdateGameState(&app_);
        EXPECT_EQ(Count("loading Exiting to Character Selection..."), c.wantText ? 1 : 0) << int(c.state);
        EXPECT_EQ(Count("world.store 2"), c.wantStore ? 1 : 0) << int(c.state);
        EXPECT_EQ(LobbyScreens().CharSelect() != nullptr, c.wantCharacters);
        if (c.wantCharacters) {
            EXPECT_EQ(LoginFlow().gameState, kGameLobby);
            // Of the two characters only slot 0 has a model, so it is added once. The create
            // button is offered again as part of rebuilding the selection.
            EXPECT_EQ(Count("chars.add 0"), 1);
            EXPECT_EQ(Count("chars.create"), 1);
        } else {
            EXPECT_EQ(Count("loading Exiting to Desktop..."), 1);
        }
        EXPECT_FALSE(LoginFlow().session.gameOnline);
    }
}

TEST_F(WorldEntryTest, EntryTimeOutShowsTheStatusThenLeavesQuietly) {
    g_world = true;
    LoginFlow().gameState = kGameHailSent;
    LoginFlow().session.requestPending = true;
    LoginFlow().session.secondsLeft = 1.0f;
    // The countdown runs on below zero: 0.5 and then 0 shows the text, -1 shows it again, and -2
    // gives up. The player has about two seconds to read the message before the world is left.
    EXPECT_FALSE(LobbyUpdate(0.5f));
    EXPECT_EQ(Count("loading No server response. Please try again..."), 0);
    EXPECT_FALSE(LobbyUpdate(0.5f));
    EXPECT_FALSE(LobbyUpdate(1.0f));
    EXPECT_EQ(Count("loading No server response. Please try again..."), 2);
    EXPECT_EQ(LoginFlow().gameState, kGameHailSent);
    EXPECT_FALSE(LobbyUpdate(1.0f));  // two seconds past the time-out
    EXPECT_FALSE(LoginFlow().session.requestPending);
    // The quiet leave is chosen because no server has confirmed anything. The next state update
    // carries it out and skips the exit text and the storing of the appearance.
    EXPECT_EQ(LoginFlow().gameState, kGameLeaveQuietly);
    UpdateGameState(&app_);
    EXPECT_EQ(Count("loading Exiting to Character Selection..."), 0);
    EXPECT_TRUE(LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect));
}

TEST_F(WorldEntryTest, CharacterSelectionDrawsLoadingUntilReadyThenTimesRequestsOut) {
    int drawn = 0;
    // The lambda captures nothing, so it reaches the local count through this static pointer. It
    // is set again on each run of the test, because the variable it points to lives on the stack.
    static int* counter = nullptr;
    counter = &drawn;
    LoginHooks().drawLobbyLoading = [](float) { ++*counter; };
    ShowCharacterView(nullptr, false);
    EXPECT_FALSE(LobbyUpdate(0.1f));  // not ready: the loading display takes the frame
    EXPECT_EQ(drawn, 1);
    // From here LobbyUpdate returns true and counts the request down instead of drawing the
    // loading display: 0.25 is left after the first call, and the second reaches 0 and tells the
    // screen.
    LobbyScreens().CharSelect()->ready = 1;
    LoginFlow().session.requestPending = true;
    LoginFlow().session.secondsLeft = 0.5f;
    EXPECT_TRUE(LobbyUpdate(0.25f));
    EXPECT_EQ(Count("chars.timeout"), 0);
    EXPECT_TRUE(LobbyUpdate(0.25f));
    EXPECT_EQ(Count("chars.timeout"), 1);
    EXPECT_FALSE(LoginFlow().session.requestPending);
    // The lobby time-outs leave the character selection to this update.
    LoginFlow().session.connecting = true;
    LoginFlow().session.secondsLeft = 0.1f;
    // Although one second is far more than the 0.1 left, nothing expires. Two countdowns on one
    // value would run it down twice per frame, so this function stays out while the character
    // selection is current.
    RunLobbyTimeouts(1.0f);
    EXPECT_TRUE(LoginFlow().session.connecting);
}

TEST_F(WorldEntryTest, LeaveWithQuitAfterLeavingQuits) {
    g_world = true;
    LoginFlow().quitAfterLeaving = true;
    LoginFlow().gameState = kGameLeaveConfirmed;
    UpdateGameState(&app_);
    EXPECT_TRUE(wnd::MainWindow().quit);
    // The state stays where it was because the quit comes instead of the return to the lobby; no
    // character selection is built for a program that is ending.
    EXPECT_EQ(LoginFlow().gameState, kGameLeaveConfirmed);
}

// ---- The whole road, cipher on, against scripted login and game servers ---------------------------------------------
// The client's own pieces run as the loop runs them: socket events and message dispatch through the window's
// message pump, the lobby update, the lobby time-outs and the game-state update once per frame. The test stands in
// for the game protocol only where it sets the game state and the scene-done flags.
class LoginRoadTest : public LoginFlowTest {
protected:
    // Connect builds the window, the manager with its cipher on and a plain listener. The port is
    // then pointed at the scripted login server, which has to use the cipher too or neither side
    // could read the other.
    void SetUp() override {
        LoginFlowTest::SetUp();
        Connect(true);
        ASSERT_TRUE(login_.Listen());
        ASSERT_TRUE(game_.Listen());
        login_.SetCipher(true);
        game_.SetCipher(true);
        g_userSettings.port = login_.Port();
    }
    // One frame of the client in 16 ms steps, followed by both servers' turns. It returns true
    // when a script has failed or both are finished, so a failure ends the waiting at once instead
    // of using up the limit.
    bool Step() {
        LobbyUpdate(0.016f);
        RunLobbyTimeouts(0.016f);
        UpdateGameState(GetAppObject());
        return !login_.Poll() || !game_.Poll() || (login_.Done() && game_.Done());
    }
    // Runs until the steps queued so far are done. PumpUntil also succeeds when a script fails, so
    // both Done checks are needed as well, and comparing the failure texts with "" prints the
    // reason. Scripts can be extended and run again.
    bool RunScripts() {
        const bool finished = nettest::PumpUntil([&] { return Step(); }, 5000);
        EXPECT_EQ(login_.Failure(), "");
        EXPECT_EQ(game_.Failure(), "");
        return finished && login_.Done() && game_.Done();
    }
    // Looks the screen up on each use, since the lobby's screens are released on entering the
    // world and an old pointer would dangle. The cast holds because SetUp registered FakeLogin for
    // this kind.
    FakeLogin* LoginWindow() { return static_cast<FakeLogin*>(LobbyScreens().Login()); }
    // Goes through button 7 like a real click: the button calls LogIn on the screen, which hands
    // the typed name and password to StartLogin.
    void TypeAndLogIn(const char* password) {
        ShowLoginScreen(GetAppObject());
        LoginWindow()->typedName = "pilot";
        LoginWindow()->typedPassword = password;
        OnLobbyButton(7, nullptr);
    }

    // A failed ASSERT in here returns from this function only. Callers have to check
    // HasFatalFailure before going on, or they would continue from a half-finished state.
    void ToTheWorldAndBack(AppObject* app);

    zxtest::ScriptedServer login_{"login"};
    zxtest::ScriptedServer game_{"game"};
};

// Login, a system, the character list, the world (which deletes the login connection) and back to the character
// selection.
void LoginRoadTest::ToTheWorldAndBack(AppObject* app) {
    SetAppObject(app);
    using zxtest::MessageBuilder;
    // Login, online, the system list.
    login_.Accept()
        .Expect(0, zxtest::ClientGreeting())
        .Expect(32, zxtest::ClientLogin("pilot", "s3cret"))
        .Send(32, zxtest::LoginAnswer(4711, 9))
        .Send(50, zxtest::OnlineAnswer())
        .Expect(75, MessageBuilder().I32(1))
        .Send(75, zxtest::SystemListAnswer({{11, 5, 0, "Alpha", "The first"}}));
    // The servers' steps are queued before the client acts, so the expected messages are known by
    // the time the first bytes arrive.
    TypeAndLogIn("s3cret");
    ASSERT_TRUE(RunScripts());
    // The player picks the first system listed once the list has come.
    auto* list = static_cast<FakeSystemList*>(LobbyScreens().SystemList());
    ASSERT_NE(list, nullptr);
    // The script is done once the server has sent its list, which can be before the client has
    // read and dispatched it. The frames are therefore run on until the row has reached the
    // screen.
    ASSERT_TRUE(nettest::PumpUntil([&] {
        Step();
        return list->selectedId == 11;
    }));
    EXPECT_TRUE(LoginFlow().session.online);
    EXPECT_EQ(LoginWindow()->status, "Online");

    // The system entry, the game login, the character list.
    login_.Expect(73, zxtest::ClientSystemEntry(11))
        .Send(73, zxtest::SystemAddressAnswer("127.0.0.1", game_.Port(), "T1CKET-42"));
    // The login server's answer names this server's port and a ticket. The client has to open a
    // second connection there and repeat the ticket together with account 4711 from its first
    // login, which ties the two servers' scripts together.
    game_.Accept()
        .Expect(0, zxtest::ClientGreeting())
        .Expect(35, zxtest::ClientGameLogin(4711, "T1CKET-42"))
        .Send(35, zxtest::GameLoginAnswer(5))
        .Send(50, zxtest::OnlineAnswer())
        .Send(90, zxtest::CharacterListAnswer(5, 2, {{1, "Vex"}}));
    OnLobbyButton(39, nullptr);
    ASSERT_TRUE(RunScripts());
    ASSERT_TRUE(nettest::PumpUntil([] { return Count("chars.add 0") == 1; }));
    EXPECT_EQ(app->shard, "Alpha");
    EXPECT_TRUE(LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect));

    // Play: goodbye to the login service, the hail on the game connection.
    login_.Expect(3, zxtest::ClientGoodbye()).ExpectClosed();
    // Playing ends the login connection with a goodbye, while the hail goes to the game server.
    // From here on the game connection is the only one left.
    game_.Expect(2000, MessageBuilder().I32(32));
    LoginFlow().gameState = kGameCharacterChosen;
    ASSERT_TRUE(RunScripts());
    EXPECT_EQ(LoginFlow().gameState, kGameLoadingUi);

    // The game protocol's scene messages: the world stands, the first entry, then scene done.
    game_.Expect(190, MessageBuilder().I32(0)).Expect(2113, MessageBuilder().U8(0).U8(1));
    LoginFlow().gameState = kGameEnteringOffline;
    // The flags below take effect in the world state, so the test first runs frames until 11 is
    // reached. RunScripts would not do here, as the game script is still waiting for messages that
    // the flags trigger.
    ASSERT_TRUE(nettest::PumpUntil([&] {
        Step();
        return LoginFlow().gameState == kGameInWorld;
    }));
    LoginFlow().sceneDoneStepPending = true;
    LoginFlow().sceneDoneMessagePending = true;
    ASSERT_TRUE(RunScripts());

    // The server confirms the leave: back to the character selection.
    game_.Expect(91, MessageBuilder().Str(""));
    // Set in place of the server's confirmation. The update leaves the world and sends message 91
    // with an empty string on the game connection, which stays open for the character selection.
    LoginFlow().gameState = kGameLeaveConfirmed;
    ASSERT_TRUE(RunScripts());
    EXPECT_EQ(LoginFlow().gameState, kGameLobby);
    EXPECT_TRUE(LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect));
}

TEST_F(LoginRoadTest, LoginToTheWorldAndBackThenQuit) {
    // Allocated on the heap so that the test can choose the moment of destruction while the
    // network is still running; the fixture's own object lives until after TearDown.
    auto* app = new AppObject;
    ToTheWorldAndBack(app);
    if (HasFatalFailure())
        return;
    using zxtest::MessageBuilder;
    // Quit: the leave and the goodbye, then the connection closes.
    game_.Expect(2009).Expect(3, zxtest::ClientGoodbye()).ExpectClosed();
    // Destroying the application object is what sends the leave and the goodbye. The servers are
    // polled afterwards, so the messages have to be handed to the transport within the destructor.
    delete app;
    // The frames run by RunScripts use the global application object, so it must point to a living
    // one again before they start.
    SetAppObject(&app_);
    EXPECT_TRUE(RunScripts());
}

// Back from the character selection after the world: the game connection says goodbye and goes, a new login
// connection logs in with the stored login and the system list is asked for.
TEST_F(LoginRoadTest, BackAfterTheWorldReconnectsToTheLoginService) {
    AppObject app;
    ToTheWorldAndBack(&app);
    if (HasFatalFailure())
        return;
    // Confirms the starting point: entering the world deleted the login connection, so going back
    // cannot reuse it and has to log in anew.
    ASSERT_EQ(net_->GetLoginConnection(), nullptr);
    game_.Expect(3, zxtest::ClientGoodbye()).ExpectClosed();
    login_.Accept()
        .Expect(0, zxtest::ClientGreeting())
        .Expect(32, zxtest::ClientLogin("pilot", "s3cret"))
        .Send(32, zxtest::LoginAnswer(4711, 9))
        .Send(50, zxtest::OnlineAnswer())
        .Expect(75, zxtest::MessageBuilder().I32(1))
        .Send(75, zxtest::SystemListAnswer({{12, 9, 0, "Beta", "The second"}}));
    ASSERT_NE(lobby::CharSelectActionTable().back, nullptr);
    // Called through the table, as the selection screen does. The name and password expected by
    // the second login script are not typed again, so they must come from what the first login
    // stored.
    lobby::CharSelectActionTable().back();
    ASSERT_TRUE(RunScripts());
    ASSERT_NE(net_->GetLoginConnection(), nullptr);
    // After the reconnect one connection serves as both again, as before a system was chosen. The
    // old game connection has been closed by then.
    EXPECT_EQ(net_->GetGameConnection(), net_->GetLoginConnection());
    // Waits until the new list is current before looking at its selection; the order of the
    // condition also keeps a missing list from being read. Id 12 can appear only on a new screen
    // object, as the earlier one had 11 selected.
    ASSERT_TRUE(nettest::PumpUntil([&] {
        Step();
        auto* list = static_cast<FakeSystemList*>(LobbyScreens().SystemList());
        return LobbyScreens().IsCurrent(LobbyScreenKind::kSystemList) && list->selectedId == 12;
    }));
    // The local object ends with this function, before TearDown runs, so the global pointer is
    // moved back to the fixture's object first.
    SetAppObject(&app_);
}

TEST_F(LoginRoadTest, WrongPasswordEndsOnTheLoginScreen) {
    login_.Accept()
        .Expect(0, zxtest::ClientGreeting())
        .Expect(32, zxtest::ClientLogin("pilot", "wrong"))
        .Send(32, zxtest::LoginAnswer(-2));
    // The game server has no steps in this test and counts as done from the start, so RunScripts
    // waits for the login script alone. The answer -2 is what the client turns into "Invalid
    // Password".
    TypeAndLogIn("wrong");
    ASSERT_TRUE(RunScripts());
    ASSERT_TRUE(nettest::PumpUntil([&] { return LoginWindow()->status == "Invalid Password"; }));
    EXPECT_FALSE(LoginFlow().session.connecting);
    EXPECT_TRUE(LobbyScreens().IsCurrent(LobbyScreenKind::kLogin));
}

// ---- Input callback sets
// ---------------------------------------------------------------------------------------------
void EditorKey(int, int) {}
// Empty on purpose: the test compares the addresses of these functions and does not call them.
void EditorWheel(int, int, int, int) {}

TEST_F(LoginFlowTest, KeyCaptureSetAndBack) {
    // The key editor's functions are filled in before the capture set is installed, because
    // installing copies them into the window's callbacks.
    KeyEditor().keyDown = EditorKey;
    KeyEditor().wheel = EditorWheel;
    InstallInputCallbacks(&app_);
    // A reference to the live table, so the checks after each installation see the current entries
    // and not those from this moment.
    const wnd::MainWindowCallbacks& cb = wnd::MainWindow().callbacks;
    EXPECT_NE(cb.character, nullptr);
    EXPECT_NE(cb.mouseMove, nullptr);
    InstallKeyCaptureCallbacks();
    EXPECT_EQ(app_.keyCapture, 1);
    EXPECT_EQ(cb.keyDown, &EditorKey);
    EXPECT_EQ(cb.wheel, &EditorWheel);
    // The editor supplies keys and wheel only. The other callbacks must become null, or the game
    // would still react to text and mouse input while a key is being captured.
    EXPECT_EQ(cb.character, nullptr);
    EXPECT_EQ(cb.mouseMove, nullptr);
    EXPECT_EQ(cb.relativeMotion, nullptr);
    EXPECT_EQ(cb.doubleClick, nullptr);
    // Installing the normal set again is the way out of the capture: it clears the flag and
    // overwrites both the editor's functions and the null entries.
    InstallInputCallbacks(&app_);
    EXPECT_EQ(app_.keyCapture, 0);
    EXPECT_NE(cb.keyDown, &EditorKey);
    EXPECT_NE(cb.doubleClick, nullptr);
}

}  // namespace
