// The tree system: tree types with their mesh files, collections, groups, placement areas and placed trees, and the
// world's "trees2.inf". Main thread only; the tree system is program-wide.
#pragma once

#include <cstdint>

struct V3DCAMERA;
struct V3DINDEXBUFFER;
struct V3DLIST;
struct V3DLODNODE;
struct V3DLODTREE;
struct V3DTERRAIN;
struct V3DTEXLOAD;
struct V3DTEXTURE;
struct V3DVERTEXBUFFER;
struct VFDIR;
struct VFFILE;

// --- records ---------------------------------------------------------------------------------------------------------
constexpr int V3D_TREE_PATH = 260;
constexpr int V3D_TREE_MAX_LODS = 3;
constexpr int V3D_TREE_HEADINGS = 60;
constexpr int V3D_TREE_VERTEX_BYTES = 64;  // position, normal, uv, sway, leaf values, tangent

// One collision shape, as the mesh file stores it: 0 sphere, 1 cylinder, 2 box, 3 truncated cone (picking only).
struct V3DTREESHAPE {
    int32_t kind;
    float offset[3];   // sphere centre, cylinder or box base in tree space
    float size[3];     // sphere (radius); cylinder (radius, height); box (x, y, z)
    float matrix[16];  // row-major orientation; its translation column is 0 in the data
};

struct V3DTREEMESHPART {
    int32_t startIndex, baseVertex;
    int32_t drawStartIndex, drawBaseVertex;  // the same values; the drawing reads these
    int32_t vertexCount, triangleCount;
    int32_t passKey;
    V3DTEXTURE* textures[2];
    int32_t materialWord;
    int32_t materialIndex[2];
};

struct V3DTREEMESH {
    int32_t vertexCount, triangleCount, partCount;
    uint8_t* vertices;  // vertexCount x 64 bytes, as in the file
    uint16_t* indices;  // triangleCount x 3
    V3DTREEMESHPART* parts;
    V3DVERTEXBUFFER* vertexBuffer;  // the type's shared buffers once loaded
    V3DINDEXBUFFER* indexBuffer;
};

struct V3DTREEBILLBOARD {
    int32_t viewCount;
    float corners[4][3];  // (w, w, h), (-w, -w, h), (-w, -w, 0), (w, w, 0)
    float uv[4][2];
    V3DTEXTURE* textures[2];
    int32_t materialIndex[2];
};

struct V3DTREETYPE {
    int32_t headerRead;  // the mesh file's header was read (0: file missing, never loaded)
    int32_t loaded;
    int32_t hasShapes;
    int32_t canopy;
    int32_t copy;
    int32_t typeIndex;
    int32_t groupId;
    float spare;
    float halfHeight;
    float radius;
    float bounds[6];
    V3DTREEMESH* meshes[V3D_TREE_MAX_LODS];
    int32_t lodCount;
    float lod1Distance, lod2Distance;
    V3DTREEBILLBOARD* billboard;
    V3DVERTEXBUFFER* vertexBuffer;
    V3DINDEXBUFFER* indexBuffer;
    int32_t shapeCount;
    V3DTREESHAPE* shapes;
    VFDIR* folder;
    char path[V3D_TREE_PATH];
    int32_t refused;  // the mesh file was found damaged (logged once); never tried again
};

struct V3DTREECOLLECTION {
    int32_t count;
    double* offsets;  // 3 per entry
    float* angles;    // degrees
    char** names;
};

struct V3DTREEGROUP {
    char name[V3D_TREE_PATH];
    V3DLIST* collections;  // name -> collection (shared), value = use count
    int32_t total;
};

struct V3DTREEAREA {
    V3DLIST* subAreas;
    V3DTREEAREA* chain;
    int32_t value;  // 1 trees allowed, 0 none
    int32_t x0, y0, x1, y1;
    int32_t count;
    int32_t* points;  // count (x, y) pairs, in the same block
};

struct V3DTREEBATCH;

// One placed tree. Its first word is its type (the scene's tree objects read it there).
struct V3DTREE {
    V3DTREETYPE* type;
    int32_t reserved0;
    double x, y, z;
    float dx, dy, dz;
    float groundHeight;
    float distance;
    int8_t headingStep;
    uint8_t spare[3];
    V3DTREEBATCH* batch;
    int32_t flags;  // bit 1: never picked
    V3DTREE* nearLink;
    V3DTREE* farLink;
    int32_t settled;
    int32_t reserved1;
    float phase;
    int32_t windVariant;
    int32_t reserved2[2];
};

struct V3DTREEBATCH {
    int32_t created;
    int32_t drawn;
    V3DTREETYPE* type;
    V3DTREE* farChain;
    V3DTREE* nearChain;
};

// --- state (10.140) --------------------------------------------------------------------------------------------------
void V3D_InitTrees();
void V3D_ShutdownTrees();
bool V3D_TreesLive();
void V3D_ResetTreeDefinitions();
void V3D_LoadTreeMaterials();
// Index of the tree material named like the texture with its last three characters replaced by "dds" (the record
// through out when given); -1 when absent.
int V3D_FindTreeMaterial(const char* textureName, V3DTEXLOAD** out);
// Null for a null type or an exhausted pool.
V3DTREE* V3D_CreateTree(V3DTREETYPE* type, const double position[3]);
void V3D_InvalidateAllTrees();
void V3D_InvalidateTreesAt(const double point[3], double halfSize);
// Invalidates every page and collapses the page tree to its root.
void V3D_ReleaseTreePages();
V3DLODTREE* V3D_GetTreeLodTree();

float V3D_GetTreeMaxRange();
void V3D_SetTreeMaxRange(float range);
float V3D_GetTreeFarRange();
void V3D_SetTreeFarRange(float range);
float V3D_GetTreeNearRange();
void V3D_SetTreeNearRange(float range);
float V3D_GetTreeAuxNear();
void V3D_SetTreeAuxNear(float value);
float V3D_GetTreeAuxFar();
void V3D_SetTreeAuxFar(float value);
float V3D_GetTreeSpacing();
float V3D_GetTreeSpacingSquared();
// Values below 100 and non-finite values are ignored.
void V3D_SetTreeSpacing(float spacing);
float V3D_GetTreeErrorMetric();
void V3D_SetTreeErrorMetric(float metric);
void V3D_EnableTrees(int on);
int V3D_TreesEnabled();
void V3D_SetTreeSeason(int season);
int V3D_GetTreeSeason();
void V3D_SetTreeSeasonCount(int count);
int V3D_GetTreeSeasonCount();
int V3D_GetTreeHeadingCount();
// 1 and the matrix (its transpose) of the step; 0 for a step outside 0..59 or a null out.
int V3D_GetTreeHeadingMatrix(float out[16], int step);
int V3D_GetTreeHeadingInverse(float out[16], int step);
void V3D_SetTreeLightColour(const float* colour);
const float* V3D_GetTreeLightColour();
void V3D_SetTreeFogColour(int red, int green, int blue);
void V3D_SetTreePickFallback(int on);
int V3D_GetTreeShadowPass();
int V3D_GetTreeBatchCount();
V3DTREEBATCH* V3D_GetTreeBatchAt(int position);
int V3D_GetDrawnTreeCount();
int V3D_GetTreeCount();
void V3D_SetTreeWind(const float direction[3], float strength);
void V3D_SetTreeWindStrength(float strength);
float V3D_GetTreeWindStrength();
void V3D_SetTreeWindOn(int on);
int V3D_GetTreeWindOn();

// --- types, collections, groups, areas and placed trees (10.150) ----------------------------------------------------
int V3D_GetTreeTypeCount();
int V3D_GetTreeTypeIndexAt(int position);
V3DTREETYPE* V3D_GetTreeTypeAt(int position);
V3DTREETYPE* V3D_FindTreeType(const char* name);
int V3D_GetTreeTypeName(char* out, V3DTREETYPE* type, int size);
void V3D_AddTreeType(const char* name, V3DTREETYPE* type);
int V3D_DeleteTreeType(const char* name);
void V3D_ClearTreeTypes();
V3DTREETYPE* V3D_CopyTreeType(const V3DTREETYPE* type);

int V3D_TreeTypeHasShapes(const V3DTREETYPE* type);
void V3D_DisableTreeTypeShapes(V3DTREETYPE* type);
int V3D_GetTreeShapeCount(const V3DTREETYPE* type);  // 0 for null
V3DTREESHAPE* V3D_GetTreeShape(V3DTREETYPE* type, int index);
int V3D_GetTreeTypeBounds(const V3DTREETYPE* type, float out[6]);
const char* V3D_GetTreeTypePath(const V3DTREETYPE* type);
int V3D_GetTreeTypeIndex(const V3DTREETYPE* type);
int V3D_GetTreeTypeGroup(const V3DTREETYPE* type);
void V3D_SetTreeTypeGroup(V3DTREETYPE* type, int id);
float V3D_GetTreeTypeSpare(const V3DTREETYPE* type);
float V3D_GetTreeTypeHeight(const V3DTREETYPE* type);
float V3D_GetTreeTypeHalfHeight(const V3DTREETYPE* type);
void V3D_SetTreeTypeHalfHeight(V3DTREETYPE* type, float value);
float V3D_GetTreeTypeRadius(const V3DTREETYPE* type);
void V3D_SetTreeTypeRadius(V3DTREETYPE* type, float value);

int V3D_GetTreeCollectionCount();
V3DTREECOLLECTION* V3D_FindTreeCollection(const char* name);
V3DTREECOLLECTION* V3D_GetTreeCollectionAt(int position);
int V3D_AddTreeCollection(const char* name, V3DTREECOLLECTION* collection);
V3DTREECOLLECTION* V3D_NewTreeCollection();
// Copies the collection's name into out (at most size - 1 characters, always terminated); 1, or 0 when absent.
int V3D_GetTreeCollectionName(char* out, int size, V3DTREECOLLECTION* collection);
int V3D_DeleteTreeCollection(const char* name);
int V3D_DeleteTreeCollectionRecord(V3DTREECOLLECTION* collection);
// Frees the record and its entries (it must be in no list).
void V3D_FreeTreeCollection(V3DTREECOLLECTION* collection);

int V3D_GetTreeGroupCount();
V3DTREEGROUP* V3D_FindTreeGroup(int id);
V3DTREEGROUP* V3D_GetTreeGroup(int id);
int V3D_GetTreeGroupIdAt(int position);
int V3D_CreateTreeGroup(int id);
int V3D_DeleteTreeGroup(int id);
void V3D_DeleteAllTreeGroups();
int V3D_AddCollectionToGroup(const char* name, int id);
int V3D_RemoveCollectionFromGroup(int id, const char* name);
V3DTREECOLLECTION* V3D_PickTreeCollection(int id, int k);
int V3D_GetTreeGroupTotal(int id);
void V3D_SetTreeGroupName(int id, const char* name);

// Null for n < 1 or no memory.
V3DTREEAREA* V3D_CreateTreeArea(const int32_t* points, int n);
void V3D_SetTreeAreaPoints(V3DTREEAREA* area, const int32_t* points);
void V3D_AddTreeSubArea(V3DTREEAREA* area, V3DTREEAREA* parent);
void V3D_RemoveTreeSubArea(V3DTREEAREA* area, V3DTREEAREA* parent);
void V3D_FreeTreeArea(V3DTREEAREA* area);
void V3D_AddTreeArea(V3DTREEAREA* area);
void V3D_RemoveTreeArea(V3DTREEAREA* area);
V3DTREEAREA* V3D_GetFirstTreeArea();
V3DLIST* V3D_GetTreeAreaList();

void V3D_FreeTree(V3DTREE* tree);
// Angle in tenths of a degree; a non-finite angle gives step 0.
void V3D_SetTreeHeading(V3DTREE* tree, float angle);
float V3D_GetTreeHeading(const V3DTREE* tree);
void V3D_SetTreePosition(V3DTREE* tree, const double position[3]);
void V3D_SetTreeFlag0(V3DTREE* tree, int on);
void V3D_SetTreeNeverPicked(V3DTREE* tree, int on);
void V3D_SetTreeFlag2(V3DTREE* tree, int on);
int V3D_GetTreeFlag0(const V3DTREE* tree);
int V3D_GetTreeNeverPicked(const V3DTREE* tree);
int V3D_GetTreeFlag2(const V3DTREE* tree);

// --- placement and pages ------------------------------------------------------------------------------------------
int32_t V3D_TreeNoise(int a, int b);  // 0..2^31-1
void V3D_SeedTreeRandom(int seed);
int V3D_TreeRandom();  // 0..32767
// The page-tree callbacks: a page of side code 1..4096 holds a list of its trees; 4096 pages grow them.
void* V3D_TreePageCreate(V3DLODTREE* lodTree, V3DLODNODE* page);
void V3D_TreePagePopulate(V3DLODTREE* lodTree, V3DLODNODE* page);
void V3D_TreePageDestroy(V3DLODTREE* lodTree, V3DLODNODE* page);
// Pushes every area of the list (and, below it, its sub-areas) whose rectangle meets the page onto the chain.
void V3D_CollectTreeAreas(V3DLIST* areas, const V3DLODNODE* page, V3DTREEAREA** chain);
// The value of the first chained area holding the point; 0 for none.
int V3D_FindTreeAreaValue(const V3DTREEAREA* chain, double x, double y);
int V3D_PointInPolygon(const int32_t* points, int count, int px, int py);
void V3D_SetTreeTerrain(V3DTERRAIN* terrain);
V3DTERRAIN* V3D_GetTreeTerrain();
// Lines the root page up with the terrain's root patch and adds the terrain-wide area when there is none.
void V3D_AddDefaultTreeArea();
// Advances the tree clock (steps above 0) and refreshes the pages around the viewer.
void V3D_UpdateTrees(float step, const double viewer[3]);
// Appends the trees of every leaf page meeting the rectangle (data = V3DTREE*).
void V3D_CollectTreesInRect(const V3DLODNODE* page, int x0, int y0, int x1, int y1, V3DLIST* out);
void V3D_CollectTreesNear(double x, double y, double radius, V3DLIST* out);

// --- picking --------------------------------------------------------------------------------------------------------
struct V3DTREEPICK {
    int32_t x, y;   // the pick pixel
    V3DTREE* tree;  // null until a tree is hit
    double position[3];
    double distance;  // best so far; starts at the request's maximum
    float normal[3];
};
void V3D_BeginTreePick(int x, int y, float maxDistance);
// The record once a tree was hit, else null.
const V3DTREEPICK* V3D_GetTreePick();
// The tree's collision shapes (turned by its heading) against the pixel's ray; 1 on a hit nearer than best. The
// distance is written in any case, the hit point to the outputs given and the normal (-ray) when asked for.
int V3D_PickTree(const V3DCAMERA* camera, const V3DTREE* tree, int x, int y, float best, float* hitX, float* hitY,
                 float* hitZ, float* distance, float* normal);
// The triangles of the first mesh instead of the shapes.
int V3D_PickTreeMesh(const V3DCAMERA* camera, const V3DTREE* tree, int x, int y, float best, float* hitX, float* hitY,
                     float* hitZ, float* distance);
// A type standing at a camera-relative point: a box of 180 x 180 below the point; coordinates are written only to
// outputs holding a non-zero value on entry.
int V3D_PickTreeTypeAt(const V3DCAMERA* camera, int x, int y, const float point[3], const V3DTREETYPE* type,
                       float maxDistance, float* outX, float* outY, float* outZ, float* outDistance, float* normal);
// Whether the ray passes within a + b of (0, 0, a).
int V3D_RayNearCircle(const float origin[3], const float direction[3], float a, float b);
// Closest points of two lines (unit directions); the squared distance between them.
float V3D_ClosestPointsRayLine(const float p1[3], const float u[3], const float p2[3], const float v[3], float out1[3],
                               float out2[3]);
// In the shape's own frame: an upright cylinder (radius size x, height size y) or cone (height size x, base radius
// size y, top radius size z) standing on z = 0.
int V3D_RayCylinderIntersect(const V3DTREESHAPE* shape, const float direction[3], const float origin[3], float hit[3],
                             float* distance);
int V3D_RayConeIntersect(const V3DTREESHAPE* shape, const float direction[3], const float origin[3], float hit[3],
                         float* distance);
// Both windings; the ray parameter of the hit.
int V3D_RayTriangle(const float v0[3], const float v1[3], const float v2[3], const float origin[3],
                    const float direction[3], float* distance);

// --- area export ----------------------------------------------------------------------------------------------------
// Grows every placement cell that the polygon's box touches, as the live forest would, and writes the trees outside
// the polygon to "<folder>area_<minX>_<minY>_<maxX>_<maxY>.txt" (one "type x y z radius height" line each). The
// folder is a relative prefix without "..". 0 always; nothing without the page tree.
int V3D_ExportTreeAreas(V3DTERRAIN* terrain, int n, const int32_t* points, const char* folder);

// --- "trees2.inf" (10.151) -------------------------------------------------------------------------------------------
// Reads "trees2.inf" of the world folder (V3D_TerrainDataDir); 0, or 18 when it does not open.
int V3D_LoadTreeFile();
// Writes the whole file (version 2); 0 (also for a null file).
int V3D_SaveTreeFile(VFFILE* file);

// --- mesh files (10.152) ---------------------------------------------------------------------------------------------
constexpr int V3D_TREE_HEADER_BYTES = 29;
constexpr int V3D_TREE_SHAPE_BYTES = 92;
V3DTREETYPE* V3D_CreateTreeType(const char* path, VFDIR* folder, float lod1Distance, float lod2Distance);
void V3D_ReadTreeTypeHeader(const char* path, VFDIR* folder, V3DTREETYPE* type);
// Loads meshes, shapes and billboard into the type's shared buffers; nothing unless the header was read and the
// type is not loaded yet. A damaged file leaves the type unloaded for good (logged once).
void V3D_LoadTreeTypeMeshes(V3DTREETYPE* type);
void V3D_FreeTreeType(V3DTREETYPE* type);
V3DTREEMESH* V3D_NewTreeMesh();
void V3D_FreeTreeMesh(V3DTREEMESH* mesh);
V3DTREEBILLBOARD* V3D_NewTreeBillboard();
void V3D_FreeTreeBillboard(V3DTREEBILLBOARD* billboard);
