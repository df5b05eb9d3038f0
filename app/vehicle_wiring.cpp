// The vehicle actors' entries of the shell's tables.
#include "app/vehicle_wiring.h"

#include "app/game_ports_local.h"
#include "app/game_readers.h"
#include "app/login_local.h"
#include "app/owner_hooks.h"
#include "core/game_clock.h"
#include "net/connection.h"
#include "game/player/player.h"
#include "game/player/vehicles/vehicle_actor.h"
#include "game/player/vehicles/vehicle_def.h"
#include "game/world/loader_hooks.h"
#include "game/world/resource.h"

void RegisterVehicleHooks() {
    // A vehicle of a definition whose ".pxv" is missing or refused is still made: it stays a placed model.
    LoaderHookTable().createVehicleActor = [](const UID& uid, int32_t definitionId) -> Actor* {
        Resource* cache = Resource::Existing();
        auto* def = static_cast<VehicleDef*>(cache ? cache->FindVehicleDef(definitionId) : nullptr);
        return new VehicleActor(uid, def);
    };
    World().createVehiclePool = CreateVehiclePool;
    World().destroyVehiclePool = DestroyVehiclePool;
    GameReaders().readVehicleState = [](GameChar* c, PacketBuffer* buffer, double gameTime) {
        return ReadVehicleState(AsActor(c), buffer, gameTime);
    };
    VehicleLinks& links = VehicleLink();
    links.connection = []() -> PacketBuffer* { return GameConnection(); };
    links.gameTime = [] { return GameClock::Instance()->GetGameTime(); };
    links.resetPlayerPhysics = [](Actor* actor) {
        if (auto* player = dynamic_cast<Player*>(actor))
            player->ResetMovement();
    };
}
