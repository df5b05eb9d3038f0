// The areas' owners in the shell: a travel zone of the zone data becomes an area of the area-volume manager (an outline
// of fewer than three points one without shapes), the world's reset and the asset cache's shutdown reach the manager
// only when it exists, and an interior's object loads "maps/<map name>.levelmap" into the world's level map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/area_hooks.h"
#include "core/file_layer.h"
#include "core/quadtree.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/world/areas/area_info.h"
#include "game/world/areas/area_volumes.h"
#include "game/world/areas/level_map.h"
#include "game/world/asset_hooks.h"
#include "game/world/zone_data_links.h"
#include "physics/engine/physics_engine.h"
#include "platform/os/temp_dir.h"

namespace {

TEST(AreaHooksTest, TravelZonesBecomeTheVolumeManagersAreas) {
    V3D_QuadTreeSystemInit();
    RegisterAreaHooks();
    // Without a manager the world's reset and the cache's shutdown make none.
    EntityShell().resetAreaVolumes();
    AssetOwnerHooks().deleteAreaVolumes();
    EXPECT_FALSE(AreaVolumeMgr::Exists());

    TravelZoneRecord zone;
    zone.id = 4;
    zone.travelFlags = kTravelWalk | kTravelRun;
    zone.display = -1;
    zone.points = {100000, 100000, 0, 101000, 100000, 0, 101000, 101000, 0, 100000, 101000, 0};
    ZoneDataLinksTable().addTravelZone(zone);
    TravelZoneRecord line;
    line.id = 5;
    line.points = {100000, 100000, 0, 100010, 100000, 0};
    ZoneDataLinksTable().addTravelZone(line);
    ASSERT_TRUE(AreaVolumeMgr::Exists());
    // The square's bounds meet the build square around a point inside; the line's area has none to meet.
    AreaVolumeMgr::Instance()->Update(100500, 100500, 0);
    const std::vector<AreaVolume*>& near = AreaVolumeMgr::Instance()->NearSet();
    ASSERT_EQ(near.size(), 1u);
    const AreaInfo& area = *near[0]->area;
    EXPECT_EQ(area.id, 4);
    EXPECT_EQ(area.travelFlags, kTravelWalk | kTravelRun);
    EXPECT_EQ(area.display, -1);
    EXPECT_EQ(area.ShapeCount(), 1);
    EXPECT_TRUE(area.ContainsPoint({100500, 100500, 0}));
    EXPECT_NE(area.hull, nullptr);
    // No physics engine runs: the record keeps nothing the engine would have made.
    EXPECT_EQ(near[0]->object, 0u);

    EntityShell().resetAreaVolumes();
    EXPECT_TRUE(AreaVolumeMgr::Instance()->NearSet().empty());
    AssetOwnerHooks().deleteAreaVolumes();
    EXPECT_FALSE(AreaVolumeMgr::Exists());
    if (IPhysicsEngine::Exists())
        IPhysicsEngine::Instance()->Shutdown();
    V3D_QuadTreeSystemShutdown();
    ResetEntityLinks();
    ResetZoneDataLinks();
}

// The map name is the level name up to its last ':'; the map keeps the level number and the object whatever the load
// gave, and names that would reach outside "maps/" load nothing.
TEST(AreaHooksTest, AnInteriorsObjectLoadsItsLevelMap) {
    os::TempDir tmp("zx_area_hooks");
    LevelMap written;
    written.sizeValue = 512;
    auto* region = new LevelMapRegion();
    region->SetName("floor1");
    written.AddRegion(region);
    std::vector<uint8_t> bytes;
    written.Write(bytes);
    tmp.Write("maps/bunker.levelmap", std::string(bytes.begin(), bytes.end()));
    VF_Init();
    const std::string prefix = tmp.path() + "/";
    VF_PushPath(prefix.c_str(), nullptr);
    RegisterAreaHooks();
    {
        GameWorld world;
        SetGameWorld(&world);
        struct Case {
            const char* levelName;
            uint16_t number;
            int regions;
        };
        for (const Case c : {Case{"bunker:2", 2, 1}, Case{"../bunker", 1, 0}, Case{"bunker", 0, 0}}) {
            SCOPED_TRACE(c.levelName);
            world.levelMap->Clear();
            world.levelMap->levelValue = 0;
            WorldObject object(UID{7, 1}, kEntityObject);
            object.levelName = c.levelName;
            object.levelNumber = c.number;
            ResourceLink().loadLevelMap(&object);
            EXPECT_EQ(world.levelMap->RegionCount(), c.regions);
            EXPECT_EQ(world.levelMap->levelValue, c.regions ? c.number : 0);
        }
        EXPECT_EQ(world.levelMap->path, "maps/bunker.levelmap");
        SetGameWorld(nullptr);
    }
    VF_ClearPaths();
    ResetEntityLinks();
    ResetZoneDataLinks();
}

}  // namespace
