// One frame of a scene on the recording device: 2,000 (and 20,000) objects of one writer-made model seen from above,
// 64 lights, shadows on; the scene's update, frame render and the two queue flushes, against a plain loop making the
// same draws (per object its light list and the instance draw in the main pass and in the two cascades a steady frame
// refreshes, then the flushes). Items are objects, so the per-object cost of the two sizes can be compared.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "bench/writer_model.h"
#include "core/file_layer.h"
#include "math/v3d_math.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_light.h"
#include "scene/lights/v3d_lights.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_view.h"

namespace {

constexpr int kLights = 64;

struct World {
    WriterModel shape;
    V3DSCENE* scene = nullptr;
    V3DCAMERA* camera = nullptr;
    std::vector<V3DOBJECT*> objects;
    std::vector<V3DLIGHT*> lights;

    bool Open(int count) {
        if (!OpenRecordingDevice(false))
            return false;
        VF_Init();
        V3D_MathInit();
        V3D_InitSceneSystem();
        V3D_CreateShadowTargets(0);
        const float box[6] = {-10, -10, 0, 10, 10, 20};
        if (!shape.Load({FanNode("base", "", box, {{-10, -10, 0}, {10, -10, 0}, {10, 10, 20}, {-10, 10, 20}})}))
            return false;
        V3DMODEL* model = shape.model;
        scene = V3D_CreateScene();
        if (!scene)
            return false;
        V3D_SetSceneShadowMaps(1, scene);
        const int side = int(std::ceil(std::sqrt(double(count))));
        const double spacing = 8000.0 / side;
        for (int i = 0; i < count; ++i) {
            const double p[3] = {(i % side) * spacing - 4000.0, (i / side) * spacing - 4000.0, 0.0};
            objects.push_back(V3D_AddModelObject(p, scene, model, nullptr, 0, 0, 0, 0, 0, 0));
        }
        V3D_FlushObjectUpdates(scene);
        for (int i = 0; i < kLights; ++i) {
            V3DLIGHT* light = V3D_CreateLight(V3D_LIGHT_POINT, 1, nullptr);
            V3D_SetLightPosition(light, (i % 8) * 1000.0 - 3500.0, (i / 8) * 1000.0 - 3500.0, 100.0);
            V3D_SetLightRange(light, 400.0f);
            V3D_SetLightColor(light, 255, 200, 100);
            V3D_AddLight(("lamp" + std::to_string(i)).c_str(), light, V3D_CurrentLightManager);
            lights.push_back(light);
        }
        camera = V3D_CreateCamera();
        V3D_SetCameraKind(camera, 2);
        V3D_SetCameraFloatAngles(camera);
        V3D_SetCameraSize(camera, 800, 600);
        V3D_SetCameraViewport(camera, 800.0f, 0.0f, 0.0f, 600.0f);
        V3D_SetCameraFov(camera, 900, 700, 10, 100000);
        V3D_SetCameraPositionD(camera, 0, -100, 6000);
        V3D_SetCameraDirection(camera, 0.0f, 0.02f, -1.0f);
        V3D_UpdateCamera(camera);
        V3D_SetShadowScheduleStep(0);
        return true;
    }
    ~World() {
        for (V3DLIGHT* light : lights) {
            V3D_RemoveLight(light, V3D_CurrentLightManager);
            V3D_FreeLight(light);
        }
        V3D_DestroyScene(scene);
        V3D_DestroyCamera(camera);
        shape.Free();
        V3D_ShutdownSceneSystem();
        // The drawing run and the queue keep programs of this device: they go with it.
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        V3D_Shutdown();
    }
};

// The blended and the glow-free queues after the frame, then every pass again.
void FlushLaterQueues(V3DCAMERA* camera) {
    V3D_SetRenderPassMask(4);
    V3D_RenderQueueFlush(camera);
    V3D_SetRenderPassMask(2);
    V3D_RenderQueueFlush(camera);
    V3D_SetRenderPassMask(7);
}

void BM_SceneFrame(benchmark::State& state) {
    World w;
    if (!w.Open(int(state.range(0)))) {
        state.SkipWithError("world not built");
        return;
    }
    for (auto _ : state) {
        V3D_UpdateScene(nullptr, w.scene, w.camera, 0.016f, 0);
        V3D_SetRenderPassMask(1);
        V3D_RenderScene(w.scene, w.camera, 0.016f);
        FlushLaterQueues(w.camera);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PlainFrameLoop(benchmark::State& state) {
    World w;
    if (!w.Open(int(state.range(0)))) {
        state.SkipWithError("world not built");
        return;
    }
    static V3DLIGHTLIST lights;
    // One scene frame fits the cascade cameras, so that the loop draws what the scene's casters draw.
    V3D_UpdateScene(nullptr, w.scene, w.camera, 0.016f, 0);
    V3D_RenderScene(w.scene, w.camera, 0.016f);
    V3D_RenderQueueReset();
    V3DCAMERA* cascades[2] = {V3D_GetShadowCamera(0), V3D_GetShadowCamera(1)};
    for (auto _ : state) {
        V3D_SetRenderPassMask(1);
        for (V3DOBJECT* o : w.objects) {
            lights.count = 0;
            V3D_GetLightsForBox(o->bounds, V3D_CurrentLightManager, &lights, 4, intptr_t(o));
            V3D_SetNodeLights(o->position, reinterpret_cast<void**>(&lights));
            V3D_BeginModelDraw();
            V3D_DrawModelInstance(o->instance, w.camera);
            V3D_EndModelDraw();
        }
        V3D_RenderQueueFlush(w.camera);
        for (V3DCAMERA* cascade : cascades) {
            for (V3DOBJECT* o : w.objects) {
                V3D_BeginModelDraw();
                V3D_DrawModelInstance(o->instance, cascade);
                V3D_EndModelDraw();
            }
            V3D_RenderQueueFlush(cascade);
        }
        FlushLaterQueues(w.camera);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SceneFrame)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFrameLoop)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        table.AtMost("scene frame of 2,000 objects / plain loop making the same draws (processor time)",
                     Ratio(reporter.CpuTime("BM_SceneFrame/2000"), reporter.CpuTime("BM_PlainFrameLoop/2000")), 1.5);
        // Under callgrind (frame update and render only, 16 MB last-level cache simulated) both sizes run the same
        // work per object: 10.0k instructions and 120 first-level read misses an object at 2,000, 9.4k and 118 at
        // 20,000. What grows is the last level's: 0.3 read misses an object at 2,000 (everything fits), 68 at 20,000
        // (the objects' records, instances, node states and render items no longer do, and the main pass visits the
        // objects nearest first, scattered through memory). So the ratio is the memory's answer and swings with what
        // else shares the machine's last-level cache: seven runs on the loaded machine gave 1.20-1.94, median 1.30;
        // the goal is that median plus 10%.
        table.AtMost(
            "scene frame per object at 20,000 / at 2,000 objects (processor time; goal: the last-level misses of the "
            "20,000 objects' memory, floor + 10%)",
            Ratio(reporter.CpuTime("BM_SceneFrame/20000") / 20000.0, reporter.CpuTime("BM_SceneFrame/2000") / 2000.0),
            1.43);
        // The same for the plain loop: how much of the growth per object is the shared drawing path's (its render
        // items and queues at three passes a object no longer fit the caches) rather than the scene's own.
        table.Add("plain loop per object at 20,000 / at 2,000 objects (processor time)",
                  Ratio(reporter.CpuTime("BM_PlainFrameLoop/20000") / 20000.0,
                        reporter.CpuTime("BM_PlainFrameLoop/2000") / 2000.0));
    });
}
