// Music themes (one at a time, faded over three seconds, replayed only after a pause), the music and effects
// volumes, the ducking level, and full-screen movies. Main thread only.
#pragma once

#include <cstdint>

#include "sound/sound_handle.h"

class AppObject;
struct Glyph;

// What music and movies need of the theme player, the world loop and the stream view; each entry may be null
// (a null theme player plays nothing, a null stream view shows no movie).
struct MusicHooks {
    // Turns a theme name into a playing sound (0 when it plays as a looping override or not at all); may set
    // *themeLoop to 1 when it started a looping override.
    SoundHandle (*playTheme)(const char* name, uint8_t* themeLoop, int options) = nullptr;
    // Ends the world loop's first music override, or (fullStop) both.
    void (*endMusicOverrides)(bool fullStop) = nullptr;
    // SoundLoop::Update on the ambience loop with the given on-flag.
    void (*refreshAmbienceLoop)(int on) = nullptr;
    // The stream view: open with immediate play; whether it holds a stream with data that has not ended.
    bool (*openStream)(Glyph* view, const char* path) = nullptr;
    bool (*streamPlaying)(Glyph* view) = nullptr;
    // The sound system's current volume value (0..255).
    void (*setSoundVolumeValue)(int value) = nullptr;
    // The random draw of the replay pause (0..32767); null uses rand().
    int (*random)() = nullptr;
    // The game state byte; null answers 0.
    uint8_t (*gameState)() = nullptr;
};
MusicHooks& MusicServices();

void PlayMusic(const char* name, AppObject* app, uint8_t requested = 0, int options = -1);
void StopMusic(AppObject* app);
void UpdateMusic(float dt);
void SetMusicVolume(int level, AppObject* app);
// The music fader's cap (0..255, clamped; 255: none): the playing music and its fade never go above it. The
// Navigator caps the music while it is shown.
void SetMusicCap(int cap);
int GetMusicCap();
void SetEffectsVolume(int level);
void UpdateDuckingLevel(AppObject* app);
// A path whose movie name is not a plain file name is refused (logged as a failed stream).
void PlayMovie(AppObject* app, const char* path);
void CloseFinishedMovie();
// Closes the movie at once (Esc): frees its glyph, gives the sounds their volume back and shows the cursor.
void CloseMovie();

// The music handle (0 when none) and the movie glyph (tests).
SoundHandle GetMusicHandle();
Glyph* GetMovieGlyph();
void ResetMusicState();
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int MusicServicesMissing(const char** names, int capacity);
