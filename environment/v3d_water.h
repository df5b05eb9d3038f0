// Water bodies of the displacement terrain: flat polygons with a surface height and shading values, their point,
// rectangle and view queries, "water.dat", and their meshes (built at run time or read from the mesh file
// "water.dat.lod" written beside it) with the draw. Main thread only: queries write the bodies' link words.
#pragma once

#include <cstdint>
#include <cstdio>

#include "environment/v3d_displacement.h"

struct V3DTERRAIN;
struct V3DCAMERA;
struct V3DLIST;
struct V3DVERTEXBUFFER;
struct V3DINDEXBUFFER;

constexpr uint32_t V3D_WATER_MESH_FAILED = 1u << 30;  // building the mesh failed; cleared by a discard

struct V3DWATER {
    V3DBOXRECORD box;  // result link, chain link, box (-1000 each without points)
    uint32_t flags;
    int32_t pointCount;
    double* points;  // x, y pairs, owned
    float height;
    float textureScale;
    float depthRange;
    uint8_t colour[4];  // blue, green, red, unused
    float alpha;
    uint8_t secondColour[4];
    float secondValue;
    float shading1, shading2;
    float pair[2];
    float shading3;
    V3DVERTEXBUFFER* vertices;
    V3DINDEXBUFFER* indices;
};

// One entry of the mesh file's index table.
struct V3DWATERMESHENTRY {
    int32_t offset;  // 0: no mesh stored
    int32_t vertexCount;
    int32_t indexCount;
};
constexpr int V3D_WATER_ENTRY_BYTES = 36;
constexpr int V3D_WATER_MESH_MAX_VERTICES = 0x100000;

V3DWATER* V3D_NewWater(V3DTERRAIN* terrain);
void V3D_DeleteWater(V3DTERRAIN* terrain, V3DWATER* body);
// Deletes every body of the terrain and drops its mesh index (the terrain's destroy and a load).
void V3D_DeleteAllWater(V3DTERRAIN* terrain);
void V3D_SetWaterPolygon(V3DWATER* body, V3DTERRAIN* terrain, int count, const double* points);
int V3D_GetWaterPolygon(const V3DWATER* body, int count, double* buffer);

void V3D_SetWaterFlags(V3DWATER* body, uint32_t flags);
void V3D_SetWaterHeight(V3DWATER* body, float height);
float V3D_GetWaterHeight(const V3DWATER* body);
void V3D_SetWaterTextureScale(V3DWATER* body, float scale);
float V3D_GetWaterTextureScale(const V3DWATER* body);
void V3D_SetWaterDepthRange(V3DWATER* body, float range);
float V3D_GetWaterDepthRange(const V3DWATER* body);
void V3D_SetWaterColour(V3DWATER* body, int red, int green, int blue);
void V3D_GetWaterColour(int* red, int* green, int* blue, const V3DWATER* body);
void V3D_SetWaterAlpha(V3DWATER* body, float alpha);
float V3D_GetWaterAlpha(const V3DWATER* body);
void V3D_SetWaterSecondColour(V3DWATER* body, int red, int green, int blue, float value);
float V3D_GetWaterSecondColour(int* red, int* green, int* blue, const V3DWATER* body);
void V3D_SetWaterShading(V3DWATER* body, float value1, float value2);
void V3D_GetWaterShading(float* value1, float* value2, const V3DWATER* body);
void V3D_SetWaterPair(const float* pair, V3DWATER* body);
void V3D_GetWaterPair(float* pair, const V3DWATER* body);
void V3D_SetWaterShading3(V3DWATER* body, float value);
float V3D_GetWaterShading3(const V3DWATER* body);

int V3D_GetWaterCount(V3DTERRAIN* terrain);
V3DWATER* V3D_GetWaterByIndex(V3DTERRAIN* terrain, int index);
V3DWATER* V3D_NextWaterResult(const V3DWATER* body);
// The first body of a result chain of the bodies whose boxes overlap the rectangle (inclusive), or null.
V3DWATER* V3D_FindWaterInRect(V3DTERRAIN* terrain, int minX, int minY, int maxX, int maxY);
int V3D_PointInWater(const V3DWATER* body, double x, double y);
V3DWATER* V3D_FindWaterAt(V3DTERRAIN* terrain, double x, double y);
void V3D_PrepareWaterCull(const V3DCAMERA* camera);
// A new list of the bodies the camera may see (the caller destroys it), or null for none.
V3DLIST* V3D_GetVisibleWater(V3DTERRAIN* terrain, V3DCAMERA* camera);
void V3D_DiscardWaterMesh(V3DWATER* body, V3DTERRAIN* terrain);
void V3D_DiscardWaterMeshesInRect(V3DTERRAIN* terrain, int minX, int minY, int maxX, int maxY);
// Frees the terrain's mesh-file index and forgets the mesh file.
void V3D_DropWaterMeshIndex(V3DTERRAIN* terrain);

// "water.dat" (and its mesh file) in the working folder; 1 written, 0 without a terrain or when it cannot be made.
int V3D_SaveWater(V3DTERRAIN* terrain);
// "water.dat" from the terrain's data dir: 1 loaded (the old bodies replaced), 0 when missing or refused (the old
// bodies kept).
int V3D_LoadWater(V3DTERRAIN* terrain);

// A body of the scene's own with room for four points; never in a terrain's list.
V3DWATER* V3D_NewWaterQuad();
void V3D_FreeWaterQuad(V3DWATER* quad);

// ---- Meshes ---------------------------------------------------------------------------------------------------------
// Builds (or reads) the body's mesh when it has none and draws it for the camera with the current programs and
// constants, vertex c10 the body's origin relative to the camera (w 0). A captured surface (point count -1) draws
// its mesh part instead, c10 (0, 0, 0, 1): its programs place it by its matrix.
void V3D_DrawWaterBody(V3DTERRAIN* terrain, V3DWATER* body, V3DCAMERA* camera);
// The uniform mesh of 50-unit cells over the polygon; 0 (flag bit 30 set) when the buffers cannot be made.
int V3D_BuildWaterMesh(V3DTERRAIN* terrain, V3DWATER* body);
// Reads entry k (1-based) of the mesh file; 0 when there is no such mesh or the buffers cannot be made.
int V3D_LoadWaterMesh(V3DTERRAIN* terrain, int entry, V3DWATER* body);
// Builds the adaptive mesh, appends its block to the open file and fills the entry (left zero when given up).
void V3D_WriteWaterMesh(V3DTERRAIN* terrain, V3DWATER* body, FILE* file, V3DWATERMESHENTRY* entry);
// Reads the mesh file's index for the terrain's bodies (the end of a load); forgets the file when it is refused.
void V3D_OpenWaterMeshFile(V3DTERRAIN* terrain);
