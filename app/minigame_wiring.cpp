// The rhythm mini-games' wiring into the shell, the Flash layer and the game messages.
#include "app/minigame_wiring.h"

#include "app/flash_commands.h"
#include "app/game_ports_local.h"
#include "app/owner_hooks.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "platform/input/v3d_joystick.h"
#include "render/flash/flash_components.h"
#include "render/flash/v3d_flash.h"
#include "ui/lobby/minigame_host.h"

namespace {

// The performer is kept by identifier and looked up in the current world, so that a character that left (or a
// world that was left) is nobody rather than a stale pointer.
UID g_performer{};

void JoystickInit() {
    if (!V3D_JoystickInit(nullptr))
        LogPrintf(2, "No game controller found");
}

// An instance's event goes to the world-movie handler with the object its movie is shown on.
void NativeCommand(FlashNativeHost* host, const char* event, const char* text, const uint8_t* record) {
    OnWorldMovieCommand(host->object, host->movie, event, text, record);
}

void StartMiniGames() {
    minigame::StartMiniGames();
    if (!V3D_FlashIsInitialized())
        return;
    V3D_FlashSetNativeCommandHook(NativeCommand);
    V3D_FlashRegisterNativeHostMovie(kDanceCabinetMovie, "dance");
    V3D_FlashRegisterNativeHostMovie(kGuitarStageMovie, "guitar");
}

void StopMiniGames() {
    V3D_FlashSetNativeCommandHook(nullptr);
    minigame::StopMiniGames();
}

}  // namespace

void InstallMiniGameWiring() {
    Periphery().joystickInit = JoystickInit;
    Periphery().joystickShutdown = V3D_JoystickShutdown;
    Periphery().joystickPoll = V3D_JoystickPoll;
    Lobby().startMiniGames = StartMiniGames;
    Lobby().stopMiniGames = StopMiniGames;
}

void ReadMiniGameUpdate(GameObject* object, const uint8_t* payload, int size, int type) {
    // The port's objects are the world's objects.
    WorldObject* owner = reinterpret_cast<WorldObject*>(object);
    if (!owner || !owner->sceneObject || !payload || size <= 0)
        return;
    SceneObject_SendFlashEvent(owner->sceneObject, type, payload, size, 0);
}

void SetMiniGamePlayer(GameChar* character) {
    const Actor* actor = AsActor(character);
    g_performer = actor ? actor->uid : UID{};
}

GameChar* GetMiniGamePlayer() {
    GameWorld* w = TheGameWorld();
    return w && !g_performer.IsNull() ? AsChar(w->FindCharacter(g_performer)) : nullptr;
}
