// The root UI event handler of the GUI desktop outside the world (lobby buttons and keys, the chat-room line, the
// button sounds), the two input callback sets of the main window, and the wiring of the login flow into the
// shell's tables.
#include "app/app_cursor.h"
#include "app/app_object.h"
#include "app/app_services.h"
#include "app/chat_hooks.h"
#include "app/desktop_local.h"
#include "app/game_ports.h"
#include "app/gui_shell.h"
#include "app/input_callbacks.h"
#include "app/lobby_characters.h"
#include "app/lobby_scene.h"
#include "app/login_flow.h"
#include "app/login_hooks.h"
#include "app/login_local.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/startup.h"
#include "game/world/rtf_reader.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/confirm_dialog.h"
#include "net/connection.h"
#include "net/messages/lobby_requests.h"
#include "platform/window/main_window.h"
#include "platform/window/window_messages.h"
#include "ui/lobby/lobby_actions.h"
#include "ui/lobby/lobby_screens.h"

namespace {

enum : int {
    kMsgDrop = 3,
    kMsgCreate = 5,
    kMsgDestroy = 6,
    kMsgCursor = 10,
    kMsgKeyDown = 34,
    kMsgKeyUp = 35,
    kMsgCharacter = 36,
    kMsgButtonDown = 37,
    kMsgWheel = 38,
    kMsgButtonUp = 39,
    kMsgPointerMove = 40,
    kMsgDoubleClick = 41,
    kMsgLineSubmitted = 48,
    kMsgButtonFeedback = 49,
    kMsgButtonClicked = 50,
    kMsgPopupChoice = 58,
    kMsgPopupClosed = 59,
};

bool InWorld() {
    return WorldEntry().worldExists && WorldEntry().worldExists();
}

int DefaultHandling(Glyph* desktop, GlyphMessage* m) {
    return GlyphClass::CallHandler(Desktop::GetClassId(), desktop, m);
}

int OnKeyDownMessage(Glyph* desktop, GlyphMessage* m) {
    const int key = static_cast<int>(m->args[0]);
    LobbyScreenRegistry& screens = LobbyScreens();
    if (!InWorld()) {
        LoginScreen* login = screens.Login();
        if (login && screens.IsCurrent(LobbyScreenKind::kLogin) && login->OnKey(key))
            return 1;
        if (screens.IsCurrent(LobbyScreenKind::kSystemList) && key == wnd::VK_RETURN) {
            EnterSelectedSystem();
            return 1;
        }
        CharSelectScreen* chars = screens.CharSelect();
        const bool ctrl = (m->args[2] & 2) != 0;  // the modifiers' Ctrl bit
        if (chars && screens.IsCurrent(LobbyScreenKind::kCharSelect) && chars->OnKey(key, ctrl))
            return 1;
    }
    // In the world the keys go to the game windows and the chat first, then the key bindings.
    if (InWorld())
        return OnWorldKeyDown(desktop, m, key);
    return DefaultHandling(desktop, m);
}

int OnLineSubmitted(GlyphMessage* m) {
    const Glyph* edit = ArgGlyph(m->args[0]);
    if (WorldEntry().uiManagerExists && WorldEntry().uiManagerExists()) {
        ChatSubmitLine(const_cast<Glyph*>(edit));
        return 1;
    }
    ChatLobbyScreen* chat = LobbyScreens().ChatRooms();
    if (chat && edit && chat->IsLineEdit(edit))
        chat->SendTypedLine();
    return 1;
}

int OnButtonFeedback(GlyphMessage* m) {
    const Glyph* button = ArgGlyph(m->args[0]);
    const intptr_t kind = m->args[2];
    if (button && (button->flags & GF_ENABLED) && LoginHooks().playUISound) {
        if (kind == 1)
            LoginHooks().playUISound("btn_down");
        else if (kind == 2)
            LoginHooks().playUISound("btn_over");
    }
    return 1;
}

// The desktop takes the root handler once it exists (the lobby start makes it, then shows the first screen).
void EnsureDesktopHandler() {
    Glyph* desktop = Resources().desktop;
    if (desktop && Glyph::GetHandlerOverride(desktop) != OnDesktopEvent)
        Glyph::SetHandlerOverride(desktop, OnDesktopEvent);
}

void LobbyStartLogin() {
    EnsureDesktopHandler();
    const UserSettings& u = g_userSettings;
    StartLogin(u.rememberPassword != 0, u.accountName, GetAppObject(), u.password, false);
}

void LobbyShowLoginScreen() {
    EnsureDesktopHandler();
    ShowLoginScreen(GetAppObject());
}

// What the login window, the system list and the lobby chat call: the login flow and the session it keeps.
void InstallLobbyActions() {
    LobbyActions& a = LobbyActionTable();
    a.startLogin = [](bool remember, const char* name, const char* password, bool store) {
        StartLogin(remember, name, GetAppObject(), password, store);
    };
    a.sendSecurityWordLogin = [](const char* word) { SendSecurityWordLogin(word); };
    a.enterSelectedSystem = EnterSelectedSystem;
    a.sendChatEntry = SendChatEntry;
    a.sendChatLine = [](const char* text) { SendChatLine(GameConnection(), text); };
    a.sendLeaveChat = [] { SendLeaveChatRooms(GameConnection()); };
    a.online = [] { return LoginFlow().session.online; };
    a.chatName = []() -> const char* { return LoginFlow().session.chatName; };
    a.accountPair = [](int32_t* low, int32_t* high) {
        *low = LoginFlow().session.accountId;
        *high = LoginFlow().session.accountValue2;
    };
    a.lastChosenSystem = [] {
        AppObject* app = GetAppObject();
        return app ? app->selectedSystem : -1;
    };
    a.paletteColour = AppPaletteColour;
    a.storedPassword = []() -> const char* { return g_userSettings.password; };
    a.skinName = []() -> const char* { return g_userSettings.skinName; };
    a.dataDir = [] { return Resources().dataArchive; };
    a.readRtf = [](const char* bytes, size_t size, void (*sink)(void*, char), void* context) {
        RtfReader::ReadFile(bytes, size, sink, context);
    };
}

}  // namespace

int OnDesktopEvent(Glyph* desktop, GlyphMessage* m) {
    if (!m)
        return 0;
    switch (static_cast<int>(m->code)) {
        case kMsgCreate:
        case kMsgDestroy:
            return 1;
        case kMsgCursor:
            SetCursorKind(static_cast<int>(m->args[0]), -1);
            return DefaultHandling(desktop, m);
        case kMsgDrop:
            return OnDropMessage(desktop, m);
        case kMsgKeyDown:
            return OnKeyDownMessage(desktop, m);
        case kMsgKeyUp:
            return OnKeyUpMessage(desktop, m);
        case kMsgButtonDown:
            return OnButtonDownMessage(desktop, m);
        case kMsgWheel:
            return OnWheelMessage(desktop, m);
        case kMsgButtonUp:
            return OnButtonUpMessage(desktop, m);
        case kMsgPointerMove:
            return OnPointerMoveMessage(desktop, m);
        case kMsgDoubleClick:
            return OnDoubleClickMessage(desktop, m);
        case kMsgPopupChoice:
            return OnPopupChoiceMessage(desktop, m);
        case kMsgPopupClosed:
            return OnPopupClosedMessage(desktop, m);
        case kMsgCharacter:
            if (wnd::GetAsyncKeyStateIfActive(wnd::VK_MENU) < 0)
                return 1;
            return DefaultHandling(desktop, m);
        case kMsgLineSubmitted:
            return OnLineSubmitted(m);
        case kMsgButtonFeedback:
            return OnButtonFeedback(m);
        case kMsgButtonClicked: {
            if (InWorld())
                return 1;
            const Glyph* button = ArgGlyph(m->args[0]);
            return OnLobbyButton(button ? Glyph::GetControlId(button) : -1, desktop);
        }
        default:
            return DefaultHandling(desktop, m);
    }
}

void InstallInputCallbacks(AppObject* app) {
    // The shell's set: the nine input callbacks (with the socket and close callbacks, which never change).
    InstallShellWindowCallbacks();
    if (app)
        app->keyCapture = 0;
}

void InstallKeyCaptureCallbacks() {
    if (AppObject* app = GetAppObject())
        app->keyCapture = 1;
    const KeyEditorHandlers& editor = KeyEditor();
    wnd::MainWindowCallbacks& cb = wnd::MainWindow().callbacks;
    cb.keyDown = editor.keyDown;
    cb.keyUp = editor.keyUp;
    cb.buttonDown = editor.buttonDown;
    cb.buttonUp = editor.buttonUp;
    cb.wheel = editor.wheel;
    cb.character = nullptr;
    cb.mouseMove = nullptr;
    cb.relativeMotion = nullptr;
    cb.doubleClick = nullptr;
}

void InstallLoginFlow() {
    ShellHooks& shell = Shell();
    shell.gameState = [] { return LoginFlow().gameState; };
    shell.setGameState = [](uint8_t state) { LoginFlow().gameState = state; };
    shell.updateGameState = UpdateGameState;
    shell.sendLogin = SendLogin;
    shell.onConnectionLost = OnConnectionLost;
    shell.exitGame = [](bool skipLobby) {
        if (InWorld())
            ExitGame(GetAppObject(), skipLobby, false);
    };
    // The login flow's notices are the GUI's confirmation box with one button and an empty title; the game interface
    // is the shell's own loader's.
    LoginHooks().messageBox = [](const char* text) { ConfirmDialog(MB_OK, nullptr, "", text, nullptr, 0); };
    LoginHooks().loadGameUI = LoadGameUI;
    // The lobby screen or the character selection is up: a Flash movie that took a pointer event consumes it.
    Input().lobbyScreenExists = [] {
        return LobbyScreens().SystemList() != nullptr || LobbyScreens().CharSelect() != nullptr;
    };
    // The lobby buttons' sounds take the interface-sound road of the game windows.
    if (!LoginHooks().playUISound)
        LoginHooks().playUISound = [](const char* name) { PlayUISound(name, 0); };
    LobbyHooks& lobby = Lobby();
    lobby.startLogin = LobbyStartLogin;
    lobby.showLoginScreen = LobbyShowLoginScreen;
    lobby.releaseScreens = ReleaseLobbyScreenObjects;
    lobby.drawModalGlyph = DrawLobbyModalGlyph;
    lobby.update = LobbyUpdate;
    lobby.timeouts = RunLobbyTimeouts;
    InstallLobbyActions();
    InstallCharSelectActions();
    InstallCharSelectScene();
    InstallLobbyCharacters();
    RegisterLobbyScreenFactories();
    RegisterLobbyHandlers();
    RegisterGameHandlers();
}
