// Tests of the matrix templates against glm (its column-major matrices hold the row-vector form
// transposed, which is exactly how the two conventions relate).
#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "math/matrix.h"

namespace velmora::math {
namespace {

constexpr double kPi = 3.14159265358979323846;

TMatrix4x4<double> Sample4() {
    return TMatrix4x4<double>(2, -1, 0.5, 3, 1, 4, -2, 0.25, 0, 1.5, 3, -1, 7, -3, 2, 1);
}

// glm's m[c][r] holds column c; our m[r][c] row r. A row-vector matrix M acts as glm's mat whose
// column j is our column j, i.e. glm::mat4 G with G[c][r] = M[r][c].
glm::dmat4 ToGlm(const TMatrix4x4<double>& m) {
    glm::dmat4 g;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            g[c][r] = m[r][c];
    return g;
}

TEST(MatrixTest, ProductAndDeterminantMatchGlm) {
    const TMatrix4x4<double> a = Sample4();
    TMatrix4x4<double> b;
    b.RotateY(0.7);
    b.m[3] = TVector4<double>(1, 2, 3, 1);
    const TMatrix4x4<double> p = a * b;
    const glm::dmat4 gp = ToGlm(a) * ToGlm(b);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(p[r][c], gp[c][r], 1e-12) << r << "," << c;
    EXPECT_NEAR(a.Determinant(), glm::determinant(ToGlm(a)), 1e-9);
}

TEST(MatrixTest, MultiplyAssignBySelfSquares) {
    TMatrix3x3<float> m(1, 2, 0, 0, 1, 3, 4, 0, 1);
    const TMatrix3x3<float> square = m * m;
    m *= m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(m[r][c], square[r][c]);
    // By hand: row 0 of the square is (1,2,0) * M = (1, 4, 6).
    EXPECT_TRUE(square[0] == TVector3<float>(1, 4, 6));
}

TEST(MatrixTest, RowVectorsTransformOnTheLeft) {
    TMatrix3x3<float> rz;
    rz.RotateZ(static_cast<float>(kPi / 2));
    const TVector3<float> v = TVector3<float>::kUnitX * rz;
    EXPECT_NEAR(v.x, 0, 1e-7);
    EXPECT_NEAR(v.y, -1, 1e-7);
    // The transpose turns by +angle, as glm's rotate does for column vectors.
    TMatrix3x3<float> t;
    t.Transpose(rz);
    const TVector3<float> w = TVector3<float>::kUnitX * t;
    const glm::vec4 g =
        glm::rotate(glm::mat4(1), static_cast<float>(kPi / 2), glm::vec3(0, 0, 1)) * glm::vec4(1, 0, 0, 0);
    EXPECT_NEAR(w.x, g.x, 1e-6);
    EXPECT_NEAR(w.y, g.y, 1e-6);
    // Multiply may write into its own input.
    TVector3<float> inPlace(1, 2, 3);
    rz.Multiply(inPlace, inPlace);
    EXPECT_NEAR(inPlace.x, 2, 1e-6);
    EXPECT_NEAR(inPlace.y, -1, 1e-6);
}

TEST(MatrixTest, TranslationSitsInRowThree) {
    const TMatrix4x4<float> m(TMatrix3x3<float>(), 1, 2, 3);
    EXPECT_TRUE(TVector3<float>(5, 5, 5) * m == TVector3<float>(6, 7, 8));
    EXPECT_TRUE(TVector4<float>(5, 5, 5, 0) * m == TVector4<float>(5, 5, 5, 0));
    EXPECT_TRUE(TVector4<float>(5, 5, 5, 1) * m == TVector4<float>(6, 7, 8, 1));
}

TEST(MatrixTest, IdentityTraceAndDeterminants) {
    EXPECT_TRUE(TMatrix3x3<float>().IsIdentity());
    EXPECT_TRUE(TMatrix4x4<double>().IsIdentity());
    EXPECT_EQ(TMatrix3x3<float>().Trace(), 4);  // the 3x3 trace counts the implied 1
    EXPECT_EQ(TMatrix4x4<float>().Trace(), 4);
    TMatrix3x3<double> negZero(-0.0, 0, 0, 0, 1, 0, 0, 0, 1);
    EXPECT_FALSE(negZero.IsIdentity());
    negZero.m[0].x = 1;
    negZero.m[0].y = -0.0;
    EXPECT_TRUE(negZero.IsIdentity());
    TMatrix4x4<double> rx;
    rx.RotateX(1.234);
    EXPECT_NEAR(rx.Determinant(), 1.0, 1e-12);
    EXPECT_EQ(TMatrix3x3<double>(1, 2, 3, 1, 2, 3, 4, 5, 6).Determinant(), 0.0);
}

TEST(MatrixTest, OrthonormalizeKeepsRowPriority) {
    TMatrix3x3<double> m(2, 0, 0, 1, 1, 0, 1, 1, 1);
    m.Orthonormalize();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m[r][c], r == c ? 1 : 0, 1e-15);
    // 4x4: the translation row stays, the fourth column of rows 0-2 is cleared.
    TMatrix4x4<float> t(3, 0, 0, 9, 1, 2, 0, 9, 0, 1, 5, 9, 4, 5, 6, 1);
    t.Orthonormalize();
    EXPECT_TRUE(t[3] == TVector4<float>(4, 5, 6, 1));
    EXPECT_EQ(t[0].w, 0);
    EXPECT_NEAR(t[1].y, 1, 1e-6);
    EXPECT_NEAR(t[2].z, 1, 1e-6);
}

TEST(MatrixTest, SettersAndRowViews) {
    TMatrix4x4<float> m;
    m.Set(2, 1, 7.0f);
    EXPECT_EQ(m[2].y, 7);
    m.Z3() = TVector3<float>(1, 2, 3);
    EXPECT_TRUE(m[2] == TVector4<float>(1, 2, 3, 0));
    TMatrix3x3<float> r(1, 2, 3, 4, 5, 6, 7, 8, 9);
    m.m[0].w = 5;
    m.m[3] = TVector4<float>(9, 9, 9, 9);
    m.Set(r);
    EXPECT_TRUE(m[0] == TVector4<float>(1, 2, 3, 0));
    EXPECT_TRUE(m[3] == TVector4<float>(9, 9, 9, 9));
}

TEST(MatrixTest, ToStringWritesOneLinePerRow) {
    EXPECT_EQ(TMatrix3x3<float>().ToString(),
              "velmora::math::TMatrix3x3<float> [1, 0, 0]\n"
              "velmora::math::TMatrix3x3<float> [0, 1, 0]\n"
              "velmora::math::TMatrix3x3<float> [0, 0, 1]\n");
    const std::string s = TMatrix4x4<double>(TMatrix3x3<double>(), 0.5, 123456, -1).ToString();
    EXPECT_NE(s.find("velmora::math::TMatrix4x4<double> [0.5, 1.2346e+05, -1, 1]\n"), std::string::npos);
}

}  // namespace
}  // namespace velmora::math
