// The local player's jumps, the physics move and its measured velocity, the ground checks (ladders, the floor, the
// fall-through guard), stuck recovery, moving platforms, pushes and the server's resync.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "game/entities/actor_links.h"
#include "game/player/player.h"
#include "game/player/player_events.h"
#include "game/player/player_hooks.h"
#include "game/player/player_local.h"
#include "game/player/player_types.h"

using namespace playerlocal;

namespace {

// Moves the local player's body through the collision mover and derives the velocity and report
// bits from where it ends up. TryJump starts a jump or fall, PostStep advances it in the air, and
// PhysicsMove handles the move with ground contacts, setting the onGround value that GroundChecks
// then reads for ladders and the fall guard. The position arrays are changed in place, and code
// that places the player outright also hands the new position to the mover, so the two stay in
// step. Jump height queries go through this adapter, which answers "no ground" when there is no
// world.
class WorldGround : public JumpGround {
public:
    explicit WorldGround(PlayerWorld* world) : world_(world) {}
    bool GroundBelow(const double position[3], double* height) override {
        return world_ != nullptr && world_->GroundHeight(position, height);
    }

private:
    PlayerWorld* world_;
};

}  // namespace

// The jump key acts by stance: prone only gets up, climbing lets go of the ladder, and upright or
// stealth takes off. Other stances ignore it. The check for an obstacle ahead starts from the last
// reported position, not from Pos, and comes before all of these, so it can also stop a player
// from getting up or letting go.
void Player::TryJump(const double rootVelocity[3], double now) {
    if (!(speedPercent > 0) || !KeyDown(KEYMAP_JUMP) || inputDisabled || inDeepWater)
        return;
    PlayerWorld* world = World();
    if (world != nullptr) {
        const double from[3] = {reporter.lastPosition[0], reporter.lastPosition[1], reporter.lastPosition[2]};
        if (JumpBlockedAhead(*world, rootVelocity, from, 1.0, 0.25))
            return;
    }
    PlayerMover* mover = Mover();
    double position[3] = {Pos.x, Pos.y, Pos.z};
    if (stance == STANCE_PRONE) {
        SetStance(STANCE_UPRIGHT, false, nullptr);
        return;
    }
    if (stance == STANCE_CLIMB) {
        // Off the ladder backward, falling.
        double facing[2];
        Facing(heading, facing);
        // Moves 75 units against the facing direction, clear of the ladder. At heading 900 the
        // facing is (1, 0), so x drops by 75 and y stays.
        position[0] -= facing[0] * 75.0;
        position[1] -= facing[1] * 75.0;
        ladderTop = 0;
        currentLadder = nullptr;
        SetStance(STANCE_UPRIGHT, true, nullptr);
        pitch = 0;
        lastGroundedTime = now - 500.0;
        if (mover != nullptr)
            mover->SetPosition(position);
        SceneInstance::SetPosition(EntityPos{position[0], position[1], position[2]});
        jumpStance = STANCE_UPRIGHT;
        jump.StartFall(position, playerVelocity, GameTimeNow());
        moveState = ANIMSTATE_FALLING;
        SetAirborne(true);
        return;
    }
    if (stance != STANCE_UPRIGHT && stance != STANCE_STEALTH)
        return;  // a creature mount's jump and rearing wait for riding control

    // Take-off: free when the character is not sliding and can jump at the launch angle.
    const double rootSpeed = std::hypot(rootVelocity[0], rootVelocity[1]);
    const bool upright = stance == STANCE_UPRIGHT;
    const bool sliding = mover != nullptr && mover->IsSliding();
    bool free = true;
    if (mover != nullptr) {
        // The launch angle comes from the take-off speed over the ground speed: upright at 450
        // gives atan(1), or 45 degrees. Nearly standing still counts as straight up, which also
        // avoids dividing by zero.
        const double angle = rootSpeed > 0.1 ? std::atan((upright ? 450.0 : 400.0) / rootSpeed) : std::numbers::pi / 2;
        free = !sliding && mover->CanJumpAt(angle);
    }
    const uint16_t kept = reporter.movementFlags;
    double v[3] = {0, 0, 0};
    auto lastReported = [&] {
        v[0] = reporter.lastVelocity[0];
        v[1] = reporter.lastVelocity[1];
        v[2] = 0;
    };
    // Picks the horizontal take-off velocity. A blocked take-off goes straight up unless the
    // player was sliding, strafing or in side contact, when the last reported velocity is kept. A
    // free one uses the measured velocity, half the root velocity when in side contact, or the
    // last reported velocity for the other report bits. The vertical part stays zero because the
    // height is passed to StartJump separately.
    if (!free) {
        if ((kept & (kReportSideContact | kReportStrafing)) || sliding)
            lastReported();
    } else if (kept == 0) {
        v[0] = playerVelocity[0], v[1] = playerVelocity[1];
    } else if (kept & kReportSideContact) {
        v[0] = rootVelocity[0] * 0.5, v[1] = rootVelocity[1] * 0.5;
    } else {
        lastReported();
    }
    jump.maxJumpSpeed = upright ? 450.0f : 400.0f;
    double height = upright ? 120.0 : 70.0;
    // Only a running jump gets the full height: upright 120 running and 72 otherwise, stealth 70
    // and 42. This must be read before moveState becomes ANIMSTATE_JUMP below.
    if (moveState != ANIMSTATE_RUN)
        height *= 0.6;
    jumpStance = stance;
    jump.StartJump(position, v, height, GameTimeNow());
    moveState = ANIMSTATE_JUMP;
    SetAirborne(true);
    if (VelocityChanged(v, reporter.lastVelocity)) {
        for (int i = 0; i < 3; ++i)
            playerVelocity[i] = v[i];
        if (!(free && !sliding))
            frameFlags |= kReportVelocity;
    }
}

// Advances the jump by one step, moves the body with collision and reports the result; returns
// whether the player is still jumping. The contacts are reset first so that the ladder test sees
// only what this step touched. dt must be above zero, since the velocity is divided by it.
bool Player::PostStep(double dt, double position[3]) {
    PlayerMover* mover = Mover();
    PlayerWorld* world = World();
    if (mover != nullptr)
        mover->ResetContacts();
    const double from[3] = {position[0], position[1], position[2]};
    WorldGround ground(world);
    int32_t state = moveState;
    jump.Update(dt, &ground, position, &state);
    moveState = state;
    if (mover != nullptr) {
        mover->Move(from, position, true);
        mover->GetPosition(position);
        // A ladder touched in the air is taken.
        if ((mover->ContactFlags() & 0x20000) && mover->ContactObject() != nullptr) {
            AttachLadder(mover->ContactObject(), position);
            // AttachLadder can decline, so the stance tells whether the ladder was really taken.
            // Only then is the jump dropped.
            if (stance == STANCE_CLIMB) {
                jump.Reset();
                mover->SetPosition(position);
            }
        }
    }
    // The fall guard waits until the jump is past its apex or falling and has lasted long enough,
    // so a normal rise or a short hop is not cut off.
    if (jump.active && (jump.state == JumpController::kPastApex || jump.state == JumpController::kFalling) &&
        jump.IsAirborneFor(1.0) && RunFallGuard(position)) {
        EndJump(true);
        moveState = ANIMSTATE_IDLE;
    }
    // Measured from where the body ended up, not from where the jump wanted it, so a wall shows up
    // as lost speed. Moving 30 units in 0.1 gives 300.
    for (int i = 0; i < 3; ++i)
        playerVelocity[i] = (position[i] - from[i]) / dt;
    ReportMovement(position, moveState, frameFlags);
    return IsJumping();
}

// Moves the body from one point towards target and works out contacts, water, velocity and report
// bits. It needs a mover and a dt above zero. The target is changed when a platform carries the
// player, and position receives the place actually reached. The start is copied because position
// is overwritten before the velocity is measured, which matters if both arguments are the same
// array.
void Player::PhysicsMove(double dt, const double from[3], double target[3], double position[3]) {
    PlayerMover* mover = Mover();
    PlayerWorld* world = World();
    const double start[3] = {from[0], from[1], from[2]};
    double displacement[3];
    if (mover->PlatformDisplacement(displacement)) {
        for (int i = 0; i < 3; ++i)
            target[i] += displacement[i];
        jump.mayJump = 0;
    }
    // Riding a creature mount: its slide velocity is applied here once mounts exist.
    mover->Move(start, target, false);
    mover->GetPosition(position);
    waterDepth = world != nullptr ? static_cast<float>(MeasureWater(*world, position, (flags & 0x400) != 0,
                                                                    attached != 0))
                                  : 0.0f;
    inDeepWater = IsDeepWater(waterDepth) ? 1 : 0;
    if (!(waterDepth > 0))
        waterDepth = 0;

    const uint32_t contacts = mover->ContactFlags();
    const bool crouch = crouchAsked != 0;
    // Deep water counts as standing on ground and, below, as side contact too, so a swimmer is not
    // treated as falling.
    onGround = ((contacts & 0x4) || inDeepWater) ? 1 : 0;
    inContact = ((contacts & 0x7) || mover->ContactCount() > 0) ? 1 : 0;
    if (contacts & 0x20000)
        LogPrintf(3, "Ladder collision\n");
    sideContact = ((contacts & 0x1) || blocked || inDeepWater || crouch || mover->IsSliding()) ? 1 : 0;

    // The report bits of this frame; one newly set asks for the velocity and zeroes it.
    const uint16_t before = frameFlags;
    uint16_t now = 0;
    if (sideContact)
        now |= kReportSideContact;
    if (strafing)
        now |= kReportStrafing;
    if (mover->StandsOnMovingBody())
        now |= kReportOnMovingBody;
    const uint16_t kept = kReportSideContact | kReportStrafing | kReportOnMovingBody | kReportVehicleAirborne;
    uint16_t result = now;
    // A bit that was clear last frame and is set now, such as first touching a wall, forces a
    // velocity report with zero velocity. If the bit is still set next frame it is no longer new,
    // and the velocity is measured again.
    if (now & ~before & kept) {
        result |= kReportVelocity;
        playerVelocity[0] = playerVelocity[1] = playerVelocity[2] = 0;
    }
    if (!(result & kReportVelocity)) {
        if (blocked || inDeepWater) {
            playerVelocity[0] = playerVelocity[1] = playerVelocity[2] = 0;
        } else {
            for (int i = 0; i < 3; ++i)
                playerVelocity[i] = (position[i] - start[i]) / dt;
            double normal[3], depth = 0;
            if (mover->ContactNormal(normal, &depth)) {
                // A negative value means moving into the surface. That part is taken out, but by
                // no more than the contact depth allows in one step: with normal (1, 0, 0), x
                // velocity -100, depth 2 and dt 0.1, the limit is 20 and -80 remains. With depth
                // 20 the whole 100 goes.
                const double into = playerVelocity[0] * normal[0] + playerVelocity[1] * normal[1] +
                                    playerVelocity[2] * normal[2];
                if (into < 0) {
                    const double removed = std::min(-into, depth / dt);
                    for (int i = 0; i < 3; ++i)
                        playerVelocity[i] += normal[i] * removed;
                }
            }
        }
    }
    // On the ground the velocity is also reported when it changes while a bit is held, when a
    // strafe animation ends, or when a bit from the previous frame has gone. The strafe test
    // relies on the strafe states lying together between ANIMSTATE_STRAFE_L1 and
    // ANIMSTATE_STRAFE_R2.
    if (!(stateFlags & kLifeInAir)) {
        if ((now & kept) && VelocityChanged(playerVelocity, reporter.lastVelocity))
            result |= kReportVelocity;
        const bool strafeEnded = previousMoveState >= ANIMSTATE_STRAFE_L1 && previousMoveState <= ANIMSTATE_STRAFE_R2 &&
                                 !(moveState >= ANIMSTATE_STRAFE_L1 && moveState <= ANIMSTATE_STRAFE_R2);
        if (!strafing && (strafeEnded || (before & kept & ~now)))
            result |= kReportVelocity;
    }
    frameFlags = result;
}

// Ladders come first, and a climbing player is left to Climb alone, because the floor tests below
// would pull it off the ladder. The stance is read after AttachLadder, so a ladder taken here is
// climbed in the same call.
void Player::GroundChecks(double position[3], double heightChange) {
    PlayerMover* mover = Mover();
    PlayerWorld* world = World();
    if (mover != nullptr && (mover->ContactFlags() & 0x20000) && mover->ContactObject() != nullptr)
        AttachLadder(mover->ContactObject(), position);
    if (stance == STANCE_CLIMB) {
        Climb(position, onGround != 0, heightChange);
        return;
    }
    if (world == nullptr)
        return;
    if (attached || world->InsideTerrain(position[0], position[1])) {
        if (RunFallGuard(position))
            jump.End();
        return;
    }
    const double probe[3] = {position[0], position[1], position[2] + 50.0};
    double floor = 0;
    if (!world->GroundHeight(probe, &floor)) {
        // Past the terrain's edge with no ground height: the fall-through guard still runs (it finds a level or an
        // object below by its ray), so a player who walks off the world comes back to where it last stood instead of
        // falling for ever.
        if (RunFallGuard(position))
            jump.End();
        return;
    }
    // Lifts a player who is far below the floor: at height 100 with the floor at 350 it is put at
    // 360. With the floor at 290 the gap is only 190 and nothing happens.
    if (floor - position[2] > 200.0 && stance != STANCE_DRIVING) {
        position[2] = floor + 10.0;
        if (mover != nullptr)
            mover->SetPosition(position);
    }
}

// Runs GuardFallThrough and returns whether it fired. The height where the fall began is passed in
// and stored again afterwards, so a fall is followed across calls. The mover is placed only when
// the guard fired; callers use the result to end the jump.
bool Player::RunFallGuard(double position[3]) {
    PlayerWorld* world = World();
    if (world == nullptr)
        return false;
    FallGuard guard{fallStartHeight, false};
    const bool fired = GuardFallThrough(*world, position, lastSafePosition, attached != 0, onGround != 0,
                                        stance == STANCE_DRIVING, guard);
    fallStartHeight = guard.fallStartHeight;
    if (guard.checked)
        fallChecked = 1;
    if (fired) {
        if (PlayerMover* mover = Mover())
            mover->SetPosition(position);
    }
    return fired;
}

// Takes the oldest remembered position and goes back to it, doing nothing if there is none. A jump
// is ended first so that it does not carry on from the new place. Without a mover the position is
// taken as it is, with no collision.
void Player::RecoverStuck() {
    double back[3];
    if (!TakeOldestPosition(back))
        return;
    if (IsJumping())
        jump.End();
    double position[3] = {Pos.x, Pos.y, Pos.z};
    if (PlayerMover* mover = Mover()) {
        const double dx = back[0] - position[0], dy = back[1] - position[1], dz = back[2] - position[2];
        const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (distance > 30.0) {
            // Placed 30 short of the old position, then moved onto it with collision.
            const double k = (distance - 30.0) / distance;
            // The last 30 units are walked with collision, so something now standing there can
            // stop the body short. At distance 100 the factor is 0.7, which starts the move 70
            // units along the way.
            const double from[3] = {position[0] + dx * k, position[1] + dy * k, position[2] + dz * k};
            mover->SetPosition(from);
            mover->Move(from, back, false);
        } else {
            mover->SetPosition(back);
        }
        mover->GetPosition(position);
    } else {
        for (int i = 0; i < 3; ++i)
            position[i] = back[i];
    }
    ReportMovement(position, moveState, 0);
}

// Takes hold of a ladder: checks it, lines the player up with it, snaps to a rung and switches to
// the climbing stance. Touching the ladder already being climbed changes nothing. Touching another
// one while climbing only records it and may raise the top, without moving the player.
void Player::AttachLadder(void* object, double position[3]) {
    if (stance == STANCE_CLIMB && object == currentLadder)
        return;
    PlayerWorld* world = World();
    LadderInfo ladder;
    if (world == nullptr || !world->Ladder(object, &ladder)) {
        LogPrintf(2, "Bad Ladder collision.\n");
        return;
    }
    LogPrintf(3, "Ladder: %p\n", object);
    currentLadder = object;
    const float top = static_cast<float>(ladder.base[2] + ladder.height);
    // The top only ever rises here, so ladders stacked on one another count as a single climb: a
    // top of 500 becomes 800 when the next piece ends there.
    if (top > ladderTop)
        ladderTop = top;
    if (stance == STANCE_CLIMB)
        return;
    const bool nearTop = ladderTop - position[2] < 200.0;
    // Away from the top only a player facing the ladder and walking into it takes it.
    if (!nearTop && !(FacesLadder(ladder.heading, heading) && walkingInto)) {
        currentLadder = nullptr;
        return;
    }
    position[0] = ladder.base[0];
    position[1] = ladder.base[1];
    // Climb steps off once 165 or less is left to the top. Starting 190 below it, before the snap
    // to a rung, keeps a player who mounts from above from being sent straight off again.
    if (nearTop)
        position[2] = ladderTop - 190.0;
    position[2] = SnapToRung(position[2], ladder.base[2]);
    const double t = Radians(ladder.tilt);
    if (ladder.tilt != 0) {
        // Leans the position along a tilted ladder, treating the height above the base as distance
        // along it. With 100 units and a tilt of 100 (10 degrees), the player moves about 17.4
        // forward and 1.5 down.
        const double h = position[2] - ladder.base[2];
        if (h > 0) {
            double facing[2];
            Facing(ladder.heading, facing);
            position[0] += facing[0] * h * std::sin(t);
            position[1] += facing[1] * h * std::sin(t);
            position[2] -= h - h * std::cos(t);
        }
        pitch = ladder.tilt;
    }
    ladderTilt = ladder.tilt;
    SetHeading(ladder.heading);
    SetStance(STANCE_CLIMB, true, nullptr);
    // PostStep and GroundChecks test the stance right after this call, so it is set directly
    // whatever SetStance did with the request.
    stance = STANCE_CLIMB;
    SetAirborne(false);
    ladderAttach = 1;
    if (PlayerMover* mover = Mover())
        mover->SetPosition(position);
}

// Runs while on a ladder: first looks for another one ahead, then raises the top if the trace
// finds something higher, and last decides whether the player leaves at the top or bottom. The
// order matters, since a raised top keeps the player climbing.
void Player::Climb(double position[3], bool onGroundNow, double heightChange) {
    PlayerWorld* world = World();
    double facing[2];
    Facing(heading, facing);
    if (world != nullptr) {
        // Another ladder ahead is taken; the scene's trace raises the top while climbing.
        const double probe[3] = {position[0] + facing[0] * 100.0, position[1] + facing[1] * 100.0,
                                 position[2] + 150.0};
        const double direction[3] = {facing[0], facing[1], 0};
        void* other = world->RayObject(probe, direction, 100.0);
        LadderInfo info;
        if (other != nullptr && other != currentLadder && world->Ladder(other, &info)) {
            currentLadder = nullptr;
            // AttachLadder returns early for a climbing player, so the stance is dropped for a
            // moment to get the full placement on the new ladder.
            stance = STANCE_UPRIGHT;
            AttachLadder(other, position);
        }
        double hit[3];
        if (!onGroundNow && world->Trace(position, probe, hit) && hit[2] > ladderTop)
            ladderTop = static_cast<float>(hit[2]);
    }
    bool off = false;
    // A top of zero means none is known. With the top at 1000 and the player at 840, 160 is left,
    // so it is put 100 forward at height 1000. A 10 degree tilt adds about 28 to the forward step.
    if (ladderTop != 0 && ladderTop - position[2] <= 165.0) {
        double forward = 100.0;
        if (ladderTilt != 0)
            forward += (ladderTop - position[2]) * std::sin(Radians(ladderTilt));
        position[0] += facing[0] * forward;
        position[1] += facing[1] * forward;
        position[2] = position[2] > ladderTop ? position[2] + 5.0 : ladderTop;
        off = true;
    } else if ((onGroundNow && moveState == ANIMSTATE_IDLE) ||
               (moveState == ANIMSTATE_BACK1 && std::fabs(heightChange) < 5.0)) {
        off = true;
    }
    if (!off)
        return;
    // The top must be cleared, since AttachLadder only raises it and an old higher value would be
    // carried over to the next ladder.
    ladderTop = 0;
    currentLadder = nullptr;
    SetStance(STANCE_UPRIGHT, true, nullptr);
    stance = STANCE_UPRIGHT;
    pitch = 0;
    SetAirborne(false);
    if (PlayerMover* mover = Mover())
        mover->SetPosition(position);
}

// Looks for an object below from 100 units above the player and attaches to it, or detaches when
// there is none. In first person an attached player keeps its platform without a new look.
void Player::UpdatePlatform() {
    PlayerWorld* world = World();
    if (world == nullptr)
        return;
    PlayerCamera* camera = Camera();
    if (camera != nullptr && camera->FirstPerson() && attached)
        return;
    const double probe[3] = {Pos.x, Pos.y, Pos.z + 100.0};
    V3DOBJECT* below = world->ObjectBelow(probe);
    SetPlatform(below, below != nullptr);
}

// Raises an event only when something changes, so it can be called repeatedly with the same
// platform. Going straight from one platform to another raises the attached event alone, with no
// left event between. Attaching null does nothing.
void Player::SetPlatform(V3DOBJECT* platform, bool attach) {
    if (!attach) {
        if (attached) {
            attached = 0;
            platformObject = nullptr;
            RaisePlayerPlatformLeft();
        }
        return;
    }
    if (platform != nullptr && (platform != platformObject || !attached)) {
        platformObject = platform;
        attached = 1;
        RaisePlayerPlatformAttached(platform);
    }
}

// The position is read back from the mover after the push, because collision may have shortened
// it. The scene and the moved event are updated even when Push returns false; only the forced
// report depends on its result.
void Player::ApplyPendingPush(double amount) {
    PlayerMover* mover = Mover();
    if (mover == nullptr)
        return;
    mover->SetHeading(heading);
    if (mover->Push(Radians(heading), amount))
        forcePositionReport = 1;
    double position[3];
    mover->GetPosition(position);
    SceneInstance::SetPosition(EntityPos{position[0], position[1], position[2]});
    const double none[3] = {0, 0, 0};
    RaisePlayerMoved(position, none);
}

void Player::PlaceByServer(const double position[3], float newHeading) {
    if (IsJumping())
        jump.End();
    SetAirborne(false);
    if (PlayerMover* mover = Mover())
        mover->SetPosition(position);
    SceneInstance::SetPosition(EntityPos{position[0], position[1], position[2]});
    // The server knows where it put the player: reports count from here.
    for (int i = 0; i < 3; ++i) {
        lastFramePosition[i] = position[i];
        reporter.lastPosition[i] = static_cast<float>(position[i]);
    }
    SetHeading(newHeading);
    // Taken from heading after SetHeading, so the record matches the value actually stored and not
    // the raw argument.
    reporter.lastHeading = heading;
    playerVelocity[0] = playerVelocity[1] = playerVelocity[2] = 0;
    fallVelocity = 0;
    // A safe position from before the move would let the fall guard send the player back to the
    // old place.
    ClearSafePosition();
    forcePositionReport = 1;
}

// Decides whether a stance change may go ahead, and already resizes the mover's body for it. force
// lifts only the speedPercent check; the rule that the stances from STANCE_SQUAT to STANCE_SLEEP
// need an idle player still holds. Without a mover there is no height to test and the change is
// allowed.
bool Player::AllowStanceChange(int from, int to, bool force) {
    if (speedPercent == 0 && !force)
        return false;
    if (moveState != ANIMSTATE_IDLE && to >= STANCE_SQUAT && to <= STANCE_SLEEP)
        return false;
    PlayerMover* mover = Mover();
    if (to == from || mover == nullptr)
        return true;
    const double standing = standingHeight > 0 ? standingHeight : 180.0;
    // Leaving a low stance depends on the mover accepting the new height; if it refuses, the
    // stance stays. With standingHeight unset, 180 is used, so stealth is 144 and prone 50. Going
    // down from another stance ignores the result.
    if (from == STANCE_PRONE || from == STANCE_STEALTH) {
        const double h = to == STANCE_PRONE ? 50.0 : standing * (to == STANCE_STEALTH ? 0.8 : 1.0);
        if (!mover->SetHeight(h)) {
            if (ActorLink().addChatMessage)
                ActorLink().addChatMessage("", "You can't do that right now.", 0, 49);
            return false;
        }
    } else if ((to == STANCE_PRONE || to == STANCE_STEALTH) && mover->CanChangeHeight()) {
        mover->SetHeight(to == STANCE_PRONE ? 50.0 : standing * 0.8);
    }
    return true;
}

void Player::OnStanceChanged(int from, int to) {
    Character::OnStanceChanged(from, to);
    RaisePlayerStance(from, to);
    // A combat-mode change asked for while going prone (or getting up) waits for the transition.
    if (from == STANCE_PRONE || to == STANCE_PRONE)
        ProcessQueuedCombatMode();
}

void Player::SetCharacterCollision(bool on) {
    PlayerMover* mover = Mover();
    if (mover == nullptr)
        return;
    // Groups 28 and 29 follow the argument. The fixed part also sets groups 4, 5, 6 and 30 again,
    // which SetMountCollision may have cleared, so the order of the two calls matters.
    uint32_t mask = mover->GroupMask() | 0x458202FCu;
    mask = on ? (mask | 0x30000000u) : (mask & ~0x30000000u);
    mover->SetGroupMask(mask);
}

void Player::SetAreaPvP(bool on) {
    areaPvP = on ? 1 : 0;
    SetCharacterCollision(on);
}

void Player::SetMountCollision(bool enable, bool alsoGroups) {
    PlayerMover* mover = Mover();
    if (mover == nullptr)
        return;
    auto collide = [](uint32_t mask, int group, bool on) { return on ? mask | (1u << group) : mask & ~(1u << group); };
    // The sense is inverted: enable clears the group bits and disable sets them. With enable and
    // alsoGroups, a mask of 0x40000070 becomes 0.
    uint32_t mask = collide(mover->GroupMask(), 30, !enable);
    if (alsoGroups)
        for (int group : {4, 5, 6})
            mask = collide(mask, group, !enable);
    mover->SetGroupMask(mask);
}
