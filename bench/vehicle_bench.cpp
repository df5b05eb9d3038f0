// Vehicles: 16 four-wheeled cars driving and steering over a hilly heightfield for one simulated second (60 frames)
// through the engine on its Bullet runtime, their wheels the runtime's own suspension rays, against the same chassis
// on Bullet's btRaycastVehicle over the same ground triangles in a Bullet world built directly.
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/rate_reporter.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "tools/physics_test_scenes.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
// Used as the benchmarks' iteration count, each iteration being 60 frames of 1/60 s. The result
// names looked up in main spell out this 10, so both must change together.
constexpr int kSeconds = 10;
constexpr int kVehicles = 16;
// The ground: 101 x 101 samples 2 m apart, hills of +-0.5 m.
constexpr int kSamples = 101;
// 101 samples leave 100 gaps, so the ground is 200 m wide and runs from -100 to 100 on both axes.
constexpr float kSpacing = 2.0f;
// The hills' 0.5 m becomes 500 units, well inside the 16-bit sample.
constexpr float kHeightScale = 0.001f;  // metres per height unit
// The car: a 1.8 x 4 x 0.6 m box of 1000 kg, wheels of radius 0.35 m on 0.3 m of travel at (+-0.8, +-1.2, -0.3)
// from the chassis centre, springs of 35000 N/m, dampers of 4000 N s/m, 714 N of drive a wheel.
constexpr float kMass = 1000.0f;
constexpr float kRadius = 0.35f;
constexpr float kTravel = 0.3f;
constexpr float kSpring = 35000.0f;
constexpr float kDamper = 4000.0f;
constexpr float kDrive = 714.0f;
constexpr float kSteer = 0.1f;
const btVector3 kHalf(0.9f, 2.0f, 0.3f);
// Wheels 0 and 1 are the pair at y = -1.2, and the tests for w < 2 in both benchmarks steer that
// pair.
const float kWheelX[4] = {-0.8f, 0.8f, -0.8f, 0.8f};
const float kWheelY[4] = {-1.2f, -1.2f, 1.2f, 1.2f};
constexpr float kWheelZ = -0.3f;

// Takes sample indices, not metres. Both benchmarks build their ground from it, so a change here
// alters both alike.
float HeightAt(int row, int column) {
    return 0.5f * std::sin(row * 0.3f) * std::cos(column * 0.25f);
}
// Car i starts on a 4 x 4 grid, 12 m apart, 1.5 m above the ground's middle height.
btVector3 Start(int i) {
    // Car 0 starts at (-18, -18), car 5 at (-6, -6) and car 15 at (18, 18).
    return btVector3(-18.0f + 12.0f * (i % 4), -18.0f + 12.0f * (i / 4), 1.5f);
}
// The ground's world corner: the field centred on the origin.
constexpr float kCorner = -0.5f * kSpacing * (kSamples - 1);

// A collidable with empty callbacks, needed for its group and its handle, which the actors carry
// in userData. AddToScene has nothing to create because the benchmark makes the actors itself on
// the runtime's scene.
class Owner final : public IPhysicsCollidable {
public:
    explicit Owner(int32_t group) : IPhysicsCollidable(group) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
};

void OurWheels(benchmark::State& state) {
    nx::SelectBackend("bullet");
    physics_tools::InstallTestScenes();
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    const double origin[3] = {0, 0, 0};
    // The scene is requested only if the engine initialised; either failure leaves null and skips
    // the benchmark.
    IPhysicsScene* scene =
        engine->Initialize(nullptr, "", 10000.0f, false) ? engine->CreateScene(origin, nullptr, 0) : nullptr;
    if (!scene) {
        state.SkipWithError("no physics scene");
        return;
    }
    nx::Scene* sdk = scene->GetSdkScene();
    std::vector<uint32_t> samples;
    for (int r = 0; r < kSamples; ++r)
        for (int c = 0; c < kSamples; ++c) {
            nx::HeightFieldSample s;
            // The cast drops the fraction, so this ground can differ from the Bullet one by up to
            // about a millimetre: 0.4997 m is stored as 499 units.
            s.height = static_cast<int16_t>(HeightAt(r, c) / kHeightScale);
            samples.push_back(nx::PackHeightFieldSample(s));
        }
    nx::HeightFieldDesc field;
    field.nbRows = field.nbColumns = kSamples;
    field.samples = samples.data();
    nx::HeightField* heights = engine->GetSDK()->createHeightField(field);
    Owner ground(kTerrain), car(kVehicle);
    nx::ActorDesc groundDesc;
    nx::ShapeDesc groundShape;
    groundShape.type = nx::kShapeHeightfield;
    groundShape.heightField = heights;
    groundShape.heightScale = kHeightScale;
    groundShape.rowScale = groundShape.columnScale = kSpacing;
    groundShape.group = kTerrain;
    groundDesc.shapes.push_back(groundShape);
    // Rows along x, heights up, columns along -y (a turn of +90 degrees about x), the field centred on the origin.
    groundDesc.globalPose.m[1][1] = 0, groundDesc.globalPose.m[1][2] = -1;
    // With the corner offset below, sample (row 10, column 20) goes from local (20, h, 40) to
    // world (-80, 60, h), the same place as the vertex the Bullet benchmark computes for it.
    groundDesc.globalPose.m[2][1] = 1, groundDesc.globalPose.m[2][2] = 0;
    groundDesc.globalPose.t = {kCorner, -kCorner, 0};
    groundDesc.group = kTerrain;
    // The handle is an integer, widened to pointer size to fit the field; it is not an address to
    // dereference.
    groundDesc.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(ground.GetHandle()));
    if (!heights || !sdk->createActor(groundDesc)) {
        state.SkipWithError("no ground");
        return;
    }
    nx::BodyDesc body;
    // One body description serves every car, so it has to outlive the creation loop that takes its
    // address.
    body.mass = kMass;
    body.angularDamping = 0.5f;
    std::vector<nx::WheelShape*> wheels;
    for (int i = 0; i < kVehicles; ++i) {
        nx::ActorDesc desc;
        nx::ShapeDesc chassis;
        chassis.type = nx::kShapeBox;
        chassis.dimensions = {kHalf.x(), kHalf.y(), kHalf.z()};
        chassis.group = kVehicle;
        desc.shapes.push_back(chassis);
        for (int w = 0; w < 4; ++w) {
            nx::ShapeDesc wheel;
            wheel.type = nx::kShapeWheel;
            wheel.group = kWheel;
            // Turned +90 degrees about x: the suspension along -z, the heading along -y.
            wheel.localPose.m[1][1] = 0, wheel.localPose.m[1][2] = -1;
            wheel.localPose.m[2][1] = 1, wheel.localPose.m[2][2] = 0;
            // The height comes to -0.3 + 0.3 = 0, level with the chassis centre: the wheel is
            // placed at the top of its travel, matching the connection point given to Bullet.
            wheel.localPose.t = {kWheelX[w], kWheelY[w], kWheelZ + kTravel};
            wheel.wheel.radius = kRadius;
            wheel.wheel.suspensionTravel = kTravel;
            wheel.wheel.suspension = {kSpring, kDamper, 0.5f};
            wheel.wheel.inverseWheelMass = 0.05f;
            wheel.wheel.wheelFlags = nx::kWheelClampedFriction;
            wheel.wheel.lateralTireForceFunction = {1.0f, 1.0f, 2.0f, 0.01f, 9000.0f};
            wheel.wheel.longitudalTireForceFunction = {1.0f, 10.0f, 2.0f, 0.01f, 1000.0f};
            desc.shapes.push_back(wheel);
        }
        desc.body = &body;
        desc.group = kVehicle;
        const btVector3 at = Start(i);
        desc.globalPose.t = {at.x(), at.y(), at.z()};
        // All 16 cars share one owner, so the handle does not tell them apart.
        desc.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(car.GetHandle()));
        nx::Actor* actor = sdk->createActor(desc);
        if (!actor) {
            state.SkipWithError("no car");
            return;
        }
        for (int w = 0; w < 4; ++w) {
            // Shape 0 is the chassis box, pushed first, so the wheels are shapes 1 to 4. Adding a
            // shape before them would break this index.
            nx::WheelShape* wheel = actor->getShapes()[1 + w]->isWheel();
            // Torque is force times radius, 714 * 0.35 = 249.9 N m, which corresponds to the 714 N
            // a wheel that Bullet takes directly as a force.
            wheel->setMotorTorque(kDrive * kRadius);
            wheel->setSteerAngle(w < 2 ? kSteer : 0.0f);
            wheels.push_back(wheel);
        }
    }
    // Creation stays outside the timing. Nothing is reset between iterations: the cars drive on
    // from where the last second ended, so both benchmarks need the same iteration count to cover
    // the same stretch of driving.
    for (auto _ : state)
        for (int f = 0; f < 60; ++f) {
            engine->Update(kFrame);
            engine->UpdateScenesOnly(kFrame);
        }
    // Shut down before the owners, which are locals of this function, go out of scope.
    engine->Shutdown();
    state.SetItemsProcessed(state.iterations() * kVehicles);
}

void BulletRaycastVehicle(benchmark::State& state) {
    // Declaration order matters: the world keeps pointers to the four objects before it, and
    // reverse destruction takes the world down first.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, 0, -9.8f));
    // The same triangles as the runtime makes of the heightfield.
    std::vector<btVector3> vertices;
    std::vector<int> indices;
    for (int r = 0; r < kSamples; ++r)
        for (int c = 0; c < kSamples; ++c)
            vertices.emplace_back(kCorner + r * kSpacing, -kCorner - c * kSpacing, HeightAt(r, c));
    for (int r = 0; r + 1 < kSamples; ++r)
        for (int c = 0; c + 1 < kSamples; ++c) {
            const int a = r * kSamples + c, b = a + 1, d = a + kSamples, e = d + 1;
            // For the first cell a, b, d, e are 0, 1, 101, 102, giving triangles (0, 1, 101) and
            // (101, 1, 102) that share the diagonal b-d. The whole ground has 20000 triangles.
            indices.insert(indices.end(), {a, b, d, d, b, e});
        }
    // The mesh refers to these arrays without copying them, so neither vector may change or die
    // while the shape is in use. The vertex stride is a whole btVector3, which has a fourth,
    // padding component.
    btTriangleIndexVertexArray mesh(static_cast<int>(indices.size() / 3), indices.data(), 3 * sizeof(int),
                                    static_cast<int>(vertices.size()), &vertices[0][0], sizeof(btVector3));
    btBvhTriangleMeshShape groundShape(&mesh, true);
    // Zero mass makes the body static.
    btRigidBody ground(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &groundShape));
    world.addRigidBody(&ground);

    btBoxShape chassisShape(kHalf);
    btVector3 inertia;
    chassisShape.calculateLocalInertia(kMass, inertia);
    btDefaultVehicleRaycaster raycaster(&world);
    btRaycastVehicle::btVehicleTuning tuning;
    // Bullet multiplies the suspension force by the chassis mass, so the constants are divided by
    // it here: 35 for the spring and 4 for the damper.
    tuning.m_suspensionStiffness = kSpring / kMass;
    tuning.m_suspensionDamping = kDamper / kMass;
    // Compression and rebound get the same value because the engine's suspension takes a single
    // damper.
    tuning.m_suspensionCompression = kDamper / kMass;
    // This setting is in centimetres, hence 30 for 0.3 m.
    tuning.m_maxSuspensionTravelCm = kTravel * 100.0f;
    tuning.m_frictionSlip = 1.0f;
    // High enough not to act as a limit: the spring at full travel gives 35000 * 0.3 = 10500 N.
    tuning.m_maxSuspensionForce = 1.0e6f;
    // The world and the vehicles hold raw pointers to these objects, so each is allocated on its
    // own and stays put when the vectors grow.
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
    for (int i = 0; i < kVehicles; ++i) {
        btRigidBody::btRigidBodyConstructionInfo info(kMass, nullptr, &chassisShape, inertia);
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(Start(i));
        info.m_angularDamping = 0.5f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        btRigidBody* body = bodies.back().get();
        // Otherwise Bullet could put a slow car to sleep, and its simulation would stop while the
        // other benchmark's cars went on.
        body->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body);
        auto vehicle = std::make_unique<btRaycastVehicle>(tuning, body, &raycaster);
        // Axis indices for right, up and forward: x, z and y.
        vehicle->setCoordinateSystem(0, 2, 1);
        for (int w = 0; w < 4; ++w)
            vehicle->addWheel(btVector3(kWheelX[w], kWheelY[w], kWheelZ + kTravel), btVector3(0, 0, -1),
                              btVector3(-1, 0, 0), kTravel, kRadius, tuning, w < 2);
        // Wheel indices follow the order of the addWheel calls, so the wheels must exist before
        // force and steering are set.
        for (int w = 0; w < 4; ++w) {
            vehicle->applyEngineForce(-kDrive, w);
            vehicle->setSteeringValue(w < 2 ? kSteer : 0.0f, w);
        }
        // Registered as an action, the vehicle is updated by the world in each simulation step,
        // with no separate call in the timed loop.
        world.addAction(vehicle.get());
        vehicles.push_back(std::move(vehicle));
    }
    // Each call advances exactly one fixed step of a frame, because the step length equals the
    // time passed and at most one substep is allowed.
    for (auto _ : state)
        for (int f = 0; f < 60; ++f)
            world.stepSimulation(kFrame, 1, kFrame);
    // The vehicles and bodies are destroyed before the world, as they are declared after it, so
    // they are taken out first to leave it no dangling pointers. Vehicles go before the bodies
    // they act on.
    for (auto& vehicle : vehicles)
        world.removeAction(vehicle.get());
    for (auto& body : bodies)
        world.removeRigidBody(body.get());
    world.removeRigidBody(&ground);
    state.SetItemsProcessed(state.iterations() * kVehicles);
}

// A fixed iteration count adds "/iterations:10" to the reported name, and main looks the results
// up under that full name.
BENCHMARK(OurWheels)->Iterations(kSeconds)->Unit(benchmark::kMillisecond);
BENCHMARK(BulletRaycastVehicle)->Iterations(kSeconds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RateReporter reporter;
    // The reporter has times to look up only after this run, so the ratio table is filled
    // afterwards.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RatioTable table;
    table.AtMost(
        "16 vehicles' simulated second / 16 btRaycastVehicles (processor time)",
        Ratio(reporter.CpuTime("OurWheels/iterations:10"), reporter.CpuTime("BulletRaycastVehicle/iterations:10")),
        1.5);
    table.Print();
    benchmark::Shutdown();
    return 0;
}
