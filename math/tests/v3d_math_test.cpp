// Tests of the engine's vector and matrix maths (column vectors) against glm and direct formulas, and of
// the maths start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "math/fast_sqrt.h"
#include "math/matrix.h"
#include "math/v3d_math.h"

namespace {

// One tenth of a degree in radians, the step of the sine table: index 900 is 90 degrees. It is a
// double so that the expected values carry more precision than the float table they check.
constexpr double kTenth = 3.14159265358979323846 / 1800;

// A row-major column-vector V3DMATRIX element (r, c) is glm's g[c][r].
glm::dmat4 ToGlm(const V3DMATRIX& m) {
    glm::dmat4 g;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            g[c][r] = m.m[r * 4 + c];
    return g;
}

// The indices are swapped on the glm side as in ToGlm. The tolerance is absolute, so passing 0
// demands exact equality, and a failure prints the row and column.
void ExpectMatNear(const V3DMATRIX& m, const glm::dmat4& g, double tol) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r * 4 + c], g[c][r], tol) << r << "," << c;
}

// Builds a 35 degree turn about z times the scale (2, 0.5, 3), then writes the translation (4, -5,
// 6) into the last column. The uneven scale keeps the upper 3x3 from being orthogonal, so an
// inverse that only transposed it would fail; its determinant is 3, so a true inverse exists.
V3DMATRIX Affine() {
    V3DMATRIX rz, s, m;
    V3D_MatRotationZ(&rz, 350);
    V3D_MatScaling(&s, 2, 0.5f, 3);
    V3D_MatMultiply(&rz, &s, &m);
    m.m[3] = 4;
    m.m[7] = -5;
    m.m[11] = 6;
    return m;
}

TEST(V3DMathStartupTest, SineTableAndCount) {
    // The count is shared by the whole process, so everything below is measured relative to its
    // value on entry.
    const int before = V3D_MathInitCount();
    const int r = V3D_MathInit();
    // The call that raises the count from 0 to 1 returns 0, while later ones return the new count:
    // with before = 1 the expected result is 2.
    EXPECT_EQ(r, before + 1 > 1 ? before + 1 : 0);
    EXPECT_EQ(V3D_MathTablesInit(), before + 2);
    EXPECT_EQ(V3D_SinTable[0], 0.0f);
    EXPECT_EQ(V3D_SinTable[900], 1.0f);
    EXPECT_NEAR(V3D_SinTable[300], 0.5, 1e-7);
    // The cosine is read from the sine table 900 entries further on, so the table has to run past
    // a full turn: the cosine of 3599 needs index 4499.
    for (int i : {1, 451, 1799, 2700, 3599})
        EXPECT_NEAR(V3D_SinTable[i + 900], std::cos(i * kTenth), 2e-7) << i;
    EXPECT_NEAR(V3D_SinTable[4499], std::sin(4499 * kTenth), 2e-7);
    EXPECT_EQ(V3D_MathEntries.MatMultiplyAffine, &V3D_MatMultiplyAffine);
    EXPECT_EQ(V3D_MathEntries.TransformPointArray4, &V3D_TransformPointArray4);
    // Two shutdowns balance V3D_MathInit and V3D_MathTablesInit, which each raised the count by
    // one.
    V3D_MathShutdown();
    V3D_MathShutdown();
    EXPECT_EQ(V3D_MathInitCount(), before);
    EXPECT_EQ(V3D_SinTable[900], 1.0f);  // the table stays
}

TEST(V3DMathTest, LengthsAndNormalisation) {
    V3DVECTOR3 v = {3, 0, 4};
    // Normalising returns the length the vector had before, here 5 for (3, 0, 4).
    EXPECT_EQ(V3D_Vec3Normalize(&v), 5.0f);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    // A zero vector has no direction: it must come back as zeros with length 0, not as the NaN
    // that dividing by its length would give.
    V3DVECTOR3 zero = {0, 0, 0};
    EXPECT_EQ(V3D_Vec3Normalize(&zero), 0.0f);
    EXPECT_EQ(zero.x, 0.0f);
    float z4[4] = {0, 0, 0, 0};
    V3D_Vec4NormalizeExact(z4);
    EXPECT_EQ(z4[0], 0.0f);
    float v4[4] = {1, 1, 1, 1};
    V3D_Vec4NormalizeExact(v4);
    EXPECT_EQ(v4[3], 0.5f);
    const V3DVECTOR3 len = {2, 3, 6};
    // The float length may be off by a relative 2^-12, about 0.0017 for a length of 7, whereas the
    // double version below must be exact.
    EXPECT_NEAR(V3D_Vec3Length(&len), 7.0, 7.0 * std::ldexp(1.0, -12));
    const double d3[3] = {2, 3, 6};
    EXPECT_EQ(V3D_Vec3dLength(d3), 7.0);
    double d2[2] = {0, -8};
    V3D_Vec2dNormalize(d2);
    EXPECT_EQ(d2[1], -1.0);
    EXPECT_EQ(V3D_Vec3Length(nullptr), 0.0f);
}

TEST(V3DMathTest, SmallHelpers) {
    const float a[2] = {1, 2}, b[2] = {3, 5};
    // The sign is a.y * b.x - a.x * b.y, here 6 - 5 = 1, which is the negative of the usual a x b.
    EXPECT_EQ(V3D_Vec2Cross(a, b), 2 * 3 - 1 * 5);
    const V3DVECTOR3 p0 = {0, 0, 0}, p1 = {1, 0, 0}, p2 = {1, 1, 0};
    V3DVECTOR3 n;
    // The points run counter-clockwise seen from +z, so the normal points to +z; swapping two of
    // them would flip it.
    V3D_TriangleNormal(&p0, &p1, &p2, &n);
    EXPECT_EQ(n.z, 1.0f);
    V3DVECTOR3 h = {1, 2, 3};
    V3D_Vec3NegateXZ(&h);
    EXPECT_TRUE(h.x == -1 && h.y == 2 && h.z == -3);
}

TEST(V3DMathTest, BuildersMatchGlmColumnForm) {
    V3DMATRIX m;
    V3D_MatRotationX(&m, 300);
    // The angle is multiplied in float and only then widened, so glm turns by the same rounded
    // angle a float caller would get.
    ExpectMatNear(m, glm::rotate(glm::dmat4(1), static_cast<double>(300 * 0.0017453292f), glm::dvec3(1, 0, 0)), 1e-7);
    V3D_MatRotationY(&m, -1234);
    ExpectMatNear(m, glm::rotate(glm::dmat4(1), static_cast<double>(-1234 * 0.0017453292f), glm::dvec3(0, 1, 0)), 1e-7);
    V3D_MatRotationZ(&m, 3599);
    ExpectMatNear(m, glm::rotate(glm::dmat4(1), static_cast<double>(3599 * 0.0017453292f), glm::dvec3(0, 0, 1)), 1e-7);
    V3D_MatTranslation(&m, 1, 2, 3);
    ExpectMatNear(m, glm::translate(glm::dmat4(1), glm::dvec3(1, 2, 3)), 0);
    V3D_MatScaling(&m, 2, 3, 4);
    ExpectMatNear(m, glm::scale(glm::dmat4(1), glm::dvec3(2, 3, 4)), 0);
}

// The engine matrix is the transpose of the template's row-vector matrix of the same rotation.
TEST(V3DMathTest, ConventionIsTransposeOfTemplates) {
    V3DMATRIX e;
    V3D_MatRotationZ(&e, 900);
    velmora::math::TMatrix3x3<float> t;
    t.RotateZ(static_cast<float>(900 * 0.0017453292f));
    // Both builders write the same numbers, but the template applies them to row vectors...
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(e.m[r * 4 + c], t[r][c], 1e-7);
    // ...so the engine turns x to +y while the template turns it to -y.
    const float x[3] = {1, 0, 0};
    // The second row of the engine's use is (sin, cos, 0), so x = (1, 0, 0) gives y = sin 90 = 1.
    // The row-vector product picks element [0][1] instead, which is -sin 90 = -1.
    float out[3];
    V3D_TransformDirArray(&e, x, out, 1);
    EXPECT_NEAR(out[1], 1, 1e-6);
    EXPECT_NEAR((velmora::math::TVector3<float>::kUnitX * t).y, -1, 1e-6);
    velmora::math::TMatrix3x3<float> tt;
    tt.Transpose(t);
    EXPECT_NEAR((velmora::math::TVector3<float>::kUnitX * tt).y, 1, 1e-6);
}

TEST(V3DMathTest, ProductsMatchGlm) {
    const V3DMATRIX a = Affine();
    V3DMATRIX b;
    V3D_MatRotationX(&b, 123);
    b.m[3] = 7;
    b.m[12] = 0.5f;  // a non-affine last row is read as (0, 0, 0, 1) by the affine product
    V3DMATRIX full, affine;
    V3D_MatMultiply(&a, &b, &full);
    ExpectMatNear(full, ToGlm(a) * ToGlm(b), 1e-5);
    // This copy with a cleared last row is the matrix the affine product effectively sees, so it
    // is what glm has to multiply by.
    V3DMATRIX bAffine = b;
    bAffine.m[12] = 0;
    V3D_MatMultiplyAffine(&a, &b, &affine);
    ExpectMatNear(affine, ToGlm(a) * ToGlm(bAffine), 1e-5);
    V3DMATRIX t1, t2, t;
    V3D_MatTranslation(&t1, 1, 2, 3);
    V3D_MatTranslation(&t2, 4, 5, 6);
    V3D_MatMultiplyAffine(&t1, &t2, &t);
    EXPECT_TRUE(t.m[3] == 5 && t.m[7] == 7 && t.m[11] == 9 && t.m[15] == 1);
    // In place is safe.
    V3DMATRIX inPlace = a;
    // The destination is also the left operand, so the product must not overwrite elements it
    // still has to read.
    V3D_MatMultiply(&inPlace, &b, &inPlace);
    ExpectMatNear(inPlace, ToGlm(a) * ToGlm(b), 1e-5);
}

TEST(V3DMathTest, InversesMatchGlm) {
    const V3DMATRIX a = Affine();
    V3DMATRIX inv;
    EXPECT_EQ(V3D_MatInverse(&a, &inv), 1);
    ExpectMatNear(inv, glm::inverse(ToGlm(a)), 1e-5);
    EXPECT_EQ(V3D_MatInverseAffine(&a, &inv), 1);
    ExpectMatNear(inv, glm::inverse(ToGlm(a)), 1e-5);
    V3DMATRIX rigid;
    V3D_MatRotationY(&rigid, 777);
    // The upper 3x3 is scaled by 3 alike on all axes, which this inverse relies on: the inverse of
    // 3R is the transpose of R divided by 3. Indices 3, 7 and 11 are skipped because they hold the
    // translation.
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10})
        rigid.m[i] *= 3;
    rigid.m[3] = 1;
    rigid.m[11] = -2;
    EXPECT_EQ(V3D_MatInverseRigidScaled(&rigid, &inv), 1);
    ExpectMatNear(inv, glm::inverse(ToGlm(rigid)), 1e-6);
    // Translation kept in the last row: the transpose of the column layout.
    V3DMATRIX rowLayout;
    V3D_MatTranspose(&rowLayout, &a);
    EXPECT_EQ(V3D_MatInverseAffineLastRow(&rowLayout, &inv), 1);
    // Inverting a transpose equals transposing the inverse, so the column-layout result can serve
    // as the reference.
    ExpectMatNear(inv, glm::transpose(glm::inverse(ToGlm(a))), 1e-5);
}

TEST(V3DMathTest, SingularInverses) {
    V3DMATRIX singular = V3D_IdentityMatrix;
    singular.m[0] = 0;  // x column collapsed
    singular.m[3] = 5;
    V3DMATRIX out;
    for (float& f : out.m)
        f = 42;
    EXPECT_EQ(V3D_MatInverse(&singular, &out), 0);
    EXPECT_EQ(out.m[0], 42);  // untouched
    // Unlike V3D_MatInverse, this one reports success for a singular matrix and writes large
    // finite numbers, so its return value cannot be used to detect singularity.
    EXPECT_EQ(V3D_MatInverseAffine(&singular, &out), 1);
    for (float f : out.m)
        EXPECT_TRUE(std::isfinite(f));
    EXPECT_EQ(out.m[0], 1e7f);  // the adjugate (1 there for diag(0, 1, 1)) scaled by 1e7
    EXPECT_EQ(out.m[3], -5e7f);
    EXPECT_EQ(out.m[15], 1);
    V3DMATRIX zero = {};
    zero.m[15] = 1;
    for (float& f : out.m)
        f = 42;
    EXPECT_EQ(V3D_MatInverseAffineLastRow(&zero, &out), 0);
    // The last-row variant does refuse singular input, and the 42s must survive both refusals.
    EXPECT_EQ(V3D_MatInverseAffineLastRow(&singular, &out), 0);
    EXPECT_EQ(out.m[0], 42);
    // Scale-free: a tiny but regular matrix is still invertible.
    V3DMATRIX tiny = {};
    // The determinant of the upper 3x3 is about 1e-24, so a fixed threshold on it would wrongly
    // reject this matrix. Floats near 1e8 lie 8 apart, so the tolerance of 1 below accepts only
    // 1e8 itself.
    tiny.m[0] = tiny.m[5] = tiny.m[10] = 1e-8f;
    tiny.m[15] = 1;
    EXPECT_EQ(V3D_MatInverseAffineLastRow(&tiny, &out), 1);
    EXPECT_NEAR(out.m[0], 1e8, 1);
}

TEST(V3DMathTest, InPlaceUpdatesEqualBuilders) {
    V3DMATRIX m = V3D_IdentityMatrix, b;
    V3D_MatTranslate(&m, 1, 2, 3);
    V3D_MatTranslation(&b, 1, 2, 3);
    // The comparison is by bytes, so even a zero of the other sign would fail.
    EXPECT_EQ(0, std::memcmp(&m, &b, sizeof m));
    m = V3D_IdentityMatrix;
    V3D_MatRotateZ(&m, 450);
    V3D_MatRotationZ(&b, 450);
    EXPECT_EQ(0, std::memcmp(&m, &b, sizeof m));
    // m = m R: rotate then translate-from-the-left order as glm builds it.
    m = Affine();
    V3D_MatRotateX(&m, 200);
    V3D_MatScale(&m, 2, 2, 2);
    V3DMATRIX rx;
    V3D_MatRotationX(&rx, 200);
    ExpectMatNear(m, glm::scale(ToGlm(Affine()) * ToGlm(rx), glm::dvec3(2)), 1e-5);
}

TEST(V3DMathTest, ArrayTransforms) {
    const V3DMATRIX a = Affine();
    const float pts[6] = {1, 2, 3, -4, 0.5f, 2};
    // Points are read three floats apart but written four apart, since the output includes w.
    float out4[8];
    V3D_TransformPointArray4(&a, pts, out4, 2);
    float outDir[6];
    V3D_TransformDirArray(&a, pts, outDir, 2);
    for (int k = 0; k < 2; ++k) {
        // With w = 1 the translation is added, with w = 0 it drops out; that is the difference
        // between the point and direction transforms.
        const glm::dvec4 p = ToGlm(a) * glm::dvec4(pts[k * 3], pts[k * 3 + 1], pts[k * 3 + 2], 1);
        const glm::dvec4 d = ToGlm(a) * glm::dvec4(pts[k * 3], pts[k * 3 + 1], pts[k * 3 + 2], 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out4[k * 4 + i], p[i], 1e-5);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(outDir[k * 3 + i], d[i], 1e-5);
    }
    // A w of 0.5 adds half the translation, which shows that the given w is used and not taken as
    // 1.
    float v4[4] = {1, 2, 3, 0.5f}, o4[4];
    V3D_TransformVec4Array(&a, v4, o4, 1);
    const glm::dvec4 g = ToGlm(a) * glm::dvec4(1, 2, 3, 0.5);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(o4[i], g[i], 1e-5);
    // 2D: upper-left 2x2 only, the translation (m3, m7) is ignored.
    const float v2[2] = {1, 0};
    float o2[2] = {9, 9};
    V3D_TransformVec2Array(&a, v2, o2, 1);
    EXPECT_EQ(o2[0], a.m[0]);
    EXPECT_EQ(o2[1], a.m[4]);
    V3D_TransformVec2Array(&a, v2, o2, 0);  // count 0 writes nothing
    EXPECT_EQ(o2[0], a.m[0]);
}

TEST(V3DMathTest, ReflectionAndShadow) {
    const float plane[4] = {0, 0, 1, -2};  // z = 2
    V3DMATRIX r;
    // The plane is stored as normal and offset with n.p + d = 0. Mirroring z = 5 at z = 2 gives 2
    // * 2 - 5 = -1 and leaves x alone.
    V3D_MatReflect(&r, plane);
    const float p[3] = {1, 2, 5};
    float o[4];
    V3D_TransformPointArray4(&r, p, o, 1);
    EXPECT_FLOAT_EQ(o[2], -1);
    EXPECT_FLOAT_EQ(o[0], 1);
    const float ground[4] = {0, 0, 1, 0};
    const float light[4] = {0, 0, 10, 1};  // a point light above the origin
    V3DMATRIX s;
    // The shadow matrix is projective, so results must be divided by their w before they are
    // positions.
    V3D_MatShadow(&s, light, ground);
    const float q[3] = {1, 1, 5};
    V3D_TransformPointArray4(&s, q, o, 1);
    // Projected from (0,0,10) through (1,1,5) onto z = 0: (2, 2, 0).
    EXPECT_FLOAT_EQ(o[0] / o[3], 2);
    EXPECT_FLOAT_EQ(o[1] / o[3], 2);
    EXPECT_FLOAT_EQ(o[2] / o[3], 0);
}

}  // namespace
