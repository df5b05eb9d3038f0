// What the engine and the physics objects call on the scenes, the scene manager and the debug renderer; the
// creation records; and the tables through which the engine reaches the libraries above it (filled at start-up).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "physics/engine/physics_events.h"
#include "physics/engine/physics_objects.h"

struct V3DSCENE;
struct V3DCAMERA;
struct V3DOBJECT;
struct V3DMODEL;
struct VFDIR;

namespace nx {
class Scene;
struct ActorDesc;
}  // namespace nx

class IPhysicsRender;
class IPhysicsRaycast;
class IPhysicsSweepTest;
class IPhysicsMaterial;
class IPhysicsMaterialInstance;
class IPhysicsVehicle;
class PhysicsActorImpl;

// The single-precision 0.01 widened, the scale from game units to metres.
constexpr double kGameToPhysics = static_cast<double>(0.01f);

// A position converted between game units (centimetres, world) and simulation units (metres from the origin).
struct ScenePosition {
    double physics[3];
    double game[3];
    int32_t direction;  // 0 game to simulation, 1 simulation to game
    double scale;
    double origin[3];
};

// What the scene's Raycast writes: group on a hit; object, actor, scene object and position cleared first.
struct PhysicsRayHit {
    int32_t group = 0;
    IPhysicsCollidable* object = nullptr;
    IPhysicsActor* actor = nullptr;
    V3DOBJECT* sceneObject = nullptr;
    double position[3] = {0, 0, 0};
};

// The creation record of instances and ragdoll instances: the pose (4x4, row-major, translation in 3, 7, 11) and
// position (game units).
struct InstanceAddDesc : CreationRecord {
    float pose[16] = {};
    double position[3] = {0, 0, 0};
};
struct CharacterAddDesc : InstanceAddDesc {
    bool isPlayer = false;
};
// The creation record of a vehicle instance: its description, model and scene object, the start pose (row-major,
// translation in 3, 7, 11) and position (game units), whether this client simulates it, and its owner.
struct VehicleAddDesc : CreationRecord {
    IPhysicsVehicle* vehicle = nullptr;
    V3DMODEL* model = nullptr;
    V3DOBJECT* sceneObject = nullptr;
    float pose[16] = {};
    double position[3] = {0, 0, 0};
    bool simulated = false;
    IPhysicsCollidable* owner = nullptr;
};

// One physics scene: a runtime scene with its game-space origin and the objects registered in it.
class IPhysicsScene {
public:
    virtual ~IPhysicsScene() = default;
    virtual bool Initialize(V3DSCENE* owner) = 0;
    virtual void FlushCaches() = 0;
    // Create or release a paged actor's body from its stored descriptor.
    virtual bool CreatePageableActor(PhysicsActorImpl* actor) = 0;
    virtual bool ReleasePageableActor(PhysicsActorImpl* actor) = 0;
    virtual void IgnoreActorPair(IPhysicsActor* a, IPhysicsActor* b) = 0;
    virtual void RestoreActorPair(IPhysicsActor* a, IPhysicsActor* b) = 0;
    // A non-pageable actor around a new runtime body whose shapes all go to `group`; null when refused.
    virtual IPhysicsActor* CreateActor(const nx::ActorDesc& desc, uint32_t group) = 0;
    // Deletes the actor (when set) and clears the pointer.
    virtual void ReleaseObject(IPhysicsActor*& actor) = 0;
    virtual void PostAddTrigger(uint32_t handle, std::unique_ptr<CreationRecord> record,
                                IPhysicsHandleNotify<IPhysicsTrigger>* notify) = 0;
    virtual void RemoveTrigger(uint32_t handle) = 0;
    virtual void PostAddCharacter(uint32_t handle, std::unique_ptr<CreationRecord> record,
                                  IPhysicsHandleNotify<IPhysicsCharacter>* notify) = 0;
    virtual void RemoveCharacter(uint32_t handle) = 0;
    virtual void PostAddInstance(uint32_t handle, std::unique_ptr<CreationRecord> record,
                                 IPhysicsHandleNotify<IPhysicsInstance>* notify) = 0;
    virtual void RemoveInstance(uint32_t handle) = 0;
    virtual void AddRagdollInstance(uint32_t handle, std::unique_ptr<CreationRecord> record,
                                    IPhysicsHandleNotify<IPhysicsRagdollInstance>* notify) = 0;
    virtual void RemoveRagdollInstance(uint32_t handle) = 0;
    virtual int32_t GetRagdollInstanceCount() const = 0;
    virtual void RegisterInstance(uint32_t handle) = 0;
    virtual void RegisterCharacter(uint32_t handle) = 0;
    virtual void RegisterTrigger(uint32_t handle) = 0;
    // index -1: a new runtime material from the material's values; else the runtime's material of that index.
    virtual IPhysicsMaterialInstance* CreateMaterial(const std::string& name, IPhysicsMaterial* material,
                                                     int32_t index) = 0;
    virtual int32_t RemoveMaterial(const std::string& name) = 0;
    virtual IPhysicsMaterialInstance* FindMaterial(const std::string& name) const = 0;
    // Waits for the step started by Simulate (nothing before the first Simulate).
    virtual void FetchResults() = 0;
    virtual void Simulate(float dt) = 0;
    // Steps the scene's registered objects.
    virtual void Update(float dt) = 0;
    virtual void SetControllersDirty(bool dirty) = 0;
    virtual bool IsIdle() const = 0;
    virtual bool CheckResults(bool block) = 0;
    virtual void SetOwner(V3DSCENE* owner) = 0;
    virtual V3DSCENE* GetOwner() const = 0;
    virtual V3DCAMERA* GetOwnerValue() const = 0;
    // Group index -1: every group.
    virtual bool RaycastGroup(const double start[3], const float direction[3], float value, PhysicsRayHit* hit,
                              int32_t groupIndex, float maxDistance) = 0;
    // Start in game units, maximum distance in simulation units; false when nothing is hit.
    virtual bool Raycast(const double start[3], const float direction[3], float value, PhysicsRayHit* hit,
                         uint32_t groups, float maxDistance) = 0;
    virtual void SetDefaultMaterial(float restitution, float staticFriction, float dynamicFriction) = 0;
    // Game units (cm/s^2).
    virtual void SetGravity(const float gravity[3]) = 0;
    virtual void GetGravity(float out[3]) const = 0;
    // Game-space position (centimetres) of the simulation origin.
    virtual const double* GetOrigin() const = 0;
    virtual void SetGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable) = 0;
    // The runtime scene, for the engine's contact sinks and the layer's objects.
    virtual nx::Scene* GetSdkScene() const = 0;
};

// The scenes that exist (a scene notes its own birth and death): events that outlive a scene check here.
void NoteSceneAlive(const IPhysicsScene* scene, bool alive);
bool IsSceneAlive(const IPhysicsScene* scene);

// Game units to the scene's simulation units and back.
ScenePosition* GameToPhysicsPosition(const double game[3], const IPhysicsScene* scene, ScenePosition* out);
ScenePosition* PhysicsToGamePosition(const float physics[3], const IPhysicsScene* scene, ScenePosition* out);

// The position the paging region follows (the player's character).
class IPositionObserver {
public:
    virtual ~IPositionObserver() = default;
    virtual void GetPosition(double out[3]) = 0;
};

// Owns the scenes, parks additions made before the first scene, and pages pageables around an observer.
class IPhysicsSceneMgr {
public:
    virtual ~IPhysicsSceneMgr() = default;
    virtual void FetchAndVisualize(float dt, IPhysicsRender* render, bool simulate) = 0;
    virtual void SimulateScenes(float dt, IPhysicsRender* render, bool simulate) = 0;
    // A teleport: pages everything in or out at once when the position is far from the observer and the region.
    virtual bool ResetRegion(const double position[3]) { return (void)position, true; }
    virtual bool SetPositionObserver(IPositionObserver* observer) { return (void)observer, true; }
    virtual bool UpdatePaging() = 0;
    virtual void StepScenes(float dt) = 0;
    virtual void AddTrigger(uint32_t* handle, IPhysicsScene* scene, IPhysicsCollidable* owner,
                            const std::vector<double>& values, uint32_t kind, uint32_t flags) {
        (void)scene, (void)owner, (void)values, (void)kind, (void)flags;
        *handle = 0;
    }
    virtual void RemoveTrigger(uint32_t) {}
    virtual void AddCharacter(uint32_t* handle, int32_t group, uint32_t kind, float slopeAngle, float height,
                              V3DOBJECT* object, V3DMODEL* model, float scale, bool isPlayer, const char* name) {
        (void)group, (void)kind, (void)slopeAngle, (void)height, (void)object, (void)model, (void)scale,
            (void)isPlayer, (void)name;
        *handle = 0;
    }
    virtual void RemoveCharacter(uint32_t) {}
    // Kinds 1, 4 and 5 with the caller's group; trees (kind 2, group 7), clutter (3, 17), levels (0, 6).
    virtual void AddInstance(uint32_t* handle, int32_t kind, int32_t group, uint32_t object, V3DOBJECT* sceneObject,
                             const float pose[16], const double position[3], const char* name,
                             IPhysicsInstance* parent) {
        (void)kind, (void)group, (void)object, (void)sceneObject, (void)pose, (void)position, (void)name,
            (void)parent;
        *handle = 0;
    }
    virtual void RemoveInstance(uint32_t) {}
    virtual void AddRagdollInstance(uint32_t* handle, int32_t group, uint32_t description, IPhysicsScene* scene,
                                    V3DOBJECT* object, const float pose[16], const double position[3],
                                    IPhysicsHandleNotify<IPhysicsRagdollInstance>* notify) {
        (void)group, (void)description, (void)scene, (void)object, (void)pose, (void)position, (void)notify;
        *handle = 0;
    }
    virtual void RemoveRagdollInstance(uint32_t) {}
    virtual int32_t GetRagdollInstanceCount() const { return 0; }
    virtual void QueueInstancePaging(IPhysicsInstance*) {}
    virtual void OnInstanceDestroyed(IPhysicsInstance*) {}
    // Null when the runtime refuses the scene.
    virtual IPhysicsScene* CreateScene(const double origin[3], V3DSCENE* owner, uint32_t choice) = 0;
    // Takes the scene out of the list without deleting it.
    virtual void DetachScene(IPhysicsScene* scene) = 0;
    virtual uint32_t GetSceneCount() const = 0;
    virtual IPhysicsScene* GetScene(uint32_t index) const = 0;
};

// The debug renderer: the runtime's debug drawing or the layer's own overlays of the visualised shapes.
class IPhysicsRender {
public:
    virtual ~IPhysicsRender() = default;
    virtual void TakeRenderable(IPhysicsScene* scene) = 0;
    virtual void ClearRenderable() = 0;
    virtual void Draw(IPhysicsScene* scene, V3DCAMERA* camera) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool UsesOwnOverlays() const = 0;
    virtual void SetOwnOverlays(bool on) = 0;
};

// What the engine makes through the libraries above it; InstallPhysicsScenes fills the table at start-up. A null
// entry: the engine goes without (no scene manager: no scenes; no query makers: the null queries stay; no terrain
// manager maker: CreateTerrainMgr answers null).
struct PhysicsSceneFactories {
    IPhysicsSceneMgr* (*createSceneMgr)(double regionSize) = nullptr;
    IPhysicsRaycast* (*createRaycast)(IPhysicsScene* scene) = nullptr;
    IPhysicsSweepTest* (*createSweepTest)(IPhysicsScene* scene) = nullptr;
    IPhysicsTerrainMgr* (*createTerrainMgr)() = nullptr;
    // Empties the page cache the terrain managers share (engine shutdown).
    void (*clearTerrainPages)() = nullptr;
    // A new empty object definition in the object table (0 when none can be made); the source is kept with it.
    uint32_t (*createObject)(void* source) = nullptr;
    // Fills an empty definition with the collision of the level record (its solid surfaces and doors) when the
    // level has no collision file or its file was refused; false when nothing could be built.
    bool (*buildLevelObject)(IPhysicsObject* object, void* level, const char* name) = nullptr;
    // A ragdoll description of that name read from the archive (null when it cannot be read); not yet in a table.
    IPhysicsRagdoll* (*loadRagdoll)(VFDIR* source, const char* name) = nullptr;
    // A tree type's collision primitive count (null entry: 0), and its setting.
    int32_t (*treePrimitiveCount)(V3DTREETYPE* tree) = nullptr;
    void (*setTreePrimitiveCount)(V3DTREETYPE* tree, int32_t count) = nullptr;
    // Puts the engine's scene-object hook into the scene layer's event hooks, and takes it out again.
    void (*installObjectHook)() = nullptr;
    void (*removeObjectHook)() = nullptr;
};
void SetPhysicsSceneFactories(const PhysicsSceneFactories& factories);
const PhysicsSceneFactories& GetPhysicsSceneFactories();
// The scene-manager entry alone (tests and tools install their own).
using PhysicsSceneMgrFactory = IPhysicsSceneMgr* (*)(double regionSize);
void SetPhysicsSceneMgrFactory(PhysicsSceneMgrFactory factory);
PhysicsSceneMgrFactory GetPhysicsSceneMgrFactory();

// The makers of the objects whose libraries come later: characters, placed instances, triggers and ragdoll
// instances. A null entry: the scene manager's add answers handle 0 and adds nothing.
struct PhysicsObjectCreators {
    IPhysicsCharacter* (*createCharacter)(const char* name, V3DOBJECT* object, int32_t group, uint32_t kind,
                                          float slopeAngle, float height, float scale, V3DMODEL* model) = nullptr;
    // Makes the instance and its handle (written to handle); null when refused.
    IPhysicsInstance* (*createInstance)(IPhysicsScene* scene, uint32_t* handle, int32_t group, uint32_t object,
                                        V3DOBJECT* sceneObject, int32_t kind, const char* name,
                                        IPhysicsInstance* parent) = nullptr;
    // Makes the trigger and its creation record (the scene filled in later).
    IPhysicsTrigger* (*createTrigger)(IPhysicsCollidable* owner, const std::vector<double>& values, uint32_t kind,
                                      uint32_t flags, std::unique_ptr<CreationRecord>* record) = nullptr;
    // Makes the ragdoll instance and its handle, and hands it the sink.
    IPhysicsRagdollInstance* (*createRagdollInstance)(uint32_t* handle, int32_t group, uint32_t description,
                                                      IPhysicsScene* scene, V3DOBJECT* object,
                                                      IPhysicsHandleNotify<IPhysicsRagdollInstance>* notify) = nullptr;
    // Gives a placed instance the water effects its scene object's model asks for (fluids and their emitters made,
    // attached to the instance's first body, posted with their add events and handed to the engine's lists). Called
    // only with a scene, a scene object and a body, on physics hardware; null: no water effects.
    void (*createWaterEffects)(IPhysicsInstance* instance, V3DOBJECT* sceneObject) = nullptr;
    // Makes a vehicle instance for the owner (null: the instance is its own owner), not yet in a scene.
    IPhysicsVehicleInstance* (*createVehicleInstance)(IPhysicsCollidable* owner) = nullptr;
};
void SetPhysicsObjectCreators(const PhysicsObjectCreators& creators);
const PhysicsObjectCreators& GetPhysicsObjectCreators();
// The creators' null entries by name ("PhysicsObjectCreators.createTrigger"), as the owner tables' census reads them.
int PhysicsObjectCreatorsMissing(const char** names, int capacity);

// The character controllers' manager, run by the scenes' step and purged when a scene goes; null: no controllers.
struct PhysicsControllerHooks {
    void (*updateControllers)(IPhysicsScene* scene) = nullptr;
    void (*purgeControllers)(IPhysicsScene* scene) = nullptr;
};
void SetPhysicsControllerHooks(const PhysicsControllerHooks& hooks);
const PhysicsControllerHooks& GetPhysicsControllerHooks();

// The cloth library's hooks into the scene layer's cloth records, put in by the engine's InstallSceneCallbacks and
// taken out by its RemoveSceneCallbacks; null: the records stay software cloth.
struct PhysicsClothHooks {
    void (*install)() = nullptr;
    void (*remove)() = nullptr;
};
void SetPhysicsClothHooks(const PhysicsClothHooks& hooks);
const PhysicsClothHooks& GetPhysicsClothHooks();
