// Shared by the vehicle sources: the first-person camera mode and clamping.
#pragma once

constexpr int kFirstPersonCamera = 0;

inline float Clamp(float v, float low, float high) {
    return v < low ? low : v > high ? high : v;
}
