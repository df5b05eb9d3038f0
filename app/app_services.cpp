// The shell's service tables.
#include "app/app_services.h"

#include "core/link_table.h"

namespace {
// Keeps the four function tables that connect the shell to the rest of the client, and reports
// which entries nobody has filled. The accessors hand out references to these single instances, so
// an entry written by one part is seen at once by every later reader. There is no locking. The
// name lists further down run parallel to the tables and serve only the report.
ShellHooks g_shell;
InputTargets g_input;
AreaHooks g_areas;
CursorHooks g_cursors;
}  // namespace

ShellHooks& Shell() {
    return g_shell;
}
InputTargets& Input() {
    return g_input;
}
AreaHooks& Areas() {
    return g_areas;
}
CursorHooks& Cursors() {
    return g_cursors;
}

void ResetAppServices() {
    // Assigning a fresh table sets every entry back to null through the member defaults. The
    // objects themselves stay in place, so references obtained earlier remain valid.
    g_shell = ShellHooks();
    g_input = InputTargets();
    g_areas = AreaHooks();
    g_cursors = CursorHooks();
}

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

// Each list follows the field order of its struct, since the names carry no other link to the
// entries. A hook added, removed or moved in the header needs the same change here, or the report
// names the wrong entry.
const char* const kShellNames[] = {"Shell.appInit",
                                   "Shell.startLobby",
                                   "Shell.appShutdown",
                                   "Shell.exitGame",
                                   "Shell.giveScriptsTheArchive",
                                   "Shell.stopAmbienceLoops",
                                   "Shell.soundShutdown",
                                   "Shell.closeDataArchive",
                                   "Shell.gameState",
                                   "Shell.setGameState",
                                   "Shell.updateGameState",
                                   "Shell.sendLogin",
                                   "Shell.onConnectionLost",
                                   "Shell.actionExitToDesktop",
                                   "Shell.playerPosition",
                                   "Shell.playerName",
                                   "Shell.accountName"};
const char* const kInputNames[] = {
    "Input.uiMgrExists",    "Input.textEntryHasFocus", "Input.focusMovie",       "Input.inputMovie",
    "Input.moviePaused",    "Input.lobbyMovie",        "Input.flashKeyDown",     "Input.flashKeyUp",
    "Input.flashMouseDown", "Input.flashMouseUp",      "Input.flashMouseMove",   "Input.flashMouseWheel",
    "Input.worldExists",    "Input.lobbyScreenExists", "Input.playerAimMode",    "Input.playerPointer",
    "Input.playerTurn",     "Input.browserHasFocus",   "Input.browserDropFocus", "Input.desktopQueue"};
const char* const kAreaNames[] = {"Areas.areaDisplay", "Areas.playAreaMusic",     "Areas.paletteColour",
                                  "Areas.announce",    "Areas.setSoundArea",      "Areas.updateTerrainPosition",
                                  "Areas.skyRaining",  "Areas.startAmbientSound", "Areas.setPlacementArea"};
const char* const kCursorNames[] = {"Cursors.findPicture", "Cursors.createCursor", "Cursors.desktopCursorId",
                                    "Cursors.setRenderState", "Cursors.drawSprite"};

}  // namespace

int AppServicesMissing(const char** names, int capacity) {
    int count = 0;
    // The running count is passed from table to table, so the names continue in one array in the
    // order shell, input, areas, cursors. The result may exceed capacity: straight after a reset
    // it is 17 + 20 + 9 + 5 = 51, so a caller should read no more than capacity names.
    count = linktable::Missing(Shell(), kShellNames, names, capacity, count);
    count = linktable::Missing(Input(), kInputNames, names, capacity, count);
    count = linktable::Missing(Areas(), kAreaNames, names, capacity, count);
    count = linktable::Missing(Cursors(), kCursorNames, names, capacity, count);
    return count;
}
