// PackWnd: the player's pack. A row of server pack slots (64 to begin with, the server may change the number), each
// shown by a PackSlot, sorted into seven filter tabs, with the money display, the weight line and the button of the
// Pack Tab Settings dialog. The item menu, double-click equip or use, drags onto the other item windows and the
// equip, vault and companion requests start here. The UI manager feeds it the pack messages' items. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/windows/game_window.h"
#include "ui/items/item_slot.h"
#include "ui/tab_group.h"

class ItemSlotList;
class MoneyDisplay;
class PackTab;
class PackTabSettingsWnd;
class PackWnd;
struct PackTabSetting;

class PackSlot : public InventorySlot {
public:
    static constexpr int32_t kContainerKind = 0;
    PackSlot(PackWnd* pack, int32_t index, Glyph* parent);

    bool OnAltClick(GlyphMessage* message) override;
    bool OnDoubleClick(GlyphMessage* message) override;
    bool OnForeignDrop(GlyphMessage* message) override;
    bool OnDragEnd(GlyphMessage* message, InventorySlot* target) override;
    void OnDragBegin(GlyphMessage* message) override;

    int32_t Index() const { return slot.index; }
    bool IsEmpty() const { return slot.record.baseId == 0; }
    // The slot takes part in play (not offered elsewhere).
    bool IsEnabled() const { return useEnabled != 0; }

    PackWnd* pack;
};

// The item menu's commands.
enum PackCommand : int32_t {
    kPackExamine = 1000,
    kPackEquip = 1001,
    kPackDrink = 1010,
    kPackEat = 1011,
    kPackUse = 1012,
    kPackSell = 1014,
    kPackDrop = 1016,
    kPackSplit = 1017,
    kPackPrecious = 1018,
    kPackDestroy = 1019,
    kPackRepair = 1021,
    kPackSalvage = 1022,
    kPackToVault = 1023,
    kPackToMount = 1024,
    kPackToPet = 1025,
    kPackTrade = 1028,
    kPackRestoreFatigue = 1067,
    kPackDye = 1072,
    kPackAugment = 1075,
    kPackClearAugments = 1076,
};

// One entry of the item menu as the menu rules give it (tests read the list).
struct PackMenuEntry {
    const char* text;  // null: a separator
    int32_t command;
    bool disabled;
    bool bold;
};

// What the menu rules read besides the record.
struct PackMenuState {
    bool groundDrops = false;
    bool merchantShown = false;
    int32_t merchantMode = 0;
    bool vaultShown = false;
    int32_t petSlots = -1;    // the pet info window's pack slots; -1: no window or vitals hidden
    int32_t mountSlots = -1;  // the same for the mount
    bool tradeShown = false;
    bool fatigueShown = false;
    int32_t dataVersion = 0;
};
// The item menu of a record under the state, in order (nothing for an empty record).
std::vector<PackMenuEntry> BuildPackMenu(const ItemRecord& record, const PackMenuState& state);

// The weight line: "%.1f / %.1f Kg" below 330 pixels, else "%d / %d   %.1f / %.1f Kg" with used and total slots.
std::string FormatPackWeight(int32_t windowWidth, int32_t usedSlots, int32_t slotCount, double grams, float maxWeight);
// The carrying capacity in kilograms of the attribute value: 40 kg and half a kilogram per point.
float PackCapacityOf(int32_t value);

// "Filter to Top": one program-wide byte, read and written with the pack's layout line.
uint8_t& PackFilterToTop();

class PackWnd : public GameWindow {
public:
    static constexpr int32_t kWindowId = 3;
    static constexpr uint32_t kFrameFlags = 0x24C0;
    static constexpr int32_t kStartSlots = 64;
    static constexpr int32_t kTabCount = 7;
    static constexpr int32_t kBottomBarId = 176;
    static constexpr int32_t kWeightLabelId = 10;
    static constexpr int32_t kFilterButtonId = 12;
    static constexpr int32_t kAttuneString = 1066;

    PackWnd();
    // The slots go (after the tab grids let go of them), then the money display and the tabs.
    ~PackWnd() override;

    // Builds the window under parent: the placement (unsized: 387 by 288; unplaced: the bottom right), the slots,
    // the bottom bar, the tabs from the saved list (or the six defaults) padded to seven with the saved selection.
    bool Create(Glyph* parent, const char* title, const WindowPlacement* placement,
                const std::vector<PackTabSetting>* savedTabs, int32_t selectedTab);

    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    void SetAlpha(int32_t kind, int32_t alpha) override;
    void SetScale(int32_t level) override;
    bool CanJoinTabGroup() override { return true; }

    // ---- Slots and records
    int32_t SlotCount() const { return int32_t(slotCount); }
    PackSlot* Slot(int32_t index) const;
    // Nothing when n equals the count; otherwise grows or shrinks from the end (slots going away are released by
    // the dye kit and the fatigue window first), refills the shown tabs and resizes the merchant's sell list.
    void SetSlotCount(int32_t n);
    // False for an index out of range.
    bool SetSlotItem(int32_t index, const ItemRecord& record, bool notify);
    bool ClearSlot(int32_t index, bool notify);
    bool SetSlotItemId(int32_t index, int32_t itemId);
    // After the record of a slot changed in place (drop 2022, pack-to-pack 2025, item update 2049).
    bool OnSlotChanged(int32_t delta, int32_t index, bool countChanged, bool notify);
    void SwapSlots(int32_t a, int32_t b);
    // A pending split given back, or the hidden icon shown again. False for an index out of range.
    bool RestoreSlot(int32_t index);
    // The slot of an item id or base id; -1 when none.
    int32_t FindSlot(int32_t key) const;
    ItemRecord* GetSlotRecord(int32_t index) const;

    // ---- Queries of other windows (key: base id or category)
    int32_t CountItems(int32_t key, int32_t minimumGrade) const;
    bool HasItem(int32_t key, int32_t minimumGrade) const;
    int32_t BestGrade(int32_t key) const;
    int32_t MaxGradeOf(int32_t baseId) const;

    // value -1 only redraws; any other value sets the capacity.
    void UpdateWeight(int32_t value);
    // The weapon HUD's ammunition of the two hands from the gear.
    void UpdateWeaponAmmo();

    // ---- Item menu (popup kind 1)
    void ShowItemMenu(PackSlot* slot, int32_t x, int32_t y);
    // target: the popup's target (the slot index + 1). False for commands outside 1000-1076 or a gone slot.
    bool OnMenuCommand(intptr_t target, int32_t command);
    void EnableTooltips();
    PackMenuState MenuState() const;

    // ---- Requests
    bool SendWearItem(int32_t index, int32_t extra, int32_t equipSlot, bool confirmed, bool vanity);
    void ConfirmAttune(int32_t index, int32_t equipSlot, bool vanity);
    void OnAttuneAnswer(uint32_t answer, intptr_t value);
    bool SendDepositItem(int32_t index);
    bool SendToMount(int32_t index);
    bool SendToPet(int32_t index);

    // ---- Tabs
    void OnFilterButton();
    PackTab* Tab(int32_t index) const;
    int32_t CurrentTab() const { return tabs.current; }
    // Refills every shown tab without clearing; empty slots only in the current one.
    void RefillShownTabs();
    // "PACKTAB=,tf%u %s" for each tab whose label shows, CR LF ended.
    void WriteTabLines(std::string* out) const;

    ItemSlotList* slotList = nullptr;
    MoneyDisplay* money = nullptr;
    TabGroup tabs;
    float maxWeight = 0;
    float slotScale = 1.0f;
    Glyph* weightLabel = nullptr;
    uint32_t slotCount = 0;
    PackTabSettingsWnd* dialog = nullptr;
    bool weightRefreshDue = false;
    int32_t contentAlpha = 255;
    // The vanity flag of the open attune question.
    bool attuneVanity = false;

private:
    void Relayout(int32_t width, int32_t height);
    void PlaceWeightLabel(const char* text);
    void RecountComponents(const ItemRecord& added, const ItemRecord& removed, uint16_t pendingSplit);
    bool SendToCompanion(int32_t index, bool pet);
    bool RefuseDead() const;
    static int32_t FilterButtonHandler(Glyph* glyph, GlyphMessage* message);
};

// The pack window the UI manager holds, or null.
PackWnd* ThePackWnd();
