// What the asset cache, the loading screen and the thumbnail pack call above themselves: the application shell, the
// interior level loader, the physics registries and a few single owners. Each owner (or app/) fills its table at
// start-up; a null entry skips its step (a query answers "no", 0 or null). Main thread only unless an entry says
// otherwise.
#pragma once

#include <cstdint>

struct V3DFONT;
struct V3DFORMAT;
struct V3DLEVEL;
struct V3DMATLIB;
struct V3DMODEL;
struct VFDIR;

// The application shell.
struct AssetShell {
    // The application's own mount of "data.yfs" (null: the file layer's default search) and the archive's path,
    // which the cache mounts a second time for the loader thread (null: no second mount; modelDir is then null).
    VFDIR* (*dataDir)() = nullptr;
    const char* (*dataArchivePath)() = nullptr;
    // The UI material library and its four texture formats (rgb, rgba, alpha-tested, alpha).
    V3DMATLIB* (*uiLibrary)() = nullptr;
    void (*uiFormats)(const V3DFORMAT* formats[4]) = nullptr;
    // The application configuration table: loaded, and GetConfigInt (a missing key reads 0).
    bool (*configLoaded)() = nullptr;
    int32_t (*configInt)(const char* key) = nullptr;
    // "TracerID" and "Combat" of "appconfig.ini" (null: 2181 and on).
    int32_t (*tracerProjectileId)() = nullptr;
    bool (*combatAnimationsEnabled)() = nullptr;
    // Loads the emote table.
    void (*loadEmotes)() = nullptr;
    // Draws the application's current screen with its interface layers (the loading screen's frame).
    void (*drawScreen)(float dt) = nullptr;
    // The main font and the rendering context's size (null: no text; the device's own size).
    V3DFONT* (*mainFont)() = nullptr;
    void (*screenSize)(int* width, int* height) = nullptr;
    void (*stopAllSounds)() = nullptr;
    // The Flash player: running, a movie definition preloaded, every movie stopped.
    bool (*flashRunning)() = nullptr;
    void (*flashPreload)(const char* path) = nullptr;
    void (*flashStopAll)() = nullptr;
    // The skin's loading-text colour (0) and bar frame, left and right colours (1-3) as RGBA floats; false (or
    // null) when no skin is loaded, which draws white.
    bool (*skinColour)(int which, float rgba[4]) = nullptr;
    // In the UI library's texture pack of that name ("hmm_body.tga"): the index of "ng_bdyhair01", else the first
    // page's texture count minus 1; 0 or less when the pack is missing or empty.
    int32_t (*bodyHairTints)(const char* packName) = nullptr;
};

// Interior levels (null: no interiors; LoadMap then fails).
struct LevelLoader {
    bool (*loadPack)(VFDIR* dir) = nullptr;  // "ilvpack.vmp"
    void (*destroyPack)() = nullptr;
    // Loads "%s.bsp" of the path as an interior level; null on failure.
    V3DLEVEL* (*load)(VFDIR* dir, const char* path) = nullptr;
    void (*free)(V3DLEVEL* level) = nullptr;
    int32_t (*refCount)(V3DLEVEL* level) = nullptr;
    // The level's float parameter that loading sets to 45.
    void (*setDistance)(V3DLEVEL* level, float value) = nullptr;
};

// The physics registries (null: physics not running; those steps are skipped).
struct PhysicsPreload {
    bool (*isInitialized)() = nullptr;
    uint32_t (*loadRagdoll)(VFDIR* dir, const char* fileName) = nullptr;
    // The handle of a model's physics object (0 when none exists).
    uint32_t (*loadPreloaded)(VFDIR* dir, const char* fileName, int32_t id, V3DMODEL* model) = nullptr;
    uint32_t (*findLevel)(const char* name) = nullptr;
    uint32_t (*loadLevel)(VFDIR* dir, const char* name, V3DLEVEL* level) = nullptr;
};

// Single owners elsewhere.
struct AssetOwners {
    // The text-font set: created with its fonts ("fonts/font.dat"), deleted.
    void (*createTextFonts)() = nullptr;
    void (*deleteTextFonts)() = nullptr;
    // Creates `WeaponTypes` when needed and loads "weapontypes.ini".
    void (*loadWeaponTypes)() = nullptr;
    // Deletes the static-tree registry and the area-volume singleton, each when it exists.
    void (*deleteStaticTrees)() = nullptr;
    void (*deleteAreaVolumes)() = nullptr;
    // The background loader: empties its removal queue; counts the objects still to deliver (waiting to load plus
    // loaded but not placed).
    void (*clearRemovalQueue)() = nullptr;
    int32_t (*outstandingObjects)() = nullptr;
    // The local player's actor definition id, creating the player when it does not exist (null: none).
    int32_t (*playerActorId)() = nullptr;
    // Whether the character-selection screen exists (the player sets' loading steps).
    bool (*charSelectExists)() = nullptr;
    // The vehicle code: a vehicle description read from a ".pxv" file (null when it cannot be read or is refused),
    // and its deletion.
    void* (*loadVehicleDef)(VFDIR* dir, const char* path) = nullptr;
    void (*freeVehicleDef)(void* def) = nullptr;
};

AssetShell& AssetShellHooks();
LevelLoader& LevelLoaderHooks();
PhysicsPreload& PhysicsPreloadHooks();
AssetOwners& AssetOwnerHooks();
// Every table back to null (tests).
void ResetAssetHooks();
// The "table.entry" names still null, at most capacity of them; the count of all.
int AssetHooksMissing(const char** names, int capacity);
