// Fire and water procedural textures on the recording device: kernels, spark, rising, drops, shading, refraction.
#include <cstring>
#include <vector>

#include "math/v3d_math.h"
#include "render/image_readers.h"
#include "render/proctex.h"
#include "render/tests/render_test_support.h"
#include "render/v3d_texture.h"

using namespace rtest;

namespace {

class PTexTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        V3D_MathInit();
        Open();
        V3D_PTexDropRow = 100;
    }
    void TearDown() override {
        V3D_FreePalette(palette_);
        DeviceTest::TearDown();
    }
    // A palette of the format whose entry i is a distinct colour (red i, green 255 - i, blue i / 2).
    V3DPALETTE* Palette(const V3DFORMAT* format) {
        V3D_FreePalette(palette_);
        palette_ = V3D_NewPalette(&format->desc);
        for (int i = 0; i < 256; ++i)
            V3D_SetPaletteColor(i, palette_, i, 255 - i, i / 2, 255);
        return palette_;
    }
    // Level 0 as texel values (2 or 4 bytes each), row by row.
    static std::vector<uint32_t> Texels(V3DTEXTURE* t) {
        void* bits = nullptr;
        int pitch = 0;
        std::vector<uint32_t> texels;
        EXPECT_EQ(V3D_LockTextureRead(t, 0, 0, &bits, &pitch), 1);
        const int bytes = t->format->bytesPerPixel;
        for (int y = 0; y < t->height; ++y)
            for (int x = 0; x < t->width; ++x) {
                uint32_t v = 0;
                std::memcpy(&v, static_cast<uint8_t*>(bits) + y * pitch + x * bytes, size_t(bytes));
                texels.push_back(v);
            }
        V3D_UnlockTexture(t, 0, 0);
        return texels;
    }
    static const V3DFORMAT* Format(int32_t code) { return V3D_GetFormatByCode(code); }

    V3DPALETTE* palette_ = nullptr;
};

TEST_F(PTexTest, CreationRefusesBadSizesPalettesAndFormats) {
    const V3DFORMAT* argb = Format(V3D_FMT_A8R8G8B8);
    const V3DFORMAT* a1 = Format(V3D_FMT_A1R5G5B5);
    ASSERT_NE(argb, nullptr);
    ASSERT_NE(a1, nullptr);
    V3DPALETTE* p = Palette(argb);
    EXPECT_EQ(V3D_NewPTexFire(100, argb, p, 128), nullptr);
    EXPECT_EQ(V3D_NewPTexFire(128, argb, p, 2), nullptr);
    EXPECT_EQ(V3D_NewPTexFire(128, argb, nullptr, 128), nullptr);
    EXPECT_EQ(V3D_NewPTexFire(128, nullptr, p, 128), nullptr);
    EXPECT_EQ(V3D_NewPTexWater(100, a1, p, 128), nullptr);
    EXPECT_EQ(V3D_NewPTexWater(128, a1, nullptr, 128), nullptr);
    // Texel sizes the output cannot write: water is 16-bit only, fire 16 or 32.
    EXPECT_EQ(V3D_NewPTexWater(128, argb, p, 128), nullptr);
    if (const V3DFORMAT* a8 = Format(V3D_FMT_A8)) {
        EXPECT_EQ(V3D_NewPTexFire(16, a8, p, 16), nullptr);
    }

    // Every size pair gets its own kernel, width and height independently.
    V3DPTEXFIRE* wide = V3D_NewPTexFire(256, argb, p, 4);
    V3DPTEXFIRE* tall = V3D_NewPTexFire(4, argb, p, 256);
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(tall, nullptr);
    EXPECT_NE(wide->kernel, tall->kernel);
    EXPECT_EQ(wide->texture->width, 256);
    EXPECT_EQ(wide->texture->height, 4);
    EXPECT_EQ(wide->output16, 0);
    V3D_FreePTex(wide);
    V3D_FreePTex(tall);
    V3D_FreePTex(nullptr);
}

TEST_F(PTexTest, FireKernelAveragesTheFourWrappedNeighbours) {
    const V3DFORMAT* argb = Format(V3D_FMT_A8R8G8B8);
    V3DPTEXFIRE* fire = V3D_NewPTexFire(4, argb, Palette(argb), 4);
    ASSERT_NE(fire, nullptr);
    fire->current[0] = 200;
    fire->kernel(fire->current, fire->next);
    std::vector<int> want(16, 0);
    want[1] = want[3] = want[4] = want[12] = 50;  // (1, 0), (3, 0), (0, 1), (0, 3)
    EXPECT_EQ(std::vector<int>(fire->next, fire->next + 16), want);

    // Truncating shift of a 32-bit sum: 255 x 4 stays 255, 1 + 1 + 1 gives 0.
    std::memset(fire->current, 255, 16);
    fire->kernel(fire->current, fire->next);
    EXPECT_EQ(fire->next[5], 255);
    std::memset(fire->current, 0, 16);
    fire->current[4] = fire->current[6] = fire->current[1] = 1;
    fire->kernel(fire->current, fire->next);
    EXPECT_EQ(fire->next[5], 0);
    V3D_FreePTexFire(fire);
}

TEST_F(PTexTest, FireUpdateWritesTheSparkAndThePaletteAndCirclesIn75Steps) {
    for (int32_t code : {V3D_FMT_A8R8G8B8, V3D_FMT_A1R5G5B5}) {
        const V3DFORMAT* format = Format(code);
        ASSERT_NE(format, nullptr);
        V3DPALETTE* p = Palette(format);
        V3DPTEXFIRE* fire = V3D_NewPTexFire(4, format, p, 4);
        ASSERT_NE(fire, nullptr);
        EXPECT_EQ(fire->output16, format->bytesPerPixel == 2);
        fire->current[0] = 200;
        V3D_UpdatePTex(fire);
        // 4 x 4 at angle 0: radius 1, spark at column (1 + 2) & 3 = 3, row 2; its block wraps to columns 3, 0, 1
        // and rows 2, 3, 0. Of the four 50s only (0, 1) is outside it.
        std::vector<uint32_t> want(16);
        const int heat[16] = {255, 255, 0, 255, 50, 0, 0, 0, 255, 255, 0, 255, 255, 255, 0, 255};
        for (int i = 0; i < 16; ++i)
            want[size_t(i)] = p->packed[heat[i]];
        EXPECT_EQ(Texels(fire->texture), want) << V3D_GetFormatName(code);
        EXPECT_EQ(fire->current[4], 50);  // the buffers were exchanged
        EXPECT_EQ(fire->sparkAngle, 48);
        for (int i = 1; i < 75; ++i)
            V3D_UpdatePTexFire(fire);
        EXPECT_EQ(fire->sparkAngle, 0);
        V3D_FreePTex(fire);
    }

    // 16 x 16 with the spark a quarter turn on: sin 1 puts it width / 4 above the centre row.
    const V3DFORMAT* argb = Format(V3D_FMT_A8R8G8B8);
    V3DPTEXFIRE* fire = V3D_NewPTexFire(16, argb, Palette(argb), 16);
    ASSERT_NE(fire, nullptr);
    fire->sparkAngle = 900;
    V3D_UpdatePTexFire(fire);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(fire->current[y * 16 + x], (x >= 8 && x <= 10 && y >= 4 && y <= 6) ? 255 : 0) << x << "," << y;
    V3D_FreePTexFire(fire);
}

TEST_F(PTexTest, RisingFireMovesUpAndFeedsTheBottomRow) {
    const V3DFORMAT* argb = Format(V3D_FMT_A8R8G8B8);
    for (int wrap : {0, 1}) {
        V3DPTEXFIRE* fire = V3D_NewPTexFire(4, argb, Palette(argb), 4);
        ASSERT_NE(fire, nullptr);
        fire->rising = 1;
        fire->riseWrap = wrap;
        fire->current[0] = 200;
        V3D_UpdatePTexFire(fire);
        // next (see above) rows 1..3 move to rows 0..2; row 3 is next's row 0 or cold.
        const std::vector<int> want = {50, 0, 0, 0, 255, 255, 0, 255, 255, 255, 0, 255};
        EXPECT_EQ(std::vector<int>(fire->current, fire->current + 12), want);
        const std::vector<int> bottom = wrap ? std::vector<int>{255, 255, 0, 255} : std::vector<int>{0, 0, 0, 0};
        EXPECT_EQ(std::vector<int>(fire->current + 12, fire->current + 16), bottom) << wrap;
        V3D_FreePTexFire(fire);
    }
}

TEST_F(PTexTest, WaterKernelDampsInSixteenBits) {
    const V3DFORMAT* a1 = Format(V3D_FMT_A1R5G5B5);
    V3DPTEXWATER* water = V3D_NewPTexWater(4, a1, Palette(a1), 4);
    ASSERT_NE(water, nullptr);
    water->previous[0] = 64;
    water->kernel(water->current, water->previous);
    EXPECT_EQ(water->previous[0], -62);  // v = -64, v >> 5 = -2
    EXPECT_EQ(water->previous[1], 0);
    // Neighbour sums wrap at 16 bits: four times 20000 is 80000 - 65536 = 14464; half is 7232; 7232 - 226.
    for (int i = 0; i < 16; ++i)
        water->current[i] = 20000;
    std::memset(water->previous, 0, 32);
    water->kernel(water->current, water->previous);
    EXPECT_EQ(water->previous[5], 7232 - (7232 >> 5));
    V3D_FreePTexWater(water);
}

TEST_F(PTexTest, WaterShadesSlopesAndDropsEverySecondStepOnTheSharedRow) {
    const V3DFORMAT* a1 = Format(V3D_FMT_A1R5G5B5);
    V3DPALETTE* p = Palette(a1);
    V3DPTEXWATER* water = V3D_NewPTexWater(8, a1, p, 8);
    ASSERT_NE(water, nullptr);
    V3D_UpdatePTex(water);
    // Flat: entry 128 with bit 15.
    EXPECT_EQ(Texels(water->texture), std::vector<uint32_t>(64, (p->packed[128] & 0xFFFF) | 0x8000));
    EXPECT_EQ(V3D_PTexDropRow, 100);

    V3D_UpdatePTexWater(water);
    // Row 101: x = (7 & 100) - 2 = 2, y = (7 & 101) - 2 = 3.
    EXPECT_EQ(V3D_PTexDropRow, 101);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(water->current[y * 8 + x], (x >= 2 && x <= 4 && y >= 3 && y <= 5) ? 64 : 0) << x << "," << y;
    const std::vector<uint32_t> texels = Texels(water->texture);
    auto shade = [&](int i) { return (p->packed[i] & 0xFFFF) | 0x8000; };
    EXPECT_EQ(texels[3 * 8 + 1], shade(192));  // rising edge: slope 64
    EXPECT_EQ(texels[3 * 8 + 4], shade(64));   // falling edge: slope -64
    EXPECT_EQ(texels[3 * 8 + 2], shade(128));

    // A second texture's drops advance the same row: each sees it move on its own second steps.
    V3DPTEXWATER* other = V3D_NewPTexWater(8, a1, p, 8);
    ASSERT_NE(other, nullptr);
    for (int i = 0; i < 2; ++i) {
        V3D_UpdatePTexWater(water);
        V3D_UpdatePTexWater(other);
    }
    EXPECT_EQ(V3D_PTexDropRow, 103);
    V3D_FreePTex(other);
    V3D_FreePTex(water);
}

TEST_F(PTexTest, DropRowRestartsAtTheTexturesOwnHeight) {
    const V3DFORMAT* a1 = Format(V3D_FMT_A1R5G5B5);
    V3DPTEXWATER* water = V3D_NewPTexWater(8, a1, Palette(a1), 128);
    ASSERT_NE(water, nullptr);
    V3D_PTexDropRow = 127;
    V3D_UpdatePTexWater(water);
    V3D_UpdatePTexWater(water);
    EXPECT_EQ(V3D_PTexDropRow, 0);
    // y = (127 & 0) - 2, held at 0.
    EXPECT_EQ(water->current[0 * 8 + 4], 64);
    EXPECT_EQ(water->current[2 * 8 + 4], 64);
    EXPECT_EQ(water->current[3 * 8 + 4], 0);
    V3D_FreePTexWater(water);
}

TEST_F(PTexTest, WaterRefractsTheBackgroundAcrossBySlope) {
    const V3DFORMAT* a1 = Format(V3D_FMT_A1R5G5B5);
    V3DPALETTE* p = Palette(a1);
    V3DPTEXWATER* water = V3D_NewPTexWater(128, a1, p, 8);
    ASSERT_NE(water, nullptr);
    V3DTEXTURE* bg = V3D_NewTexture(a1);
    ASSERT_EQ(V3D_CreateTextureData(bg, 128, 8, 0, 1), 1);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(V3D_LockTexture(bg, 0, 0, &bits, &pitch, nullptr), 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 128; ++x) {
            const uint16_t v = uint16_t(x + 256 * y);
            std::memcpy(static_cast<uint8_t*>(bits) + y * pitch + x * 2, &v, 2);
        }
    V3D_UnlockTexture(bg, 0, 0);
    water->background = bg;

    V3D_UpdatePTexWater(water);
    std::vector<uint32_t> identity;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 128; ++x)
            identity.push_back(uint32_t(x + 256 * y));
    EXPECT_EQ(Texels(water->texture), identity);  // flat water shows the background as it is

    V3D_UpdatePTexWater(water);
    // Drop at columns 98..100 of row (7 & 101) - 2 = 3: column 97 sees 97 + 64 = 161 -> 33, column 100 sees
    // 100 - 64 = 36; the rest of the row is undisturbed.
    std::vector<uint32_t> want = identity;
    for (int y = 3; y <= 5; ++y) {
        want[size_t(y * 128 + 97)] = uint32_t(33 + 256 * y);
        want[size_t(y * 128 + 100)] = uint32_t(36 + 256 * y);
    }
    EXPECT_EQ(Texels(water->texture), want);

    // A background of another size is not read: the water falls back to shading.
    V3DTEXTURE* small = V3D_NewTexture(a1);
    ASSERT_EQ(V3D_CreateTextureData(small, 64, 8, 0, 1), 1);
    water->background = small;
    V3D_UpdatePTexWater(water);
    EXPECT_EQ(Texels(water->texture)[0], (p->packed[128] & 0xFFFF) | 0x8000);
    V3D_ReleaseTexture(small);
    V3D_ReleaseTexture(bg);
    V3D_FreePTexWater(water);
}

}  // namespace
