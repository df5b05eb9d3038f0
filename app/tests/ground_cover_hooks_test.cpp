// The scene's ground-cover entries over the scrub's areas: an object's outline becomes a hole under the world's area,
// takes new points where the object moves, and leaves the area when the object goes.
#include <gtest/gtest.h>

#include "app/ground_cover_hooks.h"
#include "core/list.h"
#include "environment/v3d_scrub.h"
#include "scene/scene_owners.h"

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

}  // namespace
