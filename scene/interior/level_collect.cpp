// The solid triangles of an interior level inside a box, for the scene's triangle collection: the box tree's leaves
// by box overlap, surfaces filtered by their shader, and the doors of a placement where they stand.
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "models/v3d_model.h"
#include "scene/interior/level_query.h"
#include "scene/interior/level_query_local.h"

namespace {

constexpr int32_t kTagOneSided = 2;
constexpr int32_t kTagTwoSided = 18;
constexpr float kMinDoubleArea = 0.001f;  // placed triangles thinner than this are dropped

struct CollectQuery {
    V3DPOOL* pool;
    V3DLEVEL* level;
    V3DLEVELINST* placement;
    V3DCOLLECTEDTRI** head;
    float box[6];  // level space
};

// Puts one node at the head of the list; dropped when the pool has no block left.
void Emit(CollectQuery* q, const float* a, const float* b, const float* c, int32_t tag) {
    auto* node = static_cast<V3DCOLLECTEDTRI*>(V3D_PoolAlloc(q->pool));
    if (!node)
        return;
    for (int i = 0; i < 3; ++i) {
        node->corner0[i] = a[i];
        node->corner1[i] = b[i];
        node->corner2[i] = c[i];
        node->boxMin[i] = 0;
        node->boxMax[i] = 0;
    }
    node->tag = tag;
    node->user = nullptr;
    node->next = *q->head;
    *q->head = node;
}

bool SurfaceSkipped(const V3DLEVEL* level, const V3DSURFACE& s, uint32_t skipFlags) {
    const V3DLEVELSHADER* shader = LevelSurfaceShader(level, s);
    return shader && (shader->flags & skipFlags);
}

// The surface's vertex bounds, shifted by offset, overlap the query box.
bool SurfaceInBox(const CollectQuery* q, const V3DSURFACE& s, const float* offset) {
    if (s.vertexCount == 0)
        return false;
    float box[6] = {1e38f, 1e38f, 1e38f, -1e38f, -1e38f, -1e38f};
    for (uint32_t k = 0; k < s.vertexCount; ++k) {
        const float* p = q->level->vertices[s.firstVertex + k].position;
        for (int a = 0; a < 3; ++a) {
            box[a] = std::fmin(box[a], p[a] + offset[a]);
            box[3 + a] = std::fmax(box[3 + a], p[a] + offset[a]);
        }
    }
    return LevelBoxesOverlap(box, q->box);
}

float DoubleArea(const float* a, const float* b, const float* c) {
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float x = e1[1] * e2[2] - e1[2] * e2[1], y = e1[2] * e2[0] - e1[0] * e2[2], z = e1[0] * e2[1] - e1[1] * e2[0];
    return std::sqrt(x * x + y * y + z * z);
}

// The triangles of one surface. Placed: each triangle must reach the box (and, for the static world, not be a
// sliver), corners mapped to world space in index order (reversed for back-culled shaders). Unplaced: every
// triangle, in level space, reversed unless the shader culls front faces.
void CollectSurface(CollectQuery* q, const V3DSURFACE& s, const float* offset, bool door) {
    const int cull = LevelSurfaceCull(q->level, s);
    const int32_t tag = cull == 1 ? kTagTwoSided : kTagOneSided;
    const V3DLEVELVERTEX* v = &q->level->vertices[s.firstVertex];
    const uint32_t* idx = &q->level->indices[s.firstIndex];
    for (uint32_t k = 0; k + 3 <= s.indexCount; k += 3) {
        float p[3][3];
        for (int j = 0; j < 3; ++j)
            for (int a = 0; a < 3; ++a)
                p[j][a] = v[idx[k + j]].position[a] + offset[a];
        if (!q->placement) {
            if (cull == 2)
                Emit(q, p[0], p[1], p[2], tag);
            else
                Emit(q, p[2], p[1], p[0], tag);
            continue;
        }
        float box[6];
        const float* corners[3] = {p[0], p[1], p[2]};
        LevelBoundPoints(corners, 3, box);
        if (!LevelBoxesOverlap(box, q->box))
            continue;
        if (!door && DoubleArea(p[0], p[1], p[2]) < kMinDoubleArea)
            continue;
        float w[3][3];
        for (int j = 0; j < 3; ++j)
            LevelTransformPoint(q->placement->world, p[j], w[j]);
        if (cull == 3)
            Emit(q, w[2], w[1], w[0], tag);
        else
            Emit(q, w[0], w[1], w[2], tag);
    }
}

// Doors skip only sky surfaces (a non-solid door still blocks) and a door whose state says it has no collision.
void CollectDoors(CollectQuery* q) {
    V3DLEVEL* level = q->level;
    for (size_t i = 0; i < level->doors.size() && i < q->placement->doorStates.size(); ++i) {
        if (q->placement->doorStates[i].flags & int32_t(V3D_DOOR_NO_COLLISION))
            continue;
        const LevelDoorPose pose = LevelDoorPoseOf(level, q->placement, i);
        if (!pose.take)
            continue;
        const V3DDOOR& d = level->doors[i];
        float box[6];
        LevelBoxShift(d.box, pose.offset, box);
        if (!LevelBoxesOverlap(box, q->box))
            continue;
        for (int32_t k = 0; k < d.surfaceCount; ++k) {
            const V3DSURFACE& s = level->surfaces[size_t(d.firstSurface + k)];
            if (SurfaceSkipped(level, s, V3D_SHF_SURFACE4) || !SurfaceInBox(q, s, pose.offset))
                continue;
            CollectSurface(q, s, pose.offset, true);
        }
    }
}

}  // namespace

void V3D_CollectLevelTriangles(V3DCOLLECTEDTRI** head, const float* box, V3DLEVELINST* placement, V3DLEVEL* level,
                               V3DPOOL* pool) {
    if (!head || !box || !level)
        return;
    CollectQuery q{pool, level, placement, head, {}};
    if (placement) {
        float corners[8][3];
        const float* points[8];
        for (int c = 0; c < 8; ++c) {
            const float p[3] = {box[(c & 1) ? 3 : 0], box[(c & 2) ? 4 : 1], box[(c & 4) ? 5 : 2]};
            LevelTransformPoint(placement->inverseWorld, p, corners[c]);
            points[c] = corners[c];
        }
        LevelBoundPoints(points, 8, q.box);
    } else {
        for (int i = 0; i < 6; ++i)
            q.box[i] = box[i];
    }
    static const float kNoOffset[3] = {0, 0, 0};
    LevelWalkSurfaces(
        level, true, [&q](const float* b) { return LevelBoxesOverlap(b, q.box); },
        [&q, level](V3DSURFACE* s) {
            if (!SurfaceSkipped(level, *s, V3D_SHF_SURFACE4 | V3D_SHF_SURFACE4000) && SurfaceInBox(&q, *s, kNoOffset))
                CollectSurface(&q, *s, kNoOffset, false);
        });
    if (placement)
        CollectDoors(&q);
}
