// The world's questions about state the application object, the UI manager and the local player keep: developer
// mode, hover picking, the hint, target-info and scene-pick flags, the name-colour list and the vehicle contact; the
// far view distance and the occlusion, blob-shadow, object-detail, engine-steering, scope-view and compass options,
// the overlay suppression, the pending action and the held cursor; the player's scope, trigger and pending-action
// state.
#include "app/shell_state_wiring.h"

#include "app/app_object.h"
#include "app/settings.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "platform/window/main_window.h"
#include "platform/window/window_messages.h"
#include "ui/character_links.h"
#include "ui/hud_overlays.h"
#include "ui/hud_upkeep.h"
#include "ui/ui_manager.h"

namespace {

// An option byte of the application object; without one every option reads 0.
uint8_t AppByte(uint8_t AppObject::*field) {
    const AppObject* app = GetAppObject();
    return app ? app->*field : uint8_t(0);
}

bool AppFlag(uint8_t AppObject::*flag) {
    return AppByte(flag) != 0;
}

bool UiFlag(uint8_t UIMgr::*flag) {
    const UIMgr* ui = TheUIMgr();
    return ui && ui->*flag != 0;
}

void RegisterAppOptions() {
    EntityShellLinks& shell = EntityShell();
    // The fifth view distance is the one the actor-distance slider also sets with the view distance it sends: the
    // far plane's percentage of the world's full view. Settings never read (0; the reader keeps 25 at least) leave
    // the full view rather than a far plane at the eye.
    shell.viewDistancePercent = [] {
        const int percent = g_videoSettings.distance[4];
        return percent > 0 ? percent : 100;
    };
    shell.occlusionEnabled = [] { return AppFlag(&AppObject::occlusion); };
    // The start-up has cleared the saved bit on a device without pixel shader 2.0 or with the Shadows feature off.
    shell.objectShadows = [] { return (g_settingsWordA & kWordA_Shadows) != 0; };

    ActorLinks& actor = ActorLink();
    actor.objectDetail = [] { return int(AppByte(&AppObject::objectDetail)); };
    actor.engineSteering = [] { return AppFlag(&AppObject::engineSteering); };

    HudUpkeepLinks& upkeep = HudUpkeepLink();
    upkeep.scopeViewOption = [] { return AppFlag(&AppObject::scopeView); };
    upkeep.scopeBlocked = [] { return Player::Instance()->scopeBlocked != 0; };
    upkeep.scopeSuppressed = [] { return g_scopeSuppressed != 0; };

    HudLinks& hud = HudLink();
    hud.overlaySuppression = [] { return AppByte(&AppObject::overlaySuppression); };
    // Without an application object the compass keeps its default: on.
    hud.compassOption = [] {
        const AppObject* app = GetAppObject();
        return !app || app->compass != 0;
    };

    PlayerHooks& hooks = PlayerHook();
    hooks.pendingAction = [] { return AppByte(&AppObject::pendingAction); };
    hooks.cursorHeld = [] { return wnd::MainWindow().cursorHeld; };

    PlayerLink().clearTriggerFlag = [] { Player::Instance()->triggerFlag = 0; };
    // A refused action drops the one the player was waiting on.
    CharacterWindows().cancelPendingAction = [] { Player::Instance()->CancelPendingAction(); };
}

}  // namespace

void RegisterShellStateWiring() {
    ActorLink().developerShiftHeld = [] {
        return AppFlag(&AppObject::developerMode) && wnd::GetAsyncKeyStateIfActive(wnd::VK_SHIFT) < 0;
    };
    EntityShell().hoverPicking = [] { return AppFlag(&AppObject::hoverPicking); };

    WorldUiLink().hintsOn = [] { return UiFlag(&UIMgr::hintsOn); };
    WorldUiLink().scenePickMode = [] { return UiFlag(&UIMgr::scenePickMode); };
    WorldUiLink().setTargetInfo = [](bool on) {
        if (UIMgr* ui = TheUIMgr())
            ui->targetInfo = on ? 1 : 0;
    };
    ActorLink().findNameColor = [](const char* name, uint32_t* packed) {
        const UIMgr* ui = TheUIMgr();
        return ui && ui->FindNameColor(name, packed);
    };

    // Only the local player's vehicle reaches this (the conformance asks it for a vehicle with the player aboard).
    ActorLink().setPlayerVehicleContact = [] { Player::Instance()->vehicleContact = 1; };
    RegisterAppOptions();
}
