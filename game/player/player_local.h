// Shared helpers of the player's source files: the clocks, keys and tables through the player's hook table.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

#include "game/player/player_hooks.h"

namespace playerlocal {

// The life-state bit of an actor off the ground.
constexpr uint32_t kLifeInAir = 0x10000;
// Characters with a uid at or above this (high word) are held in their disabled pose.
constexpr uint32_t kDisabledRangeUid = 0xB0000000u;

inline double NowMs() { return PlayerHook().nowMs ? PlayerHook().nowMs() : 0.0; }
inline double GameTimeNow() { return PlayerHook().gameTime ? PlayerHook().gameTime() : 0.0; }
inline bool KeyDown(int action) { return PlayerHook().isActionKeyDown && PlayerHook().isActionKeyDown(action); }
inline bool HookTrue(bool (*hook)()) { return hook && hook(); }
inline PlayerMover* Mover() { return PlayerHook().mover ? PlayerHook().mover() : nullptr; }
inline PlayerWorld* World() { return PlayerHook().world ? PlayerHook().world() : nullptr; }
inline PlayerCamera* Camera() { return PlayerHook().camera ? PlayerHook().camera() : nullptr; }

// Tenths of a degree to radians.
inline double Radians(double tenths) { return tenths * std::numbers::pi / 1800.0; }
// The direction a character with this heading faces (its heading less 90 degrees).
inline void Facing(double heading, double out[2]) {
    const double a = Radians(heading - 900.0);
    out[0] = std::cos(a);
    out[1] = std::sin(a);
}

}  // namespace playerlocal
