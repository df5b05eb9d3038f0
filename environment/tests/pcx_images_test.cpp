// The PCX writer's runs and escapes, a write-then-read round trip, and the mip-chain reader's bounds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "core/alloc.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_images.h"
#include "tools/image_builders.h"

namespace {

// Since 7 is odd, the bytes pass through 256 distinct values before repeating (i = 37 gives 259,
// stored as 3), so a palette tail shifted by one byte would not compare equal.
std::vector<uint8_t> Palette() {
    std::vector<uint8_t> p(768);
    for (int i = 0; i < 768; ++i)
        p[size_t(i)] = uint8_t(i * 7);
    return p;
}

// The bytes between the 128-byte header and the 769-byte palette tail.
std::vector<uint8_t> Body(const std::vector<uint8_t>& file) {
    // The tail is one marker byte plus 768 palette bytes. The file must hold at least 128 + 769
    // bytes or the iterators cross, which is why the caller asserts the size first.
    return std::vector<uint8_t>(file.begin() + 128, file.end() - 769);
}

TEST(PcxImages, WriterEncodesRunsEscapesAndRowEnds) {
    tools::TempDir dir;
    std::vector<uint8_t> palette = Palette();
    // In a body, a byte of 192 + n means that the next byte repeats n times. A pixel of 192 or
    // more would be taken for such a count, so a single 200 becomes 193, 200, while a single 7
    // stands as it is. In the last case the rows are 7 7 and 7 1; a run carried over the row end
    // would give 195, 7, 1 instead of 194, 7, 7, 1.
    struct Case {
        const char* name;
        int width, height, stride;
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> body;
    } cases[] = {
        {"100 equal pixels split 62 + 38", 100, 1, 100, std::vector<uint8_t>(100, 9), {192 + 62, 9, 192 + 38, 9}},
        {"a lone 200 is escaped", 3, 1, 3, {200, 5, 5}, {193, 200, 194, 5}},
        {"runs stop at the row end; stride skipped", 2, 2, 4, {7, 7, 0xEE, 0xEE, 7, 1, 0xEE, 0xEE}, {194, 7, 7, 1}},
    };
    for (const Case& c : cases) {
        std::string path = dir.File("out.pcx");
        ASSERT_EQ(V3D_WritePCX(path.c_str(), c.height, palette.data(), c.pixels.data(), c.width, c.stride), 1)
            << c.name;
        std::vector<uint8_t> file = tools::ReadFileBytes(path);
        ASSERT_GT(file.size(), 128u + 769u) << c.name;
        EXPECT_EQ(Body(file), c.body) << c.name;
        EXPECT_EQ(file[0], 0x0A);
        EXPECT_EQ(file[1], 5);
        // The field is little-endian and holds the unpadded width: 3 stays 3, and the third case
        // gives 2 although its source stride is 4.
        EXPECT_EQ(file[66] | file[67] << 8, c.width) << "bytes per line is the width";
        EXPECT_EQ(file[file.size() - 769], 0x0C);
        EXPECT_TRUE(std::equal(palette.begin(), palette.end(), file.end() - 768)) << c.name;
    }
    // The folder does not exist, so the file cannot be created and the writer has to return 0. The
    // palette doubles as the single pixel here.
    EXPECT_EQ(V3D_WritePCX(dir.File("no/such/folder.pcx").c_str(), 1, palette.data(), palette.data(), 1, 1), 0);
}

TEST(PcxImages, WrittenImageReadsBackWithPaletteAndStride) {
    tools::TempDir dir;
    std::vector<uint8_t> palette = Palette();
    const int w = 5, h = 3;
    std::vector<uint8_t> pixels(size_t(w) * h);
    // Rows are 5 wide, so the six 250s make a run of five and then a lone one at the start of row
    // 1. Later values wrap to a byte: i = 7 gives 217, which needs an escape, and i = 9 gives 279
    // - 256 = 23, which does not.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i < 6 ? 250 : i * 31);  // a run of escaped values then mixed singles
    std::string path = dir.File("round.pcx");
    ASSERT_EQ(V3D_WritePCX(path.c_str(), h, palette.data(), pixels.data(), w, w), 1);
    int rw = 0, rh = 0, stride = 0;
    std::vector<uint8_t> readPalette(768);
    uint8_t* read = V3D_ReadPcx(path.c_str(), nullptr, &rw, &rh, &stride, readPalette.data());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    // The reader pads rows in memory to a multiple of 4, so width 5 becomes 8 even though the file
    // stores 5 bytes per line. Pixels must therefore be addressed by stride, and the padding bytes
    // are not compared.
    EXPECT_EQ(stride, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(read[y * stride + x], pixels[size_t(y * w + x)]) << x << "," << y;
    EXPECT_EQ(readPalette, palette);
    V3D_Free(read);

    // One pixel wide: stride 4.
    uint8_t one = 3;
    ASSERT_EQ(V3D_WritePCX(path.c_str(), 1, palette.data(), &one, 1, 1), 1);
    // The palette output is optional: null is passed when only the pixels are wanted.
    read = V3D_ReadPcx(path.c_str(), nullptr, &rw, &rh, &stride, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(stride, 4);
    EXPECT_EQ(read[0], 3);
    V3D_Free(read);
}

// The ecosystem map comes from outside: a header asking for more than any device draws, or for more rows than the
// file's runs can fill, is refused before its size is allocated.
TEST(PcxImages, HeadersTheFileCannotFillAreRefused) {
    tools::TempDir dir;
    const std::string path = dir.File("map.pcx");
    // Each row of 64 equal pixels is stored as 62 + 2, four bytes, so the body is 256 bytes. That
    // is at most 128 runs, and a six-bit count reaches 63, so they can fill no more than 8064
    // pixels: enough for 64 x 64 = 4096, far too few for 64 x 4096 = 262144.
    std::vector<uint8_t> pixels(64 * 64, 7);
    ASSERT_EQ(V3D_WritePCX(path.c_str(), 64, Palette().data(), pixels.data(), 64, 64), 1);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char* name;
        int width, height;  // written as the header's maxima + 1, bytes per line = width
        bool read;
    };
    const Case cases[] = {
        {"as written", 64, 64, true},
        {"wider than any device", 16385, 1, false},
        {"largest sides, file of a few runs", 16384, 16384, false},
        {"more rows than the runs hold", 64, 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = good;
        auto put16 = [&](int at, int v) {
            file[size_t(at)] = uint8_t(v);
            file[size_t(at) + 1] = uint8_t(v >> 8);
        };
        // The header stores the last column and row, not the sizes, so 64 is written as 63 and
        // 16385 as 16384.
        put16(8, c.width - 1);
        put16(10, c.height - 1);
        put16(66, c.width);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the reader opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        int w = 0, h = 0, stride = 0;
        uint8_t* read = V3D_ReadPcx(path.c_str(), nullptr, &w, &h, &stride, nullptr);
        EXPECT_EQ(read != nullptr, c.read);
        if (read) {
            // The last pixel of the last row shows that decoding went all the way through the
            // image.
            EXPECT_EQ(read[63 * stride + 63], 7);
        }
        V3D_Free(read);
    }
}

TEST(PcxImages, MipImageReadsAllLevelsAndRefusesWhatTheFileCannotHold) {
    tools::TempDir dir;
    // Three levels of a 4 x 4 image: 4 x 4, 2 x 2 and 1 x 1 texels, 21 in all.
    std::vector<tools::Rgba> texels(16 + 4 + 1, tools::Rgba{1, 2, 3, 4});
    std::string path = dir.File("chain.mip");
    ASSERT_TRUE(tools::WriteFileBytes(path, tools::MakeMip(1, true, 4, 4, 3, texels)));
    int w = 0, h = 0, levels = 0, alpha = 0;
    uint8_t* data = V3D_ReadMipImage(path.c_str(), nullptr, &w, &h, &levels, &alpha);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(levels, 3);
    EXPECT_EQ(alpha, 1);
    V3D_Free(data);
    EXPECT_NE(data = V3D_ReadMipImage(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    V3D_Free(data);

    // Each call starts from a freshly built valid file, so one patch never carries over to the
    // next. The value goes in as four little-endian bytes, shifted as unsigned so that -4 becomes
    // FC FF FF FF.
    auto patched = [&](int offset, int32_t value) {
        std::vector<uint8_t> bytes = tools::MakeMip(1, true, 4, 4, 3, texels);
        for (int i = 0; i < 4; ++i)
            bytes[size_t(offset + i)] = uint8_t(uint32_t(value) >> (8 * i));
        EXPECT_TRUE(tools::WriteFileBytes(path, bytes));
        return V3D_ReadMipImage(path.c_str(), nullptr, &w, &h, &levels, &alpha);
    };
    EXPECT_EQ(patched(4, 2), nullptr) << "version 2";
    // At four bytes a texel this width alone comes to 2^32 bytes, which would wrap to 0 in 32-bit
    // arithmetic and look as if it fitted.
    EXPECT_EQ(patched(12, 0x40000000), nullptr) << "a width far past the file";
    EXPECT_EQ(patched(20, 4), nullptr) << "one level more than stored";
    EXPECT_EQ(patched(20, 1000), nullptr) << "more than 16 levels";
    EXPECT_EQ(patched(16, -4), nullptr) << "negative height";
    EXPECT_EQ(V3D_ReadMipImage(dir.File("missing.mip").c_str(), nullptr, &w, &h, &levels, &alpha), nullptr);
}

}  // namespace
