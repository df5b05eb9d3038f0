// Voice chat on the application's side: starting and stopping the voice service with the account the game server
// hands out, logging it in and out, choosing the team or the area channel, and the two status handlers the voice
// layer calls (login and session state, the local speaking energy). Main thread only.
#pragma once

#include <cstdint>

struct AppObject;

// Channel kinds, which are also the voice layer's session slots.
enum VoiceChannelKind : int32_t { kVoiceTeam = 0, kVoiceRaid = 1, kVoiceArea = 2 };

// The player's state flag that tells others its voice is logged in.
inline constexpr uint32_t kVoiceLoggedInFlag = 0x400000;

// The voice service's domain: the default until the configuration's "Vivox Domain" names one.
const char* VoiceDomain();
// The game server's voice account: starts the voice service on first use (the domain from the configuration, the
// handlers installed, the connector created, which logs in); later calls log in with this account. The credential
// is kept by the voice layer only until its login is answered.
void StartVoice(const char* account, const char* password);
// Shuts the connector down and stops the voice service.
void ShutdownVoice();
bool VoiceLogin();
bool VoiceLogout();
// Enters or leaves the channel of a kind; -1 stands for the stored id of that kind.
void VoiceSetChannel(int32_t id, int32_t kind);
// Makes a session slot the one the player speaks into.
void VoiceSetSpeakingChannel(AppObject* app, int32_t slot);

// The voice layer's handlers.
void OnVoiceState(int32_t loginState, int32_t sessionState, uint8_t speaking);
void OnVoiceEnergy(int32_t kind, int32_t energy);
// The local player's talk level (0..1) the speaking energy raises; a higher level stays.
float VoiceTalkLevel();
void SetVoiceTalkLevel(float level);

// Fills the link entries the voice service owns (frame tick, world entry, options, HUD, requests, team).
void InstallVoiceWiring();
