// A placement's dynamic lights: the surfaces a light's box reaches carry its slot's bit, moving and switching off
// clear it, doors are marked by their swept box, and a light that has not moved re-marks nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scene/interior/v3d_level_place.h"

namespace {

// Four static surfaces in two box-tree leaves (x in [0, 10] and [20, 30]), and two doors of one surface each: door 0
// at x in [40, 42] sliding +x by 10; door 1 at x in [60, 61] riding door 0.
V3DLEVEL LitLevel() {
    V3DLEVEL l;
    l.header[V3D_LH_CLUSTERS] = 1;
    l.bspNodes = {{{1, 0, 0}, -1000, {-1, -2}}};
    l.surfaces.resize(6);
    l.cullNodes = {{{0, 0, 0, 61, 10, 10}, {-1, -2}}};
    l.cullLeaves = {{{0, 0, 0, 10, 10, 10}, 0, 1}, {{20, 0, 0, 30, 10, 10}, 1, 1}};
    l.fragmentRefs = {0, 1};
    l.fragments = {{0, 2, {0, V3D_CLUSTER_END}}, {2, 2, {0, V3D_CLUSTER_END}}};
    l.doors.resize(2);
    for (V3DDOOR& d : l.doors) {
        d = {};
        d.linkOrAngle = -1;
        d.surfaceCount = 1;
        d.direction[0] = 1;
    }
    l.doors[0].firstSurface = 4;
    const float b0[6] = {40, 0, 0, 42, 10, 10}, b1[6] = {60, 0, 0, 61, 10, 10};
    std::copy(b0, b0 + 6, l.doors[0].box);
    std::copy(b1, b1 + 6, l.doors[1].box);
    l.doors[0].travel = 10;
    l.doors[1].firstSurface = 5;
    l.doors[1].travel = 0;
    l.doors[1].linkOrAngle = 0;
    l.doors[1].direction[0] = -1;
    return l;
}

std::vector<int> Marked(const V3DLEVEL& l, int bit) {
    std::vector<int> out;
    for (size_t s = 0; s < l.surfaces.size(); ++s)
        if (l.surfaces[s].lightBits & (1u << bit))
            out.push_back(int(s));
    return out;
}

TEST(LevelLights, BoxesMarkStaticAndDoorSurfaces) {
    const struct {
        float box[6];
        std::vector<int> surfaces;
    } cases[] = {
        {{5, 5, 5, 6, 6, 6}, {0, 1}}, {{10, 0, 0, 20, 1, 1}, {0, 1, 2, 3}},  // touching both leaves' faces
        {{11, 0, 0, 19, 1, 1}, {}},   {{51, 0, 0, 52, 1, 1}, {4}},           // only the open position of door 0 reaches
        {{69, 0, 0, 70, 1, 1}, {5}},                                         // door 1 carried by door 0's travel
        {{62, 0, 0, 68, 1, 1}, {5}},  {{43, 11, 0, 45, 12, 1}, {}},
    };
    for (const auto& c : cases) {
        V3DLEVEL level = LitLevel();
        V3D_MarkLightBox(&level, c.box, 3, 1);
        EXPECT_EQ(Marked(level, 3), c.surfaces) << c.box[0];
        EXPECT_TRUE(Marked(level, 2).empty());
        V3D_MarkLightBox(&level, c.box, 3, 0);
        EXPECT_TRUE(Marked(level, 3).empty());
    }
}

TEST(LevelLights, PointLightsMoveAndSwitchOff) {
    V3DLEVEL level = LitLevel();
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    // The placement moved by +100 in x: world (105, 5, 5) is level (5, 5, 5).
    p->world.m[3] = 100;
    p->inverseWorld.m[3] = -100;
    const float at[3] = {105, 5, 5};
    V3D_SetLevelPointLight(&level, p, at, 3, 2);
    EXPECT_EQ(p->lights[3].kind, V3D_LEVELLIGHT_POINT);
    EXPECT_FLOAT_EQ(p->lights[3].position[0], 5);
    EXPECT_EQ(p->lights[3].cluster, 0);
    EXPECT_EQ(Marked(level, 3), (std::vector<int>{0, 1}));
    // A mark made by hand shows whether the next call re-marks.
    level.surfaces[0].lightBits = 0;
    const float nudged[3] = {105.005f, 5, 5};
    V3D_SetLevelPointLight(&level, p, nudged, 3, 2);
    EXPECT_EQ(Marked(level, 3), (std::vector<int>{1}));
    V3D_SetLevelPointLight(&level, p, nudged, 3, 2.001f);  // any radius change re-marks
    EXPECT_EQ(Marked(level, 3), (std::vector<int>{0, 1}));
    const float moved[3] = {125, 5, 5};
    V3D_SetLevelPointLight(&level, p, moved, 3, 2);
    EXPECT_EQ(Marked(level, 3), (std::vector<int>{2, 3}));
    // Turned into a spot light along -x from (25, 5, 5) with range 8: the old marks go first.
    const float dir[3] = {-1, 0, 0};
    V3D_SetLevelSpotLight(moved, dir, &level, p, 3, 8, 100, -1, -1);
    EXPECT_EQ(p->lights[3].kind, V3D_LEVELLIGHT_SPOT);
    EXPECT_EQ(Marked(level, 3), (std::vector<int>{2, 3}));
    V3D_SetLevelSpotLight(moved, dir, &level, p, 3, 20, 100, -1, -1);
    EXPECT_EQ(Marked(level, 3), (std::vector<int>{0, 1, 2, 3}));
    V3D_RemoveLevelLight(p, 3, &level);
    EXPECT_EQ(p->lights[3].kind, V3D_LEVELLIGHT_OFF);
    EXPECT_TRUE(Marked(level, 3).empty());
    // Slot 16 is ignored everywhere.
    V3D_SetLevelPointLight(&level, p, at, 16, 2);
    V3D_SetLevelLightColor(p, 1, 16, 2, 3);
    for (int b = 0; b < 16; ++b)
        EXPECT_TRUE(Marked(level, b).empty());
    V3D_SetLevelLightColor(p, 0x12, 5, 0x34, 0x56);
    EXPECT_EQ(p->lights[5].color, 0xFF123456u);
    V3D_FreeLevelInstance(p);
}

TEST(LevelLights, SpotLightCone) {
    V3DLEVEL level = LitLevel();
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    const float at[3] = {0, 0, 0}, dir[3] = {0, 0, 2};
    // 45 degrees: tan = 1, so the end square at z = 10 spans +/- 10 (its corners, side and up, reach +/- 10 on x, y).
    V3D_SetLevelSpotLight(at, dir, &level, p, 1, 10, 450, 0.9f, -1);
    const V3DLEVELLIGHT& l = p->lights[1];
    EXPECT_NEAR(l.focal, 0.5, 1e-6);
    EXPECT_NEAR(l.outerCos, std::cos(3.14159265 / 4), 1e-6);
    EXPECT_FLOAT_EQ(l.innerCos, 0.9f);
    EXPECT_FLOAT_EQ(l.direction[2], 1);
    // |d.z| dominates: the reference axis is x, side = d x x = (0, 1, 0), up = d x side = (-1, 0, 0).
    EXPECT_FLOAT_EQ(l.frame.m[1], 1);
    EXPECT_FLOAT_EQ(l.frame.m[4], -1);
    EXPECT_FLOAT_EQ(l.frame.m[10], 1);
    EXPECT_FLOAT_EQ(l.frame.m[15], 1);
    const float expectMin[3] = {-10, -10, 0}, expectMax[3] = {10, 10, 10};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(l.boxMin[i], expectMin[i], 1e-4);
        EXPECT_NEAR(l.boxMax[i], expectMax[i], 1e-4);
    }
    V3D_FreeLevelInstance(p);
}

}  // namespace
