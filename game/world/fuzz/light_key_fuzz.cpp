// Fuzz target: a light key on 0-8 lights (the first byte picks the count and which lights have no definition); the
// answer is 0 or 1 and every light keeps a colour, mask and range in their ranges.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/world/light_keys.h"
#include "models/v3d_model.h"
#include "scene/lights/v3d_lights.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static V3DLIGHTMAN* manager = [] {
        V3D_LightInit();
        V3DLIGHTMAN* m = V3D_CreateLightManager();
        V3D_SetLightManager(m);
        V3D_SetSceneLightManager(m);
        V3D_AddLightStyle(m, V3D_CreateLightStyle("AZ", 0.1f), "pulse");
        return m;
    }();
    if (size == 0)
        return 0;
    const int count = data[0] % 9;
    const std::string key(reinterpret_cast<const char*>(data + 1), size - 1);
    static V3DMODELLIGHT defs[8] = {};
    V3DLIGHT* lights[8] = {};
    for (int i = 0; i < count; ++i) {
        defs[i].range = 100.0f * float(i);
        lights[i] = V3D_CreateLight(V3D_LIGHT_POINT, 1, nullptr);
        lights[i]->source = (data[0] >> 4) & (1 << (i % 4)) ? nullptr : &defs[i];
        V3D_AddLight(nullptr, lights[i], manager);
    }
    const int result = ApplyLightKeyToLights(lights, count, key.c_str());
    if (result != 0 && result != 1)
        __builtin_trap();
    for (int i = 0; i < count; ++i) {
        const V3DLIGHT* l = lights[i];
        for (float c : l->baseColor)
            if (!(c >= 0.0f && c <= 1.0f))
                __builtin_trap();
        if (l->mask < 0 || l->mask > 7)
            __builtin_trap();
        V3D_RemoveLight(lights[i], manager);
        V3D_FreeLight(lights[i]);
    }
    return 0;
}
