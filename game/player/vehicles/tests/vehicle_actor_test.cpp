// The vehicle actor over a scripted physics instance: the driver's 2175 report byte for byte against independently
// built messages, when a report is due, the kick, forward/backward with reverse, the relayed 2175 with unknown and
// cut-short change entries, and riders leaving when the vehicle goes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/entities/character.h"
#include "game/player/vehicles/vehicle_actor.h"
#include "game/player/vehicles/vehicle_collidable.h"
#include "game/player/vehicles/tests/scripted_vehicle.h"
#include "game/player/vehicles/vehicle_def.h"
#include "physics/engine/collision_groups.h"
#include "game/player/vehicles/vehicle_sync.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/test_server.h"

namespace {

using zxtest::MessageBuilder;

using vehicletest::ScriptedVehicle;

class VehicleActorTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateVehiclePool();
        actor_ = new VehicleActor(UID{7, 0xA0000007u}, nullptr);
        collidable_ = new VehicleCollidable;
        collidable_->Attach(nullptr, &def_, nullptr);
        collidable_->SetInstance(&body_);
        actor_->AdoptCollidable(collidable_);
    }
    void TearDown() override {
        delete actor_;
        DestroyVehiclePool();
    }
    // The collidable's own frame: a pending kick becomes a force on the body. Run twice: the first frame after a
    // gap of more than a second only resets the collidable's step clock.
    void Step(double clock) {
        for (int i = 0; i < 2; ++i) {
            collidable_->SetClock(clock);
            collidable_->Update(0.0f, false);
        }
    }

    VehicleDef def_;
    ScriptedVehicle body_;
    VehicleCollidable* collidable_ = nullptr;
    VehicleActor* actor_ = nullptr;
};

// The fixed part of a report or relay: time, steer, position in tenths, quaternion x 32767, velocity.
MessageBuilder FixedPart(double time, float steer, const int32_t tenths[3], const int16_t q[4], const float v[3]) {
    MessageBuilder m;
    m.F64(time).F32(steer);
    for (int i = 0; i < 3; ++i)
        m.I32(tenths[i]);
    for (int i = 0; i < 4; ++i)
        m.U16(uint16_t(q[i]));
    for (int i = 0; i < 3; ++i)
        m.F32(v[i]);
    return m;
}

TEST_F(VehicleActorTest, ReportBytesWithoutAndWithChanges) {
    body_.position[0] = 1234.56, body_.position[1] = -200.05, body_.position[2] = 30;
    body_.quaternion[0] = 0.5f, body_.quaternion[3] = -1.0f;
    body_.velocity[0] = 12.5f, body_.velocity[2] = -3.0f;
    collidable_->SetSteer(0.25f);
    const int32_t tenths[3] = {12345, -2000, 300};  // toward zero
    const int16_t q[4] = {16383, 0, 0, -32767};
    const float v[3] = {12.5f, 0.0f, -3.0f};

    msgtest::RecordingBuffer wire;
    ASSERT_EQ(actor_->GetPendingChanges(), 0);
    EXPECT_TRUE(actor_->NeedsReport()) << "the body stands far from where nothing was reported yet";
    actor_->SendReport(&wire, 9.0);
    EXPECT_FALSE(actor_->NeedsReport()) << "nothing changed and the body has not moved 200 units";
    // Forward and left held from 10 s while standing still: forward, left and stopped change; backward, right (no
    // steering factor) and reverse stay 0.
    actor_->ApplyControls(0.1f, MV_FORWARD | MV_TURNLEFT, false, 0, false, 10.0);
    ASSERT_EQ(actor_->GetPendingChanges(), 3);
    EXPECT_TRUE(actor_->NeedsReport());
    collidable_->SetSteer(0.25f);  // the left input steered; the report carries what the steering is at its time
    actor_->SendReport(&wire, 10.25);
    EXPECT_EQ(actor_->GetPendingChanges(), 0) << "reported changes go back to the pool";
    EXPECT_EQ(actor_->GetLastReportTime(), 10.25);

    const auto messages = wire.Messages();
    ASSERT_EQ(messages.size(), 2u);
    MessageBuilder empty = FixedPart(9.0, 0.25f, tenths, q, v);
    empty.U8(0);
    EXPECT_EQ(messages[0].first, 2175);
    EXPECT_EQ(messages[0].second.size(), 45u);
    EXPECT_EQ(messages[0].second, empty.Data());
    MessageBuilder three = FixedPart(10.25, 0.25f, tenths, q, v);
    three.U8(3).U8(2).F32(-0.25f).U16(1).U8(4).F32(-0.25f).U16(1).U8(7).F32(-0.25f).U16(1);
    EXPECT_EQ(messages[1].second.size(), 66u);
    EXPECT_EQ(messages[1].second, three.Data());
}

TEST_F(VehicleActorTest, ChangesGoWithTheirPool) {
    actor_->ApplyControls(0.1f, MV_FORWARD, false, 0, false, 10.0);
    ASSERT_GT(actor_->GetPendingChanges(), 0);
    // Shutdown frees the pool under a vehicle with pending changes; a later world makes a new one.
    DestroyVehiclePool();
    CreateVehiclePool();
    EXPECT_EQ(actor_->GetPendingChanges(), 0);
    msgtest::RecordingBuffer wire;
    actor_->SendReport(&wire, 11.0);
    ASSERT_EQ(wire.Messages().size(), 1u);
    EXPECT_EQ(wire.Messages()[0].second.size(), 45u) << "no change of the freed pool is read";
    actor_->ApplyControls(0.1f, MV_BACKWARD, false, 0, false, 12.0);
    EXPECT_EQ(actor_->GetPendingChanges(), 3) << "forward off, backward on, reverse on";
}

TEST_F(VehicleActorTest, PositionRuleAt200Units) {
    struct Row {
        const char* name;
        double dx, dy;
        bool due;
    };
    const Row rows[] = {{"199 along x", 199, 0, false},
                        {"201 along x", 201, 0, true},
                        {"199 on the diagonal", 140.7, 140.7, false},
                        {"201 on the diagonal", 142.2, 142.2, true}};
    msgtest::RecordingBuffer wire;
    body_.position[0] = 500, body_.position[1] = 500;
    actor_->SendReport(&wire, 1.0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        body_.position[0] = 500 + row.dx, body_.position[1] = 500 + row.dy;
        EXPECT_EQ(actor_->NeedsReport(), row.due);
    }
}

TEST_F(VehicleActorTest, KickFiresOncePerHoldAndOncePerFiveSeconds) {
    struct Press {
        double time;
        bool kick;
        int kicksAfter;
    };
    const Press presses[] = {
        {10.0, true, 1},   // fires
        {10.5, true, 1},   // still held
        {11.0, false, 1},  // released
        {12.0, true, 1},   // pressed again within 5 s of the last kick
        {13.0, false, 1},
        {15.5, true, 2},   // more than 5 s after the kick at 10
        {21.0, true, 2},   // held since 15.5: no second kick
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.time);
        actor_->ApplyControls(0.1f, 0, p.kick, 20, false, p.time);
        Step(p.time);
        EXPECT_EQ(body_.kicks, p.kicksAfter);
    }
}

TEST_F(VehicleActorTest, ForwardBackwardAndReverse) {
    struct Row {
        const char* name;
        float speed;
        bool reverseBefore;
        uint32_t controls;
        float throttle, brake;
        bool reverseAfter;
    };
    const Row rows[] = {
        {"backward while rolling forward brakes", 3.0f, false, MV_BACKWARD, 0, 1, false},
        {"backward below 0.2 selects reverse and drives", 0.1f, false, MV_BACKWARD, 1, 0, true},
        {"backward at exactly 0.2 still brakes", 0.2f, false, MV_BACKWARD, 0, 1, false},
        {"forward in reverse while rolling brakes", 3.0f, true, MV_FORWARD, 0, 1, true},
        {"forward in reverse below 0.2 leaves reverse and drives", 0.1f, true, MV_FORWARD, 1, 0, false},
        {"nothing held in reverse: no brake, no throttle", 3.0f, true, 0, 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        body_.speed = row.speed;
        collidable_->SetReverse(row.reverseBefore);
        collidable_->SetThrottle(0.5f);
        collidable_->SetBrake(0.5f);
        // Held for two frames: the second shows what holding the controls settles to.
        actor_->ApplyControls(0.1f, row.controls, false, 20, false, 0.0);
        actor_->ApplyControls(0.1f, row.controls, false, 20, false, 0.0);
        EXPECT_EQ(collidable_->GetThrottle(), row.throttle);
        EXPECT_EQ(collidable_->GetBrake(), row.brake);
        EXPECT_EQ(collidable_->GetReverse(), row.reverseAfter);
    }
}

TEST_F(VehicleActorTest, MouseSteeringFactorsAreTwentiethsWithinRange) {
    struct Row {
        float given, kept;
    };
    const Row rows[] = {{2.5f, 2.5f}, {0.15f, 0.15f}, {12.75f, 12.75f}, {40.0f, 12.75f}, {0.0f, 0.0f}, {-3.0f, 0.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        actor_->SetMouseSteering(6.0f, row.given, row.given);
        float threshold = 0, slow = -1, fast = -1;
        actor_->GetMouseSteering(&threshold, &slow, &fast);
        EXPECT_EQ(threshold, 6.0f);
        EXPECT_FLOAT_EQ(slow, row.kept);
        EXPECT_FLOAT_EQ(fast, row.kept);
    }
}

// A relayed 2175 body (after the slot) at 100 s from (1000, 2000, 30) with the given change entries.
MessageBuilder Relay(uint8_t count) {
    const int32_t tenths[3] = {10000, 20000, 300};
    const int16_t q[4] = {0, 0, 0, 32767};
    const float v[3] = {100, 0, 0};
    MessageBuilder m = FixedPart(100.0, 0.1f, tenths, q, v);
    m.U8(count);
    return m;
}

TEST_F(VehicleActorTest, RelaySkipsUnknownChangesAndDropsACutEntry) {
    struct Row {
        const char* name;
        MessageBuilder body;
        uint32_t controls;  // after everything is due
        int pending;        // updates queued
    };
    // Forward on, an unknown id 8, left on with factor 40: the neighbours of the unknown change apply.
    MessageBuilder known = Relay(3);
    known.U8(2).F32(0.1f).U16(1).U8(8).F32(0.2f).U16(1).U8(4).F32(0.3f).U16(uint16_t(40 << 8 | 1));
    // Two entries announced, one and a half present: the half entry is not applied as zeros.
    MessageBuilder cut = Relay(2);
    cut.U8(2).F32(0.1f).U16(1).U8(3).F32(0.2f);
    // 255 announced, none present.
    MessageBuilder overstated = Relay(255);
    const Row rows[] = {{"id 8 between two known", known, MV_FORWARD | MV_TURNLEFT, 3},
                        {"an entry cut short", cut, MV_FORWARD, 2},
                        {"a count beyond the bytes", overstated, 0, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedVehicle body;  // outlives the vehicle, whose collidable releases it
        VehicleActor vehicle(UID{8, 0xA0000008u}, nullptr);
        auto* collidable = new VehicleCollidable;
        collidable->Attach(nullptr, &def_, nullptr);
        collidable->SetInstance(&body);
        vehicle.AdoptCollidable(collidable);
        msgtest::RecordingBuffer wire;
        ASSERT_TRUE(wire.Load(2175, row.body.Data()));
        ASSERT_TRUE(vehicle.ReadBroadcast(&wire, 100.75));
        EXPECT_DOUBLE_EQ(vehicle.GetLatency(), 0.75);
        VehicleSync* sync = vehicle.GetSync();
        ASSERT_NE(sync, nullptr);
        EXPECT_EQ(body.position[0], 1000.0) << "a new sync puts the body at the relayed place at once";
        EXPECT_EQ(body.position[1], 2000.0);
        EXPECT_EQ(sync->GetPendingCount(), row.pending);
        sync->Update(101.0, 0.0f);
        EXPECT_EQ(sync->GetControls(), row.controls);
        if (row.controls & MV_TURNLEFT) {
            EXPECT_EQ(sync->GetSteeringFactor(), 40);
        }
    }
}

TEST_F(VehicleActorTest, RelayShorterThanItsFixedPartIsRefused) {
    MessageBuilder m;
    m.F64(1.0).F32(0.0f).I32(5);
    msgtest::RecordingBuffer wire;
    ASSERT_TRUE(wire.Load(2175, m.Data()));
    EXPECT_FALSE(actor_->ReadBroadcast(&wire, 2.0));
    EXPECT_EQ(actor_->GetSync(), nullptr);
    EXPECT_EQ(body_.placements, 0);
}

// A rider that remembers its mount, as a character does.
class Rider final : public Actor {
public:
    Rider() : Actor(UID{9, 0xA0000009u}, kEntityCharacter, true) {}
    Actor* GetMount() override { return mount; }
    void SetMount(Actor* m) override { mount = m; }
    Actor* mount = nullptr;
};

TEST_F(VehicleActorTest, RidersLetGoWhenTheVehicleGoes) {
    Rider rider;
    Character passenger(UID{10, 0xA000000Au});
    actor_->AddRider(&rider);
    actor_->AddRider(&rider);
    actor_->AddRider(&passenger);
    rider.SetMount(actor_);
    passenger.mount = actor_;
    EXPECT_EQ(actor_->GetRiderCount(), 2) << "a rider is on the vehicle once";
    EXPECT_NE(actor_->GetSync(), nullptr) << "another character rides: its vehicle is reckoned from the relay";
    EXPECT_TRUE(collidable_->IsRunning());
    delete actor_;
    actor_ = nullptr;
    EXPECT_EQ(rider.mount, nullptr) << "the rider keeps no link to the freed vehicle";
    EXPECT_EQ(passenger.GetMount(), nullptr);
}

}  // namespace

namespace {

// Another player's character getting in and out through its own mount operations: the vehicle takes it as a rider
// (the relayed state drives the vehicle from then on, and nobody brakes it idle), and lets it go again.
TEST_F(VehicleActorTest, AnotherCharacterBoardsAndLeavesThroughItsMountOperations) {
    Character driver(UID{11, 0xA000000Bu});
    driver.EnterVehicle(actor_);
    EXPECT_EQ(driver.GetMount(), actor_);
    EXPECT_EQ(actor_->GetRiderCount(), 1);
    EXPECT_EQ(actor_->GetRider(0), &driver);
    EXPECT_EQ(actor_->GetDriver(), nullptr) << "only the local player drives";
    EXPECT_NE(actor_->GetSync(), nullptr);
    EXPECT_TRUE(collidable_->IsRunning());

    driver.EnterVehicle(nullptr);
    EXPECT_EQ(driver.GetMount(), nullptr);
    EXPECT_EQ(actor_->GetRiderCount(), 0);
    EXPECT_FALSE(collidable_->IsRunning());
}

}  // namespace
