// The debug display of "clipper" volumes: every face of a convex clipper mesh rebuilt from its plane as a large square
// clipped by the other faces, drawn as a translucent green polygon.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "math/fast_sqrt.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/v3d_camera.h"
#include "scene/frame_local.h"

using namespace framedetail;

namespace {

// Draws the faces of convex "clipper" meshes as debug polygons. Each usable triangle of a mesh
// part gives a plane, and each plane starts as an oversized rectangle that is cut by the other
// planes until only the face is left. Planes, bounds and cuts are in mesh space; the node's world
// matrix is applied just before a polygon is handed to the scene owner's debugPolygon callback.
// The entry point takes an instance or a model and picks the nodes by name.
struct Plane {
    float n[3];
    float d;
};

using Point = std::array<float, 3>;

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Keeps the part of the polygon where n . p + d < 0.00001.
void ClipPolygon(const std::vector<Point>& in, const Plane& plane, std::vector<Point>& out) {
    // The output is cleared before the input is read, so they must be different vectors; the
    // caller swaps them after each cut.
    out.clear();
    const size_t count = in.size();
    for (size_t i = 0; i < count; ++i) {
        const Point& a = in[i];
        const Point& b = in[(i + 1) % count];
        const float da = Dot(plane.n, a.data()) + plane.d, db = Dot(plane.n, b.data()) + plane.d;
        // Points on the plane count as inside, so a face is not cut away by the equal plane from
        // another triangle of the same flat side.
        const bool ina = da < 0.00001f, inb = db < 0.00001f;
        if (ina)
            out.push_back(a);
        if (ina != inb) {
            // The edge crosses the plane at this fraction: da = -1 and db = 3 give -1 / -4 = 0.25.
            // The divisor is not zero, as the two distances fall on different sides of the limit.
            const float t = da / (da - db);
            out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t});
        }
    }
}

void DrawVolume(const V3DMESHPART& part, const V3DMATRIX& world) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    std::vector<Plane> planes;
    planes.reserve(size_t(part.triangleCount));
    float lo[3] = {1e38f, 1e38f, 1e38f}, hi[3] = {-1e38f, -1e38f, -1e38f};
    for (int t = 0; t < part.triangleCount; ++t) {
        const uint16_t* idx = part.indices + 3 * t;
        // A triangle with an index past the vertices is skipped before it can touch the bounds.
        if (idx[0] >= part.vertexCount || idx[1] >= part.vertexCount || idx[2] >= part.vertexCount)
            continue;
        const float* a = part.vertices[idx[0]].position;
        const float* b = part.vertices[idx[1]].position;
        const float* c = part.vertices[idx[2]].position;
        for (const float* v : {a, b, c})
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], v[i]);
                hi[i] = std::max(hi[i], v[i]);
            }
        const float cb[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
        const float ba[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        Plane p;
        // The winding decides which side is kept: a = (0,0,0), b = (1,0,0), c = (0,1,0) give the
        // normal (0,0,-1), so the part with z above 0 stays. Faces must therefore run clockwise
        // seen from outside.
        Cross(cb, ba, p.n);
        if (Dot(p.n, p.n) == 0.0f)
            continue;  // a degenerate triangle has no plane
        V3D_FastNormalize(p.n);
        // Needs the normalized normal; n . p + d is then the signed distance from the plane, which
        // ClipPolygon compares with its limit.
        p.d = -Dot(p.n, a);
        planes.push_back(p);
    }
    if (planes.empty())
        return;
    // Deepens the starting shapes along z. Floor and top planes cut the excess off again; where
    // there is none, an upright face keeps it.
    lo[2] -= 500.0f;
    hi[2] += 50.0f;
    const float low = std::min({lo[2], lo[0], lo[1]}), high = std::max({hi[2], hi[0], hi[1]});
    // Half the side of the starting square. Bounds of 0..100 on each axis become -500..150 in z,
    // so the span is 650 * 8 = 5200.
    const float span = (high - low) * 8.0f;
    std::vector<Point> polygon, clipped;
    for (size_t i = 0; i < planes.size(); ++i) {
        const Plane& f = planes[i];
        polygon.clear();
        int axis = -1;
        for (int k = 0; k < 3; ++k)
            if (std::fabs(f.n[k]) == 1.0f)
                axis = k;
        if (axis >= 0) {
            // An axis-aligned face: the box-spanning rectangle at the plane's coordinate.
            const float at = f.n[axis] > 0.0f ? -f.d : f.d;
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const float corners[4][2] = {{lo[u], lo[v]}, {hi[u], lo[v]}, {hi[u], hi[v]}, {lo[u], hi[v]}};
            for (const auto& c : corners) {
                Point p{};
                p[size_t(axis)] = at;
                p[size_t(u)] = c[0];
                p[size_t(v)] = c[1];
                polygon.push_back(p);
            }
        } else {
            // The helper axis is z, or x when the normal leans mostly along z. It is thus never
            // parallel to the normal, and removing its part along the normal leaves a usable
            // direction u.
            const float ax = std::fabs(f.n[0]), ay = std::fabs(f.n[1]), az = std::fabs(f.n[2]);
            float aux[3] = {0.0f, 0.0f, 0.0f};
            (ax >= az || ay >= az ? aux[2] : aux[0]) = 1.0f;
            const float k = Dot(f.n, aux);
            float u[3] = {aux[0] - k * f.n[0], aux[1] - k * f.n[1], aux[2] - k * f.n[2]};
            V3D_FastNormalize(u);
            float w[3];
            Cross(u, f.n, w);
            // The point of the plane nearest the mesh origin, around which the square is laid.
            const float centre[3] = {-f.d * f.n[0], -f.d * f.n[1], -f.d * f.n[2]};
            const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& s : signs)
                polygon.push_back({centre[0] + span * (s[0] * u[0] + s[1] * w[0]),
                                   centre[1] + span * (s[0] * u[1] + s[1] * w[1]),
                                   centre[2] + span * (s[0] * u[2] + s[1] * w[2])});
        }
        // Cutting ends early once fewer than three points remain, as such a face has no area to
        // draw.
        for (size_t j = 0; j < planes.size() && polygon.size() >= 3; ++j) {
            if (j == i)
                continue;
            ClipPolygon(polygon, planes[j], clipped);
            polygon.swap(clipped);
        }
        if (polygon.size() < 3)
            continue;
        std::vector<float> points;
        points.reserve(polygon.size() * 3);
        // Rows of the matrix hold three axis factors and then the translation, at m[3], m[7] and
        // m[11].
        for (const Point& p : polygon)
            for (int r = 0; r < 3; ++r)
                points.push_back(world.m[4 * r] * p[0] + world.m[4 * r + 1] * p[1] + world.m[4 * r + 2] * p[2] +
                                 world.m[4 * r + 3]);
        owners.debugPolygon(points.data(), int(polygon.size()), 0, 255, 0, 80);
    }
}

}  // namespace

void V3D_DrawClipperVolumes(void* instanceOrModel, V3DCAMERA* camera) {
    if (!instanceOrModel || !camera || !V3D_SceneOwners().debugPolygon)
        return;
    // Both structures are read through their leading int32_t: 1 marks an instance, 0 a model, and
    // another value leaves model null and draws nothing.
    const int32_t kind = *static_cast<int32_t*>(instanceOrModel);
    V3DMODEL* model = nullptr;
    double cameraPos[3];
    CameraPosition(camera, cameraPos);
    if (kind == 1) {
        auto* instance = static_cast<V3DINSTANCE*>(instanceOrModel);
        // The world matrices read below sit on the model's nodes, so this instance's transforms
        // have to be restored first.
        V3D_RestoreInstanceTransforms(instance, cameraPos);
        model = instance->model;
    } else if (kind == 0) {
        model = static_cast<V3DMODEL*>(instanceOrModel);
    }
    if (!model || !model->nodes)
        return;
    V3D_DebugPrimsDrawn = 1;
    for (V3DLISTNODE* n = model->nodes->head; n; n = n->next) {
        auto* node = static_cast<V3DNODE*>(n->data);
        // A prefix match that heeds case: "clipper" and "clipper02" pass, "Clipper" does not.
        if (std::strncmp(node->name, "clipper", 7) != 0)
            continue;
        for (int p = 0; p < node->partCount; ++p)
            DrawVolume(node->parts[p], node->worldMatrix);
    }
}
