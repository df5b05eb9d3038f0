// The scene manager: scene list, parked additions, notify sinks and region paging.
#include "physics/scene/scene_mgr.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/scene/float_limits.h"
#include "physics/scene/physics_scene_impl.h"
#include "physics/scene/world_link.h"
#include "platform/os/time_source.h"

namespace {


// The stopwatch of the paging budget: the injectable clock's counter.
int64_t Stopwatch() {
    return os::PerfCounter();
}
// Multiplying before dividing, all in double, keeps fractions of a tick period: 5000 ticks at
// 10,000,000 per second give 500 microseconds.
double MicrosecondsSince(int64_t start) {
    return static_cast<double>(os::PerfCounter() - start) * 1000000.0 / static_cast<double>(os::PerfFrequency());
}

IPhysicsEngine* Engine() {
    return IPhysicsEngine::Instance();
}

}  // namespace

PhysicsSceneMgrImpl::PhysicsSceneMgrImpl(double regionSize) : regionSize_(regionSize) {
    // The box is half as wide as regionSize_, while the paging sphere has regionSize_ as its
    // radius. With 20000 the observer may move 5000 along x or y before pageables are sorted
    // again, still deep inside the 20000 sphere.
    boxHalfExtents_[0] = boxHalfExtents_[1] = static_cast<float>(regionSize / 4);
    boxHalfExtents_[2] = kFloatMax;
    // The lower corner lies above the upper one, so InsideRegion fails and the first paging pass
    // with an observer sorts everything, unless SetPositionObserver has centred the box by then.
    regionBox_[0] = regionBox_[1] = regionBox_[2] = kFloatMax;
    regionBox_[3] = regionBox_[4] = regionBox_[5] = -kFloatMax;
}

// The manager owns the scenes still in its list and deletes them here; one taken out by
// DetachScene is left to whoever detached it. Before the engine has counted an update there is no
// step to wait for, so the poll is skipped.
PhysicsSceneMgrImpl::~PhysicsSceneMgrImpl() {
    for (IPhysicsScene* scene : scenes_) {
        // A step still running on the runtime's thread ends first.
        if (Engine()->GetUpdateCount() > 0 && !scene->IsIdle())
            while (!scene->CheckResults(false))
                os::Sleep(10);
        delete scene;
    }
    scenes_.clear();
    pageInQueue_.clear();
    pageOutQueue_.clear();
    pendingPaging_.clear();
    // Parked adds are dropped unrun.
    pendingAdds_.clear();
}

// ---- Scenes
// ----------------------------------------------------------------------------------------------------------

void PhysicsSceneMgrImpl::FetchAndVisualize(float, IPhysicsRender* render, bool simulate) {
    // Results are fetched before the renderer takes the scene, so it draws the finished step. With
    // simulate false the scenes are handed over as they stand.
    for (IPhysicsScene* scene : scenes_) {
        if (simulate)
            scene->FetchResults();
        if (render)
            render->TakeRenderable(scene);
    }
}

// The renderer is emptied before the new step starts, even with simulate false; FetchAndVisualize
// fills it again scene by scene.
void PhysicsSceneMgrImpl::SimulateScenes(float dt, IPhysicsRender* render, bool simulate) {
    if (render)
        render->ClearRenderable();
    if (simulate)
        for (IPhysicsScene* scene : scenes_)
            scene->Simulate(dt);
}

void PhysicsSceneMgrImpl::StepScenes(float dt) {
    for (IPhysicsScene* scene : scenes_)
        scene->Update(dt);
}

// Floors the origin to whole units, builds and initialises the scene, then releases the parked
// adds into the engine's queue. Floor rounds downwards for negative values too: (1200.7, -3.2, 50)
// becomes (1200, -4, 50). Null means that allocation or initialising failed, and neither the scene
// list nor the parked adds have changed.
IPhysicsScene* PhysicsSceneMgrImpl::CreateScene(const double origin[3], V3DSCENE* owner, uint32_t) {
    const double whole[3] = {std::floor(origin[0]), std::floor(origin[1]), std::floor(origin[2])};
    auto* scene = new (std::nothrow) PhysicsSceneImpl(whole);
    if (!scene)
        return nullptr;
    if (!scene->Initialize(owner)) {
        // The parked adds wait for a scene that exists.
        delete scene;
        return nullptr;
    }
    // From here on the Add methods find a scene and post directly instead of parking.
    scenes_.push_back(scene);
    // Parked adds run in the order of their objects' addresses, each now naming the new scene.
    auto parked = std::move(pendingAdds_);
    // A moved-from map is valid but its content is unspecified, so it is emptied explicitly before
    // new adds can be parked.
    pendingAdds_.clear();
    for (auto& [object, event] : parked) {
        event->SetScene(scene);
        // release() ends the map's ownership, so the event isn't deleted a second time when the
        // local map goes.
        Engine()->PostEvent(event.release());
    }
    return scene;
}

// Takes the scene out of the list without deleting it; an unknown scene is ignored. If the list
// becomes empty, later adds are parked again.
void PhysicsSceneMgrImpl::DetachScene(IPhysicsScene* scene) {
    auto it = std::find(scenes_.begin(), scenes_.end(), scene);
    if (it != scenes_.end())
        scenes_.erase(it);
}

// Index 0 is the oldest scene still listed, the one the Add methods post through. The list is
// walked node by node, and an index past the end gives null.
IPhysicsScene* PhysicsSceneMgrImpl::GetScene(uint32_t index) const {
    if (index >= scenes_.size())
        return nullptr;
    return *std::next(scenes_.begin(), index);
}

// ---- Parked additions
// ------------------------------------------------------------------------------------------------

void PhysicsSceneMgrImpl::Park(const void* object, std::unique_ptr<IPhysicsEvent> event) {
    // An object parked twice keeps its first event.
    if (object && event)
        pendingAdds_.emplace(object, std::move(event));
}

// True tells a Remove method that the add had not been posted yet, so no scene knows the object
// and its handle can be destroyed on the spot.
bool PhysicsSceneMgrImpl::Unpark(const void* object) {
    return pendingAdds_.erase(object) != 0;
}

// The installed creator makes the trigger and its record, the handle table takes the trigger, and
// an add event carries handle and record on to a scene. Until the table accepts the trigger this
// method owns it and deletes it on failure. *handle is zeroed first, so a caller reads 0 whenever
// the add stops early.
void PhysicsSceneMgrImpl::AddTrigger(uint32_t* handle, IPhysicsScene* scene, IPhysicsCollidable* owner,
                                     const std::vector<double>& values, uint32_t kind, uint32_t flags) {
    *handle = 0;
    const auto create = GetPhysicsObjectCreators().createTrigger;
    std::unique_ptr<CreationRecord> record;
    IPhysicsTrigger* trigger = create ? create(owner, values, kind, flags, &record) : nullptr;
    // The creator may return a trigger without a record; it can't be added then and is deleted.
    // Deleting a null trigger does nothing.
    if (!trigger || !record) {
        delete trigger;
        return;
    }
    record->scene = scene;
    *handle = PhysicsHandleMgr<IPhysicsTrigger>::Add(trigger);
    if (*handle == 0) {
        delete trigger;
        return;
    }
    // The record names the caller's scene, but the event goes through the first one. Without
    // scenes it is parked under the trigger's address, the same key RemoveTrigger uses to take it
    // back, and CreateScene overwrites the scene later.
    if (!scenes_.empty())
        scenes_.front()->PostAddTrigger(*handle, std::move(record), &triggerNotify_);
    else
        Park(trigger, std::make_unique<AddHandleEvent<IPhysicsTrigger>>(*handle, std::move(record), &triggerNotify_));
}

// Without scenes, just a trigger whose add is still parked is destroyed here. Otherwise the
// trigger's own scene removes it, and one that has no scene goes directly with its handle. A
// handle that no longer resolves is ignored.
void PhysicsSceneMgrImpl::RemoveTrigger(uint32_t handle) {
    IPhysicsTrigger* trigger = PhysicsHandleMgr<IPhysicsTrigger>::Get(handle);
    if (!trigger)
        return;
    if (scenes_.empty()) {
        if (Unpark(trigger))
            PhysicsHandleMgr<IPhysicsTrigger>::Destroy(handle);
        return;
    }
    if (IPhysicsScene* scene = trigger->GetScene())
        scene->RemoveTrigger(handle);
    else
        PhysicsHandleMgr<IPhysicsTrigger>::Destroy(handle);
}

// Works like AddTrigger, except that the record is made here and not by the creator. The character
// is deleted again if the handle table gives it no handle.
void PhysicsSceneMgrImpl::AddCharacter(uint32_t* handle, int32_t group, uint32_t kind, float slopeAngle, float height,
                                       V3DOBJECT* object, V3DMODEL* model, float scale, bool isPlayer,
                                       const char* name) {
    *handle = 0;
    const auto create = GetPhysicsObjectCreators().createCharacter;
    IPhysicsCharacter* character =
        create ? create(name, object, group, kind, slopeAngle, height, scale, model) : nullptr;
    if (!character)
        return;
    *handle = PhysicsHandleMgr<IPhysicsCharacter>::Add(character);
    if (*handle == 0) {
        delete character;
        return;
    }
    auto record = std::make_unique<CharacterAddDesc>();
    record->isPlayer = isPlayer;
    // Pose and position come from the scene object at the time of the call. Without an object or
    // an installed placement function the record keeps its initial values.
    if (object && GetPhysicsWorldLink().objectPlacement)
        GetPhysicsWorldLink().objectPlacement(object, record->pose, record->position);
    if (!scenes_.empty())
        scenes_.front()->PostAddCharacter(*handle, std::move(record), &characterNotify_);
    else
        Park(character,
             std::make_unique<AddHandleEvent<IPhysicsCharacter>>(*handle, std::move(record), &characterNotify_));
}

// Follows the same three cases as RemoveTrigger: parked, held by a scene, or held by neither.
void PhysicsSceneMgrImpl::RemoveCharacter(uint32_t handle) {
    IPhysicsCharacter* character = PhysicsHandleMgr<IPhysicsCharacter>::Get(handle);
    if (!character)
        return;
    if (scenes_.empty()) {
        if (Unpark(character))
            PhysicsHandleMgr<IPhysicsCharacter>::Destroy(handle);
        return;
    }
    if (IPhysicsScene* scene = character->GetScene())
        scene->RemoveCharacter(handle);
    else
        PhysicsHandleMgr<IPhysicsCharacter>::Destroy(handle);
}

// Unlike the trigger and character creators, this one gets the handle pointer and fills it itself,
// so both the returned instance and *handle are tested. The creator is also told the first scene,
// which is null while adds are being parked.
void PhysicsSceneMgrImpl::AddInstance(uint32_t* handle, int32_t kind, int32_t group, uint32_t object,
                                      V3DOBJECT* sceneObject, const float pose[16], const double position[3],
                                      const char* name, IPhysicsInstance* parent) {
    *handle = 0;
    const auto create = GetPhysicsObjectCreators().createInstance;
    IPhysicsScene* first = scenes_.empty() ? nullptr : scenes_.front();
    IPhysicsInstance* instance =
        create ? create(first, handle, group, object, sceneObject, kind, name, parent) : nullptr;
    if (!instance || *handle == 0)
        return;
    auto record = std::make_unique<InstanceAddDesc>();
    if (pose) {
        std::copy(pose, pose + 16, record->pose);
    } else {
        // Indices 0, 5, 10 and 15 are the diagonal of the 4x4 pose, which gives an instance added
        // without a pose the ones of an identity matrix.
        for (int i = 0; i < 4; ++i)
            record->pose[i * 5] = 1.0f;
    }
    // An explicit position wins over that of the scene object; with neither, the record keeps its
    // initial position.
    if (position)
        std::copy(position, position + 3, record->position);
    else if (sceneObject && GetPhysicsWorldLink().objectPosition)
        GetPhysicsWorldLink().objectPosition(sceneObject, record->position);  // levels stand where their object is
    // Set before the add is posted or parked, so the flag is in place whenever the event runs.
    instance->SetNoSceneObject(sceneObject == nullptr);
    if (first)
        first->PostAddInstance(*handle, std::move(record), &instanceNotify_);
    else
        Park(instance,
             std::make_unique<AddHandleEvent<IPhysicsInstance>>(*handle, std::move(record), &instanceNotify_));
}

// A parked add is dropped together with its event before the handle is destroyed, so CreateScene
// can't post an event for an instance that is gone.
void PhysicsSceneMgrImpl::RemoveInstance(uint32_t handle) {
    IPhysicsInstance* instance = PhysicsHandleMgr<IPhysicsInstance>::Get(handle);
    if (!instance)
        return;
    if (scenes_.empty()) {
        if (Unpark(instance))
            PhysicsHandleMgr<IPhysicsInstance>::Destroy(handle);
        return;
    }
    if (IPhysicsScene* scene = instance->GetScene())
        scene->RemoveInstance(handle);
    else
        PhysicsHandleMgr<IPhysicsInstance>::Destroy(handle);
}

// The outcome goes to the caller's notify and not to a sink of the manager, so registering the
// ragdoll is not done here. As in AddInstance, the creator fills the handle. A null pose or
// position leaves the record's initial values.
void PhysicsSceneMgrImpl::AddRagdollInstance(uint32_t* handle, int32_t group, uint32_t description,
                                             IPhysicsScene* scene, V3DOBJECT* object, const float pose[16],
                                             const double position[3],
                                             IPhysicsHandleNotify<IPhysicsRagdollInstance>* notify) {
    *handle = 0;
    const auto create = GetPhysicsObjectCreators().createRagdollInstance;
    IPhysicsRagdollInstance* instance = create ? create(handle, group, description, scene, object, notify) : nullptr;
    if (!instance || *handle == 0)
        return;
    auto record = std::make_unique<InstanceAddDesc>();
    record->scene = scene;
    if (pose)
        std::copy(pose, pose + 16, record->pose);
    if (position)
        std::copy(position, position + 3, record->position);
    if (!scenes_.empty())
        scenes_.front()->AddRagdollInstance(*handle, std::move(record), notify);
    else
        Park(instance, std::make_unique<AddHandleEvent<IPhysicsRagdollInstance>>(*handle, std::move(record), notify));
}

// Same cases as RemoveTrigger, with the parked add looked up by the instance's address.
void PhysicsSceneMgrImpl::RemoveRagdollInstance(uint32_t handle) {
    IPhysicsRagdollInstance* instance = PhysicsHandleMgr<IPhysicsRagdollInstance>::Get(handle);
    if (!instance)
        return;
    if (scenes_.empty()) {
        if (Unpark(instance))
            PhysicsHandleMgr<IPhysicsRagdollInstance>::Destroy(handle);
        return;
    }
    if (IPhysicsScene* scene = instance->GetScene())
        scene->RemoveRagdollInstance(handle);
    else
        PhysicsHandleMgr<IPhysicsRagdollInstance>::Destroy(handle);
}

// Counts the first scene's ragdolls; further scenes are not included.
int32_t PhysicsSceneMgrImpl::GetRagdollInstanceCount() const {
    return scenes_.empty() ? 0 : scenes_.front()->GetRagdollInstanceCount();
}

// ---- Notify sinks
// ----------------------------------------------------------------------------------------------------

void PhysicsSceneMgrImpl::TriggerNotify::Notify(uint32_t* handle, uint32_t outcome) {
    if (outcome != kEventAdded)
        return;
    // The handle is resolved again because the event may run long after the add was asked for. A
    // trigger that is gone by then, or has no scene, is not registered.
    if (IPhysicsTrigger* trigger = PhysicsHandleMgr<IPhysicsTrigger>::Get(*handle))
        if (IPhysicsScene* scene = trigger->GetScene())
            scene->RegisterTrigger(*handle);
}

// Registers an added character with the scene it ended up in; other outcomes change nothing.
void PhysicsSceneMgrImpl::CharacterNotify::Notify(uint32_t* handle, uint32_t outcome) {
    if (outcome != kEventAdded)
        return;
    if (IPhysicsCharacter* character = PhysicsHandleMgr<IPhysicsCharacter>::Get(*handle))
        if (IPhysicsScene* scene = character->GetScene())
            scene->RegisterCharacter(*handle);
}

// An added instance is registered and, unless it is of a kind such as dynamic, queued for paging.
// A refused or discarded one is destroyed and the caller's handle zeroed. Other outcomes leave it
// untouched.
void PhysicsSceneMgrImpl::InstanceNotify::Notify(uint32_t* handle, uint32_t outcome) {
    IPhysicsInstance* instance = PhysicsHandleMgr<IPhysicsInstance>::Get(*handle);
    if (!instance)
        return;
    if (outcome == kEventAdded) {
        if (IPhysicsScene* scene = instance->GetScene())
            scene->RegisterInstance(*handle);
        const int32_t kind = instance->GetKind();
        if (kind == kLevelInstance || kind == kStaticInstance || kind == kKinematicInstance)
            mgr_->QueueInstancePaging(instance);
        return;
    }
    if (outcome != kEventRefused && outcome != kEventDiscarded)
        return;
    // The link is cut just for objects the engine still lists; the scene-object hook enters them
    // on creation and takes them out on deletion.
    if (V3DOBJECT* object = instance->GetSceneObject())
        if (Engine()->IsSceneObjectRegistered(object))
            instance->SetSceneObject(nullptr);
    // Refused or discarded, the instance itself goes with its handle.
    PhysicsHandleMgr<IPhysicsInstance>::Destroy(*handle);
    *handle = 0;
}

// ---- Paging
// ----------------------------------------------------------------------------------------------------------

void PhysicsSceneMgrImpl::QueueInstancePaging(IPhysicsInstance* instance) {
    if (!instance)
        return;
    // Handles are stored instead of pointers, so an actor removed before the next UpdatePaging
    // simply fails to resolve there. The set holds an actor once however often its instance is
    // queued.
    for (uint32_t i = 0, n = instance->GetActorCount(); i < n; ++i) {
        IPhysicsActor* actor = instance->GetActor(i);
        if (actor && actor->IsPageable()) {
            uint32_t handle = 0;
            pendingPaging_.insert(*actor->GetHandle(&handle));
        }
    }
}

// The observer is not owned, and UpdatePaging and ResetRegion call it, so pass null before it
// goes. Null also inverts the box. A new observer gets the box centred on it, so sorting waits
// until it leaves that box; pending actors are still handled at the next update.
bool PhysicsSceneMgrImpl::SetPositionObserver(IPositionObserver* observer) {
    observer_ = observer;
    if (!observer) {
        regionBox_[0] = regionBox_[1] = regionBox_[2] = kFloatMax;
        regionBox_[3] = regionBox_[4] = regionBox_[5] = -kFloatMax;
        return true;
    }
    double position[3];
    observer->GetPosition(position);
    CentreRegion(position);
    return true;
}

bool PhysicsSceneMgrImpl::MakeSphere(const double position[3], PagingSphere& sphere) const {
    // The sphere lives in the first scene's space: without a scene there is nothing to page.
    if (scenes_.empty())
        return false;
    ScenePosition converted;
    GameToPhysicsPosition(position, scenes_.front(), &converted);
    for (int i = 0; i < 3; ++i)
        sphere.centre[i] = static_cast<float>(converted.physics[i]);
    // The sphere is in physics units, like its centre, while the region box stays in game units;
    // the two must not be compared directly.
    sphere.radius = static_cast<float>(regionSize_ * kGameToPhysics);
    return true;
}

bool PhysicsSceneMgrImpl::InsideRegion(const double position[3]) const {
    for (int i = 0; i < 3; ++i) {
        const float p = static_cast<float>(position[i]);
        // Both borders count as inside. The negated test makes a NaN coordinate count as outside.
        if (!(regionBox_[i] <= p && p <= regionBox_[3 + i]))
            return false;
    }
    return true;
}

// With regionSize_ 20000 an observer at x = 1000 gets a box from -4000 to 6000.
void PhysicsSceneMgrImpl::CentreRegion(const double position[3]) {
    for (int i = 0; i < 3; ++i) {
        const float p = static_cast<float>(position[i]);
        regionBox_[i] = p - boxHalfExtents_[i];
        regionBox_[3 + i] = p + boxHalfExtents_[i];
    }
}

// Queues the pageables whose paged state disagrees with their side of the sphere; those already
// right are skipped. The table stays locked during the walk.
void PhysicsSceneMgrImpl::Classify(const PagingSphere& sphere) {
    MutexGuard guard(PhysicsHandleMgr<IPhysicsPageable>::Lock());
    PhysicsHandleMgr<IPhysicsPageable>::ForEachLive([&](uint32_t handle, IPhysicsPageable* pageable) {
        if (!pageable->IsPageable())
            return;
        const float d = pageable->GetSphereDistance(sphere);
        // A distance of exactly 0 counts as inside. The page-in key is -d and the multimap sorts
        // upwards, so d = -5 (key 5) is taken before d = -30 (key 30).
        const bool outside = d > 0;
        if (outside == pageable->IsPagedOut())
            return;
        if (outside)
            pageOutQueue_.push_back(handle);
        else
            pageInQueue_.emplace(-d, handle);  // equal depths are all kept
    });
}

// Pages in newly added actors, sorts all pageables again if the observer left the box, then works
// off the queues under the time budget. False means there is no observer; a missing scene still
// gives true.
bool PhysicsSceneMgrImpl::UpdatePaging() {
    if (!observer_)
        return false;
    double position[3];
    observer_->GetPosition(position);
    PagingSphere sphere;
    if (!MakeSphere(position, sphere))
        return true;
    // Started before the pending actors, so their paging uses up budget too, although that loop
    // itself is not cut short.
    const int64_t start = Stopwatch();
    for (uint32_t handle : pendingPaging_) {
        IPhysicsPageable* pageable = PhysicsHandleMgr<IPhysicsPageable>::Get(handle);
        if (pageable && pageable->IsPageable() && pageable->IntersectsSphere(sphere))
            pageable->PageIn();
    }
    pendingPaging_.clear();
    if (!InsideRegion(position)) {
        // Both queues were sorted for the old sphere. Keeping them would repeat handles, or page
        // out something that is now inside.
        pageInQueue_.clear();
        pageOutQueue_.clear();
        Classify(sphere);
        CentreRegion(position);
    }
    int taken = 0;
    auto it = pageInQueue_.begin();
    for (; it != pageInQueue_.end(); ++it) {
        // The first 10 page-ins go through whatever they cost. If they take 60 ms, over the 50 ms
        // budget, the eleventh waits for the next call. Handles that no longer resolve don't
        // count.
        if (taken >= kMinPageIns && MicrosecondsSince(start) >= kBudgetMicroseconds)
            break;
        if (IPhysicsPageable* pageable = PhysicsHandleMgr<IPhysicsPageable>::Get(it->second)) {
            pageable->PageIn();
            ++taken;
        }
    }
    pageInQueue_.erase(pageInQueue_.begin(), it);
    // Nothing is paged out while page-ins are waiting. Both loops share one stopwatch, so after
    // page-ins have used up the budget up to 5 page-outs still run.
    if (pageInQueue_.empty()) {
        int out = 0;
        while (!pageOutQueue_.empty()) {
            if (out >= kMinPageOuts && MicrosecondsSince(start) >= kBudgetMicroseconds)
                break;
            const uint32_t handle = pageOutQueue_.front();
            pageOutQueue_.pop_front();
            if (IPhysicsPageable* pageable = PhysicsHandleMgr<IPhysicsPageable>::Get(handle)) {
                pageable->PageOut();
                ++out;
            }
        }
    }
    return true;
}

// Handles a jump of the observer by paging everything at once, without queues or budget. A short
// move, or a target still inside the box, is left to UpdatePaging.
bool PhysicsSceneMgrImpl::ResetRegion(const double position[3]) {
    if (observer_) {
        double at[3];
        observer_->GetPosition(at);
        const double dx = at[0] - position[0], dy = at[1] - position[1], dz = at[2] - position[2];
        // Squares are compared to avoid a root. An offset of (900, 1200, 0) gives 2,250,000,
        // exactly the limit, and is no teleport.
        if (dx * dx + dy * dy + dz * dz <= kTeleportDistance * kTeleportDistance)
            return true;
    }
    if (InsideRegion(position))
        return true;
    PagingSphere sphere;
    if (!MakeSphere(position, sphere))
        return true;
    {
        MutexGuard guard(PhysicsHandleMgr<IPhysicsPageable>::Lock());
        PhysicsHandleMgr<IPhysicsPageable>::ForEachLive([&](uint32_t, IPhysicsPageable* pageable) {
            if (!pageable->IsPageable())
                return;
            if (pageable->IntersectsSphere(sphere))
                pageable->PageIn();
            else
                pageable->PageOut();
        });
    }
    // Centring here keeps the next UpdatePaging at this place from sorting all over again.
    CentreRegion(position);
    return true;
}
