// The equipped item table.
#include "game/entities/equipped_items.h"

#include "game/entities/entity_links.h"

void EquippedItems::Set(uint32_t slot, const ItemRecord* source) {
    if (slot >= kSlots)
        return;
    Clear(slot);
    // The record's own copy: a field copy would share the source's detail block and icon, which both owners
    // would then free.
    if (source && ItemRecordOps().copy)
        slots_[slot] = ItemRecordOps().copy(source);
}

void EquippedItems::Clear(uint32_t slot) {
    if (slot >= kSlots || !slots_[slot])
        return;
    ItemRecord* record = slots_[slot];
    slots_[slot] = nullptr;
    if (ItemRecordOps().free)
        ItemRecordOps().free(record);
}

void EquippedItems::ClearAll() {
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        Clear(slot);
}

void EquippedItems::RefreshIcons() {
    const ItemRecordOpsLinks& ops = ItemRecordOps();
    for (ItemRecord* record : slots_) {
        if (!record || (ops.iconLoaded && ops.iconLoaded(record)))
            continue;
        if (ops.loadIcon && ops.loadIcon(record) && ops.toWeaponHud)
            ops.toWeaponHud(record);
    }
}
