// The scene's table of the owners above it.
#include "scene/scene_owners.h"

V3DSCENEOWNERS& V3D_SceneOwners() {
    static V3DSCENEOWNERS owners;
    return owners;
}

int V3D_SceneOwnersMissing(const char** names, int capacity) {
    const V3DSCENEOWNERS& o = V3D_SceneOwners();
    const struct {
        const char* name;
        bool set;
    } entries[] = {
        {"gameSky", o.gameSky != nullptr},
        {"loadLightingState", o.loadLightingState != nullptr},
        {"captureLightingState", o.captureLightingState != nullptr},
        {"applyLightingState", o.applyLightingState != nullptr},
        {"blendLightingStates", o.blendLightingStates != nullptr},
        {"freeLightingState", o.freeLightingState != nullptr},
        {"createWeather", o.createWeather != nullptr},
        {"freeWeather", o.freeWeather != nullptr},
        {"restartWeather", o.restartWeather != nullptr},
        {"setLightning", o.setLightning != nullptr},
        {"initWeatherSystem", o.initWeatherSystem != nullptr},
        {"shutdownWeatherSystem", o.shutdownWeatherSystem != nullptr},
        {"weatherTexture", o.weatherTexture != nullptr},
        {"setClothWind", o.setClothWind != nullptr},
        {"interiorLeafSees", o.interiorLeafSees != nullptr},
        {"createPrimBuilder", o.createPrimBuilder != nullptr},
        {"freePrimBuilder", o.freePrimBuilder != nullptr},
    };
    int missing = 0;
    for (const auto& e : entries)
        if (!e.set) {
            if (names && missing < capacity)
                names[missing] = e.name;
            ++missing;
        }
    return missing;
}
