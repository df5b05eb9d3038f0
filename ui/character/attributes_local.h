// What the attributes window's two files share: the player attributes it reads, its message numbers, colours and
// sound codes, and small tests on definitions. Only ui/character includes this. Main thread only.
#pragma once

#include <cstdint>

struct AttributeEntry;

namespace attrs {

inline constexpr uint8_t kInWorld = 11;  // the game state while playing
// The player's attributes: unspent AP, total AP, AP not counted against the level cap, level, respec points and full
// respecs.
inline constexpr int32_t kUnspentAp = 18, kTotalAp = 19, kSpentAdjust = 20, kLevel = 31, kRespecPoints = 221,
                         kFullRespecs = 222;
inline constexpr int32_t kHiddenFlag = 0x4;
inline constexpr int kMsgRespec = 2316;
// The Message Window's earned-AP and skill-acquired notices: sound codes and UI colours.
inline constexpr uint32_t kEarnedSound = 4, kSkillSound = 5;
inline constexpr int32_t kEarnedColour = 227, kSkillColour = 226;

bool IsRowType(char type);
char DetailType(const AttributeEntry* def);
// The definition's formula uses the attribute.
bool UsesAttribute(const AttributeEntry* def, int32_t attribute);

}  // namespace attrs
