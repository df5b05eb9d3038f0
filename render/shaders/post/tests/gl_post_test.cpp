// The screen passes drawn on the OpenGL backend (offscreen, Mesa) against CPU references of their programs over
// small images: the depth copy, the glare's bright pass and blur, the final composite with fog and grading, the
// colour table, the depth of field, the screen-space shadows, the toon outline and the noglow stencil.
#include "platform/gfx/driver_leaks.h"
#include "render/shaders/post/tests/gl_post_reference.h"

#include "render/shaders/v3d_shader.h"

ZX_DRIVER_LEAK_SUPPRESSIONS()

namespace {

using namespace glpost;

class GLPassTest : public GLPostTest {};

TEST_F(GLPassTest, CopyDepthIsExactPerTexel) {
    std::vector<float> depth(size_t(kW * kH));
    for (int i = 0; i < kW * kH; ++i)
        depth[size_t(i)] = float(i + 1) / 8192.0f;
    V3DTEXTURE* source = FloatTexture(kW, kH, depth);
    V3DTEXTURE* full = V3D_CreateRenderTexture(V3D_GetFormatByCode(114), kW, kH, 0);
    textures_.push_back(full);
    PostFX_CopyDepth(source, full);
    auto* copied = static_cast<float*>(V3D_ReadRenderTexture(full, 0, 0, kW, kH));
    ASSERT_NE(copied, nullptr);
    for (int i = 0; i < kW * kH; ++i)
        ASSERT_EQ(copied[i], depth[size_t(i)]) << i;
    V3D_Free(copied);
    // Half size: each texel is one of its 2 x 2 block's (point sampling, no blend of depths).
    PostFX_CopyDepth(source, g_postDepthHalf);
    auto* half = static_cast<float*>(V3D_ReadRenderTexture(g_postDepthHalf, 0, 0, kW / 2, kH / 2));
    ASSERT_NE(half, nullptr);
    for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x < kW / 2; ++x) {
            const float v = half[y * kW / 2 + x];
            bool found = false;
            for (int k = 0; k < 4; ++k)
                found |= v == depth[size_t((2 * y + k / 2) * kW + 2 * x + k % 2)];
            EXPECT_TRUE(found) << x << "," << y << " " << v;
        }
    V3D_Free(half);
}

TEST_F(GLPassTest, GlareBrightPassAndBlur) {
    const Img scene = Pattern(kW, kH);
    Fill(g_postSceneCopy, scene);
    PostFX_GlareBrightPass(-0.7f);
    const Img bright = BrightPass(scene, kW / 2, kH / 2, 0.7);
    EXPECT_TRUE(SameRgb(Read(g_postGlare), bright));
    PostFX_GlareBlur();
    EXPECT_TRUE(SameRgb(Read(g_postGlare), Blur4(bright, 5, 0.31)));
    // Threshold 1: nothing passes.
    PostFX_GlareBrightPass(-1.0f);
    EXPECT_TRUE(SameRgb(Read(g_postGlare), Img(kW / 2, kH / 2)));
}

TEST_F(GLPassTest, FinalCompositeFogsAndGrades) {
    const Img scene = Pattern(kW, kH), glare = Pattern(kW / 2, kH / 2, 0.3);
    Fill(g_postSceneCopy, scene);
    Fill(g_postGlare, glare);
    std::vector<float> depth(size_t(kW * kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            depth[size_t(y * kW + x)] = x < 8 ? 0.0f : float(x) / kW;  // sky on the left
    PostFxFrame frame{};
    frame.sceneDepth = FloatTexture(kW, kH, depth);
    PostFX_SetColourAdjust(300, 50, 110, 120, 30);
    const float fog[3] = {0.2f, 0.4f, 0.6f};
    PostFX_SetFog(&camera_, fog, -3.0f);
    PostFX_Final(&frame, &camera_);
    auto depthAt = [&](int x, int y) { return double(depth[size_t(y * kW + x)]); };
    const Img expected = FinalFog(scene, glare, depthAt, cornersWorld_, fog, -3.0 / 1000.0);
    EXPECT_TRUE(SameRgb(ReadBack(), expected));
    // Without a density the graded program draws: the sky side is unchanged by fog either way.
    PostFX_SetFog(nullptr, nullptr, 0.0f);
    PostFX_Final(&frame, &camera_);
    const Img plain = ReadBack();
    EXPECT_TRUE(SameRgb(plain, [&] {
        Img e(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                e.at(x, y) = Grade(Screen(scene.clamped(x, y), glare.Linear((x + 0.5) / kW, (y + 0.5) / kH)));
        return e.Quantised();
    }()));
}

TEST_F(GLPassTest, IdentityColourTableMatchesTrilinearSampling) {
    const int n = 4;
    V3DTEXTURE* lut = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    textures_.push_back(lut);
    ASSERT_EQ(V3D_CreateVolumeTextureData(lut, n, n, n), 1);
    void* bits = nullptr;
    int pitch = 0, slice = 0;
    ASSERT_EQ(V3D_LockTexture(lut, 0, 0, &bits, &pitch, &slice), 1);
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const uint32_t texel = 0xFF000000u | uint32_t(r * 85) << 16 | uint32_t(g * 85) << 8 | uint32_t(b * 85);
                memcpy(static_cast<uint8_t*>(bits) + b * slice + g * pitch + 4 * r, &texel, 4);
            }
    V3D_UnlockTexture(lut, 0, 0);
    const Img scene = Pattern(kW, kH);
    Fill(g_postSceneCopy, scene);
    EXPECT_EQ(PostFX_ColourTable(nullptr, &camera_, lut, 1.0f), 1);
    // Trilinear sampling of the table at the colour: per axis c x n - 0.5, clamped, the texel value i / 3.
    auto axis = [&](double c) {
        const double f = std::clamp(c * n - 0.5, 0.0, double(n - 1));
        return f / (n - 1);
    };
    Img expected(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Rgba c = scene.clamped(x, y);
            expected.at(x, y) = {axis(c[0]), axis(c[1]), axis(c[2]), 1};
        }
    EXPECT_TRUE(SameRgb(ReadBack(), expected.Quantised()));
}

TEST_F(GLPassTest, DepthOfFieldMixesByDistanceAndKeepsTheSkySharp) {
    const Img sharp = Pattern(kW, kH), blurred = Pattern(kW, kH, 0.2);
    Fill(g_postSceneCopy, sharp);
    Fill(g_postWork, blurred);
    std::vector<float> depth(size_t(kW * kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            depth[size_t(y * kW + x)] = x < 4 ? 0.0f : float(x) * 2.0f / 8000.0f;  // 8 .. 126 units
    V3DTEXTURE* depthTexture = FloatTexture(kW, kH, depth);
    struct Row {
        float focus, full, none, coc;
    };
    for (const Row& row : {Row{30, 20, 80, 0.3f}, Row{60.5f, 10, 10, 0.8f}, Row{30, 20, 80, 0.0f}}) {
        g_dofFocusDistance = row.focus, g_dofFullFocusRange = row.full, g_dofNoFocusRange = row.none;
        g_dofMaxCoc = row.coc;
        PostFX_DepthOfField(depthTexture, &camera_);
        Img expected(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double d = depth[size_t(y * kW + x)],
                             off = std::max(std::fabs(d * 8000 - row.focus) - row.full, 0.0);
                // A no-focus range at or below the full-focus range makes the blur a step.
                double b = row.none > row.full ? std::clamp(off / (row.none - row.full), 0.0, 1.0) : (off > 0 ? 1 : 0);
                b = d == 0 ? 0 : b * row.coc;
                Rgba e{};
                for (int c = 0; c < 3; ++c)
                    e[size_t(c)] = b * blurred.clamped(x, y)[size_t(c)] + (1 - b) * sharp.clamped(x, y)[size_t(c)];
                expected.at(x, y) = e;
            }
        EXPECT_TRUE(SameRgb(ReadBack(), expected.Quantised())) << row.focus << " " << row.none << " " << row.coc;
    }
    g_dofFocusDistance = 30, g_dofFullFocusRange = 20, g_dofNoFocusRange = 80, g_dofMaxCoc = 0.3f;
}

TEST_F(GLPassTest, ScreenSpaceShadowsDarkenToTheStrengthAndFadeAtTheLastSplit) {
    const Img scene(kW, kH, {0.8, 0.6, 0.4, 1});
    Fill(g_postSceneCopy, scene);
    Fill(g_postGlare, Img(kW / 2, kH / 2));
    // A shadow map holding 0.5 everywhere; every cascade maps a position to its centre at light depth z.
    V3DTEXTURE* map = FloatTexture(16, 16, std::vector<float>(256, 0.5f));
    std::vector<float> depth(size_t(kW * kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            depth[size_t(y * kW + x)] = x < 16 ? 0.0f : x < 48 ? 1e-7f : 0.9f;  // sky, near, past the last split
    PostFxFrame frame{};
    frame.sceneDepth = FloatTexture(kW, kH, depth);
    frame.shadowMap = map;
    frame.shadowStrength = 0.6f;
    const float splits[4] = {100, 200, 300, 400};
    memcpy(frame.shadowSplits, splits, sizeof splits);
    PostFX_SetFog(&camera_, nullptr, 0.0f);  // far 1000 for the distances, no fog
    float matrices[64] = {};
    for (auto [z, shade] : {std::pair{0.9f, 0.4}, std::pair{0.1f, 1.0}}) {
        for (int i = 0; i < 4; ++i) {
            matrices[16 * i + 3] = 0.5f;
            matrices[16 * i + 7] = 0.5f;
            matrices[16 * i + 11] = z;
            matrices[16 * i + 15] = 1.0f;
        }
        frame.cascadeMatrix = matrices;
        PostFX_FinalShadowed(&frame, &camera_);
        const Img out = ReadBack();
        for (int x : {2, 20, 40, 60}) {
            const double expected = x >= 16 && x < 48 ? shade : 1.0;
            EXPECT_NEAR(out.clamped(x, 10)[0], std::round(0.8 * expected * 255) / 255, 2.0 / 255) << x << " z " << z;
            EXPECT_NEAR(out.clamped(x, 10)[2], std::round(0.4 * expected * 255) / 255, 2.0 / 255) << x << " z " << z;
        }
    }
    // Without a positive last split nothing is shaded.
    memset(frame.shadowSplits, 0, sizeof frame.shadowSplits);
    PostFX_FinalShadowed(&frame, &camera_);
    EXPECT_NEAR(ReadBack().clamped(20, 10)[0], std::round(0.8 * 255) / 255, 2.0 / 255);
}

TEST_F(GLPassTest, ToonInksDepthStepsAndCreasesOnATestMadeSecondCopy) {
    const Img scene(kW, kH, {0.6, 0.7, 0.8, 1});
    Fill(g_postSceneCopy, scene);
    // Normal (0, 0, 1) everywhere but a crease from row 40 down (normal (1, 0, 0)); depth 0.2 left of column 32,
    // 0.5 from it.
    Img normals(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            normals.at(x, y) =
                y < 40 ? Rgba{0.5, 0.5, 1.0, x < 32 ? 0.2 : 0.5} : Rgba{1.0, 0.5, 0.5, x < 32 ? 0.2 : 0.5};
    g_postSceneCopy2 = Texture(normals);
    PostFX_Toon();
    const Img out = ReadBack();
    g_postSceneCopy2 = nullptr;
    // The line lies on the left of the depth step and above the crease; flat parts keep their colour.
    EXPECT_NEAR(out.clamped(31, 10)[2], 0.0, 1.0 / 255);
    EXPECT_NEAR(out.clamped(10, 39)[2], 0.0, 1.0 / 255);
    for (auto [x, y] : {std::pair{10, 10}, {28, 10}, {34, 10}, {10, 36}, {10, 42}})
        EXPECT_NEAR(out.clamped(x, y)[2], 0.8, 2.0 / 255) << x << "," << y;
}

TEST_F(GLPassTest, NoglowPixelsKeepThePlainSceneCopy) {
    const Img scene = Pattern(kW, kH), glare = Pattern(kW / 2, kH / 2, 0.5);
    Fill(g_postSceneCopy, scene);
    Fill(g_postGlare, glare);
    // Mark the left half in the stencil with 1, as the noglow items do, without touching the colours.
    V3D_SetStencilEnable(1);
    V3D_SetStencilRef(1);
    V3D_SetStencilFunc(gfx::CMP_ALWAYS);
    V3D_SetStencilPass(3);  // replace
    V3D_SetColorWrite(0);
    glscene::Quad(nullptr, 0, 0, kW / 2, kH, 0xFFFFFFFFu);
    V3D_FlushBatch();
    V3D_SetColorWrite(1);
    V3D_SetStencilEnable(0);
    PostFX_GlareComposite(1);
    Img expected(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            expected.at(x, y) = x < kW / 2 ? scene.clamped(x, y)
                                           : Screen(scene.clamped(x, y), glare.Linear((x + 0.5) / kW, (y + 0.5) / kH));
    EXPECT_TRUE(SameRgb(ReadBack(), expected.Quantised()));
}

}  // namespace
