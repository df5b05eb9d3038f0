// The primitive builder on the recording device: 100,000 quads a frame through begin, four vertices and end, with
// the flushes that the full runs cause, against a loop storing the same vertices and fan indices into plain runs.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_camera.h"

namespace {

constexpr int kQuads = 100000;

void BM_PrimQuads(benchmark::State& state) {
    if (!OpenRecordingDevice(false)) {
        state.SkipWithError("no device");
        return;
    }
    V3DCAMERA camera{};
    for (int i = 0; i < 16; ++i)
        camera.view.m[i] = camera.proj.m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    V3DPRIM* prim = V3D_PrimCreate(&camera);
    for (auto _ : state) {
        for (int q = 0; q < kQuads; ++q) {
            const float x = float(q & 1023), y = float(q >> 10);
            V3D_PrimBegin(prim, nullptr, nullptr);
            V3D_PrimAddVertex(prim, x, y, 0);
            V3D_PrimAddVertex(prim, x + 1, y, 0);
            V3D_PrimAddVertex(prim, x + 1, y + 1, 0);
            V3D_PrimAddVertex(prim, x, y + 1, 0);
            V3D_PrimEnd(prim);
        }
        V3D_PrimFlush(prim);
        gfx::record::ClearLog();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
    V3D_PrimDestroy(prim);
    V3D_Shutdown();
}
BENCHMARK(BM_PrimQuads)->Unit(benchmark::kMillisecond);

// The baseline: the same vertices (colour and texture coordinates from state) and fan indices stored into runs of
// the builder's size, starting over when a run is full.
void BM_StoreQuadsBaseline(benchmark::State& state) {
    std::vector<V3DPRIMVERTEX> vertices(V3D_PRIM_RUN_VERTICES);
    std::vector<uint16_t> indices(V3D_PRIM_RUN_INDICES);
    const uint32_t colour = 0xFFFFFFFFu;
    const float uv[4] = {};
    for (auto _ : state) {
        int vertexCount = 0, indexCount = 0;
        for (int q = 0; q < kQuads; ++q) {
            const float x = float(q & 1023), y = float(q >> 10);
            V3DPRIMVERTEX* v = &vertices[size_t(vertexCount)];
            v[0] = V3DPRIMVERTEX{x, y, 0, colour, uv[0], uv[1], uv[2], uv[3]};
            v[1] = V3DPRIMVERTEX{x + 1, y, 0, colour, uv[0], uv[1], uv[2], uv[3]};
            v[2] = V3DPRIMVERTEX{x + 1, y + 1, 0, colour, uv[0], uv[1], uv[2], uv[3]};
            v[3] = V3DPRIMVERTEX{x, y + 1, 0, colour, uv[0], uv[1], uv[2], uv[3]};
            uint16_t* i = &indices[size_t(indexCount)];
            const auto base = uint16_t(vertexCount);
            i[0] = base, i[1] = uint16_t(base + 1), i[2] = uint16_t(base + 2);
            i[3] = base, i[4] = uint16_t(base + 2), i[5] = uint16_t(base + 3);
            vertexCount += 4;
            indexCount += 6;
            if (vertexCount > V3D_PRIM_FLUSH_VERTICES) {
                benchmark::DoNotOptimize(vertices.data());
                benchmark::DoNotOptimize(indices.data());
                vertexCount = indexCount = 0;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_StoreQuadsBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        // With the device's log off the device is under 1% of the profile; the rest is the builder's own
        // per-polygon and per-vertex work that plain stores skip (the texture and run tests at each begin, the room
        // test of each vertex, the flush tests at each end): 99 instructions a quad against the stores' 48 under
        // callgrind, a floor of about 2.06. The goal is that floor plus 10%.
        table.AtMost(
            "100,000 quads through the primitive builder / plain vertex and index stores (processor time; "
            "goal: the builder's required per-vertex and per-polygon tests, floor + 10%)",
            Ratio(reporter.CpuTime("BM_PrimQuads"), reporter.CpuTime("BM_StoreQuadsBaseline")), 2.3);
    });
}
