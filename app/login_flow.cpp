// The login and connection flow: the login requests on the login and game connections, the system and chat-room
// entry requests, the login status, lost connections, the log-out and the keep-alive.
#include "app/login_flow.h"

#include <strings.h>
#include <cstdio>
#include <cstring>

#include "app/app_object.h"
#include "app/login_hooks.h"
#include "app/login_local.h"
#include "app/settings.h"
#include "app/startup.h"
#include "core/log.h"
#include "gui/glyph.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/confirm_dialog.h"
#include "net/connection.h"
#include "net/messages/lobby_requests.h"
#include "net/net_manager.h"
#include "platform/steam/steam.h"
#include "platform/window/main_window.h"
#include "ui/lobby/lobby_screens.h"
#include "ui/ui_manager.h"

namespace {

LoginFlowState g_flow;

constexpr float kConnectSeconds = 12.0f;
constexpr float kRequestSeconds = 20.0f;
constexpr float kKeepAliveMs = 900000.0f;
// Systems with any of these flags cannot be entered; 0x4000 marks a design system.
constexpr uint32_t kUnavailableSystemFlags = 0xB200;
constexpr uint32_t kDesignSystemFlag = 0x4000;

// The login window's own answers to a login that cannot go out or does not get through.
constexpr const char kNeedsCredentials[] = "Please enter your account name and password.";
constexpr const char kServerUnreachable[] = "The login server could not be reached.";

void ScreenStatus(const char* text) {
    if (LoginScreen* screen = LobbyScreens().Login())
        screen->SetStatus(text);
}

bool AllowPlainLogin() {
    return GetConfigInt("AllowPlainLogin") == 1;
}

// Credentials go out only on a ciphered connection, unless "appconfig.ini" says AllowPlainLogin=1 (the request
// builders log the warning). A refusal sends nothing, stops the countdown and says why on the login screen.
bool MaySendCredentials(Connection* connection) {
    if (connection->IsCipherOn() || AllowPlainLogin())
        return true;
    LogPrintf(1,
              "Login not sent: credentials go only on an encrypted connection (Encoding=1 in appconfig.ini, or "
              "AllowPlainLogin=1 to allow plain logins)");
    LobbySession& s = g_flow.session;
    s.connecting = false;
    s.requestPending = false;
    s.secondsLeft = 0.0f;
    ScreenStatus("Login Error");
    return false;
}

void ShowDialog(const char* text) {
    if (LoginHooks().messageBox) {
        LoginHooks().messageBox(text);
        return;
    }
    ConfirmDialog(MB_OK, nullptr, "", text, nullptr, 0);
}

}  // namespace

LoginFlowState& LoginFlow() {
    return g_flow;
}

void ResetLoginFlow() {
    g_flow = LoginFlowState();
}

bool IsValidSteamId(uint64_t id) {
    const uint32_t account = static_cast<uint32_t>(id & 0xffffffffu);
    const uint32_t instance = static_cast<uint32_t>((id >> 32) & 0xfffffu);
    const uint32_t type = static_cast<uint32_t>((id >> 52) & 0xfu);
    const uint32_t universe = static_cast<uint32_t>(id >> 56);
    // Account types 1..10 and universes 1..4 exist.
    if (type == 0 || type >= 11 || universe == 0 || universe >= 5)
        return false;
    switch (type) {
        case 1:  // individual: instance at most the web instance
            return account != 0 && instance <= 4;
        case 7:  // clan
            return account != 0 && instance == 0;
        case 3:  // game server
            return account != 0;
        case 4:  // anonymous game server
            return account != 0 || instance != 0;
        default:
            return true;
    }
}

void StartLogin(bool remember, const char* name, AppObject* app, const char* password, bool store) {
    UserSettings& u = g_userSettings;
    LoginFlowState& f = g_flow;
    // 1. Nothing to log in with.
    if ((!name || !password) && !u.steamLogin)
        return;
    // 2. The login screen's values become the settings.
    if (store) {
        u.rememberPassword = remember ? 1 : 0;
        BoundedStrCopy(u.accountName, name ? name : "", sizeof u.accountName);
        BoundedStrCopy(u.password, password ? password : "", sizeof u.password);
    }
    // An empty name or password is refused here, at once: the server would only let it time out.
    if (!u.steamLogin && (!u.accountName[0] || !u.password[0])) {
        ScreenStatus(kNeedsCredentials);
        return;
    }
    // 3. One login at a time.
    if (f.session.connecting)
        return;
    Connection* login = LoginConnection();
    // 4. Already connected: log in at once.
    if (login && login->IsOpen()) {
        SendLogin(login, app);
        return;
    }
    // 5. Connect; the socket callback sends the login once connected.
    u.loginRequested = 1;
    f.session.connecting = true;
    f.session.secondsLeft = kConnectSeconds;
    if (!u.serverHost[0])
        BoundedStrCopy(u.serverHost, kDefaultLoginHost, sizeof u.serverHost);
    if (u.port <= 0)
        u.port = kDefaultLoginPort;
    LogPrintf(5, "Connecting...");
    ScreenStatus("Connecting...");
    if (!login) {
        LogPrintf(1, "No login connection to connect");
        return;
    }
    // A connect that fails at once is a lost connection: the player is back on the login screen, "Offline".
    if (!login->Connect(u.serverHost, u.port))
        OnConnectionLost(login);
}

void SendLogin(Connection* connection, AppObject* app) {
    UserSettings& u = g_userSettings;
    LobbySession& s = g_flow.session;
    if (!connection)
        return;
    const bool connected = connection->IsOpen();
    const CredentialChannel channel = CredentialChannelFor(connection, AllowPlainLogin());
    if (connection == LoginConnection()) {
        // The system lists that answer the login select the system chosen last (the settings' or this run's).
        if (app)
            s.selectedSystem = app->selectedSystem;
        uint64_t steamId = 0;
        const bool steam = u.steamLogin && SteamUser_GetSteamID(&steamId) && IsValidSteamId(steamId);
        if (!steam)
            u.steamLogin = 0;
        const bool credentials = u.accountName[0] && u.password[0];
        if (!steam && credentials && !MaySendCredentials(connection))
            return;
        if (connected)
            SendGameUserGreeting(connection);
        if (steam) {
            LogPrintf(5, "Logging in with Steam id=%lld...", static_cast<long long>(steamId));
            SendSteamLogin(connection, steamId, u.registryTag);
        } else if (!credentials) {
            s.secondsLeft = 0.0f;
            return;
        } else {
            LogPrintf(5, "Logging in...");
            SendAccountLogin(channel, u.accountName, u.password, u.registryTag);
        }
        ScreenStatus("Logging in...");
        s.secondsLeft = kRequestSeconds;
        return;
    }
    // The game connection: the ticket of the chosen system.
    if (!MaySendCredentials(connection))
        return;
    if (connected)
        SendGameUserGreeting(connection);
    LogPrintf(2, "Logging to Game...");
    SendGameLogin(channel, s.accountId, s.gameTicket, wnd::MainWindow().wine);
    s.secondsLeft = kRequestSeconds;
}

void SendSecurityWordLogin(const char* word) {
    Connection* login = LoginConnection();
    if (!login || !MaySendCredentials(login))
        return;
    const UserSettings& u = g_userSettings;
    LogPrintf(2, "SLogging in...");
    SendSecurityWordLogin(CredentialChannelFor(login, AllowPlainLogin()), u.accountName, u.password, word ? word : "");
}

void SendSystemEntry(int32_t system, AppObject* app, int32_t extra) {
    LoginFlowState& f = g_flow;
    if (LobbyScreen* screen = LobbyScreens().SystemList()) {
        screen->EnableEnterButton(false);
        screen->queuePosition = 0;
        screen->queueLength = 0;
        screen->retryCountdown = 0.0f;
        screen->retryExtra = 0;
    }
    if (system == 0 && app)
        system = app->selectedSystem;
    if (!g_userSettings.loginRequested) {
        ShowCharacterSelection(app);
        return;
    }
    LogPrintf(5, "Submitting System entry request");
    if (Connection* login = LoginConnection())
        SendSystemEntry(static_cast<PacketBuffer*>(login), system, extra);
    f.session.requestPending = true;
    f.session.secondsLeft = kRequestSeconds;
}

void EnterSelectedSystem() {
    LoginFlowState& f = g_flow;
    LobbyScreen* screen = LobbyScreens().SystemList();
    if (!screen || !screen->IsEnterButtonEnabled())
        return;
    const char* name = nullptr;
    uint32_t flags = 0;
    int32_t id = 0;
    if (!screen->GetSelectedSystem(&name, &flags, &id))
        return;
    if (flags & kUnavailableSystemFlags) {
        LogPrintf(2, "System not Available");
        return;
    }
    AppObject* app = GetAppObject();
    f.sandboxSystem = false;
    f.normalSystem = true;
    if (name) {
        if (app)
            app->shard = name;
        if (std::strstr(name, "Sandbox"))
            f.sandboxSystem = true;
        else if ((flags & kDesignSystemFlag) || std::strstr(name, "Design"))
            f.normalSystem = false;
    }
    if (app)
        app->selectedSystem = id;
    f.session.selectedSystem = id;
    SendSystemEntry(id, app, 0);
}

void SendChatEntry(int32_t room) {
    if (room == 0) {
        ChatLobbyScreen* screen = LobbyScreens().ChatRooms();
        room = screen ? screen->SelectedRoom() : 0;
    }
    LogPrintf(5, "Submitting chat entry request");
    Connection* game = GameConnection();
    if (game && game->IsOpen())
        SendChatRoomEntry(game, room);
}

void SetLoginStatus(const char* text) {
    if (!text)
        text = "";
    if (strcasecmp(text, "offline") == 0) {
        g_flow.session.online = false;
        g_flow.session.gameOnline = false;
        g_flow.session.chatOnline = false;
    }
    LogPrintf(5, "%s", text);
    ScreenStatus(text);
}

void OnConnectionLost(Connection* connection) {
    LoginFlowState& f = g_flow;
    AppObject* app = GetAppObject();
    if (connection)
        connection->Close();
    const bool world = WorldEntry().worldExists && WorldEntry().worldExists();
    if (world) {
        f.session.online = false;
        ShowDialog("Your connection has been lost!\nAfter you exit you will go to desktop.");
        if (WorldEntry().uiManagerExists && WorldEntry().uiManagerExists() && LoginHooks().callMovies)
            LoginHooks().callMovies("_root.ConnectionLost");
        // The panels of world objects hear it too.
        if (UIMgr* ui = TheUIMgr())
            ui->NotifyConnectionLost();
        return;
    }
    if (connection && connection == LoginConnection()) {
        if (app)
            app->shard = "(unknown)";
        // Lost before it was ever made: the server was not reached (refused, unknown host, wrong port).
        const bool unreachable = f.session.connecting;
        f.session.connecting = false;
        // The screen first, so that a login screen made just now shows the status too.
        ShowLoginScreen(app);
        SetLoginStatus("Offline");
        if (unreachable) {
            LogPrintf(1, "Login server %s:%d could not be reached", g_userSettings.serverHost,
                      int(g_userSettings.port));
            ScreenStatus(kServerUnreachable);
        }
        return;
    }
    // The game connection, in the lobby.
    f.session.requestPending = false;
    LobbyScreenRegistry& screens = LobbyScreens();
    if (CharSelectScreen* chars = screens.CharSelect(); chars && screens.IsCurrent(LobbyScreenKind::kCharSelect)) {
        chars->OnConnectionLost();
    } else if (LobbyScreen* list = screens.SystemList()) {
        list->EnableEnterButton(true);
    } else {
        ShowSystemList(app, Resources().desktop, false);
    }
}

void LogOutToLoginScreen(AppObject* app, bool closeGame) {
    if (closeGame) {
        if (Connection* game = GameConnection())
            game->Close();
    }
    if (app)
        app->shard = "(unknown)";
    g_flow.session.connecting = false;
    ShowLoginScreen(app);
    SetLoginStatus("Offline");
}

void SendKeepAlive() {
    AppObject* app = GetAppObject();
    if (!app)
        return;
    const float now = static_cast<float>(g_gameTimeMs);
    if (now - app->lastKeepAliveTime < kKeepAliveMs)
        return;
    app->lastKeepAliveTime = now;
    if (Connection* game = GameConnection())
        SendGameKeepAlive(game);
}

void ScheduleLoginRetry(Connection* connection, int delayMs) {
    g_flow.loginRetryDelay = static_cast<float>(delayMs) / 1000.0f;
    g_flow.loginRetryConnection = connection;
}

void CancelLoginRetry() {
    g_flow.loginRetryDelay = 0.0f;
    g_flow.loginRetryConnection = nullptr;
}

bool RunLoginRetry(float dt) {
    LoginFlowState& f = g_flow;
    if (!f.loginRetryConnection)
        return false;
    f.loginRetryDelay -= dt;
    if (f.loginRetryDelay > 0.0f)
        return false;
    Connection* connection = f.loginRetryConnection;
    CancelLoginRetry();
    // The connection may have gone while waiting.
    if (connection != LoginConnection() && connection != GameConnection())
        return false;
    SendLogin(connection, GetAppObject());
    return true;
}
