// The war terms editor, the war statistics panel, the guild list's columns and rows, and the calendar popup.
#include "ui/social/war_views.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/calendar.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "render/v3d_2d.h"
#include "ui/items/money_display.h"
#include "ui/social/guild_mgr.h"
#include "ui/social/guild_window_local.h"

namespace {

// Builds the war pages' controls and keeps them in step with the records they show. In the terms
// editor data runs both ways: Refresh pushes the WarTerms record into the controls, and
// PanelHandler hands their notices to OnPanelMessage, which writes the new value back. The date
// takes another path, since DateFieldHandler opens the one shared calendar and passes its pick to
// OnDatePicked. The statistics panel and the list rows only read a GuildWarStats. An editor or
// panel has no controls until its Create has run, and the calendar is released separately from the
// fields that use it.
constexpr int32_t kWagerColour = 81;
// Stands in the score field in place of 0; the record itself keeps the 0.
constexpr const char* kNoLimit = "No Limit";

// The labels: id, y, text, tooltip (the guild term goes into both).
struct LabelRow {
    int32_t id;
    int32_t y;
    const char* text;
    const char* tooltip;
};
// The rows may stand in a different order, but the ids must stay one unbroken run, because
// SetReadOnly and SetRanked walk them as ranges.
constexpr LabelRow kLabels[] = {
    {WarTermsEditor::kStartLabel, 12,
     "War Start:", "War Start\nSpecifies the start date and time of the war. Times shown are local."},
    {WarTermsEditor::kDurationLabel, 37, "Duration:", "Duration\nSpecifies how long the war should last."},
    {WarTermsEditor::kScoreLabel, 62, "Score Limit:",
     "Score Limit\nSpecifies a score limit that, when reached, will end the war. This option is only available for "
     "ranked wars."},
    {WarTermsEditor::kHandicapLabel, 87, "Handicap:",
     "Handicap\nSpecifies a modifier which adjusts the points awarded for a kill. This option is only available for "
     "ranked wars."},
    {WarTermsEditor::kWagerLabel, 112, "Wager:",
     "Wager\nSpecifies the amount each clan is wagering on the war.  This amount must be in the clan vault. This "
     "option is only available for ranked wars."},
    {WarTermsEditor::kCalloutsLabel, 137, "Callouts:",
     "Callouts\nSpecifies the maximum number of active callouts per guild. A callout will reveal the player on the "
     "map but award bonus points if the player remains alive for the duration. This option is only available for "
     "ranked wars."},
};

// One calendar serves whichever field asked last. It is made on first use and must go back to null
// once freed, since ShowCalendarPopup and the editor's destructor both go by this pointer.
Glyph* g_calendar = nullptr;

void LocalTime(int64_t t, tm* out) {
    const time_t value = static_cast<time_t>(t);
    // A time that cannot be converted gives a zeroed tm, so callers never read fields that were
    // left unset.
    if (!localtime_r(&value, out))
        *out = tm{};
}

void SetPaletteColour(Glyph* text, int32_t entry) {
    int32_t r = 255, g = 255, b = 255, a = 255;
    WindowService::PaletteColor(entry, &r, &g, &b, &a);
    String::SetColor(text, r, g, b, a);
}

Glyph* ComboList(Glyph* combo) {
    return combo ? Combobox::GetListBox(combo) : nullptr;
}

// Stores and shows the value even when the spinner holds it already (its text may show another form).
void SetSpinner(Glyph* spinner, float value) {
    if (!spinner)
        return;
    float low = 0, high = 0;
    Spinner::GetRange(spinner, &low, &high);
    // Going by way of the other end of the range makes the second call a real change. With the
    // handicap's range of -90 to 200, a value of 10 goes -90, then 10, while -90 itself goes 200,
    // then -90.
    Spinner::SetValue(spinner, value != low ? low : high);
    Spinner::SetValue(spinner, value);
}

// A text in a spinner's field past the field's typing filters ("No Limit" in a digits field).
void ShowSpinnerText(Glyph* spinner, const char* text) {
    Glyph* field = spinner ? Spinner::GetField(spinner) : nullptr;
    EditData* e = field ? Edit::Data(MLEdit::GetEdit(field)) : nullptr;
    // Only the filter bits that were set are remembered, so putting them back cannot switch on a
    // filter the field did not have.
    const uint32_t filters = e ? e->options & kEditFilterOptions : 0;
    if (e)
        e->options &= ~filters;
    MLEdit::SetText(field, text);
    if (e)
        e->options |= filters;
}

int32_t PanelHandler(Glyph* glyph, GlyphMessage* m) {
    // userC is the link back to the editor. The destructor clears it, and from then on messages go
    // straight to the class handler.
    auto* editor = glyph ? static_cast<WarTermsEditor*>(glyph->userC) : nullptr;
    if (editor && editor->OnPanelMessage(glyph, m))
        return 1;
    return glyph ? GlyphClass::CallHandler(glyph->classId, glyph, m) : 0;
}

// The date field and its inner edit: a press opens the calendar, the calendar's pick comes back as 87.
int32_t DateFieldHandler(Glyph* glyph, GlyphMessage* m) {
    // The override sits on both the outer field and its inner edit, but only the outer one carries
    // userC, so a message to the inner edit is traced to its parent first.
    Glyph* field = glyph && glyph->classId == SLEditClassId ? glyph : glyph ? glyph->parent : nullptr;
    auto* editor = field ? static_cast<WarTermsEditor*>(field->userC) : nullptr;
    // The press is swallowed here and does not reach the edit's own handler. On a read-only editor
    // it falls through to that handler and no calendar opens.
    if (editor && m->code == GM_BUTTON_DOWN && !editor->ReadOnly()) {
        int32_t x = 0, y = 0;
        Glyph::ParentToScreen(field, &x, &y);
        ShowCalendarPopup(x, y + 20, field);
        return 1;
    }
    // The calendar reports to the outer field, the owner given to ShowCalendarPopup. The chosen
    // day is read from the calendar, not from the message.
    if (editor && m->code == GM_DATE_CHOSEN && glyph == field) {
        editor->OnDatePicked(Calendar::GetTime());
        return 1;
    }
    return glyph ? GlyphClass::CallHandler(glyph->classId, glyph, m) : 0;
}

}  // namespace

// ---- Terms editor ---------------------------------------------------------------------------------------------------

const WarTermsEditor::Duration WarTermsEditor::kDurations[8] = {
    {"1 hour", 1}, {"4 hours", 4},  {"8 hours", 8},   {"12 hours", 12},
    {"1 day", 24}, {"7 days", 168}, {"15 days", 360}, {"30 days", 720},
};

// The editor's wager spinners write the amount into the record.
class WarTermsEditor::WagerDisplay final : public MoneyDisplay {
public:
    WagerDisplay(WarTermsEditor* editor, Glyph* parent)
        : MoneyDisplay(false, false, parent, 60, 110, kWager, kWagerColour, 0, false, false), editor_(editor) {}
    void OnChanged() override {
        // The record is looked up through the editor at each change, so after SetTerms the amount
        // goes to the new record. With no record the change is dropped.
        if (editor_->terms_)
            editor_->terms_->wager = static_cast<int32_t>(GetAmount());
    }

private:
    WarTermsEditor* editor_;
};

int64_t WarTermsEditor::NextHour() {
    tm local{};
    LocalTime(static_cast<int64_t>(WarTermsNow()), &local);
    // Late in the evening this gives hour 24, which mktime turns into hour 0 of the next day.
    local.tm_hour += 1;
    local.tm_min = 0;
    // -1 lets mktime work out whether daylight saving applies at the new hour instead of reusing
    // the flag of the current one.
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local));
}

WarTermsEditor::WarTermsEditor() {
    OwnDefaults();
}

// Fills in only what a fresh WarTerms leaves at 0, so a start time or duration that the record
// sets for itself is kept.
void WarTermsEditor::OwnDefaults() {
    terms_ = new WarTerms;
    ownsTerms_ = true;
    if (terms_->startTime == 0)
        terms_->startTime = NextHour();
    if (terms_->duration == 0)
        terms_->duration = 4;
}

// Cuts the links that lead back to this editor, as the glyphs live on with their parent and may
// still get messages. The panel must still exist at this point, because its userC is written and
// its children are searched; destroy the editor before the panel's parent.
WarTermsEditor::~WarTermsEditor() {
    // The display holds a plain pointer to this editor, so it goes while the panel and the record
    // are still there.
    wager_.reset();
    if (panel_)
        panel_->userC = nullptr;
    if (Glyph* date = Control(kDate)) {
        date->userC = nullptr;
        // A calendar still open for this date field would report its pick to it. Another owner's
        // target is left alone.
        if (g_calendar)
            if (CalendarData* d = Calendar::Data(g_calendar); d && d->notifyTarget == date)
                d->notifyTarget = nullptr;
    }
    if (ownsTerms_)
        delete terms_;
}

// Builds the controls first and connects the panel to the editor last. It returns false only
// without an editor, a parent or a panel; a single control that cannot be made is left out, and
// the methods that look it up by id test for null.
bool WarTermsEditor::Create(WarTermsEditor* e, Glyph* parent, int32_t y) {
    if (!e || !parent)
        return false;
    e->panel_ = CreateControl(parent, ViewClassId, kWidth, kHeight, kX, y, 0, nullptr, nullptr, nullptr);
    if (!e->panel_)
        return false;
    Glyph* p = e->panel_;
    for (const LabelRow& l : kLabels)
        CreateControl(p, StringClassId, 70, 20, 10, l.y, l.id, l.text, "none", guild_ui::Termed(l.tooltip).c_str());
    if (Glyph* date = CreateControl(p, SLEditClassId, 80, 20, 80, 10, kDate, "", nullptr, nullptr)) {
        date->userC = e;
        Glyph::SetHandlerOverride(date, DateFieldHandler);
        // A press lands on the inner edit as well as on the outer field, so both need the handler.
        if (Glyph* inner = MLEdit::GetEdit(date))
            Glyph::SetHandlerOverride(inner, DateFieldHandler);
    }
    // The spinner holds the time as hour times 100 plus minute, so 14:35 is 1435. Refresh,
    // OnDatePicked and OnPanelMessage all rely on this form.
    if (Glyph* time = CreateControl(p, SpinnerClassId, 80, 20, 165, 10, kTime, nullptr, nullptr, nullptr)) {
        Spinner::SetStep(time, 5);
        Spinner::SetTimeMode(time);
        Spinner::SetReadsText(time, 0);  // its "hh:mm" text is not a number
    }
    // The combobox starts without rows, so the selection in MakeCombo does nothing and Refresh
    // makes the first one. Rows are added in table order because OnPanelMessage uses the row index
    // as an index into kDurations.
    if (Glyph* duration = war_ui::MakeCombo(p, kDuration, 120, 80, 35, {})) {
        for (const Duration& d : kDurations)
            ListBox::AddTextRow(ComboList(duration), d.text);
    }
    if (Glyph* score = CreateControl(p, SpinnerClassId, 80, 20, 80, 60, kScoreLimit, nullptr, nullptr, nullptr)) {
        Spinner::SetIntegerMode(score);
        Spinner::SetRange(score, 0, 100000);
        Spinner::SetStep(score, 1000);
    }
    // The spinner shows the distance from 100 percent while the record stores the full percentage:
    // -90 to 200 here is 10 to 300 there.
    if (Glyph* handicap = CreateControl(p, SpinnerClassId, 80, 20, 80, 85, kHandicap, nullptr, nullptr, nullptr)) {
        Spinner::SetIntegerMode(handicap);
        Spinner::SetRange(handicap, -90, 200);
        Spinner::SetStep(handicap, 5);
        Spinner::SetPercent(handicap);
        Spinner::SetSigned(handicap);
    }
    CreateControl(p, StringClassId, 25, 20, 165, 87, 0, "for", "none", nullptr);
    war_ui::MakeCombo(p, kSide, 120, 190, 85,
                      {guild_ui::Termed("Your Guild").c_str(), guild_ui::Termed("The Enemy Guild").c_str()});
    e->wager_ = std::make_unique<WagerDisplay>(e, p);
    if (Glyph* callouts = CreateControl(p, SpinnerClassId, 50, 20, 80, 135, kCallouts, nullptr, nullptr, nullptr)) {
        Spinner::SetIntegerMode(callouts);
        Spinner::SetRange(callouts, 0, 5);
        Spinner::SetStep(callouts, 1);
    }
    // Connected only now, so notices sent while the controls were being made cannot write
    // half-built values into the record.
    p->userC = e;
    Glyph::SetHandlerOverride(p, PanelHandler);
    e->Refresh();
    // This also writes ranked = true into the record, whatever it held before.
    e->SetRanked(true);
    e->SetReadOnly(false);
    return true;
}

Glyph* WarTermsEditor::Control(int32_t id) const {
    return panel_ ? Glyph::FindChildById(panel_, id) : nullptr;
}

// The record is borrowed: the controls write into it, so it must outlive its use here or be
// replaced first. Handing back the editor's own record does not free it but ends the editor's
// ownership. With null the controls keep their last values and later changes are dropped.
void WarTermsEditor::SetTerms(WarTerms* terms) {
    if (ownsTerms_ && terms_ != terms)
        delete terms_;
    ownsTerms_ = false;
    terms_ = terms;
    Refresh();
}

void WarTermsEditor::CopyTerms(const WarTerms& terms) {
    // A borrowed record is left as it is and no longer receives the edits; from here on they go to
    // the editor's own copy.
    if (!ownsTerms_) {
        terms_ = new WarTerms;
        ownsTerms_ = true;
    }
    // The caller may pass the record that Terms() returned, in which case there is nothing to
    // copy.
    if (terms_ != &terms)
        *terms_ = terms;
    Refresh();
}

void WarTermsEditor::ShowDate() {
    Glyph* date = Control(kDate);
    if (!date || !terms_)
        return;
    tm local{};
    LocalTime(terms_->startTime, &local);
    char text[64];
    std::strftime(text, sizeof text, "%b %d %Y", &local);
    MLEdit::SetText(date, text);
}

// Pushes the whole record into the controls. It does not watch the record, so code that changes a
// field directly has to call it again.
void WarTermsEditor::Refresh() {
    if (!terms_)
        return;
    ShowDate();
    tm local{};
    LocalTime(terms_->startTime, &local);
    // Hour and minute become one number: 9:05 is 9 * 100 + 5 = 905.
    SetSpinner(Control(kTime), float(local.tm_hour * 100 + local.tm_min));
    int32_t index = -1;
    for (int32_t i = 0; i < int32_t(std::size(kDurations)); ++i)
        if (kDurations[i].hours == terms_->duration)
            index = i;
    // A duration that is not in the table has no row to select, so it becomes 4 hours in the
    // record too. A record with 6 hours, for example, holds 4 after this call, even when it is
    // borrowed.
    if (index < 0) {
        index = 1;
        terms_->duration = kDurations[1].hours;
    }
    war_ui::SelectCombo(Control(kDuration), index);
    Glyph* score = Control(kScoreLimit);
    SetSpinner(score, float(terms_->scoreLimit));
    // This has to follow SetSpinner, which writes its own text for the value.
    if (terms_->scoreLimit == 0)
        ShowSpinnerText(score, kNoLimit);
    // A stored 100 shows as 0, 150 as +50 and 10 as -90.
    SetSpinner(Control(kHandicap), float(int32_t(terms_->handicap) - 100));
    war_ui::SelectCombo(Control(kSide), terms_->handicapOwn ? 0 : 1);
    // A negative wager is shown as 0, because -1 cast to unsigned would show as 4294967295.
    if (wager_)
        wager_->SetAmount(uint32_t(std::max(terms_->wager, 0)));
    SetSpinner(Control(kCallouts), float(terms_->callouts));
}

// Switches all the fields without looking at whether the war is ranked, so unlocking also enables
// the ranked-only ones. When both settings change, call this first and SetRanked after it.
void WarTermsEditor::SetReadOnly(bool readOnly) {
    // From kScoreLabel to kDurationLabel, 111 to 116, the run covers all six labels.
    for (int32_t id = kScoreLabel; id <= kDurationLabel; ++id)
        if (Glyph* l = Control(id))
            SetPaletteColour(l, readOnly ? kGreyedColour : kEditableColour);
    for (int32_t id : {kDate, kTime, kDuration, kScoreLimit, kHandicap, kSide, kCallouts})
        if (Glyph* c = Control(id))
            Glyph::Enable(c, !readOnly);
    if (wager_)
        wager_->SetLocked(readOnly);
    readOnly_ = readOnly;
}

// The ranked-only fields are open when the war is ranked and the editor is not read-only. Date,
// time and duration are not touched here.
void WarTermsEditor::SetRanked(bool ranked) {
    const bool enabled = !readOnly_ && ranked;
    // This shorter run, 111 to 114, leaves out the start and duration labels, which apply to
    // unranked wars too.
    for (int32_t id = kScoreLabel; id <= kCalloutsLabel; ++id)
        if (Glyph* l = Control(id))
            SetPaletteColour(l, enabled ? kEditableColour : kGreyedColour);
    for (int32_t id : {kScoreLimit, kHandicap, kSide, kCallouts})
        if (Glyph* c = Control(id))
            Glyph::Enable(c, enabled);
    if (wager_)
        wager_->SetLocked(!enabled);
    // The flag goes into the record even when the editor is read-only.
    if (terms_)
        terms_->ranked = ranked;
}

void WarTermsEditor::Show(bool show) {
    if (panel_)
        Glyph::Show(panel_, show);
}

bool WarTermsEditor::IsShown() const {
    return panel_ && Glyph::TestFlag(panel_, GF_SHOWN);
}

// Spinners and comboboxes keep their text in an inner field, so those are resolved first; other
// controls are read as they are. The result is the caller's buffer, empty without a control, or a
// constant empty string without a usable buffer.
const char* WarTermsEditor::ShownText(Glyph* control, char* buffer, int32_t size) {
    if (!buffer || size <= 0)
        return "";
    buffer[0] = 0;
    if (!control)
        return buffer;
    if (control->classId == SpinnerClassId)
        control = Spinner::GetField(control);
    else if (control->classId == ComboboxClassId)
        control = Combobox::GetEditField(control);
    if (control)
        MLEdit::GetText(control, buffer, size);
    return buffer;
}

// The calendar supplies only the day, and the time comes from the spinner: a value of 1435 gives
// 1435 / 100 = 14 hours and 1435 % 100 = 35 minutes. A negative day is ignored.
void WarTermsEditor::OnDatePicked(int64_t day) {
    if (!terms_ || day < 0)
        return;
    tm local{};
    LocalTime(day, &local);
    const int32_t value = int32_t(Spinner::GetValue(Control(kTime)));
    local.tm_hour = value / 100;
    local.tm_min = value % 100;
    local.tm_sec = 0;
    // The picked day may lie across a daylight saving change, so mktime decides the flag again for
    // the final date and hour.
    local.tm_isdst = -1;
    terms_->startTime = static_cast<int64_t>(mktime(&local));
    ShowDate();
}

// Returns 1 when the notice was for one of the editor's controls and has been stored, which stops
// the class handler. On 0 the class handler runs as well.
int32_t WarTermsEditor::OnPanelMessage(Glyph* glyph, GlyphMessage* m) {
    // Tested before the record, so the frame is painted even when none is set. Returning 0 lets
    // the class do its own painting step.
    if (m->code == GM_PAINT_AFTER && glyph == panel_) {
        war_ui::PaintFrame(panel_);
        return 0;
    }
    if (!terms_)
        return 0;
    Glyph* source = ArgGlyph(m->args[0]);
    if (m->code == GM_SELECTION_CHANGED) {
        const int32_t index = int32_t(m->args[1]);
        if (source == Control(kDuration)) {
            // No selection, index -1, stores 0 hours. The next Refresh finds no row for 0 and
            // turns it into 4.
            terms_->duration = index >= 0 && index < int32_t(std::size(kDurations)) ? kDurations[index].hours : 0;
            return 1;
        }
        if (source == Control(kSide)) {
            terms_->handicapOwn = index == 0;
            return 1;
        }
        return 0;
    }
    if (m->code != GM_VALUE_CHANGED || !source)
        return 0;
    const float value = Spinner::GetValue(source);
    if (source == Control(kTime)) {
        // The date is taken from the record and only hour and minute are replaced, so turning the
        // time spinner never moves the day.
        tm local{};
        LocalTime(terms_->startTime, &local);
        local.tm_hour = int32_t(value) / 100;
        local.tm_min = int32_t(value) % 100;
        local.tm_isdst = -1;
        terms_->startTime = static_cast<int64_t>(mktime(&local));
    } else if (source == Control(kScoreLimit)) {
        terms_->scoreLimit = int32_t(value);
        // The text is put back each time the spinner reaches 0, as the number would otherwise
        // stand there.
        if (terms_->scoreLimit == 0)
            ShowSpinnerText(source, kNoLimit);
    } else if (source == Control(kHandicap)) {
        // The bounds are the spinner's own range moved up by 100. The clamp comes before the cast,
        // so a negative number cannot wrap in the unsigned field.
        terms_->handicap = uint16_t(std::clamp(int32_t(value) + 100, 10, 300));
    } else if (source == Control(kCallouts)) {
        terms_->callouts = uint16_t(std::clamp(int32_t(value), 0, 5));
    } else {
        return 0;
    }
    return 1;
}

// ---- Statistics panel -----------------------------------------------------------------------------------------------

namespace {

int32_t StatsPanelHandler(Glyph* glyph, GlyphMessage* m) {
    // The frame flag travels in the glyph's userA, so this handler needs no pointer to the
    // WarStatsPanel and keeps working when that object is gone.
    if (glyph && m->code == GM_PAINT_AFTER && glyph->userA)
        war_ui::PaintFrame(glyph);
    return glyph ? GlyphClass::CallHandler(glyph->classId, glyph, m) : 0;
}

// Used for the list rows, where 0 means nothing to show. WarStatsPanel::Refresh prints its zeros
// as numbers instead.
void Number(char* buffer, size_t size, int32_t value) {
    if (value == 0)
        std::snprintf(buffer, size, "--");
    else
        std::snprintf(buffer, size, "%d", value);
}

Glyph* WhiteText(Glyph* parent, int32_t id, int32_t w, int32_t x, int32_t y, const char* text) {
    Glyph* s = CreateControl(parent, StringClassId, w, 20, x, y, id, text, "none", nullptr);
    if (s)
        String::SetColor(s, 255, 255, 255, 255);
    return s;
}

}  // namespace

// Builds the fixed labels with id 0 and the values with their own ids, so that Refresh and Value
// find only the values. A null record leaves the values empty until SetStats.
bool WarStatsPanel::Create(WarStatsPanel* p, const GuildWarStats* stats, Glyph* parent, int32_t x, int32_t y,
                           bool frame) {
    if (!p || !parent)
        return false;
    p->panel_ = CreateControl(parent, ViewClassId, kWidth, kHeight, x, y, 0, nullptr, nullptr, nullptr);
    if (!p->panel_)
        return false;
    p->frame_ = frame;
    p->panel_->userA = frame ? 1 : 0;
    Glyph::SetHandlerOverride(p->panel_, StatsPanelHandler);
    if (Glyph* name = WhiteText(p->panel_, kName, kWidth, 0, 10, ""))
        String::SetAlignment(name, 1);
    constexpr struct {
        int32_t id;
        const char* label;
        int32_t y;
    } kRows[] = {
        {kSize, "War Size:", 35}, {kLevel, "Avg Level:", 60}, {kRating, "Rating:", 85}, {kRecord, "Record:", 110}};
    for (const auto& r : kRows) {
        CreateControl(p->panel_, StringClassId, 65, 20, 10, r.y, 0, r.label, "none", nullptr);
        // Labels run from 10 to 75 and values from 75 to 140, which leaves a margin of 10 on both
        // sides of the 150 wide panel.
        if (Glyph* v = WhiteText(p->panel_, r.id, 65, 75, r.y, ""))
            String::SetAlignment(v, 2);
    }
    p->SetStats(stats);
    return true;
}

// Only the pointer is kept, so the record must stay alive while it is set here. Null stops later
// refreshes but leaves the last texts on screen.
void WarStatsPanel::SetStats(const GuildWarStats* stats) {
    stats_ = stats;
    Refresh();
}

void WarStatsPanel::Refresh() {
    if (!stats_ || !panel_)
        return;
    if (Glyph* name = Glyph::FindChildById(panel_, kName))
        FitTextWithEllipsis(name, stats_->name);
    // The longest text is the record line: two 32-bit numbers of up to 11 characters, the dash and
    // the end mark make 24.
    char text[32];
    std::snprintf(text, sizeof text, "%d", stats_->warSize);
    String::SetText(Glyph::FindChildById(panel_, kSize), text);
    std::snprintf(text, sizeof text, "%d", stats_->averageLevel);
    String::SetText(Glyph::FindChildById(panel_, kLevel), text);
    std::snprintf(text, sizeof text, "%d", stats_->rating);
    String::SetText(Glyph::FindChildById(panel_, kRating), text);
    std::snprintf(text, sizeof text, "%d-%d", stats_->wins, stats_->losses);
    String::SetText(Glyph::FindChildById(panel_, kRecord), text);
}

void WarStatsPanel::Show(bool show) {
    if (panel_)
        Glyph::Show(panel_, show);
}

const char* WarStatsPanel::Value(int32_t id) const {
    const char* text = panel_ ? String::GetText(Glyph::FindChildById(panel_, id)) : nullptr;
    return text ? text : "";
}

// ---- Guild list -----------------------------------------------------------------------------------------------------

void WarListingWnd::SetupColumns(Glyph* list) {
    if (!list)
        return;
    constexpr struct {
        const char* title;  // null: the guild term
        int32_t width;
    } kColumns[] = {{nullptr, 110}, {"War Size", 60}, {"Avg Level", 60}, {"Rating", 50}, {"Record", 50}};
    // The order and number of columns must match the cells that AddWarStatsRow builds.
    ListBox::SetColumnCount(list, int32_t(std::size(kColumns)));
    for (int32_t c = 0; c < int32_t(std::size(kColumns)); ++c) {
        // Before the guild manager exists the first column gets the plain word, and it keeps that
        // title until the columns are set up again.
        const GuildMgr* mgr = GuildMgr::Exists() ? GuildMgr::Instance() : nullptr;
        ListBox::SetColumnTitle(list, c, kColumns[c].title ? kColumns[c].title : mgr ? mgr->GuildTerm() : "Guild");
        ListBox::SetColumnWidth(list, c, kColumns[c].width);
        if (c > 0)
            ListBox::SetColumnAlignment(list, c, 3);
        ListBox::LockColumnWidth(list, c);
    }
}

// Without statistics the row still appears, with an empty name and "--" in the other four cells.
Glyph* AddWarStatsRow(const GuildWarStats* stats, Glyph* list) {
    if (!list)
        return nullptr;
    char size[16] = "--", level[16] = "--", rating[16] = "--", record[32] = "--";
    if (stats) {
        Number(size, sizeof size, stats->warSize);
        Number(level, sizeof level, stats->averageLevel);
        Number(rating, sizeof rating, stats->rating);
        // One side above 0 is enough to print the record: 5 wins and no losses give "5-0", while 0
        // and 0 keep the "--".
        if (stats->wins != 0 || stats->losses != 0)
            std::snprintf(record, sizeof record, "%d-%d", stats->wins, stats->losses);
    }
    Glyph* cells[5] = {String::CreateWithText(stats ? stats->name : ""), String::CreateWithText(size),
                       String::CreateWithText(level), String::CreateWithText(rating), String::CreateWithText(record)};
    for (Glyph* c : cells)
        if (c)
            String::SetColor(c, 255, 255, 255, 255);
    return ListBox::AddRow(list, {cells[0], cells[1], cells[2], cells[3], cells[4]});
}

// ---- Calendar popup -------------------------------------------------------------------------------------------------

void ShowCalendarPopup(int32_t x, int32_t y, Glyph* owner) {
    if (!g_calendar) {
        // The calendar hangs under the desktop and not under the owner, so it outlasts the window
        // that opened it and can serve the next one.
        Glyph* root = Desktop::GetCurrent();
        if (!root)
            return;
        g_calendar = CreateControl(root, CalendarClassId, 180, 170, x, y, 0, nullptr, nullptr, nullptr);
        if (!g_calendar)
            return;
    }
    // Made current first, because the calls that set the target and read the time do not say which
    // calendar they mean.
    Calendar::SetCurrent(g_calendar);
    Glyph::Show(g_calendar, 1);
    Glyph::Move(g_calendar, x, y);
    // Each call replaces the previous owner, so only the field that opened the calendar last hears
    // of the pick.
    Calendar::SetNotifyTarget(owner);
}

Glyph* CalendarPopup() {
    return g_calendar;
}

void ReleaseCalendarPopup() {
    // The calendar went with the desktop when there is none any more.
    if (g_calendar && Desktop::GetCurrent()) {
        // The current calendar is cleared before the glyph is freed, so it cannot point at freed
        // memory.
        if (Calendar::GetCurrent() == g_calendar)
            Calendar::SetCurrent(nullptr);
        Glyph::Free(g_calendar);
    }
    // Cleared in both cases, so that the next ShowCalendarPopup builds a new one.
    g_calendar = nullptr;
}

// ---- Shared drawing and texts ---------------------------------------------------------------------------------------

namespace war_ui {

void PaintFrame(Glyph* g) {
    if (g)
        V3D_DrawRect(g->absX + g->scrollX, g->absY + g->scrollY, g->width, g->height, 64, 64, 64, 255);
}

Glyph* MakeCombo(Glyph* parent, int32_t id, int32_t width, int32_t x, int32_t y,
                 std::initializer_list<const char*> rows) {
    Glyph* combo = CreateControl(parent, ComboboxClassId, width, 20, x, y, id, nullptr, nullptr, nullptr);
    Glyph* list = combo ? Combobox::GetListBox(combo) : nullptr;
    // A combobox without a list is still returned, but it gets no skin, rows or selection.
    if (!list)
        return combo;
    ApplyListSkin(list);
    for (const char* row : rows)
        ListBox::AddTextRow(list, row);
    SelectCombo(combo, 0);
    return combo;
}

void SelectCombo(Glyph* combo, int32_t index) {
    Glyph* list = combo ? Combobox::GetListBox(combo) : nullptr;
    // An index out of range leaves the old selection and text as they are.
    if (!list || index < 0 || index >= ListBox::GetRowCount(list))
        return;
    ListBox::ClearSelection(list);
    ListBox::SetRowSelectedQuiet(list, index, 1);
    Glyph* cell = ListBox::GetFirstCell(list, index);
    const char* text = cell ? String::GetText(cell) : nullptr;
    // The combobox's field is filled here from the row's first cell, as the quiet selection sends
    // no notice that could do it.
    Combobox::SetText(combo, text ? text : "");
}

int32_t ComboIndex(Glyph* combo) {
    Glyph* list = combo ? Combobox::GetListBox(combo) : nullptr;
    return list ? ListBox::GetSelectedIndex(list) : -1;
}

void FormatClock(int32_t seconds, char* buffer, int32_t size) {
    seconds = std::max(seconds, 0);
    // 3725 seconds give 3725 / 3600 = 1, 3725 / 60 % 60 = 62 % 60 = 2 and 3725 % 60 = 5, so
    // "01:02:05". Hours do not wrap at a day: 360000 seconds read "100:00:00".
    std::snprintf(buffer, size_t(size), "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace war_ui
