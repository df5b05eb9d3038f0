// Interior levels: the ".ilv" level record with its companion files, the shader records and their script parser,
// the lightmaps, triangle trees and draw batches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "math/v3d_math.h"

struct V3DCAMERA;
struct V3DLIST;
struct V3DMODEL;
struct V3DTEXTURE;
struct V3DVERTEXBUFFER;
struct VFDIR;

// ---- Shader records ---------------------------------------------------------------------------------------------

constexpr int V3D_SHADER_MAX_STAGES = 8;
constexpr int V3D_SHADER_MAX_TEXTURES = 8;
constexpr int V3D_SHADER_NAME_MAX = 63;  // longest shader name that can match a shader reference

// Shader flag bits.
constexpr uint32_t V3D_SHF_LIGHTMAPPED = 0x001;  // lightmap x texture in two stages
constexpr uint32_t V3D_SHF_ENVIRONMENT = 0x002;
constexpr uint32_t V3D_SHF_ALPHATEST = 0x004;
constexpr uint32_t V3D_SHF_BLEND = 0x008;
constexpr uint32_t V3D_SHF_GLASS = 0x010;
constexpr uint32_t V3D_SHF_TRANSLUCENT = 0x020;
constexpr uint32_t V3D_SHF_SURFACE4 = 0x040;
constexpr uint32_t V3D_SHF_NODRAW = 0x080;
constexpr uint32_t V3D_SHF_SURFACE4000 = 0x100;
constexpr uint32_t V3D_SHF_LIGHTVOLUME = 0x200;

// tcGen values.
enum {
    V3D_TCGEN_BASE,
    V3D_TCGEN_LIGHTMAP,
    V3D_TCGEN_ENVIRONMENT,
    V3D_TCGEN_VECTOR,
    V3D_TCGEN_NORMALMAP,
    V3D_TCGEN_SPECULARMAP,
    V3D_TCGEN_LIGHTPASS,
    V3D_TCGEN_NORMALLIGHTPASS
};
// rgbGen values.
enum { V3D_RGBGEN_IDENTITY, V3D_RGBGEN_IDENTITYLIGHTING, V3D_RGBGEN_WAVE, V3D_RGBGEN_VERTEX, V3D_RGBGEN_CONST };
// tcmod types.
enum { V3D_TCMOD_ROTATE = 1, V3D_TCMOD_SCALE, V3D_TCMOD_SCROLL, V3D_TCMOD_STRETCH, V3D_TCMOD_TRANSFORM };

// A texture-coordinate modifier (32 bytes in the pack file).
struct V3DTCMOD {
    int32_t type;
    int32_t waveFunc;  // stretch only
    float p[6];
};

// One stage of a shader (108 bytes in the pack file).
struct V3DSHADERSTAGE {
    int32_t clamp;
    int32_t alphaFunc;  // 0 none, 1 gt0, 2 lt128, 3 ge128
    int32_t depthFunc;  // 0 always, 1 less, 2 lequal, 3 equal
    int32_t depthWrite;
    int32_t blendSrc;  // blend factor codes 1-10
    int32_t blendDst;
    int32_t textureCount;
    float animFrequency;
    V3DLIST* textureNames;  // script names in order until the textures are loaded; null after
    V3DTEXTURE* textures[V3D_SHADER_MAX_TEXTURES];
    V3DTCMOD* tcMods;  // tcModCount entries (allocation hooks); may be shared with a GLASS light stage
    int32_t tcModCount;
    int32_t tcGen;
    int32_t rgbGen;
    int32_t waveFunc;
    float wave[4];
    uint8_t constColor[4];
};

// The shader of one shader reference (892 bytes in the pack file).
struct V3DLEVELSHADER {
    uint32_t flags;
    int32_t cull;  // 1 none, 2 front, 3 back
    int32_t stageCount;
    V3DSHADERSTAGE stages[V3D_SHADER_MAX_STAGES];
    V3DTEXTURE* texture;  // the texture loaded last
    int32_t textureStage;
    int32_t sort;
    const char* material;  // a name of the level's material-name list, or null
};

// ---- The level record ------------------------------------------------------------------------------------------

struct V3DSHADERREF {
    char name[64];  // zero-terminated, lower-cased at load
    uint32_t surfaceFlags;
    uint32_t contentFlags;
};

struct V3DCULLNODE {
    float box[6];
    int32_t child[2];  // >= 0 node, < 0 leaf ~c
};

struct V3DBSPNODE {
    float normal[3];
    float d;
    int32_t child[2];  // [0] behind (n.p < d), [1] otherwise; < 0 ends in cluster -2 - c (-1 solid)
};

struct V3DCULLLEAF {
    float box[6];
    int32_t firstRef;
    int32_t refCount;
};

constexpr uint16_t V3D_CLUSTER_LIST = 0xFFFF;  // first cluster word: the second is a cluster-list index
constexpr uint16_t V3D_CLUSTER_END = 0xFFFE;   // ends an inline pair or a cluster list early

struct V3DFRAGMENT {
    int32_t firstSurface;
    int32_t surfaceCount;
    uint16_t clusters[2];
};

struct V3DSURFACE {
    int32_t link;        // run-time: next surface of its chain (-1 ends)
    uint16_t lightBits;  // run-time: dynamic light slots touching the surface
    int16_t door;        // -1 static world
    int16_t shader;      // shader-reference index in the file; the batch index once the level is batched
    int16_t lightmap;
    uint32_t firstVertex;
    uint32_t firstIndex;
    uint16_t vertexCount;
    uint16_t indexCount;  // the indices count from the surface's first vertex
    uint32_t frameMark;   // run-time: the frame that last chained the surface
};

// 32 bytes, the layout of the static vertex buffer.
struct V3DLEVELVERTEX {
    float position[3];
    uint32_t colour;  // A R G B from the top byte
    float uv[2];
    float lightmapUv[2];
};
static_assert(sizeof(V3DLEVELVERTEX) == 32);

constexpr uint32_t V3D_DOOR_SKIP_WHEN_MOVING = 0x10;
constexpr uint32_t V3D_DOOR_NO_COLLISION = 0x04;

struct V3DDOOR {
    int32_t firstSurface;
    int32_t surfaceCount;
    float box[6];
    float hinge[3];
    float triggerNormal[3];
    float slabNear;  // scaled, then 18 subtracted
    float slabFar;   // scaled, then 18 added
    float triggerThreshold;
    float direction[3];
    float travel;
    float speed;
    float openDelay;
    float stayOpen;
    float triggerMargin;
    int32_t id;
    int32_t linkOrAngle;  // model doors: opening angle in tenths of a degree; else a door whose offset adds (-1)
    uint32_t flags;       // bits 11-15: door model index
    uint8_t unread112[4];
    int32_t groupCount;
    int32_t openSound, closeSound;  // name indices, -1 none
    int32_t openEvent, closeEvent;  // door-event indices, -1 none
    int32_t clusters[2];
    int ModelIndex() const { return int((flags >> 11) & 31); }
};

struct V3DZONE {
    int32_t key;
    int32_t surface;
    float normal[3];
    uint8_t unread20[4];
    int32_t outsideCluster;
    float point[3];
    float anchor[3];
    float matrix[16];
};

struct V3DDOOREVENT {
    int32_t key;
    uint8_t unread4[8];
    int32_t door;
    uint32_t next;  // 0xFFFFFFFF ends the chain
    int32_t openSound, closeSound, openEffect, closeEffect;
    float openDuration, closeDuration;
    float openDelay, closeDelay;
    float position[3];
    float direction[3];
};

// Light volumes (".lvol").
struct V3DLVPLANE {
    float normal[3];
    float d;
};
struct V3DLVBOX {
    float box[6];
    int32_t planeCount;
    int32_t firstPlane;  // index into lvPlanes, checked at load
};
struct V3DLIGHTVOLUME {
    char name[16];
    int32_t priority;
    float box[6];
    int32_t boxCount;
    int32_t firstBox;  // index into lvBoxes, checked at load
    float direction[3];
    float colour[3];  // 0-255
};

// One node of a surface's triangle tree. Leaves own the run [first, first + count) of the tree's triangle starts.
struct V3DTRINODE {
    float box[6];
    int32_t leaf;
    int32_t child[2];      // node indices (nodes only)
    int32_t first, count;  // leaves only
};
struct V3DTRITREE {
    std::vector<V3DTRINODE> nodes;  // nodes[0] is the root
    std::vector<int32_t> starts;    // triangle starts: offsets of each triangle's first index in the surface
};

// One surface chain of a batch (built each frame by the visibility walk).
struct V3DBATCHCHAIN {
    int32_t firstSurface;  // -1 empty
    int32_t vertexSum;
    int32_t indexSum;
};
constexpr int V3D_BATCH_CHAINS = 4;

struct V3DLEVELBATCH {
    uint32_t sortKey;
    int32_t chainCount;  // index of the last chain in use this frame
    int32_t dynamic;
    V3DBATCHCHAIN chains[V3D_BATCH_CHAINS];
    V3DLEVELSHADER* shader;
    int32_t lightmap;
};

constexpr uint32_t V3D_LEVEL_VERSION_MIN = 6;
constexpr int V3D_LIGHTMAP_SIZE = 256;
constexpr int V3D_LIGHTMAP_BYTES = V3D_LIGHTMAP_SIZE * V3D_LIGHTMAP_SIZE * 3;  // 196608, blue-green-red

// Header word indices.
enum {
    V3D_LH_VERSION,
    V3D_LH_SHADERREFS,
    V3D_LH_NAMES,
    V3D_LH_CLUSTERS,
    V3D_LH_CULLNODES,
    V3D_LH_BSPNODES,
    V3D_LH_CULLLEAVES,
    V3D_LH_FRAGMENTREFS,
    V3D_LH_FRAGMENTS,
    V3D_LH_SURFACES,
    V3D_LH_VERTICES,
    V3D_LH_INDICES,
    V3D_LH_OPAQUE,
    V3D_LH_DOORS,
    V3D_LH_ZONES,
    V3D_LH_GROUPWORDS,
    V3D_LH_CLUSTERLISTS,
    V3D_LH_DOOREVENTS,
    V3D_LH_LIGHTMAPS,
    V3D_LH_COUNT
};

// A level in memory. Arrays are records of their own, read field by field from the file and checked at load.
struct V3DLEVEL {
    uint32_t headerSize = 0;
    float scale = 0;
    uint32_t header[V3D_LH_COUNT] = {};  // lightmapCount (word 18) is 1 after a load with 0
    std::vector<V3DSHADERREF> shaderRefs;
    std::vector<std::string> names;
    std::vector<V3DCULLNODE> cullNodes;
    std::vector<V3DBSPNODE> bspNodes;
    std::vector<V3DCULLLEAF> cullLeaves;
    std::vector<int32_t> fragmentRefs;
    std::vector<V3DFRAGMENT> fragments;
    std::vector<V3DSURFACE> surfaces;
    std::vector<V3DLEVELVERTEX> vertices;
    std::vector<uint32_t> indices;
    std::vector<uint8_t> opaque;
    std::vector<V3DDOOR> doors;
    std::vector<V3DZONE> zones;
    std::vector<uint16_t> clusterGroups;
    std::vector<uint16_t> clusterLists;  // 8 words per list
    std::vector<uint8_t> clusterBytes;
    std::vector<V3DDOOREVENT> doorEvents;
    std::vector<uint8_t> clusterBits;  // clusterCount rows of clusterBitRowBytes
    std::vector<uint8_t> lightmapPixels;
    std::vector<uint8_t> lightmapPixels2;
    int32_t worldSurfaceCount = 0;
    int32_t worldVertexCount = 0;
    std::vector<V3DTRITREE*> triTrees;  // per surface; null below 16 indices
    int32_t clusterBitRowBytes = 0;
    V3DLEVELSHADER* windowShader = nullptr;
    V3DLEVELSHADER* windowShader2 = nullptr;
    std::vector<V3DTEXTURE*> lightmaps;  // empty until made; null entries where none could be made
    std::vector<V3DTEXTURE*> lightmaps2;
    V3DLIST* textures = nullptr;       // texture cache of the shader setup (data: V3DTEXTURE)
    V3DLIST* materialNames = nullptr;  // from "MATERIAL:" comments
    std::vector<V3DLEVELBATCH> batches;
    std::vector<V3DLEVELSHADER> shaders;  // one per shader reference
    std::vector<V3DLEVELBATCH*> sortedBatches;
    bool batched = false;  // the batches exist (the shader setup is done)
    bool shadersFromPack = false;
    V3DVERTEXBUFFER* vertexBuffer = nullptr;
    int32_t translucentBatchCount = 0;
    float userValue = 0;
    std::vector<int32_t> pending;  // pack texture rows not loaded when bound
    int32_t markerMode = 0;
    std::vector<float> markers;  // debug markers, 3 floats each
    std::vector<V3DLVPLANE> lvPlanes;
    std::vector<V3DLVBOX> lvBoxes;
    std::vector<V3DLIGHTVOLUME> lvVolumes;
    std::vector<float> tangents;  // 9 floats a vertex
    // The door handler the physics layer installs: called with the placement and the door's index while the door
    // rests, stays open or ends a movement; it sets the door state's offset.
    void (*doorCallback)(V3DLEVEL* level, struct V3DLEVELINST* placement, int door) = nullptr;
    // Live placements of the level, raised and lowered by the placements on the main thread. The loader's removal
    // queue reads it on its own thread: every access while that thread may run goes through std::atomic_ref.
    int32_t placementCount = 0;
    uint32_t frame = 0;  // the drawing frame counter behind the surfaces' marks

    uint32_t Count(int word) const { return header[word]; }
    uint32_t LightmapCount() const { return header[V3D_LH_LIGHTMAPS]; }
};

// ---- Loading and freeing -----------------------------------------------------------------------------------------

// The lightmap quality, -2..2 (2 at start); returns the value stored.
int V3D_SetLightmapQuality(int value);
int V3D_GetLightmapQuality();

// Loads a level. A name containing ".bsp" opens the ".ilv" of that name; ".lvol" and ".tangent" appended to the
// opened name are read when present. Every length is multiplied by scale. With bindFromPack and a loaded level pack
// the shaders are bound from it; shader names missing there go to missingNames (or a "Bad Shader" box). Null, with
// one log line, for a file that is missing, malformed or inconsistent.
V3DLEVEL* V3D_LoadLevel(const char* name, VFDIR* dir, float scale, int bindFromPack, V3DLIST* missingNames);
// Releases everything the level owns; null is ignored.
void V3D_FreeLevel(V3DLEVEL* level);
// Creates what loading left for the first frame (static vertex buffer, lightmap textures); nothing when the level
// already has lightmap textures.
void V3D_PrepareLevelDevice(V3DLEVEL* level);
void V3D_SetLevelUserValue(V3DLEVEL* level, float value);
// Swaps every shader's cull mode between 2 and 3.
void V3D_FlipLevelCulling(V3DLEVEL* level);

// Triangle trees over a surface's triangles (starts are offsets of first indices within the surface's indices).
V3DTRITREE* V3D_TriTreeBuild(const V3DLEVELVERTEX* vertices, const uint32_t* indices, std::vector<int32_t> starts);
void V3D_TriTreeFree(V3DTRITREE* tree);

// ---- Shader setup -------------------------------------------------------------------------------------------------

// Applies the "scripts\*.shader" files to the level's shader references, loads their textures (a reference without
// one gets the lightmap x texture shader of its own image), batches the surfaces, makes the static vertex buffer and
// adds the light stages. Once per level; bad shader names go to badShaders, else the log and a "Bad Shader" box.
void V3D_SetupLevelShaders(V3DLEVEL* level, VFDIR* dir, V3DLIST* badShaders);
// Adds to each shader the stage through which dynamic lights are drawn (and makes the shared index buffer).
void V3D_AddLevelLightStages(V3DLEVEL* level);

// ---- Shader scripts ----------------------------------------------------------------------------------------------

// Reads one ".shader" script and stores each shader whose name matches a shader reference of the level into that
// reference's record. A file that cannot be opened changes nothing.
void V3D_ParseShaderScript(const char* path, VFDIR* dir, V3DLEVEL* level);
// The text after the prefix when the text begins with it, else null.
const char* V3D_MatchPrefix(const char* prefix, const char* text);
// Frees the stages' name lists and tcmod arrays of a script-made shader (a shared tcmod array once).
void V3D_FreeShaderStages(V3DLEVELSHADER* shader);

// ---- Placements ---------------------------------------------------------------------------------------------------

// The run-time state of one door of a placement.
struct V3DDOORSTATE {
    int32_t state = 0;  // 0 at rest, closed
    int32_t flags = 0;
    int32_t lightVolume = -1;
    float offset[3] = {};  // current displacement, level units
    float phase = 0;       // opening time of a model door
    float timer = 0;
    float closeTimer = 5.0f;  // countdown until an open door closes
    int32_t eventValue = 0;
};

constexpr int V3D_LEVEL_LIGHTS = 16;
enum { V3D_LEVELLIGHT_OFF, V3D_LEVELLIGHT_POINT, V3D_LEVELLIGHT_SPOT };

// One dynamic-light slot of a placement, level space. Slot n owns bit n of the surfaces' light bits.
struct V3DLEVELLIGHT {
    int32_t kind = V3D_LEVELLIGHT_OFF;
    int32_t cluster = -1;
    float boxMin[3] = {}, boxMax[3] = {};
    float position[3] = {};
    float direction[3] = {};
    float zero[3] = {};
    V3DMATRIX frame = {};  // spot lights: rows side, up, direction
    float range = 0;
    float halfAngle = 0;  // tenths of a degree
    float focal = 0;
    float innerCos = 0, outerCos = 0;
    uint32_t color = 0;  // A R G B from the high byte
    int32_t color2 = 0;  // non-zero: the light darkens
    V3DTEXTURE* texture = nullptr;
    V3DTEXTURE* rangeTexture = nullptr;
};

// A placement's own direction and colour (0-255) of a light volume.
struct V3DLVOVERRIDE {
    float direction[3];
    float colour[3];
};

// A queued or running door event of a placement.
enum { V3D_PENDING_OPEN, V3D_PENDING_CLOSE, V3D_PENDING_OPEN_WAIT, V3D_PENDING_CLOSE_WAIT, V3D_PENDING_EFFECT };
struct V3DEFFECT;
struct V3DDOORPENDING {
    int32_t kind = V3D_PENDING_OPEN;
    float time = 0;
    int32_t event = -1;  // index of the level's door event
    V3DEFFECT* effect = nullptr;
};

// One placement of a level in a scene: the fields its drawing reads and writes. The placement code creates it with
// every array sized for its level (surfaceLinks per surface, doorStates per door, visibleClusters clusterCount + 7
// bytes, translucent per translucent batch, lightVolumeOverrides per light volume).
struct V3DLEVELINST {
    V3DMATRIX world = V3D_IdentityMatrix;         // level space to world space
    V3DMATRIX inverseWorld = V3D_IdentityMatrix;  // world space to level space
    V3DLEVEL* level = nullptr;                    // the placed level (its count of placements includes this one)
    V3DZONE* zone = nullptr;                      // the anchoring zone
    std::vector<int32_t> surfaceLinks;            // next surface of each chained surface, this frame
    float renderParam = 0;                        // scene time of the last draw
    std::vector<V3DDOORSTATE> doorStates;
    std::vector<uint8_t> visibleClusters;  // non-zero: the cluster is visible
    int32_t visibleFor = -100;             // the cluster visibleClusters was computed for; -100 forces it
    int32_t visibleOutside = 0;
    int32_t translucentCount = 0;
    std::vector<V3DLEVELBATCH> translucent;  // translucent batches deferred to the second pass
    // Render state of the last draw: the eye in level space, a float kept at 1, the eye plus the camera's origin,
    // the camera's projection and the model-view matrix (the camera's view times world).
    float eye[3] = {};
    float eyeW = 1.0f;
    float eye2[3] = {};
    V3DMATRIX projection = V3D_IdentityMatrix;
    V3DMATRIX modelView = V3D_IdentityMatrix;
    V3DLEVELLIGHT lights[V3D_LEVEL_LIGHTS];
    std::vector<V3DLVOVERRIDE> lightVolumeOverrides;
    V3DLIST* focusBoxes = nullptr;  // null, or boxes of 6 floats (level space) the walk keeps to
    // Clusters the outside is seen from, and clusters seen from the outside: used slots first, free slots -1.
    std::vector<int16_t> outsideView;
    std::vector<int16_t> outsideSeen;
    std::vector<const V3DZONE*> exitZones;    // zones of key 100 or more other than the anchor
    std::vector<uint8_t> clusterBits;         // scratch of the visibility computation (one bit row)
    std::vector<uint8_t> clusterLinks;        // clusters x clusters; [a * n + b] non-zero: b is reachable from a
    std::vector<int32_t> workList;            // the visibility flood fill's work list, one entry a cluster
    std::vector<V3DDOORPENDING> movingDoors;  // queued and running door events
};

// What drawing asks of the placement code, filled by it at start-up. A null entry answers: the eye is outside
// (-1), every cluster is visible, no door model is loaded, no light volume has the name or the index.
struct LevelPlacementCalls {
    // The cluster holding a level-space point, -1 outside.
    int (*pointToCluster)(const float* point, V3DLEVEL* level) = nullptr;
    // Fills the placement's visibleClusters as seen from the cluster (outside: through the placement's ways out).
    void (*computeVisibleClusters)(V3DLEVEL* level, V3DLEVELINST* placement, int cluster, int outside) = nullptr;
    // The loaded door model of index 1..31, or null.
    V3DMODEL* (*doorModel)(int index) = nullptr;
    // The first light volume of exactly that name, -1 when none.
    int (*findLightVolume)(V3DLEVEL* level, const char* name) = nullptr;
    // A light volume's world direction and colour (0-255) for the placement; 0 when the index does not fit.
    int (*lightVolume)(int index, float* direction, float* colour, V3DLEVEL* level, V3DLEVELINST* placement) = nullptr;
};
LevelPlacementCalls& V3D_LevelPlacementCalls();
// The names of the entries still null.
int V3D_LevelPlacementCallsMissing(const char** names, int capacity);

// ---- Drawing ------------------------------------------------------------------------------------------------------

// Draws the level at the placement for the camera: the opaque batches now, the translucent ones deferred to
// V3D_DrawInteriorLevelPass2. noVisibility draws what passes the frustum whatever its clusters. Nothing for a null
// argument. Main thread.
void V3D_DrawInteriorLevel(V3DLEVEL* level, V3DLEVELINST* placement, V3DCAMERA* camera, float time, int noVisibility);
// Draws the translucent batches the last V3D_DrawInteriorLevel of the placement deferred; 0.
int V3D_DrawInteriorLevelPass2(V3DLEVEL* level, V3DLEVELINST* placement, V3DCAMERA* camera, float time);
// Draws the chains of one batch with its shader (or hands it to the depth, normal or shader-path drawer).
void V3D_DrawLevelBatch(V3DLEVEL* level, V3DLEVELINST* placement, const float* eye, V3DLEVELBATCH* batch,
                        V3DLEVELSHADER* shader, float time, const V3DMATRIX* modelView);
// Prepares the placement's dynamic lights for this frame (the active mask, constants and texture matrices).
void V3D_LevelSetupLights(V3DLEVELINST* placement);
// The shaders' wave: 0 sine, 1 square, 2 sawtooth, 3 inverse sawtooth, 4 triangle; anything else 0.
float V3D_EvalWave(int function, float time, float frequency, float base, float amplitude, float phase);
// The stage's texture-coordinate transform at the time: the 2 x 3 matrix (u row, v row) of its tcmods in order.
void V3D_LevelTcModMatrix(const V3DSHADERSTAGE* stage, float time, float out[2][3]);

// Pass switches: off non-zero clears the normal pass, otherwise it toggles.
void V3D_SetLevelNormalPass(int off);
int V3D_GetLevelNormalPass();
// The depth pass is the renderer's depth-pass switch; the depth vector is (0, 0, -1 / far, 0).
int V3D_GetLevelDepthPass();
void V3D_SetLevelDepthRange(const V3DCAMERA* camera);
// Shadow slot 0..3 (others ignored): the shadow map, the cascade's light camera and far split, and the 4 x 4 shadow
// texture matrix when given.
void V3D_SetLevelShadowMap(int slot, V3DTEXTURE* texture, V3DCAMERA* lightCamera, float split, const V3DMATRIX* matrix);

// Destroys the level's programs (they are made again when next needed).
void V3D_FreeLevelPrograms();

// The walk's pieces, open for tests and the benchmark. Planes are level-space: inside when n.x <= d.
struct V3DLEVELPLANE {
    float absNormal[3];
    float normal[3];
    float d, negD;
};
// Sets the five planes of the camera in the placement's level space (the far plane and the four sides), eye E.
void V3D_LevelSetPlanes(const V3DCAMERA* camera, const V3DLEVELINST* placement, const float* eye);
// 0 when the box lies outside a plane of the mask; else 1 with the planes it straddles in *outMask.
int V3D_LevelCullBox(const float* box, uint32_t mask, uint32_t* outMask);
// Chains the surfaces of the box tree that pass the planes (and the focus boxes, when the placement has them) into
// their batches; visible null takes every cluster.
void V3D_LevelWalk(V3DLEVEL* level, V3DLEVELINST* placement, const uint8_t* visible);
// Starts a new frame of chaining: every surface may be chained once more.
void V3D_LevelBeginChaining(V3DLEVEL* level);
// Chains one surface into its batch (once a frame; dropped when its batch has four full chains).
void V3D_LevelChainSurface(V3DLEVEL* level, V3DLEVELINST* placement, int surface);
