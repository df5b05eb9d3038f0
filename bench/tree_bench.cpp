// Tree pages: growing 16 placement pages over a warm flat world whose ground grows one group against a naive loop
// that makes the same draws and terrain samples and tests the spacing by scanning the page's candidates (no hash,
// pool, batches, lists or areas).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "bench/tree_world.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_random.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_terrain_queries.h"
#include "environment/v3d_trees.h"
#include "platform/os/temp_dir.h"
#include "tools/terrain_writer.h"

namespace {

constexpr int kSide = 4;  // pages per row
constexpr int kPage = 65536;

// Builds the world on the first call and returns the same terrain afterwards, so both benchmarks
// sample one ground. The temporary folder is static too, so it outlives the initialiser that fills
// it.
V3DTERRAIN* Warm() {
    static V3DTERRAIN* terrain = [] {
        static os::TempDir tmp("tree_bench");
        return MakeTreeBenchWorld(tmp, 1024);
    }();
    return terrain;
}

void BM_TreePages(benchmark::State& state) {
    Warm();
    std::vector<V3DLODNODE> pages(kSide * kSide);
    size_t trees = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < pages.size(); ++i) {
            V3DLODNODE& n = pages[i];
            // Clears what the last iteration left, including the userData of a page already
            // destroyed.
            n = V3DLODNODE{};
            // Row-major order: page 6 is column 2, row 1, so its corner is (131072, 65536).
            n.x0 = int32_t(i % kSide) * kPage, n.y0 = int32_t(i / kSide) * kPage;
            n.x1 = n.x0 + kPage, n.y1 = n.y0 + kPage;
            n.level = 4096;
            // An inverted, empty height range: the first real height merged into it would replace
            // both ends.
            n.minHeight = 3.4e38f, n.maxHeight = -3.4e38f;
            n.userData = V3D_TreePageCreate(V3D_GetTreeLodTree(), &n);
            V3D_TreePagePopulate(V3D_GetTreeLodTree(), &n);
            trees += size_t(static_cast<V3DLIST*>(n.userData)->count);
        }
        // Pages are freed only after all 16 exist, and inside the timed loop, so the measured time
        // includes their destruction.
        for (V3DLODNODE& n : pages)
            V3D_TreePageDestroy(V3D_GetTreeLodTree(), &n);
    }
    benchmark::DoNotOptimize(trees);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

struct NaiveTree {
    double x, y;
    float z;
};

void BM_NaiveTreeLoop(benchmark::State& state) {
    V3DTERRAIN* terrain = Warm();
    const double spacing = V3D_GetTreeSpacing(), r = 0.38 * spacing;
    // Half the page's area over the squared spacing, truncated: a spacing of 1000 would give 2147
    // candidates.
    const int candidates = int(double(kPage) * kPage / (spacing * spacing) * 0.5);
    std::vector<NaiveTree> trees;
    std::vector<std::pair<double, double>> taken;
    for (auto _ : state) {
        trees.clear();
        for (int i = 0; i < kSide * kSide; ++i) {
            const int x0 = (i % kSide) * kPage, y0 = (i / kSide) * kPage;
            // The seed depends on the page's corner alone, so every iteration repeats the same
            // draws for a page.
            int32_t s = V3D_TreeNoise(x0, y0);
            taken.clear();
            for (int c = 0; c < candidates; ++c) {
                // Only two of the four draws are used below, but all four advance the seed, which
                // keeps the later candidates' positions in sequence.
                int32_t d[4];
                for (int32_t& v : d)
                    v = V3D_LcgDraw(&s);
                const double x = x0 + d[0] / 32767.0 * kPage, y = y0 + d[1] / 32767.0 * kPage;
                bool near = false;
                for (const auto& p : taken)
                    near = near || std::hypot(p.first - x, p.second - y) < 2 * r + 0.5;
                // Recorded before the spacing verdict is acted on, so a rejected candidate still
                // blocks later ones.
                taken.emplace_back(x, y);
                int group = 0, v5 = 0;
                if (near)
                    continue;
                V3D_GetRefinedDisplacementHeight(terrain, x, y, 512, &group);
                if (group <= 0)
                    continue;
                // The three samples lie 100 units from the tree, 120 degrees apart. The lowest one
                // is kept, and the tree is stored 5 units below it.
                float h = V3D_GetDisplacementHeightAtStep(terrain, x + 86.6, y + 50, 512, &v5, nullptr);
                h = std::fmin(h, V3D_GetDisplacementTerrainHeight(terrain, x - 86.6, y + 50));
                h = std::fmin(h, V3D_GetDisplacementTerrainHeight(terrain, x, y - 100));
                trees.push_back(NaiveTree{x, y, h - 5});
            }
        }
        benchmark::DoNotOptimize(trees.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

BENCHMARK(BM_TreePages);
BENCHMARK(BM_NaiveTreeLoop);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        table.AtMost("growing 16 tree placement pages / the same draws and samples in a naive loop (processor time)",
                     Ratio(reporter.CpuTime("BM_TreePages"), reporter.CpuTime("BM_NaiveTreeLoop")), 1.2);
    });
}
