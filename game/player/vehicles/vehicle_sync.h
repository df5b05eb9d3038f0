// The dead reckoning of a vehicle another player drives: the relayed control changes replayed half a second late in
// time order, the body put back when it drifts more than 100 units with the model gliding there, the predictor
// history and its overlay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class VehicleActor;
struct V3DCAMERA;

// One relayed update: kind 0 position, 1 forward, 2 backward, 3 left, 4 right, 5 reverse, 6 stopped.
struct VehicleUpdate {
    int32_t kind = 0;
    double position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float orientation[4] = {0, 0, 0, 1};
    int32_t value = 0;
    double time = 0;
    float steer = 0;
};

struct VehicleHistoryEntry {
    uint8_t kind = 0;
    double time = -1;
    double position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float orientation[4] = {0, 0, 0, 1};
    int32_t value = 0;
};

class VehicleSync {
public:
    static constexpr double kDelay = 0.5;          // updates are applied this long after their time
    static constexpr double kTeleportDistance = 100;
    static constexpr double kGlideTime = 0.3;
    static constexpr int kMaxPending = 256;        // the oldest goes beyond this
    static constexpr int kMaxHistory = 10;

    VehicleSync(double baseTime, VehicleActor* vehicle);
    ~VehicleSync();
    VehicleSync(const VehicleSync&) = delete;
    VehicleSync& operator=(const VehicleSync&) = delete;

    // Inserts by (time - base) in milliseconds, after updates of the same key. Non-finite input is ignored.
    void AddUpdate(int32_t kind, const double position[3], int32_t value, double time, float steer,
                   const float orientation[4], const float velocity[3]);
    void Update(double now, float step);
    void AddHistory(const VehicleHistoryEntry& entry);
    void DrawOverlay(V3DCAMERA* view);

    // The "carshowpredictor" value: 1, 2 or 3 kept, anything else 0.
    static void SetShowPredictor(int value);
    static int GetShowPredictor();

    uint32_t GetControls() const { return controls_; }
    bool IsGliding() const { return gliding_; }
    uint8_t GetSteeringOption() const { return steeringOption_; }
    uint8_t GetSteeringFactor() const { return steeringFactor_; }
    double GetBaseTime() const { return baseTime_; }
    int GetPendingCount() const { return int(pending_.size() - head_); }
    const std::vector<VehicleHistoryEntry>& GetHistory() const { return history_; }
    const double* GetGlideTarget() const { return glideTarget_; }
    // The ordering key of a time: (time - base) x 1000 toward zero, held to the int32 range.
    int32_t Key(double time) const;

private:
    struct Pending {
        int32_t key;
        VehicleUpdate update;
    };
    void Apply(const VehicleUpdate& u, double now);
    // Drops the updates before head_ once they are the larger part of pending_ (all of it when nothing waits).
    void CompactPending();

    // Ascending key, equal keys in arrival order, from head_ on: the applied front is dropped by moving head_ and
    // compacted only once it is the larger part, so a frame's replay does not shift every update still waiting.
    std::vector<Pending> pending_;
    size_t head_ = 0;
    uint32_t controls_ = 0;
    double baseTime_;
    VehicleActor* vehicle_;
    double blendStartTime_ = 0;
    bool gliding_ = false;
    double glideTarget_[3] = {0, 0, 0};
    double glideStart_[3] = {0, 0, 0};
    uint8_t steeringOption_ = 0;
    uint8_t steeringFactor_ = 20;
    std::vector<VehicleHistoryEntry> history_;  // newest first
    bool capLogged_ = false;
};
