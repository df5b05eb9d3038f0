// The light module's pools, the manager record with its lists, light records, their setters and day schedules.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "core/spatial_hash.h"
#include "scene/lights/lights_local.h"

namespace {

// Keeps light records and their on/off day tables in two pools, and groups lights in manager
// records that hold a main list, four side lists and a spatial index. A light is created from the
// pool, filled through the setters, then added to a manager, which sorts it into side lists by the
// fields it has at that moment. Removing takes it out of the lists and the index, and freeing
// returns its memory, so removal comes first. V3D_LightInit must have run before a light can be
// created. Some calls work on the current manager, others prefer the scene's.
constexpr int kPoolBlocks = 256;
constexpr float kIndexCellSize = 500.0f;
constexpr float kMaxConeAngle = 1795.0f;

V3DPOOL* g_lightPool;
V3DPOOL* g_schedulePool;
V3DLIGHTMAN* g_sceneManager;

void DestroyPools() {
    V3D_PoolDestroy(g_lightPool);
    V3D_PoolDestroy(g_schedulePool);
    // The null pointers are what the other functions test before they allocate from a pool or
    // return a block to it.
    g_lightPool = g_schedulePool = nullptr;
}

V3DLIGHTMAN* Current() {
    return V3D_CurrentLightManager;
}

// The pointer is cleared even when the pool is already gone, so a second call does nothing.
void ReturnSchedule(V3DLIGHT* light) {
    if (light->schedule && g_schedulePool)
        V3D_PoolFree(g_schedulePool, light->schedule);
    light->schedule = nullptr;
}

// Gives the light a table on first use and keeps an existing one with its contents. Null when
// there is no pool or it has no block to give, so callers test the result before they write.
uint8_t* EnsureSchedule(V3DLIGHT* light) {
    if (!light->schedule && g_schedulePool) {
        light->schedule = static_cast<uint8_t*>(V3D_PoolAlloc(g_schedulePool));
        // A pool block may hold an earlier light's slots; zero means off.
        if (light->schedule)
            std::memset(light->schedule, 0, V3D_LIGHT_SCHEDULE_SLOTS);
    }
    return light->schedule;
}

}  // namespace

namespace lights {

V3DPOOL* LightPool() {
    return g_lightPool;
}
V3DPOOL* SchedulePool() {
    return g_schedulePool;
}
// The scene's manager when one is set, otherwise the current one.
V3DLIGHTMAN* SystemManager() {
    return g_sceneManager ? g_sceneManager : Current();
}

}  // namespace lights

// ---- Module and manager ---------------------------------------------------------------------------------------------

int V3D_LightInit() {
    // Calling this again starts over: the current manager and its lights are freed before the new
    // pools are made.
    V3D_LightShutdown();
    g_lightPool = V3D_PoolCreate(nullptr, kPoolBlocks, int(sizeof(V3DLIGHT)));
    g_schedulePool = V3D_PoolCreate(nullptr, kPoolBlocks, V3D_LIGHT_SCHEDULE_SLOTS);
    if (!g_lightPool || !g_schedulePool) {
        DestroyPools();
        return 0;
    }
    return 1;
}

// The manager goes before the pools because freeing it returns its lights and their tables to
// them.
void V3D_LightShutdown() {
    if (V3DLIGHTMAN* manager = Current()) {
        if (g_sceneManager == manager)
            g_sceneManager = nullptr;
        V3D_FreeLightManager(manager);
    }
    V3D_CurrentLightManager = nullptr;
    DestroyPools();
}

// The new manager is not made current; V3D_SetLightManager does that.
V3DLIGHTMAN* V3D_CreateLightManager() {
    auto* m = static_cast<V3DLIGHTMAN*>(V3D_MallocHook(sizeof(V3DLIGHTMAN)));
    if (!m)
        return nullptr;
    std::memset(m, 0, sizeof *m);
    m->maxObjectLights = V3D_LIGHTLIST_MAX;
    V3DLIST** lists[] = {&m->lights, &m->globals, &m->animated, &m->scheduled, &m->dynamicLights, &m->styles};
    bool ok = true;
    // The creation stands left of the && so that it runs for every list even after one has failed.
    // Each pointer is then set before the check below.
    for (V3DLIST** list : lists)
        ok = (*list = V3D_ListCreate()) != nullptr && ok;
    m->index = V3D_SpatialHashCreate(kIndexCellSize);
    if (!ok || !m->index) {
        for (V3DLIST** list : lists)
            V3D_ListDestroy(*list);
        V3D_SpatialHashDestroy(m->index);
        V3D_FreeHook(m);
        return nullptr;
    }
    return m;
}

// The manager owns its lights and styles, so both are freed with it. The side lists only point at
// lights that the main list also holds, so they are destroyed without touching their data.
void V3D_FreeLightManager(V3DLIGHTMAN* m) {
    if (!m)
        return;
    if (V3D_CurrentLightManager == m)
        V3D_CurrentLightManager = nullptr;
    if (g_sceneManager == m)
        g_sceneManager = nullptr;
    V3D_SpatialHashDestroy(m->index);  // every item goes with the hash's pool
    for (V3DLISTNODE* n = m->styles->head; n; n = n->next)
        V3D_FreeLightStyle(static_cast<V3DLIGHTSTYLE*>(n->data));
    V3D_ListDestroy(m->styles);
    V3D_ListDestroy(m->dynamicLights);
    V3D_ListDestroy(m->scheduled);
    V3D_ListDestroy(m->animated);
    V3D_ListDestroy(m->globals);
    for (V3DLISTNODE* n = m->lights->head; n; n = n->next) {
        auto* light = static_cast<V3DLIGHT*>(n->data);
        // The entry went with the index above; clearing it leaves no dangling pointer in the
        // record.
        light->indexEntry = nullptr;
        V3D_FreeLight(light);
    }
    V3D_ListDestroy(m->lights);
    V3D_FreeHook(m);
}

void V3D_SetLightManager(V3DLIGHTMAN* manager) {
    V3D_CurrentLightManager = manager;
}

V3DLIGHTMAN* V3D_GetLightManager() {
    return Current();
}

V3DLIGHTMAN* V3D_GetSceneLightManager() {
    return lights::SystemManager();
}

void V3D_SetSceneLightManager(V3DLIGHTMAN* manager) {
    g_sceneManager = manager;
}

// Limits the count to 0..32, so 40 becomes 32 and -1 becomes 0. Without a current manager the
// value is dropped, not remembered for a later one.
void V3D_SetMaxObjectLights(int n) {
    if (V3DLIGHTMAN* m = Current())
        m->maxObjectLights = std::clamp(n, 0, 32);
}

int V3D_GetMaxObjectLights(V3DLIGHTMAN* manager) {
    V3DLIGHTMAN* m = manager ? manager : Current();
    return m ? m->maxObjectLights : 0;
}

void V3D_InstallLampHandler(V3DLightScheduleHandler handler) {
    if (V3DLIGHTMAN* m = Current())
        m->scheduleHandler = handler;
}

// ---- Lights ---------------------------------------------------------------------------------------------------------

V3DLIGHT* V3D_CreateLight(int kind, int enabled, void* owner) {
    if (!g_lightPool)
        return nullptr;
    auto* light = static_cast<V3DLIGHT*>(V3D_PoolAlloc(g_lightPool));
    if (!light)
        return nullptr;
    std::memset(light, 0, sizeof *light);
    light->kind = kind;
    light->enabled = enabled != 0;
    light->mask = V3D_LIGHTMASK_TERRAIN | V3D_LIGHTMASK_LEVELS | V3D_LIGHTMASK_OBJECTS;
    light->dirty = 1;
    light->exclude = -1;
    light->owner = owner;
    return light;
}

// Touches neither the manager's lists nor its index, so a light that was added must go through
// V3D_RemoveLight first, or they keep pointing at a returned block. The style, source and owner
// are left alone.
void V3D_FreeLight(V3DLIGHT* light) {
    if (!light)
        return;
    ReturnSchedule(light);
    if (g_lightPool)
        V3D_PoolFree(g_lightPool, light);
}

// Side lists are chosen from the fields as they stand now. Set the schedule, style and callback
// before this call: their setters store the value but enter the light in no list.
void V3D_AddLight(const char* name, V3DLIGHT* light, V3DLIGHTMAN* m) {
    if (!light || !m)
        return;
    V3D_ListAddTail(m->lights, name, 0, light);
    if (light->dynamic)
        V3D_ListAddTail(m->dynamicLights, nullptr, 0, light);
    if (light->schedule)
        V3D_ListAddTail(m->scheduled, nullptr, 0, light);
    if (light->style || light->callback)
        V3D_ListAddTail(m->animated, nullptr, 0, light);
    if (light->kind == V3D_LIGHT_GLOBAL)
        V3D_ListAddTail(m->globals, nullptr, 0, light);
}

// The light itself stays allocated and can be added again or freed.
void V3D_RemoveLight(V3DLIGHT* light, V3DLIGHTMAN* m) {
    if (!light || !m)
        return;
    if (light->indexEntry) {
        V3D_SpatialHashLock(m->index);
        V3D_SpatialHashRemove(light->indexEntry, m->index);
        V3D_SpatialHashUnlock(m->index);
        light->indexEntry = nullptr;
    }
    // Every list is searched whatever the light's fields say, since they may have changed since it
    // was added: V3D_FreeLightSchedule, for one, drops the table but leaves the light in the
    // scheduled list.
    for (V3DLIST* list : {m->lights, m->dynamicLights, m->scheduled, m->animated, m->globals})
        V3D_ListRemoveData(list, light);
}

int V3D_GetLightCount(V3DLIGHTMAN* m) {
    return m ? m->lights->count : 0;
}

// Returns the name and hands the light out through the pointer, which is set to null first so that
// a bad index leaves no stale value.
const char* V3D_GetLightByIndex(V3DLIGHT** out, V3DLIGHTMAN* m, int index) {
    if (out)
        *out = nullptr;
    if (!m || index < 0 || index >= m->lights->count)
        return nullptr;
    void* data = nullptr;
    const char* name = V3D_ListGetAt(m->lights, index, nullptr, &data);
    if (out)
        *out = static_cast<V3DLIGHT*>(data);
    return name;
}

V3DLIGHT* V3D_FindLight(V3DLIGHTMAN* m, const char* name) {
    if (!m || !name)
        return nullptr;
    void* data = nullptr;
    return V3D_ListFind(name, m->lights, nullptr, &data) ? static_cast<V3DLIGHT*>(data) : nullptr;
}

// An unnamed light gives V3D_LIST_UNNAMED, so null means that the light is not in this manager;
// the index is then -1.
const char* V3D_GetLightName(V3DLIGHT* light, V3DLIGHTMAN* m, int* index) {
    if (index)
        *index = -1;
    if (!light || !m)
        return nullptr;
    int i = 0;
    for (V3DLISTNODE* n = m->lights->head; n; n = n->next, ++i)
        if (n->data == light) {
            if (index)
                *index = i;
            return n->name ? n->name : V3D_LIST_UNNAMED;
        }
    return nullptr;
}

void V3D_SetLightEnabled(V3DLIGHT* light, int flag) {
    if (light)
        light->enabled = flag != 0;
}

void V3D_SetLightMask(V3DLIGHT* light, int mask) {
    if (light)
        light->mask = mask;
}

void V3D_SetLightExclude(V3DLIGHT* light, intptr_t receiver) {
    // Zero is stored as -1, the value a new light starts with, so passing zero lifts the
    // exclusion.
    if (light)
        light->exclude = receiver ? receiver : -1;
}

void V3D_SetLightPosition(V3DLIGHT* light, double x, double y, double z) {
    if (!light)
        return;
    light->position[0] = x;
    light->position[1] = y;
    light->position[2] = z;
    // Position, direction, range and cone raise this flag; colour, mask and the enabled state do
    // not.
    light->dirty = 1;
}

void V3D_SetLightDirection(V3DLIGHT* light, float x, float y, float z) {
    if (!light)
        return;
    light->direction[0] = x;
    light->direction[1] = y;
    light->direction[2] = z;
    light->dirty = 1;
}

void V3D_SetLightRange(V3DLIGHT* light, float range) {
    if (!light)
        return;
    light->range = range;
    light->dirty = 1;
}

void V3D_SetLightCone(V3DLIGHT* light, float inner, float outer) {
    if (!light)
        return;
    // NaN fails both comparisons of std::clamp and would pass through: it becomes the lower bound.
    inner = std::isnan(inner) ? 1.0f : std::clamp(inner, 1.0f, kMaxConeAngle);
    // The inner angle is the lower bound, so the outer cone is never narrower than the inner one:
    // inner 600 with outer 300 gives 600 for both.
    outer = std::isnan(outer) ? inner : std::clamp(outer, inner, kMaxConeAngle);
    light->innerAngle = inner;
    light->outerAngle = outer;
    // Angles are full cones in tenths of a degree, halved here: 900 is a 90 degree cone, so its
    // half-angle is 45 degrees and its tangent 1.
    constexpr double kHalfTenthsToRad = M_PI / 3600.0;
    light->cosInner = float(std::cos(inner * kHalfTenthsToRad));
    light->cosOuter = float(std::cos(outer * kHalfTenthsToRad));
    light->tanOuter = float(std::tan(outer * kHalfTenthsToRad));
    light->dirty = 1;
}

void V3D_SetLightColor(V3DLIGHT* light, int red, int green, int blue) {
    if (!light)
        return;
    // Values are not clamped: 255 gives 1.0 and 510 gives 2.0.
    const float rgb[3] = {float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f};
    V3D_SetLightColorF(light, rgb);
}

void V3D_SetLightColorF(V3DLIGHT* light, const float* rgb) {
    if (!light || !rgb)
        return;
    for (int i = 0; i < 3; ++i)
        light->baseColor[i] = light->color[i] = rgb[i];
}

void V3D_SetLightStyle(V3DLIGHT* light, V3DLIGHTSTYLE* style) {
    if (!light)
        return;
    light->style = style;
    // A new style starts from its beginning, and so does the same style when set again.
    light->styleTime = 0.0f;
}

void V3D_SetLightCallback(V3DLIGHT* light, V3DLightCallback callback) {
    if (light)
        light->callback = callback;
}

void V3D_SetLightSource(V3DLIGHT* light, void* source) {
    if (light)
        light->source = source;
}

void V3D_SetLightUserData(V3DLIGHT* light, void* owner) {
    if (light)
        light->owner = owner;
}

int V3D_GetLightKind(V3DLIGHT* light) {
    return light ? light->kind : -1;
}

int V3D_GetLightEnabled(V3DLIGHT* light) {
    return light ? light->enabled : 0;
}

void* V3D_GetLightSource(V3DLIGHT* light) {
    return light ? light->source : nullptr;
}

void* V3D_GetLightUserData(V3DLIGHT* light) {
    return light ? light->owner : nullptr;
}

// ---- Day schedule ---------------------------------------------------------------------------------------------------

void V3D_SetLightOnTime(V3DLIGHT* light, int start, int end) {
    if (!light || !EnsureSchedule(light))
        return;
    const int first = std::min(std::max(0, start / 5), V3D_LIGHT_SCHEDULE_SLOTS - 1);
    const int last = std::min(std::max(0, end / 5), V3D_LIGHT_SCHEDULE_SLOTS);
    for (int slot = first; slot < last; ++slot)
        light->schedule[slot] = 1;
}

// Leaves the light with an all-off table, creating one if needed, whereas V3D_FreeLightSchedule
// leaves it with none.
void V3D_ClearLightSchedule(V3DLIGHT* light) {
    if (light && EnsureSchedule(light))
        std::memset(light->schedule, 0, V3D_LIGHT_SCHEDULE_SLOTS);
}

void V3D_FreeLightSchedule(V3DLIGHT* light) {
    if (light)
        ReturnSchedule(light);
}

// Takes the light off its schedule for good and leaves it on. A light without a table is left as
// it is, and its handler is not called.
void V3D_UnscheduleLight(V3DLIGHT* light) {
    V3DLIGHTMAN* m = lights::SystemManager();
    if (!light || !m || !light->schedule)
        return;
    ReturnSchedule(light);
    V3D_ListRemoveData(m->scheduled, light);
    light->enabled = 1;
    // Called last, when the light is already enabled and out of the list.
    if (m->scheduleHandler)
        m->scheduleHandler(light, light->owner, 1);
}

int V3D_LightScheduleSlot(float timeOfDay) {
    if (!std::isfinite(timeOfDay))
        return 0;
    // Times outside one day wrap into it; 1.0 is midnight again, slot 0.
    const double day = double(timeOfDay) - std::floor(double(timeOfDay));
    // A time just below zero, such as -1e-20, rounds to a day of exactly 1.0 and gives one slot
    // past the end; the check below turns that into slot 0. An ordinary -0.25 becomes 0.75, three
    // quarters through the table.
    const int slot = int(day * V3D_LIGHT_SCHEDULE_SLOTS);
    return slot >= 0 && slot < V3D_LIGHT_SCHEDULE_SLOTS ? slot : 0;
}
