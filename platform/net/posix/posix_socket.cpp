// POSIX implementation of the socket calls: non-blocking IPv4 TCP with Winsock-numbered errors.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/net/posix/socket_local.h"
#include "platform/net/socket.h"

namespace pnet {
namespace {

// Kept per thread, so a failed call on one thread can't replace the code another is about to read.
// CreateTcpSocket, Send and Recv set it; ResolveHost, ConnectStart and WaitConnected return their
// code directly and leave it alone.
thread_local int t_lastError = 0;

struct ErrnoRow {
    int errnoValue;
    int code;
};

// errno values and the Winsock codes that callers and the error-text table know.
const ErrnoRow kErrnoCodes[] = {
    {EINTR, kErrInterrupted},
    {EFAULT, kErrFault},
    {EINVAL, kErrInvalid},
    {EMFILE, kErrTooManySockets},
    {ENFILE, kErrTooManySockets},
    {EAGAIN, kErrWouldBlock},
    {EINPROGRESS, kErrWouldBlock},  // a non-blocking connect under way, as Winsock reports it
    {EALREADY, kErrInProgress},
    {EBADF, kErrNotSocket},
    {ENOTSOCK, kErrNotSocket},
    {ENOBUFS, kErrNoBuffers},
    {ENOMEM, kErrNoBuffers},
    {ENOTCONN, kErrNotConnected},
    {ETIMEDOUT, kErrTimedOut},
    {ECONNREFUSED, kErrConnectionRefused},
    {ECONNRESET, kErrConnectionReset},
    {EPIPE, kErrConnectionReset},
    {ECONNABORTED, kErrConnectionAborted},
    {ENETUNREACH, kErrNetworkUnreachable},
    {EHOSTUNREACH, kErrHostUnreachable},
};

// An errno without a row comes back as kErrInvalid, so a failure never maps to 0 and can't pass
// for success.
int CodeFromErrno(int e) {
    for (const ErrnoRow& row : kErrnoCodes)
        if (row.errnoValue == e)
            return row.code;
    return kErrInvalid;
}

int Fail(int code) {
    t_lastError = code;
    return -1;
}

// poll also reports errors and hang-ups that were not asked for, and they count as ready here.
// True therefore means that the next call has something to report, not that it will succeed, which
// is why WaitConnected goes on to ask for the connect's result.
bool WaitFor(Socket socket, short events, uint32_t timeoutMs) {
    pollfd p{socket, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, static_cast<int>(timeoutMs));
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

}  // namespace

int LastError() {
    return t_lastError;
}
void SetLastError(int error) {
    t_lastError = error;
}

Socket CreateTcpSocket() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        Fail(CodeFromErrno(errno));
        return kInvalidSocket;
    }
    t_lastError = 0;
    return s;
}

bool ParseDottedAddress(const char* text, uint32_t* address) {
    in_addr a{};
    // inet_aton also takes shortened forms: "127.1" parses as 127.0.0.1. A null address pointer
    // makes the call a plain check.
    if (!text || ::inet_aton(text, &a) == 0)
        return false;
    if (address)
        *address = a.s_addr;
    return true;
}

int ResolveHost(const char* name, uint32_t* address) {
    int result = 0;
    // The test resolver comes before the name check, so it is handed null and empty names too.
    if (detail::TestResolve(name, address, &result))
        return result;
    if (!name || !*name)
        return kErrHostNotFound;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int r = ::getaddrinfo(name, nullptr, &hints, &list);
    if (r != 0) {
        switch (r) {
            case EAI_AGAIN:
                return kErrTryAgain;
            case EAI_FAIL:
                return kErrNoRecovery;
#ifdef EAI_NODATA
            case EAI_NODATA:
                return kErrNoData;
#endif
            default:
                return kErrHostNotFound;
        }
    }
    // Stands when the list holds no IPv4 entry; *address is then left unwritten.
    int code = kErrNoData;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            if (address)
                *address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            code = 0;
            break;
        }
    }
    ::freeaddrinfo(list);
    return code;
}

int ConnectStart(Socket socket, uint32_t address, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    const int r = ::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // Translated before ConnectStarted, whose wake-up write may change errno. A connect under way
    // gives EINPROGRESS, so the caller gets kErrWouldBlock (10035) and then uses WaitConnected or
    // waits for FD_CONNECT.
    const int error = r == 0 ? 0 : CodeFromErrno(errno);
    // Until now the socket was not connecting at all, and poll would call it writable and hung up.
    detail::ConnectStarted(socket);
    return error;
}

int WaitConnected(Socket socket, uint32_t timeoutMs) {
    if (!WaitFor(socket, POLLOUT, timeoutMs))
        return kErrTimedOut;
    // The notifier may be watching the same connect: the result is read once for both.
    const int error = detail::TakeConnectErrno(socket);
    // Negative means the socket could not be asked: -EBADF is turned back into EBADF and becomes
    // kErrNotSocket (10038).
    if (error < 0)
        return CodeFromErrno(-error);
    return error == 0 ? 0 : CodeFromErrno(error);
}

bool SetNoDelay(Socket socket, bool on) {
    const int v = on ? 1 : 0;
    return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0;
}

bool SetKeepAlive(Socket socket, bool on) {
    const int v = on ? 1 : 0;
    return ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &v, sizeof v) == 0;
}

int Send(Socket socket, const void* bytes, int n) {
    if (!bytes || n < 0)
        return Fail(kErrFault);
    // TakeSendFault writes the limit only for a socket that has a fault entry, so it must start as
    // 0, no limit.
    int limit = 0;
    if (const int fault = detail::TakeSendFault(socket, &limit))
        return Fail(fault);
    // With a limit of 3, a Send of 10 bytes hands 3 to the kernel and returns at most 3; the
    // caller has to send the rest itself, as after a real partial send.
    if (limit > 0 && n > limit)
        n = limit;
    for (;;) {
        // Without MSG_NOSIGNAL, writing to a broken connection would raise SIGPIPE, which ends the
        // process by default. With it the call fails with EPIPE, reported as kErrConnectionReset.
        const ssize_t r = ::send(socket, bytes, static_cast<size_t>(n), MSG_NOSIGNAL);
        if (r >= 0) {
            t_lastError = 0;
            return static_cast<int>(r);
        }
        if (errno == EINTR)
            continue;
        return Fail(CodeFromErrno(errno));
    }
}

int Recv(Socket socket, void* bytes, int n) {
    if (!bytes || n < 0)
        return Fail(kErrFault);
    // Any recv call re-enables the read notification, whatever it returns; only after the bytes
    // are taken, so that the notifier sees what is left and not what this call is about to read.
    if (const int fault = detail::TakeRecvFault(socket)) {
        detail::RearmRead(socket);
        return Fail(fault);
    }
    ssize_t r;
    do {
        r = ::recv(socket, bytes, static_cast<size_t>(n), 0);
    } while (r < 0 && errno == EINTR);
    // errno is translated before RearmRead, whose wake-up write can replace it.
    const int error = r < 0 ? CodeFromErrno(errno) : 0;
    detail::RearmRead(socket);
    if (r < 0)
        return Fail(error);
    t_lastError = 0;
    return static_cast<int>(r);
}

bool WaitReadable(Socket socket, uint32_t timeoutMs) {
    // The end of the stream polls as readable too; Recv then returns 0.
    return WaitFor(socket, POLLIN, timeoutMs);
}
bool WaitWritable(Socket socket, uint32_t timeoutMs) {
    return WaitFor(socket, POLLOUT, timeoutMs);
}

// Ends both directions but keeps the descriptor and its registration, so CloseSocket is still
// needed.
void Shutdown(Socket socket) {
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
}

void CloseSocket(Socket socket) {
    if (socket < 0)
        return;
    // Must come before close: once the number is free, another thread's new socket can get it, and
    // forgetting late would erase that socket's registration and faults.
    detail::Forget(socket);
    detail::ForgetFaults(socket);
    ::close(socket);
}

bool GetHostName(char* buffer, int size) {
    if (!buffer || size < 1)
        return false;
    return ::gethostname(buffer, static_cast<size_t>(size)) == 0;
}

bool AddressToText(uint32_t address, char* text, int size) {
    if (!text || size < 1)
        return false;
    in_addr a{};
    a.s_addr = address;
    char tmp[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &a, tmp, sizeof tmp))
        return false;
    std::snprintf(text, static_cast<size_t>(size), "%s", tmp);
    return true;
}

Socket ListenLoopback(uint16_t* port, uint16_t wanted) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return kInvalidSocket;
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(wanted);
    socklen_t len = sizeof at;
    // getsockname overwrites the address with the bound one, so a wanted port of 0 is replaced by
    // the port the kernel picked before it is stored.
    if (::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(s, 8) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
        ::close(s);
        return kInvalidSocket;
    }
    if (port)
        *port = ntohs(at.sin_port);
    return s;
}

Socket Accept(Socket listener, uint32_t timeoutMs) {
    if (!WaitFor(listener, POLLIN, timeoutMs))
        return kInvalidSocket;
    // On Linux an accepted socket does not inherit the listener's non-blocking state, so it is
    // asked for here.
    const int s = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return s < 0 ? kInvalidSocket : s;
}

}  // namespace pnet
