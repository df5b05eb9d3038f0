// Tests of the engine's rotation toolkit against glm (column vectors, Hamilton quaternions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "math/v3d_rotation.h"

namespace {

constexpr float kK = 0.0017453292f;

// The product is rounded to float before it is widened, so glm receives the angle at the engine's
// precision and not a slightly different one.
double Rad(float tenths) {
    return static_cast<float>(tenths * kK);
}

// glm indexes by column first, hence the swapped subscripts; the last row and column are copied
// too.
glm::dmat4 ToGlm(const V3DMATRIX& m) {
    glm::dmat4 g;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            g[c][r] = m.m[r * 4 + c];
    return g;
}

void ExpectMatNear(const V3DMATRIX& m, const glm::dmat4& g, double tol) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r * 4 + c], g[c][r], tol) << r << "," << c;
}

// The glm constructor takes w first, while V3DQUATERNION keeps it last.
glm::dquat G(const V3DQUATERNION& q) {
    return glm::dquat(q.w, q.x, q.y, q.z);
}

// The angle is in radians, unlike the tenths of a degree the engine functions take. The axis may
// have any length except zero, because it is normalised here.
V3DQUATERNION AxisQuat(double x, double y, double z, double angle) {
    const glm::dquat g = glm::angleAxis(angle, glm::normalize(glm::dvec3(x, y, z)));
    return V3DQUATERNION{float(g.x), float(g.y), float(g.z), float(g.w)};
}

// Uses w = 0, so a translation has no effect and the resulting w is dropped. That also makes it
// usable on matrices whose last row is all zero.
glm::dvec3 Apply(const V3DMATRIX& m, glm::dvec3 v) {
    return glm::dvec3(ToGlm(m) * glm::dvec4(v, 0));
}

TEST(EulerTest, FromEulerIsRzRyRx) {
    const float angles[][3] = {{900, 0, 0}, {123, -456, 789}, {3000, 450, -1700}};
    for (const auto& a : angles) {
        V3DMATRIX m;
        V3D_MatFromEuler(&m, a[0], a[1], a[2]);
        // The angles are given as z, y, x. With column vectors the rightmost factor acts first, so
        // a vector is turned about x, then y, then z.
        const glm::dmat4 g = glm::rotate(glm::dmat4(1), Rad(a[0]), glm::dvec3(0, 0, 1)) *
                             glm::rotate(glm::dmat4(1), Rad(a[1]), glm::dvec3(0, 1, 0)) *
                             glm::rotate(glm::dmat4(1), Rad(a[2]), glm::dvec3(1, 0, 0));
        ExpectMatNear(m, g, 1e-6);
    }
    V3DMATRIX m;
    V3D_MatFromEuler(&m, 900, 0, 0);
    const glm::dvec3 y = Apply(m, {1, 0, 0});
    EXPECT_NEAR(y.x, 0, 1e-7);
    EXPECT_NEAR(y.y, 1, 1e-7);
}

TEST(EulerTest, ToEulerRoundTripsAndHandlesGimbalLock) {
    // Pitches stay strictly between -900 and 900, where the three angles are unique; beyond that
    // the same rotation would come back as a different triple. The last two cases lie close to the
    // limit, at 850 and -899.
    const float angles[][3] = {{900, 0, 0}, {123, -456, 789}, {-1700, 850, 30}, {0, -899, 1799}};
    for (const auto& a : angles) {
        V3DMATRIX m;
        V3D_MatFromEuler(&m, a[0], a[1], a[2]);
        float e[3];
        V3D_MatToEuler(&m, e);
        EXPECT_NEAR(e[0], a[0], 0.01) << a[0];
        EXPECT_NEAR(e[1], a[1], 0.01) << a[1];
        EXPECT_NEAR(e[2], a[2], 0.01) << a[2];
    }
    // Pitch 900 (m8 = -1): heading 0, the rest folded into the bank; the rotation is kept.
    V3DMATRIX m;
    // At this pitch heading and bank turn about the same line, so only bank minus heading is
    // defined: 200 - 300 leaves a bank of -100 with heading 0. The input angles therefore cannot
    // be recovered, and the rebuilt matrix is compared instead.
    V3D_MatFromEuler(&m, 300, 900, 200);
    EXPECT_NEAR(m.m[8], -1, 1e-7);
    float e[3];
    V3D_MatToEuler(&m, e);
    EXPECT_EQ(e[0], 0);
    EXPECT_NEAR(e[1], 900, 0.01);
    V3DMATRIX back;
    V3D_MatFromEuler(&back, e[0], e[1], e[2]);
    ExpectMatNear(back, ToGlm(m), 1e-5);
}

TEST(AxisRotationTest, AxisAngleAndZeroAxis) {
    V3DMATRIX m;
    // The axis has length 3, so the function must normalise it itself; the angle is in tenths of a
    // degree.
    V3D_MatRotationAxis(&m, 2, -1, 2, 700);
    ExpectMatNear(m, glm::rotate(glm::dmat4(1), Rad(700), glm::normalize(glm::dvec3(2, -1, 2))), 5e-4);
    // A zero axis cannot be normalised and must give the exact identity.
    V3D_MatRotationAxis(&m, 0, 0, 0, 700);
    ExpectMatNear(m, glm::dmat4(1), 0);
}

// The directions may have any nonzero length, since the test normalises both before use.
struct VecPair {
    const char* name;
    glm::dvec3 from, to;
};

// For opposite directions the cross product vanishes and gives no axis, so some perpendicular one
// has to be chosen. Equal directions also have a zero cross product but need no turn.
const VecPair kVecToVecTestCases[] = {
    VecPair{"general", {1, 2, 3}, {-2, 0.5, 1}}, VecPair{"opposite_x", {1, 0, 0}, {-1, 0, 0}},
    VecPair{"opposite_oblique", {1, 2, -2}, {-1, -2, 2}}, VecPair{"same", {0, 0, 1}, {0, 0, 1}},
    VecPair{"right_angle", {0, 1, 0}, {0, 0, 1}}};

TEST(VecToVecTest, TurnsFromOntoTo) {
    for (const VecPair& param : kVecToVecTestCases) {
        SCOPED_TRACE(param.name);
        const glm::dvec3 f = glm::normalize(param.from), t = glm::normalize(param.to);
        const V3DVECTOR3 vf = {float(f.x), float(f.y), float(f.z)}, vt = {float(t.x), float(t.y), float(t.z)};
        V3DMATRIX m;
        V3D_MatRotateVecToVec(&vf, &vt, &m);
        const glm::dvec3 r = Apply(m, f);
        EXPECT_NEAR(r.x, t.x, 1e-5);
        EXPECT_NEAR(r.y, t.y, 1e-5);
        EXPECT_NEAR(r.z, t.z, 1e-5);
        const glm::dmat3 m3(ToGlm(m));
        EXPECT_NEAR(glm::determinant(m3), 1, 1e-5);  // a proper rotation, not a reflection
        // Such a matrix suits directions only: a point sent through it as a full 4x4 would end up
        // with w = 0.
        EXPECT_EQ(m.m[15], 0.0f);                    // the last row is all zero
    }
}

TEST(QuaternionEngineTest, ProductsAndRotationsMatchGlm) {
    const V3DQUATERNION p = AxisQuat(1, 2, 3, 0.7), q = AxisQuat(-1, 0.5, 2, 2.1);
    V3DQUATERNION r, rc;
    V3D_QuatMultiply(&p, &q, &r);
    V3D_QuatMultiplyCross(&p, &q, &rc);
    // In the Hamilton product p * q, q turns the vector first and p second. Both multiply
    // functions must give this same order.
    const glm::dquat g = G(p) * G(q);
    for (const V3DQUATERNION& o : {r, rc}) {
        EXPECT_NEAR(o.x, g.x, 1e-6);
        EXPECT_NEAR(o.y, g.y, 1e-6);
        EXPECT_NEAR(o.z, g.z, 1e-6);
        EXPECT_NEAR(o.w, g.w, 1e-6);
    }
    V3D_QuatConjugateBy(&p, &q, &r);
    // The expected order is q * p * conjugate(q), so the second argument turns the axis of the
    // first and w stays as it was.
    const glm::dquat c = G(q) * G(p) * glm::conjugate(G(q));
    EXPECT_NEAR(r.x, c.x, 1e-6);
    EXPECT_NEAR(r.w, c.w, 1e-6);
    const V3DVECTOR3 v = {0.5f, -2, 3};
    V3DVECTOR3 out;
    V3D_QuatRotateVector(&p, &v, &out);
    const glm::dvec3 gv = G(p) * glm::dvec3(0.5, -2, 3);
    EXPECT_NEAR(out.x, gv.x, 1e-5);
    EXPECT_NEAR(out.y, gv.y, 1e-5);
    EXPECT_NEAR(out.z, gv.z, 1e-5);
    V3DMATRIX m;
    V3D_QuatToMatrix(&p, &m);
    ExpectMatNear(m, glm::dmat4(glm::mat3_cast(G(p))), 1e-6);
    V3DVECTOR3 ax, ay, az;
    V3D_QuatAxisX(&p, &ax);
    V3D_QuatAxisY(&p, &ay);
    V3D_QuatAxisZ(&p, &az);
    // The axes are the columns of the matrix: x is (m0, m4, m8), y is (m1, m5, m9) and z is (m2,
    // m6, m10). They are compared exactly, so the axis functions and V3D_QuatToMatrix must keep
    // computing identical floats.
    EXPECT_EQ(ax.y, m.m[4]);
    EXPECT_EQ(ay.x, m.m[1]);
    EXPECT_EQ(az.z, m.m[10]);
    const V3DVECTOR3 axis = {0, 0, 1};
    // The angle is 90 degrees in tenths, and the quaternion holds the sine and cosine of half of
    // it, both sqrt(0.5).
    V3D_QuatFromAxisAngle(&axis, 900, &r);
    EXPECT_NEAR(r.z, std::sqrt(0.5), 1e-7);
    EXPECT_NEAR(r.w, std::sqrt(0.5), 1e-7);
}

TEST(QuaternionEngineTest, MatToQuatCoversEveryBranch) {
    const double h = std::sqrt(0.5);
    // Half turns have w = 0 and a trace of -1, so the conversion must start from the largest of x,
    // y and z; the axis (1, 1, 0) makes two of them tie. The 0.4 case has a positive trace, and
    // the 2.9 case a negative one with w still nonzero.
    struct Case {
        double x, y, z, angle;
    } cases[] = {{1, 0, 0, 3.14159265358979},
                 {0, 1, 0, 3.14159265358979},
                 {0, 0, 1, 3.14159265358979},
                 {1, 1, 0, 3.14159265358979},
                 {1, 2, 3, 0.4},
                 {-2, 1, 0.5, 2.9}};
    for (const Case& c : cases) {
        const V3DQUATERNION q = AxisQuat(c.x, c.y, c.z, c.angle);
        V3DMATRIX m, back;
        V3D_QuatToMatrix(&q, &m);
        V3DQUATERNION r;
        V3D_MatToQuat(&m, &r);
        // The sign is ignored because q and -q describe the same rotation, and the conversion may
        // return either.
        EXPECT_NEAR(std::fabs(r.x * q.x + r.y * q.y + r.z * q.z + r.w * q.w), 1, 1e-6);  // same rotation
        V3D_QuatToMatrix(&r, &back);
        ExpectMatNear(back, ToGlm(m), 1e-6);
    }
    // The diagonal (1, -1, -1) is an exact half turn about x, so the result is compared without a
    // tolerance.
    V3DMATRIX halfX = V3D_IdentityMatrix;
    halfX.m[5] = halfX.m[10] = -1;
    V3DQUATERNION r;
    V3D_MatToQuat(&halfX, &r);
    EXPECT_TRUE(r.x == 1 && r.y == 0 && r.z == 0 && r.w == 0);
    V3DMATRIX half110;
    const V3DQUATERNION q110 = {float(h), float(h), 0, 0};
    V3D_QuatToMatrix(&q110, &half110);
    V3D_MatToQuat(&half110, &r);
    EXPECT_NEAR(r.x, h, 1e-7);
    EXPECT_NEAR(r.y, h, 1e-7);
    EXPECT_EQ(r.w, 0);
}

TEST(QuaternionEngineTest, FromToRotatesAndOppositeIsZero) {
    const V3DVECTOR3 f = {0.6f, 0.8f, 0}, t = {0, 0, 1};
    V3DQUATERNION q;
    // The last argument is 1 here, where both vectors have unit length, and 0 below, where the
    // lengths are 3 and 2 and the result must still be a quarter turn.
    V3D_QuatFromTo(&f, &t, &q, 1);
    V3DVECTOR3 r;
    V3D_QuatRotateVector(&q, &f, &r);
    EXPECT_NEAR(r.z, 1, 5e-4);  // normalised with the fast reciprocal root
    const V3DVECTOR3 f2 = {3, 0, 0}, t2 = {0, 2, 0};
    V3D_QuatFromTo(&f2, &t2, &q, 0);
    EXPECT_NEAR(q.z, std::sqrt(0.5), 5e-4);
    EXPECT_NEAR(q.w, std::sqrt(0.5), 5e-4);
    const V3DVECTOR3 x = {1, 0, 0}, back = {-1, 0, 0};
    // Opposite vectors give an all-zero quaternion, which is not a rotation; callers have to catch
    // this case before using the result.
    V3D_QuatFromTo(&x, &back, &q, 1);
    EXPECT_TRUE(q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0);
}

// The cheap slerp against an exact one (glm). Tolerances per component, by the rotation angle between
// the two quaternions: 2e-5 up to 0.01 rad, 3e-4 up to 1 rad, 1e-3 up to 2 rad and 2.5e-2 up to a half
// turn (the cubic's strength shrinks as the quaternions get closer; the worst case is near 180 degrees).
TEST(QuaternionEngineTest, CheapSlerpStaysCloseToExactSlerp) {
    const V3DQUATERNION from = AxisQuat(1, 0.3, -0.2, 0.3);
    const struct {
        double angle, tolerance;
    } cases[] = {{0.01, 2e-5}, {0.3, 3e-4}, {1.0, 3e-4}, {2.0, 1e-3}, {3.0, 2.5e-2}, {3.14, 2.5e-2}};
    for (const auto& c : cases) {
        // Multiplying on the right by a turn of c.angle makes that the exact rotation angle
        // between the two ends. Even at 3.14 their dot product is cos 1.57, just above zero, so
        // the choice of the shorter arc stays clear.
        const glm::dquat g = G(from) * glm::angleAxis(c.angle, glm::normalize(glm::dvec3(-0.4, 1, 0.7)));
        const V3DQUATERNION to = {float(g.x), float(g.y), float(g.z), float(g.w)};
        double worst = 0;
        for (float t = 0.05f; t < 1; t += 0.05f) {
            V3DQUATERNION out;
            V3D_QuatSlerp(&from, &to, t, &out);
            const glm::dquat e = glm::slerp(G(from), G(to), static_cast<double>(t));
            // Keeps the largest error of any component over all steps, to be held against the
            // tolerance for this angle.
            worst = std::max({worst, std::fabs(out.x - e.x), std::fabs(out.y - e.y), std::fabs(out.z - e.z),
                              std::fabs(out.w - e.w)});
            // Unit length is required far more tightly than closeness to the exact path, so a
            // cheap result can be used as a rotation directly.
            EXPECT_NEAR(out.x * out.x + out.y * out.y + out.z * out.z + out.w * out.w, 1, 1e-6);
        }
        EXPECT_LT(worst, c.tolerance) << c.angle;
    }
}

TEST(QuaternionEngineTest, CheapSlerpEnds) {
    const V3DQUATERNION q = AxisQuat(1, 2, 2, 1.1), other = AxisQuat(0, 1, 0, 0.2);
    const V3DQUATERNION neg = {-q.x, -q.y, -q.z, -q.w};
    V3DQUATERNION out;
    // At t = 0 and t = 1 the ends must come back bit for bit, so an animation lands exactly on its
    // keys.
    V3D_QuatSlerp(&q, &other, 0, &out);
    EXPECT_EQ(0, std::memcmp(&out, &q, sizeof q));
    V3D_QuatSlerp(&q, &other, 1, &out);
    EXPECT_EQ(0, std::memcmp(&out, &other, sizeof q));
    // q and -q are the same rotation: the shorter arc goes nowhere.
    V3D_QuatSlerp(&q, &neg, 0.5f, &out);
    EXPECT_NEAR(out.x, q.x, 1e-6);
    EXPECT_NEAR(out.w, q.w, 1e-6);
    // Symmetric weights: from a to b at t equals from b to a at 1 - t.
    V3DQUATERNION ab, ba;
    V3D_QuatSlerp(&q, &other, 0.3f, &ab);
    V3D_QuatSlerp(&other, &q, 0.7f, &ba);
    EXPECT_NEAR(ab.x, ba.x, 1e-6);
    EXPECT_NEAR(ab.w, ba.w, 1e-6);
    // Lerp is the plain blend.
    V3D_QuatLerp(&q, &other, 0.25f, &out);
    // The weights are 1 - t and t with no renormalising, so the result is in general shorter than
    // a unit quaternion.
    EXPECT_NEAR(out.y, q.y * 0.75 + other.y * 0.25, 1e-7);
}

TEST(DualQuatTest, RoundTripsAndComposes) {
    const V3DQUATERNION q = AxisQuat(0.2, 1, -0.5, 1.3);
    const V3DVECTOR3 t = {10, -4, 2.5f};
    V3DDUALQUAT dq;
    // The pair means rotate first, then translate, which is why the expected matrix further down
    // is translation times rotation.
    V3D_DualQuatFromRotTrans(&t, &q, &dq);
    V3DVECTOR3 t2;
    V3DQUATERNION q2;
    V3D_DualQuatToRotTrans(&dq, &t2, &q2);
    EXPECT_NEAR(t2.x, 10, 1e-5);
    EXPECT_NEAR(t2.y, -4, 1e-5);
    EXPECT_NEAR(t2.z, 2.5, 1e-5);
    // The rotation must pass through unchanged, so w is compared exactly, while the translation is
    // recovered by arithmetic and gets a tolerance.
    EXPECT_EQ(q2.w, q.w);
    V3DMATRIX m;
    V3D_DualQuatToMatrix(&dq, &m);
    const glm::dmat4 expected =
        glm::translate(glm::dmat4(1), glm::dvec3(10, -4, 2.5)) * glm::dmat4(glm::mat3_cast(G(q)));
    ExpectMatNear(m, expected, 1e-5);
    V3DDUALQUAT fromM;
    V3D_DualQuatFromMatrix(&m, &fromM);
    // The rotation output is optional and may be null when only the translation is wanted.
    V3D_DualQuatToRotTrans(&fromM, &t2, nullptr);
    EXPECT_NEAR(t2.y, -4, 1e-4);
    // The product composes the transforms: p then... as matrices, Mp * Mq.
    const V3DQUATERNION q3 = AxisQuat(1, 0, 0, 0.5);
    const V3DVECTOR3 t3 = {0, 1, 0};
    V3DDUALQUAT other, prod;
    V3D_DualQuatFromRotTrans(&t3, &q3, &other);
    // The right operand acts first, as with matrices: a vector goes through other and then dq.
    V3D_DualQuatMultiply(&dq, &other, &prod);
    V3DMATRIX mo, mp;
    V3D_DualQuatToMatrix(&other, &mo);
    V3D_DualQuatToMatrix(&prod, &mp);
    ExpectMatNear(mp, ToGlm(m) * ToGlm(mo), 1e-5);
}

TEST(DualQuatTest, NormalizeMakesUnitAndOrthogonal) {
    const V3DQUATERNION q = AxisQuat(1, 1, 0, 0.9);
    const V3DVECTOR3 t = {3, 4, 5};
    V3DDUALQUAT dq;
    V3D_DualQuatFromRotTrans(&t, &q, &dq);
    // Walks the structure as eight consecutive floats, which relies on dual following real without
    // padding. Scaling both parts by 3 leaves the transform itself the same.
    float* f = &dq.real.x;
    for (int i = 0; i < 8; ++i)
        f[i] *= 3;
    dq.dual.w += 0.5f;  // drift that is not orthogonal to the real part
    V3D_DualQuatNormalize(&dq);
    const V3DQUATERNION& r = dq.real;
    const V3DQUATERNION& d = dq.dual;
    EXPECT_NEAR(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w, 1, 1e-6);
    EXPECT_NEAR(r.x * d.x + r.y * d.y + r.z * d.z + r.w * d.w, 0, 1e-5);
    // A zero real part has no length to divide by, so the dual quaternion must be left as it is.
    V3DDUALQUAT zero = {};
    zero.dual.x = 7;
    V3D_DualQuatNormalize(&zero);
    EXPECT_EQ(zero.dual.x, 7);
}

}  // namespace
