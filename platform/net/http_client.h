// A small HTTP/1.1 client for pages, images and stream lists: GET only, plain http only (every other scheme is
// refused), redirects followed a bounded number of times and only to http, bodies capped, each request bounded in
// time. Hostile responses are parsed with every line, header count, chunk and body bounded. Any thread; the cancel
// flag lets an owner stop a request within a poll slice (100 ms).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pnet {

struct HttpUrl {
    std::string host;
    uint16_t port = 80;
    std::string path;  // starts with "/", query included, fragment dropped
};

// Whether an IPv4 (4 bytes) or IPv6 (16 bytes) address, in network order, is local: unspecified, loopback, private
// (10/8, 172.16/12, 192.168/16, 100.64/10), link-local (169.254/16, fe80::/10), unique local (fc00::/7), or an IPv4
// address of those mapped into IPv6. family is AF_INET or AF_INET6; anything else counts as local.
bool IsLocalAddress(int family, const uint8_t* address);
// Tests replace the rule (null puts the built-in one back), so that a loopback peer can stand for a public server.
using LocalAddressRule = bool (*)(int family, const uint8_t* address);
void SetLocalAddressRule(LocalAddressRule rule);

// Splits an absolute http address; false for every other scheme, a missing host, a bad port or control bytes.
bool ParseHttpUrl(const std::string& url, HttpUrl* out);
// The scheme of an address in lower case ("http", "https", "file", ...), empty when it names none.
std::string UrlScheme(const std::string& url);
// An address relative to base made absolute (absolute addresses stay as they are).
std::string ResolveUrl(const std::string& base, const std::string& relative);

enum class HttpError {
    kNone = 0,
    kBadUrl,         // not an http address
    kSchemeRefused,  // a scheme other than http (also for redirects)
    kResolve,
    kConnect,
    kTimeout,
    kCancelled,
    kTooLarge,     // the body passed the cap
    kBadResponse,  // a response that breaks the protocol or a bound
    kTooManyRedirects,
    kAddressRefused,  // a local address (loopback, private, link-local) the request may not reach
};
const char* HttpErrorText(HttpError error);

struct HttpLimits {
    size_t maxBody = 4u << 20;      // a page at most 4 MiB
    uint32_t timeoutMs = 10000;     // per request (each redirect hop is a request)
    int maxRedirects = 5;
    // Whether the request may reach a local address (IsLocalAddress) at all. Even then only a local hop may
    // redirect to one: a public server's redirect never leads the client onto this machine or its network. Every
    // address a host name resolves to is checked as it is connected, so a name that resolves to a local address
    // is no way around it.
    bool allowLocal = true;
};

struct HttpResponse {
    HttpError error = HttpError::kNone;
    int status = 0;
    std::string finalUrl;     // the address after redirects
    bool local = false;       // the last hop's server was at a local address
    std::string contentType;  // lower case, parameters dropped
    std::vector<uint8_t> body;
};

// Incremental reader of one response: bytes are fed as they arrive. Bounds: the status line and each header line
// at most 8 KiB, at most 100 headers, chunk size lines at most 1 KiB, the body at most maxBody.
class HttpResponseReader {
public:
    enum class State { kStatusLine, kHeaders, kBody, kChunkSize, kChunkData, kChunkEnd, kTrailers, kDone, kFailed };

    explicit HttpResponseReader(size_t maxBody) : maxBody_(maxBody) {}
    // Consumes bytes; returns false once the response has failed (error() says why).
    bool Feed(const uint8_t* bytes, size_t n);
    // The peer closed: a body read to the close ends here; anything else unfinished fails.
    void FeedEnd();
    State state() const { return state_; }
    bool done() const { return state_ == State::kDone; }
    HttpError error() const { return error_; }
    int status() const { return status_; }
    const std::string& location() const { return location_; }
    const std::string& contentType() const { return contentType_; }
    std::vector<uint8_t>& body() { return body_; }

private:
    bool Fail(HttpError error);
    bool TakeLine(const uint8_t*& p, const uint8_t* end, size_t cap, std::string* line, bool* complete);
    bool OnStatusLine(const std::string& line);
    bool OnHeaderLine(const std::string& line);
    bool StartBody();
    bool AppendBody(const uint8_t* p, size_t n);

    size_t maxBody_;
    State state_ = State::kStatusLine;
    HttpError error_ = HttpError::kNone;
    std::string line_;
    int status_ = 0;
    int headerCount_ = 0;
    bool chunked_ = false;
    bool haveLength_ = false;
    uint64_t remaining_ = 0;  // of the Content-Length body or the current chunk
    std::string location_;
    std::string contentType_;
    std::vector<uint8_t> body_;
};

// GETs the address, following redirects. cancel may be null.
HttpResponse HttpGet(const std::string& url, const HttpLimits& limits, const std::atomic<bool>* cancel);

}  // namespace pnet
