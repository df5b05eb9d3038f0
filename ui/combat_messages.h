// The combat family of game messages: combat results and projectiles, target and weapon values, character
// attributes and resists, the definitions of attributes, actions, knowledges and active effects, the results of
// actions, fatigue restoring, respecs and augmentations. Each message is read in its wire order at the server's data
// version; what it changes goes to the world's characters, the UI manager's definition lists, the chat and, through
// CharacterWindows(), the character windows.
#pragma once

#include <cstdint>

class NetManager;
class PacketBuffer;

// The family handler the game message handler calls (the data version from the network manager).
void CombatMessagesHandler(int number, NetManager* manager, PacketBuffer* buffer);
// One message of the family, open in the buffer, at the data version. False for a number outside the family.
bool HandleCombatMessage(int number, PacketBuffer* buffer, int dataVersion);

// The respec preview's text: kind 0 full, 2 minor; names: the knowledge names of the ids read (null entries: ids
// not in the knowledge list); shown: how many ids the screen takes (see RespecShownCount); cut: the list was cut.
// At most size - 1 characters are written.
void BuildRespecPreviewText(int kind, const char* const* names, int shown, bool cut, char* out, int size);
// How many of count knowledges the preview shows on a screen of that height with that font height; cut is set
// when fewer than count are shown.
int RespecShownCount(int count, int screenHeight, int fontHeight, bool* cut);
