// Draw constants the environment's renderers share: the alpha blend (source alpha over inverse source alpha) and
// the versions of the vertex (1.1) and pixel (2.0) programs they build.
#pragma once

#include <cstdint>

#include "platform/gfx/gfx_types.h"

constexpr int32_t kBlendAlpha = gfx::BLEND_SRCALPHA << 8 | gfx::BLEND_INVSRCALPHA;
constexpr uint32_t kVertexVersion = 0xFFFE0101;  // vertex programs 1.1
constexpr uint32_t kPixelVersion = 0xFFFF0200;   // pixel programs 2.0
