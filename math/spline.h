// V3DSPLINE: the engine's keyed Kochanek-Bartels path (cubic Hermite segments through control points in
// ascending key order), with sampling, Frenet frames, Romberg arc lengths, key-at-distance, clones,
// picking and a debug renderer. A spline is used by one thread at a time.
#pragma once

#include "core/list.h"

struct V3DCAMERA;
struct V3DTEXTURE;
struct VFFILE;

// A control point: 26 floats, allocated zeroed through the engine allocation hooks.
struct V3DSPLINEPOINT {
    float pos[4];  // x, y, z, w
    float tension;
    float continuity;
    float bias;
    float key;
    // Coefficients of the segment starting here: position = ((c3 s + c2) s + c1) s + c0.
    float c0[4];
    float c1[4];
    float c2[4];
    float c3[4];
    float segmentLength;     // 0 for the last point
    float cumulativeLength;  // from the first point to this one
};
static_assert(sizeof(V3DSPLINEPOINT) == 26 * sizeof(float));

enum : int {
    V3D_SPLINE_OWNS = 0,         // owns its list and points
    V3D_SPLINE_HEAP_CLONE = 1,   // heap record over a read-only view of another spline's list
    V3D_SPLINE_CALLER_CLONE = 2  // caller-owned record over a read-only view
};

struct V3DSPLINE {
    V3DLIST* points;  // data pointers are V3DSPLINEPOINT*, in ascending key order
    int closed;       // non-zero: neighbour indices wrap; zero: they are clamped at the ends
    int lengthsValid;
    int coeffsDirty;
    int usesW;  // set once a point with a non-zero w was added; sampling then returns w
    int ownership;
    int iterationLimit;  // Newton steps of V3D_SplineKeyAtDistance; 64 at creation
};

// A new empty spline owning its points, or null when out of memory.
V3DSPLINE* V3D_SplineCreate(int closed);
// A heap spline sharing source's points through a read-only view; the source must outlive it and stay
// unchanged. Null for a null source.
V3DSPLINE* V3D_SplineClone(V3DSPLINE* source);
// The same into caller memory; returns 1, or 0 for null arguments or no memory.
int V3D_SplineCloneInto(V3DSPLINE* source, V3DSPLINE* destination);
// Frees what the spline owns (see the ownership values).
void V3D_SplineFree(V3DSPLINE* spline);

int V3D_SplineGetIterations(const V3DSPLINE* spline);
// Limits key-at-distance to 4 Newton steps.
void V3D_SplineSetFastSearch(V3DSPLINE* spline);
int V3D_SplineIsClosed(const V3DSPLINE* spline);
void V3D_SplineSetClosed(V3DSPLINE* spline, int closed);
int V3D_SplineGetCount(const V3DSPLINE* spline);

// Inserts a point before the first point whose key is not below the new key (so a duplicate key goes
// first). Returns 1, or 0 for a null spline or position, a clone, or no memory.
int V3D_SplineAddPoint(const float* pos, V3DSPLINE* spline, float key, float tension, float continuity, float bias);
// Copies a point's inputs into the non-null outputs (pos: 4 floats); nothing for an index out of range.
void V3D_SplineGetPoint(V3DSPLINE* spline, int index, float* key, float* pos, float* tension, float* continuity,
                        float* bias);
// Overwrites a point's inputs in place; the order is not re-sorted and usesW is not updated.
void V3D_SplineSetPoint(int index, const float* pos, V3DSPLINE* spline, float key, float tension, float continuity,
                        float bias);
// Removes and frees the point; refused on a clone or an index out of range.
void V3D_SplineRemovePoint(V3DSPLINE* spline, int index);
float V3D_SplineFirstKey(V3DSPLINE* spline);
float V3D_SplineLastKey(V3DSPLINE* spline);
// Keys become 0, 1, 2, ... in list order.
void V3D_SplineRenumberKeys(V3DSPLINE* spline);

// Rebuilds the segment coefficients when they are dirty (sampling does this by itself).
void V3D_SplineRebuild(V3DSPLINE* spline);
// Segment index and key offset into it of a key (clamped to the first and last points).
void V3D_SplineFindSegment(V3DSPLINE* spline, float key, int* segment, float* offset);

// Sampling: null spline or fewer than two points writes zeros. The fourth component is w when the
// spline uses w, else 0. Outputs may be null.
void V3D_SplineGetPosition(V3DSPLINE* spline, float key, float* pos);
// Derivative with respect to the segment's local parameter.
void V3D_SplineGetTangent(V3DSPLINE* spline, float key, float* tangent);
void V3D_SplineGetPosTangent(V3DSPLINE* spline, float key, float* pos, float* tangent);
// Position, unit tangent, unit normal (4 floats each) and binormal (3 floats). On a straight stretch the
// normal has no direction: normal and binormal are then zero.
void V3D_SplineGetFrame(V3DSPLINE* spline, float key, float* pos, float* tangent, float* normal, float* binormal);

// Arc length of segment k between the local parameters s0 and s1 (Romberg, 5 rows). The length functions
// take the key offset itself as the parameter, so they are true lengths when consecutive keys differ
// by 1 (as V3D_SplineRenumberKeys makes them). 0 for an invalid segment.
float V3D_SplineSegmentLength(V3DSPLINE* spline, int segment, float s0, float s1);
void V3D_SplineComputeLengths(V3DSPLINE* spline);
float V3D_SplineGetLength(V3DSPLINE* spline);
// The key at which the travelled length from the first point equals distance (within 0.05).
float V3D_SplineKeyAtDistance(V3DSPLINE* spline, float distance);
// The length travelled from key0 to key1 (key1 not before key0).
float V3D_SplineLengthBetween(V3DSPLINE* spline, float key0, float key1);

// Reads a spline file (count, closed flag, then per point key, position x/y/z/w, tension, continuity, bias, all
// little-endian) and builds the spline. Null when the count is 0 or not plausible, or the file ends early.
V3DSPLINE* V3D_SplineRead(VFFILE* file);
// Writes the spline in that format; 1 when every field was written, 0 otherwise (and for null arguments).
int V3D_SplineWrite(V3DSPLINE* spline, VFFILE* file);

// The control point nearest the camera along the pick ray of pixel (x, y) within radius of the ray:
// 1 with its index and distance, else 0 (index -1, distance 131072). Needs the GetPickRay hook.
int V3D_SplinePickPoint(V3DSPLINE* spline, V3DCAMERA* camera, int x, int y, float radius, int* index, float* distance);
// Draws the path (10 lines a segment) and, with a marker texture, a marker per point through the
// renderer hooks (math/draw_hooks.h). Main thread.
void V3D_SplineDebugDraw(V3DSPLINE* spline, V3DCAMERA* camera, V3DTEXTURE* marker, float markerSize, int red, int green,
                         int blue, int highlighted);
