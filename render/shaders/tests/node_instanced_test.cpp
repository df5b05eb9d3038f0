// Instanced node drawing on the recording device: one instanced draw per part with a material, the stream
// frequencies, culling per material, the constants, and every touched state restored (also without instancing).
#include <cstring>

#include "render/material.h"
#include "render/shaders/tests/shaders_test_support.h"
#include "render/shaders/v3d_instanced.h"

namespace {

class NodeInstancedTest : public stest::ShadersTest {
protected:
    void TearDown() override {
        V3D_ShutdownNodeInstanced();
        if (instances_)
            V3D_DestroyVertexBuffer(instances_);
        for (V3DMATERIAL* m : materials_)
            V3D_FreeMaterial(m);
        delete[] node_.parts;
        ShadersTest::TearDown();
    }
    // Opens a context whose vertex shader version decides instancing (3.0 has it, 2.0 not).
    void OpenWith(uint32_t vsVersion) {
        gfx::record::GetMachine().adapters = {
            gfx::record::MakeAdapter(0x10DE, 0x1, "card", vsVersion, gfx::PixelShaderVersion(3, 0))};
        Open();
        camera_ = V3DCAMERA{};
        camera_.view = camera_.proj = V3D_IdentityMatrix;
        camera_.lookDir[2] = 1;
        instances_ = V3D_CreateVertexBuffer(29, 16, 0, 1, 0);  // four float4 rows an instance
        // Parts: two-sided, without material, plain.
        node_.partCount = 3;
        node_.parts = new V3DMESHPART[3];
        const uint32_t flags[3] = {V3D_MAT_TWOSIDED, 0, 0};
        for (int p = 0; p < 3; ++p) {
            node_.parts[p] = *Part(p + 1);
            V3DMATERIAL* m = p == 1 ? nullptr : V3D_NewMaterial(nullptr);
            if (m) {
                m->flags = flags[p];
                m->diffuse[0] = 0.5f;
                materials_.push_back(m);
            }
            node_.parts[p].material = m;
        }
        V3D_SetCullMode(gfx::CULL_CCW);
        V3D_SetBlendFunc(gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA);
        V3D_SetAlphaTest(1);
        V3D_SetAlphaFunc(5);
        V3D_SetZWrite(0);
        V3D_SetTextureAddressing(3);
        V3D_FlushRenderStates();
        gfx::record::ClearLog();
    }
    void ExpectStatesRestored() {
        EXPECT_EQ(V3D_GetCullMode(), gfx::CULL_CCW);
        EXPECT_EQ(V3D_GetBlendMode(), int32_t(gfx::BLEND_INVSRCALPHA | gfx::BLEND_SRCALPHA << 8));
        EXPECT_EQ(V3D_GetAlphaTest(), 1u);
        EXPECT_EQ(V3D_GetAlphaFunc(), 5u);
        EXPECT_EQ(V3D_GetZWrite(), 0u);
        EXPECT_EQ(V3D_GetTextureAddressing(), 3u);
    }

    V3DNODE node_{};
    V3DCAMERA camera_{};
    V3DVERTEXBUFFER* instances_ = nullptr;
    std::vector<V3DMATERIAL*> materials_;
};

TEST_F(NodeInstancedTest, EachPartWithAMaterialIsDrawnOnceForAllInstances) {
    OpenWith(gfx::VertexShaderVersion(3, 0));
    V3D_SetSunColor(255, 0, 0);
    V3D_DrawNodeInstanced(&node_, &camera_, instances_, 16);
    const auto draws = rtest::Log({"DrawIndexedPrimitive"});
    ASSERT_EQ(draws.size(), 2u);  // the part without material is skipped
    // Stream 0 repeats the indexed data 16 times, stream 1 advances once an instance; both are reset afterwards.
    EXPECT_EQ(rtest::Log({"SetStreamSourceFreq"}),
              (std::vector<std::string>{"SetStreamSourceFreq 0 0x40000010", "SetStreamSourceFreq 1 0x80000001",
                                        "SetStreamSourceFreq 0 0x1", "SetStreamSourceFreq 1 0x1",
                                        "SetStreamSourceFreq 0 0x40000010", "SetStreamSourceFreq 1 0x80000001",
                                        "SetStreamSourceFreq 0 0x1", "SetStreamSourceFreq 1 0x1"}));
    // The first part draws both faces, the third the default culling again.
    const int first = rtest::Find("DrawIndexedPrimitive"), second = rtest::Find("DrawIndexedPrimitive", first + 1);
    int cullBeforeSecond = -1;
    for (int i = first; i < second; ++i)
        sscanf(gfx::record::GetLog()[size_t(i)].text.c_str(), "SetRenderState 22 %d", &cullBeforeSecond);
    EXPECT_EQ(cullBeforeSecond, V3D_GetDefaultCullMode());
    EXPECT_NE(rtest::Find("SetRenderState 22 1"), -1);
    EXPECT_LT(rtest::Find("SetRenderState 22 1"), first);
    // c13: the diffuse under the sun's colour, with no self-illumination adjustment of c12.
    const auto c13 = Register("SetVertexShaderConstantF", 13);
    ASSERT_EQ(c13.size(), 4u);
    EXPECT_FLOAT_EQ(c13[0], 0.5f);
    EXPECT_FLOAT_EQ(c13[1], 0.0f);
    EXPECT_EQ(Register("SetVertexShaderConstantF", 0), (std::vector<float>{0.4f, -0.4f, 0.5f, -0.5f}));
    EXPECT_EQ(Register("SetVertexShaderConstantF", 12), (std::vector<float>{0, 0, 0, 1}));
    ExpectStatesRestored();
    V3D_SetSunColor(255, 255, 255);
}

TEST_F(NodeInstancedTest, WithoutInstancingNothingIsDrawnAndNoStateIsLeftChanged) {
    OpenWith(gfx::VertexShaderVersion(2, 0));
    ASSERT_EQ(V3D_HasHardwareInstancing(), 0);
    V3D_DrawNodeInstanced(&node_, &camera_, instances_, 16);
    EXPECT_TRUE(rtest::Log({"Draw"}).empty());
    ExpectStatesRestored();
    // Missing arguments or no instances: not even the program is made.
    V3D_ShutdownNodeInstanced();
    gfx::record::ClearLog();
    V3D_DrawNodeInstanced(&node_, &camera_, instances_, 0);
    V3D_DrawNodeInstanced(&node_, nullptr, instances_, 4);
    V3D_DrawNodeInstanced(&node_, &camera_, nullptr, 4);
    EXPECT_TRUE(rtest::Log({"CreateVertexShader"}).empty());
}

}  // namespace
