// The walk to a point: the near-point rule, turns and walks without overshoot, the skipped final turn, the waits
// before seats and mounts, the stop rules, and the event pool with its listeners.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/player/move_to_point.h"
#include "game/player/player_types.h"
#include "tools/test_rows.h"

namespace {

// Records every event it is given and consumes none (unless asked to).
class Recorder : public MoveRequestListener {
public:
    bool OnMoveEvent(MoveEventHolder& holder) override {
        kinds.push_back(holder.event ? holder.event->kind : -1);
        if (holder.event)
            last = *holder.event;
        return consume;
    }
    std::vector<int> kinds;
    MoveEvent last{};
    bool consume = false;
};

// The local player's side: placements go to the point as given, the chair answer and the walk's speed are set by
// the test.
class Owner : public MoveToPointOwner {
public:
    explicit Owner(Actor& a) : actor(a) {}
    void PlaceAt(const double p[3], bool) override {
        ++placements;
        actor.Pos = {p[0], p[1], p[2]};
    }
    bool IsChairTaken(const double*, float) override { return chairTaken; }
    void EndRunningJump() override { ++jumpsEnded; }
    double WalkSpeed(int32_t) override { return speed; }
    Actor& actor;
    int placements = 0, jumpsEnded = 0;
    bool chairTaken = false;
    double speed = 100.0;
};

std::vector<std::string> g_chat;

class MoveToPointTest : public ::testing::Test {
public:
    void SetUp() override {
        MoveEventPool::Reset();
        g_chat.clear();
        ActorLink().addChatMessage = [](const char*, const char* text, int, int) { g_chat.push_back(text); };
        actor.heading = 0;  // faces -y
    }
    void TearDown() override {
        ResetEntityLinks();
        MoveEventPool::Reset();
    }
    void Start(const double target[3], float finalHeading, int32_t finalStance, bool face, int32_t fromStance = 0) {
        move.Start(target, fromStance, &actor, &owner, ANIMSTATE_WALK, finalHeading, finalStance,
                   MoveToPoint::kRequestWalk, face);
    }
    Actor actor{UID{7, 0x10000000u}, kEntityCharacter};
    Owner owner{actor};
    Recorder recorder;
    MoveToPoint move;
};

struct GeometryRow {
    const char* name;
    double target[3];
    bool face;
    float finalHeading;
    std::vector<double> steps;  // update lengths, seconds
    int32_t phase;              // after the steps
    double at[3];               // the actor's position after the steps
    float heading;              // the actor's heading after the steps
    std::vector<int> events;
};

const GeometryRow kGeometry[] = {
    // 19.9 units ahead: on the point at once, then the turn to the final heading starts.
    {"just short of twenty units", {0, -19.9, 0}, true, 900, {}, MoveToPoint::kTurnToFinal, {0, -19.9, 0}, 0, {}},
    // Twenty units: a turn toward the point is not needed (it lies ahead), but the walk is.
    {"twenty units", {0, -20, 0}, true, 900, {}, MoveToPoint::kTurnToPoint, {0, 0, 0}, 0, {}},
    // Ahead at the final heading: walked at 100 units/s; the step that passes the point lands exactly on it and,
    // the heading already final, the stance change follows at once; the next step finishes.
    {"walk without overshoot",
     {0, -100, 0},
     false,
     0,
     {0.5, 0.6},
     MoveToPoint::kStanceChange,
     {0, -100, 0},
     0,
     {kMoveFinalPhase}},
    {"walk, then finish",
     {0, -100, 0},
     false,
     0,
     {0.5, 0.6, 0.1},
     MoveToPoint::kIdle,
     {0, -100, 0},
     0,
     {kMoveFinalPhase, kMoveFinished}},
    {"half way", {0, -100, 0}, false, 0, {0.5}, MoveToPoint::kWalk, {0, -50, 0}, 0, {}},
    // A point to the east (heading 900 faces +x): a turn of 90 degrees at 180 degrees per second takes half a
    // second; the first 0.25 s turns half of it.
    {"turning toward the point", {100, 0, 0}, true, 900, {0.25}, MoveToPoint::kTurnToPoint, {0, 0, 0}, 450, {}},
    {"turned, then walking", {100, 0, 0}, true, 900, {0.25, 0.3}, MoveToPoint::kWalk, {0, 0, 0}, 900, {}},
    // Facing the point with a different final heading: the (empty) turn toward the point takes the first step,
    // the walk the second, and the turn of phase 3 runs after arrival (half of a quarter turn left).
    {"final turn after arrival",
     {0, -100, 0},
     true,
     900,
     {1.1, 1.1, 0.25},
     MoveToPoint::kTurnToFinal,
     {0, -100, 0},
     450,
     {}},
};

TEST_F(MoveToPointTest, GeometryRows) {
    for (const GeometryRow& row : kGeometry) {
        SCOPED_TRACE(row.name);
        testrows::OnFreshFixture<MoveToPointTest>([&](MoveToPointTest& t) {
            t.Start(row.target, row.finalHeading, STANCE_UPRIGHT, row.face);
            for (double dt : row.steps)
                t.move.Update(dt);
            EXPECT_EQ(t.move.phase, row.phase);
            EXPECT_DOUBLE_EQ(t.actor.Pos.x, row.at[0]);
            EXPECT_DOUBLE_EQ(t.actor.Pos.y, row.at[1]);
            EXPECT_NEAR(t.actor.GetHeading(), row.heading, 1e-3);
            EXPECT_EQ(t.recorder.kinds, row.events);
        });
    }
}

// The final turn: a quarter turn at 180 degrees per second ends within half a second on the exact heading.
TEST_F(MoveToPointTest, FinalTurnEndsOnTheHeading) {
    const double target[3] = {0, -100, 0};
    Start(target, 3000, STANCE_UPRIGHT, false);        // 60 degrees to the right of heading 0
    ASSERT_EQ(move.phase, MoveToPoint::kTurnToPoint);  // the approach heading is the final one
    move.Update(1.0);
    EXPECT_FLOAT_EQ(actor.GetHeading(), 3000);
    EXPECT_EQ(move.phase, MoveToPoint::kWalk);
}

// Seats and mounts wait for the ground first; a taken chair cancels at the stance change with its chat line.
TEST_F(MoveToPointTest, SeatsWaitForTheGroundAndTakenChairsCancel) {
    const double seat[3] = {0, -10, 0};
    actor.stateFlags |= 0x10000;  // in the air
    Start(seat, 0, STANCE_SITCHAIR, true);
    EXPECT_EQ(move.phase, MoveToPoint::kWaitGround);
    move.Update(0.1);
    EXPECT_EQ(move.phase, MoveToPoint::kWaitGround);
    owner.chairTaken = true;
    actor.stateFlags &= ~0x10000u;
    move.Update(0.1);  // on the point at once (near), the heading is final: the stance change is refused
    EXPECT_EQ(move.phase, MoveToPoint::kIdle);
    EXPECT_EQ(recorder.kinds, std::vector<int>{kMoveCancelled});
    EXPECT_EQ(g_chat, std::vector<std::string>{"The chair is occupied"});
    EXPECT_EQ(actor.stance, STANCE_UPRIGHT);
}

TEST_F(MoveToPointTest, StopRules) {
    const double far[3] = {0, -1000, 0};
    // Walking: an unforced stop cancels.
    Start(far, 0, STANCE_UPRIGHT, false);
    move.Stop(false);
    EXPECT_EQ(move.phase, MoveToPoint::kIdle);
    EXPECT_EQ(recorder.kinds, std::vector<int>{kMoveCancelled});
    // Leaving a mount: only a forced stop cancels.
    recorder.kinds.clear();
    Start(far, 0, STANCE_UPRIGHT, false, STANCE_RIDINGHORSE);
    ASSERT_TRUE(move.IsLeavingMount());
    move.Stop(false);
    EXPECT_EQ(move.phase, MoveToPoint::kWalk);
    move.Stop(true);
    EXPECT_EQ(move.phase, MoveToPoint::kIdle);
    // In the stance change: likewise.
    recorder.kinds.clear();
    const double here[3] = {0, 0, 0};
    Start(here, 0, STANCE_UPRIGHT, false);
    move.SetPhase(MoveToPoint::kStanceChange);
    move.Stop(false);
    EXPECT_EQ(move.phase, MoveToPoint::kStanceChange);
    move.Stop(true);
    EXPECT_EQ(move.phase, MoveToPoint::kIdle);
    EXPECT_EQ(recorder.kinds, (std::vector<int>{kMoveFinalPhase, kMoveCancelled}));
    // Idle: nothing to stop, nothing told.
    recorder.kinds.clear();
    move.Stop(true);
    EXPECT_TRUE(recorder.kinds.empty());
}

// A walk state without a speed would hold the walk forever: it arrives at once.
TEST_F(MoveToPointTest, WalkWithoutSpeedArrives) {
    owner.speed = 0;
    const double target[3] = {0, -300, 0};
    Start(target, 0, STANCE_UPRIGHT, false);
    move.Update(0.1);
    EXPECT_DOUBLE_EQ(actor.Pos.y, -300);
    EXPECT_NE(move.phase, MoveToPoint::kWalk);
}

TEST_F(MoveToPointTest, EventPoolExhaustsAndRecovers) {
    std::vector<MoveEvent*> out;
    for (int i = 0; i < MoveEventPool::kBlocks; ++i) {
        out.push_back(MoveEventPool::Allocate());
        ASSERT_NE(out.back(), nullptr) << i;
    }
    // Distinct 64-byte blocks.
    for (int i = 1; i < MoveEventPool::kBlocks; ++i)
        EXPECT_EQ(reinterpret_cast<char*>(out[i]) - reinterpret_cast<char*>(out[i - 1]), 64);
    EXPECT_EQ(MoveEventPool::Allocate(), nullptr);
    // The 129th broadcast carries an empty holder; the move goes on.
    const double far[3] = {0, -1000, 0};
    Start(far, 0, STANCE_UPRIGHT, false);
    move.Stop(true);
    EXPECT_EQ(recorder.kinds, std::vector<int>{-1});
    EXPECT_EQ(move.phase, MoveToPoint::kIdle);
    // Giving one back makes room; giving it back twice, or a pointer not of the pool, changes nothing.
    MoveEvent* freed = out[17];
    MoveEventPool::Release(freed);
    MoveEventPool::Release(freed);
    MoveEvent outside{};
    MoveEventPool::Release(&outside);
    MoveEventPool::Release(reinterpret_cast<MoveEvent*>(reinterpret_cast<char*>(out[3]) + 8));
    EXPECT_EQ(MoveEventPool::Outstanding(), MoveEventPool::kBlocks - 1);
    EXPECT_EQ(MoveEventPool::Allocate(), freed);
    EXPECT_EQ(MoveEventPool::Allocate(), nullptr);
}

// Listeners are told in order until one consumes the event; the block goes back to the pool either way, and a
// listener that keeps the block takes it out of the holder.
TEST_F(MoveToPointTest, ListenersAndTheBlock) {
    Recorder second;
    Recorder& first = reinterpret_cast<uintptr_t>(&recorder) < reinterpret_cast<uintptr_t>(&second) ? recorder : second;
    Recorder& later = &first == &recorder ? second : recorder;
    first.consume = true;
    const double far[3] = {0, -1000, 0};
    Start(far, 0, STANCE_UPRIGHT, false);
    move.Stop(true);
    EXPECT_EQ(first.kinds, std::vector<int>{kMoveCancelled});
    EXPECT_TRUE(later.kinds.empty());
    EXPECT_EQ(MoveEventPool::Outstanding(), 0);

    class Keeper : public MoveRequestListener {
    public:
        bool OnMoveEvent(MoveEventHolder& holder) override {
            kept = holder.event;
            holder.event = nullptr;
            return true;
        }
        MoveEvent* kept = nullptr;
    };
    first.consume = false;
    later.consume = false;
    {
        Keeper keeper;
        Start(far, 0, STANCE_UPRIGHT, false);
        move.Stop(true);
        ASSERT_NE(keeper.kept, nullptr);
        EXPECT_EQ(keeper.kept->kind, kMoveCancelled);
        EXPECT_EQ(MoveEventPool::Outstanding(), 1);
        MoveEventPool::Release(keeper.kept);
    }
    EXPECT_EQ(MoveEventPool::Outstanding(), 0);
}

}  // namespace
