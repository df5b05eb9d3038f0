// Scripted loopback servers and the builders of the login road's messages.
#include "tools/scripted_server.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace zxtest {

// Plays a fixed script of steps against one client on a loopback server, and builds the message
// payloads such scripts expect and send. The chainable calls only append to steps_; nothing
// happens on the connection until Poll works through them in order, with next_ marking the current
// step. The first mismatch lands in failure_ and halts the script for good. The free functions
// below it hold no state: each writes its fields in a fixed order into a MessageBuilder, whose
// bytes a step copies when it is added.
ScriptedServer::ScriptedServer(std::string name) : name_(std::move(name)) {}

bool ScriptedServer::Listen() {
    return server_.Listen();
}

ScriptedServer& ScriptedServer::Accept() {
    steps_.push_back({StepKind::kAccept, 0, {}});
    return *this;
}

ScriptedServer& ScriptedServer::Expect(int id, const MessageBuilder& payload) {
    steps_.push_back({StepKind::kExpect, id, payload.Data()});
    return *this;
}

ScriptedServer& ScriptedServer::Send(int id, const MessageBuilder& payload) {
    steps_.push_back({StepKind::kSend, id, payload.Data()});
    return *this;
}

ScriptedServer& ScriptedServer::ExpectClosed() {
    steps_.push_back({StepKind::kExpectClosed, 0, {}});
    return *this;
}

ScriptedServer& ScriptedServer::CloseClient() {
    steps_.push_back({StepKind::kCloseClient, 0, {}});
    return *this;
}

// Takes the step number from next_, not from the step itself, so it must be called before next_
// moves on. Numbers start at 0. The head is cut at 95 characters if the name is long.
std::string ScriptedServer::Describe(const Step& step) const {
    char head[96];
    snprintf(head, sizeof head, "%s server, step %zu: ", name_.c_str(), next_);
    switch (step.kind) {
        case StepKind::kAccept:
            return std::string(head) + "accept";
        case StepKind::kExpect:
            return std::string(head) + "expect " + std::to_string(step.id) + " [" + HexBytes(step.payload) + "]";
        case StepKind::kSend:
            return std::string(head) + "send " + std::to_string(step.id);
        case StepKind::kExpectClosed:
            return std::string(head) + "expect close";
        case StepKind::kCloseClient:
            return std::string(head) + "close";
    }
    return head;
}

// Keeps the first failure only, since later ones would mostly follow from it and hide the cause.
void ScriptedServer::Fail(const std::string& what) {
    if (failure_.empty())
        failure_ = what;
}

// Takes messages from the server until one matters to the script. Those whose id is in ignored_
// are consumed and dropped, so false means that nothing relevant is waiting now, not that nothing
// came.
bool ScriptedServer::NextMessage(ReceivedMessage* message) {
    while (server_.Poll(message)) {
        if (std::find(ignored_.begin(), ignored_.end(), message->id) == ignored_.end())
            return true;
        // An ignored number still answers the step that expects exactly this message.
        if (next_ < steps_.size() && steps_[next_].kind == StepKind::kExpect && steps_[next_].id == message->id &&
            steps_[next_].payload == message->payload)
            return true;
    }
    return false;
}

// Runs as many steps as can finish now and returns at the first one that must wait, so the caller
// has to call it repeatedly. True means no failure so far, not that the script is done. After a
// failure the loop is never entered again and each call returns false.
bool ScriptedServer::Poll() {
    while (failure_.empty()) {
        if (next_ == steps_.size()) {
            // Past the script: anything more from the client is unexpected.
            ReceivedMessage extra;
            if (server_.HasClient() && NextMessage(&extra))
                Fail(name_ + " server: unexpected message " + std::to_string(extra.id) + " [" +
                     HexBytes(extra.payload) + "] after the script ended");
            break;
        }
        const Step& step = steps_[next_];
        bool advanced = false;
        switch (step.kind) {
            case StepKind::kAccept:
                advanced = server_.Accept(0);
                break;
            case StepKind::kSend:
                if (!server_.SendMessage(step.id, step.payload))
                    Fail(Describe(step) + ": the send failed");
                // Set even when the send failed: the check on failure_ below keeps next_ where it
                // is, and the loop condition then ends the run.
                advanced = true;
                break;
            case StepKind::kCloseClient:
                server_.CloseClient();
                advanced = true;
                break;
            case StepKind::kExpect: {
                ReceivedMessage got;
                if (NextMessage(&got)) {
                    // Id and payload must both match exactly, byte for byte.
                    if (got.id != step.id || got.payload != step.payload)
                        Fail(Describe(step) + ", got " + std::to_string(got.id) + " [" + HexBytes(got.payload) + "]");
                    advanced = true;
                } else if (server_.PeerClosed()) {
                    // Looked at only once no message is left, so a client that sends the expected
                    // message and closes at once still passes this step.
                    Fail(Describe(step) + ", but the client closed the connection");
                }
                break;
            }
            case StepKind::kExpectClosed: {
                ReceivedMessage got;
                // A message still waiting counts as a failure even if the client has closed after
                // it; ignored ids are skipped by NextMessage.
                if (NextMessage(&got))
                    Fail(Describe(step) + ", got " + std::to_string(got.id) + " [" + HexBytes(got.payload) + "]");
                else
                    advanced = server_.PeerClosed();
                break;
            }
        }
        if (!advanced)
            break;
        // On failure next_ stays on the step that failed.
        if (failure_.empty())
            ++next_;
    }
    return failure_.empty();
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
    std::string out;
    // Room for the longest piece: a space, two digits and the terminating null.
    char hex[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The space goes before each byte but the first, so the bytes 10 and 255 give "0a ff" and
        // an empty vector gives an empty string.
        snprintf(hex, sizeof hex, i ? " %02x" : "%02x", bytes[i]);
        out += hex;
    }
    return out;
}

MessageBuilder ClientGreeting() {
    return MessageBuilder().Str("-GAME_USER-");
}

MessageBuilder ClientLogin(const std::string& account, const std::string& password, const std::string& registryTag) {
    MessageBuilder m;
    // The number after "AAA" announces the optional tag: 0 with no string after it, or 4 followed
    // by the tag. The 4 is fixed and does not follow the tag's length.
    m.Str(account).Str(password).Str("AAA").I32(registryTag.empty() ? 0 : 4);
    if (!registryTag.empty())
        m.Str(registryTag);
    return m;
}

MessageBuilder ClientGameLogin(int32_t accountId, const std::string& ticket, bool underWine) {
    return MessageBuilder().I32(accountId).Str(ticket).I32(0).I32(240).U16(underWine ? 2 : 0).I32(6);
}

MessageBuilder ClientSystemEntry(int32_t systemId, int32_t extra) {
    MessageBuilder m;
    m.I32(systemId);
    // A zero or negative extra is left out altogether, which makes the message shorter rather than
    // writing a 0.
    if (extra > 0)
        m.I32(extra);
    return m;
}

MessageBuilder ClientGoodbye() {
    return MessageBuilder().U8(0);
}

MessageBuilder ClientChatRoomList() {
    return MessageBuilder().I32(1);
}

MessageBuilder ClientChatRoomEntry(int32_t roomId) {
    return MessageBuilder().I32(roomId);
}

MessageBuilder ClientChatLine(const std::string& text) {
    return MessageBuilder().Str(text);
}

MessageBuilder ClientLeaveChat() {
    return MessageBuilder().I32(1);
}

MessageBuilder ClientChooseCharacterSession() {
    return MessageBuilder().I32(1);
}

MessageBuilder ClientChooseCharacter(const std::string& name) {
    return MessageBuilder().Str(name);
}

MessageBuilder ClientDeleteCharacter(const std::string& name) {
    return MessageBuilder().Str(name);
}

MessageBuilder ClientCreateCharacter(const std::string& name, int32_t model, uint8_t scale,
                                     const std::vector<uint8_t>& appearance, const std::vector<uint8_t>& bodyLayers,
                                     const std::vector<int32_t>& items) {
    MessageBuilder m;
    m.Str(name).I32(model).U8(scale);
    // One block of 66 bytes: appearance fills offsets 0 to 39 and bodyLayers 40 to 65. Shorter
    // input leaves zeros behind it and longer input is cut, so the items always start at the same
    // distance after the scale.
    std::vector<uint8_t> bytes(40 + 26, 0);
    std::copy_n(appearance.begin(), std::min<size_t>(appearance.size(), 40), bytes.begin());
    std::copy_n(bodyLayers.begin(), std::min<size_t>(bodyLayers.size(), 26), bytes.begin() + 40);
    m.Bytes(bytes.data(), bytes.size());
    for (int32_t item : items)
        m.I32(item);
    // The items carry no count; this 0 closes the list and is written even when there are none.
    return m.I32(0);
}

MessageBuilder LoginAnswer(int32_t result, int32_t value2) {
    MessageBuilder m;
    m.I32(result);
    // The second value follows only a positive result; for 0 or less the answer is the result
    // alone.
    if (result > 0)
        m.I32(value2);
    return m;
}

MessageBuilder OnlineAnswer(uint8_t status) {
    return MessageBuilder().U8(status);
}

MessageBuilder SystemListAnswer(const std::vector<ServerListEntry>& systems) {
    MessageBuilder m;
    // The count comes first and must equal the number of entries written after it.
    m.I32(static_cast<int32_t>(systems.size()));
    for (const ServerListEntry& s : systems)
        m.I32(s.id).I32(s.users).I32(s.flags).Str(s.name).Str(s.description);
    return m;
}

MessageBuilder SystemAddressAnswer(const std::string& host, int32_t port, const std::string& ticket) {
    return MessageBuilder().I32(0).Str(host).I32(port).Str(ticket);
}

MessageBuilder GameLoginAnswer(int32_t serverVersion) {
    return MessageBuilder().I32(0).I32(0).I32(serverVersion);
}

MessageBuilder SystemQueuedAnswer(int32_t first, int32_t second, int32_t waitSeconds) {
    // Leads with -8 where SystemAddressAnswer leads with 0, so the first number tells the two
    // answers apart.
    return MessageBuilder().I32(-8).I32(first).I32(second).I32(waitSeconds);
}

MessageBuilder ChatRoomListAnswer(const std::vector<ChatRoomEntry>& rooms) {
    MessageBuilder m;
    m.I32(static_cast<int32_t>(rooms.size()));
    for (const ChatRoomEntry& r : rooms)
        m.I32(r.id).I32(r.users).I32(r.flags).Str(r.name);
    return m;
}

MessageBuilder ChatNameAnswer(const std::string& name) {
    return MessageBuilder().Str(name);
}

MessageBuilder ChatUserAnswer(int32_t idLow, int32_t idHigh, const std::string& name) {
    return MessageBuilder().I32(idLow).I32(idHigh).Str(name);
}

MessageBuilder ChatLineAnswer(int32_t idLow, int32_t idHigh, const std::string& text) {
    return MessageBuilder().I32(idLow).I32(idHigh).Str(text);
}

// The layout depends on version: from 4 on, each bolt-on is followed by an extra 0, and from 5 on,
// the slot count leads the message. Version 4 thus has the pairs but no slot byte.
MessageBuilder CharacterListAnswer(int version, int slots, const std::vector<CharacterEntry>& characters) {
    MessageBuilder m;
    if (version >= 5)
        m.U8(static_cast<uint8_t>(slots));
    for (const CharacterEntry& c : characters) {
        m.I32(c.model).Str(c.name);
        const std::vector<uint8_t> appearance(40 + 26, 0);
        m.Bytes(appearance.data(), appearance.size());
        int32_t boltOns[32] = {};
        // Spreads the sparse slot and model pairs over 32 fixed places. Unnamed slots stay 0,
        // slots outside 0 to 31 are dropped, and if a slot appears twice the later model wins.
        for (const auto& [slot, model] : c.boltOns)
            if (slot >= 0 && slot < 32)
                boltOns[slot] = model;
        for (int32_t boltOn : boltOns) {
            m.I32(boltOn);
            if (version >= 4)
                m.I32(0);
        }
    }
    // Stands where the next character's model would be and ends the list, as no character count is
    // sent. An empty list is just this 0, after the slot byte if there is one.
    m.I32(0);
    return m;
}

}  // namespace zxtest
