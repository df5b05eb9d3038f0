// What the rhythm mini-games share: the controller choice and buttons, the menu sounds, the song music and its
// position, the one random generator, and setting the games up (and registering them with the Flash layer) when
// the game interface loads. The games reach the sound layer and the controllers through MiniGameServices, which
// tests replace entry by entry. Main thread only.
#pragma once

#include <cstdint>

#include "sound/sound_handle.h"

struct FlashNativeHost;

namespace minigame {

constexpr int kButtonStart = 9;
constexpr int kButtonSelect = 8;

struct MiniGameServices {
    // Controllers: the device table after this frame's poll.
    int (*deviceCount)();
    int (*buttonCount)(int device);
    bool (*buttonDown)(int device, int button);
    int (*axis)(int device, int axis);
    // Music: started as the games start a song (volume, play flags), then moved, paused, set and stopped.
    SoundHandle (*play)(const char* file, int volume, int flags);
    void (*setPaused)(SoundHandle sound, int paused);
    void (*setPosition)(SoundHandle sound, uint32_t ms);
    void (*setVolume)(SoundHandle sound, int volume);
    void (*stop)(SoundHandle sound);
    uint32_t (*position)(SoundHandle sound);  // ms
    uint32_t (*length)(SoundHandle sound);    // ms
    // The judgement and flub numbers: the next value of the games' one generator.
    uint32_t (*random)();
};
// The live table (the sound layer, the controller records and the generator by default).
MiniGameServices& Services();
void ResetServices();
// The default generator's state (state = state x 134775813 + 1).
void SeedRandom(uint32_t seed);

// Menu sounds: 2D at volume 255, released when they end.
constexpr const char* kSoundSelect = "guitar/select.wav";
constexpr const char* kSoundUp = "guitar/up.wav";
constexpr const char* kSoundDown = "guitar/down.wav";
void PlayMenuSound(const char* file);

// The first controller with more than 9 buttons whose Start is down; -1 when none.
int ChooseController();
bool ButtonDown(int device, int button);  // false for device -1
int Axis(int device, int axis);           // 0 for device -1

// The host's event: the name, a text ("" for none) and for the guitar game the 12-byte record.
void SendToHost(FlashNativeHost* host, const char* event, const char* text, const uint8_t* record = nullptr);

// A game's component as the Flash layer registers it.
struct GameComponent {
    const char* name;
    bool (*init)();  // false: the game is not set up
    void (*shutdown)();
    void* (*create)(FlashNativeHost* host);
    void (*destroy)(FlashNativeHost* host, void* instance);
    int (*update)(FlashNativeHost* host, void* instance, float seconds);
    int (*render)(FlashNativeHost* host, void* instance);
    void (*event)(FlashNativeHost* host, void* instance, int kind, int subKind, const uint8_t* data, int length);
};
// Sets up every game once (formats, songs, fonts, images) and registers each with the Flash layer when it is
// initialised; StopMiniGames undoes it. The names of the games set up, for the log and tests.
void StartMiniGames();
void StopMiniGames();
bool MiniGameIsSetUp(const char* name);

}  // namespace minigame
