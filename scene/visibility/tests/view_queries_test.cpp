// The camera questions: projection and pick rays as each other's inverse, the viewport edges, the sphere tests, the
// frustum slice and the box screen area against the convex hull of the projected corners.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "scene/visibility/tests/view_test_support.h"

using namespace vtest;

namespace {

using Camera = std::unique_ptr<V3DCAMERA, CameraDeleter>;

// Builds a turned and moved camera whose viewport is inset in the target: 7 columns from the left,
// 5 rows from the top, 20 narrower and 10 shorter. An answer that left out the viewport's origin
// would be off by those 7 and 5 pixels.
Camera Posed(int kind, int width, int height) {
    Camera c(PerspectiveCamera(width, height, 800, 600, 2, 2000));
    // Kind 2 keeps the perspective projection made above. The other kind replaces it with bounds
    // that are not symmetric, so the view axis does not pass through the viewport's middle.
    if (kind != 2) {
        V3D_SetCameraKind(c.get(), kind);
        V3D_SetCameraProjection(c.get(), -50, 70, -30, 40, 2000, 1);
    }
    V3D_SetCameraViewport(c.get(), float(width) - 20, 7, 5, float(height) - 10);
    V3D_SetCameraPosition(c.get(), 100, -50, 30);
    V3D_SetCameraAngles(c.get(), 437, -123, 77);
    // The update comes after every setter, since the queries read matrices and planes derived from
    // these settings.
    V3D_UpdateCamera(c.get());
    return c;
}

class PickRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(PickRoundTrip, PointsOnAPickRayProjectToThePixelCentre) {
    Camera c = Posed(GetParam(), 301, 201);
    std::mt19937 rng(3);
    // Both ends of the distribution are inclusive, hence the -1: with a width of 301 the viewport
    // has 301 - 20 = 281 columns, 7 to 287.
    std::uniform_int_distribution<int> px(7, 7 + 281 - 1), py(5, 5 + 191 - 1);
    std::uniform_real_distribution<float> along(10, 1500);
    for (int n = 0; n < 300; ++n) {
        const int x = px(rng), y = py(rng);
        float o[3], d[3];
        ASSERT_EQ(V3D_GetPickRay(o, d, c.get(), x, y), 1);
        // A unit direction makes t below a distance in world units.
        EXPECT_NEAR(Dot(d, d), 1.0, 1e-5);
        const float t = along(rng);
        // The point starts from the returned origin, not from the camera position, so the same
        // check serves parallel rays, whose origins differ from pixel to pixel.
        const float p[3] = {o[0] + d[0] * t, o[1] + d[1] * t, o[2] + d[2] * t};
        float s[4];
        ASSERT_EQ(V3D_ProjectPoint(c.get(), p, s), 1);
        EXPECT_NEAR(s[0], x + 0.5f, 2e-3f);
        EXPECT_NEAR(s[1], y + 0.5f, 2e-3f);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PickRoundTrip, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 2 ? "Perspective" : "Orthographic"; });

TEST(PickRay, ViewportEdgesAndTheMiddlePixel) {
    // With odd sizes one pixel centre falls exactly on the view axis: column 50 has its centre at
    // 50.5 = 101 / 2 and row 25 at 25.5 = 51 / 2. Its ray must therefore be the forward direction.
    Camera c(PerspectiveCamera(101, 51, 900, 600, 1, 500));
    V3D_SetCameraPosition(c.get(), 1, 2, 3);
    V3D_SetCameraAngles(c.get(), 250, 100, 0);
    V3D_UpdateCamera(c.get());
    float o[3], d[3];
    ASSERT_EQ(V3D_GetPickRay(o, d, c.get(), 50, 25), 1);
    float f[3];
    Forward(c.get(), f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(o[i], c->pos[i]);
        EXPECT_NEAR(d[i], f[i], 1e-6f);
    }
    // Columns run from 0 to 100 and rows from 0 to 50; the size itself is already outside.
    EXPECT_EQ(V3D_GetPickRay(o, d, c.get(), 101, 0), 0);
    EXPECT_EQ(V3D_GetPickRay(o, d, c.get(), 100, 0), 1);
    EXPECT_EQ(V3D_GetPickRay(o, d, c.get(), -1, 0), 0);
    EXPECT_EQ(V3D_GetPickRay(o, d, c.get(), 0, 51), 0);
    EXPECT_EQ(V3D_GetPickRayF(o, d, c.get(), NAN, 3), 0);
    // The bottom row sits half a row above the bottom edge of the view.
    ASSERT_EQ(V3D_GetPickRay(o, d, c.get(), 50, 50), 1);
    const float p[3] = {o[0] + d[0] * 100, o[1] + d[1] * 100, o[2] + d[2] * 100};
    float s[4];
    ASSERT_EQ(V3D_ProjectPoint(c.get(), p, s), 1);
    EXPECT_NEAR(s[1], 50.5f, 1e-3f);
}

TEST(Projection, NearPlaneBehindTheEyeAndDoublePositions) {
    Camera c(PerspectiveCamera(200, 100, 900, 600, 5, 1000));
    V3D_UpdateCamera(c.get());  // looks along +X from the origin
    float s[4];
    const float atNear[3] = {5, 0, 0}, behind[3] = {-1, 0, 0}, ahead[3] = {100, 10, -5};
    EXPECT_EQ(V3D_ProjectPoint(c.get(), atNear, s), 1);
    // Depth is 0.999999 - near / distance, so at the near distance it is 0.999999 - 5 / 5 =
    // -0.000001. The projection still succeeds there; callers cannot take a return of 1 to mean a
    // depth of at least 0.
    EXPECT_LT(s[2], 0.0f);  // the near depth is slightly below 0
    EXPECT_EQ(V3D_ProjectPoint(c.get(), behind, s), 0);
    ASSERT_EQ(V3D_ProjectPoint(c.get(), ahead, s), 1);
    // Independent projection: x right = -y world, tan 45 degrees horizontally, tan 30 vertically.
    EXPECT_NEAR(s[0], 100.0f + (-10.0f / 100.0f) * 100.0f, 1e-3f);
    EXPECT_NEAR(s[1], 50.0f - (-5.0f / (100.0f * std::tan(M_PI / 6))) * 50.0f, 1e-3f);
    // The fourth value is the reciprocal of the distance along the view, here 1 / 100.
    EXPECT_NEAR(s[3], 0.01f, 1e-7f);
    EXPECT_NEAR(s[2], 0.999999f - 5.0f / 100.0f, 1e-6f);
    // The same camera at an absolute double position subtracts it first.
    V3D_SetCameraPositionD(c.get(), 1e8, 0, 0);
    V3D_UpdateCamera(c.get());
    // Near 1e8 neighbouring floats are 8 apart, so rounding this x to float before the subtraction
    // would give 96 or 104 instead of 100.
    const double aheadD[3] = {1e8 + 100, 10, -5};
    float sD[4];
    ASSERT_EQ(V3D_ProjectPointD(c.get(), aheadD, sD), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(sD[i], s[i], 1e-5f);
    EXPECT_EQ(V3D_ProjectPoint(nullptr, ahead, s), 0);
}

TEST(Projection, SphereRectangleAndItsHalfPixelLimit) {
    Camera c(PerspectiveCamera(200, 100, 900, 900, 5, 1000));
    V3D_UpdateCamera(c.get());
    const float centre[3] = {100, 0, 0};
    float mx[4], mn[4];
    ASSERT_EQ(V3D_ProjectSphere(c.get(), centre, 10, mx, mn), 1);
    // Radius 10 at distance 100 with tan 45 degrees: a tenth of the half width and half height.
    EXPECT_NEAR(mx[0] - mn[0], 2 * 10.0f, 1e-3f);
    EXPECT_NEAR(mx[1] - mn[1], 2 * 5.0f, 1e-3f);
    EXPECT_NEAR(mx[1], 55.0f, 1e-3f);  // max is bottom-right
    EXPECT_EQ(mx[3], mn[3]);
    // This sphere is only about 0.02 pixels wide, so the call returns 0. The -1 presets show that
    // both corners are written all the same.
    float tiny[4] = {-1, -1, -1, -1}, tinyMin[4] = {-1, -1, -1, -1};
    EXPECT_EQ(V3D_ProjectSphere(c.get(), centre, 0.01f, tiny, tinyMin), 0);
    EXPECT_NEAR(tiny[0], 100.0f, 0.1f);  // still filled
    EXPECT_NEAR(tinyMin[0], 100.0f, 0.1f);
}

TEST(SphereInFrustum, NearAndFarDistances) {
    Camera c(PerspectiveCamera(200, 100, 900, 900, 5, 1000));
    V3D_UpdateCamera(c.get());
    struct Case {
        float x, r;
        int visible;
    };
    // Along the axis a sphere counts while it reaches into 5 to 1000: 4 + 2 = 6 passes the near
    // distance and 4 + 0.5 does not; 1001 - 2 = 999 is still in range and 1003 - 2 = 1001 is not.
    // A centre behind the eye can pass too, as -20 + 30 = 10.
    const Case cases[] = {{4, 2, 1}, {4, 0.5f, 0}, {1001, 2, 1}, {1003, 2, 0}, {-20, 30, 1}, {-20, 10, 0}};
    for (const Case& k : cases) {
        const float s[4] = {k.x, 0, 0, k.r};
        EXPECT_EQ(V3D_SphereInFrustum(c.get(), s), k.visible) << k.x << " " << k.r;
    }
}

TEST(FrustumSlice, CornersLieOnTheSidePlanesAtThatDistance) {
    Camera c = Posed(2, 300, 200);
    float out[12];
    V3D_GetFrustumSlice(c.get(), 250, out);
    float f[3];
    Forward(c.get(), f);
    for (int k = 0; k < 4; ++k) {
        const float* p = out + 3 * k;
        const float rel[3] = {p[0] - c->pos[0], p[1] - c->pos[1], p[2] - c->pos[2]};
        // The slice distance is measured along the forward direction, not along the slanted line
        // from the eye to the corner.
        EXPECT_NEAR(Dot(rel, f), 250.0, 1e-2);
        // Each corner lies on two side planes: left or right, and bottom or top.
        const int side = (k == 0 || k == 3) ? 2 : 3, vertical = k < 2 ? 5 : 4;
        // The corners go round the slice, so neighbours share one plane: the pairs are 2 and 5, 3
        // and 5, 3 and 4, 2 and 4.
        for (int plane : {side, vertical})
            EXPECT_NEAR(Dot(c->planes[plane].normal, p) + c->planes[plane].d, 0.0, 2e-2) << k << " " << plane;
    }
}

double Cross(const std::array<double, 2>& o, const std::array<double, 2>& a, const std::array<double, 2>& b) {
    // Twice the signed area of the triangle o, a, b: positive for a left turn with y up, zero when
    // the points are collinear or two coincide.
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Area of the convex hull of the points (monotone chain).
double HullArea(std::vector<std::array<double, 2>> p) {
    std::sort(p.begin(), p.end());
    std::vector<std::array<double, 2>> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        // Popping on zero as well drops collinear and repeated points, so corners that project to
        // the same place do no harm.
        while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    // The way back starts at the last point but one, because the decrement runs before the body.
    // The bound t keeps it from popping the chain already built. The input must not be empty, or
    // size() - 1 would wrap.
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && Cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    // The way back ends on the starting point again, so the last entry is a duplicate.
    h.resize(k - 1);
    double area = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        const auto& a = h[i];
        const auto& b = h[(i + 1) % h.size()];
        // Shoelace sum, twice the signed area: a square of side 2 at the origin gives 0 + 4 + 4 +
        // 0 = 8, halved to 4 below.
        area += a[0] * b[1] - b[0] * a[1];
    }
    return std::fabs(area) / 2;
}

TEST(BoxScreenArea, EqualsTheHullOfTheProjectedCorners) {
    Camera c = Posed(2, 640, 480);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1, 1);
    float f[3];
    Forward(c.get(), f);
    int checked = 0;
    for (int n = 0; n < 400; ++n) {
        const float dist = 150 + 100 * u(rng);
        const float centre[3] = {c->pos[0] + f[0] * dist + 40 * u(rng), c->pos[1] + f[1] * dist + 40 * u(rng),
                                 c->pos[2] + f[2] * dist + 40 * u(rng)};
        const float half[3] = {5 + 20 * std::fabs(u(rng)), 5 + 20 * std::fabs(u(rng)), 5 + 20 * std::fabs(u(rng))};
        const float box[6] = {centre[0] - half[0], centre[1] - half[1], centre[2] - half[2],
                              centre[0] + half[0], centre[1] + half[1], centre[2] + half[2]};
        std::vector<std::array<double, 2>> pts;
        bool front = true;
        for (int k = 0; k < 8; ++k) {
            const double p[3] = {(k & 1) ? box[3] : box[0], (k & 2) ? box[4] : box[1], (k & 4) ? box[5] : box[2]};
            const float* m = c->viewProj.m;
            double clip[4];
            for (int r = 0; r < 4; ++r)
                clip[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
            // Wholly in view, so that no clip plane rejects the box.
            front = front && clip[3] > 1 && std::fabs(clip[0]) < clip[3] && std::fabs(clip[1]) < clip[3];
            // The divide by w gives -1 to 1 across the view; y is negated because screen rows grow
            // downwards.
            pts.push_back({clip[0] / clip[3] * c->vpHalfWidth + c->vpCentreX,
                           c->vpCentreY - clip[1] / clip[3] * c->vpHalfHeight});
        }
        if (!front)
            continue;
        const double hull = HullArea(pts);
        EXPECT_NEAR(V3D_GetBoxScreenArea(box, c.get(), nullptr), hull, 1e-3 * hull + 1e-2);
        // Moved by a matrix: the same as the moved box (the region is still taken from the box as given).
        V3DMATRIX m = V3D_IdentityMatrix;
        // Element 3 ends the first row, which is the x translation in the row layout used for clip
        // above.
        m.m[3] = 0.5f;
        const float moved[6] = {box[0] + 0.5f, box[1], box[2], box[3] + 0.5f, box[4], box[5]};
        const float x = c->pos[0];
        // The two calls are comparable only if the eye's x lies in the same region of both boxes.
        // With the eye at 100, a box starting at 99.8 has it past its low side, while the moved
        // one starts at 100.3 and has it before; such a pair is skipped.
        if ((x < box[0]) == (x < moved[0]) && (x > box[3]) == (x > moved[3])) {
            EXPECT_NEAR(V3D_GetBoxScreenArea(box, c.get(), &m), V3D_GetBoxScreenArea(moved, c.get(), nullptr),
                        1e-3 * hull + 1e-2);
        }
        ++checked;
    }
    // Boxes partly out of view are skipped, so this guards against a loop that compared almost
    // nothing.
    EXPECT_GT(checked, 100);
}

TEST(BoxScreenArea, InsideAndBehind) {
    Camera c(PerspectiveCamera(200, 100, 900, 900, 5, 1000));
    V3D_UpdateCamera(c.get());
    const float around[6] = {-1, -1, -1, 1, 1, 1};
    const float behind[6] = {-50, -5, -5, -40, 5, 5};
    // Negative results are codes, not areas: -1 with the eye inside the box, -2 for this box
    // behind the camera. Code that compares areas has to handle them first.
    EXPECT_EQ(V3D_GetBoxScreenArea(around, c.get(), nullptr), -1.0f);
    EXPECT_EQ(V3D_GetBoxScreenArea(behind, c.get(), nullptr), -2.0f);
    EXPECT_EQ(V3D_GetBoxScreenArea(nullptr, c.get(), nullptr), 0.0f);
}

}  // namespace
