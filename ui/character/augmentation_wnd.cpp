// The augmentation window: modifier table and limits, rows, the spinner's rules, the confirmation and the augment
// requests, and the texts of refused augment and clear answers.
#include "ui/character/augmentation_wnd.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/progress.h"
#include "gui/widgets/spinner.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "ui/character/attributes_local.h"
#include "ui/character/sheet_local.h"
#include "ui/items/item_record.h"
#include "ui/local_player.h"
#include "ui/request_senders.h"
#include "ui/ui_shell.h"

namespace {

using attrs::kInWorld, attrs::kUnspentAp;

// A negative ratio is AP per point, a positive one points per AP: Strength at -10 costs 10 AP a
// point. The last number is the id, unique only within a kind group: Strength and %Slashing Damage
// both use 1, so every lookup by id must test modKind too. Damage ids are one above the index used
// in the item record and in the request.
constexpr AugmentModifier kTable[kAugmentModifierCount] = {
    {0, "Strength", -10, -10, 1},       {0, "Dexterity", -10, -10, 2},      {0, "Coordination", -10, -10, 3},
    {0, "Intelligence", -10, -10, 4},   {0, "Endurance", -10, -10, 5},      {0, "Willpower", -10, -10, 6},
    {0, "Charisma", -10, -10, 7},       {0, "Perception", -10, -10, 8},     {0, "Health", -2, -2, 10},
    {0, "Health Regen", -10, -10, 150}, {0, "Stamina", -2, -2, 9},          {0, "Stamina Regen", -10, -10, 152},
    {0, "Gamma", -2, -2, 11},           {0, "Gamma Regen", -10, -10, 151},  {3, "Dodge", -5, -5, 35},
    {3, "Pistol", -20, -20, 36},        {3, "Rifle", -20, -20, 87},         {3, "Melee", -20, -20, 77},
    {3, "Power", -5, -5, 241},          {3, "Precision", -5, -5, 240},      {3, "Armor Use", -5, -5, 114},
    {3, "Escape Artist", -5, -5, 115},  {1, "%Slashing Damage", 1, -2, 1},  {1, "%Piercing Damage", 1, -2, 2},
    {1, "%Crushing Damage", 1, -2, 3},  {1, "%Ballistic Damage", 1, -2, 9}, {1, "%Fire Damage", 1, -2, 4},
    {1, "%Cold Damage", 1, -2, 5},      {1, "%Poison Damage", 1, -2, 10},   {1, "%Sonic Damage", 1, -2, 11},
    {1, "%Electric Damage", 1, -2, 15}, {1, "%Psionic Damage", 1, -2, 16},  {1, "%Disease Damage", 1, -2, 20},
};

// Error texts by code -1 .. -9: augment, clear.
const char* const kAugmentErrors[9][2] = {
    {"That item can't be augmented.", "That item can't be augmented."},
    {"That item can't be augmented.", "You need a Nanite Cleanser to clear augmentations from an item."},
    {"Unknown augmentation type.", "Unknown augmentation type."},
    {"Unknown augmentation type.", "Unknown augmentation type."},
    {"That item can't be found.", "That item can't be found."},
    {"No points were spent.", "No points were spent."},
    {"That augment would put the item over its AP cap.", "That augment would put the item over its AP cap."},
    {"You don't have enough AP to spend on this augmentation.", "That item has no augmentations to clear."},
    {"You can't spend more than 10% of an item's total AP on damage.", "That item has no augmentations to clear."},
};

// The order must match the indices TabOf returns, because a tab's position here also selects its
// list.
constexpr const char* kAugmentationTabs[AugmentationWnd::kTabCount] = {"Stats", "Skills", "Damage"};
// Cells are fetched by position in the code below: 1 is the progress bar, 2 the total and 3 the
// ratio, so reordering these means changing those calls.
constexpr sheet::Column kAugmentationColumns[4] = {
    {"Name", 152, 1}, {"Progress", 160, 1}, {"Total", 60, 2}, {"AP Per Point", 80, 2}};

// Set by the constructor and cleared by the destructor; the dialog callbacks reach the window
// through it instead of holding a pointer of their own.
AugmentationWnd* g_augmentationWindow = nullptr;

// Code -1 reads row 0 and code -9 row 8; any code outside that range gives an empty string, never
// null.
const char* ErrorText(int32_t code, int column) {
    return code <= -1 && code >= -9 ? kAugmentErrors[-code - 1][column] : "";
}

int32_t DefaultUnspentAp() {
    return local_player::Attribute(kUnspentAp);
}
bool AugmentationInWorld() {
    return UiShellCall::GameState() == kInWorld;
}
void DefaultSend(uint32_t itemId, uint32_t modifier, uint32_t kind, uint32_t ap) {
    SendAugmentItem(itemId, modifier, kind, ap);
}

// The answers of the window's questions reach the window only while it is the one that asked.
AugmentationWnd* Asker(intptr_t serial) {
    // Yields null when the window is gone or its serial differs from the one passed with the
    // question, so both callbacks test the result before using it.
    return g_augmentationWindow && intptr_t(g_augmentationWindow->serial) == serial ? g_augmentationWindow : nullptr;
}
// Any result other than MB_YES counts as a refusal.
void SpendAnswer(void*, Glyph*, uint32_t result, intptr_t serial) {
    if (AugmentationWnd* w = Asker(serial))
        w->OnSpendConfirmed(result == MB_YES);
}
void AugmentationCloseAnswer(void*, Glyph*, uint32_t result, intptr_t serial) {
    if (AugmentationWnd* w = Asker(serial))
        w->OnCloseConfirmed(result == MB_YES);
}

// Compares as unsigned, so a negative number ranks above every non-negative one: MinU(60, 110) is
// 60, but MinU(-5, 30) is 30.
int32_t MinU(int32_t a, int32_t b) {
    return uint32_t(a) < uint32_t(b) ? a : b;
}

}  // namespace

const AugmentModifier* AugmentModifierTable() {
    return kTable;
}

// The switch lies just above 150: a cap of 150 gives limits of 80 and 10 AP, a cap of 151 gives
// 160 and 20. Open stores the two limits in the window, while other methods work out the high flag
// again from itemApCap with the same test.
AugmentLimits AugmentLimitsFor(int32_t itemApCap) {
    AugmentLimits l;
    l.high = uint32_t(itemApCap) > 150u;
    l.modifierApLimit = l.high ? 160 : 80;
    l.damageApLimit = l.high ? 20 : 10;
    return l;
}

int32_t AugmentRatio(const AugmentModifier& m, const AugmentLimits& limits) {
    return limits.high ? m.highRatio : m.lowRatio;
}

// The most points the AP limit can buy, which becomes the end of the row's bar. Strength at -10
// gives 80 / 10 = 8 points for a low cap and 160 / 10 = 16 for a high one. A ratio of zero takes
// the multiplying branch, so nothing is divided by zero.
int32_t AugmentScale(const AugmentModifier& m, const AugmentLimits& limits) {
    const int32_t limit = m.modKind == 1 ? limits.damageApLimit : limits.modifierApLimit;
    const int32_t r = AugmentRatio(m, limits);
    return r >= 0 ? limit * r : limit / -r;
}

// Division drops the remainder: 25 AP at -10 buys 2 points, while 3 AP at ratio 1 buys 3.
int32_t AugmentPoints(int32_t ap, int32_t ratio) {
    if (ratio < 0)
        return ap / -ratio;
    return ap * ratio;
}

// Written as AP to points: -10 becomes "10:1" and 1 becomes "1:1".
std::string AugmentRatioText(int32_t ratio) {
    char text[24];
    if (ratio <= 0)
        std::snprintf(text, sizeof text, "%d:1", -ratio);
    else
        std::snprintf(text, sizeof text, "1:%d", ratio);
    return text;
}

const char* GetAugmentErrorText(int32_t code) {
    return ErrorText(code, 0);
}

const char* GetClearErrorText(int32_t code) {
    return ErrorText(code, 1);
}

// ---- The window ---------------------------------------------------------------------------------------------------

AugmentationWnd::AugmentationWnd() {
    // The window works on its own copy because currentAmount and pendingAp are written per item,
    // while kTable stays constant.
    std::copy(std::begin(kTable), std::end(kTable), modifierTable);
    // The hooks start with the game's own functions and can be replaced; each is tested for null
    // before it is called.
    unspentAp = DefaultUnspentAp;
    inWorld = AugmentationInWorld;
    sendAugment = DefaultSend;
    g_augmentationWindow = this;
}

AugmentationWnd::~AugmentationWnd() {
    // A newer window may have taken over the pointer already, in which case it must stay.
    if (g_augmentationWindow == this)
        g_augmentationWindow = nullptr;
}

bool AugmentationWnd::InWorld() const {
    return inWorld && inWorld();
}

bool AugmentationWnd::Build(Glyph* parent, const WindowPlacement* placement) {
    const sheet::Layout layout{kWindowId, "Augmentation", kAugmentationTabs, kTabCount, kAugmentationColumns, "Item AP Cap: %d", 128,
                               136,       false};
    // The lists have to exist before the rows are filled, since UpdateModifierRow returns without
    // effect when its list is null.
    if (!sheet::Build(this, parent, placement, layout))
        return false;
    SetCloseState(1, true);
    for (int32_t i = 0; i < kAugmentModifierCount; ++i)
        UpdateModifierRow(i);
    return true;
}

Glyph* AugmentationWnd::List(int32_t tab) const {
    return tab >= 0 && tab < kTabCount ? sheet::List(this, tab) : nullptr;
}

Glyph* AugmentationWnd::Spinner() const {
    return sheet::Control(this, sheet::kSpinner);
}

int32_t AugmentationWnd::TabOf(int32_t index) const {
    switch (modifierTable[index].modKind) {
        case 0:
            return 0;
        case 3:
            return 1;
        default:
            return 2;
    }
}

// Each row carries its table index plus one, so a stored 0 decodes to -1, the same result as no
// selection. Only the current tab's list is consulted.
int32_t AugmentationWnd::SelectedModifier() const {
    Glyph* list = List(currentTab);
    const int32_t row = ListBox::GetSelectedIndex(list);
    Glyph* glyph = row >= 0 ? ListBox::GetRow(list, row) : nullptr;
    const intptr_t index = glyph ? Glyph::GetUserA(glyph) - 1 : -1;
    return index >= 0 && index < kAugmentModifierCount ? int32_t(index) : -1;
}

// Finds the row by the modifier's name in the list of its own tab, whether or not that tab is
// showing; null when there is no such row.
Glyph* AugmentationWnd::RowCell(int32_t index, int32_t column) const {
    Glyph* list = List(TabOf(index));
    const int32_t row = sheet::FindRow(list, modifierTable[index].modName);
    return row >= 0 ? ListBox::GetCell(list, column, row) : nullptr;
}

// Updates the modifier's row if its name is already in the list and adds it otherwise, so it
// serves both the first fill and later refreshes.
void AugmentationWnd::UpdateModifierRow(int32_t index) {
    const AugmentLimits limits{uint32_t(itemApCap) > 150u, modifierApLimit, damageApLimit};
    const int32_t d = AugmentScale(modifierTable[index], limits);
    const int32_t tab = TabOf(index);
    Glyph* list = List(tab);
    if (!list)
        return;
    const int32_t row = sheet::FindRow(list, modifierTable[index].modName);
    if (row >= 0) {
        Glyph::SetUserA(ListBox::GetRow(list, row), index + 1);
        UpdateRow(index, list, row, d);
        return;
    }
    // Runs before the new row is added, so an empty list gets no selection yet; row 0 is picked
    // when the second row arrives.
    if (tab == currentTab && ListBox::GetRowCount(list) > 0 && ListBox::GetSelectedIndex(list) < 0)
        ListBox::SetRowSelectedQuiet(list, 0, 1);
    AddRow(index, list, d);
}

void AugmentationWnd::AddRow(int32_t index, Glyph* list, int32_t d) {
    const AugmentModifier& m = modifierTable[index];
    const AugmentLimits limits{uint32_t(itemApCap) > 150u, modifierApLimit, damageApLimit};
    Glyph* progress = sheet::ProgressCell(0, d);
    if (Glyph* bar = sheet::CellPart(progress, sheet::kBar)) {
        // The bar is held at zero or above, while the total cell still shows a negative amount as
        // it is.
        Progress::SetValueImmediate(bar, std::max(m.currentAmount, 0));
        sheet::SetBarColour(bar, m.currentAmount, 0, d);
    }
    char total[16];
    std::snprintf(total, sizeof total, "%d", m.currentAmount);
    Glyph* row = ListBox::AddRow(
        list, {sheet::TextCell(m.modName, sheet::kTextColour), progress, sheet::TextCell(total, sheet::kTextColour),
               sheet::TextCell(AugmentRatioText(AugmentRatio(m, limits)).c_str(), sheet::kTextColour)});
    if (row)
        Glyph::SetUserA(row, index + 1);
}

void AugmentationWnd::UpdateRow(int32_t index, Glyph* list, int32_t row, int32_t d) {
    const AugmentModifier& m = modifierTable[index];
    const AugmentLimits limits{uint32_t(itemApCap) > 150u, modifierApLimit, damageApLimit};
    const int32_t ratio = AugmentRatio(m, limits);
    Glyph* progress = ListBox::GetCell(list, 1, row);
    sheet::SetNumberLabel(sheet::CellPart(progress, sheet::kMinLabel), 0, sheet::kTextColour);
    sheet::SetNumberLabel(sheet::CellPart(progress, sheet::kMaxLabel), d, sheet::kTextColour);
    Glyph* total = ListBox::GetCell(list, 2, row);
    // Pending AP is turned into points before it is shown: 3 points on the item and 20 AP pending
    // at -10 give a total of 5 with a change of 2.
    if (m.pendingAp != 0) {
        const int32_t p = AugmentPoints(m.pendingAp, ratio);
        sheet::SetCellText(total, sheet::TotalText(m.currentAmount + p, p, true).c_str(), sheet::kChangedColour);
    } else {
        sheet::SetCellText(total, sheet::TotalText(m.currentAmount, 0).c_str(), sheet::kTextColour);
    }
    sheet::SetCellText(ListBox::GetCell(list, 3, row), AugmentRatioText(ratio).c_str(), sheet::kTextColour);
    if (Glyph* bar = sheet::CellPart(progress, sheet::kBar)) {
        sheet::SetBarColour(bar, m.currentAmount, 0, d);
        // The range is set before the value, so the value is applied against this item's limits
        // and not the previous item's.
        Progress::SetMinimum(bar, 0);
        Progress::SetMaximum(bar, d);
        Progress::SetValueImmediate(bar, std::max(m.currentAmount, 0));
    }
}

void AugmentationWnd::Open(const ItemRecord& item) {
    // Must come first: it zeroes the item id, the spent AP and every modifier amount, all of which
    // are filled in again below. Modifiers the new item lacks therefore stay at zero.
    ClearPending();
    itemId = item.itemId;
    itemApSpent = item.apSpent;
    itemApCap = item.apCap;
    damageApSpent = item.damageAugments;
    pendingDamageAp = 0;
    const AugmentLimits limits = AugmentLimitsFor(itemApCap);
    modifierApLimit = limits.modifierApLimit;
    damageApLimit = limits.damageApLimit;
    // The item's modifiers are read only when both arrays are present, and a negative count is
    // treated as zero.
    const int32_t count = item.modifierKeys && item.modifierValues ? std::max(item.modifierCount, 0) : 0;
    // Item keys are matched against kinds 0 and 3 alone, as damage ids overlap them: key 1 must
    // reach Strength and not %Slashing Damage.
    for (int32_t i = 0; i < count; ++i)
        for (AugmentModifier& m : modifierTable)
            if ((m.modKind == 0 || m.modKind == 3) && m.modId == item.modifierKeys[i])
                m.currentAmount = item.modifierValues[i];
    // Array index t belongs to damage id t + 1, so index 0 is %Slashing Damage and index 19 is
    // %Disease Damage. Zero entries can be skipped because ClearPending has already zeroed the
    // amounts.
    if (item.bonusDamage)
        for (int32_t t = 0; t < kDamageTypes && t < 20; ++t)
            if (item.bonusDamage[t] != 0)
                for (AugmentModifier& m : modifierTable)
                    if (m.modKind == 1 && m.modId == t + 1)
                        m.currentAmount = item.bonusDamage[t];
    // Needs the limits and amounts set above, since the rows and the AP budget are computed from
    // them.
    Refresh();
    Show(true, true);
}

void AugmentationWnd::Refresh() {
    for (int32_t i = 0; i < kAugmentModifierCount; ++i)
        UpdateModifierRow(i);
    const int32_t spent = itemId != 0 ? itemApSpent : 0;
    // The budget is the smaller of the item's remaining room and the player's unspent AP: cap 150
    // with 40 spent leaves 110, and 60 unspent AP makes it 60. Available AP gets the full budget
    // too, so pending points have to be cleared beforehand, as Open does.
    totalAp = availableAp = MinU(itemApCap - spent, unspentAp ? unspentAp() : 0);
    if (Glyph* s = Spinner()) {
        float lo = 0, hi = 0;
        Spinner::GetRange(s, &lo, &hi);
        // The maximum is left alone when it would fall below the spinner's current minimum.
        if (lo <= float(totalAp))
            Spinner::SetMaximum(s, float(totalAp));
    }
    UpdateApLabels();
}

void AugmentationWnd::UpdateApLabels() {
    char text[64];
    std::snprintf(text, sizeof text, "Available AP: %d", availableAp);
    Glyph* available = sheet::Control(this, sheet::kAvailableLabel);
    sheet::SetLabel(available, text, 255, 255, 255);
    std::string tip;
    // The tooltip has one line per pending modifier, giving AP and not points. It reads
    // pendingList and pendingAp directly, so callers change those first.
    for (int32_t index : pendingList) {
        if (!tip.empty())
            tip += "\n";
        tip += std::string(modifierTable[index].modName) + " " + std::to_string(modifierTable[index].pendingAp);
    }
    sheet::SetTooltip(available, tip.empty() ? "Available AP to spend on this item" : tip.c_str());
    std::snprintf(text, sizeof text, "Item AP Cap: %d", itemApCap);
    if (Glyph* cap = sheet::Control(this, sheet::kTotalLabel))
        sheet::SetLabel(cap, text, 255, 255, 255), WindowService::ApplyTextColor(cap, sheet::kApColour);
}

// State 0 makes the button "Clear" and any other state "Close"; OnEvent reads closeState to decide
// what a click does, so label and action change together here.
void AugmentationWnd::SetCloseState(int32_t state, bool enabled) {
    closeState = state;
    SetControlEnabled(sheet::kClose, client, enabled, 0, true, state == 0 ? "Clear" : "Close");
}

void AugmentationWnd::EnableApply(bool enable) {
    SetControlEnabled(sheet::kApply, client, enable, 0, true, "Apply");
}

// Besides the display, this drops the pending AP of every modifier. It leaves pendingList and the
// AP totals to the caller.
void AugmentationWnd::ResetRowDisplays() {
    for (int32_t i = 0; i < kAugmentModifierCount; ++i) {
        modifierTable[i].pendingAp = 0;
        Glyph* progress = RowCell(i, 1);
        Progress::SetPreview(sheet::CellPart(progress, sheet::kBar), -1);
        sheet::SetCellText(RowCell(i, 2), sheet::TotalText(modifierTable[i].currentAmount, 0).c_str(),
                           sheet::kTextColour);
    }
}

void AugmentationWnd::ClearPending() {
    if (!pendingList.empty()) {
        // Runs while currentAmount still holds the item's values, because the totals it writes are
        // taken from there; the loop further down zeroes them.
        ResetRowDisplays();
        pendingList.clear();
    }
    ListBox::ClearSelection(List(currentTab));
    Spinner::SetValue(Spinner(), 0);
    availableAp = totalAp;
    itemId = 0;
    itemApSpent = 0;
    pendingDamageAp = 0;
    for (AugmentModifier& m : modifierTable)
        m.pendingAp = m.currentAmount = 0;
    UpdateApLabels();
}

void AugmentationWnd::SelectTab(int32_t index) {
    if (index < 0 || index >= kTabCount || index == currentTab)
        return;
    WindowService::PlaySound("tab_select");
    sheet::MarkTab(this, index, true);
    sheet::MarkTab(this, currentTab, false);
    Glyph::Show(List(currentTab), 0);
    Glyph::Show(List(index), 1);
    // Has to change before OnRowSelected below, which finds the selected modifier through
    // currentTab.
    currentTab = index;
    for (int32_t id : {sheet::kSpinner, sheet::kTotalLabel, sheet::kAvailableLabel})
        Glyph::Show(sheet::Control(this, id), 1);
    Glyph* list = List(index);
    // Each list keeps its own selection, so a tab returns to its earlier row, or to the first if
    // it had none.
    const int32_t row = ListBox::GetSelectedIndex(list);
    ListBox::SetRowSelectedQuiet(list, row < 0 ? 0 : row, 1);
    OnRowSelected();
}

// Prepares the spinner for the selected modifier: range, step and the AP already pending on it.
void AugmentationWnd::OnRowSelected() {
    if (!InWorld())
        return;
    const int32_t index = SelectedModifier();
    if (index < 0)
        return;
    const AugmentModifier& m = modifierTable[index];
    // Damage modifiers share one AP limit, including damage AP already spent on the item; each
    // other modifier has the limit to itself. With a damage limit of 10, 4 spent and 2 pending, 4
    // AP of room remain.
    const int32_t room =
        m.modKind == 1 ? damageApLimit - pendingDamageAp - damageApSpent : modifierApLimit - m.pendingAp;
    const int32_t a = MinU(room, availableAp);
    Glyph* s = Spinner();
    Spinner::SetMinimum(s, 0);
    // The available AP already excludes this modifier's pending AP, so that is added back. With 20
    // pending, a limit of 80 and 15 AP available, room is 60, the smaller figure is 15 and the
    // maximum is 35.
    Spinner::SetMaximum(s, float(m.pendingAp + a));
    const AugmentLimits limits{uint32_t(itemApCap) > 150u, modifierApLimit, damageApLimit};
    const int32_t r = AugmentRatio(m, limits);
    // One step buys one whole point where points cost AP: at -10 the spinner moves by 10.
    Spinner::SetStep(s, r <= 0 ? float(-r) : 1.0f);
    if (m.pendingAp != 0) {
        const int32_t p = AugmentPoints(m.pendingAp, r);
        sheet::SetCellText(RowCell(index, 2), sheet::TotalText(p + m.currentAmount, p, true).c_str(),
                           sheet::kChangedColour);
    } else {
        sheet::SetCellText(RowCell(index, 2), sheet::TotalText(m.currentAmount, 0).c_str(), sheet::kTextColour);
    }
    // Comes after the range is set, so the pending AP is restored against this modifier's limits
    // and not those of the row selected before.
    Spinner::SetValue(s, float(m.pendingAp));
}

// Rebuilds both sums from pendingList instead of adjusting them, so repeated spinner changes
// cannot count twice. The modifier must be in the list with its new pendingAp beforehand.
void AugmentationWnd::RecomputePending() {
    int32_t all = 0, damage = 0;
    for (int32_t index : pendingList) {
        all += modifierTable[index].pendingAp;
        if (modifierTable[index].modKind == 1)
            damage += modifierTable[index].pendingAp;
    }
    pendingDamageAp = damage;
    availableAp = totalAp - all;
}

// Accepts, removes or refuses the amount in the spinner. The accepted amount becomes the
// modifier's pendingAp, in AP; points are only derived for display and for the limit test.
void AugmentationWnd::OnSpinnerChanged() {
    Glyph* s = Spinner();
    const int32_t index = SelectedModifier();
    if (!InWorld() || index < 0) {
        Spinner::SetValue(s, 0);
        return;
    }
    AugmentModifier& m = modifierTable[index];
    const AugmentLimits limits{uint32_t(itemApCap) > 150u, modifierApLimit, damageApLimit};
    const int32_t r = AugmentRatio(m, limits);
    int32_t v = int32_t(Spinner::GetValue(s));
    int32_t points;
    if (r < 0) {
        // Rounds down to AP that buys whole points: 27 at -10 becomes 20, which is 2 points.
        v -= v % -r;
        points = v / -r;
    } else {
        points = v * r;
    }
    Glyph* progress = RowCell(index, 1);
    // The bar's length is read back from its two labels, which AddRow and UpdateRow fill from
    // AugmentScale.
    const int32_t d = sheet::NumberOf(sheet::CellPart(progress, sheet::kMaxLabel)) -
                      sheet::NumberOf(sheet::CellPart(progress, sheet::kMinLabel));
    points = std::min(points, d);
    Glyph* bar = sheet::CellPart(progress, sheet::kBar);
    // The points must fit above what the item already has: with a bar of 8 and 3 points on the
    // item, 5 are accepted and 6 are not.
    if (v != 0 && d - m.currentAmount >= points) {
        SetCloseState(0, s && Glyph::IsEffectivelyEnabled(s));
        sheet::SetCellText(RowCell(index, 2), sheet::TotalText(points + m.currentAmount, points, true).c_str(),
                           sheet::kChangedColour);
        Spinner::SetValue(s, float(v));
        Progress::SetPreview(bar, Progress::GetValue(bar) + points);
        // A modifier enters the list once, however often its amount changes, which keeps the order
        // in which the modifiers were first touched.
        if (std::find(pendingList.begin(), pendingList.end(), index) == pendingList.end())
            pendingList.push_back(index);
        m.pendingAp = v;
        RecomputePending();
        UpdateApLabels();
        return;
    }
    if (points == 0) {
        sheet::SetCellText(RowCell(index, 2), sheet::TotalText(m.currentAmount, 0).c_str(), sheet::kTextColour);
        const auto it = std::find(pendingList.begin(), pendingList.end(), index);
        if (it != pendingList.end()) {
            pendingList.erase(it);
            // Returns the AP while pendingAp still holds the old amount; both ResetRowDisplays and
            // the assignment at the end of this block zero it.
            availableAp += m.pendingAp;
            if (m.modKind == 1)
                pendingDamageAp -= m.pendingAp;
        }
        if (pendingList.empty())
            ResetRowDisplays();
        Progress::SetPreview(bar, -1);
        // With nothing pending there is nothing to clear, so the button goes back to "Close".
        if (pendingList.empty())
            SetCloseState(1, true);
        UpdateApLabels();
        m.pendingAp = 0;
    }
    // A refused amount falls back to the last accepted one: with 50 AP pending, a refused 60
    // returns to 50. After a removal pendingAp is 0, so the spinner shows 0.
    Spinner::SetValue(s, float(MinU(v, m.pendingAp)));
}

// Lists points and not AP: 20 AP pending on Strength at -10 reads "Strength +2".
std::string AugmentationWnd::ConfirmText() const {
    const AugmentLimits limits{uint32_t(itemApCap) > 150u, modifierApLimit, damageApLimit};
    std::string text = "This is the list of modifiers you will add:\n\n";
    for (int32_t index : pendingList) {
        const AugmentModifier& m = modifierTable[index];
        text +=
            std::string(m.modName) + " +" + std::to_string(AugmentPoints(m.pendingAp, AugmentRatio(m, limits))) + "\n";
    }
    return text + "\nDo you want to continue?";
}

// False tells OnEvent that no question was opened.
bool AugmentationWnd::Apply() {
    // Without an item there is no id to send (after Clear, until the next Open).
    if (pendingList.empty() || itemId == 0)
        return false;
    const ConfirmBinding binding{nullptr, SpendAnswer};
    ConfirmDialog(MB_YES | MB_NO, nullptr, "Spend AP", ConfirmText().c_str(), &binding, intptr_t(serial));
    // The spinner, Clear and Apply stay disabled until OnSpendConfirmed, so the amounts listed in
    // the question are the ones that will be sent.
    Glyph::Enable(Spinner(), 0);
    SetCloseState(0, false);
    EnableApply(false);
    return true;
}

void AugmentationWnd::OnSpendConfirmed(bool yes) {
    // Must precede CommitSpend, which sets the button to "Close"; the other way round it would end
    // up as "Clear". After a "no" the pending points remain and can be edited or cleared.
    SetCloseState(0, true);
    if (yes)
        CommitSpend();
    Glyph::Enable(Spinner(), 1);
    EnableApply(true);
}

// Sends one request per pending modifier, in the order first touched. The amounts shown are not
// raised here; Open reads them afresh from the item record.
void AugmentationWnd::CommitSpend() {
    for (int32_t index : pendingList) {
        AugmentModifier& m = modifierTable[index];
        // The request counts damage types from zero, as the item's bonusDamage array does: %Fire
        // Damage, id 4, is sent as 3.
        const int32_t modifier = m.modKind == 1 ? m.modId - 1 : m.modId;
        if (sendAugment && itemId != 0)
            sendAugment(uint32_t(itemId), uint32_t(modifier), uint32_t(m.modKind), uint32_t(m.pendingAp));
        m.pendingAp = 0;
    }
    SetCloseState(1, true);
    EnableApply(true);
    Spinner::SetValue(Spinner(), 0);
    // Has to be empty before Show(false), which would otherwise ask the close question instead of
    // hiding the window.
    pendingList.clear();
    Show(false, true);
}

void AugmentationWnd::OnCloseConfirmed(bool yes) {
    if (!yes)
        return;
    // Emptying the pending list first lets the Show call below hide the window without asking
    // again.
    ClearPending();
    Show(false, true);
}

// Outside the world this neither shows nor hides. Hiding with points pending only opens a
// question, and the window stays up until OnCloseConfirmed gets a yes.
void AugmentationWnd::Show(bool show, bool playSound) {
    if (!InWorld())
        return;
    if (!show && !pendingList.empty()) {
        const ConfirmBinding binding{nullptr, AugmentationCloseAnswer};
        ConfirmDialog(MB_YES | MB_NO, nullptr, "", sheet::kCloseQuestion, &binding, intptr_t(serial));
        return;
    }
    if (playSound)
        WindowService::PlaySound(show ? "attr_open" : "attr_close");
    // The sound has been dealt with above, so the base class is told to play none.
    GameWindow::Show(show, false);
}

int32_t AugmentationWnd::OnEvent(Glyph* glyph, int32_t message, intptr_t* args) {
    Glyph* source = sheet::SourceOf(message, args);
    // Without a source glyph the id is -1, which the click branches do not match.
    const int32_t id = source ? source->controlId : -1;
    switch (message) {
        case GM_RESIZED:
            sheet::Resize(this, kTabCount);
            break;
        case GM_CLICKED:
            // Tab controls have consecutive ids, so the offset from the first one is the tab
            // index.
            if (id >= sheet::kFirstTab && id < sheet::kFirstTab + kTabCount) {
                SelectTab(id - sheet::kFirstTab);
            } else if (id == sheet::kApply) {
                if (!Apply())
                    return 0;
            } else if (id == sheet::kClose) {
                // "Clear" drops the pending points and keeps the window open; a further click then
                // finds state 1 and closes it.
                if (closeState == 0) {
                    ClearPending();
                    SetCloseState(1, true);
                } else {
                    Show(false, true);
                }
            } else {
                break;
            }
            return 1;
        case GM_LIST_SELECTION:
            OnRowSelected();
            break;
        case GM_VALUE_CHANGED:
        case GM_VALUE_CHANGE_ENDS:
            if (id == sheet::kSpinner)
                OnSpinnerChanged();
            break;
        default:
            break;
    }
    // Reached by all messages except the clicks handled above; selection and value changes are
    // passed on to the base class as well.
    return GameWindow::OnEvent(glyph, message, args);
}
