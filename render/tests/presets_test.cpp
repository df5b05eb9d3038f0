// Fixed-function presets: blending, culling, fog, depth bias, addressing, filters and the texture-stage presets.
#include "render/tests/render_test_support.h"
#include "tools/test_rows.h"

using namespace gfx;
using namespace rtest;

namespace {

class PresetTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
    }
    // Render states are held back until flushed, so this forces them out and returns the
    // SetRenderState calls logged since the last clear.
    static std::vector<std::string> Flushed() {
        V3D_FlushRenderStates();
        return Log({"SetRenderState"});
    }
};

TEST_F(PresetTest, BlendModes) {
    V3D_SetBlendFunc(BLEND_ONE, BLEND_ZERO);
    // The mode packs the source factor into the high byte and the destination into the low one:
    // ONE is 2 and ZERO is 1, hence 0x201.
    EXPECT_EQ(V3D_GetBlendMode(), 0x201);
    EXPECT_EQ(V3D_GetRenderState(RS_ALPHABLENDENABLE), 1u);
    V3D_SetBlendMode(BLEND_SRCALPHA << 8 | BLEND_INVSRCALPHA);
    // The ONE and ZERO pair set first is missing from the log: it was overwritten before the
    // flush, and only the final values are sent.
    EXPECT_EQ(Flushed(),
              (std::vector<std::string>{"SetRenderState 19 5", "SetRenderState 20 6", "SetRenderState 27 1"}));
    V3D_SetBlendMode(0);
    // Mode 0 reads back as 0, yet the device receives factors 2 and 1 with blending off, the same
    // factors that 0x201 stands for.
    EXPECT_EQ(V3D_GetBlendMode(), 0);
    record::ClearLog();
    EXPECT_EQ(Flushed(),
              (std::vector<std::string>{"SetRenderState 19 2", "SetRenderState 20 1", "SetRenderState 27 0"}));
}

TEST_F(PresetTest, AccessorsAndCullCache) {
    EXPECT_EQ(V3D_SetWBuffer(1), uint32_t(ZB_TRUE));
    EXPECT_EQ(V3D_GetWBuffer(), 1);
    // The setter returns the mask in force before the call, here all four channels.
    EXPECT_EQ(V3D_SetColorWrite(0), 0xFu);
    // Alpha comes first in the arguments and lands in the top byte.
    V3D_SetTextureFactor(0x80, 1, 2, 3);
    EXPECT_EQ(V3D_GetRenderState(RS_TEXTUREFACTOR), 0x80010203u);
    V3D_SetCCWStencilFuncAlways();
    EXPECT_EQ(V3D_GetCCWStencilFunc(), uint32_t(CMP_ALWAYS));
    // The cull cache filters even when the render state was changed behind its back.
    V3D_SetRenderState(RS_CULLMODE, CULL_CW);
    // CULL_NONE equals the mode the cache still remembers, so the call is dropped and CULL_CW
    // stays. CULL_CCW below differs from the cached mode and goes through.
    V3D_SetCullMode(CULL_NONE);
    EXPECT_EQ(V3D_GetRenderState(RS_CULLMODE), uint32_t(CULL_CW));
    V3D_SetCullMode(CULL_CCW);
    EXPECT_EQ(V3D_GetRenderState(RS_CULLMODE), uint32_t(CULL_CCW));
    V3D_SetWireframe(1);
    EXPECT_EQ(V3D_GetRenderState(RS_FILLMODE), uint32_t(FILL_WIREFRAME));
}

TEST_F(PresetTest, FogAndDepthBias) {
    EXPECT_EQ(V3D_SetFog(1.0f, 0.5f, 0.0f, 10.0f, 265.0f, 1, 2), 1);
    float start, end;
    double scale;
    V3D_GetFogDistances(&start, &end, &scale);
    // The fog spans 265 - 10 = 255 units, so a scale onto 255 steps is exactly 1.
    EXPECT_EQ(scale, 1.0);
    // Colour components are truncated, not rounded: 0.5 x 255 = 127.5 becomes 0x7F.
    EXPECT_EQ(V3D_GetRenderState(RS_FOGCOLOR), 0xFFFF7F00u);
    EXPECT_EQ(V3D_GetRenderState(RS_FOGEND), 0x43848000u);  // 265.0f
    EXPECT_EQ(V3D_GetFogVertexMode(), uint32_t(FOG_LINEAR));
    V3D_DisableFog();
    V3D_GetFogDistances(&start, &end, &scale);
    // Disabled fog is moved far away but keeps a span of 1, so end minus start does not become
    // zero.
    EXPECT_EQ(start, 1000000.0f);
    EXPECT_EQ(end, 1000001.0f);
    EXPECT_EQ(scale, 1.0);  // kept from the last fog
    V3D_SetDepthBias(1);
    // Float states are stored as their bit patterns in 32-bit words; this one is 1.0f.
    EXPECT_EQ(V3D_GetRenderState(RS_SLOPESCALEDEPTHBIAS), 0x3F800000u);
    EXPECT_EQ(V3D_GetRenderState(RS_DEPTHBIAS), 0xB8D1B717u);  // -0.0001f
    V3D_SetDepthBias(0);
    EXPECT_EQ(V3D_GetRenderState(RS_DEPTHBIAS), 0u);
}

TEST_F(PresetTest, AddressingWord) {
    EXPECT_EQ(V3D_SetTextureAddressing(0), 0);  // already 0
    V3D_ClampTextureStage(2);
    // Stage s uses bits 2s and 2s + 1 for U and V and bit 16 + s for W. Stage 2 therefore sets
    // bits 4, 5 and 18: 0x30 + 0x40000.
    EXPECT_EQ(V3D_GetTextureAddressing(), 0x40030u);
    EXPECT_EQ(Log(),
              (std::vector<std::string>{"SetSamplerState 2 3 3", "SetSamplerState 2 1 3", "SetSamplerState 2 2 3"}));
    V3D_ClampTextureU(0);
    V3D_WrapTextureStage(2);
    // Wrapping stage 2 clears its three bits and leaves bit 0, the U clamp of stage 0.
    EXPECT_EQ(V3D_GetTextureAddressing(), 0x1u);
    V3D_SetTextureAddressing(0);
    for (int s = 0; s < 8; ++s)
        for (uint32_t st : {uint32_t(SAMP_ADDRESSU), uint32_t(SAMP_ADDRESSV), uint32_t(SAMP_ADDRESSW)})
            EXPECT_EQ(V3D_GetSamplerState(s, st), uint32_t(TADDRESS_WRAP));
}

TEST_F(PresetTest, FilterSwitches) {
    V3D_SetAnisotropy(32, 1);  // the adapter allows 16
    EXPECT_EQ(V3D_GetAnisotropy(1), 16);
    EXPECT_EQ(V3D_GetSamplerState(1, SAMP_MINFILTER), uint32_t(TEXF_ANISOTROPIC));
    EXPECT_EQ(V3D_GetSamplerState(1, SAMP_MAXANISOTROPY), 16u);
    // Switching the filter off must also undo the anisotropy set above, so the maximum goes back
    // to 1.
    V3D_SetTextureFilter(1, 0);
    EXPECT_EQ(V3D_GetSamplerState(1, SAMP_MINFILTER), uint32_t(TEXF_POINT));
    EXPECT_EQ(V3D_GetSamplerState(1, SAMP_MIPFILTER), uint32_t(TEXF_POINT));
    EXPECT_EQ(V3D_GetSamplerState(1, SAMP_MAXANISOTROPY), 1u);
    // The request is limited at the lower end too: 0 is raised to 1.
    V3D_SetAnisotropy(0, 2);
    EXPECT_EQ(V3D_GetAnisotropy(2), 1);
    V3D_SetMipFilter(3, 0);
    // A mip filter of 0 gives NONE, whereas SetTextureFilter with 0 gave POINT for the mip levels.
    EXPECT_EQ(V3D_GetSamplerState(3, SAMP_MIPFILTER), uint32_t(TEXF_NONE));
    // Stage 9 lies beyond the eight stages and reads as 0.
    EXPECT_EQ(V3D_GetTrilinear(9), 0);
    // A negative index asks for generated coordinates: -2 on stage 2 is sent as 131074, which is
    // 0x20000 + 2. An index from 0 up, such as the 1 below, is sent unchanged.
    V3D_SetTexCoordIndex(2, -2);
    V3D_SetTexCoordIndex(3, 1);
    EXPECT_EQ(Log({"SetTextureStageState"}),
              (std::vector<std::string>{"SetTextureStageState 2 11 131074", "SetTextureStageState 3 11 1"}));
}

struct PresetCase {
    const char* name;
    void (*preset)();
    std::vector<std::string> calls;  // stage-state and texture calls, starting from the start-up stage values
};

// The numbers in a call are stage, state and value. Modulate needs just two calls because only its
// second colour and alpha arguments, states 3 and 6, differ from the start-up values.
const PresetCase kTexBlendPresetsCases[] = {
    PresetCase{"Modulate", V3D_TexBlend_Modulate, {"SetTextureStageState 0 3 0", "SetTextureStageState 0 6 0"}},
    PresetCase{"ModulateNormalCoords",
               V3D_TexBlend_ModulateNormalCoords,
               {"SetTextureStageState 0 11 65536", "SetTextureStageState 0 3 0", "SetTextureStageState 0 6 0"}},
    PresetCase{"ModulateTwoTextures2X",
               V3D_TexBlend_ModulateTwoTextures2X,
               {"SetTextureStageState 0 3 0", "SetTextureStageState 0 6 0", "SetTextureStageState 1 1 5",
                "SetTextureStageState 1 5 1", "SetTextureStageState 1 6 0", "SetTextureStageState 1 4 2"}},
    PresetCase{"DotProductAdd",
               V3D_TexBlend_DotProductAdd,
               {"SetTextureStageState 0 3 0", "SetTextureStageState 0 1 24", "SetTextureStageState 0 5 1",
                "SetTextureStageState 0 6 0", "SetTextureStageState 0 4 2", "SetTextureStageState 1 11 0",
                "SetTextureStageState 1 1 7", "SetTextureStageState 1 5 1", "SetTextureStageState 1 6 3",
                "SetTextureStageState 1 4 2"}},
    PresetCase{"TextureModulate2XCameraPosition",
               V3D_TexBlend_TextureModulate2XCameraPosition,
               {"SetTextureStageState 0 3 0", "SetTextureStageState 0 1 2", "SetTextureStageState 0 6 0",
                "SetTextureStageState 1 1 5", "SetTextureStageState 1 5 1", "SetTextureStageState 1 6 0",
                "SetTextureStageState 1 4 2", "SetTextureStageState 2 11 131072", "SetTextureStageState 2 1 5",
                "SetTextureStageState 2 5 1", "SetTextureStageState 2 6 0", "SetTextureStageState 2 4 2"}},
    PresetCase{"BlendTextureAlpha",
               V3D_TexBlend_BlendTextureAlpha,
               {"SetTextureStageState 0 3 0", "SetTextureStageState 0 1 2", "SetTextureStageState 0 6 0",
                "SetTextureStageState 0 4 2", "SetTextureStageState 1 1 13"}}};

// The check is a public method so that the lambda in the test below can call it on a fixture
// created for one row.
class TexBlendPresetsRow : public PresetTest {
public:
    void SendsTheStageSettings(const PresetCase& param) {
        param.preset();
        // The space after SetTexture keeps that prefix from matching SetTextureStageState. No row
        // expects a SetTexture call, since unbinding an empty stage sends nothing.
        EXPECT_EQ(Log({"SetTextureStageState", "SetTexture "}), param.calls);
    }
};

TEST(TexBlendPresets, SendsTheStageSettings) {
    for (const PresetCase& param : kTexBlendPresetsCases) {
        SCOPED_TRACE(param.name);
        // A new fixture per row is essential: on a shared device the cache would still hold the
        // previous preset's values and filter out calls the row expects.
        testrows::OnFreshFixture<TexBlendPresetsRow>(
            [&](TexBlendPresetsRow& row) { row.SendsTheStageSettings(param); });
    }
}

// Expected calls are written from the preset table, in the order colour arguments, colour operation, alpha arguments,
// alpha operation; states equal to the start-up values are filtered by the cache (stage 0: MODULATE of texture and
// current, TCI 0; stages 1-7: DISABLE, TCI = stage).

TEST_F(PresetTest, PresetsUnbindTheirStages) {
    const V3DFORMAT* f = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    V3DTEXTURE* t[4];
    // Stages 0 to 3 must really hold textures, as unbinding shows up in the log only where
    // something was bound.
    for (int s = 0; s < 4; ++s) {
        t[s] = V3D_NewTexture(f);
        V3D_CreateTextureData(t[s], 4, 4, 1, 1);
        V3D_SetTexture(t[s], s);
    }
    V3D_TexBlend_ModulateTwoTextures();  // unbinds 2 and 3
    EXPECT_NE(V3D_GetStage0Texture(), nullptr);
    record::ClearLog();
    V3D_TexBlend_DiffuseAlphaThreeTextures();  // unbinds 3 only (already unbound)
    EXPECT_TRUE(Log({"SetTexture "}).empty());
    V3D_TexBlend_Modulate();  // unbinds 1, 2, 3
    // Stages 2 and 3 were emptied by the first preset, so only stage 1 still produces a call.
    EXPECT_EQ(Log({"SetTexture "}), (std::vector<std::string>{"SetTexture 1 null"}));
    record::ClearLog();
    V3D_TexBlend_ModulateAllStages();
    // Stage 7 starts out disabled, so both of its operations change to modulate, while its
    // arguments already match and are filtered.
    EXPECT_EQ(Log({"SetTextureStageState 7"}),
              (std::vector<std::string>{"SetTextureStageState 7 1 4", "SetTextureStageState 7 4 4"}));
}

}  // namespace
