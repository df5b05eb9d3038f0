// The HTTP/1.1 client: address parsing, the bounded response reader and GET over a blocking-with-deadline socket.
#include "platform/net/http_client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace pnet {
namespace {

// Caps one status, header or trailer line, and with it what the reader holds for an unfinished
// line between two calls of Feed.
constexpr size_t kMaxLine = 8192;
constexpr size_t kMaxChunkLine = 1024;
// Trailers count against the same limit as the headers before them.
constexpr int kMaxHeaders = 100;
// The longest single wait in poll, and so roughly how long a cancel can go unnoticed.
constexpr int kPollSliceMs = 100;

// Changes ASCII letters only and does not depend on the locale, so names and schemes compare the
// same everywhere.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCopy(std::string s) {
    for (char& c : s) c = Lower(c);
    return s;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// True for a space, a control byte or DEL. ParseHttpUrl relies on it to keep line breaks and
// spaces out of the request line that GetOnce builds from the path. Bytes from 0x80 up pass, since
// the loop reads them as unsigned.
bool HasControlBytes(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x21 || c == 0x7f) return true;
    return false;
}

// Null means that IsLocalAddress decides. Atomic, so the rule can be replaced while a request runs
// on another thread.
std::atomic<LocalAddressRule> g_localRule{nullptr};

// Takes the four bytes in network order. The masks cover ranges that do not end on a byte:
// 172.20.x.x is local because 20 & 0xF0 is 16, while 172.32.x.x is not, because 32 & 0xF0 is 32.
bool Ipv4Local(const uint8_t* a) {
    return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 100 && (a[1] & 0xC0) == 64) ||
           (a[0] == 169 && a[1] == 254) || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168);
}

// The peer address of a resolved entry is local by the rule in force.
bool PeerIsLocal(const sockaddr* address) {
    // Loaded once, so that the null test and the call see the same pointer even if the rule
    // changes in between.
    const LocalAddressRule rule = g_localRule.load();
    const LocalAddressRule check = rule ? rule : IsLocalAddress;
    if (address->sa_family == AF_INET)
        return check(AF_INET,
                     reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr));
    if (address->sa_family == AF_INET6)
        return check(AF_INET6, reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr);
    // A family that cannot be judged counts as local, so it is refused unless local addresses are
    // allowed.
    return true;
}

}  // namespace

// Reads 4 bytes for AF_INET and 16 for AF_INET6; the caller must supply that many.
bool IsLocalAddress(int family, const uint8_t* a) {
    if (family == AF_INET)
        return Ipv4Local(a);
    if (family != AF_INET6)
        return true;
    bool zeroPrefix = true;  // the first ten bytes zero: ::, ::1 and the mapped forms follow
    for (int i = 0; i < 10; ++i)
        zeroPrefix = zeroPrefix && a[i] == 0;
    if (zeroPrefix && a[10] == 0xFF && a[11] == 0xFF)
        return Ipv4Local(a + 12);  // ::ffff:a.b.c.d
    if (zeroPrefix && a[10] == 0 && a[11] == 0 && a[12] == 0 && a[13] == 0 && a[14] == 0 && a[15] <= 1)
        return true;  // :: and ::1
    // Matches unique local addresses (fc00::/7) and link-local ones (fe80::/10).
    return (a[0] & 0xFE) == 0xFC || (a[0] == 0xFE && (a[1] & 0xC0) == 0x80);
}

void SetLocalAddressRule(LocalAddressRule rule) {
    g_localRule.store(rule);
}

const char* HttpErrorText(HttpError error) {
    switch (error) {
        case HttpError::kNone: return "ok";
        case HttpError::kBadUrl: return "bad address";
        case HttpError::kSchemeRefused: return "scheme refused";
        case HttpError::kResolve: return "host not found";
        case HttpError::kConnect: return "cannot connect";
        case HttpError::kTimeout: return "timed out";
        case HttpError::kCancelled: return "cancelled";
        case HttpError::kTooLarge: return "too large";
        case HttpError::kBadResponse: return "bad response";
        case HttpError::kTooManyRedirects: return "too many redirects";
        case HttpError::kAddressRefused:
            return "address refused";
    }
    // Reached only for a value outside the enumerators handled above.
    return "error";
}

// Returns the scheme in lower case, or empty when the text before the first colon is not a valid
// one. A relative path such as "/a:b" has none, because the slash is not allowed there; ResolveUrl
// uses this to tell absolute addresses from relative ones.
std::string UrlScheme(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' ||
                                                                                   c == '-' || c == '.'));
        if (!ok) return {};
    }
    return LowerCopy(url.substr(0, colon));
}

// Writes *out only on success, so a refused address leaves the caller's value as it was.
bool ParseHttpUrl(const std::string& url, HttpUrl* out) {
    if (UrlScheme(url) != "http" || url.size() > 4096 || HasControlBytes(url)) return false;
    size_t p = url.find(':') + 1;
    if (url.compare(p, 2, "//") != 0) return false;
    p += 2;
    size_t end = url.find_first_of("/?#", p);
    std::string authority = url.substr(p, end == std::string::npos ? std::string::npos : end - p);
    if (authority.find('@') != std::string::npos) return false;  // no credentials in addresses
    HttpUrl r;
    size_t colon = authority.rfind(':');
    if (colon != std::string::npos) {
        std::string port = authority.substr(colon + 1);
        // At most five digits keeps the value at 99999 or less, so it cannot overflow before the
        // range check below.
        if (port.empty() || port.size() > 5) return false;
        unsigned value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535) return false;
        r.port = static_cast<uint16_t>(value);
        authority.resize(colon);
    }
    if (authority.empty()) return false;
    r.host = LowerCopy(authority);
    std::string rest = end == std::string::npos ? std::string() : url.substr(end);
    // A fragment is for the client alone and is not sent to the server.
    size_t hash = rest.find('#');
    if (hash != std::string::npos) rest.resize(hash);
    // The request line needs a path that starts with a slash: "?x=1" becomes "/?x=1".
    if (rest.empty() || rest[0] != '/') rest.insert(0, "/");
    r.path = rest;
    *out = r;
    return true;
}

std::string ResolveUrl(const std::string& base, const std::string& relative) {
    // An absolute address is returned unchanged whatever its scheme; HttpGet refuses the ones it
    // cannot fetch on the next round.
    if (!UrlScheme(relative).empty()) return relative;
    HttpUrl b;
    if (!ParseHttpUrl(base, &b)) return relative;
    std::string origin = "http://" + b.host + (b.port != 80 ? ":" + std::to_string(b.port) : std::string());
    // "//host/x" keeps the scheme of the base, which is http here because ParseHttpUrl accepts
    // nothing else.
    if (relative.rfind("//", 0) == 0) return "http:" + relative;
    if (relative.empty()) return origin + b.path;
    if (relative[0] == '/') return origin + relative;
    std::string dir = b.path.substr(0, b.path.find_first_of("?"));
    if (relative[0] == '?') return origin + dir + relative;
    if (relative[0] == '#') return origin + b.path + relative;
    // Drops the last segment but keeps the slash before it. The parsed path starts with a slash,
    // so one is always found.
    dir.resize(dir.rfind('/') + 1);
    // Resolve "." and ".." segments so addresses stay canonical.
    std::string joined = dir + relative;
    size_t q = joined.find_first_of("?#");
    std::string pathPart = joined.substr(0, q), tail = q == std::string::npos ? std::string() : joined.substr(q);
    std::vector<std::string> segs;
    size_t s = 1;
    // The <= lets a path that ends in a slash yield a last, empty segment: "/a/" gives "a" and "",
    // which join to "/a/" again.
    while (s <= pathPart.size()) {
        size_t e = pathPart.find('/', s);
        std::string seg = pathPart.substr(s, e == std::string::npos ? std::string::npos : e - s);
        bool last = e == std::string::npos;
        if (seg == "..") {
            // A ".." above the root is dropped, so the path cannot climb past "/".
            if (!segs.empty()) segs.pop_back();
            // A final ".." names a directory, and the empty segment keeps its slash: "/a/b/.."
            // becomes "/a/".
            if (last) segs.emplace_back();
        } else if (seg == ".") {
            if (last) segs.emplace_back();
        } else {
            segs.push_back(seg);
        }
        if (last) break;
        s = e + 1;
    }
    std::string path;
    for (const std::string& seg : segs) path += "/" + seg;
    if (path.empty()) path = "/";
    return origin + path + tail;
}

// Keeps the first error; a later one does not replace it. It returns false so that callers can
// fail and return in one statement.
bool HttpResponseReader::Fail(HttpError error) {
    if (state_ != State::kFailed) {
        state_ = State::kFailed;
        error_ = error;
    }
    return false;
}

// Gathers bytes up to CRLF (a bare LF is accepted); refuses lines longer than cap.
bool HttpResponseReader::TakeLine(const uint8_t*& p, const uint8_t* end, size_t cap, std::string* line,
                                  bool* complete) {
    *complete = false;
    // Running out of bytes is no failure: the part read so far stays in line_ and *complete stays
    // false, so a line may be split over several calls of Feed.
    while (p < end) {
        char c = static_cast<char>(*p++);
        if (c == '\n') {
            if (!line_.empty() && line_.back() == '\r') line_.pop_back();
            *line = std::move(line_);
            // A moved-from string has an unspecified content, so it is cleared before the next
            // line is gathered.
            line_.clear();
            *complete = true;
            return true;
        }
        // The cap counts a carriage return too, since it is stored until the line feed arrives.
        if (line_.size() >= cap) return Fail(HttpError::kBadResponse);
        line_.push_back(c);
    }
    return true;
}

bool HttpResponseReader::OnStatusLine(const std::string& line) {
    // "HTTP/1.x NNN reason"
    if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || line[8] != ' ') return Fail(HttpError::kBadResponse);
    int code = 0;
    for (int i = 9; i < 12; ++i) {
        char c = line[static_cast<size_t>(i)];
        if (c < '0' || c > '9') return Fail(HttpError::kBadResponse);
        code = code * 10 + (c - '0');
    }
    // The code must end after three digits: "HTTP/1.1 200" and "HTTP/1.1 200 OK" pass, "HTTP/1.1
    // 2000" does not.
    if (code < 100 || (line.size() > 12 && line[12] != ' ')) return Fail(HttpError::kBadResponse);
    status_ = code;
    state_ = State::kHeaders;
    return true;
}

bool HttpResponseReader::OnHeaderLine(const std::string& line) {
    if (++headerCount_ > kMaxHeaders) return Fail(HttpError::kBadResponse);
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return Fail(HttpError::kBadResponse);
    std::string name = LowerCopy(line.substr(0, colon));
    std::string value = Trim(line.substr(colon + 1));
    if (name == "content-length") {
        // Eighteen digits stay below 10^18, so the sum fits in 64 bits without an overflow check.
        if (value.empty() || value.size() > 18) return Fail(HttpError::kBadResponse);
        uint64_t n = 0;
        for (char c : value) {
            if (c < '0' || c > '9') return Fail(HttpError::kBadResponse);
            n = n * 10 + static_cast<uint64_t>(c - '0');
        }
        // While headers are read, remaining_ holds the announced length. A repeated header with
        // the same number passes.
        if (haveLength_ && n != remaining_) return Fail(HttpError::kBadResponse);  // conflicting lengths
        haveLength_ = true;
        remaining_ = n;
    } else if (name == "transfer-encoding") {
        std::string v = LowerCopy(value);
        // No other coding can be undone here, so anything but "chunked" and "identity" fails
        // instead of giving back encoded bytes.
        if (v == "chunked") chunked_ = true;
        else if (v != "identity") return Fail(HttpError::kBadResponse);
    } else if (name == "location") {
        location_ = value;
    } else if (name == "content-type") {
        std::string v = LowerCopy(value);
        // Parameters are dropped: "Text/HTML; charset=utf-8" is kept as "text/html".
        contentType_ = Trim(v.substr(0, v.find(';')));
    }
    return true;
}

// Runs at the blank line after the headers and chooses how the end of the body will be found: none
// at all, chunks, a known length, or the close of the connection.
bool HttpResponseReader::StartBody() {
    if ((status_ >= 100 && status_ < 200) || status_ == 204 || status_ == 304) {
        if (status_ < 200) {  // an interim response: the real one follows
            // Nothing from the interim headers may leak into the real response; a leftover length,
            // for instance, would conflict with the real one.
            status_ = 0;
            headerCount_ = 0;
            haveLength_ = chunked_ = false;
            location_.clear();
            contentType_.clear();
            state_ = State::kStatusLine;
            return true;
        }
        // 204 and 304 carry no body, even if their headers announce a length.
        state_ = State::kDone;
        return true;
    }
    // Tested before the length, so chunked framing wins when a response has both headers;
    // remaining_ then counts the bytes of each chunk.
    if (chunked_) {
        state_ = State::kChunkSize;
        return true;
    }
    if (haveLength_) {
        // Checked before the reserve, so an announced length cannot cause an allocation above the
        // limit.
        if (remaining_ > maxBody_) return Fail(HttpError::kTooLarge);
        body_.reserve(static_cast<size_t>(remaining_));
        // An empty body has to finish here, because no further bytes may come to move the state
        // on.
        state_ = remaining_ == 0 ? State::kDone : State::kBody;
        return true;
    }
    state_ = State::kBody;  // read to the close
    return true;
}

bool HttpResponseReader::AppendBody(const uint8_t* p, size_t n) {
    // Subtracts instead of adding, so a large n cannot wrap around. The body never exceeds
    // maxBody_, since each append passes this test.
    if (n > maxBody_ - body_.size()) return Fail(HttpError::kTooLarge);
    body_.insert(body_.end(), p, p + n);
    return true;
}

// Runs the state machine over one block of received bytes, which may start and end anywhere in the
// response. False means that the reader has failed; true means that it is finished or wants more.
bool HttpResponseReader::Feed(const uint8_t* bytes, size_t n) {
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + n;
    // The second condition enters the loop once more when the last byte completed the response,
    // and the check below then returns.
    while (p < end || state_ == State::kDone) {
        if (state_ == State::kFailed) return false;
        if (state_ == State::kDone) return true;  // bytes after the response are ignored
        std::string line;
        bool complete = false;
        switch (state_) {
            case State::kStatusLine:
                if (!TakeLine(p, end, kMaxLine, &line, &complete)) return false;
                // Empty lines before the status line are skipped.
                if (complete && !line.empty() && !OnStatusLine(line)) return false;
                break;
            case State::kHeaders:
                if (!TakeLine(p, end, kMaxLine, &line, &complete)) return false;
                if (complete) {
                    if (line.empty()) {
                        if (!StartBody()) return false;
                    } else if (!OnHeaderLine(line)) {
                        return false;
                    }
                }
                break;
            case State::kBody: {
                size_t take = static_cast<size_t>(end - p);
                // Without a length, everything up to the close belongs to the body.
                if (haveLength_) take = static_cast<size_t>(std::min<uint64_t>(take, remaining_));
                if (!AppendBody(p, take)) return false;
                p += take;
                if (haveLength_) {
                    remaining_ -= take;
                    if (remaining_ == 0) state_ = State::kDone;
                }
                break;
            }
            case State::kChunkSize:
                if (!TakeLine(p, end, kMaxChunkLine, &line, &complete)) return false;
                if (complete) {
                    // Chunk extensions after the semicolon are ignored: "1a;x=y" is a chunk of 26
                    // bytes.
                    std::string hex = Trim(line.substr(0, line.find(';')));
                    // Eight hex digits reach at most 0xFFFFFFFF, well within 64 bits.
                    if (hex.empty() || hex.size() > 8) return Fail(HttpError::kBadResponse);
                    uint64_t size = 0;
                    for (char c : hex) {
                        int d = (c >= '0' && c <= '9') ? c - '0'
                                : (Lower(c) >= 'a' && Lower(c) <= 'f') ? Lower(c) - 'a' + 10
                                                                        : -1;
                        if (d < 0) return Fail(HttpError::kBadResponse);
                        size = size * 16 + static_cast<uint64_t>(d);
                    }
                    // An oversized chunk is refused at its size line, before its data is read.
                    if (size > maxBody_ - body_.size()) return Fail(HttpError::kTooLarge);
                    remaining_ = size;
                    // The chunk of size zero ends the data; trailers and a blank line still
                    // follow.
                    state_ = size == 0 ? State::kTrailers : State::kChunkData;
                }
                break;
            case State::kChunkData: {
                size_t take = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(end - p), remaining_));
                if (!AppendBody(p, take)) return false;
                p += take;
                remaining_ -= take;
                if (remaining_ == 0) state_ = State::kChunkEnd;
                break;
            }
            case State::kChunkEnd:
                // Only a line break may follow chunk data. The cap of 2 leaves room for it, and
                // anything longer fails at once.
                if (!TakeLine(p, end, 2, &line, &complete)) return false;
                if (complete) {
                    if (!line.empty()) return Fail(HttpError::kBadResponse);
                    state_ = State::kChunkSize;
                }
                break;
            case State::kTrailers:
                if (!TakeLine(p, end, kMaxLine, &line, &complete)) return false;
                if (complete) {
                    // Trailer lines are counted but their content is dropped.
                    if (line.empty()) state_ = State::kDone;
                    else if (++headerCount_ > kMaxHeaders) return Fail(HttpError::kBadResponse);
                }
                break;
            default: return false;
        }
    }
    return state_ != State::kFailed;
}

// Tells the reader that the connection has closed. That is a proper end only for a body with
// neither length nor chunks; in another unfinished state the response was cut short and fails. An
// earlier error is kept.
void HttpResponseReader::FeedEnd() {
    if (state_ == State::kBody && !haveLength_ && !chunked_) state_ = State::kDone;
    else if (state_ != State::kDone) Fail(HttpError::kBadResponse);
}

namespace {

using Clock = std::chrono::steady_clock;

// Owns the socket, so each return path in GetOnce closes it.
class Connection {
public:
    ~Connection() {
        if (fd_ >= 0) close(fd_);
    }
    int fd_ = -1;
};

// Waits for the socket in slices so that a cancel is seen; kNone when ready.
HttpError WaitFor(int fd, short events, Clock::time_point deadline, const std::atomic<bool>* cancel) {
    for (;;) {
        // Looked at before the deadline, so a request that is both cancelled and late reports the
        // cancel. The flag may be null.
        if (cancel && cancel->load()) return HttpError::kCancelled;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return HttpError::kTimeout;
        pollfd pfd{fd, events, 0};
        int r = poll(&pfd, 1, static_cast<int>(std::min<long long>(left, kPollSliceMs)));
        // poll also reports errors and hang-ups as ready; the caller's next socket call finds out
        // which it is.
        if (r > 0) return HttpError::kNone;
        // An interrupted call or an expired slice goes round again, with the remaining time
        // computed afresh.
        if (r < 0 && errno != EINTR) return HttpError::kConnect;
    }
}

// Connects to the first address of the host that answers. A local address is tried only when allowLocal; *local
// tells whether the one connected is.
HttpError Connect(const HttpUrl& url, bool allowLocal, Connection* c, bool* local, Clock::time_point deadline,
                  const std::atomic<bool>* cancel) {
    addrinfo hints{};
    // Asks for both IPv4 and IPv6 addresses.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(url.host.c_str(), std::to_string(url.port).c_str(), &hints, &list) != 0 || !list)
        return HttpError::kResolve;
    HttpError result = HttpError::kConnect;
    bool refused = false;
    for (addrinfo* a = list; a; a = a->ai_next) {
        // Judges the resolved address, not the host name, and the same entry is then connected, so
        // a public name that points to a local address is recognised.
        const bool isLocal = PeerIsLocal(a->ai_addr);
        if (isLocal && !allowLocal) {
            refused = true;
            continue;
        }
        // Non-blocking, so that connect returns at once and WaitFor can apply the deadline and the
        // cancel.
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int r = connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            result = WaitFor(fd, POLLOUT, deadline, cancel);
            if (result == HttpError::kNone) {
                int err = 0;
                socklen_t len = sizeof err;
                // Writable only means that the attempt has ended; SO_ERROR tells whether it
                // succeeded.
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                r = err == 0 ? 0 : -1;
                if (r != 0) result = HttpError::kConnect;
            }
        }
        if (r == 0) {
            c->fd_ = fd;
            *local = isLocal;
            result = HttpError::kNone;
            break;
        }
        close(fd);
        // The deadline and the cancel hold for all addresses together, so trying the next one
        // would be pointless. After an ordinary failure the loop goes on.
        if (result == HttpError::kCancelled || result == HttpError::kTimeout) break;
    }
    freeaddrinfo(list);
    // Only local addresses, none of them allowed: refused before a byte was sent.
    if (result == HttpError::kConnect && refused && c->fd_ < 0)
        result = HttpError::kAddressRefused;
    return result;
}

// One request without redirects.
void GetOnce(const HttpUrl& url, const HttpLimits& limits, bool allowLocal, const std::atomic<bool>* cancel,
             HttpResponseReader* reader, HttpError* error, bool* local) {
    // One deadline covers connecting, sending and receiving. Each redirect calls this function
    // again and gets a new one.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.timeoutMs);
    Connection c;
    *error = Connect(url, allowLocal, &c, local, deadline, cancel);
    if (*error != HttpError::kNone) return;
    std::string host = url.host + (url.port != 80 ? ":" + std::to_string(url.port) : std::string());
    // Asks for an unencoded body, because the reader does not decompress, and for a close
    // afterwards, because each connection serves one request.
    std::string request = "GET " + url.path + " HTTP/1.1\r\nHost: " + host +
                          "\r\nUser-Agent: zentrix\r\nAccept: */*\r\nAccept-Encoding: identity\r\n"
                          "Connection: close\r\n\r\n";
    size_t sent = 0;
    while (sent < request.size()) {
        *error = WaitFor(c.fd_, POLLOUT, deadline, cancel);
        if (*error != HttpError::kNone) return;
        // MSG_NOSIGNAL turns a closed peer into an error code; otherwise SIGPIPE could end the
        // process.
        ssize_t n = send(c.fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            *error = HttpError::kConnect;
            return;
        }
        // A send may take only part of the request; the loop continues from there.
        if (n > 0) sent += static_cast<size_t>(n);
    }
    uint8_t buffer[16384];
    while (!reader->done()) {
        *error = WaitFor(c.fd_, POLLIN, deadline, cancel);
        if (*error != HttpError::kNone) return;
        ssize_t n = recv(c.fd_, buffer, sizeof buffer, 0);
        if (n < 0) {
            // Nothing to read after all: back to WaitFor, which still keeps the deadline.
            if (errno == EAGAIN || errno == EINTR) continue;
            reader->FeedEnd();
            break;
        }
        if (n == 0) {
            reader->FeedEnd();
            break;
        }
        // A refused block ends the reading; the reason is fetched from the reader below.
        if (!reader->Feed(buffer, static_cast<size_t>(n))) break;
    }
    *error = reader->error();
}

}  // namespace

HttpResponse HttpGet(const std::string& url, const HttpLimits& limits, const std::atomic<bool>* cancel) {
    HttpResponse response;
    std::string current = url;
    // Local addresses stay reachable only while every hop so far was local.
    bool allowLocal = limits.allowLocal;
    for (int hop = 0;; ++hop) {
        // Set before parsing, so that on failure it names the address that failed, not the one
        // first asked for.
        response.finalUrl = current;
        HttpUrl parsed;
        if (!ParseHttpUrl(current, &parsed)) {
            std::string scheme = UrlScheme(current);
            // A valid scheme other than http gets its own error; a missing scheme or a malformed
            // http address is a bad address.
            response.error = (scheme.empty() || scheme == "http") ? HttpError::kBadUrl : HttpError::kSchemeRefused;
            return response;
        }
        // A new reader for each hop, so no status, header or body bytes carry over. The body limit
        // therefore applies to each response separately.
        HttpResponseReader reader(limits.maxBody);
        HttpError error = HttpError::kNone;
        bool local = false;
        GetOnce(parsed, limits, allowLocal, cancel, &reader, &error, &local);
        response.local = local;
        // Can only go from true to false: after one hop to a public address, no later redirect may
        // lead to a local one.
        allowLocal = allowLocal && local;
        // Copied before the error check, so a response that breaks off in its body still reports
        // its status.
        response.status = reader.status();
        if (error != HttpError::kNone) {
            response.error = error;
            return response;
        }
        // A redirect status without a Location is handed back as an ordinary response.
        bool redirect = (response.status == 301 || response.status == 302 || response.status == 303 ||
                         response.status == 307 || response.status == 308) &&
                        !reader.location().empty();
        if (!redirect) {
            response.contentType = reader.contentType();
            response.body = std::move(reader.body());
            return response;
        }
        // hop counts from zero, so a limit of 5 allows six requests; a redirect in the sixth
        // response is the error.
        if (hop >= limits.maxRedirects) {
            response.error = HttpError::kTooManyRedirects;
            return response;
        }
        // Resolved against the current address, not the first one, since a relative target refers
        // to the page that sent it.
        current = ResolveUrl(current, reader.location());
    }
}

}  // namespace pnet
