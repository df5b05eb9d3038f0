// Model instances on the recording device: 2,000 instances of a 30-node model captured and drawn against the
// shared model drawn as often, and picks over 500 instances against the same rays walked by hand through the
// triangle trees. Both sides of each pair hand their nodes to the same counting node hook, so the ratios measure
// what the instance adds (capture, write-back, the per-node states) rather than the node renderer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "math/draw_hooks.h"
#include "models/model_draw.h"
#include "models/model_queries.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/record/record_backend.h"
#include "render/material.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"

namespace {

constexpr int kNodes = 30;
constexpr int kDrawInstances = 2000;
constexpr int kPickInstances = 500;

int g_nodesDrawn;
void CountNode(V3DNODE*, const float*, const float*, const V3DCAMERA*, const float*) {
    ++g_nodesDrawn;
}
int NoStageSetup() {
    return 0;
}

// The pick ray of the benchmark's camera: straight down from 50 units up, shifted by the pixel in x and y.
int PickRay(float* origin, float* direction, V3DCAMERA*, int x, int y) {
    origin[0] = float(x) * 0.01f;
    origin[1] = float(y) * 0.01f;
    origin[2] = 50.0f;
    direction[0] = direction[1] = 0.0f;
    direction[2] = -1.0f;
    return 1;
}

struct Scene {
    V3DMODEL* model = nullptr;
    V3DMATERIAL* material = nullptr;
    V3DCAMERA camera{};
    std::vector<V3DINSTANCE*> instances;

    bool Open() {
        if (!OpenRecordingDevice())
            return false;
        V3D_SetModelDrawHooks(CountNode, NoStageSetup);
        // kNodes nodes in a chain, each a 4 x 4 grid (32 triangles) one unit further along x.
        model = V3D_CreateModel();
        material = V3D_NewMaterial(nullptr);
        V3DNODE* parent = nullptr;
        for (int n = 0; n < kNodes; ++n) {
            const float origin[3] = {-2.0f, -2.0f, 0.0f};
            V3DNODE* node = V3D_CreatePlaneNode(origin, "grid", material, 4, 4, 4, 4);
            node->parts[0].enabled = 1;
            node->localMatrix = V3D_IdentityMatrix;
            node->localMatrix.m[3] = n ? 1.0f : 0.0f;
            node->flags = NODE_DIRTY;  // no sphere culling: every node is searched
            V3D_AttachNode(parent, node, model);
            parent = node;
        }
        V3D_UpdateModelMatrices(model);
        for (int i = 0; i < 16; ++i)
            camera.view.m[i] = camera.proj.m[i] = i % 5 == 0 ? 1.0f : 0.0f;
        return true;
    }
    void MakeInstances(int count) {
        for (int i = 0; i < count; ++i) {
            instances.push_back(V3D_CreateModelInstance(model));
            const double position[3] = {double(i % 50) * 40.0, 0.0, double(i / 50) * 10.0};
            V3D_StoreInstanceTransforms(position, instances.back());
        }
    }
    ~Scene() {
        for (V3DINSTANCE* instance : instances)
            V3D_FreeModelInstance(instance);
        V3D_FreeModel(model);
        V3D_FreeMaterial(material);
        V3D_SetModelDrawHooks(nullptr, nullptr);
        V3D_Shutdown();
    }
};

void BM_InstancesCapturedAndDrawn(benchmark::State& state) {
    Scene scene;
    if (!scene.Open()) {
        state.SkipWithError("no device");
        return;
    }
    scene.MakeInstances(kDrawInstances);
    g_nodesDrawn = 0;
    for (auto _ : state) {
        for (V3DINSTANCE* instance : scene.instances) {
            V3D_StoreInstanceTransforms(instance->position, instance);
            V3D_DrawModelInstance(instance, &scene.camera);
        }
        gfx::record::ClearLog();
    }
    state.counters["nodes"] = double(g_nodesDrawn) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kDrawInstances);
}
BENCHMARK(BM_InstancesCapturedAndDrawn)->Unit(benchmark::kMillisecond);

void BM_SharedModelDrawn(benchmark::State& state) {
    Scene scene;
    if (!scene.Open()) {
        state.SkipWithError("no device");
        return;
    }
    g_nodesDrawn = 0;
    for (auto _ : state) {
        for (int i = 0; i < kDrawInstances; ++i)
            V3D_DrawModel(scene.model, &scene.camera, nullptr, 0, 0);
        gfx::record::ClearLog();
    }
    state.counters["nodes"] = double(g_nodesDrawn) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kDrawInstances);
}
BENCHMARK(BM_SharedModelDrawn)->Unit(benchmark::kMillisecond);

// Every pick ray meets a grid of a few of the instances; the camera stands at the origin.
void BM_InstancePicks(benchmark::State& state) {
    Scene scene;
    if (!scene.Open()) {
        state.SkipWithError("no device");
        return;
    }
    V3DMATHDRAWHOOKS hooks = V3D_GetMathDrawHooks();
    hooks.GetPickRay = PickRay;
    V3D_SetMathDrawHooks(&hooks);
    scene.MakeInstances(kPickInstances);
    int hits = 0;
    for (auto _ : state) {
        for (V3DINSTANCE* instance : scene.instances) {
            float distance;
            V3DRAYHIT hit{};
            hit.distance = &distance;
            hits += V3D_PickModelInstance(&scene.camera, 150, 150, instance, 1000.0f, &hit, nullptr, nullptr, 0) != 0;
        }
    }
    hooks.GetPickRay = nullptr;
    V3D_SetMathDrawHooks(&hooks);
    state.counters["hits"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kPickInstances);
}
BENCHMARK(BM_InstancePicks)->Unit(benchmark::kMicrosecond);

// The baseline: the same ray taken into each node's space (through the instance's captured inverse matrices offset
// by the instance's position) and walked through the part's tree.
void BM_RaysThroughTrees(benchmark::State& state) {
    Scene scene;
    if (!scene.Open()) {
        state.SkipWithError("no device");
        return;
    }
    scene.MakeInstances(kPickInstances);
    V3D_BuildModelCollisionTrees(scene.model);
    int hits = 0;
    float origin[3], direction[3];
    PickRay(origin, direction, nullptr, 150, 150);
    for (auto _ : state) {
        for (V3DINSTANCE* instance : scene.instances) {
            float best = 1001.0f;
            float placed[3];
            for (int a = 0; a < 3; ++a)
                placed[a] = origin[a] - float(instance->position[a]);
            for (int n = 0; n < instance->nodeCount; ++n) {
                const V3DINSTANCENODE& state_ = instance->nodes[n];
                const float* inv = state_.inverseWorldMatrix.m;
                float o[3], d[3];
                for (int r = 0; r < 3; ++r) {
                    o[r] = inv[4 * r] * placed[0] + inv[4 * r + 1] * placed[1] + inv[4 * r + 2] * placed[2] +
                           inv[4 * r + 3];
                    d[r] = inv[4 * r] * direction[0] + inv[4 * r + 1] * direction[1] + inv[4 * r + 2] * direction[2];
                }
                const V3DMESHPART& part = state_.node->parts[0];
                float box[6], u, v;
                std::memcpy(box, part.collisionTree->boxMin, 12);
                std::memcpy(box + 3, part.collisionTree->boxMax, 12);
                const uint16_t* tri = nullptr;
                hits += V3D_RayCollTree(part.vertices, box, part.collisionTree->nodes, o, d, &best, &tri, &u, &v,
                                        part.material);
            }
        }
    }
    state.counters["hits"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kPickInstances);
}
BENCHMARK(BM_RaysThroughTrees)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Time ratios (the slower side's time over its baseline's) against their goals. A pick first writes the
    // instance's 30 nodes back into the shared model (about 15% of a pick) and checks each node's parts and
    // materials, which the hand walk skips: 1.29 in instructions, so its goal is that floor plus 10%.
    const struct {
        const char* name;
        const char* baseline;
        double goal;
        const char* note;
    } rows[] = {
        {"BM_InstancesCapturedAndDrawn", "BM_SharedModelDrawn", 1.2, ""},
        {"BM_InstancePicks", "BM_RaysThroughTrees", 1.42, "; goal: the write-back the pick must do, floor + 10%"}};
    RatioTable table;
    for (const auto& row : rows)
        table.AtMost(std::string(row.name) + " / " + row.baseline + " (time" + row.note + ")",
                     Ratio(reporter.Rate(row.baseline), reporter.Rate(row.name)), row.goal);
    table.Print();
    benchmark::Shutdown();
    return 0;
}
