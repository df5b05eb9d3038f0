// The application's options and bytes answered to the world, the player and the HUD (see the header).
#include "app/app_option_wiring.h"

#include "app/app_object.h"
#include "app/settings.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "platform/window/main_window.h"
#include "ui/character_links.h"
#include "ui/hud_overlays.h"
#include "ui/hud_upkeep.h"

namespace {

// An option byte of the application object; without one every option reads 0.
template <uint8_t AppObject::*field>
uint8_t AppByte() {
    const AppObject* app = GetAppObject();
    return app ? app->*field : uint8_t(0);
}

template <uint8_t AppObject::*field>
bool AppFlag() {
    return AppByte<field>() != 0;
}

}  // namespace

void RegisterAppOptionWiring() {
    EntityShellLinks& shell = EntityShell();
    // The fifth view distance is the one the actor-distance slider also sets with the view distance it sends: the
    // far plane's percentage of the world's full view. Settings never read (0; the reader keeps 25 at least) leave
    // the full view rather than a far plane at the eye.
    shell.viewDistancePercent = [] {
        const int percent = g_videoSettings.distance[4];
        return percent > 0 ? percent : 100;
    };
    shell.occlusionEnabled = AppFlag<&AppObject::occlusion>;
    shell.blobShadowsOff = AppFlag<&AppObject::blobShadowsOff>;

    ActorLinks& actor = ActorLink();
    actor.objectDetail = [] { return int(AppByte<&AppObject::objectDetail>()); };
    actor.engineSteering = AppFlag<&AppObject::engineSteering>;

    HudUpkeepLinks& upkeep = HudUpkeepLink();
    upkeep.scopeViewOption = AppFlag<&AppObject::scopeView>;
    upkeep.scopeBlocked = [] {
        const Player* player = Player::Instance();
        return player && player->scopeBlocked != 0;
    };
    upkeep.scopeSuppressed = [] { return g_scopeSuppressed != 0; };

    HudLinks& hud = HudLink();
    hud.overlaySuppression = AppByte<&AppObject::overlaySuppression>;
    // Without an application object the compass keeps its default: on.
    hud.compassOption = [] {
        const AppObject* app = GetAppObject();
        return !app || app->compass != 0;
    };

    PlayerHooks& hooks = PlayerHook();
    hooks.pendingAction = AppByte<&AppObject::pendingAction>;
    hooks.cursorHeld = [] { return wnd::MainWindow().cursorHeld; };

    PlayerLink().clearTriggerFlag = [] {
        if (Player* player = Player::Instance())
            player->triggerFlag = 0;
    };
    // A refused action drops the one the player was waiting on.
    CharacterWindows().cancelPendingAction = [] {
        if (Player* player = Player::Instance())
            player->CancelPendingAction();
    };
}
