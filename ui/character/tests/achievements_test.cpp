// The achievements: the four messages (whole and cut records), progress texts, completion with and without the
// popup, the popup's order on the frame timers, the category request, and the two Steam description files.
#include "ui/character/achievements.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/frame_timer.h"
#include "core/log.h"
#include "gui/glyph.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tests/windows_fixture.h"
#include "net/messages/tests/recording_buffer.h"
#include "platform/os/temp_dir.h"
#include "tools/test_server.h"

namespace {

using zxtest::MessageBuilder;

// Drives a real achievements window with hand-built server messages and checks its entries, rows,
// texts, popup and exported files. The fixture replaces the window's outgoing links with lambdas
// that append a line to one shared list of strings, so a test reads category requests and movie
// calls back in the order they were made. Definition builds a record, Handle delivers a message to
// the window, and the test then looks at the window's state or at that list. Definitions normally
// come first, since criteria for an unknown id are dropped. Time moves only when a test advances
// the frame timers.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// Appends one whole record in the order the window reads it and returns the builder, so the call
// can stand inside Handle. The fixed 3 is the icon number, which comes back as the third argument
// of AddAchievement and in "icon3.jpg".
MessageBuilder& Definition(MessageBuilder& m, int32_t id, const char* name, uint8_t category, int32_t goal,
                           uint16_t points, uint8_t level = 0) {
    return m.I32(id).Str(name).I32(3).U8(category).U8(0).U8(level).I32(goal).U16(points);
}

class AchievementsTest : public gwtest::WindowTest {
protected:
    // The base set-up runs first because it provides the desktop the window is created on. The
    // links are installed before Create, since building the window already makes calls through
    // them.
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        logLevel_ = LogGetLevel();
        LogSetLevel(0);
        AddBitmap("achievement_bkgd", 300, 100);
        Calls().clear();
        AchievementsLinks& l = AchievementsWnd::Links();
        l.sendCategoryRequest = [](uint8_t code) { Calls().push_back("2324 " + std::to_string(code)); };
        // The movie is an invented non-null address. It must not be dereferenced, which holds here
        // because the invoke link ignores it and just records path and arguments.
        l.hudMovie = [] { return reinterpret_cast<FlashMovie*>(1); };
        l.invoke = [](FlashMovie*, const char* path, const char* arguments) {
            Calls().push_back(std::string(path) + "(" + arguments + ")");
        };
        w = new AchievementsWnd;
        ASSERT_TRUE(AchievementsWnd::Create(w, nullptr, desktop_));
        // Creating the window shows the first tab, which sends its category request. Clearing
        // again lets each test start from an empty list, so that Calls()[0] is the first call the
        // test itself caused.
        Calls().clear();
    }
    // Timers and links are shared by all tests in the process, so both are reset here; otherwise a
    // popup timer or a recording lambda would reach into the next test.
    void TearDown() override {
        FrameTimer::ReleaseAll();
        AchievementsWnd::Links() = AchievementsLinks{};
        LogSetLevel(logLevel_);
        gwtest::WindowTest::TearDown();
    }
    // The message passes through a real buffer, so the window's own reading of fields and of cut
    // records is tested. A failed load leaves just this helper, not the calling test.
    void Handle(int number, const MessageBuilder& m) {
        msgtest::RecordingBuffer buffer;
        ASSERT_TRUE(buffer.Load(number, m.Data()));
        w->OnMessage(number, &buffer);
    }
    // Takes the category, which starts at 1, and not the tab index, which starts at 0.
    int Rows(int category) { return ListBox::GetRowCount(w->Page(category)->list); }

    AchievementsWnd* w = nullptr;
    int logLevel_ = 0;
};

TEST_F(AchievementsTest, GoalsAreShortenedFromTenThousand) {
    struct Row {
        int32_t progress, goal;
        // The goal is cut, not rounded: 999999 gives 999K and not 1M. 9999 is the last goal
        // written in full, and the progress is not shortened.
        const char* text;
    } const rows[] = {{5, 25000, "5 / 25K"}, {0, 3000000, "0 / 3M"}, {12, 9999, "12 / 9999"},
                      {1, 10000, "1 / 10K"}, {2, 999999, "2 / 999K"}, {-1, 1, "-1 / 1"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(AchievementsWnd::ProgressText(r.progress, r.goal), r.text);
    }
}

TEST_F(AchievementsTest, DefinitionsAreReadWhileWholeAndGoToTheirTabs) {
    MessageBuilder m;
    Definition(m, 1, "Smith", 1, 25000, 10);
    Definition(m, 2, "Walker", 2, 0, 5);
    Definition(m, 3, "Odd", 9, 0, 5);  // outside 1-5: the first tab
    m.I32(4).Str("Cut").I32(3).U8(1);   // cut: ends the list
    Handle(2317, m);
    // The fourth record ends after its category byte, so goal and points are absent and no entry
    // with id 4 is made; the three before it stay.
    EXPECT_EQ(w->entries.size(), 3u);
    EXPECT_EQ(w->Find(3)->category, 1);
    // Smith and Odd: the category 9 of the third record was stored as 1, so its row joins the
    // first tab.
    EXPECT_EQ(Rows(1), 2);
    EXPECT_EQ(Rows(2), 1);
    ASSERT_NE(w->Find(1)->progressText, nullptr);
    EXPECT_STREQ(String::GetText(w->Find(1)->progressText), "0 / 25K");
    // A goal of 0 means there is nothing to count towards, so the row gets no bar.
    EXPECT_EQ(w->Find(2)->progressBar, nullptr);
    EXPECT_EQ(Calls()[0], "_root.AddAchievement(1, Smith, 3, 25000)");
    // A progress record, then a redefinition keeps the progress.
    Handle(2318, MessageBuilder().I32(1).I32(0x2).I32(700));
    EXPECT_STREQ(String::GetText(w->Find(1)->progressText), "700 / 25K");
    EXPECT_EQ(Calls().back(), "_root.UpdateAchievement(1, 700)");
    MessageBuilder again;
    Handle(2317, Definition(again, 1, "Smith", 1, 3000000, 10));
    EXPECT_EQ(w->Find(1)->progress, 700);
    // The redefinition updates the existing row; a second row for id 1 would make this 3.
    EXPECT_EQ(Rows(1), 2);
    EXPECT_STREQ(String::GetText(w->Find(1)->progressText), "700 / 3M");
}

TEST_F(AchievementsTest, CriteriaForKnownIdsOnlyAndUnknownProgressMakesAnEmptyEntry) {
    MessageBuilder m;
    // The unknown id stands first on purpose: its texts must still be read up to the -1, or the
    // record of id 1 behind it would be read from the wrong place.
    Handle(2317, Definition(m, 1, "Smith", 1, 0, 10));
    // A marker that is not 0 with an empty text takes the name; -1 ends the criteria; id 9 is unknown.
    Handle(2324, MessageBuilder().I32(9).Str("Nobody").I32(-1).I32(1).Str("Forge things").I32(0).Str("Anvil").I32(1)
                     .Str("").I32(-1));
    AchievementEntry* e = w->Find(1);
    EXPECT_STREQ(e->criteria[0], "Forge things");
    EXPECT_STREQ(e->criteria[1], "Anvil");
    EXPECT_STREQ(e->criteria[2], "Smith");
    EXPECT_STREQ(e->criteria[3], "");
    EXPECT_EQ(w->Find(9), nullptr);
    // Unlike criteria, progress for an unknown id is kept. The entry has no row until a definition
    // says which tab it belongs to.
    Handle(2318, MessageBuilder().I32(9).I32(0).I32(4));
    ASSERT_NE(w->Find(9), nullptr);
    EXPECT_EQ(w->Find(9)->progress, 4);
    EXPECT_EQ(w->Find(9)->row, nullptr);
}

TEST_F(AchievementsTest, CriteriaCentreOnTheLongestTextAndWrappedTextsPushTheLinesBelow) {
    MessageBuilder m;
    Definition(m, 1, "Smith", 1, 0, 10);
    Definition(m, 2, "Walker", 1, 0, 10);
    Handle(2317, m);
    std::string longText;
    // 200 characters, more than an entry keeps and enough to wrap at a width of 400.
    for (int i = 0; i < 40; ++i)
        longText += "walk ";
    Handle(2324, MessageBuilder().I32(1).Str("Forge things").I32(0).Str("Anvil").I32(0)
                     .Str("Forge a great two-handed sword").I32(-1)
                     .I32(2).Str("Walk").I32(0).Str(longText.c_str()).I32(0).Str("Rest").I32(-1));
    // Widths and line counts as a lone string of the rows' font, 400 wide and wrapped, measures them.
    auto measure = [&](const char* text, int32_t* lines) {
        Glyph* probe = Glyph::FindChildById(w->Find(1)->row, 10);
        Glyph* s = CreateControl(w->client, StringClassId, 400, 32, 0, 0, 99, text, "none", nullptr);
        String::SetFont(s, String::Data(probe)->font);
        String::SetWordWrap(s, 1);
        String::Layout(s, 400, 0);
        const int32_t width = String::GetTextWidth(s);
        if (lines)
            *lines = String::GetLineCount(s);
        // The probe is removed each time, so no glyph with id 99 stays behind in the window.
        Glyph::Free(s);
        return width;
    };
    const int32_t widest = measure("Forge a great two-handed sword", nullptr);
    // These two guard the test itself: the last criterion must really be the widest, and it must
    // stay under the 400 limit, or the centring below would pass for the wrong reason.
    ASSERT_GT(widest, measure("Anvil", nullptr));
    ASSERT_LT(widest, 400);
    Glyph* row = w->Find(1)->row;
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        // All criteria share one left edge, taken from the widest text: at a width of 180 the
        // texts start at 310 - 90 = 220 and the glyphs beside them at 202. The lines are 16 apart,
        // at y 40 and 56.
        EXPECT_EQ(Glyph::FindChildById(row, 10 + i)->x, 310 - widest / 2);
        EXPECT_EQ(Glyph::FindChildById(row, 20 + i)->x, 292 - widest / 2);
        EXPECT_EQ(Glyph::FindChildById(row, 10 + i)->y, 24 + 16 * i);
    }
    EXPECT_EQ(Glyph::FindChildById(row, 10)->x, 102);  // the description keeps its place
    EXPECT_EQ(w->Find(1)->laidOut, 1);
    // A text wrapped over several lines pushes the next criterion down 16 pixels a line; the widest is the line.
    int32_t lines = 0;
    measure(w->Find(2)->criteria[1], &lines);  // the text as kept (99 characters)
    // With a single line the expected positions would equal the unwrapped ones and prove nothing.
    ASSERT_GE(lines, 2);
    row = w->Find(2)->row;
    EXPECT_EQ(Glyph::FindChildById(row, 11)->y, 40);
    // With two lines the next criterion is at 40 + 32 = 72, and the glyph beside it moves along.
    EXPECT_EQ(Glyph::FindChildById(row, 12)->y, 40 + 16 * lines);
    EXPECT_EQ(Glyph::FindChildById(row, 22)->y, 40 + 16 * lines);
    // A wrapped text counts with the full width of 400, half of which is 200, so even the short
    // "Rest" starts at 110.
    EXPECT_EQ(Glyph::FindChildById(row, 12)->x, 310 - 200);
}

TEST_F(AchievementsTest, PopupTakesTheSkinFontColourAndShowsBoldPointsAndTheLevel) {
    // The bitmap's number matches the entry's level of 2 set below, which is what lets the badge
    // show.
    AddBitmap("level02", 48, 48);
    // The link is set before the popup is created: the last part of this test finds the colour
    // already settled after Create, with nothing queued.
    AchievementsWnd::Links().skinFontColour = [](uint32_t* colour) {
        *colour = 0x10AAFF;  // red in the low byte
        return true;
    };
    auto* popup = new AchievementPopup;
    ASSERT_TRUE(AchievementPopup::Create(popup, desktop_));
    AchievementEntry e;
    std::strcpy(e.name, "Smith");
    e.points = 25;
    e.level = 2;
    popup->Queue(&e);
    int32_t r = 0, g = 0, b = 0, a = 0;
    String::GetCharColor(popup->nameLabel, 0, &r, &g, &b, &a);
    EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{0xFF, 0xAA, 0x10}));
    String::GetCharColor(popup->pointsLabel, 0, &r, &g, &b, &a);
    EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{0xFF, 0xAA, 0x10}));
    EXPECT_STREQ(String::GetText(popup->pointsLabel), "25");
    EXPECT_NE(String::GetCharStyle(popup->pointsLabel, 0) & STR_BOLD, 0);
    EXPECT_EQ(String::GetCharStyle(popup->nameLabel, 0) & STR_BOLD, 0);
    EXPECT_TRUE(Glyph::IsVisible(popup->levelBadge));
    // The popup was handed the address of an entry on this test's stack, so both the queue and the
    // popup's own reference are dropped before the popup is deleted.
    popup->queue.clear();
    popup->Forget(&e);
    delete popup;
    // Without the skin's colour the texts are white.
    AchievementsWnd::Links().skinFontColour = nullptr;
    popup = new AchievementPopup;
    ASSERT_TRUE(AchievementPopup::Create(popup, desktop_));
    EXPECT_EQ(popup->fontColour, 0xFFFFFFu);
    delete popup;
}

TEST_F(AchievementsTest, CompletionBeforeTheFirstClearShowsNoPopup) {
    MessageBuilder m;
    Definition(m, 1, "Smith", 1, 100, 10);
    Definition(m, 2, "Walker", 1, 0, 5);
    Handle(2317, m);
    // The date arrives as day, month, year (14, 3, 2025) and is shown month first with two digits:
    // "03 / 14 / 2025". It takes the place of the progress text, and the bar is removed.
    Handle(2318, MessageBuilder().I32(1).I32(1).U8(14).U8(3).U16(2025));
    // Only the completed entry's 10 points count; Walker's 5 do not.
    EXPECT_EQ(w->score, 10);
    EXPECT_TRUE(w->Find(1)->Completed());
    EXPECT_EQ(w->Find(1)->progressBar, nullptr);
    EXPECT_FALSE(GameWindow::IsVisible(w->popup));
    EXPECT_EQ(Calls().back(), "_root.CompleteAchievement(1)");
    EXPECT_STREQ(String::GetText(w->scoreLabel), "Achievement Score: 10");
    EXPECT_STREQ(String::GetText(w->Find(1)->progressText), "03 / 14 / 2025");
}

TEST_F(AchievementsTest, CompletionsAfterTheClearPopUpFiveSecondsEachInOrder) {
    // The empty message 2325 is the clear that allows popups. Without it, the completions below
    // would be counted silently, as in the previous test.
    Handle(2325, MessageBuilder());
    MessageBuilder m;
    Definition(m, 1, "Smith", 1, 0, 10);
    Definition(m, 2, "Walker", 2, 0, 5);
    Definition(m, 3, "Zealot", 1, 0, 1);
    Handle(2317, m);
    // One message completes id 3 and then id 1. The popups follow this order of arrival, not the
    // order of ids or names, so Zealot is shown before Smith.
    Handle(2318, MessageBuilder().I32(3).I32(1).U8(1).U8(1).U16(2026).I32(1).I32(1).U8(2).U8(1).U16(2026));
    AchievementPopup* popup = w->popup;
    ASSERT_TRUE(GameWindow::IsVisible(popup));
    EXPECT_STREQ(String::GetText(popup->nameLabel), "Zealot");
    // Both completions are scored at once, 1 + 10, although Smith's popup is still waiting.
    EXPECT_EQ(w->score, 11);
    // Completed rows go below open ones, by name.
    auto rowEntry = [&](int index) {
        return static_cast<AchievementEntry*>(Glyph::GetUserC(ListBox::GetFirstCell(w->Page(1)->list, index)));
    };
    // Both rows of this tab are complete, so the name decides: Smith stands above Zealot, the
    // reverse of the order they were completed in.
    EXPECT_EQ(rowEntry(0)->id, 1);
    EXPECT_EQ(rowEntry(1)->id, 3);
    // 4.9 seconds leave the first popup up, and another 0.2 take it past five.
    FrameTimer::UpdateAll(4.9f);
    EXPECT_STREQ(String::GetText(popup->nameLabel), "Zealot");
    FrameTimer::UpdateAll(0.2f);
    EXPECT_STREQ(String::GetText(popup->nameLabel), "Smith");
    EXPECT_STREQ(String::GetText(popup->pointsLabel), "10");
    // This one arrives while Smith is showing, so it waits its turn instead of replacing it. Once
    // it has had its own five seconds the queue is empty and the popup hides.
    Handle(2318, MessageBuilder().I32(2).I32(1).U8(1).U8(1).U16(2026));
    FrameTimer::UpdateAll(5.1f);
    EXPECT_STREQ(String::GetText(popup->nameLabel), "Walker");
    FrameTimer::UpdateAll(5.1f);
    EXPECT_FALSE(GameWindow::IsVisible(popup));
}

TEST_F(AchievementsTest, EachTabAsksForItsCategoryOnce) {
    // Tab index 2 asks for category 3, the index plus one. Coming back to a tab sends nothing, as
    // its page remembers the request.
    TabGroup::Select(&w->tabs, 2);
    TabGroup::Select(&w->tabs, 2);
    TabGroup::Select(&w->tabs, 0);
    TabGroup::Select(&w->tabs, 2);
    // The first tab was shown when the window was built.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"2324 3"}));
    EXPECT_EQ(w->Page(1)->requested, 1);
}

TEST_F(AchievementsTest, StatsVdfFollowsTheTemplateWithEscapedTexts) {
    MessageBuilder m;
    Handle(2317, Definition(m, 5, "Say \"hi\" \\o/", 1, 10, 1));
    Handle(2324, MessageBuilder().I32(5).Str("Do it").I32(-1));
    // The stat and the achievement block draw their keys from one count: the stat takes "1" and
    // the block "2". The goal of 10 appears both as the stat's max and as max_val, and quotes and
    // backslashes in the name each gain a backslash.
    const std::string expected =
        "\"40000\"\n{\n\t\"stats\"\n\t{\n"
        "\t\t\"1\"\n\t\t{\n\t\t\t\"type\"\t\"INT\"\n\t\t\t\"name\"\t\"stat_5\"\n\t\t\t\"incrementonly\"\t\"0\"\n"
        "\t\t\t\"min\"\t\"0\"\n\t\t\t\"max\"\t\"10\"\n\t\t}\n"
        "\t\t\"2\"\n\t\t{\n\t\t\t\"bits\"\n\t\t\t{\n"
        "\t\t\t\t\"0\"\n\t\t\t\t{\n\t\t\t\t\t\"name\"\t\"ACHIEVEMENT_5\"\n\t\t\t\t\t\"display\"\n\t\t\t\t\t{\n\n"
        "\t\t\t\t\t\t\"name\"\n\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"english\"\t\"Say \\\"hi\\\" \\\\o/\"\n"
        "\t\t\t\t\t\t\t\"token\"\t\"ACHIEVEMENT_5_NAME\"\n\t\t\t\t\t\t}\n"
        "\t\t\t\t\t\t\"desc\"\n\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"english\"\t\"Do it\"\n"
        "\t\t\t\t\t\t\t\"token\"\t\"ACHIEVEMENT_5_DESC\"\n\t\t\t\t\t\t}\n"
        "\t\t\t\t\t\t\"hidden\"\t\"0\"\n\t\t\t\t\t\t\"icon_gray\"\t\"gray3.jpg\"\n\t\t\t\t\t\t\"icon\"\t\"icon3.jpg\"\n"
        "\t\t\t\t\t}\n"
        "\t\t\t\t\t\"progress\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"min_val\"\t\"0\"\n\t\t\t\t\t\t\"max_val\"\t\"10\"\n"
        "\t\t\t\t\t\t\"value\"\n\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"operation\"\t\"statvalue\"\n"
        "\t\t\t\t\t\t\t\"operand1\"\t\"stat_5\"\n\t\t\t\t\t\t}\n\t\t\t\t\t}\n"
        "\t\t\t\t}\n"
        "\t\t\t}\n\t\t\t\"type\"\t\"ACHIEVEMENTS\"\n\t\t}\n"
        "\t}\n\t\"version\"\t\"6\"\n}\n";
    EXPECT_EQ(w->StatsVdfText(), expected);
}

TEST_F(AchievementsTest, ThirtyThreeAchievementsMakeTwoBlocksAndAnEmptyListStillCloses) {
    const std::string kClose = "\t\t\t}\n\t\t\t\"type\"\t\"ACHIEVEMENTS\"\n\t\t}\n";
    // The search resumes one character after each hit, so a part that occurs several times is
    // counted each time.
    auto count = [](const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    // Empty: no block opened, the closing lines still written.
    EXPECT_EQ(w->StatsVdfText(), "\"40000\"\n{\n\t\"stats\"\n\t{\n" + kClose + "\t}\n\t\"version\"\t\"6\"\n}\n");
    // 32 of category 2 (ids 1..32) and one of category 1 (id 100): category 1 comes first and takes bit 0, the
    // 32nd bit closes the first block, and the last one opens a second.
    MessageBuilder m;
    // The goals are 0, so no stat takes a key and the second block is numbered "2". Id 100 gets
    // bit 0, ids 1 to 31 get bits 1 to 31, and id 32 starts again at bit 0 in the second block.
    for (int32_t id = 1; id <= 32; ++id)
        Definition(m, id, "A", 2, 0, 1);
    Definition(m, 100, "B", 1, 0, 1);
    Handle(2317, m);
    const std::string text = w->StatsVdfText();
    EXPECT_EQ(count(text, kClose), 2);
    EXPECT_EQ(count(text, "\t\t\t\"bits\"\n"), 2);
    EXPECT_NE(text.find("\t\t\t\t\"0\"\n\t\t\t\t{\n\t\t\t\t\t\"name\"\t\"ACHIEVEMENT_100\"\n"), std::string::npos);
    EXPECT_NE(text.find("\t\t\t\t\"1\"\n\t\t\t\t{\n\t\t\t\t\t\"name\"\t\"ACHIEVEMENT_1\"\n"), std::string::npos);
    EXPECT_NE(text.find("\t\t\"2\"\n\t\t{\n\t\t\t\"bits\"\n\t\t\t{\n\t\t\t\t\"0\"\n\t\t\t\t{\n\t\t\t\t\t\"name\"\t"
                        "\"ACHIEVEMENT_32\"\n"),
              std::string::npos);
    // Exactly 32 close their block once; nothing more is written after it.
    AchievementsWnd fresh;
    for (int32_t id = 1; id <= 32; ++id)
        fresh.entries[id].id = id, fresh.entries[id].category = 2;
    EXPECT_EQ(count(fresh.StatsVdfText(), kClose), 1);
}

TEST_F(AchievementsTest, StatsTextReplacesTheEntriesAndTheExportWritesTheFile) {
    MessageBuilder m;
    Handle(2317, Definition(m, 1, "Smith", 1, 0, 10));
    os::TempDir dir{"zx_achievements"};
    const std::string txt = std::string(dir.path()) + "/stats.txt", vdf = std::string(dir.path()) + "/stats.vdf";
    FILE* f = std::fopen(txt.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The fields are id, name, description, icon, category, level and goal. One line ends in CR LF
    // and the other in LF, and the binary mode keeps them so; the goal before the CR must still
    // read as 1609.
    std::fputs("7#First Steps#Walk a mile#12#2#3#1609\r\n8#Tourist#See it all#13#5#0#0\n", f);
    // Closing the file writes the buffered text out, so the window can read it.
    std::fclose(f);
    ASSERT_TRUE(w->ReadStatsText(txt.c_str()));
    ASSERT_EQ(w->entries.size(), 2u);
    // The entry from the message is gone along with its row: the file replaces the set and does
    // not add to it.
    EXPECT_EQ(w->Find(1), nullptr);
    EXPECT_EQ(Rows(1), 0);
    const AchievementEntry* e = w->Find(7);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "First Steps");
    EXPECT_STREQ(e->criteria[0], "Walk a mile");
    EXPECT_EQ(e->icon, 12);
    EXPECT_EQ(e->category, 2);
    EXPECT_EQ(e->level, 3);
    EXPECT_EQ(e->goal, 1609);
    EXPECT_EQ(w->Find(8)->goal, 0);
    // A missing file keeps the entries.
    EXPECT_FALSE(w->ReadStatsText((std::string(dir.path()) + "/none.txt").c_str()));
    EXPECT_EQ(w->entries.size(), 2u);
    ASSERT_TRUE(w->WriteStatsVdf(vdf.c_str()));
    f = std::fopen(vdf.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Room for 4096 bytes, so the comparison holds while the export of these two entries is
    // shorter. Reading in binary mode keeps line ends as written.
    std::string written(4096, '\0');
    written.resize(std::fread(written.data(), 1, written.size(), f));
    std::fclose(f);
    EXPECT_EQ(written, w->StatsVdfText());
}

TEST_F(AchievementsTest, HudListInIdOrderThenDone) {
    MessageBuilder m;
    Definition(m, 2, "Walker", 2, 50, 5);
    Definition(m, 1, "Smith", 1, 0, 10);
    Handle(2317, m);
    // Id 2 gets a progress of 7 and id 1 is completed, so the list below shows both kinds of
    // state.
    Handle(2318, MessageBuilder().I32(2).I32(0).I32(7).I32(1).I32(1).U8(1).U8(1).U16(2026));
    // The messages above already made movie calls of their own; clearing leaves just those of
    // SendToMovie.
    Calls().clear();
    w->SendToMovie(reinterpret_cast<FlashMovie*>(1));
    // Each entry is added before its state is sent, and the single AchievementsDone comes last. Id
    // 1 goes first although it was defined second.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"_root.AddAchievement(1, Smith, 3, 0)", "_root.CompleteAchievement(1)",
                                                 "_root.AddAchievement(2, Walker, 3, 50)",
                                                 "_root.UpdateAchievement(2, 7)", "_root.AchievementsDone()"}));
}

}  // namespace
