// Window skins and colours: the skin palette pair of the in-game UI library and the packed colours the windows draw
// with. The skin set itself ("wnd.ini") is loaded by the UI manager (UIMgr::LoadSkin). Main thread only.
#pragma once

#include <cstdint>

// The palette pair of the UI material library (SkinPalettes) and its colour reads are the entities' helpers.
#include "game/entities/actor_utils.h"

// The pair the shell gives (either may be null).
SkinPalettes CurrentSkinPalettes();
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
