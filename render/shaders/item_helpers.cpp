// What the render-item families share: the material in effect, the shader-path test, the distance key, the cull
// mode, and the bone and hidden-run blocks of skinned items.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "math/v3d_rotation.h"
#include "models/model_draw.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/shaders_local.h"
#include "render/v3d_camera.h"

// Gathers what a render item needs from a node, a mesh part and its material, and fills new items
// with it. V3D_NewMaterialItem makes the item, then one of the two skin-block functions can add
// bones, as matrices or as dual quaternions, and the hidden face-group runs. Both read the current
// skin globals, so these must already describe the mesh being queued. A material's active
// replacement is followed one step only, and a null part gives a null material.
V3DMATERIAL* V3D_PartMaterial(const V3DMESHPART* part) {
    V3DMATERIAL* m = part ? part->material : nullptr;
    return m && m->active ? m->active : m;
}

// A node sharing even one bit with nodeFlags is refused; a null node refuses nothing.
bool V3D_UseShaderPath(const V3DNODE* node, const V3DMESHPART* part, uint32_t nodeFlags) {
    return g_shadersEnabled && part && part->vertexBuffer && !(node && (node->flags & nodeFlags));
}

// Takes the translation column of baseMatrix through the world matrix and returns the squared
// distance to the camera, with no square root: an offset of (3, 4, 0) gives 25.
float V3D_NodeDistanceKey(const V3DNODE* node) {
    if (!g_renderCamera || !node)
        return 0;
    const float* w = node->worldMatrix.m;
    const float* b = node->baseMatrix.m;
    float d2 = 0;
    for (int r = 0; r < 3; ++r) {
        const float p = w[r * 4] * b[3] + w[r * 4 + 1] * b[7] + w[r * 4 + 2] * b[11] + w[r * 4 + 3];
        const float d = p - g_renderCamera->pos[r];
        d2 += d * d;
    }
    return d2;
}

int V3D_ItemCullMode(const V3DMATERIAL* material) {
    return material && (material->flags & V3D_MAT_TWOSIDED) ? 1 : V3D_GetDefaultCullMode();
}

// The caller's arrays need room for V3D_MAX_HIDDEN_RUNS entries. The lists point into the node's
// blobs, which keep ownership.
int V3D_CollectHiddenRuns(const V3DNODE* node, const V3DMESHPART* part, const uint16_t** lists, int32_t* sizes) {
    const V3DFACEGROUPS* groups = node && part ? node->faceGroups : nullptr;
    if (!groups || !groups->parts || !groups->groups)
        return 0;
    // The part's position in the node's array selects its record, so part must be an element of
    // node->parts; the face groups keep their own count, hence the second upper bound.
    const std::ptrdiff_t index = part - node->parts;
    if (index < 0 || index >= node->partCount || index >= groups->partCount)
        return 0;
    const V3DFACEGROUPPART& record = groups->parts[index];
    if (record.activeCount == 0 || !record.blobs)
        return 0;
    int n = 0;
    for (int g = 0; g < groups->groupCount && n < V3D_MAX_HIDDEN_RUNS; ++g) {
        const V3DFACEGROUPBLOB& blob = record.blobs[g];
        if (groups->groups[g].active && blob.size > 0 && blob.runs) {
            lists[n] = reinterpret_cast<const uint16_t*>(blob.runs);
            sizes[n++] = blob.size;
        }
    }
    return n;
}

// Returns null without a type or when no item is obtained. The world matrix must hold 16 floats,
// as 64 bytes are copied.
V3DRENDERITEM* V3D_NewMaterialItem(V3DSHADERTYPE* type, V3DMESHPART* part, V3DMATERIAL* m, float sortKey,
                                   const float* world) {
    V3DRENDERITEM* item = type ? V3D_NewRenderItem(part, type) : nullptr;
    if (!item)
        return nullptr;
    item->sortKey = sortKey;
    item->material = m;
    item->texFactor[0] = -1;
    item->cullMode = V3D_ItemCullMode(m);
    item->addressModes = m ? m->clampBits : 0;
    memcpy(item->vsConst[0], world, 64);
    return item;
}

namespace {

int PaletteCount() {
    if (!g_currentSkinMatrices || g_currentSkinBoneCount <= 0)
        return 0;
    return g_currentSkinBoneCount < V3D_MAX_ITEM_BONES ? g_currentSkinBoneCount : V3D_MAX_ITEM_BONES;
}

// The run lists of the hidden face groups that touch the part; no block when none is written.
void AddHiddenRuns(V3DRENDERITEM* item, const V3DNODE* node, const V3DMESHPART* part) {
    const uint16_t* lists[V3D_MAX_HIDDEN_RUNS];
    int32_t sizes[V3D_MAX_HIDDEN_RUNS];
    const int n = V3D_CollectHiddenRuns(node, part, lists, sizes);
    // The block counts the lists it holds: a count of groups without their lists would send the draw through
    // pointers never written.
    if (n == 0)
        return;
    V3DHIDDENRUNS* block = V3D_RenderItemHiddenRuns(item);
    if (!block)
        return;
    block->count = n;
    // Only the pointers are copied, so the blobs must outlive the item's use of them.
    memcpy(block->runs, lists, sizeof(lists[0]) * size_t(n));
    memcpy(block->sizes, sizes, sizeof(sizes[0]) * size_t(n));
}

}  // namespace

void V3D_AddSkinBlocks(V3DRENDERITEM* item, const V3DNODE* node, const V3DMESHPART* part) {
    V3D_RenderItemPaletteBones(item, g_currentSkinMatrices, PaletteCount(), g_currentSkinSerial);
    AddHiddenRuns(item, node, part);
}

void V3D_AddSkinBlocksDualQuat(V3DRENDERITEM* item, const V3DNODE* node, const V3DMESHPART* part) {
    const int count = PaletteCount();
    float(*bones)[4] = V3D_RenderItemBones(item, count);
    // Without a bone block the loop is skipped, but the hidden runs are still added.
    for (int b = 0; bones && b < count; ++b) {
        // Each bone is 12 floats, three rows of four with the translation last; the identity
        // supplies the fourth row.
        const float* m = g_currentSkinMatrices + 12 * b;
        V3DMATRIX full = V3D_IdentityMatrix;
        memcpy(full.m, m, sizeof(float) * 12);
        V3DQUATERNION q;
        V3D_MatToQuat(&full, &q);
        const float tx = m[3], ty = m[7], tz = m[11];
        float* real = bones[2 * b];
        float* dual = bones[2 * b + 1];
        real[0] = q.x, real[1] = q.y, real[2] = q.z, real[3] = q.w;
        // The dual part is half the product of the translation, as a pure quaternion, and the
        // rotation: no rotation and a translation of (2, 0, 0) give (1, 0, 0, 0).
        dual[0] = 0.5f * (tx * q.w + ty * q.z - tz * q.y);
        dual[1] = 0.5f * (ty * q.w - tx * q.z + tz * q.x);
        dual[2] = 0.5f * (tx * q.y - ty * q.x + tz * q.w);
        dual[3] = -0.5f * (tx * q.x + ty * q.y + tz * q.z);
    }
    AddHiddenRuns(item, node, part);
}
