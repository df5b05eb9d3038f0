// The demo's guild side: the configuration (guilds on, window, vault and creation everywhere, 1000 chips, 7 days, 5
// members, 12 names a request), a guild founded by the player's create request with a roster of three (the player
// leads), its name and details, the message-of-the-day and description edits (each followed by the change notice),
// a rank change, a removal, leaving and disbanding, the rank edits of the guild window, the guild vault's chips (2500
// at first: deposits and withdrawals) and its two items; and the invitation of the chat trigger "demo guild invite"
// from the warden of guild 77, which a yes makes the player's guild. Each request is logged as an event line. The
// reply builders are shared with the fuzz seeds.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tools/sample_data/sample_items.h"
#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {

namespace {

enum : int {
    kNames = 95,
    kRoster = 313,
    kNamesReply = 315,
    kRosterHeader = 316,
    kRosterMembers = 317,
    kConfig = 3040,
    kGuildCreate = 3041,
    kInvite = 3042,
    kInvitation = 3043,
    kMemberJoined = 3045,
    kGuildLeave = 3046,
    kMemberLeft = 3047,
    kEdit = 3048,
    kChanged = 3049,
    kDisband = 3050,
    kDisbanded = 3051,
    kDeposit = 3052,
    kWithdraw = 3053,
    kInfo = 3054,
    kRank = 3055,
    kNotify = 3058,
};
constexpr int32_t kDemoGuildId = 501;
// The guild that invites the player on the chat trigger, and its warden.
constexpr int32_t kWardenGuildId = 77;
constexpr uint32_t kGuildWardenLow = 777;
constexpr const char* kWardenName = "Warden";
constexpr const char* kWardenGuildName = "Ashen Wardens";
constexpr const char* kGuildTrigger = "demo guild invite";
constexpr int32_t kVaultBalance = 2500;
// The server's vault answers: sent, not that much (the client's code 5).
constexpr uint8_t kVaultDone = 0, kVaultTooLittle = 2;

struct DemoRank {
    std::string name;
    uint32_t permissions;
};
const DemoRank kRanks[] = {
    {"Guildmaster", 0x6FFF}, {"Officer", 0x67F7}, {"Veteran", 0x2201}, {"Member", 0x2200}, {"Recruit", 0x0200},
};

// The guild vault's items: slot, sample item, count; 32 slots.
constexpr struct {
    uint8_t slot;
    int32_t baseId;
    uint16_t count;
} kGuildVaultItems[] = {{0, 1201, 1}, {3, 1739, 4}};
constexpr int16_t kGuildVaultCapacity = 32;
constexpr int32_t kGuildVaultIdBase = 78000;

}  // namespace

struct DemoGuildMember {
    uint32_t low = 0, high = 0;
    std::string name;
    int32_t level = 0;
    uint8_t rank = 1;  // 1-based on the wire
};

struct DemoGuild {
    int32_t id = 0;  // 0: the player founded none yet
    std::string name;
    std::string description = "Wanderers of the vale.";
    std::string motd;
    std::vector<DemoGuildMember> members;
    int32_t invitedTo = 0;  // the guild whose invitation the player holds (0: none)
    std::vector<DemoRank> ranks{std::begin(kRanks), std::end(kRanks)};
    int32_t vaultBalance = kVaultBalance;
    bool vaultHolds[std::size(kGuildVaultItems)] = {true, true};  // the guild vault's items not withdrawn yet
};

namespace {

MessageBuilder ConfigReply() {
    MessageBuilder m;
    m.U8(1).U8(0x7).I32(1000).U8(0).U16(0).U8(0).U8(7).U8(5).U8(0).U16(0).U16(0).U16(0).U16(0).U8(12).U16(0);
    return m;
}

// Guild 77 as the warden's invitation shows it: the warden leads, one member is offline; with the player's name the
// player has joined as a recruit.
DemoGuild WardenGuild(const std::string& player = "", uint32_t playerLow = 0) {
    DemoGuild g;
    g.id = kWardenGuildId;
    g.name = kWardenGuildName;
    g.description = "Keepers of the old roads.";
    g.members = {{kGuildWardenLow, kPlayerUidHigh, kWardenName, 24, 1}, {778, kPlayerUidHigh, "Mira", 0, 3}};
    if (!player.empty())
        g.members.push_back({playerLow, kPlayerUidHigh, player, 20, 5});
    return g;
}

// The guild of that id the demo can tell about: the player's own, or the one inviting the player (none: id 0).
DemoGuild Known(const DemoGuild& g, int32_t id) {
    if (g.id != 0 && id == g.id)
        return g;
    if (id == kWardenGuildId && g.invitedTo == kWardenGuildId)
        return WardenGuild();
    return DemoGuild{};
}

MessageBuilder NamesReply(const DemoGuild& g, const std::vector<uint32_t>& ids) {
    MessageBuilder m;
    for (uint32_t id : ids)
        m.I32(int32_t(id)).I32(0).Str(Known(g, int32_t(id)).name);
    return m;
}

MessageBuilder InfoReply(const DemoGuild& g, int32_t id, int dataVersion) {
    MessageBuilder m;
    m.I32(id);
    if (g.id == 0 || id != g.id) {
        m.U8(0);  // no such guild
        return m;
    }
    m.U8(2).Str(g.description).U8(0).U8(0).U16(uint16_t(g.members.size())).U16(17).Str(g.motd);
    if (dataVersion >= 15)
        m.I32(g.vaultBalance).U8(0);  // vault balance, status active
    for (const DemoRank& r : g.ranks)
        m.Str(r.name).U32(r.permissions);
    // The own guild's war standing, no war.
    m.Str(g.name).U16(3).U16(17).U8(0).U16(1500).U16(4).U16(2).I32(0);
    return m;
}

MessageBuilder MembersReply(const DemoGuild& g, int memberVersion) {
    MessageBuilder m;
    for (const DemoGuildMember& x : g.members) {
        m.U32(x.low).U32(x.high).Str(x.name).I32(x.level).I32(3).U8(x.rank);
        if (x.level == 0)
            m.I32(5400);
        if (memberVersion >= 3)
            m.U16(0);
    }
    return m;
}

DemoGuild FoundedGuild(const std::string& name, const std::string& player, uint32_t playerLow) {
    DemoGuild g;
    g.id = kDemoGuildId;
    g.name = name;
    g.members = {{playerLow, kPlayerUidHigh, player, 20, 1},
                 {812, kPlayerUidHigh, "Bob", 0, 2},
                 {813, kPlayerUidHigh, "Trader Joe", 15, 4}};
    return g;
}

// A rank edit (kind 8) from the guild window: the rank (1-5) takes the name and permission word; the event line is
// "guild 3048 8 <rank> <name> <word>".
std::string EditRank(DemoGuild& g, MessageReader& r) {
    const uint8_t rank = r.U8();
    const std::string name = r.Str();
    const uint32_t word = r.U32();
    if (!r.Failed() && g.id != 0 && rank >= 1 && rank <= g.ranks.size() && !name.empty()) {
        g.ranks[rank - 1].name = name;
        g.ranks[rank - 1].permissions = word;
    }
    return "guild 3048 8 " + std::to_string(rank) + " " + name + " " + std::to_string(word);
}

// A deposit into or a withdrawal from the guild vault: the answer's result byte (the balance moves when it is 0).
uint8_t MoveChips(DemoGuild& g, bool withdraw, uint32_t chips) {
    if (g.id == 0 || chips == 0)
        return kVaultTooLittle;
    if (withdraw) {
        if (chips > uint32_t(g.vaultBalance))
            return kVaultTooLittle;
        g.vaultBalance -= int32_t(chips);
    } else {
        g.vaultBalance += int32_t(std::min<uint32_t>(chips, 0x7FFFFFFF - uint32_t(g.vaultBalance)));
    }
    return kVaultDone;
}

// The guild vault's contents (2070 mode 2) for the vault object.
MessageBuilder GuildVaultContents(const DemoGuild& g, uint32_t low, uint32_t high) {
    MessageBuilder answer;
    answer.U32(low).U32(high).U8(2).U16(uint16_t(kGuildVaultCapacity));
    for (const auto& v : kGuildVaultItems) {
        if (!g.vaultHolds[&v - kGuildVaultItems])
            continue;
        const sample_data::SampleItem* s = sample_data::FindSampleItem(v.baseId);
        answer.U8(v.slot).I32(kGuildVaultIdBase + v.slot).I32(v.baseId).I32(s ? s->objectId : 0).I32(0).U16(v.count);
        answer.I32(0).U8(100).U8(0).U16(0xFFFF);  // flag word, condition bytes, fatigue (data version 30)
    }
    return answer;
}

std::string Uid(MessageReader& r) {
    const uint32_t low = r.U32();
    const uint32_t high = r.U32();
    return std::to_string(low) + " " + std::to_string(high);
}

}  // namespace

std::vector<std::pair<int, std::vector<uint8_t>>> DemoGuildSamples(int dataVersion, int memberVersion) {
    const DemoGuild g = FoundedGuild("Sunward", "Tess", 1001);
    return {
        {kConfig, ConfigReply().Data()},
        {kNamesReply, NamesReply(g, {uint32_t(kDemoGuildId), 77}).Data()},
        {kInfo, InfoReply(g, kDemoGuildId, dataVersion).Data()},
        {kRosterHeader, MessageBuilder().U16(uint16_t(g.members.size())).Data()},
        {kRosterMembers, MembersReply(g, memberVersion).Data()},
        {kGuildCreate, MessageBuilder().U8(0).I32(kDemoGuildId).Data()},
        {kEdit, MessageBuilder().U8(0).Data()},
        {kRank, MessageBuilder().U8(0).Data()},
        {kGuildLeave, MessageBuilder().U8(0).Data()},
    };
}

void DemoServer::SendGuildVault(uint32_t low, uint32_t high) {
    // Only a member sees the guild vault.
    if (!guild_ || guild_->id == 0)
        return;
    game_.SendMessage(2070, GuildVaultContents(*guild_, low, high).Data());
}

bool DemoServer::WithdrawFromGuildVault(uint8_t slot, int32_t itemId) {
    if (!guild_ || guild_->id == 0)
        return false;
    for (const auto& v : kGuildVaultItems) {
        bool& holds = guild_->vaultHolds[&v - kGuildVaultItems];
        if (v.slot == slot && itemId == kGuildVaultIdBase + v.slot && holds &&
            AddToPack(v.baseId, v.count > 1 ? v.count : 0, 0)) {
            holds = false;
            return true;
        }
    }
    return false;
}

bool DemoServer::OnGuildMessage(const ReceivedMessage& m) {
    const bool guildId = m.id == kNames || m.id == kRoster || (m.id >= kConfig && m.id <= 3089);
    if (!guildId)
        return false;
    if (!guild_)
        guild_ = std::make_shared<DemoGuild>();
    if (OnWarMessage(m))
        return true;
    DemoGuild& g = *guild_;
    MessageReader r(m.payload);
    const uint32_t playerLow = 1000 + kDemoPlayerSlot;
    switch (m.id) {
        case kConfig:
            Event("guild 3040");
            game_.SendMessage(kConfig, ConfigReply().Data());
            return true;
        case kNames: {
            std::vector<uint32_t> ids;
            std::string line = "guild 95";
            while (r.Left() >= 4) {
                ids.push_back(r.U32());
                line += " " + std::to_string(ids.back());
            }
            Event(line);
            game_.SendMessage(kNamesReply, NamesReply(g, ids).Data());
            return true;
        }
        case kInfo: {
            const int32_t id = int32_t(r.U32());
            Event("guild 3054 " + std::to_string(id));
            game_.SendMessage(kInfo, InfoReply(Known(g, id), id, kServerVersion).Data());
            return true;
        }
        case kRoster: {
            r.U32();
            r.U32();
            const int32_t id = int32_t(r.U32());
            r.U32();
            const uint8_t flags = r.U8();
            Event("guild 313 " + std::to_string(id) + " " + std::to_string(flags));
            const DemoGuild known = Known(g, id);
            game_.SendMessage(kRosterHeader, MessageBuilder().U16(uint16_t(known.members.size())).Data());
            if (!known.members.empty())
                game_.SendMessage(kRosterMembers, MembersReply(known, kMemberVersion).Data());
            return true;
        }
        case kGuildCreate: {
            const std::string registrar = Uid(r);
            const std::string name = r.Str();
            Event("guild 3041 " + name);
            if (g.id != 0 || name.empty()) {
                game_.SendMessage(kGuildCreate, MessageBuilder().U8(g.id != 0 ? 9 : 10).Data());
                return true;
            }
            g = FoundedGuild(name, playing_, playerLow);
            game_.SendMessage(kGuildCreate, MessageBuilder().U8(0).I32(g.id).Data());
            return true;
        }
        case kInvite: {
            const std::string name = r.Str();
            Event("guild 3042 " + name);
            // Nobody of that name is online in the demo.
            game_.SendMessage(kInvite, MessageBuilder().U8(16).Data());
            return true;
        }
        case kEdit: {
            const uint8_t kind = r.U8();
            if (kind == 8) {
                Event(EditRank(g, r));
            } else {
                const std::string text = r.Str();
                Event("guild 3048 " + std::to_string(kind) + " " + text);
                if (kind == 1)
                    g.description = text;
                else if (kind == 2)
                    g.motd = text;
            }
            game_.SendMessage(kEdit, MessageBuilder().U8(0).Data());
            game_.SendMessage(kChanged, {});
            return true;
        }
        case kRank: {
            const uint32_t low = r.U32();
            const uint32_t high = r.U32();
            const uint8_t rank = r.U8();
            Event("guild 3055 " + std::to_string(low) + " " + std::to_string(high) + " " + std::to_string(rank));
            for (size_t i = 0; i < g.members.size(); ++i) {
                if (g.members[i].low != low || g.members[i].high != high)
                    continue;
                if (rank == 0xFF) {
                    g.members.erase(g.members.begin() + long(i));
                    game_.SendMessage(kGuildLeave, MessageBuilder().U8(0).Data());
                    game_.SendMessage(kMemberLeft, MessageBuilder().U32(low).U32(high).Data());
                } else {
                    g.members[i].rank = rank;
                    game_.SendMessage(kRank, MessageBuilder().U8(0).Data());
                }
                return true;
            }
            game_.SendMessage(rank == 0xFF ? kGuildLeave : kRank, MessageBuilder().U8(13).Data());
            return true;
        }
        case kInvitation:
            AnswerGuildInvitation(r);
            return true;
        case kDeposit:
        case kWithdraw: {
            const uint32_t chips = r.U32();
            Event("guild " + std::to_string(m.id) + " " + std::to_string(chips));
            const uint8_t result = MoveChips(g, m.id == kWithdraw, r.Failed() ? 0 : chips);
            game_.SendMessage(m.id, MessageBuilder().U8(result).Data());
            // The changed balance reaches the client with the details it fetches again.
            if (result == kVaultDone)
                game_.SendMessage(kChanged, {});
            return true;
        }
        case kGuildLeave:
            Event("guild 3046");
            g = DemoGuild{};
            game_.SendMessage(kGuildLeave, MessageBuilder().U8(0).Data());
            return true;
        case kDisband:
            Event("guild 3050");
            if (g.id != 0) {
                g = DemoGuild{};
                game_.SendMessage(kDisbanded, {});
            }
            return true;
        case kNotify:
            Event("guild 3058 " + std::to_string(r.U8()));
            return true;
        default:
            Event("guild " + std::to_string(m.id));
            return true;
    }
}

bool DemoServer::OnGuildTrigger(const std::string& line) {
    const std::string command = !line.empty() && line[0] == '/' ? line.substr(1) : line;
    if (command != kGuildTrigger || !inWorld_)
        return false;
    if (!guild_)
        guild_ = std::make_shared<DemoGuild>();
    guild_->invitedTo = kWardenGuildId;
    const DemoGuild warden = WardenGuild();
    MessageBuilder m;
    m.U32(kGuildWardenLow).U32(kPlayerUidHigh).Str(kWardenName).I32(kWardenGuildId);
    // The guild's summary: description, two kept bytes, member count and average level.
    m.Str(warden.description).U8(0).U8(0).U16(uint16_t(warden.members.size())).U16(24);
    Event("guild invite " + std::to_string(kWardenGuildId));
    game_.SendMessage(kInvitation, m.Data());
    return true;
}

void DemoServer::AnswerGuildInvitation(MessageReader& r) {
    const std::string inviter = Uid(r);
    const uint8_t accept = r.U8();
    Event("guild 3043 " + inviter + " " + std::to_string(accept));
    if (!guild_ || guild_->invitedTo != kWardenGuildId)
        return;
    guild_->invitedTo = 0;
    if (accept != 1 || guild_->id != 0)
        return;
    const uint32_t playerLow = 1000 + kDemoPlayerSlot;
    *guild_ = WardenGuild(playing_, playerLow);
    const DemoGuild& g = *guild_;
    // The player's character now carries the guild; the members hear of the newcomer; the guild's details and roster
    // follow.
    constexpr int32_t kGuildChange = 0x1000;
    game_.SendMessage(2135, MessageBuilder().U16(kDemoPlayerSlot).I32(kGuildChange).I32(g.id).Data());
    MessageBuilder joined;
    const DemoGuildMember& self = g.members.back();
    joined.U32(self.low).U32(self.high).Str(self.name).I32(self.level).I32(3).U8(self.rank);
    if (kMemberVersion >= 3)
        joined.U16(0);
    game_.SendMessage(kMemberJoined, joined.Data());
    game_.SendMessage(kInfo, InfoReply(g, g.id, kServerVersion).Data());
    game_.SendMessage(kRosterHeader, MessageBuilder().U16(uint16_t(g.members.size())).Data());
    game_.SendMessage(kRosterMembers, MembersReply(g, kMemberVersion).Data());
}

}  // namespace zxtest
