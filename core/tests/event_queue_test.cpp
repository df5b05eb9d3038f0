// Tests of the input event queue (order, copies, two threads) and the performance-counter timer helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "core/alloc.h"
#include "core/event_queue.h"
#include "platform/os/time_source.h"

namespace {

// The whole record is zeroed before two of its words are set, so the words a test does not fill
// hold 0 instead of leftover stack bytes.
V3DEVENT MakeEvent(int kind, intptr_t first) {
    V3DEVENT event;
    std::memset(&event, 0, sizeof(event));
    event.words[V3D_EVENT_KIND] = kind;
    event.words[V3D_EVENT_VALUE1] = first;
    return event;
}

class EventQueueTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body but still runs TearDown, which then passes a null
    // queue to V3D_EventQueueDestroy. NullArgumentsAreRefused covers that call.
    void SetUp() override {
        queue_ = V3D_EventQueueCreate();
        ASSERT_NE(queue_, nullptr);
    }
    void TearDown() override { V3D_EventQueueDestroy(queue_); }
    V3DEVENTQUEUE* queue_ = nullptr;
};

TEST_F(EventQueueTest, PopOnAnEmptyQueueLeavesTheOutRecordAlone) {
    // 99 and 1234 are marker values: if a refused pop or peek wrote to the record, one of them
    // would change.
    V3DEVENT out = MakeEvent(99, 1234);
    EXPECT_EQ(V3D_EventQueuePop(&out, queue_), 0);
    EXPECT_EQ(V3D_EventQueuePeek(&out, queue_), 0);
    EXPECT_EQ(V3D_EventQueuePeekSecond(&out, queue_), 0);
    EXPECT_EQ(out.words[V3D_EVENT_KIND], 99);
    EXPECT_EQ(out.words[V3D_EVENT_VALUE1], 1234);
}

TEST_F(EventQueueTest, PeeksLeaveTheQueueAndPopTakesTheHead) {
    for (int i = 0; i < 3; ++i) {
        V3DEVENT event = MakeEvent(V3D_EVENT_KEY_DOWN, 'A' + i);
        ASSERT_EQ(V3D_EventQueuePush(&event, queue_), 1);
    }
    V3DEVENT out;
    ASSERT_EQ(V3D_EventQueuePeek(&out, queue_), 1);
    EXPECT_EQ(out.words[V3D_EVENT_VALUE1], 'A');
    ASSERT_EQ(V3D_EventQueuePeekSecond(&out, queue_), 1);
    EXPECT_EQ(out.words[V3D_EVENT_VALUE1], 'B');
    ASSERT_EQ(V3D_EventQueuePop(&out, queue_), 1);
    EXPECT_EQ(out.words[V3D_EVENT_VALUE1], 'A');
    ASSERT_EQ(V3D_EventQueuePop(&out, queue_), 1);
    EXPECT_EQ(out.words[V3D_EVENT_VALUE1], 'B');
    // One left: there is no second record.
    EXPECT_EQ(V3D_EventQueuePeekSecond(&out, queue_), 0);
    // Neither kind of peek used up a record, so the third pop still finds 'C' and only the fourth
    // reports an empty queue.
    ASSERT_EQ(V3D_EventQueuePop(&out, queue_), 1);
    EXPECT_EQ(out.words[V3D_EVENT_VALUE1], 'C');
    EXPECT_EQ(V3D_EventQueuePop(&out, queue_), 0);
}

TEST_F(EventQueueTest, RecordsAreCopiedWholeInAndOut) {
    V3DEVENT event;
    for (int i = 0; i < 17; ++i)
        event.words[i] = 1000 + i;
    event.words[V3D_EVENT_VALUE1] = reinterpret_cast<intptr_t>(this);  // a glyph pointer survives on 64-bit
    ASSERT_EQ(V3D_EventQueuePush(&event, queue_), 1);
    // The reference copy is taken between the push and the overwriting below. The queue must match
    // this copy and not the changed buffer, which shows that it stores the record and not a
    // pointer to it.
    V3DEVENT original = event;
    event.words[V3D_EVENT_KIND] = -1;  // the producer reuses its buffer
    event.words[16] = -1;
    V3DEVENT out;
    ASSERT_EQ(V3D_EventQueuePop(&out, queue_), 1);
    EXPECT_EQ(std::memcmp(&out, &original, sizeof(out)), 0);
    EXPECT_EQ(reinterpret_cast<EventQueueTest*>(out.words[V3D_EVENT_VALUE1]), this);
}

TEST_F(EventQueueTest, NullArgumentsAreRefused) {
    V3DEVENT event = MakeEvent(V3D_EVENT_POINTER_MOVE, 0);
    EXPECT_EQ(V3D_EventQueuePush(nullptr, queue_), 0);
    EXPECT_EQ(V3D_EventQueuePush(&event, nullptr), 0);
    EXPECT_EQ(V3D_EventQueuePop(nullptr, queue_), 0);
    EXPECT_EQ(V3D_EventQueuePop(&event, nullptr), 0);
    EXPECT_EQ(V3D_EventQueuePeek(&event, nullptr), 0);
    V3D_EventQueueDestroy(nullptr);
}

TEST_F(EventQueueTest, DestroyDiscardsQueuedRecordsAndRecordsAreReused) {
    V3DEVENTQUEUE* other = V3D_EventQueueCreate();
    V3DEVENT event = MakeEvent(V3D_EVENT_CHAR, 1);
    for (int i = 0; i < 5; ++i)
        V3D_EventQueuePush(&event, other);
    V3D_EventQueueDestroy(other);
    // Many more records than a chunk holds pass through this queue without trouble.
    V3DEVENT out;
    // Each round pushes one record and pops it again, so the queue never holds more than one while
    // 1000 pass through it.
    for (int i = 0; i < 1000; ++i) {
        event.words[V3D_EVENT_VALUE1] = i;
        ASSERT_EQ(V3D_EventQueuePush(&event, queue_), 1);
        ASSERT_EQ(V3D_EventQueuePop(&out, queue_), 1);
        ASSERT_EQ(out.words[V3D_EVENT_VALUE1], i);
    }
}

TEST(EventQueueThreadsTest, TwoThreadsShareTheQueueInOrder) {
    // The pool lock is set up before the second thread starts, and shut down only after that
    // thread has been joined and the queue destroyed.
    ASSERT_TRUE(V3D_PoolLockInit());
    V3DEVENTQUEUE* queue = V3D_EventQueueCreate();
    ASSERT_NE(queue, nullptr);
    constexpr int kEvents = 20000;
    std::thread producer([queue] {
        for (int i = 0; i < kEvents; ++i) {
            V3DEVENT event = MakeEvent(V3D_EVENT_POINTER_MOVE, i);
            event.words[V3D_EVENT_VALUE2] = -i;
            // A refused push is retried until it succeeds. A dropped record would leave the loop
            // below waiting forever, because it ends only after kEvents records.
            while (V3D_EventQueuePush(&event, queue) == 0)
                std::this_thread::yield();
        }
    });
    int expected = 0;
    bool inOrder = true;
    while (expected < kEvents) {
        V3DEVENT out;
        if (V3D_EventQueuePop(&out, queue) == 0) {
            std::this_thread::yield();
            continue;
        }
        // The result is gathered in a flag because a fatal assertion would return with the
        // producer still joinable, and destroying such a std::thread ends the process. The pair i
        // and -i also shows that both words come from the same push.
        inOrder = inOrder && out.words[V3D_EVENT_VALUE1] == expected && out.words[V3D_EVENT_VALUE2] == -expected;
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    V3DEVENT out;
    EXPECT_EQ(V3D_EventQueuePop(&out, queue), 0);
    V3D_EventQueueDestroy(queue);
    V3D_PoolLockShutdown();
}

TEST(EventTimerTest, MeasuresToTheDesktopFrameStampInCounterSeconds) {
    os::ManualTimeSource clock;  // 1 MHz counter
    os::ScopedTimeSource scoped(clock);
    clock.SetCounter(5000000);
    EXPECT_EQ(V3D_TimerNow(), 5000000);
    const int64_t start = V3D_TimerNow();
    clock.AdvanceMilliseconds(1500);
    // 1500 ms at 1 MHz is 1500000 ticks, so the stamp is 6500000, and 6500000 - 5000000 gives 1.5
    // s.
    V3D_SetDesktopFrameTicks(V3D_TimerNow());
    EXPECT_EQ(V3D_GetDesktopFrameTicks(), 6500000);
    EXPECT_FLOAT_EQ(V3D_TimerSince(start), 1.5f);
    // The stamp, not the counter, is the end point: the clock moving on changes nothing until the next stamp.
    clock.AdvanceMilliseconds(700);
    EXPECT_FLOAT_EQ(V3D_TimerSince(start), 1.5f);
    // A start later than the stamp gives a negative time: 6500000 - 6750000 is -250000 ticks, or
    // -0.25 s.
    EXPECT_FLOAT_EQ(V3D_TimerSince(6750000), -0.25f);
    EXPECT_FLOAT_EQ(V3D_TimerToSeconds(250000), 0.25f);
    EXPECT_FLOAT_EQ(V3D_TimerToSeconds(0), 0.0f);
    // The stamp outlives this test, so it is put back to 0.
    V3D_SetDesktopFrameTicks(0);
}

}  // namespace
