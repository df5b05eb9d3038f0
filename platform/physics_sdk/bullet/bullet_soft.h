// The Bullet backend's cloth and soft bodies, for its scenes: what the scene file and the cloth file share.
#pragma once

#include <memory>
#include <vector>

#include "platform/physics_sdk/cloth.h"

class btRigidBody;
class btSoftBody;
class btSoftRigidDynamicsWorld;
class btVector3;

namespace nx::bullet {

// Whether the point lies within the shape of a Bullet actor, or less than `slack` outside it (convex shapes only;
// false for another backend's shape, a plane, a heightfield or a triangle mesh).
bool ShapeContains(const Shape& shape, const btVector3& point, float slack);

class SoftObject;

// The cloths and soft bodies of one scene's world. They leave the world when released or when the set goes.
class SoftSet {
public:
    explicit SoftSet(btSoftRigidDynamicsWorld& world);
    ~SoftSet();
    SoftSet(const SoftSet&) = delete;
    SoftSet& operator=(const SoftSet&) = delete;
    // The mesh has been checked as this SDK's.
    Cloth* CreateCloth(const ClothDesc& desc);
    SoftBody* CreateSoftBody(const SoftBodyDesc& desc);
    // False for an object that is not of this set.
    bool Release(const void* object);
    uint32_t ClothCount() const;
    uint32_t SoftBodyCount() const;
    // Every object's particles, normals and indices into its mesh data (after a step).
    void WriteBack();
    // The body goes: no particle stays attached to it.
    void ForgetBody(btRigidBody* body);

private:
    btSoftRigidDynamicsWorld& world_;
    std::vector<std::unique_ptr<SoftObject>> objects_;
};

}  // namespace nx::bullet
