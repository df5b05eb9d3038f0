// Double-precision geometry helpers of the game's maths (area shapes, patrol paths, scene positions):
// 3-double vector basics, headings and pitches in degrees and tenths, 2D line and segment
// intersection, point-segment distances, a random ring point, fall time and local/world transforms.
//
// A double vector is TVector3<double>; the 2D helpers use x and y only. Angle triples are (x, y, z)
// with y = pitch and z = heading; heading runs in the xy-plane from +x towards +y, pitch is positive
// towards +z. All are free functions over caller-owned values; none allocates or keeps state.
#pragma once

#include <cstdint>

#include "math/v3d_math.h"
#include "math/vector.h"

struct VFFILE;

namespace velmora::math {

using DVec3 = TVector3<double>;

void DVec3Sub(const DVec3& a, const DVec3& b, DVec3& out);
void DVec3Cross(const DVec3& a, const DVec3& b, DVec3& out);
double DVec3Dot(const DVec3& a, const DVec3& b);
double DVec3Length(const DVec3& v);
double DVec2Length(const DVec3& v);
double DVec2LengthSquared(const DVec3& v);
double DVec3Distance(const DVec3& a, const DVec3& b);
double DVec3DistanceSquared(const DVec3& a, const DVec3& b);
double DVec2Distance(const DVec3& a, const DVec3& b);
double DVec2DistanceSquared(const DVec3& a, const DVec3& b);
// |a.y - b.y| + |a.x - b.x|
double DVec2Manhattan(const DVec3& a, const DVec3& b);
// |b| / |a|; a must not be zero.
double DVec3LengthRatio(const DVec3& a, const DVec3& b);
// In place; a length of exactly 0 or NaN gives (0, 0, 0).
void DVec3Normalize(DVec3& v);
void DVec3Normalized(const DVec3& v, DVec3& out);
// Squared distance <= r^2.
bool DVec3WithinRadius(const DVec3& a, const DVec3& b, double r);
bool DVec2WithinRadius(const DVec3& a, const DVec3& b, double r);

// Angle triple (0, pitch, heading) in degrees (or tenths) of the direction to - from, each in [0, 360)
// ([0, 3600)); a zero or NaN length gives (0, 0, 0). The pitch is atan2(dz, full 3D length).
void AnglesFromPoints(const DVec3& to, const DVec3& from, DVec3& out);
void AnglesFromPointsTenths(const DVec3& to, const DVec3& from, DVec3& out);
void AnglesFromDirectionTenths(const DVec3& d, DVec3& out);
// Unit direction (cos h cos p, sin h cos p, sin p) from y = pitch and z = heading; x is ignored.
void DirectionFromAngles(const DVec3& angles, DVec3& out);
void DirectionFromAnglesTenths(const DVec3& angles, DVec3& out);
// Each component below 0 gets +360 (+3600) once, then each at or above 360 (3600) gets -360 once.
void WrapAngles(DVec3& a);
void WrapAnglesTenths(DVec3& a);
// Signed per-component difference a - b in (-180, 180] ((-1800, 1800]) for inputs in one turn.
void AngleDifference(const DVec3& a, const DVec3& b, DVec3& out);
void AngleDifferenceTenths(const DVec3& a, const DVec3& b, DVec3& out);

// Lines through p1 along d1 and p2 along d2; false when parallel (|den| < 1e-8).
bool LineIntersect2D(const DVec3& p1, const DVec3& d1, const DVec3& p2, const DVec3& d2, DVec3& out);
// Closed segments a1-a2 and b1-b2 (end points count); out may be null.
bool SegmentIntersect2D(const DVec3& a1, const DVec3& a2, const DVec3& b1, const DVec3& b2, DVec3* out);
// The parametric form with its own tolerance (|den| < 0.001 is parallel); out may be null.
bool SegmentIntersectParam2D(const DVec3& a0, const DVec3& a1, const DVec3& b0, const DVec3& b1, DVec3* out);
// p within sqrt(r2) of the segment s-e.
bool PointNearSegment2D(const DVec3& s, const DVec3& e, const DVec3& p, double r2);
// Foot of the perpendicular from p onto the line (3D); nothing when out is null.
void ClosestPointOnLine(const DVec3& p, const DVec3& origin, const DVec3& direction, DVec3* out);
// Distance of p from the segment starting at s along v, or -1 outside it; the parameter goes to *t when
// given (also when out of range). v must not be zero.
double PointSegmentDistance(const DVec3& v, const DVec3& s, const DVec3& p, double* t);
// Squared distance of q from segment p0-p1, or -1 when its projection falls outside.
double PointSegmentDistanceSquared(const DVec3& p0, const DVec3& p1, const DVec3& q);
// Moves the 2D centre by a random offset in the ring (draws from the C library's rand()).
void RandomPointInRing(DVec3& centre, double inner, double outer);
// The later time at which a body at start.z with vertical speed velocity.z under 980 units/s^2 reaches
// target.z; -1 when it never does.
void FallTime(const DVec3& start, const DVec3& target, const DVec3& velocity, double& out);
// velocity.x, .y = (to - from) / dt, .z kept; returns |velocity|. dt = 0 returns 0, velocity unchanged.
double HorizontalVelocity(const DVec3& from, const DVec3& to, double dt, DVec3& velocity);
// p = M p with the upper-left 3x3 of an engine matrix (column vectors).
void RotateByMatrix(DVec3& p, const V3DMATRIX& m);
// p = origin + Rz(z) Ry(x) Rx(y) p, angles in tenths, through the engine's rotation builders.
void LocalToWorld(DVec3& p, const DVec3& angles, const DVec3& origin);
// p = Rx(y) Ry(x) Rz(z) (p - origin).
void WorldToLocal(DVec3& p, const DVec3& angles, const DVec3& origin);

float FloatAcos(float x);
// Euclid's loop; Gcd(a, 0) is a.
int Gcd(int a, int b);
// The current UTC time in seconds since 1 January 1601.
double SystemTimeSeconds();

// Reads (reading) or writes x, y, z as three little-endian doubles, one element per transfer. 1 when all three
// transferred, 0 at the first one that did not (those before it stay transferred) or for a null file.
int SerializeDVec3(VFFILE* file, DVec3& v, bool reading);
inline uint32_t PackWords(uint16_t low, uint16_t high) {
    return (static_cast<uint32_t>(high) << 16) | low;
}
inline uint16_t HighWord(uint32_t v) {
    return static_cast<uint16_t>(v >> 16);
}
inline uint16_t LowWord(uint32_t v) {
    return static_cast<uint16_t>(v & 0xFFFF);
}

}  // namespace velmora::math
