// Shader types, their registry and programs, model-drawing runs with their deferred lists, the renderer settings the
// render functions read, and the render queue with its items. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "math/v3d_math.h"
#include "models/v3d_model.h"  // the settings of hiding, skinning and shadow volumes live with the models

struct V3DVSHADER;
struct V3DPSHADER;
struct V3DTEXTURE;
struct V3DMATERIAL;
struct V3DMESHPART;
struct V3DNODE;
struct V3DCAMERA;
struct V3DCLOTH;
struct V3DLIST;
struct V3DLISTNODE;
struct V3DRENDERITEM;

// ---- Shader types ---------------------------------------------------------------------------------------------------
struct V3DSHADERTYPE {
    int32_t kind;      // render-state kind applied before the queue is drawn
    int32_t passMask;  // 1 main, 2 blended, 4 noglow
    V3DVSHADER* vertexShader;
    V3DVSHADER* altVertexShader;  // while the shadow map is bound; null: vertexShader
    V3DPSHADER* pixelShader;
    V3DPSHADER* altPixelShader;
    V3DRENDERITEM* queueHead;
    V3DRENDERITEM* queueTail;
    int32_t programMissing;  // a built-in type whose vertex program could not be created: its items are not drawn
};

// A transparent part drawn with the fixed-function pipeline at the end of the run.
struct V3DDEFERREDITEM {
    V3DNODE* node;
    V3DMESHPART* part;
    float world[16];
    float lighting[15];  // light, eye, half, light 2, fill directions in model space
    float sortKey;
    V3DDEFERREDITEM* next;
};

enum { V3D_DEFER_A, V3D_DEFER_B, V3D_DEFER_C, V3D_DEFER_D, V3D_DEFER_F, V3D_DEFER_G, V3D_DEFER_LISTS };
extern V3DDEFERREDITEM* g_deferredLists[V3D_DEFER_LISTS];
// A cleared item from the run's pool, null without a pool or when it is exhausted.
V3DDEFERREDITEM* V3D_NewDeferredItem();

V3DSHADERTYPE* V3D_RegisterShaderType(V3DVSHADER* vertexShader, const char* name, int kind, int passMask,
                                      V3DPSHADER* pixelShader, V3DVSHADER* altVertexShader, V3DPSHADER* altPixelShader);
void V3D_FreeShaderType(V3DSHADERTYPE* type);
V3DLISTNODE* V3D_ShaderRefAdd(void* program);
// Non-zero while other references remain; 0 when the last went (entry removed) or the program is unknown.
int V3D_ShaderRefRelease(void* program);
V3DLIST* V3D_GetShaderTypeRegistry();  // entries named by type, data the V3DSHADERTYPE, in registration order
V3DLIST* V3D_GetShaderRefList();
// A built-in program by name after the first run created them; null when it was not created.
V3DVSHADER* V3D_GetBuiltinVertexShader(const char* name);
V3DPSHADER* V3D_GetBuiltinPixelShader(const char* name);

void V3D_BeginModelDraw();
void V3D_EndModelDraw();
void V3D_ShutdownModelDraw();
void V3D_FlushDeformedBatch(const V3DCAMERA* camera);
struct V3DVERTEXBUFFER;
struct V3DINDEXBUFFER;
extern V3DVERTEXBUFFER* g_deformedVB;
extern V3DINDEXBUFFER* g_deformedIB;
extern int32_t g_deformedVertexCount;
extern int32_t g_deformedIndexCount;

// Drawers of the deferred lists; they belong to the alpha, glass and flare render functions.
void V3D_DrawDeferredAlpha(V3DDEFERREDITEM* item);
void V3D_DrawGlassDeferred(V3DDEFERREDITEM* item);
void V3D_DrawFlareSpritesAdd(V3DDEFERREDITEM* item);
void V3D_DrawFlareSpritesBlend(V3DDEFERREDITEM* item);

// ---- Per-node lighting vectors (model space) and the stage set-up word of node drawing ----------------------------
// Four floats each, the fourth always 0, so that items may copy whole registers.
extern float g_lightDirModel[4];
extern float g_eyeDirModel[4];
extern float g_halfVecModel[4];
extern float g_eyePosModel[4];
extern float g_viewDirWorld[4];
extern float g_lightDirModel2[4];
extern float g_fillDirModel[4];
extern int32_t g_stageSetup;

// ---- Renderer settings ----------------------------------------------------------------------------------------------
// The sun direction's setter and getter live with the models (models/v3d_model.h).
void V3D_SetSunColor(int r, int g, int b);
void V3D_SetSunColorF(float r, float g, float b);
void V3D_GetSunColor(float out[3]);
void V3D_GetSunColorInt(int out[3]);
void V3D_GetSunFactors(float out[3]);
void V3D_SetAddColor(int r, int g, int b);
void V3D_GetAddColor(int out[3]);
extern int32_t g_addColorOn;
extern float g_addColorF[3];
void V3D_SetTintColor(int r, int g, int b);
void V3D_GetTintColor(int out[3]);
extern int32_t g_tintOn;
extern float g_tintFactors[3];
extern float g_tintHalf[3];
void V3D_SetAlphaLightColor(int r, int g, int b);
void V3D_GetAlphaLightColor(int out[3]);
void V3D_SetCustomColor(int index, int r, int g, int b);
void V3D_GetCustomColor(int index, int out[3]);
extern float g_customColors[3][4];
void V3D_SetDefaultCullMode(int mode);
int V3D_GetDefaultCullMode();
extern int32_t g_shadersEnabled;
void V3D_EnableShaders(int on);
int V3D_ShadersEnabled();
void V3D_EnablePerPixelLighting(int on);
int V3D_PerPixelLightingEnabled();
extern int32_t g_ps3Enabled;
void V3D_EnablePs3Lighting(int on);
int V3D_Ps3LightingEnabled();
void V3D_SetLitBatchPass(int on);
int V3D_LitBatchPass();
void V3D_SetShadowView(const float view[4], float farDist, float nearDist);
extern float g_shadowVector[4];
extern float g_shadowDepthNear;
extern float g_shadowDepthRange;
void V3D_SetShadowCasterPass(int on);          // the scene's switch
int V3D_ShadowCasterPass(float sceneCopy[4]);  // copies the vector when given, returns the switch
void V3D_SetDepthCamera(const V3DCAMERA* camera);
extern float g_depthConstant[4];
void V3D_SetDepthPass(int on);  // the scene's switch
int V3D_DepthPass();
// The surface class that gets the puddle overlay; found once through the installed lookup ("asphalt"), else 2.
using V3DSurfaceClassFn = intptr_t (*)(const char* name);
void V3D_SetSurfaceClassLookup(V3DSurfaceClassFn lookup);
intptr_t V3D_InitPuddleClass();
void V3D_SetNodeLights(const double origin[3], void** lights);
extern void** g_nodeLights;
extern double g_skinOrigin[3];
void V3D_SetDeformerList(V3DLIST* list);
extern V3DLIST* g_deformerList;
void V3D_SetDebugNodeDraw(int on);
int V3D_DebugNodeDraw();
void V3D_EnableNodeCulling(int on);
int V3D_NodeCullingEnabled();
void V3D_MarkSceneReady();
int V3D_SceneReady();

// ---- Small helpers --------------------------------------------------------------------------------------------------
// V3D_FloatToInt (truncation) lives with the 2D drawing (render/v3d_2d.h).
int V3D_FloatRound(float value);  // nearest
// Truncated (second - first), clamped to the int range: larger keys sort first, keys closer than 1.0 are equal.
// Not a strict weak order (no sort may use it); the flare drawers sort by exact depth instead.
int V3D_CompareDeferredKeys(const void* first, const void* second);
// out = b applied after a on the 3x4 part; the NoRow form leaves out's last row alone.
void V3D_MatMultiplyAffineNoRow(const V3DMATRIX* a, const V3DMATRIX* b, V3DMATRIX* out);

// ---- Render queue ---------------------------------------------------------------------------------------------------
enum { V3D_MAX_ITEM_BONES = 77, V3D_MAX_HIDDEN_RUNS = 31 };

struct V3DHIDDENRUNS {
    int32_t count;                              // run lists written (at most 31)
    const uint16_t* runs[V3D_MAX_HIDDEN_RUNS];  // (gap, count) pairs ended by a gap of 0xFFFF or by their size
    int32_t sizes[V3D_MAX_HIDDEN_RUNS];         // bytes of each list
};

struct V3DRENDERITEM {
    V3DRENDERITEM* next;
    float sortKey;
    float eyeDir[3];
    V3DMESHPART* part;
    V3DMATERIAL* material;
    V3DTEXTURE* textures[4];
    int32_t texFactor[4];  // red, green, blue, alpha; red -1: none
    int32_t cullMode;
    uint32_t addressModes;
    int32_t boneCount;
    int32_t psConstCount;  // pixel registers c0.. the flush uploads: set through V3D_RenderItemPixelConstants
    float (*bones)[4];     // 3 * V3D_MAX_ITEM_BONES registers
    V3DHIDDENRUNS* hiddenRuns;
    V3DCLOTH* deformer;
    float vsConst[17][4];  // c5..c21
    // Last: a new item clears everything before this; only the registers an item declares are cleared (most items
    // have none), so a frame's items do not drag these lines through the cache.
    float psConst[19][4];
};

void V3D_RenderQueueInit();
void V3D_RenderQueueShutdown();
V3DRENDERITEM* V3D_NewRenderItem(V3DMESHPART* part, const void* owner);
float (*V3D_RenderItemBones(V3DRENDERITEM* item, int count))[4];
// Declares the item's first count pixel registers (0..19), cleared, and returns them to be filled.
float (*V3D_RenderItemPixelConstants(V3DRENDERITEM* item, int count))[4];
// Gives an item without bones a copy of the palette (count matrices of 12 floats). Items built from the same palette
// (same source, count and serial) share one block, so a palette is copied once per model draw, not once per item;
// false when the pool is exhausted.
bool V3D_RenderItemPaletteBones(V3DRENDERITEM* item, const float* palette, int count, uint32_t serial);
V3DHIDDENRUNS* V3D_RenderItemHiddenRuns(V3DRENDERITEM* item);
V3DRENDERITEM* V3D_FinishRenderItem(V3DRENDERITEM* item);
void V3D_QueuePushFront(V3DRENDERITEM* item, V3DSHADERTYPE* type);
void V3D_QueueAppend(V3DRENDERITEM* item, V3DSHADERTYPE* type);
void V3D_QueueAlphaSorted(V3DRENDERITEM* item);
void V3D_RenderQueueClear(V3DSHADERTYPE* type);
void V3D_RenderQueueReset();
int V3D_RenderQueueCount();
int V3D_RenderQueueFlush(const V3DCAMERA* camera);
void V3D_SetRenderPassMask(int mask);
int V3D_GetRenderPassMask();
void V3D_SetShadowCascade(int index, V3DTEXTURE* texture, const V3DCAMERA* camera, float splitDistance,
                          const float* matrix);
void V3D_SetShadowScale(float scale);  // the scene's shadow strength, 0.6 until set
void V3D_SetFullbright(int on);
int V3D_Fullbright();
void V3D_SetAmbientFloor(const float* rgb);  // null restores 0.196078
void V3D_GetAmbientFloor(float out[3]);
void V3D_SetCurrentDeformer(V3DCLOTH* cloth);
void V3D_ClearStencilWritten();
void V3D_SetStencilWritten();
int V3D_StencilWritten();
// The dump file (opened by the game's console command); the queue writes each flush's types and items into it.
void V3D_SetRenderDump(FILE* file);
void V3D_CloseRenderDump();
// Cloth slot: the physics code installs the function that writes a cloth's vertices into its node.
using V3DClothApplyFn = void (*)(V3DCLOTH* cloth);
void V3D_SetClothApplyHook(V3DClothApplyFn fn);
// Cloth slot: the node a cloth deforms. The deformer list's entries hold cloths as data; node drawing makes the cloth
// of the node being drawn the current deformer. Without the hook no node has a deformer.
using V3DClothNodeFn = const V3DNODE* (*)(const V3DCLOTH* cloth);
void V3D_SetClothNodeHook(V3DClothNodeFn fn);
