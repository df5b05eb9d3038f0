// The first four appearance bytes of a character that arrives without its appearance block, made
// from its low UID word with the C run-time's generator, so every client draws the same look.
#pragma once

#include <algorithm>
#include <cstdint>

// s = s * 214013 + 2531011; the draw is (s >> 16) & 0x7FFF.
struct CrtRandom {
    uint32_t state = 1;
    void Seed(uint32_t seed) { state = seed; }
    int Next() {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFFu);
    }
};

// limit: the program-wide appearance limit byte.
inline void MakeDefaultLook(uint32_t uidLow, uint8_t limit, uint8_t out[4]) {
    const uint32_t s = uidLow * uidLow;
    CrtRandom r;
    r.Seed(s * 128u);
    const int q = limit;
    out[0] = uint8_t(r.Next() % (std::min(q, 5) + 1) + (q > 5 ? q - 5 : 0));
    r.Seed(s * 32u);
    out[1] = uint8_t(r.Next() % 17 + 1);
    r.Seed(s * 8u);
    out[2] = uint8_t(r.Next() % 24);
    r.Seed(s * 4u);
    out[3] = uint8_t(r.Next() % 6);
}
