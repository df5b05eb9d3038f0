// The ray and sweep questions game code asks the physics world, and their hit records.
#pragma once

#include <cstdint>

class IPhysicsCollidable;

struct PhysicsRaycastHit {
    float point[3];       // simulation units
    double gamePoint[3];  // game units: origin + point x 100
    float normal[3];
    float distance;      // simulation units
    float gameDistance;  // distance x 100
    uint16_t material;   // the runtime's material index of the shape hit
    IPhysicsCollidable* owner;
};

struct PhysicsSweepHit {
    float point[3];
    double gamePoint[3];
    float normal[3];
    float fraction;             // 0 to 1 along the motion
    IPhysicsCollidable* owner;  // null for a hit at the start
};

// Hits stay valid until the next query on the same object.
class IPhysicsRaycast {
public:
    virtual ~IPhysicsRaycast() = default;
    // Game units; the direction must be of unit length (else 0 hits).
    virtual int32_t CastRay(const float origin[3], const float direction[3], uint32_t groups, float maxDistance) = 0;
    virtual int32_t CastRayPhysics(float ox, float oy, float oz, float dx, float dy, float dz, uint32_t groups,
                                   float maxDistance) = 0;
    virtual int32_t CastRayPhysicsVec(const float origin[3], const float direction[3], uint32_t groups,
                                      float maxDistance) = 0;
    virtual int32_t GetHitCount() const = 0;
    // Index below the hit count, else null.
    virtual PhysicsRaycastHit* GetHit(int32_t index) = 0;
    virtual PhysicsRaycastHit* GetClosestHit() = 0;
    virtual PhysicsRaycastHit* GetHitByOwner(const IPhysicsCollidable* owner) = 0;
};

class IPhysicsSweepTest {
public:
    virtual ~IPhysicsSweepTest() = default;
    // A sphere (game units) moved along a direction by a distance.
    virtual int32_t Sweep(const float origin[3], float radius, const float direction[3], float distance,
                          uint32_t groups) = 0;
    virtual int32_t GetHitCount() const = 0;
    virtual PhysicsSweepHit* GetHit(int32_t index) = 0;
    virtual PhysicsSweepHit* GetFirstHit() = 0;
};

// What the engine answers before the first scene exists: nothing is ever hit.
class NullRaycastImpl final : public IPhysicsRaycast {
public:
    int32_t CastRay(const float*, const float*, uint32_t, float) override { return 0; }
    int32_t CastRayPhysics(float, float, float, float, float, float, uint32_t, float) override { return 0; }
    int32_t CastRayPhysicsVec(const float*, const float*, uint32_t, float) override { return 0; }
    int32_t GetHitCount() const override { return 0; }
    PhysicsRaycastHit* GetHit(int32_t) override { return nullptr; }
    PhysicsRaycastHit* GetClosestHit() override { return nullptr; }
    PhysicsRaycastHit* GetHitByOwner(const IPhysicsCollidable*) override { return nullptr; }
};
class NullSweepTestImpl final : public IPhysicsSweepTest {
public:
    int32_t Sweep(const float*, float, const float*, float, uint32_t) override { return 0; }
    int32_t GetHitCount() const override { return 0; }
    PhysicsSweepHit* GetHit(int32_t) override { return nullptr; }
    PhysicsSweepHit* GetFirstHit() override { return nullptr; }
};
