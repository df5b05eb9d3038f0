// The guild manager and the guild commands wired into the program: the network dispatch's guild tracker, the world's
// entry (guild term, own character, registrar, first-entry questions), the frame's war clock, the chat's guild
// questions, the name tags, the mail and vault windows, the game messages' guild changes, the UI slot that holds
// the guild commands, and the guild creation and invitation windows (the invitation window made before an invitation
// reaches the listeners).
#include "app/guild_wiring.h"

#include "app/built_window.h"
#include "app/guild_ranks_wiring.h"
#include "app/login_hooks.h"
#include "app/settings.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/scene_instance.h"
#include "gui/windows/game_window.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/economy/economy_links.h"
#include "ui/prompts.h"
#include "ui/social/guild_commands.h"
#include "ui/social/guild_mgr.h"
#include "ui/social/guild_windows.h"
#include "ui/prompts.h"
#include "ui/text_tokens.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

GuildMgr* Mgr() {
    return GuildMgr::Instance();
}

// The hidden holder in the UI manager's guild slot: it owns the guild commands and goes with the UI.
class GuildCommandsHolder final : public GameWindow {
public:
    explicit GuildCommandsHolder(ChatMgr* chat) : commands_(chat) {}

private:
    GuildCommands commands_;
};

GameWindow* MakeGuildHolder(const UiWindowRequest& request) {
    ChatMgr* chat = request.ui ? dynamic_cast<ChatMgr*>(request.ui->ChatManager()) : nullptr;
    if (!Mgr())
        return nullptr;
    return new GuildCommandsHolder(chat);
}

const char* GuildTitle(int32_t guildId) {
    GuildMgr* m = Mgr();
    if (!m || m->RequestGuildName(guildId) != 0)
        return nullptr;
    const GuildNameRecord* record = m->GetGuildName(guildId);
    return record && record->name[0] ? record->name : nullptr;
}

// The own roster's names but the player's, while both the details and the roster are cached in detail.
void RosterNames(void* context, void (*add)(void* context, const char* name)) {
    GuildMgr* m = GuildMgr::Exists() ? GuildMgr::Instance() : nullptr;
    if (!m || m->OwnGuildId() == 0)
        return;
    const GuildInfo* info = m->GetGuildInfo(m->OwnGuildId());
    const GuildRoster* roster = m->GetRoster(m->OwnGuildId());
    if (!info || !info->IsFull() || !roster)
        return;
    for (const GuildMember& member : roster->members)
        if (!member.SameCharacter(m->OwnCharacter()))
            add(context, member.name);
}

}  // namespace

IRequestTracker* GuildTracker() {
    GuildMgr* m = Mgr();
    return m ? m->Tracker() : nullptr;
}

void SetLocalGuild(int32_t low, int32_t high, int32_t guildId) {
    GuildMgr* m = Mgr();
    if (!m)
        return;
    m->SetOwnCharacter(UID{static_cast<uint32_t>(low), static_cast<uint32_t>(high)});
    m->SetOwnGuild(guildId);
    UpdateVaultGuildTab();
}

void TickGuilds(float seconds) {
    if (GuildMgr* m = Mgr())
        m->Tick(seconds);
}

void RegisterGuildWiring() {
    WorldUiLinks& ui = WorldUiLink();
    ui.setGuild = [](const char* name, const UID& player) {
        if (GuildMgr* m = Mgr()) {
            m->SetGuildTerm(name);
            m->SetOwnCharacter(player);
        }
    };
    ui.setGuildTarget = [](const UID& uid) {
        if (GuildMgr* m = Mgr())
            m->SetRegistrar(uid);
    };

    ChatServices& chat = ChatLinks();
    chat.canReadOfficerChat = [] { return GuildMgr::Exists() && GuildMgr::Instance()->CanUseOfficersChat(); };
    chat.hasGuild = [] { return GuildMgr::Exists() && GuildMgr::Instance()->OwnGuildId() != 0; };
    chat.guildTerm = []() -> const char* { return GuildMgr::Exists() ? GuildMgr::Instance()->GuildTerm() : nullptr; };

    WorldEntryServices& entry = WorldEntry();
    entry.playerAdminOrGuildMember = [] {
        if (ChatLinks().privileged && ChatLinks().privileged())
            return true;
        return GuildMgr::Exists() && GuildMgr::Instance()->OwnGuildId() != 0;
    };
    entry.guildNotificationsOff = [] {
        if (GuildMgr* m = Mgr())
            m->SendGuildNotifyOption(false);
    };

    ActorLinks& actors = ActorLink();
    actors.guildTitle = GuildTitle;
    actors.isGuildmate = [](const Actor* actor) {
        return actor && GuildMgr::Exists() && GuildMgr::Instance()->IsGuildmate(actor->uid);
    };

    EconomyLinkTable& economy = EconomyLinks();
    economy.guildRosterNames = RosterNames;
    economy.ensureGuildManager = [] { Mgr(); };
    economy.canTakeFromGuildVault = [] { return GuildMgr::Exists() && GuildMgr::Instance()->CanTakeFromVault(); };

    GuildCommandServices services;
    services.guildNotify = [] { return (g_settingsWordA & kWordA_GuildNotify) != 0; };
    services.guildWars = [] { return GetConfigBool("GuildWars"); };
    services.currentTarget = [](bool* inGuild) {
        GameWorld* world = TheGameWorld();
        if (!world || !world->target)
            return UID{};
        const Actor* actor = dynamic_cast<const Actor*>(world->target);
        *inGuild = actor && actor->GetGuildId() != 0;
        return world->target->uid;
    };
    services.openGuildWindow = [] { OpenGuildWnd(TheUIMgr()); };
    SetGuildCommandServices(services);

    UiWindows().SetFactory(UiWin::kGuild, MakeGuildHolder);
    UiWindows().SetFactory(UiWin::kGuildCreation, MakeBuilt<GuildCreateWnd>);
    UiWindows().SetFactory(UiWin::kGuildInvitation, MakeBuilt<GuildInviteWnd>);

    // The invitation window exists (hidden) before the invitation's event reaches it.
    GuildMgrServices managerServices = GetGuildMgrServices();
    managerServices.openInvitation = [](const UID&, const char*, const GuildInfo&) {
        CreateGuildInvitationWnd(TheUIMgr());
    };
    SetGuildMgrServices(managerServices);

    GuildWindowServices windows;
    windows.rejectInvitations = [] { return (g_settingsWordA & kWordA_RejectGuildInv) != 0; };
    windows.openGuildWindow = [] { OpenGuildWnd(TheUIMgr()); };
    windows.guildWars = [] { return GetConfigBool("GuildWars"); };
    windows.countyName = [](int32_t county, char* buffer, size_t size) {
        return GetCountyName(TheUIMgr(), county, buffer, size);
    };
    windows.guildWarsShown = [] {
        UIMgr* ui = TheUIMgr();
        GameWindow* w = ui ? ui->Window(UiWin::kGuildWar) : nullptr;
        return w && GameWindow::IsVisible(w);
    };
    windows.showGuildWars = [](bool show) { ShowGuildWarWnd(TheUIMgr(), show); };
    SetGuildWindowServices(windows);
}
