// The scene record: creation, destruction, view margins, wind, interior visibility and the accessors.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "core/spatial_hash.h"
#include "render/v3d_2d.h"
#include "render/v3d_environment.h"
#include "scene/scene_local.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_occlusion.h"
#include "scene/visibility/v3d_view.h"

V3DSCENE* V3D_LastCreatedScene = nullptr;
V3DSCENE* V3D_CurrentScene = nullptr;
// Copied into each scene when it is created, so a later change does not reach scenes that already
// exist.
V3DMATLIB* V3D_SceneGlobalMatLib = nullptr;
// A new scene starts with no callback; this one is used only once V3D_SetSceneDefaultCallback
// copies it in.
V3DSceneCallback V3D_SceneDefaultCallback = nullptr;

using namespace scenedetail;

namespace {

constexpr float kObjectCellSize = 50.0f;
constexpr int kObjectsPerChunk = 256;

// The object pool of the last scene destroyed, kept for the next scene made (at most one pool, of one chunk). Its
// chunk is 256 KB: emptying a pool just used costs little, while a fresh chunk costs a mapping and a page fault per
// page touched, and scenes are made and dropped together with their pools.
std::atomic<V3DPOOL*> g_spareObjectPool{nullptr};

// An empty object pool, as made new: the spare one reset, else a new one.
V3DPOOL* MakeObjectPool() {
    // The exchange empties the slot in one atomic step, so two threads creating scenes cannot both
    // receive the same pool.
    if (V3DPOOL* pool = g_spareObjectPool.exchange(nullptr)) {
        // The flags are set again so that the pool does not carry over whatever its last scene
        // left in them.
        pool->flags = V3D_POOL_LOCKED;
        return V3D_PoolReset(pool);
    }
    return V3D_PoolCreate(nullptr, kObjectsPerChunk, kObjectBlock);
}

// Keeps a pool of one chunk on the allocation hooks as the spare (freeing the one kept before); frees any other.
void DropObjectPool(V3DPOOL* pool) {
    // The exchange hands back the previous spare, or null if there was none, and that is what the
    // destroy below receives. A pool that grew past its first chunk, or that has its own heap, is
    // not kept.
    if (pool && pool->chunkCount == 1 && !pool->heap)
        pool = g_spareObjectPool.exchange(pool);
    V3D_PoolDestroy(pool);
}

// Shared by V3D_DestroyScene and the failure path of V3D_CreateScene. In the second case some
// parts may never have been made; they are null because the record was zeroed first.
void ReleaseParts(V3DSCENE* s) {
    // The objects first: they hand back what they own to the pools and lists below.
    V3D_DeleteSceneObjects(s);
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if (s->weather && owners.freeWeather)
        owners.freeWeather(s->weather);
    s->weather = nullptr;
    V3D_DestroyCamera(s->camera);
    V3D_DestroyOcclusionBuffer(s->occlusion);
    for (V3DPOOL* pool : {s->scratchPool, s->cylinderPool, s->trianglePool})
        V3D_PoolDestroy(pool);
    // A running light-volume fade owns more than its fade-pool block.
    if (owners.freeLightVolumeFades)
        owners.freeLightVolumeFades(s);
    // Objects, effects and callbacks live in the pools; their lists only point at them. Trigger volumes own their data.
    for (int i = 0; i < V3D_SCENELIST_COUNT; ++i) {
        if (i == V3D_SCENELIST_TRIGGERS)
            V3D_ListDestroyFree(s->lists[i]);
        else
            V3D_ListDestroy(s->lists[i]);
    }
    V3D_SpatialHashDestroy(s->objectHash);
    for (V3DPOOL* pool : {s->hookPool, s->callbackPool, s->fadePool, s->effectPool})
        V3D_PoolDestroy(pool);
    // This pool may survive the scene as the spare, so nothing may keep pointers to its objects
    // beyond this point.
    DropObjectPool(s->objectPool);
    if (s->streamCurrent)
        V3D_FreeHook(s->streamCurrent);
    if (s->streamWanted)
        V3D_FreeHook(s->streamWanted);
    FreeLightingStates(s);
    // The record goes last, since every step above reads its pointers from it.
    V3D_FreeHook(s);
}

// Entry 0 is refused along with indices past the end, so the palette functions here neither write
// nor read it.
bool ValidPalette(int index) {
    return index >= 1 && index < V3D_SCENE_PALETTE_SIZE;
}

// The components are stored as given, without clamping to 0..255. A bad index leaves the palette
// unchanged.
void SetEntry(int32_t (*palette)[3], int index, int red, int green, int blue) {
    if (!ValidPalette(index))
        return;
    palette[index][0] = red;
    palette[index][1] = green;
    palette[index][2] = blue;
}

// The palette is passed as a pointer to member, so one function serves both the add colours and
// the tints. A null scene or a bad index yields 0, 0, 0, even for tints, whose entries start at
// 255. Each output pointer may be null.
void GetEntry(const V3DSCENE* s, int32_t (V3DSCENE::*palette)[V3D_SCENE_PALETTE_SIZE][3], int index, int* red,
              int* green, int* blue) {
    const bool ok = s && ValidPalette(index);
    const int32_t* e = ok ? (s->*palette)[index] : nullptr;
    if (red)
        *red = ok ? e[0] : 0;
    if (green)
        *green = ok ? e[1] : 0;
    if (blue)
        *blue = ok ? e[2] : 0;
}

float RootOf(float squared) {
    return std::sqrt(squared);
}

}  // namespace

// ---- Creation and destruction ---------------------------------------------------------------------------------------

V3DSCENE* V3D_CreateScene() {
    auto* s = static_cast<V3DSCENE*>(V3D_MallocHook(sizeof(V3DSCENE)));
    if (!s)
        return nullptr;
    // The record comes from the allocation hook and no constructor runs, so this gives every field
    // its zero start. ReleaseParts also relies on it to find null for parts not yet made.
    std::memset(s, 0, sizeof *s);
    s->switches = V3D_SCENE_DEFAULT_SWITCHES;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    // Weather is optional: the success test below does not include it, which is why the weather
    // accessors check for null.
    if (owners.createWeather)
        s->weather = owners.createWeather(0, 0, 0, 0, 0, 8000.0f);
    s->weatherRadius = 5000.0f;
    s->weatherHeight = 8000.0f;
    // Ranges are kept squared: 2.5e9 is 50000 squared.
    s->effectRange2 = 2.5e9f;
    s->detailDistances[0] = 100000.0f;
    s->detailDistances[1] = 1000.0f;
    V3D_LastCreatedScene = s;
    s->weatherFollowsCamera = 1;
    // Also squares: video and flash effects start with a pause distance of 500 and a stop distance
    // of 2000.
    s->videoDistances2[0] = s->flashDistances2[0] = 250000.0f;
    s->videoDistances2[1] = s->flashDistances2[1] = 4e6f;
    // Tints start at 255 in every channel, while the add colours keep the zeros of the memset.
    for (auto& entry : s->tints)
        entry[0] = entry[1] = entry[2] = 255;
    // From here on a failed allocation does not return at once. The results are gathered in ok and
    // tested after the last part is made, so there is a single cleanup path.
    s->objectPool = MakeObjectPool();
    s->effectPool = V3D_PoolCreate(nullptr, 128, kEffectBlock);
    s->fadePool = V3D_PoolCreate(nullptr, 5, kFadeBlock);
    s->callbackPool = V3D_PoolCreate(nullptr, 32, kCallbackBlock);
    s->hookPool = V3D_PoolCreate(nullptr, 32, kHookBlock);
    s->objectHash = V3D_SpatialHashCreate(kObjectCellSize);
    bool ok = s->objectPool && s->effectPool && s->fadePool && s->callbackPool && s->hookPool && s->objectHash;
    // The creation stands to the left of && ok, so every list is attempted even after an earlier
    // failure.
    for (V3DLIST*& list : s->lists)
        ok = (list = V3D_ListCreate()) != nullptr && ok;
    s->matLib = V3D_SceneGlobalMatLib;
    s->pass = 1;
    s->prevOutsideVisible = 1;
    s->trianglePool = V3D_PoolCreate(nullptr, 100, kTriangleBlock);
    s->cylinderPool = V3D_PoolCreate(nullptr, 100, kCylinderBlock);
    s->scratchPool = V3D_PoolCreate(nullptr, 128, kScratchBlock);
    s->camera = V3D_CreateCamera();
    s->occlusion = V3D_CreateOcclusionBuffer();
    ok = ok && s->trianglePool && s->cylinderPool && s->scratchPool && s->camera && s->occlusion;
    s->blendCurrent = 1.0f;
    s->blendRate = 1.0f;
    s->outdoorFog = -5.0f;
    s->indoorFog = -10.0f;
    if (!ok) {
        // Give back what was taken; the last-created word must not name a freed scene.
        ReleaseParts(s);
        V3D_LastCreatedScene = nullptr;
        return nullptr;
    }
    return s;
}

void V3D_DestroyScene(V3DSCENE* scene) {
    if (!scene)
        return;
    // The global is cleared before the parts go, so that it never names a freed scene.
    if (V3D_CurrentScene == scene)
        V3D_CurrentScene = nullptr;
    ReleaseParts(scene);
}

// Puts back the two values a new scene starts with, so the next main pass sees no interior from an
// earlier frame.
void V3D_ResetSceneMainPassState(V3DSCENE* scene) {
    if (!scene)
        return;
    scene->prevOutsideVisible = 1;
    scene->prevInterior = nullptr;
}

// ---- View margins, wind, interiors ----------------------------------------------------------------------------------

void V3D_SetViewMargins(int vertical, V3DSCENE* scene, const V3DCAMERA* camera, int horizontal) {
    // Stores the margins, then copies the given camera into the scene's own and narrows its field
    // of view to the picture left between the margins. Without a camera only the margins change.
    if (!scene)
        return;
    const int width = V3D_ScreenWidth(), height = V3D_ScreenHeight();
    // Both margins stop at half the screen.
    scene->marginV = std::clamp(vertical, 0, std::max(height / 2, 0));
    scene->marginH = std::clamp(horizontal, 0, std::max(width / 2, 0));
    if (!camera || !scene->camera)
        return;
    *scene->camera = *camera;
    // The margins and the camera copy are already in place here; without a screen size only the
    // field of view is left as copied, which also avoids a division by zero.
    if (width <= 0 || height <= 0)
        return;
    constexpr double c = 0.0008726646259972;  // tenths of a degree to a half-angle in radians
    // The letterboxed picture keeps at least one pixel each way.
    const double innerH = std::max(height - 2 * scene->marginV, 1), innerW = std::max(width - 2 * scene->marginH, 1);
    // Half-angle tangents scale with picture size, so this turns the vertical angle into the
    // horizontal one of the full screen. A fovY of 900 is a half-angle of 45 degrees; at 1920 by
    // 1080 the tangent becomes 1.778 and a about 1213.
    const float a = float(std::atan(std::tan(camera->fovY * c) * width / height) / c);
    // The same scaling brings the angle down to the inner height: with a vertical margin of 140
    // the inner height is 800, the tangent 1.778 * 800 / 1920 = 0.741 and aV about 731.
    const float aV = float(std::atan(std::tan(a * c) * innerH / width) / c);
    // The horizontal angle follows from the inner aspect. With no horizontal margin it comes back
    // to the full-screen value, so a letterbox crops the picture instead of squeezing it.
    const float h = float(std::atan(std::tan(aV * c) * innerW / innerH) / c);
    V3D_SetCameraFov(scene->camera, h, aV, camera->nearDist, camera->farDist);
}

// The vertical margin is the return value and the horizontal one goes through the pointer, which
// may be null.
int V3D_GetViewMargins(V3DSCENE* scene, int* horizontal) {
    if (horizontal)
        *horizontal = scene ? scene->marginH : 0;
    return scene ? scene->marginV : 0;
}

// The wind is pushed to four places: the scene record, its weather, the global V3D_Wind and each
// cloth on the scene's list. A null direction stores a zero vector but keeps the speed. The
// direction is not normalised here, so its length scales the weather velocity.
void V3D_SetSceneWind(V3DSCENE* scene, const float* direction, float speed) {
    if (!scene)
        return;
    for (int i = 0; i < 3; ++i)
        scene->windDirection[i] = direction ? direction[i] : 0.0f;
    scene->windSpeed = speed;
    if (V3DWEATHER* w = scene->weather)
        for (int i = 0; i < 3; ++i) {
            w->windDirection[i] = scene->windDirection[i];
            // Weather moves at half the wind speed: direction (1, 0, 0) at speed 10 gives a
            // velocity of 5 along x.
            w->windVelocity[i] = scene->windDirection[i] * speed * 0.5f;
        }
    // V3D_Wind is one global, not a value per scene, so the scene set last decides it.
    std::copy(scene->windDirection, scene->windDirection + 3, V3D_Wind.direction);
    V3D_Wind.strength = speed * 0.0015f;
    // Only cloth already on the list is told; a piece added afterwards does not get the wind from
    // this call.
    if (auto setClothWind = V3D_SceneOwners().setClothWind)
        for (V3DLISTNODE* n = scene->lists[V3D_SCENELIST_CLOTH]->head; n; n = n->next)
            setClothWind(n->data, scene->windDirection, speed);
}

float V3D_GetSceneWind(float* direction, V3DSCENE* scene) {
    if (direction)
        for (int i = 0; i < 3; ++i)
            direction[i] = scene ? scene->windDirection[i] : 0.0f;
    return scene ? scene->windSpeed : 0.0f;
}

// Decides by where the two sides are: a null interior means outdoors. The leaf test is asked only
// when the object is inside an interior.
int V3D_ObjectVisibleFromCell(int objectLeaf, void* objectInterior, int cameraSeesOutside, void* cameraInterior,
                              int cameraLeaf) {
    // Without the hook everything passes the leaf test, so a missing interior system draws too
    // much rather than hiding objects.
    auto sees = [](int leaf, void* interior, int other) {
        auto test = V3D_SceneOwners().interiorLeafSees;
        return test ? test(leaf, interior, other) != 0 : true;
    };
    // An outdoor object is seen by an outdoor camera, or from an interior whose view reaches
    // outside.
    if (!objectInterior)
        return !cameraInterior || cameraSeesOutside;
    // The camera is outdoors, so the object's leaf is tested against -1 in place of a second leaf.
    if (!cameraInterior)
        return sees(objectLeaf, objectInterior, -1);
    // Within one interior the test runs from the camera's leaf to the object's.
    if (objectInterior == cameraInterior)
        return sees(cameraLeaf, cameraInterior, objectLeaf);
    // Between two different interiors the line of sight must cross the outdoors: the camera has to
    // see out, and the object's leaf has to pass the same test against -1 as for an outdoor
    // camera.
    return cameraSeesOutside && sees(objectLeaf, objectInterior, -1);
}

// ---- Switches -------------------------------------------------------------------------------------------------------

namespace {

void SetBit(V3DSCENE* scene, int bit, bool on) {
    if (!scene)
        return;
    if (on)
        scene->switches |= 1u << bit;
    else
        scene->switches &= ~(1u << bit);
}

// A null scene reads as 0 for every switch, even one that is on in V3D_SCENE_DEFAULT_SWITCHES.
int GetBit(V3DSCENE* scene, int bit) {
    return scene ? int((scene->switches >> bit) & 1u) : 0;
}

}  // namespace

// Expands to a setter and getter pair for one switch, with the name pasted into both. A search for
// a full function name such as V3D_SetScene followed by a switch name will therefore not find its
// definition here.
#define V3D_DEFINE_TOGGLE(name, bit)                   \
    void V3D_SetScene##name(int on, V3DSCENE* scene) { \
        SetBit(scene, bit, on != 0);                   \
    }                                                  \
    int V3D_GetScene##name(V3DSCENE* scene) {          \
        return GetBit(scene, bit);                     \
    }
// The setter of these switches takes no on argument and can only turn the bit on; clearing it
// takes V3D_SetSceneSwitches with a new word.
#define V3D_DEFINE_SETONLY(name, bit)          \
    void V3D_SetScene##name(V3DSCENE* scene) { \
        SetBit(scene, bit, true);              \
    }                                          \
    int V3D_GetScene##name(V3DSCENE* scene) {  \
        return GetBit(scene, bit);             \
    }
// The two list macros apply the given macro to each of their name and bit entries, so a new switch
// is added to the list and not here.
V3D_SCENE_TOGGLE_SWITCHES(V3D_DEFINE_TOGGLE)
V3D_SCENE_SETONLY_SWITCHES(V3D_DEFINE_SETONLY)
#undef V3D_DEFINE_TOGGLE
#undef V3D_DEFINE_SETONLY

void V3D_SetSceneDepthPass(int on, V3DSCENE* scene) {
    // The bit goes on only if a depth target exists at the time of the call. A target made later
    // does not turn it on; the caller must set it again.
    SetBit(scene, 16, on != 0 && V3D_GetScreenDepthTarget() != nullptr);
}

int V3D_GetSceneDepthPass(V3DSCENE* scene) {
    return GetBit(scene, 16);
}

// The mode takes bits 21 and 22 of the switch word, and a mode outside 0..3 is stored as 0. Mode 2
// sets bit 22 and clears bit 21; the other switches keep their values.
void V3D_SetSceneWaterMode(int mode, V3DSCENE* scene) {
    if (!scene)
        return;
    const uint32_t value = mode >= 0 && mode <= 3 ? uint32_t(mode) : 0u;
    scene->switches = (scene->switches & ~(3u << 21)) | value << 21;
}

int V3D_GetSceneWaterMode(V3DSCENE* scene) {
    return scene ? int((scene->switches >> 21) & 3u) : 0;
}

// Replaces the whole word, including the depth-pass bit and the two water-mode bits.
void V3D_SetSceneSwitches(V3DSCENE* scene, uint32_t word) {
    if (scene)
        scene->switches = word;
}

// Without a scene this reports the defaults, unlike the single-switch getters, which report 0.
uint32_t V3D_GetSceneSwitches(V3DSCENE* scene) {
    return scene ? scene->switches : V3D_SCENE_DEFAULT_SWITCHES;
}

// ---- Accessors ------------------------------------------------------------------------------------------------------

int V3D_GetSceneViewerArea(V3DSCENE* scene) {
    return scene ? scene->viewerArea : 0;
}

int V3D_GetSceneCanopyShadowResult(V3DSCENE* scene) {
    return scene ? scene->canopyShadowResult : 0;
}

V3DMATLIB* V3D_GetSceneMatLib(V3DSCENE* scene) {
    return scene ? scene->matLib : nullptr;
}

void V3D_SetSceneMatLib(V3DSCENE* scene, V3DMATLIB* library) {
    if (scene)
        scene->matLib = library;
}

// Copies the global as it stands now; changing V3D_SceneDefaultCallback later has no effect on
// this scene until the next call.
void V3D_SetSceneDefaultCallback(V3DSCENE* scene) {
    if (scene)
        scene->callback = V3D_SceneDefaultCallback;
}

// Stored squared, so distance tests can compare squared lengths without a root.
void V3D_SetSceneEffectRange(V3DSCENE* scene, float range) {
    if (scene)
        scene->effectRange2 = range * range;
}

// Takes the root of the stored square, so the sign is lost: a range set as -50 reads back as 50.
float V3D_GetSceneEffectRange(V3DSCENE* scene) {
    return scene ? RootOf(scene->effectRange2) : 0.0f;
}

void V3D_SetSceneDetailDistances(V3DSCENE* scene, float first, float second) {
    if (!scene)
        return;
    scene->detailDistances[0] = first;
    scene->detailDistances[1] = second;
}

float V3D_GetSceneDetailDistances(V3DSCENE* scene, float* second) {
    if (second)
        *second = scene ? scene->detailDistances[1] : 0.0f;
    return scene ? scene->detailDistances[0] : 0.0f;
}

// Callers pass plain distances; the fields hold their squares, so a pause distance of 500 is
// stored as 250000.
void V3D_SetSceneVideoDistances(V3DSCENE* scene, float pause, float stop) {
    if (!scene)
        return;
    scene->videoDistances2[0] = pause * pause;
    scene->videoDistances2[1] = stop * stop;
}

void V3D_SetSceneFlashDistances(V3DSCENE* scene, float pause, float stop) {
    if (!scene)
        return;
    scene->flashDistances2[0] = pause * pause;
    scene->flashDistances2[1] = stop * stop;
}

// Only the count is reset. The old entries stay in the arrays, but V3D_GetSceneViewPoint refuses
// them because their index is no longer below the count.
void V3D_ClearSceneViewPoints(V3DSCENE* scene) {
    if (scene)
        scene->viewPointCount = 0;
}

// Once V3D_SCENE_MAX_VIEWPOINTS entries are held, further points are dropped without notice. A
// null direction is stored as a zero vector.
void V3D_AddSceneViewPoint(V3DSCENE* scene, const double* position, const float* direction) {
    if (!scene || !position || scene->viewPointCount >= V3D_SCENE_MAX_VIEWPOINTS)
        return;
    const int i = scene->viewPointCount++;
    for (int k = 0; k < 3; ++k) {
        scene->viewPoints[i][k] = position[k];
        scene->viewDirections[i][k] = direction ? direction[k] : 0.0f;
    }
}

int V3D_GetSceneViewPointCount(V3DSCENE* scene) {
    return scene ? scene->viewPointCount : 0;
}

// For a bad index or a null scene the position is zeroed but the direction is left untouched, so a
// caller must not read the direction without knowing that the index is valid.
void V3D_GetSceneViewPoint(int index, double* position, float* direction, V3DSCENE* scene) {
    const bool ok = scene && index >= 0 && index < scene->viewPointCount;
    for (int k = 0; k < 3; ++k) {
        if (position)
            position[k] = ok ? scene->viewPoints[index][k] : 0.0;
        if (direction && ok)
            direction[k] = scene->viewDirections[index][k];
    }
}

void V3D_SetSceneWeatherFollowsCamera(V3DSCENE* scene, int on) {
    if (scene)
        scene->weatherFollowsCamera = on != 0;
}

int V3D_GetSceneWeatherFollowsCamera(V3DSCENE* scene) {
    return scene ? scene->weatherFollowsCamera : 0;
}

void V3D_SetSceneWeatherCentre(const double* centre, V3DSCENE* scene) {
    if (scene && centre)
        std::copy(centre, centre + 3, scene->weatherCentre);
}

void V3D_GetSceneWeatherCentre(double* centre, V3DSCENE* scene) {
    if (centre)
        for (int i = 0; i < 3; ++i)
            centre[i] = scene ? scene->weatherCentre[i] : 0.0;
}

// Setting the kind already in force does nothing, so it can be called every frame.
void V3D_SetScenePrecipitation(V3DSCENE* scene, int kind) {
    V3DWEATHER* w = scene ? scene->weather : nullptr;
    if (!w || w->kind == kind)
        return;
    // The restart happens only when leaving kind 0, and before the new kind is stored, so the hook
    // still finds 0 in the record. A change from 1 to 2 goes on without a restart.
    if (w->kind == 0 && V3D_SceneOwners().restartWeather)
        V3D_SceneOwners().restartWeather(w);
    w->kind = kind;
}

int V3D_GetScenePrecipitation(V3DSCENE* scene) {
    return scene && scene->weather ? scene->weather->kind : 0;
}

void V3D_SetSceneDropSpeed(V3DSCENE* scene, float speed) {
    if (scene && scene->weather)
        scene->weather->fallSpeed = speed;
}

float V3D_GetSceneDropSpeed(V3DSCENE* scene) {
    return scene && scene->weather ? scene->weather->fallSpeed : 0.0f;
}

void V3D_SetSceneDropInterval(V3DSCENE* scene, float seconds) {
    if (scene && scene->weather)
        scene->weather->spawnInterval = seconds;
}

float V3D_GetSceneDropInterval(V3DSCENE* scene) {
    return scene && scene->weather ? scene->weather->spawnInterval : 0.0f;
}

void V3D_SetSceneMaxDrops(V3DSCENE* scene, int count) {
    if (scene && scene->weather)
        scene->weather->maxParticles = count;
}

int V3D_GetSceneMaxDrops(V3DSCENE* scene) {
    return scene && scene->weather ? scene->weather->maxParticles : 0;
}

void V3D_SetSceneLightning(V3DSCENE* scene, int on) {
    if (!scene || !scene->weather)
        return;
    // With a hook installed the switch is left entirely to it and it receives the raw on value;
    // only without one is the flag written here, reduced to 0 or 1.
    if (V3D_SceneOwners().setLightning)
        V3D_SceneOwners().setLightning(on, scene->weather);
    else
        scene->weather->lightningOn = on != 0;
}

int V3D_GetSceneLightning(V3DSCENE* scene) {
    return scene && scene->weather ? scene->weather->lightningOn : 0;
}

void V3D_SetSceneLightningDelay(V3DSCENE* scene, float minimum, float range) {
    if (!scene || !scene->weather)
        return;
    scene->weather->lightningDelayMin = minimum;
    scene->weather->lightningDelayRange = range;
}

void V3D_GetSceneLightningDelay(V3DSCENE* scene, float* minimum, float* range) {
    const V3DWEATHER* w = scene ? scene->weather : nullptr;
    if (minimum)
        *minimum = w ? w->lightningDelayMin : 0.0f;
    if (range)
        *range = w ? w->lightningDelayRange : 0.0f;
}

// Changes only the scene's own field; the weather record is not told here. A new scene starts at
// 5000.
void V3D_SetSceneWeatherRadius(V3DSCENE* scene, float halfWidth) {
    if (scene)
        scene->weatherRadius = halfWidth;
}

float V3D_GetSceneWeatherRadius(V3DSCENE* scene) {
    return scene ? scene->weatherRadius : 0.0f;
}

void V3D_SetSceneWeatherHeight(V3DSCENE* scene, float height) {
    if (scene)
        scene->weatherHeight = height;
}

float V3D_GetSceneWeatherHeight(V3DSCENE* scene) {
    return scene ? scene->weatherHeight : 0.0f;
}

void V3D_SetSceneWetness(V3DSCENE* scene, float value) {
    // NaN is tested first because std::clamp would let it through, its comparisons all being
    // false. Otherwise 3.5 becomes 2 and -1 becomes 0.
    if (scene)
        scene->wetness = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 2.0f);
}

float V3D_GetSceneWetness(V3DSCENE* scene) {
    return scene ? scene->wetness : 0.0f;
}

V3DSKY* V3D_GetSceneSky(V3DSCENE* scene) {
    return scene ? scene->sky : nullptr;
}

V3DTERRAIN* V3D_GetSceneMainTerrain(V3DSCENE* scene) {
    return scene ? scene->mainTerrain : nullptr;
}

// Only the pointer is stored, and ReleaseParts does not free it, so replacing it does not release
// the old record. While it is null, V3D_UpdateObjectScrubShape does nothing for the scene's
// objects.
void V3D_SetSceneScrub(V3DSCENE* scene, void* record) {
    if (scene)
        scene->scrub = record;
}

void* V3D_GetSceneScrub(V3DSCENE* scene) {
    return scene ? scene->scrub : nullptr;
}

V3DPOOL* V3D_GetSceneTrianglePool(V3DSCENE* scene) {
    return scene ? scene->trianglePool : nullptr;
}

void V3D_SetSceneScreenColour(const float* colour, V3DSCENE* scene) {
    if (scene && colour)
        std::copy(colour, colour + 3, scene->screenColour);
}

void V3D_GetSceneScreenColour(float* colour, V3DSCENE* scene) {
    if (colour)
        for (int i = 0; i < 3; ++i)
            colour[i] = scene ? scene->screenColour[i] : 0.0f;
}

// The two distances are stored as given, with no check that the near one is the smaller.
void V3D_SetSceneFogDistances(V3DSCENE* scene, float nearDist, float farDist) {
    if (!scene)
        return;
    scene->fogDistances[0] = nearDist;
    scene->fogDistances[1] = farDist;
}

void V3D_GetSceneFogDistances(V3DSCENE* scene, float* nearDist, float* farDist) {
    if (nearDist)
        *nearDist = scene ? scene->fogDistances[0] : 0.0f;
    if (farDist)
        *farDist = scene ? scene->fogDistances[1] : 0.0f;
}

// The scene is checked here because SetEntry receives only the array; the index is checked there,
// and a bad one is ignored.
void V3D_SetSceneAddColour(int index, V3DSCENE* scene, int red, int green, int blue) {
    if (scene)
        SetEntry(scene->addColours, index, red, green, blue);
}

void V3D_GetSceneAddColour(int index, int* red, int* green, int* blue, V3DSCENE* scene) {
    GetEntry(scene, &V3DSCENE::addColours, index, red, green, blue);
}

void V3D_SetSceneTint(int index, V3DSCENE* scene, int red, int green, int blue) {
    if (scene)
        SetEntry(scene->tints, index, red, green, blue);
}

void V3D_GetSceneTint(int index, int* red, int* green, int* blue, V3DSCENE* scene) {
    GetEntry(scene, &V3DSCENE::tints, index, red, green, blue);
}

// Shorthand for entry 1, the lowest index the palettes accept.
void V3D_SetSceneAddColour1(V3DSCENE* scene, int red, int green, int blue) {
    V3D_SetSceneAddColour(1, scene, red, green, blue);
}

void V3D_GetSceneAddColour1(V3DSCENE* scene, int* red, int* green, int* blue) {
    V3D_GetSceneAddColour(1, red, green, blue, scene);
}

void V3D_SetSceneTint1(V3DSCENE* scene, int red, int green, int blue) {
    V3D_SetSceneTint(1, scene, red, green, blue);
}

void V3D_GetSceneTint1(V3DSCENE* scene, int* red, int* green, int* blue) {
    V3D_GetSceneTint(1, red, green, blue, scene);
}
