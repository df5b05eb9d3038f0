// The items family of game messages: the pack, gear, vault, merchant, corpse and trainer lists, item updates, item
// definitions and the results of the player's item moves. Each message is read in its wire order at the server's
// data version; the records go to the windows through the item windows' table.
#pragma once

class NetManager;
class PacketBuffer;

// The family handler the game message handler calls (the data version from the network manager).
void ItemMessagesHandler(int number, NetManager* manager, PacketBuffer* buffer);
// One message of the family, open in the buffer, at the data version. False for a number outside the family.
bool HandleItemMessage(int number, PacketBuffer* buffer, int dataVersion);
