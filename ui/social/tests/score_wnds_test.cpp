// The blood-sports score windows on the headless desktop with a stepped UI clock and recorded tints: the Player Score
// board's sides, rows, cells, tints, clamps and deathmatch questions, and the scoreboard's clock, flag steps,
// objective texts and deathmatch ranks.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "gui/glyph.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/tests/windows_fixture.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/test_server.h"
#include "ui/social/score_wnds.h"

namespace {

using zxtest::MessageBuilder;

constexpr uint32_t kRed = 0x002C38C4u, kBlue = 0x00E5812Du;

struct Recorded {
    std::vector<std::pair<std::string, uint32_t>> tints;
    std::vector<uint32_t> playerTints;
    double ms = 0;
    PlayerScoreWnd* score = nullptr;
};
Recorded* g = nullptr;

MessageBuilder& Cell(MessageBuilder& m, const std::string& name, int32_t score) {
    return m.U8(2).Str(name).U8(1).I32(score);
}

class ScoreTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        level_ = LogGetLevel();
        LogSetLevel(0);
        rec_ = std::make_unique<Recorded>();
        g = rec_.get();
        ScoreServices& s = ScoreLinks();
        s = ScoreServices{};
        s.playerName = [] { return "Ranger"; };
        s.tintCharacter = [](const char* name, uint32_t colour) { g->tints.push_back({name, colour}); };
        s.tintPlayer = [](uint32_t colour) { g->playerTints.push_back(colour); };
        s.uiClockMs = [] { return g->ms; };
        s.stainStart = [] { return 0u; };
        s.playerScore = [] { return g->score; };
        score = new PlayerScoreWnd;
        ASSERT_TRUE(score->Build(desktop_, nullptr));
        g->score = score;
        board = new EventScoreWnd;
        ASSERT_TRUE(board->Build(desktop_, nullptr));
    }
    void TearDown() override {
        ScoreLinks() = ScoreServices{};
        gwtest::WindowTest::TearDown();
        g = nullptr;
        LogSetLevel(level_);
    }
    bool ToScore(int sub, const MessageBuilder& m) {
        msgtest::RecordingBuffer in(1 << 12);
        return in.Load(2312, m.Data()) && score->OnMessage(sub, &in, 11, 22);
    }
    bool ToBoard(int sub, const MessageBuilder& m) {
        msgtest::RecordingBuffer in(1 << 12);
        return in.Load(2312, m.Data()) && board->OnMessage(sub, &in);
    }
    // A board of the sides (colour, name) with the columns Name (200 wide), Kills and Score, sorted by score
    // downwards.
    void Board(const std::vector<std::pair<uint32_t, const char*>>& sides, int32_t nameWidth = 200) {
        MessageBuilder m;
        m.U8(uint8_t(sides.size())).U8(2);
        for (const auto& [colour, name] : sides)
            m.U32(colour).Str(name);
        m.Str("Name").I32(nameWidth).Str("Score").I32(100).U8(1).U8(2);
        ASSERT_TRUE(ToScore(2, m));
    }
    void Rows(uint8_t side, const std::vector<std::pair<std::string, int32_t>>& rows) {
        MessageBuilder m;
        m.U8(side).U8(uint8_t(rows.size()));
        for (const auto& [name, value] : rows)
            Cell(m, name, value);
        ASSERT_TRUE(ToScore(3, m));
    }

    PlayerScoreWnd* score = nullptr;
    EventScoreWnd* board = nullptr;

private:
    std::unique_ptr<Recorded> rec_;
    int level_ = 0;
};

TEST_F(ScoreTest, OneSideTintsNobodyAndAnswersItsColour) {
    Board({{kRed, "Everyone"}});
    Rows(1, {{"Hound", 3}, {"Ranger", 5}});
    EXPECT_TRUE(g->tints.empty());
    EXPECT_TRUE(g->playerTints.empty() || g->playerTints == std::vector<uint32_t>{0});
    EXPECT_EQ(score->GetTeamColorOf(nullptr), kRed);
    EXPECT_EQ(score->GetTeamColorOf("Hound"), 0u);
    // Sorted by score downwards: the player leads.
    EXPECT_TRUE(score->IsPlayerFirst());
    EXPECT_EQ(score->GetNameAt(1), "Hound");
    EXPECT_EQ(score->GetPlayerScore(), "5");
    EXPECT_EQ(score->GetPlayerRank(), 0);
    EXPECT_EQ(ListBox::GetRowCount(score->Sides()[0].list), 2);
    EXPECT_EQ(score->MatchValue(0), 11);
}

TEST_F(ScoreTest, TwoSidesTintTheirCharactersAndCellsUpdateByRowKey) {
    Board({{kRed, "Red"}, {kBlue, "Blue"}});
    Rows(1, {{"Ranger", 30}, {"Hound", 10}});
    Rows(2, {{"Warden", 25}});
    EXPECT_EQ(g->tints,
              (std::vector<std::pair<std::string, uint32_t>>{{"Hound", SideTint(kRed)}, {"Warden", SideTint(kBlue)}}));
    EXPECT_EQ(g->playerTints.back(), SideTint(kRed));
    EXPECT_EQ(score->GetTeamColorOf("warden"), kBlue);
    // An unknown row key changes nothing.
    ASSERT_TRUE(ToScore(4, MessageBuilder().U8(2).U8(1).U8(9).U8(1).I32(99)));
    EXPECT_EQ(score->Sides()[1].rows[0].cells[1], "25");
    ASSERT_TRUE(ToScore(4, MessageBuilder().U8(2).U8(1).U8(0).U8(1).I32(40)));
    EXPECT_EQ(score->Sides()[1].rows[0].cells[1], "40");
    // An emptied name hides the row and takes the tint away.
    g->tints.clear();
    ASSERT_TRUE(ToScore(4, MessageBuilder().U8(1).U8(0).U8(1).U8(2).Str("")));
    EXPECT_EQ(g->tints, (std::vector<std::pair<std::string, uint32_t>>{{"Hound", 0u}}));
    EXPECT_EQ(ListBox::GetRowCount(score->Sides()[0].list), 1);
    // A second board starts from scratch: the first board's characters lose their tints.
    g->tints.clear();
    Board({{kBlue, "Solo"}});
    EXPECT_EQ(g->tints.size(), 2u);  // the emptied row was untinted already
    for (const auto& [name, colour] : g->tints)
        EXPECT_EQ(colour, 0u) << name;
    EXPECT_EQ(score->Sides().size(), 1u);
    EXPECT_EQ(score->PlayerRow(), PlayerScoreWnd::kNoPlayerRow);
}

TEST_F(ScoreTest, ColumnWidthsStainsAndClampedSides) {
    Board({{kRed, "Red"}, {kBlue, "Blue"}}, 29);
    Glyph* list = score->Sides()[0].list;
    ASSERT_NE(list, nullptr);
    Glyph* reference = ListBox::Data(list) ? Glyph::Create(ListBoxClassId, nullptr) : nullptr;
    ASSERT_NE(reference, nullptr);
    ListBox::SetColumnCount(reference, 2);
    EXPECT_EQ(ListBox::GetColumnWidth(list, 1), 70);
    EXPECT_EQ(ListBox::GetColumnWidth(list, 0), ListBox::GetColumnWidth(reference, 0));
    Glyph::Free(reference);
    // The stains are shown (within the window, hidden until sub-kind 5 shows it).
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(score->Stain(i), nullptr);
        EXPECT_NE(score->Stain(i)->flags & GF_SHOWN, 0u);
    }
    // Spot 0 (the first stain, the generator answering 0) at the top right.
    EXPECT_EQ(score->Stain(0)->y, 0);
    EXPECT_EQ(score->Stain(0)->x, score->client->width - score->Stain(0)->width);
    // 255 sides in 700 pixels: each list keeps at least one row's height; the message holds what it holds.
    MessageBuilder m;
    m.U8(255).U8(1);
    for (int i = 0; i < 255; ++i)
        m.U32(kRed).Str("S");
    m.Str("Name").I32(100);
    ASSERT_TRUE(ToScore(2, m));
    ASSERT_EQ(score->Sides().size(), 255u);
    EXPECT_GE(score->Sides()[0].list->height, PlayerScoreWnd::kRowHeight);
    // A row count beyond the bytes present stops the message.
    ASSERT_TRUE(ToScore(3, MessageBuilder().U8(1).U8(200).U8(2).Str("A")));
    EXPECT_TRUE(score->Sides()[0].rows.empty());
    // The lowest width a message holds gives the narrowest column.
    Board({{kRed, "Red"}}, INT32_MIN);
    EXPECT_EQ(ListBox::GetColumnWidth(score->Sides()[0].list, 0), 10);
    score->Clear();
    EXPECT_FALSE(score->HasData());
    EXPECT_FALSE(GameWindow::IsVisible(score));
}

// A board's header is laid out with all its columns set: each title button where the widths before it end, and a
// board of one column, rows or none, has it span the list (as the list's rows make it).
TEST_F(ScoreTest, BoardHeadersStandWhereTheirColumnsAre) {
    Board({{kRed, "Red"}});
    Glyph* list = score->Sides()[0].list;
    ASSERT_NE(list, nullptr);
    const int32_t sizer = ListBox::GetSizerWidth(list);
    Glyph* name = ListBox::GetColumnButton(list, 0);
    Glyph* points = ListBox::GetColumnButton(list, 1);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(name->x, 0);
    EXPECT_EQ(name->width, ListBox::GetColumnWidth(list, 0));
    EXPECT_EQ(points->x, name->width + sizer);
    EXPECT_EQ(points->width, 70);
    EXPECT_EQ(ListBox::GetHeaderFiller(list)->x, points->x + points->width + sizer);

    MessageBuilder one;
    one.U8(1).U8(1).U32(kBlue).Str("Solo").Str("Name").I32(100);
    ASSERT_TRUE(ToScore(2, one));
    list = score->Sides()[0].list;
    ASSERT_EQ(ListBox::GetColumnCount(list), 1);
    EXPECT_EQ(ListBox::GetColumnWidth(list, 0), list->width);
    EXPECT_EQ(ListBox::GetColumnButton(list, 0)->width, list->width);
}

TEST_F(ScoreTest, ScoreboardClockCountsDownOnTheUiClock) {
    ASSERT_TRUE(ToBoard(6, MessageBuilder().U8(0)));
    EXPECT_TRUE(GameWindow::IsVisible(board));
    g->ms = 1000;
    ASSERT_TRUE(ToBoard(8, MessageBuilder().I32(90)));
    EXPECT_STREQ(String::GetText(board->Clock()), "01:30");
    g->ms = 1000 + 30600;
    board->Tick();
    EXPECT_STREQ(String::GetText(board->Clock()), "01:00");
    g->ms = 1000 + 30620;
    board->Tick();  // within 50 ms of the last step: nothing
    g->ms = 1000 + 31000;
    board->Tick();
    EXPECT_STREQ(String::GetText(board->Clock()), "00:59");
    // A countdown below zero shows nothing new.
    ASSERT_TRUE(ToBoard(8, MessageBuilder().I32(-1)));
    EXPECT_STREQ(String::GetText(board->Clock()), "00:59");
    board->Reset();
    EXPECT_EQ(board->Mode(), EventScoreWnd::kOff);
    EXPECT_FALSE(GameWindow::IsVisible(board));
}

TEST_F(ScoreTest, FlagsStepOnePointPer50Milliseconds) {
    g->ms = 5000;
    board->Tick();
    ASSERT_TRUE(ToBoard(6, MessageBuilder().U8(1)));
    ASSERT_TRUE(ToBoard(9, MessageBuilder().U8(100).U8(250).U8(7).U8(8)));
    EXPECT_EQ(board->TeamAt(0).extra, 7);
    int steps = 0;
    while (board->TeamAt(0).shown < 100 && steps < 1000) {
        g->ms += 50.01;
        board->Tick();
        ++steps;
        EXPECT_EQ(board->TeamAt(0).shown, std::min(steps, 100));
    }
    EXPECT_EQ(steps, 100);
    EXPECT_EQ(board->TeamAt(1).shown, 100);  // a target beyond the track stops at its end
    EXPECT_EQ(EventScoreWnd::FlagOffset(1), 2);
    EXPECT_EQ(EventScoreWnd::FlagOffset(50), 86);
    EXPECT_EQ(EventScoreWnd::FlagOffset(100), 171);
}

TEST_F(ScoreTest, ObjectiveTextsAndDeathmatchRanks) {
    ASSERT_TRUE(ToBoard(7, MessageBuilder().U8(9).U8(100).Str("Cap").U8(40)));
    EXPECT_EQ(board->ObjectiveText(), "Cap: 40%");
    EXPECT_EQ(board->StripOffset(), -160);
    ASSERT_TRUE(ToBoard(7, MessageBuilder().U8(1).U8(3).Str("Cap").U8(1)));
    ASSERT_TRUE(ToBoard(14, MessageBuilder().U8(2)));
    EXPECT_EQ(board->ObjectiveText(), "Cap: 2/3");
    ASSERT_TRUE(ToBoard(7, MessageBuilder().U8(1).U8(3).Str("").U8(1)));
    EXPECT_EQ(board->ObjectiveText(), "");

    Board({{kRed, "All"}});
    Rows(1, {{"Hound", 7}, {"Ranger", 7}, {"Pedlar", 2}});
    EventScoreWnd::DeathmatchRow rows[2];
    ASSERT_TRUE(board->DeathmatchRows(rows));
    // A tie for the lead: rank 1 on both rows, whichever leads.
    EXPECT_EQ(rows[0].rank, "1");
    EXPECT_EQ(rows[1].rank, "1");
    EXPECT_EQ(rows[0].score, "7");
    EXPECT_EQ(rows[1].score, "7");
    ASSERT_TRUE(ToScore(4, MessageBuilder().U8(1).U8(1).U8(2).U8(1).I32(9)));
    ASSERT_TRUE(board->DeathmatchRows(rows));
    EXPECT_EQ(rows[0].name, "Pedlar");
    EXPECT_EQ(rows[1].name, "Ranger");
    EXPECT_EQ(rows[1].rank, "3");
}

}  // namespace
