// The tuning tool's two local sockets, and the client side of the same shape.
#include "tools/debug_pipe_peer/debug_pipe_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/os/local_socket.h"

namespace debugpipe {
namespace {

// Runs both ends of a two-socket pipe over local stream sockets. The peer listens on one socket
// per direction, takes at most one connection on each and does its work only inside calls to its
// methods, with no thread of its own. The client connects to the output socket and then the input
// socket, and hands what it reads to a callback on its own reader thread. Stream reads have no
// line boundaries, so the peer joins bytes until a NUL ends a line.
bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // The path and its terminating zero must both fit, so a path exactly as long as the field is
    // refused.
    if (path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

int Listen(const std::string& path) {
    sockaddr_un address;
    if (!FillAddress(path, &address))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Binding fails while a file of that name exists, even one left by an ended process.
    unlink(path.c_str());
    // The mode is narrowed before listen, so no connection can be made while the file still has
    // its default permissions.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || chmod(path.c_str(), 0600) != 0 ||
        listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Handed out as an opaque handle by PipeClientOpen and owned by the caller until PipeClientClose
// deletes it.
struct Client {
    int readFd = -1;   // the tool's output
    int writeFd = -1;  // the tool's input
    PipeReceive receive = nullptr;
    std::thread reader;
};

void ReadLoop(Client* client) {
    char block[kReadBlock];
    for (;;) {
        const ssize_t got = os::LocalSocketRead(client->readFd, block, sizeof block);
        if (got <= 0)
            return;  // the tool went away, or the socket was shut by the close
        // Runs on the reader thread, so the callback must guard whatever it shares with other
        // threads. A block may hold part of a line or several lines.
        client->receive(block, size_t(got));
    }
}

}  // namespace

std::string DefaultFolder() {
    return os::LocalSocketFolder();
}

std::string SocketPath(const std::string& folder, bool toolOutput) {
    return folder + "/" + kPipeName + (toolOutput ? "_OUT" : "_IN");
}

DebugPipePeer::DebugPipePeer(const std::string& folder) : folder_(folder) {
    outListen_ = Listen(SocketPath(folder, true));
    inListen_ = Listen(SocketPath(folder, false));
}

DebugPipePeer::~DebugPipePeer() {
    for (int fd : {outConn_, inConn_, outListen_, inListen_})
        if (fd >= 0)
            close(fd);
    // A socket file is removed only if this object made its listener.
    if (outListen_ >= 0)
        unlink(SocketPath(folder_, true).c_str());
    if (inListen_ >= 0)
        unlink(SocketPath(folder_, false).c_str());
}

void DebugPipePeer::Accept() {
    pollfd fds[2] = {{outListen_, POLLIN, 0}, {inListen_, POLLIN, 0}};
    // A zero timeout makes this a check that does not wait. Descriptors of -1 are ignored by poll.
    if (poll(fds, 2, 0) <= 0)
        return;
    if (outConn_ < 0 && (fds[0].revents & POLLIN))
        outConn_ = accept4(outListen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (inConn_ < 0 && (fds[1].revents & POLLIN))
        inConn_ = accept4(inListen_, nullptr, nullptr, SOCK_CLOEXEC);
}

bool DebugPipePeer::Poll(int timeoutMs) {
    if (!ok())
        return false;
    Accept();
    pollfd fds[3] = {{outListen_, POLLIN, 0}, {inListen_, POLLIN, 0}, {inConn_, POLLIN, 0}};
    // The input connection is watched only once it exists. Otherwise its revents stays 0, and a
    // client taken just below is first read on the next call.
    if (poll(fds, inConn_ >= 0 ? 3 : 2, timeoutMs) <= 0)
        return true;
    Accept();
    // A hang-up must also lead to the read, since a result of 0 is how the close is noticed.
    if (inConn_ < 0 || !(fds[2].revents & (POLLIN | POLLHUP)))
        return true;
    char block[kReadBlock];
    const ssize_t got = recv(inConn_, block, sizeof block, 0);
    if (got <= 0) {
        close(inConn_);
        inConn_ = -1;
        return false;
    }
    for (ssize_t i = 0; i < got; ++i) {
        // With "ab", NUL, "c" in one block, "ab" is complete and "c" waits in partial_ for the
        // next read.
        if (block[i] == 0) {
            received_.push_back(partial_);
            partial_.clear();
        } else {
            partial_ += block[i];
        }
    }
    return true;
}

bool DebugPipePeer::WaitForLines(size_t count, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The count covers all lines received so far, not just new ones. Waiting in slices of 20 ms
    // can overrun the timeout by about one slice.
    while (received_.size() < count && std::chrono::steady_clock::now() < end)
        if (!Poll(20) && received_.size() < count)
            return false;
    return received_.size() >= count;
}

bool DebugPipePeer::SendBytes(const void* bytes, size_t count) {
    Accept();
    return outConn_ >= 0 && os::LocalSocketWriteAll(outConn_, bytes, count);
}

void* PipeClientOpen(const std::string& folder, const char* host, PipeReceive receive) {
    // The sockets are local: only this machine is a host.
    if (!receive || (host && host[0] && std::strcmp(host, ".") != 0))
        return nullptr;
    auto* client = new Client;
    client->receive = receive;
    client->readFd = os::LocalSocketConnect(SocketPath(folder, true));
    // The second connection is tried only if the first succeeded, so a single test of writeFd
    // below covers both failures.
    client->writeFd = client->readFd >= 0 ? os::LocalSocketConnect(SocketPath(folder, false)) : -1;
    if (client->writeFd < 0) {
        if (client->readFd >= 0)
            close(client->readFd);
        delete client;
        return nullptr;
    }
    // Started last, when the callback and both sockets are in place, since the thread uses them at
    // once.
    client->reader = std::thread(ReadLoop, client);
    return client;
}

bool PipeClientWrite(void* handle, const void* bytes, size_t count) {
    auto* client = static_cast<Client*>(handle);
    return client && os::LocalSocketWriteAll(client->writeFd, bytes, count);
}

void PipeClientClose(void* handle) {
    auto* client = static_cast<Client*>(handle);
    if (!client)
        return;
    // The reader's blocked read returns at once on a shut socket.
    shutdown(client->readFd, SHUT_RDWR);
    // The join comes before the closes, so the reader can never read from a descriptor number that
    // has been reused. The callback must not call this function, as a thread cannot join itself.
    if (client->reader.joinable())
        client->reader.join();
    close(client->readFd);
    close(client->writeFd);
    delete client;
}

}  // namespace debugpipe
