// A physics vehicle whose state a test sets and whose calls it reads back, shared by the vehicle actor and dead
// reckoning tests.
#pragma once

#include <cstring>

#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_objects.h"

namespace vehicletest {

class ScriptedVehicle final : public IPhysicsVehicleInstance {
public:
    ScriptedVehicle() : IPhysicsVehicleInstance(kVehicle) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float pose[16]) override { std::memset(pose, 0, 16 * sizeof(float)); }
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
    void GetPosition(double out[3]) const override { std::memcpy(out, position, sizeof position); }
    float GetMass() const override { return mass; }
    void SetPosition(const double p[3]) override {
        std::memcpy(position, p, sizeof position);
        ++placements;
    }
    void GetLinearVelocity(double out[3]) const override {
        for (int i = 0; i < 3; ++i)
            out[i] = velocity[i];
    }
    void SetLinearVelocity(const float v[3]) override { std::memcpy(velocity, v, sizeof velocity); }
    void GetGlobalOrientationQuat(float q[4]) const override { std::memcpy(q, quaternion, sizeof quaternion); }
    void SetGlobalOrientationQuat(const float q[4]) override { std::memcpy(quaternion, q, sizeof quaternion); }
    float GetSpeed() const override { return speed; }
    void WakeUp() override { ++wakes; }
    void AddForceAtLocalPosition(const float*, const float*) override { ++kicks; }

    double position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float quaternion[4] = {0, 0, 0, 1};
    float speed = 0;
    float mass = 1000;  // built: a chassis without mass is not built yet
    int placements = 0, wakes = 0, kicks = 0;
};

}  // namespace vehicletest
