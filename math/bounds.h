// Axis-aligned boxes (double and float) that grow by points, the plane record, triangle normals and the
// separating-axis overlap test of two oriented boxes, for the game's maths.
#pragma once

#include <cfloat>

#include "math/vector.h"

namespace velmora::math {

// min x, y, z then max x, y, z. A reset box has min > max until the first point arrives.
struct DBox {
    double minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;

    void Reset() {
        minX = minY = minZ = DBL_MAX;
        maxX = maxY = maxZ = -DBL_MAX;
    }
    void AddPoint(const TVector3<double>& p);
    void AddPoint(const TVector3<float>& p) { AddPoint(TVector3<double>(p)); }
    // min + (max - min) / 2; meaningless for a box that never grew (callers test min <= max first).
    void Centre(TVector3<double>& out) const;
};

struct FBox {
    float minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;

    void Reset() {
        minX = minY = minZ = FLT_MAX;
        maxX = maxY = maxZ = -FLT_MAX;
    }
    void AddPoint(const TVector3<float>& p);
    // Computed in double and rounded.
    void Centre(TVector3<float>& out) const;
};

// Normal (not necessarily unit), d = -(n . p) and its negation n . p, in this order.
struct Plane {
    float nx = 0, ny = 0, nz = 0, d = 0, negD = 0;
};

void MakePlane(const TVector3<float>& n, const TVector3<float>& p, Plane& out);
// (b - a) x (c - b), right-handed, not normalised.
void TriangleNormal(const TVector3<float>& a, const TVector3<float>& b, const TVector3<float>& c, TVector3<float>& out);
// Separating-axis test of two oriented boxes. ra and rb point at 4x4 float matrices stored row-major
// (rows four floats apart) whose upper-left 3x3 rows are the box axes. The FULL edge lengths serve as
// the radii (so boxes count as overlapping up to twice their true reach); touching boxes overlap.
bool BoxesOverlap(const FBox& a, const FBox& b, const float* ra, const float* rb);

}  // namespace velmora::math
