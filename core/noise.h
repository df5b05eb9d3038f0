// Gradient noise in one to three dimensions and the hybrid multifractal over it, with its fixed table generator.
#pragma once

#include <cstdint>

// The noise tables are drawn from this client's own generator rather than the C library's rand(), whose sequence
// differs between run-time libraries: with a fixed generator and seed the noise is the same on every platform and
// in every run. This is this client's choice: a 32-bit linear congruential generator (multiplier 1103515245,
// increment 12345) whose draws are bits 16..30 of the state (0..32767), seeded with kNoiseSeed.
constexpr uint32_t kNoiseSeed = 0x5EED1E55u;

class NoiseRandom {
public:
    explicit NoiseRandom(uint32_t seed) : state_(seed) {}
    // The next draw, 0..32767.
    int Next() {
        state_ = state_ * 1103515245u + 12345u;
        return int((state_ >> 16) & 0x7FFF);
    }

private:
    uint32_t state_;
};

// Builds the tables once per process (later calls do nothing). Thread-safe.
void V3D_NoiseInit();
// Noise in -1..1 (roughly); 0 at whole-number coordinates. Before V3D_NoiseInit the tables are empty and give 0.
double V3D_Noise1(double x);
double V3D_Noise2(const double point[2]);
double V3D_Noise3(const double point[3]);
// Fills the 32 octave weights: weight i = (lacunarity^i)^-H. Shared by every caller; not thread-safe.
void V3D_NoiseSetFractal(double h, double lacunarity);
// Musgrave's hybrid multifractal over V3D_Noise3, whole octaves only: fewer than 1 act as 1, more than the 32
// weights as 32.
double V3D_NoiseHybridMultifractal(const float point[3], double offset, int octaves);
