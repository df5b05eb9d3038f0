// Tests of the engine's geometric tests: cone-sphere against the exact sphere-to-cone distance, boxes,
// rectangles, segment-line and rays against boxes, spheres and planes.
#include <gtest/gtest.h>

#include <cmath>

#include "math/v3d_geometry.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct ConeCase {
    const char* name;
    float cx, cy, cz, r;
};

// Apex at the origin, axis +x, half-angle 30 degrees. The expected answer is computed exactly: a sphere
// overlaps the (infinite, single-nappe) cone when its centre is inside, or when its distance to the
// cone's surface (or to the apex, behind it) is at most r.
bool ExactOverlap(const ConeCase& c) {
    // Worked out in double, so that rounding in the reference does not decide a close case.
    const double dist = std::sqrt(double(c.cx) * c.cx + double(c.cy) * c.cy + double(c.cz) * c.cz);
    if (dist <= c.r)
        return true;
    // The early return above has dealt with a centre at the apex, so dist is above zero here.
    const double angle = std::acos(c.cx / dist);
    const double half = 30 * kPi / 180;
    if (angle <= half)
        return true;
    // More than 90 degrees away from the cone's edge, the perpendicular from the centre would meet
    // the edge line behind the apex, so the apex itself is nearest.
    if (angle - half >= kPi / 2)
        return dist <= c.r;  // nearest point is the apex
    // For outside_side the centre is 45 degrees off the axis and 14.14 away: 14.14 * sin(15°) =
    // 3.66, more than the radius 1, so there is no overlap.
    return dist * std::sin(angle - half) <= c.r;
}

const ConeCase kConeTestCases[] = {ConeCase{"on_axis", 10, 0, 0, 1},
                                   ConeCase{"on_apex_tiny", 0, 0, 0, 0.001f},
                                   ConeCase{"on_apex_big", 0, 0, 0, 50},
                                   ConeCase{"behind_far", -2, 0, 0, 1},
                                   ConeCase{"behind_covering", -0.5f, 0, 0, 1},
                                   ConeCase{"outside_side", 10, 10, 0, 1},
                                   ConeCase{"grazing_side", 10, 6.5f, 0, 1},
                                   ConeCase{"beside_apex", 0, 3, 0, 1},
                                   ConeCase{"beside_apex_clear", 0, 1.9f, 0, 1},
                                   ConeCase{"beside_apex_overlapping", 0, 1.1f, 0, 1}};

TEST(ConeTest, AgreesWithExactDistance) {
    for (const ConeCase& c : kConeTestCases) {
        SCOPED_TRACE(c.name);
        const float apex[3] = {0, 0, 0}, axis[3] = {1, 0, 0};
        V3DCONE cone;
        // The angle is the half-angle in tenths of a degree: 300 is 30 degrees, whose squared sine
        // is 0.25 and inverse sine 2.
        V3D_ConeInit(&cone, apex, axis, 300);
        EXPECT_NEAR(cone.sin2, 0.25, 1e-6);
        EXPECT_NEAR(cone.invSin, 2, 1e-5);
        // The sphere carries its squared radius beside the radius, and whoever fills the record
        // must keep the two in step.
        const V3DSPHERE s = {{c.cx, c.cy, c.cz}, c.r, c.r * c.r};
        EXPECT_EQ(V3D_ConeSphereTestF(&cone, &s), ExactOverlap(c) ? 1 : 0);
        // The double version gets the same cone and sphere moved by (1e6, -2e6, 5), so the answer
        // must not change. A float near 2e6 has steps of 0.125, too coarse for centres such as y =
        // 1.9.
        V3DCONED coned = {{1e6, -2e6, 5}, {1, 0, 0}, 300, cone.sin2, cone.cos2, cone.invSin};
        const V3DSPHERED sd = {{1e6 + c.cx, -2e6 + c.cy, 5.0 + c.cz}, c.r, double(c.r) * c.r};
        EXPECT_EQ(V3D_ConeSphereTest(&coned, &sd), ExactOverlap(c) ? 1 : 0);
    }
}

TEST(ConeTest, NullRecordsAndZeroAngle) {
    const V3DSPHERE s = {{0, 0, 0}, 1, 1};
    EXPECT_EQ(V3D_ConeSphereTestF(nullptr, &s), 0);
    const float apex[3] = {1, 2, 3}, axis[3] = {0, 0, 1};
    V3DCONE cone;
    V3D_ConeInit(&cone, apex, axis, 0);
    // The sine of a zero angle is 0, so its inverse is set to 1 instead of dividing by zero.
    EXPECT_EQ(cone.invSin, 1);
    EXPECT_EQ(cone.apex[2], 3);
    EXPECT_EQ(V3D_ConeSphereTestF(&cone, nullptr), 0);
}

TEST(BoxTest, OverlapAndIntersection) {
    // A box is its three minima followed by its three maxima.
    const float a[6] = {0, 0, 0, 1, 1, 1};
    const float touching[6] = {1, 0, 0, 2, 1, 1};
    const float gap[6] = {1.001f, 0, 0, 2, 1, 1};
    const float inner[6] = {0.5f, -1, 0.25f, 3, 0.5f, 0.75f};
    // The boxes share only the face x = 1, and touching counts as overlap.
    EXPECT_EQ(V3D_BoxOverlap(a, touching), 1);
    EXPECT_EQ(V3D_BoxOverlap(a, gap), 0);
    float out[6];
    // The output is the middle argument. The result takes the larger minimum and the smaller
    // maximum on each axis: in y, max(0, -1) = 0 and min(1, 0.5) = 0.5.
    EXPECT_EQ(V3D_BoxIntersection(a, out, inner), 1);
    const float expected[6] = {0.5f, 0, 0.25f, 1, 0.5f, 0.75f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], expected[i]);
    EXPECT_EQ(V3D_BoxIntersection(a, out, gap), 0);
    // Rectangles are x and y of the minimum, then of the maximum. The first two meet only in the
    // corner (2, 2), which still counts.
    const double r1[4] = {0, 0, 2, 2}, r2[4] = {2, 2, 3, 3}, r3[4] = {2.5, 0, 3, 1};
    EXPECT_EQ(V3D_Rect2dOverlap(r1, r2), 1);
    EXPECT_EQ(V3D_Rect2dOverlap(r1, r3), 0);
}

TEST(SegmentLineTest, EndsAndTolerance) {
    const float a1[2] = {0, 0}, a2[2] = {4, 0};
    const float b1[2] = {4, -1}, b2[2] = {4, 5};  // the line x = 4 through a2
    float out[2];
    // The first pair of points bounds a segment, ends included; the second pair only defines an
    // infinite line.
    EXPECT_EQ(V3D_SegmentLineIntersect2D(a1, a2, b1, b2, out), 1);
    EXPECT_EQ(out[0], 4);
    const float c1[2] = {0, -3}, c2[2] = {0, -1};  // the line x = 0 through a1, hit outside its own points
    EXPECT_EQ(V3D_SegmentLineIntersect2D(a1, a2, c1, c2, out), 1);
    EXPECT_EQ(out[0], 0);
    const float d1[2] = {4.00001f, -1}, d2[2] = {4.00001f, 1};  // 2.5e-6 of the segment beyond a2
    EXPECT_EQ(V3D_SegmentLineIntersect2D(a1, a2, d1, d2, out), 0);
    // These lines would meet near x = -40000, far outside the segment. The output may be null.
    const float p1[2] = {0, 1}, p2[2] = {4, 1.0001f};  // nearly parallel
    EXPECT_EQ(V3D_SegmentLineIntersect2D(a1, a2, p1, p2, nullptr), 0);
}

TEST(RayBoxTest, SlabClassification) {
    // The distance starts at -5 so that the 0 expected for an origin inside the box must have been
    // written.
    float hit[3], t = -5;
    const float inside[3] = {0.5f, 0.5f, 0.5f}, any[3] = {0, -1, 0};
    EXPECT_EQ(V3D_RayBoxIntersect(hit, inside, any, 0, 0, 0, 1, 1, 1, &t), 1);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(hit[1], 0.5f);
    const float left[3] = {-5, 0.25f, 0.75f}, east[3] = {1, 0, 0};
    EXPECT_EQ(V3D_RayBoxIntersect(hit, left, east, 0, 0, 0, 1, 1, 1, &t), 1);
    EXPECT_EQ(t, 5);
    EXPECT_TRUE(hit[0] == 0 && hit[1] == 0.25f && hit[2] == 0.75f);
    const float westward[3] = {-1, 0, 0};
    // The box lies behind the origin.
    EXPECT_EQ(V3D_RayBoxIntersect(hit, left, westward, 0, 0, 0, 1, 1, 1, &t), 0);
    // Parallel to the y slab with the origin outside it: a miss.
    const float above[3] = {-5, 2, 0.5f};
    EXPECT_EQ(V3D_RayBoxIntersect(hit, above, east, 0, 0, 0, 1, 1, 1, &t), 0);
    // A diagonal ray entering through the top face.
    const float top[3] = {0, 3, 0.5f}, diag[3] = {0.25f, -1, 0};
    EXPECT_EQ(V3D_RayBoxIntersect(hit, top, diag, 0, 0, 0, 1, 1, 1, &t), 1);
    // The parameter counts multiples of the direction vector, which is not normalised here: y
    // falls from 3 to 1 in t = 2, and x reaches 2 * 0.25 = 0.5.
    EXPECT_EQ(t, 2);
    EXPECT_EQ(hit[0], 0.5f);
    double hd[3], td;
    // Near 1e7 floats are a whole unit apart, so the 0.5 in y would be lost without doubles.
    const double far[3] = {1e7 - 5, 1e7 + 0.5, 0.5};
    EXPECT_EQ(V3D_RayBoxIntersectD(hd, far, east, 1e7, 1e7, 0, 1e7 + 1, 1e7 + 1, 1, &td), 1);
    EXPECT_EQ(td, 5);
    EXPECT_EQ(hd[1], 1e7 + 0.5);
}

TEST(RaySphereTest, InsideAheadBeyondAndBeside) {
    const float o[3] = {0, 0, 0}, d[3] = {1, 0, 0};
    const float c[3] = {10, 0, 0};
    float hit[3], dist = -1;
    // An origin inside the sphere is a hit at distance 0.
    EXPECT_EQ(V3D_RaySphereIntersect(o, d, 100, o, 1, hit, &dist), 1);
    EXPECT_EQ(dist, 0);
    EXPECT_EQ(V3D_RaySphereIntersect(o, d, 100, c, 2, hit, &dist), 1);
    EXPECT_FLOAT_EQ(dist, 8);
    EXPECT_FLOAT_EQ(hit[0], 8);
    EXPECT_EQ(V3D_RaySphereIntersect(o, d, 5, c, 2, nullptr, nullptr), 0);  // beyond the reach
    // The reach is measured to the entry point at 8, not to the centre at 10: 7.9 falls short and
    // 8.1 is enough.
    EXPECT_EQ(V3D_RaySphereIntersect(o, d, 7.9f, c, 2, nullptr, nullptr), 0);
    EXPECT_EQ(V3D_RaySphereIntersect(o, d, 8.1f, c, 2, nullptr, nullptr), 1);
    const float beside[3] = {10, 3, 0};
    EXPECT_EQ(V3D_RaySphereIntersect(o, d, 100, beside, 2, hit, &dist), 0);
    const float behind[3] = {-10, 0, 0};
    EXPECT_EQ(V3D_RaySphereIntersect(o, d, 100, behind, 2, hit, &dist), 0);
}

TEST(RayPlaneTest, HitsParallelAndBehind) {
    // The middle triple is filled with 99 to show that it has no influence: the expected hit
    // follows from the origin and the direction alone.
    V3DRAYD ray = {{3, 4, 10}, {99, 99, 99}, {0, 0, -2}};
    const V3DPLANED ground = {{0, 0, 1}, 0};
    double hit[3], t = 0;
    EXPECT_EQ(V3D_RayPlaneIntersectD(&ray, &ground, hit, &t), 1);
    // From height 10 with a direction of -2 the parameter is 5, in multiples of the direction,
    // although the distance is 10.
    EXPECT_EQ(t, 5);
    EXPECT_TRUE(hit[0] == 3 && hit[1] == 4 && hit[2] == 0);
    // The ray now points away from the plane, which would be met at t = -5.
    ray.dir[2] = 2;
    EXPECT_EQ(V3D_RayPlaneIntersectD(&ray, &ground, hit, &t), 0);
    // With direction (1, 0, 0) the ray is parallel to the plane, so there is no crossing to divide
    // for.
    ray.dir[0] = 1;
    ray.dir[2] = 0;
    EXPECT_EQ(V3D_RayPlaneIntersectD(&ray, &ground, nullptr, nullptr), 0);
    float dir[3] = {0.6f, 0, 0.8f}, out[3];
    V3D_ConeDirection(dir, out);
    EXPECT_TRUE(out[0] == 0.6f && out[2] == 0.8f);
}

}  // namespace
