// Font sources from files: the ".fnt" record with its glyph sheet from the font archive, the sheet formats, the
// white block, and the writer of such a pair.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/log.h"
#include "platform/os/byte_order.h"
#include "render/font_local.h"
#include "render/image_readers.h"
#include "render/render_local.h"
#include "render/texture_manager.h"
#include "render/v3d_font.h"

namespace {

// Converts between a font record in bytes and a V3DFONT, and joins it with the texture that holds
// its glyphs. V3D_LoadFontFile works from the key that V3D_FindOpenFont composed last, so that
// lookup must come first. It reads the .fnt into memory, lets V3D_ReadFontRecord check and parse
// it, then loads the .tga of the same name and writes the white block into its corner.
// V3D_SaveFont writes the same layout, so a change to offsets or field order must be made on both
// sides.
constexpr size_t kGlyphBytes = 32;
// The glyphs take 256 * 32 = 8192 bytes and the four 4-byte words after them end at 8208.
constexpr size_t kPairsOffset = 8208;  // 256 glyphs, line height, size, flag, pair count
// Limits of a sane file: no font has more pairs than every pair of two bytes, or glyphs wider than a large sheet.
constexpr int32_t kMaxPairs = 65536;
constexpr int32_t kMaxMetric = 4096;
// The last 4 bytes are the ascent that follows the pairs, so the limit is 8208 + 524288 + 4 =
// 532500 bytes.
constexpr long kMaxFileSize = long(kPairsOffset + 8 * size_t(kMaxPairs) + 4);

// Channel bits (red, green, blue, alpha) of the packed sheet formats, in order of preference.
struct SheetFormat {
    int32_t red, green, blue, alpha;
};
constexpr SheetFormat kA8{0, 0, 0, 8}, kA8R3G3B2{3, 3, 2, 8}, kA4R4G4B4{4, 4, 4, 4}, kA8R8G8B8{8, 8, 8, 8},
    kA1R5G5B5{5, 5, 5, 1};
// Each order list needs exactly five entries, because V3D_ChooseFontFormat loops over a fixed
// five.
const SheetFormat kAntialiasedFromFile[] = {kA8, kA8R3G3B2, kA4R4G4B4, kA8R8G8B8, kA1R5G5B5};
const SheetFormat kAntialiasedRasterised[] = {kA8, kA8R3G3B2, kA8R8G8B8, kA4R4G4B4, kA1R5G5B5};
const SheetFormat kHardEdged[] = {kA8, kA1R5G5B5, kA4R4G4B4, kA8R3G3B2, kA8R8G8B8};

// Characters without a cell besides 0-32.
const uint8_t kNoCell[] = {129, 141, 142, 143, 144, 157, 158, 160};

// NaN and infinity must not get through: V3D_BlitGlyph scales these values by the sheet size and
// converts them to int, which is undefined for them.
bool GoodUnit(float v) {
    return std::isfinite(v) && v >= 0.0f && v <= 1.0f;
}

}  // namespace

// Expects the code as 0-255; a negative value from a signed char counts as having no cell.
bool V3D_IsCellCharacter(int character) {
    if (character < 33 || character > 255)
        return false;
    for (uint8_t c : kNoCell)
        if (c == character)
            return false;
    return true;
}

// Returns the first format in the order that V3D_FindPixelFormat knows, or null when it knows none
// of the five.
const V3DFORMAT* V3D_ChooseFontFormat(int antialiased, int fromFile) {
    const SheetFormat* order = kHardEdged;
    if (antialiased)
        order = fromFile ? kAntialiasedFromFile : kAntialiasedRasterised;
    for (int i = 0; i < 5; ++i)
        if (const V3DFORMAT* f =
                V3D_FindPixelFormat(V3D_FMTKIND_PACKED, order[i].red, order[i].green, order[i].blue, order[i].alpha))
            return f;
    return nullptr;
}

// Fills the 4 x 4 texels in the bottom right corner, so columns and rows 252-255 of a 256 x 256
// sheet. The bits must be those of the full-size level, and glyph cells must keep out of that
// corner.
void V3D_WriteWhiteBlock(V3DTEXTURE* sheet, void* bits, int pitch) {
    if (!sheet || !bits || !sheet->format || sheet->width < 4 || sheet->height < 4)
        return;
    const int bpp = sheet->format->bytesPerPixel;
    const uint32_t white = V3D_PixelPack(&sheet->format->desc, 255, 255, 255, 255);
    for (int y = sheet->height - 4; y < sheet->height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(bits) + ptrdiff_t(y) * pitch;
        for (int x = sheet->width - 4; x < sheet->width; ++x)
            for (int i = 0; i < bpp && i < 4; ++i)
                row[x * bpp + i] = uint8_t(white >> (8 * i));
    }
}

// The size test comes first because the header words are read at fixed offsets. The returned font
// has no texture yet and belongs to the caller.
V3DFONT* V3D_ReadFontRecord(const uint8_t* data, size_t size) {
    if (!data || size < kPairsOffset) {
        LogPrintf(1, "Font file too short (%zu bytes)\n", size);
        return nullptr;
    }
    const int32_t lineHeight = int32_t(os::LoadLE32(data + 8192));
    const int32_t count = int32_t(os::LoadLE32(data + 8204));
    // The sign and the limit are tested before the multiplication, as a negative count would
    // become a huge size_t. Ten pairs need 8208 + 80 = 8288 bytes.
    if (count < 0 || count > kMaxPairs || kPairsOffset + 8 * size_t(count) > size) {
        LogPrintf(1, "Font file: bad kerning pair count %d\n", count);
        return nullptr;
    }
    if (lineHeight < 0 || lineHeight > kMaxMetric) {
        LogPrintf(1, "Font file: bad line height %d\n", lineHeight);
        return nullptr;
    }
    // The record starts zeroed, so V3D_DestroyFontRecord can take it at each failure below, with
    // texture and pairs still null.
    V3DFONT* font = V3D_AllocFontRecord();
    if (!font)
        return nullptr;
    for (int i = 0; i < 256; ++i) {
        const uint8_t* p = data + size_t(i) * kGlyphBytes;
        V3DGLYPH& g = font->glyphs[i];
        g.a = int32_t(os::LoadLE32(p));
        // The file keeps c before b, unlike the order in which a glyph advances (a, b, c).
        g.c = int32_t(os::LoadLE32(p + 4));
        g.b = int32_t(os::LoadLE32(p + 8));
        g.cellHeight = int32_t(os::LoadLE32(p + 12));
        g.sheetLeft = os::LoadLEFloat(p + 16);
        g.sheetTop = os::LoadLEFloat(p + 20);
        g.sheetRight = os::LoadLEFloat(p + 24);
        g.sheetBottom = os::LoadLEFloat(p + 28);
        // Only b and cellHeight are sizes and must not be negative; a and c are spacing and may
        // pull neighbouring glyphs together.
        const bool widths = g.b >= 0 && g.b <= kMaxMetric && g.cellHeight >= 0 && g.cellHeight <= kMaxMetric &&
                            g.a >= -kMaxMetric && g.a <= kMaxMetric && g.c >= -kMaxMetric && g.c <= kMaxMetric;
        // The cell must lie on the sheet.
        const bool cell = GoodUnit(g.sheetLeft) && GoodUnit(g.sheetTop) && GoodUnit(g.sheetRight) &&
                          GoodUnit(g.sheetBottom) && g.sheetLeft <= g.sheetRight && g.sheetTop <= g.sheetBottom;
        // One bad glyph rejects the whole font, so callers never get a partly filled record.
        if (!widths || !cell) {
            LogPrintf(1, "Font file: bad glyph %d\n", i);
            V3D_DestroyFontRecord(font);
            return nullptr;
        }
    }
    font->lineHeight = lineHeight;
    font->size = int32_t(os::LoadLE32(data + 8196));
    font->antialiased = os::LoadLE32(data + 8200) ? 1 : 0;
    font->kerningCount = count;
    if (count > 0) {
        font->kerningPairs = static_cast<V3DKERNPAIR*>(V3D_Malloc(sizeof(V3DKERNPAIR) * size_t(count)));
        if (!font->kerningPairs) {
            V3D_DestroyFontRecord(font);
            return nullptr;
        }
        for (int i = 0; i < count; ++i) {
            const uint8_t* p = data + kPairsOffset + 8 * size_t(i);
            // Read field by field, two 16-bit characters and a 32-bit amount, so the byte order
            // and struct layout of the machine do not matter.
            font->kerningPairs[i] = V3DKERNPAIR{os::LoadLE16(p), os::LoadLE16(p + 2), int32_t(os::LoadLE32(p + 4))};
        }
    }
    const size_t ascentAt = kPairsOffset + 8 * size_t(count);
    // The ascent is optional: a file that ends right after its pairs gets 85% of the line height,
    // for example 17 for a height of 20.
    font->ascent = size >= ascentAt + 4 ? int32_t(os::LoadLE32(data + ascentAt)) : lineHeight * 17 / 20;
    return font;
}

// Leaves the archive open for the caller, who also owns the returned font. Null means no format,
// no file, a bad record or no sheet.
V3DFONT* V3D_LoadFontFile(VFDIR* archive) {
    // Copied because the key lives in a shared buffer that the next V3D_FindOpenFont overwrites.
    // Its "_a" ending is what selects the antialiased formats.
    const std::string key = V3D_GetFontKey();
    const bool antialiased = key.size() >= 2 && key.compare(key.size() - 2, 2, "_a") == 0;
    const V3DFORMAT* format = V3D_ChooseFontFormat(antialiased, 1);
    if (!format)
        return nullptr;
    VFFILE* file = VF_Open(archive, ("fonts\\" + key + ".fnt").c_str(), "rb");
    if (!file)
        return nullptr;
    std::vector<uint8_t> bytes;
    long size = -1;
    if (VF_Seek(file, 0, 2) == 0)
        size = VF_Tell(file);
    // The size is checked before the buffer grows, so an oversized file costs no memory. A failed
    // seek, a bad size or a short read all leave the vector empty, which V3D_ReadFontRecord then
    // refuses as too short.
    if (size >= 0 && size <= kMaxFileSize && VF_Seek(file, 0, 0) == 0) {
        bytes.resize(size_t(size));
        if (size > 0 && VF_Read(bytes.data(), 1, size_t(size), file) != size_t(size))
            bytes.clear();
    }
    VF_Close(file);
    V3DFONT* font = V3D_ReadFontRecord(bytes.data(), bytes.size());
    if (!font) {
        LogPrintf(1, "Font %s: the file fonts\\%s.fnt is not usable\n", key.c_str(), key.c_str());
        return nullptr;
    }
    font->texture = V3D_LoadTexture(format, archive, ("fonts\\" + key + ".tga").c_str(),
                                    reinterpret_cast<void*>(intptr_t(font->loaderWord)));
    if (!font->texture) {
        V3D_DestroyFontRecord(font);
        return nullptr;
    }
    font->texture->flags |= V3D_TEX_WHITETEXEL;
    // A block-compressed sheet carries the white block itself.
    if (font->texture->format->code != V3D_FMT_DXT5) {
        void* bits = nullptr;
        int pitch = 0;
        if (V3D_LockTexture(font->texture, 0, 0, &bits, &pitch, nullptr)) {
            V3D_WriteWhiteBlock(font->texture, bits, pitch);
            V3D_UnlockTexture(font->texture, 0, 0);
        }
    }
    return font;
}

// Returns 1 only when both the sheet and the record were written. With the base path "Arial", size
// 20 and antialiasing the files are Arial_20_a.tga and Arial_20_a.fnt, the names the loader builds
// from a key.
int V3D_SaveFont(const V3DFONT* font, const char* basePath) {
    if (!font || !basePath || !font->texture)
        return 0;
    char base[1024];
    snprintf(base, sizeof base, "%s_%d%s", basePath, font->size, font->antialiased ? "_a" : "");
    // Zero means success here, the reverse of this function's own result.
    if (V3D_SaveTexture((std::string(base) + ".tga").c_str(), font->texture) != 0)
        return 0;
    // The count follows the array, so a font without pairs is written with 0 whatever its
    // kerningCount says.
    const int32_t count = font->kerningPairs ? font->kerningCount : 0;
    std::vector<uint8_t> bytes(kPairsOffset + 8 * size_t(count) + 4);
    for (int i = 0; i < 256; ++i) {
        uint8_t* p = bytes.data() + size_t(i) * kGlyphBytes;
        const V3DGLYPH& g = font->glyphs[i];
        os::StoreLE32(p, uint32_t(g.a));
        os::StoreLE32(p + 4, uint32_t(g.c));
        os::StoreLE32(p + 8, uint32_t(g.b));
        os::StoreLE32(p + 12, uint32_t(g.cellHeight));
        os::StoreLEFloat(p + 16, g.sheetLeft);
        os::StoreLEFloat(p + 20, g.sheetTop);
        os::StoreLEFloat(p + 24, g.sheetRight);
        os::StoreLEFloat(p + 28, g.sheetBottom);
    }
    os::StoreLE32(bytes.data() + 8192, uint32_t(font->lineHeight));
    os::StoreLE32(bytes.data() + 8196, uint32_t(font->size));
    os::StoreLE32(bytes.data() + 8200, uint32_t(font->antialiased));
    os::StoreLE32(bytes.data() + 8204, uint32_t(count));
    for (int i = 0; i < count; ++i) {
        uint8_t* p = bytes.data() + kPairsOffset + 8 * size_t(i);
        os::StoreLE16(p, font->kerningPairs[i].first);
        os::StoreLE16(p + 2, font->kerningPairs[i].second);
        os::StoreLE32(p + 4, uint32_t(font->kerningPairs[i].amount));
    }
    // Written every time, so a saved font keeps its exact ascent and never falls back to the 85%
    // estimate.
    os::StoreLE32(bytes.data() + kPairsOffset + 8 * size_t(count), uint32_t(font->ascent));
    FILE* out = fopen((std::string(base) + ".fnt").c_str(), "wb");
    if (!out)
        return 0;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // too, since buffered bytes may reach the disk only then.
    return (fclose(out) == 0 && written) ? 1 : 0;
}
