// The layer's wrapper of one runtime body: it keeps the descriptor the body is made from, so the scene manager can
// page the body out and in again, converts game units, and defers the writes the runtime forbids during a step.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "physics/engine/object_pool.h"
#include "physics/engine/physics_pageable.h"
#include "platform/physics_sdk/physics_sdk.h"

class IPhysicsScene;

// Grows the running sphere (centre, radius) to the smallest sphere around it and the other.
void MergeSpheres(float running[4], const float other[4]);

// Creation flags.
enum PhysicsActorFlags : uint8_t {
    kActorExternal = 0x01,       // the body belongs to someone else: never released here
    kActorStartPagedOut = 0x02,  // from a descriptor: wait for the scene manager to page it in
    kActorWrapsBody = 0x04,      // the argument is an existing body, not a descriptor
    kActorNotPageable = 0x10,    // the scene manager never pages it
};

// The deferred writes (UpdateActorEvent); the numbers are the operation codes.
enum ActorUpdateOp : uint32_t {
    kRaiseBodyFlag = 0,
    kClearBodyFlag = 1,
    kRaiseActorFlag = 2,
    kClearActorFlag = 3,
    kSetActorName = 4,
    kSetActorMass = 5,
    kSetGamePosition = 6,
    kMovePhysicsPosition = 7,
    kSetPhysicsPosition = 8,
    kSetOrientation = 9,
    kSetGamePose = 10,
    kSetOrientationQuat = 11,
    kSetLinearDamping = 12,
    kSetActorGroup = 13,
};

class PhysicsActorImpl : public IPhysicsActor, public ObjectPoolHeapAllocator<PhysicsActorImpl, 4> {
public:
    // From a descriptor (copied) or around an existing body (flag kActorWrapsBody, always not pageable). Null when
    // the pool is out of memory. A descriptor actor goes live at once unless kActorStartPagedOut is given.
    static PhysicsActorImpl* Create(uint32_t collisionGroup, const nx::ActorDesc* desc, nx::Actor* body,
                                    IPhysicsScene* scene, uint8_t flags);
    PhysicsActorImpl(uint32_t collisionGroup, const nx::ActorDesc& desc, IPhysicsScene* scene, uint8_t flags);
    PhysicsActorImpl(uint32_t collisionGroup, nx::Actor* body, IPhysicsScene* scene, uint8_t flags);
    ~PhysicsActorImpl() override;
    PhysicsActorImpl(const PhysicsActorImpl&) = delete;
    PhysicsActorImpl& operator=(const PhysicsActorImpl&) = delete;

    bool IsPagedOut() const override { return live_ == nullptr; }
    bool PageIn() override;
    bool PageOut() override;
    bool IsPageable() const override { return pageable_; }
    bool IntersectsSphere(const PagingSphere& sphere) const override;
    bool IntersectsBounds(const float box[6]) const override;
    float GetSphereDistance(const PagingSphere& sphere) const override;
    void GetPosition(double out[3]) const override;
    void GetPosition(float out[3]) const override;
    void SetPosition(const double position[3]) override;
    void SetPosition(const float position[3]) override;
    void SetPositionImmediate(const double position[3]) override;
    void SetPositionImmediate(const float position[3]) override;
    void GetPhysicsPosition(double out[3]) const override;
    void GetPhysicsPosition(float out[3]) const override;
    void SetPhysicsPosition(const double position[3]) override;
    void SetPhysicsPosition(const float position[3]) override;
    void SetPhysicsPositionImmediate(const double position[3]) override;
    void SetPhysicsPositionImmediate(const float position[3]) override;
    bool AttachPageable(IPhysicsPageable* pageable) override;
    bool DetachPageable(IPhysicsPageable* pageable) override;
    uint32_t* GetHandle(uint32_t* out) const override {
        *out = handle_;
        return out;
    }

    void MovePhysicsPosition(const double position[3]) override;
    void MovePhysicsPosition(const float position[3]) override;
    void GetGlobalPose(float pose[16]) const override;
    void SetGlobalPose(const float pose[16]) override;
    void GetGlobalOrientation(float pose[16]) const override;
    void SetGlobalOrientation(const float pose[16]) override;
    void GetGlobalOrientationQuat(float quat[4]) const override;
    void SetGlobalOrientationQuat(const float quat[4]) override;
    void SetOwner(IPhysicsCollidable* owner) override;
    IPhysicsCollidable* GetOwner() const override;
    int32_t GetShapeCount() const override;
    nx::Shape* GetShape(int32_t index) const override;
    int32_t GetShapeObjectCount() const override;
    IPhysicsShape* GetShapeObject(int32_t index) const override;
    const float* GetBoundingSphere() const override { return sphere_; }
    uint16_t GetGroup() const override;
    void SetGroup(uint16_t group) override;
    uint32_t GetCollisionGroup() const override { return collisionGroup_; }
    float GetMass() const override;
    void SetMass(float mass) override;
    void GetCenterOfMass(float out[3]) const override;
    void SetCenterOfMass(const float position[3]) override;
    void UpdateMassFromShapes(float density, float totalMass) override;
    void GetLinearVelocity(double out[3]) const override;
    void SetLinearVelocity(const double velocity[3]) override;
    void GetAngularVelocity(float out[3]) const override;
    void SetAngularVelocity(const float velocity[3]) override;
    void GetAngularMomentum(float out[3]) const override;
    void SetAngularMomentum(const float momentum[3]) override;
    void AddImpulse(const float impulse[3]) override;
    void AddImpulseAtPosition(const float impulse[3], const double position[3]) override;
    void AddAccelerationAtLocalPosition(const float acceleration[3], const float position[3]) override;
    void AddForceAtLocalPosition(const float force[3], const float position[3], uint32_t mode) override;
    void AddLocalForceAtLocalPosition(const float force[3], const float position[3], uint32_t mode) override;
    void SetLinearDamping(float damping) override;
    const char* GetName() const override { return name_.c_str(); }
    void SetName(const char* name) override;
    void IgnoreCollisionWith(IPhysicsActor* other) override;
    void RestoreCollisionWith(IPhysicsActor* other) override;
    bool IsCollisionDisabled() const override;
    void EnableCollision(bool on) override;
    bool IsGravityDisabled() const override;
    void EnableGravity(bool on) override;
    float GetKineticEnergy() const override;
    void SetKinematic() override;
    void ClearKinematic() override;
    bool IsSleeping() const override;
    void PutToSleep() override;
    void WakeUp(float wakeCounter) override;
    bool IsDynamic() const override;
    void GetLinearMomentum(float out[3]) const override;
    void SetLinearMomentum(const float momentum[3]) override;
    void GetWorldBounds(float box[6]) const override;
    void GetPhysicsPose(float pose[12]) const override;

    // For the scene and the deferred writes.
    nx::Actor* LiveActor() const { return live_; }
    void SetLiveActor(nx::Actor* actor) { live_ = actor; }
    nx::ActorDesc* StoredDesc() const { return desc_.get(); }
    IPhysicsScene* Scene() const { return scene_; }
    // The pageables that follow this one (null when none was ever attached).
    const std::set<IPhysicsPageable*>* Attached() const { return attached_.get(); }
    // Applies one deferred write to the live body or, paged out, to the stored descriptor.
    void Apply(uint32_t op, const float value[16]);

private:
    void Post(uint32_t op, const float* value, int count);
    void ToPhysics(const double game[3], float out[3]) const;

    uint32_t handle_ = 0;
    IPhysicsScene* scene_;
    nx::Actor* live_ = nullptr;
    std::unique_ptr<nx::ActorDesc> desc_;
    std::unique_ptr<nx::BodyDesc> body_;
    uint32_t collisionGroup_;
    float sphere_[4] = {0, 0, 0, 0};
    std::unique_ptr<std::set<IPhysicsPageable*>> attached_;
    std::string name_;
    bool external_;
    bool pageable_;
};
