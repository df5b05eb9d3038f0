// Blood sports outside the window: the event list, the queue state, the queue reports as chat lines and sounds, the
// invitation and its countdown, and the requests.
#include <cstdio>
#include <memory>
#include <vector>

#include "core/link_table.h"
#include "core/log.h"
#include "core/number_cast.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "gui/windows/confirm_dialog.h"
#include "net/connection.h"
#include "ui/character/blood_sports_wnd.h"
#include "ui/chat_link.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

constexpr int32_t kMsgLeaveEvent = 2312;
constexpr int32_t kMsgEventList = 2319;
constexpr int32_t kMsgInvitationAnswer = 2321;
constexpr int32_t kMsgJoinQueue = 2322;
constexpr int32_t kMsgLeaveQueue = 2323;
// The server's list never holds more events than ids exist; more are refused.
constexpr size_t kMaxEvents = 256;
constexpr int32_t kInvitationSound = 500;
constexpr char kInvitationText[] =
    "You have been selected for %s.\nAuto-declining invite in %d seconds.\nPress OK to enter the arena.";

// Callbacks into other parts of the game. Each call here tests its entry for null first, so an
// entry that has not been filled in simply skips its step.
BloodSportLinkTable g_bloodSportLinks;
const char* const kLinkNames[] = {"BloodSportLinks.playerScoreUid", "BloodSportLinks.clearPlayerScore",
                                  "BloodSportLinks.resetScoreboard"};

BloodSportsState g_state;
BloodSportsWnd* g_bloodSportsWindow = nullptr;
std::vector<std::unique_ptr<BloodSportEvent>> g_events;

// What a queue report does to the state.
enum class StatusChange { kNone, kQueued, kUnqueued, kJoined, kLeft };

// The text is used as a printf format, so namesQueued has to agree with it: true needs two %s,
// false needs one. A mismatch would make snprintf read an argument that was never passed.
struct StatusRow {
    const char* text;
    int32_t chatKind;
    int32_t colour;
    StatusChange change;
    int32_t sound;     // 0: none
    bool namesQueued;  // the text names the reported event, then the queued one
};

// The server's queue reports by kind (chat kind 0 Local or 2 Team, colour 49 Global or 42 Team).
const StatusRow kStatusRows[] = {
    {"You are now queued for %s.", 0, 49, StatusChange::kQueued, 300, false},
    {"Your team has been queued for %s.", 2, 42, StatusChange::kQueued, 300, false},
    {"You are no longer queued for %s.", 0, 49, StatusChange::kUnqueued, 304, false},
    {"Your team is no longer queued for %s.", 2, 42, StatusChange::kUnqueued, 304, false},
    {"You are not eligible to queue for %s.", 0, 49, StatusChange::kNone, 0, false},
    {"At least one member of your team is not eligible to queue for %s.", 2, 42, StatusChange::kNone, 0, false},
    {"You may not queue for %s while in queue for %s.", 0, 49, StatusChange::kNone, 0, true},
    {"Your team may not queue for %s while in queue for %s.", 2, 42, StatusChange::kNone, 0, true},
    {"You have joined %s.", 0, 49, StatusChange::kJoined, 0, false},
    {"You have left %s.", 0, 49, StatusChange::kLeft, 0, false},
};

// The number is padded to at least two digits and never cut, so 7 gives "event_07" and 300 gives
// "event_300".
void PlayEventSound(int32_t number) {
    char name[16];
    std::snprintf(name, sizeof name, "event_%02d", int(number));
    UiShellCall::PlaySound(name);
}

void ChatLine(const char* text, int32_t kind, int32_t colour) {
    UIMgr* ui = TheUIMgr();
    if (ui && ui->ChatManager())
        ui->ChatManager()->AddMessage("", text, kind, colour);
}

// Starts a request and returns the connection, or null when there is none. The caller writes the
// fields in the order the server reads them and must finish with EndMessageAndSend.
Connection* Begin(int32_t number) {
    Connection* c = GameConnection();
    if (c)
        c->BeginMessage(number);
    return c;
}

void HideWindow() {
    if (g_bloodSportsWindow && GameWindow::IsVisible(g_bloodSportsWindow))
        g_bloodSportsWindow->Show(false, true);
}

// Without a clock callback the time is 0, so the countdown would then equal the expiry value
// itself and never move.
double GameTime() {
    return g_state.gameTime ? g_state.gameTime() : 0.0;
}

void InvitationText(uint8_t eventId, int32_t seconds, char* text, size_t size) {
    std::snprintf(text, size, kInvitationText, BloodSports::EventName(eventId), int(seconds));
}

void SetBoxText(Glyph* box, const char* text) {
    if (Glyph* label = MessageBox::GetTextGlyph(box))
        Edit::SetText(label, text);
}

// Forgets the invitation after either answer, and the queued event with it. It does not free the
// box, so the countdown does that before calling here.
void EndInvitation() {
    g_state.invitation = nullptr;
    g_state.invitationPending = false;
    g_state.queuedEvent = kNoBloodSport;
}

// Any result other than OK counts as a decline.
void OnInvitationAnswer(void*, Glyph* box, uint32_t result, intptr_t) {
    // A box the countdown already closed has no say.
    if (box != g_state.invitation)
        return;
    BloodSports::SendInvitationAnswer(result == MB_OK);
    EndInvitation();
}

}  // namespace

BloodSportLinkTable& BloodSportLinks() {
    return g_bloodSportLinks;
}

void ResetBloodSportLinks() {
    g_bloodSportLinks = BloodSportLinkTable{};
}

int BloodSportLinksMissing(const char** names, int capacity) {
    return linktable::Missing(g_bloodSportLinks, kLinkNames, names, capacity, 0);
}

// Players queued for a random event count towards every event. With 3 queued here, 2 queued for
// random and sizes 5 and 2, the text is "(5 out of 10)". The sums are done in int, so they can't
// wrap at 255.
void BloodSportCountText(const BloodSportEvent& e, char* buffer, int32_t size) {
    std::snprintf(buffer, size_t(size), "(%d out of %d)", int(e.queued) + int(g_state.randomQueued),
                  int(e.sizeA) * int(e.sizeB));
}

namespace BloodSports {

BloodSportsState& State() {
    return g_state;
}

// Returns a reference to the pointer, so callers can set or clear the registered window as well as
// read it.
BloodSportsWnd*& Window() {
    return g_bloodSportsWindow;
}

// Returns the state to its defaults but carries over the four callbacks, which are wiring and not
// session data. The link table and the window pointer are left as they are.
void ResetAll() {
    g_events.clear();
    BloodSportsState fresh;
    fresh.applyAreaPvP = g_state.applyAreaPvP;
    fresh.groupRelation = g_state.groupRelation;
    fresh.inRaid = g_state.inRaid;
    fresh.gameTime = g_state.gameTime;
    g_state = fresh;
}

// Appends without looking for a duplicate id; FindEvent returns the first match. Null texts become
// empty and long ones are cut to the buffer. Events are held by pointer, so their addresses stay
// put while the list grows.
void AddEvent(int32_t key, int32_t group, uint8_t id, const char* name, const char* description, uint8_t sizeA,
              uint8_t sizeB, uint8_t queued) {
    if (g_events.size() >= kMaxEvents) {
        LogPrintf(5, "Blood sports: more than %d events listed, the rest ignored", int(kMaxEvents));
        return;
    }
    auto e = std::make_unique<BloodSportEvent>();
    e->key = key;
    e->group = group;
    e->id = id;
    std::snprintf(e->name, sizeof e->name, "%s", name ? name : "");
    std::snprintf(e->description, sizeof e->description, "%s", description ? description : "");
    e->sizeA = sizeA;
    e->sizeB = sizeB;
    e->queued = queued;
    g_events.push_back(std::move(e));
}

// The group set here goes out with the join, leave and invitation requests, and it decides which
// events SetQueueCount updates.
void SetListState(int32_t group, uint8_t queuedEvent) {
    g_state.queuedEvent = queuedEvent;
    g_state.group = group;
}

// The pointer is valid until ClearEvents or ResetAll destroys the events.
BloodSportEvent* FindEvent(uint8_t id) {
    for (auto& e : g_events)
        if (e->id == id)
            return e.get();
    return nullptr;
}

int32_t EventCount() {
    return int32_t(g_events.size());
}

BloodSportEvent* EventAt(int32_t index) {
    return index >= 0 && index < EventCount() ? g_events[size_t(index)].get() : nullptr;
}

// Id 0 stands for the random choice and is never looked up. For a listed event the result points
// into the event's own buffer, so use it before the list is cleared.
const char* EventName(uint8_t id) {
    if (id == 0)
        return "a random Blood Sport";
    const BloodSportEvent* e = FindEvent(id);
    return e ? e->name : "a Blood Sport";
}

// Also invalidates every event pointer handed out earlier, which is why the window is told to
// refill.
void ClearEvents() {
    g_events.clear();
    if (g_bloodSportsWindow)
        g_bloodSportsWindow->needsRefill = 1;
}

// When unqueueing, eventId is ignored and the state becomes kNoBloodSport. The button flag is true
// only if the queued event is neither the selected one nor 0: queued 4 with 5 selected gives true,
// queued 4 with 4 selected gives false, and a random queue always gives false.
void SetQueuedEvent(uint8_t eventId, bool queued) {
    g_state.queuedEvent = queued ? eventId : kNoBloodSport;
    if (g_bloodSportsWindow)
        g_bloodSportsWindow->UpdateJoinButton(g_state.queuedEvent != g_state.selectedEvent && g_state.queuedEvent != 0);
}

// Turns one server report into a chat line, a state change and perhaps a sound, as its table row
// says. Event 0 passes the list check because the random choice is never in the list.
void OnQueueStatus(uint8_t eventId, int32_t kind) {
    if (eventId != 0 && !FindEvent(eventId)) {
        // An event the list does not hold: ask for the list again and drop this report.
        if (Connection* c = Begin(kMsgEventList))
            c->EndMessageAndSend();
        return;
    }
    if (kind < 0 || kind >= int32_t(std::size(kStatusRows)))
        return;
    const StatusRow& row = kStatusRows[kind];
    char text[512];
    // The text has to be built before the switch below changes queuedEvent. For kind 6, asking for
    // B while queued for A reads "You may not queue for B while in queue for A."
    if (row.namesQueued)
        std::snprintf(text, sizeof text, row.text, EventName(eventId), EventName(g_state.queuedEvent));
    else
        std::snprintf(text, sizeof text, row.text, EventName(eventId));
    ChatLine(text, row.chatKind, row.colour);
    switch (row.change) {
        case StatusChange::kQueued:
            SetQueuedEvent(eventId, true);
            break;
        case StatusChange::kUnqueued:
            SetQueuedEvent(eventId, false);
            break;
        case StatusChange::kJoined:
            g_state.joinedEvent = eventId;
            g_state.inEvent = true;
            g_state.leftEvent = false;
            // Remembers the area's flag from before the event, so that leaving can restore it
            // after OnSceneLoaded has forced it to 1.
            g_state.savedAreaPvP = g_state.areaPvP;
            break;
        case StatusChange::kLeft:
            g_state.joinedEvent = kNoBloodSport;
            g_state.queuedEvent = kNoBloodSport;
            // Only a player who was inside has a scoreboard to reset and a PvP mode to restore.
            // Without this test, a stray or repeated report would apply an old saved flag.
            if (g_state.inEvent) {
                g_state.inEvent = false;
                g_state.leftEvent = true;
                if (g_bloodSportLinks.resetScoreboard)
                    g_bloodSportLinks.resetScoreboard();
                if (g_bloodSportLinks.clearPlayerScore)
                    g_bloodSportLinks.clearPlayerScore();
                if (g_state.applyAreaPvP)
                    g_state.applyAreaPvP(g_state.savedAreaPvP != 0);
                g_state.areaPvP = g_state.savedAreaPvP;
            }
            break;
        case StatusChange::kNone:
            break;
    }
    if (row.sound)
        PlayEventSound(row.sound);
}

// The expiry is on the GameTime clock: 130.0 received at 100.0 starts the countdown at 30 seconds.
// A second invitation while a box is open reuses that box.
void OnInvitation(float expiry, uint8_t eventId) {
    g_state.invitationExpiry = expiry;
    const int32_t seconds = int32_t(WholeSeconds(double(expiry) - GameTime()));
    char text[512];
    InvitationText(eventId, seconds, text, sizeof text);
    if (g_state.invitation) {
        SetBoxText(g_state.invitation, text);
        // TickInvitation reads the event id back from the box each time it rewrites the text, so
        // the id has to change along with the event.
        Glyph::SetUserA(g_state.invitation, eventId);
    } else {
        ConfirmBinding binding;
        binding.call = OnInvitationAnswer;
        g_state.invitation = ConfirmDialog(MB_OK | MB_CANCEL, nullptr, EventName(eventId), text, &binding, eventId);
    }
    PlayEventSound(kInvitationSound);
    // Kept apart from the box pointer, so the countdown still runs out and declines if no box
    // could be made.
    g_state.invitationPending = true;
}

// Has to be called regularly while an invitation is pending, since it both refreshes the seconds
// shown and declines once they reach 0.
void TickInvitation() {
    if (!g_state.invitationPending)
        return;
    const int32_t seconds = int32_t(WholeSeconds(double(g_state.invitationExpiry) - GameTime()));
    if (seconds <= 0) {
        // The box goes first, so a late click on it cannot answer a second time.
        Glyph* box = g_state.invitation;
        // Cleared before the box is freed, so an answer callback raised during the free no longer
        // matches and returns without sending.
        g_state.invitation = nullptr;
        if (box)
            Glyph::Free(box);
        SendInvitationAnswer(false);
        EndInvitation();
        return;
    }
    if (g_state.invitation) {
        char text[512];
        InvitationText(uint8_t(Glyph::GetUserA(g_state.invitation)), seconds, text, sizeof text);
        SetBoxText(g_state.invitation, text);
    }
}

// Handles only events of the current group. A count for id 0 changes the shared random number,
// which is part of every event's text, so all rows of the group are rewritten and not just the
// matching one.
void SetQueueCount(uint8_t eventId, int32_t count) {
    if (eventId == 0)
        g_state.randomQueued = uint8_t(count);
    for (auto& e : g_events) {
        if (e->group != g_state.group)
            continue;
        if (e->id == eventId)
            e->queued = uint8_t(count);
        if (e->row) {
            char text[64];
            BloodSportCountText(*e, text, sizeof text);
            for (Glyph* label : e->counts)
                if (label)
                    String::SetText(label, text);
        }
    }
}

// Sends group, event and team flag in that order, with event 0 for a random choice. Nothing is
// marked as queued here; that waits for the server's report in OnQueueStatus.
void SendJoinQueue(bool asTeam, bool random) {
    Connection* c = Begin(kMsgJoinQueue);
    if (!c)
        return;
    c->WriteInt8(int8_t(g_state.group));
    c->WriteInt8(int8_t(random ? 0 : g_state.selectedEvent));
    c->WriteInt8(asTeam ? 1 : 0);
    c->EndMessageAndSend();
}

void SendLeaveQueue() {
    if (Connection* c = Begin(kMsgLeaveQueue)) {
        c->WriteInt8(int8_t(g_state.group));
        c->EndMessageAndSend();
    }
}

// Hides the window even when there is no connection to send on. It leaves the invitation state
// alone, so callers follow it with EndInvitation.
void SendInvitationAnswer(bool accept) {
    if (Connection* c = Begin(kMsgInvitationAnswer)) {
        c->WriteInt8(int8_t(g_state.group));
        c->WriteInt8(accept ? 1 : 0);
        c->EndMessageAndSend();
    }
    HideWindow();
}

// The request is identified by the player's score UID, low half first. Without one, nothing is
// sent and the window stays open.
void SendLeaveEvent() {
    UID score;
    if (!g_bloodSportLinks.playerScoreUid || !g_bloodSportLinks.playerScoreUid(&score))
        return;
    if (Connection* c = Begin(kMsgLeaveEvent)) {
        c->WriteInt32(int32_t(score.low));
        c->WriteInt32(int32_t(score.high));
        c->WriteInt8(2);
        c->WriteInt32(13);
        c->EndMessageAndSend();
    }
    HideWindow();
}

// Only records the flag; applying the mode is left to the applyAreaPvP callback.
void SetAreaPvPFlag(uint8_t flag) {
    g_state.areaPvP = flag;
}

void OnSceneLoaded() {
    // Every scene load resets the area's PvP mode; a player inside an event stays fair game until leaving it.
    if (!g_state.inEvent)
        return;
    if (g_state.applyAreaPvP)
        g_state.applyAreaPvP(true);
    // Only the current flag changes. savedAreaPvP keeps its value from joining, so several scene
    // loads within one event still restore the right mode.
    g_state.areaPvP = 1;
}

}  // namespace BloodSports
