// Particle systems on the recording device: 50 systems of 2,000 falling, spinning billboards stepped and drawn each
// frame, against a plain array integration of the same particles writing the same quads into the same builder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "math/v3d_math.h"
#include "render/matlib_owners.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_camera.h"
#include "scene/effects/v3d_particles.h"
#include "scene/scene_owners.h"
#include "scene/v3d_scene_system.h"

namespace {

constexpr int kSystems = 50;
constexpr int kParticles = 2000;
constexpr float kStep = 1.0f / 60.0f;
const float kGravity[3] = {0, 0, -9.8f};

V3DCAMERA Camera() {
    V3DCAMERA c;
    std::memset(&c, 0, sizeof c);
    c.posD[1] = -100;
    c.lookDir[1] = 1;
    c.lookUp[2] = 1;
    c.nearDist = 1;
    c.farDist = 1000;
    for (int i = 0; i < 4; ++i)
        c.view.m[5 * i] = c.proj.m[5 * i] = 1;
    return c;
}

// The engine, the scene system's builder on the camera, the particle pools.
bool Open(V3DCAMERA* camera) {
    if (!OpenRecordingDevice(false))
        return false;
    V3D_MathInit();
    V3D_ParticleInit();
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    owners.createPrimBuilder = [](void* view) { return V3D_PrimCreate(static_cast<V3DCAMERA*>(view)); };
    owners.freePrimBuilder = V3D_PrimDestroy;
    V3D_InitSceneSystem();
    V3D_PrimSetCamera(V3D_GetPrimBuilder(), camera);
    return V3D_GetPrimBuilder() != nullptr;
}

void Close() {
    V3D_ShutdownSceneSystem();
    V3D_SceneOwners() = V3DSCENEOWNERS{};
    V3D_ParticleShutdown();
    V3D_Shutdown();
}

// An endless emitter of 2,000 spinning billboards thrown up in a box under gravity.
V3DPARTSYS* MakeSystem(int index) {
    V3DEMITTERDEF d;
    std::memset(&d, 0, sizeof d);
    d.enabled = 1;
    d.type = V3D_EMIT_CONSTANT;
    d.particles = kParticles;
    d.emitShape = V3D_EMITSHAPE_PLANE;
    d.params[0] = d.params[1] = d.params[2] = 10;
    d.velocity[2] = 5;
    d.variance = 0.5f;
    d.maxAngle = 3600;
    d.angVelocity = 900;
    d.dampen = d.size = d.length = d.life = 1;
    for (float* curve : {d.dampenCurve, d.sizeCurve, d.lengthCurve, d.alphaCurve})
        curve[8] = V3D_CURVE_ABSENT;
    for (float& c : d.color)
        c = 1;
    d.blend = V3D_PBLEND_ALPHAADD;
    d.palEnd = 255;
    for (int i = 0; i < 4; ++i)
        d.matrix[i][i] = 1;
    V3DPARTSYS* s = V3D_NewParticleSystem();
    V3D_AddEmitter(V3D_NewEmitter(&d), s);
    const float zero[3] = {0, 0, 0};
    V3D_AddForce(V3D_NewForce(1, V3D_FORCE_FORCE, zero, zero, kGravity, 0, 1), s);
    const float origin[3] = {float(index % 10) * 30, 0, float(index / 10) * 30};
    V3D_MoveParticleSystem(s, origin);
    V3D_UpdateParticleSystem(s, kStep);
    return s;
}

void BM_ParticleSystems(benchmark::State& state) {
    V3DCAMERA camera = Camera();
    if (!Open(&camera)) {
        state.SkipWithError("no device");
        return;
    }
    std::vector<V3DPARTSYS*> systems;
    for (int i = 0; i < kSystems; ++i)
        systems.push_back(MakeSystem(i));
    for (auto _ : state) {
        for (V3DPARTSYS* s : systems) {
            V3D_UpdateParticleSystem(s, kStep);
            V3D_DrawParticleSystem(s, &camera, nullptr);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSystems * kParticles);
    int live = 0;
    for (V3DPARTSYS* s : systems) {
        live += V3D_CountParticles(s);
        V3D_FreeParticleSystem(s);
    }
    state.counters["live"] = live;
    Close();
}
BENCHMARK(BM_ParticleSystems)->Unit(benchmark::kMillisecond);

// The baseline: the same particles as plain arrays (position, velocity, angle), moved and turned by the same step and
// written as the same camera-facing quads into the same builder.
void BM_ParticleArraysBaseline(benchmark::State& state) {
    V3DCAMERA camera = Camera();
    if (!Open(&camera)) {
        state.SkipWithError("no device");
        return;
    }
    struct Particle {
        float position[3], velocity[3], angle, spin;
    };
    // Start angles drawn as an emitter draws them (a uniform share of a full turn per particle): in counting order
    // the library's sine would meet its argument ranges in long runs and predict its branches, which no particle
    // system's scattered angles allow (on this machine 3.8 ns a sine and cosine pair in order, 9.4 ns scattered).
    std::vector<Particle> particles(size_t(kSystems) * kParticles);
    uint32_t draw = 0xE828284Au;
    for (size_t i = 0; i < particles.size(); ++i) {
        draw = draw * 214013u + 2531011u;
        const float angle = float((draw >> 16) & 32767u) * (3600.0f / 32767.0f);
        particles[i] = Particle{{float(i % 97), 0, float(i % 89)}, {0, 0, 5}, angle, 900};
    }
    V3DPRIM* prim = V3D_GetPrimBuilder();
    const float right[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    for (auto _ : state) {
        for (int s = 0; s < kSystems; ++s) {
            V3D_SetBlendFunc(5, 2);
            for (int k = 0; k < kParticles; ++k) {
                Particle& p = particles[size_t(s) * kParticles + size_t(k)];
                for (int i = 0; i < 3; ++i) {
                    p.velocity[i] += kGravity[i] * kStep;
                    p.position[i] += p.velocity[i] * kStep;
                }
                p.angle = std::fmod(p.angle + p.spin * kStep, 3600.0f);
                const float c = 0.5f * std::cos(p.angle * 0.00174533f), sn = 0.5f * std::sin(p.angle * 0.00174533f);
                const float rel[3] = {p.position[0], p.position[1] + 100, p.position[2]};
                float a[3], b[3];
                for (int i = 0; i < 3; ++i) {
                    a[i] = c * right[i] + sn * up[i];
                    b[i] = -sn * right[i] + c * up[i];
                }
                prim->color = 0xFFFFFFFFu;
                V3D_PrimBegin(prim, nullptr, nullptr);
                V3D_PrimAddVertex(prim, rel[0] - a[0] + b[0], rel[1] - a[1] + b[1], rel[2] - a[2] + b[2]);
                V3D_PrimAddVertex(prim, rel[0] - a[0] - b[0], rel[1] - a[1] - b[1], rel[2] - a[2] - b[2]);
                V3D_PrimAddVertex(prim, rel[0] + a[0] - b[0], rel[1] + a[1] - b[1], rel[2] + a[2] - b[2]);
                V3D_PrimAddVertex(prim, rel[0] + a[0] + b[0], rel[1] + a[1] + b[1], rel[2] + a[2] + b[2]);
                V3D_PrimEnd(prim);
            }
            V3D_PrimFlush(prim);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSystems * kParticles);
    Close();
}
BENCHMARK(BM_ParticleArraysBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        // Under callgrind a particle's frame takes about 549 instructions against the plain arrays' 325 (1.69): both
        // pay the same sine and cosine (about 60) and the same builder calls; the rest is what a particle must do
        // that the arrays skip. The step: age and life left, the share of life for curves and fading, the previous
        // position, size and length growth, the palette, curve and fade tests, the forces walked from the system's
        // list, the finiteness check and the emitter's bounds (about 200 against 30). The draw: the colour of each
        // particle rounded and clamped per channel (sunlit or not), the camera-relative place in double precision
        // and the size scaling (about 285 against 210). The goal is that floor plus 10%.
        table.AtMost(
            "50 systems x 2,000 particles stepped and drawn / plain arrays moved and drawn (processor time; "
            "goal: the step's and the draw's required per-particle work, floor + 10%)",
            Ratio(reporter.CpuTime("BM_ParticleSystems"), reporter.CpuTime("BM_ParticleArraysBaseline")), 1.86);
    });
}
