// The game's sound entry points on the landed sound manager over the recording sound library: interface sounds,
// speech lines, combat sounds and sounds at a point; the sound-program callbacks answering a writer-made program's
// external variables, the gear table and the per-owner seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "game/entities/actor.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_sounds.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "sound/sound.h"
#include "sound/sound_defs.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "tools/effects_file_writer.h"
#include "tools/sound_program_writer.h"
#include "tools/test_rows.h"

namespace {

namespace rec = audio::record;
using sound_tools::Code;

constexpr uint32_t kAllSounds = kSoundOptMusic | kSoundOptSound | kSoundOptSpeech | kSoundOptUISounds;
uint32_t g_options = kAllSounds;
uint8_t g_state = 11;

// A program that waits a second and ends: it stays running for the test to find.
std::string Waiting() {
    return Code().Op(4).I(1000).I(1000).Op(0).bytes();
}

// The sound names the variable program asks for, in this order.
const char* const kVariables[] = {
    "isplayer",  "isplayermount", "isinside",    "player_z",   "player_under_object",  "health",
    "distance",  "isplayeronmovingdoor", "environments", "types", "actorname", "materials",
    "timeofday", "timeofyear",    "actor_type",  "voice_type", "hasequippedaction",    "ischargeidle",
    "player_type", "gear",        "issilencer",  "israining",  "rainstrength",         "bogus"};
constexpr int kVariableCount = int(sizeof kVariables / sizeof kVariables[0]);
// Texts the program knows (after the variable names): a text answer is stored as its index here.
const char* const kTexts[] = {"bare", "outside", "male", "female", "plate", "Brom", "hmf"};

int TextIndex(const char* text) {
    for (int i = 0; i < int(sizeof kTexts / sizeof kTexts[0]); ++i)
        if (std::strcmp(kTexts[i], text) == 0)
            return kVariableCount + i;
    return -1;
}

int32_t FloatBits(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

class GameSoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(audio::SelectBackend(backend_));
        rec::Reset();
        ResetEntityLinks();
        g_options = kAllSounds;
        g_state = 11;
        EntityShell().optionFlags = [] { return g_options; };
        EntityShell().gameState = [] { return g_state; };

        prefix_ = dir_.path() + "/";
        VF_PushPath(prefix_.c_str(), nullptr);
        Sound_SetPath(dir_.path().c_str());
        effects_tools::EffectsFile effects;
        for (const char* g : {"SFX", "Music", "Ambient", "Speech", "UI"})
            effects.groups.push_back({-1, g, 0, 1.0f, {}});
        const std::vector<uint8_t> bytes = effects_tools::WriteEffectsFile(effects);
        dir_.Write("sounds/effects._es", std::string(bytes.begin(), bytes.end()));

        // Programs: the click plays its 2D-listed one-shot "ui_click" and waits; the others only wait.
        std::vector<std::string> strings(std::begin(kVariables), std::end(kVariables));
        strings.insert(strings.end(), std::begin(kTexts), std::end(kTexts));
        strings.push_back("ui_click");
        const int32_t click = int32_t(strings.size() - 1);
        std::vector<int32_t> variables;
        for (int i = 0; i < kVariableCount; ++i)
            variables.push_back(i);
        std::vector<std::pair<std::string, std::string>> programs = {
            {"click", sound_tools::Program(
                          {strings, Code().Op(8).B(0).I(1).I(0).I(1).I(click).Op(4).I(1000).I(1000).Op(0).bytes(),
                           2000.0f, {}})},
            {"vars", sound_tools::Program({strings, Waiting(), 2000.0f, variables})},
            {"near", sound_tools::Program({strings, Waiting(), 500.0f, {}})},
            {"greeting_one", sound_tools::Program({strings, Waiting(), 2000.0f, {}})},
            {std::string(1022, 'a'), sound_tools::Program({strings, Waiting(), 2000.0f, {}})},
        };
        for (const char* name : {"theme", "theme_amb", "battle", "cmb_slash_hit", "cmb_punch_crit", "cmb_bite_glance", "axe_hit", "dagger_crit"})
            programs.push_back({name, sound_tools::Program({strings, Waiting(), 2000.0f, {}})});
        dir_.Write("sounds/sonmarch._ar", sound_tools::Archive(programs));
        sound_tools::ListFile list;
        list.flat = {"ui_click"};
        dir_.Write("sounds/sndprogs._fl", list.Text());

        dir_.Write("sounds.kxm",
                   "SOUND helloclip {\n FILE npc\\hello.wav\n}\n"
                   "SOUNDGROUP hello_there {\n VOLUME 200\n DEFAULT helloclip\n}\n"
                   "SOUND speech_7 {\n FILE npc\\seven.wav\n}\n"
                   "SOUND beepclip {\n FILE ui\\beep.wav\n}\n"
                   "SOUNDGROUP beep {\n DEFAULT beepclip\n}\n"
                   "SOUNDGROUP bell {\n VOLUME 128\n RANGE (100,1000)\n DEFAULT beepclip\n}\n"
                   "SOUND songclip {\n FILE music\\song.ogg\n}\n"
                   "SOUNDGROUP lobbysong {\n VOLUME 128\n DEFAULT songclip\n}\n");
        for (const char* file : {"sounds/ui/click.wav", "npc/hello.wav", "npc/hmf/hello.wav", "npc/seven.wav",
                                 "npc/hmf/seven.wav", "ui/beep.wav", "music/song.ogg"})
            dir_.Write(file, "RIFF");
        char error[256] = "";
        library_ = SoundMgr::Init(error, sizeof error, nullptr);
        ASSERT_NE(library_, nullptr) << error;
        rec::ClearLog();
    }
    void TearDown() override {
        actors_.clear();
        StopGameMusic();
        SoundMgr::Shutdown();
        VF_PopPath();
        Sound_SetPath(nullptr);
        ResetEntityLinks();
        rec::Reset();
        audio::SelectBackend("openal");
    }

    Actor* NewActor(UID uid = UID{7, 0xA0000001u}) {
        actors_.push_back(std::make_unique<Actor>(uid, kEntityCharacter));
        return actors_.back().get();
    }
    // An actor on a skeleton (its voice plays without a head).
    Actor* NewSpeaker(const char* skeleton) {
        Actor* a = NewActor();
        std::strncpy(a->animationSetName, skeleton, sizeof a->animationSetName - 1);
        return a;
    }
    Character* NewCharacter(const char* skeleton) {
        auto c = std::make_unique<Character>(UID{8, 0x10});
        std::strncpy(c->animationSetName, skeleton, sizeof c->animationSetName - 1);
        Character* out = c.get();
        actors_.push_back(std::move(c));
        return out;
    }
    // The file names sound files were opened with, in order.
    static std::vector<std::string> Opened() {
        std::vector<std::string> out;
        for (const std::string& line : rec::LogTexts("System_CreateS"))
            out.push_back(line.substr(line.find(' ') + 1, line.find(" mode=") - line.find(' ') - 1));
        return out;
    }
    std::string PathOf(const char* name) const { return std::string(Sound_GetPath()) + name; }
    static bool Started(const char* program) {
        return SoundMgr::CountRecentStarts(1, SoundMgr::FindSoundDef(program), 0.0f);
    }

    // Answers a writer-made program's variables (the body of the variable tests).
    void CheckProgramVariables();

    const char* backend_ = "record";
    os::TempDir dir_{"zx_game_sounds"};
    std::string prefix_;
    SoundLibrary* library_ = nullptr;
    std::vector<std::unique_ptr<Actor>> actors_;
};

// ---- Interface sounds ----

struct UISoundRow {
    const char* name;
    const char* sound;
    uint32_t options;
    uint8_t state;
    int quiet;
    bool result;
    float fileVolume;  // the 2D file's channel volume; < 0: no file plays
};

class UISoundRows : public GameSoundsTest {
public:
    void Run(const UISoundRow& r) {
        g_options = r.options;
        g_state = r.state;
        EXPECT_EQ(PlayUISound(r.sound, r.quiet), r.result);
        if (r.fileVolume < 0) {
            EXPECT_TRUE(Opened().empty());
            return;
        }
        ASSERT_EQ(Opened(), std::vector<std::string>{PathOf("ui\\beep.wav")});
        const rec::ChannelState channel = rec::GetChannelState(rec::LastChannel());
        EXPECT_FLOAT_EQ(channel.volume, r.fileVolume);
        EXPECT_EQ(channel.priority, 0);
        EXPECT_EQ(channel.group, Sound_GetGroup(Sound_FindGroup("UI")));
    }
};

// A definition of the definition file plays its file in the "UI" group (quiet at 64); loading screens, a switched
// off option, empty and unknown names play nothing.
TEST(GameSoundsUITest, GatesFileAndLevel) {
    const UISoundRow rows[] = {
        {"DefinitionInWorld", "beep", kAllSounds, 11, 0, true, 1.0f},
        {"DefinitionQuietInLobby", "beep", kAllSounds, 0, 1, true, 64.0f / 255.0f},
        {"WhileLoading", "beep", kAllSounds, 6, 0, false, -1},
        {"OptionOff", "beep", kAllSounds & ~kSoundOptUISounds, 11, 0, false, -1},
        {"EmptyName", "", kAllSounds, 11, 0, false, -1},
        {"Unknown", "nothing", kAllSounds, 11, 0, false, -1},
    };
    for (const UISoundRow& r : rows) {
        SCOPED_TRACE(r.name);
        testrows::OnFreshFixture<UISoundRows>([&](UISoundRows& t) { t.Run(r); });
    }
}

class GameSoundsProgramTest : public GameSoundsTest {};

// A program plays without position; quiet, it ducks the others to 64 while its sound plays.
TEST_F(GameSoundsProgramTest, UIProgramQuietDucksTheOthers) {
    EXPECT_TRUE(PlayUISound("click", 0));
    SoundMgr::Update(0.01f);
    EXPECT_EQ(Opened(), std::vector<std::string>{PathOf("sounds\\ui\\click.wav")});
    EXPECT_NE(Sound_GetDuckTarget(), 64);
    SoundMgr::StopAll();
    EXPECT_TRUE(PlayUISound("click", 1));
    SoundMgr::Update(0.01f);
    EXPECT_EQ(Sound_GetDuckTarget(), 64);
    EXPECT_EQ(SoundMgr::CountInstances(), 1);
}

// ---- Speech lines ----

struct SpeechRow {
    const char* name;
    const char* skeleton;  // null: no character
    std::string text;
    int number;
    uint32_t options;
    bool result;
    const char* file;     // the voice file opened (null: none)
    const char* program;  // the program started (null: none)
};

class SpeechRows : public GameSoundsTest {
public:
    void Run(const SpeechRow& r) {
        g_options = r.options;
        Actor* who = r.skeleton ? NewSpeaker(r.skeleton) : nullptr;
        EXPECT_EQ(PlaySpeechLine(who, r.text.empty() ? nullptr : r.text.c_str(), r.number, false), r.result);
        if (r.file) {
            EXPECT_EQ(Opened(), std::vector<std::string>{PathOf(r.file)});
            ASSERT_NE(who, nullptr);
            EXPECT_NE(who->voiceChannel, 0u);
        } else {
            EXPECT_TRUE(Opened().empty());
        }
        if (r.program)
            EXPECT_TRUE(Started(r.program));
        else
            EXPECT_EQ(SoundMgr::CountInstances(), 0);
    }
};

// The remark in parentheses and the blank before it are cut, blanks become '_'; without text "speech_<n>"; the
// "hmf" skeleton takes the file from the "hmf" subfolder; a chat text beyond the 1024-byte buffer is cut before a
// character it would split.
TEST(GameSoundsSpeechTest, NamesFilesAndSubfolder) {
    const std::string longText = std::string(1022, 'a') + "\xC3\xA9" + std::string(200, 'b');
    const SpeechRow rows[] = {
        {"RemarkCut", "hmm", "hello there (waves)", 0, kAllSounds, true, "npc\\hello.wav", nullptr},
        {"FemaleSubfolder", "hmf", "hello there (waves)", 0, kAllSounds, true, "npc\\hmf\\hello.wav", nullptr},
        {"NumberWithoutText", "hmf", "", 7, kAllSounds, true, "npc\\hmf\\seven.wav", nullptr},
        {"ProgramOnTheCharacter", "hmm", "greeting one", 0, kAllSounds, true, nullptr, "greeting_one"},
        {"OnlyARemark", "hmm", "(laughs)", 0, kAllSounds, false, nullptr, nullptr},
        {"UnknownLine", "hmm", "farewell", 0, kAllSounds, false, nullptr, nullptr},
        {"SpeechOff", "hmm", "hello there", 0, kAllSounds & ~kSoundOptSpeech, true, nullptr, nullptr},
        {"NoCharacter", nullptr, "hello there", 0, kAllSounds, true, nullptr, nullptr},
        {"LongTextCutAtACharacter", "hmm", longText, 0, kAllSounds, true, nullptr, "aaaa"},
    };
    for (SpeechRow r : rows) {
        SCOPED_TRACE(r.name);
        const std::string program = std::string(1022, 'a');
        if (r.program && std::string(r.program) == "aaaa")
            r.program = program.c_str();
        testrows::OnFreshFixture<SpeechRows>([&](SpeechRows& t) { t.Run(r); });
    }
}

// Actor::Speak hands its line to the same rule.
TEST_F(GameSoundsProgramTest, SpeakPlaysTheLine) {
    Actor* c = NewSpeaker("hmf");
    EXPECT_EQ(c->Speak(7, nullptr, false), 1);
    EXPECT_EQ(Opened(), std::vector<std::string>{PathOf("npc\\hmf\\seven.wav")});
    EXPECT_EQ(c->Speak(0, "farewell", false), 0);
}

// ---- Combat sounds ----

struct CombatRow {
    const char* name;
    int kind, outcome;
    const char* rightHitSound;  // null: no equipment
    const char* leftHitSound;
    const char* program;  // null: nothing plays
};

class CombatRows : public GameSoundsTest {
public:
    void Run(const CombatRow& r) {
        Actor* a = NewActor();
        if (r.rightHitSound || r.leftHitSound) {
            a->CreateEquipment();
            std::strncpy(a->equipment[27].definition.hitSound, r.rightHitSound ? r.rightHitSound : "", 15);
            std::strncpy(a->equipment[28].definition.hitSound, r.leftHitSound ? r.leftHitSound : "", 15);
        }
        const double at[3] = {10, 20, 30};
        PlayCombatSound(r.kind, r.outcome, a, at);
        if (!r.program) {
            EXPECT_EQ(SoundMgr::CountInstances(), 0);
            return;
        }
        EXPECT_EQ(SoundMgr::CountInstances(), 1);
        EXPECT_TRUE(Started(r.program));
    }
};

TEST(GameSoundsCombatTest, KindAndOutcomeTable) {
    const CombatRow rows[] = {
        {"WeaponWithoutEquipment", 128, 2, nullptr, nullptr, "cmb_slash_hit"},
        {"WeaponMissOutcome", 128, 4, nullptr, nullptr, nullptr},
        {"RightHandSound", 133, 3, "axe", "dagger", "axe_hit"},
        {"LeftHandSound", 134, 7, "axe", "dagger", "dagger_crit"},
        {"EmptyHandTextSlashes", 136, 1, "axe", "", "cmb_slash_hit"},
        {"Punch", 3, 7, nullptr, nullptr, "cmb_punch_crit"},
        {"Bite", 10, 8, nullptr, nullptr, "cmb_bite_glance"},
        {"KindOutsideTheTable", 137, 2, nullptr, nullptr, nullptr},
        {"NoSuchProgram", 44, 2, nullptr, nullptr, nullptr},
    };
    for (const CombatRow& r : rows) {
        SCOPED_TRACE(r.name);
        testrows::OnFreshFixture<CombatRows>([&](CombatRows& t) { t.Run(r); });
    }
}

// ---- Sounds at a point ----

// A point within a program's range plays; beyond it, or with SOUND off, nothing does. A definition's file plays in 3D
// within its range at the volume asked for (the definition's own at 1 or less), or in 2D at the origin.
TEST_F(GameSoundsProgramTest, SoundAtAPointKeepsToTheHearingRange) {
    const double origin[3] = {0, 0, 0};
    const float up[3] = {0, 0, 1};
    SoundMgr::SetListener(origin, nullptr, up, up);
    EXPECT_TRUE(PlaySoundAt("near", 300, 0, 0, 255));
    EXPECT_FALSE(PlaySoundAt("near", 0, 600, 0, 255));
    EXPECT_EQ(SoundMgr::CountInstances(), 1);

    EXPECT_TRUE(PlaySoundAt("bell", 0, 900, 0, 0));
    rec::ChannelState channel = rec::GetChannelState(rec::LastChannel());
    EXPECT_FLOAT_EQ(channel.volume, float((255 * 128) >> 8) / 255.0f);
    EXPECT_EQ(channel.group, Sound_GetGroup(Sound_FindGroup("SFX")));
    EXPECT_FALSE(PlaySoundAt("bell", 0, 1100, 0, 200));
    EXPECT_TRUE(PlaySoundAt("bell", 0, 0, 5000, 200));  // no x or y: 2D, range not asked
    channel = rec::GetChannelState(rec::LastChannel());
    EXPECT_FLOAT_EQ(channel.volume, 200.0f / 255.0f);

    g_options &= ~kSoundOptSound;
    EXPECT_FALSE(PlaySoundAt("bell", 0, 0, 0, 200));
    EXPECT_EQ(Opened().size(), 2u);
}

// ---- Music ----

// A program plays as the theme with its ambient layer; the same theme again is left alone; a region's override takes
// its place; a name that is no program ends the theme and streams the definition's file in the "Music" group.
TEST_F(GameSoundsProgramTest, MusicThemesOverridesAndStreams) {
    int playing = -1;
    PlayMusic("theme", -1, &playing);
    EXPECT_EQ(playing, 1);
    const GameMusicState& m = GetGameMusicState();
    const uint32_t theme = m.themeTrack;
    EXPECT_TRUE(SoundMgr::IsInstanceRunning(theme));
    EXPECT_TRUE(SoundMgr::IsInstanceRunning(m.ambientTrack));
    EXPECT_EQ(m.ambientProgram, SoundMgr::FindSoundDef("theme_amb"));
    PlayMusic("theme", -1, &playing);
    EXPECT_EQ(m.themeTrack, theme);
    EXPECT_EQ(SoundMgr::CountInstances(), 2);

    PlayMusic("battle", 3, &playing);
    EXPECT_TRUE(m.overrideActive);
    EXPECT_EQ(m.overrideRegion, 3);
    EXPECT_TRUE(SoundMgr::IsInstanceRunning(m.overrideTrack));
    EXPECT_EQ(m.ambientTrack, 0u);  // "battle_amb" does not exist
    // While the override plays, a theme request does not start the theme.
    PlayMusic("theme", -1, &playing);
    EXPECT_EQ(m.themeTrack, 0u);

    PlayMusic("lobbysong", -1, &playing);
    EXPECT_EQ(playing, 0);
    EXPECT_FALSE(m.playing);
    EXPECT_EQ(Opened(), std::vector<std::string>{PathOf("music\\song.ogg")});
    const rec::ChannelState channel = rec::GetChannelState(rec::LastChannel());
    EXPECT_EQ(channel.group, Sound_GetGroup(Sound_FindGroup("Music")));
    EXPECT_EQ(m.musicVolume, (255 * 128) >> 8);

    g_options &= ~kSoundOptMusic;
    playing = -1;
    PlayMusic("theme", -1, &playing);
    EXPECT_EQ(playing, -1);
}

// A looped group sound takes the first file of the list and loops it in the "Ambient" group.
TEST_F(GameSoundsProgramTest, GroupLoopLoopsTheFirstFile) {
    const SoundHandle h = PlaySoundGroupLoop("bell");
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(Sound_IsLoopingForever(h));
    EXPECT_EQ(rec::GetChannelState(rec::LastChannel()).group, Sound_GetGroup(Sound_FindGroup("Ambient")));
    EXPECT_EQ(PlaySoundGroupLoop("nothing"), 0u);
}

// ---- Sound-program callbacks ----

// The variable table answered to a writer-made program that asks for every name: integers as they are, texts as the
// program's own string index, floats as their bits; a name not in the table, and an owner that no longer lives, give
// integer 0.
void GameSoundsTest::CheckProgramVariables() {
    SoundMgr::SetVariableProvider(SoundVariableCallback);
    Character* c = NewCharacter("hmf");
    c->localPlayer = true;
    c->attributes[16] = 750;
    c->soundVariant = 12;
    c->effectId = 5;
    c->animationFlags = 0x80;
    c->SetName("Brom");
    c->SetAnimationState(3);  // run, above full speed
    c->speedPercent = 120;
    c->CreateEquipment();
    std::strcpy(c->equipment[17].definition.type, "plate");
    c->equipment[27].definition.showNodes = {"Silencer"};

    const SoundInstanceId id = SoundMgr::PlaySound(SoundMgr::FindSoundDef("vars"), nullptr, 1.0f, 255, 0, c);
    ASSERT_NE(id, 0u);
    const std::vector<int32_t>& v = SoundMgr::ResolveInstance(id)->values;
    ASSERT_EQ(int(v.size()), kVariableCount);
    const struct {
        const char* name;
        int32_t value;
    } expected[] = {
        {"isplayer", 1},
        {"isplayermount", 0},
        {"isinside", 0},
        {"player_z", FloatBits(0.0f)},
        {"player_under_object", 0},
        {"health", FloatBits(0.75f)},
        {"distance", FloatBits(0.0f)},
        {"isplayeronmovingdoor", 0},
        {"environments", TextIndex("outside")},
        {"types", TextIndex("plate")},
        {"actorname", TextIndex("Brom")},
        {"timeofday", FloatBits(0.0f)},
        {"timeofyear", FloatBits(0.0f)},
        {"actor_type", TextIndex("hmf")},
        {"voice_type", 12},
        {"hasequippedaction", 1},
        {"ischargeidle", 1},
        {"player_type", TextIndex("male")},
        {"gear", 5},
        {"issilencer", 1},
        {"israining", 0},
        {"rainstrength", 0},
        {"bogus", 0},
    };
    for (const auto& e : expected) {
        int index = 0;
        while (index < kVariableCount && std::strcmp(kVariables[index], e.name) != 0)
            ++index;
        ASSERT_LT(index, kVariableCount);
        EXPECT_EQ(v[size_t(index)], e.value) << e.name;
    }

    // A character without body armour is "bare"; so is a plain actor.
    Character* bare = NewCharacter("hmm");
    const SoundInstanceId second = SoundMgr::PlaySound(SoundMgr::FindSoundDef("vars"), nullptr, 1.0f, 255, 0, bare);
    EXPECT_EQ(SoundMgr::ResolveInstance(second)->values[9], TextIndex("bare"));
    intptr_t out = -1;
    EXPECT_EQ(SoundVariableCallback(nullptr, NewActor(), "types", &out), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(out), "bare");

    // The owner gone: its address is no longer read.
    Actor* gone = NewActor();
    actors_.pop_back();
    out = -1;
    EXPECT_EQ(SoundVariableCallback(nullptr, gone, "isplayer", &out), 0);
    EXPECT_EQ(out, 0);
}

TEST_F(GameSoundsProgramTest, ProgramVariablesOfTheOwner) {
    CheckProgramVariables();
}

// The same on OpenAL Soft with its null output.
class GameSoundsOpenAlTest : public GameSoundsTest {
protected:
    GameSoundsOpenAlTest() {
        setenv("ALSOFT_DRIVERS", "null", 0);
        backend_ = "openal";
    }
};
TEST_F(GameSoundsOpenAlTest, ProgramVariablesOfTheOwner) {
    CheckProgramVariables();
}

// The gear by animation state: idle follows the user flag, a program's byte flag gives 1, the running states shift
// up above full speed, states outside the table give 0.
TEST_F(GameSoundsProgramTest, GearByAnimationState) {
    const struct {
        uint32_t state;
        uint8_t userFlag, userFlag2;
        uint16_t speed;
        bool fromProgram;
        int gear;
    } rows[] = {
        {0, 1, 0, 100, true, 0},  {0, 0, 0, 100, true, 1},  {12, 0, 0, 100, true, 1}, {1, 0, 0, 100, true, 2},
        {16, 0, 0, 100, true, 2}, {5, 0, 0, 100, true, 3},  {3, 0, 0, 100, true, 4},  {6, 0, 0, 101, true, 5},
        {7, 0, 0, 100, true, 0},  {254, 0, 0, 100, true, 0}, {2, 0, 1, 100, true, 1}, {2, 0, 1, 100, false, 3},
    };
    Actor* a = NewActor();
    for (const auto& r : rows) {
        a->SetAnimationState(r.state);
        a->userFlag = r.userFlag;
        a->userFlag2 = r.userFlag2;
        a->speedPercent = r.speed;
        EXPECT_EQ(SoundGear(a, r.fromProgram), r.gear) << "state " << r.state;
    }
}

// The seed depends on the UID alone: the third draw (state >> 8) of the generator's step (16807 x (s mod 127773) -
// 2837 x (s / 127773), plus 2^31 - 1 when not positive) seeded with high + low.
TEST_F(GameSoundsProgramTest, SeedIsStableByUid) {
    auto third = [](uint32_t seed) {
        int64_t s = seed;
        for (int i = 0; i < 3; ++i) {
            s = 16807 * (s % 127773) - 2837 * (s / 127773);
            if (s <= 0)
                s += 2147483647;
        }
        return uint32_t(s >> 8);
    };
    Actor* a = NewActor(UID{1234, 0xA0000010u});
    const uint32_t value = SoundSeedCallback(0, a);
    EXPECT_EQ(value, third(1234u + 0xA0000010u));
    EXPECT_EQ(SoundSeedCallback(0, a), value);
    Actor* twin = NewActor(UID{1234, 0xA0000010u});
    EXPECT_EQ(SoundSeedCallback(0, twin), value);
    EXPECT_NE(SoundSeedCallback(0, NewActor(UID{1235, 0xA0000010u})), value);
    // A count, no owner or a null UID: the owner itself.
    EXPECT_EQ(SoundSeedCallback(3, a), uint32_t(reinterpret_cast<uintptr_t>(a)));
    EXPECT_EQ(SoundSeedCallback(0, nullptr), 0u);
    Actor* nobody = NewActor(UID{0, 0});
    EXPECT_EQ(SoundSeedCallback(0, nobody), uint32_t(reinterpret_cast<uintptr_t>(nobody)));
}

}  // namespace
