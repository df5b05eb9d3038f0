// Character controllers: 500 capsules walking over a flat page with 200 boxes, one move each per frame and the
// manager's update, against 500 of Bullet's own kinematic character controllers (ghost objects, the same step and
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
#include "platform/physics_sdk/controller.h"
#include "platform/physics_sdk/physics_sdk.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kFrames = 300;
constexpr int kCharacters = 500;
constexpr int kBoxes = 200;
constexpr float kSpeed = 3.0f;  // m/s
constexpr float kFall = 0.1f;   // m per frame, what the game's gravity asks
constexpr float kRadius = 0.3f;
constexpr float kCylinder = 1.21f;
constexpr float kStep = 0.2032f;
const float kSlopeAngle = 70.0f * 3.14159265f / 180.0f;

// Character i starts on a 25 x 20 grid, 4 m apart, and walks at a golden-angle heading.
btVector3 Start(int i) {
    return btVector3(-50.0f + 4.0f * (i % 25), -40.0f + 4.0f * (i / 25), kCylinder * 0.5f + kRadius + 0.01f);
}
btVector3 Walk(int i) {
    const float a = 2.39996323f * i;
    return btVector3(std::cos(a), std::sin(a), 0) * (kSpeed * kFrame);
}
// Box j: 1 m cubes on a 20 x 10 grid between the characters' rows.
btVector3 BoxAt(int j) {
    return btVector3(-48.0f + 5.0f * (j % 20), -38.0f + 8.0f * (j / 20), 0.5f);
}

class Heap final : public nx::UserAllocator {
public:
    using UserAllocator::malloc;
    using UserAllocator::mallocDEBUG;
    void* mallocDEBUG(size_t size, const char*, int) override { return std::malloc(size); }
    void* malloc(size_t size) override { return std::malloc(size); }
    void* realloc(void* memory, size_t size) override { return std::realloc(memory, size); }
    void free(void* memory) override { std::free(memory); }
};

void StandIn(benchmark::State& state) {
    Heap heap;
    nx::SelectBackend("bullet");
    nx::PhysicsSDK* sdk = nx::CreatePhysicsSDK(nx::kSdkVersion, &heap, nullptr, nx::SdkDesc());
    nx::Scene* scene = sdk ? sdk->createScene(nx::SceneDesc()) : nullptr;
    nx::ControllerManager* manager = nx::CreateControllerManager(&heap);
    if (!scene || !manager) {
        state.SkipWithError("no runtime");
        return;
    }
    auto box = [&](const btVector3& at, const btVector3& half, uint16_t group) {
        nx::ActorDesc desc;
        desc.globalPose = nx::TranslationPose(at.x(), at.y(), at.z());
        nx::ShapeDesc shape;
        shape.dimensions = {half.x(), half.y(), half.z()};
        shape.group = group;
        desc.shapes.push_back(shape);
        scene->createActor(desc);
    };
    box(btVector3(0, 0, -0.5f), btVector3(100, 100, 0.5f), 4);
    for (int j = 0; j < kBoxes; ++j)
        box(BoxAt(j), btVector3(0.5f, 0.5f, 0.5f), 5);
    std::vector<nx::Controller*> characters;
    for (int i = 0; i < kCharacters; ++i) {
        nx::CapsuleControllerDesc desc;
        desc.upDirection = nx::kAxisZ;
        desc.slopeLimit = std::cos(kSlopeAngle);
        desc.skinWidth = 0.01f;
        desc.stepOffset = kStep;
        desc.radius = kRadius;
        desc.height = kCylinder;
        const btVector3 p = Start(i);
        desc.position = {p.x(), p.y(), p.z()};
        characters.push_back(manager->createController(scene, desc));
        characters.back()->getActor()->getShapes()[0]->setGroup(2);
    }
    for (auto _ : state) {
        for (int i = 0; i < kCharacters; ++i) {
            const btVector3 w = Walk(i);
            uint32_t flags = 0;
            characters[i]->move({w.x(), w.y(), -kFall}, 0x34, 9.999999747e-06f, flags, 1.0f);
        }
        manager->updateControllers();
    }
    nx::ReleaseControllerManager(manager);
    nx::ReleasePhysicsSDK(sdk);
    state.SetItemsProcessed(state.iterations() * kCharacters);
}

void BulletKinematic(benchmark::State& state) {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btGhostPairCallback ghostPairs;
    broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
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
    btCapsuleShapeZ capsule(kRadius, kCylinder);
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
    std::vector<std::unique_ptr<btKinematicCharacterController>> characters;
    for (int i = 0; i < kCharacters; ++i) {
        auto ghost = std::make_unique<btPairCachingGhostObject>();
        btTransform at;
        at.setIdentity();
        at.setOrigin(Start(i));
        ghost->setWorldTransform(at);
        ghost->setCollisionShape(&capsule);
        ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
        world.addCollisionObject(ghost.get(), btBroadphaseProxy::CharacterFilter,
                                 btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter |
                                     btBroadphaseProxy::CharacterFilter);
        auto character =
            std::make_unique<btKinematicCharacterController>(ghost.get(), &capsule, kStep, btVector3(0, 0, 1));
        character->setMaxSlope(kSlopeAngle);
        character->setFallSpeed(kFall / kFrame);
        ghosts.push_back(std::move(ghost));
        characters.push_back(std::move(character));
    }
    for (auto _ : state) {
        for (int i = 0; i < kCharacters; ++i) {
            characters[i]->setWalkDirection(Walk(i));
            characters[i]->updateAction(&world, kFrame);
        }
    }
    for (auto& ghost : ghosts)
        world.removeCollisionObject(ghost.get());
    for (auto& body : bodies)
        world.removeRigidBody(body.get());
    state.SetItemsProcessed(state.iterations() * kCharacters);
}

BENCHMARK(StandIn)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BulletKinematic)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RatioTable table;
    table.AtMost("500 controllers' frame / 500 Bullet kinematic characters (processor time)",
                 Ratio(reporter.CpuTime("StandIn/iterations:300"), reporter.CpuTime("BulletKinematic/iterations:300")),
                 1.5);
    table.Print();
    benchmark::Shutdown();
    return 0;
}
