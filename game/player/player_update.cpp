// The local player's per-frame update: pushes, stuck recovery, root motion, input, camera look mode, turning,
// ladder hold, jumps and falls, locomotion, the physics move, ground checks, the report and what follows it, and the
// combat aim (combat_mode.cpp).
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "game/player/player_local.h"
#include "game/player/player_types.h"
#include "game/player/vehicles/vehicle_actor.h"
#include "game/player/vehicles/vehicle_debris.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_skeleton.h"

using namespace playerlocal;

namespace {

bool IsStrafeState(int32_t state) { return state >= ANIMSTATE_STRAFE_L1 && state <= ANIMSTATE_STRAFE_R2; }
bool IsTurnState(int32_t state) { return state == ANIMSTATE_TURNLEFT || state == ANIMSTATE_TURNRIGHT; }

}  // namespace

void Player::SetAirborne(bool on) {
    if (on)
        stateFlags |= kLifeInAir;
    else
        stateFlags &= ~kLifeInAir;
}

bool Player::PrimaryRootMotion(double dt, double motion[3], double* framesPerSecond) {
    (void)dt;  // the clip node keeps its own time
    // The current animation is the one fading in while a cross-fade runs (the first move from no clip at all too).
    const V3DCLIP* clip = GetPrimaryClipAnimation();
    if (clip == nullptr || clip->anim == nullptr)
        return false;
    ExtractRootMotion();
    for (int i = 0; i < 3; ++i)
        motion[i] = velocity[i];
    *framesPerSecond = clip->anim->frameRate;
    return true;
}

void Player::ResetMovement() {
    input = InputState{};
    moveState = 0;
    moveKeyTime = 0;
    playerVelocity[0] = playerVelocity[1] = playerVelocity[2] = 0;
    fallVelocity = 0;
    if (IsJumping())
        EndJump(false);
    forcePositionReport = 1;
}

bool Player::Update(V3DSCENE* scene, double dt, uint32_t frame) {
    if (frame == lastUpdateFrame)
        return false;
    lastUpdateFrame = frame;
    // A physics character joins its scene some steps after it is made (the first one, or one made again): its
    // collision groups are set as the area says once it can move.
    if (physicsCharacter != collisionSetFor && Mover() != nullptr) {
        collisionSetFor = physicsCharacter;
        SetCharacterCollision(areaPvP != 0);
    }
    const double now = NowMs();
    // The noise is sampled every frame, also while dead, jumping or falling; its long window is the loudness of the
    // movement report.
    if (moveState != noise.movementMode)
        noise.SetMovementMode(moveState);
    noise.stepKind = stance;
    noise.Sample(now, IsRidingStance());
    // 1-2. No time, or dead or disabled.
    if (!(dt > 0)) {
        playerVelocity[0] = playerVelocity[1] = playerVelocity[2] = 0;
        return true;
    }
    if (stateFlags & 0x300) {
        moveTo.Stop(true);
        input.autorun = false;
        input.bits = 0;
        input.turnAmount = 0;
        return true;
    }
    PlayerMover* mover = Mover();
    PlayerCamera* camera = Camera();

    // 3. A pending push.
    if (pushingObject != nullptr || pushPending) {
        ApplyPendingPush(pushingObject != nullptr ? pushTravel * 0.01 : 0.0);
        pushingObject = nullptr;
        pushPending = 0;
    }

    // 4. Stuck and recovery.
    const bool airborne = (stateFlags & kLifeInAir) != 0;
    const bool fallingState = jump.state == JumpController::kPastApex || jump.state == JumpController::kFalling;
    const double speedSq = playerVelocity[0] * playerVelocity[0] + playerVelocity[1] * playerVelocity[1];
    const bool slow = speedSq < 0.04;
    const bool rising = fallingState && playerVelocity[2] > 10;
    const bool walkingToPoint = moveTo.IsActive();
    if ((airborne && (!IsJumping() || !(slow || rising))) || walkingToPoint)
        lastMovingTime = now;
    if (positionHistory.size() >= 9) {
        const bool stuck = (!airborne || fallingState) && !walkingToPoint && now - lastMovingTime > 500 && slow &&
                           !onGround && inContact;
        if (stuck || (rising && now - lastMovingTime > 500)) {
            RecoverStuck();
            lastGroundedTime = now;
        }
    }

    // 5. Root motion of this frame (none while riding or in the air without a special pose).
    double motion[3] = {0, 0, 0};
    double fps = 0;
    const bool skipRoot = (IsRidingStance() || airborne) && !IsInSpecialStance() && stance != STANCE_CLIMB &&
                          !IsJumping();
    if (!skipRoot) {
        if (PlayerHook().rootMotion)
            PlayerHook().rootMotion(dt, motion, &fps);
        else
            PrimaryRootMotion(dt, motion, &fps);
    } else if (Actor* m = GetMount(); m && stance == STANCE_RIDINGHORSE && m->actorClass == 1 && !airborne) {
        // A creature carries its rider: the root motion is its gait's (the mount faces the rider's heading).
        if (const V3DCLIP* clip = m->GetPrimaryClipAnimation(); clip && clip->anim) {
            m->ExtractRootMotion();
            for (int i = 0; i < 3; ++i)
                motion[i] = std::isfinite(m->velocity[i]) ? m->velocity[i] : 0.0;
            fps = clip->anim->frameRate;
        }
    }

    // 6. Stance effects of input.
    int percent = speedPercent;
    if (input.bits != 0 && (stance >= 128 || airborne)) {
        if (stance >= STANCE_SQUAT && stance <= STANCE_SLEEP) {
            SetStance(STANCE_UPRIGHT, false, nullptr);
        } else if (stance == STANCE_SITCHAIR || stance == STANCE_SITCHAIR2) {
            if (!moveTo.IsActive())
                LeaveChair();
            input.bits = 0;
            input.turnAmount = 0;
        } else {
            input.bits = 0;
            input.turnAmount = 0;
        }
    }
    if (stance == STANCE_CLIMB) {
        input.bits &= kInputForward | kInputBackward;
        input.turnAmount = 0;
    }

    // A getting-on or getting-off transition whose play-once animation has no clip to play would never end: it
    // ends now, so the boarding (or the leaving) finishes.
    if (transitionPending && (animationFlags & kAnimPlayOnce) && GetPrimaryClipAnimation() == nullptr) {
        animationFlags &= ~uint32_t(kAnimPlayOnce);
        OnAnimationEnd();
    }

    // 7. Riding and driving: the mount's step gives the move state and the speed.
    previousMoveState = moveState;
    const bool mounted = IsMounted();
    if (mounted) {
        moveState = RideStep(dt);
        percent = GetMount()->speedPercent;
    }

    // 8. Move state from input; movement keys from a standstill count only after 80 ms.
    const bool standstill = previousMoveState == ANIMSTATE_IDLE || IsTurnState(previousMoveState);
    if (input.bits & kInputMoveBits) {
        if (moveKeyTime == 0 && standstill)
            moveKeyTime = now > 0 ? now : 1e-9;
        if (standstill && moveKeyTime != 0 && now - moveKeyTime < movement::kKeyDelayMs)
            moveState = ANIMSTATE_IDLE;
        else if (!mounted && !walkingToPoint)
            moveState = MoveStateFromInput();
    } else {
        moveKeyTime = 0;
        if (!mounted && !walkingToPoint)
            moveState = MoveStateFromInput();
    }

    // 9. Camera look mode.
    if (camera != nullptr) {
        const bool alt = HookTrue(PlayerHook().altDown);
        const int mode = camera->GetMode();
        if (camera->MouseLook() && (alt || (IsInSpecialStance() && !IsJumping()))) {
            if (mode == PlayerCamera::kFollow || mode == PlayerCamera::kGow) {
                camera->SetMode(PlayerCamera::kRotate);
                camera->SetHeading(0);
            }
        } else if (mode == PlayerCamera::kRotate && (((stateFlags & 0x2) && !alt) || combatMode)) {
            camera->RestoreMode();
        }
        if (camera->GetMode() == PlayerCamera::kRotate && input.turnAmount != 0) {
            camera->AddHeading(-input.turnAmount);
            input.turnAmount = 0;
        }
    }

    // 10. Turning.
    if (input.turnAmount != 0 && stance != STANCE_CLIMB && !IsRidingStance() && !walkingToPoint) {
        float h = std::fmod(heading + input.turnAmount, 3600.0f);
        if (h < 0)
            h += 3600.0f;
        SetHeading(h);
        if (stance == STANCE_PRONE)
            SetOrientation(heading, std::isnan(pitch) ? 0.0f : pitch, std::isnan(bank) ? 0.0f : bank);
    }
    if (mover != nullptr)
        mover->SetHeading(heading);

    // 11. Driving a physics vehicle: the keys, or the mouse while it looks, steer it; the jump key kicks it while
    // input is enabled.
    if (auto* vehicle = stance == STANCE_DRIVING ? dynamic_cast<VehicleActor*>(GetMount()) : nullptr) {
        const bool mouse = camera != nullptr && camera->MouseLook();
        float threshold = 0, slow = 0, fast = 0;
        vehicle->GetMouseSteering(&threshold, &slow, &fast);
        uint32_t bits = input.bits;
        const int factor = GetMouseSteering(mouse, &bits, &vehicle->mouseSteering, threshold,
                                            uint8_t(fast * 20.0f + 0.5f), uint8_t(slow * 20.0f + 0.5f));
        vehicle->ApplyControls(float(dt), bits, KeyDown(KEYMAP_JUMP) && !inputDisabled, uint8_t(factor), mouse,
                               GameTimeNow());
    } else if (mounted && stance == STANCE_DRIVING) {
        // A rigged vehicle moves by the drive vector riding control gave it.
        DriveRig(dt);
    }

    // 12. Ladder hold: a climber who stops keeps the last state and hangs on the ladder.
    const bool moving = moveState != ANIMSTATE_IDLE;
    if (stance == STANCE_CLIMB && moving && !ladderAttach && reporter.lastMoveState < 15) {
        const uint32_t keys = input.bits & kInputMoveBits;
        if (keys == 0 || ((keys & kInputForward) && reporter.lastMoveState == ANIMSTATE_BACK1) ||
            ((keys & kInputBackward) && reporter.lastMoveState == ANIMSTATE_WALK)) {
            moveState = reporter.lastMoveState;
            SetAirborne(true);
        }
    }
    ladderAttach = 0;

    // 13. Aim: the aim pose and the aim report; the first-person arms follow.
    UpdateAim();
    UpdateFirstPersonArms(dt);

    // A forward move of the animation runs along its negative y: walking into what is ahead.
    walkingInto = motion[1] < 0 ? 1 : 0;

    // 14. Wanted velocity: the root motion per second, scaled, turned by the heading.
    double rootVelocity[3] = {0, 0, 0};
    {
        const double scaleBy = percent != 100 ? percent * 0.01 : 1.0;
        const double a = Radians(heading), c = std::cos(a), s = std::sin(a);
        const double x = motion[0] / dt * scaleBy, y = motion[1] / dt * scaleBy;
        rootVelocity[0] = x * c - y * s;
        rootVelocity[1] = x * s + y * c;
        rootVelocity[2] = motion[2] / dt * scaleBy;
    }

    // 15. Jump.
    if (mover != nullptr && mover->StandsOnMovingBody() && std::fabs(reporter.lastVelocity[2]) > 0.001)
        jump.mayJump = 0;
    if (!fallChecked)
        fallStartHeight = kNoFallStart;
    fallChecked = 0;
    frameFlags &= ~uint16_t{kReportVelocity};
    if (!airborne && jump.mayJump && !IsJumping())
        TryJump(rootVelocity, now);

    double position[3] = {Pos.x, Pos.y, Pos.z};
    // 16. While jumping: the post-step; the update ends here.
    if (IsJumping()) {
        PostStep(dt, position);
        if (!IsJumping()) {
            SetAirborne(false);
            lastGroundedTime = now;
            onGround = 1;
            if (stance != jumpStance && jumpStance != STANCE_CLIMB)
                SetStance(jumpStance, false, nullptr);
        }
        input.bits = 0;
        input.turnAmount = 0;
        return true;
    }

    // 17. Fall detection.
    if (lastGroundedTime == 0)
        lastGroundedTime = now;
    if (onGround || stance == STANCE_CLIMB || stance == STANCE_FLY) {
        lastGroundedTime = now;
        if (!KeyDown(KEYMAP_JUMP))
            jump.mayJump = 1;
    } else if (now - lastGroundedTime > 100 && dt < 0.5) {
        const double threshold = IsMounted() ? 1000.0 : 500.0;
        jump.mayJump = 0;
        if (!inDeepWater && now - lastGroundedTime > threshold) {
            jumpStance = stance;
            jump.StartFall(position, playerVelocity, GameTimeNow());
            moveState = ANIMSTATE_FALLING;
            SetAirborne(true);
            input.bits = 0;
            input.turnAmount = 0;
            return true;
        }
    }

    // 18. Move-state smoothing and the move animation.
    if (IsTurnState(moveState)) {
        if ((stateFlags & 0x40) && (animationFlags & kAnimPlayOnce))
            moveState = ANIMSTATE_IDLE;
        else
            turnStateTime = now;
    } else if (moveState == ANIMSTATE_IDLE && IsTurnState(previousMoveState) && now - turnStateTime < 125.0) {
        moveState = previousMoveState;
    }
    if (moveState != previousMoveState) {
        bool alternative = false;
        PlayStateAnimation(moveState, -1, &alternative);
    }

    // 19-20. Locomotion into a target position; free flight's Numpad keys.
    double target[3] = {position[0], position[1], position[2]};
    const double stepTime = LocomotionStepTime(dt, fps);
    if (moveTo.IsActive()) {
        // The walk to a point moves the player itself.
        if (IsMovingToMount())
            frameFlags |= kReportWalkingToMount;
        moveTo.Update(dt);
        moveState = int32_t(animationState);
        onGround = 1;
        lastGroundedTime = now;
        position[0] = target[0] = Pos.x;
        position[1] = target[1] = Pos.y;
        position[2] = target[2] = Pos.z;
    } else {
        frameFlags &= ~uint16_t{kReportWalkingToMount};
        if (stance < 128 && stance != STANCE_DRIVING)
            Locomote(dt, stepTime, rootVelocity, target);
    }
    if (flags & 0x400) {
        if (HookTrue(PlayerHook().numpadPlus))
            target[2] += std::fabs(playerVelocity[2]) + dt * 1000.0;
        if (HookTrue(PlayerHook().numpadMinus))
            target[2] -= std::fabs(playerVelocity[2]) + dt * 5000.0;
    }

    // 21. The physics move.
    const double heightBefore = position[2];
    if (mover != nullptr && stance < 128 && stance != STANCE_DRIVING && !walkingToPoint) {
        PhysicsMove(dt, position, target, position);
    } else {
        onGround = 1;
    }

    // 22. Ground checks.
    GroundChecks(position, position[2] - heightBefore);

    // 23. The report.
    ReportMovement(position, moveState, frameFlags);

    // 24. Safe position and history.
    if (onGround) {
        for (int i = 0; i < 3; ++i)
            lastSafePosition[i] = position[i];
        const double sq = playerVelocity[0] * playerVelocity[0] + playerVelocity[1] * playerVelocity[1];
        if (!(stateFlags & kLifeInAir) && !walkingToPoint && (sq >= 0.04 || moveState == ANIMSTATE_IDLE))
            RecordPosition(position, mover != nullptr ? mover->Radius() : 0.0, now);
    }
    // The driven rig throws pebbles off its wheels while it rolls on the ground, with the measured velocity. (Bit
    // 0x1 of the life state is the living one, which every driver has: holding the velocity at zero while it is set
    // would never throw a pebble.)
    if (Actor* vehicle = IsMounted() ? GetMount() : nullptr; vehicle && vehicle->actorClass == 2 && !attached &&
                                                             !(vehicle->stateFlags & kLifeInAir)) {
        if (auto* debris = dynamic_cast<GroundDebris*>(vehicle->GetGroundEffects()))
            debris->Emit(playerVelocity, scene, vehicle->suspension, float(dt));
    }

    // 25. Ground alignment, or the crouched capsule.
    const bool creatureRide = IsMounted() && GetMount()->actorClass == 1 && moveState != ANIMSTATE_TRANSITION;
    if (!IsJumping() && (alignToGround || stance == STANCE_PRONE || creatureRide)) {
        ConformToGround(static_cast<float>(dt), 0, false, false);
    } else if (stance == STANCE_STEALTH && mover != nullptr && (moving || crouchAsked) && !IsJumping()) {
        mover->KeepCrouched();
    }

    // 26. Deferred stealth.
    if (!(stateFlags & kLifeInAir) && stealthOnStanding == 1 && stance != STANCE_STEALTH) {
        SetStance(STANCE_STEALTH, false, nullptr);
        stealthOnStanding = 0;
    }
    input.bits = 0;
    input.turnAmount = 0;
    return true;
}

void Player::Locomote(double dt, double stepTime, const double rootVelocity[3], double target[3]) {
    double v[3] = {rootVelocity[0], rootVelocity[1], rootVelocity[2]};
    const bool airborne = (stateFlags & kLifeInAir) != 0;
    if (airborne && stance != STANCE_CLIMB && !IsInSpecialStance())
        v[0] = v[1] = v[2] = 0;
    strafing = 0;
    if (stance == STANCE_CLIMB) {
        // Only a playing move animation climbs.
        const double vz = (animationFlags & kAnimMoving) ? v[2] : 0.0;
        v[0] = v[1] = 0;
        v[2] = vz;
        if (ladderTilt != 0 && vz != 0) {
            const double t = Radians(ladderTilt), h = Radians(heading - 900.0);
            v[0] = vz * std::sin(t) * std::cos(h);
            v[1] = vz * std::sin(t) * std::sin(h);
            v[2] = vz * std::cos(t);
            pitch = ladderTilt;
        }
    } else if (stance == STANCE_FLY) {
        if (v[0] == 0 && v[1] == 0) {
            v[2] = (input.bits & kInputFlyUp) ? 1000.0 : (input.bits & kInputFlyDown) ? -1000.0 : 0.0;
        } else {
            PlayerCamera* camera = Camera();
            double p = Radians(camera != nullptr ? camera->GetPitch() : 0.0);
            if (input.bits & kInputBackward)
                p = -p;
            const double speed = std::hypot(v[0], v[1]);
            v[0] *= std::cos(p);
            v[1] *= std::cos(p);
            v[2] = (input.bits & (kInputForward | kInputBackward)) ? std::sin(p) * speed : 0.0;
        }
    } else if (onGround && (v[0] != 0 || v[1] != 0)) {
        if (IsStrafeState(moveState) && (input.bits & (kInputForward | kInputBackward)) && !inputDisabled) {
            DiagonalStrafe(v, heading, (input.bits & kInputForward) ? 1 : -1);
            strafing = 1;
        }
    } else if (!onGround) {
        // Airborne: the horizontal velocity of the previous frame stays.
        v[0] = playerVelocity[0];
        v[1] = playerVelocity[1];
    }

    // The ground move test and automatic crouching.
    double offset[3] = {0, 0, 0};
    PlayerMover* mover = Mover();
    crouchAsked = 0;
    if (onGround && mover != nullptr && stance != STANCE_PRONE && !inDeepWater) {
        crouchAsked = mover->GroundMove(stepTime, v, moveState, offset) ? 1 : 0;
        if (!IsMounted()) {
            const double now = NowMs();
            const bool moved = moveState != ANIMSTATE_IDLE;
            if (crouchAsked && crouchTimer < 0 && moveState == ANIMSTATE_IDLE) {
                crouchTimer = now;
                standTimer = -1;
                autoCrouchState = 255;
            } else if (!crouchAsked && standTimer < 0) {
                standTimer = stance == STANCE_STEALTH ? now : -1;
                crouchTimer = -1;
            }
            if ((crouchTimer >= 0 || standTimer >= 0) && moved) {
                if (autoCrouchState == 0 && stance == STANCE_STEALTH)
                    SetStance(STANCE_UPRIGHT, true, nullptr);
                crouchTimer = standTimer = -1;
                autoCrouchState = 255;
            }
            if (crouchTimer >= 0 &&
                (now - crouchTimer > 2000 || (now - crouchTimer > 200 && mover->SomethingAbove(10))) &&
                stance == STANCE_UPRIGHT && moveState == ANIMSTATE_IDLE) {
                SetStance(STANCE_STEALTH, true, nullptr);
                autoCrouchState = 0;
            }
            if (standTimer >= 0 && now - standTimer > 250) {
                if (autoCrouchState == 0 && stance == STANCE_STEALTH)
                    SetStance(STANCE_UPRIGHT, true, nullptr);
                standTimer = -1;
            }
        }
    }

    // The speed limit by the mount's kind, and the integration.
    const int mountKind = IsMounted() ? (GetMount()->actorClass == 2 || GetMount()->IsVehicle() ? 2 : 1) : 0;
    groundSpeed = static_cast<float>(LimitGroundSpeed(v, mountKind, speedPercent));
    IntegrationInput in;
    for (int i = 0; i < 3; ++i) {
        in.velocity[i] = v[i];
        in.offset[i] = offset[i];
    }
    in.waterDepth = inDeepWater ? waterDepth : 0;
    if (PlayerWorld* world = World()) {
        const double ahead[3] = {target[0] + v[0] * stepTime, target[1] + v[1] * stepTime, target[2]};
        in.waterAheadDepth = MeasureWater(*world, ahead, (flags & 0x400) != 0, attached != 0);
    }
    // A bump of the ridden vehicle pushes it (and its rider) along.
    if (mount)
        riding.ApplyBump(target, float(dt));
    in.climbing = stance == STANCE_CLIMB;
    in.flying = stance == STANCE_FLY;
    in.onGround = onGround != 0;
    // The vertical velocity is the integration's own, on the ground as in the air: the ground holds it at -980, so
    // that the step that leaves a ledge already falls at that speed; in the air the fall goes on from it (the
    // measured one lags half a step behind and would halve gravity). Only climbing and flight take their own.
    if (stance != STANCE_CLIMB && stance != STANCE_FLY)
        in.velocity[2] = fallVelocity;
    blocked = IntegrateStep(in, stepTime, target) ? 1 : 0;
    fallVelocity = in.velocity[2];
    (void)dt;
}
