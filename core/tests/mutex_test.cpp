// Tests of the lock classes: the no-op lock, the re-entrant lock across threads, and the factory.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/mutex.h"

namespace {

// Runs TryLock on another thread (and releases the lock there when it was taken).
bool TryLockFromOtherThread(MutexImpl& mutex) {
    bool taken = false;
    std::thread other([&] {
        taken = mutex.TryLock();
        if (taken)
            mutex.Unlock();
    });
    other.join();
    return taken;
}

TEST(MutexTest, MakeMutexPicksTheClassByThreadSafety) {
    std::unique_ptr<MutexImpl> safe(MakeMutex(true));
    std::unique_ptr<MutexImpl> plain(MakeMutex(false));
    ASSERT_NE(safe, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(dynamic_cast<MutexMultiThreadedImpl*>(safe.get()), nullptr);
    EXPECT_EQ(dynamic_cast<MutexMultiThreadedImpl*>(plain.get()), nullptr);
}

TEST(MutexTest, NoOpLockNeverExcludes) {
    std::unique_ptr<MutexImpl> plain(MakeMutex(false));
    plain->SetSpinCount(4000);
    plain->Lock();
    EXPECT_TRUE(plain->TryLock());
    EXPECT_TRUE(TryLockFromOtherThread(*plain));
    plain->Unlock();
}

TEST(MutexTest, CriticalSectionIsReentrantAndExcludesOtherThreads) {
    MutexMultiThreadedImpl mutex;
    mutex.SetSpinCount(4000);
    mutex.Lock();
    mutex.Lock();                  // re-entered by the owner
    EXPECT_TRUE(mutex.TryLock());  // and again through TryLock
    EXPECT_FALSE(TryLockFromOtherThread(mutex));
    mutex.Unlock();
    mutex.Unlock();
    EXPECT_FALSE(TryLockFromOtherThread(mutex)) << "still held once";
    mutex.Unlock();
    EXPECT_TRUE(TryLockFromOtherThread(mutex));
}

TEST(MutexTest, CriticalSectionSerialisesUpdates) {
    std::unique_ptr<MutexImpl> mutex(MakeMutex(true));
    constexpr int kRounds = 20000;
    // Deliberately not atomic: only the lock keeps the read-modify-write whole.
    volatile int counter = 0;
    auto work = [&] {
        for (int i = 0; i < kRounds; ++i) {
            MutexGuard guard(mutex.get());
            counter = counter + 1;
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 2 * kRounds);
}

TEST(MutexTest, GuardReleasesOnScopeExitAndAcceptsNull) {
    MutexMultiThreadedImpl mutex;
    {
        MutexGuard guard(&mutex);
        EXPECT_FALSE(TryLockFromOtherThread(mutex));
    }
    EXPECT_TRUE(TryLockFromOtherThread(mutex));
    MutexGuard none(nullptr);  // does nothing
}

}  // namespace
