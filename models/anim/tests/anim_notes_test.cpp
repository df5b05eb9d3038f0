// Note commands: the parser's edge table, class masks, first registration wins, firing across frames and wraps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "models/anim/tests/anim_test_support.h"
#include "models/anim/v3d_notes.h"

using atest::Bytes;

namespace {

// Drives the note commands through a handler that only records: running a command appends its
// name, arguments and first context value to g_calls, and the tests compare that list with what a
// text or a span of frames should have run. The fixture empties the list and registers the same
// commands before each test; a test that makes several runs clears it in between. The last test
// never runs a handler: it enumerates a clip's notes into g_seen through a visitor.
struct Call {
    std::string name;
    std::vector<std::string> args;
    intptr_t c1;
};
std::vector<Call> g_calls;

// A handler is not told which command called it, so each registration gets its own instance and
// Tag supplies the recorded name. The return value carries Tag as well: 10 means "hide", 13 the
// "second" handler.
template <int Tag>
int32_t Record(intptr_t c1, intptr_t, intptr_t, intptr_t, int32_t argc, char** argv) {
    static const char* const names[] = {"hide", "show", "playsound", "second"};
    Call call{names[Tag], {}, c1};
    // Arguments are copied into strings, so a record does not depend on argv after the call. With
    // argc 0 argv is not read and may be null.
    for (int i = 0; i < argc; ++i)
        call.args.emplace_back(argv[i]);
    g_calls.push_back(call);
    return Tag + 10;
}

class AnimNotesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        V3D_InitNoteCommands();
        // The last argument is the class: 2 for "hide" and "show", 1 for "playsound". The mask
        // test depends on these differing.
        V3D_RegisterNoteCommand("hide", Record<0>, 2);
        V3D_RegisterNoteCommand("show", Record<1>, 2);
        V3D_RegisterNoteCommand("playsound", Record<2>, 1);
        V3D_RegisterNoteCommand("hide", Record<3>, 2);  // a second registration never runs
        V3D_RegisterNoteCommand(nullptr, Record<3>, 2);
    }
    void TearDown() override { V3D_ShutdownNoteCommands(); }
};

TEST_F(AnimNotesTest, ParsesLinesAsTheTableSays) {
    struct Case {
        const char* text;
        std::vector<Call> calls;
    };
    // Leading spaces of an argument are dropped and trailing ones kept. Empty parentheses give no
    // argument, while a comma with nothing after it gives an empty one.
    const Case cases[] = {
        {"hide(sword)", {{"hide", {"sword"}, 5}}},
        {"hide( sword , shield)", {{"hide", {"sword ", "shield"}, 5}}},
        {"show()", {{"show", {}, 5}}},
        {"show(a,)", {{"show", {"a", ""}, 5}}},
        {";show(a)", {}},
        {"show(a);", {{"show", {"a"}, 5}}},
        {"show(a); later", {{"show", {"a"}, 5}}},  // a trailing comment after the last ")"
        {"show(a", {}},
        {"show (a)", {}},  // the name keeps its trailing space
        {"   ", {}},
        {"nobody(a)", {}},
        {"  show(x)\r\nhide(y)\rshow(z)", {{"show", {"x"}, 5}, {"hide", {"y"}, 5}, {"show", {"z"}, 5}}},
        {"show(a\nb)", {{"show", {"a\nb"}, 5}}},  // a lone LF is an ordinary character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_calls.clear();
        V3D_RunNoteText(5, 0, 0, 0, c.text, V3D_NOTE_ALL);
        // Stops the test on a wrong count, because the loop below indexes g_calls by the expected
        // size.
        ASSERT_EQ(g_calls.size(), c.calls.size());
        for (size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(g_calls[i].name, c.calls[i].name);
            EXPECT_EQ(g_calls[i].args, c.calls[i].args);
            EXPECT_EQ(g_calls[i].c1, 5);
        }
    }
}

TEST_F(AnimNotesTest, OversizedLinesAndArgumentListsAreRefused) {
    std::string many = "show(";
    for (int i = 0; i < 129; ++i)
        many += i ? ",x" : "x";
    many += ")";
    V3D_RunNoteText(0, 0, 0, 0, many.c_str(), V3D_NOTE_ALL);
    EXPECT_TRUE(g_calls.empty());
    // Skips the five characters of "show(" and keeps 128 "x" plus 127 commas, 255 characters,
    // which is the longest list still accepted.
    std::string exact = "show(" + std::string(many.begin() + 5, many.begin() + 5 + 255) + ")";  // 128 arguments
    V3D_RunNoteText(0, 0, 0, 0, exact.c_str(), V3D_NOTE_ALL);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].args.size(), 128u);
    g_calls.clear();
    // A single argument, so only the length of the line can cause the refusal.
    const std::string longLine = "show(" + std::string(16400, 'a') + ")";
    V3D_RunNoteText(0, 0, 0, 0, longLine.c_str(), V3D_NOTE_ALL);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(AnimNotesTest, MaskSelectsClassesAndRunCommandPassesNullFirstContext) {
    // Mask 2 passes over the "playsound" line of class 1, yet the line after it still runs.
    V3D_RunNoteText(1, 0, 0, 0, "playsound(a)\rhide(b)", 2);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].name, "hide");
    g_calls.clear();
    char arg[] = "x";
    char* argv[] = {arg};
    EXPECT_EQ(V3D_RunNoteCommand("playsound", 2, 3, 4, 1, argv), 12);  // class is not checked here
    EXPECT_EQ(g_calls[0].c1, 0);
    EXPECT_EQ(V3D_RunNoteCommand("hide", 0, 0, 0, 0, nullptr), 10);  // the first registration
    // An unknown name gives 0, which no Record instance returns.
    EXPECT_EQ(V3D_RunNoteCommand("nobody", 0, 0, 0, 0, nullptr), 0);
}

TEST_F(AnimNotesTest, FiringRunsPassedFramesAcrossWraps) {
    Bytes b = atest::PackedClip("a", 30, 1.0f);
    // Frame 4 is entered twice and only the first text runs, so "4b" is in no expected list.
    b.Notes({{0, "show(0)"},
             {1, "show(1)"},
             {3, "show(3)"},
             {4, "show(4)"},
             {4, "show(4b)"},
             {5, "show(5)"},
             {29, "show(29)"},
             {2000000000, "show(far)"}});
    V3DANIM* clip = V3D_LoadAnimationBytes(b.data(), b.out.size());
    ASSERT_TRUE(clip);
    struct Case {
        float before, now;
        std::vector<std::string> frames;
    };
    // A span stops short of its end: 28.5 to 0.0 runs 29 but leaves 0, and 4.0 to 4.0 runs
    // nothing. An end below the start means a wrap at 30.
    const Case cases[] = {
        {2.5f, 4.2f, {"3", "4"}}, {4.0f, 4.0f, {}},     {28.5f, 1.2f, {"29", "0", "1"}},
        {28.5f, 0.0f, {"29"}},    {-3.0f, 0.5f, {"0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.now);
        g_calls.clear();
        V3D_FireAnimationNotes(clip, 0, 0, 0, 0, c.now, c.before, 30, V3D_NOTE_ALL);
        std::vector<std::string> ran;
        for (const Call& call : g_calls)
            ran.push_back(call.args.at(0));
        EXPECT_EQ(ran, c.frames);
    }
    // A huge span visits only the frames the table holds.
    g_calls.clear();
    // Starting at 6 leaves only the notes at 29 and 2000000000.
    V3D_FireAnimationNotes(clip, 0, 0, 0, 0, 3e9f, 6.0f, 30, V3D_NOTE_ALL);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].args[0], "far");
    V3D_FreeAnimation(clip);
}

std::vector<std::string> g_seen;
void Visit(int32_t frame, const char* name, int32_t classBits, V3DNOTEHANDLER, int32_t argc, char**) {
    g_seen.push_back(std::to_string(frame) + name + std::to_string(classBits) + "/" + std::to_string(argc));
}

TEST_F(AnimNotesTest, EnumerationReportsLinesThroughTheFilter) {
    Bytes b = atest::PackedClip("a", 10, 1.0f);
    b.Notes({{2, "playsound(step)\rhide(a,b)"}, {7, "playsound(x)"}});
    V3DANIM* clip = V3D_LoadAnimationBytes(b.data(), b.out.size());
    ASSERT_TRUE(clip);
    g_seen.clear();
    V3D_EnumerateAnimationNotes(clip, Visit);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"2playsound0/1", "2hide0/2", "7playsound0/1"}));
    V3DLIST* filter = V3D_ListCreate();
    // The value stored with a filter entry, here 9, comes back as the class bits. "hide" is not in
    // the list and so is not reported.
    V3D_ListAddTail(filter, "playsound", 9, nullptr);
    V3D_SetNoteEnumerateFilter(filter);
    g_seen.clear();
    V3D_EnumerateAnimationNotes(clip, Visit);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"2playsound9/1", "7playsound9/1"}));
    V3D_SetNoteEnumerateFilter(nullptr);
    V3D_ListDestroy(filter);
    V3D_FreeAnimation(clip);
}

}  // namespace
