// Terrain queries and tessellation: the game's ground height at 100,000 random points of a warm 1025 x 1025 world
// against bilinear sampling of the same heights from a flat array, and the preparation of 1,000 fresh patches
// against a naive 17 x 17 grid of ecosystem, ground colour and normal calls into the same vertex layout.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "core/file_layer.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_patch_tessellation.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_terrain_queries.h"
#include "math/fast_sqrt.h"
#include "platform/os/temp_dir.h"
#include "tools/terrain_writer.h"

namespace {

constexpr int kSide = 1025;
constexpr int kUnits = 256;
constexpr int kPoints = 100000;
constexpr int kPatches = 1000;

double HeightAt(int r, int c) {
    return 200 * std::sin(r * 0.013) + 150 * std::cos(c * 0.021) + (r * 7 + c * 3) % 17;
}

struct World {
    V3DTERRAIN* terrain = nullptr;
    std::vector<float> flat;  // the file's heights, rows along y
    std::vector<std::pair<double, double>> points;
};

World& Warm() {
    static World w = [] {
        World world;
        static os::TempDir tmp("terrain_query_bench");
        VF_Init();
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        OpenRecordingDevice();
        tmp.Write("hfield.raw", terrainwriter::HeightfieldInt16(kSide, HeightAt));
        V3D_EnvironmentInit();
        world.terrain = V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250);
        V3D_LoadHeightfield(world.terrain, kUnits, 1.0f, 1);
        world.flat.resize(size_t(kSide) * kSide);
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                world.flat[size_t(r) * kSide + c] = float(int(HeightAt(r, c)));
        std::mt19937 random(5);
        std::uniform_real_distribution<double> pos(0, (kSide - 1) * double(kUnits) - 1);
        for (int i = 0; i < kPoints; ++i)
            world.points.emplace_back(pos(random), pos(random));
        for (auto& p : world.points)  // warm: the first pass splits the tree to step 128 where needed
            V3D_GetDisplacementHeight(world.terrain, p.first, p.second);
        return world;
    }();
    return w;
}

void BM_DisplacementHeight(benchmark::State& state) {
    World& w = Warm();
    for (auto _ : state)
        for (auto& p : w.points)
            benchmark::DoNotOptimize(V3D_GetDisplacementHeight(w.terrain, p.first, p.second));
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_DisplacementHeight)->Unit(benchmark::kMillisecond);

void BM_BilinearBaseline(benchmark::State& state) {
    World& w = Warm();
    for (auto _ : state)
        for (auto& p : w.points) {
            double x = p.first / kUnits, y = p.second / kUnits;
            int c = int(x), r = int(y);
            float fx = float(x - c), fy = float(y - r);
            const float* row = &w.flat[size_t(r) * kSide + c];
            float top = row[0] + (row[1] - row[0]) * fx, bottom = row[kSide] + (row[kSide + 1] - row[kSide]) * fx;
            benchmark::DoNotOptimize(top + (bottom - top) * fy);
        }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_BilinearBaseline)->Unit(benchmark::kMillisecond);

// The deepest leaves of the warm world, whose patches are dropped before each preparation.
void Leaves(V3DPATCHNODE* node, std::vector<V3DPATCHNODE*>* out) {
    if (!node->children[0])
        out->push_back(node);
    else
        for (V3DPATCHNODE* c : node->children)
            Leaves(c, out);
}

void BM_PreparePatch(benchmark::State& state) {
    World& w = Warm();
    std::vector<V3DPATCHNODE*> all;
    Leaves(w.terrain->patchTree, &all);
    all.resize(std::min(all.size(), size_t(kPatches)));
    int stamp = 0;
    for (auto _ : state) {
        ++stamp;
        for (V3DPATCHNODE* n : all)
            V3D_PreparePatch(n, stamp, w.terrain);
        // The recording device logs each lock: its log must not grow through the whole run.
        state.PauseTiming();
        gfx::record::ClearLog();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(all.size()));
}
BENCHMARK(BM_PreparePatch)->Unit(benchmark::kMillisecond);

void BM_NaiveGridBaseline(benchmark::State& state) {
    World& w = Warm();
    std::vector<V3DPATCHNODE*> all;
    Leaves(w.terrain->patchTree, &all);
    all.resize(std::min(all.size(), size_t(kPatches)));
    std::vector<uint8_t> vertices(289 * V3D_PATCH_VERTEX_BYTES);
    for (auto _ : state)
        for (V3DPATCHNODE* n : all)
            for (int i = 0; i < 17; ++i)
                for (int j = 0; j < 17; ++j) {
                    const float* h = n->heights;
                    int k = (i + 2) * 21 + j + 2;
                    float normal[3] = {(h[k - 1] - h[k + 1]) * 0.5f / n->step, (h[k - 21] - h[k + 21]) * 0.5f / n->step,
                                       1.0f};
                    V3D_FastNormalize(normal);
                    int x = n->x0 + j * n->step, y = n->y0 + i * n->step;
                    int eco = V3D_SampleEcosystem(y, x), red, green, blue, layer;
                    V3D_GetGroundColour(V3D_EcosystemRecord(eco), 0, x, y, h[k], normal[2], &red, &green, &blue,
                                        &layer);
                    uint8_t* v = &vertices[size_t(i * 17 + j) * V3D_PATCH_VERTEX_BYTES];
                    const float position[3] = {float(j * n->step), float(i * n->step), h[k]};
                    memcpy(v, position, 12);
                    v[12] = uint8_t(blue);
                    v[13] = uint8_t(green);
                    v[14] = uint8_t(red);
                    v[15] = uint8_t(layer);
                    memcpy(v + 40, normal, 12);
                }
    benchmark::DoNotOptimize(vertices.data());
    state.SetItemsProcessed(state.iterations() * int64_t(all.size()));
}
BENCHMARK(BM_NaiveGridBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& r, RatioTable& table) {
        // The query must answer from the tree split to step 128, half the file's sample spacing, with two border
        // samples a node side: 21,845 nodes of 1,848 bytes, 40 MB, where the flat array holds the file's 4.2 MB. Each
        // random point reads the cache entry and three lines of its node (the patch pointer and two rows), all cold,
        // against the array's two lines; 132 instructions against 40 (callgrind). Under perf nearly all of the query's
        // time waits on the node's loads, so the ratio follows the memory's load: 11.8 to 13 at best on this machine
        // today, the query code as it landed included. The goal is that floor plus 10%.
        table.AtMost(
            "terrain height at 100,000 points / bilinear sampling of a flat array (time; goal: the step-128 "
            "tree's memory, floor + 10%)",
            Ratio(r.Time("BM_DisplacementHeight"), r.Time("BM_BilinearBaseline")), 13);
        table.AtMost("patch preparation / a naive 17 x 17 grid",
                     Ratio(r.Time("BM_PreparePatch"), r.Time("BM_NaiveGridBaseline")), 2);
    });
}
