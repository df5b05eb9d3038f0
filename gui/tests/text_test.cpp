// The toolkit's null-safe string helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "gui/text.h"

namespace {

// Checks the string helpers with tables of inputs and expected answers, and with direct calls
// where one result feeds the next. The split cases go through a helper that makes a list for one
// call, copies each piece into a std::string while the list still holds it, and then destroys the
// list. No fixture is needed, since the tests share no state and can run in any order.
std::vector<std::string> SplitToVector(const char* text, const char* delimiter) {
    V3DLIST* list = V3D_ListCreate();
    EXPECT_EQ(Text::Split(text, delimiter, list), 1);
    std::vector<std::string> out;
    for (V3DLISTNODE* n = list->head; n; n = n->next)
        out.push_back(static_cast<const char*>(n->data));
    V3D_ListDestroyFree(list);
    return out;
}

TEST(TextTest, SplitYieldsThePiecesBetweenDelimiters) {
    struct Case {
        const char* text;
        const char* delimiter;
        std::vector<std::string> pieces;
    };
    // In "a,b," the rest after the last comma is empty and adds nothing, while the empty text has
    // no delimiter at all and so gives itself as one empty piece.
    const Case cases[] = {
        {"a,b,c", ",", {"a", "b", "c"}},
        {"a,b,", ",", {"a", "b"}},  // no empty last piece
        {"abc", ",", {"abc"}},
        {"a,,b", ",", {"a", "", "b"}},
        {"one::two", "::", {"one", "two"}},
        {"", ",", {""}},
        {"a,b", "", {"a,b"}},  // an empty delimiter gives one copy
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitToVector(c.text, c.delimiter), c.pieces) << c.text << " by '" << c.delimiter << "'";
    EXPECT_EQ(Text::Split("a", ",", nullptr), 0);
}

TEST(TextTest, ComparisonsAnswerForNull) {
    struct Case {
        const char* a;
        const char* b;
        int32_t compare;
        int32_t noCase;
        int32_t first;
    };
    // Two nulls are equal as whole strings, but they have no first characters to compare, so the
    // last column is kOneNull there. "Abc" sorts before "abc" because 'A' is 65 and 'a' is 97. The
    // byte 0xE9 counts as 233; read as a signed char it would be -23 and sort before "a".
    const Case cases[] = {
        {nullptr, "", Text::kOneNull, Text::kOneNull, Text::kOneNull},
        {"", nullptr, Text::kOneNull, Text::kOneNull, Text::kOneNull},
        {nullptr, nullptr, 0, 0, Text::kOneNull},
        {"abc", "abd", -1, -1, 0},
        {"Abc", "abc", -1, 0, -1},
        {"b", "a", 1, 1, 1},
        {"\xE9", "a", 1, 1, 1},  // bytes compare unsigned
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text::Compare(c.a, c.b), c.compare);
        EXPECT_EQ(Text::CompareNoCase(c.a, c.b), c.noCase);
        EXPECT_EQ(Text::CompareFirstChar(c.a, c.b), c.first);
    }
    EXPECT_EQ(Text::CompareFirstCharNoCase("Abc", "aXX"), 0);
}

TEST(TextTest, FindLooksForPatternsAndCharacterSets) {
    EXPECT_EQ(Text::Find("abcdef", "xyz"), -1);
    EXPECT_EQ(Text::Find("abcdef", "bcd"), 1);
    EXPECT_EQ(Text::Find(nullptr, "a"), -1);
    EXPECT_EQ(Text::FindWithin(3, "abcdef", "de"), -1);  // starts only below 3
    EXPECT_EQ(Text::FindWithin(4, "abcdef", "de"), 3);
    EXPECT_EQ(Text::FindWithin(99, "ab", "b"), 1);
    EXPECT_EQ(Text::FindAny("hello world", " o"), 4);
    // The "o" found above sits at index 4, and a count of 4 covers only indexes 0 to 3.
    EXPECT_EQ(Text::FindAnyWithin(4, "hello world", " o"), -1);
    EXPECT_EQ(Text::FindAny("abc", nullptr), -1);
}

TEST(TextTest, CopiesAndAppendsStayInsideTheDestination) {
    // The steps below share this buffer, which holds 7 characters and a terminator, and the
    // appends build on the text left by the call before.
    char buffer[8];
    EXPECT_EQ(SafeStrCopy(buffer, sizeof buffer, "much too long"), buffer);
    EXPECT_STREQ(buffer, "much to");
    EXPECT_EQ(SafeStrCopy(buffer, 0, "x"), nullptr);
    EXPECT_EQ(SafeStrCopy(buffer, sizeof buffer, nullptr), nullptr);
    Text::CopyN(2, "abcdef", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "ab");
    // Two characters are in use and one byte is kept for the terminator, so 5 of the 8 offered
    // characters fit.
    EXPECT_EQ(Text::Append("cdefghij", buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "abcdefg");
    Text::CopyN(10, "x", buffer, sizeof buffer);
    EXPECT_EQ(Text::AppendN(1, "yz", buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "xy");
    EXPECT_EQ(Text::Append(nullptr, buffer, sizeof buffer), nullptr);
    EXPECT_EQ(Text::LengthN(3, "abcdef"), 3u);
    EXPECT_EQ(Text::LengthN(30, "abc"), 3u);
    EXPECT_EQ(Text::Length(nullptr), 0u);
    EXPECT_EQ(Text::Offset(nullptr, 4), nullptr);
}

TEST(TextTest, FirstCharacterHelpers) {
    // An array and not a pointer to a literal, because the helpers write in place.
    char word[] = "zeta";
    Text::CapitalizeFirst(word);
    EXPECT_STREQ(word, "Zeta");
    Text::LowercaseFirst(word);
    EXPECT_STREQ(word, "zeta");
    char other[] = "\xE9t\xE9";
    Text::CapitalizeFirst(other);  // only a to z
    EXPECT_EQ(other[0], '\xE9');
    EXPECT_EQ(Text::FirstChar(nullptr), 0);
    EXPECT_EQ(Text::SetFirstChar(nullptr, 'a'), 0);
    EXPECT_EQ(Text::Truth(-5), 1);
    void* block = Text::AllocZeroed(16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<char*>(block)[15], 0);
    Text::Free(block);
    EXPECT_EQ(Text::AllocZeroed(0), nullptr);
}

}  // namespace
