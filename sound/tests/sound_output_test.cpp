// Tests of the sound output layer on the recording backend: start-up, starting and stopping sounds, ids, shared
// samples, the controls, 3D values and the audio clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "platform/audio/record/record_backend.h"
#include "sound/sound.h"
#include "sound/tests/sound_test_util.h"

namespace {

using namespace sound_test;
namespace rec = audio::record;

using SoundOutput = RecordFixture;

TEST_F(SoundOutput, StartUpCallsTheLibraryInOrder) {
    // The recorder's machine is set up before Sound_Init because the driver caps are read during
    // it, as the System_GetDriverCaps entry below shows. The reverb answer checked at the end
    // comes after that start.
    rec::GetMachine().caps = audio::kCapsEmulated | 0x100;
    ASSERT_EQ(Sound_Init(), 1);
    const std::vector<std::string> expected = {
        "System_Create",
        "System_GetVersion",
        "System_GetNumDrivers",
        "System_GetDriverCaps 0",
        "System_SetSpeakerMode 6",
        "System_SetDSPBufferSize 1024 10",
        "System_SetStreamBufferSize 32768 8",
        "System_Init 256 8 null",
        "System_Set3DSettings 1 1 1",
        "System_SetFileSystem 2048",
    };
    // The whole log is compared, so an extra, missing or reordered library call fails here, as
    // does a changed argument.
    EXPECT_EQ(rec::GetLog(), expected);
    EXPECT_EQ(Sound_IsVersionSupported(), 1);
    EXPECT_EQ(Sound_HasHardwareReverb(), 1);
}

TEST_F(SoundOutput, AnotherVersionLeavesTheLayerOff) {
    rec::GetMachine().version = 0x42607;
    EXPECT_EQ(Sound_Init(), 0);
    EXPECT_EQ(Sound_IsVersionSupported(), 0);
    const float at[3] = {1, 2, 3};
    // A play on a layer that is off returns 0. That 0 is then used as the handle below, so the
    // getters are checked for their no-sound answers: position 0, priority 128, not playing, yet
    // virtual.
    SoundHandle sound = Sound_Play("a.wav", -1, 255, at, 100, 5000, 0, 0);
    EXPECT_EQ(sound, 0u);
    EXPECT_EQ(Sound_GetPosition(sound), 0u);
    EXPECT_EQ(Sound_GetPriority(sound), 128);
    // Harmless while off.
    Sound_Update();
    Sound_StopAll();
    Sound_SetGroupVolume(0, 10);
    EXPECT_EQ(Sound_GetGroupCount(), 0);
    EXPECT_EQ(Sound_IsPlaying(sound), 0);
    EXPECT_EQ(Sound_IsVirtual(sound), 1);
}

TEST_F(SoundOutput, InitRetriesInStereoOnce) {
    rec::Fail("System_Init", audio::kErrOutputCreateBuffer);
    ASSERT_EQ(Sound_Init(), 1);
    // One entry is the failed call and one the retry. The first attempt asks for speaker mode 6,
    // so the text with mode 2 can come from the retry alone.
    EXPECT_EQ(rec::LogTexts("System_Init").size(), 2u);
    EXPECT_EQ(rec::LogTexts("System_SetSpeakerMode 2").size(), 1u);
    Sound_Shutdown();

    // A second 58, or another failure, ends the start.
    rec::Fail("System_Init", audio::kErrOutputCreateBuffer, 2);
    // The count of 2 makes the retry fail as well, which uses up both prepared failures before the
    // next case.
    EXPECT_EQ(Sound_Init(), 0);
    rec::Fail("System_Init", audio::kErrNoDriver);
    // Just one failure is prepared here. A retry would have succeeded, so the 0 shows that this
    // error ends the start at once.
    EXPECT_EQ(Sound_Init(), 0);
    // The prepared failure is used up, and a start works again after failed ones without a
    // Sound_Shutdown between them.
    EXPECT_EQ(Sound_Init(), 1);
}

TEST_F(SoundOutput, PlaySetsEverythingUpBeforeUnpausing) {
    Start();
    const float at[3] = {100, 200, 300};
    SoundHandle sound =
        Sound_Play("a.wav", 0, 255, at, 100, 5000, 1234, kSoundPlayLoop | kSoundPlayOccludable | kSoundPlayOccluded);
    ASSERT_NE(sound, 0u);
    const std::vector<std::string>& log = rec::GetLog();
    // Guards front() and back() below, which are undefined on an empty vector.
    ASSERT_FALSE(log.empty());
    // Mode: loop normal, 3D, software mixing, low memory, ignore tags, MPEG search.
    EXPECT_EQ(log.front().rfind("System_CreateStream " + PathOf("a.wav") +
                                    " mode=0xa008052 cbsize=112 length=0 channels=0 "
                                    "frequency=0 format=0 decode=48000 seek=1234/2",
                                0),
              0u)
        << log.front();
    const std::string ch = ChannelName(sound);
    // Keeps just the call name, the text before the first space, so that the order is checked
    // apart from the arguments.
    std::vector<std::string> order;
    for (const std::string& line : log)
        order.push_back(line.substr(0, line.find(' ')));
    const std::vector<std::string> expected = {
        "System_CreateStream",         "Sound_GetLength",         "System_PlaySound",
        "Channel_SetUserData",         "Channel_SetCallback",     "Channel_SetVolume",
        "Channel_Set3DMinMaxDistance", "Channel_Set3DAttributes", "Channel_SetChannelGroup",
        "Channel_Set3DOcclusion",      "Channel_SetPaused",
    };
    EXPECT_EQ(order, expected);
    // The sound is released from pause by the very last call, after volume, distances, position,
    // group and occlusion are in place, so it is never heard with half its settings.
    EXPECT_EQ(log.back(), "Channel_SetPaused " + ch + " 0");
    // Positions reach the library in metres with y and z swapped; the far limit is fixed.
    EXPECT_EQ(Lines("Channel_Set3DAttributes")[0], "Channel_Set3DAttributes " + ch + " (1,3,2) (0,0,0)");
    // The near distance is divided by 100 like the positions, 100 becoming 1. The caller's far
    // distance of 5000 does not reach the library, but the getter below still returns it.
    EXPECT_EQ(Lines("Channel_Set3DMinMaxDistance")[0], "Channel_Set3DMinMaxDistance " + ch + " 1 10000");
    EXPECT_EQ(Sound_Get3DMinDistance(sound), 100.0f);
    EXPECT_EQ(Sound_Get3DMaxDistance(sound), 5000.0f);
    EXPECT_EQ(Lines("Channel_Set3DOcclusion")[0], "Channel_Set3DOcclusion " + ch + " 0.65 0.65");
    // The 3D flag was not passed in; it follows from giving a position. The comparison is exact,
    // so the loop request must not show up among these flags.
    EXPECT_EQ(Sound_GetFlags(sound), kSoundFlag3D | kSoundFlagOccludable | kSoundFlagOccluded);
    float back[3];
    ASSERT_EQ(Sound_Get3DPosition(sound, back), 1);
    // The getter answers in the caller's units and axis order. The library was given 2 as its
    // third value, from y = 200, while the caller gets back its own z of 300.
    EXPECT_EQ(back[2], 300.0f);
}

TEST_F(SoundOutput, TwoDimensionalOneShotMode) {
    Start();
    // Has to come before the play, since the mixing choice is part of the mode given when the
    // stream is created.
    Sound_SetHardwareMixing(1);
    // Against the looping 3D software play, whose mode ends in 0x52 = 0x40 + 0x10 + 0x2, this one
    // ends in 0x29 = 0x20 + 0x8 + 0x1: hardware for software, 2D for 3D, loop off for loop normal.
    // The higher bits are the same.
    ASSERT_NE(Sound_Play("b.ogg", -1, 128, nullptr, 0, 0, 0, 0), 0u);
    // Loop off, 2D, hardware mixing; no initial seek.
    EXPECT_EQ(rec::GetLog().front().rfind("System_CreateStream " + PathOf("b.ogg") + " mode=0xa008029 ", 0), 0u)
        << rec::GetLog()[0];
    EXPECT_NE(rec::GetLog().front().find("seek=0/0"), std::string::npos);
    // Group -1 means no group, so no group call is made, whereas group 0 in the test above made
    // one.
    EXPECT_TRUE(Lines("Channel_SetChannelGroup").empty());
    EXPECT_TRUE(Lines("Channel_Set3DAttributes").empty());
}

TEST_F(SoundOutput, VolumeAndListenerValues) {
    Start();
    SoundHandle sound = Sound_Play("a.wav", -1, 51, nullptr, 0, 0, 0, 0);
    // Volumes run from 0 to 255 in the layer and from 0 to 1 in the library: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(ChannelVolume(sound), 0.2f);
    EXPECT_EQ(Sound_GetVolume(sound), 51);
    const double position[3] = {100, 200, 300};
    const float velocity[3] = {10, 20, 30};
    Sound_SetListener(position, velocity);
    // Velocity is converted like position, divided by 100 with y and z swapped: (10, 20, 30)
    // becomes (0.1, 0.3, 0.2). The last two vectors are the start orientation, forward then up.
    EXPECT_EQ(rec::LogTexts("System_Set3DListenerAttributes").back(),
              "System_Set3DListenerAttributes 0 (1,3,2) (0.1,0.3,0.2) (0,0,1) (0,1,0)");
    Sound_SetBaseFrequency(sound, 22050);
    Sound_SetFrequencyOffset(sound, 50);
    // The offset is added to the base, 22050 + 50 = 22100. The base keeps its own value, and the
    // default frequency is changed by neither call.
    EXPECT_EQ(Sound_GetFrequency(sound), 22100);
    EXPECT_EQ(Sound_GetBaseFrequency(sound), 22050);
    EXPECT_EQ(Sound_GetDefaultFrequency(sound), 44100);
}

// The listener's orientation is the layer's own: a layer started again listens along the start orientation, not along
// what the last session set.
TEST_F(SoundOutput, AStartedLayerListensAlongTheStartOrientation) {
    Start();
    const float forward[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    // Sound_SetListener takes no orientation, so the one in its log line is what the layer has
    // stored. Directions have y and z swapped but are not scaled: up (0, 1, 0) arrives as (0, 0,
    // 1).
    Sound_SetListenerOrientation(forward, up);
    const double position[3] = {0, 0, 0};
    const float velocity[3] = {0, 0, 0};
    Sound_SetListener(position, velocity);
    EXPECT_EQ(rec::LogTexts("System_Set3DListenerAttributes").back(),
              "System_Set3DListenerAttributes 0 (0,0,0) (0,0,0) (1,0,0) (0,0,1)");
    Sound_Shutdown();
    Start();
    // Position and velocity are the same as before the restart, so a difference in the logged line
    // can come from the orientation alone.
    Sound_SetListener(position, velocity);
    EXPECT_EQ(rec::LogTexts("System_Set3DListenerAttributes").back(),
              "System_Set3DListenerAttributes 0 (0,0,0) (0,0,0) (0,0,1) (0,1,0)");
}

TEST_F(SoundOutput, RefusesAt256ChannelsAndRecovers) {
    Start();
    // The playing count is dictated to the layer here, so the limit is reached without starting
    // any sounds. The next test reaches it with real ones.
    rec::GetMachine().channelsPlaying = 256;
    EXPECT_EQ(Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, kSoundPlayLoop), 0u);
    EXPECT_EQ(Sound_PlayCustom(
                  1, [](SoundHandle, void*, void*, uint32_t) {}, nullptr, 255, 8000, 1),
              0u);
    // The refusal comes before a stream is opened, so there is nothing to undo.
    EXPECT_TRUE(rec::LogTexts("System_CreateStream").empty());
    rec::GetMachine().channelsPlaying = 255;
    EXPECT_NE(Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, kSoundPlayLoop), 0u);
}

TEST_F(SoundOutput, RealChannelCountRefusesThe257th) {
    Start();
    std::vector<SoundHandle> sounds;
    for (int i = 0; i < 256; ++i)
        sounds.push_back(Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, 0));
    EXPECT_NE(sounds.back(), 0u);
    EXPECT_EQ(Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, 0), 0u);
    // Stopping one sound brings the count from 256 down to 255, which makes room for exactly one
    // more.
    Sound_Stop(sounds[7]);
    EXPECT_NE(Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, 0), 0u);
}

TEST_F(SoundOutput, FailuresLeaveNothingBehind) {
    Start();
    rec::Fail("System_CreateStream", audio::kErrFileNotFound);
    EXPECT_EQ(Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, 0), 0u);
    // Here the stream is created and only playing it fails, so the layer already owns a library
    // sound that it must give back.
    rec::Fail("System_PlaySound", audio::kErrInvalidHandle);
    EXPECT_EQ(Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, 0), 0u);
    // One release covers both failures: the failed creation had nothing to release, the failed
    // play had one sound.
    EXPECT_EQ(rec::LogTexts("Sound_Release").size(), 1u);
    EXPECT_EQ(Sound_GetPlayingList()->count, 0);
    EXPECT_EQ(Sound_Play(nullptr, -1, 255, nullptr, 0, 0, 0, 0), 0u);
}

TEST_F(SoundOutput, SharedSampleLivesWhileReferenced) {
    Start();
    ASSERT_EQ(Sound_Preload("s.wav", 0, 0), 1);
    EXPECT_EQ(rec::LogTexts("System_CreateSound " + PathOf("s.wav") + " mode=0x149").size(), 1u);
    SoundHandle a = Sound_Play("s.wav", -1, 255, nullptr, 0, 0, 0, 0);
    SoundHandle b = Sound_Play("s.wav", -1, 255, nullptr, 0, 0, 0, 0);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_TRUE(rec::LogTexts("System_CreateStream").empty());
    EXPECT_EQ(rec::GetChannelState(Sound_GetChannel(a)).sound, rec::GetChannelState(Sound_GetChannel(b)).sound);
    int32_t references = 0;
    ASSERT_EQ(V3D_ListFind("s.wav", Sound_GetSampleList(), &references, nullptr), 1);
    // One reference is held by the preload and one by each of the two playing sounds.
    EXPECT_EQ(references, 3);

    audio::Channel* channelB = Sound_GetChannel(b);
    Sound_Stop(a);
    EXPECT_TRUE(rec::IsChannelLive(channelB));
    // Drops the preload's reference. The count goes 3, 2 after stopping a, 1 here, so b still
    // keeps the sample alive, and stopping b releases it.
    Sound_Unload("s.wav");
    EXPECT_TRUE(rec::LogTexts("Sound_Release").empty());
    EXPECT_TRUE(rec::IsChannelLive(channelB));
    Sound_Stop(b);
    EXPECT_EQ(rec::LogTexts("Sound_Release").size(), 1u);
    EXPECT_EQ(Sound_GetSampleList()->count, 0);
}

TEST_F(SoundOutput, AutoReleaseOneUpdateAfterTheEnd) {
    Start();
    SoundHandle once = Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, kSoundPlayAutoRelease);
    SoundHandle kept = Sound_Play("b.wav", -1, 255, nullptr, 0, 0, 0, 0);
    Sound_DuckOthers(once, 64);
    // A position short of the end, so that the final check can tell the stored length, 1000, from
    // the last position seen, 400.
    rec::SetChannelPosition(Sound_GetChannel(kept), 400);
    EXPECT_EQ(Sound_IsPlaying(kept), 1);
    rec::EndChannel(Sound_GetChannel(once));
    rec::EndChannel(Sound_GetChannel(kept));
    Sound_Update();
    // Released: the id resolves to nothing, and its duck exemption went with it.
    EXPECT_EQ(Sound_GetLength(once), 0u);
    EXPECT_EQ(Sound_GetVolume(once), 0);
    EXPECT_EQ(Sound_GetPlayingList()->count, 1);
    // The first update released the sound; the duck target is checked after one more, when it must
    // be back at full volume, 255.
    Sound_Update();
    EXPECT_EQ(Sound_GetDuckTarget(), 255);
    // Without the flag it stays, no longer playing; its channel is dead, so the position is the stored length.
    EXPECT_EQ(Sound_IsPlaying(kept), 0);
    EXPECT_EQ(Sound_GetLength(kept), 1000u);
    EXPECT_EQ(Sound_GetPosition(kept), 1000u);
}

TEST_F(SoundOutput, StaleIdsActAsNone) {
    Start();
    SoundHandle first = Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, 0);
    Sound_Stop(first);
    SoundHandle second = Sound_Play("a.wav", -1, 100, nullptr, 0, 0, 0, 0);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    // With the log emptied, the calls below on the stale id must not reach the library at all.
    rec::ClearLog();
    Sound_SetVolume(first, 10);
    Sound_Stop(first);
    Sound_Fade(first, 1.0f, 1.0f, 0.0f, 1, 0, 0);
    EXPECT_TRUE(rec::GetLog().empty());
    // If the id were matched by its slot alone, the volume would now be 10, or 0 after the stop.
    EXPECT_EQ(Sound_GetVolume(second), 100);
    EXPECT_EQ(Sound_FindFade(first), nullptr);

    // Every kind of release retires the id: stop-all and shutdown too.
    Sound_StopAll();
    // 0 is the answer for an id that names nothing; this sound was playing at 100 until the stop.
    EXPECT_EQ(Sound_GetVolume(second), 0);
    SoundHandle third = Sound_Play("a.wav", -1, 100, nullptr, 0, 0, 0, 0);
    Sound_Shutdown();
    ASSERT_EQ(Sound_Init(), 1);
    EXPECT_EQ(Sound_GetVolume(third), 0);
    EXPECT_EQ(Sound_GetLength(third), 0u);
}

TEST_F(SoundOutput, StaleIdNeverNamesALaterSound) {
    Start();
    const int16_t pcm[64] = {};
    auto play = [&](int volume) { return Sound_PlayBuffer(pcm, sizeof pcm, volume, 1, 22050, 1); };
    const SoundHandle first = play(255);
    ASSERT_NE(first, 0u);
    Sound_Stop(first);
    // Every later sound takes the same freed slot, far more often than its 16-bit generation can count.
    SoundHandle last = 0;
    // A 16-bit generation has 65,536 values, so 70,000 plays go 4,464 past a full round. An id
    // made from slot and generation alone would come back to the first one on the way.
    for (int i = 0; i < 70000; ++i) {
        last = play(100);
        ASSERT_NE(last, 0u) << i;
        ASSERT_NE(last, first) << i;
        // Leaves the last sound playing, since the checks after the loop need a live one.
        if (i + 1 == 70000)
            break;
        Sound_Stop(last);
        // The restart also means that ids must not begin again after a shutdown, or an early id
        // would soon return.
        if (i % 250 == 249) {  // a fresh recorder now and then: it keeps every channel it ever made
            Sound_Shutdown();
            rec::Reset();
            ASSERT_EQ(Sound_Init(), 1);
        }
    }
    // Were the old id to match the slot's present owner, this would stop it and the volume below
    // would read 0 instead of 100.
    Sound_Stop(first);
    EXPECT_EQ(Sound_GetVolume(last), 100);
}

TEST_F(SoundOutput, LoopingControls) {
    Start();
    SoundHandle sound = Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, kSoundPlayLoop);
    audio::Channel* channel = Sound_GetChannel(sound);
    EXPECT_EQ(Sound_IsLoopingForever(sound), 1);
    EXPECT_EQ(Sound_IsPlaying(sound), 1);
    // Close to the loop end (within 32768 bytes) the position is set again after the count changes.
    rec::SetChannelPosition(channel, 900);
    // Emptied after the position is set, so that a position call found below can only come from
    // Sound_SetLooping.
    rec::ClearLog();
    Sound_SetLooping(sound, 0);
    EXPECT_EQ(Lines("Channel_SetLoopCount")[0], "Channel_SetLoopCount " + ChannelName(sound) + " 0");
    EXPECT_EQ(Lines("Channel_SetPosition").size(), 1u);
    EXPECT_EQ(Sound_IsLoopingForever(sound), 0);
    // Far from it, not.
    rec::SetChannelPosition(channel, 0);
    rec::ClearLog();
    Sound_SetLooping(sound, 1);
    EXPECT_TRUE(Lines("Channel_SetPosition").empty());
    Sound_SetLoopPoints(sound, 100, 200);
    EXPECT_EQ(Lines("Channel_SetLoopPoints")[0],
              "Channel_SetLoopPoints " + ChannelName(sound) + " 100 unit=2 200 unit=2");
}

TEST_F(SoundOutput, VirtualVoiceFlag) {
    Start();
    SoundHandle sound = Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(Sound_IsVirtual(sound), 0);
    // The recorder's state is changed behind the layer's back, and an update runs before each
    // question so that the layer can pick it up.
    rec::SetVirtual(Sound_GetChannel(sound), true);
    Sound_Update();
    EXPECT_EQ(Sound_IsVirtual(sound), 1);
    rec::SetVirtual(Sound_GetChannel(sound), false);
    Sound_Update();
    EXPECT_EQ(Sound_IsVirtual(sound), 0);
}

TEST_F(SoundOutput, BufferAndCustomSoundsStartPaused) {
    Start();
    // Eight 16-bit samples are 16 bytes, the length in the log line; with 2 channels that is four
    // frames.
    static const int16_t pcm[8] = {};
    SoundHandle buffer = Sound_PlayBuffer(pcm, sizeof pcm, 255, 2, 22050, 1);
    ASSERT_NE(buffer, 0u);
    EXPECT_NE(rec::LogTexts("System_CreateSound memory mode=0x10001042 cbsize=112 length=16 channels=2 "
                            "frequency=22050 format=2")
                  .size(),
              0u);
    // Sound_Play ends by unpausing, but buffer and custom sounds wait for the caller's
    // Sound_SetPaused.
    EXPECT_EQ(Sound_GetPaused(buffer), 1);
    EXPECT_EQ(Sound_IsLoopingForever(buffer), 1);

    // The callback is a lambda without captures, so it reports through the data pointer. This
    // object must therefore outlive the updates that can call it.
    struct Seen {
        SoundHandle sound = 0;
        uint32_t bytes = 0;
        int calls = 0;
    } seen;
    SoundHandle custom = Sound_PlayCustom(
        1,
        [](SoundHandle sound, void* data, void*, uint32_t bytes) {
            auto* s = static_cast<Seen*>(data);
            s->sound = sound;
            s->bytes = bytes;
            ++s->calls;
        },
        &seen, 255, 8000, 1);
    ASSERT_NE(custom, 0u);
    // 4096 frames of 16-bit mono; raw, user-created stream, loop normal.
    EXPECT_EQ(rec::LogTexts("System_CreateSound user mode=0x14c2 cbsize=112 length=8192 channels=1 frequency=8000 "
                            "format=2 decode=0")
                  .size(),
              1u);
    Sound_Update();
    EXPECT_EQ(seen.calls, 0);  // paused
    Sound_SetPaused(custom, 0);
    Sound_Update();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.sound, custom);
    // One call asks for the whole buffer: 4096 frames of 2 bytes each.
    EXPECT_EQ(seen.bytes, 8192u);
    int32_t value = 0;
    EXPECT_EQ(V3D_ListIndexOf(Sound_GetPlayingList(), "custom", nullptr), 1);
    EXPECT_EQ(V3D_ListIndexOf(Sound_GetPlayingList(), "buffer", nullptr), 0);
    (void)value;
}

TEST_F(SoundOutput, ClockIsContinuousAcrossTheLoop) {
    Start();
    ASSERT_EQ(Sound_StartClock(100.0), 1);
    EXPECT_EQ(rec::LogTexts("System_CreateSound memory mode=0x8001802 cbsize=112 length=10000 channels=1 "
                            "frequency=1000 format=1")
                  .size(),
              1u);
    // Strips the call name and compares the rest. The point lies at 5000, the middle of the
    // 10,000-byte loop.
    EXPECT_EQ(
        rec::LogTexts("Sound_AddSyncPoint").back().substr(rec::LogTexts("Sound_AddSyncPoint").back().find(' ') + 1),
        "snd" + std::to_string(rec::IdOf(rec::GetChannelState(rec::LastChannel()).sound)) + " 5000 unit=2 loop");
    // Taken right after the clock starts, while its channel is still the newest one.
    audio::Channel* clock = rec::LastChannel();
    // Positions in bytes of the 1 kHz 8-bit loop are milliseconds.
    const struct {
        uint32_t ms;
        bool syncBefore;
        double expected;
    } steps[] = {
        {1000, false, 101.0}, {4999, false, 104.999}, {6000, true, 106.0},  {9999, false, 109.999},
        {10, false, 110.01},  {5500, true, 115.5},    {9000, false, 119.0}, {200, false, 120.2},
    };
    // Time is the start, plus 10 s for each finished pass, plus the position. In the first half
    // the finished passes equal the sync points seen; in the second half they are one fewer, as
    // this pass's own point has been counted. So 10 ms after one point gives 100 + 10 + 0.01, and
    // 5500 ms after two gives 100 + 10 + 5.5.
    for (const auto& step : steps) {
        if (step.syncBefore) {
            // The crossing is delivered and an update run before the position moves past the
            // middle, the order in which playback would bring them.
            rec::FireSync(clock);
            Sound_Update();
        }
        rec::SetChannelPosition(clock, step.ms);
        // The tolerance needs double precision throughout: neighbouring floats near 110 are about
        // 0.000008 apart.
        EXPECT_NEAR(Sound_GetClockTime(), step.expected, 1e-9) << step.ms;
    }
    // The crossing at the loop's middle reached before the time was read in the second half still belongs to the
    // pass of the first half.
    EXPECT_EQ(Sound_StartClock(0.0), 1);
    Sound_StopClock();
    EXPECT_EQ(Sound_IsClockRunning(), 0);
    EXPECT_EQ(Sound_GetClockTime(), 0.0);
}

}  // namespace
