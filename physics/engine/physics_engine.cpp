// The physics engine: its life cycle, the per-frame update, the event queue, the scene calls and the switches.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/file_layer.h"
#include "core/log.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine_impl.h"
#include "physics/engine/physics_events.h"
#include "physics/engine/physics_queries.h"
#include "physics/engine/physics_scene.h"
#include "render/v3d_capture.h"
#include "scene/v3d_object.h"

namespace {

// The remote debugger's port and the camera object's type and event masks are the runtime's own numbers.
constexpr uint32_t kDebuggerPort = 5425;
constexpr uint32_t kDebuggerAllEvents = 0xFFFFFFFFu;
constexpr uint32_t kDebuggerCameraType = 14;
constexpr uint32_t kDebuggerCameraMask = 2;
constexpr const char* kLoopbackHost = "localhost";

// Connects the remote debugger when it runs (never in the shutdown drain).
class VRDConnectionEvent final : public IPhysicsEvent {
public:
    // The host is copied into a string, since the event runs later and the caller's buffer may be
    // gone by then. The camera and debugger pointers lead to the engine's own storage, so what the
    // event writes outlives the event.
    VRDConnectionEvent(PhysicsEngineImpl* engine, const char* host)
        : engine_(engine),
          camera_(&engine->DebugCameraRecord()),
          debugger_(&engine->RemoteDebuggerField()),
          host_(host) {}
    void Execute(bool discard) override {
        if (discard)
            return;
        // The runtime is looked up when the event runs, not when it is posted. Without one the
        // engine's debugger field becomes null, which IsVRDConnected reads as not connected.
        nx::PhysicsSDK* sdk = engine_->GetSDK();
        *debugger_ = sdk ? sdk->getRemoteDebugger() : nullptr;
        if (!*debugger_)
            return;
        (*debugger_)->connect(host_.c_str(), kDebuggerPort, kDebuggerAllEvents);
        // The camera object is made only on a live connection; a failed connect leaves the
        // debugger pointer set but adds no camera.
        if (!(*debugger_)->isConnected())
            return;
        // Z is up until SetDebugCamera writes another vector. The record's address names the
        // camera to the debugger, so later parameter writes must pass the same address.
        camera_->up = {0, 0, 1};
        (*debugger_)->createObject(camera_, kDebuggerCameraType, "Debug Camera", kDebuggerCameraMask);
    }

private:
    PhysicsEngineImpl* engine_;
    DebugCamera* camera_;
    nx::RemoteDebugger** debugger_;
    std::string host_;
};

// Switches the visualisation of one collision group and of the shapes in it.
class VisualizeEvent final : public IPhysicsEvent {
public:
    VisualizeEvent(PhysicsEngineImpl* engine, int32_t group, bool on) : engine_(engine), group_(group), on_(on) {}
    // The group comes unchecked from PostVisualize, so the range is tested here before it indexes
    // the member table: 0 to 31 pass, while -1 and 32 do nothing.
    void Execute(bool discard) override {
        if (discard || group_ < 0 || group_ >= 32)
            return;
        // The switch is stored for the group first, then set on the shapes that are members at
        // this moment.
        engine_->SetGroupVisualized(group_, on_);
        for (nx::Shape* shape : engine_->GroupMembers(group_))
            shape->setFlag(nx::kShapeFlagVisualization, on_);
    }

private:
    PhysicsEngineImpl* engine_;
    int32_t group_;
    bool on_;
};

// Sets one runtime parameter.
class VisualizationEvent final : public IPhysicsEvent {
public:
    VisualizationEvent(PhysicsEngineImpl* engine, float value, uint32_t parameter)
        : engine_(engine), value_(value), parameter_(parameter) {}
    void Execute(bool discard) override {
        if (discard)
            return;
        // With no runtime at the time of the drain the value is dropped; it is not kept for a
        // later one.
        if (nx::PhysicsSDK* sdk = engine_->GetSDK())
            sdk->setParameter(parameter_, value_);
    }

private:
    PhysicsEngineImpl* engine_;
    float value_;
    uint32_t parameter_;
};

}  // namespace

IPhysicsEngine* IPhysicsEngine::CreateInstance() {
    // Gives null when memory runs out. The new engine has no runtime until Initialize succeeds.
    return new (std::nothrow) PhysicsEngineImpl();
}

// ---- Life cycle
// ------------------------------------------------------------------------------------------------------

PhysicsEngineImpl::PhysicsEngineImpl()
    : lock_(MakeMutex(true)),
      drainLock_(MakeMutex(true)),
      preloadedLock_(MakeMutex(true)),
      levelsLock_(MakeMutex(true)) {}

// After Shutdown the runtime is already gone and both tests below are false, so it is released
// once. The four locks are deleted last because the guards and ClearEventQueue still take them.
PhysicsEngineImpl::~PhysicsEngineImpl() {
    // Also a runtime that a failed Initialize left behind: it holds the process-wide heap hook.
    if (initialized_ || sdk_)
        ReleaseRuntime();
    {
        MutexGuard guard(preloadedLock_);
        preloadedObjects_.clear();
    }
    {
        MutexGuard guard(levelsLock_);
        levels_.clear();
    }
    namedObjects_.clear();
    fileObjects_.clear();
    for (auto& members : groupMembers_)
        members.clear();
    listedInstances_.clear();
    // Events still queued are deleted without being run, not even with discard set.
    ClearEventQueue();
    // Only an archive that Initialize opened itself is closed; one passed in stays with its
    // caller.
    if (ownsArchive_ && archive_)
        VF_CloseDir(archive_);
    delete lock_;
    delete drainLock_;
    delete preloadedLock_;
    delete levelsLock_;
}

// Builds the runtime, cooking library, debug drawing and scene manager in that order. A failure
// returns at once and leaves the parts made so far in their fields; initialized_ stays false, so a
// further call gets past the check below and replaces them, and the destructor frees them if no
// call follows.
bool PhysicsEngineImpl::Initialize(VFDIR* archive, const char* debuggerHost, float regionSize, bool forceSoftware) {
    // Waits for a drain in progress on another thread.
    drainLock_->Lock();
    drainLock_->Unlock();
    // A second call would free the runtime under live scenes: the engine stays as it is.
    if (initialized_)
        return true;
    if (archive) {
        archive_ = archive;
    } else if (!archive_) {
        // Opened only when no archive is held, so a retry after a failed call reuses the first
        // one.
        archive_ = VF_OpenDir("data.yfs");
        ownsArchive_ = archive_ != nullptr;
    }
    forceSoftware_ = forceSoftware;
    // What an earlier failed call left behind goes first.
    if (sdk_) {
        // The runtime goes before the allocator and error stream, because it was created with
        // pointers to both.
        nx::ReleasePhysicsSDK(sdk_);
        sdk_ = nullptr;
    }
    delete allocator_;
    allocator_ = nullptr;
    delete errorStream_;
    errorStream_ = new (std::nothrow) PhysicsErrorStream(this);
    if (!errorStream_)
        return false;
    allocator_ = new (std::nothrow) NewHandlerAllocator();
    nx::SdkDesc desc;  // the runtime's defaults
    sdk_ = nx::CreatePhysicsSDK(nx::kSdkVersion, allocator_, errorStream_, desc);
    if (!sdk_)
        return false;
    // The listener is set before any scene exists, so it is in place for the first shape. It is a
    // member of the engine, so the runtime must be released before the engine's members go.
    sdk_->shapeListener = &membership_;
    hardwareVersion_ = sdk_->getHWVersion();
    cooking_ = nx::GetCookingLib(nx::kSdkVersion);
    // The runtime stays in sdk_ on this path, which is why the destructor tests sdk_ as well as
    // initialized_.
    if (!cooking_)
        return false;
    cooking_->initCooking(nullptr, nullptr);
    // An empty host means no debugger here, whereas ConnectVRD itself turns an empty host into the
    // local machine. The connection is only posted and is made when the queue is drained.
    if (debuggerHost && *debuggerHost)
        ConnectVRD(debuggerHost);
    delete debugRender_;
    debugRender_ = CreatePhysicsRender(groupVisualized_, groupMembers_);
    updateCount_ = 0;
    delete sceneMgr_;
    const PhysicsSceneMgrFactory makeSceneMgr = GetPhysicsSceneFactories().createSceneMgr;
    sceneMgr_ = makeSceneMgr ? makeSceneMgr(regionSize) : nullptr;
    // A missing scene manager is logged but does not fail the call. The scene calls then answer
    // null, 0 or a zero handle, so callers must check those results even after Initialize returned
    // true.
    if (!sceneMgr_)
        LogPrintf(1, "Physics: no scene manager; the engine has no scenes\n");
    InstallSceneCallbacks();
    if (const auto install = GetPhysicsSceneFactories().installObjectHook)
        install();
    initialized_ = sdk_ != nullptr;
    return initialized_;
}

// Takes everything down from the users to what they use: terrain, definitions, instances and water
// effects, then the scene manager, the handle tables, cooking and the runtime, and last the
// allocator and error stream. Null fields are tolerated throughout, so it also works on an engine
// whose Initialize stopped halfway.
void PhysicsEngineImpl::ReleaseRuntime() {
    for (IPhysicsTerrainMgr* mgr : terrainMgrs_)
        delete mgr;
    terrainMgrs_.clear();
    // The pages the managers shared: each last reference dropped deletes its page (the scenes still exist).
    if (GetPhysicsSceneFactories().clearTerrainPages)
        GetPhysicsSceneFactories().clearTerrainPages();
    {
        MutexGuard guard(preloadedLock_);
        // Each handle is destroyed and set to 0, but the entry stays until the destructor.
        // FindPreloaded therefore answers 0 for such an id, the same as for an unknown one.
        for (auto& entry : preloadedObjects_) {
            PhysicsHandleMgr<IPhysicsObject>::Destroy(entry.second);
            entry.second = 0;
        }
    }
    {
        MutexGuard guard(levelsLock_);
        for (auto& entry : levels_) {
            PhysicsHandleMgr<IPhysicsObject>::Destroy(entry.second);
            entry.second = 0;
        }
    }
    for (auto* registry : {&namedObjects_, &fileObjects_})
        for (auto& entry : *registry) {
            PhysicsHandleMgr<IPhysicsObject>::Destroy(entry.second);
            entry.second = 0;
        }
    // These handles are plain copies that are not zeroed one by one, so the whole list is cleared
    // straight after.
    for (uint32_t handle : listedInstances_)
        PhysicsHandleMgr<IPhysicsInstance>::Destroy(handle);
    listedInstances_.clear();
    for (auto& entry : ragdolls_) {
        PhysicsHandleMgr<IPhysicsRagdoll>::Destroy(entry.second);
        entry.second = 0;
    }
    // Each slot is set to null right after its effect is deleted, so the list holds no pointer to
    // a deleted effect while the rest are going.
    for (IPhysicsFluid*& fluid : fluids_) {
        delete fluid;
        fluid = nullptr;
    }
    fluids_.clear();
    for (IPhysicsFluidEmitter*& emitter : fluidEmitters_) {
        delete emitter;
        emitter = nullptr;
    }
    fluidEmitters_.clear();
    for (IPhysicsHeightfieldFluid*& fluid : heightfieldFluids_) {
        delete fluid;
        fluid = nullptr;
    }
    heightfieldFluids_.clear();
    delete sceneMgr_;
    sceneMgr_ = nullptr;
    // The tables in their order; cloths and controllers keep theirs.
    PhysicsHandleMgr<IPhysicsPageable>::Clear();
    PhysicsHandleMgr<IPhysicsObject>::Clear();
    PhysicsHandleMgr<IPhysicsRagdoll>::Clear();
    PhysicsHandleMgr<IPhysicsRagdollInstance>::Clear();
    PhysicsHandleMgr<IPhysicsCharacter>::Clear();
    PhysicsHandleMgr<IPhysicsTrigger>::Clear();
    PhysicsHandleMgr<IPhysicsInstance>::Clear();
    if (cooking_)
        cooking_->closeCooking();
    cooking_ = nullptr;
    if (sdk_)
        nx::ReleasePhysicsSDK(sdk_);
    sdk_ = nullptr;
    // This pointer came from the runtime just released. Clearing it makes IsVRDConnected answer
    // false and DisconnectVRD do nothing.
    remoteDebugger_ = nullptr;
    {
        // From here on nothing can reach the runtime: posts run at once and only release what they hold.
        MutexGuard guard(lock_);
        runtimeReleased_ = true;
    }
    // Freed only now, because the runtime used this allocator and the error stream up to its own
    // release.
    delete allocator_;
    allocator_ = nullptr;
    delete errorStream_;
    errorStream_ = nullptr;
    delete debugRender_;
    debugRender_ = nullptr;
    // The null query objects are members of the engine and must not be deleted. Pointing back to
    // them leaves callers an object to ask instead of a dangling pointer.
    if (raycast_ != &nullRaycast_)
        delete raycast_;
    raycast_ = &nullRaycast_;
    if (sweepTest_ != &nullSweepTest_)
        delete sweepTest_;
    sweepTest_ = &nullSweepTest_;
    initialized_ = false;
    PhysicsHandleMgr<IPhysicsCollidable>::Clear();
}

// The order matters: hooks come off first so they bring no new work, the queue is emptied in
// discard mode, and only then is the runtime released. An engine that was never initialised skips
// the first part, and its queued events are deleted by the destructor. The engine must be on the
// heap, and nothing may touch a member after the delete.
void PhysicsEngineImpl::Shutdown() {
    if (initialized_) {
        RemoveSceneCallbacks();
        if (const auto remove = GetPhysicsSceneFactories().removeObjectHook)
            remove();
        DrainEvents(true);
    }
    {
        MutexGuard guard(lock_);
        // From here PostEvent queues nothing more. Events posted while ReleaseRuntime destroys
        // objects run on the spot, and with discard false until runtimeReleased_ is set.
        draining_ = true;
    }
    ReleaseRuntime();
    delete this;
    // The object pools of shapes, actors and actor descriptors are purged here once they exist.
}

// ---- Events
// ----------------------------------------------------------------------------------------------------------

void PhysicsEngineImpl::PostEvent(IPhysicsEvent* event) {
    // Null is accepted so that callers can pass the result of a non-throwing new without a check;
    // a failed allocation just loses the request.
    if (!event)
        return;
    bool discard = false;
    {
        MutexGuard guard(lock_);
        // Queued, unless the engine has shut down or the event comes from an event that a drain on this thread runs;
        // a post from another thread during a drain waits for that drain or the next.
        if (!draining_ && drainThread_ != std::this_thread::get_id()) {
            events_.push_back(event);
            return;
        }
        // Read under the same lock that ReleaseRuntime holds when it sets the flag. An event
        // posted from within a running event during a normal frame gets false and does its full
        // work.
        discard = draining_ && runtimeReleased_;
    }
    // Runs after the queue lock's scope has ended, so the event may post further events itself. It
    // is then deleted, so the caller must not use the pointer after posting.
    event->Execute(discard);
    delete event;
}

// Takes events one at a time until the queue is empty, including those other threads add
// meanwhile. With A, B and C queued, if A itself calls this method, the inner call runs B and C
// and empties the queue, and the outer loop then finds nothing left and returns.
void PhysicsEngineImpl::DrainEvents(bool discard) {
    MutexGuard drain(drainLock_);
    std::thread::id outer;
    {
        MutexGuard guard(lock_);
        // A nested drain finds its own thread's id here and puts it back at the end, so posts made
        // by the rest of the outer event still run at once.
        outer = drainThread_;
        drainThread_ = std::this_thread::get_id();
    }
    // Run in posting order, each outside the queue's lock; the queue keeps its room for the next frame's posts. An
    // event that drains or clears the queue itself moves the shared read position, so no event runs twice.
    for (;;) {
        IPhysicsEvent* event = nullptr;
        {
            MutexGuard guard(lock_);
            // The test for the end, the clearing and the reset of drainThread_ share one lock. A
            // post from another thread therefore lands either before the test and is run now, or
            // after the clearing and waits; none is wiped unseen.
            if (eventsHead_ >= events_.size()) {
                events_.clear();
                eventsHead_ = 0;
                drainThread_ = outer;
                return;
            }
            event = events_[eventsHead_++];
        }
        event->Execute(discard);
        delete event;
    }
}

void PhysicsEngineImpl::ClearEventQueue() {
    MutexGuard guard(lock_);
    // Slots before eventsHead_ were already handed to a drain, which deletes those events itself;
    // starting at 0 would delete them twice.
    for (size_t i = eventsHead_; i < events_.size(); ++i)
        delete events_[i];
    // Swapping with an empty vector also gives the memory back, which clear() would not do.
    std::vector<IPhysicsEvent*>().swap(events_);
    eventsHead_ = 0;
}

size_t PhysicsEngineImpl::QueuedEventCount() {
    MutexGuard guard(lock_);
    // Events already taken keep their slots until the drain ends, so they are subtracted: five
    // posted and two taken gives 3.
    return events_.size() - eventsHead_;
}

// ---- Frame
// -----------------------------------------------------------------------------------------------------------

void PhysicsEngineImpl::Update(float dt) {
    // The time scale applies to the scenes only: at scale 0.5 a frame of 0.02 s becomes 0.01 s.
    // UpdateFluids uses its dt unscaled.
    const float scaled = timeScale_ * dt;
    if (sceneMgr_)
        sceneMgr_->FetchAndVisualize(scaled, debugRender_, simulationEnabled_);
    // Runs after the fetch and before paging and stepping, so this frame's step already sees what
    // the events added or removed. It also runs without a scene manager, so the queue cannot pile
    // up.
    DrainEvents(false);
    if (sceneMgr_) {
        sceneMgr_->UpdatePaging();
        sceneMgr_->StepScenes(scaled);
    }
}

void PhysicsEngineImpl::UpdateScenesOnly(float dt) {
    if (sceneMgr_)
        sceneMgr_->SimulateScenes(timeScale_ * dt, debugRender_, simulationEnabled_);
    // Counts calls, even when there is no scene manager or the simulation is off.
    ++updateCount_;
}

uint32_t PhysicsEngineImpl::FindPreloaded(int32_t id) {
    MutexGuard guard(preloadedLock_);
    // Uses find rather than the index operator, so asking for an unknown id adds no entry.
    auto it = preloadedObjects_.find(id);
    return it == preloadedObjects_.end() ? 0 : it->second;
}

bool PhysicsEngineImpl::RegisterPreloaded(int32_t id, uint32_t handle) {
    // Refused before the map is touched, because 0 marks a free entry.
    if (handle == 0)
        return false;
    MutexGuard guard(preloadedLock_);
    // A new id gets a zero entry, which is then filled. If id 7 is registered with handle 12, a
    // repeat with 12 answers true, while 15 answers false and 12 stays.
    uint32_t& entry = preloadedObjects_[id];
    if (entry != 0)
        return entry == handle;
    entry = handle;
    return true;
}

bool PhysicsEngineImpl::ToggleSimulation() {
    simulationEnabled_ = !simulationEnabled_;
    return simulationEnabled_;
}

bool PhysicsEngineImpl::SetSimulationPaused(bool paused) {
    // The answer is whether the simulation runs, not whether it is paused: passing true returns
    // false.
    simulationEnabled_ = !paused;
    return simulationEnabled_;
}

// ---- Scenes
// ----------------------------------------------------------------------------------------------------------

uint32_t PhysicsEngineImpl::GetSceneCount() const {
    return sceneMgr_ ? sceneMgr_->GetSceneCount() : 0;
}

IPhysicsScene* PhysicsEngineImpl::GetScene(uint32_t index) const {
    return sceneMgr_ ? sceneMgr_->GetScene(index) : nullptr;
}

IPhysicsScene* PhysicsEngineImpl::CreateScene(const double origin[3], V3DSCENE* owner, uint32_t choice) {
    if (!sceneMgr_)
        return nullptr;
    IPhysicsScene* scene = sceneMgr_->CreateScene(origin, owner, choice);
    if (!scene)
        return nullptr;
    // All scenes share the engine's one pair of contact objects, so these must outlive every
    // scene. A scene without a runtime scene goes without them.
    if (nx::Scene* sdkScene = scene->GetSdkScene()) {
        sdkScene->setUserContactReport(&contactReport_);
        sdkScene->setUserContactModify(&contactModify_);
    }
    // The first scene's queries serve the whole game; later scenes keep them.
    const PhysicsSceneFactories& factories = GetPhysicsSceneFactories();
    // If the factory gives null, the null object stays and the next scene created tries again. The
    // sweep query below is settled separately in the same way.
    if (raycast_ == &nullRaycast_ && factories.createRaycast)
        if (IPhysicsRaycast* raycast = factories.createRaycast(scene))
            raycast_ = raycast;
    if (sweepTest_ == &nullSweepTest_ && factories.createSweepTest)
        if (IPhysicsSweepTest* sweep = factories.createSweepTest(scene))
            sweepTest_ = sweep;
    return scene;
}

void PhysicsEngineImpl::DestroyScene(IPhysicsScene* scene) {
    // The scene manager takes over the scene when there is one; otherwise it is deleted here. In
    // both cases the caller gives up the pointer.
    if (sceneMgr_)
        sceneMgr_->DetachScene(scene);
    else
        delete scene;
}

// ---- Placed objects and terrain managers ---------------------------------------------------------------------------

void PhysicsEngineImpl::AddStaticInstance(uint32_t* handle, int32_t group, uint32_t object, V3DOBJECT* sceneObject,
                                          const float pose[16], const double position[3], const char* name,
                                          IPhysicsInstance* parent) {
    *handle = 0;
    if (sceneMgr_)
        sceneMgr_->AddInstance(handle, kStaticInstance, group, object, sceneObject, pose, position, name, parent);
}

void PhysicsEngineImpl::AddDynamicInstance(uint32_t* handle, int32_t group, uint32_t object, V3DOBJECT* sceneObject,
                                           const float pose[16], const double position[3], const char* name,
                                           IPhysicsInstance* parent) {
    *handle = 0;
    if (sceneMgr_)
        sceneMgr_->AddInstance(handle, kDynamicInstance, group, object, sceneObject, pose, position, name, parent);
}

void PhysicsEngineImpl::AddKinematicInstance(uint32_t* handle, int32_t group, uint32_t object,
                                             V3DOBJECT* sceneObject, const float pose[16], const double position[3],
                                             const char* name, IPhysicsInstance* parent) {
    *handle = 0;
    if (sceneMgr_)
        sceneMgr_->AddInstance(handle, kKinematicInstance, group, object, sceneObject, pose, position, name,
                               parent);
}

void PhysicsEngineImpl::AddLevelInstance(uint32_t* handle, uint32_t object, V3DOBJECT* sceneObject,
                                         const char* name) {
    *handle = 0;
    // A level has a fixed group, no parent and null for both pose and position.
    if (sceneMgr_)
        sceneMgr_->AddInstance(handle, kLevelInstance, kLevel, object, sceneObject, nullptr, nullptr, name, nullptr);
}

void PhysicsEngineImpl::RemoveInstance(uint32_t handle) {
    if (sceneMgr_)
        sceneMgr_->RemoveInstance(handle);
}

void PhysicsEngineImpl::AddTree(uint32_t* handle, uint32_t object, V3DOBJECT* sceneObject, const float pose[16],
                                const double position[3], const char* name) {
    *handle = 0;
    if (sceneMgr_)
        sceneMgr_->AddInstance(handle, kTreeInstance, kTree, object, sceneObject, pose, position, name, nullptr);
}

// The entry is dropped even when the handle no longer names a live instance. Left in the list, it
// would be destroyed again by ReleaseRuntime.
void PhysicsEngineImpl::RemoveListedInstance(uint32_t handle) {
    RemoveInstanceFromScene(handle);
    auto it = std::find(listedInstances_.begin(), listedInstances_.end(), handle);
    if (it != listedInstances_.end())
        listedInstances_.erase(it);
}

void PhysicsEngineImpl::AddClutter(uint32_t* handle, uint32_t object, V3DOBJECT* sceneObject, const float pose[16],
                                   const double position[3], const char* name) {
    *handle = 0;
    if (sceneMgr_)
        sceneMgr_->AddInstance(handle, kClutterInstance, kClutter, object, sceneObject, pose, position, name,
                               nullptr);
}

void PhysicsEngineImpl::RemoveInstanceFromScene(uint32_t handle) {
    // A stale handle gives null and ends the call. The instance knows its own scene, so this path
    // needs no scene manager, unlike RemoveInstance.
    IPhysicsInstance* instance = PhysicsHandleMgr<IPhysicsInstance>::Get(handle);
    if (!instance)
        return;
    if (IPhysicsScene* scene = instance->GetScene())
        scene->RemoveInstance(handle);
}

void PhysicsEngineImpl::AddCharacter(uint32_t* handle, int32_t group, uint32_t kind, float slopeAngle, float height,
                                     V3DOBJECT* object, V3DMODEL* model, float scale, bool isPlayer,
                                     const char* name) {
    *handle = 0;
    if (sceneMgr_)
        sceneMgr_->AddCharacter(handle, group, kind, slopeAngle, height, object, model, scale, isPlayer, name);
}

void PhysicsEngineImpl::RemoveCharacter(uint32_t handle) {
    if (sceneMgr_)
        sceneMgr_->RemoveCharacter(handle);
}

void PhysicsEngineImpl::AddRagdollInstance(uint32_t* handle, int32_t group, uint32_t description,
                                           IPhysicsScene* scene, V3DOBJECT* object, const float pose[16],
                                           const double position[3],
                                           IPhysicsHandleNotify<IPhysicsRagdollInstance>* notify) {
    *handle = 0;
    if (sceneMgr_)
        sceneMgr_->AddRagdollInstance(handle, group, description, scene, object, pose, position, notify);
}

void PhysicsEngineImpl::RemoveRagdollInstance(uint32_t handle) {
    // The handle is checked first, so one whose ragdoll is already gone never reaches the scene
    // manager.
    if (sceneMgr_ && PhysicsHandleMgr<IPhysicsRagdollInstance>::IsValid(handle))
        sceneMgr_->RemoveRagdollInstance(handle);
}

int32_t PhysicsEngineImpl::GetRagdollInstanceCount() {
    return sceneMgr_ ? sceneMgr_->GetRagdollInstanceCount() : 0;
}

void PhysicsEngineImpl::AddTrigger(uint32_t* handle, IPhysicsScene* scene, IPhysicsCollidable* owner,
                                   const std::vector<double>& values, uint32_t kind, uint32_t flags) {
    *handle = 0;
    if (sceneMgr_)
        sceneMgr_->AddTrigger(handle, scene, owner, values, kind, flags);
}

void PhysicsEngineImpl::RemoveTrigger(uint32_t handle) {
    if (sceneMgr_)
        sceneMgr_->RemoveTrigger(handle);
}

IPhysicsVehicleInstance* PhysicsEngineImpl::AddVehicleInstance(IPhysicsVehicle* vehicle, V3DMODEL* model,
                                                               IPhysicsScene* scene, V3DOBJECT* sceneObject,
                                                               const float pose[16], const double position[3],
                                                               bool simulated, IPhysicsCollidable* owner) {
    // The instance is returned before it is in a scene, so callers must not count on that yet.
    // When called from an event being drained, the add runs at once instead.
    const auto make = GetPhysicsObjectCreators().createVehicleInstance;
    IPhysicsVehicleInstance* instance = make ? make(owner) : nullptr;
    if (!instance)
        return nullptr;
    auto record = std::make_unique<VehicleAddDesc>();
    record->scene = scene;
    record->vehicle = vehicle;
    record->model = model;
    record->sceneObject = sceneObject;
    // Pose and position are copied, so they must hold 16 and 3 values now but may go afterwards.
    // The scene, vehicle, model and other pointers are stored as they are and must live until the
    // add event has run.
    std::copy(pose, pose + 16, record->pose);
    std::copy(position, position + 3, record->position);
    record->simulated = simulated;
    record->owner = owner;
    PostEvent(new AddEvent<IPhysicsVehicleInstance>(instance, std::move(record), nullptr));
    return instance;
}

void PhysicsEngineImpl::RemoveVehicleInstance(IPhysicsVehicleInstance* instance) {
    // An instance not yet in its scene may still have an add event queued that points to it;
    // deleting it first would leave that event with a dead pointer.
    if (instance && instance->IsInScene())
        PostEvent(new RemoveEvent<IPhysicsVehicleInstance>(instance));
}

IPhysicsTerrainMgr* PhysicsEngineImpl::CreateTerrainMgr(IPhysicsScene* scene, const double position[3]) {
    // The grid's sample spacing and page size, game units.
    constexpr int32_t kSampleSpacing = 128;
    // With samples 128 apart, one page side spans 8192 / 128 = 64 steps.
    constexpr int32_t kPageSize = 8192;
    const auto make = GetPhysicsSceneFactories().createTerrainMgr;
    IPhysicsTerrainMgr* mgr = make ? make() : nullptr;
    if (!mgr)
        return nullptr;
    // The manager joins the list only after it has initialised, so the list holds working managers
    // and ReleaseRuntime deletes each one once.
    if (!mgr->Initialize(scene, position, kSampleSpacing, kPageSize)) {
        delete mgr;
        return nullptr;
    }
    terrainMgrs_.push_back(mgr);
    return mgr;
}

void PhysicsEngineImpl::RemoveTerrainMgr(IPhysicsTerrainMgr*& mgr) {
    auto it = std::find(terrainMgrs_.begin(), terrainMgrs_.end(), mgr);
    // A pointer that is not in the list, such as a copy of one already removed, is not deleted
    // again. The search compares addresses only and never looks into the object.
    if (it != terrainMgrs_.end()) {
        terrainMgrs_.erase(it);
        delete mgr;
    }
    mgr = nullptr;
}

bool PhysicsEngineImpl::AnyTerrainMgr(const double position[3]) {
    for (IPhysicsTerrainMgr* mgr : terrainMgrs_)
        if (mgr->ContainsPoint(position))
            return true;
    return false;
}

void PhysicsEngineImpl::ForEachTerrainMgr(const float box[6]) {
    for (IPhysicsTerrainMgr* mgr : terrainMgrs_) {
        // A fresh list for each manager, so pages found by an earlier one are not rebuilt again
        // through leftovers.
        std::vector<IPhysicsTerrainPage*> pages;
        mgr->GetPagesOverlapping(box, pages);
        for (IPhysicsTerrainPage* page : pages)
            page->Regenerate();
    }
}

// ---- Remote debugger, debug drawing, visualisation ---------------------------------------------------------------

bool PhysicsEngineImpl::ConnectVRD(const char* host) {
    // Null and empty both become the local machine. The text need only live through this call,
    // since the event keeps its own copy.
    const char* target = host && *host ? host : kLoopbackHost;
    PostEvent(new (std::nothrow) VRDConnectionEvent(this, target));
    // The result is not known when the event is queued; IsVRDConnected tells it after the drain.
    return false;
}

void PhysicsEngineImpl::DisconnectVRD() {
    if (remoteDebugger_ && remoteDebugger_->isConnected())
        remoteDebugger_->disconnect();
}

bool PhysicsEngineImpl::IsVRDConnected() const {
    return remoteDebugger_ && remoteDebugger_->isConnected();
}

void PhysicsEngineImpl::SetDebugCamera(const float origin[3], const float target[3], const float up[3]) {
    // Without a first scene there is no origin to measure from, so the stored camera stays
    // unchanged.
    IPhysicsScene* scene = GetScene(0);
    if (!scene)
        return;
    const double* o = scene->GetOrigin();
    // Game units to the first scene's space: the origin taken off, then the single-precision 0.01.
    const double scale = static_cast<double>(0.01f);
    // The origin is taken off in double precision before narrowing to float, so places far from
    // zero keep their detail. With an origin of 1000, a coordinate of 1500 becomes 500 * 0.01,
    // about 5.
    auto toScene = [&](const float p[3]) {
        return nx::Vec3{static_cast<float>((p[0] - o[0]) * scale), static_cast<float>((p[1] - o[1]) * scale),
                        static_cast<float>((p[2] - o[2]) * scale)};
    };
    debugCamera_.origin = toScene(origin);
    debugCamera_.target = toScene(target);
    // Up is a direction, so it is neither shifted nor scaled.
    debugCamera_.up = {up[0], up[1], up[2]};
    // The record above is updated even when nothing is connected. The writes go to the object
    // created under this record's address.
    if (IsVRDConnected()) {
        remoteDebugger_->writeParameter(debugCamera_.origin, &debugCamera_, false, "Origin", kDebuggerCameraMask);
        remoteDebugger_->writeParameter(debugCamera_.target, &debugCamera_, false, "Target", kDebuggerCameraMask);
        remoteDebugger_->writeParameter(debugCamera_.up, &debugCamera_, false, "Up", kDebuggerCameraMask);
    }
}

namespace {

constexpr float kLongestFluidStep = 0.016f;  // seconds: a heightfield fluid never steps further in one frame

// Water effects update and draw while their scene object is shown.
template <class Effect>
bool Shown(const Effect* effect) {
    // A null effect, or one without a scene object, counts as hidden, so the callers need no
    // checks of their own.
    const V3DOBJECT* object = effect ? effect->GetSceneObject() : nullptr;
    return object && (object->flags & V3D_OBJF_VISIBLE);
}

}  // namespace

void PhysicsEngineImpl::UpdateFluids(V3DCAMERA* view, float dt) {
    // The first heightfield fluid receives the drained particles, whether or not it is shown
    // itself.
    IPhysicsHeightfieldFluid* basin = heightfieldFluids_.empty() ? nullptr : heightfieldFluids_.front();
    for (IPhysicsFluid* fluid : fluids_)
        if (Shown(fluid)) {
            fluid->Update(dt, view);
            if (basin)
                fluid->ReportDeletions(basin);
        }
    // Time beyond the limit is dropped, not caught up later: 0.033 s steps 0.016 s, while 0.010 s
    // stays as it is. Particle fluids above get the full dt.
    const float step = std::min(dt, kLongestFluidStep);
    for (IPhysicsHeightfieldFluid* fluid : heightfieldFluids_)
        if (Shown(fluid))
            fluid->Update(step, 0.0f);
}

void PhysicsEngineImpl::RenderFluids(V3DCAMERA* view) {
    if (!view)
        return;
    if (V3D_ScreenCopyTexture) {
        bool copied = false;
        for (IPhysicsHeightfieldFluid* fluid : heightfieldFluids_)
            if (Shown(fluid)) {
                // The back buffer is copied at the first visible fluid and not again, so a frame
                // with none shown pays for no copy. Fluids drawn later do not find the earlier
                // ones in that copy.
                if (!copied)
                    V3D_CopyBackBufferToTexture(V3D_ScreenCopyTexture);
                copied = true;
                fluid->Render(*view);
            }
    }
    for (IPhysicsFluid* fluid : fluids_)
        if (Shown(fluid))
            fluid->Render(*view);
}

void PhysicsEngineImpl::RenderDebug(IPhysicsScene* scene, V3DCAMERA* camera) {
    if (debugRender_)
        debugRender_->Draw(scene, camera);
}

void PhysicsEngineImpl::PostVisualize(int32_t group, bool on) {
    // Queued rather than applied here, so the shapes' flags change during a drain instead of at
    // the time of the call.
    PostEvent(new (std::nothrow) VisualizeEvent(this, group, on));
}

void PhysicsEngineImpl::SetGroupVisualized(int32_t group, bool on) {
    // Changes only the stored switch; the flags on the shapes are set by VisualizeEvent.
    if (group >= 0 && group < 32)
        groupVisualized_[group] = on;
}

bool PhysicsEngineImpl::IsDebugRenderEnabled() const {
    return debugRender_ && debugRender_->IsEnabled();
}

bool PhysicsEngineImpl::GetDebugRenderMethod() const {
    return debugRender_ && debugRender_->UsesOwnOverlays();
}

void PhysicsEngineImpl::SetDebugRenderMethod(bool ownOverlays) {
    if (debugRender_)
        debugRender_->SetOwnOverlays(ownOverlays);
}

void PhysicsEngineImpl::SetVisualizationScale(float scale) {
    // The debug drawing switches at once, while the runtime gets the scale at the next drain. A
    // scale of 0 or less turns the drawing off but is still posted.
    if (debugRender_)
        debugRender_->SetEnabled(scale > 0);
    PostVisualization(nx::kParamVisualizationScale, scale);
}

void PhysicsEngineImpl::PostVisualization(uint32_t parameter, float value) {
    // The slot-102 setter passes this marker, so its value ends here and no event is made.
    if (parameter == kNoVisualization)
        return;
    PostEvent(new (std::nothrow) VisualizationEvent(this, value, parameter));
}

// The slot number is not used in the body: the entry (77, SetVisualizeWorldAxes, 10) becomes a
// method that calls PostVisualization(10, value).
#define ZX_DEFINE_SETTER(slot, name, parameter) \
    void PhysicsEngineImpl::name(float value) { \
        PostVisualization(parameter, value);    \
    }
// The interface declares its setters from this same list, so a new entry there gets its
// declaration and its body together.
ZX_PHYSICS_VISUALIZATION_SETTERS(ZX_DEFINE_SETTER)
#undef ZX_DEFINE_SETTER
