// Double-precision vector, angle, intersection, distance and transform helpers.
#include "math/dgeometry.h"

#include <cmath>
#include <cstdlib>

#include "core/file_layer.h"
#include "platform/os/byte_order.h"
#include "platform/os/time_source.h"

namespace velmora::math {

namespace {

// The ten-digit pi these helpers have always used for their unit conversions.
constexpr double kPi10 = 3.1415926535;
// The degree and tenths versions of a helper share one body. A factor from here must be paired
// with the matching full turn, 360 or 3600, or the wrapping goes wrong.
constexpr double kDegPerRad = 180.0 / kPi10;
constexpr double kTenthsPerRad = 1800.0 / kPi10;

void AnglesOf(const DVec3& d, double unitsPerRad, double turn, DVec3& out) {
    const double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Catching NaN here keeps it out of the angles, where the range tests below would let it pass.
    if (len == 0 || std::isnan(len)) {
        out = DVec3();
        return;
    }
    // The second argument is the full length, so (0, 0, 5) gives atan2(5, 5), a pitch of 45
    // degrees.
    double pitch = std::atan2(d.z, len) * unitsPerRad;
    double heading = std::atan2(d.y, d.x) * unitsPerRad;
    if (heading < 0)
        heading += turn;
    if (pitch < 0)
        pitch += turn;
    // A tiny negative angle plus a full turn can round to exactly the turn. This step brings it
    // back to 0 and keeps the range half-open.
    if (heading >= turn)
        heading -= turn;
    if (pitch >= turn)
        pitch -= turn;
    out = DVec3(0, pitch, heading);
}

void DirectionOf(const DVec3& angles, double radPerUnit, DVec3& out) {
    // Scaling the horizontal part by cos p keeps the length at 1. Heading 90 with pitch 0 gives
    // (0, 1, 0), apart from rounding.
    const double p = angles.y * radPerUnit, h = angles.z * radPerUnit;
    out = DVec3(std::cos(h) * std::cos(p), std::sin(h) * std::cos(p), std::sin(p));
}

void Wrap(DVec3& a, double turn) {
    // At most one turn is added or removed, so inputs must lie near the range: -30 becomes 330,
    // but 800 only comes down to 440.
    for (int i = 0; i < 3; ++i)
        if (a[i] < 0)
            a[i] += turn;
    for (int i = 0; i < 3; ++i)
        if (a[i] >= turn)
            a[i] -= turn;
}

void Difference(const DVec3& a, const DVec3& b, double turn, DVec3& out) {
    DVec3 d = a - b;
    Wrap(d, turn);
    // Takes the short way round: 350 - 10 = 340 becomes -20, and 10 - 350 = -340 wraps to 20.
    // Exactly half a turn stays positive.
    for (int i = 0; i < 3; ++i)
        if (d[i] > turn / 2)
            d[i] -= turn;
    out = d;
}

// The line-line formula of LineIntersect2D on four points.
bool IntersectLines(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4, double& ox,
                    double& oy) {
    // This is the cross product of the two directions, so it shrinks with their lengths as well as
    // with the angle between them. On a false return ox and oy are not set.
    const double den = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
    if (std::fabs(den) < 1e-8)
        return false;
    const double A = x1 * y2 - y1 * x2, B = x3 * y4 - y3 * x4;
    ox = (A * (x3 - x4) - (x1 - x2) * B) / den;
    oy = (A * (y3 - y4) - (y1 - y2) * B) / den;
    return true;
}

// The bounds may come in either order, since a segment can run towards smaller coordinates.
bool InRange(double v, double a, double b) {
    return v >= (a < b ? a : b) && v <= (a < b ? b : a);
}

// out = M p with the upper-left 3x3 of m, in double.
DVec3 Mul3(const V3DMATRIX& m, const DVec3& p) {
    // Rows are four floats apart, and the skipped fourth element keeps any translation out of the
    // result.
    const float* e = m.m;
    return DVec3(e[0] * p.x + e[1] * p.y + e[2] * p.z, e[4] * p.x + e[5] * p.y + e[6] * p.z,
                 e[8] * p.x + e[9] * p.y + e[10] * p.z);
}

}  // namespace

void DVec3Sub(const DVec3& a, const DVec3& b, DVec3& out) {
    out = a - b;
}

void DVec3Cross(const DVec3& a, const DVec3& b, DVec3& out) {
    out = a.Cross(b);
}

double DVec3Dot(const DVec3& a, const DVec3& b) {
    return a.Dot(b);
}

double DVec3Length(const DVec3& v) {
    return std::sqrt(v.Dot(v));
}

double DVec2Length(const DVec3& v) {
    return std::sqrt(DVec2LengthSquared(v));
}

double DVec2LengthSquared(const DVec3& v) {
    return v.x * v.x + v.y * v.y;
}

double DVec3Distance(const DVec3& a, const DVec3& b) {
    return DVec3Length(a - b);
}

double DVec3DistanceSquared(const DVec3& a, const DVec3& b) {
    const DVec3 d = a - b;
    return d.Dot(d);
}

double DVec2Distance(const DVec3& a, const DVec3& b) {
    return std::sqrt(DVec2DistanceSquared(a, b));
}

double DVec2DistanceSquared(const DVec3& a, const DVec3& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

double DVec2Manhattan(const DVec3& a, const DVec3& b) {
    return std::fabs(a.y - b.y) + std::fabs(a.x - b.x);
}

double DVec3LengthRatio(const DVec3& a, const DVec3& b) {
    return DVec3Length(b) / DVec3Length(a);
}

void DVec3Normalize(DVec3& v) {
    const double len = DVec3Length(v);
    // Other helpers rely on a zero vector staying zero here instead of turning into NaN.
    if (len == 0 || std::isnan(len)) {
        v = DVec3();
        return;
    }
    v = v / len;
}

void DVec3Normalized(const DVec3& v, DVec3& out) {
    out = v;
    DVec3Normalize(out);
}

bool DVec3WithinRadius(const DVec3& a, const DVec3& b, double r) {
    // Comparing squares saves the root, but a negative r then acts like its absolute value.
    return DVec3DistanceSquared(a, b) <= r * r;
}

bool DVec2WithinRadius(const DVec3& a, const DVec3& b, double r) {
    return DVec2DistanceSquared(a, b) <= r * r;
}

void AnglesFromPoints(const DVec3& to, const DVec3& from, DVec3& out) {
    // The destination comes first; swapping the arguments turns the heading by half a turn.
    AnglesOf(to - from, kDegPerRad, 360, out);
}

void AnglesFromPointsTenths(const DVec3& to, const DVec3& from, DVec3& out) {
    AnglesOf(to - from, kTenthsPerRad, 3600, out);
}

void AnglesFromDirectionTenths(const DVec3& d, DVec3& out) {
    AnglesOf(d, kTenthsPerRad, 3600, out);
}

void DirectionFromAngles(const DVec3& angles, DVec3& out) {
    DirectionOf(angles, kPi10 / 180, out);
}

void DirectionFromAnglesTenths(const DVec3& angles, DVec3& out) {
    DirectionOf(angles, kPi10 / 1800, out);
}

void WrapAngles(DVec3& a) {
    Wrap(a, 360);
}

void WrapAnglesTenths(DVec3& a) {
    Wrap(a, 3600);
}

void AngleDifference(const DVec3& a, const DVec3& b, DVec3& out) {
    Difference(a, b, 360, out);
}

void AngleDifferenceTenths(const DVec3& a, const DVec3& b, DVec3& out) {
    Difference(a, b, 3600, out);
}

bool LineIntersect2D(const DVec3& p1, const DVec3& d1, const DVec3& p2, const DVec3& d2, DVec3& out) {
    double ox, oy;
    if (!IntersectLines(p1.x, p1.y, p1.x + d1.x, p1.y + d1.y, p2.x, p2.y, p2.x + d2.x, p2.y + d2.y, ox, oy))
        return false;
    // Only x and y are written, so out keeps whatever z the caller had in it.
    out.x = ox;
    out.y = oy;
    return true;
}

bool SegmentIntersect2D(const DVec3& a1, const DVec3& a2, const DVec3& b1, const DVec3& b2, DVec3* out) {
    // Relative to a1, which keeps large world coordinates precise.
    double ox, oy;
    // Collinear segments count as parallel, so they report no intersection even where they
    // overlap.
    if (!IntersectLines(0, 0, a2.x - a1.x, a2.y - a1.y, b1.x - a1.x, b1.y - a1.y, b2.x - a1.x, b2.y - a1.y, ox, oy))
        return false;
    ox += a1.x;
    oy += a1.y;
    // The lines may cross beyond the end of either segment, so the point must lie within the
    // extents of both.
    if (!InRange(ox, a1.x, a2.x) || !InRange(oy, a1.y, a2.y) || !InRange(ox, b1.x, b2.x) || !InRange(oy, b1.y, b2.y))
        return false;
    if (out) {
        out->x = ox;
        out->y = oy;
    }
    return true;
}

bool SegmentIntersectParam2D(const DVec3& a0, const DVec3& a1, const DVec3& b0, const DVec3& b1, DVec3* out) {
    const double den = (b1.y - b0.y) * (a1.x - a0.x) - (a1.y - a0.y) * (b1.x - b0.x);
    if (-0.001 < den && den < 0.001)
        return false;
    // ua and ub are the fractions along a and b where they meet. For a from (0,0) to (4,0) and b
    // from (1,-1) to (1,1), den is 8, ua = 2/8 = 0.25 and ub = 4/8 = 0.5, so the point is (1, 0).
    const double ua = ((b1.x - b0.x) * (a0.y - b0.y) - (b1.y - b0.y) * (a0.x - b0.x)) / den;
    const double ub = ((a1.x - a0.x) * (a0.y - b0.y) - (a1.y - a0.y) * (a0.x - b0.x)) / den;
    if (ua < 0 || ua > 1 || ub < 0 || ub > 1)
        return false;
    if (out) {
        out->x = a0.x + ua * (a1.x - a0.x);
        out->y = a0.y + ua * (a1.y - a0.y);
    }
    return true;
}

bool PointNearSegment2D(const DVec3& s, const DVec3& e, const DVec3& p, double r2) {
    const double dx = e.x - s.x, dy = e.y - s.y;
    // k is the projection of p scaled by the squared length dd, so the end tests need no division.
    // With s = (0,0), e = (4,0) and p = (5,3), k = 20 exceeds dd = 16 and e is the nearest point,
    // at squared distance 10. If s equals e, both are 0 and the k >= dd case avoids dividing by
    // zero.
    const double k = dx * (p.x - s.x) + dy * (p.y - s.y);
    const double dd = dx * dx + dy * dy;
    double cx, cy;
    if (k < 0) {
        cx = s.x;
        cy = s.y;
    } else if (k >= dd) {
        cx = e.x;
        cy = e.y;
    } else {
        cx = s.x + (k / dd) * dx;
        cy = s.y + (k / dd) * dy;
    }
    const double qx = p.x - cx, qy = p.y - cy;
    return qx * qx + qy * qy <= r2;
}

void ClosestPointOnLine(const DVec3& p, const DVec3& origin, const DVec3& direction, DVec3* out) {
    if (!out)
        return;
    // Works on a normalised copy, so direction may have any length. A zero direction gives origin
    // itself.
    DVec3 u = direction;
    DVec3Normalize(u);
    *out = origin + u * (p - origin).Dot(u);
}

double PointSegmentDistance(const DVec3& v, const DVec3& s, const DVec3& p, double* t) {
    const DVec3 ps = p - s;
    const double param = v.Dot(ps) / v.Dot(v);
    if (t)
        *t = param;
    // A point beyond the ends is refused, not measured to the nearer end as in PointNearSegment2D.
    // A real distance is never negative, so -1 is unambiguous.
    if (param < 0 || param > 1)
        return -1;
    DVec3 u = v;
    DVec3Normalize(u);
    return DVec3Length(u * u.Dot(ps) - ps);
}

double PointSegmentDistanceSquared(const DVec3& p0, const DVec3& p1, const DVec3& q) {
    const DVec3 d = p1 - p0;
    // t is the fraction of the way from p0 to p1. The two must differ, because their squared
    // distance is the divisor.
    const double t = (q - p0).Dot(d) / d.Dot(d);
    if (t < 0 || t > 1)
        return -1;
    return DVec3DistanceSquared(p0 + d * t, q);
}

void RandomPointInRing(DVec3& centre, double inner, double outer) {
    // The angle falls on multiples of 20 degrees: (rand() mod 360) * 50 / 360 * 50 * 2 pi, pi in single precision.
    const int steps = (std::rand() % 360) * 50;
    const double angle = steps / 360.0 * 50 * 2 * static_cast<double>(3.1415927f);
    // The ring width is cut to whole units, so a width below 1 leaves the centre where it is. The
    // square root below spreads points evenly over area when inner is 0; for inner 10 and outer
    // 14, a draw of 1 gives sqrt(1/4) * 4 + 10 = 12.
    const int n = static_cast<int>(outer - inner);
    if (n == 0 || std::fabs(outer) < 0.01)
        return;
    // A negative n (outer below inner) still divides without fault: rand() mod n keeps rand()'s sign.
    const double r = std::sqrt(static_cast<double>(std::rand() % n) / n) * n + inner;
    centre.x += std::cos(angle) * r;
    centre.y += std::sin(angle) * r;
}

void FallTime(const DVec3& start, const DVec3& target, const DVec3& velocity, double& out) {
    const double v = velocity.z;
    // 1960 is twice the 980 of gravity, from solving the fall equation for time. A drop of 490
    // from rest gives 1960 * 490 = 960400, whose root is 980, so t2 = -980 / -980 = 1 second.
    const double radicand = v * v + 1960 * (start.z - target.z);
    if (radicand < 0) {
        // The body turns before it reaches the target height: there is no time.
        out = -1;
        return;
    }
    const double root = std::sqrt(radicand);
    const double t1 = (root - v) / -980.0, t2 = (-v - root) / -980.0;
    out = t2 > t1 ? t2 : t1;
}

double HorizontalVelocity(const DVec3& from, const DVec3& to, double dt, DVec3& velocity) {
    if (dt == 0)
        return 0;
    velocity.x = (to.x - from.x) / dt;
    velocity.y = (to.y - from.y) / dt;
    // The length includes the z already in velocity, so the result is the horizontal speed only
    // when that z is 0.
    return DVec3Length(velocity);
}

void RotateByMatrix(DVec3& p, const V3DMATRIX& m) {
    p = Mul3(m, p);
}

void LocalToWorld(DVec3& p, const DVec3& angles, const DVec3& origin) {
    V3DMATRIX rx, ry, rz, rzy, r;
    V3D_MatRotationX(&rx, static_cast<float>(angles.y));
    V3D_MatRotationY(&ry, static_cast<float>(angles.x));
    V3D_MatRotationZ(&rz, static_cast<float>(angles.z));
    // With column vectors the rightmost factor acts first, so the point turns about X, then Y,
    // then Z. Only the rotation is in float; the point and origin stay in double, which keeps
    // large world coordinates precise.
    V3D_MathEntries.MatMultiplyAffine(&rz, &ry, &rzy);
    V3D_MathEntries.MatMultiplyAffine(&rzy, &rx, &r);
    p = origin + Mul3(r, p);
}

void WorldToLocal(DVec3& p, const DVec3& angles, const DVec3& origin) {
    V3DMATRIX rx, ry, rz, rxy, r;
    V3D_MatRotationX(&rx, static_cast<float>(angles.y));
    V3D_MatRotationY(&ry, static_cast<float>(angles.x));
    V3D_MatRotationZ(&rz, static_cast<float>(angles.z));
    V3D_MathEntries.MatMultiplyAffine(&rx, &ry, &rxy);
    V3D_MathEntries.MatMultiplyAffine(&rxy, &rz, &r);
    // The origin is subtracted before rotating, so the rotation acts on a small offset and not on
    // a full world position.
    p = Mul3(r, p - origin);
}

float FloatAcos(float x) {
    // An argument even slightly outside [-1, 1] gives NaN, so callers must clamp rounded dot
    // products.
    return static_cast<float>(std::acos(static_cast<double>(x)));
}

int Gcd(int a, int b) {
    // Each remainder is smaller in size than b, so the loop ends: (12, 18), (18, 12), (12, 6), (6,
    // 0) gives 6. Remainders keep the dividend's sign, so negative input can give a negative
    // result: Gcd(4, -6) is -2.
    while (b != 0) {
        // INT_MIN % -1 traps on x86; its remainder is 0 anyway.
        const int r = b == -1 ? 0 : a % b;
        a = b;
        b = r;
    }
    return a;
}

int SerializeDVec3(VFFILE* file, DVec3& v, bool reading) {
    if (!file)
        return 0;
    double* parts[3] = {&v.x, &v.y, &v.z};
    for (double* part : parts) {
        uint8_t bytes[8];
        if (reading) {
            // The component is assigned only after its 8 bytes have arrived, so a failed read
            // leaves its old value.
            if (VF_Read(bytes, 8, 1, file) != 1)
                return 0;
            *part = os::LoadLEDouble(bytes);
        } else {
            os::StoreLEDouble(bytes, *part);
            if (VF_Write(bytes, 8, 1, file) != 1)
                return 0;
        }
    }
    return 1;
}

double SystemTimeSeconds() {
    // The file time counts steps of 100 ns, so 10,000,000 of them make one second.
    return static_cast<double>(os::UtcFileTime()) * 1e-7;
}

}  // namespace velmora::math
