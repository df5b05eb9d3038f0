// The scene record V3DSCENE: its pools and lists, switches, wind, weather, view points, palettes and lighting states;
// its creation and destruction and the accessors through which the game reads and sets it; the scene lighting states
// that the rain and named moods cross-fade between. Main thread only. Every operation ignores a null scene: setters
// do nothing and getters answer 0, 0.0, a zero vector or the value named beside them; every out pointer may be null.
#pragma once

#include <cstdint>

struct V3DCAMERA;
struct V3DLIGHTSTATE;
struct V3DLIST;
struct V3DMATLIB;
struct V3DOCCLUSIONBUFFER;
struct V3DPOOL;
struct V3DSCENE;
struct V3DSKY;
struct V3DSPATIALHASH;
struct V3DTERRAIN;
struct V3DWEATHER;

constexpr uint32_t V3D_SCENE_DEFAULT_SWITCHES = 0x7885bf;
constexpr int V3D_SCENE_MAX_VIEWPOINTS = 128;
constexpr int V3D_SCENE_PALETTE_SIZE = 8;

// Called with (camera, scene, stage): -1 from the update, 1 from the main pass.
using V3DSceneCallback = void (*)(V3DCAMERA* camera, V3DSCENE* scene, int stage);

// The scene's lists, in this order.
enum V3DSceneList : int {
    V3D_SCENELIST_MATLIBS,   // value: number of objects using the library
    V3D_SCENELIST_TERRAINS,
    V3D_SCENELIST_INTERIORS,
    V3D_SCENELIST_PORTALS,
    V3D_SCENELIST_MODELS,  // model and box objects
    V3D_SCENELIST_TREES,
    V3D_SCENELIST_WITH_EFFECTS,
    V3D_SCENELIST_FREE_EFFECTS,  // value -1
    V3D_SCENELIST_ANIMATED,
    V3D_SCENELIST_CLOTH,
    V3D_SCENELIST_DRAW_CALLBACK,
    V3D_SCENELIST_VIDEO,
    V3D_SCENELIST_FLASH,
    V3D_SCENELIST_OCCLUDERS,
    V3D_SCENELIST_TRIGGERS,  // entries own their data
    V3D_SCENELIST_FADES,
    V3D_SCENELIST_ORPHAN_CALLBACKS,
    V3D_SCENELIST_COUNT
};

// The screen pick's request and result.
struct V3DPICKRECORD {
    V3DCAMERA* camera;
    int32_t x, y;
    int32_t flag;  // non-zero: the model test also reports its extra output
    void* hitObject;
    // Hit node, the model test's part output, hit surface, the surface's extra output, two caller words.
    intptr_t words[6];
    double hitPoint[3];
    double range;      // the request's maximum distance, lowered to every nearer hit
    float floats[5];   // normal, texture coordinates
    intptr_t extra;    // the model test's extra output (its "trigger" property)
    const char* name;  // the hit material's name
};

struct V3DSCENE {
    V3DPOOL* objectPool;    // 256 a chunk
    V3DPOOL* effectPool;    // 128
    V3DPOOL* fadePool;      // 5
    V3DPOOL* callbackPool;  // 32
    V3DPOOL* hookPool;      // 32
    V3DSPATIALHASH* objectHash;  // model objects, base cell 50
    uint64_t listStamp;          // list entries made so far (V3DOBJECT::listOrder)
    int32_t boxObjects;          // kind-8 objects: on the model list but not in the hash
    V3DLIST* lists[V3D_SCENELIST_COUNT];
    int32_t frame;
    int32_t pass;  // 1 at creation; -1 update, 0 shadow cascade, 1 main, 2 screen depth, 3 water reflection
    int32_t prevOutsideVisible;
    void* prevInterior;
    void* updateQueue;  // first object with pending changes
    V3DOCCLUSIONBUFFER* occlusion;
    V3DCAMERA* camera;  // used while view margins are set
    V3DMATLIB* matLib;  // effects' materials
    void* effectDrawList;
    uint32_t switches;
    int32_t canopyShadowResult;
    int32_t viewerArea;
    int32_t marginH, marginV;
    int32_t inMainPass;
    double reference[3];
    void* cameraInterior;
    int32_t cameraLeaf;
    int32_t outsideVisible;
    float effectRange2;
    float detailDistances[2];
    float videoDistances2[2];  // pause, stop
    float flashDistances2[2];
    float windDirection[3];
    float windSpeed;
    float time;
    float lastStep;
    int32_t addColours[V3D_SCENE_PALETTE_SIZE][3];
    int32_t tints[V3D_SCENE_PALETTE_SIZE][3];
    int32_t viewPointCount;
    double viewPoints[V3D_SCENE_MAX_VIEWPOINTS][3];
    float viewDirections[V3D_SCENE_MAX_VIEWPOINTS][3];
    V3DSKY* sky;
    V3DTERRAIN* mainTerrain;
    void* scrub;
    V3DWEATHER* weather;
    double weatherCentre[3];
    int32_t weatherFollowsCamera;
    float weatherRadius;
    float weatherHeight;
    float wetness;
    int32_t cameraInInterior;
    float nearestInterior;
    float screenColour[3];
    float fogDistances[2];
    int32_t pickWord;  // bit 0 objects, levels and terrain; bit 1 vegetation
    int32_t pickTolerance;
    V3DPICKRECORD pick;
    double lastCameraPosition[3];
    V3DPOOL* trianglePool;  // 100
    V3DPOOL* cylinderPool;  // 100
    V3DPOOL* scratchPool;   // 128, reset every frame
    V3DSceneCallback callback;
    int32_t streamTextureCount;
    int32_t* streamCurrent;
    int32_t* streamWanted;
    // Lighting states: base, rain and the blend working copy are owned; the target is one of them or a named state.
    V3DLIGHTSTATE* baseState;
    V3DLIGHTSTATE* rainState;
    V3DLIGHTSTATE* workState;
    V3DLIGHTSTATE* targetState;
    float blendCurrent;
    float blendTarget;
    float blendRate;
    float outdoorFog;  // -5.0 at creation
    float indoorFog;   // -10.0 at creation
};

// The last created scene (never cleared) and the scene last updated or rendered (cleared by its destruction).
extern V3DSCENE* V3D_LastCreatedScene;
extern V3DSCENE* V3D_CurrentScene;
// The engine's global material library, which new scenes take for their effects (the application sets it).
extern V3DMATLIB* V3D_SceneGlobalMatLib;
// The game's decal-drawing routine that V3D_SetSceneDefaultCallback installs.
extern V3DSceneCallback V3D_SceneDefaultCallback;

// ---- Creation ---------------------------------------------------------------------------------------------------------
// A new scene; null (nothing left allocated) when its record or one of its parts cannot be made.
V3DSCENE* V3D_CreateScene();
void V3D_DestroyScene(V3DSCENE* scene);
void V3D_ResetSceneMainPassState(V3DSCENE* scene);

// ---- View, wind, interiors --------------------------------------------------------------------------------------------
// Letterbox margins in pixels, each clamped to half the screen; the scene camera takes the game camera with fields of
// view that keep the picture's proportions inside the margins.
void V3D_SetViewMargins(int vertical, V3DSCENE* scene, const V3DCAMERA* camera, int horizontal);
int V3D_GetViewMargins(V3DSCENE* scene, int* horizontal);
void V3D_SetSceneWind(V3DSCENE* scene, const float* direction, float speed);
float V3D_GetSceneWind(float* direction, V3DSCENE* scene);
int V3D_ObjectVisibleFromCell(int objectLeaf, void* objectInterior, int cameraSeesOutside, void* cameraInterior,
                              int cameraLeaf);

// ---- Accessors --------------------------------------------------------------------------------------------------------
int V3D_GetSceneViewerArea(V3DSCENE* scene);
int V3D_GetSceneCanopyShadowResult(V3DSCENE* scene);
V3DMATLIB* V3D_GetSceneMatLib(V3DSCENE* scene);
void V3D_SetSceneMatLib(V3DSCENE* scene, V3DMATLIB* library);
void V3D_SetSceneDefaultCallback(V3DSCENE* scene);
void V3D_SetSceneEffectRange(V3DSCENE* scene, float range);
float V3D_GetSceneEffectRange(V3DSCENE* scene);
void V3D_SetSceneDetailDistances(V3DSCENE* scene, float first, float second);
float V3D_GetSceneDetailDistances(V3DSCENE* scene, float* second);
void V3D_SetSceneVideoDistances(V3DSCENE* scene, float pause, float stop);
void V3D_SetSceneFlashDistances(V3DSCENE* scene, float pause, float stop);
void V3D_ClearSceneViewPoints(V3DSCENE* scene);
void V3D_AddSceneViewPoint(V3DSCENE* scene, const double* position, const float* direction);
int V3D_GetSceneViewPointCount(V3DSCENE* scene);
void V3D_GetSceneViewPoint(int index, double* position, float* direction, V3DSCENE* scene);
void V3D_SetSceneWeatherFollowsCamera(V3DSCENE* scene, int on);
int V3D_GetSceneWeatherFollowsCamera(V3DSCENE* scene);
void V3D_SetSceneWeatherCentre(const double* centre, V3DSCENE* scene);
void V3D_GetSceneWeatherCentre(double* centre, V3DSCENE* scene);
void V3D_SetScenePrecipitation(V3DSCENE* scene, int kind);
int V3D_GetScenePrecipitation(V3DSCENE* scene);
void V3D_SetSceneDropSpeed(V3DSCENE* scene, float speed);
float V3D_GetSceneDropSpeed(V3DSCENE* scene);
void V3D_SetSceneDropInterval(V3DSCENE* scene, float seconds);
float V3D_GetSceneDropInterval(V3DSCENE* scene);
void V3D_SetSceneMaxDrops(V3DSCENE* scene, int count);
int V3D_GetSceneMaxDrops(V3DSCENE* scene);
void V3D_SetSceneLightning(V3DSCENE* scene, int on);
int V3D_GetSceneLightning(V3DSCENE* scene);
void V3D_SetSceneLightningDelay(V3DSCENE* scene, float minimum, float range);
void V3D_GetSceneLightningDelay(V3DSCENE* scene, float* minimum, float* range);
void V3D_SetSceneWeatherRadius(V3DSCENE* scene, float halfWidth);
float V3D_GetSceneWeatherRadius(V3DSCENE* scene);
void V3D_SetSceneWeatherHeight(V3DSCENE* scene, float height);
float V3D_GetSceneWeatherHeight(V3DSCENE* scene);
void V3D_SetSceneWetness(V3DSCENE* scene, float value);  // clamped into 0..2
float V3D_GetSceneWetness(V3DSCENE* scene);
V3DSKY* V3D_GetSceneSky(V3DSCENE* scene);
V3DTERRAIN* V3D_GetSceneMainTerrain(V3DSCENE* scene);
void V3D_SetSceneScrub(V3DSCENE* scene, void* record);
void* V3D_GetSceneScrub(V3DSCENE* scene);
V3DPOOL* V3D_GetSceneTrianglePool(V3DSCENE* scene);
void V3D_SetSceneSwitches(V3DSCENE* scene, uint32_t word);
uint32_t V3D_GetSceneSwitches(V3DSCENE* scene);  // 0x7885bf for a null scene
void V3D_SetSceneScreenColour(const float* colour, V3DSCENE* scene);
void V3D_GetSceneScreenColour(float* colour, V3DSCENE* scene);
void V3D_SetSceneFogDistances(V3DSCENE* scene, float nearDist, float farDist);
void V3D_GetSceneFogDistances(V3DSCENE* scene, float* nearDist, float* farDist);
// Palette entries 1..7; other indices are ignored by the setters and answered with zeros by the getters.
void V3D_SetSceneAddColour(int index, V3DSCENE* scene, int red, int green, int blue);
void V3D_GetSceneAddColour(int index, int* red, int* green, int* blue, V3DSCENE* scene);
void V3D_SetSceneTint(int index, V3DSCENE* scene, int red, int green, int blue);
void V3D_GetSceneTint(int index, int* red, int* green, int* blue, V3DSCENE* scene);
void V3D_SetSceneAddColour1(V3DSCENE* scene, int red, int green, int blue);
void V3D_GetSceneAddColour1(V3DSCENE* scene, int* red, int* green, int* blue);
void V3D_SetSceneTint1(V3DSCENE* scene, int red, int green, int blue);
void V3D_GetSceneTint1(V3DSCENE* scene, int* red, int* green, int* blue);

// ---- Switches: (on, scene) setters, (scene) setters that only set their bit, and 0/1 getters --------------------------
#define V3D_SCENE_TOGGLE_SWITCHES(X)                                                                                  \
    X(SkyDome, 1) X(DrawTerrain, 2) X(DrawInteriors, 3) X(DrawObjects, 4) X(DrawTrees, 5) X(DrawClutter, 7)          \
        X(Cloth, 8) X(ShadowVolumes, 9) X(CanopyShadows, 10) X(Occluders, 13) X(ShadowMaps, 14) X(AnimCull, 15)     \
            X(ShadowCull, 17) X(SoftParticles, 19) X(InteriorPass2, 20)
#define V3D_SCENE_SETONLY_SWITCHES(X) X(Fog, 0) X(DrawGroundCover, 6) X(PickVegetation, 12) X(ForceSky, 18)
#define V3D_DECLARE_TOGGLE(name, bit)                   \
    void V3D_SetScene##name(int on, V3DSCENE* scene); \
    int V3D_GetScene##name(V3DSCENE* scene);
#define V3D_DECLARE_SETONLY(name, bit)        \
    void V3D_SetScene##name(V3DSCENE* scene); \
    int V3D_GetScene##name(V3DSCENE* scene);
V3D_SCENE_TOGGLE_SWITCHES(V3D_DECLARE_TOGGLE)
V3D_SCENE_SETONLY_SWITCHES(V3D_DECLARE_SETONLY)
#undef V3D_DECLARE_TOGGLE
#undef V3D_DECLARE_SETONLY
// Bit 16: set only while the screen depth target exists, else cleared.
void V3D_SetSceneDepthPass(int on, V3DSCENE* scene);
int V3D_GetSceneDepthPass(V3DSCENE* scene);
// Bits 21-22: mode 0..3; any other value stores 0.
void V3D_SetSceneWaterMode(int mode, V3DSCENE* scene);
int V3D_GetSceneWaterMode(V3DSCENE* scene);

// ---- Lighting states --------------------------------------------------------------------------------------------------
// Takes the game's sky and reads the base ("lighting.inc") and rain ("rainlight.inc") states not yet present.
void V3D_LoadSceneLightingStates(V3DSCENE* scene);
// Fade towards the rain state by amount 0..1 over seconds (0 or less: at once); nothing without a rain state.
void V3D_SetSceneRainLight(V3DSCENE* scene, float amount, float seconds);
void V3D_RestoreSceneLighting(V3DSCENE* scene, float seconds);
// Fade to a named state; null means V3D_RestoreSceneLighting.
void V3D_SetSceneLightingState(V3DLIGHTSTATE* state, V3DSCENE* scene, float seconds);
// One frame of the fade: the current amount moves towards the target by rate times step and the working copy is
// blended towards the target state; the target is dropped when the fade is over.
void V3D_StepSceneLighting(V3DSCENE* scene, float step);
void V3D_ApplySceneFogDensity(V3DSCENE* scene);
void V3D_ApplySceneIndoorFogDensity(V3DSCENE* scene);
// The stored fog densities the two calls above copy (0.000004 and 0.00005 until the game changes them).
void V3D_SetStoredFogDensities(float outdoor, float indoor);
void V3D_GetStoredFogDensities(float* outdoor, float* indoor);
float V3D_GetFogDensity();
float V3D_GetIndoorFogDensity();
intptr_t V3D_GetColourGradeId();  // the live colour grade, 0 for none
