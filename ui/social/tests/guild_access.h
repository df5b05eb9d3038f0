// Reaches the guild manager's state for the tests, the fuzz target and the seed checks: configuration, membership and
// caches set by hand, an awaited reply with its reader, and a message handed on as the network dispatch hands it.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "net/packet_buffer.h"
#include "ui/social/guild_mgr.h"

namespace msgtest {
// Declaring the class is enough, since this header just holds a pointer to it.
class RecordingBuffer;
}

namespace guildtest {

// The player's own character in the guild tests.
inline constexpr UID kSelf{1001, 7};
// The recorded game connection of the running test (null between tests).
inline msgtest::RecordingBuffer* g_out = nullptr;

}  // namespace guildtest

// Static helpers that keep no state: they take the manager as an argument and work on its members
// directly, so they bypass the checks of its normal calls. The usual order is Enable, Join, the
// Put calls for cached records, then Await and Deliver for a reply.
class GuildMgrTestAccess {
public:
    // Guilds on with the feature flags, no reply awaited.
    static void Enable(GuildMgr& m, int32_t features = 0x7, int32_t cost = 1000) {
        // A reply still awaited from earlier use would otherwise send the next message of that id
        // to the old reader.
        m.throttle_.Cancel();
        m.enabled_ = 1;
        m.featureFlags_ = features;
        m.creationCost_ = cost;
        m.namesPerRequest_ = 12;
    }
    // Switches the flag alone; caches, membership and an awaited reply stay as they were.
    static void Disable(GuildMgr& m) { m.enabled_ = 0; }
    static void Join(GuildMgr& m, int32_t guildId, const UID& self) {
        // Sets the two ids and nothing else. The guild's record and roster have to be supplied
        // through PutInfo and PutRoster.
        m.ownGuildId_ = guildId;
        m.ownCharacter_ = self;
    }
    // A full own-guild record with the rank permission words (rank 0 first) and names "R1".."R5".
    static GuildInfo& PutInfo(GuildMgr& m, int32_t id, std::initializer_list<uint32_t> permissions,
                              int32_t level = kGuildFull) {
        GuildInfo& info = m.guildInfos_[id];
        // Init comes before the fields are filled, so calling this again for an id leaves nothing
        // of the old record.
        info.Init();
        info.guildId = id;
        info.level = level;
        int i = 0;
        for (uint32_t p : permissions) {
            // Words beyond the rank count are ignored. With fewer words, the remaining ranks stay
            // as Init left them.
            if (i >= kGuildRankCount)
                break;
            info.ranks[i].permissions = p;
            info.ranks[i].name[0] = 'R';
            // Rank 0 becomes "R1". Two characters are written and the rest of the name stays as
            // Init left it.
            info.ranks[i].name[1] = char('1' + i);
            ++i;
        }
        return info;
    }
    static void PutName(GuildMgr& m, int32_t id, const char* name) {
        GuildNameRecord& r = m.guildNames_[id];
        r.guildId = id;
        // At most size - 1 characters are copied and the last byte is not touched. A shorter name
        // is padded with zeros, so no tail of a longer old name remains.
        std::strncpy(r.name, name, sizeof r.name - 1);
    }
    static GuildMember Member(uint32_t low, const char* name, int32_t rank, uint16_t flags = 0) {
        GuildMember x;
        // The second half is 7, as in kSelf, so a low part of 1001 makes this member the player's
        // own character.
        x.uid = UID{low, 7};
        std::strncpy(x.name, name, sizeof x.name - 1);
        x.rankIndex = rank;
        x.level = 10;
        x.flags = flags;
        return x;
    }
    static void PutRoster(GuildMgr& m, int32_t id, std::vector<GuildMember> members) {
        GuildRoster& r = m.rosters_[id];
        // The count is taken before the vector is moved away, and it equals the members stored, so
        // the roster stands as fully arrived.
        r.expectedCount = static_cast<uint32_t>(members.size());
        r.members = std::move(members);
    }
    // A roster announced with n members, none arrived yet, its fetch first in the queue.
    static void ExpectMembers(GuildMgr& m, int32_t id, uint32_t n) {
        GuildRoster& r = m.rosters_[id];
        r.expectedCount = n;
        r.members.clear();
        // Other queued fetches are dropped to put this id at the front.
        m.rosterQueue_.clear();
        m.rosterQueue_.push_back(id);
    }
    // Stored under the war's own id, so a second call with the same id overwrites the first.
    static void PutWar(GuildMgr& m, const GuildWar& war) { GuildMgr::CopyWar(m.wars_[war.warId], war); }
    // A reference to the manager's own object, so a test can change the current war through it.
    // The container getters below return const references that show later changes too.
    static GuildWar& Current(GuildMgr& m) { return m.currentWar_; }
    static const std::map<int32_t, GuildWar>& Wars(const GuildMgr& m) { return m.wars_; }
    static const std::deque<int32_t>& NameQueue(const GuildMgr& m) { return m.nameQueue_; }
    static const std::deque<int32_t>& InfoQueue(const GuildMgr& m) { return m.infoQueue_; }
    static const std::deque<int32_t>& RosterQueue(const GuildMgr& m) { return m.rosterQueue_; }
    static void SetDecline(GuildMgr& m, bool on) { m.declineInvitations_ = on; }
    static size_t CachedNames(const GuildMgr& m) { return m.guildNames_.size(); }
    static size_t CachedInfos(const GuildMgr& m) { return m.guildInfos_.size(); }
    static const std::map<int32_t, GuildRoster>& Rosters(const GuildMgr& m) { return m.rosters_; }
    static void SetCalloutTarget(GuildMgr& m, const UID& uid) { m.calloutTarget_ = uid; }
    static void SetOutgoing(GuildMgr& m, bool named) { m.outgoingNamed_ = named; }

    // Awaits the reply with the reader a request of that reply uses (3046 after a kick with kick set).
    static bool Await(GuildMgr& m, int reply, bool kick = false) {
        // Pairs a reply id with its reader. A new reply needs a row here and its reader a row in
        // Adaptor's table, or Await returns false.
        static constexpr struct {
            int id;
            void (GuildMgr::*reader)(intptr_t);
        } kReaders[] = {
            {kMsgGuildConfig, &GuildMgr::OnConfigReply},
            {kMsgGuildNamesReply, &GuildMgr::OnNamesReply},
            {kMsgGuildInfo, &GuildMgr::OnInfoReply},
            {kMsgGuildRosterHeader, &GuildMgr::OnRosterHeader},
            {kMsgGuildRosterMembers, &GuildMgr::OnRosterMembers},
            {kMsgGuildCreate, &GuildMgr::OnCreateReply},
            {kMsgGuildInvite, &GuildMgr::OnInviteReply},
            {kMsgGuildLeave, &GuildMgr::OnLeaveReply},
            {kMsgGuildEdit, &GuildMgr::OnEditReply},
            {kMsgGuildRank, &GuildMgr::OnRankReply},
            {kMsgGuildWargroup, &GuildMgr::OnWargroupReply},
            {kMsgGuildWarTermsReply, &GuildMgr::OnWarTermsReply},
            {kMsgGuildCounterReply, &GuildMgr::OnCounterReply},
            {kMsgGuildChallengeAnswerReply, &GuildMgr::OnAnswerReply},
            {kMsgGuildCalloutAnswer, &GuildMgr::OnCalloutRequestReply},
            {kMsgGuildChallenges, &GuildMgr::OnChallengesReply},
            {kMsgGuildWarListings, &GuildMgr::OnListingsReply},
            {kMsgGuildForfeit, &GuildMgr::OnForfeitReply},
        };
        // Done before the id is looked up, so an unknown reply also ends an earlier wait.
        m.throttle_.Cancel();
        for (const auto& row : kReaders) {
            if (row.id != reply)
                continue;
            // Leaving and kicking share one reply id, so kick chooses the reader for that id and
            // has no effect on the others.
            void (GuildMgr::*reader)(intptr_t) = kick && reply == kMsgGuildLeave ? &GuildMgr::OnKickReply : row.reader;
            Delegate handler{&m, nullptr};
            // The reader as a delegate: a small table of adaptors, one per reader.
            handler.function = Adaptor(reader);
            // A reader without an adaptor is refused here, before anything is scheduled.
            if (!handler.function)
                return false;
            Delegate timeout;
            // The two roster replies get a timeout handler; for the rest the delegate stays empty.
            if (reply == kMsgGuildRosterHeader || reply == kMsgGuildRosterMembers)
                timeout = Delegate::OfNoArg<GuildMgr, &GuildMgr::OnRosterTimeout>(&m);
            m.throttle_.Schedule(reply, 60.0f, handler, timeout);
            return true;
        }
        return false;
    }
    // As the network dispatch hands a guild message on: the awaited reply to the throttle, any other to the manager.
    static void Deliver(GuildMgr& m, int id, PacketBuffer& in) {
        // The id is compared when the message arrives, so a reply that nobody awaits goes to
        // OnMessage like an unasked one. The throttle's reader gets the buffer's address as an
        // integer.
        if (id == m.throttle_.GetPendingId())
            m.throttle_.OnReply(reinterpret_cast<intptr_t>(&in));
        else
            m.OnMessage(id, &in);
    }

private:
    using Reader = void (GuildMgr::*)(intptr_t);
    // The member pointer is a template argument, so each reader gets a plain function of its own
    // with the signature a Delegate takes; the object arrives as the untyped first argument.
    template <Reader R>
    static void Call(void* o, intptr_t a) {
        (static_cast<GuildMgr*>(o)->*R)(a);
    }
    // A reader chosen at run time cannot be a template argument, so this table leads from the
    // member pointer to the matching instance of Call.
    static Delegate::Function Adaptor(Reader r) {
        static constexpr struct {
            Reader reader;
            Delegate::Function call;
        } kCalls[] = {
            {&GuildMgr::OnConfigReply, &Call<&GuildMgr::OnConfigReply>},
            {&GuildMgr::OnNamesReply, &Call<&GuildMgr::OnNamesReply>},
            {&GuildMgr::OnInfoReply, &Call<&GuildMgr::OnInfoReply>},
            {&GuildMgr::OnRosterHeader, &Call<&GuildMgr::OnRosterHeader>},
            {&GuildMgr::OnRosterMembers, &Call<&GuildMgr::OnRosterMembers>},
            {&GuildMgr::OnCreateReply, &Call<&GuildMgr::OnCreateReply>},
            {&GuildMgr::OnInviteReply, &Call<&GuildMgr::OnInviteReply>},
            {&GuildMgr::OnLeaveReply, &Call<&GuildMgr::OnLeaveReply>},
            {&GuildMgr::OnKickReply, &Call<&GuildMgr::OnKickReply>},
            {&GuildMgr::OnEditReply, &Call<&GuildMgr::OnEditReply>},
            {&GuildMgr::OnRankReply, &Call<&GuildMgr::OnRankReply>},
            {&GuildMgr::OnWargroupReply, &Call<&GuildMgr::OnWargroupReply>},
            {&GuildMgr::OnWarTermsReply, &Call<&GuildMgr::OnWarTermsReply>},
            {&GuildMgr::OnCounterReply, &Call<&GuildMgr::OnCounterReply>},
            {&GuildMgr::OnAnswerReply, &Call<&GuildMgr::OnAnswerReply>},
            {&GuildMgr::OnCalloutRequestReply, &Call<&GuildMgr::OnCalloutRequestReply>},
            {&GuildMgr::OnChallengesReply, &Call<&GuildMgr::OnChallengesReply>},
            {&GuildMgr::OnListingsReply, &Call<&GuildMgr::OnListingsReply>},
            {&GuildMgr::OnForfeitReply, &Call<&GuildMgr::OnForfeitReply>},
        };
        for (const auto& c : kCalls)
            if (c.reader == r)
                return c.call;
        // Null tells Await that the reader has no row in the table.
        return nullptr;
    }
};
