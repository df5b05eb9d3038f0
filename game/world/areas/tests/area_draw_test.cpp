// The walls of an area on the recording device: one green translucent quad per polygon edge, standing on the points'
// heights or on the ground, drawn relative to the view, and nothing without a builder or view.
#include <vector>

#include "game/world/areas/area_info.h"
#include "render/shaders/tests/prim_test_support.h"
#include "render/v3d_device.h"

namespace {

class AreaWalls : public stest::PrimDeviceTest {
protected:
    // A triangle at height 50, a box (no walls) and an exclusion triangle, as the given flags.
    void MakeArea(int32_t flags) {
        area_.Reset(true);
        area_.AddBoxFromCorners({0, 0, 0}, {10, 10, 0});
        AreaShape outline;
        for (const auto& [x, y] : {std::pair{200.0, 0.0}, {1200.0, 0.0}, {200.0, 1000.0}})
            outline.AddPoint(x, y, 50);
        ASSERT_TRUE(area_.AddPolygon(outline, false));
        ASSERT_TRUE(area_.AddPolygon(outline, true));
        area_.flags = flags;
        camera_.posD[0] = 100;
        camera_.posD[1] = 0;
        camera_.posD[2] = 20;
    }
    std::vector<V3DPRIMVERTEX> Drawn() {
        std::vector<V3DPRIMVERTEX> all;
        for (const auto& draw : Draws())
            all.insert(all.end(), draw.begin(), draw.end());
        return all;
    }
    AreaInfo area_;
};

TEST_F(AreaWalls, OneWallPerEdgeOnTheGroundOrThePointsHeights) {
    struct Case {
        const char* name;
        int32_t flags;
        float ground;  // view-relative height of the wall's foot
    };
    for (const Case c : {Case{"height limited: the points' own height", kAreaHeightLimited, 30},
                         Case{"otherwise the terrain (none: 0)", 0, -20}}) {
        SCOPED_TRACE(c.name);
        MakeArea(c.flags);
        gfx::record::ClearLog();
        area_.DrawWalls(prim_, nullptr, &camera_);
        const std::vector<V3DPRIMVERTEX> v = Drawn();
        // Two triangles of three edges of two polygons (the exclusion polygon is drawn too); the box has no walls.
        ASSERT_EQ(v.size(), 2u * 3 * 2 * 3);
        for (const V3DPRIMVERTEX& p : v) {
            EXPECT_EQ(p.color, 0x4000FF00u);
            EXPECT_TRUE(p.z == c.ground || p.z == c.ground + 100000) << p.z;
        }
        // The first wall runs from the first point (100, 0 from the view) back to the last one (100, 1000), its
        // first triangle up the first point's side.
        EXPECT_EQ(v[0].x, 100);
        EXPECT_EQ(v[0].y, 0);
        EXPECT_EQ(v[0].z, c.ground);
        EXPECT_EQ(v[1].x, 100);
        EXPECT_EQ(v[1].z, c.ground + 100000);
        EXPECT_EQ(v[2].y, 1000);
        EXPECT_EQ(V3D_GetBlendMode(), 0) << "blending is off again";
    }
}

TEST_F(AreaWalls, NothingWithoutShapesBuilderOrView) {
    MakeArea(0);
    gfx::record::ClearLog();
    area_.DrawWalls(nullptr, nullptr, &camera_);
    area_.DrawWalls(prim_, nullptr, nullptr);
    AreaInfo bare;
    bare.DrawWalls(prim_, nullptr, &camera_);
    EXPECT_TRUE(Drawn().empty());
}

}  // namespace
