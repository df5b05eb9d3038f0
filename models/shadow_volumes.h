// Stencil shadow volumes of the sun: a frame-wide store of capped volume triangles in camera view space, filled while
// models are drawn (V3D_BuildShadowVolumes, declared with the model drawing) and drawn once into the stencil buffer,
// which then darkens the stencilled pixels; and an edge-based variant that draws one model's volumes at once.
// Main thread only.
#pragma once

#include <cstdint>

struct V3DMODEL;
struct V3DCAMERA;
struct V3DPOOL;

constexpr int V3D_SHADOW_BLOCKS_PER_CHUNK = 32768;                        // triangles a chunk, and a draw call
constexpr int V3D_SHADOW_VERTEX_COUNT = 3 * V3D_SHADOW_BLOCKS_PER_CHUNK;  // room of the volume vertex buffer
constexpr int V3D_SHADOW_EDGE_LIMIT = 131072;                             // open edges of one part (edge variant)

extern int32_t g_shadowTriangleCount;  // triangles in the store (every one of them stored)
extern int32_t g_shadowLastCount;      // the count of the last drawn frame
extern int32_t g_shadowFreeze;         // keep and redraw the store
extern int32_t g_shadowMethod;         // 0 depth-pass counting, 1 depth-fail counting

// Creates the store and its vertex buffer when missing; unless frozen, empties the store.
void V3D_BeginShadowVolumes();
// Draws the store into the stencil buffer and darkens the shadowed pixels (black at alpha 100); unless frozen the
// store's count goes back to 0.
void V3D_DrawShadowVolumes(const V3DCAMERA* camera);
// Switching the freeze on brings back the last drawn frame's count.
void V3D_FreezeShadowVolumes(int on);
int V3D_ToggleShadowMethod();  // returns the new method
void V3D_DrawSilhouetteShadowVolumes(V3DMODEL* model, const V3DCAMERA* camera);
// The store's pool (null before the first begin), for inspection: block i holds one triangle as nine floats.
V3DPOOL* V3D_GetShadowStore();
// Frees the store, the vertex buffers and the edge list (before the device context goes).
void V3D_ShutdownShadowVolumes();
