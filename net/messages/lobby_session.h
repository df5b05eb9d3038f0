// LobbySession: what the lobby and lobby-chat handlers learn from the login service (account, flags,
// server choice, ticket, characters), held by the application object and read by its login flow.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr int kCharacterSlotRecords = 6;
inline constexpr int kCharacterBoltOns = 32;
inline constexpr int kCharacterAppearanceSize = 40;
inline constexpr int kCharacterBodyLayersSize = 26;
inline constexpr int kCharacterNameSize = 128;
inline constexpr int kGameTicketSize = 64;
inline constexpr int kChatNameSize = 128;
// Slot count the server implies before it sends one (older servers).
inline constexpr int kDefaultCharacterSlots = 4;
// Gender codes of the account's own profile.
inline constexpr int kAccountGenderMale = 1;
inline constexpr int kAccountGenderFemale = 7;

// One character of the account, as the character list sends it.
struct CharacterSlotRecord {
    int32_t characterId = 0;  // the model; 0 marks an empty record
    uint16_t valueA = 0;      // level, from the list's trailer
    uint16_t valueB = 0;      // scale, from the list's trailer
    int32_t boltOns[kCharacterBoltOns] = {};
    int32_t tints[kCharacterBoltOns] = {};
    uint8_t appearance[kCharacterAppearanceSize] = {};
    uint8_t bodyLayers[kCharacterBodyLayersSize] = {};
    char name[kCharacterNameSize] = {};
    char secondName[kCharacterNameSize] = {};  // guild name, from the list's trailer
};

// One entry of the starting-equipment list that comes with the character list.
struct StartingEquipmentEntry {
    uint8_t slot = 0;
    int32_t item = 0;
    int32_t model = 0;
};

struct LobbySession {
    // The login answer: the account id (> 0) or the failure code (<= 0), and the value after it.
    int32_t accountId = 0;
    int32_t accountValue2 = 0;
    // A login attempt (connection or answer) is under way; cleared by every login answer.
    bool connecting = false;
    // A lobby request waits for its answer (system entry, game login, character choice); while set
    // the application counts secondsLeft down.
    bool requestPending = false;
    float secondsLeft = 0.0f;
    // The login service confirmed the login; the game server is in use; the lobby chat is on.
    bool online = false;
    bool gameOnline = false;
    bool chatOnline = false;
    // The system the player chose last (-1: none) and how many the last described list held.
    int32_t selectedSystem = -1;
    int32_t systemCount = 0;
    // Handed out with the game server's address; sent back in the game login. Secret: never logged.
    char gameTicket[kGameTicketSize] = {};
    // The name the lobby chat knows the player by.
    char chatName[kChatNameSize] = {};
    // Slots of the account as the server sent them, and the lobby's limit (at most 6).
    int characterSlotCount = kDefaultCharacterSlots;
    int characterSlotLimit = kDefaultCharacterSlots;
    CharacterSlotRecord characters[kCharacterSlotRecords];
    std::vector<StartingEquipmentEntry> startingEquipment;
    // From the account's own profile: kAccountGenderFemale or kAccountGenderMale (0 until known).
    int accountGender = 0;
};
