// The team, raid and trade family of game messages: trades (2140-2144), the team (2148-2156) and the raid
// (2300-2311), each read field by field at the server's data version and handed to the group windows or the trade
// window. Team indexes and slots are checked before any lookup, effect counts are bounded by the bytes left.
#pragma once

#include <cstdint>

class NetManager;
class PacketBuffer;

// The family handler the game message handler calls (the data version from the network manager).
void TeamMessagesHandler(int number, NetManager* manager, PacketBuffer* buffer);
// One message of the family, open in the buffer, at the data version. False for a number outside the family.
bool HandleTeamMessage(int number, PacketBuffer* buffer, int dataVersion);
// The refusal text of a team or raid request: system string 300 - result.
void PostTeamResult(int32_t result);
