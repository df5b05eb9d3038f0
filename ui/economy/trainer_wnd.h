// TrainerWnd: the "Abilities Trainer" window, the abilities a trainer character offers (icon, name and requirement,
// usage costs, price) with three filters (unaffordable, above skill, learned) and Buy (2054). The item messages fill
// it from the trainer's list (2065); it closes itself, emptied, when the player walks more than 500 units from the
// trainer. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "game/entities/uid.h"
#include "gui/windows/game_window.h"

class MoneyDisplay;
class WalkAwayPulse;
struct TrainerEntry;
struct WindowPlacement;

struct TrainerAbility {
    int32_t id = 0;
    uint16_t icon = 0;
    int32_t price = 0;
    int32_t requiredAttribute = 0;
    int32_t requiredValue = 0;
    int16_t effectLevel = 0;
    int32_t useTime = 0;
    int32_t gammaCost = 0;
    int32_t staminaCost = 0;
    int32_t extra = 0;
    char name[128] = {};
    char description[256] = {};
    uint8_t kind = 0;
    Glyph* row = nullptr;
    Glyph* priceText = nullptr;
};

class TrainerWnd : public GameWindow {
public:
    static constexpr int32_t kMinSize = 400, kMaxHeight = 700;
    static constexpr int32_t kFrameId = 54;
    static constexpr uint32_t kFrameFlags = 0x4C0;
    static constexpr int32_t kBuyId = 1, kDoneId = 2, kListId = 3, kFilterId = 5;
    static constexpr int32_t kMenuKind = 26;
    static constexpr int32_t kMsgBuy = 2054;
    static constexpr int32_t kChips = 17;
    static constexpr double kWalkAwayDistanceSq = 250000.0;  // 500 units
    enum Filter : int32_t { kHideUnaffordable, kHideAboveSkill, kHideLearned, kFilterCount };

    TrainerWnd();
    ~TrainerWnd() override;

    bool Create(Glyph* parent, const WindowPlacement* placement);
    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    void Close() override;

    void SetTrainer(const UID& trainer);
    // Ignored when the id is listed already.
    void AddAbility(const TrainerEntry& entry);
    void RefreshList();
    void SetCredits(int32_t amount);
    void ToggleFilter(int32_t filter);
    bool FilterOn(int32_t filter) const { return filter >= 0 && filter < kFilterCount && filters_[filter]; }
    void ShowFilterMenu();
    void Buy();
    // The walk-away test; true when it closed the window.
    bool CheckDistance();

    // Whether the filters hide the ability, and whether the player meets its requirement.
    bool Hidden(const TrainerAbility& a) const;
    bool RequirementMet(const TrainerAbility& a) const;
    std::string RequirementText(const TrainerAbility& a) const;
    int32_t AbilityCount() const { return int32_t(abilities_.size()); }
    int32_t ShownCount() const;
    bool SelectAbility(int32_t id);
    const UID& Trainer() const { return trainer_; }

private:
    int32_t Credits() const;
    void Relayout();

    UID trainer_;
    Glyph* list_ = nullptr;
    std::unique_ptr<MoneyDisplay> credits_;
    std::map<int32_t, std::unique_ptr<TrainerAbility>> abilities_;
    bool filters_[kFilterCount] = {};
    WalkAwayPulse* pulse_ = nullptr;
};

// The trainer window while it exists (null otherwise).
TrainerWnd* TheTrainerWnd();
