// The owner tables of the start-up, frame tick and shutdown.
#include "app/owner_hooks.h"

#include "core/link_table.h"

namespace {
// Keeps one statically stored table of function pointers for each of five areas and hands it out
// by reference, so owners write their entries and the shell calls them through the same object.
// Beside each table stands a list of printable entry names in field order. The missing-entry query
// walks the five pairs in turn with one running count, which lets the shell list what nobody has
// filled in yet. Every field starts as a constant null, so the tables are already usable when
// other files' static initialisers run.
SceneHooks g_scene;
WorldHooks g_world;
UiManagerHooks g_uiManager;
LobbyHooks g_lobby;
PeripheryHooks g_periphery;
}  // namespace

// Returns the table itself, not a copy, so an assignment such as Scene().prepare = f is seen by
// each later call. The accessor does no null check on the entries; the caller tests an entry
// before calling it.
SceneHooks& Scene() {
    return g_scene;
}
// World() and the three accessors after it work like Scene(): a plain reference to static storage,
// valid until the program ends, with no locking.
WorldHooks& World() {
    return g_world;
}
UiManagerHooks& UiManager() {
    return g_uiManager;
}
LobbyHooks& Lobby() {
    return g_lobby;
}
PeripheryHooks& Periphery() {
    return g_periphery;
}

// Assigns a freshly built table over each old one, which sets the entries back to null. The
// objects stay where they are, so references obtained earlier from the accessors remain valid and
// see the cleared entries. A function pointer copied out of a table beforehand is not affected.
void ResetOwnerHooks() {
    g_scene = SceneHooks();
    g_world = WorldHooks();
    g_uiManager = UiManagerHooks();
    g_lobby = LobbyHooks();
    g_periphery = PeripheryHooks();
}

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

// The strings follow the fields of SceneHooks one for one. Position is the sole tie between a
// field and its name, so a field that is added, moved or removed in the header needs the same
// change at the same place here; otherwise a null entry is reported under its neighbour's name.
const char* const kSceneNames[] = {"Scene.clearFrameOverrides",
                                   "Scene.setFrameStagger",
                                   "Scene.startShadowMaps",
                                   "Scene.resetColourEffects",
                                   "Scene.createBatchIndexBuffer",
                                   "Scene.createEffectCommands",
                                   "Scene.createWhiteTexture",
                                   "Scene.setInterfaceWhiteTexture",
                                   "Scene.releaseRenderQueue",
                                   "Scene.releasePassTextures",
                                   "Scene.loadDoorModels",
                                   "Scene.freeDoorModels",
                                   "Scene.prepare",
                                   "Scene.readLighting",
                                   "Scene.shutdown",
                                   "Scene.exists",
                                   "Scene.copyWorldCamera",
                                   "Scene.stepTime",
                                   "Scene.cameraHeight",
                                   "Scene.indoors"};
// Same order as WorldHooks, the longest table. Insert a new name at its field's position rather
// than at the end of a group that merely looks related: update, for instance, stands after
// playerPlaced and well away from step.
const char* const kWorldNames[] = {"World.exists",
                                   "World.step",
                                   "World.updatePlayer",
                                   "World.perFrame",
                                   "World.runWaitingScripts",
                                   "World.clearPlayerFrameValues",
                                   "World.physicsUpdate",
                                   "World.physicsSecondUpdate",
                                   "World.physicsDebugRender",
                                   "World.offlineOrInGame",
                                   "World.listener",
                                   "World.playerHeading",
                                   "World.ambienceRegion",
                                   "World.advanceSkyClock",
                                   "World.playerPlaced",
                                   "World.update",
                                   "World.clearTerrainHardwareValue",
                                   "World.loaderCompletion",
                                   "World.loaderCounters",
                                   "World.startLoaderThread",
                                   "World.requestLoaderStop",
                                   "World.joinLoaderThread",
                                   "World.deleteResourceManager",
                                   "World.deleteAssetCache",
                                   "World.drawLoadingScreen",
                                   "World.openLoadingScreen",
                                   "World.setLoadingStatus",
                                   "World.loadSky",
                                   "World.loadTerrain",
                                   "World.loadTrees",
                                   "World.loadScrub",
                                   "World.loadClutter",
                                   "World.loadThumbnails",
                                   "World.freeThumbnails",
                                   "World.finishWorldLoad",
                                   "World.createTerrainIndexBuffer",
                                   "World.setEngineDistances",
                                   "World.registerSoundNoteHandler",
                                   "World.noteCommandHandler",
                                   "World.freeTerrainObjects",
                                   "World.destroy",
                                   "World.createVehiclePool",
                                   "World.destroyVehiclePool",
                                   "World.installSoundCallbacks"};
// Same order as UiManagerHooks. The prefix is the accessor's name, so a reported string reads like
// the expression that reaches the entry, without the parentheses.
const char* const kUiManagerNames[] = {"UiManager.exists",
                                       "UiManager.updateHud",
                                       "UiManager.updateWindows",
                                       "UiManager.updateWorld",
                                       "UiManager.resolveWorldDrops",
                                       "UiManager.interfaceVisible",
                                       "UiManager.flashInit",
                                       "UiManager.flashShutdown",
                                       "UiManager.flashReleaseMovieDef",
                                       "UiManager.flashAdvanceAndRender",
                                       "UiManager.postSystemLine",
                                       "UiManager.photoMode",
                                       "UiManager.openTwoFieldPrompt",
                                       "UiManager.startMenuCommand"};
// Laid out three to a row, but still read in sequence along the rows as LobbyHooks declares them:
// the sixth string, Lobby.timeouts, belongs to the sixth field.
const char* const kLobbyNames[] = {"Lobby.startLogin",     "Lobby.showLoginScreen", "Lobby.releaseScreens",
                                   "Lobby.drawModalGlyph", "Lobby.update",          "Lobby.timeouts",
                                   "Lobby.startMiniGames", "Lobby.stopMiniGames"};
// Read along the rows, not down the columns, in the order of PeripheryHooks.
const char* const kPeripheryNames[] = {
    "Periphery.setStreamBufferSize", "Periphery.joystickInit",  "Periphery.joystickShutdown",
    "Periphery.joystickPoll",        "Periphery.browserInit",   "Periphery.browserShutdown",
    "Periphery.streamsRestart",      "Periphery.streamsUpdate", "Periphery.streamsShutdown",
    "Periphery.debugPipeCommands",   "Periphery.voiceUpdate",   "Periphery.voiceChannel2Active",
    "Periphery.voiceListener"};

}  // namespace

// The result can exceed capacity, so a caller that prints the list must stop at the smaller of the
// two. The strings handed out are literals from the lists above; they outlive the call and are not
// to be freed.
int OwnerHooksMissing(const char** names, int capacity) {
    int count = 0;
    // Each call takes the count so far and returns it increased, so the next table's names follow
    // on from the last. With 2 null entries in the scene table and 3 in the world table, the
    // second call starts at 2 and returns 5; with a capacity of 4, four names are stored and the
    // count is still 5.
    count = linktable::Missing(g_scene, kSceneNames, names, capacity, count);
    count = linktable::Missing(g_world, kWorldNames, names, capacity, count);
    count = linktable::Missing(g_uiManager, kUiManagerNames, names, capacity, count);
    count = linktable::Missing(g_lobby, kLobbyNames, names, capacity, count);
    count = linktable::Missing(g_periphery, kPeripheryNames, names, capacity, count);
    return count;
}
