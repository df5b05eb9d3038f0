// UID: the 8-byte identity of every entity of the world.
#pragma once

#include <cstdint>

// A 32-bit low id and a 32-bit high id, both unsigned. Ordered by the high id, then the low id; the null UID has
// both ids 0. On the wire the low id goes first, each little-endian.
struct UID {
    uint32_t low = 0;
    uint32_t high = 0;

    constexpr bool IsNull() const { return low == 0 && high == 0; }
    friend constexpr bool operator==(const UID& a, const UID& b) { return a.low == b.low && a.high == b.high; }
    friend constexpr bool operator<(const UID& a, const UID& b) {
        return a.high != b.high ? a.high < b.high : a.low < b.low;
    }

    // 8 bytes: low id, then high id.
    void Write(uint8_t out[8]) const {
        for (int i = 0; i < 4; ++i) {
            out[i] = uint8_t(low >> (8 * i));
            out[4 + i] = uint8_t(high >> (8 * i));
        }
    }
    static UID Read(const uint8_t in[8]) {
        UID uid;
        for (int i = 0; i < 4; ++i) {
            uid.low |= uint32_t(in[i]) << (8 * i);
            uid.high |= uint32_t(in[4 + i]) << (8 * i);
        }
        return uid;
    }
};
