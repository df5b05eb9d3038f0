// What the chat reads of owners above or beside it that are not part of the UI manager: the slash-command
// dispatcher, the social windows, the local player and its group, speech bubbles, the HUD, the client options and
// the game connection. The shell fills the table at start-up; every entry may be null and its comment says what the
// chat does then. Main thread only.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"

class ChatWnd;
class PacketBuffer;

struct ChatServices {
    // ---- Commands ------------------------------------------------------------------------------------------------
    // Bit 0 of the auction manager's enable byte (the auction window command). Null: not allowed.
    bool (*auctionWindowAllowed)() = nullptr;
    // A duel of the player's is running (the PvP flag cannot be set then). Null: none.
    bool (*duelRunning)() = nullptr;
    // Opens the tab properties window for a chat window (newTab: its Cancel removes the window). Null: nothing.
    void (*showTabProperties)(ChatWnd* window, bool newTab) = nullptr;

    // ---- Social ------------------------------------------------------------------------------------------------
    // The guild manager lets the player read officer chat. Null: no permission.
    bool (*canReadOfficerChat)() = nullptr;
    // The player is in a guild. Null: no guild.
    bool (*hasGuild)() = nullptr;
    // The configured word for "guild". Null or null answer: "guild".
    const char* (*guildTerm)() = nullptr;
    // The raid window reports a raid. Null: no raid.
    bool (*raidWindowHasRaid)() = nullptr;
    // A click on a sender's name (the player popup menu). Null: nothing.
    void (*openPlayerMenu)(const char* name) = nullptr;
    // A click on an item link in a line: the item's tooltip, once its details are known. Null: nothing.
    void (*openItemLink)(int32_t baseItemId, int32_t modelId) = nullptr;
    // The item's name from the item detail cache, once its details are loaded (asked for when missing). Null or
    // null answer: not known.
    const char* (*itemDetailName)(int32_t baseItemId, int32_t modelId) = nullptr;

    // ---- The local player --------------------------------------------------------------------------------------
    // The player's group state (0 none, 1 team, 2..4 raid). Null: 0 (no team).
    int32_t (*groupState)() = nullptr;
    // The player's privileged flag (broadcasts). Null: clear.
    bool (*privileged)() = nullptr;
    // The player's name and UID. Null: "" and the null UID.
    const char* (*playerName)() = nullptr;
    UID (*playerUid)() = nullptr;
    // The game world exists. Null: no world.
    bool (*worldExists)() = nullptr;
    // Shows the text above the speaker (by UID, or by name with the null UID) for the seconds; true when a speaker
    // was found and the bubble shown. Null: no speaker is found.
    bool (*showChatBubble)(const UID& uid, const char* name, const char* text, float seconds) = nullptr;

    // ---- Shell -------------------------------------------------------------------------------------------------
    // Client options (NEWTABFORPM, NPCCHAT, CHATONENTER). Null: off.
    bool (*newTabForPrivate)() = nullptr;
    bool (*npcChat)() = nullptr;
    bool (*chatOnEnter)() = nullptr;
    // The application's debug mode (Debug lines are shown). Null: off.
    bool (*debugMode)() = nullptr;
    // A login was started in this run (before it, typed lines are only echoed). Null: started.
    bool (*loginStarted)() = nullptr;
    // Sets the shell's one-byte state flag after a script's line. Null: nothing.
    void (*setShellStateFlag)() = nullptr;
    // Gives the keyboard focus back to the game view. Null: the desktop's focus is cleared.
    void (*focusGameView)() = nullptr;
    // The game connection (chat lines and commands are sent on it). Null or null answer: nothing is sent.
    PacketBuffer* (*gameConnection)() = nullptr;
    // The application's configuration file was loaded. Null: loaded when the UI manager's shell reads values.
    bool (*configLoaded)() = nullptr;
    // The game server's data version. Null: 0.
    int32_t (*serverDataVersion)() = nullptr;
    // Hands a line to the HUD movies ("_root.ChatMessage"). Null: no HUD.
    void (*forwardToHud)(const char* sender, const char* text, int32_t kind, const UID& uid) = nullptr;
};

ChatServices& ChatLinks();

// The small calls, each with the null answer above.
namespace ChatCall {
bool NewTabForPrivate();
bool NpcChat();
bool DebugMode();
bool LoginStarted();
const char* PlayerName();
UID PlayerUid();
bool WorldExists();
int32_t ServerDataVersion();
int32_t GroupState();
PacketBuffer* GameConnection();
}  // namespace ChatCall
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int ChatLinksMissing(const char** names, int capacity);
