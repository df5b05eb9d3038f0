// The scene's light entry: a scene light becomes a placement's point or spot slot with its colour, and a missing or
// global light switches the slot off.
#include <gtest/gtest.h>

#include <cmath>

#include "render/v3d_light.h"
#include "scene/interior/tests/level_place_support.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/scene_owners.h"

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

}  // namespace
