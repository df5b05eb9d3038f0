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
    void IgnoreCollisionWith(const std::vector<IPhysicsActor*>& actors) override;
    void RestoreCollisionWith(const std::vector<IPhysicsActor*>& actors) override;
    void RequestHeightFit() override { heightFitRequest_ = true; }
    bool ChangeHeight(float heightCm, bool force) override;
    float GetRadius(bool inCm) const override { return inCm ? radius_ * 100.0f : radius_; }
    float GetExtent(bool inCm) const override;
    void SetHeading(float radians) override { heading_ = contacts_.heading = radians; }
    float GetHeading() const override { return heading_; }
    void SetRotationPending(bool pending) override { rotationPending_ = pending; }
    void SetTargetYaw(float tenths) override { SetTarget(0, tenths); }
    void SetTargetPitch(float tenths) override { SetTarget(1, tenths); }
    void SetTargetRoll(float tenths) override { SetTarget(2, tenths); }
    float GetYaw() const override { return angles_[0]; }
    float GetPitch() const override { return angles_[1]; }
    float GetRoll() const override { return angles_[2]; }
    void ForceNextRotation() override { forceRotation_ = true; }
    bool GetStateFlag() const override { return false; }
    bool IsIndoors() const override { return indoors_; }
    bool IsOnMovingLift() const override { return onMovingLift_; }
    bool IsOnPlatform() const override { return platformHandle_ != 0; }
    bool GetPlatformHeight(double& outCm) override;
    uint32_t GetMoveGroups() const override { return moveGroups_; }
    void SetMoveGroups(uint32_t groups) override { moveGroups_ = groups; }
    void AddMoveGroup(int32_t group) override { moveGroups_ |= 1u << (group & 31); }
    void RemoveMoveGroup(int32_t group) override { moveGroups_ &= ~(1u << (group & 31)); }
    void SetCollidesWithGroup(int32_t group, bool enable) override;
    bool IsActorCollisionDisabled() const override;
    void EnableActorCollision(bool on) override;
    float GetSlopeLimit() const override { return slopeLimit_; }
    void SetPosition(const double gameCm[3], bool immediate, bool placeOnGround) override;
    void GetPosition(double outCm[3]) const override;
    void MoveBy(const double displacementCm[3], bool jumping) override;
    void Move(const double targetCm[3], const double startCm[3], bool jumping) override;
    void SetUpVector(const float up[3]) override { contacts_.upVector = {up[0], up[1], up[2]}; }
    void GetUpVector(float out[3]) const override;
    bool UpdateSlide(float timeStep, float outCm[3], const double lastMove[3], float wish[3],
                     bool slidingHint) override;
    bool IsSlidingAtMaxSpeed(float tolerance) const override;
    bool IsOnSteepSlope() const override { return slopeLimit_ > contacts_.slope.steepest; }
    float GetMaxSlopeAngle() const override { return 82.5f; }
    void SetMoveOptions(uint8_t options) override { moveOptions_ = options; }
    bool GetAverageContactNormal(float out[3]) override;
    bool GetTopContactNormal(float out[3]) const override;
    void SetWallNormal(const float normal[3]) override;
    void GetWallNormal(float out[3]) const override;
    bool HasWallContact() const override { return IsInScene() && contacts_.wallContact; }
    void ClearWallContact() override;
    bool CheckWallOverlap(bool lowered) override;
    bool GetWallContactDirection(float out[3]) const override;
    float GetWallContactSide() const override;
    bool SweepAround(const float offsetCm[3], float ioCm[3], uint32_t groups, bool fullRadius) override;
    void SetAttachMode(uint8_t mode) override { attachMode_ = static_cast<AttachMode>(mode); }
    uint8_t GetAttachMode() const override { return attachMode_; }
    void GetLastCorrection(double outCm[3], bool clear) override;
    bool SweepFrom(const float startCm[3], const float motionCm[3], float radiusCm, uint32_t groups) override;
    bool StepOffCharacter(float probeHeight) override;
    bool TakeSideStep(float scale, double outCm[3]) override;
    void SetSideStep(const float v[3]) override { contacts_.sideStep = {v[0], v[1], v[2]}; }
    bool CanWalkUpAhead(float pitch) override;
    bool ProbeAhead(const float directionCm[3], uint32_t groups, float& outDistance, float heightOffsetCm,
                    float extraA, float extraB) override;
    bool ProbeAheadWide(const float directionCm[3], uint32_t groups, float& outDistance, float heightOffsetCm,
                        float extraA, float extraB) override;
    bool IsGroundWithinReach(uint32_t groups) override;
    float GetBulletForce() const override { return bulletForce_; }
    void SetBulletForce(float force) override { bulletForce_ = force; }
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
    void DoorContact(IPhysicsCollidable* owner, uint16_t material);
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
    bool indoors_ = false;  // inside an interior: lifts carry the character there
    // Inside an interior that sees no way out: only there do moving doors push the character (where a door opens
    // towards the way out, a player walking into its panel is not shoved along with it).
    bool sealedIndoors_ = false;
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
