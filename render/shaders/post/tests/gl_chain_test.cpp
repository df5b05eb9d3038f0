// The whole world chain on the OpenGL backend with the start-up's targets at 64 x 64: a white quad on dark ground
// with its depth, glare, occlusion mode 7, depth of field, fog and an identity colour table, against the passes' CPU
// references chained as the frame runs them.
#include "render/shaders/post/tests/gl_post_reference.h"

namespace {

using namespace glpost;

class GLChainTest : public GLPostTest {
protected:
    // The scene: a white quad over columns 20..43, rows 24..47 on dark ground; the top eight rows are sky.
    static Img Scene() {
        Img img(kW, kH, {0.15, 0.12, 0.1, 1});
        for (int y = 24; y < 48; ++y)
            for (int x = 20; x < 44; ++x)
                img.at(x, y) = {1, 1, 1, 1};
        return img.Quantised();
    }
    static std::vector<float> Depths() {
        std::vector<float> d(size_t(kW * kH));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                d[size_t(y * kW + x)] = y < 8 ? 0.0f : (x >= 20 && x < 44 && y >= 24 && y < 48) ? 0.004f : 0.02f;
        return d;
    }
    // An identity colour table of n^3 texels.
    V3DTEXTURE* IdentityTable(int n) {
        V3DTEXTURE* lut = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        textures_.push_back(lut);
        EXPECT_EQ(V3D_CreateVolumeTextureData(lut, n, n, n), 1);
        void* bits = nullptr;
        int pitch = 0, slice = 0;
        EXPECT_EQ(V3D_LockTexture(lut, 0, 0, &bits, &pitch, &slice), 1);
        for (int b = 0; b < n; ++b)
            for (int g = 0; g < n; ++g)
                for (int r = 0; r < n; ++r) {
                    const auto level = [&](int i) { return uint32_t(std::lround(i * 255.0 / (n - 1))); };
                    const uint32_t texel = 0xFF000000u | level(r) << 16 | level(g) << 8 | level(b);
                    memcpy(static_cast<uint8_t*>(bits) + b * slice + g * pitch + 4 * r, &texel, 4);
                }
        V3D_UnlockTexture(lut, 0, 0);
        return lut;
    }
};

TEST_F(GLChainTest, WorldChainEqualsThePassesReferencesChained) {
    const Img scene = Scene();
    const std::vector<float> depths = Depths();
    auto depthAt = [&](int x, int y) {
        return double(depths[size_t(std::clamp(y, 0, kH - 1) * kW + std::clamp(x, 0, kW - 1))]);
    };
    PostFxFrame frame{};
    frame.graphicsFlags = 0x20;
    frame.glareThreshold = -0.7f;
    frame.hasScene = 1;
    frame.sceneFlags = 1 << 16;
    frame.sceneDepth = FloatTexture(kW, kH, depths);
    frame.colourTable = IdentityTable(2);
    g_aoMode = 7;
    g_dofOn = 1;
    const float fog[3] = {0.5f, 0.55f, 0.6f};
    PostFX_SetFog(&camera_, fog, -2.0f);
    // The first frame starts the table's fade; the second, three seconds on, applies it whole.
    Show(scene);
    PostFX_RunWorldChain(&camera_, &frame, 0.0f);
    Show(scene);
    PostFX_RunWorldChain(&camera_, &frame, 3.0f);
    const Img drawn = ReadBack();
    g_aoMode = 0;
    g_dofOn = 0;

    // Glare: the bright pass and five blurs.
    const Img glare = Blur4(BrightPass(scene, kW / 2, kH / 2, 0.7), 5, 0.31);
    // The colour table, sampled at the colour without a half-texel correction: per axis clamp(2c - 0.5, 0, 1).
    Img graded = scene;
    for (Rgba& p : graded.px)
        for (int c = 0; c < 3; ++c)
            p[size_t(c)] = std::clamp(2 * p[size_t(c)] - 0.5, 0.0, 1.0);
    graded = graded.Quantised();
    // Occlusion mode 7: the "New" occlusion at full size, the horizontal blur, then the vertical blur times the scene.
    const Img ao =
        NewOcclusion([&](double u, double v) { return depthAt(int(std::floor(u * kW)), int(std::floor(v * kH))); }, kW,
                     kH, 10.0, 0.01, 0.3, 1.0, 2.0);
    const Img across = OcclusionBlur(ao, depthAt, 1, 0, nullptr);
    const Img occluded = OcclusionBlur(across, depthAt, 0, 1, &graded);
    // Depth of field: the work copy blurred four times, mixed over the sharp image by distance.
    const Img blurred = Blur4(occluded, 4, 0.25);
    Img focused(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double d = depthAt(x, y), off = std::max(std::fabs(d * 8000 - 30) - 20, 0.0);
            const double b = d == 0 ? 0 : 0.3 * std::clamp(off / 60, 0.0, 1.0);
            for (int c = 0; c < 3; ++c)
                focused.at(x, y)[size_t(c)] =
                    b * blurred.clamped(x, y)[size_t(c)] + (1 - b) * occluded.clamped(x, y)[size_t(c)];
        }
    const Img expected = FinalFog(focused.Quantised(), glare, depthAt, cornersWorld_, fog, -2.0 / 1000.0);
    EXPECT_TRUE(SameRgb(drawn, expected, 3.0));
    // The chain did something: the quad's edge glows into the ground, the far ground is fogged.
    EXPECT_GT(drawn.clamped(18, 30)[0], scene.clamped(18, 30)[0] + 0.05);
}

TEST_F(GLChainTest, WithoutTheGlareTargetTheImageStaysAsDrawn) {
    const Img scene = Scene();
    V3D_ReleaseTexture(g_postGlare);
    for (V3DTEXTURE*& t : ordered_)
        if (t == g_postGlare)
            t = nullptr;
    g_postGlare = nullptr;  // as if the device had refused it
    PostFxFrame frame{};
    frame.graphicsFlags = 0x20;
    frame.hasScene = 1;
    Show(scene);
    PostFX_RunWorldChain(&camera_, &frame, 0.1f);
    EXPECT_TRUE(SameRgb(ReadBack(), scene, 0.0));
}

}  // namespace
