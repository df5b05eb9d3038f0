// A physics instance: one object definition placed in a physics scene for one scene object of the renderer. Static,
// tree and clutter instances make one static body per shape, a dynamic instance one simulated body of all shapes,
// a kinematic instance one moving body per shape whose parts can follow the model's animation.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/engine/physics_objects.h"

class IPhysicsActor;
struct V3DOBJECT;
namespace nx {
struct Mat34;
struct ActorDesc;
struct ShapeDesc;
}  // namespace nx
class IPhysicsShape;

class PhysicsInstanceImpl final : public IPhysicsInstance {
public:
    using FollowCallback = void* (*)(void* user, PhysicsInstanceImpl* instance, V3DOBJECT* object);
    using AddedCallback = void (*)(void* user, PhysicsInstanceImpl* instance);

    // The scene manager's factory: kinds 1 to 5, and levels (kind 0); registers the instance and writes its
    // handle (0 when nothing was made).
    static IPhysicsInstance* Create(IPhysicsScene* scene, uint32_t* handle, int32_t group, uint32_t object,
                                    V3DOBJECT* sceneObject, int32_t kind, const char* name, IPhysicsInstance* parent);
    PhysicsInstanceImpl(IPhysicsScene* scene, int32_t group, uint32_t object, V3DOBJECT* sceneObject, int32_t kind,
                        PhysicsInstanceImpl* parent);
    ~PhysicsInstanceImpl() override;

    void OnTrigger(IPhysicsCollidable*) override {}
    // The first body's pose (game units).
    void GetGlobalPose(float pose[16]) override;
    bool AddToScene(CreationRecord* record) override;
    void Update(float stepTime, bool flag) override;
    IPhysicsActor* GetActor(uint32_t index) override;
    uint32_t GetActorCount() const override { return uint32_t(actors_.size()); }
    IPhysicsActor* FindActor(uint32_t userValue, bool (*predicate)(uint32_t, IPhysicsActor*)) override;
    IPhysicsCollidable* GetRoot() override;
    void NotifyParent() override;
    void SetCollisionGroup(int32_t group) override;
    V3DOBJECT* GetSceneObject() const override { return sceneObject_; }
    void SetSceneObject(V3DOBJECT* object) override { sceneObject_ = object; }
    int32_t GetKind() const override { return kind_; }
    void GetInstancePosition(double out[3]) const override;
    void GetInstanceWorldBounds(float box[6]) const override;
    void SetKinematic() override;
    void ClearKinematic() override;
    IPhysicsInstance* StartAnimationFollow() override;
    void GetGlobalOrientation(float pose[16]) const override;
    void SetGlobalOrientation(const float pose[16]) override;
    void GetGlobalOrientationQuat(float quat[4]) const override;
    void SetGlobalOrientationQuat(const float quat[4]) override;
    void GetLinearVelocity(double out[3]) const override;
    void SetLinearVelocity(const double velocity[3]) override;
    void GetAngularVelocity(float out[3]) const override;
    void SetAngularVelocity(const float velocity[3]) override;
    bool IsCollisionDisabled() const override;
    void EnableCollision(bool on) override;
    bool IsGravityDisabled() const override;
    void EnableGravity(bool on) override;
    void PushAtCenterOfMass(const float acceleration[3]) override;
    void AddImpulse(const float impulse[3]) override;

    uint32_t GetObjectHandle() const { return object_; }
    // Moves every body so that its first shape keeps its place relative to the position (game units).
    void SetPosition(const double position[3]);
    bool IsFollowingAnimation() const { return following_; }
    void SetFollowStartCallback(void* user, FollowCallback function) { followStart_ = {user, function}; }
    void SetFollowEndCallback(void* user, FollowCallback function) { followEnd_ = {user, function}; }
    void SetAddedCallback(void* user, AddedCallback function) {
        addedUser_ = user;
        added_ = function;
    }

private:
    IPhysicsActor* First() const { return actors_.empty() ? nullptr : actors_.front(); }
    bool AddStaticParts(const IPhysicsObject& definition, const float rotation[9], const double origin[3],
                        uint8_t flags);
    bool AddDynamicBody(const IPhysicsObject& definition, const float rotation[9], const double origin[3]);
    bool AddKinematicParts(const IPhysicsObject& definition, const float rotation[9], const double origin[3]);
    // A body of the descriptor owned by this instance (or its parent).
    void AddActor(const nx::ActorDesc& desc, uint8_t flags);
    void FollowAnimation();
    void* NodeStateOf(int32_t nodeIndex) const;
    // The descriptor of a moving part's shape (null: none), its data linked to its node's state.
    const nx::ShapeDesc* MovingShape(IPhysicsShape* shape) const;

    struct Callback {
        void* user = nullptr;
        FollowCallback function = nullptr;
    };
    int32_t kind_;
    uint32_t object_;
    std::vector<IPhysicsActor*> actors_;
    PhysicsInstanceImpl* parent_;
    V3DOBJECT* sceneObject_;
    Callback followStart_, followEnd_;
    void* addedUser_ = nullptr;
    AddedCallback added_ = nullptr;
    bool following_ = false;
};

// The definition an instance being added places: null when its scene object is no longer registered (unless it has
// none), without a scene to join, or when the definition is gone.
const IPhysicsObject* DefinitionToAdd(const CreationRecord* record, V3DOBJECT* sceneObject, bool noSceneObject,
                                      uint32_t object);
// The rotation (row-major 3x3) times a shape's local pose, placed at the origin (metres).
nx::Mat34 PlaceShapePose(const float rotation[9], const nx::Mat34& local, const double origin[3]);

// Hands the scene manager the instance factory (keeping the other makers).
void InstallPhysicsInstances();
