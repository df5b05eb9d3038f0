// The local player's chairs, mounting and dismounting, its walks to a point and its answers to the walk's events.
#include <cmath>

#include "game/entities/actor_links.h"
#include "game/entities/animation_controller.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "game/player/player_local.h"
#include "game/player/player_types.h"
#include "game/player/vehicles/vehicle_actor.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_skeleton.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_queries.h"

using namespace playerlocal;

namespace {

// Tested as a bit in CanMount, but Mount assigns it to the new mount's stateFlags as the whole
// word, so that assignment drops the other state bits.
constexpr uint32_t kLifeAlive = 0x1;
// Collision masks of the walk's questions.
constexpr uint32_t kGroundMask = 0x20270;       // terrain, objects, levels, doors, clutter
constexpr uint32_t kPathMask = 0x202E0;         // objects, levels, trees, doors, clutter
constexpr uint32_t kSeatMask = 0x10000004;      // other characters on a seat
constexpr uint32_t kDismountMask = 0x300202F4;  // the path off a mount
// A group number, not a mask: CollideWithGroup turns 23 into the bit 1 << 23, or 0x800000.
constexpr int kChairGroup = 23;
// In centimetres this is 100 km, so PlaceAt finds the ground however far below the point it lies.
constexpr double kUnlimitedRay = 1e7;
// The farthest, in centimetres, that a start point without a usable getting-on animation or path
// may lie from the mount before Mount refuses.
constexpr double kMountReach = 200.0;
constexpr uint32_t kFirstOwnedVehicleHigh = 0xB0000000u;

const char* const kCannotNow = "You can't do that right now.";

// The walk predicates and event branches tell the direction by this test on both ends: false then
// true is getting on, true then false is getting off.
bool RideOrDrive(int32_t stance) {
    return stance == STANCE_RIDINGHORSE || stance == STANCE_DRIVING;
}
bool ChairStance(int32_t stance) {
    return stance == STANCE_SITCHAIR || stance == STANCE_SITCHAIR2;
}

void ChatLine(const char* text) {
    if (ActorLink().addChatMessage)
        ActorLink().addChatMessage("", text, 0, 49);
}
void SystemLine(const char* text) {
    if (WorldUiLink().chatSystemMessage)
        WorldUiLink().chatSystemMessage(text);
}

// The engine's answers.
class EngineSeatPhysics final : public SeatPhysics {
public:
    // Writes hit only when it returns true, so a caller can keep its own height after a miss. An
    // engine that is not initialized counts as a miss.
    bool Ray(const double from[3], const double direction[3], double length, uint32_t groups, double hit[3]) override {
        IPhysicsEngine* engine = IPhysicsEngine::Instance();
        IPhysicsRaycast* ray = engine && engine->IsInitialized() ? engine->GetRaycast() : nullptr;
        if (!ray)
            return false;
        const float origin[3] = {float(from[0]), float(from[1]), float(from[2])};
        const float dir[3] = {float(direction[0]), float(direction[1]), float(direction[2])};
        if (ray->CastRay(origin, dir, groups, float(length)) <= 0)
            return false;
        const PhysicsRaycastHit* first = ray->GetClosestHit();
        if (!first)
            return false;
        for (int i = 0; i < 3; ++i)
            hit[i] = first->gamePoint[i];
        return true;
    }
    // Splits the motion into a unit direction and a length: (0, 0, -260) becomes (0, 0, -1) and
    // 260. The fraction is written only on a hit, so callers start it at 1, the whole way.
    bool Sweep(const double from[3], const double motion[3], double radius, uint32_t groups,
               double* fraction) override {
        IPhysicsEngine* engine = IPhysicsEngine::Instance();
        IPhysicsSweepTest* sweep = engine && engine->IsInitialized() ? engine->GetSweepTest() : nullptr;
        const double length = std::sqrt(motion[0] * motion[0] + motion[1] * motion[1] + motion[2] * motion[2]);
        // Written as a negated comparison so that a NaN length is refused along with zero, before
        // the division below.
        if (!sweep || !(length > 0))
            return false;
        const float origin[3] = {float(from[0]), float(from[1]), float(from[2])};
        const float dir[3] = {float(motion[0] / length), float(motion[1] / length), float(motion[2] / length)};
        if (sweep->Sweep(origin, float(radius), dir, float(length), groups) <= 0)
            return false;
        // The hits are not taken to be in order: the smallest fraction wins, and 1.0 stays if no
        // entry can be read.
        double best = 1.0;
        for (int i = 0; i < sweep->GetHitCount(); ++i)
            if (const PhysicsSweepHit* h = sweep->GetHit(i))
                best = std::fmin(best, double(h->fraction));
        *fraction = best;
        return true;
    }
    // A zero handle and a stale one both count as no body; the sit, mount and dismount checks are
    // skipped on that answer.
    bool HasBody(uint32_t character) override {
        return character && PhysicsHandleMgr<IPhysicsCharacter>::IsValid(character);
    }
    void SetBodyCollision(uint32_t character, bool on) override {
        if (HasBody(character))
            PhysicsHandleMgr<IPhysicsCharacter>::Get(character)->EnableActorCollision(on);
    }
    // The -1 for an absent instance can't equal kChairGroup, so SitOnChair leaves the chair
    // collision alone for such a chair.
    int InstanceGroup(uint32_t instance) override {
        if (!instance || !PhysicsHandleMgr<IPhysicsInstance>::IsValid(instance))
            return -1;
        return PhysicsHandleMgr<IPhysicsInstance>::Get(instance)->GetCollisionGroup();
    }
};

// Not owned: whoever sets it must keep the object alive until it is replaced or reset to null.
SeatPhysics* g_seatPhysics = nullptr;

// Turns a model-frame offset by a heading (tenths of a degree).
void Turn(const double in[3], double heading, double out[3]) {
    // A heading of 900 is 90 degrees, which turns (0, -100) into (100, 0). The arrays in and out
    // must differ, since in[0] is read again after out[0] is written.
    const double a = Radians(heading), c = std::cos(a), s = std::sin(a);
    out[0] = in[0] * c - in[1] * s;
    out[1] = in[0] * s + in[1] * c;
    out[2] = in[2];
}

double DistanceSq(const double a[3], const double b[3]) {
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

void PointTargetAt(Actor* actor) {
    // A cancelled walk may have no mount left to show, so null leaves the current target as it is.
    if (!actor)
        return;
    if (GameWorld* world = TheGameWorld())
        world->target = actor;
    if (WorldUiLink().setTarget)
        WorldUiLink().setTarget(actor);
}

}  // namespace

SeatPhysics& CurrentSeatPhysics() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. Passing null to SetSeatPhysics brings this one back.
    static EngineSeatPhysics engine;
    return g_seatPhysics ? *g_seatPhysics : engine;
}
void SetSeatPhysics(SeatPhysics* physics) {
    g_seatPhysics = physics;
}

// ---- Small parts ----

namespace {

// Collision of the player's physics character with one group.
void CollideWithGroup(int group, bool on) {
    PlayerMover* mover = Mover();
    if (!mover)
        return;
    // Only this group's bit changes; the rest of the mover's mask is kept.
    const uint32_t bit = 1u << group;
    mover->SetGroupMask(on ? (mover->GroupMask() | bit) : (mover->GroupMask() & ~bit));
}

// The whole root displacement of the transition between two stances (the player's animation with the mount's);
// false without one.
bool TransitionOffset(Actor* player, Actor* mount, int32_t from, int32_t to, double out[3]) {
    const V3DCLIP* clip = AnimationController::FindStateAnimation(mount, ANIMSTATE_TRANSITION, player, from, to);
    // The frame rate is a divisor below, so a clip without a positive one counts as no animation.
    // The offset is then untouched, and the zeros Mount starts with stand.
    if (!clip || !clip->anim || clip->anim->frameRate <= 0)
        return false;
    // Length counts frames: 60 frames at 30 per second last 2 seconds, and a root velocity of 50
    // then gives an offset of 100.
    const double seconds = double(clip->length) / double(clip->anim->frameRate);
    for (int i = 0; i < 3; ++i)
        out[i] = double(clip->velocity[i]) * seconds;
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

}  // namespace

// Judged by the stances the walk began with, not the current one, so the answer holds for as long
// as the walk is active.
bool Player::IsMovingToMount() const {
    return moveTo.IsActive() && !RideOrDrive(moveTo.startStance) && RideOrDrive(moveTo.finalStance);
}
bool Player::IsMovingFromMount() const {
    return moveTo.IsActive() && RideOrDrive(moveTo.startStance) && moveTo.finalStance == STANCE_UPRIGHT;
}

void Player::PlaceAt(const double point[3], bool leavingMount) {
    double at[3] = {point[0], point[1], point[2]};
    // The ray begins 150 above the point so that a point slightly under the ground still finds the
    // surface over it. Without a hit the given height is used.
    const double from[3] = {point[0], point[1], point[2] + 150.0};
    const double down[3] = {0, 0, -1};
    double hit[3];
    if (CurrentSeatPhysics().Ray(from, down, kUnlimitedRay, kGroundMask, hit))
        at[2] = hit[2];
    // Pos is written directly here, so neither Actor::SetPosition nor the step that carries the
    // mount along runs for a player leaving a mount in the air.
    if ((stateFlags & kLifeInAir) && leavingMount) {
        Pos = {at[0], at[1], at[2]};
        StorePosition();
        return;
    }
    SetPosition(EntityPos{at[0], at[1], at[2]});
}

void Player::SetPosition(const EntityPos& p) {
    Actor::SetPosition(p);
    // The mount follows its rider only while no walk is active; during a getting-on or getting-off
    // walk it stays where it is.
    if (IsMounted() && !moveTo.IsActive())
        GetMount()->MoveTo(p.x, p.y, p.z, false);
}

void Player::SetPosition(float x, float y, float z) {
    Player::SetPosition(EntityPos{x, y, z});
}

bool Player::IsChairTaken(const double seat[3], float chairHeading) {
    (void)chairHeading;
    return IsChairOccupied(seat, true);
}

// ---- Chairs ----

bool Player::IsChairOccupied(const double seat[3], bool sweep) {
    SeatPhysics& physics = CurrentSeatPhysics();
    const double down[3] = {0, 0, -1};
    const double top[3] = {seat[0], seat[1], seat[2] + 260.0};
    double hit[3];
    // The ray runs from 260 above the seat to 50 below it, so a character is found even if the
    // seat point lies a little above its body.
    if (physics.Ray(top, down, 310.0, kSeatMask, hit))
        return true;
    if (!sweep)
        return false;
    const double walk = AnimationController::GetStateTableSpeed(animationSetName, ANIMSTATE_WALK, STANCE_UPRIGHT);
    // Half a second of walking plus 10: a walk speed of 100 at 100 percent gives 60. The sweep
    // then starts 320 above the seat and ends on the seat point, which also catches somebody
    // standing close beside it.
    const double radius = speedPercent * 0.01 * walk * 0.5 + 10.0;
    const double from[3] = {seat[0], seat[1], seat[2] + 260.0 + radius};
    const double motion[3] = {0, 0, -(260.0 + radius)};
    double fraction = 1;
    return physics.Sweep(from, motion, radius, kSeatMask, &fraction);
}

void Player::SitOnChair(WorldObject* chair, int32_t seatStance) {
    if (!chair)
        return;
    // An active walk is never replaced by a chair request, so the event of the earlier walk can
    // still undo what that walk set up.
    if (seatStance == stance || RideOrDrive(stance) || moveTo.IsActive()) {
        ChatLine(kCannotNow);
        return;
    }
    const double seat[3] = {chair->Pos.x, chair->Pos.y, chair->Pos.z};
    SeatPhysics& physics = CurrentSeatPhysics();
    if (physics.HasBody(physicsCharacter)) {
        // Without a measured height 180 is assumed, since the sweep's start is derived from it.
        const double modelHeight = standingHeight > 0 ? standingHeight : 180.0;
        const double extra = stance == STANCE_PRONE     ? modelHeight - 25.0
                             : stance == STANCE_STEALTH ? 0.1 * modelHeight
                                                        : 0.0;
        const double h = stance == STANCE_PRONE ? modelHeight : modelHeight * 0.5;
        // For an upright player 180 tall, h is 90 and the sweep starts 60 above the feet; the
        // motion takes the same 60 off again and ends at the seat's height. The extra for stealth
        // (18 here) or prone is not taken off, so it lifts the whole path.
        const double from[3] = {Pos.x, Pos.y, Pos.z + (h - 30.0) + extra};
        const double motion[3] = {seat[0] - Pos.x, seat[1] - Pos.y, seat[2] - Pos.z - (h - 30.0)};
        PlayerMover* mover = Mover();
        double fraction = 1;
        // A hit anywhere along the path refuses the chair; the fraction is not used. A player
        // without a physics character skips this test.
        if (physics.Sweep(from, motion, mover ? mover->Radius() : 20.0, kPathMask, &fraction)) {
            SystemLine("There is an obstacle in the way");
            return;
        }
    }
    // Only the narrow ray is asked here, so a character standing beside the chair doesn't block it
    // as it may in IsChairTaken.
    if (IsChairOccupied(seat, false)) {
        SystemLine("The chair is occupied");
        return;
    }
    // Done after the last refusal, because only the walk's events turn the collision back on: a
    // cancelled walk to the chair, or a finished walk that began in a chair stance.
    if (physics.InstanceGroup(chair->physicsInstance) == kChairGroup)
        CollideWithGroup(kChairGroup, false);
    moveTo.Start(seat, stance, this, this, ANIMSTATE_WALK, chair->GetHeading(), seatStance, MoveToPoint::kRequestChair,
                 true);
}

void Player::LeaveChair() {
    // The target is the player's own position, so only the stance changes. The walk starts in the
    // chair stance, which is how OnMoveEvent knows to restore the chair collision when it
    // finishes.
    const double here[3] = {Pos.x, Pos.y, Pos.z};
    moveTo.Start(here, stance, this, this, ANIMSTATE_IDLE, heading, STANCE_UPRIGHT, MoveToPoint::kRequestChair, false);
}

// ---- Walks ----

void Player::MoveToLocation(const double target[3]) {
    const float toward = HeadingToward(target[0] - Pos.x, target[1] - Pos.y);
    // Walked at the walk's speed (an idle walk state has none and would never arrive).
    moveTo.Start(target, stance, this, this, ANIMSTATE_WALK, toward, stance, MoveToPoint::kRequestWalk, true);
}

void Player::WalkToPoint(const double target[3]) {
    const double to[2] = {target[0] - Pos.x, target[1] - Pos.y};
    const double distance = std::hypot(to[0], to[1]);
    double facing[2];
    Facing(heading, facing);
    const bool near = distance < 200.0;
    // Dividing by the distance alone gives the cosine because the facing is used as a unit vector.
    // A target at the player's own spot counts as straight ahead.
    const double cosine = distance > 0 ? (facing[0] * to[0] + facing[1] * to[1]) / distance : 1.0;
    // Rounding can push the cosine just past 1 or -1, where acos would return NaN; the clamp
    // prevents that.
    const double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, cosine)));
    constexpr double kCone = 0.34906587;  // 20 degrees
    int32_t state;
    if (angle <= kCone) {
        state = near ? ANIMSTATE_WALK : ANIMSTATE_RUN;
    } else if (angle >= std::numbers::pi - kCone) {
        // Backing up keeps the facing: the point is behind.
        state = near ? ANIMSTATE_BACK1 : ANIMSTATE_BACK2;
    } else {
        // The sign of the cross product gives the side. Facing (1, 0) with the point at (0, 300)
        // gives an angle of 90 degrees and +300, so left, and beyond 200 that is
        // ANIMSTATE_STRAFE_L2.
        const bool left = facing[0] * to[1] - facing[1] * to[0] > 0;
        state = left ? (near ? ANIMSTATE_STRAFE_L1 : ANIMSTATE_STRAFE_L2)
                     : (near ? ANIMSTATE_STRAFE_R1 : ANIMSTATE_STRAFE_R2);
    }
    // The current heading is passed as the final one: the gait was chosen to suit the facing, so
    // the player doesn't turn.
    moveTo.Start(target, stance, this, this, state, heading, stance, MoveToPoint::kRequestWalk, false);
}

void Player::FacePoint(const double point[3]) {
    // Target and position are the same, so the walk has only the heading to change.
    const double here[3] = {Pos.x, Pos.y, Pos.z};
    moveTo.Start(here, stance, this, this, moveTo.walkState, HeadingToward(point[0] - Pos.x, point[1] - Pos.y), stance,
                 MoveToPoint::kRequestWalk, false);
}

void Player::ResetAirState() {
    if (!(stateFlags & kLifeInAir))
        return;
    // A play-once transition is finished by hand before the walk is cleared, so that its mounting
    // or dismounting steps still run.
    if (transitionPending && (animationFlags & kAnimPlayOnce))
        OnAnimationEnd();
    stateFlags &= ~kLifeInAir;
    if (moveTo.IsActive())
        moveTo.Clear();
}

// ---- Mounting ----

bool Player::CanMount(Actor* candidate) {
    if (!candidate || !(stateFlags & kLifeAlive) || (stateFlags & kLifeInAir))
        return false;
    // A mount that is still landing is refused too, although its in-air bit may already be gone.
    if ((candidate->stateFlags & kLifeInAir) || candidate->animationState == ANIMSTATE_LANDING)
        return false;
    return true;
}

bool Player::IsDismountClear() {
    Actor* m = GetMount();
    SeatPhysics& physics = CurrentSeatPhysics();
    // True also means that nothing could be tested: without a riding stance, a mount, both bodies
    // or a getting-off animation, the dismount isn't held back.
    if (!RideOrDrive(stance) || !m || !physics.HasBody(physicsCharacter) || !physics.HasBody(m->physicsCharacter))
        return true;
    double offset[3], turned[3];
    if (!TransitionOffset(this, m, stance, STANCE_UPRIGHT, offset))
        return true;
    // The animation's displacement is in the mount's frame, so it is turned by the mount's heading
    // before being swept from the mount's position.
    Turn(offset, m->GetHeading(), turned);
    const double from[3] = {m->Pos.x, m->Pos.y, m->Pos.z};
    double fraction = 1;
    return !physics.Sweep(from, turned, 2.0, kDismountMask, &fraction);
}

void Player::Mount(Actor* newMount) {
    PlayerCamera* camera = Camera();
    SeatPhysics& physics = CurrentSeatPhysics();
    // Null means getting off. Both directions only start a walk here; OnMoveEvent and
    // OnAnimationEnd complete the change later.
    if (!newMount) {
        Actor* old = GetMount();
        if (old && IsMounted() && !moveTo.IsActive()) {
            old->MoveTo(Pos.x, Pos.y, Pos.z, false);
            old->SetHeading(heading);
        }
        riding.Clear();
        // A failure left from getting on is kept and skips the test, so the player is then also
        // taken off without an animation. This must run before Character::Mount(nullptr), while
        // the mount can still be read.
        mountPlacementFailed = (mountPlacementFailed || !IsDismountClear()) ? 1 : 0;
        SetMountCollision(false, IsMounted());
        const double here[3] = {Pos.x, Pos.y, Pos.z};
        moveMount = old;
        moveTo.Start(here, stance, this, this, moveTo.walkState, heading, STANCE_UPRIGHT, MoveToPoint::kRequestMount,
                     false);
        if (camera)
            camera->SetMode(camera->GetMode());
        Character::Mount(nullptr);
        return;
    }

    SetMountCollision(true, false);
    mountPlacementFailed = 0;
    const int32_t rideStance = newMount->actorClass == 2 || newMount->IsVehicle() ? STANCE_DRIVING : STANCE_RIDINGHORSE;
    // Where the getting-on animation starts so that it ends on the mount.
    double offset[3] = {0, 0, 0}, turned[3];
    const bool animated = TransitionOffset(this, newMount, stance, rideStance, offset);
    Turn(offset, newMount->GetHeading(), turned);
    // With the mount at (1000, 500) and a turned displacement of (80, 0), the walk ends at (920,
    // 500) and the animation covers the last 80. Without an animation the point is the mount's own
    // position.
    double point[3] = {newMount->Pos.x - turned[0], newMount->Pos.y - turned[1], newMount->Pos.z};
    {
        // Starting 50 above the higher of player and mount keeps the ray from beginning under a
        // slope. If it finds no ground within 500, the mount's height stays.
        const double from[3] = {point[0], point[1], std::fmax(Pos.z, point[2]) + 50.0};
        const double down[3] = {0, 0, -1};
        double hit[3];
        if (physics.Ray(from, down, 500.0, kGroundMask, hit))
            point[2] = hit[2];
    }
    if (physics.HasBody(physicsCharacter) && physics.HasBody(newMount->physicsCharacter)) {
        // The mount's actor collision is off only for the sweep below. Both ways out of this block
        // turn it on again, and a new exit must do the same.
        physics.SetBodyCollision(newMount->physicsCharacter, false);
        const double from[3] = {Pos.x, Pos.y, Pos.z};
        const double motion[3] = {point[0] - Pos.x, point[1] - Pos.y, point[2] - 20.0 - Pos.z};
        double fraction = 1;
        const bool blocked = physics.Sweep(from, motion, 0.1, kPathMask, &fraction);
        // Either case sets the flag that makes OnMoveEvent put the rider straight on the mount. A
        // blocked path also shortens the walk: a motion of 400 stopped at fraction 0.5 ends 200
        // from the player.
        if (!animated || blocked) {
            mountPlacementFailed = 1;
            if (blocked)
                for (int i = 0; i < 3; ++i)
                    point[i] = from[i] + motion[i] * fraction;
            const double at[3] = {newMount->Pos.x, newMount->Pos.y, newMount->Pos.z};
            // Too far to be put on directly. The flag, the mount collision and the body collision
            // are set back before returning, and no walk or mount link has been made yet.
            if (DistanceSq(point, at) > kMountReach * kMountReach) {
                SetMountCollision(false, true);
                mountPlacementFailed = 0;
                ChatLine(kCannotNow);
                PointTargetAt(newMount);
                physics.SetBodyCollision(newMount->physicsCharacter, true);
                return;
            }
        }
        physics.SetBodyCollision(newMount->physicsCharacter, true);
    }
    if (camera) {
        const int mode = camera->GetMode();
        if (mode != PlayerCamera::kFirst && mode != PlayerCamera::kVehicleFirst && mode != 8)
            camera->SetMode(mode);
    }
    newMount->stateFlags = kLifeAlive;
    // Set before the walk starts, because OnMoveEvent takes the mount to board from here.
    moveMount = newMount;
    moveTo.Start(point, stance, this, this, moveTo.walkState, newMount->GetHeading(), rideStance,
                 MoveToPoint::kRequestMount, true);
    Character::Mount(newMount);
}

namespace {

// The player's side of a finished mounting (mounted) or dismounting.
void FinishMountSteps(Player& p, Actor* which, bool mounted) {
    PlayerCamera* camera = Camera();
    // Reached from OnMountChanged and from OnAnimationEnd. Getting on needs an actor, while
    // getting off also works with null: the cast then gives null and no rider is removed.
    if (mounted && which) {
        CurrentSeatPhysics().SetBodyCollision(which->physicsCharacter, true);
        which->EnableCharacterCollision();
        // A rigged vehicle's pebbles: simulated on the hardware path only unless the CPU option is on.
        which->SetGroundEffects(!HookTrue(PlayerHook().vehicleDebrisCpu));
        p.combatMode = 0;
        p.SetMountCollision(true, true);
        p.MoveTo(which->Pos.x, which->Pos.y, which->Pos.z, false);
        // A physics vehicle takes its driver: the player's own physics character goes while it drives.
        if (auto* vehicle = dynamic_cast<VehicleActor*>(which))
            vehicle->AddRider(&p);
        if (camera) {
            const int mode = camera->GetMode();
            if (mode == PlayerCamera::kFirst || mode == PlayerCamera::kVehicleFirst || mode == 8)
                camera->SetMode(PlayerCamera::kVehicleFirst);
        }
    } else if (!mounted) {
        p.riding.Clear();
        // Out of a physics vehicle: the player walks again with a physics character of its own.
        if (auto* vehicle = dynamic_cast<VehicleActor*>(which))
            vehicle->RemoveRider(&p);
        // Otherwise an autorun switched on while riding would carry on as a walk on foot.
        p.input.autorun = false;
        p.SetMountCollision(false, false);
    }
}

void ForceStance(Player& p, int32_t to) {
    // Changes the stance without asking for a transition, for placements that can't play one. An
    // unchanged stance reports nothing.
    const int32_t from = p.stance;
    if (from == to)
        return;
    p.previousStance = from;
    p.stance = to;
    p.OnStanceChanged(from, to);
}

}  // namespace

void Player::OnMountChanged(Actor* newMount) {
    // Read before the base class handles the change: on a dismount newMount is null, and the old
    // mount is needed to release its rider.
    Actor* old = GetMount();
    Character::OnMountChanged(newMount);
    FinishMountSteps(*this, newMount ? newMount : old, newMount != nullptr);
}

void Player::OnAnimationEnd() {
    // The mount, the stances and the pending flag are copied first, since the base call may change
    // them. Getting off is recognized afterwards by a riding start stance and no mount left.
    Actor* before = GetMount();
    const int32_t first = int32_t(transitionStances[0]), second = int32_t(transitionStances[1]);
    const bool pending = transitionPending != 0;
    Character::OnAnimationEnd();
    if (!pending)
        return;
    if (!RideOrDrive(first) && RideOrDrive(second) && GetMount())
        FinishMountSteps(*this, GetMount(), true);
    else if (RideOrDrive(first) && !GetMount())
        FinishMountSteps(*this, before, false);
}

void Player::OnMountGone(Actor* gone) {
    // Read before the base call, which may end the link that the answer depends on.
    const bool wasRiding = IsMounted();
    // Forgotten first: the cancelled walk must not point anything at the mount that goes.
    if (moveMount == gone)
        moveMount = nullptr;
    if (IsMovingToMount() || IsMovingFromMount())
        moveTo.Stop(true);
    Character::OnMountGone(gone);
    riding.Clear();
    SetMountCollision(false, true);
    if (wasRiding)
        SetHeading(heading);
}

bool Player::OnMoveEvent(MoveEventHolder& holder) {
    const MoveEvent* event = holder.event;
    // The result is false on every path, handled or not; callers learn nothing from it.
    if (!event)
        return false;
    switch (event->kind) {
        case kMoveFinalPhase:
            if (RideOrDrive(event->finalStance) && event->requestKind == MoveToPoint::kRequestMount) {
                // The mount is taken into a local and the walk cleared before any stance change,
                // so the steps below run with no walk active and moveMount already empty.
                Actor* m = moveMount;
                moveMount = nullptr;
                moveTo.Clear();
                if (!m)
                    break;
                if (mountPlacementFailed != 1) {
                    SetStance(event->finalStance, true, m);
                    // Without a getting-on animation nothing would end the transition: it ends now. A stance change
                    // that started no transition at all is finished here too (the rider boards at once).
                    if (transitionPending && !(animationFlags & kAnimPlayOnce))
                        OnAnimationEnd();
                    else if (!transitionPending && stance == event->finalStance)
                        OnMountChanged(m);
                } else {
                    // No animation carries the player over, so it is moved onto the mount and the
                    // stance is forced. OnMountChanged then does the boarding that a transition's
                    // end would have done.
                    MoveTo(m->Pos.x, m->Pos.y, m->Pos.z, false);
                    ForceStance(*this, event->finalStance);
                    OnMountChanged(m);
                }
            } else if (RideOrDrive(event->startStance) && event->finalStance == STANCE_UPRIGHT &&
                       event->requestKind == MoveToPoint::kRequestMount) {
                moveMount = nullptr;
                moveTo.Clear();
                // Only a dismount without a usable path is completed here; otherwise just the walk
                // is cleared. The in-air bit is taken from both rider and mount.
                if (mountPlacementFailed == 1 && IsMounted()) {
                    Actor* m = GetMount();
                    ForceStance(*this, STANCE_UPRIGHT);
                    stateFlags &= ~kLifeInAir;
                    m->stateFlags &= ~kLifeInAir;
                    OnMountChanged(nullptr);
                    mountPending = 1;
                }
            }
            break;
        case kMoveFinished:
            // A walk that started seated has finished, so the player is out of the chair. Sitting
            // down from another stance doesn't match, and the chair collision stays off while
            // seated.
            if (ChairStance(event->startStance))
                CollideWithGroup(kChairGroup, true);
            break;
        case kMoveCancelled:
            if (RideOrDrive(event->finalStance) && !RideOrDrive(event->startStance)) {
                // The walk to a mount ended short: the link made for it ends, the target window shows the mount.
                Actor* m = moveMount;
                moveMount = nullptr;
                // True only when the link exists but the player isn't riding yet; a mount that is
                // already ridden must not be released here.
                if (m && GetMount() == m && !IsMounted()) {
                    ReleaseMountWatch(this);
                    SetMountCollision(false, true);
                }
                PointTargetAt(m);
                if (PlayerCamera* camera = Camera(); camera && camera->GetMode() == PlayerCamera::kFollow)
                    camera->SetMode(PlayerCamera::kGow);
            } else if (ChairStance(event->finalStance)) {
                // A walk to a chair that ends short gives the chairs their collision back.
                CollideWithGroup(kChairGroup, true);
            }
            break;
        default:
            break;
    }
    return false;
}
