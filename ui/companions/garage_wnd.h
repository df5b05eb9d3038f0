// GarageWindow: the "Transportation List" that a garage or stable keeper opens. It lists the player's owned companions
// of one class (vehicles in a garage, mounts and pets in a stable) as active or parked and offers Activate, Park, Tow,
// Paint and Delete for the selected one, with the tow cost beside the buttons. Every action is a garage command of
// the companion manager; walking more than 500 units from the keeper closes the window. Main thread only.
#pragma once

#include <cstdint>

#include "gui/windows/game_window.h"

class WalkAwayPulse;
struct WindowPlacement;

class GarageWindow : public GameWindow {
public:
    // Control ids.
    enum : int32_t {
        kActivate = 1,
        kPark = 2,
        kTow = 3,
        kDelete = 4,
        kPaint = 5,
        kSalvage = 6,  // answered, never created
        kTowLabel = 7,
        kList = 8,
    };
    // Modes.
    enum : int32_t { kModeNone = 0, kModeGarage = 1, kModeStable = 2 };
    // Confirmation dialog ids.
    enum : int32_t { kConfirmDestroy = 1, kConfirmSalvage = 2, kConfirmTow = 3, kNotEnoughChips = 4 };

    static constexpr int32_t kWidth = 330;
    static constexpr int32_t kListHeight = 100;
    static constexpr int32_t kHeightPlain = 105;
    static constexpr int32_t kHeightWithButtons = 145;
    static constexpr double kWalkAwayDistanceSq = 250000.0;  // 500 units
    static constexpr int32_t kChipsAttribute = 17;

    GarageWindow() = default;
    ~GarageWindow() override;

    // Builds the hidden window under parent; a placement without a position opens at x = the width of
    // "vitals_bkgd", y = twice its height. False when no frame could be made.
    bool Create(Glyph* parent, const WindowPlacement* placement);

    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    void SetMode(int32_t mode);
    void RefreshList();
    // The buttons' enabled states for a record index (nothing for an index outside the list).
    void UpdateButtons(int32_t index);
    void UpdateButtonsForSelection();
    void ShowTowCost(int32_t cost);
    // A record's tow cost arrived: shown when it is the selected one.
    void OnTowCost(int32_t index);
    // The confirmation boxes' answer (4: accepted).
    void OnConfirm(uint32_t result, intptr_t dialogId);
    // The walk-away check: closes the window when the keeper stands more than 500 units from the player; true when
    // it closed.
    bool CheckDistance();

    Glyph* Button(int32_t id) const { return id >= kActivate && id <= kSalvage ? buttons_[id] : nullptr; }
    Glyph* List() const { return list_; }
    Glyph* TowLabel() const { return label_; }
    int32_t Mode() const { return mode_; }
    int32_t TowCost() const { return towCost_; }

    static GarageWindow* Current();

private:
    void OnRowChosen();
    void OnButton(int32_t id);
    void AskTow();
    void AskDelete();
    void AskSalvage();
    void Paint();
    // Shows or hides the five buttons and the cost label.
    void ShowControls(bool show);

    Glyph* list_ = nullptr;
    Glyph* buttons_[kSalvage + 1] = {};
    Glyph* label_ = nullptr;
    int32_t towCost_ = -1;
    int32_t mode_ = kModeNone;
    WalkAwayPulse* pulse_ = nullptr;
};

// The name a list shows for a record: its own, else the TYPE of its "actors.db" record, else "???".
const char* CompanionDisplayName(int32_t index, char* out, int32_t size);
// A string resource, or "Unknown String: %08X" with its number when it cannot be loaded (written into out).
const char* CompanionString(int32_t id, char* out, int32_t size);
