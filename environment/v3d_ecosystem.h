// Ecosystems and ground layers: "ecosys.inf" and its season files, the ecosystem map, ground textures and colour
// maps, the ground colour of a point, the terrain hash and the subdivision of a patch's height grid. The tables are
// process-wide, filled at world initialisation and read without locks afterwards. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct V3DLIST;
struct VFDIR;

constexpr int V3D_MAX_SEASONS = 32;
constexpr int V3D_MAX_ECO_LAYERS = 32;  // layers of one ecosystem
constexpr int V3D_MAX_BLEND_CLASSES = 256;
constexpr int V3D_MAX_COLOUR_MAPS = 8;
constexpr int V3D_MAX_ECOSYSTEMS = 8192;
constexpr int V3D_MAX_GROUND_LAYERS = 8192;
constexpr int V3D_MAX_GROUND_TEXTURES = 256;
constexpr int V3D_MAX_GROUND_SIDE = 16384;

struct V3DSEASON {
    int32_t firstEcosystem;
    int32_t firstLayer;
    int32_t leaf;
    int32_t ecosystemCount;
};

struct V3DAMBIANCE {
    const char* name;  // in the ambiance name list; null for an index outside it
    int32_t volume;
    float start, end;  // fractions of a day
};

struct V3DECOSYSTEM {
    int32_t layerCount;
    int32_t layers[V3D_MAX_ECO_LAYERS];  // indices into the layer table
    V3DLIST* ambiances;                  // V3DAMBIANCE records, or null
    int32_t red, green, blue;            // the ecosystem map's palette colour
};

struct V3DGROUNDLAYER {
    int32_t texture;
    int32_t blendClass;
    int32_t value3;
    int32_t surface;
    int32_t value5;
    const char* materialName;
    float minHeight, maxHeight, invRange;
    float lowSlopeMin, highSlopeMin, lowSlopeMax, highSlopeMax;
    float lowBound, highBound;
    int32_t jump;
};

struct V3DGROUNDTEXTURE {
    int32_t width, height;
    uint8_t* levels[16];  // RGB, level 0 first, null after the last
    uint8_t average[3];
};

struct V3DBLENDCLASS {
    float weights[3];
    uint8_t kind;  // 2: mostly bare (1 - sum > 0.8), 1: partly, 0: fully covered
};

struct V3DCOLOURMAP {
    uint8_t* pixels;  // RGB, owned
    int32_t enabled;
    int32_t originX, originY;
    int32_t width, height;
    float scale;  // pixels per world unit
};

struct V3DECOSYSTEMS {
    V3DSEASON seasons[V3D_MAX_SEASONS];
    std::vector<V3DECOSYSTEM> ecosystems;
    std::vector<V3DGROUNDLAYER> layers;
    std::vector<V3DGROUNDTEXTURE> textures;
    V3DBLENDCLASS blendClasses[V3D_MAX_BLEND_CLASSES];
    V3DLIST* materialNames;
    V3DLIST* ambianceNames;
    // The ecosystem map: rows bottom to top (the first row in memory is the file's last).
    uint8_t* map;
    int32_t mapWidth, mapHeight, mapStride;
    uint8_t palette[768];
    int32_t xShift, yShift;  // world units per cell = 2^shift
    float xJitter, yJitter;  // jitter scales of the lookup
    float detail[256];       // detail-noise factor per map value
    float blendFactor;
    int32_t debugColours;
    int32_t coloursOff;
    V3DCOLOURMAP colourMaps[V3D_MAX_COLOUR_MAPS];
    int32_t colourMapCount;
};

V3DECOSYSTEMS& V3D_Ecosystems();

// 0 on success; 18 when "ecosys.inf", the map, a ground texture or a season file cannot be opened or is refused.
int V3D_LoadEcosystem(float heightScale);
int V3D_LoadSeasonLayers(VFDIR* dir, const char* path, float heightScale, int season, const uint8_t* palette);
void V3D_FreeEcosystem();
// Sets the map's shifts and jitter scales for a root square of `side` world units (after a heightfield load).
void V3D_PlaceEcosystemMap(int side);
// The jitter scale of one axis: ((side / cells) >> 1) x blend factor x 2^-30.
float V3D_EcosystemJitterScale(int side, int cells, float blendFactor);

// 1 loaded; 0 missing, another image type or refused (logged).
int V3D_LoadGroundTexture(const char* path, VFDIR* dir, V3DGROUNDTEXTURE* texture);
int V3D_InitSolidGroundTexture(V3DGROUNDTEXTURE* texture, int red, int green, int blue);
void V3D_FreeGroundTexture(V3DGROUNDTEXTURE* texture);
void V3D_SampleGroundTexture(int shift, const V3DGROUNDTEXTURE* texture, int x, int y, int* red, int* green, int* blue);
int V3D_LayerAccepts(const V3DGROUNDLAYER* layer, float height, float slope);
void V3D_GetGroundColour(const V3DECOSYSTEM* ecosystem, int shift, int x, int y, float height, float slope, int* red,
                         int* green, int* blue, int* layer);
void V3D_SetEcosystemDebugColours(int flag);

int V3D_AddGroundColourMap(int flag, VFDIR* dir, int originX, int originY, int width, int height, float scale,
                           const char* path);
int V3D_GetGroundColourMap(int index, int* originX, int* originY, int* width, int* height, float* scale);
void V3D_SetGroundColourMapPlacement(int index, int originX, int originY, float scale);
void V3D_EnableGroundColourMap(int index, int flag);

int32_t V3D_TerrainHash(int32_t a, int32_t b);
// The hash in its parts, for a grid of hashes that permutes each column and row once:
// V3D_TerrainHash(a, b) == V3D_TerrainHashMix(V3D_TerrainHashFirst(a), V3D_TerrainHashSecond(b)).
uint32_t V3D_TerrainHashFirst(int32_t a);
uint32_t V3D_TerrainHashSecond(int32_t b);
int32_t V3D_TerrainHashMix(uint32_t first, uint32_t second);
// The ecosystem byte at a world point, with jitter; 0 without a map.
int V3D_SampleEcosystem(int y, int x);
int V3D_GetEcosystemAt(int flag, double x, double y);
// Refines a 21 x 21 grid into the four children's grids (argument order: the windows at rows 16/0 and columns 0/16).
void V3D_SubdivideHeightGrid(const float* parent, float* child1, float* child2, float* child3, float* child4, int x0,
                             int y0, int step, float amplitude);

// An 8-bit PCX image as rows padded to a multiple of 4 bytes (freed with V3D_Free), or null when the file cannot be
// opened or decoded. The palette (768 bytes) is the file's last 768 bytes.
uint8_t* V3D_ReadPcx(const char* path, VFDIR* dir, int* width, int* height, int* stride, uint8_t* palette);

// The four permutation tables of the terrain hash (generated by tools/environment_tables).
extern const uint8_t V3D_TerrainHashTables[4][256];

// The ecosystem record at a table index (season base plus map byte); null past the table, which colours as "no
// layers".
const V3DECOSYSTEM* V3D_EcosystemRecord(int index);
