// Fire and water procedural textures: per-size kernels, the spark and the drops, palette and refraction output.
#include "render/proctex.h"

#include <array>
#include <cstring>
#include <utility>

#include "core/alloc.h"
#include "core/log.h"
#include "math/v3d_math.h"
#include "render/image_readers.h"
#include "render/v3d_texture.h"

int32_t V3D_PTexDropRow = 100;

namespace {

constexpr int kSizes = 7;  // 4 .. 256

// log2(size) - 2, or -1 for a size that has no kernel.
int SizeIndex(int size) {
    for (int i = 0; i < kSizes; ++i)
        if (size == (4 << i))
            return i;
    return -1;
}

// next = the mean of the four neighbours (own cell left out), wrapping around the edges. The size is fixed
// per instance so the loops unroll and vectorise; the edge columns are written out instead of masked.
template <int W, int H>
void FireKernel(const uint8_t* c, uint8_t* n) {
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = c + y * W;
        const uint8_t* up = c + ((y + H - 1) & (H - 1)) * W;
        const uint8_t* down = c + ((y + 1) & (H - 1)) * W;
        uint8_t* out = n + y * W;
        out[0] = uint8_t((row[W - 1] + row[1] + up[0] + down[0]) >> 2);
        for (int x = 1; x < W - 1; ++x)
            out[x] = uint8_t((row[x - 1] + row[x + 1] + up[x] + down[x]) >> 2);
        out[W - 1] = uint8_t((row[W - 2] + row[0] + up[W - 1] + down[W - 1]) >> 2);
    }
}

// The wave rule in 16-bit arithmetic: sums wrap at 16 bits, shifts are arithmetic, and each step keeps 31/32.
inline int16_t Wave(int16_t l, int16_t r, int16_t u, int16_t d, int16_t p) {
    const int16_t sum = int16_t(l + r + u + d);
    const int16_t v = int16_t(int16_t(sum >> 1) - p);
    return int16_t(v - (v >> 5));
}

template <int W, int H>
void WaterKernel(const int16_t* c, int16_t* p) {
    for (int y = 0; y < H; ++y) {
        const int16_t* row = c + y * W;
        const int16_t* up = c + ((y + H - 1) & (H - 1)) * W;
        const int16_t* down = c + ((y + 1) & (H - 1)) * W;
        int16_t* out = p + y * W;
        out[0] = Wave(row[W - 1], row[1], up[0], down[0], out[0]);
        for (int x = 1; x < W - 1; ++x)
            out[x] = Wave(row[x - 1], row[x + 1], up[x], down[x], out[x]);
        out[W - 1] = Wave(row[W - 2], row[0], up[W - 1], down[W - 1], out[W - 1]);
    }
}

// Tables of 7 x 7 kernels, indexed by height index x 7 + width index.
template <int... I>
constexpr auto MakeFireTable(std::integer_sequence<int, I...>) {
    return std::array<V3DPTEXFIREKERNEL, sizeof...(I)>{&FireKernel<(4 << (I % kSizes)), (4 << (I / kSizes))>...};
}
template <int... I>
constexpr auto MakeWaterTable(std::integer_sequence<int, I...>) {
    return std::array<V3DPTEXWATERKERNEL, sizeof...(I)>{&WaterKernel<(4 << (I % kSizes)), (4 << (I / kSizes))>...};
}
constexpr auto kFireKernels = MakeFireTable(std::make_integer_sequence<int, kSizes * kSizes>{});
constexpr auto kWaterKernels = MakeWaterTable(std::make_integer_sequence<int, kSizes * kSizes>{});

// The texture of a new generator: one level of width x height, or null (released) when it cannot be made.
V3DTEXTURE* MakeTexture(const V3DFORMAT* format, int width, int height) {
    V3DTEXTURE* texture = V3D_NewTexture(format);
    if (!texture)
        return nullptr;
    if (!V3D_CreateTextureData(texture, width, height, 0, 1) || texture->width != width || texture->height != height) {
        V3D_ReleaseTexture(texture);
        return nullptr;
    }
    return texture;
}

void* Cells(size_t bytes) {
    void* block = V3D_Malloc(bytes);
    if (block)
        std::memset(block, 0, bytes);
    return block;
}

// Sets the 3 x 3 cells from (x, y), wrapping like the kernels so a block near an edge stays inside the field.
template <typename T>
void Stamp(T* cells, int width, int height, int x, int y, T value) {
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx)
            cells[((y + dy) & (height - 1)) * width + ((x + dx) & (width - 1))] = value;
}

}  // namespace

V3DPTEXFIRE* V3D_NewPTexFire(int width, const V3DFORMAT* format, V3DPALETTE* palette, int height) {
    const int wi = SizeIndex(width), hi = SizeIndex(height);
    if (!palette || !format || wi < 0 || hi < 0)
        return nullptr;
    if (format->bytesPerPixel != 2 && format->bytesPerPixel != 4) {
        LogPrintf(0, "fire texture: %d bytes a texel cannot be written\n", format->bytesPerPixel);
        return nullptr;
    }
    auto* fire = static_cast<V3DPTEXFIRE*>(Cells(sizeof(V3DPTEXFIRE)));
    if (!fire)
        return nullptr;
    fire->kind = V3D_PTEX_FIRE;
    fire->palette = palette;
    fire->width = width;
    fire->height = height;
    fire->cellCount = width * height;
    fire->output16 = format->bytesPerPixel == 2;
    fire->kernel = kFireKernels[size_t(hi * kSizes + wi)];
    fire->texture = MakeTexture(format, width, height);
    fire->current = static_cast<uint8_t*>(Cells(size_t(fire->cellCount)));
    fire->next = static_cast<uint8_t*>(Cells(size_t(fire->cellCount)));
    if (!fire->texture || !fire->current || !fire->next) {
        V3D_FreePTexFire(fire);
        return nullptr;
    }
    return fire;
}

V3DPTEXWATER* V3D_NewPTexWater(int width, const V3DFORMAT* format, V3DPALETTE* palette, int height) {
    const int wi = SizeIndex(width), hi = SizeIndex(height);
    if (!palette || !format || wi < 0 || hi < 0)
        return nullptr;
    // The output is 16-bit texels with bit 15 set (the A1R5G5B5 family); other texel sizes would be overrun.
    if (format->bytesPerPixel != 2) {
        LogPrintf(0, "water texture: needs a 2-byte texel format, not %d\n", format->bytesPerPixel);
        return nullptr;
    }
    auto* water = static_cast<V3DPTEXWATER*>(Cells(sizeof(V3DPTEXWATER)));
    if (!water)
        return nullptr;
    water->kind = V3D_PTEX_WATER;
    water->palette = palette;
    water->width = width;
    water->height = height;
    water->bufferBytes = width * height * 2;
    water->output16 = 1;
    water->kernel = kWaterKernels[size_t(hi * kSizes + wi)];
    water->texture = MakeTexture(format, width, height);
    water->current = static_cast<int16_t*>(Cells(size_t(water->bufferBytes)));
    water->previous = static_cast<int16_t*>(Cells(size_t(water->bufferBytes)));
    if (!water->texture || !water->current || !water->previous) {
        V3D_FreePTexWater(water);
        return nullptr;
    }
    return water;
}

void V3D_UpdatePTexFire(V3DPTEXFIRE* fire) {
    if (!fire)
        return;
    const int w = fire->width, h = fire->height;
    fire->kernel(fire->current, fire->next);

    // The spark: a 3 x 3 block of full heat on a circle of radius width / 4 around the centre.
    const float q = float(w >> 2);
    const int a = fire->sparkAngle;
    const int x = (int(V3D_SinTable[a + 900] * q) + (w >> 1)) & (w - 1);
    const int y = ((h >> 1) - int(V3D_SinTable[a] * q)) & (h - 1);
    Stamp<uint8_t>(fire->next, w, h, x, y, 255);
    fire->sparkAngle += 48;
    if (fire->sparkAngle >= 3600)
        fire->sparkAngle -= 3600;

    void* bits = nullptr;
    int pitch = 0;
    if (V3D_LockTexture(fire->texture, 0, 0, &bits, &pitch, nullptr) && bits) {
        const uint32_t* packed = fire->palette->packed;
        const int rowBytes = w * (fire->output16 ? 2 : 4);
        if (pitch >= rowBytes) {
            if (fire->output16) {
                if (pitch == rowBytes)
                    V3D_PaletteExpand16(fire->next, bits, packed, fire->cellCount);
                else
                    V3D_PaletteExpand16Rows(fire->next, bits, packed, w, h, pitch - rowBytes);
            } else {
                if (pitch == rowBytes)
                    V3D_PaletteExpand32(fire->next, bits, packed, fire->cellCount);
                else
                    V3D_PaletteExpand32Rows(fire->next, bits, packed, w, h, pitch - rowBytes);
            }
        }
        V3D_UnlockTexture(fire->texture, 0, 0);
    }

    if (fire->rising) {
        // The picture moves up one row; the bottom row is fed from the top of the new picture or left cold.
        std::memcpy(fire->current, fire->next + w, size_t(fire->cellCount - w));
        uint8_t* last = fire->current + (fire->cellCount - w);
        if (fire->riseWrap)
            std::memcpy(last, fire->next, size_t(w));
        else
            std::memset(last, 0, size_t(w));
    } else {
        std::swap(fire->current, fire->next);
    }
}

namespace {

// The slope to the right-hand neighbour (the last column's neighbour is column 0), in 16 bits.
inline int16_t Slope(const int16_t* row, int x, int width) {
    return int16_t(row[x + 1 < width ? x + 1 : 0] - row[x]);
}

// Refraction: each texel copies the background texel displaced across by the slope, wrapped into the row.
// False when the background cannot be used (not of the water's size and texel size, or not lockable).
bool Refract(const V3DPTEXWATER& water, uint8_t* bits, int pitch) {
    V3DTEXTURE* bg = water.background;
    const int w = water.width, h = water.height;
    if (bg->width != w || bg->height != h || !bg->format || bg->format->bytesPerPixel != 2)
        return false;
    void* source = nullptr;
    int sourcePitch = 0;
    if (!V3D_LockTextureRead(bg, 0, 0, &source, &sourcePitch) || !source)
        return false;
    if (sourcePitch >= w * 2) {
        for (int y = 0; y < h; ++y) {
            const int16_t* row = water.previous + y * w;
            const uint8_t* in = static_cast<const uint8_t*>(source) + size_t(y) * size_t(sourcePitch);
            uint8_t* out = bits + size_t(y) * size_t(pitch);
            for (int x = 0; x < w; ++x) {
                int c = int16_t(Slope(row, x, w) + x) % w;
                if (c < 0)
                    c += w;
                std::memcpy(out + x * 2, in + c * 2, 2);
            }
        }
    }
    V3D_UnlockTexture(bg, 0, 0);
    return true;
}

// Shading: the slope picks a palette entry around 128; bit 15 marks the texel opaque.
void Shade(const V3DPTEXWATER& water, uint8_t* bits, int pitch) {
    const int w = water.width;
    for (int y = 0; y < water.height; ++y) {
        const int16_t* row = water.previous + y * w;
        uint8_t* out = bits + size_t(y) * size_t(pitch);
        for (int x = 0; x < w; ++x) {
            int i = Slope(row, x, w) + 128;
            i = i < 0 ? 0 : i > 255 ? 255 : i;
            const uint16_t texel = uint16_t((water.palette->packed[i] & 0xFFFF) | 0x8000);
            out[x * 2] = uint8_t(texel);
            out[x * 2 + 1] = uint8_t(texel >> 8);
        }
    }
}

}  // namespace

void V3D_UpdatePTexWater(V3DPTEXWATER* water) {
    if (!water)
        return;
    const int w = water->width, h = water->height;
    water->kernel(water->current, water->previous);

    // Every second step a drop falls on the row all water textures share.
    if (++water->stepCounter == 2) {
        water->stepCounter = 0;
        if (++V3D_PTexDropRow == h || V3D_PTexDropRow < 0)
            V3D_PTexDropRow = 0;
        int x = ((w - 1) & 100) - 2, y = ((h - 1) & V3D_PTexDropRow) - 2;
        x = x < 0 ? 0 : x;
        y = y < 0 ? 0 : y;
        Stamp<int16_t>(water->previous, w, h, x, y, 64);
    }

    void* bits = nullptr;
    int pitch = 0;
    if (V3D_LockTexture(water->texture, 0, 0, &bits, &pitch, nullptr) && bits) {
        if (pitch >= w * 2 && !(water->background && Refract(*water, static_cast<uint8_t*>(bits), pitch)))
            Shade(*water, static_cast<uint8_t*>(bits), pitch);
        V3D_UnlockTexture(water->texture, 0, 0);
    }
    std::swap(water->current, water->previous);
}

void V3D_UpdatePTex(void* ptex) {
    if (!ptex)
        return;
    // Both records start with their kind.
    if (static_cast<V3DPTEXFIRE*>(ptex)->kind == V3D_PTEX_FIRE)
        V3D_UpdatePTexFire(static_cast<V3DPTEXFIRE*>(ptex));
    else
        V3D_UpdatePTexWater(static_cast<V3DPTEXWATER*>(ptex));
}

void V3D_FreePTexFire(V3DPTEXFIRE* fire) {
    if (!fire)
        return;
    V3D_Free(fire->current);
    V3D_Free(fire->next);
    if (fire->texture)
        V3D_ReleaseTexture(fire->texture);
    V3D_Free(fire);
}

void V3D_FreePTexWater(V3DPTEXWATER* water) {
    if (!water)
        return;
    V3D_Free(water->current);
    V3D_Free(water->previous);
    if (water->texture)
        V3D_ReleaseTexture(water->texture);
    V3D_Free(water);
}

void V3D_FreePTex(void* ptex) {
    if (!ptex)
        return;
    if (static_cast<V3DPTEXFIRE*>(ptex)->kind == V3D_PTEX_FIRE)
        V3D_FreePTexFire(static_cast<V3DPTEXFIRE*>(ptex));
    else
        V3D_FreePTexWater(static_cast<V3DPTEXWATER*>(ptex));
}
