// Socket routines: resolution retries, framed short transfers, local-name helpers and error texts.
#include "net/socket_util.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/net/test_backend.h"

namespace {

// Passed to the resolver as its user pointer and kept in a test's own frame, so the resolver has
// to be replaced or cleared before that frame ends and anything resolves again.
struct ResolverScript {
    int result = 0;
    uint32_t address = 0;
    int calls = 0;
};

int ScriptedResolve(const char*, uint32_t* address, void* user) {
    ResolverScript* s = static_cast<ResolverScript*>(user);
    ++s->calls;
    // The address is written only on success; a failing result leaves the caller's output
    // untouched.
    if (s->result == 0)
        *address = s->address;
    return s->result;
}

class SocketUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        listener_ = pnet::ListenLoopback(&port_);
        ASSERT_NE(listener_, pnet::kInvalidSocket);
        ASSERT_TRUE(pnet::ParseDottedAddress("127.0.0.1", &loopback_));
    }
    void TearDown() override {
        // The installed user pointer refers to a script local to the test body, which is gone by
        // now, so it is cleared before another test can resolve a name.
        pnet::test::SetResolver(nullptr, nullptr);
        pnet::CloseSocket(listener_);
    }
    pnet::Socket listener_ = pnet::kInvalidSocket;
    uint16_t port_ = 0;
    uint32_t loopback_ = 0;
};

struct ResolveCase {
    const char* name;
    int result;
    // Counts the first attempt too: 3 means one try and two retries.
    int expectedCalls;
    bool connects;
};

TEST_F(SocketUtilTest, HostNamesAreResolvedWithBoundedRetries) {
    const ResolveCase cases[] = {
        {"try_again_three_times", pnet::kErrTryAgain, 3, false},
        {"in_progress_three_times", pnet::kErrInProgress, 3, false},
        {"not_found_once", pnet::kErrHostNotFound, 1, false},
        {"found", 0, 1, true},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResolverScript script;
        script.result = c.result;
        script.address = loopback_;
        pnet::test::SetResolver(ScriptedResolve, &script);
        const pnet::Socket s = ConnectSocket("login.server.test", port_, nullptr, 0, 0);
        EXPECT_EQ(script.calls, c.expectedCalls);
        EXPECT_EQ(s != pnet::kInvalidSocket, c.connects);
        if (s != pnet::kInvalidSocket) {
            // The connection waits in the listener's queue until accepted here; taking it off and
            // closing it leaves the queue empty.
            pnet::CloseSocket(pnet::Accept(listener_, 2000));
            CloseSocket(s);
        }
    }
}

TEST_F(SocketUtilTest, HostStartingWithADigitIsNeverResolved) {
    ResolverScript script;
    // Any lookup would fail with this script, so a successful connect together with zero calls
    // shows that the text was parsed as an address.
    script.result = pnet::kErrHostNotFound;
    pnet::test::SetResolver(ScriptedResolve, &script);
    const pnet::Socket s = ConnectSocket("127.0.0.1", port_, nullptr, 0, 0);
    EXPECT_NE(s, pnet::kInvalidSocket);
    EXPECT_EQ(script.calls, 0);
    CloseSocket(s);
    // The host is the one that just connected, so the refusal comes from the port of -1.
    EXPECT_EQ(ConnectSocket("127.0.0.1", -1, nullptr, 0, 0), pnet::kInvalidSocket);
}

TEST_F(SocketUtilTest, FramedShortMessagesTravelWholeAndOversizeIsRefused) {
    const pnet::Socket client = ConnectSocket("127.0.0.1", port_, nullptr, 0, 0);
    ASSERT_NE(client, pnet::kInvalidSocket);
    const pnet::Socket peer = pnet::Accept(listener_, 2000);
    ASSERT_NE(peer, pnet::kInvalidSocket);

    // All three messages are sent before the first is read, so they lie back to back in the
    // stream. The result counts the payload alone, 5 for "hello", without the framing.
    EXPECT_EQ(SendFramedShort(client, 7, "hello", 5), 5);
    EXPECT_EQ(SendFramedShort(client, 8, "0123456789", 10), 10);
    EXPECT_EQ(SendFramedShort(client, 9, "ok", 2), 2);
    // Seven payload bytes plus the terminator that the string comparisons below depend on; the
    // calls therefore pass 7, not 8.
    char block[8];
    int id = 0, length = 0;
    EXPECT_EQ(RecvFramedShort(peer, &id, block, 7, &length), 5);
    EXPECT_EQ(id, 7);
    EXPECT_STREQ(block, "hello");
    // Ten bytes do not fit a block of 7 (+1): refused, and the stream stays framed behind it.
    EXPECT_EQ(RecvFramedShort(peer, &id, block, 7, &length), -1);
    // The length is reported even for a refused message, so a caller can tell how large it was.
    EXPECT_EQ(length, 10);
    // Getting message 9 intact shows that the ten refused bytes were consumed; had they stayed,
    // they would be read as the next frame.
    EXPECT_EQ(RecvFramedShort(peer, &id, block, 7, &length), 2);
    EXPECT_EQ(id, 9);
    EXPECT_STREQ(block, "ok");
    CloseSocket(client);
    CloseSocket(peer);
}

TEST_F(SocketUtilTest, RawTransfersReportWouldBlockAsZero) {
    const pnet::Socket client = ConnectSocket("127.0.0.1", port_, nullptr, 0, 0);
    const pnet::Socket peer = pnet::Accept(listener_, 2000);
    char byte;
    // Nothing has been sent yet and the client is still open, so 0 here means no data for now.
    EXPECT_EQ(RecvRaw(peer, &byte, 1), 0);
    EXPECT_EQ(RecvRaw(peer, nullptr, 1), -1);
    EXPECT_EQ(SendRaw(client, nullptr, 1), -1);
    EXPECT_EQ(SendRaw(client, "x", 1), 1);
    // A sent byte need not have arrived yet; without the wait the next receive could still answer
    // 0.
    ASSERT_TRUE(pnet::WaitReadable(peer, 2000));
    EXPECT_EQ(RecvRaw(peer, &byte, 1), 1);
    CloseSocket(client);
    CloseSocket(peer);
}

TEST(AddressTextTest, DottedNamesAreCopiedWithinTheBuffer) {
    char text[8];
    EXPECT_TRUE(ResolveToDottedAddress("10.1.2.3", text, sizeof text));
    EXPECT_STREQ(text, "10.1.2.");
    uint32_t a = 0;
    ASSERT_TRUE(pnet::ParseDottedAddress("192.168.1.20", &a));
    // The longest dotted address has 15 characters, so 16 bytes hold every one with its
    // terminator.
    char full[16];
    EXPECT_TRUE(AddressToText(a, full, sizeof full));
    EXPECT_STREQ(full, "192.168.1.20");
    char name[256];
    EXPECT_TRUE(GetLocalHostName(name, sizeof name));
    char shortName[256];
    // Whether a short name exists depends on the machine's own name, so failure is accepted; on
    // success it must be the part before a dot.
    if (GetLocalHostShortName(shortName, sizeof shortName)) {
        EXPECT_EQ(std::string(name).find(std::string(shortName) + "."), 0u);
    }
}

TEST(WinsockErrorTextTest, KnownCodesHaveTheirTextAndOthersAreUndefined) {
    EXPECT_STREQ(WinsockErrorText(10004),
                 "A blocking Windows Socket 1.1 call was canceled through WSACancelBlockingCall");
    EXPECT_STREQ(WinsockErrorText(10055), "No buffer space is available. The socket cannot be created");
    EXPECT_STREQ(WinsockErrorText(10093), "A successful WSAStartup must occur before using this function");
    EXPECT_STREQ(WinsockErrorText(11004), "Valid name, no data record of requested type");
    // Codes without a text, 0 included, get this fallback string.
    EXPECT_STREQ(WinsockErrorText(10035), "Undefined error");
    EXPECT_STREQ(WinsockErrorText(0), "Undefined error");
}

}  // namespace
