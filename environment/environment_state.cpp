// The terrain environment's pools and shared settings, and the free list of patch vertex-buffer records.
#include <cstring>

#include "core/alloc.h"
#include "environment/terrain_local.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_water_draw.h"
#include "environment/polygon.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"

namespace {

// Keeps one global record of terrain settings and pools, which gets its defaults during static
// initialisation. V3D_EnvironmentInit builds the pools and V3D_EnvironmentShutdown takes them
// down, guarded by the initialised flag. Patch records move between their users and a linked free
// list, keeping their vertex buffers so that a later take avoids creating new ones. The setters
// may run at any time because they only write to the record.
V3DTERRAINENV g_env = [] {
    V3DTERRAINENV env{};
    env.ambient[0] = env.ambient[1] = env.ambient[2] = kDefaultAmbient;
    const int counts[5] = {1, 4, 3, 1, 1};
    for (int i = 0; i < 5; ++i)
        env.shaders[i].count = counts[i];
    return env;
}();

constexpr int kPatchDecl = 19;
constexpr int kPatchVertices = V3D_PATCH_VERTS * V3D_PATCH_VERTS;

// The pointer is taken by reference so that the global becomes null and no stale pool address
// remains for a repeated call.
void DestroyPool(V3DPOOL*& pool) {
    V3D_PoolDestroy(pool);
    pool = nullptr;
}

}  // namespace

V3DTERRAINENV& V3D_TerrainEnv() {
    return g_env;
}

// Replaces any existing node pool, so pointers to nodes from the old one must no longer be used.
void V3D_CreatePatchNodePool() {
    AdvancePatchTreeGeneration();
    DestroyPool(g_env.patchNodes);
    g_env.patchNodes = V3D_PoolCreate(nullptr, 512, sizeof(V3DPATCHNODE));
}

void V3D_DestroyPatchNodePool() {
    AdvancePatchTreeGeneration();
    DestroyPool(g_env.patchNodes);
}

void V3D_EnvironmentInit() {
    V3D_DestroyPatchNodePool();
    // Makes a second initialisation start afresh; on the first call the flag is clear and this
    // returns at once.
    V3D_EnvironmentShutdown();
    V3D_DestroyPatchNodePool();
    V3D_CreatePatchNodePool();
    V3D_CreatePatchBufferPool();
    g_env.features = V3D_PoolCreate(nullptr, 4096, sizeof(V3DDISPFEATURE));
    g_env.patchCutouts = V3D_PoolCreate(nullptr, 32, sizeof(V3DPATCHCUTOUTS));
    g_env.boxNodes = V3D_PoolCreate(nullptr, 500, sizeof(V3DBOXNODE));
    g_env.initialised = 1;
    g_env.waterRefresh = 1;
    g_env.meshVertices = V3D_PoolCreate(nullptr, 1024, V3D_WATER_MESH_VERTEX_BYTES);
    g_env.meshCells = V3D_PoolCreate(nullptr, 512, V3D_WATER_MESH_CELL_BYTES);
    g_env.waterQuads = V3D_PoolCreate(nullptr, 8, V3D_WATER_QUAD_BYTES);
}

void V3D_EnvironmentShutdown() {
    if (!g_env.initialised)
        return;
    V3D_FreeTerrainShaders();
    V3D_FreeWaterMaps();
    g_env.initialised = 0;
    V3D_FreeEcosystem();
    V3D_FreeTerrainDebugTextures();
    V3D_PolySystemShutdown();
    DestroyPool(g_env.boxNodes);
    DestroyPool(g_env.patchCutouts);
    DestroyPool(g_env.features);
    DestroyPool(g_env.waterQuads);
    DestroyPool(g_env.meshCells);
    DestroyPool(g_env.meshVertices);
    // The cutout pool is already gone here. That works for listed records because
    // V3D_ReleasePatchBuffer has returned their cutouts, so patches must be released before
    // shutdown reaches that pool.
    V3D_DestroyPatchBufferPool();
    V3D_DestroyPatchNodePool();
}

void V3D_FreeTerrainShaders() {
    for (V3DTERRAINSHADERSET& set : g_env.shaders) {
        if (!set.created)
            continue;
        // All four slots are visited whatever the set's count, which is at most 4 in the defaults.
        for (int i = 0; i < 4; ++i) {
            V3D_DestroyVertexShader(set.vertex[i]);
            V3D_DestroyPixelShader(set.pixel[i]);
            set.vertex[i] = nullptr;
            set.pixel[i] = nullptr;
        }
        set.created = 0;
    }
}

// A null colour restores the default in all three channels.
void V3D_SetTerrainAmbient(const float* colour) {
    for (int i = 0; i < 3; ++i)
        g_env.ambient[i] = colour ? colour[i] : kDefaultAmbient;
}

void V3D_GetTerrainAmbient(float* colour) {
    if (colour)
        memcpy(colour, g_env.ambient, sizeof g_env.ambient);
}

void V3D_SetTerrainRain(V3DTEXTURE* texture, float strength) {
    g_env.rainTexture = texture;
    g_env.rainStrength = strength;
}

// An index outside 0 to 3 is ignored. A null matrix keeps the previous one, whereas camera,
// texture and split are overwritten even by null or zero.
void V3D_SetTerrainShadowCascade(int index, const float* matrix, float split, V3DCAMERA* camera, V3DTEXTURE* texture) {
    if (index < 0 || index > 3)
        return;
    V3DTERRAINCASCADE& c = g_env.cascades[index];
    c.camera = camera;
    c.texture = texture;
    c.split = split;
    if (matrix)
        memcpy(c.record, matrix, 16 * sizeof(float));
    // Setting one cascade clears this element in every cascade. The matrix fills elements 0 to 15,
    // so it is not disturbed.
    for (V3DTERRAINCASCADE& each : g_env.cascades)
        each.record[19] = 0.0f;
}

void V3D_SetTerrainCallbacks(V3DPATCHCREATEDFN created, V3DPATCHREMOVEDFN removed) {
    g_env.nodeCreated = created;
    g_env.nodeRemoved = removed;
}

// ---- Patch vertex-buffer records ----------------------------------------------------------------------------------

void V3D_CreatePatchBufferPool() {
    // The list is forgotten, not freed, so an earlier pool must first go through
    // V3D_DestroyPatchBufferPool.
    g_env.freePatches = nullptr;
    g_env.patchBufferCount = 0;
    g_env.patchBuffers = V3D_PoolCreate(nullptr, 512, sizeof(V3DPATCHCACHE));
}

void V3D_DestroyPatchBufferPool() {
    // Each record holds a vertex buffer that has to be destroyed separately from the pool. Only
    // released records are on the list.
    while (g_env.freePatches)
        V3D_DropFirstPatchBuffer();
    DestroyPool(g_env.patchBuffers);
}

V3DPATCHCACHE* V3D_NewPatchBuffer() {
    auto* patch = static_cast<V3DPATCHCACHE*>(V3D_PoolAlloc(g_env.patchBuffers));
    if (!patch)
        return nullptr;
    memset(patch, 0, sizeof *patch);
    patch->vertices = V3D_CreateVertexBuffer(kPatchDecl, kPatchVertices, 0, 0, 0);
    // Without a vertex buffer the record is useless, so it goes back to the pool and the count
    // stays as it was.
    if (!patch->vertices) {
        V3D_PoolFree(g_env.patchBuffers, patch);
        return nullptr;
    }
    ++g_env.patchBufferCount;
    // A patch never tessellated carries no caller's stamp.
    patch->stamp = kNoStamp;
    return patch;
}

// Reuses the most recently released record first and creates one only when the list is empty. A
// reused record keeps its old vertices; the reset stamp marks them as belonging to no caller. Null
// means creation failed.
V3DPATCHCACHE* V3D_TakePatchBuffer() {
    V3DPATCHCACHE* patch = g_env.freePatches;
    if (!patch)
        return V3D_NewPatchBuffer();
    g_env.freePatches = patch->next;
    patch->next = nullptr;
    patch->stamp = kNoStamp;
    return patch;
}

// Returns the previous list head, not the patch: releasing A and then B leaves B before A and
// returns A. A patch must not be released twice in a row, or its link would point to itself.
V3DPATCHCACHE* V3D_ReleasePatchBuffer(V3DPATCHCACHE* patch) {
    V3DPATCHCACHE* previous = g_env.freePatches;
    if (!patch)
        return previous;
    if (patch->cutouts) {
        V3D_PoolFree(g_env.patchCutouts, patch->cutouts);
        patch->cutouts = nullptr;
    }
    patch->next = previous;
    g_env.freePatches = patch;
    return previous;
}

void V3D_DropFirstPatchBuffer() {
    V3DPATCHCACHE* patch = g_env.freePatches;
    if (!patch)
        return;
    // The link is read before the record is freed, and the vertex buffer is destroyed while its
    // pointer can still be read.
    g_env.freePatches = patch->next;
    V3D_DestroyVertexBuffer(patch->vertices);
    V3D_PoolFree(g_env.patchBuffers, patch);
}
