// The rhythm mini-games' wiring into the shell, the Flash layer and the game messages.
#include "app/minigame_wiring.h"

#include "app/flash_commands.h"
#include "app/game_ports_local.h"
#include "app/owner_hooks.h"
#include "core/list.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "platform/input/v3d_joystick.h"
#include "render/flash/flash_components.h"
#include "render/flash/v3d_flash.h"
#include "render/matlib.h"
#include "scene/v3d_object.h"
#include "ui/lobby/minigame_host.h"

namespace {

// The performer is kept by identifier and looked up in the current world, so that a character that left (or a
// world that was left) is nobody rather than a stale pointer.
UID g_performer{};

void JoystickInit() {
    if (!V3D_JoystickInit(nullptr))
        LogPrintf(2, "No game controller found");
}

// The world object whose material library shows the movie, or null.
V3DOBJECT* ObjectShowing(const FlashMovie* movie) {
    GameWorld* world = TheGameWorld();
    V3DOBJECT* found = nullptr;
    if (!world || !movie)
        return nullptr;
    world->objects.ForEach([&](WorldObject* o) {
        V3DMATLIB* lib = !found && o && o->sceneObject ? V3D_GetObjectMatLib(o->sceneObject) : nullptr;
        for (V3DLISTNODE* n = lib && lib->flashMovies ? lib->flashMovies->head : nullptr; n; n = n->next)
            if (n->data == movie)
                found = o->sceneObject;
    });
    return found;
}

// An instance's event goes to the world-movie handler with the object its movie is shown on. A host learns its
// object from the first data for it; before that (the first play request) the world's objects are asked.
void NativeCommand(FlashNativeHost* host, const char* event, const char* text, const uint8_t* record) {
    if (!host->object)
        host->object = ObjectShowing(host->movie);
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
