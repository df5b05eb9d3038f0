// The game clock over the platform's counter, cycle counter and tick count.
#include "core/game_clock.h"

#include "platform/os/time_source.h"

// The counters here are monotonic across processors, so reads are not pinned to one processor as a
// per-core counter would need: no thread affinity is touched.

namespace {

// A counter that runs this much ahead of the tick count within one frame is not trusted for that frame.
constexpr double kCounterLeapSeconds = 0.3;
// The cycle rate is measured over this sleep.
constexpr uint32_t kCycleMeasureMilliseconds = 250;

}  // namespace

GameClock::GameClock() {
    rawCounter_ = os::PerfCounter();
    frequency_ = os::PerfFrequency();

    const uint64_t cyclesBefore = os::CycleCounter();
    os::Sleep(kCycleMeasureMilliseconds);
    const uint64_t cyclesAfter = os::CycleCounter();
    cyclesPerSecond_ = (cyclesAfter - cyclesBefore) * 1000 / kCycleMeasureMilliseconds;

    secondsPerTick_ = 1.0 / static_cast<double>(frequency_);
    secondsPerCycle_ = 1.0 / static_cast<double>(cyclesPerSecond_);
    // The reference is the counter read before the measuring sleep, so the first update's delta includes it.
    previousCounter_ = static_cast<double>(static_cast<uint64_t>(rawCounter_));
    lastTickCount_ = os::TickCount();
    Update();
}

GameClock::~GameClock() = default;

double GameClock::Update() {
    const uint32_t now = os::TickCount();
    // Unsigned subtraction is the modular difference, so a wrap of the tick count still gives a small delta.
    const uint32_t elapsedMs = now - lastTickCount_;
    const double tickDelta = elapsedMs / 1000.0;
    lastTickCount_ = now;

    rawCounter_ = os::PerfCounter();
    currentCounter_ = static_cast<double>(static_cast<uint64_t>(rawCounter_));

    double d = currentCounter_ - previousCounter_;
    if (d < 0.0)
        d = currentCounter_;
    previousCounter_ = currentCounter_;

    const double h = d * secondsPerTick_;
    if (h < 0.0) {
        frameDelta_ = tickDelta;
    } else if (h - tickDelta < kCounterLeapSeconds) {
        frameDelta_ = h;
    } else {
        // The counter leapt: take the tick count's delta and move the reference ahead by the excess, so the
        // leap is never reported. The following frames then see a counter behind the reference and stay on
        // the tick count.
        frameDelta_ = tickDelta;
        previousCounter_ = currentCounter_ + (h - tickDelta) / secondsPerTick_;
    }

    absoluteTime_ += frameDelta_;
    frameCounter_.fetch_add(1, std::memory_order_relaxed);

    // The next element is fixed before each tick so a tick may unregister its own object; UnregisterTimer moves
    // it on when a tick unregisters the object that was to come next.
    walkingTimers_ = true;
    for (auto it = timers_.begin(); it != timers_.end(); it = nextTimer_) {
        nextTimer_ = std::next(it);
        (*it)->Update(frameDelta_);
    }
    walkingTimers_ = false;

    updateTime_ = absoluteTime_;
    gameTime_ = absoluteTime_ - startTime_;
    return frameDelta_;
}

int64_t GameClock::ReadCounter() {
    return os::PerfCounter();
}

double GameClock::GetCounterSeconds() const {
    return currentCounter_ * secondsPerTick_;
}

int64_t GameClock::GetCounterMilliseconds() {
    const int64_t counter = os::PerfCounter();
    // Split so that counter * 1000 cannot overflow with a nanosecond counter after months of uptime; equal to
    // counter * 1000 / frequency for the non-negative counter.
    return counter / frequency_ * 1000 + counter % frequency_ * 1000 / frequency_;
}

uint64_t GameClock::ReadCycles() {
    return os::CycleCounter();
}

double GameClock::MicrosecondsSince(uint64_t startCycles) {
    // In double precision: the product with 1,000,000 overflows 64 bits after a few hours of cycles.
    return static_cast<double>(os::CycleCounter() - startCycles) * 1000000.0 * secondsPerCycle_;
}

void GameClock::RegisterTimer(ClockTimer* timer) {
    if (timer)
        timers_.insert(timer);
}

int GameClock::UnregisterTimer(ClockTimer* timer) {
    const auto range = timers_.equal_range(timer);
    if (walkingTimers_ && nextTimer_ != timers_.end() && *nextTimer_ == timer)
        nextTimer_ = range.second;
    int removed = 0;
    for (auto it = range.first; it != range.second;) {
        it = timers_.erase(it);
        ++removed;
    }
    return removed;
}
