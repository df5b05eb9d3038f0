// The terrain render and the sky step on the recording device. One V3D_RenderDisplacementTerrain frame over a tessellated
// 1025 x 1025 world against the same constant uploads and V3D_DrawIndexed calls made directly for the patches it
// drew, through the same programs; one sky step (decode, picture, cube) against bzip2 inflating its block alone.
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "core/file_layer.h"
#include "environment/v3d_patch_lod.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_terrain_render.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sky_writer.h"
#include "tools/terrain_writer.h"

namespace {

V3DTERRAIN* g_terrain = nullptr;
V3DCAMERA* g_camera = nullptr;
V3DSKY* g_sky = nullptr;

// What the render drew: per patch its buffer, offset and morph, and its indices (shared or written).
struct DrawnPatch {
    int list;  // 0 near, 1 far
    V3DVERTEXBUFFER* vertices;
    float constants[12];
    V3DPATCHINDICES choice;
    std::vector<uint16_t> indices;
};
std::vector<DrawnPatch> g_drawn;

void Setup(const os::TempDir& tmp) {
    VF_Init();
    VF_PushPath((tmp.path() + "/").c_str(), nullptr);
    tmp.Write("hfield.raw", terrainwriter::HeightfieldInt16(1025, [](int r, int c) {
                  return 400.0 * std::sin(r * 0.02) * std::cos(c * 0.015);
              }));
    V3D_EnvironmentInit();
    g_terrain = V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 64);
    V3D_LoadHeightfield(g_terrain, 64, 1.0f, 1);
    g_terrain->vertexShaders = g_terrain->pixelShaders = 1;
    g_camera = V3D_CreateCamera();
    V3D_SetCameraKind(g_camera, 2);
    V3D_SetCameraFloatAngles(g_camera);
    V3D_SetCameraSize(g_camera, 800, 600);
    V3D_SetCameraViewport(g_camera, 800, 0, 0, 600);
    V3D_SetCameraFov(g_camera, 900, 700, 5, 400000);
    V3D_SetCameraPositionD(g_camera, 20000, 20000, 1500);
    V3D_SetCameraAngles(g_camera, 450, -200, 0);
    V3D_UpdateCamera(g_camera);
    V3D_CreateTerrainIndexBuffers();
    V3D_RenderDisplacementTerrain(nullptr, g_terrain, g_camera, 0);  // tessellates what the frames draw
    V3D_RenderDisplacementTerrain(nullptr, g_terrain, g_camera, 0);
    // The baseline's calls: the patches of the last frame, with the indices the render chose.
    V3DPATCHSELECTION& s = V3D_PatchSelection();
    static constexpr int kDirections[4] = {3, 2, 0, 1};
    for (int list = 0; list < 2; ++list)
        for (int i = 0; i < (list ? s.farCount : s.nearCount); ++i) {
            V3DPATCHNODE* node = (list ? s.farList : s.nearList)[i];
            DrawnPatch d{};
            d.list = list;
            d.vertices = node->patch->vertices;
            const float m = node->morph;
            const float c[12] = {float(node->x0 - g_camera->posD[0]), float(node->y0 - g_camera->posD[1]),
                                 float(-g_camera->posD[2]), 0, m, m, m, 0.65f, 1 - m, 1 - m, 1 - m, 0};
            std::memcpy(d.constants, c, sizeof c);
            int differences[4];
            for (int k = 0; k < 4; ++k)
                differences[k] = V3D_GetNeighbourLevelDelta(kDirections[k], node);
            d.indices.resize(V3D_PATCH_MAX_INDICES);
            d.choice = V3D_ChoosePatchIndices(node, differences, d.indices.data());
            if (d.choice.dynamic)
                d.indices.assign(d.choice.indices, d.choice.indices + d.choice.triangleCount * 3);
            g_drawn.push_back(std::move(d));
        }
}

// The recording device logs every call; the log is emptied between iterations (untimed) so that its growth and
// reallocation do not fall on whichever benchmark happens to run when it doubles.
void ClearDeviceLog(benchmark::State& state) {
    state.PauseTiming();
    gfx::record::ClearLog();
    state.ResumeTiming();
}

void RenderBench(benchmark::State& state) {
    for (auto _ : state) {
        V3D_RenderDisplacementTerrain(nullptr, g_terrain, g_camera, 0);
        ClearDeviceLog(state);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(g_drawn.size()));
}

void DirectBench(benchmark::State& state) {
    // The render's programs (the plain main set) bound per list, so that the constants reach the device as they do
    // for the render: per list vertex c0-c16 and pixel c2-c6, per patch c6-c8.
    const V3DTERRAINSHADERSET& set = V3D_TerrainEnv().shaders[1];
    V3DINDEXBUFFER* dynamic = V3D_GetTerrainDynamicIndices();
    const float common[68] = {};
    for (auto _ : state) {
        int list = -1;
        for (const DrawnPatch& d : g_drawn) {
            if (d.list != list) {
                list = d.list;
                V3D_SetVertexShaderConstants(17, common, 0);
                V3D_SetPixelShaderConstants(5, common, 2);
                V3D_SetVertexShader(set.vertex[list]);
                V3D_SetPixelShader(set.pixel[list]);
            }
            V3D_SetVertexShaderConstants(3, d.constants, 6);
            if (!d.choice.dynamic) {
                V3D_DrawIndexed(d.vertices, g_terrain->indexBuffer, 0, 289, d.choice.firstIndex,
                                d.choice.triangleCount);
                continue;
            }
            auto* out = static_cast<uint16_t*>(V3D_LockIndexBuffer(dynamic, int(d.indices.size())));
            if (!out)
                continue;
            std::memcpy(out, d.indices.data(), d.indices.size() * sizeof(uint16_t));
            V3D_DrawIndexed(d.vertices, dynamic, 0, 289, 0, d.choice.triangleCount);
        }
        V3D_SetVertexShader(nullptr);
        V3D_SetPixelShader(nullptr);
        ClearDeviceLog(state);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(g_drawn.size()));
}

// The sky: two steps with their own pictures, so every evaluation decodes.
std::string g_skyFile;
std::vector<uint8_t> g_blocks[2];  // the blocks of steps 0 and 1

void SkySetup(const os::TempDir& tmp) {
    auto picture = [](int step) {
        skywriter::SkyPicture p{};
        for (int c = 0; c < 3; ++c)
            for (size_t i = 0; i < sizeof p.planes[c]; ++i)
                p.planes[c][i] = uint8_t((i * (c + 3) / 7 + step * 31) ^ (i >> 9));
        return p;
    };
    g_skyFile = skywriter::SkyData([&](int step) { return picture(step & 1); });
    tmp.Write("eco/zsky.vsk", g_skyFile);
    V3D_TerrainDataDir = nullptr;
    g_sky = g_CurrentSky = V3D_CreateSky(nullptr, nullptr, nullptr);
    V3D_LoadSkyData(g_sky);
    const auto table = skywriter::StepTable(g_skyFile);
    for (int b = 0; b < 2; ++b)
        g_blocks[b].assign(g_skyFile.begin() + table[b].first, g_skyFile.begin() + table[b].first + table[b].second);
}

void SkyStepBench(benchmark::State& state) {
    int step = 0;
    for (auto _ : state) {
        V3D_EvaluateSky(g_sky, float(step++ & 1));
        ClearDeviceLog(state);
    }
    state.SetItemsProcessed(state.iterations());
}

void InflateBench(benchmark::State& state) {
    std::vector<char> out(V3D_SKY_BLOCK_BYTES);
    int step = 0;
    for (auto _ : state) {
        std::vector<uint8_t>& block = g_blocks[step++ & 1];
        unsigned int length = V3D_SKY_BLOCK_BYTES;
        BZ2_bzBuffToBuffDecompress(out.data(), &length, reinterpret_cast<char*>(block.data()), unsigned(block.size()),
                                   0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!OpenRecordingDevice()) {
        std::fprintf(stderr, "terrain_render_bench: no recording device\n");
        return 1;
    }
    os::TempDir tmp("terrain_render_bench");
    Setup(tmp);
    SkySetup(tmp);
    std::printf("patches drawn a frame: %zu\n", g_drawn.size());
    benchmark::RegisterBenchmark("TerrainRender/Render", RenderBench)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TerrainRender/Direct", DirectBench)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SkyStep/Evaluate", SkyStepBench)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("SkyStep/Inflate", InflateBench)->Unit(benchmark::kMicrosecond);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double render = reporter.Rate("TerrainRender/Render"), direct = reporter.Rate("TerrainRender/Direct");
    const double step = reporter.Rate("SkyStep/Evaluate"), inflate = reporter.Rate("SkyStep/Inflate");
    RatioTable()
        .AtMost("terrain frame time / direct uploads and draws", render > 0 ? direct / render : 0, 1.5)
        .AtMost("sky step time / bzip2 inflate of its block", step > 0 ? inflate / step : 0, 1.3)
        .Print();
    V3D_DestroySky();
    g_CurrentSky = nullptr;
    V3D_DestroyCamera(g_camera);
    V3D_DestroyTerrain(g_terrain);
    V3D_DestroyTerrainIndexBuffers();
    V3D_EnvironmentShutdown();
    V3D_Shutdown();
    benchmark::Shutdown();
    return 0;
}
