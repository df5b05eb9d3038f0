// The team window: its controls, requests, invites, menus, flags and the team requests it sends.
#include "ui/social/team_wnd.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "game/entities/actor.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/wnd.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/tooltips.h"
#include "gui/windows/window_placement.h"
#include "gui/windows/window_services.h"
#include "net/connection.h"
#include "render/matlib.h"
#include "ui/request_senders.h"
#include "ui/social/team_local.h"
#include "ui/ui_shell.h"

namespace {

// Runs the group window: it owns the Team panels, a list of incoming team requests, and the name
// field, invite and voice controls. User actions send numbered messages rather than edit the
// roster; the panels change through calls such as AddMember, SetMemberFlags and SetTeamFlags. What
// is visible or enabled is held as bits in controls_, which UpdateControls recomputes from the
// player's relation and the team flags, applies, and follows with a layout pass. ownTeam_,
// ownMember_, selected_ and firstTeam_ are plain pointers into teams_, so code that deletes a team
// or member must drop them too. BuildWindow has to run before a team is created, because it makes
// the area that parents the panels.
TeamWnd* g_team = nullptr;

constexpr int32_t kClientWidth = 148, kRowHeight = 20, kButtonWidth = 60, kButtonHeight = 20;
constexpr int32_t kRequestColour = 36;
constexpr int32_t kInviteStyle = 8;

// Installed by BuildWindow through SetGroupPanelInput. Button presses and releases go to the
// window's own OnEvent, which does selection and the context menu; other messages go to
// RaidPanelInput. The cast yields null when the panel sits in no window or in one of another type,
// and the message is then reported as unhandled.
int32_t PanelInput(Glyph* panel, GlyphMessage* m) {
    auto* w = dynamic_cast<TeamWnd*>(GameWindow::FindWindowOfGlyph(panel));
    if (!w)
        return 0;
    switch (m->code) {
        case GM_BUTTON_DOWN:
        case GM_BUTTON_UP:
            w->OnEvent(panel, int32_t(m->code), &m->source);
            return 1;
        default:
            return team_local::RaidPanelInput(w, panel, m);
    }
}

// A team panel opened or closed: the window lays its teams out again.
int32_t TeamsAreaHandler(Glyph* area, GlyphMessage* m) {
    // Only the layout message is consumed here; everything else must still reach the class
    // handler, since this override replaces it for the area.
    if (m->code == kTeamLayoutMessage) {
        if (auto* w = dynamic_cast<TeamWnd*>(GameWindow::FindWindowOfGlyph(area)))
            w->RelayoutTeams();
        return 1;
    }
    return GlyphClass::CallHandler(area->classId, area, m);
}

}  // namespace

TeamWnd* TheTeamWnd() {
    return g_team;
}

// An active raid window wins over the team window. The last line also returns an inactive raid
// window when no team window exists, so the result is null only when neither has been built.
TeamWnd* ActiveGroupWnd() {
    RaidWnd* raid = TheRaidWnd();
    if (raid && raid->Active())
        return raid;
    return g_team ? g_team : raid;
}

namespace team_local {

// Opens a message and returns the buffer to fill, or null when there is no connection, so callers
// test the result before writing. When the connection link is set, its answer is final: a null
// from it does not fall back to GameConnection. Each successful Begin needs a matching End.
PacketBuffer* Begin(int number) {
    PacketBuffer* c = TheTeamLinks().connection ? TheTeamLinks().connection() : static_cast<PacketBuffer*>(GameConnection());
    if (c)
        c->BeginMessage(number);
    return c;
}

void End(PacketBuffer* c) {
    if (c)
        c->EndMessage();
}

// Writes the low word first, then the high word, which is the reverse of the order in which the
// pending member table sorts UIDs. The buffer must not be null.
void WriteUid(PacketBuffer* c, const UID& uid) {
    c->WriteUInt32(uid.low);
    c->WriteUInt32(uid.high);
}

Actor* Player() {
    return TheTeamLinks().localPlayer ? TheTeamLinks().localPlayer() : nullptr;
}

UID PlayerUid() {
    return LocalPlayerUid();
}

// An unset option link counts as off.
bool Option(bool (*read)()) {
    return read && read();
}

void PlaySound(const char* name) {
    UiShellCall::PlaySound(name);
}

void ChatLine(const char* text, int32_t kind) {
    if (TheTeamLinks().chatLine)
        TheTeamLinks().chatLine(text, kind, kGroupChatColour);
}

// The bits are tested in a fixed order, so the first match wins if several are set: 0x28 gives
// "Free Loot". Callers must handle the null returned for rotating loot; SetTeamFlags replaces it
// with "Rotating Loot".
const char* LootName(int32_t flags) {
    if (flags & kTeamRotatingLoot)
        return nullptr;  // the caller's own name (Rotating or Alpha)
    if (flags & kTeamFreeLoot)
        return "Free Loot";
    if (flags & kTeamMasterLoot)
        return "Master Loot";
    return "Unknown";
}

}  // namespace team_local

using namespace team_local;

// ---- Construction ------------------------------------------------------------------------------------------------

TeamWnd::TeamWnd() = default;

// closing_ is set first so that Clear releases the teams but returns before it touches the list,
// the name field or the layout. g_team is reset only if it still points here, because a later
// window may have taken its place.
TeamWnd::~TeamWnd() {
    closing_ = true;
    TeamWnd::Clear();
    for (Team* t : teams_)
        delete t;
    teams_.clear();
    if (g_team == this)
        g_team = nullptr;
}

bool TeamWnd::Build(Glyph* parent, const WindowPlacement* placement) {
    if (!BuildWindow(parent, placement, kTeamId, "Team"))
        return false;
    // The latest team window built is the one the messages reach (the raid window registers itself apart).
    g_team = this;
    // Team 0 exists from the start, empty. It is also where AddInvitingMember puts the members of
    // an inviting team before the player has joined it.
    GetOrCreateTeam(0, 0, 0);
    RelayoutTeams();
    return true;
}

// Builds the frame and its controls but does not touch g_team, which Build sets. The id and title
// come from the caller, so another group window can share this code.
bool TeamWnd::BuildWindow(Glyph* parent, const WindowPlacement* placement, int32_t id, const char* title) {
    SetGroupPanelInput(PanelInput);
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    // One negative coordinate is enough to replace both with the default place near the right
    // edge. On a screen 1024 wide that is x = 874, y = 165; on one narrower than 150, x stops at
    // 0.
    if (p.x < 0 || p.y < 0) {
        int32_t sw = 0, sh = 0;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = std::max(sw - 150, 0);
        p.y = 165;
    }
    p.width = 142;
    // The height follows the server's team size: with the default of 8 members it is 8 x 33 + 25 =
    // 289. LayoutControls later sets the client size from the actual contents.
    p.height = TheGroupLimits().membersPerTeam * 33 + 25;
    if (!BuildFrame(this, parent, id, 0x60, &p, title))
        return false;
    GameWindow::Show(false, false);
    // The height of 10 is only a starting value, as LayoutControls resizes the area to its panels.
    // The override lets the window hear when a team panel collapses or expands.
    teamsArea_ = CreateChildGlyph(GlyphClassId, client, kClientWidth, 10, 0, 0, 0);
    if (teamsArea_) {
        Glyph::Show(teamsArea_, 1);
        Glyph::SetHandlerOverride(teamsArea_, TeamsAreaHandler);
    }
    requestPanel_ = CreateChildGlyph(GlyphClassId, client, kClientWidth, 100, 0, 0, 0);
    if (requestPanel_) {
        Glyph::Show(requestPanel_, 1);
        requestLabel_ = CreateControl(requestPanel_, StringClassId, kClientWidth, 18, 0, 0, kRequestLabel,
                                      "Team Requests", "none", nullptr);
        if (requestLabel_)
            WindowService::ApplyTextColor(requestLabel_, kRequestColour);
        requestList_ =
            CreateControl(requestPanel_, ListBoxClassId, kClientWidth, 60, 0, 18, kRequestList, nullptr, nullptr, nullptr);
        if (requestList_) {
            // The list is laid out once, with all its columns set.
            ListBox::BeginUpdate(requestList_);
            ListBox::SetColumnCount(requestList_, 2);
            ListBox::SetColumnTitle(requestList_, 0, " Leader");
            ListBox::SetColumnWidth(requestList_, 0, 126);
            ListBox::SetColumnTitle(requestList_, 1, "#");
            ListBox::SetColumnWidth(requestList_, 1, 14);
            ListBox::LockColumnWidth(requestList_, 0);
            ListBox::LockColumnWidth(requestList_, 1);
            ApplyListSkin(requestList_);
            ListBox::EndUpdate(requestList_);
        }
        accept_ = CreateControl(requestPanel_, ButtonClassId, kButtonWidth, kButtonHeight, 0, 0, kAcceptButton,
                                " Accept ", nullptr, nullptr);
        decline_ = CreateControl(requestPanel_, ButtonClassId, kButtonWidth, kButtonHeight, 0, 0, kDeclineButton,
                                 " Decline ", nullptr, nullptr);
    }
    nameField_ = CreateControl(client, SLEditClassId, kClientWidth - 4, 20, 4, 4, kNameField, "", nullptr, nullptr);
    // Starts with no picture. UpdateVoiceButton picks one once the voice flags are known and sets
    // the bit that makes the control visible.
    voice_ = CreateControl(client, PictureClassId, 14, 14, 0, 0, kVoiceButton, nullptr, "none", "Voice");
    invite_ = CreateControl(client, ButtonClassId, 52, 20, 0, 0, kInviteButton, "Invite", nullptr, nullptr);
    return true;
}

void TeamWnd::GetTitle(char* buffer, int32_t size) {
    if (buffer && size > 0)
        std::snprintf(buffer, size_t(size), "%s", "Team");
}

// Read from the player's character, not from the member list, so it is 0 (no group) while there is
// no local player.
int32_t TeamWnd::PlayerRelation() {
    const Actor* p = Player();
    return p ? p->groupRelation : 0;
}

// Only a raid window reports to the group standing. A plain team window changes just its own flag.
void TeamWnd::SetActive(bool on) {
    active_ = on;
    if (raid_)
        SetRaidHoldsGroup(on);
}

// ---- Members ------------------------------------------------------------------------------------------------------

TeamMember* TeamWnd::AddMySlot(int32_t team, uint8_t slot, int32_t flags) {
    Team* t = FindTeam(team);
    if (!t)
        return nullptr;
    // A member already in the slot is kept as it is, so a repeated call does not add a second
    // panel; the flags passed are then not applied. SetOwnSlot afterwards looks the slot up again
    // and fills ownMember_, which is what gets returned.
    if (!t->FindMemberBySlot(slot))
        t->AddOwnMember(slot, flags, raid_);
    SetOwnSlot(team, slot);
    return ownMember_;
}

// Returns null if the team does not exist or takes no member; the layout and the sound happen only
// after a successful add.
TeamMember* TeamWnd::AddMember(int32_t team, uint8_t slot, const UID& uid, const char* name, int32_t flags) {
    Team* t = FindTeam(team);
    TeamMember* m = t ? t->AddMember(slot, uid, name, flags, raid_) : nullptr;
    if (!m)
        return nullptr;
    RelayoutTeams();
    PlaySound("team_add");
    return m;
}

// With a member, binds that one; with null, goes through all teams. The own members are skipped in
// the full pass because findCharacter never returns the local player. A single member is passed
// null when no character is found.
void TeamWnd::BindMembers(TeamMember* member) {
    if (member) {
        member->BindActor(TheTeamLinks().findCharacter ? TheTeamLinks().findCharacter(member->GetUID()) : nullptr);
        return;
    }
    for (Team* t : teams_)
        for (TeamMember* m : t->Members())
            if (m != t->OwnMember() && TheTeamLinks().findCharacter)
                m->BindActor(TheTeamLinks().findCharacter(m->GetUID()));
}

void TeamWnd::UnbindMembers(TeamMember* member) {
    if (member) {
        member->UnbindActor();
        return;
    }
    for (Team* t : teams_)
        for (TeamMember* m : t->Members())
            if (m != t->OwnMember())
                m->UnbindActor();
}

// Compares actor pointers, so it works without a UID and also covers the player's own panel, which
// UnbindMembers skips in its full pass. It must run while the character still exists, since panels
// hold plain pointers to it.
void TeamWnd::ReleaseCharacter(const Actor* character) {
    if (!character)
        return;
    for (Team* t : teams_)
        for (TeamMember* m : t->Members())
            if (m->GetActor() == character)
                m->UnbindActor();
}

bool TeamWnd::RemoveMember(TeamMember* member) {
    Team* t = FindTeamOfMember(member);
    if (!t)
        return false;
    // The window's own pointers to the member are dropped before the panel is deleted, so that no
    // later call follows them.
    if (selected_ == member)
        selected_ = nullptr;
    if (ownMember_ == member)
        ownMember_ = nullptr;
    if (!t->DeleteMember(member))
        return false;
    RelayoutTeams();
    PlaySound("team_remove");
    return true;
}

bool TeamWnd::RemoveMemberByUID(const UID& uid) {
    TeamMember* m = FindMemberByUID(uid);
    return m && RemoveMember(m);
}

// Empties the window: teams, selection, requests and the typed name. The voice flags, team flags
// and group id are left alone, so SetTeamFlags can still compare against the old team flags
// afterwards. No team exists after this until GetOrCreateTeam is called again.
void TeamWnd::Clear() {
    SetActive(false);
    // Has to come before the loop, which deletes the team that ownTeam_ points to.
    if (ownTeam_)
        ownTeam_->ResetTitleColour();
    for (Team* t : teams_) {
        t->DeleteAllMembers();
        delete t;
    }
    teams_.clear();
    ownTeam_ = nullptr;
    ownMember_ = nullptr;
    selected_ = nullptr;
    firstTeam_ = nullptr;
    // During destruction only the teams and the pointers to them are dealt with; the child
    // controls are not used any more.
    if (closing_)
        return;
    if (requestList_)
        ListBox::DeleteAllRows(requestList_);
    if (nameField_)
        MLEdit::SetText(nameField_, "");
    RelayoutTeams();
}

// Effects for an unknown team or an empty slot are dropped without notice.
void TeamWnd::SetMemberEffects(int32_t team, uint8_t slot, const std::map<int32_t, double>& effects) {
    Team* t = FindTeam(team);
    if (TeamMember* m = t ? t->FindMemberBySlot(slot) : nullptr)
        m->SetEffects(effects);
}

void TeamWnd::RefreshEffectTooltips() {
    for (Team* t : teams_)
        for (TeamMember* m : t->Members())
            m->RefreshEffectTooltips();
}

void TeamWnd::SetMemberFlags(int32_t team, uint8_t slot, int32_t flags) {
    Team* t = FindTeam(team);
    TeamMember* m = t ? t->FindMemberBySlot(slot) : nullptr;
    if (!m)
        return;
    // Only a change of the mute bit on the player's own slot updates the voice display. With
    // ownVoice_ at 0x18, incoming flags 0x58 differ by 0x40 and pass; 0x1C differs only by the
    // leader bit and does not.
    if (m == ownMember_ && ((flags ^ ownVoice_) & kMemberMuted)) {
        if (TheTeamLinks().setVitalsVoice)
            TheTeamLinks().setVitalsVoice(flags);
        UpdateVoiceButton(flags);
        // Keeps the four voice bits only, so 0x5C is stored as 0x58. ownVoice_ is later sent back
        // as member flags, and a leader or looter bit must not travel with it.
        ownVoice_ = flags & (kMemberVoiceLoggedIn | kMemberVoiceInChannel | kMemberMuted | kMemberSpeaking);
    }
    if (flags & kMemberTeamLeader)
        t->SetLeaderByUID(m->GetUID());
    m->SetFlags(flags);
    UpdateControls();
}

// Returns the existing team unchanged if there is one; the flags and group id passed are stored
// only when a team is created. An index outside 0 to teamCount_ - 1 gives null.
Team* TeamWnd::GetOrCreateTeam(int32_t index, int32_t teamFlags, int32_t groupId) {
    if (index < 0 || index >= teamCount_)
        return nullptr;
    if (Team* t = FindTeam(index))
        return t;
    auto* t = new Team(index, teamsArea_);
    teams_.push_back(t);
    if (!firstTeam_)
        firstTeam_ = t;
    teamFlags_ = teamFlags;
    groupId_ = groupId;
    return t;
}

Team* TeamWnd::FindTeam(int32_t index) const {
    if (index < 0 || index >= teamCount_)
        return nullptr;
    // Teams are matched by their own index and not by position in the vector, because they are
    // stored in order of creation.
    for (Team* t : teams_)
        if (t->Index() == index)
            return t;
    return nullptr;
}

TeamMember* TeamWnd::FindMemberByUID(const UID& uid) const {
    for (Team* t : teams_)
        if (TeamMember* m = t->FindMemberByUID(uid))
            return m;
    return nullptr;
}

TeamMember* TeamWnd::FindMemberAt(int32_t x, int32_t y) const {
    for (Team* t : teams_)
        if (TeamMember* m = t->FindMemberAt(x, y))
            return m;
    return nullptr;
}

Team* TeamWnd::FindTeamOfMember(const TeamMember* member) const {
    for (Team* t : teams_)
        if (t->IndexOfMember(member) >= 0)
            return t;
    return nullptr;
}

// Takes absolute coordinates, like absX and absY. The right and bottom edges are exclusive: a
// panel at 100 with width 140 covers 100 to 239. Hidden panels are not hit.
Team* TeamWnd::FindTeamAt(int32_t x, int32_t y) const {
    for (Team* t : teams_) {
        const Glyph* p = t->Panel();
        if (p && Glyph::IsVisible(p) && x >= p->absX && y >= p->absY && x < p->absX + p->width &&
            y < p->absY + p->height)
            return t;
    }
    return nullptr;
}

// Moves the title highlight and the own-member pointers to the given place. The old title is reset
// first, while ownTeam_ still points to it. The index and slot are stored even if the team is
// missing, but ownTeam_ and ownMember_ are then null.
void TeamWnd::SetOwnSlot(int32_t team, uint8_t slot) {
    if (ownTeam_)
        ownTeam_->ResetTitleColour();
    ownTeamIndex_ = uint8_t(team);
    ownSlot_ = slot;
    ownTeam_ = FindTeam(team);
    if (!ownTeam_) {
        ownMember_ = nullptr;
        return;
    }
    ownTeam_->HighlightTitle();
    ownMember_ = ownTeam_->FindMemberBySlot(slot);
    if (ownMember_) {
        ownTeam_->SetOwnMember(ownMember_);
        // Voice flags gathered before the player had a slot are sent now. ownFlagsSent_ is set by
        // SetOwnVoiceFlag when it sends them, and cleared when the group disbands.
        if (!ownFlagsSent_)
            SendUpdateMemberFlags(ownSlot_, ownVoice_);
    }
}

// Changes the given bits and leaves the rest: with 0x18 stored, turning 0x80 on gives 0x98, and
// turning it off gives 0x18 again. The value and the icons are updated without a group too, but
// nothing is sent until there is an own member whose slot can be named.
void TeamWnd::SetOwnVoiceFlag(int32_t bits, bool on) {
    ownVoice_ = on ? (ownVoice_ | bits) : (ownVoice_ & ~bits);
    if (TheTeamLinks().setVitalsVoice)
        TheTeamLinks().setVitalsVoice(ownVoice_);
    UpdateVoiceButton(ownVoice_);
    if (ownMember_) {
        SendUpdateMemberFlags(ownSlot_, ownVoice_);
        ownFlagsSent_ = true;
    }
}

// Chooses the picture by precedence: muted or marked, then speaking, then in the channel, then
// merely logged in. The tooltip has no speaking case, so 0x98 shows "myvoicespeaking" with "Voice:
// In Channel". With neither the logged-in nor the in-channel bit the button is hidden.
void TeamWnd::UpdateVoiceButton(int32_t flags) {
    if (!(flags & (kMemberVoiceLoggedIn | kMemberVoiceInChannel))) {
        controls_ &= ~kCtlVoice;
    } else {
        const char* picture = flags & (kMemberMarked | kMemberMuted) ? "myvoicemuted"
                              : flags & kMemberSpeaking                ? "myvoicespeaking"
                              : flags & kMemberVoiceInChannel          ? "myvoice"
                                                                       : "myvoicein";
        if (voice_) {
            V3DMATLIB* skin = Glyph::GetSkin(voice_);
            Picture::SetPicture(voice_, skin ? V3D_MatLib_FindBitmap(skin, picture) : nullptr);
            // Holds the control at 14 x 14, whatever the size of the bitmap just set.
            Glyph::Resize(voice_, 14, 14);
            const char* tip = flags & (kMemberMarked | kMemberMuted) ? "Voice: Muted"
                              : flags & kMemberVoiceInChannel        ? "Voice: In Channel"
                                                                     : "Voice: Logged In";
            // The tooltip is created once and afterwards only gets new text, so repeated flag
            // changes do not pile up tooltip windows.
            if (Glyph::GetTooltip(voice_))
                SetTooltipText(voice_, tip);
            else
                CreateTooltip(tip, voice_, 0);
        }
        controls_ |= kCtlVoice;
    }
    UpdateControls();
}

// Handles three cases. A UID found in the group selects that panel; an unknown UID with a name
// becomes the invite target, with the name shown in the field; anything else clears both. Calling
// it with a null UID and an empty name is how the selection is reset.
void TeamWnd::SelectMember(const UID& uid, const char* name) {
    if (selected_)
        selected_->SetSelected(false);
    selected_ = uid.IsNull() ? nullptr : FindMemberByUID(uid);
    if (selected_)
        selected_->SetSelected(true);
    if (nameField_)
        MLEdit::SetText(nameField_, name ? name : "");
    if (name && name[0] && !selected_ && !uid.IsNull()) {
        if (Glyph* e = nameField_ ? MLEdit::GetEdit(nameField_) : nullptr)
            Edit::SetStyle(e, kInviteStyle);
        // The UID is kept beside the displayed name so that the invite is sent by UID. Typing a
        // letter in the field drops it again (see GM_CHARACTER in OnEvent).
        inviteTarget_ = uid;
    } else {
        inviteTarget_ = UID{};
    }
    UpdateControls();
}

// Passes an empty name, so picking a panel also empties the name field and forgets a pending
// invite target.
void TeamWnd::SelectMemberPanel(TeamMember* member) {
    if (member)
        SelectMember(member->GetUID(), "");
}

bool TeamWnd::UpdateMemberVitals(const UID& uid) {
    TeamMember* m = FindMemberByUID(uid);
    if (!m)
        return false;
    // A member may have been added before its character appeared, so an unbound one gets another
    // lookup here. The local player is left out because findCharacter never returns it.
    if (!m->GetActor() && !(uid == PlayerUid()) && TheTeamLinks().findCharacter) {
        if (Actor* a = TheTeamLinks().findCharacter(uid))
            m->BindActor(a);
    }
    m->CopyVitals();
    return true;
}

void TeamWnd::SetMemberMapInfo(const UID& uid, const char* name, int32_t county, float x, float y) {
    if (TeamMember* m = FindMemberByUID(uid))
        m->SetMapInfo(name, county, x, y);
}

// Flashes the member's panel and also the team panel that holds it.
void TeamWnd::FlashMember(const UID& uid, float seconds) {
    TeamMember* m = FindMemberByUID(uid);
    if (!m)
        return;
    m->SetFlash(seconds);
    if (Team* t = FindTeamOfMember(m))
        t->SetFlash(seconds);
}

// The message carries only the group id, and nothing is sent while the player has no member panel
// of its own.
void TeamWnd::QueryMemberPositions() {
    if (!ownMember_)
        return;
    if (PacketBuffer* c = Begin(318)) {
        LogPrintf(8, "Submit Team Member Query: %d", groupId_);
        c->WriteInt32(groupId_);
        End(c);
    }
}

// ---- Requests -----------------------------------------------------------------------------------------------------

int32_t TeamWnd::FindRequestRow(int32_t teamId) const {
    // Each row carries its team id in user value A, written by AddInvitation. Returns -1 when
    // there is no such row or no list.
    const int32_t n = requestList_ ? ListBox::GetRowCount(requestList_) : 0;
    for (int32_t i = 0; i < n; ++i)
        if (Glyph* row = ListBox::GetRow(requestList_, i); row && int32_t(Glyph::GetUserA(row)) == teamId)
            return i;
    return -1;
}

// Returns copies of the row contents, so callers can change the cells while they go through the
// result, as UpdateInvitationRows does.
std::vector<TeamWnd::RequestRow> TeamWnd::RequestRows() const {
    std::vector<RequestRow> out;
    const int32_t n = requestList_ ? ListBox::GetRowCount(requestList_) : 0;
    for (int32_t i = 0; i < n; ++i) {
        Glyph* row = ListBox::GetRow(requestList_, i);
        Glyph* name = ListBox::GetCell(requestList_, 0, i);
        Glyph* count = ListBox::GetCell(requestList_, 1, i);
        Glyph* tip = name ? Glyph::GetTooltip(name) : nullptr;
        (void)tip;
        RequestRow r{int32_t(Glyph::GetUserA(row)), uint8_t(Glyph::GetUserB(row)),
                     name ? String::GetText(name) : "", count ? String::GetText(count) : "", ""};
        // The text comes from the string kept in user value C by SetCellTooltip, not from the
        // tooltip window.
        if (auto* text = static_cast<std::string*>(name ? Glyph::GetUserC(name) : nullptr))
            r.tooltip = *text;
        out.push_back(std::move(r));
    }
    return out;
}

int32_t TeamWnd::SelectedRequest() const {
    return requestList_ ? ListBox::GetSelectedIndex(requestList_) : -1;
}

namespace {

// The new cell has no parent yet. Until ListBox::AddRow takes it, the caller has to free it.
Glyph* RequestCell(const char* text) {
    Glyph* s = String::CreateWithText(text);
    if (s) {
        int32_t r = 255, g = 255, b = 255, a = 255;
        WindowService::PaletteColor(kRequestColour, &r, &g, &b, &a);
        String::SetColor(s, r, g, b, a);
    }
    return s;
}

// The name cell keeps its tooltip text (user value C) so the members' list can be read back.
int32_t NameCellHandler(Glyph* glyph, GlyphMessage* m) {
    if (m->code == GM_FREE_GLYPH || m->code == GM_DESTROYING) {
        delete static_cast<std::string*>(Glyph::GetUserC(glyph));
        // Cleared after the delete because both messages lead here: if the second one arrives for
        // the same cell, it deletes null, which does nothing.
        Glyph::SetUserC(glyph, nullptr);
        // The tooltip window goes with its cell (tooltips are not freed with their owner).
        if (Glyph* tip = Glyph::GetTooltip(glyph))
            Glyph::Free(tip);
    }
    return GlyphClass::CallHandler(glyph->classId, glyph, m);
}

// The first call allocates the kept string and installs the handler that frees it; later calls
// reuse both. A null cell is ignored, which lets UpdateInvitationRow pass its cell unchecked. User
// value C of such a cell is therefore taken.
void SetCellTooltip(Glyph* cell, const std::string& text) {
    if (!cell)
        return;
    auto* kept = static_cast<std::string*>(Glyph::GetUserC(cell));
    if (!kept) {
        kept = new std::string;
        Glyph::SetUserC(cell, kept);
        Glyph::SetHandlerOverride(cell, NameCellHandler);
    }
    *kept = text;
    if (Glyph::GetTooltip(cell))
        SetTooltipText(cell, text.c_str());
    else
        CreateTooltip(text.c_str(), cell, 0);
}

}  // namespace

// Shows a request in the list, adding a row or resetting the member count of the team's existing
// row to "0". With the reject option on, a new request is declined and its row removed; with
// auto-join on, it goes straight to AnswerInvitation. Otherwise the two buttons are enabled.
void TeamWnd::AddInvitation(int32_t teamId, const char* leader, uint8_t index) {
    if (!leader || !leader[0] || !requestList_)
        return;
    const bool reject = Option(TheTeamLinks().rejectInvites);
    // While invites are auto-declined, the window neither opens nor restores itself, so the player
    // is not disturbed.
    if (!GameWindow::IsVisible(this) && !reject)
        Show(true, true);
    if (glyph && Wnd::IsMinimized(glyph) && !reject)
        ToggleMinimized();
    const int32_t existing = FindRequestRow(teamId);
    if (existing >= 0) {
        if (Glyph* count = ListBox::GetCell(requestList_, 1, existing))
            String::SetText(count, "0");
    } else {
        Glyph* name = RequestCell(leader);
        Glyph* count = RequestCell("0");
        Glyph* row = name && count ? ListBox::AddRow(requestList_, {name, count}) : nullptr;
        if (!row) {
            // If the row could not be made, only cells without a parent are freed here; one with a
            // parent is left to its owner. The array may hold a null when creating a cell failed.
            for (Glyph* g : {name, count})
                if (g && !g->parent)
                    Glyph::Free(g);
            return;
        }
        Glyph::SetUserA(row, teamId);
        Glyph::SetUserB(row, index);
        char tip[192];
        std::snprintf(tip, sizeof tip, " Members: \n %s ", leader);
        SetCellTooltip(name, tip);
        // The first request is selected at once, since AnswerInvitation works on the selected row
        // and does nothing without one.
        if (ListBox::GetRowCount(requestList_) == 1)
            ListBox::SetRowSelectedQuiet(requestList_, 0, 1);
        if (reject) {
            char line[192];
            std::snprintf(line, sizeof line, "%s sent you a team invite, but it was auto-declined.", leader);
            ChatLine(line, kTeamChatKind);
            if (PacketBuffer* c = Begin(2155)) {
                LogPrintf(8, "Team Accept: %d\n", teamId);
                c->WriteInt32(teamId);
                // A 0 byte after the team id declines. AnswerInvitation sends the same message
                // with 1 for accept.
                c->WriteUInt8(0);
                End(c);
            }
            ListBox::DeleteRowGlyph(requestList_, row);
            RelayoutTeams();
            return;
        }
        PlaySound("team_invitation");
    }
    if (Option(TheTeamLinks().autoJoin))
        AnswerInvitation(true);
    else
        controls_ |= kCtlAccept | kCtlDecline;
    // The request panel's height depends on the number of rows, so the layout has to follow every
    // change to the list.
    RelayoutTeams();
}

// Deletes at most one row, searching from the end. A team id of 0 matches any row, so it removes
// the last one.
void TeamWnd::RemoveInvitation(int32_t teamId) {
    const int32_t n = requestList_ ? ListBox::GetRowCount(requestList_) : 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        Glyph* row = ListBox::GetRow(requestList_, i);
        if (teamId == 0 || int32_t(Glyph::GetUserA(row)) == teamId) {
            ListBox::DeleteRow(requestList_, i);
            return;
        }
    }
}

// Rebuilds a request row from the members now in team 0: names for the tooltip, the leader's name
// for the first column and the head count for the second. Members in slots 0 and 2 named A and B
// give "Members \nA\nB\n" and "2". Without a flagged leader the old name stays; without a team 0
// the count is 0.
void TeamWnd::UpdateInvitationRow(int32_t teamId) {
    const int32_t row = FindRequestRow(teamId);
    Team* t = FindTeam(0);
    if (row < 0)
        return;
    std::string text = "Members \n";
    int32_t count = 0;
    const TeamMember* leader = nullptr;
    for (int32_t slot = 0; t && slot < TheGroupLimits().membersPerTeam; ++slot) {
        const TeamMember* m = t->FindMemberBySlot(uint8_t(slot));
        if (!m)
            continue;
        text += m->GetName();
        text += "\n";
        ++count;
        if (m->Flags() & kMemberTeamLeader)
            leader = m;
    }
    Glyph* name = ListBox::GetCell(requestList_, 0, row);
    if (leader && name)
        String::SetText(name, leader->GetName());
    SetCellTooltip(name, text);
    char number[16];
    std::snprintf(number, sizeof number, "%d", count);
    if (Glyph* c = ListBox::GetCell(requestList_, 1, row))
        String::SetText(c, number);
}

void TeamWnd::UpdateInvitationRows() {
    for (const RequestRow& r : RequestRows())
        UpdateInvitationRow(r.teamId);
}

// Puts a member of the inviting team into the first free slot of team 0, so that the request row
// can list it. Nothing is added if the request is unknown, the name is empty or the slots are
// full. It uses CreateMember directly, so the "team_add" sound of AddMember is not played.
void TeamWnd::AddInvitingMember(int32_t teamId, const UID& uid, const char* name) {
    Team* t = GetOrCreateTeam(0, 0, 0);
    if (t && FindRequestRow(teamId) >= 0 && name && name[0]) {
        for (int32_t slot = 0; slot < TheGroupLimits().membersPerTeam; ++slot) {
            if (!t->FindMemberBySlot(uint8_t(slot))) {
                t->CreateMember(uint8_t(slot), uid, name, 0, raid_);
                t->Relayout();
                break;
            }
        }
    }
    UpdateInvitationRow(teamId);
}

void TeamWnd::AnswerInvitation(bool accept) {
    const int32_t selected = SelectedRequest();
    if (selected < 0)
        return;
    Glyph* row = ListBox::GetRow(requestList_, selected);
    // The team id must be read before a declined row is deleted, because it is stored in the row
    // itself.
    const int32_t teamId = int32_t(Glyph::GetUserA(row));
    // Both buttons go off as soon as an answer is given; AddInvitation sets the bits again for a
    // further request.
    controls_ &= ~(kCtlAccept | kCtlDecline);
    // Only a declined request leaves the list here. An accepted one stays until RemoveInvitation
    // or Clear takes it out.
    if (!accept)
        ListBox::DeleteRow(requestList_, selected);
    UpdateControls();
    if (PacketBuffer* c = Begin(2155)) {
        LogPrintf(8, "Team Accept: %d\n", teamId);
        c->WriteInt32(teamId);
        c->WriteUInt8(accept ? 1 : 0);
        End(c);
    }
}

// ---- Invites and removals -----------------------------------------------------------------------------------------

int32_t TeamWnd::NameLength() const {
    return nameField_ ? MLEdit::GetTextLength(nameField_) : 0;
}

// Picks whom to invite, in this order: the UID given, the name given, the UID remembered by
// SelectMember, then the typed text if it has at least three characters. On success either outUid
// or outName is filled, never both, and SendInviteMessage tells them apart by the null UID. Names
// are cut to the smaller of size and 128 bytes, terminator included.
bool TeamWnd::ResolveInviteTarget(const UID& uid, const char* name, UID* outUid, char* outName, size_t size) {
    outName[0] = '\0';
    *outUid = UID{};
    if (!uid.IsNull()) {
        *outUid = uid;
        return true;
    }
    if (name && name[0]) {
        std::snprintf(outName, std::min<size_t>(size, 128), "%s", name);
        return true;
    }
    if (!inviteTarget_.IsNull()) {
        *outUid = inviteTarget_;
        return true;
    }
    if (NameLength() < 3)
        return false;
    MLEdit::GetText(nameField_, outName, int32_t(std::min<size_t>(size, 128)));
    return outName[0] != '\0';
}

// Writes an optional team index, then a kind byte: 1 followed by a name, or 0 followed by a UID. A
// negative teamIndex leaves the index byte out, as the team invite 2149 does. The name is used
// only when the UID is null.
void TeamWnd::SendInviteMessage(int32_t number, int32_t teamIndex, const UID& uid, const char* name) {
    PacketBuffer* c = Begin(number);
    if (!c)
        return;
    const char* what = number == 2149 ? "Team" : "Raid";
    if (teamIndex >= 0)
        c->WriteUInt8(uint8_t(teamIndex));
    if (uid.IsNull()) {
        LogPrintf(8, "%s Invite: '%s'", what, name);
        c->WriteUInt8(1);
        c->WriteString(name);
    } else {
        LogPrintf(8, "%s Invite: %d,%X", what, int32_t(uid.low), uid.high);
        c->WriteUInt8(0);
        WriteUid(c, uid);
    }
    End(c);
}

void TeamWnd::SendInvite(const UID& uid, const char* name) {
    UID target;
    char text[128];
    if (!ResolveInviteTarget(uid, name, &target, text, sizeof text))
        return;
    SendInviteMessage(2149, -1, target, text);
    PlaySound("team_invite");
    if (!ownTeam_ && !GameWindow::IsVisible(this))
        Show(true, true);
    // Empties the field and forgets the invite target, so that the next invite does not go to the
    // same character again.
    SelectMember(UID{}, "");
}

// Serves both for removing another member and for leaving, where the menu passes the player's own
// UID. A null UID sends nothing.
void TeamWnd::SendRemove(const UID& uid) {
    if (uid.IsNull())
        return;
    PacketBuffer* c = Begin(2150);
    if (!c)
        return;
    LogPrintf(8, "Team Remove: %d,%X\n", int32_t(uid.low), uid.high);
    WriteUid(c, uid);
    End(c);
}

void TeamWnd::ConvertToRaid() {
    // Takes the entry out of the context menu once it has been used. UpdateControls sets the bit
    // again while the conditions for a raid still hold.
    controls_ &= ~kCtlConvert;
    if (PacketBuffer* c = Begin(2311)) {
        LogPrintf(8, "Init Raid\n");
        End(c);
    }
}

void TeamWnd::SendUpdateTeamFlags(int32_t flags) {
    if (PacketBuffer* c = Begin(2151)) {
        LogPrintf(8, "SendUpdateTeamFlags: %#X\n", flags);
        c->WriteInt32(flags);
        End(c);
    }
}

void TeamWnd::SendUpdateMemberFlags(uint8_t slot, int32_t flags) {
    if (PacketBuffer* c = Begin(2153)) {
        LogPrintf(8, "SendUpdateMemberFlags: %d %#X", slot, flags);
        c->WriteUInt8(slot);
        c->WriteInt32(flags);
        End(c);
    }
}

// ---- Flags, controls, layout --------------------------------------------------------------------------------------

void TeamWnd::SetTeamFlags(int32_t groupId, int32_t flags) {
    // The XOR finds a change against the stored flags, which is why teamFlags_ may only be
    // overwritten at the end. A changed mark bit is copied to every member, and the members' other
    // flags stay as they are.
    if ((flags ^ teamFlags_) & kTeamMemberMark) {
        for (Team* t : teams_)
            for (TeamMember* m : t->Members())
                m->SetFlags(flags & kTeamMemberMark ? m->Flags() | kMemberMarked : m->Flags() & ~kMemberMarked);
    }
    if (flags & kTeamDisbanded) {
        ownFlagsSent_ = false;
        Clear();
        RemoveInvitation(groupId);
        Show(false, true);
    } else if ((flags ^ teamFlags_) & (kTeamRotatingLoot | kTeamFreeLoot | 0x10 | kTeamMasterLoot)) {
        // Reached only when a loot bit changed and the group was not disbanded. Going from 0x08 to
        // 0x20 prints "Looting set to Master Loot."
        const char* loot = LootName(flags);
        char line[96];
        std::snprintf(line, sizeof line, "Looting set to %s.", loot ? loot : "Rotating Loot");
        ChatLine(line, kTeamChatKind);
    }
    teamFlags_ = flags;
    RelayoutTeams();
}

// The teams come first: UpdateControls ends in LayoutControls, which stacks the panels by the
// heights set here.
void TeamWnd::RelayoutTeams() {
    for (Team* t : teams_)
        t->Relayout();
    UpdateControls();
}

// Works out the control bits from the player's relation, the size of team 0 and the length of the
// typed name, then shows, enables and places the controls. Call it after a change to any of these.
void TeamWnd::UpdateControls() {
    const bool longName = NameLength() >= 3;
    // Only these bits start again from zero. The voice, accept and decline bits belong to
    // UpdateVoiceButton, AddInvitation and AnswerInvitation, and must survive this call.
    controls_ &= ~(kCtlInvite | kCtlName | kCtlRequests | kCtlConvert10 | kCtlInviteEnabled);
    const int32_t relation = PlayerRelation();
    const int32_t per = TheGroupLimits().membersPerTeam;
    Team* team0 = FindTeam(0);
    switch (relation) {
        case kRelationNone: {
            // Waiting requests take the place of the invite controls, so a player without a group
            // sees one or the other.
            const bool rows = requestList_ && ListBox::GetRowCount(requestList_) > 0;
            if (rows) {
                controls_ |= kCtlRequests;
            } else if (!team0 || team0->CountMembers() < per) {
                controls_ |= kCtlInvite | kCtlName;
                if (longName)
                    controls_ |= kCtlInviteEnabled;
            }
            break;
        }
        case kRelationTeamLeader:
            if (team0) {
                // Absent members do not count towards a raid: three members with two absent leave
                // one, and the conversion is not offered.
                if (team0->CountMembers() - team0->CountAbsent() >= 2)
                    controls_ |= kCtlConvert | kCtlConvert10;
                // In a full team the name field disappears, while the invite button stays visible
                // but disabled, as its bit is set below regardless of the size.
                if (team0->CountMembers() < per) {
                    controls_ |= kCtlName;
                    if (longName)
                        controls_ |= kCtlInviteEnabled;
                }
                controls_ |= kCtlLeader100 | kCtlInvite;
            }
            break;
        case kRelationRaidLeader:
            controls_ |= kCtlInvite | kCtlName;
            if (longName)
                controls_ |= kCtlInviteEnabled;
            break;
        default:
            break;
    }
    // Applied after the relation has been handled, so that a locked team overrides whatever the
    // switch turned on. This also hides the voice button.
    if (teamFlags_ & kTeamLocked)
        controls_ &= ~(kCtlInvite | kCtlName | kCtlVoice | kCtlConvert10 | kCtlInviteEnabled | kCtlLeader100 |
                       kCtlConvert);
    ShowAndEnableControls(relation == kRelationTeamLeader || relation == kRelationNone);
    LayoutControls(false);
}

// Visibility and usability are separate. The invite button, for instance, is already shown but
// stays disabled until the name has three characters.
void TeamWnd::ShowAndEnableControls(bool nameEnabled) {
    if (invite_) {
        Glyph::Show(invite_, controls_ & kCtlInvite ? 1 : 0);
        SetControlEnabled(0, invite_, (controls_ & kCtlInviteEnabled) != 0, 0, false, nullptr);
    }
    if (nameField_) {
        Glyph::Show(nameField_, controls_ & kCtlName ? 1 : 0);
        Glyph::Enable(nameField_, nameEnabled ? 1 : 0);
    }
    if (requestPanel_)
        Glyph::Show(requestPanel_, controls_ & kCtlRequests ? 1 : 0);
    if (voice_)
        Glyph::Show(voice_, controls_ & kCtlVoice ? 1 : 0);
    if (accept_)
        SetControlEnabled(0, accept_, (controls_ & kCtlAccept) != 0, 0, false, nullptr);
    if (decline_)
        SetControlEnabled(0, decline_, (controls_ & kCtlDecline) != 0, 0, false, nullptr);
}

// Places the team panels, stacked or in a row, then the block for inviting or for requests, then
// the voice button, and fits the frame to the result. It relies on controls_ being up to date and
// on the panels having their final sizes.
void TeamWnd::LayoutControls(bool teamsSideBySide) {
    if (!client || !teamsArea_)
        return;
    int32_t w = 0, h = 0, x = 0;
    for (Team* t : teams_) {
        Glyph* p = t->Panel();
        if (!p)
            continue;
        if (teamsSideBySide) {
            Glyph::Move(p, x, 0);
            x += p->width + 4;
            // Leaves out the gap after the last panel: two panels of 140 stand at 0 and 144, and
            // the width is 284.
            w = x - 4;
        } else {
            Glyph::Move(p, 0, h);
            w = std::max(w, p->width);
        }
        h = teamsSideBySide ? std::max(h, p->height) : h + p->height;
    }
    w = std::max(w, kClientWidth);
    Glyph::Resize(teamsArea_, w, std::max(h, 1));
    int32_t y = h;
    if (controls_ & (kCtlName | kCtlInvite)) {
        if (nameField_ && (controls_ & kCtlName)) {
            Glyph::Move(nameField_, 4, y + 4);
            Glyph::Resize(nameField_, kClientWidth - 4, 20);
        }
        if (invite_)
            Glyph::Move(invite_, (controls_ & kCtlName) ? kClientWidth - 52 : 4, y + 28);
        // The block is 52 high: the field starts at 4, the button at 28, and the button's 20 leave
        // 4 below it.
        y += 52;
    } else if (controls_ & kCtlRequests) {
        // An empty list still gets the height of one row. With three rows the list is 20 + 60 = 80
        // high, the buttons stand at 18 + 80 + 4 = 102, and the panel is 126 high.
        const int32_t rows = std::max(ListBox::GetRowCount(requestList_), 1);
        const int32_t listHeight = 20 + rows * kRowHeight;
        Glyph::Move(requestPanel_, 0, y);
        Glyph::Resize(requestList_, kClientWidth, listHeight);
        const int32_t buttonsY = 18 + listHeight + 4;
        // Centres the two buttons with a gap of 6: (148 - 126) / 2 = 11, so Decline starts at 77.
        const int32_t left = (kClientWidth - (2 * kButtonWidth + 6)) / 2;
        Glyph::Move(accept_, left, buttonsY);
        Glyph::Move(decline_, left + kButtonWidth + 6, buttonsY);
        Glyph::Resize(requestPanel_, kClientWidth, buttonsY + kButtonHeight + 4);
        y += requestPanel_->height;
    }
    if (voice_ && (controls_ & kCtlVoice))
        Glyph::Move(voice_, w - 16, y + 2), y += 16;
    // A minimized frame keeps its size; otherwise this layout would open it again.
    if (glyph && !Wnd::IsMinimized(glyph))
        Frame::SetClientSize(glyph, w, std::max(y, 20));
    ClampToScreen(this, -1, -1, false);
}

// ---- Menus --------------------------------------------------------------------------------------------------------

void TeamWnd::ShowMenu(int32_t kind, TeamMember* member, const std::vector<MenuItem>& items, int32_t x, int32_t y) {
    Glyph* menu = OpenPopupMenu(kind, 0);
    if (!menu)
        return;
    // The menu remembers its member by UID and not by pointer, so a panel deleted while the menu
    // is open leaves nothing dangling. Without a member the UID is null.
    team_local::SetMenuMember(member ? member->GetUID() : UID{});
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        // Command 0 marks an entry without text, which the item lists use between groups of
        // commands.
        Glyph* text = it->command ? String::CreateWithText(it->text) : nullptr;
        uint32_t flags = 0;
        if (it->ticked)
            flags |= POPUP_ITEM_CHECKED;
        if (it->disabled)
            flags |= POPUP_ITEM_DISABLED;
        AddPopupMenuItem(text, it->command, flags, nullptr);
    }
    ShowPopupMenu(x, y, glyph);
    team_local::RecordMenu(kind, items);
}

// Builds the menu from the player's relation. Each group member gets the loot modes and Leave, but
// the loot modes are enabled only for a team leader in an unlocked team; the member commands are
// added for the leader alone. Returns false without opening anything if the player has no group or
// the member clicked is absent, and the caller then handles the click normally.
bool TeamWnd::OpenContextMenu(Team*, TeamMember* member, int32_t x, int32_t y) {
    const int32_t relation = PlayerRelation();
    if (relation == kRelationNone || (member && (member->Flags() & kMemberAbsent)))
        return false;
    const bool locked = (teamFlags_ & kTeamLocked) != 0;
    const bool leader = relation == kRelationTeamLeader;
    const bool lootOff = !leader || locked;
    std::vector<MenuItem> items = {
        {" Master Loot ", kCmdMaster, (teamFlags_ & kTeamMasterLoot) != 0, lootOff},
        {" Rotating Loot ", kCmdRotating, (teamFlags_ & kTeamRotatingLoot) != 0, lootOff},
        {" Free Loot ", kCmdFree, (teamFlags_ & kTeamFreeLoot) != 0, lootOff},
        {"", 0, false, false},
        {" Leave Team ", kCmdLeave, false, locked},
    };
    if (leader) {
        if (member) {
            items.push_back({"", 0, false, false});
            // The mute entry appears only while the player is logged in to voice, and is disabled
            // unless the member is in the voice channel.
            if (Option(TheTeamLinks().voiceLoggedIn))
                items.push_back({member->Flags() & kMemberMuted ? " Unmute " : " Mute ", kCmdMute, false,
                                 !(member->Flags() & kMemberVoiceInChannel)});
            items.push_back({" Make Looter ", kCmdMakeLooter, false, !(teamFlags_ & kTeamMasterLoot) || locked});
            // The leader's own panel gets neither of these two entries.
            if (!(member->GetUID() == PlayerUid())) {
                items.push_back({" Make Leader ", kCmdMakeLeader, false, false});
                items.push_back({" Remove from Team ", kCmdRemove, false, locked});
            }
        }
        if (controls_ & kCtlConvert) {
            items.push_back({"", 0, false, false});
            items.push_back({" Convert to Raid ", kCmdConvert, false, locked});
        }
    }
    ShowMenu(kTeamMenu, member, items, x, y);
    return true;
}

// Returns -1 for a command that is not a loot mode, because 0 is a valid result: it stands for no
// loot mode and must still be sent.
int32_t TeamWnd::LootFlags(int32_t command) {
    switch (command) {
        case kCmdNoLoot:
            return 0;
        case kCmdRotating:
            return kTeamRotatingLoot;
        case kCmdFree:
            return kTeamFreeLoot;
        case kCmdMaster:
            return kTeamMasterLoot;
        default:
            return -1;
    }
}

void TeamWnd::OnMenuCommand(TeamMember* member, int32_t command) {
    switch (command) {
        case kCmdRemove:
            if (member)
                SendRemove(member->GetUID());
            break;
        case kCmdConvert:
            ConvertToRaid();
            break;
        case kCmdLeave:
            SendRemove(PlayerUid());
            break;
        case kCmdMute:
            // Mute sends the member's whole flag set with one bit flipped, so 0x18 becomes 0x58
            // and back. Make Leader and Make Looter below send only their single bit.
            if (member)
                SendUpdateMemberFlags(member->Slot(), member->Flags() ^ kMemberMuted);
            break;
        case kCmdMakeLeader:
            if (member)
                SendUpdateMemberFlags(member->Slot(), kMemberTeamLeader);
            break;
        case kCmdMakeLooter:
            if (member)
                SendUpdateMemberFlags(member->Slot(), kMemberLooter);
            break;
        default:
            if (const int32_t flags = LootFlags(command); flags >= 0)
                SendUpdateTeamFlags(flags);
            break;
    }
}

// ---- Events -------------------------------------------------------------------------------------------------------

int32_t TeamWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    // The meaning of args[1] depends on the message: a glyph for the edit, submit and click cases,
    // an x coordinate for the mouse buttons. source must therefore be used only in the former.
    Glyph* source = args ? ArgGlyph(args[1]) : nullptr;
    switch (message) {
        case GM_CHARACTER:
            // A typed letter means the player is writing another name, so the remembered UID must
            // go; ResolveInviteTarget would otherwise prefer it to the text. The mask keeps the
            // value within the range isalpha accepts.
            if (args && std::isalpha(int(args[2]) & 0xFF))
                inviteTarget_ = UID{};
            break;
        case GM_BUTTON_DOWN:
            if (args && args[1 + kMessageButtonArg] == 1) {
                if (TeamMember* m = FindMemberAt(int32_t(args[1]), int32_t(args[2])))
                    SelectMemberPanel(m);
            }
            break;
        case GM_BUTTON_UP:
            if (args && args[1 + kMessageButtonArg] == kRightButton) {
                // The click counts as handled only if a menu opened. Otherwise it goes on to the
                // base window, as a left click does even after selecting a member.
                const int32_t x = int32_t(args[1]), y = int32_t(args[2]);
                if (OpenContextMenu(FindTeamAt(x, y), FindMemberAt(x, y), x, y))
                    return 1;
            }
            break;
        case GM_EDITED:
            // The event comes from a glyph inside the name field, so the test is for a descendant
            // and not for the field itself.
            if (nameField_ && Glyph::IsDescendantOf(source, nameField_)) {
                UpdateControls();
                return 1;
            }
            break;
        case GM_SUBMIT:
            if (nameField_ && Glyph::IsDescendantOf(source, nameField_)) {
                // With neither UID nor name given, SendInvite takes the remembered target or else
                // the typed text. The Invite button does the same.
                SendInvite(UID{}, nullptr);
                return 1;
            }
            break;
        case GM_CLICKED:
            if (source && source == invite_) {
                SendInvite(UID{}, nullptr);
                return 1;
            }
            if (source && (source == accept_ || source == decline_)) {
                AnswerInvitation(source == accept_);
                return 1;
            }
            break;
        default:
            break;
    }
    return GameWindow::OnEvent(g, message, args);
}
