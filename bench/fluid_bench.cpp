// Fluids: the runtime's smoothed-particle step of 1,024 particles with neighbours from its uniform grid against
// the same step with every pair checked; and one step of the heightfield water solver on a 64 x 64 grid (shallow
// water with smoothing and mass conservation, in a Bullet scene) against a plain loop of the same passes without the
// body coupling.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "bench/rate_reporter.h"
#include "physics/fluids/fluid_solver.h"
#include "platform/physics_sdk/particle_sph.h"
#include "platform/physics_sdk/physics_sdk.h"

namespace {

// A block of 16 x 8 x 8 particles at the fountain's rest spacing (5 cm), its kernel twice that.
struct Block {
    std::vector<nx::Vec3> positions, velocities, accelerations;
    std::vector<float> densities;
    nx::SphParams params;
    Block() {
        // The nested loops give 16 * 8 * 8 = 1024 particles. The small z offset cycles through 0,
        // 4 and 8 mm along x, which breaks the perfect lattice: x = 2, y = 1, z = 3 lands at
        // (0.10, 0.05, 0.158).
        for (int x = 0; x < 16; ++x)
            for (int y = 0; y < 8; ++y)
                for (int z = 0; z < 8; ++z)
                    positions.push_back({x * 0.05f, y * 0.05f, z * 0.05f + (x % 3) * 0.004f});
        // Positions and velocities are not advanced by the benchmarks, so each iteration works on
        // the same input and finds the same neighbours.
        velocities.assign(positions.size(), {0, 0, -1});
        accelerations.resize(positions.size());
        densities.resize(positions.size());
        params.kernelRadius = 0.1f;
        // The mass is a density of 1000 times the volume of one 5 cm cube, 0.125, so the block at
        // this spacing has about that density.
        params.particleMass = 1000.0f * 0.05f * 0.05f * 0.05f;
        params.stiffness = 10;
        params.viscosity = 3;
    }
    uint32_t Count() const { return static_cast<uint32_t>(positions.size()); }
};

// Times the neighbour search plus the force calculation. SphStepEveryPair ends in the same
// SphForces call, so the two differ in how the pair list is made.
void SphStepGrid(benchmark::State& state) {
    Block block;
    nx::SphGrid grid;
    // The pair list lives outside the loop, so its storage can be reused from one iteration to the
    // next.
    std::vector<nx::SphPair> pairs;
    for (auto _ : state) {
        grid.FindPairs(block.positions.data(), block.Count(), block.params.kernelRadius, pairs);
        nx::SphForces(block.params, block.positions.data(), block.velocities.data(), block.Count(), pairs,
                      block.densities.data(), block.accelerations.data());
        benchmark::DoNotOptimize(block.accelerations.back());
    }
    state.SetItemsProcessed(state.iterations() * block.Count());
}

void SphStepEveryPair(benchmark::State& state) {
    Block block;
    std::vector<nx::SphPair> pairs;
    const float r2 = block.params.kernelRadius * block.params.kernelRadius;
    for (auto _ : state) {
        pairs.clear();
        for (uint32_t i = 0; i < block.Count(); ++i)
            for (uint32_t j = i + 1; j < block.Count(); ++j) {
                const nx::Vec3 &a = block.positions[i], &b = block.positions[j];
                const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
                // Comparing squares saves a square root per test. Two particles one step apart in
                // both x and y, ignoring the z offset, give 0.005 against 0.01 and count as
                // neighbours; a distance of exactly the radius does not.
                if (x * x + y * y + z * z < r2)
                    pairs.push_back({i, j});
            }
        nx::SphForces(block.params, block.positions.data(), block.velocities.data(), block.Count(), pairs,
                      block.densities.data(), block.accelerations.data());
        benchmark::DoNotOptimize(block.accelerations.back());
    }
    state.SetItemsProcessed(state.iterations() * block.Count());
}

// A pool of 6.35 m (64 points a side, 0.1 m apart) whose water rests 0.5 m deep, a drop in its middle.
constexpr float kPoolSize = 6.35f, kCell = 0.1f, kRest = 0.5f, kDt = 0.016f;

// Passes the SDK's requests straight to the C heap. Overriding one overload hides the base class's
// others of the same name, so the using declarations bring those back.
class HeapAllocator final : public nx::UserAllocator {
public:
    using UserAllocator::malloc;
    using UserAllocator::mallocDEBUG;
    void* mallocDEBUG(size_t size, const char*, int) override { return std::malloc(size); }
    void* malloc(size_t size) override { return std::malloc(size); }
    void* realloc(void* memory, size_t size) override { return std::realloc(memory, size); }
    void free(void* memory) override { std::free(memory); }
};

void SolverStep(benchmark::State& state) {
    HeapAllocator allocator;
    // The backend is chosen before the SDK is created. The allocator is declared first because the
    // SDK holds on to memory obtained through it.
    nx::SelectBackend("bullet");
    nx::PhysicsSDK* sdk = nx::CreatePhysicsSDK(nx::kSdkVersion, &allocator, nullptr, nx::SdkDesc());
    nx::SceneDesc sceneDesc;
    sceneDesc.gravity = {0, -9.81f, 0};
    nx::Scene* scene = sdk->createScene(sceneDesc);
    // The pool's own coupling runs (the scene is asked for bodies every step) but no body dips into it: a body costs
    // two ray tests per grid point under it on top.
    HeightfieldFluidSolver solver(scene, nx::IdentityPose(), kPoolSize, kPoolSize, kCell, kRest);
    // The point (3.0, 3.0) is grid point (30, 30) at 0.1 m spacing, the same point and the same
    // 0.05 that PlainPool raises, so both pools start from the same disturbance.
    solver.AddDisturbance({3.0f, 0.0f, 3.0f}, 0.05f);
    for (auto _ : state) {
        solver.Step(kDt);
        benchmark::DoNotOptimize(solver.GetPositions().data());
    }
    state.SetItemsProcessed(state.iterations() * solver.GetSizeX() * solver.GetSizeZ());
    nx::ReleasePhysicsSDK(sdk);
}

// The same passes written as plain loops over flat arrays: advection of heights and both flows, continuity,
// smoothing, mass conservation, the flow update, the borders, then surface positions and accumulated normals.
struct PlainPool {
    // Must match the solver's 64 x 64 points for the comparison to hold. Arrays are flat with
    // index i * n + j, where i runs along x and j along z.
    int n = 64;
    // h is the water surface and g the ground, so h - g is the depth; g stays 0 here. fx and fz
    // are flows stored between points: fx[p] lies between p - n and p, fz[p] between p - 1 and p.
    std::vector<float> h, fx, fz, g, scratch;
    std::vector<nx::Vec3> positions, normals;
    std::vector<uint32_t> indices;
    float mass0 = 0;
    PlainPool() {
        const size_t points = size_t(n) * n;
        h.assign(points, kRest);
        fx.assign(points, 0);
        fz.assign(points, 0);
        g.assign(points, 0);
        scratch.assign(points, 0);
        positions.resize(points);
        normals.resize(points);
        for (int i = 0; i + 1 < n; ++i)
            for (int j = 0; j + 1 < n; ++j) {
                // Each of the 63 x 63 cells becomes two triangles, and the diagonal alternates
                // like a chessboard so the surface has no preferred slant. Both splits are wound
                // so that the cross product in Step points up.
                const uint32_t a = i * n + j, b = a + 1, c = a + n, d = c + 1;
                if ((i + j) % 2 == 0)
                    indices.insert(indices.end(), {b, d, c, b, c, a});
                else
                    indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        h[30 * n + 30] += 0.05f;
        // Sums the depth of the 62 x 62 inner points after the drop is added, so the drop counts
        // as water to be kept: 3844 * 0.5 + 0.05 = 1922.05.
        for (int i = 1; i < n - 1; ++i)
            for (int j = 1; j < n - 1; ++j)
                mass0 += h[i * n + j] - g[i * n + j];
    }
    // Interpolates between the four points around a position, first along z and then along x. At
    // (2.25, 5.5) the result is 0.75 of the midpoint in row 2 plus 0.25 of the midpoint in row 3.
    float At(const std::vector<float>& f, float x, float z) const {
        x = std::clamp(x, 0.0f, float(n - 1));
        z = std::clamp(z, 0.0f, float(n - 1));
        // Capping the index at n - 2 keeps the i + 1 and j + 1 reads inside the array. A position
        // on the far edge, 63, becomes index 62 with a fraction of 1.
        const int i = std::min(int(x), n - 2), j = std::min(int(z), n - 2);
        const float u = x - i, v = z - j;
        const float a = f[i * n + j] + (f[i * n + j + 1] - f[i * n + j]) * v;
        const float b = f[(i + 1) * n + j] + (f[(i + 1) * n + j + 1] - f[(i + 1) * n + j]) * v;
        return a + (b - a) * u;
    }
    void Step(float dt) {
        // Moves a field with the flow by looking backwards: from each point it steps against the
        // flow for dt and takes the old value found there. Results go to scratch, so later points
        // don't sample values already moved.
        auto advect = [&](std::vector<float>& f, int i0, int j0, int which) {
            std::fill(scratch.begin(), scratch.end(), 0.0f);
            for (int i = i0; i < n - 1; ++i)
                for (int j = j0; j < n - 1; ++j) {
                    const int p = i * n + j;
                    float x = float(i), z = float(j);
                    // The flows lie between points, so the velocity has to be averaged to where
                    // the field is stored: two values per axis for a height, and for a flow its
                    // own value plus the four surrounding values of the other flow.
                    if (which == 0) {
                        x -= dt * (fx[p] + fx[p + n]) / 2;
                        z -= dt * (fz[p] + fz[p + 1]) / 2;
                    } else if (which == 1) {
                        x -= dt * fx[p];
                        z -= dt * (fz[p] + fz[p + 1] + fz[p - n] + fz[p - n + 1]) / 4;
                    } else {
                        x -= dt * (fx[p] + fx[p + 1] + fx[p - n] + fx[p - n + 1]) / 4;
                        z -= dt * fz[p];
                    }
                    scratch[p] = At(f, x, z);
                }
            f = scratch;
        };
        // The order affects the result, because fz is traced with the fx already moved by the call
        // before. The flow passes start one row or column later along their own axis than the
        // height pass.
        advect(h, 1, 1, 0);
        advect(fx, 2, 1, 1);
        advect(fz, 1, 2, 2);
        for (int i = 1; i < n - 1; ++i)
            for (int j = 1; j < n - 1; ++j) {
                const int p = i * n + j;
                // The height falls by what flows out across the cell, scaled by depth: a
                // difference of 0.1 in fx at depth 0.5 lowers it by 0.016 * 1 * 0.5 = 0.008. The
                // test below stops the surface from sinking under the ground.
                h[p] -= dt * ((fx[p + n] - fx[p]) / kCell + (fz[p + 1] - fz[p]) / kCell) * (h[p] - g[p]);
                if (g[p] > h[p])
                    h[p] = g[p];
            }
        for (int i = 1; i < n - 1; ++i)
            for (int j = 1; j < n - 1; ++j) {
                const int p = i * n + j;
                // The weights 1 + 1 + 1 + 1 + 196 add up to 200, and 200 * 0.005 is 1, so a flat
                // surface is unchanged. A peak of 0.55 among neighbours at 0.5 becomes 0.549.
                // Clamping the neighbours to the inner points keeps border values out.
                scratch[p] = (h[std::max(i - 1, 1) * n + j] + h[std::min(i + 1, n - 2) * n + j] +
                              h[i * n + std::max(j - 1, 1)] + h[i * n + std::min(j + 1, n - 2)] + 196 * h[p]) *
                             0.005f;
            }
        float mass = 0;
        for (int i = 1; i < n - 1; ++i)
            for (int j = 1; j < n - 1; ++j) {
                h[i * n + j] = scratch[i * n + j];
                mass += h[i * n + j] - g[i * n + j];
            }
        // Corrects half of the relative error per step: with mass0 at 100 and mass at 98, e is
        // about 1.0102. The division needs some water left in the inner points.
        const float e = (mass0 / mass - 1) * 0.5f + 1;
        for (size_t p = 0; p < h.size(); ++p) {
            h[p] = g[p] + e * (h[p] - g[p]);
            fx[p] *= e;
            fz[p] *= e;
        }
        // With dt 0.016 and spacing 0.1, k is 1.5696, so a height difference of 0.05 changes the
        // flow by about 0.078 towards the lower side.
        const float k = 9.81f * dt / kCell;
        // A flow past 10 drops to 5 rather than to 10: 12 becomes 5, while 9.9 stays as it is.
        auto limit = [](float v) { return v > 10 ? 5.0f : v < -10 ? -5.0f : v; };
        // Starts at 1 because the loop reads the neighbours at p - n and p - 1.
        for (int i = 1; i < n; ++i)
            for (int j = 1; j < n; ++j) {
                const int p = i * n + j;
                fx[p] = limit(fx[p] + (h[p - n] - h[p]) * k);
                fz[p] = limit(fz[p] + (h[p - 1] - h[p]) * k);
            }
        for (int i = 0; i < n; ++i) {
            h[i * n] = h[i * n + 1];
            h[i * n + n - 1] = h[i * n + n - 2];
            fx[i * n] = fx[i * n + 1];
            fx[i * n + n - 1] = fx[i * n + n - 2];
        }
        // Runs after the loop over i, because the corners copy from row ends which that loop has
        // just filled: h[0] takes h[n], which was taken from h[n + 1].
        for (int j = 0; j < n; ++j) {
            h[j] = h[n + j];
            h[(n - 1) * n + j] = h[(n - 2) * n + j];
            fz[j] = fz[n + j];
            fz[(n - 1) * n + j] = fz[(n - 2) * n + j];
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const int p = i * n + j;
                // Where the water is shallower than 5 cm the drawn point goes to half the ground's
                // height, so over raised ground the surface dips below it: ground at 0.4 gives
                // 0.2.
                const float y = h[p] - g[p] < 0.05f ? g[p] * 0.5f : h[p];
                positions[p] = {i * kCell, y, j * kCell};
            }
        std::fill(normals.begin(), normals.end(), nx::Vec3{0, 0, 0});
        for (size_t t = 0; t < indices.size(); t += 3) {
            const nx::Vec3 &a = positions[indices[t]], &b = positions[indices[t + 1]], &c = positions[indices[t + 2]];
            const nx::Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
            // The cross product is added at full length, so larger triangles weigh more in a
            // point's normal. The sums must start from zero, hence the fill above.
            const nx::Vec3 m{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
            for (int q = 0; q < 3; ++q) {
                nx::Vec3& s = normals[indices[t + q]];
                s = {s.x + m.x, s.y + m.y, s.z + m.z};
            }
        }
        for (nx::Vec3& v : normals) {
            const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // A zero sum has no direction and is left alone, which avoids dividing by zero.
            if (l > 0)
                v = {v.x / l, v.y / l, v.z / l};
        }
    }
};

// As in SolverStep, the pool carries its state from one iteration to the next, and an item is one
// grid point, 4096 per step.
void PlainShallowWater(benchmark::State& state) {
    PlainPool pool;
    for (auto _ : state) {
        pool.Step(kDt);
        benchmark::DoNotOptimize(pool.positions.data());
    }
    state.SetItemsProcessed(state.iterations() * pool.n * pool.n);
}

// These register before main runs, under the function names that main later passes to CpuTime.
BENCHMARK(SphStepGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(SphStepEveryPair)->Unit(benchmark::kMicrosecond);
BENCHMARK(SolverStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainShallowWater)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    int count = 0;
    // The argument list is rebuilt here, so the library gets this vector and its own count instead
    // of argv. The vector stays alive until the end of main.
    std::vector<char*> args = WithInterleavedRepetitions(argc, argv, &count);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RatioTable table;
    // These are processor times and not rates, so the measured side comes first: 60 against 240
    // microseconds gives 0.25, under the limit of 0.3.
    table.AtMost("particle step, 1,024 particles: grid neighbours / every pair checked (processor time)",
                 Ratio(reporter.CpuTime("SphStepGrid"), reporter.CpuTime("SphStepEveryPair")), 0.3);
    table.AtMost("water solver step, 64 x 64, model 2: solver in a scene / plain passes (processor time)",
                 Ratio(reporter.CpuTime("SolverStep"), reporter.CpuTime("PlainShallowWater")), 1.3);
    table.Print();
    benchmark::Shutdown();
    return 0;
}
