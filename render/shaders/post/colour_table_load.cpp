// The "loadcolor" debug colour table: a square image of n slices of n x n (tiled row by row in a square grid) read
// into a volume texture that the chain then applies alone.
#include <cstdint>
#include <cstring>

#include "render/shaders/post/post.h"
#include "render/texture_manager.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

void ReleaseDebugTable() {
    if (g_colourTableDebug)
        V3D_ReleaseTexture(g_colourTableDebug);
    g_colourTableDebug = nullptr;
}

// The slice size n of a square image side: the side is k^3 with n = k^2 (64 for 16, 512 for 64); 0 otherwise.
int SliceSize(int side) {
    for (int k = 2; k * k * k <= side; ++k)
        if (k * k * k == side)
            return k * k;
    return 0;
}

// Fills the table from the loaded image; 1 on success.
int FillTable(V3DTEXTURE* image) {
    const int n = image->width == image->height ? SliceSize(image->width) : 0;
    if (n == 0 || !image->format || image->format->bytesPerPixel != 4)
        return 0;
    // A 24-bit table where the device has one, else 32-bit.
    const V3DFORMAT* format = V3D_GetFormatByCode(V3D_FMT_R8G8B8);
    if (!format)
        format = V3D_GetFormatByCode(V3D_FMT_X8R8G8B8);
    if (!format)
        format = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    if (!g_colourTableDebug && format)
        g_colourTableDebug = V3D_NewTexture(format);
    V3DTEXTURE* table = g_colourTableDebug;
    if (!table || !V3D_CreateVolumeTextureData(table, n, n, n))
        return 0;
    void* source = nullptr;
    int sourcePitch = 0;
    if (!V3D_LockTextureRead(image, 0, 0, &source, &sourcePitch))
        return 0;
    void* bits = nullptr;
    int pitch = 0, slicePitch = 0;
    if (!V3D_LockTexture(table, 0, 0, &bits, &pitch, &slicePitch) || !bits) {
        V3D_UnlockTexture(image, 0, 0);
        return 0;
    }
    const int bytes = table->format->bytesPerPixel, tiles = image->width / n;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const int x = (b % tiles) * n + r, y = (b / tiles) * n + g;
                uint32_t texel;
                std::memcpy(&texel, static_cast<const uint8_t*>(source) + y * sourcePitch + 4 * x, 4);
                texel |= 0xFF000000u;
                std::memcpy(static_cast<uint8_t*>(bits) + b * slicePitch + g * pitch + bytes * r, &texel,
                            size_t(bytes));
            }
    V3D_UnlockTexture(table, 0, 0);
    V3D_UnlockTexture(image, 0, 0);
    return 1;
}

}  // namespace

const char* PostFX_CommandLoadColour(const char* argument, VFDIR* archive) {
    if (!argument || !*argument) {
        ReleaseDebugTable();
        return nullptr;
    }
    V3DTEXTURE* image = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    const bool loaded = image && V3D_TexLoad_File(image, archive, argument, nullptr) == V3D_TEXLOAD_OK &&
                        image->width > 0 && FillTable(image);
    if (image)
        V3D_ReleaseTexture(image);
    if (!loaded)
        ReleaseDebugTable();
    return nullptr;
}
