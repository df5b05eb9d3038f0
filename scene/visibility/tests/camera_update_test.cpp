// The camera updates: integer and float angles, look-at and direction updates against an independent glm pose, the
// quarter turn, the double-precision planes and corners, and the shake sequence.
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "scene/visibility/tests/view_test_support.h"

using namespace vtest;

namespace {

using Camera = std::unique_ptr<V3DCAMERA, CameraDeleter>;

// The camera's world basis (columns right, up, backward) for yaw, pitch, roll in tenths of a degree: yaw turns about
// +Z, pitch raises the view, roll turns the picture about the view direction.
glm::dmat3 Basis(double yaw, double pitch, double roll) {
    const double k = M_PI / 1800.0;
    glm::dmat4 r(1.0);
    r = glm::rotate(r, yaw * k, glm::dvec3(0, 0, 1));
    r = glm::rotate(r, -pitch * k, glm::dvec3(0, 1, 0));
    r = glm::rotate(r, -roll * k, glm::dvec3(1, 0, 0));
    const glm::dmat3 m(r);
    return glm::dmat3(m * glm::dvec3(0, -1, 0), m * glm::dvec3(0, 0, 1), m * glm::dvec3(-1, 0, 0));
}

void ExpectRows(const V3DCAMERA* c, const glm::dmat3& basis, const glm::dvec3& eye, double tolerance) {
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(c->view.m[4 * r + i], basis[r][i], tolerance) << "row " << r << " col " << i;
        EXPECT_NEAR(c->view.m[4 * r + 3], -glm::dot(basis[r], eye), tolerance * (1 + glm::length(eye)));
    }
}

struct AngleCase {
    const char* name;
    int yaw, pitch, roll;
    float forward[3];
};

const AngleCase kIntegerAngleCases[] = {AngleCase{"Zero", 0, 0, 0, {1, 0, 0}},
                                        AngleCase{"MinusOneIs3599", -1, 0, 0, {0.9999985f, -0.0017453283f, 0}},
                                        AngleCase{"FullTurnIsZero", 3600, 0, 0, {1, 0, 0}},
                                        AngleCase{"Yaw900AlongY", 900, 0, 0, {0, 1, 0}},
                                        AngleCase{"Pitch900StraightUp", 0, 900, 0, {0, 0, 1}},
                                        AngleCase{"PitchDown", 450, -900, 0, {0, 0, -1}},
                                        AngleCase{"RollKeepsDirection", 1800, 0, 7300, {-1, 0, 0}}};

TEST(IntegerAngles, LookAlongTheExpectedDirection) {
    for (const AngleCase& k : kIntegerAngleCases) {
        SCOPED_TRACE(k.name);
        Camera c(PerspectiveCamera(64, 64, 900, 900, 1, 100));
        c->intAngles = 1;
        V3D_SetCameraAnglesI(c.get(), k.yaw, k.pitch, k.roll);
        V3D_UpdateCamera(c.get());
        float f[3];
        Forward(c.get(), f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(f[i], k.forward[i], 1e-6f) << i;
            EXPECT_EQ(c->lookDir[i], f[i]);
        }
        // The table path gives exactly the table's values.
        const glm::dmat3 basis = Basis(k.yaw, k.pitch, k.roll);
        ExpectRows(c.get(), basis, glm::dvec3(0), 1e-6);
    }
}

TEST(CameraUpdate, MinusOneYawEqualsTheTableAngle3599) {
    Camera a(PerspectiveCamera(64, 64, 900, 900, 1, 100)), b(PerspectiveCamera(64, 64, 900, 900, 1, 100));
    a->intAngles = b->intAngles = 1;
    V3D_SetCameraAnglesI(a.get(), -1, -3601, 3599);
    V3D_SetCameraAnglesI(b.get(), 3599, 3599, -1);
    V3D_UpdateCamera(a.get());
    V3D_UpdateCamera(b.get());
    EXPECT_EQ(std::memcmp(&a->view, &b->view, sizeof(V3DMATRIX)), 0);
    EXPECT_EQ(a->flatDir[0], V3D_SinTable[3599 + 900]);
    EXPECT_EQ(a->flatDir[1], V3D_SinTable[3599]);
}

TEST(CameraUpdate, RandomPosesMatchGlm) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> angle(-3600, 3600), coord(-5000, 5000);
    Camera c(PerspectiveCamera(640, 480, 900, 700, 2, 3000));
    for (int n = 0; n < 200; ++n) {
        const float yaw = float(angle(rng)), pitch = float(angle(rng) / 4), roll = float(angle(rng));
        const glm::dvec3 eye(float(coord(rng)), float(coord(rng)), float(coord(rng)));
        V3D_SetCameraAngles(c.get(), yaw, pitch, roll);
        V3D_SetCameraPosition(c.get(), float(eye.x), float(eye.y), float(eye.z));
        V3D_UpdateCamera(c.get());
        const glm::dmat3 basis = Basis(yaw, pitch, roll);
        ExpectRows(c.get(), basis, eye, 2e-6);
        // viewProj = proj x view (glm is column-major: transpose in and out).
        glm::dmat4 view(1.0), proj(1.0);
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) {
                view[col][r] = c->view.m[4 * r + col];
                proj[col][r] = c->proj.m[4 * r + col];
            }
        const glm::dmat4 vp = proj * view;
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(c->viewProj.m[4 * r + col], vp[col][r], 1e-5 * (1 + std::fabs(vp[col][r])));
        // The far plane lies farDist ahead of the eye, and every plane normal points out of the view volume.
        const glm::dvec3 f = -basis[2];
        const glm::dvec3 inside = eye + f * 100.0;
        for (int k = 0; k < 6; ++k) {
            const V3DCAMPLANE& p = c->planes[k];
            const double s = p.normal[0] * inside.x + p.normal[1] * inside.y + p.normal[2] * inside.z + p.d;
            EXPECT_LT(s, 0.0) << "plane " << k;
        }
        float fc[3];
        Forward(c.get(), fc);
        EXPECT_NEAR(c->planes[1].dist, 3000.0 + fc[0] * eye.x + fc[1] * eye.y + fc[2] * eye.z, 1e-3);
    }
}

TEST(CameraUpdate, QuarterTurnSwapsRightAndUp) {
    Camera a(PerspectiveCamera(64, 64, 900, 900, 1, 100)), b(PerspectiveCamera(64, 64, 900, 900, 1, 100));
    V3D_SetCameraAngles(a.get(), 300, 100, 50);
    V3D_SetCameraAngles(b.get(), 300, 100, 50);
    V3D_SetCameraPosition(a.get(), 1, 2, 3);
    V3D_SetCameraPosition(b.get(), 1, 2, 3);
    V3D_SetCameraRotate90(b.get(), 1);
    V3D_UpdateCamera(a.get());
    V3D_UpdateCamera(b.get());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b->view.m[i], a->view.m[4 + i]);
        EXPECT_EQ(b->view.m[4 + i], -a->view.m[i]);
        EXPECT_EQ(b->view.m[8 + i], a->view.m[8 + i]);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(b->lookUp[i], -a->view.m[i]);
}

TEST(CameraUpdate, LookAtAndDirectionUpdatesAgreeWithTheAngles) {
    Camera a(PerspectiveCamera(64, 64, 900, 900, 1, 100)), b(PerspectiveCamera(64, 64, 900, 900, 1, 100));
    const glm::dmat3 basis = Basis(1234, 321, 0);
    const float dir[3] = {float(-basis[2].x * 3), float(-basis[2].y * 3), float(-basis[2].z * 3)};
    const float up[3] = {float(basis[1].x), float(basis[1].y), float(basis[1].z)};
    V3D_SetCameraPosition(a.get(), 5, 6, 7);
    V3D_SetCameraLookAt(dir, up, a.get());
    V3D_UpdateCameraLookAt(a.get());
    ExpectRows(a.get(), basis, glm::dvec3(5, 6, 7), 1e-5);
    EXPECT_NEAR(Dot(a->lookDir, a->lookDir), 1.0, 1e-6);  // written back normalised
    V3D_SetCameraPosition(b.get(), 5, 6, 7);
    V3D_SetCameraDirection(b.get(), dir[0], dir[1], dir[2]);
    ExpectRows(b.get(), basis, glm::dvec3(5, 6, 7), 1e-5);
    EXPECT_EQ(b->iAngles[0], 1234);
    EXPECT_EQ(b->iAngles[1], 321);
    EXPECT_EQ(b->angles[2], 0.0f);
}

TEST(CameraUpdate, DirectionVectorsStoreTheirAngles) {
    struct Case {
        float x, y, z;
        int yaw, pitch;
    };
    // Yaw is truncated after adding 0.5, so -90 degrees (-899.99997 tenths with the single-precision pi) becomes -899,
    // stored as 2701.
    const Case cases[] = {{0, 0, -1, 0, -900}, {1, 0, 0, 0, 0},   {0, 1, 0, 900, 0},
                          {0, -2, 0, 2701, 0}, {0, 0, 5, 0, 900}, {-1, 0, 1, 1800, 450}};
    Camera c(PerspectiveCamera(64, 64, 900, 900, 1, 100));
    for (const Case& k : cases) {
        V3D_SetCameraDirection(c.get(), k.x, k.y, k.z);
        EXPECT_EQ(c->iAngles[0], k.yaw) << k.x << " " << k.y << " " << k.z;
        EXPECT_EQ(c->iAngles[1], k.pitch) << k.x << " " << k.y << " " << k.z;
        EXPECT_EQ(c->angles[1], float(k.pitch));
    }
    // A zero or non-finite vector changes nothing.
    const V3DMATRIX before = c->view;
    V3D_SetCameraDirection(c.get(), 0, 0, 0);
    V3D_SetCameraDirection(c.get(), NAN, 1, 0);
    V3D_SetCameraDirection(c.get(), INFINITY, 1, 0);
    EXPECT_EQ(std::memcmp(&before, &c->view, sizeof(V3DMATRIX)), 0);
    EXPECT_EQ(c->iAngles[0], 1800);
}

TEST(CameraUpdate, DoublePlanesAndCornersFarFromTheOrigin) {
    Camera c(PerspectiveCamera(640, 480, 900, 700, 2, 3000));
    const double e[3] = {1e7, -2.5e6, 1234.5};
    V3D_SetCameraPositionD(c.get(), e[0], e[1], e[2]);
    V3D_SetCameraAngles(c.get(), 300, -100, 0);
    V3D_UpdateCamera(c.get());
    // Double planes through the absolute eye, measured in double: a point 100 ahead passes every one of them by the
    // same margins as its render-relative twin passes the float planes.
    float f[3];
    Forward(c.get(), f);
    const double pAbs[3] = {e[0] + 100.0 * f[0], e[1] + 100.0 * f[1], e[2] + 100.0 * f[2]};
    const float pRel[3] = {100.0f * f[0], 100.0f * f[1], 100.0f * f[2]};
    for (int k = 0; k < 6; ++k) {
        const V3DCAMPLANED& d = c->planesD[k];
        const double sAbs = d.normal[0] * pAbs[0] + d.normal[1] * pAbs[1] + d.normal[2] * pAbs[2] + d.d;
        const V3DCAMPLANE& p = c->planes[k];
        const double sRel =
            p.normal[0] * double(pRel[0]) + p.normal[1] * double(pRel[1]) + p.normal[2] * double(pRel[2]) + p.d;
        EXPECT_NEAR(sAbs, sRel, 1e-4) << k;
    }
    EXPECT_NEAR(c->planesD[1].dist, 3000.0 + (f[0] * e[0] + f[1] * e[1] + f[2] * e[2]), 1e-6);
    // cornersD are absolute, the float corners render-relative. The rows are floats, so R^T R differs from the
    // identity by about 1e-7 and carries posD with it: some hundredths at 1e7, against a unit step of a float there.
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(c->cornersD[k][i], e[i] + c->corners[k][i], 0.2) << k << " " << i;
    // Without the double position they are the float corners widened.
    V3D_SetCameraPosition(c.get(), 10, 20, 30);
    V3D_UpdateCamera(c.get());
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c->cornersD[k][i], double(c->corners[k][i]));
}

TEST(CameraUpdate, SphereTestRejectsOutsideTheHalfAngle) {
    Camera c(PerspectiveCamera(640, 640, 900, 900, 1, 1000));
    V3D_UpdateCamera(c.get());  // looks along +X, +Y is to the left
    const float outside[4] = {10, 11, 0, 0}, inside[4] = {10, 9, 0, 0};
    EXPECT_EQ(V3D_SphereInFrustum(c.get(), outside), 0);
    EXPECT_EQ(V3D_SphereInFrustum(c.get(), inside), 1);
}

TEST(CameraShake, DecaysEndsStrictlyAfterItsDurationAndThenStops) {
    Camera c(PerspectiveCamera(64, 64, 900, 900, 1, 100));
    const float freq[3] = {4, 4, 4}, amp[3] = {2, 0, 0}, duration[3] = {0.5f, 0.5f, 0.5f};
    const float angAmp[3] = {10, 0, 0};
    ASSERT_EQ(V3D_StartCameraShake(c.get(), freq, amp, duration, freq, angAmp, duration), c.get());
    EXPECT_EQ(V3D_IsCameraShaking(c.get()), 1);
    V3D_UpdateCameraShake(c.get(), 0.25f);
    EXPECT_FLOAT_EQ(c->shakePos.current[0], float(std::cos(1.0) * 0.5 * 2));
    EXPECT_FLOAT_EQ(c->shakeAng.current[0], float(std::cos(1.0) * 0.5 * 10));
    // Default angles look along +X: x of the offset goes to the right (-Y).
    EXPECT_NEAR(c->shakeOffset[1], -c->shakePos.current[0], 1e-6);
    EXPECT_NEAR(c->shakeOffset[0], 0.0f, 1e-6);
    V3D_UpdateCameraShake(c.get(), 0.25f);
    EXPECT_EQ(c->shakePos.current[0], 0.0f);
    EXPECT_EQ(V3D_IsCameraShaking(c.get()), 1);
    V3D_UpdateCameraShake(c.get(), 0.25f);
    EXPECT_EQ(V3D_IsCameraShaking(c.get()), 0);
    for (float v : c->shakeOffset)
        EXPECT_EQ(v, 0.0f);
}

TEST(CameraShake, AxesOfThePositionalOffset) {
    Camera c(PerspectiveCamera(64, 64, 900, 900, 1, 100));
    V3D_SetCameraAngles(c.get(), 900, 0, 0);  // looking along +Y: right is +X
    const float zero[3] = {0, 0, 0}, amp[3] = {1, 2, 3}, duration[3] = {10, 10, 10};
    V3D_StartCameraShake(c.get(), zero, amp, duration, nullptr, nullptr, nullptr);
    V3D_UpdateCameraShake(c.get(), 1.0f);
    const float k = 0.9f;                         // cos(0) * (1 - 1 / 10)
    EXPECT_NEAR(c->shakeOffset[0], 1 * k, 1e-6);  // right
    EXPECT_NEAR(c->shakeOffset[1], 2 * k, 1e-6);  // forward
    EXPECT_NEAR(c->shakeOffset[2], 3 * k, 1e-6);  // up
    // The eye of the angle update moves by the offset.
    V3D_UpdateCamera(c.get());
    EXPECT_NEAR(
        c->view.m[11],
        -(c->view.m[8] * c->shakeOffset[0] + c->view.m[9] * c->shakeOffset[1] + c->view.m[10] * c->shakeOffset[2]),
        1e-6);
}

}  // namespace
