// The activation list on a stepped clock: mask sharing with the 0.1 s rule, the 100 ms updates, steps 1..61,
// alpha ramps and removal.
#include "ui/character/activation_wnd.h"

#include <gtest/gtest.h>

namespace {

TEST(ActivationListTest, SharedMaskBlocksUntilTheLastTenth) {
    ActivationList list;
    EXPECT_FALSE(list.Start(1, "Past", 1, 99.0, 100.0));
    EXPECT_TRUE(list.Start(1, "Heal", 0x1, 102.0, 100.0));
    EXPECT_TRUE(list.Start(2, "Run", 0x2, 101.0, 100.0));    // disjoint mask: a second row
    EXPECT_FALSE(list.Start(3, "Bash", 0x3, 105.0, 100.0));  // shares a bit, more than 0.1 s left
    EXPECT_EQ(list.Activations().size(), 2u);
    // Once the running one is in its last tenth, a sharing one is added.
    ASSERT_TRUE(list.Update(0, 101.95));
    EXPECT_EQ(list.Activations().size(), 1u);  // "Run" (1 s) has passed
    EXPECT_TRUE(list.Start(3, "Bash", 0x1, 105.0, 101.95));
}

TEST(ActivationListTest, StepsGrowFrom1To61OnTheHundredMillisecondTick) {
    ActivationList list;
    ASSERT_TRUE(list.Start(7, "Channel", 0x4, 110.0, 100.0));  // 100 tenths
    struct Row {
        float ms;
        double now;
        bool ran;
        int32_t step;
        float remaining;
    } rows[] = {
        {0, 100.0, true, 1, 10.0f},   {50, 105.0, false, 1, 10.0f},  // within 100 ms: no update
        {100, 105.0, true, 30, 5.0f}, {200, 109.95, true, 60, 0.1f}, {300, 110.0, true, 61, 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ms);
        EXPECT_EQ(list.Update(r.ms, r.now), r.ran);
        ASSERT_EQ(list.Activations().size(), 1u);
        EXPECT_EQ(list.Activations()[0].step, r.step);
        EXPECT_FLOAT_EQ(list.Activations()[0].remaining, r.remaining);
    }
    EXPECT_TRUE(list.Update(400, 110.25));
    EXPECT_TRUE(list.Empty());
    EXPECT_FALSE(list.Update(500, 111));  // nothing to update
}

TEST(ActivationListTest, ClearedActivationLeavesOnTheNextUpdate) {
    ActivationList list;
    list.Start(7, "A", 1, 110.0, 100.0);
    list.Start(8, "B", 2, 110.0, 100.0);
    list.Clear(7);
    list.Update(0, 100.5);
    ASSERT_EQ(list.Activations().size(), 1u);
    EXPECT_EQ(list.Activations()[0].actionId, 8);
}

TEST(ActivationListTest, AlphaAndColours) {
    Activation a;
    struct Row {
        int32_t step;
        float remaining;
        int32_t alpha;
    } rows[] = {{1, 5, 128}, {2, 5, 192}, {3, 5, 255}, {60, 0.05f, 160}, {61, 0, 128}};
    for (const Row& r : rows) {
        a.step = r.step;
        a.remaining = r.remaining;
        EXPECT_EQ(ActivationList::Alpha(a), r.alpha) << r.step;
    }
    EXPECT_STREQ(ActivationList::BarBitmap(0x5), "statgreen");
    EXPECT_STREQ(ActivationList::BarBitmap(0x4), "statred");
    EXPECT_STREQ(ActivationList::BarBitmap(0x2), "statyellow");
    EXPECT_EQ(ActivationList::TextColour(0x4), 65);
}

}  // namespace
