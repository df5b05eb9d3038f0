// The voice service's wire protocol (our own): frames of [u32 body length][u8 kind][body], little-endian, over
// loopback TCP. Texts are [u16 length][bytes]. The client backend and tools/voice_service both read and write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace voice::wire {

constexpr uint32_t kMaxFrameBody = 2048;  // every frame's body, whatever its kind
constexpr size_t kMaxText = 255;          // every text field (handles, URIs, names, credentials)
constexpr size_t kMaxOpusBytes = 1275;    // the largest Opus packet
constexpr uint16_t kDefaultPort = 7302;   // when the domain names no port (this client's choice)
constexpr int kSampleRate = 48000;
constexpr int kFrameSamples = 960;  // 20 ms at 48 kHz, mono

enum Kind : uint8_t {
    kKindRequest = 1,   // client -> service
    kKindAudioOut = 2,  // client -> service: a captured frame of the transmit session
    kKindTalkEnd = 3,   // client -> service: the local voice stopped
    kKindResponse = 10,
    kKindEvent = 11,
    kKindAudioIn = 12,  // service -> client: another participant's frame
};

// A request, by its response type (voice_api.h). The texts mean, by type:
//   1 connector create: a client name;  2 connector shutdown: a connector handle;
//   3 login: a connector handle, b account name, c credential;  4 logout: a account handle;
//   6 session group create: a account handle;  7 terminate: a group handle;
//   8 add session: a group handle, b channel URI;  9 remove session, 13 set transmit: a session handle, b group;
//   15 set transmit to none: a group handle;  28 position: a session handle, x y z the speaker (metres).
struct RequestFrame {
    uint32_t id = 0;
    uint16_t type = 0;
    std::string a, b, c;
    float x = 0, y = 0, z = 0;
};
struct ResponseFrame {
    uint32_t id = 0;
    uint16_t type = 0;
    int32_t returnCode = 0;
    std::string handle;
};
struct EventFrame {
    uint16_t type = 0;
    std::string sessionGroupHandle, sessionHandle, participantUri;
    uint8_t speaking = 0;
    float energy = 0;
};
// Out: the sender's frame (session and speaker empty, energy = RMS of the captured frame). In: the receiver's session,
// the speaker's URI and position (metres, the service's axes).
struct AudioFrame {
    bool incoming = false;
    std::string sessionHandle, speakerUri;
    float x = 0, y = 0, z = 0;
    float energy = 0;
    uint32_t sequence = 0;
    std::vector<uint8_t> opus;
};
struct TalkEndFrame {};

using Frame = std::variant<RequestFrame, ResponseFrame, EventFrame, AudioFrame, TalkEndFrame>;

// Appends the frame's bytes. Texts longer than kMaxText and payloads longer than kMaxOpusBytes are cut.
void WriteFrame(const Frame& frame, std::vector<uint8_t>* out);

// Splits a byte stream into frames. A frame whose length exceeds kMaxFrameBody, whose kind is unknown or whose body
// does not parse exactly makes the stream bad for good (the connection is then dropped).
class FrameReader {
public:
    enum Result { kNeedMore, kFrame, kBad };
    void Feed(const uint8_t* bytes, size_t count);
    Result Next(Frame* frame);
    bool Bad() const { return bad_; }
    size_t Buffered() const { return buffer_.size() - start_; }

private:
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    bool bad_ = false;
};

// Parses one body of that kind; false when it is malformed.
bool ParseBody(uint8_t kind, const uint8_t* body, size_t size, Frame* frame);

}  // namespace voice::wire
