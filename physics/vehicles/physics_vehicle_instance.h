// One driven vehicle in a physics scene: the chassis actor with its chassis shape, runtime wheels, convex wheel shapes
// and the boxes under the wheels, built from a shared vehicle description; its terrain collision manager; the events
// through which changes reach the runtime between steps; and the per-frame update (contacts, slips, slope, sleep,
// interiors, grip and dust).
#pragma once

#include <cstdint>

#include "physics/engine/physics_events.h"
#include "physics/engine/physics_objects.h"
#include "platform/physics_sdk/physics_sdk.h"

class IPhysicsMaterialInstance;
class PhysicsVehicleImpl;
struct VehicleAddDesc;

// The tyre curve every vehicle gives its wheels while the ground is too steep for grip: no force at any slip. Each
// instance construction resets it.
nx::TireFunctionDesc& NoGripTireFunction();

// Puts the vehicle instance maker into the engine's object creators (called at start-up by whoever installs the
// physics libraries).
void InstallPhysicsVehicles();

class PhysicsVehicleInstanceImpl final : public IPhysicsVehicleInstance {
public:
    static constexpr int kWheels = 4;
    // The indices of the chassis's shape positions.
    enum ShapeSlot : int { kChassisSlot = 0, kConvexSlot = 1, kWheelSlot = 5, kBoxSlot = 9, kShapeSlots = 13 };

    // owner null: the instance is its own owner.
    explicit PhysicsVehicleInstanceImpl(IPhysicsCollidable* owner);
    // Removes the terrain manager through the engine and releases the chassis through the scene.
    ~PhysicsVehicleInstanceImpl() override;

    // Collidable.
    void SetName(const std::string& name) override;
    // A terrain page's trigger recentres the terrain manager on that page.
    void OnTrigger(IPhysicsCollidable* other) override;
    void GetGlobalPose(float pose[16]) override;
    // Takes a VehicleAddDesc; builds the chassis. Always true.
    bool AddToScene(CreationRecord* record) override;
    void Update(float dt, bool unused) override;
    IPhysicsActor* GetActor(uint32_t index) override;
    uint32_t GetActorCount() const override { return chassis_ ? 1 : 0; }
    IPhysicsCollidable* GetRoot() override { return owner_ ? owner_ : this; }

    // Vehicle instance.
    void Release() override;
    void SetVehicle(IPhysicsVehicle* vehicle) override;
    IPhysicsVehicle* GetVehicle() const override;
    void SetStartPose(const float pose[16]) override;
    void GetPosition(double out[3]) const override;
    void SetPosition(const double position[3]) override;
    void GetLinearVelocity(double out[3]) const override;
    void SetLinearVelocity(const float velocity[3]) override;
    void GetAngularVelocity(float out[3]) const override;
    void SetAngularVelocity(const float velocity[3]) override;
    float* GetAuxVector(float out[3]) const override;
    void SetAuxVector(const float value[3]) override;
    void GetAxes(float y[3], float z[3]) const override;
    void GetGlobalOrientation(float pose[16]) const override;
    void SetGlobalOrientation(const float pose[16]) override;
    void GetGlobalOrientationQuat(float quat[4]) const override;
    void SetGlobalOrientationQuat(const float quat[4]) override;
    void GetChassisShapePosition(float out[3]) const override;
    float GetSpeed() const override;
    void SetPose(const float pose[16]) override;
    float GetSteerAngle() const override;
    float GetMass() const override;
    void WakeUp() override;
    float GetSuspensionCompression(int32_t wheel) const override;
    void GetWheelLocalPosition(int32_t wheel, float out[3]) const override;
    void Rebuild() override;
    IPhysicsTerrainMgr* GetTerrainMgr() const override { return terrainMgr_; }
    void SetWheelMass(int32_t wheel, float kg) override;
    void SetWheelRadius(int32_t wheel, float cm) override;
    void BuildShapes(V3DMODEL* model) override;
    float GetSuspensionSpring(int32_t wheel) const override;
    void SetSuspensionSpring(int32_t wheel, float value) override;
    float GetSuspensionDamper(int32_t wheel) const override;
    void SetSuspensionDamper(int32_t wheel, float value) override;
    void SetSuspensionTarget(int32_t wheel, float value) override;
    void SetSuspensionTravel(int32_t wheel, float cm) override;
    void SetCenterOfMass(const float cm[3]) override;
    void SetMass(float kg) override;
    void SetChassisHeight(float cm) override;
    void SetLateralTireFunction(int32_t wheel, const float values[5]) override;
    void SetLongitudinalTireFunction(int32_t wheel, const float values[5]) override;
    void SetWheelPosition(int32_t wheel, const float cm[3]) override;
    void ApplyDriveTorques(float unused) override;
    bool IsWheelTouching(int32_t wheel) const override;
    void SetThrottle(float value) override;
    float GetThrottle() const override { return throttle_; }
    void SetBrake(float value) override;
    float GetBrake() const override { return brake_; }
    void AddForceAtLocalPosition(const float force[3], const float position[3]) override;
    void AddImpulse(const float impulse[3]) override;
    void AddAcceleration(const float acceleration[3]) override;
    void SetSteerAngle(float radians) override;
    float GetAxleSpeed(int32_t wheel) const override;
    float GetSlope() const override;
    bool IsCollisionDisabled() const override;
    void EnableCollision(bool on) override;
    void SetKinematic() override;
    void ClearKinematic() override;
    float GetLateralSlip(int32_t wheel) const override;
    float GetLongitudinalSlip(int32_t wheel) const override;
    float GetLargestLateralSlip(int32_t wheel) const override;
    float GetLargestLongitudinalSlip(int32_t wheel) const override;
    void SetDustEnabled(bool on) override { dustEnabled_ = on; }
    bool IsDustEnabled() const override { return dustEnabled_; }
    // Null once a vehicle of another kind in the scene has replaced the scene's chassis material.
    IPhysicsMaterialInstance* GetMaterialInstance() const;
    // Keeps it and gives its index to the chassis shape, the convex wheel shapes and the boxes.
    void SetMaterialInstance(IPhysicsMaterialInstance* instance);

    // What the events and tests reach.
    // Releases the chassis (when there is one) and builds it again from the description.
    void BuildChassis();
    // Pushes the description's mass, centre of mass and wheel settings into the runtime.
    void ApplyParameters();
    nx::WheelShape* GetWheelShape(int32_t wheel) const;
    nx::Shape* GetShapeAt(int slot) const;
    int32_t GetShapeIndex(int slot) const { return slot >= 0 && slot < kShapeSlots ? shapeIndices_[slot] : -1; }
    bool IsInsideInterior() const { return insideInterior_; }
    bool IsGripRemoved() const { return gripRemoved_; }
    float GetRestTimer() const { return restTimer_; }
    float GetPreviousThrottle() const { return previousThrottle_; }
    float GetPreviousBrake() const { return previousBrake_; }
    float GetLastWheelY() const { return lastWheelY_; }
    bool IsSimulated() const { return simulated_; }
    IPhysicsActor* GetChassis() const { return chassis_; }

private:
    PhysicsVehicleImpl* Description() const;
    bool ValidWheel(int32_t wheel) const { return wheel >= 0 && wheel < kWheels; }
    // Posts the runtime's update after a parameter change.
    void PostParameterUpdate();
    // The scene's "vehicle chassis" material for the description's material.
    IPhysicsMaterialInstance* ChassisMaterial(PhysicsVehicleImpl* vehicle) const;
    bool CanChangeWheel(int32_t wheel) const;
    // The description's setter for a wheel that has its runtime wheel, then the runtime's update.
    void ChangeWheel(int32_t wheel, float value, void (IPhysicsVehicle::*set)(int32_t, float));
    void ClearSlips();
    bool IsInside(const double position[3]) const;
    void EmitDust(float dt);
    // 0 .. 32767, the C library's sample generator on the instance's own seed.
    int NextRandom();

    IPhysicsCollidable* owner_;
    bool insideInterior_ = false;
    IPhysicsMaterialInstance* materialInstance_ = nullptr;
    IPhysicsVehicle* vehicle_ = nullptr;
    V3DOBJECT* sceneObject_ = nullptr;
    V3DMODEL* model_ = nullptr;
    nx::Shape* chassisShape_ = nullptr;
    nx::Shape* convexWheelShapes_[kWheels] = {};
    nx::Shape* wheelBoxes_[kWheels] = {};
    nx::WheelShape* wheelShapes_[kWheels] = {};
    IPhysicsTerrainMgr* terrainMgr_ = nullptr;
    IPhysicsActor* chassis_ = nullptr;
    float startPose_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double startPosition_[3] = {0, 0, 0};
    float lastWheelY_ = 0.0f;
    float restTimer_ = 0.0f;
    bool simulated_ = false;
    int32_t shapeIndices_[kShapeSlots];
    nx::ShapeDesc boxDescs_[kWheels];
    bool firstUpdate_ = true;
    bool gripRemoved_ = false;
    double velocity_[3] = {0, 0, 0};
    nx::WheelContactData contacts_[kWheels];
    bool touching_[kWheels] = {};
    float throttle_ = 0.0f;
    float brake_ = 0.0f;
    float previousThrottle_ = -1.0f;
    float previousBrake_ = -1.0f;
    float lateralSlip_[kWheels] = {};
    float longitudinalSlip_[kWheels] = {};
    float largestLateralSlip_[kWheels] = {};
    float largestLongitudinalSlip_[kWheels] = {};
    bool dustEnabled_ = false;
    float auxVector_[3] = {0, 0, 0};
    uint32_t randomState_ = 1;
};

// The events through which the instance's changes reach the runtime between steps; each does nothing when discarded.
// The steering and the parameters change every frame while the vehicle is driven: those two reuse their blocks.
class UpdateVehicleSteerAngleEvent final : public IPhysicsEvent, public RecycledEvent<UpdateVehicleSteerAngleEvent> {
public:
    UpdateVehicleSteerAngleEvent(PhysicsVehicleInstanceImpl* instance, float radians)
        : instance_(instance), angle_(radians) {}
    void Execute(bool discard) override;

private:
    PhysicsVehicleInstanceImpl* instance_;
    float angle_;
};
// Pushes the description's parameters into the runtime (the chassis as it is when the event runs).
class UpdateVehicleInstanceEvent final : public IPhysicsEvent, public RecycledEvent<UpdateVehicleInstanceEvent> {
public:
    explicit UpdateVehicleInstanceEvent(PhysicsVehicleInstanceImpl* instance) : instance_(instance) {}
    void Execute(bool discard) override;

private:
    PhysicsVehicleInstanceImpl* instance_;
};
// Releases the chassis and builds it again.
class RemoveVehicleInstanceEvent final : public IPhysicsEvent {
public:
    explicit RemoveVehicleInstanceEvent(PhysicsVehicleInstanceImpl* instance) : instance_(instance) {}
    void Execute(bool discard) override;

private:
    PhysicsVehicleInstanceImpl* instance_;
};
class DestroyVehicleInstanceEvent final : public IPhysicsEvent {
public:
    explicit DestroyVehicleInstanceEvent(PhysicsVehicleInstanceImpl* instance) : instance_(instance) {}
    void Execute(bool discard) override;

private:
    PhysicsVehicleInstanceImpl* instance_;
};
// The chassis takes the pose (row-major, cm) and stops being kinematic. The chassis is looked up when the event
// runs: a rebuild posted before it has replaced the one there was when the pose was set.
class UpdateActorMatrixEvent final : public IPhysicsEvent {
public:
    UpdateActorMatrixEvent(PhysicsVehicleInstanceImpl* instance, const float pose[16]);
    void Execute(bool discard) override;

private:
    PhysicsVehicleInstanceImpl* instance_;
    float pose_[16];
};
