// A vehicle collidable driven on Bullet through the real pieces: the sample world's vehicle description bound to a
// model with the standard wheel nodes, its instance made by the physics engine on scene 0, full throttle then steering,
// the engine model's speed, gear and sound variables following, and nothing left behind once it is gone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "game/player/vehicles/vehicle_actor.h"
#include "game/player/vehicles/vehicle_collidable.h"
#include "game/player/vehicles/vehicle_def.h"
#include "models/v3d_model.h"
#include "net/messages/tests/recording_buffer.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/file_stream.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/scene/physics_shape.h"
#include "physics/vehicles/physics_vehicle.h"
#include "physics/vehicles/physics_vehicle_instance.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "scene/v3d_object.h"
#include "tools/physics_test_scenes.h"
#include "tools/sample_data/sample_world.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

class Ground final : public IPhysicsCollidable {
public:
    Ground() : IPhysicsCollidable(kTerrain) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return false; }
    void Update(float, bool) override {}
};

// The body node becomes a box of the sample model's body, 1.8 x 4 x 0.7 m (its height comes from the description's
// chassis height, which the fixture sets to the body's middle); the wheels build no convex shape.
IPhysicsShape* BodyBox(V3DNODE* node, int32_t index) {
    if (std::strcmp(node->name, "body") != 0)
        return nullptr;
    IPhysicsShape* shape = NewPhysicsShape();
    const float pose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float bounds[6] = {-0.9f, -2.0f, 0.4f, 0.9f, 2.0f, 1.1f};
    if (shape && !shape->CreateBox(pose, bounds, index)) {
        delete shape;
        return nullptr;
    }
    return shape;
}

class VehicleDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nx::SelectBackend("bullet"));
        physics_tools::InstallTestScenes();
        InstallPhysicsVehicles();
        VehicleShapeLinks links = GetVehicleShapeLinks();
        links.buildFromNode = BodyBox;
        SetVehicleShapeLinks(links);
        engine_ = IPhysicsEngine::Instance();
        ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
        const double origin[3] = {0, 0, 0};
        scene_ = engine_->CreateScene(origin, nullptr, 0);
        ASSERT_NE(scene_, nullptr);
        ASSERT_EQ(engine_->GetScene(0), scene_);
        engine_->Update(0.0f);
        ASSERT_NE(physics_tools::AddBox(scene_, ground_.GetHandle(), kTerrain, {0, 0, -1}, {200, 200, 1}, 0), nullptr);
        actorsBefore_ = scene_->GetSdkScene()->getNbActors();

        // The sample world's vehicle: its model's nodes and the description its ".pxv" holds.
        model_ = V3D_CreateModel();
        V3DNODE* root = Node(nullptr, "root", 0, 0, 0);
        Node(root, "body", 0, 0, 0);
        for (int w = 0; w < 4; ++w) {
            const float* at = sample_data::kVehicleWheelAt[w];
            Node(root, sample_data::kVehicleWheelNodes[w], at[0], at[1], at[2]);
        }
        const std::vector<uint8_t> pxv = sample_data::SampleVehicleDescription();
        PhysicsMemoryStream stream(pxv.data(), pxv.size());
        ASSERT_TRUE(def_.Read(&stream, "vehicles\\buggy.pxv"));
        def_.SetUpshiftRpm(2500.0f);
        def_.SetDownshiftRpm(1200.0f);
        def_.BindToModel(model_);
        // The model's hull would stand at the body's own height (40 to 110 cm); the centred stand-in box is lifted there.
        def_.GetPhysics()->SetChassisHeight(75.0f);
        std::memset(&object_, 0, sizeof object_);
        object_.model = model_;
    }
    void TearDown() override {
        vehicle_.reset();
        if (engine_) {
            engine_->Update(0.0f);
            engine_->Shutdown();
        }
        V3D_FreeModel(model_);
        SetPhysicsObjectCreators({});
        SetPhysicsSceneFactories({});
        SetVehicleShapeLinks({});
    }
    V3DNODE* Node(V3DNODE* parent, const char* name, float x, float y, float z) {
        V3DNODE* node = V3D_CreateNode(0, name, 0, 0);
        node->baseMatrix.m[3] = x;
        node->baseMatrix.m[7] = y;
        node->baseMatrix.m[11] = z;
        V3D_AttachNode(parent, node, model_);
        return node;
    }
    // One frame: the engine steps the scene, then the collidable runs as its actor would run it.
    void Frame() {
        clock_ += kFrame;
        engine_->Update(kFrame);
        vehicle_->SetClock(clock_);
        vehicle_->Update(kFrame, false);
        vehicle_->SyncSceneObject();
        engine_->UpdateScenesOnly(kFrame);
    }
    void Run(float seconds, float steer = 0.0f) {
        for (int i = 0; i < int(seconds / kFrame); ++i) {
            if (steer != 0.0f)
                vehicle_->SteerInput(kFrame, steer);
            Frame();
        }
    }
    void Position(double out[3]) { vehicle_->GetInstance()->GetPosition(out); }
    static float FloatVariable(VehicleCollidable* v, const char* name) {
        intptr_t value = 0;
        EXPECT_EQ(VehicleCollidable::GetSoundVariable(nullptr, v, name, &value), 2) << name;
        float f;
        const uint32_t bits = uint32_t(value);
        std::memcpy(&f, &bits, 4);
        return f;
    }

    IPhysicsEngine* engine_ = nullptr;
    IPhysicsScene* scene_ = nullptr;
    Ground ground_;
    uint32_t actorsBefore_ = 0;
    V3DMODEL* model_ = nullptr;
    VehicleDef def_;
    V3DOBJECT object_;
    std::unique_ptr<VehicleCollidable> vehicle_;
    double clock_ = 0.0;
};

TEST_F(VehicleDriveTest, ThrottleThenSteerAndNothingLeftBehind) {
    vehicle_ = std::make_unique<VehicleCollidable>();
    ASSERT_TRUE(vehicle_->Create(&object_, &def_, 7));
    const uint32_t handle = vehicle_->GetHandle();
    EXPECT_TRUE(PhysicsHandleMgr<IPhysicsCollidable>::IsValid(handle));
    engine_->Update(0.0f);  // the add event builds the chassis
    ASSERT_EQ(scene_->GetSdkScene()->getNbActors(), actorsBefore_ + 1);
    vehicle_->StartEngine();
    Run(1.0f);  // settle on the springs
    const float idle = vehicle_->GetRpm();
    EXPECT_NEAR(idle, def_.GetIdleRpm(), 200.0f);
    double start[3];
    Position(start);

    vehicle_->SetThrottle(1.0f);
    Run(3.0f);
    double driven[3];
    Position(driven);
    // The wheels' heading is the chassis's -y.
    EXPECT_GT(start[1] - driven[1], 1000.0);
    EXPECT_NEAR(driven[0], start[0], 50.0);
    EXPECT_GT(vehicle_->GetRpm(), idle);
    EXPECT_GT(vehicle_->GetGear(), 0);
    EXPECT_GT(vehicle_->GetSpeed(), 5.0f);
    EXPECT_NEAR(FloatVariable(vehicle_.get(), "engine_rpm"), vehicle_->GetRpm() / def_.GetMaxRpm(), 1e-5f);
    EXPECT_NEAR(FloatVariable(vehicle_.get(), "vehicle_speed"), vehicle_->GetSpeed() / def_.GetMaxSpeed(), 1e-5f);
    EXPECT_NE(vehicle_->GetWheelSpin(0) + vehicle_->GetWheelSpin(3), 0.0f);
    // The scene object follows the chassis.
    EXPECT_NEAR(object_.position[1], driven[1], 1.0);

    vehicle_->SetThrottle(0.3f);
    Run(1.0f, 1.0f);
    EXPECT_GT(vehicle_->GetSteer(), 0.1f);
    double turned[3];
    Position(turned);
    EXPECT_GT(std::fabs(turned[0] - driven[0]), 50.0) << "steering turns the car off its line";

    vehicle_.reset();
    engine_->Update(0.0f);  // the destroy event
    EXPECT_FALSE(PhysicsHandleMgr<IPhysicsCollidable>::IsValid(handle));
    EXPECT_EQ(scene_->GetSdkScene()->getNbActors(), actorsBefore_);
}

// Until the physics step builds the chassis, the scene object keeps its place (the instance would answer the origin),
// so the chassis is built where the vehicle stands.
TEST_F(VehicleDriveTest, SceneObjectKeepsItsPlaceUntilTheChassisIsBuilt) {
    object_.position[0] = 150.0;
    object_.position[1] = -80.0;
    vehicle_ = std::make_unique<VehicleCollidable>();
    ASSERT_TRUE(vehicle_->Create(&object_, &def_, 7));
    vehicle_->SyncSceneObject();
    EXPECT_EQ(object_.position[0], 150.0);
    EXPECT_EQ(object_.position[1], -80.0);
    engine_->Update(0.0f);  // the add event builds the chassis
    double at[3];
    Position(at);
    EXPECT_NEAR(at[0], 150.0, 1.0);
    EXPECT_NEAR(at[1], -80.0, 1.0);
    vehicle_->SyncSceneObject();
    EXPECT_NEAR(object_.position[0], 150.0, 1.0);
}

// The sample buggy with its own shift points pulls away briskly: full throttle from rest covers more than 5 m in 2 s.
TEST_F(VehicleDriveTest, SampleBuggyPullsAwayBriskly) {
    const std::vector<uint8_t> pxv = sample_data::SampleVehicleDescription();
    PhysicsMemoryStream stream(pxv.data(), pxv.size());
    VehicleDef own;
    ASSERT_TRUE(own.Read(&stream, "vehicles\\buggy.pxv"));
    def_.SetUpshiftRpm(own.GetUpshiftRpm());
    def_.SetDownshiftRpm(own.GetDownshiftRpm());
    vehicle_ = std::make_unique<VehicleCollidable>();
    ASSERT_TRUE(vehicle_->Create(&object_, &def_, 7));
    engine_->Update(0.0f);  // the add event builds the chassis
    vehicle_->StartEngine();
    Run(1.0f);  // settle on the springs
    double start[3];
    Position(start);
    vehicle_->SetThrottle(1.0f);
    Run(2.0f);
    double driven[3];
    Position(driven);
    EXPECT_GT(std::hypot(driven[0] - start[0], driven[1] - start[1]), 500.0);
}

// The sample buggy as a vehicle actor driven by its controls: forward for three seconds carries it more than 10 m, its
// driver rides along, and its reports carry the control changes.
double g_clock = 0.0;

TEST_F(VehicleDriveTest, VehicleActorDrivenByItsControls) {
    VehicleLink().gameTime = [] { return g_clock; };
    CreateVehiclePool();
    {
        VehicleActor buggy(UID{120, 0xA0000001u}, &def_);
        buggy.sceneObject = &object_;
        buggy.slot = 44;
        auto* collidable = new VehicleCollidable;
        ASSERT_TRUE(collidable->Create(&object_, &def_, 0));
        buggy.AdoptCollidable(collidable);
        engine_->Update(0.0f);  // the add event builds the chassis
        Actor driver(UID{1, 7}, kEntityCharacter, true);
        driver.localPlayer = true;
        buggy.AddRider(&driver);
        EXPECT_EQ(buggy.GetDriver(), &driver);
        msgtest::RecordingBuffer wire;
        auto frame = [&](uint32_t controls) {
            clock_ += kFrame;
            g_clock = clock_;
            engine_->Update(kFrame);
            buggy.ApplyControls(kFrame, controls, false, 20, false, clock_);
            buggy.UpdateVehicle(kFrame);
            if (buggy.NeedsReport())
                buggy.SendReport(&wire, clock_);
            engine_->UpdateScenesOnly(kFrame);
        };
        for (int i = 0; i < 60; ++i)
            frame(0);  // settle on the springs
        double start[3];
        collidable->GetInstance()->GetPosition(start);
        for (int i = 0; i < 180; ++i)
            frame(MV_FORWARD);
        double driven[3];
        collidable->GetInstance()->GetPosition(driven);
        EXPECT_GT(std::hypot(driven[0] - start[0], driven[1] - start[1]), 1000.0) << "as the collidable at full throttle";
        EXPECT_NEAR(buggy.Pos.y, object_.position[1], 1e-6) << "the actor stands where its model is";
        EXPECT_NEAR(driver.Pos.y, object_.position[1], 1e-6) << "the driver rides along";
        const auto reports = wire.Messages();
        ASSERT_FALSE(reports.empty());
        size_t changes = 0;
        for (const auto& [id, body] : reports) {
            EXPECT_EQ(id, 2175);
            ASSERT_GE(body.size(), 45u);
            changes += body[44];
            EXPECT_EQ(body.size(), 45u + 7u * body[44]);
        }
        EXPECT_GE(changes, 2u) << "forward went on and the buggy stopped being still";
        buggy.RemoveRider(&driver);
        EXPECT_FALSE(collidable->IsRunning());
        buggy.sceneObject = nullptr;  // the object is the fixture's
    }
    DestroyVehiclePool();
    VehicleLink().gameTime = nullptr;
}

}  // namespace
