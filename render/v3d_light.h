// The dynamic-light records shared by the light manager (which owns them) and their readers (the render functions,
// the terrain and interior light passes): a light, a light style, the manager, an object's light list, and the
// current manager. This header only declares the plain records; the light manager owns their operations.
#pragma once

#include <cstdint>

#include "math/v3d_geometry.h"

struct V3DLIST;
struct V3DSPATIALHASH;
struct V3DHASHITEM;
struct V3DLIGHT;

// Kinds of a dynamic light (distinct from the model file's and the level file's light kinds).
enum : int32_t {
    V3D_LIGHT_GLOBAL = 0,  // directional, unbounded: reaches only the ambient SH term unless dynamic
    V3D_LIGHT_SPOT = 1,
    V3D_LIGHT_POINT = 2,
};

// Receiver classes of a light's mask and of a query.
enum : int32_t {
    V3D_LIGHTMASK_TERRAIN = 1,
    V3D_LIGHTMASK_LEVELS = 2,
    V3D_LIGHTMASK_OBJECTS = 4,
};

constexpr int V3D_LIGHT_SCHEDULE_SLOTS = 288;  // five-minute slots from midnight
constexpr int V3D_LIGHTSTYLE_MAX_STEPS = 64;
constexpr int V3D_LIGHTLIST_MAX = 8;

using V3DLightCallback = void (*)(V3DLIGHT* light, float elapsed);
using V3DLightScheduleHandler = void (*)(V3DLIGHT* light, void* owner, int on);

// A named brightness pattern: `count` steps of `rate` seconds each, blended linearly and repeated.
struct V3DLIGHTSTYLE {
    int32_t count;  // 1..64
    float values[V3D_LIGHTSTYLE_MAX_STEPS];
    float rate;  // seconds per step, positive and finite
    float invRate;
    float period;  // count * rate
    float invPeriod;
};

struct V3DLIGHT {
    int32_t kind;     // V3D_LIGHT_*
    int32_t enabled;  // 1 on, 0 off
    int32_t dynamic;  // 1: never indexed, tested by every query (the flashlight)
    int32_t mask;     // V3D_LIGHTMASK_* bits it may light
    int32_t dirty;    // bounds must be recomputed
    intptr_t exclude;       // the one receiver it must not light; -1 none
    uint8_t* schedule;      // 288 slots, 1 on, 0 off; null: none
    V3DHASHITEM* indexEntry;  // its item in the manager's spatial hash; null while not indexed
    double bounds[6];       // minimum x, y, z, maximum x, y, z
    V3DCONED cone;          // culling cone of a spot light
    V3DLIGHTSTYLE* style;
    float styleTime;  // seconds into the style's period
    double position[3];
    float range;  // point: radius; spot: cone length
    float baseColor[3];
    float color[3];  // baseColor times the style value
    float direction[3];
    float innerAngle;  // full angles, tenths of a degree
    float outerAngle;
    float cosInner;  // of the half-angles
    float cosOuter;
    float tanOuter;
    V3DLightCallback callback;
    void* source;  // the caller's definition record
    void* owner;   // the scene object owning the light
};

struct V3DLIGHTMAN {
    int32_t maxObjectLights;  // 0..32; a query returns at most min(this, 8)
    V3DLIST* lights;          // every light, under its name
    V3DLIST* globals;
    V3DLIST* animated;
    V3DLIST* scheduled;
    V3DLIST* dynamicLights;
    V3DLIST* styles;
    V3DLightScheduleHandler scheduleHandler;
    V3DSPATIALHASH* index;  // enabled, non-dynamic spot and point lights
    int32_t inRange;        // indexed items plus enabled dynamic lights after the last update
};

// A query result: the count in the first pointer-sized slot (the model renderer reads the list as void*[9]), then
// up to eight lights.
struct V3DLIGHTLIST {
    intptr_t count;
    V3DLIGHT* lights[V3D_LIGHTLIST_MAX];
};
static_assert(sizeof(V3DLIGHTLIST) == (V3D_LIGHTLIST_MAX + 1) * sizeof(void*), "read as void*[9]");

// The current light manager (null while the scene system is down). Main thread.
extern V3DLIGHTMAN* V3D_CurrentLightManager;
