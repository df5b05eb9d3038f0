// Drawing the displacement terrain: the frame's render (patch selection, then the main pass over the near and far
// lists, a pass per dynamic light and the rain pass, or the depth passes while the scene renders depth), the stitched
// and cut-out index choice of one patch, and the passes' shader sets. Main thread only.
#pragma once

#include <cstdint>

struct V3DCAMERA;
struct V3DINDEXBUFFER;
struct V3DLIGHT;
struct V3DLIST;
struct V3DMATRIX;
struct V3DPATCHNODE;
struct V3DSKY;
struct V3DTERRAIN;

constexpr int V3D_TERRAIN_DYNAMIC_INDICES = 262144;

// The shared dynamic index buffer of the stitched and cut-out lists (made on first use when not at start-up).
void V3D_CreateTerrainIndexBuffers();
void V3D_DestroyTerrainIndexBuffers();
V3DINDEXBUFFER* V3D_GetTerrainDynamicIndices();
// The fog colour of the terrain passes.
void V3D_SetTerrainFogColor(float red, float green, float blue);
void V3D_GetTerrainFogColor(float* colour);

// The whole render for the camera; the sky's scene flag is the patch stamp (0 without a sky).
void V3D_RenderTerrain(V3DSKY* sky, V3DTERRAIN* terrain, V3DCAMERA* camera, int simple);
// The main pass over one list (0 near, 1 far).
void V3D_DrawTerrainPatches(int list, V3DTERRAIN* terrain, V3DCAMERA* camera, V3DPATCHNODE** nodes, int count,
                            const V3DMATRIX* matrix);
void V3D_DrawTerrainDepth(V3DTERRAIN* terrain, V3DCAMERA* camera, V3DPATCHNODE** nodes, int count,
                          const V3DMATRIX* matrix);
void V3D_DrawTerrainDepth2(V3DTERRAIN* terrain, V3DCAMERA* camera, V3DPATCHNODE** nodes, int count,
                           const V3DMATRIX* matrix);
void V3D_DrawTerrainLight(V3DLIGHT* light, V3DTERRAIN* terrain, V3DCAMERA* camera, V3DLIST* patches,
                          const V3DMATRIX* matrix);
void V3D_DrawTerrainRain(V3DTERRAIN* terrain, V3DCAMERA* camera, const V3DMATRIX* matrix);

// One patch's indices: where they are and how many triangles (0 draws nothing). `differences` are the level
// differences across +y, -y, -x, +x. From the shared variants (`dynamic` false) or written into `scratch` (at least
// V3D_PATCH_MAX_INDICES) for the dynamic buffer.
struct V3DPATCHINDICES {
    bool dynamic;
    int32_t firstIndex;  // shared variants only
    int32_t triangleCount;
    const uint16_t* indices;  // dynamic only
};
V3DPATCHINDICES V3D_ChoosePatchIndices(V3DPATCHNODE* node, const int differences[4], uint16_t* scratch);
// Draws one patch with its indices (the per-patch constants set by the caller).
void V3D_DrawTerrainPatch(V3DTERRAIN* terrain, V3DPATCHNODE* node);
