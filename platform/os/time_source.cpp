// System time source over the monotonic clock, and the switch between it and a test's source.
#include "platform/os/time_source.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace os {
namespace {

class SystemTimeSource : public TimeSource {
public:
    uint32_t TickCount() override {
        // Truncation to 32 bits gives the wrap of a 32-bit millisecond tick count.
        return static_cast<uint32_t>(NowNanoseconds() / 1000000);
    }
    int64_t PerfCounter() override { return NowNanoseconds(); }
    int64_t PerfFrequency() override { return 1000000000; }
    uint64_t CycleCounter() override { return static_cast<uint64_t>(NowNanoseconds()); }
    double MonotonicSeconds() override { return static_cast<double>(NowNanoseconds()) / 1e9; }
    uint64_t UtcFileTime() override {
        // 11644473600 seconds lie between 1601-01-01 and the Unix epoch.
        constexpr uint64_t kEpochDifference = 11644473600ull * 10000000ull;
        const auto since1970 =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        return kEpochDifference + static_cast<uint64_t>(since1970 / 100);
    }
    void Sleep(uint32_t milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

private:
    static int64_t NowNanoseconds() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

SystemTimeSource g_system;
// Read by every thread on every clock read; a test swaps it while the network notifier runs.
std::atomic<TimeSource*> g_current{&g_system};

}  // namespace

TimeSource& GetTimeSource() {
    return *g_current.load();
}

void SetTimeSource(TimeSource* source) {
    g_current = source ? source : &g_system;
}

ScopedTimeSource::ScopedTimeSource(TimeSource& source) : previous_(&GetTimeSource()) {
    SetTimeSource(&source);
}

ScopedTimeSource::~ScopedTimeSource() {
    SetTimeSource(previous_);
}

}  // namespace os
