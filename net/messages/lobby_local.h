// What the handler files of net/messages share: the registered session and shell, the player name size, and the
// bounds checks every counted list passes before its loop.
#pragma once

#include "net/messages/lobby_shell.h"

class Connection;
class NetManager;
struct LobbySession;

struct LobbyHandlerContext {
    LobbySession* session = nullptr;
    ILobbyShell* shell = nullptr;
    RequestTrackerGetter guildTracker = nullptr;
    RequestTrackerGetter auctionTracker = nullptr;
};
LobbyHandlerContext& LobbyContext();
// The registered session and shell, as the handlers use them.
inline LobbySession& Session() {
    return *LobbyContext().session;
}
inline ILobbyShell& Shell() {
    return *LobbyContext().shell;
}

// The size of a player name field in the lobby's messages.
inline constexpr int kPlayerNameSize = 128;

// A list count from the server: true when count entries of at least entryMinBytes each fit in the
// bytes left of the open message; otherwise logs the refusal (naming the message) and returns false.
bool CountFits(Connection* connection, int count, int entryMinBytes, const char* what);

// The handlers, as the dispatch calls them.
void UserPacketHandler(int number, NetManager* manager, Connection* connection);
void ChatPacketHandler(int number, NetManager* manager, Connection* connection);
void MailPacketHandler(int index, NetManager* manager, Connection* connection);
void GuildPacketHandler(int number, NetManager* manager, Connection* connection);

// The parts of UserPacketHandler kept in their own file: profiles, friends, queries, counties and
// the sign-on token. False when the number is not one of theirs.
bool HandleSocialMessage(int number, NetManager* manager, Connection* connection);
