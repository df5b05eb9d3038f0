// Half floats, byte swaps, colour distance, the LCG, clip planes and the occlusion buffer's debug view.
#include "math/v3d_numeric.h"

#include <cstring>

#include "math/draw_hooks.h"

namespace {

uint32_t Load32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void SwapWords(void* p, int n) {
    unsigned char* b = static_cast<unsigned char*>(p);
    for (int i = 0; i < n; ++i, b += 4) {
        const uint32_t v = __builtin_bswap32(Load32(b));
        std::memcpy(b, &v, 4);
    }
}

V3DMATHDRAWHOOKS g_hooks = {};

}  // namespace

// ---- Draw hooks ----

void V3D_SetMathDrawHooks(const V3DMATHDRAWHOOKS* hooks) {
    g_hooks = hooks ? *hooks : V3DMATHDRAWHOOKS{};
}

const V3DMATHDRAWHOOKS& V3D_GetMathDrawHooks() {
    return g_hooks;
}

// ---- Half floats ----

uint32_t V3D_HalfToFloat(const uint16_t* half, float* out) {
    if (!half)
        return 0;
    const uint32_t h = *half;
    uint32_t m = h & 0x3FF;
    int e = (h >> 10) & 0x1F;
    if (e == 0) {
        if (m != 0) {
            // Denormal: shift the mantissa up to its leading one, lowering the exponent per step.
            e = 1;
            do {
                m <<= 1;
                --e;
            } while (!(m & 0x400));
            m &= 0x3FF;
        } else {
            e = -112;  // a zero: exponent field 0 after the rebias
        }
    }
    const uint32_t bits = ((h & 0x8000) << 16) | (m << 13) | (static_cast<uint32_t>(e + 112) << 23);
    if (out)
        std::memcpy(out, &bits, 4);
    return bits;
}

void V3D_FloatToHalf(float value, uint16_t* out) {
    if (!out)
        return;
    uint32_t x;
    std::memcpy(&x, &value, 4);
    const uint32_t s = (x >> 16) & 0x8000;
    uint32_t a = x & 0x7FFFFFFF;
    if (a > 0x47FFEFFF) {
        // 131040 and up would round beyond the largest half (exponent 31 is an ordinary one): saturate.
        *out = static_cast<uint16_t>(s | 0x7FFF);
        return;
    }
    if (a < 0x38800000) {
        // Below the smallest normal half: a denormal half or 0. Shifts of 32 and more would be undefined
        // (and wrap on x86); everything that far down rounds to zero.
        const uint32_t shift = 113 - (a >> 23);
        a = shift < 32 ? ((a & 0x7FFFFF) | 0x800000) >> shift : 0;
    } else {
        a -= 0x38000000;  // exponent rebiased from 127 to 15
    }
    *out = static_cast<uint16_t>(s | (((a + 0xFFF + ((a >> 13) & 1)) >> 13) & 0x7FFF));
}

// ---- Byte swaps ----

uint16_t V3D_Swap16(void* p) {
    if (!p)
        return 0;
    unsigned char* b = static_cast<unsigned char*>(p);
    const unsigned char t = b[0];
    b[0] = b[1];
    b[1] = t;
    uint16_t v;
    std::memcpy(&v, b, 2);
    return v;
}

uint32_t V3D_Swap32(void* p) {
    if (!p)
        return 0;
    SwapWords(p, 1);
    return Load32(p);
}

float V3D_Swap32F(void* p) {
    if (!p)
        return 0;
    SwapWords(p, 1);
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

void V3D_Swap2x32(void* p) {
    if (p)
        SwapWords(p, 2);
}

void* V3D_SwapVec3(void* p) {
    if (p)
        SwapWords(p, 3);
    return p;
}

void V3D_Swap4x32(void* p) {
    if (p)
        SwapWords(p, 4);
}

void V3D_Swap5x32(void* p) {
    if (p)
        SwapWords(p, 5);
}

void V3D_Swap6x32(void* p) {
    if (p)
        SwapWords(p, 6);
}

// ---- Colour distance and random numbers ----

int V3D_ColorDistanceSq(int r1, int r2, int g1, int g2, int b1, int b2) {
    const int rm = (r1 + r2) >> 1;
    const int dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
    return (((512 + rm) * dr * dr) >> 8) + 4 * dg * dg + (((767 - rm) * db * db) >> 8);
}

float V3D_Random(uint32_t* seed) {
    if (!seed)
        return 0;
    *seed = *seed * 134775813u + 1u;
    return static_cast<float>(static_cast<double>(*seed) / 4294967296.0);
}

// ---- Clip planes ----

float V3D_ClipPlanes[V3D_MAX_CLIP_PLANES][4];

void V3D_SetClipPlane(int index, const float* plane) {
    if (!plane || index < 0 || index >= V3D_MAX_CLIP_PLANES)
        return;
    for (int i = 0; i < 4; ++i)
        V3D_ClipPlanes[index][i] = plane[i];
}

// ---- Occlusion debug view ----

void V3D_OcclusionDebugPixels(const float* depths, int width, int height, int count, uint8_t* texels, int pitch) {
    if (!depths || !texels || width <= 0 || height <= 0)
        return;
    // The element count should equal width x height; never read past the rows we draw.
    const long long cells = static_cast<long long>(width) * height;
    const long long n = count < cells ? count : cells;
    float mn = 1.0f;
    for (long long i = 0; i < n; ++i)
        if (depths[i] < mn)
            mn = depths[i];
    const float range = 1.0f - mn;
    const float scale = range > 0 ? 255.0f / range : 0.0f;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = texels + static_cast<long long>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            const float v = depths[static_cast<long long>(y) * width + x];
            int l = static_cast<int>((v - mn) * scale);
            if (l < 0)
                l = 0;
            if (l > 255)
                l = 255;
            const uint8_t g = static_cast<uint8_t>(255 - l);
            const uint8_t a = v >= 1.0f ? g : 0;
            // Memory order blue, green, red, alpha.
            row[x * 4 + 0] = a;
            row[x * 4 + 1] = g;
            row[x * 4 + 2] = a;
            row[x * 4 + 3] = a;
        }
    }
}

void V3D_OcclusionDebugDraw(V3DOCCLUSIONFIELDS* buffer) {
    if (!buffer || !buffer->depths || !buffer->enabled || !buffer->texture)
        return;
    const V3DMATHDRAWHOOKS& h = g_hooks;
    if (!h.CreateTexture || !h.LockTexture || !h.UnlockTexture || !h.DrawSprite)
        return;
    if (!*buffer->texture)
        *buffer->texture = h.CreateTexture(buffer->width, buffer->height);
    V3DTEXTURE* texture = *buffer->texture;
    if (!texture)
        return;
    void* pixels = nullptr;
    int pitch = 0;
    if (!h.LockTexture(texture, &pixels, &pitch) || !pixels)
        return;
    V3D_OcclusionDebugPixels(buffer->depths, buffer->width, buffer->height, buffer->count,
                             static_cast<uint8_t*>(pixels), pitch);
    h.UnlockTexture(texture);
    const float w = static_cast<float>(buffer->width), hgt = static_cast<float>(buffer->height);
    h.DrawSprite(0, texture, 0, 0, w, hgt, 50, w, hgt, 255);
}

int V3D_OcclusionClearFlag(V3DOCCLUSIONFIELDS* buffer, const void* object) {
    if (!buffer || !object || !buffer->enabled)
        return 1;
    if (buffer->flag2)
        *buffer->flag2 = 0;
    return 0;
}
