// Listener set and broadcast: address order, the first taker stops the walk, double registration, and
// listeners removed or added while a broadcast walks the set.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/event_listener.h"

namespace {

std::vector<int> g_listenerCalls;

class Recorder : public EventListener {
public:
    int id = 0;
    bool takes = false;
    Recorder* unregisterDuring = nullptr;  // taken out of the set from inside OnEvent
    std::unique_ptr<Recorder>* createDuring = nullptr;
    bool OnEvent(ListenerEvent*& event) override {
        g_listenerCalls.push_back(id * 100 + event->kind);
        if (unregisterDuring) {
            EventListener::Unregister(unregisterDuring);
            unregisterDuring = nullptr;
        }
        if (createDuring && !*createDuring) {
            createDuring->reset(new Recorder);
            (*createDuring)->id = 9;
        }
        return takes;
    }
};

class EventListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_listenerCalls.clear();
        baseline_ = EventListener::ListenerCount();
    }
    size_t baseline_ = 0;
};

TEST_F(EventListenerTest, WalksByAddressAndStopsAtTheFirstTaker) {
    // An array gives ascending addresses in index order.
    Recorder listeners[3];
    for (int i = 0; i < 3; ++i)
        listeners[i].id = i + 1;
    ListenerEvent event{4, nullptr};
    EXPECT_FALSE(EventListener::Broadcast(&event));
    EXPECT_EQ(g_listenerCalls, (std::vector<int>{104, 204, 304}));

    g_listenerCalls.clear();
    listeners[1].takes = true;
    listeners[2].takes = true;
    EXPECT_TRUE(EventListener::Broadcast(&event));
    EXPECT_EQ(g_listenerCalls, (std::vector<int>{104, 204}));
}

TEST_F(EventListenerTest, DoubleRegistrationIsOneEntryGoneAfterOneUnregister) {
    Recorder listener;
    listener.id = 1;
    EventListener::Register(&listener);
    EXPECT_EQ(EventListener::ListenerCount(), baseline_ + 1);
    ListenerEvent event{2, nullptr};
    EventListener::Broadcast(&event);
    EXPECT_EQ(g_listenerCalls, (std::vector<int>{102}));
    EXPECT_EQ(EventListener::Unregister(&listener), 1u);
    EXPECT_EQ(EventListener::Unregister(&listener), 0u);
    g_listenerCalls.clear();
    EventListener::Broadcast(&event);
    EXPECT_TRUE(g_listenerCalls.empty());
    EXPECT_EQ(EventListener::ListenerCount(), baseline_);
}

TEST_F(EventListenerTest, EmptySetTakesNothing) {
    ListenerEvent event{3, nullptr};
    ASSERT_EQ(baseline_, 0u);
    EXPECT_FALSE(EventListener::Broadcast(&event));
    EXPECT_TRUE(g_listenerCalls.empty());
}

TEST_F(EventListenerTest, ListenerRemovedDuringABroadcastIsNotCalledAfterwards) {
    Recorder listeners[3];
    for (int i = 0; i < 3; ++i)
        listeners[i].id = i + 1;
    // The first takes the third out of the set; the second removes itself.
    listeners[0].unregisterDuring = &listeners[2];
    listeners[1].unregisterDuring = &listeners[1];
    ListenerEvent event{2, nullptr};
    EventListener::Broadcast(&event);
    EXPECT_EQ(g_listenerCalls, (std::vector<int>{102, 202}));
    EXPECT_EQ(EventListener::ListenerCount(), baseline_ + 1);
    EventListener::Register(&listeners[1]);  // the destructors unregister; keep the count honest
    EventListener::Register(&listeners[2]);
}

TEST_F(EventListenerTest, ListenerAddedDuringABroadcastAtAHigherAddressIsReached) {
    Recorder first;
    first.id = 1;
    std::unique_ptr<Recorder> created;
    first.createDuring = &created;
    ListenerEvent event{2, nullptr};
    EventListener::Broadcast(&event);
    ASSERT_TRUE(created);
    // Called in this walk exactly when its address lies above the caller's.
    const bool higher = std::less<EventListener*>()(&first, created.get());
    EXPECT_EQ(g_listenerCalls, higher ? (std::vector<int>{102, 902}) : (std::vector<int>{102}));
}

}  // namespace
