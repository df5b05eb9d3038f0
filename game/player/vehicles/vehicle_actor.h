// A drivable vehicle of the world: an actor whose body is a vehicle collidable, the trackers of its driver's
// controls, the driver's report and the server's relayed state (message 2175), its riders, and its per-frame update.
#pragma once

#include <cstdint>
#include <vector>

#include "game/entities/actor.h"

class IPhysicsVehicleInstance;
class PacketBuffer;
class VehicleCollidable;
class VehicleDef;
class VehicleSync;
struct V3DPOOL;

// Movement flags of a driver's controls (the local player's input bits use the same values).
enum : uint32_t {
    MV_TURNLEFT = 0x1,
    MV_TURNRIGHT = 0x2,
    MV_FORWARD = 0x4,
    MV_BACKWARD = 0x8,
};

// One reported change of a control: a 16-byte block of the vehicle pool.
struct InputChange {
    uint8_t id;
    uint16_t value;
    double time;
};
static_assert(sizeof(InputChange) == 16, "an input change fills one pool block");

// The process-wide pool of input changes (blocks of 16 bytes, growing by 300). Made at start-up and destroyed at
// shutdown; without it no change is recorded (the trackers still keep their values).
void CreateVehiclePool();
void DestroyVehiclePool();
V3DPOOL* VehiclePool();
// Counts the pool's creations and destructions: changes taken under another generation went with their pool.
uint32_t VehiclePoolGeneration();

// What the vehicle code asks above itself; the application fills it at start-up. Null entries: no connection
// (no report is sent), game time 0, nothing reset, no overlay labels.
struct VehicleLinks {
    PacketBuffer* (*connection)() = nullptr;
    double (*gameTime)() = nullptr;
    // The local player got its own physics character back: its physics mode starts afresh.
    void (*resetPlayerPhysics)(Actor* player) = nullptr;
    // The predictor overlay's label at a screen point in a font (0 nearest .. 2 farthest); null: no labels.
    void (*overlayLabel)(const char* text, float x, float y, int font) = nullptr;
};
VehicleLinks& VehicleLink();
int VehicleLinksMissing(const char** names, int capacity);

// One control's value and the change it records for the next report.
class InputTracker {
public:
    // generation (optional) receives the pool's generation whenever a change is appended to the list.
    InputTracker(uint8_t id, std::vector<InputChange*>* changes, uint32_t* generation = nullptr)
        : id_(id), changes_(changes), generation_(generation) {}
    // A value equal to the current one does nothing; a new one moves current to previous, keeps its time, marks
    // the tracker changed and appends a change (when the pool exists).
    void Set(uint16_t value, double time);
    uint16_t GetValue() const { return current_; }
    uint16_t GetPrevious() const { return previous_; }
    double GetTime() const { return currentTime_; }
    bool IsChanged() const { return changed_; }
    uint8_t GetId() const { return id_; }

private:
    uint16_t current_ = 0, previous_ = 0;
    double currentTime_ = 0, previousTime_ = 0;
    bool changed_ = false;
    uint8_t id_;
    std::vector<InputChange*>* changes_;
    uint32_t* generation_;
};

class VehicleActor : public Actor {
public:
    // Tracker ids 2..7 of the report's change entries.
    enum Control : uint8_t { kForward = 2, kBackward = 3, kLeft = 4, kRight = 5, kReverse = 6, kStopped = 7 };
    static constexpr int kTrackers = 6;
    static constexpr int kReportBytes = 45;        // a report without changes
    static constexpr int kChangeBytes = 7;         // each change entry
    static constexpr double kReportDistance = 200;  // units moved that need a report without changes
    static constexpr double kKickInterval = 5.0;    // seconds between kicks
    static constexpr float kReverseSpeed = 0.2f;    // mph below which forward/backward switch the gear direction
    static constexpr float kStoppedSpeed = 0.5f;
    static constexpr float kIdleBrake = 50.0f;      // brake held while nobody rides

    // def may be null: the actor then stays a placed model with no body (logged once).
    VehicleActor(const UID& uid, VehicleDef* def);
    ~VehicleActor() override;

    // The physics body owns the orientation; before the body exists the angles are only kept (the body starts at
    // the creation record's heading).
    void SetOrientation(float h, float p, float b) override;
    void SetHeading(float h) override { SetOrientation(h, pitch, bank); }
    bool IsVehicle() const override { return true; }
    // The vehicle step, then the placed actor's update.
    bool Update(float dt, int holdFlags) override;
    void Draw(void* renderItem, V3DCAMERA* camera, float dt) override;
    void ApplyAnimationOffset() override {}
    // The actor leaves the world: riders are let go first, so no character keeps a link to a freed vehicle.
    void OnRemove() override;

    // Called once the model is placed (the first update that finds the actor's scene object, and again when the model
    // is set anew): the collidable at the position with the heading (tenths of a degree). False without a
    // description or when the physics gives no instance.
    bool CreateCollidable(const double position[3], float heading);
    void AddRider(Actor* rider);
    void RemoveRider(Actor* rider);
    void OnRiderBoarding(Actor* rider, bool on) override { on ? AddRider(rider) : RemoveRider(rider); }
    // Lets every rider go (the vehicle is going away).
    void RemoveAllRiders();
    void ApplyControls(float dt, uint32_t flags, bool kick, uint8_t steerFactor, bool option, double time);
    bool NeedsReport() const;
    // Message 2175 on the connection; the pending changes go back to the pool. Answers EndMessage's result.
    bool SendReport(PacketBuffer* connection, double gameTime);
    // The server's relayed 2175 after the slot; false when the body is unreadable (shorter than its fixed part).
    bool ReadBroadcast(PacketBuffer* buffer, double gameTime);
    void SetMouseSteering(float fastThreshold, float slowMultiplier, float fastMultiplier);
    void GetMouseSteering(float* fastThreshold, float* slowMultiplier, float* fastMultiplier) const;
    // The gravity value a tuning command gives the driven vehicle (kept, nothing reads it: the physics scene's
    // gravity is the one every body falls by).
    float GetGravity() const { return gravity_; }
    void SetGravity(float value) { gravity_ = value; }
    void SyncScene();
    // The vehicle step of a frame (also run by Update).
    void UpdateVehicle(float dt);

    // Takes a collidable made elsewhere (a tool's or a test's) in place of the one CreateCollidable makes; owned.
    void AdoptCollidable(VehicleCollidable* collidable);
    VehicleCollidable* GetCollidable() const { return collidable_; }
    IPhysicsVehicleInstance* GetPhysicsInstance() const;
    VehicleDef* GetVehicleDef() const { return def_; }
    VehicleSync* GetSync() const { return sync_; }
    Actor* GetDriver() const { return driver_; }
    int GetRiderCount() const { return int(riders_.size()); }
    Actor* GetRider(int index) const;
    double GetLatency() const { return latency_; }
    bool GetSteeringOption() const;
    bool GetKick() const { return kickArmed_; }
    const InputTracker& GetTracker(Control id) const { return *trackers_[id - kForward]; }
    int GetPendingChanges() const {
        return changesGeneration_ == VehiclePoolGeneration() ? int(changes_.size()) : 0;
    }
    const double* GetLastReportedPosition() const { return lastReportPosition_; }
    double GetLastReportTime() const { return lastReportTime_; }
    int32_t mouseSteering = 0;  // mouse movement since the last frame

private:
    void ReleaseChanges();
    // The pending changes, unless their pool went away since they were taken (then none are left).
    const std::vector<InputChange*>& LiveChanges();
    void EnsureCollidable();
    // The position of the scene object (the actor's own without one).
    void ScenePosition(double out[3]) const;

    InputTracker* trackers_[kTrackers] = {};
    double lastReportPosition_[3] = {0, 0, 0};
    double lastReportTime_ = -1.0;
    ObjectModel* pebbleModel_ = nullptr;
    VehicleDef* def_ = nullptr;
    VehicleCollidable* collidable_ = nullptr;
    VehicleSync* sync_ = nullptr;
    Actor* driver_ = nullptr;
    std::vector<Actor*> riders_;
    std::vector<InputChange*> changes_;
    uint32_t changesGeneration_ = 0;  // the pool's generation when the pending changes were taken
    bool kickArmed_ = false;
    double lastKickTime_ = -1e9;
    float fastThreshold_ = 8.0f;
    uint8_t fastMultiplier_ = 50;
    uint8_t slowMultiplier_ = 3;
    double latency_ = 0;
    bool noBodyLogged_ = false;
    float gravity_ = 0.0f;
};

// Message 2175 relayed for a character: the vehicle it rides reads it; false when its mount is no vehicle.
bool ReadVehicleState(Actor* character, PacketBuffer* buffer, double gameTime);
