// A loopback stand-in of the sound designer's tool: listens on 127.0.0.1, frames messages with a 16-bit type and a
// 16-bit length, records every message the client sends and sends the tool's requests (4, 11, 13, 14, 18, 23-25).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/test_server.h"

namespace tools {

class SoundToolPeer {
public:
    // Listens on the port (0: a free one).
    bool Listen(uint16_t port = 0);
    uint16_t Port() const { return server_.Port(); }
    bool Accept(uint32_t timeoutMs = 3000) { return server_.Accept(timeoutMs); }
    void Close() { server_.CloseClient(); }
    bool HasClient() const { return server_.HasClient(); }

    // The next message the client sent within timeoutMs (real time), also kept in Received(); false when none came.
    bool Expect(zxtest::ReceivedMessage* message, uint32_t timeoutMs = 3000);
    // Without waiting: every whole message the socket holds now goes into Received(); the number taken.
    int Poll();
    // The first message of a type received so far (waiting up to timeoutMs for it); false when none came.
    bool ExpectType(int type, zxtest::ReceivedMessage* message, uint32_t timeoutMs = 3000);
    const std::vector<zxtest::ReceivedMessage>& Received() const { return received_; }
    int Count(int type) const;
    bool PeerClosed() const { return server_.PeerClosed(); }

    // The tool's requests.
    bool RequestVariable(int32_t instance, const std::string& name, int32_t provider, int32_t owner);  // 4
    bool InstanceEnded(int32_t instance, int32_t provider, int32_t owner);                            // 11
    bool TrackObject(int32_t trackingId, int32_t object, int32_t node);                                // 13
    bool StopTracking(int32_t trackingId);                                                             // 14
    bool QueryOcclusion(int32_t queryId, float x, float y, float z);                                   // 18
    bool ListBegins();                                                                                 // 23
    bool ListItem(int32_t value, const std::string& name);                                             // 24
    bool ListEnds();                                                                                   // 25
    // Any bytes as they stand (framing tests).
    bool SendRaw(const std::vector<uint8_t>& bytes) { return server_.SendBytes(bytes); }
    bool Send(int type, const std::vector<uint8_t>& payload) { return server_.SendMessage(type, payload); }

private:
    bool Take(zxtest::ReceivedMessage* message, uint32_t timeoutMs);

    zxtest::TestServer server_;
    std::vector<zxtest::ReceivedMessage> received_;
    size_t handedOut_ = 0;
};

}  // namespace tools
