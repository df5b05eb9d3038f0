// Tests of volume shaping on the recording backend: ducking steps, the override, fades and occlusion.
#include <gtest/gtest.h>

#include <vector>

#include "platform/audio/record/record_backend.h"
#include "sound/sound.h"
#include "sound/tests/sound_test_util.h"

namespace {

using namespace sound_test;
namespace rec = audio::record;

using SoundShaping = RecordFixture;

TEST_F(SoundShaping, DuckingFallsAndRecoversInWholeSteps) {
    Start();
    SoundHandle other = Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, 0);
    SoundHandle attention = Sound_Play("b.wav", -1, 200, nullptr, 0, 0, 0, 0);
    Sound_DuckOthers(attention, 64);
    EXPECT_EQ(Sound_GetDuckTarget(), 64);
    // At 30 frames a second: 255 falls by trunc(25.5) = 25 per frame and needs 8 frames to reach 64.
    const int falling[] = {230, 205, 180, 155, 130, 105, 80, 64};
    for (int expected : falling) {
        Sound_Update();
        EXPECT_EQ(Sound_GetDuckLevel(), expected);
    }
    EXPECT_FLOAT_EQ(ChannelVolume(other), 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(ChannelVolume(attention), 200.0f / 255.0f);  // exempt
    // When the exempt sound goes, the target returns to 255 and the level rises by trunc(17) per frame.
    Sound_Stop(attention);
    Sound_Update();
    EXPECT_EQ(Sound_GetDuckTarget(), 255);
    EXPECT_EQ(Sound_GetDuckLevel(), 81);
    EXPECT_FLOAT_EQ(ChannelVolume(other), 81.0f / 255.0f);
}

TEST_F(SoundShaping, OverrideDucksEverySound) {
    Start();
    SoundHandle exempt = Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, 0);
    SoundHandle plain = Sound_Play("b.wav", -1, 255, nullptr, 0, 0, 0, 0);
    Sound_SetDuckOverride(100);
    for (int i = 0; i < 10; ++i)
        Sound_Update();
    EXPECT_EQ(Sound_GetDuckLevel(), 100);
    EXPECT_FLOAT_EQ(ChannelVolume(plain), 100.0f / 255.0f);
    Sound_DuckOthers(exempt, 64);
    Sound_Update();
    // The override wins over the target and ducks the exempt sound too.
    EXPECT_EQ(Sound_GetDuckLevel(), 100);
    Sound_SetVolume(exempt, 255);
    EXPECT_FLOAT_EQ(ChannelVolume(exempt), 100.0f / 255.0f);
    Sound_SetDuckOverride(900);
    Sound_SetDuckOverride(-4);
    Sound_Update();
    EXPECT_EQ(Sound_GetDuckLevel(), 75);
}

TEST_F(SoundShaping, VeryShortFramesStillMoveTheLevel) {
    Start();
    Sound_SetDuckOverride(250);
    Sound_SetFrameTime(0.001f);  // 0.765 of a level per frame
    Sound_Update();
    EXPECT_EQ(Sound_GetDuckLevel(), 254);
    Sound_SetDuckOverride(255);
    Sound_Update();
    EXPECT_EQ(Sound_GetDuckLevel(), 255);
}

TEST_F(SoundShaping, Fades) {
    Start();
    SoundHandle sound = Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, 0);
    // Time 0: the end factor at once in the volume, and the record ends at the next frame step.
    Sound_Fade(sound, 0.0f, 1.0f, 0.5f, 0, 0, 0);
    Sound_SetVolume(sound, 255);
    EXPECT_FLOAT_EQ(ChannelVolume(sound), 0.5f);
    Sound_Update();
    EXPECT_EQ(Sound_FindFade(sound), nullptr);
    Sound_SetVolume(sound, 255);
    EXPECT_FLOAT_EQ(ChannelVolume(sound), 1.0f);

    // Halfway through a fade to 0, a restart from the current level continues without a jump.
    Sound_SetFrameTime(0.1f);
    Sound_Fade(sound, 1.0f, 1.0f, 0.0f, 0, 0, 0);
    for (int i = 0; i < 5; ++i)
        Sound_Update();
    EXPECT_NEAR(ChannelVolume(sound), 0.5f, 1e-5);
    Sound_Fade(sound, 1.0f, -1.0f, 1.0f, 0, 1, 1);
    EXPECT_NEAR(Sound_FindFade(sound)->startFactor, 0.5f, 1e-5);
    Sound_Update();
    EXPECT_NEAR(ChannelVolume(sound), 0.55f, 1e-5);
    for (int i = 0; i < 10; ++i)
        Sound_Update();
    // Kept and paused at the end.
    ASSERT_NE(Sound_FindFade(sound), nullptr);
    EXPECT_EQ(Sound_FindFade(sound)->flags, 0x02);
    EXPECT_EQ(Sound_GetPaused(sound), 1);

    // A stop fade ends through the manager's hook when one is installed.
    static std::vector<SoundHandle> stopped;
    stopped.clear();
    SoundManagerHooks hooks{[](SoundHandle s) { return s != 0; },
                            [](SoundHandle s) {
                                stopped.push_back(s);
                                Sound_Stop(s);
                            }};
    Sound_SetManagerHooks(&hooks);
    Sound_Fade(sound, 0.15f, -1.0f, 0.0f, 1, 0, 0);
    Sound_Update();
    EXPECT_TRUE(stopped.empty());
    Sound_Update();
    EXPECT_EQ(stopped, std::vector<SoundHandle>{sound});
    EXPECT_EQ(Sound_GetVolume(sound), 0);

    // A fade whose sound the manager no longer knows is dropped without touching the sound.
    SoundHandle other = Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, 0);
    SoundManagerHooks unknown{[](SoundHandle) { return false; }, nullptr};
    Sound_SetManagerHooks(&unknown);
    Sound_Fade(other, 1.0f, 1.0f, 0.0f, 1, 0, 0);
    rec::ClearLog();
    Sound_Update();
    EXPECT_EQ(Sound_FindFade(other), nullptr);
    EXPECT_TRUE(Lines("Channel_", ChannelName(other)).empty());
}

TEST_F(SoundShaping, Occlusion) {
    Start();
    SoundHandle plain = Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, 0);
    Sound_SetOcclusion(plain, 1, 1);
    EXPECT_TRUE(rec::LogTexts("Channel_Set3DOcclusion").empty());
    EXPECT_EQ(Sound_IsOccluded(plain), 0);
    Sound_MakeOccludable(plain);
    Sound_SetOcclusionLevel(1.5f);  // ignored
    Sound_SetOcclusionLevel(0.4f);
    Sound_SetOcclusion(plain, 1, 0);
    Sound_SetOcclusion(plain, 1, 0);
    Sound_SetOcclusion(plain, 1, 1);
    Sound_SetOcclusion(plain, 0, 1);
    const std::string ch = ChannelName(plain);
    const std::vector<std::string> expected = {"Channel_Set3DOcclusion " + ch + " 0.4 0.4",
                                               "Channel_Set3DOcclusion " + ch + " 1 1",
                                               "Channel_Set3DOcclusion " + ch + " 0 0"};
    EXPECT_EQ(rec::LogTexts("Channel_Set3DOcclusion"), expected);
    EXPECT_EQ(Sound_IsOccluded(0), 1);
    EXPECT_EQ(Sound_IsOcclusionFull(0), 1);
    EXPECT_EQ(Sound_IsOccludable(0), 0);
    // The level is a tuning setting that outlives the layer: the next case starts from the default again.
    Sound_SetOcclusionLevel(0.65f);
}

}  // namespace
