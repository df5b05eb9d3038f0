// The world's sky as the world loading makes it from the sample data, drawn on OpenGL offscreen: the cloud dome of
// the interface library's "cloud1m" (the weather's generated cloud picture and the sample's "cloudtex2.tga") is drawn
// by the sky's cloud step over its background; freed with the terrain objects, the material has its own textures
// back and no texture is left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/owner_hooks.h"
#include "app/startup.h"
#include "app/world_hooks.h"
#include "core/file_layer.h"
#include "environment/v3d_clouds.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "game/entities/entity_links.h"
#include "math/v3d_math.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/matlib_owners.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_environment.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/effects/v3d_particles.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sample_data/sample_archive.h"

namespace {

constexpr int kView = 64;

class WorldSkyOnOpenGL : public glscene::OffscreenGLTest {};

TEST_F(WorldSkyOnOpenGL, TheCloudDomeIsDrawnOverTheSkyAndFreedWithIt) {
    OpenContext(kView, kView);
    ASSERT_FALSE(HasFatalFailure());
    V3D_MathInit();
    os::TempDir folder("zx_world_sky_gl");
    const std::string archive = folder / "data.yfs";
    ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), archive, {}, true));
    ResetOwnerHooks();
    ResetEntityLinks();
    ResetShellResources();
    ShellResources& r = Resources();
    r.dataArchive = VF_OpenDir(archive.c_str());
    ASSERT_NE(r.dataArchive, nullptr);
    V3D_TerrainDataDir = r.dataArchive;
    const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    const V3DFORMAT* rgb = V3D_GetFormatByCode(V3D_FMT_X8R8G8B8);
    // The library's particle blocks make particle systems.
    V3D_ParticleInit();
    V3D_RegisterParticleOwner();
    char error[512] = {};
    r.interfaceLibrary =
        V3D_MatLib_Load(r.dataArchive, "zentrix.kxm", error, sizeof error, rgb, argb, argb, argb, nullptr);
    ASSERT_NE(r.interfaceLibrary, nullptr) << error;
    V3DMATERIAL* material = V3D_MatLib_FindMaterial(r.interfaceLibrary, "cloud1m");
    ASSERT_NE(material, nullptr);
    V3DTEXTURE* const own[2] = {material->texture, material->texture2};
    const int texturesBefore = V3D_GetTextureCount();
    RegisterWorldHooks();
    AppObject app;
    SetAppObject(&app);

    ASSERT_TRUE(World().loadSky());
    auto* sky = static_cast<V3DSKY*>(app.sky);
    ASSERT_NE(sky, nullptr);
    // One layer at 1750 drawing "cloud1m": the generated picture first (no "cloudtex.tga" ships), then the density.
    ASSERT_NE(sky->cloudLayers, nullptr);
    ASSERT_EQ(sky->cloudLayers->count, 1);
    const auto* layer = static_cast<const V3DCLOUDLAYER*>(sky->cloudLayers->head->data);
    EXPECT_EQ(layer->material, material);
    EXPECT_EQ(layer->height, 1750.0f);
    EXPECT_EQ(layer->vSpeed, 0.0025f);
    EXPECT_EQ(material->texture, V3D_GetCloudTexture(static_cast<V3DCLOUDS*>(app.clouds)));
    ASSERT_NE(material->texture2, nullptr);
    EXPECT_NE(material->texture2, own[1]);

    // Noon, looking straight up from the ground: the dome covers the sky above with its clouds.
    V3D_EvaluateSky(sky, 576.0f);
    V3D_LiveLighting.cloudDensity = 0.2f;
    V3DCAMERA* camera = V3D_CreateCamera();
    V3D_SetCameraKind(camera, 2);
    V3D_SetCameraSize(camera, kView, kView);
    V3D_SetCameraFov(camera, 900, 900, 1, 10000);
    V3D_SetCameraPositionD(camera, 0, 0, 100);
    V3D_SetCameraAnglesI(camera, 0, 900, 0);
    V3D_UpdateCamera(camera);
    auto frame = [&](bool clouds) {
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 0);
        V3D_DrawSkyBackground(sky, camera);
        if (clouds)
            V3D_DrawSkyClouds(sky, camera, 0.0f);
        V3D_EndFrame(0);
        return glscene::ReadBackBuffer(kView, kView);
    };
    const std::vector<uint32_t> clear = frame(false), cloudy = frame(true);
    int differing = 0;
    for (size_t i = 0; i < clear.size(); ++i)
        differing += !glscene::Near(clear[i], cloudy[i], 3);
    EXPECT_GT(differing, kView * kView / 10);
    V3D_DestroyCamera(camera);

    // The terrain objects go with the world: the sky, its layer and clouds, and the dome's textures.
    World().freeTerrainObjects();
    EXPECT_EQ(app.sky, nullptr);
    EXPECT_EQ(material->texture, own[0]);
    EXPECT_EQ(material->texture2, own[1]);
    EXPECT_EQ(V3D_GetTextureCount(), texturesBefore);

    SetAppObject(nullptr);
    V3D_MatLib_Free(r.interfaceLibrary);
    V3D_SetParticleOwner(nullptr);
    V3D_ParticleShutdown();
    V3D_TerrainDataDir = nullptr;
    VF_CloseDir(r.dataArchive);
    ResetShellResources();
    ResetEntityLinks();
    ResetOwnerHooks();
    V3D_Shutdown();
    RestoreBackend();
}

}  // namespace
