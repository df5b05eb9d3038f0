// Blood sports: the client-wide queue and event state (outside any window), the server's event list, the queue
// reports turned into chat lines and sounds, the invitation box that declines by itself when its countdown ends, and
// the "Blood Sports" window listing the offered events with buttons to join or leave a queue, queue as a team or at
// random, and leave the joined event. Main thread only.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"
#include "gui/windows/game_window.h"

struct V3DBITMAP;
struct WindowPlacement;

// What the blood sports call in the score windows of the duels and wars: the "Player Score" window's UID (false:
// no such window), its rows cleared, and the scoreboard reset and hidden. A null entry: no window (2312 is not
// sent, nothing is reset).
struct BloodSportLinkTable {
    bool (*playerScoreUid)(UID* uid) = nullptr;
    void (*clearPlayerScore)() = nullptr;
    void (*resetScoreboard)() = nullptr;
};
BloodSportLinkTable& BloodSportLinks();
void ResetBloodSportLinks();
// The "BloodSportLinks.<entry>" names still null, at most capacity of them; the count of all.
int BloodSportLinksMissing(const char** names, int capacity);

// One event the server offers.
struct BloodSportEvent {
    uint8_t id = 0;
    char name[128] = {};
    char description[1024] = {};
    uint8_t sizeA = 0;
    uint8_t sizeB = 0;
    uint8_t queued = 0;
    int32_t key = 0;    // place in its list message, from 1
    int32_t group = 0;  // the list message's group byte
    // While the event has a row in the window.
    Glyph* row = nullptr;
    Glyph* container = nullptr;
    Glyph* compact = nullptr;
    Glyph* expanded = nullptr;
    Glyph* smallIcon = nullptr;
    Glyph* largeIcon = nullptr;
    Glyph* names[2] = {};
    Glyph* counts[2] = {};
    Glyph* descriptionEdit = nullptr;
};

inline constexpr uint8_t kNoBloodSport = 255;

struct BloodSportsState {
    int32_t group = -1;
    uint8_t selectedEvent = 0;
    uint8_t queuedEvent = kNoBloodSport;  // 0: a random event
    uint8_t joinedEvent = kNoBloodSport;
    uint8_t randomQueued = 0;
    bool inEvent = false;
    bool leftEvent = false;
    uint8_t savedAreaPvP = 0;
    // The area PvP flag as the last area message gave it.
    uint8_t areaPvP = 0;
    Glyph* invitation = nullptr;
    bool invitationPending = false;
    float invitationExpiry = 0.0f;
    double lastLoaderStep = 0.0;
    // The player's area PvP mode (set on leaving an event); null: not applied.
    void (*applyAreaPvP)(bool on) = nullptr;
    // The local player's group relation value (4 team leader, 3 member) and whether a raid is formed; null: none.
    int (*groupRelation)() = nullptr;
    bool (*inRaid)() = nullptr;
    // The game time in seconds the invitation counts against; null: 0.
    double (*gameTime)() = nullptr;
};

class BloodSportsWnd;

// The client-wide operations: they work with or without the window.
namespace BloodSports {
BloodSportsState& State();
// The window while it exists (the UI manager's), else null.
BloodSportsWnd*& Window();
// Every event and the state back to their start (tests, logging out).
void ResetAll();

// The list message's parts, in arrival order: each event, then the group and queued event, then (window or not)
// the title or the queue status of the queued event.
void AddEvent(int32_t key, int32_t group, uint8_t id, const char* name, const char* description, uint8_t sizeA,
              uint8_t sizeB, uint8_t queued);
void SetListState(int32_t group, uint8_t queuedEvent);
BloodSportEvent* FindEvent(uint8_t id);
int32_t EventCount();
BloodSportEvent* EventAt(int32_t index);
// "a random Blood Sport" for 0, the event's name, or "a Blood Sport".
const char* EventName(uint8_t id);
void ClearEvents();

void OnQueueStatus(uint8_t eventId, int32_t kind);
void OnInvitation(float expiry, uint8_t eventId);
void TickInvitation();
void SetQueueCount(uint8_t eventId, int32_t count);
void SetQueuedEvent(uint8_t eventId, bool queued);

void SendJoinQueue(bool asTeam, bool random);
void SendLeaveQueue();
void SendInvitationAnswer(bool accept);
void SendLeaveEvent();
// The area message's PvP flag.
void SetAreaPvPFlag(uint8_t flag);
// A scene finished loading: inside an event the player's area PvP mode goes back on (and the flag to 1).
void OnSceneLoaded();
}  // namespace BloodSports

class BloodSportsWnd : public GameWindow {
public:
    static constexpr int32_t kWidth = 512;
    static constexpr int32_t kHeight = 241;
    static constexpr int32_t kFrameId = 49;
    static constexpr uint32_t kFrameFlags = 0xE0;
    enum : int32_t { kJoinId = 1, kTeamId = 2, kRandomId = 3, kLeaveId = 4 };
    static constexpr int32_t kRowHeight = 26, kExpandedHeight = 100, kRowWidth = 410;
    static constexpr double kLoaderStepMs = 100.0;

    BloodSportsWnd();
    ~BloodSportsWnd() override;

    bool Create(Glyph* parent, const WindowPlacement* placement);
    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    void Fill();
    void RefillIfNeeded();
    void AddRow(BloodSportEvent* event);
    void CollapseSelected();
    void ExpandSelected();
    void UpdateJoinButton(bool canJoin);
    void UpdateEventButtons(bool joined);
    void UpdateTeamBox();
    // The loader animation step at application time nowMs.
    void TickLoader(double nowMs);
    // The loader picture a row shows now (null when missing).
    V3DBITMAP* LoaderBitmap(uint8_t eventId) const;

    V3DBITMAP* loaderOff = nullptr;
    V3DBITMAP* loaderOn[8] = {};
    int32_t loaderFrame = 0;
    uint8_t loaderRising = 1;
    Glyph* list = nullptr;
    Glyph* joinButton = nullptr;
    Glyph* teamBox = nullptr;
    Glyph* randomButton = nullptr;
    Glyph* leaveButton = nullptr;
    Glyph* notice = nullptr;
    uint8_t needsRefill = 1;

private:
    void OnRowSelected();
    void PaintLoaders(intptr_t* args);
};

// The count text of an event's row ("(%d out of %d)").
void BloodSportCountText(const BloodSportEvent& event, char* buffer, int32_t size);
