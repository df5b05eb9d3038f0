// The chat's entries of the shell's tables and the shell's answers to the chat.
#include "app/chat_hooks.h"

#include <vector>

#include "app/action_handlers.h"
#include "app/app_object.h"
#include "app/desktop_local.h"
#include "app/social_wiring.h"
#include "app/team_wiring.h"
#include "core/list.h"
#include "app/flash_commands.h"
#include "app/login_hooks.h"
#include "app/login_local.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "gui/desktop.h"
#include "gui/widgets/picture.h"
#include "gui/windows/game_window.h"
#include "gui/windows/window_services.h"
#include "net/connection.h"
#include "net/messages/lobby_shell.h"
#include "ui/chat/chat_channel.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"
#include "ui/flash_panels.h"
#include "ui/hud_upkeep.h"
#include "ui/local_player.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/world/mission_wnd.h"

namespace {

ChatMgr* TheChat() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<ChatMgr*>(ui->ChatManager()) : nullptr;
}

// The first entry's join: message 2039 with the channel's own state, for a channel that exists.
void JoinChatChannel(int kind) {
    const ChatChannel* channel = TheChat() ? ChatChannel::FindByKind(kind) : nullptr;
    Connection* game = GameConnection();
    if (!channel || !game || !game->IsOpen())
        return;
    game->BeginMessage(2039);
    game->WriteUInt8(uint8_t(kind));
    game->WriteUInt8(channel->IsActive() ? 1 : 0);
    game->EndMessage();
}

// A command line ("/..."): the dispatcher first, the server when it does not know it.
void ChatCommand(const char* text) {
    if (!text || text[0] != '/')
        return;
    ChatMgr* chat = TheChat();
    if (!chat || !chat->ExecuteSlashCommand(text + 1, nullptr))
        SendChatCommandLine(text);
}

// The lobby messages' view of the UI manager while it exists: the chat entries go to the chat manager; the online
// query's answers to the Social window and the team positions to the group windows; the county names go to the UI
// manager's county list and the missions window's groups; the friend and ignore lists, new mail and profiles go to the
// UI manager's panels.
class LobbySocial final : public ILobbySocial {
public:
    void ChatSystemMessage(const char* sender, const char* text) override {
        if (UIMgr* ui = TheUIMgr())
            ui->ChatSystemMessage(sender, text);
    }
    void ShowProfileValues(const char* name, const ProfileValue* values, int count) override {
        std::vector<ProfilePair> pairs;
        for (int i = 0; values && i < count; ++i)
            pairs.push_back({values[i].key, values[i].value});
        SetProfileMovieValues(name, pairs.data(), int(pairs.size()));
    }
    bool HasChatManager() override { return TheChat() != nullptr; }
    void AddChatMessage(const char* sender, const char* text, int kind, int colour, int32_t uidLow,
                        int32_t uidHigh, int flags) override {
        if (ChatMgr* chat = TheChat())
            chat->AddMessage(sender, text, kind, colour, UID{uint32_t(uidLow), uint32_t(uidHigh)}, flags);
    }
    void UpdateFriend(const char* name, int32_t status, int32_t valueB, uint16_t valueC) override {
        if (UIMgr* ui = TheUIMgr())
            ui->OnFriendUpdate(name, valueB, valueC, status);
    }
    void DeleteFriend(const char* name) override {
        if (UIMgr* ui = TheUIMgr())
            ui->OnFriendDelete(name);
    }
    void AddIgnore(const char* name) override {
        if (UIMgr* ui = TheUIMgr())
            ui->OnIgnoreAdd(name);
    }
    void DeleteIgnore(const char* name) override {
        if (UIMgr* ui = TheUIMgr())
            ui->OnIgnoreDelete(name);
    }
    bool HasWhoWindow() override { return HasSocialWindow(); }
    void WhoQueryResponse() override { SocialQueryStart(); }
    void WhoAddEntry(int32_t low, int32_t high, const char* name, int32_t level, int32_t county, int32_t,
                     int32_t flags) override {
        SocialQueryResult(low, high, name, level, county, flags);
    }
    void WhoFinish() override { SocialQueryDone(); }
    bool HasTeamWindow() override { return ::HasTeamWindow(); }
    void SetTeamMemberPosition(int32_t low, int32_t high, const char* name, int32_t county, float x,
                               float y) override {
        ::SetTeamMemberPosition(low, high, name, county, x, y);
    }
    // The missions window keeps the counties' names: the UI manager's county list, refreshed into its groups.
    bool HasCountyWindow() override { return MissionWnd::Instance() != nullptr; }
    bool SelectCounty(int32_t id) override {
        UIMgr* ui = TheUIMgr();
        return ui && ui->counties && V3D_ListFindValue(id, ui->counties, nullptr) >= 0;
    }
    void AddCounty(const char* name, int32_t id) override {
        if (UIMgr* ui = TheUIMgr(); ui && ui->counties)
            V3D_ListAddTail(ui->counties, name, id, nullptr);
    }
    void RefreshCounties() override {
        if (MissionWnd* w = MissionWnd::Instance())
            w->RefreshCountyNames();
    }
    void NotifyNewMail(const char* sender, int32_t uidLow, int32_t uidHigh) override {
        if (UIMgr* ui = TheUIMgr())
            ui->OnNewMail(sender, UID{uint32_t(uidLow), uint32_t(uidHigh)});
    }
};

LobbySocial g_social;

}  // namespace

bool ChatSubmitLine(Glyph* edit) {
    ChatMgr* chat = TheChat();
    if (!chat || !chat->SubmitInput(edit))
        return false;
    Picture::SetColor(edit, 0, 0, 0, 0);
    return true;
}

int ChatKeyInWorld(Glyph* desktop, int key) {
    Glyph* focus = desktop ? Desktop::GetFocus(desktop) : nullptr;
    if (GameWindow* window = focus ? GameWindow::FindWindowOfGlyph(focus) : nullptr) {
        bool forTextField = false;
        if (window->WantsKey(focus, key, &forTextField))
            return forTextField ? 0 : 1;
    }
    constexpr int kEscape = 27, kEnter = 13, kSlash = 0xBF;
    if (Services().isTextInputFocused && Services().isTextInputFocused())
        return key == kEscape ? -1 : 0;
    const bool opens = (key == kEnter && (g_settingsWordB & kWordB_ChatOnEnter)) || key == kSlash ||
                       (key >= 'A' && key <= 'Z' && (g_settingsWordB & kWordB_TypeToChat));
    ChatMgr* chat = TheChat();
    if (!opens || !chat)
        return -1;
    if (ChatWnd* window = chat->GetActiveChatWindow())
        window->FocusInput();
    return 1;
}

void ActionToggleChat() {
    if (ChatMgr* chat = TheChat())
        chat->ShowAllChatWindows(!chat->AnyWindowVisible());
}

// The chat font sizes 1-4 in points; another index names no size.
int32_t ChatFontPoints(int index) {
    static constexpr int32_t kPoints[] = {9, 10, 11, 13};
    return index >= 1 && index <= 4 ? kPoints[index - 1] : 0;
}

// Every chat window in the old size's points takes the new size's.
void RemapChatFontSize(int oldIndex, int newIndex) {
    ChatMgr* chat = TheChat();
    const int32_t from = ChatFontPoints(oldIndex), to = ChatFontPoints(newIndex);
    if (!chat || from == 0 || to == 0 || from == to)
        return;
    for (int32_t i = 0; i < chat->GetWindowCount(); ++i)
        if (ChatWnd* window = chat->GetWindowAt(i); window && window->GetFontSize() == from)
            window->SetFontSize(to, true);
}

void RegisterChatHooks() {
    RegisterChatManagerFactory();
    ChatServices& c = ChatLinks();
    c.newTabForPrivate = [] { return (g_settingsWordB & kWordB_NewTabForPm) != 0; };
    c.npcChat = [] { return (g_settingsWordB & kWordB_NpcChat) != 0; };
    c.chatOnEnter = [] { return (g_settingsWordB & kWordB_ChatOnEnter) != 0; };
    c.configLoaded = [] {
        AppObject* app = GetAppObject();
        return app && app->configuration.IsLoaded();
    };
    c.gameConnection = []() -> PacketBuffer* { return GameConnection(); };
    c.serverDataVersion = [] {
        NetManager* net = GetNetManager();
        return net ? int32_t(net->GetServerDataVersion()) : 0;
    };
    c.worldExists = [] { return TheGameWorld() != nullptr; };
    c.showTabProperties = [](ChatWnd* window, bool newTab) {
        if (window && window->manager)
            window->manager->ShowTabProperties(window, newTab);
    };
    // The privileged flag the server sets in the player's state word (bit 10).
    c.privileged = [] {
        Actor* player = local_player::Get();
        return player && (player->GetStateFlags() & 0x400) != 0;
    };
    c.debugMode = [] { return (g_settingsWordA & kWordA_Debug) != 0; };
    // A login was started once the first connection for it was asked for (or a game connection is up).
    c.loginStarted = [] {
        Connection* game = GameConnection();
        return g_userSettings.loginRequested != 0 || (game && game->IsOpen());
    };
    // A script's line shows the interface again (the GUI-visible flag).
    c.setShellStateFlag = [] { g_guiVisible = 1; };
    // The desktop without a focused glyph hands the keys to the world's view.
    c.focusGameView = [] {
        if (Glyph* desktop = UiShellCall::Desktop())
            Desktop::SetFocus(desktop, nullptr);
    };
    SettingsServices().remapChatFontSize = RemapChatFontSize;
    // The entities' refusals and notices are system lines of the chat.
    ActorLink().addChatMessage = [](const char* sender, const char* text, int kind, int colour) {
        if (ChatMgr* chat = TheChat())
            chat->AddMessage(sender ? sender : "", text ? text : "", kind, colour, UID{}, 0);
    };
    c.playerName = []() -> const char* {
        Actor* player = local_player::Get();
        return player ? player->name : nullptr;
    };
    c.playerUid = [] {
        Actor* player = local_player::Get();
        return player ? player->uid : UID{};
    };
    if (!LoginHooks().social)
        LoginHooks().social = []() -> ILobbySocial* { return TheUIMgr() ? &g_social : nullptr; };
    // A dead local player is offered the way back.
    WorldUiLink().requestRegen = [](bool prompt) {
        if (UIMgr* ui = TheUIMgr())
            RequestRegen(ui, prompt);
    };
    WorldEntryServices& w = WorldEntry();
    w.joinChatChannel = JoinChatChannel;
    w.chatCommand = ChatCommand;
    RegisterChatMenuHooks();
}

void RegisterChatMenuHooks() {
    // The chat windows' menus: the options and emote menus (kind 11; a flipped check box keeps the menu open) and
    // the tab menu (kind 12). Their target is the window, which the manager checks against its list.
    DesktopWorldLinks& d = DesktopWorld();
    d.popupChoice[ChatWnd::kOptionsMenuKind] = [](intptr_t target, int32_t choice) {
        ChatMgr* chat = TheChat();
        return chat && chat->RouteMenuCommand(reinterpret_cast<ChatWnd*>(target), choice);
    };
    d.popupChoice[ChatWnd::kTabMenuKind] = [](intptr_t target, int32_t choice) {
        ChatMgr* chat = TheChat();
        return chat && chat->RouteTabMenuCommand(reinterpret_cast<ChatWnd*>(target), choice);
    };
    d.popupClosed[ChatWnd::kOptionsMenuKind] = [](intptr_t) {};
    d.popupClosed[ChatWnd::kTabMenuKind] = [](intptr_t) {};
    FlashCommands().toggleChatEmoteMenu = [](int32_t x, int32_t y) {
        if (ChatMgr* chat = TheChat())
            chat->ToggleEmoteMenu(x, y);
    };
    HudUpkeepLink().updateChat = [] {
        if (ChatMgr* chat = TheChat())
            chat->Update();
    };
    // The server's channel flags: bit 1 available, bit 0 joined.
    HudUpkeepLink().setChatChannelState = [](int32_t channel, uint32_t flags) {
        if (ChatMgr* chat = TheChat()) {
            chat->SetChannelAvailable(channel, (flags & 2) != 0);
            chat->SetChannelJoined(channel, (flags & 1) != 0, true);
        }
    };
}
