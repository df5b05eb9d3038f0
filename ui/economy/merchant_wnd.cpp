// The merchant window: its controls, the visit's opening and closing, the walk-away check, the action button with its
// 200 ms rest, and the buy, buy-back and sell requests with their money checks.
#include "ui/economy/merchant_wnd.h"

#include <algorithm>
#include <cstdio>

#include "core/frame_timer.h"
#include "core/log.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "net/connection.h"
#include "platform/os/time_source.h"
#include "ui/character/merchant_pages.h"
#include "ui/definitions.h"
#include "ui/economy/merchant_links.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/item_slot_list.h"
#include "ui/items/money_display.h"
#include "ui/local_player.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// Runs one visit to a merchant, from the greeting to the closing message. The program names the
// merchant with SetMerchant, then Show reads the player's money and the merchant's currency and
// sets the tabs to suit. Clicks and page callbacks end in Buy, Buyback or Sell, which check what
// they can locally and send a request over the game connection. A purchase in another currency
// than chips takes two passes through Buy, with a question box and OnConfirm between them. Closing
// by button or by distance goes through Show(false), which ends the visit and tells the server.
// The pointer below lets static callbacks find the window.
MerchantWnd* g_currentMerchant = nullptr;

constexpr int32_t kMerchantFrameId = 17;
constexpr uint32_t kMerchantFrameFlags = 0x420;
constexpr int32_t kMerchantTop = 100;
constexpr int32_t kChipsString = 2;

MerchantWnd* Self(void* merchant) {
    return static_cast<MerchantWnd*>(merchant);
}

void WriteUid(Connection* c, const UID& uid) {
    c->WriteUInt32(uid.low);
    c->WriteUInt32(uid.high);
}

// The currency's name: chips from the string table ("chips" when it has none), another currency its attribute's
// name.
std::string CurrencyName(int32_t index) {
    // The attribute numbers 0 and 17 both mean chips here, the same pair that TakesChips accepts.
    if (index == 0 || index == MerchantWnd::kChips) {
        const char* s = UiShellCall::StringResource(kChipsString);
        return s && *s ? s : "chips";
    }
    return AttributeDisplayName(TheUIMgr(), index);
}

}  // namespace

// Finds the selected row's glyph first and then the slot that owns it, so the result is a position
// in the item list and not the list box's own index. A selected row with no item (baseId 0) gives
// -1, like no selection at all.
int32_t SelectedListRow(const ItemSlotList* list) {
    if (!list || !list->listMode || !list->scroller)
        return -1;
    const int32_t index = ListBox::GetSelectedIndex(list->scroller);
    Glyph* selected = index >= 0 ? ListBox::GetRow(list->scroller, index) : nullptr;
    if (!selected)
        return -1;
    for (int32_t i = 0; i < list->Count(); ++i) {
        InventorySlot* s = list->At(i);
        if (s && s->row == selected && s->slot.record.baseId != 0)
            return i;
    }
    return -1;
}

MerchantLinkTable& MerchantLinks() {
    // Being local to the function, the table is built on the first call, so start-up code may fill
    // it whatever the order of static initialisation.
    static MerchantLinkTable table;
    return table;
}

class WalkAwayPulse final : public FrameTimer {
public:
    WalkAwayPulse(void* owner, void (*check)(void*)) : FrameTimer(0.25f), owner(owner), check(check) {}
    bool OnTimer() override {
        if (owner && check)
            check(owner);
        // False once StopWalkAwayPulse has cleared the owner; from then on a tick calls nothing.
        return owner != nullptr;
    }
    void* owner;
    void (*check)(void*);
};

WalkAwayPulse* StartWalkAwayPulse(void* owner, void (*check)(void*)) {
    return new WalkAwayPulse(owner, check);
}

void StopWalkAwayPulse(WalkAwayPulse* pulse) {
    if (!pulse)
        return;
    // The owner is cleared before the release, so a tick that still arrives cannot call into a
    // window being destroyed.
    pulse->owner = nullptr;
    pulse->Release();
}

MerchantWnd::MerchantWnd() {
    g_currentMerchant = this;
}

MerchantWnd::~MerchantWnd() {
    // The pulse holds a bare pointer to this window, so it is stopped before anything else is torn
    // down.
    StopWalkAwayPulse(pulse_);
    pulse_ = nullptr;
    delete money;
    money = nullptr;
    tabs_.reset();
    // A window constructed later has put itself in the pointer; only the window still registered
    // may clear it.
    if (g_currentMerchant == this)
        g_currentMerchant = nullptr;
}

MerchantWnd* MerchantWnd::Current() {
    return g_currentMerchant;
}

bool MerchantWnd::Build(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p{};
    if (placement)
        p = *placement;
    // A missing or non-positive size is replaced first; then the width is forced to 330 and the
    // height held within 350 to 600. A saved 500 x 800 becomes 330 x 600.
    if (!placement || p.width <= 0 || p.height <= 0) {
        p.width = kWidth;
        p.height = kMinHeight;
    }
    p.width = kWidth;
    p.height = std::clamp(p.height, kMinHeight, kMaxHeight);
    // One negative coordinate is enough to discard the saved position. On a screen 800 wide the
    // window goes to x = (800 - 330) / 2 = 235, y = 100.
    if (!placement || p.x < 0 || p.y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = (sw - p.width) / 2;
        p.y = kMerchantTop;
    }
    if (!BuildFrame(this, parent, kMerchantFrameId, kMerchantFrameFlags, &p, "Merchant"))
        return false;
    SetMinClientSize(this, kWidth, kMinHeight);
    SetMaxClientSize(this, kWidth, kMaxHeight);
    int32_t w = p.width, h = p.height;
    // The controls are placed in client coordinates, so the client size replaces the placement's;
    // the placement's size serves only if the client reports nothing usable.
    GetClientSize(this, &w, &h);
    if (w <= 0 || h <= 0)
        w = p.width, h = p.height;

    // Without the link, or with a negative count, the Sell and Buyback pages start with no rows.
    const int32_t packRows = MerchantLinks().packSlotCount ? std::max(MerchantLinks().packSlotCount(), 0) : 0;
    tabs_ = std::make_unique<TabGroup>();
    // If the group cannot be created the three pages stay null, which is why the other methods
    // test them before use.
    if (TabGroup::Create(TabGroup::kTabRowHeight, tabs_.get(), client, 0, 0, w - 2)) {
        tabs_->pageWidth = w - 2;
        tabs_->pageHeight = h - 30 - TabGroup::kTabRowHeight;
        buyPage = new MerchantBuyPage;
        sellPage = new SellPage(this, packRows);
        buybackPage = new MerchantBuybackPage(packRows);
        // These two pages know the window only as an untyped pointer handed back to each callback.
        // The Sell page is left out because its constructor takes the window directly.
        for (MerchantItemPage* page : {static_cast<MerchantItemPage*>(buyPage), static_cast<MerchantItemPage*>(buybackPage)}) {
            page->calls.merchant = this;
            // The quantity -1 makes Buy take the spinner's value when it is shown, else 1.
            page->calls.buy = [](void* m, int32_t row, const ItemRecord&) { Self(m)->Buy(row, -1, false); };
            page->calls.buyBack = [](void* m, int32_t row) { Self(m)->Buyback(row); };
            page->calls.setActionButton = [](void* m, const char* text, int32_t mode) {
                Self(m)->SetActionButton(text, mode);
            };
            page->calls.showQuantity = [](void* m, bool show, int32_t value, int32_t minimum, int32_t maximum) {
                // A page that wants no quantity passes show as false, which becomes value 0, the
                // signal to hide the spinner.
                Self(m)->SetQuantityRange(show ? value : 0, minimum, maximum);
            };
        }
        // The order of adding must match the Tab enum (buy 0, sell 1, buyback 2), because its
        // values are used as page indexes by SelectTab, CurrentTab and Show.
        TabGroup::AddTab(tabs_.get(), buyPage, true);
        TabGroup::AddTab(tabs_.get(), sellPage, true);
        TabGroup::AddTab(tabs_.get(), buybackPage, true);
    }
    spinner = CreateControl(client, SpinnerClassId, 35, 18, w - 145, h - 24, kSpinnerId, nullptr, nullptr, nullptr);
    if (spinner) {
        Spinner::SetRange(spinner, 1, 100);
        Spinner::SetStep(spinner, 1);
        Spinner::SetValue(spinner, 1);
        Glyph::Show(spinner, 0);
    }
    actionButton = CreateControl(client, ButtonClassId, 45, 20, w - 100, h - 25, kActionId, "Buy", nullptr, nullptr);
    doneButton = CreateControl(client, ButtonClassId, 45, 20, w - 50, h - 25, kDoneId, "Done", nullptr, nullptr);
    money = new MoneyDisplay(true, false, client, 5, h - 25, -1, 0, 0, true, false);
    // Shares the bottom left corner with the money display; Show makes one of the two visible,
    // depending on the merchant's currency.
    currencyText = CreateControl(client, StringClassId, 205, 20, 5, h - 22, -1, "", nullptr, nullptr);
    if (currencyText)
        Glyph::Show(currencyText, 0);
    Relayout(w, h);
    // A new spinner takes the keyboard: the hidden window gives it back, or the player's keys would type into it.
    if (Glyph* desktop = Desktop::GetCurrent()) {
        // Walks up from the focused glyph, so focus on any descendant of the client is caught,
        // while focus held by another window is left alone.
        for (Glyph* g = Desktop::GetFocus(desktop); g; g = Glyph::GetParent(g)) {
            if (g == client) {
                Desktop::SetFocus(desktop, nullptr);
                break;
            }
        }
    }
    // The pulse lives as long as the window, not as long as a visit, so the callback skips the
    // check while the window is hidden.
    pulse_ = StartWalkAwayPulse(this, [](void* w) {
        auto* self = static_cast<MerchantWnd*>(w);
        if (IsVisible(self))
            self->CheckDistance();
    });
    // The base class is called directly: this class's own Show treats hiding a visible window as
    // the end of a visit and would send the closing message.
    GameWindow::Show(false, false);
    return true;
}

// Repeats the offsets used in Build, so a control moved in one place must be moved in both. The
// bottom 30 units are kept for the buttons: at 330 x 350 the spinner sits at (185, 326), the
// action button at (230, 325) and Done at (280, 325).
void MerchantWnd::Relayout(int32_t w, int32_t h) {
    // The group's area holds the tab row and the pages below it.
    if (tabs_ && tabs_->bar) {
        tabs_->ResizeBar(w - 2, h - 30);
        tabs_->pageWidth = w - 2;
        tabs_->pageHeight = h - 30 - TabGroup::kTabRowHeight;
        for (int32_t i = 0; i < tabs_->PageCount(); ++i)
            if (TabGroupPage* page = tabs_->Page(i))
                page->Resize(tabs_->pageWidth, tabs_->pageHeight);
    }
    if (spinner)
        Glyph::Move(spinner, w - 145, h - 24);
    if (actionButton)
        Glyph::Move(actionButton, w - 100, h - 25);
    if (doneButton)
        Glyph::Move(doneButton, w - 50, h - 25);
    if (money)
        money->Move(5, h - 25);
    if (currencyText)
        Glyph::Move(currencyText, 5, h - 22);
}

// The mode is recorded even when the button is missing; a null text empties the label.
void MerchantWnd::SetActionButton(const char* text, int32_t mode) {
    pageMode = mode;
    if (actionButton)
        if (Glyph* label = Button::GetLabel(actionButton))
            Edit::SetText(label, text ? text : "");
}

bool MerchantWnd::SpinnerShown() const {
    return spinner && Glyph::IsVisible(spinner);
}

int32_t MerchantWnd::SpinnerValue() const {
    return spinner ? int32_t(Spinner::GetValue(spinner)) : 0;
}

bool MerchantWnd::ActionEnabled() const {
    return actionButton && Glyph::IsEffectivelyEnabled(actionButton);
}

// Without a tab group the answer is -1, which matches no case in OnActionClick, so a click sends
// nothing.
int32_t MerchantWnd::CurrentTab() const {
    return tabs_ ? tabs_->current : -1;
}

void MerchantWnd::SelectTab(Tab tab) {
    if (tabs_)
        TabGroup::Select(tabs_.get(), tab);
}

void MerchantWnd::SetQuantityRange(int32_t value, int32_t minimum, int32_t maximum) {
    if (!spinner)
        return;
    if (value == 0) {
        Glyph::Show(spinner, 0);
        return;
    }
    Glyph::Show(spinner, 1);
    // The range goes in before the value, so the value is set against the new limits.
    if (minimum <= maximum)
        Spinner::SetRange(spinner, float(minimum), float(maximum));
    Spinner::SetValue(spinner, float(value));
}

void MerchantWnd::SetMoney(uint32_t amount) {
    if (money)
        money->SetAmount(amount);
}

void MerchantWnd::ShowCurrency(int32_t amount) {
    if (!currencyText)
        return;
    char line[192];
    std::snprintf(line, sizeof line, "%s: %d", currencyName.c_str(), amount);
    String::SetText(currencyText, line);
}

// Changes that arrive while the window is hidden can be dropped, because Show reads the balances
// afresh. The chips amount is kept current even during a visit in another currency, when its
// display is hidden.
void MerchantWnd::OnPlayerAttribute(int32_t number, uint32_t value) {
    if (!IsVisible(this))
        return;
    if (number == kChips && money)
        SetMoney(value);
    if (!TakesChips() && number == currencyIndex)
        ShowCurrency(int32_t(value));
}

// The Sell page is not touched: it mirrors the player's pack, not the merchant's goods.
void MerchantWnd::ClearGoods() {
    for (MerchantItemPage* page : {static_cast<MerchantItemPage*>(buyPage), static_cast<MerchantItemPage*>(buybackPage)}) {
        if (!page)
            continue;
        for (int32_t i = 0; i < page->RowCount(); ++i)
            page->ClearRow(i);
    }
}

// Must run before Show(true), which uses the merchant for the greeting and the currency. The
// character is asked to turn only when the merchant changes or a new visit starts; closing clears
// hasCharacter, so returning to the same merchant turns it again.
void MerchantWnd::SetMerchant(const UID& who) {
    const UID previous = merchant;
    merchant = who;
    const bool changed = !hasCharacter || !(previous == who);
    hasCharacter = true;
    if (changed && MerchantLinks().faceCharacter)
        MerchantLinks().faceCharacter(who, true);
}

void MerchantWnd::Show(bool show, bool playSound) {
    const bool wasVisible = IsVisible(this);
    const MerchantLinkTable& l = MerchantLinks();
    if (show) {
        // Showing a window that is already open continues the visit, so the trades made so far
        // still count for the farewell.
        if (!wasVisible)
            tradeFlags = 0;
        // A negative attribute would become a huge amount in the unsigned conversion, so it is
        // raised to 0.
        SetMoney(uint32_t(std::max(local_player::Attribute(kChips), 0)));
        GameWindow::Show(true, playSound);
        if (sellPage) {
            // Comes after the base class has shown the window, because the list refills only while
            // the window is visible.
            sellPage->sellList.Refill();
        }
        if (l.setCombatMode)
            l.setCombatMode(0);
        if (hasCharacter && l.characterReaction)
            l.characterReaction(merchant, "merch_greet");
        // Read before TakesChips, ShowCurrency and the tab choices below, all of which depend on
        // it. No link or no character means 0, chips.
        currencyIndex = l.merchantCurrency && hasCharacter ? l.merchantCurrency(merchant) : 0;
        currencyName = CurrencyName(currencyIndex);
        const bool chips = TakesChips();
        if (!chips) {
            ShowCurrency(local_player::Attribute(currencyIndex));
            // The Sell and Buyback tabs are hidden below for such a merchant, so the selection is
            // moved to the page that remains.
            SelectTab(kBuyTab);
        }
        if (currencyText)
            Glyph::Show(currencyText, chips ? 0 : 1);
        if (money)
            money->Show(chips);
        if (tabs_) {
            for (Tab t : {kSellTab, kBuybackTab})
                if (TabGroupPage* page = tabs_->Page(t))
                    page->ShowTab(chips);
        }
        return;
    }
    // Hiding a hidden window stops here, so a visit sends its closing message once even if several
    // paths close it.
    if (!wasVisible)
        return;
    GameWindow::Show(false, playSound);
    if (hasCharacter) {
        if (l.faceCharacter)
            l.faceCharacter(merchant, false);
        // The farewell is spoken only after a buy, buy-back or sell request in this visit, and
        // only on a close with sound.
        if (playSound && tradeFlags != 0 && l.characterReaction)
            l.characterReaction(merchant, "merch_leave");
    }
    // Cleared after the last calls that need the character; from here CheckDistance does nothing
    // until the next SetMerchant.
    hasCharacter = false;
    if (UIMgr* ui = TheUIMgr())
        ui->SetTarget(nullptr, true);
    if (l.processQueuedCombatMode)
        l.processQueuedCombatMode();
    if (pendingDialog) {
        // The question belongs to the visit that ended.
        pendingRow = -1;
        // With the pointer null, OnConfirm no longer recognises the box, and a late Yes buys
        // nothing.
        pendingDialog = nullptr;
    }
    SendDone();
}

void MerchantWnd::SendDone() {
    LogPrintf(8, "Merchant Done:");
    if (Connection* c = GameConnection()) {
        c->BeginMessage(kMsgSalesItems);
        // The two zero words stand where the other requests write the merchant's id, low half
        // first.
        c->WriteUInt32(0);
        c->WriteUInt32(0);
        c->EndMessageAndSend();
    }
}

bool MerchantWnd::CheckDistance() {
    double d2 = 0;
    if (!hasCharacter || !MerchantLinks().distanceSq || !MerchantLinks().distanceSq(merchant, &d2))
        return false;
    // Squares are compared, so no root is needed: 500 x 500 = 250000 keeps the window open, and
    // anything above closes it.
    if (d2 <= kWalkAwayDistanceSq)
        return false;
    Show(false, true);
    return true;
}

// A second route to the same check beside the pulse. Both may fire, since a closed visit has no
// character left to measure.
bool MerchantWnd::OnEvent(ListenerEvent*& event) {
    if (event && event->source == EventSource::Application && event->kind == 0 && IsVisible(this))
        CheckDistance();
    return false;
}

// The elapsed time is an unsigned 32-bit difference, so it survives the tick counter's wrap: from
// 0xFFFFFFF0 to 0x100 gives 272 ms, and the button wakes. No timer does this; the button stays
// disabled until some event reaches the window.
int32_t MerchantWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    // The action button rests 200 ms after a click; any event after that wakes it.
    if (actionButton && !Glyph::IsEffectivelyEnabled(actionButton) &&
        uint32_t(os::TickCount() - lastActionTime) > kActionGateMs)
        Glyph::Enable(actionButton, 1);
    // Only the client's own resize moves the controls; the base class still gets the message
    // afterwards.
    if (message == GM_RESIZED && g == client && args) {
        Relayout(int32_t(args[1]), int32_t(args[2]));
        return GameWindow::OnEvent(g, message, args);
    }
    if (message == GM_CLICKED && args) {
        Glyph* button = ArgGlyph(args[1]);
        if (button && button == doneButton) {
            Show(false, true);
            return 1;
        }
        if (button && button == actionButton) {
            if (Glyph::IsEffectivelyEnabled(actionButton))
                OnActionClick();
            // A click on the resting button is swallowed too, so it goes no further and sends
            // nothing.
            return 1;
        }
    }
    return GameWindow::OnEvent(g, message, args);
}

void MerchantWnd::OnActionClick() {
    // The rest begins before the request is made, and it applies even when no row is selected.
    lastActionTime = os::TickCount();
    Glyph::Enable(actionButton, 0);
    switch (CurrentTab()) {
        case kBuyTab: {
            int32_t row = -1;
            if (buyPage && buyPage->GetSelected(&row))
                Buy(row, -1, false);
            break;
        }
        case kBuybackTab: {
            const int32_t row = buybackPage ? SelectedListRow(buybackPage->list) : -1;
            if (row >= 0)
                Buyback(row);
            break;
        }
        case kSellTab: {
            int32_t packSlot = -1;
            // A hidden spinner gives quantity 0 here, where Buy would use 1.
            if (sellPage && sellPage->sellList.GetSelectedSlot(&packSlot) && packSlot >= 0)
                Sell(packSlot, SpinnerShown() ? SpinnerValue() : 0);
            break;
        }
        default:
            break;
    }
}

void MerchantWnd::NotEnough(const char* currency) {
    if (hasCharacter && MerchantLinks().characterReaction)
        MerchantLinks().characterReaction(merchant, "merch_noten");
    char line[256];
    std::snprintf(line, sizeof line, "You don't have enough %s.", currency);
    if (UIMgr* ui = TheUIMgr())
        ui->ChatSystemLine(line, kNotEnoughColour);
}

// Every call starts by dropping any open question. Chips are spent at once; another currency first
// stores the row and quantity and asks, and the Yes comes back here with confirmed set. The record
// and the balance are read again on that second pass, because either may have changed while the
// box was open.
void MerchantWnd::Buy(int32_t row, int32_t quantity, bool confirmed) {
    // A confirmation counts only for the row that was asked about, so this test must come before
    // pendingRow is reset.
    if (confirmed && row != pendingRow)
        confirmed = false;
    pendingRow = -1;
    pendingDialog = nullptr;
    const ItemRecord* entry = buyPage ? buyPage->RowRecord(row) : nullptr;
    if (!entry)
        return;
    if (quantity < 0)
        quantity = SpinnerShown() ? SpinnerValue() : 1;
    // The quantity travels in 16 bits: 70000 is cut to 65535, and 0 is raised to 1.
    quantity = std::clamp(quantity, 1, 0xFFFF);
    const int32_t currency = CurrencyIndex();
    // The server's cost and the quantity cannot overflow the check: it is made in 64 bits.
    const int64_t total = int64_t(quantity) * int64_t(entry->value);
    // For example, 65535 pieces at 100000 each cost 6553500000, more than three times what an
    // int32 can hold.
    if (int64_t(local_player::Attribute(currency)) < total) {
        NotEnough(currency == kChips ? CurrencyName(kChips).c_str() : currencyName.c_str());
        return;
    }
    if (TakesChips() || confirmed) {
        // Set when the request goes out, without waiting for the server's answer; Show reads it
        // for the farewell.
        tradeFlags |= kBought;
        UiShellCall::PlaySound("buy");
        LogPrintf(8, "Merchant Buy: Slot=%d, ID=%d, Quantity=%d", row, entry->itemId, quantity);
        if (Connection* c = GameConnection()) {
            c->BeginMessage(kMsgBuy);
            WriteUid(c, merchant);
            c->WriteUInt8(uint8_t(row));
            c->WriteInt32(entry->itemId);
            c->WriteUInt16(uint16_t(quantity));
            c->EndMessageAndSend();
        }
        return;
    }
    char text[320];
    std::snprintf(text, sizeof text, "This item costs %d %s.\n Are you sure?", entry->value, currencyName.c_str());
    pendingRow = row;
    pendingQuantity = quantity;
    ConfirmBinding binding;
    binding.call = OnConfirm;
    // The row is passed along as the box's value and returns in OnConfirm. The box's pointer is
    // kept to tell its answer from that of an older box.
    pendingDialog = ConfirmDialog(MB_YES | MB_NO, nullptr, "Merchant", text, &binding, row);
}

void MerchantWnd::OnConfirm(void*, Glyph* box, uint32_t result, intptr_t value) {
    // The window is looked up again: the box may outlive it.
    MerchantWnd* w = Current();
    // An answer from a box that has been replaced by a later Buy, or dropped when the visit
    // closed, is ignored.
    if (!w || box != w->pendingDialog)
        return;
    w->pendingDialog = nullptr;
    // On Yes, pendingRow is left set, because Buy compares it with the row before accepting the
    // confirmation.
    if (result == MB_YES && IsVisible(w))
        w->Buy(int32_t(value), w->pendingQuantity, true);
    else
        w->pendingRow = -1;
}

// Buy-back is paid in chips whatever the currency index says, and it takes neither a quantity nor
// a question.
void MerchantWnd::Buyback(int32_t row) {
    const ItemRecord* entry = buybackPage ? buybackPage->RowRecord(row) : nullptr;
    if (!entry)
        return;
    if (int64_t(local_player::Attribute(kChips)) < int64_t(entry->value)) {
        NotEnough(CurrencyName(kChips).c_str());
        return;
    }
    // Disabled only after the money check, so a refused row stays usable while a requested one is
    // blocked against a second request.
    if (InventorySlot* s = buybackPage->list ? buybackPage->list->At(row) : nullptr)
        s->SetEnabled(false, nullptr);
    tradeFlags |= kBought;
    UiShellCall::PlaySound("buy");
    LogPrintf(8, "Merchant Buyback: Slot=%d, ID=%d", row, entry->itemId);
    if (Connection* c = GameConnection()) {
        c->BeginMessage(kMsgBuyback);
        WriteUid(c, merchant);
        c->WriteUInt8(uint8_t(row));
        c->WriteInt32(entry->itemId);
        c->EndMessageAndSend();
    }
}

void MerchantWnd::Sell(int32_t packSlot, int32_t quantity) {
    if (packSlot < 0) {
        // A negative slot is replaced by the Sell page's selection, written straight into
        // packSlot; with nothing selected, nothing is sent.
        if (!sellPage || !sellPage->sellList.GetSelectedSlot(&packSlot) || packSlot < 0)
            return;
    }
    if (quantity < 0)
        quantity = SpinnerShown() ? SpinnerValue() : 0;
    // Unlike in Buy, 0 is a legal quantity and is sent as it is when the spinner is hidden.
    quantity = std::clamp(quantity, 0, 0xFFFF);
    tradeFlags |= kSold;
    // The slot in the pack itself is disabled, not the row of the Sell page, while the request is
    // under way.
    if (MerchantLinks().packSlot)
        if (InventorySlot* s = MerchantLinks().packSlot(packSlot))
            s->SetEnabled(false, nullptr);
    LogPrintf(8, "Merchant Sell: Slot=%d, Quantity=%d", packSlot, quantity);
    if (Connection* c = GameConnection()) {
        c->BeginMessage(kMsgSell);
        WriteUid(c, merchant);
        c->WriteUInt16(uint16_t(packSlot));
        c->WriteUInt16(uint16_t(quantity));
        c->EndMessageAndSend();
    }
}
