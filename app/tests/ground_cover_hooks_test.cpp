// The scene's ground-cover entries over the scrub's areas: an object's outline becomes a hole under the world's area,
// takes new points where the object moves, and leaves the area when the object goes.
#include <gtest/gtest.h>

#include "app/app_object.h"
#include "app/ground_cover_hooks.h"
#include "app/owner_hooks.h"
#include "app/tests/flat_terrain.h"
#include "core/list.h"
#include "environment/v3d_scrub.h"
#include "game/entities/entity_links.h"
#include "render/v3d_format.h"
#include "scene/scene_owners.h"
#include "tools/terrain_writer.h"

namespace {

TEST(GroundCoverHooksTest, AnObjectsOutlineIsAHoleOfTheWorldAreaUntilTheObjectGoes) {
    RegisterGroundCoverHooks();
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    ASSERT_NE(owners.createScrubExclusion, nullptr);
    ASSERT_NE(owners.addScrubExclusion, nullptr);
    ASSERT_NE(owners.setScrubExclusionPoints, nullptr);
    ASSERT_NE(owners.freeScrubExclusion, nullptr);
    const int32_t world[8] = {0, 0, 1000, 0, 1000, 1000, 0, 1000};
    V3DEXCLUSION* area = V3D_CreateScrubExclusion(world, 4);
    ASSERT_NE(area, nullptr);

    const int32_t square[8] = {100, 100, 200, 100, 200, 200, 100, 200};
    auto* hole = static_cast<V3DEXCLUSION*>(owners.createScrubExclusion(square, 4));
    ASSERT_NE(hole, nullptr);
    owners.addScrubExclusion(hole, area);
    EXPECT_EQ(area->children->count, 1);
    EXPECT_EQ(hole->include, 0);
    EXPECT_NE(V3D_ScrubPointInPolygon(hole->points, hole->count, 150, 150), 0);

    // Moved 500 units along x: the new outline, its box with it.
    const int32_t moved[8] = {600, 100, 700, 100, 700, 200, 600, 200};
    owners.setScrubExclusionPoints(hole, moved);
    EXPECT_EQ(hole->minX, 600);
    EXPECT_EQ(hole->maxX, 700);
    EXPECT_EQ(V3D_ScrubPointInPolygon(hole->points, hole->count, 150, 150), 0);
    EXPECT_NE(V3D_ScrubPointInPolygon(hole->points, hole->count, 150, 650), 0);

    // The object goes: the area no longer lists the freed polygon (freeing the area afterwards must not free it
    // again).
    owners.freeScrubExclusion(hole, area);
    EXPECT_EQ(area->children->count, 0);
    V3D_FreeScrubExclusion(area);
}

TEST(GroundCoverHooksTest, TheWorldsScrubIsLoadedScaledAndFollowsTheMonthsSeason) {
    FlatTerrainWorld flat("zx_ground_cover");
    terrainwriter::ScrubFile file;
    file.params = "6,40,20000,2000,10,1.5,0.2";
    file.textures = {{"grass.tga", {{2, 30, 60, 40, 0, 0, 0, 0.5f}, {5, 50, 90, 60, 0, 0, 0, 0.3f}}}};
    file.seasons = {{1, {{0, 1}}}, {1, {{1}}}};
    flat.folder.Write("scrub.inf", terrainwriter::ScrubText(file));
    flat.folder.Write("grass.tga", terrainwriter::RgbaTga(4, 4, [](int, int, uint8_t* rgba) {
                          rgba[0] = rgba[1] = rgba[2] = rgba[3] = 255;
                      }));
    V3DTERRAIN* terrain = flat.MakeTerrain();
    ASSERT_NE(terrain, nullptr);
    AppObject app;
    SetAppObject(&app);
    app.terrain = terrain;
    RegisterGroundCoverHooks();

    // 75 % of the file's far distance; the whole map as the one top area; the scene gets the same record.
    ASSERT_TRUE(World().loadScrub(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8), 75));
    auto* scrub = static_cast<V3DSCRUB*>(app.scrub);
    ASSERT_NE(scrub, nullptr);
    EXPECT_FLOAT_EQ(V3D_GetScrubFar(scrub), 15000.0f);
    EXPECT_EQ(scrub->flags & 0x1, 0x1);
    const V3DEXCLUSION* area = V3D_ScrubFirstArea(scrub);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->include, 1);
    EXPECT_EQ(area->maxX, 8388608);
    EXPECT_EQ(area->maxY, 8388608);
    EXPECT_EQ(EntityShell().groundCover(), app.scrub);
    EXPECT_FALSE(World().loadScrub(nullptr, 100)) << "a second load keeps the first scrub";

    // October follows season 1 (group 1 holds set 1 only), February season 4 (a copy of the first), August
    // season 0.
    const double position[3] = {1000, 1000, 0};
    struct MonthCase {
        int month, season, firstEntry;
    };
    for (const MonthCase& c : {MonthCase{9, 1, 1}, MonthCase{1, 4, 0}, MonthCase{7, 0, 0}}) {
        WorldWeatherLink().groundCoverSeason(c.month, 0.5f, position, 800000.0f);
        EXPECT_EQ(V3D_GetScrubSeason(scrub), c.season) << c.month;
        EXPECT_EQ(V3D_GetScrubGroupEntry(scrub, 1, 0), c.firstEntry) << c.month;
    }

    FreeGroundCover();
    EXPECT_EQ(app.scrub, nullptr);
    SetAppObject(nullptr);
    ResetEntityLinks();
    ResetOwnerHooks();
}

}  // namespace
