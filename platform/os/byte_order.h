// Little-endian loads and stores for file and wire formats, field by field, whatever the host's byte order.
#pragma once

#include <cstdint>
#include <cstring>

namespace os {

// Converts between byte buffers and numbers by shifting single bytes, so neither the host's byte
// order nor the pointer's alignment matters. The caller must provide as many bytes as the type is
// wide.
inline uint16_t LoadLE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadLE32(const uint8_t* p) {
    // Widened before shifting: a byte of 0x80 or more shifted by 24 as a plain int would reach the
    // sign bit.
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint64_t LoadLE64(const uint8_t* p) {
    return uint64_t{LoadLE32(p)} | (uint64_t{LoadLE32(p + 4)} << 32);
}
inline float LoadLEFloat(const uint8_t* p) {
    const uint32_t bits = LoadLE32(p);
    float f;
    // Copies the bit pattern; reading it through a cast pointer would break the aliasing rules.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline double LoadLEDouble(const uint8_t* p) {
    const uint64_t bits = LoadLE64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

inline void StoreLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
    // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreLE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreLEFloat(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    StoreLE32(p, bits);
}
inline void StoreLEDouble(uint8_t* p, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    StoreLE64(p, bits);
}

}  // namespace os
