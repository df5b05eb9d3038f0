// The glyph rasteriser stand-in: faces opened by name, pixel height and style; text metrics, ABC widths, character
// widths, text extents and kerning pairs; one character drawn hard-edged, white on black, into a caller's 32-bit
// buffer. Characters are Windows-1252 bytes. Backends are chosen by name: "freetype" (the default) and "fake" (solid
// boxes for tests). Main thread only.
#pragma once

#include <cstdint>

namespace fonts {

struct TextMetrics {
    int32_t height;  // ascent + descent
    int32_t ascent;
    int32_t descent;
    int32_t internalLeading;
    int32_t externalLeading;
    int32_t aveCharWidth;
    int32_t maxCharWidth;
};

// Space before the glyph's black box, the box's width and the space after it (a + b + c is the advance).
struct AbcWidth {
    int32_t a;
    int32_t b;
    int32_t c;
};

// A rectangle of buffer pixels, right and bottom exclusive; empty when right <= left or bottom <= top.
struct PixelBox {
    int32_t left, top, right, bottom;
};

// A glyph's 1-bit coverage: rows of pitch bytes, the most significant bit the leftmost pixel. Drawn by DrawChar at
// (penX, baseline), its top-left pixel lands at (penX + left, baseline - top); a set bit is a white pixel.
struct GlyphMask {
    const uint8_t* bits;
    int32_t pitch, left, top, width, rows;
};

struct KerningPair {
    uint16_t first;
    uint16_t second;
    int32_t amount;
};

class Face {
public:
    virtual ~Face() = default;
    virtual void GetTextMetrics(TextMetrics* out) = 0;
    // False when the character has no widths of this kind (the caller then tries the next way).
    virtual bool GetAbcWidths(uint8_t character, AbcWidth* out) = 0;
    virtual bool GetCharWidth(uint8_t character, int32_t* width) = 0;
    virtual bool GetTextExtent(const uint8_t* text, int count, int32_t* width, int32_t* height) = 0;
    // Writes up to max pairs (out may be null) and returns the number of pairs the face has.
    virtual int GetKerningPairs(KerningPair* out, int max) = 0;
    // Draws the character with its origin at (penX, baseline) in white (0x00FFFFFF) over what is there, clipped to
    // the width x height buffer (pitch in pixels). False when the character cannot be drawn. With drawn given, it
    // gets a box inside the buffer that holds every pixel the call wrote (empty when none), so that a caller reusing
    // the buffer need only clear that.
    virtual bool DrawChar(uint8_t character, uint32_t* pixels, int width, int height, int pitch, int penX, int baseline,
                          PixelBox* drawn) = 0;
    // The mask DrawChar draws for the character (empty when it draws nothing), valid while the face is open; false
    // when the face keeps no masks, so that callers draw with DrawChar instead.
    virtual bool GetGlyphMask(uint8_t character, GlyphMask* out) {
        (void)character;
        (void)out;
        return false;
    }
};

struct Backend {
    const char* name;
    // A face, or null when none can be made. The face name carries no style words.
    Face* (*open)(const char* face, int pixelHeight, bool bold, bool italic);
};

// The backend table, ended by a row whose name is null.
const Backend* Backends();
// False (selection unchanged) for an unknown name. "freetype" is selected at start.
bool SelectBackend(const char* name);
const char* SelectedBackend();
// A face of the selected backend, or null. Close it with CloseFace.
Face* OpenFace(const char* name, int pixelHeight, bool bold, bool italic);
void CloseFace(Face* face);

// The Unicode code point of a Windows-1252 byte (bytes the code page leaves undefined map to themselves).
uint32_t Cp1252ToUnicode(uint8_t character);
// a * b / c rounded half away from zero, in 64 bits; -1 when c is 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);
// The font file that stands in for a face name (the face table), bold choosing the bold file.
const char* FontFileFor(const char* face, bool bold);
// The file of the family with the face's own advance widths (Arial's twin), or null for a face without one.
const char* MetricTwinFileFor(const char* face, bool bold);

}  // namespace fonts
