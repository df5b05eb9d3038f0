// The team and raid windows wired into the UI manager, the world, the chat, the character windows, the key actions,
// the popup menus, the game message families and the team-member positions of the user connection.
#include "app/team_wiring.h"

#include "app/app_object.h"
#include "app/desktop_local.h"
#include "app/game_ports.h"
#include "net/messages/game_ports.h"
#include "app/input_actions.h"
#include "app/login_hooks.h"
#include "app/settings.h"
#include "core/game_clock.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/world/loader_hooks.h"
#include "ui/character/blood_sports_wnd.h"
#include "ui/character/effects_mgr.h"
#include "ui/character_links.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat/chat_services.h"
#include "ui/chat_link.h"
#include "ui/hud_upkeep.h"
#include "ui/local_player.h"
#include "ui/request_links.h"
#include "ui/social/team_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/vitals_wnd.h"

namespace {

constexpr float kHitFlashSeconds = 2.0f;

// Without a local player the relation is 0, which the links below treat as not being in a group.
int32_t Relation() {
    const Actor* p = local_player::Get();
    return p ? p->groupRelation : 0;
}

bool RaidActive() {
    RaidWnd* raid = TheRaidWnd();
    return raid && raid->Active();
}

// Both group windows, the raid window first (a member is looked up there first).
template <typename Fn>
void ForBoth(Fn fn) {
    // The windows are fetched anew on each call, and one that does not exist is skipped, so
    // callers need no null checks of their own.
    if (RaidWnd* raid = TheRaidWnd())
        fn(static_cast<TeamWnd*>(raid));
    if (TeamWnd* team = TheTeamWnd())
        fn(team);
}

// The id the group knows a character by: the server's id of the local player, else the character's own.
UID GroupUid(const Actor* character) {
    return character->localPlayer ? LocalPlayerUid() : character->uid;
}

// Once the raid window has given a member, the team window is not asked, so the raid's record wins
// when both hold the id.
TeamMember* FindMember(const UID& uid) {
    TeamMember* found = nullptr;
    ForBoth([&](TeamWnd* w) {
        if (!found)
            found = w->FindMemberByUID(uid);
    });
    return found;
}

// The factory for both window classes. A window that fails to build is deleted here and null is
// returned; a built one is handed over as a raw pointer.
template <typename Window>
GameWindow* MakeGroupWindow(const UiWindowRequest& request) {
    auto* w = new Window;
    if (!w->Build(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

bool CombatOn() {
    // "Combat" is on unless the configuration says otherwise.
    AppObject* app = GetAppObject();
    // GetString serves as a test for the key's presence. Without the application, a loaded
    // configuration or the key, the answer is true, and GetBool is reached only for a value that
    // is really there.
    if (!app || !app->configuration.IsLoaded() || !app->configuration.GetString("Combat", nullptr))
        return true;
    return app->configuration.GetBool("Combat", nullptr);
}

// The entries look up the UI manager, the world, the clock and the player when they are called,
// not when they are stored. The table can therefore be filled before any of these exist, and each
// entry has its own answer for a missing one.
void FillTeamLinks() {
    TeamLinks& l = TheTeamLinks();
    l.chatLine = [](const char* text, int32_t kind, int32_t colour) {
        UIMgr* ui = TheUIMgr();
        if (IChatManager* chat = ui ? ui->ChatManager() : nullptr)
            chat->AddMessage("", text, kind, colour);
    };
    l.findCharacter = [](const UID& uid) -> Actor* {
        GameWorld* world = TheGameWorld();
        // A null id is answered with null without asking the world.
        return world && !uid.IsNull() ? world->FindCharacter(uid) : nullptr;
    };
    l.localPlayer = local_player::Get;
    // The player actor keeps the id it was made with; the group messages name the player by the server's id.
    l.playerUid = [] {
        // The casts change only the signedness of the two halves; their bits and their order stay.
        const GameUid u = AppPlayerServerUid();
        return UID{uint32_t(u.low), uint32_t(u.high)};
    };
    l.combatOn = CombatOn;
    l.rejectInvites = [] { return (g_settingsWordA & kWordA_RejectTeamInv) != 0; };
    l.autoJoin = [] { return (g_settingsWordA & kWordA_AutoJoin) != 0; };
    l.now = [] { return GameClock::Instance() ? GameClock::Instance()->GetAbsoluteTime() : 0.0; };
    l.effectIcon = [](int32_t id) { return EffectsMgr::Exists() ? EffectsMgr::Instance()->GetEffectIcon(id) : 0; };
    l.effectName = [](int32_t id) -> const char* {
        return EffectsMgr::Exists() ? EffectsMgr::Instance()->GetEffectName(id) : nullptr;
    };
    l.setTarget = [](Actor* character) {
        if (UIMgr* ui = TheUIMgr())
            ui->SetTarget(character, true);
    };
    // The player's own record in a new team ends its looking for one.
    l.clearLookingForTeam = [] {
        // Clears this one flag and leaves the player's other state bits alone.
        if (Actor* player = local_player::Get())
            player->stateFlags &= ~uint32_t(kStateLookingForTeam);
    };
    l.setVitalsVoice = [](int32_t flags) {
        UIMgr* ui = TheUIMgr();
        // The cast gives null when there is no vitals window or another class stands in its place.
        // The flags are passed on in that case too, so SetVoiceIndicator must accept a null
        // window.
        VitalsWnd::SetVoiceIndicator(uint32_t(flags), ui ? dynamic_cast<VitalsWnd*>(ui->Window(UiWin::kVitals)) : nullptr);
    };
    l.recheckTeamQueue = [] {
        if (BloodSportsWnd* w = BloodSports::Window())
            w->UpdateTeamBox();
    };
}

void FillWorldLinks() {
    // The scene changes or the world resets: the members let their characters go and wait for them again.
    auto releaseAll = [] { ForBoth([](TeamWnd* w) { w->UnbindMembers(nullptr); }); };
    WorldEntry().releaseTeamActors = releaseAll;
    EntityShell().resetTeam = releaseAll;
    // Every member bound to a character that leaves lets it go, whatever its relation or UID says.
    WorldUiLink().clearMemberLink = [](Actor* character) {
        ForBoth([character](TeamWnd* w) { w->ReleaseCharacter(character); });
    };
    // The id is ignored, as the actor carries its own. The second argument says whether the local
    // player is in a group at the moment the actor is linked.
    LoaderHookTable().linkTeamMember = [](const UID&, Actor* actor) { BindPendingMember(actor, Relation() != 0); };
    ActorLink().showGroupRelations = RaidActive;
    PlayerLink().groupState = [] { return int(Relation()); };
}

void FillUiLinks() {
    UiRequestLinks& r = UiRequestLink();
    r.raidReportsRaid = RaidActive;
    r.inRaid = RaidActive;
    r.characterInGroup = [](Actor* character) { return character && character->groupRelation != 0; };
    r.teamInvite = [](Actor* character) {
        // Invites by id, with no name; the chat command below does the reverse and passes an empty
        // id with the typed name.
        if (TeamWnd* w = TheTeamWnd(); w && character)
            w->SendInvite(character->uid, nullptr);
    };
    r.raidInvite = [](Actor* character) {
        if (RaidWnd* w = TheRaidWnd(); w && character)
            w->SendInvite(character->uid, nullptr);
    };
    ChatLinks().raidWindowHasRaid = RaidActive;
    ChatLinks().groupState = [] { return Relation(); };
    HudUpkeepLinks& h = HudUpkeepLink();
    h.groupState = [] { return Relation(); };
    // A null id clears the selection in both windows, so none stays behind in the inactive one. A
    // real id is selected in the active group window alone.
    h.setGroupCandidate = [](const UID& uid, const char* name) {
        if (uid.IsNull()) {
            ForBoth([](TeamWnd* w) { w->SelectMember(UID{}, ""); });
            return;
        }
        if (TeamWnd* w = ActiveGroupWnd())
            w->SelectMember(uid, name);
    };
    h.updateGroupWindows = [] { ForBoth([](TeamWnd* w) { w->RefreshEffectTooltips(); }); };
    // Both windows are emptied and hidden first, then the team window is given team 0 again. That
    // order keeps the new team from being cleared, and the target-member keys look for exactly
    // this team.
    h.resetGroupWindows = [] {
        ForBoth([](TeamWnd* w) {
            w->Clear();
            w->Show(false, false);
        });
        if (TeamWnd* team = TheTeamWnd())
            team->GetOrCreateTeam(0, 0, 0);
    };
    CharacterWindowLinks& c = CharacterWindows();
    // The relation is tested first, which spares the member search for characters outside a group.
    // The search goes by GroupUid because the player's own actor id is not the one the group uses.
    c.isTeamMember = [](const Actor* character) {
        return character && character->groupRelation != 0 && FindMember(GroupUid(character)) != nullptr;
    };
    c.refreshTeamMember = [](const Actor* character) {
        // The id is worked out once and held by value, so both windows refresh the same member.
        if (character)
            ForBoth([uid = GroupUid(character)](TeamWnd* w) { w->UpdateMemberVitals(uid); });
    };
    // The second argument is not used: each hit flashes the member for the same two seconds. An id
    // neither window knows is left to FlashMember.
    c.flashTeamMember = [](const UID& member, uint32_t) {
        ForBoth([&member](TeamWnd* w) { w->FlashMember(member, kHitFlashSeconds); });
    };
    // "tinvite": the raid window's invite while it holds the group, else the team window's.
    ChatCommandHandlers().tinvite = [](ChatMgr*, ChatWnd*, const char* args, intptr_t) {
        // Missing or empty arguments become a null name, so SendInvite has one form of "no name
        // given" to handle.
        if (TeamWnd* w = ActiveGroupWnd())
            w->SendInvite(UID{}, args && args[0] ? args : nullptr);
    };
}

// A popup's choice entry is not told which menu it serves. Making the kind a template parameter
// gives each menu a function of its own that passes the right kind on.
template <int Kind>
bool MenuChoice(intptr_t, int32_t choice) {
    return GroupMenuChoice(Kind, choice);
}

void FillMenus() {
    DesktopWorldLinks& d = DesktopWorld();
    d.popupChoice[kRaidMenuWindow] = MenuChoice<kRaidMenuWindow>;
    d.popupChoice[kRaidMenuTeam] = MenuChoice<kRaidMenuTeam>;
    d.popupChoice[kRaidMenuMember] = MenuChoice<kRaidMenuMember>;
    d.popupChoice[kTeamMenu] = MenuChoice<kTeamMenu>;
    // Closing one of these menus needs no work, but the entry is still filled, so that there is
    // something to call.
    for (int kind : {kRaidMenuWindow, kRaidMenuTeam, kRaidMenuMember, kTeamMenu})
        d.popupClosed[kind] = [](intptr_t) {};
}

}  // namespace

// Only fills tables; no window is made here. MakeGroupWindow runs later, when a factory is called
// with its request, and it needs the desktop by then. The four fill steps do not read each other's
// entries.
void RegisterTeamWiring() {
    UiWindows().SetFactory(UiWin::kTeam, MakeGroupWindow<TeamWnd>);
    UiWindows().SetFactory(UiWin::kRaid, MakeGroupWindow<RaidWnd>);
    FillTeamLinks();
    FillWorldLinks();
    FillUiLinks();
    FillMenus();
}

bool HasTeamWindow() {
    return TheTeamWnd() != nullptr;
}

// The halves of the id arrive signed and are reinterpreted bit for bit: -1 becomes 0xFFFFFFFF.
// Without an active group window the position is dropped.
void SetTeamMemberPosition(int32_t low, int32_t high, const char* name, int32_t county, float x, float y) {
    if (TeamWnd* w = ActiveGroupWnd())
        w->SetMemberMapInfo(UID{uint32_t(low), uint32_t(high)}, name, county, x, y);
}

void AddTeamActionHandlers(ActionHandlers& h) {
    h.ActionToggleTeamWnd = [] {
        if (TeamWnd* w = TheTeamWnd())
            w->Show(!GameWindow::IsVisible(w), true);
    };
    h.ActionToggleRaidWnd = [] {
        if (RaidWnd* w = TheRaidWnd())
            w->Show(!GameWindow::IsVisible(w), true);
    };
    // Searches team 0 of the team window, not the raid window. If the team, the member or the
    // member's character is missing, the present target stays as it is.
    h.ActionTargetTeamMember = [](int n) {
        TeamWnd* w = TheTeamWnd();
        Team* t = w ? w->FindTeam(0) : nullptr;
        TeamMember* m = t ? t->GetOtherMember(n) : nullptr;
        UIMgr* ui = TheUIMgr();
        if (m && m->GetActor() && ui)
            ui->SetTarget(m->GetActor(), true);
    };
}
