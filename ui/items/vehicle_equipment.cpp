// The player's vehicle equipment list.
#include "ui/items/vehicle_equipment.h"

#include <new>

// Keeps heap copies of the vehicle's equipped items in one list shared by the whole program; a
// slot outside the range reads as empty and is never written.
VehicleEquipment& VehicleEquipment::Player() {
    static VehicleEquipment list;
    return list;
}

bool VehicleEquipment::Set(int slot, const ItemRecord& record) {
    if (slot < 0 || slot >= kSlots)
        return false;
    // The copy is made before the slot changes, so a failed allocation leaves the old record in
    // place.
    ItemRecord* copy = new (std::nothrow) ItemRecord(record);
    if (!copy)
        return false;
    slots_[slot].reset(copy);
    return true;
}

ItemRecord* VehicleEquipment::Get(int slot) {
    return slot >= 0 && slot < kSlots ? slots_[slot].get() : nullptr;
}

void VehicleEquipment::Remove(int slot) {
    if (slot >= 0 && slot < kSlots)
        slots_[slot].reset();
}

void VehicleEquipment::Clear() {
    for (auto& s : slots_)
        s.reset();
}

int VehicleEquipment::Count() const {
    int n = 0;
    for (const auto& s : slots_)
        n += s != nullptr;
    return n;
}
