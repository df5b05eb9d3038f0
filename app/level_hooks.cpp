// The interior level loader's entries of the asset cache's and the world's tables: the level pack, loading and
// freeing levels, their shader setup and the queueing of their pack textures.
#include "app/level_hooks.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "app/owner_hooks.h"
#include "app/startup.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/world/asset_hooks.h"
#include "game/world/resource_mgr.h"
#include "game/world/texture_streaming.h"
#include "render/texture_manager.h"
#include "scene/interior/level_pack.h"
#include "scene/interior/level_query.h"
#include "scene/interior/v3d_level.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

namespace {

// The world's interior levels are measured at this scale.
constexpr float kLevelScale = 3.81f;

// Loads a level, binding its shaders from the pack when one is loaded (the caller sets them up otherwise).
V3DLEVEL* LoadLevelFile(VFDIR* dir, const char* fileName, float scale, V3DLIST* missing) {
    return V3D_LoadLevel(fileName, dir, scale, V3D_LevelPackLoaded() ? 1 : 0, missing);
}

}  // namespace

void RegisterLevelHooks() {
    LevelLoader& loader = LevelLoaderHooks();
    loader.loadPack = [](VFDIR* dir) {
        return V3D_LoadLevelPack(dir, Resources().formats[0], Resources().formats[1]) != 0;
    };
    loader.destroyPack = V3D_FreeLevelPack;
    loader.load = [](VFDIR* dir, const char* path) -> V3DLEVEL* {
        const std::string name = std::string(path) + ".bsp";
        V3DLEVEL* level = LoadLevelFile(dir, name.c_str(), kLevelScale, nullptr);
        if (level && !level->batched)
            V3D_SetupLevelShaders(level, dir, nullptr);
        return level;
    };
    loader.free = V3D_FreeLevel;
    // Read on the loader thread while the main thread places and frees the level.
    loader.refCount = [](V3DLEVEL* level) -> int32_t {
        return level ? std::atomic_ref<int32_t>(level->placementCount).load() : 0;
    };
    loader.setDistance = V3D_SetLevelUserValue;

    // The placements of levels in scenes: their visibility, doors, light volumes and lights.
    V3D_InstallLevelPlacement();
    SceneHooks& hooks = Scene();
    hooks.loadDoorModels = [](const V3DFORMAT* const formats[4]) {
        V3D_LoadDoorModels(formats[0], formats[1], formats[2], formats[3]);
    };
    hooks.freeDoorModels = V3D_FreeDoorModels;
    // Indoors while the camera stands in an interior of the world's scene.
    hooks.indoors = [] {
        GameWorld* world = TheGameWorld();
        return world && world->scene && world->scene->cameraInterior != nullptr;
    };

    // The scene draws its interiors through the level renderer and hands it the sun's shadow cascades.
    V3DSCENEOWNERS& scene = V3D_SceneOwners();
    scene.drawInteriorLevel = V3D_DrawInteriorLevel;
    scene.drawInteriorLevelPass2 = [](V3DLEVEL* level, V3DLEVELINST* placement, V3DCAMERA* camera, float time) {
        V3D_DrawInteriorLevelPass2(level, placement, camera, time);
    };
    scene.setInteriorShadowCascade = [](int index, const float* matrix, float split, V3DTEXTURE* texture,
                                        V3DCAMERA* camera) {
        V3DMATRIX m;
        if (matrix)
            std::memcpy(m.m, matrix, sizeof(m.m));
        V3D_SetLevelShadowMap(index, texture, camera, split, matrix ? &m : nullptr);
    };

    // The scene's segment, ground and screen queries trace the placed level (its doors included).
    scene.traceLevelSegment = [](V3DLEVEL* level, V3DLEVELINST* placement, const float* start, const float* direction,
                                 float limit, V3DLEVELHIT* hit) {
        hit->distance = -1.0;
        const float end[3] = {start[0] + direction[0] * limit, start[1] + direction[1] * limit,
                              start[2] + direction[2] * limit};
        V3DSURFACE* surface = nullptr;
        float distance = 0;
        if (V3D_TraceLevelSegmentEx(end, level, placement, start, limit, &hit->point[0], &hit->point[1], &hit->point[2],
                                    &distance, hit->normal, &hit->material, &surface)) {
            hit->distance = distance;
            hit->surface = reinterpret_cast<intptr_t>(surface);
        }
    };
    scene.levelGroundHeight = [](V3DLEVEL* level, V3DLEVELINST* placement, const float* point, float* normal,
                                 const char** surface) {
        // Nothing below answers the point's z - 10000, an offset the scene reads as no floor.
        return V3D_LevelGroundHeight(point, level, placement, 0.0f, 0.0f, normal, surface) - point[2];
    };
    scene.pickLevel = [](V3DLEVEL* level, V3DLEVELINST* placement, V3DCAMERA* camera, int x, int y, double range,
                         V3DLEVELHIT* hit) {
        V3DSURFACE* surface = nullptr;
        V3DDOOR* door = nullptr;
        float distance = 0;
        hit->distance = -1.0;
        if (V3D_PickLevel(camera, x, y, placement, level, float(range), &surface, &hit->point[0], &hit->point[1],
                          &hit->point[2], &distance, hit->normal, &door)) {
            hit->distance = distance;
            hit->surface = reinterpret_cast<intptr_t>(surface);
            hit->extra = reinterpret_cast<intptr_t>(door);
            hit->material = V3D_LevelSurfaceMaterial(level, surface);
        }
    };

    ResourceLinks& links = ResourceLink();
    // A server door state on a placed level's door (by its index in the level): bit 0 holds the group open, so the
    // scene's next trigger test opens it with its sounds and events, or lets it go to close after its stay-open time;
    // bit 1 locks the group; bit 2 sets the group's byte for the game; without animation an opening door is open at
    // once.
    links.triggerLevelDoor = [](V3DOBJECT* object, uint16_t index, int32_t state, bool animate) {
        V3DLEVEL* level = object ? object->level : nullptr;
        V3DLEVELINST* placement = object ? object->placement : nullptr;
        if (!level || !placement || index >= level->doors.size())
            return false;
        V3DDOOR* door = &level->doors[index];
        V3D_HoldDoorGroup(level, door, placement, state & 1);
        if (state & 2)
            V3D_LockDoorGroup(level, door, placement, state & ~1);
        if (state & 4)
            V3D_SetDoorGroupUserByte(level, door, placement);
        if (!animate && (state & 1))
            V3D_OpenDoorGroup(door, level, placement);
        return true;
    };
    // Our level files carry no trigger surfaces: no lock id, and no surface is a trigger.
    links.levelLockId = [](V3DLEVEL*) { return int32_t(0); };
    links.levelTrigger = [](V3DLEVEL*, intptr_t, bool*, bool*, uint32_t*, const char**) { return false; };
    links.loadLevel = [](const char* fileName, float scale, V3DLIST* items) {
        return LoadLevelFile(Resources().dataArchive, fileName, scale, items);
    };
    links.loadLevelShaders = [](V3DLEVEL* level) { V3D_SetupLevelShaders(level, Resources().dataArchive, nullptr); };
    // The pack rows the level waits for go to the asset cache's texture queue (each use counted there).
    links.queueLevelTextures = [](V3DLEVEL* level) {
        ResourceMgr* cache = ResourceMgr::Existing();
        const int count = V3D_GetLevelPackTextureCount(level);
        if (!cache || count <= 0)
            return;
        std::vector<V3DTEXLOAD> records(static_cast<size_t>(count));
        int filled = 0;
        for (int i = 0; i < count; ++i)
            if (V3D_GetLevelPackTextureInfo(level, i, &records[size_t(filled)]))
                ++filled;
        cache->Textures().QueueTextures(records.data(), filled);
    };
}
