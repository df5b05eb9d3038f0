// Scrub pages and polygon clipping: filling 64 pages of 160 attempts over a warm flat world against a naive loop that
// makes the same draws and terrain samples straight into a vector (no hash, pool, buckets or areas), and the
// Greiner-Hormann intersection of two 64-gons against a brute scan of every edge pair for crossings.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "environment/polygon.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_random.h"
#include "environment/v3d_scrub.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_terrain_queries.h"
#include "platform/os/temp_dir.h"
#include "tools/terrain_writer.h"

namespace {

// The 64 pages lie in 8 rows of 8, so with a side of 128 they cover 1,024 x 1,024 units. An
// attempt count of 160 a page comes from 4 * kQuarter; the naive loop uses that product directly,
// while the scrub gets kQuarter through V3D_SetScrubPageQuarter.
constexpr int kPages = 64;
constexpr int kPageSide = 128;
constexpr int kQuarter = 40;

struct World {
    V3DTERRAIN* terrain = nullptr;
    V3DSCRUB* scrub = nullptr;
};

// Builds the world on the first call and returns the same one afterwards, so both page benchmarks
// sample one terrain. They call it before their timed loops, which keeps the setup out of the
// results. The temporary directory is static too, because its path stays pushed after the lambda
// returns.
World& Warm() {
    static World w = [] {
        World world;
        static os::TempDir tmp("scrub_bench");
        VF_Init();
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        OpenRecordingDevice();
        tmp.Write("hfield.raw", terrainwriter::HeightfieldInt16(129, [](int, int) { return 5.0; }));
        V3D_EnvironmentInit();
        world.terrain = V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250);
        V3D_LoadHeightfield(world.terrain, 16, 1.0f, 1);
        V3D_Ecosystems().layers.assign(1, V3DGROUNDLAYER{});
        V3D_Ecosystems().layers[0].surface = 1;
        V3D_ScrubSystemInit();
        world.scrub = V3D_CreateScrub(world.terrain);
        const int32_t all[8] = {0, 0, 8388608, 0, 8388608, 8388608, 0, 8388608};
        V3D_AddScrubArea(world.scrub, V3D_CreateScrubExclusion(all, 4));
        V3D_SetScrubPageQuarter(world.scrub, kQuarter);
        // V3D_AddScrubSet writes the new set's index, which the group entry needs, so it runs
        // first. Group 1 is cleared before the entry goes in; clearing it afterwards would drop
        // the entry again.
        int index = 0;
        V3D_AddScrubSet(world.scrub, &index);
        V3D_ClearScrubGroup(world.scrub, 1);
        V3D_AddScrubGroupEntry(world.scrub, 1, index);
        return world;
    }();
    return w;
}

void BM_ScrubPageFill(benchmark::State& state) {
    World& w = Warm();
    // Sized once, so the nodes keep their addresses and their allocation is not timed.
    std::vector<V3DLODNODE> pages(kPages);
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            V3DLODNODE& n = pages[size_t(i)];
            n = V3DLODNODE{};
            // Column i % 8 and row i / 8: page 10 starts at x = 256, y = 128 and ends at 384, 256.
            n.x0 = (i % 8) * kPageSide, n.y0 = (i / 8) * kPageSide;
            n.x1 = n.x0 + kPageSide, n.y1 = n.y0 + kPageSide;
            n.level = 2;
            // The minimum starts above the maximum, an empty height range.
            n.minHeight = 3.4e38f, n.maxHeight = -3.4e38f;
            n.userData = V3D_ScrubPageCreate(w.scrub->tree, &n);
            V3D_ScrubPageFill(w.scrub, &n);
        }
        // Destroying the pages is part of the timed work, and happens after the last fill, so 64
        // pages are alive at once. Without it the next iteration would overwrite userData and lose
        // them.
        for (V3DLODNODE& n : pages)
            V3D_ScrubPageDestroy(w.scrub->tree, &n);
    }
    state.SetItemsProcessed(state.iterations() * kPages);
}

struct NaivePlant {
    double x, y, z;
    float scale;
};

void BM_NaivePageLoop(benchmark::State& state) {
    World& w = Warm();
    std::vector<NaivePlant> plants;
    for (auto _ : state) {
        // Clearing keeps the capacity, so later iterations append without growing the vector.
        plants.clear();
        for (int i = 0; i < kPages; ++i) {
            int x0 = (i % 8) * kPageSide, y0 = (i / 8) * kPageSide;
            // The seed depends on the page corner alone, so a page repeats its draws in every
            // iteration: page 10 starts from 256 * 31 + 128 = 8064.
            int32_t s = x0 * 31 + y0;
            for (int a = 0; a < 4 * kQuarter; ++a) {
                // Five numbers are drawn per attempt though just d[0], d[1] and d[3] are used;
                // dropping the others would shift the sequence for the next attempt.
                int32_t d[5];
                for (int32_t& v : d)
                    v = V3D_LcgDraw(&s);
                // A draw of 0 lands on the page's near edge and 32767 on its far edge, 128 units
                // on.
                double x = x0 + d[0] / 32767.0 * kPageSide, y = y0 + d[1] / 32767.0 * kPageSide;
                float normal[3];
                int group = 0, map = 0;
                float h = V3D_GetDisplacementGround(w.terrain, x, y, normal, &group, &map);
                if (group > 0)
                    plants.push_back(NaivePlant{x, y, h, 10 + 20 * d[3] / 32767.0f});
            }
        }
        benchmark::DoNotOptimize(plants.data());
    }
    state.SetItemsProcessed(state.iterations() * kPages);
}

// Two 64-gons (circles of radius 100 and 90 offset by 50): their outlines cross twice.
std::vector<std::pair<double, double>> Circle(double cx, double r) {
    std::vector<std::pair<double, double>> p;
    // Points run counterclockwise from angle 0 in steps of 5.625 degrees, and the first is not
    // repeated at the end.
    for (int i = 0; i < 64; ++i)
        p.emplace_back(cx + r * std::cos(i * 2 * M_PI / 64), r * std::sin(i * 2 * M_PI / 64));
    return p;
}

// Feeds the points last to first, with head updated through its address. The caller owns the chain
// and frees it with V3D_PolyFree.
V3DPOLYVERTEX* Chain(const std::vector<std::pair<double, double>>& points) {
    V3DPOLYVERTEX* head = nullptr;
    for (auto it = points.rbegin(); it != points.rend(); ++it)
        V3D_PolyAddPoint(it->first, it->second, &head);
    return head;
}

void BM_PolyIntersect64(benchmark::State& state) {
    V3DPOLYVERTEX* a = Chain(Circle(0, 100));
    V3DPOLYVERTEX* b = Chain(Circle(50, 90));
    for (auto _ : state) {
        // Both input chains are reused by every iteration; just the result is made and freed
        // inside the timing.
        int code = 0;
        V3DPOLYRESULT* result = V3D_PolyIntersect(a, b, &code);
        V3D_PolyFreeResult(result);
        benchmark::DoNotOptimize(code);
    }
    V3D_PolyFree(a);
    V3D_PolyFree(b);
}

void BM_BruteEdgeScan64(benchmark::State& state) {
    auto a = Circle(0, 100), b = Circle(50, 90);
    for (auto _ : state) {
        int crossings = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            // The modulo closes the outline: edge 63 runs from point 63 back to point 0.
            auto p1 = a[i], p2 = a[(i + 1) % a.size()];
            for (size_t j = 0; j < b.size(); ++j) {
                auto q1 = b[j], q2 = b[(j + 1) % b.size()];
                // Cross product of the two edge directions. It is zero for parallel edges, which
                // are skipped before the divisions below.
                double d =
                    (p2.second - p1.second) * (q2.first - q1.first) - (p2.first - p1.first) * (q2.second - q1.second);
                if (d == 0)
                    continue;
                // u is the crossing's position along b's edge and t along a's, each 0 at the start
                // and 1 at the end. For a's edge (0,0)-(2,0) and b's (1,-1)-(1,1), d is -4 and
                // both come out as 0.5.
                double u = ((p1.first - q1.first) * (p2.second - p1.second) -
                            (p1.second - q1.second) * (p2.first - p1.first)) /
                           d;
                double t = ((p1.first - q1.first) * (q2.second - q1.second) -
                            (p1.second - q1.second) * (q2.first - q1.first)) /
                           d;
                crossings += u >= 0 && u <= 1 && t >= 0 && t <= 1;
            }
        }
        benchmark::DoNotOptimize(crossings);
    }
}

BENCHMARK(BM_ScrubPageFill);
BENCHMARK(BM_NaivePageLoop);
BENCHMARK(BM_PolyIntersect64);
BENCHMARK(BM_BruteEdgeScan64);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        // Both sides of a ratio do the same job per iteration, so their times divide directly: a
        // naive loop of 10 ms allows the page fill 13 ms.
        table.AtMost("filling 64 scrub pages / the same draws and samples in a naive loop (processor time)",
                     Ratio(reporter.CpuTime("BM_ScrubPageFill"), reporter.CpuTime("BM_NaivePageLoop")), 1.3);
        table.AtMost("Greiner-Hormann of two 64-gons / a brute scan of their edge pairs (processor time)",
                     Ratio(reporter.CpuTime("BM_PolyIntersect64"), reporter.CpuTime("BM_BruteEdgeScan64")), 3.0);
    });
}
