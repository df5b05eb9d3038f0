// Tests of the game clock on a stepped time source, and of the frame timers.
#include "core/game_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/frame_timer.h"
#include "platform/os/time_source.h"
#include "tools/test_rows.h"

namespace {

// The manual source counts 1,000,000 counter ticks per second.
constexpr int64_t kTicksPerMs = os::ManualTimeSource::kFrequency / 1000;

// Declaration order matters here: scope_ is built from time_, so time_ must come first. Members
// are destroyed in reverse order, which keeps the manual source alive for as long as scope_ refers
// to it.
class GameClockTest : public ::testing::Test {
protected:
    os::ManualTimeSource time_;
    os::ScopedTimeSource scope_{time_};
};

TEST_F(GameClockTest, ConstructionCountsOneFrameThatSpansTheCycleMeasurement) {
    GameClock clock;
    EXPECT_EQ(clock.GetFrameCounter(), 1u);
    // The first frame runs from the counter read before the 250 ms measuring sleep.
    EXPECT_DOUBLE_EQ(clock.GetFrameDelta(), 0.25);
    EXPECT_DOUBLE_EQ(clock.GetAbsoluteTime(), 0.25);

    // Five 20 ms frames on top of the first one give a frame count of 1 + 5 = 6 and an absolute
    // time of 0.25 + 5 * 0.020 = 0.35. The sum builds up rounding, hence the tolerance.
    for (int i = 0; i < 5; ++i) {
        time_.AdvanceMilliseconds(20);
        EXPECT_DOUBLE_EQ(clock.Update(), 0.020);
    }
    EXPECT_EQ(clock.GetFrameCounter(), 6u);
    EXPECT_NEAR(clock.GetAbsoluteTime(), 0.35, 1e-12);
    EXPECT_DOUBLE_EQ(clock.GetUpdateTime(), clock.GetAbsoluteTime());
}

// The performance counter moves by tickMs + counterExtraMs in total, so a negative extra makes it
// fall behind the tick count. The expected delta is in seconds.
struct FrameCase {
    const char* name;
    uint32_t tickMs;         // tick count advance
    int64_t counterExtraMs;  // counter advance beyond the tick count's
    double expected;
};

// With 290 ms extra the counter's own 16 + 290 = 306 ms is reported; with 310 ms extra the clock
// falls back to the tick count's 16 ms, so the limit lies between these two rows. A counter that
// lags is still believed: 100 - 50 = 50 ms.
const FrameCase kGameClockFrameTestCases[] = {
    FrameCase{"Steady", 16, 0, 0.016}, FrameCase{"CounterAheadBelowLimit", 16, 290, 0.306},
    FrameCase{"CounterAheadPastLimit", 16, 310, 0.016}, FrameCase{"CounterLeapsOneSecond", 16, 1000, 0.016},
    FrameCase{"CounterBehindTickCount", 100, -50, 0.050}};

// Makes the row's check public, so that the plain TEST below can call it on a fixture object it
// creates for itself.
class GameClockFrameTestRow : public GameClockTest {
public:
    void FrameDeltaTrustsTheCounterUnlessItLeaps(const FrameCase& c) {
        GameClock clock;
        // Both advances must come before the single Update, so that the clock sees them as one
        // frame.
        time_.AdvanceMilliseconds(c.tickMs);
        time_.AdvanceCounter(c.counterExtraMs * kTicksPerMs);
        EXPECT_NEAR(clock.Update(), c.expected, 1e-12);
    }
};

TEST(GameClockFrameTest, FrameDeltaTrustsTheCounterUnlessItLeaps) {
    for (const FrameCase& c : kGameClockFrameTestCases) {
        SCOPED_TRACE(c.name);
        // A new fixture per row means a new time source and clock, so a leap in one row cannot
        // affect the delta of the next.
        testrows::OnFreshFixture<GameClockFrameTestRow>(
            [&](GameClockFrameTestRow& row) { row.FrameDeltaTrustsTheCounterUnlessItLeaps(c); });
    }
}

TEST_F(GameClockTest, AfterALeapTheFollowingFramesStayOnTheTickCount) {
    GameClock clock;
    const double start = clock.GetAbsoluteTime();
    time_.AdvanceMilliseconds(16);
    time_.AdvanceCounter(1000 * kTicksPerMs);
    // This frame takes in the leap. The counter stays a second ahead of the tick count afterwards,
    // and the loop checks that the clock neither adds that second later nor keeps reacting to it.
    clock.Update();
    for (int i = 0; i < 3; ++i) {
        time_.AdvanceMilliseconds(16);
        EXPECT_NEAR(clock.Update(), 0.016, 1e-12);
    }
    // Four frames of 16 ms make 0.064 s; a leap that slipped in would show up as about one extra
    // second.
    EXPECT_NEAR(clock.GetAbsoluteTime() - start, 4 * 0.016, 1e-12);
}

TEST_F(GameClockTest, TickCountWrapStillGivesASmallDelta) {
    GameClock clock;
    time_.SetTickCount(0xFFFFFFF0u);
    // Makes 0xFFFFFFF0 the previous tick count. Adding 16 then wraps to 0, and the unsigned
    // difference 0 - 0xFFFFFFF0 is still 16.
    clock.Update();
    // 16 ms across the wrap, with a counter leap so the tick count's delta is the one reported.
    time_.AdvanceMilliseconds(16);
    time_.AdvanceCounter(1000 * kTicksPerMs);
    EXPECT_NEAR(clock.Update(), 0.016, 1e-12);
}

TEST_F(GameClockTest, GameTimeFollowsTheStartTimeFromTheNextUpdate) {
    GameClock clock;
    clock.SetStartTime(0.1);
    // Setting the start time does not change the game time already worked out, which still equals
    // the absolute 0.25. The next Update gives 0.30 - 0.1 = 0.20.
    EXPECT_DOUBLE_EQ(clock.GetGameTime(), 0.25);
    time_.AdvanceMilliseconds(50);
    clock.Update();
    EXPECT_NEAR(clock.GetGameTime(), 0.30 - 0.1, 1e-12);
}

TEST_F(GameClockTest, CounterAndCycleReadings) {
    GameClock clock;
    time_.SetCounter(123456789);
    EXPECT_EQ(clock.ReadCounter(), 123456789);
    // At 1,000 ticks per millisecond, 123456789 ticks are 123456.789 ms, and the fraction is
    // dropped.
    EXPECT_EQ(clock.GetCounterMilliseconds(), 123456);
    // Large enough that counter * 1000 would not fit 64 bits.
    time_.SetCounter(9000000000000000000);
    EXPECT_EQ(clock.GetCounterMilliseconds(), 9000000000000000);

    time_.SetCounter(2 * os::ManualTimeSource::kFrequency);
    clock.Update();
    EXPECT_DOUBLE_EQ(clock.GetCounterSeconds(), 2.0);

    // The source runs at 1,000,000 ticks per second, so 1500 ticks are 1500 microseconds whatever
    // unit the cycle reading itself uses.
    const uint64_t start = clock.ReadCycles();
    time_.AdvanceCounter(1500);  // 1.5 ms
    EXPECT_NEAR(clock.MicrosecondsSince(start), 1500.0, 1e-6);
}

// A registered object that records its ticks and may unregister an object from inside its tick.
struct Ticker : ClockTimer {
    GameClock* clock = nullptr;
    ClockTimer* unregisterOnTick = nullptr;
    std::vector<double> ticks;
    // The tick is recorded before anything is unregistered, so a ticker that removes itself still
    // shows the tick in which it did so. The clock pointer is needed only when unregisterOnTick is
    // set.
    void Update(double dt) override {
        ticks.push_back(dt);
        if (unregisterOnTick)
            clock->UnregisterTimer(unregisterOnTick);
    }
};

TEST_F(GameClockTest, RegisteredTimersTickPerRegistrationAndMayUnregisterThemselves) {
    GameClock clock;
    Ticker tickers[2];
    for (Ticker& t : tickers)
        t.clock = &clock;
    // Registering the same object twice is allowed and gives it two ticks per Update. That is why
    // two updates leave four entries, and why unregistering it later returns 2.
    clock.RegisterTimer(&tickers[0]);
    clock.RegisterTimer(&tickers[0]);
    clock.RegisterTimer(&tickers[1]);
    tickers[1].unregisterOnTick = &tickers[1];

    time_.AdvanceMilliseconds(10);
    clock.Update();
    // An ASSERT, because the next line indexes the vector.
    ASSERT_EQ(tickers[0].ticks.size(), 2u);
    EXPECT_NEAR(tickers[0].ticks[0], 0.010, 1e-12);
    EXPECT_EQ(tickers[1].ticks.size(), 1u);

    time_.AdvanceMilliseconds(10);
    clock.Update();
    EXPECT_EQ(tickers[0].ticks.size(), 4u);
    EXPECT_EQ(tickers[1].ticks.size(), 1u);
    EXPECT_EQ(clock.UnregisterTimer(&tickers[0]), 2);
    EXPECT_EQ(clock.UnregisterTimer(&tickers[0]), 0);
}

TEST_F(GameClockTest, TickThatUnregistersTheNextTimerSkipsIt) {
    GameClock clock;
    // Array order is address order, which is the tick order.
    Ticker tickers[3];
    for (Ticker& t : tickers) {
        t.clock = &clock;
        clock.RegisterTimer(&t);
    }
    tickers[0].unregisterOnTick = &tickers[1];
    time_.AdvanceMilliseconds(10);
    // The first ticker removes the second while the walk is under way. The walk must go on to the
    // third without touching the removed entry.
    clock.Update();
    EXPECT_EQ(tickers[0].ticks.size(), 1u);
    EXPECT_TRUE(tickers[1].ticks.empty());
    EXPECT_EQ(tickers[2].ticks.size(), 1u);
    // The tickers are declared after the clock and so die before it. Unregistering them first
    // leaves the clock no pointer to a destroyed object.
    clock.UnregisterTimer(&tickers[0]);
    clock.UnregisterTimer(&tickers[2]);
}

TEST_F(GameClockTest, InstanceIsBuiltOnFirstUseAndRebuiltAfterDeletion) {
    // Deleting null does nothing, so this also works when no instance exists. A new instance is
    // needed because the test expects a frame count of 1 on the manual source.
    delete GameClock::Instance();  // whatever an earlier test left
    GameClock* clock = GameClock::Instance();
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->GetFrameCounter(), 1u);
    time_.AdvanceMilliseconds(16);
    clock->Update();
    EXPECT_EQ(GameClock::Instance(), clock);
    EXPECT_EQ(clock->GetFrameCounter(), 2u);
    // Deleted while the manual source is still in place, so that a later test builds its own
    // instance.
    delete clock;
}

// Frame timers.

struct TimerLog {
    int fired = 0;
    bool deleted = false;
};

class TestTimer : public FrameTimer {
public:
    TestTimer(float seconds, TimerLog* log, bool rearm) : FrameTimer(seconds), log_(log), rearm_(rearm) {}
    ~TestTimer() override { log_->deleted = true; }

    // Called from OnTimer when set: a timer that starts another one.
    TestTimer* (*onFire)(TestTimer*) = nullptr;

protected:
    // The return value decides what follows: true starts the full interval again, false ends the
    // timer and gives up its creator's reference.
    bool OnTimer() override {
        ++log_->fired;
        if (onFire)
            onFire(this);
        return rearm_;
    }

private:
    TimerLog* log_;
    bool rearm_;
};

class FrameTimerTest : public ::testing::Test {
protected:
    // A failed test may leave timers on the list; they are dropped here, while the logs they write to live.
    void TearDown() override { FrameTimer::ReleaseAll(); }
    TimerLog log;
    TimerLog otherLog;
};

TEST_F(FrameTimerTest, HalfSecondTimerFiresOnTheThirdFifthAndRearmsInFull) {
    auto* timer = new TestTimer(0.5f, &log, true);
    // The remaining time runs 0.5, 0.3, 0.1, then -0.1, which fires. The timer restarts at 0.5 and
    // not at 0.4.
    FrameTimer::UpdateAll(0.2f);
    EXPECT_NEAR(timer->GetRemaining(), 0.3f, 1e-6);
    FrameTimer::UpdateAll(0.2f);
    EXPECT_NEAR(timer->GetRemaining(), 0.1f, 1e-6);
    EXPECT_EQ(log.fired, 0);
    FrameTimer::UpdateAll(0.2f);
    EXPECT_EQ(log.fired, 1);
    EXPECT_FLOAT_EQ(timer->GetRemaining(), 0.5f) << "the overshoot is dropped";
    EXPECT_TRUE(timer->IsActive());
    timer->Release();
    EXPECT_FALSE(log.deleted) << "the list still holds a reference";
}

TEST_F(FrameTimerTest, ExactlyZeroRemainingDoesNotFireYet) {
    auto* timer = new TestTimer(0.5f, &log, true);
    // 0.5 - 0.5 is exactly zero in floating point, and firing needs a value below zero. The next
    // 0.001 provides it.
    timer->Update(0.5f);
    EXPECT_EQ(log.fired, 0);
    timer->Update(0.001f);
    EXPECT_EQ(log.fired, 1);
    timer->Release();
}

TEST_F(FrameTimerTest, TimerThatDeclinesToRearmIsDeletedByTheSameWalk) {
    // No pointer is kept: once the timer declines to rearm, it is gone by the end of the walk and
    // must not be used again.
    new TestTimer(0.1f, &log, false);
    FrameTimer::UpdateAll(0.2f);
    EXPECT_EQ(log.fired, 1);
    EXPECT_TRUE(log.deleted);
}

TEST_F(FrameTimerTest, ReleasedTimerIsNotTickedAndGoesAtTheNextWalk) {
    auto* timer = new TestTimer(0.1f, &log, true);
    timer->Release();
    EXPECT_FALSE(log.deleted);
    // One second is well past the 0.1 s interval, so a count of zero shows that the released timer
    // was dropped without being ticked.
    FrameTimer::UpdateAll(1.0f);
    EXPECT_EQ(log.fired, 0);
    EXPECT_TRUE(log.deleted);
}

TEST_F(FrameTimerTest, PauseKeepsTheRemainingTimeAndRestartRefillsIt) {
    auto* timer = new TestTimer(1.0f, &log, true);
    FrameTimer::UpdateAll(0.25f);
    timer->Pause();
    // The five seconds pass while the timer is paused and cost it nothing: 0.75 stays, and after
    // Resume another 0.25 leaves 0.5.
    FrameTimer::UpdateAll(5.0f);
    EXPECT_FLOAT_EQ(timer->GetRemaining(), 0.75f);
    EXPECT_EQ(log.fired, 0);
    timer->Resume();
    FrameTimer::UpdateAll(0.25f);
    EXPECT_FLOAT_EQ(timer->GetRemaining(), 0.5f);
    timer->Restart();
    EXPECT_FLOAT_EQ(timer->GetRemaining(), 1.0f);
    timer->Release();
}

TEST_F(FrameTimerTest, TimerStartedByAnotherTimerIsReachedInTheSameWalk) {
    TimerLog& firstLog = log;
    // onFire is a plain function pointer, so the lambda may not capture anything. A static is
    // reachable without capture, and it is set again on each run because the log belongs to the
    // current fixture.
    static TimerLog* s_spawnedLog = nullptr;
    s_spawnedLog = &otherLog;
    auto* first = new TestTimer(0.1f, &firstLog, false);
    first->onFire = [](TestTimer*) { return new TestTimer(0.1f, s_spawnedLog, false); };
    FrameTimer::UpdateAll(0.2f);
    EXPECT_EQ(firstLog.fired, 1);
    EXPECT_EQ(otherLog.fired, 1);
    // Both declined to re-arm: their creators' references went with that, the list's at the walk.
    EXPECT_TRUE(firstLog.deleted);
    EXPECT_TRUE(otherLog.deleted);
}

TEST_F(FrameTimerTest, ReleaseAllDropsOnlyTheListsReference) {
    TimerLog& orphanLog = log;
    TimerLog& heldLog = otherLog;
    (new TestTimer(1.0f, &orphanLog, true))->Release();
    // This timer has two references, the creator's and the list's, while the one above has only
    // the list's left. ReleaseAll therefore deletes the first, and this one lives until its own
    // Release.
    auto* held = new TestTimer(0.1f, &heldLog, true);

    FrameTimer::ReleaseAll();
    EXPECT_TRUE(orphanLog.deleted);
    EXPECT_FALSE(heldLog.deleted);
    FrameTimer::UpdateAll(1.0f);
    EXPECT_EQ(heldLog.fired, 0) << "a timer off the list is no longer ticked";
    held->Release();
    EXPECT_TRUE(heldLog.deleted);
}

}  // namespace
