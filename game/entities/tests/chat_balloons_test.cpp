// Chat balloons: wrapping a text into lines of at most 35 characters, the ring of four lines with its eviction of a
// whole text, ageing, expiry and the reading order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/entities/actor.h"
#include "game/entities/chat_balloons.h"
#include "game/entities/entity_links.h"

namespace {

class ChatBalloons : public ::testing::Test {
protected:
    void SetUp() override { ResetEntityLinks(); }
    void TearDown() override { ResetEntityLinks(); }

    // The active lines, oldest first.
    static std::vector<std::string> Lines(const Actor& a) {
        std::vector<std::string> out;
        for (int i = 0; i < a.CountChatBalloons(); ++i) {
            const char* line = a.GetChatBalloon(i, nullptr);
            out.push_back(line ? line : "<null>");
        }
        return out;
    }
};

TEST_F(ChatBalloons, TextsWrapAtTheLastSpaceThatKeepsALineWithin35Characters) {
    const std::string a35(35, 'a'), b36(36, 'b');
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"35 characters: one line", a35, {a35}},
        {"36 of one word: cut hard at 35", b36, {std::string(35, 'b'), "b"}},
        {"70 of short words: no word split",
         "one two three four five six seven eight nine ten eleven twelve fifteen",
         {"one two three four five six seven", "eight nine ten eleven twelve", "fifteen"}},
        {"a space at the 36th character", a35 + " b", {a35, "b"}},
        {"a word over the 36th character moves down",
         "abcdefghij abcdefghij abcdefghij abcd abcdefghij",
         {"abcdefghij abcdefghij abcdefghij", "abcd abcdefghij"}},
        {"a run of spaces at the break is dropped",
         "abcdefghij abcdefghij abcdefghij   abcdefghij",
         {"abcdefghij abcdefghij abcdefghij", "abcdefghij"}},
        {"spaces inside a line stay", "abcdefghij abcdefghij abcdefghij abcde  fghij",
         {"abcdefghij abcdefghij abcdefghij", "abcde  fghij"}},
        {"leading spaces before a long word: a hard cut, no empty line", "  " + std::string(40, 'x'),
         {"  " + std::string(33, 'x'), std::string(7, 'x')}},
        {"an empty text adds nothing", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Actor actor(UID{1, 2}, kEntityCharacter);
        const int left = actor.AddChatBalloon(c.text.c_str(), 12.0f);
        EXPECT_EQ(Lines(actor), c.lines);
        EXPECT_EQ(left, c.lines.empty() ? 0 : int(c.lines.back().size()));
    }
}

TEST_F(ChatBalloons, ATextLongerThanTheWorkingBufferIsCutAt1023Characters) {
    // 1023 = 29 lines of 35 and 8 left; the whole 1100 would leave 15. Only the newest four lines stay in the ring.
    Actor actor(UID{1, 2}, kEntityCharacter);
    EXPECT_EQ(actor.AddChatBalloon(std::string(1100, 'x').c_str(), 12.0f), 8);
    EXPECT_EQ(actor.CountChatBalloons(), 4);
    EXPECT_EQ(Lines(actor).back(), std::string(8, 'x'));
}

TEST_F(ChatBalloons, AFifthLineEvictsTheOldestTextWholeAndReadingFollowsTheAge) {
    Actor actor(UID{1, 2}, kEntityCharacter);
    actor.AddChatBalloon(std::string(36, 'a').c_str(), 12.0f);  // two lines of one text
    actor.UpdateChatBalloons(1.0f);
    actor.AddChatBalloon("bee", 12.0f);
    actor.UpdateChatBalloons(1.0f);
    actor.AddChatBalloon("sea", 12.0f);
    ASSERT_EQ(actor.CountChatBalloons(), 4);

    // The oldest line gives its slot; its sibling of the same text goes at the next update.
    actor.AddChatBalloon("dee", 12.0f);
    EXPECT_EQ(Lines(actor), (std::vector<std::string>{"a", "bee", "sea", "dee"}));
    actor.UpdateChatBalloons(0.01f);
    EXPECT_EQ(Lines(actor), (std::vector<std::string>{"bee", "sea", "dee"}));

    // The fraction of the oldest grows with its age: "bee" is 1.01 s old, then half its life.
    float fraction = -1;
    ASSERT_STREQ(actor.GetChatBalloon(0, &fraction), "bee");
    EXPECT_NEAR(fraction, 1.01f / 12.0f, 1e-5f);
    actor.UpdateChatBalloons(6.0f - 1.01f);
    actor.GetChatBalloon(0, &fraction);
    EXPECT_NEAR(fraction, 0.5f, 1e-5f);
    EXPECT_EQ(actor.GetChatBalloon(-1, &fraction), nullptr);
    EXPECT_EQ(actor.GetChatBalloon(3, &fraction), nullptr);

    // "bee" expires first; reading then starts at "sea". When all are gone the index is back at 0.
    actor.UpdateChatBalloons(6.5f);
    EXPECT_EQ(Lines(actor), (std::vector<std::string>{"sea", "dee"}));
    EXPECT_NE(actor.balloonCursor, 0);
    actor.UpdateChatBalloons(20.0f);
    EXPECT_EQ(actor.CountChatBalloons(), 0);
    EXPECT_EQ(actor.balloonCursor, 0);
    // A new line after that is read first.
    actor.AddChatBalloon("again", 12.0f);
    EXPECT_EQ(Lines(actor), (std::vector<std::string>{"again"}));
}

TEST_F(ChatBalloons, FreeSlotsAreFilledBeforeAnyLineIsEvicted) {
    Actor actor(UID{1, 2}, kEntityCharacter);
    actor.AddChatBalloon("one", 2.0f);
    actor.UpdateChatBalloons(1.0f);
    actor.AddChatBalloon("two", 12.0f);
    actor.AddChatBalloon("three", 12.0f);
    actor.UpdateChatBalloons(1.5f);  // "one" expires: reading starts at "two"
    actor.AddChatBalloon("four", 12.0f);
    actor.AddChatBalloon("five", 12.0f);
    EXPECT_EQ(Lines(actor), (std::vector<std::string>{"two", "three", "four", "five"}));
}

TEST_F(ChatBalloons, TheAnimationUpdateAgesTheBalloons) {
    Actor actor(UID{1, 2}, kEntityCharacter);
    actor.AddChatBalloon("hello", 12.0f);
    actor.UpdateAnimation(11.0f, false, false);
    EXPECT_EQ(actor.CountChatBalloons(), 1);
    actor.UpdateAnimation(1.0f, false, false);
    EXPECT_EQ(actor.CountChatBalloons(), 0);
}

}  // namespace
