// The renderer's pixel-format table, the format-name table and the lookups in the supported-format list.
#include "render/render_local.h"

namespace {

// Channel shorthand: bits, loss, shift, mask.
constexpr V3DPIXELCHANNEL C(int32_t bits, int32_t loss, int32_t shift, uint32_t mask) {
    // For channels of up to 8 bits, bits and loss add up to 8: the red of a 5-6-5 pixel is {5, 3,
    // 11, 0xF800}, so 255 loses its low 3 bits to become 31 and sits 11 bits up, filling the mask
    // exactly.
    return {bits, loss, shift, mask};
}
// An absent channel has no bits and loses all 8, in keeping with the bits-plus-loss rule. The
// 16-bit rows use kNone16 for the same purpose, with a loss of 16.
constexpr V3DPIXELCHANNEL kNone8 = {0, 8, 0, 0};
constexpr V3DPIXELCHANNEL kNone16 = {0, 16, 0, 0};

constexpr V3DFORMAT Packed(int32_t code, int32_t kind, int32_t bpp, int32_t bytes, V3DPIXELCHANNEL r, V3DPIXELCHANNEL g,
                           V3DPIXELCHANNEL b, V3DPIXELCHANNEL a) {
    // The byte size goes in twice, once for the format and once inside its pixel description, so
    // both agree by construction. The bpp argument is separate and must be kept at 8 times bytes
    // by hand in each row.
    return V3DFORMAT{code, kind, bpp, bytes, V3DPIXELDESC{r, g, b, a, bytes}};
}
// Block-compressed: the channel bit counts spell the FourCC.
constexpr V3DFORMAT Compressed(int32_t code) {
    // The bytes are taken from the lowest up: for the FourCC DXT1 the red, green, blue and alpha
    // counts are 68, 88, 84 and 49, the character codes of D, X, T and 1. They keep compressed
    // formats distinct when compared by channel bits, but with shift and mask 0 the description
    // cannot pack a pixel. The 16 and 2 are the same for every compressed format.
    return V3DFORMAT{code, V3D_FMTKIND_COMPRESSED, 16, 2,
                     V3DPIXELDESC{C(code & 0xFF, 8, 0, 0), C((code >> 8) & 0xFF, 8, 0, 0),
                                  C((code >> 16) & 0xFF, 8, 0, 0), C((code >> 24) & 0xFF, 8, 0, 0), 2}};
}

// The two 64-bit formats cannot be described by 32-bit masks: this client gives them 64 bits, 8 bytes, and four
// 16-bit channels without masks (converters never handle them; only their sizes are used).
constexpr V3DPIXELCHANNEL kWide16 = {16, 0, 0, 0};

// Some rows have the same kind and channel bits and differ only in code or masks: 20 and 22 (8, 8,
// 8, 0), 34 and 112 (16, 16, 0, 0), and 36 and 113 (four times 16). A search by bits cannot tell
// such a pair apart; a search by code can. Rows 81 and 111 also share their bits, but their kinds,
// 8 and 6, separate them.
const V3DFORMAT kFormats[] = {
    Packed(20, 6, 24, 3, C(8, 0, 16, 0xFF0000), C(8, 0, 8, 0xFF00), C(8, 0, 0, 0xFF), kNone8),
    Packed(21, 6, 32, 4, C(8, 0, 16, 0xFF0000), C(8, 0, 8, 0xFF00), C(8, 0, 0, 0xFF), C(8, 0, 24, 0xFF000000)),
    Packed(22, 6, 32, 4, C(8, 0, 16, 0xFF0000), C(8, 0, 8, 0xFF00), C(8, 0, 0, 0xFF), kNone8),
    Packed(23, 6, 16, 2, C(5, 3, 11, 0xF800), C(6, 2, 5, 0x7E0), C(5, 3, 0, 0x1F), kNone8),
    Packed(24, 6, 16, 2, C(5, 3, 10, 0x7C00), C(5, 3, 5, 0x3E0), C(5, 3, 0, 0x1F), kNone8),
    Packed(25, 6, 16, 2, C(5, 3, 10, 0x7C00), C(5, 3, 5, 0x3E0), C(5, 3, 0, 0x1F), C(1, 7, 15, 0x8000)),
    Packed(26, 6, 16, 2, C(4, 4, 8, 0xF00), C(4, 4, 4, 0xF0), C(4, 4, 0, 0xF), C(4, 4, 12, 0xF000)),
    Packed(27, 6, 8, 1, C(3, 5, 5, 0xE0), C(3, 5, 2, 0x1C), C(2, 6, 0, 0x3), kNone8),
    Packed(29, 6, 16, 2, C(3, 5, 5, 0xE0), C(3, 5, 2, 0x1C), C(2, 6, 0, 0x3), C(8, 0, 8, 0xFF00)),
    Packed(30, 6, 16, 2, C(4, 4, 8, 0xF00), C(4, 4, 4, 0xF0), C(4, 4, 0, 0xF), kNone8),
    Compressed(V3D_FMT_DXT1),
    Compressed(V3D_FMT_DXT2),
    Compressed(V3D_FMT_DXT3),
    Compressed(V3D_FMT_DXT4),
    Compressed(V3D_FMT_DXT5),
    Compressed(V3D_FMT_3DC),
    Packed(81, 8, 16, 2, C(16, 0, 0, 0xFFFF), kNone16, kNone16, kNone16),
    Packed(34, 6, 32, 4, C(16, 0, 0, 0xFFFF), C(16, 0, 16, 0xFFFF0000), kNone16, kNone16),
    Packed(112, 6, 32, 4, C(16, 0, 0, 0xFFFF), C(16, 0, 16, 0xFFFF0000), kNone16, kNone16),
    Packed(111, 6, 16, 2, C(16, 0, 0, 0xFFFF), kNone16, kNone16, kNone16),
    Packed(114, 6, 32, 4, C(32, 0, 0, 0xFFFFFFFF), kNone16, kNone16, kNone16),
    Packed(36, 6, 64, 8, kWide16, kWide16, kWide16, kWide16),
    Packed(113, 6, 64, 8, kWide16, kWide16, kWide16, kWide16),
};

// Text for one format code. The description may be null, the name is set in each entry.
struct FormatName {
    int32_t code;
    const char* name;
    const char* description;
};

// This table is independent of kFormats: it also names depth, index and vertex data formats that
// have no pixel layout above. A new format therefore needs a row in each table to have both a
// layout and a name.
const FormatName kNames[] = {
    {V3D_FMT_R8G8B8, "V3D_FMT_R8G8B8", "RGB 888"},
    {V3D_FMT_A8R8G8B8, "V3D_FMT_A8R8G8B8", "ARGB 8888"},
    {V3D_FMT_X8R8G8B8, "V3D_FMT_X8R8G8B8", "RGB 888"},
    {V3D_FMT_R5G6B5, "V3D_FMT_R5G6B5", "RGB 565"},
    {V3D_FMT_X1R5G5B5, "V3D_FMT_X1R5G5B5", "RGB 555"},
    {V3D_FMT_A1R5G5B5, "V3D_FMT_A1R5G5B5", "ARGB 1555"},
    {V3D_FMT_A4R4G4B4, "V3D_FMT_A4R4G4B4", "ARGB 4444"},
    {V3D_FMT_A8, "V3D_FMT_A8", "A 8"},
    {V3D_FMT_R3G3B2, "V3D_FMT_R3G3B2", "RGB 332"},
    {V3D_FMT_A8R3G3B2, "V3D_FMT_A8R3G3B2", "ARGB 8332"},
    {V3D_FMT_X4R4G4B4, "V3D_FMT_X4R4G4B4", "RGB 444"},
    {V3D_FMT_A2B10G10R10, "V3D_FMT_A2B10G10R10", "ARGB 2-10-10-10"},
    {V3D_FMT_G16R16, "V3D_FMT_G16R16", "GR 16-16"},
    {V3D_FMT_A8P8, "V3D_FMT_A8P8", "AP 88"},
    {V3D_FMT_P8, "V3D_FMT_P8", "P 8"},
    {V3D_FMT_L8, "V3D_FMT_L8", "L 8"},
    {V3D_FMT_A8L8, "V3D_FMT_A8L8", "AL 88"},
    {V3D_FMT_A4L4, "V3D_FMT_A4L4", "AL 44"},
    {V3D_FMT_V8U8, "V3D_FMT_V8U8", "VU 88"},
    {V3D_FMT_Q8W8V8U8, "V3D_FMT_Q8W8V8U8", "QWVU 8888"},
    {V3D_FMT_V16U16, "V3D_FMT_V16U16", "VU 16-16"},
    {V3D_FMT_W11V11U10, "V3D_FMT_W11V11U10", "WVU 11-11-10"},
    {V3D_FMT_L6V5U5, "V3D_FMT_L6V5U5", "LVU 655"},
    {V3D_FMT_X8L8V8U8, "V3D_FMT_X8L8V8U8", "LVU 888"},
    {V3D_FMT_A2W10V10U10, "V3D_FMT_A2W10V10U10", "AWVU 2-10-10-10"},
    {V3D_FMT_UYVY, "V3D_FMT_UYVY", "UYVY"},
    {V3D_FMT_YUY2, "V3D_FMT_YUY2", "YUY2"},
    {V3D_FMT_DXT1, "V3D_FMT_DXT1", "DXT1"},
    {V3D_FMT_DXT2, "V3D_FMT_DXT2", "DXT2"},
    {V3D_FMT_DXT3, "V3D_FMT_DXT3", "DXT3"},
    {V3D_FMT_DXT4, "V3D_FMT_DXT4", "DXT4"},
    {V3D_FMT_DXT5, "V3D_FMT_DXT5", "DXT5"},
    {V3D_FMT_3DC, "V3D_FMT_3DC", "3DC"},
    {V3D_FMT_VERTEXDATA, "V3D_FMT_VERTEXDATA", "VERTEXDATA"},
    {V3D_FMT_INDEX16, "V3D_FMT_INDEX16", "INDEX 16"},
    {V3D_FMT_INDEX32, "V3D_FMT_INDEX32", "INDEX 32"},
    {V3D_FMT_D16_LOCKABLE, "V3D_FMT_D16_LOCKABLE", "16 bit Z-Buffer"},
    {V3D_FMT_D32, "V3D_FMT_D32", "32 bit Z-Buffer"},
    {V3D_FMT_D15S1, "V3D_FMT_D15S1", "15 bit Z-Buffer, 1 bit Stencil"},
    {V3D_FMT_D24S8, "V3D_FMT_D24S8", "24 bit Z-Buffer, 8 bit Stencil"},
    {V3D_FMT_D16, "V3D_FMT_D16", "16 bit Z-Buffer"},
    {V3D_FMT_D24X8, "V3D_FMT_D24X8", "24 bit Z-Buffer"},
    {V3D_FMT_D24X4S4, "V3D_FMT_D24X4S4", "24 bit Z-Buffer, 4 bit Stencil"},
    {V3D_FMT_UNKNOWN, "V3D_FMT_UNKNOWN", nullptr},
};

// A linear search in which the first entry with the code wins. The result points into the constant
// table, so it stays valid and is not to be freed.
const FormatName* FindName(int32_t code) {
    for (const FormatName& n : kNames)
        if (n.code == code)
            return &n;
    return nullptr;
}

}  // namespace

// The count is optional, but it is the only way to know where the table ends, as no terminating
// row follows the last format.
const V3DFORMAT* V3D_GetFormatTable(int* count) {
    if (count)
        *count = int(sizeof kFormats / sizeof kFormats[0]);
    return kFormats;
}

const char* V3D_GetFormatName(int32_t code) {
    // The two unknown cases give different text: a code missing from the table yields the literal
    // below, while V3D_FMT_UNKNOWN has an entry of its own and yields that entry's name.
    const FormatName* n = FindName(code);
    return n ? n->name : "D3DFMT_UNKNOWN";
}

const char* V3D_GetFormatDescription(int32_t code) {
    // Null is a possible result here: V3D_FMT_UNKNOWN is found, and its description is null. Only
    // a code that is not in the table gets the fallback text, so a caller must check before
    // printing.
    const FormatName* n = FindName(code);
    return n ? n->description : "D3DFMT_UNKNOWN";
}

// Searches the context's list of supported formats, not kFormats, so a code that has a row in the
// table can still give null. The result is the record the list node points to, and the caller does
// not own it.
const V3DFORMAT* V3D_GetFormatByCode(int32_t code) {
    if (!V3D_HasContext() || !g_v3d.formats)
        return nullptr;
    for (V3DLISTNODE* n = g_v3d.formats->head; n; n = n->next) {
        auto* f = static_cast<const V3DFORMAT*>(n->data);
        if (f->code == code)
            return f;
    }
    return nullptr;
}

// All five values must match exactly, with no nearest match: kind 6 with 5, 6, 5, 0 finds the row
// with code 23 if it is in the supported list. An alpha of 0 asks for a format without alpha bits;
// it does not mean that alpha is ignored.
const V3DFORMAT* V3D_FindPixelFormat(int32_t kind, int32_t red, int32_t green, int32_t blue, int32_t alpha) {
    if (!V3D_HasContext() || !g_v3d.formats)
        return nullptr;
    // The first match in list order is returned, which decides between formats with equal channel
    // bits.
    for (V3DLISTNODE* n = g_v3d.formats->head; n; n = n->next) {
        auto* f = static_cast<const V3DFORMAT*>(n->data);
        if (f->kind == kind && f->desc.red.bits == red && f->desc.green.bits == green && f->desc.blue.bits == blue &&
            f->desc.alpha.bits == alpha)
            return f;
    }
    return nullptr;
}
