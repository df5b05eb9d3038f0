// The equipment slots of the player's hands, as the world's character messages and the HUD name them.
#pragma once

#include <cstdint>

inline constexpr int32_t kRightHand = 27, kLeftHand = 28;
