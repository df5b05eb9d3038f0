// Ragdolls: the description read once from its collection file and shared by every ragdoll of a model, and the
// instance that makes one body per bone of a dying actor, drives the model's bone nodes from them each frame, gives
// the killing hit's push, and asks for its own removal once it has come to rest.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "math/v3d_math.h"
#include "physics/engine/physics_objects.h"
#include "physics/objects/physics_actor.h"
#include "platform/physics_sdk/ragdoll_kit.h"

struct V3DNODE;
struct V3DINSTANCENODE;

class PhysicsRagdollImpl final : public IPhysicsRagdoll {
public:
    explicit PhysicsRagdollImpl(const char* name) : name_(name ? name : "") {}
    ~PhysicsRagdollImpl() override;
    bool Load(VFDIR* source) override;
    nx::kit::Collection* GetCollection() const { return collection_; }
    const std::string& GetName() const { return name_; }

private:
    nx::kit::Collection* collection_ = nullptr;
    std::string name_;
};

// The engine's ragdoll factory: a description read from the source, null when it cannot be read.
IPhysicsRagdoll* CreateRagdoll(VFDIR* source, const char* name);

class PhysicsRagdollInstanceImpl final : public IPhysicsRagdollInstance {
public:
    // One bone's body: it writes its pose into its model node (and twist node) and then its linked children's.
    class RagdollActor final : public PhysicsActorImpl {
    public:
        // Its owner object: what rays and contacts that find the bone's body reach.
        class Collidable final : public IPhysicsCollidable {
        public:
            Collidable(int32_t group, IPhysicsScene* scene, RagdollActor* actor)
                : IPhysicsCollidable(group, scene), actor_(actor) {}
            void OnTrigger(IPhysicsCollidable*) override {}
            void GetGlobalPose(float*) override {}
            bool AddToScene(CreationRecord*) override { return true; }
            void Update(float, bool) override {}
            IPhysicsActor* GetActor(uint32_t) override { return actor_; }

        private:
            RagdollActor* actor_;
        };

        RagdollActor(int32_t group, nx::Actor* body, IPhysicsScene* scene, V3DINSTANCENODE* node);
        ~RagdollActor() override;
        // Not from the actors' pool: a bone actor is larger than a plain one.
        static void* operator new(size_t size) noexcept;
        static void operator delete(void* memory) noexcept;

        void SetName(const char* name) override;
        void SyncToOwner(IPhysicsCollidable* owner) override;
        bool IsSleeping() const override;

        Collidable* collidable = nullptr;
        V3DINSTANCENODE* node;
        V3DNODE* twistNode = nullptr;
        nx::Mat34 inverseBasePose = nx::IdentityPose();
        std::string name;
    };

    PhysicsRagdollInstanceImpl(int32_t group, uint32_t description, IPhysicsScene* scene, V3DOBJECT* object);
    ~PhysicsRagdollInstanceImpl() override;

    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord* record) override;
    void Update(float stepTime, bool flag) override;
    V3DOBJECT* GetSceneObject() const override { return object_; }
    void SetNotifySink(IPhysicsHandleNotify<IPhysicsRagdollInstance>* sink) override { sink_ = sink; }
    bool Remove() override;
    void AddBoneImpulseAtPosition(IPhysicsActor* bone, const float force[3], const double position[3]) override;
    void SaveAnimatedPose(int32_t unused) override;

    uint32_t GetInstanceHandle() const { return instanceHandle_; }
    void SetInstanceHandle(uint32_t handle) { instanceHandle_ = handle; }
    RagdollActor* FindBone(const std::string& name) const;
    size_t GetBoneCount() const { return bones_.size(); }
    size_t GetJointCount() const { return joints_.size(); }
    double GetSleepStart() const { return sleepStart_; }
    const double* GetPelvisGamePosition() const { return pelvisGame_; }
    // The game clock's time and frame counter (what Update reads).
    static double Now();
    static uint32_t Frame();

private:
    class NotifyMe;
    // Bone creation for one made body (the kit's actor notification).
    void MakeBone(nx::Actor* body);
    // Applies the pending push of the killing hit (kind 1 or 2), then clears it.
    void Push(float dt);

    uint32_t description_;
    V3DOBJECT* object_;
    uint32_t instanceHandle_ = 0;
    IPhysicsHandleNotify<IPhysicsRagdollInstance>* sink_ = nullptr;
    std::vector<void*> otherObjects_;
    std::map<std::string, RagdollActor*> bones_;
    std::vector<nx::Joint*> joints_;
    double pelvisPhysics_[3] = {0, 0, 0};
    double pelvisGame_[3] = {0, 0, 0};
    std::vector<V3DMATRIX> savedPose_;
    double creationTime_;
    double sleepStart_ = -1.0;
    float energy_[5] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    std::unique_ptr<NotifyMe> notify_;
};

// The scene manager's maker of ragdoll instances (the object creators' entry): registered, pose saved and sink
// given; null and handle 0 without a scene object or its model instance.
IPhysicsRagdollInstance* CreateRagdollInstance(uint32_t* handle, int32_t group, uint32_t description,
                                               IPhysicsScene* scene, V3DOBJECT* object,
                                               IPhysicsHandleNotify<IPhysicsRagdollInstance>* notify);
// Fills the ragdoll entries of the engine's factories and the object creators.
void InstallPhysicsRagdolls();
