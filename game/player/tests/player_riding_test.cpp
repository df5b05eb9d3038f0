// The player driving a rigged vehicle (class 2 with its rig) over the vehicle's physics character: the drive vector
// riding sets is turned into the world by the heading and moves the driver with the vehicle; a side contact leaves a
// push behind for riding control; a body that went away between frames is not touched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "game/player/player_types.h"
#include "game/player/vehicles/riding_control.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_objects.h"

namespace {

constexpr uint32_t kSides = 0x1;

// The vehicle's body: moves where it is asked unless a wall across y = wallY stops it there (a side contact).
class Body final : public IPhysicsCharacter {
public:
    Body() : IPhysicsCharacter(29) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float pose[16]) override { std::memset(pose, 0, 16 * sizeof(float)); }
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
    void Move(const double target[3], const double start[3], bool) override {
        (void)start;
        std::memcpy(at, target, sizeof at);
        contactFlags_ = 0;
        if (hasWall && at[1] < wallY) {
            at[1] = wallY;
            contactFlags_ = kSides;
        }
    }
    void GetPosition(double out[3]) const override { std::memcpy(out, at, sizeof at); }
    double at[3] = {0, 0, 0};
    bool hasWall = false;
    double wallY = 0;
};

class PlayerRidingTest : public ::testing::Test {
public:
    void SetUp() override {
        player = Player::Instance();
        rig = std::make_unique<Actor>(UID{0x41, 0xA0000100u}, kEntityCharacter);
        rig->actorClass = 2;
        rig->suspension = new VehicleSuspension();
        rig->physicsCharacter = PhysicsHandleMgr<IPhysicsCharacter>::Add(&body);
        player->SetMount(rig.get());
        player->stance = STANCE_DRIVING;
        player->heading = 0;  // faces -y
    }
    void TearDown() override {
        if (rig->physicsCharacter)
            PhysicsHandleMgr<IPhysicsCharacter>::Release(rig->physicsCharacter);
        rig->physicsCharacter = 0;
        player->SetMount(nullptr);
        Player::DestroyInstance();
        ResetEntityLinks();
        PlayerHook() = PlayerHooks{};
    }
    void Drive(double forward) {
        const double velocity[3] = {0, -forward, 0};  // the vehicle's frame: forward along -y
        ASSERT_NE(player->RiddenMountBody(), nullptr);
        player->RiddenMountBody()->SetDriveVector(velocity);
    }
    Body body;
    std::unique_ptr<Actor> rig;
    Player* player = nullptr;
};

TEST_F(PlayerRidingTest, TheDriveVectorMovesTheDriverAlongTheHeading) {
    Drive(300);
    ASSERT_TRUE(player->DriveRig(0.5));
    EXPECT_NEAR(player->Pos.x, 0, 1e-9);
    EXPECT_NEAR(player->Pos.y, -150, 1e-9);
    EXPECT_NEAR(player->playerVelocity[1], -300, 1e-9);
    EXPECT_GT(player->groundSpeed, 0);

    // A quarter turn: the same drive vector now runs along the world's x axis.
    player->heading = 900;
    ASSERT_TRUE(player->DriveRig(0.5));
    EXPECT_NEAR(std::fabs(player->Pos.x), 150, 1e-6);
    EXPECT_NEAR(player->Pos.y, -150, 1e-6);
}

TEST_F(PlayerRidingTest, ASideContactLeavesAPushForRidingControl) {
    body.hasWall = true;
    body.wallY = -100;
    Drive(300);
    RiddenBody* ridden = player->RiddenMountBody();
    ASSERT_TRUE(player->DriveRig(0.5));
    EXPECT_NEAR(player->Pos.y, -100, 1e-9);  // stopped at the wall
    ASSERT_TRUE(ridden->HasPush());
    double direction[3];
    ridden->PushDirection(direction);
    EXPECT_NEAR(direction[1], 1, 1e-9);  // back the way it came
    EXPECT_NE(ridden->PushAmount(), 0);
}

TEST_F(PlayerRidingTest, NothingMovesWithoutARigABodyOrTime) {
    Drive(300);
    EXPECT_FALSE(player->DriveRig(0));
    player->stance = STANCE_RIDINGHORSE;
    EXPECT_FALSE(player->DriveRig(0.5));
    player->stance = STANCE_DRIVING;
    // The body went away between frames: its handle is no longer valid and nothing touches it.
    PhysicsHandleMgr<IPhysicsCharacter>::Release(rig->physicsCharacter);
    EXPECT_EQ(player->RiddenMountBody(), nullptr);
    EXPECT_FALSE(player->DriveRig(0.5));
    rig->physicsCharacter = 0;
    EXPECT_DOUBLE_EQ(player->Pos.y, 0);
}

}  // namespace
