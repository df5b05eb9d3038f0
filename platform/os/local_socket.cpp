// Local stream sockets over Unix domain sockets, with the peer's user checked through SO_PEERCRED.
#include "platform/os/local_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace os {

std::string LocalSocketFolder() {
    // A variable set to an empty string counts as unset, so the search moves on to the next one.
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"})
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    return "/tmp";
}

int LocalSocketConnect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating null, which the copy below includes.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    ucred peer{};
    socklen_t size = sizeof peer;
    // The order matters: the peer's credentials exist only once connected. Any failure closes the
    // descriptor here; on success the caller owns it.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

bool LocalSocketWriteAll(int fd, const void* bytes, size_t count) {
    if (fd < 0 || (!bytes && count))
        return false;
    const auto* p = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t sent = send(fd, p, count, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // After a failure part of the data may already have gone out, so the stream cannot simply
        // be resumed.
        if (sent <= 0)
            return false;
        // With 10 bytes to write and 4 taken, the next send starts at the fifth byte with 6 left.
        p += sent;
        count -= size_t(sent);
    }
    return true;
}

ssize_t LocalSocketRead(int fd, void* bytes, size_t count) {
    for (;;) {
        // Only an interruption is retried; a short read is returned as it is, so callers needing a
        // fixed length must loop.
        const ssize_t got = recv(fd, bytes, count, 0);
        if (got < 0 && errno == EINTR)
            continue;
        return got;
    }
}

void LocalSocketShutdown(int fd) {
    // The descriptor stays open, so its number cannot be reused while a reader is still returning;
    // LocalSocketClose comes afterwards.
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
}

void LocalSocketClose(int fd) {
    if (fd >= 0)
        close(fd);
}

}  // namespace os
