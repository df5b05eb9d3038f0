// Scene lighting states: the base, rain and working states of a scene and the fades between them.
#include <algorithm>
#include <cmath>

#include "core/file_layer.h"
#include "render/v3d_environment.h"
#include "scene/scene_local.h"
#include "scene/scene_owners.h"
#include "scene/v3d_scene_system.h"

namespace {

float g_storedOutdoorFog = 0.000004f;
float g_storedIndoorFog = 0.00005f;

V3DSCENEOWNERS& Owners() {
    return V3D_SceneOwners();
}

void WriteFog(const V3DSCENE* scene, V3DLIGHTSTATE* state) {
    if (!state)
        return;
    state->outdoorFog = scene->outdoorFog;
    state->indoorFog = scene->indoorFog;
}

void Apply(V3DSCENE* scene, V3DLIGHTSTATE* state) {
    if (state && scene->sky && Owners().applyLightingState)
        Owners().applyLightingState(state, scene->sky);
}

void Blend(V3DSCENE* scene, V3DLIGHTSTATE* target, float t) {
    if (scene->sky && scene->workState && Owners().blendLightingStates)
        Owners().blendLightingStates(target, scene->workState, t, scene->sky);
}

// The working copy takes the live lighting (colour grade none); only while the scene has a sky and a working copy.
void ResetWorkingCopy(V3DSCENE* scene) {
    if (scene->sky && scene->workState && Owners().captureLightingState)
        Owners().captureLightingState(scene->workState);
}

// A state from a file, or with no name a capture of the live lighting.
V3DLIGHTSTATE* Load(V3DSCENE* scene, const char* name) {
    return Owners().loadLightingState ? Owners().loadLightingState(name, scene->sky, V3D_SceneDataDir) : nullptr;
}

bool FileExists(const char* name) {
    VFFILE* file = VF_Open(V3D_SceneDataDir, name, "rb");
    if (!file)
        return false;
    VF_Close(file);
    return true;
}

// Fades to any state other than the rain state.
void FadeTo(V3DSCENE* scene, V3DLIGHTSTATE* state, float seconds) {
    if (seconds <= 0.0f) {
        Apply(scene, state);
        ResetWorkingCopy(scene);
        scene->targetState = nullptr;
        scene->blendCurrent = scene->blendTarget = scene->blendRate = 0.0f;
        return;
    }
    ResetWorkingCopy(scene);
    scene->blendCurrent = 0.0f;
    scene->blendTarget = 1.0f;
    scene->targetState = state;
    scene->blendRate = 1.0f / seconds;
}

}  // namespace

namespace scenedetail {

void FreeLightingStates(V3DSCENE* scene) {
    V3DLIGHTSTATE** owned[] = {&scene->baseState, &scene->rainState, &scene->workState};
    for (V3DLIGHTSTATE** state : owned) {
        if (*state && Owners().freeLightingState)
            Owners().freeLightingState(*state);
        *state = nullptr;
    }
    scene->targetState = nullptr;
}

}  // namespace scenedetail

void V3D_LoadSceneLightingStates(V3DSCENE* scene) {
    if (!scene)
        return;
    scene->sky = Owners().gameSky ? Owners().gameSky() : nullptr;
    if (!scene->sky)
        return;
    if (!scene->baseState) {
        scene->baseState = Load(scene, "lighting.inc");
        if (!scene->baseState)
            scene->baseState = Load(scene, nullptr);
        WriteFog(scene, scene->baseState);
        Apply(scene, scene->baseState);
    }
    // The loader would turn a missing file into a capture: without the file the scene has no rain state.
    if (!scene->rainState && FileExists("rainlight.inc")) {
        scene->rainState = Load(scene, "rainlight.inc");
        WriteFog(scene, scene->rainState);
    }
    if (!scene->workState)
        scene->workState = Load(scene, nullptr);
    scene->targetState = nullptr;
    scene->blendCurrent = 1.0f;
    scene->blendRate = 1.0f;
}

void V3D_SetSceneRainLight(V3DSCENE* scene, float amount, float seconds) {
    if (!scene || !scene->rainState)
        return;
    amount = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f);
    if (!(seconds > 0.0f)) {
        Apply(scene, scene->baseState);
        ResetWorkingCopy(scene);
        scene->targetState = amount > 0.0f ? scene->rainState : nullptr;
        scene->blendCurrent = scene->blendTarget = amount;
        scene->blendRate = 0.0f;
        Blend(scene, scene->rainState, amount);
        return;
    }
    const float r = 1.0f / seconds;
    if (!scene->targetState) {
        Apply(scene, scene->baseState);
        ResetWorkingCopy(scene);
        scene->blendCurrent = 0.0f;
        scene->blendTarget = amount;
        scene->targetState = scene->rainState;
        scene->blendRate = amount * r;
    } else if (scene->targetState == scene->rainState) {
        scene->blendTarget = amount;
        scene->blendRate = std::fabs(scene->blendCurrent - amount) * r;
    } else {
        // From the mixed look of the moment to the full rain state.
        ResetWorkingCopy(scene);
        scene->targetState = scene->rainState;
        scene->blendCurrent = 0.0f;
        scene->blendTarget = 1.0f;
        scene->blendRate = r;
    }
}

void V3D_RestoreSceneLighting(V3DSCENE* scene, float seconds) {
    if (scene)
        FadeTo(scene, scene->baseState, seconds);
}

void V3D_SetSceneLightingState(V3DLIGHTSTATE* state, V3DSCENE* scene, float seconds) {
    if (!scene)
        return;
    FadeTo(scene, state ? state : scene->baseState, seconds);
}

void V3D_StepSceneLighting(V3DSCENE* scene, float step) {
    // A fade that stands at its amount (a rain amount held, or nothing to fade) leaves the lighting alone.
    if (!scene || !scene->targetState || scene->blendCurrent == scene->blendTarget)
        return;
    V3DLIGHTSTATE* const fading = scene->targetState;
    const bool rain = fading == scene->rainState;
    const float move = scene->blendRate * step;
    if (scene->blendTarget > scene->blendCurrent) {
        scene->blendCurrent += move;
        if (scene->blendCurrent >= scene->blendTarget) {
            scene->blendCurrent = scene->blendTarget;
            if (!rain)
                scene->targetState = nullptr;
        }
    } else {
        scene->blendCurrent -= move;
        if (scene->blendCurrent <= scene->blendTarget) {
            scene->blendCurrent = scene->blendTarget;
            if (rain && scene->blendTarget == 0.0f)
                scene->targetState = nullptr;
        }
    }
    // The blend goes toward the target as it stands after a drop: rain faded out blends toward none, which shows the
    // working copy. A fade to another state that has just ended is blended toward that state at its full amount
    // instead: toward none it would show the working copy, the look the fade started from, and snap back.
    Blend(scene, scene->targetState ? scene->targetState : rain ? nullptr : fading, scene->blendCurrent);
}

void V3D_ApplySceneFogDensity(V3DSCENE* scene) {
    if (!scene)
        return;
    scene->outdoorFog = g_storedOutdoorFog;
    WriteFog(scene, scene->baseState);
    WriteFog(scene, scene->rainState);
}

void V3D_ApplySceneIndoorFogDensity(V3DSCENE* scene) {
    if (!scene)
        return;
    scene->indoorFog = g_storedIndoorFog;
    WriteFog(scene, scene->baseState);
    WriteFog(scene, scene->rainState);
}

void V3D_SetStoredFogDensities(float outdoor, float indoor) {
    g_storedOutdoorFog = outdoor;
    g_storedIndoorFog = indoor;
}

void V3D_GetStoredFogDensities(float* outdoor, float* indoor) {
    if (outdoor)
        *outdoor = g_storedOutdoorFog;
    if (indoor)
        *indoor = g_storedIndoorFog;
}

float V3D_GetFogDensity() {
    return V3D_LiveLighting.outdoorFog;
}

float V3D_GetIndoorFogDensity() {
    return V3D_LiveLighting.indoorFog;
}

intptr_t V3D_GetColourGradeId() {
    return reinterpret_cast<intptr_t>(V3D_LiveLighting.colourGrade);
}
