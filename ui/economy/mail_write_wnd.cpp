// The write window: recipients, subject, body, an attached pack item, credits or a COD price with its days, the
// shipping-cost quote while the player edits, the send with its checks and the texts of the server's answer.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/frame_timer.h"
#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/simple_combo_box.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_placement.h"
#include "platform/window/window.h"
#include "ui/economy/economy_links.h"
#include "ui/economy/mail_local.h"
#include "ui/economy/mail_windows.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/money_display.h"
#include "ui/ui_shell.h"

namespace {

// Drives the window that writes one mail message, from the empty or quoted form to the server's
// answer. Edits only mark fields as changed; CollectForm later moves them into message_, just
// before a shipping quote or a send. Changes to money or to the attached item restart a quote
// timer, and Send checks the item, recipients and chips before it hands the message to the mail
// manager. The answers come back through OnMailEvent, which shows the cost and status and then
// either unlocks the form or starts the closing timer. While sending_ is set, new quotes,
// attachments and sends are turned away.
constexpr uint32_t kFrameFlags = GWF_CLOSE | GWF_TITLED | GWF_ESCAPE_HIDES | GWF_RESIZABLE;
// The quote waits until the player has paused for 1.5 seconds; the close delay leaves the "being
// sent" text readable for a second before the window goes.
constexpr float kQuoteSeconds = 1.5f, kCloseSeconds = 1.0f;
constexpr int32_t kSlotKind = 14;  // the write window's drop target
// Items that cannot be mailed unless the player may mail anything (player flag 0x400).
constexpr uint32_t kUnmailableProperties = 0x1 | 0x8 | 0x100000;
// Unlike the property bits, this state bit refuses the item even when the player flag 0x400 is
// set.
constexpr uint32_t kUnmailableState = 0x2;
constexpr uint32_t kPlayerMailsAnything = 0x400;
constexpr int kVirtualTab = 0x09, kVirtualUp = 0x26, kVirtualDown = 0x28, kVirtualShift = 0x10;

// Falls back to "chips" when the string resource is missing or empty, so the status texts always
// name a currency.
std::string Currency() {
    const char* c = UiShellCall::StringResource(2);
    return c && *c ? c : "chips";
}

std::string EditText(Glyph* edit) {
    if (!edit)
        return "";
    const int32_t n = MLEdit::GetTextLength(edit);
    // One byte more than the reported length leaves room for the terminator that GetText writes.
    // The string is then cut at the first null character, so the padding never reaches the
    // callers.
    std::string s(size_t(std::max(n, 0)) + 1, '\0');
    MLEdit::GetText(edit, s.data(), int32_t(s.size()));
    s.resize(std::strlen(s.c_str()));
    return s;
}

// One-shot timer for both the quote and the delayed close. It holds a plain pointer to the window,
// which the window clears through StopTimer when it cancels the timer or is destroyed.
class WriteTimer final : public FrameTimer {
public:
    WriteTimer(MailWriteWnd* w, float seconds, bool quote) : FrameTimer(seconds), window(w), quote_(quote) {}
    // The expiry ends the timer itself: the window forgets it before acting.
    bool OnTimer() override {
        if (MailWriteWnd* w = window) {
            // Cleared before the call because the close action may delete the window. Nothing
            // after the call touches the window again.
            window = nullptr;
            quote_ ? w->OnQuoteTimer() : w->OnCloseTimer();
        }
        return false;
    }
    MailWriteWnd* window;

private:
    bool quote_;
};

// Cancels a timer that may still be referenced elsewhere: clearing its window pointer first makes
// a late expiry do nothing, and the caller's pointer is nulled so that a second stop is harmless.
// The cast holds only for WriteTimer objects, so no other kind of timer may be stored in
// quoteTimer_ or closeTimer_.
void StopTimer(FrameTimer*& t) {
    if (!t)
        return;
    static_cast<WriteTimer*>(t)->window = nullptr;
    t->Release();
    t = nullptr;
}

}  // namespace

// One table for the whole program, made on first use with null entries. The code here tests each
// entry before calling it, so the window also works when only some of them are wired.
MailWindowLinkTable& MailWindowLinks() {
    static MailWindowLinkTable links;
    return links;
}

// Turns the immediate result of SendMessage into status text. An unlisted code gives an empty
// string, and since StartSend shows the result as it is, that clears the status line. The
// not-connected text reports a wait and not a failure, as the send is repeated later.
std::string SendCodeText(int code, int32_t maxRecipients) {
    char text[160];
    switch (code) {
        case kMailValid: return "Message has been sent to the server";
        case kMailNoRecipient: return "Message not sent - Please enter a name in the \"To\" field";
        case kMailRecipientTooLong: return "Message not sent - The name of one or more recipients is too long";
        case kMailTooManyRecipients:
            std::snprintf(text, sizeof text, "Message not sent - You can only send a message to %d %s at a time",
                          maxRecipients, maxRecipients == 1 ? "person" : "people");
            return text;
        case kMailSubjectTooLong: return "Message not sent - The subject is too long";
        case kMailBodyTooLong: return "Message not sent - The message is too long";
        case kMailCODWithoutItem: return "Message not sent - The message has a COD with no item";
        case kMailNotConnected: return "Connecting to server...";
        default: return "";
    }
}

// Turns the status stored in the message by a later event into text. An empty result means there
// is nothing to say, and OnMailEvent then leaves the current status line in place.
std::string SendStatusText(const MailMessage* m) {
    if (!m)
        return "";
    switch (m->sendStatus) {
        case kMailSendInvalidNames: {
            std::vector<const char*> names;
            for (const MailRecipient& r : m->recipients)
                if (r.invalid)
                    names.push_back(r.name);
            std::string text;
            for (size_t i = 0; i < names.size(); ++i) {
                // The last name is joined with "and", the earlier ones with commas. With three
                // names, index 1 gives 2 != 3 and a comma, index 2 gives 3 == 3 and "and": "A, B
                // and C are not valid names".
                if (i > 0)
                    text += i + 1 == names.size() ? " and " : ", ";
                text += names[i];
            }
            return text + (names.size() == 1 ? " is not a valid name" : " are not valid names");
        }
        case kMailSendNoItem: return "You do not have the item you are trying to send";
        case kMailSendNoMoney: return "You do not have enough " + Currency() + " to send this message";
        case kMailSendQuota: return "You have gone over your mail quota";
        case kMailSendError: return "There was an error sending this message";
        case kMailSendItemRefused: return "You can not send this item";
        case kMailSendTooFar: return "You are too far away from the mailbox";
        case kMailSent: return "Message is being sent";
        default: return "";
    }
}

// Builds the frame at once but the form only when its content is ready. A reply or forward whose
// source body has not fully arrived shows a waiting text, requests the body and leaves BuildForm
// to OnMailEvent. If the frame cannot be built the constructor stops early, so callers must check
// Built().
MailWriteWnd::MailWriteWnd(Glyph* parent, MailMessage* source, Mode mode, bool standalone)
    : source_(source), mode_(mode), standalone_(standalone) {
    message_ = new MailMessage;
    if (source_ && mode_ == kModeReply)
        message_->SetReplyTo(source_->id);
    else if (source_ && mode_ == kModeForward)
        message_->SetForwardOf(source_->id);
    WindowPlacement p{};
    p.width = 500;
    p.height = 400;
    int32_t sw = 800, sh = 600;
    UiShellCall::ScreenSize(&sw, &sh);
    // Centred, then moved 50 right and down. On an 800 by 600 screen this gives x = 150 + 50 = 200
    // and y = 100 + 50 = 150; a smaller screen never pushes the window to a negative position.
    p.x = std::max(0, (sw - p.width) / 2 + 50);
    p.y = std::max(0, (sh - p.height) / 2 + 50);
    if (!BuildFrame(this, parent, kWindowId, kFrameFlags, &p, "Write Message"))
        return;
    GameWindow::Show(false, false);
    SetMinClientSize(this, 350, 300);
    statusBar_ = CreateControl(client, PictureClassId, 100, 24, 0, 0, kStatusBar, nullptr, nullptr, nullptr);
    status_ = CreateControl(client, StringClassId, 100, 14, 2, 0, -1, "", nullptr, nullptr);
    controls_[kCostLabel] =
        CreateControl(client, StringClassId, 90, 14, 0, 0, kCostLabel, "Shipping Cost:", nullptr, nullptr);
    for (Glyph* s : {status_, controls_[kCostLabel]})
        if (s)
            String::SetColor(s, 255, 255, 255, 255);
    cost_ = std::make_unique<MoneyDisplay>(true, true, client, 0, 0, -1, 0, 0, false, false);
    Glyph* focus = nullptr;
    if (!source_ || mode_ == kModeNew || source_->IsBodyComplete()) {
        focus = BuildForm();
    } else {
        SetStatus("Retrieving message text");
        MailMgr::Instance()->RequestBody(source_);
    }
    Layout();
    Show(true, true);
    if (Glyph* d = Desktop::GetCurrent(); d && focus)
        Desktop::SetFocus(d, focus);
}

MailWriteWnd::~MailWriteWnd() {
    // The timers go first, since each of them points at this window.
    StopTimer(quoteTimer_);
    StopTimer(closeTimer_);
    // An item still attached has its pack slot greyed out. Without this the slot would stay
    // disabled after the window is gone.
    if (packSlot_ >= 0 && MailWindowLinks().setPackSlotEnabled)
        MailWindowLinks().setPackSlotEnabled(packSlot_, true);
    money_.reset();
    cost_.reset();
    // DropHandler finds the window through this field. Clearing it makes a drop message that still
    // arrives go to the slot's default handler and not to a deleted window.
    if (slot_ && slot_->background)
        slot_->background->userC = nullptr;
    delete slot_;
    slot_ = nullptr;
    if (message_)
        message_->Release();
}

// The edits and the recipient drop-down live in members of their own and not in controls_, so
// their ids are answered first. Other ids index the 16-entry array, and one outside 0 to 15 gives
// null.
Glyph* MailWriteWnd::Control(int32_t id) const {
    switch (id) {
        case kTo: return toEdit_;
        case kToList:
            return toList_;
        case kSubject: return subjectEdit_;
        case kBody: return bodyEdit_;
        default: return id >= 0 && id < 16 ? controls_[id] : nullptr;
    }
}

const char* MailWriteWnd::StatusText() const {
    return status_ ? String::GetText(status_) : "";
}

void MailWriteWnd::SetStatus(const char* text) {
    if (status_)
        String::SetText(status_, text ? text : "");
}

uint32_t MailWriteWnd::ShownShippingCost() const {
    return cost_ ? cost_->GetAmount() : 0;
}

namespace {
// Replaces the slot's own drop handling. The item is attached already while answering whether it
// may be dropped, and 1 is returned whether or not it was accepted, so the default handler does
// not see that message. Other messages pass on to it.
int32_t DropHandler(Glyph* g, GlyphMessage* m) {
    auto* self = static_cast<MailWriteWnd*>(g->userC);
    if (self && m->code == GM_MAY_DROP) {
        InventorySlot* source = InventorySlot::FromControl(ArgGlyph(m->args[1]));
        // Only a pack item that is not busy, and not while sending.
        if (source && source->slot.kind == 0 && source->useEnabled && source->slot.record.baseId != 0 &&
            !self->Locked()) {
            source->slot.ShowIcon(true);
            self->AttachItem(source->slot.record, source->slot.index);
        }
        return 1;
    }
    return InventorySlot::DragDropHandler(g, m);
}
constexpr int32_t kToArrowWidth = 16;  // what the To field leaves to its drop-down's arrow

// The To box's drop-down: filled just before it opens; a pick goes to the To text.
int32_t ToListHandler(Glyph* g, GlyphMessage* m) {
    auto* self = static_cast<MailWriteWnd*>(g->userC);
    // The list must be refilled before the combo box handles the click that opens it, so this
    // falls through to HandleMessage at the end.
    if (self && m->code == GM_CLICKED && ArgGlyph(m->args[0]) == Combobox::GetButton(g))
        self->FillRecipientList();
    if (self && m->code == GM_SELECTION_CHANGED && ArgGlyph(m->args[0]) == g) {
        self->PickRecipient(int32_t(m->args[1]));
        return 0;
    }
    return Combobox::HandleMessage(g, m);
}

// Callback shared by all three name sources; context is the vector being filled. Null and empty
// names are dropped. The duplicate test is exact, so "Bob" and "bob" are both listed, and a name
// keeps the place of the first source that gave it.
void AddListName(void* context, const char* name) {
    auto* names = static_cast<std::vector<std::string>*>(context);
    if (name && *name && std::find(names->begin(), names->end(), name) == names->end())
        names->push_back(name);
}
}  // namespace

void MailWriteWnd::FillRecipientList() {
    Glyph* list = toList_ ? Combobox::GetListBox(toList_) : nullptr;
    if (!list)
        return;
    // Friends, then the names written to lately, then the own guild's members (each name once).
    std::vector<std::string> names;
    if (MailWindowLinks().friendNames)
        MailWindowLinks().friendNames(&names, AddListName);
    for (const std::string& name : MailMgr::Instance()->RecentRecipients())
        AddListName(&names, name.c_str());
    if (EconomyLinks().guildRosterNames)
        EconomyLinks().guildRosterNames(&names, AddListName);
    ListBox::BeginUpdate(list);
    ListBox::DeleteAllRows(list);
    for (const std::string& name : names)
        ListBox::AddTextRow(list, name.c_str());
    ListBox::EndUpdate(list);
}

void MailWriteWnd::PickRecipient(int32_t row) {
    Glyph* list = toList_ ? Combobox::GetListBox(toList_) : nullptr;
    Glyph* cell = list ? ListBox::GetFirstCell(list, row) : nullptr;
    const char* name = String::Data(cell) ? String::GetText(cell) : nullptr;
    if (!name || !toEdit_ || sending_)
        return;
    // The picked name replaces the whole To text; it is not added to names already typed. The flag
    // has to be set here so that CollectForm parses the new text.
    MLEdit::SetText(toEdit_, name);
    recipientsChanged_ = true;
    if (Glyph* d = Desktop::GetCurrent())
        Desktop::SetFocus(d, toEdit_);  // the list closes as it loses the focus
}

// Creates the controls once; a second call, or one without a frame, returns null. Returns the
// control that should get the focus, which FillFromSource chooses by mode. The flag is set first
// because FillFromSource does nothing until the form counts as built.
Glyph* MailWriteWnd::BuildForm() {
    if (formBuilt_ || !glyph)
        return nullptr;
    formBuilt_ = true;
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    Glyph* send = CreateControl(client, ButtonClassId, 60, 20, 2, 20, kSend, "Send", nullptr, "Send");
    if (send)
        SetButtonPictures(send, "mail_send");
    controls_[kSend] = send;
    // The first row's position follows the height of the Send button. With a button 20 high, y is
    // 20 + 20 + 28 - 22 = 46, and the rows below start at 74 (subject), 102 (money) and 124 (item
    // slot).
    int32_t y = 20 + (send ? Glyph::GetHeight(send) : 20) + 28 - 22;
    controls_[kToLabel] = CreateControl(client, StringClassId, 75, 22, 2, y, kToLabel, "To:", nullptr, nullptr);
    // The To box: a drop-down of names with a typed field over its own (the drop-down's arrow stays uncovered).
    toList_ = CreateControl(client, ComboboxClassId, w - 79, 20, 77, y, kToList, nullptr, nullptr, nullptr);
    if (toList_) {
        toList_->userC = this;
        Glyph::SetHandlerOverride(toList_, ToListHandler);
        ApplyListSkin(Combobox::GetListBox(toList_));
    }
    toEdit_ = CreateControl(client, SLEditClassId, w - 79 - kToArrowWidth, 20, 77, y, kTo, "", nullptr, nullptr);
    y += 28;
    controls_[kSubjectLabel] =
        CreateControl(client, StringClassId, 75, 22, 2, y, kSubjectLabel, "Subject:", nullptr, nullptr);
    subjectEdit_ = CreateControl(client, SLEditClassId, w - 79, 20, 77, y, kSubject, "", nullptr, nullptr);
    y += 28;
    Glyph* combo = CreateControl(client, SimpleComboboxClassId, 70, 18, 2, y, kMoneyMode, nullptr, nullptr, nullptr);
    if (combo) {
        // The order of the rows must match the MoneyMode values 0, 1 and 2, because
        // SelectedMoneyMode returns the row index as the mode.
        for (const char* entry : {"None", "Chips", "COD"})
            SimpleCombobox::AddTextRow(combo, entry);
        SimpleCombobox::SetRowSelected(combo, 0, 1);
    }
    controls_[kMoneyMode] = combo;
    money_ = std::make_unique<MoneyDisplay>(false, true, client, 76, y, -1, 0, 0, false, false);
    if (money_->Container())
        Glyph::Show(money_->Container(), 0);
    const int32_t moneyRight = 76 + (money_->Container() ? Glyph::GetWidth(money_->Container()) : 120) + 6;
    // Below this data version the three expiry controls stay null. The code that uses them allows
    // for that, and CollectForm then takes 7 days for a COD message.
    if (mail_detail::DataVersion() >= 25) {
        expiresLabel_ = CreateControl(client, StringClassId, 60, 18, moneyRight, y, -1, "Expires in", nullptr, nullptr);
        Glyph* days = CreateControl(client, SpinnerClassId, 30, 18, moneyRight + 62, y, kDays, nullptr, nullptr, nullptr);
        if (days) {
            Spinner::SetRange(days, 1, 30);
            Spinner::SetValue(days, 7);
        }
        controls_[kDays] = days;
        daysLabel_ = CreateControl(client, StringClassId, 30, 18, moneyRight + 94, y, -1, "days", nullptr, nullptr);
        for (Glyph* g : {expiresLabel_, controls_[kDays], daysLabel_})
            if (g)
                Glyph::Show(g, 0);
    }
    y += 22;
    slot_ = new InventorySlot(kSlotKind, 0, client, 2, y, 1, kItemSlot);
    slot_->SetDragEnabled(false);
    if (slot_->background) {
        // DropHandler reads the window from userC, so it is set before the handler is installed.
        slot_->background->userC = this;
        Glyph::SetHandlerOverride(slot_->background, DropHandler);
    }
    controls_[kItemSlot] = slot_->frame;
    controls_[kRemoveItem] =
        CreateControl(client, ButtonClassId, 100, 22, 50, y, kRemoveItem, "Remove Item", nullptr, nullptr);
    if (controls_[kRemoveItem])
        Glyph::Show(controls_[kRemoveItem], 0);
    y += slot_->frame ? Glyph::GetHeight(slot_->frame) + 4 : 40;
    bodyEdit_ = CreateControl(client, MLEditClassId, w - 4, std::max(h - 24 - y, 20), 2, y, kBody, "", nullptr, nullptr);
    if (bodyEdit_)
        if (Glyph* edit = MLEdit::GetEdit(bodyEdit_))
            Edit::SetWordWrap(edit, 1);
    for (int32_t id : {kToLabel, kSubjectLabel})
        if (controls_[id])
            String::SetColor(controls_[id], 255, 255, 255, 255);
    for (Glyph* g : {expiresLabel_, daysLabel_})
        if (g)
            String::SetColor(g, 255, 255, 255, 255);
    SetStatus("");
    Glyph* focus = FillFromSource();
    Layout();
    return focus;
}

// Copies the source message into the form and returns the control to focus. A forward leaves the
// To box empty and focuses it. The other modes address the sender and focus the body, or the
// subject when a new message's source has none. Called before the form exists it changes nothing,
// and without a source it just returns the To box.
Glyph* MailWriteWnd::FillFromSource() {
    if (!formBuilt_)
        return toEdit_;
    MailMessage* source = source_;
    if (!source)
        return toEdit_;
    Glyph* focus = bodyEdit_;
    if (mode_ == kModeForward) {
        MLEdit::SetText(subjectEdit_, QuotedSubject(source->Subject(), 1).c_str());
        focus = toEdit_;
    } else {
        MLEdit::SetText(toEdit_, source->senderName);
        // The recipient is fixed by the source here, so the drop-down's arrow is hidden; Reset
        // shows it again.
        if (Glyph* arrow = toList_ ? Combobox::GetButton(toList_) : nullptr)
            Glyph::Show(arrow, 0);
        message_->ClearRecipients();
        message_->AddRecipient(source->senderName, source->sender);
        // Cleared after the text is set, so that CollectForm keeps the recipient added above
        // together with the sender's UID. Once the player edits the To text, the names are parsed
        // again and carry the null UID.
        recipientsChanged_ = false;
        if (mode_ == kModeReply)
            MLEdit::SetText(subjectEdit_, QuotedSubject(source->Subject(), 0).c_str());
        else if (source->HasSubject())
            MLEdit::SetText(subjectEdit_, source->Subject());
        if (mode_ == kModeNew && !source->HasSubject())
            focus = subjectEdit_;
    }
    std::string body;
    if (mode_ == kModeReply || mode_ == kModeForward) {
        const char* me = MailWindowLinks().playerName ? MailWindowLinks().playerName() : "";
        // The quote starts with two line breaks, which leaves room above it for the player's own
        // words. A new message made from a source gets no such header and takes the source body as
        // it is.
        body = std::string("\n\nOriginal Message:\nFrom: ") + source->senderName + "\nTo: " + (me ? me : "") +
               "\nSubject: " + source->Subject() + "\n\n";
    }
    if (source->IsBodyComplete())
        body += source->Body();
    MLEdit::SetText(bodyEdit_, body.c_str());
    // Marked as changed although the player typed nothing, because CollectForm would otherwise
    // leave the prefilled subject and body out of the message.
    subjectChanged_ = bodyChanged_ = true;
    // The window holds no reference on the source, so the pointer is dropped as soon as its texts
    // have been copied.
    source_ = nullptr;
    return focus;
}

// Records only the source and the mode and links the message to the source's id. The fields stay
// as they are until FillFromSource runs.
void MailWriteWnd::SetupReply(MailMessage* source) {
    source_ = source;
    mode_ = kModeReply;
    if (source)
        message_->SetReplyTo(source->id);
}

void MailWriteWnd::SetupForward(MailMessage* source) {
    source_ = source;
    mode_ = kModeForward;
    if (source)
        message_->SetForwardOf(source->id);
}

int32_t MailWriteWnd::SelectedMoneyMode() const {
    Glyph* combo = controls_[kMoneyMode];
    Glyph* list = combo ? SimpleCombobox::GetListBox(combo) : nullptr;
    const int32_t row = list ? ListBox::GetSelectedIndex(list) : 0;
    // A list with no selection reports a negative row, which counts as no money.
    return row < 0 ? kMoneyNone : row;
}

void MailWriteWnd::SetToText(const char* text) {
    MLEdit::SetText(toEdit_, text ? text : "");
    recipientsChanged_ = true;
}
void MailWriteWnd::SetSubjectText(const char* text) {
    MLEdit::SetText(subjectEdit_, text ? text : "");
    subjectChanged_ = true;
}
void MailWriteWnd::SetBodyText(const char* text) {
    MLEdit::SetText(bodyEdit_, text ? text : "");
    bodyChanged_ = true;
}

// Sets the amount before the mode, and calls ShowMoneyMode itself so that the entry's visibility
// and the quote follow a change made by code as well.
void MailWriteWnd::SetMoney(MoneyMode mode, uint32_t amount) {
    if (money_)
        money_->SetAmount(amount);
    if (controls_[kMoneyMode])
        SimpleCombobox::SetRowSelected(controls_[kMoneyMode], mode, 1);
    ShowMoneyMode(mode);
}

void MailWriteWnd::ShowMoneyMode(int32_t mode) {
    if (money_ && money_->Container())
        Glyph::Show(money_->Container(), mode != kMoneyNone ? 1 : 0);
    for (Glyph* g : {expiresLabel_, controls_[kDays], daysLabel_})
        if (g)
            Glyph::Show(g, mode == kMoneyCOD ? 1 : 0);
    ScheduleCostQuote();
}

// Brings message_ up to date with the form. To, subject and body are copied only when marked as
// changed, while the money is read on each call. The marks are not cleared here, so once a field
// has changed it is copied again by every later call.
void MailWriteWnd::CollectForm() {
    if (recipientsChanged_) {
        message_->ClearRecipients();
        ParseRecipients(EditText(toEdit_).c_str(), message_);
    }
    if (subjectChanged_)
        message_->SetSubject(EditText(subjectEdit_).c_str());
    const uint32_t amount = money_ ? money_->GetAmount() : 0;
    // The message takes a signed amount, so a larger entry is capped: 3000000000 becomes
    // 2147483647 and does not turn negative.
    const int32_t clamped = int32_t(std::min<uint32_t>(amount, INT32_MAX));
    switch (SelectedMoneyMode()) {
        case kMoneyChips:
            message_->SetCredits(clamped);
            // A chosen mode with an amount of 0 must not count as an attachment, so the flag is
            // taken off again after the setter.
            if (clamped == 0)
                message_->flags &= ~kMailHasCredits;
            break;
        case kMoneyCOD: {
            const float days = controls_[kDays] ? Spinner::GetValue(controls_[kDays]) : 7.0f;
            message_->SetCOD(clamped, uint8_t(std::clamp(int(days), 1, 30)));
            if (clamped == 0)
                message_->flags &= ~kMailHasCOD;
            break;
        }
        default:
            message_->flags &= ~(kMailHasCredits | kMailHasCOD);
            break;
    }
    if (bodyChanged_) {
        // Lines joined with a carriage return and a line feed.
        const std::string text = EditText(bodyEdit_);
        std::string body;
        for (size_t i = 0; i < text.size(); ++i) {
            // Carriage returns are dropped and each line feed becomes a pair, so "a\nb" and
            // "a\r\nb" both end up as "a\r\nb" and no pair is doubled.
            if (text[i] == '\r')
                continue;
            if (text[i] == '\n')
                body += "\r\n";
            else
                body += text[i];
        }
        // The body's full length is announced first and the text is appended after it, so the
        // length must be that of the converted text and not of the edit's.
        message_->BeginBody(int32_t(std::min<size_t>(body.size(), INT32_MAX - 1)));
        message_->AppendBody(body.c_str());
    }
}

// Puts a pack item on the message and greys its slot so that it cannot be used elsewhere
// meanwhile. A refused item only changes the status line; one attached earlier stays.
void MailWriteWnd::AttachItem(const ItemRecord& record, int32_t packSlot) {
    if (sending_)
        return;
    const uint32_t playerFlags = MailWindowLinks().playerFlags ? MailWindowLinks().playerFlags() : 0;
    if (((record.properties & kUnmailableProperties) && !(playerFlags & kPlayerMailsAnything)) ||
        (record.stateFlags & kUnmailableState)) {
        SetStatus("That item can not be mailed");
        return;
    }
    // The old item must be let go before packSlot_ is overwritten, or its pack slot would stay
    // disabled.
    if (packSlot_ >= 0)
        DetachItem();
    if (slot_)
        slot_->SetItem(record);
    packSlot_ = packSlot;
    message_->SetItem(&record);
    if (MailWindowLinks().setPackSlotEnabled)
        MailWindowLinks().setPackSlotEnabled(packSlot, false);
    if (controls_[kRemoveItem])
        Glyph::Show(controls_[kRemoveItem], 1);
    ScheduleCostQuote();
}

// Undoes AttachItem and enables the pack slot again. It also works with nothing attached, where
// packSlot_ is -1, and Reset relies on that.
void MailWriteWnd::DetachItem() {
    message_->SetItem(nullptr);
    if (packSlot_ >= 0 && MailWindowLinks().setPackSlotEnabled)
        MailWindowLinks().setPackSlotEnabled(packSlot_, true);
    packSlot_ = -1;
    if (slot_)
        slot_->SetItem(ItemRecord{});
    if (controls_[kRemoveItem])
        Glyph::Show(controls_[kRemoveItem], 0);
    ScheduleCostQuote();
}

void MailWriteWnd::ScheduleCostQuote() {
    if (sending_)
        return;
    if (quoteTimer_)
        quoteTimer_->Restart();
    else
        quoteTimer_ = new WriteTimer(this, kQuoteSeconds, true);
}

void MailWriteWnd::OnQuoteTimer() {
    // The expired timer ends by itself, so the pointer is only forgotten, not released. The next
    // change then creates a new timer.
    quoteTimer_ = nullptr;
    if (!formBuilt_ || sending_)
        return;
    CollectForm();
    MailMgr::Instance()->RequestShippingCost(message_);
}

void MailWriteWnd::OnCloseTimer() {
    // Forgotten before Close, which either deletes this window or runs Reset, and both would
    // otherwise stop a timer that is just expiring. No member may be used after Close returns.
    closeTimer_ = nullptr;
    Close();
}

// Besides disabling the controls, this stops a waiting quote, so that CollectForm does not rewrite
// the message while it is being sent. UnlockForm must list the same controls.
void MailWriteWnd::LockForm() {
    sending_ = true;
    StopTimer(quoteTimer_);
    for (Glyph* g :
         {toEdit_, toList_, subjectEdit_, bodyEdit_, controls_[kSend], controls_[kMoneyMode], controls_[kRemoveItem]})
        if (g)
            Glyph::Enable(g, 0);
}

void MailWriteWnd::UnlockForm() {
    sending_ = false;
    for (Glyph* g :
         {toEdit_, toList_, subjectEdit_, bodyEdit_, controls_[kSend], controls_[kMoneyMode], controls_[kRemoveItem]})
        if (g)
            Glyph::Enable(g, 1);
}

void MailWriteWnd::OnCodAnswer(void* object, Glyph*, uint32_t result, intptr_t) {
    auto* self = static_cast<MailWriteWnd*>(object);
    // The window may be gone since the question: only a listed write window is answered.
    if (result != MB_YES || !self)
        return;
    // Only the pointer's value is compared with the window list; it is not followed until a match
    // shows that the window still exists.
    for (V3DLISTNODE* n = GameWindow::WindowList() ? GameWindow::WindowList()->head : nullptr; n; n = n->next)
        if (n->data == static_cast<GameWindow*>(self)) {
            self->StartSend();
            return;
        }
}

void MailWriteWnd::Send() {
    if (!formBuilt_ || sending_)
        return;
    // A COD with an item but no price is probably a slip, so the player is asked first. The answer
    // arrives in OnCodAnswer, where Yes goes straight to StartSend and so does not ask again.
    if (SelectedMoneyMode() == kMoneyCOD && money_ && money_->GetAmount() == 0 && packSlot_ >= 0) {
        const ConfirmBinding binding{this, OnCodAnswer};
        ConfirmDialog(MB_YES | MB_NO, nullptr, "Write Message",
                      "You have selected to send this item as COD,\nbut have not specified an amount.\nSend it anyway?",
                      &binding, 0);
        return;
    }
    StartSend();
}

void MailWriteWnd::StartSend() {
    if (packSlot_ >= 0) {
        // The pack may have changed since the item was attached. The slot must still hold the same
        // item with at least the attached count: for a stack of 5, a slot now holding 3 is refused
        // and one holding 8 passes.
        const ItemRecord* now = MailWindowLinks().packSlotItem ? MailWindowLinks().packSlotItem(packSlot_) : nullptr;
        if (!now || now->baseId != message_->itemBaseId || now->modelId != message_->itemTemplate ||
            now->count < message_->stackCount) {
            SetStatus("The attached item has been moved");
            return;
        }
    }
    CollectForm();
    if (message_->recipients.empty()) {
        SetStatus("Please enter a recipient name");
        return;
    }
    const uint32_t chips = MailWindowLinks().playerChips ? MailWindowLinks().playerChips() : 0;
    // Checked only when a quote has arrived: with a known cost of 50 and 40 chips the send stops
    // here. Without a quote the server's answer decides. The test for a cost above 0 also keeps
    // the unsigned cast from turning a negative cost into a huge one.
    if (message_->Has(kMailCostKnown) && message_->shippingCost > 0 && chips < uint32_t(message_->shippingCost)) {
        SetStatus(("You do not have enough " + Currency() + " to send this message").c_str());
        return;
    }
    const int code = MailMgr::Instance()->SendMessage(message_);
    SetStatus(SendCodeText(code, MailMgr::Instance()->MaxRecipients()).c_str());
    if (code == kMailValid) {
        LockForm();
    } else if (code == kMailNotConnected) {
        // The form stays locked while the connection is made, and the next status event repeats
        // the send.
        sendWhenConnected_ = true;
        LockForm();
    }
}

// Handles two kinds of event: the arrival of the source's body, which builds the delayed form, and
// status events, which carry quotes and send results.
bool MailWriteWnd::OnMailEvent(const MailEvent& event) {
    if (event.kind == kMailEventBody && source_ && event.message == source_ && !formBuilt_) {
        Glyph* focus = BuildForm();
        if (Glyph* d = Desktop::GetCurrent(); d && focus)
            Desktop::SetFocus(d, focus);
        return false;
    }
    if (event.kind != kMailEventStatus)
        return false;
    if (sendWhenConnected_) {
        sendWhenConnected_ = false;
        // Send returns at once while sending_ is set, so it is cleared before the repeat. The
        // repeat runs all the checks again, since pack and chips may have changed during the wait.
        sending_ = false;
        Send();
        return false;
    }
    if (cost_ && message_->Has(kMailCostKnown))
        cost_->SetAmount(uint32_t(std::max(message_->shippingCost, 0)));
    // The cost display's width decides where its label and the status text go, so the layout
    // follows the new amount.
    Layout();
    const std::string text = SendStatusText(message_);
    if (!text.empty())
        SetStatus(text.c_str());
    if (message_->sendStatus == kMailSent) {
        // A repeated "sent" status must not start a second timer or lose the pointer to the first.
        if (!closeTimer_)
            closeTimer_ = new WriteTimer(this, kCloseSeconds, false);
    } else if (sending_) {
        UnlockForm();
    }
    return false;
}

// Runs before the form exists as well as after, hence the null tests. The bottom row is placed
// from the right: with a client width of 500 and a cost display of 80, the display starts at 416,
// its label at 324, and the status text gets 316.
void MailWriteWnd::Layout() {
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    if (statusBar_) {
        Glyph::Move(statusBar_, 0, h - 24);
        Glyph::Resize(statusBar_, w, 24);
    }
    const int32_t costWidth = cost_ && cost_->Container() ? Glyph::GetWidth(cost_->Container()) : 80;
    if (cost_ && cost_->Container())
        Glyph::Move(cost_->Container(), w - costWidth - 4, h - 21);
    if (controls_[kCostLabel])
        Glyph::Move(controls_[kCostLabel], w - costWidth - 96, h - 19);
    if (status_) {
        Glyph::Move(status_, 2, h - 19);
        Glyph::Resize(status_, std::max(w - costWidth - 104, 10), 14);
    }
    if (toList_)
        Glyph::Resize(toList_, std::max(w - 79, 10), 20);
    if (toEdit_)
        Glyph::Resize(toEdit_, std::max(w - 79 - kToArrowWidth, 10), 20);
    if (subjectEdit_)
        Glyph::Resize(subjectEdit_, std::max(w - 79, 10), 20);
    if (bodyEdit_)
        Glyph::Resize(bodyEdit_, std::max(w - 4, 10), std::max(h - 24 - bodyEdit_->y, 10));
}

// Returns a kept window to an empty new message. The item is detached while the old message still
// exists, because DetachItem writes to it.
void MailWriteWnd::Reset() {
    DetachItem();
    StopTimer(quoteTimer_);
    StopTimer(closeTimer_);
    message_->Release();
    message_ = new MailMessage;
    for (Glyph* e : {toEdit_, subjectEdit_, bodyEdit_})
        if (e)
            MLEdit::SetText(e, "");
    recipientsChanged_ = subjectChanged_ = bodyChanged_ = sendWhenConnected_ = false;
    if (Glyph* arrow = toList_ ? Combobox::GetButton(toList_) : nullptr)
        Glyph::Show(arrow, 1);
    if (controls_[kMoneyMode])
        SimpleCombobox::SetRowSelected(controls_[kMoneyMode], 0, 1);
    if (controls_[kDays])
        Spinner::SetValue(controls_[kDays], 7);
    if (money_)
        money_->SetAmount(0);
    if (cost_)
        cost_->SetAmount(0);
    SetMoney(kMoneyNone, 0);
    // Stopped a second time because SetMoney has just scheduled a quote, which would otherwise be
    // requested for the empty message.
    StopTimer(quoteTimer_);
    SetStatus("");
    UnlockForm();
    mode_ = kModeNew;
    source_ = nullptr;
}

// A standalone window deletes itself here, so callers must not touch it afterwards. A kept one is
// hidden and emptied for its next use.
void MailWriteWnd::Close() {
    if (leader)
        LeaveOrDetach(this);
    Show(false, true);
    if (standalone_) {
        delete this;
        return;
    }
    Reset();
}

// Keeps Up, Down and Tab for the text while the body has the focus. Elsewhere Tab walks from To to
// Subject to Body and Shift+Tab walks back; at the ends, or from other controls, the base window
// decides.
bool MailWriteWnd::WantsKey(Glyph* focus, int32_t key, bool* forTextField) {
    const bool inBody = bodyEdit_ && Glyph::IsDescendantOf(focus, bodyEdit_);
    if (inBody && (key == kVirtualUp || key == kVirtualDown)) {
        if (forTextField)
            *forTextField = true;
        return true;
    }
    if (key == kVirtualTab) {
        // The high bit of the result means that the key is down at this moment.
        const bool shift = (wnd::GetAsyncKeyState(kVirtualShift) & 0x8000) != 0;
        Glyph* d = Desktop::GetCurrent();
        const bool inTo = toEdit_ && Glyph::IsDescendantOf(focus, toEdit_);
        const bool inSubject = subjectEdit_ && Glyph::IsDescendantOf(focus, subjectEdit_);
        if (inBody && !shift) {
            if (forTextField)
                *forTextField = true;
            return true;  // typed as text
        }
        Glyph* next = nullptr;
        if (!shift)
            next = inTo ? subjectEdit_ : inSubject ? bodyEdit_ : nullptr;
        else
            next = inBody ? subjectEdit_ : inSubject ? toEdit_ : nullptr;
        if (next && d) {
            Desktop::SetFocus(d, next);
            return true;
        }
    }
    return GameWindow::WantsKey(focus, key, forTextField);
}

int32_t MailWriteWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_RESIZED && g == client)
        Layout();
    // Text edits only mark their field for CollectForm. An edit of the money amount sets no mark,
    // as the amount is always read, but it asks for a new quote.
    if (message == GM_EDITED && args) {
        Glyph* source = ArgGlyph(args[1]);
        if (toEdit_ && Glyph::IsDescendantOf(source, toEdit_))
            recipientsChanged_ = true;
        else if (subjectEdit_ && Glyph::IsDescendantOf(source, subjectEdit_))
            subjectChanged_ = true;
        else if (bodyEdit_ && Glyph::IsDescendantOf(source, bodyEdit_))
            bodyChanged_ = true;
        else if (money_ && money_->Container() && Glyph::IsDescendantOf(source, money_->Container()))
            ScheduleCostQuote();
    }
    // A coin group's arrows change the amount as typing does.
    if (message == GM_VALUE_CHANGED && args && money_ && money_->Container() &&
        Glyph::IsDescendantOf(ArgGlyph(args[1]), money_->Container()))
        ScheduleCostQuote();
    // The money mode: a row picked in the drop-down reaches the window as the control's selection change.
    if ((message == GM_LIST_SELECTION || message == GM_SELECTION_CHANGED) && args && controls_[kMoneyMode] &&
        Glyph::IsDescendantOf(ArgGlyph(args[1]), controls_[kMoneyMode])) {
        ShowMoneyMode(SelectedMoneyMode());
    }
    if (message == GM_CLICKED && args) {
        const Glyph* source = ArgGlyph(args[1]);
        if (source && source == controls_[kSend]) {
            Send();
            return 1;
        }
        if (source && source == controls_[kRemoveItem]) {
            DetachItem();
            return 1;
        }
    }
    return GameWindow::OnEvent(g, message, args);
}
