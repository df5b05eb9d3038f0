// The owned-companion family of game messages: the list of owned mounts, vehicles and pets (2177), their sacks and
// equipment (2192, 2193), item moves into, out of and between them (2194-2196, 2199), command and rename answers
// (2200, 2202) and the tow-cost and paint values (2198, 2203).
#pragma once

class NetManager;
class PacketBuffer;

// The family handler the game message handler calls (the data version from the network manager).
void OwnedMessagesHandler(int number, NetManager* manager, PacketBuffer* buffer);
// One message of the family, open in the buffer, at the data version. False for a number outside the family.
bool HandleOwnedMessage(int number, PacketBuffer* buffer, int dataVersion);
