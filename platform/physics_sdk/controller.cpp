// The controller manager and descriptors, common to every backend; the controllers themselves are the backends'.
#include <algorithm>
#include <new>

#include "platform/physics_sdk/controller_local.h"

namespace nx {

// Fills and checks controller descriptors, turns a descriptor into a kinematic actor description,
// and keeps the manager's list of live controllers. A new controller comes from the bullet backend
// or, when that answers null, from the record backend, and then joins the list. Release, purge and
// the manager's destructor take controllers off the list before destroying them, so the list does
// not hold a destroyed one.
void ControllerDesc::setToDefault() {
    position = {0, 0, 0};
    // createController takes only kAxisZ, so a descriptor left at this default is refused until
    // the caller changes it.
    upDirection = kAxisY;
    slopeLimit = 0.707f;
    skinWidth = 0.1f;
    stepOffset = 0.5f;
    callback = nullptr;
    interactionFlag = kInteractionInclude;
    userData = nullptr;
}

bool ControllerDesc::isValid() const {
    // A NaN fails these comparisons, so it makes the descriptor invalid.
    return slopeLimit >= 0 && stepOffset >= 0 && skinWidth >= 0;
}

void BoxControllerDesc::setToDefault() {
    ControllerDesc::setToDefault();
    extents = {0.5f, 1.0f, 0.5f};
}

bool BoxControllerDesc::isValid() const {
    return ControllerDesc::isValid() && extents.x > 0 && extents.y > 0 && extents.z > 0;
}

void CapsuleControllerDesc::setToDefault() {
    ControllerDesc::setToDefault();
    // Zero fails isValid, so a caller has to set both radius and height.
    radius = 0;
    height = 0;
}

bool CapsuleControllerDesc::isValid() const {
    return ControllerDesc::isValid() && radius > 0 && height > 0;
}

ActorDesc ControllerActorDesc(const ControllerDesc& desc, ShapeDesc& shape, BodyDesc& body) {
    shape = ShapeDesc();
    if (desc.getType() == kControllerBox) {
        shape.type = kShapeBox;
        shape.dimensions = static_cast<const BoxControllerDesc&>(desc).extents;
    } else {
        const auto& capsule = static_cast<const CapsuleControllerDesc&>(desc);
        shape.type = kShapeCapsule;
        shape.radius = capsule.radius;
        shape.height = capsule.height;
    }
    body = BodyDesc();
    body.flags = kBodyFlagKinematic;
    ActorDesc actor;
    // Doubles narrow to floats here: near 100000 m neighbouring floats are about 8 mm apart.
    actor.globalPose = TranslationPose(static_cast<float>(desc.position.x), static_cast<float>(desc.position.y),
                                       static_cast<float>(desc.position.z));
    actor.shapes.push_back(shape);
    // The answer points at the caller's body, which must stay alive and in place while the
    // description is used.
    actor.body = &body;
    return actor;
}

ControllerManager::~ControllerManager() {
    purgeControllers();
}

Controller* ControllerManager::createController(Scene* scene, const ControllerDesc& desc) {
    // Only the two descriptor kinds exist; a finite start and a z-up world are what the controllers can move in.
    if (!scene || !desc.isValid() || desc.upDirection != kAxisZ || !IsFinite(desc.position))
        return nullptr;
    Controller* controller = bullet::CreateController(*this, *scene, desc);
    if (!controller)
        controller = record::CreateController(*this, *scene, desc);
    if (controller)
        controllers_.push_back(controller);
    return controller;
}

void ControllerManager::releaseController(Controller& controller) {
    auto it = std::find(controllers_.begin(), controllers_.end(), &controller);
    if (it == controllers_.end())
        return;
    controllers_.erase(it);
    Destroy(&controller);
}

void ControllerManager::purgeControllers() {
    std::vector<Controller*> all;
    // The list is emptied first, so getNbControllers is already 0 while the destructors run.
    all.swap(controllers_);
    for (Controller* controller : all)
        Destroy(controller);
}

void ControllerManager::updateControllers() {
    for (Controller* controller : controllers_)
        controller->updateActor();
}

void ControllerManager::Destroy(Controller* controller) {
    // Controllers are single-inheritance objects made by Make: the pointer is the start of their memory.
    controller->~Controller();
    // Make used placement new on this allocator's memory, so the block goes back there and not
    // through delete.
    allocator_.free(controller);
}

ControllerManager* CreateControllerManager(UserAllocator* allocator) {
    if (!allocator)
        return nullptr;
    return new (std::nothrow) ControllerManager(*allocator);
}

void ReleaseControllerManager(ControllerManager* manager) {
    delete manager;
}

}  // namespace nx
