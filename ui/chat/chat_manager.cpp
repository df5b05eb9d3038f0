// ChatMgr: routing of lines, the chat windows, private tabs, channel state and the UI manager's view of the chat.
#include "ui/chat/chat_manager.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <cstdlib>
#include <cstring>

#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "net/packet_buffer.h"
#include "ui/chat/chat_channel.h"
#include "ui/chat/chat_colors.h"
#include "ui/chat/chat_commands.h"
#include "ui/chat/chat_properties_wnd.h"
#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/window_layout.h"

namespace {

// Takes each chat line through its drop rules, gives it a final kind and offers it to the chat
// windows and the HUD. AddMessage is the centre: private lines may find or create a tab there,
// debug lines a debug window, and other lines go to the whole window list. Windows enter that list
// once they are created and leave it through RemoveWindow, which also clears the pointers to the
// main and current window. A closed window waits in a second list until Update deletes it, so code
// still running on it can finish. The remaining functions switch windows between channels, pass on
// input and menu commands, and copy window state into settings.
constexpr int32_t kChatWindowId = 8;
constexpr int kJoinChannelMessage = 2039;
constexpr uint32_t kNpcHighWord = 0xA0000000u;

bool IsNpc(const UID& uid) {
    return uid.high >= kNpcHighWord;
}

// Picks the channel for a window that must leave kind. The default is refused when it is the very
// kind being left, does not exist, or is inactive while requireActive is set; the window then
// falls back to kind 0.
void SetDefaultChannelOrLocal(ChatWnd* window, int32_t kind, int32_t defaultChannel, bool requireActive) {
    const ChatChannel* fallback = ChatChannel::FindByKind(defaultChannel);
    const bool useDefault = defaultChannel != kind && fallback && (!requireActive || fallback->IsActive());
    window->SetChannel(useDefault ? defaultChannel : 0, nullptr);
}

}  // namespace

int32_t ChatMgr::DefaultChannelByte() {
    if (ChatLinks().configLoaded ? !ChatLinks().configLoaded() : !UiShell().configValue)
        return -1;
    const char* value = UiShellCall::ConfigValue("DefaultChatChannel");
    // A missing setting gives 0, while a missing configuration gives -1 above. The value is
    // narrowed to a signed byte, so "200" would come out as -56.
    return value ? int32_t(int8_t(std::atoi(value))) : 0;
}

ChatMgr::ChatMgr(UIMgr* ui) : ui_(ui), registry_(std::make_unique<CommandRegistry>()) {
    defaultChannel_ = DefaultChannelByte();
    CreateDefaultChannels();
    CreateDefaultFilters();
    RegisterBuiltinCommands();
}

ChatMgr::~ChatMgr() {
    // Set first so that RemoveWindow returns at once for the rest of the teardown and leaves
    // windows_ and the other members alone.
    shuttingDown_ = true;
    filters_.clear();
    for (ChatWnd* window : std::vector<ChatWnd*>(windows_)) {
        window->manager = nullptr;
        delete window;
    }
    windows_.clear();
    for (ChatWnd* window : closed_) {
        window->manager = nullptr;
        delete window;
    }
    closed_.clear();
    delete colorsWindow_;
    delete propertiesWindow_;
    FreeChatColorPicker();
    ChatChannel::DestroyAll();
}

bool ChatMgr::IgnoredSender(const char* sender) const {
    V3DLIST* ignores = ui_ ? ui_->ignores : nullptr;
    return ignores && sender && *sender && V3D_ListFind(sender, ignores, nullptr, nullptr);
}

void ChatMgr::AddMessage(const char* sender, const char* text, int32_t kind, int32_t colourId) {
    AddMessage(sender, text, kind, colourId, UID{}, 0);
}

// The tests run in a fixed order: empty text, ignored sender, officer right, private lines, debug
// lines, then speech bubbles and the final kind. Each private branch returns by itself, so only
// the other kinds reach the loop at the end.
void ChatMgr::AddMessage(const char* sender, const char* text, int32_t k, int32_t c, const UID& u, int32_t f) {
    if (!text || !*text)
        return;
    const char* s = sender ? sender : "";
    // Bit 0 of the flags lets a line through even though its sender is on the ignore list.
    if (IgnoredSender(s) && !(f & 1))
        return;
    // Without the callback the answer counts as no, so kind 12 is dropped until the right can be
    // confirmed.
    if (k == 12 && !(ChatLinks().canReadOfficerChat && ChatLinks().canReadOfficerChat()))
        return;
    const bool npc = IsNpc(u);
    // A system notice about a private partner carries the name in brackets. "[Bob] is away" puts "
    // is away" into Bob's tab; with no such tab, or with private tabs turned off, the notice is
    // dropped and no tab is made for it.
    if (k == 127 && std::strcmp(s, "<System>") == 0) {
        const char* open = std::strchr(text, '[');
        const char* close = std::strchr(text, ']');
        if (!open || !close || close < open)
            return;
        const std::string partner = NormalizeChatName(std::string(open + 1, size_t(close - open - 1)).c_str());
        if (!ChatCall::NewTabForPrivate())
            return;
        if (ChatWnd* tab = FindPrivateTab(partner.c_str()))
            tab->AddLine("", close + 1, 127, c, true, true, 0);
        return;
    }
    if (k == 127) {
        if (!u.IsNull())
            UiShellCall::PlaySound("whisper");
        const std::string partner = NormalizeChatName(s);
        ChatWnd* tab = FindPrivateTab(partner.c_str());
        const bool newTabs = ChatCall::NewTabForPrivate();
        // An existing tab takes the line alone; the other windows are not offered it.
        if (newTabs && tab) {
            tab->AddLine(partner.c_str(), text, 127, c, false, false, f);
            if (ChatLinks().forwardToHud)
                ChatLinks().forwardToHud(s, text, k, u);
            return;
        }
        // Reached only when the partner has no tab yet, so conversations that already have one go
        // on at the cap.
        if (newTabs && PrivateTabCount() >= kMaxPrivateTabs) {
            // Past the cap the line goes to the main window as without private tabs: nothing is lost.
            if (ChatWnd* mainWindow = GetMainWindow()) {
                mainWindow->privateMessages = true;
                mainWindow->AddLine(partner.c_str(), text, k, c, npc, true, f);
            }
            if (ChatLinks().forwardToHud)
                ChatLinks().forwardToHud(s, text, k, u);
            return;
        }
        // Either a new tab is made for the partner, or, with private tabs off and no window taking
        // the line, the main window starts to accept private messages. This has to come before the
        // loop, which delivers the line itself.
        if (newTabs)
            CreatePrivateTab(partner.c_str());
        else if (!tab)
            if (ChatWnd* mainWindow = GetMainWindow())
                mainWindow->privateMessages = true;
        // The line goes to every window under the normalised name, which the new tab accepts.
        for (ChatWnd* window : std::vector<ChatWnd*>(windows_))
            window->AddLine(partner.c_str(), text, k, c, npc, false, f);
        if (ChatLinks().forwardToHud)
            ChatLinks().forwardToHud(s, text, k, u);
        return;
    }
    if (k == 10) {
        // Debug lines need debug mode, and the window for them is made with the first such line.
        if (!ChatCall::DebugMode())
            return;
        if (!FindDebugWindow())
            CreateDebugWindow();
    } else {
        // The bubble is shown as a side effect of this condition, so the order of the terms
        // matters. Player lines get their bubble and carry on to the windows; an NPC line stops
        // here only when its bubble was shown and NPC chat is turned off.
        if ((k == 0 || k == 7) && *s && ChatCall::WorldExists() && ChatLinks().showChatBubble &&
            ChatLinks().showChatBubble(u, s, text, 12.0f) && npc && !ChatCall::NpcChat())
            return;
        // Kind 0 is split by sender after the bubble test, which needs the original kind: no
        // sender gives 16, "<GAME>" gives 11, an NPC gives 19 and anyone else stays 0. Windows and
        // HUD both receive the new kind.
        if (k == 0)
            k = !*s ? 16 : std::strcmp(s, "<GAME>") == 0 ? 11 : npc ? 19 : 0;
    }
    // Walks a copy, so a change to windows_ during AddLine cannot invalidate the loop.
    for (ChatWnd* window : std::vector<ChatWnd*>(windows_))
        window->AddLine(s, text, k, c, npc, false, f);
    if (ChatLinks().forwardToHud)
        ChatLinks().forwardToHud(s, text, k, u);
}

bool ChatMgr::OnScriptEvent(const ScriptEvent& event) {
    switch (event.kind) {
        case 0:
        case 1:
            AddMessage(event.source.c_str(), event.text.c_str(), event.kind == 0 ? 0 : 10, 48, UID{}, 0);
            if (event.kind == 0 && ChatLinks().setShellStateFlag)
                ChatLinks().setShellStateFlag();
            return true;
        case 2:
            // Script text comes without the slash. A command not handled here goes to the server,
            // with the slash put in front.
            if (!ExecuteSlashCommand(event.text.c_str(), nullptr))
                SendChatCommandLine(("/" + event.text).c_str());
            return false;
        default:
            return false;
    }
}

// ---- Windows ------------------------------------------------------------------------------------------------------

ChatWnd* ChatMgr::CreateChatWindow(Glyph* parent, int32_t windowId, const char* tabName,
                                   const ChatWindowSettings& settings) {
    // The tab name wins over the name in the settings, and whichever applies decides whether this
    // is the main window: only "All" counts.
    const char* effective = tabName ? tabName : settings.name;
    const bool isMain = std::strcmp(effective, "All") == 0;
    auto* window = new ChatWnd(this);
    // The window joins the list only after Create succeeds, so a failed one can be deleted here
    // without leaving a pointer behind.
    if (!window->Create(isMain ? 0x40 : 0x60, parent, windowId, tabName, settings)) {
        window->manager = nullptr;
        delete window;
        return nullptr;
    }
    // The first "All" window stays the main one; a later window of that name is listed but does
    // not replace it.
    if (isMain && !main_)
        main_ = window;
    windows_.push_back(window);
    return window;
}

GameWindow* ChatMgr::CreateChatWindow(const ChatWindowSettings& settings) {
    return CreateChatWindow(UiShellCall::Desktop(), kChatWindowId, nullptr, settings);
}

// The new window copies placement, filters and channel from a template: the one given, else the
// first visible window, else the first in the list. With no window at all the masks set here apply
// and the desktop is the parent.
ChatWnd* ChatMgr::OpenChatWindow(ChatWnd* w0, bool makeMain) {
    ChatWindowSettings settings;
    // All of the low 23 bits except 0x400, the debug bit, so a window made from these defaults
    // does not pass for the debug window.
    settings.filterFlags = 0x7FFBFF;
    settings.channelFlags = 0xF7FFFFFF;
    if (!w0)
        w0 = FindVisibleWindow() ? FindVisibleWindow() : GetWindowAt(0);
    Glyph* parent = nullptr;
    if (w0) {
        parent = w0->glyph ? Glyph::GetParent(w0->glyph) : nullptr;
        w0->GetPlacement(&settings.placement);
        // Shifted by 30 both ways so that the new window does not cover its template exactly.
        settings.placement.x += 30;
        settings.placement.y -= 30;
        // Bit 0x40000 carries privateMessages, which a window keeps as a separate flag.
        // GetChatWindowSettings packs it the same way.
        settings.filterFlags = w0->filterMask | (w0->privateMessages ? 0x40000u : 0u);
        settings.channelFlags = w0->combatMask;
        settings.channel = int8_t(w0->kind);
        if (main_)
            settings.options[2] = main_->showTimestamp;
    }
    if (!parent)
        parent = UiShellCall::Desktop();
    return CreateChatWindow(parent, -1, makeMain ? "All" : nullptr, settings);
}

// Opens an "All" window when there is none, so a call can add to windows_. The result is null if
// that creation fails, which is why callers test it.
ChatWnd* ChatMgr::GetMainWindow() {
    return main_ ? main_ : OpenChatWindow(nullptr, true);
}

// Finds a window the player can type in: the current one if visible, else the main one. A
// display-only window is swapped for the main window, which is brought back on screen if hidden,
// and a minimized result is restored.
ChatWnd* ChatMgr::GetActiveChatWindow() {
    ChatWnd* w = currentWindow && GameWindow::IsVisible(currentWindow) ? currentWindow : GetMainWindow();
    if (w && GameWindow::IsVisible(w) && w->displayOnly) {
        w = GetMainWindow();
        if (w && !GameWindow::IsVisible(w)) {
            // A window that stands alone or leads its group is shown directly; a group member is
            // merged back into its group and the leader is shown instead.
            if (!w->leader || w->leader == w)
                w->Show(true, false);
            else {
                GameWindow::MergeTabGroup(w, w->leader, true, true, -1);
                w->leader->Show(false, false);
            }
        }
    }
    if (w && GameWindow::IsVisible(w) && (w->frameFlags & GWF_MINIMIZED))
        w->ToggleMinimized();
    return w;
}

ChatWnd* ChatMgr::FindPrivateTab(const char* name) const {
    // The test is whether the window accepts a private line from that name, not its privateTab
    // flag.
    for (ChatWnd* window : windows_)
        if (window->Accepts(127, name, 0))
            return window;
    return nullptr;
}

// Gives null for an ignored name, so callers must be ready for no tab. The window starts as a copy
// of a template and is then stripped of its filters and bound to the one partner, before it joins
// the main window's tab group.
ChatWnd* ChatMgr::CreatePrivateTab(const char* name) {
    if (IgnoredSender(name))
        return nullptr;
    ChatWnd* window = OpenChatWindow(nullptr, false);
    if (!window)
        return nullptr;
    window->privateTab = true;
    window->ClearFilters();
    window->SetChannel(127, name);
    window->SetName(name);
    window->showChannelNames = false;
    ChatWnd* mainWindow = GetMainWindow();
    // A window without a leader counts as its own, so the tab joins the main window itself when
    // that is not grouped yet.
    GameWindow* leader = mainWindow ? (mainWindow->leader ? mainWindow->leader : mainWindow) : nullptr;
    if (leader && leader != window && window->leader != leader)
        GameWindow::JoinTabGroup(window, leader, -1);
    return window;
}

ChatWnd* ChatMgr::GetPrivateTarget(const char* name) {
    if (ChatWnd* tab = FindPrivateTab(name))
        return tab;
    return ChatCall::NewTabForPrivate() ? CreatePrivateTab(name) : GetMainWindow();
}

void ChatMgr::OpenPrivateChat(const char* name) {
    if (ChatCall::NewTabForPrivate()) {
        ChatWnd* w = GetPrivateTarget(name);
        ChatWnd* mainWindow = GetMainWindow();
        GameWindow* leader = mainWindow ? (mainWindow->leader ? mainWindow->leader : mainWindow) : nullptr;
        // The tab can be null for an ignored player, and it can already lead the group; neither
        // case needs merging.
        if (w && leader && w != leader) {
            GameWindow::MergeTabGroup(w, leader, true, true, -1);
            leader->Show(false, false);
        }
        return;
    }
    // With private tabs off no window is made for the partner; the current window, or the main one
    // if none is current, switches to speaking to that player.
    if (!currentWindow)
        currentWindow = GetMainWindow();
    if (currentWindow)
        currentWindow->SetChannel(127, name);
}

ChatWnd* ChatMgr::FindDebugWindow() const {
    for (ChatWnd* window : windows_)
        if (window->filterMask & 0x400)
            return window;
    return nullptr;
}

void ChatMgr::CreateDebugWindow() {
    ChatWnd* window = OpenChatWindow(nullptr, false);
    if (!window)
        return;
    window->ClearFilters();
    // Only the debug bit is set, which is also how FindDebugWindow recognises this window. A
    // window that later gains the bit in its filters would be found as well.
    window->filterMask = 0x400;
}

// Makes sure that "Event" and "System" lines, and private messages when they have no tabs, appear
// in at least one window. Whatever no window shows is switched on in the main window.
void ChatMgr::EnsureEssentialFilters() {
    for (const ChatFilter& filter : filters_) {
        if (filter.label != "Event" && filter.label != "System")
            continue;
        bool shown = false;
        for (ChatWnd* window : windows_)
            shown = shown || (window->filterMask & filter.mask);
        if (!shown)
            if (ChatWnd* mainWindow = GetMainWindow())
                mainWindow->filterMask |= filter.mask & 0x7BFFFF;
    }
    if (!ChatCall::NewTabForPrivate()) {
        bool any = false;
        for (ChatWnd* window : windows_)
            any = any || window->privateMessages;
        if (!any)
            if (ChatWnd* mainWindow = GetMainWindow())
                mainWindow->privateMessages = true;
    }
}

void ChatMgr::LeaveChannelWindows(int32_t kind, bool requireActiveDefault) {
    for (ChatWnd* window : std::vector<ChatWnd*>(windows_))
        if (window->kind == kind)
            SetDefaultChannelOrLocal(window, kind, defaultChannel_, requireActiveDefault);
}

void ChatMgr::SetChannelAvailable(int32_t kind, bool available) {
    ChatChannel* channel = ChatChannel::FindByKind(kind);
    if (!channel || !channel->IsServerChannel())
        return;
    channel->SetAvailable(available);
    // Windows are moved only after the channel is marked unavailable. The default they move to
    // need not be active here, unlike when a channel is left.
    if (!available)
        LeaveChannelWindows(kind, false);
}

// Does nothing for a channel that is not a server channel, is unavailable or is already in the
// wanted state, so a repeated call sends no second message. A silent call skips both the server
// message and the notice line.
void ChatMgr::SetChannelJoined(int32_t kind, bool joined, bool silent) {
    ChatChannel* channel = ChatChannel::FindByKind(kind);
    if (!channel || !channel->IsServerChannel() || !channel->IsAvailable() || channel->IsJoined() == joined)
        return;
    // Only a silent join outside game state 11 is not recorded; leaving and any join that is not
    // silent are.
    if (!joined || !silent || UiShellCall::GameState() == 11)
        channel->SetJoined(joined);
    if (!silent) {
        // The server is told only over an open connection, but the notice below is shown either
        // way.
        if (PacketBuffer* game = ChatCall::GameConnection(); game && game->IsOpen()) {
            game->BeginMessage(kJoinChannelMessage);
            game->WriteUInt8(uint8_t(kind));
            game->WriteUInt8(joined ? 1 : 0);
            game->EndMessage();
        }
        char line[256];
        std::snprintf(line, sizeof line, "You have %s the %s channel.", joined ? "joined" : "left",
                      channel->GetName());
        AddMessage("", line, 0, 49, UID{}, 0);
    }
    if (!joined)
        LeaveChannelWindows(kind, true);
}

void ChatMgr::SetFactionChannelName(const char* name) {
    ChatChannel* channel = ChatChannel::FindByKind(17);
    if (!channel)
        return;
    channel->SetName(name);
    // Only windows speaking in kind 17 show this name in their channel label.
    for (ChatWnd* window : windows_)
        if (window->kind == 17)
            window->UpdateChannelLabel();
}

ChatWnd* ChatMgr::FindWindowByInput(Glyph* glyph) const {
    if (!glyph)
        return nullptr;
    for (ChatWnd* window : windows_) {
        Glyph* input = window->Control(kChatInputId);
        // Focus can be on the input control, on a child of it or on its edit field, and all three
        // lead to the same window.
        if (input && (glyph == input || Glyph::GetParent(glyph) == input || glyph == window->InputEdit()))
            return window;
    }
    return nullptr;
}

bool ChatMgr::SubmitInput(Glyph* glyph) {
    ChatWnd* window = FindWindowByInput(glyph);
    if (!window)
        return false;
    // The window may delete or close itself in this call, so the pointer must not be used again
    // until IsChatWindow has found it in the list. That check compares addresses and does not
    // touch the window.
    const bool handled = window->SubmitInput();
    if (!handled || !ChatCall::WorldExists())
        return false;
    // The window may be gone after a command ("/exit!").
    if (IsChatWindow(window) && window->sending)
        if (Glyph* desktop = UiShellCall::Desktop())
            Desktop::SetFocus(desktop, nullptr);
    return true;
}

bool ChatMgr::SendChat(const char* text) {
    // Sends through the first window in the list, which need not be the main one, and answers
    // false when the list is empty.
    return !windows_.empty() && windows_.front()->SendChat(text);
}

void ChatMgr::SetUIVisible(bool visible) {
    ChatWnd* current = currentWindow;
    for (ChatWnd* window : std::vector<ChatWnd*>(windows_)) {
        // Hiding marks the windows it finds visible, and showing brings back those marked, so a
        // window that was already hidden stays hidden. The mark is cleared when the window
        // returns.
        if (GameWindow::IsVisible(window) || window->hiddenByUIHide) {
            window->hiddenByUIHide = !visible;
            // With its group: hiding a leader through its Show slot would hand the group to a member and show that.
            GameWindow::SetHiddenWithGroup(window, visible);
        }
    }
    // Put back in case hiding or showing windows changed which one is current.
    currentWindow = current;
}

bool ChatMgr::IsChatWindow(const GameWindow* window) const {
    for (ChatWnd* w : windows_)
        if (w == window)
            return true;
    return false;
}

bool ChatMgr::RouteMenuCommand(ChatWnd* window, int32_t value) {
    // The list check comes first, so a window that closed while its menu was open is never called.
    // RouteTabMenuCommand relies on the same order.
    return IsChatWindow(window) && window->OnMenuCommand(value);
}

bool ChatMgr::RouteTabMenuCommand(ChatWnd* window, int32_t value) {
    return IsChatWindow(window) && window->OnTabMenuCommand(value);
}

void ChatMgr::ToggleEmoteMenu(int32_t x, int32_t y) {
    if (ChatWnd* window = GetMainWindow())
        window->ToggleEmoteMenu(x, y);
}

ChatWnd* ChatMgr::GetWindowAt(int32_t index) const {
    return index >= 0 && size_t(index) < windows_.size() ? windows_[size_t(index)] : nullptr;
}

ChatWnd* ChatMgr::FindVisibleWindow() const {
    for (ChatWnd* window : windows_)
        if (GameWindow::IsVisible(window))
            return window;
    return nullptr;
}

// Takes the window out of everything the manager points to, but does not delete it. Once main_ is
// cleared, the next GetMainWindow opens a new main window.
void ChatMgr::RemoveWindow(ChatWnd* window) {
    if (shuttingDown_)
        return;
    std::erase(windows_, window);
    if (propertiesWindow_)
        propertiesWindow_->ForgetWindow(window);
    if (currentWindow == window)
        currentWindow = nullptr;
    if (main_ == window)
        main_ = nullptr;
}

void ChatMgr::ShowChatColors() {
    if (!colorsWindow_) {
        colorsWindow_ = new ChatColorsWnd;
        // A failed build resets the pointer to null, so the next call tries again from the start.
        // ShowTabProperties does the same.
        if (!colorsWindow_->Build()) {
            delete colorsWindow_;
            colorsWindow_ = nullptr;
            return;
        }
    }
    colorsWindow_->Show(true, true);
}

void ChatMgr::ShowTabProperties(ChatWnd* window, bool newTab) {
    if (!window)
        return;
    if (!propertiesWindow_) {
        propertiesWindow_ = new ChatPropertiesWnd(this);
        if (!propertiesWindow_->Build()) {
            delete propertiesWindow_;
            propertiesWindow_ = nullptr;
            return;
        }
    }
    propertiesWindow_->Open(window, newTab);
}

int32_t ChatMgr::PrivateTabCount() const {
    int32_t count = 0;
    for (const ChatWnd* window : windows_)
        count += window->privateTab;
    return count;
}

void ChatMgr::DeleteLater(ChatWnd* window) {
    RemoveWindow(window);
    // The search keeps a window from being queued twice, which would make Update delete it twice.
    if (window && std::find(closed_.begin(), closed_.end(), window) == closed_.end())
        closed_.push_back(window);
}

void ChatMgr::Update() {
    // The list is emptied before the first delete, so a window queued during this loop lands in
    // the fresh list and waits for the next Update.
    for (ChatWnd* window : std::exchange(closed_, {})) {
        window->manager = nullptr;
        delete window;
    }
    for (ChatWnd* window : windows_)
        if (window->refresh && GameWindow::IsVisible(window))
            window->ClearRefreshFlag();
}

// ---- The UI manager's view ----------------------------------------------------------------------------------------

void ChatMgr::JoinSavedChannels(const WindowLayout& layout) {
    ChatChannel::LoadSettings(layout.chatChannels);
}

void ChatMgr::ApplySavedColours(const WindowLayout& layout) {
    LoadChatColors(layout.chatColours);
}

GameWindow* ChatMgr::ChatWindowAt(int32_t index) {
    return GetWindowAt(index);
}

void ChatMgr::GetChatWindowSettings(GameWindow* window, ChatWindowSettings* settings) {
    // The list check must come before the cast below: it proves that the pointer really is one of
    // this manager's chat windows.
    if (!settings || !IsChatWindow(window))
        return;
    auto* w = static_cast<ChatWnd*>(window);
    settings->filterFlags = w->filterMask | (w->privateMessages ? 0x40000u : 0u);
    settings->channelFlags = w->combatMask;
    settings->channel = int8_t(w->kind);
    settings->options[0] = w->displayOnly;
    settings->options[1] = w->flashOnNewMessage;
    settings->options[2] = w->showTimestamp;
    settings->options[3] = w->showChannelNames;
    settings->fontSize = uint8_t(w->GetFontSize());
    // A window with a default name is saved with an empty one, so the name is not taken for one
    // the player chose. A longer name is cut to fit the field.
    std::snprintf(settings->name, sizeof settings->name, "%s", w->defaultNamed ? "" : w->name);
}

void ChatMgr::WriteChannelAndColourLines(std::string* out) {
    ChatChannel::SaveSettings(out);
    SaveChatColors(out);
}

void RegisterChatManagerFactory() {
    // The layout is not used here; saved channels and colours arrive later through
    // JoinSavedChannels and ApplySavedColours.
    SetChatManagerFactory([](UIMgr& ui, WindowLayout&) -> IChatManager* { return new ChatMgr(&ui); });
}
