// The Flash panels of the UI manager (phone, tips, instant messenger, music information, profile and the panels of
// world objects), the friend and ignore lists the messenger mirrors, the profile key list, and the web pages that
// carry the player's identity. The UIMgr members are declared in ui/ui_manager.h; this header holds what they
// reach above the UI library and the helpers tests check on their own. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/entities/uid.h"

class UIMgr;
struct FlashMovie;
struct V3DLIST;

// What the panels reach outside the UI library: the application's movie opener and identity, and windows built
// by other owners. Filled at start-up; every entry may be null and its comment says what the callers do then.
struct FlashPanelLinks {
    // Opens (open set) or closes a named interface movie: key "%s_%s" (name, suffix) or the name; resume unpauses
    // and shows a loaded one; focus keeps it on top. The movie, or null (closing, or it could not be made). Null
    // entry: no panel opens.
    FlashMovie* (*showFlashMovie)(const char* name, bool open, const char* suffix, bool resume, bool focus) = nullptr;
    // The login's system id and game ticket (at most size - 1 characters); false when there is none. Null: none.
    bool (*webIdentity)(int32_t* systemId, char* ticket, size_t size) = nullptr;
    // The application's single-sign-on opener of an address; null: the page is not opened.
    void (*openSingleSignOn)(const char* address) = nullptr;
    // Shows the attributes browser window (made on first use) and loads the address in it; null: the page is not
    // opened.
    void (*openAttributesBrowser)(const char* address) = nullptr;
    // The application's emote groups: a named list of groups, each node's data a named list of emotes whose
    // values are the emote numbers. Null (or a null answer): no emotes.
    V3DLIST* (*emoteGroups)() = nullptr;
    // The money displays of the merchant and pack windows and the abilities trainer's cash; null: skipped.
    void (*merchantShowCash)(int32_t amount) = nullptr;
    void (*packShowCash)(int32_t amount) = nullptr;
    void (*trainerSetCash)(int32_t amount) = nullptr;
    // The vitals window's new-mail mark; null: skipped.
    void (*vitalsSetNewMail)(const UID& sender) = nullptr;  // a null sender: no new mail
    // Asks for the mailbox again when the mailbox window is visible; null: nothing.
    void (*refreshVisibleMailbox)() = nullptr;
    // The social window's friend and ignore rows (a friend new to the list is added, a known one updated); null:
    // skipped.
    void (*socialFriendRow)(const char* name, int32_t county, int32_t level, int32_t status, bool added) = nullptr;
    void (*socialRemoveFriendRow)(const char* name) = nullptr;
    void (*socialIgnoreRow)(const char* name) = nullptr;
    void (*socialRemoveIgnoreRow)(const char* name) = nullptr;
    // The achievements window lists its achievements into the movie with the value; false: there is no window.
    // Null: no window.
    bool (*achievementsFill)(FlashMovie* movie, int32_t value) = nullptr;
};

FlashPanelLinks& FlashPanels();
// Every entry back to null (tests).
void ResetFlashPanelLinks();
// The names of the entries that are null now (the census); returns the count, filling at most capacity names.
int FlashPanelLinksMissing(const char** names, int capacity);

// A friend list entry (the list node's value is the status word; the node's data is this record, freed with it).
struct FriendEntry {
    char name[128];
    int32_t valueA;
    int32_t valueB;
};

// One key and value of a profile, as the profile messages give them.
struct ProfilePair {
    const char* key;
    const char* value;
};

// The profile movie's instance key: "profile", or "profile_%s" with a name that is not empty.
std::string ProfileInstanceKey(const char* name);
// Sets "_global.<key>" to each value in the profile movie of that name (logging "%s=%s" for each), then
// "_global.done" to "true". A missing movie logs "Flash Instance not found: %s".
void SetProfileMovieValues(const char* name, const ProfilePair* pairs, int count);

// Splits a ";"-separated key list: false (keys untouched) when it holds no ";", else the keys, count of ";" plus one.
bool SplitProfileKeys(const char* list, char*** keys, int16_t* count);

// The page address OpenWebPage opens: "%s?sysid=%d&gst=%s" (address, system id, ticket) for an address whose
// host is on the ticket hosts (comma-separated host names, each matching the host or a host ending in "." and
// it), else the address alone. At most 259 characters; empty when the result would be longer.
std::string TicketedPageAddress(const char* address, int32_t systemId, const char* ticket, const char* ticketHosts);
// The host part of an http or https address ("" for any other address), lower-cased, without port or user.
std::string WebAddressHost(const char* address);
