// Draw constants the environment's renderers share: the alpha blend (source alpha over inverse source alpha).
#pragma once

#include <cstdint>

#include "platform/gfx/gfx_types.h"

constexpr int32_t kBlendAlpha = gfx::BLEND_SRCALPHA << 8 | gfx::BLEND_INVSRCALPHA;
