// Ray and segment traces into an interior level: the box tree and the surfaces' triangle trees prune, the doors of a
// placement are traced after the static geometry, the nearest hit wins.
#include <cmath>
#include <vector>

#include "math/fast_sqrt.h"
#include "math/v3d_geometry.h"
#include "models/model_draw.h"
#include "models/model_queries.h"
#include "scene/interior/level_query.h"
#include "scene/interior/level_query_local.h"
#include "scene/visibility/v3d_view.h"

namespace {

// Whether a surface can stop the ray: not a non-solid one, not a no-draw one, and a sky one only when asked.
bool SurfaceStops(const V3DLEVEL* level, const V3DSURFACE& s, const V3DLEVELRAY* ray) {
    const V3DLEVELSHADER* shader = LevelSurfaceShader(level, s);
    // A surface without a shader counts as solid.
    if (!shader)
        return true;
    const uint32_t f = shader->flags;
    if (f & V3D_SHF_SURFACE4000)
        return false;
    // The no-draw flag alone lets the ray through. Together with V3D_SHF_SURFACE4 it marks the
    // sky, which stops the ray only when hitSky is set.
    if ((f & V3D_SHF_NODRAW) && !(f & V3D_SHF_SURFACE4))
        return false;
    if ((f & V3D_SHF_NODRAW) && (f & V3D_SHF_SURFACE4) && !ray->hitSky)
        return false;
    return true;
}

// The box test of the descent: the ray reaches the box no later than the nearest hit so far.
bool RayReachesBox(const V3DLEVELRAY* ray, const float* box) {
    float t = 0;
    if (!V3D_RayBoxIntersect(nullptr, ray->start, ray->dir, box[0], box[1], box[2], box[3], box[4], box[5], &t))
        return false;
    // Scales the box distance to a fraction of the segment. With a length of 200, a box at 50
    // gives 0.25 and is dropped once a hit at 0.2 is known. A box at exactly the current fraction
    // is still visited.
    return !(t * ray->invLength > ray->fraction);
}

// Tests one triangle (corners shifted by offset when given); true when it became the nearest hit.
bool TestTriangle(V3DLEVELRAY* ray, const float* a, const float* b, const float* c, V3DSURFACE* surface) {
    float t = 0, u = 0, v = 0;
    if (!V3D_LevelRayTriangle(a, b, c, ray->start, ray->dir, &t, &u, &v))
        return false;
    const float f = t * ray->invLength;
    // Written as a negated range so that a fraction that is not a number is rejected too. The
    // strict comparison lets the first of two equally near triangles win, which makes the order of
    // testing matter.
    if (!(f >= 0 && f < ray->fraction))
        return false;
    ray->fraction = f;
    ray->surface = surface;
    // The edges a to b and b to c give the same cross product as two edges from a, so the winding
    // of the corners decides which way the normal points.
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    ray->normal[0] = e1[1] * e2[2] - e1[2] * e2[1];
    ray->normal[1] = e1[2] * e2[0] - e1[0] * e2[2];
    ray->normal[2] = e1[0] * e2[1] - e1[1] * e2[0];
    V3D_FastNormalize(ray->normal);
    return true;
}

// Turns the normal of a two-sided surface towards the ray's origin.
void FaceOrigin(V3DLEVELRAY* ray) {
    // A positive dot product means the normal points along the ray, away from its start.
    if (ray->dir[0] * ray->normal[0] + ray->dir[1] * ray->normal[1] + ray->dir[2] * ray->normal[2] > 0)
        for (float& n : ray->normal)
            n = -n;
}

// The triangles of a surface in index order, corners shifted by offset (null: unshifted); true on a new nearest hit.
bool TraceSurfaceTriangles(V3DLEVELRAY* ray, V3DLEVEL* level, V3DSURFACE* s, const float* offset) {
    bool hit = false;
    // Indices count from the surface's own first vertex, not from the start of the level's vertex
    // array.
    const V3DLEVELVERTEX* v = &level->vertices[s->firstVertex];
    const uint32_t* idx = &level->indices[s->firstIndex];
    // Comparing k + 3 with the count leaves out an incomplete last triangle: 7 indices give two.
    // It also avoids subtracting from an unsigned count, which would wrap for fewer than three.
    for (uint32_t k = 0; k + 3 <= s->indexCount; k += 3) {
        float p[3][3];
        for (int j = 0; j < 3; ++j)
            for (int a = 0; a < 3; ++a)
                p[j][a] = v[idx[k + j]].position[a] + (offset ? offset[a] : 0.0f);
        // The call stands on the right of |=, so it runs for each triangle even after a hit; a
        // later one may be nearer.
        hit |= TestTriangle(ray, p[0], p[1], p[2], s);
    }
    return hit;
}

}  // namespace

// The Möller-Trumbore test in double precision, accepting triangles from both sides. For corners
// (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25,0.25,1) along (0,0,-1) it gives u = v = 0.25 and
// t = 1. t is in units of dir's length and can be negative, so callers must check it; the outputs
// are written only on a hit.
int V3D_LevelRayTriangle(const float* p0, const float* p1, const float* p2, const float* origin, const float* dir,
                         float* t, float* u, float* v) {
    double e1[3], e2[3], s[3];
    for (int i = 0; i < 3; ++i) {
        e1[i] = double(p1[i]) - p0[i];
        e2[i] = double(p2[i]) - p0[i];
        s[i] = double(origin[i]) - p0[i];
    }
    const double d[3] = {dir[0], dir[1], dir[2]};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    // A determinant this close to zero means the ray runs parallel to the plane or the triangle
    // has no area, and dividing by it would be meaningless.
    if (det > -1e-6 && det < 1e-6)
        return 0;
    const double inv = 1.0 / det;
    const double uu = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    if (uu < 0 || uu > 1)
        return 0;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const double vv = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
    // u and v together may not exceed 1, which cuts the parallelogram of the two edges down to the
    // triangle.
    if (vv < 0 || uu + vv > 1)
        return 0;
    *t = float((e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv);
    *u = float(uu);
    *v = float(vv);
    return 1;
}

namespace {

// A surface's triangle tree: nodes whose box the ray reaches, leaves' triangles in list order. True when a leaf
// improved the nearest hit. Walked with a work list (child A before child B); node indices were made by the build.
bool TraceTriTree(V3DLEVELRAY* ray, V3DLEVEL* level, V3DSURFACE* s, const V3DTRITREE* tree) {
    bool hit = false;
    const V3DLEVELVERTEX* v = &level->vertices[s->firstVertex];
    const uint32_t* idx = &level->indices[s->firstIndex];
    // The fixed array avoids an allocation for ordinary trees. The vector takes over only when 64
    // nodes are waiting.
    int32_t stack[64];
    int depth = 0;
    std::vector<int32_t> more;  // only when a tree is deeper than the fixed stack
    auto push = [&](int32_t n) {
        if (depth < 64)
            stack[depth++] = n;
        else
            more.push_back(n);
    };
    push(0);
    while (depth > 0 || !more.empty()) {
        int32_t n;
        // Overflowed nodes were pushed last, so they are taken first. This keeps the walk depth
        // first, as with a single stack.
        if (!more.empty()) {
            n = more.back();
            more.pop_back();
        } else {
            n = stack[--depth];
        }
        // Skips child links that lead nowhere, such as a negative index, and an empty tree's root.
        if (n < 0 || size_t(n) >= tree->nodes.size())
            continue;
        const V3DTRINODE& node = tree->nodes[size_t(n)];
        // Tested when a node is taken, not when it is pushed, so hits found in the meantime can
        // already rule it out.
        if (!RayReachesBox(ray, node.box))
            continue;
        if (!node.leaf) {
            // The second child goes in first, so that the first one is on top and is walked before
            // it.
            push(node.child[1]);
            push(node.child[0]);
            continue;
        }
        bool improved = false;
        for (int32_t k = 0; k < node.count; ++k) {
            const size_t at = size_t(node.first) + size_t(k);
            if (at >= tree->starts.size())
                break;
            const int32_t start = tree->starts[at];
            // Each entry is the position of a triangle's first index within the surface. Negative
            // ones, and those without three indices left, are passed over.
            if (start < 0 || uint32_t(start) + 3 > s->indexCount)
                continue;
            improved |=
                TestTriangle(ray, v[idx[start]].position, v[idx[start + 1]].position, v[idx[start + 2]].position, s);
        }
        hit |= improved;
    }
    return hit;
}

// One surface (door surfaces shifted by their offset, without the tree); true when it gave the nearest hit.
bool TraceSurface(V3DLEVELRAY* ray, V3DLEVEL* level, V3DSURFACE* s, const float* offset) {
    if (!SurfaceStops(level, *s, ray))
        return false;
    // The tree is found by the surface's position, so s must point into the level's own surface
    // array and not to a copy.
    const size_t index = size_t(s - level->surfaces.data());
    // The tree's boxes belong to the unshifted geometry, so a surface with an offset has to go
    // through its triangles one by one.
    const V3DTRITREE* tree = !offset && index < level->triTrees.size() ? level->triTrees[index] : nullptr;
    const bool hit = tree ? TraceTriTree(ray, level, s, tree) : TraceSurfaceTriangles(ray, level, s, offset);
    // Done only after a new nearest hit, because the normal in the ray would otherwise belong to
    // another surface.
    if (hit && LevelSurfaceCull(level, *s) == 1)
        FaceOrigin(ray);
    return hit;
}

void TraceShiftedDoor(V3DLEVELRAY* ray, V3DLEVEL* level, size_t door, const float* offset) {
    const V3DDOOR& d = level->doors[door];
    float box[6];
    LevelBoxShift(d.box, offset, box);
    const float bounds[6] = {ray->boundsMin[0], ray->boundsMin[1], ray->boundsMin[2],
                             ray->boundsMax[0], ray->boundsMax[1], ray->boundsMax[2]};
    // The cheap overlap with the segment's bounds goes first and saves the ray test for doors that
    // are far away.
    if (!LevelBoxesOverlap(box, bounds) || !RayReachesBox(ray, box))
        return;
    // All the door's surfaces are tested, and the door is recorded when one improves the hit. As
    // doors come after the static geometry, a door set at the end means that the nearest hit is a
    // door.
    for (int32_t k = 0; k < d.surfaceCount; ++k)
        if (TraceSurface(ray, level, &level->surfaces[size_t(d.firstSurface + k)], offset))
            ray->door = &level->doors[door];
}

// A moving door of a door-model style, traced against its model posed where it stands. The test box is the door's
// box widened in x and y by its larger side (the leaf swings out of it).
void TraceModelDoor(V3DLEVELRAY* ray, V3DLEVEL* level, size_t door, V3DMODEL* model) {
    const V3DDOOR& d = level->doors[door];
    const V3DLEVELINST* inst = ray->inst;
    // A leaf of 40 by 4, from 0 to 40 in x and 0 to 4 in y, gives a margin of 40, so the test box
    // runs from -40 to 80 and from -40 to 44. Its height is unchanged.
    const float w = std::fmax(d.box[3] - d.box[0], d.box[4] - d.box[1]);
    const float box[6] = {d.box[0] - w, d.box[1] - w, d.box[2], d.box[3] + w, d.box[4] + w, d.box[5]};
    const float bounds[6] = {ray->boundsMin[0], ray->boundsMin[1], ray->boundsMin[2],
                             ray->boundsMax[0], ray->boundsMax[1], ray->boundsMax[2]};
    if (!LevelBoxesOverlap(box, bounds) || !RayReachesBox(ray, box))
        return;
    float hinge[3], start[3], end[3];
    // Changes the pose of the loaded model itself, so the matrices have to be refreshed before the
    // intersection reads them.
    LevelPoseDoorModel(d, inst->doorStates[door].phase, inst, model, hinge);
    V3D_UpdateModelMatrices(model);
    // The posed model is tested in world space, so the segment is taken out of level space first.
    LevelTransformPoint(inst->world, ray->start, start);
    LevelTransformPoint(inst->world, ray->end, end);
    float distance = 0, normal[3] = {};
    V3DRAYHIT hit{};
    hit.distance = &distance;
    hit.normal = normal;
    // The limit is the distance of the nearest hit so far, so the model is searched only in front
    // of it.
    if (!V3D_IntersectModelSegment(start, end, model, ray->length * ray->fraction, &hit, 1))
        return;
    // Divides a world distance by the length in level space, which agrees only as long as the
    // placement's matrix does not scale.
    const float f = distance * ray->invLength;
    if (!(f >= 0.0f && f < ray->fraction))
        return;
    ray->fraction = f;
    ray->door = &level->doors[door];
    // A model hit has no level surface of its own, so the door's first surface stands for it.
    // V3D_TraceLevelSegmentEx counts a hit only when a surface is set; a door without surfaces
    // leaves it null.
    ray->surface = d.surfaceCount > 0 && d.firstSurface >= 0 && size_t(d.firstSurface) < level->surfaces.size()
                       ? &level->surfaces[size_t(d.firstSurface)]
                       : nullptr;
    // Turned back into level space like the triangle normals, because WriteHit rotates it to the
    // world again.
    LevelRotate(inst->inverseWorld, normal, ray->normal);
}

// The doors of the placement in door order. A moving door of a door-model style is traced against its posed model
// when that model is loaded, and not at all otherwise.
void TraceDoors(V3DLEVELRAY* ray, V3DLEVEL* level) {
    V3DLEVELINST* inst = ray->inst;
    const LevelPlacementCalls& calls = V3D_LevelPlacementCalls();
    // Bounded by both arrays, so a door without a state in this placement is left out.
    for (size_t i = 0; i < level->doors.size() && i < inst->doorStates.size(); ++i) {
        // The pose decides the path: with take set, the door's own surfaces are traced at the
        // offset; otherwise only a door with a model index and a nonzero state goes on to its
        // model.
        const LevelDoorPose pose = LevelDoorPoseOf(level, inst, i);
        if (pose.take) {
            TraceShiftedDoor(ray, level, i, pose.offset);
        } else if (const int m = level->doors[i].ModelIndex(); m && inst->doorStates[i].state != 0) {
            if (V3DMODEL* model = calls.doorModel ? calls.doorModel(m) : nullptr)
                TraceModelDoor(ray, level, i, model);
        }
    }
}

bool Finite3(const float* p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The segment's box for the door overlap tests; it must be set before TraceRecord is called.
void SetBounds(V3DLEVELRAY* ray) {
    for (int i = 0; i < 3; ++i) {
        ray->boundsMin[i] = std::fmin(ray->start[i], ray->end[i]);
        ray->boundsMax[i] = std::fmax(ray->start[i], ray->end[i]);
    }
}

// The static geometry goes first, so its nearest hit already shortens the ray for the doors.
// Start, end, direction, lengths and bounds must be filled in beforehand.
void TraceRecord(V3DLEVELRAY* ray, V3DLEVEL* level) {
    LevelWalkSurfaces(
        level, false, [ray](const float* box) { return RayReachesBox(ray, box); },
        [ray, level](V3DSURFACE* s) { TraceSurface(ray, level, s, nullptr); });
    if (ray->inst)
        TraceDoors(ray, level);
}

// The material name of the hit surface's shader, when it has a shader (else untouched).
void WriteMaterial(const V3DLEVEL* level, const V3DSURFACE* s, const char** material) {
    // Checks the batch before asking for the name, so that a missing shader leaves the caller's
    // value as it was instead of storing null.
    if (material && s && s->shader >= 0 && size_t(s->shader) < level->batches.size() &&
        level->batches[size_t(s->shader)].shader)
        *material = V3D_LevelSurfaceMaterial(level, s);
}

// Maps a level-space hit (point updated in place) and its normal back through the placement, and writes them.
void WriteHit(const V3DLEVELINST* placement, const float* levelNormal, float* point, float* x, float* y, float* z,
              float* normal) {
    // Without a placement, level space and world are the same, and the point and normal go out
    // unchanged.
    float n[3] = {levelNormal[0], levelNormal[1], levelNormal[2]};
    if (placement) {
        LevelTransformPoint(placement->world, point, point);
        LevelRotate(placement->world, levelNormal, n);
    }
    if (x)
        *x = point[0];
    if (y)
        *y = point[1];
    if (z)
        *z = point[2];
    if (normal)
        for (int i = 0; i < 3; ++i)
            normal[i] = n[i];
}

}  // namespace

const char* V3D_LevelSurfaceMaterial(const V3DLEVEL* level, const V3DSURFACE* surface) {
    if (!level || !surface || surface->shader < 0 || size_t(surface->shader) >= level->batches.size())
        return nullptr;
    // The surface's shader field is a batch index here, so the lookup works only after the batches
    // have been built.
    const V3DLEVELSHADER* shader = level->batches[size_t(surface->shader)].shader;
    return shader ? shader->material : nullptr;
}

void V3D_TraceLevel(V3DLEVELRAY* ray, const float* end, V3DLEVEL* level, const float* start, float* outPoint) {
    if (!ray || !end || !level || !start)
        return;
    // Takes the larger reach of each axis to either side: from -16 to 24 the radius is 24.
    if (!ray->pointRay)
        for (int i = 0; i < 3; ++i)
            ray->extentRadius[i] = std::fmax(-ray->extentMin[i], ray->extentMax[i]);
    // 1 stands for the end of the segment and means no hit, since TestTriangle accepts only
    // smaller fractions. The record can be used again because the old results are cleared here.
    ray->fraction = 1.0f;
    ray->surface = nullptr;
    ray->door = nullptr;
    for (int i = 0; i < 3; ++i) {
        ray->start[i] = start[i];
        ray->end[i] = end[i];
        ray->dir[i] = end[i] - start[i];
    }
    const float lengthSquared = ray->dir[0] * ray->dir[0] + ray->dir[1] * ray->dir[1] + ray->dir[2] * ray->dir[2];
    // A segment without a direction (zero length, or a non-finite point) hits nothing.
    const bool traceable = Finite3(start) && Finite3(end) && lengthSquared > 0 && std::isfinite(lengthSquared);
    // An untraceable segment gets zero for both lengths, which avoids a division by zero and
    // leaves a zero direction below.
    ray->length = traceable ? V3D_FastSqrt(lengthSquared) : 0.0f;
    ray->invLength = traceable ? 1.0f / ray->length : 0.0f;
    for (float& d : ray->dir)
        d *= ray->invLength;
    SetBounds(ray);
    if (traceable)
        TraceRecord(ray, level);
    // A miss returns the end point exactly as given. A hit at 0.25 from z 100 to z 0 gives 75.
    if (outPoint)
        for (int i = 0; i < 3; ++i)
            outPoint[i] = ray->fraction >= 1.0f ? end[i] : start[i] + (end[i] - start[i]) * ray->fraction;
}

int V3D_TraceLevelSegmentEx(const float* end, V3DLEVEL* level, V3DLEVELINST* placement, const float* start,
                            float maxDistance, float* x, float* y, float* z, float* distance, float* normal,
                            const char** material, V3DSURFACE** surface) {
    if (!level || !start || !end)
        return 0;
    float s[3], e[3];
    // The trace works in level space, so the world points go through the inverse placement first;
    // without a placement they are used as they are.
    if (placement) {
        LevelTransformPoint(placement->inverseWorld, start, s);
        LevelTransformPoint(placement->inverseWorld, end, e);
    } else {
        for (int i = 0; i < 3; ++i) {
            s[i] = start[i];
            e[i] = end[i];
        }
    }
    V3DLEVELRAY ray;
    ray.inst = placement;
    float point[3];
    V3D_TraceLevel(&ray, e, level, s, point);
    // A fraction below 1 is not enough: the hit must also have a surface to report.
    if (!ray.surface || !(ray.fraction >= 0 && ray.fraction < 1.0f))
        return 0;
    WriteMaterial(level, ray.surface, material);
    if (surface)
        *surface = ray.surface;
    WriteHit(placement, ray.normal, point, x, y, z, normal);
    // WriteHit has turned the point back into world space, so it can be measured from the caller's
    // own start.
    const float d[3] = {point[0] - start[0], point[1] - start[1], point[2] - start[2]};
    const float dist = V3D_FastSqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (distance)
        *distance = dist;
    // A hit beyond maxDistance returns 0, but the outputs have been written by then. Callers must
    // go by the result, not by changed values.
    return dist <= maxDistance ? 1 : 0;
}

int V3D_TraceLevelSegment(const float* end, V3DLEVEL* level, V3DLEVELINST* placement, const float* start,
                          float maxDistance, float* x, float* y, float* z, float* distance, float* normal,
                          const char** material) {
    return V3D_TraceLevelSegmentEx(end, level, placement, start, maxDistance, x, y, z, distance, normal, material,
                                   nullptr);
}

// Traces straight down in level space and returns the height in the world. Without a point the
// result is 0, and without a level it is the point's own height.
float V3D_LevelGroundHeight(const float* point, V3DLEVEL* level, V3DLEVELINST* placement, float radius, float height,
                            float* normal, const char** material) {
    if (!point)
        return 0.0f;
    if (!level)
        return point[2];
    float p[3] = {point[0], point[1], point[2]};
    if (placement)
        LevelTransformPoint(placement->inverseWorld, point, p);
    // The reach is 10000 units. When nothing lies below, the traced point is this end, so a point
    // at 120 without a placement yields -9880; the normal and material then keep the caller's
    // values.
    const float below[3] = {p[0], p[1], p[2] - 10000.0f};
    V3DLEVELRAY ray;
    ray.inst = placement;
    // A given radius or height turns the point ray into a box that stands on the point: the radius
    // to each side, and from 0 up to the height.
    if (radius > 0 || height > 0) {
        ray.pointRay = 0;
        const float lo[3] = {-radius, -radius, 0}, hi[3] = {radius, radius, height};
        for (int i = 0; i < 3; ++i) {
            ray.extentMin[i] = lo[i];
            ray.extentMax[i] = hi[i];
        }
    }
    float traced[3];
    V3D_TraceLevel(&ray, below, level, p, traced);
    if (ray.surface) {
        WriteMaterial(level, ray.surface, material);
        if (normal) {
            if (placement)
                LevelRotate(placement->world, ray.normal, normal);
            else
                for (int i = 0; i < 3; ++i)
                    normal[i] = ray.normal[i];
        }
    }
    if (placement)
        LevelTransformPoint(placement->world, traced, traced);
    return traced[2];
}

// Picks along the view ray through a pixel. It fills the ray record itself instead of calling
// V3D_TraceLevel, because direction and length are already known. Outputs are written only when
// something was hit.
int V3D_PickLevel(V3DCAMERA* camera, int pixelX, int pixelY, V3DLEVELINST* placement, V3DLEVEL* level, float range,
                  V3DSURFACE** surface, float* x, float* y, float* z, float* distance, float* normal, V3DDOOR** door) {
    if (!level || !camera)
        return 0;
    float o[3], d[3];
    if (!V3D_GetPickRay(o, d, camera, pixelX, pixelY))
        return 0;
    if (placement) {
        // The origin is a position and takes the full transform, while the direction is only
        // rotated.
        LevelTransformPoint(placement->inverseWorld, o, o);
        LevelRotate(placement->inverseWorld, d, d);
    }
    // The negated comparison also turns away a range that is not a number. An infinite range would
    // give an end point that cannot be traced.
    if (!(range > 0) || !std::isfinite(range) || !Finite3(o) || !Finite3(d))
        return 0;
    V3DLEVELRAY ray;
    ray.inst = placement;
    for (int i = 0; i < 3; ++i) {
        ray.start[i] = o[i];
        ray.end[i] = o[i] + d[i] * range;
        ray.dir[i] = d[i];
    }
    // Taking the range as the length assumes a direction of unit length; only then do fractions
    // and distances agree.
    ray.length = range;
    ray.invLength = 1.0f / range;
    SetBounds(&ray);
    TraceRecord(&ray, level);
    // The fraction is not set in this function, so the test relies on a new record starting at 1.
    if (!(ray.fraction < 1.0f))
        return 0;
    float hit[3];
    for (int i = 0; i < 3; ++i)
        hit[i] = ray.start[i] + (ray.end[i] - ray.start[i]) * ray.fraction;
    WriteHit(placement, ray.normal, hit, x, y, z, normal);
    // A fraction of 0.25 with a range of 2000 is a distance of 500.
    if (distance)
        *distance = ray.fraction * range;
    if (surface)
        *surface = ray.surface;
    // Written on each hit, so static geometry gives the caller a null door.
    if (door)
        *door = ray.door;
    return 1;
}
