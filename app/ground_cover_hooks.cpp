// The world's scrub: made with the world's load, handed to the scene for its page updates and object cut-outs,
// following the seasons, and freed with the terrain.
#include "app/ground_cover_hooks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/app_object.h"
#include "app/owner_hooks.h"
#include "environment/v3d_scrub.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "scene/scene_owners.h"

namespace {

// The one top-level area every hole of the world goes under: the whole map.
constexpr int32_t kWorldEdge = 8388608;

V3DSCRUB* AppScrub() {
    AppObject* app = GetAppObject();
    return app ? static_cast<V3DSCRUB*>(app->scrub) : nullptr;
}

// The far distance the scrub file gave, which the distance setting scales.
float g_loadedFar = 0;

bool LoadScrub(const V3DFORMAT* alphaFormat, int viewDistancePercent) {
    AppObject* app = GetAppObject();
    if (!app || app->scrub)
        return false;
    V3D_ScrubSystemInit();
    V3DSCRUB* scrub = V3D_CreateScrub(static_cast<V3DTERRAIN*>(app->terrain));
    if (!scrub)
        return false;
    app->scrub = scrub;
    const int result = V3D_LoadScrubFile(scrub, alphaFormat);
    g_loadedFar = V3D_GetScrubFar(scrub);
    V3D_SetScrubFar(scrub, g_loadedFar * float(viewDistancePercent) / 100.0f);
    scrub->flags |= 0x1;
    const int32_t world[8] = {0, 0, kWorldEdge, 0, kWorldEdge, kWorldEdge, 0, kWorldEdge};
    V3D_AddScrubArea(scrub, V3D_CreateScrubExclusion(world, 4));
    // The loaded sets' meshes go into the device's buffers (instanced, or the expanded batch): without them the
    // pages fill but nothing is drawn.
    V3D_BuildScrubBuffers(scrub);
    return result == 0;
}

// A month's season of the scrub (the file's seasons; others start as copies of season 0), then the pages around
// the viewer grow again from the new groups.
void GroundCoverSeason(int month, float, const double* position, float radius) {
    V3DSCRUB* scrub = AppScrub();
    if (!scrub)
        return;
    if (month >= 0 && month < 12)
        V3D_SelectScrubSeason(scrub, kSeasonMonths[month].season);
    if (position)
        V3D_InvalidateScrub(scrub, position, radius);
}

}  // namespace

void SetGroundCoverDistance(int percent) {
    if (V3DSCRUB* scrub = AppScrub(); scrub && g_loadedFar > 0)
        V3D_SetScrubFar(scrub, g_loadedFar * float(std::clamp(percent, 1, 100)) / 100.0f);
}

void FreeGroundCover() {
    AppObject* app = GetAppObject();
    if (!app || !app->scrub)
        return;
    V3D_FreeScrub(static_cast<V3DSCRUB*>(app->scrub));
    app->scrub = nullptr;
    V3D_ScrubSystemShutdown();
}

void RegisterGroundCoverHooks() {
    World().loadScrub = LoadScrub;
    WorldWeatherLink().groundCoverSeason = GroundCoverSeason;
    EntityShell().groundCover = [] { return static_cast<void*>(AppScrub()); };

    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    owners.scrubFirstContainer = [](void* scrub) -> void* { return V3D_ScrubFirstArea(static_cast<V3DSCRUB*>(scrub)); };
    owners.createScrubExclusion = [](const int32_t* points, int count) -> void* {
        return V3D_CreateScrubExclusion(points, count);
    };
    owners.freeScrubExclusion = [](void* exclusion, void* container) {
        auto* polygon = static_cast<V3DEXCLUSION*>(exclusion);
        if (container)
            V3D_DetachScrubExclusion(polygon, static_cast<V3DEXCLUSION*>(container)->children);
        V3D_FreeScrubExclusion(polygon);
    };
    // The new outline has the polygon's own number of points.
    owners.setScrubExclusionPoints = [](void* exclusion, const int32_t* points) {
        auto* polygon = static_cast<V3DEXCLUSION*>(exclusion);
        if (!polygon || !points)
            return;
        std::memcpy(V3D_ScrubPointBuffer(), points, sizeof(int32_t) * 2 * size_t(polygon->count));
        V3D_SetScrubExclusionPoints(polygon);
    };
    owners.addScrubExclusion = [](void* exclusion, void* container) {
        V3D_AttachScrubExclusion(static_cast<V3DEXCLUSION*>(exclusion), static_cast<V3DEXCLUSION*>(container));
    };
    owners.scrubInvalidateArea = [](void* scrub, const double* position, float radius) {
        V3D_InvalidateScrub(static_cast<V3DSCRUB*>(scrub), position, radius);
    };
    // The sky time is kept by the scrub as its key.
    owners.updateGroundCoverViewer = [](const double* position, float skyTime, void* scrub, V3DCAMERA* camera) {
        const int key = std::isfinite(skyTime) ? int(std::clamp(skyTime, -1.0e9f, 1.0e9f)) : 0;
        V3D_UpdateScrub(position, key, static_cast<V3DSCRUB*>(scrub), camera);
    };
}
