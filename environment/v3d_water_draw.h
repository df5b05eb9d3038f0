// The water of a frame: the eight water types of "water.def" and the surfaces that water-flagged meshes capture
// instead of drawing themselves. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "environment/v3d_water.h"

struct V3DCAMERA;
struct V3DLIST;
struct V3DMATLIB;
struct V3DMESHPART;
struct V3DNODE;
struct V3DSCENE;
struct V3DTEXTURE;
struct VFDIR;

// Flag bits of a water body or type.
constexpr uint32_t V3D_WATER_REFLECT = 0x1, V3D_WATER_REFRACT = 0x2, V3D_WATER_CUBE1 = 0x10, V3D_WATER_CUBE2 = 0x20,
                   V3D_WATER_CUBE3 = 0x40, V3D_WATER_SLUDGE = 0x2000000, V3D_WATER_SWAMP = 0x4000000,
                   V3D_WATER_LAVA = 0x8000000;
constexpr int V3D_WATER_TYPES = 8;
constexpr int V3D_WATER_DEF_LINE = 199;  // characters a "water.def" line holds

// A captured surface: a copy of its type (point count -1, points at the matrix), the node's render-relative world
// matrix, and the mesh part the water pass draws. A block of the water-record pool.
struct V3DWATERCAPTURE {
    V3DWATER body;
    float matrix[16];
    const V3DMESHPART* part;
};
static_assert(sizeof(V3DWATERCAPTURE) <= 192, "a capture fits a block of the water-record pool");

// ---- Water types ----------------------------------------------------------------------------------------------------
// The table back to its defaults, marked loaded, then "water.def" of the dir when it opens.
void V3D_LoadWaterTypes(VFDIR* dir);
// The same from text in memory (the lines as the file reader cuts them).
void V3D_LoadWaterTypesFromText(const char* text, size_t size);
const V3DWATER* V3D_GetWaterType(int index);  // null outside 0..7
int V3D_WaterTypesLoaded();
void V3D_ForgetWaterTypes();  // the next capture loads them again

// The draw routine of water-flagged meshes: while the frame's capture switch is on, the mesh becomes a captured
// surface of the type its emissive colour picks, added to the frame's water list.
void V3D_CaptureWaterSurface(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld);
// Returns a captured record to the pool (the frame's placed water after its water pass).
void V3D_FreeWaterCapture(void* record);

// ---- Water drawing --------------------------------------------------------------------------------------------------
constexpr int V3D_WATER_BUMP_FRAMES = 60;
constexpr float V3D_WATER_BUMP_RATE = 24.0f;  // bump frames a second

// The water pass of a frame, after the main pass: the underwater tint when the camera is below a terrain body, then
// the list (value 0 terrain bodies, 1 captured surfaces) in mode 1 (one flat colour each) or modes 2 and 3 (shader
// water: bump maps, reflection, refraction copy, cube maps, sludge, swamp and lava). Mode 0 draws nothing.
void V3D_DrawWater(V3DSCENE* scene, V3DCAMERA* camera, int mode, int reflective, int refraction, V3DLIST* list,
                   float step);
// The "watertest" maps: 60 bump frames, water maps 3, 2 and 1, sludge, lava and three cube strips, from the scene's
// data folder (the library is handed to the texture loaders). A file that does not load leaves its texture empty.
void V3D_LoadWaterMaps(V3DMATLIB* library);
// Releases every map, bump frame and cube and the water programs; the frame count returns to 0, so the next shader
// water frame loads them again.
void V3D_FreeWaterMaps();
int V3D_GetWaterBumpFrameCount();
V3DTEXTURE* V3D_GetWaterBumpFrame(int index);  // null outside 0 .. count - 1
// The water clock: seconds of shader water drawn and the bump frame (0 .. count).
void V3D_GetWaterClock(float* time, float* frame);
