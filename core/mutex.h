// The lock classes handed to shared objects: a no-op lock and a re-entrant critical-section lock.
#pragma once

namespace os {
class RecursiveLock;
}

// A lock that does nothing, for objects that are never shared between threads.
class MutexImpl {
public:
    MutexImpl() = default;
    virtual ~MutexImpl() = default;
    MutexImpl(const MutexImpl&) = delete;
    MutexImpl& operator=(const MutexImpl&) = delete;

    virtual void Lock() {}
    virtual void Unlock() {}
    virtual bool TryLock() { return true; }
    virtual void SetSpinCount(unsigned /*count*/) {}
};

// A critical section: re-entrant for the owning thread; TryLock fails while another thread holds it.
// Construct through MakeMutex, which answers null when memory runs out.
class MutexMultiThreadedImpl : public MutexImpl {
public:
    MutexMultiThreadedImpl();
    ~MutexMultiThreadedImpl() override;

    void Lock() override;
    void Unlock() override;
    bool TryLock() override;
    void SetSpinCount(unsigned count) override;

private:
    friend MutexImpl* MakeMutex(bool threadSafe);
    os::RecursiveLock* lock_;
};

// A MutexMultiThreadedImpl when threadSafe, else a MutexImpl; null when out of memory. Free with delete.
MutexImpl* MakeMutex(bool threadSafe);

// Holds a MutexImpl for a scope (a null lock is allowed and does nothing).
class MutexGuard {
public:
    explicit MutexGuard(MutexImpl* mutex) : mutex_(mutex) {
        if (mutex_)
            mutex_->Lock();
    }
    ~MutexGuard() {
        if (mutex_)
            mutex_->Unlock();
    }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    MutexImpl* mutex_;
};
