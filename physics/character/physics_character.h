// A moving character's body in a physics scene: a kinematic capsule or box controller sized from the character's
// model, with its moves (plain, on a lift, kept against a climbing surface), its contact record and its ground,
// slope, wall and free-space queries. Positions the game passes are centimetres in world space.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/character/character_math.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_scene.h"
#include "platform/physics_sdk/controller.h"

struct V3DOBJECT;
struct V3DMODEL;
struct V3DINSTANCENODE;
class IPhysicsRaycast;
class IPhysicsLevelDoor;
class PhysicsActorImpl;

enum AttachMode : uint8_t { kAttachNone = 0, kAttachMode1 = 1, kAttachMode2 = 2, kAttachMode3 = 3 };

// Move options.
constexpr uint8_t kMoveOptionSwitch = 0x1;      // handed to the controller's per-move switch
constexpr uint8_t kMoveOptionPlainMove = 0x2;  // never the lift move

// What a character collides with when it sets no groups of its own; the masks the queries use.
constexpr uint32_t kStepOffMask = 0x700202f4;    // characters and everything one can stand on
constexpr uint32_t kStandMask = 0x202f0;         // terrain, objects, levels, trees, doors, clutter
constexpr uint32_t kSideStepMask = 0xfffffd;     // every group below 24 but the player
constexpr float kUnlimitedRay = 3.4028235e38f;

class PhysicsCharacterImpl final : public IPhysicsCharacter {
public:
    PhysicsCharacterImpl(const char* name, V3DOBJECT* sceneObject, int32_t group, ControllerKind kind,
                         float slopeAngle, float heightCm, float scale, V3DMODEL* model);
    ~PhysicsCharacterImpl() override;

    // ---- Collidable ----
    void OnTrigger(IPhysicsCollidable* other) override;
    void GetGlobalPose(float pose[16]) override;
    bool AddToScene(CreationRecord* record) override;
    void Update(float stepTime, bool flag) override;
    IPhysicsActor* GetActor(uint32_t index) override;
    V3DOBJECT* GetSceneObject() const override { return sceneObject_; }
    // The contact word and the touched groups are those of the contact record.
    uint32_t GetContactFlags() const override { return contacts_.contactFlags; }
    void SetContactFlags(uint32_t flags) override { contacts_.contactFlags = flags; }
    uint32_t GetTouchedGroups() const override { return contacts_.touchedGroups; }
    void SetTouchedGroups(uint32_t groups) override { contacts_.touchedGroups = groups; }

    // ---- Character ----
    void IgnoreCollisionWith(const std::vector<IPhysicsActor*>& actors);
    void RestoreCollisionWith(const std::vector<IPhysicsActor*>& actors);
    void RequestHeightFit() { heightFitRequest_ = true; }
    bool ChangeHeight(float heightCm, bool force);
    float GetRadius(bool inCm) const { return inCm ? radius_ * 100.0f : radius_; }
    float GetExtent(bool inCm) const;
    void SetHeading(float radians) { heading_ = contacts_.heading = radians; }
    float GetHeading() const { return heading_; }
    void SetRotationPending(bool pending) { rotationPending_ = pending; }
    void SetTargetYaw(float tenths) { SetTarget(0, tenths); }
    void SetTargetPitch(float tenths) { SetTarget(1, tenths); }
    void SetTargetRoll(float tenths) { SetTarget(2, tenths); }
    float GetYaw() const { return angles_[0]; }
    float GetPitch() const { return angles_[1]; }
    float GetRoll() const { return angles_[2]; }
    void ForceNextRotation() { forceRotation_ = true; }
    bool GetStateFlag() const { return false; }
    bool IsIndoors() const { return indoors_; }
    bool IsOnMovingLift() const { return onMovingLift_; }
    bool IsOnPlatform() const { return platformHandle_ != 0; }
    bool GetPlatformHeight(double& outCm);
    uint32_t GetMoveGroups() const { return moveGroups_; }
    void SetMoveGroups(uint32_t groups) { moveGroups_ = groups; }
    void AddMoveGroup(int32_t group) { moveGroups_ |= 1u << (group & 31); }
    void RemoveMoveGroup(int32_t group) { moveGroups_ &= ~(1u << (group & 31)); }
    void SetCollidesWithGroup(int32_t group, bool enable);
    bool IsActorCollisionDisabled() const;
    void EnableActorCollision(bool on);
    float GetSlopeLimit() const { return slopeLimit_; }
    void SetPosition(const double gameCm[3], bool immediate, bool placeOnGround);
    void GetPosition(double outCm[3]) const;
    void MoveBy(const double displacementCm[3], bool jumping);
    void Move(const double targetCm[3], const double startCm[3], bool jumping);
    void SetUpVector(const float up[3]) { contacts_.upVector = {up[0], up[1], up[2]}; }
    void GetUpVector(float out[3]) const;
    bool UpdateSlide(float timeStep, float outCm[3], const double lastMove[3], float wish[3], bool slidingHint);
    bool IsSlidingAtMaxSpeed(float tolerance) const;
    bool IsOnSteepSlope() const { return slopeLimit_ > contacts_.slope.steepest; }
    float GetMaxSlopeAngle() const { return 82.5f; }
    void SetMoveOptions(uint8_t options) { moveOptions_ = options; }
    bool GetAverageContactNormal(float out[3]);
    bool GetTopContactNormal(float out[3]) const;
    void SetWallNormal(const float normal[3]);
    void GetWallNormal(float out[3]) const;
    bool HasWallContact() const { return IsInScene() && contacts_.wallContact; }
    void ClearWallContact();
    bool CheckWallOverlap(bool lowered);
    bool GetWallContactDirection(float out[3]) const;
    float GetWallContactSide() const;
    bool SweepAround(const float offsetCm[3], float ioCm[3], uint32_t groups, bool fullRadius);
    void SetAttachMode(AttachMode mode) { attachMode_ = mode; }
    AttachMode GetAttachMode() const { return attachMode_; }
    void GetLastCorrection(double outCm[3], bool clear);
    bool SweepFrom(const float startCm[3], const float motionCm[3], float radiusCm, uint32_t groups);
    bool StepOffCharacter(float probeHeight);
    bool TakeSideStep(float scale, double outCm[3]);
    void SetSideStep(const float v[3]) { contacts_.sideStep = {v[0], v[1], v[2]}; }
    bool CanWalkUpAhead(float pitch);
    bool ProbeAhead(const float directionCm[3], uint32_t groups, float& outDistance, float heightOffsetCm,
                    float extraA, float extraB);
    bool ProbeAheadWide(const float directionCm[3], uint32_t groups, float& outDistance, float heightOffsetCm,
                        float extraA, float extraB);
    bool IsGroundWithinReach(uint32_t groups);
    float GetBulletForce() const { return bulletForce_; }
    void SetBulletForce(float force) { bulletForce_ = force; }
    void PlaceOnGround(const double centre[3]);

    // For the controller's hit report, the events and the tests.
    void OnShapeHit(const nx::ControllerShapeHit& hit);
    void OnControllerHit(const nx::ControllersHit& hit);
    void ApplyHeightChange(float heightCm);
    nx::Controller* LiveController() const;
    ControllerKind GetKind() const { return kind_; }
    float GetFootOffset() const { return footOffset_; }
    float GetCapsuleHeight() const { return CapsuleHeightFor(height_, radius_); }
    float GetHeight() const { return height_; }
    const PhysicsVec3& GetHalfExtents() const { return halfExtents_; }
    CharacterContacts& Contacts() { return contacts_; }
    // Whether the character rides this lift (its handle), and leaving it.
    uint32_t PlatformHandle() const { return platformHandle_; }
    void LeavePlatform();

private:
    class HitReport final : public nx::UserControllerHitReport {
    public:
        explicit HitReport(PhysicsCharacterImpl& owner) : owner_(owner) {}
        nx::ControllerAction onShapeHit(const nx::ControllerShapeHit& hit) override;
        nx::ControllerAction onControllerHit(const nx::ControllersHit& hit) override;

    private:
        PhysicsCharacterImpl& owner_;
    };
    class SweepReport final : public nx::UserSweepReport {
    public:
        bool onEvent(uint32_t count, nx::SweepQueryHit* hits) override;
        std::vector<nx::SweepQueryHit> hits;
    };
    class PlayerPositionObserver final : public IPositionObserver {
    public:
        explicit PlayerPositionObserver(uint32_t character) : character_(character) {}
        void GetPosition(double out[3]) override;

    private:
        uint32_t character_;  // the character's handle: nothing once it is gone
    };

    void SetTarget(int axis, float tenths);
    void RotateBox();
    // Moves (metres).
    void MoveDispatch(PhysicsVec3 d, bool jumping);
    void PlainMove(PhysicsVec3 d);
    void PlatformMove(PhysicsVec3 d, bool jumping);
    bool FindPlatformSurface(IPhysicsLevelDoor* lift, const PhysicsVec3& target, PhysicsVec3& out);
    bool SurfaceCorrection(PhysicsVec3& d);
    uint32_t ControllerMove(PhysicsVec3 d, uint32_t groups);
    void DoorContact(const nx::ControllerShapeHit& hit, IPhysicsCollidable* owner, uint16_t material);
    // Queries (simulation units).
    int32_t Cast(PhysicsVec3 origin, PhysicsVec3 direction, uint32_t groups, float length);
    bool RayDistance(PhysicsVec3 origin, PhysicsVec3 direction, uint32_t groups, float length, float& out);
    bool SweepCapsule(PhysicsVec3 start, float radius, PhysicsVec3 motion, uint32_t groups);
    bool SweepBox(PhysicsVec3 halfExtents, PhysicsVec3 centre, const float rotation[3][3], PhysicsVec3 motion);
    PhysicsVec3 ControllerPosition() const;
    float GroundRayLength() const { return groundRayLength_; }

    uint32_t controllerHandle_ = 0;
    nx::Controller* controller_ = nullptr;
    V3DOBJECT* sceneObject_;
    V3DMODEL* model_;
    V3DINSTANCENODE* baseNode_ = nullptr;
    uint32_t moveGroups_ = 0;
    IPhysicsRaycast* raycast_ = nullptr;
    IPhysicsTerrainMgr* terrainMgr_ = nullptr;
    PhysicsActorImpl* actor_ = nullptr;
    uint32_t platformHandle_ = 0;  // the lift ridden, by its collidable handle
    nx::Shape* capsuleShape_ = nullptr;
    bool onMovingLift_ = false;
    bool heightFitRequest_ = false;
    bool rotationPending_ = false;
    bool forceRotation_ = true;
    bool indoors_ = false;
    ControllerKind kind_;
    PhysicsVec3 halfExtents_{0, 0, 0};
    SlideState slide_;
    uint8_t moveOptions_ = 0;
    double pendingOffset_[3] = {0, 0, 0};
    AttachMode attachMode_ = kAttachNone;
    float scale_;
    PhysicsVec3 lastCorrection_{0, 0, 0};
    float height_;
    float radius_ = 0;
    float footOffset_ = 0;
    float slopeLimit_;
    float heading_ = 0;
    float angles_[3] = {0, 0, 0};
    float targets_[3] = {0, 0, 0};
    float bulletForce_ = 750.0f;
    float groundRayLength_ = 1500.0f;
    CharacterContacts contacts_;
    HitReport hitReport_{*this};
    SweepReport sweepReport_;
    PlayerPositionObserver* observer_ = nullptr;
};

// The table of the controllers the characters made: a stale handle answers null.
using ControllerHandles = PhysicsHandleMgr<nx::Controller>;
