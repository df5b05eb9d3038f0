// Calendar: month lengths and paging, the grid of a month (leading and trailing days, six rows, today's outline),
// picking white and grey days, and confirming a date with message 87, in a fixed time zone on a stepped clock.
#include "gui/widgets/calendar.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tests/skin_fixture.h"

namespace {

TEST(CalendarDates, DaysInMonthFollowsTheGregorianRule) {
    struct Case {
        int month, year, days;
    };
    const Case cases[] = {{1, 2024, 29}, {1, 2100, 28}, {1, 2000, 29},  {1, 2023, 28},
                          {0, 2023, 31}, {3, 2023, 30}, {10, 2023, 30}, {11, 2023, 31}};
    for (const Case& c : cases)
        EXPECT_EQ(Calendar::DaysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
}

TEST(CalendarDates, PagingCarriesTheYearAndTitlesUseFixedNames) {
    int m = 0, y = 2024;
    Calendar::PrevMonth(&m, &y);
    EXPECT_EQ(std::vector<int>({m, y}), std::vector<int>({11, 2023}));
    Calendar::NextMonth(&m, &y);
    EXPECT_EQ(std::vector<int>({m, y}), std::vector<int>({0, 2024}));
    Calendar::PrevMonth(nullptr, &y);
    EXPECT_EQ(y, 2024);
    char title[32];
    Calendar::FormatTitle(title, sizeof title, 8, 2026);
    EXPECT_STREQ(title, "September 2026");
}

// 10 March 2025, 15:30:00 UTC, a Monday; 1 March 2025 is a Saturday.
constexpr int64_t kNow = 1741620600;

class CalendarTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        savedTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        wtest::SkinTest::SetUp();
        // The fixture's counter stands at 1 s, and the wall clock moves with it.
        clock_.SetUtcFileTime(uint64_t(kNow - 1 + 11644473600ll) * 10000000ull);
        GlyphClass::SetDefaultSkin(skin_);
        MakeDesktop();
        target_ = Make(desktop_, 0, 0, 10, 10);
        calendar_ = New(CalendarClassId, desktop_, 100, 100, 200, 246);
        Calendar::SetCurrent(calendar_);
        Calendar::SetNotifyTarget(target_);
        d_ = Calendar::Data(calendar_);
        ASSERT_NE(d_, nullptr);
        guitest::Sends().clear();
    }
    void TearDown() override {
        Calendar::SetCurrent(nullptr);
        GlyphClass::SetDefaultSkin(nullptr);
        wtest::SkinTest::TearDown();
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string Day(int col, int row) {
        Glyph* cell = GridView::GetCell(d_->grid, col, row);
        return String::GetText(Glyph::GetChild(cell, 0));
    }
    uint32_t Flags(int col, int row) { return Cell::Data(GridView::GetCell(d_->grid, col, row))->cellFlags; }
    std::string Title() {
        char text[64] = {};
        Edit::GetText(d_->title, text, sizeof text);
        return text;
    }
    void PressCell(int col, int row, int code = GM_BUTTON_DOWN) {
        Glyph* cell = GridView::GetCell(d_->grid, col, row);
        GlyphMessage m =
            MakeMessage(code, 0, cell->absX + cell->scrollX + 5, cell->absY + cell->scrollY + 5, 0, 0, 0, 1);
        Glyph::SendMessage(calendar_, &m);
    }
    void Click(Glyph* button) {
        GlyphMessage m = MakeMessage(GM_CLICKED, 0, GlyphArg(button));
        Glyph::SendMessage(calendar_, &m);
    }
    std::vector<int> Notified() { return guitest::CodesOf(target_, {GM_DATE_CHOSEN}); }

    std::string savedTz_;
    bool hadTz_ = false;
    Glyph* calendar_ = nullptr;
    Glyph* target_ = nullptr;
    CalendarData* d_ = nullptr;
};

TEST_F(CalendarTest, TheCurrentMonthWithTodayOutlinedAndSelected) {
    EXPECT_EQ(Title(), "March 2025");
    EXPECT_EQ(std::vector<int>({d_->month, d_->year, d_->today, d_->selectedDay}), std::vector<int>({2, 2025, 10, 10}));
    EXPECT_EQ(Day(0, 0), "S");
    EXPECT_EQ(Flags(0, 0) & CELL_SELECTED, CELL_SELECTED);
    // Day 1 on Saturday: six empty leading cells, and 31 days need the sixth row.
    EXPECT_EQ(Day(5, 1), "");
    EXPECT_EQ(Day(6, 1), "1");
    EXPECT_EQ(Day(1, 6), "31");
    EXPECT_EQ(Day(2, 6), "");
    // The 10th is Monday of the third row: outlined (today) and selected.
    EXPECT_EQ(Day(1, 3), "10");
    EXPECT_EQ(GridView::GetCurrentCell(d_->grid), GridView::GetCell(d_->grid, 1, 3));
    EXPECT_EQ(Flags(1, 3) & (CELL_SELECTED | CELL_CURRENTABLE), CELL_SELECTED | CELL_CURRENTABLE);
    // September 2024 starts on a Sunday: no leading cell.
    Calendar::SetMonthYear(calendar_, 8, 2024);
    EXPECT_EQ(Day(0, 1), "1");
    EXPECT_EQ(GridView::GetCurrentCell(d_->grid), nullptr);  // today only in the current month
}

TEST_F(CalendarTest, PagingAcrossTheYearAndGreyDays) {
    Calendar::SetMonthYear(calendar_, 0, 2025);
    Click(d_->prevButton);
    EXPECT_EQ(Title(), "December 2024");
    Click(d_->nextButton);
    Click(d_->nextButton);
    EXPECT_EQ(Title(), "February 2025");
    // Without option 0x10 the neighbouring days are empty and grey cells do not react.
    EXPECT_EQ(Day(0, 1), "");
    Calendar::ShowAdjacentDays();
    // February 2025 starts on Saturday: January 26..31 lead, grey and inactive.
    EXPECT_EQ(Day(0, 1), "26");
    EXPECT_EQ(Flags(0, 1) & CELL_HOVERABLE, 0u);
    PressCell(0, 1);
    EXPECT_EQ(Title(), "February 2025");
    Calendar::SetAdjacentDaysActive(calendar_, 1);
    EXPECT_EQ(Flags(0, 1) & CELL_HOVERABLE, CELL_HOVERABLE);
    PressCell(5, 1);  // grey 31: the month before
    EXPECT_EQ(Title(), "January 2025");
    EXPECT_EQ(d_->selectedDay, 31);
    // January 2025 ends on Friday the 31st (row 5): the trailing 1, 2, ... follow; a grey 8 pages forward.
    EXPECT_EQ(Day(6, 5), "1");
    EXPECT_EQ(Day(6, 6), "8");
    PressCell(6, 6);
    EXPECT_EQ(Title(), "February 2025");
    EXPECT_EQ(d_->selectedDay, 8);
    EXPECT_TRUE(Notified().empty());
}

TEST_F(CalendarTest, OkConfirmsTheShownDayClampedToTheMonthAndCancelRestoresIt) {
    Calendar::SetMonthYear(calendar_, 0, 2025);
    PressCell(5, 5);  // white 31 January
    EXPECT_EQ(d_->selectedDay, 31);
    Click(d_->nextButton);  // February 2025, still day 31 selected
    Click(d_->okButton);
    // 28 February 2025 at the current time of day, not 3 March.
    EXPECT_EQ(Calendar::GetTime(), int64_t(1740756600));
    EXPECT_EQ(Notified(), std::vector<int>{GM_DATE_CHOSEN});
    EXPECT_FALSE(Glyph::TestFlag(calendar_, GF_SHOWN));
    // Paging away and cancelling shows the confirmed month again; the time stays.
    Glyph::Show(calendar_, 1);
    Click(d_->nextButton);
    Click(d_->nextButton);
    EXPECT_EQ(Title(), "April 2025");
    Click(d_->cancelButton);
    EXPECT_EQ(Title(), "February 2025");
    EXPECT_EQ(Calendar::GetTime(), int64_t(1740756600));
    // A double press on a white day confirms it at once.
    Glyph::Show(calendar_, 1);
    PressCell(1, 2, GM_DOUBLE_CLICK);  // Monday 3 February
    EXPECT_EQ(Calendar::GetTime(), int64_t(1740756600 - 25 * 86400));
    // Before 1970 the conversion gives no date: -1, and 87 is still sent.
    Calendar::SetMonthYear(calendar_, 5, 1960);
    Click(d_->okButton);
    EXPECT_EQ(Calendar::GetTime(), -1);
    EXPECT_EQ(Notified().size(), 3u);
    // A freed calendar leaves the slot empty.
    Glyph::Free(calendar_);
    EXPECT_EQ(Calendar::GetCurrent(), nullptr);
    EXPECT_EQ(Calendar::GetTime(), -1);
}

}  // namespace
