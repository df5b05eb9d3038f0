// A read window: one received message with its sender, subject, age, money and item lines and body, and the buttons
// that answer, forward, delete or reject it, take its credits or item, and step to the inbox's neighbours.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/frame_timer.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tooltips.h"
#include "gui/windows/window_placement.h"
#include "ui/economy/mail_local.h"
#include "ui/economy/mail_windows.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/money_display.h"
#include "ui/ui_shell.h"

namespace {

constexpr uint32_t kFrameFlags = GWF_CLOSE | GWF_TITLED | GWF_ESCAPE_HIDES | GWF_RESIZABLE;

// The currency's name comes from string resource 2, with "chips" standing in when the resource is
// absent or empty, so the status and button texts always have a word to show.
std::string Currency(bool capital) {
    const char* c = UiShellCall::StringResource(2);
    std::string s = c && *c ? c : "chips";
    // The cast to unsigned char matters: toupper is undefined for a negative char, which a
    // non-ASCII first letter would give where char is signed.
    if (capital && !s.empty())
        s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// The read window's status for the take states: item first, then credits; empty keeps the status as it is.
std::string TakeStatusText(const MailMessage& m, bool* set) {
    // Indexed by the item's take state, so the order must follow MailTakeState. The null entries
    // are states with no text of their own: state 3 (failed) falls through to the general error
    // text, as does a state outside 1 to 9.
    static const char* const kItemTexts[] = {
        nullptr, "Taking item...", "Item taken", nullptr, "There is no item to take", "Not enough cash to cover COD cost",
        "Your pack is full", "You are over your weight limit", "This is over the stack limit",
        "You are too far from the mailbox"};
    const char* kError = "The was an error processing your request";
    *set = true;
    // A non-zero item state hides the credits' state completely. With itemState 2 and creditsState
    // 1 the result is "Item taken", not "Taking chips...".
    if (m.itemState != 0) {
        const int s = m.itemState;
        return s > 0 && s < 10 && kItemTexts[s] ? kItemTexts[s] : kError;
    }
    char text[128];
    // The same number can mean different things here and in the item table: 5 is "too far" for
    // credits but "not enough cash" for an item. State 0 is the one case that clears the caller's
    // flag, so the status line keeps its present text.
    switch (m.creditsState) {
        case 0: *set = false; return "";
        case 1: std::snprintf(text, sizeof text, "Taking %s...", Currency(false).c_str()); return text;
        case 2: std::snprintf(text, sizeof text, "%s taken", Currency(true).c_str()); return text;
        case 4: std::snprintf(text, sizeof text, "There are no %s to take", Currency(false).c_str()); return text;
        case 5: return "You are too far from the mailbox";
        default: return kError;
    }
}

constexpr int32_t kReadSlotKind = 15;  // the read window's item slot: shown only, never dragged or dropped on

// The received item as a record for its slot: no instance of the player's, the message's item fields.
ItemRecord AttachedItem(const MailMessage& m) {
    ItemRecord r;
    r.Init(0, m.itemBaseId);
    r.SetProperties(m.itemTemplate, 0, m.itemName, 0, 0, 0, 0, 0);
    // The record's count has 16 bits while the message's has 32 and a sign. Clamping turns 70000
    // into 65535 and -1 into 0, where a bare cast would wrap to 4464 and 65535.
    r.count = uint16_t(std::clamp(m.stackCount, 0, 0xFFFF));
    r.condition = uint8_t(m.itemByteA);
    r.minCondition = uint8_t(m.itemByteB);
    r.fatigue = m.itemValue16;
    r.crafter = m.itemOwner;
    if (r.IsDyeable())
        r.SetDye(uint32_t(m.itemColour));
    return r;
}

// Puts off closing the window until the timer runs. Close deletes the window, so calling it
// straight from a click or mail event would destroy the object whose method is still on the stack.
// The window pointer is cleared by whichever side goes first.
class CloseTimer final : public FrameTimer {
public:
    explicit CloseTimer(MailReadWnd* w) : FrameTimer(0.0f), window(w) {}
    // The expiry ends the timer itself: the window forgets it before it closes.
    bool OnTimer() override {
        // The pointer is copied and cleared before the call, because OnCloseTimer ends in deleting
        // the window and nothing may reach it through this timer afterwards.
        if (MailReadWnd* w = window) {
            window = nullptr;
            w->OnCloseTimer();
        }
        return false;
    }
    MailReadWnd* window;
};

}  // namespace

// Splits the money sentence around the amount so that a money display can stand between the
// halves. Credits win over a COD price when both flags are set, and a message with neither gives
// empty texts. For 250 untaken credits the parts are "There is ", 250 and " with this message."
MoneyLineParts MoneyLineText(const MailMessage* m) {
    MoneyLineParts p;
    if (!m)
        return p;
    const bool credits = m->Has(kMailHasCredits);
    if (!credits && !m->Has(kMailHasCOD))
        return p;
    // A negative amount becomes 0 before the conversion to unsigned; otherwise -1 would show as
    // 4294967295.
    p.amount = uint32_t(std::max(credits ? m->credits : m->codPrice, 0));
    if (credits && m->Has(kMailMoneyDone))
        p.before = "You have taken ", p.after = " from this message.";
    else if (m->Has(kMailMoneyDone))
        p.before = "You have paid ", p.after = " for the item that was in this message.";
    else if (credits)
        p.before = "There is ", p.after = " with this message.";
    else
        p.before = "You must pay ", p.after = " to take the item in this message.";
    return p;
}

// Picks the one line shown under the item, by priority: already taken, then the reason the last
// attempt failed, then the expiry of an unpaid COD. A request in progress gives no line of its own
// here, as TakeStatusText reports that in the status bar.
std::string ItemLineText(const MailMessage* m) {
    if (!m)
        return "";
    if (m->Has(kMailItemTaken))
        return "(Item has been taken)";
    switch (m->itemState) {
        case kMailTakeFailed: return "There was an error taking the item";
        case kMailTakePackFull: return "Your pack is full";
        case kMailTakeOverWeight: return "Your pack has reached its weight limit";
        case kMailTakeOverStack: return "You can't carry any more of this item";
        case kMailTakeTooFar: return "You are too far from the mailbox";
        default: break;
    }
    // The expiry is shown only for data version 25 and up; below that an unpaid COD leaves the
    // line empty.
    if (m->UnpaidCOD() && mail_detail::DataVersion() >= 25) {
        char expiry[64];
        m->FormatExpiry(expiry, sizeof expiry, true);
        return expiry;
    }
    return "";
}

// Returns null for a null message or when the frame could not be built. The caller doesn't own the
// window it gets: Close deletes it, so the pointer must not be kept beyond that. The row is the
// message's place in the inbox, used for stepping to its neighbours.
MailReadWnd* OpenMailReadWindow(MailMessage* message, int32_t row) {
    if (!message)
        return nullptr;
    auto* w = new MailReadWnd(UiShellCall::Desktop(), message, row);
    if (!w->Built()) {
        delete w;
        return nullptr;
    }
    w->Show(true, true);
    return w;
}

MailReadWnd::MailReadWnd(Glyph* parent, MailMessage* message, int32_t row) : message_(message), row_(row) {
    // The window holds its own reference, so the message stays alive when the mailbox list drops
    // it. The destructor gives the reference back, also when building the frame fails below.
    if (message_)
        message_->AddRef();
    WindowPlacement p{};
    p.x = p.y = -1;
    p.width = 500;
    p.height = 400;
    int32_t sw = 800, sh = 600;
    UiShellCall::ScreenSize(&sw, &sh);
    // Centred, then moved 50 right and down, but never off the left or top edge. On an 800 by 600
    // screen this gives x = (800 - 500) / 2 + 50 = 200 and y = (600 - 400) / 2 + 50 = 150.
    p.x = std::max(0, (sw - p.width) / 2 + 50);
    p.y = std::max(0, (sh - p.height) / 2 + 50);
    char title[160];
    std::snprintf(title, sizeof title, "From: %s", message_ ? message_->senderName : "");
    if (!BuildFrame(this, parent, kWindowId, kFrameFlags, &p, title))
        return;
    // Stays hidden while its controls are made; OpenMailReadWindow shows it once Built confirms
    // success.
    GameWindow::Show(false, false);
    SetMinClientSize(this, 350, 300);
    statusBar_ = CreateControl(client, PictureClassId, 100, 24, 0, 0, kStatusBar, nullptr, nullptr, nullptr);
    status_ = CreateControl(client, StringClassId, 100, 14, 2, 0, -1, "", nullptr, nullptr);
    if (status_)
        String::SetColor(status_, 255, 255, 255, 255);
    Layout();
    // A message whose body is already here is laid out at once. Otherwise only the status bar
    // exists for now, and BuildContent runs when OnMailEvent reports the body complete.
    if (message_ && message_->IsBodyComplete()) {
        BuildContent();
    } else {
        SetStatus("Retrieving message text");
        MailMgr* mgr = MailMgr::Instance();
        // Asks only for a listed message with no body begun and no request made. When a body is
        // already on its way, the window just waits for its event instead of asking twice.
        if (message_ && mgr->ContainsMessage(message_) && !message_->HasBodyBuffer() &&
            !message_->Has(kMailBodyRequested))
            mgr->RequestBody(message_);
    }
}

MailReadWnd::~MailReadWnd() {
    // Cutting the timer's link before releasing it means that a timer still referenced elsewhere
    // finds no window and does nothing when it runs.
    if (closeTimer_) {
        static_cast<CloseTimer*>(closeTimer_)->window = nullptr;
        closeTimer_->Release();
        closeTimer_ = nullptr;
    }
    delete itemSlot_;
    itemSlot_ = nullptr;
    money_.reset();
    if (message_)
        message_->Release();
    message_ = nullptr;
}

// Finds a control by its id. The named cases live in members of their own; other ids from 0 to 19
// index buttons_, which also holds the sender, subject and received labels. The result is null for
// an id out of range or a control that wasn't made.
Glyph* MailReadWnd::Control(int32_t id) const {
    switch (id) {
        case kBody: return body_;
        case kMoney: return moneyLine_;
        case kMoneyAfter: return moneyAfter_;
        case kMoneyAmount: return money_ ? money_->Container() : nullptr;
        case kItem: return itemLine_;
        case kItemStatus: return itemStatus_;
        default: return id >= 0 && id < 20 ? buttons_[id] : nullptr;
    }
}

const char* MailReadWnd::StatusText() const {
    return status_ ? String::GetText(status_) : "";
}

void MailReadWnd::SetStatus(const char* text) {
    if (status_)
        String::SetText(status_, text ? text : "");
}

void MailReadWnd::BuildContent() {
    // Runs once in the window's life. A second body event, or one arriving when the frame is
    // missing, must not create the controls again over the first set.
    if (contentBuilt_ || !message_ || !glyph)
        return;
    contentBuilt_ = true;
    MailMessage* m = message_;
    MailMgr* mgr = MailMgr::Instance();
    const bool sending = mgr->SendingAllowed();
    struct Tool {
        int32_t id;
        bool shown;
        std::string text;
        const char* skin;
    };
    // Reply needs both the server's leave to send and the message's own reply flag, while Forward
    // needs only the former. An unpaid COD changes the wording: deleting becomes "Reject" and
    // taking becomes "Buy Item".
    const Tool tools[] = {
        {kReply, sending && m->Has(kMailCanReply), "Reply", "mail_reply"},
        {kForward, sending, "Forward", "mail_fwd"},
        {kDelete, true, m->UnpaidCOD() ? "Reject" : "Delete", "mail_delete"},
        {kTakeCash, m->UntakenCredits(), "Take " + Currency(true), "mail_takecash"},
        {kTakeItem, m->UntakenItem(), m->UnpaidCOD() ? "Buy Item" : "Take Item", "mail_take"},
    };
    // x moves on only past buttons really made, so a hidden tool leaves no gap. The tallest button
    // sets where the text starts: with buttons 20 high, y = 20 + 20 + 28 = 68, and the three
    // labels stand at 68, 88 and 108.
    int32_t x = 2, tall = 20;
    for (const Tool& t : tools) {
        if (!t.shown)
            continue;
        Glyph* b = CreateControl(client, ButtonClassId, 90, 20, x, 20, t.id, t.text.c_str(), nullptr, t.text.c_str());
        if (!b)
            continue;
        SetButtonPictures(b, t.skin);
        buttons_[t.id] = b;
        x += Glyph::GetWidth(b);
        tall = std::max(tall, Glyph::GetHeight(b));
    }
    int32_t y = 20 + tall + 28;
    char age[128];
    m->FormatAge(age, sizeof age, true);
    const std::string lines[] = {std::string("From: ") + m->senderName, std::string("Subject: ") + m->Subject(),
                                 std::string("Received ") + age};
    const int32_t ids[] = {kFrom, kSubject, kReceived};
    for (int i = 0; i < 3; ++i, y += 20) {
        Glyph* s = CreateControl(client, StringClassId, 300, 14, 4, y, ids[i], lines[i].c_str(), nullptr, nullptr);
        if (s)
            String::SetColor(s, 255, 255, 255, 255);
        // Labels share the array with the buttons, which lets Layout and Control reach them by id.
        buttons_[ids[i]] = s;
    }
    if (m->Has(kMailHasCredits) || m->Has(kMailHasCOD)) {
        // "There is ", the amount in chips, " with this message.": the display stands between the two texts.
        moneyLine_ = CreateControl(client, StringClassId, 400, 14, 4, y, kMoney, "", nullptr, nullptr);
        moneyAfter_ = CreateControl(client, StringClassId, 300, 14, 4, y, kMoneyAfter, "", nullptr, nullptr);
        money_ = std::make_unique<MoneyDisplay>(true, false, client, 4, y, kMoneyAmount, 0, 0, true, false);
        if (!money_->Container())
            money_.reset();
        y += 20;
    }
    if (m->Has(kMailHasItem)) {
        // The attached item in a slot of its own, with its tooltip; a text line only when no slot can be made.
        itemSlot_ = new InventorySlot(kReadSlotKind, 0, client, 4, y, 1, kItem);
        if (itemSlot_->frame) {
            itemSlot_->SetDragEnabled(false);
            itemSlot_->SetDropEnabled(false);
            itemSlot_->SetItem(AttachedItem(*m));
            // From here itemLine_ is the slot's frame, owned by the slot, and not a text control
            // as in the fallback below.
            itemLine_ = itemSlot_->frame;
            y += Glyph::GetHeight(itemSlot_->frame) + 4;
        } else {
            delete itemSlot_;
            itemSlot_ = nullptr;
        }
    }
    if (m->Has(kMailHasItem) && !itemSlot_) {
        char text[200];
        // The wording follows both count and state. Three untaken items named "arrow" read "There
        // are 3 arrows with this message"; a single one already taken reads "There was a arrow
        // with this message".
        if (m->stackCount >= 2)
            std::snprintf(text, sizeof text, "There %s %d %ss with this message", m->Has(kMailItemTaken) ? "were" : "are",
                          m->stackCount, m->itemName);
        else
            std::snprintf(text, sizeof text, "There %s a %s with this message", m->Has(kMailItemTaken) ? "was" : "is",
                          m->itemName);
        itemLine_ = CreateControl(client, StringClassId, 400, 14, 4, y, kItem, text, nullptr, nullptr);
        y += 20;
    }
    if (m->Has(kMailHasItem) || m->Has(kMailItemTaken)) {
        itemStatus_ = CreateControl(client, StringClassId, 400, 14, 4, y, kItemStatus, "", nullptr, nullptr);
        y += 20;
    }
    // With a slot, itemLine_ points at its frame, which is no String control, so it is left out of
    // the colouring.
    for (Glyph* s : {moneyLine_, moneyAfter_, itemSlot_ ? nullptr : itemLine_, itemStatus_})
        if (s)
            String::SetColor(s, 255, 255, 255, 255);
    // Neighbour buttons appear only if the inbox is open and has a message on that side at this
    // moment. They are made at x = 0 because Layout moves them to the right edge.
    MailInboxWnd* inbox = MailInboxWnd::Current();
    if (inbox && inbox->GetPreviousMessage(row_))
        buttons_[kPrevious] = CreateControl(client, ButtonClassId, 16, 16, 0, 2, kPrevious, "", "arrowleft", "Previous");
    if (inbox && inbox->GetNextMessage(row_))
        buttons_[kNext] = CreateControl(client, ButtonClassId, 16, 16, 0, 2, kNext, "", "arrowright", "Next");
    // Created last, at the y where the lines above ended; Layout keeps that y and stretches the
    // body down to the status bar.
    body_ = CreateControl(client, MLEditClassId, 100, 100, 2, y, kBody, m->Body(), nullptr, nullptr);
    if (body_) {
        if (Glyph* edit = MLEdit::GetEdit(body_)) {
            Edit::SetWordWrap(edit, 1);
            Edit::SetReadOnly(edit, 1);
        }
    }
    SetStatus("");
    // Both lines are filled from the message's present state, since its credits or item may have
    // been taken before the window was opened.
    UpdateMoneyLine();
    UpdateItemLine();
    Layout();
}

void MailReadWnd::UpdateMoneyLine() {
    if (!message_ || !moneyLine_)
        return;
    const MoneyLineParts parts = MoneyLineText(message_);
    if (money_ && moneyAfter_) {
        String::SetText(moneyLine_, parts.before.c_str());
        String::SetText(moneyAfter_, parts.after.c_str());
        money_->SetAmount(parts.amount);
        // The texts hug the amount: the display right after the first text, the second after the shown groups.
        const int32_t x = moneyLine_->x, y = moneyLine_->y;
        // Measured after the new text is set. With the first text at x = 4 and 60 wide, the amount
        // goes to 4 + 60 + 2 = 66; if its groups are 40 wide, the second text starts at 66 + 40 +
        // 2 = 108.
        const int32_t before = String::GetTextWidth(moneyLine_);
        Glyph::Resize(moneyLine_, std::max(before, 1), 14);
        Glyph* amount = money_->Container();
        // Centres the display on the 14-high text line; a taller display gets a negative offset
        // and so sticks out evenly above and below.
        money_->Move(x + before + 2, y + (14 - Glyph::GetHeight(amount)) / 2);
        Glyph::Move(moneyAfter_, amount->x + money_->ShownWidth() + 2, y);
        Glyph::Resize(moneyAfter_, std::max(String::GetTextWidth(moneyAfter_), 1), 14);
    } else if (message_->Has(kMailMoneyDone)) {
        const std::string text =
            "You have taken the " + Currency(false) + " or paid the COD that was with this message";
        String::SetText(moneyLine_, text.c_str());
    } else {
        const std::string text = parts.before + std::to_string(parts.amount) + parts.after;
        String::SetText(moneyLine_, text.c_str());
    }
    // Once the money is settled the cash button goes and the item button takes over its place.
    // Hiding leaves the old position readable, so repeating this on later events changes nothing.
    if (message_->Has(kMailMoneyDone) && buttons_[kTakeCash]) {
        const int32_t bx = buttons_[kTakeCash]->x, by = buttons_[kTakeCash]->y;
        Glyph::Show(buttons_[kTakeCash], 0);
        if (buttons_[kTakeItem])
            Glyph::Move(buttons_[kTakeItem], bx, by);
    }
}

void MailReadWnd::UpdateItemLine() {
    if (!message_)
        return;
    if (itemStatus_)
        String::SetText(itemStatus_, ItemLineText(message_).c_str());
    if (message_->Has(kMailItemTaken)) {
        if (buttons_[kTakeItem])
            Glyph::Show(buttons_[kTakeItem], 0);
        if (Glyph* del = buttons_[kDelete]) {
            // Chosen again because the COD that made this button "Reject" may have been paid since
            // the content was built.
            const char* text = message_->UnpaidCOD() ? "Reject" : "Delete";
            SetControlEnabled(0, del, true, 0, true, text);
            SetTooltipText(del, text);
        }
    }
}

// Places whatever exists so far, hence the null checks: it runs in the constructor before the
// content is made, again after BuildContent, and on each resize of the client area.
void MailReadWnd::Layout() {
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    if (statusBar_) {
        Glyph::Move(statusBar_, 0, h - 24);
        Glyph::Resize(statusBar_, w, 24);
    }
    if (status_) {
        Glyph::Move(status_, 2, h - 19);
        Glyph::Resize(status_, std::max(w - 4, 10), 14);
    }
    Glyph* next = buttons_[kNext];
    Glyph* previous = buttons_[kPrevious];
    if (next)
        Glyph::Move(next, w - 18, 2);
    // Without a next button the previous one takes the corner. At a client width of 500, next
    // stands at 482 and previous at 464, or at 482 when alone.
    if (previous)
        Glyph::Move(previous, next ? w - 36 : w - 18, 2);
    // The height is what remains between the body's top and the 24-high status bar: 400 - 24 - 170
    // = 206 for a body at y = 170. The floor of 10 keeps the size positive in a small window.
    if (body_)
        Glyph::Resize(body_, std::max(w - 4, 10), std::max(h - 24 - body_->y, 10));
    for (int32_t id : {kFrom, kSubject, kReceived})
        if (buttons_[id])
            Glyph::Resize(buttons_[id], std::max(w - 8, 10), 14);
}

void MailReadWnd::CloseSoon() {
    // One timer is enough; further calls while it is pending change nothing.
    if (!closeTimer_)
        closeTimer_ = new CloseTimer(this);
}

void MailReadWnd::OnCloseTimer() {
    // The timer ends itself by returning false from OnTimer, so the window forgets it first.
    // Otherwise Close would release it as well.
    closeTimer_ = nullptr;
    Close();
}

// Deletes the window, so no member may be touched after this call. It may also be called directly
// while a delayed close is pending, which is why it cuts off the timer first.
void MailReadWnd::Close() {
    if (closeTimer_) {
        static_cast<CloseTimer*>(closeTimer_)->window = nullptr;
        closeTimer_->Release();
        closeTimer_ = nullptr;
    }
    if (leader)
        LeaveOrDetach(this);
    Show(false, true);
    delete this;
}

// Returns false on every path, so the broadcast goes on to the other listeners. Status events are
// ignored, and after the deletion has been noted so are further mailbox events.
bool MailReadWnd::OnMailEvent(const MailEvent& event) {
    MailMgr* mgr = MailMgr::Instance();
    if (event.kind == kMailEventBody && event.message == message_) {
        BuildContent();
        return false;
    }
    if (event.kind != kMailEventMailbox || deletedShown_ || !message_)
        return false;
    // Only a complete list proves that the message is gone; while a new list is being requested or
    // received, its absence means nothing.
    if (mgr->State() == kMailboxComplete && !mgr->FindMessage(message_->id)) {
        if (deletionPending_) {
            CloseSoon();
        } else {
            SetStatus("This message has been deleted.");
            for (int32_t id : {kDelete, kTakeCash, kTakeItem})
                if (buttons_[id])
                    Glyph::Show(buttons_[id], 0);
        }
        deletedShown_ = true;
        return false;
    }
    // A refreshed list may hold a new record with the same id. ResolveMessage moves the reference
    // from the old record to the listed one, so the pointer is simply replaced, with no AddRef or
    // Release here. The lines below must read the new record.
    message_ = mgr->ResolveMessage(message_);
    UpdateMoneyLine();
    UpdateItemLine();
    bool set = false;
    const std::string text = TakeStatusText(*message_, &set);
    if (set)
        SetStatus(text.c_str());
    return false;
}

// The answer carries the message's id and not a pointer, because the window and its record may be
// gone by the time the player answers. The manager is checked for the same reason.
void MailReadWnd::OnBuyAnswer(void*, Glyph*, uint32_t result, intptr_t value) {
    if (result == MB_YES && MailMgr::Exists())
        MailMgr::Instance()->TakeItem(static_cast<uint64_t>(value));
}

int32_t MailReadWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_RESIZED && g == client)
        Layout();
    if (message == GM_CLICKED && args && message_) {
        const Glyph* source = ArgGlyph(args[1]);
        int32_t id = -1;
        // The source must be non-null before comparing: buttons that weren't made are null too,
        // and an absent source would match one of them.
        for (int32_t i : {kReply, kForward, kDelete, kTakeCash, kTakeItem, kPrevious, kNext})
            if (source && source == buttons_[i])
                id = i;
        MailMgr* mgr = MailMgr::Instance();
        MailInboxWnd* inbox = MailInboxWnd::Current();
        switch (id) {
            case kReply:
            case kForward: {
                auto* w = new MailWriteWnd(UiShellCall::Desktop(), message_,
                                           id == kReply ? MailWriteWnd::kModeReply : MailWriteWnd::kModeForward, true);
                if (!w->Built())
                    delete w;
                CloseSoon();
                return 1;
            }
            case kDelete:
                // Credits or an item still inside would be lost with the message, so the player is
                // asked first; an emptied message is deleted without a question.
                if (message_->UntakenCredits() || message_->UntakenItem()) {
                    ConfirmMailDeletion(message_);
                    deletionPending_ = true;
                } else {
                    mgr->DeleteMessage(message_);
                    CloseSoon();
                }
                return 1;
            case kTakeCash:
                mgr->TakeCredits(message_);
                return 1;
            case kTakeItem:
                if (message_->UnpaidCOD()) {
                    char text[160];
                    std::snprintf(text, sizeof text, "Taking this item costs %d chips.\nAre you sure?",
                                  message_->codPrice);
                    // The address of a static stays valid after this window closes, so the binding
                    // doesn't depend on the window's lifetime.
                    static int anchor;
                    const ConfirmBinding binding{&anchor, OnBuyAnswer};
                    ConfirmDialog(MB_YES | MB_NO, nullptr, "Mail", text, &binding,
                                  static_cast<intptr_t>(message_->id));
                } else {
                    mgr->TakeItem(message_);
                }
                return 1;
            case kPrevious:
            case kNext: {
                const int32_t row = id == kPrevious ? row_ - 1 : row_ + 1;
                // A window opened without an inbox row (a negative row_) has no neighbours to step
                // to, and neither has one whose inbox has since been closed.
                MailMessage* other = inbox && row_ >= 0 ? inbox->GetMessageAt(row) : nullptr;
                if (other) {
                    // The neighbour gets a window of its own, with its own row, and this one
                    // closes afterwards; the window never switches to another message.
                    OpenMailReadWindow(other, row);
                    CloseSoon();
                }
                return 1;
            }
            default:
                break;
        }
    }
    return GameWindow::OnEvent(g, message, args);
}
