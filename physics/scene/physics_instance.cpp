// Physics instances of object definitions.
#include "physics/scene/physics_instance.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "models/model_queries.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/objects/physics_actor.h"
#include "physics/scene/float_limits.h"
#include "physics/scene/physics_level.h"
#include "physics/scene/physics_object_def.h"
#include "physics/scene/physics_shape.h"
#include "scene/v3d_object.h"

namespace {


// Turns an object definition into physics actors for one scene object, then keeps the two in step.
// Create makes and registers an instance, AddToScene builds its actors according to the kind, and
// Update later passes poses between actors and scene object. Update does nothing until AddToScene
// has set inScene_. The instance owns what is in actors_, and its single-body getters and setters
// work on the first entry. Positions are converted from game units to the scene's metres before
// descriptors are built.
nx::Mat34 RotationPose(const float rotation[9], const double origin[3]) {
    nx::Mat34 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = rotation[r * 3 + c];
    out.t = {float(origin[0]), float(origin[1]), float(origin[2])};
    return out;
}

V3DINSTANCE* ModelInstanceOf(V3DOBJECT* object) {
    return object ? V3D_GetObjectInstance(object) : nullptr;
}

}  // namespace

const IPhysicsObject* DefinitionToAdd(const CreationRecord* record, V3DOBJECT* sceneObject, bool noSceneObject,
                                      uint32_t object) {
    // The scene object is only looked up in the registry here, so one deleted since creation ends
    // the add before a caller reads through the pointer.
    if (!noSceneObject && !IPhysicsEngine::Instance()->IsSceneObjectRegistered(sceneObject))
        return nullptr;
    if (!record || !record->scene)
        return nullptr;
    return PhysicsHandleMgr<IPhysicsObject>::Get(object);
}

// Computes rotation * local for the axes and rotation * local.t + origin for the place. With a
// quarter turn about z (rows 0 -1 0, 1 0 0, 0 0 1), local.t (2, 0, 0) and origin (10, 0, 0), the
// shape lands at (10, 2, 0).
nx::Mat34 PlaceShapePose(const float rotation[9], const nx::Mat34& local, const double origin[3]) {
    nx::Mat34 out;
    const float t[3] = {local.t.x, local.t.y, local.t.z};
    float placed[3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = rotation[r * 3] * local.m[0][c] + rotation[r * 3 + 1] * local.m[1][c] +
                          rotation[r * 3 + 2] * local.m[2][c];
        // The origin is added in double and only the finished sum is narrowed to float.
        placed[r] = float(rotation[r * 3] * t[0] + rotation[r * 3 + 1] * t[1] + rotation[r * 3 + 2] * t[2] + origin[r]);
    }
    out.t = {placed[0], placed[1], placed[2]};
    return out;
}

IPhysicsInstance* PhysicsInstanceImpl::Create(IPhysicsScene* scene, uint32_t* handle, int32_t group, uint32_t object,
                                              V3DOBJECT* sceneObject, int32_t kind, const char* name,
                                              IPhysicsInstance* parent) {
    *handle = 0;
    IPhysicsInstance* instance = nullptr;
    // A level ignores the group and parent arguments; a kind outside the known range leaves
    // instance null and the handle 0.
    if (kind == kLevelInstance)
        instance = new (std::nothrow) PhysicsLevelImpl(scene, sceneObject, object);
    else if (kind >= kStaticInstance && kind <= kKinematicInstance)
        instance = new (std::nothrow)
            PhysicsInstanceImpl(scene, group, object, sceneObject, kind, dynamic_cast<PhysicsInstanceImpl*>(parent));
    // Covers both an unknown kind and a failed allocation.
    if (!instance)
        return nullptr;
    if (name)
        instance->SetName(name);
    *handle = PhysicsHandleMgr<IPhysicsInstance>::Add(instance);
    // Without a handle nobody could address the instance, so it is destroyed again and the caller
    // sees the same null and 0 as for an unknown kind.
    if (*handle == 0) {
        delete instance;
        return nullptr;
    }
    return instance;
}

PhysicsInstanceImpl::PhysicsInstanceImpl(IPhysicsScene* scene, int32_t group, uint32_t object, V3DOBJECT* sceneObject,
                                         int32_t kind, PhysicsInstanceImpl* parent)
    : IPhysicsInstance(group, scene), kind_(kind), object_(object), parent_(parent), sceneObject_(sceneObject) {
    name_ = "(unknown)";
}

PhysicsInstanceImpl::~PhysicsInstanceImpl() {
    // The scene manager hears of it before the actors go, so they still exist during the call. The
    // other kinds leave without notice.
    if (kind_ == kStaticInstance || kind_ == kKinematicInstance)
        if (IPhysicsSceneMgr* mgr = IPhysicsEngine::Instance()->GetSceneMgr())
            mgr->OnInstanceDestroyed(this);
    for (IPhysicsActor* actor : actors_)
        delete actor;
}

// Without an actor the result is all zeros, not an identity matrix, so it must not be used as a
// transform unchecked.
void PhysicsInstanceImpl::GetGlobalPose(float pose[16]) {
    if (actors_.empty()) {
        std::memset(pose, 0, 16 * sizeof(float));
        return;
    }
    actors_.front()->GetGlobalPose(pose);
}

// True means the kind was handled, not that an actor exists: shapes without a descriptor and
// failed actor creations are passed over silently.
bool PhysicsInstanceImpl::AddToScene(CreationRecord* record) {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    const IPhysicsObject* definition = DefinitionToAdd(record, sceneObject_, noSceneObject_, object_);
    if (!definition)
        return false;
    // Must be set before the position conversion and AddActor below, which both use scene_.
    scene_ = record->scene;
    // Static parts wait for the paging region, unless the object cuts into the terrain: then the pages under its
    // footprint are rebuilt around the cut and its parts stay in the scene for good.
    uint8_t staticFlags = kActorStartPagedOut;
    if (const V3DCUTOUTGROUP* footprint = sceneObject_ ? sceneObject_->clipper : nullptr) {
        // Minimum corner, then maximum corner. The z limits are the largest finite floats, so only
        // x and y restrict which terrain is touched.
        const float box[6] = {float(footprint->minX), float(footprint->minY), -3.4028235e38f,
                              float(footprint->maxX), float(footprint->maxY), 3.4028235e38f};
        engine->ForEachTerrainMgr(box);
        // Replaces the paged-out flag instead of adding to it. Only the static case below reads
        // the result.
        staticFlags = kActorNotPageable;
    }
    // The cast is unchecked: whoever adds this kind of instance must pass an InstanceAddDesc.
    const auto* placement = static_cast<const InstanceAddDesc*>(record);
    float rotation[9];
    // Takes the 3x3 part out of rows four wide, for example rotation[5] from pose[6]. The pose's
    // fourth column is ignored, as the place comes from the separate position.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rotation[r * 3 + c] = placement->pose[r * 4 + c];
    ScenePosition position;
    GameToPhysicsPosition(placement->position, scene_, &position);
    bool added = false;
    switch (kind_) {
        case kStaticInstance:
            added = AddStaticParts(*definition, rotation, position.physics, staticFlags);
            break;
        // Trees and clutter pass no flags, so they neither start paged out nor become unpageable,
        // even with a footprint.
        case kTreeInstance:
        case kClutterInstance:
            added = AddStaticParts(*definition, rotation, position.physics, 0);
            break;
        case kDynamicInstance:
            added = AddDynamicBody(*definition, rotation, position.physics);
            break;
        case kKinematicInstance:
            added = AddKinematicParts(*definition, rotation, position.physics);
            break;
        default:
            break;
    }
    if (!added)
        return false;
    // The actor check matters because an add can succeed with no actors.
    if (auto createWaterEffects = GetPhysicsObjectCreators().createWaterEffects)
        if (sceneObject_ && !actors_.empty() && engine->HasHardware())
            createWaterEffects(this, sceneObject_);
    // Set before the callback runs, so the callback sees an instance that is already in the scene.
    inScene_ = true;
    if (added_)
        added_(addedUser_, this);
    return true;
}

bool PhysicsInstanceImpl::AddStaticParts(const IPhysicsObject& definition, const float rotation[9],
                                         const double origin[3], uint8_t flags) {
    for (int32_t i = 0; i < definition.GetShapeCount(); ++i) {
        IPhysicsShape* shape = definition.GetShape(i);
        const nx::ShapeDesc* desc = shape->GetShapeDesc();
        if (!desc)
            continue;
        nx::ActorDesc actorDesc;
        // The descriptor is copied, so the group set below stays with this instance and the
        // definition's own descriptor remains unchanged for other uses.
        actorDesc.shapes.push_back(*desc);
        actorDesc.shapes.back().group = uint16_t(collisionGroup_);
        actorDesc.globalPose = PlaceShapePose(rotation, shape->GetLocalPose(), origin);
        actorDesc.group = uint16_t(collisionGroup_);
        uint8_t actorFlags = flags;
        // Eleven characters are compared, the length of the prefix, so a name such as
        // "ag_imposter01" matches too.
        if (desc->name && std::strncmp(desc->name, "ag_imposter", 11) == 0) {
            // The imposter's node state tells the contact filter whether the imposter is shown.
            if (V3DINSTANCENODE* imposter = V3D_FindInstanceNode("imposter", ModelInstanceOf(sceneObject_)))
                shape->SetData(imposter, 4, true);
            // Added to the caller's flags whether or not the imposter node was found.
            actorFlags |= 0x12;
        }
        AddActor(actorDesc, actorFlags);
    }
    return true;
}

// A failed creation is dropped without telling the caller. The actor always goes into this
// instance's list, and is deleted with it, even when the parent is named as owner.
void PhysicsInstanceImpl::AddActor(const nx::ActorDesc& desc, uint8_t flags) {
    PhysicsActorImpl* actor = PhysicsActorImpl::Create(uint32_t(collisionGroup_), &desc, nullptr, scene_, flags);
    if (!actor)
        return;
    actor->SetOwner(parent_ ? static_cast<IPhysicsCollidable*>(parent_) : this);
    actors_.push_back(actor);
}

// Returns a pointer into the model instance's node array, good only as long as that array is. With
// 5 nodes, indices 0 to 4 pass and -1 or 5 give null.
void* PhysicsInstanceImpl::NodeStateOf(int32_t nodeIndex) const {
    V3DINSTANCE* instance = ModelInstanceOf(sceneObject_);
    if (!instance || nodeIndex < 0 || nodeIndex >= instance->nodeCount)
        return nullptr;
    return &instance->nodes[nodeIndex];
}

// The shape's user value is its node index. A shape without a matching node still returns its
// descriptor; only the link is left out.
const nx::ShapeDesc* PhysicsInstanceImpl::MovingShape(IPhysicsShape* shape) const {
    const nx::ShapeDesc* desc = shape->GetShapeDesc();
    if (!desc)
        return nullptr;
    if (void* state = NodeStateOf(shape->GetUserData()))
        shape->SetData(state, 4, true);
    return desc;
}

// All shapes share one body, so their local poses stay in their descriptors and the actor takes
// the object's pose alone, without PlaceShapePose.
bool PhysicsInstanceImpl::AddDynamicBody(const IPhysicsObject& definition, const float rotation[9],
                                         const double origin[3]) {
    nx::ActorDesc actorDesc;
    nx::BodyDesc body;
    body.angularDamping = 0.0f;
    for (int32_t i = 0; i < definition.GetShapeCount(); ++i)
        if (const nx::ShapeDesc* desc = MovingShape(definition.GetShape(i)))
            actorDesc.shapes.push_back(*desc);
    // A body needs a shape. With none the add still counts as done, and the instance simply has no
    // actor.
    if (actorDesc.shapes.empty())
        return true;
    // The descriptor holds only the address of this local, so AddActor has to be called while it
    // is in scope.
    actorDesc.body = &body;
    actorDesc.density = 100.0f;
    actorDesc.globalPose = RotationPose(rotation, origin);
    AddActor(actorDesc, kActorNotPageable);
    return true;
}

bool PhysicsInstanceImpl::AddKinematicParts(const IPhysicsObject& definition, const float rotation[9],
                                            const double origin[3]) {
    const bool doorParts = (definition.GetFlags() & kPhysicsObjectDoorParts) != 0;
    // Done before the loop because AddActor passes collisionGroup_ on. A group other than kObject
    // was chosen on purpose and is kept for the actor.
    if (doorParts && collisionGroup_ == kObject)
        collisionGroup_ = kDoor;
    for (int32_t i = 0; i < definition.GetShapeCount(); ++i) {
        IPhysicsShape* shape = definition.GetShape(i);
        const nx::ShapeDesc* desc = MovingShape(shape);
        if (!desc)
            continue;
        nx::ActorDesc actorDesc;
        actorDesc.shapes.push_back(*desc);
        // Door parts collide as kDoor even where the actor keeps another group: kObject gives
        // kDoor for both, any other group gives that group on the actor and kDoor on the shape.
        actorDesc.shapes.back().group = uint16_t(doorParts ? kDoor : collisionGroup_);
        // Each part gets its own body, so the parts can move separately.
        nx::BodyDesc body;
        body.flags |= nx::kBodyFlagKinematic;
        actorDesc.body = &body;
        actorDesc.density = 100.0f;
        actorDesc.globalPose = PlaceShapePose(rotation, shape->GetLocalPose(), origin);
        actorDesc.group = uint16_t(collisionGroup_);
        AddActor(actorDesc, kActorStartPagedOut);
    }
    return true;
}

void PhysicsInstanceImpl::Update(float, bool) {
    if (!inScene_)
        return;
    // Comes before FollowAnimation, which reads the node matrices of the same model instance.
    if (ModelInstanceOf(sceneObject_))
        V3D_UpdateSceneObject(sceneObject_);
    if (following_)
        FollowAnimation();
    // Here the simulation drives the scene object, the reverse of following an animation.
    if (kind_ == kDynamicInstance && !actors_.empty() && sceneObject_) {
        double position[3];
        actors_.front()->GetPosition(position);
        float pose[16];
        actors_.front()->GetGlobalPose(pose);
        // Only the rotation is taken from the pose; the position was read separately in double
        // precision.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                sceneObject_->rotation.m[r * 4 + c] = pose[r * 4 + c];
        V3D_SetObjectPosition(sceneObject_, position);
    }
}

// Each single-shape part takes the pose of its node in the model instance, until the animation ends.
void PhysicsInstanceImpl::FollowAnimation() {
    V3DINSTANCE* instance = ModelInstanceOf(sceneObject_);
    // Following stays switched on, so it resumes once a model instance exists.
    if (!instance)
        return;
    for (IPhysicsActor* actor : actors_) {
        // Several shapes may belong to different nodes, so there is no single pose to take.
        if (actor->GetShapeObjectCount() != 1)
            continue;
        IPhysicsShape* shape = actor->GetShapeObject(0);
        auto* state = shape ? static_cast<V3DINSTANCENODE*>(NodeStateOf(shape->GetUserData())) : nullptr;
        // Ends the whole pass: later parts keep their pose and the end of the animation is not
        // checked in this step.
        if (!state || !state->node)
            return;
        float pose[16];
        NodeCollisionPose(state->worldMatrix.m, state->node->baseMatrix.m, state->node->inverseBaseMatrix.m, pose);
        // The node pose is relative to the object's position, which is added to the translation
        // column: a node at x 5 on an object at x 100 gives 105.
        pose[3] += float(sceneObject_->position[0]);
        pose[7] += float(sceneObject_->position[1]);
        pose[11] += float(sceneObject_->position[2]);
        actor->SetGlobalPose(pose);
    }
    // A looping animation passes its stop frame and is followed on.
    if (V3D_GetObjectFrame(sceneObject_) == sceneObject_->stopFrame && !V3D_GetObjectLoop(sceneObject_)) {
        // Cleared before the callback, so a callback that starts a new follow is not undone.
        following_ = false;
        if (followEnd_.function)
            followEnd_.function(followEnd_.user, this, sceneObject_);
    }
}

IPhysicsActor* PhysicsInstanceImpl::GetActor(uint32_t index) {
    return index < actors_.size() ? actors_[index] : nullptr;
}

// Returns the first match in the order the actors were added; userValue is handed to the predicate
// untouched.
IPhysicsActor* PhysicsInstanceImpl::FindActor(uint32_t userValue, bool (*predicate)(uint32_t, IPhysicsActor*)) {
    for (IPhysicsActor* actor : actors_)
        if (predicate(userValue, actor))
            return actor;
    return nullptr;
}

// Goes up one level only and gives the same collidable that AddActor names as owner.
IPhysicsCollidable* PhysicsInstanceImpl::GetRoot() {
    return parent_ ? static_cast<IPhysicsCollidable*>(parent_) : this;
}

// Climbs the chain of parents and ends at the instance that has none.
void PhysicsInstanceImpl::NotifyParent() {
    if (parent_)
        parent_->NotifyParent();
}

// The group is also stored, so actors added later get it as well.
void PhysicsInstanceImpl::SetCollisionGroup(int32_t group) {
    collisionGroup_ = group;
    for (IPhysicsActor* actor : actors_)
        actor->SetGroup(uint16_t(group));
}

void PhysicsInstanceImpl::GetInstancePosition(double out[3]) const {
    if (actors_.empty()) {
        out[0] = out[1] = out[2] = 0.0;
        return;
    }
    actors_.front()->GetPosition(out);
}

// Unites the bounds of the actors: x ranges 1 to 3 and 2 to 6 give 1 to 6. Without actors the box
// is inverted, each minimum above its maximum, so callers must be ready for that.
void PhysicsInstanceImpl::GetInstanceWorldBounds(float box[6]) const {
    float lo[3] = {kFloatMax, kFloatMax, kFloatMax}, hi[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
    for (IPhysicsActor* actor : actors_) {
        float bounds[6];
        actor->GetWorldBounds(bounds);
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], bounds[i]);
            hi[i] = std::max(hi[i], bounds[3 + i]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        box[i] = lo[i];
        box[3 + i] = hi[i];
    }
}

void PhysicsInstanceImpl::SetKinematic() {
    for (IPhysicsActor* actor : actors_)
        actor->SetKinematic();
}

void PhysicsInstanceImpl::ClearKinematic() {
    for (IPhysicsActor* actor : actors_)
        actor->ClearKinematic();
}

IPhysicsInstance* PhysicsInstanceImpl::StartAnimationFollow() {
    // Set before the callback, which therefore already sees the instance as following.
    following_ = true;
    if (followStart_.function)
        return static_cast<IPhysicsInstance*>(followStart_.function(followStart_.user, this, sceneObject_));
    return this;
}

// Like the getters below, falls back to the base class's answer when there is no actor.
void PhysicsInstanceImpl::GetGlobalOrientation(float pose[16]) const {
    if (IPhysicsActor* actor = First())
        actor->GetGlobalOrientation(pose);
    else
        IPhysicsInstance::GetGlobalOrientation(pose);
}

// Like the setters below, has no effect without an actor, and the value is not kept for one added
// later.
void PhysicsInstanceImpl::SetGlobalOrientation(const float pose[16]) {
    if (IPhysicsActor* actor = First())
        actor->SetGlobalOrientation(pose);
}

void PhysicsInstanceImpl::GetGlobalOrientationQuat(float quat[4]) const {
    if (IPhysicsActor* actor = First())
        actor->GetGlobalOrientationQuat(quat);
    else
        IPhysicsInstance::GetGlobalOrientationQuat(quat);
}

void PhysicsInstanceImpl::SetGlobalOrientationQuat(const float quat[4]) {
    if (IPhysicsActor* actor = First())
        actor->SetGlobalOrientationQuat(quat);
}

void PhysicsInstanceImpl::GetLinearVelocity(double out[3]) const {
    if (IPhysicsActor* actor = First())
        actor->GetLinearVelocity(out);
    else
        IPhysicsInstance::GetLinearVelocity(out);
}

void PhysicsInstanceImpl::SetLinearVelocity(const double velocity[3]) {
    if (IPhysicsActor* actor = First())
        actor->SetLinearVelocity(velocity);
}

void PhysicsInstanceImpl::GetAngularVelocity(float out[3]) const {
    if (IPhysicsActor* actor = First())
        actor->GetAngularVelocity(out);
    else
        IPhysicsInstance::GetAngularVelocity(out);
}

void PhysicsInstanceImpl::SetAngularVelocity(const float velocity[3]) {
    if (IPhysicsActor* actor = First())
        actor->SetAngularVelocity(velocity);
}

// False without an actor, so false does not prove that something can collide.
bool PhysicsInstanceImpl::IsCollisionDisabled() const {
    IPhysicsActor* actor = First();
    return actor && actor->IsCollisionDisabled();
}

void PhysicsInstanceImpl::EnableCollision(bool on) {
    if (IPhysicsActor* actor = First())
        actor->EnableCollision(on);
}

bool PhysicsInstanceImpl::IsGravityDisabled() const {
    IPhysicsActor* actor = First();
    return actor && actor->IsGravityDisabled();
}

void PhysicsInstanceImpl::EnableGravity(bool on) {
    if (IPhysicsActor* actor = First())
        actor->EnableGravity(on);
}

void PhysicsInstanceImpl::PushAtCenterOfMass(const float acceleration[3]) {
    IPhysicsActor* actor = First();
    if (!actor)
        return;
    float centre[3];
    actor->GetCenterOfMass(centre);
    // Woken first, so that a sleeping body takes up the push.
    actor->WakeUp(20.0f);
    actor->AddAccelerationAtLocalPosition(acceleration, centre);
}

void PhysicsInstanceImpl::AddImpulse(const float impulse[3]) {
    if (IPhysicsActor* actor = First())
        actor->AddImpulse(impulse);
}

void PhysicsInstanceImpl::SetPosition(const double position[3]) {
    if (!scene_)
        return;
    ScenePosition base;
    GameToPhysicsPosition(position, scene_, &base);
    for (IPhysicsActor* actor : actors_) {
        nx::Shape* shape = actor->GetShape(0);
        IPhysicsShape* shapeObject = shape ? static_cast<IPhysicsShape*>(shape->userData) : nullptr;
        // The offset is known only through the shape object, so an actor without one stays where
        // it is.
        if (!shapeObject)
            continue;
        const nx::Mat34 pose = shape->getGlobalPose();
        const nx::Vec3& t = shapeObject->GetLocalPose().t;
        float local[3];
        // The shape's offset is turned by its current rotation and added to the new base:
        // unrotated, base x 10 and offset 2 give 12 metres.
        for (int r = 0; r < 3; ++r)
            local[r] = float(base.physics[r] + pose.m[r][0] * t.x + pose.m[r][1] * t.y + pose.m[r][2] * t.z);
        ScenePosition game;
        // Converted back because the actor takes its position in game units.
        PhysicsToGamePosition(local, scene_, &game);
        actor->SetPosition(game.game);
    }
}

void InstallPhysicsInstances() {
    // Read, changed in one field and written back; starting from an empty set would lose makers
    // such as createWaterEffects, which AddToScene looks up.
    PhysicsObjectCreators creators = GetPhysicsObjectCreators();
    creators.createInstance = PhysicsInstanceImpl::Create;
    SetPhysicsObjectCreators(creators);
}
