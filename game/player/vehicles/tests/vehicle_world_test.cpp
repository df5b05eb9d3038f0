// The sample buggy on the sample world, on Bullet, through the game's own pieces: its model, ".pxv" and suspension
// clips read from the sample archive, the archive's height field loaded as the game loads its terrain, the physics
// engine's scene over that terrain with the vehicle's own terrain collision; full throttle for three seconds, then
// steering; the engine speed, gear and sound variables following; the model drawn on the recording device with its
// wheels where the physics wheels are; and nothing left behind once the vehicle and its description are gone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/file_layer.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "game/entities/entity_links.h"
#include "game/entities/object_model.h"
#include "game/entities/world_environment.h"
#include "game/player/vehicles/vehicle_collidable.h"
#include "game/player/vehicles/vehicle_def.h"
#include "models/anim/v3d_anim.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/objects/physics_actor.h"
#include "physics/scene/install_physics_scenes.h"
#include "physics/scene/terrain_mgr.h"
#include "physics/scene/world_link.h"
#include "physics/vehicles/physics_vehicle.h"
#include "physics/vehicles/physics_vehicle_instance.h"
#include "platform/os/temp_dir.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "render/shaders/tests/shaders_test_support.h"
#include "render/v3d_format.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "tools/sample_data/sample_archive.h"
#include "tools/sample_data/sample_world.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
// On the hill's south-west flank, where the ground falls gently (about 3 degrees) the way the buggy drives.
constexpr double kStart[2] = {24000, 24000};
constexpr float kWheelRadius = 35.0f;  // the sample description's wheels, cm

// The sample archive with its world, written once for the program.
const std::string& ArchivePath() {
    static os::TempDir dir("zx_vehicle_world");
    static const std::string path = [] {
        const std::string p = dir.path() + "/data.yfs";
        return sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), p, {}, true) ? p : std::string();
    }();
    return path;
}

class VehicleWorldTest : public stest::ShadersTest {
protected:
    void SetUp() override {
        ShadersTest::SetUp();
        OpenRun(gfx::PixelShaderVersion(2, 0));
        ASSERT_FALSE(ArchivePath().empty());
        VF_Init();
        archive_ = VF_OpenDir(ArchivePath().c_str());
        ASSERT_NE(archive_, nullptr);

        // The terrain as the world load makes it: the height field its "hfield.cfg" describes.
        V3D_EnvironmentInit();
        V3D_InitSceneSystem();
        V3D_TerrainDataDir = archive_;
        terrain_ = CreateTerrain(nullptr);
        ASSERT_NE(terrain_, nullptr);
        world_ = V3D_CreateScene();
        ASSERT_NE(world_, nullptr);
        ASSERT_NE(V3D_AddTerrainObject(world_, terrain_), nullptr);

        // The physics engine as the program installs it: scenes, terrain collision, vehicles, the world link.
        ASSERT_TRUE(nx::SelectBackend("bullet"));
        InstallPhysicsScenes();
        InstallPhysicsVehicles();
        InstallPhysicsWorldLink();
        engine_ = IPhysicsEngine::Instance();
        ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
        const double origin[3] = {kStart[0], kStart[1], 0};
        scene_ = engine_->CreateScene(origin, world_, 0);
        ASSERT_NE(scene_, nullptr);
        engine_->Update(0.0f);
        actorsBefore_ = scene_->GetSdkScene()->getNbActors();
        meshesBefore_ = engine_->GetSDK()->getNbConvexMeshes();
        fieldsBefore_ = engine_->GetSDK()->getNbHeightFields();
        handlesBefore_ = PhysicsHandleMgr<IPhysicsCollidable>::LiveCount();

        // The vehicle kind from the archive: its description with the suspension clips beside it, and its model.
        // The model's material library reads its texture in the program's format.
        ResourceLink().textureFormats = [](const V3DFORMAT* formats[4]) {
            for (int i = 0; i < 4; ++i)
                formats[i] = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        };
        def_ = std::make_unique<VehicleDef>();
        ASSERT_TRUE(def_->Load(archive_, "vehicles\\buggy.pxv"));
        model_ = LoadModel(archive_, "vehicles\\buggy.v3c", false, false);
        ASSERT_NE(model_, nullptr);
        std::memset(&object_, 0, sizeof object_);
        object_.model = model_->model;
        object_.rotation = V3D_IdentityMatrix;
        object_.position[0] = kStart[0];
        object_.position[1] = kStart[1];
        object_.position[2] = sample_data::GroundHeight(kStart[0], kStart[1]);
    }
    void TearDown() override {
        vehicle_.reset();
        if (engine_) {
            engine_->Update(0.0f);
            engine_->Shutdown();
        }
        def_.reset();
        SetPhysicsWorldLink({});
        SetPhysicsObjectCreators({});
        SetPhysicsSceneFactories({});
        SetVehicleShapeLinks({});
        if (model_)
            FreeModel(model_, true);
        ResetEntityLinks();
        if (world_)
            V3D_DestroyScene(world_);
        if (terrain_)
            V3D_DestroyTerrain(terrain_);
        V3D_TerrainDataDir = nullptr;
        V3D_ShutdownSceneSystem();
        V3D_EnvironmentShutdown();
        if (archive_)
            VF_CloseDir(archive_);
        ShadersTest::TearDown();
    }

    // One frame: the engine steps the scene, then the collidable runs as its actor runs it.
    void Frame(float steer = 0.0f) {
        clock_ += kFrame;
        if (steer != 0.0f)
            vehicle_->SteerInput(kFrame, steer);
        engine_->Update(kFrame);
        vehicle_->SetClock(clock_);
        vehicle_->Update(kFrame, false);
        vehicle_->SyncSceneObject();
        engine_->UpdateScenesOnly(kFrame);
    }
    void Position(double out[3]) const { vehicle_->GetInstance()->GetPosition(out); }
    static float FloatVariable(VehicleCollidable* v, const char* name) {
        intptr_t value = 0;
        EXPECT_EQ(VehicleCollidable::GetSoundVariable(nullptr, v, name, &value), 2) << name;
        float f;
        const uint32_t bits = uint32_t(value);
        std::memcpy(&f, &bits, 4);
        return f;
    }
    static std::string TextVariable(VehicleCollidable* v, const char* name) {
        intptr_t value = 0;
        EXPECT_EQ(VehicleCollidable::GetSoundVariable(nullptr, v, name, &value), 1) << name;
        return value ? reinterpret_cast<const char*>(value) : "";
    }

    // Draws the model as the description draws it, the camera 10 m above the vehicle, and checks each wheel: its node
    // moved by the kept compression, turned by its spin, and drawn with its centre a wheel radius above the ground
    // under it. Answers the largest distance of a drawn wheel's centre from that height.
    float DrawAndCheckWheels() {
        camera_.doublePos = 1;
        for (int i = 0; i < 3; ++i)
            camera_.posD[i] = object_.position[i];
        camera_.posD[2] += 1000.0;
        float spin[VehicleDef::kWheels];
        for (int w = 0; w < VehicleDef::kWheels; ++w)
            spin[w] = vehicle_->GetWheelSpin(w);
        gfx::record::ClearLog();
        def_->DrawVehicle(&object_, spin, &camera_, nullptr);
        EXPECT_GE(rtest::Log({"DrawIndexedPrimitive"}).size(), 5u) << "body and wheels reach the device";
        float worst = 0.0f;
        for (int w = 0; w < VehicleDef::kWheels; ++w) {
            SCOPED_TRACE(w);
            V3DNODE* node = V3D_FindNode(sample_data::kVehicleWheelNodes[w], model_->model);
            if (!node) {
                ADD_FAILURE() << "no wheel node";
                continue;
            }
            const float* local = node->localMatrix.m;
            EXPECT_NEAR(local[11], vehicle_->GetSuspension(w), 1e-3f) << "the clip moves the wheel by the compression";
            EXPECT_FLOAT_EQ(local[3], 0.0f);
            EXPECT_FLOAT_EQ(local[7], 0.0f);
            const float a = spin[w] * 3.14159265f / 180.0f;
            EXPECT_NEAR(local[5], std::cos(a), 1e-4f);
            EXPECT_NEAR(local[9], std::sin(a), 1e-4f);
            // The wheel's mesh is kept where the wheel stands at rest: its centre drawn is the world matrix at that.
            const float* m = node->worldMatrix.m;
            const float* c = sample_data::kVehicleWheelAt[w];
            double drawn[3];
            for (int r = 0; r < 3; ++r)
                drawn[r] = camera_.posD[r] + m[4 * r] * c[0] + m[4 * r + 1] * c[1] + m[4 * r + 2] * c[2] + m[4 * r + 3];
            const double x = drawn[0], y = drawn[1], z = drawn[2];
            const double above = z - def_->GetModelHeightOffset() - sample_data::GroundHeight(x, y);
            worst = std::fmax(worst, float(std::fabs(above - kWheelRadius)));
        }
        return worst;
    }

    VFDIR* archive_ = nullptr;
    V3DTERRAIN* terrain_ = nullptr;
    V3DSCENE* world_ = nullptr;
    IPhysicsEngine* engine_ = nullptr;
    IPhysicsScene* scene_ = nullptr;
    uint32_t actorsBefore_ = 0, meshesBefore_ = 0, fieldsBefore_ = 0, handlesBefore_ = 0;
    std::unique_ptr<VehicleDef> def_;
    ObjectModel* model_ = nullptr;
    V3DOBJECT object_;
    std::unique_ptr<VehicleCollidable> vehicle_;
    double clock_ = 0.0;
};

TEST_F(VehicleWorldTest, SampleBuggyDrivesOverTheSampleTerrainAndLeavesNothingBehind) {
    // The archive's suspension clips came with the description.
    for (int w = 0; w < VehicleDef::kWheels; ++w) {
        ASSERT_NE(def_->GetSuspensionAnimation(w), nullptr) << w;
        EXPECT_GE(V3D_GetAnimFrameCount(def_->GetSuspensionAnimation(w)), 3) << w;
    }
    vehicle_ = std::make_unique<VehicleCollidable>();
    ASSERT_TRUE(vehicle_->Create(&object_, def_.get(), 7));
    const uint32_t handle = vehicle_->GetHandle();
    EXPECT_TRUE(PhysicsHandleMgr<IPhysicsCollidable>::IsValid(handle));
    engine_->Update(0.0f);  // the add event builds the chassis and starts its terrain collision
    double at[3];
    Position(at);
    EXPECT_TRUE(engine_->AnyTerrainMgr(at)) << "the vehicle carries its own terrain collision";
    EXPECT_GT(engine_->GetSDK()->getNbHeightFields(), fieldsBefore_) << "terrain pages around the vehicle";
    vehicle_->StartEngine();
    for (int i = 0; i < 90; ++i)
        Frame();  // dropped from 2 m, it settles on its springs

    // At rest each wheel hangs below its node by the spring's free length: travel less the target's share and the
    // quarter of the weight the spring carries (the centre of mass lies midway between the axles).
    IPhysicsVehicle* physics = def_->GetPhysics();
    const float travel = physics->GetSuspensionTravel(0) / 100.0f;
    const float carried = physics->GetMass() * 9.81f / 4.0f / physics->GetSuspensionSpring(0);
    const float restLength = (travel - physics->GetSuspensionTarget(0) * travel - carried) * 100.0f;
    for (int w = 0; w < VehicleDef::kWheels; ++w) {
        EXPECT_NEAR(vehicle_->GetInstance()->GetSuspensionCompression(w), -restLength, 1.5f) << w;
        EXPECT_NEAR(vehicle_->GetSuspension(w), -restLength, 1.5f) << w;
    }
    EXPECT_LT(DrawAndCheckWheels(), 4.0f) << "the drawn wheels stand on the ground";

    const float idle = vehicle_->GetRpm();
    EXPECT_NEAR(idle, def_->GetIdleRpm(), 200.0f);
    EXPECT_EQ(vehicle_->GetGear(), 0);
    EXPECT_EQ(TextVariable(vehicle_.get(), "vehicle_gear"), "first");
    double start[3];
    Position(start);
    float pose[16];
    vehicle_->GetInstance()->GetGlobalPose(pose);
    // The wheels' heading is the chassis's -y.
    const double heading[2] = {-pose[1], -pose[5]};

    vehicle_->SetThrottle(1.0f);
    float worstWheel = 0.0f;
    for (int i = 0; i < 180; ++i) {
        Frame();
        if (i % 20 == 19)
            worstWheel = std::fmax(worstWheel, DrawAndCheckWheels());
    }
    EXPECT_LT(worstWheel, 6.0f) << "the drawn wheels stay on the ground under full throttle";
    double driven[3];
    Position(driven);
    const double along = (driven[0] - start[0]) * heading[0] + (driven[1] - start[1]) * heading[1];
    EXPECT_GT(along, 1000.0) << "more than 10 m along its heading";
    EXPECT_GT(vehicle_->GetRpm(), idle);
    EXPECT_GT(vehicle_->GetGear(), 0);
    EXPECT_NE(TextVariable(vehicle_.get(), "vehicle_gear"), "first");
    EXPECT_GT(vehicle_->GetSpeed(), 5.0f);
    EXPECT_NEAR(FloatVariable(vehicle_.get(), "engine_rpm"), vehicle_->GetRpm() / def_->GetMaxRpm(), 1e-5f);
    EXPECT_NEAR(FloatVariable(vehicle_.get(), "vehicle_speed"), vehicle_->GetSpeed() / def_->GetMaxSpeed(), 1e-5f);
    EXPECT_NEAR(object_.position[0], driven[0], 1.0) << "the scene object follows the chassis";
    EXPECT_NEAR(object_.position[1], driven[1], 1.0);
    EXPECT_NEAR(driven[2] - sample_data::GroundHeight(driven[0], driven[1]),
                start[2] - sample_data::GroundHeight(start[0], start[1]), 10.0)
        << "it rides on the ground";

    // Steering: the front wheels turn and the car leaves its line.
    vehicle_->SetThrottle(0.3f);
    for (int i = 0; i < 60; ++i)
        Frame(1.0f);
    EXPECT_GT(vehicle_->GetSteer(), 0.1f);
    double turned[3];
    Position(turned);
    const double across = (turned[0] - driven[0]) * -heading[1] + (turned[1] - driven[1]) * heading[0];
    EXPECT_GT(std::fabs(across), 50.0) << "steering turns the car off its line";
    EXPECT_LT(DrawAndCheckWheels(), 6.0f);

    // Released: the chassis, its handle and its terrain collision go. The pages it used stay in the shared page cache
    // (and only there) until a terrain manager's sweep finds them idle: the player's, 600 steps on and a page away.
    vehicle_.reset();
    engine_->Update(0.0f);  // the destroy event
    EXPECT_FALSE(PhysicsHandleMgr<IPhysicsCollidable>::IsValid(handle));
    EXPECT_FALSE(engine_->AnyTerrainMgr(turned)) << "no terrain manager behind";
    const uint32_t cached = uint32_t(PhysicsTerrainMgrImpl::CachedPages());
    EXPECT_EQ(scene_->GetSdkScene()->getNbActors(), actorsBefore_ + cached);
    EXPECT_EQ(PhysicsHandleMgr<IPhysicsCollidable>::LiveCount(), handlesBefore_ + cached);
    double far[3] = {50000, 50000, 0};
    IPhysicsTerrainMgr* player = engine_->CreateTerrainMgr(scene_, far);
    ASSERT_NE(player, nullptr);
    engine_->Update(0.0f);
    for (int64_t i = 0; i <= PhysicsTerrainMgrImpl::kIdleSteps; ++i)
        engine_->UpdateScenesOnly(kFrame);
    far[0] += 8192;
    player->Update(far);
    engine_->Update(0.0f);
    for (int32_t x = 0; x <= 32768; x += 8192)
        for (int32_t y = 0; y <= 32768; y += 8192)
            EXPECT_FALSE(PhysicsTerrainMgrImpl::CachedPage(x, y))
                << "a page of the vehicle's grid at " << x << ", " << y;
    // What is left is the player's: its pages and its manager's own collidable.
    const uint32_t left = uint32_t(PhysicsTerrainMgrImpl::CachedPages());
    EXPECT_EQ(scene_->GetSdkScene()->getNbActors(), actorsBefore_ + left);
    EXPECT_EQ(engine_->GetSDK()->getNbHeightFields(), fieldsBefore_ + left);
    EXPECT_EQ(PhysicsHandleMgr<IPhysicsCollidable>::LiveCount(), handlesBefore_ + left + 1);
    engine_->RemoveTerrainMgr(player);
    // The description's cooked shapes go with it.
    def_.reset();
    EXPECT_EQ(engine_->GetSDK()->getNbConvexMeshes(), meshesBefore_);
}

}  // namespace
