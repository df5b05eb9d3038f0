// The texture detail estimate of an instance: per texture of the object's list, how many halvings its resolution
// may take before a texel covers more than a texel's worth of the triangles it is drawn on.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/alloc.h"
#include "math/fast_sqrt.h"
#include "models/model_local.h"
#include "models/v3d_instance.h"
#include "platform/os/byte_order.h"
#include "render/matpack.h"

using namespace v3dmodel;

namespace {

// Estimates how far the textures used by an instance can be reduced.
// V3D_ComputeInstanceTextureLevels visits the parts of the nodes that are not excluded, finds
// their textures in the object's list, and gets a level from the triangles through
// V3D_GetPartTextureLevel. Each list position keeps the highest level found for it, or -1 if no
// visited part uses it. The work is done once per instance, as existing levels are left alone.
constexpr int kMaxTexLodLevel = 999;
constexpr int kMaxInstanceLevel = 6;
// Entry record of the pack: the texture's width and height as little-endian 16-bit values at these offsets.
constexpr int kEntryWidthOffset = 5;
constexpr int kEntryHeightOffset = 7;

// The pack entry number held at a list position, or -1 when the position or the number is out of range.
int EntryAt(const V3DMATPACKSET* list, int position, const V3DMATPACK* pack) {
    if (position < 0 || position >= list->entryCount || !list->entryIndices)
        return -1;
    const int entry = list->entryIndices[position];
    return entry >= 0 && entry < pack->packEntryCount ? entry : -1;
}

// The entry must already have passed EntryAt. Without entry data the result is 0, which the
// caller's lower limit of 512 absorbs.
int EntryLargestSide(const V3DMATPACK* pack, int entry) {
    if (!pack->entryData || !pack->entryOffsets)
        return 0;
    const uint8_t* e = pack->entryData + pack->entryOffsets[entry];
    const int w = os::LoadLE16(e + kEntryWidthOffset), h = os::LoadLE16(e + kEntryHeightOffset);
    return w > h ? w : h;
}

}  // namespace

// Rounds down: 5 is halved to 2 and then 1, giving 2. Values of 1 or less, negative ones included,
// give 0.
int V3D_IntLog2(int a) {
    int n = 0;
    while (a > 1) {
        a >>= 1;
        ++n;
    }
    return n;
}

// Compares each triangle's area in space with its area in texture coordinates, where texelArea is
// the texel count of the whole texture. A space area of 1048576 on half of a 512 x 512 texture
// gives 8 units per texel, so level 3. The largest level of the part's triangles is returned.
int V3D_GetPartTextureLevel(const V3DMESHPART* part, float texelArea) {
    if (!part || !part->vertices || !part->indices)
        return 0;
    int level = 0;
    for (int t = 0; t < part->triangleCount; ++t) {
        const V3DVERTEX& a = part->vertices[part->indices[3 * t]];
        const V3DVERTEX& b = part->vertices[part->indices[3 * t + 1]];
        const V3DVERTEX& c = part->vertices[part->indices[3 * t + 2]];
        const float e1[3] = {b.position[0] - a.position[0], b.position[1] - a.position[1],
                             b.position[2] - a.position[2]};
        const float e2[3] = {c.position[0] - a.position[0], c.position[1] - a.position[1],
                             c.position[2] - a.position[2]};
        const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
        const float g = V3D_FastSqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
        const float area = 0.5f * std::fabs((b.u - a.u) * (c.v - a.v) - (c.u - a.u) * (b.v - a.v));
        // Triangles with almost no texture area would divide by nearly zero and dominate the
        // maximum. The negated test also drops NaN.
        if (!(area > 0.001953125f))
            continue;
        const double ratio = double(g * 0.5f) / area / texelArea + 0.5;
        // Far beyond any texture: the level is bounded by the int range rather than overflowing it.
        const int b2 = ratio >= 2147483647.0 ? 2147483647 : int(ratio);
        const int j = V3D_IntLog2(b2);
        if (j > level)
            level = j;
    }
    return level;
}

// Returns the first matching position. A null texture gives -1, so the caller can pass a
// material's unused slots without checking them.
int V3D_FindTextureListIndex(V3DMATPACKSET* list, const V3DTEXTURE* texture, V3DMATPACK* pack) {
    if (!list || !texture || !pack || !pack->entryTextures)
        return -1;
    for (int i = 0; i < list->entryCount; ++i) {
        const int entry = EntryAt(list, i, pack);
        if (entry >= 0 && pack->entryTextures[entry] == texture)
            return i;
    }
    return -1;
}

void V3D_ComputeInstanceTextureLevels(V3DMATPACKSET* list, V3DMATPACK* pack, V3DINSTANCE* instance) {
    if (!instance || instance->kind != 1 || instance->textureLevels || !list || !pack || list->entryCount <= 0)
        return;
    instance->textureLevels = static_cast<int32_t*>(V3D_Malloc(sizeof(int32_t) * size_t(list->entryCount)));
    if (!instance->textureLevels)
        return;
    for (int i = 0; i < list->entryCount; ++i)
        instance->textureLevels[i] = -1;
    // NODE_HIDDEN is taken out of the mask, so that flag alone does not keep a node from being
    // measured, while bones are left out whatever the mask says.
    const uint32_t exclude = (g_nodeHideMask & ~uint32_t(NODE_HIDDEN)) | NODE_BONE;
    for (int n = 0; n < instance->nodeCount; ++n) {
        const V3DINSTANCENODE& state = instance->nodes[n];
        if (state.flags & exclude)
            continue;
        for (int j = 0; j < state.node->partCount; ++j) {
            const V3DMATERIAL* material = state.parts[j].material;
            if (!material)
                continue;
            int found[4], count = 0, largest = 0;
            for (const V3DTEXTURE* texture :
                 {material->texture, material->texture2, material->texture3, material->texture4}) {
                const int p = V3D_FindTextureListIndex(list, texture, pack);
                if (p < 0)
                    continue;
                // Four slots suffice for the four textures tried. One texture found twice is
                // harmless, because the update below only keeps a maximum.
                found[count++] = p;
                const int side = EntryLargestSide(pack, EntryAt(list, p, pack));
                if (side > largest)
                    largest = side;
            }
            if (count == 0)
                continue;
            // A material with V3D_MAT_MAXTEXLOD keeps this top level without its triangles being
            // measured.
            int level = kMaxTexLodLevel;
            if (!(material->flags & V3D_MAT_MAXTEXLOD)) {
                // A side of 1024 gives about 683, while 512 gives about 341 and is raised to 512.
                // Sides up to 768 are thus treated alike.
                float w = float(largest) / 1.5f;
                if (w < 512.0f)
                    w = 512.0f;
                level = V3D_GetPartTextureLevel(&state.node->parts[j], w * w);
            }
            for (int k = 0; k < count; ++k)
                if (level > instance->textureLevels[found[k]])
                    instance->textureLevels[found[k]] = level;
        }
    }
    int highest = 0;
    for (int i = 0; i < list->entryCount; ++i)
        if (instance->textureLevels[i] > highest)
            highest = instance->textureLevels[i];
    // Only the summary is limited to 6; the separate levels may be as high as 999. If no texture
    // was found, highest stays 0.
    instance->maxTextureLevel = highest > kMaxInstanceLevel ? kMaxInstanceLevel : highest;
}

void V3D_ComputeInstanceTextureUse(V3DMATPACKSET* list, V3DMATPACK* pack, V3DINSTANCE* instance) {
    V3D_ComputeInstanceTextureLevels(list, pack, instance);
}
