// Solid debug shapes built into a primitive builder: box, sphere, capsule, cylinders, arrow and path ribbon.
#include <cmath>
#include <initializer_list>
#include <vector>

#include "math/spline.h"
#include "platform/gfx/gfx.h"
#include "render/shaders/v3d_debug_draw.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

namespace {

// Builds filled shapes out of polygons and hands them to a primitive builder one polygon at a
// time. A drawer takes its place in double world coordinates, turns it into a camera-relative
// point with Relative, draws nothing when that fails, and then sends its faces through Polygon.
// The sphere lays rings of points between its poles and joins neighbouring rings with Band; the
// capsule is a cylinder side plus two spheres. The path ribbon does its own camera subtraction on
// points sampled from a spline, and also changes the device's cull mode.
constexpr double kPi = 3.14159265358979323846;
constexpr int kCylinderSides = 16;
constexpr int kMaxCylinderSegments = 128;
constexpr int kPathSteps = 8;  // ribbon pieces between two nodes

struct Vec {
    float x, y, z;
};

// The world position relative to the camera; false without builder, camera or position.
bool Relative(V3DPRIM* prim, const V3DCAMERA* camera, const double position[3], Vec* out) {
    // The subtraction runs in double and is narrowed afterwards. Near 1,000,000 a float moves in
    // steps of 0.0625, so narrowing first would make shapes far from the origin jitter.
    if (!prim || !camera || !position)
        return false;
    *out = Vec{float(position[0] - camera->posD[0]), float(position[1] - camera->posD[1]),
               float(position[2] - camera->posD[2])};
    return true;
}

// The colour's red, green and blue times the factor (truncated), alpha kept.
uint32_t Scaled(uint32_t argb, float factor) {
    uint32_t out = argb & 0xFF000000u;
    // The factor has to stay within 0 to 1, since a product above 255 would spill into the channel
    // above. 0xFF808080 at 0.75 gives 128 * 0.75 = 96 per channel, so 0xFF606060.
    for (int shift = 0; shift < 24; shift += 8)
        out |= uint32_t(float((argb >> shift) & 0xFF) * factor) << shift;
    return out;
}

// Sends one polygon in one flat colour. The points must already be relative to the camera, and
// their order is kept, so the caller decides the winding.
void Polygon(V3DPRIM* prim, uint32_t colour, std::initializer_list<Vec> points) {
    V3D_PrimBegin(prim, nullptr, nullptr);
    prim->color = colour;
    for (const Vec& p : points)
        V3D_PrimAddVertex(prim, p.x, p.y, p.z);
    V3D_PrimEnd(prim);
}

Vec Add(const Vec& a, const Vec& b) {
    return Vec{a.x + b.x, a.y + b.y, a.z + b.z};
}

// A ring of latitude of the sphere: its points relative to the centre, upper half.
std::vector<Vec> Ring(float radius, double elevation, int points) {
    std::vector<Vec> ring(static_cast<size_t>(points));
    const double c = std::cos(elevation), s = std::sin(elevation);
    for (int j = 0; j < points; ++j) {
        // The last point stops one step short of the full turn, so the first is not repeated and
        // users of the ring wrap their index with the ring's size.
        const double a = 2.0 * kPi * j / points;
        ring[size_t(j)] = Vec{float(radius * c * std::cos(a)), float(radius * c * std::sin(a)), float(radius * s)};
    }
    return ring;
}

Vec Mirrored(const Vec& v, bool below) {
    return below ? Vec{v.x, v.y, -v.z} : v;
}

// Triangles between two rings: each step along ring a advances ring b in proportion (rounded to nearest). Below the
// centre the rings are mirrored and the triangles turned the other way, so both halves face outward alike.
void Band(V3DPRIM* prim, uint32_t colour, const Vec& centre, const std::vector<Vec>& a, bool aBelow,
          const std::vector<Vec>& b, bool bBelow) {
    const int na = int(a.size()), nb = int(b.size());
    // The band across the middle has one ring above and one below; it already runs from top to
    // bottom like an upper band, so it keeps the unturned order.
    const bool flip = aBelow && bBelow;
    auto tri = [&](const Vec& p, const Vec& q, const Vec& r) {
        if (flip)
            Polygon(prim, colour, {Add(centre, p), Add(centre, r), Add(centre, q)});
        else
            Polygon(prim, colour, {Add(centre, p), Add(centre, q), Add(centre, r)});
    };
    for (int i = 0; i < na; ++i) {
        // One step's j1 is the next step's j0 and the last j1 is nb, so the steps of ring b are
        // each used once. With na = 3 and nb = 7 the ranges are 0 to 2, 2 to 5 and 5 to 7. When a
        // has more points than b, some ranges are empty.
        const int j0 = int(std::lround(double(i) * nb / na)), j1 = int(std::lround(double(i + 1) * nb / na));
        // Mirrored returns by value; binding the result to a const reference keeps that temporary
        // alive until the end of this pass.
        const Vec& ai = Mirrored(a[size_t(i)], aBelow);
        const Vec& an = Mirrored(a[size_t((i + 1) % na)], aBelow);
        // A ring of one point is the pole: ai and an coincide, so this triangle would have no
        // area. The loop below then runs over the whole of ring b and makes a fan.
        if (na > 1)
            tri(ai, an, Mirrored(b[size_t(j0 % nb)], bBelow));
        for (int j = j0; j < j1; ++j)
            tri(an, Mirrored(b[size_t((j + 1) % nb)], bBelow), Mirrored(b[size_t(j % nb)], bBelow));
    }
}

}  // namespace

void DrawDebugBox(const double position[3], V3DCAMERA* camera, V3DPRIM* prim, uint32_t colour, float height,
                  float halfWidth) {
    Vec p;
    if (!Relative(prim, camera, position, &p))
        return;
    // The position is the middle of the base: the box reaches halfWidth to each side in x and y,
    // and rises by height from there.
    const float x0 = p.x - halfWidth, x1 = p.x + halfWidth, y0 = p.y - halfWidth, y1 = p.y + halfWidth;
    const float z0 = p.z, z1 = p.z + height;
    Polygon(prim, colour, {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}});
    Polygon(prim, colour, {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}});
    // Top and bottom keep the full colour, while the sides are darkened by direction, so edges
    // stay visible without any lighting.
    const uint32_t acrossY = Scaled(colour, 0.75f), acrossX = Scaled(colour, 0.5f);
    Polygon(prim, acrossY, {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}});
    Polygon(prim, acrossY, {{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}});
    Polygon(prim, acrossX, {{x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}});
    Polygon(prim, acrossX, {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}});
}

void DrawDebugBoxAt(V3DPRIM* prim, double x, double y, double z, V3DCAMERA* camera, uint32_t colour, float height,
                    float halfWidth) {
    const double position[3] = {x, y, z};
    DrawDebugBox(position, camera, prim, colour, height, halfWidth);
}

void DrawDebugSphere(V3DCAMERA* camera, V3DPRIM* prim, const double centre[3], uint32_t colour, float radius,
                     int segments) {
    Vec c;
    if (!Relative(prim, camera, centre, &c))
        return;
    const int n = segments < 3 ? 3 : segments;
    // With n at least 3 there is at least one ring besides the pole. For n = 16, h is 8 and rings
    // 1 to 7 run from 78.75 down to 11.25 degrees, which leaves the middle band to span 11.25
    // degrees either side of the equator.
    const int h = (n + 1) / 2;
    // Ring 0 is the pole; rings 1 .. h - 1 step down by 180 / n degrees with fewer points near the pole.
    std::vector<std::vector<Vec>> rings;
    rings.push_back({Vec{0, 0, radius}});
    for (int k = 1; k < h; ++k) {
        const double e = kPi / 2 - k * kPi / n;
        const double f = 1.0 - std::cos(e);
        // The point count grows towards the equator. For n = 16, ring 1 has cos(e) = 0.195 and f =
        // 0.805, giving 5.6 and so 5 points; ring 7 gets 15. Fewer than 3 points would enclose no
        // area, hence the lower limit below.
        const int m = int((1.0 - f * f) * n);
        rings.push_back(Ring(radius, e, m < 3 ? 3 : m));
    }
    for (size_t k = 1; k < rings.size(); ++k) {
        Band(prim, colour, c, rings[k - 1], false, rings[k], false);
        Band(prim, colour, c, rings[k - 1], true, rings[k], true);
    }
    // The band across the middle joins the last ring to its mirror (whatever n is, so the sphere is closed).
    Band(prim, colour, c, rings.back(), false, rings.back(), true);
}

void DrawDebugCylinderSide(const double position[3], V3DCAMERA* camera, V3DPRIM* prim, uint32_t colour, float height,
                           float radius) {
    Vec p;
    if (!Relative(prim, camera, position, &p))
        return;
    // Each side covers 22.5 degrees. The tube is left open at both ends; the capsule covers them
    // with its spheres.
    for (int i = 0; i < kCylinderSides; ++i) {
        const double a0 = 2.0 * kPi * i / kCylinderSides, a1 = 2.0 * kPi * (i + 1) / kCylinderSides;
        const float x0 = p.x + radius * float(std::cos(a0)), y0 = p.y + radius * float(std::sin(a0));
        const float x1 = p.x + radius * float(std::cos(a1)), y1 = p.y + radius * float(std::sin(a1));
        Polygon(prim, colour, {{x0, y0, p.z}, {x1, y1, p.z}, {x1, y1, p.z + height}, {x0, y0, p.z + height}});
    }
}

void DrawDebugCapsule(const double position[3], V3DPRIM* prim, V3DCAMERA* camera, uint32_t colour, float height,
                      float radius) {
    // Checked here because the top centre is computed from position below; a null builder or
    // camera is caught by Relative inside the two drawers.
    if (!position)
        return;
    DrawDebugCylinderSide(position, camera, prim, colour, height, radius);
    // Whole spheres sit on both ends of the side, so the capsule reaches one radius past each end:
    // height 60 and radius 16 span -16 to 76 around position z.
    DrawDebugSphere(camera, prim, position, colour, radius, 16);
    const double top[3] = {position[0], position[1], position[2] + height};
    DrawDebugSphere(camera, prim, top, colour, radius, 16);
}

void DrawDebugCylinder(V3DCAMERA* camera, const double position[3], V3DPRIM* prim, uint32_t colour,
                       const V3DMATRIX* matrix, float length, float radius, int axis, int segments) {
    Vec p;
    if (!Relative(prim, camera, position, &p))
        return;
    // The axis and the two that span the circle across it.
    int along, u, v;
    // The axis is given as 1, 2 or 4 for x, y or z; any other value draws nothing.
    switch (axis) {
        case 1:
            along = 0, u = 1, v = 2;
            break;
        case 2:
            along = 1, u = 0, v = 2;
            break;
        case 4:
            along = 2, u = 0, v = 1;
            break;
        default:
            return;
    }
    // The count is held to 3 to 128 sides: 2 becomes 3 and 500 becomes 128.
    const int n = segments < 3 ? 3 : segments > kMaxCylinderSegments ? kMaxCylinderSegments : segments;
    auto point = [&](int i, float offset) {
        // Wrapping i makes point(n, offset) exactly equal to point(0, offset), so the last side
        // meets the first without a rounding gap.
        const double a = 2.0 * kPi * (i % n) / n;
        float local[3] = {};
        local[u] = radius * float(std::cos(a));
        local[v] = radius * float(std::sin(a));
        local[along] = offset;
        float out[3] = {local[0], local[1], local[2]};
        // The matrix is read as rows of four with the translation last. It acts on the local shape
        // before the position is added, so its translation is an offset from position.
        if (matrix)
            for (int r = 0; r < 3; ++r)
                out[r] = matrix->m[4 * r] * local[0] + matrix->m[4 * r + 1] * local[1] +
                         matrix->m[4 * r + 2] * local[2] + matrix->m[4 * r + 3];
        return Vec{p.x + out[0], p.y + out[1], p.z + out[2]};
    };
    for (int i = 0; i < n; ++i)
        Polygon(prim, colour, {point(i, 0), point(i + 1, 0), point(i + 1, length), point(i, length)});
}

void DrawDebugArrow(const double position[3], V3DCAMERA* camera, V3DPRIM* prim, uint32_t colour, int yaw, float width,
                    float height) {
    Vec p;
    if (!Relative(prim, camera, position, &p))
        return;
    // Pointing along +y before the turn: the tip, the right wing, down the shaft and back up to the left wing.
    const float w2 = width / 2, w4 = width / 4;
    // With width 40 the tip is at (0, 20), the wings at (20, 0) and (-20, 0), and the shaft is 20
    // wide and ends at y = -20.
    const float outline[7][2] = {{0, w2}, {w2, 0}, {w4, 0}, {w4, -w2}, {-w4, -w2}, {-w4, 0}, {-w2, 0}};
    // Yaw counts tenths of a degree, 3600 to the full turn. A yaw of 900 takes the tip from (0,
    // 20) to (-20, 0).
    const double a = double(yaw) * kPi / 1800.0;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    Vec top[7], bottom[7];
    for (int i = 0; i < 7; ++i) {
        const float x = outline[i][0] * c - outline[i][1] * s, y = outline[i][0] * s + outline[i][1] * c;
        top[i] = Vec{p.x + x, p.y + y, p.z};
        bottom[i] = Vec{p.x + x, p.y + y, p.z - height};
    }
    const uint32_t opaque = colour | 0xFF000000u;
    // The outline is star-shaped about the tip, so each face is one fan from it.
    Polygon(prim, opaque, {top[0], top[1], top[2], top[3], top[4], top[5], top[6]});
    // The same fan from the tip in reverse order, so this face turns away from the top one.
    Polygon(prim, opaque, {bottom[0], bottom[6], bottom[5], bottom[4], bottom[3], bottom[2], bottom[1]});
    // One factor per outline edge, starting at tip to right wing: the slanted head edges are
    // lightest and the shaft's long sides darkest. The shades belong to the edges, so they turn
    // with the arrow.
    constexpr float kSideShade[7] = {0.8f, 0.6f, 0.55f, 0.6f, 0.55f, 0.6f, 0.84f};
    for (int i = 0; i < 7; ++i) {
        const int j = (i + 1) % 7;
        Polygon(prim, Scaled(opaque, kSideShade[i]), {top[i], bottom[i], bottom[j], top[j]});
    }
}

void DrawDebugPath(V3DCAMERA* camera, V3DPRIM* prim, V3DSPLINE* path, const float* widths, uint32_t colour) {
    // The widths array is read at each node index, so it needs as many entries as the path has
    // nodes.
    if (!prim || !camera || !path || !widths)
        return;
    const int nodes = V3D_SplineGetCount(path);
    if (nodes < 2)
        return;
    // This mode stays set on the device when the function returns.
    V3D_SetCullMode(gfx::CULL_CCW);
    auto at = [&](float key, float out[3]) {
        float pos[4];
        V3D_SplineGetPosition(path, key, pos);
        for (int i = 0; i < 3; ++i)
            out[i] = float(double(pos[i]) - camera->posD[i]);
    };
    float key0 = 0;
    V3D_SplineGetPoint(path, 0, &key0, nullptr, nullptr, nullptr, nullptr);
    for (int k = 0; k + 1 < nodes; ++k) {
        float key1 = 0;
        V3D_SplineGetPoint(path, k + 1, &key1, nullptr, nullptr, nullptr, nullptr);
        // Widths come in hundredths: 200 and 400 mean 2 and 4 units. The first of the eight pieces
        // then has half widths of 1 at its start and 1.125 at its end.
        const float w0 = widths[k] / 100.0f, w1 = widths[k + 1] / 100.0f;
        float from[3];
        at(key0, from);
        for (int s = 1; s <= kPathSteps; ++s) {
            const float t = float(s) / kPathSteps;
            float to[3];
            at(key0 + (key1 - key0) * t, to);
            // Half widths across the direction of travel, in the ground plane.
            const float dx = to[0] - from[0], dy = to[1] - from[1];
            const float length = std::sqrt(dx * dx + dy * dy);
            // A piece that is vertical or has no length gives no direction across it, and dividing
            // by its length would fail. It is skipped, yet from still moves on below.
            if (length > 0.0f) {
                const float nx = -dy / length, ny = dx / length;
                const float ha = (w0 + (w1 - w0) * (float(s - 1) / kPathSteps)) / 2, hb = (w0 + (w1 - w0) * t) / 2;
                Polygon(prim, colour,
                        {{from[0] - nx * ha, from[1] - ny * ha, from[2]},
                         {to[0] - nx * hb, to[1] - ny * hb, to[2]},
                         {to[0] + nx * hb, to[1] + ny * hb, to[2]},
                         {from[0] + nx * ha, from[1] + ny * ha, from[2]}});
            }
            for (int i = 0; i < 3; ++i)
                from[i] = to[i];
        }
        // Keys need not be evenly spaced: each pair of nodes divides its own key range into equal
        // steps.
        key0 = key1;
    }
}
