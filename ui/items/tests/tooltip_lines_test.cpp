// The item tooltip's lines: golden line lists of the layout (6-pixel characters, 18-pixel lines) for the cases that
// change it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ui/items/item_details.h"
#include "ui/items/tooltip_lines.h"
#include "ui/ui_shell.h"

namespace {

// Checks which tooltip lines come out of an item's details and where they stand. The fixture
// routes string lookups to a small table and fills in a basic item; each test changes a few
// fields, builds the tooltip and compares every line as position, colour and text. Lines returns
// the whole list, while Middle keeps just what the changed fields add, with the y values
// untouched. The string hook is global, so it is set before each test and cleared after it.
const std::map<int32_t, std::string>& Strings() {
    // Static storage keeps the text alive, because the string hook hands out bare c_str() pointers
    // into this table.
    static const std::map<int32_t, std::string> table = {{17, "Required Slots: "},
                                                         {19, "Weight: "},
                                                         {20, "Slot: "},
                                                         {21, "Required Slot: "},
                                                         {25, "Damage: "},
                                                         {32, "Requirement: "},
                                                         {36, "Delay: "},
                                                         {111, "(+%d%% average damage)"},
                                                         {112, "(-%d%% average incoming damage)"}};
    return table;
}

// Each test gets a new fixture object, so changes to the details or sources do not carry over to
// the next one.
class TooltipLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiShell().stringResource = [](int32_t id) -> const char* {
            auto it = Strings().find(id);
            // An id outside the table gives null, which the tooltip shows as text with the id in
            // hexadecimal; the armour case below relies on this for id 110.
            return it == Strings().end() ? nullptr : it->second.c_str();
        };
        details_.Reset(140, 3003);
        std::snprintf(details_.name, sizeof details_.name, "Rifle");
        std::snprintf(details_.description, sizeof details_.description, "Shoots.");
        // Weight is in thousandths of the kilogram shown: 4500 prints as "4.5 kg".
        details_.weight = 4500;
        sources_.dataVersion = 30;
    }
    void TearDown() override { UiShell().stringResource = nullptr; }
    // "x,y colour text" per line.
    std::vector<std::string> Lines(const ItemTooltipInfo& info = {}) {
        // Indexed by the numeric value of the line's colour, so the names must stay in the order
        // of that enum.
        static const char* const kColours[] = {"title", "label", "value", "bonus", "red", "swatch"};
        // Kept in a member so that a test can also inspect height, style, role or swatch bytes
        // after the call.
        content_ = BuildTooltipLines(details_, info, "", details_.categoryFlag != 0, "", sources_);
        std::vector<std::string> out;
        for (const TooltipLine& l : content_.lines)
            out.push_back(std::to_string(l.x) + "," + std::to_string(l.y) + " " + kColours[int(l.colour)] + " " +
                          l.text);
        return out;
    }
    // The lines after the name, the description and the weight.
    std::vector<std::string> Middle(const ItemTooltipInfo& info = {}) {
        std::vector<std::string> all = Lines(info);
        std::vector<std::string> out;
        // Skips the name and a one-line description by position, and the weight by its text. A
        // first remaining line at y 80 instead of 60 therefore means that the weight came before
        // it.
        for (size_t i = 2; i < all.size(); ++i)
            if (all[i].find("Weight: ") == std::string::npos && all[i].find("4.5 kg") == std::string::npos)
                out.push_back(all[i]);
        return out;
    }
    ItemDetails details_;
    TooltipSources sources_;
    TooltipContent content_;
};

TEST_F(TooltipLinesTest, BonusDamageFollowsTheBaseInItsColourAndCountsForTheDps) {
    details_.damage[8] = 40;
    // Delay counts tenths of a second, so 20 is the 2.0 seconds used as the DPS divisor.
    details_.delay = 20;
    int32_t bonus[20] = {};
    bonus[3] = 25;
    ItemTooltipInfo info;
    info.bonusDamage = bonus;
    // The description (one line) leaves the cursor at 22 + 18 + 20; the damage list takes two rows in two columns;
    // 25% of 40 is 10, and (40 + 10) / 2.0 s is 25.0.
    EXPECT_EQ(Lines(info),
              (std::vector<std::string>{
                  "2,2 title Rifle", "2,22 value Shoots.", "2,60 label Weight: ", "110,60 value 4.5 kg",
                  "2,80 label Damage: ", "110,80 value 40 Ballistic", "2,100 bonus 10 Fire",
                  "2,120 label Delay: ", "110,120 value 2.0 seconds", "2,140 label DPS:", "110,140 value 25.0"}));
    // The last row starts at 140 and rows are 20 apart, which gives 160.
    EXPECT_EQ(content_.height, 160);
    EXPECT_EQ(content_.lines[0].style, 2);
    EXPECT_EQ(content_.lines[0].role, kRoleName);
    EXPECT_EQ(content_.lines[1].role, kRoleDescription);
}

// Bits 27 and 28 required together collapse into the single value "2 HANDED" instead of two slot
// names.
TEST_F(TooltipLinesTest, APrimaryWithASecondaryIsTwoHandedOnce) {
    details_.slotMask = 1 << 27;
    details_.requiredSlots = (1 << 27) | (1 << 28);
    EXPECT_EQ(Middle(), (std::vector<std::string>{"2,60 label Slot: ", "110,60 value PRIMARY",
                                                  "2,80 label Required Slot: ", "110,80 value 2 HANDED"}));
}

// Bit 5 adds no text: alone it suppresses even the label, and beside bits 6 and 20 it leaves just
// their two names.
TEST_F(TooltipLinesTest, SlotLinesLeaveOutTheDuplicateSlots) {
    details_.slotMask = 1 << 5;  // "shoulder": a duplicate only
    EXPECT_EQ(Middle(), std::vector<std::string>{});
    details_.slotMask = (1 << 5) | (1 << 6) | (1 << 20);  // CHEST and BACK in two columns
    EXPECT_EQ(Middle(), (std::vector<std::string>{"2,60 label Slot: ", "110,60 value CHEST", "2,80 value BACK"}));
}

// The top byte flags the channels and the low bytes hold colour indices. 0x05000002 flags two
// channels, but only the one with a nonzero index gets a swatch.
TEST_F(TooltipLinesTest, ChannelsWithoutIndicesShowTheDefaultColour) {
    ItemTooltipInfo info;
    info.dyeWord = 0x07000000;
    EXPECT_EQ(Middle(info), (std::vector<std::string>{"2,60 label Custom Color: ", "110,60 value Default"}));
    info.dyeWord = 0x05000002;  // channel 1 with index 2: a swatch
    sources_.customColour = [](int32_t index, uint8_t rgb[3]) {
        rgb[0] = uint8_t(index), rgb[1] = 20, rgb[2] = 30;
        return true;
    };
    EXPECT_EQ(Middle(info), (std::vector<std::string>{"2,60 label Custom Color: ", "110,61 swatch "}));
    EXPECT_EQ(content_.lines[3].rgb[0], 2);
}

TEST_F(TooltipLinesTest, FatigueShowsFromDataVersion26WithItsUpgradeNote) {
    ItemTooltipInfo info;
    info.fatigue = 30;
    sources_.dataVersion = 25;
    EXPECT_EQ(Middle(info), std::vector<std::string>{});
    sources_.dataVersion = 26;
    // The weight line (step 12) comes first.
    EXPECT_EQ(Middle(info), (std::vector<std::string>{"2,80 label Fatigue:", "110,80 value 30 "}));
    details_.slotMask = 1 << 6;
    info.stateFlags = 0x40;  // optimized armour: its restriction line, the slot, the weight, then the fatigue
    const std::vector<std::string> armour = Middle(info);
    // 0x6E is 110, an id the string table leaves out.
    EXPECT_EQ(armour.front(), "2,60 value Unknown String: 0000006E");
    EXPECT_EQ(armour.back(), "110,120 value 30 (-10% average incoming damage)");
    details_.slotMask = 1 << 27;
    info.stateFlags = 0x20;  // an upgraded weapon
    // At fatigue 30 the weapon flag 0x20 yields 5% through string 111, where the armour flag 0x40
    // yielded 10% through string 112.
    EXPECT_EQ(Middle(info).back(), "110,120 value 30 (+5% average damage)");
}

// The comparison is inclusive: against a required 10, a base of 5 is red and a base of exactly 10
// is normal.
TEST_F(TooltipLinesTest, ARequirementThePlayerLacksIsRed) {
    details_.requirements.Reserve(1);
    details_.requirements.Append(40, 10);
    sources_.attributeName = [](int32_t) -> const char* { return "Strength"; };
    sources_.attributeBase = [](int32_t) { return 5; };
    EXPECT_EQ(Middle(), (std::vector<std::string>{"2,80 label Requirement: ", "110,80 red Strength 10"}));
    sources_.attributeBase = [](int32_t) { return 10; };
    EXPECT_EQ(Middle(), (std::vector<std::string>{"2,80 label Requirement: ", "110,80 value Strength 10"}));
}

// With no delay there is no time to divide the damage by, so the list ends at the damage row.
TEST_F(TooltipLinesTest, WithoutDelayOrReloadNoDpsLine) {
    details_.damage[0] = 12;
    EXPECT_EQ(Middle(), (std::vector<std::string>{"2,80 label Damage: ", "110,80 value 12 Slashing"}));
}

}  // namespace
