// The sample world's terrain on OpenGL (offscreen Mesa) seen from just above the ground: a frame drawn with the
// default anisotropic filter costs at most twice the same frame with the plain filter. Mesa's llvmpipe filters
// anisotropically by visiting every texel of a pixel's footprint, which out towards the horizon is thousands of texels:
// such a frame took minutes.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/tests/sample_terrain_gl.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_patch_lod.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_terrain_render.h"
#include "models/v3d_model.h"
#include "render/shaders/v3d_shader.h"
#include "render/tests/gl_scene.h"
#include "tools/sample_data/sample_world.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;

// Processor time of the whole process (the rasteriser's threads included), in milliseconds: unlike the wall clock it
// does not grow while other processes have the machine.
double ProcessMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

class TerrainFilterGLTest : public SampleTerrainGLTest {
protected:
    TerrainFilterGLTest() : SampleTerrainGLTest("zx_terrain_filter_gl") {}
    void SetUp() override {
        Open(kWidth, kHeight);
        if (HasFatalFailure())
            return;
        camera_ = MakeCamera(kWidth, kHeight, 900, 0, 0, 0, 0, 0);
    }
    void TearDown() override {
        if (camera_)
            V3D_DestroyCamera(camera_);
        Close();
    }
    // Every stage filtered as the video settings leave it (bilinear, anisotropy `level`, 1 meaning none), one terrain
    // frame drawn and read back: the processor time it took.
    double FrameMs(int level) {
        for (int stage = 0; stage < 8; ++stage) {
            V3D_SetTextureFilter(stage, 1);
            V3D_SetAnisotropy(level, stage);
        }
        const double start = ProcessMs();
        V3D_Clear(1, 1, 0);
        V3D_RenderDisplacementTerrain(nullptr, terrain_, camera_, 0);
        pixels_ = glscene::ReadBackBuffer(kWidth, kHeight);
        return ProcessMs() - start;
    }

    V3DCAMERA* camera_ = nullptr;
    std::vector<uint32_t> pixels_;
};

TEST_F(TerrainFilterGLTest, AnisotropicFilteringCostsAtMostTwiceThePlainFilterWithTheGroundNearTheCamera) {
    // Where a player walked to from the start, the eye 3 units over the ground, looking level along the ground
    // towards the hill: the near patches run out to the horizon.
    const double x = 20218, y = 19945;
    PlaceCamera(camera_, x, y, sample_data::GroundHeight(x, y) + 3, 760, 0);
    // A grey ambient and sun over a blue clear colour.
    const float ambient[3] = {0.4f, 0.4f, 0.4f};
    V3D_SetTerrainAmbient(ambient);
    V3D_SetSunColor(200, 200, 200);
    V3D_SetSunDirection(0.0f, 0.6f, 0.8f);
    V3D_SetClearColor(0, 0, 1, 1);
    FrameMs(1);  // the programs are built on the first frame
    ASSERT_GT(V3D_PatchSelection().nearCount, 0);
    // The ground fills the lower half of the picture (but for the last rows, nearer than the near plane), the clear
    // colour the top.
    auto at = [&](int row) { return pixels_[size_t(row) * kWidth + kWidth / 2]; };
    EXPECT_TRUE(glscene::Near(at(0), 0xFF0000FFu));
    EXPECT_FALSE(glscene::Near(at(kHeight * 3 / 4), 0xFF0000FFu, 20));

    // The cheapest of several frames each way, taken in turn so that both see the same machine (on a loaded machine
    // the rasteriser's threads spend processor time waiting, so single frames vary by more than twice).
    double plain = 1e300, anisotropic = 1e300;
    for (int i = 0; i < 8; ++i) {
        plain = std::min(plain, FrameMs(1));
        anisotropic = std::min(anisotropic, FrameMs(2));
        if (anisotropic > 20 * plain)
            break;  // far off already: no need to wait for more such frames
    }
    EXPECT_LE(anisotropic, 2 * plain) << "plain " << plain << " ms, anisotropic " << anisotropic << " ms";
}

}  // namespace
