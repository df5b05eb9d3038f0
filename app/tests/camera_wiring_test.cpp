// The camera's wiring: every world camera entry filled over the facade, the player's camera, the loader's
// viewpoint in the free and scripted modes, and rays and sweeps that hit nothing without a running physics engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lua.hpp>

#include "app/camera_wiring.h"
#include "app/login_hooks.h"
#include "game/entities/entity_links.h"
#include "game/player/camera/camera_controller.h"
#include "game/player/camera/camera_facade.h"
#include "game/player/camera/camera_player.h"
#include "game/player/camera/shoulder_camera.h"
#include "game/player/player.h"
#include "game/player/player_events.h"
#include "game/player/player_hooks.h"
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/record/record_backend.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/visibility/v3d_view.h"
#include "script/script_mgr.h"

namespace velmora::camera {
namespace {

TEST(CameraWiringTest, WorldAndPlayerEntriesDriveTheFacade) {
    ResetEntityLinks();
    RegisterCameraHooks();
    const char* missing[512] = {};
    const int count = EntityLinksMissing(missing, 512);
    // Every camera entry but the placement window's pick distance, which is the window's.
    for (int i = 0; i < count && i < 512; ++i)
        EXPECT_TRUE(std::string(missing[i]).rfind("CameraLink.", 0) != 0 ||
                    std::string(missing[i]) == "CameraLink.placementRange")
            << missing[i];

    const CameraLinks& link = CameraLink();
    link.reset(800, 600, 10, 80000);
    Facade* facade = TheFacade();
    ASSERT_NE(facade, nullptr);
    ASSERT_NE(facade->GetCurrentCamera(), nullptr);
    EXPECT_EQ(facade->GetCurrentCamera()->width, 800);

    link.setMode(CAMMODE_FOLLOW);
    EXPECT_EQ(link.mode(), CAMMODE_FOLLOW);
    link.setMode(11);  // refused: the mode stays
    EXPECT_EQ(link.mode(), CAMMODE_FOLLOW);
    link.setFollowDistance(5000);
    EXPECT_EQ(link.followDistance(), GetMaxFollowDistance());
    link.setPitchHeading(100, -10);
    EXPECT_EQ(facade->GetPitch(), 100);
    EXPECT_EQ(facade->GetHeading(), 3590);
    link.setHorizontalFov(700);
    EXPECT_EQ(facade->GetCurrentController()->GetFieldOfView(), 700);

    // The world frame's entries: the view, the look keys' pitch, free moves along the view, the zoom blend.
    EXPECT_EQ(link.view(), facade->GetCurrentCamera());
    link.setPitch(-45);
    EXPECT_EQ(link.pitch(), -45);
    EXPECT_FALSE(link.mouseLook());
    link.enterMouseLook();
    EXPECT_TRUE(link.mouseLook());
    facade->SetMouseLook(false);
    link.changeZoom(2.0f, 0.25f);
    EXPECT_TRUE(facade->ZoomBlend().Running());
    facade->ZoomBlend().Stop();
    link.preUpdate(0.02f);
    link.update(0.02f);

    // The player's camera is the facade.
    ASSERT_NE(PlayerHook().camera, nullptr);
    PlayerCamera* camera = PlayerHook().camera();
    camera->SetMode(PlayerCamera::kFirst);
    EXPECT_EQ(facade->GetMode(), CAMMODE_FIRST);
    EXPECT_TRUE(camera->FirstPerson());
    camera->RestoreMode();
    EXPECT_EQ(facade->GetMode(), CAMMODE_FOLLOW);
    EXPECT_FALSE(camera->MouseLook());

    // The loader's viewpoint is the camera's own only while free or scripted.
    double viewpoint[3] = {};
    EXPECT_FALSE(CameraLoaderViewpoint(viewpoint));
    facade->SetMode(CAMMODE_FREE);
    V3DCAMERA* record = facade->GetCurrentCamera();
    V3D_SetCameraPositionD(record, 12, 34, 56);
    ASSERT_TRUE(CameraLoaderViewpoint(viewpoint));
    EXPECT_EQ(viewpoint[1], 34);
    // Free moves act on the record: along the view (after an update from heading 0: +x), then level.
    V3D_SetCameraAngles(record, 0, 0, 0);
    V3D_UpdateCamera(record);
    link.freeMove(0, 100);
    link.freeMove(2, 10);
    double moved[3];
    V3D_GetCameraPositionD(moved, record);
    EXPECT_NEAR(moved[0], 122, 1e-3);
    EXPECT_NEAR(moved[1], 34, 1e-3);

    // Without a running physics engine nothing is hit.
    const double start[3] = {0, 0, 100};
    const float down[3] = {0, 0, -1};
    double hit[3];
    float value = 0;
    ASSERT_NE(CameraCollision().castRay, nullptr);
    EXPECT_FALSE(CameraCollision().castRay(start, down, 1000, kCameraRayMask, hit, &value));
    EXPECT_FALSE(CameraCollision().sweepSphere(start, 20, down, 1000, kCameraSweepMask, hit, &value));

    // The world's destruction deletes the camera; without one the entries answer for none.
    link.destroy();
    EXPECT_EQ(TheFacade(), nullptr);
    EXPECT_EQ(link.mode(), CAMMODE_GOW);
    link.setMode(CAMMODE_FIRST);
    EXPECT_EQ(TheFacade(), nullptr);
    SetCameraPlayer(nullptr);
    CameraCollision() = {};
    PlayerHook().camera = nullptr;
    ResetEntityLinks();
}

// The world's far view distance, raised on the first entry for administrators and guild members, bounds how far the
// camera may be pulled back: 700 before, 1200 after.
// The world's camera debug drawing ("dbgcamera"): the shoulder camera's markers are drawn, with depth writes off for
// them, only while the camera's debug flag is set.
TEST(CameraWiringTest, TheCameraDebugDrawingFollowsItsFlag) {
    gfx::record::Reset();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    ResetEntityLinks();
    RegisterCameraHooks();
    CameraLink().reset(800, 600, 10, 80000);
    CameraLink().setMode(CAMMODE_GOW);
    Facade* facade = TheFacade();
    ASSERT_NE(facade, nullptr);
    ASSERT_NE(CameraLink().drawDebug, nullptr);
    const std::string depthWritesOff = "SetRenderState " + std::to_string(int(gfx::RS_ZWRITEENABLE)) + " 0";
    const auto drawnWithDepthWritesOff = [&] {
        gfx::record::ClearLog();
        CameraLink().drawDebug();
        return !gfx::record::LogTexts({depthWritesOff}).empty();
    };
    EXPECT_FALSE(drawnWithDepthWritesOff());
    facade->SetDebugDraw(true);
    EXPECT_TRUE(drawnWithDepthWritesOff());
    facade->SetDebugDraw(false);
    EXPECT_FALSE(drawnWithDepthWritesOff());
    CameraLink().destroy();
    ResetEntityLinks();
    // The spheres' drawing set up the model pass on this device: it goes with the device.
    V3D_ShutdownModelDraw();
    V3D_RenderQueueShutdown();
    V3D_DestroyContext();
    V3D_Shutdown();
}

TEST(CameraWiringTest, TheFarViewDistanceBoundsTheFollowDistance) {
    ResetEntityLinks();
    RegisterCameraHooks();
    ASSERT_TRUE(WorldEntry().setFarViewDistance);
    CameraLink().reset(800, 600, 10, 80000);
    Facade* facade = TheFacade();
    ASSERT_NE(facade, nullptr);
    facade->SetFollowDistance(5000);
    EXPECT_EQ(facade->GetFollowDistance(), 700.0f);
    WorldEntry().setFarViewDistance(1200);
    facade->SetFollowDistance(5000);
    EXPECT_EQ(facade->GetFollowDistance(), 1200.0f);
    WorldEntry().setFarViewDistance(kDefaultMaxFollowDistance);
    WorldEntry().setFarViewDistance = nullptr;
    CameraLink().destroy();
    SetCameraPlayer(nullptr);
    PlayerHook().camera = nullptr;
    ResetEntityLinks();
}

TEST(CameraWiringTest, TheCamerasFollowTheRealPlayer) {
    ResetEntityLinks();
    RegisterCameraHooks();
    CameraLink().reset(640, 480, 10, 80000);
    Facade* facade = TheFacade();
    ASSERT_NE(facade, nullptr);
    Player* player = Player::Instance();
    ASSERT_NE(player, nullptr);
    // Facing +y (the player's 1800 is the camera's 900): the over-the-shoulder camera takes the player's heading.
    player->SetHeading(1800);
    CameraLink().setMode(CAMMODE_GOW);
    EXPECT_EQ(facade->GetHeading(), 900);
    player->SetHeading(2700);
    EXPECT_EQ(facade->GetHeading(), 1800);
    // The eye point is the player's position raised by its upright eye height.
    const double position[3] = {100, 200, 300}, none[3] = {0, 0, 0};
    RaisePlayerMoved(position, none);
    auto* shoulder = static_cast<ShoulderCameraController*>(facade->GetCurrentController());
    EXPECT_EQ(shoulder->EyePoint().z, 300 + player->GetEyeHeight());
    // Scripts reach the same camera through the Camera module the wiring installs.
    {
        ScriptMgr scripts;
        lua_State* L = scripts.GetState();
        ASSERT_NE(L, nullptr);
        ASSERT_EQ(luaL_dostring(L, "Camera.Camera_SetMode(Camera.TheCamera, Camera.CAMMODE_ROTATE)"), 0)
            << lua_tostring(L, -1);
        EXPECT_EQ(facade->GetMode(), CAMMODE_ROTATE);
        facade->SetMode(CAMMODE_GOW);
    }
    // Zooming in past the near limit toggles to first person for the player on foot.
    facade->SetFollowDistances(60);
    facade->ChangeFollowDistance(50, 0);
    facade->DistanceBlend().Update(0.01);
    EXPECT_EQ(facade->GetMode(), CAMMODE_FIRST);
    // The camera's weapon animation is the first-person arms' entry, never the body's reload.
    static std::vector<int> armsActions;
    armsActions.clear();
    PlayerLink().playWeaponAnim = [](int action) { armsActions.push_back(action); };
    ASSERT_NE(TheCameraPlayer(), nullptr);
    TheCameraPlayer()->PlayWeaponAnim(0);
    EXPECT_EQ(armsActions, std::vector<int>{0});

    CameraLink().destroy();
    Player::DestroyInstance();
    SetCameraPlayer(nullptr);
    CameraCollision() = {};
    PlayerHook().camera = nullptr;
    ResetEntityLinks();
}

}  // namespace
}  // namespace velmora::camera
