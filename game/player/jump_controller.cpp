// JumpController: the jump arc and the fall, stepped until the ground below is reached.
#include "game/player/jump_controller.h"

#include "game/player/player_types.h"

// Stores the take-off point and velocity and restarts the clock; Update recomputes the position
// from these values on each step instead of adding to the last one, so whatever is in its position
// argument does not shift the arc.
void JumpController::StartJump(const double position[3], const double v[3], double height, double gameTime) {
    state = kRising;
    jumpHeight = static_cast<float>(height);
    mayJump = 0;
    active = 1;
    startGameTime = gameTime;
    elapsed = 0;
    for (int i = 0; i < 3; ++i) {
        start[i] = position[i];
        velocity[i] = v[i];
    }
    fallStartHeight = position[2];
}

// StartJump fills the shared fields and leaves the state at rising, so the falling state has to be
// set after it.
void JumpController::StartFall(const double position[3], const double v[3], double gameTime) {
    StartJump(position, v, 0, gameTime);
    state = kFalling;
}

bool JumpController::Update(double dt, JumpGround* ground, double position[3], int32_t* moveState) {
    if (state == kGround || !(dt > 0))
        return false;
    while (dt > 0) {
        const double step = dt < kMaxStep ? dt : kMaxStep;
        dt -= step;
        const double before = position[2];
        elapsed += step;
        position[0] = start[0] + velocity[0] * elapsed;
        position[1] = start[1] + velocity[1] * elapsed;
        double z;
        bool descending;
        if (state == kFalling) {
            z = start[2] - kHalfGravity * elapsed * elapsed;
            descending = true;
        } else {
            // c runs from -1 at take-off to 0 at the apex. With a jump height of 100, 0.25 s gives
            // c = -0.5 and a rise of 75, 0.5 s gives 100, and 1.0 s is back at the starting
            // height.
            const double c = elapsed / kApexTime - 1.0;
            z = start[2] + (1.0 - c * c) * jumpHeight;
            descending = elapsed >= kApexTime;
            if (descending)
                state = kPastApex;
        }
        position[2] = z;
        // The ground is looked for below the height before the step, so a fast fall cannot pass through it.
        const double probe[3] = {position[0], position[1], before > z ? before : z};
        double floor = 0;
        // Rising steps skip the ground test, otherwise the ground being left would end the jump at
        // once.
        if (descending && ground != nullptr && ground->GroundBelow(probe, &floor) && z <= floor) {
            position[2] = floor;
            state = kGround;
            active = 0;
            mayJump = 1;
            *moveState = ANIMSTATE_LANDING;
            return true;
        }
    }
    *moveState = state == kFalling ? ANIMSTATE_FALLING : ANIMSTATE_JUMP;
    return false;
}

void JumpController::End() {
    state = kGround;
    active = 0;
}

void JumpController::Reset() {
    // The owner link is the one field that survives the reset.
    void* keep = owner;
    *this = JumpController{};
    owner = keep;
}
