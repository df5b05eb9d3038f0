// Scripted loopback servers for end-to-end tests of the login road: a list of steps (accept the
// client, expect a message byte for byte, send a message, expect the client to close) run in order
// by Poll, which never blocks, so a test can step the client's real loop and the servers in turn.
// Also the builders of the login service's and the game server's usual answers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/test_server.h"

namespace zxtest {

class ScriptedServer {
public:
    // name appears in failure texts ("login", "game").
    explicit ScriptedServer(std::string name);
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // Listens on 127.0.0.1 with a free port.
    bool Listen();
    uint16_t Port() const { return server_.Port(); }
    // Our direction enciphered (the client's direction follows the client's own setting).
    void SetCipher(bool on) { server_.SetCipher(on); }
    // Messages with this number from the client are dropped wherever they come (a periodic keep-alive), except
    // one that is exactly what the current step expects.
    void IgnoreFromClient(int id) { ignored_.push_back(id); }

    // --- the script, run in the order given
    ScriptedServer& Accept();
    // The next message from the client must have this number and exactly these payload bytes.
    ScriptedServer& Expect(int id, const MessageBuilder& payload = MessageBuilder());
    ScriptedServer& Send(int id, const MessageBuilder& payload = MessageBuilder());
    // The client closes its end; nothing else may arrive before.
    ScriptedServer& ExpectClosed();
    // We close the client's connection.
    ScriptedServer& CloseClient();

    // Runs the steps the client's bytes allow now. False once a step has failed; a message from the
    // client after the last step is a failure too.
    bool Poll();
    bool Done() const { return next_ == steps_.size() && failure_.empty(); }
    bool Failed() const { return !failure_.empty(); }
    // The first failure: the step, what was expected and what came.
    const std::string& Failure() const { return failure_; }
    size_t StepsRun() const { return next_; }
    TestServer& Server() { return server_; }

private:
    enum class StepKind { kAccept, kExpect, kSend, kExpectClosed, kCloseClient };
    struct Step {
        StepKind kind;
        int id;
        std::vector<uint8_t> payload;
    };
    // Takes the next message from the client that is not ignored; false when none is whole yet.
    bool NextMessage(ReceivedMessage* message);
    void Fail(const std::string& what);
    std::string Describe(const Step& step) const;

    std::string name_;
    TestServer server_;
    std::vector<Step> steps_;
    std::vector<int> ignored_;
    size_t next_ = 0;
    std::string failure_;
};

// Hex dump of bytes ("01 0a ff"), for failure texts.
std::string HexBytes(const std::vector<uint8_t>& bytes);

// --- what the client sends, as the protocol defines it (independent of the client's own writers)
MessageBuilder ClientGreeting();  // 0
MessageBuilder ClientLogin(const std::string& account, const std::string& password,
                           const std::string& registryTag = "");                                       // 32
MessageBuilder ClientGameLogin(int32_t accountId, const std::string& ticket, bool underWine = false);  // 35
MessageBuilder ClientSystemEntry(int32_t systemId, int32_t extra = 0);                                 // 73
MessageBuilder ClientGoodbye();                                                                        // 3
MessageBuilder ClientChatRoomList();                                                                   // 58
MessageBuilder ClientChatRoomEntry(int32_t roomId);                                                    // 53
MessageBuilder ClientChatLine(const std::string& text);                                                // 704
MessageBuilder ClientLeaveChat();                                                                      // 51
MessageBuilder ClientChooseCharacterSession();                                                         // 190
MessageBuilder ClientChooseCharacter(const std::string& name);                                         // 91
MessageBuilder ClientDeleteCharacter(const std::string& name);                                         // 93
// 92: name, model, scale, 40 appearance bytes, 26 body-layer bytes, the items (each above 0), int32 0.
MessageBuilder ClientCreateCharacter(const std::string& name, int32_t model, uint8_t scale,
                                     const std::vector<uint8_t>& appearance, const std::vector<uint8_t>& bodyLayers,
                                     const std::vector<int32_t>& items);

// --- what the servers answer
struct ServerListEntry {
    int32_t id;
    int32_t users;
    int32_t flags;
    std::string name;
    std::string description;
};
struct CharacterEntry {
    int32_t model;
    std::string name;
    // What the character wears: {equipment slot 0-31, bolt-on model}; the other slots are empty.
    std::vector<std::pair<int, int32_t>> boltOns = {};
};
MessageBuilder LoginAnswer(int32_t result, int32_t value2 = 0);                                        // 32
MessageBuilder OnlineAnswer(uint8_t status = 1);                                                       // 50
MessageBuilder SystemListAnswer(const std::vector<ServerListEntry>& systems);                          // 75
MessageBuilder SystemAddressAnswer(const std::string& host, int32_t port, const std::string& ticket);  // 73
MessageBuilder GameLoginAnswer(int32_t serverVersion);                                                 // 35
// 73 -8: the system is queued (first and second queue numbers, the wait in seconds).
MessageBuilder SystemQueuedAnswer(int32_t first, int32_t second, int32_t waitSeconds);
struct ChatRoomEntry {
    int32_t id;
    int32_t users;
    int32_t flags;
    std::string name;
};
MessageBuilder ChatRoomListAnswer(const std::vector<ChatRoomEntry>& rooms);             // 58
MessageBuilder ChatNameAnswer(const std::string& name);                                 // 701
MessageBuilder ChatUserAnswer(int32_t idLow, int32_t idHigh, const std::string& name);  // 702
MessageBuilder ChatLineAnswer(int32_t idLow, int32_t idHigh, const std::string& text);  // 704
// 90 at the given server version (5 and later carry the slot count first).
MessageBuilder CharacterListAnswer(int version, int slots, const std::vector<CharacterEntry>& characters);

}  // namespace zxtest
