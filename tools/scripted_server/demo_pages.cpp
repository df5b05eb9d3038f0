// The demo's web pages on loopback (the login port + 3, or any free port when that one is taken): the guide's first
// page (a heading, a red box, a link to the second page, a media link and a JPEG), the second page, the picture, the
// clip the media link names and the Navigator's page with its "?close" link. Served from Poll without a thread; every
// request is logged as an event line "page <path>".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tools/sample_data/sample_archive.h"
#include "tools/scripted_server/demo_server.h"

namespace zxtest {

namespace {

// Bounds of what a client may make the demo hold: connections at once, bytes of a request head, seconds of a slow one.
constexpr size_t kMaxConnections = 16;
constexpr size_t kMaxHead = 8192;
constexpr double kRequestSeconds = 5.0;

std::string Reply(int status, const char* reason, const char* type, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

struct DemoPages {
    struct Connection {
        int fd = -1;
        std::string head;
        double since = 0;
    };
    int listenFd = -1;
    uint16_t port = 0;
    std::vector<Connection> open;
    std::string picture;  // the JPEG, made once

    ~DemoPages() {
        for (Connection& c : open)
            close(c.fd);
        if (listenFd >= 0)
            close(listenFd);
    }

    bool Listen(uint16_t wanted) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(wanted);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            close(fd);
            return false;
        }
        listenFd = fd;
        port = ntohs(addr.sin_port);
        return true;
    }

    // The reply for a GET of the path (its query ignored).
    std::string Answer(const std::string& target) {
        const std::string path = target.substr(0, target.find('?'));
        if (path == "/" || path == "/index.html")
            return Reply(200, "OK", "text/html", kDemoFirstPage);
        if (path == "/second.html")
            return Reply(200, "OK", "text/html", kDemoSecondPage);
        if (path == "/navigator")
            return Reply(200, "OK", "text/html", kDemoNavigatorPage);
        if (path == "/picture.jpg") {
            if (picture.empty()) {
                const std::vector<uint8_t> jpeg = sample_data::SplashJpeg(64, 32, 0, 0, 255);
                picture.assign(jpeg.begin(), jpeg.end());
            }
            return Reply(200, "OK", "image/jpeg", picture);
        }
        if (path == "/clip.wmv")
            return Reply(200, "OK", "video/x-ms-wmv", std::string(64, '\0'));
        return Reply(404, "Not Found", "text/plain", "not found");
    }

    // Accepts, reads request heads and answers whole ones; the paths asked for, in order.
    void Poll(double now, std::vector<std::string>* asked) {
        while (listenFd >= 0 && open.size() < kMaxConnections) {
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                break;
            open.push_back({fd, {}, now});
        }
        for (size_t i = 0; i < open.size();) {
            Connection& c = open[i];
            char buffer[1024];
            bool closed = false;
            while (c.head.size() < kMaxHead) {
                const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    c.head.append(buffer, size_t(n));
                    continue;
                }
                closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                break;
            }
            const bool whole = c.head.find("\r\n\r\n") != std::string::npos;
            if (whole) {
                // "GET <target> HTTP/1.1": anything else is answered 404.
                std::string target;
                if (c.head.rfind("GET ", 0) == 0) {
                    const size_t end = c.head.find(' ', 4);
                    if (end != std::string::npos && end < c.head.find("\r\n"))
                        target = c.head.substr(4, end - 4);
                }
                asked->push_back(target.empty() ? "?" : target);
                const std::string reply = target.empty() ? Reply(404, "Not Found", "text/plain", "") : Answer(target);
                // The replies are small: what the socket does not take at once is dropped with the connection.
                size_t sent = 0;
                while (sent < reply.size()) {
                    const ssize_t m = send(c.fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                    if (m <= 0)
                        break;
                    sent += size_t(m);
                }
            }
            if (whole || closed || c.head.size() >= kMaxHead || now - c.since > kRequestSeconds) {
                close(c.fd);
                open.erase(open.begin() + long(i));
            } else {
                ++i;
            }
        }
    }
};

void DemoServer::ListenPages() {
    pages_ = std::make_shared<DemoPages>();
    const uint16_t login = LoginPort();
    const uint16_t wanted = login != 0 && login <= 65532 ? uint16_t(login + 3) : 0;
    if (!pages_->Listen(wanted) && !(wanted != 0 && pages_->Listen(0)))
        pages_.reset();
}

uint16_t DemoServer::PagesPort() const {
    return pages_ ? pages_->port : 0;
}

std::string DemoServer::PageUrl(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(PagesPort()) + path;
}

void DemoServer::ServePages(double now) {
    if (!pages_)
        return;
    std::vector<std::string> asked;
    pages_->Poll(now, &asked);
    for (const std::string& path : asked)
        Event("page " + path);
}

}  // namespace zxtest
