// The duel manager: challenges, requests and the running duel, the duel messages both ways, the status reports, the
// request dialogs, the countdown and the victory emote's choice of animations.
#include "ui/social/duel_mgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/log.h"
#include "core/number_cast.h"
#include "game/entities/actor.h"
#include "gui/glyph.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/confirm_dialog.h"
#include "net/packet_buffer.h"
#include "ui/social/duel_status_wnd.h"

namespace {

// One set of callbacks shared by all managers in the process. Each callback is tested before it is
// called, so an unset one turns its feature off: no chat line, no sound, no message sent. An unset
// clock reads as 0.
DuelServices g_services;

constexpr int kMsgChallenge = 3090, kMsgResponse = 3091, kMsgResult = 3092;
constexpr int kShortFormMax = 4;          // a 3090 payload of at most this many bytes carries only a slot
constexpr int32_t kLevelAttribute = 31;  // a character's level
constexpr int32_t kDialogStep = 20;       // each further request dialog sits this far right of and below the last
constexpr uint32_t kYes = MB_YES;
constexpr int32_t kSoundChallenge = 300, kSoundStart = 301, kSoundLost = 302, kSoundWon = 303, kSoundOther = 304;

// A missing uiExists callback counts as no UI, which makes the reports, sounds, button changes and
// request dialogs do nothing while the duel state itself still advances.
bool UiExists() {
    return g_services.uiExists && g_services.uiExists();
}

// How a result reports: a final result (status with timer and chat), one that uses the status only while no duel
// runs (idle), or code 8's own handling.
enum class ResultReport : uint8_t { kFinal, kIdle, kCrossed };
// What follows the report.
enum class ResultStep : uint8_t { kWon, kLost, kEnded, kDropChallenge, kCancelPending, kCrossed };

// One row per result code, found at index code - 1. The report is made before the step runs,
// except that a kCancelPending row first takes a UID from the payload.
struct ResultRow {
    const char* text;
    ResultReport report;
    ResultStep step;
};

// Codes 1-14; any other code is read as 11.
const ResultRow kResults[] = {
    {"You have won the duel.", ResultReport::kFinal, ResultStep::kWon},
    {"You have lost the duel.", ResultReport::kFinal, ResultStep::kLost},
    {"The duel is a draw.", ResultReport::kFinal, ResultStep::kEnded},
    {"The duel has expired.", ResultReport::kFinal, ResultStep::kEnded},
    {"Dueling is not allowed in this area.", ResultReport::kFinal, ResultStep::kEnded},
    {"That player could not be found for a duel.", ResultReport::kIdle, ResultStep::kDropChallenge},
    {"That player is already dueling.", ResultReport::kIdle, ResultStep::kDropChallenge},
    {"", ResultReport::kCrossed, ResultStep::kCrossed},
    {"Dueling is not allowed while flagged for PvP.", ResultReport::kIdle, ResultStep::kCancelPending},
    {"You just completed a duel with that player.", ResultReport::kIdle, ResultStep::kDropChallenge},
    {"A pending duel is no longer valid.", ResultReport::kIdle, ResultStep::kCancelPending},
    {"A pending duel has expired.", ResultReport::kIdle, ResultStep::kCancelPending},
    {"You have won the duel because the other player entered a PvP area.", ResultReport::kFinal, ResultStep::kWon},
    {"You have lost the duel for entering a PvP area.", ResultReport::kFinal, ResultStep::kLost},
};
constexpr int kInvalidCode = 11;

// Null becomes an empty name. A name longer than 127 characters is cut to fit, and the result is
// always terminated.
void CopyName(char (&to)[128], const char* from) {
    std::snprintf(to, sizeof to, "%s", from ? from : "");
}

// Low half first, then high, the same order SendAnswer writes. The two reads are separate
// statements because their order decides which half is which.
UID ReadUid(PacketBuffer* in) {
    UID uid;
    uid.low = in->ReadUInt32();
    uid.high = in->ReadUInt32();
    return uid;
}

// The dialog carries the record's id, not its pointer, so an answer for a request that has since
// been removed finds no match and is dropped.
void OnDialogAnswer(void* object, Glyph*, uint32_t result, intptr_t value) {
    static_cast<DuelMgr*>(object)->OnRequestDialogClosed(static_cast<uint32_t>(value), result);
}

}  // namespace

void SetDuelServices(const DuelServices& services) {
    g_services = services;
}

const DuelServices& GetDuelServices() {
    return g_services;
}

// ---- DuelRecord ----------------------------------------------------------------------------------------------

DuelRecord::DuelRecord(const UID& uid, const char* n, uint16_t lvl) : opponent(uid), level(lvl) {
    CopyName(name, n);
}

// Unlike the record made in Challenge, this one takes the character's UID at once, so it can be
// matched by UID from the start.
DuelRecord::DuelRecord(const Actor& character) {
    FillFrom(character);
}

// The record owns its dialog while the pointer is set. Whoever learns that the box closed by
// itself must null the pointer first, as OnRequestDialogClosed does, or the box would be freed
// twice.
DuelRecord::~DuelRecord() {
    // Once the UI is gone its glyphs went with it.
    if (dialog && UiExists())
        Glyph::Free(dialog);
}

void DuelRecord::FillFrom(const Actor& character) {
    opponent = character.uid;
    CopyName(name, character.name);
    // The attribute is a signed 32-bit value and the level field has 16 bits, so it is clamped
    // before the cast: 70000 becomes 65535 and -3 becomes 0, where a bare cast would wrap.
    level = static_cast<uint16_t>(std::clamp<int32_t>(character.GetAttribute(kLevelAttribute), 0, 0xFFFF));
}

// ---- Victory emote -------------------------------------------------------------------------------------------

VictoryEmotePlan PlanVictoryEmote(int32_t number, const VictoryEmoteState& s) {
    constexpr int32_t kProne = 2, kMountEmotes = 10000, kSpecialStances = 128;
    VictoryEmotePlan plan;
    if (number == 0)
        return plan;
    char text[64];
    // Both conditions are needed: exactly 10000, or a larger number while on foot, takes the plain
    // branch and keeps its full number in the name.
    if (s.riding && number > kMountEmotes) {
        // A mounted emote: the mount plays its own and the rider the matching mounted one; nothing while the mount
        // is still busy.
        if (s.mountBusy)
            return plan;
        std::snprintf(text, sizeof text, "ue%03d", number - kMountEmotes);
        plan.mount = text;
        char rider[128];
        // Skipping the first letter of the mount's name turns "ue" into "me". With number 10005
        // and prefix "abc" the mount plays "ue005" and the rider "me005_abc".
        std::snprintf(rider, sizeof rider, "m%s_%s", text + 1, s.mountPrefix ? s.mountPrefix : "");
        plan.rider = rider;
    } else {
        std::snprintf(text, sizeof text, "ue%03d", number);
        plan.rider = text;
    }
    // Stances from 128 up block the emote unless the character is sitting; stance 2 blocks it even
    // then. The check comes after both branches, so it covers mounted emotes as well.
    const bool blocked = s.stance == kProne || (s.stance >= kSpecialStances && !s.sitting) || s.secondaryRunning;
    if (blocked) {
        plan.mount.clear();
        plan.rider.clear();
        return plan;
    }
    plan.play = true;
    return plan;
}

// ---- DuelMgr -------------------------------------------------------------------------------------------------

DuelMgr::DuelMgr() = default;

// The manager owns the running duel, the outgoing challenge and every listed request. A record
// sits in just one of these places at a time, which is what keeps these deletes from hitting the
// same record twice.
DuelMgr::~DuelMgr() {
    delete active_;
    delete challenge_;
    ClearRequests();
}

// The three flags choose the outputs. The timer flag counts only together with status, since
// auto-hide belongs to the status window. A status report also blanks the countdown, so an old
// time does not stay beside the new text; Tick writes it again while a duel is timed.
void DuelMgr::Report(const char* text, bool timer, bool status, bool chat) {
    if (!UiExists())
        return;
    if (status && g_services.openStatus) {
        if (DuelStatusWnd* w = g_services.openStatus()) {
            w->SetStatusText(text);
            w->SetCountdownText("");
            if (timer)
                w->StartAutoHide();
        }
    }
    if (chat && g_services.chat)
        g_services.chat(text);
}

// The first flag picks the button's form: true for an outgoing challenge, false for a running
// duel. It uses findStatus rather than openStatus, so with no status window found nothing happens;
// callers therefore report a status text first, and then set the button.
void DuelMgr::SetButton(bool cancel, bool show) {
    // The button changes in place: showing the window would release its auto-hide countdown.
    if (!UiExists() || !g_services.findStatus)
        return;
    if (DuelStatusWnd* w = g_services.findStatus())
        w->SetButtonMode(cancel, show);
}

void DuelMgr::Sound(int number) {
    if (!UiExists() || !g_services.playSound)
        return;
    char name[16];
    std::snprintf(name, sizeof name, "event_%02d", number);
    g_services.playSound(name);
}

// Message 3091 serves for accepting, declining and withdrawing alike: the other party's UID, then
// 1 or 0. Nothing is kept for later when there is no connection.
void DuelMgr::SendAnswer(const UID& uid, bool accept) {
    PacketBuffer* out = g_services.connection ? g_services.connection() : nullptr;
    if (!out)
        return;
    out->BeginMessage(kMsgResponse);
    out->WriteUInt32(uid.low);
    out->WriteUInt32(uid.high);
    out->WriteUInt8(accept ? 1 : 0);
    out->EndMessage();
}

void DuelMgr::SendResponse(const DuelRecord* record, bool accept) {
    if (record)
        SendAnswer(record->opponent, accept);
}

// Returns true when a challenge must not go out, after posting the reason to chat only, so the
// status window keeps what it shows. The first matching reason wins: death, then a running duel,
// then an open challenge.
bool DuelMgr::RefuseChallenge() {
    const char* refusal = nullptr;
    if (g_services.playerDead && g_services.playerDead())
        refusal = "You cannot issue a duel challenge while dead.";
    else if (active_)
        refusal = "You are already dueling.";
    else if (challenge_)
        refusal = "You may only issue a single challenge at a time.";
    if (refusal)
        Report(refusal, false, false, true);
    return refusal != nullptr;
}

DuelRecord* DuelMgr::Challenge(Actor* character) {
    if (!character || RefuseChallenge())
        return nullptr;
    // The opponent stays unnamed (null UID) until the server's 3090 resolves the challenge: until then it cannot be
    // withdrawn.
    auto* record = new DuelRecord(UID{}, character->name, 0);
    // Only the level is taken from the character here. FillFrom would also copy the UID, and a set
    // UID marks the challenge as resolved.
    record->level =
        static_cast<uint16_t>(std::clamp<int32_t>(character->GetAttribute(kLevelAttribute), 0, 0xFFFF));
    // Outgoing challenges draw ids from the same counter as requests, because a crossed challenge
    // can later become a request and its dialog is then answered by this id.
    record->id = nextId_++;
    challenge_ = record;
    Sound(kSoundChallenge);
    char text[192];
    std::snprintf(text, sizeof text, "You have challenged %s to a duel!", record->name);
    Report(text, false, true, true);
    SetButton(true, true);
    if (PacketBuffer* out = g_services.connection ? g_services.connection() : nullptr) {
        out->BeginMessage(kMsgChallenge);
        // Only the slot is sent. The server's own 3090 later supplies the UID that the answer,
        // withdrawal and result checks compare against.
        out->WriteInt16(character->slot);
        out->EndMessage();
    }
    return record;
}

DuelRecord* DuelMgr::ChallengeByName(const char* name) {
    // Checked before the lookup so that a dead or busy player gets that reason rather than "could
    // not be found". Challenge checks again, but after passing here it normally finds nothing to
    // report, so one message appears.
    if (RefuseChallenge())
        return nullptr;
    char bounded[128];
    CopyName(bounded, name);
    Actor* character = g_services.findByName ? g_services.findByName(bounded) : nullptr;
    if (!character) {
        Report("That player could not be found for a duel.", false, false, true);
        return nullptr;
    }
    return Challenge(character);
}

void DuelMgr::WithdrawChallenge() {
    if (!challenge_ || challenge_->opponent.IsNull())
        return;
    // A withdrawal is sent as a refusal to the opponent. It has to go out before DeleteChallenge,
    // which frees the record holding the UID.
    SendAnswer(challenge_->opponent, false);
    Report("You have withdrawn your challenge.", true, true, true);
    SetButton(true, false);
    DeleteChallenge();
}

bool DuelMgr::IsDuelingUid(const UID& uid) const {
    // A null UID never matches, so a record whose opponent is not yet known cannot be taken for a
    // duel with an unidentified character.
    return active_ && !uid.IsNull() && active_->opponent == uid;
}

// With null the question is whether any duel is held at all; with a character, whether it is
// against that one. A duel counts from its acceptance on, not from its start time.
bool DuelMgr::IsDueling(const Actor* character) const {
    if (!character)
        return active_ != nullptr;
    return IsDuelingUid(character->uid);
}

void DuelMgr::DeleteChallenge() {
    delete challenge_;
    challenge_ = nullptr;
}

void DuelMgr::EndActiveDuel() {
    SetButton(false, false);
    delete active_;
    active_ = nullptr;
}

// Returns the first request from this UID, or null. The list keeps ownership of the record.
DuelRecord* DuelMgr::FindRequest(const UID& uid) const {
    for (DuelRecord* r : requests_)
        if (r->opponent == uid)
            return r;
    return nullptr;
}

// The record leaves the list before it is deleted, so the list never holds a dangling pointer
// while the destructor frees the dialog. The caller's pointer is dead afterwards.
void DuelMgr::RemoveRequest(DuelRecord* record) {
    requests_.erase(std::remove(requests_.begin(), requests_.end(), record), requests_.end());
    delete record;
}

// The list is emptied by the swap before the first delete, so code reached while a dialog is being
// freed sees no requests instead of half-deleted ones. No answer is sent to the challengers.
void DuelMgr::ClearRequests() {
    std::vector<DuelRecord*> gone;
    gone.swap(requests_);
    for (DuelRecord* r : gone)
        delete r;
}

void DuelMgr::HandleMessage(PacketBuffer* in, int number) {
    if (!in)
        return;
    switch (number) {
        case kMsgChallenge:
            ReadChallenge(in);
            return;
        case kMsgResponse:
            ReadResponse(in);
            return;
        case kMsgResult:
            ReadResult(in);
            return;
        default:
            return;  // the rest of the range reaches the manager and is ignored
    }
}

void DuelMgr::ReadChallenge(PacketBuffer* in) {
    // The payload size alone tells the two forms apart, so it must be measured before anything is
    // read. The short form names a character by slot and needs findBySlot to know it; the long
    // form brings UID, name and level itself.
    if (in->BytesLeft() <= kShortFormMax) {
        const int32_t slot = in->ReadUInt16();
        Actor* character = g_services.findBySlot ? g_services.findBySlot(slot) : nullptr;
        if (!character)
            return;
        const char* name = character->name ? character->name : "";
        // The own challenge is matched by name because its UID is still null at this point. A
        // match means the server is confirming the player's own challenge; any other name is
        // somebody challenging the player. A repeated confirmation changes nothing.
        if (challenge_ && std::strcmp(challenge_->name, name) == 0) {
            if (challenge_->opponent.IsNull()) {
                challenge_->FillFrom(*character);
                SetButton(true, true);
            }
            return;
        }
        Request(character->uid, name,
                static_cast<uint16_t>(std::clamp<int32_t>(character->GetAttribute(kLevelAttribute), 0, 0xFFFF)));
        return;
    }
    const UID uid = ReadUid(in);
    char name[128] = "";
    in->ReadString(name, sizeof name);
    const uint16_t level = in->ReadUInt16();
    // The long form compares without regard to case, while the slot form above compares exactly.
    // The fields are read in full before the comparison, since both outcomes need them.
    if (challenge_ && strcasecmp(challenge_->name, name) == 0) {
        if (challenge_->opponent.IsNull()) {
            challenge_->opponent = uid;
            challenge_->level = level;
        }
        return;
    }
    Request(uid, name, level);
}

void DuelMgr::Request(const UID& uid, const char* name, uint16_t level) {
    const bool refuse = (g_services.declineRequests && g_services.declineRequests()) ||
                        (g_services.playerDead && g_services.playerDead()) ||
                        (g_services.isIgnored && g_services.isIgnored(name));
    // A flood of challenges is answered as if the player had declined them, unseen.
    if (refuse || requests_.size() >= kMaxDuelRequests) {
        SendAnswer(uid, false);
        return;
    }
    auto* record = new DuelRecord(uid, name, level);
    record->id = nextId_++;
    // The dialog is shown before the record joins the list, because ShowRequestDialog places the
    // new box relative to the last listed request. Pushed first, the record would be measured
    // against itself.
    ShowRequestDialog(record);
    requests_.push_back(record);
}

void DuelMgr::ShowRequestDialog(DuelRecord* record) {
    if (!UiExists())
        return;
    bool stacked = false;
    int32_t x = 0, y = 0;
    // Only the most recent request is looked at. If its box stands at 100,80 the new one goes to
    // 120,100; if it has no box, the new one stays where ConfirmDialog put it.
    if (!requests_.empty() && requests_.back()->dialog) {
        stacked = true;
        x = requests_.back()->dialog->x + kDialogStep;
        y = requests_.back()->dialog->y + kDialogStep;
    }
    char text[320];
    std::snprintf(text, sizeof text, "You have been challenged to a duel by %s,\nwho is level %d. Do you accept?",
                  record->name, record->level);
    const ConfirmBinding binding{this, OnDialogAnswer};
    // The id travels as the dialog's value and comes back through OnDialogAnswer, so the record
    // must have its id before this call.
    Glyph* box = ConfirmDialog(MB_YES | MB_NO, nullptr, "Duel Request", text, &binding, intptr_t(record->id));
    if (box && stacked)
        Glyph::Move(box, x, y);
    record->dialog = box;
    Report("You have been challenged to a duel!", false, false, true);
    Sound(kSoundChallenge);
}

void DuelMgr::OnRequestDialogClosed(uint32_t recordId, uint32_t button) {
    auto it = std::find_if(requests_.begin(), requests_.end(), [&](DuelRecord* r) { return r->id == recordId; });
    if (it == requests_.end())
        return;
    DuelRecord* record = *it;
    record->dialog = nullptr;  // the box frees itself
    // Anything but Yes counts as a refusal, whichever way the box was closed.
    if (button != kYes) {
        DeclineRequest(record, true);
        return;
    }
    // The accepted record is taken off the list before ClearRequests, which would otherwise delete
    // the record that has just become the active duel. Its start and end times arrive later, with
    // the server's 3091.
    requests_.erase(it);
    delete active_;
    active_ = record;
    SendAnswer(record->opponent, true);
    ClearRequests();
}

void DuelMgr::DeclineRequest(DuelRecord* record, bool notify) {
    if (!record)
        return;
    if (notify) {
        char text[192];
        std::snprintf(text, sizeof text, "You have declined %s's challenge.", record->name);
        // The status window is used only when no duel and no outgoing challenge needs it;
        // otherwise the refusal appears in chat alone.
        const bool idle = !active_ && !challenge_;
        Report(text, idle, idle, true);
    }
    SendAnswer(record->opponent, false);
    if (notify)
        Sound(kSoundOther);
    // Last, because this frees the record, and the text and the answer above still read its name
    // and UID.
    RemoveRequest(record);
}

void DuelMgr::ReadResponse(PacketBuffer* in) {
    const UID uid = ReadUid(in);
    const bool accepted = in->ReadUInt8() != 0;
    char text[192];
    if (accepted) {
        // The two times are present only in an acceptance. Tick compares them with the now
        // callback, so both must come from the same clock.
        const double start = in->ReadDouble();
        const double end = in->ReadDouble();
        if (challenge_ && challenge_->opponent == uid) {
            std::snprintf(text, sizeof text, "%s has accepted your challenge.", challenge_->name);
            Report(text, false, false, true);
            std::snprintf(text, sizeof text, "Dueling %s", challenge_->name);
            Report(text, false, true, false);
            SetButton(false, true);
            delete active_;
            // The challenge record itself becomes the active duel, so clearing challenge_
            // afterwards passes ownership on; leaving it set would give the record two owners.
            active_ = challenge_;
            challenge_ = nullptr;
            active_->startTime = start;
            active_->endTime = end;
            ClearRequests();
        } else if (active_ && active_->opponent == uid) {
            // The player accepted this request in the dialog and OnRequestDialogClosed already
            // made it active. This message confirms it and supplies the times; an own challenge
            // still open to somebody else is dropped.
            std::snprintf(text, sizeof text, "You have accepted %s's challenge.", active_->name);
            Report(text, false, false, true);
            std::snprintf(text, sizeof text, "Dueling %s", active_->name);
            Report(text, false, true, false);
            SetButton(false, true);
            active_->startTime = start;
            active_->endTime = end;
            DeleteChallenge();
        }
        return;
    }
    // A refusal has two readings: from the player challenged it is a decline, and from someone
    // whose request is listed it means that request was withdrawn. A UID matching neither is
    // ignored.
    if (challenge_ && challenge_->opponent == uid) {
        std::snprintf(text, sizeof text, "%s has declined your challenge.", challenge_->name);
        Report(text, true, true, true);
        SetButton(true, false);
        Sound(kSoundOther);
        DeleteChallenge();
    } else if (DuelRecord* request = FindRequest(uid)) {
        Report("A duel challenge was withdrawn.", false, false, true);
        RemoveRequest(request);
    }
}

// The UID says which pending duel is meant. One that matches a listed request removes only that
// request, and an unknown one changes nothing. The own challenge goes when its UID matches or when
// the UID is null, as it is before the server has resolved the challenge.
void DuelMgr::CancelPending(PacketBuffer* in) {
    const UID uid = ReadUid(in);
    const bool ownChallenge = challenge_ && challenge_->opponent == uid;
    if (!ownChallenge && !uid.IsNull()) {
        if (DuelRecord* request = FindRequest(uid))
            RemoveRequest(request);
        return;
    }
    SetButton(false, false);
    DeleteChallenge();
}

void DuelMgr::ReadResult(PacketBuffer* in) {
    int code = in->ReadUInt8();
    // Checked before the table is indexed: 0 or 15 would fall outside the 14 rows and is handled
    // as 11, which also means a UID is read from the payload.
    if (code < 1 || code > static_cast<int>(std::size(kResults)))
        code = kInvalidCode;
    const ResultRow& row = kResults[code - 1];
    if (row.step == ResultStep::kCancelPending)
        CancelPending(in);
    if (row.report == ResultReport::kFinal) {
        Report(row.text, true, true, true);
    } else if (row.report == ResultReport::kIdle) {
        // While a duel runs, the message goes to chat only, so the status window keeps showing the
        // opponent and the countdown.
        const bool idle = active_ == nullptr;
        Report(row.text, idle, idle, true);
    }
    switch (row.step) {
        case ResultStep::kWon:
            SetButton(false, false);
            Sound(kSoundWon);
            if (g_services.victoryEmote && g_services.playVictoryEmote) {
                // An emote number of 0 means none is chosen, and nothing is played.
                if (const int32_t emote = g_services.victoryEmote())
                    g_services.playVictoryEmote(emote);
            }
            EndActiveDuel();
            return;
        case ResultStep::kLost:
            SetButton(false, false);
            Sound(kSoundLost);
            EndActiveDuel();
            return;
        case ResultStep::kEnded:
            SetButton(false, false);
            Sound(kSoundOther);
            EndActiveDuel();
            return;
        case ResultStep::kDropChallenge:
            SetButton(true, false);
            DeleteChallenge();
            return;
        case ResultStep::kCancelPending:
            return;
        case ResultStep::kCrossed:
            break;
    }
    // Code 8: the challenged player had challenged the player too.
    if (active_) {
        // A duel is already under way, so the player's own challenge has no further use.
        DeleteChallenge();
        return;
    }
    if (challenge_) {
        // If the opponent's request is already listed, its dialog stands for both sides and the
        // own challenge is dropped. Otherwise the own challenge is turned into a request, so the
        // player still gets a question to answer.
        if (FindRequest(challenge_->opponent)) {
            DeleteChallenge();
        } else {
            DuelRecord* record = challenge_;
            // Cleared before the record moves to the list, so that it has one owner throughout.
            challenge_ = nullptr;
            ShowRequestDialog(record);
            requests_.push_back(record);
        }
    }
    Report("", false, true, true);
    SetButton(true, false);
}

void DuelMgr::ShowCountdown(const char* prefix, double left) {
    if (!UiExists() || !g_services.openStatus)
        return;
    // Adding 0.99 makes a started second count as a whole one: 64.2 seconds left becomes 65.19 and
    // shows as "1:05". The clamp keeps a negative or huge time from giving a malformed text or
    // overflowing the int casts.
    const int64_t s = std::clamp<int64_t>(WholeSeconds(left + 0.99), 0, 1000000000);
    char text[64];
    std::snprintf(text, sizeof text, "%s%d:%02d", prefix, static_cast<int>(s / 60), static_cast<int>(s % 60));
    if (DuelStatusWnd* w = g_services.openStatus())
        w->SetCountdownText(text);
}

// Needs regular calls while a duel is held. It only updates the display and plays the start sound;
// past the end time it does nothing, and the duel stays active until the server's result message
// ends it.
void DuelMgr::Tick() {
    if (!active_)
        return;
    const double now = g_services.now ? g_services.now() : 0.0;
    if (now < active_->startTime) {
        ShowCountdown("Starts in ", active_->startTime - now);
    } else if (now < active_->endTime) {
        // The flag lets the start sound play once, on the first tick inside the duel's time,
        // however many ticks follow.
        if (!active_->started) {
            active_->started = 1;
            Sound(kSoundStart);
        }
        ShowCountdown("Time left ", active_->endTime - now);
    }
}

void DuelMgr::Dump() {
    if (!UiExists() || !g_services.chat)
        return;
    char text[192];
    g_services.chat("Duel Dump:");
    bool any = false;
    // Shared by the three kinds of record; each format must take a string and an int. Only the low
    // half of the UID is printed.
    const auto line = [&](const char* format, const DuelRecord* r) {
        std::snprintf(text, sizeof text, format, r->name, static_cast<int>(r->opponent.low));
        g_services.chat(text);
        any = true;
    };
    if (active_)
        line("Active Duel - %s (%d)", active_);
    if (challenge_)
        line("Challenge - %s (%d)", challenge_);
    for (const DuelRecord* r : requests_)
        line("Request - %s (%d)", r);
    if (!any)
        g_services.chat("None found!");
}
