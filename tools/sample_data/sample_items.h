// The sample items: the object definitions and icons the archive carries for them, and the item definitions the
// demo service answers with. The demo's pack and gear hold them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sample_data {

struct SampleItem {
    int32_t baseId;    // the item definition id (messages 2018, 2059)
    int32_t objectId;  // the model the server sends: objects.db is searched with the whole value
    int32_t iconId;    // "icons\<n>.dds"
    const char* name;
    const char* objectName;    // the definition's CATEGORY
    const char* soundName;     // its TYPE: the "pickup_" and "drop_" sound suffix
    uint32_t colour0;          // a first dye channel when not 0
    uint8_t blue, green, red;  // the icon's texel (alpha 255)
    int32_t slotMask;
    int32_t weight;
    const char* description;
    // A held item's model record and file (the sample rifle's bolt-on), null for items that are never worn.
    const char* model = nullptr;
    const char* file = nullptr;
};

// A dye code of 0x0100 in the coat's model: its icon is tinted with entry 1 of the "clothes" palette.
inline constexpr int32_t kDyedCoatModel = int32_t(0x0100u << 16) | 3002;
inline constexpr SampleItem kSampleItems[] = {
    {1739, 3001, 11, "Bandage", "medical", "cloth", 0, 230, 230, 230, 0, 100, "A clean linen bandage."},
    {1201, kDyedCoatModel, 12, "Field Coat", "clothes", "cloth", 0x808080, 200, 200, 200, 1 << 6, 1800,
     "A long coat for cold marches."},
    {140, 3003, 13, "Long Rifle", "weapons", "rifle", 0, 40, 60, 90, 1 << 27, 4500, "A bolt-action rifle.",
     "rifle01", "bolton\\weapons\\rifle01.v3c"},
    {1300, 3004, 14, "Tonic Flask", "medical", "glass", 0, 60, 160, 60, 0, 300, "Drink to feel better."},
    {1400, 3005, 15, "Rifle Rounds", "ammo", "metal", 0, 180, 150, 60, 0, 20, "Rounds for the long rifle."},
    {1500, 3006, 16, "Dye Kit", "dye", "glass", 0, 220, 80, 40, 0, 50, "Colours a garment in shades of blue."},
    // The rewards of the demo's offered mission.
    {1601, 3007, 17, "Rope", "tools", "cloth", 0, 60, 120, 170, 0, 400, "A coil of hemp rope."},
    {1602, 3008, 18, "Lantern", "tools", "metal", 0, 40, 190, 230, 0, 600, "Burns through the night."},
    {1603, 3009, 19, "Map of the Vale", "tools", "paper", 0, 150, 210, 220, 0, 10, "The vale's roads and wells."},
};
// The shared fallback icon ("icon_1" of the game skin) and the "clothes" palette's first entry.
inline constexpr int32_t kFallbackIcon = 1;
inline constexpr uint8_t kClothesEntry1[3] = {200, 120, 60};  // red, green, blue

// "icons\<n>.dds" of every sample item (64 x 64, 32-bit) and "icons\internal\1.dds".
std::map<std::string, std::vector<uint8_t>> SampleItemFiles();
// The items' records for objects.db.
std::string SampleItemDefinitions();
const SampleItem* FindSampleItem(int32_t baseId);

}  // namespace sample_data
