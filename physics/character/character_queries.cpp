// A physics character's questions about its surroundings: ground, lift surfaces, slopes, walls, room ahead, above
// and to the sides, the step off a character it stands on, and its settling on the ground. Units are the scene's
// (metres) unless a name says cm.
#include <cmath>

#include "physics/character/character_local.h"
#include "physics/character/physics_character.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_queries.h"
#include "physics/objects/physics_actor.h"

// ---- Primitives ----------------------------------------------------------------------------------------------------

int32_t PhysicsCharacterImpl::Cast(PhysicsVec3 o, PhysicsVec3 d, uint32_t groups, float length) {
    // Answers the number of hits, 0 without a raycaster. The hits stay in raycast_ until the next
    // cast, so callers copy what they need before casting again.
    if (!raycast_)
        return 0;
    return raycast_->CastRayPhysics(o.x, o.y, o.z, d.x, d.y, d.z, groups, length);
}

// True means clear, with out set to the full length; false means out holds the distance of the
// closest hit. A character outside the scene counts as clear.
bool PhysicsCharacterImpl::RayDistance(PhysicsVec3 o, PhysicsVec3 d, uint32_t groups, float length, float& out) {
    if (IsInScene() && Cast(o, d, groups, length) > 0) {
        out = raycast_->GetClosestHit()->distance;
        return false;
    }
    out = length;
    return true;
}

// Leaves its hits in sweepReport_ for the caller to read after a true answer. A box character gets
// false, and groups 0 stands for the character's own move groups.
bool PhysicsCharacterImpl::SweepCapsule(PhysicsVec3 start, float radius, PhysicsVec3 motion, uint32_t groups) {
    IPhysicsScene* scene = GetScene();
    if (kind_ != kCapsuleController || !IsInScene() || !scene || !scene->GetSdkScene())
        return false;
    sweepReport_.hits.clear();
    // Both end points are the same, so the swept shape is a sphere of this radius, not the
    // character's full capsule.
    const nx::Capsule capsule{{start.x, start.y, start.z}, {start.x, start.y, start.z}, radius};
    scene->GetSdkScene()->linearCapsuleSweep(capsule, {motion.x, motion.y, motion.z},
                                             nx::kSweepStatics | nx::kSweepDynamics, this, 0, nullptr,
                                             &sweepReport_, groups ? groups : moveGroups_);
    return !sweepReport_.hits.empty();
}

// The box counterpart of SweepCapsule: a capsule character gets false, and the move groups are
// fixed.
bool PhysicsCharacterImpl::SweepBox(PhysicsVec3 half, PhysicsVec3 centre, const float rotation[3][3],
                                    PhysicsVec3 motion) {
    IPhysicsScene* scene = GetScene();
    if (kind_ != kBoxController || !IsInScene() || !scene || !scene->GetSdkScene())
        return false;
    sweepReport_.hits.clear();
    nx::Box box{{centre.x, centre.y, centre.z}, {half.x, half.y, half.z}, {}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            box.rot[r][c] = rotation[r][c];
    scene->GetSdkScene()->linearOBBSweep(box, {motion.x, motion.y, motion.z}, nx::kSweepStatics | nx::kSweepDynamics,
                                         this, 0, nullptr, &sweepReport_, moveGroups_);
    return !sweepReport_.hits.empty();
}

// ---- Ground and lifts ----------------------------------------------------------------------------------------------

bool PhysicsCharacterImpl::GetPlatformHeight(double& outCm) {
    if (!IsInScene() || !LiveController())
        return false;
    const PhysicsVec3 p = ControllerPosition();
    // The ray starts half its length above the centre, so it covers equal distances above and
    // below it.
    const int32_t count = Cast({p.x, p.y, p.z + groundRayLength_ * 0.5f}, {0, 0, -1}, 1u << kDoor, groundRayLength_);
    if (count <= 0)
        return false;
    // Hits are compared in cm and the one nearest the centre's height wins, not the topmost. With
    // the centre at 100 and surfaces at 250 and 10, the gaps are 150 and 90, so 10 is answered.
    const double reference = 100.0 * p.z;
    double best = 0, bestGap = INFINITY;
    for (int32_t i = 0; i < count; ++i) {
        const PhysicsRaycastHit* hit = raycast_->GetHit(i);
        const double gap = std::fabs(hit->gamePoint[2] - reference);
        if (gap < bestGap) {
            bestGap = gap;
            best = hit->gamePoint[2];
        }
    }
    outCm = best;
    return true;
}

bool PhysicsCharacterImpl::IsGroundWithinReach(uint32_t groups) {
    if (!IsInScene())
        return false;
    // A box character in the scene passes without a cast.
    if (kind_ == kBoxController)
        return true;
    if (!LiveController())
        return false;
    // A round bottom resting on a slope touches it off centre, which leaves radius * (1 / cosine -
    // 1) of air straight below. With a limit of 0.5 and a radius of 0.3 that is 0.3 m, plus 0.1 m
    // of tolerance. The test for a positive limit avoids dividing by zero.
    const float extra = slopeLimit_ > 0 ? (1.0f / slopeLimit_ - 1.0f) * radius_ + 0.1f : 0.1f;
    return Cast(ControllerPosition(), {0, 0, -1}, groups, footOffset_ + extra) > 0;
}

// Takes the wanted centre in metres and moves the controller there, corrected for the ground when
// the ray finds some. Without ground below, the wanted centre is used unchanged.
void PhysicsCharacterImpl::PlaceOnGround(const double centre[3]) {
    nx::Controller* c = LiveController();
    if (!c || !c->getActor())
        return;
    PhysicsVec3 q{static_cast<float>(centre[0]), static_cast<float>(centre[1]), static_cast<float>(centre[2])};
    const nx::Mat34 pose = c->getActor()->getGlobalPose();
    PhysicsVec3 down{0, 0, -1};
    float lift = height_ * 0.5f, probe = 2.0f * footOffset_, back = footOffset_;
    if (kind_ == kBoxController) {
        // The third column of the pose is the box's own z axis, so a tilted box probes along its
        // own down direction.
        down = Normalized({-pose.m[0][2], -pose.m[1][2], -pose.m[2][2]});
        lift = halfExtents_.z;
        probe = 2.5f * halfExtents_.z;
        back = -down.z * halfExtents_.z;
    }
    if (Cast(q + PhysicsVec3{0, 0, lift}, down, moveGroups_, probe) > 0) {
        const PhysicsRaycastHit hit = *raycast_->GetHit(0);
        // The height the centre would have when resting on the point hit.
        const float e = hit.point[2] + back;
        // A centre at or above the resting height over perfectly flat ground is kept as it is.
        // Only one that would sink in, or that stands over a slope, needs the sweep.
        if (e > q.z || hit.normal[2] < 1.0f) {
            if (kind_ == kCapsuleController) {
                // The sphere's top starts two foot offsets above the ground hit, and the sweep
                // goes down by the same amount, so the sphere can meet ground that the thin ray
                // missed.
                const PhysicsVec3 start{q.x, q.y, hit.point[2] + 2.0f * footOffset_ - radius_};
                if (SweepCapsule(start, radius_, down * (2.0f * footOffset_), moveGroups_))
                    q.z = sweepReport_.hits[0].point.z + footOffset_ + 0.005f;
            } else {
                const PhysicsVec3 hitPoint{hit.point[0], hit.point[1], hit.point[2]};
                const PhysicsVec3 b = hitPoint - down * (2.0f * halfExtents_.z);
                if (SweepBox(halfExtents_, b, pose.m, down * (1.5f * halfExtents_.z))) {
                    const nx::Vec3& impact = sweepReport_.hits[0].point;
                    // How far the box may travel from b before its lower face is 5 mm short of the
                    // impact. For an upright box with a half height of 0.9 on flat ground, b is
                    // 1.8 up, k is 1.8 - 0.9 - 0.005 = 0.895, and the centre ends 0.905 above the
                    // ground.
                    const float k = Dot(PhysicsVec3{impact.x, impact.y, impact.z} - b, down) - halfExtents_.z - 0.005f;
                    q = b + down * k;
                }
            }
        }
    }
    c->setPosition({q.x, q.y, q.z});
}

// ---- Slopes and walls ----------------------------------------------------------------------------------------------

bool PhysicsCharacterImpl::UpdateSlide(float timeStep, float outCm[3], const double lastMove[3], float wish[3],
                                       bool slidingHint) {
    // Zeroed first, so an early false answer still leaves a valid, empty displacement.
    outCm[0] = outCm[1] = outCm[2] = 0;
    IPhysicsScene* scene = GetScene();
    if (!IsInScene() || !scene)
        return false;
    float gravity[3];
    scene->GetGravity(gravity);
    // Value-initialized, so both frictions stay 0 when the contact's material is not found.
    SlideInput in{};
    in.timeStep = timeStep;
    in.gravity = std::sqrt(gravity[0] * gravity[0] + gravity[1] * gravity[1] + gravity[2] * gravity[2]);
    in.slopeLimit = slopeLimit_;
    in.lastMove = {static_cast<float>(lastMove[0]), static_cast<float>(lastMove[1]), static_cast<float>(lastMove[2])};
    in.slidingHint = slidingHint;
    // Has to be read before the slide step below, which resets the slope record holding this
    // index.
    if (nx::Material* material = scene->GetSdkScene()->getMaterialFromIndex(contacts_.slope.material)) {
        nx::MaterialDesc desc;
        material->saveToDesc(desc);
        in.staticFriction = desc.staticFriction;
        in.dynamicFriction = desc.dynamicFriction;
    }
    PhysicsVec3 w{wish[0], wish[1], wish[2]}, out;
    // The leading :: selects the free function; a plain call would find this method's own name
    // first.
    const bool sliding = ::UpdateSlide(contacts_.slope, slide_, in, w, out);
    // The wish goes back to the caller as well, since the step may have taken out its uphill part.
    wish[0] = w.x, wish[1] = w.y, wish[2] = w.z;
    outCm[0] = out.x, outCm[1] = out.y, outCm[2] = out.z;
    return sliding;
}

// The tolerance, in cm/s, lowers the threshold: a tolerance of 10 answers true from 490 upward.
bool PhysicsCharacterImpl::IsSlidingAtMaxSpeed(float tolerance) const {
    return IsInScene() && Length(slide_.velocity) >= kMaxSlideSpeed - tolerance;
}

bool PhysicsCharacterImpl::CheckWallOverlap(bool lowered) {
    nx::Controller* c = LiveController();
    IPhysicsScene* scene = GetScene();
    // A wall normal left at zero, or well short of unit length, means there is no usable wall
    // direction.
    if (!c || !scene || !contacts_.wallContact || !(Length(contacts_.wallNormal) > 0.9f))
        return false;
    // The test box sits 10 cm from the character along the wall normal and takes the actor's
    // rotation.
    const PhysicsVec3 centre = ControllerPosition() + contacts_.wallNormal * 0.1f;
    nx::Box box{{centre.x, centre.y, centre.z}, {halfExtents_.x, halfExtents_.y, halfExtents_.z}, {}};
    if (lowered)
        box.extents.z -= std::fmin(halfExtents_.z * 0.5f, 0.3f);
    const nx::Mat34 pose = c->getActor()->getGlobalPose();
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            box.rot[r][col] = pose.m[r][col];
    return scene->GetSdkScene()->checkOverlapOBB(box, nx::kAllShapes, contacts_.wallGroups);
}

// ---- Room around ---------------------------------------------------------------------------------------------------

bool PhysicsCharacterImpl::SweepAround(const float offsetCm[3], float io[3], uint32_t groups, bool fullRadius) {
    if (!IsInScene() || !LiveController())
        return false;
    const PhysicsVec3 p = ControllerPosition();
    // The offset is measured from the feet, hence the foot offset taken off the centre's height.
    const PhysicsVec3 start{p.x + offsetCm[0] * 0.01f, p.y + offsetCm[1] * 0.01f, p.z + offsetCm[2] * 0.01f - footOffset_};
    const PhysicsVec3 motion{io[0] * 0.01f, io[1] * 0.01f, io[2] * 0.01f - footOffset_};
    const bool blocked = SweepCapsule(start, fullRadius ? radius_ : 0.5f * radius_, motion, groups);
    // With the full radius only the yes or no matters, and io still holds the caller's motion.
    if (blocked && fullRadius)
        return true;
    if (blocked) {
        const nx::Vec3& n = sweepReport_.hits[0].normal;
        // A contact that is nearly all floor or ceiling does not count as blocked. Otherwise io
        // becomes the horizontal unit normal: (0.6, 0, 0.8) gives (1, 0, 0).
        if (n.x * n.x + n.y * n.y > 0.0001f) {
            const PhysicsVec3 h = Normalized(PhysicsVec3{n.x, n.y, 0});
            io[0] = h.x, io[1] = h.y, io[2] = 0;
            return true;
        }
    }
    io[0] = io[1] = io[2] = 0;
    return false;
}

bool PhysicsCharacterImpl::SweepFrom(const float startCm[3], const float motionCm[3], float radiusCm,
                                     uint32_t groups) {
    IPhysicsScene* scene = GetScene();
    if (!IsInScene() || !scene)
        return false;
    // The start is a game position and goes through the scene's conversion; the motion and radius
    // are plain lengths, so scaling to metres is enough.
    const double game[3] = {startCm[0], startCm[1], startCm[2]};
    ScenePosition at;
    GameToPhysicsPosition(game, scene, &at);
    const PhysicsVec3 start{static_cast<float>(at.physics[0]), static_cast<float>(at.physics[1]),
                            static_cast<float>(at.physics[2])};
    return SweepCapsule(start, radiusCm * 0.01f, {motionCm[0] * 0.01f, motionCm[1] * 0.01f, motionCm[2] * 0.01f},
                        groups);
}

// With x 0 this looks for a character underfoot, moves off it and settles on the ground. With
// another x it only settles, casting from x + 0.5 above the centre. True means a step was made;
// settling alone answers false.
bool PhysicsCharacterImpl::StepOffCharacter(float x) {
    nx::Controller* c = LiveController();
    if (!IsInScene() || !c)
        return false;
    PhysicsVec3 p = ControllerPosition();
    const float above = x != 0 ? x + 0.5f : footOffset_;
    int32_t count = Cast({p.x, p.y, p.z + above}, {0, 0, -1}, kStepOffMask, kUnlimitedRay);
    bool stepped = false;
    const PhysicsRaycastHit* first = count > 0 ? raycast_->GetHit(0) : nullptr;
    if (x == 0 && first && first->owner && IsCharacterGroup(first->owner->GetCollisionGroup())) {
        IPhysicsCollidable* support = first->owner;
        const int32_t supportGroup = support->GetCollisionGroup();
        // Depth of the support's top below the centre, plus 5 cm so the low probes run inside the
        // support. This and the owner are taken before the probing casts replace the hits.
        const float f = first->distance - above + 0.05f;
        const float r = radius_;
        // Each pair is a sideways offset and a depth below the centre: three across the support's
        // top, then one half a foot offset below the centre and one the same distance above it.
        const float probes[5][2] = {{-r, f}, {0, f}, {r, f}, {0, footOffset_ * 0.5f}, {0, -footOffset_ * 0.5f}};
        const bool mount = supportGroup == kMount || supportGroup == kPlayerMount;
        // The order is a preference, since a good enough direction ends the search. Over a mount
        // the quarter turn comes first; over others straight ahead, then straight back.
        const float turns[4] = {mount ? kHalfPi : 0.0f, mount ? 0.0f : 3.14159265f, mount ? 3.14159265f : kHalfPi,
                                -kHalfPi};
        PhysicsVec3 bestDir{0, 0, 0};
        float bestGap = 0, bestA = 0;
        bool early = false;
        for (float turn : turns) {
            const float angle = heading_ - kHalfPi + turn;
            const PhysicsVec3 dir{std::cos(angle), std::sin(angle), 0};
            const PhysicsVec3 side{-std::sin(angle), std::cos(angle), 0};
            int32_t largest = 0;
            float gap = INFINITY, a = 0;
            for (const auto& probe : probes) {
                const PhysicsVec3 q = p + side * probe[0] - PhysicsVec3{0, 0, probe[1]};
                // Cast inward from 5 m out, so with hits in order of distance the last one is
                // nearest the character. If that is not the support, this probe says nothing about
                // leaving it.
                const int32_t n = Cast(q + dir * 5.0f, dir * -1.0f, kStepOffMask, 5.0f);
                if (n <= 0 || raycast_->GetHit(n - 1)->owner != support)
                    continue;
                largest = std::max(largest, n);
                const float hitA = raycast_->GetHit(n - 1)->distance;
                float thisGap = hitA;
                if (n != 1) {
                    // Something else lies on the line, so an outward cast finds its distance; hits
                    // at distance 0 are skipped. With the support's face 0.6 away, hitA is 4.4,
                    // and an obstacle at 1.5 leaves a gap of 1.5 + 4.4 - 5 = 0.9.
                    const int32_t m = Cast(q, dir, kStepOffMask, 5.0f);
                    float positive = INFINITY;
                    for (int32_t i = 0; i < m; ++i)
                        if (raycast_->GetHit(i)->distance > 0) {
                            positive = raycast_->GetHit(i)->distance;
                            break;
                        }
                    thisGap = positive + hitA - 5.0f;
                }
                // The tightest probe decides for the whole direction, and a stays paired with the
                // gap it came from.
                if (thisGap < gap) {
                    gap = thisGap;
                    a = hitA;
                }
            }
            if (largest == 1 || (gap > 0 && gap <= 5 && gap > bestGap)) {
                bestDir = dir;
                bestGap = gap;
                bestA = a;
            }
            // Stops at a direction where the probes met the support alone, or once the best gap is
            // at least four radii wide.
            if (largest == 1 || (largest > 1 && bestGap >= 4 * r)) {
                early = true;
                break;
            }
        }
        if (bestGap > 0) {
            stepped = true;
            // The step is 5 - y. An early choice goes two radii past the support's face: with a
            // radius of 0.3 and the face at 0.6, 1.2 m. Otherwise it stops a radius plus 10 cm
            // short of the obstacle: for one at 1.5, y is 4.4 - 0.9 + 0.4 = 3.9 and the step is
            // 1.1 m.
            const float y = early ? bestA - 2 * r : bestA - bestGap + r + 0.1f;
            uint32_t flags = 0;
            const PhysicsVec3 step = bestDir * (5.0f - y);
            c->move({step.x, step.y, step.z}, kStandMask, kMinDist, flags, 1.0f);
            if (IPhysicsScene* scene = GetScene())
                scene->SetControllersDirty(true);
            // The controller may have been stopped short, so the ground is searched again from
            // where it really ended up.
            const nx::ExtendedVec3& moved = c->getDebugPosition();
            p = {static_cast<float>(moved.x), static_cast<float>(moved.y), static_cast<float>(moved.z)};
            count = Cast({p.x, p.y, p.z + footOffset_}, {0, 0, -1}, kStandMask, kUnlimitedRay);
        }
    }
    if (count > 0) {
        // Settle on the ground below, unless already resting on flat ground.
        const PhysicsRaycastHit hit = *raycast_->GetHit(0);
        const float m = hit.point[2] + footOffset_;
        if (!(std::fabs(m - p.z) <= 0.005f && hit.normal[2] == 1.0f)) {
            const float startZ = hit.point[2] + 2.0f * footOffset_ - radius_;
            float z = m + 0.1f;
            // t is the fraction of the sweep travelled. With a foot offset of 0.9, a radius of 0.3
            // and flat ground at 0, startZ is 1.5 and the sphere falls 1.2 of 1.8, so z is 1.5 -
            // 1.2 - 0.3 + 0.9 + 0.005 = 0.905.
            if (SweepCapsule({p.x, p.y, startZ}, radius_, {0, 0, -2.0f * footOffset_}, kStandMask))
                z = startZ - 2.0f * footOffset_ * sweepReport_.hits[0].t - radius_ + footOffset_ + 0.005f;
            c->setPosition({p.x, p.y, z});
        }
    }
    return stepped;
}

// Uses up the side-step recorded by the contacts: once one is found, each way out clears it, so it
// is offered a single time. out is written only with a true answer.
bool PhysicsCharacterImpl::TakeSideStep(float k, double out[3]) {
    if (!IsInScene())
        return false;
    PhysicsVec3& s = contacts_.sideStep;
    if (s.x == 0 && s.y == 0 && s.z == 0)
        return false;
    if (!LiveController()) {
        s = {0, 0, 0};
        return false;
    }
    // The recorded step is in cm and the radius in metres. With a radius of 0.3 and a step of 60
    // cm the reach is 0.9 m; a step longer than five radii is dropped.
    const float reach = 5.0f * radius_ - Length(s) * 0.01f;
    if (reach < 0) {
        s = {0, 0, 0};
        return false;
    }
    const PhysicsVec3 p = ControllerPosition();
    const PhysicsVec3 base = Normalized(PhysicsVec3{s.x, s.y, 0});
    // Tries the recorded direction first, then a quarter turn to each side, then straight back,
    // and takes the first that passes.
    for (float angle : {0.0f, -kHalfPi, kHalfPi, 3.14159265f}) {
        const float ca = std::cos(angle), sa = std::sin(angle);
        const PhysicsVec3 d{base.x * ca - base.y * sa, base.x * sa + base.y * ca, 0};
        // Starts just outside the character's own radius.
        const PhysicsVec3 o = p + d * (radius_ + 0.01f);
        if (Cast(o, d, kSideStepMask, reach) > 0)
            continue;
        // Looks down two radii beyond that start. Finding no ground within two heights does not
        // rule the direction out.
        if (Cast(o + d * (2.0f * radius_), {0, 0, -1}, kStepOffMask, 2.0f * height_) > 0) {
            const PhysicsRaycastHit* hit = raycast_->GetHit(0);
            // A side-step is a step down off a support: ground less than about a radius below the feet (the feet
            // being about h/2 below the centre) is no drop, so a character on flat ground has nowhere to go.
            if (hit->distance < height_ * 0.5f + radius_)
                continue;
            if (hit->owner) {
                const int32_t g = hit->owner->GetCollisionGroup();
                auto* character = dynamic_cast<PhysicsCharacterImpl*>(hit->owner);
                // Coming down on another character would only ask for the next side-step. A mount
                // is refused only if it is a capsule character.
                if (g == kNPC || g == kOtherPlayer ||
                    ((g == kMount || g == kPlayerMount) && character && character->GetKind() == kCapsuleController))
                    continue;
            }
        }
        // One character diameter in cm, scaled by k: a radius of 0.3 and k of 1 give 60 cm.
        out[0] = d.x * 2.0f * radius_ * 100.0f * k;
        out[1] = d.y * 2.0f * radius_ * 100.0f * k;
        out[2] = 0;
        s = {0, 0, 0};
        return true;
    }
    s = {0, 0, 0};
    return false;
}

bool PhysicsCharacterImpl::CanWalkUpAhead(float pitch) {
    if (!IsInScene())
        return false;
    if (!LiveController())
        return true;
    // Horizontal run per unit of rise at the steepest slope allowed: a limit of 0.8 gives about
    // 1.33, and a 45 degree limit gives 1.
    const float c = std::tan(kHalfPi - std::acos(slopeLimit_));
    const PhysicsVec3 forward{std::cos(heading_ - kHalfPi), std::sin(heading_ - kHalfPi), 0};
    const PhysicsVec3 p = ControllerPosition();
    const float r = radius_, h = height_;
    float a = 0;
    if (Cast(p + PhysicsVec3{0, 0, h * 0.5f}, forward, moveGroups_, (r + h) * 2.0f * c) > 0) {
        const float e = raycast_->GetClosestHit()->distance;
        // Run per rise of what lies ahead, measured from the character's front. With r 0.3, h 1.8
        // and a hit at 1.35, g is 1.05 / 2.1 = 0.5; under a 45 degree limit that is less than 1,
        // so the way is too steep.
        const float g = std::fmax(0.0f, e - r) / (r + h);
        if (c > g)
            return false;
        a = std::atan(g);
    }
    const PhysicsVec3 dir = Normalized(PhysicsVec3{forward.x, forward.y, std::sin(pitch)});
    float l1 = 0.5f, l2 = 0.5f;
    if (a > 0 && pitch > 0.001f) {
        // Since tan(a) is g again, these rays grow with the room found ahead: g of 1.5 with the
        // same sizes gives 1.8 and 3.15, each divided by the cosine of the pitch. Without a hit,
        // or with little or no upward pitch, half a metre is checked.
        l1 = std::tan(a) * (h * 0.5f + r) / std::cos(pitch);
        l2 = std::tan(a) * (r + h) / std::cos(pitch);
    }
    if (Cast(p, dir, moveGroups_, l1) > 0)
        return false;
    // Both the centre and the level half a height above it have to be clear.
    return Cast(p + PhysicsVec3{0, 0, h * 0.5f}, dir, moveGroups_, l2) == 0;
}

// w and z0 are in cm, while a and b count radii added to the length of the ray. out is a distance
// in metres and is left unwritten when there is no live controller.
bool PhysicsCharacterImpl::ProbeAhead(const float w[3], uint32_t groups, float& out, float z0, float a, float b) {
    if (!IsInScene() || !LiveController())
        return false;
    const PhysicsVec3 v{w[0] * 0.01f, w[1] * 0.01f, w[2] * 0.01f};
    const PhysicsVec3 n = Normalized(v);
    return RayDistance(ControllerPosition() + PhysicsVec3{0, 0, z0 * 0.01f}, n, groups, Length(v) + (a + b) * radius_,
                       out);
}

bool PhysicsCharacterImpl::ProbeAheadWide(const float w[3], uint32_t groups, float& out, float z0, float a,
                                          float b) {
    if (!IsInScene() || !LiveController())
        return false;
    const PhysicsVec3 v{w[0] * 0.01f, w[1] * 0.01f, w[2] * 0.01f};
    const PhysicsVec3 n = Normalized(v);
    // Horizontal and at right angles to the move. For a vertical move it is zero, and the three
    // forward rays fall together.
    const PhysicsVec3 s = Normalized(PhysicsVec3{n.y, -n.x, 0});
    const PhysicsVec3 o = ControllerPosition() + PhysicsVec3{0, 0, z0 * 0.01f};
    const float length = Length(v) + (a + b) * radius_;
    // A positive b also asks for room on both sides. With b 0.5 and a radius of 0.3 each side
    // needs 0.6 m, and a blocked side answers no room at all.
    if (b > 0) {
        const float across = (2.0f * b + 1.0f) * radius_;
        if (Cast(o, s, groups, across) > 0 || Cast(o, s * -1.0f, groups, across) > 0) {
            out = 0;
            return false;
        }
    }
    const float offset = (b + 1.0f) * radius_;
    float d0, d1, d2;
    // The single & runs all three casts, so d0, d1 and d2 are all set before they are compared; &&
    // would stop at the first blocked ray.
    const bool clear = RayDistance(o, n, groups, length, d0) & RayDistance(o + s * offset, n, groups, length, d1) &
                       RayDistance(o - s * offset, n, groups, length, d2);
    // The offset comes off the shortest ray even when the way is clear: rays of 1.5 with an offset
    // of 0.45 answer 1.05, and the result does not go below 0.
    out = std::fmax(0.0f, std::fmin(d0, std::fmin(d1, d2)) - offset);
    return clear;
}
