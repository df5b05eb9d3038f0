// Integers from doubles from outside: NaN, infinities and values beyond the range never reach a plain conversion.
#include "core/number_cast.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

TEST(NumberCastTest, ValuesOutsideTheRangeTakeTheNearerBoundAndNaNItsOwnValue) {
    struct CastRow {
        const char* name;
        double value;
        int32_t expected;
    };
    const CastRow rows[] = {
        {"inside, truncated", 12.9, 12},
        {"inside, negative, truncated towards zero", -12.9, -12},
        {"the low bound", -100, -100},
        {"below", -1e300, -100},
        {"above", 1e300, 100},
        {"plus infinity", INFINITY, 100},
        {"minus infinity", -INFINITY, -100},
        {"not a number", std::nan(""), 7},
    };
    for (const CastRow& r : rows)
        EXPECT_EQ(ClampToInteger<int32_t>(r.value, -100, 100, 7), r.expected) << r.name;
    // The full range of the type: the bounds themselves convert exactly.
    EXPECT_EQ(ClampToInteger<int64_t>(9.3e18, INT64_MIN, INT64_MAX, 0), INT64_MAX);
    EXPECT_EQ(ClampToInteger<int32_t>(double(INT32_MIN), INT32_MIN, INT32_MAX, 0), INT32_MIN);
}

TEST(NumberCastTest, WholeSecondsHoldTimesWithinTheLongestShown) {
    EXPECT_EQ(WholeSeconds(90.7), 90);
    EXPECT_EQ(WholeSeconds(std::nan("")), 0);
    EXPECT_EQ(WholeSeconds(1.04e180), kMaxWholeSeconds);
    EXPECT_EQ(WholeSeconds(-1e300), -kMaxWholeSeconds);
    // Two bounded times subtract without overflow.
    EXPECT_EQ(WholeSeconds(1e300) - WholeSeconds(-1e300), 2 * kMaxWholeSeconds);
}
