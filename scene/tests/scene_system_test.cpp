// Tests of the scene system's start-up and services and of the shadow and screen targets on the recording device.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "core/list.h"
#include "math/v3d_math.h"
#include "platform/gfx/record/record_backend.h"
#include "render/media_owners.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_capture.h"
#include "render/v3d_texture.h"
#include "scene/lights/v3d_lights.h"
#include "scene/tests/scene_test_support.h"
#include "scene/v3d_scene_system.h"

using namespace scenetest;

namespace {

// An 800 x 600 screen, so that refusing the shadow sizes leaves the screen targets alone.
class ShadowTargetsTest : public SceneTest {
protected:
    // Replaces the base set-up instead of extending it, so it has to start the device, make the
    // context and install the fake owners itself.
    void SetUp() override {
        gfx::record::Reset();
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
        InstallFakeOwners();
    }
};

// The vertices (x, y, u, v) of every draw since the log was cleared.
std::vector<std::array<float, 4>> DrawnVertices() {
    // Vertices still waiting in the batch have not reached the device log, so without the flush
    // the last draws would be missing.
    V3D_FlushBatch();
    std::vector<std::array<float, 4>> out;
    for (const auto& call : gfx::record::GetLog())
        if (call.text.rfind("Draw", 0) == 0)
            for (size_t i = 0; i + 32 <= call.data.size(); i += 32) {
                // Each vertex takes 32 bytes of the recorded data, so a quad of two triangles is
                // 192 bytes and gives six entries. The copy avoids reading floats from bytes that
                // may not be aligned; a change of the vertex layout must be followed here.
                V3DTLVERTEX v;
                std::memcpy(&v, call.data.data() + i, 32);
                out.push_back({v.x, v.y, v.u, v.v});
            }
    return out;
}

int Draws() {
    V3D_FlushBatch();
    return int(gfx::record::LogTexts({"Draw"}).size());
}

TEST_F(ShadowTargetsTest, RefusedSizesFallBackAndCamerasTakeAQuadrant) {
    // The sizes are tried from 2048 downwards by halves, and the first one the device accepts is
    // used: 1024 here.
    gfx::record::GetMachine().refusedTextureSizes = {2048};
    ASSERT_EQ(V3D_CreateShadowTargets(0), 1);
    EXPECT_EQ(V3D_GetShadowMapSize(), 1024);
    EXPECT_EQ(V3D_GetShadowMap()->width, 1024);
    for (int i = 0; i < 4; ++i) {
        V3DCAMERA* camera = V3D_GetShadowCamera(i);
        ASSERT_NE(camera, nullptr);
        // Four cameras share the one map, two by two, so each gets half its side: 512 of 1024,
        // with the centre at 256.
        EXPECT_EQ(camera->width, 512);
        EXPECT_EQ(camera->vpRight, 512.0f);
        EXPECT_EQ(camera->vpCentreX, 256.0f);
        EXPECT_NE(V3D_GetShadowMatrix(i), nullptr);
    }
    EXPECT_EQ(V3D_GetShadowCamera(4), nullptr);
    EXPECT_EQ(V3D_GetShadowMatrix(-1), nullptr);
    // The argument 0 leaves the screen depth target out; the creations below pass 1 and get it.
    EXPECT_EQ(V3D_GetScreenDepthTarget(), nullptr);
    EXPECT_EQ(V3D_SceneScreenTexture, V3D_GetScreenTarget(0));
    EXPECT_EQ(V3D_GetScreenTarget(0)->width, 800);
    // A second creation releases the first set; 2048 and 1024 refused gives 512.
    gfx::record::GetMachine().refusedTextureSizes = {2048, 1024};
    ASSERT_EQ(V3D_CreateShadowTargets(1), 1);
    EXPECT_EQ(V3D_GetShadowMapSize(), 512);
    EXPECT_EQ(V3D_GetShadowCamera(3)->height, 256);
    EXPECT_NE(V3D_GetScreenDepthTarget(), nullptr);
    gfx::record::GetMachine().refusedTextureSizes = {2048, 1024, 512};
    // 512 is the last size tried. The failure leaves no shadow map but does not undo the earlier
    // steps, so the caller still has to free the targets.
    EXPECT_EQ(V3D_CreateShadowTargets(1), 0);
    EXPECT_EQ(V3D_GetShadowMap(), nullptr);
    EXPECT_NE(V3D_GetScreenDepthTarget(), nullptr);  // made before the failing step
    V3D_FreeShadowTargets();
    EXPECT_EQ(V3D_SceneScreenTexture, nullptr);
}

TEST_F(ShadowTargetsTest, WithoutADepthFormatCreationFailsKeepingTheScreenTargets) {
    // The set-up has already opened a device with the usual formats, so it is closed and the
    // adapter changed before V3D_Init runs again. The context then has to ask for 73, the one
    // depth format left.
    V3D_Shutdown();
    gfx::record::Reset();
    gfx::record::GetMachine().adapters[0].depthFormats = {73};  // D15S1 only: none of the five the shadows take
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 73, 60, 0), 0);
    EXPECT_EQ(V3D_CreateShadowTargets(1), 0);
    EXPECT_NE(V3D_GetScreenTarget(0), nullptr);
    EXPECT_NE(V3D_GetScreenTarget(1), nullptr);
    EXPECT_EQ(V3D_GetShadowMap(), nullptr);
    // Asked for by the argument 1, yet absent: unlike a refused map size, a missing depth format
    // stops the creation before this target is made.
    EXPECT_EQ(V3D_GetScreenDepthTarget(), nullptr);
    V3D_FreeShadowTargets();
}

TEST_F(ShadowTargetsTest, SplitsBlendLogarithmicAndLinear) {
    // The far distance comes first, then the near one and the blend weight. The values are
    // remembered: the creation below is not followed by another call, yet the splits come from
    // them.
    V3D_SetShadowSplits(20000, 10, 0.5f);  // before creation: no cascades
    EXPECT_EQ(V3D_GetShadowCascadeCount(), 0);
    float splits[4] = {1, 1, 1, 1};
    V3D_GetShadowSplits(splits);
    EXPECT_EQ(splits[0] + splits[3], 0.0f);
    ASSERT_EQ(V3D_CreateShadowTargets(0), 1);
    EXPECT_EQ(V3D_GetShadowCascadeCount(), 4);
    V3D_GetShadowSplits(splits);
    for (int i = 1; i <= 4; ++i) {
        const double e = i / 4.0;
        // With near 10 and far 20000 the ratio is 2000. For i = 1 the logarithmic part is 0.5 * 10
        // * 6.687 = 33.44 and the linear part 0.5 * 5007.5 = 2503.75, together 2537.19. At i = 4
        // both parts meet at the far distance.
        const double expected = 0.5 * 10 * std::pow(2000.0, e) + 0.5 * (10 + e * 19990);
        EXPECT_NEAR(splits[i - 1], expected, expected * 1e-6) << i;
    }
    EXPECT_NEAR(splits[0], 2537.19, 0.01);
    EXPECT_NEAR(splits[1], 5226.11, 0.01);
    EXPECT_NEAR(splits[2], 8996.60, 0.01);
    EXPECT_NEAR(splits[3], 20000.0, 0.01);
    V3D_FreeShadowTargets();
}

TEST_F(ShadowTargetsTest, DebugOverlayDrawsEachQuadrantAndDepthPassDrawsOnceOrTwice) {
    ASSERT_EQ(V3D_CreateShadowTargets(1), 1);
    gfx::record::ClearLog();
    V3D_DrawShadowDebug();
    const auto vertices = DrawnVertices();
    ASSERT_EQ(vertices.size(), 24u);  // four quads of two triangles
    // Quadrant q of the 2048 map lands at its place, 128 pixels wide, sampling its half of the texture.
    const float places[4][2] = {{0, 50}, {160, 50}, {0, 210}, {160, 210}};
    for (int q = 0; q < 4; ++q) {
        // Takes the bounds of the six vertices, so the order in which the triangles list their
        // corners does not matter.
        float minX = 1e9f, minY = 1e9f, maxX = -1e9f, minU = 9, minV = 9, maxU = -9;
        for (int k = 0; k < 6; ++k) {
            const auto& v = vertices[size_t(q * 6 + k)];
            minX = std::min(minX, v[0]);
            maxX = std::max(maxX, v[0]);
            minY = std::min(minY, v[1]);
            minU = std::min(minU, v[2]);
            maxU = std::max(maxU, v[2]);
            minV = std::min(minV, v[3]);
        }
        // Half a pixel of tolerance allows for an offset that lines texels up with pixels.
        EXPECT_NEAR(minX, places[q][0], 0.5f) << q;
        EXPECT_NEAR(minY, places[q][1], 0.5f) << q;
        EXPECT_NEAR(maxX - minX, 128.0f, 0.01f) << q;
        // The low bit of q picks the column and the high bit the row: quadrant 3 samples from u =
        // 0.5 and v = 0.5.
        EXPECT_NEAR(minU, (q & 1) * 0.5f, 1e-3f) << q;
        EXPECT_NEAR(maxU - minU, 0.5f, 1e-3f) << q;
        EXPECT_NEAR(minV, (q >> 1) * 0.5f, 1e-3f) << q;
    }
    V3DSCENE* scene = V3D_CreateScene();
    V3DCAMERA* camera = V3D_GetShadowCamera(0);
    const auto drawsOf = [&] {
        gfx::record::ClearLog();
        V3D_DrawScreenDepthPass(scene, camera, V3D_GetScreenTarget(1), 0.5f);
        return Draws();
    };
    EXPECT_EQ(drawsOf(), 1);
    V3D_SetScreenDepthStencil(1);
    EXPECT_EQ(drawsOf(), 2);
    // The log still holds the second call alone, because drawsOf clears it before drawing and not
    // after.
    EXPECT_FALSE(gfx::record::LogTexts({"SetRenderState 52 0"}).empty());  // stencil off afterwards
    // The setting is not kept in the scene, so destroying the scene would not reset it for later
    // tests.
    V3D_SetScreenDepthStencil(0);
    V3D_DestroyScene(scene);
    V3D_FreeShadowTargets();
}

using SceneSystemTest = SceneTest;

TEST_F(SceneSystemTest, NumbersRunOutAfter31AndTheRandomFollowsItsRule) {
    V3D_InitSceneSystem();
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(V3D_NextSceneNumber(), i);
    // The 32 numbers 0 to 31 are used up, and asking again keeps giving -1 instead of wrapping
    // round to a number already handed out.
    EXPECT_EQ(V3D_NextSceneNumber(), -1);
    EXPECT_EQ(V3D_NextSceneNumber(), -1);
    V3D_SeedSceneRandom();
    // Seeding puts the generator back to this fixed state, so the sequence is repeatable. The
    // unsigned arithmetic wraps at 32 bits, and bits 16 to 30 are returned, a value from 0 to
    // 32767.
    uint32_t state = 0x5231882bu;
    for (int i = 0; i < 3; ++i) {
        state = state * 214013u + 2531011u;
        EXPECT_EQ(V3D_SceneRandom(), int((state >> 16) & 0x7fff));
    }
    V3D_ShutdownSceneSystem();
}

TEST_F(SceneSystemTest, WithoutLightsFileTheBuiltInStylesAndTheFlashlightExist) {
    V3D_InitSceneSystem();
    V3DLIGHTMAN* manager = V3D_GetLightManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(V3D_GetLightStyleCount(manager), 3);
    V3DLIGHTSTYLE* rise = V3D_FindLightStyle(manager, "rise");
    ASSERT_NE(rise, nullptr);
    EXPECT_EQ(rise->count, 26);
    EXPECT_FLOAT_EQ(rise->rate, 0.1f);
    EXPECT_NE(V3D_FindLightStyle(manager, "flicker"), nullptr);
    V3DLIGHT* flash = V3D_FindLight(manager, "flash");
    ASSERT_NE(flash, nullptr);
    // The flashlight is an ordinary light of the manager, found by name, and the getter returns
    // that same light, not a copy.
    EXPECT_EQ(flash, V3D_GetFlashlight());
    EXPECT_EQ(flash->kind, V3D_LIGHT_SPOT);
    EXPECT_EQ(flash->enabled, 0);
    EXPECT_EQ(flash->dynamic, 1);
    EXPECT_EQ(flash->range, 2000.0f);
    EXPECT_EQ(flash->innerAngle, 300.0f);
    EXPECT_EQ(flash->outerAngle, 450.0f);
    V3D_ToggleFlashlight();
    EXPECT_EQ(flash->enabled, 1);
    V3D_ShutdownSceneSystem();
    // Only the getters are asked after the shutdown; the pointers taken earlier must not be used
    // any more.
    EXPECT_EQ(V3D_GetLightManager(), nullptr);
    EXPECT_EQ(V3D_GetFlashlight(), nullptr);
}

TEST_F(SceneSystemTest, SecondStartUpKeepsTargetsAndHooksWithOneManagerAndFlashlight) {
    // Hooks and targets are made before the start-up on purpose: neither start-up may replace them
    // or lose the entry on the list.
    V3DLIST* hooks = V3D_CreateObjectEventHooks();
    V3D_ListAddTail(hooks, nullptr, 7, nullptr);
    ASSERT_EQ(V3D_CreateShadowTargets(1), 1);
    V3DTEXTURE* map = V3D_GetShadowMap();
    V3D_InitSceneSystem();
    V3D_InitSceneSystem();
    EXPECT_EQ(V3D_GetObjectEventHooks(), hooks);
    EXPECT_EQ(hooks->count, 1);
    EXPECT_EQ(V3D_GetShadowMap(), map);
    V3DLIGHTMAN* manager = V3D_GetLightManager();
    ASSERT_NE(manager, nullptr);
    // A start-up that added to what was there would show 2 lights and 6 styles. One shutdown is
    // enough after two start-ups, and it also releases the hooks and targets made beforehand.
    EXPECT_EQ(V3D_GetLightCount(manager), 1);
    EXPECT_EQ(manager->dynamicLights->count, 1);
    EXPECT_EQ(V3D_GetLightStyleCount(manager), 3);
    V3D_ShutdownSceneSystem();
    EXPECT_EQ(V3D_GetObjectEventHooks(), nullptr);
    EXPECT_EQ(V3D_GetShadowMap(), nullptr);
    EXPECT_EQ(V3D_SceneSystemInitialised(), 0);
}

TEST_F(SceneSystemTest, FlashEventsReachTheGameWithTheOwningObject) {
    // Static because the handler is a plain function pointer, so its lambda cannot capture a
    // local. It outlives the test body and is therefore cleared first.
    static std::string seen;
    seen.clear();
    V3D_OnFlashCommand(nullptr, nullptr, "ignored", "", nullptr);  // nothing installed yet
    EXPECT_EQ(V3D_OnFlashCall(nullptr, "f", ""), nullptr);
    V3D_SetFlashCommandHandler([](void*, void* object, const char* command, const char* arguments, void*) {
        seen += std::string(command) + "(" + arguments + ")" + (object ? "@" : "") + ";";
    });
    V3D_SetFlashCallHandler([](void*, const char* name, const char*) -> const char* { return name; });
    V3D_InitSceneSystem();
    int object = 0;
    ASSERT_NE(V3D_MovieCommandHook, nullptr);
    V3D_MovieCommandHook(&object, nullptr, "open", "door", nullptr);
    V3D_OnFlashSysEvent(nullptr, nullptr, "pause", nullptr);
    // The hook was called with an object, which adds the @. The system event had none, and arrives
    // as the command FlashSysEvent with the event name as its argument.
    EXPECT_EQ(seen, "open(door)@;FlashSysEvent(pause);");
    EXPECT_STREQ(V3D_OnFlashCall(nullptr, "answer", ""), "answer");
    V3D_ShutdownSceneSystem();
    EXPECT_EQ(V3D_MovieCommandHook, nullptr);
    // The handlers were set apart from the start-up, so the test removes them itself and leaves
    // none behind for later tests.
    V3D_SetFlashCommandHandler(nullptr);
    V3D_SetFlashCallHandler(nullptr);
}

TEST_F(SceneSystemTest, AffineProductTakesTheSecondMatrixFirst) {
    V3DMATRIX translate = V3D_IdentityMatrix, scale = V3D_IdentityMatrix;
    translate.m[3] = 10;
    scale.m[0] = 2;
    scale.m[15] = 5;  // not affine: the product's last row is forced
    V3DMATRIX out;
    // The first row of the scale times the translation column gives 2 * 10 = 20; the other order
    // would leave 10. A full product would also put 5 in m[15], where the affine one writes 1.
    V3D_MatMulAffine(&out, &translate, &scale);  // scale x translate: the translation is scaled too
    EXPECT_EQ(out.m[0], 2.0f);
    EXPECT_EQ(out.m[3], 20.0f);
    EXPECT_EQ(out.m[15], 1.0f);
    V3D_MatMulAffine(&translate, &translate, &scale);  // out may alias an input
    EXPECT_EQ(translate.m[3], 20.0f);
    float height = 0, lead = 1;
    V3D_GetFlashlightOffset(&height, &lead);
    EXPECT_EQ(height, 150.0f);
    EXPECT_EQ(V3D_GetGlareThreshold(), -0.7f);
}

}  // namespace
