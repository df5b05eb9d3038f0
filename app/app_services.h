// The narrow tables through which the shell reaches the parts of the client that sit above it or are built
// later: each part fills its entries at start-up (ARCHITECTURE: the higher one registers). Every entry may be
// null; the text of each entry says what the shell does then. Main thread only.
#pragma once

#include <cstdint>

#include "platform/window/window.h"

class AppObject;
class AreaInfo;
class Connection;
struct V3DEVENTQUEUE;

// Start-up, shutdown, login and session services.
struct ShellHooks {
    // The start-up sequence: 1 on success, 0 on failure (it shows its own message). Null fails start-up.
    int (*appInit)(AppObject* app, void* instance, void* previousInstance, int showCommand,
                   const char* commandLine) = nullptr;
    // Opens the GUI desktop and the first screen; 0 on failure. Null fails start-up.
    int (*startLobby)(AppObject* app) = nullptr;
    // Takes every subsystem down (from the application object's destructor).
    void (*appShutdown)(AppObject* app) = nullptr;
    // Leaves the world (from the application object's destructor, asked to skip the lobby).
    void (*exitGame)(bool skipLobby) = nullptr;
    // Gives the script manager the data archive as the place it loads scripts from.
    void (*giveScriptsTheArchive)() = nullptr;
    // Stops and releases the frame tick's three ambience loops and clears their state (first shutdown step).
    void (*stopAmbienceLoops)() = nullptr;
    // The sound system's shutdown and the closing of the data archive (before a crash dump is written).
    void (*soundShutdown)() = nullptr;
    void (*closeDataArchive)() = nullptr;
    // The game-state byte; 0 (lobby) without an entry.
    uint8_t (*gameState)() = nullptr;
    // Sets the game-state byte (the frame tick's switch to "entering the world").
    void (*setGameState)(uint8_t state) = nullptr;
    // The step of the current game state (the frame tick's third step); nothing without an entry.
    void (*updateGameState)(AppObject* app) = nullptr;
    // The login flow: the connection connected (send the login) or closed (the handler must Close it; without
    // an entry the shell closes it).
    void (*sendLogin)(Connection* connection, AppObject* app) = nullptr;
    void (*onConnectionLost)(Connection* connection) = nullptr;
    // The exit action: a confirmation, then leave and quit. Without it a close request quits at once.
    void (*actionExitToDesktop)() = nullptr;
    // The local player's position (the player is created on demand); false leaves the last position.
    bool (*playerPosition)(double xyz[3]) = nullptr;
    // The player's name, null or empty when the player record has none.
    const char* (*playerName)() = nullptr;
    // The account name of the user settings.
    const char* (*accountName)() = nullptr;
};

// Receivers of the input callbacks: the Flash movies of the UI manager and the lobby, the local player, the
// embedded browser and the GUI desktop. A null query answers "no" / null.
struct InputTargets {
    bool (*uiMgrExists)() = nullptr;
    // A text-entry glyph of the GUI desktop has the keyboard focus.
    bool (*textEntryHasFocus)() = nullptr;
    void* (*focusMovie)() = nullptr;
    void* (*inputMovie)() = nullptr;
    // Flag bit 0x01 of the movie: paused.
    bool (*moviePaused)(void* movie) = nullptr;
    // The lobby screen's Flash movie while the lobby screen shows one.
    void* (*lobbyMovie)() = nullptr;
    void (*flashKeyDown)(void* movie, int virtualKey) = nullptr;
    void (*flashKeyUp)(void* movie, int virtualKey) = nullptr;
    // Button code 15 is a double click. Non-zero when a movie took the press.
    int (*flashMouseDown)(int x, int y, int button) = nullptr;
    // Goes to the movie that took the press.
    void (*flashMouseUp)(int x, int y, int button) = nullptr;
    // Non-zero when the pointer is over a movie's content.
    int (*flashMouseMove)(int x, int y) = nullptr;
    // Non-zero when the movie under the pointer took the wheel.
    int (*flashMouseWheel)(int x, int y, int keyFlags, int delta) = nullptr;
    bool (*worldExists)() = nullptr;
    // The lobby or character-select screen object exists.
    bool (*lobbyScreenExists)() = nullptr;
    // The local player's aim-mode flag (false while there is no player).
    bool (*playerAimMode)() = nullptr;
    void (*playerPointer)(int x, int y) = nullptr;
    // Turns the local player (created on demand); false when there is none.
    bool (*playerTurn)(float horizontal, float vertical) = nullptr;
    bool (*browserHasFocus)() = nullptr;
    // Runs the browser's focus-lost callback and gives the keyboard focus back to the main window.
    void (*browserDropFocus)() = nullptr;
    // The GUI desktop's event queue, or null while there is no desktop.
    V3DEVENTQUEUE* (*desktopQueue)() = nullptr;
};

// Area-event receivers of the application object: area music, on-screen announcements, sound areas, the
// terrain and the sky.
struct AreaHooks {
    // The area's display record: its music name and its name. False when the area has none.
    bool (*areaDisplay)(void* area, const char** musicName, const char** areaName) = nullptr;
    // Starts the area music; an empty name stops it.
    void (*playAreaMusic)(const char* name) = nullptr;
    // Entry of a palette of the colour scheme as four floats 0..1; false when the palette is missing.
    bool (*paletteColour)(void* colourScheme, const char* palette, int entry, float rgba[4]) = nullptr;
    // The on-screen announcement of a text in a colour (32-bit ARGB) with its two flags.
    void (*announce)(const char* text, uint32_t argb, int flag1, int flag2) = nullptr;
    // The sound system's current area (null clears it).
    void (*setSoundArea)(void* area) = nullptr;
    // Tells the terrain the player's position.
    void (*updateTerrainPosition)() = nullptr;
    bool (*skyRaining)() = nullptr;
    void (*startAmbientSound)(const char* name) = nullptr;
    // The user palette's placement zone: the world's current area (kept by pointer, not copied); null drops it.
    void (*setPlacementArea)(AreaInfo* area) = nullptr;
};

// A picture of the interface library, as the cursor code needs it.
struct CursorPicture {
    void* picture = nullptr;
    void* texture = nullptr;
    int rect[4] = {};  // source rectangle: x, y, width, height
};

// The interface library and the device calls of the cursor pictures.
struct CursorHooks {
    // Looks a picture up by name in the interface library's picture list.
    bool (*findPicture)(const char* name, CursorPicture* out) = nullptr;
    // Builds a hardware cursor from a texture rectangle and a hot spot; null on failure.
    wnd::CursorHandle (*createCursor)(void* texture, const int rect[4], int hotSpotX, int hotSpotY) = nullptr;
    // The GUI desktop remembers the cursor id.
    void (*desktopCursorId)(int id) = nullptr;
    // Device render state (Direct3D state numbers) and the sprite draw of the 2D layer.
    void (*setRenderState)(int state, int value) = nullptr;
    void (*drawSprite)(void* texture, int x, int y, const int rect[4], float alpha) = nullptr;
};

ShellHooks& Shell();
InputTargets& Input();
AreaHooks& Areas();
CursorHooks& Cursors();
// Clears every table (tests).
void ResetAppServices();
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int AppServicesMissing(const char** names, int capacity);
