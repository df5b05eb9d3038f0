// Renderer pixel formats: the format records, the supported-format list lookups and the format names.
#pragma once

#include <cstdint>

#include "core/media/pixel_format.h"

// One texture format the engine can use. The descriptor's channels hold bits/loss/shift/mask; for block-compressed
// formats the four bit counts are the FourCC's letters. Read-only records of the format table.
struct V3DFORMAT {
    int32_t code;  // device format number or FourCC
    int32_t kind;  // V3D_FMTKIND_*
    int32_t bitsPerPixel;
    int32_t bytesPerPixel;
    V3DPIXELDESC desc;  // its bytesPerPixel repeats the one above (8 for the two 64-bit formats)
};

enum {
    V3D_FMTKIND_PACKED = 6,      // packed colour, also the float and two-channel formats
    V3D_FMTKIND_SINGLE16 = 8,    // one 16-bit channel
    V3D_FMTKIND_COMPRESSED = 9,  // block-compressed
};

// Format codes by their engine names.
enum : int32_t {
    V3D_FMT_UNKNOWN = 0,
    V3D_FMT_R8G8B8 = 20,
    V3D_FMT_A8R8G8B8 = 21,
    V3D_FMT_X8R8G8B8 = 22,
    V3D_FMT_R5G6B5 = 23,
    V3D_FMT_X1R5G5B5 = 24,
    V3D_FMT_A1R5G5B5 = 25,
    V3D_FMT_A4R4G4B4 = 26,
    V3D_FMT_R3G3B2 = 27,
    V3D_FMT_A8 = 28,
    V3D_FMT_A8R3G3B2 = 29,
    V3D_FMT_X4R4G4B4 = 30,
    V3D_FMT_A2B10G10R10 = 31,
    V3D_FMT_G16R16 = 34,
    V3D_FMT_A8P8 = 40,
    V3D_FMT_P8 = 41,
    V3D_FMT_L8 = 50,
    V3D_FMT_A8L8 = 51,
    V3D_FMT_A4L4 = 52,
    V3D_FMT_V8U8 = 60,
    V3D_FMT_L6V5U5 = 61,
    V3D_FMT_X8L8V8U8 = 62,
    V3D_FMT_Q8W8V8U8 = 63,
    V3D_FMT_V16U16 = 64,
    V3D_FMT_W11V11U10 = 65,
    V3D_FMT_A2W10V10U10 = 67,
    V3D_FMT_D16_LOCKABLE = 70,
    V3D_FMT_D32 = 71,
    V3D_FMT_D15S1 = 73,
    V3D_FMT_D24S8 = 75,
    V3D_FMT_D24X8 = 77,
    V3D_FMT_D24X4S4 = 79,
    V3D_FMT_D16 = 80,
    V3D_FMT_VERTEXDATA = 100,
    V3D_FMT_INDEX16 = 101,
    V3D_FMT_INDEX32 = 102,
    V3D_FMT_DXT1 = 0x31545844,
    V3D_FMT_DXT2 = 0x32545844,
    V3D_FMT_DXT3 = 0x33545844,
    V3D_FMT_DXT4 = 0x34545844,
    V3D_FMT_DXT5 = 0x35545844,
    V3D_FMT_3DC = 0x32495441,
    V3D_FMT_UYVY = 0x59565955,
    V3D_FMT_YUY2 = 0x32595559,
};

// The 23 records of the format table, in table order.
const V3DFORMAT* V3D_GetFormatTable(int* count);
// The engine name of a code ("V3D_FMT_DXT1"); "D3DFMT_UNKNOWN" for codes outside the name table.
const char* V3D_GetFormatName(int32_t code);
// The short description ("ARGB 8888"); "D3DFMT_UNKNOWN" outside the table; null for code 0.
const char* V3D_GetFormatDescription(int32_t code);
// First supported format with that code; null without a context or when the device lacks it.
const V3DFORMAT* V3D_GetFormatByCode(int32_t code);
// First supported format of that kind and those four channel-bit counts; null otherwise.
const V3DFORMAT* V3D_FindPixelFormat(int32_t kind, int32_t red, int32_t green, int32_t blue, int32_t alpha);
