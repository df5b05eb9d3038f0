// Hands the placement code to the level drawing and to the scene at start-up.
#include <cmath>

#include "render/v3d_camera.h"
#include "render/v3d_light.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/scene_owners.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"

namespace {

// Connects the interior-level functions to the rest of the program through two tables of calls.
// V3D_InstallLevelPlacement fills both: entries whose arguments differ in order or need a null
// check go through a small lambda, the others are stored directly. The light entry leads to
// SetLevelLight, which turns a scene light into a spot or a point light in a slot, or empties the
// slot. The tables have to be filled before code calls through them.
void SetLevelLight(V3DLEVEL* level, V3DLEVELINST* placement, int slot, uint32_t colour, const V3DLIGHT* light,
                   const float* relative) {
    if (!placement || slot < 0 || slot >= V3D_LEVEL_LIGHTS)
        return;
    const bool spot = light && light->kind == V3D_LIGHT_SPOT;
    // A missing light or position, or a kind that is neither spot nor point, empties the slot,
    // which also clears its surface bits. The null test comes first because the kind is read after
    // it.
    if (!light || !relative || (!spot && light->kind != V3D_LIGHT_POINT)) {
        V3D_RemoveLevelLight(placement, slot, level);
        return;
    }
    V3DLEVELLIGHT& l = placement->lights[slot];
    // Colour and textures are written ahead of the setters below, because those return early for a
    // light that has not moved and do not touch these fields. A change of colour alone therefore
    // still takes effect.
    l.color = colour;
    l.color2 = 0;
    l.texture = V3D_GetSceneLightTexture(spot ? 1 : 0);
    l.rangeTexture = V3D_GetSceneLightTexture(2);
    if (spot)
        V3D_SetLevelSpotLight(relative, light->direction, level, placement, slot, light->range,
                              light->outerAngle * 0.5f, light->cosInner, light->cosOuter);
    else
        V3D_SetLevelPointLight(level, placement, relative, slot, light->range);
}

}  // namespace

void V3D_InstallLevelPlacement() {
    LevelPlacementCalls& calls = V3D_LevelPlacementCalls();
    calls.pointToCluster = [](const float* point, V3DLEVEL* level) { return V3D_PointToCluster(point, level); };
    calls.computeVisibleClusters = V3D_ComputeVisibleClusters;
    calls.doorModel = V3D_GetDoorModel;
    calls.findLightVolume = V3D_FindLightVolume;
    calls.lightVolume = V3D_GetLightVolume;

    V3DSCENEOWNERS& o = V3D_SceneOwners();
    o.createLevelInstance = V3D_CreateLevelInstance;
    o.freeLevelInstance = V3D_FreeLevelInstance;
    o.addOutsideViewCluster = [](V3DLEVELINST* p) {
        if (p && p->zone)
            V3D_AddOutsideViewCluster(p->level, p, p->zone->outsideCluster);
    };
    o.updateInteriorMatrix = [](V3DNODE* node, V3DLEVELINST* p) { V3D_UpdateInteriorMatrix(node, p); };
    o.updateChildPortalMatrix = [](V3DLEVELINST* child, V3DLEVELINST* parent) {
        if (parent)
            V3D_UpdateChildPortalMatrix(child, &parent->world);
    };
    o.lightVolumeAt = [](V3DLEVELINST* p, const double* point) {
        if (!p || !point)
            return -1;
        const float at[3] = {float(point[0]), float(point[1]), float(point[2])};
        return V3D_FindLightVolumeAt(p, p->level, at);
    };
    // Returns 1 only for a level with cull nodes; the box is requested either way.
    o.levelBounds = [](V3DLEVEL* level, float* box) {
        V3D_GetLevelBounds(box, level);
        return level && !level->cullNodes.empty() ? 1 : 0;
    };
    o.updateDoors = V3D_UpdateDoors;
    o.lightVolume = [](V3DLEVELINST* p, V3DLEVEL* level, int index, float* direction, float* colour) {
        return V3D_GetLightVolume(index, direction, colour, level, p);
    };
    o.cameraInLevelState = [](V3DCAMERA* camera, V3DLEVELINST* p, V3DLEVEL* level) {
        return camera ? V3D_CameraInLevelState(camera->pos, p, level) : 0;
    };
    // Cluster indices start at 0, so 0 counts as inside and only a negative index, or no camera,
    // gives 0.
    o.cameraInCluster = [](V3DCAMERA* camera, V3DLEVELINST* p, V3DLEVEL* level) {
        return camera && V3D_WorldPointToCluster(camera->pos, p, level) >= 0 ? 1 : 0;
    };
    // The distance from the point to the centre of the level's box placed in the world.
    o.levelCentreDistance = [](V3DLEVELINST* p, V3DLEVEL* level, const double* point) {
        if (!p || !level || !point)
            return 0.0f;
        float box[6];
        V3D_GetLevelBounds(box, level);
        double d2 = 0;
        for (int r = 0; r < 3; ++r) {
            // Each matrix row holds three axis factors and then the translation. With an unrotated
            // x row, a translation of 5 and a box from -10 to 30, the centre is 5 + 10 = 15; a
            // point at 18 adds 9 to the squared distance.
            double c = p->world.m[r * 4 + 3];
            for (int k = 0; k < 3; ++k)
                c += double(p->world.m[r * 4 + k]) * (double(box[k]) + box[3 + k]) * 0.5;
            d2 += (point[r] - c) * (point[r] - c);
        }
        return float(std::sqrt(d2));
    };
    o.openDoorsNearPoint = V3D_OpenDoorsNearPoint;
    o.linkDoorCluster = V3D_LinkClusterOutside;
    o.levelLeafArea = [](V3DLEVEL* level, int leaf) { return V3D_GetClusterByte(level, leaf); };
    o.updateLightVolumeFades = V3D_UpdateLightVolumeFades;
    o.leaveLightVolumeFades = V3D_LeaveLightVolumeFades;
    o.freeLightVolumeFades = V3D_FreeLightVolumeFades;
    o.setLevelLight = SetLevelLight;
    o.levelClusterSees = [](V3DLEVEL* level, V3DLEVELINST* p, int a, int b) {
        return V3D_ClusterSeesCluster(a, level, p, b);
    };
    o.levelClusterAt = [](V3DLEVEL* level, V3DLEVELINST* p, const float* point) {
        return V3D_WorldPointToCluster(point, p, level);
    };
    // Placements are stored relative to the camera of the current scene's last update.
    o.placementWorld = [](V3DLEVELINST* p, V3DMATRIX* matrix, double* cameraPosition) {
        // Nothing is written when a pointer is missing. With no current scene the camera position
        // becomes 0, 0, 0 and the result is still 1.
        if (!p || !matrix || !cameraPosition)
            return 0;
        *matrix = p->world;
        for (int i = 0; i < 3; ++i)
            cameraPosition[i] = V3D_CurrentScene ? V3D_CurrentScene->lastCameraPosition[i] : 0.0;
        return 1;
    };
}
