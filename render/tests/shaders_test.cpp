// Shader creation checks, deferred selection, dirty constant ranges and software/hardware vertex processing.
#include "render/tests/render_test_support.h"

using namespace gfx;
using namespace rtest;

namespace {

// Drives the vertex and pixel shader calls on a simulated adapter and compares the device calls
// that the recording backend logs. OpenWith() comes first, since it opens the context and makes
// the vertex buffer that Draw() uses. Selecting a shader or setting constants only notes what is
// wanted; Draw() is the point where the differences go to the device, so the expected logs follow
// the draws and not the setters.
class ShaderTest : public DeviceTest {
protected:
    // The adapter list is replaced before Open(), so that the context is created on this one card.
    // The buffer is made after Open() has cleared the log, which is why the tests filter the log
    // by prefix. No test destroys it: TearDown() expects no live objects after V3D_Shutdown().
    void OpenWith(uint32_t vendor, uint32_t vs, uint32_t ps) {
        record::GetMachine().adapters = {record::MakeAdapter(vendor, 0x1, "card", vs, ps)};
        Open();
        vb_ = V3D_CreateVertexBuffer(30, 16, 0, 1, 0);
    }
    void Draw() { V3D_DrawTriangles(vb_, 1); }
    V3DVERTEXBUFFER* vb_ = nullptr;
};

TEST_F(ShaderTest, ConstantsAreCutAtTheLastRegisterAndUploadedOnceAtTheDraw) {
    OpenWith(0x10DE, VertexShaderVersion(3, 0), PixelShaderVersion(3, 0));
    V3DVSHADER* vs = V3D_CreateVertexShader("vs_plain", VertexShaderVersion(1, 1));
    ASSERT_NE(vs, nullptr);
    float values[10][4] = {};
    // The first component is 250 plus the row, so an upload starting at register 250 puts each
    // register's own number into it.
    for (int i = 0; i < 10; ++i)
        values[i][0] = float(250 + i);
    V3D_SetVertexShaderConstants(10, &values[0][0], 250);
    // Widens the dirty range downwards. With 250 to 255 left from the call before, one range from
    // 240 to 255 covers both, including registers 241 to 249 that were not set.
    V3D_SetVertexShaderConstants(1, &values[0][0], 240);
    V3D_SetVertexShaderConstants(1, &values[0][0], 256);  // ignored
    Draw();                                               // no shader wanted: the constants stay dirty
    EXPECT_EQ(Count("SetVertexShaderConstantF"), 0);
    V3D_SetVertexShader(vs);
    Draw();
    Draw();
    // 240 to 255 makes 16 registers in a single upload. The last draw adds nothing but itself,
    // because the upload left the range clean.
    EXPECT_EQ(
        Log({"SetVertexShader", "SetVertexShaderConstantF", "DrawPrimitive"}),
        (std::vector<std::string>{"DrawPrimitive 4 0 1", "SetVertexShader " + Name(vs->shader),
                                  "SetVertexShaderConstantF 240 16", "DrawPrimitive 4 0 1", "DrawPrimitive 4 0 1"}));
    const auto& upload = record::GetLog()[size_t(Find("SetVertexShaderConstantF"))].data;
    float last;
    // A register is four floats, 16 bytes, so register 255 lies 15 registers after the start at
    // 240.
    memcpy(&last, upload.data() + 15 * 16, 4);
    EXPECT_EQ(last, 255.0f);  // register 255 holds value 255; 256 to 259 were dropped
}

TEST_F(ShaderTest, CreationChecksVersionTokens) {
    OpenWith(0x10DE, VertexShaderVersion(2, 0), PixelShaderVersion(2, 0));
    EXPECT_EQ(V3D_CreateVertexShader("vs_plain", PixelShaderVersion(1, 1)), nullptr);
    EXPECT_EQ(V3D_CreateVertexShader(nullptr, VertexShaderVersion(1, 1)), nullptr);
    EXPECT_EQ(V3D_CreatePixelShader("ps_light4", PixelShaderVersion(3, 0)), nullptr);  // above the adapter
    EXPECT_EQ(V3D_CreatePixelShader("ps_light4", VertexShaderVersion(1, 1)), nullptr);
    EXPECT_TRUE(Log({"CreateVertexShader", "CreatePixelShader"}).empty());  // refused without a device call
    // Unlike the pixel shader above, a vertex shader beyond the adapter's version is accepted and
    // marked for software processing: 3.0 exceeds 2.0 here.
    V3DVSHADER* vs3 = V3D_CreateVertexShader("vs_light4", VertexShaderVersion(3, 0));
    V3DVSHADER* vs2 = V3D_CreateVertexShader("vs_dotspec", VertexShaderVersion(2, 0));
    ASSERT_NE(vs3, nullptr);
    EXPECT_EQ(vs3->needsSoftware, 1);
    EXPECT_EQ(vs2->needsSoftware, 0);
    EXPECT_NE(V3D_CreatePixelShader("ps_dotspec", PixelShaderVersion(2, 0)), nullptr);
    // Version 1.1 passes the token checks, so this null comes from the device refusing the
    // creation.
    record::RefuseCalls("CreatePixelShader", 1);
    EXPECT_EQ(V3D_CreatePixelShader("ps_dotspec", PixelShaderVersion(1, 1)), nullptr);
}

TEST_F(ShaderTest, DestroyingTheWantedShaderLeavesTheCurrentOneWanted) {
    OpenWith(0x10DE, VertexShaderVersion(3, 0), PixelShaderVersion(3, 0));
    V3DVSHADER* a = V3D_CreateVertexShader("vs_plain", VertexShaderVersion(1, 1));
    V3DVSHADER* b = V3D_CreateVertexShader("vs_gloss", VertexShaderVersion(1, 1));
    V3D_SetVertexShader(a);
    Draw();
    V3D_SetVertexShader(b);
    // b was selected but never drawn with, so the device still has a. The wanted shader must fall
    // back to a, or the next draw would use a destroyed one.
    V3D_DestroyVertexShader(b);
    record::ClearLog();
    Draw();
    // The trailing space in the prefix keeps SetVertexShaderConstantF entries out of the count.
    EXPECT_EQ(Count("SetVertexShader "), 0);  // a is still current and wanted
    V3D_DestroyVertexShader(a);               // current: the device is told
    EXPECT_EQ(Log({"SetVertexShader "}), (std::vector<std::string>{"SetVertexShader null"}));
}

TEST_F(ShaderTest, MixedDeviceSwitchesSoftwareProcessingPerShader) {
    OpenWith(0x1002, VertexShaderVersion(1, 1), PixelShaderVersion(1, 4));
    V3DVSHADER* hw = V3D_CreateVertexShader("vs_plain", VertexShaderVersion(1, 1));
    V3DVSHADER* sw = V3D_CreateVertexShader("vs_dotspec", VertexShaderVersion(2, 0));
    V3D_SetVertexShader(sw);
    Draw();
    V3D_SetVertexShader(hw);
    Draw();
    V3D_SetVertexShader(nullptr);
    Draw();
    // Software processing goes on before the 2.0 shader is set, and off after the 1.1 shader has
    // replaced it, so the 2.0 shader is not current under hardware processing. The final null
    // needs no switch, as software is already off.
    EXPECT_EQ(Log({"SetVertexShader", "SetSoftwareVertexProcessing"}),
              (std::vector<std::string>{"SetSoftwareVertexProcessing 1", "SetVertexShader " + Name(sw->shader),
                                        "SetVertexShader " + Name(hw->shader), "SetSoftwareVertexProcessing 0",
                                        "SetVertexShader null"}));
}

TEST_F(ShaderTest, ForcedSoftwareKeepsSoftwareProcessing) {
    OpenWith(0x8086, VertexShaderVersion(3, 0), PixelShaderVersion(3, 0));
    V3DVSHADER* hw = V3D_CreateVertexShader("vs_plain", VertexShaderVersion(1, 1));
    V3D_SetVertexShader(hw);
    Draw();
    V3D_SetVertexShader(nullptr);
    Draw();
    // OpenWith() cleared the log, so this counts switches after start-up: neither selecting a
    // shader nor dropping it may change the mode.
    EXPECT_EQ(Count("SetSoftwareVertexProcessing"), 0);
}

TEST_F(ShaderTest, PixelConstantsNeedPixelShaders) {
    OpenWith(0x10DE, VertexShaderVersion(1, 1), PixelShaderVersion(1, 1));
    V3DPSHADER* ps = V3D_CreatePixelShader("ps_plain", PixelShaderVersion(1, 1));
    ASSERT_NE(ps, nullptr);
    float v[16] = {1, 2, 3, 4};
    V3D_SetPixelShaderConstants(1, v, -1);
    V3D_SetPixelShaderConstants(1, v, 31);
    V3D_SetPixelShaderConstants(4, v, 3);
    V3D_SetPixelShader(ps);
    Draw();
    // Register -1 is ignored. Register 31 and registers 3 to 6 merge into 3 to 31, which is 29
    // registers.
    EXPECT_EQ(Log({"SetPixelShader"}),
              (std::vector<std::string>{"SetPixelShader " + Name(ps->shader), "SetPixelShaderConstantF 3 29"}));
    // A second machine within one test: the context is closed before the reset, and OpenWith()
    // then replaces vb_, whose old buffer belonged to the closed context.
    V3D_Shutdown();
    record::Reset();
    OpenWith(0x10DE, VertexShaderVersion(1, 1), 0);
    V3D_SetPixelShaderConstants(1, v, 0);
    EXPECT_EQ(Count("SetPixelShaderConstantF"), 0);
}

}  // namespace
