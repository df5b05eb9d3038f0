// The outdoor sky: the calendar and clock, the observer's place and sidereal time, the lighting states and the live
// lighting table, the evaluation of a time step (colours, light direction, the step's sky picture from
// "eco\zsky.vsk"), the sky box, stars, moon and cloud domes, and the analytic daylight model. The world keeps one sky
// in g_CurrentSky; several operations act on it rather than on an argument. Main thread only.
#pragma once

#include <cstdint>

#include "environment/sky_tables.h"

struct V3DCAMERA;
struct V3DINDEXBUFFER;
struct V3DLIGHTSTATE;
struct V3DLIST;
struct V3DMATERIAL;
struct V3DMATLIB;
struct V3DMODEL;
struct V3DNODE;
struct V3DTEXTURE;
struct V3DVERTEXBUFFER;
struct VFDIR;

struct V3DSKY {
    float reserved[2];
    float sunColour[3];      // lighting group 7
    float horizonColour[3];  // group 5
    float ambient[3];        // group 1 (handed to the vegetation)
    float ambientCopy[3];    // the same (handed to the terrain)
    float skyColourA[3];     // group 3
    float skyColourB[3];     // group 4
    float fogColour[3];      // group 6
    float lightDirection[3];  // unit vector towards the main light, z up
    float fogValue;
    V3DTEXTURE* skyTexture;  // 256 x 128: the step's picture
    V3DTEXTURE* spareTextures[2];
    V3DTEXTURE* cubeTexture;  // 64 x 64 x 6, from the sky texture
    V3DMODEL* sunModel;
    V3DMODEL* moonModel;
    V3DMODEL* flareModel;
    V3DNODE* sunNode;
    V3DNODE* moonNode;
    V3DNODE* flareNode;
    V3DMATERIAL* flareMaterial;
    V3DVERTEXBUFFER* boxVertices;  // 24
    V3DINDEXBUFFER* boxIndices;    // 36
    V3DVERTEXBUFFER* starVertices;  // 4 a star
    V3DINDEXBUFFER* starIndices;    // 6 a star
    V3DINDEXBUFFER* domeIndices;    // 1080, the dome's 1050 first
    V3DLIST* cloudLayers;           // ascending height
    int32_t layerStamp;
    int32_t month, day, year;
    double dayNumber;  // days from noon of 31 December 1899, at 0 h of the date
    double timeOfDay;  // 0 <= t < 1, 0.5 noon
    double changeTimer;
    int32_t sceneFlag;  // the scene's shadow counter; the sky never changes it
    float brightness;
    float latitude, longitude;  // degrees
    int32_t timeZone;           // hours 0..23
    double siderealAngle;       // Greenwich, radians (not wrapped)
    double localSidereal;       // hours 0 <= h < 24
    float level;
    float rateInverse;  // stored as 1 / rate
    uint8_t sunBytes[4];  // B, G, R, A
    uint8_t fogBytes[4];  // B, G, R, A
    int32_t textureFrozen;  // a picture loaded by name: evaluations leave the textures alone
    int32_t closedBox;
    uint8_t* data;        // "eco\zsky.vsk" whole, null without
    const uint8_t* steps;  // its step table (the last 9216 bytes)
    uint32_t dataSize;
    V3DTEXTURE* starTexture;
    int32_t sunOverride;
    // Ours: the step whose picture the textures hold (-1 none), the last evaluation's sun factor and moon direction.
    int32_t decodedStep;
    float sunFactor;
    float moonDirection[3];
};

struct V3DCLOUDLAYER {
    float height;
    float uOffset;
    float vOffset;
    float vSpeed;
    float inverseSize;
    V3DMATERIAL* material;
    V3DMODEL* model;
    V3DNODE* node;
};

extern V3DSKY* g_CurrentSky;

// Bytes of "eco\zsky.vsk"'s step table and of a decoded step (three planes of 12288 bytes, inside 61440).
constexpr int V3D_SKY_STEP_TABLE_BYTES = V3D_SKY_STEPS * 8;
constexpr int V3D_SKY_PLANE_BYTES = 256 * 32 + 64 * 64;
constexpr int V3D_SKY_PICTURE_BYTES = 3 * V3D_SKY_PLANE_BYTES;
constexpr int V3D_SKY_BLOCK_BYTES = 61440;

// ---- Record and clock (sky.cpp) -------------------------------------------------------------------------------------
// Each material may be null (no model of it). Null when memory is short.
V3DSKY* V3D_CreateSky(V3DMATERIAL* sun, V3DMATERIAL* flare, V3DMATERIAL* moon);
// Frees the current sky and all it owns (the global is the caller's); 0 without one.
int V3D_DestroySky();
void V3D_SetSkyDate(V3DSKY* sky, int month, int day, int year);
double V3D_DayNumberFromDate(int month, int day, int year);
int V3D_GetSkyDate(int* month, int* day, int* year);
void V3D_SetSkyTime(V3DSKY* sky, int hours, int minutes, int seconds);
void V3D_GetSkyTime(int* hours, int* minutes, int* seconds);
float V3D_GetSkyTimeOfDay(V3DSKY* sky);
float V3D_TimeOfDayFromClock(int hours, int minutes);
void V3D_AdvanceSkyClock(float seconds);
void V3D_SetSkyLocation(V3DSKY* sky, float latitude, float longitude);
void V3D_GetSkyLocation(V3DSKY* sky, float* latitude, float* longitude);
void V3D_UpdateSiderealTime(V3DSKY* sky);
void V3D_SetSkyLevel(V3DSKY* sky, float value);
float V3D_GetSkyLevel(V3DSKY* sky);
void V3D_SetSkyRate(V3DSKY* sky, float value);
float V3D_GetSkyRate(V3DSKY* sky);
void V3D_SetSkySunColor(V3DSKY* sky, int override, int red, int green, int blue);
void V3D_SetSkyStarTexture(V3DSKY* sky, V3DTEXTURE* texture);
void V3D_SetSkyClosedBox(V3DSKY* sky, int flag);
int V3D_GetSkyClosedBox(V3DSKY* sky);
void V3D_ResetSkyLayerStamp(V3DSKY* sky);
void V3D_GetVec2(const float* record, float* a, float* b);
void V3D_SetVec2(float* record, float a, float b);

// ---- Lighting states (sky_lighting.cpp) -----------------------------------------------------------------------------
// The live lighting table (480 rows of 31 floats, a row every 3 minutes), the built-in default at start.
float (*V3D_LightingTable())[V3D_LIGHTING_FLOATS];
// A state from the file (fog from the live values, cloud density 0, no grade, then the file), or a capture of the live
// lighting when the name is null or the file does not open. Null for a null sky or without memory.
V3DLIGHTSTATE* V3D_LoadLightingState(const char* fileName, V3DSKY* sky, VFDIR* dir);
void V3D_CaptureLightingState(V3DLIGHTSTATE* state);
void V3D_ApplyLightingState(V3DLIGHTSTATE* state, V3DSKY* sky);
// The live lighting becomes b * (1 - t) + a * t (light directions and fourth components kept); t >= 1 or no b
// applies a, t <= 0 or no a applies b.
void V3D_BlendLightingStates(V3DLIGHTSTATE* a, V3DLIGHTSTATE* b, float t, V3DSKY* sky);
// Reads a file's table part into the live table and re-evaluates the current sky: 1, or 0 without a current sky or
// file.
int V3D_LoadLightingTable(const char* fileName, VFDIR* dir);
void V3D_FreeLightingState(V3DLIGHTSTATE* state);
float (*V3D_LightingStateTable(V3DLIGHTSTATE* state))[V3D_LIGHTING_FLOATS];
float V3D_GetFogOutside();
float V3D_GetFogInside();
void V3D_GetFogValues(float* outdoor, float* indoor);
// "colorgrade.kxm" from the directory (the current and previous grades cleared).
void V3D_LoadColorGrade(VFDIR* dir);
void V3D_FreeColorGrade();
V3DTEXTURE* V3D_GetColorGrade();
V3DTEXTURE* V3D_GetPrevColorGrade();

// ---- Evaluation and sky data (sky_eval.cpp) -------------------------------------------------------------------------
// Reads "eco\zsky.vsk" whole from the terrain's data directory; 0 for a null sky, a missing file or a refused one
// (too short for the step table, a step outside the block area: logged).
int V3D_LoadSkyData(V3DSKY* sky);
// The sun factor of a sun direction's z: 0 below -0.0666667 (night), else z x 1.5 + 0.1.
float V3D_SkySunFactor(float sunZ);
// Evaluates the step 0 <= step < 1152 (fractional steps interpolate).
void V3D_EvaluateSky(V3DSKY* sky, float step);
void V3D_RefreshSky(V3DSKY* sky);
int V3D_LoadSkyPicture(V3DSKY* sky, VFDIR* dir, const char* fileName, int stitch);
void V3D_StitchSkyTileEdges(uint8_t* bits, int pitch, int n);
// Unpacks a step's 61440-byte block into blue, green and red planes of 12288 bytes (delta coding undone); false when
// the stream is not bzip2 or inflates to fewer than 36864 bytes.
bool V3D_DecodeSkyBlock(const uint8_t* block, uint32_t size, uint8_t planes[V3D_SKY_PICTURE_BYTES]);
// The fog colour (plus the offset, capped at 1) as bytes.
void V3D_UpdateSkyFogBytes(V3DSKY* sky, const float* offset);

// ---- Daylight model (sky_daylight.cpp) ------------------------------------------------------------------------------
void V3D_SetToneMapAdaptation(float worldLuminance);
void V3D_SetSkyTurbidity(V3DSKY* sky, float turbidity);
void V3D_SkyColorAt(float theta, float phi, float* x, float* y, float* luminance);
void V3D_SkyLuminanceToRgb(float x, float y, float luminance, float* red, float* green, float* blue);
// The light's zenith angle and azimuth kept for the model (set by every evaluation).
void V3D_SetDaylightSun(float zenith, float azimuth);

// ---- Drawing (sky_render.cpp) ---------------------------------------------------------------------------------------
void V3D_DrawSkyBackground(V3DSKY* sky, V3DCAMERA* camera);
void V3D_DrawSkyClouds(V3DSKY* sky, V3DCAMERA* camera, float seconds);
V3DCLOUDLAYER* V3D_AddCloudLayer(V3DMATERIAL* material, V3DSKY* sky, float height, float uOffset, float vOffset,
                                 float vSpeed);
void V3D_RemoveCloudLayer(V3DSKY* sky, V3DCLOUDLAYER* layer);
void V3D_ScrollCloudLayers(V3DSKY* sky, float time);
void V3D_DrawCloudLayers(V3DSKY* sky, V3DCAMERA* camera, int draw);
void V3D_DrawCloudLayer(V3DCLOUDLAYER* layer, V3DCAMERA* camera);
// The sky's shared shaders (made on first use, remade after a destroy).
void V3D_FreeSkyShaders();
