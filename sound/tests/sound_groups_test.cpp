// Tests of channel groups from writer-built effects files, the silence test, effects, parameter sets and ramps, and
// the reverb presets, on the recording backend.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/list.h"
#include "platform/audio/record/record_backend.h"
#include "sound/sound.h"
#include "sound/tests/sound_test_util.h"
#include "tools/effects_file_writer.h"

namespace {

using namespace sound_test;
namespace rec = audio::record;
using effects_tools::EffectsFile;
using effects_tools::EffectSpec;
using effects_tools::GroupSpec;

class SoundGroups : public RecordFixture {
protected:
    void Load(const EffectsFile& file) { LoadBytes(effects_tools::WriteEffectsFile(file)); }
    void LoadBytes(const std::vector<uint8_t>& bytes) {
        const std::string path = temp_.Write("effects._es", std::string(bytes.begin(), bytes.end()));
        Sound_LoadEffects(path.c_str(), nullptr);
    }
    static std::string Grp(audio::ChannelGroup* group) { return "grp" + std::to_string(rec::IdOf(group)); }
    // The last value the library got for a DSP parameter.
    static float LastParameter(audio::Dsp* dsp, int index) {
        const std::string prefix =
            "DSP_SetParameter dsp" + std::to_string(rec::IdOf(dsp)) + " " + std::to_string(index) + " ";
        std::vector<std::string> lines = rec::LogTexts(prefix);
        return lines.empty() ? -12345.0f : std::stof(lines.back().substr(prefix.size()));
    }
    static EffectRecord* FirstEffect(int group) {
        ChannelGroupRecord* record = Sound_GetGroupRecord(group);
        return record && record->effects->head ? static_cast<EffectRecord*>(record->effects->head->data) : nullptr;
    }
};

GroupSpec Group(int parent, const char* name, float volume = 1.0f, std::vector<EffectSpec> effects = {}) {
    GroupSpec g;
    g.parent = parent;
    g.name = name;
    g.volume = volume;
    g.effects = std::move(effects);
    return g;
}

TEST_F(SoundGroups, ParentsOwnIndexAndLaterIndexesMeanTheMaster) {
    Start();
    EffectsFile file;
    file.groups = {Group(-1, "SFX"), Group(1, "Music", 0.5f), Group(0, "Steps"), Group(7, "UI")};
    file.groups[2].flags = 3;
    Load(file);
    ASSERT_EQ(Sound_GetGroupCount(), 4);
    audio::ChannelGroup* master = Sound_GetGroup(-1);
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(Sound_GetGroup(99), master);
    EXPECT_EQ(rec::GroupParent(Sound_GetGroup(0)), master);
    EXPECT_EQ(rec::GroupParent(Sound_GetGroup(1)), master);
    EXPECT_EQ(rec::GroupParent(Sound_GetGroup(2)), Sound_GetGroup(0));
    EXPECT_EQ(rec::GroupParent(Sound_GetGroup(3)), master);
    EXPECT_EQ(Sound_GetGroupRecord(1)->parentIndex, 1);
    EXPECT_EQ(Sound_FindGroup("music"), 1);
    EXPECT_EQ(Sound_FindGroup("Speech"), -1);
    EXPECT_EQ(Sound_GetGroupFlag(2), 1);
    EXPECT_EQ(Sound_GetGroupVolume(1), 127);
    EXPECT_FLOAT_EQ(Sound_GetGroupVolumeFloat(1), 0.5f);
    Sound_SetGroupVolume(0, 51);
    EXPECT_FLOAT_EQ(rec::GroupVolume(Sound_GetGroup(0)), 0.2f);

    // A sound in a group, and the index found back from its channel.
    SoundHandle sound = Sound_Play("a.wav", 2, 255, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(Sound_GetHandleGroupIndex(sound), 2);
    SoundHandle past = Sound_Play("a.wav", 40, 255, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(Sound_GetHandleGroupIndex(past), -1);
    EXPECT_EQ(rec::GetChannelState(Sound_GetChannel(past)).group, master);
}

TEST_F(SoundGroups, SilenceFollowsOnlyEarlierParents) {
    Start();
    EffectsFile file;
    file.groups = {Group(-1, "Quiet", 0.001f), Group(0, "Half", 0.5f), Group(1, "Self", 1.0f),
                   Group(4, "Ahead", 1.0f),    Group(3, "Back", 1.0f), Group(1, "Deep", 1.0f)};
    Load(file);
    ASSERT_EQ(Sound_GetGroupCount(), 6);
    EXPECT_EQ(Sound_IsGroupSilent(0), 1);
    EXPECT_EQ(Sound_IsGroupSilent(1), 1);  // 0.5 under 0.001
    EXPECT_EQ(Sound_IsGroupSilent(5), 1);  // through two parents
    EXPECT_EQ(Sound_IsGroupSilent(3), 0);  // a later parent is the master: the walk ends
    EXPECT_EQ(Sound_IsGroupSilent(4), 0);  // 4 -> 3 -> (later) master
    EXPECT_EQ(Sound_IsGroupSilent(-1), 0);
    EXPECT_EQ(Sound_Play("a.wav", 1, 255, nullptr, 0, 0, 0, 0), 0u);
    EXPECT_NE(Sound_Play("a.wav", 1, 255, nullptr, 0, 0, 0, kSoundPlayLoop), 0u);
    // 1/512 itself is not silent.
    Sound_SetGroupVolumeFloat(0, 1.0f / 512.0f);
    EXPECT_EQ(Sound_IsGroupSilent(1), 0);
}

TEST_F(SoundGroups, AFailedGroupShiftsTheIndexes) {
    Start();
    EffectsFile file;
    file.groups = {Group(-1, "Lost", 1.0f, {EffectSpec{3, 0, {{0, 500.0f}}}}),
                   Group(-1, "Kept", 1.0f, {EffectSpec{6, 0, {{1, 0.25f}}}})};
    rec::Fail("System_CreateChannelGroup", audio::kErrMemory);
    Load(file);
    ASSERT_EQ(Sound_GetGroupCount(), 1);
    EXPECT_EQ(Sound_FindGroup("Kept"), 0);
    // The lost group's effect was read and dropped; the kept one's is in place.
    EXPECT_EQ(rec::LogTexts("System_CreateDSPByType").size(), 1u);
    ASSERT_NE(FirstEffect(0), nullptr);
    EXPECT_EQ(FirstEffect(0)->type, 6);
    EXPECT_FLOAT_EQ(LastParameter(FirstEffect(0)->dsp, 1), 0.25f);
}

TEST_F(SoundGroups, EffectsOscillatorsPluginsAndBadTypes) {
    Start();
    EffectsFile file;
    for (int i = 0; i < 18; ++i)
        file.plugins.push_back(i == 3 ? "" : "plug" + std::to_string(i));
    file.groups = {Group(-1, "Fx", 1.0f,
                         {EffectSpec{2, 1, {{1, 440.0f}, {-1, 0.3f}}}, EffectSpec{13, 1, {}}, EffectSpec{201, 0, {}},
                          EffectSpec{216, 0, {{0, 1.0f}}}, EffectSpec{203, 0, {}}, EffectSpec{-5, 0, {}}})};
    Load(file);
    // 16 slots; the empty name is skipped, names past the slots are read and ignored.
    EXPECT_EQ(rec::LogTexts("System_LoadPlugin").size(), 15u);
    ASSERT_EQ(Sound_GetGroupCount(), 1);
    ChannelGroupRecord* group = Sound_GetGroupRecord(0);
    // Oscillator, reverb, plugin slot 1; types 216 (no slot), 203 (empty slot) and -5 fail like a failed DSP.
    ASSERT_EQ(group->effects->count, 3);
    EffectRecord* oscillator = FirstEffect(0);
    ASSERT_NE(oscillator->oscillatorChannel, nullptr);
    const std::string ch = "ch" + std::to_string(rec::IdOf(oscillator->oscillatorChannel));
    const std::string dsp = "dsp" + std::to_string(rec::IdOf(oscillator->dsp));
    const std::vector<std::string> expected = {"Channel_SetChannelGroup " + ch + " " + Grp(group->group),
                                               "DSP_SetActive " + dsp + " 0", "DSP_SetParameter " + dsp + " 1 440",
                                               "Channel_SetVolume " + ch + " 0.3", "Channel_SetPaused " + ch + " 0"};
    std::vector<std::string> got;
    for (const std::string& line : rec::GetLog())
        if (line.find(ch) != std::string::npos || line.find(dsp + " ") != std::string::npos)
            if (line.rfind("System_", 0) != 0)
                got.push_back(line);
    EXPECT_EQ(got, expected);
    auto* reverb = static_cast<EffectRecord*>(group->effects->head->next->data);
    EXPECT_EQ(rec::LogTexts("DSP_SetBypass dsp" + std::to_string(rec::IdOf(reverb->dsp)) + " 1").size(), 1u);
    EXPECT_EQ(rec::LogTexts("System_CreateDSPByPlugin").size(), 1u);

    // A reload releases the groups (effects first) and the plugins.
    rec::ClearLog();
    Load(EffectsFile{});
    EXPECT_EQ(Sound_GetGroupCount(), 0);
    EXPECT_EQ(rec::LogTexts("System_UnloadPlugin").size(), 15u);
    EXPECT_EQ(rec::LogTexts("DSP_Release").size(), 3u);
    EXPECT_EQ(rec::LogTexts("ChannelGroup_Release").size(), 1u);
}

TEST_F(SoundGroups, VersionsAndTruncations) {
    Start();
    EffectsFile file;
    file.plugins = {"p"};
    file.groups = {Group(-1, "A", 1.0f, {EffectSpec{18, 0, {{0, 1.0f}, {1, 2.0f}}}}), Group(0, "B")};
    file.columns = {0, 1};
    file.rows = {{0, 1.0f, 1.0f, {3.0f, 4.0f}}, {1, 1.0f, 1.0f, {5.0f, 6.0f}}};
    const std::vector<uint8_t> full = effects_tools::WriteEffectsFile(file);
    LoadBytes(full);
    EXPECT_EQ(Sound_GetGroupCount(), 2);

    // Every cut of the file loads what came before the cut and stops with the record cut short.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        LoadBytes(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(cut)));
        EXPECT_LE(Sound_GetGroupCount(), 2) << cut;
        Sound_ApplyParameterSet(1);
        Sound_ApplyParameterSet(-1);
        Sound_Update();
    }

    // Version 1: groups until the file ends, no table; another version loads nothing.
    file.version = 1;
    LoadBytes(effects_tools::WriteEffectsFile(file));
    EXPECT_EQ(Sound_GetGroupCount(), 2);
    file.version = 3;
    LoadBytes(effects_tools::WriteEffectsFile(file));
    EXPECT_EQ(Sound_GetGroupCount(), 0);

    // Counts larger than the bytes left end the load without reading on.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"plugins", {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F}},
        {"groups", {2, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& b : bad) {
        LoadBytes(b.bytes);
        EXPECT_EQ(Sound_GetGroupCount(), 0) << b.name;
    }
    EffectsFile huge;
    huge.groups = {Group(-1, "A", 1.0f, {EffectSpec{18, 0, {}}})};
    std::vector<uint8_t> bytes = effects_tools::WriteEffectsFile(huge);
    // The effect's parameter count sits right before the 8-byte empty table.
    const size_t at = bytes.size() - 12;
    bytes[at] = 0xFF, bytes[at + 1] = 0xFF, bytes[at + 2] = 0xFF, bytes[at + 3] = 0x7F;
    rec::ClearLog();
    LoadBytes(bytes);
    EXPECT_EQ(Sound_GetGroupCount(), 1);
    EXPECT_EQ(rec::LogTexts("DSP_SetParameter").size(), 0u);

    // A table with 0 or 32 columns is ignored.
    for (int columns : {0, 32}) {
        file.version = 2;
        file.columnCount = columns;
        LoadBytes(effects_tools::WriteEffectsFile(file));
        EXPECT_EQ(Sound_GetGroupCount(), 2);
        Sound_ApplyParameterSet(0);
        EXPECT_EQ(Sound_GetRampCount(), 0);
    }
}

TEST_F(SoundGroups, ParameterSetRowsRetargetAndRelease) {
    Start();
    Sound_SetFrameTime(0.25f);
    EffectsFile file;
    file.groups = {Group(-1, "Room", 1.0f, {EffectSpec{18, 1, {{0, -1000.0f}, {1, 0.5f}}}})};
    file.columns = {0, 1};
    for (int row = 0; row < 6; ++row)
        file.rows.push_back({row == 4 ? -1 : 0, 1.0f, 0.5f, {row * 100.0f, row * 0.1f}});
    Load(file);
    EffectRecord* reverb = FirstEffect(0);
    ASSERT_NE(reverb, nullptr);
    const std::string bypass = "DSP_SetBypass dsp" + std::to_string(rec::IdOf(reverb->dsp));
    EXPECT_EQ(rec::LogTexts(bypass).back(), bypass + " 1");

    Sound_ApplyParameterSet(3);
    EXPECT_EQ(Sound_GetRampCount(), 2);
    EXPECT_EQ(rec::LogTexts(bypass).back(), bypass + " 0");
    EXPECT_EQ(reverb->activeRamps, 2);
    Sound_Update();
    Sound_Update();
    EXPECT_FLOAT_EQ(LastParameter(reverb->dsp, 0), -350.0f);  // -1000 + 1300 x 0.5
    float value = 0;
    ASSERT_EQ(Sound_GetRampCurrent(18, 0, 1, &value), 1);
    EXPECT_FLOAT_EQ(value, 0.4f);

    // Row 5 retargets the same ramps from where they are.
    Sound_ApplyParameterSet(5);
    EXPECT_EQ(Sound_GetRampCount(), 2);
    Sound_Update();
    Sound_Update();
    EXPECT_FLOAT_EQ(LastParameter(reverb->dsp, 0), 75.0f);  // -350 + 850 x 0.5

    // -1 releases them back to the values they had before row 3.
    Sound_ApplyParameterSet(-1);
    Sound_Update();
    EXPECT_FLOAT_EQ(LastParameter(reverb->dsp, 0), -462.5f);  // 75 + (-1075) x 0.25 / 0.5
    Sound_Update();
    EXPECT_FLOAT_EQ(LastParameter(reverb->dsp, 0), -1000.0f);
    EXPECT_FLOAT_EQ(LastParameter(reverb->dsp, 1), 0.5f);
    EXPECT_EQ(Sound_GetRampCount(), 0);
    EXPECT_EQ(reverb->activeRamps, 0);
    EXPECT_EQ(rec::LogTexts(bypass).back(), bypass + " 1");
    EXPECT_EQ(Sound_GetRampCurrent(18, 0, 0, &value), 0);
    // A row whose group is negative starts nothing (it releases, like -1); so does a row past the table.
    Sound_ApplyParameterSet(4);
    Sound_ApplyParameterSet(6);
    EXPECT_EQ(Sound_GetRampCount(), 0);
}

TEST_F(SoundGroups, RampsOnGroupVolumeAndStandaloneEffects) {
    Start();
    Sound_SetFrameTime(0.5f);
    EffectsFile file;
    file.groups = {Group(-1, "Music", 1.0f)};
    Load(file);
    static const int owner = 0;
    RampRequest request{&owner, 0, -1, -1, 1.0f, 1.0f, 0.0f, 1.0f, 0, nullptr};
    Sound_StartRamp(&request);
    EXPECT_EQ(Sound_GetRampCount(), 0);  // the target equals the current value
    request.target = 0.0f;
    Sound_StartRamp(&request);
    ASSERT_EQ(Sound_GetRampCount(), 1);
    Sound_Update();
    EXPECT_FLOAT_EQ(rec::GroupVolume(Sound_GetGroup(0)), 0.5f);
    int visits = 0;
    Sound_ForEachRamp(
        &owner,
        [](ChannelGroupRecord*, int type, int parameter, float, void* user) {
            EXPECT_EQ(type, -1);
            EXPECT_EQ(parameter, -1);
            ++*static_cast<int*>(user);
        },
        &visits);
    EXPECT_EQ(visits, 1);
    Sound_Update();  // the rise ends at 0; hold 0
    Sound_Update();  // half the release
    EXPECT_FLOAT_EQ(rec::GroupVolume(Sound_GetGroup(0)), 0.5f);
    Sound_Update();
    EXPECT_FLOAT_EQ(rec::GroupVolume(Sound_GetGroup(0)), 1.0f);
    EXPECT_EQ(Sound_GetRampCount(), 0);

    // A fixed request on a running ramp pins it; a standalone effect that goes ends its ramp.
    StandaloneEffect* oscillator = Sound_CreateEffect(audio::kDspOscillator);
    ASSERT_NE(oscillator, nullptr);
    RampRequest tone{&owner, -2, -1, -1, 0.8f, 1.0f, -1.0f, 1.0f, 0, oscillator};
    Sound_StartRamp(&tone);
    ASSERT_EQ(Sound_GetRampCount(), 1);
    Sound_Update();
    float volume = 0.0f;
    ASSERT_EQ(Sound_GetEffectParameter(oscillator, -1, &volume), 1);
    EXPECT_FLOAT_EQ(volume, 0.4f);
    tone.fixed = 1;
    tone.target = 0.1f;
    Sound_StartRamp(&tone);
    Sound_Update();
    Sound_GetEffectParameter(oscillator, -1, &volume);
    EXPECT_FLOAT_EQ(volume, 0.1f);

    SoundHandle sound = Sound_Play("a.wav", -1, 255, nullptr, 0, 0, 0, 0);
    Sound_AttachEffect(sound, oscillator);
    EXPECT_EQ(rec::LogTexts("System_PlayDSP -2 dsp" + std::to_string(rec::IdOf(oscillator->dsp))).size(), 1u);
    Sound_Stop(sound);  // releases the attached effect
    EXPECT_EQ(Sound_IsEffectAlive(oscillator), 0);
    Sound_Update();
    EXPECT_EQ(Sound_GetRampCount(), 0);
}

TEST_F(SoundGroups, ReverbPresetsNeedHardwareReverbAndAChange) {
    Start();
    Sound_SetReverbPreset(5);
    EXPECT_TRUE(rec::LogTexts("System_SetReverbProperties").empty());
    Sound_Shutdown();
    rec::GetMachine().caps = 0x200;
    ASSERT_EQ(Sound_Init(), 1);
    Sound_SetReverbPreset(5);
    Sound_SetReverbPreset(5);
    Sound_SetReverbPreset(0);
    Sound_SetReverbPreset(27);
    const std::vector<std::string> expected = {"System_SetReverbProperties 4", "System_SetReverbProperties -1"};
    EXPECT_EQ(rec::LogTexts("System_SetReverbProperties"), expected);
    EXPECT_EQ(Sound_GetReverbPreset(), 0);
}

// The reverb an effects file names reaches OpenAL as an EFX reverb with its levels converted from millibels, and a
// parameter set's ramp moves the converted value with it.
TEST_F(SoundGroups, EffectsFileReverbBecomesAnEfxReverb) {
    Start();
    Sound_SetFrameTime(0.25f);
    EffectsFile file;
    file.groups = {Group(-1, "Room", 1.0f, {EffectSpec{18, 0, {{1, -1000.0f}, {4, 3.0f}, {8, -500.0f}, {10, 60.0f}}}}),
                   Group(-1, "Hall", 1.0f, {EffectSpec{6, 0, {{0, 80.0f}, {1, 0.25f}}}})};
    file.columns = {1};
    file.rows = {{0, 0.5f, 0.5f, {0.0f}}};
    Load(file);
    EffectRecord* reverb = FirstEffect(0);
    EffectRecord* echo = FirstEffect(1);
    ASSERT_NE(reverb, nullptr);
    ASSERT_NE(echo, nullptr);
    const auto gain = [&] {
        float value = -1;
        EXPECT_TRUE(rec::DspEffect(reverb->dsp).Find(audio::EfxValue::kReverbGain, &value));
        return value;
    };
    const audio::EfxEffect e = rec::DspEffect(reverb->dsp);
    EXPECT_EQ(e.type, audio::EfxType::kEaxReverb);
    EXPECT_NEAR(gain(), 0.316228, 1e-5);  // -10 dB
    float value = 0;
    ASSERT_TRUE(e.Find(audio::EfxValue::kReverbDecayTime, &value));
    EXPECT_FLOAT_EQ(value, 3.0f);
    ASSERT_TRUE(e.Find(audio::EfxValue::kReverbLateReverbGain, &value));
    EXPECT_NEAR(value, 0.562341, 1e-5);  // -5 dB
    ASSERT_TRUE(e.Find(audio::EfxValue::kReverbDiffusion, &value));
    EXPECT_FLOAT_EQ(value, 0.6f);
    EXPECT_FLOAT_EQ(e.dry, 1.0f);  // the dry level left at 0 mB

    const audio::EfxEffect hall = rec::DspEffect(echo->dsp);
    EXPECT_EQ(hall.type, audio::EfxType::kEcho);
    ASSERT_TRUE(hall.Find(audio::EfxValue::kEchoDelay, &value));
    EXPECT_FLOAT_EQ(value, 0.08f);

    // The region's row raises the room to 0 mB over half a second; leaving every region lowers it again.
    Sound_ApplyParameterSet(0);
    Sound_Update();
    EXPECT_NEAR(gain(), std::pow(10.0, -500.0 / 2000.0), 1e-5);
    Sound_Update();
    EXPECT_NEAR(gain(), 1.0, 1e-6);
    Sound_ApplyParameterSet(-1);
    Sound_Update();
    Sound_Update();
    EXPECT_NEAR(gain(), 0.316228, 1e-5);
}

}  // namespace
