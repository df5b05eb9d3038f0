// The water pass on OpenGL offscreen: the underwater tint read back from the screen. The back buffer keeps no alpha,
// so the tint is drawn over black and over white: over black a pixel is colour x alpha, and the two differ by
// 255 x (1 - alpha). (The suite's leak suppressions and pinned driver modules come from sky_gl_test.cpp.)
#include <memory>
#include <string>

#include "core/file_layer.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_water.h"
#include "environment/v3d_water_draw.h"
#include "platform/os/temp_dir.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/v3d_scene.h"
#include "tools/terrain_writer.h"

namespace {

constexpr int kSide = 32;

class WaterGLTest : public glscene::OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kSide, kSide);
        if (HasFatalFailure())
            return;
        VF_Init();
        folder_ = std::make_unique<os::TempDir>("zx_water_gl");
        VF_PushPath((folder_->path() + "/").c_str(), nullptr);
        V3D_TerrainDataDir = nullptr;
        V3D_EnvironmentInit();
        // Flat ground at 0 over 65 x 65 cells of 2000 units.
        folder_->Write("hfield.raw", terrainwriter::HeightfieldInt16(65, [](int, int) { return 0.0; }));
        terrain_ = V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250.0f);
        ASSERT_NE(terrain_, nullptr);
        V3D_LoadHeightfield(terrain_, 2000, 1.0f, 1);
        scene_ = V3D_CreateScene();
        ASSERT_NE(scene_, nullptr);
        scene_->mainTerrain = terrain_;
    }
    void TearDown() override {
        V3D_DestroyCamera(camera_);
        V3D_DestroyScene(scene_);
        V3D_FreeWaterMaps();
        V3D_DestroyTerrain(terrain_);
        V3D_EnvironmentShutdown();
        VF_PopPath();
        folder_.reset();
        V3D_Shutdown();
        RestoreBackend();
    }
    // The water pass (the tint only: no bodies listed) over a screen cleared to grey g; the middle pixel.
    uint32_t TintOver(float g) {
        V3D_SetClearColor(g, g, g, 1.0f);
        V3D_Clear(1, 1, 0);
        V3D_DrawWater(scene_, camera_, 1, 0, 0, nullptr, 0.0f);
        return glscene::At(glscene::ReadBackBuffer(kSide, kSide), kSide / 2, kSide / 2);
    }
    std::unique_ptr<os::TempDir> folder_;
    V3DTERRAIN* terrain_ = nullptr;
    V3DSCENE* scene_ = nullptr;
    V3DCAMERA* camera_ = nullptr;
};

int Channel(uint32_t pixel, int shift) {
    return int((pixel >> shift) & 0xFF);
}

TEST_F(WaterGLTest, UnderwaterTintShowsTheBodyColourAtItsDepthAlpha) {
    // A 400-unit square body with its surface at 300, coloured (100, 200, 40), under a screen colour of
    // (1, 0.5, 0.25): the tint is (100, 100, 10).
    V3DWATER* body = V3D_NewWater(terrain_);
    ASSERT_NE(body, nullptr);
    const double square[8] = {200, 200, 600, 200, 600, 600, 200, 600};
    V3D_SetWaterPolygon(body, terrain_, 4, square);
    V3D_SetWaterHeight(body, 300.0f);
    V3D_SetWaterFlags(body, 2);
    V3D_SetWaterColour(body, 100, 200, 40);
    const float screen[3] = {1.0f, 0.5f, 0.25f};
    V3D_SetSceneScreenColour(screen, scene_);
    struct Case {
        double cameraZ;
        int alpha;  // 0: no tint
    };
    // Alpha 77 + 178 x depth / 250: 166 at 125 units down, 255 at 250 and below; nothing at or above the surface.
    const Case cases[] = {{175, 166}, {50, 255}, {-200, 255}, {300, 0}};
    const int tint[3] = {100, 100, 10};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cameraZ);
        V3D_DestroyCamera(camera_);
        camera_ = MakeCamera(kSide, kSide, 900, 400, 400, c.cameraZ, 0, -450);
        const uint32_t black = TintOver(0.0f), white = TintOver(1.0f);
        for (int i = 0; i < 3; ++i) {
            const int shift = 16 - 8 * i;
            // White minus black is 255 x (1 - alpha / 255).
            EXPECT_NEAR(255 - (Channel(white, shift) - Channel(black, shift)), c.alpha, 2) << "channel " << i;
            EXPECT_NEAR(Channel(black, shift), tint[i] * c.alpha / 255.0, 1.5) << "channel " << i;
        }
    }
}

}  // namespace
