// A placed interior level's collision: one static, pageable body per level shape of its collision definition, posed
// where the interior stands in the world.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "physics/engine/physics_objects.h"

class IPhysicsActor;
class PhysicsLevelDoorImpl;
struct V3DOBJECT;

// The physics objects of the door types 1..31 that door models are drawn with, shared by every level: filled by the
// first level made (each type whose model is loaded: its object file, or else the model's "ag_" nodes); a handle
// gone with the engine's shutdown counts as none, and the next level made fills the table again. 0 for none.
uint32_t LevelDoorTypeObject(int type);
void SetLevelDoorTypeObject(int type, uint32_t handle);

class PhysicsLevelImpl final : public IPhysicsInstance {
public:
    // Made by the instance factory (PhysicsInstanceImpl::Create, kind 0).
    PhysicsLevelImpl(IPhysicsScene* scene, V3DOBJECT* sceneObject, uint32_t object);
    ~PhysicsLevelImpl() override;
    PhysicsLevelImpl(const PhysicsLevelImpl&) = delete;
    PhysicsLevelImpl& operator=(const PhysicsLevelImpl&) = delete;

    void OnTrigger(IPhysicsCollidable*) override {}
    // The first body's pose (game units); nothing without a body.
    void GetGlobalPose(float pose[16]) override;
    // Builds the bodies; false when the scene object went, or the definition is gone or has no shape.
    bool AddToScene(CreationRecord* record) override;
    // Drives the doors whose bodies are in the scene.
    void Update(float stepTime, bool flag) override;
    IPhysicsActor* GetActor(uint32_t index) override;
    uint32_t GetActorCount() const override { return uint32_t(actors_.size()); }
    // A level keeps its own collision group.
    void SetCollisionGroup(int32_t) override {}
    V3DOBJECT* GetSceneObject() const override { return sceneObject_; }
    void SetSceneObject(V3DOBJECT* object) override { sceneObject_ = object; }
    int32_t GetKind() const override { return kLevelInstance; }

    uint32_t GetObjectHandle() const { return object_; }
    // The box trigger over the level's portal (0 none).
    uint32_t GetPortalTrigger() const { return portalTrigger_; }
    size_t GetDoorCount() const { return doors_.size(); }
    PhysicsLevelDoorImpl* GetDoor(size_t index) const { return index < doors_.size() ? doors_[index] : nullptr; }

private:
    // Door shapes of the definition from the first after the level shapes: one door body each; a door drawn with a
    // door model takes the shape of its door type's object (and is left out when its type has none).
    void AddDoors(const IPhysicsObject& definition, int32_t firstDoorShape, const float rotation[9],
                  const double origin[3]);

    std::vector<IPhysicsActor*> actors_;
    // The bodies' names; each keeps its address for the level's life.
    std::deque<std::string> names_;
    V3DOBJECT* sceneObject_;
    uint32_t object_;
    uint32_t portalTrigger_ = 0;
    std::vector<PhysicsLevelDoorImpl*> doors_;
};
