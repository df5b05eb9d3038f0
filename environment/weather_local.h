// What the weather's simulation and drawing share: the program-wide weather state.
#pragma once

#include <cstdint>

#include "environment/v3d_weather.h"

struct V3DPOOL;
struct V3DVSHADER;
struct V3DPSHADER;

namespace weatherdetail {

struct RippleSource {
    int32_t x, y;  // 0..255
    float phase;   // 0..2
};

struct WeatherState {
    V3DPOOL* particlePool = nullptr;
    V3DPOOL* splashPool = nullptr;
    uint32_t random = V3D_WEATHER_SEED;
    float directions[V3D_RAIN_DIRECTIONS][2] = {};
    V3DTEXTURE* particleTexture = nullptr;
    V3DTEXTURE* rainTexture = nullptr;
    V3DTEXTURE* splashTexture = nullptr;
    V3DSCENE* scene = nullptr;
    // Ripples: targets A and B (heights and velocities), C (the normal map), the wave-step and normal-map programs.
    V3DTEXTURE* ripple[3] = {};
    V3DVSHADER* rippleVertex = nullptr;
    V3DPSHADER* wavePixel = nullptr;
    V3DPSHADER* normalPixel = nullptr;
    RippleSource sources[V3D_RIPPLE_SOURCES] = {};
    float rippleTime = 0.0f;
    int32_t regenerate = 1, clear = 1;
};
WeatherState& State();
// One step of the generator s = s x 214013 + 2531011; returns the new state.
uint32_t Step(uint32_t& s);

// The pools and directions (weather.cpp); the textures, programs and targets (weather_render.cpp).
void InitSimulation();
void ShutdownSimulation();

}  // namespace weatherdetail
