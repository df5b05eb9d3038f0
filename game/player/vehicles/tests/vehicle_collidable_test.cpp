// The vehicle collidable's engine model over a scripted vehicle instance: fixed steps and the pause rule, gears and
// engine speed, motor and brake torque, steering and self-centring, the kick, wheel spin and the sound variables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "game/player/vehicles/vehicle_collidable.h"
#include "game/player/vehicles/vehicle_def.h"
#include "models/v3d_model.h"
#include "physics/engine/collision_groups.h"
#include "physics/vehicles/physics_vehicle.h"
#include "platform/audio/audio.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "tools/clip_writer.h"
#include "tools/sound_program_writer.h"
#include "tools/test_rows.h"

namespace {

// What the collidable asks of and tells its instance.
class ScriptedInstance final : public IPhysicsVehicleInstance {
public:
    ScriptedInstance() : IPhysicsVehicleInstance(kVehicle) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float pose[16]) override { std::memset(pose, 0, 16 * sizeof(float)); }
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override { ++updates; }
    void Release() override { released = true; }
    float GetSpeed() const override { return speed; }
    float GetAxleSpeed(int32_t wheel) const override { return axle[wheel]; }
    float GetThrottle() const override { return motor; }
    void SetThrottle(float value) override {
        motor = value;
        torques.push_back(value);
    }
    void SetBrake(float value) override { brakes.push_back(value); }
    float GetSteerAngle() const override { return steerDegrees; }
    void SetSteerAngle(float radians) override { steers.push_back(radians); }
    void ApplyDriveTorques(float) override { ++steps; }
    void AddForceAtLocalPosition(const float force[3], const float position[3]) override {
        kicks.push_back({force[0], force[1], force[2], position[0], position[1], position[2]});
    }
    float GetSuspensionCompression(int32_t wheel) const override { return compression[wheel]; }

    float speed = 0, motor = 0, steerDegrees = 0;
    float axle[4] = {0, 0, 0, 0};
    float compression[4] = {0, 0, 0, 0};
    int updates = 0, steps = 0;
    bool released = false;
    std::vector<float> torques, brakes, steers;
    std::vector<std::vector<float>> kicks;
};

constexpr double kStep = VehicleCollidable::kStep;

class VehicleEngineTest : public ::testing::Test {
public:
    void SetUp() override {
        vehicle_ = std::make_unique<VehicleCollidable>();
        vehicle_->Attach(nullptr, &def_, nullptr);
        vehicle_->SetInstance(&instance_);
        Frame(0.0);  // the clock starts here
    }
    void TearDown() override {
        vehicle_.reset();
        EXPECT_TRUE(instance_.released);
    }
    // One frame at the game clock `clock`, seconds.
    void Frame(double clock, float dt = float(kStep)) {
        vehicle_->SetClock(clock);
        vehicle_->Update(dt, false);
    }
    // All four wheels turning at `speed` (radians per second).
    void Axles(float speed) {
        for (float& a : instance_.axle)
            a = speed;
    }

    VehicleDef def_;
    ScriptedInstance instance_;
    std::unique_ptr<VehicleCollidable> vehicle_;
};

TEST_F(VehicleEngineTest, StepsAndThePauseRule) {
    Frame(kStep);
    EXPECT_EQ(instance_.steps, 1) << "exactly 1/15 s takes one step";
    Frame(kStep * 1.5);
    EXPECT_EQ(instance_.steps, 1);
    Frame(kStep * 3.25);
    EXPECT_EQ(instance_.steps, 3) << "the half step left over counts";
    Axles(3.0f);
    Frame(kStep * 3.25 + 1.5);
    EXPECT_EQ(instance_.steps, 3) << "after a pause of more than 1 s nothing catches up";
    EXPECT_EQ(vehicle_->GetWheelSpin(0), 0.0f);
    EXPECT_EQ(instance_.updates, 5) << "the instance itself is updated every frame";
}

TEST_F(VehicleEngineTest, TwoVehiclesInOneFrameBothStep) {
    ScriptedInstance other;
    {
        VehicleCollidable second;
        second.Attach(nullptr, &def_, nullptr);
        second.SetInstance(&other);
        second.SetClock(0.0);
        second.Update(0.0f, false);
        // 0.36 s in four frames: five steps each.
        for (int frame = 1; frame <= 4; ++frame) {
            Frame(0.09 * frame);
            second.SetClock(0.09 * frame);
            second.Update(0.09f, false);
        }
    }
    EXPECT_EQ(instance_.steps, 5);
    EXPECT_EQ(other.steps, 5);
}

struct EngineCase {
    const char* name;
    std::function<void(VehicleEngineTest&, VehicleCollidable&, ScriptedInstance&)> prepare;
    int32_t gear;
    float rpm;
    float torque;  // the motor torque sent at the step
    float brake;   // the brake torque sent at the step
};

// Default description: ratios 2.66, 1.78, 1.3, 1.0, reverse -2.9, final drive 1, idle 1000, up 4000, down 1500, max
// 6000 rpm; all four wheels driven (share 0.25), so w = axle speed / 4 x 100.
const EngineCase kEngineCases[] = {
    {"IdleAtRest", [](auto&, auto&, auto&) {}, 0, 1000, 0, 50},
    // axle 20: w 500, rpm 2.66 x 500 + 1000 = 2330: no shift.
    {"FirstGearNoShift", [](auto& t, auto&, auto&) { t.Axles(20); }, 0, 2330, 0, 50},
    // axle 60: w 1500, 4990 in first, up to second: 1.78 x 1500 + 1000 = 3670.
    {"UpshiftOnce", [](auto& t, auto&, auto&) { t.Axles(60); }, 1, 3670, 0, 50},
    // Top gear stays top: 1.0 x 25000 + 1000 clamped to 6000.
    {"NeverPastTopGear", [](auto& t, auto& v, auto&) { t.Axles(1000), v.SetGear(3); }, 3, 6000, 0, 50},
    // Third gear at rest: idle 1000 is below 1500, down one gear only.
    {"DownshiftOnce", [](auto&, auto& v, auto&) { v.SetGear(2); }, 1, 1000, 0, 50},
    {"NeverBelowFirst", [](auto&, auto& v, auto&) { v.SetGear(0); }, 0, 1000, 0, 50},
    // Reverse ratio: -2.9 x 2500 + 1000, never shifted.
    {"ReverseNeverShifted", [](auto& t, auto& v, auto&) { t.Axles(100), v.SetGear(-1); }, -1, -6250, 0, 50},
    // Only wheel 3 driven, so its speed is divided by 1: w 1000, 2.66 x 1000 + 1000 = 3660.
    {"OneDrivenWheel",
     [](auto& t, auto&, auto&) {
         t.Axles(10);
         t.def_.GetPhysics()->SetMotorTorqueShare(0, 0), t.def_.GetPhysics()->SetMotorTorqueShare(1, 0);
         t.def_.GetPhysics()->SetMotorTorqueShare(2, 0);
     },
     0, 3660, 0, 50},
    {"NoDrivenWheelIdles",
     [](auto& t, auto&, auto&) {
         t.Axles(50);
         for (int i = 0; i < 4; ++i)
             t.def_.GetPhysics()->SetMotorTorqueShare(i, 0);
     },
     0, 1000, 0, 50},
    // Torque curve at 1000 rpm is 230: 230 x throttle x 0.05 on top of the last torque.
    {"ThrottleAddsCurve", [](auto&, auto& v, auto& i) { v.SetThrottle(1), i.motor = 20; }, 0, 1000, 31.5f, 50},
    {"ReverseSubtracts", [](auto&, auto& v, auto& i) { v.SetThrottle(2), v.SetReverse(true), i.motor = 20; }, 0, 1000,
     -3, 50},
    {"TorqueCapped", [](auto&, auto& v, auto& i) { v.SetThrottle(1), i.motor = 195; }, 0, 1000, 200, 50},
    {"ThrottleZeroNoTorque", [](auto&, auto&, auto& i) { i.motor = 120; }, 0, 1000, 0, 50},
    {"OverSpeedNoTorque", [](auto&, auto& v, auto& i) { v.SetThrottle(1), i.speed = 61; }, 0, 1000, 0, 50},
    // Brake: min(brake x 0.3 x 200, 200).
    {"BrakeScaled", [](auto&, auto& v, auto&) { v.SetBrake(1); }, 0, 1000, 0, 60},
    {"BrakeCapped", [](auto&, auto& v, auto&) { v.SetBrake(10); }, 0, 1000, 0, 200},
};

class EngineRow : public VehicleEngineTest, public testrows::WithRow<EngineCase> {
public:
    void Run() {
        const EngineCase& c = GetParam();
        c.prepare(*this, *vehicle_, instance_);
        Frame(kStep);
        ASSERT_EQ(instance_.steps, 1);
        EXPECT_EQ(vehicle_->GetGear(), c.gear);
        EXPECT_NEAR(vehicle_->GetRpm(), c.rpm, 0.01f);
        ASSERT_FALSE(instance_.torques.empty());
        EXPECT_NEAR(instance_.torques.back(), c.torque, 1e-4f);
        ASSERT_FALSE(instance_.brakes.empty());
        EXPECT_FLOAT_EQ(instance_.brakes.back(), c.brake);
    }
};

TEST(VehicleEngineModel, Table) {
    testrows::ForEachRow<EngineRow>(kEngineCases, testrows::kRowName);
}

TEST_F(VehicleEngineTest, UpshiftSetsTheShiftTimerAndOverSpeedIsShown) {
    Axles(60);
    instance_.speed = 70;
    Frame(kStep);
    EXPECT_FLOAT_EQ(vehicle_->GetShiftTimer(), 0.6f);
    EXPECT_EQ(vehicle_->GetOverSpeed(), 1.0f);
}

// ---- Steering ----------------------------------------------------------------------------------------------------

TEST_F(VehicleEngineTest, SteerInputBySpeed) {
    // At rest the sensitivity is 1: 0 + 0.1 x 50 x 1 x rate 2 x 1 = 10 degrees.
    EXPECT_TRUE(vehicle_->SteerInput(0.1f, 1.0f));
    EXPECT_NEAR(vehicle_->GetSteer(), 10.0f * 0.017453292f, 1e-6f);
    // At 34 mph the sensitivity is 0.13, starting from the instance's 5 degrees: 5 + 0.1 x 50 x -1 x 2 x 0.13.
    instance_.speed = 34;
    instance_.steerDegrees = 5;
    vehicle_->SteerInput(0.1f, -1.0f);
    EXPECT_NEAR(vehicle_->GetSteer(), (5.0f - 1.3f) * 0.017453292f, 1e-6f);
    EXPECT_FLOAT_EQ(vehicle_->GetPhysicsSteer(), 5.0f);
    // Held to the lock, 45 degrees.
    instance_.speed = 0;
    vehicle_->SteerInput(1.0f, 1.0f);
    EXPECT_NEAR(vehicle_->GetSteer(), 45.0f * 0.017453292f, 1e-6f);
    EXPECT_NEAR(instance_.steers.back(), vehicle_->GetSteer(), 1e-7f);
    EXPECT_FALSE(vehicle_->SteerInput(0.1f, 0.0f));
}

struct CentreCase {
    const char* name;
    float steer;  // radians held before the frame
    bool input;   // steering given during the frame
    bool autoCentre;
    float expected;
};

// At 100 mph the return rate is 0.315 rad/s: 0.021 rad per step.
const CentreCase kCentreCases[] = {
    {"BelowTenDegreesReturns", 0.1f, false, false, 0.079f}, {"NegativeReturns", -0.1f, false, false, -0.079f},
    {"AboveTenDegreesHeld", 0.2f, false, false, 0.2f},      {"AutoCentreAtAnyAngle", 0.2f, false, true, 0.179f},
    {"NeverPastCentre", 0.01f, false, false, 0.0f},         {"InputHolds", 0.1f, true, false, 0.1f},
};

class CentreRow : public VehicleEngineTest, public testrows::WithRow<CentreCase> {
public:
    void Run() {
        const CentreCase& c = GetParam();
        instance_.speed = 100;
        vehicle_->SetAutoCentre(c.autoCentre);
        vehicle_->SetSteer(c.steer);
        if (c.input) {
            instance_.steerDegrees = c.steer / 0.017453292f;
            vehicle_->SteerInput(0.0f, 1.0f);
        }
        Frame(kStep);
        EXPECT_NEAR(vehicle_->GetSteer(), c.expected, 1e-5f);
    }
};

TEST(VehicleSteering, SelfCentring) {
    testrows::ForEachRow<CentreRow>(kCentreCases, testrows::kRowName);
}

// ---- Kick, wheel spin and the sound variables ------------------------------------------------------------------

TEST_F(VehicleEngineTest, KickAndWheelSpin) {
    vehicle_->RequestKick();
    instance_.axle[0] = 3.1415927f;
    instance_.axle[1] = -3.1415927f;
    instance_.axle[2] = 3.1415927f * 9;
    Frame(0.5, 0.5f);
    ASSERT_EQ(instance_.kicks.size(), 1u);
    EXPECT_EQ(instance_.kicks[0], (std::vector<float>{0, 0, 50 * 9.8f, 100, 0, 0}));
    EXPECT_NEAR(vehicle_->GetWheelSpin(0), 90.0f, 1e-3f);
    EXPECT_NEAR(vehicle_->GetWheelSpin(1), 270.0f, 1e-3f);
    EXPECT_NEAR(vehicle_->GetWheelSpin(2), 90.0f, 1e-2f);
    Frame(0.6);
    EXPECT_EQ(instance_.kicks.size(), 1u);
}

// The suspension of wheel 0 is posed from its animation by the compression the instance reports, and its wheel node
// turns with the axle.
TEST_F(VehicleEngineTest, SuspensionAndWheelsFollowThePhysics) {
    // Eleven frames lifting "susp_fl" one unit a frame; the other clips are missing.
    os::TempDir dir("zx_vehicle_anims");
    const clipwriter::Bytes clip =
        clipwriter::PackedTranslationClip("susp_fl", 11, 30, [](int k, float* at) { at[2] = float(k); });
    dir.Write("cars/anim/susp_fl.v3b", clip.out);
    VF_PushPath((dir.path() + "/").c_str(), nullptr);
    def_.LoadSuspensionAnimations("cars\\car.pxv", nullptr);
    VF_PopPath();
    ASSERT_NE(def_.GetSuspensionAnimation(0), nullptr);
    EXPECT_EQ(def_.GetSuspensionAnimation(1), nullptr);
    EXPECT_EQ(def_.GetTurnAnimation(), nullptr);

    V3DMODEL* model = V3D_CreateModel();
    V3DNODE* root = V3D_CreateNode(0, "base", 0, 0);
    V3D_AttachNode(nullptr, root, model);
    V3DNODE* spring = V3D_CreateNode(0, "susp_fl", 0, 0);
    V3D_AttachNode(root, spring, model);
    V3DNODE* wheel = V3D_CreateNode(0, "fl_wheel", 0, 0);
    V3D_AttachNode(root, wheel, model);
    def_.BindToModel(model);

    // The travel limit is 20 cm: fully extended (-20) shows frame n - 2 = 9, fully compressed (+20) frame 0. The
    // kept travel moves at most 1 cm a frame, so the frames below walk it there first; a reading of exactly 0 keeps
    // the last travel.
    const struct {
        float compression;
        float height;
    } rows[] = {{-20, 9}, {-10, 10 - 11 * 0.25f}, {0, 10 - 11 * 0.25f}, {20, 0}};
    double clock = 0.0;
    for (const auto& r : rows) {
        instance_.compression[0] = r.compression;
        for (int frame = 0; frame < 45; ++frame) {
            clock += 0.01;
            Frame(clock, 0.01f);
        }
        EXPECT_FLOAT_EQ(vehicle_->GetSuspension(0), r.compression == 0 ? -10.0f : r.compression);
        EXPECT_NEAR(spring->localMatrix.m[11], r.height, 1e-3f) << r.compression;
    }
    // A quarter turn of the axle: the wheel's node is turned 90 degrees about its x axis.
    instance_.axle[0] = 3.1415927f;
    Frame(clock + 0.5, 0.5f);
    EXPECT_NEAR(vehicle_->GetWheelSpin(0), 90.0f, 1e-3f);
    Frame(clock + 0.51, 0.0f);  // posed at the start of the next update
    EXPECT_NEAR(wheel->localMatrix.m[5], 0.0f, 1e-5f);
    EXPECT_NEAR(wheel->localMatrix.m[6], -1.0f, 1e-5f);
    EXPECT_NEAR(wheel->localMatrix.m[9], 1.0f, 1e-5f);
    vehicle_.reset();
    V3D_FreeModel(model);
}

int Ask(VehicleCollidable* v, const char* name, intptr_t* value) {
    return VehicleCollidable::GetSoundVariable(nullptr, v, name, value);
}

TEST_F(VehicleEngineTest, SoundVariables) {
    intptr_t value = 7;
    for (const char* name : {"materials", "engine_rpm", "vehicle_speed", "vehicle_running", "vehicle_forward",
                             "vehicle_reverse", "vehicle_gear", "other"}) {
        EXPECT_EQ(Ask(vehicle_.get(), name, &value), 0) << name;
        EXPECT_EQ(value, 0) << name;
    }
    EXPECT_EQ(Ask(nullptr, "vehicle_running", &value), 0);

    vehicle_->StartEngine();
    Axles(20);
    instance_.speed = 15;
    Frame(kStep);
    const struct {
        const char* name;
        int kind;
        float number;  // integer or float answers
        const char* text;
    } rows[] = {
        {"engine_rpm", 2, 2330.0f / 6000.0f, nullptr},
        {"vehicle_speed", 2, 0.25f, nullptr},
        {"vehicle_running", 0, 1, nullptr},
        {"vehicle_forward", 0, 1, nullptr},
        {"vehicle_reverse", 0, 0, nullptr},
        {"vehicle_gear", 1, 0, "first"},
        {"materials", 0, 0, nullptr},
        {"unknown", 0, 0, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(Ask(vehicle_.get(), r.name, &value), r.kind);
        if (r.kind == 1) {
            EXPECT_STREQ(reinterpret_cast<const char*>(value), r.text);
        } else if (r.kind == 2) {
            float f;
            const uint32_t bits = uint32_t(value);
            std::memcpy(&f, &bits, 4);
            EXPECT_NEAR(f, r.number, 1e-5f);
        } else {
            EXPECT_EQ(value, intptr_t(r.number));
        }
    }
    const struct {
        int32_t gear;
        const char* name;
    } gears[] = {{1, "second"}, {2, "third"}, {3, "fourth"}, {4, "fifth"}, {7, "fifth"}, {-1, "fifth"}};
    for (const auto& g : gears) {
        vehicle_->SetGear(g.gear);
        ASSERT_EQ(Ask(vehicle_.get(), "vehicle_gear", &value), 1);
        EXPECT_STREQ(reinterpret_cast<const char*>(value), g.name) << g.gear;
    }
    vehicle_->SetReverse(true);
    Ask(vehicle_.get(), "vehicle_reverse", &value);
    EXPECT_EQ(value, 1);
    vehicle_->StopEngine();
    EXPECT_EQ(Ask(vehicle_.get(), "vehicle_running", &value), 0);
    EXPECT_EQ(value, 0);
}

TEST(VehicleSoundProvider, RegisteredOnceInAFreeSlot) {
    VehicleCollidable::RegisterSoundVariables();
    const int id = VehicleCollidable::GetSoundProviderId();
    ASSERT_LT(id, 0);
    EXPECT_EQ(SoundMgr::GetVariableProviderById(id), &VehicleCollidable::GetSoundVariable);
    VehicleCollidable::RegisterSoundVariables();
    EXPECT_EQ(VehicleCollidable::GetSoundProviderId(), id);
    // A sound system started again has an empty table: the id it kept would name nothing, or another provider.
    SoundMgr::RemoveVariableProvider(id);
    VehicleCollidable::RegisterSoundVariables();
    const int again = VehicleCollidable::GetSoundProviderId();
    ASSERT_LT(again, 0);
    EXPECT_EQ(SoundMgr::GetVariableProviderById(again), &VehicleCollidable::GetSoundVariable);
}

// Collision sounds by impulse: the largest of the three sizes whose threshold the impulse's length passes.
class VehicleImpactTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(audio::SelectBackend("record"));
        audio::record::Reset();
        VF_PushPath((dir_.path() + "/").c_str(), nullptr);
        std::vector<std::pair<std::string, std::string>> programs;
        const std::string wait = sound_tools::Code().Op(4).I(5000).I(5000).Op(0).bytes();
        for (const char* n : {"car_hit_sm", "car_hit_med", "car_hit_lg"})
            programs.push_back({n, sound_tools::Program({{n}, wait, 3000.0f, {}})});
        dir_.Write("sounds.kxm", "");
        dir_.Write("a.wav", std::string("RIFF") + std::string(60, 'x'));
        Sound_SetPath(dir_.path().c_str());
        dir_.Write("sounds/sonmarch._ar", sound_tools::Archive(programs));
        char error[256];
        ASSERT_NE(SoundMgr::Init(error, sizeof error, nullptr), nullptr) << error;
        vehicle_ = std::make_unique<VehicleCollidable>();
        vehicle_->Attach(nullptr, &def_, nullptr);
        vehicle_->SetInstance(&instance_);
    }
    void TearDown() override {
        vehicle_.reset();
        SoundMgr::Shutdown();
        Sound_SetPath(nullptr);
        VF_PopPath();
        audio::record::Reset();
        audio::SelectBackend("openal");
    }
    static int Starts(const char* program) {
        const SoundProgram* p = SoundMgr::FindSoundDef(program);
        int n = 0;
        while (p && n < 20 && SoundMgr::CountRecentStarts(n + 1, p, 1e9f))
            ++n;
        return n;
    }

    os::TempDir dir_{"zx_vehicle_hits"};
    VehicleDef def_;
    ScriptedInstance instance_;
    std::unique_ptr<VehicleCollidable> vehicle_;
};

TEST_F(VehicleImpactTest, TheLargestPassedThresholdPlaysOnce) {
    // Default thresholds 300000, 500000 and 800000; the length of the impulse counts, and only above a threshold.
    const struct {
        const char* name;
        float impulse[3];
        int size;  // -1: no sound
    } rows[] = {
        {"Soft", {0, 0, 299999}, -1},
        {"ExactlySmall", {300000, 0, 0}, -1},
        {"Small", {0, 300001, 0}, 0},
        {"LengthNotLargestAxis", {300000, 400000, 0}, 0},  // exactly 500000 long
        {"Medium", {400000, 400000, 0}, 1},                // 565685 long
        {"NegativeAxes", {0, -600000, 0}, 1},
        {"Large", {-500000, 500000, 500000}, 2},  // 866025 long
        {"Huge", {0, 0, 1e12f}, 2},
    };
    const char* programs[3] = {"car_hit_sm", "car_hit_med", "car_hit_lg"};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        int before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = Starts(programs[i]);
        vehicle_->OnImpact(nullptr, r.impulse);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Starts(programs[i]) - before[i], i == r.size ? 1 : 0) << programs[i];
    }
    vehicle_->OnImpact(nullptr, nullptr);  // nothing to measure
    VehicleCollidable bare;
    const float hard[3] = {0, 0, 1e9f};
    bare.OnImpact(nullptr, hard);  // no description: no sound
    EXPECT_EQ(Starts(programs[2]), 2);
}

}  // namespace
