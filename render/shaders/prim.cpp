// The immediate-mode primitive builder: runs of the dynamic buffers, polygons as fans, reservations and flushes.
#include <cstring>

#include "core/alloc.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

namespace {

constexpr int kDeclPrim = 14;

// No run: every run pointer null, so that the counts read 0 and a vertex finds no room.
void ForgetRun(V3DPRIM* p) {
    p->vertexWrite = p->vertexEnd = p->vertexRun = p->vertexFlushMark = p->polygonFirst = nullptr;
    p->indexWrite = p->indexEnd = p->indexRun = p->indexFlushMark = nullptr;
    p->runEpoch = 0;
}

// Locks the next run of both buffers; on any failure nothing stays locked and every run pointer is null.
void LockRun(V3DPRIM* p) {
    ForgetRun(p);
    auto* vertices = static_cast<V3DPRIMVERTEX*>(V3D_LockVertexBuffer(p->vertexBuffer, V3D_PRIM_RUN_VERTICES));
    auto* indices =
        vertices ? static_cast<uint16_t*>(V3D_LockIndexBuffer(p->indexBuffer, V3D_PRIM_RUN_INDICES)) : nullptr;
    if (vertices && !indices)
        V3D_UnlockVertexBufferCount(p->vertexBuffer, 0);
    if (!indices)
        return;
    p->vertexWrite = p->vertexRun = p->polygonFirst = vertices;
    p->vertexEnd = vertices + V3D_PRIM_RUN_VERTICES;
    p->vertexFlushMark = vertices + V3D_PRIM_FLUSH_VERTICES;
    p->indexWrite = p->indexRun = indices;
    p->indexEnd = indices + V3D_PRIM_RUN_INDICES;
    p->indexFlushMark = indices + V3D_PRIM_FLUSH_INDICES;
    p->runEpoch = g_v3dDynamicBufferEpoch;
}

// Whether the batch has filled its run past the flush marks (never without a run: the pointers are all null).
bool Full(const V3DPRIM* p) {
    return p->vertexWrite > p->vertexFlushMark || p->indexWrite > p->indexFlushMark;
}

// A run the device layer took back (buffers released and renewed by a device reset) is forgotten with what it held:
// its memory is gone.
void DropLostRun(V3DPRIM* p) {
    if (!p->vertexWrite || V3D_PrimRunLocked(p))
        return;
    V3D_UnlockVertexBuffer(p->vertexBuffer);
    V3D_UnlockIndexBuffer(p->indexBuffer);
    ForgetRun(p);
}

uint32_t PackBytes(int red, int green, int blue, int alpha) {
    return uint32_t(alpha & 0xFF) << 24 | uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 |
           uint32_t(blue & 0xFF);
}

// The shared part of opening a polygon and a reservation, after any flush.
void Open(V3DPRIM* p, V3DTEXTURE* texture0, V3DTEXTURE* texture1) {
    p->texture0 = texture0;
    p->texture1 = texture1;
    if (!p->vertexWrite)
        LockRun(p);
    p->polygonFirst = p->vertexWrite;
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
        const int vertexCount = V3D_PrimVertexCount(p), indexCount = V3D_PrimIndexCount(p);
        V3D_UnlockVertexBufferCount(p->vertexBuffer, vertexCount);
        V3D_UnlockIndexBufferCount(p->indexBuffer, indexCount);
        if (vertexCount > 0) {
            V3D_SetProjectionMatrix(&p->camera->proj);
            V3D_SetWorldMatrix(&p->camera->view);
            V3D_SetTexture(p->texture0, 0);
            V3D_SetTexture(p->texture1, 1);
            V3D_DrawIndexed(p->vertexBuffer, p->indexBuffer, 0, vertexCount, 0, indexCount / 3);
        }
    }
    ForgetRun(p);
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

void V3D_PrimEndFan(V3DPRIM* p) {
    if (!p)
        return;
    V3DPRIMVERTEX* const first = p->polygonFirst;
    const ptrdiff_t n = p->vertexWrite - first - 2;
    if (n <= 0)
        return;
    uint16_t* const out = p->indexWrite;
    if (3 * n <= p->indexEnd - out) {  // a locked run (the vertices above prove it) with room
        const auto base = uint16_t(first - p->vertexRun);
        for (ptrdiff_t i = 0; i < n; ++i) {
            out[3 * i] = base;
            out[3 * i + 1] = uint16_t(base + i + 1);
            out[3 * i + 2] = uint16_t(base + i + 2);
        }
        p->indexWrite = out + 3 * n;
    }
    if (Full(p))
        V3D_PrimFlush(p);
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
        V3D_PrimVertexCount(prim) + vertices > V3D_PRIM_FLUSH_VERTICES ||
        V3D_PrimIndexCount(prim) + 3 * triangles > V3D_PRIM_FLUSH_INDICES)
        V3D_PrimFlush(prim);
    Open(prim, texture0, texture1);
    // Without a camera the flush above could not empty the run.
    if (!prim->vertexWrite || V3D_PrimVertexCount(prim) + vertices > V3D_PRIM_RUN_VERTICES ||
        V3D_PrimIndexCount(prim) + 3 * triangles > V3D_PRIM_RUN_INDICES)
        return nullptr;
    if (firstVertex)
        *firstVertex = V3D_PrimVertexCount(prim);
    if (indexWrite)
        *indexWrite = prim->indexWrite;
    return prim->vertexWrite;
}

void V3D_PrimCommit(V3DPRIM* p, int vertices, int triangles) {
    if (!p || !p->vertexWrite)
        return;
    const int vertexRoom = int(p->vertexEnd - p->vertexWrite);
    const int indexRoom = int(p->indexEnd - p->indexWrite);
    vertices = vertices < 0 ? 0 : vertices > vertexRoom ? vertexRoom : vertices;
    int indices = triangles < 0 ? 0 : 3 * triangles > indexRoom ? indexRoom / 3 * 3 : 3 * triangles;
    p->vertexWrite += vertices;
    p->polygonFirst = p->vertexWrite;
    p->indexWrite += indices;
    if (Full(p))
        V3D_PrimFlush(p);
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
