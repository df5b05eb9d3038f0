// The single-instance guard over flock: the lock goes away with the process, so a crash never leaves it stale.
#include "platform/os/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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
    const std::string dir = folder.empty() ? RuntimeFolder() : folder;
    if (dir.empty())
        return InstanceLockResult::kFailed;
    const std::string path = dir + "/" + SanitisedName(name) + ".lock";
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
    if (fd_ < 0)
        return;
    // The file stays: removing it would race with a starting instance that already opened it.
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
    path_.clear();
}

}  // namespace os
