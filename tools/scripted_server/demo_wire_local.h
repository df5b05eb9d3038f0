// What several parts of the demo server share on the wire: the game message numbers more than one part sends or
// answers, the high words of the player's and the server characters' ids, and the attribute values they read. Only
// tools/scripted_server includes this.
#pragma once

#include <cstdint>

namespace zxtest {

// Game messages.
enum : int {
    kCharacterBoltons = 2010,
    kCharAttribute = 2015,
    kSackItems = 2019,
    kEquipItems = 2020,
    kWearSackItem = 2023,
    kEquipToSack = 2024,
    kBuy = 2054,
    kQuestorOpen = 2101,  // talking to a character
    kDefineAction = 2106,
    kDoAction = 2107,
    kAddKnowledge = 2146,
    kScoreboard = 2312,
};

// The high words of the ids: the player's characters, the server's characters.
inline constexpr uint32_t kPlayerUidHigh = 0x00000007u;
inline constexpr uint32_t kServerUidHigh = 0xA0000001u;
// A character's status bit: alive.
inline constexpr int32_t kStatusAlive = 0x1;
// The action category of an item's actions.
inline constexpr uint8_t kItemActionCategory = 3;

}  // namespace zxtest
