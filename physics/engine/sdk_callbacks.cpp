// What the runtime calls back: the allocator, the output stream, the contact report and the contact modify sink.
#include <cstdlib>
#include <new>

#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine_impl.h"

namespace {

void CallNewHandler() {
    if (std::new_handler handler = std::get_new_handler())
        handler();
}

// The owner of an actor: its user data holds the owner's collidable handle; a stale one means the owner is gone.
IPhysicsCollidable* OwnerOf(const nx::Actor* actor) {
    if (!actor)
        return nullptr;
    const auto handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(actor->userData));
    return PhysicsHandleMgr<IPhysicsCollidable>::Get(handle);
}

}  // namespace

// ---- Allocator ---------------------------------------------------------------------------------------------------

void* NewHandlerAllocator::mallocDEBUG(size_t size, const char*, int) {
    return std::malloc(size);
}

void* NewHandlerAllocator::malloc(size_t size) {
    void* memory = std::malloc(size);
    if (!memory)
        CallNewHandler();
    return memory;
}

void* NewHandlerAllocator::realloc(void* memory, size_t size) {
    void* grown = std::realloc(memory, size);
    if (!grown)
        CallNewHandler();
    return grown;
}

void NewHandlerAllocator::free(void* memory) {
    std::free(memory);
}

// ---- Output stream -------------------------------------------------------------------------------------------------

void PhysicsEngineImpl::PhysicsErrorStream::reportError(uint32_t, const char*, const char*, int) {}

uint32_t PhysicsEngineImpl::PhysicsErrorStream::reportAssertViolation(const char*, const char*, int) {
    return nx::kAssertBreakpoint;
}

void PhysicsEngineImpl::PhysicsErrorStream::print(const char*) {}

// ---- Contact report ----------------------------------------------------------------------------------------------

void PhysicsEngineImpl::physicsContactReport::onContactNotify(nx::ContactPair& pair, uint32_t) {
    IPhysicsCollidable* a = OwnerOf(pair.actors[0]);
    IPhysicsCollidable* b = OwnerOf(pair.actors[1]);
    if (!a || !b)
        return;
    const PhysicsVec3 force{pair.sumNormalForce.x, pair.sumNormalForce.y, pair.sumNormalForce.z};
    const int32_t ga = a->GetCollisionGroup();
    const int32_t gb = b->GetCollisionGroup();
    // A vehicle hears of the objects it hits; a character hears of the vehicle that hits it.
    if (ga == kVehicle && gb == kObject)
        a->OnContact(b, force);
    else if (gb == kVehicle && ga == kObject)
        b->OnContact(a, force);
    if (ga == kVehicle && gb == kNPC)
        b->OnContact(a, force);
    else if (gb == kVehicle && ga == kNPC)
        a->OnContact(b, force);

    IPhysicsCollidable* vehicle = nullptr;
    if (ga == kVehicle && gb == kObject)
        vehicle = a;
    else if (gb == kVehicle && ga == kObject)
        vehicle = b;
    if (!vehicle)
        return;
    vehicle->OnContact(vehicle, force);
    // The vehicle keeps the points of the pair that its wheels did not make.
    for (const nx::ContactShapePair& shapes : pair.shapePairs) {
        if (!shapes.shapes[0] || !shapes.shapes[1] || shapes.shapes[0]->getType() == nx::kShapeWheel ||
            shapes.shapes[1]->getType() == nx::kShapeWheel)
            continue;
        for (const nx::ContactPatch& patch : shapes.patches)
            for (const nx::ContactPoint& point : patch.points)
                vehicle->ContactPoints().push_back({point.position.x, point.position.y, point.position.z});
    }
}

// ---- Contact modify ----------------------------------------------------------------------------------------------

bool PhysicsEngineImpl::physicsContactModify::onContactConstraint(uint32_t& changeFlags, const nx::Shape*,
                                                                  const nx::Shape*, uint32_t, uint32_t,
                                                                  nx::ContactCallbackData& data) {
    // The runtime may call from its own threads.
    MutexGuard guard(lock_);
    changeFlags = nx::kContactChangeMinImpulse | nx::kContactChangeMaxImpulse;
    data.minImpulse = 0.0f;
    data.maxImpulse = 0.0f;
    return true;
}
