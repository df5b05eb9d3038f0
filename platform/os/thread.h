// Background threads: stopped by asking them and joining with a bound, never killed. Each runs with its own
// alternate signal stack, so a fatal signal on it (a stack overflow too) reaches the installed handler.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace os {

class Thread {
public:
    // The body polls the stop flag and returns when it is set.
    using Body = std::function<void(const std::atomic<bool>& stopRequested)>;

    Thread() = default;
    // Asks the thread to stop and waits for it.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when a thread is already running or cannot be started.
    bool Start(Body body);
    void RequestStop() { stop_.store(true); }
    bool StopRequested() const { return stop_.load(); }
    bool Running() const;
    // Waits up to timeoutMs for the body to return; true when it did (the thread is then joined).
    // On false the thread keeps running and may be joined later.
    bool Join(uint32_t timeoutMs);

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable doneCv_;
    bool done_ = true;
};

}  // namespace os
