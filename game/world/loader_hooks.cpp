#include "game/world/loader_hooks.h"

#include "core/link_table.h"
#include "game/world/texture_streaming.h"

namespace {
LoaderHooks g_loaderHooks;
}

LoaderHooks& LoaderHookTable() { return g_loaderHooks; }
// Both tables whose entries LoaderLinksMissing lists: a streamer entry left behind answered for a later start-up.
void ResetLoaderHooks() {
    g_loaderHooks = LoaderHooks{};
    TextureStreamHookTable() = TextureStreamHooks{};
}

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

const char* const kLoaderNames[] = {
    "LoaderHookTable.addObject",          "LoaderHookTable.addCameraPoint",     "LoaderHookTable.defaultMusic",
    "LoaderHookTable.musicRegion",        "LoaderHookTable.soundEmitter",       "LoaderHookTable.playerUid",
    "LoaderHookTable.createCharacter",    "LoaderHookTable.createVehicleActor", "LoaderHookTable.linkTeamMember",
    "LoaderHookTable.createPlacedObject", "LoaderHookTable.addLobbyObject"};
const char* const kStreamNames[] = {"TextureStreamHookTable.selectTextures", "TextureStreamHookTable.findPalette"};

}  // namespace

int LoaderLinksMissing(const char** names, int capacity) {
    int count = 0;
    count = linktable::Missing(LoaderHookTable(), kLoaderNames, names, capacity, count);
    count = linktable::Missing(TextureStreamHookTable(), kStreamNames, names, capacity, count);
    return count;
}
