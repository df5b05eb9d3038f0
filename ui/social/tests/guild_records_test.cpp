// The guild records: details by level and data version (the bytes each consumes), roster lines by level, rank byte
// and member version, the status time text, war terms written and read back across time zones, callouts.
#include "ui/social/guild_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "net/messages/tests/recording_buffer.h"
#include "tools/test_server.h"
#include "ui/ui_shell.h"

namespace {

using zxtest::MessageBuilder;

// Opens the payload for reading.
struct Opened {
    // The payload is loaded under message id 1, which these reads never look at. EXPECT_TRUE is
    // used because a constructor cannot hold the return statement inside gtest's ASSERT_TRUE.
    explicit Opened(const MessageBuilder& m) { EXPECT_TRUE(in.Load(1, m.Data())); }
    msgtest::RecordingBuffer in;
};

// The time zone of the process for the length of a scope.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        // The old value is copied into a string before setenv runs, because the pointer getenv
        // returns may point at storage that setenv replaces. tzset then makes the C run-time take
        // up the new zone.
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from one set to an empty string. The destructor removes the variable in
    // the first case and writes old_ back in the second.
    bool hadOld_ = false;
    std::string old_;
};

// Appends five rank entries, each a name and a permission word with the single bit i set. Rank 3
// therefore carries 1 << 3 = 8, the value the level 2 rows are checked against. The builder comes
// in by value and is returned extended.
MessageBuilder Ranks(MessageBuilder m) {
    for (int i = 0; i < 5; ++i)
        m.Str("Rank" + std::to_string(i)).U32(1u << i);
    return m;
}

}  // namespace

TEST(GuildRecords, InfoReadsByLevelAndVersion) {
    struct Row {
        const char* name;
        MessageBuilder body;
        bool forceSummary;
        int version;
        int32_t level;
        int left;  // bytes the reader leaves of the 2 trailing marker bytes
        int32_t vault, status, end;
    };
    // The part that levels 1 and 2 share: the level byte, the description, two single bytes the
    // test does not check, the member count 12 and the average level 30.
    auto summary = [](uint8_t level) { return MessageBuilder().U8(level).Str("Desc").U8(4).U8(5).U16(12).U16(30); };
    // Each body holds just the bytes its level and version call for. At level 2, version 15 adds a
    // vault balance and a status byte after the message text, and an end time only for some
    // statuses: 0 has none, 2 and 8 have one. Version 14 goes from the message text straight to
    // the ranks.
    const Row rows[] = {
        {"level 0 stops after the level", MessageBuilder().U8(0), false, 15, 0, 2, 0, 0, 0},
        {"level 3 stops after the level", MessageBuilder().U8(3), false, 15, 3, 2, 0, 0, 0},
        {"level 1 stops after the average level", summary(1), false, 15, 1, 2, 0, 0, 0},
        {"level 1 at version 14 alike", summary(1), false, 14, 1, 2, 0, 0, 0},
        {"level 2 version 15 active", Ranks(summary(2).Str("Motd").I32(900).U8(0)), false, 15, 2, 2, 900, 0, 0},
        {"level 2 version 15 provisional", Ranks(summary(2).Str("Motd").I32(900).U8(2).I32(7777)), false, 15, 2, 2, 900,
         2, 7777},
        {"status 8 without bit 1 carries an end time", Ranks(summary(2).Str("Motd").I32(1).U8(8).I32(4444)), false, 15,
         2, 2, 1, 8, 4444},
        {"level 2 version 14: no vault, status or end", Ranks(summary(2).Str("Motd")), false, 14, 2, 2, 0, 0, 0},
        {"forced summary reads no level", MessageBuilder().Str("Desc").U8(4).U8(5).U16(12).U16(30), true, 15, 1, 2, 0,
         0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MessageBuilder m = row.body;
        // Two bytes left means the reader took exactly the record. Fewer would mean that it ran
        // into what follows, more that it stopped early, and in a real message either would shift
        // every later field.
        m.U8(0xEE).U8(0xEE);  // markers after the record
        Opened o(m);
        GuildInfo info;
        // The guild id 42 is handed in by the caller and is not in the payload, so it must be set
        // even for the levels that stop after one byte.
        info.Read(42, o.in, row.forceSummary, row.version);
        EXPECT_EQ(info.guildId, 42);
        EXPECT_EQ(info.level, row.level);
        EXPECT_EQ(o.in.BytesLeft(), row.left);
        EXPECT_EQ(info.vaultBalance, row.vault);
        EXPECT_EQ(info.statusFlags, row.status);
        EXPECT_EQ(info.statusEndTime, row.end);
        if (row.level == 1 || row.level == 2) {
            EXPECT_STREQ(info.description, "Desc");
            EXPECT_EQ(info.memberCount, 12);
            EXPECT_EQ(info.averageLevel, 30);
        }
        if (row.level == 2) {
            EXPECT_STREQ(info.motd, "Motd");
            EXPECT_STREQ(info.ranks[4].name, "Rank4");
            EXPECT_EQ(info.ranks[3].permissions, 8u);
        }
    }
}

TEST(GuildRecords, MemberReadsByLevelRankAndVersion) {
    struct Row {
        const char* name;
        int32_t level;
        uint8_t rank;
        int version;
        int32_t rankIndex;
        int32_t offline;
        uint16_t flags;
    };
    const Row rows[] = {
        {"offline member carries seconds offline", 0, 3, 3, 2, 600, 5},
        {"online member has none", 7, 3, 3, 2, 0, 5},
        {"rank byte 0 is taken as 1", 7, 0, 3, 0, 0, 5},
        {"member version 2: no flags on the wire", 0, 1, 2, 0, 600, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MessageBuilder m;
        // The rank byte counts from 1 and rankIndex from 0, so 3 on the wire gives 2. A byte of 0
        // is taken as 1 and gives 0, not -1.
        m.U32(11).U32(7).Str("Ann").I32(row.level).I32(9).U8(row.rank);
        // The seconds offline are on the wire only when the level is 0. A reader that took them
        // unconditionally would eat the flags and the marker of an online member.
        if (row.level == 0)
            m.I32(600);
        if (row.version >= 3)
            m.U16(5);
        m.U8(0xEE);
        Opened o(m);
        GuildMember member;
        member.Read(o.in, row.version);
        EXPECT_EQ(member.uid, (UID{11, 7}));
        EXPECT_STREQ(member.name, "Ann");
        EXPECT_EQ(member.rankIndex, row.rankIndex);
        EXPECT_EQ(member.secondsOffline, row.offline);
        EXPECT_EQ(member.flags, row.flags);
        EXPECT_EQ(o.in.BytesLeft(), 1);
    }
}

TEST(GuildRecords, StatusTimeLeftInHoursOrDays) {
    UiShell() = UiShellLinks{};
    UiShell().stringResource = [](int32_t id) -> const char* {
        switch (id) {
            case 69:
                return "hour";
            case 70:
                return "hours";
            case 71:
                return "day";
            case 72:
                return "days";
            default:
                return nullptr;
        }
    };
    struct Row {
        double secondsLeft;
        const char* text;
    };
    // The texts fit whole hours cut down, with at least 1, and then days rounded up. 25 hours less
    // a second is 24 whole hours, so "1 day"; 30 hours is 1.25 days, so "2 days"; 59 minutes is
    // raised to "1 hour".
    const Row rows[] = {{30 * 3600.0, "2 days"}, {24 * 3600.0, "1 day"}, {23 * 3600.0, "23 hours"},
                        {59 * 60.0, "1 hour"},   {3600.0, "1 hour"},     {25 * 3600.0 - 1, "1 day"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        GuildInfo info;
        info.statusEndTime = 100000;
        char text[64];
        FormatStatusTimeLeft(info, 100000 - row.secondsLeft, text, sizeof text);
        EXPECT_STREQ(text, row.text);
    }
    // With the string source gone, the unit falls back to a placeholder that names the id in hex:
    // 7200 seconds are 2 hours, the plural is id 70, and 70 is 0x46. The reset also keeps the
    // test's strings from staying in the shared shell.
    UiShell() = UiShellLinks{};
    GuildInfo info;
    info.statusEndTime = 7200;
    char text[64];
    FormatStatusTimeLeft(info, 0, text, sizeof text);
    EXPECT_STREQ(text, "2 Unknown String: 00000046");
}

TEST(GuildRecords, WarTermsWrittenAndReadBack) {
    // Each ranked-only term gets a value other than the neutral one, so the neutral values read
    // below can only come from Write replacing them for an unranked war. The duration is kept, as
    // it applies to both kinds.
    WarTerms unranked;
    unranked.ranked = false;
    unranked.scoreLimit = 50;
    unranked.handicap = 80;
    unranked.wager = 1000;
    unranked.callouts = 3;
    unranked.duration = 24;
    msgtest::RecordingBuffer out;
    out.BeginMessage(1);
    unranked.Write(out);
    out.EndMessage();
    const auto sent = out.Messages();
    ASSERT_EQ(sent.size(), 1u);
    zxtest::MessageReader r(sent[0].second);
    EXPECT_EQ(r.U8(), 0);
    // The start time is skipped: this test does not set it, and its conversion has a test of its
    // own.
    r.U32();
    EXPECT_EQ(r.U16(), 24);
    EXPECT_EQ(r.U32(), 0u);   // no score limit
    EXPECT_EQ(r.U16(), 100);  // no handicap
    EXPECT_EQ(r.U8(), 1);
    EXPECT_EQ(r.U8(), 0);
    EXPECT_EQ(r.U32(), 0u);  // no wager
    EXPECT_EQ(r.U16(), 0);   // no callouts
    // The reads above add up to 1 + 4 + 2 + 4 + 2 + 1 + 1 + 4 + 2 = 21 bytes, and nothing may
    // follow them.
    EXPECT_EQ(r.Left(), 0u);
}

// The start time goes out in the server's base and comes back in the client's: with the same daylight-saving state
// at both ends, the same time; the conversions are those of the C run-time in the pinned zone.
TEST(GuildRecords, StartTimeConversionsAcrossZones) {
    struct Row {
        const char* zone;
        int64_t offsetWinter;  // local minus UTC, seconds
        int64_t offsetSummer;
    };
    // POSIX zone strings carry their own daylight-saving rules, so no zone database is needed.
    // Their sign is the reverse of the offsets here: "CET-1" is one hour ahead of UTC, +3600, and
    // "EST5" five behind, -18000.
    const Row rows[] = {
        {"UTC0", 0, 0}, {"CET-1CEST,M3.5.0,M10.5.0/3", 3600, 7200}, {"EST5EDT,M3.2.0,M11.1.0", -18000, -14400}};
    const time_t winter = 1700000000;  // 2023-11-14
    const time_t summer = 1690000000;  // 2023-07-22
    for (const Row& row : rows) {
        SCOPED_TRACE(row.zone);
        ZoneScope zone(row.zone);
        // Server base = UTC fields read as local: client time minus the offset.
        EXPECT_EQ(WarTerms::ToServerTime(winter), winter - row.offsetWinter);
        EXPECT_EQ(WarTerms::ToServerTime(summer), summer - row.offsetSummer);
        // The second argument is the moment taken as now. Passing the time itself gives both the
        // same daylight-saving state. In EST, 1700000000 goes out as 1700018000 and must come back
        // as 1700000000.
        EXPECT_EQ(WarTerms::ToClientTime(int32_t(winter - row.offsetWinter), winter), winter);
        EXPECT_EQ(WarTerms::ToClientTime(int32_t(summer - row.offsetSummer), summer), summer);
        // Written then read at a now of the same season: the time back.
        SetWarTermsClock([] { return time_t(1700000500); });
        // The pinned clock stands 500 seconds after winter and the start 3600 after it, so both
        // lie in the same season and the trip through the 32-bit field must lose nothing.
        WarTerms t;
        t.startTime = winter + 3600;
        msgtest::RecordingBuffer out;
        out.BeginMessage(1);
        t.Write(out);
        out.EndMessage();
        msgtest::RecordingBuffer in;
        ASSERT_TRUE(in.Load(1, out.Messages()[0].second));
        WarTerms back;
        back.Read(in);
        EXPECT_EQ(back.startTime, t.startTime);
        SetWarTermsClock(nullptr);
    }
}

TEST(GuildRecords, CalloutsReplaceCountDownAndEnd) {
    GuildWar war;
    // A callout's wire form ends in a located flag, and the three position doubles follow only
    // when it is 1.
    auto callout = [](uint16_t id, int32_t guild, int32_t left, bool located) {
        MessageBuilder m;
        m.I32(guild).Str("Kai").I32(25).U16(id).I32(left).U8(located ? 1 : 0);
        if (located)
            m.F64(1).F64(2).F64(3);
        return m;
    };
    {
        Opened a(callout(1, 5, 100, true));
        ASSERT_NE(war.ReadCallout(a.in, true), nullptr);
        Opened b(callout(2, 6, 100, false));
        ASSERT_NE(war.ReadCallout(b.in, true), nullptr);
        Opened again(callout(1, 5, 90, true));
        ASSERT_NE(war.ReadCallout(again.in, true), nullptr);
    }
    // Three callouts were read but two remain: the second one with id 1 from guild 5 took the
    // place of the first instead of adding a duplicate.
    ASSERT_EQ(war.callouts.size(), 2u);
    EXPECT_EQ(war.callouts[0].id, 2);  // the replaced one moved to the end
    EXPECT_EQ(war.callouts[1].timeLeft, 90);
    EXPECT_DOUBLE_EQ(war.callouts[1].position[2], 3);
    war.warClock = 1;
    // The step is longer than both times, 1 - 95 and 90 - 95, so each has to stop at 0 and not go
    // negative.
    war.Tick(95);
    EXPECT_EQ(war.warClock, 0);
    EXPECT_EQ(war.callouts[0].timeLeft, 100);  // not located: no countdown
    EXPECT_EQ(war.callouts[1].timeLeft, 0);    // located: stops at 0
    // Times from a message may be anything a 32-bit field holds: the lowest stays at 0 too.
    war.warClock = INT32_MIN;
    // Taking 1 from INT32_MIN overflows a signed integer, which is undefined, so a countdown that
    // subtracts first and clamps afterwards will not do.
    war.callouts[1].timeLeft = INT32_MIN;
    war.Tick(1);
    EXPECT_EQ(war.warClock, 0);
    EXPECT_EQ(war.callouts[1].timeLeft, 0);
    // A cut located callout is dropped; updates for unknown ids are read and dropped; a cut update ends the list.
    {
        MessageBuilder m;
        // The flag promises three doubles and only one follows, so the read must return null and
        // leave the list as it was.
        m.I32(5).Str("Kai").I32(25).U16(3).I32(10).U8(1).F64(1);
        Opened o(m);
        EXPECT_EQ(war.ReadCallout(o.in, true), nullptr);
        // Updates come without a count and run to the end of the payload. The entry for the
        // unknown id 99 must still be consumed whole, or the one for id 2 would be read from the
        // wrong offset. The last entry promises a position that is missing, so its time of 3 is
        // not stored either.
        Opened u(MessageBuilder().U16(99).I32(5).U8(0).U16(2).I32(44).U8(1).F64(7).F64(8).F64(9).U16(1).I32(3).U8(1));
        war.ReadCalloutUpdates(u.in);
    }
    EXPECT_EQ(war.callouts[0].timeLeft, 44);
    EXPECT_TRUE(war.callouts[0].located);
    EXPECT_DOUBLE_EQ(war.callouts[0].position[0], 7);
    EXPECT_EQ(war.callouts[1].timeLeft, 0);  // its update was cut
    {
        // An end for the unknown id 77 removes nothing; the later one for id 2 removes just that
        // callout.
        Opened end(MessageBuilder().U16(77));
        war.ReadCalloutEnd(end.in);
        EXPECT_EQ(war.callouts.size(), 2u);
        Opened known(MessageBuilder().U16(2).U8(1));
        war.ReadCalloutEnd(known.in);
    }
    ASSERT_EQ(war.callouts.size(), 1u);
    EXPECT_EQ(war.callouts[0].id, 1);
}

TEST(GuildRecords, PermissionTableAndTermsChanges) {
    size_t count = 0;
    const GuildPermissionRow* rows = GuildPermission::Rows(&count);
    EXPECT_EQ(count, 14u);
    EXPECT_STREQ(GuildPermission::Find(11)->text, "Edit rank permisions");
    EXPECT_STREQ(GuildPermission::Find(11)->plainText, "Edit rank permissions");
    EXPECT_STREQ(GuildPermission::Find(13)->largeIcon, "guild_join_lg");
    // Bit 12 has no row in the table, yet Set below still works on it: a missing row does not make
    // a bit invalid.
    EXPECT_EQ(GuildPermission::Find(12), nullptr);
    EXPECT_EQ(rows[0].bit, 0);
    // 0x1000 is bit 12. Setting bit 2 adds 4 and gives 0x1004; clearing bit 12 from that leaves 4.
    // The other bits must pass through unchanged.
    EXPECT_EQ(GuildPermission::Set(0x1000, 2, true), 0x1004u);
    EXPECT_EQ(GuildPermission::Set(0x1004, 12, false), 0x4u);
    GuildWar war;
    WarTerms other;
    other.ranked = false;
    other.handicapOwn = false;
    other.wager = 5;
    other.duration = 4;
    war.SetTermsChanges(other);
    // ranked and handicapOwn are assigned above as well, but raise no bit in this mask; only the
    // wager and the duration are reported as changes.
    EXPECT_EQ(war.termsChanges, kTermsWager | kTermsDuration);
}
