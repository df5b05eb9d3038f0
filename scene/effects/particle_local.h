// What the particle files share: the pools, the generator and the drawing settings.
#pragma once

#include <cstdint>

#include "math/v3d_math.h"
#include "scene/effects/v3d_particles.h"

struct V3DPOOL;

// The engine-wide particle state. The pools hand out at most kMaxParticles particles at a time.
struct ParticleGlobals {
    V3DPOOL* particles = nullptr;
    V3DPOOL* trails = nullptr;
    int32_t liveParticles = 0;
    uint32_t random = 0xE828284Au;
    V3DMATRIX quarterTurn{};  // a quarter turn about y, for oriented collection meshes
    float sun[3] = {255.0f, 255.0f, 255.0f};
    float softScale = 16.0f;
};
extern ParticleGlobals g_particles;

// Live particles of all systems together never pass this (hostile definitions ask for any count).
constexpr int32_t kMaxParticles = 131072;
// Points of one trail (MAXTIME / INTERVAL from a definition can be any size).
constexpr int32_t kMaxTrailPoints = 1024;
constexpr uint32_t kRandomSeed = 0xE828284Au;

// One generator step and its 15-bit draw.
inline int ParticleDraw() {
    g_particles.random = g_particles.random * 214013u + 2531011u;
    return int((g_particles.random >> 16) & 32767u);
}
// A draw as a value from 0 to 1 inclusive.
constexpr float kDrawScale = 0.000030518509447574615f;

// Bounds (minimum x, y, z, maximum x, y, z) that any point widens.
inline void ParticleResetBounds(float* bounds) {
    for (int i = 0; i < 3; ++i) {
        bounds[i] = 1e38f;
        bounds[i + 3] = -1e38f;
    }
}

// Widens the bounds by a box of the same layout.
inline void ParticleWidenBounds(float* bounds, const float* box) {
    for (int i = 0; i < 3; ++i) {
        bounds[i] = box[i] < bounds[i] ? box[i] : bounds[i];
        bounds[i + 3] = box[i + 3] > bounds[i + 3] ? box[i + 3] : bounds[i + 3];
    }
}

// A particle and its trail back to their pools.
void ParticleRelease(V3DPARTICLE* particle);
// A new particle of the emitter at the origin, or null (pool empty, limit reached, nothing to show).
V3DPARTICLE* ParticleSpawn(V3DEMITTER* emitter, const float* origin);
// One step of a particle; false when it dies. enabled: both its system and its emitter may emit.
bool ParticleStep(V3DPARTICLE* p, float dt, int enabled, V3DLIST* forces);
