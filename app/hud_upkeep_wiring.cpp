// Fills the HUD upkeep's tables at start-up: the target box and statistics window factories, the combat messages'
// target and weapon entries, the world frame's scope and recoil entries, and the upkeep's own links to the camera,
// keys, frame rate, connection and sky.
#include "app/hud_upkeep_wiring.h"

#include "app/app_object.h"
#include "app/gear_wiring.h"
#include "app/keymap.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "environment/v3d_sky.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/camera/camera_facade.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "game/player/weapon_use.h"
#include "net/connection.h"
#include "net/net_manager.h"
#include "render/shaders/v3d_debug_draw.h"
#include "ui/character_links.h"
#include "ui/hud_upkeep.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

namespace {

// The actor kinds of scene instances: character actors and vehicle or NPC actors.
Actor* AsActor(SceneInstance* entity) {
    return entity && (entity->kind == 1 || entity->kind == 7) ? static_cast<Actor*>(entity) : nullptr;
}

V3DSKY* Sky() {
    AppObject* app = GetAppObject();
    return app ? static_cast<V3DSKY*>(app->sky) : nullptr;
}

void LinkCharacterWindows() {
    CharacterWindowLinks& w = CharacterWindows();
    w.setTargetHitInfo = [](int32_t rawHit, int32_t minRange, int32_t optimalRange, int32_t maxRange) {
        if (UIMgr* ui = TheUIMgr())
            ui->SetTargetHitInfo(rawHit, minRange, optimalRange, maxRange);
    };
    w.setWeaponAccuracy = [](int32_t right, int32_t left) {
        if (UIMgr* ui = TheUIMgr())
            ui->SetWeaponAccuracy(right, left);
    };
    w.setWeaponRecoil = [](int32_t rightResist, int32_t leftResist, int32_t rightRecoil, int32_t leftRecoil) {
        if (UIMgr* ui = TheUIMgr())
            ui->SetWeaponRecoil(rightResist, leftResist, rightRecoil, leftRecoil);
    };
    w.startRecoilKick = [](int32_t slot) {
        if (UIMgr* ui = TheUIMgr())
            ui->StartRecoilKick(slot);
    };
}

void LinkWorldEntries() {
    WorldUiLinks& ui = WorldUiLink();
    // A chosen target (or none) is announced to the server when it changed.
    ui.setTarget = [](SceneInstance* target) {
        if (UIMgr* m = TheUIMgr()) {
            m->SetTarget(AsActor(target), true);
        } else if (GameWorld* world = TheGameWorld(); world && !(target && (target->flags & 0x2))) {
            world->target = target;
        }
    };
    ui.regenDone = [] {
        if (UIMgr* m = TheUIMgr())
            m->OnRegenDone();
    };
    ui.updateScopeOverlay = [](bool aiming) {
        if (UIMgr* m = TheUIMgr())
            m->UpdateScopeOverlay(aiming);
    };
    ui.updateRecoilKick = [](float dt) {
        if (UIMgr* m = TheUIMgr())
            m->UpdateRecoilKick(dt);
    };
    ui.updateStatsWindow = [] {
        if (UIMgr* m = TheUIMgr())
            m->UpdateStatsWindow();
    };
    ui.scopeZoom = [] {
        UIMgr* m = TheUIMgr();
        return m ? m->hud.zoomFactor : 0.0f;
    };
    ui.scopeZoomMax = [] {
        UIMgr* m = TheUIMgr();
        return m ? m->upkeep.maxZoom : 0.0f;
    };
    ui.setScopeZoom = [](float zoom) {
        if (UIMgr* m = TheUIMgr())
            m->SetScopeZoom(zoom);
    };
    PlayerHook().scopeZoom = [] {
        UIMgr* m = TheUIMgr();
        return m ? int(m->hud.zoomFactor) : 0;
    };
    // A new right-hand weapon of the local player: the recoil values go back to the weapon's defaults.
    ActorLink().resetWeaponRecoil = [] {
        if (UIMgr* m = TheUIMgr())
            m->SetWeaponRecoil(255, 255, 255, 255);
    };
    // The player fired from a hand (27, 28): the crosshair and the camera take its recoil.
    PlayerHook().applyRecoil = [](int hand) {
        if (UIMgr* m = TheUIMgr())
            m->StartRecoilKick(hand);
    };
    // The UI manager's per-frame window pass (the activation window, the scoreboard, the chat, ...; the gear window's
    // weapon set) runs while the player is in the world: the frame tick's window update.
    UiManager().updateWindows = [](float) {
        if (UIMgr* m = TheUIMgr())
            m->UpdateEveryFrame();
        PollGearWeaponSet();
    };
    // While the sky's clock runs by itself, the game clock does not set it.
    UiManager().updateWorld = [](float, bool timeOfDayRunning) {
        if (UIMgr* m = TheUIMgr())
            m->UpdateEverySecond(!timeOfDayRunning);
    };
    WorldEntry().uiResetLists = [] {
        if (UIMgr* m = TheUIMgr())
            m->ResetLists();
    };
}

void LinkUpkeep() {
    HudUpkeepLinks& l = HudUpkeepLink();
    l.restoreCameraMode = [] {
        if (velmora::camera::Facade* facade = velmora::camera::TheFacade())
            facade->RestoreMode();
    };
    l.setCameraZoomFactor = [](float factor) {
        if (velmora::camera::Facade* facade = velmora::camera::TheFacade())
            facade->SetZoomFactor(factor);
    };
    l.playWeaponIdle = [] {
        if (Player* player = Player::Instance())
            player->PlayWeaponAnim(kWeaponIdle, false);
    };
    // The scoped mode is the player's sights byte: set and cleared by the scope step.
    l.scopedMode = [] { return Player::Instance() && Player::Instance()->sightsView != 0; };
    l.setScopedMode = [](bool on) {
        if (Player* player = Player::Instance())
            player->sightsView = on ? 1 : 0;
    };
    l.actionHeld = [](int32_t action) { return IsActionKeyDown(action); };
    l.frameRate = [] { return g_frameFps; };
    l.connectionBytes = [](double* received, double* sent) {
        NetManager* net = GetNetManager();
        Connection* game = net ? net->GetGameConnection() : nullptr;
        if (!game)
            return false;
        *received = game->BytesReceived();
        *sent = game->BytesSent();
        return true;
    };
    l.setSkyDate = [](int32_t month, int32_t day, int32_t year) {
        if (V3DSKY* sky = Sky())
            V3D_SetSkyDate(sky, month, day, year);
    };
    l.setSkyDayFraction = [](float fraction) {
        if (V3DSKY* sky = Sky())
            sky->timeOfDay = fraction;
    };
}

}  // namespace

void RegisterHudUpkeep() {
    UiWindows().SetFactory(UiWin::kTarget, MakeTargetWindow);
    UiWindows().SetFactory(UiWin::kMonitor, MakeStatsWindow);
    LinkCharacterWindows();
    LinkWorldEntries();
    LinkUpkeep();
}
