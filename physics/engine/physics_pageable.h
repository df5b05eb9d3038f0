// What the scene manager pages in and out around the player (IPhysicsPageable) and the layer's wrapper of one
// rigid body (IPhysicsActor), whose implementation lives with the physics objects.
#pragma once

#include <cstdint>

namespace nx {
class Shape;
}
class IPhysicsCollidable;
class IPhysicsShape;

// The paging region: a sphere in the first scene's simulation space (metres).
struct PagingSphere {
    float centre[3];
    float radius;
};

// An axis-aligned box: min x, y, z, then max x, y, z.
using PhysicsBox = float[6];

class IPhysicsPageable {
public:
    virtual ~IPhysicsPageable() = default;
    virtual bool IsPagedOut() const = 0;
    virtual bool PageIn() = 0;
    virtual bool PageOut() = 0;
    // Whether the scene manager pages it; the base answers false.
    virtual bool IsPageable() const { return false; }
    virtual bool IntersectsSphere(const PagingSphere& sphere) const = 0;
    virtual bool IntersectsBounds(const float box[6]) const = 0;
    // How far outside the sphere it reaches (negative: inside); the base is always inside.
    virtual float GetSphereDistance(const PagingSphere&) const { return -3.402823466e+38f; }
    // Game units (centimetres, world).
    virtual void GetPosition(double out[3]) const = 0;
    virtual void GetPosition(float out[3]) const = 0;
    virtual void SetPosition(const double position[3]) = 0;
    virtual void SetPosition(const float position[3]) = 0;
    virtual void SetPositionImmediate(const double position[3]) = 0;
    virtual void SetPositionImmediate(const float position[3]) = 0;
    // Simulation units (metres, relative to the scene's origin).
    virtual void GetPhysicsPosition(double out[3]) const = 0;
    virtual void GetPhysicsPosition(float out[3]) const = 0;
    virtual void SetPhysicsPosition(const double position[3]) = 0;
    virtual void SetPhysicsPosition(const float position[3]) = 0;
    virtual void SetPhysicsPositionImmediate(const double position[3]) = 0;
    virtual void SetPhysicsPositionImmediate(const float position[3]) = 0;
    // Pageables that follow this one's paging.
    virtual bool AttachPageable(IPhysicsPageable* pageable) = 0;
    virtual bool DetachPageable(IPhysicsPageable* pageable) = 0;
    virtual void SetParentPageable(IPhysicsPageable* parent) { parent_ = parent; }
    // The pageable handle (0 when it has none), written to out and answered.
    virtual uint32_t* GetHandle(uint32_t* out) const {
        *out = 0;
        return out;
    }
    IPhysicsPageable* GetParentPageable() const { return parent_; }

protected:
    IPhysicsPageable* parent_ = nullptr;
};

// One rigid body. Game positions are centimetres in world space, simulation positions metres from the scene's
// origin; "live only" calls need a body in the runtime (IsPagedOut false) and answer zeros otherwise.
class IPhysicsActor : public IPhysicsPageable {
public:
    virtual void MovePhysicsPosition(const double position[3]) = 0;
    virtual void MovePhysicsPosition(const float position[3]) = 0;
    virtual void GetGlobalPose(float pose[16]) const = 0;
    virtual void SetGlobalPose(const float pose[16]) = 0;
    virtual void GetGlobalOrientation(float pose[16]) const = 0;
    virtual void SetGlobalOrientation(const float pose[16]) = 0;
    virtual void GetGlobalOrientationQuat(float quat[4]) const = 0;
    virtual void SetGlobalOrientationQuat(const float quat[4]) = 0;
    virtual void SetOwner(IPhysicsCollidable* owner) = 0;
    virtual IPhysicsCollidable* GetOwner() const = 0;
    virtual int32_t GetShapeCount() const = 0;
    virtual nx::Shape* GetShape(int32_t index) const = 0;
    virtual int32_t GetShapeObjectCount() const = 0;
    virtual IPhysicsShape* GetShapeObject(int32_t index) const = 0;
    virtual const float* GetBoundingSphere() const = 0;
    virtual uint16_t GetGroup() const = 0;
    virtual void SetGroup(uint16_t group) = 0;
    virtual uint32_t GetCollisionGroup() const = 0;
    virtual float GetMass() const = 0;
    virtual void SetMass(float mass) = 0;
    virtual void GetCenterOfMass(float out[3]) const = 0;
    virtual void SetCenterOfMass(const float position[3]) = 0;
    virtual void UpdateMassFromShapes(float density, float totalMass) = 0;
    virtual void GetLinearVelocity(double out[3]) const = 0;
    virtual void SetLinearVelocity(const double velocity[3]) = 0;
    virtual void GetAngularVelocity(float out[3]) const = 0;
    virtual void SetAngularVelocity(const float velocity[3]) = 0;
    virtual void GetAngularMomentum(float out[3]) const = 0;
    virtual void SetAngularMomentum(const float momentum[3]) = 0;
    virtual void AddImpulse(const float impulse[3]) = 0;
    virtual void AddImpulseAtPosition(const float impulse[3], const double position[3]) = 0;
    virtual void AddAccelerationAtLocalPosition(const float acceleration[3], const float position[3]) = 0;
    virtual void AddForceAtLocalPosition(const float force[3], const float position[3], uint32_t mode) = 0;
    virtual void AddLocalForceAtLocalPosition(const float force[3], const float position[3], uint32_t mode) = 0;
    virtual void SetLinearDamping(float damping) = 0;
    virtual const char* GetName() const = 0;
    virtual void SetName(const char* name) = 0;
    virtual void IgnoreCollisionWith(IPhysicsActor* other) = 0;
    virtual void RestoreCollisionWith(IPhysicsActor* other) = 0;
    virtual bool IsCollisionDisabled() const = 0;
    virtual void EnableCollision(bool on) = 0;
    virtual bool IsGravityDisabled() const = 0;
    virtual void EnableGravity(bool on) = 0;
    virtual float GetKineticEnergy() const = 0;
    virtual void SetKinematic() = 0;
    virtual void ClearKinematic() = 0;
    // The ragdoll's bones write their pose into their instance; plain actors do nothing.
    virtual void SyncToOwner(IPhysicsCollidable*) {}
    virtual bool IsSleeping() const = 0;
    virtual void PutToSleep() = 0;
    virtual void WakeUp(float wakeCounter) = 0;
    virtual bool IsDynamic() const = 0;
    virtual void GetLinearMomentum(float out[3]) const = 0;
    virtual void SetLinearMomentum(const float momentum[3]) = 0;
    // Metres; empty (min +max float, max -max float) while paged out.
    virtual void GetWorldBounds(float box[6]) const = 0;
    // 3x3 rotation rows then translation (metres), no conversion.
    virtual void GetPhysicsPose(float pose[12]) const = 0;
};
