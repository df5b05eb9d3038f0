// The largest float, shared by the scene library's sources.
#pragma once

#include <limits>

constexpr float kFloatMax = std::numeric_limits<float>::max();
