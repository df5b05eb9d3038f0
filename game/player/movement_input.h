// The player's movement input and its locomotion maths: keys to input bits and turns, the move state the bits ask
// for, the speed limit, the integration step, ladder rungs and the deep-water test.
#pragma once

#include <cstdint>

// What the keyboard step reads.
class MovementKeys {
public:
    virtual ~MovementKeys() = default;
    virtual bool IsActionKeyDown(int action) const = 0;
    // The seconds of a frame of dt for which the action's key was held: all of them for a key held throughout, less
    // for a key pressed or released within the frame. By default a held key holds the whole frame.
    virtual double HeldSeconds(int action, double dt) const { return IsActionKeyDown(action) ? dt : 0; }
    virtual bool BothMouseButtonsDown() const = 0;
};

// The keyboard step's state carried between frames.
struct InputState {
    uint32_t bits = 0;
    float turnAmount = 0;
    bool autorun = false;
    bool autorunLatch = false;
};

// One frame of movement keys: forward (or both mouse buttons outside combat mode) over backward, strafe left over
// right, autorun, and the turn keys at 135 degrees per second for the time they were held in the frame (right wins).
// Returns the turn asked for in tenths of a degree (0 when none; negative is right). Turning is skipped while jumping
// or with a turn bit already set. Sets *stopMoveTo when a movement bit (0xC0C) asks to end a walk to a point.
float ReadMovementKeyBits(const MovementKeys& keys, double dt, bool combatMode, bool jumping, InputState& state,
                          bool* stopMoveTo);

// Adds a turn: the turn bits are set when the whole turn amount passes the threshold (0.01 with fine headings,
// else frameTime x 50), unless an action animation holds the turn bits.
void AddTurn(InputState& state, float amount, bool fineHeadings, double frameTime, bool actionHoldsTurn);

// The move state the input bits ask for (walking while prone, climbing, scoped, in walk mode or holding walk).
struct MoveStateContext {
    bool walk = false;
    int32_t speedMode = 2;
    bool slowRun = false;  // actor status bit 0x400: run becomes jog
};
int32_t MoveStateFromInput(uint32_t bits, const MoveStateContext& context);

// The step time of one frame: min(dt, 0.5) x the animation's frame rate / 30 (0 without animation).
double LocomotionStepTime(double dt, double animationFps);

// Ground speed in miles per hour of a horizontal velocity, and the limit: 15 on foot, 25 on a creature mount, 35 on
// a vehicle (mount kind 1 / 2), scaled by the speed percentage when it is not 100. The velocity is scaled down to
// the limit; returns the ground speed after the limit.
double LimitGroundSpeed(double velocity[3], int mountKind, int speedPercent);

// The diagonal move of strafing with forward (sign +1) or backward (-1) held: the root-motion direction plus the
// heading turned by -90 (forward) or +90 degrees (backward), normalised, at the root-motion speed.
void DiagonalStrafe(double velocity[3], float heading, int forwardSign);

// One integration step of the target position over step time s (water deeper than 45 stops the move at the edge).
struct IntegrationInput {
    double velocity[3] = {0, 0, 0};
    double offset[3] = {0, 0, 0};  // the ground move's offset
    double waterAheadDepth = 0;    // the depth at the target moved by the velocity x s
    double waterDepth = 0;         // the depth where the player is
    bool climbing = false, flying = false, onGround = false;
};
// Returns whether the step was blocked by deep water ahead; updates target and velocity.
bool IntegrateStep(IntegrationInput& in, double s, double target[3]);

// Snaps a height to the ladder's 40-unit rungs above its base.
double SnapToRung(double height, double base);
// Whether a player facing heading may take a ladder facing ladderHeading (within 45 degrees either way).
bool FacesLadder(float ladderHeading, float heading);
