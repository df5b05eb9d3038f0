// The guild records' readers and writers: details, roster lines, the status time text, war terms with their time
// conversions, war standings and callouts.
#include "ui/social/guild_records.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "net/packet_buffer.h"
#include "ui/ui_shell.h"

namespace {

// Turns server packets into guild, member and war records in place, and writes war terms back in
// the same field order. The sequence of reads is the wire format, so moving, adding or skipping
// one shifts every field after it. Fields that a message leaves out keep their earlier values,
// since the readers don't reset the record first. Wars hold their callouts in a list keyed by id
// and report changes through one process-wide set of function pointers; the clock behind war times
// is a process-wide pointer too.
const GuildPermissionRow kPermissionRows[] = {
    {kPermInvite, "guild_invite_sm", "guild_invite_lg", "Invite new guild members", "Invite new guild members"},
    {kPermKick, "guild_kick_sm", "guild_kick_lg", "Remove guild members", "Remove guild members"},
    {kPermPromote, "guild_promote_sm", "guild_promote_lg", "Promote and Demote guild members",
     "Promote and demote guild members"},
    {kPermDemote, nullptr, nullptr, nullptr, nullptr},
    {kPermDescription, "guild_desc_sm", "guild_desc_lg", "Edit guild description", "Edit guild description"},
    {kPermMotd, "guild_motd_sm", "guild_motd_lg", "Edit message of the day", "Edit message of the day"},
    {kPermRankNames, "guild_name_sm", "guild_name_lg", "Edit rank names", "Edit rank names"},
    {kPermVaultAdd, "guild_add_sm", "guild_add_lg", "Add to the guild vault", "Add to the guild vault"},
    {kPermVaultTake, "guild_take_sm", "guild_take_lg", "Take from the guild vault", "Take from the guild vault"},
    {kPermChat, "guild_chat_sm", "guild_chat_lg", "Access guild chat", "Access guild chat"},
    {kPermOfficersChat, "guild_ochat_sm", "guild_ochat_lg", "Access guild officers chat", "Access guild officers chat"},
    {kPermRankPermissions, "guild_perm_sm", "guild_perm_lg", "Edit rank permisions", "Edit rank permissions"},
    {kPermJoinWargroup, "guild_jwar_sm", "guild_join_lg", "Join the wargroup", "Join the wargroup"},
    {kPermManageWargroup, "guild_mwar_sm", "guild_manage_lg", "Manage the wargroup", "Manage the wargroup"},
};

GuildWarSink g_warSink;
time_t (*g_warNow)() = nullptr;

// Cuts text to size - 1 characters and zeroes the rest of out, so the result is terminated and no
// bytes of a longer earlier text remain. Null text counts as empty. With size 4, "guild" becomes
// "gui" plus one zero byte.
void CopyText(char* out, size_t size, const char* text) {
    if (size == 0)
        return;
    const size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
    if (n)
        std::memcpy(out, text, n);
    std::memset(out + n, 0, size - n);
}

}  // namespace

// ---- Permissions ---------------------------------------------------------------------------------------------------

const GuildPermissionRow* GuildPermission::Rows(size_t* count) {
    if (count)
        *count = std::size(kPermissionRows);
    return kPermissionRows;
}

// Compares bit numbers instead of indexing, because the table has no row for bit 12: bit 13 sits
// at index 12.
const GuildPermissionRow* GuildPermission::Find(int bit) {
    for (const GuildPermissionRow& row : kPermissionRows)
        if (row.bit == bit)
            return &row;
    return nullptr;
}

// ---- Details --------------------------------------------------------------------------------------------------------

int32_t GuildInfo::MarkStale() {
    const int32_t old = level;
    if (level != kGuildUnknown && level != kGuildStale)
        level = kGuildStale;
    return old;
}

void GuildInfo::Read(int32_t id, PacketBuffer& in, bool forceSummary, int dataVersion) {
    guildId = id;
    if (forceSummary) {
        level = kGuildSummary;
    } else {
        level = in.ReadUInt8();
        // These two levels carry no body, so only the id and level change and the older details
        // stay as they were.
        if (level == kGuildUnknown || level == kGuildStale)
            return;
    }
    in.ReadString(description, sizeof description);
    byteValue1 = in.ReadUInt8();
    byteValue2 = in.ReadUInt8();
    memberCount = in.ReadUInt16();
    averageLevel = in.ReadUInt16();
    // A summary ends here on the wire. The message of the day, vault, status and ranks keep what
    // an earlier full read gave them.
    if (level != kGuildFull)
        return;
    in.ReadString(motd, sizeof motd);
    if (dataVersion >= 15) {
        vaultBalance = in.ReadInt32();
        statusFlags = in.ReadUInt8();
        // The end time is present only with one of these flags. Flags 0x8 bring four more bytes;
        // with flags 0x1 the rank names follow at once, and reading a time there would misplace
        // all the ranks.
        if (statusFlags & (kGuildProvisional | kGuildProbation))
            statusEndTime = in.ReadInt32();
    }
    for (GuildRank& rank : ranks) {
        in.ReadString(rank.name, sizeof rank.name);
        rank.permissions = in.ReadUInt32();
    }
}

void GuildMember::CopyFrom(const GuildMember& other) {
    uid = other.uid;
    CopyText(name, sizeof name, other.name);
    level = other.level;
    county = other.county;
    rankIndex = other.rankIndex;
    secondsOffline = other.secondsOffline;
    flags = other.flags;
}

bool GuildMember::SameName(const char* other) const {
    return other && std::strcmp(name, other) == 0;
}

void GuildMember::Read(PacketBuffer& in, int memberVersion) {
    uid.low = in.ReadUInt32();
    uid.high = in.ReadUInt32();
    name[0] = '\0';
    in.ReadString(name, sizeof name);
    level = in.ReadInt32();
    county = in.ReadInt32();
    const int rank = in.ReadUInt8();
    // Ranks count from 1 on the wire and from 0 here, with 0 taken as 1: 0 and 1 both give 0, and
    // 5 gives 4. A larger value such as 9 is kept as 8, which HasValidRank refuses.
    rankIndex = (rank == 0 ? 1 : rank) - 1;
    // Sent for offline members only; an online member keeps the old value.
    if (level == 0)
        secondsOffline = in.ReadInt32();
    if (memberVersion >= 3)
        flags = in.ReadUInt16();
}

// ---- Status time ----------------------------------------------------------------------------------------------------

void FormatStatusTimeLeft(const GuildInfo& info, double nowSeconds, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return;
    const int64_t hours = static_cast<int64_t>((static_cast<double>(info.statusEndTime) - nowSeconds) / 3600.0);
    int64_t number = hours;
    int resource;
    // The division drops the fraction, so anything under an hour lands here and is shown as 1.
    if (hours == 0) {
        number = 1;
        resource = 69;
    } else if (hours > 23) {
        // Rounds up to whole days: 24 hours give 47 / 24 = 1, 25 give 48 / 24 = 2, and 49 give 3.
        number = (hours + 23) / 24;
        resource = number == 1 ? 71 : 72;
    } else {
        resource = hours == 1 ? 69 : 70;
    }
    char unknown[32];
    const char* unit = UiShellCall::StringResource(resource);
    if (!unit) {
        std::snprintf(unknown, sizeof unknown, "Unknown String: %08X", unsigned(resource));
        unit = unknown;
    }
    std::snprintf(buffer, size, "%d %s", static_cast<int>(number), unit);
}

// ---- War terms
// --------------------------------------------------------------------------------------------------------

void SetWarTermsClock(time_t (*now)()) {
    g_warNow = now;
}

time_t WarTermsNow() {
    return g_warNow ? g_warNow() : std::time(nullptr);
}

namespace {

// gmtime's fields read back as local time, with the daylight-saving flag local time has at t.
time_t GmAsLocal(time_t t) {
    std::tm gm{}, local{};
    if (!gmtime_r(&t, &gm) || !localtime_r(&t, &local))
        return t;
    // gmtime_r leaves this flag at 0, and mktime would then read the fields as standard time, an
    // hour off in summer. Two hours east of UTC, 10:00 UTC is read as 10:00 local, so the result
    // is t - 7200.
    gm.tm_isdst = local.tm_isdst;
    return std::mktime(&gm);
}

}  // namespace

// The bracket is the local offset from UTC at now, not at serverTime: two hours east it adds 7200.
// ToServerTime goes the other way, with the offset in force at the time it converts.
int64_t WarTerms::ToClientTime(int32_t serverTime, time_t now) {
    return static_cast<int64_t>(serverTime) + (static_cast<int64_t>(now) - static_cast<int64_t>(GmAsLocal(now)));
}

int32_t WarTerms::ToServerTime(int64_t clientTime) {
    return static_cast<int32_t>(GmAsLocal(static_cast<time_t>(clientTime)));
}

void WarTerms::Init() {
    ranked = true;
    startTime = 0;
    duration = 0;
    scoreLimit = 0;
    handicap = 100;
    handicapOwn = true;
    factionLoss = false;
    wager = 0;
    callouts = 0;
}

void WarTerms::Read(PacketBuffer& in) {
    ranked = in.ReadUInt8() != 0;
    startTime = ToClientTime(in.ReadInt32(), WarTermsNow());
    duration = in.ReadUInt16();
    scoreLimit = in.ReadInt32();
    handicap = in.ReadUInt16();
    handicapOwn = in.ReadUInt8() != 0;
    factionLoss = in.ReadUInt8() != 0;
    wager = in.ReadInt32();
    callouts = in.ReadUInt16();
}

// Unranked terms go out with neutral values for score limit, handicap, wager and callouts,
// whatever the fields hold. The fields stay unchanged, and the record keeps its full length, which
// Read relies on.
void WarTerms::Write(PacketBuffer& out) const {
    out.WriteUInt8(ranked ? 1 : 0);
    out.WriteInt32(ServerStartTime());
    out.WriteUInt16(duration);
    out.WriteInt32(ranked ? scoreLimit : 0);
    out.WriteUInt16(ranked ? handicap : 100);
    out.WriteUInt8(handicapOwn ? 1 : 0);
    out.WriteUInt8(factionLoss ? 1 : 0);
    out.WriteInt32(ranked ? wager : 0);
    out.WriteUInt16(ranked ? callouts : 0);
}

// Without the id on the wire, guildId keeps the value it had.
void GuildWarStats::Read(PacketBuffer& in, bool withId) {
    if (withId)
        guildId = in.ReadInt32();
    name[0] = '\0';
    in.ReadString(name, sizeof name);
    warSize = in.ReadUInt16();
    averageLevel = in.ReadUInt16();
    byteValue = in.ReadUInt8();
    rating = in.ReadUInt16();
    wins = in.ReadUInt16();
    losses = in.ReadUInt16();
}

// ---- Wars
// -----------------------------------------------------------------------------------------------------------------

void SetGuildWarSink(const GuildWarSink& sink) {
    g_warSink = sink;
}

void GuildWar::Reset() {
    warId = 0;
    opponent.Clear();
    terms.Init();
    running = false;
    outgoing = false;
    state = kWarReceived;
    termsChanges = 0;
    ownScore = 0;
    opponentScore = 0;
    warClock = 0;
    callouts.clear();
}

namespace {

// The time left after `seconds` more, never below 0: a time from a message may be anything its 32-bit field holds.
int32_t CountDown(int32_t left, int32_t seconds) {
    // The subtraction is done in 64 bits, since a value near INT32_MIN would overflow in 32. With
    // 3 left, 5 more seconds give 0.
    return int32_t(std::clamp<int64_t>(int64_t(left) - seconds, 0, INT32_MAX));
}

}  // namespace

void GuildWar::Tick(int32_t seconds) {
    warClock = CountDown(warClock, seconds);
    for (GuildCallout& c : callouts)
        if (c.located)
            c.timeLeft = CountDown(c.timeLeft, seconds);
    if (g_warSink.changed)
        g_warSink.changed();
}

// The pointer leads into the vector, so adding or removing a callout can invalidate it.
GuildCallout* GuildWar::FindCallout(uint16_t id) {
    for (GuildCallout& c : callouts)
        if (c.id == id)
            return &c;
    return nullptr;
}

bool GuildWar::RemoveCallout(uint16_t id) {
    const auto at = std::find_if(callouts.begin(), callouts.end(), [id](const GuildCallout& c) { return c.id == id; });
    if (at == callouts.end())
        return false;
    callouts.erase(at);
    return true;
}

namespace {

void ReadPosition(PacketBuffer& in, GuildCallout& c) {
    for (double& v : c.position)
        v = in.ReadDouble();
}

}  // namespace

GuildCallout* GuildWar::ReadCallout(PacketBuffer& in, bool withPosition) {
    if (in.BytesLeft() < kCalloutMinBytes + (withPosition ? 1 : 0))
        return nullptr;
    GuildCallout c;
    c.guildId = in.ReadInt32();
    in.ReadString(c.playerName, sizeof c.playerName);
    c.points = in.ReadInt32();
    c.id = in.ReadUInt16();
    c.timeLeft = in.ReadInt32();
    if (withPosition) {
        c.located = in.ReadUInt8() != 0;
        if (c.located) {
            // Three doubles of 8 bytes. Leaving here, before the list is touched, keeps an older
            // callout with the same id.
            if (in.BytesLeft() < 24)
                return nullptr;  // cut: the callout is dropped
            ReadPosition(in, c);
        }
    }
    // Done only once the record is read, so ids stay unique in the list and a cut record costs
    // nothing.
    RemoveCallout(c.id);
    callouts.push_back(c);
    return &callouts.back();
}

void GuildWar::ReadCalloutUpdates(PacketBuffer& in) {
    while (in.BytesLeft() >= kCalloutUpdateMinBytes) {
        const uint16_t id = in.ReadUInt16();
        const int32_t timeLeft = in.ReadInt32();
        const bool located = in.ReadUInt8() != 0;
        double position[3] = {};
        // The position is read before the id is looked up, so that an update for an unknown
        // callout still uses up its bytes and the next one starts in the right place.
        if (located) {
            if (in.BytesLeft() < 24)
                return;  // a cut update ends the list
            for (double& v : position)
                v = in.ReadDouble();
        }
        if (GuildCallout* c = FindCallout(id)) {
            c->timeLeft = timeLeft;
            c->located = located;
            // Without a new position the last one stays stored, with located false.
            if (located)
                std::copy(std::begin(position), std::end(position), c->position);
        }
    }
}

void GuildWar::ReadCalloutEnd(PacketBuffer& in) {
    if (in.BytesLeft() < 2)
        return;
    const uint16_t id = in.ReadUInt16();
    GuildCallout* c = FindCallout(id);
    if (!c)
        return;
    c->result = in.ReadUInt8() != 0;
    c->timeLeft = 0;
    const GuildCallout ended = *c;  // the event's copy: the list entry goes before event 29
    if (g_warSink.calloutEnded)
        g_warSink.calloutEnded(ended);
    // Removes by id, not through c, because the handler just called may have changed the list. The
    // change is posted last, so its listener sees the list without this callout.
    RemoveCallout(id);
    if (g_warSink.changed)
        g_warSink.changed();
}

int GuildWar::CountOwnCallouts() const {
    // With no handler set, own is 0 and only callouts with guild id 0 count. CountEnemyCallouts
    // takes the remainder, so the two always add up to the list's size.
    const int32_t own = g_warSink.ownGuildId ? g_warSink.ownGuildId() : 0;
    return static_cast<int>(
        std::count_if(callouts.begin(), callouts.end(), [own](const GuildCallout& c) { return c.guildId == own; }));
}

// Builds the mask afresh and replaces the old one, so bits from an earlier comparison don't
// linger. If only the start time and wager differ, the result is 0x1 | 0x20 = 0x21.
void GuildWar::SetTermsChanges(const WarTerms& other) {
    uint16_t mask = 0;
    if (terms.startTime != other.startTime)
        mask |= kTermsStart;
    if (terms.duration != other.duration)
        mask |= kTermsDuration;
    if (terms.scoreLimit != other.scoreLimit)
        mask |= kTermsScore;
    if (terms.handicap != other.handicap)
        mask |= kTermsHandicap;
    if (terms.factionLoss != other.factionLoss)
        mask |= kTermsFactionLoss;
    if (terms.wager != other.wager)
        mask |= kTermsWager;
    if (terms.callouts != other.callouts)
        mask |= kTermsCallouts;
    termsChanges = mask;
}
