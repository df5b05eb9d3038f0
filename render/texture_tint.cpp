// Tinted copies of 32-bit textures (the dyed item icons).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "render/v3d_texture.h"

namespace {

// Keeps a tint component inside one byte: -5 becomes 0 and 300 becomes 255.
int Clamp255(int v) {
    return std::clamp(v, 0, 255);
}

}  // namespace

// Returns a new texture that the caller owns, or null for an empty source, another format, or a
// failed create or lock. Each failure undoes what came before it, so neither a lock nor the
// half-made copy stays behind. The copy has one level, filled from level 0 of the source.
V3DTEXTURE* V3D_CopyTextureTinted(V3DTEXTURE* source, int red, int green, int blue) {
    if (!source || !source->format || !source->deviceTexture || source->width <= 0 || source->height <= 0)
        return nullptr;
    const int32_t code = source->format->code;
    if (code != V3D_FMT_A8R8G8B8 && code != V3D_FMT_X8R8G8B8)
        return nullptr;
    // The order follows the bytes in memory, so tint[c] scales byte c of a texel.
    const uint32_t tint[3] = {uint32_t(Clamp255(blue)), uint32_t(Clamp255(green)), uint32_t(Clamp255(red))};
    V3DTEXTURE* copy = V3D_NewTexture(source->format);
    if (!copy)
        return nullptr;
    if (!V3D_CreateTextureData(copy, source->width, source->height, 1, 1)) {
        V3D_ReleaseTexture(copy);
        return nullptr;
    }
    void* from = nullptr;
    void* to = nullptr;
    int fromPitch = 0, toPitch = 0, slicePitch = 0;
    if (!V3D_LockTextureRead(source, 0, 0, &from, &fromPitch)) {
        V3D_ReleaseTexture(copy);
        return nullptr;
    }
    if (!V3D_LockTexture(copy, 0, 0, &to, &toPitch, &slicePitch)) {
        V3D_UnlockTexture(source, 0, 0);
        V3D_ReleaseTexture(copy);
        return nullptr;
    }
    // Texels are stored blue, green, red, alpha in memory; alpha is copied as it is.
    for (int y = 0; y < source->height; ++y) {
        const auto* in = static_cast<const uint8_t*>(from) + std::ptrdiff_t(y) * fromPitch;
        auto* out = static_cast<uint8_t*>(to) + std::ptrdiff_t(y) * toPitch;
        for (int x = 0; x < source->width; ++x, in += 4, out += 4) {
            // The product is at most 255 * 255 = 65025, which shifts down to 254 and fits a byte.
            // A byte of 200 under a tint of 128 gives 25600 >> 8 = 100.
            for (int c = 0; c < 3; ++c)
                out[c] = uint8_t((in[c] * tint[c]) >> 8);
            out[3] = in[3];
        }
    }
    V3D_UnlockTexture(copy, 0, 0);
    V3D_UnlockTexture(source, 0, 0);
    return copy;
}
