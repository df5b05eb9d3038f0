// The item slots' rules that hold without any widget: where a tooltip goes, which request a drop between two
// container kinds sends, how a slot writes its place into it, the split limit, the gear's refusals and what the state
// icons show for a condition.
#pragma once

#include <cstdint>

class PacketBuffer;
struct ItemRecord;

// The eight tooltip positions around a 48-pixel icon at (x, y), tried first, second, then 0 to 7 without those two;
// the first that lies wholly on the screen. The position, or -1 when none fits (left and top unchanged).
int PlaceItemTooltip(int32_t x, int32_t y, int32_t width, int32_t height, int32_t screenWidth, int32_t screenHeight,
                     int first, int second, int32_t* left, int32_t* top);

// The request a drop from a slot of one container kind onto another sends, and how. Mode 1: with the split count;
// 2: the split is given back, sent without it; 3: nothing sent while a split is pending, else sent without it;
// 4: nothing sent (the windows' own handling). Number 0: no such move.
struct ItemMove {
    int32_t number;
    int32_t mode;
};
ItemMove FindItemMove(int32_t sourceKind, int32_t targetKind);

// A slot's place in a request: kinds 0 and 5 a 16-bit index, 1 to 3 an 8-bit one, 4 an 8-bit one and (above data
// version 14) the item id; other kinds write nothing.
void WriteItemLocation(PacketBuffer* out, int32_t kind, int32_t index, int32_t itemId, int32_t dataVersion);

// The amount a split dialog asks for, as sent: at data version 21 or less at most 255.
uint16_t SplitLimit(int32_t amount, int32_t dataVersion);

// A drop onto a gear slot is refused for an item that cannot be worn, and from the gear slots that only move by the
// gear window's own swaps.
bool GearDropRefused(int32_t sourceKind, int32_t sourceIndex, int32_t equipMask);

// What a slot's condition bar and broken overlay show.
struct StateIcons {
    bool bar = false;           // the condition bar is shown (in the worn colour: 0.05 < ratio <= 0.25)
    bool overlay = false;       // the broken overlay is shown
    int32_t overlayAlpha = 0;   // 63 worn out, 127 broken
    int32_t wornSound = 0;      // "event_%02d" to play: 49 when worn out from a known condition, 0 none
    bool brokenNotice = false;  // post "%s has been broken." and play event 50
};
// oldCondition: the same item's condition before (0 for a new item); overlayShown: the overlay was already shown;
// kind: the slot's container kind (10, the HUD's hand slots, never posts the notice).
StateIcons ComputeStateIcons(const ItemRecord& record, uint8_t oldCondition, bool overlayShown, int32_t kind);
