// The splash picture decoded from JPEG bytes made by libjpeg itself (the test builders' encoder), and the tinted
// texture copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "render/shaders/post/splash.h"
#include "render/shaders/post/tests/post_test_support.h"
#include "tools/avi_builder.h"

namespace {

// Checks the splash loader and the texture tinting against known pixels. The splash tests store
// JPEG bytes under one fixed name in a temporary archive and load them back through the same open
// directory, so each stored picture replaces the one before it. They cover the pixel layout and
// the header as well as the inputs that must give null. The tint test needs the recording device,
// so it opens a context before making textures and leaves their release to the fixture's teardown.
class SplashTest : public ::testing::Test {
protected:
    void SetUp() override {
        V3D_ListSystemInit();
        VF_Init();
        dir_ = VF_OpenDirFile((tmp_ / "data.dir").c_str());
        ASSERT_NE(dir_, nullptr);
    }
    void TearDown() override {
        // The archive is closed while the list system it was opened under is still up, the reverse
        // of the set-up order.
        VF_CloseDir(dir_);
        V3D_ListSystemShutdown();
    }
    void Put(const std::vector<uint8_t>& bytes) {
        // Removing the old entry first lets one test store several pictures in turn; on the first
        // call there is nothing to remove, and the result is ignored.
        VF_RemoveFile(dir_, "welcome.jpg");
        ASSERT_EQ(VF_AddBuffer(dir_, bytes.data(), uint32_t(bytes.size()), "welcome.jpg", 0), 0);
    }
    os::TempDir tmp_;
    VFDIR* dir_ = nullptr;
};

TEST_F(SplashTest, ColourPictureBecomesATopDownBitmapOfBlueGreenRedZero) {
    // 16 x 8: a red top half and a blue-green bottom half (flat 8 x 8 blocks survive quality 100 closely).
    std::vector<uint8_t> rgb;
    // The colours split by column: x < 8 is red, the rest blue-green, so each side fills one 8 x 8
    // block.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            rgb.insert(rgb.end(), x < 8 ? std::initializer_list<uint8_t>{200, 30, 40}
                                        : std::initializer_list<uint8_t>{20, 150, 220});
    Put(tools::EncodeJpeg(rgb, 16, 8, 100));
    SplashBitmapHeader header{};
    testing::internal::CaptureStdout();
    SplashBitmap* bitmap = LoadSplashBitmap(dir_, &header);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Image width and height: 16 pixels and 8 pixels.\n");
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(header.size, 40u);
    EXPECT_EQ(header.width, 16);
    EXPECT_EQ(header.height, 8);  // positive in the caller's copy
    // A negative height marks a bitmap whose first row is the top one.
    EXPECT_EQ(bitmap->header.height, -8);
    EXPECT_EQ(header.planes, 1);
    EXPECT_EQ(header.bitCount, 32);
    EXPECT_EQ(header.compression, 0u);
    EXPECT_EQ(header.sizeImage, 0u);
    // Pixel (3, 3) starts at byte 4 * (3 * 16 + 3) = 204 and pixel (12, 3) at 240, both well
    // inside their blocks; byte 0 is blue and byte 2 red.
    const uint8_t* left = bitmap->pixels + 4 * (3 * 16 + 3);
    const uint8_t* right = bitmap->pixels + 4 * (3 * 16 + 12);
    EXPECT_NEAR(left[2], 200, 4);
    EXPECT_NEAR(left[1], 30, 4);
    EXPECT_NEAR(left[0], 40, 4);
    EXPECT_EQ(left[3], 0);
    EXPECT_NEAR(right[2], 20, 4);
    EXPECT_NEAR(right[0], 220, 4);
    FreeSplashBitmap(bitmap);
}

TEST_F(SplashTest, GreyPicturesMissingFilesAndHugeSides) {
    std::vector<uint8_t> grey(size_t(8 * 8));
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = 128;
    // One component per pixel: the loader has to spread the single grey value over blue, green and
    // red, hence the exact equalities below.
    Put(tools::EncodeJpeg(grey, 8, 8, 100, 1));
    testing::internal::CaptureStdout();
    SplashBitmap* bitmap = LoadSplashBitmap(dir_, nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(bitmap, nullptr);
    for (int i = 0; i < 64; ++i) {
        const uint8_t* p = bitmap->pixels + 4 * i;
        EXPECT_NEAR(p[0], 128, 2);
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
    }
    FreeSplashBitmap(bitmap);
    // A well-formed picture, refused for its width of 16385, one more than 2^14.
    Put(tools::EncodeJpeg(std::vector<uint8_t>(16385, 7), 16385, 1, 100, 1));
    EXPECT_EQ(LoadSplashBitmap(dir_, nullptr), nullptr);
    Put({0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3});
    EXPECT_EQ(LoadSplashBitmap(dir_, nullptr), nullptr);
    // Data that ends inside the picture, with the file or at the end marker: refused, the rows after the end not
    // made up.
    std::vector<uint8_t> noisy(size_t(64 * 64));
    // Uneven values make the compressed picture data far larger than the headers, so cutting off
    // the last quarter lands inside the picture.
    for (size_t i = 0; i < noisy.size(); ++i)
        noisy[i] = uint8_t(i * 37 % 251);
    std::vector<uint8_t> cut = tools::EncodeJpeg(noisy, 64, 64, 100, 1);
    cut.resize(cut.size() * 3 / 4);
    Put(cut);
    EXPECT_EQ(LoadSplashBitmap(dir_, nullptr), nullptr);
    // 0xFF 0xD9 is the JPEG end marker: the stream now ends formally, yet rows are still lacking.
    cut.insert(cut.end(), {0xFF, 0xD9});
    Put(cut);
    EXPECT_EQ(LoadSplashBitmap(dir_, nullptr), nullptr);
    VF_RemoveFile(dir_, "welcome.jpg");
    EXPECT_EQ(LoadSplashBitmap(dir_, nullptr), nullptr);
}

class TintTest : public ptest::PostTest {};

TEST_F(TintTest, ChannelsScaleByFactorOver256AndAlphaStays) {
    OpenAt(gfx::PixelShaderVersion(2, 0));
    const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    V3DTEXTURE* t = V3D_NewTexture(argb);
    textures_.push_back(t);
    ASSERT_EQ(V3D_CreateTextureData(t, 2, 1, 1, 1), 1);
    const uint32_t texels[2] = {0x80FF8040u, 0x10203040u};
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(V3D_LockTexture(t, 0, 0, &bits, &pitch, nullptr), 1);
    memcpy(bits, texels, sizeof texels);
    V3D_UnlockTexture(t, 0, 0);
    struct Row {
        int r, g, b;
        uint32_t first, second;
    };
    // Each channel becomes value * factor / 256, rounded down and capped at 255. In the last row
    // red 0xFF * 128 / 256 gives 0x7F, green 0x80 * 512 / 256 = 256 is capped to 0xFF, and blue
    // 0x40 * 300 / 256 gives 0x4B.
    for (const Row& row : {Row{256, 256, 256, 0x80FF8040u, 0x10203040u}, Row{0, 0, 0, 0x80000000u, 0x10000000u},
                           Row{128, 512, 300, 0x807FFF4Bu, 0x1010604Bu}}) {
        V3DTEXTURE* copy = Tex_TintedCopy(t, row.r, row.g, row.b, argb);
        ASSERT_NE(copy, nullptr);
        textures_.push_back(copy);
        void* read = nullptr;
        ASSERT_EQ(V3D_LockTextureRead(copy, 0, 0, &read, &pitch), 1);
        uint32_t out[2];
        memcpy(out, read, sizeof out);
        V3D_UnlockTexture(copy, 0, 0);
        EXPECT_EQ(out[0], row.first) << std::hex << out[0];
        EXPECT_EQ(out[1], row.second) << std::hex << out[1];
    }
    // Matching the last row's result also shows that the copies above left the source texels
    // untouched.
    Tex_TintInPlace(t, 128, 512, 300);
    ASSERT_EQ(V3D_LockTextureRead(t, 0, 0, &bits, &pitch), 1);
    EXPECT_EQ(static_cast<uint32_t*>(bits)[0], 0x807FFF4Bu);
    V3D_UnlockTexture(t, 0, 0);
    // Textures of another kind are refused or left alone.
    V3DTEXTURE* small = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_R5G6B5));
    textures_.push_back(small);
    ASSERT_EQ(V3D_CreateTextureData(small, 2, 1, 1, 1), 1);
    EXPECT_EQ(Tex_TintedCopy(small, 1, 1, 1, argb), nullptr);
    Tex_TintInPlace(small, 1, 1, 1);
    EXPECT_EQ(Tex_TintedCopy(nullptr, 1, 1, 1, argb), nullptr);
}

}  // namespace
