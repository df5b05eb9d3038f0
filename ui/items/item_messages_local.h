// The item entries the items family and the owned-companion family both read.
#pragma once

#include <cstdint>

#include "ui/item_windows.h"
#include "ui/message_fields.h"

struct ItemRecord;

// The item windows' table the messages report to.
inline const ItemWindowLinks& W() {
    return ItemWindows();
}

// Reads one pack entry (slot, item id, then the item) into the record, logging it under the tag: 0 an empty slot,
// 1 an item, -1 cut.
int ReadPackEntry(MessageFields& f, const char* tag, uint8_t* slotOut, ItemRecord& r);
// The rest of an equipped entry after its slot and id; false when cut. The player's gear (playerGear) also passes
// the right hand's loaded ammunition to the world and the hands' values to the UI manager.
bool ReadGearEntry(MessageFields& f, uint8_t slot, int32_t itemId, ItemRecord& r, bool playerGear);
