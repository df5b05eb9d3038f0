// Terrain shadow volumes: placing box and projector volumes, their tree and the light factor at a point.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "environment/terrain_local.h"
#include "environment/v3d_shadow_volume.h"
#include "math/fast_sqrt.h"

namespace {

// Answers how much light reaches a point, from 1 for none of it blocked to 0 for full shadow,
// using the terrain's list of volumes. Placing a volume derives its rows and an integer box in x
// and y; the boxes feed a tree that is built on demand and dropped on each change. Lookups walk
// the tree, evaluate the volumes whose boxes hold the point and keep the lowest factor, so
// overlapping shadows do not add up. A tree pointer from a query goes stale once a volume is
// added, set or removed.
constexpr float kMaxLength = 5000.0f;
// Depth beyond m[13] over which a projected shadow fades out; PlaceProjector uses the same range
// for the far end of the box, so the two stay in step.
constexpr float kFadeRange = 1500.0f;
constexpr float kDark = 0.001f;  // below this a point counts as fully shadowed and the walk stops

// Built on first need and kept until V3D_InvalidateShadowVolume frees it, so several edits in a
// row cost one rebuild.
V3DBOXNODE* VolumeTree(V3DTERRAIN* terrain) {
    if (!terrain->volumeTree)
        terrain->volumeTree = BuildListBoxTree(terrain->shadowVolumes);
    return terrain->volumeTree;
}

bool Holds(const V3DBOXRECORD& b, int ix, int iy) {
    return ix >= b.minX && ix <= b.maxX && iy >= b.minY && iy <= b.maxY;
}
bool Holds(const V3DBOXNODE* n, int ix, int iy) {
    return ix >= n->minX && ix <= n->maxX && iy >= n->minY && iy <= n->maxY;
}

float Row(const float* row, double x, double y, double z) {
    return float(row[0] * x + row[1] * y + row[2] * z + row[3]);
}

// The image at a texel position, bilinear; the next column and row only where they exist.
float Sample(const V3DSHADOWVOLUME* v, float sx, float sy) {
    int x = int(std::floor(sx)), y = int(std::floor(sy));
    x = x < 0 ? 0 : x >= v->imageWidth ? v->imageWidth - 1 : x;
    y = y < 0 ? 0 : y >= v->imageHeight ? v->imageHeight - 1 : y;
    // The fractions are taken from the clamped texel and clamped again, which repeats the border.
    // With width 4, sx 4.0 gives x 3 and fx 1, and x1 stays 3, so the last column is returned.
    float fx = sx - float(x), fy = sy - float(y);
    fx = fx < 0 ? 0 : fx > 1 ? 1 : fx;
    fy = fy < 0 ? 0 : fy > 1 ? 1 : fy;
    int x1 = x + 1 < v->imageWidth ? x + 1 : x, y1 = y + 1 < v->imageHeight ? y + 1 : y;
    auto at = [v](int cx, int cy) { return float(v->image[size_t(cy) * size_t(v->imageWidth) + size_t(cx)]); };
    float top = at(x, y) + (at(x1, y) - at(x, y)) * fx, bottom = at(x, y1) + (at(x1, y1) - at(x, y1)) * fx;
    return top + (bottom - top) * fy;
}

// Factor of a single volume, 1 when the point lies outside or the volume is null. anyHeight skips
// just the coarse minZ to maxZ test; z still counts in the volume's own depth and extent tests.
float Factor(const V3DSHADOWVOLUME* v, double x, double y, float z, int ix, int iy, bool anyHeight) {
    if (!v || !Holds(v->box, ix, iy) || (!anyHeight && (z < v->minZ || z > v->maxZ)))
        return 1.0f;
    bool hasImage = v->image && v->imageWidth > 0 && v->imageHeight > 0;
    if (v->projected) {
        const float* m = v->projector;
        // The projector rows work on positions relative to the origin, and PlaceProjector adds the
        // origin back when it inverts them.
        double px = x - v->origin[0], py = y - v->origin[1], pz = z - v->origin[2];
        float depth = Row(m + 8, px, py, pz);
        if (depth < m[12])
            return 1.0f;
        float g = depth - m[13];
        if (g > kFadeRange)
            return 1.0f;
        // Up to m[13] the image acts at full strength. At 750 beyond it f is 0.5, so a sample of
        // 255 gives 1 - 1 * 0.5 = 0.5.
        float f = g < 0 ? 0.0f : g / kFadeRange;
        float u = Row(m, px, py, pz), w = Row(m + 4, px, py, pz);
        if (u < -1 || u > 1 || w < -1 || w > 1)
            return 1.0f;
        // A volume without an image is solid: fully dark inside, with no fade.
        if (!hasImage)
            return 0.0f;
        // Maps -1..1 to the image size and flips w, so w = 1 falls on row 0. With width 256, u = 0
        // gives column 128.
        float s = Sample(v, (u * 0.5f + 0.5f) * float(v->imageWidth), (0.5f - w * 0.5f) * float(v->imageHeight));
        return 1.0f - s / 255.0f * (1.0f - f);
    }
    // s follows wRow, t follows uRow and e runs along the length in vRow. When sampling, t picks
    // the column and s the row.
    float s = Row(v->wRow, x, y, z), t = Row(v->uRow, x, y, z), e = Row(v->vRow, x, y, z);
    if (s < 0 || s > v->wExtent || t < 0 || t > v->uExtent || e < 0 || e > v->length)
        return 1.0f;
    if (!hasImage)
        return 0.0f;
    float sample = Sample(v, t * v->uTexelScale, s * v->wTexelScale);
    // With fade 0.0002, e = 2500 halves the effect: a sample of 255 gives 0.5. At the maximum
    // length of 5000 the shadow has faded out.
    return 1.0f - sample / 255.0f * (1.0f - v->fade * e);
}

// Returns the minimum over both subtrees, skipping nodes whose box misses the point. Once a value
// falls below kDark the rest is not visited, so the result may be slightly above the true minimum.
float Walk(const V3DBOXNODE* node, const V3DSHADOWVOLUME* excluded, double x, double y, float z, int ix, int iy,
           bool anyHeight) {
    if (!node || !Holds(node, ix, iy))
        return 1.0f;
    // A node without a second child is a leaf, and its first then points to a chain of box records
    // instead of a node.
    if (!node->second) {
        float lowest = 1.0f;
        for (auto* r = static_cast<const V3DBOXRECORD*>(node->first); r && lowest >= kDark; r = r->chain) {
            // The cast relies on the box being the first member of the volume, so that both share
            // one address.
            auto* v = reinterpret_cast<const V3DSHADOWVOLUME*>(r);
            if (v != excluded)
                lowest = std::fmin(lowest, Factor(v, x, y, z, ix, iy, anyHeight));
        }
        return lowest;
    }
    float low = std::fmin(Walk(static_cast<const V3DBOXNODE*>(node->first), excluded, x, y, z, ix, iy, anyHeight), 1);
    if (low < kDark)
        return low;
    return std::fmin(low, Walk(node->second, excluded, x, y, z, ix, iy, anyHeight));
}

// The 3 x 3 inverse of the projector's rows (false when singular).
bool Invert3(const float* m, double* out) {
    // Rows are four floats apart; the fourth, the translation, is left out of the inverse.
    auto a = [m](int r, int c) { return double(m[r * 4 + c]); };
    double det = a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) - a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
                 a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
    if (det == 0 || !std::isfinite(det))
        return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Cyclic indices give each cofactor its sign without a separate factor, and taking
            // rows from c and columns from r transposes the result as an inverse needs.
            int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            out[r * 3 + c] = (a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1)) / det;
        }
    return true;
}

void SetBox(V3DSHADOWVOLUME* v, const double* lo, const double* hi) {
    v->box.minX = Trunc32(lo[0]);
    v->box.minY = Trunc32(lo[1]);
    // The extra 1 keeps the fractional end inside: 10.2 to 12.7 is stored as 10 to 13. Lookups
    // pass x and y through the same Trunc32, so points and bounds round alike, also below zero.
    v->box.maxX = Trunc32(hi[0]) + 1;
    v->box.maxY = Trunc32(hi[1]) + 1;
    v->minZ = float(lo[2]);
    v->maxZ = float(hi[2]);
}

void PlaceProjector(V3DSHADOWVOLUME* v) {
    const float* m = v->projector;
    double inv[9];
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    if (!Invert3(m, inv)) {
        lo[0] = lo[1] = lo[2] = hi[0] = hi[1] = hi[2] = 0;  // nothing to cast through
        SetBox(v, lo, hi);
        return;
    }
    // Visits the eight corners of the projected space, one bit of k per axis: k = 5 is u = 1, w =
    // -1 at the far depth.
    for (int k = 0; k < 8; ++k) {
        double target[3] = {(k & 1) ? 1.0 : -1.0, (k & 2) ? 1.0 : -1.0, (k & 4) ? m[13] + kFadeRange : m[12]};
        // The rows compute M * p + t, so t is taken off before the inverse is applied.
        for (int r = 0; r < 3; ++r)
            target[r] -= m[r * 4 + 3];
        for (int a = 0; a < 3; ++a) {
            double p = inv[a * 3] * target[0] + inv[a * 3 + 1] * target[1] + inv[a * 3 + 2] * target[2] + v->origin[a];
            lo[a] = std::fmin(lo[a], p);
            hi[a] = std::fmax(hi[a], p);
        }
    }
    SetBox(v, lo, hi);
}

void PlaceBox(V3DSHADOWVOLUME* v, const float* d) {
    // The volume runs horizontally, opposite to the horizontal part of d.
    float n[3] = {-d[0], -d[1], 0.0f};
    V3D_FastNormalize(n);
    const double* o = v->origin;
    // n turned by a quarter in the horizontal plane: n = (1, 0) gives u = (0, -1).
    float ux = n[1], uy = -n[0];
    // Half the extent centres the volume on the origin: with uExtent 40 the origin has t = 20, and
    // the sides lie at 0 and 40.
    const float u[4] = {ux, uy, 0.0f, float(v->uExtent / 2 - (ux * o[0] + uy * o[1]))};
    const float along[4] = {n[0], n[1], 0.0f, float(-(n[0] * o[0] + n[1] * o[1]))};
    // Perpendicular to d within the vertical plane through d; its z part is negative, so w points
    // downwards.
    float w[3] = {-n[0] * d[2], -n[1] * d[2], n[0] * d[0] + n[1] * d[1]};
    V3D_FastNormalize(w);
    memcpy(v->uRow, u, sizeof u);
    memcpy(v->vRow, along, sizeof along);
    v->wRow[0] = w[0];
    v->wRow[1] = w[1];
    v->wRow[2] = w[2];
    // The origin gets s = wExtent, and s falls to 0 going up, which puts image row 0 at the top
    // edge.
    v->wRow[3] = float(v->wExtent - (w[0] * o[0] + w[1] * o[1] + w[2] * o[2]));
    double lo[3] = {1e300, 1e300, o[2] - v->length}, hi[3] = {-1e300, -1e300, o[2] + v->wExtent};
    for (int k = 0; k < 4; ++k) {
        // Bit 0 of k picks the side, bit 1 the near or far end. The z range does not come from
        // these corners.
        double side = (k & 1) ? 0.5 : -0.5, run = (k & 2) ? v->length : 0.0;
        double px = o[0] + ux * v->uExtent * side + n[0] * run, py = o[1] + uy * v->uExtent * side + n[1] * run;
        lo[0] = std::fmin(lo[0], px);
        lo[1] = std::fmin(lo[1], py);
        hi[0] = std::fmax(hi[0], px);
        hi[1] = std::fmax(hi[1], py);
    }
    SetBox(v, lo, hi);
}

}  // namespace

V3DSHADOWVOLUME* V3D_AddShadowVolume(const float* projector, V3DTERRAIN* terrain, float uExtent, float wExtent,
                                     float length, const double* origin, const float* direction, const uint8_t* image,
                                     int imageWidth, int imageHeight) {
    // Tested before allocating, because V3D_SetShadowVolume returns silently on the same nulls and
    // would leave an unplaced volume in the list.
    if (!terrain || !origin || !direction)
        return nullptr;
    auto* v = static_cast<V3DSHADOWVOLUME*>(V3D_Malloc(sizeof(V3DSHADOWVOLUME)));
    if (!v)
        return nullptr;
    memset(v, 0, sizeof *v);
    if (projector) {
        // Must be set before V3D_SetShadowVolume, which chooses the kind of placement by it.
        v->projected = 1;
        memcpy(v->projector, projector, sizeof v->projector);
    }
    if (!V3D_ListAddTail(terrain->shadowVolumes, nullptr, 0, v)) {
        V3D_Free(v);
        return nullptr;
    }
    V3D_SetShadowVolume(v, terrain, uExtent, wExtent, length, origin, direction, image, imageWidth, imageHeight);
    return v;
}

void V3D_SetShadowVolume(V3DSHADOWVOLUME* v, V3DTERRAIN* terrain, float uExtent, float wExtent, float length,
                         const double* origin, const float* direction, const uint8_t* image, int imageWidth,
                         int imageHeight) {
    if (!v || !terrain || !origin || !direction)
        return;
    if (image) {
        // Just the pointer is kept, so the caller must keep the image alive as long as the volume
        // uses it.
        v->image = image;
        v->imageWidth = imageWidth;
        v->imageHeight = imageHeight;
    } else {
        // The former image stays in use. The box still holds the old placement here, so this call
        // covers the patches the shadow leaves and the last one those it reaches.
        V3D_InvalidateShadowVolume(terrain, v);
    }
    // A zero extent becomes 1, which keeps the divisions below finite.
    v->uExtent = uExtent == 0.0f ? 1.0f : uExtent;
    v->wExtent = wExtent == 0.0f ? 1.0f : wExtent;
    // The full extent maps to half a texel short of the width: with width 64 and uExtent 127 the
    // scale is 0.5, and t = 127 gives 63.5.
    v->uTexelScale = (float(v->imageWidth) - 0.5f) / v->uExtent;
    v->wTexelScale = (float(v->imageHeight) - 0.5f) / v->wExtent;
    v->fade = 0.0002f;
    v->length = length < kMaxLength ? length : kMaxLength;
    memcpy(v->origin, origin, sizeof v->origin);
    if (v->projected)
        PlaceProjector(v);
    else
        PlaceBox(v, direction);
    V3D_InvalidateShadowVolume(terrain, v);
}

void V3D_RemoveShadowVolume(V3DSHADOWVOLUME* volume, V3DTERRAIN* terrain) {
    if (!volume || !terrain)
        return;
    // Has to come before the free: it reads the volume's box and drops the tree, whose leaves
    // point at the volume.
    V3D_InvalidateShadowVolume(terrain, volume);
    V3D_ListRemoveData(terrain->shadowVolumes, volume);
    V3D_Free(volume);
}

void V3D_InvalidateShadowVolume(V3DTERRAIN* terrain, V3DSHADOWVOLUME* volume) {
    if (!terrain || !volume)
        return;
    V3D_BoxTreeFree(terrain->volumeTree);
    terrain->volumeTree = nullptr;
    if (terrain->patchTree)
        V3D_InvalidatePatches(terrain->patchTree, volume->box.minX, volume->box.minY, volume->box.maxX,
                              volume->box.maxY);
}

// Returns the root of the whole tree, not a subset, if a volume overlaps the region in x, y and z.
// Null means none does, and the factor functions read a null tree as full light.
V3DBOXNODE* V3D_QueryShadowVolumes(V3DTERRAIN* terrain, int minX, int minY, float minZ, int maxX, int maxY,
                                   float maxZ) {
    if (!terrain || !terrain->volumesEnabled || !terrain->shadowVolumes || terrain->shadowVolumes->count == 0)
        return nullptr;
    V3DBOXNODE* root = VolumeTree(terrain);
    V3DBOXRECORD* head = nullptr;
    int count = 0;
    V3D_BoxTreeCollect(root, &head, &count, minX, minY, maxX, maxY);
    for (; head; head = head->result) {
        auto* v = reinterpret_cast<const V3DSHADOWVOLUME*>(head);
        if (maxZ >= v->minZ && minZ <= v->maxZ)
            return root;
    }
    return nullptr;
}

float V3D_GetShadowFactor(V3DBOXNODE* tree, float z, double x, double y) {
    return V3D_GetShadowFactorExcept(tree, nullptr, x, y, z);
}

float V3D_GetShadowFactorExcept(V3DBOXNODE* tree, const V3DSHADOWVOLUME* excluded, double x, double y, float z) {
    return tree ? Walk(tree, excluded, x, y, z, Trunc32(x), Trunc32(y), false) : 1.0f;
}

float V3D_VolumeShadowFactor(const V3DSHADOWVOLUME* volume, float z, double x, double y, int ix, int iy) {
    return Factor(volume, x, y, z, ix, iy, false);
}

// The sense is reversed against the factors: 1 means shadowed, 0 means lit. It goes through the
// list itself, so it neither needs nor builds the tree.
float V3D_AnyShadowAt(V3DTERRAIN* terrain, double x, double y, float z) {
    if (!terrain || !terrain->shadowVolumes)
        return 0.0f;
    // A volume darkens the point when its light factor there is below 1 (every volume away from the point, or
    // whose image is clear there, gives exactly 1: asking for a non-zero factor would answer yes almost always).
    for (V3DLISTNODE* n = terrain->shadowVolumes->head; n; n = n->next)
        if (Factor(static_cast<const V3DSHADOWVOLUME*>(n->data), x, y, z, Trunc32(x), Trunc32(y), false) < 1.0f)
            return 1.0f;
    return 0.0f;
}

float V3D_GetShadowFactorAnyHeight(V3DBOXNODE* tree, double x, double y, float z) {
    return tree ? V3D_ShadowFactorInTreeAnyHeight(tree, Trunc32(x), Trunc32(y), x, y, z) : 1.0f;
}

// Takes integer coordinates beside the exact ones, so a caller can start at any node; a null node
// gives 1.
float V3D_ShadowFactorInTreeAnyHeight(V3DBOXNODE* node, int ix, int iy, double x, double y, float z) {
    return Walk(node, nullptr, x, y, z, ix, iy, true);
}

float V3D_VolumeShadowFactorAnyHeight(const V3DSHADOWVOLUME* volume, double x, double y, float z, int ix, int iy) {
    return Factor(volume, x, y, z, ix, iy, true);
}
