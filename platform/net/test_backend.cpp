// The test backend of the socket layer: faults on demand and a scripted resolver, consulted by the socket calls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/net/posix/socket_local.h"
#include "platform/net/test_backend.h"

namespace pnet {
namespace {

// --- test controls
struct Fault {
    // A standing cap: unlike the two counts, no call uses it up.
    int sendLimit = 0;
    int sendError = 0;
    int sendCount = 0;
    int recvError = 0;
    int recvCount = 0;
};

struct Faults {
    std::mutex mutex;
    std::map<Socket, Fault> bySocket;
    test::Resolver resolver = nullptr;
    void* resolverUser = nullptr;
};

// Never destroyed, so a socket closed during exit can still take the mutex in ForgetFaults.
Faults& F() {
    static Faults* f = new Faults;
    return *f;
}

}  // namespace

namespace detail {

// The limit is handed out even along with an error, but Send acts on the error first. After
// FailSends(s, kErrWouldBlock, 2) two Sends fail while the count goes from 2 to 0, and the third
// reaches the kernel.
int TakeSendFault(Socket socket, int* limit) {
    Faults& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    auto it = f.bySocket.find(socket);
    if (it == f.bySocket.end())
        return 0;
    *limit = it->second.sendLimit;
    if (it->second.sendCount > 0) {
        --it->second.sendCount;
        return it->second.sendError;
    }
    return 0;
}

int TakeRecvFault(Socket socket) {
    Faults& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    auto it = f.bySocket.find(socket);
    if (it == f.bySocket.end() || it->second.recvCount <= 0)
        return 0;
    --it->second.recvCount;
    return it->second.recvError;
}

// CloseSocket calls this so that a later socket given the same number starts without faults.
void ForgetFaults(Socket socket) {
    Faults& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.bySocket.erase(socket);
}

bool TestResolve(const char* name, uint32_t* address, int* result) {
    Faults& f = F();
    test::Resolver resolver;
    void* user;
    {
        // Copied under the lock but called outside it: the mutex is not recursive, so a resolver
        // that called SetResolver or LimitSends would otherwise deadlock. A call under way may
        // still use the old user pointer after SetResolver returns.
        std::lock_guard<std::mutex> lock(f.mutex);
        resolver = f.resolver;
        user = f.resolverUser;
    }
    if (!resolver)
        return false;
    *result = resolver(name, address, user);
    return true;
}

}  // namespace detail

namespace test {

void LimitSends(Socket socket, int maxBytes) {
    Faults& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    // Creates the entry when there is none and keeps the socket's other faults; 0 lifts the limit.
    f.bySocket[socket].sendLimit = maxBytes;
}

void FailSends(Socket socket, int error, int count) {
    Faults& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.bySocket[socket].sendError = error;
    f.bySocket[socket].sendCount = count;
}

void FailRecvs(Socket socket, int error, int count) {
    Faults& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.bySocket[socket].recvError = error;
    f.bySocket[socket].recvCount = count;
}

// Leaves the scripted resolver in place; only SetResolver with null removes it.
void ClearFaults() {
    Faults& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.bySocket.clear();
}

void SetResolver(Resolver resolver, void* user) {
    Faults& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.resolver = resolver;
    f.resolverUser = user;
}

// The socket is bound but never listens, so connects to its port are refused, while holding it
// open keeps the port from being given to someone else. The caller closes it when done.
Socket HoldRefusingPort(uint16_t* port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return kInvalidSocket;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        ::close(s);
        return kInvalidSocket;
    }
    *port = ntohs(at.sin_port);
    return s;
}

}  // namespace test
}  // namespace pnet
