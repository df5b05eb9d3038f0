// The application as the lobby message handlers see it: the shell interface they call, registered with the
// handlers at start-up together with the session record they fill.
#include "net/messages/lobby_shell.h"
#include "app/app_object.h"
#include "app/economy_wiring.h"
#include "app/guild_wiring.h"
#include "app/login_flow.h"
#include "app/login_hooks.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/strings.h"
#include "gui/glyph.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/confirm_dialog.h"

namespace {

// Turns the lobby message handlers' calls into calls on the application's screens, login flow,
// settings and optional hooks. RegisterLobbyHandlers hands the handlers one shared shell object
// and the login flow's session record; after that, control comes in through the shell's overrides.
// The shell object has no fields: its methods work on shared state such as g_userSettings, the
// application object and LoginFlow, and on the message box pointer kept below. Where a login hook
// is not installed, the method does nothing or returns null.
constexpr int kMaxCharacterSlot = 6;

// The lobby's one pending message box, forgotten when it closes.
Glyph* g_lobbyBox = nullptr;

// Close callback of the lobby box. The comparison matters because a box that closes after a newer
// one has taken its place must not clear the newer one's pointer.
void ForgetLobbyBox(void*, Glyph* box, uint32_t, intptr_t) {
    if (box == g_lobbyBox)
        g_lobbyBox = nullptr;
}

class AppLobbyShell final : public ILobbyShell {
public:
    void SaveLoginSettings() override { WriteUserSettings(GetAppObject(), &g_userSettings, 0); }
    void ShowLoginScreen() override { ::ShowLoginScreen(GetAppObject()); }
    // The :: picks the application's function; without it the method would call itself without
    // end.
    void ScheduleLoginRetry(Connection* connection, int delayMs) override { ::ScheduleLoginRetry(connection, delayMs); }
    void ClearSteamLogin() override { g_userSettings.steamLogin = 0; }
    void SetLobbyStatusText(const char* text) override { SetLoginStatus(text); }
    void ShowServerScreen(bool requestList) override {
        ShowSystemList(GetAppObject(), Resources().desktop, requestList);
    }
    void RequestServerList() override { RequestSystemList(); }
    void OnGameOnline() override { ShowCharacterSelection(GetAppObject()); }
    void SetServerName(const char* name) override {
        AppObject* app = GetAppObject();
        // A null or empty name leaves the shard name as it was; only ResetServerName puts the
        // placeholder back.
        if (app && name && name[0])
            app->shard = name;
    }
    void ResetServerName() override {
        if (AppObject* app = GetAppObject())
            app->shard = "(unknown)";
    }
    void SubmitSystemEntry(int32_t systemId, int32_t extra) override {
        SendSystemEntry(systemId, GetAppObject(), extra);
    }
    void LoadCharacterView() override { ShowCharacterSelection(GetAppObject()); }
    // The lobby's box is kept so that the lobby can take it down again.
    void ShowLobbyMessage(const char* text) override {
        // At most one lobby box exists at a time, so the previous one is freed before its pointer
        // is overwritten.
        DestroyLobbyMessage();
        ConfirmBinding binding;
        binding.call = ForgetLobbyBox;
        g_lobbyBox = ConfirmDialog(MB_OK, nullptr, "", text, &binding, 0);
    }
    void DestroyLobbyMessage() override {
        if (!g_lobbyBox)
            return;
        Glyph* box = g_lobbyBox;
        // The pointer is cleared before the box is freed, so a close callback arriving during Free
        // finds no match in ForgetLobbyBox, and nothing can reach the box through the global.
        g_lobbyBox = nullptr;
        Glyph::Free(box);
    }
    void SetGameState(uint8_t state) override { LoginFlow().gameState = state; }
    bool HasGameWorld() override { return WorldEntry().worldExists && WorldEntry().worldExists(); }
    // Slots below 6 pass through unchanged, so 5 gives 5, while 6 or more gives -1.
    int GetLastPlayedSlot() override { return g_charSlot < kMaxCharacterSlot ? g_charSlot : -1; }
    const char* GetStringResource(int id) override {
        const char* text = ::GetStringResource(static_cast<uint32_t>(id));
        // Handlers get an empty string for an unknown id, so they need no null check.
        return text ? text : "";
    }
    void OpenMarketplace(const char* token, int result) override {
        if (LoginHooks().openMarketplace)
            LoginHooks().openMarketplace(token, result);
    }
    ILobbySocial* GetSocial() override { return LoginHooks().social ? LoginHooks().social() : nullptr; }
    IMailManager* GetMailManager() override { return LoginHooks().mailManager ? LoginHooks().mailManager() : nullptr; }
};

AppLobbyShell g_shell;

}  // namespace

ILobbyShell* AppLobbyShellInstance() {
    return &g_shell;
}

bool RegisterLobbyHandlers() {
    // The setup record is local to this call, but the shell it points to is a namespace-scope
    // object that lasts for the whole run. AppShutdown undoes the registration with
    // UnregisterLobbyPacketHandlers.
    LobbyHandlerSetup setup;
    setup.session = &LoginFlow().session;
    setup.shell = &g_shell;
    setup.auctionTracker = AuctionTracker;
    setup.guildTracker = GuildTracker;
    return RegisterLobbyPacketHandlers(setup);
}
