/*
 * Holds three tables of callable entries through which the login flow reaches the rest of the
 * application without linking to it directly. The accessors hand out mutable references to single
 * file-local instances, so whoever fills an entry and whoever calls it share the same state.
 * Entries may be unset, and the login flow tests an entry before calling it. The name arrays
 * further down pair each table with readable names, and the last function runs all three tables
 * through one check with a single running count.
 */
#include "app/login_hooks.h"

#include "core/link_table.h"

namespace {

// Plain globals without a lock, which fits the main-thread-only rule of the login flow.
LoginServices g_login;
WorldEntryServices g_worldEntry;
KeyEditorHandlers g_keyEditor;

}  // namespace

// An unset entry changes what the caller does: without messageBox, the login flow's ShowDialog
// falls back to ConfirmDialog.
LoginServices& LoginHooks() {
    return g_login;
}

// When worldExists is unset, OnConnectionLost takes it that there is no world and follows the
// lobby path.
WorldEntryServices& WorldEntry() {
    return g_worldEntry;
}

KeyEditorHandlers& KeyEditor() {
    return g_keyEditor;
}

// Assigns fresh values into the same objects, so references obtained earlier stay valid but see
// the default entries. All installed entries are lost together and have to be filled again before
// use.
void ResetLoginHooks() {
    g_login = LoginServices();
    g_worldEntry = WorldEntryServices();
    g_keyEditor = KeyEditorHandlers();
}

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

// The check gets just the table and this array, with no member names, so keep the order in step
// with the fields of LoginServices. A name added, dropped or moved on one side alone would report
// the wrong entry.
const char* const kLoginNames[] = {
    "LoginHooks.lobbyMovieExists", "LoginHooks.setLobbyVariable",  "LoginHooks.releaseLobbyMovie",
    "LoginHooks.playUISound",      "LoginHooks.messageBox",        "LoginHooks.callMovies",
    "LoginHooks.loadingStatus",    "LoginHooks.loadGameUI",        "LoginHooks.loadLobbyWorld",
    "LoginHooks.drawLobbyLoading", "LoginHooks.openMarketplace",   "LoginHooks.social",
    "LoginHooks.mailManager",      "LoginHooks.worldEntryProgress"};
const char* const kWorldEntryNames[] = {"WorldEntry.worldExists",
                                        "WorldEntry.uiManagerExists",
                                        "WorldEntry.createWorldAndUi",
                                        "WorldEntry.showWorldGlyph",
                                        "WorldEntry.resetResourceManager",
                                        "WorldEntry.resetAssetCache",
                                        "WorldEntry.setPlayerCharacter",
                                        "WorldEntry.stopLobbyMusic",
                                        "WorldEntry.freeLobbyPack",
                                        "WorldEntry.releaseTeamActors",
                                        "WorldEntry.releasePendingRemovals",
                                        "WorldEntry.restartPhysics",
                                        "WorldEntry.updateSceneOnce",
                                        "WorldEntry.uiResetLists",
                                        "WorldEntry.playerAdminOrGuildMember",
                                        "WorldEntry.setFarViewDistance",
                                        "WorldEntry.chatCommand",
                                        "WorldEntry.guildNotificationsOff",
                                        "WorldEntry.achievementNotificationsOff",
                                        "WorldEntry.joinChatChannel",
                                        "WorldEntry.enableVoice",
                                        "WorldEntry.firstEntryHud",
                                        "WorldEntry.refreshVegetation",
                                        "WorldEntry.markWater",
                                        "WorldEntry.whoLevelRange",
                                        "WorldEntry.copyBackBuffer",
                                        "WorldEntry.clearUiFade",
                                        "WorldEntry.setFlyStance",
                                        "WorldEntry.placePlayer",
                                        "WorldEntry.stopMusicAndArea",
                                        "WorldEntry.voiceLogout",
                                        "WorldEntry.addMessageWindowLine",
                                        "WorldEntry.voiceShutdown",
                                        "WorldEntry.flashlightOff",
                                        "WorldEntry.leaveCombat",
                                        "WorldEntry.storeAppearance",
                                        "WorldEntry.resetPlayerManager",
                                        "WorldEntry.setMouseCursor",
                                        "WorldEntry.characterCount",
                                        "WorldEntry.characterHasModel",
                                        "WorldEntry.characterRecord",
                                        "WorldEntry.characterAppearance"};
const char* const kKeyEditorNames[] = {"KeyEditor.keyDown", "KeyEditor.keyUp", "KeyEditor.buttonDown",
                                       "KeyEditor.buttonUp", "KeyEditor.wheel"};

}  // namespace

// Each call takes the count so far and returns the new one, so the total runs on across the three
// tables. Passing 0 to a later call would lose what the earlier ones found. All three share the
// caller's names array and its capacity.
int LoginHooksMissing(const char** names, int capacity) {
    int count = 0;
    count = linktable::Missing(LoginHooks(), kLoginNames, names, capacity, count);
    count = linktable::Missing(WorldEntry(), kWorldEntryNames, names, capacity, count);
    count = linktable::Missing(KeyEditor(), kKeyEditorNames, names, capacity, count);
    return count;
}
