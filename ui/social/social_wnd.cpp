// The Social window: its frame and tab group, the saved tab, the county-name lookups, the online query's answer
// routed to the Who or GMs page, the friend and ignore rows, and the player context menu with its commands.
#include "ui/social/social_wnd.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/frame_timer.h"
#include "core/log.h"
#include "core/text_util.h"
#include "game/entities/entity_links.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/wnd.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/window_placement.h"
#include "net/connection.h"
#include "ui/chat/chat_manager.h"
#include "ui/economy/mail_mgr.h"
#include "ui/economy/mail_windows.h"
#include "ui/request_senders.h"
#include "ui/social/guild_commands.h"
#include "ui/social/guild_mgr.h"
#include "ui/social/team_wnd.h"
#include "ui/text_tokens.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

// The window the county timer and TheSocialWnd's callers work with. It is a plain pointer that
// owns nothing, and the window's destructor clears it.
SocialWnd* g_social = nullptr;

// The wide size applies when guild wars are on. The height limits bound both a saved height and
// later resizing by the user.
constexpr int32_t kWideWidth = 460, kNarrowWidth = 420, kDefaultHeight = 330, kMinHeight = 250, kMaxHeight = 750;
constexpr int32_t kDefaultY = 100;
// The message number that asks the server for county names.
constexpr int32_t kCountyRequest = 96;
// The pending county list only grows by ids the server names; a cap keeps a hostile stream from growing it.
constexpr size_t kMaxPendingCounties = 1024;

// The context commands.
enum : int32_t {
    // These values link an entry made by PlayerMenuEntries to its case in OnContextCommand, so a
    // new command needs both.
    kMenuTeamInvite = 1029,
    kMenuRaidInvite = 1030,
    kMenuProfile = 1043,
    kMenuFriendAdd = 1044,
    kMenuFriendDelete = 1045,
    kMenuIgnoreAdd = 1046,
    kMenuIgnoreDelete = 1047,
    kMenuGuildInvite = 1055,
    kMenuGuildKick = 1056,
    kMenuPromote = 1057,
    kMenuDemote = 1058,
    kMenuMakeLeader = 1059,
    // One command for joining, leaving and removing; which of them it means follows from the
    // member's present state.
    kMenuWargroup = 1060,
    // Stands for both "Perform a Callout" on oneself and "Request Callout" on another member.
    kMenuCallout = 1061,
    kMenuPrivate = 1062,
    kMenuMail = 1063,
};

// Asks TheSocialWnd for the window on each expiry and holds no pointer to it, so an expiry after
// the window is gone does nothing. It answers true and so keeps running until StopCountyTimer.
class CountyTimer final : public FrameTimer {
public:
    CountyTimer() : FrameTimer(SocialWnd::kCountySeconds) {}
    bool OnTimer() override {
        if (SocialWnd* w = TheSocialWnd())
            w->RequestCountyNames();
        return true;
    }
};

// Never null, so callers can compare it directly. The shell's character name is used when the
// player link is missing or gives null.
const char* LocalPlayerName() {
    const PlayerLinks& p = PlayerLink();
    const char* name = p.name ? p.name() : nullptr;
    if (!name)
        name = UiShellCall::CharacterName();
    return name ? name : "";
}

// Asks for the answer alone; the name itself is thrown away.
bool CountyKnown(int32_t county) {
    char name[128];
    return GetCountyName(TheUIMgr(), county, name, sizeof name);
}

// Without a link the state is 0, for which the menu offers a team invitation.
int32_t TeamState() {
    return PlayerLink().groupState ? PlayerLink().groupState() : 0;
}

bool RaidFlag() {
    RaidWnd* raid = TheRaidWnd();
    return raid && raid->Active();
}

bool MailboxShown() {
    UIMgr* ui = TheUIMgr();
    GameWindow* mailbox = ui ? ui->Window(UiWin::kMail) : nullptr;
    return mailbox && GameWindow::IsVisible(mailbox);
}

// Puts the guild manager's own word in place of "guild" in a menu text. Without a manager, or with
// an empty term, the word stays "Guild".
std::string Termed(const char* text) {
    GuildMgr* mgr = GuildMgr::Exists() ? GuildMgr::Instance() : nullptr;
    const char* term = mgr ? mgr->GuildTerm() : "Guild";
    char out[256];
    ReplaceWordKeepCase(text, out, sizeof out, "guild", term && term[0] ? term : "Guild");
    return out;
}

// The wargroup entries of the menu (only with guild wars on).
void AddWargroupEntries(std::vector<PlayerMenuEntry>& out, const UID& uid, const char* name, bool self) {
    // The entries go out with flags 0, so they stay enabled on the player's own name, where most
    // others are disabled. Nothing is added without a guild manager or when the member lookup
    // fails.
    GuildMgr* mgr = GuildMgr::Exists() ? GuildMgr::Instance() : nullptr;
    if (!mgr || !GuildWarsEnabled())
        return;
    const GuildWar& war = mgr->CurrentWar();
    // A war that exists but is not running doesn't restrict the wargroup.
    const bool atWar = war.warId > 0 && war.running;
    const bool callouts = war.RemainingOwnCallouts() != 0;
    GuildLookup lookup;
    if (self) {
        if (!mgr->CanManageWargroup() && !mgr->CanJoinWargroup())
            return;
        const GuildMember* own = mgr->FindOwnMemberByName(name, &lookup);
        if (!own || !lookup.Ok())
            return;
        // A member of the wargroup can leave at any time, and a manager in a running war with
        // callouts left gets the callout above that. Someone outside it may join, except while a
        // ranked war runs.
        if (own->InWargroup()) {
            if (mgr->CanManageWargroup() && atWar && callouts)
                out.push_back({" Perform a Callout ", kMenuCallout, 0});
            out.push_back({" Leave Wargroup ", kMenuWargroup, 0});
        } else if (!(atWar && war.terms.ranked)) {
            out.push_back({" Join Wargroup ", kMenuWargroup, 0});
        }
        return;
    }
    (void)uid;
    // For another player the menu holds at most one entry, and needs a manager and a target from
    // the own wargroup.
    if (!mgr->CanManageWargroup())
        return;
    const GuildMember* member = mgr->FindOwnMemberByName(name, &lookup);
    if (!member || !lookup.Ok() || !member->InWargroup())
        return;
    // In a running war with callouts left, the callout takes the place of removal. With 2 left the
    // entry is "Request Callout"; with 0 left, or no war, it is "Remove from Wargroup".
    if (atWar && callouts)
        out.push_back({" Request Callout ", kMenuCallout, 0});
    else
        out.push_back({" Remove from Wargroup ", kMenuWargroup, 0});
}

}  // namespace

SocialWnd* TheSocialWnd() {
    return g_social;
}

// Stores the pointer only; a window registered before is neither hidden nor deleted.
void SetTheSocialWnd(SocialWnd* window) {
    g_social = window;
}

// ---- Window -------------------------------------------------------------------------------------------------------

SocialWnd::SocialWnd(bool showFriends, bool showLevel) : showFriends_(showFriends), showLevel_(showLevel) {}

// The timer stops first, so no expiry reaches a half-destroyed window. The global is cleared only
// if it still names this window, which leaves a replacement registered meanwhile in place.
SocialWnd::~SocialWnd() {
    StopCountyTimer();
    tabs_.reset();
    if (g_social == this)
        g_social = nullptr;
}

// Builds the frame, the tab group and its pages, and leaves the window hidden. The placement's own
// width is ignored in favour of the wide or narrow one. A height below 0 becomes 330, and 900 is
// cut to 750. Returns false when the frame cannot be made.
bool SocialWnd::Build(Glyph* parent, const WindowPlacement* placement) {
    const int32_t width = GuildWarsEnabled() ? kWideWidth : kNarrowWidth;
    WindowPlacement p{};
    if (placement)
        p = *placement;
    if (p.height < 0)
        p.height = kDefaultHeight;
    p.height = std::clamp(p.height, kMinHeight, kMaxHeight);
    // One negative coordinate is enough to discard both. On a screen 800 wide the narrow window
    // lands at (800 - 420) / 2 = 190.
    if (p.x < 0 || p.y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = (sw - width) / 2;
        p.y = kDefaultY;
    }
    p.width = width;
    if (!BuildFrame(this, parent, kWindowId, kFrameFlags, &p, "Social"))
        return false;
    // The content never scrolls: its extent is not kept up to date as the pages fill (update lock held for good).
    // The frame resizes, within the height limits below.
    View::BeginUpdate(client);
    Wnd::SetResizable(glyph, 1);
    SetMinClientSize(this, width, kMinHeight);
    SetMaxClientSize(this, width, kMaxHeight);
    tabs_ = std::make_unique<TabGroup>();
    // Tabs are numbered in the order they are added, so leaving out Friends moves each later page
    // down by one; use TabOf rather than a fixed index for those. If the group cannot be created,
    // the page pointers stay null, which is why the methods below test them.
    if (TabGroup::Create(p.height - 4, tabs_.get(), client, 2, 2, width - 4)) {
        who_ = new WhoPage(this, showLevel_);
        TabGroup::AddTab(tabs_.get(), who_, true);
        if (showFriends_) {
            friends_ = new FriendsPage(this, showLevel_);
            TabGroup::AddTab(tabs_.get(), friends_, true);
        }
        roster_ = new GuildRosterPage(this, showLevel_);
        TabGroup::AddTab(tabs_.get(), roster_, true);
        gms_ = new GmsPage(this, showLevel_);
        TabGroup::AddTab(tabs_.get(), gms_, true);
        ignores_ = new IgnorePage(this, showLevel_);
        TabGroup::AddTab(tabs_.get(), ignores_, true);
    }
    GameWindow::Show(false, false);
    return true;
}

// The base call comes first because the pages refuse to refresh while their owner is hidden.
// Showing starts the county requests and restores the saved tab; hiding stops the requests and
// stores the tab.
void SocialWnd::Show(bool show, bool playSound) {
    GameWindow::Show(show, playSound);
    if (show) {
        // Showing a window that is already shown keeps the running timer. The first request goes
        // out now instead of after a full interval.
        if (!countyTimer_) {
            RequestCountyNames();
            countyTimer_ = new CountyTimer;
        }
        if (tabs_)
            TabGroup::Select(tabs_.get(), savedTab_);
        return;
    }
    StopCountyTimer();
    // With no tab selected, current is negative and would wrap to a large index in the byte, so
    // the earlier value stays.
    if (tabs_ && tabs_->current >= 0)
        savedTab_ = uint8_t(tabs_->current);
}

// Does nothing without a timer, so hiding and then destroying the window can both call it. The
// null pointer makes the next Show start a new one.
void SocialWnd::StopCountyTimer() {
    if (!countyTimer_)
        return;
    countyTimer_->Release();
    countyTimer_ = nullptr;
}

// Handles the resize of the client area, a new choice in the Who page's county box and the
// right-button release, then passes the event on to the base unless a menu was opened.
int32_t SocialWnd::OnEvent(Glyph* glyph, int32_t message, intptr_t* args) {
    // The 4 pixels are the margin of 2 on each side that Build gave the tab group.
    if (message == GM_RESIZED && glyph == client && args && tabs_)
        tabs_->ResizeBar(int32_t(args[1]) - 4, int32_t(args[2]) - 4);
    // For the selection notice args[1] is the notifying glyph and args[2] the row.
    Glyph* source = message == GM_SELECTION_CHANGED && args ? ArgGlyph(args[1]) : nullptr;
    // Row 1 of the box is "Any" and row 0 "Current". The old results go first, as they belong to
    // the other choice, and the forced refresh queries at once.
    if (source && who_ && source == who_->CountyCombo()) {
        who_->Clear();
        who_->anyCounty = args[2] == 1;
        who_->Refresh(true);
    }
    // A right-button release anywhere in the window reaches the current list page, whose rows open the player menu.
    if (message == GM_BUTTON_UP && args && args[1 + kMessageButtonArg] == kRightButton && tabs_) {
        if (auto* page = dynamic_cast<SocialListPage*>(tabs_->Page(tabs_->current))) {
            // The event's arguments sit one place later than the message's own: x and y are
            // args[1] and args[2] here but 0 and 1 in the message the page reads, hence the shift.
            GlyphMessage up = MakeMessage(GM_BUTTON_UP, 0, args[1], args[2], 0, 0, 0, args[1 + kMessageButtonArg]);
            if (page->OnPageMessage(page->container, &up))
                return 1;
        }
    }
    return GameWindow::OnEvent(glyph, message, args);
}

// Also works before the tabs exist: the index is kept and Show selects it later.
void SocialWnd::SetSavedTab(int32_t index) {
    savedTab_ = uint8_t(index);
    if (tabs_)
        TabGroup::Select(tabs_.get(), index);
}

int32_t SocialWnd::GetCurrentTab() const {
    return tabs_ ? tabs_->current : -1;
}

// Gives -1 for a null page, for one not in the group and before the tabs are built.
int32_t SocialWnd::TabOf(const TabGroupPage* page) const {
    for (int32_t i = 0; page && tabs_ && i < tabs_->PageCount(); ++i)
        if (tabs_->Page(i) == page)
            return i;
    return -1;
}

// ---- Lists --------------------------------------------------------------------------------------------------------

bool SocialWnd::OnFriendAdded(const char* name, int32_t status, int32_t level, int32_t county) {
    // Queued even without a Friends page, so the name can be known by the time another list needs
    // it.
    QueueCountyLookup(county);
    return friends_ && friends_->AddRow(name, status, level, county);
}

// A row's texts and colour are fixed when it is built, so an update removes it and adds a new one.
// A name that isn't listed is not added and gives false.
bool SocialWnd::OnFriendUpdated(const char* name, int32_t status, int32_t level, int32_t county) {
    QueueCountyLookup(county);
    if (!friends_ || !friends_->RemoveRow(name))
        return false;
    return friends_->AddRow(name, status, level, county);
}

bool SocialWnd::RemoveFriendRow(const char* name) {
    return friends_ && friends_->RemoveRow(name);
}

bool SocialWnd::AddIgnoreRow(const char* name) {
    return ignores_ && ignores_->AddRow(name);
}

bool SocialWnd::RemoveIgnoreRow(const char* name) {
    return ignores_ && ignores_->RemoveRow(name);
}

// The answer is routed by the tab that is open: to the GMs page while that is current, otherwise
// to Who. The start, record and done handlers must share this test, or results would land in a
// page that was not cleared or sorted.
void SocialWnd::OnOnlineQueryStart() {
    if (gms_ && gms_->IsCurrent())
        gms_->Clear();
    else if (who_)
        who_->Clear();
}

// The GMs page shows no area, so it needs no county lookup. The flags matter to that page alone.
void SocialWnd::OnOnlineQueryRecord(const UID& uid, const char* name, int32_t level, int32_t flags, int32_t county) {
    if (gms_ && gms_->IsCurrent()) {
        gms_->AddResult(uid, name, level, flags);
        return;
    }
    QueueCountyLookup(county);
    if (who_)
        who_->AddResult(uid, name, level, county);
}

// Results are appended in the order they arrive, so the list is sorted once at the end instead of
// after each record.
void SocialWnd::OnOnlineQueryDone() {
    SocialListPage* page = gms_ && gms_->IsCurrent() ? static_cast<SocialListPage*>(gms_) : who_;
    if (page && page->List())
        ListBox::Resort(page->List());
}

// Empties the four contact lists but not the guild roster. The qualified call runs the shared
// Clear even where a page has one of its own.
void SocialWnd::ClearPages() {
    for (SocialListPage* page : std::initializer_list<SocialListPage*>{who_, gms_, friends_, ignores_})
        if (page)
            page->SocialListPage::Clear();
}

void SocialWnd::RefreshWhoIfCurrent() {
    if (who_ && tabs_ && tabs_->current == kWhoTab)
        who_->Refresh(true);
}

void SocialWnd::SetWhoLevelRange(int32_t level) {
    if (who_)
        who_->SetLevelRange(level);
}

// Takes effect with the next query that has "Current" chosen; no query is sent from here.
void SocialWnd::SetCurrentCounty(int32_t county) {
    if (who_)
        who_->currentCounty = county;
}

// ---- Counties -----------------------------------------------------------------------------------------------------

void SocialWnd::QueueCountyLookup(int32_t county) {
    // Skips counties already waiting or already known, so many players in one county cost a single
    // lookup. Beyond the cap new ids are dropped quietly.
    if (std::find(pending_.begin(), pending_.end(), county) != pending_.end() || CountyKnown(county))
        return;
    if (pending_.size() < kMaxPendingCounties)
        pending_.push_back(county);
}

// Sends the waiting ids in one message. Ids below 1 and those learnt since they were queued are
// left out: with 0, 7 and 12 waiting and 12 known by now, only 7 is written.
void SocialWnd::RequestCountyNames() {
    if (pending_.empty())
        return;
    std::vector<int32_t> ids;
    for (int32_t id : pending_)
        if (id >= 1 && !CountyKnown(id))
            ids.push_back(id);
    // Emptied even when there is no connection, so an id is not retried by itself. A later record
    // naming that county queues it again.
    pending_.clear();
    Connection* c = GameConnection();
    if (!c)
        return;
    c->BeginMessage(kCountyRequest);
    for (int32_t id : ids)
        c->WriteInt32(id);
    c->EndMessageAndSend();
}

// ---- Context menu -------------------------------------------------------------------------------------------------

void SocialWnd::SetMenuTarget(const UID& uid, const char* name) {
    // The name is copied because the caller's pointer may lead into a page's records, which a
    // refresh can clear while the menu is open.
    std::snprintf(menuName_, sizeof menuName_, "%s", name ? name : "");
    menuUid_ = uid;
}

// Passes false for both known states, so the UI manager's own friend and ignore lists decide which
// entries appear.
void SocialWnd::ShowPlayerMenu(const UID& uid, const char* name, int32_t x, int32_t y) {
    ShowPlayerContextMenu(this, uid, name, x, y, false, false);
}

// Builds the entries in the order shown, top to bottom, and leaves opening the menu to
// ShowPlayerContextMenu. An empty or null name gives no entries.
std::vector<PlayerMenuEntry> PlayerMenuEntries(const UID& uid, const char* name, bool knownFriend, bool knownIgnored) {
    std::vector<PlayerMenuEntry> out;
    if (!name || !name[0])
        return out;
    // On one's own name most entries stay visible but disabled. Mail and the wargroup entries are
    // the exceptions, with flags 0.
    const bool self = std::strcmp(name, LocalPlayerName()) == 0;
    const uint32_t flags = self ? uint32_t(POPUP_ITEM_DISABLED) : 0u;
    UIMgr* ui = TheUIMgr();
    // A row on the Friends or Ignore page is proof enough by itself; elsewhere the UI manager is
    // asked.
    const bool ignored = knownIgnored || (ui && ui->IsIgnored(name));
    const bool isFriend = knownFriend || (ui && ui->IsFriend(name));
    out.push_back({ignored ? " Remove from Ignore List " : " Add to Ignore List ",
                   ignored ? int32_t(kMenuIgnoreDelete) : int32_t(kMenuIgnoreAdd), flags});
    out.push_back({isFriend ? " Delete from Friends " : " Add to Friends ",
                   isFriend ? int32_t(kMenuFriendDelete) : int32_t(kMenuFriendAdd), flags});
    if (GuildMgr* mgr = GuildMgr::Exists() ? GuildMgr::Instance() : nullptr) {
        // Here 0 means allowed, unlike the other checks, which answer true.
        if (mgr->CanInvite(uid, name) == 0)
            out.push_back({Termed(" Invite to Guild "), kMenuGuildInvite, flags});
        if (mgr->CanKick(uid, name))
            out.push_back({Termed(" Remove from Guild "), kMenuGuildKick, flags});
        const bool canLead = mgr->CanMakeLeader(uid, name);
        if (canLead)
            out.push_back({Termed(" Make Guild Leader "), kMenuMakeLeader, flags});
        if (mgr->CanDemote(uid, name))
            out.push_back({" Demote ", kMenuDemote, flags});
        if (mgr->CanPromote(uid, name)) {
            GuildLookup lookup;
            const GuildMember* member = mgr->FindOwnMemberByName(name, &lookup);
            // A member at rank index 1 or below has no rank left to rise to but leader, so
            // "Promote" is dropped when "Make Guild Leader" is offered already. At rank index 2
            // both can appear.
            const bool nextIsLeader = member && lookup.Ok() && canLead && member->rankIndex <= 1;
            if (!nextIsLeader)
                out.push_back({" Promote ", kMenuPromote, flags});
        }
    }
    AddWargroupEntries(out, uid, name, self);
    const bool mailOption = MailMgr::Exists() && (MailMgr::Instance()->OptionBits() & 1) != 0;
    // Mail is offered when the lowest option bit is set or while the mailbox window is open.
    if (mailOption || MailboxShown())
        out.push_back({" Send mail ", kMenuMail, 0});
    out.push_back({" Send private message ", kMenuPrivate, flags});
    const int32_t team = TeamState();
    const bool raid = RaidFlag();
    // At most one invitation appears. State 3 depends on the raid window: a team invitation while
    // it is not active, a raid invitation when it is. State 0 gives the team one, 4 the raid one,
    // and other values neither.
    if (team == 0 || (team == 3 && !raid))
        out.push_back({" Invite to Team ", kMenuTeamInvite, flags});
    if (team == 4 || (team == 3 && raid))
        out.push_back({" Invite to Raid ", kMenuRaidInvite, flags});
    // Command 0 makes an entry without text. After it comes the player's name as a disabled
    // caption whose command, -1, no case handles.
    out.push_back({"", 0, 0});
    out.push_back({name, -1, POPUP_ITEM_DISABLED});
    return out;
}

void ShowPlayerContextMenu(SocialWnd* window, const UID& uid, const char* name, int32_t x, int32_t y, bool knownFriend,
                           bool knownIgnored) {
    if (!window || !name || !name[0])
        return;
    // The target is stored before the menu opens, because OnContextCommand takes the player from
    // there.
    window->SetMenuTarget(uid, name);
    const std::vector<PlayerMenuEntry> entries = PlayerMenuEntries(uid, name, knownFriend, knownIgnored);
    if (!OpenPopupMenu(SocialWnd::kMenuKind, 0))
        return;
    // Items added to the current popup go first: add them last to first. Texts are shown as they stand (a name
    // from the server is never a format).
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // The empty entry from PlayerMenuEntries is added as an item with a null text glyph.
        Glyph* text = it->command != 0 ? String::CreateWithText(it->text.c_str()) : nullptr;
        AddPopupMenuItem(text, it->command, it->flags, nullptr);
    }
    if (Desktop::GetCurrent())
        ShowPopupMenu(x, y, window->glyph);
}

void SocialWnd::OnContextCommand(intptr_t value, int32_t command) {
    // Acts on the player stored when the menu opened, not on the present selection, which a
    // refresh may have changed. The rights were tested when the entries were built and are not
    // tested again here.
    const char* name = menuName_;
    const UID uid = menuUid_;
    // May be null, so each guild command below tests it and otherwise does nothing.
    GuildCommands* guild = GuildCommands::Current();
    switch (command) {
        case kMenuTeamInvite:
            if (TeamWnd* w = TheTeamWnd())
                w->SendInvite(uid, name);
            break;
        case kMenuRaidInvite:
            if (RaidWnd* w = TheRaidWnd())
                w->SendInvite(uid, name);
            break;
        case kMenuProfile:
            UIMgr::ShowProfilePanel(TheUIMgr(), name);
            break;
        case kMenuFriendAdd:
            SendFriendAdd(name);
            break;
        case kMenuFriendDelete:
            SendFriendDelete(name);
            break;
        case kMenuIgnoreAdd:
            SendIgnoreAdd(name);
            break;
        case kMenuIgnoreDelete:
            (void)value;
            SendIgnoreDelete(name);
            break;
        case kMenuGuildInvite:
            if (guild)
                guild->Invite(uid, name);
            break;
        case kMenuGuildKick:
            if (guild)
                guild->Kick(uid, name);
            break;
        // Both share one call; the last argument is true for a promotion and false for a demotion.
        case kMenuPromote:
        case kMenuDemote:
            if (guild)
                guild->ChangeRank(uid, name, command == kMenuPromote);
            break;
        case kMenuMakeLeader:
            if (guild)
                guild->MakeLeader(uid, name, true);
            break;
        case kMenuWargroup:
            if (guild)
                guild->SetWargroupFlag(uid, name);
            break;
        case kMenuCallout:
            if (guild)
                guild->RequestCallout(uid, name);
            break;
        case kMenuPrivate: {
            UIMgr* ui = TheUIMgr();
            if (auto* chat = ui ? dynamic_cast<ChatMgr*>(ui->ChatManager()) : nullptr)
                chat->OpenPrivateChat(name);
            break;
        }
        case kMenuMail: {
            // Starts with one reference held here, which the Release below gives back on both
            // paths. A window that could not be built is deleted first, as it was handed the
            // message.
            auto* message = new MailMessage;
            message->sender = uid;
            message->SetSenderName(name);
            auto* write = new MailWriteWnd(UiShellCall::Desktop(), message, MailWriteWnd::kModeNew, true);
            if (!write->Built())
                delete write;
            message->Release();
            break;
        }
        default:
            break;
    }
}
