// Bitmap fonts: the font record, the open-font list with its keys and counts, text drawing in four directions,
// measuring, the text colour, text blitted into textures on the processor, and the font sources (".fnt"/".tga" pairs
// from the font archive, or glyphs rasterised by the platform's glyph rasteriser). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct V3DTEXTURE;
struct V3DFORMAT;
struct VFDIR;

// One glyph: 32 bytes, also the record of the ".fnt" file.
struct V3DGLYPH {
    int32_t a;                                           // space before the glyph, pixels
    int32_t c;                                           // space after it
    int32_t b;                                           // width of the glyph's cell
    int32_t cellHeight;                                  // height of the cell
    float sheetLeft, sheetTop, sheetRight, sheetBottom;  // the cell on the sheet, 0-1
};

struct V3DKERNPAIR {
    uint16_t first;
    uint16_t second;
    int32_t amount;
};

struct V3DFONT {
    V3DTEXTURE* texture;  // the glyph sheet (V3D_TEX_WHITETEXEL)
    V3DGLYPH glyphs[256];
    int32_t lineHeight;
    int32_t ascent;
    int32_t size;  // points asked for
    int32_t antialiased;
    int32_t kerningCount;
    V3DKERNPAIR* kerningPairs;  // kept with the font and saved with it; drawing does not apply them
    int32_t loaderWord;
};

// ---- Open-font list -------------------------------------------------------------------------------------------------
// The font, opened or shared: the open list, then the font archive's pair, then the rasteriser. Null on failure.
V3DFONT* V3D_OpenFont(const char* face, int size, int antialiased);
// Composes the key ("Arial_20_a") into the process-wide key buffer; the open font under it with its count raised, or
// null.
V3DFONT* V3D_FindOpenFont(const char* face, int size, int antialiased);
// The key composed last.
const char* V3D_GetFontKey();
// Enters the font at the head of the list under the current key with count 1.
void V3D_AddOpenFont(V3DFONT* font);
// Drops one count; at 0 frees the font. 1 when the font was in the list, else 0.
int V3D_ReleaseFont(V3DFONT* font);
// V3D_ReleaseFont; a font not in the list is freed outright.
void V3D_FreeFont(V3DFONT* font);
void V3D_CloseAllFonts();
// Makes the mounted archive the font archive (null: "fonts.vfc" is mounted for each load). The archive stays the
// caller's.
void V3D_SetFontArchive(VFDIR* archive);
VFDIR* V3D_GetFontArchive();
int V3D_GetFontHeight(const V3DFONT* font);
int V3D_GetFontAscent(const V3DFONT* font);
int V3D_IsFontCompressed(const V3DFONT* font);
const V3DFORMAT* V3D_GetFontFormat(const V3DFONT* font);

// ---- Text colour and drawing ----------------------------------------------------------------------------------------
void V3D_SetTextColor(uint32_t argb);
uint32_t V3D_GetTextColor();
void V3D_SetTextColorRGBA(int red, int green, int blue, int alpha);
void V3D_GetTextColorRGBA(int* red, int* green, int* blue, int* alpha);
void V3D_DrawString(V3DFONT* font, int x, int y, float z, const char* text);
void V3D_DrawStringN(V3DFONT* font, int x, int y, float z, const char* text, int count);
void V3D_DrawChar(V3DFONT* font, int character, int x, int y, float z);
// Turn 0 left to right, 1 downwards, 2 right to left upside down, 3 upwards.
void V3D_DrawAsterisk(int turn, V3DFONT* font, int x, int y, float z);
void V3D_DrawStringTurned(int turn, V3DFONT* font, int x, int y, float z, const char* text, int count);
void V3D_DrawStringUp(const char* text, V3DFONT* font, int x, int y, float z);
int V3D_GetStringWidth(const char* text, const V3DFONT* font);
int V3D_GetSubstringWidth(const char* text, const V3DFONT* font, int start, int count);
int V3D_GetFittingChars(const char* text, const V3DFONT* font, int width);

// ---- Text into a texture --------------------------------------------------------------------------------------------
int V3D_BeginTextureText(V3DTEXTURE* target);
void V3D_EndTextureText();
int V3D_SetTextureTextFont(V3DFONT* font);
void V3D_ResetTextureTextClip();
void V3D_SetTextureTextClip(int width, int height);
// Packs the sign text renderer's four colour words (red, green, blue, alpha) as the blit colour.
void V3D_SetTextureTextColor();
void V3D_FillTextureRect(int x, int y, int width, int height, int red, int green, int blue);
// Blits one glyph with its cell's left edge at x + a; returns the clipped extent written (0 when nothing).
int V3D_BlitGlyph(int x, int character, int y);
// Blit text advancing by a + b + c; returns the pen's end x.
int V3D_BlitString(int x, int y, const char* text);
int V3D_BlitStringN(int x, int y, const char* text, int count);
// The sign text renderer's colour words (red, green, blue, alpha, 0-255), owned by it; null: opaque white.
extern const int32_t* V3D_SignTextColorWords;

// ---- Font sources ---------------------------------------------------------------------------------------------------
// The font named by the current key from the archive, or null.
V3DFONT* V3D_LoadFontFile(VFDIR* archive);
// A font rasterised at eight times the size and averaged, or null.
V3DFONT* V3D_CreateFontAntialiased(const char* face, int size);
// A hard-edged font rasterised at the size, or null.
V3DFONT* V3D_CreateFont(const char* face, int size);
// Writes base + "_<size>" (+ "_a") + ".tga" and ".fnt"; 1 on success.
int V3D_SaveFont(const V3DFONT* font, const char* basePath);
// Parses ".fnt" bytes into a new font record without a sheet; null (logged) for bytes that are cut short or hold a
// pair count, width or cell outside what the file can carry. The file loader goes through this.
V3DFONT* V3D_ReadFontRecord(const uint8_t* data, size_t size);
// The width of a character in the font (a + b + c), for the key-text helpers.
int V3D_GetCharWidth(const V3DFONT* font, int character);
