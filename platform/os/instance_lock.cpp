// The single-instance guard over flock: the lock goes away with the process, so a crash never leaves it stale.
#include "platform/os/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace os {
namespace {

bool IsOwnPrivateDirectory(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    // Another user's folder (or a link planted in /tmp) could be used to steal or block the lock.
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string SanitisedName(const std::string& name) {
    std::string out;
    for (char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        out += keep ? c : '_';
    }
    // A name of dots alone would name the folder or its parent.
    if (out.find_first_not_of('.') == std::string::npos)
        out = "_" + out;
    return out;
}

// The answers a holder gives: its window was shown, or it has none.
constexpr char kShown = 'Y';
constexpr char kNoWindow = 'N';

std::string LockPath(const std::string& name, const std::string& folder) {
    const std::string dir = folder.empty() ? RuntimeFolder() : folder;
    return dir.empty() ? std::string() : dir + "/" + SanitisedName(name) + ".lock";
}

// The request socket's address beside the lock file; false when the path does not fit one.
bool RequestAddress(const std::string& lockPath, sockaddr_un* address) {
    const std::string path = lockPath + ".show";
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (lockPath.empty() || path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size());
    return true;
}

}  // namespace

std::string RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat st;
        if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
            return runtime;
    }
    const std::string fallback = "/tmp/zentrix-" + std::to_string(getuid());
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    return IsOwnPrivateDirectory(fallback) ? fallback : std::string();
}

InstanceLockResult InstanceLock::Acquire(const std::string& name, const std::string& folder) {
    Release();
    const std::string path = LockPath(name, folder);
    if (path.empty())
        return InstanceLockResult::kFailed;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return InstanceLockResult::kFailed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? InstanceLockResult::kAlreadyRunning : InstanceLockResult::kFailed;
    }
    fd_ = fd;
    path_ = path;
    return InstanceLockResult::kAcquired;
}

void InstanceLock::Release() {
    CloseRequests();
    if (fd_ < 0)
        return;
    // The file stays: removing it would race with a starting instance that already opened it.
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
    path_.clear();
}

bool InstanceLock::OpenRequests() {
    CloseRequests();
    sockaddr_un address;
    if (fd_ < 0 || !RequestAddress(path_, &address))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket left by a holder that crashed: only the lock's holder gets here, so nobody else is using it.
    unlink(address.sun_path);
    // Made with the user's permissions only (the folder is the user's own, the mask narrows the socket itself).
    const mode_t mask = umask(077);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    umask(mask);
    if (!bound || listen(fd, 4) != 0) {
        close(fd);
        return false;
    }
    requests_ = fd;
    return true;
}

void InstanceLock::AnswerRequests(bool (*show)()) {
    if (requests_ < 0)
        return;
    // A few per call at most: a flood of connections cannot hold the caller's loop.
    for (int i = 0; i < 4; ++i) {
        const int peer = accept4(requests_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        const char answer = show && show() ? kShown : kNoWindow;
        // The asker waits for this byte; a peer that went away already costs nothing (no SIGPIPE).
        (void)send(peer, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        close(peer);
    }
}

void InstanceLock::CloseRequests() {
    if (requests_ < 0)
        return;
    close(requests_);
    requests_ = -1;
    sockaddr_un address;
    if (RequestAddress(path_, &address))
        unlink(address.sun_path);
}

bool AskHolderToShowWindow(const std::string& name, const std::string& folder, int timeoutMs) {
    sockaddr_un address;
    if (!RequestAddress(LockPath(name, folder), &address))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    char answer = 0;
    // A local connect completes at once (or is refused when nobody listens); the answer comes on the holder's next
    // pass through its loop.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        pollfd p{fd, POLLIN, 0};
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            const int ready = poll(&p, 1, static_cast<int>(left));
            if (ready > 0) {
                if (recv(fd, &answer, 1, 0) != 1)
                    answer = 0;
                break;
            }
            if (ready < 0 && errno != EINTR)
                break;
        }
    }
    close(fd);
    return answer == kShown;
}

}  // namespace os
