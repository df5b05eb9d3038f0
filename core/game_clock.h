// The game clock: per-frame delta and absolute time from the performance counter, with a tick-count fallback.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>

#include "core/singleton.h"

// An object the clock ticks once per frame while it is registered.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    // Called from GameClock::Update with the frame delta in seconds; may unregister itself or other objects.
    virtual void Update(double dt) = 0;
};

// The application's time source. Created on first use (the first log line or the first frame) and kept until the
// singleton list is emptied. Belongs to the main thread; only the frame counter is read safely from others.
class GameClock : public velmora::Singleton<GameClock> {
public:
    // Reads the counter and its frequency, measures the cycle rate over a 250 ms sleep and runs one update, so
    // the frame counter is 1 afterwards. Normally built through Instance.
    GameClock();
    ~GameClock() override;

    // Measures the frame: the counter's delta unless the counter ran 0.3 s or more ahead of the tick count (or
    // backwards), in which case the tick count's delta. Adds it to the absolute time, counts the frame, ticks the
    // registered timers and returns the delta in seconds. Once per frame.
    double Update();

    // The raw counter now.
    int64_t ReadCounter();
    // The counter value read by the last update, in seconds.
    double GetCounterSeconds() const;
    // The counter now, in whole milliseconds.
    int64_t GetCounterMilliseconds();
    // The cycle counter now.
    uint64_t ReadCycles();
    // Microseconds since a ReadCycles value.
    double MicrosecondsSince(uint64_t startCycles);

    // Adds a registration (an object may be registered more than once; it is then ticked once per
    // registration). Not owned: the object must unregister before it goes away.
    void RegisterTimer(ClockTimer* timer);
    // Removes every registration of the object; returns how many there were.
    int UnregisterTimer(ClockTimer* timer);

    double GetFrameDelta() const { return frameDelta_; }
    double GetAbsoluteTime() const { return absoluteTime_; }
    uint32_t GetFrameCounter() const { return frameCounter_.load(std::memory_order_relaxed); }
    // The absolute time at the end of the last update.
    double GetUpdateTime() const { return updateTime_; }
    // The update time minus the start time: the server's game time once the start time is synchronised.
    double GetGameTime() const { return gameTime_; }
    double GetStartTime() const { return startTime_; }
    // The offset between the client's absolute time and the server's game time; used from the next update on.
    void SetStartTime(double seconds) { startTime_ = seconds; }

private:
    double secondsPerTick_ = 0.0;
    double secondsPerCycle_ = 0.0;
    double previousCounter_ = 0.0;
    double currentCounter_ = 0.0;
    double frameDelta_ = 0.0;
    double absoluteTime_ = 0.0;
    std::atomic<uint32_t> frameCounter_{0};
    uint32_t lastTickCount_ = 0;
    int64_t rawCounter_ = 0;
    int64_t frequency_ = 0;
    uint64_t cyclesPerSecond_ = 0;
    double updateTime_ = 0.0;
    double gameTime_ = 0.0;
    double startTime_ = 0.0;
    // Ordered by address, as the ticks run in that order.
    std::multiset<ClockTimer*> timers_;
    // While Update walks the timers: the element it visits next, kept valid when a tick unregisters it.
    std::multiset<ClockTimer*>::iterator nextTimer_;
    bool walkingTimers_ = false;
};
