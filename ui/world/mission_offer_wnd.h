// MissionOfferWnd: the "Mission" window of an offer (name, description, rewards, Accept, Reject and "Track this
// mission") and of a turn-in (completion text, rewards with a choice among items, Complete). An offer left open is
// rejected when the player walks 500 units away or after 180 seconds. Main thread only.
#pragma once

#include <cstdint>

#include "core/event_listener.h"
#include "gui/windows/game_window.h"
#include "ui/world/mission_record.h"

class ItemSlot;

class MissionOfferWnd : public GameWindow, public EventListener {
public:
    static constexpr int32_t kWindowId = 7;
    static constexpr int32_t kWidth = 310, kHeight = 314, kTop = 120;
    static constexpr int32_t kTitleId = 100009, kViewId = 100036, kContentId = 100037, kHighlightFirst = 100044,
                             kGroupIconId = 100051, kAcceptId = 100006, kRejectId = 100007, kCompleteId = 100008,
                             kTrackId = 100053, kItemSlotFirst = 100012;
    static constexpr uint8_t kNoChoice = 255;
    static constexpr uint32_t kTimeoutMs = 180000;
    static constexpr double kWalkAwaySq = 250000.0;

    MissionOfferWnd() = default;
    ~MissionOfferWnd() override;

    bool Build(Glyph* parent);
    // An offer (turnIn false) or a turn-in; a shown offer is rejected first.
    void ShowOffer(const MissionRecord& record, bool turnIn);
    void Respond(bool accept);
    void Close() override;
    // Once a second: 180 s after it was shown the window answers no.
    void CheckTimeout();
    void CentreTitle();
    // A press on a reward item: the choice when the item is one to choose.
    void ChooseReward(int slot);

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    bool OnEvent(ListenerEvent*& event) override;

    int32_t MissionId() const { return missionId_; }
    bool TurnIn() const { return turnIn_; }
    uint8_t Chosen() const { return chosen_; }
    const MissionRecord& Record() const { return record_; }
    // Where the highlight picture of a choice stands (its x in the choice row), -1 when none is chosen.
    int32_t ChosenHighlightX() const;
    Glyph* ControlById(int32_t id) const;
    ItemSlot* const* Slots() const { return slots_; }
    // The highlight pictures behind the first places of the choice row (turn-in), without a picture.
    void PlaceHighlights(int32_t choiceRowY, int choices);

private:
    ItemSlot* slots_[MissionRecord::kRewardSlots] = {};
    MissionRecord record_;
    int32_t missionId_ = 0;
    uint32_t flags_ = 0;
    int32_t choiceMask_ = 0;
    bool turnIn_ = false;
    uint8_t chosen_ = kNoChoice;
    uint32_t shownMs_ = 0;
    double shownAt_[3] = {};
};
