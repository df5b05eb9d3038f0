// The controller base and the follow, rotate and over-the-shoulder cameras, with scripted collision answers and
// player events.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "game/entities/animation_controller.h"
#include "game/player/camera/camera_facade.h"
#include "game/player/camera/follow_camera.h"
#include "game/player/camera/shoulder_camera.h"
#include "game/player/camera/tests/camera_test_support.h"
#include "game/player/player_events.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"

namespace {

using namespace velmora::camera;
using camtest::ExpectNear3;
using camtest::ScriptedCollision;
using camtest::SteppedClock;

using camtest::kPi;

class ControllerTest : public camtest::CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        SetMaxFollowDistance(kDefaultMaxFollowDistance);
    }
    void TearDown() override {
        SetMaxFollowDistance(kDefaultMaxFollowDistance);
        CameraFixture::TearDown();
    }
    // The player's events as the player raises them.
    static void Moved(double x, double y, double z, double vx = 0) {
        const double position[3] = {x, y, z}, movement[3] = {vx, 0, 0};
        RaisePlayerMoved(position, movement);
    }
    static void Heading(float cameraTerms) { RaisePlayerHeading(cameraTerms + 900.0f); }
    static void Combat(bool on) { RaisePlayerCombatMode(on ? 1 : 0); }
    static Vec3d RecordPosition(V3DCAMERA* record) {
        double p[3];
        V3D_GetCameraPositionD(p, record);
        return Vec3d(p[0], p[1], p[2]);
    }
};

TEST_F(ControllerTest, BaseAnglesProjectionAndQueries) {
    BasicCameraController camera;
    // Headings wrap into [0, 3600); pitches clamp to the limits; non-finite values change nothing.
    const std::pair<float, float> headings[] = {{-10, 3590}, {7205, 5}, {3600, 0}, {-3600, 0}, {1800, 1800}};
    for (const auto& [given, stored] : headings) {
        camera.SetHeading(given);
        EXPECT_FLOAT_EQ(camera.GetHeading(), stored) << given;
    }
    camera.SetHeading(NAN);
    EXPECT_FLOAT_EQ(camera.GetHeading(), 1800);
    camera.SetPitch(1000);
    EXPECT_EQ(camera.GetPitch(), 800);
    camera.SetPitch(-900);
    EXPECT_EQ(camera.GetPitch(), -800);
    EXPECT_EQ(camera.AddPitch(100), -700);

    // Orientation rows at heading 900 (looking along +y), pitch 0: right +x, forward +y, up +z.
    camera.SetPitch(0);
    camera.SetHeading(900);
    ExpectNear3(Vec3d(camera.GetOrientation().m[0]), Vec3d(1, 0, 0), 1e-6);
    ExpectNear3(Vec3d(camera.GetForwardVector()), Vec3d(0, 1, 0), 1e-6);
    ExpectNear3(Vec3d(camera.GetOrientation().m[2]), Vec3d(0, 0, 1), 1e-6);

    // Projection: field of view 550 at zoom 2 stores 275 as the vertical angle; the horizontal follows 4:3.
    ASSERT_TRUE(camera.Initialize(0, 0, 800, 600, 10, 100000));
    V3DCAMERA* record = camera.GetCameraRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, 2);
    EXPECT_EQ(record->intAngles, 0);
    EXPECT_EQ(record->vpCentreX, 400);
    EXPECT_EQ(record->vpHalfHeight, 300);
    camera.SetZoomFactor(2);
    EXPECT_EQ(record->fovY, 275);
    const double half = 27.5 * 0.5 * kPi / 180;
    const double derived = 2 * std::atan(std::tan(half) * 800.0 / 600.0) * 180 / kPi * 10;
    EXPECT_NEAR(camera.GetDerivedFieldOfView(), derived, 1e-3);
    EXPECT_EQ(record->fovX, int(derived));
    EXPECT_NEAR(camera.GetCollisionRadius(), 10 / std::cos(derived * 0.5 * kPi / 1800) + 7.5, 1e-4);
    camera.SetZoomFactor(0);  // no angle: refused
    EXPECT_EQ(camera.GetZoomFactor(), 2);

    // A ray that hits nothing ends exactly at start + dir * length; the masks are the camera's.
    const Vec3d start(1000.5, -20.25, 300);
    const Vec3f dir(0.6f, 0.8f, 0);
    Vec3d end;
    float distance = 0;
    EXPECT_FALSE(camera.CastRay(start, dir, 500, &end, &distance));
    EXPECT_EQ(ScriptedCollision::lastMask, 0x8FFFFBF9u);
    EXPECT_EQ(end, start + Vec3d(dir) * 500.0);
    EXPECT_EQ(distance, 500);
    ScriptedCollision::HitAt(start, dir, 100, 400, true);
    EXPECT_TRUE(camera.SweepSphere(start, 17, dir, 400, &end, &distance));
    EXPECT_EQ(ScriptedCollision::lastMask, 0x83FFFBF9u);
    EXPECT_EQ(ScriptedCollision::lastRadius, 17);
    EXPECT_FLOAT_EQ(distance, 100);
    ExpectNear3(end, start + Vec3d(dir) * 100.0, 1e-4);
    // Without a collision table nothing is hit.
    ScriptedCollision::Uninstall();
    EXPECT_FALSE(camera.SweepSphere(start, 17, dir, 400, &end, &distance));

    // Look-at a point below: the forward row points there, the look vectors go to the record, look-vector mode.
    camera.SetPosition(Vec3d(0, 0, 100));
    camera.LookAt(Vec3d(100, 0, 0));
    ExpectNear3(Vec3d(camera.GetForwardVector()), Vec3d(std::sqrt(0.5), 0, -std::sqrt(0.5)), 1e-6);
    EXPECT_EQ(camera.GetUpdateFunction(), &V3D_UpdateCameraLookAt);
    camera.Update(0);
    EXPECT_NEAR(record->lookDir[2], -std::sqrt(0.5), 1e-6);
    // AddHeading selects angles mode again.
    camera.AddHeading(10);
    EXPECT_EQ(camera.GetUpdateFunction(), &V3D_UpdateCamera);

    // Free-fly moves act on the record along its own vectors.
    V3D_SetCameraPositionD(record, 10, 20, 30);
    V3D_SetCameraAngles(record, 900, 0, 0);  // looking along +y
    V3D_UpdateCamera(record);
    camera.MoveForward(50);
    ExpectNear3(RecordPosition(record), Vec3d(10, 70, 30), 1e-4);
    camera.MoveUp(5);
    ExpectNear3(RecordPosition(record), Vec3d(10, 70, 35), 1e-4);
    camera.MoveRight(10);
    ExpectNear3(RecordPosition(record), Vec3d(20, 70, 35), 1e-4);
    // A quarter turn about the world's up turns the forward row from +y to -x.
    camera.SetHeading(900);
    camera.SetPitch(0);
    camera.TurnAboutWorldUp(float(kPi / 2));
    ExpectNear3(Vec3d(camera.GetForwardVector()), Vec3d(-1, 0, 0), 1e-6);
    EXPECT_NEAR(record->lookDir[0], -1, 1e-6);
}

// A look at a point straight or nearly straight above or below stays a rotation: rows of unit length, square to
// each other and right-handed, the forward row along the look, the right row level and the up row on the world's
// up side.
TEST_F(ControllerTest, LookAtNearlyVerticalStaysARotation) {
    struct Row {
        const char* name;
        Vec3d point;
        float headingBefore;  // the right row before the look comes from this heading (-1: the first rows)
    } const rows[] = {
        {"a hair off straight down from the first rows", Vec3d(0.001, 0, 0), -1},
        {"a hair off straight down, turned", Vec3d(0.001, 0.0005, 0), 900},
        {"straight down", Vec3d(0, 0, 0), 300},
        {"straight down from the first rows", Vec3d(0, 0, 0), -1},
        {"a hair off straight up", Vec3d(-0.002, 0.001, 2000), 1800},
        {"steeply down", Vec3d(5, 3, 0), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BasicCameraController camera;
        if (row.headingBefore >= 0)
            camera.SetHeading(row.headingBefore);
        camera.SetPosition(Vec3d(0, 0, 1000));
        camera.LookAt(row.point);
        const Mat3f& m = camera.GetOrientation();
        const Vec3d right(m.m[0]), forward(m.m[1]), up(m.m[2]);
        const Vec3d towards = (row.point - Vec3d(0, 0, 1000)) / (row.point - Vec3d(0, 0, 1000)).Magnitude();
        ExpectNear3(forward, towards, 1e-6);
        EXPECT_NEAR(right.Magnitude(), 1, 1e-6);
        EXPECT_NEAR(up.Magnitude(), 1, 1e-6);
        EXPECT_NEAR(right.Dot(forward), 0, 1e-6);
        EXPECT_NEAR(right.Dot(up), 0, 1e-6);
        EXPECT_NEAR(forward.Dot(up), 0, 1e-6);
        ExpectNear3(right.Cross(forward), up, 1e-6);
        EXPECT_NEAR(right.z, 0, 1e-6);
        EXPECT_GE(up.z, -1e-6);
    }
}

TEST_F(ControllerTest, FollowHangsBehindTheEyeAndIsPulledIn) {
    FollowCameraController follow;
    ASSERT_TRUE(follow.Initialize(0, 0, 800, 600, 10, 100000));
    // No facade: the follow distance is the starting 260.
    player.eyeHeight = 160;
    Moved(1000, 2000, 0);
    Heading(900);  // the player looks along +y
    ExpectNear3(follow.EyePoint(), Vec3d(1000, 2000, 160), 0);
    EXPECT_EQ(follow.PlayerHeading(), 900);

    // Nothing hit: 260 behind the eye, free.
    follow.Update(0.02f);
    float distance = 0;
    EXPECT_EQ(follow.GetDistanceState(&distance), 1);
    EXPECT_EQ(distance, 260);
    V3DCAMERA* record = follow.GetCameraRecord();
    ExpectNear3(RecordPosition(record), Vec3d(1000, 2000 - 260, 160), 1e-3);
    EXPECT_EQ(record->angles[0], 900);
    // The record looks from the camera towards the eye.
    EXPECT_NEAR(record->lookDir[1], 1, 1e-5);
    EXPECT_NEAR(ScriptedCollision::lastRadius, follow.GetCollisionRadius(), 0);

    // Hits at 55 (45 left: in the eye point) and at 70 (60 out, pulled in).
    const Vec3f back(0, -1, 0);
    ScriptedCollision::HitAt(follow.EyePoint(), back, 55, 260, true);
    follow.Update(0.02f);
    EXPECT_EQ(follow.GetDistanceState(&distance), 0);
    EXPECT_FLOAT_EQ(distance, 45);
    ExpectNear3(RecordPosition(record), follow.EyePoint(), 1e-6);
    ScriptedCollision::HitAt(follow.EyePoint(), back, 70, 260, true);
    follow.Update(0.02f);
    EXPECT_EQ(follow.GetDistanceState(&distance), 2);
    EXPECT_FLOAT_EQ(distance, 60);
    ExpectNear3(RecordPosition(record), Vec3d(1000, 1940, 160), 1e-3);

    // Aiming on foot, the cursor offsets the view; centred it does not.
    ScriptedCollision::hit = false;
    player.combat = true;
    follow.Update(0.02f);
    EXPECT_EQ(record->angles[0], 900);
    player.cursorX = 0.75f;
    player.cursorY = 0.0f;
    follow.Update(0.02f);
    EXPECT_FLOAT_EQ(record->angles[0], 900 - 150);
    EXPECT_FLOAT_EQ(record->angles[1], 250);
    EXPECT_EQ(follow.GetHeading(), 900);  // the stored heading stays
    // At the screen's edge the cursor turns the player.
    player.cursorX = 0.99f;
    follow.AlignPlayer(0.1f);
    ASSERT_EQ(player.turns.size(), 1u);
    EXPECT_FLOAT_EQ(player.turns[0], -150);

    // Turning back: a difference of 40 is closed in one call and the flag clears; a larger one turns 1800/s.
    player.turns.clear();
    follow.SetTurning(true);
    follow.SetHeading(940);
    follow.AlignPlayer(0.1f);
    ASSERT_EQ(player.turns.size(), 1u);
    EXPECT_FLOAT_EQ(player.turns[0], 40);
    EXPECT_FALSE(follow.Turning());
    EXPECT_EQ(follow.PlayerHeading(), 940);
    follow.SetTurning(true);
    follow.SetHeading(1540);
    follow.AlignPlayer(0.1f);
    EXPECT_FLOAT_EQ(player.turns[1], 180);
    EXPECT_TRUE(follow.Turning());

    // With the follow distance at the maximum and nothing in the way: state 3.
    Facade facadeAtMax;
    facadeAtMax.SetFollowDistances(kDefaultMaxFollowDistance);
    follow.SetTurning(false);
    follow.Update(0.02f);
    EXPECT_EQ(follow.GetDistanceState(&distance), 3);
}

TEST_F(ControllerTest, RotateOrbitsThePlayerAndAFixedCentre) {
    RotateCameraController rotate;
    ASSERT_TRUE(rotate.Initialize(0, 0, 800, 600, 10, 100000));
    Moved(0, 0, 0);
    Heading(0);
    rotate.SetHeading(900);  // a quarter turn around the player (looking along +y)
    rotate.Update(0.02f);
    V3DCAMERA* record = rotate.GetCameraRecord();
    ExpectNear3(RecordPosition(record), Vec3d(0, -260, 165), 1e-3);
    // The cut-off is 65: a hit at 74 puts the camera in the eye point, one at 76 pulls it in to 66.
    float distance = 0;
    ScriptedCollision::HitAt(rotate.EyePoint(), Vec3f(0, -1, 0), 74, 260, true);
    rotate.Update(0.02f);
    EXPECT_EQ(rotate.GetDistanceState(&distance), 0);
    ScriptedCollision::HitAt(rotate.EyePoint(), Vec3f(0, -1, 0), 76, 260, true);
    rotate.Update(0.02f);
    EXPECT_EQ(rotate.GetDistanceState(&distance), 2);
    EXPECT_FLOAT_EQ(distance, 66);

    // A script fixes the centre: player events no longer move it and the heading is absolute.
    ScriptedCollision::hit = false;
    rotate.ChangePosition(Vec3d(500, 500, 0), 3.0f);
    Moved(9999, 9999, 0);
    Heading(1234);
    EXPECT_TRUE(rotate.CentreFixed());
    ExpectNear3(rotate.EyePoint(), Vec3d(500, 500, 165), 0);
    rotate.Update(0.02f);
    ExpectNear3(RecordPosition(record), Vec3d(500, 500 - 260, 165), 1e-3);
}

// A driver's view never turns the driver: whatever the follow kind and the offset, the vehicle is left to its
// steering (each turn would steer it toward a view it only swings round to slowly) and the camera takes its heading.
TEST_F(ControllerTest, ShoulderCameraLeavesADrivenVehicleToItsSteering) {
    SteppedClock clock;
    clock.Step(800);  // a long frame
    ShoulderCameraController shoulder;
    player.mount = true;
    player.perpendicularHeading = 300;
    const struct {
        int stance;
        bool turns;
    } stances[] = {{STANCE_DRIVING, false}, {STANCE_RIDINGHORSE, true}, {STANCE_UPRIGHT, true}};
    for (const auto& s : stances)
        for (int kind : {ShoulderCameraController::kTrackPlayer, ShoulderCameraController::kLagPlayer,
                         ShoulderCameraController::kCatchPlayer}) {
            SCOPED_TRACE(testing::Message() << "stance " << s.stance << " kind " << kind);
            player.stance = s.stance;
            player.turns.clear();
            shoulder.SetFollowKind(kind);
            shoulder.SetHeadingOffset(-1200);
            shoulder.AlignPlayer(0.8f);
            EXPECT_EQ(!player.turns.empty(), s.turns);
            if (!s.turns) {
                EXPECT_EQ(shoulder.GetFollowKind(), ShoulderCameraController::kTrackPlayer);
                EXPECT_FLOAT_EQ(shoulder.GetHeading(), 300);
            }
        }
    player.stance = 0;
    player.mount = false;
}

TEST_F(ControllerTest, ShoulderFollowKindsAndTurns) {
    SteppedClock clock;
    clock.Step(50);  // frame time 0.05 s
    ShoulderCameraController shoulder;
    EXPECT_STREQ(ShoulderCameraController::FollowKindName(1), "kLagPlayer");
    EXPECT_STREQ(ShoulderCameraController::FollowKindName(7), "Unknown");

    struct Row {
        int kind;
        float offset;
        std::vector<float> turns;
        int kindAfter;
    };
    const float frame = float(clock.Clock().GetFrameDelta());
    const Row rows[] = {
        {ShoulderCameraController::kLagPlayer, 200, {}, ShoulderCameraController::kLagPlayer},
        {ShoulderCameraController::kLagPlayer, 400, {std::fmin(100.0f, 1350 * frame)}, 1},
        {ShoulderCameraController::kLagPlayer, 900, {900 - 600.1f}, 1},  // at least 299.9 at once
        {ShoulderCameraController::kLagPlayer, -200, {-200}, 1},
        {ShoulderCameraController::kCatchPlayer, 40, {}, ShoulderCameraController::kTrackPlayer},
        {ShoulderCameraController::kCatchPlayer, 400, {2700 * frame}, 2},
        {ShoulderCameraController::kCatchPlayer, -100, {-100}, 2},
        {ShoulderCameraController::kTrackPlayer, 30, {30}, 0},
        {ShoulderCameraController::kTrackPlayer, 0.005f, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.kind << " " << row.offset);
        player.turns.clear();
        shoulder.SetFollowKind(row.kind);
        shoulder.SetHeadingOffset(row.offset);
        shoulder.AlignPlayer(0);
        ASSERT_EQ(player.turns.size(), row.turns.size());
        for (size_t i = 0; i < row.turns.size(); ++i)
            EXPECT_NEAR(player.turns[i], row.turns[i], 1e-3);
        EXPECT_EQ(shoulder.GetFollowKind(), row.kindAfter);
    }
    // Events: entering combat with a clear main hand lags; moving then catches; leaving combat catches.
    shoulder.SetFollowKind(ShoulderCameraController::kTrackPlayer);
    Combat(true);
    EXPECT_EQ(shoulder.GetFollowKind(), ShoulderCameraController::kLagPlayer);
    Moved(0, 0, 0, 0.5);  // too slow to count as moving
    EXPECT_EQ(shoulder.GetFollowKind(), ShoulderCameraController::kLagPlayer);
    Moved(0, 0, 0, 5);
    EXPECT_EQ(shoulder.GetFollowKind(), ShoulderCameraController::kCatchPlayer);
    player.mainHandFlagged = true;
    Combat(true);
    EXPECT_EQ(shoulder.GetFollowKind(), ShoulderCameraController::kCatchPlayer);

    // Out of combat the heading event turns the camera with the player.
    Combat(false);
    shoulder.SetFollowKind(ShoulderCameraController::kTrackPlayer);
    Heading(450);
    EXPECT_EQ(shoulder.GetHeading(), 450);
    EXPECT_EQ(shoulder.GetHeadingOffset(), 0);
    // In combat a heading event leaves the camera, measures the offset and picks a follow kind.
    player.combat = true;
    player.mainHandFlagged = false;
    Heading(300);
    EXPECT_EQ(shoulder.GetHeading(), 450);
    EXPECT_EQ(shoulder.GetHeadingOffset(), 150);
    EXPECT_EQ(shoulder.GetFollowKind(), ShoulderCameraController::kLagPlayer);
    // AddHeading moves the offset with the heading.
    EXPECT_EQ(shoulder.AddHeading(-200), 250);
    EXPECT_EQ(shoulder.GetHeadingOffset(), -50);
}

TEST_F(ControllerTest, ShoulderHangsFromThePivot) {
    Facade facade;  // follow distance 260
    ShoulderCameraController& shoulder = *static_cast<ShoulderCameraController*>(facade.GetController(CAMMODE_GOW));
    ASSERT_TRUE(facade.Initialize(0, 0, 800, 600, 10, 100000));
    ShoulderTunables saved = Shoulder();
    Moved(0, 0, 0);
    shoulder.SetHeading(0);  // looking along +x: right is -y
    shoulder.SetPitch(0);

    // w = 1: the hang direction is straight back; the camera 260 behind the pivot (30 right, 15 up).
    Shoulder().anglePercent = 1;
    shoulder.Update(0.02f);
    ExpectNear3(Vec3d(shoulder.HangDirection()), Vec3d(-1, 0, 0), 1e-6);
    V3DCAMERA* record = shoulder.GetCameraRecord();
    ExpectNear3(RecordPosition(record), Vec3d(-260, -30, 180), 1e-3);
    float distance = 0;
    EXPECT_EQ(shoulder.GetDistanceState(&distance), 1);
    EXPECT_FALSE(player.firstPersonBit);

    // w = 0: the reverse of the view's left edge (heading + half the horizontal angle).
    Shoulder().anglePercent = 0;
    // The direction is recomputed when heading, pitch or follow distance changed since the last update.
    shoulder.SetHeading(1);
    shoulder.Update(0.02f);
    shoulder.SetHeading(0);
    shoulder.Update(0.02f);
    const double edge = shoulder.GetDerivedFieldOfView() * 0.5 * kPi / 1800;
    ExpectNear3(Vec3d(shoulder.HangDirection()), Vec3d(-std::cos(edge), -std::sin(edge), 0), 1e-6);

    // A hit leaving 49: the camera sits in the eye point and the first-person bit is set outside combat.
    Shoulder().anglePercent = 1;
    shoulder.SetHeading(1);
    shoulder.Update(0.02f);
    shoulder.SetHeading(0);
    const Vec3d eye = shoulder.EyePoint();
    ScriptedCollision::hit = true;
    ScriptedCollision::distanceOrFraction = 59.0f / 261.0f;
    shoulder.Update(0.02f);
    EXPECT_EQ(shoulder.GetDistanceState(&distance), 0);
    EXPECT_NEAR(distance, 59.0f * ScriptedCollision::lastLength / 261.0f - 10, 1e-3);
    ExpectNear3(RecordPosition(record), eye, 1e-6);
    EXPECT_TRUE(player.firstPersonBit);
    ScriptedCollision::hit = false;

    // Aiming (lag): the aim fractions come from the camera; looking where the player looks, they are centred
    // horizontally only when the shoulder and pivot line up, so check against an independent computation.
    player.perpendicularHeading = 0;
    shoulder.SetFollowKind(ShoulderCameraController::kLagPlayer);
    shoulder.Update(0.02f);
    const Vec3d pivot = eye + Vec3d(0, -30, 15);
    const Vec3d aim = pivot + Vec3d(250, 0, 0);
    const Vec3d shoulderPoint = eye + Vec3d(0, -15, -15);
    Vec3d a = aim - shoulderPoint;
    a = a / a.Magnitude();
    EXPECT_NEAR(player.aimHorizontal, 1 - std::acos(a.Dot(Vec3d(0, -1, 0))) / kPi, 1e-5);
    EXPECT_NEAR(player.aimVertical, std::acos(a.Dot(Vec3d(0, 0, 1))) / kPi, 1e-5);

    // Out of first person at 50 the distance becomes 51; from the rotate camera the view stays where it was.
    facade.SetFollowDistances(50);
    facade.SetMode(CAMMODE_FIRST);
    facade.SetMode(CAMMODE_GOW);
    EXPECT_EQ(facade.GetFollowDistance(), 51);
    player.perpendicularHeading = 100;
    facade.SetMode(CAMMODE_ROTATE);
    facade.SetHeading(300);
    facade.SetMode(CAMMODE_GOW);
    EXPECT_EQ(shoulder.GetHeading(), 400);
    EXPECT_EQ(shoulder.GetHeadingOffset(), 300);
    EXPECT_EQ(shoulder.GetFollowKind(), ShoulderCameraController::kCatchPlayer);
    Shoulder() = saved;
}

TEST(ShoulderCommandTest, TunablesByCommand) {
    const ShoulderTunables saved = Shoulder();
    char reply[64] = {};
    EXPECT_TRUE(RunShoulderCommand("gow_off_up", nullptr, reply, sizeof reply));
    EXPECT_STREQ(reply, "gow_off_up = 15");
    EXPECT_TRUE(RunShoulderCommand("gow_off_rt", "42.5", reply, sizeof reply));
    EXPECT_EQ(Shoulder().offRight, 42.5f);
    EXPECT_TRUE(RunShoulderCommand("gow_angle_percent", "3", reply, sizeof reply));
    EXPECT_EQ(Shoulder().anglePercent, 1.0f);
    EXPECT_TRUE(RunShoulderCommand("gow_angle_percent", "-1", reply, sizeof reply));
    EXPECT_EQ(Shoulder().anglePercent, 0.0f);
    EXPECT_TRUE(RunShoulderCommand("gow_shoulder_off_up", "-20", reply, sizeof reply));
    EXPECT_EQ(Shoulder().shoulderOffUp, -20.0f);
    EXPECT_FALSE(RunShoulderCommand("gow_shoulder_off_rt", "abc", reply, sizeof reply));
    EXPECT_FALSE(RunShoulderCommand("gow_shoulder_off_rt", "nan", reply, sizeof reply));
    EXPECT_EQ(Shoulder().shoulderOffRight, 15.0f);
    EXPECT_FALSE(RunShoulderCommand("gow_nothing", "1", reply, sizeof reply));
    Shoulder() = saved;
}

}  // namespace
