// The raid window: teams side by side, member drags between them, raid invitations and questions, raid menus and the
// raid requests.
#include <algorithm>
#include <cstdio>

#include "core/log.h"
#include "game/entities/actor.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/confirm_dialog.h"
#include "net/packet_buffer.h"
#include "ui/request_senders.h"
#include "ui/social/team_local.h"
#include "ui/social/team_wnd.h"

namespace {

// Keeps one raid window and the traffic around it. User actions (drops, menu commands, invites)
// become numbered request packets and leave the teams as they are; HandleSwap and HandleMove then
// rearrange the members and refresh the layout. Each yes/no question is stored under a serial
// number before its box opens, and the static callbacks use that serial to find the question
// again. The window registers itself in a file-level pointer, which callbacks and menu choices
// look up afresh because the window may have closed in the meantime.
RaidWnd* g_raid = nullptr;
// Kept as a UID and not as a member pointer, so a member who leaves while the menu is open is
// simply not found when the choice is made.
UID g_menuMember;

// Moves go only into a team of fewer than this many members, whatever the team size.
constexpr int32_t kMoveLimit = 8;

}  // namespace

using namespace team_local;

RaidWnd* TheRaidWnd() {
    return g_raid;
}

// Searches the raid window first, then the team window, comparing panel pointers. Returns null
// when neither window exists or no member owns the panel, so callers must test the result.
TeamMember* MemberOfPanel(Glyph* panel) {
    TeamWnd* windows[2] = {TheRaidWnd(), TheTeamWnd()};
    for (TeamWnd* w : windows)
        if (w)
            for (Team* t : w->Teams())
                for (TeamMember* m : t->Members())
                    if (m->Panel() == panel)
                        return m;
    return nullptr;
}

namespace team_local {

void SetMenuMember(const UID& uid) {
    g_menuMember = uid;
}

UID MenuMember() {
    return g_menuMember;
}

MenuRecord& LastMenu() {
    static MenuRecord record;
    return record;
}

// Returns 1 when the raid window took the message and 0 otherwise. For a window that is not a raid
// window the cast gives null, and every case then answers 0.
int32_t RaidPanelInput(TeamWnd* window, Glyph* panel, GlyphMessage* m) {
    auto* raid = dynamic_cast<RaidWnd*>(window);
    switch (m->code) {
        case GM_DRAG_MAY_BEGIN:
            // Only the raid window's members are dragged (between its teams).
            return raid && MemberOfPanel(ArgGlyph(m->args[0])) ? 1 : 0;
        case GM_MAY_DROP:
            if (!raid)
                return 0;
            // The swap or move request goes out here, while the drop is still being asked about;
            // the GM_DROPPED case below only clears the highlight. The dragged panel is in
            // args[0], the drop point in args[3] and args[4].
            raid->DropMember(MemberOfPanel(ArgGlyph(m->args[0])), int32_t(m->args[3]), int32_t(m->args[4]));
            raid->SetDropTarget(nullptr, nullptr);
            return 1;
        case GM_DROPPED:
        case GM_DRAG_ABORTED:
            if (raid)
                raid->SetDropTarget(nullptr, nullptr);
            return raid ? 1 : 0;
        default:
            (void)panel;
            return 0;
    }
}

}  // namespace team_local

RaidWnd::RaidWnd() {
    raid_ = true;
    teamCount_ = TheGroupLimits().teamsPerRaid;
    // The window constructed last becomes the one TheRaidWnd returns, which is why the destructor
    // compares before it resets the pointer.
    g_raid = this;
}

RaidWnd::~RaidWnd() {
    closing_ = true;
    RaidWnd::Clear();
    // An open question's answer finds no raid window and is dropped.
    if (g_raid == this)
        g_raid = nullptr;
}

bool RaidWnd::Build(Glyph* parent, const WindowPlacement* placement) {
    if (!BuildWindow(parent, placement, kRaidId, "Raid"))
        return false;
    // Covers the teams that exist by now; teams created later get their header in GetOrCreateTeam.
    for (Team* t : teams_)
        t->ShowHeader(true, true);
    UpdateControls();
    return true;
}

void RaidWnd::GetTitle(char* buffer, int32_t size) {
    if (buffer && size > 0)
        std::snprintf(buffer, size_t(size), "%s", "Raid");
}

// One answer shared by all questions. It is reliable only right after OnQuestionAnswered has
// stored the button, so the callbacks store it and read it within the same call.
int32_t& RaidWnd::QuestionAnswer() {
    static int32_t answer = 0;
    return answer;
}

void RaidWnd::OnQuestionAnswered(void*, Glyph*, uint32_t button, intptr_t) {
    QuestionAnswer() = int32_t(button);
}

// ---- Members ------------------------------------------------------------------------------------------------------

TeamMember* RaidWnd::AddMySlot(int32_t team, uint8_t slot, int32_t flags) {
    TeamMember* m = TeamWnd::AddMySlot(team, slot, flags);
    if (!m) {
        LogPrintf(3, "RaidWnd::AddMySlot Error: (Team:%d, Slot:%d, Flags:%#X)", team, slot, flags);
        return nullptr;
    }
    m->SetRaidMember(true);
    SetOwnSlot(team, slot);
    m->SetFlags(flags);
    return m;
}

// Lets the base class create the member, then adds the raid side: the raid mark, the own slot when
// the UID is the player's, and the flags. Returns null after logging if the base class refuses.
TeamMember* RaidWnd::AddMember(int32_t team, uint8_t slot, const UID& uid, const char* name, int32_t flags) {
    TeamMember* m = TeamWnd::AddMember(team, slot, uid, name, flags);
    if (!m) {
        LogPrintf(3, "RaidWnd::AddMember Error: (Team:%d, Slot:%d, Name:%s, Flags:%#X)", team, slot,
                  name ? name : "", flags);
        return nullptr;
    }
    m->SetRaidMember(true);
    if (uid == PlayerUid())
        SetOwnSlot(team, slot);
    m->SetFlags(flags);
    // A count of exactly 1 means this member is the first in the team, so the team is opened.
    // Later arrivals leave the collapsed state as it is.
    if (Team* t = FindTeam(team); t && t->CountMembers() == 1)
        t->SetCollapsed(false);
    return m;
}

// Forgets the player's own team and slot first if the member is the player, then hands the removal
// to the base class. 255 in the team index and slot means the player has no place.
bool RaidWnd::RemoveMember(TeamMember* member) {
    if (member && member == ownMember_) {
        if (ownTeam_)
            ownTeam_->ResetTitleColour();
        ownTeamIndex_ = ownSlot_ = 255;
        ownTeam_ = nullptr;
        ownMember_ = nullptr;
    }
    // Looked up before the removal, because afterwards the member no longer leads to its team, and
    // the team is still needed to collapse it once empty.
    Team* t = FindTeamOfMember(member);
    if (!TeamWnd::RemoveMember(member))
        return false;
    if (t && t->CountMembers() == 0)
        t->SetCollapsed(true);
    return true;
}

void RaidWnd::Clear() {
    // The highlight pointers are dropped without calling through them, so that a later
    // SetDropTarget does not reach into teams or members that the base class has cleared.
    hoveredMember_ = nullptr;
    hoveredTeam_ = nullptr;
    TeamWnd::Clear();
    // Switches off the low ten control bits and leaves any higher ones untouched.
    controls_ &= ~0x3FF;
    SetActive(false);
}

Team* RaidWnd::GetOrCreateTeam(int32_t index, int32_t teamFlags, int32_t groupId) {
    // Must be asked before the base call, which creates the team if it is missing. Only a new team
    // is given a header and collapsed; an existing one keeps the state it has.
    const bool existed = FindTeam(index) != nullptr;
    Team* t = TeamWnd::GetOrCreateTeam(index, teamFlags, groupId);
    if (t && !existed) {
        t->ShowHeader(true, true);
        t->SetCollapsed(true);
    }
    return t;
}

// Returns the index of the first team with no members at all, or -1. A team with one member and
// several open slots does not count as free.
int32_t RaidWnd::FindFreeTeam() const {
    for (Team* t : teams_)
        if (t->CountMembers() == 0)
            return t->Index();
    return -1;
}

// The selected team is where SendInvite places the invited player, and it also decides which
// controls UpdateControls switches on. Null is allowed and clears the selection; selecting the
// same team again skips the relayout.
void RaidWnd::SelectTeam(Team* team) {
    if (team == firstTeam_)
        return;
    firstTeam_ = team;
    RelayoutTeams();
}

// Turns the old highlight off before the new one on, so at most one team and one member are lit,
// and passing the same target again leaves it lit. Two nulls just clear it.
void RaidWnd::SetDropTarget(Team* team, TeamMember* member) {
    if (hoveredTeam_)
        hoveredTeam_->SetDropHighlight(false);
    if (hoveredMember_)
        hoveredMember_->SetDropTarget(false);
    hoveredTeam_ = team;
    hoveredMember_ = member;
    if (team)
        team->SetDropHighlight(true);
    if (member)
        member->SetDropTarget(true);
}

void RaidWnd::RelayoutTeams() {
    for (Team* t : teams_)
        t->Relayout();
    UpdateControls();
}

// Rebuilds the control bits from the player's relation, the typed name, the selected team and the
// lock, then applies them. Call it after a change to any of these.
void RaidWnd::UpdateControls() {
    // With a two-letter name a raid leader gets kCtlInvite but not kCtlInviteEnabled; the third
    // letter adds it.
    const bool longName = NameLength() >= 3;
    controls_ &= ~(kCtlInvite | kCtlName | kCtlRequests | kCtlConvert10 | kCtlInviteEnabled);
    const int32_t relation = PlayerRelation();
    if (relation == kRelationRaidLeader) {
        controls_ |= kCtlInvite;
        if (longName)
            controls_ |= kCtlInviteEnabled;
        Team* selected = firstTeam_;
        if (selected && !selected->Collapsed() && selected->CountMembers() < TheGroupLimits().membersPerTeam)
            controls_ |= kCtlLeader100 | kCtlName;
    }
    // Tested last so that a locked raid overrides whatever the leader's branch has just switched
    // on.
    if (teamFlags_ & kTeamLocked)
        controls_ &= ~(kCtlInvite | kCtlName | kCtlVoice | kCtlConvert10 | kCtlInviteEnabled | kCtlLeader100 |
                       kCtlConvert);
    ShowAndEnableControls(relation == kRelationRaidLeader || relation == kRelationNone);
    LayoutControls(true);
}

// ---- Drag and drop ------------------------------------------------------------------------------------------------

void RaidWnd::DropMember(TeamMember* dragged, int32_t x, int32_t y) {
    if (!dragged)
        return;
    // A member under the pointer wins over the team around it: dropping on a member asks for a
    // swap, dropping elsewhere in a team asks for a move.
    if (TeamMember* target = FindMemberAt(x, y)) {
        SendSwapMembers(dragged, target);
        return;
    }
    if (Team* team = FindTeamAt(x, y))
        SendMoveMember(dragged, team);
}

void RaidWnd::SendMoveMember(TeamMember* member, Team* destination) {
    Team* source = FindTeamOfMember(member);
    // Nothing is sent for a drop within the member's own team or into a team that already has
    // kMoveLimit members. With seven members there the request still goes out.
    if (!member || !destination || !source || source->Index() == destination->Index() ||
        destination->CountMembers() >= kMoveLimit)
        return;
    // The request names the source team and slot but only the destination team. The slot is first
    // known in HandleMove, which receives it as dstSlot.
    PacketBuffer* c = Begin(2309);
    if (!c)
        return;
    LogPrintf(8, "Sending RaidWnd->SendMoveMember() SrcIndex %d, SrcSlot %d, DstIndex %d", source->Index(),
              member->Slot(), destination->Index());
    c->WriteUInt8(uint8_t(source->Index()));
    c->WriteUInt8(member->Slot());
    c->WriteUInt8(uint8_t(destination->Index()));
    End(c);
}

void RaidWnd::SendSwapMembers(TeamMember* a, TeamMember* b) {
    Team* ta = FindTeamOfMember(a);
    Team* tb = FindTeamOfMember(b);
    // Two members of the same team may be swapped; only dropping a member on itself is ruled out.
    if (!a || !b || a == b || !ta || !tb)
        return;
    PacketBuffer* c = Begin(2308);
    if (!c)
        return;
    LogPrintf(8, "Sending RaidWnd->SendSwapMembers() SrcIndex %d, SrcSlot %d, DstIndex %d, DstSlot %d", ta->Index(),
              a->Slot(), tb->Index(), b->Slot());
    c->WriteUInt8(uint8_t(ta->Index()));
    c->WriteUInt8(a->Slot());
    c->WriteUInt8(uint8_t(tb->Index()));
    c->WriteUInt8(b->Slot());
    End(c);
}

// Exchanges two members in both slot number and list position. Does nothing if either slot is
// empty, so a swap cannot serve as a move.
void RaidWnd::HandleSwap(uint8_t srcTeam, uint8_t srcSlot, uint8_t dstTeam, uint8_t dstSlot) {
    if (srcTeam == dstTeam && srcSlot == dstSlot)
        return;
    Team* ts = FindTeam(srcTeam);
    Team* td = FindTeam(dstTeam);
    TeamMember* a = ts ? ts->FindMemberBySlot(srcSlot) : nullptr;
    TeamMember* b = td ? td->FindMemberBySlot(dstSlot) : nullptr;
    if (!a || !b)
        return;
    // Positions and ownership are read before the detaching, which shifts the lists. Within one
    // team with a at 1 and b at 3, both are taken out, b goes in at 1 and then a at 3, restoring
    // the old length and order around them.
    const int32_t posA = ts->IndexOfMember(a), posB = td->IndexOfMember(b);
    const bool ownA = a == ownMember_, ownB = b == ownMember_;
    ts->DetachMember(a);
    td->DetachMember(b);
    // Lower position first, so the second insert lands where the other member stood.
    if (posA <= posB) {
        ts->InsertMemberAt(srcSlot, posA, b);
        td->InsertMemberAt(dstSlot, posB, a);
    } else {
        td->InsertMemberAt(dstSlot, posB, a);
        ts->InsertMemberAt(srcSlot, posA, b);
    }
    // Each member takes over the other's slot, so if the player was a, the own slot is now the
    // destination, and if the player was b, it is the source.
    if (ownA)
        SetOwnSlot(dstTeam, dstSlot);
    else if (ownB)
        SetOwnSlot(srcTeam, srcSlot);
    RelayoutTeams();
}

void RaidWnd::HandleMove(uint8_t srcTeam, uint8_t srcSlot, uint8_t dstTeam, uint8_t dstSlot) {
    Team* ts = FindTeam(srcTeam);
    Team* td = FindTeam(dstTeam);
    TeamMember* m = ts ? ts->FindMemberBySlot(srcSlot) : nullptr;
    // The destination slot must be empty and below the team size; with five members per team,
    // slots 0 to 4 pass. All checks come before the detaching, so a refused move leaves the member
    // where it was.
    if (!ts || !td || !m || td->FindMemberBySlot(dstSlot) || dstSlot >= TheGroupLimits().membersPerTeam)
        return;
    const bool own = m == ownMember_;
    ts->DetachMember(m);
    td->AttachMember(dstSlot, m);
    if (own)
        SetOwnSlot(dstTeam, dstSlot);
    // Keeps the rule that AddMember and RemoveMember also follow: a team that empties collapses,
    // and one that receives its first member opens.
    if (ts->CountMembers() == 0)
        ts->SetCollapsed(true);
    if (td->CountMembers() == 1)
        td->SetCollapsed(false);
    RelayoutTeams();
}

// ---- Invitations and questions ------------------------------------------------------------------------------------

void RaidWnd::SendRaidAccept(int32_t id, uint8_t index, bool accept) {
    // UpdateControls does not touch the accept and decline bits, so they are cleared here first.
    // This happens even when no packet can be started.
    controls_ &= ~(kCtlAccept | kCtlDecline);
    UpdateControls();
    LogPrintf(8, "Sending Raid Accept: %d (%d)\n", id, accept ? 1 : 0);
    if (PacketBuffer* c = Begin(2305)) {
        c->WriteInt32(id);
        c->WriteUInt8(index);
        c->WriteUInt8(accept ? 1 : 0);
        End(c);
    }
}

// Stores the question under a fresh serial and passes that serial to the box, so several boxes can
// be open at once and each answer finds its own id and index.
void RaidWnd::Ask(const char* text, AnswerFn call, int32_t id, uint8_t index) {
    // When the list is full the oldest question is dropped. Its box may still be answered, but
    // TakeAnswered no longer finds the serial and the answer is ignored.
    if (questions_.size() >= kMaxQuestions)
        questions_.erase(questions_.begin());
    questions_.push_back(Question{++lastSerial_, id, index});
    QuestionAnswer() = 0;
    const ConfirmBinding binding{this, call};
    question_ = ConfirmDialog(MB_YES | MB_NO, nullptr, "Raid", text, &binding, intptr_t(lastSerial_));
}

// Removes the question as it hands it out, so a second answer with the same serial returns false.
// question_ holds only the newest box and is reset only if that is the box being answered.
bool RaidWnd::TakeAnswered(Glyph* box, intptr_t serial, Question* question) {
    if (box == question_)
        question_ = nullptr;
    for (auto it = questions_.begin(); it != questions_.end(); ++it)
        if (intptr_t(it->serial) == serial) {
            *question = *it;
            questions_.erase(it);
            return true;
        }
    return false;
}

void RaidWnd::OnInvitationAnswer(void* object, Glyph* dialog, uint32_t button, intptr_t serial) {
    OnQuestionAnswered(object, dialog, button, 0);
    RaidWnd* w = TheRaidWnd();
    Question q{};
    // The bound object is only compared with the current window, not used, since the window that
    // asked may be gone by now.
    if (!w || w != object || !w->TakeAnswered(dialog, serial, &q))
        return;
    // Any button other than MB_YES counts as a refusal, and the refusal is sent too.
    w->SendRaidAccept(q.id, q.index, QuestionAnswer() == MB_YES);
}

void RaidWnd::AddInvitation(int32_t teamId, const char* leader, uint8_t index) {
    // With this option set the invitation is declined at once and no question appears.
    if (Option(TheTeamLinks().rejectInvites)) {
        SendRaidAccept(teamId, index, false);
        return;
    }
    // Asked without waiting: the answer comes back through the box's callback, with the box's own question.
    char text[256];
    std::snprintf(text, sizeof text, "%s has invited you to join a raid.\nWould you like a join?", leader ? leader : "");
    Ask(text, OnInvitationAnswer, teamId, index);
}

void RaidWnd::OnWholeTeamAnswer(void* object, Glyph* dialog, uint32_t button, intptr_t serial) {
    OnQuestionAnswered(object, dialog, button, 0);
    RaidWnd* w = TheRaidWnd();
    Question q{};
    if (!w || w != object || !w->TakeAnswered(dialog, serial, &q))
        return;
    // Looked up when the answer arrives, because teams may have filled or emptied while the
    // question was open.
    const int32_t free = w->FindFreeTeam();
    if (free < 0) {
        const ConfirmBinding none{};
        ConfirmDialog(MB_OK, nullptr, "Raid", "All of your team slots are full", &none, 0);
        return;
    }
    if (QuestionAnswer() != MB_YES)
        return;
    if (PacketBuffer* c = Begin(2310)) {
        c->WriteInt32(q.id);
        c->WriteInt8(int8_t(free));
        End(c);
    }
}

// Index 0 is a filler here: OnWholeTeamAnswer sends only the id and the free team.
void RaidWnd::OfferTeamInvite(int32_t id, const char* name) {
    char text[256];
    std::snprintf(text, sizeof text, "%s is already on a team.  Would you like to invite the entire team?",
                  name ? name : "");
    Ask(text, OnWholeTeamAnswer, id, 0);
}

void RaidWnd::ReportTeamSlotsFull(const char* name) {
    char text[256];
    std::snprintf(text, sizeof text, "%s is already on a team and you have no more available team slots open.",
                  name ? name : "");
    // An empty binding means no callback; this box only informs and stores no question.
    const ConfirmBinding none{};
    ConfirmDialog(MB_OK, nullptr, "Raid", text, &none, 0);
}

// Invites into the selected team or, with none selected, into the first empty one. With neither,
// or when the target cannot be resolved, it returns without sending or playing the sound.
void RaidWnd::SendInvite(const UID& uid, const char* name) {
    const int32_t team = firstTeam_ ? firstTeam_->Index() : FindFreeTeam();
    if (team < 0)
        return;
    UID target;
    char text[128];
    if (!ResolveInviteTarget(uid, name, &target, text, sizeof text))
        return;
    SendInviteMessage(2307, team, target, text);
    PlaySound("team_invite");
    // An empty UID and name reset the selection after the invitation has gone out.
    SelectMember(UID{}, "");
}

// Used both for removing another member and for leaving, in which case the UID is the player's
// own. A null UID sends nothing.
void RaidWnd::SendRemove(const UID& uid) {
    if (uid.IsNull())
        return;
    if (PacketBuffer* c = Begin(2302)) {
        LogPrintf(8, "Raid Remove: %d,%X\n", int32_t(uid.low), uid.high);
        WriteUid(c, uid);
        End(c);
    }
}

void RaidWnd::SendUpdateTeamFlags(int32_t flags) {
    if (PacketBuffer* c = Begin(2303)) {
        LogPrintf(8, "Sending RaidWnd->SendUpdateTeamFlags() %#X\n", flags);
        c->WriteInt32(flags);
        End(c);
    }
}

// The member is addressed by team and slot, not by UID, so both must be current when this is
// called. The local flags are not changed here.
void RaidWnd::SendUpdateMemberFlags(uint8_t team, uint8_t slot, int32_t flags) {
    if (PacketBuffer* c = Begin(2304)) {
        LogPrintf(8, "Sending RaidWnd->SendUpdateMemberFlags() Team %d, Slot %d, %#X\n", team, slot, flags);
        c->WriteUInt8(team);
        c->WriteUInt8(slot);
        c->WriteInt32(flags);
        End(c);
    }
}

// ---- Menus --------------------------------------------------------------------------------------------------------

bool RaidWnd::OpenContextMenu(Team* team, TeamMember* member, int32_t x, int32_t y) {
    // The most specific target decides the menu kind: a member before its team, a team before the
    // bare window.
    const int32_t kind = member ? kRaidMenuMember : team ? kRaidMenuTeam : kRaidMenuWindow;
    const bool locked = (teamFlags_ & kTeamLocked) != 0;
    const bool leader = PlayerRelation() == kRelationRaidLeader;
    // Loot rules can be changed only by the leader of an unlocked raid; others still see which
    // rule is ticked.
    const bool lootOff = !leader || locked;
    std::vector<MenuItem> items = {
        {" Master Loot ", kCmdMaster, (teamFlags_ & kTeamMasterLoot) != 0, lootOff},
        {" Alpha Loot ", kCmdRotating, (teamFlags_ & kTeamRotatingLoot) != 0, lootOff},
        {" Free Loot ", kCmdFree, (teamFlags_ & kTeamFreeLoot) != 0, lootOff},
        {"", 0, false, false},
        {" Leave Raid", kCmdLeave, false, locked},
    };
    if (leader && member) {
        items.push_back({"", 0, false, false});
        const int32_t f = member->Flags();
        items.push_back({" Mute ", kCmdMute, (f & kMemberMuted) || !(f & kMemberVoiceInChannel), false});
        items.push_back({" Make Looter ", kCmdMakeLooter, false, !(teamFlags_ & kTeamMasterLoot) || locked});
        // The leader's own entry offers mute and looter, but neither handing over the lead nor
        // removal, which would target the leader itself.
        if (!(member->GetUID() == PlayerUid())) {
            items.push_back({" Make Raid Leader ", kCmdRaidLeader, false, locked});
            items.push_back({" Remove From Raid ", kCmdRemove, false, locked});
        }
    }
    ShowMenu(kind, member, items, x, y);
    return true;
}

// Turns a chosen command into a request. The member may be null, and the commands that need one
// then do nothing, while leaving and the loot rules still work.
void RaidWnd::OnMenuCommand(TeamMember* member, int32_t command) {
    Team* t = member ? FindTeamOfMember(member) : nullptr;
    switch (command) {
        case kCmdRemove:
            if (member)
                SendRemove(member->GetUID());
            break;
        case kCmdLeave:
            SendRemove(PlayerUid());
            break;
        case kCmdMute:
            if (t)
                SendUpdateMemberFlags(uint8_t(t->Index()), member->Slot(), member->Flags() ^ kMemberMuted);
            break;
        case kCmdMakeLooter:
            if (t)
                SendUpdateMemberFlags(uint8_t(t->Index()), member->Slot(), kMemberLooter);
            break;
        case kCmdRaidLeader:
            if (t)
                SendUpdateMemberFlags(uint8_t(t->Index()), member->Slot(), kMemberRaidLeader);
            break;
        default:
            // A command that LootFlags does not know gives a negative value and is ignored.
            if (const int32_t flags = LootFlags(command); flags >= 0)
                SendUpdateTeamFlags(flags);
            break;
    }
}

// ---- Events -------------------------------------------------------------------------------------------------------

int32_t RaidWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    Glyph* source = args ? ArgGlyph(args[1]) : nullptr;
    switch (message) {
        case GM_BUTTON_DOWN:
            if (args && args[1 + kMessageButtonArg] == 1) {
                const int32_t x = int32_t(args[1]), y = int32_t(args[2]);
                // A press outside every team passes null and so clears the team selection.
                SelectTeam(FindTeamAt(x, y));
                if (TeamMember* m = FindMemberAt(x, y))
                    SelectMemberPanel(m);
            }
            return GameWindow::OnEvent(g, message, args);
        case GM_BUTTON_UP:
            // The menu opens on release of the right button, for whatever lies under the pointer
            // at that moment.
            if (args && args[1 + kMessageButtonArg] == kRightButton) {
                const int32_t x = int32_t(args[1]), y = int32_t(args[2]);
                OpenContextMenu(FindTeamAt(x, y), FindMemberAt(x, y), x, y);
                return 1;
            }
            return GameWindow::OnEvent(g, message, args);
        case kTeamLayoutMessage:
            RelayoutTeams();
            return 1;
        case GM_CLICKED:
            if (source && source == invite_) {
                // With no UID and no name given, choosing the target is left to
                // ResolveInviteTarget.
                SendInvite(UID{}, nullptr);
                return 1;
            }
            return GameWindow::OnEvent(g, message, args);
        default:
            return TeamWnd::OnEvent(g, message, args);
    }
}

// ---- Menu choices -------------------------------------------------------------------------------------------------

bool GroupMenuChoice(int32_t kind, int32_t command) {
    TeamWnd* w = kind == kTeamMenu ? static_cast<TeamWnd*>(TheTeamWnd()) : TheRaidWnd();
    if (!w)
        return false;
    // The window-level raid menus carry only the team-wide commands; the team menu never removes without a member.
    if (kind == kRaidMenuTeam && command == kCmdRemove)
        return true;
    // Resolved at the moment of choice. A member who has left since the menu opened becomes null,
    // which OnMenuCommand accepts.
    TeamMember* member = MenuMember().IsNull() ? nullptr : w->FindMemberByUID(MenuMember());
    w->OnMenuCommand(member, command);
    return true;
}
