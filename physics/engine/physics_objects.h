// The nameable and collidable bases of every physics object, and the object interfaces whose handle tables and
// containers the engine owns (their operations arrive with the objects themselves).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "physics/engine/handles.h"
#include "physics/engine/physics_pageable.h"

struct V3DOBJECT;
class IPhysicsScene;

// A 3-float vector in scene space (metres).
struct PhysicsVec3 {
    float x, y, z;
};

// The first field of every creation record is the scene the object goes to; the rest belongs to the object's kind.
struct CreationRecord {
    virtual ~CreationRecord() = default;
    IPhysicsScene* scene = nullptr;
};

class IPhysicsNameable {
public:
    explicit IPhysicsNameable(const std::string& name = std::string()) : name_(name) {}
    virtual ~IPhysicsNameable() = default;
    virtual void SetName(const std::string& name) { name_ = name; }
    virtual const std::string& GetName() const { return name_; }

protected:
    std::string name_;
};

// Everything that takes part in collisions. Construction registers the object in the collidable table; its handle is
// what the SDK actors carry as user data, and it goes stale when the object is destroyed.
class IPhysicsCollidable : public IPhysicsNameable {
public:
    explicit IPhysicsCollidable(int32_t group);
    IPhysicsCollidable(int32_t group, IPhysicsScene* scene);
    ~IPhysicsCollidable() override;
    IPhysicsCollidable(const IPhysicsCollidable&) = delete;
    IPhysicsCollidable& operator=(const IPhysicsCollidable&) = delete;

    // A trigger owned by `other` met this object.
    virtual void OnTrigger(IPhysicsCollidable* other) = 0;
    // This object touched `other` with the summed normal force (newtons, scene space).
    virtual void OnContact(IPhysicsCollidable* other, const PhysicsVec3& force);
    virtual void GetGlobalPose(float pose[16]) = 0;
    // Called by the add events; false refuses the addition.
    virtual bool AddToScene(CreationRecord* record) = 0;
    virtual void Update(float stepTime, bool flag) = 0;
    virtual bool IsInScene() const { return inScene_; }
    virtual IPhysicsActor* GetActor(uint32_t index);
    virtual uint32_t GetActorCount() const { return 0; }
    virtual IPhysicsActor* FindActor(uint32_t userValue, bool (*predicate)(uint32_t, IPhysicsActor*));
    virtual void SetUserFlag(bool flag) { userFlag_ = flag; }
    virtual bool GetUserFlag() const { return userFlag_; }
    virtual IPhysicsCollidable* GetRoot() { return this; }
    virtual void NotifyParent() {}
    virtual int32_t GetCollisionGroup() const { return collisionGroup_; }
    virtual void SetCollisionGroup(int32_t group) { collisionGroup_ = group; }
    virtual void RestoreCollisionGroup() { collisionGroup_ = defaultGroup_; }
    virtual void SetScene(IPhysicsScene* scene) { scene_ = scene; }
    virtual IPhysicsScene* GetScene() const { return scene_; }
    virtual V3DOBJECT* GetSceneObject() const { return nullptr; }
    virtual void SetSceneObject(V3DOBJECT*) {}
    virtual void SetUserValue(uint32_t value) { userValue_ = value; }
    virtual uint32_t GetUserValue() const { return userValue_; }
    virtual uint32_t GetContactFlags() const { return contactFlags_; }
    virtual void SetContactFlags(uint32_t flags) { contactFlags_ = flags; }
    virtual uint32_t GetTouchedGroups() const { return touchedGroups_; }
    virtual void SetTouchedGroups(uint32_t groups) { touchedGroups_ = groups; }
    // The scene object of the door last touched: a pointer, so pointer-sized.
    virtual intptr_t GetDoorValue() const { return doorValue_; }
    virtual void SetDoorValue(intptr_t value) { doorValue_ = value; }

    // Not virtual: the counted references of terrain pages.
    int32_t UseCount() const { return useCount_; }
    void AddUse() { ++useCount_; }
    void DropUse() { --useCount_; }
    uint32_t GetHandle() const { return handle_; }
    // Points collected by the contact report for vehicles, read and cleared by the vehicle.
    std::vector<PhysicsVec3>& ContactPoints() { return contactPoints_; }

protected:
    int32_t collisionGroup_;
    int32_t defaultGroup_;
    IPhysicsScene* scene_ = nullptr;
    intptr_t doorValue_ = 0;
    uint32_t userValue_ = 0;
    uint32_t contactFlags_ = 0;
    uint32_t touchedGroups_ = 0;
    int32_t useCount_ = 0;
    uint32_t handle_ = 0;
    std::vector<PhysicsVec3> contactPoints_;
    bool inScene_ = false;
    bool userFlag_ = false;
    bool noSceneObject_ = false;
};

class IPhysicsShape;
class IPhysicsFileStream;
struct V3DMODEL;
struct V3DTREETYPE;
struct PhysicsLevelView;
struct LevelCollisionLists;
// The object interfaces the engine's tables and containers hold. Each grows its operations with its own object.
// A collision definition: shapes shared by every instance placed from it (physics/scene builds them).
class IPhysicsObject {
public:
    virtual ~IPhysicsObject() = default;
    // The index must be below GetShapeCount.
    virtual IPhysicsShape* GetShape(int32_t index) const = 0;
    // The definition owns the shape from now on.
    virtual void AddShape(IPhysicsShape* shape) = 0;
    virtual int32_t GetShapeCount() const = 0;
    // Centre (metres) and radius.
    virtual const float* GetBoundingSphere() const = 0;
    // Bit 1: the parts of a kinematic instance collide as doors.
    virtual uint32_t GetFlags() const = 0;
    // Builders: from an authored model's nodes, from a level's collision lists and doors, from a tree type's
    // collision primitives. Shapes made before a failure stay; the caller discards the definition.
    virtual bool BuildFromModel(V3DMODEL* model, uint32_t options) = 0;
    virtual bool BuildFromLevel(const LevelCollisionLists* lists, const PhysicsLevelView* level) = 0;
    virtual bool BuildFromTreePrimitives(V3DTREETYPE* tree) = 0;
    // The object file: its header (version, flags, and the primary shape count when flags bit 0 is set), the whole
    // file (versions 263 to 266 with the header check; true when at least one shape was read) and its writing.
    virtual bool ReadHeader(IPhysicsFileStream* stream, int32_t* version) = 0;
    virtual bool Load(IPhysicsFileStream* stream, bool checkHeader) = 0;
    virtual bool Save(IPhysicsFileStream* stream) = 0;
};
struct VFDIR;
// A ragdoll description: the bodies, joints and materials of one skeleton, shared by every ragdoll of its model.
class IPhysicsRagdoll {
public:
    virtual ~IPhysicsRagdoll() = default;
    // Reads the description's file (its name) from the source; false when it cannot be read or is no collection.
    virtual bool Load(VFDIR* source) = 0;
};
// Kinds of placed instance; the scene keeps one list per kind.
enum InstanceKind : int32_t {
    kLevelInstance = 0,
    kStaticInstance = 1,
    kTreeInstance = 2,
    kClutterInstance = 3,
    kDynamicInstance = 4,
    kKinematicInstance = 5,
};
class IPhysicsInstance : public IPhysicsCollidable {
public:
    using IPhysicsCollidable::IPhysicsCollidable;
    virtual int32_t GetKind() const { return kStaticInstance; }
    // Game units.
    virtual void GetInstancePosition(double out[3]) const { out[0] = out[1] = out[2] = 0.0; }
    // The union of its actors' world bounds (metres, scene space) merged into box.
    virtual void GetInstanceWorldBounds(float box[6]) const { (void)box; }
    // Every actor kinematic, or simulated again.
    virtual void SetKinematic() {}
    virtual void ClearKinematic() {}
    // Moving parts follow their model's animation until it ends (answers the instance; null when not followed).
    virtual IPhysicsInstance* StartAnimationFollow() { return nullptr; }
    // The first body's orientation, velocities (linear in game units per second, angular in radians per second)
    // and switches; without a body the getters answer the identity, zeros and false and the setters do nothing.
    virtual void GetGlobalOrientation(float pose[16]) const;
    virtual void SetGlobalOrientation(const float pose[16]) { (void)pose; }
    virtual void GetGlobalOrientationQuat(float quat[4]) const;
    virtual void SetGlobalOrientationQuat(const float quat[4]) { (void)quat; }
    virtual void GetLinearVelocity(double out[3]) const { out[0] = out[1] = out[2] = 0.0; }
    virtual void SetLinearVelocity(const double velocity[3]) { (void)velocity; }
    virtual void GetAngularVelocity(float out[3]) const { out[0] = out[1] = out[2] = 0.0f; }
    virtual void SetAngularVelocity(const float velocity[3]) { (void)velocity; }
    virtual bool IsCollisionDisabled() const { return false; }
    virtual void EnableCollision(bool on) { (void)on; }
    virtual bool IsGravityDisabled() const { return false; }
    virtual void EnableGravity(bool on) { (void)on; }
    // The first body woken and accelerated at its centre of mass; an impulse on the first body.
    virtual void PushAtCenterOfMass(const float acceleration[3]) { (void)acceleration; }
    virtual void AddImpulse(const float impulse[3]) { (void)impulse; }
    // Three values the instance keeps for its owner.
    void GetUserVector(float out[3]) const {
        for (int i = 0; i < 3; ++i)
            out[i] = userVector_[i];
    }
    void SetUserVector(const float value[3]) {
        for (int i = 0; i < 3; ++i)
            userVector_[i] = value[i];
    }
    void SetNoSceneObject(bool none) { noSceneObject_ = none; }

private:
    float userVector_[3] = {0, 0, 0};
};
// Where the last ray that the scene cast hit the character (kind 1; 0 none).
struct CharacterRayHit {
    double position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 0};
    float value = 0.0f;
    int32_t kind = 0;
};
// A moving character's body (physics/character). Game positions and moves are centimetres in world space; the
// queries' other lengths are the scene's metres. Calls before the character is in its scene answer false or zeros,
// as the bodies here do for stand-ins that are no character.
class IPhysicsCharacter : public IPhysicsCollidable {
public:
    using IPhysicsCollidable::IPhysicsCollidable;
    virtual void IgnoreCollisionWith(const std::vector<IPhysicsActor*>& /*actors*/) {}
    virtual void RestoreCollisionWith(const std::vector<IPhysicsActor*>& /*actors*/) {}
    virtual void RequestHeightFit() {}
    // false when growing would hit something above (unless forced); the change itself is deferred.
    virtual bool ChangeHeight(float /*heightCm*/, bool /*force*/) { return false; }
    virtual float GetRadius(bool /*inCm*/) const { return 0; }
    virtual float GetExtent(bool /*inCm*/) const { return 0; }
    virtual void SetHeading(float /*radians*/) {}
    virtual float GetHeading() const { return 0; }
    virtual void SetRotationPending(bool /*pending*/) {}
    // Box characters' angles, tenths of a degree.
    virtual void SetTargetYaw(float /*tenths*/) {}
    virtual float GetYaw() const { return 0; }
    virtual void SetTargetPitch(float /*tenths*/) {}
    virtual float GetPitch() const { return 0; }
    virtual void SetTargetRoll(float /*tenths*/) {}
    virtual float GetRoll() const { return 0; }
    virtual void ForceNextRotation() {}
    virtual bool GetStateFlag() const { return false; }
    virtual bool IsIndoors() const { return false; }
    virtual bool IsOnMovingLift() const { return false; }
    virtual bool IsOnPlatform() const { return false; }
    virtual bool GetPlatformHeight(double& /*outCm*/) { return false; }
    virtual uint32_t GetMoveGroups() const { return 0; }
    virtual void SetMoveGroups(uint32_t /*groups*/) {}
    virtual void AddMoveGroup(int32_t /*group*/) {}
    virtual void RemoveMoveGroup(int32_t /*group*/) {}
    virtual void SetCollidesWithGroup(int32_t /*group*/, bool /*enable*/) {}
    virtual bool IsActorCollisionDisabled() const { return false; }
    virtual void EnableActorCollision(bool /*on*/) {}
    virtual float GetSlopeLimit() const { return 0; }
    // The feet's position; nothing for a non-finite one.
    virtual void SetPosition(const double /*gameCm*/[3], bool /*immediate*/, bool /*placeOnGround*/) {}
    virtual void GetPosition(double /*outCm*/[3]) const {}
    virtual void MoveBy(const double /*displacementCm*/[3], bool /*jumping*/) {}
    virtual void Move(const double /*targetCm*/[3], const double /*startCm*/[3], bool /*jumping*/) {}
    virtual void SetUpVector(const float /*up*/[3]) {}
    virtual void GetUpVector(float /*out*/[3]) const {}
    virtual bool UpdateSlide(float /*timeStep*/, float /*outCm*/[3], const double /*lastMove*/[3], float /*wish*/[3],
                             bool /*slidingHint*/) { return false; }
    virtual bool IsSlidingAtMaxSpeed(float /*tolerance*/) const { return false; }
    virtual bool IsOnSteepSlope() const { return false; }
    virtual float GetMaxSlopeAngle() const { return 0; }
    virtual void SetMoveOptions(uint8_t /*options*/) {}
    virtual bool GetAverageContactNormal(float /*out*/[3]) { return false; }
    virtual bool GetTopContactNormal(float /*out*/[3]) const { return false; }
    virtual void SetWallNormal(const float /*normal*/[3]) {}
    virtual void GetWallNormal(float /*out*/[3]) const {}
    virtual bool HasWallContact() const { return false; }
    virtual void ClearWallContact() {}
    virtual bool CheckWallOverlap(bool /*lowered*/) { return false; }
    virtual bool GetWallContactDirection(float /*out*/[3]) const { return false; }
    virtual float GetWallContactSide() const { return 0; }
    virtual bool SweepAround(const float /*offsetCm*/[3], float /*ioCm*/[3], uint32_t /*groups*/, bool /*fullRadius*/) { return false; }
    // 0 none; 1, 2 and 3 keep the character against a climbing surface.
    virtual void SetAttachMode(uint8_t /*mode*/) {}
    virtual uint8_t GetAttachMode() const { return 0; }
    virtual void GetLastCorrection(double /*outCm*/[3], bool /*clear*/) {}
    virtual bool SweepFrom(const float /*startCm*/[3], const float /*motionCm*/[3], float /*radiusCm*/, uint32_t /*groups*/) { return false; }
    virtual bool StepOffCharacter(float /*probeHeight*/) { return false; }
    virtual bool TakeSideStep(float /*scale*/, double /*outCm*/[3]) { return false; }
    virtual void SetSideStep(const float /*v*/[3]) {}
    virtual bool CanWalkUpAhead(float /*pitch*/) { return false; }
    virtual bool ProbeAhead(const float /*directionCm*/[3], uint32_t /*groups*/, float& /*outDistance*/, float /*heightOffsetCm*/,
                            float /*extraA*/, float /*extraB*/) { return false; }
    virtual bool ProbeAheadWide(const float /*directionCm*/[3], uint32_t /*groups*/, float& /*outDistance*/,
                                float /*heightOffsetCm*/, float /*extraA*/, float /*extraB*/) { return false; }
    virtual bool IsGroundWithinReach(uint32_t /*groups*/) { return false; }
    virtual float GetBulletForce() const { return 0; }
    virtual void SetBulletForce(float /*force*/) {}

    CharacterRayHit rayHit;
};
template <class T>
class IPhysicsHandleNotify;
// One dying actor's ragdoll. The game copies its character's ray hit into rayHit right after the instance is made.
class IPhysicsRagdollInstance : public IPhysicsCollidable {
public:
    using IPhysicsCollidable::IPhysicsCollidable;
    virtual void SetNotifySink(IPhysicsHandleNotify<IPhysicsRagdollInstance>* sink) { (void)sink; }
    // Posts the instance's removal and answers true; false (the base): the caller posts the handle's destruction.
    virtual bool Remove() { return false; }
    virtual void AddBoneImpulseAtPosition(IPhysicsActor* bone, const float force[3], const double position[3]) {
        (void)bone;
        (void)force;
        (void)position;
    }
    virtual void SaveAnimatedPose(int32_t unused) { (void)unused; }

    CharacterRayHit rayHit;
};
class IPhysicsTrigger : public IPhysicsCollidable {
public:
    using IPhysicsCollidable::IPhysicsCollidable;
};
struct V3DCLOTH;
// The physics layer's side of one cloth record: a runtime cloth, metal cloth or soft body. Construction registers it
// in the cloth handle table (collision group 22); the record is the caller's.
class IPhysicsCloth : public IPhysicsCollidable {
public:
    static constexpr int32_t kClothCollisionGroup = 22;
    explicit IPhysicsCloth(V3DCLOTH* record);
    ~IPhysicsCloth() override;
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float pose[16]) override { (void)pose; }
    // Where the cloth is (game units); the origin of its simulated positions.
    virtual void SetPosition(const double position[3]) = 0;
    // Holds the particle where it is now.
    virtual void PinVertex(int32_t particle) = 0;
    // The simulated positions (and normals) into the record's node.
    virtual void WriteVertices() = 0;
    uint32_t GetClothHandle() const { return clothHandle_; }
    V3DCLOTH* GetRecord() const { return record_; }

protected:
    uint32_t clothHandle_ = 0;
    V3DCLOTH* record_;
};
class IPhysicsVehicle;
class IPhysicsTerrainMgr;
// One driven four-wheeled vehicle in a scene (physics/vehicles builds it). Game units: centimetres, degrees or tenths
// of a degree as each call says. Wheels are 0 front left, 1 front right, 2 rear left, 3 rear right; other indices do
// nothing and answer 0. Without a chassis every call does nothing and answers zeros.
class IPhysicsVehicleInstance : public IPhysicsCollidable {
public:
    using IPhysicsCollidable::IPhysicsCollidable;
    // Deletes the instance through the event queue.
    virtual void Release() {}
    virtual void SetVehicle(IPhysicsVehicle* vehicle) { (void)vehicle; }
    virtual IPhysicsVehicle* GetVehicle() const { return nullptr; }
    // Row-major, translation in elements 3, 7 and 11 (cm): the orientation the next chassis build takes.
    virtual void SetStartPose(const float pose[16]) { (void)pose; }
    virtual void GetPosition(double out[3]) const { out[0] = out[1] = out[2] = 0.0; }
    virtual void SetPosition(const double position[3]) { (void)position; }
    // cm/s, as read at the last Update.
    virtual void GetLinearVelocity(double out[3]) const { out[0] = out[1] = out[2] = 0.0; }
    virtual void SetLinearVelocity(const float velocity[3]) { (void)velocity; }
    virtual void GetAngularVelocity(float out[3]) const { out[0] = out[1] = out[2] = 0.0f; }
    virtual void SetAngularVelocity(const float velocity[3]) { (void)velocity; }
    // Three values kept for the owner.
    virtual float* GetAuxVector(float out[3]) const {
        out[0] = out[1] = out[2] = 0.0f;
        return out;
    }
    virtual void SetAuxVector(const float value[3]) { (void)value; }
    // The world directions of the chassis's local y and z axes.
    virtual void GetAxes(float y[3], float z[3]) const { y[0] = y[1] = y[2] = z[0] = z[1] = z[2] = 0.0f; }
    virtual void GetGlobalOrientation(float pose[16]) const { (void)pose; }
    virtual void SetGlobalOrientation(const float pose[16]) { (void)pose; }
    virtual void GetGlobalOrientationQuat(float quat[4]) const { (void)quat; }
    virtual void SetGlobalOrientationQuat(const float quat[4]) { (void)quat; }
    // World position of the chassis shape (cm).
    virtual void GetChassisShapePosition(float out[3]) const { out[0] = out[1] = out[2] = 0.0f; }
    // Miles per hour.
    virtual float GetSpeed() const { return 0.0f; }
    // The chassis takes the pose (cm) at the next event drain.
    virtual void SetPose(const float pose[16]) { (void)pose; }
    // Wheel 0's steering, degrees.
    virtual float GetSteerAngle() const { return 0.0f; }
    virtual float GetMass() const { return 0.0f; }
    virtual void WakeUp() {}
    // cm.
    virtual float GetSuspensionCompression(int32_t /*wheel*/) const { return 0.0f; }
    virtual void GetWheelLocalPosition(int32_t wheel, float out[3]) const { (void)wheel, (void)out; }
    // Releases the chassis and builds it again at the next event drain.
    virtual void Rebuild() {}
    virtual IPhysicsTerrainMgr* GetTerrainMgr() const { return nullptr; }
    // Parameter changes: the description takes them and the runtime wheels follow at the next event drain.
    virtual void SetWheelMass(int32_t wheel, float kg) { (void)wheel, (void)kg; }
    virtual void SetWheelRadius(int32_t wheel, float cm) { (void)wheel, (void)cm; }
    virtual void BuildShapes(V3DMODEL* model) { (void)model; }
    virtual float GetSuspensionSpring(int32_t /*wheel*/) const { return 0.0f; }
    virtual void SetSuspensionSpring(int32_t wheel, float value) { (void)wheel, (void)value; }
    virtual float GetSuspensionDamper(int32_t /*wheel*/) const { return 0.0f; }
    virtual void SetSuspensionDamper(int32_t wheel, float value) { (void)wheel, (void)value; }
    virtual void SetSuspensionTarget(int32_t wheel, float value) { (void)wheel, (void)value; }
    virtual void SetSuspensionTravel(int32_t wheel, float cm) { (void)wheel, (void)cm; }
    virtual void SetCenterOfMass(const float cm[3]) { (void)cm; }
    virtual void SetMass(float kg) { (void)kg; }
    // A changed height rebuilds the chassis.
    virtual void SetChassisHeight(float cm) { (void)cm; }
    virtual void SetLateralTireFunction(int32_t wheel, const float values[5]) { (void)wheel, (void)values; }
    virtual void SetLongitudinalTireFunction(int32_t wheel, const float values[5]) { (void)wheel, (void)values; }
    // Places the wheel (cm from the chassis) and the box under it.
    virtual void SetWheelPosition(int32_t wheel, const float cm[3]) { (void)wheel, (void)cm; }
    // Throttle and brake, shared out by the description, become each wheel's motor and brake torque.
    virtual void ApplyDriveTorques(float unused) { (void)unused; }
    virtual bool IsWheelTouching(int32_t /*wheel*/) const { return false; }
    virtual void SetThrottle(float value) { (void)value; }
    virtual float GetThrottle() const { return 0.0f; }
    virtual void SetBrake(float value) { (void)value; }
    virtual float GetBrake() const { return 0.0f; }
    virtual void AddForceAtLocalPosition(const float force[3], const float position[3]) { (void)force, (void)position; }
    virtual void AddImpulse(const float impulse[3]) { (void)impulse; }
    virtual void AddAcceleration(const float acceleration[3]) { (void)acceleration; }
    // Radians; wheels 0 and 1 take it at the next event drain, wheels 2 and 3 go straight.
    virtual void SetSteerAngle(float radians) { (void)radians; }
    // Radians per second.
    virtual float GetAxleSpeed(int32_t /*wheel*/) const { return 0.0f; }
    // Tenths of a degree: the ground under the touching wheels; 900 when none touches.
    virtual float GetSlope() const { return 900.0f; }
    virtual bool IsCollisionDisabled() const { return false; }
    virtual void EnableCollision(bool on) { (void)on; }
    virtual void SetKinematic() {}
    virtual void ClearKinematic() {}
    virtual float GetLateralSlip(int32_t /*wheel*/) const { return 0.0f; }
    virtual float GetLongitudinalSlip(int32_t /*wheel*/) const { return 0.0f; }
    virtual float GetLargestLateralSlip(int32_t /*wheel*/) const { return 0.0f; }
    virtual float GetLargestLongitudinalSlip(int32_t /*wheel*/) const { return 0.0f; }
    virtual void SetDustEnabled(bool on) { (void)on; }
    virtual bool IsDustEnabled() const { return false; }
};
class IPhysicsTerrainPage;
// Terrain collision around one moving owner (a 3 x 3 grid of pages); positions in game units.
class IPhysicsTerrainMgr {
public:
    virtual ~IPhysicsTerrainMgr() = default;
    virtual bool Initialize(IPhysicsScene* scene, const double position[3], int32_t sampleSpacing,
                            int32_t pageSize) = 0;
    virtual void Release() = 0;
    virtual void Update(const double position[3]) = 0;
    virtual bool ContainsPoint(const double position[3]) const = 0;
    // Appends the pages whose bounds meet the box (no references taken); whether any was found.
    virtual bool GetPagesOverlapping(const float box[6], std::vector<IPhysicsTerrainPage*>& out) const = 0;
    // A page's trigger was met: the grid moves so that the page is its centre. False for what is no page of this
    // kind of manager.
    virtual bool RecentreOn(IPhysicsCollidable* page) {
        (void)page;
        return false;
    }
};
// One page of terrain collision; the engine asks it to rebuild.
class IPhysicsTerrainPage : public IPhysicsCollidable {
public:
    using IPhysicsCollidable::IPhysicsCollidable;
    virtual bool Regenerate() = 0;
};
// The water effects of a placed instance. Each is made with its description and becomes real when its add event
// runs Create (the scene is the description's first field, so a parked event can be handed one).
class IPhysicsFluid;
struct V3DCAMERA;
struct ParticleFluidDesc {
    IPhysicsScene* scene = nullptr;
    const V3DCAMERA* view = nullptr;  // the surface mesher's first view (null: identity)
    uint32_t maxParticles = 0;
    uint32_t particleBuffers = 0;
    uint32_t simulationMethod = 0;
    float collisionDistanceFactor = 0.0f;
    float particleSpacing = 0.0f;
    float staticAttraction = 0.0f;
    float staticRestitution = 0.0f;
    float stiffness = 0.0f;
    float viscosity = 0.0f;
    float damping = 0.0f;
    bool surfaceMesh = false;
};
struct ParticleFluidEmitterDesc {
    IPhysicsScene* scene = nullptr;
    IPhysicsFluid* fluid = nullptr;
    IPhysicsInstance* instance = nullptr;
    // The spout's matrix: row-major, translation (game units) in elements 3, 7 and 11.
    float placement[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t maxParticles = 0;
    float dimensions[2] = {0, 0};
    float randomPosition[3] = {0, 0, 0};
    float rate = 0.0f;
    float randomAngle = 0.0f;
    float velocity = 0.0f;
    float lifetime = 0.0f;
};
struct HeightfieldFluidDesc {
    IPhysicsScene* scene = nullptr;
    double basin[6] = {0, 0, 0, 0, 0, 0};  // min x, y, z, max x, y, z; centimetres from the object's position
    IPhysicsInstance* instance = nullptr;
};
class IPhysicsHeightfieldFluid;
namespace nx {
class Fluid;
}
// A particle fluid poured by a spout: it keeps each particle's last position, hands the particles the runtime
// deleted to a heightfield fluid and draws them, only while paged in. The scene object's visibility decides whether
// the engine updates and draws it.
class IPhysicsFluid : public IPhysicsPageable, public IPhysicsNameable {
public:
    using Desc = ParticleFluidDesc;
    using IPhysicsNameable::IPhysicsNameable;
    virtual bool Create(const Desc& desc) = 0;
    // The frame time is not read; the camera is the surface mesher's view.
    virtual void Update(float dt, const V3DCAMERA* camera) {
        (void)dt;
        (void)camera;
    }
    virtual bool IsCreated() const { return created_; }
    virtual void Render(const V3DCAMERA& camera) { (void)camera; }
    virtual void ReportDeletions(IPhysicsHeightfieldFluid* fluid) { (void)fluid; }
    virtual uint32_t GetMaxParticles() const { return 0; }
    // The runtime's fluid (null before Create), for its emitters.
    virtual nx::Fluid* GetSdkFluid() const { return nullptr; }
    void SetSceneObject(V3DOBJECT* object) { sceneObject_ = object; }
    V3DOBJECT* GetSceneObject() const { return sceneObject_; }

protected:
    IPhysicsScene* scene_ = nullptr;
    V3DOBJECT* sceneObject_ = nullptr;
    bool created_ = false;
};
// One of a spout's emitters: its runtime emitter exists only while paged in.
class IPhysicsFluidEmitter : public IPhysicsPageable, public IPhysicsNameable {
public:
    using Desc = ParticleFluidEmitterDesc;
    using IPhysicsNameable::IPhysicsNameable;
    virtual bool Create(const Desc& desc) = 0;
    virtual bool IsCreated() const { return created_; }
    virtual void SetSceneObject(V3DOBJECT* object) { sceneObject_ = object; }
    virtual V3DOBJECT* GetSceneObject() const { return sceneObject_; }

protected:
    IPhysicsScene* scene_ = nullptr;
    V3DOBJECT* sceneObject_ = nullptr;
    bool created_ = false;
};
// A pool of simulated water under a spout: it steps, is drawn and takes the spout's drained particles only while
// paged in. The scene object's visibility decides whether the engine steps and draws it.
class IPhysicsHeightfieldFluid : public IPhysicsPageable, public IPhysicsNameable {
public:
    using Desc = HeightfieldFluidDesc;
    using IPhysicsNameable::IPhysicsNameable;
    virtual bool Create(const Desc& desc) = 0;
    virtual bool IsCreated() const { return created_; }
    // One step of dt seconds (the engine passes at most 0.016); the second argument is not read.
    virtual void Update(float dt, float unused) {
        (void)dt;
        (void)unused;
    }
    virtual void Render(const V3DCAMERA& camera) { (void)camera; }
    // Adds amount metres to the water under the point (the scene's metres).
    virtual void AddDisturbance(const float point[3], float amount) {
        (void)point;
        (void)amount;
    }
    virtual void SetSceneObject(V3DOBJECT* object) { sceneObject_ = object; }
    virtual V3DOBJECT* GetSceneObject() const { return sceneObject_; }

protected:
    IPhysicsScene* scene_ = nullptr;
    V3DOBJECT* sceneObject_ = nullptr;
    bool created_ = false;
};
