// Background thread with a cooperative stop flag and a bounded join.
#include "platform/os/thread.h"

#include <signal.h>
#include <sys/mman.h>

#include <chrono>

namespace os {
namespace {

// Every thread gets a stack of its own for signal handlers, so that a stack overflow on it reaches the
// crash handler instead of killing the process silently.
class AltSignalStack {
public:
    AltSignalStack() {
        void* memory = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = kSize;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(memory, kSize);
            return;
        }
        memory_ = memory;
    }
    ~AltSignalStack() {
        if (!memory_)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory_, kSize);
    }
    AltSignalStack(const AltSignalStack&) = delete;
    AltSignalStack& operator=(const AltSignalStack&) = delete;

private:
    // As large as the main thread's: the crash handler and a sanitizer's bookkeeping run on it.
    static constexpr size_t kSize = 256 * 1024;
    void* memory_ = nullptr;
};

}  // namespace

Thread::~Thread() {
    RequestStop();
    if (thread_.joinable())
        thread_.join();
}

bool Thread::Start(Body body) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!done_ || thread_.joinable())
        return false;
    stop_.store(false);
    done_ = false;
    thread_ = std::thread([this, body = std::move(body)] {
        {
            AltSignalStack signalStack;
            body(stop_);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        doneCv_.notify_all();
    });
    return true;
}

bool Thread::Running() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return !done_;
}

bool Thread::Join(uint32_t timeoutMs) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!doneCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done_; }))
            return false;
    }
    if (thread_.joinable())
        thread_.join();
    return true;
}

}  // namespace os
