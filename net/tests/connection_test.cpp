// Connection against a loopback server: the 1025 road, cipher exchange, length widths, compressed
// groups, partial sends, keep-alive, receive time-out and peer close.
#include "net/connection.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "net/net_constants.h"
#include "net/packet_dispatch.h"
#include "net/socket_event.h"
#include "net/tests/net_test_support.h"
#include "platform/net/test_backend.h"
#include "platform/os/time_source.h"
#include "tools/test_server.h"

namespace {

using Bytes = std::vector<uint8_t>;
using nettest::PumpUntil;
using zxtest::MessageBuilder;
using zxtest::ReceivedMessage;

// Runs a real Connection against a loopback server and checks what each end receives. Bytes sent
// by the server raise socket events, which reach the connection through the fixture's window, but
// only while a test pumps messages. The dispatcher then calls one of the two recording handlers,
// which append to a shared list. Tests wait for that list to grow and then compare numbers,
// payloads and order, while connects and losses are noted by the test application. A test must
// call Open before it uses the fixture's connection, and a test with a manual clock installs it
// before that.
struct Dispatched {
    int number;
    Bytes payload;
    bool inflated;
};
// Global because a packet handler's arguments carry no pointer to the test. SetUp empties it, and
// entries stand in the order in which the handlers were called.
std::vector<Dispatched> g_dispatched;

// Lobby range as the lobby handler will treat 191: the connection inflates the group in place.
void RecordLobby(int number, NetManager*, Connection* connection) {
    // The inflate runs before the entry is pushed. A list that shows 191 ahead of its inner
    // messages therefore also shows that they are dispatched after this handler returns, not from
    // inside InflatePayload.
    if (number == 191) {
        g_dispatched.push_back({number, {}, connection->InflatePayload()});
        return;
    }
    int count = -1;
    uint8_t* bytes = connection->ReadBytesCopy(&count);
    // A null copy is recorded as an empty payload, so the entry still counts towards
    // WaitDispatched.
    g_dispatched.push_back({number, bytes ? Bytes(bytes, bytes + count) : Bytes{}, false});
    // The copy belongs to the caller and is released with free, which accepts null.
    std::free(bytes);
}

// Only the lobby and game ranges get a handler in SetUp, so a test must pick its message numbers
// from those two; a message of another range would never appear in g_dispatched.
void RecordGame(int number, NetManager*, Connection* connection) {
    int count = -1;
    uint8_t* bytes = connection->ReadBytesCopy(&count);
    g_dispatched.push_back({number, bytes ? Bytes(bytes, bytes + count) : Bytes{}, false});
    std::free(bytes);
}

Bytes Compress(const Bytes& plain) {
    // compress takes the room available in size and replaces it with the bytes written.
    // compressBound gives the worst case, and the resize below cuts the unused tail, which would
    // otherwise be sent as part of the group.
    uLongf size = compressBound(plain.size());
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, plain.data(), plain.size()), Z_OK);
    out.resize(size);
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pnet::Startup());
        wnd::WindowDesc desc;
        desc.proc = nettest::SocketWindowProc;
        window_ = wnd::CreateWindow(desc);
        app_.window = window_;
        SetNetApplication(&app_);
        ClearPacketHandlers();
        // Handlers are registered anew for each test after a clear, so nothing set by another test
        // of the same process takes part.
        SetPacketHandler(kRangeLobby, RecordLobby);
        SetPacketHandler(kRangeGame, RecordGame);
        g_dispatched.clear();
        ASSERT_TRUE(server_.Listen());
    }
    void TearDown() override {
        // The connection goes first, while its window and the application it reports to still
        // exist.
        connection_.reset();
        server_.CloseClient();
        SetNetApplication(nullptr);
        ClearPacketHandlers();
        wnd::DestroyWindow(window_);
        // Handles what is still queued before the socket layer is shut down, so that no message is
        // left for the next test.
        wnd::PumpMessages(10000);
        // Clears send limits and forced errors even when a failed ASSERT ended the test before it
        // did so itself.
        pnet::test::ClearFaults();
        pnet::Cleanup();
    }
    // Connects a connection as the network manager sets it up, and waits for its connect event.
    void Open(int size = kLoginBufferSize, bool cipher = false) {
        connection_ = std::make_unique<Connection>(size, window_, kNetKeepAliveId);
        connection_->SetCipherOn(cipher);
        // Set before Connect, so the connect event finds its callback.
        connection_->SetEventCallback(SocketEventCallback);
        ASSERT_TRUE(connection_->Connect("127.0.0.1", server_.Port()));
        // Accepting after Connect works on one thread because the system completes the handshake
        // for a listening socket by itself.
        ASSERT_TRUE(server_.Accept());
        // Waits for exactly one login, so a test that opens twice must clear app_.logins in
        // between. A failed ASSERT here leaves only Open; the calling test carries on.
        ASSERT_TRUE(PumpUntil([&] { return app_.logins.size() == 1; }));
        EXPECT_EQ(app_.logins[0], connection_.get());
    }
    // Waits for at least n entries. A test that must rule out extra ones checks the size itself.
    bool WaitDispatched(size_t n) {
        return PumpUntil([&] { return g_dispatched.size() >= n; });
    }

    nettest::TestApp app_;
    wnd::WindowHandle window_ = nullptr;
    zxtest::TestServer server_;
    std::unique_ptr<Connection> connection_;
};

// Each direction has its own cipher start and its own length width, so the test follows both sides
// through the same steps: first message, key exchange, switch to wide lengths, and a payload that
// takes many reads.
TEST_F(ConnectionTest, ExchangesCipheredMessagesBothWaysAndSwitchesToWideLengthsAfterMessage10) {
    Open(kLoginBufferSize, true);
    server_.SetCipher(true);
    EXPECT_EQ(FindConnectionBySocket(connection_->GetSocket()), connection_.get());

    connection_->BeginMessage(32);
    connection_->WriteString("player");
    connection_->WriteInt32(-5);
    EXPECT_TRUE(connection_->EndMessageAndSend());
    ReceivedMessage m;
    ASSERT_TRUE(server_.Expect(&m));
    EXPECT_TRUE(server_.CipherInActive());
    EXPECT_EQ(m.id, 32);
    zxtest::MessageReader r(m.payload);
    EXPECT_EQ(r.Str(), "player");
    // The value travels as its 32-bit pattern: -5 is read as 0xfffffffb and the cast turns it
    // back.
    EXPECT_EQ(static_cast<int32_t>(r.U32()), -5);

    ASSERT_TRUE(server_.SendMessage(200, MessageBuilder().U32(7).Str("hello").F32(2.5f).Data()));
    ASSERT_TRUE(WaitDispatched(1));
    EXPECT_EQ(g_dispatched[0].number, 200);
    EXPECT_EQ(g_dispatched[0].payload, MessageBuilder().U32(7).Str("hello").F32(2.5f).Data());
    // The count reaches 16 only when the server's whole key has arrived; it would be -1 while the
    // pad was still being skipped.
    EXPECT_EQ(connection_->KeyProgress(), kCipherKeySize);

    // Message 10 itself has a 16-bit length; everything after it 32-bit, both ways.
    EXPECT_TRUE(connection_->SendEmpty(10));
    EXPECT_TRUE(connection_->WideLengths());
    EXPECT_TRUE(connection_->SendInt32(1001, 77));
    ASSERT_TRUE(server_.Expect(&m));
    EXPECT_EQ(m.id, 10);
    // Checked between the two reads: the server must have switched on message 10 already, or it
    // would take the 32-bit length of 1001 for a 16-bit one.
    EXPECT_TRUE(server_.WideLengths());
    ASSERT_TRUE(server_.Expect(&m));
    EXPECT_EQ(m.id, 1001);
    EXPECT_EQ(m.payload, MessageBuilder().U32(77).Data());

    // A payload needing several reads of at most 1536 bytes: the read event comes again until it is whole.
    Bytes big(9000);
    // A period of 251 does not divide the read size: 1536 % 251 is 30, so a read that was lost or
    // stored twice would shift the pattern and fail the comparison. The 9000 bytes need at least
    // six reads.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i % 251);
    ASSERT_TRUE(server_.SendMessage(1500, big));
    ASSERT_TRUE(WaitDispatched(2));
    EXPECT_EQ(g_dispatched[1].number, 1500);
    EXPECT_EQ(g_dispatched[1].payload, big);
    EXPECT_TRUE(connection_->IsOpen());
}

// The connection starts with its cipher off and learns the peer's choice from the first byte
// received. Both cases run through the same steps, and the reply must use the mode the server
// chose.
TEST_F(ConnectionTest, PeerFirstByteDecidesWhetherTheCipherTurnsOn) {
    for (bool serverCipher : {false, true}) {
        SCOPED_TRACE(serverCipher ? "server ciphers" : "server plain");
        g_dispatched.clear();
        // Open waits for a login count of exactly 1, so the entry of the first pass has to go.
        app_.logins.clear();
        Open();
        server_.SetCipher(serverCipher);
        // In plain form the first byte is the low byte of the number: 300 is 0x012c, so 0x2c,
        // which differs from the cipher start byte 11.
        ASSERT_TRUE(server_.SendMessage(300, {0x42}));
        ASSERT_TRUE(WaitDispatched(1));
        EXPECT_EQ(connection_->IsCipherOn(), serverCipher);
        EXPECT_EQ(g_dispatched[0].payload, Bytes{0x42});
        // The client answers in kind: its start goes out once the cipher is on.
        EXPECT_TRUE(connection_->SendUInt8(301, 9));
        ReceivedMessage m;
        ASSERT_TRUE(server_.Expect(&m));
        EXPECT_EQ(server_.CipherInActive(), serverCipher);
        EXPECT_EQ(m.payload, Bytes{9});
        // Both ends are dropped, so the second pass begins with a fresh connection and a first
        // byte that has not yet been seen.
        connection_.reset();
        server_.CloseClient();
    }
}

TEST_F(ConnectionTest, StartMessageSplitOverThreeReceivesKeysTheSameAsOne) {
    Open();
    const Bytes start = server_.MakeCipherStart(777, 4242);
    // Enciphered after the start was made, because the message has to follow from the key that the
    // start carries.
    const Bytes message = server_.Encipher(server_.Frame(400, {1, 2, 3}));
    // The last 17 bytes are the end mark and the 16 key bytes, so this is the index of the end
    // mark. The cuts below give the start byte with the pad, then the mark with 4 key bytes, then
    // 6 key bytes, then the last 6 together with the message.
    const size_t beforeMark = start.size() - 17;
    const std::vector<Bytes> segments = {
        Bytes(start.begin(), start.begin() + static_cast<long>(beforeMark)),
        Bytes(start.begin() + static_cast<long>(beforeMark), start.begin() + static_cast<long>(beforeMark + 5)),
        Bytes(start.begin() + static_cast<long>(beforeMark + 5), start.begin() + static_cast<long>(beforeMark + 11)),
        Concat({Bytes(start.begin() + static_cast<long>(beforeMark + 11), start.end()), message}),
    };
    double sent = 0;
    for (const Bytes& segment : segments) {
        ASSERT_TRUE(server_.SendBytes(segment));
        sent += static_cast<double>(segment.size());
        // Each segment must be counted as received before the next is sent; otherwise TCP could
        // join them and the exchange would not be split at all.
        ASSERT_TRUE(PumpUntil([&] { return connection_->BytesReceived() == sent; }));
    }
    ASSERT_TRUE(WaitDispatched(1));
    EXPECT_EQ(g_dispatched[0].payload, (Bytes{1, 2, 3}));
    // Every plain byte is added into the state, so equal words mean that both ends keyed alike and
    // then processed the same bytes in the same order.
    const CipherState& got = connection_->ReceiveCipherState();
    const CipherState& want = server_.SendState();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(got.w[i], want.w[i]) << i;
}

TEST_F(ConnectionTest, CompressedGroupIsDispatchedBeforeTheBytesBehindIt) {
    Open();
    const Bytes group = Concat({server_.Frame(5, {0x55}), server_.Frame(6, {0x66})});
    // One send: the group and a plain message behind it arrive together.
    ASSERT_TRUE(server_.SendBytes(Concat({server_.Frame(191, Compress(group)), server_.Frame(7, {0x77})})));
    ASSERT_TRUE(WaitDispatched(4));
    // Exactly four entries: the group itself, its two inner messages and the plain message behind
    // it. Number 7 comes last because the inflated bytes take the group's place ahead of it.
    ASSERT_EQ(g_dispatched.size(), 4u);
    EXPECT_EQ(g_dispatched[0].number, 191);
    EXPECT_TRUE(g_dispatched[0].inflated);
    EXPECT_EQ(g_dispatched[1].number, 5);
    EXPECT_EQ(g_dispatched[1].payload, Bytes{0x55});
    EXPECT_EQ(g_dispatched[2].number, 6);
    EXPECT_EQ(g_dispatched[3].number, 7);
}

TEST_F(ConnectionTest, LargeGroupGrowsTheReceiveBlockAndBadGroupIsSkipped) {
    Open();
    // 40 messages of 1000 bytes inflate to 40160 bytes: more than the first 32768-byte try.
    Bytes group;
    for (int i = 0; i < 40; ++i)
        group = Concat({group, server_.Frame(1000 + i, Bytes(1000, static_cast<uint8_t>(i)))});
    const Bytes packed = Compress(group);
    // Guards the premise of the test: if twice the packed size reached 32768, the first try might
    // no longer be too small for the 40160 bytes.
    ASSERT_LT(packed.size() * 2, 32768u);
    ASSERT_TRUE(server_.SendBytes(
        Concat({server_.Frame(191, packed), server_.Frame(191, {1, 2, 3, 4, 5}), server_.Frame(9, {0x99})})));
    // 43 entries: the good group at 0, its messages at 1 to 40, the bad group at 41 and message 9
    // at 42. The five bytes 1 to 5 are no zlib stream, yet the group is still recorded and the
    // message behind it still arrives.
    ASSERT_TRUE(WaitDispatched(43));
    EXPECT_TRUE(g_dispatched[0].inflated);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(g_dispatched[1 + i].number, 1000 + i);
        EXPECT_EQ(g_dispatched[1 + i].payload, Bytes(1000, static_cast<uint8_t>(i)));
    }
    EXPECT_GT(connection_->ReceiveSide().capacity, kLoginBufferSize);
    EXPECT_EQ(g_dispatched[41].number, 191);
    EXPECT_FALSE(g_dispatched[41].inflated);
    EXPECT_EQ(g_dispatched[42].number, 9);
}

TEST_F(ConnectionTest, NestedGroupsInflateUpToTheDepthLimit) {
    Open();
    // Both passes use one connection, so the second also needs the nesting depth to be back at its
    // start once the first outer group is done.
    for (int levels : {Connection::kMaxInflateDepth, Connection::kMaxInflateDepth + 1}) {
        SCOPED_TRACE(levels);
        g_dispatched.clear();
        Bytes nested = server_.Frame(5, {0x55});
        // Each round wraps everything built so far, so the last group made is the outermost and is
        // dispatched first.
        for (int i = 0; i < levels; ++i)
            nested = server_.Frame(191, Compress(nested));
        ASSERT_TRUE(server_.SendBytes(Concat({nested, server_.Frame(7, {0x77})})));
        const bool inner = levels <= Connection::kMaxInflateDepth;
        // At the limit of 8 there are 8 groups plus messages 5 and 7, so 10 entries. With 9 levels
        // the innermost group is refused and message 5 never appears, so 9 groups plus message 7,
        // again 10.
        ASSERT_TRUE(WaitDispatched(static_cast<size_t>(levels) + (inner ? 2 : 1)));
        for (int i = 0; i < levels; ++i) {
            EXPECT_EQ(g_dispatched[i].number, 191);
            EXPECT_EQ(g_dispatched[i].inflated, i < Connection::kMaxInflateDepth) << i;
        }
        if (inner) {
            EXPECT_EQ(g_dispatched[levels].number, 5);
        }
        EXPECT_EQ(g_dispatched.back().number, 7);
    }
}

TEST_F(ConnectionTest, FanOutOfNestedGroupsStopsAtTheOutermostGroupsBudget) {
    Open();
    nettest::DebugCapture debug;
    // Five groups per level, eight levels: a few hundred bytes that would unfold into 5^8 = 390,625
    // messages and 97,656 groups.
    Bytes level = server_.Frame(5, {0x55});
    // Each round packs five copies of the previous level into one group. The copies are identical,
    // so they compress to almost nothing while the number of messages grows fivefold.
    for (int depth = 0; depth < Connection::kMaxInflateDepth; ++depth) {
        Bytes five;
        for (int i = 0; i < 5; ++i)
            five = Concat({five, level});
        level = server_.Frame(191, Compress(five));
    }
    ASSERT_LT(level.size(), 400u);
    ASSERT_TRUE(server_.SendBytes(Concat({level, server_.Frame(7, {0x77})})));
    // The number of entries is not known beforehand, so the wait is for message 7, which lies
    // behind the group and can only come after all that the group yields. The larger limit leaves
    // time for the many dispatches.
    ASSERT_TRUE(PumpUntil([&] { return !g_dispatched.empty() && g_dispatched.back().number == 7; }, 20000));
    size_t inflated = 0;
    size_t skipped = 0;
    for (const Dispatched& d : g_dispatched) {
        if (d.number == 191)
            ++(d.inflated ? inflated : skipped);
    }
    // The budget is used up exactly; every further group is recorded as skipped and adds no inner
    // messages.
    EXPECT_EQ(inflated, static_cast<size_t>(kInflateBudgetGroups));
    EXPECT_GT(skipped, 0u);
    // Each inflated group adds five entries, and the outermost group and message 7 add one each.
    // With a budget of B that is 5B + 2, which is below 6B for any B above 2.
    EXPECT_LT(g_dispatched.size(), 6u * kInflateBudgetGroups);
    EXPECT_GT(debug.Count("Compressed group skipped"), 0);

    // The next outermost group has a budget of its own.
    g_dispatched.clear();
    const Bytes group = Concat({server_.Frame(5, {0x55}), server_.Frame(6, {0x66})});
    ASSERT_TRUE(server_.SendBytes(server_.Frame(191, Compress(group))));
    ASSERT_TRUE(WaitDispatched(3));
    EXPECT_TRUE(g_dispatched[0].inflated);
    EXPECT_EQ(g_dispatched[2].number, 6);
}

// While dispatch is on hold the receive block can only fill up. The test makes sure that reading
// starts again after the hold, although the connection had stopped taking bytes from the socket.
TEST_F(ConnectionTest, BytesHeldBehindAFullBlockFlowOnceTheHoldEnds) {
    Open();
    app_.gameState = kGameStateDispatchHold;
    // More than the 10,240-byte block holds: the hold fills it and the rest waits in the socket.
    Bytes burst;
    for (int i = 0; i < 30; ++i)
        burst = Concat({burst, server_.Frame(1000 + i, Bytes(1000, static_cast<uint8_t>(i)))});
    ASSERT_TRUE(server_.SendBytes(burst));
    const PacketBufferSide& received = connection_->ReceiveSide();
    // The block is full with ten messages of 1004 bytes and the first 200 bytes of the eleventh,
    // so the hold ends in the middle of a message.
    ASSERT_TRUE(PumpUntil([&] { return received.length == received.capacity; }));
    EXPECT_TRUE(g_dispatched.empty());

    // The application leaves the hold and dispatches what is held; the socket's bytes follow by themselves,
    // and so do bytes sent later.
    app_.gameState = 10;
    ProcessIncomingPacket(connection_.get(), nullptr);
    ASSERT_TRUE(server_.SendBytes(server_.Frame(1100, {0x11})));
    // 30 held or waiting messages plus the one sent after the hold.
    ASSERT_TRUE(WaitDispatched(31));
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(g_dispatched[i].number, 1000 + i);
        EXPECT_EQ(g_dispatched[i].payload, Bytes(1000, static_cast<uint8_t>(i)));
    }
    EXPECT_EQ(g_dispatched[30].number, 1100);
}

TEST_F(ConnectionTest, ReopenedConnectionKeepsItsEncodingSetting) {
    Open(kLoginBufferSize, true);
    connection_->Close();
    EXPECT_TRUE(connection_->IsCipherOn());
    server_.CloseClient();
    // Connects the same object again instead of calling Open, which would build a new one and set
    // the cipher itself.
    ASSERT_TRUE(connection_->Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.Accept());
    ASSERT_TRUE(connection_->SendString(20, "after the drop"));
    ReceivedMessage message;
    ASSERT_TRUE(server_.Expect(&message));
    // The server is never told to cipher here, so this shows that the client sent a new start on
    // the second link.
    EXPECT_TRUE(server_.CipherInActive());
    EXPECT_EQ(message.id, 20);
}

TEST_F(ConnectionTest, BackgroundConnectHandsTheSocketOverWhenFinished) {
    Connection c(1024, window_, kNetKeepAliveId);
    c.SetEventCallback(SocketEventCallback);
    ASSERT_TRUE(c.ConnectInBackground("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.Accept());
    // The connection has to be asked repeatedly; it takes over the socket in the call that returns
    // true.
    ASSERT_TRUE(PumpUntil([&] { return c.FinishBackgroundConnect(); }));
    EXPECT_FALSE(c.IsConnecting());
    ASSERT_TRUE(c.IsOpen());
    // Read and close events reach it through the window from now on.
    ASSERT_TRUE(server_.SendMessage(321, {0x21}));
    ASSERT_TRUE(WaitDispatched(1));
    EXPECT_EQ(g_dispatched[0].number, 321);
    EXPECT_TRUE(app_.logins.empty());  // no connect event was asked for

    Connection other(1024, window_, kNetKeepAliveId);
    // A name of kHostSize characters needs one more byte for its terminator, so it is refused
    // instead of cut, and no connect is left running.
    EXPECT_FALSE(other.ConnectInBackground(std::string(Connection::kHostSize, 'h').c_str(), 1));
    EXPECT_FALSE(other.IsConnecting());
}

TEST_F(ConnectionTest, PartialAndRefusedSendsKeepStartAndCipherInStep) {
    Open(kLoginBufferSize, true);
    const pnet::Socket s = connection_->GetSocket();
    // A start is 18 to 81 bytes long, depending on its pad, so at 7 bytes per send it needs at
    // least three.
    pnet::test::LimitSends(s, 7);
    // The start message alone is longer than 7 bytes: no payload leaves, and the rest of the start
    // stays queued ahead of it.
    EXPECT_FALSE(connection_->SendString(20, "first message"));
    EXPECT_GT(connection_->PendingStartBytes(), 0);
    connection_->SendString(21, "second");
    pnet::test::FailSends(s, pnet::kErrWouldBlock, 1);
    // A refused send returns false but keeps the message in the queue, so the caller must not send
    // it again.
    EXPECT_FALSE(connection_->SendInt32(22, 123456));
    EXPECT_GT(connection_->SendSide().length, 0);
    pnet::test::ClearFaults();
    // The bound of 100 rounds turns a queue that never empties into a failed check instead of an
    // endless loop.
    for (int i = 0; i < 100 && (connection_->SendSide().length > 0 || connection_->PendingStartBytes() > 0); ++i)
        connection_->Flush();
    EXPECT_EQ(connection_->SendSide().length, 0);
    EXPECT_EQ(connection_->PendingStartBytes(), 0);

    ReceivedMessage m;
    // The cipher state depends on every earlier plain byte, so a byte lost, repeated or enciphered
    // twice during the partial sends would garble all that follows. Three readable messages in
    // order rule that out.
    ASSERT_TRUE(server_.Expect(&m));
    EXPECT_EQ(m.id, 20);
    EXPECT_EQ(zxtest::MessageReader(m.payload).Str(), "first message");
    ASSERT_TRUE(server_.Expect(&m));
    EXPECT_EQ(m.id, 21);
    EXPECT_EQ(zxtest::MessageReader(m.payload).Str(), "second");
    ASSERT_TRUE(server_.Expect(&m));
    EXPECT_EQ(m.id, 22);
    EXPECT_EQ(zxtest::MessageReader(m.payload).U32(), 123456u);
}

TEST_F(ConnectionTest, KeepAliveGoesOutWhenMessagesArriveAfterMoreThan25Seconds) {
    // Installed before Open, so that the connection takes its send and receive ticks from this
    // clock.
    os::ManualTimeSource clock;
    os::ScopedTimeSource scoped(clock);
    Open();
    // Times count from the last send (the first log line may have slept on the manual clock).
    const uint32_t sent = connection_->SendSide().tick;
    clock.SetTickCount(sent + kKeepAliveIntervalMs);
    ASSERT_TRUE(server_.SendMessage(100));
    ASSERT_TRUE(WaitDispatched(1));
    EXPECT_TRUE(server_.ExpectNothing(200));  // exactly 25000 ms is not yet idle

    clock.SetTickCount(sent + kKeepAliveIntervalMs + 1);
    // Moving the clock sends nothing by itself; the idle check runs when a message arrives.
    ASSERT_TRUE(server_.SendMessage(101));
    ASSERT_TRUE(WaitDispatched(2));
    ReceivedMessage m;
    ASSERT_TRUE(server_.Expect(&m));
    EXPECT_EQ(m.id, kNetKeepAliveId);
    EXPECT_EQ(m.payload, Bytes{1});
    // One keep-alive only: it counts as a send itself, so the idle time starts again from it.
    EXPECT_TRUE(server_.ExpectNothing(100));
}

TEST_F(ConnectionTest, SilenceOfMoreThan300SecondsClosesAtThenextPoll) {
    os::ManualTimeSource clock;
    os::ScopedTimeSource scoped(clock);
    Open();
    nettest::DebugCapture debug;
    // Times count from the last arrival (the first log line may have slept on the manual clock).
    const uint32_t arrived = connection_->ReceiveSide().tick;
    clock.SetTickCount(arrived + kReceiveTimeoutMs);
    // Poll returns false in both cases, so only IsOpen tells a quiet link from one that was
    // closed. At exactly 300000 ms it stays open; one millisecond more closes it.
    EXPECT_FALSE(connection_->Poll(false));
    EXPECT_TRUE(connection_->IsOpen());
    clock.SetTickCount(arrived + kReceiveTimeoutMs + 1);
    EXPECT_FALSE(connection_->Poll(false));
    EXPECT_FALSE(connection_->IsOpen());
    EXPECT_EQ(debug.Count("Disconnect cause of timeout (5 mins in)"), 1);
    EXPECT_TRUE(server_.ExpectClosed());
}

TEST_F(ConnectionTest, PeerCloseReachesTheCloseHandler) {
    Open();
    // Noted while the link is open, because the registry lookup after the close needs the old
    // socket value.
    const pnet::Socket s = connection_->GetSocket();
    server_.CloseClient();
    ASSERT_TRUE(PumpUntil([&] { return app_.lost.size() == 1; }));
    EXPECT_EQ(app_.lost[0], connection_.get());
    EXPECT_FALSE(connection_->IsOpen());
    EXPECT_EQ(FindConnectionBySocket(s), nullptr);
}

TEST_F(ConnectionTest, MessageLargerThanTheReceiveBlockClosesInsteadOfStalling) {
    Open(64);
    nettest::DebugCapture debug;
    // With its 4-byte header the message takes 104 bytes and can never be whole in a 64-byte
    // block. Waiting for the rest would stall the link for good, so it is closed.
    ASSERT_TRUE(server_.SendMessage(5, Bytes(100, 0xab)));
    ASSERT_TRUE(PumpUntil([&] { return !connection_->IsOpen(); }));
    EXPECT_TRUE(g_dispatched.empty());
    EXPECT_EQ(debug.Count("exceeds the receive buffer"), 1);
}

TEST_F(ConnectionTest, FailedConnectLeavesAClosedConnectionThatWritesNothing) {
    // Not a closed listener's port: a parallel test could take that one before the connect.
    uint16_t port = 0;
    const pnet::Socket held = pnet::test::HoldRefusingPort(&port);
    ASSERT_NE(held, pnet::kInvalidSocket);
    Connection c(256, window_, kNetKeepAliveId);
    EXPECT_FALSE(c.Connect("127.0.0.1", port));
    // Held until the connect has failed, so no other process can take the port and answer in the
    // meantime.
    pnet::CloseSocket(held);
    EXPECT_EQ(c.GetSocket(), pnet::kInvalidSocket);
    EXPECT_FALSE(c.SendInt32(5, 1));
    EXPECT_EQ(c.SendSide().length, 0);
    c.BeginMessage(6);
    // BeginMessage and EndMessageAndSend stay paired even without a socket: the second has to
    // release the lock that the first took, although it sends nothing.
    EXPECT_FALSE(c.EndMessageAndSend());
    // The lock was released: another thread can take it.
    auto other = std::async(std::launch::async, [&] {
        // Done on another thread because a second lock from the same thread would also succeed if
        // the lock were recursive.
        c.BeginMessage(7);
        return c.EndMessageAndSend();
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_FALSE(other.get());
}

TEST_F(ConnectionTest, DestroyedConnectionsLeaveTheRegistry) {
    Open();
    const pnet::Socket s = connection_->GetSocket();
    // The result tells whether a connection is registered for the socket, not whether its callback
    // did something with the event.
    EXPECT_TRUE(NotifyConnection(s, 0x40));  // an event the callback ignores
    connection_.reset();
    EXPECT_EQ(FindConnectionBySocket(s), nullptr);
    EXPECT_FALSE(NotifyConnection(s, pnet::FD_READ));
}

}  // namespace
