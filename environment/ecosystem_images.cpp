// The images of the ecosystem tables: the PCX ecosystem map, ground textures from TGA files with their box-filtered
// levels, solid ground textures and the raw RGB ground colour maps.
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/log.h"
#include "environment/v3d_ecosystem.h"
#include "render/image_readers.h"

namespace {

// Turns image files into pixel buffers held in system memory. An indexed PCX buffer goes straight
// to the caller, while a TGA is decoded to four bytes per pixel, packed to RGB and halved level by
// level into a ground texture. A raw RGB map is read as it stands into the next slot of the shared
// ecosystem tables. A ground texture owns its levels, and both ways of filling one release the old
// levels first, so the structure must be zeroed or previously filled before it is passed in.
const V3DFORMAT* Argb8888() {
    int count = 0;
    const V3DFORMAT* table = V3D_GetFormatTable(&count);
    for (int i = 0; i < count; ++i)
        if (table[i].code == V3D_FMT_A8R8G8B8)
            return &table[i];
    return nullptr;
}

// Clearing the lowest set bit leaves zero only for a power of two: 64 & 63 is 0, but 96 & 95 is
// 64. Zero would pass the bit test, hence the sign check.
bool IsPow2(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// Builds the box-filtered levels below level 0 and the average colour (the 1 x 1 level).
void BuildLevels(V3DGROUNDTEXTURE* t) {
    int side = t->width, level = 0;
    // The second condition keeps the level index within 0 to 15. A side of 256 needs eight passes
    // to reach 1.
    while (side > 1 && level + 1 < 16) {
        int next = side / 2;
        auto* dst = static_cast<uint8_t*>(V3D_Malloc(size_t(next) * next * 3));
        if (!dst)
            break;
        const uint8_t* src = t->levels[level];
        for (int y = 0; y < next; ++y)
            for (int x = 0; x < next; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Top left of the 2 x 2 source block, for one channel. With side 8, target
                    // pixel (1, 1) starts at byte (2 * 8 + 2) * 3 = 54.
                    const uint8_t* p = src + (size_t(2 * y) * side + 2 * x) * 3 + c;
                    const size_t down = size_t(side) * 3;
                    // The sum is formed as int, at most 1020, so it cannot wrap before the shift.
                    // The shift rounds down: 10 + 11 + 11 + 11 = 43 gives 10.
                    dst[(size_t(y) * next + x) * 3 + c] = uint8_t((p[0] + p[3] + p[down] + p[down + 3]) >> 2);
                }
        t->levels[++level] = dst;
        side = next;
    }
    memcpy(t->average, t->levels[level], 3);
}

}  // namespace

// The caller owns the returned buffer. Width, height and stride are set only on success, so they
// mean nothing after a null return.
uint8_t* V3D_ReadPcx(const char* path, VFDIR* dir, int* width, int* height, int* stride, uint8_t* palette) {
    VFFILE* file = path ? VF_Open(dir, path, "rb") : nullptr;
    if (!file)
        return nullptr;
    int w = 0, h = 0, depth = 0;
    uint8_t* pixels = nullptr;
    if (V3D_PCX_ReadHeader(file, nullptr, &w, &h, nullptr, &depth, nullptr, nullptr, nullptr)) {
        // Rows are padded to a multiple of four bytes: a width of 5 gives a pitch of 8, and 8
        // stays 8.
        int pitch = (w + 3) & ~3;
        pixels = static_cast<uint8_t*>(V3D_Malloc(size_t(pitch) * size_t(h)));
        if (pixels) {
            memset(pixels, 0, size_t(pitch) * size_t(h));
            if (V3D_PCX_ReadIndices(file, pixels, pitch, w, h, depth >> 8, palette)) {
                *width = w;
                *height = h;
                *stride = pitch;
            } else {
                V3D_Free(pixels);
                pixels = nullptr;
            }
        }
    }
    VF_Close(file);
    return pixels;
}

int V3D_LoadGroundTexture(const char* path, VFDIR* dir, V3DGROUNDTEXTURE* texture) {
    VFFILE* file = path && texture ? VF_Open(dir, path, "rb") : nullptr;
    if (!file)
        return 0;
    const V3DFORMAT* format = Argb8888();
    int w = 0, h = 0, depth = 0, imageWidth = 0, imageHeight = 0, type = 0;
    bool ok = V3D_TGA_ReadHeader(file, format, &w, &h, nullptr, &depth, nullptr, nullptr, nullptr, &imageWidth,
                                 &imageHeight, &type) != 0;
    // The height can come with a negative sign, so its magnitude is compared with the width.
    int rows = imageHeight < 0 ? -imageHeight : imageHeight;
    // Levels follow the width alone and pixels wrap by masks: square power-of-two images only.
    if (ok && (imageWidth != rows || !IsPow2(imageWidth) || imageWidth > V3D_MAX_GROUND_SIDE)) {
        LogPrintf(0, "%s: a ground texture must be square with a power-of-two side (%d x %d)\n", path, imageWidth,
                  rows);
        ok = false;
    }
    std::vector<uint8_t> argb;
    if (ok) {
        argb.resize(size_t(w) * size_t(h) * 4);
        ok = V3D_TGA_ReadBody(file, format, argb.data(), w * 4, w, h, imageWidth, imageHeight, type, depth, 0, 0, 0,
                              0) != 0;
    }
    VF_Close(file);
    if (!ok)
        return 0;
    auto* rgb = static_cast<uint8_t*>(V3D_Malloc(size_t(w) * size_t(h) * 3));
    if (!rgb)
        return 0;
    // Pixel 1 reads bytes 4 to 6 and writes bytes 3 to 5; the alpha byte is dropped.
    for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i) {
        rgb[i * 3] = argb[i * 4 + 2];  // stored blue, green, red
        rgb[i * 3 + 1] = argb[i * 4 + 1];
        rgb[i * 3 + 2] = argb[i * 4];
    }
    // Every step that can refuse the file is behind us, so a failed load leaves the old texture
    // intact. This call resets the whole structure and so has to precede the assignments below.
    V3D_FreeGroundTexture(texture);
    texture->width = w;
    texture->height = h;
    texture->levels[0] = rgb;
    BuildLevels(texture);
    return 1;
}

// No level is allocated; the colour lives in the average alone. Each component keeps its low eight
// bits, so 256 would become 0.
int V3D_InitSolidGroundTexture(V3DGROUNDTEXTURE* texture, int red, int green, int blue) {
    V3D_FreeGroundTexture(texture);
    texture->width = texture->height = 1;
    texture->average[0] = uint8_t(red);
    texture->average[1] = uint8_t(green);
    texture->average[2] = uint8_t(blue);
    return 1;
}

void V3D_FreeGroundTexture(V3DGROUNDTEXTURE* texture) {
    // The loop variable is a reference so that the null lands in the texture itself, not in a
    // copy.
    for (uint8_t*& level : texture->levels) {
        V3D_Free(level);
        level = nullptr;
    }
    *texture = V3DGROUNDTEXTURE{};
}

// Returns the new slot's index, or -1 with the table unchanged. A zero flag is refused like a
// missing path.
int V3D_AddGroundColourMap(int flag, VFDIR* dir, int originX, int originY, int width, int height, float scale,
                           const char* path) {
    V3DECOSYSTEMS& eco = V3D_Ecosystems();
    if (eco.colourMapCount >= V3D_MAX_COLOUR_MAPS || !flag || !path)
        return -1;
    if (width <= 0 || height <= 0 || width > V3D_MAX_GROUND_SIDE || height > V3D_MAX_GROUND_SIDE) {
        LogPrintf(0, "%s: colour map size %d x %d refused\n", path, width, height);
        return -1;
    }
    VFFILE* file = VF_Open(dir, path, "rb");
    if (!file)
        return -1;
    size_t bytes = size_t(width) * size_t(height) * 3;
    auto* pixels = static_cast<uint8_t*>(V3D_Malloc(bytes));
    // With an element size of 1 the result counts bytes, so a short file is detected. Extra bytes
    // at the end of a longer file are ignored.
    bool ok = pixels && VF_Read(pixels, 1, bytes, file) == bytes;
    VF_Close(file);
    if (!ok) {
        LogPrintf(0, "%s: shorter than a %d x %d colour map\n", path, width, height);
        V3D_Free(pixels);
        return -1;
    }
    // The count grows only once the pixels are complete, so failures leave no gaps. The table
    // entry now holds the buffer.
    int index = eco.colourMapCount++;
    eco.colourMaps[index] = V3DCOLOURMAP{pixels, 1, originX, originY, width, height, scale};
    return index;
}
