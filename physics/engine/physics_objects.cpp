// The collidable base: registration in the collidable table and the behaviour every collidable inherits.
#include "physics/engine/physics_objects.h"

// Ties handle-table entries to object lifetime: constructors add, destructors release. A cloth
// holds two handles, the base's and its own. The other bodies are overridable defaults: contacts
// ignored, no actors, identity orientation.
IPhysicsCollidable::IPhysicsCollidable(int32_t group) : IPhysicsCollidable(group, nullptr) {}

IPhysicsCollidable::IPhysicsCollidable(int32_t group, IPhysicsScene* scene)
    : IPhysicsNameable("(unknown)"), collisionGroup_(group), defaultGroup_(group), scene_(scene) {
    // The derived part is not built yet, so virtual calls on this object during Add would miss its
    // overrides.
    handle_ = PhysicsHandleMgr<IPhysicsCollidable>::Add(this);
}

IPhysicsCollidable::~IPhysicsCollidable() {
    PhysicsHandleMgr<IPhysicsCollidable>::Release(handle_);
}

void IPhysicsCollidable::OnContact(IPhysicsCollidable*, const PhysicsVec3&) {}

IPhysicsCloth::IPhysicsCloth(V3DCLOTH* record) : IPhysicsCollidable(kClothCollisionGroup), record_(record) {
    clothHandle_ = PhysicsHandleMgr<IPhysicsCloth>::Add(this);
}

IPhysicsCloth::~IPhysicsCloth() {
    // The base destructor runs afterwards and releases the collidable handle.
    PhysicsHandleMgr<IPhysicsCloth>::Release(clothHandle_);
}

IPhysicsActor* IPhysicsCollidable::GetActor(uint32_t) {
    return nullptr;
}

IPhysicsActor* IPhysicsCollidable::FindActor(uint32_t, bool (*)(uint32_t, IPhysicsActor*)) {
    return nullptr;
}

void IPhysicsInstance::GetGlobalOrientation(float pose[16]) const {
    // Indices 0, 5, 10 and 15 form the 4 x 4 diagonal.
    for (int i = 0; i < 16; ++i)
        pose[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

void IPhysicsInstance::GetGlobalOrientationQuat(float quat[4]) const {
    quat[0] = quat[1] = quat[2] = 0.0f;
    quat[3] = 1.0f;
}
