// MIP, DDS and PVR readers: header checks, level skipping under the size limit, texels and malformed files.
#include <gtest/gtest.h>

#include <cstring>

#include "render/image_readers.h"
#include "render/tests/render_test_support.h"
#include "render/texture_manager.h"
#include "tools/image_builders.h"

namespace {

using tools::MemoryFile;
using tools::Rgba;

using rtest::TableFormat;

// Restores the maximum texture size a test changed.
struct SizeLimit {
    // The initialiser list runs before the body, so saved takes the old limit before the new one
    // overwrites it.
    explicit SizeLimit(int value) : saved(V3D_TextureSizeLimit) { V3D_TextureSizeLimit = value; }
    // Being a destructor, this also runs when a failed ASSERT returns early from the test, so
    // later tests see the old limit.
    ~SizeLimit() { V3D_TextureSizeLimit = saved; }
    int32_t saved;
};

// Each channel follows its own formula, so swapped channels or a shifted texel show up in a
// comparison. Only red depends on the seed. Values wrap at 256: with seed 0, texel 20 has red 260,
// stored as 4.
std::vector<Rgba> Texels(int count, int seed) {
    std::vector<Rgba> out;
    for (int i = 0; i < count; ++i)
        out.push_back({uint8_t(i * 13 + seed), uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 31 + 1)});
    return out;
}

// ---- MIP header ------------------------------------------------------------------------------------------------

struct MipProbeCase {
    // The images are square, so outWidth is checked against the height as well. In refused cases
    // the two out fields are not compared.
    const char* name;
    int width, levels, limit;
    bool accepted;
    int outWidth, outLevels;
};

// The first case drops 1024 and 512 to reach 256, leaving 11 - 2 = 9 levels. With two levels and a
// limit of 16, dropping 1024 still leaves 512, so no level fits and the header is refused. A lone
// level is kept at 1024 although the limit is 256.
const MipProbeCase kMipProbeCases[] = {MipProbeCase{"ElevenLevelsAt256", 1024, 11, 256, true, 256, 9},
                                       MipProbeCase{"SingleLevelNeverReduced", 1024, 1, 256, true, 1024, 1},
                                       MipProbeCase{"ZeroLimitMeansMaximumSize", 4096, 3, 0, true, 2048, 2},
                                       MipProbeCase{"SkippingEveryLevelRefused", 1024, 2, 16, false, 0, 0},
                                       MipProbeCase{"RowLongerThanTheBuffer", 8192, 1, 0, false, 0, 0},
                                       MipProbeCase{"NoLevels", 16, 0, 0, false, 0, 0},
                                       MipProbeCase{"SeventeenLevels", 16, 17, 0, false, 0, 0}};

TEST(MipProbe, SkipsTopLevelsWhileWiderThanTheLimit) {
    for (const MipProbeCase& c : kMipProbeCases) {
        SCOPED_TRACE(c.name);
        // ASSERT and the early return leave only this lambda, so one failed or refused case does
        // not stop the remaining ones.
        [&] {
            // The case with limit 0 relies on this value: 4096 is above 2048, so one level is
            // dropped and two of the three remain.
            SizeLimit limit(2048);
            // Header only: skipping seeks, and never reads what it skips.
            MemoryFile file(tools::MakeMip(2, true, c.width, c.width, c.levels, {}));
            // The code starts at -1 because the expected result is 0; a reader that left the
            // output alone would otherwise pass.
            int w = 0, h = 0, levels = 0, version = 0, alpha = 0, bytes = 0, code = -1;
            int ok = V3D_MIP_ReadHeader(file.get(), nullptr, c.limit, &w, &h, &levels, &version, &alpha, &bytes, &code);
            ASSERT_EQ(ok, c.accepted ? 1 : 0);
            if (!c.accepted)
                return;
            EXPECT_EQ(w, c.outWidth);
            EXPECT_EQ(h, c.outWidth);
            EXPECT_EQ(levels, c.outLevels);
            EXPECT_EQ(version, 2);
            EXPECT_EQ(alpha, 1);
            EXPECT_EQ(code, 0);
        }();
    }
}

TEST(MipHeader, EstimateAddsAQuarterPerLevel) {
    // The limit of 256 removes two of the eleven levels, so the estimate covers nine, down to a
    // single texel of 4 bytes. Every output but the byte count is null, which the reader has to
    // accept.
    MemoryFile file(tools::MakeMip(1, true, 1024, 1024, 11, {}));
    int bytes = 0;
    ASSERT_TRUE(
        V3D_MIP_ReadHeader(file.get(), nullptr, 256, nullptr, nullptr, nullptr, nullptr, nullptr, &bytes, nullptr));
    // 256 x 256 x 4 = 262144, then 65536, 16384, 4096, 1024, 256, 64, 16, 4.
    EXPECT_EQ(bytes, 349524);
}

TEST(MipHeader, RefusesWrongMagicAndVersion) {
    std::vector<uint8_t> good = tools::MakeMip(1, false, 2, 2, 1, Texels(4, 0));
    std::vector<uint8_t> badMagic = good, badVersion = good;
    // Byte 3 lies in the magic and byte 4 starts the version, so each copy is wrong in one byte
    // only. The third input is the valid file cut to 20 bytes, which ends inside the header.
    badMagic[3] = 'R';
    badVersion[4] = 3;
    for (const auto& bytes : {badMagic, badVersion, std::vector<uint8_t>(good.begin(), good.begin() + 20)}) {
        MemoryFile file(bytes);
        EXPECT_EQ(
            V3D_MIP_ReadHeader(file.get(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
    }
}

TEST(MipBody, WritesOnlyTheGivenLevelSizes) {
    const V3DFORMAT* argb = TableFormat(V3D_FMT_A8R8G8B8);
    // Level 0 takes texels 0 to 7 (4 x 2) and level 1 takes texels 8 and 9 (2 x 1).
    std::vector<Rgba> texels = Texels(4 * 2 + 2 * 1, 5);
    MemoryFile file(tools::MakeMip(1, false, 4, 2, 2, texels));
    int w, h, levels, version, alpha;
    ASSERT_TRUE(V3D_MIP_ReadHeader(file.get(), argb, 0, &w, &h, &levels, &version, &alpha, nullptr, nullptr));
    // Pitches wider than the rows; the bytes between must stay untouched.
    std::vector<uint8_t> level0(2 * 24, 0xEE), level1(24, 0xEE);
    // One pointer and one pitch per level, in level order. Rows fill 16 of the 24 bytes in level 0
    // and 8 of the 24 in level 1.
    void* bits[2] = {level0.data(), level1.data()};
    int pitches[2] = {24, 24};
    // The body is read from where the header call left the file, using the sizes, version and
    // alpha flag that call returned. The last four arguments are the key switch, here off, and the
    // key's red, green and blue.
    ASSERT_TRUE(V3D_MIP_ReadBody(file.get(), argb, bits, pitches, w, h, levels, version, alpha, 0, 0, 0, 0));
    // Byte 16 is the first one after the four texels of row 0.
    EXPECT_EQ(level0[16], 0xEE);
    // Row 1 starts at the pitch, byte 24, with texel 4. Bytes in memory run blue, green, red,
    // alpha, so red is at offset 2.
    EXPECT_EQ(level0[24 + 2], texels[4].r);
    EXPECT_EQ(level0[24 + 3], 255);  // no alpha in the file: opaque
    // The second texel of level 1 starts at byte 4 and is number 8 + 1 = 9 in the file.
    EXPECT_EQ(level1[4 + 2], texels[9].r);
    EXPECT_EQ(level1[8], 0xEE);
}

// ---- MIP loads ---------------------------------------------------------------------------------------------------

class ImageLoadTest : public rtest::DeviceTest {
protected:
    // The base fixture has to be set up before Open is called; every load in these tests comes
    // after both.
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
    }
    // Textures go before the base teardown runs, while the fixture they were made under is still
    // up.
    void TearDown() override {
        for (V3DTEXTURE* t : textures_)
            V3D_ReleaseTexture(t);
        DeviceTest::TearDown();
    }
    // The texture is recorded before it is returned, so TearDown releases it even if the test
    // stops at an assertion. Callers must not release it themselves. The format is only a starting
    // point: a DDS load may replace it.
    V3DTEXTURE* New(int32_t code = V3D_FMT_A8R8G8B8) {
        textures_.push_back(V3D_NewTexture(V3D_GetFormatByCode(code)));
        return textures_.back();
    }
    // The bytes of a level: rows of width x bytes per pixel (or the whole block data), pitch removed.
    std::vector<uint8_t> Level(V3DTEXTURE* t, int level, int rowBytes, int rows) {
        void* bits = nullptr;
        int pitch = 0;
        std::vector<uint8_t> out;
        // A refused lock gives an empty vector, and no unlock is due.
        if (!V3D_LockTextureRead(t, level, 0, &bits, &pitch))
            return out;
        for (int y = 0; y < rows; ++y)
            out.insert(out.end(), static_cast<uint8_t*>(bits) + y * pitch,
                       static_cast<uint8_t*>(bits) + y * pitch + rowBytes);
        // Each successful lock is paired with this unlock, which keeps the lockCount checks in the
        // DDS tests meaningful after a call to Level.
        V3D_UnlockTexture(t, level, 0);
        return out;
    }
    // Holds the textures made by New until TearDown releases them.
    std::vector<V3DTEXTURE*> textures_;
};

TEST_F(ImageLoadTest, MipVersionsOneAndTwoLoadIdentically) {
    for (bool alpha : {false, true}) {
        // 16 + 4 + 1 = 21 texels for levels of 4 x 4, 2 x 2 and 1 x 1.
        std::vector<Rgba> texels = Texels(4 * 4 + 2 * 2 + 1, 0);
        texels[1] = {0, 0, 0, 9};  // black stays opaque when the file has no alpha
        V3DTEXTURE* one = New();
        V3DTEXTURE* two = New();
        MemoryFile f1(tools::MakeMip(1, alpha, 4, 4, 3, texels));
        MemoryFile f2(tools::MakeMip(2, alpha, 4, 4, 3, texels));
        ASSERT_TRUE(V3D_MIP_Load(f1.get(), one, 0, 0, 0, 0));
        ASSERT_TRUE(V3D_MIP_Load(f2.get(), two, 0, 0, 0, 0));
        EXPECT_EQ(one->width, 4);
        for (int level = 0; level < 3; ++level) {
            // The side goes 4, 2, 1, and rows are compared at side x 4 bytes so that pitch does
            // not matter.
            int side = 4 >> level;
            EXPECT_EQ(Level(one, level, side * 4, side), Level(two, level, side * 4, side)) << level;
        }
        std::vector<uint8_t> l0 = Level(one, 0, 16, 4);
        EXPECT_EQ(l0[0], texels[0].b);
        EXPECT_EQ(l0[1], texels[0].g);
        EXPECT_EQ(l0[2], texels[0].r);
        EXPECT_EQ(l0[3], alpha ? texels[0].a : 255);
        // Byte 7 is the alpha of texel 1, the black one set above: 9 from a file with alpha,
        // otherwise 255.
        EXPECT_EQ(l0[7], alpha ? 9 : 255);
        // Texel 20 follows the 16 + 4 texels of the larger levels, so this shows that the reader
        // stayed in step through all three.
        EXPECT_EQ(Level(one, 2, 4, 1)[2], texels[20].r);
    }
}

TEST_F(ImageLoadTest, MipKeyedLoadClearsAlphaOfKeyTexels) {
    // Texel 1 misses the key by one step of blue. Texels 0 and 3 match it with different alphas,
    // 200 and 7, so alpha must play no part in the match.
    std::vector<Rgba> texels = {{10, 20, 30, 200}, {10, 20, 31, 200}, {1, 2, 3, 4}, {10, 20, 30, 7}};
    for (int version : {1, 2}) {
        V3DTEXTURE* t = New();
        MemoryFile file(tools::MakeMip(version, true, 2, 2, 1, texels));
        ASSERT_TRUE(V3D_MIP_Load(file.get(), t, 1, 10, 20, 30));
        std::vector<uint8_t> l0 = Level(t, 0, 8, 2);
        // Bytes 3, 7, 11 and 15 are the alphas of texels 0 to 3: matches become 0, the others keep
        // the alpha of the file.
        EXPECT_EQ(l0[3], 0) << version;
        EXPECT_EQ(l0[7], 200) << version;
        EXPECT_EQ(l0[11], 4) << version;
        EXPECT_EQ(l0[15], 0) << version;
    }
}

TEST_F(ImageLoadTest, MipLoaderSkipsLevelsAboveTheMaximumSize) {
    // V3D_MIP_Load takes no limit argument, so the global is the only way to restrict it.
    SizeLimit limit(2);
    // The 8 x 8 and 4 x 4 levels are dropped, so the first kept texel is number 64 + 16 = 80 and
    // the 1 x 1 level is number 84.
    std::vector<Rgba> texels = Texels(64 + 16 + 4 + 1, 0);
    MemoryFile file(tools::MakeMip(1, true, 8, 8, 4, texels));
    V3DTEXTURE* t = New();
    ASSERT_TRUE(V3D_MIP_Load(file.get(), t, 0, 0, 0, 0));
    EXPECT_EQ(t->width, 2);
    EXPECT_EQ(t->levels, 2);
    EXPECT_EQ(Level(t, 0, 8, 2)[2], texels[80].r);  // the third level of the file
    EXPECT_EQ(Level(t, 1, 4, 1)[2], texels[84].r);
}

TEST_F(ImageLoadTest, MipTruncatedFileFails) {
    std::vector<uint8_t> bytes = tools::MakeMip(2, false, 4, 4, 1, Texels(16, 0));
    // The cut is at the end of the file, so the header still promises a full 4 x 4 level.
    bytes.resize(bytes.size() - 5);
    MemoryFile file(bytes);
    EXPECT_EQ(V3D_MIP_Load(file.get(), New(), 0, 0, 0, 0), 0);
}

// ---- DDS ---------------------------------------------------------------------------------------------------------

// DXT1 levels of a square texture, every byte of level n equal to n.
std::vector<uint8_t> Dxt1Levels(int side, int levels) {
    std::vector<uint8_t> out;
    for (int n = 0; n<levels; ++n, side = side> 1 ? side / 2 : 1) {
        // A DXT1 block covers 4 x 4 texels in 8 bytes, and partial blocks round up. Side 8 gives 2
        // x 2 blocks, 32 bytes; sides 2 and 1 still take one whole block.
        size_t bytes = std::max<size_t>(8, size_t((side + 3) / 4) * size_t((side + 3) / 4) * 8);
        out.insert(out.end(), bytes, uint8_t(n));
    }
    return out;
}

TEST(DdsHeader, SkipsLevelsAboveTheSizeLimit) {
    MemoryFile file(tools::MakeDds("DXT1", 2048, 2048, 12, Dxt1Levels(2048, 12)));
    // The magic has to be consumed first, because ReadHeader continues from the position this call
    // leaves. V3D_DDS_Load is given a fresh file and needs no such step.
    ASSERT_TRUE(V3D_DDS_ReadMagic(file.get()));
    int w = 0, h = 0, levels = 0;
    ASSERT_TRUE(V3D_DDS_ReadHeader(file.get(), 512, &w, &h, &levels, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 512);
    // 2048 and 1024 are above 512, so two of the twelve levels go.
    EXPECT_EQ(levels, 10);
    // No level is filled with 0xEE, so a read that stored nothing cannot pass for level data.
    uint8_t first = 0xEE;
    ASSERT_TRUE(tools::ReadExactly(file.get(), &first, 1));
    EXPECT_EQ(first, 2);  // the file's third level comes next
}

TEST_F(ImageLoadTest, DdsLoaderSkipsLevelsAboveTheMaximumSize) {
    SizeLimit limit(512);
    // Ten levels end at 4 x 4: the recording device gives levels below one block less room than a block.
    MemoryFile file(tools::MakeDds("DXT1", 2048, 2048, 10, Dxt1Levels(2048, 10)));
    V3DTEXTURE* t = New();
    ASSERT_TRUE(V3D_DDS_Load(file.get(), t));
    EXPECT_EQ(t->format->code, V3D_FMT_DXT1);
    EXPECT_EQ(t->width, 512);
    EXPECT_EQ(t->levels, 8);
    // Each block byte holds its level number in the file, so level 0 must show 2 and level 7, the
    // 4 x 4 one, must show 9.
    EXPECT_EQ(Level(t, 0, 8, 1)[0], 2);
    EXPECT_EQ(Level(t, 7, 8, 1)[0], 9);
    EXPECT_EQ(t->lockCount, 0);
}

TEST(DdsHeader, EstimatesAtLeastOneBlockPerLevel) {
    struct Case {
        const char* fourCC;
        int side, levels, bytes, blockSize, alpha;
    };
    // DXT1 at side 4 has levels of 4, 2 and 1, each one block: 3 x 8 = 24. DXT5 at side 8 needs
    // four blocks of 16, then one: 64 + 16. The DXT3 case stores a level count of 0, which is read
    // as 1, giving 16 blocks x 16 = 256.
    for (Case c : {Case{"DXT1", 4, 3, 24, 8, 0}, Case{"DXT1", 1, 1, 8, 8, 0}, Case{"DXT5", 8, 2, 64 + 16, 16, 1},
                   Case{"DXT3", 16, 0, 256, 16, 1}}) {
        MemoryFile file(tools::MakeDds(c.fourCC, c.side, c.side, c.levels, {}));
        ASSERT_TRUE(V3D_DDS_ReadMagic(file.get()));
        int bytes = 0, blockSize = 0, alpha = -1, levels = 0, code = 0;
        ASSERT_TRUE(V3D_DDS_ReadHeader(file.get(), 0, nullptr, nullptr, &levels, &alpha, &bytes, &code, &blockSize));
        EXPECT_EQ(bytes, c.bytes) << c.fourCC << c.side;
        EXPECT_EQ(blockSize, c.blockSize);
        EXPECT_EQ(alpha, c.alpha);
        EXPECT_EQ(levels, c.levels ? c.levels : 1);
        // The code keeps the four characters in file order, so its bytes are compared rather than
        // its numeric value.
        EXPECT_EQ(memcmp(&code, c.fourCC, 4), 0);
    }
}

TEST(DdsHeader, AtiTwoFallsBackToDxt5WithoutTheDeviceFormat) {
    // No device is opened in this test, so the reader has no ATI2 format to offer. DXT5 blocks are
    // 16 bytes as well.
    MemoryFile file(tools::MakeDds("ATI2", 8, 8, 1, {}));
    ASSERT_TRUE(V3D_DDS_ReadMagic(file.get()));
    int code = 0, blockSize = 0;
    ASSERT_TRUE(V3D_DDS_ReadHeader(file.get(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, &code, &blockSize));
    EXPECT_EQ(code, V3D_FMT_DXT5);
    EXPECT_EQ(blockSize, 16);
}

TEST_F(ImageLoadTest, DdsMalformedFilesFail) {
    std::vector<uint8_t> good = tools::MakeDds("DXT1", 8, 8, 2, Dxt1Levels(8, 2));
    // Each copy gets a single defect, so a refusal can be put down to that one. Offsets count from
    // the start of the file and include the four bytes of magic.
    std::vector<uint8_t> badMagic = good, badFourCC = good, tooManyLevels = good, truncated = good, zeroWidth = good;
    badMagic[3] = 'X';
    // Byte 87 is the last character of the format code, turning DXT1 into DXT6.
    badFourCC[87] = '6';
    tooManyLevels[28] = 17;
    // Only the final byte of the last level is gone, so the header is still valid and the failure
    // comes while reading texels.
    truncated.resize(truncated.size() - 1);
    zeroWidth[16] = 0;
    for (const auto& bytes : {badMagic, badFourCC, tooManyLevels, truncated, zeroWidth}) {
        MemoryFile file(bytes);
        V3DTEXTURE* t = New();
        EXPECT_EQ(V3D_DDS_Load(file.get(), t), 0);
        // Whatever point the load reached, it must leave no level locked.
        EXPECT_EQ(t->lockCount, 0);
    }
    MemoryFile file(good);
    // The unaltered file loads, which shows that the changes above caused the refusals.
    EXPECT_EQ(V3D_DDS_Load(file.get(), New()), 1);
}

TEST_F(ImageLoadTest, DdsUncompressedArgbLoadsRowByRowWithOrWithoutAlpha) {
    // 2 x 2 texels, blue green red alpha in the file as in memory.
    const std::vector<uint8_t> texels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (bool alpha : {true, false}) {
        MemoryFile file(tools::MakeDdsArgb(2, 2, alpha, texels));
        // Starting from DXT1 proves that the loader replaces the format with the one found in the
        // file.
        V3DTEXTURE* t = New(V3D_FMT_DXT1);
        ASSERT_TRUE(V3D_DDS_Load(file.get(), t));
        EXPECT_EQ(t->format->code, alpha ? V3D_FMT_A8R8G8B8 : V3D_FMT_X8R8G8B8);
        EXPECT_EQ(t->width, 2);
        // All 16 bytes are compared, so the fourth byte of each texel must arrive unchanged even
        // when the format has no alpha.
        EXPECT_EQ(Level(t, 0, 8, 2), texels);
    }
    // Masks of another layout, and a file that ends inside the texels, are refused.
    std::vector<uint8_t> swapped = tools::MakeDdsArgb(2, 2, true, texels);
    // Masks are little-endian words, so 0xFF in byte 94 is 0x00FF0000 in the word at 92. Moving it
    // to byte 92 gives red the lowest byte; the next line does the opposite for blue.
    swapped[92] = 0xFF, swapped[94] = 0;    // red 0xFF
    swapped[100] = 0, swapped[102] = 0xFF;  // blue 0xFF0000
    std::vector<uint8_t> truncated = tools::MakeDdsArgb(2, 2, true, texels);
    truncated.pop_back();
    for (const auto& bytes : {swapped, truncated}) {
        MemoryFile file(bytes);
        V3DTEXTURE* t = New();
        EXPECT_EQ(V3D_DDS_Load(file.get(), t), 0);
        EXPECT_EQ(t->lockCount, 0);
    }
}

TEST(DdsBody, RefusesALockTooSmallForTheLevel) {
    MemoryFile file(tools::MakeDds("DXT1", 8, 8, 1, Dxt1Levels(8, 1)));
    ASSERT_TRUE(V3D_DDS_ReadMagic(file.get()));
    int w, h, levels, blockSize;
    ASSERT_TRUE(V3D_DDS_ReadHeader(file.get(), 0, &w, &h, &levels, nullptr, nullptr, nullptr, &blockSize));
    // An 8 x 8 DXT1 level has two rows of two blocks, so each row needs 16 bytes against a pitch
    // of 8. The refusal has to come before a full level is written, since the buffer holds only
    // half of one.
    uint8_t small[16];
    void* bits[1] = {small};
    int pitches[1] = {8};  // two rows of one block: 16 bytes, the level needs 32
    EXPECT_EQ(V3D_DDS_ReadBody(file.get(), bits, pitches, w, h, levels, blockSize), 0);
}

// ---- PVR ---------------------------------------------------------------------------------------------------------

std::vector<uint8_t> Pvr(uint32_t type, uint32_t flags, uint32_t tag) {
    // A header of 13 words, 52 bytes, followed by 64 zero bytes of data.
    std::vector<uint8_t> out(52 + 64, 0);
    uint32_t words[13] = {52, 16, 16, 3, type | flags, 64, 0, 0, 0, 0, 0, tag, 1};
    for (int i = 0; i < 13; ++i)
        for (int b = 0; b < 4; ++b)
            out[size_t(i * 4 + b)] = uint8_t(words[i] >> (8 * b));
    return out;
}

TEST_F(ImageLoadTest, PvrIsProbedThenRefusedForWantOfADeviceFormat) {
    constexpr uint32_t kTag = 0x21525650;
    struct Case {
        uint32_t type, flags;
        int code, levels;
    };
    // Flag 0x8000 moves the code up by one, 200 to 201 and 202 to 203. Flag 0x100 makes the stored
    // count of 3 give four levels; without it the result is one level.
    for (Case c : {Case{24, 0, 200, 1}, Case{24, 0x8000, 201, 1}, Case{25, 0x100, 202, 4}, Case{25, 0x8100, 203, 4}}) {
        MemoryFile file(Pvr(c.type, c.flags, kTag));
        int code = 0, levels = 0, bytes = 0;
        ASSERT_TRUE(V3D_PVR_ReadHeader(file.get(), nullptr, nullptr, &levels, nullptr, &bytes, &code));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(levels, c.levels);
        EXPECT_EQ(bytes, 64);
    }
    // The wrong tag differs from the right one by a single bit, and the wrong type comes with a
    // correct tag, so each check is tested alone.
    MemoryFile wrongType(Pvr(12, 0, kTag)), wrongTag(Pvr(24, 0, 0x21525651)), good(Pvr(24, 0, kTag));
    EXPECT_EQ(V3D_PVR_ReadHeader(wrongType.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(V3D_PVR_ReadHeader(wrongTag.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // The loop accepted this same header, so the refusal belongs to the load and not to the probe.
    EXPECT_EQ(V3D_PVR_Load(good.get(), New()), 0);
}

// ---- A DDS file written by an independent tool -----------------------------------------------------------------

TEST_F(ImageLoadTest, DdsFromImageMagickDecodesLikeImageMagick) {
    if (!tools::HaveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    tools::TempDir dir;
    for (const char* compression : {"dxt1", "dxt5"}) {
        std::string dds = dir.File(std::string(compression) + ".dds"), rgba = dir.File("back.rgba");
        ASSERT_TRUE(tools::RunConvert("-size 16x16 gradient:red-blue -define dds:compression=" +
                                      std::string(compression) + " -define dds:mipmaps=0 " + dds));
        // The tool's own decoding of the compressed file is the reference.
        ASSERT_TRUE(tools::RunConvert(dds + " -depth 8 rgba:" + rgba));
        std::vector<uint8_t> expected = tools::ReadFileBytes(rgba);
        // Guards the indexing below: 16 x 16 texels of four bytes.
        ASSERT_EQ(expected.size(), 16u * 16u * 4u);
        MemoryFile file(tools::ReadFileBytes(dds));
        V3DTEXTURE* t = New();
        ASSERT_TRUE(V3D_DDS_Load(file.get(), t)) << compression;
        // Reading through the texel reader gives decoded channels, so the same loop serves both
        // compressions.
        V3DTEXELREADER* reader = V3D_OpenTexelReader(t, 0);
        ASSERT_TRUE(reader);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                int c[4];
                // Channels come back as red, green, blue, alpha, the order of the reference bytes,
                // so index i fits both.
                V3D_ReadTexel(reader, unsigned(x), unsigned(y), &c[0], &c[1], &c[2], &c[3]);
                for (int i = 0; i < 4; ++i)
                    // End-point expansion and mixing round differently by a few steps.
                    ASSERT_NEAR(c[i], expected[size_t(y * 16 + x) * 4 + size_t(i)], 6)
                        << compression << " texel " << x << "," << y << " channel " << i;
            }
        V3D_CloseTexelReader(reader);
    }
}

}  // namespace
