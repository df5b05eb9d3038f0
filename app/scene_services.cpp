// The scene system's entries of the shell's scene table.
#include "app/scene_services.h"

#include "app/owner_hooks.h"
#include "app/startup.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "render/shaders/v3d_collection.h"
#include "platform/gfx/gfx_types.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_device.h"
#include "scene/scene_owners.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"

void InstallSceneHooks() {
    // The scene's primitive builders are the immediate-mode builders of the shader library.
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    owners.createPrimBuilder = [](void* view) { return V3D_PrimCreate(static_cast<V3DCAMERA*>(view)); };
    owners.freePrimBuilder = V3D_PrimDestroy;
    // Objects' clipper footprints cut the terrain, moved objects rebuild the patches under them, and settling
    // objects ask for the ground's height.
    owners.terrainAddClipper = [](V3DCUTOUTGROUP* footprint, V3DTERRAIN* terrain) {
        V3D_AddTerrainCutout(terrain, footprint);
    };
    owners.terrainRemoveClipper = [](V3DCUTOUTGROUP* footprint, V3DTERRAIN* terrain) {
        V3D_RemoveTerrainCutout(terrain, footprint);
    };
    owners.terrainRebuildRegion = [](V3DTERRAIN* terrain, int x0, int y0, int x1, int y1) {
        if (terrain && terrain->patchTree)
            V3D_RefreshPatchCutoutsInBox(terrain->patchTree, terrain, x0, y0, x1, y1);
    };
    owners.terrainHeight = V3D_GetTerrainHeight;
    // Debug polygons (the clipper display) go through the engine's primitive builder and are flushed additively.
    owners.debugPolygon = [](const float* points, int count, int red, int green, int blue, int alpha) {
        V3DPRIM* prim = V3D_GetPrimBuilder();
        if (!prim || count < 3)
            return;
        V3D_PrimBegin(prim, nullptr, nullptr);
        V3D_PrimColorA(prim, red, green, blue, alpha);
        for (int i = 0; i < count; ++i)
            V3D_PrimAddVertexV(prim, points + 3 * i);
        V3D_PrimEnd(prim);
    };
    owners.flushDebugPrimitives = [](V3DCAMERA* camera) {
        V3DPRIM* prim = V3D_GetPrimBuilder();
        if (!prim)
            return;
        V3D_SetBlendFunc(gfx::BLEND_SRCALPHA, gfx::BLEND_ONE);
        V3D_SetZWrite(0);
        V3D_PrimSetCamera(prim, camera);
        V3D_PrimFlush(prim);
        V3D_DisableBlend();
        V3D_SetZWrite(1);
    };
    SceneHooks& scene = Scene();
    scene.setFrameStagger = V3D_SetShadowScheduleStep;
    scene.startShadowMaps = [](bool withScreenDepth) { return V3D_CreateShadowTargets(withScreenDepth ? 1 : 0) != 0; };
    scene.prepare = [] {
        V3D_SceneDataDir = Resources().dataArchive;
        V3D_TerrainDataDir = Resources().dataArchive;
        V3D_SceneGlobalMatLib = Resources().interfaceLibrary;
        V3D_InitSceneSystem();
    };
    // Step 52's batch buffers of the mesh collections.
    scene.createBatchIndexBuffer = V3D_CollectionSystemInit;
    scene.shutdown = [] {
        V3D_ShutdownSceneSystem();
        // The terrain's pools and tables (nothing when the world never set them up).
        V3D_EnvironmentShutdown();
        V3D_TerrainDataDir = nullptr;
        V3D_SceneDataDir = nullptr;
        V3D_SceneGlobalMatLib = nullptr;
    };
}
