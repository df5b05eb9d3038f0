// Light query benchmark: V3D_GetLightsForBox for 10,000 object boxes among 4,000 lights spread over 200,000 units
// square, against a scan of every light with the same tests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/rate_reporter.h"
#include "scene/lights/v3d_lights.h"

namespace {

constexpr int kLights = 4000;
constexpr int kBoxes = 10000;
constexpr double kSide = 200000.0;

// Setup fills the manager, the lights and the boxes once before any timing; both benchmarks then
// only read them, so they work on identical data.
V3DLIGHTMAN* g_manager;
std::vector<V3DLIGHT*> g_lights;
// Box i starts at element i * 6, with the three minimums first and the three maximums after them.
std::vector<double> g_boxes;  // six doubles a box

// Must run before the benchmarks do. The fixed seed repeats the same random sequence on each run,
// which keeps results comparable between runs of one build.
void Setup() {
    V3D_LightInit();
    g_manager = V3D_CreateLightManager();
    V3D_SetLightManager(g_manager);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(0, kSide), height(0, 2000), range(200, 1500), unit(-1, 1);
    for (int i = 0; i < kLights; ++i) {
        // Every fourth light is a spot, so 1,000 of the 4,000 also need the cone test.
        V3DLIGHT* l = V3D_CreateLight(i % 4 == 0 ? V3D_LIGHT_SPOT : V3D_LIGHT_POINT, 1, nullptr);
        V3D_SetLightPosition(l, pos(rng), pos(rng), height(rng));
        V3D_SetLightRange(l, float(range(rng)));
        // The fixed z of -1 keeps the length at 1 or more, so the division below never meets zero,
        // and each direction points downwards.
        float d[3] = {float(unit(rng)), float(unit(rng)), -1.0f};
        const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        V3D_SetLightDirection(l, d[0] / n, d[1] / n, d[2] / n);
        V3D_SetLightCone(l, 300, 600);
        V3D_AddLight(nullptr, l, g_manager);
        g_lights.push_back(l);
    }
    // Called once all lights are added and before the first query, so neither benchmark's time
    // includes it.
    V3D_UpdateLights(0.0f, 0.5f);
    std::uniform_real_distribution<double> size(50, 400);
    for (int i = 0; i < kBoxes; ++i) {
        // h is half the edge: boxes are 100 to 800 units wide, with centres 0 to 1,000 units high.
        const double x = pos(rng), y = pos(rng), z = height(rng) / 2, h = size(rng);
        g_boxes.insert(g_boxes.end(), {x - h, y - h, z - h, x + h, y + h, z + h});
    }
}

void Query(benchmark::State& state) {
    V3DLIGHTLIST list{};
    int64_t found = 0;
    // One iteration asks for all the boxes, hence the item count of iterations times kBoxes below.
    for (auto _ : state)
        for (int i = 0; i < kBoxes; ++i)
            found += V3D_GetLightsForBox(&g_boxes[size_t(i) * 6], g_manager, &list, V3D_LIGHTMASK_OBJECTS, 0);
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

// Every light tested against every box: mask, exclusion, box overlap and the spot cone, up to eight lights.
void Scan(benchmark::State& state) {
    V3DLIGHTLIST list{};
    int64_t found = 0;
    for (auto _ : state)
        for (int i = 0; i < kBoxes; ++i) {
            const double* box = &g_boxes[size_t(i) * 6];
            V3DSPHERED sphere{};
            double sum = 0;
            // Builds the sphere around the box from its half diagonal. Half edges of 100 give a
            // squared radius of 30,000 and a radius of about 173.2.
            for (int k = 0; k < 3; ++k) {
                const double half = (box[k + 3] - box[k]) / 2;
                sphere.centre[k] = box[k] + half;
                sum += half * half;
            }
            sphere.radius = std::sqrt(sum);
            sphere.radius2 = sum;
            int count = 0;
            for (V3DLIGHT* l : g_lights) {
                if (!l->enabled || !(l->mask & V3D_LIGHTMASK_OBJECTS) || l->exclude == 0)
                    continue;
                bool overlap = true;
                // Touching faces count as overlap, and the loop stops at the first axis that
                // separates the two.
                for (int k = 0; k < 3 && overlap; ++k)
                    overlap = l->bounds[k] <= box[k + 3] && box[k] <= l->bounds[k + 3];
                if (!overlap || (l->kind == V3D_LIGHT_SPOT && !V3D_ConeSphereTest(&l->cone, &sphere)))
                    continue;
                list.lights[count++] = l;
                // Stopping here also keeps the next write inside list.lights.
                if (count == V3D_LIGHTLIST_MAX)
                    break;
            }
            found += count;
        }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Setup();
    benchmark::RegisterBenchmark("Lights/Query", Query)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Lights/Scan", Scan)->Unit(benchmark::kMicrosecond);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double query = reporter.Rate("Lights/Query"), scan = reporter.Rate("Lights/Scan");
    // The rates go in as scan over query, which equals query time over scan time. With the query
    // 20 times as fast, the ratio is 0.05 and meets the 0.1 limit.
    RatioTable().AtMost("light query for 10,000 boxes / scan of every light (time)", Ratio(scan, query), 0.1).Print();
    V3D_LightShutdown();
    benchmark::Shutdown();
    return 0;
}
