// The physics of a level's doors: a kinematic body that follows the door's open amount. A door drawn with a door
// model swings about its hinge (and lets players through while it moves); a sliding door moves along its direction
// (and with the doors it is mounted on); a lift carries the characters that stand on it.
#pragma once

#include <cstdint>
#include <set>

#include "physics/engine/level_door.h"

class IPhysicsActor;
class IPhysicsShape;
struct V3DLEVEL;
struct V3DLEVELINST;

class PhysicsLevelDoorImpl final : public IPhysicsLevelDoor {
public:
    // Door index into the level's doors (and the placement's door states, which must hold it).
    PhysicsLevelDoorImpl(IPhysicsScene* scene, V3DLEVEL* level, V3DLEVELINST* placement, int32_t index);
    ~PhysicsLevelDoorImpl() override;
    PhysicsLevelDoorImpl(const PhysicsLevelDoorImpl&) = delete;
    PhysicsLevelDoorImpl& operator=(const PhysicsLevelDoorImpl&) = delete;

    // Makes the kinematic body of the door's shape at the level pose (rotation, origin in metres), named as given
    // (the name must outlive the door); false when the shape has no runtime descriptor. A door with a door model
    // takes its door type's shape and stands at its hinge, turned as the model is drawn. The actor is the caller's.
    bool MakeActor(IPhysicsShape* shape, const float rotation[9], const double origin[3], const char* name);
    IPhysicsActor* Actor() const { return actor_; }

    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float pose[16]) override;
    bool AddToScene(CreationRecord*) override {
        inScene_ = true;
        return true;
    }
    void Update(float stepTime, bool flag) override;
    IPhysicsActor* GetActor(uint32_t) override { return actor_; }
    uint32_t GetActorCount() const override { return actor_ ? 1u : 0u; }
    void SetCollisionGroup(int32_t group) override;

    bool IsLift() const override { return lift_; }
    bool IsTyped() const { return typed_; }
    int32_t GetState() const override;
    int32_t GetPreviousState() const override { return previousState_; }
    void AddRider(uint32_t characterHandle) override { riders_.insert(characterHandle); }
    void RemoveRider(uint32_t characterHandle) override { riders_.erase(characterHandle); }
    void GetLiftRange(float& lowest, float& highest) const override {
        lowest = liftRange_[0];
        highest = liftRange_[1];
    }
    PhysicsVec3 GetMotion() const override;
    PhysicsVec3 GetPushAxisWorld() const override;

    // The level's per-frame door callback: a moving lift is drawn where its body is, any other door at its amount
    // along its direction.
    static void UpdateDoorRenderOffset(V3DLEVEL* level, V3DLEVELINST* placement, int door);

private:
    // The door's displacement (metres, level space): its own and that of the doors it is mounted on.
    void Offset(double out[3]) const;
    // A swinging door: the rotation its model is drawn with, turned by the hinge at the door's open amount.
    void SwingRotation(float out[9]) const;
    // A swinging door lets players through while it moves and is solid again once no player overlaps it.
    void UpdateSwingGroup();

    V3DLEVEL* level_;
    V3DLEVELINST* placement_;
    int32_t index_;
    IPhysicsActor* actor_ = nullptr;
    float baseRotation_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double basePosition_[3] = {0, 0, 0};
    double liftOffset_[3] = {0, 0, 0};
    double position_[3] = {0, 0, 0};
    double previous_[3] = {0, 0, 0};
    float liftRange_[2] = {-3.4028235e38f, 3.4028235e38f};
    float offsetLimits_[2] = {0.0f, 3.4028235e38f};
    int32_t previousState_ = 0;
    std::set<uint32_t> riders_;
    bool lift_ = false;
    bool typed_ = false;
};
