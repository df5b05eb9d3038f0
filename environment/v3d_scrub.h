// Scrub: procedurally scattered ground cover over the displacement terrain, grown page by page on a LOD quadtree
// from a deterministic scatter, limited by density maps and nested include/exclude polygons (scrub areas).
// Main thread only; the scrub system is program-wide.
#pragma once

#include <cstdint>
#include <vector>

struct V3DLIST;
struct V3DLODNODE;

// --- areas -----------------------------------------------------------------------------------------------------------
// A polygon with an include flag; children have the opposite flag of their parent (holes, islands in holes, ...).
struct V3DEXCLUSION {
    V3DLIST* children;   // owned child polygons
    V3DEXCLUSION* next;  // link of the list built by V3D_ScrubCollectAreas
    int32_t include;
    int32_t minX, minY, maxX, maxY;
    int32_t count;
    int32_t rectangle;  // 1: four points along the box's edges, so the box alone answers the point test
    int32_t points[1];  // count (x, y) pairs; allocated to size
};

// Most points a polygon may have (and room of the shared point buffer).
constexpr int V3D_SCRUB_MAX_POLYGON_POINTS = 65536;
// The shared point buffer the scene code fills before V3D_SetScrubExclusionPoints: (x, y) pairs.
int32_t* V3D_ScrubPointBuffer();

// Null for n < 1, n above the maximum or no memory.
V3DEXCLUSION* V3D_CreateScrubExclusion(const int32_t* points, int n);
void V3D_FreeScrubExclusion(V3DEXCLUSION* polygon);
void V3D_SetScrubExclusionPoints(V3DEXCLUSION* polygon);
void V3D_AttachScrubExclusion(V3DEXCLUSION* child, V3DEXCLUSION* parent);
void V3D_DetachScrubExclusion(V3DEXCLUSION* child, V3DLIST* parentChildren);
// Pushes every polygon of the list (and, below it, its children) whose box touches the node's rectangle; innermost
// polygons end up first.
void V3D_ScrubCollectAreas(V3DLIST* areas, const V3DLODNODE* node, V3DEXCLUSION** head);
int V3D_ScrubPointInPolygon(const int32_t* points, int n, double y, double x);
// The include flag at (x, y) after the density map test (map 1..count; 0 for none), or 0.
int V3D_ScrubPlacementTest(int map, const V3DEXCLUSION* collected, double x, double y);

// --- density maps ----------------------------------------------------------------------------------------------------
constexpr int V3D_SCRUB_MAX_MAPS = 8;
struct V3DSCRUBMAP {
    int32_t width, height;
    uint8_t* pixels;  // width x height, row 0 first
};
int V3D_GetScrubMapCount();
int V3D_ScrubMapSample(int map, int column, int row);  // map 1..count; 0 out of range
// Takes the map (its pixels are then owned by the scrub system); 0 when the table is full.
int V3D_AddScrubMap(const V3DSCRUBMAP& map);
void V3D_FreeScrubMaps();

// --- the scrub object, sets, groups, seasons and pages ---------------------------------------------------------------
struct V3DLODTREE;
struct V3DTERRAIN;
struct V3DTEXTURE;
struct V3DSCRUBBUCKET;

constexpr int V3D_SCRUB_MAX_TEXTURES = 20;
constexpr int V3D_SCRUB_MAX_SETS = 256;
constexpr int V3D_SCRUB_MAX_GROUPS = 64;
constexpr int V3D_SCRUB_GROUP_ENTRIES = 256;
constexpr int V3D_SCRUB_MAX_SEASONS = 256;
constexpr int V3D_SCRUB_LARGEST_PAGE = 2048;  // nodes of larger levels get no plants
enum : int32_t { V3D_SCRUB_OPAQUE = 0x1, V3D_SCRUB_SWAY = 0x2, V3D_SCRUB_FLAG4 = 0x4, V3D_SCRUB_MIPMAPS = 0x8 };

struct V3DSCRUB {
    V3DLODTREE* tree;
    V3DTEXTURE* textures[V3D_SCRUB_MAX_TEXTURES];
    V3DTERRAIN* terrain;
    int32_t flags;
    int32_t season;
    int32_t key;
    int32_t frame;
    double eye[3];
    float farDistance, farSquared, fadeReciprocal, fadeReciprocalSquared, nearDistance, nearSquared;
    float shaderValueA, shaderValueB;
    float wind;
    float lodFactor;
    int32_t pageQuarter;
    V3DLIST* areas;
};

struct V3DSCRUBSET {
    float minScale, scaleRange;
    float width;  // negative: absolute width; 0: a free set
    float topWeight;
    float red, green, blue;
    int32_t texture;
    int32_t kind;
    int32_t meshVertexCount, firstVertex, meshIndexCount, firstIndex;
};

struct V3DSCRUBINST {
    int32_t refCount;
    V3DSCRUBSET* set;
    double x, y, z;
    float distanceSquared;
    float fadeEnd;
    float scale, width;
    float normal[3];
    V3DSCRUBBUCKET* bucket;
    V3DSCRUBINST* next;
};

struct V3DSCRUBBUCKET {
    int32_t setIndex;
    V3DSCRUBSET* set;
    V3DSCRUBINST* head;    // the visible chain
    V3DSCRUBBUCKET* next;  // in ascending texture order
};

void V3D_ScrubSystemInit();
void V3D_ScrubSystemShutdown();
bool V3D_ScrubSystemReady();
V3DSCRUB* V3D_CreateScrub(V3DTERRAIN* terrain);
int V3D_FreeScrub(V3DSCRUB* scrub);

// The plants of one page: a tree node's user data (pages share plants with their children by reference counts).
struct V3DSCRUBPAGE {
    std::vector<V3DSCRUBINST*> plants;
};

void* V3D_ScrubPageCreate(V3DLODTREE* tree, V3DLODNODE* node);
void V3D_ScrubPageVisit(V3DLODTREE* tree, V3DLODNODE* node);
void V3D_ScrubPageDestroy(V3DLODTREE* tree, V3DLODNODE* node);
void V3D_ScrubPageFill(V3DSCRUB* scrub, V3DLODNODE* node);

V3DSCRUBINST* V3D_CreateScrubInstance(const double position[3], V3DSCRUBSET* set, int setIndex, float scale);
void V3D_ReleaseScrubInstance(V3DSCRUBINST* instance);
int V3D_GetScrubInstanceCount();
V3DSCRUBBUCKET* V3D_ScrubFirstBucket();
V3DSCRUBSET* V3D_GetScrubSet(int index);
// The set's tint as a packed colour with alpha 255.
uint32_t V3D_ScrubSetArgb(const V3DSCRUBSET* set);
float V3D_GetScrubLargestWidth();

int V3D_GetScrubSetCount(V3DSCRUB* scrub);
int V3D_AddScrubSet(V3DSCRUB* scrub, int* index);
void V3D_ResetScrubSet(V3DSCRUB* scrub, int index);
int V3D_GetScrubSetTexture(V3DSCRUB* scrub, int index);
void V3D_SetScrubSetTexture(V3DSCRUB* scrub, int index, int texture);
void V3D_GetScrubSetSize(V3DSCRUB* scrub, int index, float* minimum, float* maximum);
void V3D_SetScrubSetSize(V3DSCRUB* scrub, int index, float minimum, float maximum);
void V3D_GetScrubSetColor(V3DSCRUB* scrub, int index, int* red, int* green, int* blue);
void V3D_SetScrubSetColor(V3DSCRUB* scrub, int index, int red, int green, int blue);
float V3D_GetScrubSetWidth(V3DSCRUB* scrub, int index);
void V3D_SetScrubSetWidth(V3DSCRUB* scrub, int index, float width);
float V3D_GetScrubSetTopWeight(V3DSCRUB* scrub, int index);
void V3D_SetScrubSetTopWeight(V3DSCRUB* scrub, int index, float weight);
int V3D_GetScrubSetKind(V3DSCRUB* scrub, int index);
void V3D_SetScrubSetKind(V3DSCRUB* scrub, int index, int kind);

int V3D_GetScrubGroupCount(V3DSCRUB* scrub);
int V3D_AddScrubGroup(V3DSCRUB* scrub);
void V3D_RemoveScrubGroup(V3DSCRUB* scrub, int number);
void V3D_ClearScrubGroups(V3DSCRUB* scrub);
int V3D_GetScrubGroupSize(V3DSCRUB* scrub, int number);
int V3D_GetScrubGroupEntry(V3DSCRUB* scrub, int number, int i);
void V3D_SetScrubGroupEntry(V3DSCRUB* scrub, int number, int i, int setIndex);
int V3D_AddScrubGroupEntry(V3DSCRUB* scrub, int number, int setIndex);
void V3D_ClearScrubGroup(V3DSCRUB* scrub, int number);
void V3D_SaveScrubSeason(V3DSCRUB* scrub);
// 0, or -1 without a stored season 0 or for a number outside 0..255.
int V3D_SelectScrubSeason(V3DSCRUB* scrub, int season);
int V3D_GetScrubSeason(V3DSCRUB* scrub);
// Stores a group table (64 groups of a count and 256 entries; null: the active one) under the next season number.
void V3D_StoreScrubSeason(const int32_t* table);
void V3D_ClearScrubSeasons();
// For the file reader: set and group counts back to 0; the set count raised to at least n; the group count.
void V3D_ResetScrubTables();
void V3D_RaiseScrubSetCount(int n);
void V3D_SetScrubGroupCount(int n);

void V3D_SetScrubFar(V3DSCRUB* scrub, float distance);
float V3D_GetScrubFar(V3DSCRUB* scrub);
void V3D_SetScrubNear(V3DSCRUB* scrub, float distance);
float V3D_GetScrubNear(V3DSCRUB* scrub);
void V3D_SetScrubLodFactor(V3DSCRUB* scrub, float factor);
void V3D_SetScrubPageQuarter(V3DSCRUB* scrub, int quarter);
int V3D_GetScrubPageQuarter(V3DSCRUB* scrub);
void V3D_ScrubSRand(int32_t seed);
void V3D_InvalidateScrub(V3DSCRUB* scrub, const double point[2], double radius);
void V3D_InvalidateScrubAll(V3DSCRUB* scrub);
void V3D_AddScrubArea(V3DSCRUB* scrub, V3DEXCLUSION* polygon);
void V3D_RemoveScrubArea(V3DSCRUB* scrub, V3DEXCLUSION* polygon);
V3DEXCLUSION* V3D_ScrubFirstArea(V3DSCRUB* scrub);

// --- the definition file "scrub.inf" ---------------------------------------------------------------------------------
struct V3DFORMAT;
struct VFDIR;
// Reads "scrub.inf" from the terrain data directory: 0, 28 without scrub, 18 when the file or a density map cannot
// be read (what was read before stays).
int V3D_LoadScrubFile(V3DSCRUB* scrub, const V3DFORMAT* textureFormat);
// One set line for the set index (texture slot as given); 1 when a set was stored.
int V3D_ParseScrubSetLine(V3DSCRUB* scrub, const char* line, int setIndex, int textureSlot);
// A density map from a TGA (types 1, 2, 10): the blue channel, row 0 the image's top row. 1, or 0 on failure.
int V3D_LoadScrubMap(const char* fileName, VFDIR* dir, V3DSCRUBMAP* map);

// --- per-frame update ------------------------------------------------------------------------------------------------
struct V3DCAMERA;
// Refines the pages around the camera, collects the visible ones and links every visible instance into its set's
// bucket chain (instances of pages crossing the frustum also pass a sphere test).
void V3D_UpdateScrub(const double eye[3], int key, V3DSCRUB* scrub, V3DCAMERA* camera);
int V3D_GetScrubVisibleCount();
// (fade end - d2) / (fade end / 4), clamped to 0..1: plants fade over the last quarter of the squared distance.
float V3D_ScrubInstanceFade(const V3DSCRUBINST* instance);

// --- meshes ----------------------------------------------------------------------------------------------------------
// A built mesh: z up, the ground at z = 0; instances stretch x and y by their width and z by their scale.
struct V3DSCRUBMESH {
    int32_t kind;
    const char* name;
    int32_t vertexCount;
    const float* positions;  // 3 a vertex
    const float* uvs;        // 2 a vertex
    int32_t indexCount;
    const uint16_t* indices;
};
// Makes the five built-in meshes ("Bush", "Small", "Full", "Low", "Fern", kinds 1 to 5) when none exist.
void V3D_MakeScrubMeshes();
void V3D_FreeScrubMeshes();
int V3D_GetScrubMeshCount();
const char* V3D_GetScrubMeshName(int kind);  // null without a mesh of that kind
const V3DSCRUBMESH* V3D_GetScrubMesh(int kind);

// --- the expanded batch: plants drawn without hardware instancing
// ------------------------------------------------------
constexpr int V3D_SCRUB_BATCH_VERTICES = 16000;
constexpr int V3D_SCRUB_BATCH_INDICES = 32000;
constexpr int V3D_SCRUB_INSTANCE_RECORDS = 4000;
// One vertex of the batch (64 bytes): one per mesh vertex per plant.
struct V3DSCRUBEXPANDED {
    float x, y, z;    // plant position
    uint32_t colour;  // the set's tint, alpha 255
    uint32_t weight;  // top weight in the alpha byte (0xFF000000 for vertices on the ground)
    float u, v;
    float unused[2];
    float offset[3];  // mesh x x width, mesh y x width, mesh z x scale
    float fade;
    float normal[3];
};
static_assert(sizeof(V3DSCRUBEXPANDED) == 64, "the expanded vertex is 64 bytes");
// Creates the batch's dynamic buffers (16000 vertices, 32000 indices); 0 without a device.
int V3D_CreateScrubBatch();
void V3D_DestroyScrubBatch();
// Locks both buffers for a new batch; 0 when a lock fails.
int V3D_BeginScrubBatch();
// Appends the plant's mesh (nothing for a set without one), flushing first when the batch would pass its room.
void V3D_AppendScrubInstance(const V3DSCRUBINST* instance);
// Draws what the batch holds and locks the buffers again.
void V3D_FlushScrubBatch();
// Draws what is left and leaves the buffers unlocked.
void V3D_EndScrubBatch();
int V3D_GetScrubBatchesDrawn();

// --- instanced drawing ---------------------------------------------------------------------------------------------
// One record of the instance stream (36 bytes).
struct V3DSCRUBRECORD {
    float x, y, z;
    float normal[3];
    float fade, scale, width;
};
static_assert(sizeof(V3DSCRUBRECORD) == 36, "the instance record is 36 bytes");
// Rebuilds the static mesh and index buffers of every set and the instance stream (or, without hardware
// instancing, the expanded batch); every page is filled again.
void V3D_BuildScrubBuffers(V3DSCRUB* scrub);
void V3D_DestroyScrubBuffers();
int V3D_ScrubUsesInstancing();
// Draws every bucket's visible chain instanced, 4000 records a draw, the set's texture on stage 0.
void V3D_DrawScrubInstanced(V3DSCRUB* scrub);

// --- drawing state the scene renderer sets -------------------------------------------------------------------------
struct V3DSCRUBSHADOWSLOT {
    V3DTEXTURE* texture;
    V3DCAMERA* camera;
    float value;
    float registers[5][4];  // a 4 x 4 matrix, then the viewing camera's offset from the shadow camera (w 0)
};
// Puts the drawing state below back to its start values (V3D_ScrubSystemInit does): no shadow maps, no depth plane or
// pass, the ambient 0.196078 grey, the tint white, no fog colour.
void V3D_ResetScrubState();
// Slots 0..3 (others ignored); the matrix only when given.
void V3D_SetScrubShadowMap(int slot, const float* matrix, float value, V3DTEXTURE* texture, V3DCAMERA* shadowCamera);
const V3DSCRUBSHADOWSLOT* V3D_GetScrubShadowSlot(int slot);
// 1 when shadows are on (slot 0 has a map and a camera); each slot with a camera then gets the viewing camera's
// offset from it.
int V3D_PrepareScrubShadows(const V3DCAMERA* camera);
// The depth-pass constant: the camera's third view-matrix row times -1 / its far distance.
void V3D_SetScrubDepthPlane(const V3DCAMERA* camera);
const float* V3D_GetScrubDepthPlane();
void V3D_SetScrubDepthPass(int on);
int V3D_GetScrubDepthPass();
void V3D_SetScrubAmbient(const float* rgb);  // null: unchanged
const float* V3D_GetScrubAmbient();
void V3D_SetScrubTint(uint8_t red, uint8_t green, uint8_t blue);
void V3D_GetScrubTint(uint8_t rgb[3]);
// The scene's fog colour for the ground cover (three floats; null: unchanged).
void V3D_SetScrubFogColour(const float* rgb);
const float* V3D_GetScrubFogColour();

// --- the scrub pass --------------------------------------------------------------------------------------------------
// Draws the visible plants (instanced or expanded, with the shadow slots or in the depth pass); `time` is the scene's
// running clock in seconds, which drives the sway. Then the debug overlay when it is on.
void V3D_RenderScrub(V3DSCRUB* scrub, V3DCAMERA* camera, float time);
// The instancing wish (on at start) and a rebuild of the buffers; instancing is used when the device has it too.
void V3D_SetScrubInstancing(V3DSCRUB* scrub, int on);
int V3D_ScrubHasInstancing();
// Batches drawn since the last update (both paths count).
void V3D_CountScrubBatch();
void V3D_ResetScrubBatchesDrawn();
// The programs of the pass, made at the first draw; freed with the scrub system.
void V3D_DestroyScrubPrograms();
// The debug overlay: the tree's map and the area outlines.
void V3D_SetScrubDebugMap(int on);
int V3D_GetScrubDebugMap();
// The overlay's zoom (at least 1), given to the scrub object's tree.
void V3D_ScrubMapZoomIn(V3DSCRUB* scrub);
void V3D_ScrubMapZoomOut(V3DSCRUB* scrub);
int V3D_GetScrubMapZoom();
// The child polygons of the first area as screen lines around the camera, colour as ARGB.
void V3D_DrawScrubDebug(V3DSCRUB* scrub, V3DCAMERA* camera, uint32_t colour);
void V3D_DrawScrubAreaOutlines(V3DCAMERA* camera, const V3DEXCLUSION* area, uint32_t colour, float scale);
