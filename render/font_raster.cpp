// Fonts rasterised by the platform's glyph rasteriser: hard-edged at their own size, or antialiased by drawing them
// eight times larger and averaging 8 x 8 blocks; glyph cells packed row by row on a new sheet.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/log.h"
#include "platform/fonts/face_source.h"
#include "platform/fonts/fonts.h"
#include "render/font_local.h"
#include "render/render_local.h"
#include "render/v3d_font.h"

namespace {

constexpr int kHardEdgedLimit = 1024;
constexpr int kAntialiasedLimit = 256;

// Lays the cells out row by row (a cell that would pass the width starts the next row, rows one line height apart)
// and returns the height used.
int LayoutHeight(const V3DFONT* font, int width) {
    int x = 0, y = 0;
    for (int ch = 0; ch < 256; ++ch) {
        if (!V3D_IsCellCharacter(ch))
            continue;
        const int b = font->glyphs[ch].b;
        if (x + b > width) {
            x = 0;
            y += font->lineHeight;
        }
        x += b;
    }
    return y + font->lineHeight;
}

int PowerOfTwoAtLeast(int value, int from) {
    int p = from;
    while (p < value)
        p *= 2;
    return p;
}

// A sheet of width x height in the format, every texel white with alpha 0; locked for writing. Null on failure.
V3DTEXTURE* NewSheet(const V3DFORMAT* format, int width, int height, void** bits, int* pitch) {
    V3DTEXTURE* sheet = V3D_NewTexture(format);
    if (!sheet)
        return nullptr;
    if (!V3D_CreateTextureData(sheet, width, height, 1, 1) || !V3D_LockTexture(sheet, 0, 0, bits, pitch, nullptr)) {
        V3D_ReleaseTexture(sheet);
        return nullptr;
    }
    sheet->flags |= V3D_TEX_WHITETEXEL;
    const uint32_t clear = V3D_PixelPack(&format->desc, 255, 255, 255, 0);
    const int bpp = format->bytesPerPixel;
    // The first row texel by texel, the others copied from it.
    uint8_t* first = static_cast<uint8_t*>(*bits);
    for (int x = 0; x < width; ++x)
        for (int i = 0; i < bpp && i < 4; ++i)
            first[x * bpp + i] = uint8_t(clear >> (8 * i));
    const size_t rowBytes = size_t(width) * size_t(bpp);
    for (int y = 1; y < height; ++y)
        std::memcpy(first + ptrdiff_t(y) * *pitch, first, rowBytes);
    return sheet;
}

void PutTexel(uint8_t* bits, int pitch, int bpp, int x, int y, uint32_t value) {
    uint8_t* p = bits + ptrdiff_t(y) * pitch + ptrdiff_t(x) * bpp;
    for (int i = 0; i < bpp && i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

// The pen that places cells on a sheet; false when the cell finds no room (it keeps an empty rectangle).
struct Pen {
    int x = 0, y = 0;
    bool Place(V3DGLYPH& g, int lineHeight, int width, int height, int* cellX, int* cellY) {
        if (x + g.b > width) {
            x = 0;
            y += lineHeight;
        }
        if (y + lineHeight > height)
            return false;
        *cellX = x;
        *cellY = y;
        g.sheetLeft = float(x) / float(width);
        g.sheetTop = float(y) / float(height);
        g.sheetRight = float(x + g.b) / float(width);
        g.sheetBottom = float(y + lineHeight) / float(height);
        x += g.b;
        return true;
    }
};

// Zeroes the box of the width-pixel-wide surface (what the last glyph drew), leaving the surface all zero again.
void ClearBox(std::vector<uint32_t>& surface, int width, const fonts::PixelBox& box) {
    if (box.right <= box.left)
        return;
    for (int y = box.top; y < box.bottom; ++y)
        std::fill_n(surface.begin() + ptrdiff_t(y) * width + box.left, box.right - box.left, 0u);
}

// Set bits per byte value (a table: the processors this builds for need not have a population count instruction).
constexpr auto kBitCounts = [] {
    std::array<uint8_t, 256> counts{};
    for (int v = 0; v < 256; ++v)
        counts[size_t(v)] = uint8_t(std::popcount(unsigned(v)));
    return counts;
}();

// The set bits among columns [from, to) of a mask row, at most 8 columns: the (one or two) bytes holding them read
// as one 16-bit window, reading the second byte only when the columns reach into it.
int CountBits(const uint8_t* row, int from, int to) {
    const int byte = from >> 3;
    unsigned window = unsigned(row[byte]) << 8;
    if (((to - 1) >> 3) > byte)
        window |= row[byte + 1];
    return kBitCounts[(window << (from & 7)) >> 8 & (0xFFu << (8 - (to - from))) & 0xFFu];
}

// Adds to each texel of a cell of `columns` texels a row the channel sum of its 8 x 8 block of a width x height
// surface on which the mask would be drawn at (penX, baseline): 255 (white) for each set bit inside the surface.
void SumMaskBlocks(const fonts::GlyphMask& mask, int penX, int baseline, int width, int height, int columns,
                   std::vector<int>& sums) {
    const int ox = penX + mask.left, oy = baseline - mask.top;
    const int x0 = std::max(0, ox), x1 = std::min({width, ox + mask.width, 8 * columns});
    if (x0 >= x1)
        return;
    for (int r = std::max(0, -oy); r < mask.rows && oy + r < height; ++r) {
        const uint8_t* row = mask.bits + ptrdiff_t(r) * mask.pitch;
        int* blocks = sums.data() + ptrdiff_t((oy + r) >> 3) * columns;
        if ((ox & 7) == 0) {
            // Blocks and mask bytes line up (the usual case: the pen sits on the glyph's black box): a byte a block,
            // masked only where the drawn part ends inside it.
            for (int x = x0; x < x1; x += 8) {
                const unsigned bits = row[(x - ox) >> 3] & (x1 - x >= 8 ? 0xFFu : 0xFFu << (8 - (x1 - x)));
                blocks[x >> 3] += 255 * kBitCounts[bits & 0xFFu];
            }
            continue;
        }
        for (int x = x0; x < x1;) {
            const int end = std::min(x1, (x & ~7) + 8);
            blocks[x >> 3] += 255 * CountBits(row, x - ox, end - ox);
            x = end;
        }
    }
}

// The same sums read from a surface that DrawChar drew on, where only the drawn box can be other than zero.
void SumSurfaceBlocks(const std::vector<uint32_t>& surface, int width, int height, const fonts::PixelBox& drawn,
                      int columns, int rows, std::vector<int>& sums) {
    for (int j = 0; j < rows; ++j) {
        const int y0 = std::max(8 * j, int(drawn.top)), y1 = std::min({8 * j + 8, height, int(drawn.bottom)});
        for (int i = 0; y0 < y1 && i < columns; ++i) {
            const int x0 = std::max(8 * i, int(drawn.left)), x1 = std::min({8 * i + 8, width, int(drawn.right)});
            int sum = 0;
            for (int y = y0; y < y1; ++y) {
                const uint32_t* line = surface.data() + size_t(y) * size_t(width);
                for (int x = x0; x < x1; ++x)
                    sum += int((line[x] >> 16) & 0xFFu);
            }
            sums[size_t(j) * size_t(columns) + size_t(i)] = sum;
        }
    }
}

// Cuts a style word off the face name; true when it was there.
bool CutStyle(std::string& face, const char* word) {
    const size_t at = face.find(word);
    if (at == std::string::npos)
        return false;
    face.resize(at);
    return true;
}

// What the rasteriser is asked to open for a font of the kind: the hard-edged font cuts the style words off the name
// and draws at its own pixel height, the antialiased one passes the name whole and draws eight times larger.
struct RasterFace {
    std::string name;
    int pixelHeight;
    bool bold;
    bool italic;
};

RasterFace RasterFaceFor(const char* faceName, int size, bool antialiased) {
    if (antialiased)
        return RasterFace{faceName, fonts::MulDiv(size * 8, 96, 72), false, false};
    std::string name = faceName;
    const bool italic = CutStyle(name, " Italic");
    const bool bold = CutStyle(name, " Bold");
    return RasterFace{name, fonts::MulDiv(size, 96, 72), bold, italic};
}

// Opens the rasteriser's face and a new font record with its metrics; null (nothing left open) on failure.
V3DFONT* StartFont(const char* faceName, int size, const char* name, int pixelHeight, bool bold, bool italic,
                   fonts::Face** face, fonts::TextMetrics* tm) {
    *face = fonts::OpenFace(name, pixelHeight, bold, italic);
    if (!*face) {
        LogPrintf(1, "Font %s %d: no glyph face\n", faceName, size);
        return nullptr;
    }
    V3DFONT* font = V3D_AllocFontRecord();
    if (!font) {
        fonts::CloseFace(*face);
        return nullptr;
    }
    (*face)->GetTextMetrics(tm);
    font->size = size;
    return font;
}

}  // namespace

V3DFONT* V3D_CreateFont(const char* faceName, int size) {
    if (!faceName || !V3D_HasContext())
        return nullptr;
    const V3DFORMAT* format = V3D_ChooseFontFormat(0, 0);
    if (!format)
        return nullptr;
    const RasterFace asked = RasterFaceFor(faceName, size, false);
    fonts::Face* face = nullptr;
    fonts::TextMetrics tm;
    V3DFONT* font =
        StartFont(faceName, size, asked.name.c_str(), asked.pixelHeight, asked.bold, asked.italic, &face, &tm);
    if (!font)
        return nullptr;
    font->lineHeight = tm.height + tm.externalLeading;
    font->ascent = font->lineHeight - tm.descent;
    for (V3DGLYPH& g : font->glyphs)
        g = V3DGLYPH{0, 0, tm.maxCharWidth, font->lineHeight, 0, 0, 0, 0};
    for (int ch = 32; ch < 256; ++ch) {
        V3DGLYPH& g = font->glyphs[ch];
        fonts::AbcWidth abc;
        int32_t width = 0, height = 0;
        const uint8_t byte = uint8_t(ch);
        if (face->GetAbcWidths(byte, &abc))
            g.a = abc.a, g.b = abc.b, g.c = abc.c;
        else if (face->GetCharWidth(byte, &width))
            g.b = width;
        else if (face->GetTextExtent(&byte, 1, &width, &height))
            g.b = width;
    }
    V3DGLYPH& space = font->glyphs[32];
    space.b += space.a + space.c;
    space.a = space.c = 0;

    int width = 32;
    while (width < kHardEdgedLimit && LayoutHeight(font, width) > width)
        width *= 2;
    int height = PowerOfTwoAtLeast(LayoutHeight(font, width), 1);
    if (height > kHardEdgedLimit)
        height = kHardEdgedLimit;
    void* bits = nullptr;
    int pitch = 0;
    font->texture = NewSheet(format, width, height, &bits, &pitch);
    if (!font->texture) {
        fonts::CloseFace(face);
        V3D_DestroyFontRecord(font);
        return nullptr;
    }
    const int bpp = format->bytesPerPixel;
    const int dibWidth = tm.maxCharWidth > 0 ? tm.maxCharWidth : 1;
    const int dibHeight = font->lineHeight > 0 ? font->lineHeight : 1;
    // Every glyph is drawn on an empty surface; only the box the last one drew needs clearing before the next.
    std::vector<uint32_t> dib(size_t(dibWidth) * size_t(dibHeight));
    fonts::PixelBox drawn{0, 0, 0, 0};
    Pen pen;
    for (int ch = 33; ch < 256; ++ch) {
        if (!V3D_IsCellCharacter(ch))
            continue;
        V3DGLYPH& g = font->glyphs[ch];
        ClearBox(dib, dibWidth, drawn);
        face->DrawChar(uint8_t(ch), dib.data(), dibWidth, dibHeight, dibWidth, -g.a, font->ascent, &drawn);
        int cx = 0, cy = 0;
        if (!pen.Place(g, font->lineHeight, width, height, &cx, &cy))
            continue;
        // Only the part of the cell that the drawing surface covers can hold ink, and only inside the drawn box.
        const int rows = std::min({font->lineHeight, dibHeight, int(drawn.bottom)});
        const int columns = std::min({g.b, dibWidth, int(drawn.right)});
        for (int j = std::max(0, int(drawn.top)); j < rows; ++j)
            for (int i = std::max(0, int(drawn.left)); i < columns; ++i) {
                const uint32_t blue = dib[size_t(j) * size_t(dibWidth) + size_t(i)] & 0xFFu;
                if (blue)
                    PutTexel(static_cast<uint8_t*>(bits), pitch, bpp, cx + i, cy + j,
                             V3D_PixelPack(&format->desc, 255, 255, 255, int(blue)));
            }
    }
    V3D_WriteWhiteBlock(font->texture, bits, pitch);
    V3D_UnlockTexture(font->texture, 0, 0);
    fonts::CloseFace(face);
    return font;
}

V3DFONT* V3D_CreateFontAntialiased(const char* faceName, int size) {
    if (!faceName || !V3D_HasContext())
        return nullptr;
    const V3DFORMAT* format = V3D_ChooseFontFormat(1, 0);
    if (!format)
        return nullptr;
    const RasterFace asked = RasterFaceFor(faceName, size, true);
    fonts::Face* face = nullptr;
    fonts::TextMetrics tm;
    V3DFONT* font =
        StartFont(faceName, size, asked.name.c_str(), asked.pixelHeight, asked.bold, asked.italic, &face, &tm);
    if (!font)
        return nullptr;
    const int lineHeight8 = tm.height + tm.externalLeading;
    font->lineHeight = (lineHeight8 + 7) / 8;
    font->ascent = (lineHeight8 - tm.descent + 7) / 8;
    font->antialiased = 1;
    const int pairs = face->GetKerningPairs(nullptr, 0);
    if (pairs > 0) {
        std::vector<fonts::KerningPair> list(static_cast<size_t>(pairs));
        const int n = std::min(pairs, face->GetKerningPairs(list.data(), pairs));
        font->kerningPairs = static_cast<V3DKERNPAIR*>(V3D_Malloc(sizeof(V3DKERNPAIR) * size_t(n)));
        if (font->kerningPairs) {
            for (int i = 0; i < n; ++i)
                font->kerningPairs[i] =
                    V3DKERNPAIR{list[size_t(i)].first, list[size_t(i)].second, list[size_t(i)].amount};
            font->kerningCount = n;
        }
    }
    for (V3DGLYPH& g : font->glyphs)
        g = V3DGLYPH{0, 0, 8, font->lineHeight, 0, 0, 0, 0};
    // The eightfold a widths; each is divided when its glyph is drawn.
    int a8[256] = {};
    for (int ch = 32; ch < 128; ++ch) {
        V3DGLYPH& g = font->glyphs[ch];
        fonts::AbcWidth abc;
        int32_t width = 0;
        if (face->GetAbcWidths(uint8_t(ch), &abc))
            a8[ch] = abc.a, g.b = abc.b, g.c = abc.c;
        else if (face->GetCharWidth(uint8_t(ch), &width))
            g.b = width;
        g.b = (g.b + 7) / 8;
        g.c = (g.c + 7) / 8;
    }

    int side = 32;
    while (side < kAntialiasedLimit && LayoutHeight(font, side) > side)
        side *= 2;
    void* bits = nullptr;
    int pitch = 0;
    font->texture = NewSheet(format, side, side, &bits, &pitch);
    if (!font->texture) {
        fonts::CloseFace(face);
        V3D_DestroyFontRecord(font);
        return nullptr;
    }
    const int bpp = format->bytesPerPixel;
    const int dibWidth = ((tm.maxCharWidth > 0 ? tm.maxCharWidth : 8) + 7) / 8 * 8;
    // Only the rows of the cells are ever averaged, so the drawing surface needs no more than those.
    const int dibHeight = 8 * font->lineHeight;
    // A face that keeps its glyph masks is averaged from them directly; otherwise every glyph is drawn on an empty
    // surface, and only the box the last one drew needs clearing before the next.
    std::vector<uint32_t> dib;
    fonts::PixelBox drawn{0, 0, 0, 0};
    std::vector<int> sums;  // per texel of the cell: the sum of its 8 x 8 block's channel values
    Pen pen;
    for (int ch = 33; ch < 256; ++ch) {
        if (!V3D_IsCellCharacter(ch))
            continue;
        V3DGLYPH& g = font->glyphs[ch];
        fonts::GlyphMask mask;
        const bool masked = face->GetGlyphMask(uint8_t(ch), &mask);
        if (!masked) {
            if (dib.empty())
                dib.assign(size_t(dibWidth) * size_t(dibHeight), 0u);
            ClearBox(dib, dibWidth, drawn);
            // Drawn from the top of its character cell: the baseline lies at the ascent.
            face->DrawChar(uint8_t(ch), dib.data(), dibWidth, dibHeight, dibWidth, -a8[ch], tm.ascent, &drawn);
        }
        g.a = (a8[ch] + 7) / 8;
        int cx = 0, cy = 0;
        if (!pen.Place(g, font->lineHeight, side, side, &cx, &cy))
            continue;
        sums.assign(size_t(font->lineHeight) * size_t(std::max(g.b, 0)), 0);
        if (masked)
            SumMaskBlocks(mask, -a8[ch], tm.ascent, dibWidth, dibHeight, g.b, sums);
        else
            SumSurfaceBlocks(dib, dibWidth, dibHeight, drawn, g.b, font->lineHeight, sums);
        for (int j = 0; j < font->lineHeight; ++j)
            for (int i = 0; i < g.b; ++i) {
                const int alpha = sums[size_t(j) * size_t(g.b) + size_t(i)] / 64;
                if (alpha)
                    PutTexel(static_cast<uint8_t*>(bits), pitch, bpp, cx + i, cy + j,
                             V3D_PixelPack(&format->desc, 255, 255, 255, alpha));
            }
    }
    V3D_WriteWhiteBlock(font->texture, bits, pitch);
    V3D_UnlockTexture(font->texture, 0, 0);
    fonts::CloseFace(face);
    return font;
}

std::string V3D_RasterFontSource(const char* faceName, int size, int antialiased) {
    if (!faceName || !V3D_HasContext())
        return {};
    const V3DFORMAT* format = V3D_ChooseFontFormat(antialiased ? 1 : 0, 0);
    const RasterFace asked = RasterFaceFor(faceName, size, antialiased != 0);
    const std::string source = fonts::FaceSource(asked.name.c_str(), asked.pixelHeight, asked.bold, asked.italic);
    if (!format || source.empty())
        return {};
    return source + "|" + std::to_string(size) + (antialiased ? "|a|" : "|h|") + std::to_string(format->code);
}
