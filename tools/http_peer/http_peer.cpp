// The loopback HTTP test server.
#include "tools/http_peer/http_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tools {

// Answers HTTP requests on a loopback socket with canned replies, from one background thread.
// Start binds the socket and launches the thread, which accepts one connection at a time, reads
// the request head, picks the reply by path and closes the connection, or keeps it open if the
// path is stalled. The caller may set replies and read counts meanwhile, so those maps share one
// mutex. Stop joins the thread, after which Start may be called again; replies and counts carry
// over.
bool HttpPeer::Start(uint16_t port, const std::string& address) {
    if (listenFd_ >= 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // Loopback only: a test peer never listens where another machine could reach it.
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 || (ntohl(addr.sin_addr.s_addr) >> 24) != 127)
        return false;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof addr;
    // With port 0 the system picks one at bind, so getsockname reads the real port back into addr
    // for port() and Url.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return false;
    }
    // All of this is set before the thread starts, since Run reads listenFd_ and stop_ without
    // taking the mutex.
    listenFd_ = fd;
    port_ = ntohs(addr.sin_port);
    address_ = address;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void HttpPeer::Stop() {
    if (listenFd_ < 0) return;
    // An idle Run sees the flag within about 50 ms. The join comes before the close because the
    // thread polls listenFd_ until it ends.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(listenFd_);
    listenFd_ = -1;
}

std::string HttpPeer::Url(const std::string& path) const {
    return "http://" + address_ + ":" + std::to_string(port_) + path;
}

void HttpPeer::Serve(const std::string& path, const std::string& rawReply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[path] = rawReply;
    // Answer checks for a stall before it looks up a reply, so an earlier Stall must be lifted
    // here or the new reply would never be sent.
    stalled_.erase(path);
}

void HttpPeer::Stall(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    stalled_[path] = true;
}

int HttpPeer::RequestCount(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
}

std::string HttpPeer::Page(const std::string& body, const std::string& contentType, int status) {
    return "HTTP/1.1 " + std::to_string(status) + " OK\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string HttpPeer::Chunked(const std::string& body, size_t chunkSize, const std::string& contentType) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
                      "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    // A step of 0 would keep the loop below from advancing.
    if (chunkSize == 0) chunkSize = 1;
    for (size_t at = 0; at < body.size(); at += chunkSize) {
        size_t n = std::min(chunkSize, body.size() - at);
        std::string hex;
        // Digits come out lowest first and go in at the front: 26 gives "a", then "1a".
        for (size_t v = n; v; v >>= 4) hex.insert(hex.begin(), kHex[v & 15]);
        out += hex + "\r\n" + body.substr(at, n) + "\r\n";
    }
    return out + "0\r\n\r\n";
}

std::string HttpPeer::Redirect(const std::string& location, int status) {
    return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

void HttpPeer::Run() {
    std::vector<int> held;  // stalled connections, closed at the stop
    while (!stop_) {
        pollfd pfd{listenFd_, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (Answer(fd)) held.push_back(fd);
        else close(fd);
    }
    for (int fd : held) close(fd);
}

// Reads the request head (bounded, 1 s) and sends the reply; true when the connection is to be held open.
bool HttpPeer::Answer(int fd) {
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384 && !stop_) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 1000) <= 0) return false;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        head.append(buffer, static_cast<size_t>(n));
    }
    // "GET <path> HTTP/1.1"
    size_t a = head.find(' ');
    size_t b = a == std::string::npos ? a : head.find(' ', a + 1);
    std::string path = b == std::string::npos ? std::string() : head.substr(a + 1, b - a - 1);
    std::string reply;
    {
        // The reply is copied under the lock and sent after its release, so a slow client cannot
        // block Serve or RequestCount. Stalled and unknown paths are counted too.
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[path];
        if (stalled_.count(path)) return true;
        auto it = replies_.find(path);
        reply = it != replies_.end() ? it->second : Page("not found", "text/plain", 404);
    }
    size_t sent = 0;
    while (sent < reply.size()) {
        // send may take only part of the reply, hence the loop. MSG_NOSIGNAL makes a client's
        // hang-up an error return instead of a SIGPIPE.
        ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    return false;
}

}  // namespace tools
