// The widgets' colour word: blue in the low byte, then green, red and alpha; setters and getters use 0-255 parts.
#pragma once

#include <cstdint>

inline uint32_t PackColor(int32_t r, int32_t g, int32_t b, int32_t a) {
    return (uint32_t(a & 255) << 24) | (uint32_t(r & 255) << 16) | (uint32_t(g & 255) << 8) | uint32_t(b & 255);
}
// Null outputs are skipped.
inline void UnpackColor(uint32_t c, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (r)
        *r = int32_t((c >> 16) & 255);
    if (g)
        *g = int32_t((c >> 8) & 255);
    if (b)
        *b = int32_t(c & 255);
    if (a)
        *a = int32_t(c >> 24);
}
