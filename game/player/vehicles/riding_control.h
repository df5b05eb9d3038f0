// Riding and driving: the local player's keys steering a creature mount through its gaits, or a rigged vehicle
// through a small gearbox of gaits with steering, shifting, bumps, hard landings and a pitching chassis; the bump
// push; the mouse part of driving a physics vehicle; and the answers of the vehicle tuning commands.
#pragma once

#include <cstddef>
#include <cstdint>

class Actor;

// The mount's physics character as riding uses it. A collision gives it a push, which it may turn into a bump of
// the vehicle; the gait's velocity drives it.
class RiddenBody {
public:
    virtual ~RiddenBody() = default;
    // A push is waiting (a collision).
    virtual bool HasPush() = 0;
    // Starts the waiting push; false when it cannot be applied now.
    virtual bool ApplyPush() = 0;
    virtual void ClearPush() = 0;
    // The started push has run out.
    virtual bool PushOver() = 0;
    // The push's rotation (tenths of a degree) and its direction (unit, world).
    virtual float PushAmount() = 0;
    virtual void PushDirection(double out[3]) = 0;
    // The gait's velocity in the mount's frame (units per second, forward along -y).
    virtual void SetDriveVector(const double velocity[3]) = 0;
};

// What the rider's update knows this frame.
struct RiderFrame {
    Actor* rider = nullptr;
    Actor* mount = nullptr;
    RiddenBody* body = nullptr;  // null: the mount has no live physics character
    float pendingTurn = 0;       // the rider's own turn this frame (tenths of a degree)
    bool walkOnly = false;       // the interface asks for walking, or the hold-walk key is held
    bool jumpHeld = false;
    int32_t speedMode = 2;  // 0 walk, 1 jog, 2 run
    uint16_t riderSpeedPercent = 100;
    int32_t riderState = 0;  // the rider's move state
    bool inAir = false;
    int cameraMode = 1;
    float groundSpeedMph = 0;
    double now = 0;  // game time, seconds
};

// The sounds riding plays: a named sound without a position, and one attached to a scene object. Both default to
// the sound manager; tests put their own in.
struct RidingSounds {
    void (*play)(const char* name, float volume) = nullptr;
    void (*playOn)(const char* name, void* sceneObject, float volume) = nullptr;
};
RidingSounds& RidingSound();

// The state of steering a mount or vehicle, kept by the rider for its whole life and cleared on every dismount
// (all zero but ready).
struct RidingControl {
    float turn = 0;  // heading change for the rider this frame (tenths of a degree)
    float bumpLeft = 0, bumpRate = 0;
    float bumpDistance = 0, bumpSpeed = 0;
    double bumpDirection[3] = {0, 0, 0};
    int32_t gear = 0;  // the gait: 0 idle, 1 walk, 2 jog, 3 run, 4 back, 5 fast back
    int32_t previousGear = 0;
    uint8_t ready = 1;  // steering allowed
    uint8_t driveDirty = 0;
    float steer = 0, shownSteer = 0, steerTravel = 0;
    float holdTime = 0, releaseTime = 0;
    double gearTime = 0;  // game time of the last gear change
    float shiftDelay = 0;
    uint16_t speedSnapshot = 0;
    uint8_t boostHeld = 0;
    double takeoffHeight = 0, landingHeight = 0;  // written by the rider's falls
    uint8_t kickDownState = 0;
    int32_t kickDownGear = 0;
    int32_t driveFlags = 0;          // 4 forward, 8 backward, 0 none
    const char* hitSound = nullptr;  // a bump's hit sound waiting to play

    void Clear() { *this = RidingControl{}; }

    // The mount's step of the rider's update: the move state the rider shows (idle without a mount, a mount that
    // is neither a creature nor a vehicle with a rig, no condition or no speed). Input bits are the rider's.
    int32_t Update(const RiderFrame& frame, uint32_t bits, float dt);
    // Moves the position along a bump's push by this step's share.
    void ApplyBump(double position[3], float dt);

    // The steps of a rigged vehicle (public for their tests).
    int32_t CreatureStep(const RiderFrame& frame, uint32_t bits, float dt);
    int32_t RigStep(const RiderFrame& frame, uint32_t bits, float dt);
    // Runs the gearbox on the bits; true when it reports a push back (a jump or stride drop without a bump).
    bool Gearbox(const RiderFrame& frame, uint32_t bits);
    void Steer(const RiderFrame& frame, uint32_t bits, float dt);
    void CollisionAndChassis(const RiderFrame& frame, uint32_t bits, bool strideStopped, float dt);
    void Drive(const RiderFrame& frame, uint32_t bits);
};

// The mouse part of driving a physics vehicle. Without the mouse option the factor is 20 (1.0). With it the turn
// bits come from the accumulated mouse movement (negative turns left, 1 or more right), the factor is the fast
// multiplier from the fast threshold on, else the slow one, and the movement is used up.
int GetMouseSteering(bool mouseOption, uint32_t* bits, int32_t* mouseMovement, float fastThreshold,
                     uint8_t fastMultiplier, uint8_t slowMultiplier);

// The answers of the vehicle tuning commands: the stored mouse steering (multipliers are stored x 20), and the
// predictor overlay value (1, 2 or 3 kept, anything else 0) with the number given.
void CarMouseSteeringAnswer(float fastThreshold, uint8_t slowMultiplier, uint8_t fastMultiplier, char* out,
                            size_t size);
int CarShowPredictorValue(int given, char* out, size_t size);
