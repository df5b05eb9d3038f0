// The scene system's entries of the shell's scene table.
#include "app/scene_services.h"

#include "app/owner_hooks.h"
#include "app/startup.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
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
    SceneHooks& scene = Scene();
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
