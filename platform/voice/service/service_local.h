// The service backend's pieces: the service address, the microphone, the players of received voices, and the client
// that ties them to the connection. Only platform/voice and its tests, fuzz target and benchmark include this.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/voice/voice_api.h"
#include "platform/voice/voice_codec.h"
#include "platform/voice/voice_protocol.h"

struct OpusDecoder;

namespace voice::service {

// The service named by a connector's account-management URL ("https://www.<host>[:port]/api2"; the scheme, the
// "www." label and the path are dropped). Only loopback hosts are accepted: 127.x.x.x, "localhost", "::1" ("[::1]"
// with a port). False for anything else.
struct ServiceAddress {
    std::string host;  // numeric
    bool ipv6 = false;
    uint16_t port = wire::kDefaultPort;
};
bool ParseServiceAddress(const std::string& url, ServiceAddress* address);

// The microphone: the capture device (48 kHz mono), a sine test source or silence. Frames are 20 ms.
class Capture {
public:
    explicit Capture(const std::string& source);
    ~Capture();
    void Start();
    void Stop();
    // Appends the whole 20 ms frames captured since the last call (at most maxFrames; older ones are dropped).
    void TakeFrames(std::vector<std::vector<float>>* frames, int maxFrames);

private:
    enum Kind { kDevice, kTone, kSilence } kind_ = kSilence;
    double toneHz_ = 0;
    double phase_ = 0;
    double startSeconds_ = 0;
    int64_t framesMade_ = 0;
    bool running_ = false;
    void* device_ = nullptr;  // the OpenAL capture device
};

// One remote talker: its decoder and the PCM waiting for the audio system to pull.
class Speaker {
public:
    Speaker();
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;
    // Decodes one Opus packet into the queue; false when it does not decode. The queue keeps at most one second.
    bool Decode(const uint8_t* packet, size_t size);
    // Fills `count` samples from the queue, silence where it ran dry.
    void Read(int16_t* out, size_t count);
    size_t Queued();

    audio::Sound* sound = nullptr;
    audio::Channel* channel = nullptr;
    double lastHeard = 0;

private:
    OpusDecoder* decoder_ = nullptr;
    std::mutex mutex_;  // the audio system may pull from its own thread
    std::deque<int16_t> queue_;
};

// The received voices: a speaker per participant URI (at most kMaxSpeakers), each played as a raw 16-bit mono stream
// of the audio system at its position and the speaker volume.
class Playback {
public:
    static constexpr size_t kMaxSpeakers = 16;
    explicit Playback(audio::System* system);  // null: made through the selected audio backend when first needed
    ~Playback();
    // One received frame: position in the service's axes (metres). False when it was dropped.
    bool Receive(const std::string& speakerUri, float x, float y, float z, const uint8_t* opus, size_t size);
    void SetVolume(int level);  // 0..100, 50 is the voice as sent
    void Clear();               // every speaker gone (logout, shutdown, lost connection)
    void Update();              // drives the audio system when it is our own
    Speaker* Find(const std::string& speakerUri);
    size_t Count() const { return speakers_.size(); }

private:
    audio::System* System();
    void Release(Speaker& speaker);
    audio::System* system_;
    bool own_ = false;
    float volume_ = 1.0f;
    std::map<std::string, std::unique_ptr<Speaker>> speakers_;
};

// A connector over the voice service.
class ServiceClient final : public Client {
public:
    ServiceClient(audio::System* playback, const std::string& captureSource);
    ~ServiceClient() override;
    bool IssueRequest(const Request& request) override;
    bool GetMessage(Message* message) override;
    // Bytes as the service sent them (the connection's reader; also the fuzz target's way in).
    void HandleIncoming(const uint8_t* bytes, size_t count);
    Playback& GetPlayback() { return playback_; }

private:
    struct Pending {
        int responseType;
        std::string cookie;
        int slotCookie;
        std::string sessionHandle;  // of set-transmit and remove-session requests
    };
    void Pump();
    void Send(const wire::Frame& frame, bool droppable);
    void Flush();
    void Disconnect();
    void Local(const Request& request, int returnCode, int micLevel = 0, int speakerLevel = 0);
    void OnResponse(const wire::ResponseFrame& frame);
    void PumpCapture();
    bool Connect(const ServiceAddress& address);

    int fd_ = -1;
    wire::FrameReader reader_;
    std::vector<uint8_t> out_;
    uint32_t nextId_ = 1;
    std::map<uint32_t, Pending> pending_;
    std::deque<Message> messages_;
    std::string txSession_;  // the session the microphone transmits to ("" none)
    bool muted_ = false;
    bool talking_ = false;
    int micLevel_ = 50, speakerLevel_ = 50;
    uint32_t sequence_ = 0;
    FrameEncoder encoder_;
    Capture capture_;
    Playback playback_;
};

}  // namespace voice::service
