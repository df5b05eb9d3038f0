// What the interior level's files share: the file parsers, lightmaps, batching and stage helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/interior/v3d_level.h"

struct V3DFORMAT;
struct V3DLIST;
struct VFDIR;

// Shader flags carried from a shader reference: surface flag 0x4 -> 0xC0, 0x4000 -> 0x100, content 0x20000000 ->
// 0x20.
uint32_t LevelRefFlags(const V3DSHADERREF& ref);
// Frees a stage's name list and its tcmod array (unless the array is `keep`, shared with an earlier stage).
void LevelFreeStage(V3DSHADERSTAGE* stage, const V3DTCMOD* keep);

// Parses and checks an ".ilv" body (header and arrays, H - 4 bytes) into the level's records; false with the reason
// for a malformed or inconsistent body.
bool LevelParseBody(V3DLEVEL* level, const uint8_t* body, size_t size, const char** reason);
// Parses and checks a ".lvol" file's bytes into the level's light-volume arrays.
bool LevelParseLightVolumes(V3DLEVEL* level, const uint8_t* data, size_t size, const char** reason);
// Multiplies every length of the level's body records by its scale (in double precision).
void LevelScale(V3DLEVEL* level);
void LevelScaleLightVolumes(V3DLEVEL* level);

// The lightmap format for a quality (null: none); the lightmap textures from pixels (count images of 256 x 256 BGR),
// or one mid-grey texture when pixels is null. Entries that fail stay null.
const V3DFORMAT* LevelLightmapFormat(int quality);
void LevelMakeLightmaps(const V3DFORMAT* format, const uint8_t* pixels, int count, std::vector<V3DTEXTURE*>* out);
// The static vertex buffer of the world vertices (with tangents: the 68-byte layout, then the tangents go).
void LevelMakeVertexBuffer(V3DLEVEL* level);

// Groups the surfaces into batches by (shader reference, lightmap), rewriting each surface's shader field to its
// batch index; fills the sort keys, the sorted order, the translucent count and the window shaders. `prepare` runs
// on the shader of each new batch before its key is taken (the script setup loads its textures there). With
// reportEmpty, a batch whose shader has no stage is reported as a bad shader.
void LevelBuildBatches(V3DLEVEL* level, void (*prepare)(V3DLEVEL* level, int ref, void* user), void* user,
                       V3DLIST* badList, bool reportEmpty);
// A shader name without a usable shader: into the list (once) when given, else the log and a "Bad Shader" box.
void LevelReportBadShader(V3DLIST* list, const char* name);
// The sort key of a batch of shader reference s and lightmap l.
uint32_t LevelBatchSortKey(const V3DLEVELSHADER& shader, int s, int l);

// A whole file through the file layer; found tells whether it opened, the result whether it was read whole.
bool LevelReadFile(VFDIR* dir, const std::string& name, std::vector<uint8_t>* out, bool* found);

// Whether the device processes vertices in hardware, as the last load saw it.
extern bool g_levelHardwareVertices;

// ---- Drawing ------------------------------------------------------------------------------------------------------

struct V3DCAMERA;

// The chain limits: a chain stays below these sums so that one draw with 16-bit indices covers it.
constexpr int32_t kLevelChainVertices = 0x4000;
constexpr int32_t kLevelChainIndices = 0xC000;

// The level renderer's state, one set for the program, valid during one draw call.
struct LevelDrawState {
    V3DLEVELPLANE planes[5];
    V3DCAMERA* camera = nullptr;
    int32_t eyeCluster = -1;
    int32_t noVisibility = 0;
    int32_t shaderPath = 0;
    int32_t framePending = 0;
    int32_t normalPass = 0;
    float depthVector[4] = {};
    // Fixed-function batch drawing: the current preset (0 modulate, 1 modulate factor, 3 normal map, -99 unknown),
    // the prepared lights and their constants and texture matrices.
    int32_t texFactorMode = -99;
    uint16_t activeLights = 0;
    float lightConstants[V3D_LEVEL_LIGHTS][12] = {};
    V3DMATRIX lightA[V3D_LEVEL_LIGHTS] = {};
    V3DMATRIX lightB[V3D_LEVEL_LIGHTS] = {};
    // Shadow slots of the shader path.
    struct ShadowSlot {
        V3DTEXTURE* texture = nullptr;
        V3DCAMERA* camera = nullptr;
        float split = 0;
        V3DMATRIX matrix = {};
    } shadows[4];
};
LevelDrawState& LevelDraw();

// Applies the 3 x 4 rows of a row-major matrix to a point (x' = row . (p, 1)).
void LevelTransformPoint(const V3DMATRIX& m, const float* p, float* out);
// The total offset of a door: its state's offset plus its parent door's.
void LevelDoorOffset(const V3DLEVEL* level, const V3DLEVELINST* placement, int door, float* out);
