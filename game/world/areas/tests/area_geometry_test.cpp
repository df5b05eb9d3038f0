// Area geometry edge cases in one table: shape and area containment, growing in place, grown outlines of both
// orientations, the convex hull, copies, keyed points and the shape record's life.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "game/world/areas/area_info.h"
#include "tools/test_rows.h"

namespace {

// Runs a table of independent checks on area shapes and whole areas: containment, growth, hulls,
// segments, copies and keyed points. Each row pairs a name with a function that builds its own
// shapes, so rows share no state and their order does not matter. The single test at the end walks
// the table through the fixture, which calls the current row's function. Small helpers build
// polygons, fill bounds and compare point lists within a tolerance.
struct CaseRow {
    const char* name;
    std::function<void()> check;
};

class AreaCase : public ::testing::Test, public testrows::WithRow<CaseRow> {
public:
    // The current row comes from GetParam, so a row must have been set before this is called.
    void Run() { GetParam().check(); }
    // Test declares TestBody pure virtual; the empty override lets the fixture be created outside
    // a TEST_F.
    void TestBody() override {}
};

// The caller owns the shape, which the rows hold in a unique_ptr. The order of the points sets the
// outline's orientation.
AreaShape* Polygon(std::initializer_list<AreaVec> pts) {
    auto* shape = new AreaShape;
    for (const AreaVec& p : pts)
        shape->AddPoint(p.x, p.y, p.z);
    return shape;
}

// Copies the coordinates out, so the result outlives a rebuilt list; a null list gives no points.
std::vector<AreaVec> Points(LinkList* list) {
    std::vector<AreaVec> out;
    for (LinkListItem* item = list ? list->GetHead() : nullptr; item; item = item->next)
        out.emplace_back(AreaPointOf(item)->x, AreaPointOf(item)->y, AreaPointOf(item)->z);
    return out;
}

void ExpectPoints(const std::vector<AreaVec>& got, const std::vector<AreaVec>& want, double tolerance) {
    // Stops before the loop would index past the shorter list. The ASSERT leaves only this helper,
    // and the calling row goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, tolerance) << "point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, tolerance) << "point " << i;
        EXPECT_NEAR(got[i].z, want[i].z, tolerance) << "point " << i;
    }
}

// Sorted by x then y, to compare outlines that list their vertices in different orders.
std::vector<AreaVec> Sorted(std::vector<AreaVec> pts) {
    std::sort(pts.begin(), pts.end(),
              [](const AreaVec& a, const AreaVec& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    return pts;
}

// Values go in the order min x, y, z, max x, y, z, six at most; slots not given keep their value.
void SetBounds(AreaShape& shape, std::initializer_list<double> values) {
    int i = 0;
    for (double v : values)
        shape.bounds[i++] = v;
}

// A failed ASSERT returns from its own lambda and so skips the rest of that row only.
const CaseRow kCases[] = {
    {"a box without z bounds is half-open in x and y and ignores z",
     [] {
         AreaShape box;
         // Both z bounds 0 means no height limit, so heights 500 and -3 pass. The first argument
         // of Contains, false, picks the base variant instead of the grown one.
         SetBounds(box, {0, 0, 0, 10, 10, 0});
         EXPECT_TRUE(box.Contains(false, 0, 0, 500));
         EXPECT_TRUE(box.Contains(false, 9.99, 5, -3));
         // The max edge is outside, so of two boxes sharing an edge only one claims a point on it.
         EXPECT_FALSE(box.Contains(false, 10, 5, 0));
         EXPECT_FALSE(box.Contains(false, 5, 10, 0));
     }},
    {"a box with z bounds is half-open in z",
     [] {
         AreaShape box;
         SetBounds(box, {0, 0, 0, 10, 10, 100});
         EXPECT_TRUE(box.Contains(false, 5, 5, 0));
         EXPECT_FALSE(box.Contains(false, 5, 5, 100));
     }},
    {"a polygon of two points contains nothing; a triangle contains its centre at any height",
     [] {
         AreaShape line;
         line.AddPoint(0, 0, 0);
         line.AddPoint(10, 10, 0);
         // (5, 5) lies right on the line, yet two points enclose no surface.
         EXPECT_FALSE(line.Contains(false, 5, 5, 0));
         std::unique_ptr<AreaShape> tri(Polygon({{0, 0, 0}, {30, 0, 0}, {0, 30, 0}}));
         EXPECT_TRUE(tri->Contains(false, 10, 10, -9000));
         EXPECT_TRUE(tri->Contains(false, 10, 10, 9000));
         // The long side is x + y = 30: (10, 10) sums to 20 and is inside, (20, 20) sums to 40 and
         // is not.
         EXPECT_FALSE(tri->Contains(false, 20, 20, 0));
     }},
    {"a concave polygon leaves its notch out",
     [] {
         // A U shape: the notch between x 10 and 20 above y 10 is outside.
         std::unique_ptr<AreaShape> u(Polygon(
             {{0, 0, 0}, {30, 0, 0}, {30, 30, 0}, {20, 30, 0}, {20, 10, 0}, {10, 10, 0}, {10, 30, 0}, {0, 30, 0}}));
         EXPECT_TRUE(u->Contains(false, 5, 20, 0));
         EXPECT_TRUE(u->Contains(false, 25, 20, 0));
         EXPECT_FALSE(u->Contains(false, 15, 20, 0));
         EXPECT_TRUE(u->Contains(false, 15, 5, 0));
     }},
    {"a sphere holds points up to its radius in 3D",
     [] {
         AreaInfo area;
         AreaShape src;
         // For a sphere the first three values are the centre and the fourth is the radius, here
         // 10, giving an area box from 90 to 110.
         SetBounds(src, {100, 100, 0, 10, 10, 0});
         ASSERT_TRUE(area.AddSphere(src, false));
         EXPECT_TRUE(area.ContainsPoint(AreaVec(110, 100, 0)));
         // In the plane the offset (7, 7) gives 98, below 100, and would pass; the height adds 25,
         // and 123 is outside. This shows that z counts.
         EXPECT_FALSE(area.ContainsPoint(AreaVec(107, 107, 5)));
         EXPECT_DOUBLE_EQ(area.bounds[0], 90);
         EXPECT_DOUBLE_EQ(area.bounds[4], 110);
     }},
    {"an exclusion shape cuts its points out, on its base variant even in a grown test",
     [] {
         AreaInfo area;
         ASSERT_TRUE(area.AddBoxFromCorners(AreaVec(0, 0, 0), AreaVec(100, 100, 0)));
         std::unique_ptr<AreaShape> hole(Polygon({{40, 40, 0}, {60, 40, 0}, {60, 60, 0}, {40, 60, 0}}));
         ASSERT_TRUE(area.AddPolygon(*hole, true));
         EXPECT_EQ(area.ShapeAt(1)->kind, kShapePolygon | kShapeExclude);
         EXPECT_FALSE(area.ContainsPoint(AreaVec(50, 50, 0)));
         EXPECT_TRUE(area.ContainsPoint(AreaVec(20, 50, 0)));
         // The grown variants have to be built before Contains is asked with true. Growing by 30
         // takes the box's max to 130 and the hole from 40..60 to 10..90.
         area.BuildGrown(30);
         EXPECT_FALSE(area.Contains(true, 50, 50, 0));
         // 35 lies in the hole's grown variant but not in its base: the point stays in the area.
         EXPECT_TRUE(area.Contains(true, 35, 50, 0));
         EXPECT_TRUE(area.Contains(true, 120, 50, 0)) << "the grown box reaches 130";
     }},
    {"the area box is closed: a point on max x is decided by the shapes",
     [] {
         AreaInfo area;
         ASSERT_TRUE(area.AddBoxFromCorners(AreaVec(0, 0, 0), AreaVec(10, 10, 0)));
         // The area box becomes x 0 to 20 and y 0 to 10, the union of both shapes, and is only a
         // first filter.
         std::unique_ptr<AreaShape> tri(Polygon({{10, 0, 0}, {20, 0, 0}, {20, 10, 0}}));
         ASSERT_TRUE(area.AddPolygon(*tri, false));
         EXPECT_DOUBLE_EQ(area.bounds[3], 20);
         EXPECT_TRUE(area.ContainsPoint(AreaVec(15, 2, 0)));
         EXPECT_FALSE(area.ContainsPoint(AreaVec(20.5, 2, 0)));
         // Inside the area box but in neither shape: x 12 is past the box, and at that x the
         // triangle reaches only y 2.
         EXPECT_FALSE(area.ContainsPoint(AreaVec(12, 8, 0)));
         // With no shapes even the origin is outside.
         AreaInfo empty;
         EXPECT_FALSE(empty.ContainsPoint(AreaVec(0, 0, 0)));
     }},
    {"a height-limited area tests z against its box",
     [] {
         AreaInfo area;
         ASSERT_TRUE(area.AddBoxFromCorners(AreaVec(0, 0, 0), AreaVec(10, 10, 0)));
         // The limit is set on the area itself, since the box shape has no z bounds. Without the
         // flag it is ignored and height 80 passes.
         area.bounds[5] = 50;
         EXPECT_TRUE(area.ContainsPoint(AreaVec(5, 5, 80)));
         area.flags = kAreaHeightLimited;
         EXPECT_FALSE(area.ContainsPoint(AreaVec(5, 5, 80)));
         // The area's top is closed, unlike the half-open top of a single box shape.
         EXPECT_TRUE(area.ContainsPoint(AreaVec(5, 5, 50)));
     }},
    {"growing a square polygon moves each edge out; points are not clamped to the world",
     [] {
         std::unique_ptr<AreaShape> sq(Polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
         // Grow changes the points themselves, where BuildGrown fills a separate variant. Each
         // corner moves 1 on both axes, and the -1 shows that nothing is clamped at 0.
         sq->Grow(1);
         ExpectPoints(sq->points, {{-1, -1, 0}, {2, -1, 0}, {2, 2, 0}, {-1, 2, 0}}, 1e-9);
         EXPECT_DOUBLE_EQ(sq->bounds[0], -1);
         EXPECT_DOUBLE_EQ(sq->bounds[1], -1);
         EXPECT_DOUBLE_EQ(sq->bounds[3], 2);
         EXPECT_DOUBLE_EQ(sq->bounds[4], 2);
     }},
    {"growing a box moves its corners along the diagonal",
     [] {
         AreaShape box;
         SetBounds(box, {10, 10, 0, 30, 50, 0});
         box.Grow(5);
         // Centre (20, 30): the unit vector from min to it is (10, 20) / sqrt(500).
         const double k = 5 / std::sqrt(500.0);
         // k is about 0.2236, so min x moves by 2.236 to 7.764 and min y by 4.472 to 5.528: the
         // longer side moves further, although the corner travels 5 in all.
         EXPECT_NEAR(box.bounds[0], 10 - 10 * k, 1e-9);
         EXPECT_NEAR(box.bounds[1], 10 - 20 * k, 1e-9);
         EXPECT_NEAR(box.bounds[3], 30 + 10 * k, 1e-9);
         EXPECT_NEAR(box.bounds[4], 50 + 20 * k, 1e-9);
         EXPECT_EQ(box.bounds[2], 0);
         EXPECT_EQ(box.bounds[5], 0);
     }},
    {"a grown box is clamped at the world's edges and never limits height",
     [] {
         AreaShape box;
         SetBounds(box, {20, 100, 5, 200, 8388600, 60});
         box.BuildGrown(50);
         // Here each side moves by the full 50, unlike in Grow: 20 - 50 is clamped to 0, and
         // 8388600 + 50 to the world's size. The heights 5 and 60 become 0 and 0, the pair that
         // means no z limit.
         const double want[6] = {0, 50, 0, 250, kAreaWorldSize, 0};
         for (int i = 0; i < 6; ++i)
             EXPECT_DOUBLE_EQ(box.grownBounds[i], want[i]) << i;
     }},
    {"a polygon and its reverse have the same grown outline",
     [] {
         std::unique_ptr<AreaShape> ccw(Polygon({{1000, 1000, 0}, {3000, 1000, 0}, {3000, 3000, 0}, {1000, 3000, 0}}));
         std::unique_ptr<AreaShape> cw(Polygon({{1000, 1000, 0}, {1000, 3000, 0}, {3000, 3000, 0}, {3000, 1000, 0}}));
         EXPECT_EQ(ccw->IsCounterClockwise(), 1);
         EXPECT_EQ(cw->IsCounterClockwise(), 0);
         // Growing has to follow the orientation: the same offset side for both would shrink one
         // of the outlines.
         ccw->BuildGrown(50);
         cw->BuildGrown(50);
         // Listed by x, then y, to match Sorted, since the two outlines start and turn
         // differently.
         const std::vector<AreaVec> want = {{950, 950, 0}, {950, 3050, 0}, {3050, 950, 0}, {3050, 3050, 0}};
         ExpectPoints(Sorted(ccw->grownPoints), want, 1e-6);
         ExpectPoints(Sorted(cw->grownPoints), want, 1e-6);
         EXPECT_TRUE(cw->Contains(true, 960, 2000, 0));
         EXPECT_FALSE(cw->Contains(true, 940, 2000, 0));
         EXPECT_EQ(cw->growDistance, 50);
     }},
    {"a grown sphere is the sphere with a larger radius",
     [] {
         AreaInfo area;
         AreaShape src;
         SetBounds(src, {1000, 1000, 0, 100, 100, 0});
         ASSERT_TRUE(area.AddSphere(src, false));
         area.BuildGrown(50);
         // The grown radius is 100 + 50, so distance 140 is inside and 160 outside.
         EXPECT_TRUE(area.Contains(true, 1140, 1000, 0));
         EXPECT_FALSE(area.Contains(true, 1160, 1000, 0));
         EXPECT_DOUBLE_EQ(area.grownBounds[0], 850);
         EXPECT_DOUBLE_EQ(area.grownBounds[3], 1150);
     }},
    {"the hull of a triangle is the triangle grown by 1, pivot last",
     [] {
         AreaInfo area;
         std::unique_ptr<AreaShape> tri(Polygon({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}));
         ASSERT_TRUE(area.AddPolygon(*tri, false));
         ASSERT_EQ(area.BuildHull(), 1);
         // Moving the long side x + y = 100 out by 1 makes it x + y = 100 + sqrt(2). It meets y =
         // -1 at x = 101 + sqrt(2), about 102.41.
         const double far = 101 + std::sqrt(2.0);
         ExpectPoints(Points(area.hull), {{far, -1, 0}, {-1, far, 0}, {-1, -1, 0}}, 1e-9);
         // Rebuilding replaces the hull.
         ASSERT_EQ(area.BuildHull(), 1);
         // Three points, not six: the second build did not add to the first.
         EXPECT_EQ(area.hull->GetCount(), 3);
         const AreaVec near(-1, 90, 0);
         // The answer is an index from 0: the hull point (-1, 102.41) is about 12.4 away, the
         // other two at least 91.
         EXPECT_EQ(area.NearestHullPoint(&near), 1);
     }},
    {"the hull drops inner points of a concave outline",
     [] {
         AreaInfo area;
         std::unique_ptr<AreaShape> arrow(Polygon({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {50, 20, 0}, {0, 100, 0}}));
         ASSERT_TRUE(area.AddPolygon(*arrow, false));
         ASSERT_EQ(area.BuildHull(), 1);
         // The notch vertex is at x 50 and growth by 1 shifts it a little, so a band of 5 around
         // it must be empty; the true corners lie near 0 and 100.
         for (const AreaVec& p : Points(area.hull))
             EXPECT_FALSE(std::fabs(p.x - 50) < 5) << "the notch vertex is inside the hull";
     }},
    {"no hull for an area without a polygon of three points",
     [] {
         AreaInfo area;
         EXPECT_EQ(area.BuildHull(), -1);
         ASSERT_TRUE(area.AddBoxFromCorners(AreaVec(0, 0, 0), AreaVec(10, 10, 0)));
         // A box has no outline points, so it gives the hull nothing to work with and the pointer
         // stays null.
         EXPECT_EQ(area.BuildHull(), -1);
         EXPECT_EQ(area.hull, nullptr);
         EXPECT_EQ(area.NearestHullPoint(nullptr), -1);
     }},
    {"simplicity: a bow tie crosses itself, a square does not",
     [] {
         std::unique_ptr<AreaShape> tie(Polygon({{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}}));
         std::unique_ptr<AreaShape> sq(Polygon({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
         // The edges (0, 0) to (10, 10) and (10, 0) to (0, 10) meet at (5, 5).
         EXPECT_FALSE(tie->IsSimple());
         EXPECT_TRUE(sq->IsSimple());
         AreaShape two;
         two.AddPoint(0, 0, 0);
         two.AddPoint(1, 0, 0);
         // Two points do not count as simple, but a shape with no points does.
         EXPECT_FALSE(two.IsSimple());
         EXPECT_TRUE(AreaShape().IsSimple());
     }},
    {"segments: parallel, apart, crossing; clipping slides along the line",
     [] {
         double x = 0, y = 0;
         // The result is 2 for parallel lines, 0 for segments that do not meet and 1 for a
         // crossing, whose point is then written out.
         EXPECT_EQ(IntersectSegments(AreaVec(0, 0, 0), AreaVec(10, 0, 0), AreaVec(0, 5, 0), AreaVec(10, 5, 0), &x, &y),
                   2);
         // With no crossing to report, the outputs may be null.
         EXPECT_EQ(IntersectSegments(AreaVec(0, 0, 0), AreaVec(10, 10, 0), AreaVec(20, 0, 0), AreaVec(20, 5, 0),
                                     nullptr, nullptr),
                   0);
         EXPECT_EQ(
             IntersectSegments(AreaVec(0, 0, 0), AreaVec(10, 10, 0), AreaVec(0, 10, 0), AreaVec(10, 0, 0), &x, &y), 1);
         EXPECT_DOUBLE_EQ(x, 5);
         EXPECT_DOUBLE_EQ(y, 5);
         // The line rises 1 for each 1 in x, so the end at x -10 slides to (0, 10). Clamping x
         // alone would give (0, 0) and change the direction.
         AreaVec a(-10, 0, 0), b(10, 20, 0);
         ClipSegmentToWorld(a, b);
         EXPECT_DOUBLE_EQ(a.x, 0);
         EXPECT_DOUBLE_EQ(a.y, 10);
         // A vertical segment has no extent in x, and only its y is clipped.
         AreaVec c(100, -100, 0), d(100, 100, 0);
         ClipSegmentToWorld(c, d);
         EXPECT_DOUBLE_EQ(c.x, 100);
         EXPECT_DOUBLE_EQ(c.y, 0);
     }},
    {"edge crossings, touching, overlap and being within",
     [] {
         AreaInfo big, small, apart;
         std::unique_ptr<AreaShape> sq(Polygon({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}));
         ASSERT_TRUE(big.AddPolygon(*sq, false));
         ASSERT_TRUE(small.AddBoxFromCorners(AreaVec(10, 10, 0), AreaVec(20, 20, 0)));
         ASSERT_TRUE(apart.AddBoxFromCorners(AreaVec(500, 500, 0), AreaVec(600, 600, 0)));
         AreaVec hit;
         ASSERT_TRUE(sq->FindEdgeCrossing(AreaVec(50, -10, 0), AreaVec(50, 10, 0), &hit));
         EXPECT_DOUBLE_EQ(hit.x, 50);
         EXPECT_DOUBLE_EQ(hit.y, 0);
         // The segment lies wholly inside: only edges count here, not containment.
         EXPECT_FALSE(big.IsCrossedBy(AreaVec(40, 40, 0), AreaVec(60, 60, 0)));
         // No edges cross, as the small box lies within the square, so overlap must also notice
         // containment, and from either side.
         EXPECT_TRUE(big.Overlaps(small));
         EXPECT_TRUE(small.Overlaps(big));
         EXPECT_FALSE(big.Overlaps(apart));
         EXPECT_TRUE(small.IsWithin(big));
         EXPECT_FALSE(big.IsWithin(small));
         EXPECT_FALSE(apart.IsWithin(big));
         // The distances to the four sides are 2, 8, 7 and 3, and the smallest counts. A point
         // outside gives 0, not its distance.
         EXPECT_DOUBLE_EQ(small.DistanceToEdge(12, 17, 0), 2);
         EXPECT_EQ(small.DistanceToEdge(50, 50, 0), 0);
     }},
    {"copy and update carry the record; update takes shapes only when the bounds differ",
     [] {
         AreaInfo src;
         src.id = 7;
         src.valueH = 3;
         src.valueI = 2.5;
         src.travelFlags = kTravelWalk;
         AreaInfo::SetText(src.firstText, "north");
         ASSERT_TRUE(src.AddBoxFromCorners(AreaVec(0, 0, 0), AreaVec(10, 10, 0)));
         // Set to show that the time stamp is not carried over: the copy's stays 0.
         src.timeStamp = 9;
         AreaInfo copy;
         ASSERT_TRUE(src.CopyTo(copy));
         EXPECT_EQ(copy.id, 7);
         EXPECT_EQ(copy.valueH, 3);
         EXPECT_EQ(copy.valueI, 2.5);
         EXPECT_STREQ(copy.firstText, "north");
         // The text must be duplicated; a shared pointer would tie the copy to the source's
         // lifetime.
         EXPECT_NE(copy.firstText, src.firstText);
         EXPECT_EQ(copy.ShapeCount(), 1);
         EXPECT_EQ(copy.timeStamp, 0);
         EXPECT_TRUE(copy.ContainsPoint(AreaVec(5, 5, 0)));
         ASSERT_TRUE(copy.UpdateFrom(src));
         EXPECT_EQ(copy.ShapeCount(), 1) << "same bounds: no shapes appended";
         // Changing only the source's bounds makes the two differ, so the update appends the
         // source's one shape to the copy's one, giving 2, and takes over the new bound.
         src.bounds[3] = 20;
         ASSERT_TRUE(copy.UpdateFrom(src));
         EXPECT_EQ(copy.ShapeCount(), 2);
         EXPECT_EQ(copy.bounds[3], 20);
     }},
    {"append, grow and reset of whole areas",
     [] {
         AreaInfo a, b;
         ASSERT_TRUE(a.AddBoxFromCorners(AreaVec(100, 100, 0), AreaVec(200, 200, 0)));
         std::unique_ptr<AreaShape> tri(Polygon({{300, 100, 0}, {400, 100, 0}, {400, 200, 0}}));
         ASSERT_TRUE(b.AddPolygon(*tri, true));
         ASSERT_TRUE(a.AppendShapes(b));
         ASSERT_EQ(a.ShapeCount(), 2);
         // The appended polygon widens the area box to 400 even though it is an exclusion.
         EXPECT_DOUBLE_EQ(a.bounds[3], 400);
         a.Grow(10);
         EXPECT_GT(a.bounds[3], 400);
         EXPECT_LT(a.bounds[0], 100);
         a.valueH = 4;
         // Empties the shape list but keeps the list object, the values and the grown box.
         a.Reset(true);
         EXPECT_EQ(a.ShapeCount(), 0);
         EXPECT_NE(a.shapes, nullptr);
         EXPECT_EQ(a.valueH, 4);
         EXPECT_GT(a.bounds[3], 400) << "the box is kept";
     }},
    {"keyed points: only inside points are kept; the nearest with the key is found",
     [] {
         AreaInfo area;
         ASSERT_TRUE(area.AddBoxFromCorners(AreaVec(0, 0, 0), AreaVec(100, 100, 0)));
         EXPECT_FALSE(area.AddKeyedPoint(AreaVec(500, 0, 0), AreaVec(), 1));
         // The refused point must not create the list either.
         EXPECT_EQ(area.keyedPoints, nullptr);
         ASSERT_TRUE(area.AddKeyedPoint(AreaVec(10, 10, 0), AreaVec(1, 0, 0), 1));
         ASSERT_TRUE(area.AddKeyedPoint(AreaVec(90, 90, 0), AreaVec(2, 0, 0), 1));
         ASSERT_TRUE(area.AddKeyedPoint(AreaVec(80, 80, 0), AreaVec(3, 0, 0), 2));
         AreaVec pos, vec;
         const AreaVec at(85, 85, 0);
         // The points at 90 and 80 are equally far from (85, 85), so only the key decides; the
         // vector with x 2 belongs to the one at 90.
         ASSERT_TRUE(area.FindKeyedPoint(&at, &pos, &vec, 1));
         EXPECT_EQ(vec.x, 2);
         EXPECT_FALSE(area.FindKeyedPoint(&at, &pos, &vec, 5));
         // The first call stores its time and returns 0; later ones return the difference, 12.5 -
         // 10 = 2.5.
         EXPECT_EQ(area.ElapsedSinceFirst(10), 0);
         EXPECT_EQ(area.ElapsedSinceFirst(12.5), 2.5);
     }},
    {"the shape record: new, exclusion flag, adding a point, releasing twice",
     [] {
         AreaShape shape;
         EXPECT_EQ(shape.kind, 0);
         EXPECT_FALSE(shape.IsExclusion());
         EXPECT_TRUE(shape.points.empty());
         EXPECT_TRUE(shape.grownPoints.empty());
         shape.kind = kShapeSphere;
         // The flag is added to the kind, so the sphere type stays readable next to it.
         shape.SetExclusion();
         EXPECT_EQ(shape.kind, 130);
         EXPECT_TRUE(shape.IsExclusion());
         // Adding a point makes the shape a plain polygon: both the sphere type and the exclusion
         // flag are lost, so SetExclusion belongs after the points.
         shape.AddPoint(1, 2, 3);
         EXPECT_EQ(shape.kind, kShapePolygon);
         EXPECT_FALSE(shape.IsExclusion());
         shape.Release();
         // A second release must do no harm. Capacity 0 shows that the memory itself is given
         // back, not just the points cleared.
         shape.Release();
         EXPECT_EQ(shape.points.capacity(), 0u);
         shape.Reset();
         EXPECT_EQ(shape.PointCount(), 0);
     }},
};

// One test covers the whole table, with the row's name as its label.
TEST(AreaGeometry, EdgeCases) {
    testrows::ForEachRow<AreaCase>(kCases, testrows::kRowName);
}

}  // namespace
