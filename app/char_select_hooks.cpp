// What the character selection, its appearance configuration and the head panel call in the application: the
// session's character records, the requests of the lobby protocol, going back, sounds, strings, settings and the
// creator movie.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/flash_wiring.h"
#include "app/keymap.h"
#include "app/login_flow.h"
#include "app/login_hooks.h"
#include "app/login_local.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/strings.h"
#include "core/log.h"
#include "net/connection.h"
#include "net/messages/lobby_requests.h"
#include "net/net_manager.h"
#include "net/packet_buffer.h"
#include "platform/movie/movie.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "ui/lobby/appearance_config.h"
#include "ui/lobby/char_select_services.h"
#include "ui/lobby/lobby_character.h"

namespace {

constexpr float kReplyWait = 20.0f;

const char* ConfigValue(const char* key) {
    AppObject* app = GetAppObject();
    return app ? app->configuration.GetString(key, nullptr) : nullptr;
}

void StopLobbyMusic() {
    if (WorldEntry().stopLobbyMusic)
        WorldEntry().stopLobbyMusic();
}

// Back from the character selection: the game connection says goodbye and is deleted, the login connection serves
// as the game connection again; without one (the world entry deleted it) a new one connects to the login server with
// the stored login, and the system list waits for its rows; with one, the system list is asked for again (online).
// Without a login service the login window shows.
void BackFromSelection() {
    LoginFlowState& f = LoginFlow();
    AppObject* app = GetAppObject();
    NetManager* net = GetNetManager();
    if (!f.session.online || !net) {
        ShowLoginScreen(app);
        return;
    }
    Connection* game = GameConnection();
    if (game && game != LoginConnection()) {
        if (game->IsOpen())
            SendGoodbye(game);
        net->StopThread();
        LogPrintf(5, "Deleting connection...");
        net->DeleteGameConnection();
    }
    if (!LoginConnection()) {
        if (!net->EnsureLoginConnection()) {
            LogOutToLoginScreen(app, false);
            return;
        }
        // The list shows empty until the login service's answer asks for its rows.
        ShowSystemList(app, Resources().desktop, false);
        LogPrintf(5, "Connecting to Login Server...");
        const UserSettings& u = g_userSettings;
        StartLogin(u.rememberPassword != 0, u.accountName, app, u.password, false);
        return;
    }
    if (LoginConnection()->IsOpen())
        ShowSystemList(app, Resources().desktop, true);
    else
        LogOutToLoginScreen(app, false);
}

}  // namespace

void InstallCharSelectActions() {
    lobby::CharSelectActions& a = lobby::CharSelectActionTable();
    a.readRecord = [](const void* p, lobby::SlotRecordView* out) {
        const auto* r = static_cast<const CharacterSlotRecord*>(p);
        out->model = r->characterId;
        out->name = r->name;
        out->appearance = r->appearance;
        out->bodyLayers = r->bodyLayers;
        out->boltOns = r->boltOns;
        out->tints = r->tints;
        out->level = r->valueA;
        out->scale = r->valueB;
        out->guildName = r->secondName;
        return true;
    };
    a.storeRecord = [](int slot, const lobby::LobbyCharacter* c) {
        if (slot < 0 || slot >= kCharacterSlotRecords)
            return;
        CharacterSlotRecord& r = LoginFlow().session.characters[slot];
        r = CharacterSlotRecord();
        if (!c)
            return;
        r.characterId = c->model;
        r.valueA = c->level;
        r.valueB = static_cast<uint16_t>(c->bodyScale);
        BoundedStrCopy(r.name, c->name.c_str(), sizeof r.name);
        std::memcpy(r.appearance, c->appearance, sizeof r.appearance);
        std::memcpy(r.bodyLayers, c->bodyLayers, sizeof r.bodyLayers);
        std::copy(std::begin(c->boltOns), std::end(c->boltOns), r.boltOns);
        std::copy(std::begin(c->tints), std::end(c->tints), r.tints);
    };
    a.slotCount = [] { return static_cast<int>(LoginFlow().session.characterSlotCount); };
    a.lastPlayedSlot = [] { return g_charSlot < kCharacterSlotRecords ? static_cast<int>(g_charSlot) : -1; };
    a.requestPending = [] { return LoginFlow().session.requestPending; };
    a.submitChoice = [](const char* name) {
        StopLobbyMusic();
        SendChooseCharacter(GameConnection(), name);
        LoginFlow().session.requestPending = true;
        LoginFlow().session.secondsLeft = kReplyWait;
    };
    a.playOffline = [](int slot) {
        StopLobbyMusic();
        g_charSlot = static_cast<uint8_t>(slot);
        LoginFlow().gameState = kGameCharacterChosen;
    };
    a.sendDelete = [](const char* name) { SendDeleteCharacter(GameConnection(), name); };
    a.sendCreate = [](const char* name, int32_t model, uint8_t scale, const uint8_t* appearance,
                      const uint8_t* bodyLayers, const int32_t* items) {
        uint8_t look[kCreateAppearanceBytes];
        uint8_t layers[kCreateBodyLayerBytes];
        int32_t rows[kCreateItemRows];
        std::memcpy(look, appearance, sizeof look);
        std::memcpy(layers, bodyLayers, sizeof layers);
        std::copy_n(items, kCreateItemRows, rows);
        SendCreateCharacter(GameConnection(), name, model, scale, look, layers, rows);
    };
    a.back = BackFromSelection;
    a.quit = [] { wnd::MainWindow().quit = true; };
    // Mode 0 shows Back: every road into the selection has a screen behind it (the system list online, the login
    // window offline). Mode 1, Exit in its place, would be a start that skips both, which this client does not have.
    a.applicationMode = [] { return 0; };
    a.loadingText = [](const char* text) {
        if (LoginHooks().loadingStatus)
            LoginHooks().loadingStatus(text && text[0] ? text : nullptr);
    };
    a.playSound = [](const char* name) {
        if (LoginHooks().playUISound)
            LoginHooks().playUISound(name);
    };
    a.stringResource = [](int id) -> const char* { return GetStringResource(static_cast<uint32_t>(id)); };
    a.setting = ConfigValue;
    a.startingEquipment = [](lobby::StartingEquipment* out, size_t max) {
        const auto& list = LoginFlow().session.startingEquipment;
        const size_t n = std::min(max, list.size());
        for (size_t i = 0; i < n; ++i)
            out[i] = {list[i].slot, list[i].item, list[i].model};
        return n;
    };
    // The creator movie, played through the Flash layer: it answers only when native code is registered for it.
    a.openMovie = [](const char* name, movie::CommandHandler handler, void* context) {
        return OpenLayerMovie(name, handler, context);
    };
    a.invokeMovie = movie::InvokeMovie;
    a.closeMovie = CloseLayerMovie;
    a.setCursor = [](int index, int32_t hotX, int32_t hotY) {
        if (AppObject* app = GetAppObject())
            app->SetMouseCursor(index, hotX, hotY);
    };
    a.showCursor = [](bool show) {
        wnd::MainWindowState& w = wnd::MainWindow();
        if (!show)
            wnd::SetCursor(nullptr);
        else if (w.currentCursor)
            wnd::SetCursor(w.currentCursor);
        else
            wnd::SetCursorShape(wnd::IDC_ARROW);
    };
    // A point of the view (the client area) in screen coordinates.
    a.moveCursor = [](int32_t x, int32_t y) {
        int left = 0, top = 0;
        if (wnd::GetWindowPosition(wnd::MainWindow().window, &left, &top))
            wnd::SetCursorPos(left + x, top + y);
    };
    a.debugKey = [] { DispatchActionKey('Y', kKeyModCtrl); };
    lobby::AppearanceSourceTable().settingOn = [](const char* key) {
        const char* value = ConfigValue(key);
        return value && (!std::strcmp(value, "1") || !strcasecmp(value, "true") || !strcasecmp(value, "yes"));
    };
}
