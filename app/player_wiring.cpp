// The local player's wiring: the entities' player entries and the player's own table of the application's input,
// clocks and game connection.
#include "app/player_wiring.h"

#include "app/keymap.h"
#include "app/login_local.h"
#include "core/game_clock.h"
#include "net/connection.h"
#include "game/entities/entity_links.h"
#include "game/player/actor_movement.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"

void RegisterPlayerHooks() {
    RegisterActorMovement();
    PlayerLinks& link = PlayerLink();
    link.instance = []() -> Actor* { return Player::Instance(); };
    link.destroy = [] { Player::DestroyInstance(); };

    PlayerHooks& hooks = PlayerHook();
    hooks.isActionKeyDown = [](int action) { return IsActionKeyDown(action); };
    hooks.nowMs = [] { return GameClock::Instance()->GetAbsoluteTime() * 1000.0; };
    hooks.gameTime = [] { return GameClock::Instance()->GetGameTime(); };
    hooks.connection = []() -> PacketBuffer* { return GameConnection(); };
    hooks.serverDataVersion = [] {
        NetManager* net = GetNetManager();
        return net ? net->GetServerDataVersion() : 0;
    };
}
