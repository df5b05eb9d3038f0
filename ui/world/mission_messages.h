// The missions' family of game messages: missions added, removed, offered, updated and rewarded (2033-2038), the
// conversation window opened and closed (2101, 2102) and the map objectives (2210-2212). Every field is read within
// the bytes the message holds.
#pragma once

class NetManager;
class PacketBuffer;

// The family handler the game message handler calls (the data version from the network manager).
void MissionMessagesHandler(int number, NetManager* manager, PacketBuffer* buffer);
// One message of the family, open in the buffer, at the data version. False for a number outside the family.
bool HandleMissionMessage(int number, PacketBuffer* buffer, int dataVersion);
