// The game's own physics scenes for tests and benchmarks, and small builders of boxes and spheres on them.
#pragma once

#include <cstdint>

#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_scene.h"
#include "platform/physics_sdk/physics_sdk.h"

namespace physics_tools {

// Has the engine's Initialize make the game's scene manager.
void InstallTestScenes();

// What static shapes of a group belong to (ground, walls): the owner the runtime's actors name by its handle.
class StaticOwner final : public IPhysicsCollidable {
public:
    explicit StaticOwner(int32_t group) : IPhysicsCollidable(group) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
};

// Static (mass 0) or dynamic actor of one box (half extents) or sphere, whose shape and actor group are `group` and
// whose user data is the owner's collidable handle. Null when the runtime refuses.
nx::Actor* AddBox(IPhysicsScene* scene, uint32_t ownerHandle, uint16_t group, const nx::Vec3& position,
                  const nx::Vec3& halfExtents, float mass);
nx::Actor* AddSphere(IPhysicsScene* scene, uint32_t ownerHandle, uint16_t group, const nx::Vec3& position, float radius,
                     float mass);

}  // namespace physics_tools
