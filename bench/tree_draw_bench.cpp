// Tree cull: the frame's cull of the placed trees of the pages around a camera (page selection, view tests only on
// pages crossing the view's border, chains) against a naive loop that tests every placed tree's sphere against the
// view and its distance, with no page flags.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "bench/tree_world.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_tree_draw.h"
#include "environment/v3d_trees.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"
#include "tools/terrain_writer.h"
#include "tools/tree_mesh_writer.h"

namespace {

struct World {
    V3DCAMERA* camera = nullptr;
    std::vector<V3DTREE*> trees;  // every placed tree of the grown pages
};

// A flat world whose ground grows one type, with its pages grown around a camera looking north-east.
const World& Warm() {
    static World world = [] {
        World w;
        static os::TempDir tmp("tree_draw_bench");
        tmp.Write("Trees2/oak", treemeshwriter::Write(treemeshwriter::SampleTree(200, 1000, 3, "oak.tga")));
        V3DTERRAIN* t = MakeTreeBenchWorld(tmp, 2048, 2100);
        V3D_MathInit();
        w.camera = V3D_CreateCamera();
        V3D_SetCameraKind(w.camera, 2);
        V3D_SetCameraSize(w.camera, 1280, 720);
        V3D_SetCameraFov(w.camera, 900, 600, 5, 400000);
        V3D_SetCameraPositionD(w.camera, 262144, 262144, 800);
        V3D_SetCameraAngles(w.camera, 450, 0, 0);
        V3D_UpdateCamera(w.camera);
        V3D_UpdateTrees(0, w.camera->posD);
        V3DLIST* all = V3D_ListCreate();
        V3D_CollectTreesNear(w.camera->posD[0], w.camera->posD[1], 200000, all);
        for (V3DLISTNODE* node = all->head; node; node = node->next)
            w.trees.push_back(static_cast<V3DTREE*>(node->data));
        V3D_ListDestroy(all);
        return w;
    }();
    return world;
}

void BM_CullTrees(benchmark::State& state) {
    const World& w = Warm();
    int pages = 0;
    for (auto _ : state)
        pages = V3D_CullTrees(w.camera, nullptr, V3D_GetTreeMaxRange(), 0);
    state.counters["pages"] = pages;
    state.counters["trees"] = double(w.trees.size());
    state.SetItemsProcessed(state.iterations() * int64_t(w.trees.size()));
}

void BM_NaiveTreeCull(benchmark::State& state) {
    const World& w = Warm();
    const float range = V3D_GetTreeMaxRange(), farRange = V3D_GetTreeFarRange();
    std::vector<V3DTREE*> nearTrees, farTrees;
    for (auto _ : state) {
        nearTrees.clear();
        farTrees.clear();
        for (V3DTREE* t : w.trees) {
            const float dx = float(t->x - w.camera->posD[0]), dy = float(t->y - w.camera->posD[1]);
            const float dz = float(double(t->groundHeight) - w.camera->posD[2]) + t->type->halfHeight;
            const float d2 = dx * dx + dy * dy + dz * dz;
            if (!(range * range * 1.4142f > d2))
                continue;
            const float sphere[4] = {dx, dy, dz, std::fmax(t->type->halfHeight, t->type->radius)};
            if (!V3D_SphereInFrustum(w.camera, sphere))
                continue;
            (std::sqrt(d2) < farRange ? nearTrees : farTrees).push_back(t);
        }
        benchmark::DoNotOptimize(nearTrees.data());
        benchmark::DoNotOptimize(farTrees.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w.trees.size()));
}

BENCHMARK(BM_CullTrees);
BENCHMARK(BM_NaiveTreeCull);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        table.AtMost("culling the placed trees by their pages / every tree's sphere tested (processor time)",
                     Ratio(reporter.CpuTime("BM_CullTrees"), reporter.CpuTime("BM_NaiveTreeCull")), 0.5);
    });
}
