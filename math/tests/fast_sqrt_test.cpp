// Tests of the table-driven square roots: exact points, the error bounds over a sweep, the generated
// tables against their rules, and strided normalisation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "math/fast_sqrt.h"

namespace {

uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

TEST(FastSqrtTest, ExactAtPowersOfFour) {
    for (float x : {1.0f / 64, 0.25f, 1.0f, 4.0f, 16.0f, 1024.0f, 1048576.0f}) {
        EXPECT_EQ(V3D_FastSqrt(x), std::sqrt(x)) << x;
        EXPECT_EQ(V3D_FastRSqrt(x), 1.0f / std::sqrt(x)) << x;
    }
    EXPECT_EQ(Bits(V3D_FastSqrt(2.0f)), 0x3FB504F3u);
    EXPECT_EQ(Bits(V3D_FastRSqrt(2.0f)), 0x3F3504F3u);
}

TEST(FastSqrtTest, ZeroReadsAsTheSmallestExponent) {
    EXPECT_EQ(Bits(V3D_FastSqrt(0.0f)), 0x1FB504F3u);
    EXPECT_EQ(Bits(V3D_FastRSqrt(0.0f)), 0x5F3504F3u);
    EXPECT_TRUE(std::isfinite(V3D_FastRSqrt(0.0f)));
}

// Every argument whose bits step by a prime stride through the normal range [2^-100, 2^100].
TEST(FastSqrtTest, RelativeErrorStaysInsideTheBound) {
    const double kLow = 1.0 - std::ldexp(1.0, -12), kHigh = 1.0 + std::ldexp(1.0, -24);
    const double kRLow = 1.0 - std::ldexp(1.0, -24), kRHigh = 1.0 + std::ldexp(1.0, -12);
    double worstLow = 1, worstHigh = 1;
    for (uint32_t bits = Bits(0x1p-100f); bits <= Bits(0x1p100f); bits += 997) {
        const float x = std::bit_cast<float>(bits);
        const double root = std::sqrt(static_cast<double>(x));
        const double s = V3D_FastSqrt(x) / root;
        const double r = V3D_FastRSqrt(x) * root;
        ASSERT_GT(s, kLow) << x;
        ASSERT_LE(s, kHigh) << x;
        ASSERT_GE(r, kRLow) << x;
        ASSERT_LT(r, kRHigh) << x;
        worstLow = std::min(worstLow, s);
        worstHigh = std::max(worstHigh, r);
    }
    // The bound is not loose: the worst cases come close to 2^-12.
    EXPECT_LT(worstLow, 1.0 - std::ldexp(1.0, -13));
    EXPECT_GT(worstHigh, 1.0 + std::ldexp(1.0, -13));
}

TEST(FastSqrtTest, TablesFollowTheirRules) {
    const V3DFASTSQRTTABLES& t = V3D_FastSqrtTables();
    for (int i = 0; i < 4096; ++i) {
        const double f = (i & 2047) / 2048.0;
        const bool odd = i < 2048;
        const double rv = odd ? 2.0 / std::sqrt(1.0 + f) : std::sqrt(2.0 / (1.0 + f));
        const double sv = odd ? std::sqrt(1.0 + f) : std::sqrt(2.0 * (1.0 + f));
        ASSERT_EQ(t.rsqrtMantissa[i], static_cast<uint32_t>(std::llround((rv - 1) * 8388608.0)) & 0x7FFFFF) << i;
        ASSERT_EQ(t.sqrtMantissa[i], static_cast<uint32_t>(std::llround((sv - 1) * 8388608.0))) << i;
        if (i > 0) {
            ASSERT_NE(t.rsqrtMantissa[i], 0u) << i;
        }
    }
    EXPECT_EQ(t.sqrtMantissa[2048], 0x3504F3u);
    for (uint32_t e = 0; e < 255; ++e) {
        ASSERT_EQ(t.rsqrtExponent[e], ((380 - e) / 2) << 23) << e;
        ASSERT_EQ(t.sqrtExponent[e], ((e + 127) / 2) << 23) << e;
    }
    EXPECT_EQ(t.rsqrtExponent[255], 0x7F800000u);
    EXPECT_EQ(t.sqrtExponent[255], 191u << 23);
}

// Vertices of 32 bytes with the normal 12 bytes in: only those 12 bytes may change.
TEST(FastSqrtTest, NormalizeArrayTouchesOnlyTheVectors) {
    constexpr int kCount = 5;
    float verts[kCount][8];
    for (int k = 0; k < kCount; ++k)
        for (int i = 0; i < 8; ++i)
            verts[k][i] = static_cast<float>(100 * k + i + 1);
    verts[2][3] = verts[2][4] = verts[2][5] = 0;  // a zero normal stays zero
    float before[kCount][8];
    std::memcpy(before, verts, sizeof verts);
    V3D_FastNormalizeArray(&verts[0][3], 32, kCount);
    for (int k = 0; k < kCount; ++k) {
        for (int i : {0, 1, 2, 6, 7})
            EXPECT_EQ(Bits(verts[k][i]), Bits(before[k][i])) << k << i;
        const double len = std::sqrt(double(verts[k][3]) * verts[k][3] + double(verts[k][4]) * verts[k][4] +
                                     double(verts[k][5]) * verts[k][5]);
        if (k == 2) {
            EXPECT_EQ(len, 0);
        } else {
            EXPECT_GT(len, 1 - 1e-6);
            EXPECT_LT(len, 1 + std::ldexp(1.0, -12));
            // The direction is kept: the ratio of two components is unchanged.
            EXPECT_NEAR(verts[k][4] / verts[k][3], before[k][4] / before[k][3], 1e-6);
        }
    }
    float packed[6] = {3, 0, 4, 0, 0, -2};
    V3D_FastNormalizeArray(packed, 12, 2);
    EXPECT_NEAR(packed[0], 0.6f, 2e-4);
    EXPECT_EQ(packed[5], -1.0f);  // 4 is a power of four: exact
    float single[3] = {0, 5, 0};
    V3D_FastNormalize(single);
    EXPECT_NEAR(single[1], 1.0f, 2.5e-4);
}

}  // namespace
