// Window skins and colours: the skin palette pair of the in-game UI library and the packed colours the windows draw
// with. The skin set itself ("wnd.ini") is loaded by the UI manager (UIMgr::LoadSkin). Main thread only.
#pragma once

#include <cstdint>

struct V3DPALETTE;

// The "default" palette (entries 0-255) and the "extended" one (entries from 256 on) of the UI material library.
struct SkinPalettes {
    V3DPALETTE* main = nullptr;
    V3DPALETTE* extended = nullptr;
};

// The pair the shell gives (either may be null).
SkinPalettes CurrentSkinPalettes();

// An entry packed as red in the lowest byte, then green, blue and alpha; opaque white for a missing palette or entry.
uint32_t GetSkinPaletteColorPacked(int32_t index, const SkinPalettes& palettes);
// The same entry as four bytes (red, green, blue, alpha).
void GetSkinPaletteColor(int32_t index, const SkinPalettes& palettes, uint8_t rgba[4]);
// Sets an entry from a packed colour (red lowest) or from red, green and blue (opaque); entries above 255 are the
// extended palette's. Nothing for a missing palette or an index outside both.
void SetSkinPaletteColor(const SkinPalettes& palettes, int32_t index, uint32_t packedRgba);
void SetSkinPaletteColorRGBA(const SkinPalettes& palettes, int32_t index, int32_t red, int32_t green, int32_t blue);

// The skin colour keys of section "Colors" in the order they are applied, with their palette entries.
struct SkinColourKey {
    const char* key;
    int32_t entry;
};
extern const SkinColourKey kSkinColourKeys[9];
