// ChatWnd: creation, layout, events, the line filter and the formatting of chat lines.
#include "ui/chat/chat_window.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/popup_menu.h"
#include "platform/window/main_window.h"
#include "ui/chat/chat_channel.h"
#include "ui/chat/chat_links.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/ui_shell.h"
#include "ui/window_layout.h"
#include "ui/window_skins.h"

namespace {

// Runs one chat tab from creation to deletion: builds its controls, restores saved settings,
// decides which lines the tab takes and turns them into coloured, clickable text. A line enters
// through AddLine, which asks Accepts, resolves an item link, builds the head and inserts into the
// view's edit; a line with an item link ends in InsertBody. Links in the view carry raw pointers
// into senderNames_ and linkRecords_, so an entry must live as long as its text can be clicked.
// The controls exist only after Create has built the frame.
constexpr uint32_t kKindBits = 0x7BFFFF;  // kinds 0..22 without bit 18
// Bit 18 of a mask is no line kind: Create and SetFilter turn it into privateMessages and keep it
// out of the masks they store.
constexpr uint32_t kPrivateBit = 0x40000;
constexpr size_t kWholeLineLimit = 1156;

// arg points at a record owned by linkRecords_. The modifier test is an exact match, so Ctrl
// together with another modifier opens the link like a plain click.
void OpenItemLink(Glyph*, intptr_t arg) {
    auto* record = reinterpret_cast<const ChatLinkRecord*>(arg);
    if (!record)
        return;
    // Ctrl alone: the shown link goes into its window's input.
    if (wnd::GetModifierKeys() == 2 && record->window) {
        record->window->InsertItemLinkById(record->modelId, record->baseItemId);
        return;
    }
    if (ChatLinks().openItemLink)
        ChatLinks().openItemLink(record->baseItemId, record->modelId);
}

// arg points at a string owned by senderNames_, not at the text in the view.
void OpenSenderMenu(Glyph*, intptr_t arg) {
    auto* name = reinterpret_cast<const std::string*>(arg);
    if (name && ChatLinks().openPlayerMenu)
        ChatLinks().openPlayerMenu(name->c_str());
}

}  // namespace

// Capitalises the first letter of each word and lowers the rest, so "jOHN smith" becomes "John
// Smith". Only a space starts a word, only a-z and A-Z change, and the result stops at 127
// characters. Null gives an empty string.
std::string NormalizeChatName(const char* name) {
    std::string out;
    if (!name)
        return out;
    bool wordStart = true;
    for (size_t i = 0; name[i] && i < 127; ++i) {
        char c = name[i];
        if (wordStart && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (!wordStart && c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        wordStart = c == ' ';
        out += c;
    }
    return out;
}

ChatWnd::ChatWnd(ChatMgr* owner) : manager(owner) {}

ChatWnd::~ChatWnd() {
    // A menu of this window must not outlive it (its choice would reach a freed window).
    const int32_t popupKind = PopupMenu::CurrentKind();
    // The menu's target is a bare integer, so the menu kind is checked too before it counts as
    // this window.
    if (PopupMenu::CurrentTarget() == reinterpret_cast<intptr_t>(this) &&
        (popupKind == kOptionsMenuKind || popupKind == kTabMenuKind))
        ClosePopupMenu(false);
    if (manager)
        manager->RemoveWindow(this);
}

// Null until the frame has made client, and for an unknown id; callers test the result.
Glyph* ChatWnd::Control(int32_t id) const {
    return client ? Glyph::FindChildById(client, id) : nullptr;
}

// The text sits in an edit inside the control: text, colour and caret calls go to this inner edit,
// while moving and sizing go to the outer control.
Glyph* ChatWnd::ViewEdit() const {
    return MLEdit::GetEdit(Control(kChatViewId));
}

Glyph* ChatWnd::InputEdit() const {
    return MLEdit::GetEdit(Control(kChatInputId));
}

// The buffer starts zeroed, so a missing input control gives an empty string.
std::string ChatWnd::InputText() const {
    char text[kHistoryLine] = {};
    if (Glyph* input = Control(kChatInputId))
        MLEdit::GetText(input, text, sizeof text);
    return text;
}

void ChatWnd::SetInputText(const char* text) {
    if (Glyph* input = Control(kChatInputId)) {
        MLEdit::SetText(input, text ? text : "");
        // Puts the caret behind the new text, so that typing continues there.
        if (Glyph* edit = InputEdit())
            Edit::CaretToTextEnd(edit);
    }
}

// Ends each line with a break, the last one too: lines "a" and "b" give "a\nb\n". A line without
// text counts as empty.
std::string ChatWnd::ViewText() const {
    std::string out;
    Glyph* edit = ViewEdit();
    const int32_t count = ViewLineCount();
    for (int32_t i = 0; i < count; ++i) {
        const char* line = Edit::GetLineText(i, edit);
        out += line ? line : "";
        out += '\n';
    }
    return out;
}

int32_t ChatWnd::ViewLineCount() const {
    // The caret line after the last line break is not a line of its own.
    Glyph* edit = ViewEdit();
    int32_t count = Edit::GetLineCount(edit);
    // A null text marks that caret line: after "hello\n" the edit counts 2 lines, the second has
    // no text, and the result is 1.
    if (count > 0 && !Edit::GetLineText(count - 1, edit))
        --count;
    return count;
}

void ChatWnd::ClearView() {
    Glyph* edit = ViewEdit();
    if (!edit)
        return;
    while (Edit::GetLineCount(edit) > 0)
        Glyph::Free(Edit::GetLine(edit, 0));
    Edit::SetCaret(edit, 0, 0);
    // Must follow the freeing of the lines, whose sender links point at these strings.
    senderNames_.clear();
}

bool ChatWnd::Create(uint32_t flags, Glyph* parent, int32_t windowId, const char* defaultName,
                     const ChatWindowSettings& settings) {
    WindowPlacement placement = settings.placement;
    // One negative value replaces both width and height, so a half-saved size is not mixed with
    // the default.
    if (placement.width < 0 || placement.height < 0) {
        placement.width = 450;
        placement.height = 300;
    }
    if (placement.x < 0 || placement.y < 0) {
        int32_t screenWidth = 0, screenHeight = 0;
        UiShellCall::ScreenSize(&screenWidth, &screenHeight);
        placement.x = 0;
        // Puts the window at the left edge, 72 above the screen's bottom: a screen height of 1080
        // and a window height of 300 give y = 708. The size must be settled first, since the
        // height is used here.
        placement.y = screenHeight - placement.height - 72;
    }
    if (!GameWindow::BuildFrame(this, parent, windowId, flags, &placement, nullptr))
        return false;
    const int32_t w = placement.width, h = placement.height;
    Glyph* view = CreateControl(client, MLEditClassId, w - 1, h - 21, 0, 0, kChatViewId, nullptr, "none", nullptr);
    Glyph* input = CreateControl(client, SLEditClassId, w, 20, 0, h - 20, kChatInputId, nullptr, "none", nullptr);
    Glyph* options = CreateControl(client, ButtonClassId, 16, 14, 0, h - 17, kChatOptionsId, nullptr, "chat_options",
                                   nullptr);
    Glyph* label = CreateControl(client, StringClassId, 0, 20, 17, h - 20, kChatLabelId, "", "none", nullptr);
    (void)options;
    (void)label;
    if (Glyph* edit = MLEdit::GetEdit(view)) {
        Edit::SetWordWrap(edit, 1);
        // The same limit trims senderNames_ and linkRecords_. A chat line adds at most one entry
        // to each, so an entry is dropped only after that many newer ones.
        Edit::SetMaxLines(edit, kMaxViewLines);
        Edit::SetReadOnly(edit, 1);
    }
    if (Glyph* edit = MLEdit::GetEdit(input))
        Edit::SetMaxLineLength(edit, kInputLimit);
    ApplyListSkin(view);
    ClearFilters();
    // A window saved or made without a channel (the default channel -1 without "appconfig.ini") speaks Local:
    // kind 255 names no channel and is nothing the server could take.
    const int32_t channel = settings.channel < 0 ? 0 : settings.channel;
    // Only channel 127 takes the saved tab name along, as the name belonging to that channel.
    SetChannel(channel, channel == 127 && settings.name[0] ? settings.name : nullptr);
    filterMask = settings.filterFlags & kKindBits;
    combatMask = settings.channelFlags & ~kPrivateBit;
    // The private bit counts from either saved mask, just as SetFilter takes it from either.
    privateMessages = ((settings.filterFlags | settings.channelFlags) & kPrivateBit) != 0;
    displayOnly = settings.options[0] != 0;
    flashOnNewMessage = settings.options[1] != 0;
    showTimestamp = settings.options[2] != 0;
    showChannelNames = settings.options[3] != 0;
    // No relayout is needed yet: the controls were just created at sizes that fit the frame.
    SetFontSize(settings.fontSize, false);
    const char* tab = settings.name[0] ? settings.name : (defaultName && *defaultName ? defaultName : "Chat");
    SetName(tab);
    // Must come after SetName, which clears the flag.
    defaultNamed = !settings.name[0] && !(defaultName && *defaultName);
    // The flag alone changes nothing on screen; the call hides the input row and gives its space
    // to the view.
    if (displayOnly)
        SetDisplayOnly(true);
    UpdateChannelLabel();
    return true;
}

// Cuts the text to the size of name and marks the tab as explicitly named. With NewTabForPrivate
// on, the name also decides whose private lines the tab accepts.
void ChatWnd::SetName(const char* text) {
    std::snprintf(name, sizeof name, "%s", text ? text : "");
    defaultNamed = false;
    GameWindow::UpdateTabLabel(this);
}

void ChatWnd::GetTitle(char* buffer, int32_t size) {
    if (buffer && size > 0)
        std::snprintf(buffer, size_t(size), "%s", name);
}

void ChatWnd::SetFontSize(int32_t points, bool relayout) {
    // Keeps the size within 8 to 36: 5 becomes 8 and 40 becomes 36.
    fontSize = points < 8 ? 8 : points > 36 ? 36 : points;
    const int32_t font = Font::Register("Arial", fontSize, 0);
    // If registering the font fails, the view keeps its old font and lineHeight keeps the matching
    // value, while fontSize already holds the new size.
    if (Glyph* edit = ViewEdit(); edit && font > 0) {
        Edit::SetFont(edit, font);
        lineHeight = Font::GetHeight(font);
    }
    if (relayout)
        RelayoutClient();
}

int32_t ChatWnd::GetFontSize() const {
    // What the view really shows: 0 when its font is not registered.
    Glyph* edit = ViewEdit();
    return edit ? Font::GetSize(Edit::GetFont(edit)) : 0;
}

// Zero in display-only mode, where the label is hidden.
int32_t ChatWnd::LabelWidth() const {
    Glyph* label = Control(kChatLabelId);
    return label && !displayOnly ? String::GetTextWidth(label) : 0;
}

void ChatWnd::RelayoutClient() {
    int32_t w = 0, h = 0;
    GameWindow::GetClientSize(this, &w, &h);
    Layout(w, h);
}

// The bottom row holds the options button, the label and the input; the view takes the rest. For
// 450 by 300 and a label 60 wide, the view is 450 by 279, the label starts at x 17, and the input
// starts at 78 and is 372 wide, reaching the right edge. In display-only mode the view is 299
// high.
void ChatWnd::Layout(int32_t w, int32_t h) {
    const int32_t lw = LabelWidth();
    if (Glyph* view = Control(kChatViewId)) {
        Glyph::Move(view, 0, 0);
        Glyph::Resize(view, w, displayOnly ? h - 1 : h - 21);
    }
    if (Glyph* options = Control(kChatOptionsId)) {
        Glyph::Move(options, 0, h - 17);
        Glyph::Resize(options, 16, 14);
    }
    if (Glyph* label = Control(kChatLabelId)) {
        Glyph::Move(label, 17, h - 20);
        Glyph::Resize(label, lw, 20);
    }
    if (Glyph* input = Control(kChatInputId)) {
        Glyph::Move(input, lw + 18, h - 20);
        Glyph::Resize(input, w - lw - 18, 20);
    }
}

void ChatWnd::SetDisplayOnly(bool on) {
    // Set before the relayout, because Layout and LabelWidth read it.
    displayOnly = on;
    for (int32_t id : {kChatInputId, kChatOptionsId, kChatLabelId})
        if (Glyph* control = Control(id))
            Glyph::Show(control, on ? 0 : 1);
    RelayoutClient();
}

void ChatWnd::ClearRefreshFlag() {
    std::lock_guard<std::mutex> hold(lock_);
    refresh = false;
}

// ---- Filters ------------------------------------------------------------------------------------------------------

void ChatWnd::SetFilter(uint32_t mask, bool combat, bool on) {
    if (on) {
        if (combat)
            combatMask |= mask & ~kPrivateBit;
        else
            filterMask |= mask & kKindBits;
    } else {
        if (combat)
            combatMask &= ~(mask & ~kPrivateBit);
        else
            filterMask &= ~(mask & ~kPrivateBit);
    }
    // The private bit works the same for both kinds of mask: switching on 0x40001 as an ordinary
    // filter sets bit 0 of filterMask and turns privateMessages on.
    if (mask & kPrivateBit)
        privateMessages = on;
}

// Even afterwards Accepts lets kind 13 through and, with NewTabForPrivate on, private lines whose
// sender is the tab's name.
void ChatWnd::ClearFilters() {
    filterMask = 0;
    combatMask = 0;
    privateNames.clear();
    privateMessages = false;
}

void ChatWnd::EnableKind(int32_t k) {
    // The range check also keeps the shift within the 32 bits of the mask.
    if (k >= 0 && k < 23)
        filterMask |= 1u << k;
}

void ChatWnd::AddPrivateName(const char* text) {
    if (!text || !*text)
        return;
    if (ChatCall::NewTabForPrivate()) {
        // In this mode the tab's own name already admits that sender, so there is nothing to add.
        if (Accepts(127, text, 0))
            return;
    } else {
        for (const std::string& known : privateNames)
            if (known == text)
                return;
    }
    privateNames.emplace_back(text);
}

// The order of the tests matters: an inactive server channel refuses its lines before anything
// else, even for kind 13, which otherwise needs no filter bit.
bool ChatWnd::Accepts(int32_t k, const char* sender, uint32_t combatBits) const {
    if (const ChatChannel* channel = ChatChannel::FindByKind(k); channel && channel->IsServerChannel() &&
                                                                   !channel->IsActive())
        return false;
    if (k == 13)
        return true;
    if (k == 127) {
        // With a tab per partner, the sender must equal the tab's name exactly, including case.
        // Otherwise one switch admits private lines from any named sender.
        if (ChatCall::NewTabForPrivate())
            return sender && std::strcmp(sender, name) == 0;
        return privateMessages && sender && *sender;
    }
    // Every bit asked for must be on: combatBits 0x6 against a combatMask of 0x2 is refused.
    // Without combat bits, kind 14 falls through to the plain bit test.
    if (k == 14 && combatBits)
        return (filterMask & (1u << 14)) && (combatMask & combatBits) == combatBits;
    return k >= 0 && k < 23 && (filterMask & (1u << k));
}

// ---- Lines --------------------------------------------------------------------------------------------------------

void ChatWnd::AddLine(const char* sender, const char* text, int32_t k, int32_t col, bool plain, bool skipFilter,
                      int32_t flags) {
    const char* s = sender ? sender : "";
    // No combat bits are passed, so a kind 14 line is judged here by its kind bit alone.
    if (!skipFilter && !Accepts(k, s, 0))
        return;
    if (!text || !*text)
        return;
    // The first item link of the text becomes its bracketed name (a damaged one is dropped).
    std::string body = text;
    size_t visibleLength = 0;
    ChatLinkRecord linkRecord;
    linkRecord.window = this;
    const int32_t linkAt = ResolveChatLink(&body, &visibleLength, &linkRecord);
    // Points text at the resolved copy; body must not change from here on, or the pointer could
    // dangle.
    text = body.c_str();
    // The channel supplies name and colour, so a kind without one is dropped even when skipFilter
    // is set.
    const ChatChannel* channel = ChatChannel::FindByKind(k);
    if (!channel)
        return;
    std::string prefix;
    if (showTimestamp) {
        char stamp[16];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "[%H:%M] ", &local);
        prefix += stamp;
    }
    // For private lines, colour 46 marks an outgoing one: sender "Anna" gives "To [Anna] ", or "To
    // Anna: " when plain or when the channel has no name.
    if (k == 127)
        prefix += col == 46 ? "To " : "From ";
    if (showChannelNames && channel->ShowsNameTag())
        prefix += std::string("[") + channel->GetName() + "] ";

    std::string head;
    std::string senderShown;  // the sender's text as it appears in the head
    int32_t colour = col;
    if (*s) {
        if (std::strcmp(s, "<GAME>") == 0) {
            // Game lines get a fixed colour whatever their kind. Being plain, their sender is
            // clickable only if the low byte of flags is set.
            colour = 50;
            plain = true;
            head = prefix + s + ": ";
        } else if (k == 0) {
            colour = channel->GetColorId();
            // Gives "Anna says: " for a plain line and "[Anna] says: " otherwise.
            head = plain ? prefix + s + " says: " : prefix + "[" + s + "] says: ";
        } else if (k == 6) {
            colour = channel->GetColorId();
            // Text that starts with an apostrophe joins the name directly: "Anna" and "'s dog
            // barks" give "Anna's dog barks", while "waves" gives "Anna waves".
            head = prefix + s + (text[0] == '\'' ? "" : " ");
        } else if (k == 11) {
            colour = channel->GetColorId();
            plain = true;
            head = prefix + s + ": ";
        } else {
            // Colour 46 is kept, so outgoing private lines look different from incoming ones.
            if (col != 46)
                colour = channel->GetColorId();
            head = (!*channel->GetName() || plain) ? prefix + s + ": " : prefix + "[" + s + "] ";
        }
    } else {
        head = prefix;
        // Without a sender the caller's colour mostly stands: kinds 10 and 16 take their
        // channel's, and 49 becomes 51 except for kind 14.
        if (k == 10 || k == 16)
            colour = channel->GetColorId();
        else if (k != 14 && col == 49)
            colour = 51;
    }

    Glyph* edit = ViewEdit();
    if (!edit)
        return;
    uint8_t r, g, b, a;
    GetChatColor(colour, &r, &g, &b, &a);
    // Applies to the text inserted from here on; InsertBody changes it for the item link and sets
    // it back.
    Edit::SetColor(edit, r, g, b, a);
    attention = flashOnNewMessage;

    // Follow the new line unless the reader scrolled up by more than two lines.
    Glyph* viewCtrl = Control(kChatViewId);
    // The reader may have left the caret anywhere in the view; the inserts below have to append.
    Edit::CaretToTextEnd(edit);
    const bool clickable = (!plain || (flags & 0xFF)) && *s;
    // The search starts behind the prefix, so a sender whose name also occurs there is still found
    // in the right place: for "To [To] " it starts at 3 and finds 4, not 0.
    const size_t at = clickable ? head.find(s, prefix.size()) : std::string::npos;
    if (at != std::string::npos) {
        // Each name has its own heap string, whose address stays the same when the list grows or
        // is trimmed; the link keeps that address.
        senderNames_.push_back(std::make_unique<std::string>(s));
        if (senderNames_.size() > size_t(kMaxViewLines))
            senderNames_.pop_front();
        const std::string* held = senderNames_.back().get();
        const int32_t nameLength = int32_t(std::strlen(s));
        if (linkAt >= 0) {
            Edit::InsertTextWithLink(edit, head.c_str(), int32_t(at), nameLength, OpenSenderMenu,
                                     reinterpret_cast<intptr_t>(held));
            // InsertBody adds the closing line break, so the head goes in without one.
            InsertBody(edit, body, linkAt, visibleLength, linkRecord);
        } else {
            // The whole line with the sender's name as its link goes in as one change of the view.
            Edit::InsertTextWithLink(edit, (head + text + "\n").c_str(), int32_t(at), nameLength, OpenSenderMenu,
                                     reinterpret_cast<intptr_t>(held));
        }
    } else if (linkAt >= 0) {
        Edit::InsertText(edit, head.c_str());
        InsertBody(edit, body, linkAt, visibleLength, linkRecord);
    } else if (head.size() + std::strlen(text) + 1 <= kWholeLineLimit) {
        // The limit counts head, text and line break together: 20 + 1135 + 1 = 1156 still goes in
        // as one piece, one character more goes in as three.
        Edit::InsertText(edit, (head + text + "\n").c_str());
    } else {
        Edit::InsertText(edit, head.c_str());
        Edit::InsertText(edit, text);
        Edit::InsertText(edit, "\n");
    }
    if (viewCtrl)
        ViewCtrl::ScrollToBottom(viewCtrl);
    // Stays set until ClearRefreshFlag is called.
    refresh = true;
}

void ChatWnd::InsertBody(Glyph* edit, const std::string& body, int32_t at, size_t visibleLength,
                         const ChatLinkRecord& record) {
    // Stores a copy, because the caller's record is a local that is gone before anyone can click
    // the link.
    linkRecords_.push_back(std::make_unique<ChatLinkRecord>(record));
    if (linkRecords_.size() > size_t(kMaxViewLines))
        linkRecords_.pop_front();
    const ChatLinkRecord* held = linkRecords_.back().get();
    const size_t start = size_t(at);
    if (start > 0)
        Edit::InsertText(edit, body.substr(0, start).c_str());
    // The link in the UI palette's recipe or item colour, then the line's own colour again.
    int32_t line[4];
    Edit::GetColor(edit, &line[0], &line[1], &line[2], &line[3]);
    uint8_t rgba[4];
    GetSkinPaletteColor(held->isRecipe ? 125 : 106, CurrentSkinPalettes(), rgba);
    Edit::SetColor(edit, rgba[0], rgba[1], rgba[2], rgba[3]);
    // visibleLength leaves out the two brackets, hence the 2. For "see [Sword] now", at is 4 and
    // visibleLength 5: "see " goes in first, then "[Sword]" as the link, then " now" with the line
    // break.
    Edit::InsertLinkText(edit, body.substr(start, visibleLength + 2).c_str(), OpenItemLink,
                         reinterpret_cast<intptr_t>(held));
    Edit::SetColor(edit, line[0], line[1], line[2], line[3]);
    Edit::InsertText(edit, (body.substr(start + visibleLength + 2) + "\n").c_str());
}

// ---- Slots --------------------------------------------------------------------------------------------------------

void ChatWnd::Show(bool show, bool playSound) {
    // Showing the tab answers the call for attention that AddLine raised.
    if (show)
        attention = false;
    GameWindow::Show(show, playSound);
}

void ChatWnd::SetUIVisible(bool visible) {
    // Saved and put back around the base call, so that switching the whole UI on or off leaves the
    // current chat window as it was, even if SetTitle runs in between.
    ChatWnd* current = manager ? manager->currentWindow : nullptr;
    GameWindow::SetUIVisible(visible);
    if (manager)
        manager->currentWindow = current;
}

void ChatWnd::ToggleMinimized() {
    GameWindow::ToggleMinimized();
    // Tests the state after the toggle: a display-only window that is no longer minimized needs
    // its view stretched over the hidden input row again.
    if (!(frameFlags & GWF_MINIMIZED) && displayOnly)
        RelayoutClient();
}

void ChatWnd::SetTitle(const char* title, bool active) {
    GameWindow::SetTitle(title, active);
    // This is where the manager's current window follows activation; losing it changes nothing
    // until another chat window becomes active.
    if (active && manager)
        manager->currentWindow = this;
}

// Handles what the chat needs first, then hands every message to the base class, whose answer is
// returned.
int32_t ChatWnd::OnEvent(Glyph* glyph, int32_t message, intptr_t* args) {
    switch (message) {
        case 9: {
            int32_t w = 0, h = 0;
            GameWindow::GetClientSize(this, &w, &h);
            // Without client height the layout would give the view a negative one, 0 - 21.
            if (h > 0)
                Layout(w, h);
            break;
        }
        // The clicked glyph is tested for null before the comparison, since a missing options
        // button would otherwise equal a missing argument.
        case GM_CLICKED:
            // The clicked control is the message's first argument.
            if (args && ArgGlyph(args[1]) && ArgGlyph(args[1]) == Control(kChatOptionsId))
                ShowOptionsMenu();
            break;
        case 16:
            // Palette entry 59 goes with inputActive being true and entry 2 with false; messages
            // 17 and 82 both end the state.
            SetInputColour(59);
            inputActive = true;
            break;
        case 17:
        case 82:
            SetInputColour(2);
            inputActive = false;
            break;
        default:
            break;
    }
    return GameWindow::OnEvent(glyph, message, args);
}

// The main chat window is only hidden and keeps its filters and text. Any other is taken out of
// its frame group, hidden and deleted, at once if it has no manager, so a caller must not use the
// window afterwards.
void ChatWnd::Close() {
    if (manager && manager->MainWindowIfAny() == this) {
        GameWindow::LeaveOrDetach(this);
        Show(false, true);
        return;
    }
    GameWindow::LeaveOrDetach(this);
    Show(false, true);
    // Until the deletion the hidden window should take as few new lines as possible.
    ClearFilters();
    // The close button's handler is still running on this window's glyphs: the manager deletes it later.
    if (manager)
        manager->DeleteLater(this);
    else
        delete this;
}

// Changes the input's text colour only; without an input edit it does nothing.
void ChatWnd::SetInputColour(int32_t paletteEntry) {
    Glyph* edit = InputEdit();
    if (!edit)
        return;
    uint8_t rgba[4];
    GetSkinPaletteColor(paletteEntry, CurrentSkinPalettes(), rgba);
    Edit::SetColor(edit, rgba[0], rgba[1], rgba[2], rgba[3]);
}
