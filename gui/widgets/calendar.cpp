// Calendar: building the dialog, the month title and grid fill, paging, day picking by pointer, and confirming or
// cancelling a date.
#include "gui/widgets/calendar.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/wnd.h"
#include "platform/os/time_source.h"

namespace {

// Month names of the title, fixed so that the title reads the same whatever the process locale.
constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
// Index 0 is Sunday, as in tm_wday, so the column that FirstWeekday returns lies under the right
// letter.
constexpr const char* kWeekdayLetters[7] = {"S", "M", "T", "W", "T", "F", "S"};
// This is also a marker: PressDay reads a day's red value back and takes 96 for a day of a
// neighbouring month. It must stay different from the 255 of the month's own days.
constexpr int32_t kGrey = 96;
constexpr int32_t kTitleSize = 32;

enum : int32_t { kPrevId = 1, kNextId = 2, kOkId = 3, kCancelId = 4 };

// The calendar that the functions without a calendar argument work on.
Glyph* g_current = nullptr;

CalendarData* CurrentData() {
    return Calendar::Data(g_current);
}

// The current local date and time, through the client's time source.
std::tm NowLocal() {
    const uint64_t fileTime = os::UtcFileTime();
    // File time counts 100-nanosecond steps from 1601 and time_t counts seconds from 1970, which
    // lie 11644473600 seconds apart. A file time of 116444736000000000 therefore gives 0.
    const std::time_t now = std::time_t(int64_t(fileTime / 10000000ull) - 11644473600ll);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

// Local calendar time of a date and time of day; -1 when the conversion cannot represent it.
int64_t MakeLocal(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
    std::tm tm{};
    // tm_year counts from 1900, while month is already 0 to 11 as tm_mon wants it.
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime work out whether summer time applies on that date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // Times before 1970 are negative and also become -1, the value that stands for no date in the
    // calendar's data.
    return t < 0 ? -1 : int64_t(t);
}

// The caption goes to the label inside the button, and the id is what HandleMessage uses to tell
// the four buttons apart. Null is returned when the button cannot be made, and Init checks for it.
Glyph* AddButton(Glyph* client, const char* caption, int32_t id, int32_t x, int32_t y, int32_t w) {
    Glyph* b = View::CreateChild(ButtonClassId, client, x, y, w, 20);
    if (b) {
        Glyph::SetControlId(b, id);
        Glyph* label = Button::GetLabel(b);
        Edit::SetText(label, caption);
        Edit::SetAlignment(label, 3);
    }
    return b;
}

// A cell without data is passed over, and bit may combine several flags, as FillGrid does when it
// clears two at once.
void SetCellFlag(Glyph* cell, uint32_t bit, bool on) {
    if (CellData* c = Cell::Data(cell))
        c->cellFlags = on ? (c->cellFlags | bit) : (c->cellFlags & ~bit);
}

// The String in a cell, made when missing: fixed at the cell size, centred.
Glyph* CellString(Glyph* grid, int32_t column, int32_t row) {
    Glyph* cell = GridView::GetCell(grid, column, row);
    if (!cell)
        return nullptr;
    // Reusing the String lets every later refill write into the same glyphs without adding new
    // ones to the cell.
    for (int32_t i = 0; i < Glyph::GetChildCount(cell); ++i)
        if (Glyph* child = Glyph::GetChild(cell, i); Glyph::IsOfClass(StringClassId, child))
            return child;
    Glyph* s = Glyph::Create(StringClassId, nullptr);
    if (!s)
        return nullptr;
    Glyph::Resize(s, 25, 24);
    String::SetAlignment(s, 3);
    String::SetVerticalAlignment(s, 8);
    GridView::AddToCell(grid, column, row, s);
    return s;
}

// Writes a day ("" for none) in white or grey; a cell with a day is active unless told otherwise.
void WriteCell(Glyph* grid, int32_t column, int32_t row, int32_t day, bool grey, bool active) {
    Glyph* s = CellString(grid, column, row);
    char text[16] = "";
    if (day > 0)
        std::snprintf(text, sizeof text, "%d", day);
    String::SetText(s, text);
    // The three channels are equal, so the red value alone tells PressDay which kind of day it is.
    const int32_t c = grey ? kGrey : 255;
    String::SetColor(s, c, c, c, 255);
    SetCellFlag(GridView::GetCell(grid, column, row), CELL_HOVERABLE, day > 0 && active);
}

// Besides making the title again, this replaces a negative month, year or selected day with
// today's, so it has to run before FillGrid reads them.
void BuildTitle(Glyph* calendar, CalendarData* d) {
    Glyph* client = Window::GetClient(calendar);
    if (d->title)
        Glyph::Free(d->title);
    d->title = View::CreateChild(LabelClassId, client, 24, 5, 138, 20);
    if (!d->title)
        return;
    Edit::SetAlignment(d->title, 3);
    Edit::SetColor(d->title, 255, 255, 255, 255);
    const std::tm now = NowLocal();
    if (d->month < 0)
        d->month = now.tm_mon;
    if (d->year < 0)
        d->year = now.tm_year + 1900;
    // Read afresh each time, so the mark for today moves on when the calendar is rebuilt after
    // midnight.
    d->today = now.tm_mday;
    if (d->selectedDay < 0)
        d->selectedDay = d->today;
    char title[kTitleSize];
    Calendar::FormatTitle(title, kTitleSize, d->month, d->year);
    Edit::SetText(d->title, title);
}

void FillGrid(CalendarData* d) {
    Glyph* grid = d->grid;
    GridViewData* g = GridView::Data(grid);
    if (!g)
        return;
    // Row 0 holds the weekday letters and keeps its flags; only the six week rows are cleared.
    for (int32_t row = 1; row <= 6; ++row)
        for (int32_t col = 0; col < 7; ++col) {
            Glyph* cell = GridView::GetCell(grid, col, row);
            SetCellFlag(cell, CELL_SELECTED | CELL_CURRENTABLE, false);
            // Without this the grid would keep today's cell as current while another month is
            // shown.
            if (g->currentCell == cell)
                g->currentCell = nullptr;
        }
    const std::tm now = NowLocal();
    const bool current = d->month == now.tm_mon && d->year == now.tm_year + 1900;
    // The weekday of the 1st is also the number of cells before it in the first week.
    const int32_t w = Calendar::FirstWeekday(d->month, d->year);
    const int32_t n = Calendar::DaysInMonth(d->month, d->year);
    int32_t pm = d->month, py = d->year;
    Calendar::PrevMonth(&pm, &py);
    const int32_t p = Calendar::DaysInMonth(pm, py);
    const bool adjacent = d->options & CAL_SHOW_ADJACENT, active = d->options & CAL_ADJACENT_ACTIVE;
    // Fills backwards from the last day of the previous month. March 2024 starts on a Friday, so w
    // is 5 and columns 4 down to 0 get 29, 28, 27, 26 and 25. Without the adjacent option 0 is
    // written, which wipes the days left by the month shown before.
    for (int32_t col = w - 1, day = p; col >= 0; --col, --day)
        WriteCell(grid, col, 1, adjacent ? day : 0, true, active);
    int32_t col = w, row = 1;
    // A month takes at most 6 + 31 = 37 of the 42 cells, so this loop cannot run past row 6.
    for (int32_t day = 1; day <= n; ++day) {
        WriteCell(grid, col, row, day, false, true);
        Glyph* cell = GridView::GetCell(grid, col, row);
        if (current && day == d->today) {
            SetCellFlag(cell, CELL_CURRENTABLE, true);
            g->currentCell = cell;
        }
        // A selected day that the month does not have, such as 31 in February, marks no cell; the
        // number is kept for the next month and limited only in Confirm.
        if (day == d->selectedDay)
            SetCellFlag(cell, CELL_SELECTED, true);
        if (++col == 7) {
            col = 0;
            ++row;
        }
    }
    // Goes on from the cell after the last day: March 2024 uses 5 + 31 = 36 cells, leaving 6 for
    // April 1 to 6.
    for (int32_t day = 1; row <= 6; ++day) {
        WriteCell(grid, col, row, adjacent ? day : 0, true, active);
        if (++col == 7) {
            col = 0;
            ++row;
        }
    }
}

void StepMonth(Glyph* calendar, CalendarData* d, bool forward) {
    // Negative values mean that no month is set, as after ResetDate, so there is nothing to step
    // from.
    if (d->month < 0 || d->year < 0)
        return;
    int32_t m = d->month, y = d->year;
    (forward ? Calendar::NextMonth : Calendar::PrevMonth)(&m, &y);
    Calendar::SetMonthYear(calendar, m, y);
}

// Stores the chosen day with the present time of day, hides the calendar and then tells the
// target. This is the only place that sets a new time after Init.
void Confirm(Glyph* calendar, CalendarData* d) {
    const std::tm now = NowLocal();
    // A day past the shown month's end (the 31st kept while paging to February) is its last day.
    const int32_t last = Calendar::DaysInMonth(d->month, d->year);
    const int32_t day = d->selectedDay < 1 ? 1 : d->selectedDay > last ? last : d->selectedDay;
    d->selectedDay = day;
    d->time = MakeLocal(d->year, d->month, day, now.tm_hour, now.tm_min, now.tm_sec);
    Glyph::Show(calendar, 0);
    if (d->notifyTarget) {
        // The message carries 1 and not the date. The time is stored before it is sent, so the
        // target can read it with GetTime when this calendar is the current one.
        GlyphMessage m = MakeMessage(GM_DATE_CHOSEN, 0, 1);
        Glyph::SendMessage(d->notifyTarget, &m);
    }
}

// A press on a day cell; false when the press answers 0 at once (header row, outside the cells).
bool PressDay(Glyph* calendar, CalendarData* d, int32_t x, int32_t y) {
    int32_t col = -1, row = -1;
    Glyph* cell = GridView::CellAtPoint(d->grid, x, y, &col, &row);
    if (!cell || row <= 0)
        return false;
    Glyph* s = CellString(d->grid, col, row);
    const char* text = String::GetText(s);
    // An empty cell changes nothing but still answers true, so the press goes on to the Dialog
    // handler.
    if (!text || !*text)
        return true;
    const int32_t day = std::atoi(text);
    int32_t r = 0;
    String::GetCharColor(s, 0, &r, nullptr, nullptr, nullptr);
    if (r == kGrey) {
        if (!(d->options & CAL_ADJACENT_ACTIVE) || d->month < 0 || d->year < 0)
            return true;
        // Set before the month changes, because SetMonthYear refills the grid and marks this day.
        d->selectedDay = day;
        int32_t m = d->month, yr = d->year;
        // The number alone tells the side. At most 14 days follow a month, as after February 2015,
        // which fills exactly four rows, while the days before it are 23 or later. So 1 to 14
        // belong to the next month and the higher ones to the previous.
        if (day <= 14)
            Calendar::NextMonth(&m, &yr);
        else if (day > 15)
            Calendar::PrevMonth(&m, &yr);
        Calendar::SetMonthYear(calendar, m, yr);
        return true;
    }
    // The month stays the same, so moving the selection mark is enough and the grid need not be
    // filled again.
    for (int32_t rr = 1; rr <= 6; ++rr)
        for (int32_t cc = 0; cc < 7; ++cc)
            SetCellFlag(GridView::GetCell(d->grid, cc, rr), CELL_SELECTED, false);
    d->selectedDay = day;
    SetCellFlag(cell, CELL_SELECTED, true);
    return true;
}

}  // namespace

int32_t Calendar::GetClassId() {
    return CalendarClassId;
}
int32_t Calendar::OwnDataSize() {
    return int32_t(sizeof(CalendarData));
}
CalendarData* Calendar::Data(const Glyph* calendar) {
    return static_cast<CalendarData*>(Glyph::GetClassData(calendar, CalendarClassId));
}

int32_t Calendar::Init(Glyph* calendar, Glyph* source) {
    CalendarData* d = Data(calendar);
    if (!d)
        return 0;
    Wnd::ShowCloseButton(calendar);
    if (source)
        return 1;
    d->time = -1;
    // -1 makes BuildTitle below start with today's month, year and day.
    d->month = d->year = d->today = d->selectedDay = -1;
    d->notifyTarget = nullptr;
    d->options = 0;
    Glyph* client = Window::GetClient(calendar);
    d->prevButton = AddButton(client, "<", kPrevId, 4, 3, 20);
    d->nextButton = AddButton(client, ">", kNextId, 163, 3, 20);
    d->grid = View::CreateChild(GridViewClassId, client, 6, 28, 175, 168);
    d->okButton = AddButton(client, "OK", kOkId, 20, 202, 60);
    d->cancelButton = AddButton(client, "Cancel", kCancelId, 105, 202, 60);
    // The later steps use all five children, so Init fails when one of them is missing.
    if (!d->prevButton || !d->nextButton || !d->grid || !d->okButton || !d->cancelButton)
        return 0;
    // One row of letters and six weeks; 7 columns of 25 and 7 rows of 24 fill the 175 x 168 grid
    // exactly.
    GridView::SetSize(d->grid, 7, 7);
    for (int32_t c = 0; c < 7; ++c)
        GridView::SetColumnWidth(d->grid, c, 25);
    for (int32_t r = 0; r < 7; ++r)
        GridView::SetRowHeight(d->grid, r, 24);
    for (int32_t c = 0; c < 7; ++c) {
        // Writing an empty day makes the String, colours it white and leaves the cell without
        // hover; the letter then replaces the text.
        WriteCell(d->grid, c, 0, 0, false, false);
        String::SetText(CellString(d->grid, c, 0), kWeekdayLetters[c]);
        Glyph* cell = GridView::GetCell(d->grid, c, 0);
        // The mark stays for good, since FillGrid and PressDay clear only rows 1 to 6.
        SetCellFlag(cell, CELL_SELECTED, true);
        SetCellFlag(cell, CELL_CURRENTABLE, false);
    }
    for (int32_t i = 0; i < 8; ++i)
        Glyph::SetSelfDraggable(Frame::GetPiece(calendar, i), 0);
    Glyph::Resize(calendar, 200, 246);
    BuildTitle(calendar, d);
    FillGrid(d);
    return 1;
}

int32_t Calendar::HandleMessage(Glyph* calendar, GlyphMessage* m) {
    CalendarData* d = Data(calendar);
    // Until Init has made the grid, messages go straight to Dialog.
    if (!d || !m || !d->grid)
        return Dialog::HandleMessage(calendar, m);
    switch (m->code) {
        case GM_DESTROYING:
            if (g_current == calendar)
                g_current = nullptr;  // the slot never keeps a freed calendar
            break;
        case GM_BUTTON_DOWN:
        case GM_DOUBLE_CLICK: {
            GlyphWatch watch(calendar);
            // Presses on the letters or outside the cells end here and do not reach Dialog.
            if (!PressDay(calendar, d, int32_t(m->args[0]), int32_t(m->args[1])))
                return 0;
            // PressDay has already moved the selection, and the month too for an active grey day,
            // so Confirm takes the day under the pointer. The watch and the new fetch cover a
            // calendar freed meanwhile.
            if (m->code == GM_DOUBLE_CLICK && watch && (d = Data(calendar)))
                Confirm(calendar, d);
            break;
        }
        case GM_CLICKED:
            switch (Glyph::GetControlId(ArgGlyph(m->args[0]))) {
                case kPrevId:
                    StepMonth(calendar, d, false);
                    break;
                case kNextId:
                    StepMonth(calendar, d, true);
                    break;
                case kOkId:
                    Confirm(calendar, d);
                    break;
                case kCancelId:
                    // Cancel goes back to the last confirmed date. While none is confirmed the
                    // time is -1, SetTime returns at once and the month and selection stay as they
                    // are.
                    SetTime(d->time, calendar);
                    Glyph::Show(calendar, 0);
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return Dialog::HandleMessage(calendar, m);
}

void Calendar::SetCurrent(Glyph* calendar) {
    g_current = calendar;
}
Glyph* Calendar::GetCurrent() {
    return g_current;
}

// The month and year must be stored first, then the title built, then the grid filled. A negative
// value is replaced by today's: SetMonth after ResetDate passes year -1 and so shows the current
// year.
void Calendar::SetMonthYear(Glyph* calendar, int32_t month, int32_t year) {
    CalendarData* d = Data(calendar);
    if (!d)
        return;
    d->month = month;
    d->year = year;
    BuildTitle(calendar, d);
    FillGrid(d);
}
void Calendar::SetMonth(Glyph* calendar, int32_t month) {
    if (CalendarData* d = Data(calendar))
        SetMonthYear(calendar, month, d->year);
}
void Calendar::SetYear(Glyph* calendar, int32_t year) {
    if (CalendarData* d = Data(calendar))
        SetMonthYear(calendar, d->month, year);
}
int32_t Calendar::GetMonth(const Glyph* calendar) {
    const CalendarData* d = Data(calendar);
    return d ? d->month : -1;
}
int32_t Calendar::GetYear(const Glyph* calendar) {
    const CalendarData* d = Data(calendar);
    return d ? d->year : -1;
}

// Moves the shown month and the selection but leaves the stored time alone, so GetTime still gives
// the last confirmed date. A negative time is ignored.
void Calendar::SetTime(int64_t time, Glyph* calendar) {
    CalendarData* d = Data(calendar);
    if (!d || time < 0)
        return;
    const std::time_t t = std::time_t(time);
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return;
    d->selectedDay = tm.tm_mday;
    SetMonthYear(calendar, tm.tm_mon, tm.tm_year + 1900);
}

// Only the fields are reset; the title and days stay on screen until the next SetMonthYear, and
// the paging buttons do nothing until then. The confirmed time is kept.
void Calendar::ResetDate(Glyph* calendar) {
    if (CalendarData* d = Data(calendar))
        d->month = d->year = d->today = d->selectedDay = -1;
}

// Gives the confirmed time, not the selected day: -1 until Confirm has stored one.
int64_t Calendar::GetTime() {
    const CalendarData* d = CurrentData();
    return d ? d->time : -1;
}
void Calendar::SetNotifyTarget(Glyph* target) {
    if (CalendarData* d = CurrentData())
        d->notifyTarget = target;
}
void Calendar::ShowAdjacentDays() {
    if (CalendarData* d = CurrentData()) {
        d->options |= CAL_SHOW_ADJACENT;
        FillGrid(d);
    }
}
// Only matters for days that CAL_SHOW_ADJACENT puts on the grid, as empty cells never react to the
// pointer.
void Calendar::SetAdjacentDaysActive(Glyph* calendar, int32_t on) {
    if (CalendarData* d = Data(calendar)) {
        d->options = on ? (d->options | CAL_ADJACENT_ACTIVE) : (d->options & ~CAL_ADJACENT_ACTIVE);
        FillGrid(d);
    }
}

void Calendar::SkinButtons() {
    if (CalendarData* d = CurrentData())
        for (Glyph* b : {d->prevButton, d->nextButton, d->okButton, d->cancelButton}) {
            // The labels then take pictures named after the state, "btnupbg" for instance; hover
            // tracking is needed for the hovered ones to appear.
            Button::SetLabelPictureFollowsState(b, 1);
            Glyph::SetHoverTracked(b, 1);
        }
}
void Calendar::SetButtonFont(int32_t font) {
    CalendarData* d = CurrentData();
    if (!d)
        return;
    for (Glyph* b : {d->prevButton, d->nextButton, d->okButton, d->cancelButton})
        Edit::SetFont(Button::GetLabel(b), font);
    Edit::SetText(Button::GetLabel(d->okButton), "OK");
    Edit::SetText(Button::GetLabel(d->cancelButton), "Cancel");
}
void Calendar::SetSelectionColor(int32_t r, int32_t g, int32_t b, int32_t a) {
    if (CalendarData* d = CurrentData())
        GridView::SetSelectionColour(d->grid, r, g, b, a);
}
void Calendar::SetHoverColor(int32_t r, int32_t g, int32_t b) {
    if (CalendarData* d = CurrentData())
        GridView::SetHoverColour(d->grid, r, g, b);
}
void Calendar::ResetOutlineColor() {
    if (CalendarData* d = CurrentData())
        if (GridViewData* g = GridView::Data(d->grid)) {
            const uint8_t outline[4] = {225, 255, 255, 255};  // blue, green, red, alpha
            for (int i = 0; i < 4; ++i)
                g->outlineColour[i] = outline[i];
        }
}

// Months count from 0, so 1 is February. It has 29 days in 2000, which 400 divides, and 28 in
// 1900.
int32_t Calendar::DaysInMonth(int32_t month, int32_t year) {
    if (month == 1)
        return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 29 : 28;
    return month == 3 || month == 5 || month == 8 || month == 10 ? 30 : 31;
}

int32_t Calendar::FirstWeekday(int32_t month, int32_t year) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = 1;
    // At noon a clock change around midnight cannot push the date, and so the weekday, to another
    // day.
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    // Called for its side effect: mktime fills in tm_wday, 0 for Sunday.
    std::mktime(&tm);
    return tm.tm_wday;
}

void Calendar::PrevMonth(int32_t* month, int32_t* year) {
    if (!month || !year)
        return;
    // Expects a month from 0 to 11: month 0 of 2024 becomes month 11 of 2023.
    if (--*month < 0) {
        *month = 11;
        --*year;
    }
}
void Calendar::NextMonth(int32_t* month, int32_t* year) {
    if (!month || !year)
        return;
    // The reverse step: month 11 of 2024 becomes month 0 of 2025.
    if (++*month > 11) {
        *month = 0;
        ++*year;
    }
}

void Calendar::FormatTitle(char* buffer, int32_t size, int32_t month, int32_t year) {
    if (!buffer || size <= 0)
        return;
    // A month out of range gets no name, but the year is still written: month 4 of 2024 gives "May
    // 2024", month 12 gives " 2024". Text longer than the buffer is cut.
    const char* name = month >= 0 && month < 12 ? kMonthNames[month] : "";
    std::snprintf(buffer, size_t(size), "%s %04d", name, year);
}
