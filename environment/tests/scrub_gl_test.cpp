// The scrub pass on OpenGL offscreen: white plants over a flat world whose half is a hole, drawn on black by both
// paths; plants show where the pages hold them and none in the hole, and the swaying set moves between two times.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/file_layer.h"
#include "environment/tests/scrub_test_support.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_scrub.h"
#include "environment/v3d_terrain_env.h"
#include "math/v3d_math.h"
#include "models/v3d_model.h"
#include "platform/os/temp_dir.h"
#include "render/shaders/v3d_shader.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_camera.h"
#include "render/v3d_texture.h"
#include "tools/terrain_writer.h"

// The driver leak suppressions of this test binary are declared once, in sky_gl_test.cpp.

namespace {

constexpr int kSide = 32;

class ScrubGLTest : public glscene::OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kSide, kSide);
        if (HasFatalFailure())
            return;
        folder_ = PushTerrainFolder("zx_scrub_gl");
        V3D_EnvironmentInit();
        // 2048 x 2048 units of flat ground at height 0, all of ecosystem group 1.
        folder_->Write("hfield.raw", terrainwriter::HeightfieldInt16(129, [](int, int) { return 0.0; }));
        terrain_ = V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250.0f);
        ASSERT_NE(terrain_, nullptr);
        V3D_LoadHeightfield(terrain_, 16, 1.0f, 1);
        scrub_ = MakeScrubWorld(terrain_);
        ASSERT_NE(scrub_, nullptr);
        // The world admits scrub; the half y < 1024 is a hole in it.
        const int32_t hole[8] = {-1000, -1000, 9000, -1000, 9000, 1024, -1000, 1024};
        V3D_AttachScrubExclusion(V3D_CreateScrubExclusion(hole, 4), V3D_ScrubFirstArea(scrub_));
        V3D_SetScrubPageQuarter(scrub_, 64);
        // Tall thin white plants of the crossed-quad mesh, opaque, unlit by fog.
        scrub_->textures[0] = glscene::MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu));  // the scrub's now
        int set = -1;
        V3D_AddScrubSet(scrub_, &set);
        V3D_SetScrubSetTexture(scrub_, set, 0);
        V3D_SetScrubSetKind(scrub_, set, 2);
        V3D_SetScrubSetSize(scrub_, set, 30, 40);
        V3D_SetScrubSetWidth(scrub_, set, -6);
        V3D_SetScrubSetTopWeight(scrub_, set, 0);
        V3D_AddScrubGroupEntry(scrub_, 1, set);
        V3D_MakeScrubMeshes();
        V3D_SetScrubNear(scrub_, 2000);
        V3D_BuildScrubBuffers(scrub_);
        V3D_SetFog(0, 0, 0, 1e6f, 2e6f, 1, 2);
        const float ambient[3] = {1, 1, 1};
        V3D_SetScrubAmbient(ambient);
        // Looking along +x from above the hole's edge: world y = 1024 is the screen's middle column.
        camera_ = MakeCamera(kSide, kSide, 900, 600, 1024, 200, 0, -300);
    }
    void TearDown() override {
        V3D_DestroyCamera(camera_);
        V3D_FreeScrub(scrub_);
        const float grey[3] = {0.196078f, 0.196078f, 0.196078f};
        V3D_SetScrubAmbient(grey);
        V3D_SetScrubInstancing(nullptr, 1);
        V3D_ScrubSystemShutdown();
        V3D_Ecosystems().layers.clear();
        V3D_DestroyTerrain(terrain_);
        V3D_EnvironmentShutdown();
        VF_PopPath();
        folder_.reset();
        V3D_Shutdown();
        RestoreBackend();
    }
    std::vector<uint32_t> Draw(float time) {
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_Clear(1, 1, 0);
        V3D_RenderScrub(scrub_, camera_, time);
        return glscene::ReadBackBuffer(kSide, kSide);
    }
    // Lit pixels left and right of the middle band (the band holds plants standing by the hole's edge).
    static void Count(const std::vector<uint32_t>& pixels, int* left, int* right) {
        *left = *right = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if ((glscene::At(pixels, x, y) & 0xFFFFFF) != 0) {
                    if (x < kSide / 2 - 4)
                        ++*left;
                    else if (x > kSide / 2 + 4)
                        ++*right;
                }
    }
    // The screen side (-1 left, 1 right) of a world point, by the camera's own transform.
    int SideOf(double x, double y) const {
        V3DMATRIX clip;
        V3D_MatMultiply(&camera_->projCopy, &camera_->view, &clip);
        const double p[4] = {x - camera_->posD[0], y - camera_->posD[1], -camera_->posD[2], 1};
        double cx = 0, cw = 0;
        for (int k = 0; k < 4; ++k) {
            cx += clip.m[k] * p[k];
            cw += clip.m[12 + k] * p[k];
        }
        return cx / cw < 0 ? -1 : 1;
    }

    std::unique_ptr<os::TempDir> folder_;
    V3DTERRAIN* terrain_ = nullptr;
    V3DSCRUB* scrub_ = nullptr;
    V3DCAMERA* camera_ = nullptr;
};

TEST_F(ScrubGLTest, PlantsShowWherePagesHoldThemAndNoneInTheHole) {
    const int plantSide = SideOf(900, 1400);
    ASSERT_EQ(SideOf(900, 600), -plantSide) << "the hole lies on the other side of the middle";
    for (int instancing : {1, 0}) {
        SCOPED_TRACE(instancing ? "instanced" : "expanded");
        V3D_SetScrubInstancing(scrub_, instancing);
        const double eye[3] = {600, 1024, 200};
        V3D_UpdateScrub(eye, 0, scrub_, camera_);
        ASSERT_GT(V3D_GetScrubVisibleCount(), 0);
        int left = 0, right = 0;
        Count(Draw(0), &left, &right);
        EXPECT_GT(V3D_GetScrubBatchesDrawn(), 0);
        EXPECT_GT(plantSide > 0 ? right : left, 20) << "plants on the admitted side";
        EXPECT_EQ(plantSide > 0 ? left : right, 0) << "no plant in the hole";
    }
}

TEST_F(ScrubGLTest, SwayingPlantsMoveBetweenTwoTimesAndStillOnesDoNot) {
    // Low among the plants, where a sway of a few units spans pixels; 3.3 s apart the first wave is half a turn on.
    PlaceCamera(camera_, 600, 1400, 100, 0, -300);
    scrub_->wind = 1;
    const struct {
        int flags;
        bool moves;
    } cases[] = {{V3D_SCRUB_OPAQUE, false}, {V3D_SCRUB_OPAQUE | V3D_SCRUB_SWAY, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        scrub_->flags = c.flags;
        V3D_UpdateScrub(camera_->posD, 0, scrub_, camera_);
        const std::vector<uint32_t> first = Draw(0.0f), second = Draw(3.3f);
        EXPECT_EQ(first != second, c.moves);
        int left = 0, right = 0;
        Count(first, &left, &right);
        EXPECT_GT(left + right, 20);
    }
}

}  // namespace
