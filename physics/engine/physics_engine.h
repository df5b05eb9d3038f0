// The physics engine: the one object through which the game reaches its physics (a singleton, created on first use).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/singleton.h"

struct VFDIR;
struct V3DSCENE;
struct V3DCAMERA;
struct V3DOBJECT;
struct V3DMODEL;
struct V3DTREETYPE;
class IPhysicsEvent;
class IPhysicsScene;
class IPhysicsSceneMgr;
class IPhysicsCollidable;
class IPhysicsInstance;
class IPhysicsRagdollInstance;
class IPhysicsVehicle;
class IPhysicsVehicleInstance;
class IPhysicsTerrainMgr;
class IPhysicsFluid;
class IPhysicsFluidEmitter;
class IPhysicsHeightfieldFluid;
class IPhysicsRaycast;
class IPhysicsSweepTest;
template <class T>
class IPhysicsHandleNotify;

namespace nx {
class PhysicsSDK;
class CookingInterface;
}

// The visualisation setters: (slot, method, runtime parameter). The slot-102 setter takes its value and does nothing.
#define ZX_PHYSICS_VISUALIZATION_SETTERS(X)       \
    X(77, SetVisualizeWorldAxes, 10)              \
    X(78, SetVisualizeActorAxes, 37)              \
    X(79, SetVisualizeBodyAxes, 11)               \
    X(80, SetVisualizeBodyMassAxes, 12)           \
    X(81, SetVisualizeJointLocalAxes, 27)         \
    X(82, SetVisualizeJointWorldAxes, 28)         \
    X(83, SetVisualizeCollisionAxes, 40)          \
    X(84, SetVisualizeBodyLinVelocity, 13)        \
    X(85, SetVisualizeBodyAngVelocity, 14)        \
    X(86, SetVisualizeBodyJointGroups, 22)        \
    X(87, SetVisualizeJointLimits, 29)            \
    X(88, SetVisualizeFluidEmitters, 52)          \
    X(89, SetVisualizeFluidPosition, 53)          \
    X(90, SetVisualizeFluidPackets, 57)           \
    X(91, SetVisualizeContactPoint, 33)           \
    X(92, SetVisualizeContactNormal, 34)          \
    X(93, SetVisualizeContactError, 35)           \
    X(94, SetVisualizeContactForce, 36)           \
    X(95, SetVisualizeCollisionAabbs, 38)         \
    X(96, SetVisualizeCollisionShapes, 39)        \
    X(97, SetVisualizeCollisionCompounds, 41)     \
    X(98, SetVisualizeCollisionVNormals, 42)      \
    X(99, SetVisualizeCollisionFNormals, 43)      \
    X(100, SetVisualizeCollisionEdges, 44)        \
    X(101, SetVisualizeCollisionSpheres, 45)      \
    X(102, SetVisualizeNothing, kNoVisualization) \
    X(103, SetVisualizeCollisionCcd, 50)          \
    X(104, SetVisualizeCollisionSkeletons, 51)    \
    X(105, SetVisualizeClothMesh, 63)             \
    X(106, SetVisualizeClothSleep, 67)            \
    X(107, SetVisualizeClothTearing, 81)          \
    X(108, SetVisualizeClothAttachment, 82)       \
    X(109, SetVisualizeSoftBodyMesh, 83)          \
    X(110, SetVisualizeSoftBodySleep, 86)

// What the next scene object's physics is, set right before the game creates it and reset by its created event.
struct PendingSceneObjectInfo {
    int32_t group = -1;
    int32_t instanceKind = 0;
    uint32_t handle = 0;
    uint32_t secondHandle = 0;
    std::string name;
    std::string secondName;
    // After every use: the handles and names go, the kind and group stay.
    void Reset() {
        handle = secondHandle = 0;
        name.clear();
        secondName.clear();
    }
};

class IPhysicsEngine : public velmora::Singleton<IPhysicsEngine> {
public:
    static constexpr uint32_t kNoVisualization = 0xFFFFFFFFu;

    // Builds the implementation (Singleton::Instance calls it on first use).
    static IPhysicsEngine* CreateInstance();

    // Creates the runtime, the cooking library and the scene manager. archive null: the mounted "data.yfs". A second
    // call on an initialised engine answers true and changes nothing.
    virtual bool Initialize(VFDIR* archive, const char* debuggerHost, float regionSize, bool forceSoftware) = 0;
    // Releases everything and deletes the engine; the next Instance() is a fresh, uninitialised engine.
    virtual void Shutdown() = 0;
    virtual bool IsInitialized() const = 0;
    virtual bool ToggleSimulation() = 0;
    virtual bool SetSimulationPaused(bool paused) = 0;
    // Posts the connection (empty host: the local machine); answers false, the event connects.
    virtual bool ConnectVRD(const char* host) = 0;
    virtual void DisconnectVRD() = 0;
    virtual bool IsVRDConnected() const = 0;
    virtual bool HasHardware() const = 0;
    virtual bool IsSoftwareForced() const = 0;
    // Any thread. Ownership passes; while a drain runs on the calling thread (or after shutdown began) the event runs
    // at once.
    virtual void PostEvent(IPhysicsEvent* event) = 0;
    // Start of frame: fetch, drain the events, page, step the scenes' objects.
    virtual void Update(float dt) = 0;
    // End of frame: start the scenes' step.
    virtual void UpdateScenesOnly(float dt) = 0;
    virtual uint32_t GetSceneCount() const = 0;
    virtual IPhysicsScene* GetScene(uint32_t index) const = 0;
    virtual IPhysicsScene* CreateScene(const double origin[3], V3DSCENE* owner, uint32_t choice) = 0;
    virtual void DestroyScene(IPhysicsScene* scene) = 0;
    virtual void SetDebugCamera(const float origin[3], const float target[3], const float up[3]) = 0;
    virtual void RenderDebug(IPhysicsScene* scene, V3DCAMERA* camera) = 0;
    // The water effects of a frame, for those whose scene object is visible: particle fluids keep their particles
    // and hand the drained ones to the first heightfield fluid, then heightfield fluids step (at most 0.016 s).
    virtual void UpdateFluids(V3DCAMERA* view, float dt) = 0;
    // Heightfield fluids drawn over one fresh copy of the back buffer (only while the screen-copy texture exists),
    // then particle fluids. Nothing without a camera.
    virtual void RenderFluids(V3DCAMERA* view) = 0;
    // The listed water effects in the order they were made (null past the end).
    virtual IPhysicsFluid* GetFluid(uint32_t index) const = 0;
    virtual IPhysicsHeightfieldFluid* GetHeightfieldFluid(uint32_t index) const = 0;
    virtual void PostVisualize(int32_t group, bool on) = 0;
    // Writes no dump: this client has no collection writer.
    virtual void DumpToFile(const char* fileName) = 0;
    virtual int32_t NextPreloadedId() = 0;
    // The definitions kept by id until shutdown: the handle of an id (0 when none); registering keeps the first
    // handle of an id (answers whether it is this one), false for handle 0.
    virtual uint32_t FindPreloaded(int32_t id) = 0;
    virtual bool RegisterPreloaded(int32_t id, uint32_t handle) = 0;

    // The definition registries; every answer is an object (or ragdoll) handle, 0 when there is none. A definition
    // that cannot be read or built leaves no entry. File names keep the model's name with ".pxo" for its extension
    // (cut from the last ".v3c", else from the last "."); names with "..", a drive or an absolute path are refused.
    // A tree type's collision primitives, built once per name.
    virtual uint32_t GetObjectByName(const char* name, V3DTREETYPE* tree) = 0;
    virtual uint32_t FindObjectByName(const char* name) = 0;
    // An object file read at once (null archive: the engine's).
    virtual uint32_t LoadObject(VFDIR* archive, const char* name) = 0;
    virtual uint32_t FindObject(const char* name) = 0;
    // "maps\<name>.pxl" opened now and read in the next drain (null archive: the engine's).
    virtual uint32_t LoadLevel(VFDIR* archive, const char* name, void* description) = 0;
    virtual uint32_t FindLevel(const char* name) = 0;
    // An object file registered under an id now and read in the next drain; 0 without an archive or when the file is
    // not in it (null archive: the engine's).
    virtual uint32_t LoadPreloaded(VFDIR* archive, const char* fileName, int32_t id, void* description) = 0;
    virtual uint32_t LoadRagdoll(VFDIR* source, const char* name) = 0;
    virtual uint32_t FindRagdoll(const char* name) = 0;
    // What the next scene object's physics is: a level (group kLevel) with an optional second static definition, or
    // an instance of a kind and group. Null names leave the kept ones.
    virtual void SetPendingObjectInfo(uint32_t handle, uint32_t secondHandle, const char* name,
                                      const char* secondName) = 0;
    virtual void SetPendingInstanceInfo(int32_t instanceKind, int32_t group, uint32_t handle, const char* name) = 0;
    // The record the scene-object hook reads (and resets).
    virtual PendingSceneObjectInfo* GetPendingObjectInfo() = 0;
    // The scene layer's callbacks of the cloth (none yet): run by Initialize once the scene manager exists, and
    // first by Shutdown.
    virtual void InstallSceneCallbacks() = 0;
    virtual void RemoveSceneCallbacks() = 0;

    // Placed objects, forwarded to the scene manager (handle 0 when nothing was made). Instances: kinds static,
    // dynamic and kinematic with the caller's group; levels, trees and clutter with their own.
    virtual void AddStaticInstance(uint32_t* handle, int32_t group, uint32_t object, V3DOBJECT* sceneObject,
                                   const float pose[16], const double position[3], const char* name,
                                   IPhysicsInstance* parent) = 0;
    virtual void AddDynamicInstance(uint32_t* handle, int32_t group, uint32_t object, V3DOBJECT* sceneObject,
                                    const float pose[16], const double position[3], const char* name,
                                    IPhysicsInstance* parent) = 0;
    virtual void AddKinematicInstance(uint32_t* handle, int32_t group, uint32_t object, V3DOBJECT* sceneObject,
                                      const float pose[16], const double position[3], const char* name,
                                      IPhysicsInstance* parent) = 0;
    virtual void AddLevelInstance(uint32_t* handle, uint32_t object, V3DOBJECT* sceneObject, const char* name) = 0;
    virtual void RemoveInstance(uint32_t handle) = 0;
    virtual void AddTree(uint32_t* handle, uint32_t object, V3DOBJECT* sceneObject, const float pose[16],
                         const double position[3], const char* name) = 0;
    // Removes a live instance from its scene and forgets it among the instances destroyed at shutdown.
    virtual void RemoveListedInstance(uint32_t handle) = 0;
    virtual void AddClutter(uint32_t* handle, uint32_t object, V3DOBJECT* sceneObject, const float pose[16],
                            const double position[3], const char* name) = 0;
    virtual void RemoveInstanceFromScene(uint32_t handle) = 0;
    virtual void AddCharacter(uint32_t* handle, int32_t group, uint32_t kind, float slopeAngle, float height,
                              V3DOBJECT* object, V3DMODEL* model, float scale, bool isPlayer, const char* name) = 0;
    virtual void RemoveCharacter(uint32_t handle) = 0;
    virtual void AddRagdollInstance(uint32_t* handle, int32_t group, uint32_t description, IPhysicsScene* scene,
                                    V3DOBJECT* object, const float pose[16], const double position[3],
                                    IPhysicsHandleNotify<IPhysicsRagdollInstance>* notify) = 0;
    virtual void RemoveRagdollInstance(uint32_t handle) = 0;
    virtual int32_t GetRagdollInstanceCount() = 0;
    virtual void AddTrigger(uint32_t* handle, IPhysicsScene* scene, IPhysicsCollidable* owner,
                            const std::vector<double>& values, uint32_t kind, uint32_t flags) = 0;
    virtual void RemoveTrigger(uint32_t handle) = 0;
    // A vehicle instance made now and put into its scene at the next event drain (its AddToScene builds the chassis);
    // null when no vehicle library is installed. Pose row-major with the translation in 3, 7 and 11; position in game
    // units; a vehicle that is not simulated has no gravity and no collisions. owner null: the instance owns itself.
    virtual IPhysicsVehicleInstance* AddVehicleInstance(IPhysicsVehicle* vehicle, V3DMODEL* model, IPhysicsScene* scene,
                                                        V3DOBJECT* sceneObject, const float pose[16],
                                                        const double position[3], bool simulated,
                                                        IPhysicsCollidable* owner) = 0;
    // Deletes an instance that is in its scene at the next event drain; one not yet in its scene is left alone.
    virtual void RemoveVehicleInstance(IPhysicsVehicleInstance* instance) = 0;
    // A terrain collision manager around a position (game units); null when it cannot be built.
    virtual IPhysicsTerrainMgr* CreateTerrainMgr(IPhysicsScene* scene, const double position[3]) = 0;
    // Deletes the manager when it is the engine's; the pointer is cleared in every case.
    virtual void RemoveTerrainMgr(IPhysicsTerrainMgr*& mgr) = 0;
    virtual bool AnyTerrainMgr(const double position[3]) = 0;
    // Rebuilds every terrain page that meets the box (game units).
    virtual void ForEachTerrainMgr(const float box[6]) = 0;
    // The ray and sweep queries of the first scene (null objects that hit nothing before it exists).
    virtual IPhysicsRaycast* GetRaycast() = 0;
    virtual IPhysicsSweepTest* GetSweepTest() = 0;
    // The scene manager; null before Initialize.
    virtual IPhysicsSceneMgr* GetSceneMgr() const = 0;
    virtual uint32_t GetUpdateCount() const = 0;
    virtual float GetTimeScale() const = 0;
    virtual void SetTimeScale(float scale) = 0;
    virtual void RegisterSceneObject(V3DOBJECT* object) = 0;
    virtual void UnregisterSceneObject(V3DOBJECT* object) = 0;
    virtual bool IsSceneObjectRegistered(V3DOBJECT* object) const = 0;
    // The water effects made for instances, owned and deleted at shutdown. Forget takes one off its list without
    // deleting it (an add event that deletes a refused effect calls it first).
    virtual void AddWaterEffect(IPhysicsFluid* fluid) = 0;
    virtual void AddWaterEffect(IPhysicsFluidEmitter* emitter) = 0;
    virtual void AddWaterEffect(IPhysicsHeightfieldFluid* fluid) = 0;
    virtual void ForgetWaterEffect(IPhysicsFluid* fluid) = 0;
    virtual void ForgetWaterEffect(IPhysicsFluidEmitter* emitter) = 0;
    virtual void ForgetWaterEffect(IPhysicsHeightfieldFluid* fluid) = 0;
    virtual bool IsDebugRenderEnabled() const = 0;
    virtual bool GetDebugRenderMethod() const = 0;
    virtual void SetDebugRenderMethod(bool ownOverlays) = 0;
    virtual void SetVisualizationScale(float scale) = 0;
#define ZX_DECLARE_SETTER(slot, name, parameter) virtual void name(float value) = 0;
    ZX_PHYSICS_VISUALIZATION_SETTERS(ZX_DECLARE_SETTER)
#undef ZX_DECLARE_SETTER

    // The runtime the scenes are created on; null before Initialize and after Shutdown.
    virtual nx::PhysicsSDK* GetSDK() const = 0;
    // The cooking library that writes meshes into streams; null before Initialize and after Shutdown.
    virtual nx::CookingInterface* GetCooking() const = 0;
    // The file-layer directory given to Initialize (or the one it mounted); null before.
    virtual VFDIR* GetArchive() const {
        return nullptr;
    }

protected:
    IPhysicsEngine() = default;
};
