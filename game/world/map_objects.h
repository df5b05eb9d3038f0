// Map object files: the text files beside a level ("Maps\<name>_<nn>.mof", ".msf", ".mcf") that place object
// instances, cameras, default music, music regions and sound emitters. The reader fills a record per known line and
// hands it to the hook of its keyword, with the context pointer; an empty slot drops the record. The loader installs
// five handlers (instance, camera, default music, music region, emitter) with a level object as context.
#pragma once

#include <cstddef>
#include <cstdint>

class WorldObject;
struct VFDIR;
struct VFFILE;

// instance, testinstance, actor, startlocation.
struct MapPlacementRecord {
    int32_t object = 0;
    int32_t extra = -1;  // -1 at the start of each file
    float offset[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};  // heading, pitch, bank in tenths of a degree
    uint32_t flags = 0;             // 0x100: a texture-text block follows; 0x40: the instance takes its own sub-id
    char text[256] = {};
};
struct MapCameraRecord {
    char name[64] = {};
    float offset[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
};
struct MapCamRegionRecord {
    char name[64] = {};
    double values[6] = {};
};
struct MapAreaRegionRecord {
    char name[64] = {};
    int32_t value = 0;
    double values[6] = {};
};
struct MapMusicRegionRecord {
    char first[64] = {}, second[64] = {};
    float volume = 0;
    double corner1[3] = {}, corner2[3] = {};
    float radius = 0, third = 0;
    int32_t flags = 0;
    float margin = 0;
    int32_t last = -1;
};
struct MapSoundEmitterRecord {
    char name[64] = {};
    double position[3] = {};
    int32_t value = 0;
};

// The eleven process-wide slots, null at start; nothing clears them.
struct MapObjectHooks {
    int32_t (*camera)(const MapCameraRecord*, void* context) = nullptr;
    int32_t (*camregion)(const MapCamRegionRecord*, void* context) = nullptr;
    int32_t (*arearegion)(const MapAreaRegionRecord*, void* context) = nullptr;
    int32_t (*startlocation)(const MapPlacementRecord*, void* context) = nullptr;
    int32_t (*instance)(const MapPlacementRecord*, void* context) = nullptr;
    int32_t (*actor)(const MapPlacementRecord*, void* context) = nullptr;
    int32_t (*testinstance)(const char* name, void* context) = nullptr;
    int32_t (*defaultmusic)(const char* first, const char* second, float volume, int32_t value,
                            void* context) = nullptr;
    int32_t (*musicregion)(const MapMusicRegionRecord*, void* context) = nullptr;
    int32_t (*soundemitter)(const MapSoundEmitterRecord*, void* context) = nullptr;
    void* context = nullptr;
};
MapObjectHooks& MapHooks();

// The setters, in slot order; the Install ones store the loader's own handler.
void InstallMapCameraHook();
void SetMapCamRegionHook(int32_t (*hook)(const MapCamRegionRecord*, void*));
void SetMapAreaRegionHook(int32_t (*hook)(const MapAreaRegionRecord*, void*));
void SetMapStartLocationHook(int32_t (*hook)(const MapPlacementRecord*, void*));
void InstallMapInstanceHook();
void SetMapActorHook(int32_t (*hook)(const MapPlacementRecord*, void*));
void SetMapTestInstanceHook(int32_t (*hook)(const char*, void*));
void InstallMapDefaultMusicHook();
void InstallMapMusicRegionHook();
void InstallMapSoundEmitterHook();
void SetMapHookContext(void* context);

// The loader's handlers (context: the level WorldObject; 0 without one, else 1).
int32_t OnMapCamera(const MapCameraRecord* record, void* context);
int32_t OnMapInstance(const MapPlacementRecord* record, void* context);
int32_t OnMapDefaultMusic(const char* first, const char* second, float volume, int32_t value, void* context);
int32_t OnMapMusicRegion(const MapMusicRegionRecord* record, void* context);
int32_t OnMapSoundEmitter(const MapSoundEmitterRecord* record, void* context);

// The next instance sub-id (from 256 for each level object).
void ResetMapSubIds();
uint16_t TakeMapSubId();

class MapObjectFile {
public:
    static constexpr size_t kMaxFileBytes = 4u << 20;  // a larger file is read up to this size
    // 1 at the end of the file; 0 when no file was given.
    static int Read(VFFILE* file);
    // The same over text in memory.
    static int ReadText(const char* data, size_t size);
};

// The loader's step for a completed level object: installs the five handlers with the object as context, restarts the
// sub-ids and reads "Maps\<name>_<nn>.mof", ".msf" and ".mcf" through dir. A name with a path separator, ".." or a
// drive prefix is refused (logged). False when refused or the ".mof" is missing (logged).
bool ReadLevelObjectFiles(WorldObject* level, const char* levelName, int levelNumber, VFDIR* dir);
