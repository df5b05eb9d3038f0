// The voice stand-in: the request and message interface the voice layer (sound/) drives, its numbers, and the
// backend table ("service": Opus voice over a loopback voice service; "record": tests; "none": voice not available).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace audio {
class System;
}

namespace voice {

// ---- Numbers ------------------------------------------------------------------------------------------------------
enum : int { kMessageNone = 0, kMessageResponse = 2, kMessageEvent = 3 };

// Response types, one per request kind.
enum : int {
    kRespConnectorCreate = 1,
    kRespConnectorShutdown = 2,
    kRespAccountLogin = 3,
    kRespAccountLogout = 4,
    kRespSessionGroupCreate = 6,
    kRespSessionGroupTerminate = 7,
    kRespSessionGroupAddSession = 8,
    kRespSessionGroupRemoveSession = 9,
    kRespSessionGroupSetTxSession = 13,
    kRespSessionGroupSetTxNoSession = 15,
    kRespSessionSet3DPosition = 28,
    kRespConnectorMuteLocalMic = 30,
    kRespConnectorSetLocalMicVolume = 31,
    kRespConnectorSetLocalSpeakerVolume = 32,
    kRespConnectorGetLocalAudioInfo = 65,
};

// Event types.
enum : int {
    kEvtSessionGroupAdded = 22,        // the session group is ready for channels
    kEvtSessionRemoved = 25,           // sessionHandle went away
    kEvtParticipantUpdated = 28,       // participantUri: speaking flag and energy
};

// Return codes of responses (0 is success).
enum : int {
    kRcOk = 0,
    kRcFailed = 1000,             // generic failure
    kRcNoService = 1001,          // the service could not be reached (or its host is not a loopback one)
    kRcNotConnected = 1002,       // no connector, or the connection to the service was lost
    kRcBadCredentials = 1003,     // account name or credential refused
    kRcBadHandle = 1004,          // a handle the service does not know
    kRcAlreadyInChannel = 1005,   // add session for a channel the group already has
    kRcBadUri = 1006,             // a channel URI the service does not accept
};

constexpr int kSlotCount = 4;   // slot cookies are 0..kSlotCount-1; -1 means none
constexpr int kNoSlot = -1;

// ---- Requests -----------------------------------------------------------------------------------------------------
// Every request has a text cookie (empty for none); the session requests also a slot cookie. Handles are the texts the
// responses gave.
struct Position3 {
    double x = 0, y = 0, z = 0;
};

struct ConnectorCreateRequest {
    std::string cookie;
    std::string clientName;
    std::string accountManagementServer;  // "https://www.<domain>/api2"; the service backend dials <domain>
    int minimumPort = 0, maximumPort = 0;
    int mode = 0;
    std::string logFolder, logFilePrefix, logFileSuffix;
};
struct ConnectorShutdownRequest {
    std::string cookie;
    std::string connectorHandle;
    std::string clientName;
};
struct AccountLoginRequest {
    std::string cookie;
    std::string connectorHandle;
    std::string accountName;
    std::string password;  // never logged: "[redacted]"
    int answerMode = 0;
    int participantPropertyFrequency = 0;
};
struct AccountLogoutRequest {
    std::string cookie;
    std::string accountHandle;
};
struct SessionGroupCreateRequest {
    std::string cookie;
    std::string accountHandle;
    int type = 0;
};
struct SessionGroupTerminateRequest {
    std::string cookie;
    std::string sessionGroupHandle;
};
struct SessionGroupAddSessionRequest {
    std::string cookie;
    int slotCookie = kNoSlot;
    std::string sessionGroupHandle;
    std::string uri;
    std::string name;
    std::string password;
    int connectAudio = 0;
};
struct SessionGroupRemoveSessionRequest {
    std::string cookie;
    int slotCookie = kNoSlot;
    std::string sessionHandle;
    std::string sessionGroupHandle;
};
struct SessionGroupSetTxSessionRequest {
    std::string cookie;
    int slotCookie = kNoSlot;
    std::string sessionHandle;
    std::string sessionGroupHandle;
};
struct SessionGroupSetTxNoSessionRequest {
    std::string cookie;
    std::string sessionGroupHandle;
};
struct ConnectorMuteLocalMicRequest {
    std::string cookie;
    std::string connectorHandle;
    int mute = 0;
};
struct ConnectorSetLocalMicVolumeRequest {
    std::string cookie;
    std::string connectorHandle;
    int level = 0;
};
struct ConnectorSetLocalSpeakerVolumeRequest {
    std::string cookie;
    std::string connectorHandle;
    int level = 0;
};
struct ConnectorGetLocalAudioInfoRequest {
    std::string cookie;
    std::string connectorHandle;
};
// Positions in metres in the service's axes; orientations are unit vectors. Velocities and left orientations stay 0.
struct SessionSet3DPositionRequest {
    std::string cookie;
    std::string sessionHandle;
    Position3 speakerPosition, speakerVelocity, speakerAtOrientation, speakerUpOrientation, speakerLeftOrientation;
    Position3 listenerPosition, listenerVelocity, listenerAtOrientation, listenerUpOrientation,
        listenerLeftOrientation;
};

using Request = std::variant<ConnectorCreateRequest, ConnectorShutdownRequest, AccountLoginRequest,
                             AccountLogoutRequest, SessionGroupCreateRequest, SessionGroupTerminateRequest,
                             SessionGroupAddSessionRequest, SessionGroupRemoveSessionRequest,
                             SessionGroupSetTxSessionRequest, SessionGroupSetTxNoSessionRequest,
                             ConnectorMuteLocalMicRequest, ConnectorSetLocalMicVolumeRequest,
                             ConnectorSetLocalSpeakerVolumeRequest, ConnectorGetLocalAudioInfoRequest,
                             SessionSet3DPositionRequest>;

// The response type that answers a request.
int ResponseTypeOf(const Request& request);

// ---- Messages -----------------------------------------------------------------------------------------------------
// One response or event, owned by the caller (nothing to free).
struct Message {
    int type = kMessageNone;
    // Response: its type, return code, the result handle (connector, account, session group or session handle),
    // the request's cookies, and for audio info the two levels.
    int responseType = 0;
    int returnCode = 0;
    std::string resultHandle;
    std::string cookie;
    int slotCookie = kNoSlot;
    int micLevel = 0, speakerLevel = 0;
    // Event: its type and fields.
    int eventType = 0;
    std::string sessionGroupHandle;
    std::string sessionHandle;
    std::string participantUri;
    int isSpeaking = 0;
    double energy = 0;  // 0..1
};

// ---- A voice client -----------------------------------------------------------------------------------------------
// One connector's view of the service: requests in, messages out. Main thread only.
class Client {
public:
    virtual ~Client() = default;
    // True when the request was accepted; its answer comes later from GetMessage. A slot cookie outside 0..3 (other
    // than -1 for requests that carry none) is refused.
    virtual bool IssueRequest(const Request& request) = 0;
    // The next response or event; false (and type kMessageNone) when there is none. Also moves audio: captured
    // frames out, received frames into playback.
    virtual bool GetMessage(Message* message) = 0;
};

// ---- Backends -----------------------------------------------------------------------------------------------------
struct Backend {
    const char* name;
    std::unique_ptr<Client> (*createClient)();
};

// The table ends with a null name: "service" (the default), "record", "none".
const Backend* Backends();
bool SelectBackend(const char* name);  // false for an unknown name (the choice stays)
const char* SelectedBackend();
// A new client of the selected backend.
std::unique_ptr<Client> CreateClient();
std::unique_ptr<Client> CreateClient(const char* backendName);  // null for an unknown name

// The process's client (made from the selected backend on first use; ResetDefaultClient drops it, e.g. after
// SelectBackend).
Client& DefaultClient();
void ResetDefaultClient();
bool IssueRequest(const Request& request);
bool GetMessage(Message* message);

// ---- Audio of the service backend ---------------------------------------------------------------------------------
// Where received voices play: the sound system the rest of the client uses (null: the client makes its own through
// the selected audio backend when it first has a voice to play). Takes effect for clients made afterwards.
void SetPlaybackSystem(audio::System* system);
// What the microphone is: "device" (the default capture device, 48 kHz mono), "tone:<hz>" (a sine test source, e.g.
// "tone:440"), "silence". False for a text it does not know (the choice stays). Takes effect for clients made
// afterwards.
bool SelectCaptureSource(const char* name);
const char* SelectedCaptureSource();

// ---- The record backend's script ----------------------------------------------------------------------------------
namespace record {
// Every issued request as one line: "<kind> cookie=<c> slot=<n> <field>=<value>..." (password "[redacted]").
std::vector<std::string>& Log();
std::vector<Request>& Requests();  // the issued requests themselves
// The next GetMessage answers these in order.
void PushMessage(const Message& message);
// The next `count` IssueRequest calls answer false (nothing logged).
void FailIssue(int count = 1);
// When set, every issued request queues its success response (handle "<kind>-<n>", the request's cookies).
void SetAutoRespond(bool on);
// Empties log, requests and messages; clears failures and auto-respond.
void Reset();
std::unique_ptr<Client> CreateClient();
}  // namespace record

}  // namespace voice
