// Lock classes over the platform's recursive lock.
#include "core/mutex.h"

#include <new>

#include "platform/os/lock.h"

// Allocated without throwing: this code raises no exceptions, and MakeMutex answers null instead.
MutexMultiThreadedImpl::MutexMultiThreadedImpl() : lock_(new (std::nothrow) os::RecursiveLock) {}

MutexMultiThreadedImpl::~MutexMultiThreadedImpl() {
    delete lock_;
}

void MutexMultiThreadedImpl::Lock() {
    lock_->Lock();
}

void MutexMultiThreadedImpl::Unlock() {
    lock_->Unlock();
}

bool MutexMultiThreadedImpl::TryLock() {
    return lock_->TryLock();
}

void MutexMultiThreadedImpl::SetSpinCount(unsigned count) {
    lock_->SetSpinCount(count);
}

MutexImpl* MakeMutex(bool threadSafe) {
    if (!threadSafe)
        return new (std::nothrow) MutexImpl;
    MutexMultiThreadedImpl* mutex = new (std::nothrow) MutexMultiThreadedImpl;
    // The platform lock is a second allocation; a lock without it could not lock at all.
    if (mutex && !mutex->lock_) {
        delete mutex;
        return nullptr;
    }
    return mutex;
}
