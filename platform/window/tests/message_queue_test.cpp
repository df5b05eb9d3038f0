// Message queue: ordering, filters, dispatch to procedures, quit handling and cross-thread wake-up.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace {

// Tests the message queue through a window whose procedure, Record, stores what it receives in
// g_seen. Tests post messages and then either take them out with PeekMessage and GetMessage or
// have DispatchMessage and PumpMessages deliver them, so g_seen tells delivery apart from mere
// removal. The queue and g_seen outlive a test, so the fixture drains the one and clears the other
// before creating its window.
struct Seen {
    wnd::WindowHandle window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};
std::vector<Seen> g_seen;

// Returns 7, an otherwise unused value, so a test can tell that DispatchMessage passes on the
// procedure's own result.
intptr_t Record(wnd::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    g_seen.push_back({window, message, wParam, lParam});
    return 7;
}

class MessageQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        Drain();
        g_seen.clear();
        wnd::WindowDesc desc;
        desc.proc = Record;
        window_ = wnd::CreateWindow(desc);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        wnd::DestroyWindow(window_);
        Drain();
    }
    static void Drain() {
        wnd::Message m;
        while (wnd::PeekMessage(&m, nullptr, 0, 0, wnd::PM_REMOVE)) {
        }
    }
    wnd::WindowHandle window_ = nullptr;
};

TEST_F(MessageQueueTest, PeekKeepsOrderAndHonoursFilterAndRemoveFlag) {
    ASSERT_TRUE(wnd::PostMessage(window_, 100, 1, 10));
    ASSERT_TRUE(wnd::PostMessage(window_, wnd::WM_SOCKET_NOTIFY, 5, 33));
    ASSERT_TRUE(wnd::PostMessage(window_, 100, 2, 20));

    wnd::Message m;
    // A range filter skips earlier messages outside it; PM_NOREMOVE leaves the message queued.
    ASSERT_TRUE(wnd::PeekMessage(&m, nullptr, 1025, 1025, wnd::PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_EQ(wnd::QueuedMessageCount(), 3);
    ASSERT_TRUE(wnd::PeekMessage(&m, window_, 1025, 1025, wnd::PM_REMOVE));
    EXPECT_EQ(m.lParam, 33);
    // Bounds of 0 and 0 mean no filter, so the oldest message left comes out first.
    ASSERT_TRUE(wnd::PeekMessage(&m, nullptr, 0, 0, wnd::PM_REMOVE));
    EXPECT_EQ(m.wParam, 1u);
    ASSERT_EQ(wnd::GetMessage(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_FALSE(wnd::PeekMessage(&m, nullptr, 0, 0, wnd::PM_REMOVE));
}

TEST_F(MessageQueueTest, DispatchReachesTheProcedureOnlyWhileTheWindowLives) {
    ASSERT_TRUE(wnd::PostMessage(window_, wnd::WM_SOCKET_NOTIFY, 9, 0x00200001));
    wnd::Message m;
    ASSERT_TRUE(wnd::PeekMessage(&m, nullptr, 0, 0, wnd::PM_REMOVE));
    EXPECT_EQ(wnd::DispatchMessage(&m), 7);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].window, window_);
    EXPECT_EQ(g_seen[0].message, 1025u);
    EXPECT_EQ(g_seen[0].wParam, 9u);
    EXPECT_EQ(g_seen[0].lParam, 0x00200001);

    // A message queued for a window that is then destroyed is dropped, not delivered.
    wnd::WindowDesc desc;
    desc.proc = Record;
    wnd::WindowHandle other = wnd::CreateWindow(desc);
    ASSERT_TRUE(wnd::PostMessage(other, 200, 0, 0));
    wnd::DestroyWindow(other);
    g_seen.clear();
    // The pump counts the message it removed although its window is gone, hence 1 with nothing
    // recorded.
    EXPECT_EQ(wnd::PumpMessages(10), 1);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_FALSE(wnd::PostMessage(other, 200, 0, 0));
}

// The quit is posted first, yet the pump delivers message 300 and leaves the quit queued.
// GetMessage then returns 0, with the exit code 3 in wParam.
TEST_F(MessageQueueTest, PumpLeavesQuitForTheLoopAndGetReportsIt) {
    wnd::PostQuitMessage(3);
    ASSERT_TRUE(wnd::PostMessage(window_, 300, 0, 0));
    EXPECT_EQ(wnd::PumpMessages(10), 1);
    ASSERT_EQ(g_seen.size(), 1u);
    wnd::Message m;
    EXPECT_EQ(wnd::GetMessage(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, wnd::WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(MessageQueueTest, PostFromAnotherThreadWakesAWaiter) {
    // Timing out here shows that the queue is empty, so the second wait can succeed only through
    // the other thread's post.
    EXPECT_FALSE(wnd::WaitMessage(10));
    std::thread poster([this] { wnd::PostMessage(window_, 400, 0, 0); });
    EXPECT_TRUE(wnd::WaitMessage(5000));
    poster.join();
    wnd::Message m;
    ASSERT_EQ(wnd::GetMessage(&m, window_, 0, 0), 1);
    EXPECT_EQ(m.message, 400u);
}

TEST_F(MessageQueueTest, BackendTableKnowsOnlyItsBackends) {
    EXPECT_STREQ(wnd::CurrentWindowBackend(), "headless");
    EXPECT_FALSE(wnd::SelectWindowBackend("nonesuch"));
    EXPECT_TRUE(wnd::SelectWindowBackend("headless"));
}

TEST_F(MessageQueueTest, DestroySendsDestroyToTheProcedure) {
    wnd::WindowDesc desc;
    desc.proc = Record;
    wnd::WindowHandle w = wnd::CreateWindow(desc);
    // Cleared after creation, so the single entry expected below comes from DestroyWindow, which
    // calls the procedure directly without the queue being pumped.
    g_seen.clear();
    wnd::DestroyWindow(w);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, wnd::WM_DESTROY);
    EXPECT_FALSE(wnd::IsWindow(w));
}

}  // namespace
