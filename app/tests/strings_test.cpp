// Tests of the string table and its lookups, language strings files, and the sound switches and volumes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "app/sound_switches.h"
#include "app/strings.h"
#include "platform/os/temp_dir.h"

namespace {

// Checks string lookup and sound control through the process-wide state that the tested code keeps
// between calls. The string tests read the built-in table, or load a language from files written
// to a temporary folder, and compare what GetStringResource then answers. The sound tests hand the
// tested code pointers to the fixture's own fields plus a recording sound system, so a result
// shows up either in those fields or in the recorded calls. Each fixture resets that state in
// TearDown, since a loaded language or a registered pointer would otherwise outlast its test.
class StringsTest : public ::testing::Test {
protected:
    void TearDown() override { SetLanguage(nullptr); }
    os::TempDir dir_{"strings"};
};

TEST_F(StringsTest, OwnTableAnswersQuotedTextsEmptyEntriesAndUnknownIds) {
    struct Case {
        uint32_t id;
        uint32_t argument;
        const char* expected;
    };
    // Unknown ids answer with the id as eight hex digits, and passing an argument does not change
    // that. A known id without text answers an empty string instead, so the two cases stay
    // distinguishable.
    const Case cases[] = {
        {1, 0, "Quorvane"},
        {2, 0, "chips"},
        {1009, 0, "Saving screenshot %s."},
        {1050, 0, "Language is English"},
        {1001, 0, "You have suffered fatal injuries.\nClick OK to go to the nearest regen chamber."},
        {18, 0, ""},  // in the table, no text known
        {7, 0, "This item can not be traded"},
        {0x1234, 0, "Unknown String: 00001234"},
        {1002, 105, "Are you sure you want to destroy the following item:"},
        {1003, 104, "You can't drop this item."},
        {0x1234, 2, "Unknown String: 00001234"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetStringResource(c.id, c.argument), c.expected) << c.id;
}

TEST_F(StringsTest, LanguageFileReplacesTheTableAndFormatsSafely) {
    // The argument is itself a string id, looked up in the same file and put in lower case: 218
    // with argument 5 takes "Wrench" and gives 'wrench'. An id with nothing after it is an empty
    // entry, and either a space or a tab may follow the id.
    std::string path = dir_.Write("lang.txt",
                                  "218 Missing item '%s'.\r\n"
                                  "5 Wrench\r\n"
                                  "6 %d%n %s and %s 100%%\r\n"
                                  "not an entry\r\n"
                                  "12x bad id\r\n"
                                  "9\r\n"
                                  "10\tTabbed\\tescape\r\n");
    ASSERT_TRUE(LoadLanguageStrings(path.c_str()));
    EXPECT_STREQ(GetStringResource(218, 5), "Missing item 'wrench'.");
    // printf sequences of a data file stay text; only the first %s takes the argument.
    EXPECT_STREQ(GetStringResource(6, 5), "%d%n wrench and %s 100%");
    EXPECT_STREQ(GetStringResource(9), "");
    EXPECT_STREQ(GetStringResource(10), "Tabbed\tescape");
    // The language answers alone: an id it lacks is unknown even when the own table has it.
    EXPECT_STREQ(GetStringResource(2), "Unknown String: 00000002");

    SetLanguage(nullptr);
    EXPECT_STREQ(GetStringResource(2), "chips");
}

TEST_F(StringsTest, SetLanguageLoadsFromTheLanguageFolderAndRefusesPaths) {
    dir_.Write("Language/Deutsch/strings.txt", "1050 Sprache ist Deutsch\n");
    dir_.Write("secret.txt", "1050 outside\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // The language folder is found relative to the working directory, so the test moves there.
    // Results are kept in locals and checked only after the move back, so a failed check cannot
    // leave later tests in the wrong directory.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    bool loaded = SetLanguage("Deutsch");
    std::string text = GetStringResource(1050);
    bool escaped = SetLanguage("../secret.txt");
    bool missing = SetLanguage("Klingon");
    ASSERT_EQ(chdir(cwd), 0);

    EXPECT_TRUE(loaded);
    EXPECT_EQ(text, "Sprache ist Deutsch");
    EXPECT_FALSE(escaped);
    EXPECT_FALSE(missing);
    // A failed switch does not keep the language loaded before it: the built-in table answers
    // again, not the German text.
    EXPECT_STREQ(GetStringResource(1050), "Language is English");
}

TEST_F(StringsTest, LongTextsAreCutToTheResultBuffer) {
    std::string path = dir_.Write("long.txt", "3 " + std::string(400, 'x') + "\n4 " + std::string(200, 'y') + "%s\n5 " +
                                                  std::string(100, 'Z') + "\n");
    ASSERT_TRUE(LoadLanguageStrings(path.c_str()));
    // Without an argument the text skips the shorter format limit: 255 of the 400 characters come
    // back, against 127 below.
    EXPECT_EQ(std::string(GetStringResource(3)), std::string(255, 'x'));
    // Format cut to 127 characters (its %s falls off), argument to 63.
    EXPECT_EQ(std::string(GetStringResource(4, 5)), std::string(127, 'y'));
}

// A sound system that records what it is asked.
class RecordingSound : public SoundSystem {
public:
    // With three groups the valid indexes are 0 to 2, which is what puts the fixture's UI group 5
    // outside the list.
    int ChannelGroupCount() override { return groups; }
    bool SetChannelGroupVolume(int index, float volume) override {
        volumes.push_back({index, volume});
        return true;
    }
    void StopSound(SoundHandle sound) override { stopped.push_back(sound); }
    // Handle 0 means no sound. A test sets `invalid` to make one more handle count as dead; its
    // default of 0 adds none.
    bool IsValidSound(SoundHandle sound) override { return sound != 0 && sound != invalid; }
    void SetSoundVolume(SoundHandle sound, int volume) override { applied.push_back({int(sound), volume}); }
    void StopAll() override { ++stopAll; }

    int groups = 3;
    SoundHandle invalid = 0;
    std::vector<std::pair<int, float>> volumes;
    std::vector<std::pair<int, int>> applied;
    std::vector<SoundHandle> stopped;
    int stopAll = 0;
};

class SoundSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        SoundSwitchState state;
        state.soundOptions = &options_;
        state.ambienceGroup = 0;
        state.speechGroup = 1;
        state.uiGroup = 5;  // outside the list: nothing happens
        state.loops = &loops_;
        state.music = &music_;
        state.musicPlaying = &musicPlaying_;
        SetSoundSwitchState(state);
        SetSoundSystem(&sound_);
    }
    // The registered state points into this fixture, so it must be replaced before the fields are
    // destroyed.
    void TearDown() override {
        SetSoundSwitchState(SoundSwitchState{});
        SetSoundSystem(nullptr);
    }
    uint32_t options_ = 0;
    AmbientLoops loops_;
    SoundHandle music_ = 0;
    uint8_t musicPlaying_ = 0;
    RecordingSound sound_;
};

TEST_F(SoundSwitchTest, VolumeFollowsTheSwitch) {
    SetSpeechVolume(50);
    ToggleSpeech();
    SetSpeechVolume(50);
    SetUIVolume(80);
    // Speech starts switched off, so the first 50 reaches group 1 as 0.0 and the second, after the
    // toggle, as 0.5. The UI volume leaves no record.
    ASSERT_EQ(sound_.volumes.size(), 2u);
    EXPECT_EQ(sound_.volumes[0], std::make_pair(1, 0.0f));
    EXPECT_EQ(sound_.volumes[1].first, 1);
    EXPECT_FLOAT_EQ(sound_.volumes[1].second, 0.5f);
    EXPECT_EQ(options_, uint32_t(kSoundOptionSpeech));
}

TEST_F(SoundSwitchTest, LoopVolumesAreAppliedOnlyWhenTheyChange) {
    loops_.loop[0] = 11;
    loops_.loop[1] = 12;
    loops_.loop[2] = 13;
    loops_.baseVolume[0] = 200;
    sound_.invalid = 12;
    UpdateAmbientLoopVolumes(1.0f, 1.0f, 1.0f);
    // The same factors again must add no calls, because each product equals the volume cached by
    // the first update.
    UpdateAmbientLoopVolumes(1.0f, 1.0f, 1.0f);
    // 200 x 1 applied; 255 x 1 equals the cache; 1 x 160 applied. The invalid loop is skipped.
    EXPECT_EQ(sound_.applied, (std::vector<std::pair<int, int>>{{11, 200}, {13, 160}}));
    UpdateAmbientLoopVolumes(0.5f, 0.5f, 0.999f);
    EXPECT_EQ(loops_.appliedVolume[1], 127);  // cached although the loop is not playing
    // Products are truncated, not rounded: 160 x 0.999 = 159.84 gives 159, as 255 x 0.5 = 127.5
    // gives 127 above.
    EXPECT_EQ(sound_.applied.back(), std::make_pair(13, 159));
}

TEST_F(SoundSwitchTest, AmbienceOffStopsLoopsAndOnForgetsThem) {
    options_ = kSoundOptionAmbiance;
    loops_.loop[0] = 21;
    loops_.loop[1] = 22;
    loops_.currentAmbienceId = 4;
    ToggleAmbiance();
    EXPECT_EQ(sound_.stopped, (std::vector<SoundHandle>{21, 22}));
    // -1 matches no real volume, so the next update cannot mistake a newly started loop for one
    // already set.
    EXPECT_EQ(loops_.appliedVolume[0], -1);
    EXPECT_EQ(loops_.currentAmbienceId, 0);

    // A handle and a cross-fade planted while ambience is off stand for leftovers that switching
    // on must clear.
    loops_.loop[0] = 23;
    loops_.crossFading = 1;
    ToggleAmbiance();
    EXPECT_EQ(options_, uint32_t(kSoundOptionAmbiance));
    EXPECT_EQ(loops_.loop[0], 0u);
    EXPECT_EQ(loops_.crossFading, 0);
    EXPECT_EQ(sound_.stopped.size(), 2u);  // forgotten, not stopped
}

TEST_F(SoundSwitchTest, StopAllSounds) {
    music_ = 31;
    musicPlaying_ = 1;
    loops_.loop[2] = 33;
    StopAllSounds();
    // The music is stopped before the loops, and empty loop slots cause no call.
    EXPECT_EQ(sound_.stopped, (std::vector<SoundHandle>{31, 33}));
    EXPECT_EQ(music_, 0u);
    EXPECT_EQ(musicPlaying_, 0);
    EXPECT_EQ(sound_.stopAll, 1);
}

}  // namespace
