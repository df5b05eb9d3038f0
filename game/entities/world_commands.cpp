// The game calendar, duration texts and the small requests of the game world.
#include "game/entities/world_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/animation_controller.h"
#include "game/entities/entity_links.h"
#include "models/anim/v3d_anim_tree.h"
#include "net/connection.h"
#include "net/net_manager.h"

namespace {

// Computes game dates from a base date and a time scale, writes durations as text, and sends small
// requests to the server. The senders share one path: a helper begins a message if the game
// connection is open, the caller writes the fields in order, then ends and sends it. Chat commands
// are plain text on that same path. Emotes and teleports test the actor or position before acting,
// and the camera tests read the link tables, taking mode 1 when no mode link is set.
enum : int {
    kMsgChatCommand = 2030,
    kMsgMusic = 2119,
    kMsgRoleDefinitions = 2183,
    kMsgViewDistance = 2400,
};

// The entity flag that allows a player to teleport.
constexpr uint32_t kTeleportFlag = 0x400;

// Teleport targets lie within this distance of the origin on every axis.
constexpr double kTeleportRange = 1e7;
// 400 x 365 days plus 97 leap days. Any 400 consecutive years have this length, whatever year they
// start with.
constexpr int kDaysIn400Years = 146097;

// The remainders are compared with zero alone, so negative offsets work as well. Offset 100 (2000)
// is a leap year, offset 0 (1900) is not.
bool IsLeap(int64_t yearsSince1900) {
    const int64_t y = 1900 + yearsSince1900;
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int MonthLength(int month, bool leap) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 1 && leap ? 29 : kDays[month];
}

// Days from 1900-01-01 (a Monday) to the first of January of the year.
int64_t DaysBeforeYear(int64_t yearsSince1900) {
    // Counts the days through the end of the previous year and subtracts those through 1899. For
    // offset 1 that is 365 + 1 - 1 = 365, since 1900 gains a day by the rule of four and loses it
    // by the rule of hundred.
    const int64_t y = 1900 + yearsSince1900 - 1;
    return (y * 365 + y / 4 - y / 100 + y / 400) - (1899 * 365 + 1899 / 4 - 1899 / 100 + 1899 / 400);
}

// Null covers a missing manager, a missing connection and a closed one. After a non-null answer
// the message is already begun, so the caller must finish it with EndMessageAndSend.
Connection* Begin(int number) {
    NetManager* net = GetNetManager();
    Connection* c = net ? net->GetGameConnection() : nullptr;
    if (!c || !c->IsOpen())
        return nullptr;
    c->BeginMessage(number);
    return c;
}

bool SendChatCommand(const char* text) {
    Connection* c = Begin(kMsgChatCommand);
    if (!c)
        return false;
    c->WriteString(text);
    return c->EndMessageAndSend();
}

bool GameConnectionOpen() {
    NetManager* net = GetNetManager();
    Connection* c = net ? net->GetGameConnection() : nullptr;
    return c && c->IsOpen();
}

bool SecondaryPlays(const Actor* a) {
    return a->secondaryClip && a->secondaryClip->clip;
}

bool FinitePosition(const double p[3]) {
    // NaN needs the isfinite test, because its comparison with the range is false.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(p[i]) || std::fabs(p[i]) > kTeleportRange)
            return false;
    return true;
}

const char* Unit(int64_t n, const char* one, const char* many) {
    return n == 1 ? one : many;
}

}  // namespace

void GameCalendarClock::SetGameTime(int16_t newScale, int16_t year, int16_t month, int16_t dayOfMonth) {
    scale = newScale;
    isSet = true;
    // Clearing the record puts the base time at midnight.
    base = {};
    base.years = year;
    base.month = std::clamp<int>(month, 0, 11);
    const bool leap = IsLeap(base.years);
    // Month and leap year must be settled first, as they bound the day: day 31 of month 1 becomes
    // 28 in 1901 and 29 in 2000.
    base.day = std::clamp<int>(dayOfMonth, 1, MonthLength(base.month, leap));
    int yearDay = base.day - 1;
    for (int m = 0; m < base.month; ++m)
        yearDay += MonthLength(m, leap);
    base.yearDay = yearDay;
    // 1900-01-01 was a Monday (weekday 1).
    const int64_t days = DaysBeforeYear(base.years) + yearDay;
    // Adding 1 makes Monday come out as 1. The second remainder keeps dates before 1900, whose day
    // count is negative, within 0-6.
    base.weekday = int32_t(((days + 1) % 7 + 7) % 7);
}

GameCalendar GameCalendarClock::GetGameDate(int64_t realSeconds) const {
    realSeconds = std::max<int64_t>(realSeconds, 0);
    // Every step below is exact in 64 bits; a time whose game seconds do not fit 64 bits is refused.
    int64_t s = 0;
    if (__builtin_mul_overflow(realSeconds, std::max<int64_t>(scale, 0), &s))
        return base;
    GameCalendar d = base;
    // Splits the game seconds into units and adds them to the base; carries then move upward from
    // the smallest unit. With scale 60, 1500 real seconds are 90000 game seconds: one day and one
    // hour.
    int64_t seconds = int64_t(d.seconds) + s % 60;
    int64_t minutes = int64_t(d.minutes) + (s % 3600) / 60;
    int64_t hours = int64_t(d.hours) + (s % 86400) / 3600;
    int64_t yearDay = int64_t(d.yearDay) + s / 86400;
    minutes += seconds / 60;
    seconds %= 60;
    hours += minutes / 60;
    minutes %= 60;
    yearDay += hours / 24;
    hours %= 24;
    // Kept before the years are taken out, because the weekday needs the whole number of days
    // passed.
    const int64_t dayCount = yearDay;
    int64_t years = d.years;
    // Whole 400-year cycles first (each the same length), then year by year.
    years += (yearDay / kDaysIn400Years) * 400;
    yearDay %= kDaysIn400Years;
    // Fewer than 400 turns remain once the whole cycles are gone, however far ahead the date lies.
    while (yearDay >= (IsLeap(years) ? 366 : 365)) {
        yearDay -= IsLeap(years) ? 366 : 365;
        ++years;
    }
    if (years > INT32_MAX)
        return base;  // past the calendar's year field: refused as well
    const bool leap = IsLeap(years);
    int month = 0;
    int64_t rest = yearDay;
    // Day 59 of a leap year leaves 28 after January, less than 29, so the result is month 1, day
    // 29.
    while (month < 11 && rest >= MonthLength(month, leap)) {
        rest -= MonthLength(month, leap);
        ++month;
    }
    d.seconds = int32_t(seconds);
    d.minutes = int32_t(minutes);
    d.hours = int32_t(hours);
    d.yearDay = int32_t(yearDay);
    d.years = int32_t(years);
    d.month = month;
    d.day = int32_t(rest + 1);
    d.weekday = int32_t(((int64_t(base.weekday) + dayCount - base.yearDay) % 7 + 7) % 7);
    return d;
}

// The largest nonzero unit picks the form, and smaller units beyond it are cut, not rounded: 90061
// seconds read "1d 1h 1m" without the last second.
void FormatDuration(int64_t s, char* out, size_t size, bool shortForm) {
    if (!out || size == 0)
        return;
    s = std::max<int64_t>(s, 0);
    const long long d = s / 86400, h = (s % 86400) / 3600, m = (s % 3600) / 60, r = s % 60;
    if (shortForm) {
        if (d > 0)
            std::snprintf(out, size, "%lldd %lldh %lldm", d, h, m);
        else if (h > 0)
            std::snprintf(out, size, "%lldh %lldm", h, m);
        else if (m > 0)
            std::snprintf(out, size, "%lldm %llds", m, r);
        else
            std::snprintf(out, size, "%llds", r);
        return;
    }
    if (d > 0)
        std::snprintf(out, size, "%lld %s %lld %s %lld %s", d, Unit(d, "day", "days"), h, Unit(h, "hour", "hours"), m,
                      Unit(m, "min", "mins"));
    else if (h > 0)
        std::snprintf(out, size, "%lld %s %lld %s", h, Unit(h, "hour", "hours"), m, Unit(m, "min", "mins"));
    else if (m > 0)
        std::snprintf(out, size, "%lld %s %lld %s", m, Unit(m, "min", "mins"), r, Unit(r, "sec", "secs"));
    else
        std::snprintf(out, size, "%lld %s", r, r > 1 ? "secs" : "sec");
}

// A time equal to now counts as past, and the buffer is then left unwritten.
bool FormatTimeRemaining(bool shortForm, int64_t absoluteTime, int64_t now, char* out, size_t size) {
    if (!out || absoluteTime <= now)
        return false;
    FormatDuration(absoluteTime - now, out, size, shortForm);
    return true;
}

bool BroadcastMusic(int32_t musicId, float value) {
    LogPrintf(8, "BroadcastMusic: %d", musicId);
    Connection* c = Begin(kMsgMusic);
    if (!c)
        return false;
    c->WriteInt32(musicId);
    c->WriteFloat(value);
    return c->EndMessageAndSend();
}

bool SendTeleportCommand(const double p[3]) {
    if (!FinitePosition(p))
        return false;
    // The range test above keeps each number to 16 characters at most, so the whole command fits
    // easily.
    char text[128];
    std::snprintf(text, sizeof text, "/tport %f %f %f", p[0], p[1], p[2]);
    return SendChatCommand(text);
}

bool SendProfanityFilterSetting(bool on) {
    char text[32];
    std::snprintf(text, sizeof text, "/profanityfilter %d", on ? 1 : 0);
    return SendChatCommand(text);
}

bool SendViewDistancePrefs(uint8_t setting) {
    LogPrintf(8, "View Distance Prefs: %d", int(setting));
    Connection* c = Begin(kMsgViewDistance);
    if (!c)
        return false;
    c->WriteUInt8(setting);
    c->WriteUInt8(100);
    return c->EndMessageAndSend();
}

bool SendRoleDefinitionsRequest(const int16_t* roles, int count) {
    NetManager* net = GetNetManager();
    // Tested before Begin, so that no message is begun and then abandoned.
    if (!roles || count <= 0 || !net || net->GetServerDataVersion() < kRoleRequestDataVersion)
        return false;
    Connection* c = Begin(kMsgRoleDefinitions);
    if (!c)
        return false;
    // Ids past the first 1024 are left out of this message: a list of 1500 sends 1024.
    for (int i = 0; i < std::min(count, kMaxRoleIds); ++i)
        c->WriteInt16(roles[i]);
    return c->EndMessageAndSend();
}

bool PlayEmote(Actor* a, int n, bool interrupt, bool broadcast, bool byNumber) {
    // Refuses a prone actor, a numbered emote while riding, and stances from STANCE_SQUAT up
    // unless an interrupting emote meets a sitting actor.
    if (!a || a->stance == STANCE_PRONE || (byNumber && a->IsRidingStance()) ||
        (a->stance >= STANCE_SQUAT && !(interrupt && a->IsSitting())))
        return false;
    // A running secondary animation gives way only to an interrupting emote that is not broadcast;
    // numbered emotes skip this test.
    if (!byNumber && (!interrupt || broadcast) && SecondaryPlays(a))
        return false;
    char name[64];
    Actor* mount = a->GetMount();
    // For n = 10005 the mount plays "ue005". The rider's name drops the "u" and becomes "me005_"
    // plus the mount's animation set.
    if (a->stance == STANCE_RIDINGHORSE && mount && n > 10000) {
        if (SecondaryPlays(mount))
            return false;
        char mountName[16];
        std::snprintf(mountName, sizeof mountName, "%s%03d", "ue", n - 10000);
        mount->LoadSecondaryAnimation(mountName, interrupt, true);
        std::snprintf(name, sizeof name, "m%s_%s", mountName + 1, mount->animationSetName);
    } else {
        std::snprintf(name, sizeof name, "%s%03d", "ue", n);
    }
    // Sent before the local animation starts, so it goes out whatever the play call returns.
    if (broadcast && ActorLink().broadcastEmoteAnimation)
        ActorLink().broadcastEmoteAnimation(n, byNumber ? 2 : 1);
    if (byNumber)
        return a->PlayStateAnimation(n, 3, nullptr);
    return a->LoadSecondaryAnimation(name, interrupt, true);
}

bool TeleportPlayer(const double p[3]) {
    Actor* player = PlayerLink().instance ? PlayerLink().instance() : nullptr;
    if (!p || !FinitePosition(p))
        return false;
    // With an open connection the player is not moved here; the command is sent and the position
    // stays as it is.
    if (GameConnectionOpen())
        return player && (player->flags & kTeleportFlag) && SendTeleportCommand(p);
    if (!player)
        return false;
    player->SetPosition(p[0], p[1], p[2]);
    return true;
}

bool IsFirstPersonCamera() {
    const CameraLinks& camera = CameraLink();
    // Zoom kind 0 decides before the mode is looked at.
    if (camera.zoomKind && camera.zoomKind() == 0)
        return true;
    const int mode = camera.mode ? camera.mode() : 1;
    if (mode == kCamModeFirst)
        return true;
    if (mode != kCamModeAim)
        return false;
    Actor* player = PlayerLink().instance ? PlayerLink().instance() : nullptr;
    const bool aiming = PlayerLink().aiming && PlayerLink().aiming();
    return aiming && !(player && player->IsRiding());
}

bool IsFreeCamera() {
    const int mode = CameraLink().mode ? CameraLink().mode() : 1;
    return mode == kCamModeFree || mode == kCamModeFree2;
}
