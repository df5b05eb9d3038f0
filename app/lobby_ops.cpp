// The lobby screens: making each on first show, switching between them, the lobby mode of the lobby movie, the two
// list requests of a screen change, the lobby buttons, and the lobby's share of the application update and the
// time-outs.
#include <cstdio>

#include "app/app_object.h"
#include "app/login_flow.h"
#include "app/login_hooks.h"
#include "app/login_local.h"
#include "app/settings.h"
#include "app/startup.h"
#include "core/log.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "net/connection.h"
#include "net/messages/lobby_requests.h"
#include "net/net_manager.h"
#include "platform/window/main_window.h"
#include "render/matlib.h"
#include "ui/lobby/lobby_screens.h"

namespace {

// The wait given to a system list request, in seconds. It goes into session.secondsLeft, which
// LobbyUpdate or RunLobbyTimeouts counts down by each frame's dt.
constexpr float kRequestSeconds = 20.0f;
// The lobby's loading countdown ends the world entry this far below 0 (seconds of the status line).
constexpr float kWorldEntryGiveUp = -2.0f;

// Does nothing while the lobby movie is absent or its hooks are unfilled. The mode is not
// remembered for a movie that appears later.
void SetLobbyMode(const char* mode) {
    const LoginServices& h = LoginHooks();
    if (h.lobbyMovieExists && h.lobbyMovieExists() && h.setLobbyVariable)
        h.setLobbyVariable("_global.Lobby_Mode", mode);
}

// The existing screen shown again, or a new one with its root glyph in front of the desktop's children. Null when
// the screen object cannot be made.
AppScreen* MakeOrShow(LobbyScreenKind kind, Glyph* desktop, bool* created) {
    AppScreen* screen = LobbyScreens().Create(kind, created);
    if (!screen)
        return nullptr;
    if (*created) {
        // The root may come back null, so each later use of it is tested first.
        screen->root = screen->LoadResources(desktop, 0);
        if (desktop && screen->root)
            Glyph::InsertChild(0, screen->root, desktop);
    } else if (screen->root) {
        // The caller's SwitchTo hides the previous screen afterwards, so for a moment both roots
        // can be shown.
        Glyph::Show(screen->root, 1);
    }
    return screen;
}

// Hides the previous screen and makes this one current. Switching to the screen already shown keeps it visible;
// leaving the character view cancels a pending login retry.
void SwitchTo(AppScreen* screen) {
    LobbyScreenRegistry& screens = LobbyScreens();
    AppScreen* current = screens.Current();
    if (current && current != screen && current->root)
        Glyph::Show(current->root, 0);
    // Asked before SetCurrent below, because IsCurrent must still answer for the screen being
    // left.
    if (current != screen && screens.IsCurrent(LobbyScreenKind::kCharSelect))
        CancelLoginRetry();
    screens.SetCurrent(screen);
}

void PlayUISound(const char* name) {
    if (LoginHooks().playUISound)
        LoginHooks().playUISound(name);
}

// ---- Lobby buttons ------------------------------------------------------------------------------------------------
void ButtonLogIn(Glyph*) {
    if (LoginScreen* screen = LobbyScreens().Login())
        screen->LogIn();
}

void ButtonCancel(Glyph*) {
    LoginScreen* screen = LobbyScreens().Login();
    // In security word mode the button only steps back to the plain login form. Otherwise it ends
    // the application through the main window's quit flag.
    if (screen && screen->securityWordMode) {
        screen->SetSecurityWordMode(false);
        return;
    }
    wnd::MainWindow().quit = true;
}

void ButtonChatRooms(Glyph* desktop) {
    ShowChatRooms(desktop);
}

void ButtonEnterSystem(Glyph*) {
    EnterSelectedSystem();
}

void ButtonLogOut(Glyph*) {
    LogOutToLoginScreen(GetAppObject(), true);
}

void ButtonSendLine(Glyph*) {
    if (ChatLobbyScreen* screen = LobbyScreens().ChatRooms())
        screen->SendTypedLine();
}

// Run before the next screen is shown, by both buttons that lead out of the chat rooms. Without a
// chat screen there is nothing to leave.
void LeaveChatRooms() {
    if (ChatLobbyScreen* screen = LobbyScreens().ChatRooms())
        screen->LeaveRooms();
}

void ButtonBackToSystems(Glyph* desktop) {
    LeaveChatRooms();
    ShowSystemList(GetAppObject(), desktop, true);
}

void ButtonBackToCharacters(Glyph* desktop) {
    LeaveChatRooms();
    ShowCharacterView(desktop, true);
}

struct LobbyButton {
    int id;
    // False means OnLobbyButton plays nothing for this button before its action.
    bool sound;  // "lobby_button"
    void (*action)(Glyph* desktop);
};

// Searched from the front by id, so ids must stay unique: a second entry with the same id would
// never be reached.
constexpr LobbyButton kLobbyButtons[] = {
    {7, true, ButtonLogIn},           {8, true, ButtonCancel},
    {38, false, ButtonChatRooms},     {39, true, ButtonEnterSystem},
    {40, true, ButtonLogOut},         {56, false, ButtonSendLine},
    {59, false, ButtonBackToSystems}, {60, false, ButtonBackToCharacters},
};

}  // namespace

// True only when the login screen has just become current. False means either that it was current
// already or that it could not be made; the shard name is reset in all these cases.
bool ShowLoginScreen(AppObject* app) {
    if (app)
        app->shard = "(unknown)";
    LobbyScreenRegistry& screens = LobbyScreens();
    if (screens.Login() && screens.IsCurrent(LobbyScreenKind::kLogin))
        return false;
    bool created = false;
    auto* screen = static_cast<LoginScreen*>(MakeOrShow(LobbyScreenKind::kLogin, Resources().desktop, &created));
    if (!screen)
        return false;
    const UserSettings& u = g_userSettings;
    // Done at every switch to the screen, not just the first, so the controls start again from the
    // stored settings.
    screen->PrepareControls(u.accountName, u.rememberPassword != 0);
    SwitchTo(screen);
    SetLobbyMode("1");
    return true;
}

// Empties the list, asks for a new one and starts the wait. The wait starts even without a login
// connection, so RunLobbyTimeouts still ends it.
void RequestSystemList() {
    LoginFlowState& f = LoginFlow();
    if (LobbyScreen* screen = LobbyScreens().SystemList())
        screen->ClearList();
    LogPrintf(8, "Submitting System listdesc Request");
    if (Connection* login = LoginConnection())
        SendSystemListRequest(login);
    f.session.requestPending = true;
    f.session.secondsLeft = kRequestSeconds;
}

bool ShowSystemList(AppObject* app, Glyph* desktop, bool request) {
    if (app)
        app->shard = "(unknown)";
    bool created = false;
    auto* screen = static_cast<LobbyScreen*>(MakeOrShow(LobbyScreenKind::kSystemList, desktop, &created));
    if (!screen)
        return false;
    // Wanted once per screen object, so it comes before the early return below.
    if (created)
        screen->SetBackground();
    // Already current: MakeOrShow has made its root visible again, but no request is sent and the
    // queue and retry values stay as they are.
    if (LobbyScreens().IsCurrent(LobbyScreenKind::kSystemList))
        return false;
    // Must follow MakeOrShow, since RequestSystemList finds the screen to clear through the
    // registry.
    if (request)
        RequestSystemList();
    screen->EnableEnterButton(true);
    screen->queuePosition = 0;
    screen->queueLength = 0;
    // Zero switches the automatic retry off, so a countdown left from an earlier visit cannot send
    // an entry by itself.
    screen->retryCountdown = 0.0f;
    screen->retryExtra = 0;
    SwitchTo(screen);
    SetLobbyMode("2");
    return true;
}

// Unlike the system list, this asks for the rooms again even when the screen is already current.
// It starts no request wait and leaves the lobby mode unchanged.
bool ShowChatRooms(Glyph* desktop) {
    bool created = false;
    auto* screen = static_cast<ChatLobbyScreen*>(MakeOrShow(LobbyScreenKind::kChatRooms, desktop, &created));
    if (!screen)
        return false;
    // The rooms of an earlier visit go (the list is asked for anew) before a new screen's set-up, whose sample rooms
    // are all there is to show offline.
    screen->ClearRooms();
    if (created)
        screen->InitLists();
    LogPrintf(8, "Submitting ChatRoom Request");
    if (Connection* game = GameConnection())
        SendChatRoomListRequest(game, 1);
    SwitchTo(screen);
    return true;
}

// Returns whether this call made the screen, not whether it is shown: false stands both for a
// reused screen and for a failure. The game state becomes the lobby's in either case.
bool ShowCharacterView(Glyph* desktop, bool request) {
    LoginFlow().gameState = kGameLobby;
    LobbyScreenRegistry& screens = LobbyScreens();
    CharSelectScreen* screen = screens.CharSelect();
    bool created = false;
    if (!screen) {
        LogPrintf(5, "Loading char view...");
        // MakeOrShow is not used here because the lobby pack has to be loaded and made the default
        // skin between making the screen object and loading its controls.
        screen = static_cast<CharSelectScreen*>(screens.Create(LobbyScreenKind::kCharSelect, &created));
        if (!screen)
            return false;
        ShellResources& r = Resources();
        char error[512] = {};
        // Loaded only when no pack is held. FreeLobbyPack sets the pointer to null, so the next
        // new character view loads it again.
        if (!r.lobbyPack)
            r.lobbyPack = LoadSkinPack(g_userSettings.skinName, "grfx_lobby.kxm", nullptr, error, sizeof error);
        // The character pack is loaded with the current lobby pack passed in. If that fails, the
        // pack already held stays in use.
        if (V3DMATLIB* pack =
                LoadSkinPack(g_userSettings.skinName, "grfx_lobbychar.kxm", r.lobbyPack, error, sizeof error))
            r.lobbyPack = pack;
        // The lobby's pack dresses the controls made from here on (the world's interface had its own).
        if (r.lobbyPack)
            GlyphClass::SetDefaultSkin(r.lobbyPack);
        screen->root = screen->LoadResources(desktop, 0);
        if (desktop && screen->root)
            Glyph::InsertChild(0, screen->root, desktop);
        // With request false the caller has to call EnterSelection itself, as
        // ShowCharacterSelection does once the world is loaded.
        if (request)
            screen->EnterSelection();
    } else {
        // Puts LobbyUpdate back to drawing the loading picture until the screen is marked ready
        // again.
        screen->ready = 0;
        if (screen->root)
            Glyph::Show(screen->root, 1);
    }
    if (request)
        screen->RefreshCharacterList();
    SwitchTo(screen);
    return created;
}

// Passes false so that the lobby world can be loaded between making the screen and entering the
// selection. A reused screen skips both steps and only refreshes its list.
void ShowCharacterSelection(AppObject* app) {
    const bool created = ShowCharacterView(Resources().desktop, false);
    // Fetched again and tested, because a false result above does not tell a reused screen from a
    // failed one.
    CharSelectScreen* screen = LobbyScreens().CharSelect();
    if (!screen)
        return;
    if (created) {
        if (LoginHooks().loadLobbyWorld)
            LoginHooks().loadLobbyWorld(app);
        screen->EnterSelection();
    }
    screen->RefreshCharacterList();
}

// Returns 1 for every id, including one that is not in the table and so does nothing.
int OnLobbyButton(int id, Glyph* desktop) {
    for (const LobbyButton& button : kLobbyButtons) {
        if (button.id != id)
            continue;
        if (button.sound)
            PlayUISound("lobby_button");
        button.action(desktop);
        break;
    }
    return 1;
}

// Returns false while the character view is not ready or a world entry is under way, and true
// otherwise. The character view is looked at first: while its object exists, the world entry part
// below is not reached.
bool LobbyUpdate(float dt) {
    LoginFlowState& f = LoginFlow();
    LobbyScreenRegistry& screens = LobbyScreens();
    RunLoginRetry(dt);
    if (CharSelectScreen* chars = screens.CharSelect()) {
        if (!chars->ready) {
            if (LoginHooks().drawLobbyLoading)
                LoginHooks().drawLobbyLoading(dt);
            return false;
        }
        // The request wait is counted here only while the view is current. RunLobbyTimeouts
        // returns early in just that case, so the two do not both take dt from the same timer.
        if (screens.IsCurrent(LobbyScreenKind::kCharSelect)) {
            chars->Update(dt);
            if (f.session.requestPending) {
                f.session.secondsLeft -= dt;
                if (f.session.secondsLeft <= 0.0f) {
                    chars->OnRequestTimeout();
                    f.session.requestPending = false;
                }
            }
        }
        return true;
    }
    const WorldEntryServices& w = WorldEntry();
    if (!(w.worldExists && w.worldExists()))
        return true;
    if (f.gameState == kGameInWorld)
        return true;
    // Entering: the entry progress, and the server's time-out shown on the loading screen before giving up.
    if (LoginHooks().worldEntryProgress)
        LoginHooks().worldEntryProgress(f.gameState, dt);
    if (f.session.requestPending) {
        f.session.secondsLeft -= dt;
        // Repeated on each call from 0 down to the give-up point. With 0.5 seconds left and a dt
        // of 0.25, the second call reaches 0 and shows the text, and the tenth reaches -2 and ends
        // the entry.
        if (f.session.secondsLeft <= 0.0f && LoginHooks().loadingStatus)
            LoginHooks().loadingStatus("No server response. Please try again...");
        if (f.session.secondsLeft <= kWorldEntryGiveUp) {
            // Stops the countdown, so the leave state is set once for each wait.
            f.session.requestPending = false;
            f.gameState = kGameLeaveQuietly;
        }
    }
    return false;
}

void RunLobbyTimeouts(float dt) {
    LoginFlowState& f = LoginFlow();
    LobbyScreenRegistry& screens = LobbyScreens();
    AppObject* app = GetAppObject();
    if (screens.IsCurrent(LobbyScreenKind::kCharSelect))
        return;
    // Connecting and requesting share one timer, and connecting is handled first when both are
    // set. While either is waiting, the system entry retry further down stands still.
    if (f.session.connecting || f.session.requestPending) {
        f.session.secondsLeft -= dt;
        if (f.session.secondsLeft > 0.0f)
            return;
        if (f.session.connecting) {
            f.session.connecting = false;
            ShowLoginScreen(app);
            // Set after ShowLoginScreen, which makes the screen if needed and prepares its
            // controls.
            if (LoginScreen* login = screens.Login())
                login->SetStatus("Timed out");
        } else {
            // Must be cleared before ShowSystemList, which may send a new request and set the flag
            // again; clearing it afterwards would drop that new wait.
            f.session.requestPending = false;
            ShowSystemList(app, Resources().desktop, true);
        }
        return;
    }
    LobbyScreen* list = screens.SystemList();
    if (list && screens.IsCurrent(LobbyScreenKind::kSystemList) && list->retryCountdown > 0.0f) {
        list->retryCountdown -= dt;
        // Sent once per countdown: the next call finds the value at or below 0 and fails the test
        // above, unless a new countdown has been set.
        if (list->retryCountdown <= 0.0f)
            SendSystemEntry(0, app, list->retryExtra);
    }
}

void ReleaseLobbyScreenObjects() {
    LobbyScreenRegistry& screens = LobbyScreens();
    // The current screen is hidden while its pointer is still good, before ReleaseAll lets the
    // screens go.
    if (AppScreen* current = screens.Current(); current && current->root)
        Glyph::Show(current->root, 0);
    CancelLoginRetry();
    screens.ReleaseAll();
    if (LoginHooks().releaseLobbyMovie)
        LoginHooks().releaseLobbyMovie();
}

void DrawLobbyModalGlyph() {
    AppObject* app = GetAppObject();
    if (!app || !app->modalGlyph)
        return;
    // The cast checks nothing, so whatever is stored as the modal glyph must really be a Glyph
    // that is still alive.
    Glyph::Draw(static_cast<Glyph*>(app->modalGlyph), 0);
}
