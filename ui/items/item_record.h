// The item record: one item instance as the server describes it (pack, gear, vault, corpse, trade, merchant), the
// names and dye channels its object definition adds, its icon bitmap and its three optional heap blocks (the item's
// action, the augmentation modifiers, the bonus-damage table).
#pragma once

#include <cstdint>
#include <memory>

#include "game/entities/uid.h"

struct V3DBITMAP;

// The action an item carries: shaped like a known action's definition. Action-bar slots point at the block of the
// item placed on them, so the block is unlinked from the bars before it is freed.
struct ItemAction {
    int32_t actionId = 0;
    int32_t channel = 0;  // the channel mask of the action definition known under actionId (0 when none)
    int32_t actionValue1 = 0;
    int32_t actionValue2 = 0;
    char actionName[128] = {};
    // The cooldown, kept by the action bars.
    double cooldownStart = 0;
    double cooldownEnd = 0;
    uint8_t pending = 0;
    uint8_t coolingDown = 0;
};

// Bits of ItemRecord::properties the client tests.
enum : uint32_t {
    kItemHasAction = 0x4000,
    kItemNotSellable = 0x20000,
    kItemAttunesWhenWorn = 0x80000,
    kItemHasAugments = 0x10000000,
};
// Bits of ItemRecord::colorFlags.
enum : uint32_t {
    kColorWordWhole = 0x80,  // the dye word is sent whole and is not dyeable
    kColorNoDye = 0x200,
};
// Bits of ItemRecord::stateFlags.
enum : uint32_t {
    kStateAttuned = 0x2,
    kStatePrecious = 0x4,
    kStateUpgraded = 0x20,
    kStateOptimized = 0x40,
};
// The dye word's channel-exists bits (channels 1, 2, 3) and the 24 bits of palette indices.
inline constexpr uint32_t kDyeChannelBits = 0x07000000u;
inline constexpr uint32_t kDyeIndexBits = 0x00FFFFFFu;
inline constexpr int kDamageTypes = 20;
inline constexpr uint16_t kNoFatigue = 0xFFFF;

struct ItemRecord {
    int32_t itemId = 0;
    int32_t baseId = 0;   // 0: the record holds no item
    int32_t modelId = 0;  // low 16 bits: object definition; high 16 bits: the icon's dye code
    int32_t equipMask = 0;
    int32_t charges = 0;
    int32_t ammoType = 0;
    uint32_t properties = 0;
    uint32_t colorFlags = 0;
    int32_t category = 0;
    int32_t equipValue = 0;
    int32_t iconId = 0;
    uint32_t stateFlags = 0;
    uint8_t condition = 0;
    uint8_t minCondition = 0;
    uint16_t count = 0;
    int32_t value = 0;
    float unitSellPrice = 0;
    int32_t grade = 0;
    int32_t extraValue = 0;
    uint16_t fatigue = kNoFatigue;
    uint32_t dyeWord = 0;
    UID crafter;
    char name[128] = {};
    char objectName[16] = {};
    char soundName[16] = {};
    int32_t apSpent = 0;
    int32_t apCap = 0;
    int32_t damageAugments = 0;
    int32_t modifierCount = 0;
    int32_t modifierCapacity = 0;
    std::unique_ptr<int32_t[]> modifierKeys;
    std::unique_ptr<int32_t[]> modifierValues;
    std::unique_ptr<int32_t[]> bonusDamage;  // kDamageTypes entries, or null
    std::unique_ptr<ItemAction> action;
    V3DBITMAP* icon = nullptr;
    uint8_t iconOwned = 0;

    ItemRecord() = default;
    ItemRecord(int32_t itemId, int32_t baseId);
    // A deep copy of the blocks; the icon is not copied.
    ItemRecord(const ItemRecord& other);
    ItemRecord& operator=(const ItemRecord& other);
    // Unlinks the action from the action bars before freeing it. The icon is released by ReleaseIcon only.
    ~ItemRecord();

    // Every field back to its default (the blocks freed; the icon pointer forgotten, not released), then the ids.
    void Init(int32_t itemId, int32_t baseId);
    // The copy in its order: properties from the object definition, the plain values, the dye word (the source's,
    // with this record's own channel bits unless the source's word is whole), the crafter, the action, the extras.
    void Assign(const ItemRecord& other);
    // Stores the values (name cut to 127 characters; extraValue 0) and takes the names, icon number and dye
    // channel bits from the object definition of modelId; a missing definition leaves those as they are.
    void SetProperties(int32_t modelId, int32_t charges, const char* name, int32_t equipMask, int32_t ammoType,
                       uint32_t properties, int32_t category, int32_t equipValue);
    bool IsDyeable() const;
    // Stores the dye word (with keepTopByte, the old word's top 8 bits ORed in first); returns the stored word.
    uint32_t SetDyeWord(uint32_t word, bool keepTopByte) {
        dyeWord = keepTopByte ? word | (dyeWord & 0xFF000000u) : word;
        return dyeWord;
    }
    // The low 24 bits of the dye word; the channel bits are kept.
    void SetDye(uint32_t dye) { dyeWord = (dyeWord & ~kDyeIndexBits) | (dye & kDyeIndexBits); }
    void SetName(const char* text);

    void SetAction(int32_t actionId, int32_t value1, int32_t value2, const char* actionName, int32_t channel);
    void CopyAction(const ItemAction& source);
    void ReleaseAction();

    // Takes the two arrays (both or neither); count and capacity become count.
    void SetModifiers(int32_t count, std::unique_ptr<int32_t[]> keys, std::unique_ptr<int32_t[]> values);
    // Room for n pairs (none for n <= 0 or when the arrays cannot be had); count 0.
    void ReserveModifiers(int32_t n);
    bool AddModifier(int32_t key, int32_t value);
    void FreeModifiers();
    // Takes the table (kDamageTypes entries; null allowed).
    void SetBonusDamage(std::unique_ptr<int32_t[]> table);
    // Copies count pairs and the table (null frees this record's table).
    void CopyExtras(int32_t count, const int32_t* keys, const int32_t* values, const int32_t* table);

    // The stack size counted for the id (base id or category) at the minimum grade: 0 when it does not match.
    int32_t CountMatching(int32_t id, int32_t minimumGrade) const;

    // "icons\%d.dds", then "icons\internal\%d.dds"; without either the shared "icon_1" of the interface skin (not
    // owned). A dye code below 0x4000 in the model's high 16 bits tints the icon with that entry of the "clothes"
    // palette. True when an icon file was found and, when dyed, tinted.
    bool LoadIcon();
    // Frees an owned icon (its texture released); a shared one stays referenced.
    void ReleaseIcon();
};

// Clears every action-bar slot that shows the action (before the block is freed); nothing without the bars.
void ReleaseItemFromActionBars(const ItemAction* action);

// Fills the character table's item record operations (copy, free, icon loading) and the item windows' record
// makers of the UI manager's entry points.
void InstallItemRecordOps();
