// Ground clutter: small meshes (grass tufts, stones, debris) scattered near the viewer from an ecosystem map whose
// bytes name weighted groups of clutter types. This header holds the clutter state, its types and groups, the
// excluded terrain materials, the ecosystem map and the "clutter.inf" reader and writer. Main thread only; the
// clutter is program-wide.
#pragma once

#include <cstdint>

#include "math/v3d_math.h"

struct V3DCOLLECTION;
struct V3DLIST;
struct V3DLODTREE;
struct V3DMATLIB;
struct V3DTERRAIN;
struct VFDIR;
struct VFFILE;

// Object parameters of one mesh of a type: p0 diameter, p1 centre height, p2 radius, p3..p5 offsets, p6..p8
// heading, pitch and bank in degrees.
struct V3DCLUTTERTYPE {
    char* name;                 // the collection file name
    V3DCOLLECTION* collection;  // null for the built-in "Empty"
    float (*params)[9];         // one record per mesh
    int32_t objectCount;
};

struct V3DCLUTTERMEMBER {
    V3DCLUTTERTYPE* type;
    int32_t weight;
};

struct V3DCLUTTERGROUP {
    int32_t id;  // the ecosystem map's value
    int32_t totalWeight;
    V3DCLUTTERMEMBER* members;
    int32_t memberCount;
};

struct V3DCLUTTERINSTANCE;
struct V3DIMPOSTORTILE;

// One per type that ever had an instance: the head of this frame's visible list of that type.
struct V3DCLUTTERDRAW {
    V3DCLUTTERTYPE* type;
    V3DCLUTTERINSTANCE* visible;
};

// The picture state of one instance: where it was last projected and drawn, and its tile in the atlas.
struct V3DIMPOSTOR {
    int32_t frame;                 // the atlas frame in which the update last looked at it
    float minX, minY, maxX, maxY;  // screen rectangle, pixels
    V3DIMPOSTORTILE* tile;         // null when none
    double centre[3];              // billboard centre, world
    float halfWidth, halfHeight;   // world units
    float fade;
    double viewDirection[3];               // unit vector from the eye at the last render
    double position[3];                    // instance position at the last render
    float distance;                        // at the last render; 0 = never rendered
    int32_t failed;                        // 1 when the rectangle could not be projected or sized
    V3DIMPOSTOR *next, *previous;          // the atlas's record list
    V3DIMPOSTOR *drawNext, *drawPrevious;  // the atlas's draw list (queued when drawNext, drawPrevious or head)
    int32_t queued;
};

// One placed mesh, a block of the instance pool. Pages own their instances; finer nodes only list them.
struct V3DCLUTTERINSTANCE {
    double x, y, z;
    V3DMATRIX transform;  // rotation from the angles; translation set to the eye-relative position before drawing
    float fade, distance;
    V3DCLUTTERTYPE* type;
    int32_t object;  // mesh index in the type's collection
    V3DCLUTTERDRAW* draw;
    float eye[3];              // position - eye, from the last gather
    V3DCLUTTERINSTANCE* next;  // link in its type's visible list
    int32_t heightFinal;       // 1 once the ground was taken at the finest level
    float refinedHeight;
    V3DIMPOSTOR impostor;
};

// Limits of what a definition file may create (outside input).
constexpr int V3D_CLUTTER_MAX_TYPES = 4096;
constexpr int V3D_CLUTTER_MAX_GROUPS = 4096;
constexpr int V3D_CLUTTER_MAX_MEMBERS = 4096;  // per group
constexpr int V3D_CLUTTER_MAX_COUNT = 65535;   // weight units of one member line
constexpr int V3D_CLUTTER_MAX_PATH = 260;

// ---- life cycle and settings ---------------------------------------------------------------------------------------
void V3D_ClutterInit();  // shuts down an active clutter first
void V3D_ClutterShutdown();
int V3D_ClutterIsActive();

void V3D_ClutterSetErrorMetric(float metric);
// The clutter tree's debug map: zoom doubled in, halved out (at least 1).
void V3D_ClutterZoomMapIn();
void V3D_ClutterZoomMapOut();
// The tint switch and colour (red, green, blue, alpha); the getter copies the colour out and answers the switch.
void V3D_ClutterSetTint(int on, const float colour[4]);
int V3D_ClutterGetTint(float colour[4]);
float V3D_ClutterGetErrorMetric();
void V3D_ClutterSetNearRange(float range);  // also keeps its square
float V3D_ClutterGetNearRange();
float V3D_ClutterGetNearRangeSquared();
void V3D_ClutterSetFarRange(float range);
float V3D_ClutterGetFarRange();
float V3D_ClutterGetFarRangeSquared();

// ---- pages and instances ------------------------------------------------------------------------------------------
// The clutter tree: pages of 65536 units (level 4096) generated from the map, finer nodes down to level 128 sharing
// out their page's instances with refined ground heights.
constexpr int V3D_CLUTTER_PAGE_LEVEL = 4096;
constexpr int V3D_CLUTTER_FINEST_LEVEL = 128;
constexpr int V3D_CLUTTER_POOL_CHUNK = 8192;

V3DLODTREE* V3D_ClutterGetTree();
double V3D_ClutterTreeMargin();  // 0 without tree
// Takes the terrain whose heights and materials the pages use: the world polygon when none exists yet, the tree's
// root size (pages made for another size are dropped) and the map's shifts. Null detaches it.
void V3D_ClutterAttachTerrain(V3DTERRAIN* terrain);
V3DTERRAIN* V3D_ClutterGetTerrain();
// Refines the tree around the eye (nothing without groups) and ends a pending refresh.
void V3D_ClutterUpdate(const double eye[3]);
// The square of half-size radius around the point (x, y) is generated again at the next update.
void V3D_ClutterInvalidate(const double point[2], double radius);
void V3D_ClutterInvalidateAll();
// Null when the clutter is not started or the pool has no block (the first instance makes the pool); angles in
// tenths of a degree.
V3DCLUTTERINSTANCE* V3D_ClutterCreateInstance(V3DCLUTTERTYPE* type, int object, const double position[3], float heading,
                                              float pitch, float bank);
void V3D_ClutterReleaseInstance(V3DCLUTTERINSTANCE* instance);
void V3D_ClutterInstanceSetPosition(V3DCLUTTERINSTANCE* instance, double x, double y, double z);
void V3D_ClutterInstanceSetAngles(V3DCLUTTERINSTANCE* instance, float heading, float pitch, float bank);
void V3D_ClutterInstanceSetFade(V3DCLUTTERINSTANCE* instance, float fade);
float V3D_ClutterInstanceGetFade(const V3DCLUTTERINSTANCE* instance);
int V3D_ClutterInstanceCount();
int V3D_ClutterActiveTypeCount();               // types that ever had an instance
V3DCLUTTERDRAW* V3D_ClutterGetDraw(int index);  // null out of range
// Appends every instance of every leaf node meeting [x - h, x + h] x [y - h, y + h] (edges included) to the list.
void V3D_ClutterCollectInSquare(const double point[2], double half, V3DLIST* out);

// ---- visibility and drawing (once per frame: start, gathers and renders from the scene, end) -----------------------
struct V3DCAMERA;
struct V3DPRIM;

// The pick result: the nearest instance under the screen point within the distance given to V3D_ClutterPickBegin.
struct V3DCLUTTERPICK {
    int32_t x, y;
    V3DCLUTTERINSTANCE* instance;
    double hit[3];    // world
    double distance;  // the request's maximum until a hit
    float normal[3];
};

void V3D_ClutterFrameStart(V3DCAMERA* camera);
void V3D_ClutterFrameEnd();
// Links the instances of the near and mid nodes within range into their types' visible lists, with distance and
// fade; with a pick camera the nearest instance under the armed pick point is recorded. The number of nodes gathered.
int V3D_ClutterGatherVisible(V3DCAMERA* camera, V3DCAMERA* pick, float range, float bias);
void V3D_ClutterGatherNode(V3DLIST* instances, V3DCAMERA* camera, V3DCAMERA* pick, float bias);
void V3D_ClutterRender(V3DCAMERA* camera);
void V3D_ClutterBeginDraw(V3DCAMERA* camera);
void V3D_ClutterDrawInstance(V3DCLUTTERINSTANCE* instance, V3DCAMERA* camera, int useFade);
void V3D_ClutterEndDraw();
float V3D_ClutterInstanceUpdateFade(V3DCLUTTERINSTANCE* instance);
int V3D_ClutterDrawMeshCount();  // meshes since the last V3D_ClutterBeginDraw
int V3D_ClutterDrawnCount();     // meshes since the frame start
int V3D_ClutterFrameDrawCalls();
// A statistics counter no step raises (always 0), and an entry that does nothing; both kept for their callers.
int V3D_ClutterGetStat();
void V3D_ClutterNop();

void V3D_ClutterPickBegin(int x, int y, double maxDistance);
const V3DCLUTTERPICK* V3D_ClutterPickResult();  // null without a picked instance
// 1 when the ray under the screen point meets the instance's mesh box within the distance; hit eye-relative.
int V3D_ClutterPickInstance(V3DCLUTTERINSTANCE* instance, V3DCAMERA* pick, int x, int y, double maxDistance,
                            float* hitX, float* hitY, float* hitZ, float* distance, float* normal);
// The ray from origin towards target against the instance's mesh; the hit point in world units.
int V3D_ClutterRayTest(const double target[3], V3DCLUTTERINSTANCE* instance, const double origin[3], float maxDistance,
                       double* hitX, double* hitY, double* hitZ, float* distance, float* normal);

void V3D_ClutterSetLightColor(int red, int green, int blue);
uint32_t V3D_ClutterGetLightColor();  // packed A8R8G8B8
// Until a direction is set, the sun's.
void V3D_ClutterSetLightDirection(float x, float y, float z);
void V3D_ClutterSetImpostors(int on);
int V3D_ClutterGetImpostors();
void V3D_ClutterSetDebugMap(int on);
int V3D_ClutterGetDebugMap();
void V3D_ClutterSetDebugCollect(int on);
int V3D_ClutterGetDebugCollect();
void V3D_ClutterDrawDebugBoxes(V3DCAMERA* camera, V3DPRIM* builder);
// The box (min x, y, z, max x, y, z) through the transform's 3 x 4 part when one is given: red edges, and with a
// builder translucent red faces.
void V3D_DebugDrawBox(const V3DMATRIX* transform, const float box[6], V3DCAMERA* camera, V3DPRIM* builder);

// ---- impostor atlas: pictures of far instances in tiles of one 1024 x 512 texture ---------------------------------
struct V3DTEXTURE;

struct V3DIMPOSTORTILE {
    float uL, vT, uR, vB;  // the used part of the tile in texture coordinates
    int32_t region, column, row;
    int32_t refCount;
    V3DIMPOSTORTILE* nextFree;
};

// One cell of the atlas's 3 x 3 grid of 341 x 170 pixels, cut into square tiles of one size.
struct V3DIMPOSTORREGION {
    int32_t tileWidth, tileHeight;
    V3DIMPOSTORTILE* tiles;  // columns x rows, row by row
    V3DIMPOSTORTILE* freeList;
    int32_t columns, rows;
    int32_t originX, originY;
};

constexpr int V3D_IMPOSTOR_ATLAS_WIDTH = 1024, V3D_IMPOSTOR_ATLAS_HEIGHT = 512;
constexpr int V3D_IMPOSTOR_REGIONS = 9;
// The clutter's tile sizes of regions 0 to 8.
constexpr int V3D_CLUTTER_TILE_SIZES[V3D_IMPOSTOR_REGIONS] = {12, 16, 20, 24, 32, 40, 48, 54, 64};

struct V3DIMPOSTORATLAS {
    V3DIMPOSTORREGION regions[V3D_IMPOSTOR_REGIONS];
    V3DTEXTURE* texture;     // made by the first V3D_ImpostorAtlasTexture; null until then and without a device
    V3DIMPOSTORTILE* tiles;  // the pool: every region's run of tiles
    int32_t tileCount;
    V3DIMPOSTOR* drawList;  // queued this frame
    V3DIMPOSTOR* records;   // every record, newest first
    float impostorDistance, shareDistance;
    // Per frame: tiles filled, billboards drawn, tiles in use, failed requests; allocations overall.
    int32_t filled, drawn, inUse, failures, allocations;
    int32_t drawCalls;                        // of the last draw
    int32_t renderedGrouped, renderedSingle;  // of the last update that rendered
    int32_t sharedCount;                      // records pointed at a shared tile in the last update
    int32_t frame;
    float sunDirection[3];  // at the last full refresh
    int32_t resetFlag;      // 1 after creation or a reset, cleared by each update
    float distanceTolerance, angleTolerance;
};

// The atlas with its tiles (tile sizes strictly positive, at most the region's size); null for bad sizes or no memory.
V3DIMPOSTORATLAS* V3D_ImpostorAtlasCreate(const int widths[V3D_IMPOSTOR_REGIONS],
                                          const int heights[V3D_IMPOSTOR_REGIONS], float impostorDistance,
                                          float shareDistance);
void V3D_ImpostorAtlasDestroy(V3DIMPOSTORATLAS* atlas);
// The atlas render texture (1024 x 512 A8R8G8B8), made when first needed; null without a device.
V3DTEXTURE* V3D_ImpostorAtlasTexture(V3DIMPOSTORATLAS* atlas);
// Every tile free again, the last of each region handed out first.
void V3D_ImpostorBuildFreeLists(V3DIMPOSTORATLAS* atlas);
// A tile strictly larger than the picture from the first region that has one (reference count 1); null when none.
V3DIMPOSTORTILE* V3D_ImpostorAllocTile(V3DIMPOSTORATLAS* atlas, float height, float width);
int V3D_ImpostorCanFit(const V3DIMPOSTORATLAS* atlas, float height, float width);
void V3D_ImpostorAddTileRef(V3DIMPOSTORTILE* tile);
// One reference less; at none the tile is free again.
void V3D_ImpostorReleaseTileRef(V3DIMPOSTORATLAS* atlas, V3DIMPOSTORTILE* tile);
inline void V3D_ImpostorDropTileRef(V3DIMPOSTORATLAS* atlas, V3DIMPOSTORTILE* tile) {
    V3D_ImpostorReleaseTileRef(atlas, tile);
}
int V3D_ImpostorTileRefCount(const V3DIMPOSTORTILE* tile);

// The impostors' shared state: the white texture, the background colour and the device-reset hook.
void V3D_ImpostorSystemInit();
void V3D_ImpostorSystemShutdown();
void V3D_ImpostorSetBackground(int red, int green, int blue);
// Records: linked at the front of the atlas's list; removing unlinks (from the draw list too) and frees the tile.
void V3D_ImpostorLinkRecord(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record);
void V3D_ImpostorUnlinkRecord(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record);
void V3D_ImpostorRemoveRecord(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record);
// Every field except the list links back to zero.
void V3D_ImpostorClearRecord(V3DIMPOSTOR* record);
// The record's tile reference dropped and its picture state cleared.
void V3D_ImpostorReleaseTile(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record);
// The record points at the shared tile (one reference more) instead of its own.
void V3D_ImpostorShareTile(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record, V3DIMPOSTORTILE* shared);
void V3D_ImpostorReleaseAll(V3DIMPOSTORATLAS* atlas);
// Every picture released, per-frame counters cleared and the reset flag set.
void V3D_ImpostorAtlasReset(V3DIMPOSTORATLAS* atlas);
void V3D_ImpostorOnDeviceReset(intptr_t user);

// The screen rectangle of the eight corners of the box (min x, y, z, max x, y, z) under the transform's rotation at
// the position, widened by a pixel; 0 (rectangle -1s) when a corner does not project.
int V3D_ImpostorProjectBounds(const float box[6], V3DIMPOSTOR* record, const V3DMATRIX* transform, V3DCAMERA* camera,
                              const double position[3]);
// 1 when the record has a rectangle, centre and world size at the distance; else its tile is released.
int V3D_ImpostorPrepare(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record, const V3DMATRIX* transform, V3DCAMERA* camera,
                        const float box[6], const double position[3], float distance);
// Copies the record's back-buffer rectangle into a newly taken tile; 1 when the record now holds a filled tile.
int V3D_ImpostorFillTile(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record);
// Whether the picture must be drawn again at distance d seen along the unit direction.
int V3D_ImpostorNeedsUpdate(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record, float distance, const double direction[3]);
void V3D_ImpostorClearRect(float minX, float minY, float maxX, float maxY);
// Billboards: states saved and set, stale records released, the draw list emptied; then queue, then draw all.
void V3D_ImpostorBeginDraw(V3DIMPOSTORATLAS* atlas);
void V3D_ImpostorQueue(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record, float fade);
void V3D_ImpostorDrawAll(V3DIMPOSTORATLAS* atlas, V3DCAMERA* camera);
// The whole atlas as an opaque white-tinted 1024 x 512 screen quad at (x, y), to look at its pictures.
void V3D_ImpostorDrawAtlas(V3DIMPOSTORATLAS* atlas, int x, int y);
// A new atlas frame: the per-frame counters cleared, the frame counter one up.
void V3D_ImpostorNewFrame(V3DIMPOSTORATLAS* atlas);
// The default render target again, after pictures were drawn.
void V3D_ImpostorRestoreTarget();
// Far pictures shared over a list of instances of one type: per mesh the nearest instance beyond the impostor
// distance is drawn alone into a tile, and every other instance of that mesh beyond it points at that tile; those
// leave the list, the rest stay in it.
void V3D_ClutterShareImpostors(V3DCAMERA* camera, V3DCLUTTERTYPE* type, V3DLIST* list);

// Services of the impostors for the mesh renderers: a 4 x 4 flat-normal texture (127, 127, 255, alpha 255) in the
// first format the device has, made again on each call and kept with the impostors (null without a device); the
// camera's depth row (0, 0, -1 / far distance, 0) into vertex constant 11; whether the device runs the impostors'
// pixel programs (version 2.0).
V3DTEXTURE* V3D_CreateFlatNormalTexture();
void V3D_SetFarDepthConstant(V3DCAMERA* camera);
int V3D_HasPixelShaders();

// The clutter's atlas (null while the clutter is down) and its settings.
V3DIMPOSTORATLAS* V3D_ClutterGetAtlas();
void V3D_ClutterRefreshImpostors();  // every picture drawn again at the next update
int V3D_ImpostorGetResetFlag();
void V3D_ImpostorClearResetFlag();
float V3D_ImpostorGetDistanceTolerance();
void V3D_ImpostorSetDistanceTolerance(float tolerance);
float V3D_ImpostorGetAngleTolerance();
void V3D_ImpostorSetAngleTolerance(float tolerance);
float V3D_ImpostorGetShareDistance();
void V3D_ImpostorSetShareDistance(float distance);
void V3D_ImpostorSetRenderCounts(int grouped, int single);
void V3D_ImpostorGetRenderCounts(int* grouped, int* single);
int V3D_ImpostorFilledCount();
int V3D_ImpostorDrawnCount();
int V3D_ImpostorDrawCalls();
int V3D_ClutterSharedImpostorCount();

// ---- types ---------------------------------------------------------------------------------------------------------
// The type of that name, else the collection loaded from dir with the library, with default parameters; null when
// it cannot be read or the type table is full.
V3DCLUTTERTYPE* V3D_ClutterLoadType(const char* name, VFDIR* dir, V3DMATLIB* library);
// Adds a type record (owned from now on) under the name; null when the name exists or the table is full.
V3DCLUTTERTYPE* V3D_ClutterAddType(V3DCLUTTERTYPE* type, const char* name);
V3DCLUTTERTYPE* V3D_ClutterFindType(const char* name);
V3DCLUTTERTYPE* V3D_ClutterGetType(int index);  // list order; null out of range
void V3D_ClutterTypeName(const V3DCLUTTERTYPE* type, char* buffer, int size);
int V3D_ClutterTypeCount();
void V3D_ClutterDeleteType(const char* name);  // also drops the group members naming it
void V3D_ClutterDeleteAllTypes();
void V3D_ClutterFreeType(V3DCLUTTERTYPE* type);
// 0 for a null type or an index at or past the object count.
float V3D_ClutterObjectParam0(const V3DCLUTTERTYPE* type, int index);
float V3D_ClutterObjectHeight(const V3DCLUTTERTYPE* type, int index);   // 2 x p1
float V3D_ClutterObjectCentreZ(const V3DCLUTTERTYPE* type, int index);  // p1
float V3D_ClutterObjectRadius(const V3DCLUTTERTYPE* type, int index);   // p2
// The mesh's flags word: the collection file keeps none for its meshes, so every mesh answers 0.
int V3D_ClutterObjectFlags(const V3DCLUTTERTYPE* type, int index);

// ---- groups --------------------------------------------------------------------------------------------------------
// -1 for a negative id or a full table; an existing id is returned with its members kept.
int V3D_ClutterAddGroup(int id);
// One weight unit more for the member of that type (created at 1); nothing when the group or the type is missing.
void V3D_ClutterAddToGroup(int id, const char* typeName);
// Removes that member and lowers the group's total by its weight.
void V3D_ClutterRemoveFromGroup(int id, const char* typeName);
void V3D_ClutterDeleteGroup(int id);
void V3D_ClutterDeleteAllGroups();
int V3D_ClutterGroupCount();
const V3DCLUTTERGROUP* V3D_ClutterGetGroup(int index);  // ascending id order; null out of range
int V3D_ClutterGroupWeight(int id);                     // 0 when absent
// The first member whose running weight sum exceeds w; null when none.
V3DCLUTTERTYPE* V3D_ClutterPickType(int id, int w);

// ---- excluded terrain materials
// --------------------------------------------------------------------------------------
void V3D_ClutterAddExcludedMaterial(const char* name);  // unless present
void V3D_ClutterRemoveExcludedMaterial(const char* name);
int V3D_ClutterExcludedMaterialCount();
const char* V3D_ClutterGetExcludedMaterial(int index);  // null out of range
int V3D_ClutterIsExcludedMaterial(const char* name);    // case-sensitive

// ---- ecosystem map --------------------------------------------------------------------------------------------------
// The group id under a world point, or -1 without a map.
int V3D_ClutterEcoGroupAt(double x, double y);
// Scales the map onto a terrain whose maximum corner is (maxX, maxY): each shift is floor(log2) of the quotient.
void V3D_ClutterSetMapShifts(double maxX, double maxY);
const uint8_t* V3D_ClutterGetMap(int* width, int* height);
const char* V3D_ClutterGetMapPath();  // null when empty

// ---- "clutter.inf"
// --------------------------------------------------------------------------------------------------- Reads
// "clutter.inf" and its ecosystem map from dir (the terrain data dir when null); collections through the library. 0, or
// 18 when the file cannot be opened or the map cannot be read (what was read so far stays).
int V3D_ClutterLoad(VFDIR* dir = nullptr, V3DMATLIB* library = nullptr);
void V3D_ClutterSave(VFFILE* file);
// The section readers, entered after their opening line; both return 0.
int V3D_ClutterReadTypes(VFDIR* dir, VFFILE* file, V3DMATLIB* library, int version);
int V3D_ClutterReadGroups(VFFILE* file, int version);
void V3D_ClutterWriteTypes(VFFILE* file);
void V3D_ClutterWriteGroups(VFFILE* file);

// ---- exclusion polygons ---------------------------------------------------------------------------------------------
// The scrub's polygon record: include flag 1 lets clutter grow inside, 0 keeps it out; nested polygons take the
// opposite flag of their parent, and the innermost polygon holding a point answers for it.
struct V3DEXCLUSION;
struct V3DLODNODE;
// Null for n < 1 (its box is made from the first point), too many points or no memory.
V3DEXCLUSION* V3D_CreateClutterExclusion(const int32_t* points, int n);
void V3D_FreeClutterExclusion(V3DEXCLUSION* polygon);  // and everything nested in it
void V3D_AddChildExclusion(V3DEXCLUSION* child, V3DEXCLUSION* parent);
// Takes the child out of a parent's nested list (back to the caller).
void V3D_RemoveChildExclusion(V3DEXCLUSION* child, V3DLIST* parentChildren);
// The same number of points again (count pairs read), the box made anew.
void V3D_SetExclusionPoints(V3DEXCLUSION* polygon, const int32_t* points);
void V3D_ClutterAddExclusion(V3DEXCLUSION* polygon);     // top level; owned by the clutter from now on
void V3D_ClutterRemoveExclusion(V3DEXCLUSION* polygon);  // back to the caller
V3DEXCLUSION* V3D_ClutterFirstExclusion();
// Chains the polygons that meet the node's rectangle, innermost first; null when none.
V3DEXCLUSION* V3D_ClutterGatherExclusions(const V3DLODNODE* node);
// The include flag of the first chained polygon holding the point, or 0.
int V3D_ClutterExclusionTest(const V3DEXCLUSION* chain, double x, double y);
