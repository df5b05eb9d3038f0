// Voice chat: the client's layer over the voice stand-in (platform/voice). It creates the connector, logs the voice
// account in and out, keeps one session group with four session slots, joins and leaves channels, chooses the
// channel the microphone transmits to, mutes the microphone, sets the local volumes, sends the player's position and
// polls one response or event per call, turning the interesting ones into calls of the application's two handlers.
// Main thread only (Voice_WorkerLoop aside, which nothing starts).
#pragma once

#include <cstdint>
#include <string>

// The voice service's domain until the configuration names one ("Vivox Domain"): this client's choice.
inline constexpr const char* kVoiceDefaultDomain = "voice.zentrix.net";
inline constexpr int kVoiceSlotCount = 4;

// The application's handlers: (login state, session state, speaking), -1 meaning "no change" for the first two;
// (kind, energy) with kind 1 for the local participant and energy 0..100.
using VoiceStateHandler = void (*)(int32_t loginState, int32_t sessionState, uint8_t speaking);
using VoiceEnergyHandler = void (*)(int32_t kind, int32_t energy);

// ---- Switching on and off ---------------------------------------------------------------------------------------
// Switches voice on (off first when it is on); a non-empty domain replaces the stored one (63 characters at most).
void Voice_Enable(const char* domain);
// Switches voice off: a running Voice_WorkerLoop is asked to stop and waited for (5 s at most); the account, its
// credential and every handle are forgotten.
void Voice_Disable();
void Voice_InstallCallbacks(VoiceStateHandler state, VoiceEnergyHandler energy);
bool Voice_IsEnabled();
bool Voice_IsConnected();
// Connected, the slot has a session and its active flag is set.
bool Voice_IsSlotReady(int slot);
// Connected, logged in and the slot has a session (whatever its active flag).
bool Voice_IsSlotJoined(int slot);
bool Voice_InAnySession();
bool Voice_IsLoggedIn();
const char* Voice_GetDomain();

// ---- Connector and account --------------------------------------------------------------------------------------
// Stores the account name (39 characters at most) and its credential (31 at most). The credential stays in this
// module only until the login's answer, the logout or Voice_Disable, and is never logged.
void Voice_SetAccount(const char* account, const char* password);
// An account name and a credential are held (a login can be issued).
bool Voice_HasAccount();
// The operations below return 1 when their request was issued (or when the Part's "nothing to do" case applies),
// 0 otherwise.
int Voice_InitializeConnector(const char* account, const char* password);
int Voice_ShutdownConnector();
int Voice_Login();
int Voice_Logout();

// ---- Session group and sessions ---------------------------------------------------------------------------------
int Voice_CreateSessionGroup();
int Voice_ShutdownSessionGroup();
// "sip:confctl-<n>@<domain>" for n >= 1, else empty.
std::string Voice_ChannelUri(int32_t channel);
int Voice_AddSession(int32_t channel, int slot, bool active);
int Voice_RemoveSession(int slot);
void Voice_RemoveAllSessions();
int Voice_SetChannelSpeaking(int slot);
int Voice_ResetSpeakingChannel();

// ---- Local audio --------------------------------------------------------------------------------------------------
int Voice_MuteLocalMic(bool mute);
bool Voice_IsMicMuted();
// A negative level re-sends the stored one.
void Voice_SetMicVolume(int level);
void Voice_SetSpeakerVolume(int level);
int Voice_GetMicVolume();
int Voice_GetSpeakerVolume();
void Voice_RequestAudioInfo();
void Voice_SetLocalSpeaking(bool speaking);

// ---- Position and polling -----------------------------------------------------------------------------------------
// Position in cm (x, y ahead, z up), the horizontal facing vector and the heading in tenths of a degree; sent to every
// active session after 300 cm of movement or 15 degrees of turning.
void Voice_Set3DPosition(const double position[3], const float facing[2], float heading);
// One response or event, at most one per 50 ms of game time; 1 when one was handled.
int Voice_Poll(double gameTimeMs);
// Polls until Voice_Disable asks it to stop, resting 250 ms whenever nothing was read. Nothing in the client runs it
// on a thread of its own; returns 1.
int Voice_WorkerLoop();
