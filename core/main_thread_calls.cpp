// Calls handed to the main thread: a queue of waiting callers, each woken when its call has run.
#include "core/main_thread_calls.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace main_thread {
namespace {

// Passes function calls from other threads to the one thread recorded as owner. Run puts a
// PendingMainCall from its own stack into the shared queue and sleeps; the owner takes it out
// through Service or ServiceWithin, runs it without the lock, marks it done and wakes the waiters.
// With no owner adopted, Run calls the function directly on the caller.
struct PendingMainCall {
    void (*fn)(void*);
    void* context;
    bool done = false;
};

struct MainCallQueue {
    std::mutex lock;
    std::condition_variable queued;  // a call was queued
    std::condition_variable ran;     // a call has run
    std::deque<PendingMainCall*> calls;
    std::thread::id owner;  // default: none adopted
};

MainCallQueue& Calls() {
    static MainCallQueue queue;
    return queue;
}

// Runs what is queued (taken out one at a time, run without the lock).
int RunQueuedCalls() {
    MainCallQueue& q = Calls();
    int count = 0;
    for (;;) {
        PendingMainCall* call = nullptr;
        {
            std::lock_guard<std::mutex> guard(q.lock);
            if (q.calls.empty())
                break;
            call = q.calls.front();
            q.calls.pop_front();
        }
        // The lock is free here, so fn may itself call Run, IsMain or Service without deadlocking
        // on the non-recursive mutex.
        call->fn(call->context);
        ++count;
        {
            // The waiter reads done under this same lock. Once it sees true, Run returns and its
            // stack entry is gone, so call must not be touched after this block.
            std::lock_guard<std::mutex> guard(q.lock);
            call->done = true;
        }
        q.ran.notify_all();
    }
    return count;
}

}  // namespace

void Adopt() {
    std::lock_guard<std::mutex> guard(Calls().lock);
    Calls().owner = std::this_thread::get_id();
}

void Forget() {
    {
        std::lock_guard<std::mutex> guard(Calls().lock);
        Calls().owner = std::thread::id();
    }
    // Callers already asleep in Run would otherwise wait for an owner that no longer exists.
    RunQueuedCalls();
}

bool IsMain() {
    std::lock_guard<std::mutex> guard(Calls().lock);
    return Calls().owner == std::thread::id() || Calls().owner == std::this_thread::get_id();
}

void Run(void (*fn)(void* context), void* context) {
    MainCallQueue& q = Calls();
    PendingMainCall call{fn, context};
    {
        std::unique_lock<std::mutex> guard(q.lock);
        if (q.owner != std::thread::id() && q.owner != std::this_thread::get_id()) {
            q.calls.push_back(&call);
            q.queued.notify_all();
            q.ran.wait(guard, [&] { return call.done; });
            return;
        }
    }
    fn(context);
}

int Service() {
    return IsMain() ? RunQueuedCalls() : 0;
}

int ServiceWithin(uint32_t milliseconds) {
    if (!IsMain())
        return 0;
    {
        MainCallQueue& q = Calls();
        std::unique_lock<std::mutex> guard(q.lock);
        q.queued.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] { return !q.calls.empty(); });
    }
    return RunQueuedCalls();
}

}  // namespace main_thread
