// The actors' update stage: 200 actors over a 30-node skeleton in a scene, each playing an idle (with notes) and a
// quarter of them a reload over it, half of them in view within 3000 units and half behind the camera beyond 1200
// units, stepped through their draw callbacks (the off-screen ones animated in one step every 0.1-1.1 s), against a
// naive pass that places, animates, fires the notes of and captures the skeleton of every actor every frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/actor_rig.h"
#include "bench/rate_reporter.h"
#include "core/file_layer.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_notes.h"
#include "render/v3d_camera.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_view.h"

namespace {

constexpr int kActors = 200;
constexpr float kDt = 1.0f / 60.0f;

double g_gameTime = 0;
uint32_t g_random = 1;
int g_steps = 0;

int32_t CountStep(intptr_t, intptr_t, intptr_t, intptr_t, int32_t, char**) {
    ++g_steps;
    return 1;
}

struct World {
    actorrig::Rig rig;
    V3DSCENE* scene = nullptr;
    V3DCAMERA* camera = nullptr;
    std::vector<std::unique_ptr<Actor>> actors;

    bool Open() {
        if (!rig.Load())
            return false;
        scene = V3D_CreateScene();
        camera = V3D_CreateCamera();
        if (!scene || !camera)
            return false;
        V3D_SetCameraKind(camera, 2);
        V3D_SetCameraFloatAngles(camera);
        V3D_SetCameraSize(camera, 800, 600);
        V3D_SetCameraViewport(camera, 800.0f, 0.0f, 0.0f, 600.0f);
        V3D_SetCameraFov(camera, 900, 700, 10, 100000);
        V3D_SetCameraPositionD(camera, 0, 0, 100);
        V3D_SetCameraDirection(camera, 1.0f, 0.0f, 0.0f);
        V3D_UpdateCamera(camera);
        for (int i = 0; i < kActors; ++i) {
            auto actor = std::make_unique<Actor>(UID{uint32_t(i + 1), 0x20000000u}, kEntityCharacter, true);
            actor->Initialize(int16_t(i), "bench", nullptr, "wolf", 1, &rig.record);
            actor->BuildAnimationTree(rig.set.get());
            if (!actor->animationTree || !actor->LoadPrimaryAnimation("ubpi1", 0))
                return false;
            actor->animationFlags = kAnimIdle;
            actor->primaryFrame = float(i % 29);
            if (i % 4 == 0 && !actor->LoadSecondaryAnimation("uareload", true, false))
                return false;
            // Even actors ahead (300-3000 units), odd ones behind (1500-4000 units).
            const double x = i % 2 == 0 ? 300.0 + 27.0 * i : -(1500.0 + 25.0 * i);
            actor->SetPosition(x, double((i * 37) % 400) - 200.0, 0.0);
            actor->FinishModelSetup(nullptr, scene);
            if (!actor->sceneObject || actor->sceneObject->drawCallback != &Actor::DrawCallback)
                return false;
            actors.push_back(std::move(actor));
        }
        V3D_FlushObjectUpdates(scene);
        // The distances the scene measures as it draws.
        for (auto& a : actors) {
            const double dx = a->Pos.x, dy = a->Pos.y, dz = a->Pos.z - 100.0;
            a->sceneObject->cameraDistance2 = float(dx * dx + dy * dy + dz * dz);
        }
        scene->lastStep = kDt;
        return true;
    }
    ~World() {
        actors.clear();
        V3D_DestroyScene(scene);
        V3D_DestroyCamera(camera);
    }
};

World* g_world = nullptr;

void UpdatePass(benchmark::State& state) {
    for (auto _ : state) {
        g_gameTime += kDt;
        for (auto& a : g_world->actors)
            Actor::DrawCallback(g_world->camera, a->sceneObject, -1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kActors);
}

// Every actor placed, animated, its notes fired and its skeleton captured every frame.
void NaivePass(benchmark::State& state) {
    for (auto _ : state) {
        g_gameTime += kDt;
        for (auto& a : g_world->actors) {
            V3DOBJECT* object = a->sceneObject;
            V3D_SetNodeMatrix(object->baseNode, &object->rotation);
            a->AdvancePrimaryFrame(kDt);
            a->UpdateAnimation(kDt, true, false);
            a->FireAnimationNotes(g_world->camera);
            a->UpdateSkeleton(g_world->camera, object);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kActors);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    VF_Init();
    V3D_MathInit();
    V3D_SetAnimDetail(0);
    V3D_AnimMaskSystemInit();
    V3D_InitNoteCommands();
    V3D_RegisterNoteCommand("step", CountStep, 1);
    V3D_InitSceneSystem();
    ActorLink().gameTime = [] { return g_gameTime; };
    // A fixed generator, so both runs see the same off-screen intervals.
    g_actorRandom = [] {
        g_random = g_random * 1103515245u + 12345u;
        return int((g_random >> 16) & 0x7fff);
    };
    int status = 0;
    {
        World world;
        g_world = &world;
        if (!world.Open()) {
            std::fprintf(stderr, "actor_draw_bench: the model, clips, scene or actors could not be made\n");
            status = 1;
        } else {
            benchmark::RegisterBenchmark("ActorDraw/UpdatePass", UpdatePass)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark("ActorDraw/NaivePass", NaivePass)->Unit(benchmark::kMicrosecond);
            RateReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            RatioTable()
                .AtMost("update stage of 200 actors, half off screen / every actor animated every frame (time)",
                        Ratio(reporter.CpuTime("ActorDraw/UpdatePass"), reporter.CpuTime("ActorDraw/NaivePass")), 0.6)
                .Print();
        }
        g_world = nullptr;
    }
    V3D_ShutdownSceneSystem();
    V3D_ShutdownNoteCommands();
    V3D_AnimMaskSystemShutdown();
    benchmark::Shutdown();
    return status;
}
