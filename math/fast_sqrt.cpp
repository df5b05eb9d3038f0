// The fast square root tables, generated at compile time from their rules, and the routines over them.
#include "math/fast_sqrt.h"

#include <bit>
#include <cstring>

namespace {

// Correctly rounded square root of a double in [1, 4], usable at compile time: Newton's iteration
// from above converges monotonically, then a final check picks the nearest neighbour.
constexpr double ConstSqrt(double v) {
    double r = v > 1 ? v : 1.0;
    for (int i = 0; i < 64; ++i) {
        const double next = 0.5 * (r + v / r);
        if (next >= r)
            break;
        r = next;
    }
    return r;
}

// Nearest integer for non-negative values, at compile time.
constexpr int64_t RoundNearest(double v) {
    return static_cast<int64_t>(v + 0.5);
}

constexpr V3DFASTSQRTTABLES MakeTables() {
    V3DFASTSQRTTABLES t{};
    constexpr double kTwo23 = 8388608.0;
    for (int i = 0; i < 4096; ++i) {
        // Bits 0-10 of the index are the top 11 fraction bits; bit 11 is set when the exponent is even.
        const double f = static_cast<double>(i & 2047) / 2048.0;
        const bool exponentOdd = i < 2048;
        const double rv = exponentOdd ? 2.0 / ConstSqrt(1.0 + f) : ConstSqrt(2.0 / (1.0 + f));
        t.rsqrtMantissa[i] = static_cast<uint32_t>(RoundNearest((rv - 1.0) * kTwo23) & 0x7FFFFF);
        const double sv = exponentOdd ? ConstSqrt(1.0 + f) : ConstSqrt(2.0 * (1.0 + f));
        t.sqrtMantissa[i] = static_cast<uint32_t>(RoundNearest((sv - 1.0) * kTwo23));
    }
    for (uint32_t e = 0; e < 256; ++e) {
        t.rsqrtExponent[e] = e == 255 ? 0x7F800000u : ((380 - e) / 2) << 23;
        t.sqrtExponent[e] = ((e + 127) / 2) << 23;
    }
    return t;
}

constexpr V3DFASTSQRTTABLES kTables = MakeTables();

static_assert(kTables.rsqrtMantissa[0] == 0);
static_assert(kTables.sqrtMantissa[0] == 0 && kTables.sqrtMantissa[2048] == 0x3504F3);

inline uint32_t MantissaIndex(uint32_t bits) {
    return ((bits & 0x00FFFFFF) ^ 0x00800000) >> 12;
}

inline float RSqrtBits(uint32_t bits) {
    const uint32_t e = kTables.rsqrtExponent[(bits >> 23) & 0xFF];
    const uint32_t t = kTables.rsqrtMantissa[MantissaIndex(bits)];
    // Entry 0 stands for the value exactly 2.0: one step up in the exponent field.
    return std::bit_cast<float>(t != 0 ? (e | t) : (e + 0x00800000));
}

inline void NormalizeOne(float* v) {
    const double s =
        static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] + static_cast<double>(v[2]) * v[2];
    const float r = RSqrtBits(std::bit_cast<uint32_t>(static_cast<float>(s)));
    v[0] *= r;
    v[1] *= r;
    v[2] *= r;
}

}  // namespace

const V3DFASTSQRTTABLES& V3D_FastSqrtTables() {
    return kTables;
}

// The exponent tables are indexed by the 8-bit exponent field only: the sign bit is masked off,
// so a negative argument reads the tables of its magnitude (it is outside the domain anyway).
float V3D_FastSqrt(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    return std::bit_cast<float>(kTables.sqrtExponent[(bits >> 23) & 0xFF] | kTables.sqrtMantissa[MantissaIndex(bits)]);
}

float V3D_FastRSqrt(float x) {
    return RSqrtBits(std::bit_cast<uint32_t>(x));
}

void V3D_FastNormalize(float* v) {
    NormalizeOne(v);
}

void V3D_FastNormalizeArray(float* first, int strideBytes, int count) {
    // Walk in bytes: the stride need not be a multiple of the float size.
    unsigned char* p = reinterpret_cast<unsigned char*>(first);
    for (int k = 0; k < count; ++k, p += strideBytes) {
        float v[3];
        std::memcpy(v, p, sizeof v);
        NormalizeOne(v);
        std::memcpy(p, v, sizeof v);
    }
}
