// The item tooltip's content: the lines built from an item's details and its record, laid out in a column 290
// pixels wide (labels on the left, values from x 110, lists in two columns or flowing), before any window exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/entities/uid.h"

struct ItemDetails;

// What the tooltip shows of the item record.
struct ItemTooltipInfo {
    uint8_t condition = 0;
    uint8_t minCondition = 0;
    uint16_t fatigue = 0xFFFF;
    int32_t charges = 0;
    uint16_t count = 0;
    uint32_t stateFlags = 0;
    int32_t itemId = 0;
    uint32_t dyeWord = 0;
    UID crafter;
    int32_t modifierCount = 0;
    const int32_t* modifierKeys = nullptr;
    const int32_t* modifierValues = nullptr;
    const int32_t* bonusDamage = nullptr;  // 20 entries or null
};

// Where the builder asks about the player, the lists and the fonts. A null entry answers none (no knowledge, no
// ammunition type, no name) and widths of 6 pixels a character, heights of one 18-pixel line.
struct TooltipSources {
    int32_t dataVersion = 0;
    bool groundDrops = false;
    bool debugIds = false;  // the local player's flag 0x400
    int32_t playerLevel = 0;
    bool (*knowsKnowledge)(int32_t id) = nullptr;
    // The name of an ammunition type ("_@@_" while it has none); null when the list has no such type.
    const char* (*ammoTypeName)(int32_t id) = nullptr;
    // The name of a skill or attribute; null when unknown.
    const char* (*attributeName)(int32_t id) = nullptr;
    // An attribute's current value without its bonus part.
    int32_t (*attributeBase)(int32_t id) = nullptr;
    const char* (*playerName)(const UID& uid) = nullptr;
    // Entry index of the "custom" palette as red, green, blue; false when missing.
    bool (*customColour)(int32_t index, uint8_t rgb[3]) = nullptr;
    int32_t (*textWidth)(const char* text) = nullptr;
    int32_t (*textHeight)(const char* text, int32_t width) = nullptr;
};

enum class TooltipColour : uint8_t { kTitle, kLabel, kValue, kBonus, kRed, kSwatch };

struct TooltipLine {
    enum Kind : uint8_t { kText, kWrapped, kSwatch };
    Kind kind = kText;
    std::string text;
    TooltipColour colour = TooltipColour::kValue;
    int32_t x = 0, y = 0, width = 0, height = 18;
    int32_t style = 0;           // 2: the name line
    uint8_t rgb[3] = {0, 0, 0};  // a swatch's colour
    int32_t role = 0;            // kRole* below
};

// Lines a window keeps a handle on.
enum : int32_t { kRoleNone = 0, kRoleName, kRolePrefix, kRoleDescription, kRoleEffectText, kRoleCrafter };

struct TooltipContent {
    std::vector<TooltipLine> lines;
    int32_t height = 0;  // the cursor's y at the end
};

// The lines for the details and the item; descriptionOverride (when not empty) replaces the description, prefix
// (when not empty) opens the tooltip.
TooltipContent BuildTooltipLines(const ItemDetails& details, const ItemTooltipInfo& info,
                                 const char* descriptionOverride, bool categoryFlag, const char* prefix,
                                 const TooltipSources& sources);

// The slot names by bit and the damage type names by index.
extern const char* const kItemSlotNames[32];
extern const char* const kDamageTypeNames[20];
