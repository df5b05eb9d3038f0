// Interior level trace benchmark: 10,000 segments through a writer-made level of 20,000 triangles (a rolling floor
// of 500 surfaces, each with its triangle tree, under a box tree), traced by the level trace against a brute force
// that tests every triangle of the level with the same ray/triangle routine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/rate_reporter.h"
#include "core/file_layer.h"
#include "platform/os/temp_dir.h"
#include "scene/interior/level_query.h"
#include "scene/interior/v3d_level.h"
#include "tools/level_writer.h"

namespace {

// Traces the same random segments through a level in two ways: with the level's trees, and by
// testing each triangle in a flat array. MakeLevel writes the floor, loads it back and unpacks its
// triangles from the loaded level, so both sides work on the same geometry. It also draws the
// segments, which both sides read from g_segments. Each side counts a hit when something lies
// before the segment's end, and main compares the two rates.
constexpr int kQuads = 100;               // a side of the floor, in unit quads (2 triangles each)
// A strip has 10 x 2 quads, or 40 triangles, and 10 x 50 strips cover the floor: 500 surfaces and
// 20,000 triangles. kQuads must be a multiple of both sizes.
constexpr int kStripX = 10, kStripY = 2;  // quads a surface
constexpr int kSegments = 10000;

V3DLEVEL* g_level;
std::vector<float> g_triangles;  // nine floats a triangle, for the brute force
std::vector<float> g_segments;   // six floats a segment

// The height depends on position alone, so neighbouring strips agree along their shared edge and
// leave no gap. It stays within -2 and 2, below the lowest segment start at 3.
float Height(float x, float y) {
    return 2.0f * std::sin(x * 0.3f) * std::cos(y * 0.2f);
}

bool MakeLevel() {
    levelwriter::Level l;
    l.shaderRefs.push_back(levelwriter::Ref("textures/bench/floor"));
    for (int sy = 0; sy < kQuads; sy += kStripY)
        for (int sx = 0; sx < kQuads; sx += kStripX) {
            std::vector<float> p;
            std::vector<uint32_t> idx;
            for (int j = 0; j <= kStripY; ++j)
                for (int i = 0; i <= kStripX; ++i) {
                    const float x = float(sx + i), y = float(sy + j);
                    p.insert(p.end(), {x, y, Height(x, y)});
                }
            for (int j = 0; j < kStripY; ++j)
                for (int i = 0; i < kStripX; ++i) {
                    // Vertices run in rows of 11. For i = 3, j = 1 the corners are a = 14, b = 15,
                    // c = 26 and d = 25, and both triangles share the diagonal from a to c.
                    const uint32_t a = uint32_t(j * (kStripX + 1) + i), b = a + 1, c = a + kStripX + 2,
                                   d = a + kStripX + 1;
                    idx.insert(idx.end(), {a, b, c, a, c, d});
                }
            levelwriter::AddMesh(&l, 0, 0, p, idx);
        }
    // The tree is built once all the strips are in the level.
    levelwriter::AddBoxTree(&l, 4);
    l.lightmaps.push_back(levelwriter::FlatLightmap(128, 128, 128));
    static os::TempDir folder("zx_level_trace_bench");
    folder.Write("maps/bench.ilv", levelwriter::Ilv(l));
    VF_Init();
    VF_PushPath((folder.path() + "/").c_str(), nullptr);
    g_level = V3D_LoadLevel("maps/bench.bsp", nullptr, 1.0f, 0, nullptr);
    if (!g_level)
        return false;
    for (const V3DSURFACE& s : g_level->surfaces)
        for (uint32_t k = 0; k + 3 <= s.indexCount; k += 3)
            for (int j = 0; j < 3; ++j) {
                // Indices count from the surface's first vertex, so firstVertex has to be added to
                // reach the level's vertex array.
                const float* q =
                    g_level->vertices[s.firstVertex + g_level->indices[s.firstIndex + k + uint32_t(j)]].position;
                g_triangles.insert(g_triangles.end(), q, q + 3);
            }
    // Segments from above the floor, up to 10 units across, ending above or below it.
    std::mt19937 rng(145);
    std::uniform_real_distribution<float> pos(0, float(kQuads)), off(-10, 10), startZ(3, 6), endZ(-4, 4);
    for (int i = 0; i < kSegments; ++i) {
        const float x = pos(rng), y = pos(rng);
        // The values in a braced list are evaluated left to right, so the fixed seed gives the
        // same segments on each run. An end may lie up to 10 units outside the floor.
        g_segments.insert(g_segments.end(), {x, y, startZ(rng), x + off(rng), y + off(rng), endZ(rng)});
    }
    // 100 x 100 quads of two triangles with nine floats each make 180,000 floats; any other size
    // means the level did not come back whole, and main stops.
    return g_triangles.size() == size_t(kQuads) * kQuads * 2 * 9;
}

void Trace(benchmark::State& state) {
    int hits = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter shows the hits of one pass rather than a total.
        hits = 0;
        for (int i = 0; i < kSegments; ++i) {
            const float* s = &g_segments[size_t(i) * 6];
            V3DLEVELRAY ray;
            // The end point is passed before the level and the start after it. A fraction that
            // stays at 1 means the segment reached its end unhindered.
            V3D_TraceLevel(&ray, s + 3, g_level, s, nullptr);
            hits += ray.fraction < 1.0f;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    state.SetItemsProcessed(int64_t(state.iterations()) * kSegments);
}

void BruteForce(benchmark::State& state) {
    int hits = 0;
    const size_t triangles = g_triangles.size() / 9;
    for (auto _ : state) {
        hits = 0;
        for (int i = 0; i < kSegments; ++i) {
            const float* s = &g_segments[size_t(i) * 6];
            // The direction is scaled to unit length, so the distance found is divided by the
            // length to get a fraction: a hit 4 units along a segment of 10 is 0.4.
            float dir[3] = {s[3] - s[0], s[4] - s[1], s[5] - s[2]};
            const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            for (float& d : dir)
                d /= length;
            float best = 1.0f;
            for (size_t t = 0; t < triangles; ++t) {
                const float* p = &g_triangles[t * 9];
                float at = 0, u = 0, v = 0;
                if (V3D_LevelRayTriangle(p, p + 3, p + 6, s, dir, &at, &u, &v)) {
                    const float f = at / length;
                    // A negative fraction lies behind the start. Since best begins at 1, hits at
                    // or beyond the end are dropped too, matching the test in Trace.
                    if (f >= 0 && f < best)
                        best = f;
                }
            }
            hits += best < 1.0f;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    state.SetItemsProcessed(int64_t(state.iterations()) * kSegments);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!MakeLevel()) {
        std::fprintf(stderr, "level_trace_bench: no level\n");
        return 1;
    }
    benchmark::RegisterBenchmark("LevelTrace/Trees", Trace)->Unit(benchmark::kMillisecond);
    // One iteration is enough work: 10,000 segments against 20,000 triangles is 200 million tests.
    benchmark::RegisterBenchmark("LevelTrace/EveryTriangle", BruteForce)->Unit(benchmark::kMillisecond)->Iterations(1);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double trace = reporter.Rate("LevelTrace/Trees"), brute = reporter.Rate("LevelTrace/EveryTriangle");
    // The brute-force rate goes first to give a time ratio; the goal of 0.1 asks the trees to take
    // at most a tenth of the time.
    RatioTable().AtMost("level trace / every triangle tested (time)", Ratio(brute, trace), 0.1).Print();
    V3D_FreeLevel(g_level);
    benchmark::Shutdown();
    return 0;
}
