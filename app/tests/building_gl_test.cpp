// The sample building as the world loads it (its level through the asset cache's level loader, its shaders from the
// sample's shader script, its textures and lightmap from the sample data) drawn on OpenGL offscreen, on both level
// drawing paths: the floor shows its boards, lit most under a room's lamp and least in the room's corner; the walls
// show their plaster, not the floor's wood.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/level_hooks.h"
#include "app/startup.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "scene/interior/level_settings.h"
#include "game/entities/entity_links.h"
#include "game/world/asset_hooks.h"
#include "math/v3d_math.h"
#include "platform/os/temp_dir.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"
#include "scene/interior/v3d_level.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sample_data/sample_archive.h"
#include "tools/sample_data/sample_world.h"

namespace {

constexpr int kView = 64;

// A pixel's channels in 0..1.
struct Rgb {
    double r, g, b;
};
Rgb ToRgb(uint32_t argb) {
    return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0};
}
double Brightness(const std::vector<uint32_t>& pixels) {
    double sum = 0;
    for (uint32_t p : pixels) {
        const Rgb c = ToRgb(p);
        sum += c.r + c.g + c.b;
    }
    return sum / double(pixels.size());
}

class BuildingOnOpenGL : public glscene::OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kView, kView);
        if (HasFatalFailure())
            return;
        V3D_MathInit();
        V3D_ResetLevelRenderSettings();
        folder_ = std::make_unique<os::TempDir>("zx_building_gl");
        const std::string archive = *folder_ / "data.yfs";
        ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), archive, {}, true));
        ResetShellResources();
        ResetEntityLinks();
        ResetAssetHooks();
        Resources().dataArchive = VF_OpenDir(archive.c_str());
        ASSERT_NE(Resources().dataArchive, nullptr);
        // The start-up makes the archive the main one, where the level's shader scripts are listed.
        savedMain_ = MainArchiveDir;
        MainArchiveDir = Resources().dataArchive;
        V3D_SetDefaultScanDirToMain();
        RegisterLevelHooks();
        texturesBefore_ = V3D_GetTextureCount();
        // As the asset cache loads a placed map: its level file, then its shaders.
        ASSERT_NE(LevelLoaderHooks().load, nullptr);
        level_ = LevelLoaderHooks().load(Resources().dataArchive,
                                         (std::string("Maps\\") + sample_data::kBuildingLevel).c_str());
        ASSERT_NE(level_, nullptr);
        placement_.surfaceLinks.assign(level_->surfaces.size(), -1);
        placement_.doorStates.assign(level_->doors.size(), V3DDOORSTATE{});
        placement_.visibleClusters.assign(8, 1);
        camera_ = V3D_CreateCamera();
        V3D_SetCameraKind(camera_, 2);
        V3D_SetCameraSize(camera_, kView, kView);
        V3D_SetCameraFov(camera_, 900, 900, 1, 10000);
    }
    void TearDown() override {
        V3D_FreeLevel(level_);
        if (level_) {
            EXPECT_EQ(V3D_GetTextureCount(), texturesBefore_);
        }
        V3D_FreeLevelPrograms();
        V3D_DestroyLevelIndexBuffer();
        V3D_DestroyCamera(camera_);
        MainArchiveDir = savedMain_;
        V3D_SetDefaultScanDirToMain();
        if (Resources().dataArchive)
            VF_CloseDir(Resources().dataArchive);
        ResetShellResources();
        ResetEntityLinks();
        ResetAssetHooks();
        V3D_Shutdown();
        RestoreBackend();
    }

    // The level drawn from the point (the level's units: 100 to the metre) straight down, or level looking along +y.
    std::vector<uint32_t> Frame(double x, double y, double z, bool down) {
        V3D_SetCameraPosition(camera_, float(x), float(y), float(z));
        if (down)
            V3D_SetCameraAnglesI(camera_, 0, -900, 0);
        else
            V3D_SetCameraDirection(camera_, 0, 1, 0);
        V3D_UpdateCamera(camera_);
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 0);
        V3D_DrawInteriorLevel(level_, &placement_, camera_, 0.0f, 0);
        V3D_EndFrame(0);
        return glscene::ReadBackBuffer(kView, kView);
    }

    std::unique_ptr<os::TempDir> folder_;
    VFDIR* savedMain_ = nullptr;
    V3DLEVEL* level_ = nullptr;
    V3DLEVELINST placement_;
    V3DCAMERA* camera_ = nullptr;
    int texturesBefore_ = 0;
};

// How many neighbours along the middle row or column (whichever has more) differ sharply: a seam between boards
// darkens to about half, while the light over the same stretch changes by a few percent.
int SharpSteps(const std::vector<uint32_t>& pixels) {
    int most = 0;
    for (const bool alongRow : {true, false}) {
        int steps = 0;
        for (int i = 0; i + 1 < kView; ++i) {
            const int a = alongRow ? kView / 2 * kView + i : i * kView + kView / 2;
            const int b = alongRow ? a + 1 : a + kView;
            const double ra = ToRgb(pixels[size_t(a)]).r, rb = ToRgb(pixels[size_t(b)]).r;
            steps += std::min(ra, rb) < 0.8 * std::max(ra, rb);
        }
        most = std::max(most, steps);
    }
    return most;
}

TEST_F(BuildingOnOpenGL, TheFloorShowsItsBoardsInTheLampsLightAndTheWallsTheirPlaster) {
    ASSERT_FALSE(HasFatalFailure());
    // Every reference has its script's two stages, the lightmap times a texture of its own.
    for (const char* name : {"textures/base/floor", "textures/base/wall", "textures/base/door"}) {
        SCOPED_TRACE(name);
        const auto ref = std::find_if(level_->shaderRefs.begin(), level_->shaderRefs.end(),
                                      [&](const V3DSHADERREF& r) { return std::string(r.name) == name; });
        ASSERT_NE(ref, level_->shaderRefs.end());
        const V3DLEVELSHADER& shader = level_->shaders[size_t(ref - level_->shaderRefs.begin())];
        EXPECT_TRUE(shader.flags & V3D_SHF_LIGHTMAPPED);
        EXPECT_NE(shader.texture, nullptr);
        // The script's lightmap stage (the default shader of a reference without one clamps it).
        EXPECT_EQ(shader.stages[0].clamp, 0);
    }
    for (const bool shaders : {false, true}) {
        SCOPED_TRACE(shaders ? "shader path" : "fixed function");
        if (shaders)
            V3D_EnableLevelShaders();
        else
            V3D_DisableLevelShaders();
        // Room 0 (x, y 0..1000) has its lamp 350 up over its middle. Close over the floor under it: boards of wood.
        const std::vector<uint32_t> lit = Frame(500, 500, 60, true);
        EXPECT_GE(SharpSteps(lit), 2);
        const Rgb floor = ToRgb(lit[size_t(kView / 2 * kView + kView / 3)]);
        EXPECT_GT(floor.r, floor.g + 0.03);
        EXPECT_GT(floor.g, floor.b + 0.03);
        // Near the corner the lamp is about twice as far and its light falls on the floor more slantwise.
        const std::vector<uint32_t> corner = Frame(100, 100, 60, true);
        EXPECT_GT(Brightness(lit), 1.5 * Brightness(corner));
        // The side wall (y 1000) seen from the room's middle: plaster, far less red-leaning than the boards.
        const std::vector<uint32_t> wall = Frame(500, 500, 200, false);
        const Rgb plaster = ToRgb(wall[size_t(kView / 2 * kView + kView / 2)]);
        ASSERT_GT(plaster.r, 0.05);
        EXPECT_GT(plaster.b / plaster.r, floor.b / floor.r + 0.2);
    }
}

}  // namespace
