// Connection: a PacketBuffer bound to one TCP socket to a server, with the stream cipher, keep-alive,
// receive time-out, compressed groups and the registry that routes socket events to connections.
#pragma once

#include <cstdint>

#include "net/packet_buffer.h"
#include "net/stream_cipher.h"
#include "platform/net/socket.h"
#include "platform/window/message_queue.h"

class MutexImpl;
namespace os {
class Thread;
}

class Connection : public PacketBuffer {
public:
    // Receives the connection and the whole event word of the socket notification.
    using EventCallback = void (*)(Connection* connection, uint32_t eventWord);

    static constexpr int kHostSize = 68;
    // Groups inside inflated groups: deeper nesting is refused, so a group that inflates to itself
    // cannot keep the dispatcher busy for ever.
    static constexpr int kMaxInflateDepth = 8;

    // Both sides get size bytes. Socket events go to window as message 1025. Registers the connection.
    Connection(int size, wnd::WindowHandle window, int keepAliveId);
    // Closes and unregisters. A background connect still running is waited for.
    ~Connection() override;

    // Resolves and connects synchronously (bounded by the resolve and connect time-outs); on success
    // the socket reports read, connect and close events to the window. False when it failed (the
    // connection stays closed). An open connection is closed first.
    bool Connect(const char* host, int port);
    // Back to the constructed state, except ticks, window, keep-alive id, callback and wide ids.
    void Close();

    // Takes the connection's lock until EndMessageAndSend (main thread only).
    void BeginMessage(int id) override;
    bool EndMessage() override { return EndMessageAndSend(); }
    // Patches the length and flushes; releases the lock. True when payload bytes were sent.
    bool EndMessageAndSend();
    bool IsOpen() const override { return socket_ != pnet::kInvalidSocket; }

    // One read of at most 1536 bytes: the number of plain bytes added, 0 when nothing was added,
    // -1 on a socket error. A full receive block reads nothing and remembers it (see ResumeReading).
    int Receive();
    // After messages were taken out of a block that was full at a read: posts a read event to the
    // window, so the bytes the socket still holds (and the ones behind them) come in. Only a read
    // re-arms the socket's notification, and the full block had skipped it.
    void ResumeReading();
    // With send, flushes and sends the keep-alive when due; then opens the next whole message (true).
    // False when none is whole; closes on the receive time-out or on a message that can never fit.
    bool Poll(bool send);
    // Sends what is queued: payload bytes sent, 0, or -1 on a socket error.
    int Flush();
    bool SendKeepAlive();
    bool SendKeepAliveIfIdle();

    void SetEventCallback(EventCallback callback) { eventCallback_ = callback; }
    EventCallback GetEventCallback() const { return eventCallback_; }

    // Replaces the open message by its zlib-inflated contents, placed in front of the unread bytes.
    // The message is consumed either way. False when the payload is empty, cannot be inflated, is a
    // group nested more than kMaxInflateDepth deep in other groups, or would pass the budget of its
    // outermost group (kInflateBudgetBytes inflated, kInflateBudgetGroups groups).
    bool InflatePayload();
    // Puts n bytes in front of the unread bytes, growing the block when needed. False when it cannot grow.
    bool PrependReceived(const void* source, int n);

    bool IsCipherOn() const { return cipherOn_; }
    // The link's setting ("Encoding"): applied now and again whenever the connection is closed and
    // reopened. A peer's cipher start still turns the cipher on for one session.
    void SetCipherOn(bool on) {
        cipherOn_ = on;
        cipherSetting_ = on;
    }
    void ResetCipher();
    // Plain framing, for links that do not speak the game protocol (a local tool's): the peer's first byte 11 is the
    // low byte of an ordinary message type, not a cipher start, and sending message 10 does not switch the lengths
    // to 32 bits.
    void SetPlainFraming(bool on) { plainFraming_ = on; }
    const CipherState& SendCipherState() const { return sendState_; }
    const CipherState& ReceiveCipherState() const { return receiveState_; }
    int KeyProgress() const { return keyProgress_; }

    // Connects on a short-lived thread (false for a host name of 68 characters or more, or when one
    // runs already); FinishBackgroundConnect adopts the socket once it is done (true then) and asks
    // for read and close events.
    bool ConnectInBackground(const char* host, int port);
    bool IsConnecting();
    bool FinishBackgroundConnect();

    pnet::Socket GetSocket() const { return socket_; }
    wnd::WindowHandle GetWindow() const { return window_; }
    int GetKeepAliveId() const { return keepAliveId_; }
    double BytesReceived() const { return bytesReceived_; }
    double BytesSent() const { return bytesSent_; }
    double IntervalBytesReceived() const { return intervalReceived_; }
    double IntervalBytesSent() const { return intervalSent_; }
    void ResetIntervalCounters() {
        intervalReceived_ = 0;
        intervalSent_ = 0;
    }
    // Cipher start bytes built but not yet taken by the socket.
    int PendingStartBytes() const { return startPendingLength_; }

private:
    // Forgets the inflated outputs that end at or before the stream position.
    void PruneInflated(int64_t position);

    pnet::Socket socket_ = pnet::kInvalidSocket;
    char host_[kHostSize] = {};
    int port_ = 0;
    int keepAliveId_;
    wnd::WindowHandle window_;
    MutexImpl* lock_ = nullptr;
    os::Thread* connectThread_ = nullptr;
    bool connecting_ = false;
    bool backgroundDone_ = false;
    pnet::Socket backgroundSocket_ = pnet::kInvalidSocket;
    int scratchLength_ = 0;
    int scratchCapacity_ = 0;
    uint8_t* scratch_ = nullptr;
    bool cipherOn_ = false;
    bool cipherSetting_ = false;
    bool readSkipped_ = false;  // a read found the receive block full
    bool plainFraming_ = false;
    // Spent by the outermost compressed group being unfolded and the groups inside it.
    int64_t inflateBudgetBytes_ = 0;
    int inflateBudgetGroups_ = 0;
    CipherState sendState_;
    CipherState receiveState_;
    uint8_t pendingKey_[kCipherKeySize] = {};
    int keyProgress_ = -1;
    // The enciphered start message, kept until the socket has taken all of it.
    uint8_t startPending_[kCipherMaxStartSize] = {};
    int startPendingLength_ = 0;
    double bytesReceived_ = 0;
    double bytesSent_ = 0;
    EventCallback eventCallback_ = nullptr;
    double intervalSent_ = 0;
    double intervalReceived_ = 0;
    // The inflated outputs not yet read to their end: where each ends (a ConsumedTotal position) and
    // how deep in groups it lies. Each contains the read position, one inside the other, so there
    // are never more of them than the depth limit.
    int64_t inflatedEnds_[kMaxInflateDepth] = {};
    int inflatedDepths_[kMaxInflateDepth] = {};
    int inflateCount_ = 0;
};

// The first registered connection with this socket, or null. Thread-safe.
Connection* FindConnectionBySocket(pnet::Socket socket);
// Routes a socket event to its connection's callback; false when no connection or callback took it.
bool NotifyConnection(pnet::Socket socket, uint32_t eventWord);
void RegisterConnection(Connection* connection);
void UnregisterConnection(Connection* connection);
