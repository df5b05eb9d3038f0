// Palettes of 256 colours, kept packed in one pixel format and as 0..1 floats, and the index expanders.
#include <cstring>

#include "core/alloc.h"
#include "render/image_readers.h"

// Keeps each palette colour twice, packed for a pixel format and as floats, and expands 8-bit
// indices through a packed table. A palette takes its format at creation and starts with zeroed
// entries; setting a colour updates both forms together, reading one back uses the floats. The
// expanders take the bare packed array, so the caller must pick the 16-bit or 32-bit one to suit
// the palette's format.
V3DPALETTE* V3D_NewPalette(const V3DPIXELDESC* desc) {
    if (!desc)
        return nullptr;
    V3DPALETTE* palette = static_cast<V3DPALETTE*>(V3D_Malloc(sizeof(V3DPALETTE)));
    if (!palette)
        return nullptr;
    memset(palette, 0, sizeof *palette);
    palette->desc = *desc;
    return palette;
}

// The copy is a separate allocation to be freed on its own, but its owner pointer refers to the
// same string.
V3DPALETTE* V3D_CopyPalette(const V3DPALETTE* palette) {
    if (!palette)
        return nullptr;
    V3DPALETTE* copy = static_cast<V3DPALETTE*>(V3D_Malloc(sizeof(V3DPALETTE)));
    if (copy)
        *copy = *palette;
    return copy;
}

void V3D_FreePalette(V3DPALETTE* palette) {
    V3D_Free(palette);
}

void V3D_SetPaletteColor(int index, V3DPALETTE* palette, int red, int green, int blue, int alpha) {
    if (!palette || index < 0 || index > 255)
        return;
    uint32_t packed = V3D_PixelPack(&palette->desc, red, green, blue, alpha);
    int bytes = palette->desc.bytesPerPixel;
    // Bytes beyond the format's size stay zero.
    if (bytes >= 1 && bytes < 4)
        packed &= (1u << (8 * bytes)) - 1;
    palette->packed[index] = packed;
    palette->colors[index][0] = float(red / 255.0);
    palette->colors[index][1] = float(green / 255.0);
    palette->colors[index][2] = float(blue / 255.0);
    palette->colors[index][3] = float(alpha / 255.0);
}

void V3D_GetPaletteColor(const V3DPALETTE* palette, int index, int* red, int* green, int* blue, int* alpha) {
    int* outs[4] = {red, green, blue, alpha};
    for (int i = 0; i < 4; ++i) {
        // Outputs the caller does not want may be null. A missing palette or a bad index reads as
        // opaque white.
        if (!outs[i])
            continue;
        if (!palette || index < 0 || index > 255)
            *outs[i] = 255;
        else
            *outs[i] = int(double(palette->colors[index][i]) * 255.0);
    }
}

void V3D_SetPaletteOwner(V3DPALETTE* palette) {
    if (palette)
        palette->owner = V3D_TextureOwnerInForce;
}

const char* V3D_GetPaletteOwner(const V3DPALETTE* palette) {
    return palette ? palette->owner : nullptr;
}

void V3D_PaletteExpand16(const uint8_t* indices, void* destination, const uint32_t* packed, int count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (int i = 0; i < count; ++i, out += 2) {
        uint32_t v = packed[indices[i]];
        // Bytes are stored low first, whatever the host order or the alignment of the destination:
        // 0xF81F is written as 1F, F8.
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
    }
}

void V3D_PaletteExpand16Rows(const uint8_t* indices, void* destination, const uint32_t* packed, int width, int height,
                             int rowSlack) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (int y = 0; y < height; ++y) {
        V3D_PaletteExpand16(indices, out, packed, width);
        indices += width;
        // The slack is in bytes, not pixels: rows of 100 pixels in a 256-byte pitch need 256 - 200
        // = 56. The index rows have no gap.
        out += ptrdiff_t(width) * 2 + rowSlack;
    }
}

void V3D_PaletteExpand32(const uint8_t* indices, void* destination, const uint32_t* packed, int count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (int i = 0; i < count; ++i, out += 4) {
        uint32_t v = packed[indices[i]];
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v >> 16);
        out[3] = uint8_t(v >> 24);
    }
}

void V3D_PaletteExpand32Rows(const uint8_t* indices, void* destination, const uint32_t* packed, int width, int height,
                             int rowSlack) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (int y = 0; y < height; ++y) {
        V3D_PaletteExpand32(indices, out, packed, width);
        indices += width;
        out += ptrdiff_t(width) * 4 + rowSlack;
    }
}
