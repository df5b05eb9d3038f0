// The engine's implementation and its runtime callbacks (allocator, output stream, contact report and modify):
// shared by the engine's .cpp files and its tests, nobody else.
#pragma once

#include <algorithm>
#include <list>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/mutex.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_queries.h"
#include "physics/engine/physics_scene.h"
#include "platform/physics_sdk/physics_sdk.h"

// The runtime's heap: the C library's, with the new handler called once when it runs dry.
class NewHandlerAllocator final : public nx::UserAllocator {
public:
    using nx::UserAllocator::malloc;
    using nx::UserAllocator::mallocDEBUG;
    void* mallocDEBUG(size_t size, const char* fileName, int line) override;
    void* malloc(size_t size) override;
    void* realloc(void* memory, size_t size) override;
    void free(void* memory) override;
};

// The debug renderer (drawing off, own overlays on at the start) over the engine's group switches and members.
IPhysicsRender* CreatePhysicsRender(const bool* groupVisualized, const std::unordered_set<nx::Shape*>* groupMembers);

// Where the debug camera sits in the remote debugger (metres, scene space).
struct DebugCamera {
    nx::Vec3 origin{0, 0, 0};
    nx::Vec3 target{0, 0, 0};
    nx::Vec3 up{0, 0, 1};
};

// The object file of a model or object name: cut from the last ".v3c" (else from the last "."), ".pxo" appended.
std::string PhysicsObjectFileName(const std::string& name);
// The level file of a level name: "maps\\" put before it unless it has it, cut from the last ".ilv", ".pxl" appended.
std::string PhysicsLevelFileName(const std::string& name);

// Keeps each collision group's shapes as the runtime makes, moves and releases them; a shape entering a visualised
// group is flagged for visualisation.
class GroupMembership final : public nx::ShapeListener {
public:
    GroupMembership(const bool* visualized, std::unordered_set<nx::Shape*>* members)
        : visualized_(visualized), members_(members) {}
    void onShapeCreated(nx::Shape& shape) override { Enter(shape); }
    void onShapeGroupChanged(nx::Shape& shape, uint16_t oldGroup) override {
        if (oldGroup < 32)
            members_[oldGroup].erase(&shape);
        Enter(shape);
    }
    void onShapeReleased(nx::Shape& shape) override {
        if (shape.getGroup() < 32)
            members_[shape.getGroup()].erase(&shape);
    }

private:
    void Enter(nx::Shape& shape) {
        const uint16_t group = shape.getGroup();
        if (group >= 32)
            return;
        members_[group].insert(&shape);
        if (visualized_[group])
            shape.setFlag(nx::kShapeFlagVisualization, true);
    }
    const bool* visualized_;
    std::unordered_set<nx::Shape*>* members_;
};

class PhysicsEngineImpl final : public IPhysicsEngine {
public:
    // The runtime's errors and warnings are dropped; assertion violations ask it to break.
    class PhysicsErrorStream final : public nx::UserOutputStream {
    public:
        explicit PhysicsErrorStream(PhysicsEngineImpl* engine) : engine_(engine) {}
        void reportError(uint32_t code, const char* message, const char* file, int line) override;
        uint32_t reportAssertViolation(const char* message, const char* file, int line) override;
        void print(const char* message) override;

    private:
        [[maybe_unused]] PhysicsEngineImpl* engine_;  // the engine it reports for
    };
    // Tells vehicles what they touched.
    class physicsContactReport final : public nx::UserContactReport {
    public:
        void onContactNotify(nx::ContactPair& pair, uint32_t events) override;
    };
    // Keeps every modified contact but takes its impulse away.
    class physicsContactModify final : public nx::UserContactModify {
    public:
        physicsContactModify() : lock_(MakeMutex(true)) {}
        ~physicsContactModify() override { delete lock_; }
        bool onContactConstraint(uint32_t& changeFlags, const nx::Shape* shape0, const nx::Shape* shape1,
                                 uint32_t featureIndex0, uint32_t featureIndex1,
                                 nx::ContactCallbackData& data) override;

    private:
        MutexImpl* lock_;
    };

    PhysicsEngineImpl();
    ~PhysicsEngineImpl() override;

    bool Initialize(VFDIR* archive, const char* debuggerHost, float regionSize, bool forceSoftware) override;
    void Shutdown() override;
    bool IsInitialized() const override { return initialized_; }
    bool ToggleSimulation() override;
    bool SetSimulationPaused(bool paused) override;
    bool ConnectVRD(const char* host) override;
    void DisconnectVRD() override;
    bool IsVRDConnected() const override;
    bool HasHardware() const override { return hardwareVersion_ != 0; }
    bool IsSoftwareForced() const override { return forceSoftware_; }
    void PostEvent(IPhysicsEvent* event) override;
    void Update(float dt) override;
    void UpdateScenesOnly(float dt) override;
    uint32_t GetSceneCount() const override;
    IPhysicsScene* GetScene(uint32_t index) const override;
    IPhysicsScene* CreateScene(const double origin[3], V3DSCENE* owner, uint32_t choice) override;
    void DestroyScene(IPhysicsScene* scene) override;
    void SetDebugCamera(const float origin[3], const float target[3], const float up[3]) override;
    void UpdateFluids(V3DCAMERA* view, float dt) override;
    void RenderFluids(V3DCAMERA* view) override;
    IPhysicsFluid* GetFluid(uint32_t index) const override { return index < fluids_.size() ? fluids_[index] : nullptr; }
    IPhysicsHeightfieldFluid* GetHeightfieldFluid(uint32_t index) const override {
        return index < heightfieldFluids_.size() ? heightfieldFluids_[index] : nullptr;
    }
    void RenderDebug(IPhysicsScene* scene, V3DCAMERA* camera) override;
    void PostVisualize(int32_t group, bool on) override;
    void DumpToFile(const char*) override {}
    int32_t NextPreloadedId() override { return nextPreloadedId_--; }
    uint32_t FindPreloaded(int32_t id) override;
    bool RegisterPreloaded(int32_t id, uint32_t handle) override;
    uint32_t GetObjectByName(const char* name, V3DTREETYPE* tree) override;
    uint32_t FindObjectByName(const char* name) override;
    uint32_t LoadObject(VFDIR* archive, const char* name) override;
    uint32_t FindObject(const char* name) override;
    uint32_t LoadLevel(VFDIR* archive, const char* name, void* description) override;
    uint32_t FindLevel(const char* name) override;
    uint32_t LoadPreloaded(VFDIR* archive, const char* fileName, int32_t id, void* description) override;
    uint32_t LoadRagdoll(VFDIR* source, const char* name) override;
    uint32_t FindRagdoll(const char* name) override;
    void SetPendingObjectInfo(uint32_t handle, uint32_t secondHandle, const char* name,
                              const char* secondName) override;
    void SetPendingInstanceInfo(int32_t instanceKind, int32_t group, uint32_t handle, const char* name) override;
    PendingSceneObjectInfo* GetPendingObjectInfo() override { return &pending_; }
    // The cloth hooks of the scene layer's cloth records (the cloth library's, when it is installed).
    void InstallSceneCallbacks() override {
        if (const auto install = GetPhysicsClothHooks().install)
            install();
    }
    void RemoveSceneCallbacks() override {
        if (const auto remove = GetPhysicsClothHooks().remove)
            remove();
    }
    // Erases a registry entry (the load events, when their file fails).
    void ErasePreloaded(int32_t id);
    void EraseLevel(const std::string& name);
    void SetLevel(const std::string& name, uint32_t handle);
    void AddStaticInstance(uint32_t* handle, int32_t group, uint32_t object, V3DOBJECT* sceneObject,
                           const float pose[16], const double position[3], const char* name,
                           IPhysicsInstance* parent) override;
    void AddDynamicInstance(uint32_t* handle, int32_t group, uint32_t object, V3DOBJECT* sceneObject,
                            const float pose[16], const double position[3], const char* name,
                            IPhysicsInstance* parent) override;
    void AddKinematicInstance(uint32_t* handle, int32_t group, uint32_t object, V3DOBJECT* sceneObject,
                              const float pose[16], const double position[3], const char* name,
                              IPhysicsInstance* parent) override;
    void AddLevelInstance(uint32_t* handle, uint32_t object, V3DOBJECT* sceneObject, const char* name) override;
    void RemoveInstance(uint32_t handle) override;
    void AddTree(uint32_t* handle, uint32_t object, V3DOBJECT* sceneObject, const float pose[16],
                 const double position[3], const char* name) override;
    void RemoveListedInstance(uint32_t handle) override;
    void AddClutter(uint32_t* handle, uint32_t object, V3DOBJECT* sceneObject, const float pose[16],
                    const double position[3], const char* name) override;
    void RemoveInstanceFromScene(uint32_t handle) override;
    void AddCharacter(uint32_t* handle, int32_t group, uint32_t kind, float slopeAngle, float height,
                      V3DOBJECT* object, V3DMODEL* model, float scale, bool isPlayer, const char* name) override;
    void RemoveCharacter(uint32_t handle) override;
    void AddRagdollInstance(uint32_t* handle, int32_t group, uint32_t description, IPhysicsScene* scene,
                            V3DOBJECT* object, const float pose[16], const double position[3],
                            IPhysicsHandleNotify<IPhysicsRagdollInstance>* notify) override;
    void RemoveRagdollInstance(uint32_t handle) override;
    int32_t GetRagdollInstanceCount() override;
    void AddTrigger(uint32_t* handle, IPhysicsScene* scene, IPhysicsCollidable* owner,
                    const std::vector<double>& values, uint32_t kind, uint32_t flags) override;
    void RemoveTrigger(uint32_t handle) override;
    IPhysicsVehicleInstance* AddVehicleInstance(IPhysicsVehicle* vehicle, V3DMODEL* model, IPhysicsScene* scene,
                                                V3DOBJECT* sceneObject, const float pose[16], const double position[3],
                                                bool simulated, IPhysicsCollidable* owner) override;
    void RemoveVehicleInstance(IPhysicsVehicleInstance* instance) override;
    IPhysicsTerrainMgr* CreateTerrainMgr(IPhysicsScene* scene, const double position[3]) override;
    void RemoveTerrainMgr(IPhysicsTerrainMgr*& mgr) override;
    bool AnyTerrainMgr(const double position[3]) override;
    void ForEachTerrainMgr(const float box[6]) override;
    IPhysicsRaycast* GetRaycast() override { return raycast_; }
    IPhysicsSweepTest* GetSweepTest() override { return sweepTest_; }
    IPhysicsSceneMgr* GetSceneMgr() const override { return sceneMgr_; }
    // The instances destroyed at shutdown.
    void ListInstance(uint32_t handle) { listedInstances_.push_back(handle); }
    uint32_t GetUpdateCount() const override { return updateCount_; }
    float GetTimeScale() const override { return timeScale_; }
    void SetTimeScale(float scale) override { timeScale_ = scale; }
    void RegisterSceneObject(V3DOBJECT* object) override { sceneObjects_.insert(object); }
    void UnregisterSceneObject(V3DOBJECT* object) override { sceneObjects_.erase(object); }
    bool IsSceneObjectRegistered(V3DOBJECT* object) const override { return sceneObjects_.count(object) != 0; }
    void AddWaterEffect(IPhysicsFluid* fluid) override { AddTo(fluids_, fluid); }
    void AddWaterEffect(IPhysicsFluidEmitter* emitter) override { AddTo(fluidEmitters_, emitter); }
    void AddWaterEffect(IPhysicsHeightfieldFluid* fluid) override { AddTo(heightfieldFluids_, fluid); }
    void ForgetWaterEffect(IPhysicsFluid* fluid) override { std::erase(fluids_, fluid); }
    void ForgetWaterEffect(IPhysicsFluidEmitter* emitter) override { std::erase(fluidEmitters_, emitter); }
    void ForgetWaterEffect(IPhysicsHeightfieldFluid* fluid) override { std::erase(heightfieldFluids_, fluid); }
    bool IsDebugRenderEnabled() const override;
    bool GetDebugRenderMethod() const override;
    void SetDebugRenderMethod(bool ownOverlays) override;
    void SetVisualizationScale(float scale) override;
#define ZX_DECLARE_SETTER(slot, name, parameter) void name(float value) override;
    ZX_PHYSICS_VISUALIZATION_SETTERS(ZX_DECLARE_SETTER)
#undef ZX_DECLARE_SETTER
    nx::PhysicsSDK* GetSDK() const override {
        return sdk_;
    }
    nx::CookingInterface* GetCooking() const override {
        return cooking_;
    }

    // Runs every queued event (discard: their release path only). The engine's own; tests call it too.
    void DrainEvents(bool discard);
    // Deletes every queued event without running it.
    void ClearEventQueue();
    size_t QueuedEventCount();

    // Group switches and the shapes of each group, for the visualisation event.
    bool GroupVisualized(int32_t group) const {
        return group >= 0 && group < 32 && groupVisualized_[group];
    }
    void SetGroupVisualized(int32_t group, bool on);
    std::unordered_set<nx::Shape*>& GroupMembers(int32_t group) {
        return groupMembers_[group];
    }
    nx::RemoteDebugger*& RemoteDebuggerField() {
        return remoteDebugger_;
    }
    DebugCamera& DebugCameraRecord() {
        return debugCamera_;
    }
    VFDIR* GetArchive() const override {
        return archive_;
    }
    VFDIR* Archive() const {
        return archive_;
    }

private:
    // Each effect once on its list.
    template <class T>
    static void AddTo(std::vector<T*>& list, T* item) {
        if (item && std::find(list.begin(), list.end(), item) == list.end())
            list.push_back(item);
    }
    void ReleaseRuntime();
    void PostVisualization(uint32_t parameter, float value);

    physicsContactReport contactReport_;
    physicsContactModify contactModify_;
    nx::PhysicsSDK* sdk_ = nullptr;
    nx::CookingInterface* cooking_ = nullptr;
    NewHandlerAllocator* allocator_ = nullptr;
    PhysicsErrorStream* errorStream_ = nullptr;
    IPhysicsRender* debugRender_ = nullptr;
    // Guards the queue and the flags below, only for as long as it takes to change them: no event runs under it, so
    // an event may take any lock (the object registry's among them) and a holder of such a lock may post.
    MutexImpl* lock_;
    // Held by a drain from its start to its end (re-entrant: an event may drain): one drain at a time.
    MutexImpl* drainLock_;
    // Posted and not yet run: those from eventsHead_ on (a vector that keeps its room, where a deque would take and
    // give back a block every few dozen posts).
    std::vector<IPhysicsEvent*> events_;
    size_t eventsHead_ = 0;
    // The definition registries (object and ragdoll handles) that shutdown destroys.
    MutexImpl* preloadedLock_;
    std::map<int32_t, uint32_t> preloadedObjects_;
    MutexImpl* levelsLock_;
    std::map<std::string, uint32_t> levels_;
    std::map<std::string, uint32_t> namedObjects_;
    std::map<std::string, uint32_t> fileObjects_;
    std::map<std::string, uint32_t> ragdolls_;
    PendingSceneObjectInfo pending_;
    std::unordered_set<nx::Shape*> groupMembers_[32];
    GroupMembership membership_{groupVisualized_, groupMembers_};
    std::vector<uint32_t> listedInstances_;
    std::set<V3DOBJECT*> sceneObjects_;
    std::vector<IPhysicsFluid*> fluids_;
    std::vector<IPhysicsFluidEmitter*> fluidEmitters_;
    std::vector<IPhysicsHeightfieldFluid*> heightfieldFluids_;
    VFDIR* archive_ = nullptr;
    bool ownsArchive_ = false;  // the engine mounted "data.yfs" itself and unmounts it at shutdown
    uint32_t updateCount_ = 0;
    float timeScale_ = 1.0f;
    uint32_t hardwareVersion_ = 0;
    int32_t nextPreloadedId_ = -1;
    std::list<IPhysicsTerrainMgr*> terrainMgrs_;
    IPhysicsSceneMgr* sceneMgr_ = nullptr;
    NullRaycastImpl nullRaycast_;
    NullSweepTestImpl nullSweepTest_;
    IPhysicsRaycast* raycast_ = &nullRaycast_;
    IPhysicsSweepTest* sweepTest_ = &nullSweepTest_;
    nx::RemoteDebugger* remoteDebugger_ = nullptr;
    DebugCamera debugCamera_;
    bool simulationEnabled_ = true;
    bool forceSoftware_ = false;
    bool groupVisualized_[32] = {};
    bool initialized_ = false;
    bool draining_ = false;  // shutdown drained the queue: posts run at once from any thread
    // The thread of the drain in progress (none: no drain): what its events post runs at once.
    std::thread::id drainThread_;
    bool runtimeReleased_ = false;  // shutdown released the runtime: posts run at once in discard mode
};
