// The doors of a placed level: kinematic bodies following the doors' open amounts.
#include "physics/scene/physics_level_door.h"

#include <algorithm>
#include <cmath>

#include "math/v3d_math.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_scene.h"
#include "physics/objects/physics_actor.h"
#include "physics/scene/level_view.h"
#include "physics/scene/physics_instance.h"
#include "physics/scene/physics_shape.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "scene/interior/v3d_level.h"
#include "scene/interior/v3d_level_place.h"

namespace {

// Open amounts are game units (centimetres); bodies move in metres.
constexpr double kAmountToMetres = 0.01;
// A body is moved only when the door moved farther than a millimetre along some axis (squared metres).
constexpr double kMoveThreshold = 2.0 * 0.001 * 0.001;
// A swinging door in motion: players pass through it (the group pairs leave players and this group apart).
constexpr int32_t kMovingDoorGroup = 25;

}  // namespace

PhysicsLevelDoorImpl::PhysicsLevelDoorImpl(IPhysicsScene* scene, V3DLEVEL* level, V3DLEVELINST* placement,
                                           int32_t index)
    : IPhysicsLevelDoor(kDoor, scene), level_(level), placement_(placement), index_(index) {
    // UpdateDoorRenderOffset finds this object again through the handle stored here, casting it
    // back to unsigned, so the state must not be given another value while the door lives. The
    // index is used unchecked and must already lie inside doorStates.
    placement_->doorStates[size_t(index_)].eventValue = int32_t(GetHandle());
}

PhysicsLevelDoorImpl::~PhysicsLevelDoorImpl() = default;

// Settles the pose first, then fills the descriptor, derives the lift data from the finished pose
// and creates the actor last. A shape without a descriptor is refused before any member changes.
bool PhysicsLevelDoorImpl::MakeActor(IPhysicsShape* shape, const float rotation[9], const double origin[3],
                                     const char* name) {
    const nx::ShapeDesc* desc = shape ? shape->GetShapeDesc() : nullptr;
    if (!desc)
        return false;
    const V3DDOOR& door = level_->doors[size_t(index_)];
    typed_ = (door.flags & kLevelDoorTypeMask) != 0;
    float pivotRotation[9];
    double pivot[3];
    // A hinge at (200, 0, 0) with an unturned level at origin (10, 0, 0) gives a pivot of (12, 0,
    // 0) metres.
    if (typed_) {
        // At the hinge (its x and y, the bottom of the door's box), turned as the door model is drawn.
        const float hinge[3] = {door.hinge[0], door.hinge[1], door.box[2]};
        for (int r = 0; r < 3; ++r)
            pivot[r] = origin[r] +
                       kAmountToMetres * (double(rotation[r * 3]) * hinge[0] + double(rotation[r * 3 + 1]) * hinge[1] +
                                          double(rotation[r * 3 + 2]) * hinge[2]);
        float axes[3][3];
        V3D_DoorModelAxes(door, placement_, axes);
        std::copy(&axes[0][0], &axes[0][0] + 9, pivotRotation);
        // The parameters are redirected to the local arrays, which are declared outside this block
        // because the pose below still reads them.
        rotation = pivotRotation;
        origin = pivot;
    }
    nx::BodyDesc body;
    body.flags = 0x980;  // kinematic, with the default visualisation and energy sleep test
    nx::ActorDesc actorDesc;
    actorDesc.body = &body;
    actorDesc.density = 10.0f;
    // The descriptor is copied into the actor's list, so the group and name set next do not change
    // the shape's own.
    actorDesc.shapes.push_back(*desc);
    actorDesc.shapes.back().group = uint16_t(collisionGroup_);
    actorDesc.shapes.back().name = name;
    actorDesc.name = name;
    actorDesc.group = uint16_t(collisionGroup_);
    actorDesc.globalPose = PlaceShapePose(rotation, shape->GetLocalPose(), origin);
    // Taken from the finished pose, with the shape's local pose already worked in. Update measures
    // every displacement from this base.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            baseRotation_[r * 3 + c] = actorDesc.globalPose.m[r][c];
    basePosition_[0] = actorDesc.globalPose.t.x;
    basePosition_[1] = actorDesc.globalPose.t.y;
    basePosition_[2] = actorDesc.globalPose.t.z;
    const float* n = door.triggerNormal;
    // A door facing mostly up or down is a platform.
    lift_ = !typed_ && std::fabs(n[2]) > std::fabs(n[0]) && std::fabs(n[2]) > std::fabs(n[1]);
    if (lift_) {
        // The third row of the rotation gives the world height of the full travel. Upright, with
        // direction (0, 0, 1) and travel 300, the rise is 3 m; from a base height of 10 the range
        // becomes 9 to 14, one metre spare at each end. A negative travel is covered by the min
        // and max.
        double rise = 0;
        for (int c = 0; c < 3; ++c)
            rise += baseRotation_[6 + c] * door.direction[c] * door.travel * kAmountToMetres;
        const double z = basePosition_[2];
        liftRange_[0] = float(std::min(z, z + rise) - 1.0);
        liftRange_[1] = float(std::max(z, z + rise) + 1.0);
        offsetLimits_[0] = 0.0f;
        offsetLimits_[1] = float(std::fabs(door.travel) * kAmountToMetres);
        std::copy(basePosition_, basePosition_ + 3, position_);
        std::copy(basePosition_, basePosition_ + 3, previous_);
        previousState_ = GetState();
    }
    actor_ = PhysicsActorImpl::Create(uint32_t(collisionGroup_), &actorDesc, nullptr, scene_, kActorStartPagedOut);
    // The base pose and the lift flag are already set here, but with no actor Update returns at
    // once and GetActorCount gives 0.
    if (!actor_)
        return false;
    actor_->SetOwner(this);
    SetName(name);
    // Both positions start equal, so GetMotion is zero until an Update moves the door.
    std::copy(basePosition_, basePosition_ + 3, position_);
    std::copy(basePosition_, basePosition_ + 3, previous_);
    return true;
}

void PhysicsLevelDoorImpl::GetGlobalPose(float pose[16]) {
    if (actor_)
        actor_->GetGlobalPose(pose);
}

// The group is remembered even without an actor, so one set before MakeActor still goes into the
// descriptor.
void PhysicsLevelDoorImpl::SetCollisionGroup(int32_t group) {
    collisionGroup_ = group;
    if (actor_)
        actor_->SetGroup(uint16_t(group));
}

int32_t PhysicsLevelDoorImpl::GetState() const {
    return placement_->doorStates[size_t(index_)].state;
}

// The step between the last two computed positions in metres, not a speed. A swinging door never
// changes these positions, so its motion stays zero.
PhysicsVec3 PhysicsLevelDoorImpl::GetMotion() const {
    return {float(position_[0] - previous_[0]), float(position_[1] - previous_[1]), float(position_[2] - previous_[2])};
}

PhysicsVec3 PhysicsLevelDoorImpl::GetPushAxisWorld() const {
    const float* d = level_->doors[size_t(index_)].direction;
    float out[3];
    for (int r = 0; r < 3; ++r)
        out[r] = baseRotation_[r * 3] * d[0] + baseRotation_[r * 3 + 1] * d[1] + baseRotation_[r * 3 + 2] * d[2];
    return {out[0], out[1], out[2]};
}

// Adds to out, so the caller must clear it first. A door open 50 along x, mounted on one open 100
// along x, ends up at 1.5 m.
void PhysicsLevelDoorImpl::Offset(double out[3]) const {
    const size_t doors = std::min(level_->doors.size(), placement_->doorStates.size());
    int32_t i = index_;
    // The mounted-on chain: at most one step per door, so a loop in the level's data ends.
    for (size_t steps = 0; i >= 0 && size_t(i) < doors && steps <= doors; ++steps) {
        const V3DDOOR& d = level_->doors[size_t(i)];
        const float amount = placement_->doorStates[size_t(i)].phase;
        for (int k = 0; k < 3; ++k)
            out[k] += kAmountToMetres * amount * d.direction[k];
        // For a sliding door this is the index of the door it is mounted on; a negative value ends
        // the chain. Update calls this only for doors without a door model, so the value is not
        // read as an angle here.
        i = d.linkOrAngle;
    }
}

// Built afresh from the model's axes and the current amount, so no error gathers from frame to
// frame. The turn is a four-by-four matrix, hence the steps of 4 in its indices.
void PhysicsLevelDoorImpl::SwingRotation(float out[9]) const {
    const V3DDOOR& door = level_->doors[size_t(index_)];
    float axes[3][3];
    V3D_DoorModelAxes(door, placement_, axes);
    V3DMATRIX turn;
    V3D_MatRotationZ(&turn, V3D_DoorSwing(door, placement_->doorStates[size_t(index_)].phase));
    // The hinge node's world rotation: the base node's, then the hinge's turn.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r * 3 + c] = axes[r][0] * turn.m[c] + axes[r][1] * turn.m[4 + c] + axes[r][2] * turn.m[8 + c];
}

void PhysicsLevelDoorImpl::UpdateSwingGroup() {
    const int32_t state = GetState();
    // States 0 and 4 count as at rest; in any other state the door is moved to the passable group.
    if (state != 0 && state != 4) {
        if (collisionGroup_ != kMovingDoorGroup)
            SetCollisionGroup(kMovingDoorGroup);
        return;
    }
    if (collisionGroup_ == kDoor)
        return;
    float bounds[6];
    actor_->GetWorldBounds(bounds);
    nx::Scene* sdk = scene_ ? scene_->GetSdkScene() : nullptr;
    // Written as a negated comparison so that NaN bounds fail as well as inverted ones. The door
    // then stays passable and the next Update tries again.
    if (!sdk || !(bounds[0] <= bounds[3]))
        return;
    // Bounds from 2 to 4 give a centre of 3 and a half size of 1. The box is aligned to the world
    // axes, so around a door standing at an angle it is larger than the door, and a player merely
    // close by can keep it passable.
    nx::Box box{};
    box.center = {0.5f * (bounds[0] + bounds[3]), 0.5f * (bounds[1] + bounds[4]), 0.5f * (bounds[2] + bounds[5])};
    box.extents = {0.5f * (bounds[3] - bounds[0]), 0.5f * (bounds[4] - bounds[1]), 0.5f * (bounds[5] - bounds[2])};
    for (int k = 0; k < 3; ++k)
        box.rot[k][k] = 1.0f;
    if (!sdk->checkOverlapOBB(box, nx::kAllShapes, 1u << kPlayer))
        SetCollisionGroup(kDoor);
}

// The step time is not used: the pose follows the open amount held in the placement.
void PhysicsLevelDoorImpl::Update(float, bool) {
    if (!inScene_ || !actor_ || actor_->IsPagedOut())
        return;
    if (typed_) {
        // Runs before the amount is tested, so a door that has just shut can still become solid
        // again.
        UpdateSwingGroup();
        // A closed door keeps the pose it has; an open one turns about its hinge, which stays where it was made.
        if (placement_->doorStates[size_t(index_)].phase > 0.0f) {
            float r[9];
            SwingRotation(r);
            const float pose[16] = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, 0, 0, 0, 1};
            actor_->SetGlobalOrientation(pose);
        }
        return;
    }
    double offset[3] = {0, 0, 0};
    Offset(offset);
    // Must come before position_ is overwritten, as the move and GetMotion are both taken from the
    // difference.
    std::copy(position_, position_ + 3, previous_);
    double move[3], moved = 0;
    for (int r = 0; r < 3; ++r) {
        position_[r] = basePosition_[r] + baseRotation_[r * 3] * offset[0] + baseRotation_[r * 3 + 1] * offset[1] +
                       baseRotation_[r * 3 + 2] * offset[2];
        move[r] = position_[r] - previous_[r];
        moved += move[r] * move[r];
    }
    // Compared as squared metres: a step of 1.4 mm (1.96e-6) is below the threshold, one of 1.5 mm
    // (2.25e-6) is above it.
    const bool moves = moved > kMoveThreshold;
    if (!lift_) {
        if (moves)
            actor_->SetPhysicsPosition(position_);
        return;
    }
    for (int r = 0; r < 3; ++r)
        liftOffset_[r] = position_[r] - basePosition_[r];
    // Limits the height of the drawn offset only and then restores its sign: with a travel of 300,
    // -3.02 becomes -3.0. The body itself goes to position_.
    const double magnitude = std::clamp(std::fabs(liftOffset_[2]), double(offsetLimits_[0]), double(offsetLimits_[1]));
    liftOffset_[2] = std::copysign(magnitude, liftOffset_[2]);
    if (moves) {
        // Going down the platform moves before its riders, going up after them, so they never sink into it.
        if (move[2] < 0)
            actor_->SetPhysicsPositionImmediate(position_);
        const double carried[3] = {move[0] * 100.0, move[1] * 100.0, move[2] * 100.0};
        // A rider whose handle no longer resolves is passed over; its entry stays until
        // RemoveRider.
        for (uint32_t rider : riders_)
            if (IPhysicsCharacter* character = PhysicsHandleMgr<IPhysicsCharacter>::Get(rider))
                character->MoveBy(carried, true);
        if (move[2] >= 0)
            actor_->SetPhysicsPositionImmediate(position_);
    }
    // Away from motion the offset comes straight from the door's own amount, height only, so
    // UpdateDoorRenderOffset finds a current value if the lift starts before the next Update.
    if (!IsMovingLift()) {
        const V3DDOOR& d = level_->doors[size_t(index_)];
        liftOffset_[0] = liftOffset_[1] = 0.0;
        liftOffset_[2] = d.direction[2] * placement_->doorStates[size_t(index_)].phase * kAmountToMetres;
    }
}

void PhysicsLevelDoorImpl::UpdateDoorRenderOffset(V3DLEVEL* level, V3DLEVELINST* placement, int door) {
    if (!level || !placement || door < 0 || size_t(door) >= level->doors.size() ||
        size_t(door) >= placement->doorStates.size())
        return;
    V3DDOORSTATE& s = placement->doorStates[size_t(door)];
    const V3DDOOR& d = level->doors[size_t(door)];
    // The table holds other kinds of collidable too, so the cast gives null for a handle that is
    // not a level door's.
    auto* physics =
        dynamic_cast<PhysicsLevelDoorImpl*>(PhysicsHandleMgr<IPhysicsCollidable>::Get(uint32_t(s.eventValue)));
    if (physics && (physics->placement_ != placement || physics->index_ != door))
        physics = nullptr;  // another placement's door, or a handle gone stale
    if (physics && physics->IsMovingLift()) {
        for (int k = 0; k < 3; ++k)
            s.offset[k] = float(physics->liftOffset_[k] * 100.0);
    } else {
        // Doors without a body of their own are drawn as the level moves them.
        for (int k = 0; k < 3; ++k)
            s.offset[k] = d.direction[k] * s.phase;
    }
    // Written last, so until this point GetPreviousState still gives the state seen by the call
    // before.
    if (physics)
        physics->previousState_ = s.state;
}
