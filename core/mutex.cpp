// Lock classes over the platform's recursive lock.
#include "core/mutex.h"

#include <new>

#include "platform/os/lock.h"

MutexMultiThreadedImpl::MutexMultiThreadedImpl() : lock_(new os::RecursiveLock) {}

MutexMultiThreadedImpl::~MutexMultiThreadedImpl() { delete lock_; }

void MutexMultiThreadedImpl::Lock() { lock_->Lock(); }

void MutexMultiThreadedImpl::Unlock() { lock_->Unlock(); }

bool MutexMultiThreadedImpl::TryLock() { return lock_->TryLock(); }

void MutexMultiThreadedImpl::SetSpinCount(unsigned count) { lock_->SetSpinCount(count); }

MutexImpl* MakeMutex(bool threadSafe) {
    if (threadSafe) return new (std::nothrow) MutexMultiThreadedImpl;
    return new (std::nothrow) MutexImpl;
}
