// The CPU texel reader: DXT1/3/5 blocks against hand-computed texels, coordinate wrap and mirror, level choice.
#include <gtest/gtest.h>

#include <cstring>

#include "render/image_readers.h"
#include "render/tests/render_test_support.h"

namespace {

struct Texel {
    int r, g, b, a;
    bool operator==(const Texel& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
void PrintTo(const Texel& t, std::ostream* os) {
    *os << "(" << t.r << "," << t.g << "," << t.b << "," << t.a << ")";
}

class TexelReaderTest : public rtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
    }
    void TearDown() override {
        if (reader_)
            V3D_CloseTexelReader(reader_);
        if (texture_)
            V3D_ReleaseTexture(texture_);
        DeviceTest::TearDown();
    }
    // A texture of the format whose level 0 starts with the given bytes.
    V3DTEXTURE* Make(int32_t code, int width, int height, int levels, const std::vector<uint8_t>& start) {
        texture_ = V3D_NewTexture(V3D_GetFormatByCode(code));
        EXPECT_TRUE(texture_);
        EXPECT_TRUE(V3D_CreateTextureData(texture_, width, height, 0, levels));
        void* bits = nullptr;
        int pitch = 0;
        EXPECT_TRUE(V3D_LockTexture(texture_, 0, 0, &bits, &pitch, nullptr));
        memcpy(bits, start.data(), start.size());
        V3D_UnlockTexture(texture_, 0, 0);
        return texture_;
    }
    Texel Read(unsigned x, unsigned y) {
        Texel t{-1, -1, -1, -1};
        V3D_ReadTexel(reader_, x, y, &t.r, &t.g, &t.b, &t.a);
        return t;
    }
    Texel Sample(float u, float v) {
        Texel t{-1, -1, -1, -1};
        V3D_SampleTexel(reader_, u, v, &t.r, &t.g, &t.b, &t.a);
        return t;
    }
    V3DTEXTURE* texture_ = nullptr;
    V3DTEXELREADER* reader_ = nullptr;
};

TEST_F(TexelReaderTest, Dxt1FourColourAndTransparentBlocks) {
    // Block 0: red (0xF800) and blue (0x001F) end points, row 0 indices 0,1,2,3.
    // Block 1: both end points green 40 of 63, which expands to 160 | ((40 >> 3) & 3) = 161; row 0 all index 3.
    Make(V3D_FMT_DXT1, 8, 4, 1, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0, 0x00, 0x05, 0x00, 0x05, 0xFF, 0, 0, 0});
    reader_ = V3D_OpenTexelReader(texture_, 0);
    ASSERT_TRUE(reader_);
    EXPECT_EQ(reader_->blockRowBytes, 16);
    EXPECT_EQ(Read(0, 0), (Texel{255, 0, 0, 255}));
    EXPECT_EQ(Read(1, 0), (Texel{0, 0, 255, 255}));
    EXPECT_EQ(Read(2, 0), (Texel{170, 0, 85, 255}));
    EXPECT_EQ(Read(3, 0), (Texel{85, 0, 170, 255}));
    EXPECT_EQ(Read(4, 0), (Texel{0, 161, 0, 0}));    // c0 == c1: colour 3 is transparent
    EXPECT_EQ(Read(1, 0), (Texel{0, 0, 255, 255}));  // back to the first block after the cache moved on
}

TEST_F(TexelReaderTest, Dxt3AlphaNibbles) {
    // Row 0 alpha 0x1F00: nibbles 0, 0, 15, 1. White and black end points, row 0 indices 0,1,2,3.
    Make(V3D_FMT_DXT3, 4, 4, 1, {0x00, 0x1F, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0});
    reader_ = V3D_OpenTexelReader(texture_, 0);
    ASSERT_TRUE(reader_);
    EXPECT_EQ(Read(0, 0), (Texel{255, 255, 255, 0}));
    EXPECT_EQ(Read(1, 0), (Texel{0, 0, 0, 0}));
    EXPECT_EQ(Read(2, 0), (Texel{170, 170, 170, 255}));
    EXPECT_EQ(Read(3, 0), (Texel{85, 85, 85, 17}));
}

TEST_F(TexelReaderTest, Dxt5AlphaCodesAndRoundedColours) {
    // a0 = 0, a1 = 255 (a0 not above a1): codes 6, 7, 2, 1 for texels 0-3 give 0, 255, 51, 255.
    // c0 = green 32 of 63: t = 32 * 255 + 32 = 8192, (8192 + 128) >> 6 = 130.
    Make(V3D_FMT_DXT5, 4, 4, 1, {0x00, 0xFF, 0xBE, 0x02, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x00, 0x00, 0, 0, 0});
    reader_ = V3D_OpenTexelReader(texture_, 0);
    ASSERT_TRUE(reader_);
    EXPECT_EQ(Read(0, 0), (Texel{0, 130, 0, 0}));
    EXPECT_EQ(Read(1, 0), (Texel{0, 130, 0, 255}));
    EXPECT_EQ(Read(2, 0), (Texel{0, 130, 0, 51}));
    EXPECT_EQ(Read(3, 0), (Texel{0, 130, 0, 255}));
}

TEST(TexelDecode, Dxt5EightStepAlphaWhenA0AboveA1) {
    // a0 = 255, a1 = 0: code 2 gives (6 * 255) / 7 = 218, code 7 gives 255 / 7 = 36. Texel 0 code 2, texel 1
    // code 7. Colour c0 = 5-bit red 16: t = 4096, (4096 + 128) >> 5 = 132.
    const uint8_t block[16] = {0xFF, 0x00, 0x3A, 0, 0, 0, 0, 0, 0x00, 0x80, 0, 0, 0, 0, 0, 0};
    uint32_t texels[16];
    V3D_DecodeDXT5Block(block, texels);
    EXPECT_EQ(texels[0], 218u | (132u << 24));
    EXPECT_EQ(texels[1] & 0xFF, 36u);
    EXPECT_EQ(texels[2] & 0xFF, 255u);  // code 0
}

TEST_F(TexelReaderTest, SamplingWrapsAndMirrors) {
    std::vector<uint8_t> row(256 * 4);
    for (int x = 0; x < 256; ++x) {
        row[size_t(x) * 4 + 2] = uint8_t(x);  // red = column
        row[size_t(x) * 4 + 3] = 255;
    }
    Make(V3D_FMT_A8R8G8B8, 256, 256, 1, row);
    reader_ = V3D_OpenTexelReader(texture_, 0);
    ASSERT_TRUE(reader_);
    struct Case {
        float u;
        int column;
    };
    for (Case c :
         {Case{0.0f, 0}, Case{1.25f, 64}, Case{-0.25f, 64}, Case{-1.75f, 192}, Case{0.999f, 255}, Case{7.5f, 128}}) {
        EXPECT_EQ(Sample(c.u, 0.0f).r, c.column) << c.u;
    }
    EXPECT_EQ(Read(256 + 3, 256).r, 3);   // integer coordinates wrap through the masks
    EXPECT_EQ(Sample(1e30f, 0.0f).r, 0);  // far outside any texture: no overflow
}

TEST_F(TexelReaderTest, LevelBeyondTheLastIsTheLastAndCloseUnlocks) {
    Make(V3D_FMT_A8R8G8B8, 256, 256, 9, {0});
    reader_ = V3D_OpenTexelReader(texture_, 20);
    ASSERT_TRUE(reader_);
    EXPECT_EQ(reader_->level, 8);
    EXPECT_EQ(reader_->widthMask, 0);
    EXPECT_EQ(texture_->lockCount, 1);
    V3D_CloseTexelReader(reader_);
    reader_ = nullptr;
    EXPECT_EQ(texture_->lockCount, 0);
    EXPECT_EQ(V3D_OpenTexelReader(nullptr, 0), nullptr);
}

TEST_F(TexelReaderTest, SmallDxt1LevelHasOneBlockPerRow) {
    Make(V3D_FMT_DXT1, 2, 2, 1, {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
    reader_ = V3D_OpenTexelReader(texture_, 0);
    ASSERT_TRUE(reader_);
    EXPECT_EQ(reader_->blockRowBytes, 8);
    EXPECT_EQ(Read(1, 1), (Texel{255, 0, 0, 255}));
}

}  // namespace
