// What the mission windows and the missions' messages reach outside their folder: the connection and clocks, the
// player, the announcements and the conversation window of the non-player characters. Filled at start-up; every
// entry may be null and its comment says what happens then. Main thread only.
#pragma once

#include <cstdint>

class PacketBuffer;
struct UID;

// One answer a non-player character offers in a conversation (message 2101).
struct ConversationResponse {
    uint8_t code = 0;
    uint8_t type = 0;
    char text[256] = {};
};

// A faction of the faction list as a reward line shows it.
struct MissionFactionInfo {
    char name[128] = {};
    int32_t value = 0;       // the player's current value
    bool isFaction = false;  // the list marks the entry kind 'F': the line ends in "Faction"
};

struct MissionLinks {
    // The connection requests go out on (null: the game connection).
    PacketBuffer* (*connection)() = nullptr;
    // The application clock in milliseconds (null: the platform tick count).
    uint32_t (*appMs)() = nullptr;
    // The game clock in seconds, in step with the server (null: the application's game clock).
    double (*gameTime)() = nullptr;
    // The local player's position (null or false: no player).
    bool (*playerPosition)(double* xyz) = nullptr;
    // The local player is in a team (null: the team window's relation).
    bool (*inTeam)() = nullptr;
    // A Message Window notice of a kind in a palette colour (null: the UI manager's message line).
    void (*announce)(int32_t kind, const char* text, int32_t colour) = nullptr;
    // The player leaves combat mode while an offer is shown, and runs the queued changes after (null: nothing).
    void (*leaveCombatMode)() = nullptr;
    void (*runQueuedCombatMode)() = nullptr;

    // The faction list's entry of a faction id (null or false: not listed; the name from the message stays).
    bool (*factionInfo)(int32_t factionId, MissionFactionInfo* out) = nullptr;

    // The conversation window. Its place and alphas for the offer window (null or false: the offer window's own
    // default place). Hiding it when the offer window opens (null: nothing to hide).
    bool (*conversationPlace)(int32_t* x, int32_t* y, int32_t* frameAlpha, int32_t* contentAlpha) = nullptr;
    void (*hideConversation)() = nullptr;
    // Message 2101 and 2102 (null: read, logged and dropped).
    void (*openConversation)(const UID& speaker, const char* text, const ConversationResponse* responses,
                             int count) = nullptr;
    void (*closeConversation)() = nullptr;
};

MissionLinks& TheMissionLinks();
// "MissionLinks.<entry>" for each of the faction and conversation entries still null, and "ConversationLinks.<entry>"
// for the conversation window's own, at most capacity of them; the count.
int MissionLinksMissing(const char** names, int capacity);
