// The abilities trainer window: the offers' rows, the filters and their popup, buying, the credits' colours and the
// walk-away close.
#include "ui/economy/trainer_wnd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/log.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/window_placement.h"
#include "gui/windows/window_services.h"
#include "net/connection.h"
#include "ui/definitions.h"
#include "ui/economy/merchant_links.h"
#include "ui/item_windows.h"
#include "ui/items/money_display.h"
#include "ui/local_player.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// Keeps a trainer's offers as records in the window's map, each paired with a list row whose user
// value points back at its record. The row filter and Buy go from row to record through that
// pointer, while selection and price colouring go from record to row. Filters hide rows without
// removing them, so a changed filter or balance shows only after a refilter. Closing must delete
// the rows before the records they point at. A global pointer lets the filter callback reach the
// window.
TrainerWnd* g_trainer = nullptr;

constexpr int32_t kTrainerChipsString = 2;
constexpr size_t kRequirementLength = 63;
constexpr int32_t kPriceColour = 0;
constexpr int32_t kRowHeight = 50;
// Indexed by TrainerWnd::Filter, so the order must match that enum.
constexpr const char* kFilterNames[TrainerWnd::kFilterCount] = {"Hide Unaffordable", "Hide Above Skill",
                                                                  "Hide Learned"};

// A row whose user value is still 0 gives null, which callers must expect: AddAbility appends a
// row before it attaches the record.
TrainerAbility* RowAbility(Glyph* row) {
    return row ? reinterpret_cast<TrainerAbility*>(Glyph::GetUserB(row)) : nullptr;
}

// The normal colour starts as opaque white and is then looked up in the palette, so white is what
// remains if the lookup writes nothing.
void SetRed(Glyph* s, bool red) {
    if (!s)
        return;
    if (red) {
        String::SetColor(s, 255, 0, 0, 255);
        return;
    }
    int32_t r = 255, g = 255, b = 255, a = 255;
    WindowService::PaletteColor(kPriceColour, &r, &g, &b, &a);
    String::SetColor(s, r, g, b, a);
}

Glyph* Text(const char* text) {
    return String::CreateWithText(text);
}

// Returns 1 to hide a row. A row without a record, or a call when no window is registered, leaves
// the row shown.
int32_t RowFilter(Glyph*, Glyph* row, void*, int32_t) {
    TrainerAbility* a = RowAbility(row);
    TrainerWnd* w = TheTrainerWnd();
    return a && w && w->Hidden(*a) ? 1 : 0;
}

}  // namespace

TrainerWnd* TheTrainerWnd() {
    return g_trainer;
}

TrainerWnd::TrainerWnd() {
    g_trainer = this;
}

// The pulse holds a raw pointer to this window, so it is stopped before anything else goes. The
// global is cleared only if it still names this window, which keeps the registration of one
// constructed later.
TrainerWnd::~TrainerWnd() {
    StopWalkAwayPulse(pulse_);
    pulse_ = nullptr;
    credits_.reset();
    if (g_trainer == this)
        g_trainer = nullptr;
}

bool TrainerWnd::Create(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    p.width = std::max(p.width, kMinSize);
    p.height = std::max(p.height, kMinSize);
    // One negative coordinate is enough to replace both. On a screen 1024 wide, a 400-wide window
    // lands at x = (1024 - 400) / 2 = 312, y = 100.
    if (p.x < 0 || p.y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = (sw - p.width) / 2;
        p.y = 100;
    }
    if (!BuildFrame(this, parent, kFrameId, kFrameFlags | GWF_RESIZABLE, &p, "Abilities Trainer"))
        return false;
    GameWindow::Show(false, false);
    SetMinClientSize(this, kMinSize, kMinSize);
    // Both limits carry the same width, so only the height can vary, from 400 to 700.
    SetMaxClientSize(this, kMinSize, kMaxHeight);
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    CreateControl(client, ButtonClassId, 16, 16, w - 20, 5, kFilterId, "", "filter", "Filters");
    // The 55 is 25 for the filter button's strip above and 30 for the credits and buttons below:
    // with h = 400 the list spans 25 to 370 and the buttons start at 375. Relayout repeats these
    // offsets and must be changed with them.
    list_ = CreateControl(client, ListBoxClassId, w, h - 55, 0, 25, kListId, nullptr, nullptr, nullptr);
    if (list_) {
        ApplyListSkin(list_);
        // The column order has to match the four cells AddAbility builds.
        ListBox::SetColumnCount(list_, 4);
        const int32_t widths[4] = {40, 180, 100, 50};
        const char* titles[4] = {"", "Name", "Useage Cost", "Cost"};
        for (int c = 0; c < 4; ++c) {
            ListBox::SetColumnWidth(list_, c, widths[c]);
            ListBox::SetColumnTitle(list_, c, titles[c]);
        }
        ListBox::SetFilterFunc(list_, RowFilter, this, 0);
    }
    credits_ = std::make_unique<MoneyDisplay>(true, false, client, 5, h - 25, -1, 0, 0, false, false);
    CreateControl(client, ButtonClassId, 45, 20, w - 100, h - 25, kBuyId, "Buy", nullptr, nullptr);
    CreateControl(client, ButtonClassId, 45, 20, w - 50, h - 25, kDoneId, "Done", nullptr, nullptr);
    pulse_ = StartWalkAwayPulse(this, [](void* self) { static_cast<TrainerWnd*>(self)->CheckDistance(); });
    return true;
}

int32_t TrainerWnd::Credits() const {
    return local_player::Attribute(kChips);
}

// The balance is read again on showing, since it may have changed while the window was hidden. A
// negative one is raised to 0 first because the cast to unsigned would turn it into a huge amount.
void TrainerWnd::Show(bool show, bool playSound) {
    if (show && credits_)
        credits_->SetAmount(uint32_t(std::max(Credits(), 0)));
    GameWindow::Show(show, playSound);
}

// The character is told to face the player only when the trainer differs. Close resets the stored
// UID, so coming back to the same trainer counts as a change again.
void TrainerWnd::SetTrainer(const UID& trainer) {
    const bool changed = !(trainer == trainer_);
    trainer_ = trainer;
    if (changed && MerchantLinks().faceCharacter)
        MerchantLinks().faceCharacter(trainer, true);
}

// Attribute 0 or one without a definition gives "Requires: None", in step with RequirementMet,
// which treats both as met. The prefix takes 10 of the 63 characters kept, so the name and value
// share 53.
std::string TrainerWnd::RequirementText(const TrainerAbility& a) const {
    UIMgr* ui = TheUIMgr();
    std::string what = "None";
    if (a.requiredAttribute != 0 && FindAttributeDefinition(ui, a.requiredAttribute)) {
        char text[160];
        std::snprintf(text, sizeof text, "%s %d", AttributeDisplayName(ui, a.requiredAttribute), a.requiredValue);
        what = text;
    }
    std::string line = "Requires: " + what;
    if (line.size() > kRequirementLength)
        line.resize(kRequirementLength);
    return line;
}

bool TrainerWnd::RequirementMet(const TrainerAbility& a) const {
    if (a.requiredAttribute == 0 || !FindAttributeDefinition(TheUIMgr(), a.requiredAttribute))
        return true;
    // Only ids 1 to 255 are looked up on the player; for others the player's value counts as 0.
    const int32_t value = a.requiredAttribute > 0 && a.requiredAttribute < 256
                              ? local_player::Attribute(a.requiredAttribute)
                              : 0;
    // Both sides are compared as unsigned, so a negative number counts as a very large one.
    return uint32_t(value) >= uint32_t(a.requiredValue);
}

// One matching filter is enough to hide the ability. Credits and knowledge are read at the time of
// the call, so the answer can change between refilters.
bool TrainerWnd::Hidden(const TrainerAbility& a) const {
    if (filters_[kHideUnaffordable] && Credits() < a.price)
        return true;
    if (filters_[kHideAboveSkill] && !RequirementMet(a))
        return true;
    return filters_[kHideLearned] && FindKnowledge(TheUIMgr(), a.id) != nullptr;
}

// The record enters the map only once its row exists; on an earlier return the unique_ptr frees
// it. The list is not refiltered here, so RefreshList has to follow for active filters to apply to
// new rows.
void TrainerWnd::AddAbility(const TrainerEntry& e) {
    if (e.id <= 0 || abilities_.count(e.id) || !list_)
        return;
    auto a = std::make_unique<TrainerAbility>();
    a->id = e.id;
    a->kind = e.slot;
    a->icon = e.icon;
    a->useTime = e.value1;
    a->effectLevel = int16_t(e.value2);
    a->extra = e.value3;
    a->price = e.value4;
    a->requiredAttribute = e.firstKey;
    a->requiredValue = e.firstValue;
    // Costs may arrive negative; the magnitude is what gets shown.
    a->gammaCost = std::abs(e.cost14);
    a->staminaCost = std::abs(e.cost12);
    std::snprintf(a->name, sizeof a->name, "%s", e.name);
    std::snprintf(a->description, sizeof a->description, "%s", e.description);

    char icon[16], usage[96], price[16];
    std::snprintf(icon, sizeof icon, "icon%02d", a->icon);
    // Costs below 1 show as dashes, but the use time does so only at exactly 0. Gamma 12, stamina
    // 0 and time 3 give the lines "12 Gamma", "---" and "3 Seconds".
    auto part = [](int32_t v, const char* unit, bool zeroOnly) {
        char text[32];
        if (zeroOnly ? v == 0 : v < 1)
            std::snprintf(text, sizeof text, "---");
        else
            std::snprintf(text, sizeof text, "%d %s", v, unit);
        return std::string(text);
    };
    std::snprintf(usage, sizeof usage, "%s\n%s\n%s", part(a->gammaCost, "Gamma", false).c_str(),
                  part(a->staminaCost, "Stamina", false).c_str(), part(a->useTime, "Seconds", true).c_str());
    std::snprintf(price, sizeof price, "%d", a->price);
    const std::string requirement = RequirementText(*a);
    const std::string nameCell = std::string(a->name) + "\n" + requirement;
    Glyph* cells[4] = {Text(""), Text(nameCell.c_str()), Text(usage), Text(price)};
    // If one cell could not be made, the others are freed here because no row has taken them yet.
    for (Glyph* c : cells) {
        if (!c) {
            for (Glyph* g : cells)
                if (g)
                    Glyph::Free(g);
            return;
        }
    }
    Glyph* row = ListBox::BuildRow(list_, cells, 4);
    if (!row)
        return;
    ListBox::AppendRow(list_, row);
    Glyph::Resize(row, row->width, kRowHeight);
    // The pointer stays valid after the move into the map: the unique_ptr moves, the record does
    // not.
    Glyph::SetUserB(row, reinterpret_cast<intptr_t>(a.get()));
    // This colours name and requirement together, once. SetCredits later updates only the price
    // colour.
    if (!RequirementMet(*a))
        String::SetColor(cells[1], 255, 0, 0, 255);
    a->row = row;
    a->priceText = cells[3];
    SetRed(a->priceText, Credits() < a->price);
    abilities_.emplace(a->id, std::move(a));
}

void TrainerWnd::RefreshList() {
    if (list_)
        ListBox::Refilter(list_);
}

int32_t TrainerWnd::ShownCount() const {
    return list_ ? ListBox::CountFilteredRows(list_) : 0;
}

// Prices are compared with the amount passed in, not with the player's attribute. Rows are
// recoloured but not refiltered, so "Hide Unaffordable" needs a RefreshList to catch up.
void TrainerWnd::SetCredits(int32_t amount) {
    if (credits_)
        credits_->SetAmount(uint32_t(std::max(amount, 0)));
    for (auto& [id, a] : abilities_)
        SetRed(a->priceText, amount < a->price);
}

void TrainerWnd::ToggleFilter(int32_t filter) {
    if (filter < 0 || filter >= kFilterCount)
        return;
    filters_[filter] = !filters_[filter];
    RefreshList();
}

void TrainerWnd::ShowFilterMenu() {
    Glyph* button = client ? Glyph::FindChildById(client, kFilterId) : nullptr;
    Glyph* menu = OpenPopupMenu(kMenuKind, 0);
    if (!menu || !button)
        return;
    // Each item's command is its filter index, the number ToggleFilter takes.
    for (int32_t i = 0; i < kFilterCount; ++i)
        AddPopupMenuItem(String::CreateWithText(kFilterNames[i]), i, filters_[i] ? POPUP_ITEM_CHECKED : 0u, menu);
    // The button's position is relative to its parent and must be converted for the popup. Adding
    // 20 clears the 16-pixel button.
    int32_t x = button->x, y = button->y;
    Glyph::ParentToScreen(button, &x, &y);
    ShowPopupMenu(x, y + 20, button);
}

bool TrainerWnd::SelectAbility(int32_t id) {
    auto it = abilities_.find(id);
    if (it == abilities_.end() || !list_)
        return false;
    const int32_t index = ListBox::IndexOfRow(list_, it->second->row);
    if (index < 0)
        return false;
    // Cleared first so that Buy, which reads a single selected index, finds this row.
    ListBox::ClearSelection(list_);
    ListBox::SetRowSelectedQuiet(list_, index, 1);
    return true;
}

// Only sends the request: neither the credits nor the list change here.
void TrainerWnd::Buy() {
    const int32_t index = list_ ? ListBox::GetSelectedIndex(list_) : -1;
    TrainerAbility* a = index >= 0 ? RowAbility(ListBox::GetRow(list_, index)) : nullptr;
    if (!a)
        return;
    if (Credits() >= a->price) {
        UiShellCall::PlaySound("buy");
        LogPrintf(5, "Buy Ability: %d", a->id);
        if (Connection* c = GameConnection()) {
            // The field order and widths are the message's format: trainer UID low and high, kind
            // as one byte, then the ability id.
            c->BeginMessage(kMsgBuy);
            c->WriteUInt32(trainer_.low);
            c->WriteUInt32(trainer_.high);
            c->WriteInt8(int8_t(a->kind));
            c->WriteInt32(a->id);
            c->EndMessageAndSend();
        }
        return;
    }
    if (MerchantLinks().characterReaction)
        MerchantLinks().characterReaction(trainer_, "merch_noten");
    const char* chips = UiShellCall::StringResource(kTrainerChipsString);
    char text[96];
    std::snprintf(text, sizeof text, "You don't have enough %s.", chips && *chips ? chips : "chips");
    if (UIMgr* ui = TheUIMgr())
        ui->PostSystemString(-1, text, -1);
}

// Without a measurable distance the window stays open. Distances are compared squared, so 300 by
// 400 units gives 250000, exactly the limit, and does not close it.
bool TrainerWnd::CheckDistance() {
    double d2 = 0;
    if (!IsVisible(this) || !MerchantLinks().distanceSq || !MerchantLinks().distanceSq(trainer_, &d2) ||
        d2 <= kWalkAwayDistanceSq)
        return false;
    Close();
    return true;
}

void TrainerWnd::Close() {
    // Rows go first, as they hold raw pointers to the records cleared next.
    if (list_)
        ListBox::DeleteAllRows(list_);
    abilities_.clear();
    // Must run before trainer_ is reset, since it needs the UID.
    if (MerchantLinks().faceCharacter)
        MerchantLinks().faceCharacter(trainer_, false);
    trainer_ = UID{};
    LeaveOrDetach(this);
    GameWindow::Show(false, true);
}

void TrainerWnd::Relayout() {
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    if (list_)
        Glyph::Resize(list_, w, h - 55);
    struct Place {
        int32_t id, x, y;
    };
    for (const Place& p : {Place{kBuyId, w - 100, h - 25}, Place{kDoneId, w - 50, h - 25}, Place{kFilterId, w - 20, 5}})
        if (Glyph* g = Glyph::FindChildById(client, p.id))
            Glyph::Move(g, p.x, p.y);
    if (credits_)
        credits_->Move(5, h - 25);
}

// A resize is still passed on to GameWindow, whereas a click on one of the three buttons ends here
// with 1.
int32_t TrainerWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_RESIZED && g == client)
        Relayout();
    if (message == GM_CLICKED) {
        Glyph* button = args ? ArgGlyph(args[1]) : nullptr;
        switch (button ? Glyph::GetControlId(button) : 0) {
            case kBuyId:
                Buy();
                return 1;
            case kDoneId:
                Close();
                return 1;
            case kFilterId:
                ShowFilterMenu();
                return 1;
            default:
                break;
        }
    }
    return GameWindow::OnEvent(g, message, args);
}
