// The projectile step: 200 projectiles flying over 1,000 floors (a 40 x 25 grid, 100 units apart) and 200 physics
// boxes, each step sweeping every projectile's segment with the physics ray cast and the scene's segment test,
// against the same two queries made directly for the same segments (the reference).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/writer_model.h"
#include "core/file_layer.h"
#include "game/entities/flying_models.h"
#include "game/entities/game_world.h"
#include "math/v3d_math.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_scene.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "tools/physics_test_scenes.h"

namespace {

// Measures what StepProjectileModels costs beyond the ray cast and segment test made for each
// projectile. Each benchmark opens its own World, which holds the scene of floors, the physics
// scene with the boxes and the list of projectiles, and whose destructor takes them down again.
// Every iteration starts with Reset, so the same segments are flown each time and both sides pay
// for it. main divides the two processor times.
constexpr int kProjectiles = 200;
constexpr int kFloors = 1000;
constexpr int kBoxes = 200;
constexpr double kStep = 0.03;

// Gives the boxes the owner handle they are added with; the callbacks are empty, so they add next
// to nothing to the timings.
class Owner final : public IPhysicsCollidable {
public:
    explicit Owner(int32_t group) : IPhysicsCollidable(group) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
};

// Projectile i: its start over the grid and its velocity (a shallow dive along x, never reaching a floor in a step).
void Start(int i, double position[3], double velocity[3]) {
    // 37 shares no factor with 40 and 11 none with 25, so the 200 projectiles start over 200
    // different floors; projectile 1 starts at x = 3713, y = 1127. The offsets 13 and 27 lie
    // inside a floor's half width of 40.
    position[0] = double((i * 37) % 40) * 100.0 + 13.0;
    position[1] = double((i * 11) % 25) * 100.0 + 27.0;
    position[2] = 60.0 + double(i % 5);
    // In a step of 0.03 this gives 45 units forward and 1.5 down, so the lowest point reached is
    // 58.5, while the highest floor lies at 6 + 10 = 16.
    velocity[0] = 1500.0;
    velocity[1] = double(i % 3) * 100.0;
    velocity[2] = -50.0;
}

struct World {
    WriterModel floor;
    std::unique_ptr<GameWorld> game;
    IPhysicsEngine* engine = nullptr;
    Owner box{kObject};

    bool Open() {
        VF_Init();
        V3D_MathInit();
        const float bounds[6] = {-40, -40, 10, 40, 40, 10};
        modelwriter::Node node =
            FanNode("base", "", bounds, {{-40, -40, 10}, {40, -40, 10}, {40, 40, 10}, {-40, 40, 10}});
        // Centre, radius and squared radius (60 * 60 = 3600); the quad's corners are about 56.6
        // from the centre, so the sphere encloses them.
        const float sphere[5] = {0, 0, 10, 60, 3600};
        std::copy(sphere, sphere + 5, node.sphere);
        if (!floor.Load({node}))
            return false;
        game = std::make_unique<GameWorld>();
        game->scene = V3D_CreateScene();
        if (!game->scene)
            return false;
        for (int i = 0; i < kFloors; ++i) {
            const double p[3] = {double(i % 40) * 100.0, double(i / 40) * 100.0, double(i % 7)};
            V3D_AddModelObject(p, game->scene, floor.model, nullptr, 0, 0, 0, 0, 0, 0);
        }
        V3D_FlushObjectUpdates(game->scene);
        physics_tools::InstallTestScenes();
        engine = IPhysicsEngine::Instance();
        if (!engine->Initialize(nullptr, "", 10000.0f, false))
            return false;
        const double origin[3] = {0, 0, 0};
        game->physicsScene = engine->CreateScene(origin, nullptr, 0);
        if (!game->physicsScene)
            return false;
        // Boxes of 1 m standing 3 m up over the grid (metres).
        for (int i = 0; i < kBoxes; ++i)
            physics_tools::AddBox(game->physicsScene, box.GetHandle(), kObject,
                                  {float((i * 7) % 40), float((i * 3) % 25), 3.0f}, {0.5f, 0.5f, 0.5f}, 0);
        for (int i = 0; i < kProjectiles; ++i) {
            auto* r = new SpawnedModel;
            r->kind = 2;
            game->projectileModels.push_back(r);
        }
        return true;
    }
    void Reset() {
        for (int i = 0; i < kProjectiles; ++i)
            Start(i, game->projectileModels[size_t(i)]->position, game->projectileModels[size_t(i)]->velocity);
    }
    // The pointers and the list are cleared here because game itself is destroyed only after this
    // body has run. floor is declared before game and so outlives it, which keeps the model there
    // while the scene is taken down.
    ~World() {
        if (game) {
            V3D_DestroyScene(game->scene);
            game->scene = nullptr;
            for (SpawnedModel* r : game->projectileModels)
                delete r;
            game->projectileModels.clear();
            game->physicsScene = nullptr;
        }
        if (engine)
            engine->Shutdown();
        SetPhysicsSceneMgrFactory(nullptr);
    }
};

void BM_ProjectileStep(benchmark::State& state) {
    World world;
    if (!world.Open()) {
        state.SkipWithError("the world did not open");
        return;
    }
    double now = 1.0;
    for (auto _ : state) {
        world.Reset();
        now += kStep;
        benchmark::DoNotOptimize(StepProjectileModels(world.game.get(), now));
    }
    state.SetItemsProcessed(state.iterations() * kProjectiles);
}

// The same segments: from each start to where the step takes it, cast through the physics and tested in the scene.
void BM_BareQueries(benchmark::State& state) {
    World world;
    if (!world.Open()) {
        state.SkipWithError("the world did not open");
        return;
    }
    int hits = 0;
    for (auto _ : state) {
        world.Reset();
        for (int i = 0; i < kProjectiles; ++i) {
            double from[3], v[3];
            Start(i, from, v);
            const double to[3] = {from[0] + v[0] * kStep, from[1] + v[1] * kStep, from[2] + v[2] * kStep};
            const double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
            const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // The length cannot be zero, as each segment covers 45 units along x. The start stays
            // in scene units, but the range goes to the ray cast in metres, hence the 0.01: about
            // 45 units become 0.45.
            const float unit[3] = {float(d[0] / length), float(d[1] / length), float(d[2] / length)};
            PhysicsRayHit ray;
            hits += world.game->physicsScene->Raycast(from, unit, 0.0f, &ray, 0xFFFFFFFFu, float(length * 0.01));
            double x, y, z;
            float distance, normal[3];
            const char* surface = nullptr;
            V3DOBJECT* object = nullptr;
            hits += V3D_PickSegment(world.game->scene, from, to, &x, &y, &z, &distance, normal, &surface, &object,
                                    V3D_PICKSEG_TERRAIN | V3D_PICKSEG_MODELS | V3D_PICKSEG_INTERIORS);
        }
    }
    // Summing the hits and using the total keeps the compiler from dropping the queries.
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * kProjectiles);
}

BENCHMARK(BM_ProjectileStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareQueries)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        // The limit of 1.3 leaves the step 30% of the queries' time for its own work.
        table.AtMost("projectile step of 200 / the bare ray casts and scene tests of its segments (processor time)",
                     Ratio(reporter.CpuTime("BM_ProjectileStep"), reporter.CpuTime("BM_BareQueries")), 1.3);
    });
}
