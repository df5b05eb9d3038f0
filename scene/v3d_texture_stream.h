// Texture streaming by distance: per material-pack texture, the level a scene has loaded and the level it wants from
// the distances between a viewer point and its objects; a bounded batch of load requests (full size or a small
// version) and evictions for the resource loader. Main thread.
#pragma once

#include <cstdint>

struct V3DLISTNODE;
struct V3DMATPACK;
struct V3DSCENE;
struct V3DTEXLOAD;
struct V3DTEXTURE;

constexpr float V3D_TEXSTREAM_DEFAULT_DISTANCE = 4000.0f;
constexpr int V3D_TEXSTREAM_MAX_EVICTIONS = 10;  // per call, the trees' included
constexpr int V3D_TEXSTREAM_TREE_LIMIT = 4;      // tree requests and tree evictions, each
constexpr int V3D_TEXSTREAM_HISTOGRAM = 16;      // texture bias slots of the statistics

// The number of times n halves (integer shift) while above 1; 0 for n <= 1.
int V3D_FloorLog2(int n);
// The full data size in bytes of a pack entry from its header (format byte 0, width at 5, height at 7, mip count at
// 10); 0 for a format of unknown size.
int64_t V3D_TextureEntrySize(const uint8_t* header);

// Non-finite or zero distances are refused (the distance stays).
void V3D_SetTextureStreamDistance(float distance);
float V3D_GetTextureStreamDistance();

// (Re)builds the scene's level arrays for the material pack (current levels from the loaded textures) and clears
// every pack texture's pending request.
void V3D_ResetTextureStream(V3DSCENE* scene);
// Raises the scene's wanted levels from the objects of the list, measured horizontally from the viewer.
void V3D_ComputeTextureDemand(V3DSCENE* scene, V3DMATPACK* pack, V3DLISTNODE* first, const double viewer[3]);
// Adds each object's material-set textures (and its hook records') to counters (count entries, by pack index); the
// histogram (V3D_TEXSTREAM_HISTOGRAM slots) counts the objects by their instance's texture bias.
void V3D_CountTextureUses(V3DLISTNODE* first, int32_t* counters, int count, int32_t* histogram);
// Loaded textures and their bytes; the bytes the scene's objects use and the bias histogram when asked for.
void V3D_GetTextureStreamStats(V3DSCENE* scene, int* loadedCount, int64_t* loadedBytes, int64_t* usedBytes,
                               int32_t* histogram);
// Fills at most limit load records (each cleared first; its loaded word, when loadedWords is given, says whether the
// texture is loaded at some size) and at most ten evictions, the trees' first; viewer null: the scene's reference.
void V3D_ScheduleTextureStreaming(const double* viewer, V3DSCENE* scene, int limit, V3DTEXLOAD** requests,
                                  int32_t* loadedWords, V3DTEXTURE** evictions, int* requestCount, int* evictionCount);
