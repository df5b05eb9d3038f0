// Tests of the text helpers: search, case-keeping replacement, trimming and path strings.
#include "core/text_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Runs the text helpers over small cases and compares the results with hand-written ones. Rows
// with a name pass it to SCOPED_TRACE, so a failure inside a loop tells which row broke. Output
// buffers are often filled with '#' first, which exposes a missing terminator or a write past the
// given size. Variants of a helper that take their arguments in another order run on the same rows
// and must agree. The number tests pin down parsing that doesn't follow the process locale.
struct FindCase {
    const char* name;
    const char* text;
    const char* word;
    int offset;  // -1: not found
};

// "aaab" fails at its third letter and must be tried again from offset 1, not from where the match
// broke. The bytes of the last row are the two cases of one accented letter in Latin-1 and still
// count as different.
const FindCase kFindNoCaseTestCases[] = {FindCase{"MixedCase", "Hello World", "wORLD", 6},
                                         FindCase{"FirstOfSeveral", "guild Guild", "GUILD", 0},
                                         FindCase{"RestartsAfterPartialMatch", "aaab", "AAB", 1},
                                         FindCase{"EmptyWordNeverFound", "abc", "", -1},
                                         FindCase{"WordLongerThanText", "abc", "abcd", -1},
                                         FindCase{"HighBytesAreNotFolded", "caf\xC9", "caf\xE9", -1}};

TEST(FindNoCaseTest, FindsTheFirstOccurrenceIgnoringCase) {
    for (const FindCase& c : kFindNoCaseTestCases) {
        SCOPED_TRACE(c.name);
        // The text comes first here, while ContainsNoCase and FindNoCaseSwapped take the word
        // first; swapped arguments would still compile.
        const char* found = FindNoCase(c.text, c.word);
        if (c.offset < 0) {
            EXPECT_EQ(found, nullptr);
            EXPECT_FALSE(ContainsNoCase(c.word, c.text));
        } else {
            EXPECT_EQ(found, c.text + c.offset);
            EXPECT_TRUE(ContainsNoCase(c.word, c.text));
        }
        EXPECT_EQ(FindNoCaseSwapped(c.word, c.text), found);
    }
}

struct ReplaceCase {
    const char* name;
    const char* text;
    const char* word;
    const char* replacement;
    const char* expected;
};

// Only the first letter's case carries over: "GUILD" becomes "Clan", not "CLAN", and "Clan" put in
// place of "guild" becomes "clan". When the match starts with '<' or a high byte, the replacement
// keeps its own case.
const ReplaceCase kReplaceWordTestCases[] = {
    ReplaceCase{"CapitalStart", "Guild chat", "guild", "clan", "Clan chat"},
    ReplaceCase{"LowerStart", "your guild", "guild", "Clan", "your clan"},
    ReplaceCase{"EachOccurrence", "GUILDguild of Guilds", "guild", "clan", "Clanclan of Clans"},
    ReplaceCase{"TagKeepsReplacementCase", "Hi <Name>, <name>!", "<Name>", "bob", "Hi bob, bob!"},
    ReplaceCase{"HighByteKeepsReplacementCase", "\xC9quipe!", "\xC9quipe", "Team", "Team!"},
    ReplaceCase{"LongerReplacement", "a guild", "guild", "brotherhood", "a brotherhood"},
    ReplaceCase{"EmptyReplacement", "the guild hall", "guild ", "", "the hall"},
    ReplaceCase{"NoOccurrence", "nothing here", "guild", "clan", "nothing here"},
    ReplaceCase{"EmptyWordCopies", "text", "", "x", "text"}};

TEST(ReplaceWordTest, ReplacesEveryOccurrenceKeepingTheFirstLettersCase) {
    for (const ReplaceCase& c : kReplaceWordTestCases) {
        SCOPED_TRACE(c.name);
        char output[128];
        std::memset(output, '#', sizeof(output));
        ReplaceWordKeepCase(c.text, output, sizeof(output), c.word, c.replacement);
        EXPECT_STREQ(output, c.expected);
        // Refilled so that the first call's result can't pass for the second's.
        std::memset(output, '#', sizeof(output));
        ReplaceWordKeepCaseN(output, c.text, c.word, c.replacement, sizeof(output));
        EXPECT_STREQ(output, c.expected);
    }
}

TEST(ReplaceWordKeepCaseBounds, CutsToTheOutputSizeAndAlwaysTerminates) {
    char output[16];
    std::memset(output, '#', sizeof(output));
    // Size 8 leaves seven characters and the NUL, so the cut falls inside the first replacement.
    ReplaceWordKeepCaseN(output, "a guild and a guild", "guild", "brotherhood", 8);
    EXPECT_STREQ(output, "a broth");
    EXPECT_EQ(output[8], '#') << "nothing past the given size";

    output[0] = '#';
    ReplaceWordKeepCase("guild", output, 0, "guild", "clan");
    EXPECT_EQ(output[0], '#') << "a zero size writes nothing";
}

TEST(GuildTermBufferSize, HoldsTheReplacedText) {
    EXPECT_EQ(GuildTermBufferSize("no such word", "clan"), std::strlen("no such word") + 1);
    // "Clan of clans" and "my brotherhood" with their NULs.
    EXPECT_EQ(GuildTermBufferSize("Guild of guilds", "clan"), 14u);
    // Each occurrence changes the size by the difference in length: 8 + 6 + 1 = 15 here, and 15 -
    // 2 + 1 = 14 for the two in the line above.
    EXPECT_EQ(GuildTermBufferSize("my guild", "brotherhood"), 15u);
    EXPECT_EQ(GuildTermBufferSize("guild guild", "teams"), 12u);
}

TEST(Trim, CopyCutsTheBlanksAndReportsTheUncutLength) {
    char output[kTrimCopySize];
    EXPECT_EQ(TrimCopy("  abc\t", output), 3u);
    EXPECT_STREQ(output, "abc");
    EXPECT_EQ(TrimCopy(" \t ", output), 0u);
    EXPECT_STREQ(output, "");
    EXPECT_EQ(TrimCopy("", output), 0u);
    EXPECT_STREQ(output, "");
    EXPECT_EQ(TrimCopy(" a b ", output), 3u);
    EXPECT_STREQ(output, "a b");

    const std::string longName = "\t" + std::string(200, 'n') + " ";
    // The result is the trimmed length before the cut, while only 127 characters and the NUL were
    // stored, so it must not be used as an index into the output.
    EXPECT_EQ(TrimCopy(longName.c_str(), output), 200u);
    EXPECT_EQ(std::string(output), std::string(127, 'n'));
}

TEST(Trim, InPlaceMovesTheTextToTheStart) {
    // An array and not a pointer to a literal, because the text is rewritten in place.
    char text[] = " \t a b \t";
    EXPECT_EQ(TrimInPlace(text), 3u);
    EXPECT_STREQ(text, "a b");
    char blank[] = "  ";
    EXPECT_EQ(TrimInPlace(blank), 0u);
    EXPECT_STREQ(blank, "");
}

TEST(Paths, FileNameIsAfterTheLastBackslash) {
    const char* path = "a\\b\\c.txt";
    EXPECT_STREQ(FindFileName(path), "c.txt");
    // Null means no backslash at all; a path that ends in one gives an empty string instead.
    EXPECT_EQ(FindFileName("a/b/c.txt"), nullptr);
    EXPECT_STREQ(FindFileName("dir\\"), "");
}

// The helpers share one signature, so a single loop can call them through the pointer. outputSize
// must stay below the 64 bytes of the loop's buffer, because the byte right after it is checked.
struct PathCase {
    const char* name;
    void (*function)(const char*, char*, size_t);
    const char* input;
    size_t outputSize;
    const char* expected;
};

// The directory is cut at the last backslash, then at the last slash of what is left:
// "a\b/c\d.txt" becomes "a\b/c", then "a\b". Without a dot StripExtension keeps the name, but
// MakePxvName gives an empty string.
const PathCase kPathPartTestCases[] = {
    PathCase{"DirOfBackslashPath", GetDirectoryPart, "a\\b\\c.txt", 32, "a\\b"},
    PathCase{"DirOfSlashPath", GetDirectoryPart, "a/b/c.txt", 32, "a/b"},
    PathCase{"DirCutsBackslashThenSlash", GetDirectoryPart, "a\\b/c\\d.txt", 32, "a\\b"},
    PathCase{"DirOfBareName", GetDirectoryPart, "c.txt", 32, "c.txt"},
    PathCase{"DirCutToSize", GetDirectoryPart, "abcdef\\g", 4, "abc"},
    PathCase{"StripLastExtension", StripExtension, "tree.lod.v3c", 32, "tree.lod"},
    PathCase{"StripWithoutDot", StripExtension, "tree", 32, "tree"},
    PathCase{"PxvReplacesExtension", MakePxvName, "models\\tree.v3c", 32, "models\\tree.pxv"},
    PathCase{"PxvGrowsShortExtension", MakePxvName, "a.b", 32, "a.pxv"},
    PathCase{"PxvCutToSize", MakePxvName, "a.b", 4, "a.p"},
    PathCase{"PxvWithoutDotIsEmpty", MakePxvName, "tree", 32, ""}};

TEST(PathPartTest, WritesTheExpectedPart) {
    for (const PathCase& c : kPathPartTestCases) {
        SCOPED_TRACE(c.name);
        char output[64];
        std::memset(output, '#', sizeof(output));
        c.function(c.input, output, c.outputSize);
        EXPECT_STREQ(output, c.expected);
        EXPECT_EQ(output[c.outputSize], '#') << "nothing past the given size";
    }
}

TEST(Paths, ForwardSlashesInPlace) {
    char path[] = "Settings\\User\\a.ini";
    ToForwardSlashes(path);
    EXPECT_STREQ(path, "Settings/User/a.ini");
}

TEST(Paths, AppendSlashOnlyWhenMissingAndRoomRemains) {
    struct Case {
        const char* path;
        size_t size;
        const char* expected;
    };
    // In 5 bytes "dir" just fits with its slash and NUL, while "dirs" would need 6 and is left
    // alone. An empty path stays empty and doesn't turn into the root.
    const Case cases[] = {
        {"dir", 8, "dir/"}, {"dir/", 8, "dir/"}, {"", 8, ""}, {"dir", 5, "dir/"}, {"dirs", 5, "dirs"},
    };
    for (const Case& c : cases) {
        char buffer[8] = {};
        std::strcpy(buffer, c.path);
        AppendSlash(buffer, c.size);
        EXPECT_STREQ(buffer, c.expected) << c.path << " in " << c.size << " bytes";
    }
}

}  // namespace

TEST(ParseFloatC, ReadsLikePercentFInTheCLocale) {
    struct Case {
        const char* text;
        float expected;
    };
    // Leading blanks are skipped and reading stops at the first character that can't continue the
    // number, so "-0.5,7" gives -0.5. Null or text without a number gives 0, and 1e-60 is too
    // small for a float and becomes 0.
    const Case cases[] = {
        {"1.25", 1.25f}, {"  -3", -3.0f}, {"+2.5e2", 250.0f}, {"10abc", 10.0f},  {"abc", 0.0f},
        {"", 0.0f},      {nullptr, 0.0f}, {"1e-60", 0.0f},    {"-0.5,7", -0.5f}, {"\t\n 7.", 7.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseFloatC(c.text), c.expected) << (c.text ? c.text : "(null)");
    // Beyond the float range (about 3.4e38) the result is infinity with the text's sign.
    EXPECT_EQ(ParseFloatC("1e60"), HUGE_VALF);
    EXPECT_EQ(ParseFloatC("-1e60"), -HUGE_VALF);
    // NaN doesn't compare equal even to itself, so it can't be a row of the table.
    EXPECT_TRUE(std::isnan(ParseFloatC("nan")));
}

TEST(ParseFloatC, IgnoresADecimalCommaLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the returned string belongs to the C library and a later setlocale may
    // overwrite it.
    const std::string saved = previous ? previous : "C";
    // A failed setlocale returns null and changes nothing, so the skip has no locale to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no decimal-comma locale installed";
    // A parser that followed the locale would stop at the point and return 1.
    const float value = ParseFloatC("1.5");
    // The locale is process-wide, so it is put back for the tests that run later.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(value, 1.5f);
}
