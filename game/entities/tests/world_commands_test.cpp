// The game calendar (leap days, carries, weekdays, bounds) and the duration texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/animation_controller.h"
#include "game/entities/entity_links.h"
#include "game/entities/world_commands.h"

namespace {

TEST(WorldCommandsTest, GameDateCrossesLeapDaysAndCarries) {
    GameCalendarClock clock;
    clock.SetGameTime(1, 100, 1, 28);  // 28 February 2000, a Monday
    EXPECT_EQ(clock.base.yearDay, 31 + 27);
    EXPECT_EQ(clock.base.weekday, 1);
    struct Row {
        int64_t seconds;
        int month, day, years, weekday, hours, minutes, seconds_;
    };
    const std::vector<Row> rows = {
        {0, 1, 28, 100, 1, 0, 0, 0},
        {86400, 1, 29, 100, 2, 0, 0, 0},                 // 2000 is a leap year
        {2 * 86400, 2, 1, 100, 3, 0, 0, 0},              // 1 March
        {86400 + 3600 + 61, 1, 29, 100, 2, 1, 1, 1},     // carries of hours, minutes and seconds
        {-50, 1, 28, 100, 1, 0, 0, 0},                   // before the base counts as the base
        {(366 - 58) * int64_t(86400), 0, 1, 101, 1, 0, 0, 0},  // 1 January 2001, a Monday
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.seconds);
        const GameCalendar d = clock.GetGameDate(r.seconds);
        EXPECT_EQ(d.month, r.month);
        EXPECT_EQ(d.day, r.day);
        EXPECT_EQ(d.years, r.years);
        EXPECT_EQ(d.weekday, r.weekday);
        EXPECT_EQ(d.hours, r.hours);
        EXPECT_EQ(d.minutes, r.minutes);
        EXPECT_EQ(d.seconds, r.seconds_);
    }
    // 1900 is not a leap year: 28 February is followed by 1 March.
    clock.SetGameTime(1, 0, 1, 28);
    EXPECT_EQ(clock.GetGameDate(86400).month, 2);
    // A scale multiplies; an enormous time stays bounded and answers at once with a valid date.
    clock.SetGameTime(4, 100, 0, 1);
    EXPECT_EQ(clock.GetGameDate(21600).day, 2);
    const GameCalendar far = clock.GetGameDate(INT64_MAX);
    EXPECT_GE(far.weekday, 0);
    EXPECT_LE(far.weekday, 6);
    EXPECT_GE(far.day, 1);
    EXPECT_LE(far.day, 31);
}

// Game seconds keep the whole 64-bit range: the dates far out come from an independent count (whole 400-year cycles
// of 146097 days, the rest on a proleptic Gregorian calendar), not from a bound on the game time. Only a time whose
// game seconds or year cannot be held is refused, and then the base date comes back.
TEST(WorldCommandsTest, FarGameDatesKeepTheWholeSecondsRange) {
    struct Row {
        const char* name;
        int16_t scale;
        int64_t seconds;
        std::vector<int> date;  // years since 1900, month, day, hours, minutes, seconds, weekday
    };
    const std::vector<int> base = {100, 0, 1, 0, 0, 0, 6};  // 1 January 2000, a Saturday
    const std::vector<Row> rows = {
        {"1e16 game seconds", 1000, 10'000'000'000'000, {316'887'485, 0, 24, 17, 46, 40, 1}},
        {"a million mean years", 1, 31'556'952'000'000, {1'000'100, 0, 1, 0, 0, 0, 6}},
        {"seconds x scale past 64 bits", 1000, INT64_MAX / 100, base},
        {"a year past the calendar's field", 1, INT64_MAX, base},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GameCalendarClock clock;
        clock.SetGameTime(r.scale, 100, 0, 1);
        const GameCalendar d = clock.GetGameDate(r.seconds);
        EXPECT_EQ((std::vector<int>{d.years, d.month, d.day, d.hours, d.minutes, d.seconds, d.weekday}), r.date);
    }
}

TEST(WorldCommandsTest, DurationTexts) {
    struct Row {
        int64_t seconds;
        bool shortForm;
        const char* text;
    };
    const std::vector<Row> rows = {
        {3601, false, "1 hour 0 mins"},  {3660, false, "1 hour 1 min"},       {59, false, "59 secs"},
        {1, false, "1 sec"},             {0, false, "0 sec"},                 {90061, true, "1d 1h 1m"},
        {2 * 86400 + 7200 + 120, false, "2 days 2 hours 2 mins"},            {61, false, "1 min 1 sec"},
        {3661, true, "1h 1m"},           {61, true, "1m 1s"},                 {5, true, "5s"},
        {-5, true, "0s"},
    };
    for (const Row& r : rows) {
        char text[64];
        FormatDuration(r.seconds, text, sizeof text, r.shortForm);
        EXPECT_STREQ(text, r.text) << r.seconds;
    }
    char text[64] = "unchanged";
    EXPECT_FALSE(FormatTimeRemaining(true, 100, 100, text, sizeof text));
    EXPECT_FALSE(FormatTimeRemaining(true, 200, 100, nullptr, 0));
    EXPECT_STREQ(text, "unchanged");
    ASSERT_TRUE(FormatTimeRemaining(true, 161, 100, text, sizeof text));
    EXPECT_STREQ(text, "1m 1s");
}

TEST(WorldCommandsTest, RequestsNeedAConnectionAndSaneInput) {
    const double nan[3] = {0, std::nan(""), 0};
    const double fine[3] = {1, 2, 3};
    EXPECT_FALSE(SendTeleportCommand(nan));
    EXPECT_FALSE(SendTeleportCommand(fine));  // no connection
    EXPECT_FALSE(SendViewDistancePrefs(50));
    EXPECT_FALSE(BroadcastMusic(3, 1.0f));
    const int16_t none[1] = {0};
    EXPECT_FALSE(SendRoleDefinitionsRequest(none, 0));
}

std::vector<std::pair<int, int>> g_broadcasts;
Actor* g_player = nullptr;

// Emotes are refused by stance and by a running secondary animation; a broadcast names the kind; offline teleports
// move the player at once, and a position that is not finite is refused.
TEST(WorldCommandsTest, EmotesByStanceAndOfflineTeleport) {
    ResetEntityLinks();
    g_broadcasts.clear();
    ActorLink().broadcastEmoteAnimation = [](int n, int kind) { g_broadcasts.push_back({n, kind}); };
    Actor a(UID{1, 2}, kEntityCharacter, true);
    struct Row {
        int stance;
        bool interrupt, byNumber, played;
    };
    const std::vector<Row> rows = {
        {STANCE_PRONE, true, false, false},      {STANCE_RIDINGHORSE, true, true, false},
        {STANCE_SQUAT, true, false, false},      {STANCE_SIT, false, false, false},
        {STANCE_SIT, true, false, true},         {STANCE_UPRIGHT, false, false, true},
        {STANCE_UPRIGHT, false, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "stance " << r.stance);
        g_broadcasts.clear();
        a.stance = r.stance;
        PlayEmote(&a, 12, r.interrupt, true, r.byNumber);
        ASSERT_EQ(g_broadcasts.size(), r.played ? 1u : 0u);
        if (r.played) {
            EXPECT_EQ(g_broadcasts[0], std::make_pair(12, r.byNumber ? 2 : 1));
        }
    }
    EXPECT_FALSE(PlayEmote(nullptr, 1, true, true, false));

    Actor player(UID{1, 3}, kEntityCharacter, true);
    g_player = &player;
    PlayerLink().instance = [] { return g_player; };
    const double to[3] = {10, 20, 30}, bad[3] = {0, std::nan(""), 0}, far[3] = {1e300, 0, 0};
    EXPECT_FALSE(TeleportPlayer(bad));
    EXPECT_FALSE(TeleportPlayer(far));
    EXPECT_EQ(player.Pos.y, 0.0);
    EXPECT_TRUE(TeleportPlayer(to));
    EXPECT_EQ(player.Pos.x, 10.0);
    EXPECT_EQ(player.Pos.z, 30.0);
    ResetEntityLinks();
}

// The camera tests by mode, zoom kind and the player's aim.
TEST(WorldCommandsTest, CameraModeTests) {
    ResetEntityLinks();
    static int s_mode = 1, s_zoomKind = 1;
    static bool s_aiming = false;
    CameraLink().mode = [] { return s_mode; };
    CameraLink().zoomKind = [] { return s_zoomKind; };
    PlayerLink().aiming = [] { return s_aiming; };
    struct Row {
        int mode, zoomKind;
        bool aiming, first, free;
    };
    const std::vector<Row> rows = {
        {1, 1, false, false, false}, {0, 1, false, true, false},  {1, 0, false, true, false},
        {7, 1, false, false, false}, {7, 1, true, true, false},   {4, 1, false, false, true},
        {10, 1, false, false, true}, {3, 1, true, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " zoom kind " << r.zoomKind);
        s_mode = r.mode;
        s_zoomKind = r.zoomKind;
        s_aiming = r.aiming;
        EXPECT_EQ(IsFirstPersonCamera(), r.first);
        EXPECT_EQ(IsFreeCamera(), r.free);
    }
    ResetEntityLinks();
    EXPECT_FALSE(IsFirstPersonCamera());  // no camera: mode 1
}

}  // namespace
