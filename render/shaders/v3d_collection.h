// Mesh collections: small sets of static meshes sharing one material and one or two textures (the terrain clutter
// and particle meshes), their file (versions 1 to 7 read, 7 written), the engine-wide batch that draws them with
// per-mesh transforms, and ray tests against their triangles. Main thread only.
#pragma once

#include <cstdint>

struct V3DTEXTURE;
struct V3DFORMAT;
struct V3DMATERIAL;
struct V3DMATLIB;
struct V3DCAMERA;
struct V3DLIST;
struct VFDIR;

// The vertex of the file (version 6 on) and of the batch buffer: 64 bytes.
struct V3DCOLLVERTEX {
    float position[3];
    float normal[3];
    float u, v;
    float u2, v2;
    float tangent[3];
    float binormal[3];
};
static_assert(sizeof(V3DCOLLVERTEX) == 64, "the batch buffer's vertex layout");

struct V3DCOLLTEXTURE {
    char* name;  // its extension is the one that was found
    V3DTEXTURE* texture;
    const V3DFORMAT* format;
    int32_t width, height, mipLevels;
};

struct V3DCOLLMESH {
    int32_t vertexCount;
    int32_t triangleCount;
    V3DCOLLVERTEX* vertices;
    uint16_t* indices;  // three per triangle, into the mesh's vertices
    float matrix[16];   // placement as authored (translation in the fourth column); not used to draw
    float boundsMin[3];
    float boundsMax[3];
    float radius;  // half the box diagonal
    char* name;    // null before version 7
};

struct V3DCOLLECTION {
    V3DCOLLMESH* meshes;
    int32_t meshCount;
    V3DCOLLTEXTURE* texture;
    V3DCOLLTEXTURE* texture2;  // may be null
    V3DMATERIAL* material;
};

// Limits of the file reader and of the batch.
constexpr int V3D_COLL_VERSION = 7;
constexpr int V3D_COLL_MAX_NAME = 264;  // name bytes with the terminating zero
constexpr int V3D_COLL_BATCH_VERTICES = 16000;
constexpr int V3D_COLL_BATCH_TRIANGLES = 24000;
constexpr int V3D_COLL_VERTEX_DECL = 5;

// ---- Files and records ----------------------------------------------------------------------------------------------
// Null for a missing file, a version outside 1..7, bad counts, names or indices, or a first texture that cannot be
// found or read; nothing is left open or allocated then.
V3DCOLLECTION* V3D_LoadCollection(const char* path, VFDIR* dir, V3DMATLIB* library);
void V3D_CollectionFree(V3DCOLLECTION* collection);
// Writes a version-7 file into dir (a disk file when dir is null); 1 on success.
int V3D_SaveCollection(const char* path, VFDIR* dir, const V3DCOLLECTION* collection);
// A collection of one mesh per node of `nodes` (V3DNODE data), texture rectangles (rects: rectCount entries of a
// V3DTEXTURE* and uStart, vStart, uSize, vSize) for the first and second texture; every texture met goes once into
// textureList.
struct V3DCOLLRECT {
    V3DTEXTURE* texture;
    float uStart, vStart, uSize, vSize;
};
V3DCOLLECTION* V3D_BuildCollection(int meshCount, V3DLIST* nodes, V3DLIST* textureList, const V3DCOLLRECT* rects,
                                   int rectCount, const V3DCOLLRECT* rects2, int rect2Count);
void V3D_PrepareCollectionTexture(const char* name, V3DCOLLTEXTURE** slot, VFDIR* dir, const V3DFORMAT* defaultFormat);
void V3D_SetCollectionTexture(V3DCOLLECTION* collection, const char* name, V3DTEXTURE* texture);
void V3D_SetCollectionTexture2(V3DCOLLECTION* collection, const char* name, V3DTEXTURE* texture);
// With a hook set, the loader hands each new texture record to it instead of reading the image's pixels.
using V3DCollTextureHook = void (*)(V3DCOLLTEXTURE* record, void* data);
void V3D_SetCollectionTextureHook(V3DCollTextureHook hook, void* data);
V3DCollTextureHook V3D_GetCollectionTextureHook();
void V3D_ComputeCollectionBounds(V3DCOLLMESH* mesh);
int V3D_GetCollectionMeshCount(const V3DCOLLECTION* collection);
float V3D_GetCollectionMeshRadius(const V3DCOLLECTION* collection, int index);
int V3D_GetCollectionMeshBounds(const V3DCOLLECTION* collection, int index, float* boundsMin, float* boundsMax);
const char* V3D_GetCollectionMeshName(const V3DCOLLECTION* collection, int index);
// Installs the material libraries' collection owner (load, free, owner stamp on the textures).
void V3D_RegisterCollectionOwner();

// ---- The batch ------------------------------------------------------------------------------------------------------
void V3D_CollectionSystemInit();
// Forgets the batch buffers (the device layer frees them with the context).
void V3D_CollectionSystemShutdown();
void V3D_CollectionBatchSetup(const V3DCAMERA* camera);
void V3D_CollectionBatchBegin(const V3DCOLLECTION* collection, int depthWrite);
void V3D_CollectionBatchAdd(const float* transform, const V3DCOLLECTION* collection, int meshIndex, float shade);
void V3D_CollectionBatchFlush();
void V3D_CollectionBatchEnd();
// Counts of the batch being filled (vertices, triangles, meshes).
void V3D_GetCollectionBatchCounts(int* vertices, int* triangles, int* meshes);
void V3D_SetCollectionColor(int red, int green, int blue);
void V3D_SetCollectionLightColor(const float* rgb);
extern float g_collectionColor[3];  // 0..1 factors; the particle system and the clutter write them directly
// The scene's depth-pass switch for collections and the factor their depth is the view's depth row times (the scene
// passes -1 / far distance: the distance along the view over the far distance, as the model items write).
void V3D_SetCollectionDepthPass(int on, float depthFactor);
int V3D_GetCollectionDepthPass(float* depthFactor);
// Clutter impostor tiles: initialised by the batch's start-up when the vegetation code installs its hook.
void V3D_SetClutterTilesInit(void (*init)());

// ---- Ray tests ------------------------------------------------------------------------------------------------------
// transform: 4x4 row-major (identity when null). Without x the first hit ends the search; with it the last hit in
// index order wins.
int V3D_CollectionRayTest(int meshIndex, const V3DCOLLECTION* collection, const float* transform, const float* start,
                          const float* end, float maxDistance, float* x, float* y, float* z, float* distance,
                          float* normal);
int V3D_CollectionRayTriangle(const float* corner0, const float* corner1, const float* corner2, const float* origin,
                              const float* direction, float* t, float* u, float* v);
