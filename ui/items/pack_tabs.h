// The pack's filter tabs: the seven item categories and the test of a record against a tab's filters, and PackTab,
// one page of the pack window's tab bar showing in a scrolled grid the pack slots whose items fall into its
// categories (the current tab also the empty slots). The grids hold the pack's own slot widgets and move their
// controls between them. Main thread only.
#pragma once

#include <cstdint>

#include "ui/tab_group.h"

class InventorySlot;
class ItemSlotList;
class PackWnd;
struct ItemRecord;

// The categories, by filter bit.
enum PackCategory : int32_t {
    kPackWeapons = 0,
    kPackArmor = 1,
    kPackAmmo = 2,
    kPackUsable = 3,
    kPackTradeskill = 4,
    kPackMission = 5,
    kPackOther = 6,
    kPackCategoryCount = 7,
};
// The names the dialog shows and "Auto-Fill Tabs" gives.
extern const char* const kPackCategoryNames[kPackCategoryCount];

// The record falls into the tab's filters (false for an empty record).
bool PackFilterMatches(uint32_t filters, const ItemRecord& record);

class PackTab : public TabGroupPage {
public:
    static constexpr int32_t kNameSize = 16;

    PackTab(PackWnd* pack, const char* name, uint32_t filters);
    // Deletes the grid (the slots are the pack's).
    ~PackTab() override;

    void Resize(int32_t width, int32_t height) override;
    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override { return name; }
    void OnSelected(TabGroupPage* previous) override;
    bool CanLeave(TabGroupPage*) override { return true; }
    void SetAlpha(int32_t alpha);

    static bool Matches(const PackTab* tab, const ItemRecord& record);
    // Fills the grid from the pack: matching items (at the top with "Filter to Top", else in pack order with the
    // empty slots), then empty slots when includeEmpty. With skip only empties the grid.
    static void Refill(bool clear, PackTab* tab, bool includeEmpty, bool skip);
    static void Relayout(PackTab* tab);
    // Every empty pack slot into the grid.
    static void TakeEmptySlots(PackTab* tab);
    // "Filter to Top": places the slot for its new record before the record changes.
    static void UpdateSlotPlacement(InventorySlot* slot, PackTab* tab, const ItemRecord& next);
    // "Filter to Top" tab switch: the empty slots at the end of from's grid move to to's.
    static void MoveEmptySlots(PackTab* from, PackTab* to);

    void SetName(const char* text);
    // The label shows (a used tab).
    bool IsUsed() const;

    PackWnd* pack;
    ItemSlotList* grid = nullptr;
    char name[kNameSize] = {};
    uint32_t filters = 0;
};
