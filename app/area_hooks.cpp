// The areas' owners in the shell: travel zones to the area-volume manager, its reset and deletion, and the level map
// of an interior whose scene object became ready.
#include "app/area_hooks.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/startup.h"
#include "core/log.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/world/areas/area_info.h"
#include "game/world/areas/area_volumes.h"
#include "game/world/areas/level_map.h"
#include "game/world/asset_hooks.h"
#include "game/world/zone_data_links.h"

namespace {

// A travel zone of "area.dat": its outline polygon and hull, owned by the area-volume manager from now on. An outline
// of fewer than 3 points makes an area without shapes, which gets no volume.
void AddTravelZone(const TravelZoneRecord& zone) {
    auto* area = new AreaInfo();
    area->id = zone.id;
    area->travelFlags = static_cast<int32_t>(zone.travelFlags);
    area->display = zone.display;
    AreaShape outline;
    for (size_t i = 0; i + 2 < zone.points.size(); i += 3)
        outline.AddPoint(zone.points[i], zone.points[i + 1], zone.points[i + 2]);
    area->AddPolygon(outline, false);
    area->BuildHull();
    AreaVolumeMgr::Instance()->AddArea(area);
}

// The map name of a level object's level name: up to its last ':' (which carries the level number).
bool MapName(const std::string& levelName, std::string* out) {
    *out = levelName.substr(0, levelName.rfind(':'));
    // The name becomes a file name under "maps/": nothing that reaches elsewhere.
    return !out->empty() && out->find_first_of("/\\:") == std::string::npos && out->find("..") == std::string::npos;
}

void LoadLevelMap(SceneInstance* owner) {
    GameWorld* world = TheGameWorld();
    auto* object = dynamic_cast<WorldObject*>(owner);
    std::string name;
    if (!world || !world->levelMap || !object || object->levelNumber == 0 || !MapName(object->levelName, &name))
        return;
    const std::string path = "maps/" + name + ".levelmap";
    LevelMap& map = *world->levelMap;
    map.Load(path.c_str(), Resources().dataArchive, Resources().formats[0]);
    // Whatever the load gave: the map follows this object's level from now on.
    map.levelValue = object->levelNumber;
    map.levelObject = object->sceneObject;
}

}  // namespace

void RegisterAreaHooks() {
    ZoneDataLinksTable().addTravelZone = AddTravelZone;
    // The world's initialisation: the engine's handles of the volumes are about to go with the physics restart.
    EntityShell().resetAreaVolumes = [] {
        if (AreaVolumeMgr::Exists())
            AreaVolumeMgr::Instance()->Reset();
    };
    AssetOwnerHooks().deleteAreaVolumes = [] {
        if (AreaVolumeMgr::Exists())
            delete AreaVolumeMgr::Instance();
    };
    ResourceLink().loadLevelMap = LoadLevelMap;
}
