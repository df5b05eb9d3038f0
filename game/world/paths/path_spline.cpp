// The straight or spline form of a patrol path: building it, distances along it, positions and radii at a distance,
// and reshaping (random offset, widening, moving, rotating).
#include <cmath>
#include <cstdio>
#include <new>

#include "core/list.h"
#include "core/mutex.h"
#include "game/world/paths/paths_local.h"
#include "math/fast_sqrt.h"
#include "math/spline.h"

using velmora::math::DVec3;
using namespace paths_local;

namespace {

// The control point at an index of the spline, or null.
V3DSPLINEPOINT* Control(V3DSPLINE* spline, int index) {
    // Starts null so that a lookup that writes nothing gives null, which the callers test for
    // before they read the control point.
    void* data = nullptr;
    if (!spline || index < 0)
        return nullptr;
    V3D_ListGetAt(spline->points, index, nullptr, &data);
    return static_cast<V3DSPLINEPOINT*>(data);
}

// The caller picks the key and holds the spline lock. Build steps keys by one per control point
// whatever the distance between them, so a distance must go through V3D_SplineKeyAtDistance before
// a position can be read.
void AddControl(V3DSPLINE* spline, const PPoint& p, float key) {
    float pos[4];
    p.GetPositionF(pos);
    V3D_SplineAddPoint(pos, spline, key, float(p.Tension), 0.0f, 0.0f);
}

DVec3 SplinePosition(V3DSPLINE* spline, float key) {
    float pos[4];
    V3D_SplineGetPosition(spline, key, pos);
    return DVec3(pos[0], pos[1], pos[2]);
}

// The x-y unit direction of (dx, dy) through the table-driven root; (0, 0) for no length.
void UnitXY(float dx, float dy, float out[2]) {
    const float d2 = dx * dx + dy * dy;
    const float r = d2 > 0.0f ? V3D_FastRSqrt(d2) : 0.0f;
    out[0] = dx * r;
    out[1] = dy * r;
}

// The exact x-y unit vector of v; (0, 0) for no length.
DVec3 UnitXY(const DVec3& v) {
    DVec3 u(v.x, v.y, 0.0);
    velmora::math::DVec3Normalize(u);
    return u;
}

}  // namespace

// Recomputes what follows from the points: spline, centre, lengths, tangents and total. Returns 1
// when done, 0 when the path lock is refused or the midpoint cannot be allocated, -1 for a spline
// path of fewer than two points and -2 when no spline could be created. The old spline goes first,
// so a Build that fails after locking leaves the path without one.
int PPath::Build(bool loop) {
    if (!WriteLock())
        return 0;
    if (Spline) {
        MutexGuard guard(PathSplineLock());
        V3D_SplineFree(Spline);
        Spline = nullptr;
    }
    if (Points && (Flags & kPathLinear)) {
        Center = (UL + LR) * 0.5;
        Radius = velmora::math::DVec3Distance(Center, LR);
        BiasDist = 0;
        TotalLength = 0;
        float lastTangent[2] = {0, 0};  // a single point has no stretch: (0, 0)
        for (LinkListItem* item = Head(Points); item; item = item->next) {
            PPoint& p = *PointOf(item);
            // Lengths of a linear path are measured in x-y only: from (0, 0, 0) to (3, 4, 50) the
            // stretch counts as about 5, not 50.
            if (item->next) {
                const PPoint& n = *PointOf(item->next);
                const float dx = float(n.Position.x) - float(p.Position.x);
                const float dy = float(n.Position.y) - float(p.Position.y);
                const float d2 = dx * dx + dy * dy;
                // A stretch of no length measures 0 (the table's root of 0 is not quite 0).
                p.Length = d2 > 0.0f ? V3D_FastSqrt(d2) : 0.0;
                UnitXY(dx, dy, p.Tangent);
                lastTangent[0] = p.Tangent[0];
                lastTangent[1] = p.Tangent[1];
            } else {
                // Nothing follows the last point, so it adds no length. It takes the tangent of
                // the stretch before it, which lets NearlyStraight compare the final pair of
                // points as it does the others.
                p.Length = 0;
                p.Tangent[0] = lastTangent[0];
                p.Tangent[1] = lastTangent[1];
            }
            TotalLength += p.Length;
        }
    } else if (Points) {
        const int count = GetNumPoints();
        if (count < 2) {
            WriteUnlock();
            std::printf("Path is bad (%s)\n", Name ? Name : "Unamed Path");
            return -1;
        }
        // A spline path of two points gets a third halfway between them: (0, 0, 0) and (10, 0, 0)
        // gain (5, 0, 0). The new point joins the path's own list for good, so GetNumPoints
        // answers 3 from then on.
        if (count == 2) {
            LinkListItem* first = Head(Points);
            LinkListItem* item = Points->InsertAfter(nullptr, first);
            if (item) {
                const PPoint& a = *PointOf(first);
                const PPoint& b = *PointOf(item->next);
                // Starts as a copy of the first point, so whatever is not averaged below comes
                // from there. If the allocation fails, the new item has to leave the list again,
                // because every walk dereferences the point an item holds.
                PPoint* mid = new (std::nothrow) PPoint(a);
                if (!mid) {
                    Points->RemoveItem(item);
                    WriteUnlock();
                    return 0;
                }
                mid->Position = (a.Position + b.Position) * 0.5;
                mid->Length = (a.Length + b.Length) * 0.5;
                mid->Tension = (a.Tension + b.Tension) * 0.5;
                mid->Radius = (a.Radius + b.Radius) * 0.5;
                PointOf(item) = mid;
                ClearNoMidpoint();
            }
        }
        {
            MutexGuard guard(PathSplineLock());
            Spline = V3D_SplineCreate(0);
            if (Spline)
                V3D_SplineSetFastSearch(Spline);
        }
        if (!Spline) {
            WriteUnlock();
            return -2;
        }
        Center = (UL + LR) * 0.5;
        Radius = velmora::math::DVec3Distance(Center, LR);
        {
            MutexGuard guard(PathSplineLock());
            // Counted afresh, since the midpoint may have raised the number from 2 to 3 after
            // count was read.
            const int n = GetNumPoints();
            float key = 0.0f;
            // A loop repeats three points at either end so that the curve runs smoothly through
            // the join. Points P0 to P3 give P1 P2 P3, P0 P1 P2 P3, P0 P1 P2 with keys 0 to 9, and
            // the lead-in below takes key -1.
            if (loop) {
                Flags |= kPathLoop;
                for (int i = n - 3; i < n; ++i)
                    if (i >= 0)
                        AddControl(Spline, *PointOf(ItemAt(Points, i)), key++);
            }
            for (LinkListItem* item = Head(Points); item; item = item->next)
                AddControl(Spline, *PointOf(item), key++);
            if (loop)
                for (int i = 0; i < 3 && i < n; ++i)
                    AddControl(Spline, *PointOf(ItemAt(Points, i)), key++);
            // The lead-in: a copy of the first control point one key before it.
            float t, pos[4], tension, continuity, bias;
            V3D_SplineGetPoint(Spline, 0, &t, pos, &tension, &continuity, &bias);
            V3D_SplineAddPoint(pos, Spline, t - 1.0f, tension, continuity, bias);
        }
        // Builds the segment coefficients, lengths and cumulative distances.
        V3D_SplineKeyAtDistance(Spline, 1.0f);
        // Must be 0 before the walk, because GetPointDistance subtracts it. The first point then
        // yields its raw cumulative length, which becomes the bias for the points after it: raw
        // lengths 1, 5 and 9 give a bias of 1, later distances of 4 and 8, and a total length of
        // 8.
        BiasDist = 0;
        TotalLength = 0;
        // Point i takes its values from control point i + 1, on loop paths as well, although a loop's first point is
        // control point 4: the positions along a loop are mapped separately in GetPositionAtDistance.
        int i = 0;
        for (LinkListItem* item = Head(Points); item; item = item->next, ++i) {
            PPoint& p = *PointOf(item);
            double distance = 0, segment = 0;
            GetPointDistance(i, &distance, &segment);
            p.Length = segment;
            if (const V3DSPLINEPOINT* c = Control(Spline, i + 1))
                p.Time = c->key;
            // The tangent is the x-y direction between two samples just before and just after the
            // point's key. It depends on p.Time, so the key has to be read from the control point
            // first.
            const DVec3 a = SplinePosition(Spline, p.Time - 0.001f);
            const DVec3 b = SplinePosition(Spline, p.Time + 0.001f);
            UnitXY(float(b.x - a.x), float(b.y - a.y), p.Tangent);
            if (i == 0)
                BiasDist = distance;
        }
        double last = 0;
        GetPointDistance(i - 1, &last, nullptr);
        TotalLength = last;
    }
    WriteUnlock();
    // Called after the release because it takes the path lock itself. It relies on the tangents
    // just stored above.
    Straighten();
    return 1;
}

// Gives tension 1 to both ends of each stretch whose end tangents nearly agree, in the points and
// in the spline alike. GetPositionAtDistance reads such a stretch as a plain line between its
// points instead of asking the spline.
void PPath::Straighten() {
    if (!WriteLock())
        return;
    if (Points && !(Flags & kPathLinear) && Spline) {
        MutexGuard guard(PathSplineLock());
        // Point i belongs to control point i + 1, because the lead-in holds index 0. Position,
        // key, continuity and bias are read back and written unchanged, so only the tension
        // differs.
        auto setTension = [this](int control, PPoint& p) {
            p.Tension = 1.0;
            float t, pos[4], tension, continuity, bias;
            if (!Control(Spline, control))
                return;
            V3D_SplineGetPoint(Spline, control, &t, pos, &tension, &continuity, &bias);
            V3D_SplineSetPoint(control, pos, Spline, t, 1.0f, continuity, bias);
        };
        int i = 0;
        for (LinkListItem* item = Head(Points); item; item = item->next, ++i) {
            PPoint& p = *PointOf(item);
            // The last point gets tension 1 whether or not the stretch before it is straight.
            if (!item->next) {
                setTension(i + 1, p);
                break;
            }
            PPoint& n = *PointOf(item->next);
            if (NearlyStraight(p, n)) {
                setTension(i + 1, p);
                setTension(i + 2, n);
            }
        }
        // The returned key is dropped: the call is made to bring the spline's lengths up to date
        // with the new tensions.
        V3D_SplineKeyAtDistance(Spline, 1.0f);
    }
    WriteUnlock();
}

// Switches the path to its straight form and gives up the spline. Point lengths and tangents keep
// the values they had on the curve until a Build measures the straight stretches.
void PPath::MakeLinear() {
    if (!WriteLock())
        return;
    if (Points && !(Flags & kPathLinear)) {
        for (LinkListItem* item = Head(Points); item; item = item->next)
            PointOf(item)->Tension = 1.0;
        Flags |= kPathLinear;
        MutexGuard guard(PathSplineLock());
        V3D_SplineFree(Spline);
        Spline = nullptr;
    }
    WriteUnlock();
}

// Without a spline, a total of 0 means not yet summed, so the point lengths are added up once and
// kept. With a spline, the total stored by Build is returned as it is.
double PPath::GetTotalLength() {
    if (!Spline && Points && TotalLength == 0.0)
        for (LinkListItem* item = Head(Points); item; item = item->next)
            TotalLength += PointOf(item)->Length;
    return TotalLength;
}

// Distance from the path's start to a point, and the length of the stretch that leaves it. Without
// a spline, lengths 3, 4, 5 and index 2 give distance 7 and segment 5. An index that is not found
// returns 0, but the outputs differ: the spline branch leaves them untouched, while the list
// branch stores the whole sum in distance.
int PPath::GetPointDistance(int index, double* distance, double* segment) {
    if (Spline) {
        const V3DSPLINEPOINT* c = Control(Spline, index + 1);
        if (!c)
            return 0;
        if (segment)
            *segment = c->segmentLength;
        if (distance) {
            const double d = double(c->cumulativeLength) - BiasDist;
            *distance = d < 0 ? 0 : d;
        }
        return 1;
    }
    double sum = 0;
    int i = 0;
    for (LinkListItem* item = Head(Points); item; item = item->next, ++i) {
        if (i == index) {
            if (distance)
                *distance = sum;
            if (segment)
                *segment = PointOf(item)->Length;
            return 1;
        }
        sum += PointOf(item)->Length;
    }
    if (distance)
        *distance = sum;
    return 0;
}

// Clamps the distance to the path, then reads the position from a straight stretch if it can and
// from the spline otherwise. The parameter is written only when the spline is used, so callers
// should preset it.
double PPath::GetPositionAtDistance(double distance, double offset, DVec3* position, DVec3* angles, float* parameter) {
    double d = (Flags & kPathReverse) ? distance - offset : distance + offset;
    // Written as a negated test so that a distance that is not a number also becomes 0.
    if (!(d > 0))
        d = 0;
    const double total = GetTotalLength();
    if (d > total)
        d = total;
    DVec3 at, direction;
    bool found = false;
    if (ReadLock()) {
        double s = 0;
        for (LinkListItem* item = Head(Points); item; item = item->next) {
            const PPoint& p = *PointOf(item);
            // A distance that falls exactly on a point belongs to the stretch ending there, so the
            // path's full length still finds a stretch. With lengths 4 and 6, distance 4 gives f =
            // 1 on the first stretch, and distance 7 gives f = (7 - 4) / 6 = 0.5 on the second.
            if (!(p.Length >= d - s)) {
                s += p.Length;
                continue;
            }
            if (item->next) {
                const PPoint& n = *PointOf(item->next);
                if ((p.Tension == 1.0 && n.Tension == 1.0) || NearlyStraight(p, n)) {
                    // A stretch of no length holds only its start.
                    const double f = p.Length > 0 ? (d - s) / p.Length : 0.0;
                    at = p.Position + (n.Position - p.Position) * f;
                    direction = n.Position - p.Position;
                    found = true;
                }
            }
            break;
        }
        // The curve is read through a view of the path's control points, so the path lock stays held until the view
        // is gone: a Build meanwhile would free the points under it.
        if (!found && Spline) {
            V3DSPLINE view{};
            {
                // The spline lock covers the clone here and the free below, not the evaluation
                // between them, which works on this call's own view.
                MutexGuard guard(PathSplineLock());
                V3D_SplineCloneInto(Spline, &view);
            }
            if (IsLoop()) {
                double a = 0, b = 0;
                // Index 3 means control point 4, where a loop's own first point lies behind the
                // lead-in and the three repeated points. Adding its distance moves d past that
                // run-up.
                GetPointDistance(3, &a, nullptr);
                GetPointDistance(V3D_SplineGetCount(Spline) - 3, &b, nullptr);
                d = a + d;
                if (d >= b)
                    d = d - b + a;
            }
            // Distances here count from the first point, while the spline counts from its first
            // control point, so the bias is added back.
            const float t = V3D_SplineKeyAtDistance(&view, float(BiasDist + d));
            if (parameter)
                *parameter = t;
            float pos[4], tangent[4];
            V3D_SplineGetFrame(&view, t, pos, tangent, nullptr, nullptr);
            at = DVec3(pos[0], pos[1], pos[2]);
            direction = DVec3(tangent[0], tangent[1], tangent[2]);
            MutexGuard guard(PathSplineLock());
            V3D_SplineFree(&view);
        }
        ReadUnlock();
    }
    if (position)
        *position = at;
    if (angles)
        velmora::math::AnglesFromPoints(direction, DVec3(), *angles);
    return d;
}

// Returns 1 with the position set, 0 when neither a straight stretch nor a spline could give one,
// -1 for a null position or a negative distance, -2 when the lock is refused and -3 without a
// point list. Unlike GetPositionAtDistance, it does not clamp to the path's end.
int PPath::GetPositionAlong(double distance, DVec3* position) {
    if (!position || distance < 0)
        return -1;
    if (!ReadLock())
        return -2;
    if (!Points) {
        ReadUnlock();
        return -3;
    }
    int result = 0;
    double s = 0;
    for (LinkListItem* item = Head(Points); item; item = item->next) {
        const PPoint& p = *PointOf(item);
        // Here a distance exactly on a point belongs to the stretch that starts there. The strict
        // test also skips stretches of no length, so the division by p.Length below never meets 0.
        if (!(p.Length > distance - s)) {
            s += p.Length;
            continue;
        }
        if (item->next) {
            const PPoint& n = *PointOf(item->next);
            if ((Flags & kPathLinear) || NearlyStraight(p, n)) {
                *position = p.Position + (n.Position - p.Position) * ((distance - s) / p.Length);
                result = 1;
            }
        }
        break;
    }
    if (!result && Spline) {
        const float t = V3D_SplineKeyAtDistance(Spline, float(BiasDist + distance));
        *position = SplinePosition(Spline, t);
        result = 1;
    }
    ReadUnlock();
    return result;
}

// Blends the radii of the two points around the distance: radii 2 and 6 over a stretch of 8 give 2
// + 2 / 8 * 4 = 3 at distance 2. Beyond the last point its radius holds; a negative distance or an
// empty path gives 0.
double PPath::GetRadiusAtDistance(double distance) {
    const PPoint* before = nullptr;
    double sBefore = 0, s = 0;
    for (LinkListItem* item = Head(Points); item; item = item->next) {
        const PPoint& p = *PointOf(item);
        // The point before was passed with its distance not above the one asked for, so s -
        // sBefore is greater than 0 here.
        if (s > distance) {
            if (!before)
                return 0;
            return before->Radius + (distance - sBefore) / (s - sBefore) * (p.Radius - before->Radius);
        }
        before = &p;
        sBefore = s;
        s += p.Length;
    }
    return before ? before->Radius : 0;
}

void PPath::Randomize(double percent) {
    if (!WriteLock())
        return;
    double limited = percent < -100 ? -100 : (percent > 100 ? 100 : percent);
    const int range = int(limited);
    // A range of 0 (|percent| below 1) would divide by zero: nothing moves.
    if (!Points || range == 0) {
        WriteUnlock();
        return;
    }
    // One offset serves the whole path, as a share of each point's radius. Percent 50 with draws
    // 130 and 7 gives 130 % 50 = 30 and 30 / 50 = 0.6; the odd second draw keeps the sign, so a
    // point of radius 10 moves 6 sideways.
    double o = double(PathRandomDraw() % range) / percent;
    if (PathRandomDraw() % 2 == 0)
        o = -o;
    for (LinkListItem* item = Head(Points); item; item = item->next) {
        PPoint& p = *PointOf(item);
        float normal[2];
        // The tangent turned a quarter to the left. A point without a tangent gets (0, 0) and
        // stays where it is.
        UnitXY(-p.Tangent[1], p.Tangent[0], normal);
        p.Position.x += p.Radius * o * normal[0];
        p.Position.y += p.Radius * o * normal[1];
    }
    // Has to come before Build, which takes Center and Radius from the box.
    RecomputeBox();
    WriteUnlock();
    Build(false);
}

// Pushes each inner point out of its bend and leaves the two end points alone. With neighbours (0,
// 0) and (10, 10), the corner (10, 0) has u = (1, 0) and v = (0, -1), so it moves along (0.71,
// -0.71). A negative amount pulls it inwards.
void PPath::Inflate(double amount) {
    if (!WriteLock())
        return;
    for (LinkListItem* item = Head(Points); item; item = item->next) {
        if (!item->prev || !item->next)
            continue;
        PPoint& c = *PointOf(item);
        // The previous point may already have moved in this walk, so the result depends on going
        // from head to tail.
        const DVec3 u = UnitXY(c.Position - PointOf(item->prev)->Position);
        const DVec3 v = UnitXY(c.Position - PointOf(item->next)->Position);
        // Where the path runs straight on, u + v has no length and no outward direction: the point stays.
        const DVec3 w = UnitXY(u + v);
        c.Position.x += w.x * amount;
        c.Position.y += w.y * amount;
    }
    RecomputeBox();
    WriteUnlock();
    Build(false);
}

// The spline holds its own copies of the positions, so Build has to follow the move. Returns 0
// only when the path has no point list.
int PPath::Translate(const DVec3& offset) {
    if (!Points)
        return 0;
    for (LinkListItem* item = Head(Points); item; item = item->next)
        PointOf(item)->MoveBy(offset);
    RecomputeBox();
    Build(false);
    return 1;
}

// Changes the points and the box. The spline, tangents and Center keep their earlier values until
// a Build. With both arguments null it returns before taking the lock.
void PPath::Transform(const DVec3* angles, const DVec3* offset) {
    if ((!angles && !offset) || !WriteLock())
        return;
    const DVec3 shift = offset ? *offset : DVec3();
    for (LinkListItem* item = Head(Points); item; item = item->next) {
        PPoint& p = *PointOf(item);
        if (angles)
            velmora::math::LocalToWorld(p.Position, *angles, shift);
        else
            p.MoveBy(shift);
    }
    RecomputeBox();
    WriteUnlock();
}
