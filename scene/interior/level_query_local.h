// What the level's traces and triangle collection share: surface shaders, boxes and the doors' placed offsets.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "scene/interior/level_local.h"
#include "scene/interior/v3d_level.h"

// The shader record of the surface's batch; null when the level has no batches (or the surface's batch is missing).
inline const V3DLEVELSHADER* LevelSurfaceShader(const V3DLEVEL* level, const V3DSURFACE& s) {
    if (!level->batched || level->batches.empty())
        return nullptr;
    if (s.shader < 0 || size_t(s.shader) >= level->batches.size())
        return nullptr;
    return level->batches[size_t(s.shader)].shader;
}

// The surface's cull mode: its shader's, or 1 (both sides) for a level without batches.
inline int LevelSurfaceCull(const V3DLEVEL* level, const V3DSURFACE& s) {
    const V3DLEVELSHADER* shader = LevelSurfaceShader(level, s);
    return shader ? shader->cull : 1;
}

// Boxes of six floats overlap unless one's minimum exceeds the other's maximum on some axis.
inline bool LevelBoxesOverlap(const float* a, const float* b) {
    for (int i = 0; i < 3; ++i)
        if (a[i] > b[3 + i] || b[i] > a[3 + i])
            return false;
    return true;
}

inline void LevelBoxShift(const float* box, const float* offset, float* out) {
    for (int i = 0; i < 6; ++i)
        out[i] = box[i] + offset[i % 3];
}

// The bounds of n points of three floats.
inline void LevelBoundPoints(const float* const* points, int n, float* box) {
    for (int a = 0; a < 3; ++a) {
        box[a] = points[0][a];
        box[3 + a] = points[0][a];
    }
    for (int k = 1; k < n; ++k)
        for (int a = 0; a < 3; ++a) {
            box[a] = std::fmin(box[a], points[k][a]);
            box[3 + a] = std::fmax(box[3 + a], points[k][a]);
        }
}

// How a door of a placement takes part in traces and collection: not at all, or shifted by an offset (zero at rest).
// A door-model door (style != 0) counts only at rest; a plain door moves by its own offset, plus its parent's when
// it hangs on one.
struct LevelDoorPose {
    bool take = false;
    float offset[3] = {};
};
inline LevelDoorPose LevelDoorPoseOf(const V3DLEVEL* level, const V3DLEVELINST* placement, size_t door) {
    LevelDoorPose pose;
    if (door >= placement->doorStates.size() || door >= level->doors.size())
        return pose;
    const V3DDOOR& d = level->doors[door];
    const bool resting = placement->doorStates[door].state == 0;
    if (d.ModelIndex() != 0) {
        pose.take = resting;
        return pose;
    }
    pose.take = true;
    if (!resting || d.linkOrAngle >= 0)
        LevelDoorOffset(level, placement, int(door), pose.offset);
    return pose;
}

// Walks the box tree from the root, child A before child B, into the nodes whose box passes enter(box), and calls
// surface(surface) for every surface of the fragments of each leaf reached whose box passes it too (the traces pass
// every leaf). The load checked that children follow their parent, so the work list stays within the node count.
template <typename Enter, typename Surface>
void LevelWalkSurfaces(V3DLEVEL* level, bool testLeafBox, Enter enter, Surface surface) {
    if (level->cullNodes.empty())
        return;
    // Depth first, one waiting sibling a level.
    LevelWalkStack<int32_t> stack;
    stack.Push(0);
    while (!stack.Empty()) {
        const int32_t n = stack.Pop();
        if (n < 0) {
            if (size_t(~n) >= level->cullLeaves.size())
                continue;
            const V3DCULLLEAF& leaf = level->cullLeaves[size_t(~n)];
            if (testLeafBox && !enter(leaf.box))
                continue;
            for (int32_t r = 0; r < leaf.refCount; ++r) {
                const V3DFRAGMENT& f = level->fragments[size_t(level->fragmentRefs[size_t(leaf.firstRef + r)])];
                for (int32_t k = 0; k < f.surfaceCount; ++k)
                    surface(&level->surfaces[size_t(f.firstSurface + k)]);
            }
            continue;
        }
        if (size_t(n) >= level->cullNodes.size() || !enter(level->cullNodes[size_t(n)].box))
            continue;
        stack.Push(level->cullNodes[size_t(n)].child[1]);
        stack.Push(level->cullNodes[size_t(n)].child[0]);
    }
}

// The 3x3 part applied to a direction.
inline void LevelRotate(const V3DMATRIX& m, const float* v, float* out) {
    float r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = float(double(m.m[i * 4]) * v[0] + double(m.m[i * 4 + 1]) * v[1] + double(m.m[i * 4 + 2]) * v[2]);
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}
