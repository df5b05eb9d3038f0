// The mini-games' shared services, controller choice, menu sounds and their setting up and registration.
#include "ui/lobby/minigame_host.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/input/v3d_joystick.h"
#include "render/flash/flash_components.h"
#include "render/flash/v3d_flash.h"
#include "sound/sound.h"
#include "ui/lobby/dance_game.h"
#include "ui/lobby/guitar_game.h"

namespace minigame {
namespace {

// Holds the one table of functions through which the mini-games reach controllers, music and
// random numbers, and brings the games up and down. Services() hands out the live table for
// replacing entries, and the button, axis and menu sound helpers read it on each call, so a
// replacement takes effect at once. StartMiniGames records each game whose init succeeded, with
// its Flash entry, in g_setUp; StopMiniGames works back through that list.
uint32_t g_random = 1;

// The state wraps modulo 2^32 and only its upper half is returned, so results lie in 0..65535.
// From state 1 the next state is 134775814 and the result 2056.
uint32_t NextRandom() {
    g_random = g_random * 134775813u + 1u;
    return g_random >> 16;
}

SoundHandle PlayMusic(const char* file, int volume, int flags) {
    return Sound_Play(file, -1, volume, nullptr, 0.0f, 0.0f, 0, flags);
}

MiniGameServices Defaults() {
    MiniGameServices s{};
    s.deviceCount = V3D_JoystickGetCount;
    s.buttonCount = V3D_JoystickGetButtonCount;
    s.buttonDown = DirectInput_IsButtonDown;
    s.axis = DirectInput_GetAxis;
    s.play = PlayMusic;
    s.setPaused = Sound_SetPaused;
    s.setPosition = Sound_SetPosition;
    s.setVolume = Sound_SetVolume;
    s.stop = Sound_Stop;
    s.position = Sound_GetPosition;
    s.length = Sound_GetLength;
    s.random = NextRandom;
    return s;
}

MiniGameServices g_services = Defaults();

const GameComponent kDance = {"dance",           DanceGame::Init,    DanceGame::Shutdown,
                              DanceGame::Create, DanceGame::Destroy, DanceGame::Update,
                              DanceGame::Render, DanceGame::OnEvent};
const GameComponent kGuitar = {"guitar",           GuitarGame::Init,    GuitarGame::Shutdown,
                               GuitarGame::Create, GuitarGame::Destroy, GuitarGame::Update,
                               GuitarGame::Render, GuitarGame::OnEvent};

struct SetUp {
    const GameComponent* game;
    FlashNativeObject* entry;
};
std::vector<SetUp> g_setUp;

}  // namespace

MiniGameServices& Services() {
    return g_services;
}

// Restores the functions only; the generator keeps its state, so a repeatable sequence needs
// SeedRandom as well.
void ResetServices() {
    g_services = Defaults();
}

void SeedRandom(uint32_t seed) {
    g_random = seed;
}

void PlayMenuSound(const char* file) {
    if (g_services.play)
        g_services.play(file, 255, kSoundPlayAutoRelease);
}

int ChooseController() {
    const int count = g_services.deviceCount ? g_services.deviceCount() : 0;
    // Start is button index 9, so a device needs at least ten buttons before it is asked. The
    // lowest device index wins when several hold Start.
    for (int d = 0; d < count; ++d)
        if (g_services.buttonCount(d) > kButtonStart && g_services.buttonDown(d, kButtonStart))
            return d;
    return -1;
}

bool ButtonDown(int device, int button) {
    return device >= 0 && g_services.buttonDown && g_services.buttonDown(device, button);
}

int Axis(int device, int axis) {
    return device >= 0 && g_services.axis ? g_services.axis(device, axis) : 0;
}

void SendToHost(FlashNativeHost* host, const char* event, const char* text, const uint8_t* record) {
    if (host && host->command)
        host->command(host, event, text ? text : "", record);
}

void StartMiniGames() {
    for (const GameComponent* game : {&kDance, &kGuitar}) {
        // A repeated call skips games already set up, while one whose init failed is not in the
        // list and is tried again.
        if (MiniGameIsSetUp(game->name))
            continue;
        if (!game->init()) {
            LogPrintf(2, "Mini-game %s is not set up", game->name);
            continue;
        }
        // Without the Flash layer the game is set up but no movie can host it.
        FlashNativeObject* entry = nullptr;
        if (V3D_FlashIsInitialized())
            entry = V3D_FlashRegisterNative(game->name, game->create, game->destroy, game->update, game->render,
                                            game->event);
        // Recorded even with a null entry, so that StopMiniGames still runs the game's shutdown.
        g_setUp.push_back({game, entry});
    }
}

void StopMiniGames() {
    while (!g_setUp.empty()) {
        // Last set up, first shut down. The record is removed before the callbacks run, so
        // MiniGameIsSetUp already answers false during shutdown.
        SetUp s = g_setUp.back();
        g_setUp.pop_back();
        // The entry is unregistered only if the layer still holds this very entry under the game's
        // name.
        if (s.entry && V3D_FlashIsInitialized() && V3D_FlashFindNative(s.game->name) == s.entry)
            V3D_FlashUnregisterNative(s.entry);
        s.game->shutdown();
    }
}

bool MiniGameIsSetUp(const char* name) {
    for (const SetUp& s : g_setUp)
        if (std::strcmp(s.game->name, name) == 0)
            return true;
    return false;
}

}  // namespace minigame
