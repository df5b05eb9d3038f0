// Tests of the sound definition file: loading clips, definitions, variants and name tables, the load errors with
// their file and line, and the variant draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/file_layer.h"
#include "core/list.h"
#include "platform/os/temp_dir.h"
#include "sound/sound_defs.h"
#include "tools/test_rows.h"

namespace {

// The draw the definitions' generator makes right after being seeded, computed here on its own.
int FirstDraw(uint32_t seed) {
    // One step of a linear congruential generator, in unsigned arithmetic that wraps at 32 bits.
    // The test must use the same constants as the definitions' generator, or the seeds it finds
    // would give other draws.
    const uint32_t state = seed * 134775813u + 1u;
    // Bits 16 to 30 of the state are reduced to 0-99. Seed 1 gives state 134775814, which shifts
    // down to 2056 and so draws 56.
    return int((state >> 16) & 0x7FFF) % 100;
}

// A seed whose first draw is the wanted one.
uint32_t SeedForDraw(int draw) {
    // The wanted draw must lie in 0-99: for any other value no seed matches and the loop does not
    // end.
    for (uint32_t seed = 1;; ++seed)
        if (FirstDraw(seed) == draw)
            return seed;
}

// Each test works in its own temporary directory, which is pushed as a search path so that the
// loader finds the files written there. The fixture owns the library it loads; tests must not
// destroy it themselves.
class SoundDefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept in a member so that the pointer handed to VF_PushPath stays valid until the fixture
        // is gone.
        prefix_ = dir_.path() + "/";
        VF_PushPath(prefix_.c_str(), nullptr);
    }
    void TearDown() override {
        // The current library is cleared before it is destroyed, so the module is not left
        // pointing at freed memory. Destroy also has to accept null, since some tests end without
        // a loaded library.
        SoundLibrary_SetCurrent(nullptr);
        SoundLibrary_Destroy(library_);
        VF_PopPath();
    }
    // Writes the main file and loads it at once, so a test must write its include files first. The
    // previous library is destroyed, which invalidates clips and definitions taken from it.
    // Returns null on failure, with the reason in error_.
    SoundLibrary* Load(const std::string& main) {
        dir_.Write("sounds.kxm", main);
        SoundLibrary_Destroy(library_);
        library_ = SoundLibrary_Load(nullptr, error_, sizeof error_);
        return library_;
    }

    os::TempDir dir_{"zx_sound_defs"};
    std::string prefix_;
    SoundLibrary* library_ = nullptr;
    // Starts non-empty so that a successful load is seen to clear the buffer, not merely to leave
    // it alone.
    char error_[512] = "stale";
};

// A test that loads this text writes clips.kxm beforehand, as a missing include fails the whole
// load. The INCLUDE stands above the SOUNDGROUP because clip names are looked up while reading:
// grassclip must exist by the time a variant names it.
const char kMain[] =
    "/ a comment line with GROUP and { in it\n"
    "GROUP environments {\n"
    " NAME indoor\n"
    " NAME outdoor\n"
    "}\n"
    "GROUP materials { NAME grass; NAME stone }\n"
    "INCLUDE clips.kxm\n"
    "SOUND step {\n"
    " FILE step1.wav\n"
    " FILE step2.wav\n"
    " LOOPEND 45\n"
    " TYPE 3\n"
    "}\n"
    "SOUND empty {\n"
    "}\n"
    "SOUND dup {\n FILE first.wav\n}\n"
    "SOUND dup {\n FILE second.wav\n}\n"
    "SOUNDGROUP footstep {\n"
    " VOLUME 200\n"
    " PRIORITY 10\n"
    " TYPE 2\n"
    " RANGE (100)\n"
    " FREQ (0.9,1.1)\n"
    " DEFAULT step\n"
    " (30)\n"
    " [128]\n"
    " GROUP grass {\n"
    "  SOUND grassclip\n"
    "  VOLUME 128\n"
    "  [255,100]\n"
    "  GROUP wet {\n"
    "   SOUND grassclip\n"
    "   VOLUME 128\n"
    "   (50,50)\n"
    "   [255, 255]\n"
    "  }\n"
    " }\n"
    " GROUP stone {\n"
    "  GROUP inner {\n"
    "   SOUND step\n"
    "  }\n"
    " }\n"
    "}\n"
    "SOUNDGROUP plain {\n"
    "}\n";

TEST_F(SoundDefsTest, LoadsClipsDefinitionsVariantsAndNames) {
    dir_.Write("clips.kxm", "SOUND grassclip {\n FILE grass.wav\n LOOPEND 30\n}\n");
    ASSERT_NE(Load(kMain), nullptr) << error_;
    EXPECT_STREQ(error_, "");

    ASSERT_EQ(SoundLibrary_GetEnvironmentCount(library_), 2);
    EXPECT_STREQ(SoundLibrary_GetEnvironmentName(library_, 1), "outdoor");
    ASSERT_EQ(SoundLibrary_GetMaterialCount(library_), 2);
    EXPECT_STREQ(SoundLibrary_GetMaterialName(library_, 0), "grass");
    EXPECT_STREQ(SoundLibrary_GetMaterialName(library_, 1), "stone");
    // The main file fills two name tables and leaves this one out, so its count is 0 and asking
    // for entry 0 gives null.
    EXPECT_EQ(SoundLibrary_GetTypeCount(library_), 0);
    EXPECT_EQ(SoundLibrary_GetTypeName(library_, 0), nullptr);

    // The empty clip block defines nothing; duplicates are kept and the first one is found.
    EXPECT_EQ(SoundLibrary_GetClipCount(library_), 4);
    // The four clips counted are grassclip, step and both dup blocks.
    EXPECT_EQ(SoundLibrary_FindClip(library_, "empty"), nullptr);
    EXPECT_STREQ(SoundClip_GetFile(SoundLibrary_FindClip(library_, "dup"), 0), "first.wav");
    SoundClip* first = nullptr;
    EXPECT_STREQ(SoundLibrary_GetClipAt(library_, 0, &first), "grassclip");  // from the include, in file order
    SoundClip* grass = SoundLibrary_FindClip(library_, "grassclip");
    SoundClip* step = SoundLibrary_FindClip(library_, "step");
    ASSERT_TRUE(grass && step);
    EXPECT_EQ(first, grass);
    EXPECT_FLOAT_EQ(SoundClip_GetLoopEnd(grass), 1000.0f);  // 30 frames of 1/30 s
    // LOOPEND counts frames of 1/30 s and the getter returns milliseconds: 45 / 30 = 1.5 s.
    EXPECT_FLOAT_EQ(SoundClip_GetLoopEnd(step), 1500.0f);
    ASSERT_EQ(SoundClip_GetFileCount(step), 2);
    EXPECT_STREQ(SoundClip_GetFile(step, 1), "step2.wav");
    EXPECT_EQ(SoundClip_GetFile(step, 2), nullptr);
    // A null clip is accepted and answers -1, which no valid loop end in these files can be
    // mistaken for.
    EXPECT_FLOAT_EQ(SoundClip_GetLoopEnd(nullptr), -1.0f);

    // FindSoundDef takes no library argument and searches the current one, so this has to come
    // first.
    SoundLibrary_SetCurrent(library_);
    SoundDef* def = SoundLibrary_FindSoundDef("footstep");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(SoundDef_GetVolume(def), 200);
    EXPECT_EQ(SoundDef_GetPriority(def), 10);
    EXPECT_EQ(SoundDef_GetType(def), 2);
    // Both start at -1 so that the 0 expected for the second range value proves it was written.
    float lo = -1, hi = -1;
    SoundDef_GetRange(def, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, 100.0f);
    EXPECT_FLOAT_EQ(hi, 0.0f);  // (100): the empty second position is 0
    SoundDef_GetFrequencyRange(def, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, 0.9f);
    EXPECT_FLOAT_EQ(hi, 1.1f);

    // The default variant: (30) and [200]-style replacement of the whole lists.
    EXPECT_EQ(def->defaultVariant.clip, step);
    // Chances are stored as running sums, so (30) followed by seven zeros becomes 30 in all eight
    // places. Volumes are not summed: [128] gives 128 and then zeros.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(def->defaultVariant.chance[i], 30) << i;
        EXPECT_EQ(def->defaultVariant.volume[i], i == 0 ? 128 : 0) << i;
    }

    // Nested groups close first; a group without SOUND adds nothing but its nested groups still do.
    struct Expected {
        const char* name;
        SoundClip* clip;
        uint8_t chance[8];
        uint8_t volume[8];
    };
    // The order is that in which the blocks close, so grass/wet precedes grass. In grass the list
    // [255,100] is scaled by VOLUME 128: 255*128/255 = 128 and 100*128/255 = 50, rounded down. The
    // stone/inner row shows that a variant without lists gets volume 255 in all eight places, not
    // just the first.
    const Expected expected[] = {
        // scale 255*128/255 = 128, then 128*128/255 = 64: 255 -> 64
        {"grass/wet", grass, {50, 100, 100, 100, 100, 100, 100, 100}, {64, 64, 0, 0, 0, 0, 0, 0}},
        {"grass", grass, {100, 100, 100, 100, 100, 100, 100, 100}, {128, 50, 0, 0, 0, 0, 0, 0}},
        {"stone/inner", step, {100, 100, 100, 100, 100, 100, 100, 100}, {255, 255, 255, 255, 255, 255, 255, 255}},
    };
    // Four GROUP blocks give three variants, because stone itself names no SOUND.
    ASSERT_EQ(SoundDef_GetVariantCount(def), 3);
    for (int i = 0; i < 3; ++i) {
        SoundVariant* v = nullptr;
        EXPECT_STREQ(SoundDef_GetVariantAt(def, i, &v), expected[i].name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->clip, expected[i].clip) << i;
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(v->chance[k], expected[i].chance[k]) << expected[i].name << " " << k;
            EXPECT_EQ(v->volume[k], expected[i].volume[k]) << expected[i].name << " " << k;
        }
    }

    // A definition with nothing in it keeps the start values.
    SoundDef* plain = SoundLibrary_FindSoundDef("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(SoundDef_GetVolume(plain), 255);
    SoundDef_GetRange(plain, &lo, &hi);
    EXPECT_FLOAT_EQ(hi, 10000.0f);
    EXPECT_EQ(plain->defaultVariant.chance[0], 100);
    EXPECT_EQ(plain->defaultVariant.volume[0], 255);
    EXPECT_EQ(plain->defaultVariant.clip, nullptr);
    EXPECT_EQ(SoundLibrary_FindSoundDef("absent"), nullptr);
}

TEST_F(SoundDefsTest, ChooseVariantDrawsFromTheCumulativeChances) {
    dir_.Write("clips.kxm", "SOUND grassclip {\n FILE grass.wav\n}\n");
    ASSERT_NE(Load(kMain), nullptr) << error_;
    SoundLibrary_SetCurrent(library_);
    SoundDef* def = SoundLibrary_FindSoundDef("footstep");
    ASSERT_NE(def, nullptr);
    SoundClip* grass = SoundLibrary_FindClip(library_, "grassclip");
    SoundClip* step = SoundLibrary_FindClip(library_, "step");

    struct Case {
        const char* variant;
        int draw;  // -1: a 100 chance draws nothing
        int index;
        SoundClip* clip;
        int volume;  // -7: left as the caller set it
    };
    // The index is the first whose cumulative chance lies above the draw: with 50, 100 a draw of
    // 49 picks 0 and 50 picks 1. The volume is the variant's times the definition's 200, shifted
    // down by 8, so 128 gives 100 and 64 gives 50. With chances of 30 throughout, draws from 30 up
    // match nothing: the clip is still set and the index is 0, but the volume is not touched.
    const Case cases[] = {
        {"grass", -1, 0, grass, 128 * 200 >> 8},
        {"grass/wet", 49, 0, grass, 64 * 200 >> 8},
        {"grass/wet", 50, 1, grass, 64 * 200 >> 8},
        {"default", 29, 0, step, 128 * 200 >> 8},  // no such variant: the default one, chances (30)
        {"default", 30, 0, step, -7},
        {"default", 99, 0, step, -7},
    };
    for (const Case& c : cases) {
        // Seeded again right before the call, because FirstDraw predicts just the first number
        // after seeding.
        if (c.draw >= 0)
            SoundDef_SeedRandom(SeedForDraw(c.draw));
        SoundClip* clip = nullptr;
        int volume = -7;
        EXPECT_EQ(SoundDef_ChooseVariant(def, c.variant, &clip, &volume), c.index) << c.variant << " " << c.draw;
        EXPECT_EQ(clip, c.clip) << c.variant << " " << c.draw;
        EXPECT_EQ(volume, c.volume) << c.variant << " " << c.draw;
    }

    // Both outputs start with other values, to show that a null definition resets them to null and
    // 0 instead of leaving them.
    SoundClip* clip = grass;
    int volume = 9;
    EXPECT_EQ(SoundDef_ChooseVariant(nullptr, "grass", &clip, &volume), 0);
    EXPECT_EQ(clip, nullptr);
    EXPECT_EQ(volume, 0);
}

TEST(SoundVariantBuild, SumsPercentagesToEightBits) {
    SoundVariant v{};
    const int32_t percent[8] = {50, 50, 100, 100, 0, 0, 0, 1};
    // Volumes are cut to 8 bits one by one without summing, so 263 is stored as 7.
    const int32_t volume[8] = {256 + 7, 1, 0, 0, 0, 0, 0, 0};
    SoundVariant_Build(&v, percent, volume);
    const uint8_t chance[8] = {50, 100, 200, 44, 44, 44, 44, 45};  // 300 and 301 kept to 8 bits
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(v.chance[i], chance[i]) << i;
    EXPECT_EQ(v.volume[0], 7);
    // Null lists select the built-in defaults over the old contents. These are stored as they are,
    // not as running sums: the second chance is 0, where summing 100 and 0 would give 100.
    SoundVariant_Build(&v, nullptr, nullptr);
    EXPECT_EQ(v.chance[0], 100);
    EXPECT_EQ(v.chance[1], 0);
    EXPECT_EQ(v.volume[0], 255);
    EXPECT_EQ(v.volume[1], 0);
}

struct ErrorCase {
    const char* name;
    // Text of sounds.kxm for this row.
    std::string main;
    std::string include;  // written as inc.kxm when not empty
    // Compared whole, so the file name, the line and the wording all have to match.
    std::string message;
};

// One character past the 200 that a word or argument may have.
const std::string kLong201(201, 'w');
// Longer than the lexer's 255-character buffer, which is a different failure from passing the 200
// limit.
const std::string kLong300(300, 'w');

// Lines count from 1 within the file being read, so an error inside an include carries that file's
// name and line. An unexpected end is reported on the line where the text stops, after any final
// newline. In the last row each name is within 200 characters, but the joined path has 150 + 1 +
// 150 = 301. The table must stay below the two long strings, since it is built from them at
// start-up.
const ErrorCase kSoundDefsErrorTestCases[] = {
    ErrorCase{"StrayOpen", "\n{", "", "sounds.kxm (line 2): missing block descriptor"},
    ErrorCase{"StrayClose", "SOUND a {\n FILE a.wav\n}\n}", "", "sounds.kxm (line 4): missing block beginning"},
    ErrorCase{"DefaultOfEmptyClip", "SOUND empty {\n}\nSOUNDGROUP d {\n DEFAULT empty\n}", "",
              "sounds.kxm (line 4): sound not defined 'empty'"},
    ErrorCase{"VariantClipUndefined", "SOUNDGROUP d {\n GROUP g {\n  SOUND later\n }\n}", "",
              "sounds.kxm (line 3): sound not defined 'later'"},
    ErrorCase{"MissingInclude", "INCLUDE missing.kxm\n", "", "sounds.kxm (line 1): unable to include 'missing.kxm'"},
    ErrorCase{"ErrorInsideInclude", "SOUND a {\n FILE a.wav\n}\nINCLUDE inc.kxm\n", "\n\nBOGUS\n",
              "inc.kxm (line 3): unknown keyword 'BOGUS'"},
    ErrorCase{"SelfInclude", "INCLUDE inc.kxm\n", "INCLUDE inc.kxm\n", "inc.kxm (line 1): unable to include 'inc.kxm'"},
    ErrorCase{"ReservedKeyword", "TRUE\n", "", "sounds.kxm (line 1): syntax error"},
    ErrorCase{"KeywordOutsideItsBlock", "SOUND a {\n VOLUME 3\n}", "", "sounds.kxm (line 2): syntax error"},
    ErrorCase{"UnknownInBlock", "SOUNDGROUP d {\n LOUDNESS 3\n}", "",
              "sounds.kxm (line 2): unknown keyword 'LOUDNESS'"},
    ErrorCase{"UnknownGroupId", "GROUP colours {\n NAME red\n}", "", "sounds.kxm (line 1): unknown group id 'colours'"},
    ErrorCase{"NineValues", "SOUNDGROUP d {\n (1,2,3,4,5,6,7,8,9)\n}", "", "sounds.kxm (line 2): bad parameter list"},
    ErrorCase{"ThreeFloats", "SOUNDGROUP d {\n RANGE (1,2,3)\n}", "", "sounds.kxm (line 2): bad parameter list"},
    ErrorCase{"WordInList", "SOUNDGROUP d {\n [10,loud]\n}", "", "sounds.kxm (line 2): bad parameter list"},
    ErrorCase{"EndInsideList", "SOUNDGROUP d {\n (10,", "", "sounds.kxm (line 2): bad parameter list"},
    ErrorCase{"EndInsideBlock", "SOUND a {\n FILE x.wav\n", "", "sounds.kxm (line 3): unexpected end of file"},
    ErrorCase{"EndBeforeBlock", "SOUND a\n", "", "sounds.kxm (line 2): unexpected end of file"},
    ErrorCase{"WordBeforeBlock", "SOUND a b {\n}", "", "sounds.kxm (line 1): syntax error"},
    ErrorCase{"ArgumentOver200", "SOUND " + kLong201 + " {\n}", "", "sounds.kxm (line 1): syntax error"},
    ErrorCase{"WordOver200", "\n" + kLong201 + "\n", "", "sounds.kxm (line 2): syntax error"},
    // The lexer's end code for a word past its buffer must not end the file as a success.
    ErrorCase{"WordOver255", kLong300 + "\nSOUND a {\n}\n", "", "sounds.kxm (line 1): syntax error"},
    ErrorCase{
        "VariantPathOver255",
        "SOUNDGROUP d {\n GROUP " + std::string(150, 'a') + " {\n  GROUP " + std::string(150, 'b') + " {\n  }\n }\n}",
        "", "sounds.kxm (line 3): syntax error"}};

// Adds the check for one row to the fixture, public so that the lambda in the test below can call
// it. The class has no TestBody, so it cannot be instantiated directly.
class SoundDefsErrorTestRow : public SoundDefsTest {
public:
    void RefusesTheFileWithItsMessage(const ErrorCase& c) {
        // Written before Load, which reads includes straight away. A row without include text
        // leaves inc.kxm absent.
        if (!c.include.empty())
            dir_.Write("inc.kxm", c.include);
        EXPECT_EQ(Load(c.main), nullptr);
        EXPECT_EQ(std::string(error_), c.message);
    }
};

TEST(SoundDefsErrorTest, RefusesTheFileWithItsMessage) {
    for (const ErrorCase& c : kSoundDefsErrorTestCases) {
        // Names the row in any failure message, since all rows run inside one test.
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<SoundDefsErrorTestRow>(
            [&](SoundDefsErrorTestRow& row) { row.RefusesTheFileWithItsMessage(c); });
    }
}

TEST_F(SoundDefsTest, MissingFileIsReported) {
    // Calls the loader directly because the fixture's Load would first create sounds.kxm. With no
    // file read there is no line to report, so the message has another form.
    EXPECT_EQ(SoundLibrary_Load(nullptr, error_, sizeof error_), nullptr);
    EXPECT_STREQ(error_, "Unable to open file 'sounds.kxm'");
}

TEST_F(SoundDefsTest, LoadLeavesTheSearchPathsAsItFoundThem) {
    V3DLIST* paths = VF_GetSearchPaths();
    // The count is saved as a number, because the list itself may change during a load.
    const int before = paths ? paths->count : 0;
    ASSERT_NE(Load("SOUND a {\n FILE a.wav\n}\n"), nullptr) << error_;
    EXPECT_EQ(VF_GetSearchPaths()->count, before);
    // No inc.kxm exists here, so this load stops at the include; the search paths have to be
    // restored on the failure path too.
    EXPECT_EQ(Load("INCLUDE inc.kxm\n"), nullptr);
    EXPECT_EQ(VF_GetSearchPaths()->count, before);
}

}  // namespace
