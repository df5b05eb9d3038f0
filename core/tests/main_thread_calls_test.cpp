// Calls handed to the main thread: run where they are made on the main thread (or while none is adopted), queued and
// waited for from another thread until the main thread services them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/main_thread_calls.h"

namespace {

class MainThreadCallsTest : public ::testing::Test {
protected:
    void TearDown() override { main_thread::Forget(); }
};

TEST_F(MainThreadCallsTest, RunsInPlaceOnTheMainThreadAndWhileNoneIsAdopted) {
    const std::thread::id here = std::this_thread::get_id();
    std::thread::id ranOn;
    main_thread::RunOnMain([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, here) << "no main thread adopted";
    std::thread other([&] {
        EXPECT_TRUE(main_thread::IsMain());
        main_thread::RunOnMain([&] { ranOn = std::this_thread::get_id(); });
        EXPECT_EQ(ranOn, std::this_thread::get_id());
    });
    other.join();

    main_thread::Adopt();
    EXPECT_TRUE(main_thread::IsMain());
    main_thread::RunOnMain([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, here);
    EXPECT_EQ(main_thread::Service(), 0) << "nothing queued";
}

// Another thread's calls run on the main thread, in order, and each caller goes on only once its call has run.
TEST_F(MainThreadCallsTest, AnotherThreadsCallsRunWhenTheMainThreadServices) {
    main_thread::Adopt();
    const std::thread::id main = std::this_thread::get_id();
    constexpr int kCalls = 20;
    std::atomic<int> returned{0};
    std::vector<int> order;  // written on the main thread only
    std::thread loader([&] {
        EXPECT_FALSE(main_thread::IsMain());
        for (int i = 0; i < kCalls; ++i) {
            bool onMain = false;
            main_thread::RunOnMain([&] {
                onMain = std::this_thread::get_id() == main;
                order.push_back(i);
            });
            EXPECT_TRUE(onMain);
            returned.store(i + 1);
        }
    });
    int serviced = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (returned.load() < kCalls && std::chrono::steady_clock::now() < until)
        serviced += main_thread::ServiceWithin(5);
    loader.join();
    EXPECT_EQ(serviced, kCalls);
    ASSERT_EQ(order.size(), size_t(kCalls));
    for (int i = 0; i < kCalls; ++i)
        EXPECT_EQ(order[size_t(i)], i);
}

}  // namespace
