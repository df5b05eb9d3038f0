// Shared by the physics character's sources: the smallest distance a move or query takes as movement, a quarter
// turn, and the collision groups of characters another one can stand on or step off.
#pragma once

#include <cstdint>

#include "physics/engine/collision_groups.h"

constexpr float kMinDist = 9.999999747e-06f;
constexpr float kHalfPi = 1.5707963705062866f;

inline bool IsCharacterGroup(int32_t group) {
    return group == kNPC || group == kOtherPlayer || group == kPlayerMount || group == kMount;
}
