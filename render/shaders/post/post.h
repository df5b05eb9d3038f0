// The screen passes that finish the world view: the screen targets, the frame record the caller fills, the world
// chain and the lobby's glare, the passes one by one, their settings and the console commands that set them.
// Main thread only, inside the frame.
#pragma once

#include <cstdint>

struct V3DTEXTURE;
struct V3DCAMERA;
struct V3DFORMAT;
struct VFDIR;

// ---- Screen targets (made by the start-up, null when not made) ------------------------------------------------------
extern V3DTEXTURE* g_postSceneCopy;   // W x H: the copy of the back buffer most passes read
extern V3DTEXTURE* g_postGlare;       // W/2 x H/2, pixel programs 2.0
extern V3DTEXTURE* g_postShaftA;      // W/4 x H/4, pixel programs 2.0
extern V3DTEXTURE* g_postShaftB;      // W/4 x H/4, pixel programs 2.0
extern V3DTEXTURE* g_postDepthHalf;   // W/2 x H/2 in a one-channel format, pixel programs 3.0
extern V3DTEXTURE* g_postAOHalf;      // W/2 x H/2, with g_postDepthHalf
extern V3DTEXTURE* g_postWork;        // W x H, pixel programs 3.0
extern V3DTEXTURE* g_postSceneCopy2;  // never made: nothing fills it with normals and depth

// Makes the targets for a w x h screen by the device's pixel shader version (the half-size depth pair only with a
// one-channel float format); a target the device refuses stays null and is logged once with its name and size. The
// targets tried are also written in order to `ordered` (at most capacity); returns how many.
int PostFX_CreateTargets(int width, int height, V3DTEXTURE** ordered, int capacity);
// Sets every target name to null (their owner releases them).
void PostFX_ForgetTargets();

// What the frame knows of the scene, the shadows, the vegetation and the sky; the caller fills it every frame.
// Null textures and zero flags mean "none".
struct PostFxFrame {
    uint32_t graphicsFlags;      // the application's option word: 0x20 glare and the whole chain
    float glareThreshold;        // the threshold negated (-0.7 for 0.7)
    int32_t hasScene;            // a scene exists
    uint32_t sceneFlags;         // bit 14 screen-space shadows and shafts allowed, 16 post effects, 18 shafts indoors
    int32_t outdoorsVisible;     // the camera sees the outdoors
    int32_t canopyShadow;        // the scene's canopy-shadow switch
    V3DTEXTURE* sceneDepth;      // view depth / far, 0 for sky; screen-sized
    V3DTEXTURE* shadowMap;       // cascaded shadow map
    const float* cascadeMatrix;  // four 4 x 4 row-major matrices (16 floats each), world to shadow, cascade-relative
    double cascadePos[4][3];     // the cascade cameras' positions
    float shadowSplits[4];
    float shadowStrength;   // 0.6 by default
    V3DTEXTURE* canopyMap;  // the canopy shadow map drawn this frame (16384 units a side); null: plain composite
    int32_t hasSky;
    double dayPosition;  // 0..1
    float sunDirection[3];
    V3DTEXTURE* colourTable;         // the sky's current colour table (volume texture) or null
    uint8_t toon;                    // the application's toon switch
    uint8_t snapshotFade;            // a snapshot fade runs instead of the chain
    VFDIR* archive;                  // the main archive ("sunshaft.inf", "rnoise4x4.tga", "radialmask.tga")
    const V3DFORMAT* textureFormat;  // the interface library's default texture format
    V3DTEXTURE* white;               // the interface library's "white" texture
};

// ---- The chains -----------------------------------------------------------------------------------------------------
// After the scene and the queue: glare, colour tables, shafts, occlusion, depth of field, final composite and shafts'
// composite (or the toon outline), as the frame's switches say. dt is the frame time in seconds.
void PostFX_RunWorldChain(V3DCAMERA* camera, const PostFxFrame* frame, float dt);
// The lobby's character scene: the glare passes and their composite.
void PostFX_RunLobbyGlare(V3DCAMERA* camera);
// Frees the programs, the index buffer and the textures the passes made (before the device goes).
void PostFX_Shutdown();

// ---- Settings -------------------------------------------------------------------------------------------------------
extern int32_t g_aoMode;  // 0 off, 1..9
extern float g_aoRadius1, g_aoRadius2, g_aoRange1, g_aoRange2, g_aoBlurWidth;
extern int32_t g_dofOn;
extern float g_dofFocusDistance, g_dofFullFocusRange, g_dofNoFocusRange, g_dofMaxCoc;
extern int32_t g_shaftOn;
extern V3DTEXTURE* g_colourTablePrev;
extern V3DTEXTURE* g_colourTableCur;
extern float g_colourTableBlend;
extern V3DTEXTURE* g_colourTableDebug;  // "loadcolor"; applied alone while set
extern uint8_t g_toonShading;           // the application's toon switch ("toon"), the world frame's toon value

// Console commands: each sets its setting from the argument text (null or empty for none) and returns its answer,
// or null when the command answers nothing.
const char* PostFX_CommandSSAO(const char* argument);
const char* PostFX_CommandSSAOWidth(const char* argument);
const char* PostFX_CommandDof(const char* argument);
// "load" reloads the shaft track from the archive; a number turns the shafts on (not 0) or off.
const char* PostFX_CommandSunShaft(const char* argument, VFDIR* archive);
// The new toon switch (the argument above 0); the next toon frame copies into g_postSceneCopy first.
uint8_t PostFX_CommandToon(const char* argument);
// With a name: loads a square colour table image (n slices of n x n side by side in a square grid, slice k at tile k
// row by row: 64 x 64 for n = 16, 512 x 512 for n = 64) into the debug colour table; without one: releases it.
const char* PostFX_CommandLoadColour(const char* argument, VFDIR* archive);

// ---- Passes ---------------------------------------------------------------------------------------------------------
void PostFX_CopyDepth(V3DTEXTURE* depth, V3DTEXTURE* target);
void PostFX_SSAO(V3DTEXTURE* depth, V3DTEXTURE* depthSource, V3DCAMERA* camera, V3DTEXTURE* target, VFDIR* archive,
                 const V3DFORMAT* noiseFormat);
void PostFX_SSAO2(V3DTEXTURE* depth, V3DTEXTURE* depthSource, V3DCAMERA* camera, V3DTEXTURE* target);
void PostFX_BlurAO(V3DTEXTURE* depth, V3DCAMERA* camera, V3DTEXTURE* aoTarget, V3DTEXTURE* sceneTarget,
                   V3DTEXTURE* depthSource);
void PostFX_ApplyAO(V3DTEXTURE* aoTarget);
// View-space normals from the depth into the back buffer (then copied into copyTarget when given); not part of the
// chain.
void PostFX_NormalsFromDepth(V3DTEXTURE* depth, V3DCAMERA* camera, V3DTEXTURE* copyTarget);
void PostFX_GlareBrightPass(float threshold);
void PostFX_GlareBlur();
// stencilWritten: noglow items marked the stencil with 1 this frame.
void PostFX_GlareComposite(int stencilWritten);
void PostFX_DofBlur();
void PostFX_DepthOfField(V3DTEXTURE* depth, V3DCAMERA* camera);
// 1 when it drew into the back buffer.
int PostFX_ColourTable(V3DTEXTURE* previous, V3DCAMERA* camera, V3DTEXTURE* current, float blend);
void PostFX_Final(const PostFxFrame* frame, V3DCAMERA* camera);
void PostFX_FinalMapped(const PostFxFrame* frame, V3DCAMERA* camera);
void PostFX_FinalShadowed(const PostFxFrame* frame, V3DCAMERA* camera);
void PostFX_ShaftDownsample();
void PostFX_ShaftBlur(int horizontal, V3DTEXTURE* source, V3DTEXTURE* destination, float strength);
void PostFX_ShaftMask(V3DTEXTURE* shadowMap, V3DCAMERA* camera, const float sunDirection[3], float scale,
                      VFDIR* archive);
void PostFX_ShaftRadialBlur(V3DCAMERA* camera, const float sunDirection[3]);
void PostFX_ShaftComposite(float strength);
void PostFX_ShaftOcclusionCount(V3DTEXTURE* source, V3DTEXTURE* second, V3DTEXTURE* destination);
void PostFX_Toon();

// The sun's screen position for the mask and the radial blur: (-5, -5) when the sun is behind the camera.
void PostFX_SunScreenPosition(const V3DCAMERA* camera, const float sunDirection[3], float* x, float* y);
