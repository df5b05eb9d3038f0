// The shader-type registry and programs by device, program reference counts, model-drawing runs and the settings.
#include <climits>

#include "render/shaders/tests/shaders_test_support.h"

using namespace stest;
using gfx::PixelShaderVersion;

namespace {

// Reads the log in call order and cuts each text between its first space and " -> ". An entry like
// "CreateVertexShader vs_plain 0xFFFE0101 -> ..." becomes "vs_plain 0xFFFE0101", so an index into
// the result is the program's place in the creation order.
std::vector<std::string> CreatedPrograms() {
    std::vector<std::string> names;
    for (const std::string& text : rtest::Log({"CreateVertexShader", "CreatePixelShader"}))
        names.push_back(text.substr(text.find(' ') + 1, text.find(" -> ") - text.find(' ') - 1));
    return names;
}

// Walks the list comparing data pointers. A program that is not listed gives 0, so 0 after a
// release means its entry is gone or its count has run out.
int RefCount(void* program) {
    for (V3DLISTNODE* n = V3D_GetShaderRefList()->head; n; n = n->next)
        if (n->data == program)
            return n->value;
    return 0;
}

class RegistryTest : public ShadersTest {};

TEST_F(RegistryTest, PixelShader3DeviceGetsEveryTypeAndTheABuilds) {
    // The adapter has to be in place before Open, which picks up its shader versions. Open is used
    // here instead of OpenRun so that the creations of the first run are read from the log.
    gfx::record::GetMachine().adapters = {
        gfx::record::MakeAdapter(0x10DE, 0x1, "card", gfx::VertexShaderVersion(3, 0), PixelShaderVersion(3, 0))};
    Open();
    V3D_BeginModelDraw();
    const auto created = CreatedPrograms();
    // Twelve more than the 58 of the 2.0 device. The extra programs sit at indices 7 to 18, which
    // is why vs_phongboneD is at 19 here and at 7 there, and why the pixel programs checked at the
    // end start at 65 instead of 53.
    ASSERT_EQ(created.size(), 70u);
    EXPECT_EQ(created[0], "vs_plain 0xFFFE0101");
    EXPECT_EQ(created[7], "vs_light4 0xFFFE0300");  // the pixel-shader-3.0 group follows the first seven
    EXPECT_EQ(created[19], "vs_phongboneD 0xFFFE0200");
    EXPECT_EQ(created[65], "ps_plain_proj 0xFFFF0200");
    EXPECT_EQ(created[67], "ps_dotbump_proj 0xFFFF0201");  // variant A above 2.0
    EXPECT_EQ(created[69], "ps_dotspec3_proj 0xFFFF0201");
    // A 2.0 device registers 78, so 30 of these types depend on pixel shader 3.0. A row added to
    // the type table changes this count and may shift the name indices below.
    EXPECT_EQ(V3D_GetShaderTypeRegistry()->count, 108);
    EXPECT_EQ(V3D_Ps3LightingEnabled(), 1);
    ASSERT_NE(g_shaderLight4, nullptr);
    ASSERT_NE(g_shaderLightparallaxablendbone, nullptr);

    const auto names = TypeNames();
    EXPECT_EQ(names.front(), "noglow_plain");
    EXPECT_EQ(names[36], "light4");
    EXPECT_EQ(names.back(), "depthbone_a");
    // The skinned twins share their names with rows 10 to 12 but are distinct types with skinned programs.
    EXPECT_EQ(names[61], "dotspecrefl");
    EXPECT_NE(g_shaderDotspecreflBone, g_shaderDotspecrefl);
    EXPECT_EQ(g_shaderDotspecreflBone->vertexShader, V3D_GetBuiltinVertexShader("vs_dotspecrefl_bone"));

    // One program serves many types: vs_plain is named by eight of them, ps_plain_proj by three as alternate.
    EXPECT_EQ(RefCount(V3D_GetBuiltinVertexShader("vs_plain")), 8);
    EXPECT_EQ(RefCount(V3D_GetBuiltinPixelShader("ps_plain_proj")), 3);
    EXPECT_EQ(g_shaderPlain->kind, 0);
    EXPECT_EQ(g_shaderPlain->passMask, 1);
    // The alternate program is the one a queue flush binds in place of the usual one once a shadow
    // cascade has a map.
    EXPECT_EQ(g_shaderPlain->altPixelShader, V3D_GetBuiltinPixelShader("ps_plain_proj"));
    // The mask is matched against V3D_SetRenderPassMask: a flush with mask 1 takes the plain type
    // and one with mask 4 the noglow type. The kind selects the render states instead.
    EXPECT_EQ(g_shaderNoglowPlain->passMask, 4);
    EXPECT_EQ(g_shaderAlphablend->kind, 4);
    EXPECT_EQ(g_shaderDepthA->vertexShader, V3D_GetBuiltinVertexShader("vs_depth_a"));
    // Shutdown frees the types and, through the counts, every program (the fixture checks no object is left).
}

TEST_F(RegistryTest, PixelShader2DeviceSkipsThePs3GroupAndTakesTheBBuilds) {
    OpenRun(PixelShaderVersion(2, 0));
    EXPECT_EQ(V3D_GetShaderTypeRegistry()->count, 78);
    EXPECT_EQ(V3D_Ps3LightingEnabled(), 0);
    // A skipped type leaves its global null, so code using a type of the 3.0 group has to check it
    // first. Names do not tell the group: lightablendbone below exists on this device too.
    EXPECT_EQ(g_shaderLight4, nullptr);
    EXPECT_EQ(g_shaderLightnormalbone, nullptr);
    EXPECT_NE(g_shaderLightablendbone, nullptr);
    const auto names = TypeNames();
    EXPECT_EQ(names[36], "plainbone");  // row 52 follows row 36 directly
    V3D_EnablePs3Lighting(1);
    EXPECT_EQ(V3D_Ps3LightingEnabled(), 0);  // forced off below 3.0
    // A second run creates nothing.
    V3D_EndModelDraw();
    V3D_BeginModelDraw();
    // CreatedPrograms looks at everything in the log, so this also relies on OpenRun leaving no
    // creation entries behind.
    EXPECT_TRUE(CreatedPrograms().empty());
}

TEST_F(RegistryTest, CreationOrderAndVariantBOnAPixelShader2Device) {
    gfx::record::GetMachine().adapters = {
        gfx::record::MakeAdapter(0x10DE, 0x1, "card", gfx::VertexShaderVersion(2, 0), PixelShaderVersion(2, 0))};
    Open();
    V3D_BeginModelDraw();
    const auto created = CreatedPrograms();
    ASSERT_EQ(created.size(), 58u);
    EXPECT_EQ(created[6], "vs_dotspec3_bone 0xFFFE0200");
    EXPECT_EQ(created[7], "vs_phongboneD 0xFFFE0200");
    // The last ten characters are the version word. All five pixel programs are built as
    // 0xFFFF0200 here, where the 3.0 device got 0xFFFF0201 for some of the same group.
    for (int i = 53; i < 58; ++i)
        EXPECT_EQ(created[size_t(i)].substr(created[size_t(i)].size() - 10), "0xFFFF0200") << created[size_t(i)];
}

TEST_F(RegistryTest, TypesAreRegisteredWhenTheirPixelProgramIsBeyondTheDevice) {
    OpenRun(PixelShaderVersion(1, 1));
    // The same count as on a 2.0 device: a program that cannot be created does not keep its type
    // out of the registry, it only leaves the type's program pointer null.
    EXPECT_EQ(V3D_GetShaderTypeRegistry()->count, 78);
    ASSERT_NE(g_shaderDotspec2, nullptr);
    EXPECT_EQ(g_shaderDotspec2->pixelShader, nullptr);  // ps 2.0 refused on a 1.1 device
    EXPECT_NE(g_shaderDotspec2->vertexShader, nullptr);
    EXPECT_NE(g_shaderGloss2->pixelShader, nullptr);  // ps 1.1 fits
}

TEST_F(RegistryTest, ReferenceCountsDestroyAProgramWithItsLastType) {
    OpenRun(PixelShaderVersion(3, 0));
    V3DPSHADER* ps = V3D_CreatePixelShader("ps_light", PixelShaderVersion(2, 0));
    V3DSHADERTYPE* a = V3D_RegisterShaderType(nullptr, "a", 1, 1, ps, nullptr, nullptr);
    V3DSHADERTYPE* b = V3D_RegisterShaderType(nullptr, "b", 1, 1, ps, nullptr, nullptr);
    // Two types give a count of exactly 2, so creating the program adds no reference of its own.
    // Only registration does.
    EXPECT_EQ(RefCount(ps), 2);
    // The type leaves the registry before it is freed, because shutdown frees whatever is still
    // registered and would otherwise meet a dangling pointer.
    V3D_ListRemoveData(V3D_GetShaderTypeRegistry(), a);
    V3D_FreeShaderType(a);
    EXPECT_EQ(rtest::Count("Release"), 0);
    EXPECT_EQ(RefCount(ps), 1);
    V3D_ListRemoveData(V3D_GetShaderTypeRegistry(), b);
    V3D_FreeShaderType(b);
    EXPECT_EQ(rtest::Count("Release"), 1);
    EXPECT_EQ(V3D_ShaderRefRelease(ps), 0);  // unknown now
}

// ---- Runs -----------------------------------------------------------------------------------------------------------

class RunTest : public ShadersTest {};

TEST_F(RunTest, EveryBeginEmptiesTheDeferredLists) {
    OpenRun(PixelShaderVersion(2, 0));
    for (int list = 0; list < V3D_DEFER_LISTS; ++list) {
        V3DDEFERREDITEM* item = V3D_NewDeferredItem();
        ASSERT_NE(item, nullptr);
        g_deferredLists[list] = item;
    }
    // Two begins with no end between them: the first has full lists to drop, the second has to
    // cope with lists that are already empty.
    V3D_BeginModelDraw();
    V3D_BeginModelDraw();
    for (V3DDEFERREDITEM* head : g_deferredLists)
        EXPECT_EQ(head, nullptr);
    EXPECT_TRUE(rtest::Log({"Create"}).empty());  // the deformed buffers were made once
}

TEST_F(RunTest, OnlyListCTurnsDepthWritesOffKeepsTheAlphaTestAndEndsBlending) {
    OpenRun(PixelShaderVersion(2, 0));
    V3D_SetAlphaTest(1);
    V3D_SetAlphaRef(77);
    V3D_SetBlendFunc(gfx::BLEND_ONE, gfx::BLEND_ONE);
    V3D_SetZWrite(1);
    V3DDEFERREDITEM* item = V3D_NewDeferredItem();
    item->world[0] = 2.0f;
    item->lighting[12] = 0.25f;  // the fill direction restored before the drawer
    // One item in list C is enough to make the end of the run go through that list's state
    // changes.
    g_deferredLists[V3D_DEFER_C] = item;
    V3D_EndModelDraw();
    EXPECT_EQ(V3D_GetAlphaTest(), 1u);
    EXPECT_EQ(V3D_GetAlphaRef(), 77u);
    // The ONE/ONE blending set above is not restored; a run that drew list C ends with blending
    // off. An empty run leaves the caller's blending alone.
    EXPECT_EQ(V3D_GetBlendMode(), 0);
    EXPECT_EQ(V3D_GetRenderState(27), 0u);
    EXPECT_EQ(V3D_GetZWrite(), 1u);  // back on at the end
    // The item's direction stays in the global after the run, so later code must not expect the
    // value from before it.
    EXPECT_EQ(g_fillDirModel[0], 0.25f);
    EXPECT_EQ(V3D_GetCullMode(), gfx::CULL_NONE);
}

TEST_F(RunTest, AnEmptyRunOnlyForcesCullingOff) {
    OpenRun(PixelShaderVersion(2, 0));
    V3D_SetBlendFunc(gfx::BLEND_SRCALPHA, gfx::BLEND_ONE);
    V3D_SetAlphaTest(1);
    V3D_SetCullMode(gfx::CULL_CW);
    const int32_t blend = V3D_GetBlendMode();
    V3D_EndModelDraw();
    EXPECT_EQ(V3D_GetBlendMode(), blend);
    EXPECT_EQ(V3D_GetAlphaTest(), 1u);
    // CULL_CW was set before the run, so a caller that wants culling has to set it again after
    // every V3D_EndModelDraw, even when nothing was deferred.
    EXPECT_EQ(V3D_GetCullMode(), gfx::CULL_NONE);
}

TEST_F(RunTest, AlphaListsRunUnderTheAlphaTestAndRestoreItsReference) {
    OpenRun(PixelShaderVersion(2, 0));
    V3D_SetAlphaRef(90);
    V3D_SetAlphaFunc(gfx::CMP_ALWAYS);
    V3D_SetZWrite(1);
    g_deferredLists[V3D_DEFER_A] = V3D_NewDeferredItem();
    V3D_EndModelDraw();
    EXPECT_EQ(V3D_GetAlphaRef(), 90u);
    EXPECT_EQ(V3D_GetAlphaFunc(), gfx::CMP_ALWAYS);
    // The test itself is off after the run, unlike after list C, where a test switched on
    // beforehand stays on.
    EXPECT_EQ(V3D_GetAlphaTest(), 0u);
    EXPECT_EQ(V3D_GetZWrite(), 1u);
    EXPECT_EQ(V3D_GetBlendMode(), 0);
}

// ---- Settings and helpers -------------------------------------------------------------------------------------------

TEST(ShaderSettings, ColoursClampAndSwitch) {
    int rgb[3];
    V3D_SetTintColor(300, -5, 10);
    V3D_GetTintColor(rgb);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 10);
    EXPECT_EQ(g_tintOn, 1);
    EXPECT_FLOAT_EQ(g_tintHalf[2], 10.0f / 255.0f * 0.5f);
    // Black and white both mean no tint. The factors then fall back to 1 and the halves to 0, so
    // black does not darken anything.
    for (int v : {0, 255}) {
        V3D_SetTintColor(v, v, v);
        EXPECT_EQ(g_tintOn, 0);
        EXPECT_EQ(g_tintFactors[0], 1.0f);
        EXPECT_EQ(g_tintHalf[0], 0.0f);
    }
    V3D_SetAddColor(255, 0, 0);
    EXPECT_EQ(g_addColorOn, 1);
    EXPECT_EQ(g_addColorF[0], 1.0f);
    V3D_SetAddColor(0, 0, 0);
    EXPECT_EQ(g_addColorOn, 0);
    EXPECT_EQ(g_addColorF[0], 0.0f);
    V3D_SetCustomColor(1, 51, 400, -1);
    V3D_SetCustomColor(3, 1, 2, 3);
    V3D_GetCustomColor(1, rgb);
    EXPECT_EQ(rgb[1], 255);
    EXPECT_FLOAT_EQ(g_customColors[1][0], 0.2f);
    // Slot 3 does not take the colour set above. Since rgb[0] still held 51 from slot 1, reading 0
    // shows that the getter writes its output for such a slot too.
    V3D_GetCustomColor(3, rgb);
    EXPECT_EQ(rgb[0], 0);
    V3D_SetSunColorF(300.0f, -20.0f, 51.0f);  // upper clamp only
    float sun[3];
    V3D_GetSunColor(sun);
    EXPECT_EQ(sun[0], 255.0f);
    EXPECT_EQ(sun[1], -20.0f);
    V3D_SetSunColor(255, 255, 255);
    V3D_SetSunDirection(0, 3, 4);
    V3D_GetSunDirection(sun);
    // The direction is normalised when set: (0, 3, 4) has length 5, so y becomes 3 / 5.
    EXPECT_FLOAT_EQ(sun[1], 0.6f);
}

TEST(ShaderSettings, DeferredKeysCompareByTruncatedDifference) {
    const float a = 10.2f, b = 10.9f, far = 3e37f, near = 0.0f;
    // The result is the second key minus the first, cut to an integer: 10.9 - 10.2 = 0.7 gives 0.
    // Keys less than 1 apart therefore count as equal.
    EXPECT_EQ(V3D_CompareDeferredKeys(&a, &b), 0);
    EXPECT_GT(V3D_CompareDeferredKeys(&near, &far), 0);  // the larger key sorts first
    // A difference of 3e37 does not fit an int, and converting it directly would be undefined, so
    // the result saturates at either end.
    EXPECT_EQ(V3D_CompareDeferredKeys(&near, &far), INT_MAX);
    EXPECT_EQ(V3D_CompareDeferredKeys(&far, &near), INT_MIN);
    // Halves go up here; rounding to even would give 2.
    EXPECT_EQ(V3D_FloatRound(2.5f), 3);
}

TEST(ShaderSettings, AffineProductAppliesBAfterA) {
    V3DMATRIX a = V3D_IdentityMatrix, b = V3D_IdentityMatrix, out;
    a.m[3] = 1.0f;                  // translate x by 1
    b.m[0] = 0.0f, b.m[1] = -1.0f;  // rotate 90 degrees about z
    b.m[4] = 1.0f, b.m[5] = 0.0f;
    // A marker in the otherwise unset output. The product leaves the last row as it was, so a
    // caller needing a full 4x4 matrix has to fill that row itself.
    out.m[12] = 7.0f;
    V3D_MatMultiplyAffineNoRow(&a, &b, &out);
    // The point (0, 0, 0) goes to (1, 0, 0) and then to (0, 1, 0).
    EXPECT_FLOAT_EQ(out.m[3], 0.0f);
    // From row two of b: 1 x 1 + 0 x 0 = 1. In the opposite order the origin would stay put under
    // the rotation and end at (1, 0, 0).
    EXPECT_FLOAT_EQ(out.m[7], 1.0f);
    EXPECT_EQ(out.m[12], 7.0f);  // last row untouched
}

}  // namespace
