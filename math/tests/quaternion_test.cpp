// Tests of the quaternion template and the rotation conversions, against glm and the relation between
// the row-vector (quaternion) and column-vector (axis-angle) matrix forms.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "math/quaternion.h"

namespace velmora::math {
namespace {

constexpr float kPiFloat = 3.14159265f;

// The axis must have unit length, since glm::angleAxis uses it as given. The oblique row checks
// out: 0.48² + 0.6² + 0.64² = 0.2304 + 0.36 + 0.4096 = 1.
struct AxisCase {
    const char* name;
    float x, y, z, angle;
};

// The rows include a negative angle and one just short of a half turn, where the quaternion's w is
// only cos(1.55), about 0.021, and little of the sine part is left in the matrix.
const AxisCase kAxes[] = {
    {"z_quarter", 0, 0, 1, kPiFloat / 2}, {"x_small", 1, 0, 0, 0.1f},           {"oblique", 0.48f, -0.6f, 0.64f, 2.2f},
    {"y_back", 0, 1, 0, -1.3f},           {"nearly_half", 0.8f, 0, 0.6f, 3.1f},
};

// glm works with column vectors: mat3_cast(q) is the column-vector matrix of the rotation, stored g[c][r].
TEST(ConversionTest, BothMatrixFormsAgreeWithGlm) {
    for (const AxisCase& c : kAxes) {
        SCOPED_TRACE(c.name);
        const AxisAngle aa(c.x, c.y, c.z, c.angle);
        const TQuaternion<float> q = QuaternionFromAxisAngle(aa);
        const glm::quat g = glm::angleAxis(c.angle, glm::vec3(c.x, c.y, c.z));
        EXPECT_NEAR(q.x, g.x, 1e-6);
        EXPECT_NEAR(q.y, g.y, 1e-6);
        EXPECT_NEAR(q.z, g.z, 1e-6);
        EXPECT_NEAR(q.w, g.w, 1e-6);
        const glm::mat3 gm = glm::mat3_cast(g);
        const TMatrix3x3<float> rowForm = q.ToMatrix();
        const TMatrix3x3<float> columnForm = MatrixFromAxisAngle(aa);
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) {
                // glm's first index picks the column, so the indices are swapped here to compare
                // the same element of the column-vector matrix.
                EXPECT_NEAR(columnForm[r][col], gm[col][r], 2e-6) << r << col;
                // The quaternion's row-vector matrix is the transpose of the column-vector one.
                EXPECT_NEAR(rowForm[r][col], gm[r][col], 2e-6) << r << col;
            }
        }
        // Applying each form in its own convention gives the same image.
        const TVector3<float> v(0.3f, -1.2f, 2.5f);
        const TVector3<float> byRow = v * rowForm;
        // glm rotates the vector by the quaternion itself, so this result does not depend on how
        // its matrix is laid out.
        const glm::vec3 byGlm = g * glm::vec3(v.x, v.y, v.z);
        EXPECT_NEAR(byRow.x, byGlm.x, 1e-5);
        EXPECT_NEAR(byRow.y, byGlm.y, 1e-5);
        EXPECT_NEAR(byRow.z, byGlm.z, 1e-5);
    }
}

TEST(ConversionTest, RoundTripsRecoverTheRotation) {
    for (const AxisCase& c : kAxes) {
        SCOPED_TRACE(c.name);
        const AxisAngle aa(c.x, c.y, c.z, c.angle);
        TQuaternion<float> q = QuaternionFromAxisAngle(aa);
        // q and -q are the same rotation, but the comparison below is sensitive to sign, so q is
        // first brought to the half with w >= 0. An angle beyond a half turn would give a negative
        // w.
        if (q.w < 0)
            q = -q;
        EXPECT_TRUE(QuaternionFromMatrix(q.ToMatrix()).ApproxEqual(q, 1e-5f));
        AxisAngle back;
        AxisAngleFromMatrix(MatrixFromAxisAngle(aa), back);
        const TMatrix3x3<float> again = MatrixFromAxisAngle(back);
        const TMatrix3x3<float> original = MatrixFromAxisAngle(aa);
        // The matrices are compared instead of the axis and angle, because (n, a) and (-n, -a)
        // describe one rotation: -1.3 about +y may just as well come back as 1.3 about -y.
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                EXPECT_NEAR(again[r][col], original[r][col], 2e-3);
        const AxisAngle fromQ = q.ToAxisAngle();
        const TQuaternion<float> q2 = QuaternionFromAxisAngle(fromQ);
        // Either sign is accepted, since the trip through axis and angle may return the opposite
        // quaternion for the same rotation.
        EXPECT_TRUE(q2.ApproxEqual(q, 1e-5f) || q2.ApproxEqual(-q, 1e-5f));
    }
}

TEST(QuaternionTest, RotationAboutZShowsBothConventions) {
    const float a = 0.9f;
    // A quaternion holds the half angle: here z = sin(0.45) = 0.435, and 1 - 2z² = 0.622 =
    // cos(0.9), the first matrix element.
    const TQuaternion<float> q(0, 0, std::sin(a / 2), std::cos(a / 2));
    const TMatrix3x3<float> m = q.ToMatrix();
    EXPECT_NEAR(m[0].x, std::cos(a), 1e-6);
    // In the row-vector form the first row is the image of the x axis, (cos a, sin a, 0). In the
    // column-vector form that image is the first column, so the first row holds -sin a.
    EXPECT_NEAR(m[0].y, std::sin(a), 1e-6);
    const TMatrix3x3<float> c = MatrixFromAxisAngle(AxisAngle(0, 0, 1, a));
    EXPECT_NEAR(c[0].x, std::cos(a), 1e-6);
    EXPECT_NEAR(c[0].y, -std::sin(a), 1e-6);
}

TEST(QuaternionTest, FromMatrixHalfTurnTakesSecondBranch) {
    // The half turn about x has trace 1 - 1 - 1 = -1, and w² = (1 + trace) / 4 is then 0. Dividing
    // by w is impossible, so the axis has to come from the diagonal.
    TMatrix3x3<float> m(1, 0, 0, 0, -1, 0, 0, 0, -1);
    const TQuaternion<float> q = QuaternionFromMatrix(m);
    EXPECT_TRUE(q.ApproxEqual(TQuaternion<float>(1, 0, 0, 0), 1e-7f));
    // A half turn rebuilt from its float quaternion leaves a rounding residue in the trace; it must
    // still come back as the half turn, not as the identity.
    const float h = std::sqrt(0.5f);
    // Both quaternions have w = 0. The first has two equal largest components, the second has its
    // largest in z, with the matrix diagonal -1, -0.28, 0.28.
    for (const TQuaternion<float>& half : {TQuaternion<float>(h, h, 0, 0), TQuaternion<float>(0, 0.6f, 0.8f, 0)}) {
        const TQuaternion<float> back = QuaternionFromMatrix(half.ToMatrix());
        // With w = 0 nothing fixes the sign of the axis, so both signs pass.
        EXPECT_TRUE(back.ApproxEqual(half, 1e-6f) || back.ApproxEqual(-half, 1e-6f)) << back.ToString();
    }
    // A non-unit quaternion still yields a rotation.
    const TMatrix3x3<float> scaled = TQuaternion<float>(0, 0, 2, 0).ToMatrix();
    // The formula for unit quaternions would put 1 - 2 * 2² = -7 twice on the diagonal, for a
    // determinant of 49. A result of 1 needs the squared length divided out.
    EXPECT_NEAR(scaled.Determinant(), 1, 1e-6);
}

TEST(QuaternionTest, SlerpMatchesGlmAndHandlesEdges) {
    const TQuaternion<float> id = TQuaternion<float>::Identity();
    TQuaternion<float> out;
    // The two quaternions are at right angles, so the halfway point has equal parts of both,
    // sin(45°) = 0.7071: a quarter turn about z.
    TQuaternion<float>::Slerp(id, TQuaternion<float>(0, 0, 1, 0), 0.5f, out);
    EXPECT_NEAR(out.z, 0.7071068f, 1e-6);
    EXPECT_NEAR(out.w, 0.7071068f, 1e-6);
    // The dot product of a and b is about 0.61, so the target keeps its sign in this comparison
    // and the spherical weights are exercised.
    const TQuaternion<float> a = QuaternionFromAxisAngle(AxisAngle(0.6f, 0.8f, 0, 0.4f));
    const TQuaternion<float> b = QuaternionFromAxisAngle(AxisAngle(0, 0.6f, 0.8f, 2.0f));
    for (float t : {0.0f, 0.25f, 0.7f, 1.0f}) {
        TQuaternion<float>::Slerp(a, b, t, out);
        // The glm constructor takes w first, unlike TQuaternion, which takes it last.
        const glm::quat g = glm::slerp(glm::quat(a.w, a.x, a.y, a.z), glm::quat(b.w, b.x, b.y, b.z), t);
        EXPECT_NEAR(out.x, g.x, 1e-5) << t;
        EXPECT_NEAR(out.w, g.w, 1e-5) << t;
    }
    // q and -q: the target flips back to q and the linear weights give q for every t.
    for (float t : {0.0f, 0.3f, 1.0f}) {
        TQuaternion<float>::Slerp(a, -a, t, out);
        EXPECT_TRUE(out.ApproxEqual(a, 1e-6f)) << t;
    }
    // Within 0.01 in total (here 0.0098) the first quaternion comes back unchanged.
    const TQuaternion<float> near(a.x + 0.0038f, a.y - 0.003f, a.z + 0.003f, a.w);
    TQuaternion<float>::Slerp(a, near, 0.9f, out);
    // The comparison is exact on purpose: at t = 0.9 any real interpolation would have moved x by
    // about 0.0034.
    EXPECT_EQ(out.x, a.x);
    EXPECT_EQ(out.w, a.w);
}

TEST(QuaternionTest, AxisAngleFromMatrixSpecialCases) {
    AxisAngle aa;
    // The matrix is in column-vector form, with -1 in its first row, so the axis is +z. Read as a
    // row-vector matrix it would give -z.
    AxisAngleFromMatrix(TMatrix3x3<float>(0, -1, 0, 1, 0, 0, 0, 0, 1), aa);
    EXPECT_NEAR(aa.z, 1, 1e-6);
    EXPECT_NEAR(aa.angle, kPiFloat / 2, 1e-6);
    // The identity gives a valid zero rotation.
    AxisAngleFromMatrix(TMatrix3x3<float>(), aa);
    EXPECT_EQ(aa.angle, 0);
    // The axis stays a unit vector even when the angle is zero, so callers can use it without
    // testing for a zero length.
    EXPECT_EQ(aa.x * aa.x + aa.y * aa.y + aa.z * aa.z, 1);
    // Half turns (2 n n^T - I): the axis signs must reproduce the off-diagonal elements.
    const float h = std::sqrt(0.5f);
    // The last axis has three non-zero components of mixed sign: its off-diagonal elements are
    // 4/9, -4/9 and -8/9, which an axis taken from the diagonal alone, with all signs positive,
    // could not reproduce.
    const TVector3<float> axes[] = {{h, h, 0}, {h, -h, 0}, {0, h, -h}, {1 / 3.0f, 2 / 3.0f, -2 / 3.0f}};
    for (const TVector3<float>& n : axes) {
        TMatrix3x3<float> m;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = 2 * n[r] * n[c] - (r == c ? 1.0f : 0.0f);
        AxisAngleFromMatrix(m, aa);
        EXPECT_NEAR(aa.angle, kPiFloat, 1e-6);
        // n and -n give the same half turn, so the rebuilt matrix is compared and not the axis.
        const TMatrix3x3<float> back = MatrixFromAxisAngle(aa);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(back[r][c], m[r][c], 1e-5) << n.ToString();
    }
}

TEST(QuaternionTest, MatrixFromAxisAngleShortcutsAndDegenerateAxis) {
    const TMatrix3x3<float> shortcut = MatrixFromAxisAngle(AxisAngle(0, 0, 1, 0.8f));
    // The length of the axis must be divided out: an axis of length 2 turns by the same 0.8 as the
    // unit axis.
    const TMatrix3x3<float> scaled = MatrixFromAxisAngle(AxisAngle(0, 0, 2, 0.8f));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(scaled[r][c], shortcut[r][c], 1e-6);
    // A zero axis has no direction, so the result is the identity whatever the angle.
    EXPECT_TRUE(MatrixFromAxisAngle(AxisAngle(0, 0, 0, 1.0f)).IsIdentity());
    // The identity has no axis of its own. The conversion reports +x with angle 0.
    const AxisAngle zero = TQuaternion<float>::Identity().ToAxisAngle();
    EXPECT_EQ(zero.angle, 0);
    EXPECT_EQ(zero.x, 1);
}

TEST(QuaternionTest, AxisAngleFromEulerSingleAxes) {
    // The angles are in degrees and the order is not x, y, z: e[0] turns about y, e[1] about z and
    // e[2] about x. No rotation at all reports +x.
    struct Case {
        float e[3];
        TVector3<float> axis;
    } cases[] = {{{0, 0, 0}, {1, 0, 0}}, {{90, 0, 0}, {0, 1, 0}}, {{0, 90, 0}, {0, 0, 1}}, {{0, 0, 90}, {1, 0, 0}}};
    for (const Case& c : cases) {
        TVector3<float> axis;
        float angle;
        AxisAngleFromEuler(c.e, axis, angle);
        EXPECT_NEAR(axis.x, c.axis.x, 1e-6);
        EXPECT_NEAR(axis.y, c.axis.y, 1e-6);
        EXPECT_NEAR(axis.z, c.axis.z, 1e-6);
        // At most one angle per case is non-zero, so the sum is zero only for the case without
        // rotation; the others expect 90 degrees in radians.
        EXPECT_NEAR(angle, c.e[0] + c.e[1] + c.e[2] == 0 ? 0 : kPiFloat / 2, 1e-3);
    }
}

TEST(QuaternionTest, PermutationHelpersAndText) {
    const TVector3<float> v = TVector3<float>(1, 2, 3) * SwapXYMatrix();
    EXPECT_TRUE(v == TVector3<float>(2, 1, 3));
    const TMatrix3x3<float> m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const TMatrix3x3<float> swapped = SwapRows01(m);
    // Multiplied from the left the same matrix swaps rows, whereas a row vector multiplied by it
    // has its components swapped.
    const TMatrix3x3<float> viaProduct = SwapXYMatrix() * m;
    for (int r = 0; r < 3; ++r)
        EXPECT_TRUE(swapped[r] == viaProduct[r]);
    // The text carries the full type name and lists x, y, z, w in constructor order.
    EXPECT_EQ(TQuaternion<float>(0, 0, 0.5f, 1).ToString(), "velmora::math::TQuaternion<float>(0,0,0.5,1)");
}

}  // namespace
}  // namespace velmora::math
