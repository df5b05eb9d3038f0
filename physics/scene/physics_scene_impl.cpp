// The physics scene: set-up of the runtime scene, materials, registers of objects and their step, actors for the
// paged objects, the ray query in game units and the frozen state of dynamic instances.
#include "physics/scene/physics_scene_impl.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/objects/physics_actor.h"
#include "physics/scene/float_limits.h"
#include "physics/scene/world_link.h"
#include "platform/physics_sdk/physics_sdk.h"

namespace {

// The stage of the step that both FetchResults and CheckResults ask about; the two must use the
// same bit, or a check could answer for another stage than the fetch waits for.
constexpr uint32_t kRigidBodyFinished = 1;
// Run the step on the runtime's own thread, without the scene lock.
constexpr uint32_t kSceneFlags = 0x44;
// Notifications of vehicles: first touch of terrain; everything with characters, contacts modified; objects.
constexpr uint32_t kVehicleCharacterFlags = nx::kNotifyAll | nx::kNotifyContactModification;

// Applies the frozen state to the dynamic instances of a scene that still exists.
class UpdateDynamicInstancesFrozenStateEvent final : public IPhysicsEvent {
public:
    // The box is copied as low x, y, z and then high x, y, z, so the caller's array may go away
    // before the event runs. The scene is kept as a bare pointer, which is why Execute asks first
    // whether it still exists.
    UpdateDynamicInstancesFrozenStateEvent(PhysicsSceneImpl* scene, const float box[6]) : scene_(scene) {
        std::copy(box, box + 6, box_);
    }
    void Execute(bool discard) override {
        // A scene can be destroyed between the posting and the run. Its destructor withdraws the
        // note that it is alive before anything else, and the pointer is then not followed.
        if (discard || !IsSceneAlive(scene_))
            return;
        for (uint32_t handle : scene_->InstanceList(kDynamicInstance)) {
            IPhysicsInstance* instance = PhysicsHandleMgr<IPhysicsInstance>::Get(handle);
            if (!instance)
                break;
            // The bounds start inside out. If the call below leaves them untouched, the test still
            // passes and the instance counts as inside.
            float bounds[6] = {kFloatMax, kFloatMax, kFloatMax, -kFloatMax, -kFloatMax, -kFloatMax};
            instance->GetInstanceWorldBounds(bounds);
            // The instance must lie wholly within the box in x and y, edges included. With a box
            // of x 0 to 10, bounds of 8 to 10 pass, while 8 to 11 fail because 11 <= 10 is false,
            // and the instance is frozen.
            const bool inside =
                box_[0] <= bounds[0] && bounds[3] <= box_[3] && box_[1] <= bounds[1] && bounds[4] <= box_[4];
            if (inside)
                instance->ClearKinematic();
            else
                instance->SetKinematic();
        }
    }

private:
    PhysicsSceneImpl* scene_;
    float box_[6];
};

}  // namespace

// Moves the box into the scene's own space and hands it to an event, so the instances change when
// the engine runs its events and not during this call.
void PostFrozenStateUpdate(const float box[6], PhysicsSceneImpl* scene) {
    const double* origin = scene->GetOrigin();
    // The origin is scaled as a double and narrowed afterwards. An origin of 100000 game units is
    // 1000 m, so a box edge at x = 1005 m becomes 5 m in the scene.
    const float ox = static_cast<float>(origin[0] * kGameToPhysics);
    const float oy = static_cast<float>(origin[1] * kGameToPhysics);
    // The z entries are fillers; the event compares just the x and y entries.
    const float local[6] = {box[0] - ox, box[1] - oy, kFloatMax, box[3] - ox, box[4] - oy, -kFloatMax};
    IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) UpdateDynamicInstancesFrozenStateEvent(scene, local));
}

// The runtime scene is not made here. Until Initialize succeeds sdkScene_ stays null, and the
// methods that test it do nothing or report failure.
PhysicsSceneImpl::PhysicsSceneImpl(const double origin[3]) {
    std::copy(origin, origin + 3, origin_);
    NoteSceneAlive(this, true);
}

// Takes the scene down from the outside in: first the note that it is alive, then the registered
// objects, the controllers, the ragdolls and the materials, and last the runtime scene they were
// made in.
PhysicsSceneImpl::~PhysicsSceneImpl() {
    NoteSceneAlive(this, false);
    // Objects are destroyed at once here and not through posted events as in the Remove methods,
    // because an event would run after the scene is gone.
    for (auto& list : instanceLists_) {
        for (uint32_t handle : list)
            PhysicsHandleMgr<IPhysicsInstance>::Destroy(handle);
        list.clear();
    }
    for (uint32_t handle : characters_)
        PhysicsHandleMgr<IPhysicsCharacter>::Destroy(handle);
    characters_.clear();
    // Triggers hold actors of this scene too.
    for (uint32_t handle : triggers_)
        PhysicsHandleMgr<IPhysicsTrigger>::Destroy(handle);
    triggers_.clear();
    // The hook is optional. It runs after the characters are destroyed and while the runtime scene
    // still exists.
    if (GetPhysicsControllerHooks().purgeControllers)
        GetPhysicsControllerHooks().purgeControllers(this);
    for (uint32_t handle : ragdollInstances_)
        PhysicsHandleMgr<IPhysicsRagdollInstance>::Destroy(handle);
    ragdollInstances_.clear();
    materials_.clear();
    defaultMaterials_.clear();
    // The engine may no longer have an SDK; then there is nothing to release the scene with, and
    // the pointer is just dropped.
    if (sdkScene_)
        if (nx::PhysicsSDK* sdk = IPhysicsEngine::Instance()->GetSDK())
            sdk->releaseScene(*sdkScene_);
    sdkScene_ = nullptr;
    raycast_.reset();
}

// Returns false when there is no SDK or the runtime refuses the scene. In both cases the owner,
// materials and ray query stay unset.
bool PhysicsSceneImpl::Initialize(V3DSCENE* owner) {
    nx::PhysicsSDK* sdk = IPhysicsEngine::Instance()->GetSDK();
    if (!sdk)
        return false;
    nx::SceneDesc desc;
    // gravity_ is already in metres, so a SetGravity made before Initialize takes effect here.
    desc.gravity = {gravity_[0], gravity_[1], gravity_[2]};
    desc.maxTimestep = 1.0f / 60.0f;
    desc.maxIter = 8;
    desc.timeStepMethod = 0;
    desc.simType = 0;
    desc.flags = kSceneFlags;
    // Stored as a PhysicsSceneImpl pointer in an untyped field; code that reads it back has to
    // cast to this same type.
    desc.userData = this;
    sdkScene_ = sdk->createScene(desc);
    if (!sdkScene_)
        return false;
    ApplyCollisionGroupPairs(*sdkScene_);
    sdkScene_->setActorGroupPairFlags(kVehicle, kTerrain, nx::kNotifyOnStartTouch);
    sdkScene_->setActorGroupPairFlags(kVehicle, kNPC, kVehicleCharacterFlags);
    sdkScene_->setActorGroupPairFlags(kVehicle, kObject, nx::kNotifyAll);
    owner_ = owner;
    // Must come before the two materials below, which borrow their settings from
    // defaultMaterials_.back(). The list would otherwise be empty.
    SetDefaultMaterial(0.5f, 1.0f, 0.9f);
    // Surfaces told apart by their material index: ladders and chairs.
    CreateMaterial("ladder", defaultMaterials_.back().get(), -1);
    // Index -1 asks for a new runtime material, so the chair gets an index of its own although its
    // settings equal the default's.
    CreateMaterial("chair", defaultMaterials_.back().get(), -1);
    raycast_ = std::make_unique<PhysicsRaycastImpl>(this);
    return true;
}

void PhysicsSceneImpl::FlushCaches() {
    if (sdkScene_)
        sdkScene_->flushCaches();
}

// ---- Actors
// ----------------------------------------------------------------------------------------------------------

bool PhysicsSceneImpl::CreatePageableActor(PhysicsActorImpl* actor) {
    if (!sdkScene_ || !actor || !actor->StoredDesc())
        return false;
    // The stored description stays with the actor, so the body can be released and made again from
    // it as the object is paged out and in.
    nx::Actor* body = sdkScene_->createActor(*actor->StoredDesc());
    // Set even when creation failed: the actor then holds null and counts as having no live body.
    actor->SetLiveActor(body);
    return body != nullptr;
}

// Destroys the body but keeps the actor and its description. Returns false when there is no body,
// so a second call in a row does nothing.
bool PhysicsSceneImpl::ReleasePageableActor(PhysicsActorImpl* actor) {
    if (!sdkScene_ || !actor || !actor->LiveActor())
        return false;
    sdkScene_->releaseActor(*actor->LiveActor());
    // Cleared after the release, since the line above still needs the pointer, and before anyone
    // else can use it.
    actor->SetLiveActor(nullptr);
    return true;
}

// The flag is put on the two live bodies and is not remembered elsewhere. If either actor has no
// body at the time, the call has no effect and must be made again once both exist.
void PhysicsSceneImpl::IgnoreActorPair(IPhysicsActor* a, IPhysicsActor* b) {
    auto* x = dynamic_cast<PhysicsActorImpl*>(a);
    auto* y = dynamic_cast<PhysicsActorImpl*>(b);
    if (sdkScene_ && x && y && x->LiveActor() && y->LiveActor())
        sdkScene_->setActorPairFlags(*x->LiveActor(), *y->LiveActor(), nx::kIgnorePair);
}

// Writes 0, which clears the pair's whole set of flags and not just the ignore bit. Like
// IgnoreActorPair it needs both bodies alive.
void PhysicsSceneImpl::RestoreActorPair(IPhysicsActor* a, IPhysicsActor* b) {
    auto* x = dynamic_cast<PhysicsActorImpl*>(a);
    auto* y = dynamic_cast<PhysicsActorImpl*>(b);
    if (sdkScene_ && x && y && x->LiveActor() && y->LiveActor())
        sdkScene_->setActorPairFlags(*x->LiveActor(), *y->LiveActor(), 0);
}

// Makes the body first and wraps it afterwards. The caller gets the wrapper, or null if either
// part fails, and gives it back through ReleaseObject.
IPhysicsActor* PhysicsSceneImpl::CreateActor(const nx::ActorDesc& desc, uint32_t group) {
    if (!sdkScene_)
        return nullptr;
    nx::Actor* body = sdkScene_->createActor(desc);
    if (!body)
        return nullptr;
    // The wrapper gets a finished body and no stored description (the null argument), which fits
    // the flag that keeps it out of paging. If it cannot be made, the body is released again, as
    // nobody else would hold it.
    PhysicsActorImpl* actor = PhysicsActorImpl::Create(group, nullptr, body, this, kActorWrapsBody | kActorNotPageable);
    if (!actor)
        sdkScene_->releaseActor(*body);
    return actor;
}

// Takes the pointer by reference so that the caller's copy becomes null along with the deletion. A
// null pointer is accepted.
void PhysicsSceneImpl::ReleaseObject(IPhysicsActor*& actor) {
    delete actor;
    actor = nullptr;
}

// ---- Registered objects
// ----------------------------------------------------------------------------------------------

void PhysicsSceneImpl::PostAddTrigger(uint32_t handle, std::unique_ptr<CreationRecord> record,
                                      IPhysicsHandleNotify<IPhysicsTrigger>* notify) {
    // Without a record there is nothing to build from, so no event is posted and notify is not
    // passed on.
    if (!record)
        return;
    // Must be set before the record moves into the event, which owns it from then on.
    record->scene = this;
    IPhysicsEngine::Instance()->PostEvent(new (std::nothrow)
                                              AddHandleEvent<IPhysicsTrigger>(handle, std::move(record), notify));
}

// The handle leaves the list at once, so Update no longer visits the trigger; the rest of the
// removal waits for the event.
void PhysicsSceneImpl::RemoveTrigger(uint32_t handle) {
    if (handle == 0)
        return;
    triggers_.remove(handle);
    IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) RemoveHandleEvent<IPhysicsTrigger>(handle));
}

void PhysicsSceneImpl::PostAddCharacter(uint32_t handle, std::unique_ptr<CreationRecord> record,
                                        IPhysicsHandleNotify<IPhysicsCharacter>* notify) {
    if (!record)
        return;
    record->scene = this;
    IPhysicsEngine::Instance()->PostEvent(new (std::nothrow)
                                              AddHandleEvent<IPhysicsCharacter>(handle, std::move(record), notify));
}

// An invalid handle is ignored and posts no event. Otherwise the steps are those of RemoveTrigger.
void PhysicsSceneImpl::RemoveCharacter(uint32_t handle) {
    if (!PhysicsHandleMgr<IPhysicsCharacter>::IsValid(handle))
        return;
    characters_.remove(handle);
    IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) RemoveHandleEvent<IPhysicsCharacter>(handle));
}

void PhysicsSceneImpl::PostAddInstance(uint32_t handle, std::unique_ptr<CreationRecord> record,
                                       IPhysicsHandleNotify<IPhysicsInstance>* notify) {
    if (!record)
        return;
    // The handle is not put in a list here. RegisterInstance does that, and it needs the finished
    // object to learn its kind.
    record->scene = this;
    IPhysicsEngine::Instance()->PostEvent(new (std::nothrow)
                                              AddHandleEvent<IPhysicsInstance>(handle, std::move(record), notify));
}

// Looks the object up to learn which of the six lists holds the handle. If the handle leads to no
// object, nothing is removed and no event is posted.
void PhysicsSceneImpl::RemoveInstance(uint32_t handle) {
    IPhysicsInstance* instance = PhysicsHandleMgr<IPhysicsInstance>::Get(handle);
    if (!instance)
        return;
    const int32_t kind = instance->GetKind();
    // A kind outside 0 to 5 would index past the array; such an instance is in no list, yet its
    // removal is still posted.
    if (kind >= 0 && kind < 6)
        instanceLists_[kind].remove(handle);
    IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) RemoveHandleEvent<IPhysicsInstance>(handle));
}

// The handle enters the set at once, before the event has built the object, so
// GetRagdollInstanceCount includes it straight away. Being a set, it counts a repeated handle
// once.
void PhysicsSceneImpl::AddRagdollInstance(uint32_t handle, std::unique_ptr<CreationRecord> record,
                                          IPhysicsHandleNotify<IPhysicsRagdollInstance>* notify) {
    if (!PhysicsHandleMgr<IPhysicsRagdollInstance>::IsValid(handle) || !record)
        return;
    ragdollInstances_.insert(handle);
    record->scene = this;
    IPhysicsEngine::Instance()->PostEvent(
        new (std::nothrow) AddHandleEvent<IPhysicsRagdollInstance>(handle, std::move(record), notify));
}

void PhysicsSceneImpl::RemoveRagdollInstance(uint32_t handle) {
    if (!PhysicsHandleMgr<IPhysicsRagdollInstance>::IsValid(handle))
        return;
    ragdollInstances_.erase(handle);
    // Remove() answering true means that no event is needed; on false the removal is posted like
    // that of the other objects.
    if (!PhysicsHandleMgr<IPhysicsRagdollInstance>::Get(handle)->Remove())
        IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) RemoveHandleEvent<IPhysicsRagdollInstance>(handle));
}

// Files the handle under its object's kind so that Update and the frozen state event can walk one
// kind at a time. A missing object becomes kind -1 and is not filed.
void PhysicsSceneImpl::RegisterInstance(uint32_t handle) {
    IPhysicsInstance* instance = PhysicsHandleMgr<IPhysicsInstance>::Get(handle);
    const int32_t kind = instance ? instance->GetKind() : -1;
    if (kind >= 0 && kind < 6)
        instanceLists_[kind].push_back(handle);
}

// ---- Materials
// -------------------------------------------------------------------------------------------------------

IPhysicsMaterialInstance* PhysicsSceneImpl::CreateMaterial(const std::string& name, IPhysicsMaterial* material,
                                                           int32_t index) {
    // An index of -1 creates a new runtime material, and 0 to 65535 wraps the one already at that
    // index. Other values leave sdkMaterial null, and the call returns null without touching an
    // instance of the same name.
    if (!sdkScene_)
        return nullptr;
    nx::Material* sdkMaterial = nullptr;
    if (index == -1) {
        auto* impl = dynamic_cast<PhysicsMaterialImpl*>(material);
        // A null material, or one of another class, falls back to the runtime's default
        // description instead of failing.
        sdkMaterial = sdkScene_->createMaterial(impl ? impl->Desc() : nx::MaterialDesc{});
    } else if (index >= 0 && index <= 0xFFFF) {
        sdkMaterial = sdkScene_->getMaterialFromIndex(static_cast<uint16_t>(index));
    }
    if (!sdkMaterial)
        return nullptr;
    auto instance = std::make_unique<PhysicsMaterialInstanceImpl>(sdkMaterial, this);
    instance->SetMaterial(material);
    // A name made again replaces (and frees) the earlier instance.
    auto& slot = materials_[name];
    slot = std::move(instance);
    return slot.get();
}

IPhysicsMaterialInstance* PhysicsSceneImpl::FindMaterial(const std::string& name) const {
    auto it = materials_.find(name);
    return it == materials_.end() ? nullptr : it->second.get();
}

// Each call adds a settings object and points the "default" instance at it. Materials made earlier
// from an older default keep that one.
void PhysicsSceneImpl::SetDefaultMaterial(float restitution, float staticFriction, float dynamicFriction) {
    auto material = std::make_unique<PhysicsMaterialImpl>();
    material->SetRestitution(restitution);
    material->SetStaticFriction(staticFriction);
    material->SetDynamicFriction(dynamicFriction);
    // Material instances keep pointers to earlier defaults: those live as long as the scene.
    defaultMaterials_.push_back(std::move(material));
    // Index 0 is the material the runtime itself uses as its default, so the scene's existing
    // material is wrapped and no second one is made.
    CreateMaterial("default", defaultMaterials_.back().get(), 0);
}

// ---- Step
// ------------------------------------------------------------------------------------------------------------

void PhysicsSceneImpl::FetchResults() {
    // Before the first Simulate there is no step to wait for. Later the call blocks until the step
    // is finished.
    if (stepCount_ != 0)
        sdkScene_->fetchResults(kRigidBodyFinished, true);
    idle_ = true;
}

// Starts one step and returns while it may still be running; FetchResults has to follow before the
// results are used. Needs a successful Initialize.
void PhysicsSceneImpl::Simulate(float dt) {
    ++stepCount_;
    idle_ = false;
    sdkScene_->simulate(dt);
    // Sends the buffered commands on now, so the step can begin while the caller does other work.
    sdkScene_->flushStream();
}

// Asks about the running step without fetching it: idle_ stays as it is, and FetchResults is still
// needed.
bool PhysicsSceneImpl::CheckResults(bool block) {
    return sdkScene_->checkResults(kRigidBodyFinished, block);
}

// Runs the layer's own updates in a fixed order: triggers, instances, controllers, characters and
// controllers again. Handles whose object is missing are passed over.
void PhysicsSceneImpl::Update(float dt) {
    for (uint32_t handle : triggers_)
        if (IPhysicsTrigger* trigger = PhysicsHandleMgr<IPhysicsTrigger>::Get(handle))
            trigger->Update(dt, false);
    // The other kinds of instance get no update from here, though they are kept in lists too.
    for (int32_t kind : {kLevelInstance, kDynamicInstance, kKinematicInstance})
        for (uint32_t handle : instanceLists_[kind])
            if (IPhysicsInstance* instance = PhysicsHandleMgr<IPhysicsInstance>::Get(handle))
                instance->Update(dt, false);
    // Does work only when a change was flagged. The flag is cleared after the hook, and also when
    // no hook is set.
    auto runControllers = [this] {
        if (!controllersDirty_)
            return;
        if (GetPhysicsControllerHooks().updateControllers)
            GetPhysicsControllerHooks().updateControllers(this);
        controllersDirty_ = false;
    };
    // Brings changes flagged earlier, for example by triggers or instances, into the controllers
    // before the characters rely on them.
    runControllers();
    for (uint32_t handle : characters_)
        if (IPhysicsCharacter* character = PhysicsHandleMgr<IPhysicsCharacter>::Get(handle))
            character->Update(dt, false);
    // A character's update may flag the controllers again; this run applies that now and not in
    // the next update.
    runControllers();
}

// ---- Gravity, owner, rays
// --------------------------------------------------------------------------------------------

void PhysicsSceneImpl::SetGravity(const float gravity[3]) {
    // Kept in metres even without a runtime scene, so Initialize can use it. A z of -980 game
    // units is stored as -9.8.
    for (int i = 0; i < 3; ++i)
        gravity_[i] = static_cast<float>(gravity[i] * kGameToPhysics);
    if (sdkScene_)
        sdkScene_->setGravity({gravity_[0], gravity_[1], gravity_[2]});
}

void PhysicsSceneImpl::GetGravity(float out[3]) const {
    for (int i = 0; i < 3; ++i)
        out[i] = gravity_[i] * 100.0f;
}

void PhysicsSceneImpl::SetGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable) {
    if (sdkScene_)
        sdkScene_->setGroupCollisionFlag(group1, group2, enable);
}

// Null when the scene has no owner or the link offers no camera function.
V3DCAMERA* PhysicsSceneImpl::GetOwnerValue() const {
    const auto camera = GetPhysicsWorldLink().sceneCamera;
    return owner_ && camera ? camera(owner_) : nullptr;
}

bool PhysicsSceneImpl::RaycastGroup(const double start[3], const float direction[3], float value, PhysicsRayHit* hit,
                                    int32_t groupIndex, float maxDistance) {
    // Turns one group number into a mask: 3 gives 8, and a negative number selects all 32 groups.
    // From 32 on the mask is 0, since shifting a 32-bit value that far is undefined.
    const uint32_t groups = groupIndex < 0 ? 0xFFFFFFFFu : groupIndex < 32 ? 1u << groupIndex : 0u;
    return Raycast(start, direction, value, hit, groups, maxDistance);
}

bool PhysicsSceneImpl::Raycast(const double start[3], const float direction[3], float value, PhysicsRayHit* hit,
                               uint32_t groups, float maxDistance) {
    // Cleared before the cast, so that after a miss the caller finds no actor or scene object and
    // a zero position.
    hit->actor = nullptr;
    hit->sceneObject = nullptr;
    hit->position[0] = hit->position[1] = hit->position[2] = 0.0;
    float unit[3] = {direction[0], direction[1], direction[2]};
    const float length = std::sqrt(unit[0] * unit[0] + unit[1] * unit[1] + unit[2] * unit[2]);
    // A zero direction is left as it is instead of being divided by zero.
    if (length > 0)
        for (float& c : unit)
            c /= length;
    ScenePosition position;
    // The start changes from game units to the scene's physics space. maxDistance is handed on
    // unscaled, so it must already be in the unit CastRayPhysics takes.
    GameToPhysicsPosition(start, this, &position);
    if (!raycast_ ||
        raycast_->CastRayPhysics(float(position.physics[0]), float(position.physics[1]), float(position.physics[2]),
                                 unit[0], unit[1], unit[2], groups, maxDistance) == 0)
        return false;
    const PhysicsRaycastHit* closest = raycast_->GetClosestHit();
    if (!closest)
        return false;
    IPhysicsCollidable* object = closest->owner;
    hit->group = object->GetCollisionGroup();
    // The group decides what the caller gets: objects give actor and scene object, characters and
    // mounts the collidable as well, ragdolls and terrain just the actor. Other groups report the
    // group and position alone.
    switch (hit->group) {
        case kObject:
        case kDynamicObject:
            hit->actor = object->GetActor(0);
            hit->sceneObject = object->GetSceneObject();
            break;
        case kNPC:
        case kOtherPlayer:
        case kMount:
        case kPlayerMount:
            hit->object = object;
            hit->actor = object->GetActor(0);
            hit->sceneObject = object->GetSceneObject();
            break;
        case kRagdoll:
        case kTerrain:
            hit->actor = object->GetActor(0);
            break;
        default:
            break;
    }
    // Back from scene metres to game units: with an origin of 1000, a point at 2.5 m becomes 1000
    // + 250 = 1250.
    for (int i = 0; i < 3; ++i)
        hit->position[i] = static_cast<float>(origin_[i] + 100.0 * closest->point[i]);
    if (auto* character = dynamic_cast<IPhysicsCharacter*>(object); character && hit->object == object) {
        std::copy(hit->position, hit->position + 3, character->rayHit.position);
        // The direction is stored as the caller gave it, not at unit length.
        std::copy(direction, direction + 3, character->rayHit.direction);
        character->rayHit.value = value;
        character->rayHit.kind = 1;
    }
    return true;
}
