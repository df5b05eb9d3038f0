// The attributes window's AP spending and respecs: pending points and their limits, dependent caps, the AP labels,
// Apply with its confirmations, the spend and respec requests, and the respec modes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/progress.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/popup_menu.h"
#include "ui/character/attributes_local.h"
#include "ui/character/attributes_wnd.h"
#include "ui/character/sheet_local.h"
#include "ui/definitions.h"

using namespace attrs;

namespace {

// Apply asks kSpend in normal mode and kStep1 in both respec modes; ShowRespecConfirm asks kStep2.
// Each has its own instance of Answer, since the dialog hands back only a result and the serial.
enum class Question { kSpend, kStep1, kStep2 };

// The answers reach the window only while it is the one that asked.
template <Question Q>
void Answer(void*, Glyph*, uint32_t result, intptr_t serial) {
    AttributesWnd* w = AttributesWnd::Current();
    if (!w || intptr_t(w->serial) != serial)
        return;
    // Any result other than MB_YES counts as a refusal, so closing a question in some other way
    // never spends AP.
    const bool yes = result == MB_YES;
    if constexpr (Q == Question::kSpend)
        w->OnSpendConfirmed(yes);
    else if constexpr (Q == Question::kStep1)
        w->OnRespecStep1Confirmed(yes);
    else
        w->OnRespecStep2Confirmed(yes);
}

constexpr char kRequiredWord[] = "accept";

}  // namespace

bool AttributesWnd::IsPending(int32_t id) const {
    // The list holds ids only; the points are in the work entries. The places here that add an id
    // ask this first, because RecomputeAvailable would charge an id that is listed twice two
    // times.
    return std::find(pendingList.begin(), pendingList.end(), id) != pendingList.end();
}

void AttributesWnd::RemovePending(int32_t id) {
    pendingList.erase(std::remove(pendingList.begin(), pendingList.end(), id), pendingList.end());
}

// Rebuilds the budget from totalAp instead of adjusting it, so it is right after several rows
// changed at once. With 40 AP, 2 pending attribute points and 3 skill points it leaves 40 - 10 - 3
// = 27.
void AttributesWnd::RecomputeAvailable() {
    int64_t sum = 0;
    for (int32_t id : pendingList) {
        const AttributeEntry* def = Definition(id);
        // Minor respec points are negative but use up the budget in the same way, hence the
        // absolute value. An id without a definition costs 0.
        sum += std::llabs(int64_t(Work(id)->pending) * CostPerPoint(def ? def->type : 0));
    }
    availableAp = int32_t(totalAp - sum);
}

std::vector<PendingPoints> AttributesWnd::PendingRecords() const {
    std::vector<PendingPoints> out;
    for (int32_t id : pendingList) {
        const AttributeEntry* def = Definition(id);
        auto it = work.find(id);
        // Ids without a definition or a work entry are dropped, so texts and requests must take
        // their count from the returned list and not from pendingList.
        if (!def || it == work.end())
            continue;
        out.push_back({id, def->name, it->second.pending, CostPerPoint(def->type)});
    }
    return out;
}

// Returns every tradeskill, changed or not; the confirmation text leaves out those that do not
// fall. The change is the capShift that UpdateDependentRows stored.
std::vector<LoweredTradeskill> AttributesWnd::Lowered() {
    std::vector<LoweredTradeskill> out;
    for (const AttributeEntry* def : Definitions())
        if (def->type == 'T')
            out.push_back({def->id, def->name, Work(def->id)->capShift});
    return out;
}

void AttributesWnd::SetCloseState(int32_t state, bool enabled) {
    // State 0 goes with pending points or an open question, 1 with normal mode and nothing
    // pending, 2 with a respec and nothing pending. Only the caption index is clamped; the state
    // is stored as given.
    closeState = state;
    static const char* const kCaptions[] = {"Clear", "Close", "Cancel"};
    SetControlEnabled(sheet::kClose, client, enabled, 0, true, kCaptions[std::clamp(state, 0, 2)]);
}

void AttributesWnd::EnableApply(bool enable) {
    // In a respec the button leads to the preview request first, and the submit comes only after
    // the second question.
    SetControlEnabled(sheet::kApply, client, enable, 0, true, mode == kNormal ? "Apply" : "Preview");
}

void AttributesWnd::UpdateApLabels() {
    char text[64];
    std::snprintf(text, sizeof text, mode == kMinorRespec ? "Respec AP: %d" : "Available AP: %d", availableAp);
    Glyph* label = sheet::Control(this, sheet::kAvailableLabel);
    if (mode == kNormal)
        sheet::SetLabel(label, text, 255, 255, 255);
    else
        sheet::SetLabel(label, text, 0, 255, 0);
    std::string tip;
    for (const PendingPoints& p : PendingRecords()) {
        if (!tip.empty())
            tip += "\n";
        // No plus sign is added: a minor respec shows its negative points with their own minus.
        tip += p.name + " " + std::to_string(p.pending);
    }
    sheet::SetTooltip(label, tip.empty() ? "Available AP to spend for this level" : tip.c_str());
}

void AttributesWnd::UpdateRespecButton(bool show) {
    Glyph* button = sheet::Control(this, sheet::kRespec);
    if (!button)
        return;
    Glyph::Show(button, show ? 1 : 0);
    if (show)
        sheet::SetTooltip(button, RespecButtonTooltip(fullRespecs, respecPoints).c_str());
}

// ---- Selection and the spinner ----------------------------------------------------------------------------------

void AttributesWnd::OnRowSelected() {
    if (!InWorld())
        return;
    Glyph* list = List(currentTab);
    const int32_t index = ListBox::GetSelectedIndex(list);
    Glyph* row = index >= 0 ? ListBox::GetRow(list, index) : nullptr;
    const AttributeEntry* def = row ? Definition(int32_t(Glyph::GetUserA(row))) : nullptr;
    if (!def)
        return;
    AttributeWork& w = *Work(def->id);
    const int32_t cost = CostPerPoint(def->type);
    // availableAp already has this row's pending AP taken off, so the spinner's maximum is the sum
    // of both: 4 pending on a skill and 10 available allow 14.
    int32_t p = w.pending * cost;
    int32_t a = availableAp;
    int32_t minimum = 0;
    if (mode == kMinorRespec) {
        p = -p;
        if (def->type == 'A') {
            a = GetReclaimableAp(def->id);
        } else if (def->type == 'S' || def->type == 'M') {
            const int32_t e = w.effective + w.baseShift;
            // A total above the right end has to come down at least that far. With e = 30,
            // rangeMin 10 and rangeMax 24 the spinner runs from 6 to 20; p cancels out in the
            // maximum, which is the whole distance down to rangeMin.
            if (w.rangeMax < e)
                minimum = e - w.rangeMax;
            a = e - w.rangeMin - p;
        }
    }
    Glyph* s = Spinner();
    Spinner::SetMinimum(s, float(minimum));
    Spinner::SetMaximum(s, float(p + a));
    if (IsPending(def->id)) {
        int32_t reference = mode == kNormal ? w.value : w.effective;
        if (w.shownTotal != 0)
            reference = w.shownTotal + ShownExtra(w);
        // On tab 3 the number shown is held to the max label on display: a reference of 60 beside
        // a label of 48 shows 48.
        if (currentTab == 3)
            reference = std::min(reference, sheet::NumberOf(sheet::CellPart(Cell(def, 1), sheet::kMaxLabel)));
        if (w.pending != 0) {
            sheet::SetCellText(Cell(def, 2), sheet::TotalText(reference + w.pending, w.pending, true).c_str(),
                               sheet::kChangedColour);
            // The spinner counts AP and not points, so 3 pending attribute points show as 15.
            Spinner::SetValue(s, float(std::abs(w.pending * cost)));
        } else {
            sheet::SetCellText(Cell(def, 2), sheet::TotalText(reference, ShownExtra(w)).c_str(), sheet::kTextColour);
            Spinner::SetValue(s, 0);
        }
    } else {
        Spinner::SetValue(s, 0);
    }
    RefreshPage(currentTab);
}

// Turns the spinner's AP into points for the selected row. An accepted amount is stored as pending
// and redraws the row, the budget and the dependent rows; an amount of no points drops the record;
// other refusals put the spinner back to what was pending.
void AttributesWnd::OnSpinnerChanged() {
    Glyph* s = Spinner();
    Glyph* list = List(currentTab);
    const int32_t index = ListBox::GetSelectedIndex(list);
    Glyph* row = index >= 0 ? ListBox::GetRow(list, index) : nullptr;
    const AttributeEntry* def = row ? Definition(int32_t(Glyph::GetUserA(row))) : nullptr;
    const int32_t cost = def ? CostPerPoint(def->type) : 0;
    // Cost 0 has to leave here, because the cost is a divisor below.
    if (!InWorld() || !def || DetailType(def) == 'Y' || cost == 0) {
        Spinner::SetValue(s, 0);
        return;
    }
    AttributeWork& w = *Work(def->id);
    Glyph* progress = Cell(def, 1);
    const int32_t minLabel = sheet::NumberOf(sheet::CellPart(progress, sheet::kMinLabel));
    const int32_t maxLabel = sheet::NumberOf(sheet::CellPart(progress, sheet::kMaxLabel));
    int32_t v = int32_t(Spinner::GetValue(s));
    // Attribute points cost 5 AP, so 13 is cut to 10, which buys 2 points.
    if (def->type == 'A')
        v -= v % 5;
    // The bar's two labels bound the change, so one step cannot move further than the bar is long.
    const int32_t points = std::min(v / cost, maxLabel - minLabel);
    int32_t reference;
    if (mode == kNormal)
        reference = w.value + w.baseShift - w.modifiers;
    else if (mode == kMinorRespec)
        reference = w.effective;
    else
        reference = w.effective + w.baseShift;
    // A minor respec moves down towards the left label, the other modes up towards the right one.
    const int32_t room = mode == kMinorRespec ? reference - minLabel : maxLabel - reference;
    // The last condition lets the player give points back when no AP is left: going from 4 pending
    // to 3 passes because 4 > 3. A value of 0 is never accepted here, so it reaches the branch
    // that clears the record.
    const bool accept =
        v != 0 && room >= points && (uint32_t(availableAp) >= uint32_t(cost) || std::abs(w.pending) > points);
    Glyph* bar = sheet::CellPart(progress, sheet::kBar);
    if (accept) {
        const int32_t ap = std::min(points * cost, v);
        SetCloseState(0, s && Glyph::IsEffectivelyEnabled(s));
        sheet::SetCellText(Cell(def, 2), sheet::TotalText(reference + points, points, true).c_str(),
                           sheet::kChangedColour);
        Spinner::SetValue(s, float(ap));
        const int32_t barValue = Progress::GetValue(bar);
        Progress::SetPreview(bar, mode == kMinorRespec ? barValue - points : barValue + points);
        if (!IsPending(def->id))
            pendingList.push_back(def->id);
        // Lowered points are stored as negative numbers. The list entry and this value must both
        // be in place before RecomputeAvailable, which sums the list.
        w.pending = mode == kMinorRespec ? -points : points;
        RecomputeAvailable();
        UpdateApLabels();
        // Skill, mutation and tradeskill formulas are built on attributes, so only an 'A' row has
        // dependents to update.
        if (def->type == 'A')
            UpdateDependentRows(def->id);
        return;
    }
    if (points == 0) {
        sheet::SetCellText(Cell(def, 2), sheet::TotalText(reference, ShownExtra(w)).c_str(), sheet::kTextColour);
        if (IsPending(def->id)) {
            RemovePending(def->id);
            // The refund needs the old pending value, so it comes before ResetRowDisplays and the
            // assignment below, which both set it to 0.
            availableAp += std::abs(w.pending * cost);
        }
        if (pendingList.empty())
            ResetRowDisplays();
        Progress::SetPreview(bar, -1);
        // With nothing pending the button goes back to Close in normal mode and to Cancel in a
        // respec.
        if (pendingList.empty())
            SetCloseState(mode == kNormal ? 1 : 2, true);
        w.pending = 0;
        UpdateApLabels();
    }
    // Held to the AP already pending: with 2 attribute points stored, a refused 15 returns to 10.
    // After the branch above it is 0.
    Spinner::SetValue(s, float(std::min(v, std::abs(w.pending * cost))));
    if (def->type == 'A')
        UpdateDependentRows(def->id);
}

// Recomputes the base and cap of every listed skill, mutation and tradeskill whose formula uses
// the attribute, from the formula's older value f0 and newer value f1. Where a new cap no longer
// fits a row's pending points it changes those points too, so one attribute step can alter other
// rows' records.
void AttributesWnd::UpdateDependentRows(int32_t attribute) {
    bool marked = false;
    for (const AttributeEntry* def : Definitions()) {
        if ((def->type != 'S' && def->type != 'M' && def->type != 'T') || !UsesAttribute(def, attribute) ||
            RowOf(def) < 0)
            continue;
        AttributeWork& w = *Work(def->id);
        const Formula f = WorkingFormula(def);
        const int32_t newer = NearestInt(f.f1), older = NearestInt(f.f0);
        const int32_t d0 = f.f1 == f.f0 ? 0 : newer - older;
        if (def->type == 'T') {
            const int32_t cap = 2 * newer;
            // A tradeskill above its new cap is shown at the cap and the loss goes into capShift:
            // base 60 and a newer value of 27 give cap 54 and -6. The respec texts report this
            // number.
            const int32_t shown = std::min(cap, w.base);
            w.baseShift = 0;
            w.capShift = shown - w.base;
            UpdateRow(def, 11, cap, shown, shown - 11, false);
            continue;
        }
        const char detail = DetailType(def);
        // For most rows this is the newer value, while an 'R' row counts from 1: a change from 20
        // to 22 gives 22, or 3 for 'R'.
        const int32_t n = d0 + (detail == 'R' ? 1 : older);
        if (detail == 'P') {
            w.baseShift = w.capShift = n - w.rangeMin;
            UpdateRow(def, n, n, n, 0, false);
            continue;
        }
        const int32_t d = n - w.rangeMin;
        int32_t newBase, newCap;
        if (detail == 'R') {
            // An 'R' row keeps its left end and only its cap moves, rounded after doubling.
            w.baseShift = 0;
            w.capShift = 2 * d;
            newBase = w.rangeMin;
            newCap = NearestInt(2.0f * f.f1);
        } else {
            w.baseShift = d;
            // The cap is twice the base, so it shifts by double: rangeMin 20 and n = 22 give d =
            // 2, a new base of 22, a cap of 44 and a capShift of 4.
            w.capShift = 2 * d;
            newBase = w.rangeMin + d;
            newCap = 2 * newBase;
        }
        if (mode == kNormal) {
            // w.base holds the points already in the row, on top of the new base: cap 44, base 22
            // and 20 points leave room for 2, so 5 pending become 2.
            const int32_t room = newCap - w.base - newBase;
            if (room < w.pending) {
                // A cap that leaves no room drops the record rather than sending a request for no points.
                w.pending = std::max(room, 0);
                if (w.pending == 0)
                    RemovePending(def->id);
                marked = true;
            }
            UpdateRow(def, newBase, newCap, w.value + w.baseShift, w.base, false);
        } else if (mode == kFullRespec) {
            const int32_t e = w.effective + w.baseShift;
            // Here the room is measured from the respec's own total, effective plus baseShift, and
            // not from the points held before it.
            const int32_t room = newCap - e;
            if (room < w.pending) {
                w.pending = std::max(room, 0);
                if (w.pending == 0)
                    RemovePending(def->id);
                marked = true;
            }
            UpdateRow(def, newBase, newCap, e, 0, false);
        } else {
            int32_t e = w.effective + w.baseShift;
            if (newCap < e) {
                // A total above the new cap forces points off: e = 50 with cap 44 gives x = -6. If
                // fewer are pending, pending becomes -6 and forcedLoss records it.
                const int32_t x = newCap - e;
                if (x < w.pending) {
                    w.pending = x;
                    w.forcedLoss = x;
                } else if (w.forcedLoss < x) {
                    // The cap has risen again, though not far enough, so only the forced part is
                    // replaced: pending -8 with -6 forced and x = -4 becomes -8 + 6 - 4 = -6, and
                    // the 2 points taken off beyond the forced ones stay.
                    w.pending = w.pending - w.forcedLoss + x;
                    w.forcedLoss = x;
                }
                e += x;
                // A forced row joins the list although the player never chose it, so its points
                // count in the budget and go into the question and the request.
                if (w.pending != 0 && !IsPending(def->id))
                    pendingList.push_back(def->id);
                else if (w.pending == 0)
                    RemovePending(def->id);
                marked = true;
            } else if (w.forcedLoss != 0) {
                // The total fits under the cap again, so the forced part is handed back: pending
                // -8 with -6 forced leaves -2.
                w.pending -= w.forcedLoss;
                w.forcedLoss = 0;
                if (w.pending == 0)
                    RemovePending(def->id);
                marked = true;
            }
            UpdateRow(def, newBase, newCap, e, e - w.rangeMin, false);
        }
    }
    if (marked) {
        // Other rows' records changed, so the budget is summed anew, and OnRowSelected then sets
        // the spinner's limits from it.
        RecomputeAvailable();
        UpdateApLabels();
        OnRowSelected();
    }
}

// Estimates how much AP can be taken out of an attribute within the minor respec's budget, given
// that each point costs 5 and also pulls down skills that sit at their cap. With 12 AP and one
// such skill at 50% and formula 20.01, two points cost 10 + (20 - 19) = 11, so the result is 12 /
// 11 * 10, cut to 10.
int32_t AttributesWnd::GetReclaimableAp(int32_t attribute) {
    float s = 5.0f;
    int32_t a1 = 5, a2 = 10, a3 = 15;
    const AttributeEntry* source = Definition(attribute);
    (void)source;
    for (const AttributeEntry* def : Definitions()) {
        if ((def->type != 'S' && def->type != 'M') || !UsesAttribute(def, attribute) || DetailType(def) == 'P')
            continue;
        const AttributeWork& w = *Work(def->id);
        // Only a row exactly at its right end is counted; one below it still has slack.
        if (w.baseShift + w.effective + w.pending != w.rangeMax)
            continue;
        // The formula pairs attribute b with percentage c and attribute d with percentage e.
        // UsesAttribute has passed, so an attribute that is not b is d.
        const uint16_t pct = def->definition.b == attribute ? def->definition.c : def->definition.e;
        const float c = float(pct) / 100.0f;
        const float f = WorkingFormula(def).f1;
        const int32_t g = NearestInt(f);
        s += c;
        a1 += g - NearestInt(f - c);
        a2 += g - NearestInt(f - 2.0f * c);
        a3 += g - NearestInt(f - 3.0f * c);
    }
    const int32_t a = availableAp;
    // Below 20 AP the rounded losses of one, two or three points are used, because rounding
    // matters at that size. From 20 on the average cost s is enough: 30 AP at s = 5.5 gives 27.
    if (a < 5)
        return a;
    if (a < 10)
        return a1 != 0 ? int32_t(float(a) / float(a1) * 5.0f) : a;
    if (a < 15)
        return a2 != 0 ? int32_t(float(a) / float(a2) * 10.0f) : a;
    if (a < 20)
        return a3 != 0 ? int32_t(float(a) / float(a3) * 15.0f) : a;
    return int32_t(float(a) / s * 5.0f);
}

// ---- Pending points ---------------------------------------------------------------------------------------------

void AttributesWnd::ResetRowDisplays() {
    for (int32_t tab = 0; tab < kTabCount; ++tab) {
        Glyph* list = List(tab);
        for (int32_t i = 0, n = ListBox::GetRowCount(list); i < n; ++i) {
            Glyph* row = ListBox::GetRow(list, i);
            const AttributeEntry* def = row ? Definition(int32_t(Glyph::GetUserA(row))) : nullptr;
            if (!def)
                continue;
            AttributeWork& w = *Work(def->id);
            Progress::SetPreview(sheet::CellPart(ListBox::GetCell(list, 1, i), sheet::kBar), -1);
            w.shownTotal = 0;
            w.pending = 0;
            const int32_t reference = mode == kNormal ? w.value : w.effective;
            sheet::SetCellText(ListBox::GetCell(list, 2, i), sheet::TotalText(reference, ShownExtra(w)).c_str(),
                               sheet::kTextColour);
            if (tab == 3) {
                const Formula f = WorkingFormula(def);
                // Doubled before rounding, as ComputeRange does for tradeskills, but from f0, so
                // the label returns to the older value.
                sheet::SetNumberLabel(sheet::CellPart(ListBox::GetCell(list, 1, i), sheet::kMaxLabel),
                                      NearestInt(2.0f * f.f0), sheet::kTextColour);
            }
        }
    }
    // A second pass, so that no dependent row is computed while another listed row still holds
    // pending points.
    for (const AttributeEntry* def : Definitions())
        if (def->type == 'A' && RowOf(def) >= 0)
            UpdateDependentRows(def->id);
}

void AttributesWnd::ClearPending(bool force) {
    // With force the rows are redrawn even when nothing is pending; the full respec needs this,
    // since it has just given every row a new starting value.
    if (!pendingList.empty() || force) {
        ResetRowDisplays();
        // ResetRowDisplays reaches only ids that have a row in a list, so the others are zeroed
        // here before the list that names them is emptied.
        for (int32_t id : pendingList)
            Work(id)->pending = 0;
        pendingList.clear();
    }
    ListBox::ClearSelection(List(currentTab));
    Spinner::SetValue(Spinner(), 0);
    availableAp = totalAp;
    UpdateApLabels();
    RefreshPage(currentTab);
}

// ---- Apply and the answers ----------------------------------------------------------------------------------------

std::string AttributesWnd::ConfirmText() const {
    const std::vector<PendingPoints> pending = PendingRecords();
    if (mode == kNormal)
        return SpendConfirmText(pending);
    std::vector<LoweredTradeskill> lowered = const_cast<AttributesWnd*>(this)->Lowered();
    return mode == kMinorRespec ? MinorRespecConfirmText(pending, lowered) : FullRespecConfirmText(pending, lowered);
}

bool AttributesWnd::Apply() {
    // A full respec with no points assigned is a valid request; the other modes have nothing to
    // send then. False means that no question was opened.
    if (pendingList.empty() && mode != kFullRespec)
        return false;
    const char* title = mode == kNormal        ? "Spend AP"
                        : mode == kMinorRespec ? "Minor Respec (Step 1 of 2)"
                                               : "Full Respec (Step 1 of 2)";
    const ConfirmBinding binding{nullptr, mode == kNormal ? Answer<Question::kSpend> : Answer<Question::kStep1>};
    // The serial travels through the dialog and comes back to Answer, which compares it with the
    // current window.
    ConfirmDialog(MB_YES | MB_NO, nullptr, title, ConfirmText().c_str(), &binding, intptr_t(serial));
    // Spinner, Close and Apply stay off while the question is open, so the pending points cannot
    // be changed from them. The answer handlers turn them on again; after a yes to step 1 they
    // wait for step 2.
    Glyph::Enable(Spinner(), 0);
    closeState = 0;
    SetControlEnabled(sheet::kClose, client, false, 0, true, "Clear");
    EnableApply(false);
    return true;
}

void AttributesWnd::OnSpendConfirmed(bool yes) {
    // Set before CommitSpend, which moves the state on to Close; the other way round, Clear would
    // stay on after the points were sent.
    SetCloseState(0, true);
    if (yes)
        CommitSpend();
    Glyph::Enable(Spinner(), 1);
    EnableApply(true);
}

void AttributesWnd::CommitSpend() {
    // Sends one request per id with positive points. The records are dropped whether or not a
    // sender is set, and availableAp is not changed here.
    for (int32_t id : pendingList) {
        AttributeWork& w = *Work(id);
        if (w.pending > 0 && sendSpendAp)
            sendSpendAp(uint32_t(id), uint32_t(w.pending));
        SetCloseState(1, true);
        EnableApply(true);
        w.pending = 0;
    }
    Spinner::SetValue(Spinner(), 0);
    pendingList.clear();
}

void AttributesWnd::SendRespec(bool submit) {
    const bool full = mode == kFullRespec;
    // Even kinds preview and odd ones submit: a minor respec sends 2 first and then 3.
    const uint8_t kind = submit ? (full ? 1 : 3) : (full ? 0 : 2);
    if (sendRespec)
        sendRespec(kind, PendingRecords());
}

void AttributesWnd::OnRespecStep1Confirmed(bool yes) {
    if (yes) {
        // Only the preview goes out; mode and pending points stay as they are, because the submit
        // after step 2 sends the same records again.
        SendRespec(false);
        return;
    }
    SetCloseState(0, true);
    Glyph::Enable(Spinner(), 1);
    EnableApply(true);
}

void AttributesWnd::ShowRespecConfirm(const char* text) {
    const ConfirmBinding binding{nullptr, Answer<Question::kStep2>};
    // The required word is passed along with MB_CONFIRM_FIELD, which the two earlier questions do
    // not use.
    ConfirmDialog(MB_YES | MB_NO | MB_CONFIRM_FIELD, kRequiredWord, "Respec (Part 2 of 2)", text ? text : "", &binding,
                  intptr_t(serial));
    Glyph::Enable(Spinner(), 0);
}

void AttributesWnd::OnRespecStep2Confirmed(bool yes) {
    SetCloseState(0, true);
    if (yes) {
        // The submit has to precede EndRespec, which resets the mode and the pending list that the
        // request is built from. After a no, both stay and the player can go on editing.
        SendRespec(true);
        EndRespec();
    }
    Glyph::Enable(Spinner(), 1);
    EnableApply(true);
}

// ---- Respec modes -------------------------------------------------------------------------------------------------

void AttributesWnd::OnRespecButton() {
    // A second press while the menu is open closes it and starts nothing.
    if (PopupMenu::CurrentKind() == kMenuKind) {
        ClosePopupMenu(false);
        return;
    }
    if (fullRespecs > 0) {
        // The menu is needed only when both kinds are on hand; with one kind that respec starts
        // directly, and with none the button does nothing.
        if (respecPoints > 0) {
            if (OpenPopupMenu(kMenuKind, intptr_t(serial))) {
                AddPopupMenuItem(String::CreateWithText("Minor Respec"), kMinorRespecCommand, 0, nullptr);
                AddPopupMenuItem(String::CreateWithText("Full Respec"), kFullRespecCommand, 0, nullptr);
                Glyph* button = sheet::Control(this, sheet::kRespec);
                const int32_t x = button ? button->absX : 0, y = button ? button->absY : 0;
                ShowPopupMenu(x - 60, y, glyph);
            }
        } else {
            BeginFullRespec();
        }
    } else if (respecPoints > 0) {
        BeginMinorRespec();
    }
}

// Both Begin methods return at once outside normal mode, so a command that arrives during a respec
// changes nothing.
void AttributesWnd::OnMenuCommand(int32_t command) {
    if (command == kFullRespecCommand)
        BeginFullRespec();
    else if (command == kMinorRespecCommand)
        BeginMinorRespec();
}

void AttributesWnd::PrepareRespecRows(char type, bool full) {
    for (const AttributeEntry* def : Definitions()) {
        if (def->type != type || RowOf(def) < 0)
            continue;
        AttributeWork& w = *Work(def->id);
        Glyph* progress = Cell(def, 1);
        if (type == 'A') {
            // A full respec starts each attribute at its left end, as if no points were in it; a
            // minor one starts at the present value without modifiers.
            w.effective = full ? w.rangeMin : w.value - w.modifiers;
            UpdateRow(def, w.rangeMin, sheet::NumberOf(sheet::CellPart(progress, sheet::kMaxLabel)), w.rangeMin,
                      full ? 0 : w.effective - w.rangeMin, false);
        } else if (type == 'S' || type == 'M') {
            w.shownTotal = w.baseShift = w.capShift = w.forcedLoss = 0;
            const AttributeEntry* x1 = Definition(def->definition.b);
            const AttributeEntry* x2 = Definition(def->definition.d);
            float f = 0.0f;
            if (x1 && x2) {
                const AttributeWork& a = *Work(x1->id);
                const AttributeWork& b = *Work(x2->id);
                // The full respec takes the attributes at their left ends, the minor one at their
                // present base. If either attribute has no definition the formula stays 0.
                f = full ? FormulaValue(def->definition.c, a.rangeMin, def->definition.e, b.rangeMin)
                         : FormulaValue(def->definition.c, a.base, def->definition.e, b.base);
            }
            // NearestInt(f) is passed as the value because a 'P' row takes both its ends from it.
            // The base can be 0 for the formula rows, since r.points is not read here.
            const DerivedRange r = ComputeRange(def->type, DetailType(def), def->id, 0, NearestInt(f), Level(), f);
            w.effective = full ? r.rangeMin : w.value - w.modifiers;
            UpdateRow(def, r.rangeMin, r.rangeMax, r.rangeMin, full ? 0 : w.effective - r.rangeMin, false);
        } else if (type == 'T') {
            w.baseShift = w.capShift = 0;
            UpdateRow(def, 11, NearestInt(2.0f * WorkingFormula(def).f0), w.base, w.base - 11, false);
        }
    }
}

void AttributesWnd::BeginMinorRespec() {
    if (mode != kNormal)
        return;
    mode = kMinorRespec;
    // The budget is now the respec points. It must be set before ClearPending, which copies
    // totalAp into availableAp.
    totalAp = respecPoints;
    SetCloseState(2, true);
    SetTitle("Attributes - Minor Respec", true);
    for (char type : {'A', 'S', 'M'})
        PrepareRespecRows(type, false);
    // Runs after the rows are prepared, since in a respec the displays are reset from the
    // effective values set there.
    ClearPending(false);
    UpdateApLabels();
    UpdateRespecButton(false);
    EnableApply(true);
    Spinner::SetReversed(Spinner(), 1);
}

void AttributesWnd::BeginFullRespec() {
    if (mode != kNormal)
        return;
    mode = kFullRespec;
    // Nothing counts as spent yet, so the third argument is 0 and the whole total AP less the
    // adjustment is up for assignment.
    totalAp = Cap(Level(), PlayerAttribute(kTotalAp) - PlayerAttribute(kSpentAdjust), 0);
    SetCloseState(2, true);
    SetTitle("Attributes - Full Respec Preview", true);
    for (char type : {'A', 'S', 'M', 'T'})
        PrepareRespecRows(type, true);
    ClearPending(true);
    UpdateApLabels();
    UpdateRespecButton(false);
    EnableApply(true);
}

void AttributesWnd::RestoreRows() {
    for (const AttributeEntry* def : Definitions()) {
        if (!IsRowType(def->type) || RowOf(def) < 0)
            continue;
        AttributeWork& w = *Work(def->id);
        if (def->type == 'A') {
            UpdateRow(def, w.rangeMin, w.rangeMax, w.value, w.base - w.rangeMin, false);
        } else if (def->type == 'S' || def->type == 'M') {
            w.shownTotal = w.baseShift = w.capShift = 0;
            // Skill rows are computed again from the server's formula, because the respec gave
            // them ranges of its own; the shifts it left are cleared first.
            const float f = ServerFormula(def);
            const DerivedRange r = ComputeRange(def->type, DetailType(def), def->id, w.base, w.value, Level(), f);
            UpdateRow(def, r.rangeMin, r.rangeMax, w.value, w.value - w.modifiers - r.rangeMin, false);
        } else {
            w.baseShift = w.capShift = 0;
            UpdateRow(def, w.rangeMin, w.rangeMax, w.value, w.base - w.rangeMin, false);
        }
    }
}

void AttributesWnd::EndRespec() {
    // Lets callers end a respec without asking whether one is running.
    if (mode != kMinorRespec && mode != kFullRespec)
        return;
    // Set first, because the label, button and row updates below choose their texts and values by
    // the mode.
    mode = kNormal;
    const int32_t unspent = PlayerAttribute(kUnspentAp);
    // The third argument is the AP spent: a total of 200, an adjustment of 10 and 30 unspent give
    // 160.
    totalAp = Cap(Level(), unspent, PlayerAttribute(kTotalAp) - PlayerAttribute(kSpentAdjust) - unspent);
    SetCloseState(1, true);
    SetTitle("Attributes", true);
    // forcedLoss is cleared along with pending, or a later minor respec could hand back points it
    // never took.
    for (int32_t id : pendingList)
        Work(id)->pending = Work(id)->forcedLoss = 0;
    RestoreRows();
    // The displays are reset before the list is emptied, and only if the respec had changed
    // something.
    if (!pendingList.empty()) {
        ResetRowDisplays();
        pendingList.clear();
    }
    ListBox::ClearSelection(List(currentTab));
    Spinner::SetValue(Spinner(), 0);
    availableAp = totalAp;
    UpdateApLabels();
    RefreshPage(currentTab);
    UpdateRespecButton(true);
    EnableApply(true);
    // Undoes what BeginMinorRespec set; after a full respec it was not reversed to begin with.
    Spinner::SetReversed(Spinner(), 0);
    Glyph::Enable(Spinner(), 1);
}
