// The local voice service: accepts connectors from this machine only, logs in the accounts its owner registered,
// keeps channels by SIP address, relays each talker's Opus frames to the other members of its channel and reports
// who speaks. Runs on a thread of its own; the demo service and the voice tests start it in-process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace voicesvc {

// A talker of the service itself: it joins a channel as `account` and speaks a sine tone for onSeconds of every
// periodSeconds, at a fixed position (metres, the service's axes).
struct Talker {
    std::string account;
    std::string channelUri;  // "sip:confctl-7@127.0.0.1:7302"
    float x = 0, y = 0, z = 0;
    double toneHz = 440;
    double onSeconds = 1;
    double periodSeconds = 5;
};

struct Stats {
    uint64_t framesReceived = 0;  // audio frames from connectors
    uint64_t framesRelayed = 0;   // frames sent on to members (one per receiver)
    uint64_t loginsRefused = 0;
    uint64_t peersRefused = 0;  // connections from other hosts
};

class VoiceService {
public:
    VoiceService();
    ~VoiceService();  // Stop
    VoiceService(const VoiceService&) = delete;
    VoiceService& operator=(const VoiceService&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) and starts the thread; false when the port cannot be had or the
    // service already runs.
    bool Start(uint16_t port);
    // Asks the thread to stop and joins it (bounded); every connection is closed.
    void Stop();
    bool Running() const;
    uint16_t Port() const;

    // The account may log in with exactly this credential (a later call replaces it). Thread-safe.
    void RegisterAccount(const std::string& account, const std::string& credential);
    void ForgetAccount(const std::string& account);
    void AddTalker(const Talker& talker);
    Stats GetStats() const;
    // What happened since the last call, one line each, oldest first (at most the last kMaxEventLines are kept):
    // "login <account>", "logout <account>", "join <account> <uri>", "leave <account> <uri>",
    // "speaking <account> 1|0" (as event 28 reports it, on changes), "shutdown <account or connector>".
    // Thread-safe.
    std::vector<std::string> TakeEvents();
    static constexpr size_t kMaxEventLines = 1000;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace voicesvc
