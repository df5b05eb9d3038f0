// Injectable time source: every clock read of the client goes through here, so tests can step time.
#pragma once

#include <atomic>
#include <cstdint>

namespace os {

class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32 like a 32-bit tick count.
    virtual uint32_t TickCount() = 0;
    // High-resolution counter and its ticks per second.
    virtual int64_t PerfCounter() = 0;
    virtual int64_t PerfFrequency() = 0;
    // A fine-grained cycle-like counter (monotonic; its rate is measured by the caller, not promised).
    virtual uint64_t CycleCounter() = 0;
    // Monotonic seconds.
    virtual double MonotonicSeconds() = 0;
    // The wall clock: UTC in 100-nanosecond ticks since 1 January 1601 (the Windows file-time epoch).
    virtual uint64_t UtcFileTime() = 0;
    // Blocks the calling thread (a manual source advances its time instead).
    virtual void Sleep(uint32_t milliseconds) = 0;
};

// The source in use: the system's unless a test installed its own.
TimeSource& GetTimeSource();
// Installs a source (not owned); null restores the system source. The switch is atomic, but a source must
// outlive every thread that may still read it.
void SetTimeSource(TimeSource* source);

inline uint32_t TickCount() {
    return GetTimeSource().TickCount();
}
inline int64_t PerfCounter() {
    return GetTimeSource().PerfCounter();
}
inline int64_t PerfFrequency() {
    return GetTimeSource().PerfFrequency();
}
inline uint64_t CycleCounter() {
    return GetTimeSource().CycleCounter();
}
inline double MonotonicSeconds() {
    return GetTimeSource().MonotonicSeconds();
}
inline uint64_t UtcFileTime() {
    return GetTimeSource().UtcFileTime();
}
inline void Sleep(uint32_t milliseconds) {
    GetTimeSource().Sleep(milliseconds);
}

// A source that moves only when told. The counter runs at 1 MHz and the cycle counter at 1 GHz;
// Sleep advances everything by the requested time. Tick count and counter can be moved apart to
// simulate a counter leap or a tick-count wrap.
class ManualTimeSource : public TimeSource {
public:
    static constexpr int64_t kFrequency = 1000000;
    static constexpr uint64_t kCyclesPerSecond = 1000000000ull;

    // Threads of the code under test (the network notifier) read the clock while the test moves it: every
    // field is atomic, so a moved clock is never a data race.
    uint32_t TickCount() override { return tick_.load(); }
    int64_t PerfCounter() override { return counter_.load(); }
    int64_t PerfFrequency() override { return kFrequency; }
    uint64_t CycleCounter() override { return cycles_.load(); }
    double MonotonicSeconds() override { return static_cast<double>(counter_.load()) / kFrequency; }
    uint64_t UtcFileTime() override {
        return utc_.load() + static_cast<uint64_t>(counter_.load()) * (10000000 / kFrequency);
    }
    void Sleep(uint32_t milliseconds) override { AdvanceMilliseconds(milliseconds); }

    // Moves tick count, counter and cycles together.
    void AdvanceMilliseconds(uint32_t ms) {
        tick_ += ms;
        counter_ += static_cast<int64_t>(ms) * (kFrequency / 1000);
        cycles_ += static_cast<uint64_t>(ms) * (kCyclesPerSecond / 1000);
    }
    // Moves the counter (and cycles) alone, by whole counter ticks.
    void AdvanceCounter(int64_t ticks) {
        counter_ += ticks;
        cycles_ += static_cast<uint64_t>(ticks) * (kCyclesPerSecond / kFrequency);
    }
    // Moves the tick count alone (wraps at 2^32).
    void AdvanceTicks(uint32_t ms) { tick_ += ms; }
    void SetTickCount(uint32_t tick) { tick_ = tick; }
    void SetCounter(int64_t counter) { counter_ = counter; }
    // The wall clock when the counter is 0; it moves with the counter.
    void SetUtcFileTime(uint64_t fileTime) { utc_ = fileTime; }

private:
    std::atomic<uint32_t> tick_{0};
    std::atomic<int64_t> counter_{0};
    std::atomic<uint64_t> cycles_{0};
    std::atomic<uint64_t> utc_{0};
};

// Installs a source for a scope and restores the previous one after it.
class ScopedTimeSource {
public:
    explicit ScopedTimeSource(TimeSource& source);
    ~ScopedTimeSource();
    ScopedTimeSource(const ScopedTimeSource&) = delete;
    ScopedTimeSource& operator=(const ScopedTimeSource&) = delete;

private:
    TimeSource* previous_;
};

}  // namespace os
