// Transforms, viewport and screen rectangle, clears, depth surfaces and render textures.
#include <cmath>

#include "render/tests/render_test_support.h"

using namespace gfx;
using namespace rtest;

namespace {

// Drives the engine's matrix, clear, render target and cube face calls, then compares the recorded
// device calls and the getters with expected values. The fixture opens the device before each
// test, so the log a test reads holds only calls made after that. Expected strings carry the
// device's own numbers for states and flags, so a dropped, repeated or reordered call changes the
// list. The cube face test is pure arithmetic and reads no log.
class TransformTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
    }
};

TEST_F(TransformTest, ProjectionIsFilteredWorldIsNotAndBothAreTransposed) {
    V3DMATRIX m = V3D_IdentityMatrix;
    m.m[3] = 5;  // translation x in the engine's column-vector layout
    V3D_SetProjectionMatrix(&m);
    V3D_SetProjectionMatrix(&m);
    V3D_SetWorldMatrix(&m);
    V3D_SetWorldMatrix(&m);
    // Four calls leave three entries: the repeated projection is swallowed, while the repeated
    // world matrix is sent again.
    EXPECT_EQ(Log({"SetTransform"}),
              (std::vector<std::string>{"SetTransform 3", "SetTransform 256", "SetTransform 256"}));
    float sent[16];
    // Entry 0 is the first projection call; its data is 16 floats, 64 bytes.
    memcpy(sent, record::GetLog()[0].data.data(), 64);
    EXPECT_EQ(sent[12], 5.0f);  // the device gets the transpose: row 3, column 0
    EXPECT_EQ(sent[3], 0.0f);
}

TEST_F(TransformTest, TextureMatrixFlagsAndNoOpWhenDisabled) {
    V3D_SetTextureMatrix(0, nullptr, 1, 2);  // flags already 0: nothing
    EXPECT_TRUE(Log().empty());
    V3D_SetTextureMatrix(1, &V3D_IdentityMatrix, 1, 3);
    EXPECT_EQ(V3D_GetTextureTransformFlags(1), TTFF_PROJECTED | TTFF_COUNT3);
    // A count of 3 gave TTFF_COUNT3 above; 7 falls back to TTFF_COUNT2, and the first argument 0
    // drops the projected bit.
    V3D_SetTextureMatrix(0, &V3D_IdentityMatrix, 1, 7);
    EXPECT_EQ(V3D_GetTextureTransformFlags(1), TTFF_COUNT2);
    V3D_SetTextureMatrix(0, nullptr, 1, 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"SetTextureStageState 1 24 259", "SetTransform 17",
                                               "SetTextureStageState 1 24 2", "SetTransform 17",
                                               "SetTextureStageState 1 24 0", "SetTransform 17"}));
}

TEST_F(TransformTest, ClearColourPackingAndStencilDroppedWithoutStencilBits) {
    V3D_SetClearColor(1.0f, 0.5f, 0.25f, 1.0f);
    float r, g, b, a;
    V3D_GetClearColor(&r, &g, &b, &a);
    // Channels are truncated to bytes: 0.5 x 255 = 127.5 becomes 127 (0x7F) and 0.25 becomes 63
    // (0x3F), hence 0xFFFF7F3F below.
    EXPECT_FLOAT_EQ(g, 127.0f / 255.0f);
    V3D_Clear(1, 1, 1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Clear 0x7 0xFFFF7F3F 1 0"}));
    EXPECT_EQ(V3D_GetRenderState(RS_STENCILREF), 0u);
    V3D_Shutdown();
    // Emptied between shutdown and reopening, so the last comparison sees only the second device.
    // Its colour 0x00000000 shows that the clear colour did not survive the restart.
    record::Reset();
    Open(0, V3D_FMT_D24X8);
    V3D_Clear(0, 0, 1);  // nothing left to clear
    V3D_Clear(0, 1, 1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Clear 0x2 0x00000000 1 0"}));
}

TEST_F(TransformTest, RenderTexturesShareDepthAndRestoreTheScreen) {
    V3D_SetViewport(10, 20, 300, 200);
    const V3DFORMAT* f = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    V3DTEXTURE* t1 = V3D_CreateRenderTexture(f, 256, 128, 0);
    V3DTEXTURE* t2 = V3D_CreateRenderTexture(f, 256, 128, 1);
    ASSERT_NE(t1, nullptr);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t2->faces, 0);
    EXPECT_EQ(t2->flags, V3D_TEX_RENDERTARGET | V3D_TEX_AUTOMIPMAP);
    EXPECT_EQ(t1->byteSize, 256 * 128 * 4);
    EXPECT_EQ(V3D_SetRenderTargetWithDepth(t1), 1);
    EXPECT_EQ(V3D_SetRenderTargetWithDepth(t2), 1);
    EXPECT_EQ(Count("CreateDepthStencilSurface"), 1);  // one surface of that size serves both
    int w, h;
    V3D_GetRenderTargetSize(&w, &h);
    EXPECT_EQ(w, 256);
    V3D_SetRenderTarget(nullptr);
    V3D_SetDepthSurface(nullptr);
    int left, right, top, bottom;
    V3D_GetScreenRect(&left, &right, &top, &bottom);
    // The viewport set at the start is back: right is 10 + 300 and bottom is 20 + 200.
    EXPECT_EQ((std::vector<int>{left, right, top, bottom}), (std::vector<int>{10, 310, 20, 220}));
    V3D_GetRenderTargetSize(&w, &h);
    EXPECT_EQ(w, 800);
    // No depth format at all: the target stays set and the call answers 0.
    record::GetMachine().adapters[0].depthFormats.clear();
    // A new size, so the 256 x 128 depth surface made earlier does not answer for it.
    V3DTEXTURE* t3 = V3D_CreateRenderTexture(f, 64, 64, 0);
    EXPECT_EQ(V3D_SetRenderTargetWithDepth(t3), 0);
    V3D_GetRenderTargetSize(&w, &h);
    EXPECT_EQ(w, 64);
    V3D_SetRenderTarget(nullptr);
    record::RefuseCalls("CreateTexture", 1);
    EXPECT_EQ(V3D_CreateRenderTexture(f, 64, 64, 0), nullptr);
}

TEST_F(TransformTest, CubeFaceDirections) {
    struct Case {
        int face;
        float u, v;
        float x, y, z;
    };
    const float k = 1.0f / std::sqrt(3.0f);
    // The centre of a face gives its axis. A corner gives three components of equal size, so each
    // is 1/sqrt(3) after normalising. Face 9 does not exist and reads as +x whatever u and v are.
    const Case cases[] = {{0, 0.5f, 0.5f, 1, 0, 0},  {1, 0.5f, 0.5f, -1, 0, 0}, {2, 0.5f, 0.5f, 0, 1, 0},
                          {3, 0.5f, 0.5f, 0, -1, 0}, {4, 0.5f, 0.5f, 0, 0, 1},  {5, 0.5f, 0.5f, 0, 0, -1},
                          {0, 0, 0, k, k, k},        {4, 1, 1, k, -k, k},       {9, 0.3f, 0.1f, 1, 0, 0}};
    for (const Case& c : cases) {
        float d[3];
        V3D_CubeFaceDirection(c.face, c.u, c.v, d);
        EXPECT_NEAR(d[0], c.x, 1e-6) << c.face;
        EXPECT_NEAR(d[1], c.y, 1e-6) << c.face;
        EXPECT_NEAR(d[2], c.z, 1e-6) << c.face;
    }
}

}  // namespace
