// Tree picking: the pick record, the test of one tree's collision shapes against the pick ray, the triangle-exact
// variant, a type placed at a point, and the ray helpers they use (cylinder, cone, triangle, closest points).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "environment/trees_local.h"
#include "math/v3d_geometry.h"
#include "math/v3d_math.h"
#include "scene/visibility/v3d_view.h"

namespace {

// Answers which point of a tree lies under a screen pixel, working in camera-relative space.
// V3D_PickTree and V3D_PickTreeMesh first build the pixel's ray and drop trees whose bounding
// sphere it misses; the former then tests collision shapes, the latter the triangles of the first
// mesh. Rays are moved into the space of the shape or tree, and hits are carried back out or
// rebuilt from the original ray. The distance formulas take directions to be of unit length. The
// cull must have set a tree's dx, dy and dz before it can be picked.
constexpr float kEpsilon = 1e-6f;

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// out = m (3 x 3 part) . v, plus the translation column when point is set.
void Apply(const float* m, const float* v, bool point, float* out) {
    // Collected in a temporary because callers pass the same array as v and out; writing straight
    // into out would spoil the inputs of the later rows.
    float r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = m[4 * i] * v[0] + m[4 * i + 1] * v[1] + m[4 * i + 2] * v[2] + (point ? m[4 * i + 3] : 0.0f);
    memcpy(out, r, sizeof(r));
}

// The tree's foot relative to the camera (as the cull leaves it).
void TreeOffset(const V3DTREE* tree, float* out) {
    out[0] = tree->dx;
    out[1] = tree->dy;
    out[2] = tree->dz;
}

// The bounding-sphere pre-test: false for a ray that passes the tree by. t0 is the parameter nearest the centre
// (0 when the origin is inside).
bool NearSphere(const V3DTREE* tree, const float* o, const float* d, float* c, float* t0) {
    // The centre sits halfHeight above the foot, and the larger of radius and halfHeight is used:
    // a slim tree with radius 100 and halfHeight 300 gets a sphere of 300. c is the centre as seen
    // from the ray's origin.
    const V3DTREETYPE* type = tree->type;
    c[0] = tree->dx - o[0];
    c[1] = tree->dy - o[1];
    c[2] = tree->dz + type->halfHeight - o[2];
    const float radius = std::max(type->radius, type->halfHeight);
    const float c2 = Dot(c, c), r2 = radius * radius;
    *t0 = 0.0f;
    if (c2 < r2)
        return true;
    *t0 = Dot(d, c);
    // With a unit direction, c2 - t0 * t0 is the squared distance from the centre to the ray. For
    // c = (0, 400, 300), d = (0, 1, 0) and radius 300 it is 250000 - 160000 = 90000, equal to r2,
    // so a ray that just touches passes. A negative t0 means the tree lies behind.
    return !(*t0 < 0 || c2 - *t0 * *t0 > r2);
}

// Caps of an upright solid of height h with bottom radius rb and top radius rt, then its side; the distance of the
// hit from the origin.
int RaySolid(float h, float rb, float rt, const float* d, const float* o, float* hit, float* distance) {
    const float caps[2][2] = {{h, rt}, {0, rb}};
    for (const auto& cap : caps) {
        // The origin lies in this cap's plane, so there is no crossing ahead to compute.
        if (std::fabs(o[2] - cap[0]) <= kEpsilon) {
            if (cap[0] == 0)
                return 0;  // the origin lies in the base plane
            continue;
        }
        // A ray parallel to the caps never crosses them; skipping it also avoids dividing by
        // almost zero.
        if (std::fabs(d[2]) <= kEpsilon)
            continue;
        // Solves for the plane's height: from z = 500 with direction z -1, a cap at 300 is reached
        // at t = 200. It counts only when it lies ahead and within the cap's radius.
        const float t = -(o[2] - cap[0]) / d[2];
        const float p[3] = {o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]};
        if (t > 0 && p[0] * p[0] + p[1] * p[1] <= cap[1] * cap[1]) {
            memcpy(hit, p, sizeof(p));
            *distance = t;
            return 1;
        }
    }
    const float axis[3] = {0, 0, 1}, base[3] = {0, 0, 0};
    float onRay[3], onAxis[3];
    // The side is judged by the ray's closest approach to the axis, not by an intersection with
    // the surface. A hit here is therefore that nearest point, which lies inside the solid.
    const float squared = V3D_ClosestPointsRayLine(o, d, base, axis, onRay, onAxis);
    if (squared < 0 || onRay[2] < 0 || onRay[2] > h)
        return 0;
    // V3D_ClosestPointsRayLine treats the ray as an endless line, so a point behind the origin has
    // to be rejected here.
    const float ahead[3] = {onRay[0] - o[0], onRay[1] - o[1], onRay[2] - o[2]};
    if (Dot(d, ahead) < 0)
        return 0;
    // The radius shrinks or grows linearly with height: rb 40, rt 10 and h 300 give 25 at z = 150.
    // With no height there is no slope, and the bottom radius serves.
    const float radius = h > 0 ? rb - (onRay[2] / h) * (rb - rt) : rb;
    if (!(radius * radius > squared))
        return 0;
    memcpy(hit, onRay, sizeof(onRay));
    *distance = std::sqrt(Dot(ahead, ahead));
    return 1;
}

// One shape of a tree; the hit point and distance in camera-relative space.
int PickShape(const V3DTREE* tree, const V3DTREESHAPE& shape, const float* heading, const float* o, const float* d,
              float best, float* hit, float* distance) {
    float at[3];
    TreeOffset(tree, at);
    // The shape kinds are 0 sphere, 1 cylinder, 2 box and 3 cone; any other value is a miss. Only
    // the sphere test is given best, so for the others the caller has to compare the distance
    // itself.
    if (shape.kind == 0 || shape.kind == 2) {
        float centre[3];
        Apply(heading, shape.offset, false, centre);
        for (int i = 0; i < 3; ++i)
            centre[i] += at[i];
        if (shape.kind == 0)
            return V3D_RaySphereIntersect(o, d, best, centre, shape.size[0], hit, distance);
        // Only the centre turns with the heading: the box keeps its extent along x and y.
        return V3D_RayBoxIntersect(hit, o, d, centre[0] - shape.size[0] / 2, centre[1] - shape.size[1] / 2, centre[2],
                                   centre[0] + shape.size[0] / 2, centre[1] + shape.size[1] / 2,
                                   centre[2] + shape.size[2], distance);
    }
    if (shape.kind != 1 && shape.kind != 3)
        return 0;
    // Into the shape's frame: inverse shape matrix . inverse heading . translation by -offset.
    V3DMATRIX shapeMatrix, inverseShape;
    memcpy(shapeMatrix.m, shape.matrix, sizeof(shapeMatrix.m));
    V3D_MatInverseAffine(&shapeMatrix, &inverseShape);
    float local[3] = {o[0] - at[0], o[1] - at[1], o[2] - at[2]}, dir[3];
    // The transpose is the inverse as long as the heading is a pure rotation. Apply reads only the
    // first three rows, so what lands in the fourth does not matter.
    float inverseHeading[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            inverseHeading[r * 4 + c] = heading[c * 4 + r];
    // The origin is a point and takes the shape matrix's translation; the direction below is
    // turned only, or it would no longer be a direction.
    Apply(inverseHeading, local, false, local);
    Apply(inverseShape.m, local, true, local);
    Apply(inverseHeading, d, false, dir);
    Apply(inverseShape.m, dir, false, dir);
    // The size fields depend on the kind: a cylinder holds radius then height, a cone holds
    // height, bottom radius and top radius.
    const float height = shape.kind == 1 ? shape.size[1] : shape.size[0];
    const float widest = shape.kind == 1 ? shape.size[0] : std::max(shape.size[1], shape.size[2]);
    // A cheap rejection by a sphere around the middle of the solid. Height 300 and widest 40 give
    // a centre at z = 150 and a radius of 190, enough to enclose the whole solid.
    if (!V3D_RayNearCircle(local, dir, height / 2, widest))
        return 0;
    // The distance is measured in the shape's frame and handed on unscaled, which is right only
    // while the shape matrix preserves lengths.
    float localHit[3];
    const int found = shape.kind == 1 ? V3D_RayCylinderIntersect(&shape, dir, local, localHit, distance)
                                      : V3D_RayConeIntersect(&shape, dir, local, localHit, distance);
    if (!found)
        return 0;
    // Back out: shape matrix, heading, offset.
    Apply(shape.matrix, localHit, true, localHit);
    Apply(heading, localHit, false, hit);
    for (int i = 0; i < 3; ++i)
        hit[i] += at[i];
    return 1;
}

// The pixel's ray (origin o, direction d) when it passes the tree's bounding sphere.
bool PickRayNearTree(const V3DCAMERA* camera, const V3DTREE* tree, int x, int y, float* o, float* d, float* c,
                     float* t0) {
    // The order matters: the null checks guard the calls, and V3D_GetPickRay must fill o and d
    // before NearSphere reads them.
    return tree && camera && tree->type && V3D_GetPickRay(o, d, camera, x, y) && NearSphere(tree, o, d, c, t0);
}

// Each coordinate is optional; a null pointer is skipped.
void Store(float* x, float* y, float* z, const float* hit) {
    if (x)
        *x = hit[0];
    if (y)
        *y = hit[1];
    if (z)
        *z = hit[2];
}

}  // namespace

void V3D_BeginTreePick(int x, int y, float maxDistance) {
    // Resetting the record clears the tree of the previous pick, so V3D_GetTreePick returns null
    // until a new hit is recorded. distance starts as the farthest one allowed.
    g_trees.pick = V3DTREEPICK{};
    g_trees.pick.x = x;
    g_trees.pick.y = y;
    g_trees.pick.distance = maxDistance;
}

const V3DTREEPICK* V3D_GetTreePick() {
    // Points into the shared state, so the next V3D_BeginTreePick overwrites what the caller sees.
    return g_trees.pick.tree ? &g_trees.pick : nullptr;
}

// Tests a sphere centred at (0, 0, a) with radius a + b. The direction must have unit length.
int V3D_RayNearCircle(const float origin[3], const float direction[3], float a, float b) {
    const float c[3] = {origin[0], origin[1], origin[2] - a};
    const float e = Dot(c, c), f = (a + b) * (a + b);
    if (e < f)
        return 1;
    const float along = Dot(direction, c);
    // c runs from the centre to the origin, the reverse of NearSphere, so here a positive value
    // means the ray is moving away.
    return along > 0 || e - along * along > f ? 0 : 1;
}

// Both directions must be unit vectors. Neither parameter is clamped, so out1 may lie behind p1.
// For p1 = (-5, 3, 2), u along x and the z axis as the line, b = 0, d = -5 and e = 2, so s = 5 and
// t = 2: the points are (0, 3, 2) and (0, 0, 2), and the result is 9, their squared distance.
float V3D_ClosestPointsRayLine(const float p1[3], const float u[3], const float p2[3], const float v[3], float out1[3],
                               float out2[3]) {
    const float w[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
    const float b = Dot(u, v), d = Dot(u, w), e = Dot(v, w);
    float s = 0.0f, t = 0.0f;
    if (std::fabs(1.0f - b * b) < kEpsilon) {
        t = e;  // parallel: the foot of the first point on the second line
    } else {
        const float denominator = 1.0f - b * b;
        s = (b * e - d) / denominator;
        t = (e - b * d) / denominator;
    }
    float squared = 0.0f;
    for (int i = 0; i < 3; ++i) {
        out1[i] = p1[i] + s * u[i];
        out2[i] = p2[i] + t * v[i];
        squared += (out1[i] - out2[i]) * (out1[i] - out2[i]);
    }
    return squared;
}

int V3D_RayCylinderIntersect(const V3DTREESHAPE* shape, const float direction[3], const float origin[3], float hit[3],
                             float* distance) {
    // A cylinder is the solid with equal radii at both ends.
    return shape ? RaySolid(shape->size[1], shape->size[0], shape->size[0], direction, origin, hit, distance) : 0;
}

int V3D_RayConeIntersect(const V3DTREESHAPE* shape, const float direction[3], const float origin[3], float hit[3],
                         float* distance) {
    return shape ? RaySolid(shape->size[0], shape->size[1], shape->size[2], direction, origin, hit, distance) : 0;
}

// The Moeller-Trumbore test: u and v are the hit's weights for v1 and v2, and it is inside when
// neither is negative and their sum is at most 1. Both faces count, since only the size of det is
// checked. The distance can be negative for a triangle behind the origin, so the caller must test
// for that.
int V3D_RayTriangle(const float v0[3], const float v1[3], const float v2[3], const float origin[3],
                    const float direction[3], float* distance) {
    const float e1[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
    const float e2[3] = {v2[0] - v0[0], v2[1] - v0[1], v2[2] - v0[2]};
    const float p[3] = {direction[1] * e2[2] - direction[2] * e2[1], direction[2] * e2[0] - direction[0] * e2[2],
                        direction[0] * e2[1] - direction[1] * e2[0]};
    const float det = Dot(e1, p);
    // The ray runs parallel to the triangle's plane, or the triangle has no area; dividing by det
    // would be meaningless.
    if (std::fabs(det) < kEpsilon)
        return 0;
    const float s[3] = {origin[0] - v0[0], origin[1] - v0[1], origin[2] - v0[2]};
    const float inverse = 1.0f / det;
    const float u = Dot(s, p) * inverse;
    if (u < 0 || u > 1)
        return 0;
    const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const float v = Dot(direction, q) * inverse;
    if (v < 0 || u + v > 1)
        return 0;
    if (distance)
        *distance = Dot(e2, q) * inverse;
    return 1;
}

// Returns 1 on a hit. The coordinates and normal are written only then, but distance is written as
// soon as the ray passes the bounding sphere, so callers must go by the return value.
int V3D_PickTree(const V3DCAMERA* camera, const V3DTREE* tree, int x, int y, float best, float* hitX, float* hitY,
                 float* hitZ, float* distance, float* normal) {
    float o[3], d[3], c[3], t0;
    if (!PickRayNearTree(camera, tree, x, y, o, d, c, &t0))
        return 0;
    V3DTREETYPE* type = tree->type;
    float hit[3], t = 0.0f;
    int found = 0;
    if (!V3D_TreeTypeHasShapes(type) || V3D_GetTreeShapeCount(type) == 0) {
        if (g_trees.pickFallback == 1) {
            // The sphere's centre stands for the hit; from inside the sphere it is at distance 0.
            for (int i = 0; i < 3; ++i)
                hit[i] = c[i] + o[i];
            t = t0;
            found = 1;
        }
    } else {
        float heading[16];
        V3D_GetTreeHeadingMatrix(heading, tree->headingStep);
        // Stops at the first shape in list order that is hit nearer than best; later shapes are
        // not compared with it.
        for (int i = 0; i < V3D_GetTreeShapeCount(type) && !found; ++i) {
            const V3DTREESHAPE* shape = V3D_GetTreeShape(type, i);
            found = shape && PickShape(tree, *shape, heading, o, d, best, hit, &t) && t < best;
        }
    }
    if (distance)
        *distance = t;
    if (!found)
        return 0;
    Store(hitX, hitY, hitZ, hit);
    if (normal)
        for (int i = 0; i < 3; ++i)
            normal[i] = -d[i];
    return 1;
}

int V3D_PickTreeMesh(const V3DCAMERA* camera, const V3DTREE* tree, int x, int y, float best, float* hitX, float* hitY,
                     float* hitZ, float* distance) {
    float o[3], d[3], c[3], t0;
    if (!PickRayNearTree(camera, tree, x, y, o, d, c, &t0))
        return 0;
    // Only the first mesh is tested, whichever level is being drawn, and the test never triggers a
    // load: a type not yet loaded is a miss.
    const V3DTREEMESH* mesh = tree->type->meshes[0];
    if (!tree->type->loaded || !mesh)
        return 0;
    float inverse[16], at[3], local[3], dir[3];
    // Turning the ray once into the tree's own space saves turning every vertex.
    V3D_GetTreeHeadingInverse(inverse, tree->headingStep);
    TreeOffset(tree, at);
    const float relative[3] = {o[0] - at[0], o[1] - at[1], o[2] - at[2]};
    Apply(inverse, relative, false, local);
    Apply(inverse, d, false, dir);
    // Allows a hit up to one unit beyond best: with best at 1000, a triangle at 1000.5 still
    // counts.
    float nearest = best + 1.0f;
    bool any = false;
    for (int p = 0; p < mesh->partCount; ++p) {
        const V3DTREEMESHPART& part = mesh->parts[p];
        if (part.passKey == 1 || part.passKey == 2)
            continue;
        // The first mesh starts the shared buffers, so its parts' positions are also those of its own arrays.
        const uint16_t* indices = mesh->indices + part.startIndex;
        const uint8_t* vertices = mesh->vertices + size_t(part.baseVertex) * V3D_TREE_VERTEX_BYTES;
        for (int i = 0; i < part.triangleCount; ++i) {
            float corner[3][3];
            // The position is the first three floats of each vertex. Indices count from the part's
            // baseVertex, which the vertices pointer already includes.
            for (int k = 0; k < 3; ++k)
                memcpy(corner[k], vertices + size_t(indices[3 * i + k]) * V3D_TREE_VERTEX_BYTES, sizeof(corner[k]));
            float t;
            // Lowering nearest with each hit leaves the closest triangle ahead of the origin,
            // whatever the order of the parts.
            if (V3D_RayTriangle(corner[0], corner[1], corner[2], local, dir, &t) && t >= 0 && t < nearest) {
                nearest = t;
                any = true;
            }
        }
    }
    if (!any)
        return 0;
    // The parameter found in tree space also holds on the original ray, because the heading turns
    // without scaling, so the hit needs no transform back.
    const float hit[3] = {o[0] + nearest * d[0], o[1] + nearest * d[1], o[2] + nearest * d[2]};
    Store(hitX, hitY, hitZ, hit);
    if (distance)
        *distance = nearest;
    return 1;
}

// Picks a type at a given point without a V3DTREE. On a miss none of the outputs is touched.
int V3D_PickTreeTypeAt(const V3DCAMERA* camera, int x, int y, const float point[3], const V3DTREETYPE* type,
                       float maxDistance, float* outX, float* outY, float* outZ, float* outDistance, float* normal) {
    if (!type || !camera || !point)
        return 0;
    float o[3], d[3];
    if (!V3D_GetPickRay(o, d, camera, x, y))
        return 0;
    const float v[3] = {point[0] - o[0], point[1] - o[1], point[2] - o[2]};
    const float d2 = Dot(v, v), r2 = type->radius * type->radius;
    // A sphere of the type's radius around the point rejects most rays early; an origin inside it
    // goes straight on to the box.
    if (d2 >= r2) {
        const float t = Dot(d, v);
        if (t < 0 || d2 - t * t > r2)
            return 0;
    }
    float hit[3], t = 0.0f;
    // The box reaches 90 units to each side of the point and from halfHeight below it up to the
    // point itself: a point at z = 1000 with halfHeight 300 gives 700 to 1000.
    if (!V3D_RayBoxIntersect(hit, o, d, point[0] - 90, point[1] - 90, point[2] - type->halfHeight, point[0] + 90,
                             point[1] + 90, point[2], &t) ||
        t > maxDistance)
        return 0;
    // Only the coordinates the caller asks for (a non-zero value on entry) are written.
    if (outX && *outX != 0)
        *outX = hit[0];
    if (outY && *outY != 0)
        *outY = hit[1];
    if (outZ && *outZ != 0)
        *outZ = hit[2];
    // Unlike the coordinates, distance and normal need only a non-null pointer; their values on
    // entry do not matter.
    if (outDistance)
        *outDistance = t;
    if (normal)
        for (int i = 0; i < 3; ++i)
            normal[i] = -d[i];
    return 1;
}
