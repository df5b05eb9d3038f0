// Flare textures from their falloff formulas, and lens flares drawn along the line through the viewport centre.
#include "render/tests/draw2d_support.h"
#include "render/v3d_camera.h"
#include "render/v3d_flare.h"

using namespace gfx;
using namespace rtest;

namespace {

class FlareTest : public Draw2DTest {
protected:
    // The alpha bytes of a 32 x 32 A8R8G8B8 texture filled with 0xAB first, then given the kind.
    std::vector<uint8_t> Make(int kind, int width = 32, int height = 32) {
        V3DTEXTURE* t = Texture(width, height);
        void* bits = nullptr;
        int pitch = 0;
        EXPECT_EQ(V3D_LockTexture(t, 0, 0, &bits, &pitch, nullptr), 1);
        for (int y = 0; y < height; ++y)
            memset(static_cast<uint8_t*>(bits) + y * pitch, 0xAB, size_t(width) * 4);
        V3D_UnlockTexture(t, 0, 0);
        V3D_MakeFlareTexture(kind, t);
        std::vector<uint8_t> alpha;
        EXPECT_EQ(V3D_LockTextureRead(t, 0, 0, &bits, &pitch), 1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                alpha.push_back(static_cast<uint8_t*>(bits)[y * pitch + x * 4 + 3]);
        V3D_UnlockTexture(t, 0, 0);
        return alpha;
    }
};

TEST_F(FlareTest, FalloffKindsFadeAtTheRim) {
    auto glow = Make(V3D_FLARE_GLOW);
    EXPECT_EQ(glow[16 * 32 + 16], 255);
    EXPECT_EQ(glow[0], 0);
    EXPECT_NEAR(glow[16 * 32 + 24], 63, 1);  // f = 0.5: 255 x 0.25 truncated
    EXPECT_EQ(glow[16 * 32 + 0], 0);         // f = 1: the rim fade has reached its middle, (1 - f)^2 is 0
    auto invglow = Make(V3D_FLARE_INVGLOW);
    EXPECT_EQ(invglow[16 * 32 + 16], 0);
    EXPECT_NEAR(invglow[16 * 32 + 24], 127, 1);
    auto circle = Make(V3D_FLARE_CIRCLE);
    EXPECT_EQ(circle[16 * 32 + 16], 255);
    EXPECT_EQ(circle[16 * 32 + 1], 255);  // f = 15/16, inside 0.99
    EXPECT_EQ(circle[0], 0);
    auto ring = Make(V3D_FLARE_RING);
    EXPECT_EQ(ring[16 * 32 + 16], 0);
    EXPECT_EQ(ring[16 * 32 + 28], 0);       // f = 0.75, inside 0.8
    EXPECT_NEAR(ring[16 * 32 + 2], 80, 1);  // f = 0.875: (1 - 0.025 / 0.1)^4 x 255
    // RAYS and unknown kinds leave the texture as it was; the white texel colour is written with the pattern.
    for (int kind : {int(V3D_FLARE_RAYS), 7, -1})
        EXPECT_EQ(Make(kind)[0], 0xAB) << kind;
}

TEST_F(FlareTest, NonSquareTextureKeepsItsCircleTopLeft) {
    auto a = Make(V3D_FLARE_CIRCLE, 32, 16);
    EXPECT_EQ(a[8 * 32 + 8], 255);  // centre (8, 8)
    EXPECT_EQ(a[8 * 32 + 24], 0);   // right half outside the circle
}

TEST_F(FlareTest, ElementsLieAlongTheLineAndTheBlendIsRestored) {
    V3DCAMERA cam{};
    for (int i = 0; i < 4; ++i)
        cam.viewProj.m[5 * i] = 1.0f;
    cam.vpCentreX = 400, cam.vpHalfWidth = 400, cam.vpCentreY = 300, cam.vpHalfHeight = 300;
    V3DTEXTURE* t = Texture(8, 8);
    V3DFLARE* flare = V3D_FlareCreate();
    V3D_FlareAddElement(flare, t, 10, 1.0f, 255, 0, 0, 200);
    V3D_FlareAddElement(flare, t, 5, -1.0f, 0, 255, 0, 255);
    V3D_FlareAddElement(flare, t, 0.5f, 0.0f, 0, 0, 255, 255);  // below a pixel: dropped
    V3D_FlareAddElement(flare, nullptr, 5, 0.0f, 0, 0, 255, 255);
    ASSERT_EQ(flare->elements->count, 2);
    V3D_SetBlendMode(0);
    const int32_t before = V3D_GetBlendMode();
    const float light[3] = {0.5f, 0.5f, 0.5f};  // screen offset (200, -150) from the centre
    V3D_FlareDraw(&cam, light, flare, 0);
    EXPECT_EQ(V3D_GetBlendMode(), before);
    auto v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[0].x, 589.5f);
    EXPECT_FLOAT_EQ(v[0].y, 139.5f);
    EXPECT_EQ(v[0].diffuse, 0xC8FF0000u);
    EXPECT_FLOAT_EQ(v[6].x, 194.5f);  // mirrored through the centre: 400 - 200 - 5
    EXPECT_FLOAT_EQ(v[6].y, 444.5f);
    // On the edge of the view it is still drawn; beyond the far plane only with the switch.
    const float edge[3] = {1.0f, 0, 0.5f}, far[3] = {0, 0, 2.0f};
    V3D_FlareDraw(&cam, edge, flare, 0);
    EXPECT_EQ(Drawn().size(), 12u);
    V3D_FlareDraw(&cam, far, flare, 0);
    EXPECT_TRUE(Drawn().empty());
    V3D_FlareDraw(&cam, far, flare, 1);
    EXPECT_EQ(Drawn().size(), 12u);
    V3D_FlareFree(flare);
}

TEST(FlareMath, SmoothStepAndRounding) {
    EXPECT_EQ(V3D_SmoothStep(0.99f, 0.5f, 1.01f), 0.0f);
    EXPECT_EQ(V3D_SmoothStep(0.99f, 1.01f, 1.01f), 1.0f);
    EXPECT_FLOAT_EQ(V3D_SmoothStep(0.0f, 0.5f, 1.0f), 0.5f);
    EXPECT_EQ(V3D_RoundToInt(2.5f), 2);  // to nearest even by default
    EXPECT_EQ(V3D_RoundToInt(-1.6f), -2);
}

}  // namespace
