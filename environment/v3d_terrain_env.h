// The terrain environment: the process-wide pools of the terrain's small records, the shared settings the scene hands
// over each frame (ambient colour, rain, shadow cascades), the patch-tree callbacks, the render passes' shader sets
// and the free list of patch vertex-buffer records. Main thread only.
#pragma once

#include <cstdint>

struct V3DPOOL;
struct V3DCAMERA;
struct V3DTEXTURE;
struct V3DVSHADER;
struct V3DPSHADER;
struct V3DTERRAIN;
struct V3DPATCHNODE;
struct V3DPATCHCACHE;

// One shadow-map cascade of the scene.
struct V3DTERRAINCASCADE {
    V3DCAMERA* camera;  // the cascade's light camera
    V3DTEXTURE* texture;
    float split;
    float record[20];  // the 4 x 4 light matrix, then four values the render pass keeps
};

// A shader set of the terrain render passes.
struct V3DTERRAINSHADERSET {
    int32_t created;
    int32_t count;  // programs of each kind
    V3DVSHADER* vertex[4];
    V3DPSHADER* pixel[4];
};

using V3DPATCHCREATEDFN = void (*)(V3DTERRAIN* terrain, V3DPATCHNODE* node);
using V3DPATCHREMOVEDFN = void (*)(V3DPATCHNODE* node);

struct V3DTERRAINENV {
    V3DPOOL* patchNodes;
    V3DPOOL* patchBuffers;
    V3DPOOL* features;
    V3DPOOL* patchCutouts;
    V3DPOOL* boxNodes;
    V3DPOOL* meshVertices;
    V3DPOOL* meshCells;
    V3DPOOL* waterQuads;
    int32_t initialised;
    int32_t waterRefresh;
    float ambient[3];
    V3DTEXTURE* rainTexture;
    float rainStrength;
    V3DTERRAINCASCADE cascades[4];
    V3DPATCHCREATEDFN nodeCreated;
    V3DPATCHREMOVEDFN nodeRemoved;
    V3DTERRAINSHADERSET shaders[5];  // 1 + 1, 4 + 4, 3 + 3, 1 + 1, 1 + 1
    V3DPATCHCACHE* freePatches;      // free patch vertex-buffer records
    int32_t patchBufferCount;        // records ever created
};

V3DTERRAINENV& V3D_TerrainEnv();

// Block sizes of the pools whose records other parts of the terrain define.
constexpr int V3D_WATER_MESH_VERTEX_BYTES = 32;
constexpr int V3D_WATER_MESH_CELL_BYTES = 64;
constexpr int V3D_WATER_QUAD_BYTES = 192;

// (Re)creates the pools and sets the initialised and water-refresh flags. Discards every record of the old pools.
void V3D_EnvironmentInit();
// Frees everything; nothing when not initialised.
void V3D_EnvironmentShutdown();
void V3D_FreeTerrainShaders();
// Null sets the default 50/255 grey.
void V3D_SetTerrainAmbient(const float* colour);
void V3D_GetTerrainAmbient(float* colour);
void V3D_SetTerrainRain(V3DTEXTURE* texture, float strength);
// Indices outside 0 to 3 are ignored; a null matrix keeps the cascade's matrix.
void V3D_SetTerrainShadowCascade(int index, const float* matrix, float split, V3DCAMERA* camera, V3DTEXTURE* texture);
void V3D_SetTerrainCallbacks(V3DPATCHCREATEDFN created, V3DPATCHREMOVEDFN removed);

void V3D_CreatePatchBufferPool();
void V3D_DestroyPatchBufferPool();
V3DPATCHCACHE* V3D_NewPatchBuffer();
V3DPATCHCACHE* V3D_TakePatchBuffer();
// Pushes the record on the free list (its cut-out block back to its pool); returns the previous head.
V3DPATCHCACHE* V3D_ReleasePatchBuffer(V3DPATCHCACHE* patch);
void V3D_DropFirstPatchBuffer();
