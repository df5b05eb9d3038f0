// Questions asked of a patrol path (points by position or distance, the nearest point, the projection onto the path,
// box and sphere tests) and the crossings between paths.
#include <cmath>
#include <new>

#include "core/log.h"
#include "core/mutex.h"
#include "game/world/paths/paths_local.h"
#include "math/spline.h"

using velmora::math::DVec3;
using namespace paths_local;

namespace {

// Answers where a position or a distance lies on a path, and finds and stores the places where two
// paths meet. Distances along the path are sums of the points' Length values, each covering the
// stretch to the next point. FindNearestPoint picks a point, and both ProjectOntoPath and
// FindIntersections build on it, the first refining the answer on the straight stretch or the
// sampled curve, the second recording a crossing on both paths. Some methods take the path's lock
// themselves, while others walk the lists without it and leave that to the caller.
constexpr double kFar = 3000000000.0;  // "no distance yet"
constexpr double kPointTolerance = 0.0001;
// Two crossings with the same path count as one when both of their lengths differ by less than
// this.
constexpr double kCrossingTolerance = 0.5;
// Distance along the path between two samples of the curve; a smaller step is more exact but takes
// more spline evaluations.
constexpr double kCurveStep = 10.0;
// The curved projection samples at most this many steps (a stretch of 100 km); a stretch longer than that, which
// only a corrupt path has, is cut there.
constexpr int kMaxCurveSteps = 1000000;

bool Within(double a, double b, double tolerance) {
    return std::fabs(a - b) < tolerance;
}

}  // namespace

// ---- Point lookups --------------------------------------------------------------------------------------------------

bool PPath::FindPoint(const DVec3* position, PPoint* out) {
    if (!position || !ReadLock())
        return false;
    bool found = false;
    for (LinkListItem* item = Head(Points); item && !found; item = item->next) {
        const PPoint& p = *PointOf(item);
        const bool same = std::fabs(p.Position.x - position->x) <= kPointTolerance &&
                          std::fabs(p.Position.y - position->y) <= kPointTolerance &&
                          std::fabs(p.Position.z - position->z) <= kPointTolerance;
        if (same || velmora::math::DVec3DistanceSquared(p.Position, *position) <= p.Radius * p.Radius) {
            if (out)
                *out = p;
            found = true;
        }
    }
    ReadUnlock();
    return found;
}

// Here the caller's radius counts and the point's own is ignored. The pointer handed out leads
// into the list and outlives the lock, so it holds only as long as the point stays in the path.
bool PPath::FindPointNear(const DVec3& position, double radius, PPoint** out) {
    if (out)
        *out = nullptr;
    if (!ReadLock())
        return false;
    bool found = false;
    for (LinkListItem* item = Head(Points); item && !found; item = item->next)
        if (velmora::math::DVec3DistanceSquared(PointOf(item)->Position, position) <= radius * radius) {
            if (out)
                *out = PointOf(item);
            found = true;
        }
    ReadUnlock();
    return found;
}

// Picks the nearer end of the stretch that contains the distance. With points at 0, 100 and 250, a
// distance of 170 lies 70 into the second stretch, less than half of 150, and gives the point at
// 100; 180 gives the one at 250. A distance before the start gives the first point when its Length
// is above 0.
int PPath::FindPointAtDistance(double distance, double tolerance, PPoint** out) {
    if (!ReadLock())
        return 0;
    int found = 0;
    double s = 0;
    for (LinkListItem* item = Head(Points); item; item = item->next) {
        PPoint* p = PointOf(item);
        // What remains of the distance at this point; s is the point's own distance from the
        // start.
        const double left = distance - s;
        if (p->Length > left || std::fabs(left) < tolerance) {
            if (out)
                *out = (p->Length * 0.5 > left || !item->next) ? p : PointOf(item->next);
            found = 1;
            break;
        }
        s += p->Length;
    }
    ReadUnlock();
    return found;
}

// Takes no lock and returns a pointer into the list, so the caller must hold the lock for as long
// as the pointer is used, as the three methods below do.
PPoint* PPath::GetPointPtr(int index) {
    LinkListItem* item = ItemAt(Points, index);
    return item ? PointOf(item) : nullptr;
}

// Changes the position alone. The lengths, the box and sphere, and the curve are not worked out
// again here.
int PPath::SetPointPosition(int index, const DVec3& position) {
    if (!WriteLock())
        return 0;
    PPoint* p = GetPointPtr(index);
    if (p)
        p->Position = position;
    WriteUnlock();
    return p ? 1 : 0;
}

void PPath::MarkPoint(int index) {
    if (!WriteLock())
        return;
    if (PPoint* p = GetPointPtr(index))
        p->OrFlags(kPointIntersection);
    WriteUnlock();
}

void PPath::ClearPointFlags(int index, uint32_t mask) {
    if (!WriteLock())
        return;
    if (PPoint* p = GetPointPtr(index))
        p->ClearFlags(mask);
    WriteUnlock();
}

// Adds copies of the source's points to the target, walking forwards when from <= to and backwards
// otherwise, so a backward range arrives in reverse order. With stopOnError at 0, points that
// cannot be added are skipped and the result stays 1.
int PPath::CopyPointRange(PPath* target, PPath* source, double from, double to, int stopOnError) {
    if (!target || !source || !LockPair(source, target))
        return 0;
    // Distances are compared as whole numbers, cut off below at 0 and above at the largest 32-bit
    // value, so fractions of a unit do not decide whether a point is in range.
    auto cut = [](double v) { return uint32_t(v < 0 ? 0.0 : (v > 4294967295.0 ? 4294967295.0 : v)); };
    const uint32_t f = cut(from), t = cut(to);
    int result = 1;
    auto append = [&](const PPoint& p) {
        if (!target->AddPoint(p) && stopOnError) {
            result = 0;
            return false;
        }
        return true;
    };
    if (from <= to) {
        double s = 0;
        for (LinkListItem* item = Head(source->Points); item; item = item->next) {
            const PPoint& p = *PointOf(item);
            const uint32_t c = cut(s);
            if (c >= f && c <= t && !append(p))
                break;
            // Added in 64 bits because two values near the 32-bit limit would wrap around and look
            // small.
            if (uint64_t(c) + cut(p.Length) >= t)
                break;
            s += p.Length;
        }
    } else {
        // With points at 0, 100 and 250, a range from 250 to 100 starts at the total of 250, adds
        // that point, steps back by 150 to 100, adds that point too and stops.
        double s = source->GetTotalLength();
        for (LinkListItem* item = source->Points ? source->Points->GetTail() : nullptr; item; item = item->prev) {
            const PPoint& p = *PointOf(item);
            // A point's Length leads to the next point, so the last point has none to subtract and
            // sits at the total length itself.
            if (item->next)
                s -= p.Length;
            const uint32_t c = cut(s);
            if (c < t)
                break;
            if (c <= f && (!append(p) || c <= t))
                break;
        }
    }
    UnlockPair(source, target);
    return result;
}

// ---- Position on the path -------------------------------------------------------------------------------------------

bool PPath::FindNearestPoint(const DVec3& query, PPoint* point, double* distance, double* along, double margin,
                             int* index) {
    double best = kFar;
    int candidate = -1;
    LinkListItem* candidateItem = nullptr;
    int i = 0;
    for (LinkListItem* item = Head(Points); item; item = item->next, ++i) {
        const PPoint& p = *PointOf(item);
        const double d = velmora::math::DVec3Distance(query, p.Position);
        // The strict comparison keeps the earlier point on a tie, as when the first and last
        // points of a path coincide.
        if (d < best && d < p.Radius + margin) {
            best = d;
            candidate = i;
            candidateItem = item;
            continue;
        }
        if (!item->next)
            continue;
        const PPoint& q = *PointOf(item->next);
        const DVec3 stretch = q.Position - p.Position;
        if (stretch == DVec3())
            continue;  // no stretch to measure against
        const double o = velmora::math::PointSegmentDistance(stretch, p.Position, query, nullptr);
        // A stretch is as wide as the mean of its ends: with radii of 100 and 200 and a margin of
        // 10, the query must be closer than 160.
        if (o >= 0 && o < best && o < (p.Radius + q.Radius) * 0.5 + margin) {
            best = o;
            const bool nearer = velmora::math::DVec3Distance(query, q.Position) < d;
            candidate = nearer ? i + 1 : i;
            candidateItem = nearer ? item->next : item;
        }
    }
    if (candidate < 0)
        return false;
    if (distance)
        *distance = best;
    if (along)
        GetPointDistance(candidate, along, nullptr);
    if (index)
        *index = candidate;
    if (point)
        *point = *PointOf(candidateItem);
    return true;
}

// Starts from the nearest point and then works in one of two ways: on a straight stretch it drops
// the query onto the line, on a curve it samples the spline around the point. The ids are set to
// -1 first; the other outputs are written only on success. The neighbour's id is given for
// straight stretches only.
bool PPath::ProjectOntoPath(const DVec3& query, DVec3* position, double* distance, double* along, double margin,
                            int32_t* pointId, int32_t* neighbourId) {
    if (pointId)
        *pointId = -1;
    if (neighbourId)
        *neighbourId = -1;
    if (!Points || !ReadLock())
        return false;
    // Every way out releases the lock, which is held while the curve is sampled through its view.
    auto done = [this](bool found) {
        ReadUnlock();
        return found;
    };
    PPoint P, Q, R;
    int u = -1;
    // The huge margin lets practically any point qualify here; the real margin is applied later,
    // against the radius at the spot found.
    if (!FindNearestPoint(query, &P, nullptr, nullptr, kFar, &u))
        return done(false);
    // The nearest point's neighbours, from its item: one walk along the list instead of one per neighbour.
    LinkListItem* at = ItemAt(Points, u);
    const bool hasQ = at && at->next;
    const bool hasR = u > 0 && at && at->prev;
    if (hasQ)
        Q = *PointOf(at->next);
    if (hasR)
        R = *PointOf(at->prev);
    const bool first = u == 0, last = !hasQ;
    auto plain = [](const PPoint& a, const PPoint& b) { return a.Tension == 1.0 && b.Tension == 1.0; };
    // A path flagged linear is straight throughout. Otherwise the points decide: tension 1 at the
    // ends, or a nearly straight run. A point in the middle needs this on both sides, because the
    // foot may fall on either.
    bool straight = (Flags & kPathLinear) != 0;
    if (!straight) {
        if (first)
            straight = hasQ && (plain(P, Q) || NearlyStraight(P, Q));
        else if (last)
            straight = hasR && (plain(P, R) || NearlyStraight(P, R));
        else
            straight = (plain(P, Q) && R.Tension == 1.0) || (NearlyStraight(P, Q) && NearlyStraight(P, R));
    }
    DVec3 result;
    double resultDistance = kFar, resultAlong = 0;
    bool found = false;
    if (straight) {
        double here = 0;
        GetPointDistance(u, &here, nullptr);
        // The stretch towards the neighbour, or false when the query's foot is not on it (or it has no length).
        auto stretch = [&](const PPoint& n, double& o, double& t) {
            const DVec3 v = n.Position - P.Position;
            if (v == DVec3())
                return false;
            // t is the foot's place between P and the neighbour, 0 at P and 1 at the neighbour;
            // outside that range the foot lies beyond the stretch.
            o = velmora::math::PointSegmentDistance(v, P.Position, query, &t);
            return t >= 0 && t <= 1;
        };
        double o = 0, t = 0, tUsed = 0;
        const PPoint* n = nullptr;
        bool forward = true;
        if (first && hasQ) {
            if (!stretch(Q, o, t))
                return done(false);
            tUsed = P.Radius >= o ? 0.0 : t;
            n = &Q;
        } else if (last && hasR) {
            if (!stretch(R, o, t))
                return done(false);
            tUsed = P.Radius >= o ? 1.0 : t;
            n = &R;
            forward = false;
        } else if (hasQ && hasR) {
            // The stretch ahead is tried first, so when the foot falls on both, the one behind is
            // not looked at.
            if (stretch(Q, o, t)) {
                n = &Q;
            } else if (stretch(R, o, t)) {
                n = &R;
                forward = false;
            } else {
                return done(false);
            }
            tUsed = t;
        } else {
            return done(false);  // a single point has no stretch
        }
        // The radius changes evenly along the stretch: from 100 at P to 200 at the neighbour, a
        // tUsed of 0.25 gives 125, to which the margin is added.
        if ((n->Radius - P.Radius) * tUsed + P.Radius + margin < o)
            return done(false);
        DVec3 foot;
        velmora::math::ClosestPointOnLine(query, P.Position, n->Position - P.Position, &foot);
        const double step = velmora::math::DVec2Distance(P.Position, foot);
        // Both neighbours are measured outwards from P, so a foot towards the previous point lies
        // before P and its step is subtracted.
        resultAlong = forward ? here + step : here - step;
        const double r = GetRadiusAtDistance(resultAlong);
        const double d = velmora::math::DVec2Distance(query, foot);
        if (d < kFar && d < r + margin) {
            result = foot;
            resultDistance = d;
            found = true;
            if (neighbourId)
                *neighbourId = n->ID;
        }
    } else {
        // Checked before the view is made, so this early way out has nothing to free.
        if (!Spline || GetNumPoints() < 3)
            return done(false);
        V3DSPLINE view{};
        {
            // The lock shared by splines is held for cloning and freeing only; the sampling
            // between them relies on the path's read lock. No return may be added between the two,
            // or the view would not be freed.
            MutexGuard guard(PathSplineLock());
            V3D_SplineCloneInto(Spline, &view);
        }
        // For the last point the window moves back by one so that it ends on a real point: with
        // five points and u = 4 it runs from point 2 to point 4.
        const int around = last ? u - 1 : u;
        double lo = 0, hi = 0;
        if (GetPointDistance(around - 1, &lo, nullptr) && GetPointDistance(around + 1, &hi, nullptr) && lo < hi) {
            double previous = kFar;
            int steps = 0;
            for (double e = lo; e < hi && steps < kMaxCurveSteps; e += kCurveStep, ++steps) {
                // BiasDist turns a distance on the path into one on the spline, and the loop
                // itself keeps counting in path distance.
                const float t = V3D_SplineKeyAtDistance(&view, float(e + BiasDist));
                float s[4];
                V3D_SplineGetPosition(&view, t, s);
                // Samples 50 or more above or below the query are passed over, which keeps a path
                // on another level from matching. Written as a negation so that a height that is
                // not a number is passed over too.
                if (!(std::fabs(query.z - s[2]) < 50.0))
                    continue;
                const double r = GetRadiusAtDistance(e);
                const DVec3 sample(s[0], s[1], s[2]);
                const double d = velmora::math::DVec2Distance(query, sample);
                // Stops as soon as the distance grows: samples at 30, 20 and 25 end the search
                // with 20. A later part of the window that comes closer again is not looked at.
                if (d > previous)
                    break;
                previous = d;
                if (d < resultDistance && d < r + margin) {
                    result = sample;
                    resultDistance = d;
                    resultAlong = e;
                    found = true;
                }
            }
        }
        MutexGuard guard(PathSplineLock());
        V3D_SplineFree(&view);
    }
    if (found) {
        if (position)
            *position = result;
        if (distance)
            *distance = resultDistance;
        if (along)
            *along = resultAlong;
        if (pointId)
            *pointId = P.ID;
    }
    return done(found);
}

// Compares squares to avoid a square root; a position exactly on the sphere counts as inside.
bool PPath::IsInRadius(const DVec3& position, double margin) const {
    const double r = Radius + margin;
    return velmora::math::DVec3DistanceSquared(Center, position) <= r * r;
}

// UL holds the smaller and LR the larger value on each axis, and the faces belong to the box.
bool PPath::IsInBounds(const DVec3& position) const {
    for (int i = 0; i < 3; ++i)
        if (position[i] < UL[i] || position[i] > LR[i])
            return false;
    return true;
}

// A cheap test on the enclosing spheres. True means only that the paths may meet;
// FindIntersections does the exact work and does not call this first.
bool PPath::MayIntersect(const PPath& other, double margin) const {
    const double r = Radius + other.Radius + margin;
    return velmora::math::DVec3DistanceSquared(Center, other.Center) <= r * r;
}

// ---- Crossings ------------------------------------------------------------------------------------------------------

int PPath::AddPathIntersect(uint32_t pathId, int32_t index, uint32_t flags, double myLen, double hisLen, int myPoint,
                            int hisPoint, bool listNoLock) {
    if (!WriteLock()) {
        LogPrintf(1,
                  "PPath:AddPathIntersect(): Failed to Add Path Intersection!  Reason: Unable to (write) Lock!  PathID "
                  "(%u)\n",
                  ID);
        return 0;
    }
    // Looked up under the write lock, so that no other thread can add the same crossing between
    // the check and the insertion.
    if (HasPathIntersect(pathId, myLen, hisLen)) {
        WriteUnlock();
        return 0;
    }
    if (!Intersections)
        Intersections = new (std::nothrow) LinkList(kIntersectItemSize, listNoLock);
    if (!Intersections) {
        LogPrintf(
            1,
            "PPath:AddPathIntersect(): Failed to Add Path Intersection!  Reason: Unable to allocate Intersections "
            "List!  PathID (%u), intersect with (%d)\n",
            ID, int(pathId));
        WriteUnlock();
        return 0;
    }
    LinkListItem* item = Intersections->AddTail();
    if (!item) {
        LogPrintf(1,
                  "PPath:AddPathIntersect(): Failed to Add Path Intersection!  Reason: Unable to Add Item To Bottom of "
                  "Intersections List!  PathID (%u), intersect with (%d)\n",
                  ID, int(pathId));
        WriteUnlock();
        return 0;
    }
    PathIntersect& r = IntersectOf(item);
    r.PathID = pathId;
    r.Index = index;
    r.MyPoint = myPoint;
    r.HisPoint = hisPoint;
    r.Flags = flags;
    r.MyLen = myLen;
    r.HisLen = hisLen;
    WriteUnlock();
    return 1;
}

// Both lengths must agree, since two paths can meet more than once. Against a stored 100 and 200,
// a crossing at 100.4 and 199.7 is known, while one at 100.5 and 200 is new. Takes no lock.
bool PPath::HasPathIntersect(uint32_t pathId, double myLen, double hisLen) {
    for (LinkListItem* item = Head(Intersections); item; item = item->next) {
        const PathIntersect& r = IntersectOf(item);
        if (r.PathID == pathId && Within(myLen, r.MyLen, kCrossingTolerance) &&
            Within(hisLen, r.HisLen, kCrossingTolerance))
            return true;
    }
    return false;
}

// Looks at the length on this path alone, so where several paths meet at one spot the first stored
// is returned. The pointer leads into the list and no lock is taken.
PathIntersect* PPath::FindPathIntersect(double myLen) {
    for (LinkListItem* item = Head(Intersections); item; item = item->next)
        if (Within(myLen, IntersectOf(item).MyLen, kCrossingTolerance))
            return &IntersectOf(item);
    return nullptr;
}

bool PPath::GetPathIntersect(int index, PathIntersect* out) {
    if (!out || !Intersections || !ReadLock())
        return false;
    // A negative index means the first crossing. The record is copied while the lock is held, so
    // the caller's copy does not depend on the list afterwards.
    LinkListItem* item = ItemAt(Intersections, index < 0 ? 0 : index);
    if (item)
        *out = IntersectOf(item);
    ReadUnlock();
    return item != nullptr;
}

// Empties the list but keeps it, or creates it if there was none. Intersection flags already set
// on the points stay; ClearPointFlags can remove them.
bool PPath::ResetIntersections() {
    if (Intersections) {
        Intersections->RemoveAll();
        return true;
    }
    Intersections = new (std::nothrow) LinkList(kIntersectItemSize, false);
    return Intersections != nullptr;
}

// Tests each point of this path against the whole of the other. The result is 1 once the walk is
// done, even if no crossing was found; 0 means there was no other path or no points.
int PPath::FindIntersections(PPath* other, double margin) {
    if (!other || !Points)
        return 0;
    int i = 0;
    for (LinkListItem* item = Head(Points); item; item = item->next, ++i) {
        PPoint& p = *PointOf(item);
        PPoint q;
        double d = 0, hisLen = 0;
        int j = -1;
        if (!other->FindNearestPoint(p.Position, &q, &d, &hisLen, margin, &j))
            continue;
        // The two widths have to overlap: radii of 30 and 40 cross at a distance of 60 but not at
        // 70. The height limit keeps a path that passes over another from counting.
        if (!(std::fabs(q.Position.z - p.Position.z) < 50.0) || !(p.Radius + q.Radius > d))
            continue;
        double myLen = 0;
        GetPointDistance(i, &myLen, nullptr);
        // Each path stores the crossing from its own side, so lengths and point indices change
        // places in the second call. Running this again adds no duplicates, because
        // AddPathIntersect refuses those it knows.
        AddPathIntersect(other->ID, other->Index, other->Flags, myLen, hisLen, i, j, false);
        other->AddPathIntersect(ID, Index, Flags, hisLen, myLen, j, i, false);
        p.OrFlags(kPointIntersection);
        other->MarkPoint(j);
    }
    return 1;
}
