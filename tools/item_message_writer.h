// Writers of the item messages' bodies as a game server sends them (test fixtures and the demo service).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/test_server.h"

namespace zxtest {

// The body of message 2018 (after its request id). Each optional group is written when its present bit is set.
struct DefineItemBody {
    std::string name, description;
    int32_t slotMask = 0, requiredSlots = 0, weight = 0;
    uint32_t itemFlags = 0;
    int32_t reserved = 0, itemLevel = 0;
    uint32_t present = 0;
    int32_t ammoCapacity = 0, ammoType = 0;                  // 0x1
    std::vector<std::pair<int, int32_t>> damage;             // 0x2: (type index, value); the mask is made from them
    int32_t attackRate = 0;                                  // 0x2
    std::vector<std::pair<int, int32_t>> resists;            // 0x4
    std::vector<std::pair<int32_t, int32_t>> attackSkills;   // 0x8
    std::vector<std::pair<int32_t, int32_t>> defenseSkills;  // 0x10
    std::vector<std::pair<int32_t, int32_t>> requirements;   // 0x20
    std::vector<std::pair<int32_t, int32_t>> modifiers;      // 0x40
    int32_t delay = 0, reload = 0, scope = 0;                // 0x80, 0x100, 0x200
    uint32_t triggerBits = 0;                                // 0x400
    std::string effectName, effectText;                      // 0x400
    int32_t chargeTime = 0, knowledgeId = 0;                 // 0x400
    uint16_t maxRange = 0;                                   // 0x800
    int32_t categoryFlag = 0;                                // 0x1000
    std::string category;                                    // 0x1000
    int32_t attackSkillValue = 0;                            // 0x4000
    int32_t extra = 0;                                       // 0x10000
};
// Writes the body as a server of that data version sends it (the two dropped bytes at 12-25, the item level from
// 12, the knowledge id from 29).
void WriteDefineItem(MessageBuilder& m, const DefineItemBody& body, int dataVersion);

// One pack entry of message 2019 (a full one; itemId 0 writes an empty entry).
struct PackEntry {
    uint8_t slot = 0;
    int32_t itemId = 0, baseId = 0;
    std::string name;
    int32_t model = 0, charges = 0, ammoType = 0, location = 0;
    uint32_t properties = 0;
    uint32_t valueF = 0;  // colour flags
    int32_t actionId = 0, actionValue1 = 0, actionValue2 = 0;
    std::string actionName;
    uint8_t condition = 0, minCondition = 0;
    uint16_t count = 0;
    uint32_t stateFlags = 0;
    int32_t category = 0, value = 0;
    uint16_t grade = 0, fatigue = 0;
    int32_t extraValue = 0;
    uint32_t dye1 = 0, dye2 = 0;
    uint32_t crafterLow = 0, crafterHigh = 0;
    std::vector<std::pair<int32_t, int32_t>> modifiers;
    std::vector<int32_t> bonusDamage;  // empty or 20 values
    int32_t apSpent = 0, apCap = 0, damageAugments = 0;
};
void WritePackEntry(MessageBuilder& m, const PackEntry& e, int dataVersion);

// One equipped entry of message 2020 (slot and item id first).
struct GearEntry {
    uint8_t slot = 0;
    int32_t itemId = 0, baseId = 0;
    std::string name;
    int32_t model = 0, charges = 0, equipMask = 0, ammoType = 0, category = 0;
    uint32_t properties = 0;
    uint8_t loaded = 0, ammoKind = 0;
    uint16_t ammoCount = 0;
    int32_t ammoId = 0;
    int32_t actionId = 0, actionValue1 = 0, actionValue2 = 0;
    std::string actionName;
    uint8_t condition = 0, minCondition = 0;
    uint16_t count = 0;
    uint32_t stateFlags = 0;
    int32_t equipValue = 0;
    uint16_t fatigue = 0;
    int32_t grade = 0, extraValue = 0;
    uint16_t handValue = 0;
    uint32_t crafterLow = 0, crafterHigh = 0, dye = 0;
    std::vector<std::pair<int32_t, int32_t>> modifiers;
    std::vector<int32_t> bonusDamage;
    int32_t apSpent = 0, apCap = 0, damageAugments = 0;
};
void WriteGearEntry(MessageBuilder& m, const GearEntry& e, int dataVersion);

}  // namespace zxtest
