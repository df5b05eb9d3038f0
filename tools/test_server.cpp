// The scripted loopback server used by the transport tests.
#include "tools/test_server.h"

#include <chrono>
#include <cstring>

namespace zxtest {

// Builds and parses little-endian payloads and plays the server end of one client connection. A
// message goes out through Frame, then Encipher when the outgoing cipher is on, then SendBytes.
// Incoming bytes pass through ReadMore, which deciphers them into inbox_, and TakeMessage cuts
// whole messages off its front. Each direction has its own cipher state carried from call to call,
// so bytes must be processed once and in stream order. Listen must succeed before Accept.
MessageBuilder& MessageBuilder::U8(uint8_t v) {
    data_.push_back(v);
    return *this;
}

MessageBuilder& MessageBuilder::U16(uint16_t v) {
    for (int i = 0; i < 2; ++i)
        data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

MessageBuilder& MessageBuilder::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
        data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

MessageBuilder& MessageBuilder::U64(uint64_t v) {
    for (int i = 0; i < 8; ++i)
        data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

MessageBuilder& MessageBuilder::F32(float v) {
    uint32_t bits;
    // Copies the bit pattern rather than converting the value: 1.0f is 0x3F800000 and goes out as
    // 00 00 80 3F.
    std::memcpy(&bits, &v, 4);
    return U32(bits);
}

MessageBuilder& MessageBuilder::F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return U64(bits);
}

MessageBuilder& MessageBuilder::Str(const std::string& s) {
    data_.insert(data_.end(), s.begin(), s.end());
    data_.push_back(0);
    return *this;
}

MessageBuilder& MessageBuilder::Bytes(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    data_.insert(data_.end(), p, p + n);
    return *this;
}

// Folds the bytes from the highest down, so 34 12 gives 0x12, then 0x1234. A value that does not
// fit whole is not read in part: the position jumps to the end, so later numeric reads fail as
// well.
uint64_t MessageReader::LE(int width) {
    if (Left() < static_cast<size_t>(width)) {
        failed_ = true;
        pos_ = data_.size();
        return 0;
    }
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | data_[pos_ + i];
    pos_ += width;
    return v;
}

uint8_t MessageReader::U8() {
    return static_cast<uint8_t>(LE(1));
}
uint16_t MessageReader::U16() {
    return static_cast<uint16_t>(LE(2));
}
uint32_t MessageReader::U32() {
    return static_cast<uint32_t>(LE(4));
}

float MessageReader::F32() {
    const uint32_t bits = U32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

double MessageReader::F64() {
    const uint64_t bits = LE(8);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

std::string MessageReader::Str() {
    std::string s;
    while (pos_ < data_.size() && data_[pos_] != 0)
        s.push_back(static_cast<char>(data_[pos_++]));
    if (pos_ < data_.size())
        ++pos_;
    else
        failed_ = true;
    return s;
}

// ---------------------------------------------------------------------------------------------

TestServer::~TestServer() {
    CloseClient();
    if (listener_ != pnet::kInvalidSocket)
        pnet::CloseSocket(listener_);
}

bool TestServer::Listen(uint16_t port) {
    listener_ = pnet::ListenLoopback(&port_, port);
    return listener_ != pnet::kInvalidSocket;
}

bool TestServer::Accept(uint32_t timeoutMs) {
    CloseClient();
    client_ = pnet::Accept(listener_, timeoutMs);
    return client_ != pnet::kInvalidSocket;
}

// Also runs with no client, to reset the per-connection state before Accept. Zeroing rawReceived_
// lets the next client's first byte be tested for a cipher start again. The cipherOut_ and
// wideLengths_ settings are kept.
void TestServer::CloseClient() {
    if (client_ != pnet::kInvalidSocket)
        pnet::CloseSocket(client_);
    client_ = pnet::kInvalidSocket;
    startSent_ = cipherIn_ = peerClosed_ = false;
    sendState_ = receiveState_ = CipherState{};
    keyProgress_ = -1;
    rawReceived_ = 0;
    inbox_.clear();
}

// The length counts the payload without the header: id 5 with 3 bytes starts 05 00 03 00, or 05 00
// 03 00 00 00 with wide lengths.
std::vector<uint8_t> TestServer::Frame(int id, const std::vector<uint8_t>& payload) const {
    MessageBuilder b;
    b.U16(static_cast<uint16_t>(id));
    if (wideLengths_)
        b.U32(static_cast<uint32_t>(payload.size()));
    else
        b.U16(static_cast<uint16_t>(payload.size()));
    b.Bytes(payload.data(), payload.size());
    return b.Data();
}

std::vector<uint8_t> TestServer::MakeCipherStart(uint32_t padSeed, uint32_t keySeed) {
    uint8_t body[kCipherMaxStartSize];
    uint8_t key[kCipherKeySize];
    const int n = MakeCipherStartBody(padSeed, keySeed, body, key);
    std::vector<uint8_t> out{kCipherStartByte};
    for (int i = 0; i < n; ++i)
        out.push_back(EncipherByte(sendState_, body[i]));
    // Must follow the loop above: the body that carries the key is enciphered under the old state,
    // and only what comes after it uses the key.
    sendState_ = CipherStateFromKey(key);
    startSent_ = true;
    return out;
}

std::vector<uint8_t> TestServer::Encipher(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> out(plain.size());
    EncipherBytes(sendState_, plain.data(), out.data(), plain.size());
    return out;
}

// Repeats because a send may take only part of the bytes. The 3 second limit is checked only when
// a send makes no progress, so a transfer that keeps moving is not cut off.
bool TestServer::SendBytes(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (done < bytes.size()) {
        const int r = pnet::Send(client_, bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (r > 0) {
            done += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && pnet::LastError() != pnet::kErrWouldBlock)
            return false;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pnet::WaitWritable(client_, 100);
    }
    return true;
}

namespace {
TestServer::SendTap g_sendTap = nullptr;
void* g_sendTapContext = nullptr;
}  // namespace

void TestServer::SetSendTap(SendTap tap, void* context) {
    g_sendTap = tap;
    g_sendTapContext = context;
}

bool TestServer::SendMessage(int id, const std::vector<uint8_t>& payload) {
    // The tap sees the plain payload before framing, whether or not the send then succeeds.
    if (g_sendTap)
        g_sendTap(g_sendTapContext, id, payload);
    std::vector<uint8_t> frame = Frame(id, payload);
    if (!cipherOut_)
        return SendBytes(frame);
    std::vector<uint8_t> out;
    // Has to come before Encipher below, because it switches sendState_ to the key that the frame
    // is enciphered with.
    if (!startSent_)
        out = MakeCipherStart(CipherRandomSeed(), CipherRandomSeed());
    const std::vector<uint8_t> body = Encipher(frame);
    out.insert(out.end(), body.begin(), body.end());
    return SendBytes(out);
}

// Does at most one receive. True does not promise new bytes, and false can be a plain timeout, so
// callers check peerClosed_ to recognise a close.
bool TestServer::ReadMore(uint32_t timeoutMs) {
    if (client_ == pnet::kInvalidSocket || peerClosed_)
        return false;
    if (!pnet::WaitReadable(client_, timeoutMs))
        return false;
    uint8_t buffer[4096];
    const int got = pnet::Recv(client_, buffer, sizeof buffer);
    if (got == 0) {
        peerClosed_ = true;
        return false;
    }
    if (got < 0)
        return pnet::LastError() == pnet::kErrWouldBlock;
    const uint8_t* p = buffer;
    int n = got;
    // Only the first byte of a connection can switch the cipher on; later the same value is
    // ordinary data. A plain stream starts with the low byte of its first message id, so that byte
    // must differ from kCipherStartByte.
    if (rawReceived_ == 0 && p[0] == kCipherStartByte) {
        cipherIn_ = true;
        ++p;
        --n;
    }
    rawReceived_ += static_cast<size_t>(got);
    if (cipherIn_) {
        // The start message may arrive over several reads, so its progress is kept in members.
        // Bytes left over after it in the same read already belong to messages.
        if (keyProgress_ < kCipherKeySize) {
            const int used = AcceptCipherStart(receiveState_, pendingKey_, keyProgress_, p, n);
            p += used;
            n -= used;
        }
        std::vector<uint8_t> plain(static_cast<size_t>(n));
        DecipherBytes(receiveState_, p, plain.data(), static_cast<size_t>(n));
        inbox_.insert(inbox_.end(), plain.begin(), plain.end());
    } else {
        inbox_.insert(inbox_.end(), p, p + n);
    }
    return true;
}

bool TestServer::TakeMessage(ReceivedMessage* message) {
    // Fixed before the id is known, so the message 10 that turns wide lengths on is itself still
    // parsed with the old header size.
    const size_t header = wideLengths_ ? 6 : 4;
    if (inbox_.size() < header)
        return false;
    const int id = inbox_[0] | (inbox_[1] << 8);
    size_t length = inbox_[2] | (inbox_[3] << 8);
    if (wideLengths_)
        length |= (size_t(inbox_[4]) << 16) | (size_t(inbox_[5]) << 24);
    // Nothing is removed until the whole message is there, so a partial one waits for more reads.
    // With 4-byte headers, 07 00 02 00 needs 6 bytes in all.
    if (inbox_.size() < header + length)
        return false;
    if (message) {
        message->id = id;
        message->payload.assign(inbox_.begin() + static_cast<long>(header),
                                inbox_.begin() + static_cast<long>(header + length));
    }
    inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<long>(header + length));
    // The client parses and writes 32-bit lengths once it has sent message 10; so do we.
    if (id == 10)
        wideLengths_ = true;
    return true;
}

bool TestServer::Expect(ReceivedMessage* message, uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (TakeMessage(message))
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // Each read gets only the time still left, so a trickle of small reads cannot extend the
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (!ReadMore(static_cast<uint32_t>(left)) && peerClosed_)
            return TakeMessage(message);
    }
}

// A message that does arrive is taken and dropped. A client that closes without one gives true
// early.
bool TestServer::ExpectNothing(uint32_t timeoutMs) {
    return !Expect(nullptr, timeoutMs);
}

// Messages read while waiting stay in inbox_ and can still be taken afterwards.
bool TestServer::ExpectClosed(uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!peerClosed_) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        ReadMore(static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()));
    }
    return true;
}

// A buffered message is handed out before the socket is touched. Otherwise one call takes in at
// most 64 x 4096 = 262144 bytes.
bool TestServer::Poll(ReceivedMessage* message) {
    if (TakeMessage(message))
        return true;
    // A few reads of what is there; bounded, as a read that would block still reports true.
    for (int i = 0; i < 64 && ReadMore(0); ++i) {
    }
    return TakeMessage(message);
}

}  // namespace zxtest
