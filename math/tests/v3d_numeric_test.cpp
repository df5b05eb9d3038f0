// Tests of the numeric helpers: half floats, swaps, colour distance, the LCG, clip planes and the occlusion
// debug view (through recording renderer hooks).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "math/draw_hooks.h"
#include "math/v3d_numeric.h"

namespace {

struct HalfCase {
    uint16_t half;
    float value;
};

TEST(HalfFloatTest, KnownValuesBothWays) {
    // Exponent 31 is an ordinary exponent in this format, with no infinity or NaN: 0x7C00 is 2^16
    // = 65536 and 0x7FFF is 2^16 * (1 + 1023/1024) = 131008. 0x0001 and 0x03FF are the smallest
    // and largest subnormals.
    const HalfCase toFloat[] = {{0x3C00, 1.0f},      {0xC000, -2.0f}, {0x0001, 0x1p-24f}, {0x7C00, 65536.0f},
                                {0x7FFF, 131008.0f}, {0x3400, 0.25f}, {0x7BFF, 65504.0f}, {0x03FF, 0x3FFp-24f}};
    for (const HalfCase& c : toFloat) {
        float f = 0;
        const uint32_t bits = V3D_HalfToFloat(&c.half, &f);
        EXPECT_EQ(f, c.value) << std::hex << c.half;
        // The returned word must be the bit pattern of the float that was stored.
        EXPECT_EQ(0, std::memcmp(&bits, &f, 4));
    }
    const uint16_t negZero = 0x8000;
    float f = 1;
    V3D_HalfToFloat(&negZero, &f);
    // Negative zero compares equal to 0, so its sign has to be tested separately.
    EXPECT_TRUE(f == 0 && std::signbit(f));
    // Ties go to the even pattern: 65520 lies midway between 65504 and 65536 and becomes 0x7C00, 1
    // + 2^-11 falls back to 0x3C00, and 1 + 3 * 2^-11 rises to 0x3C02. Values too large, infinity
    // included, saturate at 0x7FFF or 0xFFFF, and values too small become a zero that keeps its
    // sign.
    const HalfCase fromFloat[] = {{0x3C00, 1.0f},
                                  {0xC000, -2.0f},
                                  {0x3400, 0.25f},
                                  {0x7BFF, 65504.0f},
                                  {0x7C00, 65520.0f},
                                  {0x7FFF, 131008.0f},
                                  {0x7FFF, 131040.0f},
                                  {0xFFFF, -1e9f},
                                  {0x7FFF, INFINITY},
                                  {0x0001, 0x1p-24f},
                                  {0x0000, 0x1p-25f},
                                  {0x3C00, 1 + 0x1p-11f},
                                  {0x3C02, 1 + 3 * 0x1p-11f},
                                  {0x0000, 1e-30f},
                                  {0x8000, -1e-30f},
                                  {0x0000, 0x1p-149f}};
    for (const HalfCase& c : fromFloat) {
        // No case expects 0x1234, so a conversion that failed to write would be noticed.
        uint16_t h = 0x1234;
        V3D_FloatToHalf(c.value, &h);
        EXPECT_EQ(h, c.half) << c.value;
    }
}

// Every half pattern converts to the value the layout defines (exponent 31 included) and back to itself.
TEST(HalfFloatTest, EveryPatternRoundTrips) {
    // The counter is wider than 16 bits because a uint16_t could never exceed 0xFFFF and the loop
    // would not end.
    for (uint32_t h = 0; h <= 0xFFFF; ++h) {
        const uint16_t half = static_cast<uint16_t>(h);
        float f;
        V3D_HalfToFloat(&half, &f);
        const int e = (h >> 10) & 31, m = h & 1023;
        // Exponent 0 has no implicit leading 1 and uses the fixed scale 2^-14. Otherwise 0x3400,
        // with e = 13 and m = 0, gives 2^-2 = 0.25.
        const double magnitude = e ? std::ldexp(1.0 + m / 1024.0, e - 15) : std::ldexp(m / 1024.0, -14);
        ASSERT_EQ(f, static_cast<float>((h & 0x8000) ? -magnitude : magnitude)) << h;
        uint16_t back;
        V3D_FloatToHalf(f, &back);
        ASSERT_EQ(back, half) << h;
    }
}

TEST(SwapTest, WordsReverseInPlace) {
    unsigned char b[24];
    for (int i = 0; i < 24; ++i)
        b[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(V3D_Swap16(b), 0x0001);  // bytes 1, 0 read little-endian
    EXPECT_EQ(b[0], 1);
    // Bytes 4, 5, 6, 7 become 7, 6, 5, 4, which a little-endian read turns into 0x04050607.
    EXPECT_EQ(V3D_Swap32(b + 4), 0x04050607u);
    V3D_Swap5x32(b + 4);  // the first word back, the next four swapped; words keep their order
    EXPECT_EQ(b[4], 4);
    EXPECT_EQ(b[8], 11);
    EXPECT_EQ(b[23], 20);
    unsigned char v[12], orig[12];
    for (int i = 0; i < 12; ++i)
        v[i] = orig[i] = static_cast<unsigned char>(i * 7);
    // The function returns its own argument, and swapping twice restores the original bytes.
    EXPECT_EQ(V3D_SwapVec3(v), v);
    EXPECT_NE(0, std::memcmp(v, orig, 12));
    V3D_SwapVec3(v);
    EXPECT_EQ(0, std::memcmp(v, orig, 12));
    const unsigned char one[4] = {0x3F, 0x80, 0, 0};  // 1.0f big-endian
    unsigned char w[4];
    std::memcpy(w, one, 4);
    EXPECT_EQ(V3D_Swap32F(w), 1.0f);
}

TEST(ColourAndRandomTest, DistanceAndGenerator) {
    // The arguments come in pairs, one pair per channel, so equal pairs give 0.
    EXPECT_EQ(V3D_ColorDistanceSq(10, 10, 20, 20, 30, 30), 0);
    // The total is 162308 + 260100 + 162562, that is (639 * 65025) >> 8, 4 * 65025 and (640 *
    // 65025) >> 8. The red and blue weights depend on the mean red, here 127 after integer
    // division: 639 = 512 + 127.
    EXPECT_EQ(V3D_ColorDistanceSq(0, 255, 0, 255, 0, 255), 584970);
    EXPECT_EQ(V3D_ColorDistanceSq(255, 0, 0, 0, 0, 0), (639 * 65025) >> 8);
    uint32_t seed = 0;
    // Each call sets seed = seed * 134775813 + 1 modulo 2^32 and returns it divided by 2^32, so
    // seed 0 becomes 1 and yields 2^-32.
    EXPECT_FLOAT_EQ(V3D_Random(&seed), 2.3283064e-10f);
    EXPECT_EQ(seed, 1u);
    EXPECT_EQ(V3D_Random(&seed), static_cast<float>(134775814 / 4294967296.0));
    // The seed just before 0xFFFFFFFF (found with the multiplier's inverse modulo 2^32) yields 1.0.
    uint32_t inv = 134775813u;
    // An odd number is its own inverse modulo 8, and each round doubles the correct low bits: 3,
    // 6, 12, 24, 48, so five rounds cover 32 bits.
    for (int i = 0; i < 5; ++i)
        inv *= 2 - 134775813u * inv;  // Newton: inverse of an odd number
    // Solves seed * 134775813 + 1 = 0xFFFFFFFF. The quotient is so close to 1 that float rounds it
    // up, so callers must expect 1.0 as a possible result.
    seed = (0xFFFFFFFFu - 1u) * inv;
    EXPECT_EQ(V3D_Random(&seed), 1.0f);
    EXPECT_EQ(seed, 0xFFFFFFFFu);
}

TEST(ClipPlaneTest, IndexRange) {
    const float plane[4] = {1, 2, 3, 4};
    V3D_SetClipPlane(63, plane);
    EXPECT_EQ(V3D_ClipPlanes[63][3], 4);
    // The marker in slot 0 would be overwritten if index 64 wrapped round to 0; indices outside 0
    // to 63 must be ignored.
    V3D_ClipPlanes[0][0] = 9;
    V3D_SetClipPlane(64, plane);
    V3D_SetClipPlane(-1, plane);
    EXPECT_EQ(V3D_ClipPlanes[0][0], 9);
}

TEST(OcclusionViewTest, PixelsFromDepths) {
    const float depths[4] = {1, 0.5f, 0.75f, 1};
    // Each row has 8 bytes of texels in a pitch of 12, and the last 4 must keep the 0xAB fill.
    uint8_t texels[2 * 12];
    std::memset(texels, 0xAB, sizeof texels);
    V3D_OcclusionDebugPixels(depths, 2, 2, 100, texels, 12);  // an oversized count reads no further
    // Depth 1 gives a black texel, and nearer depths light the second byte relative to the nearest
    // one: 0.5 gives 255, and 0.75 gives 0.25 / 0.5 * 255 = 127.5, stored as 128.
    const uint8_t expected[2][12] = {{0, 0, 0, 0, 0, 255, 0, 0, 0xAB, 0xAB, 0xAB, 0xAB},
                                     {0, 128, 0, 0, 0, 0, 0, 0, 0xAB, 0xAB, 0xAB, 0xAB}};
    EXPECT_EQ(0, std::memcmp(texels, expected, sizeof texels));
    // With every depth at 1 there is no nearer value to scale by, and the result is all white.
    const float far[2] = {1, 1};
    uint8_t white[8];
    V3D_OcclusionDebugPixels(far, 2, 1, 2, white, 8);
    for (uint8_t b : white)
        EXPECT_EQ(b, 255);
}

struct Recorder {
    int creates = 0, locks = 0, unlocks = 0, sprites = 0;
    float sprite[9] = {};
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64);
};
// The hooks are lambdas without captures, so they reach the recorder through this global, which
// must be set before any hook runs.
Recorder* g_rec = nullptr;
// A made-up address that the hooks only hand back and never dereference.
V3DTEXTURE* const kTexture = reinterpret_cast<V3DTEXTURE*>(0x1000);

TEST(OcclusionViewTest, DrawsThroughTheRendererHooks) {
    Recorder rec;
    g_rec = &rec;
    V3DMATHDRAWHOOKS hooks = {};
    hooks.CreateTexture = [](int w, int h) -> V3DTEXTURE* {
        ++g_rec->creates;
        return w == 2 && h == 2 ? kTexture : nullptr;
    };
    hooks.LockTexture = [](V3DTEXTURE*, void** p, int* pitch) {
        ++g_rec->locks;
        *p = g_rec->pixels.data();
        *pitch = 8;
        return 1;
    };
    hooks.UnlockTexture = [](V3DTEXTURE*) { ++g_rec->unlocks; };
    hooks.DrawSprite = [](float x, V3DTEXTURE*, float tx, float ty, float tw, float th, float y, float w, float h,
                          int alpha) {
        ++g_rec->sprites;
        const float v[9] = {x, tx, ty, tw, th, y, w, h, static_cast<float>(alpha)};
        std::memcpy(g_rec->sprite, v, sizeof v);
    };
    V3D_SetMathDrawHooks(&hooks);
    const float depths[4] = {0.5f, 1, 1, 1};
    int flag2 = 7;
    V3DTEXTURE* texture = nullptr;
    // The buffer holds the addresses of flag2 and texture, so changes made through it show up in
    // these locals.
    V3DOCCLUSIONFIELDS buffer = {2, 2, 4, 0, &flag2, depths, &texture};
    V3D_OcclusionDebugDraw(&buffer);  // disabled: nothing
    EXPECT_EQ(rec.creates, 0);
    // A result of 1 means nothing was cleared, here because the buffer is disabled; the call with
    // a null second argument below gives 1 as well. Only the enabled buffer passed twice returns 0
    // and resets flag2.
    EXPECT_EQ(V3D_OcclusionClearFlag(&buffer, &buffer), 1);
    EXPECT_EQ(flag2, 7);
    buffer.enabled = 1;
    V3D_OcclusionDebugDraw(&buffer);
    V3D_OcclusionDebugDraw(&buffer);
    EXPECT_EQ(rec.creates, 1);  // the texture is made once and kept in the buffer
    EXPECT_EQ(texture, kTexture);
    EXPECT_EQ(rec.locks, 2);
    EXPECT_EQ(rec.unlocks, 2);
    EXPECT_EQ(rec.sprites, 2);
    // The values follow the order in which the DrawSprite hook packs them: x, tx, ty, tw, th, y,
    // w, h, alpha.
    const float expected[9] = {0, 0, 0, 2, 2, 50, 2, 2, 255};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(rec.sprite[i], expected[i]) << i;
    EXPECT_EQ(rec.pixels[1], 255);  // the near texel is bright green
    EXPECT_EQ(V3D_OcclusionClearFlag(&buffer, nullptr), 1);
    EXPECT_EQ(V3D_OcclusionClearFlag(&buffer, &buffer), 0);
    EXPECT_EQ(flag2, 0);
    // The hooks are removed before the recorder and the hook table go out of scope.
    V3D_SetMathDrawHooks(nullptr);
    V3D_OcclusionDebugDraw(&buffer);  // no renderer: nothing
    EXPECT_EQ(rec.sprites, 2);
    g_rec = nullptr;
}

}  // namespace
