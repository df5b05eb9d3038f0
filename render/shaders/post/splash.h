// Small image services beside the screen passes: the start-up splash picture decoded into a 32-bit top-down bitmap,
// and colour-tinted copies of 32-bit textures (the item icons). Main thread.
#pragma once

#include <cstdint>

struct V3DTEXTURE;
struct V3DFORMAT;
struct VFDIR;

// The 40-byte header of a device-independent bitmap.
struct SplashBitmapHeader {
    uint32_t size;  // 40
    int32_t width;
    int32_t height;        // negative in the bitmap: rows run top-down
    uint16_t planes;       // 1
    uint16_t bitCount;     // 32
    uint32_t compression;  // 0, uncompressed
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};
static_assert(sizeof(SplashBitmapHeader) == 40);

// A decoded splash: rows top-down, each pixel blue, green, red, 0.
struct SplashBitmap {
    SplashBitmapHeader header;
    uint8_t* pixels;  // 4 x width x height bytes
};

// Decodes "welcome.jpg" of the dir (null: the file layer's own search) through libjpeg into a bitmap; when `header`
// is given, the header is copied there with the positive height. Null when the file is missing or unreadable, or a
// side exceeds 16384. Prints the size to standard output. Free it with FreeSplashBitmap.
SplashBitmap* LoadSplashBitmap(VFDIR* dir, SplashBitmapHeader* header);
void FreeSplashBitmap(SplashBitmap* bitmap);

// A channel becomes channel x factor / 256 (truncated, limited to 0..255); alpha is kept.
// A new texture in `format` (the application library's texture format) holding the tinted texels of a 32-bit
// texture; null for other textures or when the copy cannot be made. The caller owns it.
V3DTEXTURE* Tex_TintedCopy(V3DTEXTURE* texture, int red, int green, int blue, const V3DFORMAT* format);
// Tints a 32-bit texture in place; other textures are left alone.
void Tex_TintInPlace(V3DTEXTURE* texture, int red, int green, int blue);
