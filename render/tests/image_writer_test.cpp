// The texture writer: TGA header and bottom-up rows, raw rows, letter case of the ending and its failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/os/temp_dir.h"
#include "render/image_readers.h"
#include "render/tests/render_test_support.h"
#include "tools/image_builders.h"

namespace {

class ImageWriterTest : public rtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
    }
    void TearDown() override {
        if (texture_)
            V3D_ReleaseTexture(texture_);
        DeviceTest::TearDown();
    }
    // A 4 x 2 A8R8G8B8 texture whose texel (x, y) is red x*40, green y*100, blue 7, alpha 200 + x.
    V3DTEXTURE* Make4x2() {
        texture_ = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        EXPECT_TRUE(V3D_CreateTextureData(texture_, 4, 2, 0, 1));
        void* bits = nullptr;
        int pitch = 0;
        EXPECT_TRUE(V3D_LockTexture(texture_, 0, 0, &bits, &pitch, nullptr));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                uint8_t* p = static_cast<uint8_t*>(bits) + y * pitch + x * 4;
                p[0] = 7;
                p[1] = uint8_t(y * 100);
                p[2] = uint8_t(x * 40);
                p[3] = uint8_t(200 + x);
            }
        V3D_UnlockTexture(texture_, 0, 0);
        return texture_;
    }
    os::TempDir tmp_{"zx_image_writer"};
    const std::string dir_ = tmp_.path();
    V3DTEXTURE* texture_ = nullptr;
};

TEST_F(ImageWriterTest, TgaHasHeaderAndBottomRowFirstInAnyLetterCase) {
    Make4x2();
    for (const char* name : {"/shot.tga", "/shot.TgA"}) {
        std::string path = dir_ + name;
        ASSERT_EQ(V3D_SaveTexture(path.c_str(), texture_), 0);
        std::vector<uint8_t> bytes = tools::ReadFileBytes(path);
        ASSERT_EQ(bytes.size(), 18u + 32u) << name;
        const std::vector<uint8_t> header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 32, 0};
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 18), header);
        // The first texel in the file is (0, 1): blue 7, green 100, red 0, alpha 200.
        EXPECT_EQ(bytes[18], 7);
        EXPECT_EQ(bytes[19], 100);
        EXPECT_EQ(bytes[20], 0);
        EXPECT_EQ(bytes[21], 200);
        // The last texel is (3, 0).
        EXPECT_EQ(bytes[46], 7);
        EXPECT_EQ(bytes[47], 0);
        EXPECT_EQ(bytes[48], 120);
        EXPECT_EQ(bytes[49], 203);
    }
}

TEST_F(ImageWriterTest, OtherEndingsWriteRawRowsTopFirst) {
    Make4x2();
    std::string path = dir_ + "/sheet.raw";
    ASSERT_EQ(V3D_SaveTexture(path.c_str(), texture_), 0);
    std::vector<uint8_t> bytes = tools::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 4u * 2u * 4u);
    EXPECT_EQ(bytes[1], 0);     // row 0 green
    EXPECT_EQ(bytes[17], 100);  // row 1 green
}

TEST_F(ImageWriterTest, Failures) {
    EXPECT_EQ(V3D_SaveTexture((dir_ + "/x.tga").c_str(), nullptr), 17);
    Make4x2();
    EXPECT_EQ(V3D_SaveTexture((dir_ + "/missing/x.tga").c_str(), texture_), 23);
    EXPECT_EQ(texture_->lockCount, 0);  // the failed create unlocked the level again
}

}  // namespace
