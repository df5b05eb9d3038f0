// Tests of the sound layer on OpenAL Soft rendering into memory: WAV and Ogg files written by libsndfile at run time
// (one scrambled) in a mounted archive, played in 2D and 3D in named groups, with the rendered level showing
// placement, distance, group volume, ducking, fades, ramps and occlusion.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "platform/audio/openal/openal_backend.h"
#include "sound/sound.h"
#include "sound/tests/sound_test_util.h"
#include "tools/effects_file_writer.h"
#include "tools/test_rows.h"

namespace {

using namespace sound_test;

constexpr int kRate = 48000;
constexpr int kFrame = kRate / 60;

// Tests never open a real output: OpenAL's null driver, and the loopback device renders.
const bool g_nullDriver = (setenv("ALSOFT_DRIVERS", "null", 0), true);

struct Level {
    double left = 0, right = 0;
    double Both() const { return std::sqrt((left * left + right * right) / 2); }
};

class SoundOpenAl : public ::testing::Test {
protected:
    void SetUp() override {
        (void)g_nullDriver;
        ASSERT_TRUE(audio::SelectBackend("openal"));
        audio::openal::UseLoopback(kRate);
        Sound_SetManagerHooks(nullptr);
        Sound_SetPath(nullptr);
        Sound_SetHardwareMixing(0);
        Sound_SetFrameTime(1.0f / 60.0f);
        // The data archive: a WAV, a scrambled Ogg and the effects file.
        wav_ = ToneFile(temp_, "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1.0, 0.5);
        ogg_ = ToneFile(temp_, "tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 1.0, 0.5);
        ASSERT_FALSE(wav_.empty());
        ASSERT_EQ(ogg_.compare(0, 4, "OggS"), 0);
        const std::string scrambled = Scramble(ogg_);
        effects_tools::EffectsFile effects;
        effects.groups = {{-1, "SFX", 0, 1.0f, {}}, {-1, "Music", 0, 1.0f, {}}, {1, "Ambient", 0, 1.0f, {}}};
        const std::vector<uint8_t> effectBytes = effects_tools::WriteEffectsFile(effects);
        VF_Init();
        dir_ = VF_CreateDir((temp_ / "data.yfs").c_str());
        ASSERT_NE(dir_, nullptr);
        ASSERT_EQ(VF_AddBuffer(dir_, wav_.data(), static_cast<uint32_t>(wav_.size()), "tone.wav", 0), VF_OK);
        ASSERT_EQ(VF_AddBuffer(dir_, scrambled.data(), static_cast<uint32_t>(scrambled.size()), "music.ogg", 0), VF_OK);
        ASSERT_EQ(VF_AddBuffer(dir_, effectBytes.data(), static_cast<uint32_t>(effectBytes.size()), "effects._es", 0),
                  VF_OK);
        VF_PushPath("", dir_);
        ASSERT_EQ(Sound_Init(), 1);
        Sound_LoadEffects("effects._es", nullptr);
        ASSERT_EQ(Sound_GetGroupCount(), 3);
        const double origin[3] = {0, 0, 0};
        const float still[3] = {0, 0, 0};
        Sound_SetListener(origin, still);
    }
    void TearDown() override {
        Sound_Shutdown();
        audio::openal::UseLoopback(0);
        VF_PopPath();
        if (dir_)
            VF_CloseDir(dir_);
        Sound_SetPath(nullptr);
    }

    // Runs frames of 1/60 s (layer step, then render) and measures the RMS of the last `measure` frames.
    Level Run(int frames, int measure) {
        std::vector<int16_t> out(static_cast<size_t>(kFrame) * 2);
        double sumL = 0, sumR = 0;
        long count = 0;
        for (int f = 0; f < frames; ++f) {
            Sound_Update();
            EXPECT_TRUE(audio::openal::RenderLoopback(out.data(), kFrame));
            if (f >= frames - measure) {
                for (int i = 0; i < kFrame; ++i) {
                    sumL += double(out[2 * i]) * out[2 * i];
                    sumR += double(out[2 * i + 1]) * out[2 * i + 1];
                }
                count += kFrame;
            }
        }
        return Level{std::sqrt(sumL / count) / 32768.0, std::sqrt(sumR / count) / 32768.0};
    }

    os::TempDir temp_{"zx_sound_al"};
    std::string wav_, ogg_;
    VFDIR* dir_ = nullptr;
};

TEST_F(SoundOpenAl, PlaysWavAndScrambledOggFromTheArchive) {
    SoundHandle wav = Sound_Play("tone.wav", Sound_FindGroup("SFX"), 255, nullptr, 0, 0, 0, 0);
    ASSERT_NE(wav, 0u);
    EXPECT_EQ(Sound_GetLength(wav), 1000u);
    Level level = Run(10, 5);
    // A 0.5 sine has an RMS of 0.354; the centred mono source spreads over both sides.
    EXPECT_GT(level.Both(), 0.15);
    EXPECT_NEAR(level.left, level.right, 0.01);
    Sound_Stop(wav);
    EXPECT_LT(Run(3, 1).Both(), 0.001);

    SoundHandle music = Sound_Play("music.ogg", Sound_FindGroup("Music"), 255, nullptr, 0, 0, 0, 0);
    ASSERT_NE(music, 0u);
    EXPECT_NEAR(Sound_GetLength(music), 1000u, 1);
    EXPECT_GT(Run(10, 5).Both(), 0.15);
    EXPECT_EQ(Sound_IsPlaying(music), 1);
    // It ends after its second and, auto-released or not, reports so.
    Run(60, 1);
    EXPECT_EQ(Sound_IsPlaying(music), 0);
    EXPECT_LT(Run(2, 1).Both(), 0.001);
}

TEST_F(SoundOpenAl, ThreeDimensionalPlacementAndDistance) {
    // Game +x is the listener's right.
    const float right[3] = {300, 0, 0};
    SoundHandle sound = Sound_Play("tone.wav", -1, 255, right, 100, 5000, 0, kSoundPlayLoop);
    ASSERT_NE(sound, 0u);
    Level level = Run(10, 5);
    EXPECT_GT(level.right, 2 * level.left);

    // Straight ahead at the minimum distance and at ten times it: 1/10 of the level.
    const float near[3] = {0, 100, 0};
    const float far[3] = {0, 1000, 0};
    Sound_Set3DPosition(sound, near);
    Level atMin = Run(10, 5);
    Sound_Set3DPosition(sound, far);
    Level atTen = Run(10, 5);
    EXPECT_NEAR(atTen.Both() / atMin.Both(), 0.1, 0.01);
    EXPECT_NEAR(atMin.left, atMin.right, 0.01);
}

TEST_F(SoundOpenAl, GroupsDuckingFadesRampsAndOcclusionLowerTheLevel) {
    const int sfx = Sound_FindGroup("SFX");
    SoundHandle sound = Sound_Play("tone.wav", sfx, 255, nullptr, 0, 0, 0, kSoundPlayLoop | kSoundPlayOccludable);
    ASSERT_NE(sound, 0u);
    const double full = Run(10, 5).Both();
    ASSERT_GT(full, 0.1);

    Sound_SetGroupVolumeFloat(sfx, 0.5f);
    EXPECT_NEAR(Run(10, 5).Both() / full, 0.5, 0.02);
    Sound_SetGroupVolumeFloat(sfx, 0.0f);
    EXPECT_LT(Run(10, 5).Both(), 0.001);
    Sound_SetGroupVolumeFloat(sfx, 1.0f);

    // Another sound asks for attention: this one ducks to 64/255 within a few frames.
    SoundHandle attention = Sound_Play("music.ogg", Sound_FindGroup("Ambient"), 0, nullptr, 0, 0, 0, kSoundPlayLoop);
    ASSERT_NE(attention, 0u);
    Sound_DuckOthers(attention, 64);
    EXPECT_NEAR(Run(20, 5).Both() / full, 64.0 / 255.0, 0.02);
    Sound_Stop(attention);
    EXPECT_NEAR(Run(30, 5).Both() / full, 1.0, 0.02);  // 8 levels a frame at 60 frames a second

    // A ramp on the group's volume, then released back.
    static const int owner = 0;
    RampRequest ramp{&owner, sfx, -1, -1, 0.25f, 0.1f, -1.0f, 0.1f, 0, nullptr};
    Sound_StartRamp(&ramp);
    EXPECT_NEAR(Run(20, 5).Both() / full, 0.25, 0.02);
    Sound_ReleaseRamps(&owner);
    EXPECT_NEAR(Run(20, 5).Both() / full, 1.0, 0.02);

    // Occlusion: partial lowers, full silences the direct sound.
    Sound_SetOcclusion(sound, 1, 0);
    const double partial = Run(10, 5).Both() / full;
    EXPECT_LT(partial, 0.4);
    EXPECT_GT(partial, 0.05);
    Sound_SetOcclusion(sound, 1, 1);
    EXPECT_LT(Run(10, 5).Both(), 0.001);
    Sound_SetOcclusion(sound, 0, 0);
    EXPECT_NEAR(Run(10, 5).Both() / full, 1.0, 0.02);

    // A fade to nothing that stops the sound at its end.
    Sound_Fade(sound, 0.2f, -1.0f, 0.0f, 1, 0, 0);
    Run(6, 1);
    const double halfway = Run(1, 1).Both() / full;
    EXPECT_GT(halfway, 0.2);
    EXPECT_LT(halfway, 0.8);
    Run(10, 1);
    EXPECT_EQ(Sound_GetVolume(sound), 0);  // stopped and released
    EXPECT_LT(Run(2, 1).Both(), 0.001);
}

TEST_F(SoundOpenAl, LoopPointsWrapAndOneShotsEnd) {
    SoundHandle loop = Sound_Play("tone.wav", -1, 255, nullptr, 0, 0, 0, kSoundPlayLoop);
    ASSERT_NE(loop, 0u);
    Sound_SetLoopPoints(loop, 4800, 9599);
    uint32_t previous = 0;
    int wraps = 0;
    for (int i = 0; i < 60; ++i) {
        Run(1, 1);
        const uint32_t position = Sound_GetPositionPcm(loop);
        EXPECT_LT(position, 9600u);
        if (position < previous) {
            ++wraps;
            EXPECT_GE(position, 4800u);
        }
        previous = position;
        EXPECT_EQ(Sound_IsPlaying(loop), 1);
    }
    // A second of a 0.1 s loop.
    EXPECT_GE(wraps, 9);
    // Looping off: it plays to the end of the data and stops.
    Sound_SetLooping(loop, 0);
    Run(70, 1);
    EXPECT_EQ(Sound_IsPlaying(loop), 0);

    // The initial seek starts 0.9 s in: the rest ends within a few frames; auto-release frees it after.
    SoundHandle once = Sound_Play("tone.wav", -1, 255, nullptr, 0, 0, 43200, kSoundPlayAutoRelease);
    ASSERT_NE(once, 0u);
    EXPECT_GE(Sound_GetPositionPcm(once), 43200u);
    Run(12, 1);
    EXPECT_EQ(Sound_GetLength(once), 0u);
    EXPECT_EQ(Sound_GetPlayingList()->count, 1);
}

TEST_F(SoundOpenAl, BufferAndCustomSoundsPlayOnceUnpaused) {
    // A square wave of the caller's memory, 16-bit stereo.
    std::vector<int16_t> square(2 * 480);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 2) % 48 < 24 ? 8000 : -8000;
    SoundHandle buffer = Sound_PlayBuffer(square.data(), static_cast<uint32_t>(square.size() * 2), 255, 2, kRate, 1);
    ASSERT_NE(buffer, 0u);
    EXPECT_LT(Run(5, 2).Both(), 0.001);  // left paused
    Sound_SetPaused(buffer, 0);
    EXPECT_NEAR(Run(10, 5).Both(), 8000.0 / 32768.0, 0.02);
    Sound_Stop(buffer);

    // A custom stream: 8-bit mono filled by the callback, which gets the sound's id and data.
    struct Feed {
        SoundHandle sound = 0;
        int calls = 0;
    } fed;
    SoundHandle custom = Sound_PlayCustom(
        1,
        [](SoundHandle sound, void* data, void* pcm, uint32_t bytes) {
            auto* f = static_cast<Feed*>(data);
            f->sound = sound;
            ++f->calls;
            auto* out = static_cast<uint8_t*>(pcm);
            for (uint32_t i = 0; i < bytes; ++i)
                out[i] = (i / 24) % 2 ? 128 + 64 : 128 - 64;
        },
        &fed, 255, kRate, 0);
    ASSERT_NE(custom, 0u);
    Sound_SetPaused(custom, 0);
    const Level level = Run(30, 10);
    EXPECT_GT(level.Both(), 0.1);
    EXPECT_EQ(fed.sound, custom);
    EXPECT_GT(fed.calls, 2);
    EXPECT_EQ(Sound_IsPlaying(custom), 1);
}

// What a custom sound's callback asks of the layer, and on which of its calls (1: the first fill, while it starts).
struct SelfStopCase {
    const char* name;
    int onCall;
    void (*action)(SoundHandle self);
};

const SelfStopCase kSoundOpenAlSelfStopCases[] = {
    SelfStopCase{"StopWhileStarting", 1, [](SoundHandle self) { Sound_Stop(self); }},
    SelfStopCase{"StopWhilePlaying", 4, [](SoundHandle self) { Sound_Stop(self); }},
    SelfStopCase{"StopAllWhileStarting", 1, [](SoundHandle) { Sound_StopAll(); }},
    SelfStopCase{"StopAllWhilePlaying", 4, [](SoundHandle) { Sound_StopAll(); }},
    SelfStopCase{"ShutdownWhilePlaying", 4, [](SoundHandle) { Sound_Shutdown(); }}};

class SoundOpenAlSelfStopRow : public SoundOpenAl {
public:
    void WaitsUntilTheBackendLeavesTheCallback(const SelfStopCase& c) {
        struct Feed {
            const SelfStopCase* c;
            int calls = 0;
        } fed{&c};
        const SoundHandle custom = Sound_PlayCustom(
            1,
            [](SoundHandle sound, void* data, void* pcm, uint32_t bytes) {
                auto* f = static_cast<Feed*>(data);
                std::fill_n(static_cast<uint8_t*>(pcm), bytes, uint8_t(128 + 64));
                if (++f->calls == f->c->onCall)
                    f->c->action(sound);
            },
            &fed, 255, kRate, 0);
        if (c.onCall == 1) {
            EXPECT_EQ(custom, 0u);  // stopped before it was handed out
        } else {
            ASSERT_NE(custom, 0u);
            Sound_SetPaused(custom, 0);
        }
        std::vector<int16_t> out(static_cast<size_t>(kFrame) * 2);
        for (int f = 0; f < 30 && Sound_GetPlayingList(); ++f) {
            Sound_Update();
            if (Sound_GetPlayingList())
                audio::openal::RenderLoopback(out.data(), kFrame);
        }
        EXPECT_GE(fed.calls, c.onCall);
        EXPECT_EQ(Sound_IsPlaying(custom), 0);
        EXPECT_EQ(Sound_GetVolume(custom), 0);
        // The layer goes on (after a shutdown, once started again).
        if (!Sound_GetPlayingList()) {
            ASSERT_EQ(Sound_Init(), 1);
        }
        const SoundHandle wav = Sound_Play("tone.wav", -1, 255, nullptr, 0, 0, 0, 0);
        ASSERT_NE(wav, 0u);
        EXPECT_GT(Run(10, 5).Both(), 0.15);
    }
};

TEST(SoundOpenAlSelfStop, WaitsUntilTheBackendLeavesTheCallback) {
    for (const SelfStopCase& c : kSoundOpenAlSelfStopCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<SoundOpenAlSelfStopRow>(
            [&](SoundOpenAlSelfStopRow& row) { row.WaitsUntilTheBackendLeavesTheCallback(c); });
    }
}

TEST_F(SoundOpenAl, ClockAndSharedSamples) {
    ASSERT_EQ(Sound_StartClock(5.0), 1);
    Run(60, 1);
    EXPECT_NEAR(Sound_GetClockTime(), 6.0, 0.2);
    ASSERT_EQ(Sound_Preload("tone.wav", 1, 0), 1);
    const float at[3] = {0, 100, 0};
    SoundHandle a = Sound_Play("tone.wav", -1, 255, at, 100, 1000, 0, 0);
    ASSERT_NE(a, 0u);
    Run(30, 1);
    SoundHandle b = Sound_Play("tone.wav", -1, 255, at, 100, 1000, 0, 0);
    ASSERT_NE(b, 0u);
    Run(6, 1);
    // Each channel has its own position on the shared sample: half a second apart.
    EXPECT_EQ(static_cast<double>(Sound_GetPositionPcm(a)) - Sound_GetPositionPcm(b), 24000.0);
    Sound_Stop(a);
    EXPECT_EQ(Sound_IsPlaying(b), 1);
    // Ten more seconds: the clock's loop wraps once. OpenAL steps its 1 kHz source at a fixed-point rate a few
    // parts in a thousand slow, hence the margin.
    Run(600, 1);
    EXPECT_NEAR(Sound_GetClockTime(), 5.0 + 696 / 60.0, 0.08);
}

// An echo named by the effects file is heard through OpenAL's EFX: the one-second tone comes back 0.2 s after it
// ended, and not once the effect is bypassed.
TEST_F(SoundOpenAl, AnEffectsFileEchoIsHeardAfterTheSound) {
    effects_tools::EffectsFile effects;
    effects.groups = {{-1, "Canyon", 0, 1.0f, {{6, 0, {{0, 200.0f}, {1, 0.0f}}}}}};
    const std::vector<uint8_t> bytes = effects_tools::WriteEffectsFile(effects);
    ASSERT_EQ(VF_AddBuffer(dir_, bytes.data(), static_cast<uint32_t>(bytes.size()), "canyon._es", 0), VF_OK);
    Sound_LoadEffects("canyon._es", nullptr);
    const int canyon = Sound_FindGroup("Canyon");
    ASSERT_EQ(canyon, 0);
    double after[2] = {};
    for (int bypass = 0; bypass < 2; ++bypass) {
        ChannelGroupRecord* record = Sound_GetGroupRecord(canyon);
        ASSERT_NE(record, nullptr);
        static_cast<EffectRecord*>(record->effects->head->data)->dsp->SetBypass(bypass != 0);
        ASSERT_NE(Sound_Play("tone.wav", canyon, 255, nullptr, 0, 0, 0, 0), 0u);
        // From 1.05 to 1.15 s: the tone has ended, its echo plays.
        after[bypass] = Run(69, 6).Both();
        Run(60, 1);
    }
    EXPECT_GT(after[0], 0.05);
    EXPECT_LT(after[1], 0.001);
}

}  // namespace
