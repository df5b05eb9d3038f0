// One physics scene: the runtime scene with the layer's settings, its materials, the objects registered in it
// and the ray query in game units.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "physics/engine/physics_scene.h"
#include "physics/objects/physics_raycast.h"
#include "physics/vehicles/physics_material.h"

// Owns the runtime scene and its materials and keeps registered objects by handle. Objects arrive
// in two stages: PostAdd queues a creation record, and Register files the handle in the list that
// Update walks. The Remove methods take the handle out at once and post the rest. A step is
// Simulate followed by FetchResults, and Update runs the layer's own objects apart from that.
// sdkScene_ is null until Initialize succeeds, and Simulate and CheckResults use it without a
// test.
class PhysicsSceneImpl final : public IPhysicsScene {
public:
    // origin: game units (the manager passes whole numbers).
    explicit PhysicsSceneImpl(const double origin[3]);
    ~PhysicsSceneImpl() override;
    // Not copyable: the runtime scene, the ray query and the material instances hold this object's
    // address.
    PhysicsSceneImpl(const PhysicsSceneImpl&) = delete;
    PhysicsSceneImpl& operator=(const PhysicsSceneImpl&) = delete;

    bool Initialize(V3DSCENE* owner) override;
    void FlushCaches() override;
    bool CreatePageableActor(PhysicsActorImpl* actor) override;
    bool ReleasePageableActor(PhysicsActorImpl* actor) override;
    void IgnoreActorPair(IPhysicsActor* a, IPhysicsActor* b) override;
    void RestoreActorPair(IPhysicsActor* a, IPhysicsActor* b) override;
    IPhysicsActor* CreateActor(const nx::ActorDesc& desc, uint32_t group) override;
    // Deletes the actor and sets the caller's pointer to null.
    void ReleaseObject(IPhysicsActor*& actor) override;
    void PostAddTrigger(uint32_t handle, std::unique_ptr<CreationRecord> record,
                        IPhysicsHandleNotify<IPhysicsTrigger>* notify) override;
    void RemoveTrigger(uint32_t handle) override;
    void PostAddCharacter(uint32_t handle, std::unique_ptr<CreationRecord> record,
                          IPhysicsHandleNotify<IPhysicsCharacter>* notify) override;
    void RemoveCharacter(uint32_t handle) override;
    void PostAddInstance(uint32_t handle, std::unique_ptr<CreationRecord> record,
                         IPhysicsHandleNotify<IPhysicsInstance>* notify) override;
    void RemoveInstance(uint32_t handle) override;
    void AddRagdollInstance(uint32_t handle, std::unique_ptr<CreationRecord> record,
                            IPhysicsHandleNotify<IPhysicsRagdollInstance>* notify) override;
    void RemoveRagdollInstance(uint32_t handle) override;
    int32_t GetRagdollInstanceCount() const override { return static_cast<int32_t>(ragdollInstances_.size()); }
    void RegisterInstance(uint32_t handle) override;
    // Adds the handle without looking for it first; one registered twice would be updated twice in
    // each Update.
    void RegisterCharacter(uint32_t handle) override { characters_.push_back(handle); }
    void RegisterTrigger(uint32_t handle) override { triggers_.push_back(handle); }
    IPhysicsMaterialInstance* CreateMaterial(const std::string& name, IPhysicsMaterial* material,
                                             int32_t index) override;
    // Returns 1 if the name was known and 0 if not. Erasing frees the instance, so pointers from
    // CreateMaterial or FindMaterial for that name end here.
    int32_t RemoveMaterial(const std::string& name) override { return static_cast<int32_t>(materials_.erase(name)); }
    IPhysicsMaterialInstance* FindMaterial(const std::string& name) const override;
    void FetchResults() override;
    void Simulate(float dt) override;
    void Update(float dt) override;
    void SetControllersDirty(bool dirty) override { controllersDirty_ = dirty; }
    // False from Simulate until FetchResults, whether or not the runtime has finished the step in
    // between.
    bool IsIdle() const override { return idle_; }
    bool CheckResults(bool block) override;
    void SetOwner(V3DSCENE* owner) override { owner_ = owner; }
    V3DSCENE* GetOwner() const override { return owner_; }
    V3DCAMERA* GetOwnerValue() const override;
    bool RaycastGroup(const double start[3], const float direction[3], float value, PhysicsRayHit* hit,
                      int32_t groupIndex, float maxDistance) override;
    bool Raycast(const double start[3], const float direction[3], float value, PhysicsRayHit* hit, uint32_t groups,
                 float maxDistance) override;
    void SetDefaultMaterial(float restitution, float staticFriction, float dynamicFriction) override;
    void SetGravity(const float gravity[3]) override;
    void GetGravity(float out[3]) const override;
    // Points at the scene's own three doubles, in game units; valid as long as the scene.
    const double* GetOrigin() const override { return origin_; }
    void SetGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable) override;
    nx::Scene* GetSdkScene() const override { return sdkScene_; }

    // The registered instances of one kind (0-5).
    const std::list<uint32_t>& InstanceList(int32_t kind) const { return instanceLists_[kind]; }
    // A reference to the live list: registering or removing characters changes it under a caller
    // that is walking it.
    const std::list<uint32_t>& Characters() const { return characters_; }
    const std::list<uint32_t>& Triggers() const { return triggers_; }
    uint32_t StepCount() const { return stepCount_; }

private:
    // Made by Initialize and given back to the SDK in the destructor.
    nx::Scene* sdkScene_ = nullptr;
    std::vector<std::unique_ptr<PhysicsMaterialImpl>> defaultMaterials_;  // the last is the current default
    V3DSCENE* owner_ = nullptr;
    // Null until Initialize; Raycast then reports a miss.
    std::unique_ptr<PhysicsRaycastImpl> raycast_;
    // Indexed by the kind the instance reports, 0 to 5; RegisterInstance and RemoveInstance check
    // that range.
    std::list<uint32_t> instanceLists_[6];
    std::list<uint32_t> triggers_;
    std::map<std::string, std::unique_ptr<PhysicsMaterialInstanceImpl>> materials_;
    std::list<uint32_t> characters_;
    // Filled when the creation is posted, unlike the lists, which are filled by the Register
    // calls.
    std::set<uint32_t> ragdollInstances_;
    // In metres per second squared; SetGravity and GetGravity convert from and to game units.
    float gravity_[3] = {0.0f, 0.0f, -9.8f};
    double origin_[3];
    // Steps started so far. Zero tells FetchResults that there is nothing to wait for.
    uint32_t stepCount_ = 0;
    bool idle_ = true;
    // Set from outside through SetControllersDirty and cleared by Update once the controllers have
    // been run.
    bool controllersDirty_ = false;
};

// Freezes (kinematic) the scene's dynamic instances that do not lie wholly over the box and thaws the others; the
// box is in metres, world space (game units x 0.01); only x and y count. Posted to the engine.
void PostFrozenStateUpdate(const float box[6], PhysicsSceneImpl* scene);
