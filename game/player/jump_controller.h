// JumpController: the jump and fall of one character, on a fixed arc, until it lands on the ground below.
#pragma once

#include <cstdint>

// The ground under a point for the jump controller; false when there is none.
class JumpGround {
public:
    virtual ~JumpGround() = default;
    virtual bool GroundBelow(const double position[3], double* height) = 0;
};

class JumpController {
public:
    enum State : int32_t { kGround = 0, kRising = 1, kPastApex = 2, kFalling = 4 };
    static constexpr double kApexTime = 0.5;     // seconds from take-off to the apex
    static constexpr double kMaxStep = 0.2;      // the longest step Update takes at once
    static constexpr double kHalfGravity = 490.0;

    // A jump from position with a horizontal velocity, rising height units to the apex half a second later.
    void StartJump(const double position[3], const double velocity[3], double height, double gameTime);
    // A fall from position, dropping 490 t^2 with the horizontal velocity kept.
    void StartFall(const double position[3], const double velocity[3], double gameTime);
    // Advances by dt (in steps of at most 0.2 s), writes the position and the move state the jump shows. Lands
    // (state 0, ANIMSTATE_LANDING, may-jump 1) once a descending character reaches the ground below; true then.
    bool Update(double dt, JumpGround* ground, double position[3], int32_t* moveState);
    // Ends a jump or fall where it is (state 0), and back to nothing at all.
    void End();
    void Reset();

    bool IsJumping() const { return state != kGround; }
    // Airborne longer than seconds.
    bool IsAirborneFor(double seconds) const { return state != kGround && elapsed > seconds; }

    int32_t state = kGround;
    float maxJumpSpeed = 0;
    float jumpHeight = 0;
    double fallStartHeight = 0;
    uint8_t mayJump = 1;
    uint8_t active = 0;
    double startGameTime = 0;
    double elapsed = 0;  // seconds since take-off
    double start[3] = {0, 0, 0};
    double velocity[3] = {0, 0, 0};
    void* owner = nullptr;
};
