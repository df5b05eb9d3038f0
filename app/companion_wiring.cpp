// The owned companions wired into the shell (see companion_wiring.h).
#include "app/companion_wiring.h"

#include "app/login_hooks.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/companions/companion_links.h"
#include "game/player/companions/pnpc_mgr.h"
#include "ui/item_windows.h"
#include "ui/items/color_preview_wnd.h"
#include "ui/items/vehicle_equipment.h"
#include "ui/items/weapon_hud.h"
#include "ui/local_player.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

namespace {

// The world's actor of an owned record (null without the record, the world or the actor).
Actor* ActorOf(const PNPCRecord* record) {
    // The record is tested before its uid is read, and the world is fetched anew on each call, so
    // no actor pointer is held here between calls.
    GameWorld* world = TheGameWorld();
    return record && world ? world->FindCharacter(record->uid) : nullptr;
}

}  // namespace

// Stores captureless lambdas in the shared link tables. Each one looks up the manager, player or
// window when it is called, so none of them has to exist at registration.
void RegisterCompanionWiring() {
    ActorLinks& actors = ActorLink();
    actors.isActiveMount = [](const Actor* actor) { return PNPCMgr::Instance()->IsActiveMount(actor); };
    actors.isActiveVehicle = [](const Actor* actor) { return PNPCMgr::Instance()->IsActiveVehicle(actor); };
    // The actor is read without a null test, so the caller must pass a live one.
    actors.companionMoved = [](const Actor* actor) {
        PNPCMgr::Instance()->UpdatePosition(actor->uid, actor->Pos.x, actor->Pos.y, actor->Pos.z);
    };
    PlayerLinks& player = PlayerLink();
    // The manager answers with an owned record, not an actor. ActorOf finds the actor by UID, so
    // null can also mean that the active companion is not in the world.
    player.activeMount = [] { return ActorOf(PNPCMgr::Instance()->GetActiveMount()); };
    player.activeVehicle = [] { return ActorOf(PNPCMgr::Instance()->GetActiveVehicle()); };
    // Leaving the world empties the owned list.
    WorldEntry().resetPlayerManager = [] { PNPCMgr::Instance()->Reset(); };

    CompanionLinks& links = CompanionLink();
    // Answers 0 when there is no local player.
    links.playerStance = [] {
        Actor* p = local_player::Get();
        return p ? int(p->GetStance()) : 0;
    };
    links.playerHasMount = [] {
        Actor* p = local_player::Get();
        return p && p->GetMount() != nullptr;
    };
    links.setPaintValue = [](int32_t value) {
        if (ColorPreviewWnd* preview = ColorPreviewWnd::Current())
            preview->SetCost(uint32_t(value));
    };

    ItemWindowLinks& items = ItemWindows();
    items.vehicleEquipment = [](int32_t slot) { return VehicleEquipment::Player().Get(slot); };
    items.setVehicleWeapon = [](const ItemRecord* record) {
        UIMgr* ui = TheUIMgr();
        // The cast is unchecked: the kWeaponHud entry must hold a WeaponHud or nothing.
        if (auto* hud = ui ? static_cast<WeaponHud*>(ui->Window(UiWin::kWeaponHud)) : nullptr)
            hud->SetVehicleItem(record);
    };
}
