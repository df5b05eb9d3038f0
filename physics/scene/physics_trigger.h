// Triggers: static boxes of a physics scene that tell the collidables entering, staying in or leaving them, each
// (trigger, other) pair at most once between two steps of the scene's objects.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "physics/engine/physics_objects.h"

class IPhysicsActor;

// What the scene manager's AddTrigger hands the add event.
struct TriggerCreationRecord final : CreationRecord {
    IPhysicsCollidable* owner = nullptr;
    int32_t shapeKind = 0;       // 1: a box; other kinds give no shape
    uint32_t flags = 0;          // bit 0 report entering, bit 1 leaving, bit 2 staying
    std::vector<double> values;  // a box: centre x, y, z (world, centimetres), then half extents (centimetres)
};

class PhysicsTriggerImpl final : public IPhysicsTrigger {
public:
    PhysicsTriggerImpl();
    ~PhysicsTriggerImpl() override;
    // The maker the scene manager's AddTrigger calls: a trigger (not yet in a table) and its creation record.
    static IPhysicsTrigger* Create(IPhysicsCollidable* owner, const std::vector<double>& values, uint32_t kind,
                                   uint32_t flags, std::unique_ptr<CreationRecord>* record);

    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float pose[16]) override;
    // A static actor of one box in the trigger group; false (and no actor) for another shape kind or when the scene
    // refuses it.
    bool AddToScene(CreationRecord* record) override;
    // Empties the report's list of pairs told since the last step.
    void Update(float stepTime, bool flag) override;
    IPhysicsActor* GetActor(uint32_t index) override { return index == 0 ? actor_ : nullptr; }
    uint32_t GetActorCount() const override { return actor_ ? 1 : 0; }

private:
    IPhysicsActor* actor_ = nullptr;
};

// Makes the engine's add of triggers build these.
void InstallPhysicsTriggers();
