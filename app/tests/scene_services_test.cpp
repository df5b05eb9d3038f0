// The scene entries of the shell: shadow targets at start-up, the scene system per world and its shutdown.
#include <gtest/gtest.h>

#include <string>

#include "app/owner_hooks.h"
#include "app/scene_services.h"
#include "app/startup.h"
#include "platform/gfx/record/record_backend.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_device.h"
#include "scene/lights/v3d_lights.h"
#include "scene/scene_owners.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"

namespace {

TEST(SceneServicesTest, EntriesRunTheSceneSystemAsStartUpAndWorldLoadingDo) {
    gfx::record::Reset();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    ResetOwnerHooks();
    ResetShellResources();
    InstallSceneHooks();
    // The primitive builders and the terrain's entries are plugged in.
    const char* missing[128] = {};
    const int count = V3D_SceneOwnersMissing(missing, 128);
    ASSERT_LE(count, 128);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(std::string(missing[i]).find("PrimBuilder"), std::string::npos) << missing[i];
        EXPECT_NE(std::string(missing[i]).rfind("terrain", 0), 0u) << missing[i];
        EXPECT_EQ(std::string(missing[i]).find("DebugPrim"), std::string::npos) << missing[i];
        EXPECT_NE(std::string(missing[i]), "debugPolygon");
    }
    ASSERT_TRUE(Scene().setFrameStagger);
    Scene().setFrameStagger(-1);
    EXPECT_EQ(V3D_GetShadowScheduleStep(), -1);
    Scene().setFrameStagger(0);
    ASSERT_TRUE(Scene().startShadowMaps && Scene().prepare && Scene().shutdown);
    EXPECT_TRUE(Scene().startShadowMaps(true));
    EXPECT_NE(V3D_GetScreenDepthTarget(), nullptr);
    Scene().prepare();
    Scene().prepare();  // a second world entry
    EXPECT_NE(V3D_GetShadowMap(), nullptr);
    EXPECT_NE(V3D_FindLight(V3D_GetLightManager(), "flash"), nullptr);
    // The engine-wide primitive builder, without a view until the scene gives it one.
    V3DPRIM* prim = V3D_GetPrimBuilder();
    ASSERT_NE(prim, nullptr);
    EXPECT_EQ(prim->camera, nullptr);
    EXPECT_NE(prim->vertexWrite, nullptr);
    Scene().shutdown();
    EXPECT_EQ(V3D_GetPrimBuilder(), nullptr);
    EXPECT_EQ(V3D_GetLightManager(), nullptr);
    EXPECT_EQ(V3D_GetShadowMap(), nullptr);
    EXPECT_EQ(V3D_SceneSystemInitialised(), 0);
    ResetOwnerHooks();
    V3D_SceneOwners() = V3DSCENEOWNERS{};
    V3D_Shutdown();
    EXPECT_EQ(gfx::record::LiveObjects(), 0);
}

}  // namespace
