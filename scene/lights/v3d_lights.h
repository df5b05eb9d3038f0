// The light manager: dynamic lights with day schedules and brightness styles, their spatial index and the per-object
// light query, the ambient SH term, and the light definition file ("lights.kxm"). The records are declared in
// render/v3d_light.h. Main thread only; every operation returns at once (0, -1 or null) on a null light, style or
// manager.
#pragma once

#include <cstdint>

#include "math/sh.h"
#include "render/v3d_light.h"

struct V3DKEYWORD;
struct V3DLEXER;
struct VFDIR;

// ---- Module and manager ---------------------------------------------------------------------------------------------
// Shuts the module down first, then creates the light and schedule pools (256 blocks a chunk each); 1 on success.
int V3D_LightInit();
// Frees the current manager if any, clears it and destroys both pools.
void V3D_LightShutdown();
// A new manager (maxObjectLights 8, six empty lists, spatial hash of base cell 500); null when out of memory.
V3DLIGHTMAN* V3D_CreateLightManager();
// Frees the manager with every light, schedule and style it holds; clears the current manager if it is this one.
void V3D_FreeLightManager(V3DLIGHTMAN* manager);
void V3D_SetLightManager(V3DLIGHTMAN* manager);
V3DLIGHTMAN* V3D_GetLightManager();
// The scene system's manager, which V3D_UpdateLights, V3D_UnscheduleLight and V3D_LoadLightDefs prefer to the current.
void V3D_SetSceneLightManager(V3DLIGHTMAN* manager);
// The scene system's manager, else the current one.
V3DLIGHTMAN* V3D_GetSceneLightManager();
void V3D_SetMaxObjectLights(int n);
int V3D_GetMaxObjectLights(V3DLIGHTMAN* manager);
// Installs the game's lamp-switch handler as the current manager's schedule handler.
void V3D_InstallLampHandler(V3DLightScheduleHandler handler);

// ---- Lights ---------------------------------------------------------------------------------------------------------
V3DLIGHT* V3D_CreateLight(int kind, int enabled, void* owner);
// Returns the schedule and the light to the pools; the light must already be out of its manager.
void V3D_FreeLight(V3DLIGHT* light);
// Enters the light in its manager's lists by its current properties; after changing the dynamic flag, the schedule,
// the style, the callback or the kind the caller removes and re-adds it.
void V3D_AddLight(const char* name, V3DLIGHT* light, V3DLIGHTMAN* manager);
void V3D_RemoveLight(V3DLIGHT* light, V3DLIGHTMAN* manager);
int V3D_GetLightCount(V3DLIGHTMAN* manager);
// The name of the light at the index, the light through out (skipped when null); null past the end.
const char* V3D_GetLightByIndex(V3DLIGHT** out, V3DLIGHTMAN* manager, int index);
V3DLIGHT* V3D_FindLight(V3DLIGHTMAN* manager, const char* name);
// The listed name and its 0-based index; null and -1 when the light is not listed.
const char* V3D_GetLightName(V3DLIGHT* light, V3DLIGHTMAN* manager, int* index);

void V3D_SetLightEnabled(V3DLIGHT* light, int flag);
void V3D_SetLightMask(V3DLIGHT* light, int mask);
void V3D_SetLightExclude(V3DLIGHT* light, intptr_t receiver);  // 0 stored as -1
void V3D_SetLightPosition(V3DLIGHT* light, double x, double y, double z);
void V3D_SetLightDirection(V3DLIGHT* light, float x, float y, float z);
void V3D_SetLightRange(V3DLIGHT* light, float range);
// inner clamped to 1..1795, outer to inner..1795 (tenths of a degree, full angles).
void V3D_SetLightCone(V3DLIGHT* light, float inner, float outer);
void V3D_SetLightColor(V3DLIGHT* light, int red, int green, int blue);  // 0..255
void V3D_SetLightColorF(V3DLIGHT* light, const float* rgb);
void V3D_SetLightStyle(V3DLIGHT* light, V3DLIGHTSTYLE* style);
void V3D_SetLightCallback(V3DLIGHT* light, V3DLightCallback callback);
void V3D_SetLightSource(V3DLIGHT* light, void* source);
void V3D_SetLightUserData(V3DLIGHT* light, void* owner);
int V3D_GetLightKind(V3DLIGHT* light);  // -1 for null
int V3D_GetLightEnabled(V3DLIGHT* light);
void* V3D_GetLightSource(V3DLIGHT* light);
void* V3D_GetLightUserData(V3DLIGHT* light);

// ---- Day schedule (minutes from midnight, 0..1440) ------------------------------------------------------------------
// Sets slots max(0, start/5) (at most 287) up to but excluding max(0, end/5) (at most 288) on, allocating an all-off
// schedule first when the light has none (nothing when the pool fails).
void V3D_SetLightOnTime(V3DLIGHT* light, int start, int end);
void V3D_ClearLightSchedule(V3DLIGHT* light);
// For a light that is not in a manager's scheduled list.
void V3D_FreeLightSchedule(V3DLIGHT* light);
// Drops the schedule of a managed light, switches it on and tells the schedule handler.
void V3D_UnscheduleLight(V3DLIGHT* light);
// The slot of a time of day: the fraction of the day wrapped into 0..1 (not finite: 0), slot 0..287.
int V3D_LightScheduleSlot(float timeOfDay);

// ---- Styles ---------------------------------------------------------------------------------------------------------
// Steps (letter - 'A') / 25 of the first 64 letters; a rate that is not positive and finite becomes 1. Null for a null
// or empty pattern or when out of memory.
V3DLIGHTSTYLE* V3D_CreateLightStyle(const char* letters, float rate);
void V3D_FreeLightStyle(V3DLIGHTSTYLE* style);
void V3D_SetLightStyleRate(V3DLIGHTSTYLE* style, float rate);
float V3D_GetLightStyleRate(V3DLIGHTSTYLE* style);
// t wrapped into 0..period (a time that is not finite becomes 0).
float V3D_WrapLightStyleTime(V3DLIGHTSTYLE* style, float t);
// The value at t (wrapped), blending linearly into the next step and from the last back to the first.
float V3D_SampleLightStyle(V3DLIGHTSTYLE* style, float t);
void V3D_AddLightStyle(V3DLIGHTMAN* manager, V3DLIGHTSTYLE* style, const char* name);
void V3D_RemoveLightStyle(V3DLIGHTSTYLE* style, V3DLIGHTMAN* manager);  // does not free
V3DLIGHTSTYLE* V3D_FindLightStyle(V3DLIGHTMAN* manager, const char* name);
int V3D_GetLightStyleCount(V3DLIGHTMAN* manager);
const char* V3D_GetLightStyleByIndex(V3DLIGHTSTYLE** out, V3DLIGHTMAN* manager, int index);
const char* V3D_GetLightStyleName(V3DLIGHTMAN* manager, V3DLIGHTSTYLE* style);

// ---- Update and queries ---------------------------------------------------------------------------------------------
// The per-update pass: sun and global SH terms, schedules, styles, bounds and the spatial index. Returns the number of
// enabled dynamic lights.
int V3D_UpdateLights(float elapsed, float timeOfDay);
void V3D_AnimateLight(V3DLIGHT* light, float elapsed);
void V3D_UpdateLightBounds(V3DLIGHT* light);
// box: minimum x, y, z, maximum x, y, z. Fills out with at most min(maxObjectLights, 8) lights that may reach the box:
// the dynamic lights first, then the indexed ones. Returns the count.
int V3D_GetLightsForBox(const double* box, V3DLIGHTMAN* manager, V3DLIGHTLIST* out, int receiverMask,
                        intptr_t excludedReceiver);
// The SH lighting at a point (no attenuation); out is required. Returns 0.
int V3D_EvalLightSH(V3DLIGHTMAN* manager, const double* point, int withSun, V3DSHCOEFFS* out);
// The module's SH records of the last update: sun, global lights, and their sum.
const V3DSHCOEFFS* V3D_GetLightSHTerms(int which);  // 0 sun, 1 globals, 2 final

// ---- Definition file ------------------------------------------------------------------------------------------------
// Reads "lights.kxm" through dir into the scene system's (else the current) manager. 1 on success; 0 with the message
// (the buffer's first byte is cleared at entry; the message is cut to size - 1 characters).
int V3D_LoadLightDefs(VFDIR* dir, char* message, int size);
// The file's keyword table (ended by an empty word), for tools that speak the format.
const V3DKEYWORD* V3D_LightDefKeywords();
// One STYLE block body after its "{"; the style built is entered under name when the block closes. The manager on
// success, null on failure with the message written (fileName and the lexer's line lead it).
V3DLIGHTMAN* V3D_ParseLightStyle(V3DLEXER* lexer, V3DLIGHTMAN* manager, const char* name, const char* fileName,
                                 char* message, int size);
// a..z to A..Z in place.
void V3D_UpperLightToken(char* word);
