// The immediate-mode primitive builder: polygons given one vertex at a time in render-relative world coordinates,
// turned into triangle fans in dynamic buffers and drawn with one indexed call per batch of polygons that share
// their two textures. Main thread only.
#pragma once

#include <cstdint>

#include "render/v3d_buffers.h"

struct V3DCAMERA;
struct V3DTEXTURE;

// One vertex of declaration 14 (32 bytes).
struct V3DPRIMVERTEX {
    float x, y, z;
    uint32_t color;  // bytes blue, green, red, alpha from the lowest
    float u0, v0, u1, v1;
};
static_assert(sizeof(V3DPRIMVERTEX) == 32);

enum {
    V3D_PRIM_BUFFER_VERTICES = 16384,
    V3D_PRIM_BUFFER_INDICES = 49152,
    V3D_PRIM_RUN_VERTICES = 4096,  // one locked run
    V3D_PRIM_RUN_INDICES = 12288,
    V3D_PRIM_FLUSH_VERTICES = 4088,  // a batch past these is drawn at the next polygon end or commit
    V3D_PRIM_FLUSH_INDICES = 12264,
};

struct V3DPRIM {
    V3DCAMERA* camera;  // projection and view of the flush; null: nothing is drawn
    V3DVERTEXBUFFER* vertexBuffer;
    V3DPRIMVERTEX* vertexWrite;  // null while no run is locked
    V3DINDEXBUFFER* indexBuffer;
    uint16_t* indexWrite;
    int32_t vertexCount;  // written since the last flush
    int32_t indexCount;
    int32_t polygonBase;  // vertexCount when the current polygon was opened
    int32_t polygonVertices;
    V3DTEXTURE* texture0;
    V3DTEXTURE* texture1;
    float uv0[2];
    float uv1[2];
    uint32_t color;
};

// A new builder with its buffers and a first locked run, colour opaque white; null when the builder or either
// buffer cannot be made (a refused lock leaves the write pointers null instead).
V3DPRIM* V3D_PrimCreate(V3DCAMERA* camera);
// Flushes, releases both buffers and frees the builder.
void V3D_PrimDestroy(V3DPRIM* prim);
void V3D_PrimSetCamera(V3DPRIM* prim, V3DCAMERA* camera);
// Draws what the batch holds (with the camera's projection, and its view as the world matrix; render states,
// stage setup and programs are the caller's) and leaves nothing locked. Nothing without a builder or camera.
void V3D_PrimFlush(V3DPRIM* prim);
void V3D_PrimSubmit(V3DPRIM* prim);
// Whether the builder holds a locked run that is still the buffers' (a device reset unlocks and renews them).
inline bool V3D_PrimRunLocked(const V3DPRIM* prim) {
    return prim->vertexWrite && prim->vertexBuffer->locked && prim->indexBuffer->locked;
}
// Opens a polygon, flushing first when either texture differs from the batch's. The common case (same textures, a
// run locked) is inline; the rest is V3D_PrimBeginBatch.
void V3D_PrimBeginBatch(V3DPRIM* prim, V3DTEXTURE* texture0, V3DTEXTURE* texture1);
inline void V3D_PrimBegin(V3DPRIM* prim, V3DTEXTURE* texture0, V3DTEXTURE* texture1) {
    if (!prim)
        return;
    if (texture0 != prim->texture0 || texture1 != prim->texture1 || !V3D_PrimRunLocked(prim)) {
        V3D_PrimBeginBatch(prim, texture0, texture1);
        return;
    }
    prim->polygonBase = prim->vertexCount;
    prim->polygonVertices = 0;
}
// Appends one vertex with the current colour and texture coordinates; a vertex that finds no locked run or no room
// left in it is dropped and the counts stay. Return the builder (null for a null builder). Inline: this is the
// innermost step of all immediate drawing, a copy and two counts.
inline V3DPRIM* V3D_PrimAddVertex(V3DPRIM* prim, float x, float y, float z) {
    if (!prim)
        return prim;
    // Every field is read before the vertex is stored and written back before it, so that the store (which may
    // alias the builder as far as the compiler knows) forces no reload within the call.
    V3DPRIMVERTEX* const out = prim->vertexWrite;
    const int32_t count = prim->vertexCount;
    if (!out || count >= V3D_PRIM_RUN_VERTICES)
        return prim;
    const V3DPRIMVERTEX vertex{x, y, z, prim->color, prim->uv0[0], prim->uv0[1], prim->uv1[0], prim->uv1[1]};
    prim->vertexWrite = out + 1;
    prim->vertexCount = count + 1;
    ++prim->polygonVertices;
    *out = vertex;
    return prim;
}
inline V3DPRIM* V3D_PrimAddVertexV(V3DPRIM* prim, const float* xyz) {
    return prim && xyz ? V3D_PrimAddVertex(prim, xyz[0], xyz[1], xyz[2]) : prim;
}
// Closes the polygon as a fan around its first vertex (fewer than three vertices add nothing); draws the batch when
// it has filled its run. A fan-only batch always fits its index run; the room test keeps a batch that mixed in
// reservations within it too (such a polygon is dropped from the index list, as a short one is).
inline void V3D_PrimEnd(V3DPRIM* prim) {
    if (!prim)
        return;
    const int n = prim->polygonVertices - 2;
    if (n <= 0)
        return;
    uint16_t* const out = prim->indexWrite;
    const int32_t indexCount = prim->indexCount + 3 * n;
    if (out && indexCount <= V3D_PRIM_RUN_INDICES) {
        const auto base = uint16_t(prim->polygonBase);
        prim->indexWrite = out + 3 * n;
        prim->indexCount = indexCount;
        // Quads and triangles, by far the most common, without the loop.
        out[0] = base, out[1] = uint16_t(base + 1), out[2] = uint16_t(base + 2);
        if (n >= 2)
            out[3] = base, out[4] = uint16_t(base + 2), out[5] = uint16_t(base + 3);
        for (int i = 2; i < n; ++i) {
            out[3 * i] = base;
            out[3 * i + 1] = uint16_t(base + i + 1);
            out[3 * i + 2] = uint16_t(base + i + 2);
        }
    }
    if (prim->vertexCount > V3D_PRIM_FLUSH_VERTICES || prim->indexCount > V3D_PRIM_FLUSH_INDICES)
        V3D_PrimFlush(prim);
}
// Room for vertices and triangles written by the caller: returns the vertex write pointer, with the index of the
// first reserved vertex and the index write pointer; the caller then commits. Null when the request is larger than
// a run or no run can be locked.
V3DPRIMVERTEX* V3D_PrimReserve(V3DPRIM* prim, V3DTEXTURE* texture0, V3DTEXTURE* texture1, int vertices, int triangles,
                               int* firstVertex, uint16_t** indexWrite);
// Counts what the caller wrote into the reservation (never more than the run holds).
void V3D_PrimCommit(V3DPRIM* prim, int vertices, int triangles);
void V3D_PrimTexCoord0(V3DPRIM* prim, float u, float v);
void V3D_PrimTexCoord1(V3DPRIM* prim, float u, float v);
// Floats 0..1, each byte value x 255 truncated; the first form has alpha 255.
void V3D_PrimColorF(V3DPRIM* prim, float red, float green, float blue);
void V3D_PrimColorFA(V3DPRIM* prim, float red, float green, float blue, float alpha);
// Bytes 0..255.
void V3D_PrimColor(V3DPRIM* prim, int red, int green, int blue);
void V3D_PrimColorA(V3DPRIM* prim, int red, int green, int blue, int alpha);
