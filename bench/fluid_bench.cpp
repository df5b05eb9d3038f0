// Fluids: the runtime's smoothed-particle step of 1,024 particles with neighbours from its uniform grid against
// the same step with every pair checked.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/rate_reporter.h"
#include "platform/physics_sdk/particle_sph.h"

namespace {

// A block of 16 x 8 x 8 particles at the fountain's rest spacing (5 cm), its kernel twice that.
struct Block {
    std::vector<nx::Vec3> positions, velocities, accelerations;
    std::vector<float> densities;
    nx::SphParams params;
    Block() {
        for (int x = 0; x < 16; ++x)
            for (int y = 0; y < 8; ++y)
                for (int z = 0; z < 8; ++z)
                    positions.push_back({x * 0.05f, y * 0.05f, z * 0.05f + (x % 3) * 0.004f});
        velocities.assign(positions.size(), {0, 0, -1});
        accelerations.resize(positions.size());
        densities.resize(positions.size());
        params.kernelRadius = 0.1f;
        params.particleMass = 1000.0f * 0.05f * 0.05f * 0.05f;
        params.stiffness = 10;
        params.viscosity = 3;
    }
    uint32_t Count() const { return static_cast<uint32_t>(positions.size()); }
};

void SphStepGrid(benchmark::State& state) {
    Block block;
    nx::SphGrid grid;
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
                if (x * x + y * y + z * z < r2)
                    pairs.push_back({i, j});
            }
        nx::SphForces(block.params, block.positions.data(), block.velocities.data(), block.Count(), pairs,
                      block.densities.data(), block.accelerations.data());
        benchmark::DoNotOptimize(block.accelerations.back());
    }
    state.SetItemsProcessed(state.iterations() * block.Count());
}

BENCHMARK(SphStepGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(SphStepEveryPair)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    int count = 0;
    std::vector<char*> args = WithInterleavedRepetitions(argc, argv, &count);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RatioTable table;
    table.AtMost("particle step, 1,024 particles: grid neighbours / every pair checked (processor time)",
                 Ratio(reporter.CpuTime("SphStepGrid"), reporter.CpuTime("SphStepEveryPair")), 0.3);
    table.Print();
    benchmark::Shutdown();
    return 0;
}
