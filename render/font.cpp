// Bitmap fonts: the open-font list and its keys, drawing text in four directions, measuring and the text colour.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "render/draw2d_local.h"
#include "render/font_local.h"
#include "render/render_local.h"
#include "render/texture_manager.h"
#include "render/v3d_2d.h"
#include "render/v3d_font.h"

namespace {

// The key composed last by V3D_FindOpenFont ("Arial_20_a"); the loader and V3D_AddOpenFont read it.
char g_fontKey[256];
// Open fonts: name = key, value = open count, data = the font.
V3DLIST* g_openFonts = nullptr;
VFDIR* g_fontArchive = nullptr;
uint32_t g_textColor = 0xFFFFFFFFu;

// The rasterised open fonts with what each was drawn from (V3D_RasterFontSource): a face name new to the list whose
// source matches one of them shares its sheet and copies its metrics instead of being rasterised again. An entry
// leaves with its font.
std::vector<std::pair<std::string, V3DFONT*>> g_rasterSources;

void ForgetRasterSource(const V3DFONT* font) {
    std::erase_if(g_rasterSources, [font](const auto& entry) { return entry.second == font; });
}

// A new record with the metrics, kerning pairs and a reference to the sheet of an open font; null on failure.
V3DFONT* ShareRasterFont(const std::string& source) {
    const V3DFONT* from = nullptr;
    for (const auto& [key, font] : g_rasterSources)
        if (key == source) {
            from = font;
            break;
        }
    if (!from)
        return nullptr;
    V3DFONT* font = V3D_AllocFontRecord();
    if (!font)
        return nullptr;
    V3DKERNPAIR* pairs = nullptr;
    if (from->kerningCount > 0 && from->kerningPairs) {
        pairs = static_cast<V3DKERNPAIR*>(V3D_Malloc(sizeof(V3DKERNPAIR) * size_t(from->kerningCount)));
        if (!pairs) {
            V3D_DestroyFontRecord(font);
            return nullptr;
        }
        memcpy(pairs, from->kerningPairs, sizeof(V3DKERNPAIR) * size_t(from->kerningCount));
    }
    *font = *from;
    font->kerningPairs = pairs;
    font->kerningCount = pairs ? from->kerningCount : 0;
    V3D_AddTextureRef(font->texture);
    return font;
}

V3DLISTNODE* NodeOf(const V3DFONT* font) {
    for (V3DLISTNODE* n = g_openFonts ? g_openFonts->head : nullptr; n; n = n->next)
        if (n->data == font)
            return n;
    return nullptr;
}

void RemoveNode(V3DLISTNODE* node) {
    ForgetRasterSource(static_cast<const V3DFONT*>(node->data));
    V3D_DestroyFontRecord(static_cast<V3DFONT*>(node->data));
    V3D_ListRemoveNode(g_openFonts, node);
    if (g_openFonts->count == 0) {
        V3D_ListDestroy(g_openFonts);
        g_openFonts = nullptr;
    }
}

int TextRed() {
    return int((g_textColor >> 16) & 255);
}
int TextGreen() {
    return int((g_textColor >> 8) & 255);
}
int TextBlue() {
    return int(g_textColor & 255);
}
int TextAlpha() {
    return int(g_textColor >> 24);
}

// One glyph in a direction, advancing the running coordinate p; q is the fixed one. lineOffset is what turn 3 adds
// to q (the line height for text, 0 for the asterisk).
void DrawTurnedGlyph(int turn, V3DFONT* font, uint8_t ch, int& p, int q, float z, int lineOffset) {
    const V3DGLYPH& g = font->glyphs[ch];
    const bool forward = turn < 2;
    p += forward ? g.a : -g.a;
    if (ch != 32) {
        int l = 0, t = 0, r = 0, b = 0;
        switch (turn) {
            case 0:
                l = p, t = q, r = p + g.b, b = q + g.cellHeight;
                break;
            case 1:
                l = q - g.cellHeight, t = p, r = q, b = p + g.b;
                break;
            case 2:
                l = p - g.b, t = q, r = p, b = q + g.cellHeight;
                break;
            default:
                l = q + lineOffset, t = p - g.b, r = q + lineOffset + g.cellHeight, b = p;
                break;
        }
        V3D_DrawTexturedQuadRotated(font->texture, l, t, r, b, g.sheetLeft, g.sheetTop, g.sheetRight, g.sheetBottom, z,
                                    TextRed(), TextGreen(), TextBlue(), TextAlpha(), turn);
    }
    p += forward ? g.b + g.c : -(g.b + g.c);
}

}  // namespace

// ---- Records --------------------------------------------------------------------------------------------------------

V3DFONT* V3D_AllocFontRecord() {
    auto* font = static_cast<V3DFONT*>(V3D_Malloc(sizeof(V3DFONT)));
    if (font)
        memset(font, 0, sizeof *font);
    return font;
}

void V3D_DestroyFontRecord(V3DFONT* font) {
    if (!font)
        return;
    if (font->texture)
        V3D_ReleaseTexture(font->texture);
    V3D_Free(font->kerningPairs);
    V3D_Free(font);
}

// ---- Open-font list -------------------------------------------------------------------------------------------------

V3DFONT* V3D_FindOpenFont(const char* face, int size, int antialiased) {
    snprintf(g_fontKey, sizeof g_fontKey, "%s_%d%s", face ? face : "", size, antialiased ? "_a" : "");
    for (V3DLISTNODE* n = g_openFonts ? g_openFonts->head : nullptr; n; n = n->next)
        if (n->name && strcmp(n->name, g_fontKey) == 0) {
            ++n->value;
            return static_cast<V3DFONT*>(n->data);
        }
    return nullptr;
}

const char* V3D_GetFontKey() {
    return g_fontKey;
}

void V3D_AddOpenFont(V3DFONT* font) {
    if (!font)
        return;
    if (!g_openFonts && !(g_openFonts = V3D_ListCreate()))
        return;
    V3D_ListAddHead(g_openFonts, g_fontKey, 1, font);
}

V3DFONT* V3D_OpenFont(const char* face, int size, int antialiased) {
    if (!face)
        return nullptr;
    if (V3DFONT* open = V3D_FindOpenFont(face, size, antialiased))
        return open;
    V3DFONT* font = nullptr;
    if (g_fontArchive) {
        font = V3D_LoadFontFile(g_fontArchive);
    } else if (VFDIR* collection = VF_OpenDir("fonts.vfc")) {
        // Mounted for this one load.
        font = V3D_LoadFontFile(collection);
        VF_CloseDir(collection);
    }
    // A face drawn from the same files at the same size as an open font is that font again: its sheet is shared.
    std::string source;
    if (!font) {
        source = V3D_RasterFontSource(face, size, antialiased);
        if (!source.empty())
            font = ShareRasterFont(source);
    }
    if (!font)
        font = antialiased ? V3D_CreateFontAntialiased(face, size) : V3D_CreateFont(face, size);
    if (!font)
        return nullptr;
    // The rasterisers and the loader may have composed nothing else in between, but rebuild the key to be sure.
    snprintf(g_fontKey, sizeof g_fontKey, "%s_%d%s", face, size, antialiased ? "_a" : "");
    V3D_AddOpenFont(font);
    if (!NodeOf(font)) {  // the list could not take it
        V3D_DestroyFontRecord(font);
        return nullptr;
    }
    if (!source.empty())
        g_rasterSources.emplace_back(std::move(source), font);
    return font;
}

int V3D_ReleaseFont(V3DFONT* font) {
    V3DLISTNODE* node = font ? NodeOf(font) : nullptr;
    if (!node)
        return 0;
    if (--node->value <= 0)
        RemoveNode(node);
    return 1;
}

void V3D_FreeFont(V3DFONT* font) {
    if (font && !V3D_ReleaseFont(font))
        V3D_DestroyFontRecord(font);
}

void V3D_CloseAllFonts() {
    while (g_openFonts && g_openFonts->head)
        RemoveNode(g_openFonts->head);
}

void V3D_SetFontArchive(VFDIR* archive) {
    g_fontArchive = archive;
}
VFDIR* V3D_GetFontArchive() {
    return g_fontArchive;
}

int V3D_GetFontHeight(const V3DFONT* font) {
    return font ? font->lineHeight : 0;
}
int V3D_GetFontAscent(const V3DFONT* font) {
    return font ? font->ascent : 0;
}
int V3D_IsFontCompressed(const V3DFONT* font) {
    return font && font->texture && font->texture->format && font->texture->format->code == V3D_FMT_DXT5 ? 1 : 0;
}
const V3DFORMAT* V3D_GetFontFormat(const V3DFONT* font) {
    return font && font->texture ? font->texture->format : nullptr;
}

// ---- Colour ---------------------------------------------------------------------------------------------------------

void V3D_SetTextColor(uint32_t argb) {
    g_textColor = argb;
}
uint32_t V3D_GetTextColor() {
    return g_textColor;
}
void V3D_SetTextColorRGBA(int red, int green, int blue, int alpha) {
    g_textColor = (uint32_t(alpha & 255) << 24) | (uint32_t(red & 255) << 16) | (uint32_t(green & 255) << 8) |
                  uint32_t(blue & 255);
}
void V3D_GetTextColorRGBA(int* red, int* green, int* blue, int* alpha) {
    if (red)
        *red = TextRed();
    if (green)
        *green = TextGreen();
    if (blue)
        *blue = TextBlue();
    if (alpha)
        *alpha = TextAlpha();
}

// ---- Drawing --------------------------------------------------------------------------------------------------------

void V3D_DrawStringN(V3DFONT* font, int x, int y, float z, const char* text, int count) {
    if (!font || !text || !font->texture)
        return;
    if (!V3D_HasContext())
        return;
    // The clip area cannot change while the run is drawn: looked up once. The cells go to the batch in runs, so it
    // is reserved once per run rather than once per character.
    const V3DCLIPAREA area = V3D_ActiveClipArea();
    constexpr int kRun = 64;
    V3DQUAD2D cells[kRun];
    int n = 0;
    for (int i = 0; i < count && text[i]; ++i) {
        const uint8_t ch = uint8_t(text[i]);
        const V3DGLYPH& glyph = font->glyphs[ch];
        x += glyph.a;
        if (ch != 32) {
            cells[n++] = V3DQUAD2D{float(x),        float(y),       float(x + glyph.b), float(y + glyph.cellHeight),
                                   glyph.sheetLeft, glyph.sheetTop, glyph.sheetRight,   glyph.sheetBottom};
            if (n == kRun) {
                V3D_DrawQuadsInArea(font->texture, area, cells, n, z, g_textColor);
                n = 0;
            }
        }
        x += glyph.b + glyph.c;
    }
    V3D_DrawQuadsInArea(font->texture, area, cells, n, z, g_textColor);
}

void V3D_DrawString(V3DFONT* font, int x, int y, float z, const char* text) {
    V3D_DrawStringN(font, x, y, z, text, 0x7FFFFFFF);
}

void V3D_DrawChar(V3DFONT* font, int character, int x, int y, float z) {
    const char text[2] = {char(character), 0};
    V3D_DrawStringN(font, x, y, z, text, 1);
}

void V3D_DrawStringTurned(int turn, V3DFONT* font, int x, int y, float z, const char* text, int count) {
    if (!font || !text || !font->texture || turn < 0 || turn > 3)
        return;
    int p = (turn == 0 || turn == 2) ? x : y;
    const int q = (turn == 0 || turn == 2) ? y : x;
    for (int i = 0; i < count && text[i]; ++i)
        DrawTurnedGlyph(turn, font, uint8_t(text[i]), p, q, z, font->lineHeight);
}

void V3D_DrawAsterisk(int turn, V3DFONT* font, int x, int y, float z) {
    if (!font || !font->texture || turn < 0 || turn > 3)
        return;
    int p = (turn == 0 || turn == 2) ? x : y;
    const int q = (turn == 0 || turn == 2) ? y : x;
    DrawTurnedGlyph(turn, font, '*', p, q, z, 0);
}

void V3D_DrawStringUp(const char* text, V3DFONT* font, int x, int y, float z) {
    V3D_DrawStringTurned(3, font, x, y, z, text, 0x7FFFFFFF);
}

// ---- Measuring ------------------------------------------------------------------------------------------------------

int V3D_GetCharWidth(const V3DFONT* font, int character) {
    if (!font)
        return 0;
    const V3DGLYPH& g = font->glyphs[uint8_t(character)];
    return g.a + g.b + g.c;
}

int V3D_GetSubstringWidth(const char* text, const V3DFONT* font, int start, int count) {
    if (!text || !font || start < 0 || start >= int(strlen(text)))
        return 0;
    int width = 0;
    for (int i = start; i - start < count && text[i]; ++i)
        width += V3D_GetCharWidth(font, uint8_t(text[i]));
    return width;
}

int V3D_GetStringWidth(const char* text, const V3DFONT* font) {
    if (!text || !font)
        return 0;
    int width = 0;
    for (const char* c = text; *c; ++c)
        width += V3D_GetCharWidth(font, uint8_t(*c));
    return width;
}

int V3D_GetFittingChars(const char* text, const V3DFONT* font, int width) {
    if (!text || !font)
        return 0;
    int used = 0, n = 0;
    for (; text[n]; ++n) {
        used += V3D_GetCharWidth(font, uint8_t(text[n]));
        if (used > width)
            break;
    }
    return n;
}
