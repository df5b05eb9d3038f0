// The ray caster and the sphere sweep of one scene.
#pragma once

#include <vector>

#include "physics/engine/physics_queries.h"

// Runs ray casts and sphere sweeps against one scene and keeps the hits for reading afterwards.
// Each query empties its object's list, refills it and returns the count; the getters then hand
// out pointers into that list. Read the hits before the next query on the same object, which
// invalidates them. The scene is borrowed: it is never freed here and must outlive both objects.
class IPhysicsScene;

class PhysicsRaycastImpl final : public IPhysicsRaycast {
public:
    explicit PhysicsRaycastImpl(IPhysicsScene* scene) : scene_(scene) {}
    int32_t CastRay(const float origin[3], const float direction[3], uint32_t groups, float maxDistance) override;
    int32_t CastRayPhysics(float ox, float oy, float oz, float dx, float dy, float dz, uint32_t groups,
                           float maxDistance) override;
    int32_t CastRayPhysicsVec(const float origin[3], const float direction[3], uint32_t groups,
                              float maxDistance) override;
    int32_t GetHitCount() const override { return static_cast<int32_t>(hits_.size()); }
    PhysicsRaycastHit* GetHit(int32_t index) override;
    PhysicsRaycastHit* GetClosestHit() override;
    PhysicsRaycastHit* GetHitByOwner(const IPhysicsCollidable* owner) override;

private:
    IPhysicsScene* scene_;
    std::vector<PhysicsRaycastHit> hits_;
};

class PhysicsSweepTestImpl final : public IPhysicsSweepTest {
public:
    explicit PhysicsSweepTestImpl(IPhysicsScene* scene) : scene_(scene) {}
    int32_t Sweep(const float origin[3], float radius, const float direction[3], float distance,
                  uint32_t groups) override;
    int32_t GetHitCount() const override { return static_cast<int32_t>(hits_.size()); }
    PhysicsSweepHit* GetHit(int32_t index) override;
    // First in stored order, with no sorting by fraction; after a start in overlap it is the
    // single hit made for that case.
    PhysicsSweepHit* GetFirstHit() override { return hits_.empty() ? nullptr : &hits_[0]; }

private:
    IPhysicsScene* scene_;
    std::vector<PhysicsSweepHit> hits_;
};
