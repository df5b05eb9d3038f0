// The run of the program: the start-up sequence, the lobby start, the game interface and world loading, the
// frame tick, the application update, the splash image, and the shutdown; with the process-wide resources they
// make. Main thread only.
#pragma once

#include <cstdint>

class AppObject;
struct Glyph;
struct V3DFONT;
struct V3DFORMAT;
struct V3DMATLIB;
struct V3DTEXTURE;
struct VFDIR;

// What the start-up makes and the shutdown frees.
struct ShellResources {
    VFDIR* dataArchive = nullptr;           // "data.yfs"
    V3DMATLIB* interfaceLibrary = nullptr;  // "zentrix.kxm"
    V3DMATLIB* lobbyPack = nullptr;
    V3DMATLIB* gamePack = nullptr;
    // Texture formats of the interface packs: opaque, alpha, one-bit alpha, single-channel alpha.
    const V3DFORMAT* formats[4] = {};
    V3DTEXTURE* renderTextures[8] = {};
    int renderTextureCount = 0;
    Glyph* desktop = nullptr;
    uint8_t gamePackLoaded = 0;
    uint8_t gameInterfaceInitialised = 0;
    uint8_t fullScreen = 0;
    int32_t depthFormat = 0;
    int32_t multisample = 0;
    int32_t textureBudget = 512;
    int32_t textureBudgetLevel = 1;
    float textureRange = 4000.0f;
    // Set once the engine core is started, cleared by its shutdown.
    bool coreStarted = false;
    bool soundStarted = false;
    // The world's note commands are in the engine's table.
    bool noteCommandsRegistered = false;
};
ShellResources& Resources();
// Back to the initial state (tests); frees nothing.
void ResetShellResources();

// ---- Start-up -------------------------------------------------------------------------------------------------
// The start-up sequence: 1 on success, 0 on failure (after its message box); a missing interface pack ends the
// process with exit code 1 after the teardown.
int AppInit(AppObject* app, void* instance, void* previousInstance, int showCommand, const char* commandLine);
// The action table into the key-binding manager, both binding files, the modifier variants.
void RegisterKeyBindings(VFDIR* dataDir);
// The default video mode for the adapters: the first whose desktop is at least 1024 wide, else the first.
// Also used by tests.
struct V3DADAPTER;
V3DADAPTER* PickDefaultAdapter();
// The texture-size budget for a texture quality (128, 256, 512, 2048).
int TextureBudgetForQuality(int quality);

// ---- Lobby, game interface, world, shutdown -------------------------------------------------------------------
int StartLobby(AppObject* app);
// Loads "Skins\<skin>\<pack>" (or the default skin's) into target (null: a new library); null and the error
// text on failure. A skin name that is not a plain file name is taken as "Default".
V3DMATLIB* LoadSkinPack(const char* skinName, const char* packName, V3DMATLIB* target, char* error, int errorSize);
void SetSkinName(const char* name);
bool LoadGameUI(AppObject* app);
void LoadWorld(AppObject* app);
// An engine font of the start-up's and the world's font tables: bold asks the rasteriser for the face's bold weight
// (by the face name, as it takes it); these fonts are drawn hard-edged, not antialiased. Null on failure.
V3DFONT* OpenEngineFont(const char* face, int size, bool bold);
void ReleaseLobbyScreens(AppObject* app);
void DestroyWorldAndUI();
void AppShutdown(AppObject* app);
// The texture streaming range for TEXTURERANGE (3000, 4000, 5000, 6500; 4000 otherwise).
float TextureRangeForSetting(int setting);

// ---- Frame ----------------------------------------------------------------------------------------------------
// The frame callback of the main window.
void FrameTick(int render);
// A test's own step, run once every frame just before the queued tuning commands (tests only; null: none).
void SetFrameTestStep(void (*step)());
// The ambience volume factor for a camera height (cm) indoors or out.
float AmbienceVolumeFactor(float height, bool indoors);
// The level meter's bar value (0..1) for a peak sample; clip is set for a peak at full scale.
double MeterBarValue(float peak, bool* clip);
// Stops and releases the three ambience loops and clears their state.
void StopAmbienceLoops();
// The application update and the lobby time-outs.
void AppUpdate(float dt, bool draw);
void LobbyTimeouts(float dt);
// Sets the system double-click time and gives the GUI the interval the system then reports.
void SetDoubleClickSeconds(float seconds);
// The colour scheme's "default" and "extended" palettes of the interface library.
void LookUpColourScheme(void** record);
// An entry of the application's colour scheme as 0-255 parts: 0..255 of the "default" palette, 256..511 of the
// "extended" one. False without the scheme, the palette or for another entry.
bool AppPaletteColour(int32_t entry, int32_t rgba[4]);
// Deletes the record LookUpColourScheme made and clears it.
void FreeColourScheme(void** record);
// Process-wide frame values (the tick's data model).
struct FrameValues {
    double timeScale = 1.0;
    uint8_t screenshotRequest = 0;
    uint8_t wireframe = 0;
    uint32_t extraSleepMs = 0;
    // The profiler's pause byte ("iprof_pause"); this client has no profiler display that updates.
    uint8_t profilerPause = 0;
    // The debug displays of the "cull", "treeshadow_disp" and "shadowmap" commands: the shadow map's cascades and the
    // canopy shadow map are drawn over the world with the debug text; culling has no debug drawing of its own.
    uint8_t cullDisplay = 0;
    uint8_t treeShadowDisplay = 0;
    uint8_t shadowMapDisplay = 0;
    bool physicsStepped = false;
    bool loadingScreenDrawn = false;
    int meterX = -1;
    int meterY = 0;
    double meterLevel[2] = {};
    double meterClipHold[2] = {};
    // Ambience.
    void* ambienceLoops[3] = {};
    int ambienceRegion = -1;
    bool crossfading = false;
    float crossfade = 0.0f;
    // The game state seen by the previous tick (the held-back messages are processed on leaving state 7).
    uint8_t previousState = 0;
    // Seconds since the crash texts were refreshed.
    double crashTextAge = 0.0;
};
FrameValues& Frame();
void ResetFrameValues();

// ---- Splash ---------------------------------------------------------------------------------------------------
bool LoadSplashImage(const char* name, AppObject* app);
void DrawSplashImage(V3DTEXTURE* texture);

// ---- Wiring ---------------------------------------------------------------------------------------------------
// Fills the shell's entries (start-up, lobby, shutdown) so that WinMain runs the program.
void InstallStartupEntries();
