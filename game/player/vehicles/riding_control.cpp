// Riding and driving: creature gaits, the rig's gearbox, steering, bumps, hard landings, the chassis pitch and the
// drive vector; the bump push; mouse steering of a physics vehicle; the tuning commands' answers.
#include "game/player/vehicles/riding_control.h"

#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/animation_controller.h"
#include "game/player/vehicles/vehicles_local.h"
#include "sound/sound_program.h"

namespace {

constexpr uint32_t kTurnLeft = 0x001, kTurnRight = 0x002, kForward = 0x004, kBackward = 0x008;
constexpr uint32_t kStrafeLeft = 0x400, kStrafeRight = 0x800;
constexpr uint32_t kTurnBits = kTurnLeft | kTurnRight, kDirectionBits = kForward | kBackward;
constexpr int kMountFirstPersonCamera = 7;
constexpr double kPi = 3.14159265358979323846;

// Mount attributes read by riding.
constexpr int kCondition = 12, kUpShiftMs = 179, kSteerRate = 183, kSteerLimit = 184, kDownShiftMs = 190;

// The hit of a bump by the rider's ground speed: up to the speed (mph), the sound, the bump's rotation rate, its
// push factor and its push speed.
struct BumpRow {
    // The bound is inclusive, because the search in CollisionAndChassis moves on only while the
    // speed is greater: 5.0 mph stays in the first row, 5.01 takes the second.
    float upToMph;
    const char* sound;
    float rate, factor, speed;
};
// Rows must ascend by speed, and the last must stay at infinity: the search has no other end
// check.
constexpr BumpRow kBumps[] = {
    {5.0f, "car_hit_sm", 450.0f, 100.0f, 50.0f},
    {15.0f, "car_hit_med", 900.0f, 250.0f, 100.0f},
    {INFINITY, "car_hit_lg", 1800.0f, 450.0f, 200.0f},
};

void PlayNamed(const char* name, float volume) {
    if (SoundProgram* program = SoundMgr::FindSoundDef(name))
        SoundMgr::PlaySound(program, nullptr, volume, 255, 0, nullptr);
}
void PlayOnObject(const char* name, void* object, float volume) {
    SoundMgr::PlaySound3DByName(name, nullptr, object, volume, 0, nullptr);
}

void Play(const char* name, float volume) {
    if (RidingSound().play)
        RidingSound().play(name, volume);
}

// Moves value toward target by at most step.
float Approach(float value, float target, float step) {
    // A step that would pass the target returns the target itself, so steering that springs back
    // reaches exactly 0, which Steer compares against.
    if (value < target)
        return value + step < target ? value + step : target;
    return value - step > target ? value - step : target;
}

}  // namespace

// Built on the first call and returned by reference, so a test can swap the two pointers and put
// the saved ones back afterwards.
RidingSounds& RidingSound() {
    static RidingSounds sounds{&PlayNamed, &PlayOnObject};
    return sounds;
}

int32_t RidingControl::Update(const RiderFrame& frame, uint32_t bits, float dt) {
    Actor* mount = frame.mount;
    if (!mount)
        return ANIMSTATE_IDLE;
    if (mount->actorClass == 1) {
        // A turn the rider already made this frame takes precedence: CreatureStep uses the turn
        // keys only while this is 0.
        turn = frame.pendingTurn;
        return CreatureStep(frame, bits, dt);
    }
    if (mount->actorClass == 2 && mount->suspension) {
        // Cleared first because CollisionAndChassis adds a bump's rotation to it.
        turn = 0;
        return RigStep(frame, bits, dt);
    }
    return ANIMSTATE_IDLE;
}

int32_t RidingControl::CreatureStep(const RiderFrame& frame, uint32_t bits, float dt) {
    const int32_t condition = frame.mount->GetAttribute(kCondition);
    if (turn == 0) {
        if (bits & kTurnLeft)
            turn = dt * 1350.0f;
        // The right key is tested last, so it wins when both are held: over 0.5 s the turn is
        // -675, not 0.
        if (bits & kTurnRight)
            turn = dt * -1350.0f;
    }
    // Dropping the turn bits as well keeps the turning animations from showing while steering is
    // off; strafing and walking go on.
    if (!ready) {
        turn = 0;
        bits &= ~kTurnBits;
    }
    // Tested after the turn is worked out, so a mount that cannot move still turns on the spot.
    if (condition == 0 || frame.riderSpeedPercent == 0)
        return ANIMSTATE_IDLE;
    const bool walkOnly = frame.walkOnly || condition < 25;
    if (bits & kStrafeLeft)
        return walkOnly ? ANIMSTATE_STRAFE_L1 : ANIMSTATE_STRAFE_L2;
    if (bits & kStrafeRight)
        return walkOnly ? ANIMSTATE_STRAFE_R1 : ANIMSTATE_STRAFE_R2;
    // The order of the tests is the priority: strafing beats forward and back, and turning in
    // place shows only when no other movement key is held.
    if (!(bits & kForward)) {
        if (bits & kBackward)
            return walkOnly ? ANIMSTATE_BACK1 : ANIMSTATE_BACK2;
        if (bits & kTurnLeft)
            return ANIMSTATE_TURNLEFT;
        if (bits & kTurnRight)
            return ANIMSTATE_TURNRIGHT;
        return ANIMSTATE_IDLE;
    }
    if (walkOnly)
        return ANIMSTATE_WALK;
    // In run mode a condition of 24 walks, 25 to 99 jogs, and 100 or more runs.
    if (condition < 100)
        return ANIMSTATE_JOG;
    return frame.speedMode == 2 ? ANIMSTATE_RUN : frame.speedMode == 1 ? ANIMSTATE_JOG : ANIMSTATE_WALK;
}

// The order of the steps matters. The push is settled first because Gearbox reads strideActive;
// Gearbox leaves shiftDelay for CollisionAndChassis to use up; and that step may start the
// kick-down which the last Gearbox calls carry out.
int32_t RidingControl::RigStep(const RiderFrame& frame, uint32_t bits, float dt) {
    Actor* mount = frame.mount;
    VehicleRig& rig = *mount->suspension;
    RiddenBody* body = frame.body;

    // 1. The stride of a bump: the physics character's push starts it, its end stops it.
    const bool stoppedBefore = rig.shakeMode == 0 || rig.shakeMode == 2;
    bool strideStopped = stoppedBefore;
    if (body) {
        if (!rig.strideActive && body->HasPush()) {
            // A push that cannot be applied now is dropped instead of being tried again next
            // frame.
            if (body->ApplyPush())
                rig.strideActive = 1;
            else
                body->ClearPush();
        } else if (rig.strideActive && rig.shakeMode != 3 && body->PushOver()) {
            // A bump ends once its pitch is no longer running and its push has run out. Clearing
            // driveFlags makes Drive see a change as soon as the mount moves again, so the
            // velocity is sent anew.
            rig.strideActive = 0;
            rig.shakeMode = 0;
            body->ClearPush();
            driveFlags = 0;
        }
    }
    // With a stride active only mode 3, the bump's own pitch, counts as running. A bump that
    // arrives during a gait-change pitch (mode 1) therefore still reaches Gearbox this frame and
    // drops the gear.
    if (rig.strideActive)
        strideStopped = rig.shakeMode != 3 || stoppedBefore;

    // 2. The gearbox, without a direction already being driven (that one shifts after the chassis step).
    uint32_t held = 0;
    bool pushedBack = false;
    if (strideStopped) {
        // driveFlags is what Drive last sent: at 4 a held forward key is taken out here and handed
        // to Gearbox near the end, while a backward key acts at once.
        held = bits & ((driveFlags == 4 ? kForward : 0) | (driveFlags == 8 ? kBackward : 0));
        bits &= ~held;
        // A new direction key cuts short a bump whose pitch is over. With strideActive still set,
        // the next Gearbox call would drop the newly chosen gear back to idle.
        if (rig.strideActive && rig.shakeMode == 2 && (bits & kDirectionBits)) {
            rig.strideActive = 0;
            rig.shakeMode = 0;
        }
        pushedBack = Gearbox(frame, bits);
    } else {
        // While a pitch runs the direction keys do nothing, but the turn and strafe keys still
        // steer.
        bits &= ~kDirectionBits;
    }

    // 3-4. Strafing steers; the steering.
    if (bits & kStrafeLeft)
        bits |= kTurnLeft;
    if (bits & kStrafeRight)
        bits |= kTurnRight;
    Steer(frame, bits, dt);

    // 5-6. A push back adds the direction away from the last gear to the collision and chassis step only.
    uint32_t chassisBits = bits;
    // Without a direction bit the chassis step would not take this drop for a gait change. A jump
    // out of gear 2 adds backward, which pitches with direction +1; out of gear 4 it adds forward,
    // giving -1.
    if (pushedBack)
        chassisBits |= previousGear <= 3 ? kBackward : kForward;
    CollisionAndChassis(frame, chassisBits, strideStopped, dt);
    Drive(frame, bits);

    // 7. Kick-down after a hard landing: one gear down, then back up.
    if (kickDownState == 1 && gear != 0 && gear != 3 && gear != 5 && kickDownGear == gear + 1) {
        // State 1 climbs back to the gear held before the landing. Gear 4 needs backward, since
        // fast back lies further along that way; the rider's own direction keys are not consulted.
        Gearbox(frame, gear == 4 ? kBackward : kForward);
    } else if (kickDownState == 2 && gear == kickDownGear && gear != 4 && gear > 1) {
        // State 2 falls one gear towards idle: 3 to 2, 2 to 1, or 5 to 4. Gears 0, 1 and 4 have no
        // moving gear below them and end the kick-down instead.
        Gearbox(frame, gear == 5 ? kForward : kBackward);
    } else {
        kickDownState = 0;
        kickDownGear = 0;
        if (held)
            Gearbox(frame, held | (bits & ~kDirectionBits));
    }
    // The gear reached decides what comes next. With kickDownGear 3, state 2 lasts while the gear
    // is 3, becomes 1 once it is 2, and ends at 0 when it is 3 again.
    if (kickDownState == 1)
        kickDownState = kickDownGear == gear + 1 ? 1 : 0;
    else if (kickDownState == 2)
        kickDownState = kickDownGear == gear + 1 ? 1 : kickDownGear == gear ? 2 : 0;

    // 8. The state shown, and the rider's turn.
    int32_t state = gear;
    // Gears 1 to 5 assign the turn and replace what a bump added, so a bump's rotation reaches the
    // rider in gear 0, the gear a bump drops to.
    if (gear >= 1 && gear <= 3) {
        turn = -steer * dt;
        // Only the state shown changes; the gear and its shift times stay as they are.
        if (mount->GetAttribute(kCondition) < 50)
            state = ANIMSTATE_WALK;
    } else if (gear == 4 || gear == 5) {
        turn = steer * dt;
    }
    if (!ready)
        turn = 0;
    if (mount->GetAttribute(kCondition) == 0 || frame.riderSpeedPercent == 0)
        return ANIMSTATE_IDLE;
    return state;
}

// The gears form a line, 5-4-0-1-2-3, and a call makes at most one shift along it, apart from
// drops to idle and the kick-down's 5 to 4. Waits count from gearTime, which each shift resets.
bool RidingControl::Gearbox(const RiderFrame& frame, uint32_t bits) {
    Actor* mount = frame.mount;
    const int32_t downMs = mount->GetAttribute(kDownShiftMs), upMs = mount->GetAttribute(kUpShiftMs);
    const double down = downMs ? downMs * 0.001 : 0.25, up = upMs ? upMs * 0.001 : 0.4;
    uint16_t e = mount->speedPercent;
    speedSnapshot = e;
    // Caps the mount's speed at 100 percent while savedSpeedPercent keeps the full value for
    // later.
    auto holdBoost = [&] {
        if (mount->speedPercent > 100) {
            mount->speedPercent = 100;
            boostHeld = 1;
        }
    };
    // A new speed of 150 is saved and the mount runs at 100 until the boost is released. Without
    // the boostHeld test the capped 100 would look like a new speed and overwrite the saved 150.
    if (e != mount->savedSpeedPercent && !boostHeld) {
        mount->savedSpeedPercent = e;
        if (e > 100) {
            holdBoost();
            // In run with no direction passed in, the added forward lets the gear 3 case below
            // release the boost in this same call if its time has passed.
            if (gear == 3 && !(bits & kDirectionBits))
                bits |= kForward;
            e = 100;
        }
    }
    auto shift = [&](int32_t to, double delay) {
        shiftDelay = float(delay);
        previousGear = gear;
        gear = to;
        gearTime = frame.now;
    };

    shiftDelay = 0;
    const bool strideActive = mount->suspension && mount->suspension->strideActive;
    // No wait applies here: a bump or the jump key drops any gear to idle at once. In idle the
    // test fails, so the keys work as usual even with jump held.
    if ((strideActive || frame.jumpHeld) && gear != 0) {
        shift(0, down);
        holdBoost();
        return !strideActive;
    }

    const double elapsed = frame.now - gearTime;
    if (bits & kForward) {
        switch (gear) {
            case 0:
            case 1:
            case 2:
                if (elapsed >= up)
                    shift(gear + 1, up);
                break;
            case 3:
                if (boostHeld) {
                    // The wait grows with the boost: a saved 150 percent and an up time of 0.4 s
                    // release it 0.6 s after run was reached.
                    const double boostTime = mount->savedSpeedPercent * up / 100.0;
                    if (elapsed >= boostTime) {
                        mount->speedPercent = mount->savedSpeedPercent;
                        boostHeld = 0;
                        shiftDelay = float(boostTime);
                    }
                }
                break;
            case 4:
                if (elapsed >= down)
                    shift(0, down);
                break;
            case 5:
                if (elapsed >= down)
                    shift(kickDownState ? 4 : 0, down);
                break;
            default:
                break;
        }
    } else if (bits & kBackward) {
        switch (gear) {
            case 0:
            case 4:
                if (elapsed >= up)
                    shift(gear == 0 ? 4 : 5, up);
                break;
            case 1:
            case 2:
                if (elapsed >= down)
                    shift(gear - 1, down);
                break;
            case 3: {
                // Leaving run takes longer at higher speed: 0.25 s at 100 percent, 0.2 s at 80. A
                // released boost of 150 waits 0.375 s and first falls back to 100, staying in run;
                // gearTime is not reset, so the next backward call can shift to 2.
                const double slowTime = e * down / 100.0;
                if (elapsed >= slowTime) {
                    if (e <= 100) {
                        shift(2, slowTime);
                    } else {
                        shiftDelay = float(slowTime);
                        holdBoost();
                    }
                }
                break;
            }
            default:
                break;
        }
    }
    return false;
}

void RidingControl::Steer(const RiderFrame& frame, uint32_t bits, float dt) {
    Actor* mount = frame.mount;
    float rate = mount->GetAttribute(kSteerRate) ? float(mount->GetAttribute(kSteerRate)) : 900.0f;
    const float limit = mount->GetAttribute(kSteerLimit) ? float(mount->GetAttribute(kSteerLimit)) : 450.0f;
    // With both keys held left wins here, unlike the creature's turn.
    const bool left = bits & kTurnLeft, right = bits & kTurnRight;

    // Beyond a third of the lock, a fast gait steers more slowly.
    if (frame.riderState != ANIMSTATE_IDLE && ((left && steer < -limit / 3) || (right && steer > limit / 3))) {
        const double v = frame.rider ? frame.rider->GetStateMoveSpeed(frame.riderState, STANCE_DRIVING, mount) : 0.0;
        // Speeds up to 900 keep the full rate, and 1800 halves it.
        rate *= v != 0.0 ? Clamp(float(900.0 / v), 0.0f, 1.0f) : 0.0f;
    }

    const float l = rate * dt;
    if (left || right) {
        if (steer == 0)
            holdTime = releaseTime = steerTravel = 0;
        holdTime += dt;
        steer = Clamp(left ? steer - l : steer + l, -limit, limit);
        const float gathered = left ? -l : l;
        // Travel counts one way only: reversing throws away what was gathered, so quick taps left
        // and right do not add up to the 50 that makes the rig follow at once.
        if ((steerTravel < 0) != (gathered < 0) && steerTravel != 0)
            steerTravel = 0;
        steerTravel += gathered;
    } else {
        releaseTime += dt;
        const float before = steer;
        steer = Approach(steer, 0.0f, l);
        steerTravel += steer - before;
    }
    if (dt > 0) {
        // The rider's turn is steer times dt, so this holds one frame's turn to atan(1/3), about
        // 184 tenths of a degree. At 0.5 s a frame the cap is about 369, below the default limit
        // of 450; at 1/64 s it has no effect on that limit.
        const float most = float(std::atan(1.0 / 3.0) * 1800.0 / kPi / dt);
        steer = Clamp(steer, -most, most);
    }

    // The steering the rig shows follows late, so a tap does not twitch the wheels.
    if (std::fabs(steerTravel) >= 50.0f) {
        shownSteer = steer;
    } else {
        float moved = shownSteer;
        if (left || right) {
            // The first movement from centre waits 0.05 s, further ones 0.1 s.
            if (holdTime > (shownSteer != 0 ? 0.1f : 0.05f))
                moved = Approach(shownSteer, steer, 900.0f * dt);
            releaseTime = 0;
        } else {
            if (shownSteer != 0 && releaseTime > 0.3f)
                moved = Approach(shownSteer, steer, 600.0f * dt);
            holdTime = 0;
        }
        const float change = moved - shownSteer;
        // Movement against the held key is discarded: with steer at 200 and 100 shown, pressing
        // left must not first swing the wheels further right.
        if (!((left && change > 0) || (right && change < 0)))
            shownSteer = moved;
    }
    if (frame.rider)
        frame.rider->UpdateTurning(shownSteer, limit);
}

void RidingControl::CollisionAndChassis(const RiderFrame& frame, uint32_t bits, bool strideStopped, float dt) {
    Actor* mount = frame.mount;
    VehicleRig& rig = *mount->suspension;
    const bool bump = rig.strideActive && rig.shakeMode != 3;
    const bool gaitChange = (bits & kDirectionBits) && (rig.shakeMode == 0 || rig.shakeMode == 2);
    // A pitch needs a shift to go with it. A bump met in idle has no gear to drop, so by itself it
    // starts neither pitch nor hit sound.
    if (shiftDelay > 0 && (bump || gaitChange)) {
        bool pitchBack = (bits & kForward) != 0;
        if (bump) {
            bumpLeft = 0;
            bumpDirection[0] = bumpDirection[1] = bumpDirection[2] = 0;
            if (frame.body) {
                bumpLeft = frame.body->PushAmount();
                frame.body->PushDirection(bumpDirection);
            }
            const BumpRow* row = &kBumps[0];
            while (frame.groundSpeedMph > row->upToMph)
                ++row;
            bumpLeft *= row->factor;
            bumpRate = row->rate;
            bumpSpeed = row->speed;
            // The push lasts factor / rate seconds, whatever its rotation: in the first row 50 *
            // 100 / 450 is about 11.1 units, covered in 0.22 s. ApplyBump uses it up.
            bumpDistance = row->speed * row->factor / row->rate;
            hitSound = row->sound;
            // A bump pitches by the gear it knocked the vehicle out of, not by the keys held.
            pitchBack = previousGear == 4 || previousGear == 5;
        }
        // First-person views skip the pitch only; the bump's sound, rotation and push still
        // happen.
        if (frame.cameraMode != kMountFirstPersonCamera && frame.cameraMode != kFirstPersonCamera) {
            const double walkSpeed =
                mount->speedPercent * 0.01 *
                AnimationController::GetStateTableSpeed(mount->animationSetName, ANIMSTATE_WALK, STANCE_UPRIGHT);
            const float change =
                frame.rider ? frame.rider->GetMountSpeedStep(pitchBack, bump, previousGear, speedSnapshot) : 0.0f;
            rig.SetStride(pitchBack ? -1 : 1, walkSpeed, shiftDelay, change);
        }
    }
    // Used up here, so one shift cannot start a second pitch on a later frame.
    shiftDelay = 0;

    const float movement = mount->UpdateRig(!frame.inAir && strideStopped, dt);
    if (movement > 0 && RidingSound().playOn)
        RidingSound().playOn("car_suspension", mount->sceneObject, movement);

    // The hit of a bump, or of a landing from high enough.
    if (hitSound) {
        Play(hitSound, 1.0f);
        // Cleared so the hit sounds once. A landing in the same frame keeps its heights and is
        // heard on the next one.
        hitSound = nullptr;
    } else if (!frame.inAir && (takeoffHeight != 0 || landingHeight != 0)) {
        const double drop = takeoffHeight - landingHeight;
        if (drop > 50.0) {
            // The volume rises with the drop: 100 units give 0.28, and 300 or more give 1.
            Play("car_hit_sm", float(0.1 + 0.9 * std::fmin(1.0, (drop - 50.0) / 250.0)));
            takeoffHeight = landingHeight = 0;
            // A run whose boost has been released takes a hard landing without losing a gear.
            const bool boosting =
                gear == 3 && mount->speedPercent == mount->savedSpeedPercent && mount->savedSpeedPercent > 100;
            if (drop > 300.0 && !boosting) {
                kickDownState = 2;
                kickDownGear = gear;
            }
        }
    }

    // The bump turns the vehicle until its rotation is used up.
    if (bumpLeft != 0) {
        // The smaller of the two makes the last step end exactly at 0: 200 at a rate of 450 turns
        // 45 in 0.1 s and leaves 155.
        const float step = std::fmin(std::fabs(bumpLeft), bumpRate * dt);
        const float signedStep = bumpLeft < 0 ? -step : step;
        turn += signedStep;
        bumpLeft -= signedStep;
    }
}

void RidingControl::Drive(const RiderFrame& frame, uint32_t bits) {
    RiddenBody* body = frame.body;
    Actor* mount = frame.mount;
    // During a bump the push moves the body, so no gait velocity is sent unless driveDirty asks
    // for it.
    if (!body || (mount->suspension->strideActive && !driveDirty))
        return;
    int32_t state = frame.riderState;
    if (bits & kForward) {
        // Steps to the neighbouring gait by arithmetic, which relies on idle, walk, jog and run
        // having consecutive values.
        if (state == ANIMSTATE_IDLE || state == ANIMSTATE_WALK || state == ANIMSTATE_JOG)
            ++state;
        else if (state == ANIMSTATE_BACK1)
            state = ANIMSTATE_IDLE;
        else if (state == ANIMSTATE_BACK2)
            state = ANIMSTATE_BACK1;
    } else if (bits & kBackward) {
        if (state == ANIMSTATE_RUN || state == ANIMSTATE_JOG || state == ANIMSTATE_WALK)
            --state;
        else if (state == ANIMSTATE_BACK1)
            state = ANIMSTATE_BACK2;
    } else if (driveFlags == 4) {
        // RigStep removed the direction already driven from the bits, so driveFlags stands in for
        // it. The flags then come out unchanged, and the velocity is sent again only when steering
        // or when driveDirty is set.
        state = ANIMSTATE_WALK;
    } else if (driveFlags == 8) {
        state = ANIMSTATE_BACK1;
    }
    const int32_t flags = state >= ANIMSTATE_WALK && state <= ANIMSTATE_RUN      ? 4
                          : state == ANIMSTATE_BACK1 || state == ANIMSTATE_BACK2 ? 8
                                                                                 : 0;
    if (driveDirty || flags != driveFlags || (flags != 0 && (bits & kTurnBits))) {
        double velocity[3];
        AnimationController::GetStateAnimVelocity(velocity, nullptr, state, mount, STANCE_UPRIGHT, STANCE_UPRIGHT);
        body->SetDriveVector(velocity);
        driveDirty = 0;
        driveFlags = flags;
    }
}

void RidingControl::ApplyBump(double position[3], float dt) {
    if (bumpDistance == 0)
        return;
    float step = bumpSpeed * dt;
    // Copied before the last step clears the stored direction, since the move below still needs
    // it.
    double direction[3] = {bumpDirection[0], bumpDirection[1], bumpDirection[2]};
    if (bumpDistance <= step) {
        // The last step is cut to what is left, so a long frame cannot overshoot: with 10.6 units
        // left, a step of 500 moves 10.6.
        step = bumpDistance;
        bumpDistance = bumpSpeed = 0;
        bumpDirection[0] = bumpDirection[1] = bumpDirection[2] = 0;
    } else {
        bumpDistance -= step;
    }
    for (int k = 0; k < 3; ++k)
        position[k] += direction[k] * step;
}

int GetMouseSteering(bool mouseOption, uint32_t* bits, int32_t* mouseMovement, float fastThreshold,
                     uint8_t fastMultiplier, uint8_t slowMultiplier) {
    // The keys' turn bits and the gathered movement stay untouched.
    if (!mouseOption)
        return 20;
    // With the mouse option on, the keys' turn bits are dropped even if the mouse did not move, so
    // a movement of 0 steers straight.
    const int32_t m = *mouseMovement;
    *bits &= ~kTurnBits;
    if (m < 0)
        *bits |= kTurnLeft;
    else if (m >= 1)
        *bits |= kTurnRight;
    int factor = slowMultiplier;
    // The sign does not matter and the threshold itself counts as fast: at 8, movements of 8 and
    // -9 are both fast.
    if (std::fabs(float(m)) >= fastThreshold) {
        factor = fastMultiplier;
        LogPrintf(3, "Move Multiplier fast\n");
    }
    *mouseMovement = 0;
    return factor;
}

void CarMouseSteeringAnswer(float fastThreshold, uint8_t slowMultiplier, uint8_t fastMultiplier, char* out,
                            size_t size) {
    // Multipliers are shown divided by 20: a stored 3 reads 0.15 and 50 reads 2.5. A buffer that
    // is too small gets a shortened answer.
    std::snprintf(out, size, "carmousesteering fastThresold=%f slowMult=%f fastMult=%f", double(fastThreshold),
                  slowMultiplier * 0.05, fastMultiplier * 0.05);
}

int CarShowPredictorValue(int given, char* out, size_t size) {
    std::snprintf(out, size, "carshowpredictor = %d", given);
    // The answer repeats the number as typed even when it is not kept: 4 prints 4 but returns 0.
    return given >= 1 && given <= 3 ? given : 0;
}
