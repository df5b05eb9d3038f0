// What the GL widget tests share: reading the back buffer back and comparing colours within a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "render/tests/gl_scene.h"

namespace wtest {

// The back buffer's top-left width x height pixels, rows top down (0xDEADBEEF everywhere when it cannot be read).
using glscene::ReadBackBuffer;

// The red, green and blue channels of a and b differ by at most tolerance each (alpha left out).
inline bool NearRgbChannels(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tolerance)
            return false;
    return true;
}

}  // namespace wtest
