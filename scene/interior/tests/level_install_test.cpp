// The scene's light entry: a scene light becomes a placement's point or spot slot with its colour, and a missing or
// global light switches the slot off.
#include <gtest/gtest.h>

#include <cmath>

#include "render/v3d_light.h"
#include "scene/interior/tests/level_place_support.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/scene_owners.h"
#include "scene/v3d_scene.h"

namespace {

TEST(LevelInstall, SceneLightsBecomeLevelSlots) {
    const V3DSCENEOWNERS savedOwners = V3D_SceneOwners();
    const LevelPlacementCalls savedCalls = V3D_LevelPlacementCalls();
    V3D_InstallLevelPlacement();
    auto setLight = V3D_SceneOwners().setLevelLight;
    ASSERT_NE(setLight, nullptr);
    V3DLEVEL level = ClusterLevel(1);
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    V3DLIGHT light{};
    light.kind = V3D_LIGHT_SPOT;
    light.range = 10;
    light.direction[0] = 1;
    light.outerAngle = 600;  // a full cone of 60 degrees: a half-angle of 300 tenths
    light.cosInner = 0.95f;
    light.cosOuter = -1;
    const float at[3] = {1, 2, 3};
    setLight(&level, p, 4, 0xFF102030u, &light, at);
    const V3DLEVELLIGHT& l = p->lights[4];
    EXPECT_EQ(l.kind, V3D_LEVELLIGHT_SPOT);
    EXPECT_EQ(l.color, 0xFF102030u);
    EXPECT_FLOAT_EQ(l.halfAngle, 300);
    EXPECT_NEAR(l.outerCos, std::cos(3.14159265 / 6), 1e-6);
    EXPECT_FLOAT_EQ(l.innerCos, 0.95f);
    EXPECT_FLOAT_EQ(l.position[2], 3);
    light.kind = V3D_LIGHT_POINT;
    setLight(&level, p, 4, 0xFF102030u, &light, at);
    EXPECT_EQ(l.kind, V3D_LEVELLIGHT_POINT);
    EXPECT_FLOAT_EQ(l.range, 10);
    setLight(&level, p, 4, 0, nullptr, nullptr);
    EXPECT_EQ(l.kind, V3D_LEVELLIGHT_OFF);
    V3D_FreeLevelInstance(p);
    V3D_SceneOwners() = savedOwners;
    V3D_LevelPlacementCalls() = savedCalls;
}

// The placement's world matrix is relative to the camera of the scene's last update, which the entry reports with it.
TEST(LevelInstall, PlacementWorldComesWithTheCameraItIsRelativeTo) {
    const V3DSCENEOWNERS savedOwners = V3D_SceneOwners();
    const LevelPlacementCalls savedCalls = V3D_LevelPlacementCalls();
    V3DSCENE* savedScene = V3D_CurrentScene;
    V3D_InstallLevelPlacement();
    auto world = V3D_SceneOwners().placementWorld;
    ASSERT_NE(world, nullptr);
    V3DLEVEL level = ClusterLevel(1);
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    p->world.m[3] = 7;
    static V3DSCENE scene{};
    scene.lastCameraPosition[0] = 1000;
    scene.lastCameraPosition[2] = -5;
    V3D_CurrentScene = &scene;
    V3DMATRIX m{};
    double camera[3] = {1, 1, 1};
    EXPECT_EQ(world(p, &m, camera), 1);
    EXPECT_EQ(m.m[3], 7.0f);
    EXPECT_EQ(m.m[0], 1.0f);
    EXPECT_EQ(camera[0], 1000.0);
    EXPECT_EQ(camera[1], 0.0);
    EXPECT_EQ(camera[2], -5.0);
    V3D_CurrentScene = nullptr;
    EXPECT_EQ(world(p, &m, camera), 1);
    EXPECT_EQ(camera[0], 0.0) << "no scene: the world's origin";
    EXPECT_EQ(world(nullptr, &m, camera), 0);
    V3D_FreeLevelInstance(p);
    V3D_CurrentScene = savedScene;
    V3D_SceneOwners() = savedOwners;
    V3D_LevelPlacementCalls() = savedCalls;
}

}  // namespace
