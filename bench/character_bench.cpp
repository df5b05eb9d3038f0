// Physics characters: 500 capsules walking over a flat page with 200 boxes, a MoveBy each per frame and the scene's
// controller update, against 500 of Bullet's own kinematic character controllers (ghost objects, the same step and
// slope) walking the same directions in an identical Bullet world.
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "physics/character/character_controllers.h"
#include "physics/character/physics_character.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/scene/install_physics_scenes.h"
#include "scene/v3d_object.h"
#include "tools/physics_test_scenes.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
// Fixes the iteration count of both benchmarks, so both crowds walk the same 300 frames: 15 m at
// 0.05 m a frame. The library puts the count into the run names, and main looks those up as
// "iterations:300", so the two must change together.
constexpr int kFrames = 300;
constexpr int kCharacters = 500;
constexpr int kBoxes = 200;
constexpr float kSpeed = 3.0f;  // m/s
// Passed on in two forms: as a displacement of 10 units in each MoveBy, and as a speed of 0.1 /
// (1/60) = 6 m/s for Bullet.
constexpr float kFall = 0.1f;   // m per frame, what the game's gravity asks
constexpr float kRadius = 0.3f;
constexpr float kCylinder = 1.21f;
constexpr float kStep = 0.2032f;
const float kSlopeAngle = 70.0f * 3.14159265f / 180.0f;

// Character i starts on a 25 x 20 grid, 4 m apart, and walks at a golden-angle heading.
btVector3 Start(int i) {
    // The capsule's centre sits half a cylinder plus one radius above the ground, 0.605 + 0.3 =
    // 0.905 m, with a further 0.01 m so that it doesn't start in contact. Character 26 is in
    // column 1, row 1, at (-46, -36).
    return btVector3(-50.0f + 4.0f * (i % 25), -40.0f + 4.0f * (i / 25), kCylinder * 0.5f + kRadius + 0.01f);
}
btVector3 Walk(int i) {
    // Turning by the golden angle from one index to the next spreads the headings evenly for any
    // count. The result is a displacement per frame, not a velocity: 3 m/s over 1/60 s is 0.05 m.
    const float a = 2.39996323f * i;
    return btVector3(std::cos(a), std::sin(a), 0) * (kSpeed * kFrame);
}
// Box j: 1 m cubes on a 20 x 10 grid between the characters' rows.
btVector3 BoxAt(int j) {
    // Box rows lie at y = -38, -30 and so on, 2 m from the nearest character row. That exceeds the
    // box's half width plus the capsule's radius, 0.8 m, so no walker starts inside a box.
    return btVector3(-48.0f + 5.0f * (j % 20), -38.0f + 8.0f * (j / 20), 0.5f);
}

// What the boxes belong to.
class Owner final : public IPhysicsCollidable {
public:
    explicit Owner(int32_t group) : IPhysicsCollidable(group) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
};

// Builds the scene and its walkers untimed, then times one MoveBy per walker followed by a single
// controller update per frame. Positions and moves are scaled by 100 on their way from metres to
// the engine's characters.
void Characters(benchmark::State& state) {
    nx::SelectBackend("bullet");
    InstallPhysicsScenes();
    InstallCharacterControllers();
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    const double origin[3] = {0, 0, 0};
    // CreateScene is reached only if Initialize succeeds, so the one null test below covers both
    // failures.
    IPhysicsScene* scene = engine->Initialize(nullptr, "", 10000.0f, false) ? engine->CreateScene(origin, nullptr, 0)
                                                                           : nullptr;
    if (!scene) {
        state.SkipWithError("no physics scene");
        return;
    }
    Owner ground(kTerrain), boxes(kObject);
    // Centred at z = -0.5 with a half height of 0.5, the page has its top at z = 0, the level the
    // start heights are measured from.
    physics_tools::AddBox(scene, ground.GetHandle(), kTerrain, {0, 0, -0.5f}, {100, 100, 0.5f}, 0);
    for (int j = 0; j < kBoxes; ++j) {
        const btVector3 at = BoxAt(j);
        physics_tools::AddBox(scene, boxes.GetHandle(), kObject, {at.x(), at.y(), at.z()}, {0.5f, 0.5f, 0.5f}, 0);
    }
    // Both vectors get their full size up front because AddCharacter is given addresses of their
    // elements, which a later reallocation would leave dangling.
    std::vector<V3DOBJECT> objects(kCharacters);
    std::vector<uint32_t> handles(kCharacters);
    for (int i = 0; i < kCharacters; ++i) {
        const btVector3 p = Start(i);
        // Here z is the ground level, 0, whereas the Bullet side places the capsule by its centre.
        // Character 0 goes to (-5000, -4000, 0).
        objects[i].position[0] = p.x() * 100, objects[i].position[1] = p.y() * 100, objects[i].position[2] = 0;
        engine->AddCharacter(&handles[i], kNPC, kCapsuleController, kSlopeAngle / 3.14159265f * 180.0f, 180,
                             &objects[i], nullptr, 1, false, "walker");
    }
    engine->Update(kFrame);  // the additions
    std::vector<IPhysicsCharacter*> characters;
    // Handles are resolved after the update that carries out the additions. A handle that yields
    // no character is dropped here, and the count below then stops the run before the timed loop
    // can index past the end.
    for (uint32_t h : handles)
        if (IPhysicsCharacter* c = PhysicsHandleMgr<IPhysicsCharacter>::Get(h)) {
            // One bit per group. Including the walkers' own group makes them obstacles to one
            // another, as the character bit in the Bullet side's mask does.
            c->SetMoveGroups(1u << kTerrain | 1u << kObject | 1u << kNPC);
            characters.push_back(c);
        }
    if (characters.size() != size_t(kCharacters)) {
        state.SkipWithError("characters missing");
        return;
    }
    const auto update = GetPhysicsControllerHooks().updateControllers;
    for (auto _ : state) {
        for (int i = 0; i < kCharacters; ++i) {
            const btVector3 w = Walk(i) * 100.0f;
            // In engine units, a walk step of length 5 with 10 units of fall in the same move.
            const double d[3] = {w.x(), w.y(), -kFall * 100.0};
            characters[i]->MoveBy(d, false);
        }
        update(scene);
    }
    // Runs while the owners, the objects and the handles given to the engine are still alive,
    // since they are locals of this function.
    engine->Shutdown();
    state.SetItemsProcessed(state.iterations() * kCharacters);
}

// The reference side: the same page, boxes, starts and headings in a bare Bullet world. The world
// is never stepped; the loop drives the controllers directly, so no rigid body solving enters the
// time.
void BulletKinematic(benchmark::State& state) {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btGhostPairCallback ghostPairs;
    // Without this callback the broadphase doesn't report overlaps to the ghost objects. Their
    // pair caches would stay empty and the controllers would find nothing to stand on or bump
    // into.
    broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    // Adds a static box, as a mass of 0 means to Bullet. Bullet keeps plain pointers to shape and
    // body, so the vectors own them; the unique_ptr elements let those vectors grow without moving
    // the objects.
    auto box = [&](const btVector3& at, const btVector3& half) {
        shapes.push_back(std::make_unique<btBoxShape>(half));
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shapes.back().get());
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(at);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    };
    box(btVector3(0, 0, -0.5f), btVector3(100, 100, 0.5f));
    for (int j = 0; j < kBoxes; ++j)
        box(BoxAt(j), btVector3(0.5f, 0.5f, 0.5f));
    // Bullet's capsule height is the cylinder alone, without the caps: 1.21 + 2 x 0.3 gives 1.81 m
    // overall.
    btCapsuleShapeZ capsule(kRadius, kCylinder);
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
    std::vector<std::unique_ptr<btKinematicCharacterController>> characters;
    for (int i = 0; i < kCharacters; ++i) {
        auto ghost = std::make_unique<btPairCachingGhostObject>();
        btTransform at;
        at.setIdentity();
        at.setOrigin(Start(i));
        // Transform and shape are set before the ghost joins the world, because joining computes
        // its broadphase box from both.
        ghost->setWorldTransform(at);
        ghost->setCollisionShape(&capsule);
        ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
        world.addCollisionObject(ghost.get(), btBroadphaseProxy::CharacterFilter,
                                 btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter |
                                     btBroadphaseProxy::CharacterFilter);
        auto character =
            std::make_unique<btKinematicCharacterController>(ghost.get(), &capsule, kStep, btVector3(0, 0, 1));
        character->setMaxSlope(kSlopeAngle);
        // Bullet treats this as the cap on the falling speed, in metres per second, hence the
        // division by the frame time.
        character->setFallSpeed(kFall / kFrame);
        // The controller holds a plain pointer to the ghost. Moving the unique_ptr transfers
        // ownership but leaves the object at its address.
        ghosts.push_back(std::move(ghost));
        characters.push_back(std::move(character));
    }
    for (auto _ : state) {
        for (int i = 0; i < kCharacters; ++i) {
            // setWalkDirection takes the displacement for one step, so Walk's 0.05 m goes in
            // unscaled.
            characters[i]->setWalkDirection(Walk(i));
            characters[i]->updateAction(&world, kFrame);
        }
    }
    // The ghosts and bodies were declared after the world and are destroyed before it. They have
    // to be taken out first, or the world's destructor would walk over freed objects.
    for (auto& ghost : ghosts)
        world.removeCollisionObject(ghost.get());
    for (auto& body : bodies)
        world.removeRigidBody(body.get());
    state.SetItemsProcessed(state.iterations() * kCharacters);
}

BENCHMARK(Characters)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BulletKinematic)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RatioTable table;
    // The lookup is by full run name, including the iteration suffix. The limit allows the
    // engine's side one and a half times Bullet's processor time.
    table.AtMost("500 characters' frame / 500 Bullet kinematic characters (processor time)",
                 Ratio(reporter.CpuTime("Characters/iterations:300"),
                       reporter.CpuTime("BulletKinematic/iterations:300")),
                 1.5);
    table.Print();
    benchmark::Shutdown();
    return 0;
}
