// Box growth and centres, planes, triangle normals and the oriented box overlap test.
#include "math/bounds.h"

#include <cmath>

namespace velmora::math {

// Grows axis-aligned boxes by points, finds their centres, builds planes and triangle normals, and
// tests two oriented boxes for overlap. A box needs Reset before its first AddPoint, because a
// default box already contains the origin. The float centre, the plane distance and the overlap
// test are worked out in double to limit rounding.
void DBox::AddPoint(const TVector3<double>& p) {
    // The lower and upper tests are independent because the first point after Reset must set both:
    // 5 is below DBL_MAX and also above -DBL_MAX.
    if (minX > p.x)
        minX = p.x;
    if (minY > p.y)
        minY = p.y;
    if (minZ > p.z)
        minZ = p.z;
    if (p.x >= maxX)
        maxX = p.x;
    if (p.y >= maxY)
        maxY = p.y;
    if (p.z >= maxZ)
        maxZ = p.z;
}

void DBox::Centre(TVector3<double>& out) const {
    out = TVector3<double>(minX + (maxX - minX) * 0.5, minY + (maxY - minY) * 0.5, minZ + (maxZ - minZ) * 0.5);
}

void FBox::AddPoint(const TVector3<float>& p) {
    if (minX > p.x)
        minX = p.x;
    if (minY > p.y)
        minY = p.y;
    if (minZ > p.z)
        minZ = p.z;
    if (p.x >= maxX)
        maxX = p.x;
    if (p.y >= maxY)
        maxY = p.y;
    if (p.z >= maxZ)
        maxZ = p.z;
}

void FBox::Centre(TVector3<float>& out) const {
    // A box fresh from Reset gives 0 here, which looks like a real centre, so test min <= max
    // beforehand.
    auto mid = [](double lo, double hi) { return static_cast<float>(lo + (hi - lo) * 0.5); };
    out = TVector3<float>(mid(minX, maxX), mid(minY, maxY), mid(minZ, maxZ));
}

void MakePlane(const TVector3<float>& n, const TVector3<float>& p, Plane& out) {
    // For n = (0, 0, 1) and p = (3, 4, 5) this is 5, so d = -5 and n . q + d is 0 for a point q on
    // the plane.
    const double np = static_cast<double>(n.x) * p.x + static_cast<double>(n.y) * p.y + static_cast<double>(n.z) * p.z;
    out.nx = n.x;
    out.ny = n.y;
    out.nz = n.z;
    out.d = static_cast<float>(-np);
    out.negD = static_cast<float>(np);
}

void TriangleNormal(const TVector3<float>& a, const TVector3<float>& b, const TVector3<float>& c,
                    TVector3<float>& out) {
    // The vertex order decides the side: (0,0,0), (1,0,0), (1,1,0) gives (0, 0, 1). Points on one
    // line give a zero vector.
    out = (b - a).Cross(c - b);
}

bool BoxesOverlap(const FBox& A, const FBox& B, const float* ra, const float* rb) {
    if (!ra || !rb)
        return false;
    const double a[3] = {A.maxX - static_cast<double>(A.minX), A.maxY - static_cast<double>(A.minY),
                         A.maxZ - static_cast<double>(A.minZ)};
    const double b[3] = {B.maxX - static_cast<double>(B.minX), B.maxY - static_cast<double>(B.minY),
                         B.maxZ - static_cast<double>(B.minZ)};
    // The centres come straight from the corners, so each matrix turns its box about the box's own
    // centre.
    const double ca[3] = {A.minX + a[0] / 2, A.minY + a[1] / 2, A.minZ + a[2] / 2};
    const double cb[3] = {B.minX + b[0] / 2, B.minY + b[1] / 2, B.minZ + b[2] / 2};
    const double d[3] = {cb[0] - ca[0], cb[1] - ca[1], cb[2] - ca[2]};
    double T[3], C[3][3], absC[3][3];
    for (int i = 0; i < 3; ++i) {
        // T is the centre gap along A's axes and C holds the dot products of A's axes with B's.
        // The rows must have unit length for the radii to be comparable.
        T[i] = ra[i * 4] * d[0] + ra[i * 4 + 1] * d[1] + ra[i * 4 + 2] * d[2];
        for (int j = 0; j < 3; ++j) {
            C[i][j] = static_cast<double>(ra[i * 4]) * rb[j * 4] + static_cast<double>(ra[i * 4 + 1]) * rb[j * 4 + 1] +
                      static_cast<double>(ra[i * 4 + 2]) * rb[j * 4 + 2];
            absC[i][j] = std::fabs(C[i][j]);
        }
    }
    // The axes of A.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(T[i]) > a[i] + b[0] * absC[i][0] + b[1] * absC[i][1] + b[2] * absC[i][2])
            return false;
    // The axes of B.
    for (int j = 0; j < 3; ++j) {
        const double t = T[0] * C[0][j] + T[1] * C[1][j] + T[2] * C[2][j];
        if (std::fabs(t) > b[j] + a[0] * absC[0][j] + a[1] * absC[1][j] + a[2] * absC[2][j])
            return false;
    }
    // The nine cross products A_i x B_j.
    for (int i = 0; i < 3; ++i) {
        // i1 and i2 are the two axes other than i. For parallel axes both sides become 0, and the
        // strict comparison keeps that from counting as a gap.
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const double lhs = std::fabs(T[i2] * C[i1][j] - T[i1] * C[i2][j]);
            const double rhs = a[i1] * absC[i2][j] + a[i2] * absC[i1][j] + b[j1] * absC[i][j2] + b[j2] * absC[i][j1];
            if (lhs > rhs)
                return false;
        }
    }
    return true;
}

}  // namespace velmora::math
