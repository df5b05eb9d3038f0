// The single-instance guard: an exclusive flock on a file in the user's runtime folder, and the request through
// which a second instance asks the holder to show its window.
#pragma once

#include <string>

namespace os {

enum class InstanceLockResult {
    kAcquired,        // this process now holds the lock
    kAlreadyRunning,  // another holder (another process, or another handle of this one) has it
    kFailed,          // the lock file could not be opened
};

// The user's runtime folder: $XDG_RUNTIME_DIR when set, absolute and owned by the user; else
// "/tmp/zentrix-<uid>", created with mode 0700 and refused unless it is the user's own directory.
// Empty when neither can be used.
std::string RuntimeFolder();

// A held lock; closing the handle releases it. Main thread.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock() { Release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock named name (a mutex name such as "Global\Zentrix": characters other than letters, digits,
    // '-', '_' and '.' become '_') in folder (the runtime folder when empty). The file is created with mode
    // 0600 and never followed through a symbolic link. A held lock is released first.
    InstanceLockResult Acquire(const std::string& name, const std::string& folder = std::string());
    // Also stops taking requests.
    void Release();
    bool Held() const { return fd_ >= 0; }
    // The lock file in use (empty while none is held).
    const std::string& Path() const { return path_; }

    // The holder's side of the request another instance makes when it finds the lock taken: a local socket beside
    // the lock file ("<lock file>.show"), only the user's. False when it cannot be made (nobody can ask then).
    bool OpenRequests();
    // Answers every request waiting now with show()'s result (true: the window was shown); never blocks.
    void AnswerRequests(bool (*show)());
    // Refuses further requests (they get no answer from then on).
    void CloseRequests();

private:
    int fd_ = -1;
    std::string path_;
    int requests_ = -1;
};

// Asks the holder of the lock named name in folder to show its window; true when it answered that it did within
// timeoutMs, false when it has no window, takes no requests or did not answer in time.
bool AskHolderToShowWindow(const std::string& name, const std::string& folder, int timeoutMs);

}  // namespace os
