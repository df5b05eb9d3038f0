// Tests of pixel descriptors, route choice, row converters, the colour key and the resampler.
#include "core/media/pixel_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

V3DPIXELDESC Describe(int format) {
    V3DPIXELDESC d{};
    EXPECT_EQ(V3D_PixelDescribeFormat(format, &d), 1);
    return d;
}

V3DPIXELDESC DescFromMasks(uint32_t r, uint32_t g, uint32_t b, uint32_t a, int bytes) {
    V3DPIXELDESC d{};
    V3D_PixelChannelFromMask(r, &d.red);
    V3D_PixelChannelFromMask(g, &d.green);
    V3D_PixelChannelFromMask(b, &d.blue);
    V3D_PixelChannelFromMask(a, &d.alpha);
    if (a == 0)
        d.alpha.bits = 0;
    d.bytesPerPixel = bytes;
    return d;
}

// Converts one row between two format numbers with the key given; returns the target bytes.
std::vector<uint8_t> Convert(int from, int to, const std::vector<uint8_t>& source, int count, int targetBytes,
                             uint8_t kr = 0, uint8_t kg = 0, uint8_t kb = 0) {
    EXPECT_EQ(V3D_PixelSelectConverter(from, nullptr, to, nullptr), 1) << from << "->" << to;
    V3D_PixelSetColorKey(kr, kg, kb);
    std::vector<uint8_t> target(size_t(count) * targetBytes + 4, 0xEE);
    EXPECT_NE(V3D_PixelConvert(source.data(), target.data(), count), 0);
    // Nothing is written past the row.
    for (size_t i = size_t(count) * targetBytes; i < target.size(); ++i)
        EXPECT_EQ(target[i], 0xEE);
    target.resize(size_t(count) * targetBytes);
    return target;
}

TEST(PixelChannel, FromMask) {
    V3DPIXELCHANNEL c{};
    V3D_PixelChannelFromMask(0x07E0, &c);
    EXPECT_EQ(c.bits, 6);
    EXPECT_EQ(c.loss, 2);
    EXPECT_EQ(c.shift, 5);
    EXPECT_EQ(c.mask, 0x07E0u);
    V3D_PixelChannelFromMask(0, &c);
    EXPECT_EQ(c.bits, 8);
    EXPECT_EQ(c.loss, 8);
    EXPECT_EQ(c.shift, 0);
}

TEST(PixelDescribe, FormatsAndRefusals) {
    V3DPIXELDESC d = Describe(V3D_CVT_A1R5G5B5);
    EXPECT_EQ(d.alpha.bits, 1);
    EXPECT_EQ(d.alpha.shift, 15);
    EXPECT_EQ(d.red.shift, 10);
    EXPECT_EQ(d.bytesPerPixel, 2);
    d = Describe(V3D_CVT_X8R8G8B8);
    EXPECT_EQ(d.alpha.bits, 0);
    EXPECT_EQ(d.alpha.loss, 8);
    EXPECT_EQ(d.alpha.mask, 0u);
    EXPECT_EQ(d.bytesPerPixel, 4);

    V3DPIXELDESC untouched{};
    untouched.bytesPerPixel = 77;
    EXPECT_EQ(V3D_PixelDescribeFormat(0, &untouched), 0);
    EXPECT_EQ(V3D_PixelDescribeFormat(15, &untouched), 0);
    EXPECT_EQ(V3D_PixelDescribeFormat(-1, &untouched), 0);
    EXPECT_EQ(untouched.bytesPerPixel, 77);
}

struct FindCase {
    const char* name;
    V3DPIXELDESC desc;
    int preferX;
    int expected;
};

const FindCase kPixelFindFormatCases[] = {  // No 5-6-5 entry has X set: found in the second pass.
    FindCase{"R5G6B5SecondPass", DescFromMasks(0xF800, 0x07E0, 0x001F, 0, 2), 1, 7},
    FindCase{"X8R8G8B8FirstPass", DescFromMasks(0xFF0000, 0xFF00, 0xFF, 0, 4), 1, 5},
    // A descriptor that does not state its size matches by masks alone.
    FindCase{"R8G8B8WithoutX", DescFromMasks(0xFF0000, 0xFF00, 0xFF, 0, 0), 0, 4},
    // A four-byte layout gets the four-byte entry even without X preferred.
    FindCase{"FourBytesWithoutX", DescFromMasks(0xFF0000, 0xFF00, 0xFF, 0, 4), 0, 5},
    FindCase{"A8R8G8B8", DescFromMasks(0xFF0000, 0xFF00, 0xFF, 0xFF000000, 4), 0, 6},
    FindCase{"X1R5G5B5", DescFromMasks(0x7C00, 0x03E0, 0x1F, 0, 2), 1, 8},
    FindCase{"A4R4G4B4", DescFromMasks(0x0F00, 0x00F0, 0x0F, 0xF000, 2), 0, 11},
    // Three bytes with entry 4's masks stay three bytes even when X is preferred.
    FindCase{"ThreeBytesNotFour", DescFromMasks(0xFF0000, 0xFF00, 0xFF, 0, 3), 1, 4},
    FindCase{"NoMatch", DescFromMasks(0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 4), 0, 0}};

TEST(PixelFindFormat, Passes) {
    for (const FindCase& param : kPixelFindFormatCases) {
        SCOPED_TRACE(param.name);
        EXPECT_EQ(V3D_PixelFindFormat(&param.desc, param.preferX), param.expected);
    }
}

TEST(PixelFindFormat, NullDescriptor) {
    EXPECT_EQ(V3D_PixelFindFormat(nullptr, 0), -1);
}

TEST(PixelUnpack, RepeatsTopBitsOnce) {
    // 5-bit 31 -> 255; 1-bit 1 -> 192; 2-bit 3 -> 240; 3-bit 7 -> 252.
    V3DPIXELDESC d = DescFromMasks(0x1F, 0x20, 0xC0, 0x700, 2);
    int32_t r, g, b, a;
    V3D_PixelUnpack(&d, 0x7FF, &r, &g, &b, &a);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 192);
    EXPECT_EQ(b, 240);
    EXPECT_EQ(a, 252);
    V3D_PixelUnpackNoFill(&d, 0x7FF, &r, &g, &b, &a);
    EXPECT_EQ(r, 248);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 192);
    EXPECT_EQ(a, 224);
}

TEST(PixelPack, DropsMissingAlphaAndRoundTrips) {
    V3DPIXELDESC d = Describe(V3D_CVT_R5G6B5);
    EXPECT_EQ(V3D_PixelPack(&d, 255, 255, 255, 255), 0xFFFFu);
    EXPECT_EQ(V3D_PixelPack(&d, 8, 20, 24, 0), (1u << 11) | (5u << 5) | 3u);
    V3DPIXELDESC a = Describe(V3D_CVT_A4R4G4B4);
    EXPECT_EQ(V3D_PixelPack(&a, 0x10, 0x20, 0x30, 0xF0), 0xF123u);
    // A 10-bit channel keeps its top 8 bits instead of shifting by a negative count.
    V3DPIXELDESC wide = DescFromMasks(0x3FF00000, 0xFFC00, 0x3FF, 0, 4);
    int32_t r, g, b, al;
    V3D_PixelUnpackNoFill(&wide, 0x3FF00000u | (0x200u << 10) | 0x1u, &r, &g, &b, &al);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 0);
}

TEST(PixelRoute, SameFormatIsPlainCopy) {
    std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Convert(V3D_CVT_R8G8B8, V3D_CVT_R8G8B8, src, 2, 3), src);
}

TEST(PixelRoute, EveryPairOfNumbersHasARoute) {
    for (int s = 0; s <= 14; ++s) {
        V3DPIXELDESC sd = s ? Describe(s) : DescFromMasks(0xF800, 0x07E0, 0x1F, 0, 2);
        for (int t = 0; t <= 14; ++t) {
            V3DPIXELDESC td = t ? Describe(t) : DescFromMasks(0xF800, 0x07E0, 0x1F, 0, 2);
            EXPECT_EQ(V3D_PixelSelectConverter(s, &sd, t, &td), 1) << s << "->" << t;
        }
    }
}

TEST(PixelRoute, UnknownNumberFindsNoneAndWritesNothing) {
    EXPECT_EQ(V3D_PixelSelectConverter(15, nullptr, 6, nullptr), 0);
    uint8_t src[4] = {1, 2, 3, 4}, dst[4] = {9, 9, 9, 9};
    EXPECT_EQ(V3D_PixelConvert(src, dst, 1), 0);
    EXPECT_EQ(dst[0], 9);
    EXPECT_EQ(V3D_PixelSelectConverter(-1, nullptr, 6, nullptr), 0);
    // Format 0 without a descriptor has no layout to go by.
    EXPECT_EQ(V3D_PixelSelectConverter(0, nullptr, 6, nullptr), 0);
}

struct RowCase {
    const char* name;
    int from;
    int to;
    std::vector<uint8_t> source;
    std::vector<uint8_t> expected;
};

// Expected bytes computed by hand from the layouts: narrowing keeps the top bits, widening repeats them.
const RowCase kPixelRowsCases[] = {  // RGB bytes (200, 100, 50) to 5-6-5: r 25, g 25, b 6 -> 0xCB26.
    RowCase{"RgbTo565", 1, 7, {200, 100, 50}, {0x26, 0xCB}},
    // 5-6-5 0xCB26 to A8R8G8B8: r 25 -> 206, g 25 -> 101, b 6 -> 49, no alpha in source -> 255.
    RowCase{"R565ToA8R8G8B8", 7, 6, {0x26, 0xCB}, {49, 101, 206, 255}},
    // A1R5G5B5 0x8000 | 31<<10 | 1: red 255, green 0, blue 8, alpha 255.
    RowCase{"A1555ToA8R8G8B8", 9, 6, {0x01, 0xFC}, {8, 0, 255, 255}},
    // A4R4G4B4 0x7A3C: a 7*17, r 10*17, g 3*17, b 12*17.
    RowCase{"A4444ToA8R8G8B8", 11, 6, {0x3C, 0x7A}, {204, 51, 170, 119}},
    // R3G3B2 0b101'011'10: r 5 -> 182, g 3 -> 109, b 2 -> 170.
    RowCase{"R332ToR8G8B8", 12, 4, {0xAE}, {170, 109, 182}},
    // A8R3G3B2: low byte as above, alpha byte 0x40 carried.
    RowCase{"A8R332ToA8R8G8B8", 13, 6, {0xAE, 0x40}, {170, 109, 182, 0x40}},
    // A8R8G8B8 (r 0xF0, g 0x0F, b 0x88, a 0x80) to A1R5G5B5: a 1, r 30, g 1, b 17.
    RowCase{"A8R8G8B8ToA1555", 6, 9, {0x88, 0x0F, 0xF0, 0x80}, {0x31, 0xF8}},
    // X fields are all ones: X1R5G5B5 from black, X4R4G4B4 from black, X8R8G8B8 from black.
    RowCase{"BlackToX1555", 6, 8, {0, 0, 0, 0}, {0x00, 0x80}},
    RowCase{"BlackToX4444", 6, 10, {0, 0, 0, 0}, {0x00, 0xF0}},
    RowCase{"BlackToX8888", 6, 5, {0, 0, 0, 0}, {0, 0, 0, 255}},
    RowCase{"BlackToXrgb", 6, 2, {0, 0, 0, 0}, {255, 0, 0, 0}},
    // X1R5G5B5 to 5-6-5 widens green from 5 to 6 bits: g 0b10001 -> 0b100011 (via 8 bits 0x8C).
    RowCase{"X1555To565", 8, 7, {0x20, 0x82}, {0x60, 0x04}},
    // The A8 byte becomes grey: r = g = b = v; to R3G3B2 (v >> 5) * 36 | (v >> 6).
    RowCase{"A8ToR332", 14, 12, {0xC0}, {6 * 36 | 3}}, RowCase{"A8ToA8R332", 14, 13, {0xC0}, {6 * 36 | 3, 0xC0}},
    RowCase{"A8ToA4444", 14, 11, {0xC0}, {0xCC, 0xCC}},
    // A8 to A1R5G5B5: r = g = b = v >> 3 and the alpha bit stays clear.
    RowCase{"A8ToA1555", 14, 9, {0xFF}, {0xFF, 0x7F}},
    // A8 as a target takes the alpha byte of A8R8G8B8.
    RowCase{"A8R8G8B8ToA8", 6, 14, {1, 2, 3, 0x5A}, {0x5A}},
    // X8R8G8B8 to A8R8G8B8 through the XRGB byte order: (2, 6) reverses bytes, the X byte becoming alpha.
    RowCase{"XrgbReversed", 2, 6, {0x11, 0x22, 0x33, 0x44}, {0x44, 0x33, 0x22, 0x11}},
    RowCase{"ArgbReversed", 3, 6, {0x80, 0x22, 0x33, 0x44}, {0x44, 0x33, 0x22, 0x80}},
    // Two steps: 4-4-4-4 has no direct row to 5-6-5; it goes through A8R8G8B8.
    RowCase{"TwoStepA4444To565", 11, 7, {0x3C, 0x7A}, {0x99, 0xA9}}};

TEST(PixelRows, MatchesBitLayouts) {
    for (const RowCase& c : kPixelRowsCases) {
        SCOPED_TRACE(c.name);
        int targetBytes = Describe(c.to).bytesPerPixel;
        int count = int(c.expected.size()) / targetBytes;
        // A key that no source pixel here matches, so keyed alphas are all ones.
        EXPECT_EQ(Convert(c.from, c.to, c.source, count, targetBytes, 1, 2, 3), c.expected);
    }
}

struct KeyCase {
    const char* name;
    int from;
    std::vector<uint8_t> keyed;  // a pixel equal to the key (10, 20, 30) at the source's precision
    std::vector<uint8_t> other;  // a pixel that differs
};

// Key (10, 20, 30): 5-6-5 (1, 5, 3); 5-5-5 (1, 2, 3); 4-4-4 (0, 1, 1); 3-3-2 (0, 0, 0).
const KeyCase kPixelColorKeyCases[] = {
    KeyCase{"Rgb", 1, {10, 20, 30}, {10, 20, 31}}, KeyCase{"R8G8B8", 4, {30, 20, 10}, {31, 20, 10}},
    KeyCase{"X8R8G8B8", 5, {30, 20, 10, 0}, {30, 21, 10, 0}},
    // (8, 20, 24) decodes from 5-6-5 (1, 5, 3): the reduced key matches it.
    KeyCase{"R5G6B5Reduced", 7, {0xA3, 0x08}, {0xA4, 0x08}},
    // The X bit is ignored in the comparison.
    KeyCase{"X1R5G5B5IgnoresX", 8, {0x43, 0x84}, {0x44, 0x84}},
    KeyCase{"X4R4G4B4IgnoresX", 10, {0x11, 0xF0}, {0x12, 0xF0}}, KeyCase{"R3G3B2", 12, {0x00}, {0x01}}};

TEST(PixelColorKey, KeyedPixelGetsAlphaZero) {
    for (const KeyCase& c : kPixelColorKeyCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> src = c.keyed;
        src.insert(src.end(), c.other.begin(), c.other.end());
        std::vector<uint8_t> out = Convert(c.from, V3D_CVT_A8R8G8B8, src, 2, 4, 10, 20, 30);
        EXPECT_EQ(out[3], 0);
        EXPECT_EQ(out[7], 255);
        // The key also reaches 1-bit and 4-bit alpha targets, and the A8 target.
        out = Convert(c.from, V3D_CVT_A1R5G5B5, src, 2, 2, 10, 20, 30);
        EXPECT_EQ(out[1] & 0x80, 0);
        EXPECT_EQ(out[3] & 0x80, 0x80);
    }
}

TEST(PixelColorKey, ToA8TargetAndStaysSet) {
    std::vector<uint8_t> src = {10, 20, 30, 1, 1, 1};
    std::vector<uint8_t> out = Convert(V3D_CVT_RGB, V3D_CVT_A8, src, 2, 1, 10, 20, 30);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 255}));
    // The key persists into the next conversion without being set again.
    ASSERT_EQ(V3D_PixelSelectConverter(V3D_CVT_RGB, nullptr, V3D_CVT_A8R8G8B8, nullptr), 1);
    uint8_t dst[8];
    V3D_PixelConvert(src.data(), dst, 2);
    EXPECT_EQ(dst[3], 0);
    EXPECT_EQ(dst[7], 255);
}

TEST(PixelDescriptorRoutes, DescriptorSideConversions) {
    // A 5-6-5 descriptor with a 16-bit alpha-less layout but given as format -1 resolves to format 7.
    V3DPIXELDESC bgr565 = DescFromMasks(0x1F, 0x07E0, 0xF800, 0, 2);  // blue high: no entry
    ASSERT_EQ(V3D_PixelSelectConverter(V3D_CVT_A8R8G8B8, nullptr, -1, &bgr565), 1);
    uint8_t src[4] = {0xFF, 0x00, 0x00, 0xFF};  // pure blue
    uint8_t dst[2] = {};
    ASSERT_NE(V3D_PixelConvert(src, dst, 1), 0);
    EXPECT_EQ(dst[0] | (dst[1] << 8), 0xF800);

    // From a descriptor without alpha to A8R8G8B8: alpha reads 0, not 255.
    V3DPIXELDESC noAlpha = bgr565;
    ASSERT_EQ(V3D_PixelSelectConverter(-1, &noAlpha, V3D_CVT_A8R8G8B8, nullptr), 1);
    uint8_t px[2] = {0x00, 0xF8};
    uint8_t out[4] = {};
    V3D_PixelConvert(px, out, 1);
    EXPECT_EQ(out[0], 255);  // blue
    EXPECT_EQ(out[2], 0);    // red
    EXPECT_EQ(out[3], 0);

    // Two unknown descriptors go through (0, 6) and (6, 0); (6, 0) writes alpha as all ones.
    // RGBA 4-4-4-4 (alpha in the low nibble) matches no entry either.
    V3DPIXELDESC odd = DescFromMasks(0x1F, 0x07E0, 0xF800, 0, 2);
    V3DPIXELDESC rgba4 = DescFromMasks(0xF000, 0x0F00, 0x00F0, 0x000F, 2);
    ASSERT_EQ(V3D_PixelSelectConverter(-1, &odd, -1, &rgba4), 1);
    uint8_t in565[2] = {0x1F, 0x00};  // red 31 in the low bits of this layout
    uint8_t out4444[2] = {};
    V3D_PixelConvert(in565, out4444, 1);
    EXPECT_EQ(out4444[0] | (out4444[1] << 8), 0xF00F);
}

TEST(PixelScale, EightRowsToFourWritesOddRows) {
    ASSERT_EQ(V3D_PixelSelectConverter(V3D_CVT_A8, nullptr, V3D_CVT_A8, nullptr), 1);
    V3D_PixelSetScale(2, 8, 2, 4);
    std::vector<int> written;
    for (int row = 0; row < 8; ++row) {
        uint8_t src[2] = {uint8_t(row), uint8_t(row)};
        uint8_t dst[2] = {0xEE, 0xEE};
        if (V3D_PixelConvert(src, dst, 2)) {
            written.push_back(row);
            EXPECT_EQ(dst[0], row);
        } else {
            EXPECT_EQ(dst[0], 0xEE);
        }
    }
    EXPECT_EQ(written, (std::vector<int>{1, 3, 5, 7}));
}

TEST(PixelScale, WidthFourToEightDoublesPixels) {
    ASSERT_EQ(V3D_PixelSelectConverter(V3D_CVT_R5G6B5, nullptr, V3D_CVT_A8R8G8B8, nullptr), 1);
    V3D_PixelSetScale(4, 1, 8, 1);
    // The key persists from earlier conversions (black at first): pick one that none of these pixels has.
    V3D_PixelSetColorKey(10, 20, 30);
    // Pixels 0x0000, 0xF800 (red), 0x07E0 (green), 0x001F (blue).
    uint8_t src[8] = {0x00, 0x00, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00};
    uint8_t dst[32] = {};
    ASSERT_NE(V3D_PixelConvert(src, dst, 4), 0);
    const uint8_t expected[8][4] = {{0, 0, 0, 255},   {0, 0, 0, 255},   {0, 0, 255, 255}, {0, 0, 255, 255},
                                    {0, 255, 0, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}};
    EXPECT_EQ(std::memcmp(dst, expected, sizeof(expected)), 0);
}

TEST(PixelScale, EqualSizesAndRepeatedScaleKeepOneWrapper) {
    ASSERT_EQ(V3D_PixelSelectConverter(V3D_CVT_A8, nullptr, V3D_CVT_A8, nullptr), 1);
    V3D_PixelSetScale(4, 4, 4, 4);  // nothing to do: plain copy
    uint8_t src[4] = {1, 2, 3, 4}, dst[4] = {};
    EXPECT_NE(V3D_PixelConvert(src, dst, 4), 0);
    EXPECT_EQ(dst[3], 4);
    // Scaling twice must not wrap the resampler in itself.
    V3D_PixelSetScale(4, 1, 2, 1);
    V3D_PixelSetScale(4, 1, 2, 1);
    uint8_t half[2] = {};
    EXPECT_NE(V3D_PixelConvert(src, half, 4), 0);
    // x step 2.0: source pixels (1.0 + i * 2.0) = 1 and 3.
    EXPECT_EQ(half[0], 2);
    EXPECT_EQ(half[1], 4);
}

TEST(PixelScale, NumberedSourceStepsByItsOwnPixelSize) {
    // A 4-byte descriptor handed in with format 7 must not make the resampler read 4 bytes per 2-byte pixel.
    V3DPIXELDESC wrong = Describe(V3D_CVT_A8R8G8B8);
    ASSERT_EQ(V3D_PixelSelectConverter(V3D_CVT_R5G6B5, &wrong, V3D_CVT_A8R8G8B8, nullptr), 1);
    V3D_PixelSetScale(2, 1, 4, 1);
    std::vector<uint8_t> src = {0x00, 0xF8, 0x1F, 0x00};  // red, blue: exactly two pixels
    uint8_t dst[16] = {};
    ASSERT_NE(V3D_PixelConvert(src.data(), dst, 2), 0);
    EXPECT_EQ(dst[2], 255);   // pixel 0 red
    EXPECT_EQ(dst[6], 255);   // pixel 1 red
    EXPECT_EQ(dst[8], 255);   // pixel 2 blue
    EXPECT_EQ(dst[12], 255);  // pixel 3 blue
}

TEST(PixelScale, TwoStepRowIsCutAt4096) {
    ASSERT_EQ(V3D_PixelSelectConverter(V3D_CVT_A4R4G4B4, nullptr, V3D_CVT_R5G6B5, nullptr), 1);
    std::vector<uint8_t> src(5000 * 2, 0xFF);
    std::vector<uint8_t> dst(5000 * 2, 0x00);
    EXPECT_NE(V3D_PixelConvert(src.data(), dst.data(), 5000), 0);
    EXPECT_EQ(dst[4095 * 2], 0xFF);
    EXPECT_EQ(dst[4096 * 2], 0x00);
}

TEST(PixelThreads, RoutesAndKeysArePerThread) {
    ASSERT_EQ(V3D_PixelSelectConverter(V3D_CVT_RGB, nullptr, V3D_CVT_A8R8G8B8, nullptr), 1);
    V3D_PixelSetColorKey(10, 20, 30);
    std::thread other([] {
        // A fresh thread starts with the null route and a black key.
        uint8_t s[3] = {0, 0, 0}, d[4] = {9, 9, 9, 9};
        EXPECT_EQ(V3D_PixelConvert(s, d, 1), 0);
        ASSERT_EQ(V3D_PixelSelectConverter(V3D_CVT_RGB, nullptr, V3D_CVT_A8R8G8B8, nullptr), 1);
        EXPECT_NE(V3D_PixelConvert(s, d, 1), 0);
        EXPECT_EQ(d[3], 0);
        V3D_PixelSetColorKey(1, 1, 1);
    });
    other.join();
    uint8_t s[3] = {10, 20, 30}, d[4] = {};
    EXPECT_NE(V3D_PixelConvert(s, d, 1), 0);
    EXPECT_EQ(d[3], 0);
}

}  // namespace
