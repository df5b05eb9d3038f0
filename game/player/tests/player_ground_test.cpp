// Water depth and deep water ahead, the jump's look-ahead over a ledge into water, and the fall-through guard.
#include <gtest/gtest.h>

#include "game/player/player_ground.h"

namespace {

// Ground at 0 for x < 1000 (a ledge), 60 lower beyond it, under water whose surface is at 0 beyond x 1000; for
// y > 5000 nothing at all (a hole in the world).
class LedgeWorld : public PlayerWorld {
public:
    bool GroundHeight(const double p[3], double* h) override {
        if (p[1] > 5000)
            return false;
        *h = p[0] < 1000 ? 0.0 : -depth;
        return true;
    }
    bool WaterSurface(double x, double, double* h) override {
        if (x < 1000)
            return false;
        *h = 0;
        return true;
    }
    bool RayDown(const double p[3], double length, double* h) override {
        if (p[1] > 5000)
            return false;
        return GroundHeight(p, h) && p[2] - *h <= length;
    }
    bool InsideTerrain(double, double) override { return true; }
    bool Trace(const double*, const double*, double*) override { return false; }
    V3DOBJECT* ObjectBelow(const double*) override { return nullptr; }
    void* RayObject(const double*, const double*, double) override { return nullptr; }
    bool Ladder(void*, LadderInfo*) override { return false; }
    double depth = 60;
};

TEST(PlayerGroundTest, WaterDepthAndWaterAhead) {
    LedgeWorld world;
    const double dry[3] = {500, 0, 0}, wet[3] = {1500, 0, -60};
    EXPECT_DOUBLE_EQ(MeasureWater(world, dry, false, false), 0);
    EXPECT_DOUBLE_EQ(MeasureWater(world, wet, false, false), 60);
    EXPECT_DOUBLE_EQ(MeasureWater(world, wet, true, false), 0);   // free flight
    EXPECT_DOUBLE_EQ(MeasureWater(world, wet, false, true), 0);   // on a platform

    const double toward[3] = {300, 0, 0};
    const double edge[3] = {900, 0, 0};
    struct Row {
        double depth;
        bool blocked;
    } rows[] = {{46, true}, {45, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.depth);
        world.depth = row.depth;
        EXPECT_EQ(WaterAhead(world, edge, toward, 1.0, 0), row.blocked);
    }
    // Already in deep water, shallower water ahead passes.
    world.depth = 50;
    EXPECT_FALSE(WaterAhead(world, edge, toward, 1.0, 60));
}

TEST(PlayerGroundTest, JumpLookAheadAndFallGuard) {
    LedgeWorld world;
    const double run[3] = {200, 0, 0};
    const double nearLedge[3] = {850, 0, 0};
    EXPECT_TRUE(JumpBlockedAhead(world, run, nearLedge, 1.0, 0.25));   // the probe follows the drop into the water
    const double farFromLedge[3] = {0, 0, 0};
    EXPECT_FALSE(JumpBlockedAhead(world, run, farFromLedge, 1.0, 0.25));
    const double still[3] = {0.5, 0.5, 0};
    EXPECT_FALSE(JumpBlockedAhead(world, still, nearLedge, 1.0, 0.25));

    const double safe[3] = {100, 100, 20};
    FallGuard guard;
    double p[3] = {100, 6000, 0};
    EXPECT_FALSE(GuardFallThrough(world, p, safe, false, false, false, guard));
    EXPECT_DOUBLE_EQ(guard.fallStartHeight, 0);
    p[2] = -100;  // exactly 100 below: not yet
    EXPECT_FALSE(GuardFallThrough(world, p, safe, false, false, false, guard));
    p[2] = -101;
    EXPECT_TRUE(GuardFallThrough(world, p, safe, false, false, false, guard));
    EXPECT_DOUBLE_EQ(p[2], 30);
    EXPECT_DOUBLE_EQ(p[1], 100);
    // Ground below, on the ground, or no safe position: nothing.
    FallGuard other;
    double q[3] = {100, 0, 50};
    EXPECT_FALSE(GuardFallThrough(world, q, safe, false, false, false, other));
    EXPECT_DOUBLE_EQ(other.fallStartHeight, -1);
    const double none[3] = {-1, -1, -1};
    double r[3] = {100, 6000, -500};
    EXPECT_FALSE(GuardFallThrough(world, r, none, false, false, false, other));
}

}  // namespace
