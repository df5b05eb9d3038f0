// The first-person cameras on foot and on a mount, the driver and vehicle aim cameras, and the free, overhead and
// fixed cameras, inside a facade with the program's controllers, fed the player's events and scripted hits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "game/player/camera/camera_facade.h"
#include "game/player/camera/first_person_camera.h"
#include "game/player/camera/free_cameras.h"
#include "game/player/camera/tests/camera_test_support.h"
#include "game/player/camera/vehicle_cameras.h"
#include "game/player/player_events.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"

namespace {

using namespace velmora::camera;
using camtest::ExpectNear3;
using camtest::ScriptedCollision;

// The fake player with a head bone and a mount's camera node.
struct NodePlayer : camtest::FakePlayer {
    bool hasHead = true, hasMountNode = true;
    double head[3] = {0, 5, 150};
    double mountNode[3] = {20, 0, 240};
    bool HeadNodeOffset(double offset[3]) override {
        std::memcpy(offset, head, sizeof head);
        return hasHead;
    }
    bool MountNodeOffset(const char* node, double offset[3]) override {
        std::memcpy(offset, mountNode, sizeof mountNode);
        return hasMountNode && std::strcmp(node, "fp_camera_0") == 0;
    }
};

class LookAsideTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCameraPlayer(&player);
        ScriptedCollision::Install();
        SetMaxFollowDistance(kDefaultMaxFollowDistance);
        facade = std::make_unique<Facade>();
        ASSERT_TRUE(facade->Initialize(0, 0, 800, 600, 10, 100000));
    }
    void TearDown() override {
        facade.reset();
        SetCameraPlayer(nullptr);
        ScriptedCollision::Uninstall();
    }
    template <class T>
    T& Controller(int mode) {
        return *static_cast<T*>(facade->GetController(mode));
    }
    static void Moved(double x, double y, double z, double vx = 0) {
        const double position[3] = {x, y, z}, movement[3] = {vx, 0, 0};
        RaisePlayerMoved(position, movement);
    }
    static void Heading(float cameraTerms) { RaisePlayerHeading(cameraTerms + 900.0f); }
    // The combat event; true when a listener took it.
    static bool Combat(bool on) {
        PlayerEvent block{};
        block.header = ListenerEvent{kPlayerEventCombatMode, block.payload, EventSource::Player};
        block.payload[0] = on ? 1 : 0;
        return EventListener::Broadcast(&block.header);
    }
    static Vec3d RecordPosition(const V3DCAMERA* record) {
        double p[3];
        V3D_GetCameraPositionD(p, record);
        return Vec3d(p[0], p[1], p[2]);
    }
    static Vec3d LookDir(const V3DCAMERA* record) {
        return Vec3d(record->lookDir[0], record->lookDir[1], record->lookDir[2]);
    }

    NodePlayer player;
    std::unique_ptr<Facade> facade;
};

TEST_F(LookAsideTest, FirstPersonOffsetRecentringAndCombat) {
    auto& fp = Controller<FirstPersonCameraController>(CAMMODE_FIRST);
    ASSERT_EQ(facade->GetMode(), CAMMODE_FIRST);
    Moved(100, 200, 0);
    Heading(300);
    ExpectNear3(fp.GetPosition(), Vec3d(100, 200, 165), 0);
    EXPECT_EQ(fp.PlayerHeading(), 300);

    // On foot the offset stops at 250 and the rest turns the player, both ways.
    EXPECT_EQ(fp.AddHeading(300), 250);
    EXPECT_EQ(fp.AddHeading(-600), -250);
    ASSERT_EQ(player.turns.size(), 2u);
    EXPECT_FLOAT_EQ(player.turns[0], 50);
    EXPECT_FLOAT_EQ(player.turns[1], -100);
    // Riding, the limit is 600 (refreshed by the next event) and nothing turns.
    fp.SetHeading(0);
    player.turns.clear();
    player.mount = true;
    player.stance = 4;
    Moved(100, 200, 0);
    EXPECT_EQ(fp.Limit(), 600);
    EXPECT_EQ(fp.AddHeading(300), 300);
    EXPECT_TRUE(player.turns.empty());
    player.mount = false;
    player.stance = 0;
    Moved(100, 200, 0);

    // Entering combat drops the offset at once and the event goes no further; leaving with an offset recentres
    // gradually at 2700 a second.
    fp.SetHeading(200);
    player.combat = true;
    EXPECT_TRUE(Combat(true));
    EXPECT_EQ(fp.Offset(), 0);
    EXPECT_EQ(fp.Transition(), kEnteringCombat);
    fp.SetHeading(1000);
    player.combat = false;
    EXPECT_FALSE(Combat(false));
    EXPECT_EQ(fp.Recentring(), FirstPersonCameraController::kRecentreGradually);
    fp.AlignPlayer(0.1f);
    ASSERT_EQ(player.turns.size(), 1u);
    EXPECT_FLOAT_EQ(player.turns[0], 270);
    EXPECT_FLOAT_EQ(fp.Offset(), 730);
    // An offset under 50 switches to giving the rest at once, without turning in that call.
    fp.SetHeading(40);
    fp.AlignPlayer(0.1f);
    EXPECT_EQ(player.turns.size(), 1u);
    EXPECT_EQ(fp.Recentring(), FirstPersonCameraController::kRecentreNow);
    fp.AlignPlayer(0.1f);
    ASSERT_EQ(player.turns.size(), 2u);
    EXPECT_FLOAT_EQ(player.turns[1], 40);
    EXPECT_EQ(fp.Offset(), 0);
    EXPECT_EQ(fp.Transition(), kNoCombatTransition);

    // The picture: at the eye, yaw = player heading + the shown offset (none outside combat), aim fractions in combat.
    fp.SetHeading(100);
    fp.Update(0.02f);
    const V3DCAMERA* record = fp.GetCameraRecord();
    ExpectNear3(RecordPosition(record), Vec3d(100, 200, 165), 1e-4);
    EXPECT_FLOAT_EQ(record->angles[0], 300);
    player.combat = true;
    player.perpendicularHeading = 300;
    fp.SetPitch(0);
    fp.Update(0.02f);
    EXPECT_FLOAT_EQ(record->angles[0], 400);
    // 10 degrees to the left of the player's forward, so 100 degrees from its right: 1 - 100/180.
    EXPECT_NEAR(player.aimHorizontal, 1.0 - 100.0 / 180.0, 1e-5);
    EXPECT_NEAR(player.aimVertical, 0.5, 1e-5);

    // In another mode the first-person camera ignores the player's events.
    facade->SetMode(CAMMODE_FOLLOW);
    Heading(1200);
    EXPECT_EQ(fp.PlayerHeading(), 300);
    EXPECT_FALSE(Combat(true));
}

TEST_F(LookAsideTest, FirstPersonTakeOverByPreviousMode) {
    auto& fp = Controller<FirstPersonCameraController>(CAMMODE_FIRST);
    player.position[0] = 10;
    player.perpendicularHeading = 700;
    player.heading = 1600;
    // From over the shoulder: the player turns to that camera's heading + 900, the offset goes, the pitch is kept.
    facade->SetMode(CAMMODE_GOW);
    facade->GetController(CAMMODE_GOW)->SetHeading(800);
    facade->GetController(CAMMODE_GOW)->SetPitch(-100);
    player.calls.clear();
    facade->SetMode(CAMMODE_FIRST);
    ASSERT_FALSE(player.calls.empty());
    EXPECT_EQ(player.calls[0], "heading 1700");
    EXPECT_EQ(fp.Offset(), 0);
    EXPECT_EQ(fp.GetPitch(), -100);
    EXPECT_EQ(fp.PlayerHeading(), 700);
    EXPECT_TRUE(player.firstPersonBit);
    // At the player's eye, even before the player sends a position.
    ExpectNear3(fp.GetPosition(), Vec3d(10, 0, 165), 0);
    // From the vehicle aim camera the offset comes along.
    facade->SetMode(CAMMODE_VEHICLEAIM);
    facade->GetController(CAMMODE_VEHICLEAIM)->AddHeading(-120);
    facade->SetMode(CAMMODE_FIRST);
    EXPECT_EQ(fp.Offset(), -120);
}

TEST_F(LookAsideTest, MountFirstPerson) {
    auto& mfp = Controller<MountFirstPersonCameraController>(CAMMODE_VEHICLEFIRST);
    EXPECT_EQ(mfp.GetMinPitch(), -450);
    mfp.SetPitch(-900);
    EXPECT_EQ(mfp.GetPitch(), -450);
    float distance = -1;
    EXPECT_EQ(mfp.GetDistanceState(&distance), 1);
    EXPECT_EQ(distance, 0);

    // Riding a vehicle-kind mount: the eye at the mount's camera node, the offset free within 600.
    player.mount = true;
    player.mountKind = 2;
    player.stance = 4;
    player.perpendicularHeading = 450;
    facade->SetMode(CAMMODE_VEHICLEFIRST);
    EXPECT_TRUE(mfp.CameraNodeKnown());
    EXPECT_EQ(mfp.PlayerHeading(), 450);
    Moved(1000, 0, 50);
    ExpectNear3(mfp.GetPosition(), Vec3d(1020, 0, 290), 0);
    EXPECT_EQ(mfp.AddHeading(300), 300);
    EXPECT_EQ(mfp.AddHeading(500), 600);
    EXPECT_TRUE(player.turns.empty());

    // Entering combat plays the idle weapon animation and takes the event; leaving returns the offset to 0 at 3600
    // a second: 300 is gone within 1/12 s.
    mfp.SetHeading(300);
    player.combat = true;
    player.calls.clear();
    EXPECT_TRUE(Combat(true));
    ASSERT_EQ(player.calls.size(), 1u);
    EXPECT_EQ(player.calls[0], "weapon 0");
    mfp.Update(0.02f);
    EXPECT_EQ(mfp.Offset(), 0);  // dropped on the first picture
    mfp.SetHeading(300);
    player.combat = false;
    EXPECT_FALSE(Combat(false));
    mfp.Update(1.0f / 24);
    EXPECT_NEAR(mfp.Offset(), 150, 1e-3);
    EXPECT_NEAR(mfp.GetCameraRecord()->angles[0], 600, 1e-3);  // still shown while it returns
    mfp.Update(1.0f / 24);
    EXPECT_EQ(mfp.Offset(), 0);
    EXPECT_EQ(mfp.Transition(), kNoCombatTransition);

    // On a creature mount the mouse turns the player, not the offset; without the node the eye is raised.
    player.mountKind = 1;
    EXPECT_EQ(mfp.AddHeading(100), 0);
    ASSERT_EQ(player.turns.size(), 1u);
    EXPECT_EQ(player.turns[0], 100);
    player.hasMountNode = false;
    facade->SetMode(CAMMODE_FIRST);
    facade->SetMode(CAMMODE_VEHICLEFIRST);
    EXPECT_FALSE(mfp.CameraNodeKnown());
    player.eyeHeight = 250;
    Moved(1000, 0, 50);
    ExpectNear3(mfp.GetPosition(), Vec3d(1000, 0, 300), 0);
}

TEST_F(LookAsideTest, DriverFollowsTheVehicleMatrix) {
    auto& driver = Controller<DriverCameraController>(CAMMODE_VEHICLEFIRST_PHYSICS);
    facade->SetMode(CAMMODE_VEHICLEFIRST_PHYSICS);
    Moved(500, 600, 10);
    ExpectNear3(driver.GetPosition(), Vec3d(500, 605, 160), 0);  // at the head bone
    struct Case {
        const char* name;
        float matrix[16];
        Vec3d look, up;
    };
    // Row-major 4 x 4 vehicle matrices (rotation in the upper 3 x 3, columns the vehicle's axes in the world): the
    // driver looks along minus the vehicle's second axis with its third axis up.
    const Case cases[] = {
        {"identity", {1, 0, 0, 7, 0, 1, 0, 8, 0, 0, 1, 9, 0, 0, 0, 1}, Vec3d(0, -1, 0), Vec3d(0, 0, 1)},
        {"turned a quarter about z", {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, Vec3d(1, 0, 0), Vec3d(0, 0, 1)},
        {"pitched a quarter about x",
         {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1},
         Vec3d(0, 0, -1),
         Vec3d(0, -1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaisePlayerVehicleTransform(c.matrix);
        // Mouse angles have no effect here.
        driver.AddHeading(450);
        driver.AddPitch(300);
        facade->Update(0.02f);
        const V3DCAMERA* record = driver.GetCameraRecord();
        ExpectNear3(LookDir(record), c.look, 1e-6);
        ExpectNear3(Vec3d(record->lookUp[0], record->lookUp[1], record->lookUp[2]), c.up, 1e-6);
        ExpectNear3(RecordPosition(record), Vec3d(500, 605, 160), 1e-9);
    }
    // A matrix with a non-finite entry is ignored.
    const float broken[16] = {NAN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    RaisePlayerVehicleTransform(broken);
    facade->Update(0.02f);
    EXPECT_TRUE(std::isfinite(driver.GetCameraRecord()->lookDir[0]));
}

TEST_F(LookAsideTest, VehicleAimHangsOnARay) {
    auto& aim = Controller<VehicleAimCameraController>(CAMMODE_VEHICLEAIM);
    player.mount = true;
    player.mountKind = 2;
    player.stance = 5;
    player.eyeHeight = 160;
    facade->SetMode(CAMMODE_VEHICLEAIM);
    EXPECT_EQ(aim.AddHeading(1000), 650);
    EXPECT_EQ(aim.AddHeading(-2000), -650);
    aim.SetHeading(0);
    Moved(0, 0, 0);
    Heading(900);
    ExpectNear3(aim.EyePoint(), Vec3d(0, 0, 160), 0);

    // Nothing hit: 260 behind along the view's reverse, on a ray (the ray's mask), state 1.
    facade->Update(0.02f);
    float distance = 0;
    EXPECT_EQ(aim.GetDistanceState(&distance), 1);
    EXPECT_EQ(distance, 260);
    EXPECT_EQ(ScriptedCollision::lastMask, kCameraRayMask);
    EXPECT_EQ(ScriptedCollision::lastRadius, 0);
    ExpectNear3(RecordPosition(aim.GetCameraRecord()), Vec3d(0, -260, 160), 1e-3);
    // A hit at 100 puts it 90 out (state 2); one at 55 in the eye point (state 0).
    const Vec3f back(0, -1, 0);
    ScriptedCollision::HitAt(aim.EyePoint(), back, 100, 260, false);
    facade->Update(0.02f);
    EXPECT_EQ(aim.GetDistanceState(&distance), 2);
    EXPECT_FLOAT_EQ(distance, 90);
    ExpectNear3(RecordPosition(aim.GetCameraRecord()), Vec3d(0, -90, 160), 1e-3);
    ScriptedCollision::HitAt(aim.EyePoint(), back, 55, 260, false);
    facade->Update(0.02f);
    EXPECT_EQ(aim.GetDistanceState(&distance), 0);
    ExpectNear3(RecordPosition(aim.GetCameraRecord()), aim.EyePoint(), 1e-9);
    // At the maximum follow distance: state 3.
    ScriptedCollision::hit = false;
    facade->SetFollowDistances(kDefaultMaxFollowDistance);
    facade->Update(0.02f);
    EXPECT_EQ(aim.GetDistanceState(&distance), 3);

    // On a creature the eye is 40 above the rider's head node, and the mouse turns the player.
    player.mountKind = 1;
    player.stance = 4;
    Moved(0, 0, 100);
    ExpectNear3(aim.EyePoint(), Vec3d(0, 0, 100 + 150 + 40), 0);
    player.hasHead = false;
    Moved(0, 0, 100);
    ExpectNear3(aim.EyePoint(), Vec3d(0, 0, 100), 0);
    aim.SetHeading(100);
    EXPECT_EQ(aim.AddHeading(300), 0);
    ASSERT_FALSE(player.turns.empty());
    EXPECT_EQ(player.turns.back(), 300);
}

TEST_F(LookAsideTest, FreeOverheadAndFixedCameras) {
    // Follow the player, then switch to the free camera: the same picture.
    facade->SetMode(CAMMODE_FOLLOW);
    Moved(1000, 2000, 0);
    Heading(450);
    facade->GetController(CAMMODE_FOLLOW)->SetPitch(-150);
    facade->Update(0.02f);
    const V3DCAMERA* follow = facade->GetCurrentCamera();
    const Vec3d followPosition = RecordPosition(follow);
    const Vec3d followLook = LookDir(follow);
    player.firstPersonBit = true;
    facade->SetMode(CAMMODE_FREE);
    facade->Update(0.02f);
    const V3DCAMERA* freeRecord = facade->GetCurrentCamera();
    ExpectNear3(RecordPosition(freeRecord), followPosition, 1e-9);
    ExpectNear3(LookDir(freeRecord), followLook, 1e-5);
    EXPECT_FALSE(player.firstPersonBit);
    float distance = 0;
    EXPECT_EQ(facade->GetDistanceState(&distance), 3);
    EXPECT_EQ(distance, kDefaultMaxFollowDistance);

    // Flown forward by the free-fly moves (the world's keys call them): the update keeps the moved position.
    facade->MoveForward(150);
    facade->MoveRight(-40);
    facade->Update(0.02f);
    const Vec3d forward = followLook;
    const Vec3d right = forward.Cross(Vec3d(freeRecord->lookUp[0], freeRecord->lookUp[1], freeRecord->lookUp[2]));
    ExpectNear3(RecordPosition(freeRecord), followPosition + forward * 150.0 - right * 40.0, 1e-3);
    ExpectNear3(LookDir(freeRecord), followLook, 1e-5);
    // The overhead and fixed cameras show their own records unchanged: after start-up at the origin, angles 0.
    for (int mode : {CAMMODE_OVERHEAD, CAMMODE_FIXED}) {
        facade->SetMode(mode);
        facade->Update(0.02f);
        const V3DCAMERA* record = facade->GetCurrentCamera();
        ExpectNear3(RecordPosition(record), Vec3d(0, 0, 0), 0);
        ExpectNear3(LookDir(record), Vec3d(1, 0, 0), 1e-6);
        EXPECT_EQ(facade->GetDistanceState(&distance), 0);
    }
}

}  // namespace
