// Tests of the spherical-harmonic lights: a light seen along its own direction, rotation invariance and
// accumulation against the closed form of the nine-term clamped-cosine approximation.
#include <gtest/gtest.h>

#include <cmath>

#include "math/sh.h"

namespace {

// The nine-term approximation of a clamped-cosine light of unit colour, as a function of the cosine d
// between the light and the normal: bands 0, 1, 2 weighted 4/17, 8/17 and 5/34 P2-style.
double ExpectedIrradiance(double d) {
    return 4.0 / 17 + 8.0 / 17 * d + 5.0 / 34 * (3 * d * d - 1);
}

void Unit(float* v) {
    const double l = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    for (int i = 0; i < 3; ++i)
        v[i] = static_cast<float>(v[i] / l);
}

TEST(SphericalHarmonicsTest, LightAlongItsOwnDirectionGivesItsColour) {
    const float n[3] = {0, 0, 1}, white[3] = {1, 1, 1};
    V3DSHCOEFFS sh;
    V3D_ShInitLight(n, white, &sh);
    float out[3];
    V3D_ShEvaluate(out, n, &sh);
    for (float v : out)
        EXPECT_NEAR(v, 1.0f, 1e-6);
    EXPECT_EQ(sh.c[0][3], 1.0f);
    for (int k = 1; k < 9; ++k)
        EXPECT_EQ(sh.c[k][3], 0.0f);
}

// The result depends only on the angle between light and normal, whichever the two directions.
TEST(SphericalHarmonicsTest, RotationInvariantAndAdditive) {
    float pairs[][2][3] = {
        {{1, 2, 3}, {-1, 0.5f, 2}}, {{0, 1, 0}, {1, 0, 0}}, {{-3, 1, -1}, {2, -2, 1}}, {{1, 1, 1}, {-1, -1, -1}}};
    for (auto& p : pairs) {
        Unit(p[0]);
        Unit(p[1]);
        const float colour[3] = {1, 0.5f, 2};
        V3DSHCOEFFS sh;
        V3D_ShInitLight(p[0], colour, &sh);
        float out[3];
        V3D_ShEvaluate(out, p[1], &sh);
        const double d = double(p[0][0]) * p[1][0] + double(p[0][1]) * p[1][1] + double(p[0][2]) * p[1][2];
        const double e = ExpectedIrradiance(d);
        EXPECT_NEAR(out[0], e, 1e-5);
        EXPECT_NEAR(out[1], 0.5 * e, 1e-5);
        EXPECT_NEAR(out[2], 2 * e, 1e-5);
        // A second light adds its own term and leaves the w components alone.
        V3D_ShAddLight(p[1], colour, &sh);
        float both[3];
        V3D_ShEvaluate(both, p[1], &sh);
        EXPECT_NEAR(both[0], e + 1, 1e-5);
        EXPECT_EQ(sh.c[0][3], 1.0f);
    }
}

}  // namespace
