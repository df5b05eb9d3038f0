// Tests of the sound-program archive: lookups by name hash, name normalisation, the list file's sections, and
// malformed archives and list files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "tools/sound_program_writer.h"
#include "tools/test_rows.h"

namespace {

void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// One program with the given strings and code (no external variables).
std::string Program(const std::vector<std::string>& strings, const std::string& code, float range = 2000.0f) {
    return sound_tools::Program({strings, code, range, {}});
}

using sound_tools::Archive;

class SoundProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(audio::SelectBackend("record"));
        audio::record::Reset();
        dir_.Write("sounds.kxm", "");
        prefix_ = dir_.path() + "/";
        VF_PushPath(prefix_.c_str(), nullptr);
    }
    void TearDown() override {
        SoundMgr::Shutdown();
        VF_PopPath();
        audio::record::Reset();
        audio::SelectBackend("openal");
    }
    void Start() {
        char error[256];
        ASSERT_NE(SoundMgr::Init(error, sizeof error, nullptr), nullptr) << error;
    }

    os::TempDir dir_{"zx_sound_program"};
    std::string prefix_;
};

TEST_F(SoundProgramTest, FindsProgramsByNormalisedNameHash) {
    dir_.Write("sounds/sonmarch._ar", Archive({{"amb wind/Loop", Program({"amb_wind_loop"}, std::string(4, '\0'))},
                                               {"thunder", Program({"thunder", "x"}, std::string(8, '\0'), 500.0f)}}));
    Start();
    ASSERT_TRUE(SoundMgr::IsArchiveLoaded());
    SoundProgram* wind = SoundMgr::FindSoundDef("amb wind/Loop");
    ASSERT_NE(wind, nullptr);
    for (const char* alike : {"AMB_WIND\\LOOP", "amb_wind/loop", "Amb Wind\\loop"})
        EXPECT_EQ(SoundMgr::FindSoundDef(alike), wind) << alike;
    EXPECT_EQ(SoundMgr::FindSoundDef("amb_wind_loo"), nullptr);
    SoundProgram* thunder = SoundMgr::FindSoundDef("Thunder");
    ASSERT_NE(thunder, nullptr);
    EXPECT_FLOAT_EQ(thunder->range, 500.0f);
    EXPECT_EQ(thunder->codeSize, 8);
    EXPECT_STREQ(SoundMgr::ProgramString(thunder, 1), "x");
    EXPECT_EQ(SoundMgr::ProgramString(thunder, 2), nullptr);

    char name[128];
    SoundMgr::NormalizeSoundName("amb_wind_loop", name, sizeof name);
    EXPECT_STREQ(name, "sounds\\amb\\wind_loop");
    SoundMgr::NormalizeSoundName("thunder", name, sizeof name);
    EXPECT_STREQ(name, "sounds\\t\\thunder");
    SoundMgr::SoundFileName("thunder", name, sizeof name);
    EXPECT_STREQ(name, "sounds\\t\\thunder.wav");  // no list file: every sound is ".wav"

    SoundMgr::Shutdown();
    EXPECT_EQ(SoundMgr::FindSoundDef("thunder"), nullptr);
}

TEST_F(SoundProgramTest, ListFileSections) {
    dir_.Write("sounds/sonmarch._ar", Archive({{"thunder", Program({"thunder"}, std::string(4, '\0'))}}));
    const std::string longName(300, 'q');
    dir_.Write("sounds/sndprogs._fl",
               "2\r\nthunder\r\n" + longName +
                   "\r\n"
                   "2\nrain_heavy\nmusic_theme\n"                    // Ogg
                   "1\nui_click\n"                                   // 2D
                   "1\n3\namb_wind_loop\n"                           // name limits
                   "2\n2\nthunder\n5\nmissing\n"                     // program limits (a missing one enters nothing)
                   "1\n100\n2.5\n0\n2\ngroup_sound\nm_one\nm_two\n"  // a group, read past
                   "1\nmusic_theme\n");
    Start();
    EXPECT_TRUE(SoundMgr::IsPreloadSound("thunder"));
    EXPECT_TRUE(SoundMgr::IsPreloadSound(longName.substr(0, 259).c_str()));  // lines over 259 characters are cut
    EXPECT_TRUE(SoundMgr::IsOggSound("rain_heavy"));
    EXPECT_FALSE(SoundMgr::IsOggSound("thunder"));
    EXPECT_TRUE(SoundMgr::Is2DSound("ui_click"));
    EXPECT_EQ(SoundMgr::GetNameLimitRemaining("sounds\\amb\\wind_loop.wav"), 3);
    EXPECT_EQ(SoundMgr::GetProgramLimitRemaining(SoundMgr::FindSoundDef("thunder")), 2);
    char name[128];
    SoundMgr::SoundFileName("rain_heavy", name, sizeof name);
    EXPECT_STREQ(name, "sounds\\rain\\heavy.ogg");
}

TEST_F(SoundProgramTest, ListFileCountsAreBoundedByTheLinesLeft) {
    dir_.Write("sounds/sonmarch._ar", Archive({{"thunder", Program({"thunder"}, std::string(4, '\0'))}}));
    dir_.Write("sounds/sndprogs._fl", "2000000000\na\nb\n");
    Start();
    EXPECT_TRUE(SoundMgr::IsPreloadSound("a"));
    EXPECT_TRUE(SoundMgr::IsPreloadSound("b"));
    EXPECT_NE(SoundMgr::FindSoundDef("thunder"), nullptr);
}

struct BrokenCase {
    const char* name;
    int cut;      // bytes cut from the end of the good archive (0: none)
    int patchAt;  // offset into the file to overwrite (-1: none); negative from the end when below -1
    uint32_t value;
    bool loads;      // the archive is taken
    bool goodFound;  // the intact program is still found
};

const BrokenCase kSoundProgramBrokenTestCases[] = {BrokenCase{"Intact", 0, -1, 0, true, true},
                                                   BrokenCase{"TableBeyondImage", 0, -4, 0x7FFFFFF0u, false, false},
                                                   BrokenCase{"NegativeTable", 0, -4, 0xFFFFFFFFu, false, false},
                                                   BrokenCase{"StringCountHuge", 0, 12, 0x40000000u, true, true},
                                                   BrokenCase{"StringTableOutside", 0, 16, 0x7FFFFFF0u, true, true},
                                                   BrokenCase{"CodeSizeOutside", 0, 44, 0x00100000u, true, true},
                                                   BrokenCase{"CodeNegative", 0, 40, 0xFFFFFFF0u, true, true},
                                                   BrokenCase{"VariableCountHuge", 0, 24, 0x20000000u, true, true},
                                                   BrokenCase{"StringOffsetOutside", 0, 48, 0x00FFFFFFu, true, true}};

class SoundProgramBrokenTestRow : public SoundProgramTest {
public:
    void RefusesBrokenTablesAndSkipsBrokenPrograms(const BrokenCase& c) {
        // Two programs: "bad" first at offset 0, "good" after it.
        const std::string bad = Program({"a", "b"}, std::string(4, '\0'));
        std::string archive = Archive({{"bad", bad}, {"good", Program({"g"}, std::string(4, '\0'))}});
        if (c.patchAt != -1) {
            const size_t at = c.patchAt >= 0 ? size_t(c.patchAt) : archive.size() - size_t(-c.patchAt);
            Put32(archive, at, c.value);
        }
        archive.resize(archive.size() - size_t(c.cut));
        dir_.Write("sounds/sonmarch._ar", archive);
        Start();
        EXPECT_EQ(SoundMgr::IsArchiveLoaded(), c.loads);
        EXPECT_EQ(SoundMgr::FindSoundDef("good") != nullptr, c.goodFound);
        // A patch inside the first program leaves just that program out.
        if (c.loads) {
            EXPECT_EQ(SoundMgr::FindSoundDef("bad") != nullptr, c.patchAt < 0);
        }
    }
};

TEST(SoundProgramBrokenTest, RefusesBrokenTablesAndSkipsBrokenPrograms) {
    for (const BrokenCase& c : kSoundProgramBrokenTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<SoundProgramBrokenTestRow>(
            [&](SoundProgramBrokenTestRow& row) { row.RefusesBrokenTablesAndSkipsBrokenPrograms(c); });
    }
}

TEST_F(SoundProgramTest, TruncatedArchivesAreRefused) {
    const std::string archive = Archive({{"good", Program({"g"}, std::string(4, '\0'))}});
    for (size_t keep : {size_t(0), size_t(7), size_t(8), archive.size() - 1}) {
        dir_.Write("sounds/sonmarch._ar", archive.substr(0, keep));
        Start();
        EXPECT_FALSE(SoundMgr::IsArchiveLoaded()) << keep;
        EXPECT_EQ(SoundMgr::FindSoundDef("good"), nullptr) << keep;
        SoundMgr::Shutdown();
    }
}

// An archive over a hand-made image: (name, program offset) entries in their buckets, then the trailer.
std::string ArchiveOver(std::string image, const std::vector<std::pair<std::string, uint32_t>>& entries) {
    while (image.size() % 4)
        image += '\0';
    std::vector<std::pair<uint32_t, uint32_t>> buckets[64];
    for (const auto& [name, offset] : entries) {
        const uint32_t h = sound_tools::ProgramNameHash(name);
        buckets[h & 63].push_back({h, offset});
    }
    const uint32_t tableAt = uint32_t(image.size());
    std::string table(512, '\0'), list;
    uint32_t first = 0;
    for (int b = 0; b < 64; ++b) {
        Put32(table, size_t(8 * b), first);
        Put32(table, size_t(8 * b + 4), uint32_t(buckets[b].size()));
        for (const auto& [h, offset] : buckets[b]) {
            list.append(8, '\0');
            Put32(list, list.size() - 8, h);
            Put32(list, list.size() - 4, offset);
        }
        first += uint32_t(buckets[b].size());
    }
    std::string trailer(8, '\0');
    Put32(trailer, 4, tableAt);
    return image + table + list + trailer;
}

TEST_F(SoundProgramTest, NamesOfOneProgramShareItAndBucketsMustNotOverlap) {
    const std::string a = Program({"a"}, std::string(4, '\0'));
    // Two names of one program: it is checked once and both names find the same program (and its memory).
    dir_.Write("sounds/sonmarch._ar", ArchiveOver(a, {{"first", 0}, {"second", 0}}));
    Start();
    ASSERT_NE(SoundMgr::FindSoundDef("first"), nullptr);
    EXPECT_EQ(SoundMgr::FindSoundDef("second"), SoundMgr::FindSoundDef("first"));
    EXPECT_EQ(SoundMgr::GetProgramCount(), 1);
    SoundMgr::Shutdown();

    // Two buckets that list the same entries: the table is refused.
    std::string archive = ArchiveOver(a, {{"first", 0}, {"second", 0}});
    const size_t tableAt = archive.size() - 8 - 512 - 16;
    const uint32_t firstBucket = sound_tools::ProgramNameHash("first") & 63;
    const uint32_t secondBucket = sound_tools::ProgramNameHash("second") & 63;
    ASSERT_NE(firstBucket, secondBucket);
    Put32(archive, tableAt + 8 * firstBucket, 0);
    Put32(archive, tableAt + 8 * firstBucket + 4, 2);
    Put32(archive, tableAt + 8 * secondBucket, 0);
    Put32(archive, tableAt + 8 * secondBucket + 4, 2);
    dir_.Write("sounds/sonmarch._ar", archive);
    Start();
    EXPECT_FALSE(SoundMgr::IsArchiveLoaded());
}

TEST_F(SoundProgramTest, CheckingIsBoundedByTheArchiveSize) {
    // 64 headers that all point at one string table of 4000 strings: checking each in full would take 64 x 4000
    // steps for 31 KB. Only as many as the archive's size pays for are checked; the rest are left out.
    constexpr int kHeaders = 64, kStrings = 4000;
    const uint32_t tableAt = 48 * kHeaders;
    std::string image(tableAt, '\0');
    for (int k = 0; k < kHeaders; ++k) {
        const size_t h = size_t(48 * k);
        Put32(image, h, 1);
        Put32(image, h + 12, kStrings);
        Put32(image, h + 16, tableAt - uint32_t(h));  // the table, relative to this header
        Put32(image, h + 28, tableAt - uint32_t(h));
        Put32(image, h + 40, tableAt - uint32_t(h));
    }
    std::string table(size_t(4 * kStrings), '\0');
    for (int i = 0; i < kStrings; ++i)
        Put32(table, size_t(4 * i), uint32_t(4 * kStrings + 3 * i + 1));
    for (int i = 0; i < kStrings; ++i)
        table += std::string("\1x", 3);  // length 1, "x", the terminating zero
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (int k = 0; k < kHeaders; ++k)
        entries.push_back({"p" + std::to_string(k), uint32_t(48 * k)});
    dir_.Write("sounds/sonmarch._ar", ArchiveOver(image + table, entries));
    Start();
    ASSERT_TRUE(SoundMgr::IsArchiveLoaded());
    EXPECT_GE(SoundMgr::GetProgramCount(), 1);
    EXPECT_LT(SoundMgr::GetProgramCount(), 8);
    SoundMgr::Shutdown();

    // Programs with tables of their own all load, however many there are.
    std::vector<std::pair<std::string, std::string>> own;
    for (int k = 0; k < 300; ++k)
        own.push_back({"p" + std::to_string(k), Program({"a", "bb", "ccc"}, std::string(8, '\0'))});
    dir_.Write("sounds/sonmarch._ar", Archive(own));
    Start();
    EXPECT_EQ(SoundMgr::GetProgramCount(), 300);
}

}  // namespace

namespace {

using Asm = sound_tools::Code;

// The program generator's value after n steps from the seed, computed here on its own.
uint32_t Lcg(uint32_t state, int steps) {
    for (int i = 0; i < steps; ++i)
        state = state * 134775813u + 1u;
    return state;
}

class SoundInterpreterTest : public SoundProgramTest {
protected:
    // Starts the manager over an archive of named programs (string 0 of each is "thunder").
    void StartWith(const std::vector<std::pair<std::string, std::string>>& codes, const std::string& list = "") {
        std::vector<std::pair<std::string, std::string>> programs;
        for (const auto& [name, code] : codes)
            programs.push_back({name, Program({"thunder", "rain_loop"}, code, 3000.0f)});
        dir_.Write("sounds/sonmarch._ar", Archive(programs));
        dir_.Write("sounds/t/thunder.wav", std::string("RIFF") + std::string(60, 'x'));
        if (!list.empty())
            dir_.Write("sounds/sndprogs._fl", list);
        Sound_SetPath(dir_.path().c_str());
        Start();
        SoundMgr::SeedProgramRandom(24112262u);
    }
    void TearDown() override {
        SoundProgramTest::TearDown();
        Sound_SetPath(nullptr);
    }
};

TEST_F(SoundInterpreterTest, PreloadWalkIsBoundedByTheArchiveSize) {
    // 64 headers share one code block that plays "thunder" from 200 entries: walking each in full would preload
    // 12,800 times from 5 KB.
    constexpr int kHeaders = 64, kEntries = 200;
    Asm code;
    code.Op(8).B(0).I(kEntries).I(0);
    for (int i = 0; i < kEntries; ++i)
        code.I(1).I(0);
    code.Op(0);
    const uint32_t stringsAt = 48 * kHeaders, codeAt = stringsAt + 16;
    std::string image(codeAt, '\0');
    for (int k = 0; k < kHeaders; ++k) {
        const uint32_t h = 48 * uint32_t(k);
        Put32(image, h, 1);
        Put32(image, h + 12, 1);
        Put32(image, h + 16, stringsAt - h);
        Put32(image, h + 28, stringsAt - h);
        Put32(image, h + 40, codeAt - h);
        Put32(image, h + 44, uint32_t(code.bytes().size()));
    }
    Put32(image, stringsAt, 5);
    image.replace(stringsAt + 4, 9, std::string("\7thunder", 9));
    image += code.bytes();
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (int k = 0; k < kHeaders; ++k)
        entries.push_back({"p" + std::to_string(k), 48 * uint32_t(k)});
    StartWith({});
    SoundMgr::Shutdown();
    dir_.Write("sounds/sonmarch._ar", ArchiveOver(image, entries));
    dir_.Write("sounds/sndprogs._fl", "1\nthunder\n0\n0\n");
    Start();
    ASSERT_EQ(SoundMgr::GetProgramCount(), kHeaders);
    int32_t references = 0;
    ASSERT_TRUE(V3D_ListFind("sounds\\t\\thunder.wav", Sound_GetSampleList(), &references, nullptr));
    EXPECT_GE(references, kEntries);                 // the first program is walked whole
    EXPECT_LT(references, kHeaders * kEntries / 4);  // far from one walk per header
}

TEST_F(SoundInterpreterTest, FirstWaitOf500MsDelaysTheSound) {
    StartWith({{"p", Asm().I(4).I(500).I(500).I(8).B(0).I(1).I(0).I(1).I(0).I(0).bytes()}}, "0\n0\n1\nthunder\n");
    SoundInstanceId inst = SoundMgr::PlaySound(SoundMgr::FindSoundDef("p"), nullptr, 1.0f, 255, 0, nullptr);
    ASSERT_NE(inst, 0u);
    EXPECT_TRUE(SoundMgr::CountRecentStarts(1, SoundMgr::FindSoundDef("p"), 0.0f));
    for (int frame = 1; frame <= 3; ++frame) {
        SoundMgr::Update(0.0625f);
        SoundMgr::RunPrograms(0.1875f);  // 0.25 s a frame in all
        EXPECT_EQ(SoundMgr::CountHandles(), frame == 3 ? 1 : 0) << frame;
    }
    // Opcode 0 after the one-shot ended the instance; the one-shot plays on.
    EXPECT_EQ(SoundMgr::CountInstances(), 0);
}

TEST_F(SoundInterpreterTest, TwoDListedSoundPlaysWithoutPositionOnAPositionalInstance) {
    StartWith({{"p", Asm().I(8).B(0).I(1).I(0).I(1).I(0).I(0).bytes()}}, "0\n0\n1\nthunder\n");
    const float at[3] = {0, 500, 0};
    ASSERT_NE(SoundMgr::PlaySound(SoundMgr::FindSoundDef("p"), at, 1.0f, 255, 0, nullptr), 0u);
    SoundMgr::RunPrograms(0.1f);
    V3DLIST* playing = Sound_GetPlayingList();
    ASSERT_EQ(playing->count, 1);
    EXPECT_EQ(Sound_GetFlags(Sound_HandleOf(playing->head->data)) & kSoundFlag3D, 0);
}

TEST_F(SoundInterpreterTest, WaitsJumpsAndEnds) {
    struct Case {
        const char* name;
        std::string code;
        std::vector<int> results;  // step by step
    };
    const uint32_t r1 = Lcg(24112262u, 1);
    const Case cases[] = {
        {"Wait200", Asm().I(4).I(200).I(200).I(0).bytes(), {200, -1}},
        {"Wait0", Asm().I(4).I(0).I(0).I(0).bytes(), {0, -1}},
        {"MaxBelowMin", Asm().I(4).I(300).I(100).I(0).bytes(), {300, -1}},
        {"RandomWait", Asm().I(4).I(10).I(19).I(0).bytes(), {int(10 + r1 % 10), -1}},
        {"JumpOutside", Asm().I(5).I(64).bytes(), {-1}},
        {"JumpNegative", Asm().I(5).I(-4).bytes(), {-1}},
        {"CutOperand", Asm().I(1).I(5).bytes(), {-1}},
        {"UnknownOpcode", Asm().I(41).bytes(), {-1}},
        {"StackOverflow",
         Asm().I(10).I(10).I(10).I(10).I(10).I(10).I(10).I(10).I(10).bytes(),
         {0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"StackUnderflow", Asm().I(11).bytes(), {-1}},
        {"TotalZero", Asm().I(19).I(0).I(1).I(0).bytes(), {-1}},
        // "while k exceeds the weight": with weights 1 and 3, k 0 and 1 reach the first pair, 2 and 3 the second.
        {"WeightedJump",
         Asm().I(19).I(4).I(1).I(24).I(3).I(36).I(4).I(7).I(7).I(4).I(9).I(9).bytes(),
         {0, r1 % 4 <= 1 ? 7 : 9}},
    };
    for (const Case& c : cases) {
        StartWith({{"p", c.code}});
        SoundInstanceId inst = SoundMgr::PlaySound(SoundMgr::FindSoundDef("p"), nullptr, 1.0f, 255, 0, nullptr);
        ASSERT_NE(inst, 0u) << c.name;
        for (size_t i = 0; i < c.results.size(); ++i)
            EXPECT_EQ(SoundMgr::StepInstance(inst, 0.1f), c.results[i]) << c.name << " step " << i;
        SoundMgr::Shutdown();
    }
}

TEST_F(SoundInterpreterTest, EndlessLoopEndsAfter100Instructions) {
    StartWith({{"spin", Asm().I(9).I(5).I(0).bytes()}});
    ASSERT_NE(SoundMgr::PlaySound(SoundMgr::FindSoundDef("spin"), nullptr, 1.0f, 255, 0, nullptr), 0u);
    SoundMgr::RunPrograms(0.1f);
    EXPECT_EQ(SoundMgr::CountInstances(), 0);
}

TEST_F(SoundInterpreterTest, OwnerRandomWithoutCallbackIsFixedAndDrawsNothing) {
    // 37 over two targets, each a random wait; the wait's draw shows that 37 left the generator alone.
    StartWith(
        {{"p", Asm().I(37).I(4).I(1).I(24).I(3).I(36).I(4).I(10).I(1009).I(0).I(4).I(2000).I(2999).I(0).bytes()}});
    const uint32_t r1 = Lcg(24112262u, 1);
    int first = -2;
    for (int run = 0; run < 3; ++run) {
        SoundMgr::SeedProgramRandom(24112262u);
        SoundInstanceId inst = SoundMgr::PlaySound(SoundMgr::FindSoundDef("p"), nullptr, 1.0f, 255, -3, nullptr);
        EXPECT_EQ(SoundMgr::StepInstance(inst, 0.1f), 0);
        const int wait = SoundMgr::StepInstance(inst, 0.1f);
        EXPECT_TRUE(wait == int(10 + r1 % 1000) || wait == int(2000 + r1 % 1000)) << wait;
        if (run == 0)
            first = wait;
        EXPECT_EQ(wait, first);  // the same provider and owner take the same branch
        SoundMgr::StopInstance(inst);
    }
}

TEST_F(SoundInterpreterTest, ProgramLimitRefusesAndGivesBack) {
    StartWith({{"p", Asm().I(4).I(1000).I(1000).I(0).bytes()}}, "0\n0\n0\n0\n1\n1\np\n");
    SoundProgram* p = SoundMgr::FindSoundDef("p");
    SoundInstanceId first = SoundMgr::PlaySound(p, nullptr, 1.0f, 255, 0, nullptr);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(SoundMgr::GetProgramLimitRemaining(p), 0);
    EXPECT_EQ(SoundMgr::PlaySound(p, nullptr, 1.0f, 255, 0, nullptr), 0u);
    // With a position: the old instance 6000 units away is displaced by one 100 units away... but only positional
    // instances are candidates, so the non-positional one stays and the play is refused.
    const float near[3] = {100, 0, 0};
    EXPECT_EQ(SoundMgr::PlaySound(p, near, 1.0f, 255, 0, nullptr), 0u);
    SoundMgr::StopInstance(first);
    EXPECT_EQ(SoundMgr::GetProgramLimitRemaining(p), 1);
    const float far[3] = {0, 6000, 0};
    SoundInstanceId distant = SoundMgr::PlaySound(p, far, 1.0f, 255, 0, nullptr);
    ASSERT_NE(distant, 0u);
    // The distant one was stopped: its id no longer resolves.
    SoundInstanceId close = SoundMgr::PlaySound(p, near, 1.0f, 255, 0, nullptr);
    ASSERT_NE(close, 0u);
    EXPECT_EQ(SoundMgr::CountInstances(), 1);
    EXPECT_FALSE(SoundMgr::IsInstanceRunning(distant));
    EXPECT_TRUE(SoundMgr::IsInstanceRunning(close));
    EXPECT_FLOAT_EQ(SoundMgr::ResolveInstance(close)->position[0], 100.0f);
    SoundMgr::StopAll();
    EXPECT_EQ(SoundMgr::GetProgramLimitRemaining(p), 1);
    EXPECT_EQ(SoundMgr::CountInstances(), 0);
}

}  // namespace

namespace {

int g_askCount = 0;
// "thunder" is not ready on the first ask, then 1.
int ThunderProvider(void*, void*, const char* name, intptr_t* value) {
    if (std::strcmp(name, "thunder") != 0)
        return 0;
    *value = 1;
    return g_askCount++ == 0 ? 3 : 0;
}

TEST_F(SoundInterpreterTest, FlagsAndVariableTests) {
    // @0 op 18 id value | @12 op 12 test T F | @28 wait 7 | @40 wait 9
    struct Case {
        const char* name;
        int32_t setId, testId;
        std::vector<int> results;
    };
    const Case cases[] = {
        {"LocalMinus1IsMinus33", -1, -33, {0, 0, 7}},
        {"GlobalBit", -40, -40, {0, 0, 7}},
        {"OtherBitClear", -1, -2, {0, 0, 9}},
        {"IdAddressingNothing", -70, -70, {0, 0, 9}},
        {"VariableNotReadyThenTrue", -1, 0, {0, 1, 0, 7}},
    };
    for (const Case& c : cases) {
        StartWith(
            {{"p", Asm().I(18).I(c.setId).I(1).I(12).I(c.testId).I(28).I(40).I(4).I(7).I(7).I(4).I(9).I(9).bytes()}});
        g_askCount = 0;
        const int provider = SoundMgr::AddVariableProvider(ThunderProvider);
        EXPECT_EQ(provider, -3);  // slots 0 and 1 are taken at start-up
        SoundInstanceId inst = SoundMgr::PlaySound(SoundMgr::FindSoundDef("p"), nullptr, 1.0f, 255, provider, nullptr);
        ASSERT_NE(inst, 0u);
        for (size_t i = 0; i < c.results.size(); ++i)
            EXPECT_EQ(SoundMgr::StepInstance(inst, 0.1f), c.results[i]) << c.name << " step " << i;
        SoundMgr::Shutdown();
    }
}

}  // namespace
