// A scene's frame: the per-frame update, the visible-object list and the occlusion test modes, the object draw passes
// with the screen pick, the frame render with its cascaded shadow pass and main pass, occluder selection, preloading,
// render queries and the clipper volume display. Main thread only; one scene is drawn at a time (the render state
// below is engine-wide). Every entry ignores a null scene or camera.
#pragma once

#include <cstdint>

struct V3DCAMERA;
struct V3DINSTANCE;
struct V3DOBJECT;
struct V3DSCENE;

// ---- Update ---------------------------------------------------------------------------------------------------------
// Advances the scene by one frame. position: the player (3 doubles) or null for the camera; heading in tenths of a
// degree (the player heading minus 900, wrapped into 0..3600).
void V3D_UpdateScene(const double* position, V3DSCENE* scene, V3DCAMERA* camera, float step, float heading);

// ---- Visible objects and occlusion tests ----------------------------------------------------------------------------
// A node of the visible-object list, from the scene's per-frame scratch pool (valid until the frame ends).
struct V3DVISNODE {
    V3DVISNODE* next;
    float distance2;
    V3DOBJECT* object;
};
// The model and box objects the camera can see, nearest first (among equal distances the later-examined first).
V3DVISNODE* V3D_CollectVisibleObjects(V3DSCENE* scene, V3DCAMERA* camera, void* cameraInterior, int cameraLeaf,
                                      int outdoorsVisible);
// Mode 0 off, 1 one-shot test in the next main pass (then a frozen visible set), 2 continuous queries in the depth
// pass. Returns 1 when mode 1 or 2 was set, else 0.
int V3D_SetOcclusionTestMode(V3DSCENE* scene, int mode);
int V3D_IsObjectVisible(V3DOBJECT* object);
void V3D_SetVisibilityChecks(int on);
// Drops a deleted object from the frozen visible set and the pending queries.
void V3D_ForgetOcclusionObject(V3DOBJECT* object);

// ---- Object passes --------------------------------------------------------------------------------------------------
void V3D_DrawSceneObjects(V3DSCENE* scene, V3DCAMERA* camera, V3DCAMERA* gameCamera, int skyShadowCounter,
                          V3DVISNODE* visible, float sunRed, float sunGreen, float sunBlue);
void V3D_DrawDepthPass(V3DSCENE* scene, V3DCAMERA* camera, float time, V3DOBJECT* cameraInterior, V3DVISNODE* visible);
void V3D_DrawReflection(V3DSCENE* scene, V3DCAMERA* camera, float waterHeight);
void V3D_DrawShadowCasters(V3DSCENE* scene, V3DCAMERA* camera, int interiorsToo, int cascade, float depthOffset);
void V3D_DrawSceneTrees(V3DSCENE* scene, V3DCAMERA* camera);
// Pixels around a missed pick point tried by the next main object pass; negative values store 0.
void V3D_SetPickTolerance(int tolerance, V3DSCENE* scene);

// ---- Frame render ---------------------------------------------------------------------------------------------------
void V3D_RenderScene(V3DSCENE* scene, V3DCAMERA* camera, float step);
// A placed water surface joins the frame's water list (value 1). Its height arrives relative to the frame's camera
// and is made absolute. During the reflection pass the record goes back at once (the owners' freeFrameWater); so it
// does outside a frame render.
void V3D_AddFrameWater(void* record, float* height);
// On while a frame render with water runs: water-flagged meshes capture their surfaces.
extern int32_t V3D_WaterCaptureOn;
void V3D_DrawSceneMainPass(V3DSCENE* scene, V3DCAMERA* camera, V3DCAMERA* callerCamera, float step,
                           V3DOBJECT* cameraInterior, V3DVISNODE* visible, const double* reference);
// A model drawn by the game joins the pending screen pick (main pass only).
void V3D_PickDrawnModel(V3DSCENE* scene, V3DINSTANCE* instance, intptr_t word1, intptr_t word2, int parameter);
void V3D_DrawInteriorsSecondPass(V3DSCENE* scene, V3DCAMERA* camera);
// The door and portal steps of the interior walk without drawing; a null camera stands at the first interior.
void V3D_UpdateInteriorDoors(V3DSCENE* scene, V3DCAMERA* camera, float step);
// Whether the debug primitives were drawn this frame (reset by every frame render).
extern int32_t V3D_DebugPrimsDrawn;
// 1 once a frame has been drawn.
extern int32_t V3D_FrameDrawn;

// ---- Cascaded shadows -----------------------------------------------------------------------------------------------
// The cascade schedule step: -1 refreshes all four cascades every frame, -2 once in the next frame, 0..3 the
// staggered schedule (any other value: 0).
void V3D_SetShadowScheduleStep(int step);
int V3D_GetShadowScheduleStep();
void V3D_SetShadowMinimumSunHeight(float tenthsOfDegree);
void V3D_SetShadowBiasFactor(float factor);
float V3D_GetShadowBiasFactor();
// The depth bias of cascade 0 in the last shadow pass (0 from the start of each pass, and in the high-quality mode),
// for the shaders that compare against the shadow maps.
extern float V3D_ShadowCascade0Bias;
// The cascades the last shadow pass drew, in order (at most 4); returns their count.
int V3D_GetLastShadowCascades(int* out);

// ---- Occluders, preloading and render queries -----------------------------------------------------------------------
void V3D_RasterizeOccluders(V3DSCENE* scene, V3DCAMERA* camera);
// Builds the vertex and index buffers of every model and interior object's model that has none yet.
void V3D_PreloadSceneBuffers(V3DSCENE* scene);
// box: minimum x, y, z, maximum x, y, z (world). 1 when the box may be visible.
int V3D_CameraSeesBox(const V3DCAMERA* camera, const double* box);
float V3D_GetSceneTime(V3DSCENE* scene);
float V3D_GetSceneStep(V3DSCENE* scene);

// ---- Clipper volume display -----------------------------------------------------------------------------------------
// Draws the "clipper" nodes of a model instance (kind 1) or model (kind 0) as translucent green faces.
void V3D_DrawClipperVolumes(void* instanceOrModel, V3DCAMERA* camera);
