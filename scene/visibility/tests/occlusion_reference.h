// A per-pixel reference rasteriser for the occlusion buffer tests and benchmark: the same 28.4 vertices, then for every
// pixel centre three 64-bit edge functions with top-left ties and the depth plane evaluated in double.
#pragma once

#include <cmath>
#include <cstdint>

namespace occref {

struct Fixed {
    int64_t X, Y;
    double z;
};

inline Fixed ToFixed(const float* p) {
    return Fixed{int64_t(std::nearbyint(16.0 * (double(p[0]) - 0.5))),
                 int64_t(std::nearbyint(16.0 * (double(p[1]) - 0.5))), double(p[2])};
}

// Keeps min(stored, z) at every pixel of the width x height buffer whose centre the triangle covers. Vertices are
// assumed finite and within a few thousand pixels.
inline void FillTriangle(float* depth, int width, int height, const float* pa, const float* pb, const float* pc) {
    const Fixed v[3] = {ToFixed(pa), ToFixed(pb), ToFixed(pc)};
    const int64_t area = (v[1].X - v[0].X) * (v[2].Y - v[0].Y) - (v[1].Y - v[0].Y) * (v[2].X - v[0].X);
    if (area == 0)
        return;
    // Edge k runs from vertex k to vertex k + 1; E(X, Y) = (Xq - Xp)(Y - Yp) - (Yq - Yp)(X - Xp). The interior has the
    // sign of E at the opposite vertex. A sample on an edge counts when the edge is a left edge (interior at larger X)
    // or a top edge (horizontal, interior at larger Y, screen y growing downwards).
    int64_t ex[3], ey[3];
    int sign[3];
    bool tieIn[3];
    for (int k = 0; k < 3; ++k) {
        const Fixed &p = v[k], &q = v[(k + 1) % 3], &r = v[(k + 2) % 3];
        ex[k] = q.X - p.X;
        ey[k] = q.Y - p.Y;
        const int64_t s = ex[k] * (r.Y - p.Y) - ey[k] * (r.X - p.X);
        sign[k] = s > 0 ? 1 : -1;
        if (ey[k] != 0)
            tieIn[k] = (sign[k] > 0) == (-ey[k] > 0);
        else
            tieIn[k] = (sign[k] > 0) == (ex[k] > 0);
    }
    // The depth plane from the fixed coordinates in pixel units.
    const double dx1 = double(v[1].X - v[0].X) / 16, dy1 = double(v[1].Y - v[0].Y) / 16, dz1 = v[1].z - v[0].z;
    const double dx2 = double(v[2].X - v[0].X) / 16, dy2 = double(v[2].Y - v[0].Y) / 16, dz2 = v[2].z - v[0].z;
    const double det = dx1 * dy2 - dx2 * dy1;
    const double dzdx = (dz1 * dy2 - dz2 * dy1) / det, dzdy = (dz2 * dx1 - dz1 * dx2) / det;
    // Only the pixels of the vertices' bounding box can be covered.
    int64_t minX = v[0].X, maxX = v[0].X, minY = v[0].Y, maxY = v[0].Y;
    for (const Fixed& p : v) {
        minX = p.X < minX ? p.X : minX;
        maxX = p.X > maxX ? p.X : maxX;
        minY = p.Y < minY ? p.Y : minY;
        maxY = p.Y > maxY ? p.Y : maxY;
    }
    auto clampTo = [](int64_t value, int limit) { return int(value < 0 ? 0 : (value > limit ? limit : value)); };
    const int c0 = clampTo(minX / 16 - 1, width), c1 = clampTo(maxX / 16 + 2, width);
    const int r0 = clampTo(minY / 16 - 1, height), r1 = clampTo(maxY / 16 + 2, height);
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
            const int64_t X = 16 * int64_t(c), Y = 16 * int64_t(r);
            bool in = true;
            for (int k = 0; k < 3 && in; ++k) {
                const int64_t e = ex[k] * (Y - v[k].Y) - ey[k] * (X - v[k].X);
                in = e == 0 ? tieIn[k] : ((e > 0) == (sign[k] > 0));
            }
            if (!in)
                continue;
            const float z = float(v[0].z + dzdx * double(X - v[0].X) / 16 + dzdy * double(Y - v[0].Y) / 16);
            float& d = depth[size_t(r) * size_t(width) + size_t(c)];
            if (z < d)
                d = z;
        }
}

}  // namespace occref
