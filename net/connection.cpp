// Connection: socket, cipher, framing, keep-alive, receive time-out and compressed groups of one
// server link, and the registry that routes socket events to connections.
#include "net/connection.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/link_list.h"
#include "core/log.h"
#include "core/mutex.h"
#include "net/net_constants.h"
#include "net/socket_util.h"
#include "platform/os/debug_output.h"
#include "platform/os/thread.h"
#include "platform/os/time_source.h"

namespace {

// Every live connection; the list's own lock is the registry lock. Never destroyed: connections
// owned by exit-time teardown still unregister after static destructors have run.
LinkList& Registry() {
    // Each item is the list's own header with room for one Connection pointer right behind it; the
    // registry stores addresses and does not own the connections.
    static LinkList* registry = new LinkList(static_cast<int>(sizeof(LinkListItem) + sizeof(Connection*)), false);
    return *registry;
}

// The item data is raw bytes, so the pointer is copied out with memcpy, mirroring how
// RegisterConnection copied it in.
Connection* ItemConnection(LinkListItem* item) {
    Connection* c;
    std::memcpy(&c, LinkList::ItemData(item), sizeof c);
    return c;
}

}  // namespace

void RegisterConnection(Connection* connection) {
    if (!connection)
        return;
    LinkList& list = Registry();
    list.Lock();
    // If no item can be added, the connection stays unregistered: it still works, but socket
    // events will not find it.
    if (LinkListItem* item = list.AddTail())
        std::memcpy(LinkList::ItemData(item), &connection, sizeof connection);
    list.Unlock();
}

// An unknown connection is ignored. A connection registered twice loses one entry per call.
void UnregisterConnection(Connection* connection) {
    LinkList& list = Registry();
    list.Lock();
    for (LinkListItem* item = list.GetHead(); item; item = item->next) {
        if (ItemConnection(item) == connection) {
            list.RemoveItem(item, true);
            // Leave at once: the loop step would read item->next from an item that has just been
            // removed.
            break;
        }
    }
    list.Unlock();
}

Connection* FindConnectionBySocket(pnet::Socket socket) {
    // Closed connections all hold kInvalidSocket, so searching for it would match an arbitrary one
    // of them.
    if (socket == pnet::kInvalidSocket)
        return nullptr;
    LinkList& list = Registry();
    Connection* found = nullptr;
    list.Lock();
    for (LinkListItem* item = list.GetHead(); item && !found; item = item->next) {
        Connection* c = ItemConnection(item);
        if (c->GetSocket() == socket)
            found = c;
    }
    list.Unlock();
    return found;
}

// Returns false when the socket has no connection or the connection has no callback. The callback
// runs after the lookup has released the registry lock.
bool NotifyConnection(pnet::Socket socket, uint32_t eventWord) {
    Connection* c = FindConnectionBySocket(socket);
    if (!c || !c->GetEventCallback())
        return false;
    c->GetEventCallback()(c, eventWord);
    return true;
}

// ---------------------------------------------------------------------------------------------

Connection::Connection(int size, wnd::WindowHandle window, int keepAliveId)
    : PacketBuffer(size), keepAliveId_(keepAliveId), window_(window) {
    lock_ = new MutexMultiThreadedImpl;
    // Scratch holds up to size + 1 payload bytes plus the largest cipher start, so Flush can put
    // both into a single send.
    scratchCapacity_ = size + 1;
    scratch_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(scratchCapacity_) + kCipherMaxStartSize));
    if (!scratch_)
        scratchCapacity_ = 0;
    RegisterConnection(this);
}

Connection::~Connection() {
    if (connectThread_) {
        // The worker ends once its connect has succeeded or timed out; its socket is ours to release.
        connectThread_->Join(kResolveWindowMs + kConnectTimeoutMs + 5000);
        delete connectThread_;
        connectThread_ = nullptr;
        CloseSocket(backgroundSocket_);
    }
    // Close sets socket_ to kInvalidSocket, so between here and UnregisterConnection no socket
    // lookup can match this half-destroyed object.
    Close();
    UnregisterConnection(this);
    std::free(scratch_);
    delete lock_;
}

bool Connection::Connect(const char* host, int port) {
    if (IsOpen())
        Close();
    // Both ticks start fresh; values left over from an earlier link could make the next Poll see a
    // receive time-out or send a keep-alive at once.
    const uint32_t now = os::TickCount();
    receive_.tick = now;
    send_.tick = now;
    socket_ =
        ConnectSocket(host, port, window_, kSocketNotifyMessage, pnet::FD_READ | pnet::FD_CONNECT | pnet::FD_CLOSE);
    return IsOpen();
}

// Puts the link back into its state before the first byte. The zeroed byte counters matter to the
// cipher: bytesSent_ == 0 makes Flush create a new cipher start, and bytesReceived_ == 0 makes
// Receive look for the peer's start byte.
void Connection::Close() {
    Reset();
    messageOpen_ = false;
    bytesReceived_ = 0;
    bytesSent_ = 0;
    // Has to come before cipherOn_ is restored, because ResetCipher switches it off.
    ResetCipher();
    // Reopening keeps the link's setting: a login connection reopened after a drop must not run in clear.
    cipherOn_ = cipherSetting_;
    wideLengths_ = false;
    // The recorded ends of inflated outputs are positions in the old stream and mean nothing in
    // the next one.
    inflateCount_ = 0;
    readSkipped_ = false;
    if (socket_ != pnet::kInvalidSocket) {
        CloseSocket(socket_);
        socket_ = pnet::kInvalidSocket;
    }
}

void Connection::ResetCipher() {
    cipherOn_ = false;
    sendState_ = CipherState{};
    receiveState_ = CipherState{};
    std::memset(pendingKey_, 0, sizeof pendingKey_);
    // -1 means that no part of the peer's start has been taken in yet; Receive passes bytes to
    // AcceptCipherStart until this reaches kCipherKeySize.
    keyProgress_ = -1;
    std::memset(startPending_, 0, sizeof startPending_);
    startPendingLength_ = 0;
}

// Takes the lock and keeps it until EndMessageAndSend, so messages from two threads cannot mix in
// the send buffer. Every call must be paired with EndMessageAndSend, or the lock stays held.
void Connection::BeginMessage(int id) {
    lock_->Lock();
    PacketBuffer::BeginMessage(id);
}

// Releases the lock from BeginMessage on both paths. The result says whether any queued payload
// left, not whether this whole message did; the unsent rest stays queued for a later flush.
bool Connection::EndMessageAndSend() {
    if (!IsOpen()) {
        lock_->Unlock();
        return false;
    }
    // Example of a drop: with 1000 bytes queued, 40 of them this message, the length goes back to
    // 960, and the earlier messages are still sent below.
    if (!PatchLength()) {
        // A message whose header did not fit would corrupt the stream: drop what was queued of it.
        const int64_t start = send_.length - send_.messageLength;
        if (start >= 0 && start <= send_.length)
            send_.length = static_cast<int>(start);
        LogPrintf(5, "Message %d dropped: it does not fit the send buffer", send_.messageId);
    }
    // Flush locks lock_ again while it is held here, so the mutex has to be re-entrant.
    const int sent = Flush();
    // Switched on only after this message's own length was patched, so the change applies from the
    // next message on.
    if (send_.messageId == kWideLengthsMessage && !plainFraming_)
        wideLengths_ = true;
    lock_->Unlock();
    return sent > 0;
}

// Returns the number of plain bytes added to the receive buffer, or -1 for a closed link, a
// missing buffer or a real socket error. 0 does not mean that nothing arrived: a read that held
// only cipher start bytes also gives 0.
int Connection::Receive() {
    if (!IsOpen() || !receive_.data)
        return -1;
    const int free = receive_.capacity - receive_.length;
    if (free <= 0) {
        // Nothing is read from the socket here, so a further read event may never come;
        // ResumeReading uses this flag to post one once there is room.
        readSkipped_ = true;
        return 0;
    }
    const int chunk = std::min(free, kMaxReceivePerRead);
    // The free count ignores the consumed bytes in front of the read position. With capacity 1000,
    // offset 300 and length 600, free is 400, but writing would end at 1300, so the data is first
    // moved to the front.
    if (cursorMode_ && cursorOffset_ != 0 && cursorOffset_ + receive_.length + chunk > receive_.capacity)
        CompactReceive();
    uint8_t* fresh = receive_.readPosition + receive_.length;
    const int got = pnet::Recv(socket_, fresh, chunk);
    if (got < 0)
        return pnet::LastError() == pnet::kErrWouldBlock ? 0 : -1;
    if (got == 0)
        return 0;

    // From here plain and kept describe what is left of this read as the start byte and key bytes
    // are stripped off its front.
    uint8_t* plain = fresh;
    int kept = got;
    // The peer's first byte 11 announces its cipher start, whatever our own setting.
    if (!plainFraming_ && bytesReceived_ == 0 && plain[0] == kCipherStartByte) {
        cipherOn_ = true;
        ++plain;
        --kept;
    }
    // Counts raw bytes, start bytes included, so the test for the start byte above can succeed
    // only on the first read that delivers data.
    bytesReceived_ += got;
    if (cipherOn_) {
        if (keyProgress_ < kCipherKeySize) {
            const int used = AcceptCipherStart(receiveState_, pendingKey_, keyProgress_, plain, kept);
            plain += used;
            kept -= used;
        }
        // Bytes before the key is complete are all pad or key: kept is 0 until then.
        DecipherBytes(receiveState_, plain, plain, static_cast<size_t>(kept));
    }
    // Closes the gap left by stripped start bytes, since the buffer must stay contiguous from
    // readPosition.
    if (plain != fresh && kept > 0)
        std::memmove(fresh, plain, static_cast<size_t>(kept));
    receive_.length += kept;
    // In raw stream mode the arrived bytes become readable at once instead of through a message
    // header.
    if (rawStream_)
        receive_.bytesLeft += kept;
    receive_.tick = os::TickCount();
    intervalReceived_ += kept;
    return kept;
}

// Call after the receive buffer has been drained. The flag is cleared before posting, so one
// skipped read yields one posted event; while the buffer is still full the flag stays set for a
// later call.
void Connection::ResumeReading() {
    if (!readSkipped_ || !IsOpen() || receive_.length >= receive_.capacity)
        return;
    readSkipped_ = false;
    wnd::PostMessage(window_, kSocketNotifyMessage, static_cast<uintptr_t>(socket_),
                     pnet::MakeSelectReply(pnet::FD_READ, 0));
}

// Returns true with a complete message opened for reading, and false when none is ready or the
// link was closed. The receive time-out is checked only when no message was opened.
bool Connection::Poll(bool send) {
    if (send) {
        Flush();
        // Read after the flush: a tick taken before it could lie behind the send tick it just set,
        // and the unsigned difference would then look like a long silence.
        if (os::TickCount() - send_.tick > kKeepAliveIntervalMs)
            SendKeepAlive();
    }
    const uint32_t now = os::TickCount();
    if (ParseHeader()) {
        const int64_t whole = HeaderSize() + receive_.messageLength;
        if (receive_.length >= whole) {
            OpenMessage();
            return true;
        }
        // The receive block can never hold this message: waiting would stall the link for good.
        if (whole > receive_.capacity && IsOpen()) {
            LogPrintf(1, "Message %d of %lld bytes exceeds the receive buffer (%d); closing connection",
                      receive_.messageId, static_cast<long long>(whole), receive_.capacity);
            Close();
            return false;
        }
    }
    // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 it is
    // 32, not a huge value.
    if (IsOpen() && now - receive_.tick > kReceiveTimeoutMs) {
        os::OutputDebugText("Disconnect cause of timeout (5 mins in)");
        Close();
    }
    return false;
}

// Sends as much of the queue as the socket takes. Returns the payload bytes that left, 0 if none
// did or the socket would block, and -1 on a real error. Cipher start bytes are not counted, so a
// call that sent only those returns 0.
int Connection::Flush() {
    if (!IsOpen() || send_.length <= 0 || !send_.data)
        return 0;
    MutexGuard guard(lock_);
    send_.tick = os::TickCount();
    const int queued = send_.length;
    int result = 0;
    int payloadSent = 0;
    CipherState before = sendState_;
    if (!cipherOn_) {
        result = pnet::Send(socket_, send_.data, queued);
        payloadSent = result > 0 ? result : 0;
    } else {
        if (bytesSent_ == 0) {
            if (sendState_.w[0] != 0)
                os::OutputDebugText("*** Faulty Key ***\n");
            uint8_t key[kCipherKeySize];
            int n = 0;
            startPending_[n++] = kCipherStartByte;
            n += MakeCipherStartBody(CipherRandomSeed(), CipherRandomSeed(), startPending_ + n, key);
            // The peer has no key yet, so the start body goes out under the state from before the
            // key. Byte 0 stays in clear, because the peer recognises the start by it. Only
            // afterwards does the new key take over.
            EncipherBytes(sendState_, startPending_ + 1, startPending_ + 1, static_cast<size_t>(n - 1));
            sendState_ = CipherStateFromKey(key);
            std::memset(key, 0, sizeof key);
            startPendingLength_ = n;
            // Marks the start as created even if nothing leaves now; otherwise the next flush
            // would make a second start with a different key.
            bytesSent_ = 1;
        }
        // Taken after the key is installed, so the rewind below never returns to the state used
        // for the start body.
        before = sendState_;
        // Unsent start bytes go first: they were enciphered once and must reach the peer unchanged.
        const int startLength = startPendingLength_;
        const int payload = std::min(queued, scratchCapacity_);
        std::memcpy(scratch_, startPending_, static_cast<size_t>(startLength));
        EncipherBytes(sendState_, send_.data, scratch_ + startLength, static_cast<size_t>(payload));
        scratchLength_ = startLength + payload;
        result = pnet::Send(socket_, scratch_, scratchLength_);
        if (result != scratchLength_)
            os::OutputDebugText("*** SHORT WRITE ***");
        // Say 20 start bytes and 100 payload bytes are pending. If 15 leave, 5 start bytes remain
        // and no payload counts as sent. If 50 leave, the start is done and payloadSent is 30.
        if (result > 0) {
            const int startSent = std::min(result, startLength);
            std::memmove(startPending_, startPending_ + startSent, static_cast<size_t>(startLength - startSent));
            startPendingLength_ -= startSent;
            payloadSent = result - startSent;
        }
        if (payloadSent < payload) {
            // Rewind to the state before the payload and step over exactly what left, so the unsent
            // bytes are enciphered again, the same way, by the next flush.
            sendState_ = before;
            // Reads the plain bytes from send_.data, so it must run before the memmove below
            // shifts the queue.
            AdvanceCipher(sendState_, send_.data, static_cast<size_t>(payloadSent));
        }
    }
    if (payloadSent > 0) {
        if (payloadSent < queued)
            std::memmove(send_.data, send_.data + payloadSent, static_cast<size_t>(queued - payloadSent));
        send_.length -= payloadSent;
        bytesSent_ += payloadSent;
        intervalSent_ += payloadSent;
        return payloadSent;
    }
    if (result < 0)
        return pnet::LastError() == pnet::kErrWouldBlock ? 0 : -1;
    return 0;
}

bool Connection::SendKeepAlive() {
    return SendFlag(keepAliveId_);
}

// True means the link was idle and a keep-alive was attempted; the result of the send itself is
// not passed on.
bool Connection::SendKeepAliveIfIdle() {
    if (!IsOpen() || os::TickCount() - send_.tick <= kKeepAliveIntervalMs)
        return false;
    SendKeepAlive();
    return true;
}

// Puts n bytes in front of the unread data, growing the block if needed. A refusal or failed
// allocation returns false and leaves the buffer as it was; n <= 0 succeeds with nothing to do.
bool Connection::PrependReceived(const void* source, int n) {
    if (n <= 0)
        return true;
    if (!source || !receive_.data)
        return false;
    // With >=, at least one byte of capacity stays free. Example: capacity 1000, length 600 and n
    // 500 need 1100, so the block grows to (1000 + 500) * 1.2 = 1800. The sum is done in double so
    // that it cannot overflow int.
    if (static_cast<int64_t>(receive_.length) + n >= receive_.capacity) {
        const int64_t grown = static_cast<int64_t>((static_cast<double>(receive_.capacity) + n) * 1.2);
        if (grown > kMaxReceiveCapacity) {
            LogPrintf(1, "Receive buffer would grow to %lld bytes; refused", static_cast<long long>(grown));
            return false;
        }
        uint8_t* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(grown)));
        if (!block)
            return false;
        // Only the unread bytes are copied, to the start of the new block, which is why
        // cursorOffset_ becomes 0.
        if (receive_.length > 0)
            std::memcpy(block, receive_.readPosition, static_cast<size_t>(receive_.length));
        std::free(receive_.data);
        receive_.data = block;
        receive_.capacity = static_cast<int>(grown);
        receive_.readPosition = block;
        cursorOffset_ = 0;
    } else if (cursorMode_ && cursorOffset_ != 0) {
        // The total fits, but perhaps not behind the consumed bytes; compacting first makes the
        // whole capacity usable for the shift below.
        CompactReceive();
    }
    std::memmove(receive_.readPosition + n, receive_.readPosition, static_cast<size_t>(receive_.length));
    std::memcpy(receive_.readPosition, source, static_cast<size_t>(n));
    receive_.length += n;
    return true;
}

// Forgets the inflated outputs that end at or before the position, compacting both arrays in
// place. An output that ends exactly there has been read completely.
void Connection::PruneInflated(int64_t position) {
    int live = 0;
    for (int i = 0; i < inflateCount_; ++i) {
        if (inflatedEnds_[i] > position) {
            inflatedDepths_[live] = inflatedDepths_[i];
            inflatedEnds_[live++] = inflatedEnds_[i];
        }
    }
    inflateCount_ = live;
}

// Replaces the compressed payload of the open message by its inflated bytes, placed in front of
// the unread data, so the next ParseHeader reads the messages inside as if they had come from the
// socket. Returns true only if the output was added.
bool Connection::InflatePayload() {
    const int n = BytesLeft() < receive_.length ? BytesLeft() : receive_.length;
    if (n <= 0)
        return false;
    // A group that came out of an inflated output is one level deeper than that output.
    PruneInflated(ConsumedTotal());
    // Nested outputs can be live together, so the deepest one decides. It is kept in a local
    // because the second prune below may drop an output that ended with this very group.
    int groupDepth = 0;
    for (int i = 0; i < inflateCount_; ++i)
        groupDepth = std::max(groupDepth, inflatedDepths_[i]);
    if (groupDepth >= kMaxInflateDepth) {
        CloseMessage();
        LogPrintf(5, "Compressed group nested too deep; skipped");
        return false;
    }
    // An outermost group starts a new budget; the groups inside it spend from the same one.
    if (groupDepth == 0) {
        inflateBudgetBytes_ = 0;
        inflateBudgetGroups_ = 0;
    }
    if (inflateBudgetGroups_ >= kInflateBudgetGroups) {
        CloseMessage();
        LogPrintf(5, "Compressed group skipped: its outermost group already unfolded %d groups", inflateBudgetGroups_);
        return false;
    }
    uint8_t* payload = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n) + 1));
    if (!payload)
        return false;
    // The payload must be copied out before CloseMessage, and the message closed before
    // PrependReceived, which inserts at the current read position.
    ReadBytes(payload, n);
    CloseMessage();

    // The group is consumed: its output goes in front of what follows, at this stream position.
    const int64_t at = ConsumedTotal();
    PruneInflated(at);
    uLongf size = 2ul * static_cast<uLongf>(n) < kInflateFirstSize ? kInflateFirstSize : 2ul * static_cast<uLongf>(n);
    int result = Z_MEM_ERROR;
    for (;;) {
        uint8_t* output = static_cast<uint8_t*>(std::malloc(size));
        if (!output) {
            // Nothing was added, so this is a failure, not a success.
            result = Z_MEM_ERROR;
            break;
        }
        uLongf produced = size;
        result = uncompress(output, &produced, payload, static_cast<uLong>(n));
        if (result == Z_OK && inflateBudgetBytes_ + static_cast<int64_t>(produced) > kInflateBudgetBytes) {
            LogPrintf(5, "Compressed group skipped: its outermost group would unfold past %lld bytes",
                      static_cast<long long>(kInflateBudgetBytes));
            std::free(output);
            std::free(payload);
            return false;
        }
        if (result == Z_OK) {
            // Charged as soon as inflation succeeds, even if the output then cannot be added.
            ++inflateBudgetGroups_;
            inflateBudgetBytes_ += static_cast<int64_t>(produced);
            if (inflateCount_ < kMaxInflateDepth && PrependReceived(output, static_cast<int>(produced))) {
                // Everything not yet read moves back by the output's length, the enclosing outputs' ends too.
                for (int i = 0; i < inflateCount_; ++i)
                    inflatedEnds_[i] += static_cast<int64_t>(produced);
                // Example: at 1000, an output of 300 bytes ends at 1300, and an enclosing output
                // that ended at 1500 now ends at 1800.
                inflatedEnds_[inflateCount_] = at + static_cast<int64_t>(produced);
                inflatedDepths_[inflateCount_++] = groupDepth + 1;
            } else
                result = Z_MEM_ERROR;
        }
        std::free(output);
        // Only Z_BUF_ERROR, an output block too small, is worth another try with double the size.
        // The limit is tested before doubling, so the last try can use up to twice
        // kInflateMaxRetrySize.
        if (result != Z_BUF_ERROR || size > kInflateMaxRetrySize)
            break;
        size *= 2;
    }
    std::free(payload);
    if (result != Z_OK)
        LogPrintf(5, "Compressed group could not be inflated (%d)", result);
    return result == Z_OK;
}

// Starts the connect on a worker thread and returns whether it started. A second call is refused
// until FinishBackgroundConnect has removed the thread object.
bool Connection::ConnectInBackground(const char* host, int port) {
    // A longer name would be cut and so name another host: refuse it instead.
    if (!host || connectThread_ || std::strlen(host) >= static_cast<size_t>(kHostSize))
        return false;
    // The worker reads host_ and port_ after this call may have returned, so it cannot rely on the
    // caller's string.
    BoundedStrCopy(host_, host, kHostSize);
    port_ = port;
    connectThread_ = new os::Thread;
    {
        MutexGuard guard(lock_);
        connecting_ = true;
        backgroundDone_ = false;
        backgroundSocket_ = pnet::kInvalidSocket;
    }
    const bool started = connectThread_->Start([this](const std::atomic<bool>&) {
        // No window is given, so no socket events are requested yet; FinishBackgroundConnect does
        // that once it has taken over the socket.
        const pnet::Socket s = ConnectSocket(host_, port_, nullptr, 0, 0);
        MutexGuard guard(lock_);
        backgroundSocket_ = s;
        // Set under the same lock as the socket, so whoever sees the flag also sees the final
        // socket value.
        backgroundDone_ = true;
    });
    if (!started) {
        delete connectThread_;
        connectThread_ = nullptr;
        MutexGuard guard(lock_);
        connecting_ = false;
    }
    return started;
}

// Stays true after the worker is done, until FinishBackgroundConnect collects the result.
bool Connection::IsConnecting() {
    MutexGuard guard(lock_);
    return connecting_;
}

// Meant to be called repeatedly: false means no background connect is running or it has not ended
// yet. True means it ended, not that it succeeded; after a failure socket_ is unchanged, so IsOpen
// has to be checked.
bool Connection::FinishBackgroundConnect() {
    {
        MutexGuard guard(lock_);
        if (!connectThread_ || !backgroundDone_)
            return false;
    }
    connectThread_->Join(kConnectTimeoutMs);
    delete connectThread_;
    connectThread_ = nullptr;
    MutexGuard guard(lock_);
    connecting_ = false;
    if (backgroundSocket_ != pnet::kInvalidSocket) {
        if (IsOpen())
            CloseSocket(socket_);
        socket_ = backgroundSocket_;
        // Ownership moves to socket_, so the socket is released by Close and not a second time
        // through backgroundSocket_.
        backgroundSocket_ = pnet::kInvalidSocket;
        SelectReadClose(socket_, window_);
    }
    return true;
}
