// The guild records the client keeps of what the server says: a guild's details and ranks, rank permissions, guild
// names, roster lines, the guild events, and the war side (war terms, a guild's war standing, wars and callouts).
// The guild manager owns every instance; the windows only read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "game/entities/uid.h"

class PacketBuffer;

inline constexpr int kGuildRankCount = 5;
inline constexpr int kGuildNameSize = 128;
inline constexpr int kGuildTextSize = 2048;

// ---- Permissions ---------------------------------------------------------------------------------------------------
enum GuildPermissionBit : int {
    kPermInvite = 0,
    kPermKick = 1,
    kPermPromote = 2,
    kPermDemote = 3,
    kPermDescription = 4,
    kPermMotd = 5,
    kPermRankNames = 6,
    kPermVaultAdd = 7,
    kPermVaultTake = 8,
    kPermChat = 9,
    kPermOfficersChat = 10,
    kPermRankPermissions = 11,
    kPermJoinWargroup = 13,
    kPermManageWargroup = 14,
};

// One named bit: its icons on the guild window and its text. Demote has no icon of its own (it goes with promote).
struct GuildPermissionRow {
    int bit;
    const char* smallIcon;
    const char* largeIcon;
    const char* text;       // as the permission list shows it
    const char* plainText;  // the same in plain case and spelling, as the rank editor shows it
};

class GuildPermission {
public:
    // The named bits in bit order.
    static const GuildPermissionRow* Rows(size_t* count);
    // The row of a bit, null for a bit without meaning here (12, 15-31).
    static const GuildPermissionRow* Find(int bit);
    static bool Test(uint32_t word, int bit) { return bit >= 0 && bit < 32 && (word >> bit) & 1u; }
    static uint32_t Set(uint32_t word, int bit, bool on) {
        if (bit < 0 || bit >= 32)
            return word;
        return on ? word | (1u << bit) : word & ~(1u << bit);
    }
};

// ---- Details --------------------------------------------------------------------------------------------------------
struct GuildRank {
    uint32_t permissions = 0;
    char name[kGuildNameSize] = {};
};

enum GuildDetailLevel : int32_t { kGuildUnknown = 0, kGuildSummary = 1, kGuildFull = 2, kGuildStale = 3 };
enum : int32_t { kGuildProvisional = 0x2, kGuildProbation = 0x8 };

struct GuildInfo {
    int32_t guildId = 0;
    int32_t level = kGuildUnknown;
    char description[kGuildTextSize] = {};
    char motd[kGuildTextSize] = {};
    int32_t byteValue1 = 0;  // read after the description; kept, not shown
    int32_t byteValue2 = 0;
    int32_t memberCount = 0;
    int32_t averageLevel = 0;
    int32_t vaultBalance = 0;
    int32_t statusFlags = 0;
    int32_t statusEndTime = 0;  // server seconds; meaningful with a provisional or probation flag
    GuildRank ranks[kGuildRankCount];

    void Init() { *this = GuildInfo{}; }
    void CopyFrom(const GuildInfo& other) { *this = other; }
    bool IsStale() const { return level == kGuildStale; }
    bool IsFull() const { return level == kGuildFull || level == kGuildStale; }
    // Level 3 unless it is 0 or 3; the old level.
    int32_t MarkStale();
    // From the message's read position (the guild id is the caller's). dataVersion gates the vault and status
    // fields (15). With forceSummary the level is not on the wire and becomes 1.
    void Read(int32_t id, PacketBuffer& in, bool forceSummary, int dataVersion);
};

struct GuildNameRecord {
    int32_t guildId = 0;
    char name[kGuildNameSize] = {};
    int32_t statusFlags = 0;
};

struct GuildMember {
    UID uid;
    char name[kGuildNameSize] = {};
    int32_t level = 0;  // 0: offline
    int32_t county = 0;
    int32_t rankIndex = 0;  // 0 (leader) .. 4 from a sound server; other values name no rank
    int32_t secondsOffline = 0;
    uint16_t flags = 0;  // bit 0: in the wargroup

    void Clear() { *this = GuildMember{}; }
    void CopyFrom(const GuildMember& other);
    bool SameCharacter(const UID& other) const { return uid == other; }
    bool SameName(const char* other) const;
    int32_t RankNumber() const { return rankIndex + 1; }
    bool InWargroup() const { return flags & 1u; }
    bool HasValidRank() const { return rankIndex >= 0 && rankIndex < kGuildRankCount; }
    // memberVersion gates the flags (3); without them the flags keep their value.
    void Read(PacketBuffer& in, int memberVersion);
};

// The smallest member on the wire: two ids, an empty name, level, county, rank, seconds offline.
inline constexpr int kGuildMemberMinBytes = 4 + 4 + 1 + 4 + 4 + 1;

// ---- Events ---------------------------------------------------------------------------------------------------------
// Argument words by kind (pointers are valid only during the delivery):
//   3, 5, 12-18, 20, 22, 23, 25, 28, 30, 31, 33, 34: words[0];  6, 8: words[0] = const GuildMember*;
//   7: inviter const UID*, inviter name, const GuildInfo* summary;  9, 21, 24: two words;  11: the leader's low, high;
//   19: code, member name or 0, byte joined;  26: requester name, points;  27: const GuildCallout*;
//   32: war id, byte outcome;  35: member name, byte online.
struct GuildEvent {
    int32_t kind = 0;
    intptr_t words[3] = {};
    uint8_t byte = 0;
};

// ---- Status time ----------------------------------------------------------------------------------------------------
// "%d %s" with the whole time left until the status end (nowSeconds: the server time) in hours or days.
void FormatStatusTimeLeft(const GuildInfo& info, double nowSeconds, char* buffer, size_t size);

// ---- War records
// ------------------------------------------------------------------------------------------------------
class WarTerms {
public:
    WarTerms() { Init(); }
    void Init();
    // The start time is converted with the wall clock's now (SetWarTermsClock).
    void Read(PacketBuffer& in);
    void Write(PacketBuffer& out) const;

    // Time conversions between the server's base and the client's (64-bit C run-time time).
    static int64_t ToClientTime(int32_t serverTime, time_t now);
    static int32_t ToServerTime(int64_t clientTime);
    int32_t ServerStartTime() const { return ToServerTime(startTime); }

    bool ranked = true;
    int64_t startTime = 0;
    uint16_t duration = 0;  // hours
    int32_t scoreLimit = 0;
    uint16_t handicap = 100;
    bool handicapOwn = true;
    bool factionLoss = false;
    int32_t wager = 0;
    uint16_t callouts = 0;
};

// The wall clock the war records read (null: the C run-time clock); tests pin it.
void SetWarTermsClock(time_t (*now)());
time_t WarTermsNow();

struct GuildWarStats {
    int32_t guildId = 0;
    char name[kGuildNameSize] = {};
    uint16_t warSize = 0;
    uint16_t averageLevel = 0;
    uint8_t byteValue = 0;
    uint16_t rating = 0;
    uint16_t wins = 0;
    uint16_t losses = 0;

    void Clear() { *this = GuildWarStats{}; }
    void Read(PacketBuffer& in, bool withId);
};

struct GuildCallout {
    uint16_t id = 0;
    int32_t guildId = 0;
    char playerName[kGuildNameSize] = {};
    int32_t timeLeft = 0;
    double position[3] = {};
    bool result = false;
    int32_t points = 0;  // the further value: the callout's bonus points
    bool located = false;
};

// The fewest bytes a callout update takes (id, time left, located) and a callout without position (guild id, empty
// name, points, id, time left).
inline constexpr int kCalloutUpdateMinBytes = 2 + 4 + 1;
inline constexpr int kCalloutMinBytes = 4 + 1 + 4 + 2 + 4;

enum GuildWarState : int32_t { kWarReceived = 0, kWarUnsent = 1, kWarSent = 2, kWarListing = 3 };
enum : uint16_t {
    kTermsStart = 0x1,
    kTermsDuration = 0x2,
    kTermsScore = 0x4,
    kTermsHandicap = 0x8,
    kTermsFactionLoss = 0x10,
    kTermsWager = 0x20,
    kTermsCallouts = 0x40,
};

// What a war posts while it reads callouts and ticks (the guild manager's events 27 and 29), and the player's guild.
struct GuildWarSink {
    void (*calloutEnded)(const GuildCallout& callout) = nullptr;
    void (*changed)() = nullptr;
    int32_t (*ownGuildId)() = nullptr;
};
void SetGuildWarSink(const GuildWarSink& sink);

class GuildWar {
public:
    GuildWar() { Reset(); }
    void Reset();
    // Counts the war clock and the located callouts down by whole seconds, then posts the change.
    void Tick(int32_t seconds);
    // Reads one callout (replacing one with its id, appended at the end); null for a cut record.
    GuildCallout* ReadCallout(PacketBuffer& in, bool withPosition);
    void ReadCalloutUpdates(PacketBuffer& in);
    void ReadCalloutEnd(PacketBuffer& in);
    int CountOwnCallouts() const;
    int CountEnemyCallouts() const { return static_cast<int>(callouts.size()) - CountOwnCallouts(); }
    // The callouts the terms still allow each side (signed: below 0 when a side holds more than the terms allow).
    int RemainingOwnCallouts() const { return static_cast<int>(terms.callouts) - CountOwnCallouts(); }
    int RemainingEnemyCallouts() const { return static_cast<int>(terms.callouts) - CountEnemyCallouts(); }
    GuildCallout* FindCallout(uint16_t id);
    bool RemoveCallout(uint16_t id);
    // The bits of the terms that differ from other.
    void SetTermsChanges(const WarTerms& other);

    int32_t warId = 0;
    GuildWarStats opponent;
    WarTerms terms;
    bool running = false;
    bool outgoing = false;
    int32_t state = kWarReceived;
    uint16_t termsChanges = 0;
    int32_t ownScore = 0;
    int32_t opponentScore = 0;
    int32_t warClock = 0;
    std::vector<GuildCallout> callouts;
};

// The fewest bytes of each war record on the wire.
inline constexpr int kWarTermsBytes = 1 + 4 + 2 + 4 + 2 + 1 + 1 + 4 + 2;
inline constexpr int kWarStatsMinBytes = 4 + 1 + 2 + 2 + 1 + 2 + 2 + 2;
