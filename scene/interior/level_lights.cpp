// The sixteen dynamic-light slots of a placement. Slot n owns bit n of every surface's light bits: setting a light
// marks the surfaces its box reaches, moving or switching it off clears what it marked.
#include <cmath>
#include <cstring>

#include "scene/interior/level_local.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/v3d_scene_system.h"

namespace {

// Keeps a placement's dynamic lights and the light bits on the level's surfaces in step. A setter
// moves the light into level space with the placement's inverse matrix, compares it with what the
// slot holds, and only on a change clears the old marks, stores the new light with its box, and
// marks again. V3D_MarkLightBox both sets and clears: it walks the cull tree down to leaves,
// fragments and surfaces, then tests the doors. Clearing repeats that walk with the stored box, so
// the box must stay unchanged until its marks are gone.
bool Overlap(const float* a, const float* b) {
    for (int i = 0; i < 3; ++i)
        if (a[i] > b[3 + i] || b[i] > a[3 + i])
            return false;
    return true;
}

void MarkSurfaces(V3DLEVEL* level, int64_t first, int64_t count, uint16_t mask, bool set) {
    const int64_t total = int64_t(level->surfaces.size());
    // A negative start is cut to 0 but the end stays at first + count: first -2 with count 5
    // touches surfaces 0 to 2. The 64-bit sum cannot wrap for 32-bit inputs.
    for (int64_t s = first < 0 ? 0 : first; s < first + count && s < total; ++s) {
        uint16_t& bits = level->surfaces[size_t(s)].lightBits;
        bits = uint16_t(set ? bits | mask : bits & ~mask);
    }
}

void MarkLeaf(V3DLEVEL* level, const V3DCULLLEAF& leaf, uint16_t mask, bool set) {
    for (int32_t r = 0; r < leaf.refCount; ++r) {
        const int64_t ref = int64_t(leaf.firstRef) + r;
        // A reference outside the table ends the leaf, while a bad fragment index below skips just
        // that one entry.
        if (ref < 0 || ref >= int64_t(level->fragmentRefs.size()))
            break;
        const int32_t f = level->fragmentRefs[size_t(ref)];
        if (f < 0 || size_t(f) >= level->fragments.size())
            continue;
        MarkSurfaces(level, level->fragments[size_t(f)].firstSurface, level->fragments[size_t(f)].surfaceCount, mask,
                     set);
    }
}

// The box a door sweeps: closed, fully open, and (for a door riding on another) that moved by the other's travel.
void DoorSweptBox(const V3DLEVEL* level, const V3DDOOR& door, float* out) {
    std::memcpy(out, door.box, 6 * sizeof(float));
    float moved[6];
    // i % 3 shifts the low and high corners alike. A box from 0 to 2 on x with direction 1 and
    // travel 3 moves to 3..5, so the sweep is 0..5.
    for (int i = 0; i < 6; ++i)
        moved[i] = door.box[i] + door.direction[i % 3] * door.travel;
    auto grow = [out](const float* b) {
        for (int i = 0; i < 3; ++i) {
            out[i] = std::fmin(out[i], b[i]);
            out[3 + i] = std::fmax(out[3 + i], b[3 + i]);
        }
    };
    grow(moved);
    const int parent = door.linkOrAngle;
    // linkOrAngle is read as a parent door only when the model index is 0. A parent travel of 2
    // along x would carry a box at 3..5 on to 5..7.
    if (door.ModelIndex() == 0 && parent >= 0 && size_t(parent) < level->doors.size()) {
        const V3DDOOR& p = level->doors[size_t(parent)];
        for (int i = 0; i < 6; ++i)
            moved[i] += p.direction[i % 3] * p.travel;
        grow(moved);
    }
}

void Mark(V3DLEVEL* level, const V3DLEVELLIGHT& light, int bit, bool set) {
    float box[6];
    std::memcpy(box, light.boxMin, sizeof light.boxMin);
    std::memcpy(box + 3, light.boxMax, sizeof light.boxMax);
    V3D_MarkLightBox(level, box, bit, set ? 1 : 0);
}

bool Near(const float* a, const float* b, float tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::fabs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

void Normalise(float* v) {
    const double len = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    if (len > 0)
        for (int i = 0; i < 3; ++i)
            v[i] = float(v[i] / len);
}

void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

V3DLEVELLIGHT* Slot(V3DLEVELINST* placement, int slot) {
    return placement && slot >= 0 && slot < V3D_LEVEL_LIGHTS ? &placement->lights[slot] : nullptr;
}

}  // namespace

void V3D_MarkLightBox(V3DLEVEL* level, const float* box, int bit, int set) {
    if (!level || !box || bit < 0 || bit >= V3D_LEVEL_LIGHTS)
        return;
    const uint16_t mask = uint16_t(1u << bit);
    const bool on = set != 0;
    if (!level->cullNodes.empty()) {
        // Depth first with an explicit stack; each node is visited at most once, so a malformed tree that names a
        // node twice cannot loop.
        std::vector<uint8_t> seen(level->cullNodes.size(), 0);
        std::vector<int32_t> stack = {0};
        while (!stack.empty()) {
            const int32_t node = stack.back();
            stack.pop_back();
            if (seen[size_t(node)])
                continue;
            seen[size_t(node)] = 1;
            const V3DCULLNODE& n = level->cullNodes[size_t(node)];
            if (!Overlap(n.box, box))
                continue;
            // A child of 0 or more names a node; a negative one names a leaf by its complement, so
            // -1 is leaf 0 and -3 is leaf 2.
            for (const int32_t c : n.child) {
                if (c >= 0) {
                    if (size_t(c) < level->cullNodes.size())
                        stack.push_back(c);
                } else if (size_t(~c) < level->cullLeaves.size() && Overlap(level->cullLeaves[size_t(~c)].box, box)) {
                    MarkLeaf(level, level->cullLeaves[size_t(~c)], mask, on);
                }
            }
        }
    }
    // Doors are tested by their whole sweep instead of their present position, so opening or
    // closing one needs no new marking.
    for (const V3DDOOR& door : level->doors) {
        float swept[6];
        DoorSweptBox(level, door, swept);
        if (Overlap(swept, box))
            MarkSurfaces(level, door.firstSurface, door.surfaceCount, mask, on);
    }
}

void V3D_SetLevelPointLight(V3DLEVEL* level, V3DLEVELINST* placement, const float* position, int slot, float radius) {
    V3DLEVELLIGHT* l = Slot(placement, slot);
    if (!l || !level || !position)
        return;
    float p[3];
    LevelApply(placement->inverseWorld, position, p, true);
    // The comparison is with the position last marked, so small steps add up: at 0.004 a call
    // along one axis, the third call is 0.012 away and marks again.
    if (l->kind == V3D_LEVELLIGHT_POINT && l->range == radius && Near(l->position, p, 0.01f))
        return;
    // The old marks go first, because the box that finds them is overwritten below.
    if (l->kind != V3D_LEVELLIGHT_OFF)
        Mark(level, *l, slot, false);
    l->kind = V3D_LEVELLIGHT_POINT;
    std::memcpy(l->position, p, sizeof p);
    l->range = radius;
    l->cluster = V3D_PointToCluster(p, level);
    for (int i = 0; i < 3; ++i) {
        l->boxMin[i] = p[i] - radius;
        l->boxMax[i] = p[i] + radius;
    }
    Mark(level, *l, slot, true);
}

void V3D_SetLevelSpotLight(const float* position, const float* direction, V3DLEVEL* level, V3DLEVELINST* placement,
                           int slot, float range, float halfAngle, float innerCos, float outerCos) {
    V3DLEVELLIGHT* l = Slot(placement, slot);
    if (!l || !level || !position || !direction)
        return;
    float p[3], d[3];
    LevelApply(placement->inverseWorld, position, p, true);
    LevelApply(placement->inverseWorld, direction, d, false);
    Normalise(d);
    const float zero[3] = {0, 0, 0};
    if (l->kind == V3D_LEVELLIGHT_SPOT && l->range == range && l->halfAngle == halfAngle &&
        Near(l->direction, d, 1e-5f) && Near(l->position, p, 0.01f) && Near(l->zero, zero, 0))
        return;
    if (l->kind != V3D_LEVELLIGHT_OFF)
        Mark(level, *l, slot, false);
    // halfAngle is in tenths of a degree: 450 is 45 degrees, which gives a focal of 0.5 / 1 = 0.5.
    const double a = double(halfAngle) * 3.14159265358979323846 / 1800.0;
    l->halfAngle = halfAngle;
    l->focal = float(0.5 / std::tan(a));
    // A cosine of -1 or less counts as not given: the outer one then comes from the angle, about
    // 0.707 for 450, and the inner one copies the outer.
    l->outerCos = outerCos > -1 ? outerCos : float(std::cos(a));
    l->innerCos = innerCos > -1 ? innerCos : l->outerCos;
    std::memcpy(l->position, p, sizeof p);
    std::memcpy(l->direction, d, sizeof d);
    std::memset(l->zero, 0, sizeof l->zero);
    // The reference must not be parallel to the direction, or the cross product would be zero. It
    // is z, or x when z is the largest part of the direction: for (0, 0, 1) side becomes (0, 1, 0)
    // and up (-1, 0, 0).
    const bool zMost = std::fabs(d[2]) > std::fabs(d[0]) && std::fabs(d[2]) > std::fabs(d[1]);
    const float reference[3] = {zMost ? 1.0f : 0.0f, 0, zMost ? 0.0f : 1.0f};
    float side[3], up[3];
    Cross(d, reference, side);
    Normalise(side);
    Cross(d, side, up);
    Normalise(up);
    for (int i = 0; i < 3; ++i) {
        l->frame.m[i] = side[i];
        l->frame.m[4 + i] = up[i];
        l->frame.m[8 + i] = d[i];
    }
    l->frame.m[15] = 1.0f;
    l->range = range;
    const float h = float(std::tan(a) * range);
    float end[3];
    for (int i = 0; i < 3; ++i) {
        end[i] = p[i] + d[i] * range;
        l->boxMin[i] = std::fmin(p[i], end[i]);
        l->boxMax[i] = std::fmax(p[i], end[i]);
    }
    // Adds the four corners of the square around the cone's far end. From the origin along z with
    // range 20 and 45 degrees, h is 20 and the box runs -20..20 on x and y, 0..20 on z.
    for (float s : {-h, h})
        for (float u : {-h, h})
            for (int i = 0; i < 3; ++i) {
                const float c = end[i] + side[i] * s + up[i] * u;
                l->boxMin[i] = std::fmin(l->boxMin[i], c);
                l->boxMax[i] = std::fmax(l->boxMax[i], c);
            }
    l->kind = V3D_LEVELLIGHT_SPOT;
    l->cluster = V3D_PointToCluster(p, level);
    Mark(level, *l, slot, true);
}

// Only the marks and the kind change; colour, textures and position remain in the slot. With the
// kind off, the next setter skips the clearing step.
void V3D_RemoveLevelLight(V3DLEVELINST* placement, int slot, V3DLEVEL* level) {
    V3DLEVELLIGHT* l = Slot(placement, slot);
    if (!l || !level || l->kind == V3D_LEVELLIGHT_OFF)
        return;
    Mark(level, *l, slot, false);
    l->kind = V3D_LEVELLIGHT_OFF;
}

void V3D_SetLevelLightColor(V3DLEVELINST* placement, int red, int slot, int green, int blue) {
    V3DLEVELLIGHT* l = Slot(placement, slot);
    if (!l)
        return;
    // Channels are masked, not clamped, so 256 becomes 0. Red 255, green 128, blue 0 packs to
    // 0xFFFF8000.
    l->color = 0xFF000000u | uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF);
    l->color2 = 0;
}

void V3D_SetLevelLightTexture(int slot, V3DLEVELINST* placement, V3DTEXTURE* texture) {
    V3DLEVELLIGHT* l = Slot(placement, slot);
    if (!l)
        return;
    l->texture = texture;
    l->rangeTexture = V3D_GetSceneLightTexture(2);
}
