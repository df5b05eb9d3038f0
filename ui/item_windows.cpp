// The item windows' table and the list of its entries still null.
#include "ui/item_windows.h"

#include "core/link_table.h"

namespace {

// Default member initializers make this a constant-initialized table of null pointers, so code
// that runs during static start-up can already fill or test it. The functions below all work on
// this one instance.
ItemWindowLinks g_itemWindowLinks;

// One name for each member of ItemWindowLinks, in the order the struct declares them. The strings
// are tied to the entries by position alone, so a new entry must be added at the same place in
// both lists. Otherwise the names reported after it would belong to other entries.
const char* const kItemWindowNames[] = {
    "ItemWindows.makeRecord",
    "ItemWindows.refreshHeldRecord",
    "ItemWindows.packSetItem",
    "ItemWindows.packClearSlot",
    "ItemWindows.packItem",
    "ItemWindows.packFindById",
    "ItemWindows.packSetTabCount",
    "ItemWindows.packCancelPendingMove",
    "ItemWindows.packRestoreHeldBack",
    "ItemWindows.packMoveItem",
    "ItemWindows.packRefreshSlot",
    "ItemWindows.packRefreshSlotItem",
    "ItemWindows.gearSetItem",
    "ItemWindows.gearClearSlot",
    "ItemWindows.gearItem",
    "ItemWindows.gearCancelPendingMove",
    "ItemWindows.gearMoveSlotItem",
    "ItemWindows.gearRefreshSlot",
    "ItemWindows.gearComparisons",
    "ItemWindows.vaultClose",
    "ItemWindows.vaultOpen",
    "ItemWindows.vaultSetCapacity",
    "ItemWindows.vaultSetItem",
    "ItemWindows.vaultClearSlot",
    "ItemWindows.vaultItem",
    "ItemWindows.vaultCancelPendingMove",
    "ItemWindows.vaultTakeItem",
    "ItemWindows.vaultMoveItem",
    "ItemWindows.vaultUpdateSlot",
    "ItemWindows.merchantClose",
    "ItemWindows.merchantOpen",
    "ItemWindows.merchantVisible",
    "ItemWindows.merchantSetItem",
    "ItemWindows.merchantClearSlot",
    "ItemWindows.corpseVisible",
    "ItemWindows.corpseClose",
    "ItemWindows.corpseSetItem",
    "ItemWindows.corpseClearSlot",
    "ItemWindows.corpseOpen",
    "ItemWindows.trainerClose",
    "ItemWindows.trainerOpen",
    "ItemWindows.trainerAddEntry",
    "ItemWindows.trainerFinish",
    "ItemWindows.recipesVisible",
    "ItemWindows.recipesRefresh",
    "ItemWindows.companionItem",
    "ItemWindows.companionRefreshSlot",
    "ItemWindows.companionSetItem",
    "ItemWindows.companionTakeItem",
    "ItemWindows.companionSwapSlots",
    "ItemWindows.companionClearSlot",
    "ItemWindows.companionCancelSplit",
    "ItemWindows.vehicleEquipment",
    "ItemWindows.tradeSetItem",
    "ItemWindows.tradeClearSlot",
    "ItemWindows.bringToFront",
    "ItemWindows.releaseBarAction",
    "ItemWindows.refreshBarItem",
    "ItemWindows.setWeapons",
    "ItemWindows.updateAmmo",
    "ItemWindows.updateVehicleAmmo",
    "ItemWindows.setVehicleWeapon",
    "ItemWindows.handSlotEquipped",
    "ItemWindows.wieldSlot",
    "ItemWindows.playReload",
    "ItemWindows.setHandReadyTime",
    "ItemWindows.takesCharges",
    "ItemWindows.onWeaponChargesChanged",
    "ItemWindows.insertChatLink",
};

}  // namespace

// Gives the live table by reference: owners assign their entries through it, and callers test an
// entry for null before the call.
ItemWindowLinks& ItemWindows() {
    return g_itemWindowLinks;
}

void ResetItemWindows() {
    // Assigns over the table in place, so references from ItemWindows() stay valid and see the
    // nulls, while a function pointer copied out earlier is unaffected.
    g_itemWindowLinks = ItemWindowLinks{};
}

// The result can be larger than capacity, so a caller may read only the smaller of the two from
// names.
int ItemWindowsMissing(const char** names, int capacity) {
    return linktable::Missing(g_itemWindowLinks, kItemWindowNames, names, capacity, 0);
}
