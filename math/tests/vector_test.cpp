// Tests of the vector templates: IEEE edge behaviour, component operations and the text form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "math/vector.h"

namespace velmora::math {
namespace {

// Runs the vector templates on small literal vectors and compares the results with values worked
// out by hand. The first case pins down what == means, and later cases lean on it to compare whole
// vectors at once. A vector holding NaN is never equal to anything, so those results are checked
// one component at a time. The cases share nothing but this constant and can run in any order.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(VectorTest, EqualityFollowsIeee) {
    EXPECT_TRUE(TVector3<float>(0, 0, 0) == TVector3<float>(-0.0f, 0, 0));
    const TVector3<float> withNaN(1, kNaN, 2);
    // Comparing the object with itself rules out a shortcut by address: one NaN component is
    // enough for false.
    EXPECT_FALSE(withNaN == withNaN);
    const TVector3<float> negZero = -TVector3<float>::kZero;
    // The sign bits need their own check because == treats -0 and 0 as equal. Negating by 0 - x
    // would give +0 and fail here.
    EXPECT_TRUE(std::signbit(negZero.x) && std::signbit(negZero.y) && std::signbit(negZero.z));
    EXPECT_TRUE(negZero == TVector3<float>::kZero);
}

TEST(VectorTest, MaxMinNeverCopyOrDropNaN) {
    TVector3<float> v(1, 5, 3);
    // The NaN in z loses against the stored 3, while x takes 2 and y keeps 5.
    v.Max(TVector3<float>(2, 4, kNaN));
    EXPECT_TRUE(v == TVector3<float>(2, 5, 3));
    TVector3<float> withNaN(kNaN, 1, 1);
    withNaN.Min(TVector3<float>(0, 0, 2));
    EXPECT_TRUE(std::isnan(withNaN.x));
    EXPECT_EQ(withNaN.y, 0);
    EXPECT_EQ(withNaN.z, 1);
}

TEST(VectorTest, FloorAndCeilRoundTowardsInfinities) {
    TVector3<double> f(-0.5, 1.5, 2);
    f.Floor();
    EXPECT_TRUE(f == TVector3<double>(-1, 1, 2));
    TVector3<double> c(-0.5, 1.5, 2);
    c.Ceil();
    EXPECT_TRUE(c == TVector3<double>(0, 2, 2));
    EXPECT_TRUE(std::signbit(c.x));  // ceil(-0.5) is -0
    TVector4<float> inf(std::numeric_limits<float>::infinity(), kNaN, 0.25f, -7.5f);
    inf.Floor();
    EXPECT_TRUE(std::isinf(inf.x));
    EXPECT_TRUE(std::isnan(inf.y));
    EXPECT_EQ(inf.w, -8);
}

TEST(VectorTest, CrossProjectAndMagnitudes) {
    EXPECT_TRUE(TVector3<float>::kUnitX.Cross(TVector3<float>::kUnitY) == TVector3<float>::kUnitZ);
    // The argument is projected onto the receiver: (2*3)/(2*2) = 1.5, and 1.5 * (2, 0, 0) = (3, 0,
    // 0).
    EXPECT_TRUE(TVector3<double>(2, 0, 0).Project(TVector3<double>(3, 4, 0)) == TVector3<double>(3, 0, 0));
    EXPECT_DOUBLE_EQ(TVector4<double>(1, 2, 2, 4).Magnitude(), 5.0);
    TVector3<double> n(0, 3, 4);
    n.Normalize();
    EXPECT_NEAR(n.y, 0.6, 1e-15);
    EXPECT_NEAR(n.z, 0.8, 1e-15);
    EXPECT_TRUE(TVector4<float>(TVector3<float>(1, 2, 3), 4) == TVector4<float>(1, 2, 3, 4));
}

TEST(VectorTest, ConversionRoundsToFloat) {
    const TVector3<double> d(0.1, 1e300, -2);
    const TVector3<float> f(d);
    EXPECT_EQ(f.x, 0.1f);
    EXPECT_TRUE(std::isinf(f.y));
    EXPECT_FALSE(f.IsFinite());
    EXPECT_TRUE(TVector3<double>(f).x == static_cast<double>(0.1f));
}

TEST(VectorTest, IndexReachesEachComponent) {
    TVector4<double> v(1, 2, 3, 4);
    v[3] = 9;
    EXPECT_EQ(v.w, 9);
    EXPECT_EQ(v[0] + v[1] + v[2], 6);
}

TEST(VectorTest, NormalizeVec3fGuardsZero) {
    float zero[3] = {0, 0, 0};
    EXPECT_EQ(NormalizeVec3f(zero), 0.0f);
    EXPECT_EQ(zero[0], 0.0f);
    float v[3] = {0, 3, 4};
    EXPECT_EQ(NormalizeVec3f(v), 5.0f);
    EXPECT_FLOAT_EQ(v[1], 0.6f);
    EXPECT_FLOAT_EQ(v[2], 0.8f);
}

TEST(VectorTest, ToStringUsesFiveSignificantDigits) {
    EXPECT_EQ(TVector3<float>(1, 0.5f, -2).ToString(), "velmora::math::TVector3<float>(1,0.5,-2)");
    EXPECT_EQ(TVector3<double>::kUnitY.ToString(), "velmora::math::TVector3<double>(0,1,0)");
    // %g switches to exponent form when the exponent is below -4 or reaches the precision: 123456
    // has exponent 5 and 0.000012345678 has -5, while 1/3 stays in fixed form.
    EXPECT_EQ(TVector4<double>(123456, 0.000012345678, 1.0 / 3, 0).ToString(),
              "velmora::math::TVector4<double>(1.2346e+05,1.2346e-05,0.33333,0)");
}

}  // namespace
}  // namespace velmora::math
