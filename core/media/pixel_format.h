// Pixel layouts and the row converters between them: descriptors, format numbers, routes, colour key, resampler.
#pragma once

#include <cstdint>

// One colour channel of a pixel layout: the value in a pixel p is (p & mask) >> shift, with `bits` significant bits;
// loss = 8 - bits. A channel made from a zero mask holds bits 8, loss 8, shift 0, mask 0.
struct V3DPIXELCHANNEL {
    int32_t bits;
    int32_t loss;
    int32_t shift;
    uint32_t mask;
};

// A pixel layout spelled out by its masks (68 bytes). Alpha bits 0 means the layout has no alpha (loss 8, shift 0,
// mask 0). Every renderer format record embeds one.
struct V3DPIXELDESC {
    V3DPIXELCHANNEL red;
    V3DPIXELCHANNEL green;
    V3DPIXELCHANNEL blue;
    V3DPIXELCHANNEL alpha;
    int32_t bytesPerPixel;  // 1 to 4
};

// Converter format numbers. Multi-byte pixels are little-endian; formats 1-3 are byte orders.
enum {
    V3D_CVT_DESC = 0,  // given by a V3DPIXELDESC only
    V3D_CVT_RGB = 1,   // bytes red, green, blue
    V3D_CVT_XRGB = 2,  // bytes X (255), red, green, blue
    V3D_CVT_ARGB = 3,  // bytes alpha, red, green, blue
    V3D_CVT_R8G8B8 = 4,
    V3D_CVT_X8R8G8B8 = 5,
    V3D_CVT_A8R8G8B8 = 6,
    V3D_CVT_R5G6B5 = 7,
    V3D_CVT_X1R5G5B5 = 8,
    V3D_CVT_A1R5G5B5 = 9,
    V3D_CVT_X4R4G4B4 = 10,
    V3D_CVT_A4R4G4B4 = 11,
    V3D_CVT_R3G3B2 = 12,
    V3D_CVT_A8R3G3B2 = 13,
    V3D_CVT_A8 = 14,  // one byte: read as grey into red, green, blue and alpha; written from alpha
};

// Every row routine has this shape: converts count pixels, returns nonzero when a target row was written.
using V3DPixelConvertFn = int (*)(const void* source, void* target, int count);

// Converter state (chosen route, descriptors, colour key, resampler, two-step buffer) is kept per thread, so the
// loader thread and the main thread convert at the same time without sharing anything. One thread runs one
// conversion sequence (select, optional scale and key, rows) at a time.

// Chooses the route from source to target. A format of -1 means "by descriptor" (the descriptor is then required);
// a given descriptor is copied and wins over the format's own layout. 1 when a route is now in place, 0 when there
// is none (the null converter is then in place and converting writes nothing).
int V3D_PixelSelectConverter(int sourceFormat, const V3DPIXELDESC* sourceDesc, int targetFormat,
                             const V3DPIXELDESC* targetDesc);
// Converts one source row with the current route (and resampler). Nonzero when a target row was written: advance
// the target row only then. The rows must hold count pixels of their layouts.
int V3D_PixelConvert(const void* source, void* target, int count);
// Wraps the current route in the nearest-neighbour resampler; nothing when the sizes are equal. Call it after
// V3D_PixelSelectConverter, then call V3D_PixelConvert once per source row. A target width larger than the 16384-byte
// row buffer holds is cut to what fits; zero or negative sizes leave the route unwrapped.
void V3D_PixelSetScale(int32_t sourceWidth, int32_t sourceRows, int32_t targetWidth, int32_t targetRows);
// Sets the colour key (black until set; it stays for later conversions of this thread). Sources without alpha that
// write a target with alpha give alpha 0 where the pixel equals the key at the source's precision, else all ones.
void V3D_PixelSetColorKey(uint8_t red, uint8_t green, uint8_t blue);

// The routines the chooser installs, exposed for callers that keep a route of their own.
int V3D_PixelConvertNone(const void* source, void* target, int count);     // writes nothing, returns 0
int V3D_PixelConvertCopy(const void* source, void* target, int count);     // same-format copy
int V3D_PixelConvertTwoStep(const void* source, void* target, int count);  // through A8R8G8B8, 4096 pixels at most
int V3D_PixelConvertScaled(const void* source, void* target, int count);   // the resampler (count unused)

// Packs 8-bit channel values by the descriptor; alpha is dropped where the descriptor has none.
uint32_t V3D_PixelPack(const V3DPIXELDESC* desc, int32_t red, int32_t green, int32_t blue, int32_t alpha);
// Unpacks to 8-bit channels, repeating the top bits once into the freed low bits (5-bit 31 gives 255).
void V3D_PixelUnpack(const V3DPIXELDESC* desc, uint32_t pixel, int32_t* red, int32_t* green, int32_t* blue,
                     int32_t* alpha);
// Unpacks to 8-bit channels with the freed low bits zero.
void V3D_PixelUnpackNoFill(const V3DPIXELDESC* desc, uint32_t pixel, int32_t* red, int32_t* green, int32_t* blue,
                           int32_t* alpha);
// The converter format 1-14 with the descriptor's masks (first with a matching X flag, then any); 0 when none
// matches; -1 for a null descriptor. A descriptor that states its bytes per pixel only matches entries of that size.
int V3D_PixelFindFormat(const V3DPIXELDESC* desc, int preferX);
// Fills the descriptor of a format 1-14 and returns 1; 0 (descriptor untouched) for any other number.
int V3D_PixelDescribeFormat(int format, V3DPIXELDESC* desc);
void V3D_PixelChannelFromMask(uint32_t mask, V3DPIXELCHANNEL* channel);
// The 3-3-2 expansion tables are constant here (built at compile time); kept so start-up code can call it.
void V3D_PixelBuild332Tables();
