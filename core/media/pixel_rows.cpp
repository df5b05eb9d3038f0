// Bulk row kernels of the busiest pixel conversions: SSE2 for eight (or four) pixels a step on x86-64, the same
// per-pixel arithmetic for the rest of a row and on other processors.
#include "core/media/pixel_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pixel_rows {
namespace {

// Pixels are little-endian in memory whatever the processor.
inline uint32_t Load16(const uint8_t* p) {
    return p[0] | (uint32_t(p[1]) << 8);
}
inline void Store16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline uint32_t Load32(const uint8_t* p) {
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void Store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// ---- One pixel ----------------------------------------------------------------------------------------------------
// Widening repeats the top bits into the freed low bits (5 bits: v << 3 | v >> 2; 6 bits: v << 2 | v >> 4;
// 4 bits: v * 17); narrowing keeps the top bits of each 8-bit channel. A8R8G8B8 as a word: blue in bits 0-7,
// green 8-15, red 16-23, alpha 24-31.

inline uint32_t Pixel565To8888(uint32_t v, uint32_t key) {
    const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    const uint32_t a = v == key ? 0u : 255u;
    return ((b << 3) | (b >> 2)) | (((g << 2) | (g >> 4)) << 8) | (((r << 3) | (r >> 2)) << 16) | (a << 24);
}
inline uint32_t Pixel8888To565(uint32_t p) {
    return ((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F);
}
inline uint32_t Pixel4444To8888(uint32_t v) {
    return ((v & 15) * 17) | (((v >> 4) & 15) * 17) << 8 | (((v >> 8) & 15) * 17) << 16 | ((v >> 12) * 17) << 24;
}
inline uint32_t Pixel8888To4444(uint32_t p) {
    return ((p >> 16) & 0xF000) | ((p >> 12) & 0x0F00) | ((p >> 8) & 0x00F0) | ((p >> 4) & 0x000F);
}
inline uint32_t Pixel1555To8888(uint32_t v) {
    const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    const uint32_t a = (v & 0x8000) ? 255u : 0u;
    return ((b << 3) | (b >> 2)) | (((g << 3) | (g >> 2)) << 8) | (((r << 3) | (r >> 2)) << 16) | (a << 24);
}
inline uint32_t Pixel8888To1555(uint32_t p) {
    return ((p >> 16) & 0x8000) | ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x001F);
}
// Through A8R8G8B8: the widened channels' top four bits are the 5-bit value halved and the 6-bit value quartered.
inline uint32_t Pixel565To4444(uint32_t v, uint32_t key) {
    return (v == key ? 0u : 0xF000u) | ((v >> 4) & 0x0F00) | ((v >> 3) & 0x00F0) | ((v >> 1) & 0x000F);
}
// Through A8R8G8B8: v * 17 >> 3 is v << 1 | v >> 3, v * 17 >> 2 is v << 2 | v >> 2.
inline uint32_t Pixel4444To565(uint32_t v) {
    const uint32_t r = (v >> 8) & 15, g = (v >> 4) & 15, b = v & 15;
    return (((r << 1) | (r >> 3)) << 11) | (((g << 2) | (g >> 2)) << 5) | ((b << 1) | (b >> 3));
}

// Widened to 8 bits and narrowed again, a 5-bit channel comes back as it was, a 6-bit one narrowed to 5 bits loses
// its low bit, a 5-bit one narrowed to 6 bits repeats its top bit below (v << 1 | v >> 4), a 5-bit one narrowed to 4
// bits is halved, and a nibble narrowed to 5 bits is v << 1 | v >> 3.
inline uint32_t Pixel565To1555(uint32_t v, uint32_t key) {
    return (v == key ? 0u : 0x8000u) | ((v >> 1) & 0x7FE0) | (v & 0x001F);
}
inline uint32_t Pixel1555To565(uint32_t v) {
    return ((v << 1) & 0xFFC0) | ((v >> 4) & 0x0020) | (v & 0x001F);
}
inline uint32_t Pixel1555To4444(uint32_t v) {
    return ((v & 0x8000) ? 0xF000u : 0u) | ((v >> 3) & 0x0F00) | ((v >> 2) & 0x00F0) | ((v >> 1) & 0x000F);
}
inline uint32_t Pixel4444To1555(uint32_t v) {
    const uint32_t r = (v >> 8) & 15, g = (v >> 4) & 15, b = v & 15;
    return (v & 0x8000) | (((r << 1) | (r >> 3)) << 10) | (((g << 1) | (g >> 3)) << 5) | ((b << 1) | (b >> 3));
}

#if defined(__SSE2__)
inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i Mask16(int m) {
    return _mm_set1_epi16(short(m));
}
inline __m128i Mask32(uint32_t m) {
    return _mm_set1_epi32(int(m));
}
// Four 32-bit lanes holding 16-bit values, packed into four 16-bit lanes of the low half. The signed pack would
// saturate values from 0x8000 up, so the lanes are sign-extended from bit 15 first.
inline __m128i Narrow(__m128i a, __m128i b) {
    a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
    b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
    return _mm_packs_epi32(a, b);
}
// Eight pixels from their low halves (blue | green << 8) and high halves (red | alpha << 8).
inline void Store8888(uint8_t* target, __m128i low, __m128i high) {
    Store(target, _mm_unpacklo_epi16(low, high));
    Store(target + 16, _mm_unpackhi_epi16(low, high));
}
#endif

}  // namespace

void From565To8888(const uint8_t* source, uint8_t* target, int count, uint16_t key565) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi16(short(key565));
    for (; i + 8 <= count; i += 8, source += 16, target += 32) {
        const __m128i v = Load(source);
        // A k-bit channel c standing at bit s, times ((1 << k) + 1) << (24 - s - 2k), high half: c * (2^k + 1) >>
        // (2k - 8), which is c widened to 8 bits by repeating its top bits.
        const __m128i b = _mm_mulhi_epu16(_mm_slli_epi16(v, 11), Mask16(264));              // b5 * 33 >> 2
        const __m128i g = _mm_mulhi_epu16(_mm_and_si128(v, Mask16(0x07E0)), Mask16(8320));  // g6 * 65 >> 4
        const __m128i r = _mm_mulhi_epu16(_mm_and_si128(v, Mask16(0xF800)), Mask16(264));   // r5 * 33 >> 2
        const __m128i a = _mm_andnot_si128(_mm_cmpeq_epi16(v, key), Mask16(0xFF00));
        Store8888(target, _mm_or_si128(b, _mm_slli_epi16(g, 8)), _mm_or_si128(r, a));
    }
#endif
    for (; i < count; ++i, source += 2, target += 4)
        Store32(target, Pixel565To8888(Load16(source), key565));
}

void From8888To565(const uint8_t* source, uint8_t* target, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8, source += 32, target += 16) {
        __m128i out[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i p = Load(source + 16 * h);
            out[h] = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 8), Mask32(0xF800)),
                                               _mm_and_si128(_mm_srli_epi32(p, 5), Mask32(0x07E0))),
                                  _mm_and_si128(_mm_srli_epi32(p, 3), Mask32(0x001F)));
        }
        Store(target, Narrow(out[0], out[1]));
    }
#endif
    for (; i < count; ++i, source += 4, target += 2)
        Store16(target, Pixel8888To565(Load32(source)));
}

void From4444To8888(const uint8_t* source, uint8_t* target, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8, source += 16, target += 32) {
        const __m128i v = Load(source);
        // Blue and red nibbles in the two bytes of one lane, green and alpha in another; times 17 widens each byte
        // (v | v << 4), and interleaving the bytes gives blue, green, red, alpha.
        const __m128i br = _mm_mullo_epi16(_mm_and_si128(v, Mask16(0x0F0F)), Mask16(17));
        const __m128i ga = _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(v, 4), Mask16(0x0F0F)), Mask16(17));
        Store(target, _mm_unpacklo_epi8(br, ga));
        Store(target + 16, _mm_unpackhi_epi8(br, ga));
    }
#endif
    for (; i < count; ++i, source += 2, target += 4)
        Store32(target, Pixel4444To8888(Load16(source)));
}

void From8888To4444(const uint8_t* source, uint8_t* target, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8, source += 32, target += 16) {
        __m128i out[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i p = Load(source + 16 * h);
            out[h] = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), Mask32(0xF000)),
                                               _mm_and_si128(_mm_srli_epi32(p, 12), Mask32(0x0F00))),
                                  _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 8), Mask32(0x00F0)),
                                               _mm_and_si128(_mm_srli_epi32(p, 4), Mask32(0x000F))));
        }
        Store(target, Narrow(out[0], out[1]));
    }
#endif
    for (; i < count; ++i, source += 4, target += 2)
        Store16(target, Pixel8888To4444(Load32(source)));
}

void From1555To8888(const uint8_t* source, uint8_t* target, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8, source += 16, target += 32) {
        const __m128i v = Load(source);
        const __m128i b = _mm_mulhi_epu16(_mm_slli_epi16(v, 11), Mask16(264));               // b5 * 33 >> 2
        const __m128i g = _mm_mulhi_epu16(_mm_and_si128(v, Mask16(0x03E0)), Mask16(16896));  // g5 * 33 >> 2
        const __m128i r = _mm_mulhi_epu16(_mm_and_si128(v, Mask16(0x7C00)), Mask16(528));    // r5 * 33 >> 2
        const __m128i a = _mm_and_si128(_mm_srai_epi16(v, 15), Mask16(0xFF00));              // the top bit, spread
        Store8888(target, _mm_or_si128(b, _mm_slli_epi16(g, 8)), _mm_or_si128(r, a));
    }
#endif
    for (; i < count; ++i, source += 2, target += 4)
        Store32(target, Pixel1555To8888(Load16(source)));
}

void From8888To1555(const uint8_t* source, uint8_t* target, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8, source += 32, target += 16) {
        __m128i out[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i p = Load(source + 16 * h);
            out[h] = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), Mask32(0x8000)),
                                               _mm_and_si128(_mm_srli_epi32(p, 9), Mask32(0x7C00))),
                                  _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 6), Mask32(0x03E0)),
                                               _mm_and_si128(_mm_srli_epi32(p, 3), Mask32(0x001F))));
        }
        Store(target, Narrow(out[0], out[1]));
    }
#endif
    for (; i < count; ++i, source += 4, target += 2)
        Store16(target, Pixel8888To1555(Load32(source)));
}

void From888To8888(const uint8_t* source, uint8_t* target, int count, uint32_t key888) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi32(int(key888));
    const __m128i even = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i odd = _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0);
    // Four pixels are 12 bytes, read as bytes 0-7 and 6-13 into the two 64-bit halves (so a row must hold two bytes
    // past them). In each half the first pixel stays in place and the second moves up one byte into the high word:
    // shifts and masks, which leave the one shuffle unit of many processors free.
    for (; i + 5 <= count; i += 4, source += 12, target += 16) {
        const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + 6)));
        const __m128i p = _mm_or_si128(_mm_and_si128(v, even), _mm_and_si128(_mm_slli_epi64(v, 8), odd));
        const __m128i a = _mm_andnot_si128(_mm_cmpeq_epi32(p, key), Mask32(0xFF000000));
        Store(target, _mm_or_si128(p, a));
    }
#endif
    for (; i < count; ++i, source += 3, target += 4) {
        const uint32_t p = source[0] | (uint32_t(source[1]) << 8) | (uint32_t(source[2]) << 16);
        Store32(target, p | (p == key888 ? 0u : 0xFF000000u));
    }
}

void From565To4444(const uint8_t* source, uint8_t* target, int count, uint16_t key565) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi16(short(key565));
    for (; i + 8 <= count; i += 8, source += 16, target += 16) {
        const __m128i v = Load(source);
        const __m128i a = _mm_andnot_si128(_mm_cmpeq_epi16(v, key), Mask16(0xF000));
        const __m128i rgb = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 4), Mask16(0x0F00)),
                                                      _mm_and_si128(_mm_srli_epi16(v, 3), Mask16(0x00F0))),
                                         _mm_and_si128(_mm_srli_epi16(v, 1), Mask16(0x000F)));
        Store(target, _mm_or_si128(a, rgb));
    }
#endif
    for (; i < count; ++i, source += 2, target += 2)
        Store16(target, Pixel565To4444(Load16(source), key565));
}

void From4444To565(const uint8_t* source, uint8_t* target, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8, source += 16, target += 16) {
        const __m128i v = Load(source);
        // A nibble n standing at bit s, times 17 << (13 - s) (or 17 << (14 - s)), high half: n * 17 >> 3 as 5 bits
        // (or n * 17 >> 2 as 6 bits), then moved to its place.
        const __m128i b = _mm_mulhi_epu16(_mm_slli_epi16(v, 12), Mask16(34));                // b4 * 17 >> 3
        const __m128i g = _mm_mulhi_epu16(_mm_and_si128(v, Mask16(0x00F0)), Mask16(17408));  // g4 * 17 >> 2
        const __m128i r = _mm_mulhi_epu16(_mm_and_si128(v, Mask16(0x0F00)), Mask16(544));    // r4 * 17 >> 3
        Store(target, _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 11), _mm_slli_epi16(g, 5)), b));
    }
#endif
    for (; i < count; ++i, source += 2, target += 2)
        Store16(target, Pixel4444To565(Load16(source)));
}

void From565To1555(const uint8_t* source, uint8_t* target, int count, uint16_t key565) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi16(short(key565));
    for (; i + 8 <= count; i += 8, source += 16, target += 16) {
        const __m128i v = Load(source);
        const __m128i a = _mm_andnot_si128(_mm_cmpeq_epi16(v, key), Mask16(0x8000));
        const __m128i rgb =
            _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 1), Mask16(0x7FE0)), _mm_and_si128(v, Mask16(0x001F)));
        Store(target, _mm_or_si128(a, rgb));
    }
#endif
    for (; i < count; ++i, source += 2, target += 2)
        Store16(target, Pixel565To1555(Load16(source), key565));
}

void From1555To565(const uint8_t* source, uint8_t* target, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8, source += 16, target += 16) {
        const __m128i v = Load(source);
        const __m128i rg = _mm_and_si128(_mm_slli_epi16(v, 1), Mask16(0xFFC0));
        const __m128i low =
            _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 4), Mask16(0x0020)), _mm_and_si128(v, Mask16(0x001F)));
        Store(target, _mm_or_si128(rg, low));
    }
#endif
    for (; i < count; ++i, source += 2, target += 2)
        Store16(target, Pixel1555To565(Load16(source)));
}

void From1555To4444(const uint8_t* source, uint8_t* target, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8, source += 16, target += 16) {
        const __m128i v = Load(source);
        const __m128i a = _mm_and_si128(_mm_srai_epi16(v, 15), Mask16(0xF000));  // the top bit, spread
        const __m128i rgb = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 3), Mask16(0x0F00)),
                                                      _mm_and_si128(_mm_srli_epi16(v, 2), Mask16(0x00F0))),
                                         _mm_and_si128(_mm_srli_epi16(v, 1), Mask16(0x000F)));
        Store(target, _mm_or_si128(a, rgb));
    }
#endif
    for (; i < count; ++i, source += 2, target += 2)
        Store16(target, Pixel1555To4444(Load16(source)));
}

void From4444To1555(const uint8_t* source, uint8_t* target, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8, source += 16, target += 16) {
        const __m128i v = Load(source);
        // As in From4444To565: each nibble times 17 << (13 - s), high half, is n * 17 >> 3, the nibble as 5 bits.
        const __m128i b = _mm_mulhi_epu16(_mm_slli_epi16(v, 12), Mask16(34));               // b4 * 17 >> 3
        const __m128i g = _mm_mulhi_epu16(_mm_and_si128(v, Mask16(0x00F0)), Mask16(8704));  // g4 * 17 >> 3
        const __m128i r = _mm_mulhi_epu16(_mm_and_si128(v, Mask16(0x0F00)), Mask16(544));   // r4 * 17 >> 3
        const __m128i a = _mm_and_si128(v, Mask16(0x8000));  // the top bit of the alpha nibble
        Store(target, _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 10), _mm_slli_epi16(g, 5)), _mm_or_si128(b, a)));
    }
#endif
    for (; i < count; ++i, source += 2, target += 2)
        Store16(target, Pixel4444To1555(Load16(source)));
}

}  // namespace pixel_rows
