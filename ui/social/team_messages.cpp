// The team, raid and trade messages, read in their wire order.
#include "ui/social/team_messages.h"

#include <map>

#include "core/log.h"
#include "game/entities/actor.h"
#include "net/net_manager.h"
#include "net/packet_buffer.h"
#include "ui/economy/trade_wnd.h"
#include "ui/message_fields.h"
#include "ui/social/team_local.h"
#include "ui/social/team_wnd.h"
#include "ui/ui_manager.h"

namespace {

using Fields = MessageFields;
using team_local::PlayerUid;

// PostTeamResult subtracts the result from this base, so results 0, -1, -2 select strings 300,
// 301, 302.
constexpr int32_t kResultBase = 300;
// The least bytes left for another record to be read. A raid record needs one more than a team
// record because it starts with a team byte.
constexpr int kMemberRecord = 14, kRaidRecord = 15;
// One effect on the wire: a 4-byte id and an 8-byte double.
constexpr int kEffectBytes = 12;
// Trade item fields from these versions: the fatigue word, a two-byte count, the maker and dye.
constexpr int kFatigueVersion = 26, kWideCountVersion = 22, kMakerVersion = 31;

// Any nonzero relation counts. The handlers below ask this to tell an update of the player's own
// group from one about a team that is only inviting them.
bool InGroup() {
    return TeamWnd::PlayerRelation() != 0;
}

// The team messages use index 0 for the player's own team. Null without a window or before
// CreateTeam has made the team, so callers test it.
Team* Team0() {
    TeamWnd* w = TheTeamWnd();
    return w ? w->FindTeam(0) : nullptr;
}

// Brings the member with the leader flag to the front of team 0. The handlers call it after their
// changes to members or flags, so that it works on the new state; without a team it does nothing.
void RedrawTeam0() {
    if (Team* t = Team0())
        t->MoveFlaggedToFront(kMemberTeamLeader);
}

// The effect pairs of a member update: no more than the bytes left hold.
std::map<int32_t, double> ReadEffects(Fields& f) {
    std::map<int32_t, double> effects;
    const int count = std::min<int>(f.U8(), f.Rem() / kEffectBytes);
    for (int i = 0; i < count; ++i) {
        // The id needs its own statement: in effects[f.I32()] = f.F64() the right side would be
        // evaluated first and the double read from the id's bytes.
        const int32_t id = f.I32();
        // A repeated id overwrites the earlier value, so the map can hold fewer entries than were
        // read.
        effects[id] = f.F64();
    }
    return effects;
}

// Rebuilds the team window from a full member list: a head, then records until too few bytes are
// left. The head is checked before anything is touched, so a message cut there leaves the window
// as it was.
void CreateTeam(Fields& f) {
    const int32_t id = f.I32();
    const int32_t flags = f.I32();
    // Unused, but it has to be read for the first record to start at the right byte.
    f.U8();
    if (f.cut)
        return;
    TeamWnd* w = TheTeamWnd();
    if (!w)
        return;
    w->Clear();
    w->SetActive(true);
    LogPrintf(10, "GAMEPACKET_CREATETEAM: %d, (TeamFlags: %#X)", id, flags);
    while (f.Rem() >= kMemberRecord && !f.cut) {
        const uint8_t slot = f.U8();
        const UID uid = f.Uid();
        const int32_t memberFlags = f.I32();
        char name[128];
        f.Text(name, sizeof name);
        // A record cut in its middle is dropped and ends the loop. The members added before it
        // stay, and the leader is still moved to the front below.
        if (f.cut)
            break;
        LogPrintf(10, "Creating Member: %d, '%s' (Flags: %#X)", slot, name, memberFlags);
        // Asked for with each record, so a message without records creates no team. Skipping here
        // loses only this member: its bytes are already consumed and the next record lines up.
        if (!w->GetOrCreateTeam(0, flags, id))
            continue;
        // Other members become ordinary rows. The player's own record takes the longer path below,
        // which also ends the search for a team, removes an invitation and may open the window.
        if (!(uid == PlayerUid())) {
            w->AddMember(0, slot, uid, name, memberFlags);
            continue;
        }
        if (TheTeamLinks().clearLookingForTeam)
            TheTeamLinks().clearLookingForTeam();
        w->AddMySlot(0, slot, memberFlags);
        w->RemoveInvitation(0);
        w->RelayoutTeams();
        // Without a combatOn hook the window opens; with one, only when the hook returns true. A
        // window already visible is left alone.
        if ((!TheTeamLinks().combatOn || TheTeamLinks().combatOn()) && !GameWindow::IsVisible(w))
            w->Show(true, false);
    }
    RedrawTeam0();
}

void AddTeamMember(Fields& f) {
    const int32_t id = f.I32();
    const UID uid = f.Uid();
    const int32_t result = f.I32();
    if (f.cut)
        return;
    // A refusal ends here: the slot, flags and name are read only for a result of 1 or more.
    if (result < 1) {
        LogPrintf(10, "GAMEPACKET_ADDTEAMMEMBER: (dwID:%d) Result=%d", id, result);
        PostTeamResult(result);
        return;
    }
    const uint8_t slot = f.U8();
    const int32_t flags = f.I32();
    char name[128];
    f.Text(name, sizeof name);
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_ADDTEAMMEMBER: (dwID:%d) %d, '%s' (%#X)", id, slot, name, flags);
    TeamWnd* w = TheTeamWnd();
    if (!w)
        return;
    // In a group the newcomer joins team 0 at the given slot, and the player's own uid is skipped
    // since CreateTeam places that row. Outside a group the message concerns an inviting team, so
    // the member is filed under the team's id and the slot and flags go unused.
    if (InGroup()) {
        if (!(uid == PlayerUid()))
            w->AddMember(0, slot, uid, name, flags);
    } else {
        w->AddInvitingMember(id, uid, name);
    }
    RedrawTeam0();
}

void DeleteTeamMember(Fields& f) {
    const int32_t id = f.I32();
    const UID uid = f.Uid();
    const int32_t result = f.I32();
    if (f.cut)
        return;
    if (result < 1) {
        LogPrintf(10, "GAMEPACKET_DELTEAMMEMBER: (dwID:%d) Result=%d", id, result);
        PostTeamResult(result);
        return;
    }
    LogPrintf(10, "GAMEPACKET_DELTEAMMEMBER: (dwID:%d) %d,%d", id, int32_t(uid.low), int32_t(uid.high));
    TeamWnd* w = TheTeamWnd();
    if (!w)
        return;
    // Only other members are removed by uid. The player's own removal takes no row away here.
    if (!(uid == PlayerUid()))
        w->RemoveMemberByUID(uid);
    if (!InGroup())
        w->UpdateInvitationRows();
}

void UpdateTeam(Fields& f) {
    const int32_t id = f.I32();
    const int32_t flags = f.I32();
    // Two unused words, read only to reach the channel behind them.
    f.I32();
    f.I32();
    const int32_t channel = f.I32();
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_UPDATETEAM: ID=%d, Flags=%d, Channel=%d", id, flags, channel);
    if (TeamWnd* w = TheTeamWnd())
        w->SetTeamFlags(id, flags);
    // The hook may be unset, so both uses test it. Its second argument is the group kind: 0 here
    // for a team, 1 in UpdateRaid.
    auto voice = TheTeamLinks().setVoiceChannel;
    if (InGroup()) {
        // In a group the channel is always passed on. Outside one, voice is reset to channel 0
        // only when the disbanded bit is set, so an update of an inviting team leaves the voice
        // channel alone.
        if (voice)
            voice(channel, 0);
    } else if ((flags & kTeamDisbanded) && voice) {
        voice(0, 0);
    }
}

void UpdateTeamMember(Fields& f) {
    const uint8_t slot = f.U8();
    const int32_t flags = f.I32();
    const std::map<int32_t, double> effects = ReadEffects(f);
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_UPDATETEAMMEMBER: %d (%#X) Buffs:%d", slot, flags, int32_t(effects.size()));
    TeamWnd* w = TheTeamWnd();
    // The slot is checked against the limit that message 2152 stored. With a limit of 5, slots 0
    // to 4 pass and slot 5 drops the whole update.
    if (!w || slot >= TheGroupLimits().membersPerTeam)
        return;
    w->SetMemberEffects(0, slot, effects);
    w->SetMemberFlags(0, slot, flags);
    // This update may have given or taken the leader flag, so the reorder has to follow
    // SetMemberFlags.
    RedrawTeam0();
    if (!InGroup())
        w->UpdateInvitationRows();
}

// Switches from the team window to the raid window and fills it from the full member list, records
// read as in CreateTeam.
void CreateRaid(Fields& f) {
    const int32_t id = f.I32();
    const int32_t flags = f.I32();
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_CREATERAID: %d, %#X", id, flags);
    RaidWnd* raid = TheRaidWnd();
    // The team window is emptied, hidden and made inactive before the raid window is tested, so
    // this happens even when there is no raid window.
    if (TeamWnd* team = TheTeamWnd()) {
        team->Clear();
        team->Show(false, false);
        team->SetActive(false);
    }
    if (!raid)
        return;
    raid->Clear();
    raid->SetActive(true);
    // The four teams are made before any record is read, so a team without members exists too.
    // Indices count from 0 and titles from 1: index 0 is "Team 1", index 3 is "Team 4".
    for (int32_t i = 0; i < 4; ++i) {
        if (Team* t = raid->GetOrCreateTeam(i, flags, id)) {
            char title[32];
            std::snprintf(title, sizeof title, "Team %d", i + 1);
            t->SetTitle(title);
        }
    }
    while (f.Rem() >= kRaidRecord && !f.cut) {
        const uint8_t team = f.U8();
        const uint8_t slot = f.U8();
        const UID uid = f.Uid();
        const int32_t memberFlags = f.I32();
        char name[128];
        f.Text(name, sizeof name);
        if (f.cut)
            break;
        LogPrintf(10, "Raid Create: Team %d, Slot %d, UID %d,%d, Name '%s', Flags %#X", team, slot,
                  int32_t(uid.low), int32_t(uid.high), name, memberFlags);
        // A record for a team that does not exist is skipped after its bytes are read, so the
        // following record still starts in the right place.
        if (!raid->FindTeam(team))
            continue;
        if (TeamMember* m = raid->AddMember(team, slot, uid, name, memberFlags))
            m->Refresh();
    }
    // One layout for all the members added, instead of one for each record.
    raid->RelayoutTeams();
    if (!GameWindow::IsVisible(raid))
        raid->Show(true, false);
    // Asked last, when the members it concerns have been added.
    raid->QueryMemberPositions();
}

// The common head of 2301 and 2302: an unused word, the member and the result; false when cut or refused (the
// refusal's text posted).
bool RaidMemberHead(Fields& f, const char* name, UID* uid) {
    // The uid is written before the checks, so it may be set even when this returns false. After
    // true the reader stands at the team and slot bytes, which the callers read themselves.
    f.I32();
    *uid = f.Uid();
    const int32_t result = f.I32();
    // Tested before the result, so a message that ends too early is dropped without posting a
    // refusal text.
    if (f.cut)
        return false;
    LogPrintf(10, "%s: (%d, %d)", name, int32_t(uid->low), int32_t(uid->high));
    if (result < 1) {
        LogPrintf(10, "%s: ERROR Result=%d", name, result);
        PostTeamResult(result);
        return false;
    }
    return true;
}

// Unlike AddTeamMember, this does not single out the player: their own record is added like the
// others.
void AddRaidMember(Fields& f) {
    UID uid;
    if (!RaidMemberHead(f, "GAMEPACKET_ADDRAIDMEMBER", &uid))
        return;
    const uint8_t team = f.U8();
    const uint8_t slot = f.U8();
    const int32_t flags = f.I32();
    char name[128];
    f.Text(name, sizeof name);
    if (f.cut)
        return;
    LogPrintf(10, "ADD: Index:%d Slot:%d, '%s' (%d)", team, slot, name, flags);
    if (RaidWnd* raid = TheRaidWnd())
        raid->AddMember(team, slot, uid, name, flags);
}

void DeleteRaidMember(Fields& f) {
    UID uid;
    if (!RaidMemberHead(f, "GAMEPACKET_DELRAIDMEMBER", &uid))
        return;
    // The member is found by team and slot; the uid from the head serves only the log.
    const uint8_t team = f.U8();
    const uint8_t slot = f.U8();
    if (f.cut)
        return;
    LogPrintf(10, "DEL: Team %d, Slot %d", team, slot);
    RaidWnd* raid = TheRaidWnd();
    Team* t = raid ? raid->FindTeam(team) : nullptr;
    // A missing window, team or member each leaves this null, so a non-null member also proves
    // that raid is not null.
    if (TeamMember* m = t ? t->FindMemberBySlot(slot) : nullptr)
        raid->RemoveMember(m);
}

void UpdateRaid(Fields& f) {
    const int32_t id = f.I32();
    const int32_t flags = f.I32();
    // The channel is optional. With fewer than 4 bytes left it is 0, and the message does not
    // count as cut.
    const int32_t channel = f.Rem() >= 4 ? f.I32() : 0;
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_UPDATETRAID: ID=%d, Flags=%#X, Channel=%d", id, flags, channel);
    RaidWnd* raid = TheRaidWnd();
    if (raid)
        raid->SetTeamFlags(id, flags);
    // Disbanding hides the raid window and makes the team window active again, undoing what
    // CreateRaid did. The team window is not shown here.
    if (flags & kTeamDisbanded) {
        if (raid) {
            raid->Show(false, false);
            raid->SetActive(false);
        }
        if (TeamWnd* team = TheTeamWnd())
            team->SetActive(true);
    }
    // The raid's channel is handed over as the raid kind, which the voice service does not join.
    auto voice = TheTeamLinks().setVoiceChannel;
    if (InGroup()) {
        if (voice)
            voice(channel, 1);
    } else if ((flags & kTeamDisbanded) && voice) {
        voice(0, 1);
    }
}

void UpdateRaidMember(Fields& f) {
    const uint8_t team = f.U8();
    const uint8_t slot = f.U8();
    const int32_t flags = f.I32();
    const std::map<int32_t, double> effects = ReadEffects(f);
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_UPDATERAIDMEMBER: Index:%d, %d (%#X) Buffs:%d", team, slot, flags,
              int32_t(effects.size()));
    RaidWnd* raid = TheRaidWnd();
    Team* t = raid ? raid->FindTeam(team) : nullptr;
    if (!t || slot >= TheGroupLimits().membersPerTeam)
        return;
    raid->SetMemberEffects(team, slot, effects);
    raid->SetMemberFlags(team, slot, flags);
    // Only the updated member's team is reordered, by the raid leader flag instead of the team
    // leader flag.
    t->MoveFlaggedToFront(kMemberRaidLeader);
}

void RaidInvitation(Fields& f) {
    const int32_t id = f.I32();
    char name[128];
    f.Text(name, sizeof name);
    const uint8_t index = f.U8();
    if (f.cut)
        return;
    // As in CreateRaid, the team window gives way first, whether or not there is a raid window.
    if (TeamWnd* team = TheTeamWnd()) {
        team->Clear();
        team->Show(false, false);
        team->SetActive(false);
    }
    RaidWnd* raid = TheRaidWnd();
    LogPrintf(10, "GAMEPACKET_RAIDINVITATION: id %d, index %d, '%s'", id, index, name);
    if (!raid)
        return;
    // Clearing has to come before AddInvitation, or it would act on the window with the new
    // invitation already in it.
    raid->Clear();
    raid->SetActive(true);
    raid->AddInvitation(id, name, index);
}

void SendRaidInviteResult(Fields& f) {
    const int32_t result = f.I32();
    if (f.cut)
        return;
    // This one result is not reported as an error. It carries a team's id, a uid and a name: with
    // a free raid team the player is offered to invite that team, otherwise they are told the
    // slots are full. String 303 is therefore not posted.
    if (result == -3) {
        const int32_t id = f.I32();
        const UID uid = f.Uid();
        char name[128];
        f.Text(name, sizeof name);
        if (f.cut)
            return;
        LogPrintf(10, "GAMEPACKET_SEND_RAIDINVITE: id %d UID %d,%d, name %s Result=%d", id, int32_t(uid.low),
                  int32_t(uid.high), name, result);
        RaidWnd* raid = TheRaidWnd();
        if (!raid)
            return;
        if (raid->FindFreeTeam() < 0)
            raid->ReportTeamSlotsFull(name);
        else
            raid->OfferTeamInvite(id, name);
        return;
    }
    if (result >= 1) {
        LogPrintf(10, "GAMEPACKET_SEND_RAIDINVITE: Result=%d", result);
        return;
    }
    PostTeamResult(result);
    LogPrintf(10, "GAMEPACKET_SEND_RAIDINVITE: ERROR Result=%d", result);
}

// Reports only the outcome. A success is just logged and changes no window; a result below 1 posts
// its text.
void AcceptRaid(Fields& f) {
    const int32_t result = f.I32();
    const uint8_t team = f.U8();
    const uint8_t slot = f.U8();
    if (f.cut)
        return;
    if (result >= 1) {
        LogPrintf(10, "GAMEPACKET_ACCEPTRAID: Team=%d, Slot=%d, Result=%d", team, slot, result);
        return;
    }
    PostTeamResult(result);
    LogPrintf(10, "GAMEPACKET_ACCEPTRAID: ERROR Team=%d, Slot=%d, Result=%d", team, slot, result);
}

void RaidMemberShift(Fields& f, bool swap) {
    const int32_t result = f.I32();
    if (f.cut)
        return;
    const char* name = swap ? "GAMEPACKET_SWAPRAIDMEMBERS" : "GAMEPACKET_MOVERAIDMEMBER";
    if (result < 1) {
        PostTeamResult(result);
        LogPrintf(10, "%s: ERROR Result=%d", name, result);
        return;
    }
    // Read only after a success. The four declarators are initialised from left to right, so they
    // may share a statement and still follow the wire order: source team and slot, then
    // destination team and slot.
    const uint8_t srcTeam = f.U8(), srcSlot = f.U8(), dstTeam = f.U8(), dstSlot = f.U8();
    if (f.cut)
        return;
    LogPrintf(10, "%s: SrcIndex %d, srcSlot %d  DstIndex %d, dstSlot %d Result=%d", name, srcTeam, srcSlot, dstTeam,
              dstSlot, result);
    RaidWnd* raid = TheRaidWnd();
    if (!raid)
        return;
    if (swap)
        raid->HandleSwap(srcTeam, srcSlot, dstTeam, dstSlot);
    else
        raid->HandleMove(srcTeam, srcSlot, dstTeam, dstSlot);
}

// ---- Trade --------------------------------------------------------------------------------------------------------

void TradeItem(Fields& f) {
    // Unlike the team results this is an unsigned byte: 0 means the slot is emptied and no item
    // fields follow, any other value that the item's fields come next.
    const uint8_t result = f.U8();
    const uint8_t slot = f.U8();
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_ADDTRADEITEM Result=%d, Slot=%d", result, slot);
    UIMgr* ui = TheUIMgr();
    if (result == 0) {
        if (ui)
            ui->RemoveTradeItem(slot);
        return;
    }
    const int32_t baseId = f.I32();
    const int32_t itemId = f.I32();
    char name[128];
    f.Text(name, sizeof name);
    const int32_t model = f.I32();
    // Unused word, read to keep the position; the one after the count is the same.
    f.I32();
    const uint8_t g = f.U8();
    const uint8_t h = f.U8();
    // The layout depends on the data version. At version 24 the fatigue word is not read and stays
    // 0, the count takes two bytes, and the maker and dye keep their empty values. At version 21
    // the count is a single byte.
    const uint16_t l = f.ver >= kFatigueVersion ? f.U16() : 0;
    const uint16_t count = f.ver >= kWideCountVersion ? f.U16() : f.U8();
    f.I32();
    UID maker;
    uint32_t dye = 0;
    if (f.ver >= kMakerVersion) {
        maker = f.Uid();
        dye = f.U32();
    }
    // One check covers all the reads above, so a truncated item never reaches the UI manager in
    // part.
    if (f.cut)
        return;
    if (ui)
        ui->SetTradeItem(slot, baseId, itemId, name, model, count, g, h, l, maker, dye);
}

}  // namespace

// Shows the text of a refused request: result 0 posts string 300, result -3 would post 303. The
// callers here pass only results below 1. Without a UI manager nothing is posted.
void PostTeamResult(int32_t result) {
    if (UIMgr* ui = TheUIMgr())
        ui->PostSystemString(kResultBase - result, nullptr, 0);
}

bool HandleTeamMessage(int number, PacketBuffer* buffer, int dataVersion) {
    if (!buffer)
        return false;
    Fields f{buffer, dataVersion};
    switch (number) {
        case 2140: {
            const uint8_t result = f.U8();
            const UID partner = f.Uid();
            if (f.cut)
                return true;
            LogPrintf(10, "GAMEPACKET_STARTTRADE Result=%d", result);
            // A result of 0 opens nothing.
            if (UIMgr* ui = TheUIMgr(); ui && result != 0)
                ui->OpenTradeWnd(partner);
            return true;
        }
        case 2141:
            TradeItem(f);
            return true;
        case 2142: {
            const uint8_t result = f.U8();
            // The amount is on the wire only with a nonzero result. With 0 it is not read, and the
            // partner's credits are set to 0.
            const int32_t credits = result != 0 ? f.I32() : 0;
            if (f.cut)
                return true;
            LogPrintf(10, "GAMEPACKET_ADDTRADECREDIT Result=%d", result);
            if (TradeWnd* w = TheTradeWnd())
                w->SetPartnerCredits(credits);
            return true;
        }
        case 2143: {
            const uint8_t state = f.U8();
            if (f.cut)
                return true;
            LogPrintf(10, "GAMEPACKET_ACCEPTTRADE State=%d", state);
            if (TradeWnd* w = TheTradeWnd())
                w->SetAcceptState(state);
            return true;
        }
        case 2144: {
            const UID partner = f.Uid();
            if (f.cut)
                return true;
            LogPrintf(10, "GAMEPACKET_CANCELTRADE");
            if (TradeWnd* w = TheTradeWnd()) {
                // The partner is set again with an empty name before the window is hidden.
                w->SetPartner(partner, "");
                w->Show(false, true);
            }
            return true;
        }
        case 2148:
            CreateTeam(f);
            return true;
        case 2149:
            AddTeamMember(f);
            return true;
        case 2150:
            DeleteTeamMember(f);
            return true;
        case 2151:
            UpdateTeam(f);
            return true;
        case 2152: {
            const uint8_t teams = f.U8();
            const uint8_t members = f.U8();
            const int32_t setting = f.I32();
            if (f.cut)
                return true;
            // Stored together once the message is known to be complete. UpdateTeamMember and
            // UpdateRaidMember check their slots against membersPerTeam.
            GroupLimits& limits = TheGroupLimits();
            limits.teamsPerRaid = teams;
            limits.membersPerTeam = members;
            limits.raidSetting = setting;
            return true;
        }
        case 2153:
            UpdateTeamMember(f);
            return true;
        case 2155: {
            const int32_t result = f.I32();
            const uint8_t slot = f.U8();
            if (f.cut)
                return true;
            LogPrintf(10, "GAMEPACKET_ACCEPTTEAM: Slot=%d, Result=%d", slot, result);
            // Only a refusal is shown to the player; acceptance changes nothing here.
            if (result < 1)
                PostTeamResult(result);
            return true;
        }
        case 2156: {
            const int32_t id = f.I32();
            char name[128];
            f.Text(name, sizeof name);
            if (f.cut)
                return true;
            LogPrintf(10, "GAMEPACKET_TEAMINVITATION: %d, '%s'", id, name);
            // A team invitation has no index on the wire and passes 0, where RaidInvitation passes
            // the one it read.
            if (TeamWnd* w = TheTeamWnd())
                w->AddInvitation(id, name, 0);
            return true;
        }
        case 2300:
            CreateRaid(f);
            return true;
        case 2301:
            AddRaidMember(f);
            return true;
        case 2302:
            DeleteRaidMember(f);
            return true;
        case 2303:
            UpdateRaid(f);
            return true;
        case 2304:
            UpdateRaidMember(f);
            return true;
        case 2305:
            AcceptRaid(f);
            return true;
        case 2306:
            RaidInvitation(f);
            return true;
        case 2307:
            SendRaidInviteResult(f);
            return true;
        case 2308:
        case 2309:
            // Both messages share one layout: 2308 swaps two members, 2309 moves one.
            RaidMemberShift(f, number == 2308);
            return true;
        case 2311: {
            const int32_t result = f.I32();
            if (f.cut)
                return true;
            if (result >= 1) {
                LogPrintf(10, "GAMEPACKET_FORMRAID: (%d)", result);
            } else {
                LogPrintf(10, "GAMEPACKET_FORMRAID: ERROR (%d)", result);
                PostTeamResult(result);
            }
            return true;
        }
        default:
            return false;
    }
}

// Without a manager the version is 0, so a trade item is read in its oldest layout: a one-byte
// count and no fatigue word, maker or dye.
void TeamMessagesHandler(int number, NetManager* manager, PacketBuffer* buffer) {
    HandleTeamMessage(number, buffer, manager ? manager->GetServerDataVersion() : 0);
}
