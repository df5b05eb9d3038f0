// What the lobby, lobby-chat and mail handlers call above them: the application shell, the UI
// manager's social windows and the mail manager. The application implements these and registers
// them at start-up with RegisterLobbyPacketHandlers.
#pragma once

#include <cstdint>

#include "net/mail_readers.h"
#include "net/packet_dispatch.h"

class Connection;
struct LobbySession;

// One key and value of a player's profile.
struct ProfileValue {
    char key[16];
    char value[256];
};

// The UI manager's windows that the lobby messages feed while the player is in the world. The
// shell hands out none (null) while no UI manager exists; then those messages change nothing.
class ILobbySocial {
public:
    // A system line in the chat ("<GAME>" announcements).
    virtual void ChatSystemMessage(const char* sender, const char* text) = 0;
    // Profile values of another player, or the player's own when name is null.
    virtual void ShowProfileValues(const char* name, const ProfileValue* values, int count) = 0;
    // The chat manager exists (broadcasts and friend/ignore results go there).
    virtual bool HasChatManager() = 0;
    virtual void AddChatMessage(const char* sender, const char* text, int kind, int colour, int32_t senderUidLow,
                                int32_t senderUidHigh, int flags) = 0;
    // Instant-message friend and ignore lists.
    virtual void UpdateFriend(const char* name, int32_t status, int32_t valueB, uint16_t valueC) = 0;
    virtual void DeleteFriend(const char* name) = 0;
    virtual void AddIgnore(const char* name) = 0;
    virtual void DeleteIgnore(const char* name) = 0;
    // The online-query ("who") window: present, answer code, entries, end of the list.
    virtual bool HasWhoWindow() = 0;
    virtual void WhoQueryResponse() = 0;
    virtual void WhoAddEntry(int32_t uidLow, int32_t uidHigh, const char* name, int32_t level, int32_t county,
                             int32_t guild, int32_t flags) = 0;
    virtual void WhoFinish() = 0;
    // The team window: present; a member's county and map position.
    virtual bool HasTeamWindow() = 0;
    virtual void SetTeamMemberPosition(int32_t uidLow, int32_t uidHigh, const char* name, int32_t county, float x,
                                       float y) = 0;
    // The county window and the UI manager's county list: make the entry with this id the list's
    // cursor (false when the list has none), add a name under an id, redraw the window.
    virtual bool HasCountyWindow() = 0;
    virtual bool SelectCounty(int32_t id) = 0;
    virtual void AddCounty(const char* name, int32_t id) = 0;
    virtual void RefreshCounties() = 0;
    // New mail from a player.
    virtual void NotifyNewMail(const char* senderName, int32_t senderUidLow, int32_t senderUidHigh) = 0;

protected:
    ~ILobbySocial() = default;
};

// The application object as the handlers see it. Main thread only.
class ILobbyShell {
public:
    // Saves the login section of the user settings (after a successful login and going online).
    virtual void SaveLoginSettings() = 0;
    // Creates the login screen when needed and makes it current.
    virtual void ShowLoginScreen() = 0;
    // Sends the login again on the connection after delayMs, from the loop (never a sleep);
    // leaving the character view cancels it.
    virtual void ScheduleLoginRetry(Connection* connection, int delayMs) = 0;
    // Forgets the Steam-login choice (the Steam account is not linked).
    virtual void ClearSteamLogin() = 0;
    // The lobby's status text ("Online").
    virtual void SetLobbyStatusText(const char* text) = 0;
    // Shows the system list screen (creating it), asking for the list when requestList is set.
    virtual void ShowServerScreen(bool requestList) = 0;
    // Asks the login service for the described system list (message 75).
    virtual void RequestServerList() = 0;
    // The game server confirmed the login: on to the character selection.
    virtual void OnGameOnline() = 0;
    // The name of the system entered (ignored when empty), or "(unknown)".
    virtual void SetServerName(const char* name) = 0;
    virtual void ResetServerName() = 0;
    // Asks to enter a system (message 73); extra is sent when above 0.
    virtual void SubmitSystemEntry(int32_t systemId, int32_t extra) = 0;
    // The system was entered without a separate game server: show the character view.
    virtual void LoadCharacterView() = 0;
    // The lobby's one pending message box: puts the text into it, or opens a one-button dialog and
    // keeps it as the pending box until it closes. Destroy closes it when there is one.
    virtual void ShowLobbyMessage(const char* text) = 0;
    virtual void DestroyLobbyMessage() = 0;
    // The game-state byte.
    virtual void SetGameState(uint8_t state) = 0;
    // A game world exists (the player is in the world or entering it).
    virtual bool HasGameWorld() = 0;
    // The character slot played last (the one to select in the list), -1 when none.
    virtual int GetLastPlayedSlot() = 0;
    // The program's string resource by number (never null).
    virtual const char* GetStringResource(int id) = 0;
    // The single-sign-on token arrived: open the marketplace with it.
    virtual void OpenMarketplace(const char* token, int result) = 0;
    // The UI manager's social windows, or null while no UI manager exists.
    virtual ILobbySocial* GetSocial() = 0;
    // The mail manager, created on first use (null when it cannot be).
    virtual IMailManager* GetMailManager() = 0;

protected:
    ~ILobbyShell() = default;
};

struct LobbyHandlerSetup {
    LobbySession* session = nullptr;  // written by the handlers; not owned
    ILobbyShell* shell = nullptr;     // not owned
    // The guild manager's (313-317, 3040-3089) and the auction manager's (3020-3039) request
    // trackers, each created on first use; null leaves those messages unhandled.
    RequestTrackerGetter guildTracker = nullptr;
    RequestTrackerGetter auctionTracker = nullptr;
};

// Registers the lobby (0-699), lobby chat (700-799), mail (3000-3009), guild and auction handlers
// with the incoming dispatch. Both session and shell must be set, else nothing is registered (false).
// Main thread, at start-up.
bool RegisterLobbyPacketHandlers(const LobbyHandlerSetup& setup);
// Takes them out again (shutdown); the session and shell are forgotten.
void UnregisterLobbyPacketHandlers();

// The lobby's character slot limit: count, at most 6 (nothing while no session is registered).
void SetCharacterSlotLimit(int count);
