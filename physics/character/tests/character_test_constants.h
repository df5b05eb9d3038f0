// The character tests' frame time (a 60 Hz step) and degrees-to-radians factor.
#pragma once

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kDeg = 3.14159265358979f / 180.0f;
