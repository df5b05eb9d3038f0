// Patrol paths: the position at a distance along a 64-point spline path against asking its spline directly for the
// key at that distance and the frame there; the projection onto a 64-point straight path against a plain loop over
// its stretches for the nearest one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/rate_reporter.h"
#include "game/world/paths/patrol_path.h"
#include "math/dgeometry.h"
#include "math/spline.h"

namespace {

using velmora::math::DVec3;
constexpr int kPoints = 64;
constexpr int kQueries = 256;

// A winding path: 64 points on a sine across x, radius 80.
std::unique_ptr<PPath> Winding(double tension) {
    auto path = std::make_unique<PPath>();
    for (int i = 0; i < kPoints; ++i) {
        path->WriteLock();
        path->AddPoint(DVec3(i * 400.0, 900.0 * std::sin(i * 0.7), 0), 0, 80, tension, 0, i, false);
    }
    path->Build(false);
    return path;
}

void BM_PathPositionAtDistance(benchmark::State& state) {
    PathSplineLockCreate();
    auto path = Winding(0.0);
    const double total = path->GetTotalLength();
    DVec3 at, angles;
    for (auto _ : state)
        for (int q = 0; q < kQueries; ++q) {
            path->GetPositionAtDistance(total * q / kQueries, 0, &at, &angles, nullptr);
            benchmark::DoNotOptimize(at);
        }
    state.SetItemsProcessed(state.iterations() * kQueries);
    path.reset();
    PathSplineLockDestroy();
}
BENCHMARK(BM_PathPositionAtDistance);

// The same spline asked directly: the key at the same distance and the frame there.
void BM_SplineKeyAndFrame(benchmark::State& state) {
    PathSplineLockCreate();
    auto path = Winding(0.0);
    const double total = path->GetTotalLength();
    float pos[4], tangent[4];
    for (auto _ : state)
        for (int q = 0; q < kQueries; ++q) {
            const float t = V3D_SplineKeyAtDistance(path->Spline, float(path->BiasDist + total * q / kQueries));
            V3D_SplineGetFrame(path->Spline, t, pos, tangent, nullptr, nullptr);
            benchmark::DoNotOptimize(pos);
        }
    state.SetItemsProcessed(state.iterations() * kQueries);
    path.reset();
    PathSplineLockDestroy();
}
BENCHMARK(BM_SplineKeyAndFrame);

// Queries across the path's corridor.
std::vector<DVec3> Queries() {
    std::vector<DVec3> out;
    for (int q = 0; q < kQueries; ++q) {
        const double x = (kPoints - 1) * 400.0 * q / kQueries;
        out.emplace_back(x, 900.0 * std::sin(x / 400.0 * 0.7) + 30.0 * ((q % 5) - 2), 0);
    }
    return out;
}

void BM_PathProjectStraight(benchmark::State& state) {
    PathSplineLockCreate();
    auto path = Winding(1.0);
    const std::vector<DVec3> queries = Queries();
    DVec3 at;
    double d = 0, along = 0;
    for (auto _ : state)
        for (const DVec3& q : queries) {
            benchmark::DoNotOptimize(path->ProjectOntoPath(q, &at, &d, &along, 0, nullptr, nullptr));
            benchmark::DoNotOptimize(at);
        }
    state.SetItemsProcessed(state.iterations() * kQueries);
    path.reset();
    PathSplineLockDestroy();
}
BENCHMARK(BM_PathProjectStraight);

// The naive answer: every stretch measured, the nearest one's foot and distance along kept.
void BM_NearestSegmentLoop(benchmark::State& state) {
    std::vector<DVec3> points;
    for (int i = 0; i < kPoints; ++i)
        points.emplace_back(i * 400.0, 900.0 * std::sin(i * 0.7), 0);
    const std::vector<DVec3> queries = Queries();
    for (auto _ : state)
        for (const DVec3& q : queries) {
            double best = 1e300, bestAlong = 0, start = 0;
            DVec3 foot;
            for (int i = 0; i + 1 < kPoints; ++i) {
                const DVec3 v = points[size_t(i) + 1] - points[size_t(i)];
                double t = 0;
                const double o = velmora::math::PointSegmentDistance(v, points[size_t(i)], q, &t);
                if (o >= 0 && o < best) {
                    best = o;
                    foot = points[size_t(i)] + v * t;
                    bestAlong = start + velmora::math::DVec2Length(v) * t;
                }
                start += velmora::math::DVec2Length(v);
            }
            benchmark::DoNotOptimize(foot);
            benchmark::DoNotOptimize(bestAlong);
        }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_NearestSegmentLoop);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        table.AtMost("position at a distance on a 64-point spline path / the spline's key and frame (processor time)",
                     Ratio(reporter.CpuTime("BM_PathPositionAtDistance"), reporter.CpuTime("BM_SplineKeyAndFrame")),
                     1.3);
        table.AtMost("projection onto a 64-point straight path / a nearest-stretch loop (processor time)",
                     Ratio(reporter.CpuTime("BM_PathProjectStraight"), reporter.CpuTime("BM_NearestSegmentLoop")), 2.0);
    });
}
