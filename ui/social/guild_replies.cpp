// The guild manager's readers: the awaited replies with their result-code maps, the follow-ups of successful
// replies, and the messages read whenever they are not awaited. Every repeated record is checked whole before it is
// read; a cut record ends its list and is dropped.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/log.h"
#include "net/packet_buffer.h"
#include "ui/social/guild_mgr.h"

namespace {

// Given anew on each wait for a members message, so a roster sent in several parts gets this long
// for every part and not for the whole.
constexpr float kLongReplyTimeout = 60.0f;
// The most members one roster message can carry: the room reserved for an announced count stops there.
constexpr uint32_t kMaxMembersPerMessage = 65535 / kGuildMemberMinBytes;

// A server result and the client code it becomes.
struct CodeRow {
    int server;
    int code;
};
// Map is a linear search in which the first matching row wins and any unlisted result falls back
// to other. With the create table, result 2 gives 6, while result 3 has no row and gives 11.
struct CodeMap {
    const CodeRow* rows;
    size_t count;
    int other;
    int Map(int server) const {
        for (size_t i = 0; i < count; ++i)
            if (rows[i].server == server)
                return rows[i].code;
        return other;
    }
};
// N is deduced from the array, so the count follows the table when rows are added. The map keeps a
// pointer to the rows, so they must outlive it, as the namespace-scope tables do.
template <size_t N>
constexpr CodeMap Codes(const CodeRow (&rows)[N], int other) {
    return CodeMap{rows, N, other};
}

constexpr CodeRow kCreateRows[] = {{0, 0}, {2, 6}, {7, 5}, {10, 8}, {11, 7}};
// There is no row for 0 here, nor in the kick and edit tables, because their handlers test for
// success first and map failures only.
constexpr CodeRow kInviteRows[] = {{8, 7}, {9, 4}, {10, 6}, {13, 7}, {16, 5}};
constexpr CodeRow kKickRows[] = {{9, 3}, {13, 5}};
constexpr CodeRow kEditRows[] = {{7, 5}, {9, 3}, {10, 6}};
constexpr CodeRow kRankRows[] = {{0, 0}, {9, 3}, {13, 5}};
constexpr CodeRow kWarTermsRows[] = {{0, 0}, {9, 3}, {10, 6}, {15, 5}, {18, 7}, {19, 8}};
constexpr CodeRow kCounterRows[] = {{0, 0}, {9, 3}, {15, 5}, {18, 7}, {19, 8}};
constexpr CodeRow kAnswerRows[] = {{0, 0}, {9, 3}};
constexpr CodeRow kCalloutRequestRows[] = {{0, 0}, {9, 7}, {12, 6}, {13, 9}, {15, 10}};
constexpr CodeRow kCalloutAnswerRows[] = {{0, 0}, {9, 7}};
// Success becomes 9 and not 0: OnForfeitReply posts the same event as OnAnswerReply, which already
// uses 0 for an accepted answer request.
constexpr CodeRow kForfeitRows[] = {{0, 9}, {9, 3}};
constexpr CodeRow kVaultRows[] = {{2, 5}, {7, 6}, {9, 3}};

const CodeMap kCreateCodes = Codes(kCreateRows, 11);
const CodeMap kInviteCodes = Codes(kInviteRows, 8);
const CodeMap kKickCodes = Codes(kKickRows, 6);
const CodeMap kEditCodes = Codes(kEditRows, 7);
const CodeMap kRankCodes = Codes(kRankRows, 6);  // also the wargroup change
const CodeMap kWarTermsCodes = Codes(kWarTermsRows, 9);
const CodeMap kCounterCodes = Codes(kCounterRows, 9);
const CodeMap kAnswerCodes = Codes(kAnswerRows, 7);
const CodeMap kCalloutRequestCodes = Codes(kCalloutRequestRows, 11);
const CodeMap kCalloutAnswerCodes = Codes(kCalloutAnswerRows, 11);
const CodeMap kForfeitCodes = Codes(kForfeitRows, 7);
const CodeMap kVaultCodes = Codes(kVaultRows, 7);

// Turns the raw message argument into a buffer reference, so handlers need no null test. The empty
// buffer is static because the reference outlives this call, and it is shared by all null
// messages.
PacketBuffer& In(intptr_t message) {
    static PacketBuffer empty(0);
    PacketBuffer* in = reinterpret_cast<PacketBuffer*>(message);
    return in ? *in : empty;
}

// A result byte; an empty message is result 1.
int Result(PacketBuffer& in) {
    // No table above has a row for 1, so an empty message takes the fallback code of its map and
    // cannot pass for success.
    return in.BytesLeft() >= 1 ? in.ReadUInt8() : 1;
}

// Looks ahead in the open message without reading: the length of a string field at an offset (terminator
// included), -1 when the field is cut.
int StringAt(PacketBuffer& in, int offset) {
    // The rest is counted from the read position, so a field that would begin exactly at the end
    // of the message has nothing left and counts as cut.
    const int left = in.BytesLeft() - offset;
    if (offset < 0 || left <= 0)
        return -1;
    // The search is bounded by the bytes left, so a string without its terminator does not lead
    // past the end of the message.
    const void* end = std::memchr(in.GetReadPointer() + offset, 0, static_cast<size_t>(left));
    // The added 1 counts the terminator: "ab" gives 3 and an empty string gives 1. A whole field
    // is therefore at least 1, which keeps -1 free for a cut one.
    return end ? static_cast<int>(static_cast<const uint8_t*>(end) - (in.GetReadPointer() + offset)) + 1 : -1;
}

// Reads a little-endian value without moving the read position. It makes no bounds check, so the
// caller must already know that four bytes stand at the offset.
int32_t Int32At(PacketBuffer& in, int offset) {
    const uint8_t* p = in.GetReadPointer() + offset;
    // The top byte is widened to unsigned before its shift, since a byte of 128 or more shifted by
    // 24 would not fit a signed int.
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}

// The bytes of a war standing at an offset (with or without its guild id), -1 when cut.
int StatsBytes(PacketBuffer& in, int offset, bool withId) {
    const int idBytes = withId ? 4 : 0;
    const int name = StringAt(in, offset + idBytes);
    if (name < 0)
        return -1;
    // Eleven fixed bytes follow the name. With an id and the name "Abc" the total is 4 + 4 + 11 =
    // 19, without the id 15. This must stay in step with what the opponent's Read consumes.
    const int total = idBytes + name + 11;
    return in.BytesLeft() - offset >= total ? total : -1;
}

// The bytes of a roster line at the read position, -1 when cut.
int MemberBytes(PacketBuffer& in, int memberVersion) {
    // The name begins after eight fixed bytes. The sizes here have to match GuildMember::Read for
    // the same version, or the roster loop would let through a record that is cut.
    const int name = StringAt(in, 8);
    if (name < 0)
        return -1;
    // Nine bytes follow the name in every version. For "Bob" that makes 8 + 4 + 9 = 21, then 25 if
    // the number after the name is zero, and 27 with version 3 or later.
    int total = 8 + name + 9;
    // This check has to come before the look at the number behind the name, because Int32At does
    // not test the bounds itself.
    if (in.BytesLeft() < total)
        return -1;
    // A zero right after the name means that the record carries four more bytes, so the length
    // depends on the content and the total is checked again at the end.
    if (Int32At(in, 8 + name) == 0)
        total += 4;
    if (memberVersion >= 3)
        total += 2;
    return in.BytesLeft() >= total ? total : -1;
}

// The unsolicited readers: id, reader, read only in a guild.
struct UnsolicitedRow {
    int id;
    void (GuildMgr::*read)(PacketBuffer& in);
    bool inGuild;
};

}  // namespace

// ---- Configuration, names, details, rosters -------------------------------------------------------------------------

void GuildMgr::ReadConfig(PacketBuffer& in) {
    const int32_t status = in.ReadUInt8();
    // When guilds are off nothing more is read, and the settings of an earlier reply stay as they
    // were.
    if (status == 0) {
        enabled_ = 0;
        return;
    }
    enabled_ = status;
    // From here the reads follow the order and widths of the message; moving or resizing one
    // shifts every field after it.
    featureFlags_ = in.ReadUInt8();
    creationCost_ = in.ReadInt32();
    config1_ = in.ReadUInt8();
    config2_ = in.ReadUInt16();
    config3_ = in.ReadUInt8();
    provisionalDays_ = in.ReadUInt8();
    minimumMembers_ = in.ReadUInt8();
    config4_ = in.ReadUInt8();
    config5_ = in.ReadUInt16();
    config6_ = in.ReadUInt16();
    config7_ = in.ReadUInt16();
    config8_ = in.ReadUInt16();
    // The last two settings may be absent from the message, so each is read only if its bytes are
    // there.
    namesPerRequest_ = in.BytesLeft() >= 1 ? in.ReadUInt8() : 0;
    // A missing or zero batch size becomes 12, so the value is nonzero once an enabled
    // configuration has been read.
    if (namesPerRequest_ == 0)
        namesPerRequest_ = 12;
    configLast_ = in.BytesLeft() >= 2 ? in.ReadUInt16() : 0;
}

void GuildMgr::OnConfigReply(intptr_t message) {
    ReadConfig(In(message));
    LogPrintf(8, "GuildMgr: guilds %s (features 0x%x, cost %d)\n", enabled_ ? "enabled" : "disabled",
              unsigned(featureFlags_), creationCost_);
}

void GuildMgr::OnNamesReply(intptr_t message) {
    PacketBuffer& in = In(message);
    // BeginChange and EndChange must stay paired. A cut record therefore leaves the loop with a
    // break and not a return, so that EndChange still runs.
    BeginChange(kGuildEventNames);
    // Nine bytes are the smallest record: two four-byte numbers and the terminator of an empty
    // name.
    while (in.BytesLeft() >= 9) {
        if (StringAt(in, 8) < 0)
            break;  // a cut record is dropped
        GuildNameRecord record;
        record.guildId = in.ReadInt32();
        record.statusFlags = in.ReadInt32();
        in.ReadString(record.name, sizeof record.name);
        // A record for a known id replaces the stored one, so the last of several with the same id
        // wins.
        guildNames_[record.guildId] = record;
    }
    EndChange(kGuildEventNames);
}

// The terms come first and the opponent follows. withStats must be false for records that carry no
// opponent, or the bytes of the next record would be taken for one.
void GuildMgr::ReadWarRecord(PacketBuffer& in, GuildWar& war, bool withStats) {
    war.terms.Read(in);
    if (withStats)
        war.opponent.Read(in, true);
}

void GuildMgr::OnInfoReply(intptr_t message) {
    PacketBuffer& in = In(message);
    const int32_t id = in.ReadInt32();
    // The index operator creates the entry for an id seen for the first time, and a known one is
    // read over in place.
    GuildInfo& info = guildInfos_[id];
    info.Read(id, in, false, DataVersion());
    // The war part follows only in the reply for the own guild. The test against 0 matters because
    // ownGuildId_ is 0 outside a guild and would match a reply for id 0.
    if (id != 0 && id == ownGuildId_) {
        ownWarStats_.Read(in, false);
        // The statistics are read without an id here, so it is filled in by hand.
        ownWarStats_.guildId = id;
        const int32_t warId = in.ReadInt32();
        if (warId != 0) {
            currentWar_.warId = warId;
            // A clock of -90 is stored as 90 and leaves running alone, while 90 is stored as it is
            // and sets running. INT32_MIN has no positive counterpart, so it becomes INT32_MAX.
            const int32_t clock = in.ReadInt32();
            // A negative clock counts down to the start; otherwise the war runs.
            currentWar_.warClock = clock < 0 ? (clock == INT32_MIN ? INT32_MAX : -clock) : clock;
            if (clock >= 0)
                currentWar_.running = true;
            currentWar_.ownScore = in.ReadInt32();
            currentWar_.opponentScore = in.ReadInt32();
            ReadWarRecord(in, currentWar_, true);
            // Each place that sets warClock also sets lastTick_, so that time passed before the
            // new value is not counted against it.
            lastTick_ = clockMs_;
        }
    }
    // The replied id leaves the queue (it is the queue's first when the drain asked for it).
    const auto queued = std::find(infoQueue_.begin(), infoQueue_.end(), id);
    if (queued != infoQueue_.end())
        infoQueue_.erase(queued);
    Post(kGuildEventInfo, id);
}

// The header names no guild, so it is taken to belong to the first id in rosterQueue_. That id
// must stay in front until its roster is complete, because OnRosterMembers relies on it too.
void GuildMgr::OnRosterHeader(intptr_t message) {
    PacketBuffer& in = In(message);
    const uint32_t count = in.ReadUInt16();
    if (rosterQueue_.empty())
        return;
    const int32_t id = rosterQueue_.front();
    GuildRoster& roster = rosters_[id];
    roster.expectedCount = count;
    // The old members go before the first part arrives, since OnRosterMembers appends and judges
    // completeness by the size of this list.
    roster.members.clear();
    // With a count of zero no members message is awaited, so the id leaves the queue here.
    if (count == 0) {
        rosterQueue_.pop_front();
        return;
    }
    roster.members.reserve(std::min(count, kMaxMembersPerMessage));
    throttle_.Schedule(kMsgGuildRosterMembers, kLongReplyTimeout,
                       Delegate::Of<GuildMgr, &GuildMgr::OnRosterMembers>(this),
                       Delegate::OfNoArg<GuildMgr, &GuildMgr::OnRosterTimeout>(this));
}

void GuildMgr::OnRosterMembers(intptr_t message) {
    PacketBuffer& in = In(message);
    if (rosterQueue_.empty())
        return;
    const int32_t id = rosterQueue_.front();
    GuildRoster& roster = rosters_[id];
    const int version = MemberVersion();
    // Reads whole records up to the announced count. Bytes beyond that count stay unread, and a
    // cut record ends this part without being added.
    while (roster.members.size() < roster.expectedCount && MemberBytes(in, version) > 0) {
        GuildMember m;
        m.Read(in, version);
        roster.members.push_back(m);
    }
    // With 120 announced and 70 in the first part, 70 is below 120 and the wait is set again. The
    // next part appends its 50, and the roster is complete.
    if (roster.members.size() < roster.expectedCount) {
        throttle_.Schedule(kMsgGuildRosterMembers, kLongReplyTimeout,
                           Delegate::Of<GuildMgr, &GuildMgr::OnRosterMembers>(this),
                           Delegate::OfNoArg<GuildMgr, &GuildMgr::OnRosterTimeout>(this));
        return;
    }
    // The time is stamped on completion only, so a roster still waiting for a part keeps its
    // earlier stamp.
    roster.updated = Now();
    // The id is taken off before the event goes out, so a listener finds the queue already moved
    // on to the next guild.
    rosterQueue_.pop_front();
    Post(kGuildEventRoster, id);
}

// ---- Guild operation replies ----------------------------------------------------------------------------------------

void GuildMgr::OnCreateReply(intptr_t message) {
    PacketBuffer& in = In(message);
    const int result = Result(in);
    int32_t newId = 0;
    // The new id is present only on success. Code 0 comes from result 0 alone, so SetOwnGuild
    // below is not called with an id that was never read.
    if (result == 0)
        newId = in.ReadInt32();
    const int code = kCreateCodes.Map(result);
    if (code == 0)
        SetOwnGuild(newId);
    Post(kGuildEventCreated, code, newId);
}

void GuildMgr::OnInviteReply(intptr_t message) {
    const int result = Result(In(message));
    // Success posts no event here; only a failure is reported. The kick and edit replies work the
    // same way.
    if (result != 0)
        Post(kGuildEventInviteResult, kInviteCodes.Map(result));
}

// Relies on ownGuildId_ still naming the guild, so it has to be called before SetOwnGuild(0).
void GuildMgr::EraseOwnRoster() {
    rosters_.erase(ownGuildId_);
}

void GuildMgr::OnLeaveReply(intptr_t message) {
    const int result = Result(In(message));
    int code = 5;
    // The roster and the info are dropped while ownGuildId_ is still set; clearing it first would
    // aim both calls at guild 0. ReadDisbanded keeps the same order.
    if (result == 0) {
        EraseOwnRoster();
        InvalidateGuildInfo(ownGuildId_, true);
        SetOwnGuild(0);
        code = 0;
    }
    Post(kGuildEventLeft, code);
}

void GuildMgr::OnKickReply(intptr_t message) {
    const int result = Result(In(message));
    if (result != 0)
        Post(kGuildEventKickResult, kKickCodes.Map(result));
}

void GuildMgr::OnEditReply(intptr_t message) {
    const int result = Result(In(message));
    if (result != 0)
        Post(kGuildEventEditResult, kEditCodes.Map(result));
}

void GuildMgr::OnRankReply(intptr_t message) {
    const int code = kRankCodes.Map(Result(In(message)));
    if (code == 0) {
        // The reply brings just a result, so the member and the new rank are the ones remembered
        // from the request. A member missing from the roster is skipped, but the events still go
        // out.
        if (GuildMember* m = OwnRosterMember(rankTarget_))
            m->rankIndex = rankTargetNew_;
        Post(kGuildEventRoster, ownGuildId_);
    }
    Post(kGuildEventRankResult, code);
}

void GuildMgr::OnWargroupReply(intptr_t message) {
    const int code = kRankCodes.Map(Result(In(message)));
    // Stays null after a failure or when the target is not in the roster, so listeners must expect
    // that. Otherwise it points into the roster entry and holds only until the roster changes.
    const char* name = nullptr;
    uint8_t joined = 0;
    if (code == 0) {
        if (GuildMember* m = OwnRosterMember(wargroupTarget_)) {
            m->flags = wargroupFlags_;
            name = m->name;
        }
        // Bit 0 of the flags is the membership itself; the event passes it alone, while the roster
        // keeps the whole byte.
        joined = wargroupFlags_ & 1;
    }
    Post(kGuildEventWargroup, code, reinterpret_cast<intptr_t>(name), 0, joined);
    InvalidateGuildInfo(ownGuildId_, false);
}

void GuildMgr::OnWarTermsReply(intptr_t message) {
    PacketBuffer& in = In(message);
    const int code = kWarTermsCodes.Map(Result(in));
    int32_t warId = 0;
    if (code == 0) {
        warId = in.ReadInt32();
        outgoingWar_.warId = warId;
        // A war sent to a named guild gets its opponent from the reply. Without a name the terms
        // are an open listing, and its id is remembered as the own one.
        if (outgoingNamed_) {
            outgoingWar_.opponent.Read(in, true);
            outgoingWar_.state = kWarSent;
            outgoingWar_.outgoing = true;
        } else {
            ownListingId_ = warId;
        }
        // The finished war is copied out before the working copy is reset. After a failure neither
        // happens, so outgoingWar_ keeps its terms.
        CopyWar(wars_[warId], outgoingWar_);
        outgoingWar_.Reset();
    }
    Post(kGuildEventWarTermsResult, code, warId);
}

void GuildMgr::OnCounterReply(intptr_t message) {
    PacketBuffer& in = In(message);
    const int code = kCounterCodes.Map(Result(in));
    if (code == 0) {
        const int32_t warId = in.ReadInt32();
        const auto at = wars_.find(counterWarId_);
        if (at != wars_.end()) {
            at->second.terms = counterTerms_;
            at->second.outgoing = true;
            at->second.state = kWarSent;
            // The server may answer a counter with a new id. If war 40 comes back as 57, entry 40
            // is copied aside, erased and stored again as 57. The copy must come before the erase,
            // which destroys the entry.
            if (warId != counterWarId_) {
                GuildWar moved;
                CopyWar(moved, at->second);
                moved.warId = warId;
                wars_.erase(at);
                CopyWar(wars_[warId], moved);
            }
        }
        // The pending counter is forgotten after success, even when its war was no longer in the
        // map.
        counterWarId_ = 0;
        counterTerms_.Init();
    }
    Post(kGuildEventCounterResult, code);
}

// Reason 0 turns the challenge into the current war and drops all others, 1 and 2 remove just this
// one, and any other reason leaves the map alone. An unknown id changes nothing.
void GuildMgr::RemoveChallenge(int32_t warId, int32_t reason) {
    const auto at = wars_.find(warId);
    if (at == wars_.end())
        return;
    if (reason == 0) {
        // The war has to be copied out before the map is cleared, because the iterator points into
        // it.
        CopyWar(currentWar_, at->second);
        // The difference is taken in 64 bits and then clamped. A start 600 after now gives a clock
        // of 600, and a start already past gives 0.
        const int64_t left = at->second.terms.startTime - static_cast<int64_t>(WarTermsNow());
        currentWar_.warClock = static_cast<int32_t>(std::clamp<int64_t>(left, 0, INT32_MAX));
        lastTick_ = clockMs_;
        wars_.clear();
    } else if (reason == 1 || reason == 2) {
        wars_.erase(at);
    }
    if (warId == ownListingId_)
        ownListingId_ = 0;
}

void GuildMgr::OnAnswerReply(intptr_t message) {
    const int code = kAnswerCodes.Map(Result(In(message)));
    if (code == 0) {
        // Posted while the war is still in wars_, so a listener can look it up; RemoveChallenge
        // may erase it right after. ReadChallengeAnswered keeps this order too.
        Post(kGuildEventChallengeAnswered, responseWarId_, response_);
        RemoveChallenge(responseWarId_, response_);
        if (response_ == 0)
            Post(kGuildEventWarsChanged);
    }
    Post(kGuildEventAnswerResult, code);
}

void GuildMgr::OnCalloutRequestReply(intptr_t message) {
    const int code = kCalloutRequestCodes.Map(Result(In(message)));
    // The target is cleared whatever the result, and before the event, so a listener does not see
    // the finished request as pending.
    calloutTarget_ = UID{};
    Post(kGuildEventCalloutResult, code);
}

void GuildMgr::OnCalloutAnswerReply(intptr_t message) {
    Post(kGuildEventCalloutResult, kCalloutAnswerCodes.Map(Result(In(message))));
}

void GuildMgr::OnChallengesReply(intptr_t message) {
    PacketBuffer& in = In(message);
    while (in.BytesLeft() >= 4) {
        if (Int32At(in, 0) == 0) {
            in.ReadInt32();  // an empty record: four bytes
            continue;
        }
        // Five bytes are the id and the kind, with the fixed-size terms behind them.
        if (in.BytesLeft() < 5 + kWarTermsBytes)
            break;
        // The kind is looked at without reading, because it decides whether an opponent must
        // follow. Nothing of a record is consumed until its full length is known.
        const uint8_t kind = in.GetReadPointer()[4];
        if (kind != 2 && StatsBytes(in, 5 + kWarTermsBytes, true) < 0)
            break;
        const int32_t warId = in.ReadInt32();
        in.ReadUInt8();
        GuildWar war;
        war.warId = warId;
        ReadWarRecord(in, war, kind != 2);
        // Kind 2 is the own listing, which has no opponent, kind 0 a received challenge, and any
        // other kind counts as sent.
        if (kind == 2) {
            war.state = kWarListing;
            ownListingId_ = warId;
        } else if (kind == 0) {
            war.state = kWarReceived;
            war.outgoing = false;
        } else {
            war.state = kWarSent;
            war.outgoing = true;
        }
        CopyWar(wars_[warId], war);
    }
    Post(kGuildEventWarsChanged);
}

void GuildMgr::OnListingsReply(intptr_t message) {
    PacketBuffer& in = In(message);
    int32_t stored = 0;
    while (in.BytesLeft() >= 4) {
        if (Int32At(in, 0) == 0) {
            in.ReadInt32();
            continue;
        }
        // Unlike the challenge records these have no kind byte, so the terms begin at offset 4,
        // and an opponent is required in each.
        if (in.BytesLeft() < 4 + kWarTermsBytes || StatsBytes(in, 4 + kWarTermsBytes, true) < 0)
            break;
        GuildWar war;
        war.warId = in.ReadInt32();
        ReadWarRecord(in, war, true);
        war.state = kWarListing;
        CopyWar(wars_[war.warId], war);
        ++stored;
    }
    Post(kGuildEventListings, stored);
}

void GuildMgr::OnForfeitReply(intptr_t message) {
    Post(kGuildEventAnswerResult, kForfeitCodes.Map(Result(In(message))));
}

// ---- Messages from the server ---------------------------------------------------------------------------------------

void GuildMgr::ReadInvitation(PacketBuffer& in) {
    UID inviter;
    inviter.low = in.ReadUInt32();
    inviter.high = in.ReadUInt32();
    if (declineInvitations_) {
        // Unless the manager is idle, the invitation is dropped here without sending a refusal.
        if (!Idle())
            return;
        answeredInvitation_ = 0;
        if (PacketBuffer* c = BeginRequest(kMsgGuildInvitation)) {
            c->WriteUInt32(inviter.low);
            c->WriteUInt32(inviter.high);
            // The zero after the inviter's id is the refusal.
            c->WriteUInt8(0);
            c->EndMessage();
        }
        return;
    }
    char name[kGuildNameSize] = "";
    in.ReadString(name, sizeof name);
    const int32_t guildId = in.ReadInt32();
    static GuildInfo summary;  // 4 KB: kept off the stack
    // The static summary still holds the previous invitation, so it is reset before reading. A
    // listener that wants to keep it must copy it.
    summary.Init();
    summary.Read(guildId, in, true, DataVersion());
    if (GetGuildMgrServices().openInvitation)
        GetGuildMgrServices().openInvitation(inviter, name, summary);
    // The inviter and the name live on this stack, so listeners must finish with these pointers
    // during the call.
    Post(kGuildEventInvitation, reinterpret_cast<intptr_t>(&inviter), reinterpret_cast<intptr_t>(name),
         reinterpret_cast<intptr_t>(&summary));
}

void GuildMgr::ReadMemberJoined(PacketBuffer& in) {
    const auto at = rosters_.find(ownGuildId_);
    // Without a stored own roster there is nothing to update, and a cut record is dropped before
    // any of it is read.
    if (at == rosters_.end() || MemberBytes(in, MemberVersion()) < 0)
        return;
    GuildMember member;
    member.Read(in, MemberVersion());
    std::vector<GuildMember>& members = at->second.members;
    for (GuildMember& m : members)
        if (m.SameCharacter(member.uid)) {
            // A member already listed is refreshed in place, with no event and no second entry.
            m.CopyFrom(member);
            return;
        }
    // Room is made for five more at a time. This may move the list, so pointers to members taken
    // earlier do not survive it.
    if (members.size() == members.capacity())
        members.reserve(members.size() + 5);
    members.push_back(member);
    // The pointer leads into the roster itself and is good until the list next changes. The page
    // counts on the member already being the last entry at this point.
    Post(kGuildEventMemberAdded, reinterpret_cast<intptr_t>(&members.back()));
    Post(kGuildEventRoster, ownGuildId_);
}

void GuildMgr::ReadMemberLeft(PacketBuffer& in) {
    const auto at = rosters_.find(ownGuildId_);
    if (at == rosters_.end())
        return;
    UID uid;
    uid.low = in.ReadUInt32();
    uid.high = in.ReadUInt32();
    std::vector<GuildMember>& members = at->second.members;
    const auto m =
        std::find_if(members.begin(), members.end(), [&uid](const GuildMember& x) { return x.SameCharacter(uid); });
    if (m == members.end())
        return;
    // Listeners get a copy, because one that changes the roster could invalidate a reference into
    // the list. The event goes out before the removal.
    const GuildMember leaving = *m;
    Post(kGuildEventMemberLeaving, reinterpret_cast<intptr_t>(&leaving));
    // A listener may have changed the roster: find the member again.
    const auto again = rosters_.find(ownGuildId_);
    if (again != rosters_.end()) {
        auto& list = again->second.members;
        list.erase(
            std::remove_if(list.begin(), list.end(), [&uid](const GuildMember& x) { return x.SameCharacter(uid); }),
            list.end());
    }
    Post(kGuildEventRoster, ownGuildId_);
}

void GuildMgr::ReadGuildChanged(PacketBuffer&) {
    InvalidateGuildInfo(ownGuildId_, false);
}

void GuildMgr::ReadDisbanded(PacketBuffer&) {
    EraseOwnRoster();
    InvalidateGuildInfo(ownGuildId_, true);
    SetOwnGuild(0);
    Post(kGuildEventDisbanded);
}

void GuildMgr::ReadVaultDeposit(PacketBuffer& in) {
    Post(kGuildEventVaultDeposit, kVaultCodes.Map(Result(in)));
}

void GuildMgr::ReadVaultWithdraw(PacketBuffer& in) {
    Post(kGuildEventVaultWithdraw, kVaultCodes.Map(Result(in)));
}

void GuildMgr::ReadOwnRank(PacketBuffer& in) {
    // The message counts ranks from 1 and the roster from 0, so number 1 is stored as index 0, the
    // leader's. The event passes the number as received.
    const int32_t number = in.ReadUInt8();
    if (GuildMember* m = OwnRosterMember(ownCharacter_))
        m->rankIndex = number - 1;
    Post(kGuildEventOwnRank, number);
}

void GuildMgr::ReadLeader(PacketBuffer& in) {
    UID leader;
    leader.low = in.ReadUInt32();
    leader.high = in.ReadUInt32();
    const auto at = rosters_.find(ownGuildId_);
    if (at != rosters_.end()) {
        // The old leader steps down to index 1 before the new one is set to 0. In the reverse
        // order this loop would demote the new leader as well.
        for (GuildMember& m : at->second.members)
            if (m.rankIndex == 0)
                m.rankIndex = 1;
        if (GuildMember* m = OwnRosterMember(leader))
            m->rankIndex = 0;
    }
    Post(kGuildEventRoster, ownGuildId_);
    Post(kGuildEventNewLeader, leader.low, leader.high);
}

void GuildMgr::ReadMemberOnline(PacketBuffer& in) {
    char name[kGuildNameSize] = "";
    in.ReadString(name, sizeof name);
    const uint8_t online = in.ReadUInt8();
    Post(kGuildEventMemberOnline, reinterpret_cast<intptr_t>(name), 0, 0, online);
}

void GuildMgr::ReadWargroup(PacketBuffer& in) {
    UID uid;
    uid.low = in.ReadUInt32();
    uid.high = in.ReadUInt32();
    const uint8_t flags = in.ReadUInt8();
    const char* name = nullptr;
    // Does what OnWargroupReply does, but takes the member and flags from the message; the name is
    // null if the member is not in the roster.
    if (GuildMember* m = OwnRosterMember(uid)) {
        m->flags = flags;
        name = m->name;
    }
    Post(kGuildEventWargroup, 0, reinterpret_cast<intptr_t>(name), 0, flags & 1);
    InvalidateGuildInfo(ownGuildId_, false);
}

void GuildMgr::ReadOwnListing(PacketBuffer& in) {
    const int32_t warId = in.ReadInt32();
    GuildWar war;
    war.warId = warId;
    war.terms.Read(in);
    CopyWar(wars_[warId], war);
    ownListingId_ = warId;
    Post(kGuildEventOwnListing, warId);
}

void GuildMgr::ReadChallenge(PacketBuffer& in) {
    const bool outgoing = in.ReadUInt8() != 0;
    const int32_t warId = in.ReadInt32();
    WarTerms terms;
    terms.Read(in);
    const auto at = wars_.find(warId);
    // For a known war only the terms and direction change, and the opponent in the message is left
    // unread. A new war needs it, so it is read there.
    if (at != wars_.end()) {
        at->second.terms = terms;
        at->second.outgoing = outgoing;
        at->second.state = outgoing ? kWarSent : kWarReceived;
    } else {
        GuildWar war;
        war.terms = terms;
        war.opponent.Read(in, true);
        war.warId = warId;
        war.outgoing = outgoing;
        war.state = outgoing ? kWarSent : kWarReceived;
        CopyWar(wars_[warId], war);
    }
    Post(kGuildEventChallenge, warId);
}

void GuildMgr::ReadChallengeAnswered(PacketBuffer& in) {
    const int32_t warId = in.ReadInt32();
    const int32_t reason = in.ReadUInt8();
    Post(kGuildEventChallengeAnswered, warId, reason);
    RemoveChallenge(warId, reason);
    if (reason == 0)
        Post(kGuildEventWarsChanged);
}

void GuildMgr::ReadWarStart(PacketBuffer&) {
    // The duration is in hours and the clock in seconds: 2 gives 7200. From here the clock stands
    // for a running war and no longer for the wait before it.
    currentWar_.warClock = static_cast<int32_t>(currentWar_.terms.duration) * 3600;
    currentWar_.running = true;
    lastTick_ = clockMs_;
    Post(kGuildEventWarStarted, currentWar_.warId);
}

void GuildMgr::ReadWarEnd(PacketBuffer& in) {
    currentWar_.ownScore = in.ReadInt32();
    currentWar_.opponentScore = in.ReadInt32();
    const uint8_t outcome = in.ReadUInt8();
    currentWar_.running = false;
    currentWar_.callouts.clear();
    // Sent before the reset, so listeners can still read the final scores and the opponent from
    // the current war.
    Post(kGuildEventWarEnded, currentWar_.warId, 0, 0, outcome);
    currentWar_.Reset();
}

void GuildMgr::ReadCalloutOffer(PacketBuffer& in) {
    // A player outside the wargroup cannot take the offer, so it is refused at once and no
    // listener hears of it.
    if (!IsOwnWargroupMember()) {
        SendCalloutAnswer(false);
        return;
    }
    char name[kGuildNameSize] = "";
    in.ReadString(name, sizeof name);
    const int32_t points = in.ReadInt32();
    Post(kGuildEventCalloutOffer, reinterpret_cast<intptr_t>(name), points);
}

void GuildMgr::ReadCalloutFailed(PacketBuffer& in) {
    // The byte is read past and not used: this message reports code 5 whatever it holds.
    if (in.BytesLeft() >= 1)
        in.ReadUInt8();
    Post(kGuildEventCalloutResult, 5);
    calloutTarget_ = UID{};
}

void GuildMgr::ReadCalloutStart(PacketBuffer& in) {
    const GuildCallout* c = currentWar_.ReadCallout(in, true);
    if (!c)
        return;
    // A copy is posted, since a listener may change the callout list that the returned pointer
    // leads into.
    const GuildCallout started = *c;
    Post(kGuildEventCallout, reinterpret_cast<intptr_t>(&started));
    Post(kGuildEventWarsChanged);
}

void GuildMgr::ReadCalloutUpdates(PacketBuffer& in) {
    currentWar_.ReadCalloutUpdates(in);
    Post(kGuildEventWarsChanged);
}

void GuildMgr::ReadCalloutEnd(PacketBuffer& in) {
    currentWar_.ReadCalloutEnd(in);
}

void GuildMgr::ReadWarScore(PacketBuffer& in) {
    currentWar_.ownScore = in.ReadInt32();
    currentWar_.opponentScore = in.ReadInt32();
    Post(kGuildEventWarsChanged);
}

void GuildMgr::ReadCallouts(PacketBuffer& in) {
    // The condition does the work: each call reads one callout, and a null result ends the list
    // even if bytes remain.
    while (in.BytesLeft() > 0 && currentWar_.ReadCallout(in, false)) {
    }
    Post(kGuildEventWarsChanged);
}

void GuildMgr::OnMessage(int32_t id, PacketBuffer* message) {
    static const UnsolicitedRow kRows[] = {
        {kMsgGuildInvitation, &GuildMgr::ReadInvitation, false},
        {kMsgGuildMemberJoined, &GuildMgr::ReadMemberJoined, false},
        {kMsgGuildMemberLeft, &GuildMgr::ReadMemberLeft, false},
        {kMsgGuildChanged, &GuildMgr::ReadGuildChanged, true},
        {kMsgGuildDisbanded, &GuildMgr::ReadDisbanded, true},
        {kMsgGuildVaultDeposit, &GuildMgr::ReadVaultDeposit, false},
        {kMsgGuildVaultWithdraw, &GuildMgr::ReadVaultWithdraw, false},
        {kMsgGuildOwnRank, &GuildMgr::ReadOwnRank, true},
        {kMsgGuildLeader, &GuildMgr::ReadLeader, true},
        {kMsgGuildNotify, &GuildMgr::ReadMemberOnline, true},
        {kMsgGuildWargroup, &GuildMgr::ReadWargroup, true},
        {kMsgGuildWarTerms, &GuildMgr::ReadOwnListing, true},
        {kMsgGuildChallenge, &GuildMgr::ReadChallenge, true},
        {kMsgGuildChallengeAnswer, &GuildMgr::ReadChallengeAnswered, true},
        {kMsgGuildWarStart, &GuildMgr::ReadWarStart, true},
        {kMsgGuildWarEnd, &GuildMgr::ReadWarEnd, true},
        {kMsgGuildCalloutOffer, &GuildMgr::ReadCalloutOffer, false},
        {kMsgGuildCalloutFailed, &GuildMgr::ReadCalloutFailed, true},
        {kMsgGuildCalloutStart, &GuildMgr::ReadCalloutStart, true},
        {kMsgGuildCalloutUpdates, &GuildMgr::ReadCalloutUpdates, true},
        {kMsgGuildCalloutEnd, &GuildMgr::ReadCalloutEnd, true},
        {kMsgGuildWarScore, &GuildMgr::ReadWarScore, true},
        {kMsgGuildCallouts, &GuildMgr::ReadCallouts, true},
    };
    // The first row with the id decides, and ids not in the table are ignored. A new message needs
    // a row here besides its reader.
    for (const UnsolicitedRow& row : kRows) {
        if (row.id != id)
            continue;
        // Drops guild messages that arrive when there is no own guild, for instance after leaving.
        // Rows marked false get through, so their readers must cope with that state themselves.
        if (row.inGuild && ownGuildId_ == 0)
            return;
        (this->*row.read)(message ? *message : In(0));
        return;
    }
}
