// Scrub areas: nesting (world, hole, island), collection by page rectangle, the even-odd rule on integer points,
// and the density map test in front of the areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_scrub.h"

namespace {

V3DEXCLUSION* Square(int x0, int y0, int x1, int y1) {
    const int32_t p[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    return V3D_CreateScrubExclusion(p, 4);
}

V3DLODNODE Page(int x0, int y0, int x1, int y1) {
    V3DLODNODE node{};
    node.x0 = x0, node.y0 = y0, node.x1 = x1, node.y1 = y1;
    return node;
}

class ScrubAreasTest : public ::testing::Test {
protected:
    void SetUp() override {
        areas_ = V3D_ListCreate();
        world_ = Square(0, 0, 8388608, 8388608);
        hole_ = Square(100, 100, 200, 200);
        island_ = Square(140, 140, 160, 160);
        V3D_AttachScrubExclusion(hole_, world_);
        V3D_AttachScrubExclusion(island_, hole_);
        V3D_ListAddTail(areas_, nullptr, 0, world_);
    }
    void TearDown() override {
        V3D_FreeScrubExclusion(world_);
        V3D_ListDestroy(areas_);
        V3D_FreeScrubMaps();
    }
    V3DEXCLUSION* Collect(const V3DLODNODE& page) {
        V3DEXCLUSION* head = nullptr;
        V3D_ScrubCollectAreas(areas_, &page, &head);
        return head;
    }
    V3DLIST* areas_ = nullptr;
    V3DEXCLUSION *world_ = nullptr, *hole_ = nullptr, *island_ = nullptr;
};

TEST_F(ScrubAreasTest, NestedPolygonsAlternateTheirFlags) {
    EXPECT_EQ(world_->include, 1);
    EXPECT_EQ(hole_->include, 0);
    EXPECT_EQ(island_->include, 1);
    V3DEXCLUSION* collected = Collect(Page(0, 0, 256, 256));
    EXPECT_EQ(collected, island_) << "innermost first";
    EXPECT_EQ(V3D_ScrubPlacementTest(0, collected, 50, 50), 1) << "world";
    EXPECT_EQ(V3D_ScrubPlacementTest(0, collected, 120, 120), 0) << "hole";
    EXPECT_EQ(V3D_ScrubPlacementTest(0, collected, 150.5, 150.5), 1) << "island";
    EXPECT_EQ(V3D_ScrubPlacementTest(0, nullptr, 50, 50), 0) << "no areas: nothing grows";

    // A page whose edge touches the hole's box is collected with it; one far off gets the world alone.
    EXPECT_EQ(Collect(Page(200, 100, 256, 164))->include, 0);
    EXPECT_EQ(Collect(Page(1000, 1000, 1064, 1064)), world_);
    EXPECT_EQ(world_->next, nullptr);

    V3D_DetachScrubExclusion(island_, hole_->children);
    collected = Collect(Page(0, 0, 256, 256));
    EXPECT_EQ(V3D_ScrubPlacementTest(0, collected, 150, 150), 0) << "the island is gone";
    V3D_FreeScrubExclusion(island_);
}

TEST_F(ScrubAreasTest, PointInPolygonOnIntegerPoints) {
    // A triangle (0,0) (10,0) (0,10): points truncated to integers; an edge crossing exactly at px does not count.
    const int32_t tri[6] = {0, 0, 10, 0, 0, 10};
    struct {
        double x, y;
        int inside;
    } cases[] = {{1, 1, 1}, {1.9, 1.9, 1}, {6, 6, 0}, {5, 4, 1}, {-1, 1, 0}, {0, 5, 1}, {3, 0, 1}, {11, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(V3D_ScrubPointInPolygon(tri, 3, c.y, c.x), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(V3D_CreateScrubExclusion(tri, 0), nullptr);

    // New points from the shared buffer move the box.
    const int32_t moved[8] = {-50, -50, -10, -50, -10, -10, -50, -10};
    memcpy(V3D_ScrubPointBuffer(), moved, sizeof moved);
    V3D_SetScrubExclusionPoints(hole_);
    EXPECT_EQ(hole_->minX, -50);
    EXPECT_EQ(hole_->maxY, -10);
}

// The placement test answers for a rectangle from its box; on and around every edge and corner, with fractions and
// below zero, that answer is the full edge walk's within the polygon's box.
TEST_F(ScrubAreasTest, RectanglesPlaceLikeTheFullPointTest) {
    struct Case {
        const char* name;
        int32_t points[8];
        int rectangle;  // the box answers
    } cases[] = {
        {"x edge first", {-20, -30, 10, -30, 10, 40, -20, 40}, 1},
        {"y edge first, clockwise", {-20, -30, -20, 40, 10, 40, 10, -30}, 1},
        {"from the far corner", {10, 40, -20, 40, -20, -30, 10, -30}, 1},
        {"no width", {5, -30, 5, -30, 5, 40, 5, 40}, 1},
        {"no height", {-20, 7, 10, 7, 10, 7, -20, 7}, 1},
        {"crossed corners", {-20, -30, 10, 40, -20, 40, 10, -30}, 0},
        {"slanted side", {-20, -30, 10, -30, 12, 40, -20, 40}, 0},
    };
    const double xs[] = {-21, -20.5, -20, -19.5, -0.5, 0, 4.5, 5, 5.5, 9.5, 10, 10.5, 11.9, 12};
    const double ys[] = {-31, -30.5, -30, -29.5, -0.5, 0, 6.5, 7, 7.5, 39.5, 40, 40.5, 41};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3DEXCLUSION* polygon = V3D_CreateScrubExclusion(c.points, 4);
        ASSERT_NE(polygon, nullptr);
        EXPECT_EQ(polygon->rectangle, c.rectangle);
        int32_t lo[2] = {c.points[0], c.points[1]}, hi[2] = {c.points[0], c.points[1]};
        for (int i = 0; i < 8; ++i)
            lo[i % 2] = std::min(lo[i % 2], c.points[i]), hi[i % 2] = std::max(hi[i % 2], c.points[i]);
        int inside = 0;
        for (double x : xs)
            for (double y : ys) {
                const bool inBox = x >= lo[0] && x <= hi[0] && y >= lo[1] && y <= hi[1];
                const int expected = inBox && V3D_ScrubPointInPolygon(c.points, 4, y, x);
                inside += expected;
                EXPECT_EQ(V3D_ScrubPlacementTest(0, polygon, x, y), expected) << x << "," << y;
            }
        if (c.points[0] != c.points[4] && c.points[1] != c.points[5]) {
            EXPECT_GT(inside, 0);
        }
        V3D_FreeScrubExclusion(polygon);
    }
}

TEST_F(ScrubAreasTest, DensityMapRejectsBelowEightyAndWrapsAnyCoordinate) {
    // A 4 x 2 map: row 0 = 79 80 81 82, row 1 = 10 200 10 200; each pixel 16 x 16 units, repeating every 64 x 32.
    auto* pixels = static_cast<uint8_t*>(V3D_Malloc(8));
    const uint8_t values[8] = {79, 80, 81, 82, 10, 200, 10, 200};
    memcpy(pixels, values, 8);
    ASSERT_EQ(V3D_AddScrubMap(V3DSCRUBMAP{4, 2, pixels}), 1);
    EXPECT_EQ(V3D_GetScrubMapCount(), 1);
    EXPECT_EQ(V3D_ScrubMapSample(1, 1, 1), 200);
    EXPECT_EQ(V3D_ScrubMapSample(1, 4, 0), 0);
    V3DEXCLUSION* collected = Square(-1000, -1000, 1000, 1000);
    // column = int(4 x 0.75 x frac(x / 64)), row = int(0.5 x frac(y / 32) x 2).
    struct {
        double x, y;
        int map, result;
    } cases[] = {
        {1, 1, 1, 0},       // column 0, row 0: 79
        {22, 1, 1, 1},      // column 1 (int(3 x 22/64) = 1): 80 passes
        {1, 1, 0, 1},       // map 0 skips the test
        {1, 1, 2, 1},       // beyond the map count: skipped
        {1, 1, -1, 1},      // negative: skipped
        {-42, 1, 1, 1},     // frac(-42/64) = 22/64: column 1
        {-63.9, -1, 1, 0},  // column 0 of row 0 after wrapping both
    };
    for (const auto& c : cases)
        EXPECT_EQ(V3D_ScrubPlacementTest(c.map, collected, c.x, c.y), c.result)
            << c.x << "," << c.y << " map " << c.map;
    V3D_FreeScrubExclusion(collected);
}

}  // namespace
