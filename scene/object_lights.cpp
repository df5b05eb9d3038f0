// Scene objects: the dynamic lights made from the light definitions of an object's model, with their styles,
// receiver masks and daily schedules.
#include <algorithm>
#include <cstring>

#include "models/v3d_model.h"
#include "scene/lights/v3d_lights.h"
#include "scene/object_local.h"

using namespace objdetail;

namespace {

// Builds a light for each usable definition in an object's model and gives it both to the scene's
// light manager and to the object's own list. V3D_CreateObjectLights walks the definitions,
// MakeLight fills one light from the definition's fields and text properties, and
// V3D_ParseClockTime turns the schedule texts into minutes. A light that cannot go on the object's
// list is taken out of the manager again, so the two stay in step.
constexpr int kMinutesPerDay = 1440;

// The light manager's kind of each definition kind; -1 makes no light.
constexpr int kManagerKind[] = {V3D_LIGHT_POINT, V3D_LIGHT_GLOBAL, V3D_LIGHT_SPOT};

bool PropertyInt(V3DMODELLIGHT* d, const char* key, int32_t* out) {
    const char* value;
    if (!V3D_GetModelLightProperty(d, key, &value))
        return false;
    *out = LeadingInt(value);
    return true;
}

V3DLIGHT* MakeLight(V3DOBJECT* o, V3DMODELLIGHT* d, V3DLIGHTMAN* manager, bool* lightmap) {
    // Keeps the index inside the three entries of kManagerKind; a definition of another kind is
    // skipped by the caller.
    if (d->kind < 0 || d->kind > 2)
        return nullptr;
    V3DLIGHT* light = V3D_CreateLight(kManagerKind[d->kind], d->enabled, o);
    if (!light)
        return nullptr;
    float c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = d->colour[i] * d->intensity;
    light->source = d;
    std::copy(c, c + 3, light->baseColor);
    std::copy(c, c + 3, light->color);
    light->dirty = 1;
    if (d->kind != V3D_MODELLIGHT_DIRECTIONAL) {
        // Far away until the first update moves it to its node.
        light->position[0] = light->position[1] = light->position[2] = -1e38;
        light->range = d->range;
    }
    if (d->kind != V3D_MODELLIGHT_POINT)
        std::copy(d->direction, d->direction + 3, light->direction);
    if (d->kind == V3D_MODELLIGHT_SPOT)
        V3D_SetLightCone(light, d->innerAngle * 10.0f, d->outerAngle * 10.0f);
    const char* value;
    if (V3D_GetModelLightProperty(d, "style", &value))
        if (V3DLIGHTSTYLE* style = V3D_FindLightStyle(manager, value)) {
            light->style = style;
            light->styleTime = 0.0f;
        }
    int mask = V3D_LIGHTMASK_TERRAIN | V3D_LIGHTMASK_LEVELS | V3D_LIGHTMASK_OBJECTS;
    int32_t v;
    // PropertyInt leaves v unset when the key is missing, so v may only be read after it returns
    // true. A missing key keeps the receiver on; only an explicit 0 switches it off.
    if (PropertyInt(d, "terrain", &v) && v == 0)
        mask &= ~V3D_LIGHTMASK_TERRAIN;
    if (PropertyInt(d, "level", &v) && v == 0)
        mask &= ~V3D_LIGHTMASK_LEVELS;
    *lightmap = PropertyInt(d, "lightmap", &v) && v != 0;
    // A lightmapped light loses the level receivers even if "level" is 1.
    if (*lightmap)
        mask &= ~V3D_LIGHTMASK_LEVELS;
    if (PropertyInt(d, "object", &v) && v == 0)
        mask &= ~V3D_LIGHTMASK_OBJECTS;
    if (mask != 7)
        V3D_SetLightMask(light, mask);
    if (PropertyInt(d, "noself", &v) && v != 0)
        V3D_SetLightExclude(light, reinterpret_cast<intptr_t>(o));
    const char *on, *off;
    if (V3D_GetModelLightProperty(d, "ontime", &on) && V3D_GetModelLightProperty(d, "offtime", &off)) {
        const int start = V3D_ParseClockTime(on), end = V3D_ParseClockTime(off);
        // "22:00" to "6:00" gives 1320 and 360, so the light gets two spans, 1320 to 1440 and 0 to
        // 360. Equal times also come here and together cover the whole day.
        if (start < end) {
            V3D_SetLightOnTime(light, start, end);
        } else {
            // Burning across midnight.
            V3D_SetLightOnTime(light, start, kMinutesPerDay);
            V3D_SetLightOnTime(light, 0, end);
        }
    }
    return light;
}

}  // namespace

int V3D_ParseClockTime(const char* text) {
    if (!text)
        return 0;
    // "22:30" gives 22 * 60 + 30 = 1350, and a text without a colon counts as whole hours. The sum
    // is formed in 64 bits because hours * 60 can pass the int range.
    const int64_t hours = LeadingInt(text);
    const char* colon = std::strchr(text, ':');
    const int64_t minutes = colon ? LeadingInt(colon + 1) : 0;
    return int(std::clamp<int64_t>(hours * 60 + minutes, INT32_MIN, INT32_MAX));
}

void V3D_CreateObjectLights(V3DOBJECT* object) {
    if (!Real(object) || !object->model || !object->model->lights || object->model->lights->count == 0)
        return;
    if (!object->lights && !(object->lights = V3D_ListCreate()))
        return;
    V3DLIGHTMAN* manager = V3D_GetSceneLightManager();
    for (V3DLISTNODE* n = object->model->lights->head; n; n = n->next) {
        bool lightmap = false;
        V3DLIGHT* light = MakeLight(object, static_cast<V3DMODELLIGHT*>(n->data), manager, &lightmap);
        if (!light)
            continue;
        V3D_AddLight(nullptr, light, manager);
        // The list value records whether the light is lightmapped. List order also fixes the bit
        // each light has in V3D_SetObjectLightMask, and skipped definitions take no bit.
        if (!V3D_ListAddTail(object->lights, nullptr, lightmap ? 1 : 0, light)) {
            V3D_RemoveLight(light, manager);
            V3D_FreeLight(light);
        }
    }
}
