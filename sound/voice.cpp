// Voice chat over the voice stand-in: module state, the operations that issue requests, and the poll that turns
// responses and events into the application's handler calls.
#include "sound/voice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/log.h"
#include "platform/voice/voice_api.h"
#include "sound/sound_local.h"

namespace {

// Limits for Cut, counted without a terminator. A longer text is shortened silently: a
// 40-character account loses its last character.
constexpr size_t kDomainChars = 63, kAccountChars = 39, kPasswordChars = 31;
constexpr double kPollInterval = 50.0;    // ms of game time between polls that read
constexpr float kMoveSquared = 90000.0f;  // 300 cm
constexpr float kTurn = 150.0f;           // 15 degrees in tenths
constexpr auto kWorkerRest = std::chrono::milliseconds(250);
constexpr auto kWorkerStopWait = std::chrono::milliseconds(5000);

// Shared by the operations, which issue requests, and the response handlers, which run later from
// Voice_Poll. An operation that returns 1 has usually only issued its request; the handles here
// change when the answer is polled. The steps build on each other: connector, login, session
// group, then sessions. The first leads to the second by itself, while the group and the sessions
// wait for their own calls.
struct VoiceState {
    bool enabled = false;
    std::string domain = kVoiceDefaultDomain;
    std::string account, password;
    // Handles from the service's responses. An empty text means the object does not exist for this
    // client, and the Voice_Is... tests rest on that alone.
    std::string connector, accountHandle, sessionGroup;
    std::string slots[kVoiceSlotCount];
    // Set when an add request is issued, before the slot has a handle, and not cleared with the
    // slot. It therefore means something only together with a non-empty entry in slots, and its
    // readers test both.
    bool slotActive[kVoiceSlotCount] = {};
    int micLevel = 55, speakerLevel = 55;
    bool micMuted = false;
    bool speaking = false;
    float lastSent[3] = {}, lastHeading = 0;
    bool positionSent = false;  // cleared: the next position goes out whatever the distance
    double lastPoll = 0;
    VoiceStateHandler stateHandler = nullptr;
    VoiceEnergyHandler energyHandler = nullptr;
};

VoiceState g_voice;

// The worker loop's run flag and its end, so that Voice_Disable can wait for it with a bound.
std::atomic<bool> g_workerRun{false};
std::mutex g_workerMutex;
// Used in both directions: Voice_Disable wakes a resting worker, and the worker announces that it
// has left its loop. Both sides wait with a predicate, so a wake-up meant for the other does no
// more than cause another check.
std::condition_variable g_workerWake;
bool g_workerInLoop = false;

// Overwrites the credential's bytes before the text lets them go.
void Wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

// The account name goes along with the password, so after this OnParticipant matches nobody until
// Voice_SetAccount is called again.
void ForgetAccount() {
    Wipe(g_voice.password);
    g_voice.account.clear();
}

// Null gives an empty text. strnlen stops at the limit, so no more than limit characters of the
// input are read even when no terminator comes earlier.
std::string Cut(const char* text, size_t limit) {
    return text ? std::string(text, strnlen(text, limit)) : std::string();
}

bool ValidSlot(int slot) {
    return slot >= 0 && slot < kVoiceSlotCount;
}

// True means the request was issued, not that the service carried it out; the outcome arrives as a
// response through Voice_Poll.
bool Issue(const voice::Request& request) {
    return voice::IssueRequest(request);
}

// A -1 marks the part a report does not speak about. Login is 1 after a login and 0 after a
// logout; session is 4 for added, 5 for removed and 99 for a group-added event. Reports about
// login or sessions pass speaking as false, so a handler should take the speaking value only when
// both numbers are -1.
void ReportState(int32_t login, int32_t session, bool speaking) {
    if (g_voice.stateHandler)
        g_voice.stateHandler(login, session, speaking ? 1 : 0);
}

// Drops the handles locally without telling the service. Anything that still needs them, such as
// Voice_RemoveAllSessions, has to run first.
void ForgetSlots() {
    for (std::string& s : g_voice.slots)
        s.clear();
}

// ---- Responses ------------------------------------------------------------------------------------------------------

// The slot a session response names, or -1 (logged) when its slot cookie is not one of ours.
int ResponseSlot(const voice::Message& m) {
    if (ValidSlot(m.slotCookie))
        return m.slotCookie;
    LogPrintf(1, "Voice: response %d names no session slot (%d)", m.responseType, m.slotCookie);
    return -1;
}

// The connector handle must be stored before the calls below, since each of them returns early
// while Voice_IsConnected is false. Level -1 keeps the stored volume and only sends it, which
// brings levels chosen before the connection to the new connector. Voice_Login does nothing if no
// account and password are set.
void OnConnectorCreate(const voice::Message& m, bool ok) {
    if (!ok) {
        // No login follows: the credential has nothing left to do here.
        ForgetAccount();
        return;
    }
    g_voice.connector = m.resultHandle;
    Voice_SetMicVolume(-1);
    Voice_SetSpeakerVolume(-1);
    Voice_Login();
}

// On failure the handle stays, so Voice_IsConnected remains true and the shutdown can be requested
// again.
void OnConnectorShutdown(const voice::Message&, bool ok) {
    if (ok)
        g_voice.connector.clear();
}

// With the password wiped on success and failure alike, Voice_HasAccount turns false and another
// Voice_Login returns 0 until Voice_SetAccount supplies a new one. The account name stays, because
// OnParticipant needs it to recognise the local speaker.
void OnLogin(const voice::Message& m, bool ok) {
    // The credential was for this one login.
    Wipe(g_voice.password);
    if (!ok)
        return;
    LogPrintf(5, "Login Successful: %s", m.resultHandle.c_str());
    g_voice.accountHandle = m.resultHandle;
    ReportState(1, -1, false);
}

void OnLogout(const voice::Message&, bool ok) {
    if (!ok)
        return;
    LogPrintf(5, "Logout Successful:");
    g_voice.accountHandle.clear();
    ReportState(0, -1, false);
}

void OnGroupCreate(const voice::Message& m, bool ok) {
    if (ok)
        g_voice.sessionGroup = m.resultHandle;
}

void OnGroupTerminate(const voice::Message&, bool ok) {
    if (ok)
        g_voice.sessionGroup.clear();
}

// This is where a slot becomes joined: the handle goes into the slot whose number Voice_AddSession
// put into the request's slotCookie. A failed add leaves the slot empty and makes no report.
void OnAddSession(const voice::Message& m, bool ok) {
    if (!ok)
        return;
    const int slot = ResponseSlot(m);
    if (slot < 0)
        return;
    g_voice.slots[slot] = m.resultHandle;
    ReportState(-1, 4, false);
}

void OnRemoveSession(const voice::Message& m, bool) {
    // Failed or not, the session is gone for this client.
    const int slot = ResponseSlot(m);
    if (slot < 0)
        return;
    g_voice.slots[slot].clear();
    ReportState(-1, 5, false);
}

// For responses that change no state here. Their rows still matter, because OnResponse logs a
// failure only for types found in the table.
void OnNothing(const voice::Message&, bool) {}

// Voice_Set3DPosition has already recorded the position as sent. Clearing the flag makes its next
// call send again, even if the listener has not moved.
void On3DPosition(const voice::Message&, bool ok) {
    if (!ok)
        g_voice.positionSent = false;
}

void OnAudioInfo(const voice::Message& m, bool ok) {
    if (ok)
        LogPrintf(10, "Mic=%d, Speaker=%d", m.micLevel, m.speakerLevel);
}

// The failure text is used as a format with the return code as its only argument, so each row
// needs exactly one %d.
struct ResponseRow {
    int type;
    void (*handle)(const voice::Message& m, bool ok);
    const char* failure;
};

const ResponseRow kResponses[] = {
    {voice::kRespConnectorCreate, OnConnectorCreate, "Connector Create failed: %d"},
    {voice::kRespConnectorShutdown, OnConnectorShutdown, "Connector shutdown failed: %d"},
    {voice::kRespAccountLogin, OnLogin, "Account Login failed: %d"},
    {voice::kRespAccountLogout, OnLogout, "Account Logout failed: %d"},
    {voice::kRespSessionGroupCreate, OnGroupCreate, "SessionGroup Create failed: %d"},
    {voice::kRespSessionGroupTerminate, OnGroupTerminate, "SessionGroup Terminate failed: %d"},
    {voice::kRespSessionGroupAddSession, OnAddSession, "SessionGroup AddSession failed: %d"},
    {voice::kRespSessionGroupRemoveSession, OnRemoveSession, "SessionGroup RemoveSession failed: %d"},
    {voice::kRespSessionGroupSetTxSession, OnNothing, "SessionGroup SetTx failed: %d"},
    {voice::kRespSessionGroupSetTxNoSession, OnNothing, "SessionGroup SetTxNo failed: %d"},
    {voice::kRespSessionSet3DPosition, On3DPosition, "Session set 3D position failed: %d"},
    {voice::kRespConnectorGetLocalAudioInfo, OnAudioInfo, "Get local audio info failed: %d"},
};

// The handler runs for failures too, after the log line, because some of them must clean up either
// way: OnLogin wipes the password and OnRemoveSession empties the slot. A type without a row, such
// as an answer to a mute or volume request, is dropped silently.
void OnResponse(const voice::Message& m) {
    for (const ResponseRow& row : kResponses) {
        if (row.type != m.responseType)
            continue;
        const bool ok = m.returnCode == 0;
        if (!ok)
            LogPrintf(1, row.failure, m.returnCode);
        row.handle(m, ok);
        return;
    }
}

// ---- Events ---------------------------------------------------------------------------------------------------------

void OnParticipant(const voice::Message& m) {
    // The local participant's address is "sip:<account>...".
    const std::string& uri = m.participantUri;
    // The size test comes first because compare throws when its start lies beyond the end of the
    // text. Without an account, a comparison of length 0 would match every participant, so that
    // case is refused as well. Only the account's own length is compared after the 4 characters of
    // "sip:".
    if (uri.size() < 4 || g_voice.account.empty() || uri.compare(4, g_voice.account.size(), g_voice.account) != 0)
        return;
    bool speaking = m.isSpeaking != 0;
    const double scaled = m.energy * 100.0;
    int32_t energy = 0;
    // Energy is scaled by 100 and cut to a whole number, with a cap because converting a larger
    // double to int32_t is undefined. It stays 0 for a participant who is not speaking.
    if (speaking && scaled > 0)
        energy = scaled >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(scaled);
    // Below 20 the participant counts as silent, though the energy handler still gets the measured
    // number. An energy of 0.125 gives 12 and is reported as not speaking; 0.25 gives 25 and keeps
    // the flag.
    if (speaking && energy < 20)
        speaking = false;
    if (g_voice.energyHandler)
        g_voice.energyHandler(1, energy);
    Voice_SetLocalSpeaking(speaking);
}

void OnEvent(const voice::Message& m) {
    switch (m.eventType) {
        case voice::kEvtSessionGroupAdded:
            ReportState(-1, 99, false);
            break;
        case voice::kEvtSessionRemoved:
            // Only slot 3 is checked for removals that come as events; the other slots are emptied
            // through OnRemoveSession or ForgetSlots. The empty test keeps an event without a
            // session handle from matching a vacant slot.
            if (!g_voice.slots[3].empty() && m.sessionHandle == g_voice.slots[3]) {
                g_voice.slots[3].clear();
                ReportState(-1, 5, false);
            }
            break;
        case voice::kEvtParticipantUpdated:
            OnParticipant(m);
            break;
        default:
            break;
    }
}

}  // namespace

// ---- Switching on and off -------------------------------------------------------------------------------------------

void Voice_Enable(const char* domain) {
    if (g_voice.enabled)
        Voice_Disable();
    g_voice.enabled = true;
    g_voice.lastPoll = 0;
    // Voices play through the sound system the rest of the client uses.
    voice::SetPlaybackSystem(SoundS().system);
    if (domain && *domain)
        g_voice.domain = Cut(domain, kDomainChars);
}

void Voice_Disable() {
    if (!g_voice.enabled)
        return;
    // Cleared before the notify, so that a resting worker finds its predicate true when it wakes
    // and leaves its loop. The wait gives up after 5 seconds, and the shutdown then goes on after
    // a log line.
    g_workerRun = false;
    {
        // A worker loop is asked to stop and waited for with a bound; it is never killed.
        std::unique_lock<std::mutex> lock(g_workerMutex);
        g_workerWake.notify_all();
        if (!g_workerWake.wait_for(lock, kWorkerStopWait, [] { return !g_workerInLoop; }))
            LogPrintf(1, "Voice_Disable: the voice worker did not stop");
    }
    g_voice.enabled = false;
    // From here the local state is reset directly instead of through requests, and the state
    // handler gets no logout or session report. The volumes, the domain and the installed handlers
    // are kept for the next Voice_Enable.
    ForgetAccount();
    // Nothing answers once voice is off: the handles the service gave are void.
    g_voice.connector.clear();
    g_voice.accountHandle.clear();
    g_voice.sessionGroup.clear();
    ForgetSlots();
    std::fill(std::begin(g_voice.slotActive), std::end(g_voice.slotActive), false);
    g_voice.speaking = false;
    g_voice.micMuted = false;
    // The client goes too (its connection, capture and the voices it plays), before the sound system it plays on.
    voice::ResetDefaultClient();
}

void Voice_InstallCallbacks(VoiceStateHandler state, VoiceEnergyHandler energy) {
    g_voice.stateHandler = state;
    g_voice.energyHandler = energy;
}

bool Voice_IsEnabled() {
    return g_voice.enabled;
}
bool Voice_IsConnected() {
    return g_voice.enabled && !g_voice.connector.empty();
}
bool Voice_IsLoggedIn() {
    return Voice_IsConnected() && !g_voice.accountHandle.empty();
}

// Ready needs the slot to have been added as active but asks only for a connector;
// Voice_IsSlotJoined ignores the active flag but asks for a login.
bool Voice_IsSlotReady(int slot) {
    return ValidSlot(slot) && Voice_IsConnected() && !g_voice.slots[slot].empty() && g_voice.slotActive[slot];
}

bool Voice_IsSlotJoined(int slot) {
    return ValidSlot(slot) && Voice_IsLoggedIn() && !g_voice.slots[slot].empty();
}

bool Voice_InAnySession() {
    if (!Voice_IsLoggedIn())
        return false;
    return std::any_of(std::begin(g_voice.slots), std::end(g_voice.slots),
                       [](const std::string& s) { return !s.empty(); });
}

const char* Voice_GetDomain() {
    return g_voice.domain.c_str();
}

// ---- Connector and account ------------------------------------------------------------------------------------------

void Voice_SetAccount(const char* account, const char* password) {
    ForgetAccount();
    g_voice.account = Cut(account, kAccountChars);
    g_voice.password = Cut(password, kPasswordChars);
}

bool Voice_HasAccount() {
    return !g_voice.account.empty() && !g_voice.password.empty();
}

// The account is replaced only when both texts are given; otherwise the one set earlier stays and
// is used by the login that follows in OnConnectorCreate. With voice disabled it returns 1 without
// issuing anything, so 1 does not prove that a connector is on its way.
int Voice_InitializeConnector(const char* account, const char* password) {
    if (!g_voice.enabled)
        return 1;
    if (account && password)
        Voice_SetAccount(account, password);
    voice::ConnectorCreateRequest r;
    r.cookie = "1";
    r.clientName = "Zentrix";
    r.accountManagementServer = "https://www." + g_voice.domain + "/api2";
    r.minimumPort = 12000;
    r.maximumPort = 16000;
    r.mode = 0;
    r.logFolder = "Logs\\";
    r.logFilePrefix = "vx_";
    r.logFileSuffix = ".txt";
    return Issue(r) ? 1 : 0;
}

// Having no connector counts as success, as there is nothing to shut down. The handle is cleared
// later, by OnConnectorShutdown.
int Voice_ShutdownConnector() {
    if (!Voice_IsConnected())
        return 1;
    voice::ConnectorShutdownRequest r;
    r.cookie = "1";
    r.connectorHandle = g_voice.connector;
    return Issue(r) ? 1 : 0;
}

int Voice_Login() {
    if (!Voice_IsConnected() || !Voice_HasAccount())
        return 0;
    LogPrintf(10, "Voice_Login:");
    voice::AccountLoginRequest r;
    r.cookie = "1";
    r.connectorHandle = g_voice.connector;
    r.accountName = g_voice.account;
    r.password = g_voice.password;
    r.answerMode = 2;
    r.participantPropertyFrequency = 100;
    // The result is kept so that the request's own copy of the password can be wiped whether or
    // not the issue succeeded. The stored password remains until OnLogin, or until a logout or
    // disable.
    const bool issued = Issue(r);
    Wipe(r.password);
    return issued ? 1 : 0;
}

int Voice_Logout() {
    // The credential goes with the logout, whatever state the account is in.
    Wipe(g_voice.password);
    if (!Voice_IsLoggedIn())
        return 1;
    // The order matters: the removals read the slot handles, which Voice_ShutdownSessionGroup
    // forgets, and both calls need the login that this logout ends.
    Voice_RemoveAllSessions();
    Voice_ShutdownSessionGroup();
    LogPrintf(10, "Voice_Logout:");
    voice::AccountLogoutRequest r;
    r.cookie = "1";
    r.accountHandle = g_voice.accountHandle;
    return Issue(r) ? 1 : 0;
}

// ---- Session group and sessions -------------------------------------------------------------------------------------

int Voice_CreateSessionGroup() {
    if (!Voice_IsLoggedIn())
        return 0;
    LogPrintf(10, "Voice_CreateSessionGroup:");
    // Sessions belong to a group, so handles from an earlier one are dropped before the new group
    // is requested. The new group's handle is known only after OnGroupCreate, and Voice_AddSession
    // returns 0 while there is none.
    ForgetSlots();
    voice::SessionGroupCreateRequest r;
    r.accountHandle = g_voice.accountHandle;
    r.type = 0;
    return Issue(r) ? 1 : 0;
}

int Voice_ShutdownSessionGroup() {
    if (!Voice_IsLoggedIn() || g_voice.sessionGroup.empty())
        return 0;
    LogPrintf(10, "Voice_ShutdownSessionGroup:");
    ForgetSlots();
    voice::SessionGroupTerminateRequest r;
    r.sessionGroupHandle = g_voice.sessionGroup;
    return Issue(r) ? 1 : 0;
}

// Channel 12 gives the name "confctl-12" at the current domain; channels below 1 give an empty
// text. The longest name, with ten digits, takes 18 characters and fits the buffer.
std::string Voice_ChannelUri(int32_t channel) {
    if (channel < 1)
        return {};
    char name[32];
    std::snprintf(name, sizeof name, "confctl-%d", channel);
    return "sip:" + std::string(name) + "@" + g_voice.domain;
}

int Voice_AddSession(int32_t channel, int slot, bool active) {
    if (!g_voice.enabled || g_voice.sessionGroup.empty() || !ValidSlot(slot))
        return 0;
    const std::string uri = Voice_ChannelUri(channel);
    if (!g_voice.slots[slot].empty()) {
        LogPrintf(5, "Session slot already taken: %s", uri.c_str());
        return 0;
    }
    LogPrintf(10, "Voice_AddSession: Slot=%d, Name=%s", slot, uri.c_str());
    voice::SessionGroupAddSessionRequest r;
    r.cookie = "2";
    // Comes back in the response, where ResponseSlot uses it to find the slot to fill.
    r.slotCookie = slot;
    r.sessionGroupHandle = g_voice.sessionGroup;
    r.uri = uri;
    r.connectAudio = 1;
    if (!Issue(r))
        return 0;
    // A new session has not heard any position yet, so the next Voice_Set3DPosition must go out
    // even if the listener stands still.
    g_voice.positionSent = false;
    g_voice.slotActive[slot] = active;
    Voice_SetLocalSpeaking(false);
    return 1;
}

// The slot keeps its handle until the response arrives, so it still counts as joined, and cannot
// be given to another channel, right after this returns 1.
int Voice_RemoveSession(int slot) {
    if (!g_voice.enabled || !ValidSlot(slot))
        return 0;
    if (g_voice.slots[slot].empty()) {
        LogPrintf(5, "Session slot is empty!");
        return 0;
    }
    LogPrintf(10, "Voice_RemoveSession: Slot=%d, Name=%s", slot, g_voice.slots[slot].c_str());
    voice::SessionGroupRemoveSessionRequest r;
    r.cookie = "3";
    r.slotCookie = slot;
    r.sessionHandle = g_voice.slots[slot];
    r.sessionGroupHandle = g_voice.sessionGroup;
    return Issue(r) ? 1 : 0;
}

void Voice_RemoveAllSessions() {
    for (int slot = 0; slot < kVoiceSlotCount; ++slot)
        if (!g_voice.slots[slot].empty())
            Voice_RemoveSession(slot);
}

int Voice_SetChannelSpeaking(int slot) {
    if (!g_voice.enabled || !ValidSlot(slot))
        return 0;
    if (g_voice.slots[slot].empty()) {
        LogPrintf(5, "Session slot is empty!");
        return 0;
    }
    LogPrintf(10, "Voice_SetChannelSpeaking: %s", g_voice.slots[slot].c_str());
    voice::SessionGroupSetTxSessionRequest r;
    r.slotCookie = slot;
    r.sessionHandle = g_voice.slots[slot];
    r.sessionGroupHandle = g_voice.sessionGroup;
    return Issue(r) ? 1 : 0;
}

int Voice_ResetSpeakingChannel() {
    if (!g_voice.enabled)
        return 0;
    LogPrintf(10, "Voice_ResetSpeakingChannel:");
    voice::SessionGroupSetTxNoSessionRequest r;
    r.sessionGroupHandle = g_voice.sessionGroup;
    return Issue(r) ? 1 : 0;
}

// ---- Local audio
// ------------------------------------------------------------------------------------------------------

int Voice_MuteLocalMic(bool mute) {
    if (!Voice_IsConnected())
        return 0;
    LogPrintf(10, "Voice_MuteLocalMic: %d", mute ? 1 : 0);
    voice::ConnectorMuteLocalMicRequest r;
    r.cookie = "1";
    r.connectorHandle = g_voice.connector;
    r.mute = mute ? 1 : 0;
    // A request that could not be issued changed nothing: it is reported as failed, not as done.
    if (!Issue(r))
        return 0;
    // Set as soon as the request is issued, since no response row confirms a mute. It records what
    // was last asked for, and Voice_Disable puts it back to false.
    g_voice.micMuted = mute;
    return 1;
}

bool Voice_IsMicMuted() {
    return g_voice.micMuted;
}

namespace {

// A level of 0 or more is stored; the stored one goes to the connector when there is one.
template <class VolumeRequest>
void SetLocalVolume(int* stored, int level) {
    // A negative level means "send what is stored". Without a connector the new level is only
    // remembered, and OnConnectorCreate sends it later. The level is passed on without an upper
    // limit.
    if (level >= 0)
        *stored = level;
    if (!Voice_IsConnected())
        return;
    VolumeRequest r;
    r.cookie = "4";
    r.connectorHandle = g_voice.connector;
    r.level = *stored;
    Issue(r);
}

}  // namespace

void Voice_SetMicVolume(int level) {
    SetLocalVolume<voice::ConnectorSetLocalMicVolumeRequest>(&g_voice.micLevel, level);
}

void Voice_SetSpeakerVolume(int level) {
    SetLocalVolume<voice::ConnectorSetLocalSpeakerVolumeRequest>(&g_voice.speakerLevel, level);
}

int Voice_GetMicVolume() {
    return g_voice.micLevel;
}
int Voice_GetSpeakerVolume() {
    return g_voice.speakerLevel;
}

// The answer is only written to the log by OnAudioInfo; the stored levels do not change.
void Voice_RequestAudioInfo() {
    if (!Voice_IsConnected())
        return;
    voice::ConnectorGetLocalAudioInfoRequest r;
    r.cookie = "1";
    r.connectorHandle = g_voice.connector;
    Issue(r);
}

// The handler hears about changes only, so repeated participant events with the same state cause
// one report. Outside a session nothing is reported or stored.
void Voice_SetLocalSpeaking(bool speaking) {
    if (!Voice_InAnySession())
        return;
    if (speaking != g_voice.speaking)
        ReportState(-1, -1, speaking);
    g_voice.speaking = speaking;
}

// ---- Position -----------------------------------------------------------------------------------------------------

void Voice_Set3DPosition(const double position[3], const float facing[2], float heading) {
    if (!position || !facing || !Voice_InAnySession())
        return;
    const float p[3] = {static_cast<float>(position[0]), static_cast<float>(position[1]),
                        static_cast<float>(position[2])};
    const float dx = p[0] - g_voice.lastSent[0], dy = p[1] - g_voice.lastSent[1], dz = p[2] - g_voice.lastSent[2];
    // Sends only after a move of 300 cm or a turn of 150 tenths since the last position sent.
    // Because lastSent changes only on a send, small steps add up: four steps of 80 cm in one
    // direction make 320 and pass. Squares are compared, which saves a root. Headings are
    // subtracted without wrapping, so going from 3590 to 10 counts as 3580 and is sent.
    if (g_voice.positionSent && dx * dx + dy * dy + dz * dz < kMoveSquared &&
        std::abs(heading - g_voice.lastHeading) < kTurn)
        return;
    g_voice.positionSent = true;
    std::copy(p, p + 3, g_voice.lastSent);
    g_voice.lastHeading = heading;
    // The service's axes: metres, y up, z towards the viewer.
    const voice::Position3 at{position[0] / 100.0, position[2] / -100.0, position[1] / 100.0};
    const voice::Position3 facingAt{-facing[0], 0.0, -facing[1]};
    const voice::Position3 up{0.0, 1.0, 0.0};
    for (int slot = 0; slot < kVoiceSlotCount; ++slot) {
        if (!g_voice.slotActive[slot] || g_voice.slots[slot].empty())
            continue;
        voice::SessionSet3DPositionRequest r;
        r.cookie = "1";
        r.sessionHandle = g_voice.slots[slot];
        // Speaker and listener share one place and orientation, so the client is heard from where
        // it hears.
        r.speakerPosition = r.listenerPosition = at;
        r.speakerAtOrientation = r.listenerAtOrientation = facingAt;
        r.speakerUpOrientation = r.listenerUpOrientation = up;
        Issue(r);
    }
}

// ---- Polling
// ------------------------------------------------------------------------------------------------------------

int Voice_Poll(double gameTimeMs) {
    if (!g_voice.enabled || gameTimeMs - g_voice.lastPoll < kPollInterval)
        return 0;
    // Recorded before the read, so an empty queue also starts a new interval.
    g_voice.lastPoll = gameTimeMs;
    voice::Message m;
    if (!voice::GetMessage(&m))
        return 0;
    if (m.type == voice::kMessageResponse)
        OnResponse(m);
    else if (m.type == voice::kMessageEvent)
        OnEvent(m);
    return 1;
}

int Voice_WorkerLoop() {
    {
        std::lock_guard<std::mutex> lock(g_workerMutex);
        g_workerInLoop = true;
    }
    g_workerRun = true;
    while (g_workerRun) {
        if (Voice_Poll(0) != 0)
            continue;
        std::unique_lock<std::mutex> lock(g_workerMutex);
        g_workerWake.wait_for(lock, kWorkerRest, [] { return !g_workerRun; });
    }
    // The flag is cleared under the mutex and announced afterwards, which lets the bounded wait in
    // Voice_Disable finish without using up its 5 seconds.
    std::lock_guard<std::mutex> lock(g_workerMutex);
    g_workerInLoop = false;
    g_workerWake.notify_all();
    return 1;
}
