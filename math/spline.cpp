// Kochanek-Bartels spline paths: point list upkeep, coefficient rebuilds, sampling, arc lengths,
// key-at-distance, picking and debug drawing.
#include "math/spline.h"

#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "math/draw_hooks.h"
#include "math/fast_sqrt.h"
#include "math/v3d_math.h"

namespace {

// Newton step limit that V3D_SplineCreate gives each new spline for V3D_SplineKeyAtDistance.
constexpr int kDefaultIterations = 64;
// The lower limit set by V3D_SplineSetFastSearch. The search then stops after at most 4
// corrections, even if the length error is still above kDistanceTolerance.
constexpr int kFastIterations = 4;
// Largest arc-length error, in position units, at which V3D_SplineKeyAtDistance accepts its
// result.
constexpr float kDistanceTolerance = 0.05f;
// The distance V3D_SplinePickPoint reports when no point is hit.
constexpr float kNoPickDistance = 131072.0f;
// Far distance assumed for picking when the GetFarDistance hook is not installed.
constexpr float kDefaultFarDistance = 1024.0f;
// Number of straight lines V3D_SplineDebugDraw uses for each segment.
constexpr int kPiecesPerSegment = 10;

// Treats a null spline and a missing point list as empty, so callers can test the count alone
// before they touch the list.
int Count(const V3DSPLINE* s) {
    return s && s->points ? s->points->count : 0;
}

// The point at an index (0..count-1); the list walk starts from its cursor, so neighbouring
// indices cost a step each.
V3DSPLINEPOINT* At(const V3DSPLINE* s, int index) {
    void* data = nullptr;
    if (!V3D_ListGetAt(s->points, index, nullptr, &data))
        return nullptr;
    return static_cast<V3DSPLINEPOINT*>(data);
}

// Has to follow every edit of points, keys or the closed flag. It only sets flags: the next
// sampling call rebuilds the coefficients and the next length query recomputes the lengths.
void MarkChanged(V3DSPLINE* s) {
    s->coeffsDirty = 1;
    s->lengthsValid = 0;
}

// A neighbour index: wrapped on a closed spline, clamped at the ends otherwise.
int Neighbour(const V3DSPLINE* s, int i, int count) {
    // On a closed spline of 5 points, index -1 becomes 4 and index 5 becomes 0. On an open one
    // they become 0 and 4, so an end point acts as its own neighbour.
    if (s->closed) {
        if (i < 0)
            return i + count;
        if (i >= count)
            return i - count;
        return i;
    }
    return i < 0 ? 0 : (i >= count ? count - 1 : i);
}

// A tangent weight; neighbours sharing a key would divide by zero, so they contribute no tangent.
double Weight(double tension, double span, double keyGap) {
    // The span factor expresses the tangent per unit of the local parameter 0..1 rather than per
    // key unit. With keys 0, 1, 2 and tension 0 the weight is 1 * 1 / 2 = 0.5; tension 1 gives 0
    // and so a zero tangent.
    return keyGap != 0 ? (1 - tension) * span / keyGap : 0.0;
}

// Speed of segment p at local parameter s: |derivative| over x, y, z, by the fast square root.
float Speed(const V3DSPLINEPOINT* p, double s) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        // Horner form of the derivative 3*c3*s^2 + 2*c2*s + c1. It is taken over the segment's
        // local parameter, and w does not count towards speed.
        const double d = (3 * p->c3[i] * s + 2 * p->c2[i]) * s + p->c1[i];
        sum += d * d;
    }
    return V3D_FastSqrt(static_cast<float>(sum));
}

// Arc length of a segment's cubic between two local parameters, by Romberg integration of Speed.
// The coefficients must be up to date, as nothing is rebuilt here. The result is signed: s1 below
// s0 gives a negative length.
float Romberg(const V3DSPLINEPOINT* p, double s0, double s1) {
    constexpr int kRows = 5;
    double r[kRows][kRows];
    double h = s1 - s0;
    // Row 0 is the plain trapezoid over the whole interval. The four later rows add 1, 2, 4 and 8
    // midpoints, so a call always costs 17 Speed samples.
    r[0][0] = (Speed(p, s0) + Speed(p, s1)) * h / 2;
    int newSamples = 1;
    for (int i = 1; i < kRows; ++i, newSamples *= 2) {
        h /= 2;
        double sum = 0;
        for (int k = 0; k < newSamples; ++k)
            sum += Speed(p, s0 + (2 * k + 1) * h);
        // Halving the previous trapezoid sum reuses its samples, so only the new midpoints are
        // evaluated.
        r[i][0] = r[i - 1][0] / 2 + h * sum;
        double factor = 4;
        // Richardson extrapolation with factors 4, 16, 64 and 256 cancels one more error term per
        // column, which makes the last entry of the last row the best estimate.
        for (int j = 1; j <= i; ++j, factor *= 4)
            r[i][j] = (factor * r[i][j - 1] - r[i - 1][j - 1]) / (factor - 1);
    }
    return static_cast<float>(r[kRows - 1][kRows - 1]);
}

// Evaluates the cubic (or its derivative) of segment k at the key; false when there is nothing to sample.
bool Locate(V3DSPLINE* s, float key, const V3DSPLINEPOINT** seg, double* local) {
    if (Count(s) < 2)
        return false;
    // The rebuild comes first because the segment returned to the caller is read directly for its
    // coefficients.
    V3D_SplineRebuild(s);
    int k;
    float offset;
    V3D_SplineFindSegment(s, key, &k, &offset);
    const V3DSPLINEPOINT* p = At(s, k);
    const V3DSPLINEPOINT* q = At(s, k + 1);
    if (!p || !q)
        return false;
    // The offset from V3D_SplineFindSegment is in key units, while the cubic runs over 0..1. With
    // keys 2 and 5, key 3 has offset 1 and local parameter 1/3. The zero-span case avoids a
    // division by zero.
    const double span = static_cast<double>(q->key) - p->key;
    *seg = p;
    *local = span > 0 ? offset / span : offset;
    return true;
}

// Accepts null because the sampling functions let callers leave out outputs.
void Zero(float* v, int n) {
    if (v)
        std::memset(v, 0, sizeof(float) * n);
}

// Writes four floats. The w output is forced to 0 until some point with a non-zero w has set
// usesW.
void PositionAt(const V3DSPLINE* s, const V3DSPLINEPOINT* p, double t, float* out) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<float>(((p->c3[i] * t + p->c2[i]) * t + p->c1[i]) * t + p->c0[i]);
    if (!s->usesW)
        out[3] = 0;
}

// The derivative over the local parameter, not over the key, and not normalised. Like PositionAt
// it writes four floats and zeroes w when usesW is off.
void TangentAt(const V3DSPLINE* s, const V3DSPLINEPOINT* p, double t, float* out) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<float>((3 * p->c3[i] * t + 2 * p->c2[i]) * t + p->c1[i]);
    if (!s->usesW)
        out[3] = 0;
}

// The struct copy carries over the closed flag, usesW, the iteration limit and both cache flags.
// The list and the ownership must then be replaced, or freeing the clone would destroy the
// source's list.
void InitClone(V3DSPLINE* source, V3DSPLINE* clone, V3DLIST* view, int ownership) {
    *clone = *source;
    clone->points = view;
    clone->ownership = ownership;
}

}  // namespace

// ---- Lifecycle ----

V3DSPLINE* V3D_SplineCreate(int closed) {
    auto* s = static_cast<V3DSPLINE*>(V3D_MallocHook(sizeof(V3DSPLINE)));
    if (!s)
        return nullptr;
    // Zeroed flags suit an empty spline: there are no coefficients to build, and the first added
    // point marks both caches stale.
    std::memset(s, 0, sizeof *s);
    s->points = V3D_ListCreate();
    if (!s->points) {
        V3D_FreeHook(s);
        return nullptr;
    }
    s->closed = closed;
    s->ownership = V3D_SPLINE_OWNS;
    s->iterationLimit = kDefaultIterations;
    return s;
}

// The clone struct is allocated here and released by V3D_SplineFree. Its list is a view, so
// V3D_SplineAddPoint and V3D_SplineRemovePoint refuse to work on it.
V3DSPLINE* V3D_SplineClone(V3DSPLINE* source) {
    if (!source || !source->points)
        return nullptr;
    auto* s = static_cast<V3DSPLINE*>(V3D_MallocHook(sizeof(V3DSPLINE)));
    if (!s)
        return nullptr;
    V3DLIST* view = V3D_ListCreateView(source->points);
    if (!view) {
        V3D_FreeHook(s);
        return nullptr;
    }
    InitClone(source, s, view, V3D_SPLINE_HEAP_CLONE);
    return s;
}

// Fills a struct supplied by the caller. Its old contents are overwritten without being released,
// so a destination already in use must go through V3D_SplineFree first. On failure the destination
// is left untouched.
int V3D_SplineCloneInto(V3DSPLINE* source, V3DSPLINE* destination) {
    if (!source || !source->points || !destination)
        return 0;
    V3DLIST* view = V3D_ListCreateView(source->points);
    if (!view)
        return 0;
    InitClone(source, destination, view, V3D_SPLINE_CALLER_CLONE);
    return 1;
}

// The ownership value decides what is released: points, list and struct for an owning spline, view
// and struct for a heap clone, and only the view for a clone in caller storage.
void V3D_SplineFree(V3DSPLINE* spline) {
    if (!spline)
        return;
    switch (spline->ownership) {
        case V3D_SPLINE_OWNS:
            // The points belong to this spline: free them with the list.
            V3D_ListDestroyFree(spline->points);
            V3D_FreeHook(spline);
            break;
        case V3D_SPLINE_HEAP_CLONE:
            V3D_ListDestroy(spline->points);
            V3D_FreeHook(spline);
            break;
        default:
            V3D_ListDestroy(spline->points);
            // The struct itself stays with the caller. With a null list Count gives 0, so later
            // queries see an empty spline.
            spline->points = nullptr;
            break;
    }
}

int V3D_SplineGetIterations(const V3DSPLINE* spline) {
    return spline ? spline->iterationLimit : 0;
}

void V3D_SplineSetFastSearch(V3DSPLINE* spline) {
    if (spline)
        spline->iterationLimit = kFastIterations;
}

int V3D_SplineIsClosed(const V3DSPLINE* spline) {
    return spline ? spline->closed : 0;
}

void V3D_SplineSetClosed(V3DSPLINE* spline, int closed) {
    if (!spline)
        return;
    // The flag changes which neighbours shape the tangents at both ends, so the coefficients and
    // lengths go stale. It adds no segment from the last point back to the first.
    spline->closed = closed;
    MarkChanged(spline);
}

int V3D_SplineGetCount(const V3DSPLINE* spline) {
    return Count(spline);
}

// ---- Points ----

int V3D_SplineAddPoint(const float* pos, V3DSPLINE* spline, float key, float tension, float continuity, float bias) {
    // Views are refused because their points belong to another spline. pos must hold four floats,
    // as w is read below.
    if (!spline || !pos || !spline->points || V3D_ListIsView(spline->points))
        return 0;
    auto* p = static_cast<V3DSPLINEPOINT*>(V3D_MallocHook(sizeof(V3DSPLINEPOINT)));
    if (!p)
        return 0;
    std::memset(p, 0, sizeof *p);
    std::memcpy(p->pos, pos, sizeof p->pos);
    p->key = key;
    p->tension = tension;
    p->continuity = continuity;
    p->bias = bias;
    V3DLIST* list = spline->points;
    V3DLISTNODE* added;
    if (!list->head) {
        added = V3D_ListAddTail(list, nullptr, 0, p);
    } else if (!(key > static_cast<V3DSPLINEPOINT*>(list->head->data)->key)) {
        added = V3D_ListAddHead(list, nullptr, 0, p);
    } else {
        // Keeps the list in ascending key order, which V3D_SplineFindSegment depends on. The walk
        // stops at the first key not below the new one, so a point with a duplicate key goes in
        // front of the existing one. Adding key 2 to 0, 2, 5 places it at index 1.
        V3DLISTNODE* node = list->head;
        while (node && static_cast<V3DSPLINEPOINT*>(node->data)->key < key)
            node = node->next;
        added = node ? V3D_ListInsertBefore(list, node, nullptr, 0, p) : V3D_ListAddTail(list, nullptr, 0, p);
    }
    if (!added) {
        // The list did not take the point, so it is still ours to free.
        V3D_FreeHook(p);
        return 0;
    }
    // One point with a non-zero w turns on w output for the whole spline.
    if (pos[3] != 0)
        spline->usesW = 1;
    MarkChanged(spline);
    return 1;
}

// Each output may be null. With an invalid index nothing is written, so callers should initialise
// their variables first.
void V3D_SplineGetPoint(V3DSPLINE* spline, int index, float* key, float* pos, float* tension, float* continuity,
                        float* bias) {
    if (!spline || index < 0 || index >= Count(spline))
        return;
    const V3DSPLINEPOINT* p = At(spline, index);
    if (!p)
        return;
    if (key)
        *key = p->key;
    if (pos)
        std::memcpy(pos, p->pos, sizeof p->pos);
    if (tension)
        *tension = p->tension;
    if (continuity)
        *continuity = p->continuity;
    if (bias)
        *bias = p->bias;
}

void V3D_SplineSetPoint(int index, const float* pos, V3DSPLINE* spline, float key, float tension, float continuity,
                        float bias) {
    if (!spline || !pos || index < 0 || index >= Count(spline))
        return;
    V3DSPLINEPOINT* p = At(spline, index);
    if (!p)
        return;
    std::memcpy(p->pos, pos, sizeof p->pos);
    // The key is stored in place and the point does not move in the list. It should stay between
    // its neighbours' keys, because segment lookup expects ascending order.
    p->key = key;
    p->tension = tension;
    p->continuity = continuity;
    p->bias = bias;
    MarkChanged(spline);
}

void V3D_SplineRemovePoint(V3DSPLINE* spline, int index) {
    if (!spline || index < 0 || index >= Count(spline) || V3D_ListIsView(spline->points))
        return;
    // The pointer is fetched before the node is removed, since afterwards the same index names the
    // following point.
    V3DSPLINEPOINT* p = At(spline, index);
    V3D_ListRemoveAt(spline->points, index);
    V3D_FreeHook(p);
    MarkChanged(spline);
}

float V3D_SplineFirstKey(V3DSPLINE* spline) {
    if (Count(spline) == 0)
        return 0;
    return static_cast<V3DSPLINEPOINT*>(spline->points->head->data)->key;
}

float V3D_SplineLastKey(V3DSPLINE* spline) {
    if (Count(spline) == 0)
        return 0;
    return static_cast<V3DSPLINEPOINT*>(spline->points->tail->data)->key;
}

// Gives the points keys 0, 1, 2 and so on in list order. All spans become 1, which changes
// tangents and lengths although no position moves.
void V3D_SplineRenumberKeys(V3DSPLINE* spline) {
    if (!spline || !spline->points)
        return;
    int key = 0;
    for (V3DLISTNODE* node = spline->points->head; node; node = node->next)
        static_cast<V3DSPLINEPOINT*>(node->data)->key = static_cast<float>(key++);
    MarkChanged(spline);
}

// ---- Coefficients and segments ----

void V3D_SplineRebuild(V3DSPLINE* spline) {
    const int count = Count(spline);
    // Leaving the dirty flag set below two points is intended: the build happens once a second
    // point exists.
    if (count < 2 || !spline->coeffsDirty)
        return;
    // Each segment's cubic is stored in its starting point, so n points hold n - 1 cubics, and the
    // last point's coefficients are not written here.
    for (int k = 0; k + 1 < count; ++k) {
        const V3DSPLINEPOINT* prev = At(spline, Neighbour(spline, k - 1, count));
        V3DSPLINEPOINT* p0 = At(spline, k);
        const V3DSPLINEPOINT* p1 = At(spline, k + 1);
        const V3DSPLINEPOINT* next = At(spline, Neighbour(spline, k + 2, count));
        if (!prev || !p0 || !p1 || !next)
            return;
        const double span = static_cast<double>(p1->key) - p0->key;
        // Outgoing tangent at k and incoming tangent at k + 1 (keys of wrapped neighbours as stored).
        const double a = Weight(p0->tension, span, static_cast<double>(p1->key) - prev->key);
        const double b = Weight(p1->tension, span, static_cast<double>(next->key) - p0->key);
        // The 0 factors weight the chord entering a point and the 1 factors the chord leaving it.
        // With tension, continuity and bias 0 and evenly spaced keys, both are 0.5 and the tangent
        // is the average of the two chords. At the start of an open spline prev is p0 itself, so
        // the weight is 1 and the tangent equals the first chord q.
        const double ca0 = a * (1 + p0->continuity) * (1 + p0->bias), ca1 = a * (1 - p0->continuity) * (1 - p0->bias);
        const double cb0 = b * (1 - p1->continuity) * (1 + p1->bias), cb1 = b * (1 + p1->continuity) * (1 - p1->bias);
        for (int i = 0; i < 4; ++i) {
            const double q = static_cast<double>(p1->pos[i]) - p0->pos[i];
            const double t0 = ca0 * (static_cast<double>(p0->pos[i]) - prev->pos[i]) + ca1 * q;
            const double t1 = cb0 * q + cb1 * (static_cast<double>(next->pos[i]) - p1->pos[i]);
            p0->c0[i] = p0->pos[i];
            p0->c1[i] = static_cast<float>(t0);
            // Hermite form over 0..1: at 1 the four coefficients add up to p0 + q, which is the
            // next point, and the derivative there is t1. With q, t0 and t1 all 4, c2 and c3
            // vanish and the segment is a straight line.
            p0->c2[i] = static_cast<float>(3 * q - 2 * t0 - t1);
            p0->c3[i] = static_cast<float>(t0 + t1 - 2 * q);
        }
    }
    spline->coeffsDirty = 0;
}

// Finds the segment holding a key and the offset from its start in key units. Keys outside the
// range are clamped to the ends, and fewer than two points give segment 0, offset 0. With keys 0,
// 2, 5, key 3 gives segment 1 and offset 1.
void V3D_SplineFindSegment(V3DSPLINE* spline, float key, int* segment, float* offset) {
    int k = 0;
    float off = 0;
    const int count = Count(spline);
    if (count >= 2) {
        const V3DLIST* list = spline->points;
        const float first = static_cast<V3DSPLINEPOINT*>(list->head->data)->key;
        const float last = static_cast<V3DSPLINEPOINT*>(list->tail->data)->key;
        if (key <= first) {
            // Segment 0 at offset 0.
        } else if (key >= last) {
            // The end key belongs to the last segment at its full span, since no segment starts at
            // the last point.
            k = count - 2;
            off = last - static_cast<V3DSPLINEPOINT*>(list->tail->prev->data)->key;
        } else {
            const V3DLISTNODE* node = list->head;
            // Steps past keys equal to the searched one, so a key shared by two segments resolves
            // to the start of the later one, and zero-length spans between duplicate keys are
            // skipped.
            while (node->next && !(static_cast<V3DSPLINEPOINT*>(node->next->data)->key > key)) {
                node = node->next;
                ++k;
            }
            off = key - static_cast<V3DSPLINEPOINT*>(node->data)->key;
        }
    }
    if (segment)
        *segment = k;
    if (offset)
        *offset = off;
}

// ---- Sampling ----

void V3D_SplineGetPosition(V3DSPLINE* spline, float key, float* pos) {
    V3D_SplineGetPosTangent(spline, key, pos, nullptr);
}

void V3D_SplineGetTangent(V3DSPLINE* spline, float key, float* tangent) {
    V3D_SplineGetPosTangent(spline, key, nullptr, tangent);
}

// Samples both values with a single segment lookup. Either output may be null, and with fewer than
// two points the requested ones are zeroed. The tangent keeps its length, unlike the one from
// V3D_SplineGetFrame.
void V3D_SplineGetPosTangent(V3DSPLINE* spline, float key, float* pos, float* tangent) {
    const V3DSPLINEPOINT* p;
    double t;
    if (!Locate(spline, key, &p, &t)) {
        Zero(pos, 4);
        Zero(tangent, 4);
        return;
    }
    if (pos)
        PositionAt(spline, p, t, pos);
    if (tangent)
        TangentAt(spline, p, t, tangent);
}

// Builds a frame of unit tangent, normal towards the inside of the bend, and binormal as their
// cross product. The binormal receives three floats and the other outputs four.
void V3D_SplineGetFrame(V3DSPLINE* spline, float key, float* pos, float* tangent, float* normal, float* binormal) {
    const V3DSPLINEPOINT* p;
    double t;
    if (!Locate(spline, key, &p, &t)) {
        Zero(pos, 4);
        Zero(tangent, 4);
        Zero(normal, 4);
        Zero(binormal, 3);
        return;
    }
    float tan4[4];
    TangentAt(spline, p, t, tan4);
    double d[3], acc[3];
    for (int i = 0; i < 3; ++i) {
        d[i] = tan4[i];
        // Second derivative of the cubic over the local parameter.
        acc[i] = 6 * p->c3[i] * t + 2 * p->c2[i];
    }
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double da = d[0] * acc[0] + d[1] * acc[1] + d[2] * acc[2];
    // Removes from the acceleration its part along the tangent, multiplied through by |d|^2 so
    // that no division is needed. For d = (2,0,0) and acc = (3,1,0), dd is 4 and da is 6, which
    // gives (0,4,0) and after normalising (0,1,0).
    V3DVECTOR3 n = {static_cast<float>(dd * acc[0] - da * d[0]), static_cast<float>(dd * acc[1] - da * d[1]),
                    static_cast<float>(dd * acc[2] - da * d[2])};
    V3DVECTOR3 u = {tan4[0], tan4[1], tan4[2]};
    // Exact normalisation with a zero guard: a straight stretch leaves the normal zero.
    V3D_Vec3Normalize(&n);
    V3D_Vec3Normalize(&u);
    if (pos)
        PositionAt(spline, p, t, pos);
    if (tangent) {
        tangent[0] = u.x;
        tangent[1] = u.y;
        tangent[2] = u.z;
        // w is passed through unscaled, as only x, y and z were normalised.
        tangent[3] = tan4[3];
    }
    if (normal) {
        normal[0] = n.x;
        normal[1] = n.y;
        normal[2] = n.z;
        normal[3] = 0;
    }
    if (binormal) {
        // Tangent cross normal, already of unit length because the two are perpendicular unit
        // vectors. Where the normal is zero the binormal is zero too.
        binormal[0] = u.y * n.z - u.z * n.y;
        binormal[1] = u.z * n.x - u.x * n.z;
        binormal[2] = u.x * n.y - u.y * n.x;
    }
}

// ---- Lengths ----

float V3D_SplineSegmentLength(V3DSPLINE* spline, int segment, float s0, float s1) {
    // The segment needs a point after it, so the last point's index is rejected along with
    // negative ones. s0 and s1 are local parameters of the cubic.
    if (segment < 0 || segment + 1 >= Count(spline))
        return 0;
    V3D_SplineRebuild(spline);
    const V3DSPLINEPOINT* p = At(spline, segment);
    return p ? Romberg(p, s0, s1) : 0;
}

// Stores in each point its segment's length and the length of everything before it. Segment
// lengths 3 and 4 give cumulative lengths 0, 3 and 7, so the last point carries the total.
void V3D_SplineComputeLengths(V3DSPLINE* spline) {
    const int count = Count(spline);
    if (count == 0)
        return;
    // A lone point has no segment to measure. lengthsValid stays 0 here, so a later query simply
    // writes the zeros again.
    if (count < 2) {
        V3DSPLINEPOINT* only = At(spline, 0);
        only->segmentLength = 0;
        only->cumulativeLength = 0;
        return;
    }
    V3D_SplineRebuild(spline);
    float cumulative = 0;
    int k = 0;
    for (V3DLISTNODE* node = spline->points->head; node; node = node->next, ++k) {
        auto* p = static_cast<V3DSPLINEPOINT*>(node->data);
        p->cumulativeLength = cumulative;
        p->segmentLength =
            node->next ? Romberg(p, 0, static_cast<V3DSPLINEPOINT*>(node->next->data)->key - p->key) : 0.0f;
        cumulative += p->segmentLength;
    }
    spline->lengthsValid = 1;
}

float V3D_SplineGetLength(V3DSPLINE* spline) {
    if (Count(spline) == 0)
        return 0;
    if (!spline->lengthsValid)
        V3D_SplineComputeLengths(spline);
    return static_cast<V3DSPLINEPOINT*>(spline->points->tail->data)->cumulativeLength;
}

// Inverse of the arc length: picks the segment from the cumulative lengths, then refines the
// parameter inside it by Newton steps. Distances at or below 0 give the first key, and those at or
// past the total give the last.
float V3D_SplineKeyAtDistance(V3DSPLINE* spline, float distance) {
    if (!spline)
        return 0;
    const int count = Count(spline);
    // An empty spline has no point to read a key or a length from.
    if (count == 0)
        return 0;
    if (distance <= 0)
        return V3D_SplineFirstKey(spline);
    if (!spline->lengthsValid)
        V3D_SplineComputeLengths(spline);
    const V3DSPLINEPOINT* last = static_cast<V3DSPLINEPOINT*>(spline->points->tail->data);
    if (distance >= last->cumulativeLength)
        return last->key;
    // The last point whose cumulative length lies below the distance; its segment holds the distance.
    int k = count - 1;
    // The distance is above 0 and below the total, so the walk ends before the last point and a
    // following point exists. With cumulative lengths 0, 3, 7 and distance 5 it stops at index 1
    // with 2 left to cover.
    while (k > 0 && !(At(spline, k)->cumulativeLength < distance))
        --k;
    const V3DSPLINEPOINT* p = At(spline, k);
    const V3DSPLINEPOINT* q = At(spline, k + 1);
    if (!q || p->segmentLength <= 0)
        return p->key;
    const double remaining = static_cast<double>(distance) - p->cumulativeLength;
    // First guess, as if speed were constant along the segment.
    double t = (static_cast<double>(q->key) - p->key) * remaining / p->segmentLength;
    for (int i = 0; i < spline->iterationLimit; ++i) {
        const double e = Romberg(p, 0, t) - remaining;
        if (std::fabs(e) <= kDistanceTolerance)
            break;
        // Newton step: the derivative of arc length over the parameter is the speed at that
        // parameter.
        t -= e / Speed(p, t);
    }
    return static_cast<float>(p->key + t);
}

float V3D_SplineLengthBetween(V3DSPLINE* spline, float key0, float key1) {
    if (Count(spline) < 2)
        return 0;
    // The whole segments between the two ends are read from the cached lengths, so these must be
    // current before the sum.
    if (!spline->lengthsValid)
        V3D_SplineComputeLengths(spline);
    int i0, i1;
    float t0, t1;
    V3D_SplineFindSegment(spline, key0, &i0, &t0);
    V3D_SplineFindSegment(spline, key1, &i1, &t1);
    if (i0 >= i1)
        return V3D_SplineSegmentLength(spline, i0, t0, t1);
    const V3DSPLINEPOINT* p0 = At(spline, i0);
    const V3DSPLINEPOINT* p1 = At(spline, i0 + 1);
    double total = Romberg(p0, t0, static_cast<double>(p1->key) - p0->key);
    for (int k = i0 + 1; k < i1; ++k)
        total += At(spline, k)->segmentLength;
    total += Romberg(At(spline, i1), 0, t1);
    return static_cast<float>(total);
}

// ---- Picking and drawing ----

int V3D_SplinePickPoint(V3DSPLINE* spline, V3DCAMERA* camera, int x, int y, float radius, int* index, float* distance) {
    // The outputs are set to the miss values first, so every early return leaves them defined.
    if (index)
        *index = -1;
    if (distance)
        *distance = kNoPickDistance;
    const V3DMATHDRAWHOOKS& hooks = V3D_GetMathDrawHooks();
    if (!spline || !camera || Count(spline) == 0 || !hooks.GetPickRay)
        return 0;
    float o[3], d[3];
    if (!hooks.GetPickRay(o, d, camera, x, y))
        return 0;
    const double r2 = static_cast<double>(radius) * radius;
    const float far = hooks.GetFarDistance ? hooks.GetFarDistance(camera) : kDefaultFarDistance;
    // Starting from twice the far distance also rejects points at or beyond that range.
    float best = 2 * far;
    int bestIndex = -1;
    int i = 0;
    for (V3DLISTNODE* node = spline->points->head; node; node = node->next, ++i) {
        const auto* p = static_cast<V3DSPLINEPOINT*>(node->data);
        const double v[3] = {static_cast<double>(p->pos[0]) - o[0], static_cast<double>(p->pos[1]) - o[1],
                             static_cast<double>(p->pos[2]) - o[2]};
        const double q = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        const double along = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
        // Near the ray origin, or in front of it within the radius of the ray.
        if (!(q < r2 || (along >= 0 && q - along * along <= r2)))
            continue;
        const float l = V3D_FastSqrt(static_cast<float>(q));
        // Ranks by distance from the ray origin, not along the ray. A point exactly at the origin
        // is skipped, and on a tie the lower index stays.
        if (0 < l && l < best) {
            best = l;
            bestIndex = i;
        }
    }
    if (bestIndex < 0)
        return 0;
    if (index)
        *index = bestIndex;
    if (distance)
        *distance = best;
    return 1;
}

void V3D_SplineDebugDraw(V3DSPLINE* spline, V3DCAMERA* camera, V3DTEXTURE* marker, float markerSize, int red, int green,
                         int blue, int highlighted) {
    const int count = Count(spline);
    if (!camera || count == 0)
        return;
    const V3DMATHDRAWHOOKS& hooks = V3D_GetMathDrawHooks();
    // Markers and lines depend on separate hooks, so either is drawn when the other's hooks are
    // absent.
    if (marker && hooks.ProjectSprite && hooks.DrawTexturedQuad) {
        int i = 0;
        for (V3DLISTNODE* node = spline->points->head; node; node = node->next, ++i) {
            const auto* p = static_cast<V3DSPLINEPOINT*>(node->data);
            float c0[4], c1[4];
            // A point that cannot be projected loses only its marker; the remaining points are
            // still drawn.
            if (!hooks.ProjectSprite(p->pos, c0, c1, camera, markerSize))
                continue;
            static const uint8_t kMarker[4] = {255, 255, 0, 255};
            static const uint8_t kHighlight[4] = {255, 0, 0, 255};
            hooks.DrawTexturedQuad(c0, c1, marker, i == highlighted ? kHighlight : kMarker);
            if (hooks.SetTexture)
                hooks.SetTexture(0, nullptr);
        }
    }
    if (!hooks.DrawLine3D)
        return;
    // Colour components come in as 0..255 and are scaled to 0..1.
    const float base[3] = {red / 255.0f, green / 255.0f, blue / 255.0f};
    for (int k = 0; k + 1 < count; ++k) {
        float key0 = 0, key1 = 0;
        V3D_SplineGetPoint(spline, k, &key0, nullptr, nullptr, nullptr, nullptr);
        V3D_SplineGetPoint(spline, k + 1, &key1, nullptr, nullptr, nullptr, nullptr);
        // Each segment fades in from 10 % of the colour, 9 % more per piece.
        float from[4], fromColour[4] = {base[0] * 0.1f, base[1] * 0.1f, base[2] * 0.1f, 1.0f};
        V3D_SplineGetPosition(spline, key0, from);
        for (int i = 1; i <= kPiecesPerSegment; ++i) {
            float to[4];
            V3D_SplineGetPosition(spline, key0 + i * (key1 - key0) / kPiecesPerSegment, to);
            // The level runs from 0.19 at the first piece to 1.0 at the tenth, then drops back to
            // 0.1 at the next segment, which makes the direction of the path visible.
            const float level = 0.1f + 0.09f * i;
            float toColour[4] = {base[0] * level, base[1] * level, base[2] * level, 1.0f};
            hooks.DrawLine3D(camera, from, fromColour, to, toColour);
            // Each piece starts where the previous one ended, so the polyline has no gaps and each
            // inner position is sampled once.
            std::memcpy(from, to, sizeof from);
            std::memcpy(fromColour, toColour, sizeof fromColour);
        }
    }
}
