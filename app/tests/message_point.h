// The point of a pointer message's argument, as the window system packs it: y in the high word, x in the low word.
#pragma once

#include <cstdint>

namespace apptest {

inline intptr_t Point(int x, int y) {
    return static_cast<intptr_t>((uint32_t(uint16_t(y)) << 16) | uint16_t(x));
}

}  // namespace apptest
