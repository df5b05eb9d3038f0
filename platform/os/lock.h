// Recursive lock: the stand-in for a critical section (re-entrant for the owning thread).
#pragma once

#include <mutex>

namespace os {

class RecursiveLock {
public:
    RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    bool TryLock() { return mutex_.try_lock(); }
    // Spinning before sleeping is the standard library's business here; the count is kept for callers that set it.
    void SetSpinCount(unsigned count) { spinCount_ = count; }
    unsigned GetSpinCount() const { return spinCount_; }

private:
    std::recursive_mutex mutex_;
    unsigned spinCount_ = 0;
};

// Holds a RecursiveLock for a scope.
class ScopedLock {
public:
    explicit ScopedLock(RecursiveLock& lock) : lock_(lock) { lock_.Lock(); }
    ~ScopedLock() { lock_.Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    RecursiveLock& lock_;
};

}  // namespace os
