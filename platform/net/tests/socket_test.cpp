// Sockets and their notifications: connect, read re-posting, close after the last byte, failures on demand.
#include <gtest/gtest.h>

#include <vector>

#include "platform/net/socket.h"
#include "platform/net/test_backend.h"
#include "platform/window/window.h"

namespace {

// Drives TCP sockets over loopback and checks the notifications they post to a window. Record, the
// window's procedure, appends each notification to g_events while messages are being pumped;
// WaitEvent pumps and takes out the first match, and CountEvents looks at what remains.
// ConnectPair supplies the usual starting point, a watched client_ and its accepted peer_. The
// event list is global and outlives each test, so SetUp empties it.
struct Event {
    uintptr_t socket;
    uint32_t word;
};
// Global because the window procedure is a plain function that receives no pointer to the fixture.
std::vector<Event> g_events;

// The socket travels in wParam. The word from lParam has the event bit in its low 16 bits and the
// error code above them, as MakeSelectReply packs it.
intptr_t Record(wnd::WindowHandle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == wnd::WM_SOCKET_NOTIFY)
        g_events.push_back({wParam, static_cast<uint32_t>(lParam)});
    return 0;
}

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pnet::Startup());
        wnd::WindowDesc desc;
        desc.proc = Record;
        window_ = wnd::CreateWindow(desc);
        g_events.clear();
        listener_ = pnet::ListenLoopback(&port_);
        ASSERT_NE(listener_, pnet::kInvalidSocket);
        uint32_t address = 0;
        ASSERT_TRUE(pnet::ParseDottedAddress("127.0.0.1", &address));
        address_ = address;
    }
    // Faults go first so that none affects the closing. The window is destroyed and its queue
    // drained before Cleanup. A test that closes client_ or peer_ itself must set it to
    // kInvalidSocket, or it would be closed twice here.
    void TearDown() override {
        pnet::test::ClearFaults();
        if (client_ != pnet::kInvalidSocket)
            pnet::CloseSocket(client_);
        if (peer_ != pnet::kInvalidSocket)
            pnet::CloseSocket(peer_);
        pnet::CloseSocket(listener_);
        wnd::DestroyWindow(window_);
        wnd::PumpMessages(1000);
        pnet::Cleanup();
    }
    // Connects a notified client and accepts its peer.
    void ConnectPair(uint32_t events) {
        // The watch is set before the connect starts, so that FD_CONNECT can be reported at all. A
        // failing ASSERT in this helper returns only from the helper, and the calling test carries
        // on.
        client_ = pnet::CreateTcpSocket();
        ASSERT_NE(client_, pnet::kInvalidSocket);
        ASSERT_TRUE(pnet::AsyncSelect(client_, window_, wnd::WM_SOCKET_NOTIFY, events));
        int error = pnet::ConnectStart(client_, address_, port_);
        // A connect may finish at once or stay pending; kErrWouldBlock means pending and is not a
        // failure.
        if (error == pnet::kErrWouldBlock)
            error = pnet::WaitConnected(client_, 3000);
        ASSERT_EQ(error, 0);
        peer_ = pnet::Accept(listener_, 3000);
        ASSERT_NE(peer_, pnet::kInvalidSocket);
    }
    // Pumps until an event with these bits arrives (bounded); returns its word or 0.
    uint32_t WaitEvent(uint32_t bits) {
        for (int i = 0; i < 100; ++i) {
            // Recorded events are searched before waiting, so one that came in during an earlier
            // pump is still found.
            for (size_t k = 0; k < g_events.size(); ++k) {
                if (g_events[k].word & bits) {
                    const uint32_t word = g_events[k].word;
                    // Taken out so that the next wait for the same bit needs a new notification.
                    g_events.erase(g_events.begin() + static_cast<long>(k));
                    return word;
                }
            }
            wnd::WaitMessage(50);
            wnd::PumpMessages(100);
        }
        return 0;
    }
    // Does not pump: messages still in the queue are not counted, so callers pump first.
    int CountEvents(uint32_t bits) {
        int n = 0;
        for (const Event& e : g_events)
            n += (e.word & bits) ? 1 : 0;
        return n;
    }
    void SendFromPeer(size_t n) {
        std::vector<uint8_t> bytes(n, 0x5a);
        ASSERT_EQ(pnet::Send(peer_, bytes.data(), static_cast<int>(n)), static_cast<int>(n));
    }

    wnd::WindowHandle window_ = nullptr;
    pnet::Socket listener_ = pnet::kInvalidSocket;
    pnet::Socket client_ = pnet::kInvalidSocket;
    pnet::Socket peer_ = pnet::kInvalidSocket;
    uint16_t port_ = 0;
    uint32_t address_ = 0;
};

TEST_F(SocketTest, ConnectIsReportedOnceWithoutError) {
    ConnectPair(pnet::FD_READ | pnet::FD_CONNECT | pnet::FD_CLOSE);
    const uint32_t word = WaitEvent(pnet::FD_CONNECT);
    // Comparing the whole word also proves that the error half is zero.
    EXPECT_EQ(word, pnet::MakeSelectReply(pnet::FD_CONNECT, 0));
    // Gives a second report time to arrive before its absence is checked.
    wnd::WaitMessage(50);
    wnd::PumpMessages(100);
    EXPECT_EQ(CountEvents(pnet::FD_CONNECT), 0);
}

TEST_F(SocketTest, ReadIsPostedAgainAfterEachRecvWhileBytesRemain) {
    ConnectPair(pnet::FD_READ | pnet::FD_CLOSE);
    SendFromPeer(3000);
    ASSERT_EQ(WaitEvent(pnet::FD_READ), pnet::FD_READ);
    // Not posted again until the owner reads.
    wnd::WaitMessage(100);
    wnd::PumpMessages(100);
    EXPECT_EQ(CountEvents(pnet::FD_READ), 0);

    uint8_t buffer[1536];
    int total = 0;
    // Two reads of 1536 and 1464 bytes suffice when everything has arrived, but TCP may deliver
    // smaller pieces, hence the allowance of ten.
    for (int reads = 0; reads < 10 && total < 3000; ++reads) {
        const int got = pnet::Recv(client_, buffer, sizeof buffer);
        ASSERT_GT(got, 0);
        total += got;
        // Once the last byte is read there is nothing left to announce, and waiting would only run
        // out.
        if (total < 3000) {
            ASSERT_EQ(WaitEvent(pnet::FD_READ), pnet::FD_READ) << "after " << total << " bytes";
        }
    }
    EXPECT_EQ(total, 3000);
}

TEST_F(SocketTest, ASocketWatchedBeforeItConnectsHearsNoCloseAndThenItsReads) {
    // Watched for reads and closes only, before its connect starts: the notifier must wait for the connect
    // rather than take the unconnected socket's hang-up for a close.
    client_ = pnet::CreateTcpSocket();
    ASSERT_NE(client_, pnet::kInvalidSocket);
    ASSERT_TRUE(pnet::AsyncSelect(client_, window_, wnd::WM_SOCKET_NOTIFY, pnet::FD_READ | pnet::FD_CLOSE));
    wnd::WaitMessage(100);
    wnd::PumpMessages(100);
    EXPECT_EQ(CountEvents(pnet::FD_CLOSE), 0);
    int error = pnet::ConnectStart(client_, address_, port_);
    if (error == pnet::kErrWouldBlock)
        error = pnet::WaitConnected(client_, 3000);
    ASSERT_EQ(error, 0);
    peer_ = pnet::Accept(listener_, 3000);
    ASSERT_NE(peer_, pnet::kInvalidSocket);
    SendFromPeer(8);
    // Waits for either bit, so that a wrongly posted close is caught instead of being passed over.
    EXPECT_EQ(WaitEvent(pnet::FD_READ | pnet::FD_CLOSE), pnet::FD_READ);
}

TEST_F(SocketTest, CloseComesAfterTheLastByteWasRead) {
    ConnectPair(pnet::FD_READ | pnet::FD_CLOSE);
    SendFromPeer(10);
    // Closed before the client reads, so the ten bytes and the hang-up are pending together and
    // the order of the reports is really tested.
    pnet::CloseSocket(peer_);
    peer_ = pnet::kInvalidSocket;
    ASSERT_EQ(WaitEvent(pnet::FD_READ | pnet::FD_CLOSE), pnet::FD_READ);
    uint8_t buffer[64];
    ASSERT_EQ(pnet::Recv(client_, buffer, sizeof buffer), 10);
    // The mask drops the error half; only the kind of event matters here.
    EXPECT_EQ(WaitEvent(pnet::FD_CLOSE) & 0xffff, pnet::FD_CLOSE);
}

TEST_F(SocketTest, ClosingDropsNotificationsStillQueued) {
    ConnectPair(pnet::FD_READ | pnet::FD_CLOSE);
    SendFromPeer(4);
    // Waits without pumping, so the read notification stays in the queue for the close to remove.
    ASSERT_TRUE(wnd::WaitMessage(3000));
    EXPECT_EQ(wnd::QueuedMessageCount(), 1);
    pnet::CloseSocket(client_);
    client_ = pnet::kInvalidSocket;
    EXPECT_EQ(wnd::QueuedMessageCount(), 0);
}

TEST_F(SocketTest, SelectBeforeStartupIsRefused) {
    // Undoes the Startup from SetUp. The test starts the layer again at its end, because TearDown
    // calls Cleanup once more.
    pnet::Cleanup();
    const pnet::Socket s = pnet::CreateTcpSocket();
    EXPECT_FALSE(pnet::AsyncSelect(s, window_, wnd::WM_SOCKET_NOTIFY, pnet::FD_READ));
    EXPECT_EQ(pnet::LastError(), pnet::kErrNotInitialised);
    pnet::CloseSocket(s);
    ASSERT_TRUE(pnet::Startup());
}

TEST_F(SocketTest, ConnectToAClosedPortIsRefused) {
    uint16_t port = 0;
    const pnet::Socket held = pnet::test::HoldRefusingPort(&port);
    ASSERT_NE(held, pnet::kInvalidSocket);
    const pnet::Socket s = pnet::CreateTcpSocket();
    int error = pnet::ConnectStart(s, address_, port);
    if (error == pnet::kErrWouldBlock)
        error = pnet::WaitConnected(s, 3000);
    EXPECT_EQ(error, pnet::kErrConnectionRefused);
    pnet::CloseSocket(s);
    pnet::CloseSocket(held);
}

TEST_F(SocketTest, ARefusedConnectIsRefusedToTheNotifiedWindowAndToTheWaiter) {
    // The socket hands a connect's result out once; the notifier takes it first here (its message is awaited
    // before the wait), and the waiter must still hear the refusal rather than a connection.
    uint16_t port = 0;
    const pnet::Socket held = pnet::test::HoldRefusingPort(&port);
    ASSERT_NE(held, pnet::kInvalidSocket);
    client_ = pnet::CreateTcpSocket();
    ASSERT_TRUE(pnet::AsyncSelect(client_, window_, wnd::WM_SOCKET_NOTIFY, pnet::FD_CONNECT | pnet::FD_CLOSE));
    const int started = pnet::ConnectStart(client_, address_, port);
    // Loopback may refuse at once or later. Only a pending connect has a result to wait for, so
    // the wait below is conditional.
    ASSERT_TRUE(started == pnet::kErrWouldBlock || started == pnet::kErrConnectionRefused) << started;
    EXPECT_EQ(WaitEvent(pnet::FD_CONNECT), pnet::MakeSelectReply(pnet::FD_CONNECT, pnet::kErrConnectionRefused));
    if (started == pnet::kErrWouldBlock) {
        EXPECT_EQ(pnet::WaitConnected(client_, 3000), pnet::kErrConnectionRefused);
    }
    pnet::CloseSocket(held);
}

TEST_F(SocketTest, SocketsFailOnDemand) {
    ConnectPair(pnet::FD_READ);
    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    pnet::test::LimitSends(client_, 4);
    EXPECT_EQ(pnet::Send(client_, bytes, 10), 4);
    pnet::test::FailSends(client_, pnet::kErrWouldBlock, 1);
    EXPECT_EQ(pnet::Send(client_, bytes, 10), -1);
    EXPECT_EQ(pnet::LastError(), pnet::kErrWouldBlock);
    // The injected error was used up by one call, and the limit of 4 set before it is still in
    // force.
    EXPECT_EQ(pnet::Send(client_, bytes, 10), 4);
    pnet::test::FailRecvs(client_, pnet::kErrConnectionReset, 1);
    uint8_t in[10];
    EXPECT_EQ(pnet::Recv(client_, in, 10), -1);
    EXPECT_EQ(pnet::LastError(), pnet::kErrConnectionReset);
    pnet::test::ClearFaults();
    EXPECT_EQ(pnet::Send(client_, bytes, 10), 10);
    // The peer got exactly the bytes that the limited sends let through.
    uint8_t got[32];
    int total = 0;
    // The sends let through 4, 4 and 10 bytes, 18 in all, which may arrive in several pieces.
    while (total < 18 && pnet::WaitReadable(peer_, 2000)) {
        const int r = pnet::Recv(peer_, got + total, static_cast<int>(sizeof got) - total);
        if (r <= 0)
            break;
        total += r;
    }
    ASSERT_EQ(total, 18);
    // Each send began again at the value 1: the first ends at index 3 with 4, the others start at
    // 4 and 8, and the last ends at 17 with 10.
    EXPECT_EQ(got[3], 4);
    EXPECT_EQ(got[4], 1);
    EXPECT_EQ(got[8], 1);
    EXPECT_EQ(got[17], 10);
}

}  // namespace
