// Model drawing overhead on the recording device: 1,000 static parts a frame through the model draw walk, node
// drawing, the render queue and its flush, against the same constant uploads and indexed draws made directly.
// The recording device keeps no draw data, so both sides measure the engine's own work above the device.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "models/model_draw.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/record/record_backend.h"
#include "render/material.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"

namespace {

constexpr int kParts = 1000;

struct Scene {
    V3DMODEL* model = nullptr;
    V3DMATERIAL* material = nullptr;
    V3DCAMERA camera{};
};

// kParts root nodes of one 24-vertex, 12-triangle part each, all with one plain material.
void Build(Scene& scene) {
    scene.model = V3D_CreateModel();
    scene.material = V3D_NewMaterial(nullptr);
    for (int n = 0; n < kParts; ++n) {
        V3DNODE* node = V3D_CreateNode(1, "part", 24, 12);
        V3D_SetNodeMesh(node, 12, scene.material, 24);
        node->parts[0].enabled = 1;
        for (int i = 0; i < 24; ++i)
            node->vertices[i] = V3DVERTEX{{float(i), float(n), 0}, {0, 0, 1}, 0, 0};
        for (int i = 0; i < 36; ++i)
            node->indices[i] = uint16_t((i / 3 + i % 3) % 24);
        node->baseMatrix = node->inverseBaseMatrix = node->localMatrix = node->combinedMatrix = V3D_IdentityMatrix;
        V3D_AttachNode(nullptr, node, scene.model);
    }
    for (int i = 0; i < 16; ++i)
        scene.camera.view.m[i] = scene.camera.proj.m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    V3D_SetRenderPassMask(1);
}

void BM_DrawModelThroughQueue(benchmark::State& state) {
    Scene scene;
    if (!OpenRecordingDevice()) {
        state.SkipWithError("no device");
        return;
    }
    Build(scene);
    for (auto _ : state) {
        V3D_BeginModelDraw();
        V3D_DrawModel(scene.model, &scene.camera, nullptr, 0, 0);
        benchmark::DoNotOptimize(V3D_RenderQueueFlush(&scene.camera));
        V3D_EndModelDraw();
        gfx::record::ClearLog();
    }
    state.SetItemsProcessed(state.iterations() * kParts);
    V3D_FreeModel(scene.model);
    V3D_FreeMaterial(scene.material);
    V3D_ShutdownModelDraw();
    V3D_RenderQueueShutdown();
    V3D_Shutdown();
}
BENCHMARK(BM_DrawModelThroughQueue)->Unit(benchmark::kMicrosecond);

// The baseline: the parts' 17 constant registers and indexed draws issued directly, with one program selected.
void BM_DirectConstantsAndDraws(benchmark::State& state) {
    Scene scene;
    if (!OpenRecordingDevice()) {
        state.SkipWithError("no device");
        return;
    }
    Build(scene);
    V3D_BuildModelBuffers(scene.model);
    V3DVSHADER* vs = V3D_CreateVertexShader("vs_plain", gfx::VertexShaderVersion(1, 1));
    float constants[17][4] = {};
    for (auto _ : state) {
        V3D_SetVertexShader(vs);
        V3D_SetVertexShaderConstants(4, scene.camera.proj.m, 1);
        for (V3DLISTNODE* e = scene.model->roots->head; e; e = e->next) {
            const V3DMESHPART& part = static_cast<V3DNODE*>(e->data)->parts[0];
            constants[0][3] = float(part.firstVertex);
            V3D_SetVertexShaderConstants(17, &constants[0][0], 5);
            V3D_DrawIndexed(part.vertexBuffer, part.indexBuffer, part.firstVertex, part.vertexCount, part.firstIndex,
                            part.triangleCount);
        }
        gfx::record::ClearLog();
    }
    state.SetItemsProcessed(state.iterations() * kParts);
    V3D_DestroyVertexShader(vs);
    V3D_FreeModel(scene.model);
    V3D_FreeMaterial(scene.material);
    V3D_Shutdown();
}
BENCHMARK(BM_DirectConstantsAndDraws)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Three repetitions of each side in random order: one run of each, back to back, put a change in the machine's
    // load on one side of the ratio only.
    int count = 0;
    std::vector<char*> args = WithInterleavedRepetitions(argc, argv, &count);
    return RunBenchmarksWithRatios(count, args.data(), [](const RateReporter& reporter, RatioTable& table) {
        table.AtMost(
            "1,000 parts through the model walk and queue / direct uploads and draws (processor time)",
            Ratio(reporter.CpuTime("BM_DrawModelThroughQueue"), reporter.CpuTime("BM_DirectConstantsAndDraws")), 1.5);
    });
}
