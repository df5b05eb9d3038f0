// Riding and driving control: the rig's gearbox timings, creature gaits by keys and condition, hard landings and
// the kick-down, bumps by speed and their push, the late steering the rig shows, the drive vector, the chassis
// pitch's stride, mouse steering and the tuning commands' answers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/entities/actor.h"
#include "game/entities/animation_controller.h"
#include "game/player/vehicles/riding_control.h"

namespace {

constexpr float kDt = 1.0f / 64.0f;  // exact in binary: the shift times fall between known frames
constexpr uint32_t kLeft = 0x1, kRight = 0x2, kForward = 0x4, kBackward = 0x8, kStrafeLeft = 0x400;
constexpr double kPi = 3.14159265358979323846;

struct Played {
    std::string name;
    float volume;
};
std::vector<Played> g_played;

// A physics character that reports one push of a given rotation along +x, and records the drive vectors sent.
class FakeBody final : public RiddenBody {
public:
    bool HasPush() override { return pushWaiting; }
    bool ApplyPush() override {
        pushWaiting = false;
        return true;
    }
    void ClearPush() override { pushWaiting = false; }
    bool PushOver() override { return false; }
    float PushAmount() override { return amount; }
    void PushDirection(double out[3]) override {
        out[0] = 1;
        out[1] = out[2] = 0;
    }
    void SetDriveVector(const double*) override { ++drives; }

    bool pushWaiting = false;
    float amount = 2.0f;
    int drives = 0;
};

class RidingControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_played.clear();
        saved_ = RidingSound();
        RidingSound().play = [](const char* name, float volume) { g_played.push_back({name, volume}); };
        RidingSound().playOn = nullptr;
        mount_.actorClass = 2;
        mount_.suspension = new VehicleSuspension;
        mount_.attributes[12] = 1000;
        frame_.mount = &mount_;
        frame_.now = 10.0;
        riding_.gearTime = 10.0;
    }
    void TearDown() override { RidingSound() = saved_; }

    // Frames of holding the bits until the gear changes; the time it changed (seconds from the start), -1 when it
    // did not within the limit.
    double TimeToShift(uint32_t bits, double limit = 2.0) {
        const double start = frame_.now;
        const int32_t before = riding_.gear;
        while (frame_.now - start < limit) {
            frame_.now += kDt;
            riding_.Update(frame_, bits, kDt);
            if (riding_.gear != before)
                return frame_.now - start;
        }
        return -1;
    }

    Actor mount_{UID{7, 0xA0000007u}, 0};
    RiderFrame frame_;
    RidingControl riding_;
    RidingSounds saved_;
};

// Each shift waits its time from the last change: up-shifts 0.4 s, down-shifts 0.25 s by default, the mount's
// attributes 179 and 190 (milliseconds) when given; a run slows by speed percent x the down time.
TEST_F(RidingControlTest, TheGearboxShiftsAfterItsTimes) {
    const struct {
        const char* name;
        int32_t startGear;
        uint32_t bits;
        int32_t upMs, downMs;
        std::vector<std::pair<int32_t, double>> shifts;  // gear reached, seconds after the previous change
    } rows[] = {
        {"ForwardFromIdle", 0, kForward, 0, 0, {{1, 0.4}, {2, 0.4}, {3, 0.4}}},
        {"BackwardFromIdle", 0, kBackward, 0, 0, {{4, 0.4}, {5, 0.4}}},
        {"ForwardFromBack", 4, kForward, 0, 0, {{0, 0.25}}},
        {"ForwardFromFastBack", 5, kForward, 0, 0, {{0, 0.25}}},
        {"BackwardFromRun", 3, kBackward, 0, 0, {{2, 0.25}, {1, 0.25}, {0, 0.25}}},
        {"OwnTimes", 0, kForward, 200, 100, {{1, 0.2}, {2, 0.2}}},
        {"OwnDownTime", 2, kBackward, 200, 100, {{1, 0.1}, {0, 0.1}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        riding_ = RidingControl{};
        riding_.gear = r.startGear;
        riding_.gearTime = frame_.now;
        mount_.attributes[179] = r.upMs;
        mount_.attributes[190] = r.downMs;
        for (const auto& [gear, after] : r.shifts) {
            const double t = TimeToShift(r.bits);
            EXPECT_EQ(riding_.gear, gear);
            EXPECT_GE(t, after - 1e-9);
            EXPECT_LT(t, after + kDt);
            EXPECT_EQ(riding_.gearTime, frame_.now);
        }
    }
    // Holding nothing never shifts.
    riding_ = RidingControl{};
    riding_.gearTime = frame_.now;
    EXPECT_EQ(TimeToShift(0, 1.0), -1);
}

TEST_F(RidingControlTest, TheJumpKeyDropsToIdleAtOnceAndAPushBackPitchesTheChassisBack) {
    riding_.gear = 2;
    frame_.jumpHeld = true;
    frame_.cameraMode = 2;
    riding_.Update(frame_, 0, kDt);
    EXPECT_EQ(riding_.gear, 0);
    EXPECT_EQ(riding_.previousGear, 2);
    // A push back from a forward gear adds backward for the chassis: a gait-change pitch of direction +1 (the pitch
    // flag is forward held), for the down-shift time.
    EXPECT_EQ(mount_.suspension->shakeDirection, 1);
    EXPECT_FLOAT_EQ(mount_.suspension->shakeDuration, 0.25f);
    // In idle the jump key holds nothing back.
    const double t = TimeToShift(kForward);
    EXPECT_EQ(riding_.gear, 1);
    EXPECT_GE(t, 0.4);
    EXPECT_LT(t, 0.4 + kDt);
}

// A creature mount's gait comes from the keys, the rider's speed mode and the mount's condition (attribute 12).
TEST_F(RidingControlTest, CreatureGaitsByKeysAndCondition) {
    mount_.actorClass = 1;
    const struct {
        const char* name;
        int32_t condition;
        int32_t speedMode;
        bool walkOnly;
        uint32_t bits;
        int32_t state;
    } rows[] = {
        {"RunMode", 1000, 2, false, kForward, ANIMSTATE_RUN},
        {"JogMode", 1000, 1, false, kForward, ANIMSTATE_JOG},
        {"WalkMode", 1000, 0, false, kForward, ANIMSTATE_WALK},
        {"HeldWalk", 1000, 2, true, kForward, ANIMSTATE_WALK},
        {"Condition24Walks", 24, 2, false, kForward, ANIMSTATE_WALK},
        {"Condition25Jogs", 25, 2, false, kForward, ANIMSTATE_JOG},
        {"Condition60JogsAtMost", 60, 2, false, kForward, ANIMSTATE_JOG},
        {"Condition100Runs", 100, 2, false, kForward, ANIMSTATE_RUN},
        {"NoConditionStands", 0, 2, false, kForward, ANIMSTATE_IDLE},
        {"Back", 1000, 2, false, kBackward, ANIMSTATE_BACK2},
        {"BackWalkOnly", 24, 2, false, kBackward, ANIMSTATE_BACK1},
        {"StrafeBeatsForward", 1000, 2, false, kForward | kStrafeLeft, ANIMSTATE_STRAFE_L2},
        {"StrafeWalkOnly", 1000, 2, true, 0x800, ANIMSTATE_STRAFE_R1},
        {"TurnLeft", 1000, 2, false, kLeft, ANIMSTATE_TURNLEFT},
        {"TurnRight", 1000, 2, false, kRight, ANIMSTATE_TURNRIGHT},
        {"Nothing", 1000, 2, false, 0, ANIMSTATE_IDLE},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        mount_.attributes[12] = r.condition;
        frame_.speedMode = r.speedMode;
        frame_.walkOnly = r.walkOnly;
        EXPECT_EQ(riding_.Update(frame_, r.bits, kDt), r.state);
    }
    // The turn keys turn at 135 degrees a second unless the rider turned already; not while steering is off.
    mount_.attributes[12] = 1000;
    riding_.Update(frame_, kLeft | kRight, 0.5f);
    EXPECT_FLOAT_EQ(riding_.turn, -675.0f);
    frame_.pendingTurn = 12.0f;
    riding_.Update(frame_, kLeft, 0.5f);
    EXPECT_FLOAT_EQ(riding_.turn, 12.0f);
    frame_.pendingTurn = 0;
    riding_.ready = 0;
    EXPECT_EQ(riding_.Update(frame_, kLeft, 0.5f), ANIMSTATE_IDLE);
    EXPECT_EQ(riding_.turn, 0.0f);
    // The rider's speed percent 0 stands too.
    riding_.ready = 1;
    frame_.riderSpeedPercent = 0;
    EXPECT_EQ(riding_.Update(frame_, kForward, kDt), ANIMSTATE_IDLE);
}

// A landing from high enough sounds by the drop; beyond 300 units the gear kicks down one and climbs back.
TEST_F(RidingControlTest, HardLandingsSoundAndKickDown) {
    const struct {
        const char* name;
        double drop;
        int played;
        float volume;
        uint8_t kickDown;
    } rows[] = {
        {"Drop50Silent", 50, 0, 0, 0},
        {"Drop100", 100, 1, 0.1f + 0.9f * 50.0f / 250.0f, 0},
        {"Drop300NoKickDown", 300, 1, 1.0f, 0},
        {"Drop351", 351, 1, 1.0f, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        g_played.clear();
        riding_ = RidingControl{};
        riding_.gear = 3;
        riding_.gearTime = frame_.now;
        riding_.takeoffHeight = 1000 + r.drop;
        riding_.landingHeight = 1000;
        riding_.Update(frame_, kForward, kDt);
        ASSERT_EQ(int(g_played.size()), r.played);
        if (r.played) {
            EXPECT_EQ(g_played[0].name, "car_hit_sm");
            EXPECT_FLOAT_EQ(g_played[0].volume, r.volume);
            EXPECT_EQ(riding_.takeoffHeight, 0);
        }
        EXPECT_EQ(riding_.kickDownState, r.kickDown);
    }
    // The kick-down of the 351 drop: run falls to jog after the down time, then climbs back to run after the up time,
    // and the kick-down ends.
    EXPECT_EQ(riding_.kickDownGear, 3);
    const double down = TimeToShift(kForward);
    EXPECT_EQ(riding_.gear, 2);
    EXPECT_NEAR(down, 0.25, kDt);
    EXPECT_EQ(riding_.kickDownState, 1);
    const double up = TimeToShift(kForward);
    EXPECT_EQ(riding_.gear, 3);
    EXPECT_NEAR(up, 0.4, kDt);
    EXPECT_EQ(riding_.kickDownState, 0);
    // Still in the air, nothing is heard yet.
    g_played.clear();
    riding_.takeoffHeight = 800;
    frame_.inAir = true;
    riding_.Update(frame_, kForward, kDt);
    EXPECT_TRUE(g_played.empty());
}

// A collision push while driving: the hit sound and the bump's rotation, rate and push by the ground speed.
TEST_F(RidingControlTest, BumpsByGroundSpeed) {
    const struct {
        const char* name;
        float mph;
        const char* sound;
        float rate, factor, speed;
    } rows[] = {
        {"Slow", 5.0f, "car_hit_sm", 450, 100, 50},
        {"JustAbove5", 5.01f, "car_hit_med", 900, 250, 100},
        {"Medium", 15.0f, "car_hit_med", 900, 250, 100},
        {"Fast", 20.0f, "car_hit_lg", 1800, 450, 200},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FakeBody body;
        body.pushWaiting = true;
        g_played.clear();
        riding_ = RidingControl{};
        riding_.gear = 2;
        *mount_.suspension = VehicleSuspension{};
        frame_.body = &body;
        frame_.groundSpeedMph = r.mph;
        frame_.cameraMode = 2;
        riding_.Update(frame_, 0, 0.0f);
        EXPECT_EQ(riding_.gear, 0) << "a bump drops the gear";
        ASSERT_EQ(g_played.size(), 1u);
        EXPECT_EQ(g_played[0].name, r.sound);
        EXPECT_EQ(g_played[0].volume, 1.0f);
        EXPECT_FLOAT_EQ(riding_.bumpLeft, 2.0f * r.factor);
        EXPECT_EQ(riding_.bumpRate, r.rate);
        EXPECT_FLOAT_EQ(riding_.bumpDistance, r.speed * r.factor / r.rate);
        EXPECT_EQ(mount_.suspension->shakeDirection, 1) << "bumped out of a forward gear";
        // The push moves a position along the bump direction at the bump speed, ending exactly at its distance.
        double at[3] = {0, 0, 0};
        riding_.ApplyBump(at, 0.01f);
        EXPECT_NEAR(at[0], r.speed * 0.01, 1e-5);
        riding_.ApplyBump(at, 10.0f);
        EXPECT_NEAR(at[0], r.speed * r.factor / r.rate, 1e-4);
        EXPECT_EQ(riding_.bumpDistance, 0.0f);
        riding_.ApplyBump(at, 1.0f);
        EXPECT_NEAR(at[0], r.speed * r.factor / r.rate, 1e-4);
    }
    // Out of a reverse gear the chassis pitches the other way; the bump's rotation turns the vehicle at its rate.
    FakeBody body;
    body.pushWaiting = true;
    riding_ = RidingControl{};
    riding_.gear = 4;
    *mount_.suspension = VehicleSuspension{};
    frame_.body = &body;
    frame_.groundSpeedMph = 1.0f;
    riding_.Update(frame_, 0, 0.1f);
    EXPECT_EQ(mount_.suspension->shakeDirection, -1);
    EXPECT_FLOAT_EQ(riding_.turn, 45.0f);  // 450 a second for 0.1 s
    EXPECT_FLOAT_EQ(riding_.bumpLeft, 200.0f - 45.0f);
}

// The steering moves at its rate within its limit; the rig shows it only once it was held past 0.05 s (at most 900
// a second) or travelled 50, and lets it go back only after 0.3 s without input.
TEST_F(RidingControlTest, TheShownSteeringFollowsLate) {
    mount_.attributes[183] = 300;
    for (int i = 0; i < 3; ++i)
        riding_.Update(frame_, kLeft, kDt);  // 0.047 s held
    EXPECT_FLOAT_EQ(riding_.steer, -3 * 300 * kDt);
    EXPECT_EQ(riding_.shownSteer, 0.0f);
    riding_.Update(frame_, kLeft, kDt);  // 0.0625 s
    EXPECT_FLOAT_EQ(riding_.steer, -4 * 300 * kDt);
    EXPECT_FLOAT_EQ(riding_.shownSteer, -900 * kDt) << "following at 900 a second";
    // Once it moved, it follows only while held longer than 0.1 s.
    for (int i = 0; i < 2; ++i)
        riding_.Update(frame_, kLeft, kDt);  // 0.094 s
    EXPECT_FLOAT_EQ(riding_.shownSteer, -900 * kDt);
    riding_.Update(frame_, kLeft, kDt);  // 0.109 s
    EXPECT_FLOAT_EQ(riding_.shownSteer, -2 * 900 * kDt);
    riding_.Update(frame_, kLeft, kDt);
    EXPECT_FLOAT_EQ(riding_.shownSteer, riding_.steer) << "caught up";
    EXPECT_FLOAT_EQ(riding_.steer, -8 * 300 * kDt);
    // Released: the steering returns at once, the shown steer waits 0.3 s.
    const float shown = riding_.shownSteer;
    for (int i = 0; i < 19; ++i)
        riding_.Update(frame_, 0, kDt);  // 0.297 s
    EXPECT_EQ(riding_.steer, 0.0f);
    EXPECT_EQ(riding_.shownSteer, shown);
    riding_.Update(frame_, 0, kDt);
    EXPECT_FLOAT_EQ(riding_.shownSteer, shown + 600 * kDt);

    // Full lock: the default limit 450 at the default rate 900.
    riding_ = RidingControl{};
    mount_.attributes[183] = 0;
    for (int i = 0; i < 64; ++i)
        riding_.Update(frame_, kRight, kDt);
    EXPECT_EQ(riding_.steer, 450.0f);
    EXPECT_EQ(riding_.shownSteer, 450.0f);
    // Driving forward turns the rider against the steering; reversing with it.
    riding_.gear = 1;
    riding_.gearTime = frame_.now;
    riding_.Update(frame_, kRight, kDt);
    EXPECT_FLOAT_EQ(riding_.turn, -450.0f * kDt);
    riding_.gear = 4;
    riding_.Update(frame_, kRight, kDt);
    EXPECT_FLOAT_EQ(riding_.turn, 450.0f * kDt);
}

TEST_F(RidingControlTest, TheDriveVectorIsSentOnlyWhenItChanges) {
    FakeBody body;
    frame_.body = &body;
    frame_.riderState = ANIMSTATE_IDLE;
    riding_.Update(frame_, kForward, kDt);
    EXPECT_EQ(body.drives, 1);
    EXPECT_EQ(riding_.driveFlags, 4);
    frame_.riderState = ANIMSTATE_WALK;
    riding_.Update(frame_, 0, kDt);
    EXPECT_EQ(body.drives, 1) << "still forward";
    riding_.Update(frame_, kLeft, kDt);
    EXPECT_EQ(body.drives, 2) << "steering while moving sends again";
    riding_.Update(frame_, kBackward, kDt);
    EXPECT_EQ(body.drives, 3);
    EXPECT_EQ(riding_.driveFlags, 0);
    // A mount that is no vehicle with a rig, and no mount: idle, nothing driven.
    delete mount_.suspension;
    mount_.suspension = nullptr;
    EXPECT_EQ(riding_.Update(frame_, kForward, kDt), ANIMSTATE_IDLE);
    frame_.mount = nullptr;
    EXPECT_EQ(riding_.Update(frame_, kForward, kDt), ANIMSTATE_IDLE);
    EXPECT_EQ(body.drives, 3);
}

TEST(VehicleRigStride, AmplitudeDurationAndMode) {
    const double radius = 40.0;
    const float full = float(std::atan(8.0 / radius) * 1800.0 / kPi);
    const struct {
        const char* name;
        bool bumped;
        double speed;
        float duration, change;
        float amplitude, doneDuration;
        uint8_t mode;
    } rows[] = {
        {"HalfChange", false, 100, 0.4f, 50, full * 0.5f, 0.4f, 1},
        {"ChangeAboveSpeedLimitedTo1", false, 100, 0.4f, 300, full, 0.4f, 1},
        {"NegativeChange", false, 100, 0.4f, -10, 0, 0.4f, 2},
        {"NoSpeed", false, 0, 0.4f, 50, 0, 0.4f, 2},
        {"NoDuration", false, 100, 0, 50, full * 0.5f, 0, 2},
        {"BumpDoubles", true, 100, 0.25f, 150, full * 1.5f * 2, 0.5f, 3},
        {"BumpLimitedTo2", true, 100, 0.25f, 900, full * 2 * 2, 0.5f, 3},
        {"BumpWithoutChange", true, 100, 0.25f, 0, 0, 0.25f, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        VehicleRig rig;
        rig.wheelRadius = radius;
        rig.strideActive = r.bumped;
        rig.SetStride(-1, r.speed, r.duration, r.change);
        EXPECT_EQ(rig.shakeDirection, -1);
        EXPECT_NEAR(rig.shakeAmplitude, r.amplitude, 1e-4);
        EXPECT_FLOAT_EQ(rig.shakeDuration, r.doneDuration);
        EXPECT_EQ(rig.shakeMode, r.mode);
        if (r.bumped && r.amplitude == 0) {
            EXPECT_EQ(rig.shakeTimeLeft, 0.0f);
        }
    }
    // A bump during a running pitch carries on from the pitch reached: at the top of the curve half the doubled
    // duration is left, for any phase the remaining time is finite.
    VehicleRig rig;
    rig.wheelRadius = radius;
    rig.strideActive = 1;
    rig.shakeMode = 1;
    rig.shakeOffset = full * 2;  // the top of a pitch that is as high as the new one
    rig.SetStride(1, 100, 0.5f, 100);
    EXPECT_NEAR(rig.shakeTimeLeft, 0.5f, 1e-5);
    rig.shakeMode = 1;
    rig.shakeOffset = 1e6f;
    rig.SetStride(1, 100, 0.5f, 100);
    EXPECT_TRUE(std::isfinite(rig.shakeTimeLeft));
    // Direction 0 clears it all.
    rig.SetStride(0, 100, 0.5f, 100);
    EXPECT_EQ(rig.shakeMode, 0);
    EXPECT_EQ(rig.strideActive, 0);
    EXPECT_EQ(rig.shakeAmplitude, 0.0f);
    EXPECT_EQ(rig.shakeDuration, 0.0f);
}

TEST(MouseSteering, TurnBitsAndFactorFromTheMouse) {
    const struct {
        const char* name;
        bool option;
        int32_t movement;
        uint32_t bitsIn, bitsOut;
        int factor;
    } rows[] = {
        {"OptionOffKeepsKeys", false, -20, kLeft | kForward, kLeft | kForward, 20},
        {"SlowLeft", true, -3, kRight | kForward, kLeft | kForward, 3},
        {"FastRight", true, 8, kLeft, kRight, 50},
        {"FastLeft", true, -9, 0, kLeft, 50},
        {"StillDropsTheKeys", true, 0, kLeft | kRight, 0, 3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        uint32_t bits = r.bitsIn;
        int32_t movement = r.movement;
        EXPECT_EQ(GetMouseSteering(r.option, &bits, &movement, 8.0f, 50, 3), r.factor);
        EXPECT_EQ(bits, r.bitsOut);
        EXPECT_EQ(movement, r.option ? 0 : r.movement);
    }
}

TEST(VehicleTuningCommands, Answers) {
    char out[128];
    CarMouseSteeringAnswer(8.0f, 3, 50, out, sizeof out);
    EXPECT_STREQ(out, "carmousesteering fastThresold=8.000000 slowMult=0.150000 fastMult=2.500000");
    const struct { int given, stored; } rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {-1, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(CarShowPredictorValue(r.given, out, sizeof out), r.stored);
        EXPECT_EQ(std::string(out), "carshowpredictor = " + std::to_string(r.given));
    }
}

}  // namespace
