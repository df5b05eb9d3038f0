// The local player's wiring: the entities' player entries and the player's own table of the application's input,
// clocks and game connection.
#include "app/player_wiring.h"

#include "app/app_services.h"
#include "app/keymap.h"
#include "app/login_local.h"
#include "app/owner_hooks.h"
#include "core/game_clock.h"
#include "net/connection.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/actor_movement.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"

void RegisterPlayerHooks() {
    RegisterActorMovement();
    PlayerLinks& link = PlayerLink();
    link.instance = []() -> Actor* { return Player::Instance(); };
    link.destroy = [] { Player::DestroyInstance(); };

    // The frame tick's player step: the movement keys, then the update (once per frame).
    World().updatePlayer = [](float dt) {
        Player* player = Player::Instance();
        if (!player)
            return;
        player->ReadMovementKeys(dt);
        GameWorld* world = TheGameWorld();
        player->Update(world ? world->scene : nullptr, dt, GameClock::Instance()->GetFrameCounter());
    };
    World().clearPlayerFrameValues = [] {
        Player* player = Player::Instance();
        if (player) {
            player->input.bits = 0;
            player->input.turnAmount = 0;
        }
    };
    Shell().playerPosition = [](double xyz[3]) {
        Player* player = Player::Instance();
        if (!player)
            return false;
        xyz[0] = player->Pos.x;
        xyz[1] = player->Pos.y;
        xyz[2] = player->Pos.z;
        return true;
    };
    Shell().playerName = []() -> const char* {
        Player* player = Player::Instance();
        return player ? player->name : nullptr;
    };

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
