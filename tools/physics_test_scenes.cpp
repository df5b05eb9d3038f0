// The scenes the tests run on and the actor builders.
#include "tools/physics_test_scenes.h"

#include "physics/scene/install_physics_scenes.h"

namespace physics_tools {
namespace {

// Shared path of AddBox and AddSphere: the group goes on both the actor and its shape, and the
// owner's handle is kept as a number inside the user-data pointer. Without a scene or its SDK
// scene nothing is created and null comes back.
nx::Actor* AddActor(IPhysicsScene* scene, uint32_t ownerHandle, uint16_t group, const nx::Vec3& position,
                    const nx::ShapeDesc& shape, float mass) {
    if (!scene || !scene->GetSdkScene())
        return nullptr;
    nx::ActorDesc desc;
    desc.globalPose = nx::TranslationPose(position.x, position.y, position.z);
    desc.shapes.push_back(shape);
    // Set on the descriptor's own copy, so the caller's shape stays as it was.
    desc.shapes.back().group = group;
    nx::BodyDesc body;
    body.mass = mass;
    // The descriptor only points at body, which therefore has to outlive the createActor call; a
    // mass of zero or less gives no body.
    desc.body = mass > 0 ? &body : nullptr;
    desc.group = group;
    desc.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(ownerHandle));
    return scene->GetSdkScene()->createActor(desc);
}

}  // namespace

void InstallTestScenes() {
    InstallPhysicsScenes();
}

nx::Actor* AddBox(IPhysicsScene* scene, uint32_t ownerHandle, uint16_t group, const nx::Vec3& position,
                  const nx::Vec3& halfExtents, float mass) {
    nx::ShapeDesc shape;
    shape.type = nx::kShapeBox;
    shape.dimensions = halfExtents;
    return AddActor(scene, ownerHandle, group, position, shape, mass);
}

nx::Actor* AddSphere(IPhysicsScene* scene, uint32_t ownerHandle, uint16_t group, const nx::Vec3& position, float radius,
                     float mass) {
    nx::ShapeDesc shape;
    shape.type = nx::kShapeSphere;
    shape.radius = radius;
    return AddActor(scene, ownerHandle, group, position, shape, mass);
}

}  // namespace physics_tools
