// Movement input and locomotion maths of the local player.
#include "game/player/movement_input.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/player/player_types.h"

// Turns held keys into input bits and a turn, the bits into a move state, and a velocity into a
// new target position. The functions are free and keep no state of their own: the caller's
// InputState carries the bits and the turn amount from one call to the next. ReadMovementKeyBits
// and AddTurn set bits and clear none, and MoveStateFromInput then picks one state from them. The
// other functions work on velocities, heights and headings passed in, with headings in tenths of a
// degree.
float ReadMovementKeyBits(const MovementKeys& keys, double dt, bool combatMode, bool jumping, InputState& state,
                          bool* stopMoveTo) {
    const bool forwardKey = keys.IsActionKeyDown(KEYMAP_FORWARD);
    const bool backwardKey = !forwardKey && keys.IsActionKeyDown(KEYMAP_BACKWARD);
    if (forwardKey || (!combatMode && keys.BothMouseButtonsDown()))
        state.bits |= kInputForward;
    else if (backwardKey)
        state.bits |= kInputBackward;
    if (keys.IsActionKeyDown(KEYMAP_LEFT))
        state.bits |= kInputStrafeLeft;
    else if (keys.IsActionKeyDown(KEYMAP_RIGHT))
        state.bits |= kInputStrafeRight;
    *stopMoveTo = (state.bits & kInputMoveBits) != 0;

    // stopMoveTo is already decided, so the forward bit added here for autorun does not set it.
    // The latch excuses a forward bit for one call: it is cleared below, so forward still set on
    // the next call ends autorun unless the latch was set again.
    if (state.autorun) {
        const bool held = (state.bits & (kInputForward | kInputBackward)) != 0;
        if (held) {
            if (!(state.autorunLatch && (state.bits & kInputForward)))
                state.autorun = false;
        } else {
            state.bits |= kInputForward;
        }
        state.autorunLatch = false;
    }

    if (jumping || (state.bits & kInputTurnBits))
        return 0;
    const bool right = keys.IsActionKeyDown(KEYMAP_TURNRIGHT);
    if (!right && !keys.IsActionKeyDown(KEYMAP_TURNLEFT))
        return 0;
    // A tap between two slow frames turns by the time the key was held, not by the whole frame.
    const double held = std::clamp(keys.HeldSeconds(right ? KEYMAP_TURNRIGHT : KEYMAP_TURNLEFT, dt), 0.0, dt);
    const float turn = static_cast<float>(held * movement::kTurnRate);
    return right ? -turn : turn;
}

void AddTurn(InputState& state, float amount, bool fineHeadings, double frameTime, bool actionHoldsTurn) {
    state.turnAmount += amount;
    // At a frame time of 0.02 s the threshold is 1.0, a tenth of a degree.
    const float threshold = fineHeadings ? 0.01f : static_cast<float>(frameTime * 50.0);
    // The amount is already added, so a turn made while the action holds the bits still counts on
    // later calls.
    if (actionHoldsTurn)
        return;
    if (state.turnAmount > threshold)
        state.bits |= kInputTurnLeft;
    else if (state.turnAmount < -threshold)
        state.bits |= kInputTurnRight;
}

// The order of the tests is the priority: strafing beats forward, forward beats backward, and the
// turn bits count only when no movement bit is set.
int32_t MoveStateFromInput(uint32_t bits, const MoveStateContext& context) {
    const bool walk = context.walk || context.speedMode == 0;
    if (bits & kInputStrafeLeft)
        return walk ? ANIMSTATE_STRAFE_L1 : ANIMSTATE_STRAFE_L2;
    if (bits & kInputStrafeRight)
        return walk ? ANIMSTATE_STRAFE_R1 : ANIMSTATE_STRAFE_R2;
    if (bits & kInputForward) {
        if (walk)
            return ANIMSTATE_WALK;
        if (context.speedMode == 1)
            return ANIMSTATE_JOG;
        if (context.speedMode == 2)
            return context.slowRun ? ANIMSTATE_JOG : ANIMSTATE_RUN;
        // A speed mode outside 0 to 2 walks forward, though strafing and backing take their faster
        // states.
        return ANIMSTATE_WALK;
    }
    if (bits & kInputBackward)
        return walk ? ANIMSTATE_BACK1 : ANIMSTATE_BACK2;
    if (bits & kInputTurnLeft)
        return ANIMSTATE_TURNLEFT;
    if (bits & kInputTurnRight)
        return ANIMSTATE_TURNRIGHT;
    return ANIMSTATE_IDLE;
}

double LocomotionStepTime(double dt, double animationFps) {
    // Written as a negation so that a NaN frame rate also gives 0.
    if (!(animationFps > 0))
        return 0;
    // At 60 fps a dt of 0.1 gives 0.2; a dt of 2 is first cut to 0.5 and gives 1.0.
    return std::fmin(dt, movement::kMaxStepDt) * animationFps / 30.0;
}

double LimitGroundSpeed(double velocity[3], int mountKind, int speedPercent) {
    const double horizontal = std::hypot(velocity[0], velocity[1]);
    double speed = horizontal * movement::kMphPerUnitPerSecond;
    double limit = mountKind == 2   ? movement::kSpeedLimitVehicle
                   : mountKind == 1 ? movement::kSpeedLimitCreature
                                    : movement::kSpeedLimitOnFoot;
    if (speedPercent != 100)
        limit *= speedPercent * 0.01;
    // Only x and y are scaled, so the vertical speed stays. On foot at 50 percent the limit is
    // 7.5, and a speed of 10 is scaled by 0.75.
    if (speed > limit) {
        const double scale = limit / speed;
        velocity[0] *= scale;
        velocity[1] *= scale;
        speed = limit;
    }
    return speed;
}

void DiagonalStrafe(double velocity[3], float heading, int forwardSign) {
    const double speed = std::hypot(velocity[0], velocity[1]);
    if (speed == 0)
        return;
    // Adding two unit vectors gives the direction halfway between them. Heading 900 with forward
    // gives angle 0, so velocity (0, 3) becomes (1, 1) and, at the old speed, about (2.12, 2.12).
    const double a = (heading - forwardSign * 900.0) * std::numbers::pi / 1800.0;
    double x = velocity[0] / speed + std::cos(a);
    double y = velocity[1] / speed + std::sin(a);
    const double length = std::hypot(x, y);
    if (length == 0)
        return;
    velocity[0] = x / length * speed;
    velocity[1] = y / length * speed;
}

bool IntegrateStep(IntegrationInput& in, double s, double target[3]) {
    const double deep = movement::kDeepWater;
    // Water shallower than where the player already stands passes; otherwise deep water ahead stops the step.
    const bool inWater = in.waterDepth > 0;
    // With the limit at 45, going from depth 50 to 48 passes, from 50 to 60 is blocked, and from
    // dry ground to 50 is blocked.
    const bool blocked = !(inWater && in.waterAheadDepth < in.waterDepth) && in.waterAheadDepth > deep;
    if (blocked) {
        in.velocity[0] = in.velocity[1] = in.velocity[2] = 0;
    } else {
        for (int i = 0; i < 3; ++i)
            target[i] += in.offset[i];
    }
    target[0] += s * in.velocity[0];
    target[1] += s * in.velocity[1];
    const bool deepHere = in.waterDepth > deep;
    // In deep water only an upward velocity moves the target vertically.
    if (!blocked && (!deepHere || in.velocity[2] > 0))
        target[2] += s * in.velocity[2];
    if (!in.climbing && !in.flying && !blocked && !deepHere)
        target[2] -= 0.5 * movement::kGravity * s * s;
    if (!in.onGround && !in.climbing && !blocked && !deepHere) {
        // The position above used the speed from before this update; the new fall speed counts
        // from the next step.
        in.velocity[2] = std::clamp(in.velocity[2] - movement::kGravity * s, movement::kFallSpeedMin,
                                    movement::kFallSpeedMax);
    } else {
        in.velocity[2] = -movement::kGravity;
    }
    return blocked;
}

double SnapToRung(double height, double base) {
    const double d = height - base;
    if (d == 0)
        return height;
    const double whole = std::trunc(d);
    // Only the whole part is compared, so a height less than one unit above a rung is kept: 180.6
    // over base 100 stays 180.6.
    if (std::fmod(whole, movement::kLadderRung) == 0)
        return height;
    if (d < movement::kLadderRung)
        return height < base ? base : height;
    // Rounds down to the rung below: height 195 over base 100 is 95 up, two full rungs, so 180.
    return base + movement::kLadderRung * std::trunc(d / movement::kLadderRung);
}

bool FacesLadder(float ladderHeading, float heading) {
    const float d = std::fabs(ladderHeading - heading);
    // The second test covers the wrap at a full turn: headings 3500 and 100 differ by 3400 but are
    // only 20 degrees apart. Both headings must lie within one turn.
    return d < 450.0f || d >= 3150.0f;
}
