// Vertex declarations, vertex and index buffers, the draw wrappers and the immediate primitive batch.
#pragma once

#include <cstdint>

#include "platform/gfx/gfx.h"
#include "render/v3d_texture.h"

// A declaration builder and, once created, the registered declaration.
struct V3DVERTEXDECL {
    int32_t elementCount;
    int32_t id;
    int32_t offset;     // next element's offset in the current stream
    int32_t totalSize;  // over all streams
    int32_t stream;
    gfx::VertexElement elements[24];  // up to 23 elements and the end marker
    gfx::VertexDeclaration* decl;
};

// Moves on (by two, so it is always odd) each time the dynamic buffers are released: a run locked before that is
// gone. Lets a writer that keeps a run locked across calls test it with one comparison.
extern uint32_t g_v3dDynamicBufferEpoch;

struct V3DVERTEXBUFFER {
    int32_t lastRestartFrame;
    int32_t restart;
    int32_t locked;
    int32_t writePos;   // vertices
    int32_t lockStart;  // vertices
    uint32_t usage;
    int32_t capacity;
    int32_t byteSize;
    int32_t stride;
    int32_t declId;
    gfx::VertexDeclaration* decl;
    gfx::VertexBuffer* buffer;
};

struct V3DINDEXBUFFER {
    int32_t lastRestartFrame;
    int32_t restart;
    int32_t locked;
    int32_t writePos;
    int32_t lockStart;
    uint32_t usage;
    int32_t capacity;
    int32_t indexSize;  // 2 or 4
    gfx::IndexBuffer* buffer;
};

// Fixed ids of the standard declarations.
enum { V3D_DECL_STANDARD_COUNT = 31, V3D_DECL_TL32 = 22, V3D_DECL_TL40 = 23, V3D_DECL_TERRAIN = 11 };

V3DVERTEXDECL* V3D_VertexDecl_New();
int V3D_VertexDecl_AddElement(int stream, int type, int usage, int usageIndex, V3DVERTEXDECL* decl);
void V3D_VertexDecl_Skip(V3DVERTEXDECL* decl, int bytes);
int V3D_VertexDecl_Create(V3DVERTEXDECL* decl);
int V3D_VertexDecl_Find(V3DVERTEXDECL* decl);
V3DVERTEXDECL* V3D_VertexDecl_Get(int id);
int V3D_VertexDecl_GetStride(const V3DVERTEXDECL* decl);
void V3D_VertexDecl_Free(V3DVERTEXDECL* decl);
void V3D_RegisterStandardDecls();
void V3D_DestroyVertexDecls();

V3DVERTEXBUFFER* V3D_CreateVertexBuffer(int declId, int count, int dynamic, int shaderDrawn, int needsSoftware);
V3DINDEXBUFFER* V3D_CreateIndexBuffer(int count, int dynamic, int shaderDrawn, int use32Bit, int needsSoftware);
void V3D_DestroyVertexBuffer(V3DVERTEXBUFFER* buffer);
void V3D_DestroyIndexBuffer(V3DINDEXBUFFER* buffer);
// Dynamic buffers append behind the last lock without overwriting and are discarded (restarted at 0) when full or
// flagged for restart; static buffers lock at their write position. Null for a count above the capacity, a buffer
// without device data or a refused lock. The pointer is valid until the buffer is unlocked or drawn.
void* V3D_LockVertexBuffer(V3DVERTEXBUFFER* buffer, int count);
void* V3D_LockIndexBuffer(V3DINDEXBUFFER* buffer, int count);
void* V3D_LockVertexBufferRest(V3DVERTEXBUFFER* buffer, int* room);
void* V3D_LockIndexBufferRest(V3DINDEXBUFFER* buffer, int* room);
void* V3D_LockVertexRange(V3DVERTEXBUFFER* buffer, int first, int count);
void* V3D_LockIndexRange(V3DINDEXBUFFER* buffer, int first, int count);
void V3D_UnlockVertexBuffer(V3DVERTEXBUFFER* buffer);
void V3D_UnlockIndexBuffer(V3DINDEXBUFFER* buffer);
void V3D_UnlockVertexBufferCount(V3DVERTEXBUFFER* buffer, int used);
void V3D_UnlockIndexBufferCount(V3DINDEXBUFFER* buffer, int used);
void* V3D_LockSharedVertexBuffer(int declId, V3DVERTEXBUFFER** buffer, int count);
void* V3D_LockSharedIndexBuffer(int count, V3DINDEXBUFFER** buffer, int use32Bit);
// The vertex-buffer slot the strip and fan draws read (the terrain code fills it with its shared buffer).
void V3D_SetStripVertexBuffer(V3DVERTEXBUFFER* buffer);
void V3D_InitVertexBuffers();
void V3D_DestroyVertexBuffers();
void V3D_InitIndexBuffers();
void V3D_DestroyIndexBuffers();
void V3D_ReleaseDynamicVertexBuffers();
void V3D_RestoreDynamicVertexBuffers();
void V3D_ReleaseDynamicIndexBuffers();
void V3D_RestoreDynamicIndexBuffers();

// Draws return the device's result, or 0 when nothing was drawn.
int V3D_DrawLines(V3DVERTEXBUFFER* vb, int vertexCount);
int V3D_DrawTriangles(V3DVERTEXBUFFER* vb, int triangleCount);
int V3D_DrawIndexed(V3DVERTEXBUFFER* vb, V3DINDEXBUFFER* ib, int baseOffset, int vertexCount, int startIndex,
                    int triangleCount);
int V3D_DrawIndexedLines(V3DVERTEXBUFFER* vb, V3DINDEXBUFFER* ib, int baseOffset, int vertexCount, int startIndex,
                         int indexCount);
int V3D_DrawIndexedStrip(V3DINDEXBUFFER* ib, int vertexCount, int indexCount);
int V3D_DrawIndexedFan(V3DINDEXBUFFER* ib, int vertexCount, int indexCount);
int V3D_DrawIndexedInstanced(V3DVERTEXBUFFER* geometry, V3DVERTEXBUFFER* instances, int baseOffset, int vertexCount,
                             int instanceCount, V3DINDEXBUFFER* ib, int startIndex, int triangleCount,
                             V3DVERTEXDECL* decl);

// ---- Immediate batch
// ------------------------------------------------------------------------------------------------------
enum { V3D_BATCH_EMPTY = 0, V3D_BATCH_POINTS = 1, V3D_BATCH_LINES = 2, V3D_BATCH_TRIS32 = 3, V3D_BATCH_TRIS40 = 4 };

// The two pre-transformed vertex layouts of the batch.
struct V3DTLVERTEX {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
struct V3DTLVERTEX2 {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v, u2, v2;
};

// Reserves count vertices of the kind (and 3 * count - 6 indices for triangle kinds, written by the caller from
// *indices on, relative to *baseIndex). Flushes the batch first when it holds another kind, when states are dirty,
// or when the room is short. Null on failure; the memory stays valid until the next flush.
void* V3D_BatchAlloc(int count, int kind, uint16_t* baseIndex, uint16_t** indices);
V3DTLVERTEX* V3D_AllocPolygon(int count, V3DTEXTURE* texture);
// Reserves up to count quads of four vertices each (indices 0-1-2, 0-2-3 of each quad written): the first exactly as
// V3D_AllocPolygon (4, texture) does, then as many more as fit the room already locked, so the batch flushes where
// one reservation per quad would. *reserved gets the number of quads; null (and 0) on failure.
V3DTLVERTEX* V3D_AllocQuads(int count, V3DTEXTURE* texture, int* reserved);
V3DTLVERTEX2* V3D_AllocQuad2(V3DTEXTURE* texture0, V3DTEXTURE* texture1);
int V3D_BatchPoint(float x, float y, float z, float w, float red, float green, float blue, float alpha);
int V3D_BatchLine(float x1, float y1, float z1, float w1, float red1, float green1, float blue1, float alpha1, float x2,
                  float y2, float z2, float w2, float red2, float green2, float blue2, float alpha2);
int V3D_BatchLineUV(float x1, float y1, float z1, float w1, float red1, float green1, float blue1, float alpha1,
                    float u1, float v1, float x2, float y2, float z2, float w2, float red2, float green2, float blue2,
                    float alpha2, float u2, float v2);
void V3D_SetLineTexturing(int flag);
int V3D_GetLineTexturing();
void V3D_BatchUnalloc(int count);
void V3D_FlushBatch();
int V3D_GetBatchKind();
// Packs 0..1 floats as A8R8G8B8 (each channel truncated to its lowest 8 bits).
uint32_t V3D_PackColor(float red, float green, float blue, float alpha);
void V3D_InitBatch();
void V3D_ShutdownBatch();
void V3D_UnlockBatchBuffers();
void V3D_ResetBatch();
