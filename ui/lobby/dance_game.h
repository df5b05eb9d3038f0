// The dance-pad mini-game, hosted by movies as the native component "dance": menus, the song played against the
// music's position, hits and misses with score, multiplier and energy, the judgement sprites, and the drawing of
// every screen into the host's rectangle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sound/sound_handle.h"
#include "ui/lobby/song_file.h"

struct FlashNativeHost;

namespace minigame {

// Arrow masks of the pad and of the notes.
enum : int { kArrowLeft = 8, kArrowDown = 4, kArrowUp = 2, kArrowRight = 1 };

struct DanceSprite {
    int judgement;  // 0 miss, 1 perfect, 2 great, 3 bravo
    float age;      // seconds
};

struct DanceInstance {
    int state = 0;  // 0-12
    int background = 0;
    int song = 0;
    int difficulty = 0;
    int32_t unit = 0;  // the timing unit W in ms
    std::string folder;
    const std::vector<SongNote>* track = nullptr;
    SoundHandle music = 0;
    std::vector<DanceSprite> sprites;
    int lastMask = 0;
    int32_t lastMissTime = 0;
    int score = 0;
    int streak = 0;
    int longestStreak = 0;
    int multiplier = 1;
    int energy = 100;
    int misses = 0;
    float runningTime = 0;
    float flashTime = 0;
    int hitMask = 0;
    float offset1 = 0, offset2 = 0;
    std::vector<uint8_t> hit;  // one flag per note, as many as the longest track
    int controller = -1;       // the chosen device
};

struct DanceSong {
    const char* title;
    const char* folder;
    SongFile file;
};

namespace DanceGame {

// Setting up: formats, the song table, fonts, images. False when no texture format fits (no device).
bool Init();
void Shutdown();
// The song table (one row); tests put a song of their own in it.
DanceSong& Song();
// The score screen's missed share in percent (0 for a track without notes).
int MissedPercent(const DanceInstance& d);
// The energy bar's fill gradient ends (red, green, blue each).
void EnergyColours(int energy, int left[3], int right[3]);

// The component's callbacks.
void* Create(FlashNativeHost* host);
void Destroy(FlashNativeHost* host, void* instance);
int Update(FlashNativeHost* host, void* instance, float seconds);
int Render(FlashNativeHost* host, void* instance);
void OnEvent(FlashNativeHost* host, void* instance, int kind, int subKind, const uint8_t* data, int length);

// Parts of the update, for the tests: the pad's arrow mask; the notes inside the hit window (their indices) and
// the mask of the last of them; whether an unplayed note passed.
int ReadPad(int device);
int FindNotesInWindow(const DanceInstance& d, int32_t position, std::vector<size_t>* collected);
bool HasMissedNote(const DanceInstance& d, int32_t position);
void StartSong(FlashNativeHost* host, DanceInstance& d);

}  // namespace DanceGame

}  // namespace minigame
