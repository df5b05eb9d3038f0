// The shell's wiring of the world sound regions and emitters (see world_sound_wiring.cpp).
#pragma once

#include <cstdint>

// Before the sound start-up and after RegisterGameSoundHooks (it extends that file's sound install step).
void RegisterWorldSoundHooks();

struct SoundWorldTable;
// The sound manager's world table that the shell installs: the regions and emitters fill their entries here; the
// theme players and directional groups fill theirs in the same table before the sound start-up.
SoundWorldTable& AppSoundWorldTable();
// The world sound's number for an interior (a level's scene object): the same object always has the same number
// while it exists; 0 for none.
int32_t SoundInteriorIdOf(const void* sceneObject);
