// The immediate-mode primitive builder: runs of the dynamic buffers, polygons as fans, reservations and flushes.
#include <cstring>

#include "core/alloc.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

namespace {

constexpr int kDeclPrim = 14;

// Locks the next run of both buffers; on any failure nothing stays locked and both write pointers are null.
void LockRun(V3DPRIM* p) {
    p->vertexWrite = static_cast<V3DPRIMVERTEX*>(V3D_LockVertexBuffer(p->vertexBuffer, V3D_PRIM_RUN_VERTICES));
    p->indexWrite =
        p->vertexWrite ? static_cast<uint16_t*>(V3D_LockIndexBuffer(p->indexBuffer, V3D_PRIM_RUN_INDICES)) : nullptr;
    if (p->vertexWrite && !p->indexWrite) {
        V3D_UnlockVertexBufferCount(p->vertexBuffer, 0);
        p->vertexWrite = nullptr;
    }
}

// A run the device layer took back (buffers released and renewed by a device reset) is forgotten with what it held:
// its memory is gone.
void DropLostRun(V3DPRIM* p) {
    if (!p->vertexWrite || V3D_PrimRunLocked(p))
        return;
    V3D_UnlockVertexBuffer(p->vertexBuffer);
    V3D_UnlockIndexBuffer(p->indexBuffer);
    p->vertexWrite = nullptr;
    p->indexWrite = nullptr;
    p->vertexCount = p->indexCount = p->polygonVertices = 0;
}

void FlushWhenFull(V3DPRIM* p) {
    if (p->vertexCount > V3D_PRIM_FLUSH_VERTICES || p->indexCount > V3D_PRIM_FLUSH_INDICES)
        V3D_PrimFlush(p);
}

uint32_t PackBytes(int red, int green, int blue, int alpha) {
    return uint32_t(alpha & 0xFF) << 24 | uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 |
           uint32_t(blue & 0xFF);
}

// The shared part of opening a polygon and a reservation, after any flush.
void Open(V3DPRIM* p, V3DTEXTURE* texture0, V3DTEXTURE* texture1) {
    p->texture0 = texture0;
    p->texture1 = texture1;
    p->polygonBase = p->vertexCount;
    p->polygonVertices = 0;
    if (!p->vertexWrite)
        LockRun(p);
}

}  // namespace

V3DPRIM* V3D_PrimCreate(V3DCAMERA* camera) {
    auto* p = static_cast<V3DPRIM*>(V3D_Malloc(sizeof(V3DPRIM)));
    if (!p)
        return nullptr;
    memset(p, 0, sizeof *p);
    p->camera = camera;
    p->vertexBuffer = V3D_CreateVertexBuffer(kDeclPrim, V3D_PRIM_BUFFER_VERTICES, 1, 0, 0);
    p->indexBuffer = p->vertexBuffer ? V3D_CreateIndexBuffer(V3D_PRIM_BUFFER_INDICES, 1, 0, 0, 0) : nullptr;
    if (!p->indexBuffer) {
        V3D_DestroyVertexBuffer(p->vertexBuffer);
        V3D_Free(p);
        return nullptr;
    }
    LockRun(p);
    p->color = 0xFFFFFFFFu;
    return p;
}

void V3D_PrimDestroy(V3DPRIM* prim) {
    if (!prim)
        return;
    V3D_PrimFlush(prim);
    V3D_DestroyIndexBuffer(prim->indexBuffer);
    V3D_DestroyVertexBuffer(prim->vertexBuffer);
    V3D_Free(prim);
}

void V3D_PrimSetCamera(V3DPRIM* prim, V3DCAMERA* camera) {
    if (!prim || !camera)
        return;
    V3D_PrimFlush(prim);
    prim->camera = camera;
}

void V3D_PrimFlush(V3DPRIM* p) {
    if (!p || !p->camera)
        return;
    DropLostRun(p);
    if (p->vertexWrite) {
        V3D_UnlockVertexBufferCount(p->vertexBuffer, p->vertexCount);
        V3D_UnlockIndexBufferCount(p->indexBuffer, p->indexCount);
        if (p->vertexCount > 0) {
            V3D_SetProjectionMatrix(&p->camera->proj);
            V3D_SetWorldMatrix(&p->camera->view);
            V3D_SetTexture(p->texture0, 0);
            V3D_SetTexture(p->texture1, 1);
            V3D_DrawIndexed(p->vertexBuffer, p->indexBuffer, 0, p->vertexCount, 0, p->indexCount / 3);
        }
    }
    p->vertexWrite = nullptr;
    p->indexWrite = nullptr;
    p->vertexCount = 0;
    p->indexCount = 0;
}

void V3D_PrimSubmit(V3DPRIM* prim) {
    if (prim)
        V3D_PrimFlush(prim);
}

void V3D_PrimBeginBatch(V3DPRIM* prim, V3DTEXTURE* texture0, V3DTEXTURE* texture1) {
    if (!prim)
        return;
    DropLostRun(prim);
    if (texture0 != prim->texture0 || texture1 != prim->texture1)
        V3D_PrimFlush(prim);
    Open(prim, texture0, texture1);
}

V3DPRIMVERTEX* V3D_PrimReserve(V3DPRIM* prim, V3DTEXTURE* texture0, V3DTEXTURE* texture1, int vertices, int triangles,
                               int* firstVertex, uint16_t** indexWrite) {
    if (firstVertex)
        *firstVertex = 0;
    if (indexWrite)
        *indexWrite = nullptr;
    if (!prim || vertices < 0 || triangles < 0 || vertices > V3D_PRIM_RUN_VERTICES ||
        triangles > V3D_PRIM_RUN_INDICES / 3)
        return nullptr;
    DropLostRun(prim);
    // The room is measured against the locked run, so that a reservation never reaches past it.
    if (texture0 != prim->texture0 || texture1 != prim->texture1 ||
        prim->vertexCount + vertices > V3D_PRIM_FLUSH_VERTICES ||
        prim->indexCount + 3 * triangles > V3D_PRIM_FLUSH_INDICES)
        V3D_PrimFlush(prim);
    Open(prim, texture0, texture1);
    // Without a camera the flush above could not empty the run.
    if (!prim->vertexWrite || prim->vertexCount + vertices > V3D_PRIM_RUN_VERTICES ||
        prim->indexCount + 3 * triangles > V3D_PRIM_RUN_INDICES)
        return nullptr;
    if (firstVertex)
        *firstVertex = prim->vertexCount;
    if (indexWrite)
        *indexWrite = prim->indexWrite;
    return prim->vertexWrite;
}

void V3D_PrimCommit(V3DPRIM* p, int vertices, int triangles) {
    if (!p || !p->vertexWrite)
        return;
    const int vertexRoom = V3D_PRIM_RUN_VERTICES - p->vertexCount;
    const int indexRoom = V3D_PRIM_RUN_INDICES - p->indexCount;
    vertices = vertices < 0 ? 0 : vertices > vertexRoom ? vertexRoom : vertices;
    int indices = triangles < 0 ? 0 : 3 * triangles > indexRoom ? indexRoom / 3 * 3 : 3 * triangles;
    p->vertexWrite += vertices;
    p->vertexCount += vertices;
    p->indexWrite += indices;
    p->indexCount += indices;
    FlushWhenFull(p);
}

void V3D_PrimTexCoord0(V3DPRIM* prim, float u, float v) {
    if (prim) {
        prim->uv0[0] = u;
        prim->uv0[1] = v;
    }
}

void V3D_PrimTexCoord1(V3DPRIM* prim, float u, float v) {
    if (prim) {
        prim->uv1[0] = u;
        prim->uv1[1] = v;
    }
}

void V3D_PrimColorF(V3DPRIM* prim, float red, float green, float blue) {
    V3D_PrimColorFA(prim, red, green, blue, 1.0f);
}

void V3D_PrimColorFA(V3DPRIM* prim, float red, float green, float blue, float alpha) {
    if (prim)
        prim->color = V3D_PackColor(red, green, blue, alpha);
}

void V3D_PrimColor(V3DPRIM* prim, int red, int green, int blue) {
    V3D_PrimColorA(prim, red, green, blue, 255);
}

void V3D_PrimColorA(V3DPRIM* prim, int red, int green, int blue, int alpha) {
    if (prim)
        prim->color = PackBytes(red, green, blue, alpha);
}
