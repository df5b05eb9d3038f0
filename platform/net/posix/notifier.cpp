// The poll notifier: a thread that watches registered sockets and posts their events to the window queue.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "platform/net/posix/socket_local.h"
#include "platform/net/socket.h"
#include "platform/os/thread.h"

namespace pnet {
namespace {

struct Registration {
    wnd::WindowHandle window = nullptr;
    uint32_t message = 0;
    uint32_t events = 0;
    uint64_t generation = 0;
    bool connectStarted = false;  // a connect was started (or the socket was connected already)
    bool connectDone = false;     // FD_CONNECT has been posted (or was not asked for)
    bool readArmed = true;        // the next readable state may be posted
    bool finished = false;        // closed or failed: nothing more to watch
    bool connectRead = false;     // the connect's result was read from the socket (reading clears it)
    int connectErrno = 0;         // and was this
};

struct Notifier {
    std::mutex mutex;
    std::map<Socket, Registration> sockets;
    uint64_t nextGeneration = 1;
    int users = 0;
    int wakeFd = -1;
    os::Thread thread;
};

Notifier& N() {
    static Notifier* n = new Notifier;  // never destroyed: sockets may be closed during exit
    return *n;
}

void Wake() {
    Notifier& n = N();
    if (n.wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t r = ::write(n.wakeFd, &one, sizeof one);
    }
}

// The connect's errno, read from the socket once: the socket clears it when read, and both the notifier and a
// blocking wait for the connect ask for it. Called with the lock held; r is the socket's registration or null.
int ConnectErrno(Socket s, Registration* r) {
    if (r && r->connectRead)
        return r->connectErrno;
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        return -errno;
    if (r) {
        r->connectRead = true;
        r->connectErrno = error;
    }
    return error;
}

int SocketError(Socket s, Registration& r) {
    const int error = ConnectErrno(s, &r);
    if (error < 0)
        return kErrNotSocket;
    if (error == 0)
        return 0;
    // Map through a fresh send-less probe: the error numbers that matter here are few.
    switch (error) {
        case ECONNREFUSED:
            return kErrConnectionRefused;
        case ETIMEDOUT:
            return kErrTimedOut;
        case ENETUNREACH:
            return kErrNetworkUnreachable;
        case EHOSTUNREACH:
            return kErrHostUnreachable;
        case ECONNRESET:
            return kErrConnectionReset;
        default:
            return kErrConnectionAborted;
    }
}

// Called with the lock held, for a registration still current.
void Post(Socket s, const Registration& r, uint32_t event, int error) {
    if (r.events & event)
        wnd::PostMessage(r.window, r.message, static_cast<uintptr_t>(s), MakeSelectReply(event, error));
}

void HandleReady(Socket s, Registration& r, short revents) {
    if (!r.connectDone) {
        if (!(revents & (POLLOUT | POLLERR | POLLHUP)))
            return;
        const int error = SocketError(s, r);
        Post(s, r, FD_CONNECT, error);
        r.connectDone = true;
        if (error) {
            r.finished = true;
            return;
        }
    }
    if (!r.readArmed)
        return;
    if (revents & (POLLIN | POLLERR | POLLHUP | POLLRDHUP)) {
        char probe;
        const ssize_t got = ::recv(s, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got > 0) {
            // Posted once; Recv re-arms it, so a reader that leaves bytes behind hears again.
            r.readArmed = false;
            Post(s, r, FD_READ, 0);
        } else if (got == 0) {
            Post(s, r, FD_CLOSE, 0);
            r.finished = true;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Post(s, r, FD_CLOSE, errno == ECONNRESET ? kErrConnectionReset : kErrConnectionAborted);
            r.finished = true;
        }
    }
}

void Run(const std::atomic<bool>& stop) {
    Notifier& n = N();
    std::vector<pollfd> fds;
    std::vector<uint64_t> generations;
    while (!stop.load()) {
        fds.clear();
        generations.clear();
        fds.push_back(pollfd{n.wakeFd, POLLIN, 0});
        generations.push_back(0);
        {
            std::lock_guard<std::mutex> lock(n.mutex);
            for (auto& [s, r] : n.sockets) {
                if (r.finished)
                    continue;
                // A socket that is not connecting yet polls as hung up: it waits for its connect, also when
                // only reads and closes were asked for (else a spurious close would end it before it starts).
                short events = 0;
                if (!r.connectStarted)
                    events = 0;
                else if (!r.connectDone)
                    events = POLLOUT;
                else if (r.readArmed)
                    events = POLLIN | POLLRDHUP;
                if (!events)
                    continue;
                fds.push_back(pollfd{s, events, 0});
                generations.push_back(r.generation);
            }
        }
        const int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0)
            continue;  // EINTR: look again
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] ssize_t r = ::read(n.wakeFd, &count, sizeof count);
        }
        std::lock_guard<std::mutex> lock(n.mutex);
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            auto it = n.sockets.find(fds[i].fd);
            // A socket closed (and its number perhaps reused) while we polled is not ours to report.
            if (it == n.sockets.end() || it->second.generation != generations[i] || it->second.finished)
                continue;
            HandleReady(fds[i].fd, it->second, fds[i].revents);
        }
    }
}

}  // namespace

bool Startup() {
    Notifier& n = N();
    std::lock_guard<std::mutex> lock(n.mutex);
    if (n.users++ > 0)
        return true;
    n.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (n.wakeFd < 0 || !n.thread.Start(Run)) {
        if (n.wakeFd >= 0)
            ::close(n.wakeFd);
        n.wakeFd = -1;
        n.users = 0;
        return false;
    }
    return true;
}

void Cleanup() {
    Notifier& n = N();
    {
        std::lock_guard<std::mutex> lock(n.mutex);
        if (n.users == 0 || --n.users > 0)
            return;
        n.thread.RequestStop();
    }
    Wake();
    // The thread only ever waits in poll, which the wake ends at once.
    n.thread.Join(5000);
    std::lock_guard<std::mutex> lock(n.mutex);
    ::close(n.wakeFd);
    n.wakeFd = -1;
    n.sockets.clear();
}

bool IsStarted() {
    Notifier& n = N();
    std::lock_guard<std::mutex> lock(n.mutex);
    return n.users > 0;
}

bool AsyncSelect(Socket socket, wnd::WindowHandle window, uint32_t message, uint32_t events) {
    Notifier& n = N();
    {
        std::lock_guard<std::mutex> lock(n.mutex);
        if (n.users == 0) {
            SetLastError(kErrNotInitialised);
            return false;
        }
        if (socket < 0) {
            SetLastError(kErrNotSocket);
            return false;
        }
        if (events == 0) {
            n.sockets.erase(socket);
        } else {
            Registration r;
            r.window = window;
            r.message = message;
            r.events = events;
            r.generation = n.nextGeneration++;
            r.connectDone = !(events & FD_CONNECT);
            sockaddr_storage peer;
            socklen_t len = sizeof peer;
            r.connectStarted = ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
            n.sockets[socket] = r;
        }
    }
    Wake();
    SetLastError(0);
    return true;
}

namespace detail {

void ConnectStarted(Socket socket) {
    Notifier& n = N();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(n.mutex);
        auto it = n.sockets.find(socket);
        if (it != n.sockets.end() && !it->second.connectStarted) {
            it->second.connectStarted = true;
            wake = true;
        }
    }
    if (wake)
        Wake();
}

int TakeConnectErrno(Socket socket) {
    Notifier& n = N();
    std::lock_guard<std::mutex> lock(n.mutex);
    auto it = n.sockets.find(socket);
    return ConnectErrno(socket, it != n.sockets.end() ? &it->second : nullptr);
}

void RearmRead(Socket socket) {
    Notifier& n = N();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(n.mutex);
        auto it = n.sockets.find(socket);
        if (it != n.sockets.end() && !it->second.readArmed) {
            it->second.readArmed = true;
            wake = true;
        }
    }
    if (wake)
        Wake();
}

void Forget(Socket socket) {
    Notifier& n = N();
    {
        std::lock_guard<std::mutex> lock(n.mutex);
        auto it = n.sockets.find(socket);
        if (it == n.sockets.end())
            return;
        // Events already queued for this socket number must not reach a later socket that reuses it.
        wnd::RemoveMessages(it->second.window, it->second.message, static_cast<uintptr_t>(socket));
        n.sockets.erase(it);
    }
    Wake();
}

}  // namespace detail

}  // namespace pnet
