// A debug box through the primitive builder and the frame-rate graph drawn on the OpenGL backend (offscreen), read
// back at their pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gfx/tests/gl_error_watch.h"
#include "render/shaders/v3d_debug_draw.h"
#include "render/shaders/v3d_prim.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

namespace {

using namespace glscene;

constexpr int kSide = 256;

class GLDebugDrawTest : public OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kSide, kSide);
        if (HasFatalFailure())
            return;
        V3D_SetCullMode(gfx::CULL_NONE);
        V3D_DisableFog();
        V3D_DisableBlend();
        V3D_SetRenderState(gfx::RS_ZENABLE, 0);
        V3D_TexBlend_Modulate();
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 0);
        ResetFrameStats();
    }
    void TearDown() override {
        ResetFrameStats();
        V3D_Shutdown();
    }
    static std::vector<uint32_t> Finish() {
        V3D_FlushBatch();
        V3D_EndFrame(0);
        return ReadBackBuffer(kSide, kSide);
    }
    static uint32_t Pixel(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y * kSide + x)]; }
};
TEST_F(GLDebugDrawTest, DebugBoxFillsItsSquareSeenFromAbove) {
    // Identity view and projection: the box's top and bottom faces cover x, y in -0.5 .. 0.5 of the view, which is
    // pixels 64 .. 191; its sides are edge-on and add nothing.
    V3DCAMERA camera{};
    for (int i = 0; i < 16; ++i)
        camera.view.m[i] = camera.proj.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    camera.posD[0] = 5000.0;
    V3DPRIM* prim = V3D_PrimCreate(&camera);
    ASSERT_NE(prim, nullptr);
    const double at[3] = {5000.0, 0.0, 0.2};
    DrawDebugBox(at, &camera, prim, 0xFF20C040u, 0.5f, 0.5f);
    V3D_PrimFlush(prim);
    auto px = Finish();
    V3D_PrimDestroy(prim);
    const PixelCase cases[] = {{64, 64, 0xFF20C040u},  {191, 191, 0xFF20C040u}, {128, 100, 0xFF20C040u},
                               {63, 128, 0xFF000000u}, {192, 128, 0xFF000000u}, {128, 63, 0xFF000000u},
                               {128, 192, 0xFF000000u}};
    for (const PixelCase& c : cases)
        EXPECT_TRUE(Near(Pixel(px, c.x, c.y), c.expected)) << c.x << "," << c.y;
}

TEST_F(GLDebugDrawTest, FrameRateGraphShowsItsLinesAndBars) {
    UpdateFrameStats(0.1f, nullptr, nullptr);    // 10 frames a second: a red bar 10 high, newest at x = 128
    UpdateFrameStats(0.005f, nullptr, nullptr);  // 200: white, 90 high, newest
    DrawFrameRateOverlay(nullptr);
    auto px = Finish();
    // Reference lines from x = 0 to 127 at y = 150 (white), 180 (green), 210 (yellow) and 240 (red).
    const PixelCase lines[] = {{0, 150, 0xFFFFFFFFu},  {127, 150, 0xFFFFFFFFu}, {60, 180, 0xFF00FF00u},
                               {60, 210, 0xFFFFFF00u}, {60, 240, 0xFFFF0000u},  {60, 151, 0xFF000000u},
                               {0, 149, 0xFF000000u},  {60, 241, 0xFF000000u}};
    for (const PixelCase& c : lines)
        EXPECT_TRUE(Near(Pixel(px, c.x, c.y), c.expected)) << c.x << "," << c.y;
    // Bars are drawn premultiplied at 0.65: on black they show 165 in their band's channels. They end just above
    // the red line at y = 240.
    const PixelCase bars[] = {{128, 149, 0xFF000000u}, {128, 150, 0xFFA5A5A5u}, {128, 239, 0xFFA5A5A5u},
                              {128, 240, 0xFF000000u}, {127, 229, 0xFF000000u}, {127, 230, 0xFFA50000u},
                              {127, 239, 0xFFA50000u}, {126, 238, 0xFF000000u}, {126, 239, 0xFFA50000u}};
    for (const PixelCase& c : bars)
        EXPECT_TRUE(Near(Pixel(px, c.x, c.y), c.expected)) << c.x << "," << c.y;
}

}  // namespace
