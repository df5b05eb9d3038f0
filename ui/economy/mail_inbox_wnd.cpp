// The mail inbox: the tool bar, the message list with its icon columns and sorting, the status line that follows the
// mailbox state, and the texts the mail windows share.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tooltips.h"
#include "gui/windows/window_placement.h"
#include "ui/economy/mail_local.h"
#include "ui/economy/mail_windows.h"
#include "ui/ui_shell.h"

namespace {

// The constructor stores the newest inbox here, and the destructor clears it if it still names
// that window. Destroying an older inbox after a newer one was built therefore leaves the newer
// one current.
MailInboxWnd* g_inbox = nullptr;
// Records which of two positions Delete and Check were last moved to. SetSendingAllowed shifts
// them by relative amounts, so this value must agree with where the buttons stand.
int g_sendingLayout = 1;  // the tool bar's layout: sending allowed (one value for the program)

constexpr int32_t kMinWidth = 350, kMinHeight = 300;
constexpr int32_t kDefaultWidth = 796, kDefaultHeight = 400;

struct ToolButton {
    int32_t id;
    const char* text;
    const char* skin;
    bool enabled;
};
// Bar order from left to right, with the enabled state used before a message is selected. The ids
// index buttons_ and must stay within 1 to 6. SetSendingAllowed counts on Write, Reply and Forward
// standing directly before Delete, and Check directly after it.
constexpr ToolButton kTools[] = {
    {MailInboxWnd::kRead, "Read Message", "mail_read", false},
    {MailInboxWnd::kWrite, "Write Message", "mail_write", true},
    {MailInboxWnd::kReply, "Reply", "mail_reply", false},
    {MailInboxWnd::kForward, "Forward", "mail_fwd", false},
    {MailInboxWnd::kDelete, "Delete", "mail_delete", false},
    {MailInboxWnd::kCheck, "Check Mail", "mail_check", true},
};

// The icon columns: header picture and the mark each row shows.
struct IconColumn {
    const char* picture;
    bool (*marked)(const MailMessage& m);
};
// The position here is the list column, 0 to 4, for the header, the cells and the sorting. The
// loops over these columns use a fixed 5, and kFromColumn starts right after them.
const IconColumn kIcons[] = {
    {"mail_icon_chips", [](const MailMessage& m) { return m.UntakenCredits(); }},
    {"mail_icon_cod", [](const MailMessage& m) { return m.UnpaidCOD(); }},
    {"mail_icon_item", [](const MailMessage& m) { return m.UntakenItem(); }},
    {"mail_icon_reply", [](const MailMessage& m) { return m.Has(kMailReplied); }},
    {"mail_icon_fwd", [](const MailMessage& m) { return m.Has(kMailForwarded); }},
};
enum Column : int32_t { kFromColumn = 5, kSubjectColumn = 6, kReceivedColumn = 7, kExpiresColumn = 8 };
// Indexed by column minus kFromColumn, so the order must follow the Column enum. Expires stands
// last because Build leaves it out for older data versions.
constexpr struct {
    const char* title;
    int32_t width;
} kTextColumns[] = {{"From", 100}, {"Subject", 280}, {"Received", 90}, {"Expires", 90}};

// The status texts by mailbox state; %d/%s take the count and its plural.
constexpr const char* kStateTexts[] = {
    "The mail system is not working", "", "not connected", "Receiving messages...", "Received %d message%s...",
    "Received %d message%s", "You are not using a valid mailbox", "You are too far from the mailbox",
    "There was an error receiving messages.",
};

Glyph* TextCell(const char* text, bool unread) {
    Glyph* s = String::CreateWithText(text ? text : "");
    if (s) {
        String::SetColor(s, 255, 255, 255, 255);
        if (unread)
            String::SetStyle(s, 2);
    }
    return s;
}

// FillList stores the message pointer in the row's user value without taking a reference. A row
// must therefore not outlive its message.
MailMessage* RowMessage(Glyph* row) {
    return row ? reinterpret_cast<MailMessage*>(Glyph::GetUserA(row)) : nullptr;
}

}  // namespace

// ---- Shared texts ------------------------------------------------------------------------------------------------

std::string MailboxStateText(MailboxState state, int32_t count) {
    // The range check guards the table index, so kStateTexts needs one entry per state in the
    // enum's order. Texts without placeholders ignore the extra arguments. A count of 1 gives
    // "Received 1 message", 3 gives "Received 3 messages".
    if (state < kMailSystemDown || state > kMailboxError)
        return "";
    char text[96];
    std::snprintf(text, sizeof text, kStateTexts[state], count, count == 1 ? "" : "s");
    return text;
}

// Adds to the recipients already there and reads just the first line of names. " Ann, Bob Lee
// ;;Cid", a line break and "Dan" adds "Ann", "Bob Lee" and "Cid". Names get an empty UID, since
// the text carries none.
void ParseRecipients(const char* text, MailMessage* message) {
    if (!text || !message)
        return;
    const char* p = text;
    for (;;) {
        // Swallowing whole runs of separators is what keeps ";;" from producing an empty name.
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';')
            ++p;
        if (!*p || *p == '\r' || *p == '\n')
            return;
        const char* start = p;
        while (*p && *p != ',' && *p != ';' && *p != '\r' && *p != '\n')
            ++p;
        const char* end = p;
        // Blanks are trimmed at the end alone, so a blank inside a name survives.
        while (end > start && (end[-1] == ' ' || end[-1] == '\t'))
            --end;
        if (end > start)
            message->AddRecipient(std::string(start, end).c_str(), UID{});
        if (*p != ',' && *p != ';')
            return;
    }
}

std::string QuotedSubject(const char* subject, int mode) {
    const char* prefix = mode == 1 ? "FW:" : "RE:";
    const char* s = subject ? subject : "";
    // Just the wanted prefix at the very start counts, in either case. For a reply, "re: Hi" stays
    // as it is while "FW: Hi" becomes "RE:FW: Hi". A null subject yields the bare prefix.
    if (strncasecmp(s, prefix, 3) == 0)
        return s;
    return std::string(prefix) + s;
}

// ---- The inbox ---------------------------------------------------------------------------------------------------

MailInboxWnd::MailInboxWnd() {
    g_inbox = this;
}

MailInboxWnd::~MailInboxWnd() {
    if (g_inbox == this)
        g_inbox = nullptr;
    // The kept write window is one of the program's windows: it goes with them.
    write_ = nullptr;
}

MailInboxWnd* MailInboxWnd::Current() {
    return g_inbox;
}

// Changes the record without moving a button, so it must not be called while a built bar stands in
// the other layout.
void MailInboxWnd::ResetSendingLayout() {
    g_sendingLayout = 1;
}

bool MailInboxWnd::Build(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    // One side below the minimum replaces both: a saved 340 by 500 opens as 796 by 400.
    if (p.width < kMinWidth || p.height < kMinHeight) {
        p.width = kDefaultWidth;
        p.height = kDefaultHeight;
    }
    // One negative coordinate replaces both. On a screen 1920 wide, a window of 796 lands at x =
    // (1920 - 796) / 5 = 224.
    if (p.x < 0 || p.y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = (sw - p.width) / 5;
        p.y = 80;
    }
    if (!BuildFrame(this, parent, kWindowId, GWF_CLOSE | GWF_TITLED | GWF_ESCAPE_HIDES | GWF_RESIZABLE, &p, "Inbox"))
        return false;
    GameWindow::Show(false, false);
    SetMinClientSize(this, kMinWidth, kMinHeight);
    int32_t x = 2;
    toolHeight_ = 0;
    for (const ToolButton& t : kTools) {
        Glyph* b = CreateControl(client, ButtonClassId, 90, 20, x, 20, t.id, t.text, nullptr, t.text);
        // A button that could not be made takes no room, and its null entry in buttons_ is checked
        // wherever the buttons are used.
        if (!b)
            continue;
        SetButtonPictures(b, t.skin);
        Glyph::Enable(b, t.enabled ? 1 : 0);
        buttons_[t.id] = b;
        x += Glyph::GetWidth(b);
        toolHeight_ = std::max(toolHeight_, Glyph::GetHeight(b));
    }
    // A second pass is needed because the tallest height is known after the last button is made.
    // In a bar 32 high, a button of 24 moves to y = 20 + 4.
    for (const ToolButton& t : kTools)
        if (Glyph* b = buttons_[t.id])
            Glyph::Move(b, b->x, 20 + (toolHeight_ - Glyph::GetHeight(b)) / 2);
    // Decided once per window. FillList reads the same flag, so the cells in a row keep matching
    // the column count set here.
    expiries_ = mail_detail::DataVersion() >= 25;
    list_ = CreateControl(client, ListBoxClassId, 100, 100, 2, toolHeight_ + 28, kList, nullptr, nullptr, nullptr);
    if (list_) {
        ApplyListSkin(list_);
        const int32_t columns = expiries_ ? 9 : 8;
        ListBox::SetColumnCount(list_, columns);
        for (int32_t i = 0; i < 5; ++i) {
            ListBox::SetColumnTitle(list_, i, "");
            ListBox::SetColumnWidth(list_, i, 20);
            ListBox::LockColumnWidth(list_, i);
        }
        for (int32_t i = kFromColumn; i < columns; ++i) {
            ListBox::SetColumnTitle(list_, i, kTextColumns[i - kFromColumn].title);
            ListBox::SetColumnWidth(list_, i, kTextColumns[i - kFromColumn].width);
        }
        // CompareRows finds its column by asking the list which one is sorted, so the call after
        // this one is what makes Received the initial order.
        ListBox::SetCompareFunc(list_, CompareRows, this);
        ListBox::SetColumnSortById(list_, kReceivedColumn, 2);
    }
    statusBar_ = CreateControl(client, PictureClassId, 100, 24, 0, 0, kStatusBar, nullptr, nullptr, nullptr);
    status_ = CreateControl(client, StringClassId, 100, 14, 2, 0, -1, "", nullptr, nullptr);
    if (status_)
        String::SetColor(status_, 255, 255, 255, 255);
    // Replaces the placeholder sizes and positions given to the list and the status line above.
    Layout();
    // The program-wide layout starts as allowed: apply the manager's value to this bar.
    const bool allowed = MailMgr::Instance()->SendingAllowed() || MailMgr::Instance()->MailVersion() == 0;
    if (!allowed) {
        // The new buttons stand in the allowed positions even if an earlier window left the record
        // at 0. Setting it to 1 first gets the next call past its early return, so this bar is
        // really rearranged.
        g_sendingLayout = 1;
        SetSendingAllowed(false);
    }
    return true;
}

void MailInboxWnd::Layout() {
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    // The list starts at toolHeight_ + 28 and must end where the 24 high status bar begins. With a
    // client height of 400 and a tool height of 20, it starts at 48, is 328 high and ends at 376.
    // The floor of 10 keeps the size positive in a tiny window.
    if (list_)
        Glyph::Resize(list_, std::max(w - 4, 10), std::max(h - (52 + toolHeight_), 10));
    if (statusBar_) {
        Glyph::Move(statusBar_, 0, h - 24);
        Glyph::Resize(statusBar_, w, 24);
    }
    if (status_) {
        Glyph::Move(status_, 2, h - 19);
        Glyph::Resize(status_, std::max(w - 4, 10), 14);
    }
}

Glyph* MailInboxWnd::Button(int32_t id) const {
    return id >= 1 && id <= 6 ? buttons_[id] : nullptr;
}

const char* MailInboxWnd::StatusText() const {
    return status_ ? String::GetText(status_) : "";
}

void MailInboxWnd::SetSendingAllowed(bool allowed) {
    // The moves below are relative, so repeating the same value would push the buttons off their
    // places.
    if (int(allowed) == g_sendingLayout)
        return;
    g_sendingLayout = allowed ? 1 : 0;
    for (int32_t id : {kWrite, kReply, kForward})
        if (buttons_[id])
            Glyph::Show(buttons_[id], allowed ? 1 : 0);
    Glyph* del = buttons_[kDelete];
    Glyph* check = buttons_[kCheck];
    if (!del)
        return;
    // The old x is read before Delete moves because Check is placed from it too. With buttons 90
    // wide, Delete at 362 goes to 92, where Write stood, and Check goes to 182. Allowing again
    // gives 92 + 270 = 362 and 92 + 360 = 452. This takes the buttons to be as wide as Delete.
    const int32_t w = Glyph::GetWidth(del), x = del->x;
    Glyph::Move(del, allowed ? x + 3 * w : x - 3 * w, del->y);
    if (check)
        Glyph::Move(check, allowed ? x + 4 * w : x - 2 * w, check->y);
}

// Rows count in the list's displayed order, which sorting can make different from the manager's
// index. Out of range gives null, and DeleteSelected leans on that at both ends of the list.
MailMessage* MailInboxWnd::GetMessageAt(int32_t row) const {
    if (!list_ || row < 0 || row >= ListBox::GetRowCount(list_))
        return nullptr;
    return RowMessage(ListBox::GetRow(list_, row));
}

MailMessage* MailInboxWnd::GetSelectedMessage() const {
    return list_ ? GetMessageAt(ListBox::GetSelectedIndex(list_)) : nullptr;
}

// Compares pointers, not ids, and returns -1 for a message that has no row.
int32_t MailInboxWnd::RowOf(const MailMessage* message) const {
    const int32_t rows = list_ ? ListBox::GetRowCount(list_) : 0;
    for (int32_t i = 0; i < rows; ++i)
        if (RowMessage(ListBox::GetRow(list_, i)) == message)
            return i;
    return -1;
}

void MailInboxWnd::ClearList() {
    if (list_)
        ListBox::DeleteAllRows(list_);
}

// Rebuilds all rows from the manager's messages, then restores the selection by id, since row
// numbers and row glyphs do not survive the rebuild.
void MailInboxWnd::FillList() {
    if (!list_)
        return;
    ListBox::BeginUpdate(list_);
    ListBox::DeleteAllRows(list_);
    MailMgr* mgr = MailMgr::Instance();
    for (int32_t i = 0; i < mgr->MessageCount(); ++i) {
        MailMessage* m = mgr->GetMessageAt(i);
        const bool unread = !m->Has(kMailRead);
        Glyph* cells[9] = {};
        for (int c = 0; c < 5; ++c)
            cells[c] = TextCell(kIcons[c].marked(*m) ? "*" : "", unread);
        char age[96], expiry[64];
        m->FormatAge(age, sizeof age, false);
        m->FormatExpiry(expiry, sizeof expiry, false);
        cells[kFromColumn] = TextCell(m->senderName, unread);
        cells[kSubjectColumn] = TextCell(m->Subject(), unread);
        cells[kReceivedColumn] = TextCell(age, unread);
        int32_t count = 8;
        if (expiries_) {
            cells[kExpiresColumn] = TextCell(expiry, unread);
            count = 9;
        }
        Glyph* row = ListBox::BuildRow(list_, cells, count);
        if (!row)
            continue;
        ListBox::AppendRow(list_, row);
        // Must happen before SortRows, as CompareRows treats rows without a message as equal.
        Glyph::SetUserA(row, reinterpret_cast<intptr_t>(m));
        if (selectedId_ != 0 && m->id == selectedId_)
            ListBox::SetRowGlyphSelected(list_, row, 1);
    }
    ListBox::SortRows(list_);
    ListBox::EndUpdate(list_);
    // Brings the buttons in line with the rebuilt list, and resets selectedId_ to 0 if the
    // remembered message is gone.
    OnSelection();
}

int32_t MailInboxWnd::CompareRows(Glyph* listbox, Glyph* ra, Glyph* rb, void*, int32_t) {
    const MailMessage* a = RowMessage(ra);
    const MailMessage* b = RowMessage(rb);
    if (!a || !b)
        return 0;
    // If several columns report a sort, the last one wins. With none, the switch falls to its
    // default and rows compare equal.
    int32_t column = -1;
    for (int32_t c = 0; c < ListBox::GetColumnCount(listbox); ++c)
        if (ListBox::GetColumnSort(listbox, c) != 0)
            column = c;
    if (column >= 0 && column < 5) {
        const bool ma = kIcons[column].marked(*a), mb = kIcons[column].marked(*b);
        // A marked row ranks above an unmarked one.
        return ma == mb ? 0 : (ma ? 1 : -1);
    }
    switch (column) {
        case kFromColumn:
            return strcasecmp(a->senderName, b->senderName);
        case kSubjectColumn: {
            const int c = strcasecmp(a->DisplaySubject(), b->DisplaySubject());
            // Subjects are compared without their prefixes, so a conversation stays together. "Hi"
            // with prefix length 0 then sorts below "RE: Hi" with 4.
            return c != 0 ? c : a->prefixLength - b->prefixLength;
        }
        case kReceivedColumn:
            return a->sentTime > b->sentTime ? 1 : -1;
        case kExpiresColumn:
            return a->expiryTime > b->expiryTime ? 1 : -1;
        default:
            return 0;
    }
}

void MailInboxWnd::OnSelection() {
    MailMessage* m = GetSelectedMessage();
    // Both the bar's recorded layout and the manager must permit sending. Reply additionally needs
    // the message's own kMailCanReply.
    const bool sending = g_sendingLayout != 0 && MailMgr::Instance()->SendingAllowed();
    auto enable = [this](int32_t id, bool on) {
        if (buttons_[id])
            Glyph::Enable(buttons_[id], on ? 1 : 0);
    };
    if (m) {
        enable(kRead, true);
        enable(kDelete, true);
        enable(kReply, m->Has(kMailCanReply) && sending);
        enable(kForward, sending);
        // The same button serves both cases; just its tooltip changes while a COD price is unpaid.
        if (buttons_[kDelete])
            SetTooltipText(buttons_[kDelete], m->UnpaidCOD() ? "Reject" : "Delete");
        // Remembered by id so that FillList can select the message again after a rebuild.
        selectedId_ = m->id;
    } else {
        for (int32_t id : {kRead, kReply, kForward, kDelete})
            enable(id, false);
        selectedId_ = 0;
    }
}

// A mailbox event updates the status text in any state, but the rows change at two points: they
// are cleared when a listing is requested and filled when it is complete. Progress in between
// shows in the status line alone.
bool MailInboxWnd::OnMailEvent(const MailEvent& event) {
    MailMgr* mgr = MailMgr::Instance();
    if (event.kind == kMailEventMailbox) {
        const MailboxState state = mgr->State();
        if (status_)
            String::SetText(status_, MailboxStateText(state, mgr->MessageCount()).c_str());
        if (state == kMailSystemDown || state == kMailboxNotConnected)
            for (Glyph* b : buttons_)
                if (b)
                    Glyph::Enable(b, 0);
        if (state == kMailboxRequested)
            ClearList();
        if (state == kMailboxComplete)
            FillList();
    } else if (event.kind == kMailEventStatus) {
        SetSendingAllowed(mgr->SendingAllowed());
    }
    return false;
}

void MailInboxWnd::ReadSelected() {
    MailMessage* m = GetSelectedMessage();
    if (m)
        OpenMailReadWindow(m, ListBox::GetSelectedIndex(list_));
}

void MailInboxWnd::Write(int mode) {
    MailMessage* source = mode == MailWriteWnd::kModeNew ? nullptr : GetSelectedMessage();
    // Reply and forward need a selected message to work from; without one the click does nothing.
    if (mode != MailWriteWnd::kModeNew && !source)
        return;
    Glyph* desktop = UiShellCall::Desktop();
    // The first use creates the window that is kept for later. If building fails, write_ goes back
    // to null, so the next click tries again.
    if (!write_) {
        write_ = new MailWriteWnd(desktop, source, MailWriteWnd::Mode(mode), false);
        if (!write_->Built()) {
            delete write_;
            write_ = nullptr;
        }
        return;
    }
    // While the kept window is on screen, a further one is opened beside it and not stored, so the
    // text being written in the kept one stays untouched.
    if (IsVisible(write_)) {
        auto* other = new MailWriteWnd(desktop, source, MailWriteWnd::Mode(mode), true);
        if (!other->Built())
            delete other;
        return;
    }
    // From here the hidden kept window is reused. A reply or forward hands it the source before
    // FillFromSource runs, which also returns the glyph to focus.
    write_->ScheduleCostQuote();
    if (mode == MailWriteWnd::kModeReply)
        write_->SetupReply(source);
    else if (mode == MailWriteWnd::kModeForward)
        write_->SetupForward(source);
    write_->Show(true, true);
    Glyph* focus = write_->FillFromSource();
    if (Glyph* d = Desktop::GetCurrent(); d && focus)
        Desktop::SetFocus(d, focus);
}

void MailInboxWnd::DeleteSelected() {
    MailMessage* m = GetSelectedMessage();
    if (!m)
        return;
    // Credits or an item not yet taken divert to the confirmation, and nothing is deleted here.
    if (m->UntakenCredits() || m->UntakenItem()) {
        ConfirmMailDeletion(m);
        return;
    }
    const int32_t row = ListBox::GetSelectedIndex(list_);
    // The neighbour is chosen before the deletion, while the row numbers still hold: the row
    // below, else the one above. Deleting the last of three rows picks the second. Deleting a sole
    // row finds neither and leaves selectedId_ at 0.
    MailMessage* next = GetMessageAt(row + 1);
    if (!next)
        next = GetMessageAt(row - 1);
    selectedId_ = next ? next->id : 0;
    MailMgr::Instance()->DeleteMessage(m);
    if (list_)
        ListBox::ScrollToSelection(list_);
}

// A double click in the list and clicks on the six tool buttons end here with 1. Resizing,
// selection changes and the rest go on to GameWindow::OnEvent.
int32_t MailInboxWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_RESIZED && g == client)
        Layout();
    if (message == GM_LIST_SELECTION && args && list_ && ArgGlyph(args[1]) == list_)
        OnSelection();
    // The click may land on a cell inside a row, so descendants of the list are accepted.
    if (message == GM_DOUBLE_CLICK && list_ && g && Glyph::IsDescendantOf(g, list_)) {
        ReadSelected();
        return 1;
    }
    if (message == GM_CLICKED && args) {
        const Glyph* source = ArgGlyph(args[1]);
        int32_t id = -1;
        for (int32_t i = 1; i <= 6; ++i)
            if (source && source == buttons_[i])
                id = i;
        switch (id) {
            case kRead: ReadSelected(); return 1;
            case kWrite: Write(MailWriteWnd::kModeNew); return 1;
            case kReply: Write(MailWriteWnd::kModeReply); return 1;
            case kForward: Write(MailWriteWnd::kModeForward); return 1;
            case kDelete: DeleteSelected(); return 1;
            case kCheck: MailMgr::Instance()->OpenMailbox(MailMgr::Instance()->LastMailbox()); return 1;
            default: break;
        }
    }
    return GameWindow::OnEvent(g, message, args);
}
