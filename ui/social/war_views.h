// The views the guild war pages share: the war terms editor (start, duration, score limit, handicap and its side,
// wager, callouts; it writes every change straight into the record it shows), a guild's war statistics panel, the
// five-column guild list and its rows, and the shared calendar popup. Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "ui/social/guild_records.h"

struct Glyph;
struct GlyphMessage;
class MoneyDisplay;

class WarTermsEditor {
public:
    enum : int32_t {
        kDate = 101,
        kTime = 102,
        kDuration = 103,
        kScoreLimit = 105,
        kHandicap = 106,
        kSide = 107,
        kWager = 109,
        kCallouts = 110,
        kScoreLabel = 111,
        kHandicapLabel = 112,
        kWagerLabel = 113,
        kCalloutsLabel = 114,
        kStartLabel = 115,
        kDurationLabel = 116,
    };
    static constexpr int32_t kWidth = 360, kHeight = 170, kX = 170;
    // The skin palette's label colours: editable and greyed.
    static constexpr int32_t kEditableColour = 82, kGreyedColour = 85;
    struct Duration {
        const char* text;
        uint16_t hours;
    };
    static const Duration kDurations[8];

    // Owns a record of defaults starting at the next whole hour of the local clock and lasting 4 hours.
    WarTermsEditor();
    // Frees the wager display and an owned record (the panel goes with its parent).
    ~WarTermsEditor();
    WarTermsEditor(const WarTermsEditor&) = delete;
    WarTermsEditor& operator=(const WarTermsEditor&) = delete;

    // Builds the panel at (170, y) under parent, shows the record, ranked and editable.
    static bool Create(WarTermsEditor* editor, Glyph* parent, int32_t y);
    // Shows another record (not owned; an owned one is freed).
    void SetTerms(WarTerms* terms);
    // Copies every field into the editor's own record (one is made when it shows someone else's).
    void CopyTerms(const WarTerms& terms);
    void Refresh();
    void SetReadOnly(bool readOnly);
    void SetRanked(bool ranked);
    void Show(bool show);
    bool IsShown() const;

    WarTerms* Terms() const { return terms_; }
    bool ReadOnly() const { return readOnly_; }
    Glyph* Panel() const { return panel_; }
    Glyph* Control(int32_t id) const;
    MoneyDisplay* Wager() const { return wager_.get(); }
    // A control's shown text (the date field, a spinner's field or a combobox's field).
    static const char* ShownText(Glyph* control, char* buffer, int32_t size);

    int32_t OnPanelMessage(Glyph* glyph, GlyphMessage* message);
    // The calendar's pick: the day's date at the time spinner's hour and minute.
    void OnDatePicked(int64_t day);
    // The start of the next whole hour after the clock's now, in local time.
    static int64_t NextHour();

private:
    class WagerDisplay;
    void OwnDefaults();
    void ShowDate();
    Glyph* panel_ = nullptr;
    std::unique_ptr<MoneyDisplay> wager_;
    WarTerms* terms_ = nullptr;
    bool readOnly_ = false;
    bool ownsTerms_ = false;
};

// A guild's war statistics: name, war size, average level, rating and record.
class WarStatsPanel {
public:
    enum : int32_t { kName = 201, kSize = 202, kLevel = 203, kRating = 204, kRecord = 205 };
    static constexpr int32_t kWidth = 150, kHeight = 140;
    // A 150 x 140 panel at (x, y) under parent showing the statistics (kept by pointer; may be null).
    static bool Create(WarStatsPanel* panel, const GuildWarStats* stats, Glyph* parent, int32_t x, int32_t y,
                       bool frame = true);
    void SetStats(const GuildWarStats* stats);
    void Refresh();
    void Show(bool show);
    Glyph* Panel() const { return panel_; }
    const char* Value(int32_t id) const;

private:
    Glyph* panel_ = nullptr;
    const GuildWarStats* stats_ = nullptr;
    bool frame_ = true;
};

struct WarListingWnd {
    // The five guild columns: the guild term, "War Size", "Avg Level", "Rating", "Record".
    static void SetupColumns(Glyph* listbox);
};

// A row of five white cells for the statistics ("--" for a 0 value, a 0-0 record); the row, whose value and user
// pointer the caller sets. Null without a list.
Glyph* AddWarStatsRow(const GuildWarStats* stats, Glyph* listbox);

// The shared calendar at (x, y) on the desktop, reporting its pick (message 87) to owner. Made once, kept.
void ShowCalendarPopup(int32_t x, int32_t y, Glyph* owner);
// The calendar as made (null before first use), and freeing it (the war window's teardown).
Glyph* CalendarPopup();
void ReleaseCalendarPopup();

namespace war_ui {
// A one-pixel frame in (255, 64, 64, 64) around the glyph (drawn after its content).
void PaintFrame(Glyph* glyph);
// "%02d:%02d:%02d" of whole seconds (below 0 counts as 0).
void FormatClock(int32_t seconds, char* buffer, int32_t size);
// A combobox of the war pages: its rows (null ends the list), the first selected; null when it cannot be made.
Glyph* MakeCombo(Glyph* parent, int32_t id, int32_t width, int32_t x, int32_t y,
                 std::initializer_list<const char*> rows);
// Selects a row quietly (no notice) and shows its text; nothing for a row that is not there.
void SelectCombo(Glyph* combo, int32_t index);
// The selected row, -1 for none.
int32_t ComboIndex(Glyph* combo);
}  // namespace war_ui
