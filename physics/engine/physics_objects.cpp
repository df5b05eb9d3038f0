// The collidable base: registration in the collidable table and the behaviour every collidable inherits.
#include "physics/engine/physics_objects.h"

IPhysicsCollidable::IPhysicsCollidable(int32_t group) : IPhysicsCollidable(group, nullptr) {}

IPhysicsCollidable::IPhysicsCollidable(int32_t group, IPhysicsScene* scene)
    : IPhysicsNameable("(unknown)"), collisionGroup_(group), defaultGroup_(group), scene_(scene) {
    handle_ = PhysicsHandleMgr<IPhysicsCollidable>::Add(this);
}

IPhysicsCollidable::~IPhysicsCollidable() {
    PhysicsHandleMgr<IPhysicsCollidable>::Release(handle_);
}

void IPhysicsCollidable::OnContact(IPhysicsCollidable*, const PhysicsVec3&) {}

IPhysicsActor* IPhysicsCollidable::GetActor(uint32_t) {
    return nullptr;
}

IPhysicsActor* IPhysicsCollidable::FindActor(uint32_t, bool (*)(uint32_t, IPhysicsActor*)) {
    return nullptr;
}
