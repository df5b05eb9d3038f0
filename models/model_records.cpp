// Model and node records: creation and freeing, the engine-wide model settings, and the shared parsing helpers.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "models/model_local.h"
#include "render/v3d_buffers.h"

// Keeps the switches that other model code reads as plain globals or through getters, and builds
// and tears down the heap records of a model. V3D_CreateModel and V3D_CreateNode zero a record
// first and then fill it, so when a later allocation fails they can hand the half-built record to
// V3D_FreeModel or V3D_FreeNode. V3D_FreeModel walks the model's lists and frees nodes, morphs,
// helpers and lights along with what they own. The v3dmodel helpers read text lines, matrices and
// whole files, and give out 32-byte aligned memory whose raw block must be kept for freeing.
int32_t g_stripAgNodes = 0;
int32_t g_dropBoneGeometry = 1;
int32_t g_shadowVolumes = 0;
float g_shadowDistanceSq = 0.0f;
float g_shadowNearDistanceSq = 0.0f;
// A node is left out when its flags share a bit with this mask. Bone nodes therefore start hidden,
// while skinned nodes show until V3D_ShowSkinnedNodes(0) adds their bit.
uint32_t g_nodeHideMask = NODE_HIDDEN | NODE_BONE;

namespace {
int32_t g_hardwareSkinning = 1;
int32_t g_animDetail = 0;
float g_sunDir[3] = {0.57735027f, 0.57735027f, 0.57735027f};  // (1, 1, 1) normalised
}  // namespace

void V3D_SetStripAgNodes(int on) {
    g_stripAgNodes = on;
}
void V3D_SetDropBoneGeometry(int on) {
    g_dropBoneGeometry = on;
}
void V3D_EnableHardwareSkinning(int on) {
    g_hardwareSkinning = on;
}
int V3D_HardwareSkinningEnabled() {
    return g_hardwareSkinning;
}
void V3D_SetAnimDetail(int level) {
    // Out-of-range levels fall back to 0 and are not clamped to the nearest end: 4 gives 0, not 3.
    g_animDetail = (level < 0 || level > 3) ? 0 : level;
}
int V3D_GetAnimDetail() {
    return g_animDetail;
}
// The distances are kept squared, so 30 is stored as 900.
void V3D_SetShadowDistances(int on, float distance, float nearDistance) {
    g_shadowVolumes = on != 0;
    g_shadowDistanceSq = distance * distance;
    g_shadowNearDistanceSq = nearDistance * nearDistance;
}
void V3D_ShowBoneNodes(int show) {
    g_nodeHideMask = show ? (g_nodeHideMask & ~NODE_BONE) : (g_nodeHideMask | NODE_BONE);
}
void V3D_ShowSkinnedNodes(int show) {
    g_nodeHideMask = show ? (g_nodeHideMask & ~NODE_SKINNED) : (g_nodeHideMask | NODE_SKINNED);
}

// Scales the vector to unit length before storing it: (0, 3, 4) has length 5 and becomes (0, 0.6,
// 0.8). A zero vector skips the division, which would give NaN, and is stored unchanged.
void V3D_SetSunDirection(float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length > 0) {
        x /= length;
        y /= length;
        z /= length;
    }
    V3D_SetSunDirectionRaw(x, y, z);
}
// Stores the vector with no scaling. The shadow mask uses it directly as the depth row of its
// light view, so its length scales the depths found there.
void V3D_SetSunDirectionRaw(float x, float y, float z) {
    g_sunDir[0] = x;
    g_sunDir[1] = y;
    g_sunDir[2] = z;
}
void V3D_GetSunDirection(float out[3]) {
    std::memcpy(out, g_sunDir, sizeof(g_sunDir));
}

namespace v3dmodel {

// Reads one line and keeps its ending, which may be LF, CR or CR LF. A line longer than bufferSize
// - 1 comes back in pieces over several calls. Null means the data has run out or the buffer has
// no room even for the terminator.
char* ByteCursor::Gets(char* buffer, int bufferSize) {
    if (AtEnd() || bufferSize < 1)
        return nullptr;
    int n = 0;
    while (n < bufferSize - 1 && pos < size) {
        const char c = static_cast<char>(data[pos++]);
        buffer[n++] = c;
        if (c == '\n')
            break;
        if (c == '\r') {
            // The LF of a CR LF pair is taken only if it fits. With bufferSize 4, "ab\r\n" gives
            // "ab\r", and the next call returns the "\n" alone.
            if (pos < size && data[pos] == '\n' && n < bufferSize - 1)
                buffer[n++] = static_cast<char>(data[pos++]);
            break;
        }
    }
    buffer[n] = 0;
    return buffer;
}

// The file holds three rows of four floats, with the translation at m[3], m[7] and m[11]; the
// fixed last row 0 0 0 1 is filled in here.
void ReadMatrix3x4(ByteCursor& in, V3DMATRIX* m) {
    in.Floats(m->m, 12);
    m->m[12] = m->m[13] = m->m[14] = 0.0f;
    m->m[15] = 1.0f;
}

// Returns zeroed memory on a 32-byte boundary. The caller must keep *block, since that pointer and
// not the returned one goes to V3D_Free.
void* AlignedAlloc(size_t bytes, void** block) {
    *block = V3D_Malloc(bytes + 32);
    if (!*block)
        return nullptr;
    const uintptr_t raw = reinterpret_cast<uintptr_t>(*block);
    // Rounds up to a multiple of 32: 0x1005 becomes 0x1020, a shift of 27. The shift is at most
    // 31, so the 32 spare bytes cover it.
    void* aligned = reinterpret_cast<void*>((raw + 31) & ~uintptr_t{31});
    std::memset(aligned, 0, bytes);
    return aligned;
}

// Keeps at most 31 characters; the zero fill supplies the terminator that strncpy leaves out for
// longer names.
void CopyName32(char* out, const char* name) {
    std::memset(out, 0, 32);
    std::strncpy(out, name, 31);
}

// Reads until VF_Read returns 0, so the size need not be known beforehand. On success the caller
// owns the buffer, which has no terminator, and an empty file still yields one with size 0. On
// failure the outputs are untouched.
bool ReadWholeFile(VFFILE* file, uint8_t** data, size_t* size) {
    size_t capacity = 65536, used = 0;
    auto* buffer = static_cast<uint8_t*>(V3D_Malloc(capacity));
    if (!buffer)
        return false;
    for (;;) {
        if (used == capacity) {
            // The result goes to a separate pointer because a failed realloc leaves the old buffer
            // alive, and it must still be freed.
            auto* grown = static_cast<uint8_t*>(V3D_Realloc(buffer, capacity * 2));
            if (!grown) {
                V3D_Free(buffer);
                return false;
            }
            buffer = grown;
            capacity *= 2;
        }
        const size_t got = VF_Read(buffer + used, 1, capacity - used, file);
        if (got == 0)
            break;
        used += got;
    }
    *data = buffer;
    *size = used;
    return true;
}

bool ReadWholeFile(VFDIR* dir, const char* path, uint8_t** data, size_t* size) {
    VFFILE* file = path ? VF_Open(dir, path, "rb") : nullptr;
    if (!file)
        return false;
    const bool read = ReadWholeFile(file, data, size);
    VF_Close(file);
    return read;
}

void FreeFaceGroups(V3DFACEGROUPS* groups) {
    if (!groups)
        return;
    if (groups->parts) {
        for (int p = 0; p < groups->partCount; ++p) {
            V3DFACEGROUPPART& part = groups->parts[p];
            if (!part.blobs)
                continue;
            // Each part's blobs array has one entry per group, so groupCount must still match the
            // count it was allocated with.
            for (int g = 0; g < groups->groupCount; ++g)
                V3D_Free(part.blobs[g].runs);
            V3D_Free(part.blobs);
        }
        V3D_Free(groups->parts);
    }
    V3D_Free(groups->groups);
    V3D_Free(groups);
}

}  // namespace v3dmodel

using namespace v3dmodel;

V3DMODEL* V3D_CreateModel() {
    auto* model = static_cast<V3DMODEL*>(V3D_Malloc(sizeof(V3DMODEL)));
    if (!model)
        return nullptr;
    std::memset(model, 0, sizeof *model);
    model->helpers = V3D_ListCreate();
    model->materials = V3D_ListCreate();
    model->nodes = V3D_ListCreate();
    model->ownedBlocks = V3D_ListCreate();
    model->roots = V3D_ListCreate();
    model->morphs = V3D_ListCreate();
    // The model starts with bounds that take in everything, the reverse of a new node's empty box.
    for (int i = 0; i < 3; ++i) {
        model->boundsMin[i] = -V3D_BIG;
        model->boundsMax[i] = V3D_BIG;
    }
    if (!model->helpers || !model->materials || !model->nodes || !model->ownedBlocks || !model->roots ||
        !model->morphs) {
        V3D_FreeModel(model);
        return nullptr;
    }
    return model;
}

V3DNODE* V3D_CreateNode(int partCount, const char* name, int vertexCount, int triangleCount) {
    if (!name || partCount < 0 || vertexCount < 0 || triangleCount < 0)
        return nullptr;
    void* block;
    auto* node = static_cast<V3DNODE*>(AlignedAlloc(sizeof(V3DNODE), &block));
    if (!node)
        return nullptr;
    // Set before anything else can fail, because V3D_FreeNode releases the node through this
    // pointer.
    node->block = block;
    node->flags = NODE_IDENTITY | NODE_SPHERECULL;
    // Matches a prefix, so "clipper01" is flagged too.
    if (std::strncmp(name, "clipper", 7) == 0)
        node->flags |= NODE_CLIPPER;
    node->baseMatrix = node->inverseBaseMatrix = node->localMatrix = node->combinedMatrix = V3D_IdentityMatrix;
    node->worldMatrix = node->inverseWorldMatrix = V3D_IdentityMatrix;
    for (int i = 0; i < 3; ++i) {
        // An inside-out box: the first point merged by min and max replaces both ends.
        node->boxMin[i] = V3D_BIG;
        node->boxMax[i] = -V3D_BIG;
        node->sphereCentre[i] = V3D_BIG;
    }
    CopyName32(node->name, name);
    // Hashes the stored copy, so names that differ only after the 31st character get the same
    // hash.
    node->nameHash = static_cast<int32_t>(V3D_HashString(SkipStar(node->name)));
    node->vertexCount = vertexCount;
    node->triangleCount = triangleCount;
    node->partCount = partCount;
    bool ok = true;
    if (partCount > 0) {
        node->parts = static_cast<V3DMESHPART*>(V3D_Malloc(sizeof(V3DMESHPART) * size_t(partCount)));
        ok = node->parts != nullptr;
        if (ok)
            std::memset(node->parts, 0, sizeof(V3DMESHPART) * size_t(partCount));
    }
    // The vertex count is rounded up to a multiple of 4, so 5 vertices get room for 8; vertexCount
    // itself stays 5.
    if (ok && vertexCount > 0)
        ok = (node->vertices = static_cast<V3DVERTEX*>(
                  AlignedAlloc(sizeof(V3DVERTEX) * ((size_t(vertexCount) + 3) & ~size_t{3}), &node->vertexBlock)));
    if (ok && triangleCount > 0)
        ok = (node->indices = static_cast<uint16_t*>(
                  AlignedAlloc(sizeof(uint16_t) * 3 * size_t(triangleCount), &node->indexBlock)));
    if (!ok) {
        V3D_FreeNode(node);
        return nullptr;
    }
    // All parts start out sharing the node's arrays, with their own counts at zero. The node owns
    // these arrays, so V3D_FreeNode frees them once through the blocks and never through a part.
    for (int p = 0; p < partCount; ++p) {
        node->parts[p].enabled = 1;
        node->parts[p].vertices = node->vertices;
        node->parts[p].indices = node->indices;
    }
    return node;
}

// Fills in part 0 only, cutting both counts down to what the node was created with. The node is
// returned even when nothing could be set.
V3DNODE* V3D_SetNodeMesh(V3DNODE* node, int triangleCount, V3DMATERIAL* material, int vertexCount) {
    if (!node || node->partCount < 1 || !node->vertices || !node->indices)
        return node;
    V3DMESHPART& part = node->parts[0];
    part.material = material;
    part.vertices = node->vertices;
    part.indices = node->indices;
    part.vertexCount = vertexCount < node->vertexCount ? vertexCount : node->vertexCount;
    part.triangleCount = triangleCount < node->triangleCount ? triangleCount : node->triangleCount;
    return node;
}

void V3D_FreeNode(V3DNODE* node) {
    if (!node)
        return;
    // The parts test matters when V3D_CreateNode fails: partCount is already set while parts is
    // still null.
    for (int p = 0; p < node->partCount && node->parts; ++p) {
        V3D_Free(node->parts[p].tangents);
        V3D_Free(node->parts[p].skinVertices);
        V3D_FreeCollTree(node->parts[p].collisionTree);
    }
    FreeFaceGroups(node->faceGroups);
    V3D_Free(node->properties);
    V3D_Free(node->transferCoeffs);
    V3D_Free(node->sectionIndices);
    V3D_Free(node->legacyFaces);
    V3D_Free(node->vertexBlock);
    V3D_Free(node->indexBlock);
    V3D_Free(node->parts);
    V3D_ListDestroy(node->children);
    // Must come last, since the node itself lies inside this block.
    V3D_Free(node->block);
}

static void FreeMorph(V3DMORPH* morph) {
    if (!morph)
        return;
    for (int t = 0; t < morph->targetCount && morph->targets; ++t) {
        V3D_Free(morph->targets[t].runs);
        V3D_Free(morph->targets[t].offsets);
    }
    V3D_Free(morph->targets);
    V3D_Free(morph->vertexCopyBlock);
    V3D_Free(morph);
}

int V3D_FreeModel(V3DMODEL* model) {
    if (!model)
        return 0;
    // Freed on its own, so this node must not also be in the nodes list, or it would be freed
    // twice.
    V3D_FreeNode(model->tildeNode);
    V3D_FreeHitVolumes(model->hitVolumes);
    V3D_FreeSkin(model->skin);
    void* data;
    if (model->indexBuffers) {
        for (V3DLISTNODE* e = model->indexBuffers->head; e; e = e->next)
            V3D_DestroyIndexBuffer(static_cast<V3DINDEXBUFFER*>(e->data));
        V3D_ListDestroy(model->indexBuffers);
    }
    if (model->vertexBuffers) {
        for (V3DLISTNODE* e = model->vertexBuffers->head; e; e = e->next)
            V3D_DestroyVertexBuffer(static_cast<V3DVERTEXBUFFER*>(e->data));
        V3D_ListDestroy(model->vertexBuffers);
    }
    if (model->morphs) {
        for (V3DLISTNODE* e = model->morphs->head; e; e = e->next)
            FreeMorph(static_cast<V3DMORPH*>(e->data));
        V3D_ListDestroy(model->morphs);
    }
    // Only the list goes; the entries of roots are not freed through it.
    V3D_ListDestroy(model->roots);
    if (model->ownedBlocks) {
        for (V3DLISTNODE* e = model->ownedBlocks->head; e; e = e->next)
            V3D_Free(e->data);
        V3D_ListDestroy(model->ownedBlocks);
    }
    if (model->nodes) {
        for (V3DLISTNODE* e = model->nodes->head; e; e = e->next)
            V3D_FreeNode(static_cast<V3DNODE*>(e->data));
        V3D_ListDestroy(model->nodes);
    }
    if (model->helpers) {
        for (V3DLISTNODE* e = model->helpers->head; e; e = e->next) {
            data = e->data;
            auto* helper = static_cast<V3DHELPER*>(data);
            V3D_Free(helper->properties);
            V3D_Free(helper);
        }
        V3D_ListDestroy(model->helpers);
    }
    if (model->lights) {
        for (V3DLISTNODE* e = model->lights->head; e; e = e->next) {
            auto* light = static_cast<V3DMODELLIGHT*>(e->data);
            V3D_Free(light->properties);
            V3D_Free(light);
        }
        V3D_ListDestroy(model->lights);
    }
    // The materials themselves are not released here, only the list that refers to them.
    V3D_ListDestroy(model->materials);
    V3D_Free(model);
    return 0;
}

// The model keeps ownership, so the result is valid only until V3D_FreeModel.
V3DNODE* V3D_GetTildeNode(V3DMODEL* model) {
    return model ? model->tildeNode : nullptr;
}
