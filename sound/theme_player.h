// The music and ambience theme players: each plays the current sound region's theme program as its main theme,
// switched after the region's crossfade, with a kept theme under it, up to two bleed themes of neighbouring regions,
// two override layers and six fade-out slots. Theme programs end themselves: a player never stops a theme outright
// but moves its instance to a fade-out slot, wakes it and answers "isinarea" with 0 from then on. Module state of the
// sound manager; main thread only.
#pragma once

#include <cstdint>

#include "sound/sound_program.h"

struct SoundWorldTable;

// Override flags.
enum : int32_t {
    kOverrideOneShot = 0x01,      // ends by itself when its instance ends
    kOverrideDropOnTheme = 0x02,  // dropped when the region's theme changes
};

struct SoundLoopOverride {
    int32_t active;
    int32_t flags;
    SoundProgram* program;
    SoundInstanceId instance;
};

struct SoundLoopBleed {
    SoundProgram* program;
    SoundInstanceId instance;
    float weight;  // 0..1; negative when not refreshed since the last ageing; -1 when empty
};

struct SoundLoopFade {
    SoundInstanceId instance;  // 0: the slot is free
    SoundProgram* program;
    float time;  // seconds since the instance was told to end
};

// One theme player. In tool-link mode the instance fields hold the tool's ids.
struct SoundLoop {
    SoundProgram* currentProgram;
    int32_t currentPersistent;
    SoundProgram* pendingProgram;
    int32_t pendingPersistent;
    SoundInstanceId currentInstance;
    SoundProgram* keptProgram;
    SoundInstanceId keptInstance;
    int32_t switchPending;
    int32_t pendingKeep;
    float countdown;
    SoundLoopOverride lower;
    SoundLoopOverride upper;
    SoundLoopBleed bleed[2];
    SoundLoopFade fades[6];
};

// The current sound region as the placement of theme sounds sees it; the region owner keeps it current.
struct SoundThemeArea {
    float innerMin[3], innerMax[3];  // the inner box, in the interior's frame when inside one
    float nearDistance, farDistance;
    int32_t wholeInterior;  // region flag 0x04
    // Inside an interior: the local-to-world rotation (rows) and the interior object's position.
    int32_t inInterior;
    float rotation[9];
    float offset[3];
};

// A neighbouring region offered to both players at one bleed update.
struct SoundThemeBleedOffer {
    SoundProgram* music;
    SoundProgram* ambience;
    float weight;
};

namespace SoundMgr {

SoundLoop& MusicLoop();
SoundLoop& AmbienceLoop();

namespace SoundLoopOps {
void Init(SoundLoop& p);
void SetTheme(SoundLoop& p, SoundProgram* program, float crossfade, int persistent, int keep, int dropOverrides);
void Tick(SoundLoop& p, float frameSeconds, bool ageFades);
void CompletePending(SoundLoop& p, int flag);
void FadeOut(SoundLoop& p, SoundInstanceId instance, SoundProgram* program);
int TakeFadeSlot(SoundLoop& p);
SoundInstanceId ReviveFading(SoundLoop& p, SoundProgram* program);
void FadeOutAll(SoundLoop& p);
void Start(SoundLoop& p);
void Update(SoundLoop& p, int active, SoundProgram* program, int flags, int restart);
void UpdateTop(SoundLoop& p, int active, SoundProgram* program, int flags, int restart);
void OnInstanceEnded(SoundLoop& p, SoundInstanceId instance);
void AgeBleed(SoundLoop& p);
void AddBleed(SoundProgram* program, SoundLoop& p, float weight);
void ApplyBleed(SoundLoop& p);
// The tool link came up: fading instances are stopped, the audible ones started again in the tool.
void RestartInTool(SoundLoop& p);
}  // namespace SoundLoopOps

// Clears both players and puts the placement generator back to 8675309 (the manager's start-up).
void ResetThemes();
// The per-frame step of both players (fade-out ageing and pending switches), music first.
void UpdateThemes(float frameSeconds);
// One bleed update: both players age, take the offers (the regions whose bleed zone holds the listener, other than
// the current one) and start or fade their bleed instances.
void UpdateBleed(const SoundThemeBleedOffer* offers, int count);
// The current region for placement; null: none. The area is copied.
void SetThemeArea(const SoundThemeArea* area);
// 1 with a point when the instance (or its parent) is the main instance of a player, else 0.
int PlaceThemeSound(SoundInstanceId instance, SoundInstanceId parent, float* point);
bool RandomAmbientPosition(float* point);
float NextPlacementDraw();  // the next draw u of the placement generator, in [0, 1)
// The theme provider: "isinarea" and "bleedRange" for the players' instances, else the game's provider.
int GetThemeVariable(void* instance, void* owner, const char* name, intptr_t* value);
void OnThemeInstanceEnded(void* owner, SoundInstanceId instance);
void RestartThemesInTool();

void SetMusicOverride(int active, SoundProgram* program, int flags);
void SetAmbienceOverride(int active, SoundProgram* program);
void SetMusicTopOverride(int active, SoundProgram* program, int flags);
void SetAmbienceTopOverride(int active, SoundProgram* program);
SoundHandle GetMusicSlotSound(int slot);
SoundHandle GetAmbienceSlotSound(int slot);

// Fills the theme entries of the world table: updateThemes, themePoint and themeProvider.
void FillThemeEntries(SoundWorldTable* table);

}  // namespace SoundMgr
