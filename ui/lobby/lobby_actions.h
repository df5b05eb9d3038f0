// What the login window, the system list and the lobby chat call above them: the login flow, the two chat requests
// on the game connection, the session values they show and the stored login. The application fills the table at
// start-up; a null entry means that step does nothing (a query answers "no", 0 or null). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct VFDIR;

struct LobbyActions {
    // ---- Login flow --------------------------------------------------------------------------------------------
    // Stores the credentials (when store is set) and logs in, connecting first when needed.
    void (*startLogin)(bool remember, const char* name, const char* password, bool store) = nullptr;
    // The login that forces another session of the same account off, with the password typed for it.
    void (*sendSecurityWordLogin)(const char* word) = nullptr;
    // Play Game on the selected system (refused for systems that cannot be entered).
    void (*enterSelectedSystem)() = nullptr;
    // Asks to enter a chat room (message 53; 0: the selected room).
    void (*sendChatEntry)(int32_t room) = nullptr;
    // A typed chat line (message 704) and leaving the chat rooms (message 51 with 1), on the game connection.
    void (*sendChatLine)(const char* text) = nullptr;
    void (*sendLeaveChat)() = nullptr;

    // ---- Session ---------------------------------------------------------------------------------------------
    // The client is online with the login service.
    bool (*online)() = nullptr;
    // The name the lobby chat knows the player by.
    const char* (*chatName)() = nullptr;
    // The account's own id pair (the login answer's two values).
    void (*accountPair)(int32_t* low, int32_t* high) = nullptr;
    // The system the player chose last (-1 none).
    int32_t (*lastChosenSystem)() = nullptr;
    // An entry of the application's interface palettes (above 255: the second palette) as 0-255 parts; false when
    // there is no such entry.
    bool (*paletteColour)(int32_t entry, int32_t rgba[4]) = nullptr;
    // The stored password (held in memory, decrypted from the credential store); null or "" when none.
    const char* (*storedPassword)() = nullptr;

    // ---- Files -------------------------------------------------------------------------------------------------
    // The current skin folder name and the data archive the skin files are looked up in besides loose files.
    const char* (*skinName)() = nullptr;
    VFDIR* (*dataDir)() = nullptr;
    // Reads an RTF document and hands each plain-text character to the sink; null: RTF notes are not shown.
    void (*readRtf)(const char* bytes, size_t size, void (*sink)(void* context, char c), void* context) = nullptr;
};

LobbyActions& LobbyActionTable();
// Empties the table (tests).
void ResetLobbyActions();
