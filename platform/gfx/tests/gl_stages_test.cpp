// The OpenGL backend's fixed-function emulation and textures: the layer's stage presets, texture formats, fog and
// named programs, checked on read-back pixels.
#include <cmath>

#include "platform/gfx/gl/gl_resources.h"
#include "platform/gfx/tests/gl_test_util.h"
#include "tools/test_rows.h"

namespace gltest {
namespace {

// Fills a texture's top level with one texel value of `bytes` bytes.
Texture* SolidTexture(Device* device, uint32_t format, uint32_t bytes, uint64_t texel) {
    // Makes a 4x4 texture with a single level in the managed pool. The caller owns the returned
    // reference and has to Release it after unbinding; a refused creation comes back as null,
    // which the callers check for.
    Texture* t = nullptr;
    if (device->CreateTexture(4, 4, 1, 0, format, POOL_MANAGED, &t) != kOk)
        return nullptr;
    LockedRect r;
    if (t->LockRect(0, 0, &r, 0) == kOk) {
        // Rows are stepped by the locked pitch in bytes, not by the width. The copy takes the
        // first `bytes` bytes of the 64-bit value, so it relies on a little-endian host: 0x07E0
        // with two bytes is stored as E0 07, the low half of the word.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                memcpy(static_cast<uint8_t*>(r.bits) + y * r.pitch + x * bytes, &texel, bytes);
        t->UnlockRect(0, 0);
    }
    return t;
}

// One-letter argument names keep the preset table readable. T and D are used again by the format,
// block and fog tests further down.
enum : uint32_t { T = TA_TEXTURE, D = TA_DIFFUSE, C = TA_CURRENT, F = TA_TFACTOR };
// The operation and two arguments of the colour half, then the same for the alpha half. The preset
// table fills this by position, so a reordered field would silently change the meaning of its
// rows.
struct Stage {
    uint32_t colorOp, c1, c2, alphaOp, a1, a2;
};
// One row of the preset table. A row that gives one stage leaves the second zeroed, and the test
// applies just the first `count` entries.
struct PresetCase {
    const char* name;
    Stage stages[2];
    int count;
    // ARGB result of the row's last stage. For Modulate: red FF x 80 = 80, green 80 x 80 = 40,
    // blue 0, alpha 80 x FF = 80, which gives 80804000. For ModulateAlphaAddColor, stage 0 leaves
    // 80804000 and stage 1 adds current alpha times texture 1: red 80 + 40 = C0, green 40 + 80 =
    // C0, blue 0 + 80 = 80, alpha kept at 80.
    uint32_t expected;
};

// Texture 0 is ARGB 80 FF 80 00, texture 1 is 40 80 FF FF, the diffuse colour FF 80 80 80 and the factor
// 40 00 FF 80. Expected colours are worked by hand from the operations' formulas, each channel clamped.
const PresetCase kPresets[] = {
    {"Modulate", {{TOP_MODULATE, T, D, TOP_MODULATE, T, D}}, 1, 0x80804000u},
    {"ModulateDiffuseAlpha", {{TOP_MODULATE, T, D, TOP_SELECTARG2, T, D}}, 1, 0xFF804000u},
    {"ModulateFactor", {{TOP_MODULATE, T, F, TOP_MODULATE, T, F}}, 1, 0x20008000u},
    {"Factor", {{TOP_SELECTARG1, F, D, TOP_SELECTARG1, F, D}}, 1, 0x4000FF80u},
    {"FactorTextureAlpha", {{TOP_SELECTARG1, F, D, TOP_MODULATE, T, F}}, 1, 0x2000FF80u},
    {"DiffuseFactorBlend",
     {{TOP_BLENDTEXTUREALPHAPM, D, F, TOP_SELECTARG1, T, F}, {TOP_MODULATE, T, C, TOP_MODULATE, T, D}},
     2,
     0x4040FFC0u},
    {"ModulateTwoTextures",
     {{TOP_MODULATE, T, D, TOP_MODULATE, T, D}, {TOP_MODULATE, T, C, TOP_SELECTARG1, C, D}},
     2,
     0x80404000u},
    {"ModulateTwoTextures2X",
     {{TOP_MODULATE, T, D, TOP_MODULATE, T, D}, {TOP_MODULATE2X, T, C, TOP_SELECTARG1, C, D}},
     2,
     0x80808000u},
    {"ModulateAdd", {{TOP_MODULATE, T, D, TOP_MODULATE, T, D}, {TOP_ADD, T, C, TOP_SELECTARG1, C, D}}, 2, 0x80FFFFFFu},
    {"ModulateAlphaAddColor",
     {{TOP_MODULATE, T, D, TOP_MODULATE, T, D}, {TOP_MODULATEALPHA_ADDCOLOR, C, T, TOP_SELECTARG1, C, D}},
     2,
     0x80C0C080u},
    {"BlendTextureAlpha",
     {{TOP_SELECTARG1, T, D, TOP_SELECTARG1, T, D}, {TOP_BLENDTEXTUREALPHA, T, C, TOP_DISABLE, T, C}},
     2,
     0x80DFA040u},
    {"ModulateAlphaTwoTextures",
     {{TOP_SELECTARG1, T, D, TOP_SELECTARG1, T, D}, {TOP_SELECTARG2, T, C, TOP_MODULATE, T, C}},
     2,
     0x20FF8000u},
    {"TextureModulate2X",
     {{TOP_SELECTARG1, T, D, TOP_MODULATE, T, D}, {TOP_MODULATE2X, T, C, TOP_SELECTARG1, C, D}},
     2,
     0x80FFFF00u},
    {"FactorModulateAddSmooth",
     {{TOP_SELECTARG1, F, D, TOP_SELECTARG1, F, D}, {TOP_MODULATE, T, C, TOP_ADDSMOOTH, C, F}},
     2,
     0x7000FF80u},
};

class GLPresetTestRow : public GLDeviceTest {
public:
    // Binds both textures, programs the row's stages, then draws the same quad twice: once to the
    // back buffer, where just the draw's result is checked, and once to a target with alpha, where
    // a pixel is compared on all four channels.
    void StagesGiveTheHandComputedColour(const PresetCase& c) {
        Texture* t0 = SolidTexture(device_, FMT_A8R8G8B8, 4, 0x80FF8000u);
        Texture* t1 = SolidTexture(device_, FMT_A8R8G8B8, 4, 0x4080FFFFu);
        ASSERT_TRUE(t0 && t1);
        device_->SetTexture(0, t0);
        device_->SetTexture(1, t1);
        // Set for each row, whether or not its stages use the factor. The value has to match the
        // one the expected colours were worked out from.
        device_->SetRenderState(RS_TEXTUREFACTOR, 0x4000FF80u);
        for (int s = 0; s < c.count; ++s) {
            const Stage& st = c.stages[s];
            // Both stages read coordinate set 0, because the vertices drawn by Quad carry one set.
            // A stage pointed at set 1 would have no coordinates of its own to sample with.
            device_->SetTextureStageState(uint32_t(s), TSS_TEXCOORDINDEX, 0);
            device_->SetTextureStageState(uint32_t(s), TSS_COLORARG1, st.c1);
            device_->SetTextureStageState(uint32_t(s), TSS_COLORARG2, st.c2);
            device_->SetTextureStageState(uint32_t(s), TSS_COLOROP, st.colorOp);
            device_->SetTextureStageState(uint32_t(s), TSS_ALPHAARG1, st.a1);
            device_->SetTextureStageState(uint32_t(s), TSS_ALPHAARG2, st.a2);
            device_->SetTextureStageState(uint32_t(s), TSS_ALPHAOP, st.alphaOp);
        }
        // Ends the chain straight after the row's last stage: stage 1 is disabled for a one-stage
        // row, stage 2 for a two-stage row. Nothing set on later stages can then alter the result.
        device_->SetTextureStageState(uint32_t(c.count), TSS_COLOROP, TOP_DISABLE);
        // The quad's colour is the diffuse argument of the table, so changing it invalidates the
        // expected values.
        ASSERT_EQ(Quad(0, 0, 4, 4, 0xFF808080u), kOk);
        // The back buffer has no alpha; read the colour through a target that keeps it.
        Texture* target = nullptr;
        // The target has the size and format of readBack_, so the copy fits and the pixel read
        // below is a plain ARGB word.
        ASSERT_EQ(device_->CreateTexture(kSize, kSize, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &target),
                  kOk);
        Surface* level = nullptr;
        Surface* back = nullptr;
        target->GetSurfaceLevel(0, &level);
        // Fetched before the target is switched, so that the back buffer can be put back at the
        // end. The call hands out a reference, which is released with the others.
        device_->GetBackBuffer(0, 0, &back);
        device_->SetRenderTarget(0, level);
        // Starting from transparent black means that a pixel the draw missed reads as 0 and fails
        // the comparison, instead of showing leftover contents.
        device_->Clear(CLEAR_TARGET, 0, 1.0f, 0);
        ASSERT_EQ(Quad(0, 0, 4, 4, 0xFF808080u), kOk);
        ASSERT_EQ(device_->GetRenderTargetData(level, readBack_), kOk);
        LockedRect r;
        ASSERT_EQ(readBack_->LockRect(&r, nullptr, 0), kOk);
        uint32_t got;
        // Byte offset pitch + 4 is pixel (1, 1): one row down and one four-byte pixel across. That
        // lies inside the 4x4 quad, away from its edges.
        memcpy(&got, static_cast<uint8_t*>(r.bits) + r.pitch + 4, 4);
        readBack_->UnlockRect();
        EXPECT_TRUE(NearColor(got, c.expected));
        // The device is shared by the suite, so the back buffer and empty texture slots are
        // restored before the references are dropped.
        device_->SetRenderTarget(0, back);
        device_->SetTexture(0, nullptr);
        device_->SetTexture(1, nullptr);
        for (Object* o : std::initializer_list<Object*>{back, level, target, t0, t1})
            o->Release();
    }
};

TEST(GLPresetTest, StagesGiveTheHandComputedColour) {
    const testrows::SuiteScope<GLPresetTestRow> context;
    // The trace puts the row's name into any failure message, since the rows share one test name.
    for (const PresetCase& c : kPresets) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<GLPresetTestRow>(
            [&](GLPresetTestRow& row) { row.StagesGiveTheHandComputedColour(c); });
    }
}

// One row of the format table: the raw texel value, how many of its low bytes are stored, and the
// colour it should sample as. The expected value leaves out alpha, which the test fills in as FF.
struct FormatCase {
    const char* name;
    uint32_t format, bytes;
    uint64_t texel;
    uint32_t expected;  // ARGB as sampled
};

// Each format's bytes, as the device lays them out, sample as the colour they encode.
const FormatCase kGLFormatTestCases[] = {FormatCase{"A8R8G8B8", FMT_A8R8G8B8, 4, 0x80123456u, 0x123456u},
                                         FormatCase{"X8R8G8B8", FMT_X8R8G8B8, 4, 0x00ABCDEFu, 0xABCDEFu},
                                         FormatCase{"R5G6B5Green", FMT_R5G6B5, 2, 0x07E0u, 0x00FF00u},
                                         FormatCase{"R5G6B5Red", FMT_R5G6B5, 2, 0xF800u, 0xFF0000u},
                                         FormatCase{"X1R5G5B5Blue", FMT_X1R5G5B5, 2, 0x001Fu, 0x0000FFu},
                                         FormatCase{"A1R5G5B5Red", FMT_A1R5G5B5, 2, 0xFC00u, 0xFF0000u},
                                         FormatCase{"A4R4G4B4", FMT_A4R4G4B4, 2, 0x8F80u, 0xFF8800u},
                                         FormatCase{"L8", FMT_L8, 1, 0x40u, 0x404040u},
                                         FormatCase{"A8L8", FMT_A8L8, 2, 0x2080u, 0x808080u}};

class GLFormatTestRow : public GLDeviceTest {
public:
    void TexelSamplesAsItsColour(const FormatCase& c) {
        Texture* t = SolidTexture(device_, c.format, c.bytes, c.texel);
        ASSERT_NE(t, nullptr);
        device_->SetTexture(0, t);
        // Selecting the texture argument alone passes the sampled colour through unchanged, so the
        // quad's white has no influence on the result.
        device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        device_->SetTextureStageState(0, TSS_COLORARG1, T);
        // Alpha shown through the blend with black: colour × alpha.
        ASSERT_EQ(Quad(0, 0, 4, 4, 0xFFFFFFFFu), kOk);
        // The back buffer stores no alpha and is expected to read back as FF, hence the OR. One
        // step of tolerance covers the rounding when five or six bits are widened to eight.
        EXPECT_TRUE(NearColor(Pixel(1, 1), c.expected | 0xFF000000u, 1));
        device_->SetTexture(0, nullptr);
        t->Release();
    }
};

TEST(GLFormatTest, TexelSamplesAsItsColour) {
    const testrows::SuiteScope<GLFormatTestRow> context;
    for (const FormatCase& c : kGLFormatTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<GLFormatTestRow>([&](GLFormatTestRow& row) { row.TexelSamplesAsItsColour(c); });
    }
}

TEST_F(GLDeviceTest, AlphaOfSixteenBitTextureReachesTheStages) {
    // A4R4G4B4 with alpha 8 (0x88) selected as colour through the alpha-replicate modifier.
    Texture* t = SolidTexture(device_, FMT_A4R4G4B4, 2, 0x8000u);
    device_->SetTexture(0, t);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    // The texel's colour bits are zero, so selecting the plain texture colour would give black.
    // Only the replicated alpha can give grey: four-bit 8 widens to 8 x 17 = 136, or 88 hex.
    device_->SetTextureStageState(0, TSS_COLORARG1, T | 0x20);
    ASSERT_EQ(Quad(0, 0, 4, 4, 0xFFFFFFFFu), kOk);
    EXPECT_TRUE(NearColor(Pixel(1, 1), 0xFF888888u, 1));
    device_->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(GLDeviceTest, Dxt1BlockDecodesPerTexel) {
    Texture* t = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, FMT_DXT1, POOL_MANAGED, &t), kOk);
    LockedRect r;
    ASSERT_EQ(t->LockRect(0, 0, &r, 0), kOk);
    EXPECT_EQ(r.pitch, 8);  // one row of 4x4 blocks
    // Colour 0 red (F800), colour 1 blue (001F), so four-colour mode. Row 0: index 1 everywhere; row 1: index 2
    // (two thirds red); rows 2 and 3: index 0.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x55, 0xAA, 0x00, 0x00};
    // The block is two little-endian 565 colours followed by one index byte per row, two bits per
    // texel. 0x55 is index 1 four times, 0xAA is index 2 four times and 0x00 is index 0. F800
    // being greater than 001F is what selects the four-colour mode.
    memcpy(r.bits, block, 8);
    ASSERT_EQ(t->UnlockRect(0, 0), kOk);
    device_->SetTexture(0, t);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_COLORARG1, T);
    ASSERT_EQ(Quad(0, 0, 4, 4, 0xFFFFFFFFu), kOk);
    std::vector<uint32_t> px = ReadBack();
    // Pixels are indexed by the target's width kSize, not the texture's. Rows 0 and 3 hold
    // endpoint colours and must match exactly; row 1 is interpolated, red 2/3 of FF = AA and blue
    // 1/3 of FF = 55, and gets a wider tolerance for differences in decoder rounding.
    EXPECT_EQ(px[0 * kSize + 2], 0xFF0000FFu);
    EXPECT_TRUE(NearColor(px[1 * kSize + 1], 0xFFAA0055u, 3));
    EXPECT_EQ(px[3 * kSize + 3], 0xFFFF0000u);
    device_->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(GLDeviceTest, TextureLocksAreBounded) {
    Texture* t = nullptr;
    // A level count of 0 asks for the full chain down to 1x1. Each side halves and stops at 1, so
    // the valid level indices here are 0 to 3.
    ASSERT_EQ(device_->CreateTexture(8, 4, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), kOk);
    EXPECT_EQ(t->GetLevelCount(), 4u);  // 8x4, 4x2, 2x1, 1x1
    LockedRect r;
    ASSERT_EQ(t->LockRect(0, 3, &r, 0), kOk);
    // The last level is a single four-byte texel, so its pitch is 4 and no longer that of the top
    // level.
    EXPECT_EQ(r.pitch, 4);
    t->UnlockRect(0, 3);
    EXPECT_EQ(t->LockRect(0, 4, &r, 0), kErrInvalidCall);
    EXPECT_EQ(t->LockRect(1, 0, &r, 0), kErrInvalidCall);  // not a cube
    t->Release();
    Texture* refused = nullptr;
    // An unsupported format has to be refused at creation, and the output pointer has to stay null
    // so that no caller releases a bogus object.
    EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, FMT_P8, POOL_MANAGED, &refused), kErrInvalidCall);
    EXPECT_EQ(refused, nullptr);
    Texture* cube = nullptr;
    ASSERT_EQ(device_->CreateCubeTexture(4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &cube), kOk);
    // A cube has faces 0 to 5. The last valid face and the first invalid one are both tried, to
    // pin the bound from each side.
    EXPECT_EQ(cube->LockRect(5, 0, &r, 0), kOk);
    cube->UnlockRect(5, 0);
    EXPECT_EQ(cube->LockRect(6, 0, &r, 0), kErrInvalidCall);
    cube->Release();
    Texture* volume = nullptr;
    ASSERT_EQ(device_->CreateVolumeTexture(4, 4, 2, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &volume), kOk);
    LockedBox box;
    ASSERT_EQ(volume->LockBox(0, &box, 0), kOk);
    // One slice is 4 rows of 4 texels at 4 bytes, which makes 64 bytes.
    EXPECT_EQ(box.slicePitch, 64);
    volume->UnlockBox(0);
    volume->Release();
}

// A hard-edged glyph sheet drawn on the screen texel for pixel under the alpha test (greater than 0), as text is
// drawn: whatever the filter, exactly the inked texels pass; no neighbour of the ink may take part of its alpha.
struct ScreenFilterCase {
    const char* name;
    uint32_t filter;
    uint32_t maxAnisotropy;
};
// Each filter becomes its own test instance, with the fixture's SetUp run before it.
class GLScreenFilterTest : public GLDeviceTest, public ::testing::WithParamInterface<ScreenFilterCase> {};

TEST_P(GLScreenFilterTest, AlphaTestedTexelsReachTheScreenOneForOne) {
    const ScreenFilterCase& c = GetParam();
    // White with alpha 0 around a lone inked texel and a one-texel stroke, as the font rasteriser writes its sheet.
    auto inked = [](uint32_t x, uint32_t y) { return (x == 5 && y == 5) || (x == 10 && y >= 3 && y <= 12); };
    Texture* t = nullptr;
    // The sheet has the size of the back buffer, so a quad over the whole target puts one texel on
    // each pixel.
    ASSERT_EQ(device_->CreateTexture(kSize, kSize, 1, 0, FMT_A1R5G5B5, POOL_MANAGED, &t), kOk);
    LockedRect r;
    ASSERT_EQ(t->LockRect(0, 0, &r, 0), kOk);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            // Ink and background are both white and differ just in the top bit, the alpha. A
            // background texel that wrongly passes the alpha test therefore shows as full white on
            // the black clear, not as a faint tint that might be overlooked.
            const uint16_t texel = inked(x, y) ? 0xFFFFu : 0x7FFFu;
            memcpy(static_cast<uint8_t*>(r.bits) + y * uint32_t(r.pitch) + x * 2, &texel, 2);
        }
    ASSERT_EQ(t->UnlockRect(0, 0), kOk);
    device_->SetTexture(0, t);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_COLORARG1, T);
    device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_ALPHAARG1, T);
    // Both filters are set, because a one-to-one mapping sits on the border between magnification
    // and minification.
    device_->SetSamplerState(0, SAMP_MAGFILTER, c.filter);
    device_->SetSamplerState(0, SAMP_MINFILTER, c.filter);
    device_->SetSamplerState(0, SAMP_MAXANISOTROPY, c.maxAnisotropy);
    device_->SetRenderState(RS_ALPHATESTENABLE, 1);
    // Greater than 0 is the strictest setting for this purpose: even a tiny share of a neighbour's
    // alpha would let a background pixel through.
    device_->SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
    device_->SetRenderState(RS_ALPHAREF, 0);
    // Quad moves the corners back by half a pixel, which makes pixel centres meet texel centres.
    // Pixel 5 lies 5.5 pixels from the left corner at -0.5, so u is 5.5/16, the middle of texel 5.
    // Without that shift, linear filtering would mix neighbouring texels.
    ASSERT_EQ(Quad(0, 0, float(kSize), float(kSize), 0xFFFFFFFFu), kOk);
    const std::vector<uint32_t> px = ReadBack();
    int wrong = 0;
    // Mismatches are counted over the whole target and reported once, so a shifted sheet gives one
    // failure instead of hundreds.
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            wrong += px[y * kSize + x] != (inked(x, y) ? 0xFFFFFFFFu : 0xFF000000u);
    EXPECT_EQ(wrong, 0);
    device_->SetRenderState(RS_ALPHATESTENABLE, 0);
    device_->SetSamplerState(0, SAMP_MAXANISOTROPY, 1);
    device_->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
    device_->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    device_->SetTexture(0, nullptr);
    t->Release();
}
// The last argument names the instances after the row, as in
// Filters/GLScreenFilterTest.AlphaTestedTexelsReachTheScreenOneForOne/Linear. googletest requires
// such names to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Filters, GLScreenFilterTest,
                         ::testing::Values(ScreenFilterCase{"Point", TEXF_POINT, 1},
                                           ScreenFilterCase{"Linear", TEXF_LINEAR, 1},
                                           ScreenFilterCase{"Anisotropic", TEXF_ANISOTROPIC, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// A world-space quad at camera depth z with identity matrices; linear fog from 0 to 1 towards black.
struct FogCase {
    const char* name;
    float z;
    uint32_t expected;
};

// The linear factor is (end - z) / (end - start), here 1 - z, and it scales white against black
// fog. At z 0.25 it is 0.75, and 0.75 x 255 = 191, or BF; at z 0.5 it is 127.5, which rounds to
// 80.
const FogCase kGLFogTestCases[] = {FogCase{"Near", 0.0f, 0xFFFFFFFFu}, FogCase{"Quarter", 0.25f, 0xFFBFBFBFu},
                                   FogCase{"Half", 0.5f, 0xFF808080u}, FogCase{"End", 1.0f, 0xFF000000u}};

class GLFogTestRow : public GLDeviceTest {
public:
    // Draws through its own declaration with plain positions instead of the fixture's
    // pre-transformed ones, so that the vertices pass through the transform stage and get a camera
    // depth to compute fog from.
    void LinearVertexFogOnCameraDepth(const FogCase& c) {
        struct V {
            float x, y, z;
            uint32_t color;
        };
        // Offset 12 is where the colour follows the three position floats in V. The declaration
        // and the struct have to change together.
        const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0},
                                          {0, 12, DECLTYPE_D3DCOLOR, 0, DECLUSAGE_COLOR, 0},
                                          kDeclEnd};
        VertexDeclaration* decl = nullptr;
        ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), kOk);
        VertexBuffer* vb = nullptr;
        ASSERT_EQ(device_->CreateVertexBuffer(sizeof(V) * 4, 0, POOL_MANAGED, &vb), kOk);
        V v[4] = {
            {-1, 1, c.z, 0xFFFFFFFFu}, {1, 1, c.z, 0xFFFFFFFFu}, {-1, -1, c.z, 0xFFFFFFFFu}, {1, -1, c.z, 0xFFFFFFFFu}};
        void* data = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &data, 0), kOk);
        memcpy(data, v, sizeof v);
        vb->Unlock();
        float start = 0.0f, end = 1.0f;
        uint32_t startBits, endBits;
        // Render states are 32-bit integers, so a float has to travel as its bit pattern: 1.0f
        // becomes 3F800000. A numeric conversion would pass the integer 1, which read as a float
        // is almost zero.
        memcpy(&startBits, &start, 4);
        memcpy(&endBits, &end, 4);
        device_->SetRenderState(RS_FOGENABLE, 1);
        device_->SetRenderState(RS_FOGCOLOR, 0xFF000000u);
        device_->SetRenderState(RS_FOGVERTEXMODE, FOG_LINEAR);
        device_->SetRenderState(RS_FOGSTART, startBits);
        device_->SetRenderState(RS_FOGEND, endBits);
        // With the diffuse white as the sole input, the pixel read back is simply the fog factor
        // times 255.
        device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        device_->SetTextureStageState(0, TSS_COLORARG1, D);
        device_->SetVertexDeclaration(decl);
        device_->SetStreamSource(0, vb, 0, sizeof(V));
        ASSERT_EQ(device_->DrawPrimitive(PT_TRIANGLESTRIP, 0, 2), kOk);
        EXPECT_TRUE(NearColor(Pixel(8, 8), c.expected, 2));
        // The same geometry is drawn again with fog off and must be exactly white, which shows
        // that the darkening came from the fog and not from the vertices or stages.
        device_->SetRenderState(RS_FOGENABLE, 0);
        ASSERT_EQ(device_->DrawPrimitive(PT_TRIANGLESTRIP, 0, 2), kOk);
        EXPECT_EQ(Pixel(8, 8), 0xFFFFFFFFu);
        vb->Release();
        decl->Release();
    }
};

TEST(GLFogTest, LinearVertexFogOnCameraDepth) {
    const testrows::SuiteScope<GLFogTestRow> context;
    for (const FogCase& c : kGLFogTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<GLFogTestRow>([&](GLFogTestRow& row) { row.LinearVertexFogOnCameraDepth(c); });
    }
}

TEST_F(GLDeviceTest, NamedProgramsReadTheirRegisters) {
    // The flag is false for a vertex program and true for a pixel program. The two sources between
    // them read c[3], c[12] and c[5], and the values set further down are placed to match those
    // numbers.
    gl::RegisterProgram("test_clip_quad", false,
                        "vec4 vs_main() {\n"
                        "    v_diffuse = c[12];\n"
                        "    return vec4(a_position.xy * c[3].x, 0.5, 1.0);\n"
                        "}\n");
    gl::RegisterProgram("test_constant", true, "vec4 ps_main() { return c[5] * v_diffuse; }\n");
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    ASSERT_EQ(device_->CreateVertexShader("test_clip_quad", VertexShaderVersion(3, 0), &vs), kOk);
    ASSERT_EQ(device_->CreatePixelShader("test_constant", PixelShaderVersion(3, 0), &ps), kOk);
    PixelShader* missing = nullptr;
    // A name that was not registered must be refused, with the output left null.
    EXPECT_EQ(device_->CreatePixelShader("no_such_program", PixelShaderVersion(3, 0), &missing), kErrInvalidCall);
    EXPECT_EQ(missing, nullptr);
    // Neighbouring registers hold other values so a shifted read shows.
    float vsConst[16 * 4], psConst[8 * 4];
    // A wrong vertex register would read 0.1, which shrinks or darkens the quad; a wrong pixel
    // register would read 0 and turn it black. Either way the pixel checks fail.
    for (int i = 0; i < 16 * 4; ++i)
        vsConst[i] = 0.1f;
    for (int i = 0; i < 8 * 4; ++i)
        psConst[i] = 0.0f;
    // Constants are four floats per register, so register n begins at index 4n; c[3].x is element
    // 12.
    vsConst[3 * 4] = 0.5f;  // the quad's scale: half the target
    const float white[4] = {1, 1, 1, 1};
    memcpy(&vsConst[12 * 4], white, 16);
    const float colour[4] = {1.0f, 0.25f, 0.75f, 1.0f};
    memcpy(&psConst[5 * 4], colour, 16);
    ASSERT_EQ(device_->SetVertexShaderConstantF(0, vsConst, 16), kOk);
    ASSERT_EQ(device_->SetPixelShaderConstantF(0, psConst, 8), kOk);
    // Registers 220 to 227 run past the end of the pixel constants, so the call has to fail as a
    // whole even though its start is in range.
    EXPECT_EQ(device_->SetPixelShaderConstantF(220, psConst, 8), kErrInvalidCall);
    device_->SetVertexShader(vs);
    device_->SetPixelShader(ps);
    // Corner positions -1..1, scaled by c3.x to the middle half of the target.
    TVertex v[4] = {{-1, 1, 0, 1, 0, 0, 0}, {1, 1, 0, 1, 0, 0, 0}, {-1, -1, 0, 1, 0, 0, 0}, {1, -1, 0, 1, 0, 0, 0}};
    ASSERT_EQ(Draw(v, 4, PT_TRIANGLESTRIP, 2), kOk);
    std::vector<uint32_t> px = ReadBack();
    // The pixel program multiplies c[5] by the white passed on from c[12]: 0.25 x 255 rounds to 40
    // hex and 0.75 x 255 to BF.
    EXPECT_TRUE(NearColor(px[8 * kSize + 8], 0xFFFF40BFu, 1));
    // Scaled by 0.5, the quad covers clip space -0.5 to 0.5, which on 16 pixels is 4 up to but not
    // including 12. Pixel (4, 4) is the first one inside, while (3, 3) and (12, 12) are the
    // nearest ones outside on the diagonal.
    EXPECT_TRUE(NearColor(px[4 * kSize + 4], 0xFFFF40BFu, 1));
    EXPECT_EQ(px[3 * kSize + 3], 0xFF000000u);
    EXPECT_EQ(px[12 * kSize + 12], 0xFF000000u);
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    vs->Release();
    ps->Release();
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

TEST(GLBlockDecode, Dxt1ThreeColourModeAndTransparency) {
    // c0 blue (001F) <= c1 red (F800): index 2 is the average, index 3 transparent black.
    const uint8_t block[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x00, 0x00, 0x00};  // row 0: indices 0, 1, 2, 3
    uint8_t out[4 * 4 * 4];
    // Index bits are taken from the low end: 0xE4 is 11 10 01 00, so texels 0 to 3 get indices 0,
    // 1, 2 and 3.
    gl::DecodeBlocks(FMT_DXT1, block, 4, 4, out);
    // Output bytes are in the order blue, green, red, alpha, so the blue first colour reads 255,
    // 0, 0, 255. The average of 255 and 0 is truncated to 127.
    const uint8_t expected[4][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(memcmp(out + x * 4, expected[x], 4), 0) << x;
}

TEST(GLBlockDecode, AlphaOfDxt3AndDxt5) {
    // The first eight bytes hold alpha and the last eight the colour part, which stays the same
    // for the three decodes below.
    uint8_t block[16] = {};
    block[8] = 0xFF;  // colour: c0 white, c1 black, indices 0
    block[9] = 0xFF;
    uint8_t out[4 * 4 * 4];
    // DXT3: texel 0 nibble 3 (51), texel 1 nibble 15 (255).
    block[0] = 0xF3;
    // The low nibble belongs to the first texel, and a nibble widens by a factor of 17: 3 becomes
    // 51 and 15 becomes 255. Texel 2 has nibble 0, and byte 0 of the output confirms that the
    // white colour is decoded alongside.
    gl::DecodeBlocks(FMT_DXT3, block, 4, 4, out);
    EXPECT_EQ(out[3], 51);
    EXPECT_EQ(out[7], 255);
    EXPECT_EQ(out[11], 0);
    EXPECT_EQ(out[0], 255);
    // DXT5, eight steps (255 > 0): texel 0 index 2 = 6/7 of 255, texel 1 index 1 = 0, the rest index 0.
    memset(block, 0, 8);
    block[0] = 255;
    block[1] = 0;
    // Alpha indices are three bits wide, lowest first: 0x0A is 001 010, so texel 0 has index 2 and
    // texel 1 index 1. Index 2 gives 6 x 255 / 7 = 218.57, truncated to 218.
    block[2] = 0x0A;
    gl::DecodeBlocks(FMT_DXT5, block, 4, 4, out);
    EXPECT_EQ(out[3], 218);
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(out[11], 255);
    // DXT5, six steps (0 <= 255): index 2 = 1/5 of 255, index 6 = 0, index 7 = 255.
    block[0] = 0;
    block[1] = 255;
    // The third index occupies bits 6 to 8 and so straddles two bytes: its low two bits go here,
    // making the byte F2, and its top bit goes into the next byte as 7 >> 2 = 1. This checks that
    // the decoder joins bytes when it extracts an index.
    block[2] = 2 | 6 << 3 | (7 << 6 & 0xFF);
    block[3] = 7 >> 2;
    gl::DecodeBlocks(FMT_DXT5, block, 4, 4, out);
    EXPECT_EQ(out[3], 51);
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(out[11], 255);
}

TEST(GLBlockDecode, PartialBlocksStayInsideTheImage) {
    // A 2x1 image still reads one whole block and writes only its two texels.
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Two texels of four bytes plus four guard bytes. The fill value AB shows whether the decoder
    // writes beyond the 2x1 image.
    uint8_t out[2 * 4 + 4];
    memset(out, 0xAB, sizeof out);
    gl::DecodeBlocks(FMT_DXT1, block, 2, 1, out);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[6], 255);
    EXPECT_EQ(out[8], 0xAB);  // untouched past the image
}

TEST_F(GLDeviceTest, Dxt1DecodedOnUploadWithoutBlockSampling) {
    // Support is switched off just for the creation of the texture and is back on for the lock,
    // upload and draw, so the choice made at creation has to hold for the texture's later use.
    gl::SetBlockCompressionAvailable(false);
    Texture* t = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, FMT_DXT1, POOL_MANAGED, &t), kOk);
    gl::SetBlockCompressionAvailable(true);
    LockedRect r;
    ASSERT_EQ(t->LockRect(0, 0, &r, 0), kOk);
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x55, 0xAA, 0x00, 0x00};
    // The lock still takes the compressed eight-byte block, and the pixels expected below are the
    // same as when the block is sampled directly.
    memcpy(r.bits, block, 8);
    ASSERT_EQ(t->UnlockRect(0, 0), kOk);
    device_->SetTexture(0, t);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_COLORARG1, T);
    ASSERT_EQ(Quad(0, 0, 4, 4, 0xFFFFFFFFu), kOk);
    std::vector<uint32_t> px = ReadBack();
    EXPECT_EQ(px[0 * kSize + 2], 0xFF0000FFu);
    EXPECT_TRUE(NearColor(px[1 * kSize + 1], 0xFFAA0055u, 3));
    EXPECT_EQ(px[3 * kSize + 3], 0xFFFF0000u);
    device_->SetTexture(0, nullptr);
    t->Release();
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

// A vertex program writes the fog factor; the device's fog colour is blended after pixel programs below model 3.0
// and left to programs of model 3.0.
TEST_F(GLDeviceTest, ProgramFogFollowsThePixelModel) {
    // The fog factor comes from c[14].w, the one non-zero component of the constant set below, so
    // reading another component would give 0 and a fully fogged black.
    gl::RegisterProgram("test_fogged", false,
                        "vec4 vs_main() {\n"
                        "    v_fog = c[14].w;\n"
                        "    return vec4(a_position.xy, 0.5, 1.0);\n"
                        "}\n");
    gl::RegisterProgram("test_white", true, "vec4 ps_main() { return vec4(1.0); }\n");
    VertexShader* vs = nullptr;
    PixelShader* ps2 = nullptr;
    PixelShader* ps3 = nullptr;
    ASSERT_EQ(device_->CreateVertexShader("test_fogged", VertexShaderVersion(2, 0), &vs), kOk);
    // The same program is created under two pixel models, so the model is the single difference
    // between the two draws.
    ASSERT_EQ(device_->CreatePixelShader("test_white", PixelShaderVersion(2, 0), &ps2), kOk);
    ASSERT_EQ(device_->CreatePixelShader("test_white", PixelShaderVersion(3, 0), &ps3), kOk);
    const float fog[4] = {0, 0, 0, 0.25f};
    device_->SetVertexShaderConstantF(14, fog, 1);
    device_->SetRenderState(RS_FOGENABLE, 1);
    device_->SetRenderState(RS_FOGCOLOR, 0xFF000000u);
    device_->SetVertexShader(vs);
    TVertex v[4] = {{-1, 1, 0, 1, 0, 0, 0}, {1, 1, 0, 1, 0, 0, 0}, {-1, -1, 0, 1, 0, 0, 0}, {1, -1, 0, 1, 0, 0, 0}};
    device_->SetPixelShader(ps2);
    ASSERT_EQ(Draw(v, 4, PT_TRIANGLESTRIP, 2), kOk);
    // Factor 0.25 keeps a quarter of the white over black fog: 0.25 x 255 = 63.75, which is 40
    // hex.
    EXPECT_TRUE(NearColor(Pixel(5, 5), 0xFF404040u, 1));
    device_->SetPixelShader(ps3);
    ASSERT_EQ(Draw(v, 4, PT_TRIANGLESTRIP, 2), kOk);
    // Fog is still enabled and the factor unchanged, yet the model 3.0 program's white must arrive
    // exactly.
    EXPECT_EQ(Pixel(5, 5), 0xFFFFFFFFu);
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    for (Object* o : std::initializer_list<Object*>{vs, ps2, ps3})
        o->Release();
}

TEST_F(GLDeviceTest, StageConstantArgument) {
    // The three channels differ from each other and from the quad's white, so swapped channels or
    // a fall back to the diffuse colour would both be noticed.
    device_->SetTextureStageState(0, TSS_CONSTANT, 0xFF204060u);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_COLORARG1, 6);  // the stage's constant
    ASSERT_EQ(Quad(0, 0, 2, 2, 0xFFFFFFFFu), kOk);
    EXPECT_TRUE(NearColor(Pixel(1, 1), 0xFF204060u, 1));
}

}  // namespace
}  // namespace gltest
