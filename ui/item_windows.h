// What the item code and the UI manager's item entry points call in the windows built above them (the pack, gear,
// vault, merchant, corpse, trainer, recipes, companion bags, trade, the vehicle equipment list, the action bars, the
// weapon HUD and the player, the chat's link insert), and the record maker of the entry points. Their owners fill
// the table at start-up; a null entry does what the callers give for a missing window: nothing, no item, false.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"

class InventorySlot;
class ItemSlot;
struct ItemAction;
struct ItemRecord;
struct Glyph;

// The windows a drop brings to the front.
enum class ItemWindow : uint8_t { kPack, kGear, kVault, kMountInventory };

// One entry of the abilities trainer's list.
struct TrainerEntry {
    uint8_t slot = 0;
    int32_t id = 0;
    char name[128] = {};
    char description[256] = {};
    uint16_t icon = 0;
    int32_t value1 = 0, value2 = 0, value3 = 0, value4 = 0;
    int32_t firstKey = 0, firstValue = 0;
    int32_t cost12 = 0, cost14 = 0;
};

// The values a UI manager entry point gives a new record (what the message does not carry keeps these defaults).
struct ItemEntryValues {
    int32_t itemId = 0;
    int32_t owner = 0;  // the record's base id
    const char* name = nullptr;
    int32_t templateId = 0;
    int32_t charges = 0;
    int32_t location = 0;
    int32_t ammoType = 0;
    uint32_t properties = 0;
    int32_t category = 0;
    uint16_t count = 0;
    uint8_t condition = 0;
    uint8_t minCondition = 0;
    uint32_t stateFlags = 0;
    int32_t value = 0;
    int32_t grade = 0;
    int32_t extraValue = 0;
    uint16_t fatigue = 0xFFFF;  // none
    UID crafter;
    uint32_t dye = 0;  // taken only by a dyeable item
};

struct ItemWindowLinks {
    // ---- Records of the UI manager's entry points (filled with the item records)
    // A new record from the values (null without memory); freed through ItemRecordOps().free.
    ItemRecord* (*makeRecord)(const ItemEntryValues& values) = nullptr;
    // When the held record is of the values' owner under another item id, takes only their count, condition and
    // value and answers true (carriesAction: whether it carries an action); otherwise leaves it and answers false.
    bool (*refreshHeldRecord)(ItemRecord& held, const ItemEntryValues& values, bool* carriesAction) = nullptr;

    // ---- Pack (slots are the pack's indices)
    void (*packSetItem)(int32_t slot, const ItemRecord& record) = nullptr;
    void (*packClearSlot)(int32_t slot) = nullptr;
    ItemRecord* (*packItem)(int32_t slot) = nullptr;
    ItemRecord* (*packFindById)(int32_t itemId, int32_t* slot) = nullptr;
    void (*packSetTabCount)(int32_t count) = nullptr;
    // Ends the slot's pending move, giving back what it held back.
    void (*packCancelPendingMove)(int32_t slot) = nullptr;
    // Adds the count the slot held back for its move to the item and redraws it.
    void (*packRestoreHeldBack)(int32_t slot) = nullptr;
    void (*packMoveItem)(int32_t from, int32_t to) = nullptr;
    void (*packRefreshSlot)(int32_t countDelta, int32_t slot, bool countChanged, bool flagsChanged) = nullptr;
    void (*packRefreshSlotItem)(int32_t slot, int32_t mode) = nullptr;

    // ---- Gear (slots 0-29; vanity: the vanity set)
    void (*gearSetItem)(int32_t slot, const ItemRecord& record, bool vanity) = nullptr;
    void (*gearClearSlot)(int32_t slot, bool vanity) = nullptr;
    ItemRecord* (*gearItem)(int32_t slot) = nullptr;
    void (*gearCancelPendingMove)(int32_t slot, bool vanity) = nullptr;
    void (*gearMoveSlotItem)(int32_t to, int32_t from) = nullptr;
    void (*gearRefreshSlot)(int32_t slot) = nullptr;
    // The gear slots whose items occupy the slot mask, the first and the second match (null: none).
    void (*gearComparisons)(int32_t slotMask, ItemSlot** first, ItemSlot** second) = nullptr;

    // ---- Vault (second: the shared vault)
    void (*vaultClose)() = nullptr;
    void (*vaultOpen)(const UID& vault, bool second) = nullptr;
    void (*vaultSetCapacity)(int32_t capacity, bool second) = nullptr;
    void (*vaultSetItem)(int32_t slot, const ItemRecord& record, bool second) = nullptr;
    void (*vaultClearSlot)(int32_t slot, bool second) = nullptr;
    ItemRecord* (*vaultItem)(int32_t slot) = nullptr;
    void (*vaultCancelPendingMove)(int32_t slot) = nullptr;
    void (*vaultTakeItem)(int32_t slot) = nullptr;
    void (*vaultMoveItem)(int32_t from, int32_t to) = nullptr;
    void (*vaultUpdateSlot)(int32_t slot, int32_t value) = nullptr;

    // ---- Merchant (buyback: the buy-back list)
    void (*merchantClose)() = nullptr;
    void (*merchantOpen)(const UID& merchant, int32_t priceFactor) = nullptr;
    bool (*merchantVisible)() = nullptr;
    void (*merchantSetItem)(int32_t slot, const ItemRecord& record, int32_t cost, uint16_t value1, uint16_t value2,
                            bool buyback) = nullptr;
    void (*merchantClearSlot)(int32_t slot, bool buyback) = nullptr;

    // ---- Corpse loot
    bool (*corpseVisible)() = nullptr;
    void (*corpseClose)() = nullptr;
    void (*corpseSetItem)(int32_t slot, const ItemRecord& record) = nullptr;
    void (*corpseClearSlot)(int32_t slot) = nullptr;
    // Binds the window to the corpse and, when it was not shown, shows it (an empty corpse closes it again).
    void (*corpseOpen)(const UID& corpse, bool anyFound) = nullptr;

    // ---- Abilities trainer
    void (*trainerClose)() = nullptr;
    void (*trainerOpen)(const UID& trainer) = nullptr;
    void (*trainerAddEntry)(const TrainerEntry& entry) = nullptr;
    void (*trainerFinish)() = nullptr;

    // ---- Recipes
    bool (*recipesVisible)() = nullptr;
    void (*recipesRefresh)() = nullptr;

    // ---- Companion bags (container 3: the mount or vehicle, 11: the pet) and the vehicle equipment list
    ItemRecord* (*companionItem)(int32_t container, int32_t slot) = nullptr;
    void (*companionRefreshSlot)(int32_t container, int32_t slot) = nullptr;
    void (*companionSetItem)(int32_t container, int32_t slot, const ItemRecord& record) = nullptr;
    // Removes the slot's item and hands it over (null for an empty slot).
    ItemRecord* (*companionTakeItem)(int32_t container, int32_t slot) = nullptr;
    void (*companionSwapSlots)(int32_t container, int32_t first, int32_t second) = nullptr;
    // Empties the slot (the weapon HUD's ammunition follows).
    void (*companionClearSlot)(int32_t container, int32_t slot) = nullptr;
    // Gives a pending split count back to its slot.
    void (*companionCancelSplit)(int32_t container) = nullptr;
    ItemRecord* (*vehicleEquipment)(int32_t slot) = nullptr;

    // ---- Trade (slots are the trade window's: the partner's offers from 8)
    void (*tradeSetItem)(int32_t slot, const ItemRecord& record) = nullptr;
    void (*tradeClearSlot)(int32_t slot) = nullptr;

    // ---- Bringing a window to the front after a drop
    void (*bringToFront)(ItemWindow window) = nullptr;

    // ---- Action bars
    // Clears every action-bar slot showing the action.
    void (*releaseBarAction)(const ItemAction* action) = nullptr;
    void (*refreshBarItem)(int32_t itemId) = nullptr;

    // ---- Weapon HUD and the player
    void (*setWeapons)(const ItemRecord* right, const ItemRecord* left) = nullptr;
    // kind 0 the count, 1 the charges; true when the HUD shows the slot.
    bool (*updateAmmo)(int32_t slot, int32_t amount, int32_t kind) = nullptr;
    void (*updateVehicleAmmo)(int32_t charges) = nullptr;
    // The vehicle's weapon (its equipment slot 27) shown on the HUD; null clears it.
    void (*setVehicleWeapon)(const ItemRecord* record) = nullptr;
    // A hand or head slot was filled (record) or emptied (null).
    void (*handSlotEquipped)(const ItemRecord* record, int32_t slot) = nullptr;
    // charSlot -1: the local player.
    void (*wieldSlot)(int32_t charSlot, int32_t slot, bool wield) = nullptr;
    void (*playReload)(int32_t charSlot, int32_t slot) = nullptr;
    // which 0 right hand, 1 left hand, 2 the third.
    void (*setHandReadyTime)(int32_t which, double time) = nullptr;
    bool (*takesCharges)(int32_t slot) = nullptr;
    void (*onWeaponChargesChanged)() = nullptr;

    // ---- Chat
    // Inserts a link to the item into the active chat input; false without one.
    bool (*insertChatLink)(const ItemRecord& record) = nullptr;
};

ItemWindowLinks& ItemWindows();
// Every entry back to null (tests).
void ResetItemWindows();
// The "ItemWindows.<entry>" names still null, at most capacity of them; the count of all.
int ItemWindowsMissing(const char** names, int capacity);
