// The local player as the UI's requests see it: alive or dead, stance, the running secondary clip, the bare-handed
// test, and the few changes they make (a short upper-body animation, the looting stance). No player: alive, stance
// 0, nothing running. Main thread only.
#pragma once

#include <cstdint>

class Actor;

namespace local_player {

// Animation flags: dead, destroyed; play once and hold.
inline constexpr uint32_t kAnimDead = 0x100;
inline constexpr uint32_t kAnimDestroyed = 0x200;
inline constexpr uint32_t kAnimHold = 0x10000;

inline constexpr int32_t kStanceUpright = 0;
inline constexpr int32_t kStanceProne = 2;
inline constexpr int32_t kStanceRidingHorse = 4;
inline constexpr int32_t kStanceLooting = 134;

// The player link's player (created on first use), or null.
Actor* Get();
bool IsDead();
int32_t Stance();
bool IsSitting();
bool IsMounted();
uint32_t AnimationFlags();
uint32_t StateFlags();
bool SecondaryRunning();
// The primary weapon type (equipment slot 27) is bare-handed.
bool BareHanded();
int32_t Attribute(int32_t index);
void LoadSecondaryAnimation(const char* name);
void SetStance(int32_t stance, bool force);

}  // namespace local_player
