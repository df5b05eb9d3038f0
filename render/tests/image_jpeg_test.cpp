// JPEG reader against libjpeg's own decoding: grey masks, scaling to powers of two, key, bad data, two threads.
#include <gtest/gtest.h>

#include <climits>

#include <jpeglib.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "render/image_readers.h"
#include "render/tests/render_test_support.h"
#include "render/texture_manager.h"
#include "tools/image_builders.h"

namespace {

using tools::MemoryFile;

using rtest::TableFormat;

// Encodes interleaved samples (1 or 3 components) with libjpeg.
std::vector<uint8_t> Encode(int width, int height, int components, const std::vector<uint8_t>& samples) {
    // libjpeg's standard error handler ends the process on a fatal error, so this helper is only
    // for input that libjpeg accepts.
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates the output itself and grows it as needed; the
    // caller has to free it.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    // The input colour space has to be set before jpeg_set_defaults, which derives the file's
    // colour space and component settings from it.
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    // TRUE keeps the quantisation tables within baseline limits, so the frame header is the 0xFFC0
    // marker that the overflow test searches for.
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // next_scanline advances with each written row, so it also serves as the row index. The
        // cast is needed because the API takes non-const rows, though it only reads them here.
        JSAMPROW row = const_cast<JSAMPROW>(&samples[size_t(c.next_scanline) * size_t(width * components)]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // buffer and size are final only after jpeg_finish_compress. The bytes are copied before the
    // free because destroying the compressor does not release this buffer.
    std::vector<uint8_t> out(buffer, buffer + size);
    free(buffer);
    return out;
}

// libjpeg's own decoding of the bytes: the reference.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& bytes) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    // The output dimensions and component count are settled by jpeg_start_decompress, so the
    // buffer cannot be sized earlier. Grey files give one byte per pixel, colour files three in R,
    // G, B order.
    std::vector<uint8_t> out(size_t(d.output_width) * d.output_height * size_t(d.output_components));
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &out[size_t(d.output_scanline) * d.output_width * size_t(d.output_components)];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

// A repeatable sample ramp: 7 per sample plus 3 per row plus the seed, modulo 256. With width 64,
// one component and seed 0, sample 65 lies in row 1 and is (455 + 3) & 0xFF = 202.
std::vector<uint8_t> Pattern(int width, int height, int components, int seed) {
    std::vector<uint8_t> s(size_t(width) * height * size_t(components));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = uint8_t((i * 7 + (i / size_t(width * components)) * 3 + size_t(seed)) & 0xFF);
    return s;
}

// Probe and body into plain memory (A8R8G8B8, pitch width x 4); empty when refused.
std::vector<uint8_t> DecodeToBuffer(const std::vector<uint8_t>& bytes, int key = 0, int r = 0, int g = 0, int b = 0,
                                    int* width = nullptr, int* height = nullptr) {
    const V3DFORMAT* argb = TableFormat(V3D_FMT_A8R8G8B8);
    // ReadBody takes no file argument: it continues the decode that ReadHeader began on this
    // thread. The file therefore has to outlive both calls.
    MemoryFile file(bytes);
    int w = 0, h = 0;
    if (!V3D_JPEG_ReadHeader(file.get(), argb, &w, &h, nullptr, nullptr, nullptr, nullptr, nullptr))
        return {};
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
    if (!V3D_JPEG_ReadBody(key, argb, out.data(), w * 4, w, h, r, g, b))
        return {};
    // The sizes are written only after a successful decode; on refusal the caller's variables keep
    // their old values.
    if (width)
        *width = w;
    if (height)
        *height = h;
    return out;
}

TEST(Jpeg, GreyImagesBecomeWhiteWithGreyAlpha) {
    std::vector<uint8_t> bytes = Encode(64, 64, 1, Pattern(64, 64, 1, 0));
    std::vector<uint8_t> reference = Decode(bytes);
    MemoryFile file(bytes);
    // alpha starts at -1 so that the expected 0 proves the probe wrote it.
    int depth = 0, alpha = -1, levels = 0, estimate = 0;
    ASSERT_TRUE(V3D_JPEG_ReadHeader(file.get(), TableFormat(V3D_FMT_A8R8G8B8), nullptr, nullptr, &levels, &depth,
                                    &alpha, &estimate, nullptr));
    EXPECT_EQ(depth, 8);
    EXPECT_EQ(alpha, 0);
    EXPECT_EQ(levels, 1);
    EXPECT_EQ(estimate, 64 * 64 * 4);
    // Ends the decode this probe left open, since its body is never read; DecodeToBuffer then
    // probes the same bytes afresh.
    V3D_JPEG_Abort();
    std::vector<uint8_t> texels = DecodeToBuffer(bytes);
    ASSERT_EQ(texels.size(), 64u * 64u * 4u);
    // Texels lie in memory as B, G, R, A, so bytes 0 to 2 are the white colour and byte 3 holds
    // the grey level.
    for (size_t i = 0; i < reference.size(); ++i) {
        ASSERT_EQ(texels[i * 4], 255);
        ASSERT_EQ(texels[i * 4 + 1], 255);
        ASSERT_EQ(texels[i * 4 + 2], 255);
        ASSERT_EQ(texels[i * 4 + 3], reference[i]) << i;
    }
}

TEST(Jpeg, ColourTexelsMatchLibjpegAndTheKeyClearsAlpha) {
    std::vector<uint8_t> bytes = Encode(16, 8, 3, Pattern(16, 8, 3, 1));
    std::vector<uint8_t> reference = Decode(bytes);
    std::vector<uint8_t> texels = DecodeToBuffer(bytes);
    ASSERT_EQ(texels.size(), 16u * 8u * 4u);
    // The reference is R, G, B and the texel B, G, R, A, hence red is compared at offset 2 and
    // blue at offset 0.
    for (size_t i = 0; i < 16 * 8; ++i) {
        ASSERT_EQ(texels[i * 4 + 2], reference[i * 3]) << i;
        ASSERT_EQ(texels[i * 4 + 1], reference[i * 3 + 1]);
        ASSERT_EQ(texels[i * 4], reference[i * 3 + 2]);
        ASSERT_EQ(texels[i * 4 + 3], 255);
    }
    // Key = the decoded colour of texel 5: exactly the texels of that colour turn transparent.
    int r = reference[15], g = reference[16], b = reference[17];
    std::vector<uint8_t> keyed = DecodeToBuffer(bytes, 1, r, g, b);
    ASSERT_EQ(keyed.size(), texels.size());
    for (size_t i = 0; i < 16 * 8; ++i) {
        bool isKey = reference[i * 3] == r && reference[i * 3 + 1] == g && reference[i * 3 + 2] == b;
        ASSERT_EQ(keyed[i * 4 + 3], isKey ? 0 : 255) << i;
    }
    EXPECT_EQ(keyed[5 * 4 + 3], 0);
}

TEST(Jpeg, BadDataFailsAndTruncatedDataEndsTheImage) {
    std::vector<uint8_t> bytes = Encode(32, 32, 3, Pattern(32, 32, 3, 2));
    EXPECT_TRUE(DecodeToBuffer({}).empty());
    EXPECT_TRUE(DecodeToBuffer({0xFF, 0xD8, 0x12, 0x34, 0x56}).empty());
    std::vector<uint8_t> garbage = bytes;
    // The first 20 bytes, the start marker and the JFIF segment, stay intact; the quantisation
    // tables and the frame header after them are overwritten.
    for (size_t i = 20; i < 200 && i < garbage.size(); ++i)
        garbage[i] = 0xFF;
    EXPECT_TRUE(DecodeToBuffer(garbage).empty());
    std::vector<uint8_t> half(bytes.begin(), bytes.begin() + ptrdiff_t(bytes.size() / 2));
    // Only the full size is checked; the content of the rows lost with the second half is left
    // open.
    EXPECT_EQ(DecodeToBuffer(half).size(), 32u * 32u * 4u);
    // A body without a probe on this thread reads nothing.
    uint8_t texel[4];
    EXPECT_EQ(V3D_JPEG_ReadBody(0, TableFormat(V3D_FMT_A8R8G8B8), texel, 4, 1, 1, 0, 0, 0), 0);
}

TEST(Jpeg, LargestImageInAnEightByteFormatEstimatesWithoutOverflow) {
    // A real 8 x 8 image whose frame header claims 16,384 x 16,384: the probe reads only the markers.
    std::vector<uint8_t> bytes = Encode(8, 8, 3, Pattern(8, 8, 3, 5));
    // Skips the two-byte start marker, then looks for the baseline frame header. Its height sits
    // at offset 5 and its width at offset 7, so the last patched byte is sof + 8, within the
    // loop's bound.
    size_t sof = 2;
    while (sof + 9 < bytes.size() && !(bytes[sof] == 0xFF && bytes[sof + 1] == 0xC0))
        ++sof;
    ASSERT_LT(sof + 9, bytes.size());
    const std::vector<uint8_t> side = {0x40, 0x00};  // 16384, big-endian
    std::copy(side.begin(), side.end(), bytes.begin() + ptrdiff_t(sof) + 5);
    std::copy(side.begin(), side.end(), bytes.begin() + ptrdiff_t(sof) + 7);
    // Changed on a copy, so the format table the other tests use keeps its 4 bytes per pixel.
    V3DFORMAT wide = *TableFormat(V3D_FMT_A8R8G8B8);
    wide.bytesPerPixel = 8;
    wide.desc.bytesPerPixel = 8;
    MemoryFile file(bytes);
    int w = 0, h = 0, estimate = 0;
    ASSERT_TRUE(V3D_JPEG_ReadHeader(file.get(), &wide, &w, &h, nullptr, nullptr, nullptr, &estimate, nullptr));
    V3D_JPEG_Abort();
    EXPECT_EQ(w, 16384);
    EXPECT_EQ(h, 16384);
    // 2^31 is one more than INT_MAX, so the estimate has to saturate instead of wrapping negative.
    EXPECT_EQ(estimate, INT_MAX);  // 16384 x 16384 x 8 = 2^31 bytes
}

TEST(Jpeg, TwoThreadsDecodeAtTheSameTime) {
    std::vector<uint8_t> a = Encode(32, 16, 3, Pattern(32, 16, 3, 3)), b = Encode(16, 32, 1, Pattern(16, 32, 1, 4));
    // The expected texels are decoded one after the other before the threads start. The two images
    // differ in shape and component count, so decoder state shared between threads would show up
    // as a mismatch.
    std::vector<uint8_t> expectA = DecodeToBuffer(a), expectB = DecodeToBuffer(b);
    ASSERT_FALSE(expectA.empty());
    ASSERT_FALSE(expectB.empty());
    std::atomic<int> mismatches{0};
    auto run = [&](const std::vector<uint8_t>* bytes, const std::vector<uint8_t>* expected) {
        for (int i = 0; i < 30; ++i)
            if (DecodeToBuffer(*bytes) != *expected)
                ++mismatches;
    };
    std::thread t1(run, &a, &expectA), t2(run, &b, &expectB);
    t1.join();
    t2.join();
    EXPECT_EQ(mismatches.load(), 0);
}

class JpegLoadTest : public rtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
    }
    void TearDown() override {
        // Restored here as well, because a failed assertion can leave a test while the setting is
        // still 0. The textures are released before the base class tears down.
        V3D_AllowNonPow2Images(1);
        for (V3DTEXTURE* t : textures_)
            V3D_ReleaseTexture(t);
        DeviceTest::TearDown();
    }
    std::vector<V3DTEXTURE*> textures_;
};

TEST_F(JpegLoadTest, SixFortyByFourEightyLoadsAsFiveTwelveByTwoFiftySix) {
    std::vector<uint8_t> samples(size_t(640) * 480 * 3);
    for (size_t i = 0; i < samples.size(); i += 3)
        samples[i] = 250;  // red everywhere, so every kept texel is red whichever rows are dropped
    std::vector<uint8_t> bytes = Encode(640, 480, 3, samples);
    V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    // Registered before the first assertion, so TearDown releases the texture even if the test
    // stops early.
    textures_.push_back(t);
    MemoryFile file(bytes);
    ASSERT_TRUE(V3D_JPEG_Load(t, file.get(), 0, 0, 0, 0));
    EXPECT_EQ(t->width, 512);
    EXPECT_EQ(t->height, 256);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_TRUE(V3D_LockTextureRead(t, 0, 0, &bits, &pitch));
    // The bottom right texel, at row 255 and column 511. Rows are stepped by the pitch, which may
    // exceed width * 4.
    const uint8_t* last = static_cast<uint8_t*>(bits) + 255 * pitch + 511 * 4;
    EXPECT_NEAR(last[2], 250, 3);
    EXPECT_EQ(last[3], 255);
    V3D_UnlockTexture(t, 0, 0);

    V3D_AllowNonPow2Images(0);
    MemoryFile again(bytes);
    EXPECT_EQ(V3D_JPEG_Load(t, again.get(), 0, 0, 0, 0), 0);
    // The refused probe ended its decode: the next image decodes normally.
    V3D_AllowNonPow2Images(1);
    EXPECT_FALSE(DecodeToBuffer(Encode(8, 8, 1, Pattern(8, 8, 1, 0))).empty());
}

TEST_F(JpegLoadTest, GreyImageLargerThanItsTextureIsCut) {
    // 12 x 6 grey rounds down to 8 x 4; rows and texels beyond the texture are not written.
    std::vector<uint8_t> bytes = Encode(12, 6, 1, Pattern(12, 6, 1, 9));
    std::vector<uint8_t> reference = Decode(bytes);
    V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    textures_.push_back(t);
    MemoryFile file(bytes);
    ASSERT_TRUE(V3D_JPEG_Load(t, file.get(), 0, 0, 0, 0));
    ASSERT_EQ(t->width, 8);
    ASSERT_EQ(t->height, 4);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_TRUE(V3D_LockTextureRead(t, 0, 0, &bits, &pitch));
    // The reference keeps the image's stride of 12, not the texture's 8: row 3, column 7 is byte 3
    // * 12 + 7 = 43. A match at the texture's last texel shows the image was cropped from its top
    // left corner, not resampled.
    EXPECT_EQ(static_cast<uint8_t*>(bits)[3 * pitch + 7 * 4 + 3], reference[3 * 12 + 7]);
    V3D_UnlockTexture(t, 0, 0);
}

}  // namespace
