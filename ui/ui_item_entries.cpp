// The UI manager's item entry points: each hands a temporary record, or its slot arguments, to its window through
// the item windows' table; a window that does not exist (a null entry) leaves the call at nothing.
#include <algorithm>

#include "core/log.h"
#include "game/entities/entity_links.h"
#include "ui/item_windows.h"
#include "ui/ui_manager.h"

namespace {

// Corpse slots 0 to 63 are accepted, and SetCorpseItem drops the rest without a message.
constexpr int32_t kCorpseSlots = 64;
// Trade slots come from the message's byte; the partner's offers start at window slot 8.
constexpr int32_t kTradeSlots = 256;
// Serves both as the offset of the partner's side and as the end of the player's own: partner
// offer 0 lands in window slot 8, offer 5 in slot 13.
constexpr int32_t kPartnerTradeSlots = 8;
// The companion bags' containers.
constexpr int32_t kMountBag = 3;
constexpr int32_t kPetBag = 11;

int32_t Bag(bool pet) {
    return pet ? kPetBag : kMountBag;
}

// Builds the temporary record, gives it to the window and frees it (its action unlinked from the action bars
// first); false when no record could be made.
template <typename Give>
bool HandOver(const ItemEntryValues& values, Give give) {
    const ItemWindowLinks& w = ItemWindows();
    // The release function is fetched before a record is made, so no record is created that could
    // not be freed again.
    auto release = ItemRecordOps().free;
    if (!w.makeRecord || !release)
        return false;
    ItemRecord* record = w.makeRecord(values);
    if (!record) {
        LogPrintf(5, "Item %d: no memory for its record; not shown", values.itemId);
        return false;
    }
    // The record lives only for the length of this call. A window that wants to keep the item has
    // to copy it, since the reference dangles once release has run.
    give(*record);
    release(record);
    return true;
}

// Sets just the identifying values. Everything else keeps the defaults of ItemEntryValues until
// the caller fills it in.
ItemEntryValues Entry(int32_t owner, int32_t itemId, const char* name, int32_t templateId) {
    ItemEntryValues v;
    v.owner = owner;
    v.itemId = itemId;
    v.name = name;
    v.templateId = templateId;
    return v;
}

// The values the pack's and the companion bags' entries share.
ItemEntryValues BagEntry(int32_t owner, int32_t itemId, const char* name, int32_t templateId, int32_t charges,
                         int32_t location, int32_t ammoType, uint32_t properties, int32_t category, uint16_t count) {
    ItemEntryValues v = Entry(owner, itemId, name, templateId);
    v.charges = charges;
    v.location = location;
    v.ammoType = ammoType;
    v.properties = properties;
    v.category = category;
    v.count = count;
    return v;
}

}  // namespace

// Tries to update the record already in the slot and falls back to handing over a new one. Either
// way the result is the pack's own record, or null when the pack has no entry for setting items,
// no record could be made or the slot cannot be read back.
ItemRecord* UIMgr::SetPackItem(int32_t owner, int32_t slot, int32_t itemId, const char* name, int32_t templateId,
                               int32_t charges, int32_t location, int32_t ammoType, uint32_t properties,
                               int32_t category, uint16_t count, int32_t value, int32_t extraValue,
                               uint8_t minCondition, uint8_t condition, uint32_t stateFlags, int32_t grade) {
    const ItemWindowLinks& w = ItemWindows();
    if (!w.packSetItem)
        return nullptr;
    ItemEntryValues v =
        BagEntry(owner, itemId, name, templateId, charges, location, ammoType, properties, category, count);
    v.value = value;
    v.extraValue = extraValue;
    v.minCondition = minCondition;
    v.condition = condition;
    v.stateFlags = stateFlags;
    v.grade = grade;
    // Without packItem there is no held record to look at, so the item always takes the hand-over
    // path.
    ItemRecord* held = w.packItem ? w.packItem(slot) : nullptr;
    bool carriesAction = false;
    // A true result means the held record has taken the new values, so packSetItem is skipped and
    // the slot only needs redrawing. carriesAction is an output of the same call and counts only
    // when it succeeds.
    if (held && w.refreshHeldRecord && w.refreshHeldRecord(*held, v, &carriesAction)) {
        if (w.packRefreshSlot)
            w.packRefreshSlot(0, slot, false, false);
        // The bars' slots are not matched to a base id: every item slot takes the pack's counts again.
        if (carriesAction)
            RefreshActionBarItems(nullptr);
        return held;
    }
    if (!HandOver(v, [&](const ItemRecord& r) { w.packSetItem(slot, r); }))
        return nullptr;
    // The temporary record is already freed here, so the slot is asked for the record the pack
    // holds now.
    return w.packItem ? w.packItem(slot) : nullptr;
}

ItemRecord* UIMgr::GetPackSlot(int32_t slot) {
    const ItemWindowLinks& w = ItemWindows();
    return w.packItem ? w.packItem(slot) : nullptr;
}

void UIMgr::SetMerchantItem(int32_t slot, int32_t owner, int32_t itemId, const char* name, int32_t templateId,
                            int32_t price, int32_t count, int32_t condition, bool buyback) {
    auto set = ItemWindows().merchantSetItem;
    if (!set)
        return;
    ItemEntryValues v = Entry(owner, itemId, name, templateId);
    // Only the low 16 bits survive: a count of 65537 becomes 1. The window gets this same reduced
    // count as its separate argument.
    v.count = uint16_t(count & 0xFFFF);
    // Conditions of 1 and below leave the record's default. Larger ones are capped to fit a byte,
    // so 300 is stored as 255, while the window's own argument below still receives 300.
    if (condition > 1)
        v.condition = uint8_t(std::min(condition, 255));
    v.value = price;
    // The price travels twice, as the record's value and as an argument of its own, so both have
    // to be set from the same number.
    HandOver(v, [&](const ItemRecord& r) { set(slot, r, price, v.count, uint16_t(condition), buyback); });
}

void UIMgr::RemoveMerchantItem(int32_t slot, bool buyback) {
    if (auto clear = ItemWindows().merchantClearSlot)
        clear(slot, buyback);
}

void UIMgr::SetCorpseItem(int32_t slot, int32_t owner, int32_t itemId, const char* name, int32_t templateId,
                          uint16_t count) {
    auto set = ItemWindows().corpseSetItem;
    // The slot is checked before the record is built, so a bad slot costs no allocation and
    // reaches no window.
    if (!set || slot < 0 || slot >= kCorpseSlots)
        return;
    ItemEntryValues v = Entry(owner, itemId, name, templateId);
    v.count = count;
    HandOver(v, [&](const ItemRecord& r) { set(slot, r); });
}

void UIMgr::RemoveCorpseItem(int32_t slot) {
    if (auto clear = ItemWindows().corpseClearSlot)
        clear(slot);
}

ItemRecord* UIMgr::SetVaultItem(int32_t slot, int32_t owner, int32_t itemId, int32_t templateId, int32_t value,
                                uint16_t count, uint8_t condition, uint8_t minCondition, bool second) {
    const ItemWindowLinks& w = ItemWindows();
    if (!w.vaultSetItem)
        return nullptr;
    // The vault's items arrive without a name, so the record gets an empty one.
    ItemEntryValues v = Entry(owner, itemId, "", templateId);
    v.value = value;
    v.count = count;
    v.condition = condition;
    v.minCondition = minCondition;
    // The flag second is passed through to the window untouched, but the read-back below goes by
    // slot alone.
    if (!HandOver(v, [&](const ItemRecord& r) { w.vaultSetItem(slot, r, second); }))
        return nullptr;
    return w.vaultItem ? w.vaultItem(slot) : nullptr;
}

void UIMgr::UpdateVaultSlot(int32_t slot, int32_t value) {
    if (auto update = ItemWindows().vaultUpdateSlot)
        update(slot, value);
}

ItemRecord* UIMgr::SetCompanionBagItem(int32_t slot, int32_t owner, int32_t itemId, const char* name,
                                       int32_t templateId, int32_t charges, int32_t location, int32_t ammoType,
                                       uint32_t properties, int32_t category, uint16_t count, int32_t extraValue,
                                       bool pet) {
    const ItemWindowLinks& w = ItemWindows();
    if (!w.companionSetItem)
        return nullptr;
    ItemEntryValues v =
        BagEntry(owner, itemId, name, templateId, charges, location, ammoType, properties, category, count);
    v.extraValue = extraValue;
    // Bag turns the flag into the container number, 11 for the pet and 3 for the mount. All the
    // companion bag calls go through it, so they agree on the container.
    if (!HandOver(v, [&](const ItemRecord& r) { w.companionSetItem(Bag(pet), slot, r); }))
        return nullptr;
    // As with the pack, the caller gets the window's record and not the temporary one, which no
    // longer exists.
    return GetCompanionBagSlot(slot, pet);
}

ItemRecord* UIMgr::TakeCompanionBagItem(int32_t slot, bool pet) {
    auto take = ItemWindows().companionTakeItem;
    // The record comes straight from the window's entry, and null also stands for a missing entry.
    return take ? take(Bag(pet), slot) : nullptr;
}

void UIMgr::SwapCompanionBagSlots(int32_t first, int32_t second, bool pet) {
    if (auto swap = ItemWindows().companionSwapSlots)
        swap(Bag(pet), first, second);
}

ItemRecord* UIMgr::GetCompanionBagSlot(int32_t slot, bool pet) {
    auto item = ItemWindows().companionItem;
    return item ? item(Bag(pet), slot) : nullptr;
}

void UIMgr::ClearCompanionBagSlot(int32_t slot, bool pet) {
    if (auto clear = ItemWindows().companionClearSlot)
        clear(Bag(pet), slot);
}

void UIMgr::CancelCompanionBagSplit(bool pet) {
    if (auto cancel = ItemWindows().companionCancelSplit)
        cancel(Bag(pet));
}

void UIMgr::SetTradeItem(int32_t slot, int32_t owner, int32_t itemId, const char* name, int32_t templateId,
                         uint16_t count, uint8_t condition, uint8_t minCondition, uint16_t fatigue, const UID& crafter,
                         uint32_t dye) {
    auto set = ItemWindows().tradeSetItem;
    // The range is that of the message's slot byte, tested before the offset is added: 0 to 255
    // become window slots 8 to 263.
    if (!set || slot < 0 || slot >= kTradeSlots)
        return;
    ItemEntryValues v = Entry(owner, itemId, name, templateId);
    v.count = count;
    v.condition = condition;
    v.minCondition = minCondition;
    v.fatigue = fatigue;
    v.crafter = crafter;
    v.dye = dye;
    // Offers set here are the partner's, hence the shift. RemoveTradeItem works on the other side
    // and uses its slot unshifted.
    HandOver(v, [&](const ItemRecord& r) { set(slot + kPartnerTradeSlots, r); });
}

void UIMgr::RemoveTradeItem(int32_t slot) {
    // A refused offer takes the player's own slot back: slots 0-7 only, since 8 and above are the partner's side.
    auto clear = ItemWindows().tradeClearSlot;
    if (clear && slot >= 0 && slot < kPartnerTradeSlots)
        clear(slot);
}
