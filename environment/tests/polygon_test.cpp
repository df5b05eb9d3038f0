// Intersections of simple polygons: overlap areas checked by the shoelace formula, nesting, disjoint and touching
// outlines, degenerate input, and the chain operations.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "environment/polygon.h"

namespace {

using Points = std::vector<std::pair<double, double>>;

// A chain in the given order (AddPoint prepends, so add from the back).
V3DPOLYVERTEX* Chain(const Points& points) {
    // An empty list gives a null chain. The caller owns the vertices and releases them with
    // V3D_PolyFree.
    V3DPOLYVERTEX* head = nullptr;
    for (auto it = points.rbegin(); it != points.rend(); ++it)
        V3D_PolyAddPoint(it->first, it->second, &head);
    return head;
}

// The corners run counter-clockwise with y pointing up; the reverse winding case spells its points
// out because this order is fixed.
Points Square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Shoelace area of a chain or ring (absolute) and its vertex count.
std::pair<double, int> AreaOf(const V3DPOLYVERTEX* polygon) {
    double twice = 0;
    int n = 0;
    const V3DPOLYVERTEX* v = polygon;
    do {
        // The last vertex is paired with the first whether the chain ends in null or links back to
        // its start, so input chains and result rings can share this function. The polygon must
        // not be null. For a square of side 10 at the origin the terms are 0, 100, 100 and 0,
        // which halve to 100.
        const V3DPOLYVERTEX* w = v->next && v->next != polygon ? v->next : polygon;
        twice += v->x * w->y - w->x * v->y;
        ++n;
        v = w;
    } while (v != polygon);
    return {std::fabs(twice) / 2, n};
}

struct Result {
    // No valid code is negative, so a call that left the code unset would show up in the callers'
    // checks.
    int code = -1;
    std::vector<double> areas;
};

Result Intersect(const Points& a, const Points& b) {
    V3DPOLYVERTEX* ca = Chain(a);
    V3DPOLYVERTEX* cb = Chain(b);
    Result r;
    V3DPOLYRESULT* result = V3D_PolyIntersect(ca, cb, &r.code);
    if (result)
        for (V3DPOLYVERTEX* p = result->first; p; p = p->nextPolygon)
            r.areas.push_back(AreaOf(p).first);
    // A result exists exactly when the code is not 0; callers can rely on either one.
    EXPECT_EQ(result != nullptr, r.code != 0);
    // The result is freed before the inputs are walked again, so the checks below also show that
    // freeing it leaves the input chains intact.
    V3D_PolyFreeResult(result);
    // The inputs stay as they were.
    EXPECT_EQ(AreaOf(ca).second, int(a.size()));
    EXPECT_EQ(AreaOf(cb).second, int(b.size()));
    V3D_PolyFree(ca);
    V3D_PolyFree(cb);
    return r;
}

TEST(Polygon, IntersectionCases) {
    // Code 3 stands for crossing outlines, 1 for A within B, 2 for B within A and 0 for no common
    // area. The bar covers 10 x 2 = 20 of the square. The U's notch reaches down to y = 3, below
    // the bar's lower edge at 5, so the bar meets only the two legs, 10 x 3 = 30 each.
    const struct {
        const char* name;
        Points a, b;
        int code;
        std::vector<double> areas;
    } cases[] = {
        {"overlapping squares", Square(0, 0, 10, 10), Square(5, 5, 15, 15), 3, {25}},
        {"reverse winding", Points{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, Square(5, -5, 15, 5), 3, {25}},
        {"A's first vertex inside B, B across x = 0", Square(5, 5, 20, 20), Square(-10, -10, 10, 10), 3, {25}},
        {"a bar across a square: one piece", Square(0, 0, 10, 10), Square(-5, 4, 15, 6), 3, {20}},
        {"a U over a bar: two pieces",
         Points{{0, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 3}, {10, 3}, {10, 10}, {0, 10}},
         Square(-5, 5, 35, 8),
         3,
         {30, 30}},
        {"A inside B", Square(2, 2, 4, 4), Square(0, 0, 10, 10), 1, {4}},
        {"B inside A", Square(0, 0, 10, 10), Square(2, 2, 4, 4), 2, {4}},
        {"disjoint", Square(0, 0, 1, 1), Square(5, 5, 6, 6), 0, {}},
        {"touching at a corner", Square(0, 0, 1, 1), Square(1, 1, 2, 2), 0, {}},
    };
    for (const auto& c : cases) {
        Result r = Intersect(c.a, c.b);
        EXPECT_EQ(r.code, c.code) << c.name;
        std::vector<double> areas = r.areas;
        // The order of the pieces is not part of the check, so the areas are sorted; the expected
        // lists must be in ascending order.
        std::sort(areas.begin(), areas.end());
        ASSERT_EQ(areas.size(), c.areas.size()) << c.name;
        for (size_t i = 0; i < areas.size(); ++i)
            EXPECT_NEAR(areas[i], c.areas[i], 1e-4) << c.name;
    }
}

// For these inputs only termination, a code from 0 to 3 and the checks inside Intersect are
// required; no area is pinned down.
TEST(Polygon, DegenerateOutlinesEnd) {
    const std::pair<Points, Points> inputs[] = {
        {Square(0, 0, 10, 10), Square(0, 0, 10, 10)},                        // identical
        {Square(0, 0, 10, 10), Square(10, 0, 20, 10)},                       // a shared edge
        {Points{{0, 0}, {10, 0}, {20, 0}, {10, 10}}, Square(5, -5, 15, 0)},  // collinear edges
        {Points{{0, 0}, {10, 10}, {0, 10}, {10, 0}}, Square(2, 2, 8, 8)},    // a self-crossing bow tie
        {Points{{1, 1}}, Square(0, 0, 10, 10)},                              // a single point
    };
    for (const auto& [a, b] : inputs) {
        Result r = Intersect(a, b);
        EXPECT_GE(r.code, 0);
        EXPECT_LE(r.code, 3);
    }
}

TEST(Polygon, SegmentsTouchingAtAStartDoNotCross) {
    V3DPOLYVERTEX p1{}, p2{}, q1{}, q2{};
    p1.x = 0, p1.y = 0, p2.x = 10, p2.y = 0;
    q1.x = 5, q1.y = 0, q2.x = 5, q2.y = 10;  // starts on P
    double x, y, ap, aq;
    EXPECT_EQ(V3D_PolySegmentIntersect(&p1, &p2, &q1, &q2, &x, &y, &ap, &aq), 0);
    // Q now runs from (5, -10) to (5, 10) and meets P at (5, 0), halfway along both segments,
    // hence 0.5 for each fraction. The outputs are read only after the call has returned 1.
    q1.y = -10;  // now crosses P at its middle
    ASSERT_EQ(V3D_PolySegmentIntersect(&p1, &p2, &q1, &q2, &x, &y, &ap, &aq), 1);
    EXPECT_DOUBLE_EQ(x, 5);
    EXPECT_DOUBLE_EQ(y, 0);
    EXPECT_DOUBLE_EQ(ap, 0.5);
    EXPECT_DOUBLE_EQ(aq, 0.5);
}

TEST(Polygon, ChainOperations) {
    V3DPOLYVERTEX* head = Chain({{1, 1}, {2, 2}, {3, 3}});
    // The second vertex is noted while the head still leads to it, so the next check can tell that
    // the removal moved the head on.
    V3DPOLYVERTEX* middle = head->next;
    V3D_PolyRemoveVertex(head, &head);
    EXPECT_EQ(head, middle);
    EXPECT_EQ(head->previous, nullptr);
    V3D_PolyRemoveVertex(V3D_PolyLast(head), &head);
    EXPECT_EQ(head->next, nullptr);
    EXPECT_DOUBLE_EQ(head->x, 2);
    V3DPOLYVERTEX* copy = V3D_PolyCopy(head);
    EXPECT_NE(copy, head);
    EXPECT_DOUBLE_EQ(copy->y, 2);
    V3D_PolyFree(copy);
    // Removing the only vertex sets the head to null, and adding a point to that null head starts
    // a new chain.
    V3D_PolyRemoveVertex(head, &head);
    EXPECT_EQ(head, nullptr);
    V3D_PolyAddPoint(0.1, 0, &head);
    // The double 0.1 differs from 0.1f widened to double, so this exact comparison holds only if
    // the coordinate was rounded to float.
    EXPECT_EQ(head->x, double(0.1f)) << "single precision";
    V3D_PolyFree(head);
    // The starting 7 shows that the code is written as 0 even when both outlines are null.
    int code = 7;
    EXPECT_EQ(V3D_PolyIntersect(nullptr, nullptr, &code), nullptr);
    EXPECT_EQ(code, 0);
}

}  // namespace

namespace {

// The n points start at (cx + r, 0) and go counter-clockwise, without repeating the first at the
// end, since the chain is closed implicitly.
Points Circle(double cx, double r, int n) {
    Points p;
    for (int i = 0; i < n; ++i)
        p.emplace_back(cx + r * std::cos(i * 2 * M_PI / n), r * std::sin(i * 2 * M_PI / n));
    return p;
}

TEST(Polygon, ManySidedOutlinesCrossingTwice) {
    // Two 256-gons close to circles of radius 100 and 90 whose centres are 50 apart: their lens by the circle
    // formula, within the polygons' shortfall from the circles (under 0.1%).
    const double r1 = 100, r2 = 90, d = 50;
    // The formula needs circles that really cross, with d between r1 - r2 = 10 and r1 + r2 = 190;
    // outside that range the acos arguments leave -1 to 1.
    double lens = r1 * r1 * std::acos((d * d + r1 * r1 - r2 * r2) / (2 * d * r1)) +
                  r2 * r2 * std::acos((d * d + r2 * r2 - r1 * r1) / (2 * d * r2)) -
                  0.5 * std::sqrt((-d + r1 + r2) * (d + r1 - r2) * (d - r1 + r2) * (d + r1 + r2));
    // The first pass uses 64 sides and a 1% tolerance, as coarser polygons fall further short of
    // their circles. The other two use 256 sides and 0.1%, the last repeating the same input after
    // the earlier results were freed.
    for (int repeat = 0; repeat < 3; ++repeat) {
        Result r = Intersect(Circle(0, r1, repeat ? 256 : 64), Circle(d, r2, repeat ? 256 : 64));
        EXPECT_EQ(r.code, 3);
        // Outlines that cross twice share a single piece; the assertion also guards the access to
        // the first area.
        ASSERT_EQ(r.areas.size(), 1u);
        EXPECT_NEAR(r.areas[0], lens, lens * (repeat ? 1e-3 : 1e-2));
    }
}

}  // namespace
