// Pixel descriptors, format numbers, route choice, colour key, resampler and the table of row converters.
#include "core/media/pixel_format.h"

#include <algorithm>
#include <cstring>

#include "core/media/pixel_rows.h"

namespace {

// One converter format: number, X flag, alpha flag, masks, bytes per pixel.
struct FormatEntry {
    // Must equal the entry's index in kFormats, because V3D_PixelDescribeFormat and
    // V3D_PixelSelectConverter index the table by format number; -1 ends it.
    int number;
    // V3D_PixelFindFormat compares this with preferX on its first pass, which separates layouts
    // whose masks are the same.
    int x;
    // When 0, V3D_PixelDescribeFormat reports zero alpha bits; the zero mask alone would give 8.
    int alpha;
    uint32_t alphaMask;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    // 0 for the descriptor format, whose pixel size comes from its descriptor instead.
    int bytes;
};

// Entries 1-3 place their colour bytes in the upper three bytes of a word and entry 14 carries a blue mask of 0x0F:
// these masks only serve descriptor lookup and DescribeFormat; the row routines address bytes directly.
constexpr FormatEntry kFormats[] = {
    {V3D_CVT_DESC, 0, 0, 0, 0, 0, 0, 0},
    {V3D_CVT_RGB, 0, 0, 0, 0xFF00, 0xFF0000, 0xFF000000, 3},
    {V3D_CVT_XRGB, 1, 0, 0, 0xFF00, 0xFF0000, 0xFF000000, 4},
    {V3D_CVT_ARGB, 0, 1, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 4},
    {V3D_CVT_R8G8B8, 0, 0, 0, 0xFF0000, 0xFF00, 0xFF, 3},
    {V3D_CVT_X8R8G8B8, 1, 0, 0, 0xFF0000, 0xFF00, 0xFF, 4},
    {V3D_CVT_A8R8G8B8, 0, 1, 0xFF000000, 0xFF0000, 0xFF00, 0xFF, 4},
    {V3D_CVT_R5G6B5, 0, 0, 0, 0xF800, 0x07E0, 0x001F, 2},
    {V3D_CVT_X1R5G5B5, 1, 0, 0, 0x7C00, 0x03E0, 0x001F, 2},
    {V3D_CVT_A1R5G5B5, 0, 1, 0x8000, 0x7C00, 0x03E0, 0x001F, 2},
    {V3D_CVT_X4R4G4B4, 1, 0, 0, 0x0F00, 0x00F0, 0x000F, 2},
    {V3D_CVT_A4R4G4B4, 0, 1, 0xF000, 0x0F00, 0x00F0, 0x000F, 2},
    {V3D_CVT_R3G3B2, 0, 0, 0, 0xE0, 0x1C, 0x03, 1},
    {V3D_CVT_A8R3G3B2, 0, 1, 0xFF00, 0xE0, 0x1C, 0x03, 2},
    {V3D_CVT_A8, 0, 1, 0xFF, 0, 0, 0x0F, 1},
    {-1, 0, 0, 0, 0, 0, 0, 0},
};
// Leaves out the end marker, so 0 to 14 are the usable indexes.
constexpr int kFormatCount = 15;

constexpr int kRowBufferBytes = 16384;  // 4096 pixels of 4 bytes
// twoStep holds this many A8R8G8B8 pixels of 4 bytes.
constexpr int kTwoStepPixels = 4096;

// The 3-3-2 expansion tables: 3-bit v to floor(v * 255 / 7), 2-bit v to v * 85.
struct Expand332 {
    // Indexed by the whole 3-3-2 byte, so a reader looks up a channel without isolating its bits
    // first.
    uint8_t red[256];
    uint8_t green[256];
    uint8_t blue[256];
};
// Byte 0xB6 holds the fields 5, 5 and 2: red and green become 5 * 255 / 7 = 182, blue becomes 2 *
// 85 = 170.
constexpr Expand332 MakeExpand332() {
    Expand332 t{};
    for (int i = 0; i < 256; ++i) {
        t.red[i] = static_cast<uint8_t>(((i >> 5) & 7) * 255 / 7);
        t.green[i] = static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7);
        t.blue[i] = static_cast<uint8_t>((i & 3) * 85);
    }
    return t;
}
// Constant rather than filled at start-up: two threads converting never race on it, and a conversion that runs
// before start-up still sees the right values.
constexpr Expand332 kExpand332 = MakeExpand332();

// Everything one conversion sequence needs; one instance per thread.
struct ConverterState {
    // What V3D_PixelConvert calls. The initial V3D_PixelConvertNone makes a conversion return 0
    // until a route is selected.
    V3DPixelConvertFn convert = V3D_PixelConvertNone;
    // The halves of a two-step route: source to A8R8G8B8, then A8R8G8B8 to target.
    V3DPixelConvertFn step1 = V3D_PixelConvertNone;
    V3DPixelConvertFn step2 = V3D_PixelConvertNone;
    // The route that receives the resampled row from V3D_PixelConvertScaled.
    V3DPixelConvertFn wrapped = V3D_PixelConvertNone;
    // Both layouts are filled by ResolveSide and read pixel by pixel when a side uses
    // V3D_CVT_DESC.
    V3DPIXELDESC source{};
    V3DPIXELDESC target{};
    int copyBytes = 0;
    int sourceBytes = 0;  // bytes per source pixel for the resampler
    // The key is black until V3D_PixelSetColorKey is called, and it survives a change of route.
    uint8_t keyRed = 0, keyGreen = 0, keyBlue = 0;
    // The key narrowed to each packed layout. Pixels are compared in packed form, so colours that
    // narrow to the same bits match alike.
    uint16_t key555 = 0, key565 = 0, key444 = 0;
    uint8_t key332 = 0;
    // 16.16 steps kept in 64 bits: a source width above 65535 would overflow the 32-bit shift.
    uint64_t xStep = 0, yStep = 0, accumulator = 0;
    // Pixels in one resampled row, already limited to what rowBuffer holds.
    int targetWidth = 0;
    uint8_t rowBuffer[kRowBufferBytes] = {};
    uint8_t twoStep[kTwoStepPixels * 4] = {};
};

// Route, scale and key belong to the calling thread: a thread that converts must also have
// selected the route and set the key itself.
thread_local ConverterState t_state;

struct Rgba {
    uint32_t r, g, b, a;
};

// Repeats the top bits in the freed low ones, so the full range is reached: 31 gives 248 | 7 =
// 255, and 16 gives 128 | 4 = 132.
inline uint32_t Expand5(uint32_t v) {
    return (v << 3) | (v >> 2);
}
// 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
inline uint32_t Expand6(uint32_t v) {
    return (v << 2) | (v >> 4);
}
// 17 is 0x11, so the nibble appears twice: 0xA becomes 0xAA.
inline uint32_t Expand4(uint32_t v) {
    return v * 17;
}
inline uint32_t KeyAlpha(bool isKey) {
    return isKey ? 0 : 255;
}
// Joining single bytes, low byte first, works at odd addresses and gives the same value on either
// byte order.
inline uint32_t Load16(const uint8_t* p) {
    return p[0] | (uint32_t(p[1]) << 8);
}
inline void Store16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// A negative n shifts left. Shifting a 32-bit value by 32 or more is undefined in C++, so such
// distances give 0 here.
uint32_t ShiftRight(uint32_t v, int n) {
    if (n <= -32 || n >= 32)
        return 0;
    return n >= 0 ? v >> n : v << -n;
}

// One channel unpacked to 8 bits with the freed low bits zero. Channels wider than 8 bits keep their top 8 bits.
uint32_t UnpackChannel(const V3DPIXELCHANNEL& c, uint32_t p) {
    // For the red of R5G6B5 (mask 0xF800, shift 11, loss 3) pixel 0xF800 gives 31 here, and the
    // next step moves it left by 3 to 248.
    uint32_t v = ShiftRight(p & c.mask, c.shift);
    // A channel wider than 8 bits has a negative loss, which turns this into a right shift: 10
    // bits mean loss -2, and the low 2 bits drop out.
    return ShiftRight(v, -c.loss) & 0xFF;
}
// Fills the low bits from the top ones: a 5-bit 31 gives 248 | (248 >> 5) = 255. The bits are
// repeated just once, so a 3-bit 7 gives 224 | 28 = 252, where kExpand332 gives 255.
uint32_t UnpackChannelFill(const V3DPIXELCHANNEL& c, uint32_t p) {
    uint32_t v = UnpackChannel(c, p);
    return v | ShiftRight(v, c.bits);
}
// Drops the low bits, then moves the rest into place: red 200 for R5G6B5 is 200 >> 3 = 25, then 25
// << 11 = 0xC800. Nothing is masked, so a value outside 0 to 255 can spill out of its field. A
// zero-mask channel has loss 8, which turns 0 to 255 into 0.
uint32_t PackChannel(const V3DPIXELCHANNEL& c, int32_t value) {
    return ShiftRight(ShiftRight(static_cast<uint32_t>(value), c.loss), -c.shift);
}

// ResolveSide admits descriptors of 1 to 4 bytes, which keeps the shift at 24 or less.
uint32_t LoadBytes(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// ---- Per-format readers and writers ------------------------------------------------------------------------------
// Read fills 8-bit channels; formats without alpha put the key alpha (0 on the key colour, else 255) into a.
// Write stores 8-bit channels narrowed to the layout, X fields as all ones.
template <int F>
struct Fmt;

// The general layout: pixel sizes and masks come from the descriptors in the thread's state, so
// one reader and writer serve whatever layout a caller describes.
template <>
struct Fmt<V3D_CVT_DESC> {
    static int SourceBytes(const ConverterState& s) { return s.source.bytesPerPixel; }
    static int TargetBytes(const ConverterState& s) { return s.target.bytesPerPixel; }
    static void Read(const uint8_t* p, Rgba& c, const ConverterState& s) {
        uint32_t v = LoadBytes(p, s.source.bytesPerPixel);
        c.r = UnpackChannelFill(s.source.red, v);
        c.g = UnpackChannelFill(s.source.green, v);
        c.b = UnpackChannelFill(s.source.blue, v);
        c.a = UnpackChannelFill(s.source.alpha, v);  // no alpha in the layout reads as 0
    }
    static void Write(uint8_t* p, const Rgba& c, const ConverterState& s) {
        // Bits that no mask covers come out as 0 here, unlike the X fields of the numbered
        // layouts.
        uint32_t v = V3D_PixelPack(&s.target, c.r, c.g, c.b, c.a);
        for (int i = 0; i < s.target.bytesPerPixel; ++i)
            p[i] = uint8_t(v >> (8 * i));
    }
};

// Gives ConvertRow a constant pixel size, so a numbered layout steps correctly whatever its
// descriptor says.
template <int N>
struct FixedBytes {
    static int SourceBytes(const ConverterState&) { return N; }
    static int TargetBytes(const ConverterState&) { return N; }
};

// Red comes first in memory; V3D_CVT_R8G8B8 has the same size with blue first.
template <>
struct Fmt<V3D_CVT_RGB> : FixedBytes<3> {
    static void Read(const uint8_t* p, Rgba& c, const ConverterState& s) {
        c = {p[0], p[1], p[2], KeyAlpha(p[0] == s.keyRed && p[1] == s.keyGreen && p[2] == s.keyBlue)};
    }
    static void Write(uint8_t* p, const Rgba& c, const ConverterState&) {
        p[0] = uint8_t(c.r);
        p[1] = uint8_t(c.g);
        p[2] = uint8_t(c.b);
    }
};
// The X byte comes first in memory. Read ignores both it and the colour key, so alpha is 255 even
// on the key colour.
template <>
struct Fmt<V3D_CVT_XRGB> : FixedBytes<4> {
    static void Read(const uint8_t* p, Rgba& c, const ConverterState&) { c = {p[1], p[2], p[3], 255}; }
    static void Write(uint8_t* p, const Rgba& c, const ConverterState&) {
        p[0] = 255;
        p[1] = uint8_t(c.r);
        p[2] = uint8_t(c.g);
        p[3] = uint8_t(c.b);
    }
};
// Alpha first in memory, the exact reverse of A8R8G8B8, which is why ConvertReverse4 can turn one
// into the other.
template <>
struct Fmt<V3D_CVT_ARGB> : FixedBytes<4> {
    static void Read(const uint8_t* p, Rgba& c, const ConverterState&) { c = {p[1], p[2], p[3], p[0]}; }
    static void Write(uint8_t* p, const Rgba& c, const ConverterState&) {
        p[0] = uint8_t(c.a);
        p[1] = uint8_t(c.r);
        p[2] = uint8_t(c.g);
        p[3] = uint8_t(c.b);
    }
};
// Blue comes first, so the red of the key is compared with byte 2 and the blue with byte 0.
template <>
struct Fmt<V3D_CVT_R8G8B8> : FixedBytes<3> {
    static void Read(const uint8_t* p, Rgba& c, const ConverterState& s) {
        c = {p[2], p[1], p[0], KeyAlpha(p[2] == s.keyRed && p[1] == s.keyGreen && p[0] == s.keyBlue)};
    }
    static void Write(uint8_t* p, const Rgba& c, const ConverterState&) {
        p[0] = uint8_t(c.b);
        p[1] = uint8_t(c.g);
        p[2] = uint8_t(c.r);
    }
};
// Byte 3 is not looked at on reading, so pixels that differ only there both match the key.
template <>
struct Fmt<V3D_CVT_X8R8G8B8> : FixedBytes<4> {
    static void Read(const uint8_t* p, Rgba& c, const ConverterState& s) {
        c = {p[2], p[1], p[0], KeyAlpha(p[2] == s.keyRed && p[1] == s.keyGreen && p[0] == s.keyBlue)};
    }
    static void Write(uint8_t* p, const Rgba& c, const ConverterState&) {
        p[0] = uint8_t(c.b);
        p[1] = uint8_t(c.g);
        p[2] = uint8_t(c.r);
        p[3] = 255;
    }
};
// The format in the middle of two-step routes. It holds the 8 bits of every channel, so only the
// steps into and out of it can lose precision.
template <>
struct Fmt<V3D_CVT_A8R8G8B8> : FixedBytes<4> {
    static void Read(const uint8_t* p, Rgba& c, const ConverterState&) { c = {p[2], p[1], p[0], p[3]}; }
    static void Write(uint8_t* p, const Rgba& c, const ConverterState&) {
        p[0] = uint8_t(c.b);
        p[1] = uint8_t(c.g);
        p[2] = uint8_t(c.r);
        p[3] = uint8_t(c.a);
    }
};
// The whole word is colour, so the key is compared without a mask.
template <>
struct Fmt<V3D_CVT_R5G6B5> : FixedBytes<2> {
    static void Read(const uint8_t* p, Rgba& c, const ConverterState& s) {
        uint32_t v = Load16(p);
        c = {Expand5(v >> 11), Expand6((v >> 5) & 63), Expand5(v & 31), KeyAlpha(v == s.key565)};
    }
    static void Write(uint8_t* p, const Rgba& c, const ConverterState&) {
        Store16(p, ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
    }
};
// Bit 15 is masked off before the key comparison: the writer sets it, while key555 has it clear.
template <>
struct Fmt<V3D_CVT_X1R5G5B5> : FixedBytes<2> {
    static void Read(const uint8_t* p, Rgba& c, const ConverterState& s) {
        uint32_t v = Load16(p);
        c = {Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31), KeyAlpha((v & 0x7FFF) == s.key555)};
    }
    static void Write(uint8_t* p, const Rgba& c, const ConverterState&) {
        Store16(p, 0x8000 | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
    }
};
template <>
struct Fmt<V3D_CVT_A1R5G5B5> : FixedBytes<2> {
    static void Read(const uint8_t* p, Rgba& c, const ConverterState&) {
        uint32_t v = Load16(p);
        c = {Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31), (v & 0x8000) ? 255u : 0u};
    }
    static void Write(uint8_t* p, const Rgba& c, const ConverterState&) {
        // Only bit 7 of alpha survives: 128 is stored as 1 and reads back as 255, while 127 is
        // stored as 0.
        Store16(p, ((c.a >> 7) << 15) | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
    }
};
// The top nibble is masked off before the key comparison, since the writer fills it with ones and
// key444 has it clear.
template <>
struct Fmt<V3D_CVT_X4R4G4B4> : FixedBytes<2> {
    static void Read(const uint8_t* p, Rgba& c, const ConverterState& s) {
        uint32_t v = Load16(p);
        c = {Expand4((v >> 8) & 15), Expand4((v >> 4) & 15), Expand4(v & 15), KeyAlpha((v & 0xFFF) == s.key444)};
    }
    static void Write(uint8_t* p, const Rgba& c, const ConverterState&) {
        Store16(p, 0xF000 | ((c.r >> 4) << 8) | ((c.g >> 4) << 4) | (c.b >> 4));
    }
};
// Writing drops the low nibble and reading repeats the high one, so alpha 0x7F is stored as 7 and
// comes back as 0x77.
template <>
struct Fmt<V3D_CVT_A4R4G4B4> : FixedBytes<2> {
    static void Read(const uint8_t* p, Rgba& c, const ConverterState&) {
        uint32_t v = Load16(p);
        c = {Expand4((v >> 8) & 15), Expand4((v >> 4) & 15), Expand4(v & 15), Expand4(v >> 12)};
    }
    static void Write(uint8_t* p, const Rgba& c, const ConverterState&) {
        Store16(p, ((c.a >> 4) << 12) | ((c.r >> 4) << 8) | ((c.g >> 4) << 4) | (c.b >> 4));
    }
};
template <>
struct Fmt<V3D_CVT_R3G3B2> : FixedBytes<1> {
    static void Read(const uint8_t* p, Rgba& c, const ConverterState& s) {
        uint8_t v = p[0];
        c = {kExpand332.red[v], kExpand332.green[v], kExpand332.blue[v], KeyAlpha(v == s.key332)};
    }
    static void Write(uint8_t* p, const Rgba& c, const ConverterState&) {
        // Red is already in the top three bits and only needs masking: 200, 100, 50 gives 0xC0 |
        // (3 << 2) | 0 = 0xCC.
        p[0] = uint8_t((c.r & 0xE0) | ((c.g >> 5) << 2) | (c.b >> 6));
    }
};
// The colour byte is first and the alpha byte second; alpha passes through at full precision and
// the key is not consulted.
template <>
struct Fmt<V3D_CVT_A8R3G3B2> : FixedBytes<2> {
    static void Read(const uint8_t* p, Rgba& c, const ConverterState&) {
        uint8_t v = p[0];
        c = {kExpand332.red[v], kExpand332.green[v], kExpand332.blue[v], p[1]};
    }
    static void Write(uint8_t* p, const Rgba& c, const ConverterState&) {
        p[0] = uint8_t((c.r & 0xE0) | ((c.g >> 5) << 2) | (c.b >> 6));
        p[1] = uint8_t(c.a);
    }
};
// As a source the byte becomes grey and alpha alike; as a target it takes the alpha alone and the
// colours are dropped.
template <>
struct Fmt<V3D_CVT_A8> : FixedBytes<1> {
    static void Read(const uint8_t* p, Rgba& c, const ConverterState&) { c = {p[0], p[0], p[0], p[0]}; }
    static void Write(uint8_t* p, const Rgba& c, const ConverterState&) { p[0] = uint8_t(c.a); }
};

// The routine of one (source, target) pair: a fixed loop, no per-pixel dispatch.
template <int S, int D>
int ConvertRow(const void* source, void* target, int count) {
    const ConverterState& s = t_state;
    const uint8_t* sp = static_cast<const uint8_t*>(source);
    uint8_t* dp = static_cast<uint8_t*>(target);
    const int sourceStep = Fmt<S>::SourceBytes(s);
    const int targetStep = Fmt<D>::TargetBytes(s);
    // A count of zero or less converts nothing and still returns 1.
    for (int i = 0; i < count; ++i) {
        Rgba c;
        Fmt<S>::Read(sp, c, s);
        Fmt<D>::Write(dp, c, s);
        sp += sourceStep;
        dp += targetStep;
    }
    return 1;
}

// The busiest routes run on the bulk kernels, which give the same bytes as the loop above.
template <>
int ConvertRow<V3D_CVT_R5G6B5, V3D_CVT_A8R8G8B8>(const void* source, void* target, int count) {
    // The source has no alpha, so the kernel needs the packed key to decide the alpha byte.
    pixel_rows::From565To8888(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(target), count,
                              t_state.key565);
    return 1;
}
template <>
int ConvertRow<V3D_CVT_A8R8G8B8, V3D_CVT_R5G6B5>(const void* source, void* target, int count) {
    // No key is passed: the source carries its own alpha and the target has nowhere to store one.
    pixel_rows::From8888To565(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(target), count);
    return 1;
}
template <>
int ConvertRow<V3D_CVT_A4R4G4B4, V3D_CVT_A8R8G8B8>(const void* source, void* target, int count) {
    pixel_rows::From4444To8888(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(target), count);
    return 1;
}
template <>
int ConvertRow<V3D_CVT_A8R8G8B8, V3D_CVT_A4R4G4B4>(const void* source, void* target, int count) {
    pixel_rows::From8888To4444(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(target), count);
    return 1;
}
template <>
int ConvertRow<V3D_CVT_A1R5G5B5, V3D_CVT_A8R8G8B8>(const void* source, void* target, int count) {
    pixel_rows::From1555To8888(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(target), count);
    return 1;
}
template <>
int ConvertRow<V3D_CVT_A8R8G8B8, V3D_CVT_A1R5G5B5>(const void* source, void* target, int count) {
    pixel_rows::From8888To1555(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(target), count);
    return 1;
}
template <>
int ConvertRow<V3D_CVT_R8G8B8, V3D_CVT_A8R8G8B8>(const void* source, void* target, int count) {
    const ConverterState& s = t_state;
    // The key is joined with blue lowest, the order of the three bytes in an R8G8B8 pixel: 255,
    // 128, 0 becomes 0xFF8000.
    pixel_rows::From888To8888(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(target), count,
                              s.keyBlue | (uint32_t(s.keyGreen) << 8) | (uint32_t(s.keyRed) << 16));
    return 1;
}

template <>
int ConvertRow<V3D_CVT_R5G6B5, V3D_CVT_A1R5G5B5>(const void* source, void* target, int count) {
    // The target's single alpha bit is decided by the colour key, as the source has no alpha of
    // its own.
    pixel_rows::From565To1555(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(target), count,
                              t_state.key565);
    return 1;
}

// Two-step routes folded into one pass: the bytes of the two steps through A8R8G8B8, and cut at 4096 pixels as
// the two-step routine cuts a row.
int Convert565To4444(const void* source, void* target, int count) {
    pixel_rows::From565To4444(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(target),
                              std::min(count, kTwoStepPixels), t_state.key565);
    return 1;
}
// The folded routes without a colour key.
template <void (*Kernel)(const uint8_t*, uint8_t*, int)>
int ConvertFolded(const void* source, void* target, int count) {
    Kernel(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(target), std::min(count, kTwoStepPixels));
    return 1;
}

// A format pair whose two steps one routine replaces. V3D_PixelSelectConverter consults these only
// after both steps were found.
struct FoldedRoute {
    int source;
    int target;
    V3DPixelConvertFn routine;
};
// None of these pairs may also have a row in kRoutes: a direct match is taken first, and the entry
// here would never be reached.
const FoldedRoute kFoldedRoutes[] = {
    {V3D_CVT_R5G6B5, V3D_CVT_A4R4G4B4, Convert565To4444},
    {V3D_CVT_A4R4G4B4, V3D_CVT_R5G6B5, ConvertFolded<pixel_rows::From4444To565>},
    {V3D_CVT_A1R5G5B5, V3D_CVT_R5G6B5, ConvertFolded<pixel_rows::From1555To565>},
    {V3D_CVT_A1R5G5B5, V3D_CVT_A4R4G4B4, ConvertFolded<pixel_rows::From1555To4444>},
    {V3D_CVT_A4R4G4B4, V3D_CVT_A1R5G5B5, ConvertFolded<pixel_rows::From4444To1555>},
};

// (2, 6) and (3, 6): the four bytes reversed, so the X byte of format 2 becomes the alpha.
int ConvertReverse4(const void* source, void* target, int count) {
    const uint8_t* sp = static_cast<const uint8_t*>(source);
    uint8_t* dp = static_cast<uint8_t*>(target);
    for (int i = 0; i < count; ++i, sp += 4, dp += 4) {
        // Byte 0 of the source lands in byte 3, where A8R8G8B8 keeps its alpha.
        dp[0] = sp[3];
        dp[1] = sp[2];
        dp[2] = sp[1];
        dp[3] = sp[0];
    }
    return 1;
}

// (6, 0): the source alpha is not carried; the descriptor's alpha (if any) is written as all ones.
int ConvertA8R8G8B8ToDesc(const void* source, void* target, int count) {
    const ConverterState& s = t_state;
    const uint8_t* sp = static_cast<const uint8_t*>(source);
    uint8_t* dp = static_cast<uint8_t*>(target);
    for (int i = 0; i < count; ++i, sp += 4, dp += s.target.bytesPerPixel) {
        Rgba c;
        Fmt<V3D_CVT_A8R8G8B8>::Read(sp, c, s);
        // Replaces the alpha that Read has just taken from the pixel.
        c.a = 255;
        Fmt<V3D_CVT_DESC>::Write(dp, c, s);
    }
    return 1;
}

// (14, 9): the grey byte goes to red, green and blue as 5 bits; the alpha bit stays clear.
int ConvertA8ToA1R5G5B5(const void* source, void* target, int count) {
    const uint8_t* sp = static_cast<const uint8_t*>(source);
    uint8_t* dp = static_cast<uint8_t*>(target);
    for (int i = 0; i < count; ++i, ++sp, dp += 2) {
        // 0xFF becomes 31 in each colour field, which makes the word 0x7FFF.
        uint32_t v = sp[0] >> 3;
        Store16(dp, (v << 10) | (v << 5) | v);
    }
    return 1;
}

// One direct conversion; the routine must suit exactly this pair, as it gets no format numbers
// when called.
struct RouteRow {
    int source;
    int target;
    V3DPixelConvertFn routine;
};

// The same S and D serve as search keys and template arguments, so a row cannot name another
// pair's routine. Specialisations of ConvertRow are picked up here too, and have to be declared
// above this point.
#define ZX_ROW(S, D) \
    { S, D, ConvertRow<S, D> }
// The rows in table order, first match wins. Rows of source 3 precede those of source 2.
// clang-format off
const RouteRow kRoutes[] = {
    ZX_ROW(0, 1), ZX_ROW(0, 2), ZX_ROW(0, 3), ZX_ROW(0, 4), ZX_ROW(0, 5), ZX_ROW(0, 6),
    ZX_ROW(1, 0), ZX_ROW(1, 2), ZX_ROW(1, 3), ZX_ROW(1, 4), ZX_ROW(1, 5), ZX_ROW(1, 6), ZX_ROW(1, 7),
    ZX_ROW(1, 8), ZX_ROW(1, 9), ZX_ROW(1, 10), ZX_ROW(1, 11), ZX_ROW(1, 12), ZX_ROW(1, 13), ZX_ROW(1, 14),
    {3, 6, ConvertReverse4},
    {2, 6, ConvertReverse4},
    ZX_ROW(4, 0), ZX_ROW(4, 1), ZX_ROW(4, 2), ZX_ROW(4, 3), ZX_ROW(4, 5), ZX_ROW(4, 6), ZX_ROW(4, 7),
    ZX_ROW(4, 8), ZX_ROW(4, 9), ZX_ROW(4, 10), ZX_ROW(4, 11), ZX_ROW(4, 12), ZX_ROW(4, 13), ZX_ROW(4, 14),
    ZX_ROW(5, 0), ZX_ROW(5, 1), ZX_ROW(5, 2), ZX_ROW(5, 3), ZX_ROW(5, 4), ZX_ROW(5, 6), ZX_ROW(5, 7),
    ZX_ROW(5, 8), ZX_ROW(5, 9), ZX_ROW(5, 10), ZX_ROW(5, 11), ZX_ROW(5, 12), ZX_ROW(5, 13), ZX_ROW(5, 14),
    {6, 0, ConvertA8R8G8B8ToDesc},
    ZX_ROW(6, 1), ZX_ROW(6, 2), ZX_ROW(6, 3), ZX_ROW(6, 4), ZX_ROW(6, 5), ZX_ROW(6, 7),
    ZX_ROW(6, 8), ZX_ROW(6, 9), ZX_ROW(6, 10), ZX_ROW(6, 11), ZX_ROW(6, 12), ZX_ROW(6, 13), ZX_ROW(6, 14),
    ZX_ROW(7, 0), ZX_ROW(7, 1), ZX_ROW(7, 2), ZX_ROW(7, 3), ZX_ROW(7, 4), ZX_ROW(7, 5), ZX_ROW(7, 6),
    ZX_ROW(7, 8), ZX_ROW(7, 9),
    ZX_ROW(8, 0), ZX_ROW(8, 1), ZX_ROW(8, 2), ZX_ROW(8, 3), ZX_ROW(8, 4), ZX_ROW(8, 5), ZX_ROW(8, 6),
    ZX_ROW(9, 4), ZX_ROW(9, 5), ZX_ROW(9, 6),
    ZX_ROW(10, 4), ZX_ROW(10, 5), ZX_ROW(10, 6),
    ZX_ROW(11, 4), ZX_ROW(11, 5), ZX_ROW(11, 6),
    ZX_ROW(12, 4), ZX_ROW(12, 5), ZX_ROW(12, 6),
    ZX_ROW(13, 4), ZX_ROW(13, 5), ZX_ROW(13, 6),
    ZX_ROW(14, 0), ZX_ROW(14, 4), ZX_ROW(14, 5), ZX_ROW(14, 6), ZX_ROW(14, 12), ZX_ROW(14, 13), ZX_ROW(14, 7),
    ZX_ROW(14, 8), {14, 9, ConvertA8ToA1R5G5B5}, ZX_ROW(14, 10), ZX_ROW(14, 11),
    {-1, -1, nullptr},
};
// clang-format on
#undef ZX_ROW

// Null means there is no direct route; V3D_PixelSelectConverter then looks for one through
// A8R8G8B8.
V3DPixelConvertFn FindRoute(int source, int target) {
    for (const RouteRow* row = kRoutes; row->source != -1; ++row) {
        if (row->source == source && row->target == target)
            return row->routine;
    }
    return nullptr;
}

// Guards the use of a format number as an index into kFormats, for values that come straight from
// the caller.
bool ValidFormatNumber(int format) {
    return format >= 0 && format < kFormatCount;
}
// A pixel is handled as a 32-bit word, hence at most 4 bytes; with 0 the row loop would stay on
// the same pixel.
bool ValidDescBytes(const V3DPIXELDESC& d) {
    return d.bytesPerPixel >= 1 && d.bytesPerPixel <= 4;
}

// Resolves one side of a route to a format number and fills the state's descriptor; -2 when it cannot be used.
int ResolveSide(int format, const V3DPIXELDESC* given, V3DPIXELDESC* stateDesc) {
    // Stored even when a format number comes with it, since format 0 reads its masks and pixel
    // size from here.
    if (given)
        *stateDesc = *given;
    if (format == -1) {
        if (!given)
            return -2;
        // Without alpha bits the X variant is preferred. A layout that matches no entry comes back
        // as 0 and is then converted through its descriptor.
        format = V3D_PixelFindFormat(given, given->alpha.bits == 0);
    } else if (!given) {
        // Format 0 needs a descriptor: without one the state would keep a stale layout from an earlier route.
        if (V3D_PixelDescribeFormat(format, stateDesc) == 0)
            return -2;
    }
    if (!ValidFormatNumber(format))
        return -2;
    // A layout read pixel by pixel through its descriptor must say how many bytes a pixel has.
    if (format == V3D_CVT_DESC && !ValidDescBytes(*stateDesc))
        return -2;
    return format;
}

}  // namespace

// The 0 tells the caller that no pixels were written.
int V3D_PixelConvertNone(const void*, void*, int) {
    return 0;
}

int V3D_PixelConvertCopy(const void* source, void* target, int count) {
    // A negative count would turn into a huge length once cast to size_t.
    if (count > 0)
        std::memcpy(target, source, size_t(count) * size_t(t_state.copyBytes));
    return 1;
}

int V3D_PixelConvertTwoStep(const void* source, void* target, int count) {
    ConverterState& s = t_state;
    // Pixels past 4096 are not converted, so a wider row has to be passed in pieces.
    if (count > kTwoStepPixels)
        count = kTwoStepPixels;
    // The first step writes A8R8G8B8 into the thread's own buffer, so source and target need no
    // spare room for the wider pixels.
    s.step1(source, s.twoStep, count);
    s.step2(s.twoStep, target, count);
    return 1;
}

// Declared ahead because V3D_PixelSetScale stores it and compares against it before its
// definition.
int V3D_PixelConvertScaled(const void*, void*, int);

// Tries a plain copy for equal numbered formats, then a direct row, then two steps through
// A8R8G8B8. Format -1 means that the number is looked up from the descriptor. The return is 0 when
// no route exists. Selecting also drops a scale set earlier, so V3D_PixelSetScale has to be called
// afterwards.
int V3D_PixelSelectConverter(int sourceFormat, const V3DPIXELDESC* sourceDesc, int targetFormat,
                             const V3DPIXELDESC* targetDesc) {
    ConverterState& s = t_state;
    // Reset first, so that after a failed selection V3D_PixelConvert returns 0 instead of running
    // the previous route.
    s.convert = s.step1 = s.step2 = V3D_PixelConvertNone;
    s.wrapped = V3D_PixelConvertNone;
    int source = ResolveSide(sourceFormat, sourceDesc, &s.source);
    int target = ResolveSide(targetFormat, targetDesc, &s.target);
    if (source < 0 || target < 0)
        return 0;
    // A numbered layout has its own pixel size whatever descriptor came with it: the resampler must not step
    // through a row by a different one.
    s.sourceBytes = source == V3D_CVT_DESC ? s.source.bytesPerPixel : kFormats[source].bytes;
    // Two sides with format 0 may still have different masks, so they are not copied; they take
    // the two steps 0 to 6 and 6 to 0.
    if (source == target && source != V3D_CVT_DESC) {
        s.copyBytes = kFormats[source].bytes;
        s.convert = V3D_PixelConvertCopy;
        return 1;
    }
    if (V3DPixelConvertFn direct = FindRoute(source, target)) {
        s.convert = direct;
        return 1;
    }
    // R3G3B2 to R5G6B5 (12 to 7) has no row of its own, but 12 to 6 and 6 to 7 both exist, so it
    // runs in two steps.
    V3DPixelConvertFn first = FindRoute(source, V3D_CVT_A8R8G8B8);
    V3DPixelConvertFn second = FindRoute(V3D_CVT_A8R8G8B8, target);
    if (first && second) {
        s.step1 = first;
        s.step2 = second;
        s.convert = V3D_PixelConvertTwoStep;
        for (const FoldedRoute& folded : kFoldedRoutes) {
            if (folded.source == source && folded.target == target)
                s.convert = folded.routine;
        }
        return 1;
    }
    return 0;
}

// Converts one row on the calling thread's route. With a scale set, count is ignored and the
// target must have room for the scaled width.
int V3D_PixelConvert(const void* source, void* target, int count) {
    if (!source || !target)
        return 0;
    return t_state.convert(source, target, count);
}

// Wraps the selected route in the resampler, so V3D_PixelSelectConverter must have run first:
// sourceBytes and the wrapped routine come from it. Equal or non-positive sizes return with the
// state unchanged.
void V3D_PixelSetScale(int32_t sourceWidth, int32_t sourceRows, int32_t targetWidth, int32_t targetRows) {
    ConverterState& s = t_state;
    if (sourceWidth == targetWidth && sourceRows == targetRows)
        return;
    // Zero sizes would divide by zero; negative ones make no image.
    if (sourceWidth <= 0 || sourceRows <= 0 || targetWidth <= 0 || targetRows <= 0)
        return;
    // Source pixels per target pixel in 16.16: 100 pixels widened to 200 give 32768, half a source
    // pixel each time.
    s.xStep = (uint64_t(sourceWidth) << 16) / uint64_t(targetWidth);
    // The ratio is the other way round from xStep, target rows per source row, because the caller
    // feeds source rows: 64 rows down to 32 give 32768.
    s.yStep = (uint64_t(targetRows) << 16) / uint64_t(sourceRows);
    // Starting half a step in places the chosen rows mid-interval. With a step of 32768 it starts
    // at 16384, so the second, fourth and later even rows are the ones kept.
    s.accumulator = s.yStep / 2;
    // xStep was computed from the full target width, so a row limited below is cut at its right
    // end and keeps its scale.
    int bytes = s.sourceBytes;
    // The row buffer holds 16384 bytes: a wider target row would be written past it.
    if (bytes >= 1 && bytes <= 4 && targetWidth > kRowBufferBytes / bytes)
        targetWidth = kRowBufferBytes / bytes;
    s.targetWidth = targetWidth;
    // Setting the scale twice re-targets the same route instead of wrapping the resampler in itself.
    if (s.convert != V3D_PixelConvertScaled)
        s.wrapped = s.convert;
    s.convert = V3D_PixelConvertScaled;
}

// Takes one source row per call and produces one target row or none. On 0 nothing was written, so
// the caller should move its target on only after a nonzero return.
int V3D_PixelConvertScaled(const void* source, void* target, int) {
    ConverterState& s = t_state;
    // With a step of 32768 from 16384, the first row reaches 49152 and is skipped; the second
    // reaches 81920, is converted and leaves 16384 over.
    s.accumulator += s.yStep;
    if (s.accumulator < 65536)
        return 0;
    s.accumulator -= 65536;
    const uint8_t* sp = static_cast<const uint8_t*>(source);
    const int bytes = s.sourceBytes;
    if (bytes >= 1 && bytes <= 4) {
        for (int i = 0; i < s.targetWidth; ++i) {
            // Samples at the middle of each target pixel: 4 pixels to 2 have xStep 131072 and pick
            // indexes 1 and 3. Since xStep was rounded down, the last index stays below the source
            // width.
            uint64_t index = (s.xStep / 2 + uint64_t(i) * s.xStep) >> 16;
            // Whole pixels are copied in the source layout without blending, so the wrapped
            // routine can still match the colour key exactly.
            std::memcpy(s.rowBuffer + size_t(i) * bytes, sp + index * bytes, size_t(bytes));
        }
    }
    // The scaled width takes the place of the caller's count.
    return s.wrapped(s.rowBuffer, target, s.targetWidth);
}

// Narrows the key by the same truncation the writers use. The key 255, 0, 255 becomes 0x7C1F,
// 0xF81F, 0xF0F and 0xE3.
void V3D_PixelSetColorKey(uint8_t red, uint8_t green, uint8_t blue) {
    ConverterState& s = t_state;
    s.keyRed = red;
    s.keyGreen = green;
    s.keyBlue = blue;
    s.key555 = uint16_t(((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
    s.key565 = uint16_t(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
    s.key444 = uint16_t(((red >> 4) << 8) | ((green >> 4) << 4) | (blue >> 4));
    s.key332 = uint8_t((red & 0xE0) | ((green >> 5) << 2) | (blue >> 6));
}

uint32_t V3D_PixelPack(const V3DPIXELDESC* desc, int32_t red, int32_t green, int32_t blue, int32_t alpha) {
    if (!desc)
        return 0;
    uint32_t v = PackChannel(desc->red, red) | PackChannel(desc->green, green) | PackChannel(desc->blue, blue);
    // V3D_PixelChannelFromMask gives a zero mask a loss of 8, so a layout without alpha ignores
    // the argument whatever its value.
    if (desc->alpha.loss != 8)
        v |= PackChannel(desc->alpha, alpha);
    return v;
}

// A null output pointer skips that channel. With a null desc the outputs keep their old values, so
// callers should set them beforehand.
void V3D_PixelUnpack(const V3DPIXELDESC* desc, uint32_t pixel, int32_t* red, int32_t* green, int32_t* blue,
                     int32_t* alpha) {
    if (!desc)
        return;
    if (red)
        *red = int32_t(UnpackChannelFill(desc->red, pixel));
    if (green)
        *green = int32_t(UnpackChannelFill(desc->green, pixel));
    if (blue)
        *blue = int32_t(UnpackChannelFill(desc->blue, pixel));
    if (alpha)
        *alpha = int32_t(UnpackChannelFill(desc->alpha, pixel));
}

// Leaves the freed low bits zero: white in R5G6B5 gives 248, 252, 248, where V3D_PixelUnpack gives
// 255 for all three.
void V3D_PixelUnpackNoFill(const V3DPIXELDESC* desc, uint32_t pixel, int32_t* red, int32_t* green, int32_t* blue,
                           int32_t* alpha) {
    if (!desc)
        return;
    if (red)
        *red = int32_t(UnpackChannel(desc->red, pixel));
    if (green)
        *green = int32_t(UnpackChannel(desc->green, pixel));
    if (blue)
        *blue = int32_t(UnpackChannel(desc->blue, pixel));
    if (alpha)
        *alpha = int32_t(UnpackChannel(desc->alpha, pixel));
}

// The first pass wants the X flag to agree with preferX, the second takes either. For 4 bytes,
// masks 0xFF0000, 0xFF00, 0xFF and preferX 0, the first pass finds nothing and the second returns
// X8R8G8B8. A layout without an entry returns 0, the descriptor format; only a null desc gives -1.
int V3D_PixelFindFormat(const V3DPIXELDESC* desc, int preferX) {
    if (!desc)
        return -1;
    const int wantX = preferX ? 1 : 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (const FormatEntry* e = kFormats; e->number != -1; ++e) {
            if (e->alphaMask != desc->alpha.mask || e->redMask != desc->red.mask || e->greenMask != desc->green.mask ||
                e->blueMask != desc->blue.mask)
                continue;
            if (pass == 0 && e->x != wantX)
                continue;
            // A 3-byte layout must not match a 4-byte entry with the same masks: its rows would be read and
            // written four bytes per pixel, past their ends.
            if (desc->bytesPerPixel != 0 && e->bytes != 0 && desc->bytesPerPixel != e->bytes)
                continue;
            return e->number;
        }
    }
    return 0;
}

// Refuses format 0, whose layout exists only in a caller's descriptor. A return of 0 leaves desc
// as it was.
int V3D_PixelDescribeFormat(int format, V3DPIXELDESC* desc) {
    if (!desc || format < 1 || format >= kFormatCount)
        return 0;
    const FormatEntry& e = kFormats[format];
    V3D_PixelChannelFromMask(e.redMask, &desc->red);
    V3D_PixelChannelFromMask(e.greenMask, &desc->green);
    V3D_PixelChannelFromMask(e.blueMask, &desc->blue);
    V3D_PixelChannelFromMask(e.alphaMask, &desc->alpha);
    // ResolveSide takes zero alpha bits as the sign to prefer an X layout, so the 8 set for a zero
    // mask must not remain.
    if (!e.alpha)
        desc->alpha.bits = 0;
    desc->bytesPerPixel = e.bytes;
    return 1;
}

void V3D_PixelChannelFromMask(uint32_t mask, V3DPIXELCHANNEL* channel) {
    if (!channel)
        return;
    channel->mask = mask;
    // Handled apart because the two bit-count builtins are undefined for 0. A loss of 8 makes
    // packing yield nothing.
    if (mask == 0) {
        channel->bits = 8;
        channel->loss = 8;
        channel->shift = 0;
        return;
    }
    // Mask 0x07E0 has its lowest bit at 5 and its highest at 10, which gives shift 5, 6 bits and
    // loss 2.
    int low = __builtin_ctz(mask);
    int high = 31 - __builtin_clz(mask);
    channel->shift = low;
    // Counts the span from lowest to highest bit, so the mask must be one unbroken run.
    channel->bits = high - low + 1;
    // Goes negative for channels wider than 8 bits; ShiftRight then shifts the other way.
    channel->loss = 8 - channel->bits;
}

// Has nothing to do, since kExpand332 is built at compile time; calling it or leaving it out
// changes no result.
void V3D_PixelBuild332Tables() {}
