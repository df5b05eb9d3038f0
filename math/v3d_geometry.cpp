// The engine's geometric tests: cone-sphere, box, rectangle, segment-line, ray-box, ray-sphere, ray-plane.
#include "math/v3d_geometry.h"

#include <cmath>

#include "math/v3d_math.h"

namespace {

// Decides whether simple shapes touch and, for the ray, segment and box-intersection tests, where.
// The cone-sphere and ray-box entry points only check pointers and gather their input, then hand
// over to one shared routine, so the single- and double-precision forms follow the same steps. The
// other tests do their work in place. A cone has to pass through its init function before it is
// tested, because the test reads the stored sine and cosine terms and not the angle. No state is
// kept between calls.
inline double Dot3(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The cone test on widened values; apex K, unit axis A, centre C, radius r.
int ConeSphere(const double* K, const double* A, double sin2, double cos2, double invSin, const double* C, double r,
               double r2) {
    // Move the apex back so that the widened cone touches every sphere that touches the real one.
    const double back = r * invSin;
    // U is the apex moved back by r/sin, which shifts the cone's side outwards by exactly r. With
    // a half-angle of 30 degrees and r = 2 the shift is 4, and 4 * 0.5 = 2.
    const double U[3] = {K[0] - A[0] * back, K[1] - A[1] * back, K[2] - A[2] * back};
    const double D[3] = {C[0] - U[0], C[1] - U[1], C[2] - U[2]};
    const double ad = Dot3(A, D);
    // This compares the cosine of the angle at U with that of the half-angle, squared to avoid a
    // root. Squaring loses the sign, so a centre behind U has to be rejected first.
    if (ad <= 0 || ad * ad < Dot3(D, D) * cos2)
        return 0;
    const double E[3] = {C[0] - K[0], C[1] - K[1], C[2] - K[2]};
    // f is how far the centre lies behind the real apex K. The widened cone has a sharp tip behind
    // K that lets in spheres which are too far away. With 30 degrees and r = 1, a centre 1.5
    // straight behind K is still in front of U, which lies 2 behind, but ee = 2.25 exceeds r2 = 1
    // and the answer is 0.
    const double f = -Dot3(A, E);
    const double ee = Dot3(E, E);
    // Behind the apex, where the apex is the nearest point of the cone: a plain distance test.
    if (f > 0 && f * f >= ee * sin2)
        return ee <= r2 ? 1 : 0;
    return 1;
}

// Finds, for each axis, the face the origin lies beyond and the ray parameter at which that face's
// plane is reached. The largest parameter gives the only possible entry point, which is then
// checked against the box on the other two axes.
template <typename T>
int RayBox(T* hitOut, const T* O, const float* Dir, const T (&mn)[3], const T (&mx)[3], T* tOut) {
    T hit[3] = {0, 0, 0};
    bool outside[3];
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        outside[i] = true;
        if (mn[i] > O[i]) {
            hit[i] = mn[i];
        } else if (O[i] > mx[i]) {
            hit[i] = mx[i];
        } else {
            // The bounds are inclusive, so an origin lying on a face counts as inside on that
            // axis.
            outside[i] = false;
        }
        if (outside[i])
            inside = false;
    }
    if (inside) {
        if (hitOut)
            for (int i = 0; i < 3; ++i)
                hitOut[i] = O[i];
        if (tOut)
            *tOut = 0;
        return 1;
    }
    T t[3];
    // -1 marks an axis that cannot supply the entry face, because the origin is already between
    // its faces or the ray runs parallel to them. A parallel axis with the origin outside is still
    // rejected below, since its coordinate never moves into range.
    for (int i = 0; i < 3; ++i)
        t[i] = (outside[i] && Dir[i] != 0) ? (hit[i] - O[i]) / static_cast<T>(Dir[i]) : T(-1);
    // The ray is in the box only once it has passed every face plane it started beyond, hence the
    // largest parameter. For the box 0..1, origin (-1, -2, 0.5) and direction (1, 1, 0), t is (1,
    // 2, -1): y wins and the hit is (1, 0, 0.5).
    int best = 0;
    if (t[1] > t[best])
        best = 1;
    if (t[2] > t[best])
        best = 2;
    if (t[best] < 0)
        return 0;
    // The parameter is stored before the remaining axes are checked, so it means something only
    // when the result is 1. The hit point is written only on success.
    if (tOut)
        *tOut = t[best];
    for (int i = 0; i < 3; ++i) {
        // The winning axis keeps the face coordinate itself; recomputing it from t could round it
        // off the face.
        if (i == best)
            continue;
        hit[i] = O[i] + t[best] * static_cast<T>(Dir[i]);
        if (hit[i] < mn[i] || hit[i] > mx[i])
            return 0;
    }
    if (hitOut)
        for (int i = 0; i < 3; ++i)
            hitOut[i] = hit[i];
    return 1;
}

}  // namespace

namespace {

// The angle terms of a cone: half-angle in tenths of a degree, sin^2, cos^2 and 1/sin (1 when the sine is 0).
template <typename Cone>
void FillConeAngle(Cone* out, float halfAngle) {
    const double a = static_cast<float>(halfAngle * V3D_TENTHS_TO_RAD);
    const double s = std::sin(a), c = std::cos(a);
    out->halfAngle = halfAngle;
    out->sin2 = static_cast<float>(s * s);
    out->cos2 = static_cast<float>(c * c);
    // A zero half-angle would divide by zero. With 1 in its place, ConeSphere moves the apex back
    // by just the radius.
    out->invSin = s != 0 ? static_cast<float>(1.0 / s) : 1.0f;
}

template <typename Cone, typename T>
void ConeInit(Cone* out, const T* apex, const float* axis, float halfAngle) {
    // On a null pointer the cone is left unwritten. The axis is copied as given, so the caller
    // must pass it at unit length.
    if (!out || !apex || !axis)
        return;
    for (int i = 0; i < 3; ++i) {
        out->apex[i] = apex[i];
        out->axis[i] = axis[i];
    }
    FillConeAngle(out, halfAngle);
}

}  // namespace

void V3D_ConeInit(V3DCONE* out, const float* apex, const float* axis, float halfAngle) {
    ConeInit(out, apex, axis, halfAngle);
}

void V3D_ConeInitD(V3DCONED* out, const double* apex, const float* axis, float halfAngle) {
    ConeInit(out, apex, axis, halfAngle);
}

int V3D_ConeSphereTestF(const V3DCONE* cone, const V3DSPHERE* sphere) {
    if (!cone || !sphere)
        return 0;
    const double K[3] = {cone->apex[0], cone->apex[1], cone->apex[2]};
    const double A[3] = {cone->axis[0], cone->axis[1], cone->axis[2]};
    const double C[3] = {sphere->centre[0], sphere->centre[1], sphere->centre[2]};
    // The sphere's radius sets how far the cone is widened and radius2 is compared with a squared
    // distance, so whoever fills the record must keep the two in step.
    return ConeSphere(K, A, cone->sin2, cone->cos2, cone->invSin, C, sphere->radius, sphere->radius2);
}

int V3D_ConeSphereTest(const V3DCONED* cone, const V3DSPHERED* sphere) {
    if (!cone || !sphere)
        return 0;
    const double A[3] = {cone->axis[0], cone->axis[1], cone->axis[2]};
    return ConeSphere(cone->apex, A, cone->sin2, cone->cos2, cone->invSin, sphere->centre, sphere->radius,
                      sphere->radius2);
}

int V3D_BoxOverlap(const float* a, const float* b) {
    if (!a || !b)
        return 0;
    for (int i = 0; i < 3; ++i)
        if (a[i] > b[i + 3] || b[i] > a[i + 3])
            return 0;
    return 1;
}

int V3D_BoxIntersection(const float* a, float* out, const float* b) {
    if (!a || !b || !out)
        return 0;
    // After this check no minimum picked below can exceed its maximum. Boxes that merely touch
    // give a result of zero thickness.
    if (!V3D_BoxOverlap(a, b))
        return 0;
    float r[6];
    for (int i = 0; i < 3; ++i) {
        r[i] = a[i] > b[i] ? a[i] : b[i];
        r[i + 3] = a[i + 3] < b[i + 3] ? a[i + 3] : b[i + 3];
    }
    for (int i = 0; i < 6; ++i)
        out[i] = r[i];
    return 1;
}

int V3D_Rect2dOverlap(const double* a, const double* b) {
    if (!a || !b)
        return 0;
    for (int i = 0; i < 2; ++i)
        if (a[i] > b[i + 2] || b[i] > a[i + 2])
            return 0;
    return 1;
}

int V3D_SegmentLineIntersect2D(const float* a1, const float* a2, const float* b1, const float* b2, float* out) {
    if (!a1 || !a2 || !b1 || !b2)
        return 0;
    const float dax = a2[0] - a1[0], day = a2[1] - a1[1];
    const float dbx = b2[0] - b1[0], dby = b2[1] - b1[1];
    // den is the cross product of the two directions, so it shrinks with their lengths as well as
    // with the angle between them.
    const float den = static_cast<float>(static_cast<double>(dby) * dax - static_cast<double>(day) * dbx);
    if (std::fabs(den) < 0.001f)
        return 0;
    // u is the position along a1-a2 as a fraction. For (0,0)-(4,0) against the line through (1,-1)
    // and (1,1), den = 8 and u = 2/8 = 0.25, which gives the point (1, 0). The position along b is
    // not computed, as that line has no ends.
    const float u = static_cast<float>(
        (static_cast<double>(a1[1] - b1[1]) * dbx - static_cast<double>(dby) * (a1[0] - b1[0])) / den);
    if (u < -0.000001f || u > 1.000001f)
        return 0;
    if (out) {
        out[0] = static_cast<float>(a1[0] + static_cast<double>(u) * dax);
        out[1] = static_cast<float>(a1[1] + static_cast<double>(u) * day);
    }
    return 1;
}

int V3D_RayBoxIntersect(float* hit, const float* origin, const float* dir, float minX, float minY, float minZ,
                        float maxX, float maxY, float maxZ, float* t) {
    if (!origin || !dir)
        return 0;
    const float mn[3] = {minX, minY, minZ}, mx[3] = {maxX, maxY, maxZ};
    return RayBox<float>(hit, origin, dir, mn, mx, t);
}

int V3D_RayBoxIntersectD(double* hit, const double* origin, const float* dir, double minX, double minY, double minZ,
                         double maxX, double maxY, double maxZ, double* t) {
    if (!origin || !dir)
        return 0;
    const double mn[3] = {minX, minY, minZ}, mx[3] = {maxX, maxY, maxZ};
    return RayBox<double>(hit, origin, dir, mn, mx, t);
}

int V3D_RaySphereIntersect(const float* origin, const float* dir, float maxDistance, const float* centre, float radius,
                           float* hit, float* distance) {
    if (!origin || !dir || !centre)
        return 0;
    const double O[3] = {origin[0], origin[1], origin[2]}, D[3] = {dir[0], dir[1], dir[2]};
    const double L[3] = {centre[0] - O[0], centre[1] - O[1], centre[2] - O[2]};
    const double r = radius, m = maxDistance;
    const double ll = Dot3(L, L);
    if (r * r >= ll) {
        if (hit)
            for (int i = 0; i < 3; ++i)
                hit[i] = origin[i];
        if (distance)
            *distance = 0;
        return 1;
    }
    // With a unit direction, tc is the distance along the ray to the point nearest the centre.
    const double tc = Dot3(D, L);
    // Behind the origin, or the sphere's near side already beyond the maximum distance.
    if (tc <= 0 || r < tc - m)
        return 0;
    // ll - tc*tc is the squared distance from the centre to the ray's line, so q is the squared
    // half-length of the chord. With origin 0, direction x, centre (5, 3, 0) and r = 5: tc = 5, q
    // = 25 - (34 - 25) = 16 and t = 5 - 4 = 1.
    const double q = r * r - (ll - tc * tc);
    if (q < 0)
        return 0;
    const double t = tc - std::sqrt(q);
    if (m < t)
        return 0;
    if (hit)
        for (int i = 0; i < 3; ++i)
            hit[i] = static_cast<float>(O[i] + D[i] * t);
    if (distance)
        *distance = static_cast<float>(t);
    return 1;
}

int V3D_RayPlaneIntersectD(const V3DRAYD* ray, const V3DPLANED* plane, double* hit, double* t) {
    if (!ray || !plane)
        return 0;
    const double n[3] = {plane->normal[0], plane->normal[1], plane->normal[2]};
    const double e = Dot3(n, ray->dir);
    // Only an exactly parallel ray stops here, including one that lies in the plane.
    if (e == 0)
        return 0;
    // Solves n . (origin + t dir) + d = 0 for t. With normal (0, 0, 1), d = -2, origin z = 5 and
    // direction z = -1, t = -(5 - 2) / -1 = 3, which lands on z = 2. The direction need not be
    // unit length; t counts in multiples of it.
    const double param = -(Dot3(n, ray->origin) + plane->d) / e;
    if (param < 0)
        return 0;
    if (hit) {
        // The hit point uses the parameter rounded to single precision; the parameter itself stays exact.
        const double tf = static_cast<float>(param);
        for (int i = 0; i < 3; ++i)
            hit[i] = ray->origin[i] + ray->dir[i] * tf;
    }
    if (t)
        *t = param;
    return 1;
}

void V3D_ConeDirection(const float* dir, float* out) {
    if (!dir || !out)
        return;
    // The sampling offsets inside the cone are both zero, so dir * sqrt(1 - 0 - 0) + u*0 + v*0 is dir.
    for (int i = 0; i < 3; ++i)
        out[i] = dir[i];
}
