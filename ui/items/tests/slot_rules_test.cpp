// The item slots' rules: the move matrix with the bytes each drop writes, tooltip placement, the split limit, the
// gear's refusals and the state icons by condition.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/messages/tests/recording_buffer.h"
#include "ui/items/item_record.h"
#include "ui/items/slot_rules.h"

namespace {

// The request a drop from (kind, index 3) onto (kind, index 7) of item 0x01020304 sends: "number: bytes", or
// "none" / "kept" (mode 4). A split of 5 is pending.
std::string Drop(int32_t source, int32_t target, int version) {
    const ItemMove move = FindItemMove(source, target);
    if (move.number == 0)
        return "none";
    if (move.mode == 4)
        return "kept";
    msgtest::RecordingBuffer out;
    out.BeginMessage(move.number);
    WriteItemLocation(&out, source, 3, 0x01020304, version);
    WriteItemLocation(&out, target, 7, 0x01020304, version);
    if (move.mode == 1)
        out.WriteUInt16(5);
    out.EndMessage();
    const auto sent = out.Messages();
    std::string text = std::to_string(sent.at(0).first) + ":";
    for (uint8_t b : sent.at(0).second)
        text += " " + std::to_string(b);
    return text + (move.mode == 3 ? " (held while split)" : "");
}

TEST(ItemMoves, TheMatrixOfKindsWithTheBytesEachDropWrites) {
    // Rows: source kinds 0-5; columns: target kinds 0-5 (kinds 3 and 4 are both vaults; 4 adds the item id above
    // data version 14).
    const std::vector<std::vector<std::string>> expected = {
        {"2025: 3 0 7 0 5 0", "2023: 3 0 7 5 0", "2068: 3 0 7 5 0", "2072: 3 0 7 5 0", "2072: 3 0 7 4 3 2 1 5 0",
         "2194: 3 0 7 0 5 0"},
        {"2024: 3 7 0", "kept", "none", "2073: 3 7", "2073: 3 7 4 3 2 1", "2195: 3 7 0"},
        {"2069: 3 7 0", "none", "none", "none", "none", "none"},
        {"2071: 3 7 0 5 0", "none", "none", "2074: 3 7 5 0", "2074: 3 7 4 3 2 1 5 0", "none"},
        {"2071: 3 4 3 2 1 7 0 5 0", "none", "none", "2074: 3 4 3 2 1 7 5 0", "2074: 3 4 3 2 1 7 4 3 2 1 5 0", "none"},
        {"2196: 3 0 7 0 5 0", "none", "none", "none", "none", "2199: 3 0 7 0 5 0"},
    };
    for (int32_t source = 0; source <= 5; ++source)
        for (int32_t target = 0; target <= 5; ++target)
            EXPECT_EQ(Drop(source, target, 15), expected[size_t(source)][size_t(target)]) << source << " -> " << target;
    // At version 14 the vault of kind 4 writes no item id; kinds above 5 have no moves.
    EXPECT_EQ(Drop(0, 4, 14), "2072: 3 0 7 5 0");
    EXPECT_EQ(Drop(4, 0, 14), "2071: 3 7 0 5 0");
    EXPECT_EQ(Drop(6, 0, 15), "none");
    EXPECT_EQ(Drop(0, 10, 15), "none");
}

TEST(ItemMoves, TheSplitLimitAndTheGearRefusals) {
    EXPECT_EQ(SplitLimit(300, 21), 255);
    EXPECT_EQ(SplitLimit(300, 22), 300);
    EXPECT_EQ(SplitLimit(3, 21), 3);
    EXPECT_EQ(SplitLimit(-2, 30), 0);
    struct Case {
        int32_t kind, index, equipMask;
        bool refused;
    };
    for (Case c : {Case{0, 4, 1, false}, Case{0, 4, 0, true}, Case{1, 4, 1, true}, Case{1, 6, 1, false},
                   Case{1, 27, 1, true}, Case{1, 29, 1, false}, Case{1, 3, 0, true}})
        EXPECT_EQ(GearDropRefused(c.kind, c.index, c.equipMask), c.refused) << c.kind << " " << c.index;
}

TEST(ItemTooltipPlacement, TheFirstOfTheEightPositionsThatFits) {
    // A 100 x 60 tooltip around an icon at (x, y) on a 400 x 300 screen; first and second choices 0 and 3.
    struct Case {
        int32_t x, y;
        int first, second;
        int position;
        int32_t left, top;
    };
    const Case cases[] = {
        {200, 100, 0, 3, 0, 200, 40},   // above, left edges aligned
        {200, 20, 0, 3, 3, 148, 68},    // no room above: below, right edges aligned
        {20, 20, 0, 3, 2, 20, 68},      // nor to the right of the screen's left edge: below, left aligned
        {350, 20, 0, 3, 3, 298, 68},    // below, right aligned
        {200, 260, 0, 3, 0, 200, 200},  // at the bottom: above
        {310, 260, 0, 3, 1, 258, 200},  // neither 0 (past the right edge) nor 3 (past the bottom): then 1
        {10, 120, 4, 5, 4, 58, 108},    // the caller's own first choice
        {10, 120, 7, 6, 0, 10, 60},     // neither own choice fits: from 0 on
    };
    for (const Case& c : cases) {
        int32_t left = -1, top = -1;
        const int p = PlaceItemTooltip(c.x, c.y, 100, 60, 400, 300, c.first, c.second, &left, &top);
        EXPECT_EQ(p, c.position) << c.x << "," << c.y;
        EXPECT_EQ(left, c.left) << c.x << "," << c.y;
        EXPECT_EQ(top, c.top) << c.x << "," << c.y;
    }
    // Nowhere fits: -1 and the position untouched.
    int32_t left = 7, top = 8;
    EXPECT_EQ(PlaceItemTooltip(10, 10, 500, 400, 400, 300, 0, 3, &left, &top), -1);
    EXPECT_EQ(left, 7);
    EXPECT_EQ(top, 8);
}

TEST(ItemStateIcons, TheBarAndOverlayByConditionRatio) {
    struct Case {
        const char* name;
        uint8_t condition, minCondition, oldCondition;
        bool overlayShown;
        int32_t kind;
        bool bar, overlay;
        int32_t alpha, sound;
        bool notice;
    };
    // Minimum 20: the ratio is (condition - 20) / 80.
    const Case cases[] = {
        {"perfect", 100, 20, 100, false, 0, false, false, 0, 0, false},
        {"no minimum", 10, 0, 50, false, 0, false, false, 0, 0, false},
        {"0.5", 60, 20, 61, false, 0, false, false, 0, 0, false},
        {"0.2: the worn bar", 36, 20, 37, false, 0, true, false, 0, 0, false},
        {"0.05: worn out", 24, 20, 25, false, 0, false, true, 63, 49, false},
        {"0: broken, told once", 20, 20, 21, false, 0, false, true, 127, 49, true},
        {"0, already shown", 20, 20, 21, true, 0, false, true, 127, 49, false},
        {"0, a new item", 20, 20, 0, false, 0, false, true, 127, 0, false},
        {"0, a hand slot of the HUD", 20, 20, 21, false, 10, false, true, 127, 49, false},
    };
    for (const Case& c : cases) {
        ItemRecord r(1, 2);
        r.condition = c.condition;
        r.minCondition = c.minCondition;
        const StateIcons s = ComputeStateIcons(r, c.oldCondition, c.overlayShown, c.kind);
        EXPECT_EQ(s.bar, c.bar) << c.name;
        EXPECT_EQ(s.overlay, c.overlay) << c.name;
        EXPECT_EQ(s.overlayAlpha, c.alpha) << c.name;
        EXPECT_EQ(s.wornSound, c.sound) << c.name;
        EXPECT_EQ(s.brokenNotice, c.notice) << c.name;
    }
    ItemRecord empty;
    empty.minCondition = 20;
    EXPECT_FALSE(ComputeStateIcons(empty, 5, false, 0).overlay);
}

}  // namespace
