// TGA, CMP and the TGA strip readers: texel layouts, orientation, run-length packets, scaling, key and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "render/image_readers.h"
#include "render/tests/render_test_support.h"
#include "render/texture_manager.h"
#include "tools/image_builders.h"

namespace {

using tools::MemoryFile;

class TgaTest : public rtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
    }
    void TearDown() override {
        V3D_AllowNonPow2Images(1);
        for (V3DTEXTURE* t : textures_)
            V3D_ReleaseTexture(t);
        DeviceTest::TearDown();
    }
    V3DTEXTURE* New() {
        textures_.push_back(V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8)));
        return textures_.back();
    }
    // Level 0 of a face as A8R8G8B8 bytes (blue, green, red, alpha), rows packed.
    std::vector<uint8_t> Texels(V3DTEXTURE* t, int face = 0) {
        void* bits = nullptr;
        int pitch = 0;
        std::vector<uint8_t> out;
        if (!V3D_LockTextureRead(t, 0, face, &bits, &pitch))
            return out;
        for (int y = 0; y < t->height; ++y)
            out.insert(out.end(), static_cast<uint8_t*>(bits) + y * pitch,
                       static_cast<uint8_t*>(bits) + y * pitch + t->width * 4);
        V3D_UnlockTexture(t, 0, face);
        return out;
    }
    std::vector<uint8_t> Load(const std::vector<uint8_t>& bytes, int key = 0, int r = 0, int g = 0, int b = 0) {
        MemoryFile file(bytes);
        V3DTEXTURE* t = New();
        if (!V3D_TGA_Load(file.get(), t, key, r, g, b))
            return {};
        return Texels(t);
    }
    std::vector<V3DTEXTURE*> textures_;
};

// Rows of a file are given top row first; the builder call decides the orientation.
std::vector<uint8_t> Flip(const std::vector<uint8_t>& rows, int width, int height, int texelBytes) {
    std::vector<uint8_t> out;
    size_t row = size_t(width) * size_t(texelBytes);
    for (int y = height - 1; y >= 0; --y)
        out.insert(out.end(), rows.begin() + ptrdiff_t(row) * y, rows.begin() + ptrdiff_t(row) * (y + 1));
    return out;
}

struct DepthCase {
    const char* name;
    int depth;
    std::vector<uint8_t> texels;    // two texels in the file's layout
    std::vector<uint8_t> expected;  // the two as blue, green, red, alpha
};

TEST_F(TgaTest, DecodesEachDepthTopDownBottomUpAndRunLength) {
    const std::vector<DepthCase> cases = {
        {"24", 24, {10, 20, 30, 0, 0, 0}, {10, 20, 30, 255, 0, 0, 0, 255}},
        {"32", 32, {10, 20, 30, 40, 1, 2, 3, 0}, {10, 20, 30, 40, 1, 2, 3, 0}},
        // 15 bits: red 31 is 0x7C00; blue 16 expands to (16 << 3) | (16 >> 2) = 132.
        {"15", 15, {0x00, 0x7C, 0x10, 0x00}, {0, 0, 255, 255, 132, 0, 0, 255}},
        // 16 bits: the top bit is alpha.
        {"16", 16, {0x1F, 0x80, 0xE0, 0x03}, {255, 0, 0, 255, 0, 255, 0, 0}},
    };
    for (const DepthCase& c : cases) {
        int bytes = (c.depth + 7) / 8;
        // 2 x 2: row 0 = the two texels, row 1 = them swapped.
        std::vector<uint8_t> rows = c.texels;
        rows.insert(rows.end(), c.texels.begin() + bytes, c.texels.end());
        rows.insert(rows.end(), c.texels.begin(), c.texels.begin() + bytes);
        std::vector<uint8_t> expected = c.expected;
        expected.insert(expected.end(), c.expected.begin() + 4, c.expected.end());
        expected.insert(expected.end(), c.expected.begin(), c.expected.begin() + 4);

        EXPECT_EQ(Load(tools::MakeTga(2, c.depth, 2, 2, true, rows)), expected) << c.name << " top-down";
        EXPECT_EQ(Load(tools::MakeTga(2, c.depth, 2, 2, false, Flip(rows, 2, 2, bytes))), expected)
            << c.name << " bottom-up";
        EXPECT_EQ(Load(tools::MakeTga(10, c.depth, 2, 2, true, tools::EncodeTgaRle(rows, 2, 2, bytes))), expected)
            << c.name << " run-length";
    }
}

TEST_F(TgaTest, RunLengthPacketsCarryAcrossRowsAndStopAtTheImageEnd) {
    // One packet of 8 repeats fills both rows of a 4 x 2 image.
    std::vector<uint8_t> expected;
    for (int i = 0; i < 8; ++i)
        expected.insert(expected.end(), {1, 2, 3, 255});
    EXPECT_EQ(Load(tools::MakeTga(10, 24, 4, 2, true, {0x87, 1, 2, 3})), expected);
    // A packet of 128 repeats runs far past the end of the image: the rest is never written.
    EXPECT_EQ(Load(tools::MakeTga(10, 24, 4, 2, true, {0xFF, 1, 2, 3})), expected);
    // A raw packet promising more texels than the file holds.
    EXPECT_TRUE(Load(tools::MakeTga(10, 24, 4, 2, true, {0x7F, 1, 2, 3})).empty());
}

TEST_F(TgaTest, KeyedThirtyTwoBitTakesAlphaFromTheKey) {
    std::vector<uint8_t> texels =
        Load(tools::MakeTga(2, 32, 2, 1, true, {30, 20, 10, 77, 31, 20, 10, 77}), 1, 10, 20, 30);
    ASSERT_EQ(texels.size(), 8u);
    EXPECT_EQ(texels[3], 0);
    EXPECT_EQ(texels[7], 255);
}

TEST_F(TgaTest, GreyImageSkipsItsColourMap) {
    // Type 1 with a 2-entry 24-bit map (6 bytes) and a 3-byte image id, both skipped.
    std::vector<uint8_t> bytes = {3, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0x20};
    bytes.insert(bytes.end(), {'i', 'd', '!', 9, 9, 9, 9, 9, 9, 40, 200});
    EXPECT_EQ(Load(bytes), (std::vector<uint8_t>{40, 40, 40, 40, 200, 200, 200, 200}));
}

TEST_F(TgaTest, NonPowerOfTwoSizesRoundDownOrAreRefused) {
    std::vector<uint8_t> rows(size_t(300) * 200 * 3);
    for (size_t i = 0; i < rows.size(); i += 3)
        rows[i + 2] = 90;  // red everywhere
    std::vector<uint8_t> bytes = tools::MakeTga(2, 24, 300, 200, true, rows);
    MemoryFile file(bytes);
    int w = 0, h = 0, iw = 0, ih = 0, estimate = 0;
    ASSERT_TRUE(V3D_TGA_ReadHeader(file.get(), nullptr, &w, &h, nullptr, nullptr, nullptr, &estimate, nullptr, &iw, &ih,
                                   nullptr));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    EXPECT_EQ(iw, 300);
    EXPECT_EQ(ih, 200);
    EXPECT_EQ(estimate, 256 * 128 * 4);
    std::vector<uint8_t> texels = Load(bytes);
    ASSERT_EQ(texels.size(), 256u * 128u * 4u);
    EXPECT_EQ(texels[2], 90);
    EXPECT_EQ(texels[texels.size() - 2], 90);  // the last row was written too
    V3D_AllowNonPow2Images(0);
    EXPECT_TRUE(Load(bytes).empty());
}

// Rows wider than the reader's buffer and images larger than one read-ahead: every texel as the layout says, keyed
// and not; a file cut inside a row fails the load with the rows before the cut written and the rest untouched.
TEST_F(TgaTest, WideTrueColourRowsDecodeAcrossReadsAndTruncationKeepsEarlierRows) {
    // The second image holds more than a megabyte of texels at either depth, and its cut falls in the last
    // sixteenth of the file.
    struct SizeCase {
        int width, height, cutRow;
    };
    const SizeCase sizes[] = {{2048, 32, 21}, {2048, 256, 240}};
    uint32_t seed = 5;
    for (const auto [width, height, cutRow] : sizes)
        for (int depth : {24, 32}) {
            const int bytes = depth / 8;
            std::vector<uint8_t> rows(size_t(width) * height * bytes);
            for (uint8_t& b : rows) {
                seed = seed * 1103515245u + 12345u;
                b = uint8_t(seed >> 16);
            }
            for (int x = 0; x < width; x += 7)  // some texels of the key colour (red 10, green 20, blue 30)
                std::memcpy(&rows[size_t(x) * bytes], "\x1e\x14\x0a", 3);
            for (int keyed = 0; keyed < 2; ++keyed) {
                std::vector<uint8_t> expected;
                expected.reserve(size_t(width) * height * 4);
                for (size_t i = 0; i < rows.size(); i += size_t(bytes)) {
                    const bool isKey = rows[i] == 30 && rows[i + 1] == 20 && rows[i + 2] == 10;
                    const uint8_t alpha = keyed ? (isKey ? 0 : 255) : (bytes == 4 ? rows[i + 3] : 255);
                    expected.insert(expected.end(), {rows[i], rows[i + 1], rows[i + 2], alpha});
                }
                EXPECT_EQ(Load(tools::MakeTga(2, depth, width, height, true, rows), keyed, 10, 20, 30), expected)
                    << depth << (keyed ? " keyed" : "");
                EXPECT_EQ(Load(tools::MakeTga(2, depth, width, height, false, Flip(rows, width, height, bytes)), keyed,
                               10, 20, 30),
                          expected)
                    << depth << (keyed ? " keyed" : "") << " bottom-up";
            }
            // Cut inside row cutRow of a top-down file (18-byte header first).
            std::vector<uint8_t> cut = tools::MakeTga(2, depth, width, height, true, rows);
            cut.resize(18 + (size_t(cutRow) * width + 100) * bytes);
            MemoryFile file(cut);
            V3DTEXTURE* t = New();
            EXPECT_EQ(V3D_TGA_Load(file.get(), t, 0, 0, 0, 0), 0) << depth;
            const std::vector<uint8_t> texels = Texels(t);
            ASSERT_EQ(texels.size(), size_t(width) * height * 4);
            for (int y = 0; y < height; ++y) {
                const size_t at = size_t(y) * width * 4;
                if (y < cutRow) {
                    EXPECT_EQ(texels[at], rows[size_t(y) * width * bytes]) << depth << " row " << y << " of " << height;
                    EXPECT_EQ(texels[at + size_t(width) * 4 - 2], rows[size_t(y + 1) * width * bytes - 1 - (bytes - 3)])
                        << depth << " row " << y << " of " << height;
                } else {
                    EXPECT_EQ(std::count(texels.begin() + ptrdiff_t(at), texels.begin() + ptrdiff_t(at) + width * 4, 0),
                              width * 4)
                        << depth << " row " << y << " was written";
                }
            }
        }
}

TEST_F(TgaTest, MalformedHeadersAreRefused) {
    std::vector<uint8_t> good = tools::MakeTga(2, 24, 2, 1, true, {1, 2, 3, 4, 5, 6});
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return b;
    };
    const std::vector<std::vector<uint8_t>> bad = {
        with(2, 3),                                             // type 3
        with(16, 8),                                            // 8-bit true colour
        with(12, 0),                                            // width 0
        tools::MakeTga(2, 32, 5000, 1, true, {}),               // a row of 20000 bytes
        std::vector<uint8_t>(good.begin(), good.begin() + 20),  // truncated texels
        std::vector<uint8_t>(good.begin(), good.begin() + 10),  // truncated header
    };
    for (size_t i = 0; i < bad.size(); ++i)
        EXPECT_TRUE(Load(bad[i]).empty()) << i;
    EXPECT_FALSE(Load(good).empty());
}

TEST_F(TgaTest, HugeHeadersAreRefusedOrEstimatedWithoutOverflow) {
    // An 18-byte grey header: 16,384 texels a row, `rows` rows, no texels behind it.
    auto header = [](int rows) {
        std::vector<uint8_t> h(18, 0);
        h[2] = 1;
        h[12] = 0x00;
        h[13] = 0x40;  // width 16384
        h[14] = uint8_t(rows & 0xFF);
        h[15] = uint8_t(rows >> 8);
        h[16] = 8;
        h[17] = 0x20;
        return h;
    };
    V3DFORMAT wide = *V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    wide.bytesPerPixel = 8;
    wide.desc.bytesPerPixel = 8;
    struct Case {
        int rows;
        const V3DFORMAT* format;
        bool accepted;
        int estimate;
    };
    const Case cases[] = {
        {32768, V3D_GetFormatByCode(V3D_FMT_A8R8G8B8), false, 0},  // 2^31 bytes in four-byte texels
        {65535, V3D_GetFormatByCode(V3D_FMT_A8R8G8B8), false, 0},
        {16384, V3D_GetFormatByCode(V3D_FMT_A8R8G8B8), true, 1 << 30},
        {16384, &wide, true, INT_MAX},  // 2^31 bytes in eight-byte texels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        MemoryFile file(header(c.rows));
        int w = 0, h = 0, estimate = -1;
        int ok = V3D_TGA_ReadHeader(file.get(), c.format, &w, &h, nullptr, nullptr, nullptr, &estimate, nullptr,
                                    nullptr, nullptr, nullptr);
        EXPECT_EQ(ok != 0, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(h, c.rows);
            EXPECT_EQ(estimate, c.estimate);
        }
    }
    MemoryFile tall(header(32768));
    EXPECT_EQ(V3D_TGA_Load(tall.get(), New(), 0, 0, 0, 0), 0);
}

// ---- CMP ---------------------------------------------------------------------------------------------------------

TEST_F(TgaTest, CmpFacesComeOutTheSameInBothOrientations) {
    const int size = 4;
    std::vector<uint8_t> rows;  // face f, row y: blue f * 10, green y
    for (int f = 0; f < 6; ++f)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                rows.insert(rows.end(), {uint8_t(f * 10), uint8_t(y), 0});
    for (bool topDown : {true, false}) {
        std::vector<uint8_t> data = topDown ? rows : Flip(rows, size, size * 6, 3);
        MemoryFile file(tools::MakeTga(2, 24, size, size * 6, topDown, data));
        V3DTEXTURE* t = New();
        ASSERT_TRUE(V3D_CMP_Load(file.get(), t, 0, 0, 0, 0));
        EXPECT_EQ(t->faces, 6);
        EXPECT_EQ(t->width, size);
        for (int f = 0; f < 6; ++f) {
            std::vector<uint8_t> texels = Texels(t, f);
            ASSERT_EQ(texels.size(), size_t(size * size * 4));
            EXPECT_EQ(texels[0], f * 10) << f;
            EXPECT_EQ(texels[1], 0) << f;
            EXPECT_EQ(texels[size_t(size * 4 * 3) + 1], 3) << f;  // row 3
        }
    }
}

TEST_F(TgaTest, CmpNeedsSixFaces) {
    MemoryFile file(tools::MakeTga(2, 24, 4, 20, true, std::vector<uint8_t>(4 * 20 * 3)));
    EXPECT_EQ(V3D_CMP_Load(file.get(), New(), 0, 0, 0, 0), 0);
}

// ---- Strips ------------------------------------------------------------------------------------------------------

// Strip loaders open their files themselves: from disk, through the file layer.
class TgaStripTest : public TgaTest {
protected:
    tools::TempDir temp_;
};

TEST_F(TgaStripTest, CubeStripFacesSideBySide) {
    const int b = 2;
    std::vector<uint8_t> rows;  // texel (x, y): blue = face, green = row, red = column in the face
    for (int y = 0; y < b; ++y)
        for (int x = 0; x < 6 * b; ++x)
            rows.insert(rows.end(), {uint8_t(x / b), uint8_t(y), uint8_t(x % b)});
    std::string path = temp_.File("cube.tga");
    ASSERT_TRUE(tools::WriteFileBytes(path, tools::MakeTga(2, 24, 6 * b, b, true, rows)));
    V3DTEXTURE* t = New();
    ASSERT_EQ(V3D_LoadCubeTGA(t, nullptr, path.c_str()), 0);
    for (int f = 0; f < 6; ++f) {
        std::vector<uint8_t> texels = Texels(t, f);
        ASSERT_EQ(texels.size(), size_t(b * b * 4));
        EXPECT_EQ(texels[0], f);
        EXPECT_EQ(texels[4 + 2], 1);      // column 1
        EXPECT_EQ(texels[b * 4 + 1], 1);  // row 1
    }
    EXPECT_EQ(V3D_LoadCubeTGA(nullptr, nullptr, path.c_str()), 17);
    EXPECT_EQ(V3D_LoadCubeTGA(t, nullptr, temp_.File("none.tga").c_str()), 18);
    std::string narrow = temp_.File("narrow.tga");
    ASSERT_TRUE(tools::WriteFileBytes(narrow, tools::MakeTga(2, 24, 4, 2, true, std::vector<uint8_t>(24))));
    EXPECT_EQ(V3D_LoadCubeTGA(t, nullptr, narrow.c_str()), 19);
}

TEST_F(TgaStripTest, VolumeStripSlicesSideBySide) {
    const int d = 2;
    std::vector<uint8_t> rows;  // texel (x, y): blue = slice, green = row, red = column in the slice
    for (int y = 0; y < d; ++y)
        for (int x = 0; x < d * d; ++x)
            rows.insert(rows.end(), {uint8_t(x / d), uint8_t(y), uint8_t(x % d)});
    std::string path = temp_.File("volume.tga");
    ASSERT_TRUE(tools::WriteFileBytes(path, tools::MakeTga(2, 24, d * d, d, false, Flip(rows, d * d, d, 3))));
    V3DTEXTURE* t = New();
    ASSERT_EQ(V3D_LoadVolumeTGA(path.c_str(), t, nullptr), 0);
    void* bits = nullptr;
    int pitch = 0, slicePitch = 0;
    ASSERT_TRUE(V3D_LockTexture(t, 0, 0, &bits, &pitch, &slicePitch));
    const uint8_t* p = static_cast<uint8_t*>(bits);
    for (int s = 0; s < d; ++s)
        for (int y = 0; y < d; ++y)
            for (int x = 0; x < d; ++x) {
                const uint8_t* texel = p + s * slicePitch + y * pitch + x * 4;
                EXPECT_EQ(texel[0], s);
                EXPECT_EQ(texel[1], y);
                EXPECT_EQ(texel[2], x);
            }
    V3D_UnlockTexture(t, 0, 0);
    std::string wrong = temp_.File("wrong.tga");
    ASSERT_TRUE(tools::WriteFileBytes(wrong, tools::MakeTga(2, 24, 3, 2, true, std::vector<uint8_t>(18))));
    EXPECT_EQ(V3D_LoadVolumeTGA(wrong.c_str(), t, nullptr), 19);
}

// ---- Files written by an independent tool ----------------------------------------------------------------------

TEST_F(TgaTest, ImageMagickTgaFilesDecodeLikeImageMagick) {
    if (!tools::HaveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    tools::TempDir dir;
    struct Case {
        const char* name;
        const char* options;
    };
    for (Case c : {Case{"rgb", "-type TrueColor"}, Case{"rle", "-type TrueColor -compress RLE"},
                   Case{"alpha", "-alpha set -channel A -evaluate set 40% +channel -type TrueColorAlpha"},
                   Case{"alpha_rle",
                        "-alpha set -channel A -evaluate set 70% +channel -type TrueColorAlpha "
                        "-compress RLE"}}) {
        std::string tga = dir.File(std::string(c.name) + ".tga"), rgba = dir.File("ref.rgba");
        ASSERT_TRUE(tools::RunConvert("-size 16x8 gradient:orange-navy " + std::string(c.options) + " " + tga));
        // The tool keeps the file's bottom-left origin as an attribute; -auto-orient applies it to the rows.
        ASSERT_TRUE(tools::RunConvert(tga + " -auto-orient -depth 8 rgba:" + rgba));
        std::vector<uint8_t> reference = tools::ReadFileBytes(rgba);
        ASSERT_EQ(reference.size(), 16u * 8u * 4u);
        std::vector<uint8_t> texels = Load(tools::ReadFileBytes(tga));
        ASSERT_EQ(texels.size(), reference.size()) << c.name;
        for (size_t i = 0; i < texels.size(); i += 4) {
            ASSERT_EQ(texels[i + 2], reference[i]) << c.name << " texel " << i / 4;
            ASSERT_EQ(texels[i + 1], reference[i + 1]) << c.name;
            ASSERT_EQ(texels[i], reference[i + 2]) << c.name;
            ASSERT_EQ(texels[i + 3], reference[i + 3]) << c.name;
        }
    }
}

}  // namespace
