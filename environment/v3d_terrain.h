// The displacement terrain: its record, the patch quadtree over the base heightfield, the cut-out volumes and the
// height query. Every function takes the terrain (or a node) first and does nothing, or answers 0, for null.
// Main thread only.
#pragma once

#include <cstdint>

struct V3DTEXTURE;
struct V3DINDEXBUFFER;
struct V3DVERTEXBUFFER;
struct V3DLIST;
struct V3DLISTNODE;
struct V3DCUTOUT;
struct V3DCUTOUTGROUP;
struct V3DBOXNODE;
struct VFDIR;
struct V3DHFWINDOW;
struct V3DLEAFCACHE;

// The dir the terrain files ("hfield.raw", "ecosys.inf", the .dat files) are read from; set by the application.
extern VFDIR* V3D_TerrainDataDir;

// ---- Patch records --------------------------------------------------------------------------------------------------
constexpr int V3D_PATCH_GRID = 21;    // base and displaced heights a side: 17 vertices and two border samples each way
constexpr int V3D_PATCH_VERTS = 17;   // vertices a side of a drawn patch
constexpr int V3D_PATCH_CUTOUTS = 8;  // volumes a patch keeps
constexpr int V3D_PATCH_CUT_TRIS = 512;

// The cut-out volumes over one patch and the triangle list the render pass keeps for them.
struct V3DPATCHCUTOUTS {
    V3DCUTOUT* volumes[V3D_PATCH_CUTOUTS];  // empty slots null
    int32_t key;                            // -1 while the triangle list is stale
    uint16_t indexCount;
    uint16_t triangleCount;
    uint16_t triangles[V3D_PATCH_CUT_TRIS * 3];
};

// A tessellated patch with its vertex buffer; from the patch-buffer pool, reused through a free list.
struct V3DPATCHCACHE {
    int32_t rainPass;
    V3DPATCHCACHE* next;  // the next free record while on the free list
    float minHeight, maxHeight, midHeight;
    uint8_t colours[33 * 33 * 4];
    float heights[V3D_PATCH_GRID * V3D_PATCH_GRID];  // displaced heights, same grid as the node's base heights
    V3DVERTEXBUFFER* vertices;                       // 289 vertices of declaration 19
    int32_t stamp;
    V3DPATCHCUTOUTS* cutouts;  // null when no volume touches the patch
};

enum : int32_t {
    V3D_PATCH_QUADRANT = 0x3,    // position in the parent
    V3D_PATCH_ORIGIN = 0x3c,     // origin bits
    V3D_PATCH_FROM_FILE = 0x4,   // filled from the heightfield
    V3D_PATCH_GENERATED = 0x8,   // generated from the parent by a split
    V3D_PATCH_DRAWN = 0x80,      // chosen for drawing this frame
    V3D_PATCH_CUT_LEAF = 0x100,  // the node is the current level of detail
};

// One node of the patch quadtree: 16 x 16 cells at its step. Children: 0 low x low y, 1 high x low y, 2 low x high y,
// 3 high x high y.
struct V3DPATCHNODE {
    V3DPATCHNODE* children[4];
    V3DPATCHNODE* parent;
    float heights[V3D_PATCH_GRID * V3D_PATCH_GRID];  // from 2 steps before x0, y0 to 18 after; rows along y, x fastest
    V3DPATCHCACHE* patch;
    int32_t flags;
    int32_t x0, y0, x1, y1;
    int32_t step;
    float detailAmplitude;
    float morph;
    float distance;
};

// ---- The terrain record -----------------------------------------------------------------------------------------
struct V3DTERRAIN {
    int32_t kind;  // 3: displacement terrain
    int32_t triangleStep;
    int32_t reservedFlag;
    int32_t layerFlag;
    V3DTEXTURE* detail;
    V3DTEXTURE* colourMultiplier;
    V3DTEXTURE* white;
    V3DTEXTURE* detailNormal;
    V3DTEXTURE* detailSpecular;
    V3DTEXTURE* farDetail;
    int32_t square[4];  // root node's min x, min y, max x, max y
    int32_t unitsPerSample;
    float minHeight, maxHeight;
    float detailFactor;
    V3DPATCHNODE* patchTree;
    V3DINDEXBUFFER* indexBuffer;
    int32_t nextPriority;
    V3DLIST* dispMaps;
    V3DLIST* features;
    V3DLIST* shadowVolumes;
    V3DLIST* waterBodies;
    void* waterMeshIndex;
    VFDIR* waterMeshDir;
    char waterMeshFile[260];
    V3DBOXNODE* featureTree;
    V3DBOXNODE* volumeTree;
    V3DBOXNODE* waterTree;
    V3DLIST* cutouts;  // V3DCUTOUTGROUP pointers, owned by the scene objects
    int32_t volumesEnabled;
    int32_t vertexShaders, pixelShaders;
    int32_t cutoutsDisabled;
    V3DTEXTURE* cliff;
    V3DTEXTURE* cliffNormal;
    V3DHFWINDOW* heightfield;  // kind 0 only: the tile window
    V3DLEAFCACHE* leafCache;   // the height query's nodes of step 128, made by its first call
};

// Where each of the 16 stitching variants lies in the shared patch index buffer.
struct V3DPATCHVARIANT {
    int32_t firstIndex;
    int32_t triangleCount;
};
constexpr int V3D_PATCH_INDEX_COUNT = 23808;
extern V3DPATCHVARIANT V3D_PatchVariants[16];
// Writes the 16 variants (23808 indices) and fills V3D_PatchVariants.
void V3D_WritePatchIndices(uint16_t* indices);
// The interior list (392 triangles) and the edge strips for the level differences to the neighbours across -y, +x,
// +y and -x (each clamped to 0..5): the index count written, at most V3D_PATCH_MAX_INDICES.
constexpr int V3D_PATCH_MAX_INDICES = (392 + 4 * 30) * 3;
int V3D_WritePatchTriangles(uint16_t* indices, const int differences[4]);
// The debug pattern texture of a slot (0 to 6) of the last creation: the seven 256 x 256 textures are made when one
// is first asked for after a creation. Null for another slot, before any creation or after the release below.
V3DTEXTURE* V3D_GetTerrainDebugTexture(int slot);
// Releases the debug pattern textures (done by the environment shutdown and by every creation, whose set is new).
void V3D_FreeTerrainDebugTextures();

V3DTERRAIN* V3D_CreateTerrain(V3DTEXTURE* detail, V3DTEXTURE* colourMultiplier, V3DTEXTURE* white,
                              V3DTEXTURE* detailNormal, V3DTEXTURE* detailSpecular, V3DTEXTURE* farDetail,
                              V3DTEXTURE* cliff, V3DTEXTURE* cliffNormal, float unitsPerSample);
void V3D_DestroyTerrain(V3DTERRAIN* terrain);
// Ground height at a world point: 0 off the terrain or before the heightfield is loaded, the float nearest -1e38
// inside a cut-out volume.
float V3D_GetTerrainHeight(V3DTERRAIN* terrain, double x, double y);
constexpr float V3D_NO_GROUND = -1e38f;

void V3D_UpdateTerrainShaderFlags(V3DTERRAIN* terrain);
void V3D_GetTerrainShaderFlags(V3DTERRAIN* terrain, int* vertex, int* pixel);
void V3D_SetTerrainTriangleStep(V3DTERRAIN* terrain, int step);
int V3D_GetTerrainTriangleStep(V3DTERRAIN* terrain);
void V3D_SetTerrainDetailFactor(V3DTERRAIN* terrain, float factor);
float V3D_GetTerrainDetailFactor(V3DTERRAIN* terrain);
void V3D_SetTerrainCutoutsDisabled(V3DTERRAIN* terrain, int flag);
int V3D_GetTerrainCutoutsDisabled(V3DTERRAIN* terrain);
// Stores 0 or 1; a change invalidates every patch.
void V3D_SetTerrainVolumesEnabled(V3DTERRAIN* terrain, int flag);
int V3D_GetTerrainVolumesEnabled(V3DTERRAIN* terrain);
// Sets the ecosystem blend factor and recomputes the jitter scales of the ecosystem lookup.
void V3D_SetEcosystemBlendFactor(V3DTERRAIN* terrain, float factor);
// The blend factor when flag is non-zero, else 1.0.
float V3D_GetEcosystemBlendFactor(int flag);

// The cell rule shared by every height query: corner heights a (c, r), b (c + 1, r), c (c + 1, r + 1), d (c, r + 1),
// fractions fx, fy across the cell, odd = (column + row) odd.
float V3D_InterpolateCell(float a, float b, float c, float d, float fx, float fy, bool odd);

// ---- Heightfield and patch quadtree -----------------------------------------------------------------------------
// Read "hfield.raw" (16-bit: signedFlag 0 reads unsigned samples) and build the tree; nothing when the terrain
// already has a tree or the file is missing or refused (logged).
void V3D_LoadHeightfield(V3DTERRAIN* terrain, int unitsPerSample, float scale, int signedFlag);
void V3D_LoadHeightfieldFloat(V3DTERRAIN* terrain, int unitsPerSample, float scale, int width, int height);
// Reads "hfield.cfg" ("mode,units,scale,width,height"; defaults 0, 4096, 100 without the file) and loads
// "hfield.raw" in its mode: 1 unsigned 16-bit, 2 float, else signed 16-bit.
void V3D_LoadHeightfieldFromConfig(V3DTERRAIN* terrain);

V3DPATCHNODE* V3D_AllocPatchNode(int quadrant, V3DPATCHNODE* parent);
// Frees the node's patch, its subtree and the node.
void V3D_FreePatchNode(V3DPATCHNODE* node);
void V3D_CreatePatchNodePool();
void V3D_DestroyPatchNodePool();
void V3D_BuildPatchTree(V3DPATCHNODE* node, int unitsPerSample, int sampleStep);
void V3D_SplitPatch(V3DPATCHNODE* node, V3DTERRAIN* terrain);
void V3D_CollapsePatch(V3DPATCHNODE* node);
void V3D_InvalidatePatches(V3DPATCHNODE* node, int x0, int y0, int x1, int y1);
// The clamped index of a sample of the heightfield being built (rows flipped as in the file); -1 without one.
int V3D_GetHeightfieldSample(int row, int column);
// Height at the deepest existing leaf under the node (no cut-out test); 0 for no ground.
float V3D_GetPatchTreeHeight(V3DPATCHNODE* root, double x, double y, V3DTERRAIN* terrain);
// The kind-3 height query: the patch tree with the cut-out test.
float V3D_GetDisplacementTerrainHeight(V3DTERRAIN* terrain, double x, double y);

// ---- Cut-out volumes ----------------------------------------------------------------------------------------------
void V3D_AddTerrainCutout(V3DTERRAIN* terrain, V3DCUTOUTGROUP* group);
void V3D_RemoveTerrainCutout(V3DTERRAIN* terrain, V3DCUTOUTGROUP* group);
void V3D_UpdateTerrainCutout(V3DCUTOUTGROUP* group, V3DTERRAIN* terrain);
void V3D_RefreshPatchCutoutsInBox(V3DPATCHNODE* node, V3DTERRAIN* terrain, int x0, int y0, int x1, int y1);
// 1 when the point lies inside any volume of any group of the list (the disabled flag is the caller's to test).
int V3D_IsInTerrainCutout(V3DLIST* cutouts, double x, double y, float z);
int V3D_IsPointInTerrainCutout(V3DTERRAIN* terrain, const double* point);
int V3D_BoxTouchesTerrainCutout(V3DTERRAIN* terrain, double minX, double minY, double maxX, double maxY);
// Refreshes the cut-out block of the node's patch from the terrain's groups.
void V3D_CollectPatchCutouts(V3DTERRAIN* terrain, V3DPATCHNODE* node);
