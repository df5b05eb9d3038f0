// Tables through which the start-up, the frame tick and the shutdown reach the scene, the game world, the UI
// manager, the lobby screens and the peripheral services, which sit above the shell or are built later. Each
// owner fills its entries when it lands; every entry may be null, and a null entry skips its step (a query
// answers "no", 0 or null). Main thread only.
#pragma once

#include <cstdint>

#include "models/anim/v3d_notes.h"

struct V3DFORMAT;
struct V3DTEXTURE;
struct VFDIR;
class AppObject;

// The scene renderer, its full-screen passes and the render queue.
struct SceneHooks {
    // Clears the engine's two per-frame override values (each frame's default states).
    void (*clearFrameOverrides)() = nullptr;
    // The frame-stagger counter; -1 switches staggering off.
    void (*setFrameStagger)(int value) = nullptr;
    // Starts the shadow maps (plain depth target asked); false when they are not supported.
    bool (*startShadowMaps)(bool plainDepth) = nullptr;
    // Colour-effect parameters of the full-screen passes back to their defaults.
    void (*resetColourEffects)() = nullptr;
    // The mesh-collection batch's dynamic index buffer.
    void (*createBatchIndexBuffer)() = nullptr;
    // The effect-command table of the effects, and the passes' 1-by-1 white texture (start-up).
    void (*createEffectCommands)() = nullptr;
    void (*createWhiteTexture)() = nullptr;
    // The game interface's "white" texture, which the HUD's 2D drawing uses (null while the pack has none).
    void (*setInterfaceWhiteTexture)(V3DTEXTURE* texture) = nullptr;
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

// The resource manager's work: files loading, model requests pending, actors and objects queued.
struct LoaderCounters {
    int loading = 0;
    int pendingModels = 0;
    int queuedActors = 0;
    int queuedObjects = 0;
};
// Idle enough to enter the world: nothing loading or pending, no actor and fewer than 50 objects queued.
bool LoaderIdle(const LoaderCounters& counters);

// The game world: terrain, sky, entities, the local player, the resource manager's loader thread and the
// loading screen.
struct WorldHooks {
    bool (*exists)() = nullptr;
    // GameWorld::Step and the local player's update (created on demand) with its deferred state change.
    void (*step)(float dt) = nullptr;
    void (*updatePlayer)(float dt) = nullptr;
    // The duel and guild managers and the player's per-frame state; the scripts' waiting list (last of the frame).
    void (*perFrame)(float dt) = nullptr;
    void (*runWaitingScripts)() = nullptr;
    // Clears the player's two per-frame values.
    void (*clearPlayerFrameValues)() = nullptr;
    // The world's physics: the per-frame update and the scenes' second update.
    void (*physicsUpdate)(float stepTime) = nullptr;
    void (*physicsSecondUpdate)(float dt) = nullptr;
    // The physics engine's debug view of the world's physics scene for the current camera.
    void (*physicsDebugRender)() = nullptr;
    // The client is offline or in the game (not merely logged in to the lobby).
    bool (*offlineOrInGame)() = nullptr;
    // The local player and its camera: the listener's position and facing.
    bool (*listener)(double position[3], float forward[3], float up[3]) = nullptr;
    // The local player's heading in tenths of a degree, for the voice listener.
    float (*playerHeading)() = nullptr;
    // The ambience region at the player's position: its id and sound file; false when none.
    bool (*ambienceRegion)(int* id, const char** soundFile) = nullptr;
    // Sky clock advance in seconds.
    void (*advanceSkyClock)(double seconds) = nullptr;
    // In the world with the player placed (null counts as placed): the world's sound-synchronised animation and
    // its update.
    bool (*playerPlaced)() = nullptr;
    void (*update)(float dt) = nullptr;
    // The terrain's value that software vertex processing clears.
    void (*clearTerrainHardwareValue)() = nullptr;
    // Resource manager: main-thread completion and second step; its work counters (read under its lock), false
    // when there is no resource manager.
    void (*loaderCompletion)() = nullptr;
    bool (*loaderCounters)(LoaderCounters* out) = nullptr;
    // The loader thread (a 32 KB stack, its handle kept by the resource manager): started by LoadWorld; asked to stop
    // (run flag cleared); joined with a bound (true when it ended); the resource manager deleted (only after the thread
    // ended).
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
    void (*freeThumbnails)() = nullptr;
    void (*finishWorldLoad)(VFDIR* dir) = nullptr;
    // The terrain's dynamic index buffer (start-up).
    void (*createTerrainIndexBuffer)() = nullptr;
    // The two engine distances of the environment (LoadWorld sets 125 and 25).
    void (*setEngineDistances)(float first, float second) = nullptr;
    // The sound system's note handler joins the engine's note commands when the sound system's list exists.
    void (*registerSoundNoteHandler)() = nullptr;
    // The world's effect command for a note command's handler name (null: that command is not registered).
    V3DNOTEHANDLER (*noteCommandHandler)(const char* name) = nullptr;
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
    // After the frame's drawing: drops onto the world that waited for the scene's answer to their pick.
    void (*resolveWorldDrops)() = nullptr;
    bool (*interfaceVisible)() = nullptr;
    void (*flashInit)() = nullptr;
    void (*flashShutdown)() = nullptr;
    void (*flashReleaseMovieDef)() = nullptr;
    // Advances the Flash movies and draws them; false when none advanced.
    bool (*flashAdvanceAndRender)(float dt) = nullptr;
    // A system line of the chat manager (nothing while it does not exist).
    void (*postSystemLine)(const char* text) = nullptr;
    // The photo flow: photo mode is on; the two-field send prompt with its data word; a GUI message to a control
    // of the start menu.
    bool (*photoMode)() = nullptr;
    void (*openTwoFieldPrompt)(const char* label1, const char* label2, int maxChars, intptr_t data) = nullptr;
    void (*startMenuCommand)(int message, int control) = nullptr;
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
    // The video-stream layer's buffer size (250 at start-up).
    void (*setStreamBufferSize)(int32_t size) = nullptr;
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
    // The voice service's listener while voice channel 2 is active (false otherwise): position, forward vector
    // and the player's heading.
    bool (*voiceChannel2Active)() = nullptr;
    void (*voiceListener)(const double position[3], const float forward[3], float heading) = nullptr;
};

SceneHooks& Scene();
WorldHooks& World();
UiManagerHooks& UiManager();
LobbyHooks& Lobby();
PeripheryHooks& Periphery();
// Clears every owner table (tests).
void ResetOwnerHooks();
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int OwnerHooksMissing(const char** names, int capacity);
