// The requests of the lobby protocol as the client sends them: one function per message, each
// writing one whole message on the given buffer (a Connection in the program).
#pragma once

#include <cstdint>

class Connection;
class PacketBuffer;

// The fixed tag this client sends in every login request (agreed with the login service).
inline constexpr char kLoginClientTag[] = "AAA";
// The text of the first message on every newly connected connection.
inline constexpr char kGameUserGreeting[] = "-GAME_USER-";

// Where a request that carries a secret (password, security word, game ticket) may go: only on an
// enciphered connection, unless the user's configuration explicitly allows plain logins.
struct CredentialChannel {
    PacketBuffer* out = nullptr;
    bool cipherOn = false;
    bool allowPlain = false;  // appconfig.ini AllowPlainLogin=1
};
// The channel of a connection: its own cipher state decides.
CredentialChannel CredentialChannelFor(Connection* connection, bool allowPlain);

enum class CredentialSend {
    kSent,     // written (with a logged warning when the connection is plain)
    kRefused,  // not written: plain connection and plain logins not allowed (logged at level 1)
    kNoBuffer  // no connection
};

// 0: "-GAME_USER-".
bool SendGameUserGreeting(PacketBuffer* out);
// 32: account name, password, client tag, flags (4 when registryTag is not empty), [registryTag].
CredentialSend SendAccountLogin(const CredentialChannel& channel, const char* accountName, const char* password,
                                const char* registryTag);
// 36: Steam id, client tag, flags, [registryTag]. Carries no secret.
bool SendSteamLogin(PacketBuffer* out, uint64_t steamId, const char* registryTag);
// 100: account name, password, security word.
CredentialSend SendSecurityWordLogin(const CredentialChannel& channel, const char* accountName, const char* password,
                                     const char* securityWord);
// 105: after a successful security-word login (no payload).
bool SendSecurityWordDisconnect(PacketBuffer* out);
// 35: account id, game ticket, 0, 240, 2 under Wine (else 0), 6.
CredentialSend SendGameLogin(const CredentialChannel& channel, int32_t accountId, const char* gameTicket,
                             bool underWine);
// 75: the described system list (int32 1).
bool SendSystemListRequest(PacketBuffer* out);
// 73: system id, [extra when above 0].
bool SendSystemEntry(PacketBuffer* out, int32_t systemId, int32_t extra);
// 58: the chat-room list.
bool SendChatRoomListRequest(PacketBuffer* out, int32_t value);
// 53: enter a chat room.
bool SendChatRoomEntry(PacketBuffer* out, int32_t roomId);
// 704: a line typed in the lobby chat (a null text goes as "").
bool SendChatLine(PacketBuffer* out, const char* text);
// 51: leave the lobby chat rooms (int32 1).
bool SendLeaveChatRooms(PacketBuffer* out);
// 190 then 91: choose a character (int32 1, then the name).
bool SendChooseCharacter(PacketBuffer* out, const char* characterName);
// 93: delete a character (its name).
bool SendDeleteCharacter(PacketBuffer* out, const char* characterName);
// 92: create a character: name, int32 model, uint8 scale, the 40 appearance bytes, the 26 body-layer bytes, each of
// the items above 0 (int32, in order) and an int32 0 at the end.
inline constexpr int kCreateAppearanceBytes = 40;
inline constexpr int kCreateBodyLayerBytes = 26;
inline constexpr int kCreateItemRows = 6;
bool SendCreateCharacter(PacketBuffer* out, const char* name, int32_t model, uint8_t scale,
                         const uint8_t (&appearance)[kCreateAppearanceBytes],
                         const uint8_t (&bodyLayers)[kCreateBodyLayerBytes], const int32_t (&items)[kCreateItemRows]);
// 91: leave the world to the character selection (an empty name).
bool SendLeaveToCharacterSelection(PacketBuffer* out);
// 190: first entry into the world (int32 0; skipped by the caller when compression is on).
bool SendFirstEntry(PacketBuffer* out);
// 2000: the game hail (int32 32).
bool SendGameHail(PacketBuffer* out);
// 2113: scene done (int8 0, int8 1).
bool SendSceneDone(PacketBuffer* out);
// 1500: keep-alive on the game connection (int8 0).
bool SendGameKeepAlive(PacketBuffer* out);
// 700: the answer to the lobby chat's greeting (no payload).
bool SendChatHail(PacketBuffer* out);
// 3: goodbye on a connection about to be left (one empty string).
bool SendGoodbye(PacketBuffer* out);
