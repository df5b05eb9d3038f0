// Tests of the keyword lexer over strings and over in-memory files with includes.
#include "core/lexer.h"
#include "platform/os/temp_dir.h"
#include "tools/test_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// In-memory files served through the lexer's source opener; a file may be made to fail its reads.
std::map<std::string, std::string>& Files() {
    // A static inside a function is built on first use, so the map exists whenever a test or the
    // opener asks for it. It lasts across tests, which is why SetUp clears it.
    static std::map<std::string, std::string> files;
    return files;
}
bool g_failReads = false;

class MemorySource : public LexSource {
public:
    // Takes its own copy of the text, so two sources opened on the same file keep separate
    // positions, and later changes to Files() do not reach an open source.
    explicit MemorySource(std::string data) : data_(std::move(data)) {}
    // Hands out at most the bytes that are left and returns 0 at the end. With g_failReads set it
    // also returns 0, but without moving forward, so AtEnd stays false and the lexer has to stop
    // on the empty read itself.
    int Read(void* buffer, int size) override {
        if (g_failReads)
            return 0;
        int n = std::min<int>(size, int(data_.size() - pos_));
        std::memcpy(buffer, data_.data() + pos_, size_t(n));
        pos_ += size_t(n);
        return n;
    }
    bool AtEnd() override { return pos_ >= data_.size(); }
    bool Rewind() override {
        pos_ = 0;
        return true;
    }
    int32_t Size() override { return int32_t(data_.size()); }

private:
    std::string data_;
    size_t pos_ = 0;
};

// An unknown name gives null, which the lexer reports as a failed open or include. The returned
// object is allocated here and never freed by the tests; that is left to the lexer when a frame is
// closed.
LexSource* OpenMemory(VFDIR*, const char* path) {
    auto it = Files().find(path);
    return it == Files().end() ? nullptr : new MemorySource(it->second);
}

// "begin" is listed twice with different ids, and the first one, 2, must answer. The entry with
// the empty word ends the table.
const V3DKEYWORD kKeywords[] = {{"INCLUDE", 1}, {"begin", 2}, {"end", 3}, {"begin", 9}, {"", -1}};

class LexerTest : public testing::Test {
protected:
    // The opener is installed before a test can open a lexer. The map and the failure switch are
    // globals and would otherwise carry over from the test before.
    void SetUp() override {
        Files().clear();
        g_failReads = false;
        V3D_LexSetSourceOpener(OpenMemory);
    }
    // The lexer is closed while the memory opener is still in place. lexer_ is null when a test
    // opened nothing, and the close is called all the same. Opener and string keywords are
    // process-wide, so they are put back for later tests.
    void TearDown() override {
        V3D_LexClose(lexer_);
        V3D_LexSetSourceOpener(nullptr);
        V3D_LexSetStringKeywords(nullptr);
    }
    // Files the text as main.txt, the name that later appears in the include chains. The lexer is
    // kept in lexer_, so TearDown closes it and a test must not close it itself.
    V3DLEXER* OpenText(const std::string& text, const V3DKEYWORD* keywords = kKeywords) {
        Files()["main.txt"] = text;
        lexer_ = V3D_LexOpen(nullptr, "main.txt", keywords);
        EXPECT_NE(lexer_, nullptr);
        return lexer_;
    }
    // Every GetWord result until the end, as "code:word" for words and "code" for the rest.
    std::vector<std::string> Words() {
        // The limit of 100 reads stops a lexer that never reports the end from hanging the test;
        // the comparison then fails instead. Codes from 0 up are keyword ids, while -98 is a word
        // that is in no table.
        std::vector<std::string> out;
        char buffer[64];
        for (int i = 0; i < 100; ++i) {
            int code = V3D_LexGetWord(lexer_, buffer, sizeof(buffer));
            if (code >= 0 || code == V3D_LEX_UNKNOWN_WORD)
                out.push_back(std::to_string(code) + ":" + buffer);
            else
                out.push_back(std::to_string(code));
            if (code == V3D_LEX_END)
                break;
        }
        return out;
    }
    V3DLEXER* lexer_ = nullptr;
};

// The expected strings are in the form that Words() returns, ending with -99 for the end of the
// input. The line count starts at 1.
struct WordCase {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
    int lines;  // line number at the end
};

const WordCase kWordCases[] = {
    WordCase{"Underscore", "abc_def", {"-98:abc", "-5", "-98:def", "-99"}, 1},
    WordCase{"Number", "12.5", {"-98:12", "-31", "-98:5", "-99"}, 1},
    WordCase{
        "KeywordsFirstMatchCaseSensitive", "begin Begin end", {"2:begin", "-1", "-98:Begin", "-1", "3:end", "-99"}, 1},
    // Control characters are ignorable: skipped between words, and they end a word.
    WordCase{"Ignorable",
             "\x01"
             "ab\x02"
             "cd",
             {"-98:ab", "-98:cd", "-99"},
             1},
    // Bytes 128..255 are word characters in files.
    WordCase{"HighBytes",
             "a\xE9"
             "b",
             {"-98:a\xE9"
              "b",
              "-99"},
             1},
    WordCase{"CrLf", "a\r\nb", {"-98:a", "-98:b", "-99"}, 2}, WordCase{"Lf", "a\nb\n", {"-98:a", "-98:b", "-99"}, 3},
    WordCase{"CrAlone", "a\rb", {"-98:a", "-98:b", "-99"}, 2},
    WordCase{"CrCrLf", "a\r\r\nb", {"-98:a", "-98:b", "-99"}, 2},
    WordCase{"BlankLines", "\n\n\r\n x", {"-1", "-98:x", "-99"}, 4},
    WordCase{"EndsInWord", "tail", {"-98:tail", "-99"}, 1}};

class LexerWordsRow : public LexerTest {
public:
    void Sequence(const WordCase& param) {
        OpenText(param.text);
        EXPECT_EQ(Words(), param.expected);
        // Checked after Words() has read to the end, so it covers the line ends of the whole text,
        // including trailing ones.
        EXPECT_EQ(lexer_->frame->line, param.lines);
    }
};

TEST(LexerWords, Sequence) {
    for (const WordCase& param : kWordCases) {
        SCOPED_TRACE(param.name);
        // Each row gets its own fixture, so its lexer is closed and the file map cleared before
        // the next text is opened.
        testrows::OnFreshFixture<LexerWordsRow>([&](LexerWordsRow& row) { row.Sequence(param); });
    }
}

TEST_F(LexerTest, DelimiterCodesFollowTheTable) {
    OpenText(kLexDelimiterChars);
    for (int i = 0; i < 34; ++i)
        EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), -(i + 1)) << i;
    // CR and LF are line ends in word reads.
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), V3D_LEX_END);
    EXPECT_EQ(lexer_->frame->line, 2);
}

TEST_F(LexerTest, EmptyKeywordTableMakesEveryWordUnknown) {
    // The empty word ends the table at once, so "begin" behind it is never considered, even though
    // it matches the text.
    const V3DKEYWORD empty[] = {{"", -1}, {"begin", 2}};
    OpenText("begin", empty);
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), V3D_LEX_UNKNOWN_WORD);
    EXPECT_EQ(V3D_LexKeywordId(lexer_), V3D_LEX_UNKNOWN_WORD);
}

TEST_F(LexerTest, OutBufferIsCutAndTerminated) {
    OpenText("abcdefgh");
    // Five bytes hold four characters and the terminator. Only the caller's copy is cut, while the
    // frame keeps the full word, which is also what a keyword lookup has to work with.
    char out[5];
    std::memset(out, 'Z', sizeof(out));
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_UNKNOWN_WORD);
    EXPECT_STREQ(out, "abcd");
    EXPECT_STREQ(lexer_->frame->word, "abcdefgh");
}

TEST_F(LexerTest, OverlongWordEndsWithoutOverflow) {
    // 255 characters is the longest word that fits. The 300-letter word is reported as the end
    // although input remains, and the frame then holds its first 255 letters. A caller therefore
    // cannot take the end code alone as proof that the input is used up.
    OpenText(std::string(255, 'w') + " " + std::string(300, 'x'));
    char out[300];
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_UNKNOWN_WORD);
    EXPECT_EQ(std::strlen(out), 255u);
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_BLANK);
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_END);
    EXPECT_EQ(std::strlen(lexer_->frame->word), 255u);
}

// room is the number of slots passed to the reader. values and present list what those slots must
// hold afterwards, also when the read stops early.
struct ListCase {
    const char* name;
    std::string text;
    int room;
    int result;
    std::vector<int32_t> values;
    std::vector<int32_t> present;
};

// The results are -93 for a closed list, -92 for more numbers than slots, -91 for something that
// is not a number, -90 for a missing opening and -99 for input that ends too soon. An empty place
// counts as a slot: "(1,,3)" gives 1, 0, 3 with the middle one marked as not present. Numbers read
// before a failure stay in the arrays, so "(1,x)" still delivers the 1.
const ListCase kLexerIntListsCases[] = {ListCase{"EmptySlot", "(1,,3)", 3, -93, {1, 0, 3}, {1, 0, 1}},
                                        ListCase{"TooMany", "(1,2,3,4)", 3, -92, {1, 2, 3}, {1, 1, 1}},
                                        ListCase{"NotOpened", "[1]", 3, -90, {0, 0, 0}, {0, 0, 0}},
                                        ListCase{"BlankInside", "(1, 2)", 3, -91, {1, 0, 0}, {1, 0, 0}},
                                        ListCase{"Negative", "(-4,0,640,480)", 4, -93, {-4, 0, 640, 480}, {1, 1, 1, 1}},
                                        ListCase{"AcrossLines", "(1,\n2)", 2, -93, {1, 2}, {1, 1}},
                                        ListCase{"NotANumber", "(1,x)", 2, -91, {1, 0}, {1, 0}},
                                        ListCase{"Unterminated", "(1,2", 3, -99, {1, 2, 0}, {1, 1, 0}},
                                        // A number without a comma before it overwrites the slot.
                                        ListCase{"Overwrite",
                                                 "(1\x01"
                                                 "2)",
                                                 2,
                                                 -93,
                                                 {2, 0},
                                                 {1, 0}},
                                        ListCase{"NoRoom", "(5)", 0, -92, {}, {}}};

class LexerIntListsRow : public LexerTest {
public:
    void Read(const ListCase& c) {
        OpenText(c.text);
        // One guard slot past the room must stay untouched.
        std::vector<int32_t> values(size_t(c.room) + 1, 77), present(size_t(c.room) + 1, 77);
        EXPECT_EQ(V3D_LexGetIntList(lexer_, values.data(), present.data(), c.room), c.result);
        EXPECT_EQ(std::vector<int32_t>(values.begin(), values.begin() + c.room), c.values);
        EXPECT_EQ(std::vector<int32_t>(present.begin(), present.begin() + c.room), c.present);
        EXPECT_EQ(values[size_t(c.room)], 77);
        EXPECT_EQ(present[size_t(c.room)], 77);
    }
};

TEST(LexerIntLists, Read) {
    for (const ListCase& c : kLexerIntListsCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<LexerIntListsRow>([&](LexerIntListsRow& row) { row.Read(c); });
    }
}

TEST_F(LexerTest, FloatListsAndRestoredClasses) {
    // The numbers need '-' and '.' as part of a word, but in ordinary text both are delimiters.
    // The tail "-x.y" is there to see that the list read put this back.
    OpenText("(12.5,-.25,,3) -x.y");
    float values[4];
    int32_t present[4];
    EXPECT_EQ(V3D_LexGetFloatList(lexer_, values, present, 4), V3D_LEX_LIST_DONE);
    EXPECT_FLOAT_EQ(values[0], 12.5f);
    EXPECT_FLOAT_EQ(values[1], -0.25f);
    // The empty place between the two commas uses up the third slot, so the 3 lands in the fourth.
    EXPECT_EQ(present[2], 0);
    EXPECT_FLOAT_EQ(values[3], 3.0f);
    // '-' and '.' are delimiters again after the list.
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), V3D_LEX_BLANK);
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), V3D_LEX_MINUS);
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), V3D_LEX_UNKNOWN_WORD);
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), V3D_LEX_PERIOD);
}

TEST_F(LexerTest, ListDelimitersCanChange) {
    OpenText("[7,8]");
    // Both ends of the list are replaced together. With the default parentheses a text that starts
    // with a bracket is refused as not opened.
    V3D_LexSetListDelimiters(lexer_, V3D_LEX_OPEN_BRACKET, V3D_LEX_CLOSE_BRACKET);
    int32_t values[2], present[2];
    EXPECT_EQ(V3D_LexGetIntList(lexer_, values, present, 2), V3D_LEX_LIST_DONE);
    EXPECT_EQ(values[1], 8);
}

// The first five fields describe one text read and what it returns. The last two check where that
// read stopped, by reading a word after it.
struct TextCase {
    const char* name;
    std::string text;
    int terminator;
    int skipLeading;
    int stopAtLineEnd;
    int result;
    std::string value;
    int nextWord;  // what a GetWord returns afterwards
    int line;      // line after the GetWord
};

// Here -96 means that a text was read, -95 that the terminator or line end came first, and -99
// that the input ended. An empty input gives -96 with an empty text when nothing is to be skipped,
// but -99 when it ends during the skipping. With skipLeading, blank lines are passed over while
// ordinary spaces stay in the text. With stopAtLineEnd the first line end finishes the read
// instead.
const TextCase kLexerTextsCases[] =
    {  // Up to a control character; the line end stays unread (the word read then counts it).
        TextCase{"ValueToLineEnd",
                 "\x01"
                 "a b,c\nnext",
                 V3D_LEX_IGNORE, 1, 0, -96, "a b,c", -98, 2},
        TextCase{"RestOfLineConsumesCrLf", "x y\r\nnext", V3D_LEX_TO_LINE_END, 0, 0, -96, "x y", -98, 2},
        TextCase{"RestOfLineCrAlone", "x\rnext", V3D_LEX_TO_LINE_END, 0, 0, -96, "x", -98, 2},
        TextCase{"Quoted", "say \"hi\" x", V3D_LEX_QUOTE, 0, 0, -96, "say ", -98, 1},
        TextCase{"SkipsBlankLines", "\n\r\n  z", V3D_LEX_TO_LINE_END, 1, 0, -96, "  z", -99, 3},
        TextCase{"StopsAtLineEnd", "\nz", V3D_LEX_TO_LINE_END, 1, 1, -95, "", -98, 2},
        TextCase{"TerminatorFirst", "\"z", V3D_LEX_QUOTE, 1, 0, -95, "", -98, 1},
        TextCase{"EmptyAtEnd", "", V3D_LEX_QUOTE, 0, 0, -96, "", -99, 1},
        TextCase{"EndWhileSkipping", "\x01\x02", V3D_LEX_QUOTE, 1, 0, -99, "", -99, 1}};

class LexerTextsRow : public LexerTest {
public:
    void Read(const TextCase& c) {
        OpenText(c.text);
        // Filled beforehand, so that an expected empty value proves the call wrote a terminator
        // and did not simply leave the buffer alone.
        char out[64] = "junk";
        EXPECT_EQ(V3D_LexGetString(lexer_, out, sizeof(out), c.terminator, c.skipLeading, c.stopAtLineEnd), c.result);
        EXPECT_EQ(std::string(out), c.value);
        // The word read shows whether the terminator was consumed. In the first row the line feed
        // is still unread, so this read passes it and the line goes from 1 to 2.
        EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), c.nextWord);
        EXPECT_EQ(lexer_->frame->line, c.line);
    }
};

TEST(LexerTexts, Read) {
    for (const TextCase& c : kLexerTextsCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<LexerTextsRow>([&](LexerTextsRow& row) { row.Read(c); });
    }
}

TEST_F(LexerTest, OverlongTextIsRefused) {
    // The two lines lie on either side of the limit: 255 characters are accepted, while 256 are
    // refused as a whole. The refusal empties both the caller's buffer and the frame's word, so no
    // part of the text can be mistaken for a result.
    OpenText(std::string(255, 't') + "\n" + std::string(256, 'u') + "\nok");
    char out[400];
    EXPECT_EQ(V3D_LexGetString(lexer_, out, sizeof(out), V3D_LEX_TO_LINE_END, 0, 0), V3D_LEX_TEXT);
    EXPECT_EQ(std::strlen(out), 255u);
    EXPECT_EQ(V3D_LexGetString(lexer_, out, sizeof(out), V3D_LEX_TO_LINE_END, 0, 0), V3D_LEX_END);
    EXPECT_STREQ(out, "");
    EXPECT_STREQ(lexer_->frame->word, "");
}

TEST_F(LexerTest, OverlongTextIsCutWhenAsked) {
    OpenText(std::string(256, 'u') + "\n" + std::string(600, 'v') + "\nok");
    char out[400];
    // The first 255 characters; the rest of the text is dropped and the next read starts on the next line.
    EXPECT_EQ(V3D_LexGetStringCut(lexer_, out, sizeof(out), V3D_LEX_TO_LINE_END, 0, 0), V3D_LEX_TEXT);
    EXPECT_EQ(std::string(out), std::string(255, 'u'));
    EXPECT_EQ(std::string(lexer_->frame->word), std::string(255, 'u'));
    // Cut to the caller's room as well.
    EXPECT_EQ(V3D_LexGetStringCut(lexer_, out, 11, V3D_LEX_TO_LINE_END, 0, 0), V3D_LEX_TEXT);
    EXPECT_EQ(std::string(out), std::string(10, 'v'));
    // Getting "ok" here shows that the other 590 letters of the long line were really thrown away.
    // Otherwise this read would return the next piece of them.
    EXPECT_EQ(V3D_LexGetStringCut(lexer_, out, sizeof(out), V3D_LEX_TO_LINE_END, 0, 0), V3D_LEX_TEXT);
    EXPECT_STREQ(out, "ok");
}

TEST_F(LexerTest, PushbackHoldsEightCodes) {
    OpenText("q");
    // The codes go in as -1 to -8 and come back in reverse, last in first out. The ninth push
    // returns 0 and must not disturb the eight already stored, which the loop below checks.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(V3D_LexPushBack(lexer_, -(i + 1)), 1);
    EXPECT_EQ(V3D_LexPushBack(lexer_, -20), 0);
    char c = 'k';
    for (int i = 8; i >= 1; --i)
        EXPECT_EQ(V3D_LexGetChar(lexer_, &c), -i);
    EXPECT_EQ(c, 'k');  // pushed-back codes leave the character alone
    EXPECT_EQ(V3D_LexGetChar(lexer_, &c), 'q');
    EXPECT_EQ(c, 'q');
}

TEST_F(LexerTest, PeekReturnsTheSameResultAgain) {
    OpenText("begin (x) tail");
    char out[200];
    // A peek fills the buffer and returns the code as a normal read would, and the next read gives
    // the same result again. This lets a parser look ahead without having to push anything back
    // itself.
    EXPECT_EQ(V3D_LexPeekWord(lexer_, out), 2);
    EXPECT_STREQ(out, "begin");
    char again[16];
    EXPECT_EQ(V3D_LexGetWord(lexer_, again, sizeof(again)), 2);
    EXPECT_STREQ(again, "begin");
    EXPECT_EQ(V3D_LexPeekWord(lexer_, out), V3D_LEX_BLANK);
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), V3D_LEX_BLANK);
    // A peeked delimiter read as text is its own character.
    EXPECT_EQ(V3D_LexPeekWord(lexer_, out), V3D_LEX_OPEN_PAREN);
    // The peeked parenthesis becomes the first character of the text, which then runs up to the
    // closing one. That closing parenthesis is consumed but not included, so the next word read
    // returns the blank behind it.
    EXPECT_EQ(V3D_LexGetString(lexer_, out, sizeof(out), V3D_LEX_CLOSE_PAREN, 0, 0), V3D_LEX_TEXT);
    EXPECT_STREQ(out, "(x");
    // A peeked word read as text starts the text.
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), V3D_LEX_BLANK);
    EXPECT_EQ(V3D_LexPeekWord(lexer_, out), V3D_LEX_UNKNOWN_WORD);
    // The peeked word was the last in the input. The read still returns it as a text, because
    // reaching the end after some characters is not a failure.
    EXPECT_EQ(V3D_LexGetString(lexer_, out, sizeof(out), V3D_LEX_TO_LINE_END, 1, 0), V3D_LEX_TEXT);
    EXPECT_STREQ(out, "tail");
}

TEST_F(LexerTest, SkipLine) {
    OpenText("skip me\r\nkeep\rnext\n");
    V3D_LexSkipLine(lexer_);
    char out[16];
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_UNKNOWN_WORD);
    EXPECT_STREQ(out, "keep");
    V3D_LexSkipLine(lexer_);  // from just after "keep": the CR alone ends the line
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_UNKNOWN_WORD);
    EXPECT_STREQ(out, "next");
    EXPECT_EQ(lexer_->frame->line, 3);
}

TEST_F(LexerTest, RewindStartsOver) {
    OpenText(std::string(600, 'a') + "\nb");  // more than one buffer fill
    // The first line is longer than the 512-byte buffer, so by now the start of the text is no
    // longer in it. The rewind has to read from the source again and cannot just move back inside
    // the buffer.
    V3D_LexSkipLine(lexer_);
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), V3D_LEX_UNKNOWN_WORD);
    // The pushed comma must not survive the rewind. If it did, the GetChar below would return the
    // comma's code instead of the first 'a'.
    V3D_LexPushBack(lexer_, V3D_LEX_COMMA);
    V3D_LexRewind(lexer_);
    EXPECT_EQ(lexer_->frame->line, 1);
    EXPECT_EQ(V3D_LexGetChar(lexer_, nullptr), 'a');
}

TEST_F(LexerTest, ClassTableAdjustments) {
    OpenText("a b_c\td");
    // Blank and tab now separate words without giving a code of their own, and the underscore
    // becomes part of a word. The four results therefore hold no -1 or -5, and "b_c" stays in one
    // piece.
    V3D_LexSetDelimiters(lexer_, " \t");
    V3D_LexSetWordChars(lexer_, "_");
    EXPECT_EQ(Words(), (std::vector<std::string>{"-98:a", "-98:b_c", "-98:d", "-99"}));
}

TEST_F(LexerTest, FailingReadEndsInput) {
    OpenText("abc");
    // Set only after the lexer is open, so the open succeeds and the first read of data fails. The
    // lexer has to report the end and not try again for ever, since the source never says that it
    // is at its end.
    g_failReads = true;
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), V3D_LEX_END);
}

TEST_F(LexerTest, OpenRefusals) {
    // Neither refusal leaves anything to close, and lexer_ stays null. Reading from a null lexer
    // gives the end, so a parser loop that goes on after a failed open still stops.
    EXPECT_EQ(V3D_LexOpen(nullptr, nullptr, kKeywords), nullptr);
    EXPECT_EQ(V3D_LexOpen(nullptr, "missing.txt", kKeywords), nullptr);
    EXPECT_EQ(V3D_LexGetWord(nullptr, nullptr, 0), V3D_LEX_END);
    EXPECT_EQ(V3D_LexKeywordId(nullptr), V3D_LEX_UNKNOWN_WORD);
    EXPECT_EQ(V3D_LexOpenString(nullptr), nullptr);
}

// Files on disk, read through the engine file layer (the default opener).
class LexerFileLayerTest : public testing::Test {
protected:
    void SetUp() override {
        // A null opener selects the default one, which reads real files. It is set explicitly so
        // that the test does not depend on what ran before it.
        V3D_LexSetSourceOpener(nullptr);
        ASSERT_FALSE(tmp_.path().empty());
    }
    std::string Write(const char* name, const std::string& text) { return tmp_.Write(name, text); }
    // Declared before dir_, whose initializer reads its path. The directory has to exist by then.
    os::TempDir tmp_{"zx_lexer"};
    const std::string dir_ = tmp_.path();
};

TEST_F(LexerFileLayerTest, ReadsFilesAndIncludes) {
    // Longer than one 512-byte buffer, so the file takes several reads.
    std::string body = "begin\n" + std::string(600, 'x') + "\n(4,5)\n";
    std::string outer = Write("outer.txt", body);
    std::string inner = Write("inner.txt", "end");
    V3DLEXER* lx = V3D_LexOpen(nullptr, outer.c_str(), kKeywords);
    ASSERT_NE(lx, nullptr);
    // The length comes from the file itself: 6 + 600 + 7 = 613 bytes, more than one buffer holds.
    EXPECT_EQ(lx->frame->length, int32_t(body.size()));
    EXPECT_EQ(V3D_LexGetWord(lx, nullptr, 0), 2);
    // A 600-character word ends the call at its 256th character.
    EXPECT_EQ(V3D_LexGetWord(lx, nullptr, 0), V3D_LEX_END);
    EXPECT_EQ(std::strlen(lx->frame->word), 255u);
    // The end just reported came from the overlong word and not from the end of the file, so the
    // outer frame can still take an include and be continued afterwards.
    ASSERT_EQ(V3D_LexInclude(lx, nullptr, inner.c_str()), 1);
    EXPECT_EQ(V3D_LexGetWord(lx, nullptr, 0), 3);
    EXPECT_EQ(V3D_LexGetWord(lx, nullptr, 0), V3D_LEX_END);
    char chain[512];
    // The chain starts with the file being read and works outward. It is read before
    // V3D_LexEndInclude, which removes the inner name from it.
    V3D_LexIncludeChain(lx, chain, sizeof(chain));
    EXPECT_EQ(std::string(chain), inner + " -> " + outer);
    V3D_LexEndInclude(lx);
    V3D_LexSkipLine(lx);
    int32_t values[2], present[2];
    EXPECT_EQ(V3D_LexGetIntList(lx, values, present, 2), V3D_LEX_LIST_DONE);
    EXPECT_EQ(values[1], 5);
    EXPECT_EQ(lx->frame->line, 3);
    V3D_LexRewind(lx);
    EXPECT_EQ(V3D_LexGetWord(lx, nullptr, 0), 2);
    V3D_LexClose(lx);
    EXPECT_EQ(V3D_LexOpen(nullptr, (dir_ + "/absent.txt").c_str(), kKeywords), nullptr);
}

TEST_F(LexerTest, IncludesKeepLinesAndChain) {
    Files()["inc.txt"] = "x\n\ny";
    OpenText("a\nINCLUDE inc.txt\nb");
    // Without this the blank after INCLUDE would come back as a code of its own. Words are now
    // simply parted by it.
    V3D_LexSetDelimiters(lexer_, " ");
    char out[64];
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_UNKNOWN_WORD);
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), 1);
    // Reads the file name up to the next control character. The line feed behind it stays unread,
    // which matters for the line number after the include.
    ASSERT_EQ(V3D_LexGetString(lexer_, out, sizeof(out), V3D_LEX_IGNORE, 1, 0), V3D_LEX_TEXT);
    EXPECT_STREQ(out, "inc.txt");
    // A failed include returns 0 and leaves the current frame in place, so the next include still
    // starts from main.txt.
    EXPECT_EQ(V3D_LexInclude(lexer_, nullptr, "missing.txt"), 0);
    ASSERT_EQ(V3D_LexInclude(lexer_, nullptr, out), 1);
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_UNKNOWN_WORD);
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_UNKNOWN_WORD);
    EXPECT_STREQ(out, "y");
    // The included file counts its own lines from 1. "y" follows two line feeds, hence 3, while
    // the outer file's count waits unchanged.
    EXPECT_EQ(lexer_->frame->line, 3);
    char chain[64];
    EXPECT_EQ(V3D_LexIncludeChain(lexer_, chain, sizeof(chain)), int(std::strlen("inc.txt -> main.txt")));
    EXPECT_STREQ(chain, "inc.txt -> main.txt");
    // The message form parsers build from it.
    char message[128];
    snprintf(message, sizeof(message), "%s (line %d): syntax error", chain, lexer_->frame->line);
    EXPECT_STREQ(message, "inc.txt -> main.txt (line 3): syntax error");
    // A small buffer gets a cut, terminated chain.
    char small[6];
    // Returns the number of characters that were stored, not the length of the full chain: six
    // bytes hold five characters and the terminator.
    EXPECT_EQ(V3D_LexIncludeChain(lexer_, small, sizeof(small)), 5);
    EXPECT_STREQ(small, "inc.t");
    // The end of the included file is the end; the parser returns to the outer file where it stopped.
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_END);
    V3D_LexEndInclude(lexer_);
    // The outer file continues right behind the file name, with its line feed still unread, so the
    // line is 2. Reading "b" passes that line feed and makes it 3.
    EXPECT_EQ(lexer_->frame->line, 2);
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_UNKNOWN_WORD);
    EXPECT_STREQ(out, "b");
    EXPECT_EQ(lexer_->frame->line, 3);
    V3D_LexEndInclude(lexer_);  // outermost: nothing happens
    ASSERT_NE(lexer_->frame, nullptr);
    EXPECT_EQ(V3D_LexIncludeChain(lexer_, chain, sizeof(chain)), 8);
    EXPECT_STREQ(chain, "main.txt");
}

TEST_F(LexerTest, CloseWithOpenIncludes) {
    Files()["a.txt"] = "1";
    Files()["b.txt"] = "2";
    OpenText("0");
    // Two includes are left open on purpose, so that the close in TearDown has three frames to
    // deal with.
    ASSERT_EQ(V3D_LexInclude(lexer_, nullptr, "a.txt"), 1);
    ASSERT_EQ(V3D_LexInclude(lexer_, nullptr, "b.txt"), 1);
    char chain[64];
    V3D_LexIncludeChain(lexer_, chain, sizeof(chain));
    EXPECT_STREQ(chain, "b.txt -> a.txt -> main.txt");
    // Closing frees every frame (the leak checker sees it otherwise).
}

TEST_F(LexerTest, StringLexer) {
    const V3DKEYWORD dialog[] = {{"button", 5}, {"", -1}};
    // A string lexer gets its keywords from this process-wide setting, since V3D_LexOpenString has
    // no parameter for them. It has to be set before the open.
    V3D_LexSetStringKeywords(dialog);
    lexer_ = V3D_LexOpenString("button a\xE9z");
    ASSERT_NE(lexer_, nullptr);
    V3D_LexSetDelimiters(lexer_, " ");
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), 5);
    // Bytes above 127 are ignorable in strings: they end a word.
    char out[16];
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_UNKNOWN_WORD);
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_UNKNOWN_WORD);
    EXPECT_STREQ(out, "z");
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_END);

    V3D_LexSetString(lexer_, "one\ntwo");
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_UNKNOWN_WORD);
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_UNKNOWN_WORD);
    EXPECT_STREQ(out, "two");
    EXPECT_EQ(lexer_->frame->line, 2);
    V3D_LexRewind(lexer_);
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_UNKNOWN_WORD);
    EXPECT_STREQ(out, "one");
    char chain[8] = "x";
    // A string has no file name, so the chain is empty and its length 0. The buffer starts as "x"
    // to show that it is really cleared.
    EXPECT_EQ(V3D_LexIncludeChain(lexer_, chain, sizeof(chain)), 0);
    EXPECT_STREQ(chain, "");

    // A string longer than the 511 characters the buffer holds is cut.
    V3D_LexSetString(lexer_, std::string(700, 'b').c_str());
    EXPECT_EQ(lexer_->frame->length, 511);
    EXPECT_EQ(V3D_LexGetWord(lexer_, out, sizeof(out)), V3D_LEX_END);  // one 511-character word: too long
}

// The keyword lookup as it was before the hash index: a scan of the table, first match wins.
int ScanKeywordId(const V3DKEYWORD* table, const char* word) {
    if (!table)
        return V3D_LEX_UNKNOWN_WORD;
    for (const V3DKEYWORD* k = table; k->word && k->word[0]; ++k) {
        if (std::strcmp(k->word, word) == 0)
            return k->id;
    }
    return V3D_LEX_UNKNOWN_WORD;
}

// Every GetWord result of text until the end, as "code:word" for words and "code" for the rest, read with
// keywords; byScan reads without keywords and looks each word up by the scan instead.
std::vector<std::string> TokenStream(const std::string& text, const V3DKEYWORD* keywords, bool byScan) {
    Files()["stream.txt"] = text;
    V3DLEXER* lexer = V3D_LexOpen(nullptr, "stream.txt", byScan ? nullptr : keywords);
    std::vector<std::string> out;
    // An empty result stands for a failed open. The caller checks for it, since two failed opens
    // would otherwise compare as equal.
    if (!lexer)
        return out;
    char word[V3D_LEX_WORD_SIZE];
    for (;;) {
        int code = V3D_LexGetWord(lexer, word, sizeof(word));
        if (byScan && code == V3D_LEX_UNKNOWN_WORD)
            code = ScanKeywordId(keywords, word);
        if (code >= 0 || code == V3D_LEX_UNKNOWN_WORD) {
            out.push_back(std::to_string(code) + ":" + word);
            // The id of the current word answers the same as the word read.
            const int again = byScan ? code : V3D_LexKeywordId(lexer);
            // An extra entry is added only when the two lookups disagree. The scanned stream never
            // has one, so the comparison of the streams then fails and shows the differing id.
            if (again != code)
                out.push_back("KeywordId " + std::to_string(again));
        } else {
            out.push_back(std::to_string(code));
        }
        if (code == V3D_LEX_END)
            break;
    }
    V3D_LexClose(lexer);
    return out;
}

// A table the size of the largest real one: words that differ only in case, prefixes of each other, words listed
// twice with different ids, and words with the lexer's extra word characters.
std::vector<std::string> GeneratedWords() {
    // 21 stems with ten forms each make 210 words. Some come out twice, such as "t" from several
    // stems, or "texture" as a stem and as "textures" without its last letter. The table built
    // from them therefore has repeated words with different ids.
    static const char* const kStems[] = {"tex",        "texture",     "textures", "color",   "colour", "shine", "alpha",
                                         "alphablend", "panel",       "u_clamp",  "v-clamp", "flare",  "glow",  "ring",
                                         "material",   "materialset", "owner",    "include", "end",    "begin", "on"};
    std::vector<std::string> words;
    for (const char* stem : kStems) {
        std::string lower = stem;
        std::string upper = lower;
        // The cast to an unsigned type is needed because toupper is undefined for negative values
        // other than EOF, which a plain char above 127 can be.
        for (char& c : upper)
            c = char(std::toupper(uint8_t(c)));
        std::string mixed = upper.substr(0, 1) + lower.substr(1);
        for (const std::string& w : {upper, lower, mixed, upper + "2", lower + "_x", std::string(1, stem[0]),
                                     upper + upper, lower + "\xE9", lower.substr(0, lower.size() - 1), upper + "S"})
            words.push_back(w);
    }
    return words;
}

TEST_F(LexerTest, HashedKeywordsAnswerAsTheTableScan) {
    const std::vector<std::string> words = GeneratedWords();
    ASSERT_GE(words.size(), 210u);
    // The table stores pointers into the strings of words. That vector is const and declared
    // before the table, so the pointers stay valid for as long as the table is used.
    std::vector<V3DKEYWORD> big;
    for (size_t i = 0; i < words.size(); ++i) {
        // Every third word is left out of the table so that its neighbours' prefixes and case twins are missing.
        if (i % 3 != 2)
            big.push_back({words[i].c_str(), int16_t(i)});
    }
    // Two words listed a second time with other ids: the first entry answers.
    big.push_back({words[0].c_str(), 900});
    big.push_back({words[4].c_str(), 901});
    big.push_back({"", -1});
    const V3DKEYWORD emptyFirst[] = {{"", -1}, {"begin", 2}};
    const V3DKEYWORD nullWordEnds[] = {{"end", 3}, {nullptr, -1}, {"begin", 2}};
    const V3DKEYWORD one[] = {{"x", 7}, {"", -1}};
    // Besides the large table these cover the edges: a table that ends at once, one that ends at a
    // null word with a real entry behind it, a single one-letter word, and no table at all.
    const struct {
        const char* name;
        const V3DKEYWORD* table;
    } tables[] = {{"suite", kKeywords},        {"generated", big.data()}, {"empty first", emptyFirst},
                  {"null word", nullWordEnds}, {"one letter", one},       {"no table", nullptr}};

    std::vector<std::string> texts;
    for (const WordCase& c : kWordCases)
        texts.push_back(c.text);
    // Every word of the generated table in both cases, with its neighbours one character longer and shorter.
    std::string all;
    // Places the word, its case-swapped form, the word with a q added and the word without its
    // last letter side by side. Near misses in length and case are what an index could confuse.
    // Blank, tab, parentheses and CR LF separate them.
    for (const std::string& w : words) {
        std::string swapped = w;
        for (char& c : swapped)
            c = std::isupper(uint8_t(c)) ? char(std::tolower(uint8_t(c))) : char(std::toupper(uint8_t(c)));
        all += w + " " + swapped + "\t" + w + "q (" + w.substr(0, w.size() - 1) + ")\r\n";
    }
    texts.push_back(all);
    texts.push_back("INCLUDE begin Begin BEGIN end ends en begin_end\nx X xx");

    for (const auto& t : tables) {
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(std::string(t.name) + ", text " + std::to_string(i));
            // Compares the two streams for this table and text. The trace above names the pair,
            // since the loops run through many combinations.
            const std::vector<std::string> hashed = TokenStream(texts[i], t.table, false);
            ASSERT_FALSE(hashed.empty());
            EXPECT_EQ(hashed, TokenStream(texts[i], t.table, true));
        }
    }
}

TEST_F(LexerTest, KeywordTableChangedAfterOpen) {
    // The index follows the table the lexer holds, also when a caller swaps it between reads.
    const V3DKEYWORD first[] = {{"a", 1}, {"b", 2}, {"", -1}};
    const V3DKEYWORD second[] = {{"b", 5}, {"c", 6}, {"", -1}};
    OpenText("a b c b", first);
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), 1);
    // The caller writes the field directly and tells the lexer nothing. An index built for the
    // first table must therefore be noticed as outdated at the next lookup.
    lexer_->keywords = second;
    EXPECT_EQ(V3D_LexKeywordId(lexer_), V3D_LEX_UNKNOWN_WORD);  // "a" is not in the second table
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), V3D_LEX_BLANK);
    // "b" has id 2 in the first table and 5 in the second, so this result shows which table was
    // used.
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), 5);
    // Without a table "c" is unknown, although the second table lists it. Setting the first table
    // again must bring back its ids, so the last "b" reads as 2.
    lexer_->keywords = nullptr;
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), V3D_LEX_BLANK);
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), V3D_LEX_UNKNOWN_WORD);
    lexer_->keywords = first;
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), V3D_LEX_BLANK);
    EXPECT_EQ(V3D_LexGetWord(lexer_, nullptr, 0), 2);
}

}  // namespace
