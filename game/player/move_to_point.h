// Walks to a point: the small state machine that turns a character toward a point, walks it there at the speed of a
// chosen move state, turns it to a final heading, changes its stance and waits for the stance animation, telling
// the move-request listeners through pooled events that the move reached its final phase, finished or was
// cancelled. The local player owns one record; other actors may be moved by one too.
#pragma once

#include <cstddef>
#include <cstdint>

class Actor;

// What a move tells its listeners.
enum MoveEventKind : int32_t { kMoveFinalPhase = 0, kMoveFinished = 1, kMoveCancelled = 2 };

// The event as the pool's 64-byte block holds it (16 bytes used).
struct MoveEvent {
    int32_t kind;
    int32_t finalStance;
    int32_t startStance;
    int32_t requestKind;
};

// The holder handed to listeners: null when the pool was exhausted. A listener that keeps the event takes the block
// out of the holder (and releases it itself later); otherwise the broadcaster releases it.
struct MoveEventHolder {
    MoveEvent* event = nullptr;
};

// One process-wide pool of 128 blocks of 64 bytes, made once.
namespace MoveEventPool {
inline constexpr int kBlocks = 128;
inline constexpr size_t kBlockSize = 64;
// A released block if there is one, else the next one never used; null when all 128 are out.
MoveEvent* Allocate();
// Gives a block back; a pointer that is not a block of the pool, or a block that is not out, is ignored.
void Release(MoveEvent* event);
// Blocks handed out and not released.
int Outstanding();
// Back to the state at start-up (tests): every block free, none used yet.
void Reset();
}  // namespace MoveEventPool

// Listeners sit in one process-wide set, in address order; each enters it when made and leaves it when destroyed.
class MoveRequestListener {
public:
    MoveRequestListener();
    virtual ~MoveRequestListener();
    MoveRequestListener(const MoveRequestListener&) = delete;
    MoveRequestListener& operator=(const MoveRequestListener&) = delete;
    // True when the listener consumed the event (the next listeners do not see it).
    virtual bool OnMoveEvent(MoveEventHolder& holder) = 0;
    // Gives the holder to each listener in order until one consumes it; then releases a block still held and
    // clears the holder. A listener removed during the broadcast is not called.
    static void Broadcast(MoveEventHolder& holder);
};

// What the local player does for its walk (other actors are placed with Actor::MoveTo and have no chairs or jumps).
class MoveToPointOwner {
public:
    virtual ~MoveToPointOwner() = default;
    // Puts the player at the point, on the ground under it.
    virtual void PlaceAt(const double point[3], bool leavingMount) = 0;
    // The chair at the seat point is taken by someone else.
    virtual bool IsChairTaken(const double seat[3], float heading) = 0;
    // A running jump ends.
    virtual void EndRunningJump() = 0;
    // The speed of a move state in the player's stance (a rider: its mount's), units per second.
    virtual double WalkSpeed(int32_t state) = 0;
};

class MoveToPoint {
public:
    enum Phase : int32_t {
        kIdle = 0,
        kTurnToPoint = 1,
        kWalk = 2,
        kTurnToFinal = 3,
        kWaitGround = 4,
        kStanceChange = 5,
        kStopIdle = 6,
    };
    // Request kinds the player passes through: sitting or standing, mounting or dismounting, walking to a point.
    enum Request : int32_t { kRequestChair = 1, kRequestMount = 2, kRequestWalk = 3 };
    // A point closer than this is reached at once.
    static constexpr double kNearPoint = 20.0;
    // Tenths of a degree per second.
    static constexpr float kTurnRate = 1800.0f;

    // Fills the record and enters the first phase. owner: the local player's side (null for other actors).
    void Start(const double point[3], int32_t fromStance, Actor* mover, MoveToPointOwner* ownerSide, int32_t moveWith,
               float endHeading, int32_t endStance, int32_t request, bool facePoint);
    void SetPhase(int32_t n);
    // Called each frame while the move runs.
    void Update(double dt);
    // Cancels a running move; without force, a move in its stance change, stopping, or leaving a mount goes on.
    void Stop(bool force);
    bool IsLeavingMount() const;
    bool IsActive() const { return phase != kIdle; }
    // Forgets the move without telling anyone: idle, no turn or walk in progress.
    void Clear();

    Actor* actor = nullptr;
    MoveToPointOwner* owner = nullptr;
    int32_t phase = kIdle;
    int32_t queuedPhase = kIdle;
    double target[3] = {0, 0, 0};
    double direction[3] = {0, 0, 0};
    int32_t walkState = 1;  // ANIMSTATE_WALK
    float approachHeading = 0;
    float finalHeading = 0;
    int32_t finalStance = 0;
    int32_t startStance = 0;
    double distance = 0;
    float turnHeading = 0;
    double walked = 0;
    float turnRate = 0;
    int32_t requestKind = 0;
    uint8_t alignSwitch = 0;
    float animationOffset[3] = {0, 0, 0};

private:
    void Broadcast(int32_t kind);
    void PlayState(int32_t state);
    void Place(const double point[3]);
    void PutOnTarget();
    void StartTurn(float heading);
    // True when the turn has ended.
    bool TurnStep(double dt, float heading);
    // True on arrival.
    bool WalkStep(double dt);
    // True when the stance animation has ended.
    bool StanceStep();
    void ResetTurn();
};

// Wraps a heading difference into [-1800, 1800] and a heading into [0, 3600).
float WrapHeadingDelta(float d);
float WrapHeading(float h);
// The heading (tenths of a degree) that faces along a direction: atan2(y, x) x 1800 / pi + 900, in [0, 3600).
float HeadingToward(double dx, double dy);

// The physics questions of chairs, mounting and the walk's placement (over the physics engine; tests put their own).
class SeatPhysics {
public:
    virtual ~SeatPhysics() = default;
    // The first hit of a ray along a unit direction within length against the collision groups; its point.
    virtual bool Ray(const double from[3], const double direction[3], double length, uint32_t groups,
                     double hit[3]) = 0;
    // A sphere moved from a point by the motion: the part of the motion before the first hit (0 to 1); false when
    // nothing is in the way.
    virtual bool Sweep(const double from[3], const double motion[3], double radius, uint32_t groups,
                       double* fraction) = 0;
    // A live physics character of that handle.
    virtual bool HasBody(uint32_t character) = 0;
    // Takes a physics character's body out of collision (the mount during the player's path test) or back.
    virtual void SetBodyCollision(uint32_t character, bool on) = 0;
    // The collision group of a world object's physics object; -1 without one.
    virtual int InstanceGroup(uint32_t instance) = 0;
};
// The engine's answers; SetSeatPhysics(null) goes back to them.
SeatPhysics& CurrentSeatPhysics();
void SetSeatPhysics(SeatPhysics* physics);
