// Tests of the sound-program interpreter's later opcodes, the operand layouts it shares with the sound walk, and
// generation-checked instance ids; programs come from the archive writer in tools/.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/byte_order.h"
#include "platform/os/temp_dir.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "tools/sound_program_writer.h"
#include "tools/test_rows.h"

namespace {

using sound_tools::Code;

// Strings every test program carries, by index.
enum : int32_t { kThunder, kRainLoop, kVar, kWet, kSubProgram, kMainProgram };
const std::vector<std::string> kStrings = {"thunder", "rain_loop", "v", "wet", "q", "p"};

// The answer the test provider gives for "v".
struct Answer {
    int kind = 0;
    intptr_t value = 0;
};
Answer g_answer;

intptr_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return intptr_t(bits);
}

int Provider(void*, void*, const char* name, intptr_t* value) {
    if (std::strcmp(name, "v") != 0)
        return 0;
    *value = g_answer.value;
    return g_answer.kind;
}

class SoundInterpreterOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(audio::SelectBackend("record"));
        audio::record::Reset();
        dir_.Write("sounds.kxm", "");
        for (const char* file : {"sounds/t/thunder.wav", "sounds/rain/loop.wav"})
            dir_.Write(file, std::string("RIFF") + std::string(60, 'x'));
        prefix_ = dir_.path() + "/";
        VF_PushPath(prefix_.c_str(), nullptr);
        Sound_SetPath(dir_.path().c_str());
    }
    void TearDown() override {
        SoundMgr::Shutdown();
        SoundMgr::SetWorldTable(nullptr);
        VF_PopPath();
        Sound_SetPath(nullptr);
        audio::record::Reset();
        audio::SelectBackend("openal");
    }
    // Starts the manager over programs named by the pairs (each with kStrings); provider slot 2 answers "v".
    // External variables, by string index, of every program Start writes.
    std::vector<int32_t> variables_;
    void Start(const std::vector<std::pair<std::string, std::string>>& codes, const std::string& list = "") {
        std::vector<std::pair<std::string, std::string>> programs;
        for (const auto& [name, code] : codes)
            programs.push_back({name, sound_tools::Program({kStrings, code, 3000.0f, variables_})});
        StartArchive(sound_tools::Archive(programs), list);
    }
    void StartArchive(const std::string& archive, const std::string& list = "") {
        dir_.Write("sounds/sonmarch._ar", archive);
        if (!list.empty())
            dir_.Write("sounds/sndprogs._fl", list);
        char error[256];
        ASSERT_NE(SoundMgr::Init(error, sizeof error, nullptr), nullptr) << error;
        SoundMgr::SeedProgramRandom(24112262u);
        provider_ = SoundMgr::AddVariableProvider(Provider);
        g_answer = {};
    }
    SoundInstanceId Play(const char* name, const float* at = nullptr) {
        return SoundMgr::PlaySound(SoundMgr::FindSoundDef(name), at, 1.0f, 255, provider_, nullptr);
    }
    // Steps until a wait (or the end); the wait, or -1.
    int NextWait(SoundInstanceId id) {
        for (int n = 0; n < 100; ++n) {
            const int r = SoundMgr::StepInstance(id, 0.1f);
            if (r != 0)
                return r;
        }
        return -1;
    }

    os::TempDir dir_{"zx_sound_ops"};
    std::string prefix_;
    int provider_ = 0;
};

// An animation's notes as (command, first argument) pairs.
using Notes = std::vector<std::pair<const char*, const char*>>;
void ForEachNote(void* animation, void (*fn)(const char*, const char*, void*), void* user) {
    for (const auto& [command, argument] : *static_cast<Notes*>(animation))
        fn(command, argument, user);
}

// Code that jumps by opcode op over three (weight 1, target) pairs whose targets wait 100, 200 and 300 ms and jump
// back to the start.
std::string NoRepeatJumps(int32_t op) {
    Code c;
    c.Op(op).I(3).I(op == 35 ? -1 : 0);
    const int32_t pairs = c.Here();
    for (int i = 0; i < 3; ++i)
        c.I(1).I(0);
    for (int i = 0; i < 3; ++i) {
        c.Patch(pairs + 8 * i + 4, c.Here());
        c.Op(4).I(100 * (i + 1)).I(100 * (i + 1)).Op(5).I(0);
    }
    return c.bytes();
}

TEST_F(SoundInterpreterOpsTest, InstanceIdsAreGenerationChecked) {
    Start({{"p", Code().Op(4).I(1000).I(1000).Op(0).bytes()}});
    const SoundInstanceId first = Play("p");
    ASSERT_NE(first, 0u);
    SoundMgr::StopInstance(first);
    const SoundInstanceId second = Play("p");  // may reuse the freed record's slot
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_FALSE(SoundMgr::IsInstanceRunning(first));
    EXPECT_EQ(SoundMgr::ResolveInstance(first), nullptr);
    EXPECT_EQ(SoundMgr::StepInstance(first, 0.1f), -1);
    SoundMgr::StopInstance(first);  // a stale id stops nothing
    EXPECT_TRUE(SoundMgr::IsInstanceRunning(second));
    EXPECT_EQ(SoundMgr::CountInstances(), 1);
    EXPECT_FALSE(SoundMgr::IsInstanceRunning(0));
    // An instance that ends by itself leaves a dead id behind as well.
    SoundMgr::RunPrograms(0.1f);
    SoundMgr::RunPrograms(1.0f);
    EXPECT_FALSE(SoundMgr::IsInstanceRunning(second));
}

TEST_F(SoundInterpreterOpsTest, JumpsWithoutRepeatAndWithoutRepetition) {
    Start({{"j35", NoRepeatJumps(35)}, {"j40", NoRepeatJumps(40)}});
    for (const char* name : {"j35", "j40"}) {
        const SoundInstanceId id = Play(name);
        std::vector<int> picks;
        for (int i = 0; i < 30; ++i)
            picks.push_back(NextWait(id));
        for (size_t i = 0; i < picks.size(); ++i) {
            ASSERT_TRUE(picks[i] == 100 || picks[i] == 200 || picks[i] == 300) << name << " " << picks[i];
            if (i > 0) {
                EXPECT_NE(picks[i], picks[i - 1]) << name << " pick " << i;  // never the previous target
            }
        }
        // 40's first round picks every entry once; later rounds start with the last pick of the round before
        // already used, so each of them picks the two others.
        if (std::string(name) == "j40") {
            EXPECT_EQ(std::set<int>(picks.begin(), picks.begin() + 3).size(), 3u);
            for (size_t round = 3; round + 2 <= picks.size(); round += 2) {
                std::set<int> seen(picks.begin() + long(round) - 1, picks.begin() + long(round) + 2);
                EXPECT_EQ(seen.size(), 3u) << round;
            }
        }
        SoundMgr::StopInstance(id);
    }
}

TEST_F(SoundInterpreterOpsTest, OneShotWithoutRepeatAlternatesAcrossInstances) {
    // 34 over two equal entries: its remembered entry lives in the program, so every new instance picks the other.
    Start({{"p", Code().Op(34).B(0).I(2).I(-1).I(1).I(kThunder).I(1).I(kRainLoop).Op(0).bytes()},
           {"single", Code().Op(34).B(0).I(1).I(0).I(5).I(kThunder).Op(0).bytes()}});
    SoundProgram* p = SoundMgr::FindSoundDef("p");
    constexpr int32_t kLastAt = 4 + 1 + 4;  // the operand's offset in the code
    int previous = -2;
    for (int i = 0; i < 8; ++i) {
        const SoundInstanceId id = Play("p");
        EXPECT_EQ(SoundMgr::StepInstance(id, 0.1f), 0);
        const int pick = p->remembered.at(kLastAt);
        EXPECT_TRUE(pick == 0 || pick == 1) << pick;
        EXPECT_NE(pick, previous) << i;
        previous = pick;
        SoundMgr::StopInstance(id);
    }
    // A single entry has nothing else to draw: it replays its remembered entry.
    SoundProgram* single = SoundMgr::FindSoundDef("single");
    const SoundInstanceId id = Play("single");
    EXPECT_EQ(SoundMgr::StepInstance(id, 0.1f), 0);
    EXPECT_EQ(single->remembered.at(kLastAt), 0);
}

struct MalformedCase {
    const char* name;
    std::string code;
};

std::string ManyPairs(int32_t op, int32_t n) {
    Code c;
    c.Op(op).I(n).I(0);
    for (int i = 0; i < n; ++i)
        c.I(1).I(0);
    return c.bytes();
}

const MalformedCase kSoundMalformedOperandsTestCases[] = {
    MalformedCase{"OneShotPairsPastEnd", Code().Op(8).B(0).I(1000).I(0).I(1).I(0).bytes()},
    MalformedCase{"SwitchCountNegative", Code().Op(6).I(0).I(-1).bytes()},
    MalformedCase{"SwitchVariableOutside", Code().Op(6).I(7).I(1).I(-1).I(0).bytes()},
    MalformedCase{"LayersUnterminated", Code().Op(26).F(1.0f).I(kRainLoop).I(0).I(10).bytes()},
    MalformedCase{"GroupsUnterminated", Code().Op(27).I(kVar).I(2).F(0).F(0).F(1).F(1).bytes()},
    MalformedCase{"LoopOffsetsPastEnd", Code().Op(20).I(kRainLoop).I(0).I(0).I(4).I(1000).bytes()},
    MalformedCase{"CompareRangeCut", Code().Op(32).I(2).F(0).F(1).I(kVar).I(0).bytes()},
    MalformedCase{"WeightsShortOfTotal", Code().Op(19).I(10).I(1).I(0).I(1).I(0).bytes()},
    MalformedCase{"RampCut", Code().Op(16).I(0).I(0).I(0).F(0).F(0).F(0).F(0).bytes()},
    MalformedCase{"CurveTailMissing", Code().Op(31).I(kVar).I(1).F(0).F(0).I(0).I(0).bytes()},
    MalformedCase{"NoRepetitionOver31", ManyPairs(40, 32)},
    MalformedCase{"NegativeOpcode", Code().Op(-5).bytes()}};

class SoundMalformedOperandsTestRow : public SoundInterpreterOpsTest {
public:
    void EndsTheInstanceWithoutReadingPastTheCode(const MalformedCase& param) {
        Start({{"p", param.code}});
        const SoundInstanceId id = Play("p");
        ASSERT_NE(id, 0u);
        EXPECT_EQ(SoundMgr::StepInstance(id, 0.1f), -1);
    }
};

TEST(SoundMalformedOperandsTest, EndsTheInstanceWithoutReadingPastTheCode) {
    for (const MalformedCase& param : kSoundMalformedOperandsTestCases) {
        SCOPED_TRACE(param.name);
        testrows::OnFreshFixture<SoundMalformedOperandsTestRow>(
            [&](SoundMalformedOperandsTestRow& row) { row.EndsTheInstanceWithoutReadingPastTheCode(param); });
    }
}

struct BranchCase {
    const char* name;
    std::string code;  // branches to kYes (wait 7) or kNo (wait 9)
    Answer answer;
    int result;  // the first step's result when it does not jump (1: retry), else the wait reached
};

// The test padded to kYes bytes, then "wait 7; end" at kYes and "wait 9; end" at kNo.
constexpr int32_t kYes = 48, kNo = 64;
std::string Branch(Code test) {
    while (test.Here() < kYes)
        test.Op(9);
    return test.Op(4).I(7).I(7).Op(0).Op(4).I(9).I(9).Op(0).bytes();
}

const Answer kText{1, intptr_t("wet")};
const Answer kTextOtherCase{1, intptr_t("Wet")};
const Answer kNotReady{3, 0};
Code Compare(int32_t kind, float a, float b) {
    Code c;
    c.Op(32).I(kind).F(a);
    if (kind == 2 || kind == 3)
        c.F(b);
    return c.I(kVar).I(kYes).I(kNo);
}

const BranchCase kSoundVariableBranchTestCases[] = {
    BranchCase{"AboveTrue", Branch(Compare(0, 0.5f, 0)), {2, FloatBits(0.7f)}, 7},
    BranchCase{"AboveFalse", Branch(Compare(0, 0.5f, 0)), {2, FloatBits(0.3f)}, 9},
    BranchCase{"IntegerBecomesFloat", Branch(Compare(0, 0.5f, 0)), {0, 1}, 7},
    BranchCase{"BelowTrue", Branch(Compare(1, 0.5f, 0)), {2, FloatBits(0.25f)}, 7},
    BranchCase{"InsideInclusive", Branch(Compare(2, 0.2f, 0.6f)), {2, FloatBits(0.6f)}, 7},
    BranchCase{"OutsideTrue", Branch(Compare(3, 0.2f, 0.6f)), {2, FloatBits(0.7f)}, 7},
    BranchCase{"OutsideFalse", Branch(Compare(3, 0.2f, 0.6f)), {2, FloatBits(0.4f)}, 9},
    BranchCase{"CompareText", Branch(Compare(0, 0.5f, 0)), kText, 9},
    BranchCase{"CompareNotReady", Branch(Compare(0, 0.5f, 0)), kNotReady, 1},
    BranchCase{"TextEqual", Branch(Code().Op(28).I(kVar).I(kWet).I(kYes).I(kNo)), kText, 7},
    BranchCase{"TextCaseDiffers", Branch(Code().Op(28).I(kVar).I(kWet).I(kYes).I(kNo)), kTextOtherCase, 9},
    BranchCase{"TextFromInteger", Branch(Code().Op(28).I(kVar).I(kWet).I(kYes).I(kNo)), {0, 3}, 9},
    BranchCase{"TextNotReady", Branch(Code().Op(28).I(kVar).I(kWet).I(kYes).I(kNo)), kNotReady, 1},
    // 29 switches on the text's string index (3 for "wet"), else the integer, else the last -1 default.
    BranchCase{"SwitchOnText", Branch(Code().Op(29).I(kVar).I(2).I(5).I(kNo).I(kWet).I(kYes)), kText, 7},
    BranchCase{"SwitchOnInteger", Branch(Code().Op(29).I(kVar).I(2).I(5).I(kNo).I(kWet).I(kYes)), {0, 5}, 9},
    BranchCase{"SwitchDefault", Branch(Code().Op(29).I(kVar).I(2).I(-1).I(kNo).I(kWet).I(kYes)), {0, 8}, 9},
    BranchCase{"SwitchNoMatch", Branch(Code().Op(29).I(kVar).I(1).I(kWet).I(kYes)), {0, 8}, -1}};

class SoundVariableBranchTestRow : public SoundInterpreterOpsTest {
public:
    void TakesTheBranchTheVariableGives(const BranchCase& c) {
        Start({{"p", c.code}});
        g_answer = c.answer;
        const SoundInstanceId id = Play("p");
        if (c.result == 1) {
            EXPECT_EQ(SoundMgr::StepInstance(id, 0.1f), 1);
            EXPECT_EQ(SoundMgr::StepInstance(id, 0.1f), 1);  // the same instruction again
        } else {
            EXPECT_EQ(NextWait(id), c.result);
        }
    }
};

TEST(SoundVariableBranchTest, TakesTheBranchTheVariableGives) {
    for (const BranchCase& c : kSoundVariableBranchTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<SoundVariableBranchTestRow>(
            [&](SoundVariableBranchTestRow& row) { row.TakesTheBranchTheVariableGives(c); });
    }
}

struct ExternalCase {
    const char* name;
    std::string code;
    Answer atStart, atStep;
    int result;  // the wait reached, -1 for the end, 1 for a retry
};

Code Switch6(int32_t value) {
    return Code().Op(6).I(0).I(2).I(value).I(kYes).I(-1).I(kNo);
}

const ExternalCase kSoundExternalVariableTestCases[] = {
    ExternalCase{"IntegerAtStart", Branch(Switch6(5)), {0, 5}, {0, 6}, 7},
    ExternalCase{"TextIsItsStringIndex", Branch(Switch6(kWet)), kText, {0, 6}, 7},
    ExternalCase{"DefaultPair", Branch(Switch6(5)), {0, 8}, {0, 5}, 9},
    ExternalCase{"NoPairNoDefault", Branch(Code().Op(6).I(0).I(1).I(5).I(kYes)), {0, 8}, {0, 5}, -1},
    ExternalCase{"DeferredFetchedAtStep", Branch(Switch6(5)), kNotReady, {0, 5}, 7},
    ExternalCase{"DeferredStillNotReady", Branch(Switch6(5)), kNotReady, kNotReady, 1},
    ExternalCase{"BranchNonZero", Branch(Code().Op(7).I(0).I(kYes).I(kNo)), {0, 2}, {0, 0}, 7},
    ExternalCase{"BranchDeferredZero", Branch(Code().Op(7).I(0).I(kYes).I(kNo)), kNotReady, {0, 0}, 9}};

class SoundExternalVariableTestRow : public SoundInterpreterOpsTest {
public:
    void SwitchesOnTheResolvedValue(const ExternalCase& c) {
        variables_ = {kVar};
        Start({{"p", c.code}});
        g_answer = c.atStart;
        const SoundInstanceId id = Play("p");
        g_answer = c.atStep;
        EXPECT_EQ(NextWait(id), c.result);
    }
};

// Opcodes 6 and 7 read the instance's resolved value of external variable 0 ("v"); a value not ready at creation is
// fetched when the instruction runs.
TEST(SoundExternalVariableTest, SwitchesOnTheResolvedValue) {
    for (const ExternalCase& c : kSoundExternalVariableTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<SoundExternalVariableTestRow>(
            [&](SoundExternalVariableTestRow& row) { row.SwitchesOnTheResolvedValue(c); });
    }
}

TEST_F(SoundInterpreterOpsTest, ModulationFollowsANumberAndIgnoresText) {
    // Slot 0 gets a looping layer; 27 then maps "v" over the volume curve (0, 0) - (1, 200) and loops on itself.
    Code c;
    c.Op(26).F(0.5f).I(kRainLoop).I(0).I(1000).I(-1);
    const int32_t modulate = c.Here();
    c.Op(27).I(kVar).I(2).F(0).F(0).F(1).F(200).I(0).I(0).Op(5).I(modulate);
    Start({{"p", c.bytes()}});
    const float at[3] = {0, 100, 0};
    const SoundInstanceId id = Play("p", at);
    EXPECT_EQ(SoundMgr::StepInstance(id, 0.1f), 0);
    const SoundHandle layer = SoundMgr::ResolveInstance(id)->slots[0];
    ASSERT_NE(layer, 0u);
    EXPECT_TRUE(Sound_IsLoopingForever(layer));
    EXPECT_EQ(Sound_GetVolume(layer), 0);  // layers start silent and fade in
    g_answer = kText;
    EXPECT_EQ(SoundMgr::StepInstance(id, 0.1f), 1);
    EXPECT_EQ(Sound_GetVolume(layer), 0);
    g_answer = {2, FloatBits(0.5f)};
    EXPECT_EQ(SoundMgr::StepInstance(id, 0.1f), 0);  // the jump back
    EXPECT_EQ(SoundMgr::StepInstance(id, 0.1f), 1);
    EXPECT_EQ(Sound_GetVolume(layer), 100);  // halfway up the curve, volume factor 1, volume high 1
    SoundMgr::StopInstance(id);
    EXPECT_FALSE(SoundMgr::IsValidSound(layer));  // an ended instance stops its slot sounds
}

TEST_F(SoundInterpreterOpsTest, FailedLoopStartTakesTheFalseBranch) {
    // A positional instance beyond its maximum distance plays nothing: 20 records the failure and 12 takes it.
    Start({{"p", Branch(Code().Op(20).I(kRainLoop).I(0).I(0).I(0).Op(12).I(-1).I(kYes).I(kNo))}});
    const float far[3] = {0, 2000, 0};
    const SoundInstanceId id = Play("p", far);
    EXPECT_EQ(NextWait(id), 9);
    EXPECT_EQ(SoundMgr::ResolveInstance(id)->flags & kInstanceStartFailed, 0);  // 12 cleared it
}

TEST_F(SoundInterpreterOpsTest, SpawnAndSwitchPrograms) {
    Start({{"p", Code().Op(17).I(kSubProgram).Op(4).I(1000).I(1000).Op(0).bytes()},
           {"q", Code().Op(4).I(500).I(500).Op(0).bytes()},
           {"r", Code().Op(39).I(kSubProgram).bytes()}},
          "0\n0\n0\n0\n1\n1\nr\n");
    const SoundInstanceId parent = Play("p");
    SoundMgr::RunPrograms(0.1f);
    ASSERT_EQ(SoundMgr::CountInstances(), 2);  // the child joins the list and starts next frame
    EXPECT_TRUE(SoundMgr::CountRecentStarts(1, SoundMgr::FindSoundDef("q"), 0.0f));
    SoundMgr::StopInstance(parent);
    EXPECT_EQ(SoundMgr::CountInstances(), 1);

    // 39 switches to q; the count taken for r goes back to r.
    SoundProgram* r = SoundMgr::FindSoundDef("r");
    const SoundInstanceId switched = Play("r");
    EXPECT_EQ(SoundMgr::GetProgramLimitRemaining(r), 0);
    EXPECT_EQ(NextWait(switched), 500);
    EXPECT_EQ(SoundMgr::ResolveInstance(switched)->program, SoundMgr::FindSoundDef("q"));
    EXPECT_EQ(SoundMgr::GetProgramLimitRemaining(r), 1);
    SoundMgr::StopAll();
    EXPECT_EQ(SoundMgr::GetProgramLimitRemaining(r), 1);
    EXPECT_EQ(SoundMgr::CountInstances(), 0);
}

TEST_F(SoundInterpreterOpsTest, PreloadWalkFollowsSubProgramsOnce) {
    // p plays thunder and names q; q loops rain_loop and switches back to p: a cycle the walk enters once.
    Start({{"p", Code().Op(1).I(10).I(20).Op(8).B(0).I(1).I(0).I(1).I(kThunder).Op(17).I(kSubProgram).Op(0).bytes()},
           {"q", Code().Op(20).I(kRainLoop).I(0).I(0).I(0).Op(39).I(kMainProgram).Op(0).bytes()}},
          "2\nthunder\nrain_loop\n0\n0\n");
    V3DLIST* samples = Sound_GetSampleList();
    ASSERT_NE(samples, nullptr);
    EXPECT_TRUE(V3D_ListFind("sounds\\t\\thunder.wav", samples, nullptr, nullptr));
    EXPECT_TRUE(V3D_ListFind("sounds\\rain\\loop.wav", samples, nullptr, nullptr));
    EXPECT_EQ(samples->count, 2);
    // Walking again with the unload flag drops them.
    SoundMgr::UnloadProgramSamples(SoundMgr::FindSoundDef("p"));
    EXPECT_EQ(samples->count, 0);
    // An animation's "playsound" notes (any letter case) walk the programs they name.
    const SoundSceneTable scene = {nullptr, nullptr, nullptr, nullptr, nullptr, ForEachNote};
    SoundMgr::SetSceneTable(&scene);
    Notes other = {{"footstep", "p"}, {"playsound", nullptr}, {"playsound", "missing"}};
    SoundMgr::PreloadAnimationSounds(&other);
    EXPECT_EQ(samples->count, 0);
    Notes notes = {{"PlaySound", "p"}};
    SoundMgr::PreloadAnimationSounds(&notes);
    EXPECT_EQ(samples->count, 2);
    SoundMgr::SetSceneTable(nullptr);
}

TEST_F(SoundInterpreterOpsTest, ProgramImageStaysAsCheckedWhileProgramsRemember) {
    // A program whose string table lies on the remembered operand of its opcode 35: 36 reads string 0 (a variable
    // name), then 35 picks the target 0x10000000 (the jump fails and the instance ends). Had 35 kept its pick in the
    // code, string 0 of the next run would lie 256 MB past the table.
    const std::string code = Code().Op(36).I(0).F(0.0f).F(1.0f).Op(35).I(1).I(0).I(1).I(0x10000000).Op(0).bytes();
    std::string program = sound_tools::Program({{"v"}, code, 3000.0f, {}});
    auto get = [&](size_t at) { return int32_t(os::LoadLE32(reinterpret_cast<const uint8_t*>(program.data() + at))); };
    auto put = [&](size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            program[at + size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
    };
    const int32_t text = get(48) + 48;  // string 0's first character
    const int32_t lastAt = get(40) + 24;
    put(16, lastAt);                     // the string table starts at 35's remembered word...
    put(size_t(lastAt), text - lastAt);  // ...whose value points at the text
    StartArchive(sound_tools::Archive({{"p", program}}));
    SoundProgram* p = SoundMgr::FindSoundDef("p");
    ASSERT_NE(p, nullptr);
    const std::string before(reinterpret_cast<const char*>(p->data), size_t(p->available));
    for (int run = 0; run < 3; ++run) {
        const SoundInstanceId id = Play("p");
        EXPECT_EQ(SoundMgr::StepInstance(id, 0.1f), 0) << run;  // 36 finds its name every time
        SoundMgr::StepInstance(id, 0.1f);                       // 35 picks the target (none is left later)
        SoundMgr::StopInstance(id);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->data), size_t(p->available)), before);
    EXPECT_EQ(p->remembered.at(24), 0x10000000);  // the pick is still remembered, outside the image
}

TEST_F(SoundInterpreterOpsTest, SpawningIsBoundedAndARefusedSpawnWaits) {
    // "p" spawns itself in a loop: without bounds it takes every instance id within three frames.
    Start({{"p", Code().Op(17).I(kMainProgram).Op(5).I(0).bytes()}});
    const std::string logPath = dir_.path() + "/spawn.log";
    LogOpenFile(logPath.c_str());
    const SoundInstanceId root = Play("p");
    for (int frame = 0; frame < 20; ++frame)
        SoundMgr::RunPrograms(0.05f);
    LogCloseFile();
    EXPECT_TRUE(SoundMgr::IsInstanceRunning(root));  // parked, not ended
    EXPECT_GT(SoundMgr::CountInstances(), 16);
    EXPECT_LE(SoundMgr::CountInstances(), 1024);  // not every id of the manager
    const std::string log = dir_.Read("spawn.log");
    size_t refusals = 0;
    for (size_t at = log.find("spawn too many"); at != std::string::npos; at = log.find("spawn too many", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 1u);

    // A parent that spawns a child living 0.5 s in a loop waits for room, and spawns again once children end.
    Start({{"p", Code().Op(17).I(kSubProgram).Op(5).I(0).bytes()}, {"q", Code().Op(4).I(500).I(500).Op(0).bytes()}});
    const SoundInstanceId parent = Play("p");
    SoundMgr::RunPrograms(0.05f);
    const int firstRound = SoundMgr::CountInstances() - 1;
    EXPECT_GT(firstRound, 0);
    EXPECT_LT(firstRound, 100);  // not one child per step
    for (int frame = 0; frame < 30; ++frame)
        SoundMgr::RunPrograms(0.05f);
    EXPECT_TRUE(SoundMgr::IsInstanceRunning(parent));
    EXPECT_TRUE(SoundMgr::CountRecentStarts(firstRound + 2, SoundMgr::FindSoundDef("q"), 10.0f));
}

int GameProvider(void*, void*, const char*, intptr_t*) {
    return 0;
}

TEST_F(SoundInterpreterOpsTest, NamedPlaysRangesAndArchiveReload) {
    Start({{"p", Code().Op(4).I(1000).I(1000).Op(0).bytes()}});
    SoundProgram* p = SoundMgr::FindSoundDef("p");
    int owner = 0, object = 0;
    const float at[3] = {30, 40, 0};
    struct Expect {
        const char* name;
        SoundInstanceId id;
        bool positional;
        int duck;
        intptr_t provider;
        void* owner;
        void* object;
        float volume;
    };
    const Expect cases[] = {
        {"ByName", SoundMgr::PlaySoundByName("P", 0.5f), false, 255, 0, nullptr, nullptr, 0.5f},
        {"3DByName", SoundMgr::PlaySound3DByName("p", at, nullptr, 0.7f, provider_, &owner), true, 255, provider_,
         &owner, nullptr, 0.7f},
        {"OnObject", SoundMgr::PlayOnObject(&object, p, at, nullptr, 1.0f, provider_, &owner), true, 255, provider_,
         &owner, &object, 1.0f},
        {"WithOwner", SoundMgr::PlayWithOwner(p, 0.25f, 100, &owner), false, 100, 0, &owner, nullptr, 0.25f},
        {"ProgramAt", SoundMgr::PlayProgram(p, at, nullptr, nullptr, 1.0f, 90, provider_, &owner), true, 90, provider_,
         &owner, nullptr, 1.0f},
        {"ProgramOnObject", SoundMgr::PlayProgram(p, nullptr, &object, nullptr, 1.0f, 80, provider_, nullptr), true, 80,
         provider_, nullptr, &object, 1.0f},
    };
    for (const Expect& c : cases) {
        const SoundProgramInstance* inst = SoundMgr::ResolveInstance(c.id);
        ASSERT_NE(inst, nullptr) << c.name;
        EXPECT_EQ(inst->program, p) << c.name;
        EXPECT_EQ((inst->flags & kInstancePositional) != 0, c.positional) << c.name;
        EXPECT_EQ(inst->params.duckLevel, c.duck) << c.name;
        EXPECT_EQ(inst->provider, c.provider) << c.name;
        EXPECT_EQ(inst->owner, c.owner) << c.name;
        EXPECT_EQ(inst->ownerObject, c.object) << c.name;
        EXPECT_FLOAT_EQ(inst->volumeFactor, c.volume) << c.name;
    }
    EXPECT_EQ(SoundMgr::PlaySoundByName("missing", 1.0f), 0u);
    EXPECT_EQ(SoundMgr::PlaySound3DByName("missing", at, nullptr, 1.0f, 0, nullptr), 0u);

    SoundMgr::SetVariableProvider(GameProvider);
    EXPECT_EQ(SoundMgr::GetVariableProvider(), &GameProvider);

    // The listener at the origin, a point 500 away: in range of 501, not of 500; beyond 1.2 x 416, not 1.2 x 417.
    const double origin[3] = {0, 0, 0}, point[3] = {300, 400, 0};
    SoundMgr::SetListener(origin, nullptr, nullptr, nullptr);
    EXPECT_TRUE(SoundMgr::IsInRange(point, 501.0f));
    EXPECT_FALSE(SoundMgr::IsInRange(point, 500.0f));
    EXPECT_TRUE(SoundMgr::IsBeyondRange(point, 416.0f));
    EXPECT_FALSE(SoundMgr::IsBeyondRange(point, 417.0f));

    // Another archive replaces the programs; the providers stay.
    dir_.Write("sounds/other._ar", sound_tools::Archive({{"z", sound_tools::Program({kStrings, "", 100.0f, {}})}}));
    EXPECT_EQ(SoundMgr::LoadPrograms("other._ar", nullptr, "sounds"), 1);
    EXPECT_NE(SoundMgr::FindSoundDef("z"), nullptr);
    EXPECT_EQ(SoundMgr::FindSoundDef("p"), nullptr);
    EXPECT_EQ(SoundMgr::CountInstances(), 0);
    EXPECT_NE(SoundMgr::GetVariableProviderById(provider_), nullptr);
    EXPECT_EQ(SoundMgr::GetVariableProvider(), &GameProvider);

    // Before start-up everything is in range and nothing beyond it.
    SoundMgr::Shutdown();
    EXPECT_TRUE(SoundMgr::IsInRange(point, 1.0f));
    EXPECT_FALSE(SoundMgr::IsBeyondRange(point, 1.0f));
    EXPECT_EQ(SoundMgr::LoadPrograms("other._ar", nullptr, "sounds"), 0);
}

struct BoundsCase {
    const char* name;
    int32_t op;  // 2 volume bounds, 3 pitch bounds
    float value;
    int minVolume, maxVolume;  // of the one-shot
};

const BoundsCase kSoundOutOfRangeBoundsTestCases[] = {
    BoundsCase{"VolumeHuge", 2, 1e30f, 255, INT32_MAX}, BoundsCase{"VolumeMinusInfinity", 2, -INFINITY, INT32_MIN, 0},
    BoundsCase{"VolumeNaN", 2, NAN, 0, 0}, BoundsCase{"PitchHuge", 3, 1e30f, 255, 255},
    BoundsCase{"PitchNaN", 3, NAN, 255, 255}};

class SoundOutOfRangeBoundsTestRow : public SoundInterpreterOpsTest {
public:
    void PlayWithoutAnUndefinedConversion(const BoundsCase& param) {
        // The bounds, a one-shot, a loop in slot 0, its settings re-applied and a modulation: every place that turns
        // the program's floats into a volume or a frequency.
        const BoundsCase& c = param;
        variables_ = {};
        Start({{"p", Code()
                         .Op(c.op)
                         .F(c.value)
                         .F(c.value)
                         .Op(8)
                         .B(0)
                         .I(1)
                         .I(0)
                         .I(1)
                         .I(kThunder)
                         .Op(20)
                         .I(kRainLoop)
                         .I(0)
                         .I(100)
                         .I(0)
                         .Op(22)
                         .Op(27)
                         .I(kVar)
                         .I(1)
                         .F(0)
                         .F(c.value)
                         .I(1)
                         .F(0)
                         .F(c.value)
                         .I(0)
                         .bytes()}});
        g_answer = {2, FloatBits(0.5f)};
        const float at[3] = {0, 100, 0};
        const SoundInstanceId id = Play("p", at);
        for (int step = 0; step < 4; ++step)
            EXPECT_EQ(SoundMgr::StepInstance(id, 0.1f), 0) << step;
        EXPECT_EQ(SoundMgr::StepInstance(id, 0.1f), 1);  // the modulation waits for the next frame
        SoundMgr::SetInstanceVolumeFactor(id, 0.5f);
        ASSERT_EQ(SoundMgr::CountHandles(), 2);
        const SoundHandle oneShot = Sound_HandleOf(Sound_GetPlayingList()->head->data);
        EXPECT_GE(Sound_GetVolume(oneShot), c.minVolume);
        EXPECT_LE(Sound_GetVolume(oneShot), c.maxVolume);
        if (c.op == 3 && c.value > 0) {
            EXPECT_GT(Sound_GetFrequency(oneShot), 0);  // as high as it goes, not wrapped below zero
        }
    }
};

TEST(SoundOutOfRangeBoundsTest, PlayWithoutAnUndefinedConversion) {
    for (const BoundsCase& param : kSoundOutOfRangeBoundsTestCases) {
        SCOPED_TRACE(param.name);
        testrows::OnFreshFixture<SoundOutOfRangeBoundsTestRow>(
            [&](SoundOutOfRangeBoundsTestRow& row) { row.PlayWithoutAnUndefinedConversion(param); });
    }
}

TEST_F(SoundInterpreterOpsTest, StaleInstanceIdNeverNamesALaterInstance) {
    Start({{"p", Code().Op(4).I(1000).I(1000).Op(0).bytes()}});
    const SoundInstanceId first = Play("p");
    ASSERT_NE(first, 0u);
    SoundMgr::StopInstance(first);
    // Every later instance takes the same freed slot: far more than its 16-bit generation can count.
    SoundInstanceId last = 0;
    for (int i = 0; i < 70000; ++i) {
        last = Play("p");
        ASSERT_NE(last, 0u) << i;
        ASSERT_NE(last, first) << i;
        if (i + 1 < 70000)
            SoundMgr::StopInstance(last);
    }
    EXPECT_EQ(SoundMgr::ResolveInstance(first), nullptr);
    SoundMgr::StopInstance(first);
    EXPECT_TRUE(SoundMgr::IsInstanceRunning(last));
}

}  // namespace

namespace {

std::vector<std::string> g_calls;
int g_themeMain = 0;
int g_interiorSeen = -1;

const SoundWorldTable kWorld = {
    [](const double*) { g_calls.push_back("listener"); },
    []() { return 1; },
    [](float) { g_calls.push_back("groups"); },
    [](float) { g_calls.push_back("themes"); },
    [](float) { g_calls.push_back("emitters"); },
    [](const char* file, const float*, float) { return std::strstr(file, "thunder") ? 1 : 0; },
    [](const char*, SoundHandle, int volume) { g_calls.push_back("muted " + std::to_string(volume)); },
    []() { g_calls.push_back("stop emitters"); },
    [](int provider, void*, uint32_t) { g_calls.push_back("ended " + std::to_string(provider)); },
    [](uint32_t, uint32_t, float* point) {
        point[0] = 10;
        point[1] = 20;
        point[2] = 30;
        return g_themeMain;
    },
    [](void*, void*, const char*, intptr_t* value) {
        *value = 42;
        return 0;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int SeeInterior(const float*, const float*, int inside) {
    g_interiorSeen = inside;
    return 0;
}

TEST_F(SoundInterpreterOpsTest, WorldTableIsCalledInItsPlaces) {
    SoundMgr::SetWorldTable(&kWorld);
    g_calls.clear();
    g_themeMain = 0;
    Start({{"p", Code().Op(8).B(0).I(1).I(0).I(1).I(kThunder).Op(4).I(1000).I(1000).Op(0).bytes()}});
    const int theme = SoundMgr::GetThemeProviderId();
    ASSERT_EQ(theme, -1);
    intptr_t value = 0;
    EXPECT_EQ(SoundMgr::GetVariableProviderById(theme)(nullptr, nullptr, "x", &value), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(SoundMgr::GetVariableProviderById(SoundMgr::GetEmitterProviderId())(nullptr, nullptr, "x", &value), 0);
    EXPECT_EQ(value, 0);  // no emitter provider: the slot answers 0

    SoundMgr::Update(0.05f);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"listener", "groups", "themes", "emitters"}));

    // A non-positional theme instance plays its 3D sound at the point the theme player gives, muted as a group
    // member here; it plays nothing when it is not the player's main instance.
    const SoundInstanceId notMain = SoundMgr::PlaySound(SoundMgr::FindSoundDef("p"), nullptr, 1.0f, 255, theme, this);
    EXPECT_EQ(SoundMgr::StepInstance(notMain, 0.1f), 0);
    EXPECT_EQ(SoundMgr::CountHandles(), 0);
    g_themeMain = 1;
    g_calls.clear();
    const SoundInstanceId main = SoundMgr::PlaySound(SoundMgr::FindSoundDef("p"), nullptr, 0.5f, 255, theme, this);
    EXPECT_EQ(SoundMgr::StepInstance(main, 0.1f), 0);
    ASSERT_EQ(SoundMgr::CountHandles(), 1);
    V3DLIST* playing = Sound_GetPlayingList();
    const SoundHandle h = Sound_HandleOf(playing->tail->data);
    float at[3];
    ASSERT_TRUE(Sound_Get3DPosition(h, at));
    EXPECT_FLOAT_EQ(at[1], 20.0f);
    EXPECT_EQ(Sound_GetVolume(h), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"muted 127"}));  // int(0.5 x 1.0 x 255)

    // Ending a theme instance tells its owner; StopAll reaches the emitters.
    g_calls.clear();
    SoundMgr::StopInstance(main);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"ended -1"}));
    g_calls.clear();
    SoundMgr::StopAll();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"stop emitters", "ended -1"}));

    // The occlusion provider learns whether the listener is inside an interior.
    SoundMgr::SetOcclusionProvider(SeeInterior);
    SoundMgr::TestOcclusion(at);
    EXPECT_EQ(g_interiorSeen, 1);
    SoundMgr::Shutdown();
    SoundMgr::SetWorldTable(nullptr);
}

}  // namespace
