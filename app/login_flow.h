// The way from the login screen to the world and back: the login and connection flow, the lobby screens and their
// buttons, the game state with the world entry and exit, the root UI event handler outside the world and the input
// callback sets. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "net/messages/lobby_session.h"

class AppObject;
class Connection;
struct Glyph;
struct GlyphMessage;

// The default login server (this client's choice: a placeholder until a real host is configured) and port.
inline constexpr const char* kDefaultLoginHost = "login.zentrix.invalid";
inline constexpr int kDefaultLoginPort = 3000;

// Game states.
enum GameStateValue : uint8_t {
    kGameLobby = 0,
    kGameLeaveConfirmed = 2,
    kGameLeaveQuietly = 3,
    kGameCharacterChosen = 4,
    kGameServiceOffline = 5,
    kGameLoadingUi = 6,
    kGameSceneBegun = 7,
    kGameHailSent = 8,
    kGameLeaving = 9,
    kGameEnteringOffline = 10,
    kGameInWorld = 11,
};

// The session values of the login and the world entry. The lobby handlers write the session's part.
struct LoginFlowState {
    LobbySession session;
    bool sandboxSystem = false;
    bool normalSystem = true;
    uint8_t gameState = kGameLobby;
    // World entry.
    bool firstEntry = false;
    bool sceneDoneStepPending = false;
    bool sceneDoneMessagePending = false;
    bool screenCopyMade = false;
    bool copyDone = false;
    bool exitPending = false;
    bool quitAfterLeaving = false;
    uint32_t quitLeaveSentAt = 0;  // the tick the leave before quitting went out
    bool secondSplashShown = false;
    // A -7 answer during the character selection: SendLogin again once the delay has run out (seconds, 0 none).
    float loginRetryDelay = 0.0f;
    Connection* loginRetryConnection = nullptr;
};
LoginFlowState& LoginFlow();
void ResetLoginFlow();

// ---- Login and connection flow ------------------------------------------------------------------------------------
void StartLogin(bool remember, const char* name, AppObject* app, const char* password, bool store);
void SendLogin(Connection* connection, AppObject* app);
void SendSecurityWordLogin(const char* word);
void SendSystemEntry(int32_t system, AppObject* app, int32_t extra);
void EnterSelectedSystem();
void SendChatEntry(int32_t room);
void SetLoginStatus(const char* text);
void OnConnectionLost(Connection* connection);
void LogOutToLoginScreen(AppObject* app, bool closeGame);
void SendKeepAlive();
// A login answer -7 while only the character selection is shown: SendLogin on that connection once delayMs of
// frame time have passed (run by the lobby update, never a sleep); leaving the character view cancels it.
void ScheduleLoginRetry(Connection* connection, int delayMs);
void CancelLoginRetry();
// Runs the retry's delay down; true on the frame it sent.
bool RunLoginRetry(float dt);
// A valid Steam identity by the Steam library's own rule (account type, universe, instance, account number).
bool IsValidSteamId(uint64_t id);

// ---- Lobby screens and buttons -------------------------------------------------------------------------------------
bool ShowLoginScreen(AppObject* app);
void RequestSystemList();
bool ShowSystemList(AppObject* app, Glyph* desktop, bool request);
bool ShowChatRooms(Glyph* desktop);
bool ShowCharacterView(Glyph* desktop, bool request);
void ShowCharacterSelection(AppObject* app);
int OnLobbyButton(int id, Glyph* desktop);
// The lobby's parts of the application update (false when it drew the lobby loading display) and the time-outs.
bool LobbyUpdate(float dt);
void RunLobbyTimeouts(float dt);
// Hides the current screen, deletes the four screens and forgets the lobby movie.
void ReleaseLobbyScreenObjects();
// Draws the modal message glyph of the lobby.
void DrawLobbyModalGlyph();

// ---- Entering and leaving the world ------------------------------------------------------------------------------
int CreateWorld(AppObject* app, const void* character);
void EnterWorld(AppObject* app);
void UpdateGameState(AppObject* app);
void SendSceneDone(AppObject* app);
int ExitGame(AppObject* app, bool toDesktop, bool quiet);

// ---- Root UI event handler (outside the world) and input callback sets ---------------------------------------------
int OnDesktopEvent(Glyph* desktop, GlyphMessage* message);
void InstallInputCallbacks(AppObject* app);
void InstallKeyCaptureCallbacks();

// The lobby message handlers with the session record and the application's side of their shell interface.
bool RegisterLobbyHandlers();

// Fills the shell's login entries and the lobby table, and registers the lobby message handlers (called once by
// the start-up).
void InstallLoginFlow();
