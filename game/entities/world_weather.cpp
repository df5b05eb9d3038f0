// The outdoor world's look: the season (from the calendar or given), precipitation with cloud cover and lightning,
// named light states, and the sun-shaft curve.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/file_layer.h"
#include "core/log.h"
#include "environment/v3d_patch_tessellation.h"
#include "environment/v3d_sky.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "platform/os/path.h"
#include "render/shaders/post/key_track.h"
#include "render/v3d_camera.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "sound/sound_program.h"

// Sets how the outdoor scene looks and sounds: terrain season, rain or snow, lighting and
// lightning. Season changes go through this month table, which gives each month its season and
// ground-cover factor. Precipitation and named light states share currentLightState: SetLightState
// remembers the state but holds it back while something falls, and SetPrecipitation applies it
// once a cloud cover of 0 arrives. Lighting changes fade only in the in-world game state and are
// immediate elsewhere.
const SeasonMonth kSeasonMonths[12] = {
    {3, 0.75f, 0},   {4, 0.65f, 25}, {5, 0.55f, 50}, {6, 0.5f, 75}, {6, 0.45f, 100}, {7, 0.4f, 100},
    {7, 0.35f, 100}, {0, 0.4f, 100}, {0, 0.45f, 75}, {1, 0.5f, 50}, {1, 0.6f, 25},   {2, 0.65f, 0},
};

namespace {

constexpr int kLastSeason = 7;
constexpr float kGroundCoverRadius = 800000.0f;
constexpr float kWeatherFade = 3.0f, kLightStateFade = 5.0f;
constexpr float kSnowRange = 75.0f, kRainRange = 5000.0f;
constexpr uint8_t kInWorldState = 11;

bool InWorld() {
    return EntityShell().gameState && EntityShell().gameState() == kInWorldState;
}

// An intensity from the server or a command, limited to 1..100 (0 or less, or not a number, gives 1).
int Intensity(float value) {
    if (!(value >= 1.0f))
        return 1;
    return value >= 100.0f ? 100 : int(value);
}

bool FileExists(VFDIR* dir, const char* path) {
    VFFILE* file = VF_Open(dir, path, "rb");
    if (!file)
        return false;
    VF_Close(file);
    return true;
}

}  // namespace

int LoadSunShaftCurve(VFDIR* dir) {
    return V3D_LoadSunShaftTrack(dir);
}

void GameWorld::SetSeason(int s) {
    int month = -1;
    if (s < 0) {
        // The calendar is used only while season still holds 128 or more, which no applied season
        // does, as they end at 7. A season already set is therefore not overwritten by a negative
        // argument.
        if (season < 128)
            return;
        month = clock.GetGameDate(0).month;
        if (month < 0 || month > 11)
            return;
        s = kSeasonMonths[month].season;
    } else {
        s = std::min(s, kLastSeason);
        // Takes the first month of the season, whose factor then goes to the ground cover: season
        // 6 stops at index 3 with 0.5, not at index 4 with 0.45.
        for (int m = 0; m < 12 && month < 0; ++m)
            if (kSeasonMonths[m].season == s)
                month = m;
    }
    V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    // The outdoor world's data: without a terrain there is nothing a season changes.
    V3DTERRAIN* terrain = EntityShell().terrain ? EntityShell().terrain() : nullptr;
    // Leaves season unchanged when the camera or terrain is absent, so a later call with the same
    // value can still apply it.
    if (s == season || !camera || !terrain)
        return;
    V3D_SetTerrainSeason(s, terrain);
    season = s;
    const double position[3] = {camera->posD[0] + camera->pos[0], camera->posD[1] + camera->pos[1],
                                camera->posD[2] + camera->pos[2]};
    if (WorldWeatherLink().groundCoverSeason)
        WorldWeatherLink().groundCoverSeason(month, month >= 0 ? kSeasonMonths[month].factor : 0.0f, position,
                                             kGroundCoverRadius);
}

void GameWorld::SetPrecipitation(int kind, float intensity, float cloud, float lightning) {
    if (!scene)
        return;
    if (kind == 2) {
        const int i = Intensity(intensity);
        V3D_SetScenePrecipitation(scene, 2);
        // A higher intensity shortens the interval: 50 gives 408 / 50 / 1000 = 0.00816, and 100
        // gives 0.00408.
        V3D_SetSceneDropInterval(scene, (408.0f / float(i)) / 1000.0f);
        V3D_SetSceneWeatherRadius(scene, kSnowRange);
        return;
    }
    if (kind == 1) {
        const int i = Intensity(intensity);
        rainStrength = i;
        if (SoundMgr::FindSoundDef("rain")) {
            // A running sound is kept, so a change of intensity doesn't start it again.
            if (!SoundMgr::IsInstanceRunning(weatherSound))
                weatherSound = SoundMgr::PlaySoundByName("rain", 1.0f);
        } else {
            SoundMgr::StopInstance(weatherSound);
            weatherSound = 0;
        }
        V3D_SetScenePrecipitation(scene, 1);
        V3D_SetSceneWeatherRadius(scene, kRainRange);
        V3D_SetSceneDropInterval(scene, (20.0f / float(i)) / 1000.0f);
        // The scene becomes wet only above 25: intensity 25 gives 0, 26 gives 0.26 and 100 gives
        // 1.
        V3D_SetSceneWetness(scene, i > 25 ? float(i) / 100.0f : 0.0f);
    } else if (kind == 0) {
        V3D_SetScenePrecipitation(scene, 0);
        SoundMgr::StopInstance(weatherSound);
        weatherSound = 0;
        rainStrength = 0;
    } else {
        LogPrintf(2, "SetPrecipitation: kind %d ignored\n", kind);
        return;
    }
    const float fade = InWorld() ? kWeatherFade : 0.0f;
    // A negative cover (a command that names none) leaves it; anything else is a percentage of at most 100.
    if (!(cloud < 0.0f)) {
        const float c = std::isnan(cloud) ? 0.0f : std::min(cloud, 100.0f);
        // A cover of 0 goes back to the named light state if there is one. Otherwise the
        // percentage becomes a fraction, so 60 gives 0.6.
        if (c == 0.0f && currentLightState)
            V3D_SetSceneLightingState(currentLightState, scene, fade);
        else
            V3D_SetSceneRainLight(scene, c / 100.0f, fade);
    }
    lightningValue = std::isnan(lightning) ? 0.0f : lightning;
    V3D_SetSceneLightning(scene, lightningValue > 0.0f ? 1 : 0);
}

void GameWorld::SetLightState(const char* name) {
    if (!scene || !name || !os::IsSafeFileName(name)) {
        LogPrintf(2, "SetLightState: '%s' refused\n", name ? name : "");
        return;
    }
    const float fade = InWorld() ? kLightStateFade : 0.0f;
    char path[300];
    // snprintf returns the length it needed, so a result of 300 or more means the path was cut,
    // and a cut path must not be opened.
    if (std::snprintf(path, sizeof path, "lightstates\\%s.inc", name) >= int(sizeof path))
        return;
    const bool weather = V3D_GetScenePrecipitation(scene) != 0;
    // A name without a file clears the current state. The scene's own lighting returns at once
    // only in dry weather, so that the rain light is not replaced.
    if (!FileExists(V3D_SceneDataDir, path)) {
        if (currentLightState && !weather)
            V3D_RestoreSceneLighting(scene, fade);
        currentLightState = nullptr;
        return;
    }
    // The subscript inserts an empty entry for a new name, and the reference lets the load fill it
    // in place. Later calls reuse the loaded state.
    V3DLIGHTSTATE*& cached = lightStates[name];
    if (!cached) {
        V3DSKY* sky = EntityShell().sky ? EntityShell().sky() : nullptr;
        cached = sky ? V3D_LoadLightingState(path, sky, V3D_SceneDataDir) : nullptr;
        if (!cached) {
            // Without this an empty entry would stay behind for a state that didn't load. The
            // reference is invalid after the erase, so the method returns at once;
            // currentLightState keeps its earlier value.
            lightStates.erase(name);
            return;
        }
    }
    currentLightState = cached;
    if (!weather)
        V3D_SetSceneLightingState(currentLightState, scene, fade);
}
