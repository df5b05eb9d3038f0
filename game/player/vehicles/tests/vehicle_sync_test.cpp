// The dead reckoning of a remote vehicle over a scripted physics instance: relayed changes replayed half a second
// late in time order, the correction beyond 100 units with the model's glide, and the bounds on what the relay may
// queue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "game/player/vehicles/vehicle_actor.h"
#include "game/player/vehicles/vehicle_collidable.h"
#include "game/player/vehicles/tests/scripted_vehicle.h"
#include "game/player/vehicles/vehicle_def.h"
#include "physics/engine/collision_groups.h"
#include "game/player/vehicles/vehicle_sync.h"
#include "scene/v3d_object.h"

namespace {

using vehicletest::ScriptedVehicle;

constexpr double kBase = 100.0;
const float kStill[3] = {0, 0, 0};
const float kIdentity[4] = {0, 0, 0, 1};

// A remote vehicle with its model's scene object at the origin, and its sync from 100 s.
struct Remote {
    Remote() {
        std::memset(&object, 0, sizeof object);
        vehicle.sceneObject = &object;
        auto* collidable = new VehicleCollidable;
        collidable->Attach(nullptr, &def, &object);
        collidable->SetInstance(&body);
        vehicle.AdoptCollidable(collidable);
    }
    ~Remote() { vehicle.sceneObject = nullptr; }  // the object is the test's

    void Control(int kind, int value, double time) {
        const double at[3] = {0, 0, 0};
        sync.AddUpdate(kind, at, value, time, 0.0f, kIdentity, kStill);
    }
    void Place(double x, double time, float vx = 0) {
        const double at[3] = {x, 0, 0};
        const float v[3] = {vx, 0, 0};
        sync.AddUpdate(0, at, 0, time, 0.5f, kIdentity, v);
    }
    double ModelX() const { return object.position[0]; }

    V3DOBJECT object;
    VehicleDef def;
    ScriptedVehicle body;  // before the vehicle: its collidable releases the body when it goes
    VehicleActor vehicle{UID{5, 0xA0000005u}, nullptr};
    VehicleSync sync{kBase, &vehicle};
};

TEST(VehicleSyncTest, ChangesReplayHalfASecondLateInTimeOrder) {
    struct Row {
        const char* name;
        std::function<void(Remote&)> relay;
        double now;
        uint32_t controls;
        int pendingAfter;
    };
    const Row rows[] = {
        {"offsets out of order: the later time wins",
         [](Remote& r) { r.Control(1, 0, 100.3), r.Control(1, 1, 100.1); }, 101.0, 0, 0},
        {"the reverse order", [](Remote& r) { r.Control(1, 1, 100.3), r.Control(1, 0, 100.1); }, 101.0, MV_FORWARD, 0},
        {"a change at exactly now - 0.5 applies", [](Remote& r) { r.Control(1, 1, 100.25); }, 100.75, MV_FORWARD, 0},
        {"a change just after now - 0.5 waits", [](Remote& r) { r.Control(1, 1, 100.25); }, 100.7499, 0, 1},
        {"equal times keep their arrival order",
         [](Remote& r) { r.Control(2, 1, 100.2), r.Control(2, 0, 100.2); }, 101.0, 0, 0},
        {"a time before the base sorts first and applies",
         [](Remote& r) { r.Control(3, 1, 100.2), r.Control(3, 0, 99.0); }, 100.7, MV_TURNLEFT, 0},
        {"left and right carry the option and the factor",
         [](Remote& r) { r.Control(4, 60 << 8 | 2 | 1, 100.0); }, 100.5, MV_TURNRIGHT, 0},
        {"an update far in the future waits without overflowing its key",
         [](Remote& r) { r.Control(1, 1, 1e300), r.Control(2, 1, 100.0); }, 101.0, MV_BACKWARD, 1},
        {"non-finite times and positions are ignored",
         [](Remote& r) {
             const double nan = std::numeric_limits<double>::quiet_NaN();
             r.Control(1, 1, nan);
             const double far[3] = {std::numeric_limits<double>::infinity(), 0, 0};
             r.sync.AddUpdate(0, far, 0, 100.0, 0.0f, kIdentity, kStill);
         },
         101.0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Remote r;
        row.relay(r);
        r.sync.Update(row.now, 0.0f);
        EXPECT_EQ(r.sync.GetControls(), row.controls);
        EXPECT_EQ(r.sync.GetPendingCount(), row.pendingAfter);
        EXPECT_EQ(r.body.placements, 0);
    }
    Remote r;
    r.Control(4, 60 << 8 | 2 | 1, 100.0);
    r.sync.Update(100.5, 0.0f);
    EXPECT_EQ(r.sync.GetSteeringFactor(), 60);
    EXPECT_EQ(r.sync.GetSteeringOption(), 1);
    EXPECT_FALSE(r.vehicle.GetCollidable()->GetAutoCentre()) << "the driver's steering option stops self-centring";
}

TEST(VehicleSyncTest, CorrectionBeyond100UnitsWithTheModelsGlide) {
    struct Row {
        double x;
        bool teleports;
    };
    const Row rows[] = {{100.0, false}, {99.0, false}, {100.5, true}, {150.0, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        Remote r;
        r.Place(row.x, 100.0, 100.0f);
        r.sync.Update(100.5, 0.0f);
        EXPECT_EQ(r.body.velocity[0], 100.0f) << "every position update sets the velocity";
        EXPECT_EQ(r.body.placements, row.teleports ? 1 : 0);
        EXPECT_EQ(r.sync.IsGliding(), row.teleports);
        EXPECT_EQ(r.vehicle.GetCollidable()->GetSyncScene(), !row.teleports);
        EXPECT_EQ(r.vehicle.GetCollidable()->GetSteer(), row.teleports ? 0.5f : 0.0f);
    }

    // 150 units: the body jumps at once; the model glides from where it was to 150 + 0.3 s x 100 over 0.3 s.
    Remote r;
    r.Place(150.0, 100.0, 100.0f);
    r.sync.Update(100.5, 0.0f);
    EXPECT_EQ(r.body.position[0], 150.0);
    EXPECT_DOUBLE_EQ(r.sync.GetGlideTarget()[0], 180.0);
    EXPECT_NEAR(r.ModelX(), 0.0, 1e-9);
    r.sync.Update(100.65, 0.0f);
    EXPECT_NEAR(r.ModelX(), 90.0, 1e-6) << "half way through the glide";
    r.sync.Update(100.8, 0.0f);
    EXPECT_TRUE(r.sync.IsGliding()) << "0.3 s is still within the glide";
    r.sync.Update(100.81, 0.0f);
    EXPECT_FALSE(r.sync.IsGliding());
    EXPECT_TRUE(r.vehicle.GetCollidable()->GetSyncScene()) << "then the model follows the body again";
}

TEST(VehicleSyncTest, WhatWaitsAcrossFramesStaysInTimeOrderWithLaterArrivals) {
    Remote r;
    r.Control(1, 1, 100.0);
    r.Control(1, 0, 100.4);
    r.Control(2, 1, 100.2);
    r.sync.Update(100.6, 0.0f);
    EXPECT_EQ(r.sync.GetControls(), uint32_t(MV_FORWARD));
    EXPECT_EQ(r.sync.GetPendingCount(), 2);
    // Arrivals after a replay: one between the two waiting, one older even than the change already replayed (it
    // is still replayed, next time).
    r.Control(2, 0, 100.25);
    r.Control(1, 0, 99.95);
    r.sync.Update(100.72, 0.0f);
    EXPECT_EQ(r.sync.GetControls(), uint32_t(MV_BACKWARD)) << "the late arrival cleared forward, then backward came";
    EXPECT_EQ(r.sync.GetPendingCount(), 2);
    r.sync.Update(101.0, 0.0f);
    EXPECT_EQ(r.sync.GetControls(), 0u);
    EXPECT_EQ(r.sync.GetPendingCount(), 0);

    // A relay that never lets a replay run keeps the newest kMaxPending: the last change is the one that holds.
    for (int i = 0; i < 3 * VehicleSync::kMaxPending; ++i)
        r.Control(1, i % 2, 102.0 + i * 0.001);
    EXPECT_EQ(r.sync.GetPendingCount(), VehicleSync::kMaxPending);
    r.sync.Update(200.0, 0.0f);
    EXPECT_EQ(r.sync.GetControls(), (3 * VehicleSync::kMaxPending - 1) % 2 ? uint32_t(MV_FORWARD) : 0u);
    EXPECT_EQ(r.sync.GetPendingCount(), 0);
}

TEST(VehicleSyncTest, QueueAndHistoryBounds) {
    // The oldest of 257 queued updates goes: the forward change at the front is never applied.
    Remote r;
    r.Control(1, 1, 100.0);
    for (int i = 1; i <= VehicleSync::kMaxPending; ++i)
        r.Control(6, 0, 100.0 + i * 0.001);
    EXPECT_EQ(r.sync.GetPendingCount(), VehicleSync::kMaxPending);
    r.sync.Update(200.0, 0.0f);
    EXPECT_EQ(r.sync.GetControls(), 0u);
    EXPECT_EQ(r.sync.GetPendingCount(), 0);

    for (int i = 0; i < 12; ++i) {
        VehicleHistoryEntry e;
        e.time = i;
        r.sync.AddHistory(e);
    }
    ASSERT_EQ(r.sync.GetHistory().size(), size_t(VehicleSync::kMaxHistory));
    EXPECT_EQ(r.sync.GetHistory().front().time, 11.0) << "newest first";
    EXPECT_EQ(r.sync.GetHistory().back().time, 2.0);
}

TEST(VehicleSyncTest, PredictorSwitchKeepsOneToThree) {
    const int given[] = {0, 1, 2, 3, 4, -1};
    const int kept[] = {0, 1, 2, 3, 0, 0};
    for (int i = 0; i < 6; ++i) {
        VehicleSync::SetShowPredictor(given[i]);
        EXPECT_EQ(VehicleSync::GetShowPredictor(), kept[i]) << given[i];
    }
    VehicleSync::SetShowPredictor(0);
}

}  // namespace
