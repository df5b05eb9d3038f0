// The engine-wide scene services: start-up and shutdown of the state all scenes share (primitive builders, the object
// event hooks, the light manager with the flashlight and the light styles, weather, shared textures), the scene random
// generator, Flash forwarding, the flashlight, a number dispenser, the glare threshold and an affine product; and the
// shadow-map cascades with the screen targets. Main thread only.
#pragma once

#include <cstdint>

struct V3DCAMERA;
struct V3DDEPTHSURFACE;
struct V3DLIGHT;
struct V3DLIST;
struct V3DMATRIX;
struct V3DPRIM;
struct V3DSCENE;
struct V3DTEXTURE;
struct VFDIR;

// The dir through which start-up loads its textures, "lights.kxm" and the lighting state files (null: the search
// paths alone). The application sets it to its data archive.
extern VFDIR* V3D_SceneDataDir;

// ---- Start-up and shutdown ------------------------------------------------------------------------------------------
// Brings up the shared scene state. A second call (each world entry) renews the light manager, weather, textures and
// builders but keeps the shadow and screen targets and the object event hooks installed since start-up.
void V3D_InitSceneSystem();
// Releases everything start-up made, the shadow and screen targets and the event hook list included.
void V3D_ShutdownSceneSystem();
int V3D_SceneSystemInitialised();
// Makes the object event hook list if it does not exist (start-up makes it before any world so that other
// subsystems can hook in).
V3DLIST* V3D_CreateObjectEventHooks();
V3DLIST* V3D_GetObjectEventHooks();
void V3D_DestroyObjectEventHooks();
V3DPRIM* V3D_GetPrimBuilder();
// The scene's light textures loaded at start-up: 0 "light_point.tga", 1 "light_spot.tga", 2 "light_range.tga";
// null for another index or one that did not load.
V3DTEXTURE* V3D_GetSceneLightTexture(int which);

// ---- Shared services ------------------------------------------------------------------------------------------------
void V3D_SeedSceneRandom();
int V3D_SceneRandom();  // 0..32767
// 0..31 in turn, then -1 until the next start-up.
int V3D_NextSceneNumber();
V3DLIGHT* V3D_GetFlashlight();
void V3D_ToggleFlashlight();
void V3D_SetFlashLightDynamic(int dynamic);
void V3D_SetFlashlightOffset(float height, float lead);
void V3D_GetFlashlightOffset(float* height, float* lead);
float V3D_GetGlareThreshold();
void V3D_SetGlareThreshold(float value);
// The game's Flash handlers: commands get (movie, owning scene object or null, command, arguments, user word); calls
// get (movie, name, arguments) and answer a string.
using V3DFlashCommandHandler = void (*)(void* movie, void* object, const char* command, const char* arguments,
                                        void* user);
using V3DFlashCallHandler = const char* (*)(void* movie, const char* name, const char* arguments);
void V3D_SetFlashCommandHandler(V3DFlashCommandHandler handler);
void V3D_SetFlashCallHandler(V3DFlashCallHandler handler);
// The movie's owning object is its command context.
void V3D_OnFlashCommand(void* movie, void* object, const char* command, const char* arguments, void* user);
void V3D_OnFlashSysEvent(void* movie, void* object, const char* arguments, void* user);
const char* V3D_OnFlashCall(void* movie, const char* name, const char* arguments);
// out = b x a for two affine matrices; out's last row becomes (0, 0, 0, 1). out may alias a or b.
void V3D_MatMulAffine(V3DMATRIX* out, const V3DMATRIX* a, const V3DMATRIX* b);

// ---- Shadow-map cascades and screen targets -------------------------------------------------------------------------
// Screen targets A and B, the screen depth target when asked for, the shadow map (2048, else 1024, else 512) with
// its depth surface and four cascade cameras. 1 on success; 0 keeps what was made before the failing step. A second
// call releases the old targets first. Target A is published as V3D_SceneScreenTexture.
int V3D_CreateShadowTargets(int withScreenDepth);
void V3D_FreeShadowTargets();
void V3D_SetShadowSplits(float farDist, float nearDist, float lambda);
V3DTEXTURE* V3D_GetShadowMap();
int V3D_GetShadowMapSize();
// The depth surface that goes with the shadow map when rendering into it.
V3DDEPTHSURFACE* V3D_GetShadowDepthSurface();
V3DTEXTURE* V3D_GetScreenDepthTarget();
V3DTEXTURE* V3D_GetScreenTarget(int index);  // 0 A, 1 B
// The rain drop-hit texture "effects\drophit.dds" the scene system loads (the weather's splashes); null without it.
V3DTEXTURE* V3D_GetDropHitTexture();
int V3D_GetShadowCascadeCount();
void V3D_GetShadowSplits(float* out);  // splits 1-4
V3DCAMERA* V3D_GetShadowCamera(int index);
V3DMATRIX* V3D_GetShadowMatrix(int index);
void V3D_DrawShadowDebug();
void V3D_DrawScreenDepthTarget(int x, int y, int divisor);
void V3D_DrawScreenDepthPass(V3DSCENE* scene, V3DCAMERA* camera, V3DTEXTURE* texture, float value);
// The engine's stencil option of the screen depth pass (off at start).
void V3D_SetScreenDepthStencil(int on);
