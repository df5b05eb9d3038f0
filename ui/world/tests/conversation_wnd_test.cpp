// The conversation window on a headless desktop, fed through the missions' message handler: pages, answers and
// their icons, the line breaks, choosing an answer (2103), the highlight, and when hiding tells the server (2102).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "ui/world/conversation_wnd.h"
#include "ui/world/mission_local.h"
#include "ui/world/tests/mission_fixture.h"

namespace {

using missiontest::MissionTest;
using zxtest::MessageBuilder;

// Both speakers share the high half of the id, so the low half alone, 700 or 702, tells them apart
// in the strings that Recorded keeps.
constexpr UID kWarden{700, 0xA0000001u};
constexpr UID kPedlar{702, 0xA0000001u};

// The fields stand in the order Page writes them. The code is what message 2103 sends back; the
// kind picks the icon.
struct Answer {
    uint8_t code;
    uint8_t kind;
    std::string text;
};

// What the window asked of its links, kept in call order so that a test can compare whole
// sequences. The count starts at -1 to tell a page that never reached the link from a page with no
// answers.
struct Recorded {
    int count = -1;                  // answers the handler passed on
    std::vector<std::string> voice;  // "<low> <sound>"
    std::vector<std::string> looks;  // "<low> on|off"
    std::vector<std::string> ui;     // interface sounds
    int targetsCleared = 0;
    // Read by the findSpeaker link: false makes the Warden unknown to the client while the server
    // can still speak for him.
    bool wardenInWorld = true;
};
// The link lambdas capture nothing, so they reach the record through this one static object. It
// outlives a test, which is why SetUp assigns a fresh one.
Recorded& R() {
    static Recorded r;
    return r;
}

// A pointer message to the glyph as the desktop sends it (left button).
int32_t Pointer(Glyph* glyph, int32_t code, int32_t x, int32_t y) {
    GlyphMessage m{};
    m.code = code;
    m.args[0] = x;
    m.args[1] = y;
    m.args[kMessageButtonArg] = 1;
    return Glyph::SendMessage(glyph, &m);
}

// Builds the body of message 2101: speaker low and high, the number of answers in one byte, the
// speech, then code, kind and text per answer. The count byte would wrap at 256 answers while all
// of them were still written, so keep test pages below that.
std::vector<uint8_t> Page(const UID& who, const std::string& text, const std::vector<Answer>& answers) {
    MessageBuilder m;
    m.U32(who.low).U32(who.high).U8(uint8_t(answers.size())).Str(text);
    for (const Answer& a : answers)
        m.U8(a.code).U8(a.kind).Str(a.text);
    return m.Data();
}

// Joins the missions' message handler to a real window. Open feeds message 2101, the handler
// parses it and calls the openConversation link, and that link hands the page to the current
// window. What the window does comes back two ways: messages to the server through Take, and
// sounds, looks and target clearing through R().
class ConversationTest : public MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        R() = Recorded{};
        // The sizes matter: the icon test works out positions from "next" being 10 x 8 and "ok" 14
        // wide.
        AddBitmap("bg1", 32, 32);
        AddBitmap("next", 10, 8);
        AddBitmap("ok", 14, 12);
        MissionLinks& m = TheMissionLinks();
        // The count is noted before the window is looked up, so it shows what the handler passed
        // on whatever the window then makes of it.
        m.openConversation = [](const UID& who, const char* text, const ConversationResponse* r, int count) {
            R().count = count;
            if (ConversationWnd* w = ConversationWnd::Current())
                w->OpenPage(who, text, r, count);
        };
        m.closeConversation = [] {
            if (ConversationWnd* w = ConversationWnd::Current())
                w->CloseByServer();
        };
        ConversationLinks& l = TheConversationLinks();
        // Starts from empty links. The fontSize link stays unset, so the window uses its default
        // size until a test supplies one.
        l = ConversationLinks{};
        // The name is written only for a speaker that is found and when the caller gave a buffer;
        // snprintf cuts it to the buffer's size.
        l.findSpeaker = [](const UID& who, char* name, size_t size) {
            const bool found = (who == kWarden && R().wardenInWorld) || who == kPedlar;
            if (found && name)
                std::snprintf(name, size, "%s", who == kWarden ? "Warden" : "Pedlar");
            return found;
        };
        l.lookAtPlayer = [](const UID& who, bool on) {
            R().looks.push_back(std::to_string(who.low) + (on ? " on" : " off"));
        };
        l.playVoice = [](const UID& who, const char* name) {
            R().voice.push_back(std::to_string(who.low) + " " + name);
        };
        l.clearTarget = [] { ++R().targetsCleared; };
        UiShell().playUISound = [](const char* name) { R().ui.push_back(name); };
        w_ = new ConversationWnd;
        // A fatal failure here keeps the test body from running, so the tests can use w_ without
        // checking it.
        ASSERT_TRUE(w_->Build(desktop_, nullptr));
    }
    void TearDown() override {
        // Emptied before the base tears down, so that nothing done there is recorded through these
        // lambdas.
        TheConversationLinks() = ConversationLinks{};
        MissionTest::TearDown();
    }

    // Goes through the message handler rather than calling OpenPage, so the parsing is tested
    // along with the window.
    void Open(const UID& who, const std::string& text, const std::vector<Answer>& answers) {
        Feed(2101, Page(who, text, answers));
    }
    std::string AnswerText(int i) const {
        Glyph* a = w_->Answer(i);
        return a ? String::GetText(a) : "<none>";
    }
    // An icon's id follows the index of its answer, so null means that this answer has no icon.
    Glyph* Icon(int i) const { return Glyph::FindChildById(w_->client, ConversationWnd::kIconFirst + i); }

    ConversationWnd* w_ = nullptr;
};

TEST_F(ConversationTest, BuildsHiddenAtItsDefaultPlaceWithTheTextLabel) {
    EXPECT_FALSE(GameWindow::IsVisible(w_));
    int32_t x = 0, y = 0, cw = 0;
    GameWindow::GetPosition(w_, &x, &y);
    GameWindow::GetClientSize(w_, &cw, nullptr);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 120);
    EXPECT_EQ(cw, 2 * 20 + 300);  // the default font size 2
    Glyph* text = w_->TextLabel();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->x, 10);
    EXPECT_EQ(text->y, 24);
    EXPECT_EQ(text->width, cw - 20);
    EXPECT_EQ(w_->sendLeave, 1);
    EXPECT_EQ(w_->highlighted, ConversationWnd::kNone);
    EXPECT_EQ(w_->frameFlags & GWF_ESCAPE_HIDES, GWF_ESCAPE_HIDES);  // flags 0x400: Esc closes it
    EXPECT_EQ(w_->glyph->controlId, ConversationWnd::kFrameKind);
    EXPECT_EQ(Picture::GetPicture(w_->client), mission_local::Bitmap("bg1"));
}

// Two limits apply in turn: of the 25 answers sent the handler passes on 20, and the window lays
// out 10 of those.
TEST_F(ConversationTest, APageOfTwentyFiveAnswersReadsTwentyAndShowsTen) {
    std::vector<Answer> answers;
    for (int i = 0; i < 25; ++i)
        answers.push_back({uint8_t(i + 1), 1, "Answer " + std::to_string(i + 1)});
    Open(kWarden, "Greetings, <Name>.", answers);
    EXPECT_EQ(R().count, 20);
    ASSERT_TRUE(GameWindow::IsVisible(w_));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(AnswerText(i), "Answer " + std::to_string(i + 1)) << i;
        ASSERT_NE(w_->Answer(i), nullptr);
        EXPECT_EQ(w_->Answer(i)->userA, i + 1);
    }
    // The answer ids run straight into the icon ids, so an eleventh answer would share its id with
    // the first icon.
    EXPECT_EQ(Glyph::FindChildById(w_->client, ConversationWnd::kAnswerFirst + 10), Icon(0));  // id 15: an icon
    // The icon carries the same code as the answer beside it.
    EXPECT_EQ(Icon(0)->userA, 1);
    EXPECT_STREQ(w_->speakerName, "Warden");
    EXPECT_EQ(R().looks, std::vector<std::string>{"700 on"});
    EXPECT_EQ(R().voice, std::vector<std::string>{"700 conv_greet"});
    // Answers stack under the text, each at least 24 high and 5 apart; the frame's inside fits them.
    for (int i = 1; i < 10; ++i)
        EXPECT_GE(w_->Answer(i)->y, w_->Answer(i - 1)->y + 24 + 5);
    int32_t ch = 0;
    GameWindow::GetClientSize(w_, nullptr, &ch);
    EXPECT_EQ(ch, w_->contentHeight);
}

TEST_F(ConversationTest, AnswerIconsByKind) {
    Open(kWarden, "Choose.", {{1, 1, "Onwards"}, {2, 7, "Something else"}, {3, 4, "Fine"}, {4, 2, ""}});
    // Kind 1 "next" (10 x 8) stands left of its answer, centred on it; kind 7 has none, its text still at x 30.
    Glyph* first = w_->Answer(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(Icon(0), nullptr);
    EXPECT_EQ(Icon(0)->x, 30 - 10);
    // For an answer 24 high the icon would start (24 - 8) / 2 = 8 below the answer's top.
    EXPECT_EQ(Icon(0)->y, first->y + (first->height - 8) / 2);
    EXPECT_EQ(Icon(1), nullptr);
    ASSERT_NE(w_->Answer(1), nullptr);
    EXPECT_EQ(w_->Answer(1)->x, 30);
    ASSERT_NE(Icon(2), nullptr);
    EXPECT_EQ(Icon(2)->x, 30 - 14);
    EXPECT_EQ(Icon(2)->userA, 4);
    // An empty answer is read and dropped.
    EXPECT_EQ(w_->Answer(3), nullptr);
    // The handler still counts the empty answer; it is the window that leaves it out.
    EXPECT_EQ(R().count, 4);
}

// The speech may hold a real line feed or the two characters backslash and n. Each starts a new
// line, and the last case mixes both to give three.
TEST_F(ConversationTest, BothLineBreaksSplitTheSpeech) {
    struct Case {
        const char* text;
        int lines;
    } cases[] = {{"Hello there", 1}, {"Hello\nthere", 2}, {"Hello\\nthere", 2}, {"One\\nTwo\nThree", 3}};
    for (const Case& c : cases) {
        w_->SetText(c.text);
        EXPECT_EQ(Edit::GetLineCount(w_->TextLabel()), c.lines) << c.text;
    }
    // The label still holds the three-line case here. Without answers the content is the label's
    // height plus 40, and a null text counts as 24 high.
    EXPECT_EQ(w_->TextLabel()->height + 40, w_->contentHeight);
    w_->SetText(nullptr);
    EXPECT_EQ(w_->contentHeight, 24 + 40);
}

TEST_F(ConversationTest, ChoosingAnAnswerSendsItsCodeAndHighlightsIt) {
    Open(kWarden, "Well?", {{1, 1, "One"}, {2, 1, "Two"}, {3, 3, "Three"}});
    // Drops whatever opening the page sent or played, so that the checks below see the effect of
    // the choice alone.
    Take();
    R().ui.clear();
    w_->SendResponse(3);
    EXPECT_EQ(Take(), (missiontest::Sent{{2103, MessageBuilder().U32(700).U32(0xA0000001u).U8(3).Data()}}));
    // Code 3 belongs to the third answer, so the highlight is index 2. It shows twice: as this
    // index and as the selected style on the answer's text.
    EXPECT_EQ(w_->highlighted, 2);
    EXPECT_NE(String::GetCharStyle(w_->Answer(2), 0) & STR_SELECTED, 0);
    EXPECT_EQ(R().ui, std::vector<std::string>{"select"});
    EXPECT_TRUE(GameWindow::IsVisible(w_));  // open until the server answers
}

TEST_F(ConversationTest, TheHighlightFollowsTheCodeNotItsValue) {
    // Codes are the server's: the highlight is the answer that carries the sent one, none when no answer does.
    struct Case {
        uint8_t code;
        int8_t highlighted;
    } cases[] = {{9, 1}, {0, 2}, {7, 0}, {11, ConversationWnd::kNone}};
    // The codes are out of order and include 0, so neither the code itself nor code - 1 would pass
    // as an index: code 9 is index 1 and code 0 is index 2.
    Open(kWarden, "Well?", {{7, 1, "Seven"}, {9, 1, "Nine"}, {0, 1, "Zero"}});
    for (const Case& c : cases) {
        w_->SendResponse(c.code);
        EXPECT_EQ(w_->highlighted, c.highlighted) << int(c.code);
    }
}

TEST_F(ConversationTest, APressOnAnAnswerSendsIt) {
    Open(kWarden, "Well?", {{1, 1, "One"}, {5, 1, "Five"}});
    Take();
    R().ui.clear();
    Glyph* answer = w_->Answer(1);
    ASSERT_NE(answer, nullptr);
    // A press on the answer's text activates its link.
    EXPECT_NE(Pointer(answer, GM_BUTTON_DOWN, answer->absX + 2, answer->absY + answer->height / 2), 0);
    // The message carries the answer's code, 5, and not its index, 1.
    EXPECT_EQ(Take(), (missiontest::Sent{{2103, MessageBuilder().U32(700).U32(0xA0000001u).U8(5).Data()}}));
    EXPECT_EQ(R().ui, (std::vector<std::string>{"drop", "select"}));
    EXPECT_EQ(w_->highlighted, 1);
    // Moving over the other answer moves the highlight, with its sound.
    R().ui.clear();
    Glyph* first = w_->Answer(0);
    Pointer(first, GM_POINTER_MOVE, first->absX + first->width - 2, first->absY + 2);
    EXPECT_EQ(w_->highlighted, 0);
    // Only one answer is highlighted at a time, so the one left behind must lose its selected
    // style.
    EXPECT_EQ(String::GetCharStyle(answer, 0) & STR_SELECTED, 0);
    EXPECT_EQ(R().ui, std::vector<std::string>{"highlight"});
}

TEST_F(ConversationTest, AServerCloseHidesWithoutALeaveAndTheNextPageMayLeaveAgain) {
    Open(kWarden, "Hello.", {{1, 1, "Bye"}});
    Take();
    Feed(2102, MessageBuilder().U32(700).U32(0xA0000001u).Data());
    EXPECT_FALSE(GameWindow::IsVisible(w_));
    // The server already knows the conversation is over, so nothing is sent back, while the voice,
    // the look and the target are still wound up.
    EXPECT_EQ(Take(), missiontest::Sent{});
    EXPECT_EQ(R().voice.back(), "700 conv_leave");
    EXPECT_EQ(R().looks.back(), "700 off");
    EXPECT_EQ(R().targetsCleared, 1);
    // The next conversation is one the player can walk away from.
    Open(kWarden, "Back again?", {{1, 1, "Bye"}});
    Take();
    // Hiding by the player must send the leave again; the silence of the server's close may not
    // carry over to this page.
    w_->Show(false, true);
    EXPECT_EQ(Take(), (missiontest::Sent{{2102, MessageBuilder().U32(700).U32(0xA0000001u).Data()}}));
    EXPECT_EQ(w_->highlighted, ConversationWnd::kNone);
    // Hiding a hidden window says nothing more.
    w_->Show(false, true);
    EXPECT_TRUE(Take().empty());
}

// The server itself moved the player on to the new speaker, so no 2102 goes out for the old one. A
// later hide names the new speaker, 702.
TEST_F(ConversationTest, ANewSpeakerTakesOverWithoutALeaveForTheOld) {
    Open(kWarden, "Hello.", {{1, 1, "Go on"}});
    Take();
    R().voice.clear();
    Open(kPedlar, "Psst.", {{1, 1, "What?"}});
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(GameWindow::IsVisible(w_));
    EXPECT_EQ(w_->speaker, kPedlar);
    EXPECT_STREQ(w_->speakerName, "Pedlar");
    // The order counts: the old speaker says goodbye before the new one greets.
    EXPECT_EQ(R().voice, (std::vector<std::string>{"700 conv_leave", "702 conv_greet"}));
    EXPECT_EQ(AnswerText(0), "What?");
    w_->Show(false, true);
    EXPECT_EQ(Take(), (missiontest::Sent{{2102, MessageBuilder().U32(702).U32(0xA0000001u).Data()}}));
}

// When findSpeaker fails the page is still shown, with an empty name and without voice or look,
// since there is no one to play them on.
TEST_F(ConversationTest, ASpeakerOutOfTheWorldStillGetsThePage) {
    R().wardenInWorld = false;
    Open(kWarden, "From afar.", {{1, 1, "Hm"}});
    EXPECT_TRUE(GameWindow::IsVisible(w_));
    EXPECT_EQ(AnswerText(0), "Hm");
    EXPECT_STREQ(w_->speakerName, "");
    EXPECT_TRUE(R().voice.empty());
    EXPECT_TRUE(R().looks.empty());
}

TEST_F(ConversationTest, ATooShortPageIsDropped) {
    // The body ends after the speaker's id, before the answer count. The count left at -1 shows
    // that the handler gave up without calling the link.
    Feed(2101, MessageBuilder().U32(700).U32(0xA0000001u).Data());
    EXPECT_EQ(R().count, -1);
    EXPECT_FALSE(GameWindow::IsVisible(w_));
}

TEST_F(ConversationTest, AFontChangeKeepsTheShownPage) {
    Open(kWarden, "Hello.\\nAgain.", {{4, 1, "One"}, {6, 7, "Two"}});
    // Set after the page was opened, so the new size can only come in through Relayout: 4 x 20 +
    // 300 = 380 wide, with the label at 360.
    TheConversationLinks().fontSize = [] { return int32_t(4); };
    w_->Relayout();
    int32_t cw = 0;
    GameWindow::GetClientSize(w_, &cw, nullptr);
    EXPECT_EQ(cw, 4 * 20 + 300);
    EXPECT_EQ(AnswerText(0), "One");
    EXPECT_EQ(AnswerText(1), "Two");
    // The rebuilt answers must keep their codes and kinds as well as their texts, or a later
    // choice would send the wrong code.
    EXPECT_EQ(w_->Answer(1)->userA, 6);
    ASSERT_NE(Icon(0), nullptr);
    EXPECT_EQ(Icon(1), nullptr);
    EXPECT_EQ(w_->TextLabel()->width, cw - 20);
    EXPECT_EQ(Edit::GetLineCount(w_->TextLabel()), 2);
}

}  // namespace
