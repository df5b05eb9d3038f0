// The RTF reader: text, line ends, skipped destinations, escapes and the error codes.
#include <gtest/gtest.h>

#include <string>

#include "game/world/rtf_reader.h"
#include "tools/test_rows.h"

namespace {

// Each row feeds a byte string to RtfReader::Parse and checks two results: the returned code and
// the text that Append collects one character at a time. The second test covers the limits on
// group depth and word length, and how ReadFile's answer differs from Parse's.
struct Row {
    const char* name;
    std::string input;
    int code;
    std::string text;
};

// The context must point to a std::string, because the cast is unchecked.
void Append(void* context, char c) {
    static_cast<std::string*>(context)->push_back(c);
}

TEST(RtfReaderTest, ReadsTextAndSkipsWhatItMust) {
    // Failing rows also list the text delivered before the error, so "{abc" gives code 3 and still
    // "abc". In the \bin3 row the space ends the word, the next three bytes "{", "}" and "\" pass
    // through raw, and "x" is ordinary text again.
    const Row rows[] = {
        {"rtf1 unknown, par is a line end", "{\\rtf1 Hello\\par World}", 0, "Hello\nWorld"},
        {"font table skipped", "{\\rtf1{\\fonttbl{\\f0 Arial;}}Text}", 0, "Text"},
        {"star then unknown word skipped", "{{\\*\\unknownword hidden}shown}", 0, "shown"},
        {"star then known destination skipped", "{{\\*\\comment hidden}x}", 0, "x"},
        {"hex escape", "{caf\\'e9}", 0, "caf\xe9"},
        {"hex escape upper case", "{\\'C9}", 0, "\xc9"},
        {"space after a word is eaten", "{\\b bold}", 0, "bold"},
        {"other character after a word is read", "{\\b0;x}", 0, ";x"},
        {"parameter then space", "{\\li720 indented}", 0, "indented"},
        {"escaped braces and backslash", "{\\{\\}\\\\}", 0, "{}\\"},
        {"tab and quotes", "{a\\tab b\\ldblquote c\\rdblquote}", 0, "a\tb\"c\""},
        {"bare line ends ignored, escaped line end is one", "{a\r\nb\\\nc}", 0, "ab\nc"},
        {"binary bytes pass through", "{\\bin3 {}\\x}", 0, "{}\\x"},
        {"group closed that was never opened", "}", 1, ""},
        {"unclosed group", "{abc", 3, "abc"},
        {"bad hex digit", "{\\'zz}", 4, ""},
        {"backslash at the end", "{a\\", 7, "a"},
        {"parameter saturates", "{\\li99999999999999999999 x}", 0, "x"},
        {"hex inside a skipped destination is not hex", "{{\\info \\'zz}y}", 0, "y"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Append only adds, so each row needs its own empty string.
        std::string out;
        EXPECT_EQ(RtfReader::Parse(row.input.data(), row.input.size(), Append, &out), row.code);
        EXPECT_EQ(out, row.text);
    }
}

TEST(RtfReaderTest, ThirtyThreeNestedGroupsOverflowAndReadFileAlwaysAnswersOne) {
    const std::string deep32 = std::string(32, '{') + "x" + std::string(32, '}');
    const std::string deep33 = std::string(33, '{') + "x" + std::string(33, '}');
    // The "x" is reached with a null callback, so this also checks that text without a receiver is
    // accepted.
    EXPECT_EQ(RtfReader::Parse(deep32.data(), deep32.size(), nullptr, nullptr), 0);
    EXPECT_EQ(RtfReader::Parse(deep33.data(), deep33.size(), nullptr, nullptr), 2);
    std::string out;
    // The same input gives 2 from Parse, so ReadFile's result does not reveal the failure. The
    // 33rd brace stops reading before "x", which leaves the output empty.
    EXPECT_EQ(RtfReader::ReadFile(deep33.data(), deep33.size(), Append, &out), 1);
    EXPECT_EQ(out, "");
    // A long word keeps its first 64 letters; the rest is text.
    const std::string longWord = "{\\" + std::string(70, 'a') + " z}";
    out.clear();
    // 70 - 64 leaves six letters as text. The blank after them is kept, since the word had already
    // ended at a letter.
    EXPECT_EQ(RtfReader::Parse(longWord.data(), longWord.size(), Append, &out), 0);
    EXPECT_EQ(out, "aaaaaa z");
}

}  // namespace
