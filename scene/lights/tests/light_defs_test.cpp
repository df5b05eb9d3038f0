// Tests of the light definition file: styles read from text, the messages of every error with file and line, and the
// unwinding of includes and search paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "scene/lights/tests/memory_files.h"
#include "scene/lights/v3d_lights.h"
#include "tools/test_rows.h"

namespace {

int SearchPathCount() {
    // A null list counts as zero paths, so the number can be compared before and after a load in
    // either state.
    V3DLIST* paths = VF_GetSearchPaths();
    return paths ? paths->count : 0;
}

struct StyleExpect {
    std::string name;
    std::vector<float> values;
    float rate;
};

// One load and what it must leave behind. The styles are checked for failing loads too: those
// entered before the error stay in the manager, as in the StrayClose row.
struct DefsCase {
    const char* label;
    std::string main;
    std::string include;  // "inc.kxm" when not empty
    int result;
    std::string message;
    std::vector<StyleExpect> styles;
};

// Feeds the loader from a map of names to text by replacing the lexer's source opener, so the
// tests need no files on disk. The manager is made current because V3D_LoadLightDefs is not given
// one.
class LightDefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The map outlives a single test, so files from an earlier one have to go.
        lighttest::Files().clear();
        V3D_LexSetSourceOpener(lighttest::OpenMemory);
        ASSERT_EQ(V3D_LightInit(), 1);
        manager_ = V3D_CreateLightManager();
        V3D_SetLightManager(manager_);
    }
    void TearDown() override {
        V3D_LightShutdown();
        // The opener is global to the lexer and would otherwise stay in place for later tests.
        V3D_LexSetSourceOpener(nullptr);
    }
    V3DLIGHTMAN* manager_ = nullptr;
};

// One row on a fresh light manager.
class LightDefsRow : public LightDefsTest {
public:
    void ReadsStylesOrStopsWithItsMessage(const DefsCase& c) {
        lighttest::Files()["lights.kxm"] = c.main;
        if (!c.include.empty())
            lighttest::Files()["inc.kxm"] = c.include;
        // Taken before the load, since ADDPATH lines have to be undone whether the load succeeds
        // or stops inside an include.
        const int paths = SearchPathCount();
        // Filled beforehand so that a successful load has to empty the message and not merely
        // leave it alone.
        char message[512] = "stale";
        EXPECT_EQ(V3D_LoadLightDefs(nullptr, message, sizeof message), c.result);
        EXPECT_EQ(std::string(message), c.message);
        EXPECT_EQ(SearchPathCount(), paths);
        // An assertion that stops the row, because the loop below indexes the styles by the
        // expected count.
        ASSERT_EQ(V3D_GetLightStyleCount(manager_), int(c.styles.size()));
        for (size_t i = 0; i < c.styles.size(); ++i) {
            V3DLIGHTSTYLE* style = nullptr;
            EXPECT_EQ(std::string(V3D_GetLightStyleByIndex(&style, manager_, int(i))), c.styles[i].name);
            ASSERT_NE(style, nullptr);
            // Stops the row on a wrong length, or the next loop could read past the expected
            // values.
            ASSERT_EQ(style->count, int(c.styles[i].values.size()));
            for (int k = 0; k < style->count; ++k)
                EXPECT_FLOAT_EQ(style->values[k], c.styles[i].values[size_t(k)]);
            EXPECT_FLOAT_EQ(style->rate, c.styles[i].rate);
        }
    }
};

// Must stand before the table, whose last row copies it during static initialisation.
const std::string kLong300(300, 'w');

const DefsCase kLightDefsCases[] = {
    DefsCase{"Empty", "", "", 1, "", {}},
    DefsCase{"OneLineBlockUppercased",
             "STYLE torch { PATTERN abz RATE 0.1 }",
             "",
             1,
             "",
             {{"torch", {0.0f, 0.04f, 1.0f}, 0.1f}}},
    DefsCase{"RateZeroIsOneSecond", "STYLE s {\n PATTERN AZ\n RATE 0\n}\n", "", 1, "", {{"s", {0, 1}, 1.0f}}},
    DefsCase{"RateBeforePatternAndTextRate",
             "STYLE a { RATE 0.5; PATTERN M }\nSTYLE b { PATTERN A RATE x }",
             "",
             1,
             "",
             {{"a", {0.48f}, 0.5f}, {"b", {0}, 1.0f}}},
    DefsCase{"SecondPatternIgnoredBlockWithoutPatternEmpty",
             "/ comment { }\nSTYLE a\n/ between\n{ PATTERN B PATTERN Z }\nSTYLE none { }",
             "",
             1,
             "",
             {{"a", {0.04f}, 1.0f}}},
    DefsCase{"DuplicateNamesBothEntered",
             "STYLE s { PATTERN A }\nSTYLE s { PATTERN Z }",
             "",
             1,
             "",
             {{"s", {0}, 1.0f}, {"s", {1}, 1.0f}}},
    DefsCase{"PatternOnNextLine", "STYLE s { PATTERN\n  YZ }", "", 1, "", {{"s", {0.96f, 1}, 1.0f}}},
    DefsCase{"PathsBalanced",
             "ADDPATH sub/dir\nPOPPATH\nPOPPATH\nADDPATH other\\\nSTYLE s { PATTERN A }",
             "",
             1,
             "",
             {{"s", {0}, 1.0f}}},
    DefsCase{"Include",
             "STYLE a { PATTERN A }\nINCLUDE inc.kxm\nSTYLE c { PATTERN C }",
             "STYLE b { PATTERN B }\n",
             1,
             "",
             {{"a", {0}, 1.0f}, {"b", {0.04f}, 1.0f}, {"c", {0.08f}, 1.0f}}},
    DefsCase{"StyleLastWord", "STYLE", "", 0, "lights.kxm (line 1): missing identifier", {}},
    DefsCase{"StyleNameThenEnd", "\nSTYLE s\n", "", 0, "lights.kxm (line 3): unexpected end of file", {}},
    DefsCase{"WordBeforeBlock", "STYLE s t {", "", 0, "lights.kxm (line 1): syntax error", {}},
    DefsCase{"StrayClose",
             "STYLE s { PATTERN A }\n}",
             "",
             0,
             "lights.kxm (line 2): missing block beginning",
             {{"s", {0}, 1.0f}}},
    DefsCase{"StrayOpen", "{", "", 0, "lights.kxm (line 1): missing block descriptor", {}},
    DefsCase{"UnknownWord", "\n\nLAMP", "", 0, "lights.kxm (line 3): unknown keyword 'LAMP'", {}},
    DefsCase{"UnusedKeyword", "TRUE", "", 0, "lights.kxm (line 1): syntax error", {}},
    DefsCase{"PatternOutsideBlock", "PATTERN A", "", 0, "lights.kxm (line 1): syntax error", {}},
    DefsCase{"MissingPattern", "STYLE s { PATTERN", "", 0, "lights.kxm (line 1): missing pattern", {}},
    DefsCase{"MissingRate", "STYLE s { PATTERN A RATE", "", 0, "lights.kxm (line 1): missing rate", {}},
    DefsCase{"EndInsideBlock", "STYLE s { PATTERN A\n", "", 0, "lights.kxm (line 2): unexpected end of file", {}},
    DefsCase{"UnknownInBlock", "STYLE s {\n COLOR 1 }", "", 0, "lights.kxm (line 2): unknown keyword 'COLOR'", {}},
    DefsCase{"OtherInBlock", "STYLE s { ( }", "", 0, "lights.kxm (line 1): syntax error", {}},
    DefsCase{"MissingFilename", "INCLUDE\nSTYLE s { PATTERN A }", "", 0, "lights.kxm (line 1): missing filename", {}},
    DefsCase{"MissingPath", "ADDPATH   \n", "", 0, "lights.kxm (line 1): missing path", {}},
    DefsCase{
        "MissingInclude", "INCLUDE nothere.kxm", "", 0, "lights.kxm (line 1): unable to include 'nothere.kxm'", {}},
    DefsCase{"ErrorInsideIncludeUnwinds",
             "ADDPATH a\nINCLUDE inc.kxm\n",
             "ADDPATH b\nSTYLE k { PATTERN K }\n\nBAD",
             0,
             "inc.kxm (line 4): unknown keyword 'BAD'",
             {{"k", {0.4f}, 1.0f}}},
    DefsCase{"SelfIncludeStopsAtDepth16",
             "INCLUDE inc.kxm",
             "INCLUDE inc.kxm",
             0,
             "inc.kxm (line 1): unable to include 'inc.kxm'",
             {}},
    // A word past the lexer's buffer is an error, not the end of the file.
    DefsCase{"WordOver255", kLong300 + "\nSTYLE s { PATTERN A }", "", 0, "lights.kxm (line 1): syntax error", {}}};

TEST(LightDefsTableTest, ReadsStylesOrStopsWithItsMessage) {
    for (const DefsCase& c : kLightDefsCases) {
        // Names the row in a failure message, as the rows share the same assertions.
        SCOPED_TRACE(c.label);
        // Each row gets its own fixture, so styles entered by one row do not count in the next.
        testrows::OnFreshFixture<LightDefsRow>([&](LightDefsRow& row) { row.ReadsStylesOrStopsWithItsMessage(c); });
    }
}

TEST_F(LightDefsTest, MessagesAreCutToTheCallersBuffer) {
    lighttest::Files()["lights.kxm"] = "UNKNOWNWORD";
    char message[16];
    // A known filler shows a write past the stated size, and no zero is there by chance.
    std::fill(message, message + sizeof message, 'x');
    EXPECT_EQ(V3D_LoadLightDefs(nullptr, message, 12), 0);
    EXPECT_EQ(std::string(message), "lights.kxm ");
    // The first byte past the stated 12 must be untouched, although the array itself has 16.
    EXPECT_EQ(message[12], 'x');
    // Without a manager, and without the file.
    V3D_LightShutdown();
    // All 16 bytes are offered this time, so 15 characters of the message about the missing
    // manager remain.
    EXPECT_EQ(V3D_LoadLightDefs(nullptr, message, sizeof message), 0);
    EXPECT_EQ(std::string(message), "Invalid lightma");
    // A manager is needed again, or the load would stop at that error before it tried to open the
    // file. It also gives TearDown an initialised module to shut down.
    ASSERT_EQ(V3D_LightInit(), 1);
    V3D_SetLightManager(manager_ = V3D_CreateLightManager());
    lighttest::Files().clear();
    // Large enough for the whole text, so this last check compares the message uncut.
    char full[64];
    EXPECT_EQ(V3D_LoadLightDefs(nullptr, full, sizeof full), 0);
    EXPECT_EQ(std::string(full), "Unable to open file 'lights.kxm'");
}

}  // namespace
