// What the particle files share: the pools, the generator and the drawing settings.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "math/v3d_math.h"
#include "scene/effects/v3d_particles.h"

struct V3DPOOL;

// The engine-wide particle state. The pools hand out at most kMaxParticles particles at a time.
struct ParticleGlobals {
    V3DPOOL* particles = nullptr;
    V3DPOOL* trails = nullptr;
    V3DPOOL* details = nullptr;  // one V3DPARTICLEDETAIL per particle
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

// Bits of a particle's optional word. kColourChanges: a palette mode, a shine curve or fading changes the colour in
// the step (the previous colour of any other particle stays its colour from birth).
constexpr uint16_t kHasDampenCurve = 1, kHasSizeCurve = 2, kHasShineCurve = 4, kHasLengthCurve = 8, kHasTrail = 16,
                   kColourChanges = 32;

// One generator step and its 15-bit draw.
inline int ParticleDraw() {
    g_particles.random = g_particles.random * 214013u + 2531011u;
    return int((g_particles.random >> 16) & 32767u);
}
// A draw as a value from 0 to 1 inclusive.
constexpr float kDrawScale = 0.000030518509447574615f;

// x to the nearest integer in the current rounding mode: adding 1.5 x 2^23 leaves the rounded value in the low bits
// of the sum (for |x| below 2^22; larger values take the library's path).
inline int32_t ParticleRoundFast(float x) {
    if (!(std::fabs(x) < 4194304.0f))
        return int32_t(std::lrintf(x));
    const float shifted = x + 12582912.0f;
    int32_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    return bits - 0x4B400000;
}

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

// Asks for the lines of the particle two places after p (none when the list ends sooner): a list's particles lie a
// pool block apart in the order they were freed and taken, which the hardware's prefetchers do not follow. The
// particle one place ahead was asked for at the previous turn, so reading its link costs no wait. Both lines for the
// step; the draw reads the first only. No memory of the particle asked for is read.
inline void PrefetchParticleAhead(const V3DPARTICLE* p, bool bothLines) {
    const V3DPARTICLE* ahead = p->next ? p->next->next : nullptr;
    if (!ahead)
        return;
    __builtin_prefetch(ahead);
    if (bothLines)
        __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 64);
}

// A particle, its detail and its trail back to their pools.
void ParticleRelease(V3DPARTICLE* particle);
// A new particle of the emitter at the origin, or null (pool empty, limit reached, nothing to show).
V3DPARTICLE* ParticleSpawn(V3DEMITTER* emitter, const float* origin);
// One step of a particle; false when it dies. enabled: both its system and its emitter may emit.
bool ParticleStep(V3DPARTICLE* p, float dt, int enabled, V3DLIST* forces);
