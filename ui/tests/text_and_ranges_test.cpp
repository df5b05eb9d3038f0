// Text tokens, typographic characters, the name-list lookups and the attribute range descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/list.h"
#include "ui/attribute_ranges.h"
#include "ui/text_tokens.h"

namespace {

// The text is edited in place, so it is first copied into a writable buffer. That buffer has a
// fixed 256 bytes, while the capacity is passed on separately: a test can claim less room than
// there is, but must never claim more. Copying at most 255 characters into a zero-filled buffer
// keeps the text terminated.
std::string Replaced(const char* text, const PlayerTokenValues& values, size_t capacity = 256) {
    std::vector<char> buffer(256, '\0');
    std::strncpy(buffer.data(), text, buffer.size() - 1);
    ReplacePlayerTokens(buffer.data(), capacity, values);
    return buffer.data();
}

TEST(TextTokensTest, PlayerTokensTakeThePlayersWordsWhateverTheCase) {
    PlayerTokenValues abe;
    abe.name = "Abe";
    abe.male = true;
    EXPECT_EQ(Replaced("Welcome, <name>. Yes, <gendertitle>!", abe), "Welcome, Abe. Yes, Sir!");
    EXPECT_EQ(Replaced("a <GENDERSEX> <GenderPlain>, a <genderFormal>, a <GenderYoung>", abe),
              "a male man, a gentleman, a boy");

    PlayerTokenValues eve;
    // The male flag keeps its default here, and the default gives the female words.
    eve.name = "Eve";
    EXPECT_EQ(Replaced("<GenderSex> <GenderPlain> <GenderFormal> <GenderYoung> <GenderTitle>", eve),
              "female woman lady girl Ma'am");
    // Without a rank the title is "clone"; the faction names are left for others.
    EXPECT_EQ(Replaced("<FactTitle> of <HighFact> and <LowFact>", eve), "clone of <HighFact> and <LowFact>");
    eve.rankName = "Captain";
    EXPECT_EQ(Replaced("<facttitle> <Name>", eve), "Captain Eve");
    // A small capacity cuts the result and keeps it terminated.
    eve.name = "Evelynne";
    // Eight bytes hold seven characters and the terminator, so the eight letters of "Evelynne"
    // lose their last one.
    EXPECT_EQ(Replaced("<Name>", eve, 8), "Evelynn");
}

TEST(TextTokensTest, TypographicCharactersBecomePlainOnesWithinTheCapacity) {
    // The bytes are Windows-1252 punctuation: an apostrophe, two double quotes, a short and a long
    // dash, and an ellipsis. The long dash becomes two characters and the ellipsis three, so the
    // text grows in place and needs spare room behind it.
    char text[64] = "it\x92s \x93ok\x94 \x96 yes \x97 no\x85";
    ReplaceTypographicChars(text, sizeof text);
    EXPECT_STREQ(text, "it's \"ok\" - yes -- no...");

    // The ellipsis grows the text by two, but never beyond 1024 bytes whatever capacity is given.
    std::vector<char> big(4096, '\0');
    // 1000 letters and one ellipsis byte make 1001 characters, and two more dots give 1003.
    std::memset(big.data(), 'a', 1000);
    big[1000] = '\x85';
    ReplaceTypographicChars(big.data(), big.size());
    EXPECT_EQ(std::strlen(big.data()), 1003u);
    // Here 1022 letters and the ellipsis would need 1024 characters plus a terminator at least, so
    // just one dot fits: it lands at index 1022 and the terminator at 1023, although the buffer
    // has 4096 bytes.
    std::memset(big.data(), 'b', 1022);
    big[1022] = '\x85';
    big[1023] = '\0';
    ReplaceTypographicChars(big.data(), big.size());
    EXPECT_EQ(std::strlen(big.data()), 1023u);
    EXPECT_EQ(big[1022], '.');
    EXPECT_EQ(big[1023], '\0');
}

TEST(TextTokensTest, NameListsFindByIdAndLeaveTheBufferAloneWhenMissing) {
    V3DLIST* counties = V3D_ListCreate();
    V3D_ListAddTail(counties, "Greenvale", 4, nullptr);
    V3D_ListAddTail(counties, "Trainer Fields", 9, nullptr);
    // An entry without a name is still found by its id; the lookup then answers with the text
    // "_@@_".
    V3D_ListAddTail(counties, nullptr, 12, nullptr);
    char name[32] = "unchanged";
    EXPECT_FALSE(FindListName(counties, 5, name, sizeof name));
    EXPECT_STREQ(name, "unchanged");
    EXPECT_TRUE(FindListName(counties, 4, name, sizeof name));
    EXPECT_STREQ(name, "Greenvale");
    EXPECT_TRUE(FindListName(counties, 12, name, sizeof name));
    EXPECT_STREQ(name, "_@@_");
    // With a null buffer of size 0 the lookup only tells whether the id exists.
    EXPECT_TRUE(FindListName(counties, 9, nullptr, 0));
    EXPECT_TRUE(IsTrainerCountyIn(counties, 9));
    // County 4 is in the list, so this false answer is not a failed lookup.
    EXPECT_FALSE(IsTrainerCountyIn(counties, 4));
    EXPECT_FALSE(FindListName(nullptr, 4, name, sizeof name));
    V3D_ListDestroy(counties);
}

struct RangeCase {
    const char* text;
    bool ok;
    // The ranges are compared for failing texts too: what was read before the error stays in the
    // description.
    std::vector<AttributeRange> ranges;
};

TEST(AttributeRangesTest, DescriptionsParseIntoRangesOrStopAtTheFirstError) {
    // A space after a comma is skipped, but one at the very start stays in the name. Text after a
    // complete value without a comma ends the parse with success, so "A=1 B=2" yields only A.
    // "A=(1 2)" fails after reading the low end and leaves 1 and 0. Numbers too large for 32 bits
    // stop at the limits, and a lone minus sign reads as 0.
    const RangeCase cases[] = {
        {"Novice=(0,9), Adept=(10, 19), Master=20", true, {{"Novice", 0, 9}, {"Adept", 10, 19}, {"Master", 20, 20}}},
        {"Low=(-5,5)", true, {{"Low", -5, 5}}},
        {"A=(1,2 )", false, {{"A", 1, 2}}},
        {"no equals here", false, {}},
        {"=3", false, {}},
        {"A=1 B=2", true, {{"A", 1, 1}}},
        {" Adept=3", true, {{" Adept", 3, 3}}},
        {"A=(1 2)", false, {{"A", 1, 0}}},
        {"A=(x,2)", false, {{"A", 0, 0}}},
        {"A=x", false, {{"A", 0, 0}}},
        {"Big=99999999999, Small=(-99999999999,-)", true, {{"Big", INT32_MAX, INT32_MAX}, {"Small", INT32_MIN, 0}}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.text);
        AttributeDesc desc;
        desc.name = "Rank";
        // The old entry must vanish in every case, including those that fail before any range is
        // read.
        desc.ranges.push_back({"stale", 1, 1});
        EXPECT_EQ(AttributeDesc::ParseRanges(c.text, &desc), c.ok);
        // A fatal check, because the loop below indexes both vectors by the expected size.
        ASSERT_EQ(desc.ranges.size(), c.ranges.size());
        for (size_t i = 0; i < c.ranges.size(); ++i) {
            EXPECT_EQ(desc.ranges[i].name, c.ranges[i].name);
            EXPECT_EQ(desc.ranges[i].low, c.ranges[i].low);
            EXPECT_EQ(desc.ranges[i].high, c.ranges[i].high);
        }
    }
}

TEST(AttributeRangesTest, LevelsFindTheirRangeAndTheLastOne) {
    AttributeDesc desc;
    ASSERT_TRUE(AttributeDesc::ParseRanges("Novice=(0,9), Adept=(10, 19), Master=20", &desc));
    EXPECT_STREQ(desc.GetRangeText(15), "Adept");
    // A level outside the ranges gives an empty string, not a null pointer.
    EXPECT_STREQ(desc.GetRangeText(25), "");
    int32_t low = -1, high = -1;
    EXPECT_TRUE(desc.GetRange(9, &low, &high));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 9);
    EXPECT_FALSE(desc.GetRange(-1, &low, &high));
    EXPECT_TRUE(desc.IsLastRange(20));
    // 25 lies above Master's 20 and still counts as the last range, although it has no range text.
    // A description without ranges has no last one.
    EXPECT_TRUE(desc.IsLastRange(25));
    EXPECT_FALSE(desc.IsLastRange(19));
    EXPECT_FALSE(AttributeDesc().IsLastRange(0));
}

}  // namespace
