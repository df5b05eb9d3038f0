// The game connection's message handler (numbers 1000-2999): gating, the table of every game
// message and the cases that feed the world, the player and the windows through GamePorts.
#pragma once

#include <cstdint>

#include "net/messages/game_ports.h"

// Registers GamePacketHandler on the game range with these ports (copied). The shell is required:
// without it nothing is registered (false). Main thread, at start-up.
bool RegisterGamePacketHandler(const GamePorts& ports);
void UnregisterGamePacketHandler();
// The registered ports (for the owners that fill a later port after start-up).
GamePorts* GetGamePorts();

// One game message: the open message on the connection, read in its fixed field order.
void GamePacketHandler(int number, NetManager* manager, Connection* connection);
// The same on any buffer with the message open (replies go to its send side).
void HandleGameMessage(int number, NetManager* manager, PacketBuffer* buffer);

// One row of the message table.
struct GameMessageRow {
    int number;
    const char* name;
    GameFamily family;
    void (*handler)(struct GameCase& c);  // the core cases; null for the later families
};
// The row of a number, or null when the number has no case.
const GameMessageRow* FindGameMessage(int number);
int GameMessageCount();

// The system strings these messages post (number to text), null when unknown.
const char* GameSystemString(int number);

// The time-sync sum (seconds), for tests.
double GetTimeSyncSum();
void ResetTimeSyncSum();
// The names of the game handler's ports and families and of the lobby handlers' context entries that are still
// null ("GamePorts.<port>", "GamePorts.families[<family>]", "LobbyHandlers.<entry>"), at most capacity of them; the
// count of all.
int DispatchPortsMissing(const char** names, int capacity);
