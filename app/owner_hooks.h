// Tables through which the start-up, the frame tick and the shutdown reach the scene, the game world, the UI
// manager, the lobby screens and the peripheral services, which sit above the shell or are built later. Each
// owner fills its entries when it lands; every entry may be null, and a null entry skips its step (a query
// answers "no", 0 or null). Main thread only.
#pragma once

#include <cstdint>

struct V3DFORMAT;
struct V3DTEXTURE;
struct VFDIR;
class AppObject;

// The scene renderer, its full-screen passes and the render queue.
struct SceneHooks {
    // The frame-stagger counter; -1 switches staggering off.
    void (*setFrameStagger)(int value) = nullptr;
    // Starts the shadow maps (plain depth target asked); false when they are not supported.
    bool (*startShadowMaps)(bool plainDepth) = nullptr;
    // Colour-effect parameters of the full-screen passes back to their defaults.
    void (*resetColourEffects)() = nullptr;
    // The mesh-collection batch's dynamic index buffer.
    void (*createBatchIndexBuffer)() = nullptr;
    void (*releaseRenderQueue)() = nullptr;
    // A screen-size texture of the passes, released at shutdown when present.
    void (*releasePassTextures)() = nullptr;
    // The interior door models, loaded with the interface library's four texture formats.
    void (*loadDoorModels)(const V3DFORMAT* const formats[4]) = nullptr;
    void (*freeDoorModels)() = nullptr;
    // Prepares the scene subsystem for a world; reads its lighting from the archive.
    void (*prepare)() = nullptr;
    void (*readLighting)(VFDIR* dir) = nullptr;
    // Shuts the scene subsystem down and destroys its shared buffers.
    void (*shutdown)() = nullptr;
    // Exists: the world's scene or else the lobby screen's scene.
    bool (*exists)() = nullptr;
    // Copies the world camera's view into the scene camera.
    void (*copyWorldCamera)() = nullptr;
    float (*stepTime)() = nullptr;
    // The camera height (cm above ground) and whether the camera is indoors.
    float (*cameraHeight)() = nullptr;
    bool (*indoors)() = nullptr;
};

// The game world: terrain, sky, entities, the local player, the resource manager's loader thread and the
// loading screen.
struct WorldHooks {
    bool (*exists)() = nullptr;
    // GameWorld::Step and the local player's update (created on demand) with its deferred state change.
    void (*step)(float dt) = nullptr;
    void (*updatePlayer)(float dt) = nullptr;
    // The player's per-frame state, the duel and guild managers, the scripts' waiting list.
    void (*perFrame)(float dt) = nullptr;
    // Clears the player's two per-frame values.
    void (*clearPlayerFrameValues)() = nullptr;
    // The world's physics: the per-frame update and the scenes' second update.
    void (*physicsUpdate)(float stepTime) = nullptr;
    void (*physicsSecondUpdate)(float dt) = nullptr;
    // The client is offline or in the game (not merely logged in to the lobby).
    bool (*offlineOrInGame)() = nullptr;
    // The local player and its camera: the listener's position and facing.
    bool (*listener)(double position[3], float forward[3], float up[3]) = nullptr;
    // The ambience region at the player's position: its id and sound file; false when none.
    bool (*ambienceRegion)(int* id, const char** soundFile) = nullptr;
    // Sky clock advance in seconds.
    void (*advanceSkyClock)(double seconds) = nullptr;
    // Resource manager: main-thread completion and second step; idle (nothing loading, under the queue limits).
    void (*loaderCompletion)() = nullptr;
    bool (*loaderIdle)() = nullptr;
    // The loader thread: started by LoadWorld; asked to stop (run flag cleared); joined with a bound (true when
    // it ended); the resource manager deleted (only after the thread ended).
    bool (*startLoaderThread)() = nullptr;
    void (*requestLoaderStop)() = nullptr;
    bool (*joinLoaderThread)(uint32_t milliseconds) = nullptr;
    void (*deleteResourceManager)() = nullptr;
    void (*deleteAssetCache)() = nullptr;
    // The loading screen: draw it this frame; open it; its status line (null clears).
    void (*drawLoadingScreen)(float dt) = nullptr;
    void (*openLoadingScreen)() = nullptr;
    void (*setLoadingStatus)(const char* text) = nullptr;
    // LoadWorld's loads, each false on failure (logged by the shell): sky, terrain, trees, scrub, clutter; and
    // the rest of the world's set-up (thumbnails, lighting, exclusion and area files).
    bool (*loadSky)() = nullptr;
    bool (*loadTerrain)(VFDIR* dir, float detailFactor) = nullptr;
    bool (*loadTrees)(int viewDistancePercent) = nullptr;
    bool (*loadScrub)(const V3DFORMAT* alphaFormat, int viewDistancePercent) = nullptr;
    bool (*loadClutter)() = nullptr;
    void (*loadThumbnails)() = nullptr;
    void (*finishWorldLoad)(VFDIR* dir) = nullptr;
    // Registers the world's note commands into the engine's note-command table.
    void (*registerNoteCommands)() = nullptr;
    // Frees every terrain object, the sky and the note-command table.
    void (*freeTerrainObjects)() = nullptr;
    // Deletes the world (with its extra glyph) and its UI manager.
    void (*destroy)() = nullptr;
    // The vehicle pool.
    void (*createVehiclePool)() = nullptr;
    void (*destroyVehiclePool)() = nullptr;
    // The character and world sound callbacks and the world sound regions.
    void (*installSoundCallbacks)() = nullptr;
};

// The UI manager, its HUD and the Flash player.
struct UiManagerHooks {
    bool (*exists)() = nullptr;
    // Per-frame updates: the HUD; the windows (in the world, not while loading); the two world updates.
    void (*updateHud)(float dt) = nullptr;
    void (*updateWindows)(float dt) = nullptr;
    void (*updateWorld)(float dt, bool timeOfDayRunning) = nullptr;
    bool (*interfaceVisible)() = nullptr;
    void (*flashInit)() = nullptr;
    void (*flashShutdown)() = nullptr;
    void (*flashReleaseMovieDef)() = nullptr;
    // Advances the Flash movies and draws them; false when none advanced.
    bool (*flashAdvanceAndRender)(float dt) = nullptr;
};

// The lobby screens and the login flow.
struct LobbyHooks {
    // Starts the login at once (remembered, command-line or Steam login).
    void (*startLogin)() = nullptr;
    void (*showLoginScreen)() = nullptr;
    // Deletes the four lobby screen objects and the lobby Flash movie.
    void (*releaseScreens)() = nullptr;
    // Draws an open modal message glyph; lets the login flow close it when finished.
    void (*drawModalGlyph)() = nullptr;
    // The lobby's per-frame work of AppUpdate and LobbyTimeouts (character select, system list, time-outs).
    // AppUpdate's part returns false when it drew the lobby loading display (then nothing else is drawn).
    bool (*update)(float dt) = nullptr;
    void (*timeouts)(float dt) = nullptr;
    // The rhythm mini-games, when the Joystick option is on.
    void (*startMiniGames)() = nullptr;
    void (*stopMiniGames)() = nullptr;
};

// Services of the periphery: DirectInput controllers, the browser layer, video streams, voice.
struct PeripheryHooks {
    void (*joystickInit)() = nullptr;
    void (*joystickShutdown)() = nullptr;
    void (*joystickPoll)() = nullptr;
    void (*browserInit)() = nullptr;
    void (*browserShutdown)() = nullptr;
    void (*streamsRestart)() = nullptr;
    void (*streamsUpdate)() = nullptr;
    void (*streamsShutdown)() = nullptr;
    void (*debugPipeCommands)() = nullptr;
    void (*voiceUpdate)(double gameTimeMs) = nullptr;
};

SceneHooks& Scene();
WorldHooks& World();
UiManagerHooks& UiManager();
LobbyHooks& Lobby();
PeripheryHooks& Periphery();
// Clears every owner table (tests).
void ResetOwnerHooks();
