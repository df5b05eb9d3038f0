// The immediate-mode primitive builder: polygons given one vertex at a time in render-relative world coordinates,
// turned into triangle fans in dynamic buffers and drawn with one indexed call per batch of polygons that share
// their two textures. Main thread only.
#pragma once

#include <cstddef>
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

// The run's state is kept as pointers alone, so that a vertex costs one bounds test and one pointer store and a
// polygon end no count arithmetic; the counts are the distances from the run's start (V3D_PrimVertexCount and the
// others below).
struct V3DPRIM {
    V3DCAMERA* camera;  // projection and view of the flush; null: nothing is drawn
    V3DVERTEXBUFFER* vertexBuffer;
    V3DPRIMVERTEX* vertexWrite;      // every run pointer null while no run is locked
    V3DPRIMVERTEX* vertexEnd;        // end of the locked run
    V3DPRIMVERTEX* vertexRun;        // start of the locked run
    V3DPRIMVERTEX* vertexFlushMark;  // a batch written past this is drawn at the next polygon end or commit
    V3DPRIMVERTEX* polygonFirst;     // vertexWrite when the current polygon was opened
    V3DINDEXBUFFER* indexBuffer;
    uint16_t* indexWrite;
    uint16_t* indexEnd;
    uint16_t* indexRun;
    uint16_t* indexFlushMark;
    uint32_t runEpoch;  // g_v3dDynamicBufferEpoch when the run was locked; 0 without a run
    V3DTEXTURE* texture0;
    V3DTEXTURE* texture1;
    float uv0[2];
    float uv1[2];
    uint32_t color;
};

// Vertices and indices written since the last flush, and the vertices of the open polygon.
inline int V3D_PrimVertexCount(const V3DPRIM* prim) {
    return int(prim->vertexWrite - prim->vertexRun);
}
inline int V3D_PrimIndexCount(const V3DPRIM* prim) {
    return int(prim->indexWrite - prim->indexRun);
}
inline int V3D_PrimPolygonVertices(const V3DPRIM* prim) {
    return int(prim->vertexWrite - prim->polygonFirst);
}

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
// Whether the builder holds a locked run that is still the buffers' (a device reset, which moves the epoch on,
// unlocks and renews them).
inline bool V3D_PrimRunLocked(const V3DPRIM* prim) {
    return prim->runEpoch == g_v3dDynamicBufferEpoch;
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
    prim->polygonFirst = prim->vertexWrite;
}
// Appends one vertex with the current colour and texture coordinates; a vertex that finds no locked run or no room
// left in it is dropped. Return the builder (null for a null builder). Inline: this is the innermost step of all
// immediate drawing, a bounds test, a copy and one pointer store.
inline V3DPRIM* V3D_PrimAddVertex(V3DPRIM* prim, float x, float y, float z) {
    if (!prim)
        return prim;
    // Every field is read before the vertex is stored and written back before it, so that the store (which may
    // alias the builder as far as the compiler knows) forces no reload within the call. Without a run both
    // pointers are null, so one test covers both cases.
    V3DPRIMVERTEX* const out = prim->vertexWrite;
    if (out == prim->vertexEnd)
        return prim;
    const V3DPRIMVERTEX vertex{x, y, z, prim->color, prim->uv0[0], prim->uv0[1], prim->uv1[0], prim->uv1[1]};
    prim->vertexWrite = out + 1;
    *out = vertex;
    return prim;
}
inline V3DPRIM* V3D_PrimAddVertexV(V3DPRIM* prim, const float* xyz) {
    return prim && xyz ? V3D_PrimAddVertex(prim, xyz[0], xyz[1], xyz[2]) : prim;
}
// Closes the polygon as a fan around its first vertex (fewer than three vertices add nothing); draws the batch when
// it has filled its run. A fan-only batch always fits its index run; the room test keeps a batch that mixed in
// reservations within it too (such a polygon is dropped from the index list, as a short one is). Triangles and
// quads, by far the most common, are inline; the rest is V3D_PrimEndFan.
void V3D_PrimEndFan(V3DPRIM* prim);
inline void V3D_PrimEnd(V3DPRIM* prim) {
    if (!prim)
        return;
    V3DPRIMVERTEX* const write = prim->vertexWrite;
    V3DPRIMVERTEX* const first = prim->polygonFirst;
    uint16_t* const out = prim->indexWrite;
    // Below the index flush mark there is room for more than two triangles.
    const ptrdiff_t count = write - first;
    const bool quad = count == 4;
    if ((!quad && count != 3) || out > prim->indexFlushMark) {
        V3D_PrimEndFan(prim);
        return;
    }
    const auto base = uint16_t(first - prim->vertexRun);
    out[0] = base, out[1] = uint16_t(base + 1), out[2] = uint16_t(base + 2);
    if (quad)
        out[3] = base, out[4] = uint16_t(base + 2), out[5] = uint16_t(base + 3);
    uint16_t* const next = out + (quad ? 6 : 3);
    prim->indexWrite = next;
    if (write > prim->vertexFlushMark || next > prim->indexFlushMark)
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
