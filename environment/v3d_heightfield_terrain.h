// The heightfield terrain (kind 0): a window of 16 x 16 tiles, each 4 x 4 patches of 32 x 32 cells, scrolled a tile
// at a time, with its tile files, per-patch error levels, and the kind-0 branches of the shared height, triangle and
// pick queries. Main thread only.
#pragma once

#include <cstdint>

struct V3DTERRAIN;
struct V3DTEXTURE;
struct V3DCAMERA;
struct V3DPOOL;
struct V3DCOLLECTEDTRI;

constexpr int V3D_HF_TILES = 16;    // tiles a side of the window
constexpr int V3D_HF_PATCHES = 64;  // patches a side of the window
constexpr int V3D_HF_POINTS = 33;   // grid points a side of a patch
constexpr int V3D_HF_LEVELS = 10;

struct V3DHFPATCH {
    float minHeight, maxHeight;
    V3DTEXTURE* texture;                           // 32 x 32 colours, or null
    float heights[V3D_HF_POINTS * V3D_HF_POINTS];  // (row i, column j) at 33 i + j, rows along y
    int32_t flags;                                 // bit 0: the first split of the error metric
    float errors[V3D_HF_LEVELS];                   // level 0 (coarsest) to 9
};

struct V3DHFTILE {
    float minHeight, maxHeight;
    V3DHFPATCH patches[16];  // patch rows (y) outer
};

// The window's view of one patch, with what the heightfield render keeps per patch.
struct V3DHFPATCHRECORD {
    float x0, y0, x1, y1;
    V3DHFPATCH* data;  // null without a tile
    int32_t state;     // 0 with data, 2 without
    int32_t recordWord;
    int32_t level;
    float morph;
    float farDistance;
    int32_t stamp;
    V3DTEXTURE* overrideTexture;
};

struct V3DHFWINDOW {
    int32_t words[2];
    float originX, originY;
    float farX, farY;
    float minHeight, maxHeight;
    float cellSize;
    V3DHFTILE* tiles[V3D_HF_TILES * V3D_HF_TILES];  // (row ty, column tx) at 16 ty + tx
    V3DHFPATCHRECORD patches[V3D_HF_PATCHES * V3D_HF_PATCHES];
    int32_t values[2];
    V3DCAMERA* camera;
    int32_t recordWord;
    float floorHeight;
    V3DTEXTURE* secondTexture;
    float waterLevel;
    int32_t frameCounter;
};

// A kind-0 terrain with its camera; null when memory runs out.
V3DTERRAIN* V3D_CreateHeightfieldTerrain(int a, int b, int c, float scale);
// Frees the camera and the record; the tiles are the caller's.
void V3D_DestroyHeightfieldTerrain(V3DTERRAIN* terrain);
// A tile file from the terrain data dir; null without a 16-bit texture format, a missing file, a file ending inside
// a record, or out of memory.
V3DHFTILE* V3D_LoadHeightfieldTile(const char* path, float scale);
void V3D_FreeHeightfieldTile(V3DHFTILE* tile);
void V3D_SetHeightfieldTile(V3DTERRAIN* terrain, int tx, int ty, V3DHFTILE* tile);
void V3D_ClearHeightfieldTile(V3DTERRAIN* terrain, int tx, int ty);
void V3D_UpdateHeightfieldLayout(V3DTERRAIN* terrain);
void V3D_SetHeightfieldScale(V3DTERRAIN* terrain, float value);
void V3D_ResetHeightfieldOrigin(V3DTERRAIN* terrain);
void V3D_ScrollHeightfieldPlusX(V3DTERRAIN* terrain);
void V3D_ScrollHeightfieldMinusX(V3DTERRAIN* terrain);
void V3D_ScrollHeightfieldPlusY(V3DTERRAIN* terrain);
void V3D_ScrollHeightfieldMinusY(V3DTERRAIN* terrain);
// The kind-0 ground height by the cell rule: 0 off the window or without a tile.
float V3D_GetHeightfieldHeight(V3DTERRAIN* terrain, double x, double y);
float V3D_GetHeightfieldHeightAboveFloor(V3DTERRAIN* terrain, double x, double y);
void V3D_FlattenHeightfieldDisc(V3DTERRAIN* terrain, float radius, double x, double y);
void V3D_SetHeightfieldSample(V3DTERRAIN* terrain, int column, int row, float height);
// The level errors of a patch from its heights and flags.
void V3D_ComputeHeightfieldErrors(V3DHFPATCH* patch);

// Both kinds.
void V3D_CollectTerrainTriangles(V3DTERRAIN* terrain, V3DPOOL* pool, V3DCOLLECTEDTRI** head, const double* origin,
                                 const double* box);
int V3D_PickTerrain(V3DTERRAIN* terrain, V3DCAMERA* camera, int screenX, int screenY, float maxDistance, double* hitX,
                    double* hitY, double* hitZ, float* distance, float* normal);
// The segment from start to end (world doubles), hits no farther than the smaller of limit and its length; 1 on a hit.
int V3D_TerrainRayTest(V3DTERRAIN* terrain, const double* start, const double* end, float limit, double* hitX,
                       double* hitY, double* hitZ, float* distance, float* normal);
int V3D_RayTriangleIntersectF(const float* t0, const float* t1, const float* t2, const float* origin,
                              const float* direction, float* t, float* u, float* v);
