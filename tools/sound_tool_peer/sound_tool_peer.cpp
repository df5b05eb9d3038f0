// The sound tool stand-in over the scripted loopback server.
#include "tools/sound_tool_peer/sound_tool_peer.h"

#include <chrono>

namespace tools {

using zxtest::MessageBuilder;
using zxtest::ReceivedMessage;

// Plays the tool's side of the link for a test: it takes the client's messages from a loopback
// server, logs them and sends requests back. Everything received passes through Take, which
// appends to one log that is never trimmed. Expect walks this log with a cursor, while ExpectType
// and Count search it from the start. Call Listen and accept a client before exchanging messages.
bool SoundToolPeer::Listen(uint16_t port) {
    return server_.Listen(port);
}

bool SoundToolPeer::Take(ReceivedMessage* message, uint32_t timeoutMs) {
    // Zero means a poll without waiting, which Poll relies on to end its loop.
    const bool got = timeoutMs ? server_.Expect(message, timeoutMs) : server_.Poll(message);
    // The link's lengths stay 16-bit: the game server's switch after a message 10 does not apply to the tool.
    server_.SetWideLengths(false);
    if (got)
        received_.push_back(*message);
    return got;
}

// Messages logged earlier by Poll or ExpectType are handed out first, in order of arrival, before
// any waiting.
bool SoundToolPeer::Expect(ReceivedMessage* message, uint32_t timeoutMs) {
    if (handedOut_ < received_.size()) {
        *message = received_[handedOut_++];
        return true;
    }
    if (!Take(message, timeoutMs))
        return false;
    // The log had been handed out in full, so the new message is its last and the cursor moves to
    // the end.
    handedOut_ = received_.size();
    return true;
}

int SoundToolPeer::Poll() {
    int n = 0;
    ReceivedMessage m;
    while (Take(&m, 0))
        ++n;
    return n;
}

// Leaves the cursor alone: a repeated call returns the same first match, and Expect can still hand
// that message out. With a zero timeout only the log is searched.
bool SoundToolPeer::ExpectType(int type, ReceivedMessage* message, uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (const ReceivedMessage& m : received_)
            if (m.id == type) {
                *message = m;
                return true;
            }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        ReceivedMessage m;
        // Less than a millisecond left rounds down to 0, which would turn the wait into a poll, so
        // at least 1 is passed.
        if (!Take(&m, uint32_t(left > 0 ? left : 1)))
            return false;
    }
}

// Counts only what has been logged, including messages already handed out; call Poll first to take
// in what is waiting.
int SoundToolPeer::Count(int type) const {
    int n = 0;
    for (const ReceivedMessage& m : received_)
        n += m.id == type;
    return n;
}

bool SoundToolPeer::RequestVariable(int32_t instance, const std::string& name, int32_t provider, int32_t owner) {
    return server_.SendMessage(4, MessageBuilder().I32(instance).Str(name).I32(provider).I32(owner).Data());
}

bool SoundToolPeer::InstanceEnded(int32_t instance, int32_t provider, int32_t owner) {
    return server_.SendMessage(11, MessageBuilder().I32(instance).I32(provider).I32(owner).Data());
}

bool SoundToolPeer::TrackObject(int32_t trackingId, int32_t object, int32_t node) {
    return server_.SendMessage(13, MessageBuilder().I32(trackingId).I32(object).I32(node).Data());
}

bool SoundToolPeer::StopTracking(int32_t trackingId) {
    return server_.SendMessage(14, MessageBuilder().I32(trackingId).Data());
}

bool SoundToolPeer::QueryOcclusion(int32_t queryId, float x, float y, float z) {
    return server_.SendMessage(18, MessageBuilder().I32(queryId).F32(x).F32(y).F32(z).Data());
}

bool SoundToolPeer::ListBegins() {
    return server_.SendMessage(23);
}

bool SoundToolPeer::ListItem(int32_t value, const std::string& name) {
    return server_.SendMessage(24, MessageBuilder().I32(value).Str(name).Data());
}

bool SoundToolPeer::ListEnds() {
    return server_.SendMessage(25);
}

}  // namespace tools
