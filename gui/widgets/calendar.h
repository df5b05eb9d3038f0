// Calendar: a dialog that shows one month as a 7 x 7 grid (weekday letters and six week rows), pages through the
// months, picks a day and reports a confirmed date (local calendar time) to a target glyph with message 87. The
// styling and query operations act on the one calendar held in a process-wide slot. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

enum : uint32_t {
    CAL_SHOW_ADJACENT = 0x8,     // the neighbouring months' days fill the empty cells
    CAL_ADJACENT_ACTIVE = 0x10,  // and can be clicked
};

struct CalendarData {
    Glyph* prevButton;    // "<", control id 1
    Glyph* nextButton;    // ">", control id 2
    Glyph* title;         // Label "<month> <year>"
    Glyph* grid;          // GridView 7 x 7
    Glyph* okButton;      // control id 3
    Glyph* cancelButton;  // control id 4
    Glyph* notifyTarget;  // receives 87 on OK; null for none
    int64_t time;         // the confirmed date; -1 when none
    int32_t month;        // 0 = January; -1 = the current month
    int32_t year;         // -1 = the current year
    int32_t today;
    int32_t selectedDay;  // -1 = today
    uint32_t options;
};

struct Calendar {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* calendar, Glyph* source);
    static int32_t HandleMessage(Glyph* calendar, GlyphMessage* message);
    static CalendarData* Data(const Glyph* calendar);  // null for a glyph that is not a Calendar

    static void SetCurrent(Glyph* calendar);
    static Glyph* GetCurrent();

    // Stores both, rebuilds the title and refills the grid.
    static void SetMonthYear(Glyph* calendar, int32_t month, int32_t year);
    static void SetMonth(Glyph* calendar, int32_t month);
    static void SetYear(Glyph* calendar, int32_t year);
    static int32_t GetMonth(const Glyph* calendar);  // -1 for a glyph that is not a Calendar
    static int32_t GetYear(const Glyph* calendar);
    // For a time of 0 or more: its local day becomes the selected day and its month and year are shown.
    static void SetTime(int64_t time, Glyph* calendar);
    static void ResetDate(Glyph* calendar);
    // On the current calendar (-1 / nothing without one).
    static int64_t GetTime();
    static void SetNotifyTarget(Glyph* target);
    static void ShowAdjacentDays();
    static void SkinButtons();
    static void SetButtonFont(int32_t font);
    static void SetAdjacentDaysActive(Glyph* calendar, int32_t on);
    static void SetSelectionColor(int32_t r, int32_t g, int32_t b, int32_t a);
    static void SetHoverColor(int32_t r, int32_t g, int32_t b);
    static void ResetOutlineColor();

    static int32_t DaysInMonth(int32_t month, int32_t year);
    // Weekday (0 = Sunday) of day 1 through the local time conversion.
    static int32_t FirstWeekday(int32_t month, int32_t year);
    // One month back or forward with the year carried; nothing when a pointer is null.
    static void PrevMonth(int32_t* month, int32_t* year);
    static void NextMonth(int32_t* month, int32_t* year);
    // The title text of a month: its English name, a space and the year (the same in every locale).
    static void FormatTitle(char* buffer, int32_t size, int32_t month, int32_t year);
};
