// The attributes window's arithmetic: derived ranges (single precision, +0.01, ties to even), save percentages, the
// AP cap per level, the respec error texts, the confirmation texts and the respec request body.
#include "ui/character/ap_spending.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/messages/tests/recording_buffer.h"

namespace {

// Checks free functions against fixed numbers, with no window and no state shared between tests.
// The result of FormulaValue is the last argument of ComputeRange, which turns it into the limits,
// points and AP price of a row. A PendingPoints entry holds an id, a name, a signed point change
// and the AP per point; the confirmation texts and the request writer both take lists of them. The
// request is written into a recording buffer, so its exact bytes can be compared.
TEST(ApSpendingTest, FormulaTiesGoToEvenAndTheAddedHundredthLiftsThem) {
    EXPECT_EQ(NearestInt(24.5f), 24);
    EXPECT_EQ(NearestInt(25.5f), 26);
    EXPECT_EQ(NearestInt(-0.5f), 0);
    // 50% of 49 (0% of the other) is 24.5; the 0.01 makes it 24.51, base 25 and cap 50.
    const float f = FormulaValue(50, 49, 0, 7);
    EXPECT_FLOAT_EQ(f, 24.51f);
    const DerivedRange skill = ComputeRange('S', 0, 36, 3, 30, 20, f);
    EXPECT_EQ(skill.rangeMin, 25);
    EXPECT_EQ(skill.rangeMax, 50);
    // The same tie in double precision or without the hundredth would give 24.
    EXPECT_EQ(NearestInt(24.5f), 24);
}

// What counts as points depends on the row kind. An attribute counts from its minimum, 25 - 20 =
// 5, and so does the tradeskill, 30 - 11 = 19, while the skill reports its base of 6 unchanged,
// since those points lie on top of the minimum 13. The skill's maximum is twice its rounded
// minimum: 12.51 becomes 13, then 26.
TEST(ApSpendingTest, ComputeRangeByRowKind) {
    struct Case {
        const char* name;
        char type, detail;
        int32_t id, base, value, level;
        float f;
        int32_t min, max, points, cost;
    } cases[] = {
        {"attribute at level 10", 'A', 0, 1, 25, 27, 10, 0, 20, 30, 5, 5},
        {"attribute at level 11: 31.5 + 0.5", 'A', 0, 1, 25, 27, 11, 0, 21, 32, 4, 5},
        {"fixed row", 'S', 'P', 40, 3, 17, 10, 9.f, 17, 17, 17, 0},
        {"fixed row of any letter", 'Q', 'P', 40, 3, 17, 10, 9.f, 17, 17, 17, 0},
        {"melee defense", 'S', 0, 107, 9, 12, 10, 5.f, 4, 18, 12, 0},
        {"base fixed at 1", 'M', 'R', 50, 6, 8, 10, 10.49f, 1, 20, 6, 1},
        {"skill", 'S', 0, 36, 6, 9, 10, 12.51f, 13, 26, 6, 1},
        {"tradeskill", 'T', 0, 160, 30, 30, 10, 20.26f, 11, 41, 19, -1},
        {"faction", 'F', 0, 140, 0, 5, 10, 0, -2000000, 1000000, 1500000, -1},
        {"no row", 'C', 0, 19, 5, 5, 10, 0, 0, 0, 0, 0},
    };
    // Detail 'P' overrides the type letter: the 'S' and 'Q' cases both collapse to the current
    // value 17 as minimum, maximum and points, at no AP cost.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DerivedRange r = ComputeRange(c.type, c.detail, c.id, c.base, c.value, c.level, c.f);
        EXPECT_EQ(r.rangeMin, c.min);
        EXPECT_EQ(r.rangeMax, c.max);
        EXPECT_EQ(r.points, c.points);
        EXPECT_EQ(r.apPerPoint, c.cost);
    }
}

TEST(ApSpendingTest, SavePercentAtLevelTwenty) {
    const std::pair<int32_t, int32_t> cases[] = {{-3, 10},  {20, 10},  {21, 11},  {30, 20},  {40, 25},
                                                 {100, 45}, {150, 56}, {170, 60}, {200, 60}, {2000000000, 60}};
    // The percentage stays within 10 to 60. It rises one per point from 20 to 30, then half as
    // fast up to 40, which gives 25. The value of two billion guards the arithmetic, as merely
    // doubling it would overflow 32 bits.
    for (const auto& [value, percent] : cases)
        EXPECT_EQ(GetSavePercent(value, 20), percent) << value;
}

TEST(ApSpendingTest, CapByLevel) {
    struct Case {
        int32_t perLevel, level, amount, spent, expected;
    } cases[] = {
        {10, 9, 80, 40, 60},    // cap 100 - 40
        {10, 9, 30, 40, 30},    // the budget is smaller
        {10, 9, 80, 120, 80},   // a negative cap leaves the amount
        {0, 9, 80, 40, 80},     // no cap
        {-5, 9, 80, 40, 80},    // no cap
        {10, -1, 500, 0, 130},  // the player's level (12) for a negative level
    };
    // The cap is the AP per level times one more than the level: 10 * (9 + 1) = 100 before the
    // spent AP comes off, and 10 * (12 + 1) = 130 when level -1 falls back to the player's 12. The
    // call takes its arguments in another order than the struct lists them.
    for (const Case& c : cases)
        EXPECT_EQ(CapByLevel(c.level, c.amount, c.spent, c.perLevel, 12), c.expected)
            << c.perLevel << " " << c.level << " " << c.amount << " " << c.spent;
}

TEST(ApSpendingTest, RespecErrorTexts) {
    EXPECT_STREQ(GetRespecErrorText(-1), "There was an error processing your respec.");
    EXPECT_STREQ(GetRespecErrorText(-5), "A skill cannot be raised beyond twice its base value.");
    EXPECT_STREQ(GetRespecErrorText(-12), "You do not have a respec available.");
    // The last one keeps its missing space.
    EXPECT_STREQ(GetRespecErrorText(-16),
                 "Tried to lower a stat that causes some derived attribute caps to fall below current value.This buy "
                 "would put you over the AP cap for your level.");
    // Codes outside the table give an empty string and not null, so the result can be used as text
    // without a check.
    for (int32_t code : {0, 1, -17, -1000})
        EXPECT_STREQ(GetRespecErrorText(code), "") << code;
}

TEST(ApSpendingTest, ConfirmationTexts) {
    const std::vector<PendingPoints> spend = {{3, "Coordination", 2, 5}, {36, "Pistol", 4, 1}};
    EXPECT_EQ(SpendConfirmText(spend),
              "This is the list of attributes you will be spending AP:\n\nCoordination +2\nPistol +4\n\nDo you want "
              "to continue?");
    // Removing 2 attribute points (10 AP) and 3 skill points: 13 AP refunded; tradeskills 168 and 169 never listed.
    const std::vector<PendingPoints> minor = {{3, "Coordination", -2, 5}, {36, "Pistol", -3, 1}};
    // Armorsmithing has a change of 0 and is left out of the text as well, so a tradeskill is
    // listed only when it really drops.
    const std::vector<LoweredTradeskill> lowered = {
        {168, "Harvesting", -4}, {160, "Weaponsmithing", -2}, {169, "Salvaging", -1}, {161, "Armorsmithing", 0}};
    EXPECT_EQ(MinorRespecConfirmText(minor, lowered),
              "This is the list of attributes you will be removing AP:\n\nCoordination -2\nPistol -3\n\nTradeskills "
              "will be permanently lowered if you continue:\n\nWeaponsmithing -2\n\nYou will be refunded a total of "
              "13 AP.\nDo you want to continue?");
    // With nothing pending a different opening sentence replaces the list.
    EXPECT_EQ(FullRespecConfirmText({}, {}), "No AP has been applied to any attributes.\n\n\nDo you want to continue?");
    EXPECT_EQ(ApEarnedText(1), "You have earned 1 AP");
    EXPECT_EQ(ApEarnedText(3), "You have earned 3 APs");
    // Each count picks its own singular or plural, and a count of 0 drops its whole line together
    // with the line break.
    EXPECT_EQ(RespecButtonTooltip(1, 2),
              "You have 1 full respec available.\nYou have 2 respec points available to reclaim AP.");
    EXPECT_EQ(RespecButtonTooltip(0, 1), "You have 1 respec point available to reclaim AP.");
    EXPECT_EQ(RespecButtonTooltip(3, 0), "You have 3 full respecs available.");
}

TEST(ApSpendingTest, RespecRequestBody) {
    msgtest::RecordingBuffer out;
    // WriteRespecRequest writes only the body, so the caller has to open and close the message
    // around it.
    out.BeginMessage(2316);
    WriteRespecRequest(&out, 3, {{3, "Coordination", -2, 5}, {36, "Pistol", -3, 1}});
    out.EndMessage();
    const auto messages = out.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, 2316);
    // One byte for the request kind, a four-byte count, then four bytes each for id and change per
    // entry: 1 + 4 + 2 * 8 = 21 bytes. Numbers are little-endian and negatives are two's
    // complement, so -2 is FE FF FF FF. The names and AP prices are not sent.
    EXPECT_EQ(messages[0].second, (std::vector<uint8_t>{3,    2,    0,  0, 0, 3, 0,    0,    0,    0xFE, 0xFF,
                                                        0xFF, 0xFF, 36, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
