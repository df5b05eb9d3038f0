// A physics character's moves: the game's move in centimetres turned into a controller move, the plain move, the
// move on a lift, and the correction that keeps a character against a climbing surface.
#include <cmath>

#include "physics/character/character_local.h"
#include "physics/character/physics_character.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/level_door.h"
#include "physics/engine/physics_queries.h"
#include "physics/engine/physics_pageable.h"

namespace {

// Turns the game's moves, given in centimetres, into controller moves in metres. Both entry points
// reject a character outside the scene and a non-finite displacement, then hand over to a
// dispatcher that picks the lift path or the plain path. Each path sets the controller's move
// switch, lets the surface correction rewrite the displacement by reference, and only then moves
// the controller, so that order matters. The paths share the contact flags, the attach mode, the
// platform handle and the hits of the last ray cast, which must be read before the next cast.
IPhysicsLevelDoor* DoorByHandle(uint32_t handle) {
    return dynamic_cast<IPhysicsLevelDoor*>(PhysicsHandleMgr<IPhysicsCollidable>::Get(handle));
}

}  // namespace

// Takes the displacement itself, in cm. A pending door push is left waiting here; Move applies it.
void PhysicsCharacterImpl::MoveBy(const double w[3], bool jumping) {
    if (!IsInScene())
        return;
    const PhysicsVec3 d{static_cast<float>(w[0]) * 0.01f, static_cast<float>(w[1]) * 0.01f,
                        static_cast<float>(w[2]) * 0.01f};
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z))
        return;
    MoveDispatch(d, jumping);
}

// Subtracts in double before narrowing to float, so a small step far from the origin keeps its
// precision: 1000002.5 - 1000000 gives 2.5 cm, then 0.025 m.
void PhysicsCharacterImpl::Move(const double target[3], const double start[3], bool jumping) {
    if (!IsInScene())
        return;
    PhysicsVec3 d;
    float* out = &d.x;
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<float>(target[i] - start[i]) * 0.01f;
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z))
        return;
    if (pendingOffset_[0] != 0 || pendingOffset_[1] != 0 || pendingOffset_[2] != 0) {
        // A door's push, applied at the start of the next move.
        if (nx::Controller* c = LiveController()) {
            const nx::ExtendedVec3& p = c->getPosition();
            c->setPosition({p.x + pendingOffset_[0], p.y + pendingOffset_[1], p.z + pendingOffset_[2]});
        }
        // Cleared even when no live controller took the push, so a stale push cannot shift a later
        // one.
        pendingOffset_[0] = pendingOffset_[1] = pendingOffset_[2] = 0;
    }
    MoveDispatch(d, jumping);
}

// Handle 0 means no platform. The plain-move option forces the plain path even while a handle is
// held.
void PhysicsCharacterImpl::MoveDispatch(PhysicsVec3 d, bool jumping) {
    if (platformHandle_ != 0 && !(moveOptions_ & kMoveOptionPlainMove))
        PlatformMove(d, jumping);
    else
        PlainMove(d);
}

// Takes metres. Answers the controller's collision flags, or 0 without a live controller, which
// looks the same as a move that touched nothing.
uint32_t PhysicsCharacterImpl::ControllerMove(PhysicsVec3 d, uint32_t groups) {
    nx::Controller* c = LiveController();
    uint32_t flags = 0;
    if (!c)
        return 0;
    c->move({d.x, d.y, d.z}, groups, kMinDist, flags, 1.0f);
    if (IPhysicsScene* scene = GetScene())
        scene->SetControllersDirty(true);
    return flags;
}

void PhysicsCharacterImpl::PlainMove(PhysicsVec3 d) {
    nx::Controller* c = LiveController();
    if (!c)
        return;
    const PhysicsVec3 p = ControllerPosition();
    // With nothing below, only the moving-lift mark is dropped. The platform handle stays, so the
    // next move can still take the lift path.
    if (Cast(p, {0, 0, -1}, moveGroups_, groundRayLength_) == 0) {
        onMovingLift_ = false;
    } else if (indoors_ && platformHandle_ != 0) {
        // Indoors, ground that is not a door or lift ends the ride.
        const PhysicsRaycastHit* first = raycast_->GetHit(0);
        if (!first || !first->owner || first->owner->GetCollisionGroup() != kDoor)
            LeavePlatform();
    }
    c->setMoveSwitch((moveOptions_ & kMoveOptionSwitch) != 0);
    const bool applied = SurfaceCorrection(d);
    const uint32_t flags = ControllerMove(d, moveGroups_);
    if (flags & nx::kControllerCollisionUp)
        contacts_.contactFlags |= kContactHead;
    // The side bit here comes from the correction having pushed the character, not from the flags
    // of the controller move.
    if (applied)
        contacts_.contactFlags |= kContactSide;
}

void PhysicsCharacterImpl::PlatformMove(PhysicsVec3 d, bool jumping) {
    nx::Controller* c = LiveController();
    if (!c)
        return;
    uint32_t groups = moveGroups_;
    if (jumping) {
        // Rising off the lift: no collision with it on the way up.
        if (d.z > 0)
            groups &= ~(1u << kDoor);
    } else {
        const PhysicsVec3 p0 = ControllerPosition();
        const PhysicsVec3 target = p0 + d;
        const PhysicsVec3 n = Normalized(d);
        // Only a move within about 22 degrees of straight down (acos 0.925) is fitted to the lift.
        // A zero move normalizes to zero and so is not fitted.
        if (-n.z > 0.925f) {
            IPhysicsLevelDoor* lift = DoorByHandle(platformHandle_);
            const PhysicsRaycastHit* first = Cast(target, {0, 0, -1}, moveGroups_, groundRayLength_) > 0
                                                 ? raycast_->GetHit(0)
                                                 : nullptr;
            PhysicsVec3 surface;
            // With d.z -0.05, a hit 0.90 below the target and a foot offset of 0.95, d.z becomes
            // 0: the surface is already one foot offset below the present centre.
            if (first && first->owner && first->owner->GetCollisionGroup() == kDoor) {
                // One foot offset above the surface the ray meets.
                d.z = d.z - first->distance + footOffset_;
            } else if (lift && FindPlatformSurface(lift, target, surface)) {
                // The character has to be raised to the lift's surface, so the lift's group is
                // left out of this move and cannot block it.
                if (surface.z > p0.z)
                    groups &= ~(1u << kDoor);
                d = surface - p0;
            } else {
                // Neither the ray nor the lift itself gave a surface, so the ride ends and d stays
                // as asked.
                LeavePlatform();
            }
            contacts_.contactFlags |= kContactStanding;
        }
    }
    c->setMoveSwitch((moveOptions_ & kMoveOptionSwitch) != 0);
    const bool applied = SurfaceCorrection(d);
    ControllerMove(d, groups);
    if (applied)
        contacts_.contactFlags |= kContactSide;
}

// The lift's own surface under the target: down from the lift's height, else up from the bottom of its range, then
// down again from 2 m above what was found, else from the top of the range. The point found is raised by half the
// character's height.
bool PhysicsCharacterImpl::FindPlatformSurface(IPhysicsLevelDoor* lift, const PhysicsVec3& target, PhysicsVec3& out) {
    IPhysicsActor* actor = lift->GetActor(0);
    if (!actor)
        return false;
    float at[3];
    actor->GetPhysicsPosition(at);
    float lowest = 0, highest = 0;
    lift->GetLiftRange(lowest, highest);
    const uint32_t doors = 1u << kDoor;
    // Casts against the door group alone and accepts only a hit owned by this lift, so another
    // door on the same line does not count.
    auto liftHit = [&](PhysicsVec3 from, PhysicsVec3 dir, PhysicsVec3& point) {
        if (Cast(from, dir, doors, groundRayLength_) == 0)
            return false;
        const PhysicsRaycastHit* hit = raycast_->GetHitByOwner(lift);
        if (!hit)
            return false;
        point = {hit->point[0], hit->point[1], hit->point[2]};
        return true;
    };
    PhysicsVec3 found;
    // The upward ray runs only if the downward one misses. Either result is just a starting height
    // for the second search.
    if (!liftHit({target.x, target.y, at[2]}, {0, 0, -1}, found) &&
        !liftHit({target.x, target.y, lowest}, {0, 0, 1}, found))
        return false;
    PhysicsVec3 surface;
    // An upward ray meets the underside, so the top is looked for from above: with an underside at
    // 3.0 and a top at 3.2, the ray from 5.0 finds 3.2, and a height of 1.8 gives an out.z of 4.1.
    if (!liftHit({found.x, found.y, found.z + 2.0f}, {0, 0, -1}, surface) &&
        !liftHit({found.x, found.y, highest}, {0, 0, -1}, surface))
        return false;
    out = {surface.x, surface.y, surface.z + height_ * 0.5f};
    return true;
}

// Adjusts d so the character keeps its distance from the surface it is attached to, and stops it
// at obstacles along that surface. Answers true only when a non-zero push was added to d.
bool PhysicsCharacterImpl::SurfaceCorrection(PhysicsVec3& d) {
    nx::Controller* c = LiveController();
    if (!IsInScene() || attachMode_ == kAttachNone || !c)
        return false;
    const float z0 = d.z;
    lastCorrection_ = {0, 0, 0};
    // Downward motion is set aside while the correction is worked out; z0 brings it back at the
    // end.
    if (d.z < 0)
        d.z = 0;
    if (attachMode_ == kAttachMode3)
        contacts_.wallNormal = {std::cos(heading_ - kHalfPi), std::sin(heading_ - kHalfPi), 0};
    const PhysicsVec3 n = contacts_.wallNormal;
    const float k = Dot(n, d);
    // r points the way the move goes along the wall normal, so the probe looks where the character
    // is heading. Within 0.001 of zero it keeps the normal's own direction.
    const PhysicsVec3 r = k < -0.001f ? n * -1.0f : n;
    const float t = std::fabs(k);
    // The climb axis: up, or up along the surface when it leans.
    PhysicsVec3 u{0, 0, 1};
    // Removes the part of up that lies along the normal. For n = (0.6, 0, 0.8) this gives u =
    // (-0.8, 0, 0.6), at right angles to n.
    if (std::fabs(n.z) > 0.02f)
        u = Normalized(PhysicsVec3{0, 0, 1} - n * n.z);
    const PhysicsVec3 p = ControllerPosition();
    const float hx = halfExtents_.x, hy = halfExtents_.y, hz = halfExtents_.z;
    PhysicsVec3 o = p;
    float length = 0, side = 0;
    // Each length is the distance to keep plus t, the travel along the normal, so the probe covers
    // where the move will end. side is how far ahead along the surface must be free.
    switch (attachMode_) {
    case kAttachMode1:
        o = p + u * (hz * 0.5f);
        length = hy * 1.2f + t;
        side = hx * 1.5f;
        break;
    case kAttachMode2:
        if (platformHandle_ == 0)
            o = p + u * (hz * 0.7f);
        length = t + hz * 1.2f;
        side = hx * 0.25f;
        break;
    default:
        length = t + hy * 3.0f;
        side = hx * 0.5f;
        break;
    }
    bool hit = Cast(o, r, moveGroups_, length) > 0;
    bool cancelled = false;
    PhysicsVec3 m{0, 0, 0};
    float h = 0;
    bool taken = false;
    // The move runs along the wall, so its direction does not tell which side the surface is on;
    // with nothing ahead, the other side is tried.
    if (!hit && t < 1e-6f) {
        hit = Cast(o, r * -1.0f, moveGroups_, length) > 0;
    } else if (hit && t < 1e-6f) {
        const PhysicsRaycastHit* closest = raycast_->GetClosestHit();
        // Normal and distance are copied now because the cast below replaces the hits. If that
        // cast also hits, the character has surfaces on both sides and gets no push.
        m = {closest->normal[0], closest->normal[1], closest->normal[2]};
        h = closest->distance;
        taken = true;
        cancelled = Cast(o, r * -1.0f, moveGroups_, length) > 0;
    }
    bool applied = false;
    if (hit && !cancelled) {
        if (!taken) {
            const PhysicsRaycastHit* closest = raycast_->GetClosestHit();
            m = {closest->normal[0], closest->normal[1], closest->normal[2]};
            h = closest->distance;
        }
        // Flattened so that a surface facing partly upward cannot lift the character.
        if (m.z > 0)
            m = Normalized(PhysicsVec3{m.x, m.y, 0});
        // In kAttachMode1 with halfExtents_.y 0.3 and t 0.05, length is 0.41. A surface squarely
        // ahead at 0.38 gives a push of 0.03 away from it, and after the move the gap is 0.38 -
        // 0.05 + 0.03 = 0.36, which is 1.2 times 0.3.
        const PhysicsVec3 correction = m * (-Dot(m, r) * (length - h));
        if (Dot(correction, correction) > 0) {
            d = d + correction;
            applied = true;
        }
        lastCorrection_ = correction;
    }
    if (Dot(d, d) > 1e-6f) {
        auto cross = [](PhysicsVec3 a, PhysicsVec3 b) {
            return PhysicsVec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        };
        // s1 and s2 span the plane of the surface, so v is the direction of d within it.
        const PhysicsVec3 s1 = Normalized(cross(u, m));
        const PhysicsVec3 s2 = Normalized(cross(m, s1));
        const PhysicsVec3 v = Normalized(s1 * Dot(s1, d) + s2 * Dot(s2, d));
        // Looks along the surface from 2 cm in front of it. An obstacle within side removes the
        // whole movement along v and leaves the rest of d.
        if (Cast(o + r * (h - 0.02f), v, moveGroups_, side) > 0)
            d = d - v * Dot(v, d);
    }
    const IPhysicsLevelDoor* lift = DoorByHandle(platformHandle_);
    // The attachment ends when a falling character has no other movement left, or when its
    // platform is a moving lift.
    if ((Dot(d, d) < 1e-6f && z0 < 0) || (lift && lift->IsMovingLift()))
        attachMode_ = kAttachNone;
    // Restores the fall set aside above and keeps the correction from raising the character more
    // than was asked.
    if (z0 < d.z)
        d.z = z0;
    return applied;
}
