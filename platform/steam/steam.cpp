// The Steam stand-in: "not available" unless a test backend scripts a user.
#include "platform/steam/steam.h"

namespace {

// Answers the client's Steam calls from one installed backend record and a running flag. Starting
// reads the record, shutting down clears the flag, and each bumps a counter that only the reset
// clears. The identity calls need flag and record together, while the statistics calls consult
// neither and report failure.
const steam::SteamBackend* g_backend = nullptr;
bool g_running = false;
int g_initCalls = 0;
int g_shutdownCalls = 0;

}  // namespace

namespace steam {

void SetSteamBackend(const SteamBackend* backend) {
    g_backend = backend;
}

int InitCallCount() {
    return g_initCalls;
}

int ShutdownCallCount() {
    return g_shutdownCalls;
}

void ResetSteamState() {
    g_backend = nullptr;
    g_running = false;
    g_initCalls = 0;
    g_shutdownCalls = 0;
}

bool UserStatsPresent() {
    return false;
}

bool RequestCurrentStats() {
    return false;
}

bool GetAchievement(const char*, bool* achieved) {
    if (achieved)
        *achieved = false;
    return false;
}

bool SetAchievement(const char*) {
    return false;
}

bool GetStat(const char*, int32_t* value) {
    if (value)
        *value = 0;
    return false;
}

bool SetStat(const char*, int32_t) {
    return false;
}

bool IndicateAchievementProgress(const char*, uint32_t, uint32_t) {
    return false;
}

bool StoreStats() {
    return false;
}

}  // namespace steam

int SteamAPI_Init() {
    ++g_initCalls;
    // Assigned afresh on each call, so starting again with no backend or a refusing one also ends
    // an earlier running state.
    g_running = g_backend && g_backend->startSucceeds;
    return g_running ? 1 : 0;
}

void SteamAPI_Shutdown() {
    ++g_shutdownCalls;
    g_running = false;
}

bool SteamUser_GetSteamID(uint64_t* id) {
    // An id of 0 counts as no user, and *id stays untouched on failure.
    if (!g_running || !g_backend || g_backend->steamId == 0)
        return false;
    if (id)
        *id = g_backend->steamId;
    return true;
}

const char* SteamFriends_GetPersonaName() {
    return g_running && g_backend && g_backend->personaName ? g_backend->personaName : "";
}
