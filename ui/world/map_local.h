// What the radar and the strategic map share: their screen positions are rounded to whole pixels the same way. Only
// ui/world includes this.
#pragma once

#include <cmath>
#include <cstdint>

namespace map_local {

// The nearest whole pixel, halves away from zero.
inline int32_t Round(float value) {
    return int32_t(std::lround(value));
}

}  // namespace map_local
