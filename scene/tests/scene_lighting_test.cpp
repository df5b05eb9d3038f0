// Tests of the scene lighting states over a fake sky whose lighting is one number (the cloud density).
#include <cmath>
#include <cstdio>
#include <string>

#include "core/file_layer.h"
#include "platform/os/temp_dir.h"
#include "scene/tests/scene_test_support.h"
#include "scene/v3d_scene_system.h"

using namespace scenetest;

namespace {

float Live() {
    return V3D_LiveLighting.cloudDensity;
}

class SceneLightingTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        prefix_ = dir_.path() + "/";
        VF_PushPath(prefix_.c_str(), nullptr);
        dir_.Write("rainlight.inc", "{{1f}}\n");
        scene_ = V3D_CreateScene();
        V3D_LoadSceneLightingStates(scene_);
        ASSERT_NE(scene_->rainState, nullptr);
    }
    void TearDown() override {
        V3D_DestroyScene(scene_);
        VF_PopPath();
        SceneTest::TearDown();
    }
    os::TempDir dir_{"zx_scene_lighting"};
    std::string prefix_;
    V3DSCENE* scene_ = nullptr;
};

TEST_F(SceneLightingTest, LoadingAppliesTheBaseAndTwiceReloadsNothing) {
    EXPECT_EQ(Live(), kBaseLook);
    EXPECT_EQ(scene_->sky, FakeSky());
    EXPECT_EQ(scene_->baseState->outdoorFog, -5.0f);
    EXPECT_EQ(scene_->rainState->indoorFog, -10.0f);
    const int made = TheFakes().statesMade;
    scene_->blendCurrent = 0.3f;
    scene_->targetState = scene_->rainState;
    V3D_LoadSceneLightingStates(scene_);
    EXPECT_EQ(TheFakes().statesMade, made);
    EXPECT_EQ(scene_->targetState, nullptr);
    EXPECT_EQ(scene_->blendCurrent, 1.0f);
    EXPECT_EQ(scene_->blendRate, 1.0f);
    // The stored densities reach the scene and both files' states.
    V3D_SetStoredFogDensities(0.001f, 0.002f);
    V3D_ApplySceneFogDensity(scene_);
    V3D_ApplySceneIndoorFogDensity(scene_);
    EXPECT_EQ(scene_->rainState->outdoorFog, 0.001f);
    EXPECT_EQ(scene_->baseState->indoorFog, 0.002f);
    V3D_SetStoredFogDensities(0.000004f, 0.00005f);
}

TEST_F(SceneLightingTest, RainLightAtOnceClampsAndZeroEndsTheFade) {
    V3D_SetSceneRainLight(scene_, 1.5f, 0);
    EXPECT_EQ(scene_->blendCurrent, 1.0f);
    EXPECT_EQ(scene_->targetState, scene_->rainState);
    EXPECT_FLOAT_EQ(Live(), kRainLook);
    V3D_SetSceneRainLight(scene_, 0.0f, 0);
    EXPECT_EQ(scene_->targetState, nullptr);
    EXPECT_FLOAT_EQ(Live(), kBaseLook);
}

TEST_F(SceneLightingTest, RainFadeRatesFollowTheAmountLeft) {
    V3D_SetSceneRainLight(scene_, 0.6f, 3);
    EXPECT_FLOAT_EQ(scene_->blendRate, 0.2f);
    EXPECT_FLOAT_EQ(scene_->blendTarget, 0.6f);
    V3D_StepSceneLighting(scene_, 1.0f);
    EXPECT_FLOAT_EQ(scene_->blendCurrent, 0.2f);
    EXPECT_FLOAT_EQ(Live(), kBaseLook * 0.8f + kRainLook * 0.2f);
    V3D_SetSceneRainLight(scene_, 0.3f, 3);
    EXPECT_FLOAT_EQ(scene_->blendRate, std::fabs(0.2f - 0.3f) / 3);
    // Back to no rain: the fade ends when it reaches 0.
    V3D_SetSceneRainLight(scene_, 0.0f, 1);
    for (int i = 0; i < 3; ++i)
        V3D_StepSceneLighting(scene_, 0.5f);
    EXPECT_EQ(scene_->targetState, nullptr);
}

TEST_F(SceneLightingTest, RainDuringANamedFadeStartsFromTheMixedLook) {
    V3DLIGHTSTATE mood{};
    mood.cloudDensity = 0.5f;
    V3D_SetSceneLightingState(&mood, scene_, 2);
    V3D_StepSceneLighting(scene_, 1.0f);  // halfway from base to the mood
    const float mixed = Live();
    EXPECT_FLOAT_EQ(mixed, 0.3f);
    V3D_SetSceneRainLight(scene_, 0.2f, 4);
    EXPECT_EQ(scene_->targetState, scene_->rainState);
    EXPECT_EQ(scene_->blendCurrent, 0.0f);
    EXPECT_EQ(scene_->blendTarget, 1.0f);  // the full rain state, whatever the amount
    EXPECT_FLOAT_EQ(scene_->blendRate, 0.25f);
    EXPECT_FLOAT_EQ(scene_->workState->cloudDensity, mixed);
    for (int i = 0; i < 4; ++i)
        V3D_StepSceneLighting(scene_, 1.0f);
    EXPECT_FLOAT_EQ(Live(), kRainLook);
}

TEST_F(SceneLightingTest, NullNamedStateRestoresTheBase) {
    V3D_SetSceneRainLight(scene_, 1.0f, 0);
    V3D_SetSceneLightingState(nullptr, scene_, 2);
    EXPECT_EQ(scene_->targetState, scene_->baseState);
    EXPECT_EQ(scene_->blendRate, 0.5f);
    for (int i = 0; i < 2; ++i)
        V3D_StepSceneLighting(scene_, 1.0f);
    EXPECT_EQ(scene_->targetState, nullptr);
    EXPECT_FLOAT_EQ(Live(), kBaseLook);
    V3D_RestoreSceneLighting(scene_, 0);
    EXPECT_EQ(scene_->blendRate, 0.0f);
}

// One step of a fade from each standing: it blends only while the amount moves; rain reaching an amount stays the
// target (dropped only when it fades out to 0, and then blended toward none: the working copy); another state is
// dropped when it reaches its amount and is shown in full in that step, never its working copy again.
TEST_F(SceneLightingTest, FadeStepsBlendWhileMovingAndEndOnTheirTarget) {
    V3DLIGHTSTATE mood{};
    mood.cloudDensity = 0.5f;
    struct Case {
        const char* name;
        bool toRain;
        float current, target, rate, step;
        float expectedAmount;
        bool kept;
        int blends;
        float look;  // the live look after the step (the working copy's is kBaseLook)
    };
    const float held = 0.37f;  // the live look before the step, to see a step that blends nothing
    const Case cases[] = {
        {"rain rising to its amount", true, 0.25f, 0.5f, 1.0f, 0.5f, 0.5f, true, 1,
         kBaseLook * 0.5f + kRainLook * 0.5f},
        {"rain held at its amount", true, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f, true, 0, held},
        {"rain falling to a lower amount", true, 0.5f, 0.25f, 1.0f, 0.5f, 0.25f, true, 1,
         kBaseLook * 0.75f + kRainLook * 0.25f},
        {"rain fading out", true, 0.25f, 0.0f, 1.0f, 0.5f, 0.0f, false, 1, kBaseLook},
        {"a state reaching its end", false, 0.75f, 1.0f, 1.0f, 0.5f, 1.0f, false, 1, 0.5f},
        {"a state still rising", false, 0.25f, 1.0f, 1.0f, 0.5f, 0.75f, true, 1, kBaseLook * 0.25f + 0.5f * 0.75f},
        {"a state falling", false, 1.0f, 0.5f, 1.0f, 0.25f, 0.75f, true, 1, kBaseLook * 0.25f + 0.5f * 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3DLIGHTSTATE* target = c.toRain ? scene_->rainState : &mood;
        scene_->workState->cloudDensity = kBaseLook;
        scene_->targetState = target;
        scene_->blendCurrent = c.current;
        scene_->blendTarget = c.target;
        scene_->blendRate = c.rate;
        V3D_LiveLighting.cloudDensity = held;
        const int before = TheFakes().blends;
        V3D_StepSceneLighting(scene_, c.step);
        EXPECT_FLOAT_EQ(scene_->blendCurrent, c.expectedAmount);
        EXPECT_EQ(scene_->targetState, c.kept ? target : nullptr);
        EXPECT_EQ(TheFakes().blends - before, c.blends);
        EXPECT_FLOAT_EQ(Live(), c.look);
    }
}

TEST_F(SceneTest, WithoutRainlightFileTheSceneHasNoRainState) {
    V3DSCENE* scene = V3D_CreateScene();
    V3D_LoadSceneLightingStates(scene);
    EXPECT_NE(scene->baseState, nullptr);
    EXPECT_EQ(scene->rainState, nullptr);
    EXPECT_EQ(TheFakes().loads.count("rainlight.inc"), 0u);
    V3D_SetSceneRainLight(scene, 1.0f, 0);
    EXPECT_FLOAT_EQ(Live(), kBaseLook);
    V3D_DestroyScene(scene);
    // Without a sky the scene keeps no states.
    InstallFakeOwners(false);
    scene = V3D_CreateScene();
    V3D_LoadSceneLightingStates(scene);
    EXPECT_EQ(scene->baseState, nullptr);
    EXPECT_EQ(TheFakes().statesMade, 0);
    V3D_DestroyScene(scene);
}

}  // namespace
