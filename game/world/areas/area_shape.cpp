// The area shape record: construction and release, containment, centre and orientation, simplicity, growing in
// place, the grown variant, copies, edge crossings and touching.
#include <cmath>
#include <vector>

#include "core/log.h"
#include "game/world/areas/area_info.h"
#include "game/world/areas/areas_local.h"

using namespace velmora::math;

namespace areas {

// An item is the list header followed by one AreaPoint held by value, the layout AreaPointOf
// relies on. The caller owns the list.
LinkList* NewPointList() {
    return new LinkList(static_cast<int>(sizeof(LinkListItem) + sizeof(AreaPoint)), false);
}

bool AppendPoint(LinkList* list, double x, double y, double z) {
    LinkListItem* item = list ? list->AddTail() : nullptr;
    if (!item)
        return false;
    *AreaPointOf(item) = AreaPoint{x, y, z};
    return true;
}

// The output is emptied first, so a null list yields an empty outline and not the old one. The
// lock spans both the count and the walk.
void ReadPoints(LinkList* list, std::vector<AreaVec>& out) {
    out.clear();
    if (!list)
        return;
    list->Lock();
    out.reserve(static_cast<size_t>(list->GetCount()));
    for (LinkListItem* item = list->GetHead(); item; item = item->next) {
        const AreaPoint* p = AreaPointOf(item);
        out.emplace_back(p->x, p->y, p->z);
    }
    list->Unlock();
}

// Takes the corners as given, without ordering them; BuildGrown relies on that to start from an
// inverted box.
void SetBox(double* bounds, const AreaVec& min, const AreaVec& max) {
    bounds[0] = min.x, bounds[1] = min.y, bounds[2] = min.z;
    bounds[3] = max.x, bounds[4] = max.y, bounds[5] = max.z;
}

void WidenBox(double* bounds, const AreaVec& p) {
    bounds[0] = std::fmin(bounds[0], p.x), bounds[1] = std::fmin(bounds[1], p.y), bounds[2] = std::fmin(bounds[2], p.z);
    bounds[3] = std::fmax(bounds[3], p.x), bounds[4] = std::fmax(bounds[4], p.y), bounds[5] = std::fmax(bounds[5], p.z);
}

// Lower sides belong to the box and upper ones do not: 0 to 10 holds 0 but not 10, so of two boxes
// side by side only one claims a point on the shared side.
bool BoxContains(const double* b, double x, double y, double z) {
    if (!(b[0] <= x && x < b[3] && b[1] <= y && y < b[4]))
        return false;
    // Two zero heights mean no height limit, not a flat box at 0.
    if (b[2] == 0 && b[5] == 0)
        return true;
    return b[2] <= z && z < b[5];
}

}  // namespace areas

using namespace areas;

namespace {

// Even-odd test over the outline, starting with the closing edge. An edge counts when it spans y (one end above,
// the other at or below) and crosses the line through the point to its right.
bool PolygonContains(const std::vector<AreaVec>& pts, double x, double y) {
    const size_t n = pts.size();
    if (n < 3)
        return false;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const AreaVec& prev = pts[j];
        const AreaVec& cur = pts[i];
        // The spanning test also guards the division, since it fails when both ends have the same
        // y. For the square 0 to 10 and the point (4, 5), the edge at x = 10 flips inside, the one
        // at x = 0 does not, and the result is true.
        if ((prev.y > y) != (cur.y > y) && prev.x + (y - prev.y) * (cur.x - prev.x) / (cur.y - prev.y) > x)
            inside = !inside;
    }
    return inside;
}

// Box growth along the diagonals from centre c; components below 0 become 0.
void GrowBox(double* b, const AreaVec& c, double d) {
    // The centre need not be the middle of the box, as Grow may pass a polygon's point mean, so
    // each corner gets its own direction. Corners (10, 10, 0) and (16, 18, 0) with c (13, 14, 0)
    // and d 5 have u = v = (0.6, 0.8, 0) and become (7, 6, 0) and (19, 22, 0): the corner moves by
    // d, each side by less.
    AreaVec u = c - AreaVec(b[0], b[1], b[2]);
    DVec3Normalize(u);
    AreaVec v = AreaVec(b[3], b[4], b[5]) - c;
    DVec3Normalize(v);
    const AreaVec min = AreaVec(b[0], b[1], b[2]) - u * d;
    const AreaVec max = AreaVec(b[3], b[4], b[5]) + v * d;
    SetBox(b, AreaVec(std::fmax(min.x, 0.0), std::fmax(min.y, 0.0), std::fmax(min.z, 0.0)),
           AreaVec(std::fmax(max.x, 0.0), std::fmax(max.y, 0.0), std::fmax(max.z, 0.0)));
}

// Moves the segment's ends to A + L u and B - L u (L the squared length in single precision), then clips it.
void LengthenSegment(AreaVec& a, AreaVec& b) {
    // The ends pass each other: for (1000, 1000) to (1010, 1000), L is 100 and the result runs
    // from (1100, 1000) to (910, 1000).
    AreaVec u(b.x - a.x, b.y - a.y, 0);
    const double length = DVec2Length(u);
    const double l = static_cast<float>(u.x * u.x + u.y * u.y);
    if (length > 0 && std::isfinite(length))
        u = u / length;
    else
        u = AreaVec();
    const AreaVec first(a.x + l * u.x, a.y + l * u.y, 0), second(b.x - l * u.x, b.y - l * u.y, 0);
    a = first;
    b = second;
    ClipSegmentToWorld(a, b);
}

// Moves one coordinate of p to value and slides the other along the line through p and q.
void ClampAlong(AreaVec& p, const AreaVec& q, bool alongX) {
    // For p (-100, 200) and q (100, 400) along x, the target is 0 and y slides to 200 + 200 * 100
    // / 200 = 300.
    double& c = alongX ? p.x : p.y;
    double& o = alongX ? p.y : p.x;
    const double qc = alongX ? q.x : q.y, qo = alongX ? q.y : q.x;
    double target = c;
    if (c < 0)
        target = 0;
    else if (c >= kAreaWorldSize)
        target = kAreaWorldSize;
    else
        return;
    // A segment along the other axis has no line value to slide to: the other coordinate stays.
    if (qc != c)
        o = o + (qo - o) * (target - c) / (qc - c);
    // Written last, because c refers into p and the slide above needs its old value.
    c = target;
}

}  // namespace

int IntersectSegments(const AreaVec& p1, const AreaVec& p2, const AreaVec& p3, const AreaVec& p4, double* outX,
                      double* outY) {
    const double det = (p4.x - p3.x) * (p1.y - p2.y) - (p1.x - p2.x) * (p4.y - p3.y);
    // The determinant scales with both lengths and is not an angle: two perpendicular segments of
    // length 0.05 reach only 0.0025 and count as parallel. A zero-length segment gives 0 as well.
    if (-0.01 < det && det < 0.01)
        return 2;
    // Solves p3 + t (p4 - p3) = p2 + s (p1 - p2), so t runs from p3 and s from p2. For (0, 0)-(10,
    // 0) and (5, -5)-(5, 5), det is 100, t and s are 0.5 and the crossing is (5, 0).
    const double t = ((p3.y - p2.y) * (p1.x - p2.x) - (p3.x - p2.x) * (p1.y - p2.y)) / det;
    const double s = ((p3.y - p2.y) * (p4.x - p3.x) - (p3.x - p2.x) * (p4.y - p3.y)) / det;
    // Negated so that a NaN in t or s also ends here with 0.
    if (!(t >= 0 && t <= 1 && s >= 0 && s <= 1))
        return 0;
    if (outX)
        *outX = p3.x + t * (p4.x - p3.x);
    if (outY)
        *outY = p3.y + t * (p4.y - p3.y);
    return 1;
}

// The second endpoint is clamped against the first one's new place, so the order of the calls
// affects the result.
void ClipSegmentToWorld(AreaVec& first, AreaVec& second) {
    ClampAlong(first, second, true);
    ClampAlong(first, second, false);
    ClampAlong(second, first, true);
    ClampAlong(second, first, false);
}

AreaShape::AreaShape() {
    Reset();
}

AreaShape::~AreaShape() {
    Release();
}

// Swapping with an empty vector gives the storage back; clear, as used in Reset, keeps the
// capacity.
void AreaShape::Release() {
    std::vector<AreaVec>().swap(points);
    std::vector<AreaVec>().swap(grownPoints);
}

void AreaShape::Reset() {
    kind = kShapeBox;
    for (int i = 0; i < 6; ++i)
        bounds[i] = grownBounds[i] = 0;
    points.clear();
    grownPoints.clear();
}

int AreaShape::PointCount() const {
    return static_cast<int>(points.size());
}

// Each call clears the exclusion bit, so it has to be set after the last point. The grown variant
// is not touched; BuildGrown has to run again.
bool AreaShape::AddPoint(double x, double y, double z) {
    kind = kShapePolygon;
    // The first point replaces the bounds; widening the zeroed box would keep the origin in it.
    const bool first = points.empty();
    points.emplace_back(x, y, z);
    if (first)
        SetBox(bounds, AreaVec(x, y, z), AreaVec(x, y, z));
    else
        WidenBox(bounds, AreaVec(x, y, z));
    return true;
}

// The grown variant is empty after Reset until BuildGrown runs. A polygon ignores z and has no
// height limit, while boxes and spheres do look at it.
bool AreaShape::Contains(bool grown, double x, double y, double z) const {
    const double* b = grown ? grownBounds : bounds;
    switch (BaseKind()) {
        case kShapeBox:
            return BoxContains(b, x, y, z);
        case kShapePolygon:
            return PolygonContains(grown ? grownPoints : points, x, y);
        case kShapeSphere:
            // The surface counts as inside, unlike the upper sides of a box.
            return DVec3Distance(AreaVec(x, y, z), AreaVec(b[0], b[1], b[2])) <= b[3];
        default:
            return false;
    }
}

int AreaShape::GetCentre(AreaVec& out) const {
    switch (BaseKind()) {
        case kShapePolygon: {
            const std::vector<AreaVec>& pts = points;
            out = AreaVec();
            if (pts.size() >= 3) {
                for (const AreaVec& p : pts)
                    out = out + p;
                out = out / static_cast<double>(pts.size());
            }
            return static_cast<int>(pts.size());
        }
        case kShapeSphere:
            out = AreaVec(bounds[0], bounds[1], bounds[2]);
            return 0;
        default:
            out = AreaVec((bounds[0] + bounds[3]) / 2, (bounds[1] + bounds[4]) / 2, (bounds[2] + bounds[5]) / 2);
            return 0;
    }
}

int AreaShape::IsCounterClockwise() const {
    return OutlineIsCounterClockwise(points);
}

// Looks only at the lowest point, the leftmost of equals. No part of the outline lies below it, so
// the corner there bulges outward and its turn gives the direction of a simple outline, whatever
// dents it has elsewhere.
int OutlineIsCounterClockwise(const std::vector<AreaVec>& pts) {
    const size_t n = pts.size();
    if (n < 3)
        return -1;
    size_t v = 0;
    for (size_t i = 1; i < n; ++i) {
        if (pts[i].y < pts[v].y || (pts[i].y == pts[v].y && pts[i].x < pts[v].x))
            v = i;
    }
    // Adding n before subtracting 1 keeps the unsigned index from wrapping when v is 0.
    AreaVec a = pts[(v + n - 1) % n] - pts[v], b = pts[(v + 1) % n] - pts[v];
    DVec3Normalize(a);
    DVec3Normalize(b);
    // For (0, 0), (10, 0), (10, 10), (0, 10), v is 0, a is (0, 1), b is (1, 0) and the value is
    // -1, so the result is 1.
    return a.x * b.y - a.y * b.x < 0 ? 1 : 0;
}

bool AreaShape::IsSimple() const {
    if (BaseKind() != kShapePolygon)
        return true;
    const std::vector<AreaVec>& pts = points;
    const size_t n = pts.size();
    // A triangle's edges are all neighbours; fewer than 3 points are no outline and count as not
    // simple.
    if (n <= 3)
        return n == 3;
    // Edge i runs from point i to point i + 1 (the closing edge last); edges i and j share a point when they
    // are neighbours, the first and the closing edge included.
    for (size_t i = 0; i < n; ++i) {
        // Starting two ahead skips the next neighbour and tests a pair once. With 5 points, edge 0
        // is tested against 2 and 3, and the check below leaves out edge 4.
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1)
                continue;
            if (SegmentIntersect2D(pts[i], pts[(i + 1) % n], pts[j], pts[(j + 1) % n], nullptr))
                return false;
        }
    }
    return true;
}

void AreaShape::Grow(double distance) {
    AreaVec c;
    GetCentre(c);
    switch (BaseKind()) {
        case kShapeBox:
            GrowBox(bounds, c, distance);
            return;
        case kShapeSphere:
            bounds[3] += distance;
            return;
        case kShapePolygon:
            break;
        default:
            return;
    }
    if (points.size() < 3)
        return;
    std::vector<AreaVec> pts = points;
    const size_t n = pts.size();
    AreaVec first = pts[0] - c, last = pts[n - 1] - c;
    // With z at 0 the cross product points straight up or down. The square (0, 0), (10, 0), (10,
    // 10), (0, 10) gives up.z = -1, so its first edge gets the normal (0, -1), away from the
    // centre.
    first.z = last.z = 0;
    AreaVec up;
    DVec3Cross(first, last, up);
    DVec3Normalize(up);
    // Offset edge i runs from point i to point i + 1, moved by distance along its outward normal.
    std::vector<AreaVec> ends(n), dirs(n);
    // All offset lines are worked out before a vertex moves, since a vertex belongs to two edges
    // and a moved one would tilt the second.
    for (size_t i = 0; i < n; ++i) {
        const AreaVec& p = pts[i];
        const AreaVec& q = pts[(i + 1) % n];
        AreaVec t(q.x - p.x, q.y - p.y, 0);
        DVec3Normalize(t);
        const AreaVec normal(-up.z * t.y, up.z * t.x, 0);
        ends[i] = AreaVec(q.x + distance * normal.x, q.y + distance * normal.y, 0);
        dirs[i] = t;
    }
    bool written = false;
    for (size_t i = 0; i < n; ++i) {
        const size_t next = (i + 1) % n;
        AreaVec crossing;
        if (!LineIntersect2D(ends[i], dirs[i], ends[next], dirs[next] * -1.0, crossing)) {
            LogPrintf(1, "** GROW: coincident line?\n");
            break;
        }
        // Edges i and next meet at this point. In the square above with distance 2, edge 0 moves
        // to y = -2 and edge 1 to x = 12, so (10, 0) becomes (12, -2). The height stays.
        AreaVec& vertex = pts[next];
        vertex.x = crossing.x;
        vertex.y = crossing.y;
        // The first moved vertex replaces the old bounds; widening alone could not shrink them for
        // a negative distance.
        if (!written)
            SetBox(bounds, vertex, vertex);
        else
            WidenBox(bounds, vertex);
        written = true;
    }
    points = std::move(pts);
    if (IsSimple())
        return;
    // A self-crossing result falls back to the grown rectangle around it.
    GrowBox(bounds, c, distance);
    // Four points replace the outline whatever its length was, so old point indices lose their
    // meaning.
    points = {AreaVec(bounds[0], bounds[1], bounds[2]), AreaVec(bounds[3], bounds[1], bounds[2]),
              AreaVec(bounds[3], bounds[4], bounds[5]), AreaVec(bounds[0], bounds[4], bounds[5])};
}

// Leaves the base variant alone, unlike Grow, and has to be called again when that changes.
void AreaShape::BuildGrown(double distance) {
    growDistance = distance;
    const double d = distance;
    switch (BaseKind()) {
        case kShapeBox:
            // Each side moves by the full distance and stops at the world's edge: a minimum of 100
            // with distance 150 becomes 0.
            grownBounds[0] = bounds[0] - d > 0 ? bounds[0] - d : 0;
            grownBounds[1] = bounds[1] - d > 0 ? bounds[1] - d : 0;
            // With grownBounds[5] also 0, BoxContains takes the grown box as unlimited in height.
            grownBounds[2] = 0;
            grownBounds[3] = bounds[3] + d < kAreaWorldSize ? bounds[3] + d : kAreaWorldSize;
            grownBounds[4] = bounds[4] + d < kAreaWorldSize ? bounds[4] + d : kAreaWorldSize;
            grownBounds[5] = 0;
            return;
        case kShapeSphere:
            // The grown sphere is the same sphere with a larger radius (and y half-extent), so that tolerant tests
            // find points near it.
            for (int i = 0; i < 6; ++i)
                grownBounds[i] = bounds[i];
            grownBounds[3] += d;
            grownBounds[4] += d;
            return;
        case kShapePolygon:
            break;
        default:
            return;
    }
    const std::vector<AreaVec>& pts = points;
    const size_t n = pts.size();
    if (n < 3)
        return;
    grownPoints.clear();
    // The sign turns the offsets outward for either direction of the outline. At corner (110, 100)
    // of a counter-clockwise square from 100 to 110, distance 2 makes nP (0, -2) and nN (2, 0).
    const double sign = OutlineIsCounterClockwise(pts) == 1 ? 1.0 : -1.0;
    // Starts inverted, so that the first point inside the world sets all sides.
    SetBox(grownBounds, AreaVec(kAreaWorldSize, kAreaWorldSize, kAreaWorldSize), AreaVec());
    for (size_t i = 0; i < n; ++i) {
        const AreaVec& v = pts[i];
        const AreaVec& p = pts[(i + n - 1) % n];
        const AreaVec& nx = pts[(i + 1) % n];
        const AreaVec a = p - v, b = v - nx;
        const double la = DVec3Length(a), lb = DVec3Length(b);
        // A zero-length edge gives a zero offset.
        const AreaVec nP = la > 0 ? AreaVec(-a.y, a.x, 0) * (sign * d / la) : AreaVec();
        const AreaVec nN = lb > 0 ? AreaVec(-b.y, b.x, 0) * (sign * d / lb) : AreaVec();
        AreaVec s1a(v.x + nP.x, v.y + nP.y, 0), s1b(p.x + nP.x, p.y + nP.y, 0);
        AreaVec s2a(v.x + nN.x, v.y + nN.y, 0), s2b(nx.x + nN.x, nx.y + nN.y, 0);
        // At that corner the offset edges do not meet: one has y = 98 for x 100 to 110, the other
        // x = 112 for y 100 to 110. Lengthened, they span 10 to 200 and cross at (112, 98).
        LengthenSegment(s1a, s1b);
        LengthenSegment(s2a, s2b);
        double gx = 0, gy = 0;
        // Any result but 1 leaves gx and gy at 0, which would put the vertex at the origin.
        if (IntersectSegments(s1a, s1b, s2a, s2b, &gx, &gy) != 1) {
            // Offsets that do not cross (parallel neighbours): the vertex moved by its first offset.
            gx = v.x + nP.x;
            gy = v.y + nP.y;
        }
        // One grown point per base point, in the same order. Heights are kept in grownBounds only,
        // and are not grown.
        grownPoints.emplace_back(gx, gy, 0);
        grownBounds[0] = std::fmin(grownBounds[0], gx), grownBounds[1] = std::fmin(grownBounds[1], gy);
        grownBounds[3] = std::fmax(grownBounds[3], gx), grownBounds[4] = std::fmax(grownBounds[4], gy);
        grownBounds[2] = std::fmin(grownBounds[2], v.z), grownBounds[5] = std::fmax(grownBounds[5], v.z);
    }
}

// The source has to be another shape, as Reset would empty it before the copy. The grown variant
// stays empty until BuildGrown runs.
bool AreaShape::CopyFrom(const AreaShape& source) {
    Reset();
    kind = source.kind;
    for (int i = 0; i < 6; ++i)
        bounds[i] = source.bounds[i];
    points = source.points;
    return true;
}

bool AreaShape::FindEdgeCrossing(const AreaVec& from, const AreaVec& to, AreaVec* out) const {
    if (BaseKind() != kShapePolygon)
        return false;
    const std::vector<AreaVec>& pts = points;
    const size_t n = pts.size();
    if (n < 3)
        return false;
    for (size_t i = 0; i < n; ++i) {
        AreaVec crossing;
        // Outline order decides, not the distance from the start: in the square 0 to 10 listed
        // counter-clockwise from the origin, (-5, 5) to (15, 5) gives (10, 5), not (0, 5).
        if (SegmentIntersect2D(pts[i], pts[(i + 1) % n], from, to, &crossing)) {
            if (out)
                *out = AreaVec(crossing.x, crossing.y, 0);
            return true;
        }
    }
    return false;
}

// The test is one-sided: a small polygon inside a large one touches it, while the large one, with
// no vertex in the small, does not. A symmetric answer takes a call each way. Exclusion bits play
// no part.
bool AreaShape::TouchesShape(const AreaShape& other) const {
    switch (BaseKind()) {
        case kShapePolygon: {
            const std::vector<AreaVec>& pts = points;
            if (pts.size() < 3)
                return false;
            for (const AreaVec& p : pts) {
                if (other.Contains(false, p.x, p.y, p.z))
                    return true;
            }
            return false;
        }
        case kShapeBox: {
            const double* b = bounds;
            const AreaVec corners[4] = {AreaVec(b[0], b[1], b[2]), AreaVec(b[3], b[1], b[2]), AreaVec(b[3], b[4], b[5]),
                                        AreaVec(b[0], b[4], b[5])};
            for (const AreaVec& p : corners) {
                if (other.Contains(false, p.x, p.y, p.z))
                    return true;
            }
            return false;
        }
        default:
            return false;
    }
}
