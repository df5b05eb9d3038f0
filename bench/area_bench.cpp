// Areas: containment of points in a 64-vertex polygon area against a plain even-odd loop over a vector of the same
// vertices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/rate_reporter.h"
#include "game/world/areas/area_info.h"

namespace {

// Both timed loops put the same 256 grid points to the same outline, one through
// AreaInfo::Contains and the other through EvenOdd. Outline and Queries build that input before
// the timed loops start, so neither benchmark pays for it there. The runner then divides the two
// processor times, and main holds the quotient to at most 1.5.
constexpr int kVertices = 64;
constexpr int kQueries = 256;

// A star-like outline around (5000, 5000): radius alternating 3000 and 2000.
std::vector<AreaVec> Outline() {
    std::vector<AreaVec> out;
    for (int i = 0; i < kVertices; ++i) {
        // Even i takes radius 3000 and odd i 2000, so i = 0 gives (8000, 5000). With an even
        // vertex count the alternation also holds where the last vertex joins the first.
        const double a = 2 * M_PI * i / kVertices, r = i % 2 ? 2000 : 3000;
        out.emplace_back(5000 + r * std::cos(a), 5000 + r * std::sin(a), 0);
    }
    return out;
}

// Points on a grid over the outline's box.
std::vector<AreaVec> Queries() {
    std::vector<AreaVec> out;
    // Sixteen columns by sixteen rows, 400 units apart: q = 17 gives (2400, 2400) and q = 255
    // gives (8000, 8000).
    for (int q = 0; q < kQueries; ++q)
        out.emplace_back(2000 + 6000.0 * (q % 16) / 15, 2000 + 6000.0 * (q / 16) / 15, 0);
    return out;
}

void BM_AreaContains(benchmark::State& state) {
    AreaShape polygon;
    for (const AreaVec& p : Outline())
        polygon.AddPoint(p.x, p.y, p.z);
    AreaInfo area;
    area.AddPolygon(polygon, false);
    const std::vector<AreaVec> queries = Queries();
    for (auto _ : state)
        for (const AreaVec& q : queries)
            benchmark::DoNotOptimize(area.Contains(false, q.x, q.y, q.z));
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_AreaContains);

bool EvenOdd(const std::vector<AreaVec>& pts, double x, double y) {
    bool inside = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        // The strict comparison on both ends counts a vertex at height y for one side only. It
        // also skips horizontal edges, so the division below never meets a zero divisor.
        if ((pts[i].y > y) != (pts[j].y > y) &&
            x < (pts[j].x - pts[i].x) * (y - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x)
            inside = !inside;
    }
    return inside;
}

void BM_EvenOddLoop(benchmark::State& state) {
    const std::vector<AreaVec> pts = Outline(), queries = Queries();
    for (auto _ : state)
        for (const AreaVec& q : queries)
            benchmark::DoNotOptimize(EvenOdd(pts, q.x, q.y));
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_EvenOddLoop);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        table.AtMost("containment in a 64-vertex polygon area / a plain even-odd loop (processor time)",
                     Ratio(reporter.CpuTime("BM_AreaContains"), reporter.CpuTime("BM_EvenOddLoop")), 1.5);
    });
}
