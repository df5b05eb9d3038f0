// The auction texts: remaining time, durations, the name filter's words, and the categories file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_layer.h"
#include "platform/os/temp_dir.h"
#include "tools/test_rows.h"
#include "ui/economy/auction_categories.h"
#include "ui/economy/auction_text.h"

namespace {

// One FormatTimeLeft case: name is shown only when a check fails, seconds may be negative, and
// text is the exact output expected.
struct TimeRow {
    const char* name;
    double seconds;
    const char* text;
};

TEST(AuctionTextTest, TimeLeftRows) {
    // Half a minute counts as a whole one: 4 * 3600 - 30 is 239.5 minutes and reads as 240, so "4
    // hours". A second part of zero is dropped, and each part takes its own plural. The last row
    // multiplies by a double because 200 * 31536000 would overflow a 32-bit int.
    const TimeRow rows[] = {
        {"one second past the end", -1, "Expired"},
        {"30 seconds: 1 minute, no plural", 30, "1 minute"},
        {"59 minutes", 59 * 60, "59 minutes"},
        {"90 minutes: two parts", 90 * 60, "1 hour, 30 minutes"},
        {"1 hour 1 minute", 61 * 60, "1 hour, 1 minute"},
        {"exactly 2 hours: one part", 2 * 3600, "2 hours"},
        {"just under 4 hours rounds to 4 hours", 4 * 3600 - 30, "4 hours"},
        {"30 hours: 1 day and 6 hours", 30 * 3600, "1 day, 6 hours"},
        {"48 hours", 48 * 3600, "2 days"},
        {"72 hours: 3 days", 72 * 3600, "3 days"},
        {"29 days", 29 * 86400, "29 days"},
        {"45 days: 2 months", 45 * 86400, "2 months"},
        {"a year", 365 * 86400.0, "1 year"},
        {"far away", 200 * 31536000.0, "over 100 years"},
    };
    for (const TimeRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FormatTimeLeft(row.seconds), row.text);
    }
}

// Stands in for the text lookup that FormatDuration takes as a callback. An id outside these four
// gives "?", which makes a wrong lookup show up in the compared string.
const char* Words(int32_t id) {
    switch (id) {
        case 69: return "hour";
        case 70: return "hours";
        case 71: return "day";
        case 72: return "days";
        default: return "?";
    }
}

TEST(AuctionTextTest, DurationsInHoursBelowTwoDaysElseDays) {
    EXPECT_EQ(FormatDuration(1, Words), "1 hour");
    EXPECT_EQ(FormatDuration(24, Words), "24 hours");
    EXPECT_EQ(FormatDuration(48, Words), "2 days");
    EXPECT_EQ(FormatDuration(72, Words), "3 days");
    EXPECT_EQ(FormatDuration(49, Words), "3 days");  // whole days rounded up
}

struct SplitRow {
    const char* name;
    const char* text;
    // length is an exclusive limit on each word, not on the whole text: at 5, "abcd" passes and
    // "abcde" fails, while the quoted row fits in 10 although its full text is longer.
    int32_t terms, length;
    bool ok;
    std::vector<std::string> words;
};

TEST(AuctionTextTest, NameSplittingRows) {
    const SplitRow rows[] = {
        {"two words", "red sword", 2, 10, true, {"red", "sword"}},
        {"three words refused", "big red sword", 2, 10, false, {}},
        {"quoted pair then a word", "\"red sword\" big", 2, 10, true, {"red sword", "big"}},
        {"trailing space after the last word", "red sword ", 2, 10, false, {}},
        {"four letters at length 5", "abcd", 2, 5, true, {"abcd"}},
        {"five letters at length 5", "abcde", 2, 5, false, {}},
        {"unclosed quote runs to the end", "\"ab c", 2, 5, true, {"ab c"}},
        {"empty words skipped", "a  b", 2, 5, true, {"a", "b"}},
        {"empty text: no terms", "", 2, 5, true, {}},
        {"no terms allowed", "a", 0, 5, false, {}},
        {"no length allowed", "a", 2, 0, false, {}},
    };
    for (const SplitRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new vector for each row keeps one row's words out of the next comparison.
        std::vector<std::string> words;
        EXPECT_EQ(SplitSearchName(row.text, row.terms, row.length, &words), row.ok);
        // After a refusal the output is left unchecked, so callers can't rely on what it holds.
        if (row.ok) {
            EXPECT_EQ(words, row.words);
        }
    }
}

TEST(AuctionCategoriesTest, AttributesFirstThenKeysWithSlotsAndNumbers) {
    ResetAuctionCategories();
    std::string text =
        "[ATTRIBUTES]\nAny=0\nCombat=-1\nStrength=3\n"
        "[KEYS]\nweapons=Weapons\narmour=Armour\n"
        "[SLOTS]\nweapons=1Fz\n"
        "[CATEGORY]\nweapons=7\n";
    // Three attributes plus two keys make 5; the slot and category lines fill in existing entries
    // by key and add none. The assert stops the test before a short table is indexed.
    ASSERT_EQ(ParseAuctionCategories(text.data()), 5);
    const auto& e = AuctionCategories();
    EXPECT_EQ(AuctionAttributeEntryCount(), 3);
    EXPECT_STREQ(e[0].name, "Any");
    EXPECT_EQ(e[1].attributeValue, -1);
    // The expected name has two leading spaces that the file text lacks, unlike "Any" above.
    EXPECT_STREQ(e[2].name, "  Strength");
    EXPECT_EQ(e[2].attributeValue, 3);
    EXPECT_STREQ(e[3].name, "Weapons");
    EXPECT_EQ(e[3].slotMask, 0x1Fu);  // stops at the first other character
    EXPECT_EQ(e[3].category, 7);
    EXPECT_STREQ(e[4].name, "Armour");
    EXPECT_EQ(e[4].slotMask, 0u);
    EXPECT_EQ(e[4].category, 0);
    // The table outlives the test, so it is emptied for whichever test runs next.
    ResetAuctionCategories();
}

TEST(AuctionCategoriesTest, ReadOnceThroughTheFileLayer) {
    ResetAuctionCategories();
    os::TempDir dir("zx_auction_categories");
    VF_Init();
    VF_PushPath((dir.path() + "/").c_str(), nullptr);
    EXPECT_EQ(LoadAuctionCategories(), 0);  // missing: empty, and not read again
    // Without this reset the empty result would stand and the new file would not be read.
    ResetAuctionCategories();
    dir.Write("auction_categories.ini", "[KEYS]\nx=X\n");
    EXPECT_EQ(LoadAuctionCategories(), 1);
    // A second key is added so that a reread would return 2 instead of 1.
    dir.Write("auction_categories.ini", "[KEYS]\nx=X\ny=Y\n");
    EXPECT_EQ(LoadAuctionCategories(), 1);  // the table is filled once per process
    // Popped while dir still exists, since its destructor runs only at the end of the test.
    VF_PopPath();
    ResetAuctionCategories();
}

}  // namespace
