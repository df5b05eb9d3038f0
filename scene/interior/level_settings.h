// Program-wide switches and values that steer how interior levels and trees are drawn, the shared 32-bit level
// index buffer and two small utilities of the level loader. Main thread only.
#pragma once

#include <cstdint>

struct V3DTEXTURE;
struct V3DINDEXBUFFER;

constexpr int V3D_LEVEL_INDEX_BUFFER_INDICES = 262144;
constexpr float V3D_LEVEL_AMBIENT_DEFAULT = 0.196078f;

// Level textures on (off: the white texture on every stage).
void V3D_SetLevelTexturing(int on);
int V3D_GetLevelTexturing();
// The debug material while the level debug mode is on ("plain shader").
void V3D_SetLevelDebugMaterial(int on);
int V3D_GetLevelDebugMaterial();
// The surfaces' second texture layer (the lightmaps).
void V3D_SetLevelSecondLayer(int on);
int V3D_GetLevelSecondLayer();
// The level shader path: allowed until cleared.
void V3D_DisableLevelShaders();
void V3D_EnableLevelShaders();  // tests and the options turn it back on
int V3D_GetLevelShaders();
// The level normal-map switch (the console command toggles it).
void V3D_SetLevelNormalMaps(int on);
int V3D_GetLevelNormalMaps();
// The "lnormal" command: the leading integer of the text (an empty text counts as 1) switches the level normal maps
// on when not 0; returns the reply.
const char* V3D_CommandLevelNormalMaps(const char* argument);
void V3D_SetLevelWhiteTexture(V3DTEXTURE* texture);
V3DTEXTURE* V3D_GetLevelWhiteTexture();
// Null resets the ambient colour to 0.196078 each; the getter does nothing for a null vector.
void V3D_SetLevelAmbient(const float* rgb);
void V3D_GetLevelAmbient(float* rgb);
void V3D_SetTreeShaderPair(float a, float b);
void V3D_GetTreeShaderPair(float* a, float* b);
// The lightmap pixel format word of level loading (1..3).
void V3D_SetLevelLightmapFormat(int format);
int V3D_GetLevelLightmapFormat();
// Values nothing reads.
void V3D_SetLevelSwitch(int value);
int V3D_GetLevelSwitch();
void V3D_SetLevelUserPointer(void* pointer);
void* V3D_GetLevelUserPointer();
void V3D_SetLevelFlag(uint32_t bits);
void V3D_ClearLevelFlag(uint32_t bits);
void V3D_LevelNop1();
void V3D_LevelNop2();
// The default surface slots copied into new level surfaces: six pairs.
const int32_t* V3D_GetDefaultSurfaceSlots();
// The level scratch of 512 values (null until the reset allocated it).
int32_t* V3D_GetLevelScratch();

// Start-up values of every setting above (the core start-up calls it); allocates the scratch when missing.
void V3D_ResetLevelRenderSettings();
void V3D_FreeLevelScratch();
// Creates the shared level index buffer once while a device exists; null until then.
void V3D_CreateLevelIndexBuffer();
V3DINDEXBUFFER* V3D_GetLevelIndexBuffer();
void V3D_DestroyLevelIndexBuffer();

// Turns A-Z of a text into a-z.
void V3D_LowercaseInPlace(char* text);
// Sort comparison of two records by their first 32-bit value (a's minus b's).
int V3D_CompareFirstInt(const void* a, const void* b);
