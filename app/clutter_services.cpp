// The ground clutter's wiring: the world's clutter start-up, the zone data's clutter exclusions and the scene's
// clutter pages, gather and draw.
#include "app/owner_hooks.h"
#include "app/scene_services.h"
#include "environment/v3d_clutter.h"
#include "game/world/zone_data_links.h"
#include "scene/scene_owners.h"

namespace {

constexpr int32_t kWorldSide = 8388608;

// The clutter, its definition file and map; the whole world may grow clutter, the zone's exclusions cut holes into
// it. False (with the clutter shut down again) when the file or its map cannot be read.
bool LoadClutter() {
    V3D_ClutterInit();
    if (V3D_ClutterLoad() != 0) {
        V3D_ClutterShutdown();
        return false;
    }
    const int32_t world[8] = {0, 0, 0, kWorldSide, kWorldSide, kWorldSide, kWorldSide, 0};
    V3D_ClutterAddExclusion(V3D_CreateClutterExclusion(world, 4));
    return true;
}

void AddClutterExclusion(const int32_t* xy, int count) {
    V3DEXCLUSION* world = V3D_ClutterFirstExclusion();
    V3DEXCLUSION* polygon = world ? V3D_CreateClutterExclusion(xy, count) : nullptr;
    if (polygon)
        V3D_AddChildExclusion(polygon, world);
}

}  // namespace

void InstallClutterHooks() {
    World().loadClutter = LoadClutter;
    ZoneDataLinksTable().addClutterExclusion = AddClutterExclusion;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    owners.prepareClutterPages = V3D_ClutterAttachTerrain;
    owners.updateClutterPages = V3D_ClutterUpdate;
    // The caller's camera picks among the gathered instances.
    owners.prepareClutter = [](V3DCAMERA* camera, V3DCAMERA* callerCamera, float distance, float bias) {
        V3D_ClutterGatherVisible(camera, callerCamera, distance, bias);
    };
    owners.drawClutter = V3D_ClutterRender;
}
