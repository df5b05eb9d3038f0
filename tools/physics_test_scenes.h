// A stand-in physics scene manager for tests and benchmarks until the game's own arrives: one scene per CreateScene,
// set up as the game's scenes are (gravity, fixed 1/60 s sub-steps, the collision-group pair table, the vehicle
// notifications), and small builders of boxes and spheres on those scenes.
#pragma once

#include <cstdint>

#include "physics/engine/physics_scene.h"
#include "platform/physics_sdk/physics_sdk.h"

namespace physics_tools {

// The factory the engine's Initialize calls; InstallTestScenes registers it.
IPhysicsSceneMgr* CreateTestSceneMgr(double regionSize);
void InstallTestScenes();

// Static (mass 0) or dynamic actor of one box (half extents) or sphere, whose shape and actor group are `group` and
// whose user data is the owner's collidable handle. Null when the runtime refuses.
nx::Actor* AddBox(IPhysicsScene* scene, uint32_t ownerHandle, uint16_t group, const nx::Vec3& position,
                  const nx::Vec3& halfExtents, float mass);
nx::Actor* AddSphere(IPhysicsScene* scene, uint32_t ownerHandle, uint16_t group, const nx::Vec3& position, float radius,
                     float mass);

}  // namespace physics_tools
