// Patch tessellation: the displaced heights, normals, colours and ground layers of a node's 17 x 17 vertices in its
// patch vertex buffer; the season selection, the ecosystem detail factors and the ambience at a point. Main thread
// only: the scratch arrays and the season state are globals.
#pragma once

#include <cstdint>

struct V3DTERRAIN;
struct V3DPATCHNODE;
struct V3DPATCHCACHE;

// Bytes of one patch vertex: position, colour, parent colour, u, v, blend weights, normal.
constexpr int V3D_PATCH_VERTEX_BYTES = 52;

// Makes sure the node has a patch tessellated for this stamp (nothing when no patch can be had).
void V3D_PreparePatch(V3DPATCHNODE* node, int32_t stamp, V3DTERRAIN* terrain);
// Fills the patch from base heights (21 x 21 from two steps before x0, y0) and the parent's colour map (read as
// 33-texel rows from the given texel on).
void V3D_TessellatePatch(V3DPATCHCACHE* patch, V3DPATCHNODE* node, V3DTERRAIN* terrain, const float* baseHeights,
                         int32_t x0, int32_t y0, int32_t step, const uint8_t* parentColours);
// The unit normal (3 floats) and the colour bytes (c3, c2, c1, layer - layer base) of vertex (row, column), 0 to 16
// each, of the last tessellation.
const float* V3D_TessellatedNormal(int row, int column);
const uint8_t* V3D_TessellatedColour(int row, int column);

// An index above 31 or the current one does nothing; else the season changes and, with a terrain, every patch is
// tessellated again.
void V3D_SetTerrainSeason(int index, V3DTERRAIN* terrain);
int V3D_GetTerrainSeason();
void* V3D_GetTerrainSeasonData();
void V3D_SetTerrainSeasonData(void* data);
// The table index of the current season's first ecosystem and first ground layer.
int V3D_GetSeasonEcosystemBase();
int V3D_GetSeasonLayerBase();
// 1.0 outside 0 to 255; setting such an index is ignored.
float V3D_GetEcosystemFactor(int index);
void V3D_SetEcosystemFactor(int index, float value);
void V3D_RefreshTerrainPatches(V3DTERRAIN* terrain);

// The ambience of the dominant ecosystem of the 3 x 3 map cells around the point at the time of day (a fraction):
// its name (null without a map or an ambience), volume and the winning map byte (outs optional).
const char* V3D_GetAmbienceAt(double x, double y, float time, int* volume, int* ecosystem);
