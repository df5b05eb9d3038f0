// The scene's table of the owners above it.
#include "scene/scene_owners.h"

// The table is built on the first call, with its entries null from their default initialisers, so
// it can be used whatever order other files' static objects are initialised in. Every caller gets
// the same object by reference: an entry filled through one call is seen by all later ones, and
// nothing here locks those writes.
V3DSCENEOWNERS& V3D_SceneOwners() {
    static V3DSCENEOWNERS owners;
    return owners;
}

// Returns the full number of null entries among the rows below, even when names has no room for
// them. With three missing and capacity 2, two names are written and 3 is returned. Passing null
// for names just counts.
int V3D_SceneOwnersMissing(const char** names, int capacity) {
    const V3DSCENEOWNERS& o = V3D_SceneOwners();
    // Built anew on each call, so the flags show the table as it stands now. The rows are written
    // by hand: an entry is reported only if it has a row here, and a renamed entry needs its
    // string changed too.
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
        {"skyShadowCounter", o.skyShadowCounter != nullptr},
        {"terrainAddClipper", o.terrainAddClipper != nullptr},
        {"terrainRemoveClipper", o.terrainRemoveClipper != nullptr},
        {"terrainRebuildRegion", o.terrainRebuildRegion != nullptr},
        {"terrainHeight", o.terrainHeight != nullptr},
        {"createTreeInstance", o.createTreeInstance != nullptr},
        {"freeTreeInstance", o.freeTreeInstance != nullptr},
        {"setTreePosition", o.setTreePosition != nullptr},
        {"treeTypeRadius", o.treeTypeRadius != nullptr},
        {"scrubFirstContainer", o.scrubFirstContainer != nullptr},
        {"createScrubExclusion", o.createScrubExclusion != nullptr},
        {"freeScrubExclusion", o.freeScrubExclusion != nullptr},
        {"setScrubExclusionPoints", o.setScrubExclusionPoints != nullptr},
        {"addScrubExclusion", o.addScrubExclusion != nullptr},
        {"scrubInvalidateArea", o.scrubInvalidateArea != nullptr},
        {"createCloth", o.createCloth != nullptr},
        {"freeCloth", o.freeCloth != nullptr},
        {"pinClothVertex", o.pinClothVertex != nullptr},
        {"clothAnchor", o.clothAnchor != nullptr},
        {"createLevelInstance", o.createLevelInstance != nullptr},
        {"freeLevelInstance", o.freeLevelInstance != nullptr},
        {"addOutsideViewCluster", o.addOutsideViewCluster != nullptr},
        {"updateInteriorMatrix", o.updateInteriorMatrix != nullptr},
        {"updateChildPortalMatrix", o.updateChildPortalMatrix != nullptr},
        {"leaveLightVolumeFades", o.leaveLightVolumeFades != nullptr},
        {"lightVolumeAt", o.lightVolumeAt != nullptr},
        {"levelBounds", o.levelBounds != nullptr},
        {"placementWorld", o.placementWorld != nullptr},
        {"copyParticleSystem", o.copyParticleSystem != nullptr},
        {"freeParticleSystem", o.freeParticleSystem != nullptr},
        {"moveParticleSystem", o.moveParticleSystem != nullptr},
        {"setParticleSystemActive", o.setParticleSystemActive != nullptr},
        {"particleSystemActive", o.particleSystemActive != nullptr},
        {"addSwarmEffect", o.addSwarmEffect != nullptr},
        {"freeEffectKindData", o.freeEffectKindData != nullptr},
    };
    int missing = 0;
    // Names come out in row order. They point to string literals, so the caller must not free them
    // and may keep them after the call.
    for (const auto& e : entries)
        if (!e.set) {
            // The capacity check guards the write alone; the count goes on past it. A capacity of
            // 0 writes nothing.
            if (names && missing < capacity)
                names[missing] = e.name;
            ++missing;
        }
    // This may exceed capacity, so a caller reading names must stop at the smaller of the two;
    // slots beyond that are left untouched.
    return missing;
}
