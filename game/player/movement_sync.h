// MovementSync: the movement-replication state of one character that the server moves, the decoding of the
// packed movement updates (message 2047) into samples, and the predictor's history and recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/player/jump_controller.h"

struct V3DCAMERA;

// What the interpolation reads of a sample: 64 bytes, one cache line in the pending queue.
struct PendingSample {
    double x = 0, y = 0, z = 0;
    double time = 0;  // game time at which the character was here
    float heading = 0;
    int32_t stance = 0;
    int32_t state = 0;
    uint16_t flags = 0;
    uint8_t absolute = 0;
    float velocity[3] = {0, 0, 0};
    // Fills the line: with no padding left, a copy is four whole 16-byte moves, and reading a field of a sample just
    // copied can take it straight from one of them.
    uint32_t unused = 0;
};
static_assert(sizeof(PendingSample) == 64);

// A sample with the time of the message that brought it (kept by the predictor's history and recording, which the
// queue does not need).
struct MovementSample : PendingSample {
    double latency = 0;
    double arrival = 0;

    MovementSample() = default;
    MovementSample(const PendingSample& sample, double latencyIn, double arrivalIn)
        : PendingSample(sample), latency(latencyIn), arrival(arrivalIn) {}
    // Takes a queued sample's fields; latency and arrival stay as they are.
    MovementSample& operator=(const PendingSample& sample) {
        PendingSample::operator=(sample);
        return *this;
    }
};

class MovementSync;

// The samples waiting for the display clock, oldest first: a ring of cache-line slots that doubles when full and
// never shrinks, so a steady stream of updates allocates nothing.
class SampleQueue {
public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    PendingSample& front() { return items_[head_].sample; }
    const PendingSample& front() const { return items_[head_].sample; }
    PendingSample& operator[](size_t i) { return items_[(head_ + i) & (items_.size() - 1)].sample; }
    PendingSample& back() { return (*this)[size_ - 1]; }
    // The free slot behind the back, for a sample decoded in place; push_spare() queues it.
    PendingSample& spare() {
        if (size_ == items_.size())
            Grow();
        return (*this)[size_];
    }
    void push_spare() { ++size_; }
    void push_back(const PendingSample& sample) {
        spare() = sample;
        ++size_;
    }
    void pop_front() {
        head_ = (head_ + 1) & (items_.size() - 1);
        --size_;
    }
    void clear() { head_ = size_ = 0; }

private:
    struct alignas(64) Slot {
        PendingSample sample;
    };
    void Grow() {
        std::vector<Slot> grown(items_.empty() ? 4 : items_.size() * 2);
        for (size_t i = 0; i < size_; ++i)
            grown[i].sample = (*this)[i];
        items_.swap(grown);
        head_ = 0;
    }
    std::vector<Slot> items_;  // a power of two long
    size_t head_ = 0, size_ = 0;
};

// What the update loop needs of a character (the entity side adapts its actor to it).
class MovementCharacter {
public:
    virtual ~MovementCharacter() = default;
    virtual MovementSync* Sync() = 0;
    // Creates the character's sync state; null when the character takes none.
    virtual MovementSync* CreateSync() = 0;
    virtual uint32_t UidHigh() const = 0;
    virtual uint32_t LifeState() const = 0;           // 0x100 dead, 0x200 disabled
    virtual int BodyKind() const = 0;                 // 0 none, 1 physics character, 2 vehicle
    virtual bool Inactive() const = 0;                // display flag 0x800000
    // Name, position, heading, state, stance and the time its creation message carried, for the first reset.
    virtual void Describe(std::string* name, double position[3], float* heading, int32_t* state, int32_t* stance,
                          double* createdTime) const = 0;

    // What the interpolation asks of the character; the defaults are a character without animation or ground.
    virtual bool HasModel() const { return true; }
    virtual bool Visible() const { return true; }
    // The squared distance from the camera (0 when nothing tells it).
    virtual double CameraDistanceSq() const { return 0; }
    // The actor's is-character flag, and its strafe kind: 2 its animations include strafing, 1 they lack it, 0 not
    // yet known.
    virtual bool IsCharacter() const { return true; }
    virtual int StrafeKind() const { return 2; }
    // Moves in a stance of 128 or more (the seated-movement flag).
    virtual bool SeatedMovement() const { return false; }
    // Speed in units per second of a move state in a stance (its animation's move speed x speed percent).
    virtual double StateSpeed(int32_t /*state*/, int32_t /*stance*/) const { return 0; }
    // Heading offset of the state's animation, in tenths of a degree.
    virtual double HeadingOffset(int32_t /*state*/) const { return 0; }
    // Shows the character at the sample's position and heading, its animation advanced by motion units (reset
    // puts the animation phase at its end).
    virtual void Place(const MovementSample& /*at*/, double /*motion*/, bool /*reset*/) {}
    virtual void PlayState(int32_t /*state*/, bool /*force*/) {}
    virtual void ApplyStance(int32_t /*stance*/, bool /*force*/) {}
    virtual void SetInAir(bool /*on*/) {}
    virtual bool InAir() const { return false; }
    // Lets the character finish the root motion of its airborne animation (acts only while it is in the air).
    virtual void ApplyAirborneRootMotion() {}
    // The character's own position and heading, as its actor holds them; false when it cannot tell.
    virtual bool OwnPlacement(double /*position*/[3], float* /*heading*/) const { return false; }
    // The first ground hit of a ray straight down from (x, y, top), length units long.
    virtual bool GroundBelow(double /*x*/, double /*y*/, double /*top*/, double /*length*/, double* /*height*/) {
        return false;
    }
    // The terrain and scene height under (x, y, top), where the ray found nothing; false when there is none or the
    // character does not take it (a player character, the rider of a vehicle).
    virtual bool TerrainBelow(double /*x*/, double /*y*/, double /*top*/, double* /*height*/) { return false; }
};

// The characters of the world by their slot.
class MovementCharacters {
public:
    virtual ~MovementCharacters() = default;
    virtual MovementCharacter* FindBySlot(uint16_t slot) = 0;
    // The game state byte (11: in the world); samples are applied on arrival otherwise.
    virtual uint8_t GameState() const = 0;
};

// The predictor's process-wide switches and its recording of one watched character.
struct PredictorState {
    bool overlay = false;
    bool history = false;
    bool recording = false;
    bool playback = false;
    const MovementCharacter* watched = nullptr;
    std::vector<MovementSample> recorded;
    double playbackClock = 0;
    float playbackSpeed = 1;
    int playbackIndex = 0;
    static constexpr size_t kMaxRecorded = 65536;
};
PredictorState& Predictor();
// "precord record|play N|stop" and "showpredictor N"; each returns the echo line.
std::string PredictorStartRecording(const MovementCharacter* target);
std::string PredictorPlay(float speed);
std::string PredictorStop();
std::string PredictorShow(int n);

// Aligned to a cache line, so that the hot members fall on the lines their order gives them.
class alignas(64) MovementSync {
public:
    static constexpr size_t kHistory = 10;
    static constexpr size_t kMaxPending = 256;

    explicit MovementSync(MovementCharacter* owner);
    MovementSync(const MovementSync&) = delete;
    MovementSync& operator=(const MovementSync&) = delete;

    // A full reset: the state set in mode 1, the step clocks back, every switch but ground follow cleared.
    void Reset(const std::string& name, const double position[3], float heading, int32_t state, uint16_t flags,
               const float velocity[3], double time, int32_t stance);
    // A direct state set: mode 1 also into reset and baseline, 2 into baseline only, 0 nowhere else.
    void SetState(float heading, int32_t stance, int32_t state, uint16_t flags, int mode, double time,
                  const double position[3], const float velocity[3]);
    void AddHistory(const MovementSample& sample);
    void SetHold(bool on) { hold = on ? 1 : 0; }

    // Takes a decoded sample: dropped, applied at once (hold) or queued, as the character's state says.
    void Accept(const MovementSample& sample);
    // The same for a sample decoded into pending.spare(), with its message's latency and arrival.
    void AcceptSpare(double latency, double arrival);

    // The per-frame interpolation: the character shown half a second behind the game time. Returns 0 when nothing
    // was done, 1 when the character was placed without moving, 2 when it moved.
    int Update(double dt, double now);
    // One step of dt from start time t0 (nested up to 30 deep); *used is the part of dt it took.
    int Step(double dt, double* used, int depth, double t0);
    void ComputeGoal(double horizon);
    void TurnTowardGoal(float rate, double s);
    void CatchUp(double speed, double s);
    // The ground under current from reference + 100; with useTerrain the terrain's height where the ray finds none.
    void FollowGround(double reference, bool useTerrain);
    // The heading offset of a state's motion: its animation's, with the turns a non-character makes of the walk.
    double MotionHeadingOffset(int32_t state) const;
    // Plays current's state on the character (a disabled character of the upper non-player range is first set
    // down where its actor stands).
    void ApplyAnimState(int32_t state, bool force);

    static constexpr double kDisplayDelay = 0.5;
    static constexpr int kMaxDepth = 30;

    // What every update and frame reads comes first, then what resets and the log use. What the message loop reads
    // of a character (the queue, the history's emptiness, the switches and the baseline) lies in the first three
    // cache lines: the loop meets each character after half a frame of other characters' traffic.
    MovementCharacter* owner = nullptr;
    SampleQueue pending;
    double lastStepTime = -1;
    double updateTime = 0;                // the game time of the running update
    std::vector<MovementSample> history;  // newest first, kHistory at most; empty unless the predictor keeps it
    uint8_t newTarget = 0, started = 0, received = 0, groundFollow = 0, resync = 0, settling = 0, hold = 0,
            freeVertical = 0, steeringStarted = 0, skip = 0;
    MovementSample baseline;
    double lastGroundTime = 0;
    double authorityTime = 0;
    int32_t previousStance = 0;
    float turnRate = 0;
    std::unique_ptr<JumpController> jump;
    MovementSample target, current, goal;
    MovementSample reset;
    float mountTurn = 0;
    uint32_t droppedPending = 0;  // samples dropped for the pending cap
    std::string name;
};

// The predictor overlay, drawn by the world's debug drawing for every character between the begin and the end,
// which set and restore the render states it needs (z-write, alpha blending and testing, no culling). The draw
// does nothing unless the overlay is on and the character is the target. Labels go through the drawer: each line
// centred on its projected point, line 0 or 1 of its label, font 0-3 by the camera's distance (from near to far).
using PredictorLabelFn = void (*)(const char* text, float x, float y, int line, int font);
void PredictorBeginOverlay();
void PredictorEndOverlay();
void PredictorDrawOverlay(V3DCAMERA* view, const MovementSync& sync, bool isTarget, PredictorLabelFn label);

// One entry's header as read ahead for a character that has no sync state yet.
struct MovementPreRead {
    bool valid = false;
    uint8_t flags = 0;
    uint8_t flags2 = 0;
    int16_t age = 0;
    uint8_t state = 0;
};

// A bounded little-endian cursor over a message payload.
struct MovementCursor {
    const uint8_t* data = nullptr;
    size_t left = 0;
    bool Has(size_t n) const { return left >= n; }
    uint8_t U8();
    uint16_t U16();
    float F32();
    double F64();
    // The next width bytes as a little-endian value; the caller checked Has(width).
    uint64_t LE(int width);
};

// Reads past one entry; false when the payload ends inside it.
bool SkipMovementEntry(MovementCursor& in, uint8_t flags, const MovementPreRead& pre, int version);

// The message loop over a message 2047 payload; the number of samples decoded.
int ReadMovementUpdates(const uint8_t* payload, size_t size, int version, double now,
                        MovementCharacters& characters);
