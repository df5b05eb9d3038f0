// The scene entries of the shell: shadow targets at start-up, the scene system per world and its shutdown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/owner_hooks.h"
#include "app/scene_services.h"
#include "app/startup.h"
#include "core/list.h"
#include "environment/v3d_scrub.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "models/v3d_model.h"
#include "physics/cloth/v3d_cloth.h"
#include "platform/gfx/record/record_backend.h"
#include "render/material.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/v3d_prim.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"
#include "scene/interior/level_settings.h"
#include "scene/lights/v3d_lights.h"
#include "scene/scene_owners.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"

namespace {

TEST(SceneServicesTest, EntriesRunTheSceneSystemAsStartUpAndWorldLoadingDo) {
    gfx::record::Reset();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    ResetOwnerHooks();
    ResetShellResources();
    InstallSceneHooks();
    // The primitive builders and the terrain's entries are plugged in.
    const char* missing[128] = {};
    const int count = V3D_SceneOwnersMissing(missing, 128);
    ASSERT_LE(count, 128);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(std::string(missing[i]).find("PrimBuilder"), std::string::npos) << missing[i];
        EXPECT_NE(std::string(missing[i]).rfind("terrain", 0), 0u) << missing[i];
        EXPECT_EQ(std::string(missing[i]).find("DebugPrim"), std::string::npos) << missing[i];
        EXPECT_NE(std::string(missing[i]), "debugPolygon");
        EXPECT_EQ(std::string(missing[i]).find("Sky"), std::string::npos) << missing[i];
        EXPECT_EQ(std::string(missing[i]).find("Terrain"), std::string::npos) << missing[i];
        EXPECT_EQ(std::string(missing[i]).find("Lighting"), std::string::npos) << missing[i];
        EXPECT_NE(std::string(missing[i]), "gameSky");
    }
    ASSERT_TRUE(Scene().readLighting && World().createTerrainIndexBuffer);
    World().createTerrainIndexBuffer();
    // The frame reads the sky's light and colours from the sky record.
    V3DSKY sky{};
    sky.sunBytes[0] = 10;  // blue, green, red
    sky.sunBytes[1] = 20;
    sky.sunBytes[2] = 30;
    sky.lightDirection[2] = 1.0f;
    sky.fogColour[0] = 0.5f;
    sky.timeOfDay = 0.25;
    sky.sceneFlag = 7;
    V3DSKYSTATE state{};
    ASSERT_TRUE(V3D_SceneOwners().readSky);
    EXPECT_EQ(V3D_SceneOwners().readSky(&sky, &state), 1);
    EXPECT_EQ(state.sunColour, 0x1e140au);
    EXPECT_EQ(state.sunDirection[2], 1.0f);
    EXPECT_EQ(state.fogColours[0][0], 0.5f);
    EXPECT_EQ(state.timeOfDay, 0.25);
    EXPECT_EQ(state.shadowCounter, 7);
    EXPECT_EQ(state.hasLightingTexture, 0);
    ASSERT_TRUE(Scene().setFrameStagger);
    Scene().setFrameStagger(-1);
    EXPECT_EQ(V3D_GetShadowScheduleStep(), -1);
    Scene().setFrameStagger(0);
    ASSERT_TRUE(Scene().startShadowMaps && Scene().prepare && Scene().shutdown);
    EXPECT_TRUE(Scene().startShadowMaps(true));
    EXPECT_NE(V3D_GetScreenDepthTarget(), nullptr);
    Scene().prepare();
    // The terrain's pools exist for the world's terrain (its height field builds its patch tree from them) and a
    // second world entry keeps them under the terrain that outlived the first.
    ASSERT_EQ(V3D_TerrainEnv().initialised, 1);
    void* const nodes = V3D_TerrainEnv().patchNodes;
    ASSERT_NE(V3D_AllocPatchNode(0, nullptr), nullptr);
    Scene().prepare();  // a second world entry
    EXPECT_EQ(V3D_TerrainEnv().patchNodes, nodes);
    EXPECT_NE(V3D_GetShadowMap(), nullptr);
    EXPECT_NE(V3D_FindLight(V3D_GetLightManager(), "flash"), nullptr);
    // The game's flashlight leads the player by 25 units, 150 above it.
    float flashHeight = 0.0f, flashLead = 0.0f;
    V3D_GetFlashlightOffset(&flashHeight, &flashLead);
    EXPECT_EQ(flashHeight, 150.0f);
    EXPECT_EQ(flashLead, 25.0f);
    // The engine-wide primitive builder, without a view until the scene gives it one.
    V3DPRIM* prim = V3D_GetPrimBuilder();
    ASSERT_NE(prim, nullptr);
    EXPECT_EQ(prim->camera, nullptr);
    EXPECT_NE(prim->vertexWrite, nullptr);
    Scene().shutdown();
    EXPECT_EQ(V3D_GetPrimBuilder(), nullptr);
    EXPECT_EQ(V3D_GetLightManager(), nullptr);
    EXPECT_EQ(V3D_GetShadowMap(), nullptr);
    EXPECT_EQ(V3D_SceneSystemInitialised(), 0);
    EXPECT_EQ(V3D_TerrainEnv().initialised, 0);
    ResetOwnerHooks();
    V3D_SceneOwners() = V3DSCENEOWNERS{};
    V3D_Shutdown();
    EXPECT_EQ(gfx::record::LiveObjects(), 0);
}

// The shutdown's release of the render queue takes the model pass with it: the next device's first model pass
// registers the shader types again instead of drawing with none.
TEST(SceneServicesTest, ReleasingTheRenderQueueLetsTheNextDeviceRegisterTheShaderTypes) {
    ResetOwnerHooks();
    InstallSceneHooks();
    ASSERT_TRUE(Scene().releaseRenderQueue);
    for (int device = 0; device < 2; ++device) {
        SCOPED_TRACE(device);
        gfx::record::Reset();
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
        V3D_BeginModelDraw();
        EXPECT_NE(V3D_GetShaderTypeRegistry(), nullptr);
        Scene().releaseRenderQueue();
        EXPECT_EQ(V3D_GetShaderTypeRegistry(), nullptr);
        V3D_DestroyContext();
        V3D_Shutdown();
        EXPECT_EQ(gfx::record::LiveObjects(), 0);
    }
    ResetOwnerHooks();
}

// Start-up gives the interior levels their default texture, one opaque white texel, made once however often the
// step runs; the scene's shutdown releases it before the device goes (no device object is left behind).
TEST(SceneServicesTest, StartUpGivesTheLevelsOneWhiteTexelUntilShutdown) {
    gfx::record::Reset();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    ResetOwnerHooks();
    InstallSceneHooks();
    ASSERT_TRUE(Scene().createWhiteTexture && Scene().shutdown);
    ASSERT_EQ(V3D_GetLevelWhiteTexture(), nullptr);
    Scene().createWhiteTexture();
    V3DTEXTURE* white = V3D_GetLevelWhiteTexture();
    ASSERT_NE(white, nullptr);
    Scene().createWhiteTexture();
    EXPECT_EQ(V3D_GetLevelWhiteTexture(), white);
    EXPECT_EQ(white->width, 1);
    EXPECT_EQ(white->height, 1);
    void* bits = nullptr;
    int pitch = 0, slice = 0;
    ASSERT_EQ(V3D_LockTexture(white, 0, 0, &bits, &pitch, &slice), 1);
    uint8_t texel[4];
    std::memcpy(texel, bits, 4);
    V3D_UnlockTexture(white, 0, 0);
    for (uint8_t byte : texel)
        EXPECT_EQ(byte, 255);
    Scene().shutdown();
    EXPECT_EQ(V3D_GetLevelWhiteTexture(), nullptr);
    ResetOwnerHooks();
    V3D_SceneOwners() = V3DSCENEOWNERS{};
    V3D_DestroyContext();
    V3D_Shutdown();
    EXPECT_EQ(gfx::record::LiveObjects(), 0);
}

// A flat square of cloth, 100 units a side, in two triangles.
struct ClothSquare {
    V3DVERTEX vertices[4] = {{{0, 0, 0}, {0, 0, 1}, 0, 0},
                             {{100, 0, 0}, {0, 0, 1}, 1, 0},
                             {{100, 100, 0}, {0, 0, 1}, 1, 1},
                             {{0, 100, 0}, {0, 0, 1}, 0, 1}};
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    V3DMESHPART part{};
    V3DNODE node{};
    ClothSquare() {
        part.vertexCount = 4;
        part.triangleCount = 2;
        part.vertices = vertices;
        part.indices = indices;
        node.vertexCount = 4;
        node.triangleCount = 2;
        node.vertices = vertices;
        node.indices = indices;
        node.partCount = 1;
        node.parts = &part;
    }
};

// The cloth entries make software cloth: pinned corners hold, the rest falls; the wind reaches every piece of an
// object; the render queue finds a piece's node and writes the cloth into it before drawing.
TEST(SceneServicesTest, ClothPiecesHangFromTheirPinsAndReachTheRenderQueue) {
    ResetOwnerHooks();
    InstallSceneHooks();
    const V3DSCENEOWNERS& owners = V3D_SceneOwners();
    ASSERT_TRUE(owners.createCloth && owners.freeCloth && owners.pinClothVertex && owners.stepCloth &&
                owners.clothAnchor && owners.setClothWind);
    ClothSquare first, second;
    const double origin[3] = {1000, 2000, 30};
    V3DOBJCLOTH pieces[2] = {{owners.createCloth(9, origin, &first.node, &V3D_IdentityMatrix), &first.node},
                             {owners.createCloth(9, origin, &second.node, &V3D_IdentityMatrix), &second.node}};
    ASSERT_TRUE(pieces[0].cloth && pieces[1].cloth);
    EXPECT_EQ(owners.createCloth(9, origin, nullptr, &V3D_IdentityMatrix), nullptr);
    owners.pinClothVertex(2, pieces[0].cloth);
    owners.pinClothVertex(3, pieces[0].cloth);
    owners.pinClothVertex(4, pieces[0].cloth);  // past the vertices: ignored
    V3DOBJECT object{};
    object.cloth = V3D_ListCreate();
    for (V3DOBJCLOTH& piece : pieces)
        V3D_ListAddTail(object.cloth, nullptr, 0, &piece);
    const float wind[3] = {0, 1, 0};
    owners.setClothWind(&object, wind, 40.0f);
    float direction[3] = {};
    for (V3DOBJCLOTH& piece : pieces) {
        EXPECT_EQ(V3D_ClothGetWind(piece.cloth, direction), 40.0f);
        EXPECT_EQ(direction[1], 1.0f);
    }
    for (int frame = 0; frame < 60; ++frame)
        owners.stepCloth(pieces[0].cloth, 1.0f / 30.0f);
    owners.clothAnchor(pieces[0].cloth, &V3D_IdentityMatrix, origin);  // software cloth stays in its node's space
    EXPECT_EQ(first.vertices[0].position[2], 0.0f) << "the node is written only when drawn";

    // The scene hands the render queue the object's piece list as its deformers; drawing the node writes the cloth
    // into it.
    gfx::record::Reset();
    gfx::record::GetMachine().adapters = {
        gfx::record::MakeAdapter(0x10DE, 0x1, "card", gfx::VertexShaderVersion(3, 0), gfx::PixelShaderVersion(2, 0))};
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    first.part.vertexBuffer = V3D_CreateVertexBuffer(0, 4, 0, 1, 0);
    first.part.indexBuffer = V3D_CreateIndexBuffer(6, 0, 1, 0, 0);
    V3DMATERIAL* material = V3D_NewMaterial(nullptr);
    first.part.enabled = 1;
    first.part.material = material;
    first.node.worldMatrix = V3D_IdentityMatrix;
    first.node.baseMatrix = V3D_IdentityMatrix;
    V3DCAMERA camera{};
    camera.lookDir[1] = 1;
    camera.backUpDir[2] = 1;
    g_renderCamera = &camera;
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    V3D_BeginModelDraw();
    V3D_SetDeformerList(object.cloth);
    V3D_DrawNodeParts(&first.node, world, rows, &camera, nullptr);
    V3D_SetDeformerList(nullptr);
    EXPECT_EQ(V3D_RenderQueueCount(), 1);
    V3D_RenderQueueFlush(&camera);
    V3D_EndModelDraw();
    EXPECT_EQ(first.vertices[2].position[2], 0.0f) << "pinned";
    EXPECT_EQ(first.vertices[3].position[1], 100.0f) << "pinned";
    EXPECT_LT(first.vertices[0].position[2], -50.0f) << "a free corner hangs below its pins";
    EXPECT_EQ(second.vertices[0].position[2], 0.0f) << "not drawn";
    g_renderCamera = nullptr;
    V3D_FreeMaterial(material);
    V3D_DestroyVertexBuffer(first.part.vertexBuffer);
    V3D_DestroyIndexBuffer(first.part.indexBuffer);
    V3D_ShutdownModelDraw();
    V3D_RenderQueueShutdown();
    V3D_DestroyContext();
    V3D_Shutdown();
    for (V3DOBJCLOTH& piece : pieces)
        owners.freeCloth(piece.cloth);
    V3D_ListDestroy(object.cloth);
    ResetOwnerHooks();
}

}  // namespace

namespace {

// The ground-cover entries reach the scrub's drawing state: the depth pass takes the plane of the camera it draws
// with, the cascades fill the shadow slots, the sky's third colour tints the plants and the fog colour is kept.
TEST(SceneServicesTest, GroundCoverEntriesSetTheScrubDrawingState) {
    ResetOwnerHooks();
    InstallSceneHooks();
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    ASSERT_TRUE(owners.drawGroundCover && owners.setGroundCoverShadowCascade && owners.setGroundCoverFogColour &&
                owners.setVegetationColours);

    V3DCAMERA camera{};
    camera.farDist = 500;
    camera.view.m[8] = 1, camera.view.m[9] = 2, camera.view.m[10] = 3, camera.view.m[11] = 4;
    const struct {
        int depthPass;
        float planeX;  // -row x / far
    } passes[] = {{1, -1.0f / 500}, {0, -1.0f / 500}};
    for (const auto& p : passes) {
        V3D_SetDepthPass(p.depthPass);
        owners.drawGroundCover(nullptr, &camera, 1.0f);
        EXPECT_EQ(V3D_GetScrubDepthPass(), p.depthPass);
        EXPECT_FLOAT_EQ(V3D_GetScrubDepthPlane()[0], p.planeX);
        EXPECT_FLOAT_EQ(V3D_GetScrubDepthPlane()[3], -4.0f / 500);
        camera.farDist = 1000;  // outside the depth pass the plane stays as it was
    }
    V3D_SetDepthPass(0);

    const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    owners.setGroundCoverShadowCascade(2, matrix, 750.0f, nullptr, &camera);
    const V3DSCRUBSHADOWSLOT* slot = V3D_GetScrubShadowSlot(2);
    EXPECT_EQ(slot->camera, &camera);
    EXPECT_EQ(slot->value, 750.0f);
    EXPECT_EQ(slot->registers[1][1], 2.0f);
    owners.setGroundCoverShadowCascade(2, nullptr, 0.0f, nullptr, nullptr);

    const float sun[3] = {255, 128, 0};
    const uint8_t third[3] = {10, 20, 30};
    owners.setVegetationColours(sun, 0xFF8000u, third);
    uint8_t tint[3];
    V3D_GetScrubTint(tint);
    EXPECT_EQ(tint[0], 10);
    EXPECT_EQ(tint[1], 20);
    EXPECT_EQ(tint[2], 30);
    V3D_SetScrubTint(0xFF, 0xFF, 0xFF);

    const float fog[3] = {0.25f, 0.5f, 0.75f};
    owners.setGroundCoverFogColour(fog);
    EXPECT_EQ(V3D_GetScrubFogColour()[2], 0.75f);
    ResetOwnerHooks();
    V3D_SceneOwners() = V3DSCENEOWNERS{};
}

}  // namespace
