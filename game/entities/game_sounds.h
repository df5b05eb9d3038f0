// The game's entry points into the sound manager: interface sounds by name, sounds at a world position, speech
// lines, combat sounds, music with its ambient layer, looped group sounds, and the four callbacks through which
// sound programs ask about the world (variables, occlusion, face animation, per-owner seeds). A sound name is first
// a sound program of the program archive; without one it is a sound definition of the definition file (a list of
// variant files with a volume), or else a clip of that file. Main thread only; everything is silent without a
// started sound system.
#pragma once

#include <cstdint>

#include "sound/sound_handle.h"

class Actor;

// Bits of the client's sound option word (the application's option word).
enum : uint32_t {
    kSoundOptMusic = 0x1,
    kSoundOptSound = 0x2,
    kSoundOptAmbiance = 0x4,
    kSoundOptSpeech = 0x8000,
    kSoundOptUISounds = 0x10000,
};

// An interface sound: only with UISOUNDS on, a non-empty name and the game state 0 (lobby) or 11 (in the world).
// A program plays without position (quiet: it ducks the other sounds to 64 while it plays); else a file of the
// definition of that name plays in 2D in the "UI" group at 255 (64 when quiet). True when a program or definition
// exists.
bool PlayUISound(const char* name, int32_t quiet);

// A sound at a world position (SOUND on): a program, else a definition's file in the "SFX" group. With x or y not 0
// the point must be within the sound's hearing range of the listener. volume 0..255: a program's volume factor is
// volume / 255 (1.0 below 1); a file plays at volume (the definition's volume at 1 or less). True when one started.
bool PlaySoundAt(const char* name, float x, float y, float z, int volume);

// A character's speech line: the text cut before its first '(' (and the blank before it) with blanks as '_', or
// "speech_<number>" without text; a program plays on the character, else a definition's file through
// Actor::PlayVoice (the "hmf" subfolder for the "hmf" skeleton). True when SPEECH is off, there is no character,
// or something played.
bool PlaySpeechLine(Actor* character, const char* text, int number, bool positional);

// The combat sound of an attack kind and outcome at a world position (null: the character's). Nothing for kinds
// and outcomes outside the table.
void PlayCombatSound(int kind, int outcome, Actor* character, const double* position);

// Music (MUSIC on). A program name plays as the theme (region < 0) or as the region's override track, with the
// ambient layer "<name>_amb"; *playing becomes 1. Otherwise the theme stops and a file of the definition of that name
// streams in the "Music" group; *playing becomes 0. playing may be null.
void PlayMusic(const char* name, int regionIndex, int* playing);
// The music state: the theme and override tracks (program instances), the override's region, the ambient layer.
struct GameMusicState {
    uint32_t themeTrack = 0;
    const void* themeProgram = nullptr;
    uint32_t overrideTrack = 0;
    const void* overrideProgram = nullptr;
    bool overrideActive = false;
    int overrideRegion = -1;
    bool playing = false;
    uint32_t ambientTrack = 0;
    const void* ambientProgram = nullptr;
    SoundHandle streamed = 0;  // the file streamed for a name that is no program
    int musicVolume = 255;
};
const GameMusicState& GetGameMusicState();
// Stops every music track and forgets them (leaving the world, tests).
void StopGameMusic();

// The first file of the named definition (else clip), looped in 2D in the "Ambient" group; 0 when none plays.
SoundHandle PlaySoundGroupLoop(const char* name);

// Something solid is above the local player: a ray from 100 units above it, 1000 units up, collision mask 32.
bool IsPlayerUnderObject();

// ---- Sound-program callbacks (installed into the sound manager at start-up) -----------------------------------
// The owner a program was started with is the Actor that played it (null: none).
// (context, owner, variable name, out) -> 0 integer, 1 text (out holds a const char*), 2 float (out holds its bits).
int SoundVariableCallback(void* context, void* owner, const char* name, intptr_t* value);
// (listener, sound, forced) -> 0 clear; bit 1 a shape of collision kind 4 between, bit 2 one of kind 6.
int SoundOcclusionCallback(const float* from, const float* to, int forced);
// A program's face-animation request: the owner's face plays the group's animation, clocked by the program.
void SoundFaceAnimationCallback(uint32_t instance, intptr_t skip, void* owner, const char* group,
                                const char* animation);
// A value fixed per owner: with a count, no owner or an owner of UID 0, the count; otherwise the third draw of a
// generator of its own seeded with UID high + low.
uint32_t SoundSeedCallback(intptr_t count, void* owner);

// The play position in ms of the speech that drives the actor's face; false when none is valid.
bool FaceSoundPosition(Actor* actor, uint32_t* milliseconds);

// The gear a program's "gear" variable reads for an actor (asked by a program when fromProgram).
int SoundGear(Actor* owner, bool fromProgram);
// The vehicle's engine sound follows its steering value (0 unless the engine-steering option is on).
void UpdateEngineSoundGear(Actor* character);
