// Tests of the settings files: login migration, GAME look-up and write-back rules, sound and video settings with
// their corrections, the configuration table and area environments, the emote list and the registry tag.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/credentials.h"
#include "app/input_actions.h"
#include "app/keymap.h"
#include "app/settings.h"
#include "app/win_main.h"
#include "core/ini_file.h"
#include "core/list.h"
#include "platform/os/files.h"
#include "platform/os/registry.h"
#include "platform/os/temp_dir.h"
#include "platform/window/window.h"
#include "tools/test_rows.h"

namespace {

// What the environment and list hooks received, one text per call.
std::vector<std::string> g_settingsCalls;

// The hooks the tests install are lambdas without captures, so they cannot reach the fixture. They
// report through this file-level list instead, and a test compares the list's texts and their
// order with what it expects.
void Record(const std::string& text) {
    g_settingsCalls.push_back(text);
}

// The settings, the credential and registry folders and the application object are process-wide,
// so the fixture points them at a fresh temporary folder and its own object before each test and
// detaches them afterwards. Tests may therefore run in any order.
class SettingsTest : public ::testing::Test {
protected:
    // The resets come before the folders and start values are set, so that a reset cannot undo
    // them. Later expectations rest on these numbers: a camera zoom of 600 that survives an absent
    // or oversized CAMZOOM, and the chat font size 2 in "font 2>4".
    void SetUp() override {
        g_settingsCalls.clear();
        ResetAppServices();
        ResetSettingsState();
        ResetWinMainState();
        SetSettingsFolder(dir_.path().c_str());
        SetCredentialFolder(dir_ / "credentials");
        os::SetRegistryFolder(dir_ / "registry");
        SetAppObject(&app_);
        // What start-up sets before the files are read.
        g_settingsWordA = kWordADefaults;
        g_settingsWordB = kWordBDefaults;
        UserSettings& user = g_userSettings;
        user.cameraMode = 1;
        user.logLevel = 2;
        user.cameraZoom = 600;
        user.chatFontSize = 2;
        user.tooltipDelay = 0.5f;
        user.doubleClickTime = 0.5f;
    }
    // The emotes are freed while the application object is still registered. Combat is switched on
    // again because the configuration table test turns it off, and
    // MissingConfigurationLeavesEverything expects it on without any file.
    void TearDown() override {
        FreeEmotes(&app_);
        SetAppObject(nullptr);
        ResetSettingsState();
        ResetWinMainState();
        SetCombatEnabled(true);
        SetCredentialFolder("");
        os::SetRegistryFolder("");
    }

    // The entries of a section (null: outside any section) of a file on disk, in file order, as "KEY=value".
    std::vector<std::string> SectionLines(const char* file, const char* section) {
        // Parses the file from disk with a separate IniFile, so a test sees what was really
        // written and not the application's copy in memory. A file that cannot be loaded gives the
        // same empty list as a section without entries.
        IniFile ini;
        std::vector<std::string> lines;
        if (!ini.Load((dir_ / file).c_str()))
            return lines;
        // The cast applies no offset, so the walk relies on link.next holding the address of the
        // next entry itself. Changing the place of the link within IniEntry, or what next points
        // at, would break this loop.
        for (IniEntry* entry = ini.GetFirstEntry(); entry; entry = reinterpret_cast<IniEntry*>(entry->link.next)) {
            // Section names compare without case, as in "[game]" and "[GAME]". With a null section
            // the entry must have no section either, so entries under a header are never mixed in.
            bool match = section ? (entry->section && strcasecmp(entry->section, section) == 0) : !entry->section;
            if (match)
                lines.push_back(std::string(entry->key) + "=" + entry->value);
        }
        return lines;
    }

    // Declared before the application object and so destroyed after it, which keeps the folder in
    // place while that object's destructor runs.
    os::TempDir dir_{"settings"};
    AppObject app_;
};

// ---- "Settings\Zentrix.ini" ----------------------------------------------------------------------------------

TEST_F(SettingsTest, OldFileMovesIntoLoginAndPasswordIntoTheStore) {
    // The old form has no section header at all, so login and game keys stand side by side. The
    // read alone must sort them out, as no write call follows in this test.
    dir_.Write("Settings/Zentrix.ini",
               "USERNAME=bob\nPASSWORD=hunter2\nREMEMBERPASSWORD=TRUE\nPORT=7000\nSYSTEM=3\nCHAR=2\nREMEMBER=1\n"
               "SERVER=login.example\nGLOW=FALSE\n");
    ReadUserSettings(&app_, &g_userSettings, nullptr);
    EXPECT_STREQ(g_userSettings.accountName, "bob");
    EXPECT_STREQ(g_userSettings.password, "hunter2");
    EXPECT_EQ(g_userSettings.rememberPassword, 1);
    EXPECT_STREQ(g_userSettings.serverHost, "login.example");
    EXPECT_EQ(g_userSettings.port, 7000);
    EXPECT_EQ(app_.selectedSystem, 3);
    EXPECT_EQ(g_charSlot, 2);
    // Without a GAME section the keys outside any section are read.
    EXPECT_EQ(g_settingsWordB & kWordB_Glow, 0u);

    // Rewritten on the same run: the login keys in LOGIN, no password in any form in the file.
    std::string text = dir_.Read("Settings/Zentrix.ini");
    // Searches the raw text of the file, not parsed entries, so the password would be noticed in
    // whatever key or section it had ended up.
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(SectionLines("Settings/Zentrix.ini", "LOGIN"),
              (std::vector<std::string>{"USERNAME=bob", "REMEMBERPASSWORD=TRUE", "SERVER=login.example", "PORT=7000",
                                        "SYSTEM=3", "CHAR=2"}));
    // REMEMBERPASSWORD and SERVER stay outside the sections as well as being copied to LOGIN, and
    // GLOW stays where it was. USERNAME, PASSWORD, REMEMBER, PORT, SYSTEM and CHAR are gone from
    // there.
    EXPECT_EQ(SectionLines("Settings/Zentrix.ini", nullptr),
              (std::vector<std::string>{"REMEMBERPASSWORD=TRUE", "SERVER=login.example", "GLOW=FALSE"}));

    // The next run restores the password from the encrypted store.
    UserSettings again{};
    // Reads into a zeroed structure, so the password cannot be left over from the first read. The
    // file no longer holds it either, which leaves the store as its source.
    ReadUserSettings(&app_, &again, nullptr);
    EXPECT_STREQ(again.password, "hunter2");
}

TEST_F(SettingsTest, ScrambledLoginPasswordIsMigratedOnTheNextWrite) {
    uint8_t record[kScrambledRecordSize];
    // The byte E4 lies outside ASCII. It must come through scrambling, the hexadecimal text and
    // the encrypted store unchanged, so a conversion of the character set on the way would fail
    // here.
    size_t length = ScramblePassword(record, "p\xE4ss", sizeof record);
    std::string hex;
    AppendHex(record, length, &hex);
    dir_.Write("Settings/Zentrix.ini", "[LOGIN]\nUSERNAME=ann\nPASSWORD=" + hex + "\nREMEMBERPASSWORD=TRUE\n");
    ReadUserSettings(&app_, &g_userSettings, nullptr);
    EXPECT_STREQ(g_userSettings.password, "p\xE4ss");
    // The read accepts the scrambled entry, and this write is what takes it out of the file and
    // puts the password into the store. Both halves are checked below: the hexadecimal text is
    // gone and the store returns the same bytes.
    WriteUserSettings(&app_, &g_userSettings, 0);
    EXPECT_EQ(dir_.Read("Settings/Zentrix.ini").find(hex), std::string::npos);
    std::string stored;
    ASSERT_TRUE(LoadEncryptedPassword(&stored));
    EXPECT_EQ(stored, "p\xE4ss");
}

TEST_F(SettingsTest, PasswordAndSteamFromTheCommandLineWhenNotRemembered) {
    dir_.Write("Settings/Zentrix.ini", "[LOGIN]\nUSERNAME=ann\nPASSWORD=70617373\nREMEMBERPASSWORD=FALSE\n");
    // "616263" is the plain text "abc" in hexadecimal.
    ReadUserSettings(&app_, &g_userSettings, "-x PASSWORD=616263 STEAM=TRUE");
    EXPECT_STREQ(g_userSettings.password, "abc");
    EXPECT_EQ(g_userSettings.passwordFromCommandLine, 1);
    EXPECT_EQ(g_userSettings.steamLogin, 1);
    // With remember password off the saved entry is neither read nor removed.
    IniEntry* entry = app_.userSettings.GetEntry("PASSWORD", "LOGIN");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->value, "70617373");

    // A second, zeroed structure is needed: g_userSettings already has steamLogin set to 1, which
    // would hide that the lower-case argument is ignored.
    UserSettings lower{};
    ReadUserSettings(&app_, &lower, "PASSWORD=616263 steam=true");
    EXPECT_STREQ(lower.password, "abc");
    EXPECT_EQ(lower.steamLogin, 0);  // case-sensitive
}

// The two flags are the expected state of the bits after the read. Both bits are on in the start
// values, so true can also mean that the key was not looked at, as for GLOW in the first row.
struct GameLookupCase {
    const char* name;
    const char* text;
    bool glow;
    bool radar;
};

// Uses WithParamInterface and not TestWithParam because SettingsTest already derives from
// testing::Test, and TestWithParam would bring in a second Test base.
class GameLookupTest : public SettingsTest, public ::testing::WithParamInterface<GameLookupCase> {};

TEST_P(GameLookupTest, GameSectionDecidesWhereKeysAreRead) {
    const GameLookupCase& c = GetParam();
    // The LOGIN section is appended after the row's text, so keys at the top of the row stay
    // outside any section, and the file is not of the sectionless form that the migration test
    // feeds.
    dir_.Write("Settings/Zentrix.ini", std::string(c.text) + "[LOGIN]\nUSERNAME=u\n");
    ReadUserSettings(&app_, &g_userSettings, nullptr);
    EXPECT_EQ((g_settingsWordB & kWordB_Glow) != 0, c.glow);
    EXPECT_EQ((g_settingsWordB & kWordB_Radar) != 0, c.radar);
}

INSTANTIATE_TEST_SUITE_P(Sections, GameLookupTest,
                         ::testing::Values(
                             // Lines before the first header are outside any section.
                             GameLookupCase{"WithGameOutsideIgnored", "GLOW=FALSE\n[GAME]\nRADAR=FALSE\n", true, false},
                             GameLookupCase{"WithoutGameOutsideRead", "GLOW=FALSE\nRADAR=FALSE\n", false, false},
                             GameLookupCase{"KeysCompareWithoutCase", "[game]\nglow=no\nRadar=yes\n", false, true}),
                         [](const ::testing::TestParamInfo<GameLookupCase>& info) {
                             // The row's name becomes part of the test's name, so GoogleTest
                             // requires it to be unique and to consist of letters, digits and
                             // underscores.
                             return std::string(info.param.name);
                         });

TEST_F(SettingsTest, AlwaysKeysClearWhenAbsentOthersKeepTheirValue) {
    // The bits are set by hand before the read, so finding them clear afterwards proves that the
    // read cleared them. None of their keys but DEBUG is in the file.
    g_settingsWordA |= kWordA_AutoJoin | kWordA_YfsOverwrite | kWordA_Debug;
    g_settingsWordB |= kWordB_InvertY;
    g_userSettings.cameraHeading = 77;
    dir_.Write("Settings/Zentrix.ini", "[LOGIN]\nUSERNAME=u\n[GAME]\nDEBUG=FALSE\nCAMMODE=3\n");
    ReadUserSettings(&app_, &g_userSettings, nullptr);
    EXPECT_EQ(g_settingsWordA & (kWordA_AutoJoin | kWordA_YfsOverwrite), 0u);
    EXPECT_EQ(g_settingsWordB & kWordB_InvertY, 0u);
    EXPECT_NE(g_settingsWordA & kWordA_Debug, 0u);  // never read back
    EXPECT_EQ(g_settingsWordA & kWordADefaults, kWordADefaults);
    // The heading was 77 and the log level 2, and both keys are absent, so both fall to 0. CAMZOOM
    // is absent too but belongs to the other group and keeps its 600.
    EXPECT_EQ(g_userSettings.cameraHeading, 0);
    EXPECT_EQ(g_userSettings.logLevel, 0);
    EXPECT_EQ(g_userSettings.cameraMode, 3);
    EXPECT_EQ(g_userSettings.cameraZoom, 600);
}

struct PairCase {
    const char* name;
    const char* sensitivity;
    int x, y;
};

// Run holds the test body and GetParam supplies its row. The fixture's own set-up is needed as
// well, since the body uses its folder and application object.
class SensitivityTest : public SettingsTest, public testrows::WithRow<PairCase> {
public:
    void Run() {
        const PairCase& c = GetParam();
        dir_.Write("Settings/Zentrix.ini", std::string("[LOGIN]\nX=1\n[GAME]\nSENSITIVITY=") + c.sensitivity + "\n");
        // Starts from 40, a valid value that no row expects, so a 6 in the result must come from
        // the read and cannot be a value left alone.
        app_.sensitivityX = app_.sensitivityY = 40;
        ReadUserSettings(&app_, &g_userSettings, nullptr);
        EXPECT_EQ(app_.sensitivityX, c.x);
        EXPECT_EQ(app_.sensitivityY, c.y);
    }
};

// Each half is judged by itself. In "0,3" the 0 becomes 6 and the 3 stays; in "256,255" the 256
// does not fit a byte and becomes 6 while 255 is kept. In "7;8" only the 7 is read, because the
// semicolon is not the separator, and the missing second half becomes 6.
const PairCase kSensitivityCases[] = {PairCase{"ZeroAndThree", "0,3", 6, 3},
                                      PairCase{"OneValue", "9", 9, 6},
                                      PairCase{"Negative", "-4,-1", 6, 6},
                                      PairCase{"NotNumbers", "abc", 6, 6},
                                      PairCase{"TooLargeForByte", "256,255", 6, 255},
                                      PairCase{"BadSeparator", "7;8", 7, 6}};

TEST(SensitivityTest, ValuesBelowOneOrMissingBecomeSix) {
    testrows::ForEachRow<SensitivityTest>(kSensitivityCases, testrows::kRowName);
}

TEST_F(SettingsTest, GameValuesAndHooks) {
    // Seconds are recorded as whole hundredths, which avoids comparing printed floats: 1.25
    // becomes "tooltip 125".
    SettingsServices().setTooltipDelay = [](float s) { Record("tooltip " + std::to_string(int(s * 100))); };
    SettingsServices().setDoubleClickSeconds = [](float s) { Record("click " + std::to_string(int(s * 100))); };
    SettingsServices().remapChatFontSize = [](int o, int n) {
        Record("font " + std::to_string(o) + ">" + std::to_string(n));
    };
    dir_.Write(
        "Settings/Zentrix.ini",
        "[LOGIN]\nX=1\n[GAME]\nTOOLDELAY=1.25\nDOUBLECLICKTIME=nan\nCONVFONTSIZE=4\nLETTERBOX=12,-7\n"
        "VOICEVOLUME=70\nSKIN=Blue\nCAMZOOM=99999\nDUELEMOTE=12\nREJECTDUELINV=TRUE\nPRERENDEREDWARNINGCOUNT=2\n");
    ReadUserSettings(&app_, &g_userSettings, nullptr);
    // The exact list also proves that no "click" call was made for the value that is not a number.
    // The font hook receives the old size and the new one, here 2 from the start values and 4 from
    // the file.
    EXPECT_EQ(g_settingsCalls, (std::vector<std::string>{"tooltip 125", "font 2>4"}));
    EXPECT_FLOAT_EQ(g_userSettings.tooltipDelay, 1.25f);
    EXPECT_FLOAT_EQ(g_userSettings.doubleClickTime, 0.5f);  // a non-number is ignored
    EXPECT_EQ(g_userSettings.chatFontSize, 4);
    EXPECT_EQ(g_userSettings.viewMarginX, 12);
    EXPECT_EQ(g_userSettings.viewMarginY, -7);
    // VOICEVOLUME gives a single number, which goes to the first entry, while the second reads 50.
    // Without the key, the write test below ends with 55 in both.
    EXPECT_EQ(g_voiceVolume[0], 70);
    EXPECT_EQ(g_voiceVolume[1], 50);
    EXPECT_STREQ(g_userSettings.skinName, "Blue");
    EXPECT_EQ(g_userSettings.cameraZoom, 600);  // does not fit 16 bits: ignored
    EXPECT_EQ(g_userSettings.preRenderedWarningCount, 2);
    // Dueling is off: its keys are not read.
    EXPECT_EQ(g_userSettings.duelEmote, 0);
    EXPECT_EQ(g_settingsWordA & kWordA_RejectDuelInv, 0u);
    // The same file is read again with dueling switched on. Nothing else changes, so the option
    // alone decides whether the two duel keys count.
    app_.options[kOptionDueling] = 1;
    ReadUserSettings(&app_, &g_userSettings, nullptr);
    EXPECT_EQ(g_userSettings.duelEmote, 12);
    EXPECT_NE(g_settingsWordA & kWordA_RejectDuelInv, 0u);
}

TEST_F(SettingsTest, GameKeysAreWrittenOnlyWhenChangedOrPresent) {
    dir_.Write("Settings/Zentrix.ini", "[LOGIN]\nUSERNAME=u\n");
    ReadUserSettings(&app_, &g_userSettings, nullptr);
    // What start-up leaves after the read (the file's absent "always" keys cleared their values).
    g_userSettings.logLevel = 2;
    std::snprintf(g_userSettings.skinName, sizeof g_userSettings.skinName, "Default");
    WriteUserSettings(&app_, &g_userSettings, 1);
    // The exact list covers both rules: these keys are written although the file had no GAME
    // section, and settings such as RADAR, still at their default and absent, are left out. The
    // order of writing is checked too.
    const std::vector<std::string> base = {"GLOW=TRUE",
                                           "SKIN=Default",
                                           "CAMMODE=1",
                                           "CAMHEADING=0",
                                           "CAMPITCH=0",
                                           "CAMZOOM=600",
                                           "LETTERBOX=0,0",
                                           "SENSITIVITY=6,6",
                                           "VOICEVOLUME=55,55",
                                           "TOOLDELAY=0.50",
                                           "DOUBLECLICKTIME=0.50",
                                           "LOGLEVEL=2",
                                           "VEHICDEBRISCPU=FALSE",
                                           "TYPETOCHAT=FALSE"};
    EXPECT_EQ(SectionLines("Settings/Zentrix.ini", "GAME"), base);

    // A default-true bit switched off is written as FALSE, and from then on always.
    g_settingsWordB &= ~kWordB_Radar;
    // This key is already in the file as FALSE, so its change replaces the entry in place and adds
    // no line.
    g_settingsWordA |= kWordA_VehicDebrisCpu;
    WriteUserSettings(&app_, &g_userSettings, 1);
    std::vector<std::string> lines = SectionLines("Settings/Zentrix.ini", "GAME");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "RADAR=FALSE"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "VEHICDEBRISCPU=TRUE"), lines.end());
    // RADAR is back at its default but now stands in the file, so it must be rewritten as TRUE.
    // Skipping it would leave the old FALSE for the next run. The count below shows that it is the
    // one line added to the base list.
    g_settingsWordB |= kWordB_Radar;
    WriteUserSettings(&app_, &g_userSettings, 1);
    lines = SectionLines("Settings/Zentrix.ini", "GAME");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "RADAR=TRUE"), lines.end());
    EXPECT_EQ(lines.size(), base.size() + 1);
}

// No settings file has been read yet, so the three writers have nothing loaded to update and must
// not create files. Every other test that writes settings reads the file first.
TEST_F(SettingsTest, WriteDoesNothingWhileTheFileIsNotLoaded) {
    WriteUserSettings(&app_, &g_userSettings, 1);
    WriteSoundSettings(&app_, &g_userSettings);
    WriteVideoSettings(&app_, &g_videoSettings);
    EXPECT_EQ(dir_.Read("Settings/Zentrix.ini"), "");
    EXPECT_EQ(dir_.Read("Settings/Sound.ini"), "");
    EXPECT_EQ(dir_.Read("Settings/video.ini"), "");
}

TEST_F(SettingsTest, RegistryTagIsReadUpToThirtyTwoBytes) {
    // The old text shows what happens to a tag that is too long: 32 characters and the terminator
    // need 33 bytes, so the value is refused whole and not cut to fit.
    std::snprintf(g_userSettings.registryTag, sizeof g_userSettings.registryTag, "old");
    // 31 characters and the terminator fill the 32 bytes.
    const std::string fits(31, 'T');
    dir_.Write("registry/Software/Trellon/Quorvane.ini", "Tag=" + fits + "X\n");
    ReadRegistryTag(&g_userSettings);
    EXPECT_STREQ(g_userSettings.registryTag, "old");
    dir_.Write("registry/Software/Trellon/Quorvane.ini", "Tag=" + fits + "\n");
    ReadRegistryTag(&g_userSettings);
    EXPECT_EQ(std::string(g_userSettings.registryTag), fits);
}

// ---- "Settings\Sound.ini" ------------------------------------------------------------------------------------

TEST_F(SettingsTest, SoundSettingsReadAndWriteBack) {
    dir_.Write("Settings/Sound.ini", "MUSIC=TRUE\nSPEECH=FALSE\nMUSICLEVEL=40\nUILEVEL=150\nEXTRA=kept\n");
    // The 3 shows that the read sets its own start value first. The file's 150 is rejected, and
    // the result is neither 150 nor 3 but 100.
    g_userSettings.uiLevel = 3;
    ReadSoundSettings(&app_, &g_userSettings);
    EXPECT_NE(g_settingsWordA & kWordA_Music, 0u);
    EXPECT_EQ(g_settingsWordA & kWordA_Speech, 0u);
    // UISOUNDS is absent from the file and still ends up on, unlike SOUND and AMBIANCE, which the
    // write below shows as FALSE.
    EXPECT_NE(g_settingsWordA & kWordA_UISounds, 0u);
    EXPECT_EQ(g_userSettings.musicLevel, 40);
    EXPECT_EQ(g_userSettings.speechLevel, 100);
    EXPECT_EQ(g_userSettings.uiLevel, 100);  // out of range: the start value stays
    WriteSoundSettings(&app_, &g_userSettings);
    // Keys already in the file keep their places, with UILEVEL corrected from 150 to 100, and the
    // unknown EXTRA survives. Missing keys are added after them in the order in which the writer
    // handles them.
    EXPECT_EQ(SectionLines("Settings/Sound.ini", nullptr),
              (std::vector<std::string>{"MUSIC=TRUE", "SPEECH=FALSE", "MUSICLEVEL=40", "UILEVEL=100", "EXTRA=kept",
                                        "SOUND=FALSE", "AMBIANCE=FALSE", "UISOUNDS=TRUE", "SOUNDLEVEL=0",
                                        "AMBIANCELEVEL=0", "SPEECHLEVEL=100"}));
}

// ---- "Settings\video.ini" --------------------------------------------------------------------------------------

struct AntialiasCase {
    const char* name;
    const char* lines;
    int antialias, level;
};

class AntialiasTest : public SettingsTest, public testrows::WithRow<AntialiasCase> {
public:
    void Run() {
        const AntialiasCase& c = GetParam();
        dir_.Write("Settings/video.ini", c.lines);
        // No row has 7 in its file, so it marks a level that the read did not touch. It survives
        // only in the row without ANTIALIAS, where the level in the file is not taken over.
        g_videoSettings.antialiasLevel = 7;
        ReadVideoSettings(nullptr, &app_, &g_videoSettings, nullptr);
        EXPECT_EQ(g_videoSettings.antialias, c.antialias);
        EXPECT_EQ(g_videoSettings.antialiasLevel, c.level);
    }
};

// Off caps the level at 2, so 4 becomes 2 but 1 stays. On raises 0 to 2 and leaves 4 alone. With
// the switch present and no level given, the level is 2.
const AntialiasCase kAntialiasCases[] = {AntialiasCase{"OffLowersFour", "ANTIALIAS=FALSE\nANTIALIASLEVEL=4\n", 0, 2},
                                         AntialiasCase{"OnRaisesZero", "ANTIALIAS=TRUE\nANTIALIASLEVEL=0\n", 1, 2},
                                         AntialiasCase{"OnKeepsFour", "ANTIALIAS=TRUE\nANTIALIASLEVEL=4\n", 1, 4},
                                         AntialiasCase{"LevelAbsentIsTwo", "ANTIALIAS=TRUE\n", 1, 2},
                                         AntialiasCase{"OffKeepsOne", "ANTIALIAS=no\nANTIALIASLEVEL=1\n", 0, 1},
                                         AntialiasCase{"WithoutSwitchNothing", "ANTIALIASLEVEL=4\n", 0, 7}};

TEST(AntialiasTest, SwitchBoundsItsLevel) {
    testrows::ForEachRow<AntialiasTest>(kAntialiasCases, testrows::kRowName);
}

struct DistanceCase {
    const char* name;
    const char* text;
    std::vector<int> distances;
};

// Each row supplies one DISTANCE text and the five values expected from it. The read has to fill
// all five even when the text names fewer.
class DistanceTest : public SettingsTest, public testrows::WithRow<DistanceCase> {
public:
    void Run() {
        dir_.Write("Settings/video.ini", std::string("DISTANCE=") + GetParam().text + "\n");
        ReadVideoSettings(nullptr, &app_, &g_videoSettings, nullptr);
        std::vector<int> got(g_videoSettings.distance, g_videoSettings.distance + 5);
        EXPECT_EQ(got, GetParam().distances);
    }
};

// A small number and an unusable one are treated differently. 10 and -5 are raised to 25, but 300
// does not fit a byte and counts as missing, which gives 100. After "90" the other four are 100 as
// well.
const DistanceCase kDistanceCases[] = {DistanceCase{"Example", "10,200,30,40,50", {25, 200, 30, 40, 50}},
                                       DistanceCase{"Short", "90", {90, 100, 100, 100, 100}},
                                       DistanceCase{"TooLargeForByte", "300,-5", {100, 25, 100, 100, 100}},
                                       DistanceCase{"NotNumbers", "far", {100, 100, 100, 100, 100}}};

TEST(DistanceTest, RaisedToTwentyFiveMissingAreHundred) {
    testrows::ForEachRow<DistanceTest>(kDistanceCases, testrows::kRowName);
}

TEST_F(SettingsTest, VideoValuesNamesAndVSync) {
    dir_.Write("Settings/video.ini",
               "RESOLUTION=1280x720\nPOSITION=-1x20\nTEXTUREQUALITY=veryhigh\nTEXTURERANGE=ULTRA\nTERRAIN=custom\n"
               "OVERALLSETTING=Custom\nVSYNC=TRUE\nFULLSCREEN=FALSE\nSSAO=TRUE\nLOD=FALSE\nGAMMA=1.8\n"
               "DYNAMICLIGHTS=300\nREFRESH=75\n");
    // These values are set beforehand so that a rejected entry can be told from one that was read:
    // ULTRA, CUSTOM for the terrain and 300 lights must each leave them as they are.
    g_videoSettings.textureRange = 1;
    g_videoSettings.terrain = 1;
    g_videoSettings.dynamicLights = 8;
    // Set by hand so that the check below proves the bit is cleared. The file says VSYNC=TRUE, but
    // FULLSCREEN=FALSE overrides it.
    g_settingsWordA |= kWordA_VSync;
    ReadVideoSettings(nullptr, &app_, &g_videoSettings, nullptr);
    EXPECT_EQ(g_videoSettings.width, 1280);
    EXPECT_EQ(g_videoSettings.height, 720);
    EXPECT_EQ(g_videoSettings.windowX, -1);
    EXPECT_EQ(g_videoSettings.windowY, 20);
    EXPECT_EQ(g_videoSettings.textureQuality, kQualityVeryHigh);
    EXPECT_EQ(g_videoSettings.textureRange, 1);  // unknown name leaves the value
    EXPECT_EQ(g_videoSettings.terrain, 1);       // CUSTOM is for the overall setting only
    EXPECT_EQ(g_videoSettings.overallSetting, kQualityCustom);
    EXPECT_EQ(g_settingsWordA & kWordA_VSync, 0u);  // not in full screen
    EXPECT_EQ(app_.furtherOptions[0], 0);
    EXPECT_FLOAT_EQ(g_videoSettings.gamma, 1.8f);
    EXPECT_EQ(g_videoSettings.dynamicLights, 8);
    EXPECT_EQ(g_videoSettings.refresh, 75);
    // The file contained SSAO=TRUE, yet the loaded copy no longer has the entry after the read, so
    // a later write cannot carry it back.
    EXPECT_EQ(app_.videoSettings.GetEntry("SSAO", nullptr), nullptr);

    // The file is replaced and read again with full screen on. The same VSYNC=TRUE now sets the
    // bit that the first read cleared.
    dir_.Write("Settings/video.ini", "FULLSCREEN=TRUE\nVSYNC=TRUE\n");
    ReadVideoSettings(nullptr, &app_, &g_videoSettings, nullptr);
    EXPECT_NE(g_settingsWordA & kWordA_VSync, 0u);
}

TEST_F(SettingsTest, PresetSectionOfAnotherFile) {
    dir_.Write("Config/vdefaults.ini", "[LOW]\nTEXTUREQUALITY=LOW\nDISTANCE=30,30,30,30,30\n[HIGH]\nTERRAIN=HIGH\n");
    g_videoSettings.terrain = 1;
    // The path uses a backslash and capitals that the file on disk does not have, and the section
    // is given as "low" for [LOW]. Both must still be found.
    ReadVideoSettings("Config\\VDefaults.ini", &app_, &g_videoSettings, "low");
    EXPECT_EQ(g_videoSettings.textureQuality, kQualityLow);
    EXPECT_EQ(g_videoSettings.distance[4], 30);
    // TERRAIN stands in [HIGH] alone, so the value set before the read must remain. A lookup that
    // ignored the section would change it.
    EXPECT_EQ(g_videoSettings.terrain, 1);
    // The application's own file is not touched by a preset read.
    EXPECT_FALSE(app_.videoSettings.IsLoaded());
}

TEST_F(SettingsTest, VideoWriteBack) {
    // The file needs no useful key. It is there so that the read loads something, without which
    // the write would do nothing, and its one entry must stay first in the result.
    dir_.Write("Settings/video.ini", "VIDEOCARD=1\n");
    ReadVideoSettings(nullptr, &app_, &g_videoSettings, nullptr);
    VideoSettings& v = g_videoSettings;
    v.anisotropicFiltering = 1;
    v.anisotropy = 2;
    // Numbers without a matching name fall back to a name that depends on the setting: 7 is
    // written as HIGH for the texture quality and 9 as CUSTOM for the overall setting, while 9
    // gives MEDIUM for the terrain further down.
    v.textureQuality = 7;
    v.textureRange = 0;
    v.overallSetting = 9;
    v.width = 800;
    v.height = 600;
    v.antialiasLevel = 2;
    for (int i = 0; i < 5; ++i)
        v.distance[i] = uint8_t(80 + i);
    v.terrain = 1;
    v.dynamicLights = 8;
    WriteVideoSettings(&app_, &v);
    // No main window: no position. TERRAIN and DYNAMICLIGHTS at their defaults and absent are not written.
    EXPECT_EQ(
        SectionLines("Settings/video.ini", nullptr),
        (std::vector<std::string>{"VIDEOCARD=1", "ANISOTROPICFILTERING=TRUE", "ANISOTROPY=2", "TEXTUREQUALITY=HIGH",
                                  "TEXTURERANGE=LOW", "OVERALLSETTING=CUSTOM", "RESOLUTION=800x600", "FULLSCREEN=FALSE",
                                  "ANTIALIAS=FALSE", "ANTIALIASLEVEL=2", "DISTANCE=80,81,82,83,84", "SHADOWS=FALSE",
                                  "GLARE=TRUE", "FOG=FALSE", "VSYNC=FALSE", "LOD=TRUE"}));
    // Both settings now differ from their defaults and are written. As they were absent, they are
    // added at the end, which is why the last two lines are checked.
    v.terrain = 9;
    v.dynamicLights = 4;
    WriteVideoSettings(&app_, &v);
    std::vector<std::string> lines = SectionLines("Settings/video.ini", nullptr);
    EXPECT_EQ(lines[lines.size() - 2], "TERRAIN=MEDIUM");
    EXPECT_EQ(lines.back(), "DYNAMICLIGHTS=4");
}

TEST_F(SettingsTest, WindowPositionOnlyForAWindowSmallerThanTheScreen) {
    dir_.Write("Settings/video.ini", "X=1\n");
    ReadVideoSettings(nullptr, &app_, &g_videoSettings, nullptr);
    int screenWidth = 0, screenHeight = 0;
    wnd::GetScreenSize(&screenWidth, &screenHeight);
    // Static, because the hook below has no captures and can still read these. The test changes
    // the height between the two writes without installing the hook again.
    static int s_width, s_height;
    s_width = screenWidth;
    s_height = screenHeight;
    SettingsServices().mainWindowSize = [](int* w, int* h) {
        *w = s_width;
        *h = s_height;
        return true;
    };
    g_videoSettings.windowX = 10;
    g_videoSettings.windowY = 20;
    WriteVideoSettings(&app_, &g_videoSettings);
    EXPECT_EQ(app_.videoSettings.GetEntry("POSITION", nullptr), nullptr);
    // One pixel less in height is enough for the window to count as smaller than the screen,
    // although its width is still equal. The position is then written as "10x20", horizontal
    // first.
    s_height = screenHeight - 1;
    WriteVideoSettings(&app_, &g_videoSettings);
    ASSERT_NE(app_.videoSettings.GetEntry("POSITION", nullptr), nullptr);
    EXPECT_STREQ(app_.videoSettings.GetString("POSITION", nullptr), "10x20");
}

// ---- "appconfig.ini" -----------------------------------------------------------------------------------------

TEST_F(SettingsTest, ConfigurationTableSetsOptionsBitsAndValues) {
    // Asked before any table is loaded, the answer is -1. Once a table is loaded, a missing key
    // gives 0, as the end of this test shows, so callers can tell the two states apart.
    EXPECT_EQ(GetConfigInt("DefaultShirtID"), -1);
    EXPECT_FALSE(GetConfigBool("Web"));
    dir_.Write("appconfig.ini",
               "AppName=My Client\nFixedTime=TRUE\nTime=720\nCombat=FALSE\nWeb=FALSE\nTarget=TRUE\nDueling=YES\n"
               "Recoil=FALSE\nActionBarOff=1\nVoIPOn=TRUE\nOrientToTarget=FALSE\nTracerID=99\nTracerStep=3\n"
               "DefaultShirtID=500\nSameSkinTints=TRUE\n");
    ReadAppConfig(&app_);
    EXPECT_STREQ(GetProgramName(), "My Client");
    EXPECT_EQ(app_.timeOfDayRate, 0);
    EXPECT_EQ(app_.fixedTime, 720);
    EXPECT_FALSE(IsCombatEnabled(0));
    // The whole array is compared, so a key that sets the wrong option is noticed as well as one
    // that sets none.
    const uint8_t options[kOptionCount] = {1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(app_.options, app_.options + kOptionCount),
              std::vector<uint8_t>(options, options + kOptionCount));
    // This key works in reverse: ActionBarOff=1 clears the bit that stands for the action bar.
    EXPECT_EQ(g_settingsWordB & kWordB_ActionBar, 0u);
    EXPECT_NE(g_settingsWordA & kWordA_Voice, 0u);
    EXPECT_EQ(g_settingsWordA & kWordA_OrientToTarget, 0u);
    EXPECT_EQ(g_tracerId, 99);
    EXPECT_EQ(g_tracerStep, 3);
    EXPECT_EQ(g_sameSkinTints, 1);
    EXPECT_EQ(g_defaultShirtId, 500);
    EXPECT_EQ(g_defaultPantsId, 0);
    EXPECT_EQ(GetConfigInt("Missing"), 0);
    EXPECT_TRUE(GetConfigBool("Dueling"));
}

TEST_F(SettingsTest, MissingConfigurationLeavesEverything) {
    ReadAppConfig(&app_);
    EXPECT_FALSE(app_.configuration.IsLoaded());
    EXPECT_EQ(app_.timeOfDayRate, 1);
    EXPECT_TRUE(IsCombatEnabled(0));
    EXPECT_EQ(g_settingsWordA & kWordA_OrientToTarget, 0u);  // untouched: the table was never read
    // The hook is installed so that an unwanted call would leave a text. With no table loaded,
    // applying the environment must not even reset the grading.
    SettingsServices().resetColourGrading = [] { Record("reset"); };
    ApplyEnvironment(nullptr);
    EXPECT_TRUE(g_settingsCalls.empty());
}

TEST_F(SettingsTest, OrientToTargetIsOnWhenAbsent) {
    // The table only has to exist. Once it is read, the absent key counts as on, whereas without
    // the file the bit stays clear, as in the test before.
    dir_.Write("appconfig.ini", "AppName=x\n");
    ReadAppConfig(&app_);
    EXPECT_NE(g_settingsWordA & kWordA_OrientToTarget, 0u);
}

struct EnvironmentCase {
    const char* name;
    const char* section;  // lines of section [Area]
    bool fixedClock;
    std::vector<std::string> calls;
};

class EnvironmentTest : public SettingsTest, public testrows::WithRow<EnvironmentCase> {
public:
    void Run() {
        const EnvironmentCase& c = GetParam();
        // FixedTime has to stand before the [Area] header, because lines after it would belong to
        // the section. It is left out entirely for rows with a running clock.
        dir_.Write("appconfig.ini", std::string(c.fixedClock ? "FixedTime=TRUE\n" : "") + "[Area]\n" + c.section);
        ReadAppConfig(&app_);
        SettingsHooks& h = SettingsServices();
        h.setSkyTime = [](int hh, int mm) { Record("time " + std::to_string(hh) + ":" + std::to_string(mm)); };
        // Records kind, intensity and cover in that order. A cover of -1 is what the code passes
        // for "off" and for snow, where the text gives none.
        h.setPrecipitation = [](PrecipitationKind k, int i, int c) {
            Record("storm " + std::to_string(k) + " " + std::to_string(i) + " " + std::to_string(c));
        };
        ApplyEnvironment("Area");
        EXPECT_EQ(g_settingsCalls, c.calls);
    }
};

// Minutes are split into hours and minutes: 125 is 2:05, recorded as "2:5", and 1439 is 23:59,
// where 1500 is capped too. "rain 0 40" reports kind 0 but keeps the cover 40. "rainy 5 5" is
// accepted as rain by its first four characters, yet its numbers are not read, so both are 50.
const EnvironmentCase kEnvironmentCases[] = {
    EnvironmentCase{"TimeBeyondDayIs2359", "Time=1500\n", true, {"time 23:59"}},
    EnvironmentCase{"Time1439Is2359", "Time=1439\n", true, {"time 23:59"}},
    EnvironmentCase{"Time125", "Time=125\n", true, {"time 2:5"}},
    EnvironmentCase{"TimeZeroLeavesClock", "Time=0\n", true, {}},
    EnvironmentCase{"RealTimeClockIgnoresTime", "Time=600\n", false, {}},
    EnvironmentCase{"StormOff", "Storm=off\n", false, {"storm 0 0 -1"}},
    EnvironmentCase{"OffMatchesWholeValue", "Storm=off now\n", false, {}},
    EnvironmentCase{"RainWithoutIntensitySetsCover", "Storm=rain 0 40\n", false, {"storm 0 0 40"}},
    EnvironmentCase{"RainDefaults", "Storm=rain\n", false, {"storm 1 50 50"}},
    EnvironmentCase{"RainIntensityOnly", "Storm=rain 30\n", false, {"storm 1 30 50"}},
    EnvironmentCase{"RainByFirstFourCharacters", "Storm=rainy 5 5\n", false, {"storm 1 50 50"}},
    EnvironmentCase{"Snow", "Storm=snow 7\n", false, {"storm 2 7 -1"}},
    EnvironmentCase{"SnowDefault", "Storm=snow\n", false, {"storm 2 50 -1"}},
    EnvironmentCase{"CaseMatters", "Storm=Rain 5 5\n", false, {}}};

TEST(EnvironmentTest, AreaSectionSetsClockAndWeather) {
    testrows::ForEachRow<EnvironmentTest>(kEnvironmentCases, testrows::kRowName);
}

TEST_F(SettingsTest, EnvironmentGradingAndFog) {
    dir_.Write("appconfig.ini", "Hue=5\n[Cave]\nSepia=40\nContrast=-3\nFogDensity=0.25\nFogDensityIndoors=x\n");
    ReadAppConfig(&app_);
    SettingsHooks& h = SettingsServices();
    h.resetColourGrading = [] { Record("reset"); };
    h.setColourGrade = [](ColourGrade g, int v) { Record("grade " + std::to_string(g) + " " + std::to_string(v)); };
    // Adding 0.5 before the cut to a whole number rounds, so that a float such as 0.4, which has
    // no exact binary form, cannot show up as 39.
    h.setSepiaStrength = [](float s) { Record("sepia " + std::to_string(int(s * 100 + 0.5f))); };
    h.setFogDensity = [](float d) { Record("fog " + std::to_string(int(d * 100 + 0.5f))); };
    h.setFogDensityIndoors = [](float) { Record("indoor"); };
    ApplyEnvironment("Cave");
    // The grades come in the order of their numbers, not of the file, where Sepia precedes
    // Contrast. Sepia is passed twice, as the grade 40 and as the strength 0.4. The Hue outside
    // the section is not inherited, and the indoor fog "x" causes no call.
    EXPECT_EQ(g_settingsCalls, (std::vector<std::string>{"reset", "grade 3 -3", "grade 4 40", "sepia 40", "fog 25"}));
    g_settingsCalls.clear();
    ApplyEnvironment(nullptr);
    EXPECT_EQ(g_settingsCalls, (std::vector<std::string>{"reset", "grade 0 5"}));
    g_settingsCalls.clear();
    // A name without a section changes nothing at all, not even a reset, so the look of the
    // previous area stays. A null name is different and applies the keys outside any section.
    ApplyEnvironment("Nowhere");
    EXPECT_TRUE(g_settingsCalls.empty());
}

// ---- "emotes.inf" ----------------------------------------------------------------------------------------------

TEST_F(SettingsTest, EmoteCategoriesLookupsAndList) {
    // The lines starting with two slashes open the categories. The other lines try the parser:
    // Windows line ends, a leading space, a missing number, a number that is not one, a name of 64
    // characters, the same name in two categories and a name that starts with a digit.
    dir_.Write("emotes.inf",
               "early 99\n"
               "// Social\r\n"
               "wave 1\r\n"
               " indented 2\n"
               "bow\n"
               "nod x\n" +
                   std::string("long") + std::string(60, 'g') + " 5\n" +
                   "// dancing\n"
                   "jig 7\n"
                   "wave 8\n"
                   "3d 9\n");
    LoadEmotes();
    ASSERT_NE(app_.emoteCategories, nullptr);
    EXPECT_EQ(app_.emoteCategories->count, 2);
    int flag = -1;
    EXPECT_EQ(FindEmote("wave", &flag), 1);  // the first category in file order
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(FindEmote("jig", &flag), 7);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(FindEmote("early", nullptr), -1);  // before the first category
    EXPECT_EQ(FindEmote("Wave", nullptr), -1);   // case-sensitive
    EXPECT_EQ(FindEmote("nod", nullptr), -1);    // no number
    // The flag belongs to the category and the look-up here goes by number: 9 is found under
    // "dancing", 1 under "Social". 99 stood before the first category, so it is not known at all.
    EXPECT_TRUE(IsEmoteFlagged(9));
    EXPECT_FALSE(IsEmoteFlagged(1));
    EXPECT_FALSE(IsEmoteFlagged(99));
    SettingsServices().addChatListLine = [](void* context, const char* text) {
        Record(std::string(static_cast<const char*>(context)) + text);
    };
    char context[] = "chat:";
    ListEmotes(context);
    // The context pointer arrives unchanged in the hook. "wave" is listed once for each category,
    // while the indented line, the lines without a valid number and the overlong name are missing.
    EXPECT_EQ(g_settingsCalls, (std::vector<std::string>{"chat:wave", "chat:jig", "chat:wave", "chat:3d"}));

    // Reloading replaces the categories; a missing file leaves an empty list.
    std::remove((dir_ / "emotes.inf").c_str());
    LoadEmotes();
    ASSERT_NE(app_.emoteCategories, nullptr);
    EXPECT_EQ(app_.emoteCategories->count, 0);
    EXPECT_EQ(FindEmote("wave", nullptr), -1);
}

// ---- Whole set -------------------------------------------------------------------------------------------------

TEST_F(SettingsTest, SaveTakesCameraAndWorldValuesAndWritesEveryFile) {
    // The start-up's key map, here the test's own: the save writes its user file into the test's folder.
    auto keys = std::make_unique<KeyMap>();
    // Constructing the key map is enough to register it as the existing one, which is how the save
    // finds it without being handed a pointer.
    ASSERT_EQ(ExistingKeyMap(), keys.get());
    keys->SetUserKeymapPath(dir_ / "Settings/keymap.ini");
    dir_.Write("Settings/Zentrix.ini", "[LOGIN]\nUSERNAME=u\n");
    ReadUserSettings(&app_, &g_userSettings, nullptr);
    // Sound.ini and video.ini do not exist yet. Reading them still counts as loading, and without
    // these calls the save below would not write them.
    ReadSoundSettings(&app_, &g_userSettings);
    ReadVideoSettings(nullptr, &app_, &g_videoSettings, nullptr);
    // The flag asks for values from a world, but no hook reports one yet. The save then stops
    // before writing anything, not just before the camera part.
    SaveSettings(&app_, true);  // no world: nothing happens
    EXPECT_EQ(dir_.Read("Settings/Sound.ini"), "");

    static int s_mode;
    // The camera starts in mode 5, and the save switches it to 1 through the hook. The mode stored
    // in the settings is 1 as well, not 5.
    s_mode = 5;
    SettingsHooks& h = SettingsServices();
    h.worldExists = [] { return true; };
    h.cameraMode = [] { return s_mode; };
    h.setCameraMode = [](int mode) { s_mode = mode; };
    // Heading and pitch are rounded to the nearest whole number, 123.6 to 124 and -10.4 to -10,
    // but the follow distance is cut, 250.9 to 250.
    h.cameraHeading = [] { return 123.6f; };
    h.cameraPitch = [] { return -10.4f; };
    h.cameraFollowDistance = [] { return 250.9f; };
    h.sceneViewShadows = [](bool* on) {
        *on = true;
        return true;
    };
    h.worldViewDistances = [](uint8_t d[2]) {
        d[0] = 60;
        d[1] = 70;
        return true;
    };
    g_userSettings.viewMarginX = 5;
    g_userSettings.viewMarginY = 9;
    SaveSettings(&app_, true);
    EXPECT_EQ(s_mode, 1);
    EXPECT_EQ(g_userSettings.cameraMode, 1);
    EXPECT_EQ(g_userSettings.cameraHeading, 124);
    EXPECT_EQ(g_userSettings.cameraPitch, -10);
    EXPECT_EQ(g_userSettings.cameraZoom, 250);
    EXPECT_EQ(g_userSettings.viewMarginX, 0);  // no scene view: horizontal 0, vertical kept
    EXPECT_EQ(g_userSettings.viewMarginY, 9);
    EXPECT_EQ(g_videoSettings.distance[0], 60);
    EXPECT_EQ(g_videoSettings.distance[1], 70);
    EXPECT_NE(g_settingsWordA & kWordA_Shadows, 0u);
    EXPECT_NE(dir_.Read("Settings/Zentrix.ini").find("CAMHEADING=124"), std::string::npos);
    EXPECT_NE(dir_.Read("Settings/Sound.ini").find("MUSIC=FALSE"), std::string::npos);
    EXPECT_NE(dir_.Read("Settings/video.ini").find("SHADOWS=TRUE"), std::string::npos);
    // A size of 0 or more means that the file exists. The check after the key map is destroyed
    // relies on the negative size given for a missing file.
    EXPECT_EQ(os::FileSize(dir_ / "Settings/keymap.ini") >= 0, true);

    // Without the world flag the camera is not consulted.
    s_mode = 7;
    SaveSettings(&app_, false);
    EXPECT_EQ(s_mode, 7);
    EXPECT_EQ(g_userSettings.cameraMode, 1);

    // Without a key map the save writes the rest and makes none (it would outlive the save).
    keys.reset();
    // The file from the first save has to be removed, or it would still be there after the last
    // save and hide whether that save wrote one.
    std::remove((dir_ / "Settings/keymap.ini").c_str());
    SaveSettings(&app_, false);
    EXPECT_FALSE(KeyMap::Exists());
    EXPECT_LT(os::FileSize(dir_ / "Settings/keymap.ini"), 0);
}

TEST_F(SettingsTest, ReloadCopiesDistancesToTheWorld) {
    // Static so that the hook, which has no captures, can fill it. The two distances are copied
    // out because the pointer is passed just for the call.
    static uint8_t s_world[2];
    SettingsServices().setWorldViewDistances = [](const uint8_t d[2]) {
        s_world[0] = d[0];
        s_world[1] = d[1];
    };
    dir_.Write("Settings/video.ini", "DISTANCE=40,50,60,70,80\n");
    // Takes no arguments and works on the object registered in SetUp. Of the five distances in the
    // file the world receives the first two, 40 and 50.
    ReloadSettings();
    EXPECT_EQ(s_world[0], 40);
    EXPECT_EQ(s_world[1], 50);
    // Neither of these two files was written in this test, yet both count as loaded after the
    // reload, so a later save can create them.
    EXPECT_TRUE(app_.userSettings.IsLoaded());
    EXPECT_TRUE(app_.soundSettings.IsLoaded());
}

}  // namespace
