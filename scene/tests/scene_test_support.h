// Shared by the scene tests: a recording device of a 1280 x 1024 screen, and fakes of the owners above the scene (a
// weather object, a sky whose lighting is one number, cloth wind) that count what they make and free.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/gfx/record/record_backend.h"
#include "render/v3d_device.h"
#include "render/v3d_environment.h"
#include "scene/scene_owners.h"
#include "scene/v3d_scene.h"

namespace scenetest {

// The fakes' bookkeeping. A lighting state's look is its cloud density; the live look is V3D_LiveLighting's.
struct Fakes {
    int weathersMade = 0, weathersFreed = 0, restarts = 0;
    int statesMade = 0, statesFreed = 0;
    int blends = 0;                    // lighting blends asked for
    std::map<std::string, int> loads;  // file name ("" for a capture) -> count
    std::vector<std::pair<void*, float>> clothWind;
    int skyValue = 0;
};

inline Fakes& TheFakes() {
    static Fakes fakes;
    return fakes;
}

inline V3DSKY* FakeSky() {
    return reinterpret_cast<V3DSKY*>(&TheFakes().skyValue);
}

// The looks the fake loader gives the two files.
constexpr float kBaseLook = 0.1f, kRainLook = 0.9f;

inline void InstallFakeOwners(bool withSky = true) {
    V3DSCENEOWNERS& o = V3D_SceneOwners();
    o = V3DSCENEOWNERS{};
    TheFakes() = Fakes{};
    V3D_LiveLighting = {-5.0f, -10.0f, 0.0f, nullptr};
    o.createWeather = [](double, double, double, double, float, float maxZ) {
        TheFakes().weathersMade++;
        auto* w = new V3DWEATHER{};
        w->maxParticles = 15000;
        w->box[5] = maxZ;
        return w;
    };
    o.freeWeather = [](V3DWEATHER* w) {
        TheFakes().weathersFreed++;
        delete w;
    };
    o.restartWeather = [](V3DWEATHER*) { TheFakes().restarts++; };
    o.setClothWind = [](void* object, const float* direction, float speed) {
        TheFakes().clothWind.push_back({object, direction[0] + direction[1] + direction[2] + speed});
    };
    if (withSky)
        o.gameSky = [] { return FakeSky(); };
    o.loadLightingState = [](const char* name, V3DSKY* sky, VFDIR*) -> V3DLIGHTSTATE* {
        if (!sky)
            return nullptr;
        TheFakes().loads[name ? name : ""]++;
        TheFakes().statesMade++;
        auto* s = new V3DLIGHTSTATE{};
        const std::string file = name ? name : "";
        s->cloudDensity = file == "lighting.inc" ? kBaseLook : file == "rainlight.inc" ? kRainLook
                                                                                         : V3D_LiveLighting.cloudDensity;
        return s;
    };
    o.captureLightingState = [](V3DLIGHTSTATE* s) { s->cloudDensity = V3D_LiveLighting.cloudDensity; };
    o.applyLightingState = [](V3DLIGHTSTATE* s, V3DSKY*) { V3D_LiveLighting.cloudDensity = s->cloudDensity; };
    // As the environment's blend: without a target the look is the from state's.
    o.blendLightingStates = [](V3DLIGHTSTATE* target, V3DLIGHTSTATE* from, float t, V3DSKY*) {
        TheFakes().blends++;
        V3D_LiveLighting.cloudDensity =
            target ? from->cloudDensity * (1 - t) + target->cloudDensity * t : from->cloudDensity;
    };
    o.freeLightingState = [](V3DLIGHTSTATE* s) {
        TheFakes().statesFreed++;
        delete s;
    };
}

// A recording device with a windowed 1280 x 1024 context; the owners faked.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        gfx::record::Reset();
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 1280, 1024, 22, 0, 75, 60, 0), 0);
        InstallFakeOwners();
    }
    void TearDown() override {
        V3D_SceneOwners() = V3DSCENEOWNERS{};
        V3D_Shutdown();
        EXPECT_EQ(gfx::record::LiveObjects(), 0);
    }
};

}  // namespace scenetest
