// Tests of the double-precision geometry helpers and of the boxes, planes and oriented box overlap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "math/bounds.h"
#include "math/dgeometry.h"
#include "platform/os/time_source.h"

namespace velmora::math {
namespace {

// Runs the double-precision helpers on small hand-worked inputs and compares the outputs with
// known values, exactly where the arithmetic is exact and within a tolerance where trigonometry or
// rounding enters. Angles are in degrees and the Tenths variants in tenths of a degree, so several
// tests push one case through both forms. The later tests cover growing boxes, planes and oriented
// box overlap, the last built on a shared box builder and identity matrix. Each test makes its own
// data; only the random ring test seeds the global std::rand, and the clock test installs a manual
// time source.
struct AngleCase {
    const char* name;
    DVec3 to;
    double pitch, heading;
};

// Targets are seen from the origin. Heading counts from +x towards +y and is not negative: (1, -1)
// gives 315, not -45. A downward pitch likewise comes out as 360 minus the angle.
const AngleCase kAnglesTestCases[] = {
    AngleCase{"north", {0, 1, 0}, 0, 90}, AngleCase{"west", {-1, 0, 0}, 0, 180},
    AngleCase{"south_east", {1, -1, 0}, 0, 315}, AngleCase{"south", {0, -1, 0}, 0, 270},
    // The pitch divides by the full 3D length: atan2(1, sqrt 2), not 45.
    AngleCase{"up_east", {1, 0, 1}, 35.264389682754654, 0}, AngleCase{"same_point", {0, 0, 0}, 0, 0},
    AngleCase{"down", {1, 0, -1}, 360 - 35.264389682754654, 0}};

TEST(AnglesTest, DegreesAndTenthsFromPoints) {
    for (const AngleCase& c : kAnglesTestCases) {
        SCOPED_TRACE(c.name);
        DVec3 deg, tenths;
        AnglesFromPoints(c.to, DVec3(), deg);
        // Both points move by the same offset, so the result must depend on their difference
        // alone.
        AnglesFromPointsTenths(c.to + DVec3(100, -50, 7), DVec3(100, -50, 7), tenths);
        EXPECT_EQ(deg.x, 0);
        EXPECT_NEAR(deg.y, c.pitch, 1e-7);
        EXPECT_NEAR(deg.z, c.heading, 1e-7);
        EXPECT_NEAR(tenths.y, c.pitch * 10, 1e-6);
        EXPECT_NEAR(tenths.z, c.heading * 10, 1e-6);
    }
}

TEST(DGeometryTest, AnglesOfNaNAndDirectionsBack) {
    // Starts non-zero so that the check proves NaN input writes zeros instead of leaving the
    // output alone.
    DVec3 out(5, 5, 5);
    AnglesFromDirectionTenths(DVec3(std::numeric_limits<double>::quiet_NaN(), 0, 0), out);
    EXPECT_TRUE(out == DVec3());
    DVec3 d;
    DirectionFromAngles(DVec3(99, 30, 120), d);  // x is ignored
    // Pi is cut to ten decimals here because the tolerance is tight: full-precision pi would move
    // this value by about 4e-11.
    EXPECT_NEAR(d.x, std::cos(120 * 3.1415926535 / 180) * std::cos(30 * 3.1415926535 / 180), 1e-12);
    EXPECT_NEAR(d.z, 0.5, 1e-10);
    DVec3 dt;
    DirectionFromAnglesTenths(DVec3(0, 300, 1200), dt);
    EXPECT_NEAR(dt.y, d.y, 1e-12);
}

TEST(DGeometryTest, WrapAndDifference) {
    DVec3 a(-10, 370, 720);
    WrapAngles(a);
    EXPECT_TRUE(a == DVec3(350, 10, 360));  // once each way only
    const struct {
        double a, b, diff;
    } cases[] = {{10, 350, 20}, {350, 10, -20}, {180, 0, 180}, {0, 180, 180}, {90, 270, 180}, {45, 45, 0}};
    // The difference is a - b brought into (-180, 180]: 10 - 350 = -340 becomes 20, and 0 - 180 =
    // -180 becomes +180, so opposite headings give 180 in either order.
    for (const auto& c : cases) {
        DVec3 out;
        AngleDifference(DVec3(0, 0, c.a), DVec3(0, 0, c.b), out);
        EXPECT_EQ(out.z, c.diff) << c.a << " " << c.b;
        AngleDifferenceTenths(DVec3(0, 0, c.a * 10), DVec3(0, 0, c.b * 10), out);
        EXPECT_EQ(out.z, c.diff * 10);
    }
}

TEST(DGeometryTest, LineAndSegmentIntersections) {
    DVec3 out;
    // Each line is a point and a direction, not two points: y = 0 meets x = 2 at (2, 0).
    EXPECT_TRUE(LineIntersect2D(DVec3(0, 0, 0), DVec3(1, 0, 0), DVec3(2, 5, 0), DVec3(0, 1, 0), out));
    EXPECT_NEAR(out.x, 2, 1e-12);
    EXPECT_NEAR(out.y, 0, 1e-12);
    EXPECT_FALSE(LineIntersect2D(DVec3(0, 0, 0), DVec3(1, 1, 0), DVec3(0, 1, 0), DVec3(2, 2, 0), out));
    // Here the arguments are end points, and a crossing exactly on an end counts.
    EXPECT_TRUE(SegmentIntersect2D(DVec3(0, 0, 0), DVec3(2, 0, 0), DVec3(2, -1, 0), DVec3(2, 1, 0), &out));
    EXPECT_EQ(out.x, 2);
    EXPECT_FALSE(SegmentIntersect2D(DVec3(0, 0, 0), DVec3(1, 0, 0), DVec3(2, -1, 0), DVec3(2, 1, 0), nullptr));
    // Far from the origin the a1-relative form stays exact.
    const double big = 1e9;
    // Products of absolute coordinates would reach 1e18, past the 2^53 up to which doubles hold
    // every integer, and the exact comparison below would be at risk.
    EXPECT_TRUE(SegmentIntersect2D(DVec3(big, big, 0), DVec3(big + 4, big + 4, 0), DVec3(big, big + 4, 0),
                                   DVec3(big + 4, big, 0), &out));
    EXPECT_EQ(out.x, big + 2);
    EXPECT_TRUE(SegmentIntersectParam2D(DVec3(0, 0, 0), DVec3(4, 4, 0), DVec3(0, 4, 0), DVec3(4, 0, 0), &out));
    EXPECT_EQ(out.y, 2);
    // The carrying lines do cross, at (2, 2), but the first segment stops at (1, 1).
    EXPECT_FALSE(SegmentIntersectParam2D(DVec3(0, 0, 0), DVec3(1, 1, 0), DVec3(0, 4, 0), DVec3(1, 3, 0), nullptr));
    // den = 2 * 0.0004 lies inside the parametric form's 0.001 tolerance: treated as parallel.
    EXPECT_FALSE(SegmentIntersectParam2D(DVec3(0, 0, 0), DVec3(0.0004, 0, 0), DVec3(0, -1, 0), DVec3(0, 1, 0), &out));
    EXPECT_TRUE(SegmentIntersectParam2D(DVec3(0, 0, 0), DVec3(0.01, 0, 0), DVec3(0, -1, 0), DVec3(0, 1, 0), &out));
}

TEST(DGeometryTest, DistancesToSegmentsAndLines) {
    double t = 0;
    // The first argument is the end where t is 1, the second the one where t is 0. A point at x =
    // 11 therefore gives t = 1.1, and t is written even when the result is -1.
    EXPECT_NEAR(PointSegmentDistance(DVec3(10, 0, 0), DVec3(), DVec3(5, 3, 0), &t), 3, 1e-12);
    EXPECT_EQ(t, 0.5);
    EXPECT_EQ(PointSegmentDistance(DVec3(10, 0, 0), DVec3(), DVec3(11, 0, 0), &t), -1);
    EXPECT_NEAR(t, 1.1, 1e-15);
    EXPECT_EQ(PointSegmentDistanceSquared(DVec3(), DVec3(0, 0, 4), DVec3(3, 0, 2)), 9);
    EXPECT_EQ(PointSegmentDistanceSquared(DVec3(), DVec3(0, 0, 4), DVec3(3, 0, -1)), -1);
    // The limit behaves as a squared distance: 2 past the end gives 4 and passes, while 3 before
    // the start gives 9 and fails.
    EXPECT_TRUE(PointNearSegment2D(DVec3(), DVec3(10, 0, 0), DVec3(12, 0, 0), 4));   // beyond the end: to e
    EXPECT_FALSE(PointNearSegment2D(DVec3(), DVec3(10, 0, 0), DVec3(-3, 0, 0), 4));  // before the start: to s
    EXPECT_TRUE(PointNearSegment2D(DVec3(), DVec3(10, 0, 0), DVec3(5, 2, 99), 4));   // z is ignored
    DVec3 foot;
    // The third argument is a direction that need not be unit length: t = 0.4 along (0, 0, 10)
    // from z = 1 gives z = 5.
    ClosestPointOnLine(DVec3(3, 4, 5), DVec3(1, 1, 1), DVec3(0, 0, 10), &foot);
    EXPECT_TRUE(foot == DVec3(1, 1, 5));
    ClosestPointOnLine(DVec3(3, 4, 5), DVec3(1, 1, 1), DVec3(0, 0, 10), nullptr);
}

TEST(DGeometryTest, VectorBasics) {
    const DVec3 a(1, 2, 2), b(4, 6, 2);
    EXPECT_EQ(DVec3Length(a), 3);
    EXPECT_EQ(DVec3Distance(a, b), 5);
    EXPECT_EQ(DVec2Manhattan(a, b), 7);
    // The ratio is the second length over the first: 6 / 3.
    EXPECT_EQ(DVec3LengthRatio(a, DVec3(0, 6, 0)), 2);
    EXPECT_TRUE(DVec3WithinRadius(a, b, 5));
    EXPECT_FALSE(DVec2WithinRadius(a, b, 4.99));
    DVec3 z;
    DVec3Normalize(z);
    EXPECT_TRUE(z == DVec3());
    DVec3 n;
    DVec3Normalized(DVec3(0, 0, -7), n);
    EXPECT_EQ(n.z, -1);
}

TEST(DGeometryTest, FallTimeAndVelocity) {
    double t = 0;
    // Gravity is 980 units per second squared: sqrt(2 * 490 / 980) = 1.
    FallTime(DVec3(0, 0, 490), DVec3(0, 0, 0), DVec3(), t);
    EXPECT_DOUBLE_EQ(t, 1);
    FallTime(DVec3(0, 0, 0), DVec3(0, 0, 0), DVec3(0, 0, 980), t);  // thrown up: back down after 2 s
    EXPECT_DOUBLE_EQ(t, 2);
    // The peak is 100^2 / (2 * 980), about 5.1, far below 1000, so -1 reports no solution.
    FallTime(DVec3(0, 0, 0), DVec3(0, 0, 1000), DVec3(0, 0, 100), t);  // never gets that high
    EXPECT_EQ(t, -1);
    DVec3 v(7, 8, 9);
    EXPECT_EQ(HorizontalVelocity(DVec3(), DVec3(3, 4, 0), 0, v), 0);
    EXPECT_TRUE(v == DVec3(7, 8, 9));
    // Only x and y are replaced, by 6 / 2 and 8 / 2. The old z of 9 stays and counts in the
    // returned speed, hence the 81; the height difference of 50 plays no part.
    EXPECT_DOUBLE_EQ(HorizontalVelocity(DVec3(), DVec3(6, 8, 50), 2, v), std::sqrt(9.0 + 16 + 81));
    EXPECT_TRUE(v == DVec3(3, 4, 9));
}

TEST(DGeometryTest, RandomPointInRing) {
    DVec3 c(1, 2, 3);
    RandomPointInRing(c, 5, 5.9);  // n = 0: unchanged
    EXPECT_TRUE(c == DVec3(1, 2, 3));
    std::srand(7);
    for (int i = 0; i < 50; ++i) {
        DVec3 p(1, 2, 3);
        RandomPointInRing(p, 10, 20);
        const double r = DVec2Distance(p, DVec3(1, 2, 3));
        // The radius is recomputed from rounded coordinates, so it may land a hair under 10.
        EXPECT_GE(r, 10 - 1e-9);
        EXPECT_LT(r, 20);
        const double deg = std::atan2(p.y - 2, p.x - 1) * 180 / 3.14159265358979;
        // Multiples of 20 degrees, up to the drift of single-precision pi over up to 2500 turns (0.025 deg).
        EXPECT_NEAR(std::remainder(deg, 20.0), 0, 0.03);
        EXPECT_EQ(p.z, 3);
    }
}

TEST(DGeometryTest, LocalWorldTransformsUseEngineRotations) {
    // Heading 90 degrees turns local +x to world +y, then the origin is added.
    DVec3 p(1, 0, 0);
    // These angles are in tenths of a degree: 900 is 90 degrees.
    LocalToWorld(p, DVec3(0, 0, 900), DVec3(10, 20, 30));
    EXPECT_NEAR(p.x, 10, 1e-6);
    EXPECT_NEAR(p.y, 21, 1e-6);
    EXPECT_NEAR(p.z, 30, 1e-6);
    // WorldToLocal with the negated angles undoes LocalToWorld (its product runs in reverse order).
    const DVec3 angles(123, -456, 789), origin(-5, 6, 7), local(3, -2, 8);
    DVec3 q = local;
    LocalToWorld(q, angles, origin);
    // Only the angles are negated; the origin is passed unchanged.
    WorldToLocal(q, -angles, origin);
    EXPECT_NEAR(q.x, local.x, 1e-5);
    EXPECT_NEAR(q.y, local.y, 1e-5);
    EXPECT_NEAR(q.z, local.z, 1e-5);
    V3DMATRIX rz;
    V3D_MatRotationZ(&rz, 900);
    DVec3 r(0, 1, 0);
    RotateByMatrix(r, rz);
    EXPECT_NEAR(r.x, -1, 1e-7);
}

TEST(DGeometryTest, ScalarHelpers) {
    EXPECT_EQ(Gcd(12, 18), 6);
    EXPECT_EQ(Gcd(7, 0), 7);
    // INT_MIN % -1 overflows in C++, so the helper must avoid that division.
    EXPECT_EQ(Gcd(std::numeric_limits<int>::min(), -1), -1);  // no overflow trap
    // The first argument becomes the low word.
    EXPECT_EQ(PackWords(0x1234, 0xABCD), 0xABCD1234u);
    EXPECT_EQ(HighWord(0xABCD1234u), 0xABCD);
    EXPECT_EQ(LowWord(0xABCD1234u), 0x1234);
    EXPECT_EQ(FloatAcos(-1), static_cast<float>(3.14159265358979));
}

// ---- Boxes and planes ----

TEST(SystemTimeTest, SecondsSince1601) {
    os::ManualTimeSource manual;
    // 2000-01-01 00:00:00 UTC is 12,591,158,400 seconds after 1601-01-01.
    manual.SetUtcFileTime(125911584000000000ull);
    os::ScopedTimeSource scope(manual);
    EXPECT_DOUBLE_EQ(SystemTimeSeconds(), 12591158400.0);
    // Advancing the source after the scope was made must still show in the reading.
    manual.AdvanceMilliseconds(1500);
    EXPECT_DOUBLE_EQ(SystemTimeSeconds(), 12591158401.5);
}

TEST(BoundsTest, BoxesGrowByPoints) {
    DBox box;
    box.Reset();
    // An inverted box is the empty state, so the first point sets both ends on every axis.
    EXPECT_GT(box.minX, box.maxX);
    box.AddPoint(TVector3<double>(1, 2, 3));
    EXPECT_TRUE(box.minX == 1 && box.maxX == 1 && box.minZ == 3 && box.maxZ == 3);
    box.AddPoint(TVector3<float>(0, 5, 3));
    EXPECT_TRUE(box.minX == 0 && box.minY == 2 && box.minZ == 3 && box.maxX == 1 && box.maxY == 5 && box.maxZ == 3);
    TVector3<double> c;
    box.Centre(c);
    EXPECT_TRUE(c == TVector3<double>(0.5, 3.5, 3));
    FBox f;
    f.Reset();
    EXPECT_EQ(f.minY, 3.4028235e38f);
    f.AddPoint(TVector3<float>(-1, 0, 2));
    f.AddPoint(TVector3<float>(3, 1, 2));
    TVector3<float> fc;
    f.Centre(fc);
    EXPECT_TRUE(fc == TVector3<float>(1, 0.5f, 2));
}

TEST(BoundsTest, PlaneAndTriangleNormal) {
    Plane p;
    MakePlane(TVector3<float>(0, 0, 1), TVector3<float>(4, 5, 6), p);
    // The plane satisfies n.p + d = 0: the point's z of 6 gives d = -6, and negD holds the
    // opposite sign.
    EXPECT_TRUE(p.nx == 0 && p.nz == 1 && p.d == -6 && p.negD == 6);
    TVector3<float> n;
    // Counter-clockwise corners seen from +z give a normal towards +z.
    TriangleNormal(TVector3<float>(0, 0, 0), TVector3<float>(1, 0, 0), TVector3<float>(1, 1, 0), n);
    EXPECT_TRUE(n == TVector3<float>(0, 0, 1));
}

FBox UnitBoxAt(float x, float y = 0) {
    FBox b;
    b.minX = x - 0.5f;
    b.maxX = x + 0.5f;
    b.minY = y - 0.5f;
    b.maxY = y + 0.5f;
    b.minZ = -0.5f;
    b.maxZ = 0.5f;
    return b;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(BoundsTest, OrientedOverlapUsesFullSizes) {
    const FBox a = UnitBoxAt(0);
    // The full side of 1 acts as each box's reach from its centre, so the limit is 1 + 1 = 2,
    // although these boxes really part at 1.
    EXPECT_TRUE(BoxesOverlap(a, UnitBoxAt(1.9f), kIdentity, kIdentity));
    EXPECT_FALSE(BoxesOverlap(a, UnitBoxAt(2.1f), kIdentity, kIdentity));
    EXPECT_TRUE(BoxesOverlap(a, UnitBoxAt(2.0f), kIdentity, kIdentity));  // touching counts
    const float c = std::cos(0.7f), s = std::sin(0.7f);
    const float rot[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_TRUE(BoxesOverlap(a, a, rot, kIdentity));
    EXPECT_TRUE(BoxesOverlap(a, a, rot, rot));
    // A box turned 45 degrees about z: its axis test separates along x beyond its full reach.
    const float r45 = std::sqrt(0.5f);
    const float turned[16] = {r45, r45, 0, 0, -r45, r45, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_FALSE(BoxesOverlap(a, UnitBoxAt(0, 5), kIdentity, turned));
    // Turned by 45 degrees, the box reaches sqrt 2, about 1.414, along the other's axes. With the
    // other's 1 the limit is 2.414, so 2.2 overlaps although aligned boxes would part at 2.
    EXPECT_TRUE(BoxesOverlap(a, UnitBoxAt(0, 2.2f), kIdentity, turned));
}

}  // namespace
}  // namespace velmora::math
