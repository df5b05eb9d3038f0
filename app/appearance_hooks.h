// The account's character records and the player's look: the character selection refilled from the records, the
// player's look stored back on the way out of the world, the head panel on the player in the world, and the
// appearance sources of the creator and the asset cache (the UI library's layer lists and palettes).
#pragma once

#include <cstdint>

struct V3DLTF;
struct V3DMATLIB;

// Fills WorldEntry's character-record entries, the head panel's window, load and update, the appearance sources,
// the body-hair tint count and the player's gender value.
void RegisterAppearanceHooks();

// The layered texture of that name in the UI libraries (the game's, else the lobby's, else the interface library);
// null when none has it.
V3DLTF* FindUiLayerTexture(const char* name);
