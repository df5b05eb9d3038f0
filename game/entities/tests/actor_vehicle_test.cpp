// Vehicle actors: wheels that miss the ground, the bounce by volume and damage, the steering value's rates, the bump
// shake and the vehicle records.
#include <gtest/gtest.h>

#include <cmath>

#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/tests/actor_test_support.h"
#include "scene/v3d_object.h"

namespace actortest {
namespace {

class ActorVehicleTest : public ActorTest {
protected:
    // A vehicle whose wheel animations have `frames` frames, its box given, primed by one pass over no ground.
    Actor* Vehicle(double width, double length, double height, int frames = 10) {
        ++made_;
        Actor* a = MakeActor(nullptr, false, UID{uint32_t(100 + made_), 0xA0000100u + uint32_t(made_)});
        a->actorClass = 2;
        a->attributes[16] = 1000;
        a->SetUpVehicleParts();
        EXPECT_NE(a->suspension, nullptr);
        VehicleSuspension& s = *a->suspension;
        s.width = width, s.length = length, s.height = height;
        s.cornersReady = true;
        for (int32_t& n : s.frameCount)
            n = frames;
        a->UpdateSuspension(false, 0.0f);
        return a;
    }
    int made_ = 0;
};

TEST_F(ActorVehicleTest, WheelsMissingTheGroundExtendFully) {
    Actor* a = Vehicle(100, 200, 50);
    ASSERT_TRUE(a->IsVehicleWithSuspension());
    const VehicleSuspension& s = *a->suspension;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.compression[i], 0.0f) << "the first pass only primes";
        EXPECT_EQ(s.frame[i], 5.0f);
    }
    a->UpdateSuspension(false, 0.1f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.compression[i], 20.0f);
        EXPECT_EQ(s.frame[i], 9.0f) << "the animation's last frame";
        EXPECT_FALSE(s.contact[i]);
    }
}

// Wheels at rest skip their passes only while the body stays where they settled: a vehicle driven on over level
// ground (every pass as still as the last) keeps its wheel points under it.
TEST_F(ActorVehicleTest, SettledWheelsFollowTheBodyThatMoves) {
    Actor* a = Vehicle(100, 200, 50);
    V3DOBJECT body{};  // a bare record: its position is all the pass reads of it
    a->sceneObject = &body;
    const double here[3] = {1000, 2000, 0}, further[3] = {1500, 2000, 0};
    V3D_SetObjectPosition(&body, here);
    const VehicleSuspension& s = *a->suspension;
    a->UpdateSuspension(true, 0.1f);
    a->UpdateSuspension(true, 0.1f);
    ASSERT_TRUE(s.settled);
    EXPECT_NEAR(s.wheelPositions[0][0], 1000 + s.corners[0][0], 1e-6);
    V3D_SetObjectPosition(&body, further);
    a->UpdateSuspension(true, 0.1f);
    EXPECT_NEAR(s.wheelPositions[0][0], 1500 + s.corners[0][0], 1e-6);
    EXPECT_TRUE(s.settled) << "settled again where it stands";
    a->sceneObject = nullptr;
}

TEST_F(ActorVehicleTest, BounceByVolumeAndDamage) {
    // Frames go from 5 to 9 in dt: bounce = min(4 / dt / (10 / rate), 1) x gain, answered only above 0.2.
    const float damage = 250.0f * 0.8f / 249.0f + 1.2f;
    const struct {
        const char* name;
        double width, length, height;
        int32_t health;
        float dt, expected;
    } rows[] = {
        {"Exactly14MillionGain", 200, 350, 200, 1000, 0.01f, 0.4f},
        {"Exactly14MillionRate", 200, 350, 200, 1000, 0.02f, 4.0f / 0.02f / (10.0f / 0.04f) * 0.4f},
        {"Above14Million", 200, 350, 200.001, 1000, 0.02f, 4.0f / 0.02f / (10.0f / 0.02f) * 0.7f},
        {"SmallBelowThreshold", 10, 10, 10, 1000, 0.1f, 0.0f},
        {"WreckedGainClamped", 200, 350, 200, 0, 0.01f, std::fmin(0.4f * damage, 1.0f)},
        {"WreckedRateScaled", 10, 10, 10, 0, 0.05f,
         std::fmin(4.0f / 0.05f / (10.0f / (0.03f * damage)), 1.0f) * std::fmin(0.4f * damage, 1.0f)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Actor* a = Vehicle(r.width, r.length, r.height);
        a->attributes[16] = r.health;
        EXPECT_NEAR(a->UpdateSuspension(false, r.dt), r.expected, 1e-4f);
    }
    // No time passed or no frames: no bounce instead of a division by zero.
    Actor* still = Vehicle(200, 350, 200);
    EXPECT_EQ(still->UpdateSuspension(false, 0.0f), 0.0f);
    Actor* bare = Vehicle(200, 350, 200, 0);
    EXPECT_EQ(bare->UpdateSuspension(false, 0.01f), 0.0f);
}

TEST_F(ActorVehicleTest, FrozenSteeringRates) {
    Actor* a = MakeActor(nullptr, false);
    a->actorClass = 2;
    a->frozen = 1;
    const struct {
        int32_t from;
        int32_t expected;  // after 0.1 s
    } rows[] = {
        {0, 1600},             // toward 11471 at 16000 per second
        {11000, 11471},        // arrives without passing
        {20000, 19200},        // back at 8000 per second
        {-1000, -500 + 1600},  // a negative value is halved first
    };
    for (const auto& r : rows) {
        a->steering = r.from;
        a->UpdateSteering(0.1f);
        EXPECT_EQ(a->steering, r.expected) << r.from;
    }
}

TEST_F(ActorVehicleTest, BumpShake) {
    Actor* a = MakeActor(nullptr, false);
    a->actorClass = 2;
    a->SetUpVehicleParts();
    VehicleSuspension& s = *a->suspension;
    s.shakeDuration = 1.0f, s.shakeTimeLeft = 0.5f, s.shakeAmplitude = 10.0f, s.shakeMode = 1;
    // Half way the sine is at its top: the whole amplitude.
    EXPECT_TRUE(a->UpdateVehicleShake(0.2f, false));
    EXPECT_NEAR(s.shakeOffset, 10.0f, 1e-4f);
    EXPECT_NEAR(s.shakeTimeLeft, 0.3f, 1e-6f);
    EXPECT_TRUE(a->UpdateVehicleShake(0.5f, false));
    EXPECT_EQ(s.shakeTimeLeft, 0.0f);
    // At the end the offset is back to 0: finished.
    EXPECT_TRUE(a->UpdateVehicleShake(0.1f, false));
    EXPECT_FALSE(a->UpdateVehicleShake(0.1f, false));
    EXPECT_EQ(s.shakeMode, 2);
    // The own vehicle seen from the driver's seat (camera mode 7) does not shake.
    s.shakeDuration = 1.0f, s.shakeTimeLeft = 0.5f;
    CameraLink().mode = [] { return 7; };
    EXPECT_FALSE(a->UpdateVehicleShake(0.1f, true));
    EXPECT_EQ(s.shakeDuration, 0.0f);
}

int g_released = 0;

TEST_F(ActorVehicleTest, SoundAndAttachmentRecords) {
    Actor* walker = MakeActor(nullptr, false);
    walker->EnsureSoundRecord();
    walker->SetAttachmentState(1);
    walker->SetUpVehicleParts();
    EXPECT_EQ(walker->vehicleSound, nullptr);
    EXPECT_EQ(walker->vehicleAttachment, nullptr);
    EXPECT_EQ(walker->suspension, nullptr);

    Actor* car = MakeActor(nullptr, false, UID{2, 0xA0000002u});
    car->actorClass = 2;
    car->EnsureSoundRecord();
    ASSERT_NE(car->vehicleSound, nullptr);
    car->SetAttachmentState(1);
    ASSERT_NE(car->vehicleAttachment, nullptr);
    static int object = 0;
    g_released = 0;
    car->vehicleAttachment->object = &object;
    car->vehicleAttachment->active = true;
    car->vehicleAttachment->release = [](void* o) {
        EXPECT_EQ(o, &object);
        ++g_released;
    };
    car->SetAttachmentState(1);
    EXPECT_EQ(g_released, 0) << "the same state keeps the object";
    car->SetAttachmentState(2);
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(car->vehicleAttachment->object, nullptr);
    EXPECT_EQ(car->vehicleAttachment->state, 2);
}

// A model change resets the effects: the vehicle's sound record starts over, so the exhausts (which expire with the
// object's effects) are made again by the next update instead of being remembered as made.
TEST_F(ActorVehicleTest, ResetEffectsStartsTheSoundRecordOver) {
    Actor* car = MakeActor(nullptr, false, UID{3, 0xA0000003u});
    car->actorClass = 2;
    car->EnsureSoundRecord();
    ASSERT_NE(car->vehicleSound, nullptr);
    static int exhaust[2];  // stand-ins: the record only keeps the pointers
    car->vehicleSound->exhaust[0] = reinterpret_cast<V3DEFFECT*>(&exhaust[0]);
    car->vehicleSound->exhaust[1] = reinterpret_cast<V3DEFFECT*>(&exhaust[1]);
    car->vehicleSound->effectsCreated = true;
    car->vehicleSound->rangeSq = 4.0e6f;
    car->ResetEffects();
    EXPECT_EQ(car->vehicleSound->exhaust[0], nullptr);
    EXPECT_EQ(car->vehicleSound->exhaust[1], nullptr);
    EXPECT_FALSE(car->vehicleSound->effectsCreated);
    EXPECT_EQ(car->vehicleSound->engineSound, 0u);
    EXPECT_EQ(car->vehicleSound->rangeSq, 0.0f);
}

}  // namespace
}  // namespace actortest
