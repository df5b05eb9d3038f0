// The HTTP client against a loopback peer: bodies by length, chunks and close; redirects and their limit; the size
// cap; refused schemes; hostile responses fed to the reader; address parsing and resolving.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/net/http_client.h"
#include "tools/http_peer/http_peer.h"

namespace {

using pnet::HttpError;

// Exercises the HTTP client through scripted responses. The fixture starts a loopback peer, a test
// registers one response per path with Serve, and Get fetches it so that the error, status and
// body can be compared. The tests outside the fixture need no peer: they pass URLs and addresses
// straight to the client's functions, or push raw bytes into an HttpResponseReader. The rule for
// local addresses is set through a free function rather than the fixture, so the test that changes
// it also has to put it back.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peer_.Start()); }
    pnet::HttpResponse Get(const std::string& path, pnet::HttpLimits limits = {}) {
        return pnet::HttpGet(peer_.Url(path), limits, nullptr);
    }
    static std::string Text(const pnet::HttpResponse& r) { return std::string(r.body.begin(), r.body.end()); }
    tools::HttpPeer peer_;
};

TEST_F(HttpClientTest, ReadsBodiesByLengthChunksAndClose) {
    // The alphabet repeats every 26 bytes and 4093 leaves 11 over, so pieces of that length joined
    // in the wrong order differ from the original; a run of one letter would hide that.
    std::string big(100000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    peer_.Serve("/len", tools::HttpPeer::Page("<p>hello</p>", "text/html; charset=utf-8"));
    peer_.Serve("/chunk", tools::HttpPeer::Chunked(big, 4093));
    // With neither a length nor chunks, only the close of the connection marks the end of this
    // body.
    peer_.Serve("/close", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nto the end");
    struct Row {
        const char* path;
        std::string body;
        // The media type without its parameters: "text/html; charset=utf-8" must come back as
        // "text/html".
        const char* type;
    } rows[] = {{"/len", "<p>hello</p>", "text/html"}, {"/chunk", big, "text/html"}, {"/close", "to the end", "text/plain"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        pnet::HttpResponse r = Get(row.path);
        EXPECT_EQ(r.error, HttpError::kNone);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.contentType, row.type);
        // Compared inside EXPECT_TRUE so that a failure prints the size received and not 100000
        // characters.
        EXPECT_TRUE(Text(r) == row.body) << Text(r).size();
    }
    // A path that was not served still gets a complete answer: 404 is a status, while error stays
    // kNone because the exchange itself worked.
    pnet::HttpResponse missing = Get("/nothing");
    EXPECT_EQ(missing.error, HttpError::kNone);
    EXPECT_EQ(missing.status, 404);
}

// The targets come in two forms: "r1" is resolved against the path of the page that redirects,
// while "/end" replaces the whole path.
TEST_F(HttpClientTest, FollowsFiveRedirectsOnlyToHttp) {
    // /r0 -> /r1 -> ... -> /r4 -> /end: five redirects reach the page; /q chains one more and fails.
    for (int i = 0; i < 5; ++i)
        peer_.Serve("/r" + std::to_string(i), tools::HttpPeer::Redirect(i == 4 ? "/end" : "r" + std::to_string(i + 1)));
    // From here the chain is /q, /r0 to /r4, /end: six redirects, one over the limit. The explicit
    // 301 also covers a status other than the helper's default.
    peer_.Serve("/q", tools::HttpPeer::Redirect("/r0", 301));
    peer_.Serve("/end", tools::HttpPeer::Page("done"));
    peer_.Serve("/secure", tools::HttpPeer::Redirect("https://127.0.0.1/end"));
    peer_.Serve("/local", tools::HttpPeer::Redirect("file:///etc/passwd"));

    pnet::HttpResponse five = Get("/r0");
    EXPECT_EQ(five.error, HttpError::kNone);
    EXPECT_EQ(Text(five), "done");
    // The final URL is the absolute address of the page that answered, not the one asked for.
    EXPECT_EQ(five.finalUrl, peer_.Url("/end"));

    pnet::HttpResponse six = Get("/q");
    EXPECT_EQ(six.error, HttpError::kTooManyRedirects);
    // The one request dates from the first fetch. The sixth redirect is refused before its target
    // is contacted, so the count must not grow.
    EXPECT_EQ(peer_.RequestCount("/end"), 1);
    // The scheme check applies to every hop: a page reached over http cannot lead the client to
    // https or to a local file.
    EXPECT_EQ(Get("/secure").error, HttpError::kSchemeRefused);
    EXPECT_EQ(Get("/local").error, HttpError::kSchemeRefused);
}

// The cap is inclusive: with maxBody at 1000, a body of 1000 bytes passes and one of 1001 fails.
TEST_F(HttpClientTest, RefusesBodiesOverTheCap) {
    pnet::HttpLimits limits;
    limits.maxBody = 1000;
    peer_.Serve("/exact", tools::HttpPeer::Page(std::string(1000, 'a')));
    peer_.Serve("/declared", tools::HttpPeer::Page(std::string(1001, 'a')));
    // No single chunk exceeds the cap, but the sum does: 400, 800, then 1200 against 1000. The
    // reader has to check the running total.
    peer_.Serve("/chunked", tools::HttpPeer::Chunked(std::string(1500, 'a'), 400));
    // Nothing announces the size here, so the excess can only be noticed by counting bytes as they
    // arrive.
    peer_.Serve("/close", "HTTP/1.1 200 OK\r\n\r\n" + std::string(1001, 'a'));
    EXPECT_EQ(Get("/exact", limits).error, HttpError::kNone);
    EXPECT_EQ(Get("/declared", limits).error, HttpError::kTooLarge);
    EXPECT_EQ(Get("/chunked", limits).error, HttpError::kTooLarge);
    EXPECT_EQ(Get("/close", limits).error, HttpError::kTooLarge);
}

TEST_F(HttpClientTest, TimesOutAndCancelsAStalledRequest) {
    peer_.Stall("/slow");
    pnet::HttpLimits limits;
    limits.timeoutMs = 200;
    EXPECT_EQ(Get("/slow", limits).error, HttpError::kTimeout);

    // Atomic because the stopper thread writes it while HttpGet reads it. The write may land
    // before the request starts or in the middle of it, and both must end in kCancelled.
    std::atomic<bool> cancel{false};
    std::thread stopper([&] { cancel = true; });
    pnet::HttpResponse r = pnet::HttpGet(peer_.Url("/slow"), {}, &cancel);
    // Joined before any check, since destroying a thread that is still joinable ends the process.
    stopper.join();
    EXPECT_EQ(r.error, HttpError::kCancelled);
}

// Two kinds of refusal are kept apart. A well-formed scheme other than http gives kSchemeRefused;
// text without a scheme, an empty host, a user part, a port above 65535 or a space in the host
// gives kBadUrl.
TEST(HttpClientAddresses, RefusesEveryOtherScheme) {
    struct Row {
        const char* url;
        HttpError error;
    } rows[] = {{"https://example.org/", HttpError::kSchemeRefused}, {"file:///etc/passwd", HttpError::kSchemeRefused},
                {"data:text/html,hi", HttpError::kSchemeRefused},     {"javascript:alert(1)", HttpError::kSchemeRefused},
                {"ftp://example.org/", HttpError::kSchemeRefused},    {"example.org", HttpError::kBadUrl},
                {"http://", HttpError::kBadUrl},                      {"http://user@host/", HttpError::kBadUrl},
                {"http://host:99999/", HttpError::kBadUrl},           {"http://ho st/", HttpError::kBadUrl}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(pnet::HttpGet(row.url, {}, nullptr).error, row.error);
    }
}

TEST(HttpClientAddresses, ParsesAndResolves) {
    pnet::HttpUrl u;
    // Scheme and host are case-insensitive and the host is stored in lower case. The query stays
    // part of the path, and the fragment is dropped.
    ASSERT_TRUE(pnet::ParseHttpUrl("HTTP://Example.ORG:8080/a/b?x=1#frag", &u));
    EXPECT_EQ(u.host, "example.org");
    EXPECT_EQ(u.port, 8080);
    EXPECT_EQ(u.path, "/a/b?x=1");
    // The same object is parsed into again, so the defaults must overwrite the earlier port 8080
    // and path instead of leaving them.
    ASSERT_TRUE(pnet::ParseHttpUrl("http://h", &u));
    EXPECT_EQ(u.path, "/");
    EXPECT_EQ(u.port, 80);
    struct Row {
        const char* base;
        // For "../../x/./y" against /a/b.html, the first ".." leaves /a/ for the root, the second
        // has nothing left to remove, and "." vanishes, giving /x/y. An https reference resolves
        // unchanged; refusing it is left to the fetch.
        const char* rel;
        const char* out;
    } rows[] = {{"http://h/a/b.html", "c.jpg", "http://h/a/c.jpg"},
                {"http://h/a/b.html", "/c.jpg", "http://h/c.jpg"},
                {"http://h/a/b.html", "../../x/./y", "http://h/x/y"},
                {"http://h:81/a/", "?q", "http://h:81/a/?q"},
                {"http://h/a", "//other/p", "http://other/p"},
                {"http://h/a", "https://s/", "https://s/"}};
    for (const Row& row : rows) EXPECT_EQ(pnet::ResolveUrl(row.base, row.rel), row.out) << row.rel;
}

// The rows sit on both sides of each range's edge: 172.16 to 172.31 is private while 172.15 and
// 172.32 are not, 100.64 to 100.127 counts as local, and link-local IPv6 runs from fe80 to febf.
// IPv4 addresses mapped into IPv6 are judged by the IPv4 address they carry.
TEST(HttpClientAddresses, LocalAddressesAreLoopbackPrivateLinkLocalAndUnspecified) {
    struct Row {
        const char* address;
        bool local;
    } rows[] = {
        {"0.0.0.0", true},
        {"127.0.0.1", true},
        {"127.255.0.9", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.15.255.255", false},
        {"172.32.0.0", false},
        {"192.168.4.4", true},
        {"192.169.0.1", false},
        {"169.254.1.1", true},
        {"169.253.1.1", false},
        {"100.64.0.1", true},
        {"100.127.255.255", true},
        {"100.128.0.0", false},
        {"8.8.8.8", false},
        {"93.184.216.34", false},
        {"::", true},
        {"::1", true},
        {"::2", false},
        {"fc00::1", true},
        {"fdff::1", true},
        {"fe80::1", true},
        {"febf::1", true},
        {"fec0::1", false},
        {"2001:db8::1", false},
        {"::ffff:127.0.0.1", true},
        {"::ffff:10.0.0.1", true},
        {"::ffff:8.8.8.8", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        // Large enough for either family; an IPv4 address fills the first four bytes, in network
        // order.
        uint8_t bytes[16] = {};
        const bool v6 = std::strchr(row.address, ':') != nullptr;
        ASSERT_EQ(inet_pton(v6 ? AF_INET6 : AF_INET, row.address, bytes), 1);
        EXPECT_EQ(pnet::IsLocalAddress(v6 ? AF_INET6 : AF_INET, bytes), row.local);
    }
}

// A peer on 127.0.0.2 stands for a public server (the rule below), the fixture's on 127.0.0.1 for this machine.
bool SecondLoopbackIsPublic(int family, const uint8_t* a) {
    // Only this exact address is exempt; everything else, the rest of 127.x.x.x included, keeps
    // its usual answer.
    if (family == AF_INET && a[0] == 127 && a[1] == 0 && a[2] == 0 && a[3] == 2)
        return false;
    return pnet::IsLocalAddress(family, a);
}

TEST_F(HttpClientTest, LocalAddressesAreReachedOnlyWhenAllowedAndOnlyFromLocalHops) {
    tools::HttpPeer outside;
    ASSERT_TRUE(outside.Start(0, "127.0.0.2"));
    // Installed after the last ASSERT of the test: a failing ASSERT returns at once and would skip
    // the reset at the end.
    pnet::SetLocalAddressRule(SecondLoopbackIsPublic);
    peer_.Serve("/page", tools::HttpPeer::Page("local"));
    peer_.Serve("/hop", tools::HttpPeer::Redirect("/page"));
    outside.Serve("/page", tools::HttpPeer::Page("public"));
    outside.Serve("/in", tools::HttpPeer::Redirect(peer_.Url("/page")));
    // Names the host instead of giving its address, so the refusal must come from what the name
    // resolves to, not from the text of the URL.
    outside.Serve("/in-by-name",
                  tools::HttpPeer::Redirect("http://localhost:" + std::to_string(peer_.port()) + "/page"));
    peer_.Serve("/out", tools::HttpPeer::Redirect(outside.Url("/page")));
    pnet::HttpLimits local, publicOnly;
    publicOnly.allowLocal = false;
    struct Row {
        std::string url;
        const pnet::HttpLimits* limits;
        HttpError error;
        const char* body;
        // Describes the hop that delivered the page, not the first one: /out starts on the local
        // peer and ends on the other, so it expects false.
        bool local;
    } rows[] = {
        {peer_.Url("/page"), &local, HttpError::kNone, "local", true},
        {peer_.Url("/hop"), &local, HttpError::kNone, "local", true},    // local to local
        {peer_.Url("/out"), &local, HttpError::kNone, "public", false},  // local to public
        {outside.Url("/page"), &publicOnly, HttpError::kNone, "public", false},
        {outside.Url("/in"), &local, HttpError::kAddressRefused, "", false},  // public to local, even when allowed
        {outside.Url("/in-by-name"), &local, HttpError::kAddressRefused, "", false},
        {peer_.Url("/page"), &publicOnly, HttpError::kAddressRefused, "", false},
        {"http://localhost:" + std::to_string(peer_.port()) + "/page", &publicOnly, HttpError::kAddressRefused, "",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url + (row.limits == &local ? " (local allowed)" : " (public only)"));
        // The peer's count runs on across the rows, so only the difference made by this row is
        // meaningful.
        const int before = peer_.RequestCount("/page");
        pnet::HttpResponse r = pnet::HttpGet(row.url, *row.limits, nullptr);
        EXPECT_EQ(r.error, row.error);
        EXPECT_EQ(Text(r), row.body);
        EXPECT_EQ(r.local, row.local);
        // A refused address is never connected: the local peer saw no request.
        if (row.error == HttpError::kAddressRefused) {
            EXPECT_EQ(peer_.RequestCount("/page"), before);
        }
    }
    pnet::SetLocalAddressRule(nullptr);
}

// The expected error separates malformed input from input that is merely too big: nine hex digits
// are a bad chunk size, while the eight of ffffffff parse and then exceed the cap.
TEST(HttpResponseReaderTest, RefusesHostileResponses) {
    struct Row {
        const char* name;
        std::string bytes;
        HttpError error;
    } rows[] = {
        {"not http", "SSH-2.0-x\r\n\r\n", HttpError::kBadResponse},
        {"status letters", "HTTP/1.1 2x0 OK\r\n\r\n", HttpError::kBadResponse},
        {"endless status line", "HTTP/1.1 200 " + std::string(9000, 'a'), HttpError::kBadResponse},
        {"too many headers", [] {
             std::string s = "HTTP/1.1 200 OK\r\n";
             // The lines are short, about 600 bytes in all, so it is their number and not their
             // size that has to be refused.
             for (int i = 0; i < 101; ++i) s += "X: y\r\n";
             return s;
         }(), HttpError::kBadResponse},
        {"header without colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", HttpError::kBadResponse},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", HttpError::kBadResponse},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
         HttpError::kBadResponse},
        {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\n\r\n", HttpError::kTooLarge},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", HttpError::kBadResponse},
        {"chunk size too long", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n123456789\r\n",
         HttpError::kBadResponse},
        {"chunk over the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffff\r\n", HttpError::kTooLarge},
        {"chunk without its end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY", HttpError::kBadResponse},
        {"unknown coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", HttpError::kBadResponse},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", HttpError::kBadResponse},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pnet::HttpResponseReader reader(1 << 20);
        // Fed a byte at a time, so that no bound depends on how the bytes arrive.
        for (char c : row.bytes) {
            uint8_t b = static_cast<uint8_t>(c);
            if (!reader.Feed(&b, 1)) break;
        }
        // Reports the end of the connection, which is what exposes a body cut short at 3 of its 10
        // bytes. A reader that has already failed is left alone, so the error checked is the first
        // one.
        if (reader.state() != pnet::HttpResponseReader::State::kFailed) reader.FeedEnd();
        EXPECT_FALSE(reader.done());
        EXPECT_EQ(reader.error(), row.error);
    }
}

// One buffer holds an interim 100 response, a chunk with an extension, a trailer and stray bytes
// after the end. Only the "abc" of the final response may reach the body, and the surplus must not
// turn success into failure.
TEST(HttpResponseReaderTest, SkipsInterimResponsesAndKeepsTrailersOut) {
    std::string bytes =
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;ext=1\r\nabc\r\n0\r\n"
        "Trailer: x\r\n\r\nGARBAGE";
    // The input is 110 bytes long, more than this cap of 100, which shows that the cap counts the
    // body and not the framing around it.
    pnet::HttpResponseReader reader(100);
    EXPECT_TRUE(reader.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(reader.done());
    EXPECT_EQ(reader.status(), 200);
    EXPECT_EQ(std::string(reader.body().begin(), reader.body().end()), "abc");
}

}  // namespace
