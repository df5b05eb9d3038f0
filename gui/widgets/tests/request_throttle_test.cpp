// The request throttle through its timers on the global frame-timer list: the callbacks each path calls, what a
// busy throttle ignores, and when it becomes idle again.
#include "gui/widgets/request_throttle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/frame_timer.h"

namespace {

// Records every callback and virtual in order.
struct Recorder : RequestThrottle {
    std::vector<std::string> calls;
    void Replied(intptr_t result) { calls.push_back("reply " + std::to_string(result)); }
    void TimedOut() { calls.push_back("timeout"); }
    void OnReady() override { calls.push_back("ready"); }
    void OnDelay() override { calls.push_back("delay"); }
    void OnMessage(int32_t id, intptr_t message) override {
        calls.push_back("message " + std::to_string(id) + (message ? " with buffer" : ""));
    }
    Delegate reply() { return Delegate::Of<Recorder, &Recorder::Replied>(this); }
    Delegate timeout() { return Delegate::OfNoArg<Recorder, &Recorder::TimedOut>(this); }
};

class ThrottleTest : public ::testing::Test {
protected:
    // The throttles of a test are gone by now and released their timers; one update drops them from the list
    // (every timer of the process is not ours to release).
    void TearDown() override { FrameTimer::UpdateAll(0.0f); }
    static void Tick(float dt) { FrameTimer::UpdateAll(dt); }
};

TEST_F(ThrottleTest, ReplyThenCooldownThenIdle) {
    Recorder t;
    t.SetCooldown(2.0f);
    t.Schedule(3021, 15.0f, t.reply(), t.timeout());
    EXPECT_FALSE(t.IsIdle());
    EXPECT_EQ(t.GetPendingId(), 3021);
    // A second request while waiting changes nothing: the first one's callbacks and id stay.
    Recorder other;
    t.Schedule(3022, 15.0f, other.reply(), Delegate{});
    EXPECT_EQ(t.GetPendingId(), 3021);
    Tick(1.0f);
    t.Complete(7);
    EXPECT_EQ(t.calls, std::vector<std::string>{"reply 7"});
    EXPECT_TRUE(other.calls.empty());
    EXPECT_EQ(t.GetPendingId(), 0);
    EXPECT_FALSE(t.IsIdle());  // cooling down
    t.Schedule(3022, 15.0f, t.reply(), t.timeout());
    EXPECT_EQ(t.GetPendingId(), 0);  // ignored while cooling down
    Tick(1.5f);
    EXPECT_FALSE(t.IsIdle());
    Tick(1.0f);
    EXPECT_TRUE(t.IsIdle());
    EXPECT_EQ(t.calls, (std::vector<std::string>{"reply 7", "ready"}));
    // The delay ran 15 s from scheduling; it was released by the reply and never fires.
    Tick(20.0f);
    EXPECT_EQ(t.calls.size(), 2u);
}

TEST_F(ThrottleTest, DelayElapsedRunsTheCallbackOrTheVirtualAndALateReplyStillReports) {
    Recorder t;
    t.SetCooldown(1.0f);
    t.Schedule(3040, 0.5f, t.reply(), t.timeout());
    Tick(0.6f);
    EXPECT_EQ(t.calls, std::vector<std::string>{"timeout"});
    EXPECT_EQ(t.GetPendingId(), 0);
    EXPECT_FALSE(t.IsIdle());
    // The reply arrives late: the cooldown is already armed and is not re-armed, the callback still runs.
    t.Complete(9);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"timeout", "reply 9"}));
    Tick(0.6f);
    EXPECT_TRUE(t.IsIdle());  // one cooldown of 1 s from the timeout, not a fresh one from the reply
    EXPECT_EQ(t.calls.back(), "ready");

    // Without a delay callback the virtual runs; a delegate holding an object but no function is not called.
    Recorder u;
    u.SetCooldown(5.0f);
    u.Schedule(1, 0.5f, u.reply(), Delegate{});
    Tick(0.6f);
    EXPECT_EQ(u.calls, std::vector<std::string>{"delay"});
    Recorder v;
    v.SetCooldown(5.0f);
    v.Schedule(1, 0.5f, Delegate{&v, nullptr}, Delegate{&v, nullptr});
    Tick(0.6f);
    v.Complete(1);
    EXPECT_TRUE(v.calls.empty());
}

TEST_F(ThrottleTest, ZeroCooldownAndZeroDelay) {
    Recorder t;  // cooldown 0 from construction
    t.Schedule(5, 0.0f, t.reply(), t.timeout());
    EXPECT_EQ(t.GetPendingId(), 0);  // no delay: nothing kept, only a cooldown
    EXPECT_FALSE(t.IsIdle());        // a cooldown of 0 still lives until the next timer update
    Tick(0.016f);
    EXPECT_TRUE(t.IsIdle());
    EXPECT_EQ(t.calls, std::vector<std::string>{"ready"});  // neither callback
    t.Complete(3);                                          // no reply awaited: no callback stored, only a cooldown
    EXPECT_EQ(t.calls.size(), 1u);
    EXPECT_FALSE(t.IsIdle());
}

TEST_F(ThrottleTest, CancelAndDestructionLeaveNoLiveTimer) {
    Recorder t;
    t.SetCooldown(1.0f);
    t.Schedule(5, 1.0f, t.reply(), t.timeout());
    t.Cancel();
    EXPECT_TRUE(t.IsIdle());
    Tick(2.0f);
    EXPECT_TRUE(t.calls.empty());
    {
        Recorder gone;
        gone.Schedule(5, 1.0f, gone.reply(), gone.timeout());
    }
    Tick(2.0f);  // the released timer of the destroyed throttle does not call into it
}

// The reply step as the network dispatch drives it through the tracker: the awaited id completes the request with
// the buffer; once the timeout fired the id is no longer awaited and a late reply is an ordinary message.
TEST_F(ThrottleTest, TrackerRoutesTheAwaitedReplyAndALateOneGoesToOnMessage) {
    Recorder t;
    ThrottleTracker tracker(&t);
    t.SetCooldown(1.0f);
    EXPECT_EQ(tracker.AwaitedReply(), 0);
    t.Schedule(3021, 15.0f, t.reply(), t.timeout());
    EXPECT_EQ(tracker.AwaitedReply(), 3021);
    tracker.OnReply(nullptr);
    EXPECT_EQ(t.calls, std::vector<std::string>{"reply 0"});
    EXPECT_EQ(tracker.AwaitedReply(), 0);
    EXPECT_FALSE(t.IsIdle());  // the cooldown follows the reply
    Tick(1.1f);
    ASSERT_TRUE(t.IsIdle());

    t.calls.clear();
    t.Schedule(3023, 0.5f, t.reply(), Delegate{});
    Tick(0.6f);  // the timeout: OnDelay, cooldown started
    EXPECT_EQ(tracker.AwaitedReply(), 0);
    tracker.OnMessage(3023, nullptr);  // the dispatch sees no match and hands it on
    EXPECT_EQ(t.calls, (std::vector<std::string>{"delay", "message 3023"}));
}

// OnReply with a cooldown of 0 still arms the cooldown timer: the throttle is busy until the next timer update.
TEST_F(ThrottleTest, ReplyWithZeroCooldownStillArmsTheTimer) {
    Recorder t;
    t.Schedule(3032, 15.0f, t.reply(), t.timeout());
    t.OnReply(42);
    EXPECT_EQ(t.calls, std::vector<std::string>{"reply 42"});
    EXPECT_FALSE(t.IsIdle());
    Tick(0.0f);  // exactly zero left does not fire yet
    EXPECT_FALSE(t.IsIdle());
    Tick(0.016f);
    EXPECT_TRUE(t.IsIdle());
    EXPECT_EQ(t.calls.back(), "ready");
}

}  // namespace
