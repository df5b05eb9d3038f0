// The player's world over the terrain: the fall-through guard's ray down finds the terrain only below its start, so
// a player who fell through the ground (where its collision was missing) is brought back instead of falling for ever.
#include <gtest/gtest.h>

#include "app/player_physics.h"
#include "app/tests/flat_terrain.h"
#include "game/entities/entity_links.h"
#include "game/player/player_ground.h"

namespace {

V3DTERRAIN* g_rayTerrain = nullptr;

TEST(PlayerPhysicsWorldTest, TheRayDownFindsTheTerrainOnlyBelowItsStart) {
    FlatTerrainWorld flat("zx_player_ray");
    g_rayTerrain = flat.MakeTerrain();
    ASSERT_NE(g_rayTerrain, nullptr);
    EntityShell().terrain = [] { return g_rayTerrain; };
    PlayerWorld& world = *PlayerPhysicsWorld();
    constexpr double kX = 3000, kY = 5000;
    const double ground = V3D_GetTerrainHeight(g_rayTerrain, kX, kY);

    struct Case {
        const char* name;
        double above;  // the ray's start over the ground (negative: under it)
        double length;
        bool found;
    } const cases[] = {
        {"from above, within reach", 100, 110000, true},
        {"from above, out of reach", 200000, 110000, false},
        {"from under the ground", -500, 110000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double from[3] = {kX, kY, ground + c.above};
        double height = -12345;
        EXPECT_EQ(world.RayDown(from, c.length, &height), c.found);
        if (c.found) {
            EXPECT_DOUBLE_EQ(height, ground);
        }
    }

    // The guard over this world: a player 500 under the ground drops on, and once more than 100 below where the
    // guard first saw it, it is put back at its last safe position, 10 higher.
    const double safe[3] = {kX, kY, ground + 20};
    FallGuard guard;
    double at[3] = {kX + 40, kY, ground - 500};
    EXPECT_FALSE(GuardFallThrough(world, at, safe, false, false, false, guard));
    EXPECT_DOUBLE_EQ(guard.fallStartHeight, ground - 500);
    at[2] = ground - 601;
    EXPECT_TRUE(GuardFallThrough(world, at, safe, false, false, false, guard));
    EXPECT_DOUBLE_EQ(at[0], kX);
    EXPECT_DOUBLE_EQ(at[2], ground + 30);

    EntityShell().terrain = nullptr;
    g_rayTerrain = nullptr;
}

}  // namespace
