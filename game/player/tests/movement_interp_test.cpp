// Movement interpolation: a character fed samples follows half a second behind; extrapolation, the heading dead
// band, nested sub-steps, jumps with their skipped samples, late targets and the snap after a hitch.
#include <gtest/gtest.h>

#include <cmath>

#include "game/player/movement_sync.h"
#include "game/player/player_types.h"
#include "game/player/tests/movement_test_world.h"

namespace {

// A character reset at (100, 200, 10) at game time 1.
struct Fixture {
    movementtest::Character character;
    MovementSync& sync;
    Fixture() : sync(*character.CreateSync()) {
        const double p[3] = {100, 200, 10};
        const float v[3] = {0, 0, 0};
        sync.Reset("Tom", p, 0, ANIMSTATE_IDLE, 0, v, 1.0, STANCE_UPRIGHT);
    }
    MovementSample Sample(double time, double x, int32_t state, float heading = 0) {
        MovementSample s;
        s.time = s.arrival = time;
        s.x = x;
        s.y = 200;
        s.z = 10;
        s.state = state;
        s.heading = heading;
        return s;
    }
};

TEST(MovementInterpTest, FollowsHalfASecondBehind) {
    Fixture f;
    // Running along +x at 200 units per second, a sample every 0.1 s, frames of 1/30 s.
    double nextSample = 1.0;
    double worst = 0;
    for (int frame = 0; frame <= 90; ++frame) {
        const double now = 1.0 + frame / 30.0;
        while (nextSample <= now + 1e-9) {
            f.sync.Accept(f.Sample(nextSample, 100 + 200 * (nextSample - 1.0), ANIMSTATE_RUN));
            nextSample += 0.1;
        }
        f.sync.Update(1.0 / 30.0, now);
        if (now > 1.7) {
            // The step runs from the previous frame's time: the display lags 0.5 s plus one frame.
            const double expected = 100 + 200 * (now - 1.0 / 30.0 - 0.5 - 1.0);
            worst = std::max(worst, std::fabs(f.sync.current.x - expected));
        }
    }
    EXPECT_LT(worst, 1.0);
    EXPECT_EQ(f.character.placed.x, f.sync.current.x);
    EXPECT_EQ(f.sync.current.state, ANIMSTATE_RUN);
}

TEST(MovementInterpTest, ExtrapolatesAlongHeadingThenVelocity) {
    {
        SCOPED_TRACE("one running sample and none after: 0.5 s along the heading at the state speed");
        Fixture f;
        f.sync.Accept(f.Sample(2.0, 100, ANIMSTATE_RUN, 900));  // heading 900: +y
        f.sync.Update(0.0, 2.5);
        EXPECT_NEAR(f.sync.goal.y, 200 + 200 * 0.5, 1e-6);
        EXPECT_NEAR(f.sync.goal.time, 2.5, 1e-12);
        for (int i = 1; i <= 30; ++i)
            f.sync.Update(1.0 / 30.0, 2.5 + i / 30.0);
        // A player character keeps extrapolating: the last step started at 3.5 - 1/30, shown at 2.9667.
        EXPECT_NEAR(f.sync.current.y, 200 + 200 * (3.5 - 1.0 / 30.0 - 0.5 - 2.0), 0.1);
        EXPECT_NEAR(f.sync.current.x, 100, 1e-6);
    }
    {
        SCOPED_TRACE("with velocity flags the velocity's direction at the state speed");
        Fixture f;
        MovementSample s = f.Sample(2.0, 100, ANIMSTATE_RUN);
        s.flags = kReportVelocity;
        s.velocity[0] = 0;
        s.velocity[1] = -50;
        f.sync.Accept(s);
        f.sync.Update(0.0, 2.5);
        f.sync.Update(0.25, 2.75);
        EXPECT_NEAR(f.sync.goal.y, 200 - 100, 1e-6);
    }
    {
        SCOPED_TRACE("idle stays");
        Fixture f;
        f.sync.Accept(f.Sample(2.0, 100, ANIMSTATE_IDLE));
        f.sync.Update(0.0, 2.5);
        f.sync.Update(0.5, 3.0);
        EXPECT_DOUBLE_EQ(f.sync.current.x, 100);
    }
}

TEST(MovementInterpTest, HeadingDeadBandAndNpcTurns) {
    // Under 10 tenths the character stays; from 10 it turns toward the new heading until under 10 remain. A
    // non-player character plays its turn state meanwhile, a player character stays idle.
    struct Row {
        float heading;
        uint32_t uid;
        int32_t played;
        bool turns;
    } rows[] = {
        {9, 0x10, -1, false},
        {3591, 0x10, -1, false},
        {3590, 0x10, -1, true},
        {10, 0xA0000001u, ANIMSTATE_TURNLEFT, true},
        {3590, 0xA0000001u, ANIMSTATE_TURNRIGHT, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.heading);
        Fixture f;
        f.character.uidHigh = row.uid;
        f.sync.Accept(f.Sample(2.0, 100, ANIMSTATE_IDLE, row.heading));
        f.sync.Update(0.0, 2.5);
        f.sync.Update(0.1, 2.6);
        EXPECT_EQ(f.character.played == ANIMSTATE_TURNLEFT || f.character.played == ANIMSTATE_TURNRIGHT
                      ? f.character.played
                      : -1,
                  row.played);
        f.sync.Update(0.5, 3.1);
        EXPECT_EQ(f.sync.current.heading != 0, row.turns);
        float left = std::fmod(row.heading - f.sync.current.heading + 5400.0f, 3600.0f) - 1800.0f;
        EXPECT_LT(std::fabs(left), 10.0f);
        EXPECT_EQ(f.sync.current.state, ANIMSTATE_IDLE);
    }
}

TEST(MovementInterpTest, NestedStepsJumpsLateTargetsAndHitches) {
    {
        SCOPED_TRACE("a 0.1 s frame whose goal lies 0.03 s ahead nests the other 0.07 s");
        Fixture f;
        f.sync.Accept(f.Sample(2.0, 100, ANIMSTATE_RUN));
        f.sync.Accept(f.Sample(2.03, 106, ANIMSTATE_RUN));
        f.sync.Update(0.0, 2.5);  // consumes the first; the goal is the second
        double used = 0;
        EXPECT_EQ(f.sync.Step(0.1, &used, 0, 2.5), 2);
        EXPECT_NEAR(used, 0.1, 1e-12);
        EXPECT_TRUE(f.sync.pending.empty());
        EXPECT_NEAR(f.sync.target.x, 106, 1e-9);
        // 0.03 s to 106; the nested step consumes it, extrapolates to 106 + 200 x 0.5 at 2.53 and covers the
        // rest of the frame over the goal time less the step's old time (2.0): 0.07 x 100 / 0.53.
        EXPECT_NEAR(f.sync.current.x, 106 + 0.07 * 100 / 0.53, 1e-6);
    }
    {
        SCOPED_TRACE("a jump starts at once; fall and landing samples queued during it are dropped");
        Fixture f;
        f.character.hasGround = true;
        f.character.groundHeight = 10;
        f.sync.Accept(f.Sample(2.0, 100, ANIMSTATE_JUMP));
        f.sync.Update(0.0, 2.5);
        ASSERT_NE(f.sync.jump, nullptr);
        EXPECT_TRUE(f.sync.jump->IsJumping());
        EXPECT_NEAR(f.sync.jump->jumpHeight, 72, 1e-4);  // upright, not running: 120 x 0.6
        f.sync.Accept(f.Sample(2.2, 100, ANIMSTATE_FALLING));
        f.sync.Accept(f.Sample(2.4, 100, ANIMSTATE_LANDING));
        for (int i = 1; i <= 40; ++i)
            f.sync.Update(1.0 / 30.0, 2.5 + i / 30.0);
        EXPECT_FALSE(f.sync.jump->IsJumping());
        EXPECT_TRUE(f.sync.pending.empty());
        EXPECT_NEAR(f.sync.current.z, 10, 1e-9);
    }
    {
        SCOPED_TRACE("a non-player character with a late target stops idle; a player keeps going");
        for (uint32_t uid : {0xA0000001u, 0x10u}) {
            Fixture f;
            f.character.uidHigh = uid;
            f.sync.Accept(f.Sample(2.0, 100, ANIMSTATE_RUN));
            f.sync.Update(0.0, 2.5);
            for (int i = 1; i <= 30; ++i)
                f.sync.Update(1.0, 2.5 + i);  // 4000 / 200 = 20 s
            if (uid >= 0xA0000000u) {
                EXPECT_EQ(f.sync.current.state, ANIMSTATE_IDLE);
            } else {
                EXPECT_EQ(f.sync.current.state, ANIMSTATE_RUN);
            }
        }
    }
    {
        SCOPED_TRACE("a hitch of several seconds snaps onto the target");
        Fixture f;
        f.sync.Accept(f.Sample(2.0, 100, ANIMSTATE_RUN));
        f.sync.Update(0.0, 2.5);
        f.sync.Update(0.1, 2.6);
        f.sync.Accept(f.Sample(2.7, 5000, ANIMSTATE_RUN));
        f.sync.Update(6.0, 8.6);  // the nested step after reaching the goal is longer than 3 s and 500 / 200
        EXPECT_DOUBLE_EQ(f.sync.current.x, 5000);
    }
}

TEST(MovementInterpTest, KnockbackAndResync) {
    {
        SCOPED_TRACE("a knocked-back character in the air waits; on the ground it plays no state of the sample");
        Fixture f;
        f.sync.Update(0.0, 1.5);
        f.sync.current.stance = STANCE_KNOCKBACK;
        f.character.inAir = true;
        MovementSample s = f.Sample(1.6, 300, ANIMSTATE_RUN);
        s.stance = STANCE_KNOCKBACK;
        f.sync.Accept(s);
        EXPECT_EQ(f.sync.Update(0.2, 2.2), 1);
        EXPECT_EQ(f.sync.Update(0.2, 2.4), 1);  // due at 1.7, but in the air
        EXPECT_EQ(f.sync.pending.size(), 1u);
        f.character.inAir = false;
        f.character.played = -1;
        f.sync.Update(0.2, 2.6);
        EXPECT_TRUE(f.sync.pending.empty());
        EXPECT_EQ(f.sync.current.state, ANIMSTATE_RUN);
        EXPECT_EQ(f.character.played, -1);
    }
    {
        SCOPED_TRACE("prone in the air: resync, then the character's own landing place is taken over");
        Fixture f;
        f.sync.Update(0.0, 1.5);
        f.character.inAir = true;
        MovementSample s = f.Sample(1.6, 300, ANIMSTATE_IDLE);
        s.stance = STANCE_PRONE;
        f.sync.Accept(s);
        f.sync.Update(0.2, 2.2);  // shown at 1.0: not due yet
        EXPECT_EQ(f.sync.resync, 0);
        EXPECT_EQ(f.sync.Update(0.2, 2.4), 1);  // shown at 1.7: taken in the air
        EXPECT_EQ(f.sync.resync, 1);
        EXPECT_EQ(f.sync.Update(0.1, 2.5), 1);  // still in the air: nothing changes
        EXPECT_EQ(f.sync.resync, 1);
        f.character.inAir = false;
        f.character.own[0] = 140, f.character.own[1] = 210, f.character.own[2] = 12;
        f.character.ownHeading = 450;
        f.sync.Update(0.1, 2.6);
        EXPECT_EQ(f.sync.resync, 0);
        EXPECT_DOUBLE_EQ(f.sync.current.x, 140);
        EXPECT_DOUBLE_EQ(f.sync.current.y, 210);
        EXPECT_FLOAT_EQ(f.sync.current.heading, 450);
        EXPECT_EQ(f.sync.current.stance, STANCE_PRONE);
    }
}

// Extrapolated along the heading plus the heading offset of the state's animation: a character takes its own
// animation's; a non-character backs and strafes as its walk turned half round or a quarter either way unless
// it has strafing animations (strafe kind 2), whose second strafes take the first ones' offsets.
TEST(MovementInterpTest, ExtrapolationFollowsTheStateAnimationsHeading) {
    struct Row {
        const char* name;
        bool character;
        int strafeKind;
        int32_t state;
        int32_t stance;
        bool seated;
        double angle;  // tenths of a degree: the direction of the goal from the target; NAN: no motion
    } const rows[] = {
        {"a character walking forward", true, 2, ANIMSTATE_WALK, STANCE_UPRIGHT, false, 0},
        {"a character walking backward", true, 2, ANIMSTATE_BACK1, STANCE_UPRIGHT, false, 1800},
        {"a character's second right strafe", true, 2, ANIMSTATE_STRAFE_R2, STANCE_UPRIGHT, false, 2700},
        {"a creature backing", false, 2, ANIMSTATE_BACK2, STANCE_UPRIGHT, false, 1800},
        {"a creature strafing left without strafes", false, 1, ANIMSTATE_STRAFE_L1, STANCE_UPRIGHT, false, 900},
        {"a creature strafing right without strafes", false, 1, ANIMSTATE_STRAFE_R2, STANCE_UPRIGHT, false, 2700},
        {"a creature's second right strafe", false, 2, ANIMSTATE_STRAFE_R2, STANCE_UPRIGHT, false, 2700},
        {"sitting still", true, 2, ANIMSTATE_WALK, 129, false, NAN},
        {"moving while seated", true, 2, ANIMSTATE_WALK, 129, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.character.character = row.character;
        f.character.strafeKind = row.strafeKind;
        f.character.seated = row.seated;
        f.character.otherSpeed = 100;
        f.character.runSpeed = 200;  // walk 100
        // Offsets as the animations' root motion gives them, the heading 900 facing +x: forward walks -900,
        // backing +900, strafing right 1800 (the second strafe of a character its own, 1800 too).
        f.character.offsets = {{ANIMSTATE_WALK, -900},      {ANIMSTATE_BACK1, 900},      {ANIMSTATE_BACK2, 900},
                               {ANIMSTATE_STRAFE_R1, 1800}, {ANIMSTATE_STRAFE_R2, 1800}, {ANIMSTATE_STRAFE_L1, 0}};
        if (!row.character)
            f.character.offsets[ANIMSTATE_STRAFE_R2] = 0;  // must not be used
        f.sync.target = f.Sample(2.0, 100, row.state, 900);
        f.sync.target.stance = f.sync.current.stance = row.stance;
        f.sync.previousStance = STANCE_UPRIGHT;
        f.sync.current.time = 2.0;
        f.sync.ComputeGoal(0.5);
        const double dx = f.sync.goal.x - 100, dy = f.sync.goal.y - 200;
        if (std::isnan(row.angle)) {
            EXPECT_DOUBLE_EQ(dx, 0);
            EXPECT_DOUBLE_EQ(dy, 0);
            continue;
        }
        const double a = row.angle * M_PI / 1800.0;
        EXPECT_NEAR(dx, 50 * std::cos(a), 1e-6);
        EXPECT_NEAR(dy, 50 * std::sin(a), 1e-6);
    }
}

// A standing non-player looks for the ground at most once a second, only while visible and within 2500 units of
// the camera. A walking one follows the ground while visible, the terrain's height serving where the physics finds
// nothing.
TEST(MovementInterpTest, GroundFollowingNearTheCamera) {
    struct Row {
        const char* name;
        bool walking, visible;
        double cameraDistance;
        bool ground, terrain;
        double z;
    } const rows[] = {
        {"standing near and visible", false, true, 2400, true, false, 3},
        {"standing beyond 2500", false, true, 2600, true, false, 10},
        {"standing out of sight", false, false, 100, true, false, 10},
        {"standing, the terrain only", false, true, 100, false, true, 10},
        {"walking over the ground", true, true, 100, true, false, 3},
        {"walking, the terrain only", true, true, 100, false, true, -4},
        {"walking over nothing", true, true, 100, false, false, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.character.uidHigh = 0xA0000001u;
        f.character.visible = row.visible;
        f.character.cameraDistanceSq = row.cameraDistance * row.cameraDistance;
        f.character.hasGround = row.ground;
        f.character.groundHeight = 3;
        f.character.hasTerrain = row.terrain;
        f.character.terrainHeight = -4;
        const int32_t state = row.walking ? ANIMSTATE_RUN : ANIMSTATE_IDLE;
        f.sync.Accept(f.Sample(2.0, 100, state));
        if (row.walking)
            f.sync.Accept(f.Sample(3.0, 300, state));
        f.sync.Update(0.0, 2.5);
        f.sync.Update(0.1, 2.6);
        EXPECT_DOUBLE_EQ(f.sync.current.z, row.z);
        if (row.walking) {
            EXPECT_GT(f.sync.current.x, 100);
        }
    }
}

}  // namespace
