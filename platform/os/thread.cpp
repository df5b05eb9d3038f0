// Background thread with a cooperative stop flag and a bounded join.
#include "platform/os/thread.h"

#include <chrono>

namespace os {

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
        body(stop_);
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
