// The Steam stand-in: the client's Steam calls. There is no Steam here, so the library never starts unless a
// test backend is installed that scripts a signed-in user. Main thread only.
#pragma once

#include <cstdint>

namespace steam {

// What a test backend scripts: whether start-up succeeds and the user it then reports.
struct SteamBackend {
    bool startSucceeds = false;
    uint64_t steamId = 0;
    const char* personaName = "";
};

// Installs a scripted backend (null: none, the library is "not available"). The record must outlive its use.
void SetSteamBackend(const SteamBackend* backend);
// Calls counted since the last reset (tests).
int InitCallCount();
int ShutdownCallCount();
void ResetSteamState();

// ---- User statistics: achievements and integer stats -------------------------------------------------------------
// There is no statistics interface here: UserStatsPresent is false, every read fails and every write is refused,
// so callers skip their Steam steps.
bool UserStatsPresent();
bool RequestCurrentStats();
bool GetAchievement(const char* name, bool* achieved);
bool SetAchievement(const char* name);
bool GetStat(const char* name, int32_t* value);
bool SetStat(const char* name, int32_t value);
bool IndicateAchievementProgress(const char* name, uint32_t current, uint32_t maximum);
bool StoreStats();

}  // namespace steam

// 1 when the library started (only with a backend that allows it), else 0.
int SteamAPI_Init();
// Nothing when it did not start.
void SteamAPI_Shutdown();
// The signed-in user: true and the id while the library runs with a user; false otherwise.
bool SteamUser_GetSteamID(uint64_t* id);
// The user's display name; "" when there is none.
const char* SteamFriends_GetPersonaName();
