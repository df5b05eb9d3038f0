// The asset cache's hook tables and the list of entries still null.
#include "game/world/asset_hooks.h"

#include "core/link_table.h"

namespace {

// These four tables are the only state here. Their entries start as null through the member
// initialisers and are filled and called through the references returned below.
AssetShell g_shell;
LevelLoader g_levels;
PhysicsPreload g_physics;
AssetOwners g_owners;

using linktable::Missing;

// The names stand in the order in which the struct declares its entries, one name for each. An
// entry added to the struct needs its name at the same place here; the same holds for the three
// lists below.
const char* const kShellNames[] = {"AssetShell.dataDir",
                                   "AssetShell.dataArchivePath",
                                   "AssetShell.uiLibrary",
                                   "AssetShell.uiFormats",
                                   "AssetShell.configLoaded",
                                   "AssetShell.configInt",
                                   "AssetShell.tracerProjectileId",
                                   "AssetShell.combatAnimationsEnabled",
                                   "AssetShell.loadEmotes",
                                   "AssetShell.drawScreen",
                                   "AssetShell.mainFont",
                                   "AssetShell.screenSize",
                                   "AssetShell.stopAllSounds",
                                   "AssetShell.flashRunning",
                                   "AssetShell.flashPreload",
                                   "AssetShell.flashStopAll",
                                   "AssetShell.skinColour",
                                   "AssetShell.bodyHairTints"};
const char* const kLevelNames[] = {"LevelLoader.loadPack", "LevelLoader.destroyPack", "LevelLoader.load",
                                   "LevelLoader.free",     "LevelLoader.refCount",    "LevelLoader.setDistance"};
const char* const kPhysicsNames[] = {"PhysicsPreload.isInitialized", "PhysicsPreload.loadRagdoll",
                                     "PhysicsPreload.loadPreloaded", "PhysicsPreload.findLevel",
                                     "PhysicsPreload.loadLevel"};
const char* const kOwnerNames[] = {
    "AssetOwners.createTextFonts",    "AssetOwners.deleteTextFonts",   "AssetOwners.loadWeaponTypes",
    "AssetOwners.deleteStaticTrees",  "AssetOwners.deleteAreaVolumes", "AssetOwners.clearRemovalQueue",
    "AssetOwners.outstandingObjects", "AssetOwners.playerActorId",     "AssetOwners.charSelectExists",
    "AssetOwners.loadVehicleDef",     "AssetOwners.freeVehicleDef"};

}  // namespace

// Returns the live table, not a copy, so an entry assigned through the reference is seen by the
// next caller.
AssetShell& AssetShellHooks() {
    return g_shell;
}
LevelLoader& LevelLoaderHooks() {
    return g_levels;
}
PhysicsPreload& PhysicsPreloadHooks() {
    return g_physics;
}
AssetOwners& AssetOwnerHooks() {
    return g_owners;
}

void ResetAssetHooks() {
    // Assigns a default table over the old contents. The object itself stays in place, so
    // references taken earlier remain valid and now show null entries.
    g_shell = AssetShell();
    g_levels = LevelLoader();
    g_physics = PhysicsPreload();
    g_owners = AssetOwners();
}

int AssetHooksMissing(const char** names, int capacity) {
    // The running count is passed from table to table, so names continue where the previous table
    // stopped. With all tables empty the result is 18 + 6 + 5 + 11 = 40, which may exceed
    // capacity; callers must not read more than capacity names.
    int count = Missing(g_shell, kShellNames, names, capacity, 0);
    count = Missing(g_levels, kLevelNames, names, capacity, count);
    count = Missing(g_physics, kPhysicsNames, names, capacity, count);
    return Missing(g_owners, kOwnerNames, names, capacity, count);
}
