/*
 * Creates characters and attaches bolt-ons through one shared table of function pointers, falling
 * back to a plain value-only character when an entry is null. The table is read at each call, so
 * an entry filled in later takes effect from the next call on.
 */
#include "ui/lobby/lobby_character.h"

namespace lobby {

namespace {
CharacterServices g_characters;
}

CharacterServices& CharacterServiceTable() {
    return g_characters;
}

LobbyCharacter* CreateLobbyCharacter(int slot, const char* name, int32_t model, const uint8_t* appearance,
                                     const uint8_t* bodyLayers, double x, double y, double z, double heading) {
    if (g_characters.createCharacter)
        return g_characters.createCharacter(slot, name, model, appearance, bodyLayers, x, y, z, heading);
    // Made with new and handed out as a raw pointer; nothing in these functions frees it.
    auto* character = new LobbyCharacter;
    character->name = name ? name : "";
    character->model = model;
    // A null array leaves the zeros the class starts with; any other pointer must have the full 40
    // or 26 bytes readable.
    if (appearance)
        std::memcpy(character->appearance, appearance, kAppearanceBytes);
    if (bodyLayers)
        std::memcpy(character->bodyLayers, bodyLayers, kBodyLayerBytes);
    character->x = x;
    character->y = y;
    character->z = z;
    character->heading = heading;
    character->slot = slot;
    return character;
}

void AttachBolton(int slot, LobbyCharacter* character, int32_t boltOn) {
    if (!character)
        return;
    if (g_characters.addBolton)
        g_characters.addBolton(slot, character, boltOn);
    else
        character->SetBolton(slot, boltOn);
}

}  // namespace lobby
