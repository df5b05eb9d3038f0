// The lobby protocol's requests, written field by field with the message buffer's writers.
#include "net/messages/lobby_requests.h"

#include <initializer_list>

#include "core/log.h"
#include "net/connection.h"
#include "net/packet_buffer.h"

namespace {

// Turns each lobby request into one or two messages on the caller's buffer, and keeps no state
// between calls. A message with several fields is opened with BeginMessage, filled in a fixed
// order and closed with EndMessage, while one-field and empty messages use a single send call.
// Requests carrying a password or ticket take a CredentialChannel and must pass CheckChannel
// before anything is written. The others take the bare buffer and return false when it is null.
enum : int {
    kMsgGreeting = 0,
    kMsgGoodbye = 3,
    kMsgLogin = 32,
    kMsgGameLogin = 35,
    kMsgSteamLogin = 36,
    kMsgLeaveChatRooms = 51,
    kMsgChatRoomEnter = 53,
    kMsgChatRoomList = 58,
    kMsgSystemEntry = 73,
    kMsgSystemList = 75,
    kMsgChooseCharacter = 91,
    kMsgCreateCharacter = 92,
    kMsgDeleteCharacter = 93,
    kMsgSecurityWordLogin = 100,
    kMsgSecurityWordDisconnect = 105,
    kMsgCharacterSession = 190,
    kMsgChatHail = 700,
    kMsgChatLine = 704,
    kMsgKeepAlive = 1500,
    kMsgGameHail = 2000,
    kMsgSceneDone = 2113,
};

// Flags word of the login requests: bit 4 says a registry tag follows.
constexpr int32_t kLoginFlagRegistryTag = 4;

// The check every request with a secret passes first.
CredentialSend CheckChannel(const CredentialChannel& channel, int number) {
    // Tested before the cipher, so a missing connection is reported as kNoBuffer and not as a
    // refusal, and nothing is logged for it.
    if (!channel.out)
        return CredentialSend::kNoBuffer;
    // With cipherOn and allowPlain both false the caller gets kRefused before it has opened a
    // message, so the buffer is left untouched. The log names the message number only, never the
    // credentials.
    if (!channel.cipherOn && !channel.allowPlain) {
        LogPrintf(1,
                  "Message %d not sent: credentials go only on an enciphered connection (Encoding off, "
                  "AllowPlainLogin not set)",
                  number);
        return CredentialSend::kRefused;
    }
    if (!channel.cipherOn)
        LogPrintf(1, "Warning: message %d sends credentials on a plain connection (AllowPlainLogin=1)", number);
    // Here kSent means only that writing may go ahead; the callers return any other value
    // unchanged.
    return CredentialSend::kSent;
}

// Writes into a message the caller has already opened and will close. The flags word and the
// optional string must agree: tag "ab" gives the client tag, 4, "ab", while a null or empty tag
// gives the client tag and 0, with nothing after.
void WriteLoginTail(PacketBuffer* out, const char* registryTag) {
    const bool tagged = registryTag && registryTag[0];
    out->WriteString(kLoginClientTag);
    out->WriteInt32(tagged ? kLoginFlagRegistryTag : 0);
    if (tagged)
        out->WriteString(registryTag);
}

bool SendInt8s(PacketBuffer* out, int number, std::initializer_list<int8_t> values) {
    if (!out)
        return false;
    out->BeginMessage(number);
    for (int8_t v : values)
        out->WriteInt8(v);
    return out->EndMessage();
}

}  // namespace

// Copies the cipher state at the moment of the call, so build the channel after the cipher is
// switched on; a channel made earlier would still count as plain. A null connection leaves out
// null, which CheckChannel answers with kNoBuffer.
CredentialChannel CredentialChannelFor(Connection* connection, bool allowPlain) {
    CredentialChannel channel;
    channel.out = connection;
    channel.cipherOn = connection && connection->IsCipherOn();
    channel.allowPlain = allowPlain;
    return channel;
}

bool SendGameUserGreeting(PacketBuffer* out) {
    return out && out->SendString(kMsgGreeting, kGameUserGreeting);
}

CredentialSend SendAccountLogin(const CredentialChannel& channel, const char* accountName, const char* password,
                                const char* registryTag) {
    const CredentialSend check = CheckChannel(channel, kMsgLogin);
    if (check != CredentialSend::kSent)
        return check;
    // Not null from here on, because CheckChannel has already turned a missing buffer away.
    PacketBuffer* out = channel.out;
    out->BeginMessage(kMsgLogin);
    out->WriteString(accountName);
    out->WriteString(password);
    WriteLoginTail(out, registryTag);
    out->EndMessage();
    return CredentialSend::kSent;
}

bool SendSteamLogin(PacketBuffer* out, uint64_t steamId, const char* registryTag) {
    if (!out)
        return false;
    out->BeginMessage(kMsgSteamLogin);
    out->WriteUInt64(steamId);
    WriteLoginTail(out, registryTag);
    return out->EndMessage();
}

CredentialSend SendSecurityWordLogin(const CredentialChannel& channel, const char* accountName, const char* password,
                                     const char* securityWord) {
    const CredentialSend check = CheckChannel(channel, kMsgSecurityWordLogin);
    if (check != CredentialSend::kSent)
        return check;
    PacketBuffer* out = channel.out;
    out->BeginMessage(kMsgSecurityWordLogin);
    out->WriteString(accountName);
    out->WriteString(password);
    out->WriteString(securityWord);
    out->EndMessage();
    return CredentialSend::kSent;
}

bool SendSecurityWordDisconnect(PacketBuffer* out) {
    return out && out->SendEmpty(kMsgSecurityWordDisconnect);
}

CredentialSend SendGameLogin(const CredentialChannel& channel, int32_t accountId, const char* gameTicket,
                             bool underWine) {
    const CredentialSend check = CheckChannel(channel, kMsgGameLogin);
    if (check != CredentialSend::kSent)
        return check;
    PacketBuffer* out = channel.out;
    out->BeginMessage(kMsgGameLogin);
    out->WriteInt32(accountId);
    out->WriteString(gameTicket);
    out->WriteInt32(0);
    out->WriteInt32(240);
    // Written as 16 bits between 32-bit neighbours; changing its width would shift the value after
    // it.
    out->WriteInt16(underWine ? 2 : 0);
    out->WriteInt32(6);
    out->EndMessage();
    return CredentialSend::kSent;
}

bool SendSystemListRequest(PacketBuffer* out) {
    return out && out->SendInt32(kMsgSystemList, 1);
}

bool SendSystemEntry(PacketBuffer* out, int32_t systemId, int32_t extra) {
    if (!out)
        return false;
    out->BeginMessage(kMsgSystemEntry);
    out->WriteInt32(systemId);
    // An extra of 0 or below is left out, not sent as 0: system 7 with extra 0 sends just 7, with
    // extra 3 it sends 7, 3.
    if (extra > 0)
        out->WriteInt32(extra);
    return out->EndMessage();
}

bool SendChatRoomListRequest(PacketBuffer* out, int32_t value) {
    return out && out->SendInt32(kMsgChatRoomList, value);
}

bool SendChatRoomEntry(PacketBuffer* out, int32_t roomId) {
    return out && out->SendInt32(kMsgChatRoomEnter, roomId);
}

bool SendChatLine(PacketBuffer* out, const char* text) {
    return out && out->SendString(kMsgChatLine, text ? text : "");
}

bool SendLeaveChatRooms(PacketBuffer* out) {
    return out && out->SendInt32(kMsgLeaveChatRooms, 1);
}

bool SendChooseCharacter(PacketBuffer* out, const char* characterName) {
    if (!out)
        return false;
    // The session message goes ahead of the name. Both results are stored first, so the name is
    // sent even when the first send fails, and true needs both to succeed.
    const bool first = out->SendInt32(kMsgCharacterSession, 1);
    const bool second = out->SendString(kMsgChooseCharacter, characterName);
    return first && second;
}

bool SendDeleteCharacter(PacketBuffer* out, const char* characterName) {
    if (!out)
        return false;
    LogPrintf(5, "UserDel: %s", characterName ? characterName : "");
    return out->SendString(kMsgDeleteCharacter, characterName ? characterName : "");
}

bool SendCreateCharacter(PacketBuffer* out, const char* name, int32_t model, uint8_t scale,
                         const uint8_t (&appearance)[kCreateAppearanceBytes],
                         const uint8_t (&bodyLayers)[kCreateBodyLayerBytes], const int32_t (&items)[kCreateItemRows]) {
    if (!out)
        return false;
    LogPrintf(5, "UserCreate: %s", name ? name : "");
    out->BeginMessage(kMsgCreateCharacter);
    out->WriteString(name ? name : "");
    out->WriteInt32(model);
    out->WriteUInt8(scale);
    // The parameter is a reference to an array, so sizeof gives the full 40 bytes; with a plain
    // pointer it would give the pointer's size.
    out->WriteBytes(appearance, sizeof appearance);
    out->WriteBytes(bodyLayers, sizeof bodyLayers);
    // Empty rows are skipped and their positions are not kept: {5, 0, 9, 0, 0, 0} goes out as 5, 9
    // and then the closing 0.
    for (int32_t item : items)
        if (item > 0)
            out->WriteInt32(item);
    // Ends the list, since no count is written ahead of it. It can't be mistaken for an item
    // because only values above 0 are sent.
    out->WriteInt32(0);
    return out->EndMessage();
}

// Shares message 91 with SendChooseCharacter; only the empty name tells leaving from choosing.
bool SendLeaveToCharacterSelection(PacketBuffer* out) {
    return out && out->SendString(kMsgChooseCharacter, "");
}

// Shares message 190 with SendChooseCharacter, which sends 1 where this sends 0.
bool SendFirstEntry(PacketBuffer* out) {
    return out && out->SendInt32(kMsgCharacterSession, 0);
}

bool SendGameHail(PacketBuffer* out) {
    return out && out->SendInt32(kMsgGameHail, 32);
}

bool SendSceneDone(PacketBuffer* out) {
    return SendInt8s(out, kMsgSceneDone, {0, 1});
}

bool SendGameKeepAlive(PacketBuffer* out) {
    return SendInt8s(out, kMsgKeepAlive, {0});
}

bool SendChatHail(PacketBuffer* out) {
    return out && out->SendEmpty(kMsgChatHail);
}

bool SendGoodbye(PacketBuffer* out) {
    return out && out->SendString(kMsgGoodbye, "");
}
