// The demo's group side: "/demo team" brings an invitation from the standing character's team; accepting it makes
// the player the leader of a team of three (the standing character and one who is away), which answers invites,
// removals, loot and member changes, becomes a raid of two filled teams on request and moves or swaps raid members;
// the members' positions are answered; "/demo raid invites" brings two raid invitations, whose answers are logged;
// "/demo trade" has the standing character start a trade, which the player's accept completes: what the player
// offered leaves the pack, the coat joins it and the chips change hands.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tools/sample_data/sample_items.h"
#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {

namespace {

enum : int {
    kMemberQuery = 318,
    kMemberQueryData = 320,
    kStartTrade = 2140,
    kTradeItem = 2141,
    kTradeCredits = 2142,
    kTradeAccept = 2143,
    kTradeCancel = 2144,
    kCreateTeam = 2148,
    kAddMember = 2149,
    kRemoveMember = 2150,
    kUpdateTeam = 2151,
    kUpdateMember = 2153,
    kAcceptTeam = 2155,
    kInvitation = 2156,
    kCreateRaid = 2300,
    kDelRaidMember = 2302,
    kUpdateRaid = 2303,
    kUpdateRaidMember = 2304,
    kRaidAnswer = 2305,
    kRaidInvitation = 2306,
    kSwap = 2308,
    kMove = 2309,
    kFormRaid = 2311,
};
constexpr uint32_t kStandingLow = 700;
// The standing character is one of the server's characters (its high word), in the world beside the player.
constexpr uint32_t kStandingHigh = 0xA0000001u;
constexpr const char* kStandingName = "Warden";
// The third member never comes near: the client shows it out of range.
constexpr uint32_t kAwayLow = 790;
constexpr const char* kAwayName = "Rowan";
// Players invited by name get UIDs from here on.
constexpr uint32_t kFirstInvitedLow = 791;
constexpr int32_t kTeamId = 5;
constexpr int32_t kLeader = 0x004, kRaidLeader = 0x100, kDisbanded = 0x040;
constexpr const char* kTeamTrigger = "demo team";
constexpr const char* kTradeTrigger = "demo trade";
constexpr const char* kRaidInvitesTrigger = "demo raid invites";
// The raids that "/demo raid invites" invites the player into: id, index, inviter.
struct RaidInvite {
    int32_t id;
    uint8_t index;
    const char* leader;
};
constexpr RaidInvite kRaidInvites[] = {{21, 1, kStandingName}, {22, 2, kAwayName}};
constexpr int32_t kTradeCreditsOffered = 250;
constexpr int32_t kTradeCoat = 1201;  // the item the standing character offers
constexpr int32_t kChips = 17;
constexpr int kTradeSlots = 8;  // the player's side of the trade window

struct Member {
    uint8_t team;
    uint8_t slot;
    uint32_t low;
    std::string name;
    int32_t flags;
    uint32_t high = kPlayerUidHigh;
};
// The member flags a player's own voice report carries (logged in, in the channel, muted, speaking).
constexpr int32_t kVoiceFlags = 0xD8;

void WriteMember(MessageBuilder& m, const Member& member, bool raid) {
    if (raid)
        m.U8(member.team);
    m.U8(member.slot).U32(member.low).U32(member.high).I32(member.flags).Str(member.name);
}

}  // namespace

struct DemoTeam {
    bool invited = false;
    bool inTeam = false;
    bool raid = false;
    int32_t teamFlags = 0;
    std::vector<Member> members;
    uint32_t nextInvited = kFirstInvitedLow;
    bool trading = false;
    // The player's side of the running trade: the pack slot offered in each trade slot (-1: none), and the credits.
    std::array<int, kTradeSlots> offered{};
    int32_t offeredCredits = 0;

    void StartTrade() {
        trading = true;
        offered.fill(-1);
        offeredCredits = 0;
    }

    Member* Find(uint8_t team, uint8_t slot) {
        for (Member& m : members)
            if (m.team == team && m.slot == slot)
                return &m;
        return nullptr;
    }
    Member* FindLow(uint32_t low) {
        for (Member& m : members)
            if (m.low == low)
                return &m;
        return nullptr;
    }
    int FreeSlot(uint8_t team) const {
        for (int slot = 0; slot < 8; ++slot) {
            bool taken = false;
            for (const Member& m : members)
                taken = taken || (m.team == team && m.slot == slot);
            if (!taken)
                return slot;
        }
        return -1;
    }
};

std::vector<std::pair<int, std::vector<uint8_t>>> DemoTeamSamples(int dataVersion) {
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    const Member leader{0, 0, 1000 + kDemoPlayerSlot, "Player", kLeader};
    const Member standing{0, 1, kStandingLow, kStandingName, 0, kStandingHigh};
    const Member away{1, 0, kAwayLow, kAwayName, 0};
    out.push_back({kInvitation, MessageBuilder().I32(kTeamId).Str(kStandingName).Data()});
    MessageBuilder team;
    team.I32(kTeamId).I32(0).U8(0);
    for (const Member* m : {&leader, &standing, &away})
        WriteMember(team, *m, false);
    out.push_back({kCreateTeam, team.Data()});
    out.push_back({kUpdateTeam, MessageBuilder().I32(kTeamId).I32(0x20).I32(0).I32(0).I32(0).Data()});
    out.push_back({kUpdateMember, MessageBuilder().U8(1).I32(0x18).U8(1).I32(3).F64(100.0).Data()});
    out.push_back({kAddMember, MessageBuilder().I32(kTeamId).U32(kFirstInvitedLow).U32(kPlayerUidHigh).I32(1).U8(3)
                                   .I32(0).Str("Ash").Data()});
    out.push_back({kRemoveMember, MessageBuilder().I32(kTeamId).U32(kAwayLow).U32(kPlayerUidHigh).I32(-2).Data()});
    out.push_back({2152, MessageBuilder().U8(2).U8(6).I32(0).Data()});
    MessageBuilder raid;
    raid.I32(kTeamId).I32(0);
    for (const Member* m : {&leader, &standing, &away})
        WriteMember(raid, *m, true);
    out.push_back({kCreateRaid, raid.Data()});
    out.push_back({kMove, MessageBuilder().I32(1).U8(0).U8(1).U8(1).U8(1).Data()});
    out.push_back({kSwap, MessageBuilder().I32(1).U8(0).U8(1).U8(1).U8(0).Data()});
    out.push_back({kUpdateRaidMember, MessageBuilder().U8(0).U8(0).I32(0x104).U8(0).Data()});
    out.push_back({2307, MessageBuilder().I32(-3).I32(9).U32(kAwayLow).U32(kPlayerUidHigh).Str(kAwayName).Data()});
    out.push_back({2306, MessageBuilder().I32(9).Str(kStandingName).U8(2).Data()});
    out.push_back({kUpdateRaid, MessageBuilder().I32(kTeamId).I32(kDisbanded).Data()});
    out.push_back({kFormRaid, MessageBuilder().I32(1).Data()});
    out.push_back({kStartTrade, MessageBuilder().U8(1).U32(kStandingLow).U32(kStandingHigh).Data()});
    const sample_data::SampleItem& coat = *sample_data::FindSampleItem(1201);
    MessageBuilder item;
    item.U8(1).U8(0).I32(coat.baseId).I32(9001).Str(coat.name).I32(coat.objectId).I32(0).U8(90).U8(10);
    if (dataVersion >= 26)
        item.U16(0);
    if (dataVersion >= 22)
        item.U16(1);
    else
        item.U8(1);
    item.I32(0);
    if (dataVersion >= 31)
        item.U32(0).U32(0).U32(0);
    out.push_back({kTradeItem, item.Data()});
    out.push_back({kTradeCredits, MessageBuilder().U8(1).I32(kTradeCreditsOffered).Data()});
    out.push_back({kTradeAccept, MessageBuilder().U8(2).Data()});
    out.push_back({kTradeCancel, MessageBuilder().U32(kStandingLow).U32(kStandingHigh).Data()});
    return out;
}

bool DemoServer::OnTeamTrigger(const std::string& line) {
    const std::string command = !line.empty() && line[0] == '/' ? line.substr(1) : line;
    if (!inWorld_ || (command != kTeamTrigger && command != kTradeTrigger && command != kRaidInvitesTrigger))
        return false;
    if (command == kRaidInvitesTrigger) {
        // Two raid invitations one after the other; each answer (2305) is logged with its id and index.
        for (const RaidInvite& invite : kRaidInvites) {
            Event("raid invite " + std::to_string(invite.id));
            game_.SendMessage(kRaidInvitation,
                              MessageBuilder().I32(invite.id).Str(invite.leader).U8(invite.index).Data());
        }
        return true;
    }
    if (!team_)
        team_ = std::make_shared<DemoTeam>();
    if (command == kTradeTrigger) {
        // The standing character offers a coat and some chips.
        team_->StartTrade();
        Event("trade start");
        for (const auto& [id, payload] : DemoTeamSamples(kServerVersion))
            if (id == kStartTrade || id == kTradeItem || id == kTradeCredits)
                game_.SendMessage(id, payload);
        return true;
    }
    team_->invited = true;
    Event("team invite " + std::to_string(kTeamId));
    game_.SendMessage(kInvitation, MessageBuilder().I32(kTeamId).Str(kStandingName).Data());
    return true;
}

void DemoServer::NoteTradeOffer(const ReceivedMessage& m) {
    DemoTeam& t = *team_;
    MessageReader r(m.payload);
    if (m.id == kTradeCredits) {
        const int32_t credits = int32_t(r.U32());
        if (!r.Failed() && credits >= 0)
            t.offeredCredits = credits;
        return;
    }
    const uint8_t slot = r.U8(), packSlot = r.U8();
    r.U32();
    const int16_t count = int16_t(r.U16());
    if (r.Failed() || slot >= kTradeSlots)
        return;
    // A count of -1 withdraws the offer.
    t.offered[slot] = count < 0 || packSlot >= pack_.size() ? -1 : int(packSlot);
}

void DemoServer::ExchangeTrade() {
    DemoTeam& t = *team_;
    std::vector<int> given;
    for (int& packSlot : t.offered) {
        if (packSlot >= 0 && size_t(packSlot) < pack_.size() && pack_[size_t(packSlot)].itemId != 0 &&
            std::find(given.begin(), given.end(), packSlot) == given.end()) {
            pack_[size_t(packSlot)] = PackEntry();
            pack_[size_t(packSlot)].slot = uint8_t(packSlot);
            given.push_back(packSlot);
        }
        packSlot = -1;
    }
    if (!given.empty())
        SendPackSlots(given);
    const bool coat = AddToPack(kTradeCoat, 1, 0);
    // The player's offered credits go, the partner's come; never below none.
    const int64_t cash = int64_t(cash_) - std::min<int64_t>(t.offeredCredits, cash_) + kTradeCreditsOffered;
    cash_ = int32_t(std::min<int64_t>(cash, INT32_MAX));
    t.offeredCredits = 0;
    game_.SendMessage(kCharAttribute,
                      MessageBuilder().U16(kDemoPlayerSlot).I32(1).I32(kChips).I32(cash_).I32(0).Data());
    std::string line = "trade done:";
    for (int s : given)
        line += " " + std::to_string(s);
    Event(line + (coat ? " for the coat and " : " for ") + std::to_string(kTradeCreditsOffered) + " chips");
}

bool DemoServer::OnTeamMessage(const ReceivedMessage& m) {
    if (team_ && team_->trading && (m.id == kTradeItem || m.id == kTradeCredits)) {
        // The player's side of the standing character's trade is kept for the exchange; the crafting side logs the
        // request as it logs every trade request.
        NoteTradeOffer(m);
        return false;
    }
    const bool teamMessage = m.id == kMemberQuery || (m.id >= kTradeAccept && m.id <= kTradeCancel && team_ &&
                                                      team_->trading) ||
                             (m.id >= kCreateTeam && m.id <= kInvitation) || (m.id >= 2300 && m.id <= 2311);
    if (!teamMessage)
        return false;
    if (!team_)
        team_ = std::make_shared<DemoTeam>();
    DemoTeam& t = *team_;
    MessageReader r(m.payload);
    const uint32_t playerLow = 1000 + kDemoPlayerSlot;
    switch (m.id) {
        case kTradeAccept:
            // The partner accepts at once: the trade is done and the goods change hands.
            Event("trade 2143");
            game_.SendMessage(kTradeAccept, MessageBuilder().U8(0x7).Data());
            t.trading = false;
            ExchangeTrade();
            return true;
        case kTradeCancel:
            Event("trade 2144");
            game_.SendMessage(kTradeCancel, MessageBuilder().U32(kStandingLow).U32(kStandingHigh).Data());
            t.trading = false;
            return true;
        case kAcceptTeam: {
            const int32_t id = int32_t(r.U32());
            const uint8_t accept = r.U8();
            Event("team 2155 " + std::to_string(id) + " " + std::to_string(accept));
            if (!t.invited || id != kTeamId || accept != 1)
                return true;
            t.invited = false;
            t.inTeam = true;
            t.raid = false;
            t.members = {{0, 0, playerLow, playing_, kLeader},
                         {0, 1, kStandingLow, kStandingName, 0, kStandingHigh},
                         {0, 2, kAwayLow, kAwayName, 0}};
            MessageBuilder team;
            team.I32(kTeamId).I32(t.teamFlags).U8(0);
            for (const Member& member : t.members)
                WriteMember(team, member, false);
            game_.SendMessage(kCreateTeam, team.Data());
            game_.SendMessage(kUpdateTeam, MessageBuilder().I32(kTeamId).I32(t.teamFlags).I32(0).I32(0).I32(0).Data());
            return true;
        }
        case kAddMember: {
            const uint8_t byName = r.U8();
            std::string name;
            uint32_t low = 0;
            if (byName) {
                name = r.Str();
                low = t.nextInvited++;
            } else {
                low = r.U32();
                r.U32();
                name = "Player" + std::to_string(low);
            }
            Event("team 2149 " + name);
            const int slot = t.inTeam ? t.FreeSlot(0) : -1;
            if (slot < 0) {
                // Not in a team, or the team is full: refused ("The team is full." / "Character is not on a team.").
                game_.SendMessage(kAddMember, MessageBuilder().I32(kTeamId).U32(low).U32(kPlayerUidHigh)
                                                  .I32(t.inTeam ? -6 : -1).Data());
                return true;
            }
            t.members.push_back({0, uint8_t(slot), low, name, 0});
            game_.SendMessage(kAddMember, MessageBuilder().I32(kTeamId).U32(low).U32(kPlayerUidHigh).I32(1)
                                              .U8(uint8_t(slot)).I32(0).Str(name).Data());
            return true;
        }
        case kRemoveMember:
        case kDelRaidMember: {
            const uint32_t low = r.U32();
            r.U32();
            Event("team " + std::to_string(m.id) + " " + std::to_string(low));
            Member* member = t.FindLow(low);
            if (!member)
                return true;
            if (low == playerLow) {
                // Leaving ends the demo's group.
                t.inTeam = false;
                const int reply = t.raid ? kUpdateRaid : kUpdateTeam;
                MessageBuilder b;
                b.I32(kTeamId).I32(kDisbanded);
                if (reply == kUpdateTeam)
                    b.I32(0).I32(0).I32(0);
                else
                    b.I32(0);
                t.members.clear();
                t.raid = false;
                game_.SendMessage(reply, b.Data());
                return true;
            }
            const Member gone = *member;
            std::erase_if(t.members, [low](const Member& x) { return x.low == low; });
            if (m.id == kRemoveMember)
                game_.SendMessage(kRemoveMember,
                                  MessageBuilder().I32(kTeamId).U32(low).U32(gone.high).I32(1).Data());
            else
                game_.SendMessage(kDelRaidMember, MessageBuilder().I32(kTeamId).U32(low).U32(gone.high).I32(1)
                                                      .U8(gone.team).U8(gone.slot).Data());
            return true;
        }
        case kUpdateTeam:
        case kUpdateRaid: {
            t.teamFlags = int32_t(r.U32());
            Event("team " + std::to_string(m.id) + " " + std::to_string(t.teamFlags));
            MessageBuilder b;
            b.I32(kTeamId).I32(t.teamFlags);
            if (m.id == kUpdateTeam)
                b.I32(0).I32(0).I32(0);
            else
                b.I32(0);
            game_.SendMessage(m.id, b.Data());
            return true;
        }
        case kUpdateMember:
        case kUpdateRaidMember: {
            const uint8_t team = m.id == kUpdateRaidMember ? r.U8() : 0;
            const uint8_t slot = r.U8();
            int32_t flags = int32_t(r.U32());
            Event("team " + std::to_string(m.id) + " " + std::to_string(slot) + " " + std::to_string(flags));
            Member* member = t.Find(team, slot);
            if (!member)
                return true;
            // A player's own voice report changes only the voice bits; a leader or looter request names its bit,
            // the member's own flags keep the rest.
            if ((flags & ~kVoiceFlags) == 0) {
                flags = (member->flags & ~kVoiceFlags) | flags;
            } else if (flags == kLeader || flags == kRaidLeader || flags == 0x001) {
                for (Member& other : t.members) {
                    if (&other != member && (other.flags & flags)) {
                        other.flags &= ~flags;
                        MessageBuilder b;
                        if (m.id == kUpdateRaidMember)
                            b.U8(other.team);
                        game_.SendMessage(m.id, b.U8(other.slot).I32(other.flags).U8(0).Data());
                    }
                }
                flags = member->flags | flags;
            }
            member->flags = flags;
            MessageBuilder b;
            if (m.id == kUpdateRaidMember)
                b.U8(team);
            game_.SendMessage(m.id, b.U8(slot).I32(flags).U8(0).Data());
            return true;
        }
        case kFormRaid: {
            Event("team 2311");
            if (!t.inTeam || t.raid) {
                game_.SendMessage(kFormRaid, MessageBuilder().I32(-15).Data());
                return true;
            }
            game_.SendMessage(kFormRaid, MessageBuilder().I32(1).Data());
            // The raid: the player leads team 1 with the standing character; the one away fills team 2.
            t.raid = true;
            for (Member& member : t.members) {
                if (member.low == playerLow)
                    member.flags = kLeader | kRaidLeader;
                if (member.low == kAwayLow) {
                    member.team = 1;
                    member.slot = 0;
                }
            }
            MessageBuilder raid;
            raid.I32(kTeamId).I32(t.teamFlags);
            for (const Member& member : t.members)
                WriteMember(raid, member, true);
            game_.SendMessage(kCreateRaid, raid.Data());
            return true;
        }
        case kSwap:
        case kMove: {
            const uint8_t srcTeam = r.U8(), srcSlot = r.U8(), dstTeam = r.U8();
            const uint8_t dstSlotAsked = m.id == kSwap ? r.U8() : 0;
            Event("team " + std::to_string(m.id) + " " + std::to_string(srcTeam) + " " + std::to_string(srcSlot) +
                  " " + std::to_string(dstTeam) + (m.id == kSwap ? " " + std::to_string(dstSlotAsked) : ""));
            Member* member = t.Find(srcTeam, srcSlot);
            if (!t.raid || !member || dstTeam > 3) {
                game_.SendMessage(m.id, MessageBuilder().I32(-15).Data());
                return true;
            }
            uint8_t dstSlot = dstSlotAsked;
            if (m.id == kMove) {
                const int free = t.FreeSlot(dstTeam);
                if (free < 0 || dstTeam == srcTeam) {
                    game_.SendMessage(m.id, MessageBuilder().I32(-13).Data());
                    return true;
                }
                dstSlot = uint8_t(free);
            } else {
                Member* other = t.Find(dstTeam, dstSlot);
                if (!other) {
                    game_.SendMessage(m.id, MessageBuilder().I32(-15).Data());
                    return true;
                }
                other->team = srcTeam;
                other->slot = srcSlot;
            }
            member->team = dstTeam;
            member->slot = dstSlot;
            game_.SendMessage(m.id, MessageBuilder().I32(1).U8(srcTeam).U8(srcSlot).U8(dstTeam).U8(dstSlot).Data());
            return true;
        }
        case kRaidAnswer: {
            const int32_t id = int32_t(r.U32());
            const uint8_t index = r.U8(), accept = r.U8();
            Event("team 2305 " + std::to_string(id) + " " + std::to_string(index) + " " + std::to_string(accept));
            return true;
        }
        case kMemberQuery: {
            Event("team 318 " + std::to_string(int32_t(r.U32())));
            // Where the other two are: the standing character and the one away, x and y in tenths.
            MessageBuilder b;
            b.U32(kStandingLow).U32(kStandingHigh).Str("Demo Vale").I32(1).I32(200000).I32(201000);
            b.U32(kAwayLow).U32(kPlayerUidHigh).Str("Demo Vale").I32(1).I32(150000).I32(250000);
            game_.SendMessage(kMemberQueryData, b.Data());
            return true;
        }
        default:
            Event("team " + std::to_string(m.id));
            return true;
    }
}

}  // namespace zxtest
