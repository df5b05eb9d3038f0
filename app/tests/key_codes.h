// Virtual-key codes that the key map and key editor tests press: letters (their upper-case character codes) and
// the space bar.
#pragma once

#include <cstdint>

namespace keycodes {

inline constexpr uint16_t kA = 'A', kB = 'B', kC = 'C', kD = 'D', kE = 'E', kF = 'F', kQ = 'Q', kS = 'S', kW = 'W';
inline constexpr uint16_t kSpace = 0x20;

}  // namespace keycodes
