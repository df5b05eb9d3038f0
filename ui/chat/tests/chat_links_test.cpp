// Chat item links: what this client writes reads back, and what was damaged in transit does not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gui/desktop.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/string.h"
#include "ui/chat/chat_links.h"
#include "ui/chat/tests/chat_fixture.h"

namespace {

struct WrittenLink {
    const char* name;
    std::string visible;  // what the reader shows between the brackets
    std::string wire;     // the link as written
    int32_t base, model;
    bool recipe;
};

std::string ItemLink(const std::string& visible, int32_t base, int32_t model, uint32_t seed = 7) {
    std::string text;
    AppendChatLink(&text, visible, base, model, seed);
    return text;
}

std::string RecipeLink(int32_t count, const char* name, int32_t base, int32_t model, bool recipe, uint32_t seed = 9) {
    std::string text;
    BuildRecipeLinkText(&text, count, name, base, model, recipe, seed);
    return text;
}

TEST(ChatLinks, EveryWrittenLinkReadsBackInsideItsLine) {
    // All 128 bytes from 0x80 to 0xFF. The row below takes the first 120, up to 0xF7; these are
    // negative where char is signed.
    std::string high;
    for (int c = 128; c < 256; ++c)
        high += char(c);
    // A recipe made once shows no count, while a component shows "x1" as well. The smallest id is
    // written as a subtraction because 2147483648 does not fit a 32-bit int.
    const WrittenLink rows[] = {
        {"item", "Rusty Knife", ItemLink("Rusty Knife", 1234, 56), 1234, 56, false},
        {"recipe x1", "Recipe: Stew", RecipeLink(1, "Stew", 77, 8, true), 77, 8, true},
        {"recipe x3", "Recipe: Stew x3", RecipeLink(3, "Stew", 77, 8, true), 77, 8, true},
        {"component x1", "Component: Salt x1", RecipeLink(1, "Salt", 5, 6, false), 5, 6, false},
        {"bytes above 127", high.substr(0, 120), ItemLink(high.substr(0, 120), 1, 2), 1, 2, false},
        {"largest ids", "Long Name of a Thing", ItemLink("Long Name of a Thing", -2147483647 - 1, 2147483647, 0xFFFFFFFF),
         -2147483647 - 1, 2147483647, false},
        {"longest visible", std::string(kMaxChatLinkVisible, 'w'), ItemLink(std::string(kMaxChatLinkVisible, 'w'), 3, 4),
         3, 4, false},
    };
    for (const WrittenLink& row : rows) {
        SCOPED_TRACE(row.name);
        std::string line = "look: " + row.wire + " cheap";
        size_t length = 0;
        ChatLinkRecord record;
        // "look: " is six bytes, so the link starts at 6, and the opening bracket takes the place
        // of the start mark there. The words on both sides must survive, and the length counts the
        // visible text without its brackets.
        ASSERT_EQ(ResolveChatLink(&line, &length, &record), 6);
        EXPECT_EQ(line, "look: [" + row.visible + "] cheap");
        EXPECT_EQ(length, row.visible.size());
        EXPECT_EQ(record.baseItemId, row.base);
        EXPECT_EQ(record.modelId, row.model);
        EXPECT_EQ(record.isRecipe, row.recipe);
        // No filler bytes: the payload always fits what a reader takes.
        EXPECT_LE(row.wire.find('[') - 1, kMaxChatLinkPayload);
    }
}

TEST(ChatLinks, DamagedLinksLeaveTheRestOfTheLine) {
    std::string altered = ItemLink("Rusty Knife", 1234, 56);
    // Turns "Rusty" into "Dusty" and leaves the payload as it was, so the two no longer agree. The
    // reader then takes out the whole link, and the spaces on either side of it stay, which gives
    // "a  b".
    altered[altered.find("Rusty")] = 'D';
    std::string badPayload = ItemLink("Rusty Knife", 1234, 56);
    // Byte 0 is the start mark and byte 1 the first of the payload. Choosing between 'A' and 'B'
    // makes sure the byte really changes, whatever it was.
    badPayload[1] = badPayload[1] == 'A' ? 'B' : 'A';
    const std::string good = ItemLink("Gem", 1, 2);
    // The last byte of a written link is its end mark. Without it the reader cannot tell where the
    // link stops, so it drops everything from the start mark on, the " b" included.
    const std::string noEnd = good.substr(0, good.size() - 1);
    struct Row {
        const char* name;
        std::string line;
        std::string shown;
    } rows[] = {
        {"altered text removed", "a " + altered + " b", "a  b"},
        {"altered payload removed", "a " + badPayload + " b", "a  b"},
        {"no end mark cuts at the start mark", "a " + noEnd + " b", "a "},
        {"start mark alone", std::string("a \x05 b"), "a "},
        {"no payload", std::string("a \x05[Gem]\x05 b"), "a  b"},
        {"no link", "plain words [bracketed]", "plain words [bracketed]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string line = row.line;
        ChatLinkRecord record;
        // The answer is -1 both when there was no link and when a damaged one was removed, so it
        // does not tell whether the line changed. The length pointer may be null.
        EXPECT_EQ(ResolveChatLink(&line, nullptr, &record), -1);
        EXPECT_EQ(line, row.shown);
    }
}

TEST(ChatLinks, RecipeSendsItsLinkThenOneLinePerComponent) {
    ChatRecipeLink recipe;
    recipe.baseItemId = 70;
    recipe.modelId = 71;
    recipe.count = 2;
    recipe.name = "Stew";
    // Slots 0 and 2 stay empty and are skipped, so two components and the recipe make three texts.
    // The prefix and suffix go round the recipe's link alone.
    recipe.components[1] = {5, 6, 1, "Salt"};
    recipe.components[3] = {7, 8, 4, "Meat"};
    std::vector<std::string> texts = RecipeLinkTexts(recipe, "try ", "!", 1);
    ASSERT_EQ(texts.size(), 3u);
    const char* shown[] = {"try [Recipe: Stew x2]!", "[Component: Salt x1]", "[Component: Meat x4]"};
    const int32_t ids[] = {70, 5, 7};
    for (size_t i = 0; i < texts.size(); ++i) {
        ChatLinkRecord record;
        // The recipe's link sits at 4, after "try ", and the components' links at 0, so the test
        // asks just for a link that was found.
        EXPECT_GE(ResolveChatLink(&texts[i], nullptr, &record), 0);
        EXPECT_EQ(texts[i], shown[i]);
        EXPECT_EQ(record.baseItemId, ids[i]);
        EXPECT_EQ(record.isRecipe, i == 0);
    }
}

TEST(ChatLinks, OnlyTheFirstOfTwoLinksIsResolved) {
    const std::string second = ItemLink("Second", 3, 4);
    std::string line = ItemLink("First", 1, 2) + " and " + second;
    ChatLinkRecord record;
    EXPECT_EQ(ResolveChatLink(&line, nullptr, &record), 0);
    // The second link keeps its wire form, marks and payload included.
    EXPECT_EQ(line, "[First] and " + second);
    EXPECT_EQ(record.baseItemId, 1);

    char balloon[16];
    // "[Gem] for sale" is 14 characters and a terminator, so it fits the 16 bytes uncut.
    DecodeChatItemLink((ItemLink("Gem", 1, 2) + " for sale").c_str(), balloon, sizeof balloon);
    EXPECT_STREQ(balloon, "[Gem] for sale");
}

}  // namespace

namespace {

using chattest::ChatTest;

const UID kPlayerUid{5, 7};

// The window shows a received link as its bracketed name, after the sender's head.

TEST_F(ChatTest, ReceivedLinkShowsAsItsNameAndDamagedOneIsDropped) {
    MakeChat();
    std::string text = "look ";
    AppendChatLink(&text, "Gem", 1, 2, 3);
    chat->AddMessage("Bob", (text + " here").c_str(), 0, 49, kPlayerUid, 0);
    EXPECT_EQ(LastLine(Window(0)), "[Bob] says: look [Gem] here");
    // Changes the visible name but not the payload, so the link no longer checks out and is
    // dropped from the shown line. With an empty sender there is no "says" head either, which
    // leaves "look  here".
    text[text.find("Gem")] = 'J';
    chat->AddMessage("", (text + " here").c_str(), 0, 49, UID{}, 0);
    EXPECT_EQ(LastLine(Window(0)), "look  here");
}

// A press on a shown link, delivered by the desktop where the pointer is, opens the link's item (the press reaches
// the line before the read-only view); a press on the line's plain text beside it opens nothing.
TEST_F(ChatTest, APressOnAShownLinkOpensItsItem) {
    // Static so that the callback can reach it without a capture. It therefore keeps its contents
    // when the test is repeated in one process, hence the clear.
    static std::vector<std::pair<int32_t, int32_t>> opened;
    opened.clear();
    ChatLinks().openItemLink = [](int32_t base, int32_t model) { opened.push_back({base, model}); };
    MakeChat();
    std::string text = "I found a ";
    AppendChatLink(&text, "Tonic Flask", 1300, 44, 1);
    chat->AddMessage("", (text + " by the lake.").c_str(), 0, 49, UID{}, 0);
    Desktop::ProcessEvents();
    Glyph* edit = Window(0)->ViewEdit();
    int32_t index = Edit::GetLineCount(edit) - 1;
    const char* shown = nullptr;
    for (; index >= 0 && !(shown && std::strstr(shown, "[Tonic Flask]")); --index)
        shown = Edit::GetLineText(index, edit);
    ASSERT_TRUE(shown && std::strstr(shown, "[Tonic Flask]")) << Window(0)->ViewText();
    const int32_t at = int32_t(std::strstr(shown, "[Tonic Flask]") - shown);
    Glyph* line = Edit::GetLine(edit, index + 1);
    // Turns a column of the line into a desktop point: the line's absolute position plus its
    // scroll plus the caret position. One pixel to the right and half the height down puts the
    // point inside the character, not on its edge. Both events are posted before the desktop
    // handles them.
    auto press = [&](int32_t column) {
        int32_t x = 0, y = 0, h = 0;
        String::GetCaretPosition(line, column, &x, &y, &h);
        const int32_t px = line->absX + line->scrollX + x + 1, py = line->absY + line->scrollY + y + h / 2;
        Post(GM_BUTTON_DOWN, px, py, 0, 1);
        Post(GM_BUTTON_UP, px, py, 0, 1);
        Desktop::ProcessEvents();
    };
    // at is the column of the opening bracket, so at + 2 is the "o" of "Tonic", well inside the
    // link. Column 2 further down is in "found", before the link.
    press(at + 2);
    EXPECT_EQ(opened, (std::vector<std::pair<int32_t, int32_t>>{{1300, 44}}));
    press(2);
    EXPECT_EQ(opened.size(), 1u) << "the plain text opens nothing";
}

}  // namespace

namespace {

// An item link in the input goes out in wire form and reads back as the item; the input holds one link at most.
TEST_F(ChatTest, InputLinkGoesOutInWireFormAndOnlyOneFits) {
    MakeChat();
    ChatWnd* w = Window(0);
    w->SetInputText("buy ");
    ASSERT_TRUE(w->InsertItemLink("Gem\xE9", 11, 22));
    EXPECT_FALSE(w->InsertItemLink("Other", 1, 2));
    EXPECT_EQ(w->InputText(), "buy [Gem\xE9]");
    // The text is passed in, not read from the input, so " now" stands for what the player typed
    // after the link. The bracketed name in it is swapped for the wire form, which then resolves
    // at 4, after "buy ".
    std::string sent = w->BuildOutgoingText(w->InputText() + " now");
    ChatLinkRecord record;
    EXPECT_EQ(ResolveChatLink(&sent, nullptr, &record), 4);
    EXPECT_EQ(sent, "buy [Gem\xE9] now");
    EXPECT_EQ(record.baseItemId, 11);
    EXPECT_EQ(record.modelId, 22);
    // The player deleted the bracketed name: plain text goes out.
    EXPECT_EQ(w->BuildOutgoingText("buy now"), "buy now");

    ChatWnd* full = Window(0);
    // Without this the insert would be refused for the link already held, and the length limit
    // would not be tested.
    full->inputHasLink = false;
    full->SetInputText(std::string(170, 'a').c_str());
    EXPECT_FALSE(full->InsertItemLink("Long Sword", 1, 2));  // 170 + 10 + 2 > 180
}

}  // namespace

namespace {

// A recipe in the input: one link at most; sending it sends the recipe line and one line per component.
TEST_F(ChatTest, RecipeInInputSendsOneLinePerComponent) {
    MakeChat();
    ChatWnd* w = Window(0);
    ChatRecipeLink recipe;
    recipe.baseItemId = 70;
    recipe.count = 1;
    recipe.name = "Stew";
    recipe.components[0] = {5, 6, 1, "Salt"};
    // An inserted recipe takes the input's single link place, so a second recipe and an item are
    // both refused and the text stays as it was.
    ASSERT_TRUE(w->InsertRecipeLink(recipe));
    EXPECT_FALSE(w->InsertRecipeLink(recipe));
    EXPECT_FALSE(w->InsertItemLink("Gem", 1, 2));
    EXPECT_EQ(w->InputText(), "[Recipe: Stew]");
    EXPECT_TRUE(w->SendChat(w->InputText().c_str()));
    // One message for the recipe and one for Salt, the only filled component. The assertion also
    // guards the two index reads below.
    ASSERT_EQ(connection_.sent.size(), 2u);
    EXPECT_EQ(connection_.sent[0].id, 2031);
    EXPECT_EQ(connection_.sent[1].id, 2031);
}

}  // namespace
