// The tree system's wiring: the world's tree start-up, the zone data's tree exclusions, the scene's tree objects,
// pages and pick, and the refresh of the forest around the player on entering the world.
#include "app/app_services.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "app/scene_services.h"
#include "environment/v3d_tree_draw.h"
#include "environment/v3d_trees.h"
#include "game/world/zone_data_links.h"
#include "render/shaders/v3d_shader.h"
#include "scene/scene_owners.h"

namespace {

constexpr int32_t kWorldSide = 8388608;

bool LoadTrees(int viewDistancePercent) {
    V3D_InitTrees();
    const float east[3] = {1, 0, 0};
    V3D_SetTreeWind(east, 0);
    V3D_SetTreeWindStrength(3.0f);
    V3D_SetTreeWindOn(1);
    const int result = V3D_LoadTreeFile();
    V3D_SetTreeMaxRange(V3D_GetTreeMaxRange() * float(viewDistancePercent) / 100.0f);
    // The whole world grows trees; the zone's exclusions cut holes into it.
    const int32_t world[8] = {0, 0, 0, kWorldSide, kWorldSide, kWorldSide, kWorldSide, 0};
    V3D_AddTreeArea(V3D_CreateTreeArea(world, 4));
    return result == 0;
}

void AddTreeExclusion(const int32_t* xy, int count) {
    V3DTREEAREA* world = V3D_GetFirstTreeArea();
    V3DTREEAREA* area = world ? V3D_CreateTreeArea(xy, count) : nullptr;
    if (area)
        V3D_AddTreeSubArea(area, world);
}

V3DTREEINSTANCE* TreePick(double* point, double* range, float* normal) {
    const V3DTREEPICK* pick = V3D_GetTreePick();
    if (!pick)
        return nullptr;
    for (int i = 0; i < 3; ++i) {
        if (point)
            point[i] = pick->position[i];
        if (normal)
            normal[i] = pick->normal[i];
    }
    if (range)
        *range = pick->distance;
    return reinterpret_cast<V3DTREEINSTANCE*>(pick->tree);
}

// The scene's screen depth pass is the trees' shadow view: depth along that camera's view axis over its far distance.
void DrawTrees(V3DSCENE* scene, V3DCAMERA* camera) {
    const bool depth = V3D_DepthPass() != 0;
    if (depth) {
        V3D_SetTreeShadowPass(1);
        V3D_SetTreeShadowProjection(camera);
    }
    V3D_DrawTrees(scene, camera);
    if (depth)
        V3D_SetTreeShadowPass(0);
}

}  // namespace

void InstallTreeHooks() {
    World().loadTrees = LoadTrees;
    ZoneDataLinksTable().addTreeExclusion = AddTreeExclusion;
    WorldEntry().refreshVegetation = [](float radius) {
        double at[3] = {0, 0, 0};
        if (Shell().playerPosition && Shell().playerPosition(at))
            V3D_InvalidateTreesAt(at, radius);
    };
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    // The scene's tree objects hold a placed tree, whose first word is its type.
    owners.createTreeInstance = [](void* type, const double* position) {
        return reinterpret_cast<V3DTREEINSTANCE*>(V3D_CreateTree(static_cast<V3DTREETYPE*>(type), position));
    };
    owners.freeTreeInstance = [](V3DTREEINSTANCE* tree) { V3D_FreeTree(reinterpret_cast<V3DTREE*>(tree)); };
    owners.setTreePosition = [](V3DTREEINSTANCE* tree, const double* position) {
        V3D_SetTreePosition(reinterpret_cast<V3DTREE*>(tree), position);
    };
    owners.treeTypeRadius = [](void* type) { return V3D_GetTreeTypeRadius(static_cast<V3DTREETYPE*>(type)); };
    owners.prepareTreePages = [](V3DTERRAIN* terrain) {
        V3D_SetTreeTerrain(terrain);
        V3D_AddDefaultTreeArea();
    };
    owners.updateTreePages = [](const double* position, float step) { V3D_UpdateTrees(step, position); };
    owners.requestTreePick = [](int x, int y, double range) { V3D_BeginTreePick(x, y, float(range)); };
    owners.treePick = TreePick;
    owners.prepareTrees = [](V3DCAMERA* camera, V3DCAMERA* pick, float distance, float extra) {
        V3D_PrepareTrees(camera, pick, distance, extra);
    };
    owners.prepareTreeList = V3D_CullSceneTrees;
    owners.drawTrees = DrawTrees;
    owners.renderCanopyShadows = V3D_RenderCanopyShadows;
    owners.setTreeFogColour = V3D_SetTreeFogColourFloats;
    owners.scheduleTreeTextures = V3D_UpdateTreeTextureUse;
}
