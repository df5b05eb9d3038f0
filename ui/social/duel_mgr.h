// The duel manager: the player's one running duel, one outgoing challenge and the queue of incoming challenges, the
// duel messages 3090-3092 both ways, the Duel Status window's texts, the request dialogs and the duel countdown.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "game/entities/uid.h"

class Actor;
class DuelStatusWnd;
class PacketBuffer;
struct Glyph;

// What the duel manager reaches outside its folder; filled at start-up. A null entry answers "no" (no connection,
// no UI, alive, option off, no emote, nobody ignored, nobody found) and does nothing.
struct DuelServices {
    PacketBuffer* (*connection)() = nullptr;
    // The UI manager exists: reports, button changes, dialogs and sounds happen only then.
    bool (*uiExists)() = nullptr;
    double (*now)() = nullptr;  // the game clock's synchronised time, seconds
    bool (*playerDead)() = nullptr;
    bool (*declineRequests)() = nullptr;  // the player's option "Decline Duel Requests"
    int32_t (*victoryEmote)() = nullptr;  // the chosen victory emote number, 0 for none
    bool (*isIgnored)(const char* name) = nullptr;
    Actor* (*findBySlot)(int32_t slot) = nullptr;
    Actor* (*findByName)(const char* name) = nullptr;
    // A system line in the chat.
    void (*chat)(const char* text) = nullptr;
    void (*playSound)(const char* name) = nullptr;
    // Opens the Duel Status window (made on first use) and shows it; null when it cannot be made.
    DuelStatusWnd* (*openStatus)() = nullptr;
    // The Duel Status window when it exists, neither made nor shown.
    DuelStatusWnd* (*findStatus)() = nullptr;
    // Plays the victory emote of that number (the player in the world decides, see PlanVictoryEmote).
    void (*playVictoryEmote)(int32_t number) = nullptr;
};
void SetDuelServices(const DuelServices& services);
const DuelServices& GetDuelServices();

// One party of a duel as the manager keeps it.
class DuelRecord {
public:
    DuelRecord() = default;
    DuelRecord(const UID& uid, const char* name, uint16_t level);
    explicit DuelRecord(const Actor& character);
    // Frees its request dialog when it has one (and the UI still exists).
    virtual ~DuelRecord();
    DuelRecord(const DuelRecord&) = delete;
    DuelRecord& operator=(const DuelRecord&) = delete;

    void FillFrom(const Actor& character);

    UID opponent;
    char name[128] = "";
    uint16_t level = 0;
    double startTime = 0;
    double endTime = 0;
    uint8_t started = 0;
    Glyph* dialog = nullptr;
    // This client's own handle for the dialog's answer: never reused while the manager lives.
    uint32_t id = 0;
};

// The player's state for the victory emote and what it decides.
struct VictoryEmoteState {
    int32_t stance = 0;
    bool sitting = false;
    bool secondaryRunning = false;
    bool riding = false;          // riding a mount (the horse stance)
    bool mountBusy = false;       // that mount plays a secondary animation
    const char* mountPrefix = "";  // the mount's animation prefix
};
struct VictoryEmotePlan {
    bool play = false;
    std::string rider;  // the player's animation
    std::string mount;  // the mount's animation, empty for none
};
VictoryEmotePlan PlanVictoryEmote(int32_t number, const VictoryEmoteState& state);

class DuelMgr : public velmora::Singleton<DuelMgr> {
public:
    DuelMgr();
    ~DuelMgr() override;

    // Issuing a challenge: refusals go to the chat; the new challenge or null.
    DuelRecord* Challenge(Actor* character);
    DuelRecord* ChallengeByName(const char* name);
    void WithdrawChallenge();
    // 3091 with the record's UID and accept (the request dialog, the Forfeit button).
    void SendResponse(const DuelRecord* record, bool accept);
    // Whether the character (or, null, anyone) is the opponent of the running duel.
    bool IsDueling(const Actor* character) const;
    bool IsDuelingUid(const UID& uid) const;
    void Tick();
    void HandleMessage(PacketBuffer* buffer, int number);
    void Dump();

    // The request dialog's answer (a button value of the dialog; 4 is Yes).
    void OnRequestDialogClosed(uint32_t recordId, uint32_t button);
    void DeclineRequest(DuelRecord* record, bool notify);
    void ClearRequests();

    const DuelRecord* ActiveDuel() const { return active_; }
    const DuelRecord* PendingChallenge() const { return challenge_; }
    const std::vector<DuelRecord*>& Requests() const { return requests_; }

    // The status and chat reports of a text (see the flags), only while the UI exists.
    void Report(const char* text, bool timer, bool status, bool chat);

private:
    bool RefuseChallenge();
    void ReadChallenge(PacketBuffer* in);
    void ReadResponse(PacketBuffer* in);
    void ReadResult(PacketBuffer* in);
    void CancelPending(PacketBuffer* in);
    void Request(const UID& uid, const char* name, uint16_t level);
    void ShowRequestDialog(DuelRecord* record);
    void RemoveRequest(DuelRecord* record);
    DuelRecord* FindRequest(const UID& uid) const;
    void EndActiveDuel();
    void DeleteChallenge();
    void SetButton(bool cancel, bool show);
    void Sound(int number);
    void SendAnswer(const UID& uid, bool accept);
    void ShowCountdown(const char* prefix, double left);

    DuelRecord* active_ = nullptr;
    DuelRecord* challenge_ = nullptr;
    std::vector<DuelRecord*> requests_;
    uint32_t nextId_ = 1;
};

// The most incoming challenges kept at once: each has a dialog, and the server has no reason to send more.
inline constexpr size_t kMaxDuelRequests = 32;
