// What the font sources share: font record allocation and freeing, the sheet formats and the white block.
#pragma once

#include <cstdint>
#include <string>

struct V3DFONT;
struct V3DFORMAT;
struct V3DTEXTURE;

// A zeroed font record from the allocation hooks, or null.
V3DFONT* V3D_AllocFontRecord();
// Releases the sheet, frees the kerning pairs and the record.
void V3D_DestroyFontRecord(V3DFONT* font);
// The first supported sheet format for the font kind: fromFile chooses the file order for antialiased sheets.
const V3DFORMAT* V3D_ChooseFontFormat(int antialiased, int fromFile);
// Writes the 4 x 4 opaque white block into the bottom-right corner of locked level-0 bits.
void V3D_WriteWhiteBlock(V3DTEXTURE* sheet, void* bits, int pitch);
// What the rasteriser would draw a font of the face, size and kind from, as a key (the rasteriser's source of the
// face, the size, the kind and the sheet format): fonts of equal keys are the same glyphs on the same sheet. Empty
// when the rasteriser cannot tell or no sheet format fits.
std::string V3D_RasterFontSource(const char* faceName, int size, int antialiased);
// Whether a character gets a cell on a sheet (33-255 except 129, 141-144, 157, 158 and 160).
bool V3D_IsCellCharacter(int character);
