// The item slots' rules: tooltip placement, the move table, locations, the split limit and the state icons.
#include "ui/items/slot_rules.h"

#include "net/packet_buffer.h"
#include "ui/items/item_record.h"

namespace {

// Edge in pixels of the square slot icon whose top left corner is the x, y given to the tooltip
// placement.
constexpr int32_t kIcon = 48;
// Gear slots that move only by the gear window's swaps.
constexpr uint32_t kGearSwapOnly = 0x1fed9fb0u;

// Source kind x target kind (kinds 3 and 4 share a column and a row); {0, 0} is no move.
constexpr ItemMove kMoves[5][5] = {
    {{2025, 1}, {2023, 1}, {2068, 1}, {2072, 1}, {2194, 1}},
    {{2024, 2}, {2043, 4}, {0, 0}, {2073, 2}, {2195, 2}},
    {{2069, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{2071, 1}, {0, 0}, {0, 0}, {2074, 1}, {0, 0}},
    {{2196, 1}, {0, 0}, {0, 0}, {0, 0}, {2199, 1}},
};

// Kind 5 lands on row 4. Negative kinds would pass straight through as an index, so the range
// check in FindItemMove has to come first.
int Row(int32_t kind) {
    return kind <= 2 ? kind : kind <= 4 ? 3 : 4;
}

}  // namespace

// Tries the two preferred spots, then the rest in table order, and returns the first that fits
// whole on the screen. On -1, left and top stay unwritten.
int PlaceItemTooltip(int32_t x, int32_t y, int32_t w, int32_t h, int32_t screenWidth, int32_t screenHeight, int first,
                     int second, int32_t* left, int32_t* top) {
    // With x 100, y 20 and a 200 by 150 tooltip, spot 0 fails (top -130) and spot 2 gives 100, 68.
    const int32_t spots[8][2] = {
        {x, y - h},     {x + kIcon - w, y - h}, {x, y + kIcon}, {x + kIcon - w, y + kIcon}, {x + kIcon, y + kIcon - h},
        {x + kIcon, y}, {x - w, y + kIcon - h}, {x - w, y}};
    int order[10] = {first, second, 0, 1, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 10; ++i) {
        const int p = order[i];
        // A preference outside 0 to 7 means none; the fixed pass skips spots already tried.
        if (p < 0 || p > 7 || (i >= 2 && (p == first || p == second)))
            continue;
        const int32_t l = spots[p][0], t = spots[p][1];
        if (l >= 0 && l + w <= screenWidth && t >= 0 && t + h <= screenHeight) {
            *left = l;
            *top = t;
            return p;
        }
    }
    return -1;
}

ItemMove FindItemMove(int32_t sourceKind, int32_t targetKind) {
    if (sourceKind < 0 || sourceKind > 5 || targetKind < 0 || targetKind > 5)
        return {0, 0};
    return kMoves[Row(sourceKind)][Row(targetKind)];
}

// The index width depends on the kind, and an unknown kind writes nothing.
void WriteItemLocation(PacketBuffer* out, int32_t kind, int32_t index, int32_t itemId, int32_t dataVersion) {
    switch (kind) {
        case 0:
        case 5:
            out->WriteInt16(int16_t(index));
            return;
        case 1:
        case 2:
        case 3:
            out->WriteInt8(int8_t(index));
            return;
        case 4:
            out->WriteInt8(int8_t(index));
            if (dataVersion > 14)
                out->WriteULong(uint32_t(itemId));
            return;
        default:
            return;
    }
}

// An amount of 300 gives 255 at version 21 but 300 at version 22.
uint16_t SplitLimit(int32_t amount, int32_t dataVersion) {
    if (amount < 0)
        amount = 0;
    const int32_t cap = dataVersion <= 21 ? 255 : 65535;
    return uint16_t(amount > cap ? cap : amount);
}

bool GearDropRefused(int32_t sourceKind, int32_t sourceIndex, int32_t equipMask) {
    // The bounds keep the shift below 32 bits. Gear index 4 is refused here, while index 6 goes on
    // to the mask test.
    if (sourceKind == 1 && sourceIndex >= 0 && sourceIndex < 32 && (kGearSwapOnly & (1u << sourceIndex)))
        return true;
    return equipMask == 0;
}

StateIcons ComputeStateIcons(const ItemRecord& r, uint8_t oldCondition, bool overlayShown, int32_t kind) {
    StateIcons s;
    if (r.baseId == 0 || r.minCondition == 0 || r.condition == 100)
        return s;
    // A minimum of 100 or more would make the divisor zero or negative, so it counts as fully
    // worn.
    const double ratio =
        r.minCondition >= 100 ? 0.0 : double(int(r.condition) - r.minCondition) / double(100 - r.minCondition);
    // With minimum 20, condition 40 gives 0.25 and shows the bar; 22 gives 0.025 and shows the
    // overlay at alpha 63.
    if (ratio > 0.25)
        return s;
    if (ratio > 0.05) {
        s.bar = true;
        return s;
    }
    if (oldCondition > 0)
        s.wornSound = 49;
    // Needs a nonzero old condition and no overlay yet, so refreshing an already broken item
    // doesn't repeat the notice.
    s.brokenNotice = !overlayShown && ratio <= 0 && oldCondition > 0 && kind != 10;
    s.overlay = true;
    s.overlayAlpha = ratio > 0 ? 63 : 127;
    return s;
}
