// Tests of the gradient noise and the hybrid multifractal.
#include "core/noise.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class NoiseTest : public testing::Test {
protected:
    void SetUp() override { V3D_NoiseInit(); }
};

TEST(NoiseRandomTest, FixedSequence) {
    // Drawn independently from the LCG definition: state = state * 1103515245 + 12345, bits 16..30.
    NoiseRandom rng(kNoiseSeed);
    EXPECT_EQ(rng.Next(), 13554);
    EXPECT_EQ(rng.Next(), 806);
    EXPECT_EQ(rng.Next(), 13938);
}

TEST_F(NoiseTest, ZeroAtLatticePoints) {
    for (int i = -300; i <= 300; i += 7) {
        EXPECT_EQ(V3D_Noise1(i), 0.0) << i;
        double p2[2] = {double(i), double(-i + 3)};
        EXPECT_NEAR(V3D_Noise2(p2), 0.0, 1e-12);
        double p3[3] = {double(i), 5.0, double(i * 2)};
        EXPECT_NEAR(V3D_Noise3(p3), 0.0, 1e-12);
    }
}

TEST_F(NoiseTest, ContinuousAndBounded) {
    double previous = V3D_Noise1(-10.0);
    bool nonZero = false;
    for (double x = -10.0; x <= 10.0; x += 0.001) {
        double v = V3D_Noise1(x);
        EXPECT_LE(std::fabs(v - previous), 0.01) << x;
        EXPECT_LE(std::fabs(v), 1.0);
        nonZero = nonZero || v != 0.0;
        previous = v;
        double p3[3] = {x, x * 0.5, -x};
        EXPECT_LE(std::fabs(V3D_Noise3(p3)), 1.5);
    }
    EXPECT_TRUE(nonZero);
}

TEST_F(NoiseTest, GradientsFollowTheDrawRule) {
    // Near a lattice point the 1D noise is x times that point's gradient, which must be k/256 with k in -256..255.
    // In 2D the slope is the unit gradient: its length must be 1.
    const double e = 1e-7;
    int distinct = 0;
    double last = 2.0;
    for (int i = 0; i < 256; ++i) {
        double g = V3D_Noise1(i + e) / e;
        double k = g * 256.0;
        EXPECT_NEAR(k, std::round(k), 1e-3) << i;
        EXPECT_GE(g, -1.0);
        EXPECT_LT(g, 1.0);
        distinct += g != last;
        last = g;
        double px[2] = {i + e, 7.0}, py[2] = {double(i), 7.0 + e};
        double gx = V3D_Noise2(px) / e, gy = V3D_Noise2(py) / e;
        EXPECT_NEAR(gx * gx + gy * gy, 1.0, 1e-4) << i;
    }
    EXPECT_GT(distinct, 100);
}

TEST_F(NoiseTest, SecondInitChangesNothing) {
    double before = V3D_Noise1(12.345);
    V3D_NoiseInit();
    EXPECT_EQ(V3D_Noise1(12.345), before);
}

TEST_F(NoiseTest, FarCoordinatesStayInsideTables) {
    // Cells 255 + 255 exercise the upper half of the tables.
    for (double x = 254.5; x < 257.0; x += 0.25) {
        double p3[3] = {x, x, x};
        EXPECT_LE(std::fabs(V3D_Noise3(p3)), 1.5);
    }
}

TEST_F(NoiseTest, LatticeRepeatsBeyondTheIntegerRange) {
    // The lattice has a period of 256 cells: coordinates billions of cells out (which the deep octaves of a fractal
    // reach) give the noise of the same place in the first period. The offsets are exact in doubles.
    const double far = 4294967296.0;  // 2^32 = 256 x 2^24
    double near[3] = {1.25, 2.5, 0.75}, out[3] = {1.25 + far, 2.5 + 2 * far, 0.75 + 4 * far};
    EXPECT_EQ(V3D_Noise3(out), V3D_Noise3(near));
}

TEST_F(NoiseTest, HybridMultifractal) {
    V3D_NoiseSetFractal(0.25, 2.0);
    const float point[3] = {1.3f, 2.7f, -0.4f};
    double p[3] = {point[0], point[1], point[2]};
    // One octave: (noise + offset) * weight[0] * 0.5 - 1, with weight[0] = 1^-H = 1.
    EXPECT_DOUBLE_EQ(V3D_NoiseHybridMultifractal(point, 0.7, 1), (V3D_Noise3(p) + 0.7) * 0.5 - 1.0);
    // Two octaves, computed by hand from the definition.
    double r = V3D_Noise3(p) + 0.7;
    double w = r > 1.0 ? 1.0 : r;
    double p2[3] = {p[0] * 2.0, p[1] * 2.0, p[2] * 2.0};
    double signal = (V3D_Noise3(p2) + 0.7) * std::pow(2.0, -0.25) * w;
    EXPECT_NEAR(V3D_NoiseHybridMultifractal(point, 0.7, 2), (r + signal) * 0.5 - 1.0, 1e-12);
    // More octaves than weights are held to the 32 that exist.
    EXPECT_EQ(V3D_NoiseHybridMultifractal(point, 0.7, 100), V3D_NoiseHybridMultifractal(point, 0.7, 32));
}

}  // namespace
