// Movement input, locomotion maths, the jump controller and the player's event pool.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "game/player/jump_controller.h"
#include "game/player/movement_input.h"
#include "game/player/player_events.h"
#include "game/player/player_types.h"

namespace {

// Checks the movement code's free functions and small classes on hand-fed numbers, with no world
// or player behind them. Keys, FlatGround and Keeper stand in for the keyboard, the floor and an
// event listener, so each test decides what the code under test sees. Most cases are table rows
// run in a loop, with the row's name or numbers traced to identify a failure. Input tests follow
// key states into bits and a turn, then bits into an animation state; the movement tests pass
// positions and velocities that the calls change in place. The event pool is a singleton, so its
// test resets it before and after.
class Keys : public MovementKeys {
public:
    bool IsActionKeyDown(int action) const override { return held.count(action) != 0; }
    bool BothMouseButtonsDown() const override { return mouse; }
    std::set<int> held;
    bool mouse = false;
};

TEST(MovementInputTest, KeysToBitsAndTurns) {
    struct Row {
        const char* name;
        std::set<int> held;
        bool mouse, combat;
        uint32_t bits;
        // Turns are in tenths of a degree, positive to the left: 1350 a second over the 0.1 s
        // frame gives 135. The turn rows expect no bits, because reading the keys only returns the
        // turn; AddTurn is what sets the turn bits.
        float turn;
    } rows[] = {
        {"both turn keys turn right", {KEYMAP_TURNLEFT, KEYMAP_TURNRIGHT}, false, false, 0, -135.0f},
        {"turn left", {KEYMAP_TURNLEFT}, false, false, 0, 135.0f},
        {"forward over backward", {KEYMAP_FORWARD, KEYMAP_BACKWARD}, false, false, kInputForward, 0},
        {"backward", {KEYMAP_BACKWARD}, false, false, kInputBackward, 0},
        {"strafe left over right", {KEYMAP_LEFT, KEYMAP_RIGHT}, false, false, kInputStrafeLeft, 0},
        {"mouse buttons walk", {}, true, false, kInputForward, 0},
        {"not in combat mode", {}, true, true, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Keys keys;
        keys.held = row.held;
        keys.mouse = row.mouse;
        InputState state;
        bool stop = false;
        const float turn = ReadMovementKeyBits(keys, 0.1, row.combat, false, state, &stop);
        EXPECT_EQ(state.bits, row.bits);
        EXPECT_FLOAT_EQ(turn, row.turn);
        // The stop flag goes up with a movement bit, so turning alone must leave it down.
        EXPECT_EQ(stop, row.bits != 0);
    }
}

// Frames may be slow: a turn key tapped within a frame turns by the time it was held, not by the whole frame, so a
// player can face a point by taps; a key held throughout turns the whole frame, and never more.
TEST(MovementInputTest, TurnKeysTurnByTheTimeTheyWereHeld) {
    class TimedKeys : public Keys {
    public:
        // This may report more time than the frame has, as the last row does with 0.8 s in a 0.4 s
        // frame. The limit therefore has to come from ReadMovementKeyBits: 0.4 x 1350 = 540, not
        // 1080.
        double HeldSeconds(int action, double) const override { return held.count(action) ? seconds : 0; }
        double seconds = 0;
    };
    constexpr double kFrame = 0.4;  // seconds: a software rasteriser's frame
    struct Row {
        const char* name;
        int key;
        double heldSeconds;
        float turn;  // tenths of a degree
    } rows[] = {
        {"a tap", KEYMAP_TURNLEFT, 1.0 / 30.0, 45.0f},
        {"a short hold to the right", KEYMAP_TURNRIGHT, 0.1, -135.0f},
        {"held throughout", KEYMAP_TURNLEFT, kFrame, 540.0f},
        {"never more than the frame", KEYMAP_TURNLEFT, 2 * kFrame, 540.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TimedKeys keys;
        keys.held = {row.key};
        keys.seconds = row.heldSeconds;
        InputState state;
        bool stop = false;
        EXPECT_NEAR(ReadMovementKeyBits(keys, kFrame, false, false, state, &stop), row.turn, 1e-3);
    }
}

TEST(MovementInputTest, AutorunTurnThresholdAndMoveStates) {
    Keys keys;
    InputState state;
    bool stop = false;
    // With no key held, autorun by itself must supply the forward bit.
    state.autorun = true;
    ReadMovementKeyBits(keys, 0.1, false, false, state, &stop);
    EXPECT_EQ(state.bits, kInputForward);
    state = InputState{};
    // With the latch set, pressing forward keeps autorun going and uses up the latch. The backward
    // read below continues from that same state and ends autorun, so the order of the two reads
    // matters.
    state.autorun = state.autorunLatch = true;
    keys.held = {KEYMAP_FORWARD};
    ReadMovementKeyBits(keys, 0.1, false, false, state, &stop);
    EXPECT_TRUE(state.autorun);
    EXPECT_FALSE(state.autorunLatch);
    keys.held = {KEYMAP_BACKWARD};
    state.bits = 0;
    ReadMovementKeyBits(keys, 0.1, false, false, state, &stop);
    EXPECT_FALSE(state.autorun);

    // A short tap: 0.005 s x 1350 = 6.75 tenths, under the threshold of a 0.2 s frame (10): no bit, so idle.
    state = InputState{};
    AddTurn(state, 6.75f, false, 0.2, false);
    EXPECT_EQ(state.bits, 0u);
    EXPECT_EQ(MoveStateFromInput(state.bits, {}), ANIMSTATE_IDLE);
    // The turn adds up in the state between calls: 6.75 + 6.75 = 13.5 now passes the threshold of
    // 10, and the left bit appears. Slow taps are thus delayed, not lost.
    AddTurn(state, 6.75f, false, 0.2, false);
    EXPECT_EQ(state.bits, kInputTurnLeft);
    EXPECT_EQ(MoveStateFromInput(state.bits, {}), ANIMSTATE_TURNLEFT);

    struct Row {
        uint32_t bits;
        // In the context the number picks walk, jog or run for 0, 1 and 2; the first flag forces
        // the slow state whatever the number, and the last lowers a run to a jog. Strafing wins
        // over forward, left wins over right, and backward wins over a turn.
        MoveStateContext context;
        int32_t state;
    } rows[] = {
        {kInputForward, {false, 2, false}, ANIMSTATE_RUN},
        {kInputForward, {false, 2, true}, ANIMSTATE_JOG},
        {kInputForward, {false, 1, false}, ANIMSTATE_JOG},
        {kInputForward, {false, 0, false}, ANIMSTATE_WALK},
        {kInputForward, {true, 2, false}, ANIMSTATE_WALK},
        {kInputForward | kInputStrafeLeft | kInputStrafeRight, {false, 2, false}, ANIMSTATE_STRAFE_L2},
        {kInputStrafeRight, {true, 2, false}, ANIMSTATE_STRAFE_R1},
        {kInputBackward, {false, 2, false}, ANIMSTATE_BACK2},
        {kInputBackward | kInputTurnRight, {true, 2, false}, ANIMSTATE_BACK1},
        {kInputTurnRight, {false, 2, false}, ANIMSTATE_TURNRIGHT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bits);
        EXPECT_EQ(MoveStateFromInput(row.bits, row.context), row.state);
    }
}

TEST(LocomotionTest, StepTimeSpeedLimitAndStrafe) {
    // A step is cut to half a second, so 0.8 becomes 0.5, and a zero second argument gives no step
    // at all.
    EXPECT_DOUBLE_EQ(LocomotionStepTime(0.02, 30), 0.02);
    EXPECT_DOUBLE_EQ(LocomotionStepTime(0.8, 30), 0.5);
    EXPECT_DOUBLE_EQ(LocomotionStepTime(0.1, 0), 0);

    // 25 mph is 25 / (36 x 0.0006214) = 1117.55 units per second.
    const double unitsPerMph = 1.0 / (36.0 * 0.0006214);
    // The percentage scales the limit of the kind: 25 x 120 / 100 = 30 mph.
    struct Row {
        int mountKind, percent;
        double limitMph;
    } rows[] = {{0, 100, 15}, {1, 100, 25}, {1, 120, 30}, {2, 100, 35}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.limitMph);
        // The horizontal length is 5000 units per second, about 112 mph, so each row is over its
        // limit. Both horizontal parts shrink by one factor, which keeps the direction: at 15 mph
        // they become about 402 and 536. The vertical part must stay as it was.
        double v[3] = {3000, 4000, -100};
        const double mph = LimitGroundSpeed(v, row.mountKind, row.percent);
        EXPECT_NEAR(mph, row.limitMph, 1e-9);
        EXPECT_NEAR(std::hypot(v[0], v[1]), row.limitMph * unitsPerMph, 1e-6);
        EXPECT_NEAR(v[0] / v[1], 0.75, 1e-12);
        EXPECT_DOUBLE_EQ(v[2], -100);
    }
    // Below the limit the velocity is left alone and the actual speed is returned, about 2.24 mph.
    double slow[3] = {100, 0, 0};
    EXPECT_NEAR(LimitGroundSpeed(slow, 0, 100), 100 * 36 * 0.0006214, 1e-12);
    EXPECT_DOUBLE_EQ(slow[0], 100);

    // The body faces the heading turned by -90 degrees: heading 900 faces +x, where strafing left moves along +y;
    // with forward held the move goes halfway between, at the strafing speed.
    double v[3] = {0, 200, 0};
    // The move is rotated by 45 degrees and not lengthened: 200 along one axis becomes about 141.4
    // along each. The last argument is +1 for forward and -1 for backward.
    DiagonalStrafe(v, 900.0f, +1);
    EXPECT_NEAR(v[0], 200 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(v[1], 200 / std::sqrt(2.0), 1e-9);
    // Heading 0 faces -y, where strafing left moves along +x; backward held turns the other way (+y).
    v[0] = 200;
    v[1] = 0;
    DiagonalStrafe(v, 0.0f, -1);
    EXPECT_NEAR(v[0], 200 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(v[1], 200 / std::sqrt(2.0), 1e-9);
}

TEST(LocomotionTest, IntegrationWaterAndLadders) {
    {
        SCOPED_TRACE("water 46 deep ahead stops at the edge; 45 passes");
        IntegrationInput in;
        in.velocity[0] = 300;
        in.onGround = true;
        in.waterAheadDepth = 46;
        // The target goes in as the current position and comes out as the new one. A blocked step
        // leaves it where it was, height included, so gravity is not applied either.
        double target[3] = {0, 0, 100};
        EXPECT_TRUE(IntegrateStep(in, 0.1, target));
        EXPECT_DOUBLE_EQ(target[0], 0);
        EXPECT_DOUBLE_EQ(target[2], 100);
        in = IntegrationInput{};
        in.velocity[0] = 300;
        in.onGround = true;
        in.waterAheadDepth = 45;
        EXPECT_FALSE(IntegrateStep(in, 0.1, target));
        EXPECT_DOUBLE_EQ(target[0], 30);
        // Over 0.1 s gravity takes 0.5 x 980 x 0.01 = 4.9 units, leaving 95.1.
        EXPECT_DOUBLE_EQ(target[2], 100 - 0.5 * 980 * 0.01);
        EXPECT_DOUBLE_EQ(in.velocity[2], -980);
    }
    {
        SCOPED_TRACE("in deep water: shallower ahead passes, no gravity, no sinking");
        IntegrationInput in;
        in.waterDepth = 60;
        in.waterAheadDepth = 50;
        // A downward speed of 50 would sink the player 5 units in this step; the height must still
        // be 100.
        in.velocity[2] = -50;
        double target[3] = {0, 0, 100};
        EXPECT_FALSE(IntegrateStep(in, 0.1, target));
        EXPECT_DOUBLE_EQ(target[2], 100);
    }
    {
        // Deep water ahead (over 45) blocks; from water the player already stands in, a shallower step passes, so
        // a player who is in deep water can wade out toward the shore.
        struct Row {
            double here, ahead;
            bool blocked;
        } const rows[] = {{0, 45, false}, {0, 46, true},  {30, 50, true}, {60, 50, false},
                          {60, 60, true}, {60, 70, true}, {60, 40, false}};
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "here " << row.here << ", ahead " << row.ahead);
            IntegrationInput in;
            in.velocity[0] = 300;
            in.onGround = true;
            in.waterDepth = row.here;
            in.waterAheadDepth = row.ahead;
            double target[3] = {0, 0, 100};
            EXPECT_EQ(IntegrateStep(in, 0.1, target), row.blocked);
            EXPECT_DOUBLE_EQ(target[0], row.blocked ? 0 : 30);
        }
    }
    {
        SCOPED_TRACE("falling is clamped to 8820");
        IntegrationInput in;
        in.velocity[2] = -8800;
        double target[3] = {0, 0, 0};
        IntegrateStep(in, 0.1, target);
        EXPECT_DOUBLE_EQ(in.velocity[2], -8820);
    }
    // Rungs are 40 apart, counted from the base, and a height drops to the rung below: 155 is 55
    // above 100, one whole rung, so 140. A height under the base is raised to it.
    EXPECT_DOUBLE_EQ(SnapToRung(155, 100), 140);
    EXPECT_DOUBLE_EQ(SnapToRung(180, 100), 180);
    EXPECT_DOUBLE_EQ(SnapToRung(120.5, 100), 120.5);  // less than a rung above the base stays
    EXPECT_DOUBLE_EQ(SnapToRung(90, 100), 100);
    // Headings are in tenths of a degree: 40 degrees apart still faces the ladder. The last case
    // is 20 degrees apart, measured through 3600 and not as 340.
    EXPECT_TRUE(FacesLadder(900, 500));
    EXPECT_FALSE(FacesLadder(900, 400));   // 50 degrees away
    EXPECT_TRUE(FacesLadder(3500, 100));   // across north
}

class FlatGround : public JumpGround {
public:
    // A position exactly on the level still finds the floor, but one below it finds nothing and
    // leaves the height unset. A landing therefore depends on asking from at or above the floor.
    bool GroundBelow(const double position[3], double* height) override {
        if (position[2] < level)
            return false;
        *height = level;
        return true;
    }
    double level = 0;
};

TEST(JumpControllerTest, ApexHeightsAndLanding) {
    struct Row {
        const char* name;
        double height;
    } rows[] = {{"running", 120}, {"walking", 120 * 0.6}, {"stealthy", 70 * 0.6}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FlatGround ground;
        JumpController jump;
        const double start[3] = {0, 0, 0}, velocity[3] = {100, 0, 0};
        jump.StartJump(start, velocity, row.height, 0);
        double p[3] = {0, 0, 0};
        int32_t state = 0;
        double top = 0;
        bool landed = false;
        // The jump lasts one second whatever its height, so the 50th step of 0.01 s falls on the
        // apex and the highest sample can match the row closely. The bound of 200 steps ends the
        // loop if the jump never lands.
        for (int i = 0; i < 200 && !landed; ++i) {
            landed = jump.Update(0.01, &ground, p, &state);
            top = std::max(top, p[2]);
        }
        EXPECT_TRUE(landed);
        EXPECT_NEAR(top, row.height, 1e-6);
        EXPECT_EQ(state, ANIMSTATE_LANDING);
        EXPECT_NEAR(p[0], 100.0, 1e-6);  // one second in the air
        EXPECT_EQ(jump.mayJump, 1);
        EXPECT_FALSE(jump.IsJumping());
    }
    // A fall of 490 t^2 with a long frame: stepped at 0.2 s, lands on a floor 500 below without passing it.
    FlatGround ground;
    ground.level = -500;
    JumpController jump;
    const double start[3] = {0, 0, 0}, still[3] = {0, 0, 0};
    jump.StartFall(start, still, 0);
    double p[3] = {0, 0, 0};
    int32_t state = 0;
    EXPECT_FALSE(jump.Update(0.5, &ground, p, &state));
    EXPECT_NEAR(p[2], -490 * 0.25, 1e-9);
    EXPECT_EQ(state, ANIMSTATE_FALLING);
    EXPECT_TRUE(jump.IsAirborneFor(0.4));
    // Unchecked, this frame would carry the fall thousands of units past the floor, which is
    // reached after about 1.01 s in all. The landing must put the height exactly on it.
    EXPECT_TRUE(jump.Update(5.0, &ground, p, &state));
    EXPECT_DOUBLE_EQ(p[2], -500);
}

// Constructing a Keeper is enough for it to be told of events; the test registers it nowhere else.
// It counts empty holders separately and can hold on to blocks.
class Keeper : public EventListener {
public:
    bool OnEvent(ListenerEvent*& event) override {
        ++calls;
        if (event == nullptr) {
            ++empty;
            return false;
        }
        if (event->source == EventSource::Player && event->kind == kPlayerEventHeading)
            heading = *static_cast<const float*>(event->object);
        // The holder is passed by reference, so clearing it takes the block from the pool's sender
        // and keeps it in use. The pointer must be stored first.
        if (keep) {
            kept.push_back(event);
            event = nullptr;
        }
        return false;
    }
    int calls = 0, empty = 0;
    float heading = -1;
    bool keep = false;
    std::vector<ListenerEvent*> kept;
};

TEST(PlayerEventsTest, PoolOrderExhaustionAndKeptBlocks) {
    PlayerEventPool& pool = PlayerEventPool::Instance();
    pool.Reset();
    Keeper keeper;
    RaisePlayerHeading(450.0f);
    // The heading arrives mirrored, 3600 - 450 = 3150. The listener left the block in its holder,
    // so none remains in use.
    EXPECT_FLOAT_EQ(keeper.heading, 3150.0f);
    EXPECT_EQ(pool.InUse(), 0);

    keeper.keep = true;
    for (int i = 0; i < PlayerEventPool::kBlocks; ++i)
        RaisePlayerPlatformLeft();
    EXPECT_EQ(pool.InUse(), 128);
    RaisePlayerPlatformLeft();  // exhausted: the listeners get an empty holder
    EXPECT_EQ(keeper.empty, 1);
    // One heading event, 128 kept events and one empty holder make 130 calls.
    EXPECT_EQ(keeper.calls, 130);

    // Release clears the pointer it is given, so a copy is taken first to compare with the next
    // allocation.
    ListenerEvent* released = keeper.kept[57];
    pool.Release(keeper.kept[57]);
    EXPECT_EQ(keeper.kept[57], nullptr);
    EXPECT_EQ(&pool.Allocate()->header, released);  // the released block is the next one handed out
    // This takes back the blocks still held, so the pointers left in the keeper must not be used
    // afterwards.
    pool.Reset();
}

}  // namespace
