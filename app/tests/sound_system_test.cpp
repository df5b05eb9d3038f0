// Tests of the application's sound system: start-up with its sound log, the channel groups found by name, programs
// by instance id, the game callbacks, and calls made while the system is off.
#include <gtest/gtest.h>

#include <string>

#include "app/sound_system.h"
#include "core/file_layer.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "tools/effects_file_writer.h"
#include "tools/sound_program_writer.h"

namespace {

// Reports 1 for every pair of points. The tests only compare its address, to see that the
// installed provider is this very function.
int Blocked(const float*, const float*, int) {
    return 1;
}

// Each test gets a fresh temporary folder with generated sound data and the recording backend in
// place of a real device. SetUp leaves the sound system off, so a test chooses its own Start
// arguments.
class AppSoundSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(audio::SelectBackend("record"));
        audio::record::Reset();
        // Kept as a member so that the characters handed to VF_PushPath live until TearDown pops
        // the path.
        prefix_ = dir_.path() + "/";
        VF_PushPath(prefix_.c_str(), nullptr);
        Sound_SetPath(dir_.path().c_str());
        effects_tools::EffectsFile effects;
        // The order matters: a group's index here is the number CreateGroup must return for the
        // same index in kAppSoundGroupNames.
        effects.groups = {{-1, "SFX", 0, 1.0f, {}},
                          {-1, "Music", 0, 1.0f, {}},
                          {-1, "Ambient", 0, 1.0f, {}},
                          {-1, "Speech", 0, 1.0f, {}},
                          {-1, "UI", 0, 1.0f, {}}};
        const std::vector<uint8_t> bytes = effects_tools::WriteEffectsFile(effects);
        dir_.Write("sounds/effects._es", std::string(bytes.begin(), bytes.end()));
        // The program must still be running right after PlayProgram, or the check that its id is
        // valid before the stop would fail.
        const std::string wait = sound_tools::Code().Op(4).I(1000).I(1000).Op(0).bytes();
        dir_.Write("sounds/sonmarch._ar",
                   sound_tools::Archive({{"amb_wind", sound_tools::Program({{"x"}, wait, 2000.0f, {}})}}));
        dir_.Write("sounds.kxm", "SOUND a {\n FILE a.wav\n}\n");
        log_ = dir_.path() + "/Logs/soundlog.txt";
        // Makes the Logs folder exist before Start opens its log there.
        dir_.Write("Logs/old.txt", "");
    }
    // Shutdown comes first, while the search path and the recording backend are still in place. It
    // also runs after tests that never started the system or already shut it down, so it has to
    // accept both.
    void TearDown() override {
        sound_.Shutdown();
        VF_PopPath();
        Sound_SetPath(nullptr);
        audio::record::Reset();
        audio::SelectBackend("openal");
    }

    os::TempDir dir_{"zx_app_sound"};
    std::string prefix_, log_;
    // Declared after dir_, so it is destroyed before the folder is removed.
    AppSoundSystem sound_;
};

TEST_F(AppSoundSystemTest, OffSystemAnswersNothing) {
    EXPECT_EQ(sound_.ChannelGroupCount(), -1);
    EXPECT_EQ(sound_.CreateGroup("SFX"), -1);
    EXPECT_FALSE(sound_.SetChannelGroupVolume(0, 0.5f));
    EXPECT_FALSE(sound_.IsValidSoundProgram(1));
    EXPECT_EQ(sound_.PlayProgram("amb_wind", 1.0f), 0u);
    // These calls return nothing to check; the test passes if they come back without a crash.
    sound_.StopSound(1);
    sound_.StopSoundProgram(1);
    sound_.StopAll();
    sound_.Update(0.1f);
    EXPECT_EQ(sound_.Library(), nullptr);
}

TEST_F(AppSoundSystemTest, StartsFindsGroupsAndPlaysProgramsById) {
    ASSERT_TRUE(sound_.Start(nullptr, log_.c_str()));
    EXPECT_NE(sound_.Library(), nullptr);
    EXPECT_EQ(dir_.Read("Logs/soundlog.txt"), "");  // nothing written
    EXPECT_EQ(sound_.ChannelGroupCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sound_.CreateGroup(kAppSoundGroupNames[i]), i) << kAppSoundGroupNames[i];
    // CreateGroup only looks up groups of the effects file: a name it lacks gives -1, not a new
    // group.
    EXPECT_EQ(sound_.CreateGroup("Voices"), -1);
    EXPECT_TRUE(sound_.SetChannelGroupVolume(kAppGroupMusic, 0.25f));
    EXPECT_FLOAT_EQ(Sound_GetGroupVolumeFloat(kAppGroupMusic), 0.25f);
    // With five groups the valid indices are 0 to 4, so 5 is the first one past the end.
    EXPECT_FALSE(sound_.SetChannelGroupVolume(5, 0.5f));

    SoundGameCallbacks callbacks;
    callbacks.occlusionProvider = Blocked;
    sound_.InstallCallbacks(callbacks);
    EXPECT_EQ(SoundMgr::GetOcclusionProvider(), &Blocked);

    const uint32_t program = sound_.PlayProgram("amb wind", 1.0f);  // names match as the archive hashes them
    ASSERT_NE(program, 0u);
    EXPECT_TRUE(sound_.IsValidSoundProgram(program));
    // The id turns invalid at once, with no Update in between.
    sound_.StopSoundProgram(program);
    EXPECT_FALSE(sound_.IsValidSoundProgram(program));
    EXPECT_EQ(sound_.PlayProgram("missing", 1.0f), 0u);

    sound_.Shutdown();
    EXPECT_EQ(sound_.ChannelGroupCount(), -1);
}

struct FailureCase {
    const char* name;
    const char* definitions;
    bool libraryTooOld;
    const char* logText;
};

class AppSoundStartFailureTest : public AppSoundSystemTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AppSoundStartFailureTest, WritesTheErrorToTheSoundLog) {
    const FailureCase& c = GetParam();
    dir_.Write("sounds.kxm", c.definitions);
    // The exact comparison below fails if Start appends to this text instead of replacing it.
    dir_.Write("Logs/soundlog.txt", "an older run's text that must go\n");
    if (c.libraryTooOld)
        audio::record::GetMachine().version = 0x40000;
    EXPECT_FALSE(sound_.Start(nullptr, (dir_.path() + "/logs/SoundLog.txt").c_str()));  // any letter case
    EXPECT_EQ(sound_.Library(), nullptr);
    EXPECT_EQ(dir_.Read("Logs/soundlog.txt"), std::string(c.logText) + "\n");
    sound_.Update(0.1f);  // the program goes on
}

INSTANTIATE_TEST_SUITE_P(Cases, AppSoundStartFailureTest,
                         ::testing::Values(FailureCase{"NoSoundSystem", "", true, "FMOD initialization failed"},
                                           FailureCase{"BrokenDefinitions", "SOUND a {\n}\n}\n", false,
                                                       "sounds.kxm (line 3): missing block beginning"}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
