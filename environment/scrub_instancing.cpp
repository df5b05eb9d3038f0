// Instanced scrub drawing: one static copy of each set's mesh and a stream of 36-byte instance records.
#include <cstring>

#include "environment/v3d_lodtree.h"
#include "environment/v3d_scrub.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"

namespace {

// Everything the instanced path needs on the device. V3D_BuildScrubBuffers fills it, copying each
// set's mesh into one shared vertex and one shared index buffer; V3D_DrawScrubInstanced then
// streams the placed instances through the records buffer, bucket by bucket. The flag goes up only
// after both mesh buffers are filled, so a build that stops early leaves this path switched off.
struct Instancing {
    int meshDecl = -1, recordDecl = -1;
    V3DVERTEXDECL* drawDecl = nullptr;  // both streams
    V3DVERTEXBUFFER* meshes = nullptr;
    V3DINDEXBUFFER* indices = nullptr;
    V3DVERTEXBUFFER* records = nullptr;
    bool on = false;
};

Instancing g_inst;
// Kept apart from g_inst because it must survive V3D_DestroyScrubBuffers and steer the next build.
bool g_wish = true;  // instancing wanted (the device must have it too)

// Field order and sizes must match the stream 0 elements in NewDecl: position, colour, then two
// pairs of texture coordinates, the second pair being weight and zero.
struct MeshVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
    float weight, zero;
};
// 12 bytes of position, 4 of colour and two pairs of 8 make 32; padding or a new field would shift
// what the declaration reads.
static_assert(sizeof(MeshVertex) == 32, "mesh vertex of the static buffer");

using gfx::DECLTYPE_D3DCOLOR;
using gfx::DECLTYPE_FLOAT2;
using gfx::DECLTYPE_FLOAT3;
using gfx::DECLUSAGE_COLOR;
using gfx::DECLUSAGE_POSITION;
using gfx::DECLUSAGE_TEXCOORD;

// stream 0: the mesh vertex; stream 1 (with records): texture coordinates 2, 3, 4.
V3DVERTEXDECL* NewDecl(bool mesh, bool records) {
    V3DVERTEXDECL* decl = V3D_VertexDecl_New();
    if (!decl)
        return nullptr;
    if (mesh) {
        V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 0, decl);
        V3D_VertexDecl_AddElement(0, DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 0, decl);
        V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT2, DECLUSAGE_TEXCOORD, 0, decl);
        V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT2, DECLUSAGE_TEXCOORD, 1, decl);
    }
    // Three sets of three floats give the 36 bytes of a record: position, normal, then fade, scale
    // and width. They sit in stream 0 when declared alone for the records buffer, and in stream 1
    // next to the mesh.
    if (records)
        for (int set = 2; set <= 4; ++set)
            V3D_VertexDecl_AddElement(mesh ? 1 : 0, DECLTYPE_FLOAT3, DECLUSAGE_TEXCOORD, set, decl);
    return decl;
}

// Turns a declaration into an id. When an equal one is already registered the new object is freed
// and the existing id is used, so rebuilding the buffers does not pile up declarations. A null
// declaration gives -1, which the build tests for.
int Register(V3DVERTEXDECL* decl) {
    if (!decl)
        return -1;
    int id = V3D_VertexDecl_Find(decl);
    if (id >= 0)
        V3D_VertexDecl_Free(decl);
    else
        id = V3D_VertexDecl_Create(decl);
    return id;
}

void Draw(V3DSCRUB* scrub, const V3DSCRUBSET* set, int count) {
    // Comes before the count test so that the lock is released even when there is nothing to draw.
    V3D_UnlockVertexBufferCount(g_inst.records, count);
    if (count <= 0)
        return;
    if (set->texture >= 0 && set->texture < V3D_SCRUB_MAX_TEXTURES)
        V3D_SetTexture(scrub->textures[set->texture], 0);
    // The set's indices count from its own first vertex, so firstVertex goes along as the base;
    // the index count over 3 is the number of triangles.
    V3D_DrawIndexedInstanced(g_inst.meshes, g_inst.records, set->firstVertex, set->meshVertexCount, count,
                             g_inst.indices, set->firstIndex, set->meshIndexCount / 3, g_inst.drawDecl);
    V3D_CountScrubBatch();
}

}  // namespace

// Drops the buffers of both drawing paths. Clearing the flag with them keeps
// V3D_DrawScrubInstanced from touching buffers that are gone.
void V3D_DestroyScrubBuffers() {
    V3D_DestroyVertexBuffer(g_inst.meshes);
    V3D_DestroyIndexBuffer(g_inst.indices);
    V3D_DestroyVertexBuffer(g_inst.records);
    V3D_DestroyScrubBatch();
    g_inst.meshes = g_inst.records = nullptr;
    g_inst.indices = nullptr;
    g_inst.on = false;
}

int V3D_ScrubUsesInstancing() {
    return g_inst.on;
}

int V3D_ScrubHasInstancing() {
    return V3D_HasHardwareInstancing();
}

void V3D_SetScrubInstancing(V3DSCRUB* scrub, int on) {
    g_wish = on != 0;
    V3D_BuildScrubBuffers(scrub);
}

// Rebuilds everything that depends on the set list, so it has to run again when sets, their
// colours or top weights change. The placed scrub is invalidated and the tree collapsed first,
// then the old buffers go, and one of the two paths is set up.
void V3D_BuildScrubBuffers(V3DSCRUB* scrub) {
    if (scrub && scrub->tree) {
        V3D_InvalidateScrubAll(scrub);
        V3D_LodTreeCollapseRoot(scrub->tree);
    }
    V3D_DestroyScrubBuffers();
    const int setCount = V3D_GetScrubSetCount(scrub);
    if (setCount <= 0)
        return;
    // The expanded batch takes over here; the flag stays false, which is how V3D_RenderScrub knows
    // which path to use.
    if (!g_wish || !V3D_ScrubHasInstancing()) {
        V3D_CreateScrubBatch();
        return;
    }
    int vertices = 0, indices = 0;
    // Sums per set, not per kind: two sets of one kind each get a copy, because colour and top
    // weight are baked into the vertices.
    for (int i = 0; i < setCount; ++i)
        if (const V3DSCRUBMESH* mesh = V3D_GetScrubMesh(V3D_GetScrubSet(i)->kind)) {
            vertices += mesh->vertexCount;
            indices += mesh->indexCount;
        }
    g_inst.meshDecl = Register(NewDecl(true, false));
    g_inst.recordDecl = Register(NewDecl(false, true));
    g_inst.drawDecl = V3D_VertexDecl_Get(Register(NewDecl(true, true)));
    if (vertices <= 0 || g_inst.meshDecl < 0 || g_inst.recordDecl < 0 || !g_inst.drawDecl)
        return;
    g_inst.records = V3D_CreateVertexBuffer(g_inst.recordDecl, V3D_SCRUB_INSTANCE_RECORDS, 1, 1, 0);
    g_inst.meshes = V3D_CreateVertexBuffer(g_inst.meshDecl, vertices, 0, 1, 0);
    g_inst.indices = V3D_CreateIndexBuffer(indices, 0, 1, 0, 0);
    auto* v = g_inst.meshes ? static_cast<MeshVertex*>(V3D_LockVertexBuffer(g_inst.meshes, vertices)) : nullptr;
    auto* x = g_inst.indices ? static_cast<uint16_t*>(V3D_LockIndexBuffer(g_inst.indices, indices)) : nullptr;
    // Drawing needs all three buffers, so one failure drops them all.
    if (!g_inst.records || !v || !x) {
        V3D_DestroyScrubBuffers();
        return;
    }
    // Running offsets into the shared buffers. If set 0 uses the 8-vertex, 12-index "Small" mesh,
    // set 1 starts at vertex 8 and index 12.
    int firstVertex = 0, firstIndex = 0;
    for (int i = 0; i < setCount; ++i) {
        V3DSCRUBSET* set = V3D_GetScrubSet(i);
        const V3DSCRUBMESH* mesh = V3D_GetScrubMesh(set->kind);
        if (!mesh)
            continue;
        set->firstVertex = firstVertex;
        set->firstIndex = firstIndex;
        set->meshVertexCount = mesh->vertexCount;
        set->meshIndexCount = mesh->indexCount;
        for (int k = 0; k < mesh->vertexCount; ++k) {
            const float* p = mesh->positions + 3 * k;
            // Vertices up to 0.1 high get weight 1 and higher ones the set's top weight. In
            // "Small" the points at height 0 get 1 and those at height 1 get topWeight.
            v[firstVertex + k] = MeshVertex{p[0],
                                            p[1],
                                            p[2],
                                            V3D_ScrubSetArgb(set),
                                            mesh->uvs[2 * k],
                                            mesh->uvs[2 * k + 1],
                                            p[2] > 0.1f ? set->topWeight : 1.0f,
                                            0};
        }
        // Copied without adding firstVertex; Draw passes that offset instead, which also keeps the
        // values within 16 bits.
        memcpy(x + firstIndex, mesh->indices, sizeof(uint16_t) * size_t(mesh->indexCount));
        firstVertex += mesh->vertexCount;
        firstIndex += mesh->indexCount;
    }
    V3D_UnlockVertexBuffer(g_inst.meshes);
    V3D_UnlockIndexBuffer(g_inst.indices);
    g_inst.on = true;
}

void V3D_DrawScrubInstanced(V3DSCRUB* scrub) {
    if (!scrub || !g_inst.on)
        return;
    for (V3DSCRUBBUCKET* b = V3D_ScrubFirstBucket(); b; b = b->next) {
        if (!b->head || !b->set->meshVertexCount)
            continue;
        auto* records = static_cast<V3DSCRUBRECORD*>(V3D_LockVertexBuffer(g_inst.records, V3D_SCRUB_INSTANCE_RECORDS));
        int count = 0;
        // A failed lock leaves records null and ends this bucket, since there is nowhere to write.
        for (const V3DSCRUBINST* i = b->head; i && records; i = i->next) {
            records[count++] = V3DSCRUBRECORD{float(i->x),
                                              float(i->y),
                                              float(i->z),
                                              {i->normal[0], i->normal[1], i->normal[2]},
                                              V3D_ScrubInstanceFade(i),
                                              i->scale,
                                              i->width};
            // A full buffer is drawn and locked afresh. If the chain ends exactly at the limit,
            // the last lock holds no records and the final Draw only unlocks it.
            if (count == V3D_SCRUB_INSTANCE_RECORDS) {
                Draw(scrub, b->set, count);
                count = 0;
                records =
                    static_cast<V3DSCRUBRECORD*>(V3D_LockVertexBuffer(g_inst.records, V3D_SCRUB_INSTANCE_RECORDS));
            }
        }
        if (records)
            Draw(scrub, b->set, count);
    }
}
