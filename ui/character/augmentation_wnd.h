// AugmentationWnd: spending the player's unspent AP on one item's modifiers, chosen from 33 fixed ones (stats and
// pools, skills, damage types), each at its own AP-per-point ratio, within the limits of the item's AP cap. One
// augment request (2410) per modifier after the "Spend AP" confirmation. The window keeps the item's id and the
// numbers it needs from the item record, never the record itself. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/windows/game_window.h"

struct ItemRecord;

struct AugmentModifier {
    int32_t modKind = 0;  // 0 stat or pool, 3 skill, 1 damage type
    const char* modName = "";
    int32_t lowRatio = 1;   // while the item's AP cap is at most 150
    int32_t highRatio = 1;  // above 150
    int32_t modId = 0;      // attribute id (kinds 0, 3), damage type 1-20 (kind 1)
    int32_t pendingAp = 0;
    int32_t currentAmount = 0;
};

// The 33 modifiers in table order.
inline constexpr int32_t kAugmentModifierCount = 33;
const AugmentModifier* AugmentModifierTable();

// Limits that follow from the item's AP cap (compared unsigned): ratio choice, AP per modifier, AP on damage.
struct AugmentLimits {
    bool high = false;
    int32_t modifierApLimit = 80;
    int32_t damageApLimit = 10;
};
AugmentLimits AugmentLimitsFor(int32_t itemApCap);
// The ratio of a modifier under the limits; its scale d (the row's maximum, in points); AP turned into points;
// the "AP Per Point" text.
int32_t AugmentRatio(const AugmentModifier& m, const AugmentLimits& limits);
int32_t AugmentScale(const AugmentModifier& m, const AugmentLimits& limits);
int32_t AugmentPoints(int32_t ap, int32_t ratio);
std::string AugmentRatioText(int32_t ratio);
// Texts of refused augment (2410) and clear (2411) answers; "" for other codes.
const char* GetAugmentErrorText(int32_t code);
const char* GetClearErrorText(int32_t code);

class AugmentationWnd : public GameWindow {
public:
    static constexpr int32_t kWindowId = 55;
    static constexpr int32_t kTabCount = 3;

    AugmentationWnd();
    ~AugmentationWnd() override;

    bool Build(Glyph* parent, const WindowPlacement* placement);

    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    bool CanJoinTabGroup() override { return true; }

    // Loads the item's numbers (id, AP cap, AP spent, AP on damage, current amounts) and shows the window.
    void Open(const ItemRecord& item);
    void Refresh();
    void ClearPending();
    void SelectTab(int32_t index);
    void OnRowSelected();
    void OnSpinnerChanged();
    // Apply: the confirmation (false when nothing is pending or no item is held).
    bool Apply();
    void OnSpendConfirmed(bool yes);
    void CommitSpend();
    void OnCloseConfirmed(bool yes);
    // The confirmation text of the pending modifiers.
    std::string ConfirmText() const;

    // What the window reads of the game, replaceable by tests: the player's unspent AP, the in-world test, and the
    // request sender (item id, modifier, kind, AP).
    int32_t (*unspentAp)() = nullptr;
    bool (*inWorld)() = nullptr;
    void (*sendAugment)(uint32_t itemId, uint32_t modifier, uint32_t kind, uint32_t ap) = nullptr;

    AugmentModifier modifierTable[kAugmentModifierCount];
    std::vector<int32_t> pendingList;  // modifier indices in the order they first got pending AP
    int32_t currentTab = 0;
    int32_t totalAp = 0;
    int32_t availableAp = 0;
    int32_t closeState = 1;
    int32_t itemApCap = 20;
    int32_t damageApLimit = 10;
    int32_t damageApSpent = 0;
    int32_t pendingDamageAp = 0;
    int32_t modifierApLimit = 80;
    // The item being augmented: its id (0: none) and the AP it already has spent.
    int32_t itemId = 0;
    int32_t itemApSpent = 0;

    Glyph* List(int32_t tab) const;
    Glyph* Spinner() const;
    // The selected row's modifier index of the current list; -1 when none.
    int32_t SelectedModifier() const;

private:
    void UpdateModifierRow(int32_t index);
    void AddRow(int32_t index, Glyph* list, int32_t d);
    void UpdateRow(int32_t index, Glyph* list, int32_t row, int32_t d);
    void UpdateApLabels();
    void ResetRowDisplays();
    void SetCloseState(int32_t state, bool enabled);
    void EnableApply(bool enable);
    Glyph* RowCell(int32_t index, int32_t column) const;
    int32_t TabOf(int32_t index) const;
    void RecomputePending();
    bool InWorld() const;
};
