// Physics frame: 100 and 1,000 boxes falling on a ground box, one frame (Update + UpdateScenesOnly, 1/60 s) through
// the engine on its Bullet runtime, against stepSimulation of a Bullet world holding the same bodies built directly
// with the same contact material. Both sides also count their awake boxes once a second (untimed): the time ratio
// compares like with like only while those counts agree.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "tools/physics_test_scenes.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kFrames = 600;  // ten seconds: the boxes fall, land, pile up and come to rest
constexpr float kHalf = 0.5f;

// The engine's scenes give every shape their default material: restitution 0.5, static friction 1.0 for a contact
// starting slower than 0.1 m/s and dynamic friction 0.9 otherwise. The direct world gives its contacts the same
// values, so both sides simulate the same bouncing and settling boxes and the ratio shows only the engine's own work.
constexpr float kRestitution = 0.5f;
constexpr float kStaticFriction = 1.0f;
constexpr float kDynamicFriction = 0.9f;
constexpr float kStaticSpeed = 0.1f;

bool DefaultMaterialContact(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                            const btCollisionObjectWrapper* b, int, int) {
    const auto* bodyA = static_cast<const btRigidBody*>(a->getCollisionObject());
    const auto* bodyB = static_cast<const btRigidBody*>(b->getCollisionObject());
    const btVector3 va =
        bodyA->getVelocityInLocalPoint(point.getPositionWorldOnA() - bodyA->getWorldTransform().getOrigin());
    const btVector3 vb =
        bodyB->getVelocityInLocalPoint(point.getPositionWorldOnB() - bodyB->getWorldTransform().getOrigin());
    point.m_combinedFriction = (va - vb).length() < kStaticSpeed ? kStaticFriction : kDynamicFriction;
    point.m_combinedRestitution = kRestitution;
    return true;
}

// Box i of n: a 10 x 10 grid per layer, layers 1.5 m apart, starting 2 m above the ground.
btVector3 BoxPosition(int i) {
    const int layer = i / 100;
    const int cell = i % 100;
    return btVector3(-7.0f + 1.5f * (cell % 10), -7.0f + 1.5f * (cell / 10), 2.0f + 1.5f * layer);
}

// Awake boxes summed over the once-a-second samples of every run of a side ("EngineFrame/1000"), and the runs.
// A reference whose boxes settle sooner does far less work per frame (Bullet skips sleeping islands): with Bullet's
// default material instead of the scenes' one, the direct world's 1,000 boxes were asleep after eight seconds while
// the engine's kept bouncing, and the time ratio read 3.8 for the same code.
struct AwakeSamples {
    double sum = 0;
    int runs = 0;
};
std::map<std::string, AwakeSamples> gAwake;

constexpr int kSampleEvery = 60;

std::string SideName(const char* side, int boxes) {
    return std::string(side) + "/" + std::to_string(boxes);
}

// Counts the awake boxes every kSampleEvery frames, outside the timed part, into the side's samples.
template <typename CountAwake>
void SampleAwake(benchmark::State& state, AwakeSamples& samples, int frame, CountAwake countAwake) {
    if (frame % kSampleEvery != 0)
        return;
    state.PauseTiming();
    samples.sum += static_cast<double>(countAwake());
    state.ResumeTiming();
}

void EndRun(benchmark::State& state, AwakeSamples& samples) {
    ++samples.runs;
    state.SetItemsProcessed(state.iterations());
}

class Owner final : public IPhysicsCollidable {
public:
    explicit Owner(int32_t group) : IPhysicsCollidable(group) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
};

void EngineFrame(benchmark::State& state) {
    const int boxes = static_cast<int>(state.range(0));
    physics_tools::InstallTestScenes();
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    if (!engine->Initialize(nullptr, "", 10000.0f, false)) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const double origin[3] = {0, 0, 0};
    IPhysicsScene* scene = engine->CreateScene(origin, nullptr, 0);
    Owner ground(kTerrain), box(kDynamicObject);
    physics_tools::AddBox(scene, ground.GetHandle(), kTerrain, {0, 0, -0.5f}, {20, 20, 0.5f}, 0);
    std::vector<nx::Actor*> actors;
    for (int i = 0; i < boxes; ++i) {
        const btVector3 p = BoxPosition(i);
        actors.push_back(physics_tools::AddBox(scene, box.GetHandle(), kDynamicObject, {p.x(), p.y(), p.z()},
                                               {kHalf, kHalf, kHalf}, 1.0f));
    }
    AwakeSamples& samples = gAwake[SideName("EngineFrame", boxes)];
    int frame = 0;
    for (auto _ : state) {
        engine->Update(kFrame);
        engine->UpdateScenesOnly(kFrame);
        SampleAwake(state, samples, ++frame, [&] {
            return std::count_if(actors.begin(), actors.end(), [](nx::Actor* a) { return a && !a->isSleeping(); });
        });
    }
    engine->Shutdown();
    SetPhysicsSceneMgrFactory(nullptr);
    EndRun(state, samples);
}

void DirectFrame(benchmark::State& state) {
    const int boxes = static_cast<int>(state.range(0));
    auto config = std::make_unique<btDefaultCollisionConfiguration>();
    auto dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
    auto broadphase = std::make_unique<btDbvtBroadphase>();
    auto solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    auto world =
        std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(), config.get());
    world->setGravity(btVector3(0, 0, -9.8f));
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    auto add = [&](const btVector3& at, const btVector3& half, float mass) {
        shapes.push_back(std::make_unique<btBoxShape>(half));
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shapes.back()->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shapes.back().get(), inertia);
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(at);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        bodies.back()->setCollisionFlags(bodies.back()->getCollisionFlags() |
                                         btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        world->addRigidBody(bodies.back().get());
    };
    add(btVector3(0, 0, -0.5f), btVector3(20, 20, 0.5f), 0);
    for (int i = 0; i < boxes; ++i)
        add(BoxPosition(i), btVector3(kHalf, kHalf, kHalf), 1.0f);
    gContactAddedCallback = DefaultMaterialContact;
    AwakeSamples& samples = gAwake[SideName("DirectFrame", boxes)];
    int frame = 0;
    for (auto _ : state) {
        world->stepSimulation(kFrame, 8, kFrame);
        SampleAwake(state, samples, ++frame, [&] {
            // The ground is the first body, static and never counted.
            return std::count_if(bodies.begin() + 1, bodies.end(), [](const auto& b) { return b->isActive(); });
        });
    }
    gContactAddedCallback = nullptr;
    for (auto& body : bodies)
        world->removeRigidBody(body.get());
    EndRun(state, samples);
}

// How far apart the two sides' mean awake samples are (1 when equal, 1.5 when one has half again the other's).
double AwakeSpread(int boxes) {
    const AwakeSamples& a = gAwake[SideName("EngineFrame", boxes)];
    const AwakeSamples& b = gAwake[SideName("DirectFrame", boxes)];
    if (a.runs == 0 || b.runs == 0 || a.sum <= 0 || b.sum <= 0)
        return 0;
    const double ratio = (a.sum / a.runs) / (b.sum / b.runs);
    return std::max(ratio, 1 / ratio);
}

BENCHMARK(EngineFrame)->Arg(100)->Arg(1000)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectFrame)->Arg(100)->Arg(1000)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    int count = 0;
    std::vector<char*> args = WithInterleavedRepetitions(argc, argv, &count);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Processor time per frame: wall time swings with the machine's load.
    RatioTable table;
    for (int boxes : {100, 1000}) {
        const std::string count = std::to_string(boxes);
        table.AtMost("engine frame / direct stepSimulation, " + count + " boxes (processor time)",
                     Ratio(reporter.CpuTime(SideName("EngineFrame", boxes) + "/iterations:600"),
                           reporter.CpuTime(SideName("DirectFrame", boxes) + "/iterations:600")),
                     1.2);
        // Not a speed: that both sides simulated the same thing, so the row above compares alike.
        table.AtMost("same simulation: awake boxes, engine vs direct (max ratio), " + count + " boxes",
                     AwakeSpread(boxes), 1.1);
    }
    table.Print();
    benchmark::Shutdown();
    return 0;
}
