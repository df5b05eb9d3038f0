// Clutter gather: the per-frame gather of a flat world's four clutter pages (about 50,000 instances) through the
// clutter tree's node cull, against a naive loop giving every instance the same distance, sphere and frustum test.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_images.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "math/fast_sqrt.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"
#include "tools/collection_builder.h"
#include "tools/terrain_writer.h"

namespace {

constexpr int kObjects = 13;  // meshes a candidate places

struct World {
    V3DCAMERA* camera = nullptr;
    std::vector<V3DCLUTTERINSTANCE*> all;  // every instance of the four pages
};

// A flat world of 131072 units (four pages) whose clutter map grows one type of kObjects small meshes everywhere.
World& Warm() {
    static World world = [] {
        static os::TempDir tmp("clutter_bench");
        VF_Init();
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        OpenRecordingDevice(false);
        tmp.Write("hfield.raw", terrainwriter::HeightfieldInt16(257, [](int, int) { return 5.0; }));
        V3D_EnvironmentInit();
        V3DTERRAIN* t = V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250);
        V3D_LoadHeightfield(t, 512, 1.0f, 1);
        collbuilder::Collection tufts;
        std::string objects;
        for (int i = 0; i < kObjects; ++i) {
            tufts.meshes.push_back(collbuilder::Quad(20, 0));
            char line[80];
            std::snprintf(line, sizeof line, "object=%d,%d,%d,0,%d,0,0\n", i, (i % 5 - 2) * 60, (i / 5 - 1) * 60,
                          i * 25);
            objects += line;
        }
        const std::vector<uint8_t> bytes = collbuilder::Build(tufts);
        tmp.Write("tufts.col", std::string(bytes.begin(), bytes.end()));
        tmp.Write("grass.tga", terrainwriter::RgbaTga(2, 2, [](int, int, uint8_t* rgba) { rgba[1] = rgba[3] = 255; }));
        const uint8_t map[4] = {1, 1, 1, 1};
        uint8_t palette[768] = {};
        V3D_WritePCX((tmp.path() + "/map.pcx").c_str(), 2, palette, map, 2, 2);
        tmp.Write("clutter.inf", "version=2\ntexture=map.pcx\n-begintypes-\n-clutter- tufts.col\n" + objects +
                                     "-endclutter-\n-endtypes-\n-begingroups-\n-begingroup- 1\nclutter=tufts.col\n"
                                     "-endgroup-\n-endgroups-\n");
        V3D_ClutterInit();
        V3D_ClutterLoad();
        V3D_ClutterAttachTerrain(t);
        World w;
        w.camera = V3D_CreateCamera();
        V3D_SetCameraKind(w.camera, 2);
        V3D_SetCameraFloatAngles(w.camera);
        V3D_SetCameraSize(w.camera, 800, 600);
        V3D_SetCameraViewport(w.camera, 800, 0, 0, 600);
        V3D_SetCameraFov(w.camera, 900, 700, 5, 400000);
        V3D_SetCameraPositionD(w.camera, 65536, 65536, 200);
        V3D_SetCameraAngles(w.camera, 300, 0, 0);
        V3D_UpdateCamera(w.camera);
        V3D_ClutterUpdate(w.camera->posD);
        V3DLIST* list = V3D_ListCreate();
        const double centre[2] = {65536, 65536};
        V3D_ClutterCollectInSquare(centre, 65536, list);
        for (V3DLISTNODE* n = list->head; n; n = n->next)
            w.all.push_back(static_cast<V3DCLUTTERINSTANCE*>(n->data));
        V3D_ListDestroy(list);
        return w;
    }();
    return world;
}

void BM_ClutterGather(benchmark::State& state) {
    World& w = Warm();
    int nodes = 0;
    for (auto _ : state) {
        nodes += V3D_ClutterGatherVisible(w.camera, nullptr, V3D_ClutterGetFarRange(), 0);
        V3D_ClutterFrameEnd();
    }
    benchmark::DoNotOptimize(nodes);
    state.counters["instances"] = double(w.all.size());
    state.SetItemsProcessed(state.iterations());
}

// Every instance: the eye-relative sphere, the widened far range, the frustum, distance and fade, one linked list.
void BM_NaiveClutterLoop(benchmark::State& state) {
    World& w = Warm();
    const float limit = V3D_ClutterGetFarRangeSquared() * 1.4142f;
    const float nearSquared = V3D_ClutterGetNearRangeSquared(), farSquared = V3D_ClutterGetFarRangeSquared();
    const double* eye = w.camera->posD;
    for (auto _ : state) {
        V3DCLUTTERINSTANCE* visible = nullptr;
        for (V3DCLUTTERINSTANCE* i : w.all) {
            const float* p = i->type->params[i->object];
            const float sphere[4] = {float(i->x - eye[0]), float(i->y - eye[1]), float(i->z - eye[2]) + p[1], p[2]};
            const float q = sphere[0] * sphere[0] + sphere[1] * sphere[1] + sphere[2] * sphere[2];
            if (!(q < limit) || !V3D_SphereInFrustum(w.camera, sphere))
                continue;
            i->distance = V3D_FastSqrt(q);
            const float fade = 1 - (i->distance - nearSquared) / farSquared;
            i->fade = fade < 0 ? 0 : fade > 1 ? 1 : fade;
            i->next = visible;
            visible = i;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.counters["instances"] = double(w.all.size());
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ClutterGather);
BENCHMARK(BM_NaiveClutterLoop);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        table.AtMost(
            "gathering the visible clutter through the tree / testing every instance's sphere (processor time)",
            Ratio(reporter.CpuTime("BM_ClutterGather"), reporter.CpuTime("BM_NaiveClutterLoop")), 0.5);
    });
}
