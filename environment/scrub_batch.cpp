// The expanded scrub batch: each plant's mesh written out on the processor into a dynamic vertex and index buffer,
// drawn when the room runs out.
#include <cstring>

#include "environment/v3d_scrub.h"
#include "render/v3d_buffers.h"

namespace {

// Gathers copies of scrub meshes in one locked vertex and index buffer pair, so that many plants
// share a draw call. Create makes the buffers, Begin locks them, Append writes plants in, and End
// unlocks and draws what is left. When a plant does not fit, Append flushes: the contents are
// drawn and the buffers locked again. The shared g_batch carries this state, and a non-null
// vertices pointer marks the batch as open; Append, Flush and End do nothing without it.
struct Batch {
    int declId = -1;
    V3DVERTEXBUFFER* vb = nullptr;
    V3DINDEXBUFFER* ib = nullptr;
    V3DSCRUBEXPANDED* vertices = nullptr;
    uint16_t* indices = nullptr;
    int vertexCount = 0, indexCount = 0;
};

Batch g_batch;
int g_drawn = 0;  // both drawing paths count here

int ExpandedDeclaration() {
    V3DVERTEXDECL* decl = V3D_VertexDecl_New();
    if (!decl)
        return -1;
    using namespace gfx;
    // The elements follow the order in which Append fills a vertex, 64 bytes in total
    // (12+4+4+8+8+12+4+12). A change here needs the same change in V3DSCRUBEXPANDED.
    V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 0, decl);
    V3D_VertexDecl_AddElement(0, DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 0, decl);
    V3D_VertexDecl_AddElement(0, DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 1, decl);
    V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT2, DECLUSAGE_TEXCOORD, 0, decl);
    V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT2, DECLUSAGE_TEXCOORD, 1, decl);
    V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT3, DECLUSAGE_TEXCOORD, 2, decl);
    V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT1, DECLUSAGE_TEXCOORD, 3, decl);
    V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT3, DECLUSAGE_NORMAL, 0, decl);
    // An equal declaration that already exists is reused and the new one freed; otherwise the new
    // one is passed to Create and not freed here.
    int id = V3D_VertexDecl_Find(decl);
    if (id >= 0)
        V3D_VertexDecl_Free(decl);
    else
        id = V3D_VertexDecl_Create(decl);
    return id;
}

// Needs an open batch and leaves it closed. The buffers are unlocked even when empty, but an empty
// batch is neither drawn nor counted.
void Draw() {
    V3D_UnlockVertexBufferCount(g_batch.vb, g_batch.vertexCount);
    V3D_UnlockIndexBufferCount(g_batch.ib, g_batch.indexCount);
    if (g_batch.indexCount > 0) {
        V3D_DrawIndexed(g_batch.vb, g_batch.ib, 0, g_batch.vertexCount, 0, g_batch.indexCount / 3);
        V3D_CountScrubBatch();
    }
    g_batch.vertices = nullptr;
    g_batch.indices = nullptr;
    g_batch.vertexCount = g_batch.indexCount = 0;
}

}  // namespace

int V3D_CreateScrubBatch() {
    // Releases the buffers of an earlier call, so creating twice does not leak them.
    V3D_DestroyScrubBatch();
    g_batch.declId = ExpandedDeclaration();
    if (g_batch.declId < 0)
        return 0;
    g_batch.vb = V3D_CreateVertexBuffer(g_batch.declId, V3D_SCRUB_BATCH_VERTICES, 1, 1, 0);
    g_batch.ib = V3D_CreateIndexBuffer(V3D_SCRUB_BATCH_INDICES, 1, 1, 0, 0);
    if (!g_batch.vb || !g_batch.ib) {
        V3D_DestroyScrubBatch();
        return 0;
    }
    return 1;
}

void V3D_DestroyScrubBatch() {
    V3D_DestroyVertexBuffer(g_batch.vb);
    V3D_DestroyIndexBuffer(g_batch.ib);
    // Resets declId to -1 as well; the declaration itself is not freed here.
    g_batch = Batch{};
}

int V3D_BeginScrubBatch() {
    if (!g_batch.vb || !g_batch.ib)
        return 0;
    g_batch.vertexCount = g_batch.indexCount = 0;
    g_batch.vertices = static_cast<V3DSCRUBEXPANDED*>(V3D_LockVertexBuffer(g_batch.vb, V3D_SCRUB_BATCH_VERTICES));
    g_batch.indices = static_cast<uint16_t*>(V3D_LockIndexBuffer(g_batch.ib, V3D_SCRUB_BATCH_INDICES));
    // If just one lock succeeds the batch must not stay half open, so both are unlocked with a
    // count of zero and both pointers cleared.
    if (!g_batch.vertices || !g_batch.indices) {
        V3D_UnlockVertexBufferCount(g_batch.vb, 0);
        V3D_UnlockIndexBufferCount(g_batch.ib, 0);
        g_batch.vertices = nullptr;
        g_batch.indices = nullptr;
        return 0;
    }
    return 1;
}

void V3D_AppendScrubInstance(const V3DSCRUBINST* instance) {
    const V3DSCRUBMESH* mesh = instance && instance->set ? V3D_GetScrubMesh(instance->set->kind) : nullptr;
    if (!mesh || !g_batch.vertices)
        return;
    if (g_batch.vertexCount + mesh->vertexCount > V3D_SCRUB_BATCH_VERTICES ||
        g_batch.indexCount + mesh->indexCount > V3D_SCRUB_BATCH_INDICES) {
        V3D_FlushScrubBatch();
        // The flush may fail to lock the buffers again; this plant is then dropped.
        if (!g_batch.vertices)
            return;
    }
    const V3DSCRUBSET* set = instance->set;
    const uint32_t colour = V3D_ScrubSetArgb(set);
    const float fade = V3D_ScrubInstanceFade(instance);
    V3DSCRUBEXPANDED* out = g_batch.vertices + g_batch.vertexCount;
    for (int i = 0; i < mesh->vertexCount; ++i, ++out) {
        const float* m = mesh->positions + 3 * i;
        out->x = float(instance->x);
        out->y = float(instance->y);
        out->z = float(instance->z);
        out->colour = colour;
        const float weight = set->topWeight < 0 ? 0 : set->topWeight > 1 ? 1 : set->topWeight;
        // Vertices above the mesh's base take the clamped topWeight in the high byte, the others
        // full weight: 0.5 gives 0x7F800000, so the lower bytes are not always zero.
        out->weight = m[2] > 0 ? uint32_t(double(weight) * 0xFF000000u) : 0xFF000000u;
        out->u = mesh->uvs[2 * i];
        out->v = mesh->uvs[2 * i + 1];
        out->unused[0] = out->unused[1] = 0;
        // Every vertex of a plant stores the same position, and its own shape goes here: (1, 0, 2)
        // with width 3 and scale 4 becomes (3, 0, 8).
        out->offset[0] = m[0] * instance->width;
        out->offset[1] = m[1] * instance->width;
        out->offset[2] = m[2] * instance->scale;
        out->fade = fade;
        memcpy(out->normal, instance->normal, sizeof out->normal);
    }
    // Mesh indices count from zero, so they are shifted past the vertices already stored: index 2
    // after 100 vertices becomes 102. This must run before vertexCount grows.
    for (int i = 0; i < mesh->indexCount; ++i)
        g_batch.indices[g_batch.indexCount + i] = uint16_t(mesh->indices[i] + g_batch.vertexCount);
    g_batch.vertexCount += mesh->vertexCount;
    g_batch.indexCount += mesh->indexCount;
}

void V3D_FlushScrubBatch() {
    if (!g_batch.vertices)
        return;
    Draw();
    V3D_BeginScrubBatch();
}

// Unlike a flush, this leaves the batch closed until the next Begin.
void V3D_EndScrubBatch() {
    if (g_batch.vertices)
        Draw();
}

void V3D_CountScrubBatch() {
    ++g_drawn;
}

// Begin, End and Destroy leave the counter alone, so it adds up until this call.
void V3D_ResetScrubBatchesDrawn() {
    g_drawn = 0;
}

int V3D_GetScrubBatchesDrawn() {
    return g_drawn;
}
