// PCX and PPM readers: row alignment, palette key, runs past rows and the image, header parsing and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render/image_readers.h"
#include "render/tests/render_test_support.h"
#include "tools/image_builders.h"

namespace {

using tools::MemoryFile;

// Loads PCX and PPM bytes into textures that the fixture owns and hands back the texels without
// pitch, so each test compares plain bytes.
class PcxPpmTest : public rtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
    }
    void TearDown() override {
        for (V3DTEXTURE* t : textures_)
            V3D_ReleaseTexture(t);
        DeviceTest::TearDown();
    }
    // Loads into an A8R8G8B8 texture; texels as blue, green, red, alpha, rows packed. Empty when refused.
    std::vector<uint8_t> Load(bool pcx, const std::vector<uint8_t>& bytes, int key = 0, int r = 0, int g = 0,
                              int b = 0) {
        MemoryFile file(bytes);
        V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        // Recorded before the load, so TearDown releases the texture even when the file is
        // refused.
        textures_.push_back(t);
        // For PCX the parameter r carries the key's palette index, and g and b are unused. PPM
        // takes the key as a colour.
        int ok = pcx ? V3D_PCX_Load(file.get(), t, key, r) : V3D_PPM_Load(file.get(), t, key, r, g, b);
        if (!ok)
            return {};
        void* bits = nullptr;
        int pitch = 0;
        std::vector<uint8_t> out;
        V3D_LockTextureRead(t, 0, 0, &bits, &pitch);
        for (int y = 0; y < t->height; ++y)
            out.insert(out.end(), static_cast<uint8_t*>(bits) + y * pitch,
                       static_cast<uint8_t*>(bits) + y * pitch + t->width * 4);
        V3D_UnlockTexture(t, 0, 0);
        // Set only after a successful load; a refused file leaves the values of the previous one.
        width_ = t->width;
        height_ = t->height;
        return out;
    }
    std::vector<V3DTEXTURE*> textures_;
    int width_ = 0, height_ = 0;
};

// Palette entry i: red i, green 255 - i, blue i / 2.
std::vector<uint8_t> Palette() {
    std::vector<uint8_t> p;
    for (int i = 0; i < 256; ++i)
        p.insert(p.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    return p;
}

TEST_F(PcxPpmTest, PcxRowsSkipTheirPaddingIndex) {
    // The odd width makes each line one byte longer than its texels. If that byte were taken for a
    // texel, every later row would shift.
    const int width = 33, height = 17, bytesPerLine = 34;
    std::vector<uint8_t> indices;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            indices.push_back(uint8_t((x * 3 + y * 5) & 0xFF));
        // Texel indices reach at most 32 x 3 + 16 x 5 = 176, so 0xC7 (199) cannot be mistaken for
        // one. Its top two bits are set, which in PCX marks a run, so the encoder has to write it
        // as a run of one.
        indices.push_back(0xC7);  // padding, never a texel
    }
    std::vector<uint8_t> texels =
        Load(true, tools::MakePcx(width, height, bytesPerLine, tools::EncodePcx(indices), Palette()));
    ASSERT_EQ(width_, 33);
    ASSERT_EQ(height_, 17);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int i = (x * 3 + y * 5) & 0xFF;
            const uint8_t* t = &texels[size_t((y * width + x) * 4)];
            ASSERT_EQ(t[2], i) << x << "," << y;
            ASSERT_EQ(t[1], 255 - i);
            ASSERT_EQ(t[0], i / 2);
            ASSERT_EQ(t[3], 255);
        }
}

TEST_F(PcxPpmTest, PcxKeyIndexIsClampedAndClearsItsEntry) {
    std::vector<uint8_t> encoded = tools::EncodePcx({255, 254});
    // Key index 300 is clamped to 255, the first texel's index. All four of its channels become 0,
    // while entry 254 next to it stays opaque.
    std::vector<uint8_t> texels = Load(true, tools::MakePcx(2, 1, 2, encoded, Palette()), 1, 300);
    ASSERT_EQ(texels.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(texels[7], 255);
}

TEST_F(PcxPpmTest, PcxRunsCarryAcrossRowsAndStopAtTheImageEnd) {
    // One run of 8 fills both rows of a 4 x 2 image; then a run of 63 past the end of the image.
    std::vector<uint8_t> texels = Load(true, tools::MakePcx(4, 2, 4, {0xC8, 9, 0xFF, 9}, Palette()));
    ASSERT_EQ(texels.size(), 32u);
    for (size_t i = 0; i < texels.size(); i += 4)
        EXPECT_EQ(texels[i + 2], 9);
}

TEST_F(PcxPpmTest, PcxMalformedFilesAreRefused) {
    std::vector<uint8_t> good = tools::MakePcx(4, 2, 4, tools::EncodePcx(std::vector<uint8_t>(8, 1)), Palette());
    std::vector<uint8_t> narrowLines = good, inverted = good;
    narrowLines[66] = 3;  // fewer bytes a line than texels
    // Together with the next line this makes 0xFFF0, which is -16 as a signed 16-bit number.
    inverted[8] = 0xF0;   // xmax below xmin
    inverted[9] = 0xFF;
    // 100 bytes end inside the 128-byte PCX header; 300 bytes hold the header but cannot hold a
    // 768-byte palette.
    for (const auto& bytes : {narrowLines, inverted, std::vector<uint8_t>(good.begin(), good.begin() + 100),
                              std::vector<uint8_t>(good.begin(), good.begin() + 300)})
        EXPECT_TRUE(Load(true, bytes).empty());
    EXPECT_FALSE(Load(true, good).empty());
    // A header whose size its runs cannot fill is refused before anything of that size is made. Three runs of 63
    // (the byte before the palette is the last one's index) fill 189 indices and no more.
    auto header = [](const std::vector<uint8_t>& bytes) {
        MemoryFile file(bytes);
        return V3D_PCX_ReadHeader(file.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    // The last 0xFF has no index of its own and takes the byte that follows, the one before the
    // palette.
    const std::vector<uint8_t> runs = {0xFF, 1, 0xFF, 1, 0xFF};
    EXPECT_EQ(Load(true, tools::MakePcx(189, 1, 189, runs, Palette())).size(), 189u * 4);
    // 95 x 2 = 190 indices, one more than the 3 x 63 = 189 that the runs supply. The load above
    // needs exactly 189 and succeeds.
    EXPECT_EQ(header(tools::MakePcx(95, 2, 95, runs, Palette())), 0);
    EXPECT_EQ(header(tools::MakePcx(16384, 16384, 16384, runs, Palette())), 0);
    EXPECT_EQ(header(good), 1);
}

TEST_F(PcxPpmTest, PpmHeadersWithDifferentSeparatorsAndComments) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 8; ++i)
        rgb.insert(rgb.end(), {uint8_t(i * 30), uint8_t(i), uint8_t(200 - i)});
    // Covers sizes split by spaces or newlines, text after the magic, a comment line and an extra
    // newline before the texels. The first texel byte is 0, so it cannot be taken for more white
    // space.
    for (const char* header :
         {"P6\n4 2\n255\n", "P6\n4\n2\n255\n", "P6 ignored\n# made by hand\n4 2 255\n", "P6\n  4 2\n255\n\n"}) {
        std::vector<uint8_t> bytes(header, header + strlen(header));
        bytes.insert(bytes.end(), rgb.begin(), rgb.end());
        std::vector<uint8_t> texels = Load(false, bytes);
        ASSERT_EQ(texels.size(), 32u) << header;
        EXPECT_EQ(width_, 4);
        EXPECT_EQ(height_, 2);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(texels[size_t(i * 4 + 2)], i * 30) << header;
            // The file stores red first and the texture blue first, so the file's third byte lands
            // at offset 0.
            EXPECT_EQ(texels[size_t(i * 4)], 200 - i) << header;
            EXPECT_EQ(texels[size_t(i * 4 + 3)], 255);
        }
    }
}

TEST_F(PcxPpmTest, PpmKeyAndRefusals) {
    // The second texel differs from the key only in blue, 4 instead of 3, and must stay opaque.
    std::vector<uint8_t> texels = Load(false, tools::MakePpm(2, 1, {1, 2, 3, 1, 2, 4}), 1, 1, 2, 3);
    ASSERT_EQ(texels.size(), 8u);
    EXPECT_EQ(texels[3], 0);
    EXPECT_EQ(texels[7], 255);
    // In order: another magic, a maximum above 255, a width that is no number, 3 of the 12 bytes a
    // 2 x 2 image needs, a zero width, and a header that ends before the maximum.
    for (const std::string& bad : {std::string("P3\n1 1\n255\n\1\2\3"), std::string("P6\n1 1\n65535\n\1\2\3\4\5\6"),
                                   std::string("P6\nx 1\n255\n\1\2\3"), std::string("P6\n2 2\n255\n\1\2\3"),
                                   std::string("P6\n0 1\n255\n"), std::string("P6\n1 1")})
        EXPECT_TRUE(Load(false, std::vector<uint8_t>(bad.begin(), bad.end())).empty()) << bad;
}

TEST_F(PcxPpmTest, FilesFromImageMagickDecodeLikeImageMagick) {
    if (!tools::HaveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    tools::TempDir dir;
    struct Case {
        bool pcx;
        const char* file;
        const char* options;
    };
    // The PCX options keep the image to a palette of at most 200 colours, for the reader's palette
    // path. Neither format loses colour, so the texels must equal the reference exactly.
    for (Case c : {Case{true, "x.pcx", "-colors 200 -type Palette"}, Case{false, "x.ppm", "-depth 8"}}) {
        std::string path = dir.File(c.file), rgb = dir.File("ref.rgb");
        ASSERT_TRUE(tools::RunConvert("-size 19x7 gradient:gold-purple " + std::string(c.options) + " " + path));
        ASSERT_TRUE(tools::RunConvert(path + " -depth 8 rgb:" + rgb));
        std::vector<uint8_t> reference = tools::ReadFileBytes(rgb);
        // Guards the indexing below: three bytes a texel in the reference, against four in the
        // texture.
        ASSERT_EQ(reference.size(), 19u * 7u * 3u);
        std::vector<uint8_t> texels = Load(c.pcx, tools::ReadFileBytes(path));
        ASSERT_EQ(texels.size(), 19u * 7u * 4u) << c.file;
        for (size_t i = 0; i < 19 * 7; ++i) {
            // The reference runs red, green, blue and the texture blue, green, red, hence the
            // crossed offsets.
            ASSERT_EQ(texels[i * 4 + 2], reference[i * 3]) << c.file << " texel " << i;
            ASSERT_EQ(texels[i * 4 + 1], reference[i * 3 + 1]) << c.file;
            ASSERT_EQ(texels[i * 4], reference[i * 3 + 2]) << c.file;
        }
    }
}

}  // namespace
