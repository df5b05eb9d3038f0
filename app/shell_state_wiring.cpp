// The world's questions about state the application object, the UI manager and the local player keep: developer
// mode, hover picking, the hint, target-info and scene-pick flags, the name-colour list and the vehicle contact.
#include "app/shell_state_wiring.h"

#include "app/app_object.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/player/player.h"
#include "platform/window/main_window.h"
#include "platform/window/window_messages.h"
#include "ui/ui_manager.h"

namespace {

bool AppFlag(uint8_t AppObject::*flag) {
    const AppObject* app = GetAppObject();
    return app && app->*flag != 0;
}

bool UiFlag(uint8_t UIMgr::*flag) {
    const UIMgr* ui = TheUIMgr();
    return ui && ui->*flag != 0;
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
}
