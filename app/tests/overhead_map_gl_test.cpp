// The maps' overhead picture on OpenGL (offscreen Mesa): the sample world's terrain and one large red block beside
// the start, rendered top-down into the view's targets and drawn as the tactical map's north-up disc. The ground
// shows at the disc's centre (the player), the block where the radar's own projection puts a marker at its place,
// and the clear colour outside the disc; the same when the view's camera starts as a copy of the world's perspective
// camera.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/tests/sample_terrain_gl.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_terrain_render.h"
#include "render/shaders/v3d_prim.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sample_data/sample_world.h"
#include "ui/world/overhead_map_view.h"
#include "ui/world/radar_wnd.h"

namespace {

constexpr int kSize = 256;
constexpr float kRange = 2500.0f, kRadius = 100.0f, kCentre = 128.0f;
// The block: 600 units square, 1000 east and 600 north of the start, 400 over the ground.
constexpr double kBlockEast = 1000, kBlockNorth = 600, kBlockHalf = 300, kBlockHeight = 400;

// A pixel of the read-back picture (kSize pixels a row).
uint32_t Pixel(const std::vector<uint32_t>& pixels, int x, int y) {
    return pixels[size_t(y) * kSize + size_t(x)];
}

struct MapScene {
    V3DTERRAIN* terrain = nullptr;
    double player[3] = {};
};
MapScene g_scene;

// What the world's hook draws, reduced to the ground and one large object: the terrain, then the block's top face.
void DrawGroundAndBlock(V3DCAMERA* camera) {
    V3D_RenderDisplacementTerrain(nullptr, g_scene.terrain, camera, 1);
    V3DPRIM* prim = V3D_PrimCreate(camera);
    if (!prim)
        return;
    // The builder draws relative to the camera.
    const float x = float(g_scene.player[0] + kBlockEast - camera->posD[0]);
    const float y = float(g_scene.player[1] + kBlockNorth - camera->posD[1]);
    const float z = float(g_scene.player[2] + kBlockHeight - camera->posD[2]), h = float(kBlockHalf);
    V3D_PrimBegin(prim, nullptr, nullptr);
    V3D_PrimColor(prim, 255, 0, 0);
    V3D_PrimAddVertex(prim, x - h, y - h, z);
    V3D_PrimAddVertex(prim, x + h, y - h, z);
    V3D_PrimAddVertex(prim, x + h, y + h, z);
    V3D_PrimAddVertex(prim, x - h, y + h, z);
    V3D_PrimEnd(prim);
    V3D_PrimFlush(prim);
    V3D_PrimDestroy(prim);
}

class OverheadMapGLTest : public SampleTerrainGLTest {
protected:
    OverheadMapGLTest() : SampleTerrainGLTest("zx_overhead_map_gl") {}
    void SetUp() override {
        Open(kSize, kSize);
        if (HasFatalFailure())
            return;
        g_scene.terrain = terrain_;
        const double x = sample_data::kPlayerStart[0], y = sample_data::kPlayerStart[1];
        g_scene.player[0] = x;
        g_scene.player[1] = y;
        g_scene.player[2] = sample_data::GroundHeight(x, y);
        OverheadSceneHooks& hooks = OverheadScene();
        hooks = OverheadSceneHooks{};
        hooks.playerPosition = [](double out[3]) {
            for (int i = 0; i < 3; ++i)
                out[i] = g_scene.player[i];
            return true;
        };
        hooks.drawScene = DrawGroundAndBlock;
    }
    void TearDown() override {
        view_.Release();
        OverheadScene() = OverheadSceneHooks{};
        g_scene = MapScene{};
        // The block was drawn through the model pass: its programs go with the device.
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        Close();
    }

    OverheadMapView view_;
};

// The world's camera, copied into the view's before it is placed: the game's is a perspective one, of the
// screen's size; null copies nothing.
V3DCAMERA* g_worldCamera = nullptr;

TEST_F(OverheadMapGLTest, TheDiscShowsTheGroundUnderThePlayerAndTheBlockWhereTheRadarProjectsIt) {
    // A white sun and a grey ambient over a blue clear colour.
    const float ambient[3] = {0.4f, 0.4f, 0.4f};
    V3D_SetTerrainAmbient(ambient);
    V3D_SetSunColor(255, 255, 255);
    V3D_SetSunDirection(0.57735026f, 0.57735026f, 0.57735026f);
    view_.CreateTargets();
    ASSERT_NE(view_.colour, nullptr);
    OverheadScene().copyWorldCamera = [](V3DCAMERA* camera) {
        if (g_worldCamera)
            *camera = *g_worldCamera;
    };
    V3DCAMERA* perspective = V3D_CreateCamera();
    ASSERT_NE(perspective, nullptr);
    V3D_SetCameraKind(perspective, 2);
    V3D_SetCameraFov(perspective, 900, 700, 5, 50000);
    // The picture is the same top-down orthographic view whatever camera the world looks through.
    const struct {
        const char* name;
        V3DCAMERA* world;
    } cases[] = {{"no world camera", nullptr}, {"the world's perspective camera", perspective}};
    uint32_t renders = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_worldCamera = c.world;
        view_.dirty = 1;
        V3D_SetClearColor(0, 0, 1, 1);
        V3D_BeginFrame(1, 1, 0);
        view_.Render(kRange, kRange);
        EXPECT_EQ(view_.renders, ++renders);
        V3D_SetClearColor(0, 0, 1, 1);
        V3D_Clear(1, 1, 0);
        view_.DrawDisc(kCentre, kCentre, kRadius, 0, kRange);
        V3D_FlushBatch();
        const std::vector<uint32_t> pixels = glscene::ReadBackBuffer(kSize, kSize);
        V3D_EndFrame(0);
        auto at = [&](float x, float y) { return Pixel(pixels, int(std::lround(x)), int(std::lround(y))); };
        auto red = [](uint32_t colour) { return int((colour >> 16) & 0xFF); };
        auto green = [](uint32_t colour) { return int((colour >> 8) & 0xFF); };
        auto blue = [](uint32_t colour) { return int(colour & 0xFF); };

        // The ground under the player: green above red and blue.
        const uint32_t centre = at(kCentre, kCentre);
        EXPECT_GT(green(centre), red(centre)) << std::hex << centre;
        EXPECT_GT(green(centre), blue(centre)) << std::hex << centre;
        // The block, east and north of the player, where the north-up radar draws a marker at its centre.
        const double block[3] = {g_scene.player[0] + kBlockEast, g_scene.player[1] + kBlockNorth, g_scene.player[2]};
        const RadarProjection p = RadarWnd::Project(block, g_scene.player, 0, false, kRange, kRadius, false, true, 1);
        ASSERT_TRUE(p.inside);
        const uint32_t onBlock = at(kCentre + p.ox, kCentre - p.oy);
        EXPECT_GT(red(onBlock), 200) << std::hex << onBlock;
        EXPECT_LT(green(onBlock), 60) << std::hex << onBlock;
        // Mirrored about the player (west and south) lies ground, not the block.
        const uint32_t mirrored = at(kCentre - p.ox, kCentre + p.oy);
        EXPECT_GT(green(mirrored), red(mirrored)) << std::hex << mirrored;
        // Outside the disc the clear colour stays.
        EXPECT_TRUE(glscene::Near(at(4, 4), 0xFF0000FFu));
    }
    g_worldCamera = nullptr;
    V3D_DestroyCamera(perspective);
}

}  // namespace
