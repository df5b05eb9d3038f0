// The layer's drawing on the recording device: the engine's state is captured once before the UI movies draw and
// applied once after, and the device ends up with the states the engine's cache believes it has; a render texture
// is made through the device's render targets at the movie's size.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfx/gfx_types.h"
#include "render/flash/v3d_flash.h"
#include "render/tests/render_test_support.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

intptr_t PanelCreate(FlashMovie*, void*) {
    return 1;
}
int PanelAdvance(FlashMovie*, intptr_t, float) {
    return 1;
}
// A panel that switches blending off for its own drawing, as a foreign renderer might.
int PanelDisplay(FlashMovie* m, intptr_t) {
    V3D_SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    V3D_FillRect(m->left, m->top, 40, 20, 10, 20, 30, 255);
    return 1;
}

class FlashRenderTest : public rtest::DeviceTest {
protected:
    void SetUp() override {
        rtest::DeviceTest::SetUp();
        Open();
        V3D_FlashInit(nullptr);
        V3D_FlashRegisterProvider("panel", PanelCreate, nullptr, PanelAdvance, PanelDisplay, nullptr);
    }
    void TearDown() override {
        V3D_FlashShutdown();
        rtest::DeviceTest::TearDown();
    }
    // The value the device was last given for a render state, or -1.
    static long LastDeviceValue(uint32_t state) {
        long value = -1;
        const std::string prefix = "SetRenderState " + std::to_string(state) + " ";
        for (const std::string& line : rtest::Log({prefix}))
            value = std::stol(line.substr(prefix.size()));
        return value;
    }
};

TEST_F(FlashRenderTest, StateIsCapturedOnceAndTheDeviceAgreesWithTheCacheAfterwards) {
    FlashMovie* a = V3D_FlashCreateMovie(V3D_FlashLoadMovieDef("panel"), 100, 50, 0.0f, 0);
    FlashMovie* b = V3D_FlashCreateMovie(V3D_FlashLoadMovieDef("panel"), 100, 50, 0.0f, 0);
    V3D_FlashAddUIMovie(a, "a");
    V3D_FlashAddUIMovie(b, "b");
    V3D_SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
    V3D_FlushRenderStates();
    V3D_BeginFrame(0, 0, 0);
    gfx::record::ClearLog();
    ASSERT_EQ(V3D_FlashAdvanceUIMovies(0.02f), 2);
    V3D_FlashBeginRender();
    EXPECT_EQ(V3D_FlashDisplayUIMovies(), 2);
    V3D_FlashEndRender();
    const int captured = rtest::Find("CreateStateBlock");
    const int drawn = rtest::Find("Draw", captured < 0 ? 0 : captured);
    const int applied = rtest::Find("Apply", drawn < 0 ? 0 : drawn);
    EXPECT_GE(captured, 0);
    EXPECT_GT(drawn, captured);
    EXPECT_GT(applied, drawn);
    EXPECT_EQ(rtest::Count("Apply"), 1);
    // The saved block puts the device back to the states before the movies, while the cache still holds the
    // movies' states: the cache's states go to the device after the block, so both agree.
    const std::string blend = "SetRenderState " + std::to_string(gfx::RS_ALPHABLENDENABLE) + " ";
    EXPECT_GT(rtest::Find(blend, applied), applied);
    EXPECT_EQ(LastDeviceValue(gfx::RS_ALPHABLENDENABLE),
              static_cast<long>(V3D_GetRenderState(gfx::RS_ALPHABLENDENABLE)));
    V3D_EndFrame(0);
    // The second frame reuses the saved block.
    gfx::record::ClearLog();
    V3D_FlashBeginRender();
    V3D_FlashEndRender();
    EXPECT_EQ(rtest::Count("CreateStateBlock"), 0);
    EXPECT_EQ(rtest::Count("Capture"), 1);

    V3DTEXTURE* t = V3D_FlashCreateRenderTexture(a, V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(V3D_FlashGetTexture(a), t);
    V3D_FlashReleaseTexture(a);
    EXPECT_EQ(V3D_FlashGetTexture(a), nullptr);
}

TEST_F(FlashRenderTest, TextureMadeOnTheLoaderThreadSetsNoRenderTargetThere) {
    // A material loaded on the loader thread makes its movie's texture there: the device's render targets belong
    // to the drawing thread, so the opaque clear waits for the movie's first draw.
    FlashMovie* m = V3D_FlashCreateMovie(V3D_FlashLoadMovieDef("panel"), 64, 32, 0.0f, 0);
    ASSERT_NE(m, nullptr);
    gfx::record::ClearLog();
    V3DTEXTURE* t = nullptr;
    std::thread loader([&] { t = V3D_FlashCreateRenderTexture(m, V3D_GetFormatByCode(V3D_FMT_A8R8G8B8)); });
    loader.join();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(V3D_FlashGetTexture(m), t);
    EXPECT_EQ(rtest::Count("SetRenderTarget"), 0);
    EXPECT_EQ(rtest::Count("Clear "), 0);
    // On the drawing thread the texture is cleared at once, and the screen gets back its own target and depth
    // surface (the texture's smaller one would cut every later frame down to the texture's size).
    gfx::Surface* target = nullptr;
    gfx::Surface* depth = nullptr;
    V3D_GetDevice()->GetRenderTarget(0, &target);
    V3D_GetDevice()->GetDepthStencilSurface(&depth);
    V3DTEXTURE* again = V3D_FlashCreateRenderTexture(m, V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    ASSERT_NE(again, nullptr);
    EXPECT_GT(rtest::Count("SetRenderTarget"), 0);
    EXPECT_EQ(rtest::Count("Clear "), 1);
    gfx::Surface* targetAfter = nullptr;
    gfx::Surface* depthAfter = nullptr;
    V3D_GetDevice()->GetRenderTarget(0, &targetAfter);
    V3D_GetDevice()->GetDepthStencilSurface(&depthAfter);
    EXPECT_EQ(targetAfter, target);
    EXPECT_EQ(depthAfter, depth);
    for (gfx::Surface* s : {target, depth, targetAfter, depthAfter})
        if (s)
            s->Release();
    V3D_FlashDestroyMovie(m);
}

}  // namespace
