// The CPU texel reader: one locked mip level read at texel or texture coordinates, with DXT1-DXT5 decoding.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "render/image_local.h"
#include "render/image_readers.h"
#include "render/texture_manager.h"

namespace {

// Reads single texels of a texture on the CPU. Opening a reader locks one mip level and copies its
// layout into a pooled record; the lock lasts until the reader is closed, so each successful open
// needs a close. Sampling turns texture coordinates into texel indices and hands them to the texel
// read, which branches on the reader's code: block formats decode a whole 4 x 4 block and keep it,
// and other formats carry kUnpackCode and are unpacked from their bytes. Since one block is kept,
// neighbouring reads are cheap, but a reader changes on reads and must not be shared between
// threads without a lock.
constexpr int32_t kUnpackCode = 21;

struct Rgb {
    int32_t r, g, b;
};

// DXT1-DXT3 end-point expansion (green keeps the quirk of filling from bits 3-4).
Rgb Expand565(uint32_t c) {
    // Full values still reach 255: green 63 gives 252 | 3. In between the quirk shows: green 32
    // gives 128, where filling from the top bits would give 130.
    uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {int32_t((r << 3) | (r >> 2)), int32_t((g << 2) | ((g >> 3) & 3)), int32_t((b << 3) | (b >> 2))};
}

// DXT4/DXT5 end-point expansion with rounding.
Rgb Expand565Rounded(uint32_t c) {
    auto five = [](uint32_t v) {
        // Computes v x 255 / 31 to the nearest integer without a division: v = 16 gives t = 4096,
        // then (4096 + 128) >> 5 = 132. Green does the same for 63 with shifts of 6.
        uint32_t t = v * 255 + 16;
        return int32_t((t + (t >> 5)) >> 5);
    };
    uint32_t g = (c >> 5) & 63;
    uint32_t t = g * 255 + 32;
    return {five((c >> 11) & 31), int32_t((t + (t >> 6)) >> 6), five(c & 31)};
}

// For DXT1 to DXT3 the cache holds four palette entries of red, green, blue and alpha, picked by a
// texel's 2-bit code.
void SetColor(int32_t* cache, int i, Rgb c, int32_t alpha) {
    cache[i * 4] = c.r;
    cache[i * 4 + 1] = c.g;
    cache[i * 4 + 2] = c.b;
    cache[i * 4 + 3] = alpha;
}

// Four colours of a DXT1 (or, with forceFour, a DXT2/DXT3) block's colour part.
void DecodeColors(const uint8_t* colors, bool forceFour, int32_t* cache) {
    uint32_t v0 = image::Le16(colors), v1 = image::Le16(colors + 2);
    Rgb c0 = Expand565(v0), c1 = Expand565(v1);
    SetColor(cache, 0, c0, 255);
    SetColor(cache, 1, c1, 255);
    // The order of the raw end points selects the DXT1 mode; equal values take the branch with a
    // transparent entry.
    if (forceFour || v1 < v0) {
        SetColor(cache, 2, {(2 * c0.r + c1.r) / 3, (2 * c0.g + c1.g) / 3, (2 * c0.b + c1.b) / 3}, 255);
        SetColor(cache, 3, {(c0.r + 2 * c1.r) / 3, (c0.g + 2 * c1.g) / 3, (c0.b + 2 * c1.b) / 3}, 255);
    } else {
        Rgb mid{(c0.r + c1.r) >> 1, (c0.g + c1.g) >> 1, (c0.b + c1.b) >> 1};
        SetColor(cache, 2, mid, 255);
        // The transparent entry keeps the midpoint colour, not black; only its alpha is 0.
        SetColor(cache, 3, mid, 0);
    }
}

int LevelCount(const V3DTEXTURE* texture) {
    if (texture->levels > 0)
        return texture->levels;
    // A full chain: one level per halving of the larger side.
    int n = 1;
    // A 256 x 64 texture has 9 levels, from 256 down to 1.
    for (int side = texture->width > texture->height ? texture->width : texture->height; side > 1; side >>= 1)
        ++n;
    return n;
}

}  // namespace

// Decodes 16 bytes, alpha part first, into 16 texels in row order. Each result has alpha in the
// low byte, then blue, green and red.
void V3D_DecodeDXT5Block(const uint8_t* block, uint32_t* texels) {
    uint32_t alphas[8];
    uint32_t a0 = block[0], a1 = block[1];
    alphas[0] = a0;
    alphas[1] = a1;
    for (uint32_t k = 2; k < 8; ++k) {
        // With a0 > a1 there are six blends: 255 and 0 give 218 for k = 2. Otherwise there are
        // four, and codes 6 and 7 mean 0 and 255.
        if (a0 > a1)
            alphas[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
        else if (k < 6)
            alphas[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
        else
            alphas[k] = k == 6 ? 0 : 255;
    }
    // The 48 bits of 3-bit codes do not fit 32 bits, and some codes cross byte borders, so they
    // are joined first.
    uint64_t codes = 0;
    for (int i = 0; i < 6; ++i)
        codes |= uint64_t(block[2 + i]) << (8 * i);
    Rgb c[4];
    c[0] = Expand565Rounded(image::Le16(block + 8));
    c[1] = Expand565Rounded(image::Le16(block + 10));
    c[2] = {(2 * c[0].r + c[1].r) / 3, (2 * c[0].g + c[1].g) / 3, (2 * c[0].b + c[1].b) / 3};
    c[3] = {(c[0].r + 2 * c[1].r) / 3, (c[0].g + 2 * c[1].g) / 3, (c[0].b + 2 * c[1].b) / 3};
    uint32_t indices =
        uint32_t(block[12]) | (uint32_t(block[13]) << 8) | (uint32_t(block[14]) << 16) | (uint32_t(block[15]) << 24);
    for (int t = 0; t < 16; ++t) {
        const Rgb& col = c[(indices >> (2 * t)) & 3];
        uint32_t a = alphas[(codes >> (3 * t)) & 7];
        texels[t] = a | (uint32_t(col.b) << 8) | (uint32_t(col.g) << 16) | (uint32_t(col.r) << 24);
    }
}

// Returns null without a texture, a format, a lock or a free record. A level outside the chain is
// clamped to the nearest one.
V3DTEXELREADER* V3D_OpenTexelReader(V3DTEXTURE* texture, int level) {
    if (!texture || !texture->format)
        return nullptr;
    int last = LevelCount(texture) - 1;
    if (level > last)
        level = last;
    if (level < 0)
        level = 0;
    void* bits = nullptr;
    int pitch = 0;
    if (!V3D_LockTextureRead(texture, level, 0, &bits, &pitch))
        return nullptr;
    V3DPOOL* pool = V3D_TexMgr_GetTexelReaderPool();
    V3DTEXELREADER* reader = pool ? static_cast<V3DTEXELREADER*>(V3D_PoolAlloc(pool)) : nullptr;
    if (!reader) {
        // The lock is already held here and must be undone, as no reader will exist to close it.
        V3D_UnlockTexture(texture, level, 0);
        return nullptr;
    }
    memset(reader, 0, sizeof *reader);
    const V3DFORMAT* format = texture->format;
    int width = texture->width >> level, height = texture->height >> level;
    if (width < 1)
        width = 1;
    if (height < 1)
        height = 1;
    reader->level = level;
    reader->texture = texture;
    reader->bits = static_cast<uint8_t*>(bits);
    reader->pitch = pitch;
    reader->bytesPerPixel = format->desc.bytesPerPixel;
    reader->code = format->kind == V3D_FMTKIND_COMPRESSED ? format->code : kUnpackCode;
    // Levels narrower than 4 texels still store one whole block; a 64-texel DXT1 row is 16 blocks,
    // 128 bytes.
    int blocks = width / 4 > 1 ? width / 4 : 1;
    reader->blockRowBytes = blocks * (format->code == V3D_FMT_DXT1 ? 8 : 16);
    // Offset 0 is a real block, so the zero left by memset would pass for an already decoded one.
    reader->cachedBlock = -1;
    // For power-of-two sides the mask repeats the texture: with width 256, x = 260 reads column 4.
    reader->widthMask = width - 1;
    reader->heightMask = height - 1;
    reader->width = float(width);
    reader->height = float(height);
    reader->desc = &format->desc;
    reader->levelWidth = width;
    reader->levelHeight = height;
    return reader;
}

void V3D_CloseTexelReader(V3DTEXELREADER* reader) {
    if (!reader)
        return;
    // Unlocks only while a lock is counted, so a texture already unlocked elsewhere is not
    // unlocked twice. The texture must still exist at this point.
    if (reader->texture && reader->texture->lockCount > 0)
        V3D_UnlockTexture(reader->texture, reader->level, 0);
    // Records go back to the manager's pool; after a manager shutdown they went away with it.
    if (V3DPOOL* pool = V3D_TexMgr_GetTexelReaderPool())
        V3D_PoolFree(pool, reader);
}

// A null reader leaves the outputs as they were; otherwise all four pointers are written without a
// check.
void V3D_ReadTexel(V3DTEXELREADER* reader, unsigned x, unsigned y, int* red, int* green, int* blue, int* alpha) {
    if (!reader)
        return;
    // The masks keep x and y below the level's sides, also for sides that are not powers of two.
    x &= unsigned(reader->widthMask);
    y &= unsigned(reader->heightMask);
    int32_t* cache = reader->cache;
    switch (reader->code) {
        case V3D_FMT_DXT1: {
            // For a 64-texel row, texel (9, 5) is in block column 2, row 1: 1 x 128 + 2 x 8 = 144.
            // The offset is also the cache key.
            int32_t offset = int32_t(y / 4) * reader->blockRowBytes + int32_t(x / 4) * 8;
            const uint8_t* block = reader->bits + offset;
            if (offset != reader->cachedBlock) {
                DecodeColors(block, false, cache);
                reader->cachedBlock = offset;
            }
            int i = (block[4 + (y & 3)] >> ((x & 3) * 2)) & 3;
            *red = cache[i * 4];
            *green = cache[i * 4 + 1];
            *blue = cache[i * 4 + 2];
            *alpha = cache[i * 4 + 3];
            return;
        }
        case V3D_FMT_DXT2:
        case V3D_FMT_DXT3: {
            int32_t offset = int32_t(y / 4) * reader->blockRowBytes + int32_t(x / 4) * 16;
            const uint8_t* block = reader->bits + offset;
            if (offset != reader->cachedBlock) {
                // The colour part follows 8 bytes of alpha. Only colours are cached; the 4-bit
                // alpha is read from the block each time and scaled by 17, so 15 gives 255.
                DecodeColors(block + 8, true, cache);
                reader->cachedBlock = offset;
            }
            int i = (block[12 + (y & 3)] >> ((x & 3) * 2)) & 3;
            *red = cache[i * 4];
            *green = cache[i * 4 + 1];
            *blue = cache[i * 4 + 2];
            // Premultiplied alpha (DXT2) is not undone.
            *alpha = int((image::Le16(block + (y & 3) * 2) >> ((x & 3) * 4)) & 15) * 17;
            return;
        }
        case V3D_FMT_DXT4:
        case V3D_FMT_DXT5: {
            int32_t offset = int32_t(y / 4) * reader->blockRowBytes + int32_t(x / 4) * 16;
            if (offset != reader->cachedBlock) {
                uint32_t texels[16];
                V3D_DecodeDXT5Block(reader->bits + offset, texels);
                // Here the cache holds 16 finished texels instead of a palette. The layouts never
                // mix, because a reader's code is fixed when it is opened.
                memcpy(cache, texels, sizeof texels);
                reader->cachedBlock = offset;
            }
            uint32_t t = uint32_t(cache[(x & 3) + 4 * (y & 3)]);
            *alpha = int(t & 0xFF);
            *blue = int((t >> 8) & 0xFF);
            *green = int((t >> 16) & 0xFF);
            *red = int(t >> 24);
            return;
        }
        default: {
            const uint8_t* p = reader->bits + ptrdiff_t(y) * reader->pitch + ptrdiff_t(x) * reader->bytesPerPixel;
            uint32_t value = 0;
            // Joins the bytes with the lowest first; at most four fit the 32-bit value.
            for (int i = 0; i < reader->bytesPerPixel && i < 4; ++i)
                value |= uint32_t(p[i]) << (8 * i);
            int32_t r, g, b, a;
            V3D_PixelUnpackNoFill(reader->desc, value, &r, &g, &b, &a);
            *red = r;
            *green = g;
            *blue = b;
            *alpha = a;
            return;
        }
    }
}

namespace {

// Truncates toward zero; coordinates far outside any texture (or not numbers) read texel 0.
unsigned ToTexel(float side, float coordinate) {
    double t = std::trunc(double(side) * double(coordinate));
    // Written as a negated range test so that NaN, which fails both comparisons, is caught too.
    // The bound lies below 2^63, which keeps the conversion to int64_t defined.
    if (!(t >= -4.0e18 && t <= 4.0e18))
        return 0;
    return unsigned(uint64_t(int64_t(t)));
}

}  // namespace

void V3D_SampleTexel(V3DTEXELREADER* reader, float u, float v, int* red, int* green, int* blue, int* alpha) {
    if (!reader)
        return;
    // Negative coordinates mirror about 0 within a unit: -0.25 reads as 0.25, -1.75 as 0.75.
    if (u < 0)
        u = std::trunc(u) - u;
    if (v < 0)
        v = std::trunc(v) - v;
    // Takes the nearest lower texel without filtering. With width 256, u = 0.25 reads column 64,
    // and u = 1 gives 256, which the mask turns into column 0.
    V3D_ReadTexel(reader, ToTexel(reader->width, u), ToTexel(reader->height, v), red, green, blue, alpha);
}
