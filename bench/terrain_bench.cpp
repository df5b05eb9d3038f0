// The displacement function over the feature tree: the 21 x 21 samples of 1,000 patches among 5,000 features,
// against the same formulas applied to the features that a linear scan of the feature list finds at each sample.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "bench/rate_reporter.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "environment/v3d_displacement.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "platform/os/temp_dir.h"
#include "tools/terrain_writer.h"

namespace {

constexpr int kFeatures = 5000;
constexpr int kPatches = 1000;
constexpr int kScanPatches = 50;  // the scan is slow: its rate comes from fewer patches
// Distance between samples. A patch is 16 steps wide, 4,096 units.
constexpr int kStep = 256;

V3DTERRAIN* g_terrain = nullptr;
std::vector<V3DDISPFEATURE*> g_list;  // in priority order
// Lowest x and y corner of each patch, a multiple of 4,096.
std::vector<std::pair<int, int>> g_patches;

// Fills the three globals above and must run once, before any patch is evaluated. The temporary
// directory is static because its path stays pushed after the return.
void Setup() {
    static os::TempDir tmp("terrain_bench");
    VF_Init();
    VF_PushPath((tmp.path() + "/").c_str(), nullptr);
    tmp.Write("hfield.raw", terrainwriter::HeightfieldInt16(257, [](int r, int c) { return (r * 7 + c * 3) % 50; }));
    V3D_EnvironmentInit();
    g_terrain = V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1024);
    V3D_LoadHeightfield(g_terrain, 1024, 1.0f, 1);  // 262,144 units square
    // The fixed seed gives the same features on each run with one standard library. Adding or
    // reordering draws changes everything generated after them.
    std::mt19937 random(2047);
    std::uniform_real_distribution<double> pos(0, 262144), len(-3000, 3000);
    std::uniform_real_distribution<float> radius(150, 1500);
    const float normal[3] = {0.1f, 0.2f, 0.97f};
    for (int i = 0; i < kFeatures; ++i) {
        double x = pos(random), y = pos(random);
        float r = radius(random);
        const double start[2] = {x, y}, end[2] = {x + len(random), y + len(random)};
        int material = int(random() % 4);
        // Cycles through the five kinds, giving 1,000 of each; their sizes are multiples of the
        // one radius drawn above.
        switch (i % 5) {
            case 0:
                V3D_AddDispPlateau(g_terrain, nullptr, material, x, y, 100, r, r * 2);
                break;
            case 1:
                V3D_AddDispHill(g_terrain, nullptr, material, x, y, 50, r, r * 1.5f);
                break;
            case 2:
                V3D_AddDispRoad(end, g_terrain, nullptr, material, start, r * 0.2f, r * 0.4f, 10, 40);
                break;
            case 3:
                V3D_AddDispRidge(end, g_terrain, nullptr, material, start, 30, r * 0.3f, r * 0.6f);
                break;
            default:
                V3D_AddDispPlane(normal, g_terrain, nullptr, material, x, y, 20, 0.5f, r, r * 2);
                break;
        }
    }
    // Collected once after the last feature is added, so the scan does not pay for stepping
    // through the terrain's own list.
    for (V3DDISPFEATURE* f = V3D_GetFirstDispFeature(g_terrain); f; f = V3D_GetNextDispFeature(f, 1))
        g_list.push_back(f);
    // Cells run from 0 to 63, so the last patch starts at 258,048 and ends exactly on the
    // terrain's edge at 262,144.
    std::uniform_int_distribution<int> cell(0, 262144 / (16 * kStep) - 1);
    for (int i = 0; i < kPatches; ++i)
        g_patches.emplace_back(cell(random) * 16 * kStep, cell(random) * 16 * kStep);
}

// The hit list of one point by a walk over every feature, then the evaluation's own walk over it.
float Scan(float height, double x, double y, int* material, float* weight) {
    const int ix = int(x), iy = int(y);
    // The hits are chained through the features' own hit fields, in g_list order and without
    // allocating. Each call relinks them, so just one such list is valid at a time. The last link
    // must be set to null, as it may still point to a hit of an earlier sample; with no hits the
    // head itself is null.
    V3DDISPFEATURE* head = nullptr;
    V3DDISPFEATURE** tail = &head;
    for (V3DDISPFEATURE* f : g_list) {
        // The box edges count as inside.
        if (ix >= f->box.minX && ix <= f->box.maxX && iy >= f->box.minY && iy <= f->box.maxY) {
            *tail = f;
            tail = &f->hit;
        }
    }
    *tail = nullptr;
    return V3D_ApplyDisplacementList(head, height, material, weight, 1.0f / kStep, x, y);
}

// kTree picks the method at compile time. The tree is queried once per patch and its result serves
// 441 samples, while the scan walks the whole feature list for each one. Returns the sum of the
// heights, which main compares between the methods.
template <bool kTree>
double Patch(int x0, int y0) {
    double sum = 0;
    V3DBOXNODE* tree = kTree ? V3D_QueryDisplacementFeatures(g_terrain, x0 - 2 * kStep, y0 - 2 * kStep, x0 + 18 * kStep,
                                                             y0 + 18 * kStep)
                             : nullptr;
    // From -2 to 18 is 21 samples: the 17 grid points of a 16-step patch plus two beyond each
    // side. The tree query above covers the same span, so widening one means widening the other.
    for (int j = -2; j <= 18; ++j) {
        for (int i = -2; i <= 18; ++i) {
            int material = 0;
            float weight = 0;
            double x = x0 + i * kStep, y = y0 + j * kStep;
            // A null query result adds 0, the same as the flat base height of 0 passed in.
            if (kTree)
                sum += tree ? V3D_EvalDisplacement(tree, 0.0f, x, y, kStep, &material, &weight) : 0.0f;
            else
                sum += Scan(0.0f, x, y, &material, &weight);
        }
    }
    return sum;
}

void TreeBench(benchmark::State& state) {
    double sum = 0;
    for (auto _ : state)
        for (const auto& [x, y] : g_patches)
            sum += Patch<true>(x, y);
    benchmark::DoNotOptimize(sum);
    // 441 is 21 x 21, the samples in a patch. Counting samples lets this rate, from 441,000 an
    // iteration, be compared with the scan's, from 22,050.
    state.SetItemsProcessed(state.iterations() * kPatches * 441);
}

void ScanBench(benchmark::State& state) {
    double sum = 0;
    for (auto _ : state)
        for (int p = 0; p < kScanPatches; ++p)
            sum += Patch<false>(g_patches[size_t(p)].first, g_patches[size_t(p)].second);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kScanPatches * 441);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Setup();
    // Both paths must give the same heights.
    for (int p = 0; p < kScanPatches; ++p) {
        const auto& [x, y] = g_patches[size_t(p)];
        // The exact comparison holds because both methods add their samples in the same order. The
        // patches checked are the ones ScanBench times.
        if (Patch<true>(x, y) != Patch<false>(x, y)) {
            std::fprintf(stderr, "terrain_bench: the tree and the scan disagree on patch %d\n", p);
            return 1;
        }
    }
    // Registered here and not by macro, so a failed check returns before there is anything to run.
    // The names must match those passed to Rate below.
    benchmark::RegisterBenchmark("Displacement/Tree", TreeBench)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Displacement/Scan", ScanBench)->Unit(benchmark::kMillisecond);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Time per sample is the inverse of the rate, so the time ratio is scan over tree: 1 million
    // samples/s against 10 million gives 0.1. A tree rate of 0 skips the division.
    const double tree = reporter.Rate("Displacement/Tree"), scan = reporter.Rate("Displacement/Scan");
    std::printf("\nsamples/s: tree %s, scan %s, tree time / scan time %s (goal: at most 0.1)\n",
                RateText(tree, "%.0f").c_str(), RateText(scan, "%.0f").c_str(),
                RateText(tree > 0 ? scan / tree : 0, "%.3f").c_str());
    // The terrain is destroyed while the environment it was created in is still up.
    V3D_DestroyTerrain(g_terrain);
    V3D_EnvironmentShutdown();
    benchmark::Shutdown();
    return 0;
}
