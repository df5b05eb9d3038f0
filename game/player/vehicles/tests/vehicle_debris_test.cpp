// Vehicle ground debris on the recording physics runtime and device: what is emitted (nothing at rest or off dirt
// and gravel, the gathering time, per wheel or per axle), the hardware-only switch deleting the system, and the
// instanced drawing in batches of at most 32000.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/object_model.h"
#include "game/player/vehicles/vehicle_debris.h"
#include "math/v3d_math.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/fluids/debris.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "render/shaders/v3d_instanced.h"
#include "render/v3d_camera.h"
#include "scene/scene_owners.h"
#include "scene/tests/object_test_support.h"
#include "tools/physics_test_scenes.h"

namespace {

// The surface under x: "dirt" below 1000, and the name a test sets beyond.
std::string g_farSurface;
const char* SurfaceAt(float x) {
    return x < 1000.0f ? "dirt" : g_farSurface.c_str();
}

int Particles() {
    return int(nx::record::LogTexts({"fluid.addParticles"}).size());
}

class VehicleDebrisTest : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ASSERT_TRUE(nx::SelectBackend("record"));
        nx::record::Reset();
        physics_tools::InstallTestScenes();
        engine_ = IPhysicsEngine::Instance();
        ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
        const double origin[3] = {0, 0, 0};
        physics_ = engine_->CreateScene(origin, nullptr, 0);
        ASSERT_NE(physics_, nullptr);
        V3D_SceneOwners().groundSurfaceAt = [](V3DTERRAIN*, float x, float, const char** surface) {
            *surface = SurfaceAt(x);
            return 0.0f;
        };
        V3D_AddTerrainObject(scene_, reinterpret_cast<V3DTERRAIN*>(&terrainRecord_));
        g_farSurface = "dirt";
        savedRandom_ = g_debrisRandom;
        g_debrisRandom = [] { return 16384; };
        // A rig 200 long and 100 wide, level, facing +y, at x.
        PlaceRig(0);
    }
    void TearDown() override {
        if (debris_.model) {
            delete debris_.model;  // the test's record; its model belongs to the fixture
            debris_.model = nullptr;
        }
        delete debris_.debris;
        debris_.debris = nullptr;
        g_debrisRandom = savedRandom_;
        engine_->Shutdown();
        nx::SelectBackend("bullet");
        // The pebbles are drawn instanced, through a program made on first use: it goes with the device (the next
        // case would draw through the old device's program).
        V3D_ShutdownNodeInstanced();
        ObjectTest::TearDown();
    }
    void PlaceRig(double x) {
        const double wheels[4][3] = {{x - 50, 100, 0}, {x + 50, 100, 0}, {x - 50, -100, 0}, {x + 50, -100, 0}};
        std::memcpy(rig_.wheelPositions, wheels, sizeof wheels);
    }
    // A fresh particle system (of the processor or the hardware variant), as a first draw builds it.
    void MakeSystem(bool hardware) {
        delete debris_.debris;
        debris_.elapsed = 0;
        debris_.hardware = hardware;
        debris_.capacity = hardware ? 1000 : 20;
        debris_.debris =
            new BriX::ParticleDebris(physics_->GetSdkScene(), hardware, 0.1f, 8.0f, 0.3f, 0.3f, debris_.capacity);
        ASSERT_NE(debris_.debris->GetFluid(), nullptr);
        debris_.emitter = debris_.debris->AddGroup();
        nx::record::ClearLog();
    }
    // The pebble model the draw would load: one box node "pebble".
    void GivePebbleModel() {
        debris_.model = new ObjectModel;
        debris_.model->model = Model(
            {objtest::BoxNode("base", "", objtest::kUnitBox), objtest::BoxNode("pebble", "base", objtest::kUnitBox)});
        ASSERT_NE(debris_.model->model, nullptr);
    }

    IPhysicsEngine* engine_ = nullptr;
    IPhysicsScene* physics_ = nullptr;
    int terrainRecord_ = 0;
    VehicleRig rig_;
    GroundDebris debris_;
    int (*savedRandom_)() = nullptr;
};

TEST_F(VehicleDebrisTest, EmissionByMotionGroundAndGatheredTime) {
    const double forward[3] = {0, 500, 0}, still[3] = {0, 0, 0};
    const struct {
        const char* name;
        bool four;
        double x;
        const char* far;
        const double* velocity;
        float dt;
        int particles;
        bool reset;
    } rows[] = {
        {"FourWheelsOnDirt", true, 0, "dirt", forward, 0.01f, 4, true},
        {"AxleMidpointsWithoutPairs", false, 0, "dirt", forward, 0.01f, 2, true},
        {"Gravel", true, 5000, "gravel", forward, 0.01f, 4, true},
        {"CapitalDirt", true, 5000, "Dirt", forward, 0.01f, 0, true},
        {"DirtRoad", true, 5000, "dirtroad", forward, 0.01f, 0, true},
        {"GRAVEL", true, 5000, "GRAVEL", forward, 0.01f, 0, true},
        {"AtRest", true, 0, "dirt", still, 0.5f, 0, false},
        // 20 x elapsed / 0.075 must reach 2: 0.0075 s (a float a hair below it stays short).
        {"Below0.0075s", true, 0, "dirt", forward, 0.0074f, 0, false},
        {"Past0.0075s", true, 0, "dirt", forward, 0.0076f, 4, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        MakeSystem(false);
        rig_.frontPair = rig_.rearPair = r.four;
        g_farSurface = r.far;
        PlaceRig(r.x);
        debris_.Emit(r.velocity, scene_, &rig_, r.dt);
        EXPECT_EQ(Particles(), r.particles);
        EXPECT_EQ(debris_.elapsed == 0.0f, r.reset);
    }
    // Standing still gathers at most a second; the first roll away throws one pebble a sample point.
    MakeSystem(false);
    rig_.frontPair = rig_.rearPair = true;
    PlaceRig(0);
    for (int i = 0; i < 100; ++i)
        debris_.Emit(still, scene_, &rig_, 100.0f);
    EXPECT_EQ(debris_.elapsed, GroundDebris::kMaxGathered);
    debris_.Emit(forward, scene_, &rig_, 0.01f);
    EXPECT_EQ(Particles(), 4);
    // Nothing without a system or a rig.
    debris_.Emit(forward, scene_, nullptr, 0.01f);
    EXPECT_EQ(Particles(), 4);
}

// With hardware physics each sample point throws speed x 0.5 pebbles (physics units a second): none below 200 world
// units a second, though the emission resets the gathered time.
TEST_F(VehicleDebrisTest, HardwareThrowsBySpeed) {
    MakeSystem(true);
    rig_.frontPair = rig_.rearPair = false;
    const double slow[3] = {0, 199, 0}, fast[3] = {0, 600, 0};
    debris_.Emit(slow, scene_, &rig_, 0.02f);  // 1000 x 0.02 / 5 = 4 due
    EXPECT_EQ(Particles(), 0);
    EXPECT_EQ(debris_.elapsed, 0.0f);
    debris_.Emit(fast, scene_, &rig_, 0.02f);
    EXPECT_EQ(Particles(), 2 * 3);
}

// On the real physics runtime, which ages a new pebble by the whole step that takes it: whatever the frame's length
// (a loaded machine's 0.8 s is far past the processor variant's 0.075 s life), what a frame threw is in the next
// frame's picture, and it still ends a little after its life.
TEST_F(VehicleDebrisTest, PebblesThrownOnAnyFrameAreDrawnOnceAndEnd) {
    engine_->Shutdown();
    ASSERT_TRUE(nx::SelectBackend("bullet"));
    engine_ = IPhysicsEngine::Instance();
    ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
    const double origin[3] = {0, 0, 0};
    physics_ = engine_->CreateScene(origin, nullptr, 0);
    ASSERT_NE(physics_, nullptr);
    const double forward[3] = {0, 500, 0}, still[3] = {0, 0, 0};
    const struct {
        const char* name;
        float frame;
    } rows[] = {{"Smooth", 1.0f / 60.0f}, {"Loaded", 0.8f}, {"OneSecondAndMore", 3.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        MakeSystem(false);
        rig_.frontPair = rig_.rearPair = true;
        debris_.Emit(forward, scene_, &rig_, r.frame);
        physics_->Simulate(r.frame);
        physics_->FetchResults();
        debris_.Emit(still, scene_, &rig_, r.frame);  // the next frame: nothing thrown, the pieces updated
        EXPECT_EQ(debris_.debris->GetGroup(debris_.emitter)->count, 4);
        // Smooth frames from here on: gone within the life and the one frame's allowance (and a step to spare).
        int frames = 0;
        while (debris_.debris->GetGroup(debris_.emitter)->count > 0 && frames < 200) {
            physics_->Simulate(1.0f / 60.0f);
            physics_->FetchResults();
            debris_.Emit(still, scene_, &rig_, 1.0f / 60.0f);
            ++frames;
        }
        EXPECT_LE(frames, int((0.075f + std::min(r.frame, 1.0f)) * 60.0f) + 2);
    }
}

TEST_F(VehicleDebrisTest, TurningTheProcessorVariantOffDeletesTheSystem) {
    GivePebbleModel();
    nx::record::SetHardwareVersion(0);
    ASSERT_TRUE(debris_.Create());
    EXPECT_EQ(debris_.capacity, 20u);
    EXPECT_NE(debris_.debris, nullptr);
    debris_.SetHardwareOnly(false);
    EXPECT_NE(debris_.debris, nullptr) << "no change keeps it";
    debris_.SetHardwareOnly(true);
    EXPECT_EQ(debris_.debris, nullptr);
    EXPECT_EQ(debris_.created, 0);
    // Without hardware physics nothing is built again while hardware only holds.
    EXPECT_FALSE(debris_.Create());
    EXPECT_EQ(debris_.debris, nullptr);
    debris_.SetHardwareOnly(false);
    EXPECT_TRUE(debris_.Create());
    // A runtime that refuses the particle fluid builds nothing, and the next draw asks again.
    debris_.SetHardwareOnly(true);
    debris_.SetHardwareOnly(false);
    nx::record::RefuseCalls("createFluid", 1);
    EXPECT_FALSE(debris_.Create());
    EXPECT_EQ(debris_.debris, nullptr);
    EXPECT_TRUE(debris_.Create());
}

TEST_F(VehicleDebrisTest, PebblesAreDrawnInstancedInBatchesOf32000) {
    V3DCAMERA camera{};
    camera.view = camera.proj = V3D_IdentityMatrix;
    camera.lookDir[2] = 1;
    // The first draw builds the system; nothing thrown yet, nothing drawn.
    GivePebbleModel();
    gfx::record::ClearLog();
    debris_.Draw(&camera);
    ASSERT_EQ(debris_.created, 1);
    EXPECT_TRUE(gfx::record::LogTexts({"DrawIndexedPrimitive"}).empty());
    const struct {
        const char* name;
        int count;
        std::vector<std::string> frequencies;  // stream 0's repeat count of each batch
    } rows[] = {
        {"One", 1, {"SetStreamSourceFreq 0 0x40000001"}},
        {"Exactly32000", 32000, {"SetStreamSourceFreq 0 0x40007D00"}},
        {"70000InThree",
         70000,
         {"SetStreamSourceFreq 0 0x40007D00", "SetStreamSourceFreq 0 0x40007D00", "SetStreamSourceFreq 0 0x40001770"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        BriX::DebrisGroup* group = debris_.debris->GetGroup(debris_.emitter);
        ASSERT_NE(group, nullptr);
        group->matrices.assign(size_t(r.count) * 12, 0.0f);
        group->lifeFractions.assign(size_t(r.count), 1.0f);
        group->randoms.assign(size_t(r.count), 1.0f);
        group->count = r.count;
        gfx::record::ClearLog();
        debris_.Draw(&camera);
        EXPECT_EQ(gfx::record::LogTexts({"DrawIndexedPrimitive"}).size(), r.frequencies.size());
        std::vector<std::string> repeats;
        for (const std::string& line : gfx::record::LogTexts({"SetStreamSourceFreq 0 0x4"}))
            repeats.push_back(line);
        EXPECT_EQ(repeats, r.frequencies);
    }
}

TEST_F(VehicleDebrisTest, AVehicleGetsItsRecordThroughTheActorLink) {
    Actor vehicle(UID{9, 0xA0000009u}, 0);
    vehicle.SetGroundEffects(true);
    EXPECT_EQ(vehicle.GetGroundEffects(), nullptr) << "not a vehicle";
    vehicle.actorClass = 2;
    vehicle.SetGroundEffects(true);
    EXPECT_EQ(vehicle.GetGroundEffects(), nullptr) << "the link is not filled";
    ActorLink().createGroundEffects = []() -> GroundEffects* { return new GroundDebris; };
    vehicle.SetGroundEffects(true);
    auto* made = static_cast<GroundDebris*>(vehicle.GetGroundEffects());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->hardwareOnly, 1);
    vehicle.SetGroundEffects(false);
    EXPECT_EQ(vehicle.GetGroundEffects(), made);
    EXPECT_EQ(made->hardwareOnly, 0);
    ActorLink().createGroundEffects = nullptr;
}

}  // namespace
