// The scene system's entries of the shell's scene table.
#include "app/scene_services.h"

#include "app/owner_hooks.h"
#include "app/startup.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_terrain_render.h"
#include "physics/character/character_controllers.h"
#include "physics/scene/install_physics_scenes.h"
#include "physics/scene/world_link.h"
#include "render/shaders/v3d_collection.h"
#include "render/shaders/v3d_prim.h"
#include "scene/scene_owners.h"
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
    // The physics engine's scenes, queries and terrain collision, over this scene and terrain.
    InstallPhysicsScenes();
    InstallPhysicsWorldLink();
    InstallCharacterControllers();
    // The world's sky and its lighting states; the scene's shadow counter is the sky's scene flag.
    owners.gameSky = [] { return g_CurrentSky; };
    owners.loadLightingState = V3D_LoadLightingState;
    owners.captureLightingState = V3D_CaptureLightingState;
    owners.applyLightingState = V3D_ApplyLightingState;
    owners.blendLightingStates = V3D_BlendLightingStates;
    owners.freeLightingState = V3D_FreeLightingState;
    owners.skyShadowCounter = [](V3DSKY* sky) { return sky ? sky->sceneFlag : 0; };
    SceneHooks& scene = Scene();
    // Start-up reads the day's lighting table (without a sky yet it keeps the built-in one).
    scene.readLighting = [](VFDIR* dir) { V3D_LoadLightingTable("lighting.inc", dir); };
    scene.startShadowMaps = [](bool withScreenDepth) { return V3D_CreateShadowTargets(withScreenDepth ? 1 : 0) != 0; };
    scene.prepare = [] {
        V3D_SceneDataDir = Resources().dataArchive;
        V3D_TerrainDataDir = Resources().dataArchive;
        V3D_SceneGlobalMatLib = Resources().interfaceLibrary;
        V3D_InitSceneSystem();
    };
    // Step 52's batch buffers of the mesh collections and the terrain's dynamic index buffer.
    scene.createBatchIndexBuffer = V3D_CollectionSystemInit;
    World().createTerrainIndexBuffer = V3D_CreateTerrainIndexBuffers;
    scene.shutdown = [] {
        V3D_ShutdownSceneSystem();
        // The terrain's pools and tables (nothing when the world never set them up).
        V3D_EnvironmentShutdown();
        V3D_DestroyTerrainIndexBuffers();
        V3D_TerrainDataDir = nullptr;
        V3D_SceneDataDir = nullptr;
        V3D_SceneGlobalMatLib = nullptr;
    };
}
