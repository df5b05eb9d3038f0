// VehicleEquipment: the equipped items of the player's active vehicle (message 2193), by equipment slot 0-29; item
// updates of container 4 find their records here.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/items/item_record.h"

class VehicleEquipment {
public:
    static constexpr int kSlots = 30;
    // The weapon slot the weapon HUD shows as the vehicle's weapon.
    static constexpr int kWeaponSlot = 27;

    // The player's list.
    static VehicleEquipment& Player();

    // Stores a copy of the record in the slot (false for a slot outside 0-29, or without memory).
    bool Set(int slot, const ItemRecord& record);
    // The slot's record, null when empty or outside the list.
    ItemRecord* Get(int slot);
    void Remove(int slot);
    void Clear();
    int Count() const;

private:
    std::unique_ptr<ItemRecord> slots_[kSlots];
};
