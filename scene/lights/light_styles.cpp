// Light styles: brightness patterns of letters, their timing and sampling, and the manager's style list.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "scene/lights/lights_local.h"

namespace {

// A rate that is not positive and finite would index before the steps or divide by zero, and one so small or so large
// that its inverse or the period overflows would do the same: it becomes 1.
float SaneRate(float rate, int count) {
    // With three steps, 3e38 passes the first three tests but its period overflows to infinity,
    // while 1e-45 fails on its inverse.
    const bool sane = std::isfinite(rate) && rate > 0.0f && std::isfinite(1.0f / rate) &&
                      std::isfinite(rate * float(count));
    return sane ? rate : 1.0f;
}

// Sets the four timing fields together, since wrapping reads the period pair and sampling reads
// invRate. The count must be in place first: two steps at 0.5 s give a period of 1 s.
void SetRate(V3DLIGHTSTYLE* style, float rate) {
    style->rate = SaneRate(rate, style->count);
    style->invRate = 1.0f / style->rate;
    style->period = float(style->count) * style->rate;
    style->invPeriod = 1.0f / style->period;
}

}  // namespace

V3DLIGHTSTYLE* V3D_CreateLightStyle(const char* letters, float rate) {
    // An empty pattern makes no style, so count is at least 1 and the period cannot be zero.
    if (!letters || !letters[0])
        return nullptr;
    auto* style = static_cast<V3DLIGHTSTYLE*>(V3D_MallocHook(sizeof(V3DLIGHTSTYLE)));
    if (!style)
        return nullptr;
    std::memset(style, 0, sizeof *style);
    // Letters past V3D_LIGHTSTYLE_MAX_STEPS are dropped, which keeps the writes below inside
    // values.
    const size_t length = strnlen(letters, V3D_LIGHTSTYLE_MAX_STEPS);
    style->count = int32_t(length);
    // 'A' gives 0, 'M' gives 12/25 = 0.48 and 'Z' gives 1. Case is not folded here, so 'a' would
    // give 32/25 = 1.28.
    for (size_t i = 0; i < length; ++i)
        style->values[i] = float(int(static_cast<unsigned char>(letters[i])) - 65) / 25.0f;
    SetRate(style, rate);
    return style;
}

void V3D_FreeLightStyle(V3DLIGHTSTYLE* style) {
    if (style)
        V3D_FreeHook(style);
}

void V3D_SetLightStyleRate(V3DLIGHTSTYLE* style, float rate) {
    if (style)
        SetRate(style, rate);
}

float V3D_GetLightStyleRate(V3DLIGHTSTYLE* style) {
    return style ? style->rate : 0.0f;
}

float V3D_WrapLightStyleTime(V3DLIGHTSTYLE* style, float t) {
    if (!style)
        return t;
    if (!std::isfinite(t))
        return 0.0f;
    // floor makes negative times wrap forwards: with a period of 1, -0.25 gives n = -1 and t =
    // 0.75.
    const float n = std::floor(t * style->invPeriod);
    if (n != 0.0f)
        t -= n * style->period;
    // Rounding can leave t a hair outside the period.
    return t >= 0.0f && t < style->period ? t : 0.0f;
}

float V3D_SampleLightStyle(V3DLIGHTSTYLE* style, float t) {
    if (!style)
        return 0.0f;
    const float x = style->invRate * V3D_WrapLightStyleTime(style, t);
    int i = int(x);
    if (i < 0 || i >= style->count)
        i = 0;
    // The last step blends back into the first. For "AZ" at 0.5 s, t = 0.75 gives x = 1.5, i = 1,
    // j = 0 and f = 0.5, so the result is 0.5.
    const int j = i == style->count - 1 ? 0 : i + 1;
    const float f = x - float(i);
    return (1.0f - f) * style->values[i] + f * style->values[j];
}

void V3D_AddLightStyle(V3DLIGHTMAN* manager, V3DLIGHTSTYLE* style, const char* name) {
    if (manager && style)
        V3D_ListAddTail(manager->styles, name, 0, style);
}

void V3D_RemoveLightStyle(V3DLIGHTSTYLE* style, V3DLIGHTMAN* manager) {
    if (manager && style)
        V3D_ListRemoveData(manager->styles, style);
}

V3DLIGHTSTYLE* V3D_FindLightStyle(V3DLIGHTMAN* manager, const char* name) {
    if (!manager || !name)
        return nullptr;
    void* data = nullptr;
    return V3D_ListFind(name, manager->styles, nullptr, &data) ? static_cast<V3DLIGHTSTYLE*>(data) : nullptr;
}

int V3D_GetLightStyleCount(V3DLIGHTMAN* manager) {
    return manager ? manager->styles->count : 0;
}

const char* V3D_GetLightStyleByIndex(V3DLIGHTSTYLE** out, V3DLIGHTMAN* manager, int index) {
    // Cleared first, so a bad manager or index leaves a null style behind.
    if (out)
        *out = nullptr;
    if (!manager || index < 0 || index >= manager->styles->count)
        return nullptr;
    void* data = nullptr;
    const char* name = V3D_ListGetAt(manager->styles, index, nullptr, &data);
    if (out)
        *out = static_cast<V3DLIGHTSTYLE*>(data);
    return name;
}

const char* V3D_GetLightStyleName(V3DLIGHTMAN* manager, V3DLIGHTSTYLE* style) {
    if (!manager || !style)
        return nullptr;
    // An unnamed entry yields V3D_LIST_UNNAMED, which leaves null to mean that the style is not
    // listed.
    for (V3DLISTNODE* n = manager->styles->head; n; n = n->next)
        if (n->data == style)
            return n->name ? n->name : V3D_LIST_UNNAMED;
    return nullptr;
}
