// Rain, snow and lightning: the weather object of a scene (particles falling in a box around the viewer, splashes on
// the ground, flashes with thunder), its drawing, and the rain-ripple normal map that the water and wet-ground
// shaders sample. One program-wide random state drives all of it. Main thread only.
#pragma once

#include <cstdint>

#include "render/v3d_environment.h"

struct V3DCAMERA;
struct V3DSCENE;
struct V3DTEXTURE;

// A falling rain drop or snow flake.
struct V3DWEATHERPARTICLE {
    V3DWEATHERPARTICLE* next;
    int32_t kind;  // the weather's kind at birth
    float life;    // seconds to live
    double position[3];
    float sizeA, sizeB, length;
    float velocity[3];
    float streak[3];
};

// A splash on the ground: 16 pictures of a 4 x 4 atlas.
struct V3DSPLASH {
    V3DSPLASH* next;
    double position[3];
    float size;
    float picture;  // 0..16
    float rate;     // pictures per second
    float delay;    // seconds until it starts
};

constexpr uint32_t V3D_WEATHER_SEED = 0x8848E22Au;
constexpr int V3D_RAIN_DIRECTIONS = 32;
constexpr int V3D_RIPPLE_SIZE = 256;
constexpr int V3D_RIPPLE_SOURCES = 20;

// The pools, the rain directions (the random state continues from their generator), the particle texture, the
// ripple programs and, when the device renders to the two-channel 16-bit float format, the three ripple targets.
void V3D_WeatherSystemInit();
void V3D_WeatherSystemShutdown();
// Precipitation starts from none: the ripple sources are drawn anew and the targets cleared at the next update.
void V3D_WeatherRestart();

// Kind 0, the defaults (15000 particles, 0.001 s, fall speed 1000, 15000 splashes of 1 s, lightning delays 3 + 3 s)
// and the box. Null without memory.
V3DWEATHER* V3D_CreateWeather(double minX, double minY, double maxX, double maxY, float minZ, float maxZ);
void V3D_FreeWeather(V3DWEATHER* weather);
// A change away from 0 restarts the ripples (V3D_WeatherRestart).
void V3D_SetWeatherKind(V3DWEATHER* weather, int kind);
int V3D_GetWeatherKind(V3DWEATHER* weather);
void V3D_SetWeatherBox(V3DWEATHER* weather, double minX, double minY, double minZ, double maxX, double maxY,
                       double maxZ);
// Null direction: no wind.
void V3D_SetWind(V3DWEATHER* weather, const float* direction, float speed);
int V3D_GetMaxParticles(V3DWEATHER* weather);
void V3D_SetMaxParticles(V3DWEATHER* weather, int count);
float V3D_GetSpawnInterval(V3DWEATHER* weather);
void V3D_SetSpawnInterval(V3DWEATHER* weather, float seconds);
float V3D_GetFallSpeed(V3DWEATHER* weather);
void V3D_SetFallSpeed(V3DWEATHER* weather, float speed);
void V3D_SetLightningDelay(V3DWEATHER* weather, float minimum, float range);
void V3D_GetLightningDelay(V3DWEATHER* weather, float* minimum, float* range);
// On: the next flash in minimum + range x draw / 32767 seconds.
void V3D_SetLightning(int on, V3DWEATHER* weather);
int V3D_GetLightning(V3DWEATHER* weather);
// The next flash at the minimum delay, no flash now.
void V3D_ResetLightning(V3DWEATHER* weather);
void V3D_GetLightningFlash(V3DWEATHER* weather, float* rgb);

void V3D_SetRainTexture(V3DTEXTURE* texture);
void V3D_SetSplashTexture(V3DTEXTURE* texture);
// The scene whose ground the particles land on (null: height 0).
void V3D_SetWeatherScene(V3DSCENE* scene);
V3DTEXTURE* V3D_GetRainRippleTexture();
V3DTEXTURE* V3D_GetWeatherParticleTexture();

// One step: lightning and its flash, particles and splashes, then new particles for the time gathered. A negative
// or non-finite step does nothing.
void V3D_UpdateWeather(V3DWEATHER* weather, float step);
// The ripple simulation at 30 steps a second (at most 15 at once; rain only, with the targets).
void V3D_UpdateRainRipples(V3DWEATHER* weather, float step);
// Draws the particles and splashes for the camera; brightness 0..1 dims rain and splashes.
void V3D_RenderWeather(V3DWEATHER* weather, V3DCAMERA* camera, float brightness);
// One step of a single record: 0 when it has ended (the caller frees it), else 1.
int V3D_StepParticle(V3DWEATHERPARTICLE* particle, float step);
int V3D_StepSplash(V3DSPLASH* splash, float step);

void V3D_WeatherRandReset();
int V3D_WeatherRand();  // (s >> 16) & 0x7fff after one step
// The rain direction k (0..31): (0.1 cos t, 0.1 sin t).
void V3D_GetRainDirection(int k, float* pair);
// Whether the next ripple update draws new sources and clears the targets.
void V3D_GetRippleFlags(int* regenerate, int* clear);
