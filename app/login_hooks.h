// What the login flow, the lobby screens' logic and the world entry reach above the shell: the lobby's Flash movie,
// the interface sounds, the message boxes, the game world, the UI manager, the local player and the options
// window's key editor. Each owner fills its entries when it lands; a null entry skips its step (a query answers
// "no", 0 or null). Main thread only.
#pragma once

#include <cstdint>

class AppObject;
class ILobbySocial;
class IMailManager;
struct Glyph;

struct LoginServices {
    // The lobby's Flash movie: whether it exists, setting one of its variables, releasing it.
    bool (*lobbyMovieExists)() = nullptr;
    void (*setLobbyVariable)(const char* name, const char* value) = nullptr;
    void (*releaseLobbyMovie)() = nullptr;
    // PlayUISound(name, 0).
    void (*playUISound)(const char* name) = nullptr;
    // A message box with one button and an empty title. Without the entry the GUI's confirmation box is used.
    void (*messageBox)(const char* text) = nullptr;
    // The UI manager runs an ActionScript function in each of its Flash movies.
    void (*callMovies)(const char* function) = nullptr;
    // The loading screen's status line (null clears its state).
    void (*loadingStatus)(const char* text) = nullptr;
    // The game interface; without the entry the shell's own loader runs.
    bool (*loadGameUI)(AppObject* app) = nullptr;
    // The lobby world behind the character selection (its owner loads the world's environment).
    void (*loadLobbyWorld)(AppObject* app) = nullptr;
    // The splash background and the loading screen while the character selection is not ready.
    void (*drawLobbyLoading)(float dt) = nullptr;
    // The single-sign-on token arrived: the marketplace opens with it (the token is a secret: never logged).
    void (*openMarketplace)(const char* token, int result) = nullptr;
    // The UI manager's social windows and the mail manager for the lobby messages; null while they do not exist.
    ILobbySocial* (*social)() = nullptr;
    IMailManager* (*mailManager)() = nullptr;
    // The UI manager's world-entry progress (with the screen-copy texture in states 8 and 9).
    void (*worldEntryProgress)(uint8_t state, float dt) = nullptr;
};

// The steps of the world entry and exit that belong to the game world, the UI manager, the resource manager and
// the local player.
struct WorldEntryServices {
    bool (*worldExists)() = nullptr;
    bool (*uiManagerExists)() = nullptr;
    // Creates the game world (initialised with the application and the desktop) and the UI manager with its game
    // windows; the world's glyph shown again when it exists.
    void (*createWorldAndUi)(AppObject* app, Glyph* desktop) = nullptr;
    void (*showWorldGlyph)() = nullptr;
    void (*resetResourceManager)() = nullptr;
    void (*resetAssetCache)(bool full) = nullptr;
    // The local player takes the character record's identifier (created on first use).
    void (*setPlayerCharacter)(const void* record) = nullptr;
    void (*stopLobbyMusic)() = nullptr;
    void (*freeLobbyPack)() = nullptr;
    // Scene change: team and raid windows release their actors; the world's pending removals; physics restart;
    // one scene update.
    void (*releaseTeamActors)() = nullptr;
    void (*releasePendingRemovals)() = nullptr;
    void (*restartPhysics)() = nullptr;
    void (*updateSceneOnce)() = nullptr;
    void (*uiResetLists)() = nullptr;
    // First entry: administrator or guild member (far view 1200); the chat command; notifications; the chat
    // channels 15, 20, 21, 22 and 17; voice; the HUD refreshes in their order.
    bool (*playerAdminOrGuildMember)() = nullptr;
    void (*setFarViewDistance)(float distance) = nullptr;
    void (*chatCommand)(const char* text) = nullptr;
    void (*guildNotificationsOff)() = nullptr;
    void (*achievementNotificationsOff)() = nullptr;
    void (*joinChatChannel)(int channel) = nullptr;
    void (*enableVoice)() = nullptr;
    void (*firstEntryHud)() = nullptr;
    // Every entry: vegetation around the player, the scene's water.
    void (*refreshVegetation)(float radius) = nullptr;
    void (*markWater)() = nullptr;
    // The Social window's player search: its level range around the player's level, searched again when it shows.
    void (*whoLevelRange)() = nullptr;
    // The back buffer into the screen-copy texture; false without the texture.
    bool (*copyBackBuffer)() = nullptr;
    void (*clearUiFade)() = nullptr;
    // Scene done: the fly stance, the player's movement reset and placing.
    void (*setFlyStance)() = nullptr;
    void (*placePlayer)() = nullptr;
    // Leaving.
    void (*stopMusicAndArea)() = nullptr;
    void (*voiceLogout)() = nullptr;
    void (*addMessageWindowLine)() = nullptr;
    void (*voiceShutdown)() = nullptr;
    void (*flashlightOff)() = nullptr;
    void (*leaveCombat)() = nullptr;
    // Copies the local player's appearance into the character record of a slot 0..5.
    void (*storeAppearance)(int slot) = nullptr;
    void (*resetPlayerManager)() = nullptr;
    void (*setMouseCursor)(int index) = nullptr;
    // The account's characters (at most six): whether slot i has a model; its record and appearance values.
    int (*characterCount)() = nullptr;
    bool (*characterHasModel)(int slot) = nullptr;
    const void* (*characterRecord)(int slot) = nullptr;
    void (*characterAppearance)(int slot, uint16_t* first, uint16_t* second) = nullptr;
};

// The key editor of the options window: the handlers it takes over while it waits for a key.
struct KeyEditorHandlers {
    void (*keyDown)(int virtualKey, int scanCode) = nullptr;
    void (*keyUp)(int virtualKey, int scanCode) = nullptr;
    void (*buttonDown)(int button, int x, int y) = nullptr;
    void (*buttonUp)(int button, int x, int y) = nullptr;
    void (*wheel)(int keyFlags, int x, int y, int delta) = nullptr;
};

LoginServices& LoginHooks();
WorldEntryServices& WorldEntry();
KeyEditorHandlers& KeyEditor();
// Clears the three tables (tests).
void ResetLoginHooks();
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int LoginHooksMissing(const char** names, int capacity);
