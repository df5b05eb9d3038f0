// Small services of the game world that other parts call: the game calendar, the texts of durations, and the
// chat-command, music and view-distance requests to the server.
#pragma once

#include <cstddef>
#include <cstdint>

// A calendar record (each field a 32-bit integer, as the C calendar keeps them).
struct GameCalendar {
    int32_t seconds = 0, minutes = 0, hours = 0;
    int32_t day = 1;      // of the month, 1-31
    int32_t month = 0;    // 0-11
    int32_t years = 0;    // since 1900
    int32_t weekday = 0;  // 0 Sunday .. 6
    int32_t yearDay = 0;  // 0-365
    int32_t daylight = 0;
};

// The game clock: a base date and a scale of game seconds per real second.
struct GameCalendarClock {
    int32_t scale = 1;
    GameCalendar base;
    // Set once the server gave a date (until then the sky keeps its own).
    bool isSet = false;

    // Stores the scale and the base date (years since 1900, month 0-11, day of the month); the day of the year and
    // the weekday follow from them (months and days out of range are clamped into the calendar).
    void SetGameTime(int16_t newScale, int16_t year, int16_t month, int16_t dayOfMonth);
    // The game date after realSeconds (negative counts as 0). The game seconds (realSeconds x scale) take the whole
    // 64-bit range; a time whose game seconds or year do not fit is refused: the base date comes back.
    GameCalendar GetGameDate(int64_t realSeconds) const;
};

// Texts of a duration in seconds: short ("1d 1h 1m") or long ("1 day 1 hour 1 min"); negative counts as 0. Writes
// at most size bytes (NUL included).
void FormatDuration(int64_t seconds, char* out, size_t size, bool shortForm);
// The duration from now until the absolute time; false when out is null or the time is not after now.
bool FormatTimeRemaining(bool shortForm, int64_t absoluteTime, int64_t now, char* out, size_t size);

class Actor;

// Plays emote n on the actor: "ue%03d" as its secondary animation, or (byNumber) state animation n in mode 3; a
// rider's emote above 10000 is its mount's, with the rider's matching "m<name>_<set>". Broadcasts it when asked.
// False when the actor's stance or a running secondary animation refuses it.
bool PlayEmote(Actor* actor, int n, bool interrupt, bool broadcast, bool byNumber);
// Online: the "/tport" command, only for a player with the teleport flag; offline the player moves there at once.
bool TeleportPlayer(const double position[3]);

// Camera modes the world tests.
enum : int { kCamModeFirst = 0, kCamModeFree = 4, kCamModeAim = 7, kCamModeFree2 = 10 };
// First person: a first-person zoom kind, the first-person mode, or the aim mode while the player aims on foot.
bool IsFirstPersonCamera();
// The two free-camera modes.
bool IsFreeCamera();

// Requests (each sent only on an open game connection; false when nothing was sent).
bool BroadcastMusic(int32_t musicId, float value);
// The chat command "/tport x y z": refused for a position that is not finite or lies outside the world's range.
bool SendTeleportCommand(const double position[3]);
bool SendProfanityFilterSetting(bool on);
bool SendViewDistancePrefs(uint8_t setting);
// Role requests need a server of this data version or later; one request holds at most kMaxRoleIds ids.
constexpr int kRoleRequestDataVersion = 20;
constexpr int kMaxRoleIds = 1024;
// The role ids the client lacks definitions for, as one message of int16 words (none sent for an empty list or a
// server older than data version 20).
bool SendRoleDefinitionsRequest(const int16_t* roles, int count);

// ---- Services of the world frame ----
class GameWorld;

// The performance scene's dancer slots beside the world's lead actor.
constexpr int kPerformanceDancers = 5;
// The configuration key of the level whose locked trigger ends a performance, and the idle animation the actors
// return to.
constexpr const char* kPerformanceLevelKey = "PerformanceLevelID";
constexpr const char* kPerformanceIdleAnimation = "uidle";

// Keeps the lead actor and the dancers on the frame of the lead's music: (play position in ms) x 30 / 1000, limited
// to the lead's last clip frame and then raised to at least 30. Nothing without a lead whose face controls hold a
// valid sound.
void SyncPerformance();
// Every performer back to the idle animation and out of its slot; the level's lock 9 is triggered and "vchoice"
// shown.
void EndPerformance();
// An entity's role joins the request when the client lacks its definition (once per entity); the entity then draws
// its overhead texts when in view.
void CollectRoleRequest(Actor* actor, int16_t* roles, int* count, int capacity);
// Once per world frame: the role ids of every character and the player the client lacks, as one request.
bool RequestRoleDefinitions();
// The mount and vehicle vitals windows follow the active mount and vehicle.
void UpdateOwnedVitalsWindows();
// Zoom at or below 0 counts as 1: the camera blends to it over 0.25 s with the "zoom" sound and the draw distances
// follow; nothing when the camera already has it. Returns whether the zoom changed.
bool SetCameraZoom(float zoom);
// Bit 0 recomputes the characters' draw distances; the objects' are always recomputed. Zoom at or below 0 counts
// as 1.
void UpdateDrawDistances(uint32_t flags, float zoom);
// Set when draw distances changed (whoever applies them clears it).
extern bool g_drawDistancesChanged;
