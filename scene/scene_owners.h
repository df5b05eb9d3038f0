// What the scene calls above itself: the sky and its lighting states, the weather, cloth, the interior leaf test and
// the primitive builders. The owners (or app/) fill the table at start-up; a null entry means "not built yet" and the
// caller skips the step or takes the answer given beside the entry. Main thread only.
#pragma once

#include <cstdint>

struct V3DLIGHTSTATE;
struct V3DPRIM;
struct V3DSKY;
struct V3DTEXTURE;
struct V3DWEATHER;
struct VFDIR;

struct V3DSCENEOWNERS {
    // ---- The sky and its lighting states (null: no sky, so a scene keeps no lighting states)
    V3DSKY* (*gameSky)() = nullptr;
    // A state read from a file (a missing file gives a capture of the live lighting); null without sky or memory.
    V3DLIGHTSTATE* (*loadLightingState)(const char* fileName, V3DSKY* sky, VFDIR* dir) = nullptr;
    // Copies the live lighting into the state, colour grade none.
    void (*captureLightingState)(V3DLIGHTSTATE* state) = nullptr;
    void (*applyLightingState)(V3DLIGHTSTATE* state, V3DSKY* sky) = nullptr;
    // The live lighting becomes from blended towards target by t.
    void (*blendLightingStates)(V3DLIGHTSTATE* target, V3DLIGHTSTATE* from, float t, V3DSKY* sky) = nullptr;
    void (*freeLightingState)(V3DLIGHTSTATE* state) = nullptr;

    // ---- Weather (null create: a scene has no weather and the weather accessors do nothing)
    V3DWEATHER* (*createWeather)(double minX, double minY, double maxX, double maxY, float minZ, float maxZ) = nullptr;
    void (*freeWeather)(V3DWEATHER* weather) = nullptr;
    // Drop spawning starts over (precipitation switched on from none).
    void (*restartWeather)(V3DWEATHER* weather) = nullptr;
    // Lightning on or off, drawing the next flash delay (null: the flag alone is stored).
    void (*setLightning)(int on, V3DWEATHER* weather) = nullptr;
    void (*initWeatherSystem)() = nullptr;
    void (*shutdownWeatherSystem)() = nullptr;
    // The weather's 256 x 256 texture shown by the shadow debug overlay (null: not shown).
    V3DTEXTURE* (*weatherTexture)() = nullptr;

    // ---- Cloth: gives every cloth piece of one scene object the wind (null: the cloth keeps its wind).
    void (*setClothWind)(void* object, const float direction[3], float speed) = nullptr;

    // ---- Interiors: 1 when the leaf of the interior sees the other leaf (-1: outside). Null: 1.
    int (*interiorLeafSees)(int leaf, void* interior, int otherLeaf) = nullptr;

    // ---- Primitive builders (null: the scene system has none, V3D_GetPrimBuilder answers null)
    V3DPRIM* (*createPrimBuilder)(void* view) = nullptr;
    // Flushes the builder, releases its buffers and frees it.
    void (*freePrimBuilder)(V3DPRIM* builder) = nullptr;
};

V3DSCENEOWNERS& V3D_SceneOwners();
// The names of the entries still null (a test lists them so that nothing built is left unplugged).
int V3D_SceneOwnersMissing(const char** names, int capacity);
