// EquippedItems: the local player's private copies of its equipped item records, one per equipment slot.
#pragma once

#include <array>
#include <cstdint>

struct ItemRecord;

class EquippedItems {
public:
    static constexpr uint32_t kSlots = 32;

    EquippedItems() { slots_.fill(nullptr); }
    virtual ~EquippedItems() { ClearAll(); }
    EquippedItems(const EquippedItems&) = delete;
    EquippedItems& operator=(const EquippedItems&) = delete;

    // A private copy of source through the record's own copy (its own detail block and icon). Nothing for a slot
    // of 32 or more (or -1 as unsigned), nor when no copy can be made (the slot is then empty).
    void Set(uint32_t slot, const ItemRecord* source);
    void Clear(uint32_t slot);
    ItemRecord* Get(uint32_t slot) const { return slot < kSlots ? slots_[slot] : nullptr; }
    void ClearAll();
    // Loads the icons not yet loaded and hands each record whose icon is loaded to the weapon HUD.
    void RefreshIcons();

private:
    std::array<ItemRecord*, kSlots> slots_;
};
