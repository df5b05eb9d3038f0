// A scripted loopback server for tests: accepts a client, runs the cipher exchange, frames and
// sends messages given by the test and hands back the messages the client sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/stream_cipher.h"
#include "platform/net/socket.h"

namespace zxtest {

// Builds a message payload field by field, little-endian, as the client's readers expect it.
class MessageBuilder {
public:
    MessageBuilder& U8(uint8_t v);
    MessageBuilder& U16(uint16_t v);
    MessageBuilder& U32(uint32_t v);
    MessageBuilder& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    MessageBuilder& U64(uint64_t v);
    MessageBuilder& F32(float v);
    MessageBuilder& F64(double v);
    // The characters and a terminator.
    MessageBuilder& Str(const std::string& s);
    MessageBuilder& Bytes(const void* data, size_t n);
    const std::vector<uint8_t>& Data() const { return data_; }

private:
    std::vector<uint8_t> data_;
};

// Reads a received payload back, field by field; reading past the end yields 0 and sets Failed().
class MessageReader {
public:
    explicit MessageReader(const std::vector<uint8_t>& payload) : data_(payload) {}
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    float F32();
    double F64();
    std::string Str();
    size_t Left() const { return data_.size() - pos_; }
    bool Failed() const { return failed_; }

private:
    uint64_t LE(int width);
    const std::vector<uint8_t>& data_;
    size_t pos_ = 0;
    bool failed_ = false;
};

struct ReceivedMessage {
    int id = -1;
    std::vector<uint8_t> payload;
};

class TestServer {
public:
    TestServer() = default;
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Listens on 127.0.0.1 on the port, or a free one for 0.
    bool Listen(uint16_t port = 0);
    uint16_t Port() const { return port_; }
    // Takes the next client within timeoutMs (real time); the previous client is dropped.
    bool Accept(uint32_t timeoutMs = 3000);
    // Closes the client socket (the client sees its peer close).
    void CloseClient();
    pnet::Socket ClientSocket() const { return client_; }

    // While on, the first thing sent is our cipher start and everything after it is enciphered.
    void SetCipher(bool on) { cipherOut_ = on; }
    bool CipherInActive() const { return cipherIn_; }
    // Lengths of the headers we write and parse; switched on by itself once the client sent message 10.
    void SetWideLengths(bool on) { wideLengths_ = on; }
    bool WideLengths() const { return wideLengths_; }

    // Header (16-bit id, 16- or 32-bit length) and payload.
    std::vector<uint8_t> Frame(int id, const std::vector<uint8_t>& payload) const;
    // Our start message (11, then pad, end mark and key enciphered under our zero state); our
    // sending state becomes the key. The caller sends the bytes.
    std::vector<uint8_t> MakeCipherStart(uint32_t padSeed, uint32_t keySeed);
    // Enciphers with our sending state.
    std::vector<uint8_t> Encipher(const std::vector<uint8_t>& plain);
    const CipherState& SendState() const { return sendState_; }
    bool StartSent() const { return startSent_; }

    // Sends bytes exactly as given.
    bool SendBytes(const std::vector<uint8_t>& bytes);
    // Frames, enciphers when the cipher is on (with the start first when due) and sends.
    bool SendMessage(int id, const std::vector<uint8_t>& payload = {});
    // Every message any server of the process sends goes to the tap first, as the client will read it (null: none).
    // Main thread only; lets a tool record what a server says without deciphering it.
    using SendTap = void (*)(void* context, int id, const std::vector<uint8_t>& payload);
    static void SetSendTap(SendTap tap, void* context);

    // The next whole message from the client within timeoutMs (real time); false when none came.
    bool Expect(ReceivedMessage* message, uint32_t timeoutMs = 3000);
    // True when no message arrives within timeoutMs.
    bool ExpectNothing(uint32_t timeoutMs);
    // True when the client closed the connection within timeoutMs.
    bool ExpectClosed(uint32_t timeoutMs = 3000);
    // Without waiting: takes what the socket holds now and hands out the next whole message (false
    // when none is whole yet).
    bool Poll(ReceivedMessage* message);
    // The client has closed its end (seen by a read).
    bool PeerClosed() const { return peerClosed_; }
    bool HasClient() const { return client_ != pnet::kInvalidSocket; }
    // Raw bytes received so far (as they came, before deciphering).
    size_t RawBytesReceived() const { return rawReceived_; }

private:
    bool ReadMore(uint32_t timeoutMs);
    bool TakeMessage(ReceivedMessage* message);

    pnet::Socket listener_ = pnet::kInvalidSocket;
    pnet::Socket client_ = pnet::kInvalidSocket;
    uint16_t port_ = 0;
    bool cipherOut_ = false;
    bool startSent_ = false;
    bool cipherIn_ = false;
    bool wideLengths_ = false;
    bool peerClosed_ = false;
    CipherState sendState_;
    CipherState receiveState_;
    uint8_t pendingKey_[kCipherKeySize] = {};
    int keyProgress_ = -1;
    size_t rawReceived_ = 0;
    std::vector<uint8_t> inbox_;  // plain bytes received and not yet taken
};

}  // namespace zxtest
