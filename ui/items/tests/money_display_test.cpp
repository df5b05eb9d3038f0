// The money display: the coin groups of an amount, the read-only layouts, and entries kept within the bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "ui/items/money_display.h"
#include "ui/items/tests/items_fixture.h"

namespace {

TEST(MoneyGroups, AnAmountSplitsIntoFourGroupsAndLargerOnesShowTheLargest) {
    struct Case {
        uint32_t amount;
        std::vector<int32_t> groups;
    };
    for (const Case& c :
         {Case{1234567, {1, 23, 45, 67}}, Case{10500000, {9, 99, 99, 99}}, Case{9999999, {9, 99, 99, 99}},
          Case{30000, {0, 3, 0, 0}}, Case{0, {0, 0, 0, 0}}, Case{0xFFFFFFFFu, {9, 99, 99, 99}}}) {
        std::vector<int32_t> groups(4);
        MoneyDisplay::SplitAmount(c.amount, groups.data());
        EXPECT_EQ(groups, c.groups) << c.amount;
    }
}

// A display that counts its change notices.
class CountingDisplay : public MoneyDisplay {
public:
    using MoneyDisplay::MoneyDisplay;
    void OnChanged() override { ++changes; }
    int changes = 0;
};

class MoneyDisplayTest : public itest::ItemsTest {
protected:
    void SetUp() override {
        ItemsTest::SetUp();
        for (int k = 1; k <= 4; ++k)
            AddBitmap(("chip" + std::to_string(k)).c_str(), 12, 12);
        parent_ = New(ViewClassId, nullptr, 0, 0, 300, 40);
    }
    std::string Text(Glyph* label) {
        Glyph* line = Edit::GetLine(label, 0);
        return line && String::GetText(line) ? String::GetText(line) : "";
    }
    // The shown groups as "text@x" of their labels.
    std::vector<std::string> Shown(MoneyDisplay& d) {
        std::vector<std::string> out;
        for (int k = 0; k < 4; ++k)
            if (Glyph::IsVisible(d.Digits(k)))
                out.push_back(std::to_string(k + 1) + ":" + Text(d.Digits(k)));
        return out;
    }
    Glyph* parent_ = nullptr;
};

TEST_F(MoneyDisplayTest, ReadOnlyLayoutsInColumnsOrPackedWithoutZeroGroups) {
    MoneyDisplay columns(true, false, parent_, 0, 0, 5, 82, 1234567, false, false);
    EXPECT_EQ(Shown(columns), (std::vector<std::string>{"1:1", "2:23", "3:45", "4:67"}));
    // Columns: coin, 23-pixel label, coin, ...
    EXPECT_EQ(columns.Chip(1)->x, 12 + 23);
    EXPECT_EQ(columns.Digits(1)->x, 12 + 23 + 12);
    EXPECT_FALSE(columns.IsPacked());

    struct Case {
        uint32_t amount;
        std::vector<std::string> shown;
    };
    for (const Case& c : {Case{0, {"4:0"}}, Case{30000, {"2:3"}}, Case{1000001, {"1:1", "4:1"}}}) {
        MoneyDisplay packed(true, false, parent_, 0, 0, 6, 82, c.amount, true, false);
        EXPECT_TRUE(packed.IsPacked());
        EXPECT_EQ(Shown(packed), c.shown) << c.amount;
        // The first shown coin starts the row, its label right after it.
        for (int k = 0; k < 4; ++k)
            if (Glyph::IsVisible(packed.Digits(k))) {
                EXPECT_EQ(packed.Chip(k)->x, 0) << c.amount;
                EXPECT_EQ(packed.Digits(k)->x, 12) << c.amount;
                break;
            }
    }
}

TEST_F(MoneyDisplayTest, EntriesAreKeptWithinTheBoundsAndBoundsMayNotCross) {
    CountingDisplay d(false, false, parent_, 0, 0, 7, 82, 0, false, false);
    EXPECT_TRUE(d.SetMaximum(2000000));
    EXPECT_FALSE(d.SetMinimum(2000000));  // at the maximum: refused, nothing changes
    EXPECT_EQ(d.GetMinimum(), 0u);
    // 5 in the first group: above the maximum, so the maximum, and the spinners show it.
    Spinner::SetValue(d.Digits(0), 5);
    EXPECT_TRUE(d.ReadInput());
    EXPECT_EQ(d.GetAmount(), 2000000u);
    EXPECT_EQ(Spinner::GetValue(d.Digits(0)), 2.0f);
    EXPECT_EQ(Spinner::GetValue(d.Digits(3)), 0.0f);
    EXPECT_EQ(d.changes, 1);
    EXPECT_FALSE(d.ReadInput());  // nothing new
    EXPECT_TRUE(d.SetMinimum(500));
    Spinner::SetValue(d.Digits(0), 0);
    EXPECT_EQ(d.GetAmount(), 500u);
    EXPECT_FALSE(d.SetMaximum(500));
    // The spinner's change message reaches the display.
    Spinner::SetValue(d.Digits(3), 42);
    GlyphMessage changed{};
    changed.code = GM_VALUE_CHANGED;
    Glyph::SendMessage(d.Digits(3), &changed);
    EXPECT_EQ(d.GetAmount(), 542u);
    EXPECT_EQ(d.changes, 3);
}

}  // namespace
