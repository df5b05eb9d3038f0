// A loopback-only HTTP server for tests: serves given raw replies by path (pages, images, chunked bodies, redirects,
// broken responses), or holds a request open without answering. One thread, stopped by asking and joining.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tools {

class HttpPeer {
public:
    HttpPeer() = default;
    ~HttpPeer() { Stop(); }
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    // Listens on a loopback address (127.x.y.z; 127.0.0.1 by default) at port (0: any free port). False when it
    // cannot, or for an address outside 127/8.
    bool Start(uint16_t port = 0, const std::string& address = "127.0.0.1");
    void Stop();
    uint16_t port() const { return port_; }
    // "http://<address>:<port>" followed by path.
    std::string Url(const std::string& path) const;

    // The bytes sent back, as they stand, for a GET of path (the query included); unknown paths get a 404.
    void Serve(const std::string& path, const std::string& rawReply);
    // A request for path is read and never answered (the connection stays open until Stop).
    void Stall(const std::string& path);
    int RequestCount(const std::string& path) const;

    // Reply builders.
    static std::string Page(const std::string& body, const std::string& contentType = "text/html", int status = 200);
    static std::string Chunked(const std::string& body, size_t chunkSize, const std::string& contentType = "text/html");
    static std::string Redirect(const std::string& location, int status = 302);

private:
    void Run();
    bool Answer(int fd);

    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::string address_ = "127.0.0.1";
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> replies_;
    std::map<std::string, bool> stalled_;
    std::map<std::string, int> counts_;
};

}  // namespace tools
