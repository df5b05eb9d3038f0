// The scene system on a real OpenGL context (offscreen Mesa), wired as the shell's start-up and world loading run it:
// the shadow map and cascade cameras, the styles of lights.kxm from the data archive, a scene with lighting states and
// a rain fade, a light query, and the shadow debug overlay read back from the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/owner_hooks.h"
#include "app/scene_services.h"
#include "environment/v3d_sky.h"
#include "app/startup.h"
#include "core/file_layer.h"
#include "platform/gfx/gfx.h"
#include "platform/os/temp_dir.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"
#include "scene/lights/v3d_lights.h"
#include "scene/tests/scene_test_support.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "tools/image_builders.h"
#include "tools/sample_data/sample_archive.h"

namespace {

constexpr int kWidth = 512, kHeight = 512;

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint32_t> ReadScreen() {
    return glscene::ReadBackBuffer(kWidth, kHeight);
}

TEST(SceneOnOpenGL, StartUpWorldAndShadowDebugOverlay) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const std::string previous = gfx::SelectedBackend();
    ASSERT_TRUE(gfx::SelectBackend("gl"));
    ASSERT_EQ(V3D_Init(), 0) << "no OpenGL 3.3 core context offscreen";
    ASSERT_EQ(V3D_CreateContext(0, 0, kWidth, kHeight, gfx::FMT_X8R8G8B8, 0, gfx::FMT_D24S8, 60, 0), 0);
    const int texturesBefore = V3D_GetTextureCount();

    // The data archive with the light definitions, the light textures and the rain lighting file.
    os::TempDir dir("zx_scene_gl");
    const std::string archive = dir / "data.yfs";
    const std::vector<uint8_t> white(16 * 16 * 4, 0xFF);
    const std::vector<uint8_t> tga = tools::MakeTga(2, 32, 16, 16, false, white);
    ASSERT_TRUE(sample_data::WriteSampleArchive(
        sample_data::SourceFilesFolder(), archive,
        {{"lights.kxm", Bytes("STYLE torch { PATTERN abz RATE 0.1 }\nSTYLE pulse { PATTERN AZ }\n")},
         {"light_point.tga", tga},
         {"light_spot.tga", tga},
         {"light_range.tga", tga},
         {"rainlight.inc", Bytes("};\n")}}));
    ResetOwnerHooks();
    ResetShellResources();
    Resources().dataArchive = VF_OpenDir(archive.c_str());
    ASSERT_NE(Resources().dataArchive, nullptr);
    scenetest::InstallFakeOwners();

    // Start-up: the shadow targets; world loading: the scene system. No world sky exists here: the fake sky and its
    // lighting states stand in for the shell's entries.
    const V3DSCENEOWNERS fakes = V3D_SceneOwners();
    InstallSceneHooks();
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    owners.gameSky = fakes.gameSky;
    owners.loadLightingState = fakes.loadLightingState;
    owners.captureLightingState = fakes.captureLightingState;
    owners.applyLightingState = fakes.applyLightingState;
    owners.blendLightingStates = fakes.blendLightingStates;
    owners.freeLightingState = fakes.freeLightingState;
    owners.readSky = nullptr;
    ASSERT_TRUE(Scene().startShadowMaps(true));
    V3DTEXTURE* map = V3D_GetShadowMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->format->code, 114);  // R32F
    EXPECT_EQ(V3D_GetShadowMapSize(), 2048);
    EXPECT_EQ(V3D_GetShadowCamera(0)->width, 1024);
    EXPECT_EQ(V3D_GetShadowCamera(3)->height, 1024);
    Scene().prepare();
    V3DLIGHTMAN* manager = V3D_GetLightManager();
    ASSERT_EQ(V3D_GetLightStyleCount(manager), 2);  // the file's, not the built-in three
    V3DLIGHTSTYLE* torch = V3D_FindLightStyle(manager, "torch");
    ASSERT_NE(torch, nullptr);
    EXPECT_FLOAT_EQ(torch->values[1], 0.04f);
    EXPECT_FLOAT_EQ(torch->rate, 0.1f);

    // A scene with its lighting states (of the world's sky), a rain fade and a light near an object.
    g_CurrentSky = V3D_CreateSky(nullptr, nullptr, nullptr);
    V3DSCENE* scene = V3D_CreateScene();
    ASSERT_NE(scene, nullptr);
    V3D_LoadSceneLightingStates(scene);
    ASSERT_NE(scene->rainState, nullptr);
    V3D_SetSceneRainLight(scene, 0.5f, 3);
    V3D_StepSceneLighting(scene, 1.5f);
    EXPECT_FLOAT_EQ(scene->blendCurrent, 0.25f);
    V3DLIGHT* lamp = V3D_CreateLight(V3D_LIGHT_POINT, 1, nullptr);
    V3D_SetLightPosition(lamp, 100, 0, 0);
    V3D_SetLightRange(lamp, 300);
    V3D_SetLightStyle(lamp, torch);
    V3D_AddLight("lamp", lamp, manager);
    V3D_UpdateLights(0.05f, 0.5f);
    const double box[6] = {-10, -10, -10, 10, 10, 10};
    V3DLIGHTLIST list{};
    ASSERT_EQ(V3D_GetLightsForBox(box, manager, &list, V3D_LIGHTMASK_OBJECTS, 0), 1);
    EXPECT_EQ(list.lights[0], lamp);

    // The shadow map cleared white, the screen black; the overlay shows the four quadrants at their places.
    V3D_SetRenderTarget(map);
    V3D_SetDepthSurface(V3D_GetShadowDepthSurface());
    V3D_SetClearColor(1, 1, 1, 1);
    V3D_Clear(1, 1, 0);
    V3D_SetDepthSurface(nullptr);
    V3D_SetRenderTarget(nullptr);
    V3D_SetClearColor(0, 0, 0, 1);
    V3D_BeginFrame(1, 1, 0);
    V3D_SetColor(0xFFFFFFFFu);
    V3D_DrawShadowDebug();
    V3D_FlushBatch();
    const std::vector<uint32_t> pixels = ReadScreen();
    V3D_EndFrame(0);
    const int places[4][2] = {{0, 50}, {160, 50}, {0, 210}, {160, 210}};
    for (const auto& p : places) {
        int white = 0;
        for (int y = p[1]; y < p[1] + 128; ++y)
            for (int x = p[0]; x < p[0] + 128; ++x)
                white += (pixels[size_t(y * kWidth + x)] & 0xFFFFFF) == 0xFFFFFF;
        EXPECT_EQ(white, 128 * 128) << p[0] << "," << p[1];
        EXPECT_EQ(pixels[size_t((p[1] + 64) * kWidth + p[0] + 129)] & 0xFFFFFF, 0u);  // right of the quadrant
    }

    // The screen depth target (depth 0.5 in red) viewed at half size as grey; the pass over it has no program on
    // OpenGL and draws nothing.
    V3D_SetRenderTarget(V3D_GetScreenDepthTarget());
    V3D_SetClearColor(0.5f, 0, 0, 1);
    V3D_Clear(1, 0, 0);
    V3D_SetRenderTarget(nullptr);
    V3D_SetClearColor(0, 0, 0, 1);
    V3D_BeginFrame(1, 1, 0);
    V3D_DrawScreenDepthTarget(0, 0, 2);
    V3D_DrawScreenDepthPass(scene, V3D_GetShadowCamera(0), V3D_GetScreenTarget(1), 1.0f);
    V3D_FlushBatch();
    const std::vector<uint32_t> depthView = ReadScreen();
    V3D_EndFrame(0);
    for (const auto& p : {std::make_pair(10, 10), std::make_pair(250, 250)}) {
        const uint32_t grey = depthView[size_t(p.second * kWidth + p.first)] & 0xFFFFFF;
        EXPECT_NEAR(int(grey & 0xFF), 0x80, 2) << p.first;
        EXPECT_EQ(grey >> 16, grey & 0xFF) << p.first;
    }
    EXPECT_EQ(depthView[size_t(300 * kWidth + 300)] & 0xFFFFFF, 0u);

    // Leaving the world and shutting down leave no texture behind.
    V3D_DestroyScene(scene);
    V3D_DestroySky();
    g_CurrentSky = nullptr;
    Scene().shutdown();
    EXPECT_EQ(V3D_GetLightManager(), nullptr);
    EXPECT_EQ(V3D_GetTextureCount(), texturesBefore);
    EXPECT_EQ(scenetest::TheFakes().statesFreed, scenetest::TheFakes().statesMade);
    V3D_SceneOwners() = V3DSCENEOWNERS{};
    VF_CloseDir(Resources().dataArchive);
    ResetShellResources();
    ResetOwnerHooks();
    V3D_Shutdown();
    gfx::SelectBackend(previous.c_str());
}

}  // namespace
