// Text blitted into a texture on the processor: one process-wide pass (begin, font and colour changes, glyph blits,
// end) with which sign text is written into textures.
#include <cstring>

#include "render/image_readers.h"
#include "render/render_local.h"
#include "render/v3d_font.h"

// Draws glyphs from a font sheet straight into the locked pixels of a texture, in one pass at a
// time whose state is g_blit. V3D_BeginTextureText locks the target and starts with the full clip,
// white and no font, so a font must be set before glyph blits draw. Each blit reads the coverage
// of the sheet texels, weighs it with the blit colour, and stores or blends the result.
// V3D_EndTextureText gives up the sheet and unlocks the target; outside a pass the other calls
// change nothing.
const int32_t* V3D_SignTextColorWords = nullptr;

namespace {

// The zeroed value is the idle state, so begin and end assign BlitPass{}: null font, reader and
// sheetBits tell ReleaseFontSheet that there is nothing to release.
struct BlitPass {
    int active;
    V3DTEXTURE* target;
    uint8_t* bits;
    int pitch;
    int hasAlpha;
    // Exclusive right and bottom edges of a clip that starts at (0, 0). They stay between 0 and
    // the target size, and the fill and glyph loops have no other upper bound on where they write.
    int clipWidth, clipHeight;
    int red, green, blue, alpha;  // the blit colour
    uint32_t packed;              // the blit colour in the target's format, opaque
    V3DFONT* font;
    const uint8_t* sheetBits;  // level 0 locked read-only, or null with a texel reader
    int sheetPitch;
    V3DTEXELREADER* reader;
    int alphaByte;  // which byte of a sheet texel holds alpha, and its bits
    uint8_t alphaBits;
};
BlitPass g_blit = {};

// Puts the lowest byte first whatever the alignment of p: the bytes 0x34, 0x12 of a two-byte pixel
// give 0x1234. StorePixel is the exact reverse.
uint32_t LoadPixel(const uint8_t* p, int bpp) {
    uint32_t v = 0;
    for (int i = 0; i < bpp && i < 4; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}
void StorePixel(uint8_t* p, int bpp, uint32_t v) {
    for (int i = 0; i < bpp && i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Must run before g_blit.font changes, because the unlock finds the old sheet through it. A reader
// and a lock are never held together, so just one of them is given back.
void ReleaseFontSheet() {
    if (g_blit.reader)
        V3D_CloseTexelReader(g_blit.reader);
    else if (g_blit.sheetBits && g_blit.font && g_blit.font->texture)
        V3D_UnlockTexture(g_blit.font->texture, 0, 0);
    g_blit.reader = nullptr;
    g_blit.sheetBits = nullptr;
    g_blit.font = nullptr;
}

// The coverage of sheet texel (x, y): 0-255 for antialiased sheets, and for hard-edged ones non-zero when any alpha
// bit is set.
int Coverage(int x, int y) {
    const V3DTEXTURE* sheet = g_blit.font->texture;
    // A DXT5 sheet is compressed in blocks, so its texels have no byte address of their own and go
    // through the reader.
    if (g_blit.reader) {
        int r = 0, g = 0, b = 0, a = 0;
        V3D_ReadTexel(g_blit.reader, unsigned(x), unsigned(y), &r, &g, &b, &a);
        return a;
    }
    const int bpp = sheet->format->bytesPerPixel;
    const uint8_t* p = g_blit.sheetBits + ptrdiff_t(y) * g_blit.sheetPitch + ptrdiff_t(x) * bpp;
    if (!g_blit.font->antialiased)
        return (p[g_blit.alphaByte] & g_blit.alphaBits) ? 255 : 0;
    int r = 0, g = 0, b = 0, a = 0;
    V3D_PixelUnpack(&sheet->format->desc, LoadPixel(p, bpp), &r, &g, &b, &a);
    return a;
}

// Blends the blit colour over a target pixel with the weight (0-255), keeping the target's alpha.
void Blend(uint8_t* p, int weight) {
    const V3DPIXELDESC* desc = &g_blit.target->format->desc;
    const int bpp = g_blit.target->format->bytesPerPixel;
    int r = 0, g = 0, b = 0, a = 0;
    V3D_PixelUnpack(desc, LoadPixel(p, bpp), &r, &g, &b, &a);
    // The weights add up to 255 but the sum is divided by 256, so white at weight 255 over black
    // gives 65025 / 256 = 254.
    r = (weight * g_blit.red + (255 - weight) * r) / 256;
    g = (weight * g_blit.green + (255 - weight) * g) / 256;
    b = (weight * g_blit.blue + (255 - weight) * b) / 256;
    StorePixel(p, bpp, V3D_PixelPack(desc, r, g, b, a));
}

}  // namespace

int V3D_BeginTextureText(V3DTEXTURE* target) {
    // Passes do not nest: a second begin returns 0 and leaves the open pass as it was.
    if (g_blit.active || !target || !target->format)
        return 0;
    void* bits = nullptr;
    int pitch = 0;
    if (!V3D_LockTexture(target, 0, 0, &bits, &pitch, nullptr))
        return 0;
    g_blit = BlitPass{};
    g_blit.active = 1;
    g_blit.target = target;
    g_blit.bits = static_cast<uint8_t*>(bits);
    g_blit.pitch = pitch;
    g_blit.hasAlpha = target->format->desc.alpha.bits > 0;
    g_blit.clipWidth = target->width;
    g_blit.clipHeight = target->height;
    g_blit.red = g_blit.green = g_blit.blue = g_blit.alpha = 255;
    g_blit.packed = V3D_PixelPack(&target->format->desc, 255, 255, 255, 255);
    return 1;
}

void V3D_EndTextureText() {
    if (!g_blit.active)
        return;
    // The sheet and the target are both released before the state is cleared, as the clearing
    // drops the pointers needed for it.
    ReleaseFontSheet();
    V3D_UnlockTexture(g_blit.target, 0, 0);
    g_blit = BlitPass{};
}

int V3D_SetTextureTextFont(V3DFONT* font) {
    if (!g_blit.active || !font || !font->texture || !font->texture->format)
        return 0;
    if (font == g_blit.font)
        return 1;
    // The old sheet goes first, so if the new one cannot be opened the pass has no font, and glyph
    // blits return 0 until another is set.
    ReleaseFontSheet();
    V3DTEXTURE* sheet = font->texture;
    if (sheet->format->code == V3D_FMT_DXT5) {
        g_blit.reader = V3D_OpenTexelReader(sheet, 0);
        if (!g_blit.reader)
            return 0;
    } else {
        void* bits = nullptr;
        int pitch = 0;
        if (!V3D_LockTextureRead(sheet, 0, 0, &bits, &pitch))
            return 0;
        g_blit.sheetBits = static_cast<const uint8_t*>(bits);
        g_blit.sheetPitch = pitch;
    }
    // Set only once the sheet can be read, so a non-null font means that a reader or a lock is
    // held.
    g_blit.font = font;
    // The byte that holds alpha: the first non-zero byte of opaque black in the sheet's format.
    const uint32_t black = V3D_PixelPack(&sheet->format->desc, 0, 0, 0, 255);
    g_blit.alphaByte = 0;
    g_blit.alphaBits = 0;
    // If opaque black packs to 0x8000, byte 0 is zero and byte 1 is 0x80, so alphaByte becomes 1
    // and alphaBits 0x80. Coverage then tests a hard-edged texel without unpacking it.
    for (int i = 0; i < 4; ++i)
        if ((black >> (8 * i)) & 0xFF) {
            g_blit.alphaByte = i < sheet->format->bytesPerPixel ? i : 0;
            g_blit.alphaBits = uint8_t(black >> (8 * i));
            break;
        }
    return 1;
}

void V3D_ResetTextureTextClip() {
    if (!g_blit.active)
        return;
    g_blit.clipWidth = g_blit.target->width;
    g_blit.clipHeight = g_blit.target->height;
}

void V3D_SetTextureTextClip(int width, int height) {
    if (!g_blit.active)
        return;
    // The clip can only narrow the target: on a width of 256, a request for 300 gives 256 and one
    // for -5 gives 0, which draws nothing.
    g_blit.clipWidth = width < 0 ? 0 : width < g_blit.target->width ? width : g_blit.target->width;
    g_blit.clipHeight = height < 0 ? 0 : height < g_blit.target->height ? height : g_blit.target->height;
}

// Reads the colour words at the time of the call, so later changes to them need another call.
// Values are clamped (300 becomes 255, -1 becomes 0), and a null pointer means opaque white.
void V3D_SetTextureTextColor() {
    if (!g_blit.active)
        return;
    const int32_t* w = V3D_SignTextColorWords;
    auto byte = [](int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); };
    g_blit.red = w ? byte(w[0]) : 255;
    g_blit.green = w ? byte(w[1]) : 255;
    g_blit.blue = w ? byte(w[2]) : 255;
    g_blit.alpha = w ? byte(w[3]) : 255;
    // Packed opaque because V3D_BlitGlyph copies this value only at full alpha; a lower alpha is
    // used as a blend weight instead.
    g_blit.packed = V3D_PixelPack(&g_blit.target->format->desc, g_blit.red, g_blit.green, g_blit.blue, 255);
}

void V3D_FillTextureRect(int x, int y, int width, int height, int red, int green, int blue) {
    if (!g_blit.active)
        return;
    const int bpp = g_blit.target->format->bytesPerPixel;
    // Alpha is packed as 0, so in a target with alpha the filled area is transparent until glyphs
    // store their coverage there.
    const uint32_t value = V3D_PixelPack(&g_blit.target->format->desc, red, green, blue, 0);
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int x1 = x + width < g_blit.clipWidth ? x + width : g_blit.clipWidth;
    const int y1 = y + height < g_blit.clipHeight ? y + height : g_blit.clipHeight;
    // An empty column range has to stop here, since a negative x1 - x0 would turn into a huge
    // size_t. An empty row range simply skips the loop.
    if (x1 <= x0)
        return;
    const size_t rowBytes = size_t(x1 - x0) * size_t(bpp);
    // A pixel of at most four bytes is written whole, so every row after the first is a copy of it.
    const uint8_t* first = nullptr;
    for (int row = y0; row < y1; ++row) {
        uint8_t* p = g_blit.bits + ptrdiff_t(row) * g_blit.pitch + ptrdiff_t(x0) * bpp;
        if (value == 0) {
            memset(p, 0, rowBytes);
            continue;
        }
        if (first) {
            memmove(p, first, rowBytes);
            continue;
        }
        if (bpp <= 4)
            first = p;
        for (int col = x0; col < x1; ++col, p += bpp)
            StorePixel(p, bpp, value);
    }
}

// Returns the number of columns left after clipping, or 0 if nothing was drawn. This is not the
// advance, which the caller takes from V3D_GetCharWidth.
int V3D_BlitGlyph(int x, int character, int y) {
    // Characters up to 32 and from 128 up (negative as a signed byte) only advance.
    if (!g_blit.active || !g_blit.font || int8_t(character) <= 32)
        return 0;
    const V3DGLYPH& g = g_blit.font->glyphs[uint8_t(character)];
    const V3DTEXTURE* sheet = g_blit.font->texture;
    x += g.a;
    // Sheet coordinates are fractions of the sheet: 0.25 on a width of 256 is texel 64.
    int sx = int(g.sheetLeft * float(sheet->width)), sy = int(g.sheetTop * float(sheet->height));
    int width = g.b, height = g.cellHeight;
    // Cut to the clip rectangle, moving the source start by the cut, and keep the source on the sheet.
    if (x < 0)
        sx -= x, width += x, x = 0;
    // The coordinate is reset last because both corrections use its negative value: y = -3 with
    // height 20 moves sy down by 3 and leaves height 17 at y = 0.
    if (y < 0)
        sy -= y, height += y, y = 0;
    if (width > g_blit.clipWidth - x)
        width = g_blit.clipWidth - x;
    if (height > g_blit.clipHeight - y)
        height = g_blit.clipHeight - y;
    if (width > sheet->width - sx)
        width = sheet->width - sx;
    if (height > sheet->height - sy)
        height = sheet->height - sy;
    if (width < 1 || height < 1 || sx < 0 || sy < 0)
        return 0;
    const int bpp = g_blit.target->format->bytesPerPixel;
    const V3DPIXELDESC* desc = &g_blit.target->format->desc;
    const int colourAlpha = g_blit.alpha;
    for (int j = 0; j < height; ++j) {
        uint8_t* p = g_blit.bits + ptrdiff_t(y + j) * g_blit.pitch + ptrdiff_t(x) * bpp;
        for (int i = 0; i < width; ++i, p += bpp) {
            const int k = Coverage(sx + i, sy + j);
            if (!k)
                continue;
            if (!g_blit.font->antialiased) {
                if (colourAlpha == 255)
                    StorePixel(p, bpp, g_blit.packed);
                else
                    Blend(p, colourAlpha);
                continue;
            }
            // Coverage 200 at blit alpha 128 gives 100. Full alpha skips the division, which would
            // turn 255 into 254.
            const int weight = colourAlpha < 255 ? k * colourAlpha / 256 : k;
            // With alpha in the target the pixel is replaced and the weight becomes its alpha, so
            // the old colour is lost even under a soft edge. Without alpha the colour is mixed
            // into the pixel at once.
            if (g_blit.hasAlpha)
                StorePixel(p, bpp, V3D_PixelPack(desc, g_blit.red, g_blit.green, g_blit.blue, weight));
            else
                Blend(p, weight);
        }
    }
    return width;
}

// Returns the x after the last character, so runs can be chained across font or colour changes.
// Clipped and undrawable characters still advance, and without a pass or font x comes back
// unchanged.
int V3D_BlitStringN(int x, int y, const char* text, int count) {
    if (!g_blit.active || !g_blit.font || !text)
        return x;
    for (int i = 0; i < count && text[i]; ++i) {
        const uint8_t ch = uint8_t(text[i]);
        V3D_BlitGlyph(x, ch, y);
        x += V3D_GetCharWidth(g_blit.font, ch);
    }
    return x;
}

int V3D_BlitString(int x, int y, const char* text) {
    return V3D_BlitStringN(x, y, text, 0x7FFFFFFF);
}
