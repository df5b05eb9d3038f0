// The render functions on the recording device (no draw data kept): 1,000 skinned parts a frame (77 bones, two
// hidden face groups, four per-light passes) through the model draw walk, the skinned and per-light builders and
// the queue flush, against the same uploads and draws made directly; and the processor-lit fallback (shaders off),
// 1,000 parts of 256 vertices, against a plain loop writing the same colours into the same locks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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
#include "render/v3d_light.h"

namespace {

constexpr int kParts = 1000;
constexpr int kBones = 77;
constexpr int kLights = 4;

struct Scene {
    V3DMODEL* model = nullptr;
    V3DMATERIAL* material = nullptr;
    V3DCAMERA camera{};
    V3DSKIN skin{};
    std::vector<float> palette = std::vector<float>(12 * kBones);
    V3DFACEGROUP groups[2] = {{1, "sleeve"}, {1, "cuff"}};
    V3DFACEGROUPBLOB blobs[2]{};
    V3DFACEGROUPPART record{};  // every node has one part: they share the record of part 0
    V3DFACEGROUPS faceGroups{};
    uint16_t runs[2][3] = {{0, 2, 0xFFFF}, {4, 1, 0xFFFF}};
    V3DLIGHT lights[kLights]{};
    void* lightList[kLights + 1] = {};
};

// kParts root nodes of one part each (vertices x triangles), all with one plain material; skinned ones share a
// palette and hide two face groups of every part.
void Build(Scene& s, int vertices, int triangles, bool skinned) {
    s.model = V3D_CreateModel();
    s.material = V3D_NewMaterial(nullptr);
    for (int g = 0; g < 2; ++g)
        s.blobs[g] = {6, reinterpret_cast<uint8_t*>(s.runs[g])};
    s.record = {2, s.blobs};
    s.faceGroups = {2, s.groups, 1, &s.record};
    for (int n = 0; n < kParts; ++n) {
        V3DNODE* node = V3D_CreateNode(1, "part", vertices, triangles);
        V3D_SetNodeMesh(node, triangles, s.material, vertices);
        node->parts[0].enabled = 1;
        for (int i = 0; i < vertices; ++i)
            node->vertices[i] = V3DVERTEX{{float(i % 16), float(n), float(i / 16)}, {0, 0.6f, 0.8f}, 0, 0};
        for (int i = 0; i < 3 * triangles; ++i)
            node->indices[i] = uint16_t((i / 3 + i % 3) % vertices);
        node->baseMatrix = node->inverseBaseMatrix = node->localMatrix = node->combinedMatrix = V3D_IdentityMatrix;
        if (skinned) {
            node->flags |= NODE_SKINNED;
            node->faceGroups = &s.faceGroups;
        }
        V3D_AttachNode(nullptr, node, s.model);
    }
    if (skinned) {
        s.skin.boneCount = kBones;
        for (int b = 0; b < kBones; ++b)
            s.palette[size_t(12 * b)] = s.palette[size_t(12 * b + 5)] = s.palette[size_t(12 * b + 10)] = 1;
        s.skin.boneMatrices = s.palette.data();
        s.model->skin = &s.skin;
    }
    for (int i = 0; i < 16; ++i)
        s.camera.view.m[i] = s.camera.proj.m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    s.lightList[0] = reinterpret_cast<void*>(intptr_t(kLights));
    for (int l = 0; l < kLights; ++l) {
        s.lights[l].kind = V3D_LIGHT_POINT;
        s.lights[l].position[0] = 10.0 * l;
        s.lights[l].range = 50;
        s.lights[l].color[0] = 1;
        s.lights[l].direction[2] = -1;
        s.lightList[l + 1] = &s.lights[l];
    }
}

void Free(Scene& s) {
    s.model->skin = nullptr;
    if (s.model->roots)
        for (V3DLISTNODE* e = s.model->roots->head; e; e = e->next)
            static_cast<V3DNODE*>(e->data)->faceGroups = nullptr;
    V3D_FreeModel(s.model);
    V3D_FreeMaterial(s.material);
}

void BM_SkinnedPartsThroughRenderFunctions(benchmark::State& state) {
    static Scene s;  // large: kept off the stack
    if (!OpenRecordingDevice()) {
        state.SkipWithError("no device");
        return;
    }
    Build(s, 24, 12, true);
    V3D_BeginModelDraw();
    V3D_EnablePs3Lighting(0);  // the per-light passes
    V3D_SetNodeLights(nullptr, s.lightList);
    V3D_SetRenderPassMask(7);
    for (auto _ : state) {
        V3D_BeginModelDraw();
        V3D_DrawModel(s.model, &s.camera, nullptr, 0, 1);
        benchmark::DoNotOptimize(V3D_RenderQueueFlush(&s.camera));
        V3D_EndModelDraw();
        gfx::record::ClearLog();
    }
    state.SetItemsProcessed(state.iterations() * kParts);
    V3D_SetNodeLights(nullptr, nullptr);
    Free(s);
    V3D_ShutdownModelDraw();
    V3D_RenderQueueShutdown();
    V3D_Shutdown();
}
BENCHMARK(BM_SkinnedPartsThroughRenderFunctions)->Unit(benchmark::kMicrosecond);

// The baseline: per part five items' constants (17 vertex registers, three pixel registers for the lights), the
// 231 bone registers, the kept triangles' indices copied into the dynamic index buffer and an indexed draw. As the
// queue draws them: the plain pass of every part with the skinned program, then the four light passes of every part
// with the skinned light programs (whose pixel constants then reach the device too).
void BM_SkinnedDirectUploadsAndDraws(benchmark::State& state) {
    static Scene s;
    if (!OpenRecordingDevice()) {
        state.SkipWithError("no device");
        return;
    }
    Build(s, 24, 12, true);
    V3D_BuildModelBuffers(s.model);
    V3DVSHADER* plain = V3D_CreateVertexShader("vs_plain_bone", gfx::VertexShaderVersion(2, 0));
    V3DVSHADER* lightVs = V3D_CreateVertexShader("vs_light_bone", gfx::VertexShaderVersion(2, 0));
    V3DPSHADER* lightPs = V3D_CreatePixelShader("ps_light", gfx::PixelShaderVersion(2, 0));
    V3DINDEXBUFFER* ib = V3D_CreateIndexBuffer(262144, 1, 1, 0, 0);
    float constants[17][4] = {}, pixel[3][4] = {};
    std::vector<uint8_t> mask(12);
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            V3D_SetVertexShader(pass == 0 ? plain : lightVs);
            V3D_SetPixelShader(pass == 0 ? nullptr : lightPs);
            V3D_SetVertexShaderConstants(4, s.camera.proj.m, 1);
            for (V3DLISTNODE* e = s.model->roots->head; e; e = e->next) {
                const V3DMESHPART& part = static_cast<V3DNODE*>(e->data)->parts[0];
                for (int item = pass == 0 ? 0 : 1; item < (pass == 0 ? 1 : 1 + kLights); ++item) {
                    constants[0][3] = float(item);
                    V3D_SetVertexShaderConstants(17, &constants[0][0], 5);
                    if (item > 0)
                        V3D_SetPixelShaderConstants(3, &pixel[0][0], 0);
                    V3D_SetVertexShaderConstants(3 * kBones, s.palette.data(), 24);
                    std::fill(mask.begin(), mask.end(), 1);
                    mask[0] = mask[1] = mask[6] = 0;
                    auto* out = static_cast<uint16_t*>(V3D_LockIndexBuffer(ib, 27));
                    for (int t = 0; t < 12; ++t)
                        if (mask[size_t(t)]) {
                            memcpy(out, part.indices + 3 * t, 6);
                            out += 3;
                        }
                    V3D_UnlockIndexBufferCount(ib, 27);
                    V3D_DrawIndexed(part.vertexBuffer, ib, part.firstVertex, part.vertexCount, 0, 9);
                }
            }
        }
        gfx::record::ClearLog();
    }
    state.SetItemsProcessed(state.iterations() * kParts);
    V3D_DestroyIndexBuffer(ib);
    V3D_DestroyPixelShader(lightPs);
    V3D_DestroyVertexShader(lightVs);
    V3D_DestroyVertexShader(plain);
    Free(s);
    V3D_Shutdown();
}
BENCHMARK(BM_SkinnedDirectUploadsAndDraws)->Unit(benchmark::kMicrosecond);

// The fallback with shaders off: every part lit on the processor into the shared vertex buffer and drawn.
void BM_FixedFunctionParts(benchmark::State& state) {
    static Scene s;
    if (!OpenRecordingDevice()) {
        state.SkipWithError("no device");
        return;
    }
    Build(s, 256, 128, false);
    V3D_BeginModelDraw();
    V3D_EnableShaders(0);
    for (auto _ : state) {
        V3D_BeginModelDraw();
        V3D_DrawModel(s.model, &s.camera, nullptr, 0, 0);
        V3D_EndModelDraw();
        gfx::record::ClearLog();
    }
    state.SetItemsProcessed(state.iterations() * kParts);
    V3D_EnableShaders(1);
    Free(s);
    V3D_ShutdownModelDraw();
    V3D_RenderQueueShutdown();
    V3D_Shutdown();
}
BENCHMARK(BM_FixedFunctionParts)->Unit(benchmark::kMicrosecond);

// The baseline: the same locks filled by a plain loop with the same colours (the sun and fill terms of the lit
// material and its self-illumination, written straight from the formula: no preset cache, no specular branch, no face
// groups), then drawn.
void BM_FixedFunctionPlainLoop(benchmark::State& state) {
    static Scene s;
    if (!OpenRecordingDevice()) {
        state.SkipWithError("no device");
        return;
    }
    Build(s, 256, 128, false);
    V3D_BuildModelBuffers(s.model);
    struct Vertex10 {
        float position[3];
        uint32_t diffuse, specular;
        float u, v;
    };
    const float light[3] = {0.577f, 0.577f, 0.577f}, fill[3] = {0, 0, 0.2f};
    const float diffuse[3] = {255, 255, 255};
    const float self[3] = {s.material->selfIllum[0] * 255, s.material->selfIllum[1] * 255,
                           s.material->selfIllum[2] * 255};
    for (auto _ : state) {
        for (V3DLISTNODE* e = s.model->roots->head; e; e = e->next) {
            const V3DMESHPART& part = static_cast<V3DNODE*>(e->data)->parts[0];
            V3DVERTEXBUFFER* vb = nullptr;
            auto* out = static_cast<Vertex10*>(V3D_LockSharedVertexBuffer(10, &vb, part.vertexCount));
            for (int i = 0; out && i < part.vertexCount; ++i) {
                const float* n = part.vertices[i].normal;
                float d = n[0] * light[0] + n[1] * light[1] + n[2] * light[2];
                if (d < 0.2f)
                    d = d < -0.1f ? 0.0f : (d + 0.1f) * 0.2f / 0.3f;
                const float f = std::max(0.0f, n[0] * fill[0] + n[1] * fill[1] + n[2] * fill[2]);
                uint32_t colour = 0xFF000000u;
                for (int c = 0; c < 3; ++c)
                    colour |= uint32_t(std::min(255.0f, (d + f) * diffuse[c] + self[c]) + 0.5f) << (16 - 8 * c);
                memcpy(out[i].position, part.vertices[i].position, 12);
                out[i].diffuse = colour;
                out[i].specular = 0xFF000000u;
                out[i].u = part.vertices[i].u;
                out[i].v = part.vertices[i].v;
            }
            V3D_UnlockVertexBufferCount(vb, part.vertexCount);
            V3D_DrawIndexed(vb, part.indexBuffer, 0, part.vertexCount, part.firstIndex, part.triangleCount);
        }
        gfx::record::ClearLog();
    }
    state.SetItemsProcessed(state.iterations() * kParts);
    Free(s);
    V3D_Shutdown();
}
BENCHMARK(BM_FixedFunctionPlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
